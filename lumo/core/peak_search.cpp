// Peak search; see peak_search.h.
#include "peak_search.h"

namespace lumo {
namespace {

// Vertex of the parabola through (j-1, L), (j, C), (j+1, R), as the
// controller's reference computation does it: two integer halvings first,
// the rest in floating point. Equals j for a symmetric neighbourhood.
float SubCell(int j, std::int64_t l, std::int64_t c, std::int64_t r) {
  const std::int64_t h = (r - l) / 2;
  const std::int64_t g = (2 * static_cast<std::int64_t>(j) - 1) * (r - l) / 2;
  const double num = static_cast<double>(g) - 2.0 * j * static_cast<double>(c - l);
  const double den = 2.0 * static_cast<double>(h - (c - l));
  return static_cast<float>(num / den);
}

bool LocalMaximum(const DeltaMap& d, int i, int j) {
  const std::int32_t v = d.v[i][j];
  // Strictly above the neighbours before it in scan order, at least equal to
  // those after it: on a plateau only the first cell counts.
  return v > d.v[i - 1][j - 1] && v > d.v[i - 1][j] && v > d.v[i - 1][j + 1] &&
         v > d.v[i][j - 1] && v >= d.v[i][j + 1] && v >= d.v[i + 1][j - 1] &&
         v >= d.v[i + 1][j] && v >= d.v[i + 1][j + 1];
}

}  // namespace

int PeakSearch::Search(const DeltaMap& d, int rows, int cols, std::int32_t threshold,
                       std::uint16_t peak_distance2, PeakNode (&posted)[kMaxPosted]) {
  frame_head_ = -1;
  frame_used_ = 0;
  std::uint8_t serial = 0;
  const int last_row = rows > kMapSize ? kMapSize - 2 : rows - 2;
  const int last_col = cols > kMapSize ? kMapSize - 2 : cols - 2;
  for (int i = 1; i <= last_row; ++i) {
    for (int j = 1; j <= last_col; ++j) {
      if (d.v[i][j] < threshold || !LocalMaximum(d, i, j)) continue;
      PeakNode node{i, j, d.v[i][j], serial++, 2,
                    SubCell(j, d.v[i][j - 1], d.v[i][j], d.v[i][j + 1]),
                    SubCell(i, d.v[i - 1][j], d.v[i][j], d.v[i + 1][j]), -1};
      bool duplicate = false;
      for (std::int32_t k = frame_head_; k >= 0 && !duplicate; k = frame_[k].next) {
        duplicate = frame_[k].x == node.x && frame_[k].y == node.y;
      }
      if (duplicate) continue;
      node.next = frame_head_;
      frame_[frame_used_] = node;
      frame_head_ = frame_used_++;
    }
  }
  if (frame_head_ < 0) {
    Reset();
    return 0;
  }
  if (previous_head_ < 0) {
    for (std::int32_t k = frame_head_; k >= 0; k = frame_[k].next) {
      frame_[k].status = 1;
      PeakNode copy = frame_[k];
      copy.next = previous_head_;
      previous_[previous_used_] = copy;
      previous_head_ = previous_used_++;
    }
  } else {
    Associate(peak_distance2);
  }
  int n = 0;
  for (std::int32_t k = frame_head_; k >= 0 && n < kMaxPosted; k = frame_[k].next) {
    posted[n++] = frame_[k];
  }
  return n;
}

// Each frame peak takes the serial of a remembered peak closer than
// peakDistance2 (the last one examined decides). The remaining new peaks get
// the lowest serials that no taken-over peak holds, in list order, so two
// peaks of one frame never share a serial while fewer than 256 are found.
void PeakSearch::Associate(std::uint16_t peak_distance2) {
  bool taken[256] = {};
  for (std::int32_t k = frame_head_; k >= 0; k = frame_[k].next) {
    PeakNode& f = frame_[k];
    for (std::int32_t p = previous_head_; p >= 0; p = previous_[p].next) {
      const PeakNode& prev = previous_[p];
      if (prev.status == 0) continue;
      const double dx = static_cast<double>(f.x) - prev.x;
      const double dy = static_cast<double>(f.y) - prev.y;
      if (dx * dx + dy * dy < peak_distance2) {
        f.serial = prev.serial;
        f.status = 2;
      } else {
        f.serial = 0;
        f.status = 1;
      }
    }
    if (f.status == 2) taken[f.serial] = true;
  }
  int next_free = 0;
  for (std::int32_t k = frame_head_; k >= 0; k = frame_[k].next) {
    PeakNode& f = frame_[k];
    if (f.status != 1) continue;
    while (next_free < 256 && taken[next_free]) ++next_free;
    f.serial = static_cast<std::uint8_t>(next_free < 256 ? next_free : 0);
    if (next_free < 256) ++next_free;
  }
}

}  // namespace lumo
