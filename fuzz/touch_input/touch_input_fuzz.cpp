// Fuzz target: lumo-input's translation of LUMO's touch messages into
// multitouch events. Any sequence of messages (IDs, statuses, positions and
// strengths of any value), pauses and frame ends must give a well-formed
// stream: every frame non-empty and closed by one SYN_REPORT, slots within the
// device, a tracking ID in one slot at a time, key values 0 or 1.
//
//   byte 0 slots (1 + b % 32), byte 1 orientation (bits 0-2 swap, reverse
//   x, reverse y), then records of 12 bytes: operation (b % 8: 0-5 a touch
//   message, 6 Idle, 7 EndFrame), ID (int16), status (b % 4; 3 is none),
//   x (int16 x 4), y (int16 x 2), strength (int16 x 4), microseconds since
//   the last record (uint16).
#include "fuzz_target.h"
#include "lumo_input/touch_translator.h"

#include <linux/input-event-codes.h>

namespace {

std::int32_t Int16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Follows the stream the way a reader of the device does and stops the run
// at the first break of the rules.
class CheckingSink final : public lumo_input::EventSink {
 public:
  explicit CheckingSink(int slots) : slots_(slots) {}
  void Frame(std::span<const lumo_input::InputEvent> events) override {
    Check(events.size() >= 2);
    Check(events.back().type == EV_SYN && events.back().code == SYN_REPORT);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      const auto& e = events[i];
      Check(e.type == EV_ABS || e.type == EV_KEY);
      if (e.type == EV_KEY) {
        Check(e.value == 0 || e.value == 1);
      } else if (e.code == ABS_MT_SLOT) {
        Check(e.value >= 0 && e.value < slots_);
        slot_ = e.value;
      } else if (e.code == ABS_MT_TRACKING_ID) {
        Check(e.value >= -1 && e.value <= lumo_input::kTrackingIdMax);
        for (int k = 0; k < slots_; ++k) Check(e.value < 0 || k == slot_ || ids_[k] != e.value);
        ids_[slot_] = e.value;
      }
    }
  }

 private:
  int slots_;
  int slot_ = 0;
  std::int32_t ids_[lumo_input::kMaxSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  LUMO_PARAMS p{};
  p.codeType = 1;
  p.driveLines = 64;
  p.senseLines = 19;
  const int slots = 1 + data[0] % lumo_input::kMaxSlots;
  const lumo_input::Orientation o{(data[1] & 1) != 0, (data[1] & 2) != 0, (data[1] & 4) != 0};
  lumo_input::DeviceAxes axes;
  if (lumo_input::AxesFor(p, 800, 600, 20, o, slots, &axes) != nullptr) __builtin_trap();
  CheckingSink sink(slots);
  lumo_input::TouchTranslator t(axes, sink);
  std::uint64_t now = 0;
  constexpr std::size_t kRecord = 12;
  for (std::size_t at = 2; at + kRecord <= size; at += kRecord) {
    const std::uint8_t* r = data + at;
    now += static_cast<std::uint16_t>(r[10] | r[11] << 8);
    const int op = r[0] % 8;
    if (op == 6) {
      t.Idle(now);
    } else if (op == 7) {
      t.EndFrame();
    } else {
      t.Touch({Int16(r + 4) * 4, Int16(r + 6) * 2, Int16(r + 8) * 4, Int16(r + 1), r[3] % 4}, now);
    }
  }
  t.ReleaseAll();
  return 0;
}
