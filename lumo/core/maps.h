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

namespace lumo {

inline constexpr int kMapSize = 128;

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

// Samples a frame record can hold after its count and type.
inline constexpr int kRawFrameSamples = 65537;

// One frame as the frame thread hands it over: int32 sample count, uint16
// frame type, then the samples.
struct RawFrame {
  std::int32_t count;
  std::uint16_t frameType;
  std::uint16_t samples[kRawFrameSamples];
};
static_assert(sizeof(RawFrame) == 131080, "a raw frame record is 131,080 bytes");

// Frame types.
inline constexpr std::uint16_t kFrameCodeType0 = 1;
inline constexpr std::uint16_t kFramePhase0 = 2;
inline constexpr std::uint16_t kFramePhase1 = 3;
inline constexpr std::uint16_t kFramePhase1Alt = 4;

// Integration modes of the parameter block.
inline constexpr std::int32_t kModeIntegral = 2;
inline constexpr std::int32_t kModeDerivation = 3;
inline constexpr std::int32_t kModeNoReset = 4;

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
