// Touch reporting: the current touch list goes to the display thread and to
// the companion window.
//
// Problem: the display draws every confirmed touch, while the companion
// window has room for four contacts per frame in packed window messages; in
// stylus mode only stylus-like touches should show.
// Solution: one walk over the list posts each reported touch as an event and
// fills the next of four companion slots (candidates get none); the slots are
// sent, unfilled ones marked "no contact", when at least one is filled.
#pragma once

#include <cstdint>

#include "companion.h"
#include "event_sink.h"
#include "touch_info.h"

namespace lumo {

inline constexpr int kCompanionSlots = 4;
inline constexpr std::int32_t kStylusStrengthMin = 2000;  // exclusive
inline constexpr std::int32_t kStylusStrengthMax = 4000;  // exclusive

// Companion screen position of a touch (panel of 38 columns by 63 rows on a
// 540 x 960 screen), limited to the screen.
std::uint32_t ScreenX(float xpeak);
std::uint32_t ScreenY(float ypeak);

struct CompanionSlots {
  CompanionMessage slot[kCompanionSlots];
  int filled = 0;
  int contacts = 0;
};

// Reports the list starting at `head`; returns the slots as sent (or as they
// would have been sent when none was filled).
CompanionSlots ReportTouches(const TouchInfo* table, std::int32_t head, bool stylus_mode,
                             EventSink& sink, CompanionWindow& companion);

}  // namespace lumo
