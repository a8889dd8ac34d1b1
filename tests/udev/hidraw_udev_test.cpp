// The hidraw monitor on the real libudev path: uevents of mocked hidraw
// nodes, their ids read with HIDIOCGRAWINFO, and the diagnostic for a node
// that cannot be opened.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../support/hid_events.h"
#include "platform/hid_monitor.h"
#include "mock_hidraw.h"
#include "testbed.h"

namespace {

int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class HidrawUdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_MOCK_ENVIRONMENT();
    unsetenv("VELKA_HID_VENDOR");
    unsetenv("VELKA_HID_PRODUCTS");
    monitor_ = std::make_unique<platform::HidMonitor>(
        [this](const platform::HidEvent& e) { seen_.Add(e); });
    ASSERT_TRUE(monitor_->udev_active());
  }
  void TearDown() override { monitor_.reset(); }

  Testbed bed_;  // before the monitor, which connects to its uevent stream
  SeenHidEvents seen_;
  std::unique_ptr<platform::HidMonitor> monitor_;
};

TEST_F(HidrawUdevTest, ArrivalReadsTheIdsAndRemovalFollows) {
  const struct {
    uint16_t vendor, product;
    bool controller;
  } cases[] = {
      {0x1FC9, 0x0100, true},
      {0x1FC9, 0x0102, true},
      {0x1FC9, 0x0103, false},  // the vendor's other products
      {0x046D, 0xC52B, false},  // somebody's receiver
  };
  size_t expected = 0;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex4(c.vendor) + ":" + Hex4(c.product));
    const HidrawDevice dev = AddHidraw(bed_, index++, c.vendor, c.product, Node::kAnswersIds);
    bed_.Uevent(dev.syspath, "remove");
    expected += 2;
    ASSERT_TRUE(seen_.WaitFor(expected));
    const auto events = seen_.Events();
    const platform::HidEvent& arrival = events[expected - 2];
    const platform::HidEvent& removal = events[expected - 1];
    EXPECT_TRUE(arrival.arrived);
    EXPECT_TRUE(arrival.opened);
    EXPECT_FALSE(arrival.simulated);
    EXPECT_EQ(arrival.path, dev.devnode);
    EXPECT_EQ(arrival.vendor, c.vendor);
    EXPECT_EQ(arrival.product, c.product);
    EXPECT_EQ(platform::IsControllerDevice(arrival.vendor, arrival.product), c.controller);
    EXPECT_FALSE(removal.arrived);
    EXPECT_EQ(removal.path, dev.devnode);
  }
}

// A board that comes and goes all day must not use up the descriptors: each
// arrival opens the node and must close it. (The mock's own sockets close a
// little after the node does, hence the small margin.)
TEST_F(HidrawUdevTest, ManyArrivalsLeaveNoDescriptorOpen) {
  const HidrawDevice dev = AddHidraw(bed_, 0, 0x1FC9, 0x0101, Node::kAnswersIds);
  ASSERT_TRUE(seen_.WaitFor(1));
  const int before = OpenDescriptors();
  constexpr size_t kCycles = 100;
  for (size_t i = 1; i <= kCycles; ++i) {
    bed_.Uevent(dev.syspath, "remove");
    bed_.Uevent(dev.syspath, "add");
    // In step: the mock's uevent socket holds only so many.
    ASSERT_TRUE(seen_.WaitFor(1 + 2 * i));
  }
  for (const auto& e : seen_.Events()) {
    if (e.arrived) {
      EXPECT_TRUE(e.opened);
    }
  }
  EXPECT_LT(OpenDescriptors() - before, 5);
}

// The kernel sends "add" again for a node it already announced (a rebind of
// the HID driver, "udevadm trigger"): the monitor reports every one. The
// version-up panel counts arrivals without a removal between them in turn:
// the first is handled, the second ignored, the third handled again.
TEST_F(HidrawUdevTest, RepeatedAddIsReportedEachTime) {
  const HidrawDevice dev = AddHidraw(bed_, 0, 0x1FC9, 0x0100, Node::kAnswersIds);
  bed_.Uevent(dev.syspath, "add");
  ASSERT_TRUE(seen_.WaitFor(2));
  for (const auto& e : seen_.Events()) {
    EXPECT_TRUE(e.arrived);
    EXPECT_TRUE(e.opened);
    EXPECT_EQ(e.path, dev.devnode);
    EXPECT_TRUE(platform::IsControllerDevice(e.vendor, e.product));
  }
}

// A node that opens but answers no HIDIOCGRAWINFO (no hidraw driver behind
// it) arrives as not opened, without ids, and without a diagnostic: the
// account could open it, so no rule would help.
TEST_F(HidrawUdevTest, NodeWithoutIdsArrivesNotOpened) {
  testing::internal::CaptureStderr();
  AddHidraw(bed_, 0, 0x1FC9, 0x0100, Node::kNoIds);
  const bool arrived = seen_.WaitFor(1);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(arrived);
  const platform::HidEvent e = seen_.Events()[0];
  EXPECT_TRUE(e.arrived);
  EXPECT_FALSE(e.opened);
  EXPECT_EQ(e.vendor, 0);
  EXPECT_EQ(e.product, 0);
  EXPECT_EQ(err, "");
}

// An arrival that cannot be opened is reported as not opened; when udev says
// it is the controller (or does not say what it is) one line on the error
// output names the node and the rule to install. Other devices stay quiet.
TEST_F(HidrawUdevTest, UnopenableControllerNamesTheNodeAndTheRule) {
  const struct {
    uint16_t vendor, product;
    bool udev_ids;
    bool diagnostic;
  } cases[] = {
      {0x1FC9, 0x0101, true, true},
      {0x046D, 0xC52B, true, false},
      {0x046D, 0xC52B, false, true},  // udev does not know: it may be the board
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(index);
    testing::internal::CaptureStderr();
    const HidrawDevice dev =
        AddHidraw(bed_, index, c.vendor, c.product, Node::kMissing, c.udev_ids);
    const bool arrived = seen_.WaitFor(static_cast<size_t>(++index));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived);
    const platform::HidEvent e = seen_.Events().back();
    EXPECT_TRUE(e.arrived);
    EXPECT_FALSE(e.opened);
    EXPECT_EQ(e.path, dev.devnode);
    if (!c.diagnostic) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_NE(err.find("cannot open " + dev.devnode + " for reading and writing (No such file"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(platform::kUdevRulesFile), std::string::npos) << err;
    EXPECT_NE(err.find("/etc/udev/rules.d/"), std::string::npos) << err;
  }
}

// The listing of the nodes present: ids from udev, from the node when udev
// does not say, none when neither can.
TEST_F(HidrawUdevTest, ListingGivesEachNodeWithItsIds) {
  AddHidraw(bed_, 0, 0x1FC9, 0x0101, Node::kMissing);                    // udev's ids only
  AddHidraw(bed_, 1, 0x046D, 0xC52B, Node::kAnswersIds, /*udev_ids=*/false);  // the node's
  AddHidraw(bed_, 2, 0x1FC9, 0x0100, Node::kNoIds, /*udev_ids=*/false);   // neither
  const std::vector<platform::HidNode> nodes = platform::ListHidNodes();
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].path, "/dev/hidraw0");
  EXPECT_TRUE(nodes[0].ids_known);
  EXPECT_EQ(nodes[0].vendor, 0x1FC9);
  EXPECT_EQ(nodes[0].product, 0x0101);
  EXPECT_EQ(nodes[1].path, "/dev/hidraw1");
  EXPECT_TRUE(nodes[1].ids_known);
  EXPECT_EQ(nodes[1].vendor, 0x046D);
  EXPECT_EQ(nodes[1].product, 0xC52B);
  EXPECT_EQ(nodes[2].path, "/dev/hidraw2");
  EXPECT_FALSE(nodes[2].ids_known);
}

}  // namespace
