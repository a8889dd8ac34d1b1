// The device's request blocks and sample block headers, byte for byte, and
// how the libusb backend turns a request into a control transfer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "usb_backend.h"
#include "lumo_device/protocol.h"

namespace {

namespace dev = lumo::device;

// Pins the wire format by comparing encoded blocks with literal bytes, then decoding those same
// bytes and comparing field by field, so that an error made alike in both directions still shows.
// The decoded request also goes through ToUsbControl, which ties the block's direction byte to the
// USB request type. The remaining tests cover blocks that must be refused and the header in front
// of the samples.
struct RequestCase {
  const char* name;
  dev::ControlRequest request;
  dev::RequestBlock bytes;
  std::uint8_t usbRequestType;
};

// Value, index and length lie low byte first, as 0xBEEF becomes 0xEF, 0xBE in the last case. An
// announce carries its size in units of 512 bytes: 32,768 / 512 = 64 = 0x40.
const RequestCase kRequests[] = {
    {"status of register 5", dev::StatusRequest(), {0xC2, 0, 0x00, 0x00, 0x05, 0x00, 0x02, 0x00, 1, 0}, 0xC0},
    {"announce 32,768 bytes", dev::AnnounceRequest(32768), {0xC4, 0, 0x40, 0x00, 0, 0, 0, 0, 0, 0}, 0x40},
    {"announce 65,536 bytes", dev::AnnounceRequest(65536), {0xC4, 0, 0x80, 0x00, 0, 0, 0, 0, 0, 0}, 0x40},
    {"end", dev::EndRequest(), {0xC6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x40},
    {"every field", {0x12, 0xBEEF, 0x1234, 0x0A0B, 1}, {0x12, 0, 0xEF, 0xBE, 0x34, 0x12, 0x0B, 0x0A, 1, 0}, 0xC0},
};

TEST(DeviceProtocol, RequestBlocksEncodeAndDecodeByteForByte) {
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dev::EncodeRequest(c.request), c.bytes);
    dev::ControlRequest back;
    ASSERT_TRUE(dev::DecodeRequest(c.bytes.data(), c.bytes.size(), back));
    EXPECT_EQ(back.request, c.request.request);
    EXPECT_EQ(back.value, c.request.value);
    EXPECT_EQ(back.index, c.request.index);
    EXPECT_EQ(back.length, c.request.length);
    EXPECT_EQ(back.direction, c.request.direction);
    const lumo::UsbControl usb = lumo::ToUsbControl(back);
    EXPECT_EQ(usb.requestType, c.usbRequestType);  // vendor, device, the block's direction
    EXPECT_EQ(usb.request, c.request.request);
    EXPECT_EQ(usb.value, c.request.value);
    EXPECT_EQ(usb.index, c.request.index);
    EXPECT_EQ(usb.length, c.request.length);
  }
}

TEST(DeviceProtocol, MalformedRequestBlocksAreRefused) {
  const dev::RequestBlock good = dev::EncodeRequest(dev::StatusRequest());
  dev::ControlRequest out;
  EXPECT_FALSE(dev::DecodeRequest(nullptr, 10, out));
  EXPECT_FALSE(dev::DecodeRequest(good.data(), 9, out));
  EXPECT_FALSE(dev::DecodeRequest(good.data(), 11, out));
  dev::RequestBlock reserved = good;
  // Bytes 1 and 9 belong to no field and must be zero, so a block of the right length is still
  // refused when either is set.
  reserved[1] = 1;
  EXPECT_FALSE(dev::DecodeRequest(reserved.data(), reserved.size(), out));
  dev::RequestBlock last = good;
  last[9] = 1;
  EXPECT_FALSE(dev::DecodeRequest(last.data(), last.size(), out));
}

TEST(DeviceProtocol, BlockHeaderCarriesMarkerTypeAndSixteenBitCount) {
  std::array<std::uint8_t, dev::kBlockBytes> block{};
  // The filler is neither zero nor an expected header value, so a header byte left unwritten shows
  // up, as does a write past byte 15.
  block.fill(0xEE);
  dev::WriteBlockHeader(block.data(), 3, 64, 38);
  const std::array<std::uint8_t, 16> expected = {0x00, 0x20, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 38, 0};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], expected[i]) << "byte " << i;
  EXPECT_EQ(block[16], 0xEE);  // the samples are not touched
  const dev::BlockHeader h = dev::ReadBlockHeader(block.data());
  EXPECT_EQ(h.marker, dev::kBlockMarker);
  EXPECT_EQ(h.frameType, 3);
  EXPECT_EQ(h.count(), 64 * 38);
  // The product is taken as 16 bits: 512 x 129 = 66,048 = 512 modulo 65,536.
  dev::WriteBlockHeader(block.data(), 2, 512, 129);
  EXPECT_EQ(dev::ReadBlockHeader(block.data()).count(), 512);
  // A 32,768-byte block less its 16-byte header leaves 32,752 bytes, which hold 16,376 samples of
  // two bytes.
  EXPECT_EQ(dev::kMaxBlockSamples, 16376u);
}

}  // namespace
