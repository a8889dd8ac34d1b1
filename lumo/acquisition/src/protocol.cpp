// Request blocks and sample block headers; see protocol.h.
#include "lumo_device/protocol.h"

#include <cstring>

namespace lumo::device {

// Turns control requests into fixed-size byte blocks and back, and reads and writes the words at
// the head of a sample block. The three request builders fill in a ControlRequest, which
// EncodeRequest lays out as bytes and DecodeRequest reads back. 16-bit fields pass through
// LoadWord and StoreWord, so the bytes are little-endian on any host.
RequestBlock EncodeRequest(const ControlRequest& r) {
  RequestBlock b{};
  b[0] = r.request;
  b[1] = 0;
  StoreWord(b.data(), 1, r.value);
  StoreWord(b.data(), 2, r.index);
  StoreWord(b.data(), 3, r.length);
  b[8] = r.direction;
  b[9] = 0;
  return b;
}

// Bytes 1 and 9 must be 0, as EncodeRequest leaves them; on false `out` is untouched.
bool DecodeRequest(const void* bytes, std::size_t len, ControlRequest& out) {
  if (bytes == nullptr || len != kRequestBlockBytes) return false;
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  if (b[1] != 0 || b[9] != 0) return false;
  out.request = b[0];
  out.value = LoadWord(b, 1);
  out.index = LoadWord(b, 2);
  out.length = LoadWord(b, 3);
  out.direction = b[8];
  return true;
}

ControlRequest StatusRequest() { return {kRequestStatus, 0, kStatusRegister, 2, kDirectionIn}; }

// The division drops a partial unit and the cast keeps 16 bits, so only whole multiples up to
// 65535 units are announced exactly.
ControlRequest AnnounceRequest(std::uint32_t transfer_length) {
  return {kRequestAnnounce, static_cast<std::uint16_t>(transfer_length / kTransferUnit), 0, 0,
          kDirectionOut};
}

ControlRequest EndRequest() { return {kRequestEnd, 0, 0, 0, kDirectionOut}; }

std::uint16_t LoadWord(const std::uint8_t* bytes, std::size_t word) {
  return static_cast<std::uint16_t>(bytes[2 * word] | (bytes[2 * word + 1] << 8));
}

void StoreWord(std::uint8_t* bytes, std::size_t word, std::uint16_t value) {
  bytes[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

BlockHeader ReadBlockHeader(const std::uint8_t* block) {
  return BlockHeader{LoadWord(block, 0), LoadWord(block, 1), LoadWord(block, 6), LoadWord(block, 7)};
}

void WriteBlockHeader(std::uint8_t* block, std::uint16_t frame_type, std::uint16_t factor1,
                      std::uint16_t factor2) {
  // Words 2 to 5 are not stored below and stay 0 from here.
  std::memset(block, 0, kBlockHeaderBytes);
  StoreWord(block, 0, kBlockMarker);
  StoreWord(block, 1, frame_type);
  StoreWord(block, 6, factor1);
  StoreWord(block, 7, factor2);
}

}  // namespace lumo::device
