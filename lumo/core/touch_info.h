// One touch as detection finds it and tracking follows it, and the state
// codes tracking gives it.
//
// Problem: detection, tracking, reporting and the display all read the same
// touch record, and the trace prints its state by name.
// Solution: one plain record in field order, the state codes as an enum and
// one name table.
#pragma once

#include <cstdint>

namespace lumo {

enum TouchState : std::int32_t {
  kStay = 0,
  kTouchIn = 1,
  kTouchOut = 2,
  kToR = 3,
  kToRD = 4,
  kToD = 5,
  kToLD = 6,
  kToL = 7,
  kToLU = 8,
  kToU = 9,
  kToRU = 10,
  kTouchInCandidate = 11,
  kTouchOutCandidate = 12,
};

// The state's name as the trace prints it ("?" for a code outside the table).
const char* TouchStateName(std::int32_t code);

struct TouchInfo {
  float xpeak;             // along the map columns, in cells
  float ypeak;             // along the map rows, in cells
  std::int32_t area;       // cells; 0 = record free for detection
  std::int32_t strength;   // summed run sums
  std::int32_t direction;  // TouchState
  std::int32_t id;         // 0 to 199, -1 = none (record free for tracking)
  std::int32_t life;
  std::int32_t weight;
  float dist;              // squared distance to the matched previous touch
  std::int32_t next;       // next record of the list, -1 = end
  std::int32_t slot;       // the record's own index
};
static_assert(sizeof(TouchInfo) == 44, "TouchInfo is eleven 32-bit fields");

inline constexpr int kTouchRecords = 100;
inline constexpr int kTouchIds = 200;

}  // namespace lumo
