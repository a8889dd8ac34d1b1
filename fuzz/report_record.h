// What the two report-decoder fuzz targets share: the first input byte holds
// the panel's settings, the rest is one controller record. The record is
// copied into a buffer of exactly its length (at least the header, at most
// the largest record the command library delivers) whose length field says
// that length, as the library hands it over; a decoder that reads past it
// is caught by AddressSanitizer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cmd.h"

namespace fuzzing {

struct ReportInput {
  std::int32_t serial_mode = 0;  // CMD_SERIAL_*
  bool traditional = false;      // "traditional" report format
  bool force_touch = false;      // touch info forced on (version-up panel)
  std::int32_t device_mode = 0;  // 0 to 3 (version-up panel)
  std::vector<std::uint8_t> record;

  const CMD_ASYNC_MES* mes() const { return reinterpret_cast<const CMD_ASYNC_MES*>(record.data()); }
};

inline ReportInput ReadReportInput(const std::uint8_t* data, std::size_t size) {
  ReportInput in;
  const std::uint8_t settings = size > 0 ? data[0] : 0;
  in.serial_mode = settings & 3;
  in.traditional = (settings & 4) != 0;
  in.force_touch = (settings & 8) != 0;
  in.device_mode = (settings >> 4) & 3;
  const std::size_t body = size > 0 ? size - 1 : 0;
  const std::size_t length = std::clamp<std::size_t>(body, CMD_MES_HEADER_SIZE, CMD_MES_MAX_SIZE);
  in.record.assign(length, 0);
  if (body != 0) std::memcpy(in.record.data(), data + 1, std::min(body, length));
  const auto len32 = static_cast<std::uint32_t>(length);
  std::memcpy(in.record.data() + CMD_MES_OFF_LENGTH, &len32, sizeof len32);  // little-endian host
  return in;
}

}  // namespace fuzzing
