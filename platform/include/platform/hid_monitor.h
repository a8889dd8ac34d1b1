// Arrival and removal of HID devices, and whether one is the controller.
//
// Problem: the version-up panel learns that the controller came back after a
// reset from its USB HID interface arriving; on Linux that is a hidraw node
// appearing, and the simulated controller must be seen the same way.
// Solution: a libudev monitor (source "udev") of the hidraw subsystem on a
// thread of its own. On arrival the node is opened read/write and its vendor
// and product are read with HIDIOCGRAWINFO; simulated devices are injected
// into every monitor of the process and arrive in the same stream.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The controller's USB identifiers: VELKA_HID_VENDOR (default 0x1FC9) and
// VELKA_HID_PRODUCTS, three comma-separated ids (default
// 0x0100,0x0101,0x0102); hexadecimal, "0x" optional. Read at every call.
struct UsbIds {
  uint16_t vendor;
  uint16_t products[3];
};
UsbIds ControllerUsbIds();
bool IsControllerDevice(uint16_t vendor, uint16_t product);

struct HidEvent {
  bool arrived = false;
  std::string path;     // "/dev/hidraw3", or a simulated device's name
  bool opened = false;  // arrival: the node opened read/write and its ids read
  uint16_t vendor = 0, product = 0;
  bool simulated = false;
};

// Opens `node` read/write, reads its vendor and product, closes it.
bool ReadHidIds(const std::string& node, uint16_t& vendor, uint16_t& product);

// A hidraw node present now, with the ids udev read from the device (which
// needs no access to the node) or, when udev does not say, those the node
// gives when opened; ids_known is false when neither worked.
struct HidNode {
  std::string path;  // "/dev/hidraw3"
  bool ids_known = false;
  uint16_t vendor = 0, product = 0;
};
// The system's hidraw nodes in path order; empty without udev.
std::vector<HidNode> ListHidNodes();

// The udev rule (udev/ of the sources) that lets the logged-in user open the
// controller's hidraw nodes and the acquisition device.
inline constexpr char kUdevRulesFile[] = "70-velka.rules";

// An operator whose account may not open a device node sees only that the
// device never shows up; this writes one line to the error output naming the
// node, the reason (`error`, an errno) and the rule to install. The monitor
// calls it for an arrival of the controller (by udev's ids, or when udev does
// not say) that cannot be opened.
void ReportUnopenedDevice(const std::string& node, int error);

class HidMonitor {
 public:
  using Listener = std::function<void(const HidEvent&)>;
  // Events reach `listener` on the monitor's own thread, one at a time.
  explicit HidMonitor(Listener listener);
  ~HidMonitor();
  HidMonitor(const HidMonitor&) = delete;
  HidMonitor& operator=(const HidMonitor&) = delete;
  // False when no udev monitor could be set up (simulated devices still arrive).
  bool udev_active() const { return udev_active_; }

  // Queues a simulated event for this monitor (InjectSimulatedHid does it
  // for every monitor).
  void Post(const HidEvent& event);

 private:
  void Loop(void* monitor);

  Listener listener_;
  bool udev_active_ = false;
  int wake_fd_ = -1;  // eventfd: a posted event or the end
  std::mutex mutex_;  // guards pending_ and stopping_
  std::deque<HidEvent> pending_;
  bool stopping_ = false;
  void* udev_ = nullptr;
  std::thread thread_;
};

// A simulated HID device arrives or leaves, seen by every monitor.
void InjectSimulatedHid(bool arrived, uint16_t vendor, uint16_t product,
                        const std::string& path = "sim:hidraw0");

}  // namespace platform
