// The records every stage of the frame pipeline shares: the 128 x 128 maps,
// the raw frame handed over by the frame thread, and small arithmetic helpers.
//
// Problem: the stages pass whole maps to each other at a high frame rate, and
// sums of samples over many frames can leave the 32-bit range of a map cell.
// Solution: every map is one fixed table allocated once, indexed [row][column]
// with row stride 128; sums are formed in 64 bits and stored back with
// two's-complement wrap, so no input can make the arithmetic undefined.
#pragma once

#include <cstdint>
#include <cstring>

#include "lumo_frame.h"

namespace lumo {

struct Map {
  std::int32_t v[kMapSize][kMapSize];

  void Clear() { std::memset(v, 0, sizeof v); }
};
static_assert(sizeof(Map) == 65536, "a map is 65,536 bytes");

// The names the maps go by in the pipeline.
using AccumulationMap = Map;
using BaselineMap = Map;
using DeltaMap = Map;
using DetectionMap = Map;

// Frame-level errors (beside the exported result codes): the frame does not
// hold the samples its type and the parameters call for.
inline constexpr int kBadFrame = -6;

// a + b stored into a 32-bit cell; wraps instead of overflowing.
inline std::int32_t WrapAdd(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + b);
}

// Truncates toward zero into the 32-bit range; NaN gives 0.
inline std::int32_t TruncToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

}  // namespace lumo
