// The simulated acquisition device as the library's requests see it: ready
// when its block rate says a block is due (on the test's clock), busy while a
// transfer it announced has not ended, and blocks that follow the touches'
// paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lumo_device/protocol.h"
#include "platform/clock.h"
#include "sim/acquisition_device.h"

namespace {

namespace dev = lumo::device;

class AcquisitionDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }

  std::uint16_t Status(sim::AcquisitionDevice& d) {
    const dev::RequestBlock r = dev::EncodeRequest(dev::StatusRequest());
    std::uint8_t word[2] = {};
    std::uint32_t got = 0;
    EXPECT_TRUE(d.IoControl(dev::kIoControlRequest, r.data(), 10, word, 2, got));
    EXPECT_EQ(got, 2u);
    return dev::LoadWord(word, 0);
  }
  bool Control(sim::AcquisitionDevice& d, const dev::ControlRequest& req) {
    const dev::RequestBlock r = dev::EncodeRequest(req);
    std::uint32_t got = 0;
    return d.IoControl(dev::kIoControlRequest, r.data(), 10, nullptr, 0, got);
  }
  std::uint32_t Bulk(sim::AcquisitionDevice& d, std::vector<std::uint8_t>& block) {
    const std::uint32_t one = 1;
    std::uint32_t got = 0;
    block.assign(dev::kBlockBytes, 0xEE);
    if (!d.IoControl(dev::kIoBulkRead, &one, 4, block.data(), dev::kBlockBytes, got)) return 0;
    return got;
  }

  platform::ManualClock clock_;
};

TEST_F(AcquisitionDeviceTest, ReadyFollowsTheBlockRateAndBusyTheOpenTransfer) {
  sim::AcquisitionSetup setup;
  setup.blockRate = 100;  // one block every 10 ms
  sim::AcquisitionDevice d(setup);
  EXPECT_EQ(Status(d), dev::kStatusReady);
  ASSERT_TRUE(Control(d, dev::AnnounceRequest(dev::kBlockBytes)));
  EXPECT_EQ(Status(d) & dev::kStatusBusy, dev::kStatusBusy);
  std::vector<std::uint8_t> block;
  ASSERT_EQ(Bulk(d, block), dev::kBlockBytes);
  ASSERT_TRUE(Control(d, dev::EndRequest()));
  EXPECT_EQ(Status(d), 0);  // the next block is not due yet
  clock_.Advance(9);
  EXPECT_EQ(Status(d), 0);
  clock_.Advance(1);
  EXPECT_EQ(Status(d), dev::kStatusReady);
  // A bulk read without an announced transfer, or with the wrong input, fails.
  EXPECT_EQ(Bulk(d, block), 0u);
  ASSERT_TRUE(Control(d, dev::AnnounceRequest(dev::kBlockBytes)));
  const std::uint32_t two = 2;
  std::uint32_t got = 0;
  EXPECT_FALSE(d.IoControl(dev::kIoBulkRead, &two, 4, block.data(), dev::kBlockBytes, got));
  // Unknown requests and I/O codes are refused.
  EXPECT_FALSE(Control(d, {0xC8, 0, 0, 0, 0}));
  EXPECT_FALSE(d.IoControl(0x222000, nullptr, 0, nullptr, 0, got));
}

TEST_F(AcquisitionDeviceTest, BlocksCarryTheHeaderAndTouchesMoveAlongTheirPaths) {
  sim::AcquisitionSetup setup;
  setup.blockRate = 0;
  setup.paths = {{{5.0f, 10.0f, 3000, 0.8f}, {5.0f, 50.0f, 3000, 0.8f}, 4, 1}};
  sim::AcquisitionDevice d(setup);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(Control(d, dev::AnnounceRequest(dev::kBlockBytes)));
    blocks.emplace_back();
    ASSERT_EQ(Bulk(d, blocks.back()), dev::kBlockBytes);
    ASSERT_TRUE(Control(d, dev::EndRequest()));
  }
  const dev::BlockHeader h = dev::ReadBlockHeader(blocks[0].data());
  EXPECT_EQ(h.marker, dev::kBlockMarker);
  EXPECT_EQ(h.frameType, 2);
  EXPECT_EQ(h.factor1, 64);
  EXPECT_EQ(h.factor2, 38);
  // The deepest cell of column 5 (the touch's column): none in block 0 (the
  // path starts at block 1), then at rows 10, 20 and 30.
  // The untouched panel reads about 1,000 in every cell; a touch pulls its
  // cells far below.
  auto deepest_row = [](const std::vector<std::uint8_t>& b) {
    int best = -1, lowest = 900;
    for (int r = 0; r < 64; ++r) {
      const int v = static_cast<std::int16_t>(dev::LoadWord(b.data() + dev::kBlockHeaderBytes, r * 38 + 5));
      if (v < lowest) {
        lowest = v;
        best = r;
      }
    }
    return best;
  };
  EXPECT_EQ(deepest_row(blocks[0]), -1);
  EXPECT_EQ(deepest_row(blocks[1]), 10);
  EXPECT_EQ(deepest_row(blocks[2]), 20);
  EXPECT_EQ(deepest_row(blocks[3]), 30);
}

}  // namespace
