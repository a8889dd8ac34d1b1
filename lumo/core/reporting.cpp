// Touch reporting; see reporting.h.
#include "reporting.h"

#include <algorithm>

namespace lumo {
namespace {

// Filters the touch list, posts what passes and packs the first four non-candidates into companion
// messages. wParam holds the slot number in bits 0-2, the fixed flags, strength in bits 8-19,
// state in 20-21, ID in 22-26 and the contact count in 27-31. That count is known only after the
// walk, so it is added to all four slots at the end.
constexpr std::uint32_t kSlotFlags = 0xE0;  // bits 5-7, always set
constexpr std::uint32_t kNoContact = 3;

bool Reported(const TouchInfo& t, bool stylus_mode) {
  // A kTouchOut record passes at whatever strength, so the end of a contact is still reported in
  // stylus mode.
  if (!stylus_mode || t.direction == kTouchOut) return true;
  return t.direction != kTouchInCandidate && t.strength > kStylusStrengthMin &&
         t.strength < kStylusStrengthMax;
}

std::uint32_t ContactState(std::int32_t direction) {
  if (direction == kTouchIn) return 1;
  if (direction == kTouchOut) return 0;
  return 2;
}

std::uint32_t Limit(float v, std::uint32_t max) {
  // The negated test also turns NaN into 0. Both limits come before the cast, which is undefined
  // for values out of range.
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(max)) return max;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::uint32_t ScreenX(float xpeak) { return Limit(xpeak * 540 / 38 + 22, 539); }
std::uint32_t ScreenY(float ypeak) { return Limit(ypeak / 63 * 950 + 7, 959); }

CompanionSlots ReportTouches(const TouchInfo* table, std::int32_t head, bool stylus_mode,
                             EventSink& sink, CompanionWindow& companion) {
  CompanionSlots out;
  int guard = 0;  // a list never holds more records than its table
  for (std::int32_t i = head; i >= 0 && guard < kTouchRecords; i = table[i].next, ++guard) {
    const TouchInfo& t = table[i];
    if (!Reported(t, stylus_mode)) continue;
    if (t.id == -1 || t.xpeak < 0.0f || t.ypeak < 0.0f) continue;
    sink.PostTouch(t);
    if (t.direction == kTouchInCandidate) continue;
    const std::uint32_t state = ContactState(t.direction);
    // Counted before the slot limit: six moving touches give contacts 6 but filled 4.
    if (state != 0) ++out.contacts;
    if (out.filled == kCompanionSlots) continue;
    const auto slot = static_cast<std::uint32_t>(out.filled + 1);
    const auto strength = (static_cast<std::uint32_t>(t.strength) >> 4) & 0xFFF;
    const auto id = static_cast<std::uint32_t>(t.id) % 32;
    // Slot 1, strength 3200, state 2 and ID 5 give 0x0160C8E1 before the count is added.
    out.slot[out.filled++] = CompanionMessage{
        kCompanionMessage, slot | kSlotFlags | strength << 8 | state << 20 | id << 22,
        ScreenX(t.xpeak) << 16 | ScreenY(t.ypeak)};
  }
  for (int s = out.filled; s < kCompanionSlots; ++s) {
    out.slot[s] = CompanionMessage{kCompanionMessage,
                                   static_cast<std::uint32_t>(s + 1) | kSlotFlags | kNoContact << 20, 0};
  }
  const auto count = static_cast<std::uint32_t>(out.contacts) & 0x1F;
  for (auto& m : out.slot) m.wParam |= count << 27;
  // A lone kTouchOut is still sent, with filled 1 and contacts 0.
  if (out.filled > 0 && companion.Find()) {
    for (const auto& m : out.slot) companion.Send(m);
  }
  return out;
}

}  // namespace lumo
