/*
 * Checks that injected HID events reach the running monitors, that the controller's USB ids can be
 * set through the environment, and that unusable device nodes yield no ids. Monitors report
 * through a callback into a SeenHidEvents collector, which is declared first so that it outlives
 * them. The settings test unsets its variables at both ends, so it starts from the defaults and
 * leaves none of its values to later tests.
 */
#include "platform/hid_monitor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "../support/hid_events.h"

namespace {

TEST(HidMonitorTest, SimulatedDevicesJoinTheStreamOfEveryMonitor) {
  SeenHidEvents a, b;
  {
    platform::HidMonitor ma([&](const platform::HidEvent& e) { a.Add(e); });
    platform::HidMonitor mb([&](const platform::HidEvent& e) { b.Add(e); });
    platform::InjectSimulatedHid(false, 0, 0, "sim:x");
    platform::InjectSimulatedHid(true, 0x1234, 0x0002, "sim:x");
    // Wait while the monitors still exist, as leaving the scope ends delivery.
    ASSERT_TRUE(a.WaitFor(2));
    ASSERT_TRUE(b.WaitFor(2));
  }
  platform::InjectSimulatedHid(true, 1, 1);  // no monitor left: nobody hears it
  ASSERT_EQ(a.events.size(), 2u);
  EXPECT_FALSE(a.events[0].arrived);
  EXPECT_EQ(a.events[0].path, "sim:x");
  EXPECT_TRUE(a.events[1].arrived);
  EXPECT_TRUE(a.events[1].opened);
  EXPECT_TRUE(a.events[1].simulated);
  EXPECT_EQ(a.events[1].vendor, 0x1234);
  EXPECT_EQ(a.events[1].product, 0x0002);
}

TEST(HidMonitorTest, ControllerIdsAreASetting) {
  unsetenv("VELKA_HID_VENDOR");
  unsetenv("VELKA_HID_PRODUCTS");
  const platform::UsbIds d = platform::ControllerUsbIds();
  EXPECT_TRUE(platform::IsControllerDevice(d.vendor, d.products[2]));
  EXPECT_FALSE(platform::IsControllerDevice(d.vendor, 0xFFFF));
  setenv("VELKA_HID_VENDOR", "0x0abc", 1);
  setenv("VELKA_HID_PRODUCTS", "1, 2,0x3", 1);
  EXPECT_TRUE(platform::IsControllerDevice(0x0ABC, 3));
  // The settings replace the default ids and don't add to them.
  EXPECT_FALSE(platform::IsControllerDevice(d.vendor, d.products[0]));
  setenv("VELKA_HID_PRODUCTS", "1,2", 1);  // not three: the defaults stay
  // The two settings fall back separately: the products return to their defaults while the vendor
  // stays 0x0ABC.
  EXPECT_TRUE(platform::IsControllerDevice(0x0ABC, d.products[1]));
  setenv("VELKA_HID_VENDOR", "nonsense", 1);
  EXPECT_EQ(platform::ControllerUsbIds().vendor, d.vendor);
  unsetenv("VELKA_HID_VENDOR");
  unsetenv("VELKA_HID_PRODUCTS");
}

TEST(HidMonitorTest, NodesThatCannotBeOpenedGiveNoIds) {
  uint16_t v = 0, p = 0;
  EXPECT_FALSE(platform::ReadHidIds("/nonexistent/hidraw9", v, p));
  EXPECT_FALSE(platform::ReadHidIds("/dev/null", v, p));  // opens, but is no hidraw node
}

}  // namespace
