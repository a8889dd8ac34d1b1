// The 64-byte capture header; see usb_capture.h.
//
// Layout (offsets in bytes): 0 id (u64), 8 type, 9 transfer type,
// 10 endpoint, 11 device, 12 bus (u16), 14 flag_setup, 15 flag_data,
// 16 seconds (s64), 24 microseconds (s32), 28 status (s32), 32 length (u32),
// 36 captured length (u32), 40 the 8 setup bytes, 48 interval, 52 start
// frame, 56 transfer flags, 60 isochronous descriptor count.
#include "usb_capture.h"

#include <cstring>

namespace lumo::capture {
namespace {

template <class T>
void Put(std::uint8_t* out, std::size_t at, T v) {
  std::memcpy(out + at, &v, sizeof v);
}

template <class T>
T Get(const std::uint8_t* in, std::size_t at) {
  T v;
  std::memcpy(&v, in + at, sizeof v);
  return v;
}

// The monitor marks a missing setup stage with '-' and missing data with
// '<' (an IN transfer's data is yet to come) or '>' (an OUT's went out).
constexpr std::uint8_t kNoSetup = '-';

}  // namespace

void WriteHeader(const PacketHeader& h, std::uint8_t* out) {
  std::memset(out, 0, kHeaderBytes);
  Put(out, 0, h.id);
  out[8] = h.type;
  out[9] = h.transfer;
  out[10] = h.endpoint;
  out[11] = h.device;
  Put(out, 12, h.bus);
  out[14] = h.hasSetup ? 0 : kNoSetup;
  out[15] = h.hasData ? 0 : static_cast<std::uint8_t>((h.endpoint & kEndpointIn) ? '<' : '>');
  Put(out, 16, h.seconds);
  Put(out, 24, h.micros);
  Put(out, 28, h.status);
  Put(out, 32, h.length);
  Put(out, 36, h.captured);
  if (h.hasSetup) {
    out[40] = h.setup.requestType;
    out[41] = h.setup.request;
    // The setup stage is little-endian on the wire whatever the host is.
    out[42] = static_cast<std::uint8_t>(h.setup.value & 0xFF);
    out[43] = static_cast<std::uint8_t>(h.setup.value >> 8);
    out[44] = static_cast<std::uint8_t>(h.setup.index & 0xFF);
    out[45] = static_cast<std::uint8_t>(h.setup.index >> 8);
    out[46] = static_cast<std::uint8_t>(h.setup.length & 0xFF);
    out[47] = static_cast<std::uint8_t>(h.setup.length >> 8);
  }
  Put(out, 56, h.flags);
}

bool ReadHeader(const std::uint8_t* packet, std::size_t len, PacketHeader& out) {
  if (packet == nullptr || len < kHeaderBytes) return false;
  out.id = Get<std::uint64_t>(packet, 0);
  out.type = packet[8];
  out.transfer = packet[9];
  out.endpoint = packet[10];
  out.device = packet[11];
  out.bus = Get<std::uint16_t>(packet, 12);
  out.hasSetup = packet[14] == 0;
  out.hasData = packet[15] == 0;
  out.seconds = Get<std::int64_t>(packet, 16);
  out.micros = Get<std::int32_t>(packet, 24);
  out.status = Get<std::int32_t>(packet, 28);
  out.length = Get<std::uint32_t>(packet, 32);
  out.captured = Get<std::uint32_t>(packet, 36);
  out.setup = Setup{packet[40], packet[41], static_cast<std::uint16_t>(packet[42] | packet[43] << 8),
                    static_cast<std::uint16_t>(packet[44] | packet[45] << 8),
                    static_cast<std::uint16_t>(packet[46] | packet[47] << 8)};
  out.flags = Get<std::uint32_t>(packet, 56);
  return true;
}

}  // namespace lumo::capture
