// The Linux USB capture record, as recordings of the device traffic hold it.
//
// Problem: a recording of what passes between the library and the
// acquisition device should open in the usual packet analysers, and a
// capture taken of a real device on the kernel's USB monitor should replay;
// both sides (the recorder and the replay) must agree on every byte of it.
// Solution: recordings are pcap files of link type 220, where each packet is
// the kernel monitor's 64-byte binary event header followed by the data it
// captured. This header says its fields, writes and reads it; libpcap does
// the file around it (and turns a capture of the other byte order into ours).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::capture {

inline constexpr int kLinkType = 220;  // the monitor's binary header of 64 bytes
inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr int kSnapLength = 65536 + static_cast<int>(kHeaderBytes);  // the largest transfer and its header

// Event types.
inline constexpr std::uint8_t kSubmit = 'S';
inline constexpr std::uint8_t kComplete = 'C';
inline constexpr std::uint8_t kError = 'E';

// Transfer types.
inline constexpr std::uint8_t kIsochronous = 0;
inline constexpr std::uint8_t kInterrupt = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kBulk = 3;

inline constexpr std::uint8_t kEndpointIn = 0x80;  // direction bit of the endpoint byte
inline constexpr std::int32_t kInProgress = -115;  // status of a submission (-EINPROGRESS)
inline constexpr std::int32_t kStalled = -32;      // status of a refused transfer (-EPIPE)
inline constexpr std::uint32_t kTransferDirIn = 0x0200;  // the kernel's flag of an IN transfer

// The setup stage of a control transfer as the monitor stores it.
struct Setup {
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};

struct PacketHeader {
  std::uint64_t id = 0;      // the same for a transfer's submission and completion
  std::uint8_t type = 0;     // kSubmit, kComplete, kError
  std::uint8_t transfer = 0; // kControl, kBulk, ...
  std::uint8_t endpoint = 0; // number and direction (0x80 = IN)
  std::uint8_t device = 0;   // address on the bus
  std::uint16_t bus = 0;
  bool hasSetup = false;     // the monitor's flag_setup is 0 then
  bool hasData = false;      // the monitor's flag_data is 0 then
  std::int64_t seconds = 0;
  std::int32_t micros = 0;
  std::int32_t status = 0;
  std::uint32_t length = 0;    // submitted (submission) or actual (completion) length
  std::uint32_t captured = 0;  // data bytes that follow the header
  Setup setup;
  std::uint32_t flags = 0;
};

// Writes `h` as the 64-byte header into `out` (in this machine's byte order,
// as the monitor does).
void WriteHeader(const PacketHeader& h, std::uint8_t* out);
// Reads the header at the start of a packet; false when it is shorter.
bool ReadHeader(const std::uint8_t* packet, std::size_t len, PacketHeader& out);

}  // namespace lumo::capture
