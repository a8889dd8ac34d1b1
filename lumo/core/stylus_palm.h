// Stylus mode and palm mask for derivation-mode detection.
//
// Problem: with a stylus the hand rests on the panel; its palm leaves huge
// values that would be taken for touches, and a stylus tip is a weak, narrow
// touch that needs a longer confirmation than a finger.
// Solution: a stylus mode switched on and off by touching two zones near the
// panel's corner. While it is on, columns with any value beyond the palm level
// are tracked over a five-frame window, and a band around them (two columns
// wider on each side) is blanked for 300 frames after the last palm contact;
// confirmation takes 10 frames instead of 3. Outside the mode only the two
// columns at each edge are blanked.
#pragma once

#include <cstdint>

#include "maps.h"
#include "touch_info.h"
#include "tracking.h"

namespace lumo {

class StylusPalm {
 public:
  static constexpr std::int32_t kPalmLevel = 5000;
  static constexpr int kPalmMargin = 2;
  static constexpr int kPalmMaskFrames = 300;
  static constexpr std::int32_t kStylusConfirmation = 10;
  static constexpr std::int32_t kNormalConfirmation = 3;

  explicit StylusPalm(Tracker& tracker) : tracker_(tracker) {}

  // Builds the detection map (rows x cols) from the delta map.
  void Prepare(const DeltaMap& delta, int rows, int cols, DetectionMap& det);
  // The same when det already holds the delta map transposed, its edge
  // columns 0 but for the scan phase at [0][0] (the accumulator lays it out
  // so in the pass that forms the delta map).
  void PrepareInPlace(DetectionMap& det, int rows, int cols);
  // Applies the stylus on/off zones to the touches of a list.
  void ZoneSwitches(const TouchInfo* table, std::int32_t head);

  bool stylus_mode() const { return stylus_; }
  void SetStylusMode(bool on) { stylus_ = on; }
  int palm_countdown() const { return countdown_; }
  int mask_min() const { return mask_min_; }
  int mask_max() const { return mask_max_; }

 private:
  // Both: the palm, then the blanking (of the edge columns with `edges`).
  void Blank(DetectionMap& det, int rows, int cols, bool edges);
  void TrackPalm(const DetectionMap& det, int rows, int cols);

  Tracker& tracker_;
  bool stylus_ = false;
  int countdown_ = 0;
  int palm_frames_ = -1;  // frames with palm contact in the current run, -1 = none
  int running_min_ = kMapSize - 1;
  int running_max_ = 0;
  int published_min_ = kMapSize - 1;
  int published_max_ = 0;
  int mask_min_ = kMapSize - 1;
  int mask_max_ = 0;
};

}  // namespace lumo
