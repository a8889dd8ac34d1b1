// Blob detection of derivation-mode maps.
//
// Problem: in derivation mode a touch leaves a positive lobe followed by a
// negative lobe along the map columns, weak touches hide in noise next to
// strong ones, and two fingers side by side merge into one lump.
// Solution: mark strong cells (and the cell towards the partner lobe), keep
// weak cells that stand alone, sharpen isolated weak peaks with a gate,
// integrate each marked run along its row (the run sum restores the touch
// profile), cut marked cells at valleys deeper than 200 in run sum, group the
// rest into connected blobs and take each blob's run-sum weighted centroid.
// The blobs are the records of the current touch table, which tracking then
// numbers.
#pragma once

#include <algorithm>
#include <cstdint>

#include "maps.h"
#include "tracking.h"

namespace lumo {

struct DetectCell {
  std::int32_t value;
  std::int32_t runSum;
  std::int32_t mark;
  std::int16_t blob;  // record index in the current touch table, -1 = none
};

class BlobDetector {
 public:
  static constexpr std::int32_t kStrong = 350;
  static constexpr std::int32_t kWeakLow = 300;
  static constexpr std::int32_t kValley = 200;
  static constexpr std::int32_t kEdgeTestOff = 200;  // threshold above: no edge test

  explicit BlobDetector(Tracker& tracker) : tracker_(tracker) {}

  // Detects the blobs of `det` (rows x cols), lets tracking number them and
  // returns the head of the current touch list.
  std::int32_t Detect(const DetectionMap& det, int rows, int cols, std::int32_t threshold,
                      std::uint16_t scan_phase);

  // The grid as the last detection left it (cell [r][c], -1 <= r, c <= 128).
  const DetectCell& cell(int r, int c) const { return grid_[r + 1][c + 1]; }

 private:
  DetectCell& at(int r, int c) { return grid_[r + 1][c + 1]; }
  void ResetRecords();
  void FillAndMark(const DetectionMap& det);
  void MarkWeakRings();
  void Gate();
  void Normalise();
  bool GatePass(std::int32_t label);
  void RunSums();
  void SplitValleys();
  void FormBlobs();
  void Merge(int r, int c, std::int16_t upper);
  void ListCentroids(std::int32_t threshold);

  Tracker& tracker_;
  bool first_call_ = true;
  int rows_ = 0;
  int cols_ = 0;
  // Per row the first and last column that may hold a mark (empty when
  // lo > hi). Marks are only ever cleared after marking, so later steps
  // visit just these cells.
  int lo_[kMapSize] = {};
  int hi_[kMapSize] = {};
  int weak_ = 0;    // cells marked 2 (weak, standing alone so far)
  int strong_ = 0;  // strong cells (each marked itself and a neighbour 1)
  void Cover(int r, int c_first, int c_last) {
    lo_[r] = std::min(lo_[r], c_first);
    hi_[r] = std::max(hi_[r], c_last);
  }
  // One cell of border on every side, so neighbour reads never leave the grid.
  DetectCell grid_[kMapSize + 2][kMapSize + 2] = {};
  // Work list of the merge: every marked cell is pushed at most twice.
  std::int32_t work_[2 * kMapSize * kMapSize + 2] = {};
};

}  // namespace lumo
