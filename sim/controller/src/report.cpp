/*
 * Builds the byte records that the simulated board sends, writing fields low byte first at
 * absolute offsets. Each writer first grows the record to cover its field, and a change of size
 * rewrites the length field, so a false length has to be claimed after the last write that grows
 * the record.
 */
#include "sim/report.h"

namespace sim {

Report::Report(uint8_t kind, size_t size) : bytes_(size < CMD_MES_HEADER_SIZE ? CMD_MES_HEADER_SIZE : size, 0) {
  bytes_[CMD_MES_OFF_KIND] = kind;
  ClaimLength(static_cast<uint32_t>(bytes_.size()));
}

Report Report::Reply(uint8_t opcode, uint8_t result, size_t size) {
  // The opcode at 22 and the result at 23 need at least 24 bytes.
  Report r(CMD_KIND_REPLY, size < 24 ? 24 : size);
  r.U8(22, opcode).U8(23, result);
  return r;
}

void Report::Grow(size_t end) {
  if (end > bytes_.size()) Resize(end);
}

Report& Report::Resize(size_t size) {
  if (size < CMD_MES_HEADER_SIZE) size = CMD_MES_HEADER_SIZE;
  bytes_.resize(size, 0);
  return ClaimLength(static_cast<uint32_t>(size));
}

Report& Report::ClaimLength(uint32_t length) {
  // Low byte first: a length of 300 is stored as 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) bytes_[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(length >> (8 * i));
  return *this;
}

Report& Report::U8(size_t off, uint8_t v) {
  Grow(off + 1);
  bytes_[off] = v;
  return *this;
}

Report& Report::U16(size_t off, uint16_t v) {
  Grow(off + 2);
  bytes_[off] = static_cast<uint8_t>(v);
  bytes_[off + 1] = static_cast<uint8_t>(v >> 8);
  return *this;
}

Report& Report::U32(size_t off, uint32_t v) {
  Grow(off + 4);
  for (int i = 0; i < 4; ++i) bytes_[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return *this;
}

Report& Report::Bytes(size_t off, std::initializer_list<uint8_t> v) {
  Grow(off + v.size());
  for (uint8_t b : v) bytes_[off++] = b;
  return *this;
}

}  // namespace sim
