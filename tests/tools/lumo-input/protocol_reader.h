// A reader of a multitouch (type B) event stream that holds it to the
// kernel's rules while it follows the contacts.
#pragma once

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <span>

#include "lumo_input/touch_translator.h"

namespace lumo_test {

struct Point {
  std::int32_t x, y;
  bool operator==(const Point&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << "," << p.y << ")"; }

using Contacts = std::map<std::int32_t, Point>;  // tracking ID -> position

// The 20-inch panel (64 drive, 19 sense lines, code type 1) at 800 x 600.
inline lumo_input::DeviceAxes PanelAxes(int slots = 10, lumo_input::Orientation o = {}) {
  LUMO_PARAMS p{};
  p.codeType = 1;
  p.driveLines = 64;
  p.senseLines = 19;
  lumo_input::DeviceAxes axes;
  EXPECT_EQ(lumo_input::AxesFor(p, 800, 600, 20, o, slots, &axes), nullptr);
  return axes;
}

class ProtocolReader {
 public:
  // Follows `events` (whole frames) and fails the test where they break the
  // rules: each frame ends with SYN_REPORT and is not empty, a new tracking
  // ID comes in a slot that was free and is in no other slot, -1 and
  // positions only where there is a contact, and after each frame BTN_TOUCH
  // and the one tool button of the contact count are down.
  void Read(std::span<const lumo_input::InputEvent> events) {
    int in_frame = 0;
    Slot at_start[lumo_input::kMaxSlots];
    std::copy(std::begin(slots_), std::end(slots_), std::begin(at_start));
    for (const auto& e : events) {
      if (e.type == EV_SYN && e.code == SYN_REPORT) {
        EXPECT_GT(in_frame, 0) << "empty frame";
        CheckButtons();
        in_frame = 0;
        std::copy(std::begin(slots_), std::end(slots_), std::begin(at_start));
        continue;
      }
      ++in_frame;
      if (e.type == EV_KEY) keys_[e.code] = e.value;
      if (e.type != EV_ABS) continue;
      Slot& s = slots_[slot_];
      switch (e.code) {
        case ABS_MT_SLOT:
          ASSERT_GE(e.value, 0);
          ASSERT_LT(e.value, lumo_input::kMaxSlots);
          slot_ = e.value;
          break;
        case ABS_MT_TRACKING_ID:
          if (e.value >= 0) {
            EXPECT_EQ(at_start[slot_].id, -1) << "contact " << e.value << " in a slot that was not free";
            for (int k = 0; k < lumo_input::kMaxSlots; ++k) {
              if (k != slot_) {
                EXPECT_NE(slots_[k].id, e.value) << "tracking ID in two slots";
              }
            }
          } else {
            EXPECT_GE(s.id, 0) << "-1 for a free slot";
          }
          s.id = e.value;
          break;
        case ABS_MT_POSITION_X:
        case ABS_MT_POSITION_Y:
        case ABS_MT_PRESSURE:
          EXPECT_GE(s.id, 0) << "value for a free slot";
          (e.code == ABS_MT_POSITION_X ? s.x : e.code == ABS_MT_POSITION_Y ? s.y : s.pressure) = e.value;
          break;
        default:
          break;
      }
    }
    EXPECT_EQ(in_frame, 0) << "stream does not end with SYN_REPORT";
  }

  Contacts contacts() const {
    Contacts c;
    for (const Slot& s : slots_) {
      if (s.id >= 0) c[s.id] = {s.x, s.y};
    }
    return c;
  }

 private:
  struct Slot {
    std::int32_t id = -1, x = 0, y = 0, pressure = 0;
  };

  void CheckButtons() {
    const int n = static_cast<int>(contacts().size());
    EXPECT_EQ(keys_[BTN_TOUCH], n > 0 ? 1 : 0) << n << " contacts";
    const std::uint16_t tools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP,
                                   BTN_TOOL_QUINTTAP};
    for (int i = 0; i < 5; ++i) {
      const bool down = n > 0 && (n >= 5 ? 4 : n - 1) == i;
      EXPECT_EQ(keys_[tools[i]], down ? 1 : 0) << "tool button " << i + 1 << " with " << n << " contacts";
    }
  }

  Slot slots_[lumo_input::kMaxSlots];
  int slot_ = 0;
  std::map<std::uint16_t, std::int32_t> keys_;
};

}  // namespace lumo_test
