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

// dst[c * dst_stride + r] = src[r * src_stride + c] for r < rows, c < cols.
// Blocks of 4 x 4 cells go through vector registers (four loads, eight
// shuffles, four stores); cell by cell, a transposed write stalls on its
// scattered stores and on loads that seem to depend on them.
inline void Transpose(const std::int32_t* src, int src_stride, int rows, int cols, std::int32_t* dst,
                      int dst_stride) {
  using V4 = std::int32_t __attribute__((vector_size(16)));
  int r = 0;
  for (; r + 4 <= rows; r += 4) {
    const std::int32_t* s = src + r * src_stride;
    int c = 0;
    for (; c + 4 <= cols; c += 4) {
      V4 a, b, e, f;
      std::memcpy(&a, s + c, sizeof a);
      std::memcpy(&b, s + src_stride + c, sizeof b);
      std::memcpy(&e, s + 2 * src_stride + c, sizeof e);
      std::memcpy(&f, s + 3 * src_stride + c, sizeof f);
      const V4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
      const V4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
      const V4 ef_lo = __builtin_shufflevector(e, f, 0, 4, 1, 5);
      const V4 ef_hi = __builtin_shufflevector(e, f, 2, 6, 3, 7);
      const V4 col0 = __builtin_shufflevector(ab_lo, ef_lo, 0, 1, 4, 5);
      const V4 col1 = __builtin_shufflevector(ab_lo, ef_lo, 2, 3, 6, 7);
      const V4 col2 = __builtin_shufflevector(ab_hi, ef_hi, 0, 1, 4, 5);
      const V4 col3 = __builtin_shufflevector(ab_hi, ef_hi, 2, 3, 6, 7);
      std::int32_t* d = dst + c * dst_stride + r;
      std::memcpy(d, &col0, sizeof col0);
      std::memcpy(d + dst_stride, &col1, sizeof col1);
      std::memcpy(d + 2 * dst_stride, &col2, sizeof col2);
      std::memcpy(d + 3 * dst_stride, &col3, sizeof col3);
    }
    for (; c < cols; ++c) {
      for (int k = 0; k < 4; ++k) dst[c * dst_stride + r + k] = s[k * src_stride + c];
    }
  }
  for (; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) dst[c * dst_stride + r] = src[r * src_stride + c];
  }
}

// dst[r][c] = src[c][r] for r < rows, c < cols.
inline void TransposeInto(const Map& src, int rows, int cols, Map& dst) {
  Transpose(&src.v[0][0], kMapSize, cols, rows, &dst.v[0][0], kMapSize);
}

// The panel's edge lines among `n`: the first two and the last two (all of
// them when n <= 4). The delta map holds 0 there, and detection blanks them.
inline bool EdgeLine(int i, int n) { return i < 2 || i >= n - 2; }

// Zeroes the cells of `line` (n cells) that lie on edge lines.
inline void ZeroEdges(std::int32_t* line, int n) {
  if (n >= 4) {
    line[0] = line[1] = line[n - 2] = line[n - 1] = 0;
  } else {
    for (int i = 0; i < n; ++i) line[i] = 0;
  }
}

// Truncates toward zero into the 32-bit range; NaN gives 0.
inline std::int32_t TruncToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return 2147483647;
  if (x <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(x);
}

}  // namespace lumo
