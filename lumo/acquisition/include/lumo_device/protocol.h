// The requests of the USB acquisition device and the layout of its blocks.
//
// Problem: the library, the simulated device and the libusb backend must
// agree on every byte of a request block and of a sample block; written
// three times, they would drift apart.
// Solution: this one header and its source hold the I/O control codes, the
// 10-byte request block with its encoder and decoder, the three requests,
// the status bits and the sample block's header. DeviceIo is the device as
// the library reaches it: one I/O control call, whichever backend is behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumo::device {

// I/O control codes of the device.
inline constexpr std::uint32_t kIoControlRequest = 0x22200C;  // 10-byte request block
inline constexpr std::uint32_t kIoBulkRead = 0x22202A;        // input: the 32-bit value 1
inline constexpr std::uint32_t kBulkReadInput = 1;

// Requests.
inline constexpr std::uint8_t kRequestStatus = 0xC2;    // value 0, index = register, 2 bytes in
inline constexpr std::uint8_t kRequestAnnounce = 0xC4;  // value = transfer length / 512
inline constexpr std::uint8_t kRequestEnd = 0xC6;       // ends a bulk transfer
inline constexpr std::uint16_t kStatusRegister = 5;
inline constexpr std::uint8_t kDirectionIn = 1;  // device to host
inline constexpr std::uint8_t kDirectionOut = 0;

// Status word bits (register 5).
inline constexpr std::uint16_t kStatusBusy = 0x0001;
inline constexpr std::uint16_t kStatusReady = 0x0004;

// Transfers.
inline constexpr std::uint32_t kTransferUnit = 512;   // the announce value counts these
inline constexpr std::uint32_t kMaxTransfer = 65536;
inline constexpr std::uint32_t kBlockBytes = 32768;   // what the acquisition thread reads

// Sample block: little-endian words; word 0 the marker, word 1 the frame
// type, words 6 and 7 two factors whose 16-bit product is the sample count,
// the samples from byte 16.
inline constexpr std::uint16_t kBlockMarker = 0x2000;
inline constexpr std::size_t kBlockHeaderBytes = 16;
inline constexpr std::uint32_t kMaxBlockSamples = (kBlockBytes - kBlockHeaderBytes) / 2;  // 16,376

struct ControlRequest {
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;  // of the data stage
  std::uint8_t direction = kDirectionOut;
};

inline constexpr std::size_t kRequestBlockBytes = 10;
using RequestBlock = std::array<std::uint8_t, kRequestBlockBytes>;

RequestBlock EncodeRequest(const ControlRequest& r);
// False unless `len` is 10 and the reserved bytes are 0.
bool DecodeRequest(const void* bytes, std::size_t len, ControlRequest& out);

// The three requests as the library sends them.
ControlRequest StatusRequest();
ControlRequest AnnounceRequest(std::uint32_t transfer_length);
ControlRequest EndRequest();

struct BlockHeader {
  std::uint16_t marker = 0;
  std::uint16_t frameType = 0;
  std::uint16_t factor1 = 0;
  std::uint16_t factor2 = 0;
  // The sample count, the factors' product taken as 16 bits.
  std::uint16_t count() const {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(factor1) * factor2);
  }
};

std::uint16_t LoadWord(const std::uint8_t* bytes, std::size_t word);
void StoreWord(std::uint8_t* bytes, std::size_t word, std::uint16_t value);
BlockHeader ReadBlockHeader(const std::uint8_t* block);
// Writes the marker, the frame type and the two factors; words 2 to 5 are 0.
void WriteBlockHeader(std::uint8_t* block, std::uint16_t frame_type, std::uint16_t factor1,
                      std::uint16_t factor2);

// The device as the library reaches it (the device file and its I/O
// control). Implementations: the simulated device and the libusb backend.
class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  // One I/O control call; false when the device refused or failed it.
  // `returned` is the number of bytes written to `out`.
  virtual bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                         std::uint32_t out_len, std::uint32_t& returned) = 0;
};

}  // namespace lumo::device
