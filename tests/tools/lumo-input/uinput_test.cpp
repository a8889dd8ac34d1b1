// The touch device as the kernel gets it: its description, the errors that
// name what to do, and (where /dev/uinput exists) a real device read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lumo_input/touch_translator.h"
#include "lumo_input/uinput_device.h"
#include "protocol_reader.h"

namespace {

using lumo_input::InputEvent;


// Checks a virtual touch device from three sides: its libevdev description, which needs no kernel
// node; the error codes and advice text when a node cannot be used; and events written through
// uinput and read back from the kernel's event node. In the last test a translator turns touch
// reports into frames, and Tee hands each frame to the device and to a recording, which then
// serves as the expected stream. The reader must be open before the first frame, since evdev gives
// a client only what happens after it opens the node.
TEST(UinputDevice, DescriptionIsADirectTypeBMultitouchDevice) {
  lumo_input::DeviceIdentity id;
  id.vendor = 0x1234;
  id.product = 0x5678;
  libevdev* dev = lumo_input::DescribeDevice(lumo_test::PanelAxes(), id);
  ASSERT_NE(dev, nullptr);
  EXPECT_STREQ(libevdev_get_name(dev), "Velka LUMO touch panel");
  EXPECT_EQ(libevdev_get_id_vendor(dev), 0x1234);
  EXPECT_EQ(libevdev_get_id_product(dev), 0x5678);
  EXPECT_TRUE(libevdev_has_property(dev, INPUT_PROP_DIRECT));
  // libevdev derives the slot count from the ABS_MT_SLOT maximum plus one, so this means slots 0
  // to 9.
  EXPECT_EQ(libevdev_get_num_slots(dev), 10);
  for (unsigned key : {BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_QUINTTAP}) EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, key));
  const input_absinfo* x = libevdev_get_abs_info(dev, ABS_MT_POSITION_X);
  const input_absinfo* y = libevdev_get_abs_info(dev, ABS_MT_POSITION_Y);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  // Evdev maxima are inclusive: 799 is itself a valid position.
  EXPECT_EQ(x->maximum, 799);
  EXPECT_EQ(y->maximum, 599);
  EXPECT_EQ(x->resolution, 2);
  EXPECT_TRUE(libevdev_has_event_code(dev, EV_ABS, ABS_MT_TRACKING_ID));
  EXPECT_TRUE(libevdev_has_event_code(dev, EV_ABS, ABS_MT_PRESSURE));
  EXPECT_TRUE(libevdev_has_event_code(dev, EV_ABS, ABS_X));
  libevdev_free(dev);
}

TEST(UinputDevice, MissingOrRefusedNodeSaysWhatToDo) {
  lumo_input::UinputSink sink;
  EXPECT_EQ(sink.Create(lumo_test::PanelAxes(), {}, "/nonexistent/uinput"), -ENOENT);
  EXPECT_NE(sink.Create(lumo_test::PanelAxes(), {}, "/dev/null"), 0);  // not a uinput node
  const struct {
    int error;
    bool module, rule;
  } cases[] = {{-ENOENT, true, true}, {-ENODEV, true, true}, {-EACCES, false, true}, {-EINVAL, false, false}};
  for (const auto& c : cases) {
    const std::string text = lumo_input::UinputProblem(c.error, "/dev/uinput");
    EXPECT_NE(text.find("/dev/uinput: "), std::string::npos) << text;
    // Comparing the search result with the flag checks both directions: -EACCES must name the rule
    // but not suggest modprobe, and -EINVAL must do neither.
    EXPECT_EQ(text.find("modprobe uinput") != std::string::npos, c.module) << text;
    EXPECT_EQ(text.find("udev/71-velka-uinput.rules") != std::string::npos, c.rule) << text;
  }
}

// Both sinks get every frame.
class Tee final : public lumo_input::EventSink {
 public:
  // Keeps references only, so both sinks must outlive the Tee.
  Tee(lumo_input::EventSink& a, lumo_input::EventSink& b) : a_(a), b_(b) {}
  void Frame(std::span<const InputEvent> e) override {
    a_.Frame(e);
    b_.Frame(e);
  }

 private:
  lumo_input::EventSink& a_;
  lumo_input::EventSink& b_;
};

TEST(UinputDevice, RealDeviceDeliversTheRecordedStream) {
  if (access(lumo_input::kUinputPath, W_OK) != 0) {
    GTEST_SKIP() << lumo_input::kUinputPath << " is missing or not writable here (" << std::strerror(errno)
                 << "); the stream is checked through the recording sink only";
  }
  lumo_input::UinputSink device;
  ASSERT_EQ(device.Create(lumo_test::PanelAxes(), {}), 0);
  const std::string node = device.devnode();
  ASSERT_FALSE(node.empty());
  // Non-blocking, so the inner read loop below ends when the queue is empty instead of hanging
  // there.
  const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "cannot read " << node << ": " << std::strerror(errno);
  libevdev* reader = nullptr;
  ASSERT_EQ(libevdev_new_from_fd(fd, &reader), 0);
  EXPECT_EQ(libevdev_get_num_slots(reader), 10);

  lumo_input::RecordingSink recording;
  Tee tee(device, recording);
  lumo_input::TouchTranslator t(lumo_test::PanelAxes(), tee);
  const std::int32_t down = LUMO_STATUS_DOWN, hold = LUMO_STATUS_HOLD, up = LUMO_STATUS_UP;
  const lumo_input::TouchReport frames[][2] = {
      {{10000, 5000, 4000, 0, down}, {50000, 30000, 6000, 1, down}},
      {{12000, 5000, 4100, 0, hold}, {48000, 30000, 6100, 1, hold}},
      {{12000, 5000, 4100, 0, up}, {46000, 30000, 6200, 1, hold}},
  };
  for (const auto& frame : frames) {
    for (const auto& r : frame) t.Touch(r, 0);
    t.EndFrame();
  }
  // Contact 1 is still held in the last frame; without this release the check for no remaining
  // contacts would fail.
  t.ReleaseAll();
  ASSERT_EQ(device.write_error(), 0);

  std::vector<InputEvent> read;
  pollfd p{fd, POLLIN, 0};
  // Stops at the recorded count, or after 2 s with nothing to read, so a lost event ends in a
  // failed comparison and not in a hang.
  while (read.size() < recording.events().size() && poll(&p, 1, 2000) > 0) {
    input_event ev;
    while (libevdev_next_event(reader, LIBEVDEV_READ_FLAG_NORMAL, &ev) == LIBEVDEV_READ_STATUS_SUCCESS) {
      read.push_back({ev.type, ev.code, ev.value});
    }
  }
  EXPECT_EQ(read, recording.events());
  lumo_test::ProtocolReader rules;
  rules.Read(read);
  EXPECT_TRUE(rules.contacts().empty());
  // Freeing the libevdev context does not close the descriptor it was given, hence the separate
  // close.
  libevdev_free(reader);
  close(fd);
}

}  // namespace
