// The touch device in the kernel: a uinput device made with libevdev.
//
// Problem: for every program on the machine to see LUMO's touches, they must
// come from an input device the kernel knows: one made through /dev/uinput,
// which is often absent (module not loaded) or only root's.
// Solution: the device is described once (name, ids, direct multitouch type
// B axes from DeviceAxes, touch and tool buttons) and created through
// libevdev; each frame of events goes to it in one write. Failing that, the
// error names the node and what to do about it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "lumo_input/touch_translator.h"

struct libevdev;
struct libevdev_uinput;

namespace lumo_input {

struct DeviceIdentity {
  std::string name = "Velka LUMO touch panel";
  std::uint16_t bustype = 0x06;  // BUS_VIRTUAL
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t version = 1;
};

inline constexpr const char kUinputPath[] = "/dev/uinput";
inline constexpr const char kUinputRule[] = "udev/71-velka-uinput.rules";

// A libevdev description of the device (the caller frees it with
// libevdev_free); nullptr when libevdev has no memory.
libevdev* DescribeDevice(const DeviceAxes& axes, const DeviceIdentity& id);

// What to tell the user when the device cannot be made: `error` is the
// negative errno of the attempt on `path`.
std::string UinputProblem(int error, const char* path);

class UinputSink final : public EventSink {
 public:
  UinputSink() = default;
  UinputSink(const UinputSink&) = delete;
  UinputSink& operator=(const UinputSink&) = delete;
  ~UinputSink() override;

  // Opens `path` and creates the device; 0, or a negative errno.
  int Create(const DeviceAxes& axes, const DeviceIdentity& id, const char* path = kUinputPath);
  // The event node of the created device (/dev/input/eventN), "" if unknown.
  std::string devnode() const;

  void Frame(std::span<const InputEvent> events) override;
  // The errno of the last failed write, 0 when every write went through.
  int write_error() const { return write_error_; }

 private:
  libevdev_uinput* uidev_ = nullptr;
  int fd_ = -1;
  int write_error_ = 0;
};

// Writes each event as a line "EV_ABS ABS_MT_POSITION_X 412", with libevdev's
// names, for a look at the stream without a device.
class PrintSink final : public EventSink {
 public:
  explicit PrintSink(std::FILE* out) : out_(out) {}
  void Frame(std::span<const InputEvent> events) override;

 private:
  std::FILE* out_;
};

}  // namespace lumo_input
