// Touch scripts of the simulated device: a finger is where the script says
// at every block, the device has as many blocks as it says, and a broken
// script is refused naming its line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device_link.h"
#include "sim/acquisition_device.h"
#include "sim/touch_script.h"
#include "sim/virtual_panel.h"

namespace {

namespace dev = lumo::device;

// The samples of a block as the panel makes a frame of `touches`.
std::vector<std::uint8_t> Expected(const std::vector<sim::SimTouch>& touches) {
  // The expected samples come from a second panel with the default layout, so a match means the
  // device placed the finger exactly where the test did.
  sim::VirtualPanel panel{sim::PanelLayout{}};
  auto frame = std::make_unique<lumo::RawFrame>();
  const int n = panel.Frame(touches, 0, *frame);
  // Two bytes per sample. StoreWord takes the index i in words, so n samples fill exactly 2n
  // bytes.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(2 * n));
  for (int i = 0; i < n; ++i) dev::StoreWord(out.data(), static_cast<std::size_t>(i), frame->samples[i]);
  return out;
}

TEST(TouchScript, FingersFollowTheirStrokesAndTheRunEndsAfterItsBlocks) {
  sim::AcquisitionSetup setup;
  // With this rate the loop below expects a block to be ready at every poll, with no waiting
  // between reads.
  setup.blockRate = 0;
  std::string why;
  ASSERT_TRUE(sim::ParseTouchScript("# a stroke down the panel\n"
                                    "blocks 12\n"
                                    "touch 2 10  10.0 20.0  10.0 40.0  3000 0.8   # 2.5 cells a block\n",
                                    setup, why))
      << why;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  // The factory is shared by the whole process and hands out this one device on a call, so
  // link.Open reaches the scripted device.
  lumo::SetDeviceFactory([device](std::string&) { return device; });
  lumo::DeviceLink link;
  ASSERT_EQ(link.Open(lumo::kDevicePath), lumo::kDeviceOk);
  // One entry per block. The stroke covers 20 cells in the 8 steps from block 2 to block 10, so
  // block 3 is at 22.5, block 6 at 30 and block 10 at 40. The empty entries 4, 5 and 7 to 9 are
  // placeholders, while 0, 1 and 11 really expect a bare panel.
  const std::vector<std::vector<sim::SimTouch>> at = {
      {}, {}, {{10, 20, 3000, 0.8f}}, {{10, 22.5f, 3000, 0.8f}}, {}, {}, {{10, 30, 3000, 0.8f}},
      {}, {}, {}, {{10, 40, 3000, 0.8f}}, {}};
  std::vector<std::uint8_t> block(dev::kBlockBytes);
  for (std::size_t b = 0; b < at.size(); ++b) {
    std::uint16_t status = 0;
    ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
    ASSERT_EQ(status, dev::kStatusReady) << "block " << b;
    ASSERT_EQ(link.ReadBlock(block.data(), dev::kBlockBytes), lumo::kDeviceOk);
    if (b == 4 || b == 5 || (b > 6 && b < 10)) continue;  // on the way, not checked
    const std::vector<std::uint8_t> want = Expected(at[b]);
    // Only the samples are compared; the header in front of them is skipped.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), block.begin() + dev::kBlockHeaderBytes)) << "block " << b;
  }
  std::uint16_t status = 0;
  ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
  EXPECT_EQ(status & dev::kStatusReady, 0) << "no block after the twelfth";
  link.Close();
  // Removes the factory so that later tests in this process do not open this finished device.
  lumo::SetDeviceFactory(nullptr);
}

TEST(TouchScript, BrokenScriptsAreRefusedNamingTheLine) {
  const struct {
    const char* script;
    const char* why;
  } cases[] = {
      {"touch 1 2 3 4 5 6 7 8\n", "the script says no blocks N"},
      {"blocks 10\nblocks ten\n", "line 2: blocks takes one count from 1 to 1000000"},
      {"blocks 10\ntouch 1 2 3 4 5 6 7\n", "line 2: touch takes FIRST LAST X0 Y0 X1 Y1 STRENGTH SIZE"},
      {"blocks 10\ntouch 5 4 3 4 5 6 7 8\n", "line 2: the blocks must run from FIRST to LAST, 0 <= FIRST <= LAST"},
      {"blocks 10\ntouch 1 2 3 4 500 6 7 8\n", "line 2: positions are cells from 0 to 128"},
      {"blocks 10\ntouch 1 2 3 4 5 6 0 8\n", "line 2: strength and size must be above 0"},
      {"blocks 10\n\nfinger 1\n", "line 3: unknown word finger (blocks, touch)"},
  };
  for (const auto& c : cases) {
    sim::AcquisitionSetup setup;
    std::string why;
    EXPECT_FALSE(sim::ParseTouchScript(c.script, setup, why)) << c.script;
    EXPECT_EQ(why, c.why) << c.script;
  }
}

}  // namespace
