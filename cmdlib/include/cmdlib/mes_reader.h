// Reading a report record: the little-endian fields at byte offsets, every
// read checked against the record's length.
//
// The length field says how long the record is; nothing is read at or past
// it (nor past the library's largest record), and a read that would be gives
// 0. Decoders ask Holds() first to tell a short report from a zero value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "cmd.h"
#include "cmdlib/commands.h"

namespace cmdlib {

inline uint32_t MesLength(const CMD_ASYNC_MES* m) {
  const uint8_t* b = m->bytes;
  return static_cast<uint32_t>(b[12]) | static_cast<uint32_t>(b[13]) << 8 |
         static_cast<uint32_t>(b[14]) << 16 | static_cast<uint32_t>(b[15]) << 24;
}

class MesReader {
 public:
  explicit MesReader(const CMD_ASYNC_MES* mes)
      : bytes_(mes->bytes),
        length_(MesLength(mes)),
        // The header is always there, whatever the length field claims.
        bound_(std::clamp<uint32_t>(length_, CMD_MES_HEADER_SIZE, CMD_MES_MAX_SIZE)) {}

  // The length field as the record claims it.
  uint32_t length() const { return length_; }
  // True when bytes [0, end) lie inside the record.
  bool Holds(uint64_t end) const { return end <= length_ && end <= CMD_MES_MAX_SIZE; }
  // True when the record holds the first `count` fields (all by default).
  bool Holds(std::span<const ReplyField> fields, size_t count = SIZE_MAX) const {
    return Holds(FieldsEnd(fields, count));
  }

  int32_t Status() const { return static_cast<int32_t>(U32(CMD_MES_OFF_STATUS)); }
  int32_t Count() const { return static_cast<int32_t>(U32(CMD_MES_OFF_COUNT)); }
  uint8_t Kind() const { return U8(CMD_MES_OFF_KIND); }

  uint8_t U8(uint64_t off) const { return off < bound_ ? bytes_[off] : 0; }
  int8_t S8(uint64_t off) const { return static_cast<int8_t>(U8(off)); }
  uint16_t U16(uint64_t off) const { return static_cast<uint16_t>(U8(off) | U8(off + 1) << 8); }
  int16_t S16(uint64_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(uint64_t off) const {
    return static_cast<uint32_t>(U16(off)) | static_cast<uint32_t>(U16(off + 2)) << 16;
  }
  int32_t S32(uint64_t off) const { return static_cast<int32_t>(U32(off)); }

  // A reply field, widened with its sign.
  int64_t Get(const ReplyField& f) const {
    switch (f.type) {
      case Field::kU8: return U8(f.offset);
      case Field::kS8: return S8(f.offset);
      case Field::kU16: return U16(f.offset);
      case Field::kS16: return S16(f.offset);
      case Field::kU32: return U32(f.offset);
    }
    return 0;
  }

 private:
  const uint8_t* bytes_;
  uint32_t length_;
  uint32_t bound_;
};

// A touch report's records: 9 bytes each from offset 29, the count in bits 0
// to 5 of byte 22. Two layouts, by the serial mode: SPI(LPC) has the ID at 0,
// the status in the low 4 bits of 1, x at 2, y at 4, width and height in the
// high and low 4 bits of 6, z at 7; every other mode the status and ID in the
// high and low 4 bits of 0, x at 1, y at 3, the size at 5, z at 6 (8 unused).
inline constexpr uint32_t kTouchHeadOffset = 22;
inline constexpr uint32_t kFirstTouchOffset = 29;
inline constexpr uint32_t kTouchRecordSize = 9;

struct TouchRecord {
  uint32_t id, status, x, y, z;
  uint32_t size;  // byte 6 in the SPI(LPC) layout (width, height), else byte 5
  uint32_t width() const { return size >> 4; }
  uint32_t height() const { return size & 0x0F; }
};

inline TouchRecord ReadTouch(const MesReader& r, uint64_t off, bool spi_lpc_layout) {
  TouchRecord t{};
  if (spi_lpc_layout) {
    t.id = r.U8(off);
    t.status = r.U8(off + 1) & 0x0F;
    t.x = r.U16(off + 2);
    t.y = r.U16(off + 4);
    t.size = r.U8(off + 6);
    t.z = r.U16(off + 7);
  } else {
    t.status = r.U8(off) >> 4;
    t.id = r.U8(off) & 0x0F;
    t.x = r.U16(off + 1);
    t.y = r.U16(off + 3);
    t.size = r.U8(off + 5);
    t.z = r.U16(off + 6);
  }
  return t;
}

}  // namespace cmdlib
