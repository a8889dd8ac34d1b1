// Stylus and palm preparation; see stylus_palm.h.
#include "stylus_palm.h"

#include <algorithm>

namespace lumo {

namespace {

// Zeroes columns [lo, hi] of rows x cols (clipped to the map).
void BlankColumns(DetectionMap& det, int rows, int cols, int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, cols - 1);
  if (lo > hi) return;
  for (int r = 0; r < rows; ++r) std::fill(det.v[r] + lo, det.v[r] + hi + 1, 0);
}

}  // namespace

void StylusPalm::Prepare(const DeltaMap& delta, int rows, int cols, DetectionMap& det) {
  TransposeInto(delta, rows, cols, det);
  Blank(det, rows, cols, true);
}

void StylusPalm::PrepareInPlace(DetectionMap& det, int rows, int cols) { Blank(det, rows, cols, false); }

void StylusPalm::Blank(DetectionMap& det, int rows, int cols, bool edges) {
  if (countdown_ > 0) --countdown_;
  if (stylus_) TrackPalm(det, rows, cols);
  // The two columns at each edge (when `edges`: they may hold values) and,
  // while the palm mask runs, the palm band (two columns wider on each
  // side) are blanked; [0][0] keeps the scan phase.
  if (rows <= 0 || cols <= 0) return;
  const bool band = stylus_ && countdown_ != 0;
  if (!edges && !band) return;
  const std::int32_t phase = det.v[0][0];
  if (edges) {
    for (int r = 0; r < rows; ++r) ZeroEdges(det.v[r], cols);
  }
  if (band) BlankColumns(det, rows, cols, mask_min_ - kPalmMargin, mask_max_ + kPalmMargin);
  det.v[0][0] = phase;
}

// Palm columns are those with any value beyond the palm level, read from the
// detection map before it is blanked (the delta map transposed).
void StylusPalm::TrackPalm(const DetectionMap& det, int rows, int cols) {
  // |v| > kPalmLevel, without branches: v + kPalmLevel leaves [0, 2 x
  // kPalmLevel] exactly then (unsigned, so the sum cannot overflow).
  std::uint8_t beyond[kMapSize] = {};
  for (int r = 0; r < rows; ++r) {
    const std::int32_t* v = det.v[r];
    for (int c = 0; c < cols; ++c) {
      beyond[c] |= static_cast<std::uint32_t>(v[c]) + std::uint32_t{kPalmLevel} > 2u * kPalmLevel;
    }
  }
  int smallest = cols - 1;
  int largest = 0;
  for (int c = 0; c < cols; ++c) {
    if (beyond[c] != 0) {
      smallest = std::min(smallest, c);
      largest = c;
    }
  }
  const bool palm = largest != 0;
  if (palm) {
    ++palm_frames_;
  } else {
    palm_frames_ = -1;
    published_min_ = cols - 1;
    published_max_ = 0;
  }
  // The window is taken over five frames: reset on the first, widened on the
  // next three, widened and published on the fifth.
  if (palm_frames_ % 5 == 0) {
    running_min_ = std::min(smallest, cols - 1);
    running_max_ = std::max(largest, 0);
  } else {
    running_min_ = std::min(running_min_, smallest);
    running_max_ = std::max(running_max_, largest);
    if (palm_frames_ % 5 == 4) {
      published_min_ = running_min_;
      published_max_ = running_max_;
    }
  }
  tracker_.SetConfirmationCount(kStylusConfirmation);
  if (palm) {
    countdown_ = kPalmMaskFrames;
    tracker_.SetConfirmationCount(kNormalConfirmation);
    mask_min_ = std::min(running_min_, published_min_);
    mask_max_ = std::max(published_max_, running_max_);
  }
}

void StylusPalm::ZoneSwitches(const TouchInfo* table, std::int32_t head) {
  for (std::int32_t i = head; i >= 0; i = table[i].next) {
    const TouchInfo& t = table[i];
    if (!(0.0f < t.ypeak && t.ypeak < 2.0f)) continue;
    if (2.0f < t.xpeak && t.xpeak < 4.0f) {
      stylus_ = true;
      tracker_.SetConfirmationCount(kStylusConfirmation);
    } else if (5.0f < t.xpeak && t.xpeak < 7.0f) {
      stylus_ = false;
      tracker_.SetConfirmationCount(kNormalConfirmation);
    }
  }
}

}  // namespace lumo
