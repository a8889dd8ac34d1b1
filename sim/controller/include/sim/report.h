// Building CMD_ASYNC_MES records: used by the simulated controller and by tests
// that feed handlers hand-made reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cmd.h"

namespace sim {

class Report {
 public:
  // A record of `kind` with room up to (not including) offset `size`; the
  // length field is kept equal to the size.
  explicit Report(uint8_t kind, size_t size = 64);
  static Report Reply(uint8_t opcode, uint8_t result, size_t size = 64);

  Report& Status(int32_t v) { return U32(CMD_MES_OFF_STATUS, static_cast<uint32_t>(v)); }
  Report& Count(int32_t v) { return U32(CMD_MES_OFF_COUNT, static_cast<uint32_t>(v)); }
  Report& U8(size_t off, uint8_t v);
  Report& U16(size_t off, uint16_t v);
  Report& U32(size_t off, uint32_t v);
  Report& Bytes(size_t off, std::initializer_list<uint8_t> v);
  // Changes the record's size (and its length field).
  Report& Resize(size_t size);
  // Writes a length field that differs from the real size (a lying report).
  Report& ClaimLength(uint32_t length);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  CMD_ASYNC_MES* mes() { return reinterpret_cast<CMD_ASYNC_MES*>(bytes_.data()); }

 private:
  void Grow(size_t end);
  std::vector<uint8_t> bytes_;
};

}  // namespace sim
