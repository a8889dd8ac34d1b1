/*
 * Watches hidraw nodes come and go and tells a listener. Each HidMonitor owns a thread that polls
 * a udev socket and an eventfd; real devices come in through the first, events queued by Post
 * through the second, and both reach the listener on that thread. InjectSimulatedHid feeds every
 * live monitor through the shared list g_monitors. Ids come from udev or from opening the node,
 * and are compared with a vendor and three products that the environment may replace.
 */
#include "platform/hid_monitor.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Used where the environment gives no valid replacement.
constexpr UsbIds kDefaultIds{0x1FC9, {0x0100, 0x0101, 0x0102}};

std::mutex g_monitors_mutex;  // guards g_monitors
std::vector<HidMonitor*> g_monitors;

// Takes the whole text as hexadecimal, with or without 0x: "1FC9" and "0x1FC9" both give 0x1FC9.
// Empty text, trailing characters or a value above 0xFFFF return false and leave `id` as it was.
bool ParseId(const std::string& text, uint16_t& id) {
  if (text.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (*end != '\0' || v > 0xFFFF) return false;
  id = static_cast<uint16_t>(v);
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Adds one to the eventfd's counter. Several wakes before the thread reads it merge into one, so
// the reader must take all that is queued, not one event per wake.
void Wake(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

}  // namespace

// Reads the environment on each call. A bad vendor keeps the default without affecting the
// products, and the other way round.
UsbIds ControllerUsbIds() {
  UsbIds ids = kDefaultIds;
  if (const char* v = std::getenv("VELKA_HID_VENDOR")) {
    uint16_t id;
    if (ParseId(Trim(v), id)) ids.vendor = id;
  }
  if (const char* p = std::getenv("VELKA_HID_PRODUCTS")) {
    std::string list = p;
    // Parsed into a copy, so that a list that breaks off, such as "0200,0201", leaves no
    // half-replaced set behind. "0200,0201,0202" replaces all three; entries after the third are
    // ignored.
    UsbIds parsed = ids;
    size_t start = 0;
    int n = 0;
    while (n < 3) {
      size_t comma = list.find(',', start);
      // Without a further comma the count wraps to a huge number, which substr cuts at the end of
      // the list.
      if (!ParseId(Trim(list.substr(start, comma - start)), parsed.products[n])) break;
      ++n;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (n == 3) ids = parsed;  // all three or none
  }
  return ids;
}

bool IsControllerDevice(uint16_t vendor, uint16_t product) {
  const UsbIds ids = ControllerUsbIds();
  return vendor == ids.vendor &&
         std::find(std::begin(ids.products), std::end(ids.products), product) !=
             std::end(ids.products);
}

namespace {

// 0 when the ids were read; the errno of the open when the node could not be
// opened; -1 when it opened but gave no ids (no hidraw node).
int ReadHidIdsOrError(const std::string& node, uint16_t& vendor, uint16_t& product) {
  int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  hidraw_devinfo info{};
  bool ok = ioctl(fd, HIDIOCGRAWINFO, &info) == 0;
  close(fd);
  // Negative, so that callers can tell it from an errno, which is above 0.
  if (!ok) return -1;
  vendor = static_cast<uint16_t>(info.vendor);
  product = static_cast<uint16_t>(info.product);
  return 0;
}

// The ids udev read from the device's HID descriptor ("HID_ID" of the hid
// parent: "0003:00001FC9:00000100", bus:vendor:product), which need no access
// to the node. False when udev does not say.
bool UdevHidIds(udev_device* hidraw, uint16_t& vendor, uint16_t& product) {
  // The parent belongs to `hidraw` and must not be unreferenced here.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
  const char* id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
  unsigned bus = 0, v = 0, p = 0;
  // The ranges are checked before narrowing, so a larger number is refused rather than cut to 16
  // bits that might match.
  if (!id || std::sscanf(id, "%x:%x:%x", &bus, &v, &p) != 3 || v > 0xFFFF || p > 0xFFFF)
    return false;
  vendor = static_cast<uint16_t>(v);
  product = static_cast<uint16_t>(p);
  return true;
}

}  // namespace

// One write, so that lines of several threads do not mix.
void ReportUnopenedDevice(const std::string& node, int error) {
  std::string line = program_invocation_short_name;
  line += ": cannot open " + node + " for reading and writing (" + std::strerror(error) + ")";
  line += "; to give the user at the machine's seat access, copy the udev rule ";
  line += kUdevRulesFile;
  line += " (udev/ of the sources, lib/udev/rules.d/ of the install) to /etc/udev/rules.d/,";
  line += " run \"udevadm control --reload-rules && udevadm trigger\" and plug the device in again\n";
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

bool ReadHidIds(const std::string& node, uint16_t& vendor, uint16_t& product) {
  return ReadHidIdsOrError(node, vendor, product) == 0;
}

// Returns an empty list when udev cannot be used.
std::vector<HidNode> ListHidNodes() {
  std::vector<HidNode> nodes;
  udev* u = udev_new();
  if (!u) return nodes;
  if (udev_enumerate* en = udev_enumerate_new(u)) {
    if (udev_enumerate_add_match_subsystem(en, "hidraw") == 0 && udev_enumerate_scan_devices(en) == 0) {
      udev_list_entry* entry;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
        udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!dev) continue;
        if (const char* node = udev_device_get_devnode(dev)) {
          HidNode n;
          n.path = node;
          // udev is asked first because that needs no access to the node. If opening it fails too,
          // the node is still listed, with ids_known false.
          n.ids_known = UdevHidIds(dev, n.vendor, n.product) || ReadHidIds(n.path, n.vendor, n.product);
          nodes.push_back(n);
        }
        udev_device_unref(dev);
      }
    }
    udev_enumerate_unref(en);
  }
  udev_unref(u);
  // Paths compare as text: /dev/hidraw10 comes before /dev/hidraw2.
  std::sort(nodes.begin(), nodes.end(), [](const HidNode& a, const HidNode& b) { return a.path < b.path; });
  return nodes;
}

HidMonitor::HidMonitor(Listener listener) : listener_(std::move(listener)) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  udev_monitor* mon = nullptr;
  if (udev* u = udev_new()) {
    udev_ = u;
    mon = udev_monitor_new_from_netlink(u, "udev");
    // If udev cannot deliver events, the thread still runs with a null monitor and passes on
    // posted ones.
    if (mon && udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr) == 0 &&
        udev_monitor_enable_receiving(mon) == 0) {
      udev_active_ = true;
    } else if (mon) {
      udev_monitor_unref(mon);
      mon = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> g(g_monitors_mutex);
    g_monitors.push_back(this);
  }
  // Started last, since Loop uses the members set above. Events posted before it runs wait in
  // pending_. Loop takes over `mon` and releases it.
  thread_ = std::thread([this, mon] { Loop(mon); });
}

// The order matters: off the list first, so no new simulated event arrives; then the flag and the
// wake; then the join; and only then are the descriptor and udev context the thread used released.
// It must not run inside the listener, as the thread would then join itself.
HidMonitor::~HidMonitor() {
  {
    std::lock_guard<std::mutex> g(g_monitors_mutex);
    g_monitors.erase(std::remove(g_monitors.begin(), g_monitors.end(), this), g_monitors.end());
  }
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  if (wake_fd_ >= 0) Wake(wake_fd_);
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (udev_) udev_unref(static_cast<udev*>(udev_));
}

// Only queues the event, so the caller never runs the listener itself.
void HidMonitor::Post(const HidEvent& event) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    pending_.push_back(event);
  }
  if (wake_fd_ >= 0) Wake(wake_fd_);
}

void HidMonitor::Loop(void* monitor) {
  auto* mon = static_cast<udev_monitor*>(monitor);
  // Without a monitor only the first entry is polled.
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {mon ? udev_monitor_get_fd(mon) : -1, POLLIN, 0}};
  for (;;) {
    if (poll(fds, mon ? 2 : 1, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      // The counter is cleared before pending_ is taken. The other way round, an event posted in
      // between would lose its wake and lie there until the next one.
      uint64_t n;
      [[maybe_unused]] ssize_t r = read(wake_fd_, &n, sizeof n);
    }
    std::deque<HidEvent> posted;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Events still queued at the stop are dropped.
      if (stopping_) break;
      // Swapped out so that the listener runs without mutex_ held and may itself cause a Post.
      posted.swap(pending_);
    }
    for (const HidEvent& e : posted) listener_(e);
    if (mon && (fds[1].revents & POLLIN)) {
      // One udev event per pass; if more are waiting, poll returns at once.
      if (udev_device* dev = udev_monitor_receive_device(mon)) {
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        if (action && node) {
          HidEvent e;
          e.path = node;
          if (std::strcmp(action, "add") == 0) {
            e.arrived = true;
            const int error = ReadHidIdsOrError(e.path, e.vendor, e.product);
            e.opened = error == 0;
            // Kept apart from the event: ids known only from udev decide whether to report, but
            // the listener sees just those read from the opened node.
            uint16_t v = 0, p = 0;
            // Other HID devices the account may not open are none of our business.
            if (error > 0 && (!UdevHidIds(dev, v, p) || IsControllerDevice(v, p)))
              ReportUnopenedDevice(e.path, error);
            // Sent even when the open failed, with `opened` false.
            listener_(e);
          } else if (std::strcmp(action, "remove") == 0) {
            // The node is gone, so only the path is filled in.
            listener_(e);
          }
        }
        udev_device_unref(dev);
      }
    }
  }
  if (mon) udev_monitor_unref(mon);
}

// A departure carries zero ids, whatever the caller passed.
void InjectSimulatedHid(bool arrived, uint16_t vendor, uint16_t product, const std::string& path) {
  HidEvent e;
  e.arrived = arrived;
  e.path = path;
  e.opened = arrived;
  e.vendor = arrived ? vendor : 0;
  e.product = arrived ? product : 0;
  e.simulated = true;
  // Held across the posts, so that no monitor on the list can be destroyed meanwhile. Each Post
  // takes its own mutex_ inside this one; code holding a mutex_ must not take this lock.
  std::lock_guard<std::mutex> g(g_monitors_mutex);
  for (HidMonitor* m : g_monitors) m->Post(e);
}

}  // namespace platform
