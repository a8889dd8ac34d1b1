// The uinput device; see uinput_device.h.
#include "lumo_input/uinput_device.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumo_input {
namespace {

// Describes a direct-touch multitouch device to libevdev, has uinput create it, and delivers event
// frames either to that device or as text. DescribeDevice builds the in-memory description from
// the axes, UinputSink::Create turns it into a kernel device, and UinputSink::Frame writes to it.
// Until Create has succeeded, frames are dropped silently. PrintSink needs no device.
void EnableAbs(libevdev* dev, unsigned code, int max, int resolution) {
  input_absinfo info{};
  info.minimum = 0;
  info.maximum = max;
  info.resolution = resolution;
  libevdev_enable_event_code(dev, EV_ABS, code, &info);
}

}  // namespace

// Returns null when libevdev cannot allocate; otherwise the caller owns the result and releases it
// with libevdev_free.
libevdev* DescribeDevice(const DeviceAxes& axes, const DeviceIdentity& id) {
  libevdev* dev = libevdev_new();
  if (dev == nullptr) return nullptr;
  libevdev_set_name(dev, id.name.c_str());
  libevdev_set_id_bustype(dev, id.bustype);
  libevdev_set_id_vendor(dev, id.vendor);
  libevdev_set_id_product(dev, id.product);
  libevdev_set_id_version(dev, id.version);
  // Marks a touchscreen: without this property, readers may take a device with finger tool buttons
  // for a touchpad.
  libevdev_enable_property(dev, INPUT_PROP_DIRECT);
  libevdev_enable_event_type(dev, EV_SYN);
  libevdev_enable_event_type(dev, EV_KEY);
  for (unsigned key : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP,
                       BTN_TOOL_QUINTTAP}) {
    libevdev_enable_event_code(dev, EV_KEY, key, nullptr);
  }
  libevdev_enable_event_type(dev, EV_ABS);
  EnableAbs(dev, ABS_X, axes.x_max, axes.x_resolution);
  EnableAbs(dev, ABS_Y, axes.y_max, axes.y_resolution);
  EnableAbs(dev, ABS_PRESSURE, axes.pressure_max, 0);
  // The maximum is the last slot's index, not the count: 10 slots give 0 to 9.
  EnableAbs(dev, ABS_MT_SLOT, axes.slots - 1, 0);
  // The range covers live contacts; the -1 that ends one lies outside it, as the multitouch
  // protocol has it.
  EnableAbs(dev, ABS_MT_TRACKING_ID, kTrackingIdMax, 0);
  EnableAbs(dev, ABS_MT_POSITION_X, axes.x_max, axes.x_resolution);
  EnableAbs(dev, ABS_MT_POSITION_Y, axes.y_max, axes.y_resolution);
  EnableAbs(dev, ABS_MT_PRESSURE, axes.pressure_max, 0);
  return dev;
}

// Takes the negative errno that Create returns: -ENOENT gets both hints, -EACCES only the udev
// rule.
std::string UinputProblem(int error, const char* path) {
  std::string text = std::string("cannot create the touch device through ") + path + ": " + std::strerror(-error);
  if (error == -ENOENT || error == -ENODEV) {
    text += "\n  the uinput module is not loaded: load it with 'sudo modprobe uinput' (for every boot: "
            "echo uinput | sudo tee /etc/modules-load.d/uinput.conf)";
  }
  if (error == -ENOENT || error == -ENODEV || error == -EACCES || error == -EPERM) {
    text += std::string("\n  to use it without root, install the udev rule: sudo cp ") + kUinputRule +
            " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger " + path;
  }
  return text;
}

UinputSink::~UinputSink() {
  // Destroying the device still uses the descriptor, which libevdev leaves open because we
  // supplied it, so the close comes second.
  if (uidev_ != nullptr) libevdev_uinput_destroy(uidev_);
  if (fd_ >= 0) close(fd_);
}

int UinputSink::Create(const DeviceAxes& axes, const DeviceIdentity& id, const char* path) {
  if (uidev_ != nullptr) return -EEXIST;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return -errno;
  libevdev* dev = DescribeDevice(axes, id);
  if (dev == nullptr) {
    close(fd);
    return -ENOMEM;
  }
  const int rc = libevdev_uinput_create_from_device(dev, fd, &uidev_);
  // The description is needed only during creation, so it is freed on success and failure alike.
  libevdev_free(dev);
  if (rc != 0) {
    uidev_ = nullptr;
    close(fd);
    return rc;
  }
  fd_ = fd;
  return 0;
}

std::string UinputSink::devnode() const {
  const char* node = uidev_ != nullptr ? libevdev_uinput_get_devnode(uidev_) : nullptr;
  return node != nullptr ? node : "";
}

void UinputSink::Frame(std::span<const InputEvent> events) {
  if (uidev_ == nullptr) return;
  // uinput takes any number of whole events per write: one call a frame.
  constexpr std::size_t kChunk = 256;
  input_event buffer[kChunk];
  // Long frames go out in pieces: 600 events become writes of 256, 256 and 88.
  for (std::size_t done = 0; done < events.size();) {
    const std::size_t n = std::min(kChunk, events.size() - done);
    for (std::size_t i = 0; i < n; ++i) {
      buffer[i] = input_event{};
      buffer[i].type = events[done + i].type;
      buffer[i].code = events[done + i].code;
      buffer[i].value = events[done + i].value;
    }
    const ssize_t wrote = write(libevdev_uinput_get_fd(uidev_), buffer, n * sizeof(input_event));
    // Since done has not advanced, an interrupted write repeats the same chunk.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote != static_cast<ssize_t>(n * sizeof(input_event))) {
      // A short write sets no errno, so it is recorded as EIO; the rest of the frame is dropped.
      write_error_ = wrote < 0 ? errno : EIO;
      return;
    }
    done += n;
  }
}

void PrintSink::Frame(std::span<const InputEvent> events) {
  for (const InputEvent& e : events) {
    const char* type = libevdev_event_type_get_name(e.type);
    const char* code = libevdev_event_code_get_name(e.type, e.code);
    std::fprintf(out_, "%s %s %d\n", type != nullptr ? type : "?", code != nullptr ? code : "?", e.value);
  }
  // Flushed once per frame, so a reader on a pipe sees events as they happen.
  std::fflush(out_);
}

}  // namespace lumo_input
