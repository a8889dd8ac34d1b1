// LUMO's touch messages as a multitouch input device's event stream.
//
// Problem: LUMO reports each touch of a frame as a separate host message
// (position in sensor cells x 1000, strength, ID, DOWN, HOLD or UP) and says
// nothing about where a frame ends, while a multitouch input device speaks in
// frames of slot changes (type B): a contact holds a slot from its tracking
// ID to -1, and every frame closes with one SYN_REPORT, with the touch button
// and the finger-count tool buttons following the contacts.
// Solution: the translator keeps the state a reader of the device believes
// (per slot: tracking ID, position, pressure) beside the state the messages
// ask for, and at the end of each frame writes only the differences, in the
// order the kernel itself would report them, to an event sink. A frame ends
// when an ID comes a second time (the next frame has begun) or when the host
// says so: after a quiet gap, or explicitly. A contact LUMO stops reporting
// without an UP is let go after a timeout. Time is the caller's (microseconds
// of a monotonic clock), so a test replays a script and gets the same stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumo.h"

namespace lumo_input {

struct InputEvent {
  std::uint16_t type;
  std::uint16_t code;
  std::int32_t value;
  bool operator==(const InputEvent&) const = default;
};

// Where the events of each frame go (a uinput device, a recording).
class EventSink {
 public:
  virtual ~EventSink() = default;
  // One frame: its events, the last of which is SYN_REPORT.
  virtual void Frame(std::span<const InputEvent> events) = 0;
};

// Keeps every event, for tests and for printing.
class RecordingSink final : public EventSink {
 public:
  void Frame(std::span<const InputEvent> events) override {
    events_.insert(events_.end(), events.begin(), events.end());
    ++frames_;
  }
  const std::vector<InputEvent>& events() const { return events_; }
  std::size_t frames() const { return frames_; }
  void Clear() {
    events_.clear();
    frames_ = 0;
  }

 private:
  std::vector<InputEvent> events_;
  std::size_t frames_ = 0;
};

// The fields of a LUMO_MES_TOUCH message the device needs.
struct TouchReport {
  std::int32_t x;       // sensor cells x 1000 along LUMO's x
  std::int32_t y;       // sensor cells x 1000 along LUMO's y
  std::int32_t value;   // strength
  std::int32_t id;      // LUMO's touch ID
  std::int32_t status;  // LUMO_STATUS_UP, _DOWN or _HOLD
};

struct Orientation {
  bool swap = false;       // LUMO's x runs along the device's y
  bool reverse_x = false;  // after the swap: the device's x runs right to left
  bool reverse_y = false;  // ... and its y bottom to top
};

// The device's axes and how LUMO's positions map onto them.
struct DeviceAxes {
  std::int32_t x_max = 0, y_max = 0;                 // positions run 0 to max (pixels)
  std::int32_t x_resolution = 0, y_resolution = 0;   // units per millimetre, 0 unknown
  std::int32_t pressure_max = 0;
  int slots = 0;
  double sensor_x = 0, sensor_y = 0;  // LUMO's x and y extent, sensor cells x 1000
  Orientation orientation;
};

inline constexpr int kMaxSlots = 32;
inline constexpr std::int32_t kPressureMax = 65535;  // strength is clamped to this
inline constexpr std::int32_t kTrackingIdMax = 65535;

// The axes of a panel sampled with `params` and shown at width x height
// pixels on a screen of `diagonal_inch` (0: size unknown, no resolution).
// LUMO's x spans the drive lines; its y the sense lines' 2 x senseLines map
// columns, less the two border columns code type 1 blanks. Returns nullptr,
// or why the axes cannot be made (nothing is written to `out` then).
const char* AxesFor(const LUMO_PARAMS& params, int width, int height, double diagonal_inch,
                    Orientation orientation, int slots, DeviceAxes* out);

class TouchTranslator {
 public:
  // Frames whose messages stopped this long ago are closed by Idle.
  static constexpr std::uint64_t kDefaultFrameGapUs = 3000;
  // Contacts not reported for this long are let go by Idle (LUMO reports
  // every live touch in every frame, a few hundred times a second).
  static constexpr std::uint64_t kDefaultStaleUs = 250000;

  TouchTranslator(const DeviceAxes& axes, EventSink& sink);

  // One touch message, received at `now_us`.
  void Touch(const TouchReport& report, std::uint64_t now_us);
  // Closes the open frame: writes what changed, with SYN_REPORT, to the sink.
  void EndFrame();
  // Called by the host now and then: closes a frame whose messages have
  // stopped for the frame gap, lets go of stale contacts.
  void Idle(std::uint64_t now_us);
  // Lets go of every contact and closes the frame (the host is stopping).
  void ReleaseAll();

  void SetFrameGapUs(std::uint64_t us) { frame_gap_us_ = us; }
  void SetStaleUs(std::uint64_t us) { stale_us_ = us; }

  // The device's position of a LUMO position.
  std::int32_t DeviceX(std::int32_t x, std::int32_t y) const;
  std::int32_t DeviceY(std::int32_t x, std::int32_t y) const;
  int active_contacts() const;

 private:
  struct Contact {
    std::int32_t tracking_id = -1;  // -1: slot free
    std::int32_t x = 0, y = 0, pressure = 0;
    std::uint64_t order = 0;    // when the contact began, for the pointer emulation
    std::uint64_t seen_us = 0;  // last message
  };
  int SlotOf(std::int32_t id) const;
  int FreeSlot() const;
  void Put(std::uint16_t type, std::uint16_t code, std::int32_t value);
  void PutSlot(int slot, std::uint16_t code, std::int32_t value, std::int32_t& emitted);
  void PutKeys(int contacts);
  void PutPointer();

  DeviceAxes axes_;
  EventSink& sink_;
  std::uint64_t frame_gap_us_ = kDefaultFrameGapUs;
  std::uint64_t stale_us_ = kDefaultStaleUs;

  std::array<Contact, kMaxSlots> wanted_{};   // as the messages of the open frame leave it
  std::array<Contact, kMaxSlots> emitted_{};  // as a reader of the device sees it
  int emitted_slot_ = 0;                      // the reader's current slot
  int emitted_contacts_ = 0;
  std::array<std::int32_t, 3> emitted_pointer_{-1, -1, -1};  // ABS_X, ABS_Y, ABS_PRESSURE
  std::uint64_t next_order_ = 0;

  std::array<std::int32_t, 128> frame_ids_{};  // IDs of the open frame's messages
  std::size_t frame_count_ = 0;
  std::uint64_t last_message_us_ = 0;

  std::vector<InputEvent> out_;  // the frame being written; capacity kept
};

}  // namespace lumo_input
