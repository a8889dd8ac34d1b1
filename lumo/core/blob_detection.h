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
//
// The grid is kept as separate planes (mark, run sum, blob; values are read
// from the detection map, with a private copy of the few rows the gate
// rewrites), so that a frame touches only the rows and columns that hold
// marks: the cells written in one frame are reset at the start of the next,
// and unmarked areas are never written at all.
#pragma once

#include <cstdint>

#include "maps.h"
#include "tracking.h"

namespace lumo {

// One cell of the grid as the last detection left it.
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

  explicit BlobDetector(Tracker& tracker);

  // Detects the blobs of `det` (rows x cols), lets tracking number them and
  // returns the head of the current touch list. `det` is read again by
  // cell() until the next call.
  std::int32_t Detect(const DetectionMap& det, int rows, int cols, std::int32_t threshold,
                      std::uint16_t scan_phase);

  // Cell [r][c] as the last detection left it, -1 <= r, c <= 128 (value 0
  // outside the map).
  DetectCell cell(int r, int c) const;

 private:
  // Planes have one cell of border on every side, so neighbour reads never
  // leave them; kStride takes a plane cell to the one below.
  static constexpr int kStride = kMapSize + 2;
  // Four-cell reads in the last rows reach up to 8 cells past the planes.
  static constexpr int kPlane = kStride * kStride + 8;
  static constexpr int Index(int r, int c) { return (r + 1) * kStride + c + 1; }

  void ResetRecords();
  void ClearLastFrame();
  void MarkRows(const DetectionMap& det);
  void MarkWeakRings();
  void Gate();
  void FindWeakPeak(int r);
  int PeakColumn(int r) const;
  void GatePass(int r, int pc, std::int8_t label);
  std::int32_t* PatchRow(int r);
  void SumRows(bool normalise);
  void SplitValleys();
  void CutValleys(int r, int step, int first, int last, bool either);
  std::int16_t FreeRecord();
  void FormBlobs();
  int StretchEnd(int r, int c, int last, std::int16_t blob) const;
  void Merge(int r, int c, std::int16_t upper);
  void ListCentroids(std::int32_t threshold);
  const std::int32_t* Values(int r) const { return patched_[r] ? patch_[r] : det_->v[r]; }

  Tracker& tracker_;
  const DetectionMap* det_ = nullptr;
  bool first_call_ = true;
  int rows_ = 0;
  int cols_ = 0;
  // Columns are taken four at a time (a quad: columns 4q to 4q + 3). Per
  // row, bit q is set when quad q may hold a mark; marks are only ever
  // cleared after marking, so later steps visit just these quads, and they
  // hold every cell the frame writes.
  std::uint64_t quads_[kMapSize] = {};
  std::uint64_t rows_marked_[2] = {};  // bit r: quads_[r] is not empty
  void MarkRow(int r) { rows_marked_[r >> 6] |= std::uint64_t{1} << (r & 63); }
  int weak_ = 0;    // cells marked 2 (weak, standing alone so far)
  int strong_ = 0;  // strong cells (each marked itself and a neighbour 1)
  int row_weak_[kMapSize] = {};  // cells marked 2 per row, after the weak rings
  // Per row the largest weak value in the gate's columns (0: none).
  std::int32_t peak_[kMapSize] = {};
  // Per row the quads where a cell lies deep enough below two neighbours
  // to be cut at a valley.
  std::uint64_t deep_[kMapSize] = {};
  // Labels: 0 none, 1 strong, 2 weak, -1 / -2 weak rings, 3 / 4 gate labels.
  std::int8_t mark_[kPlane];
  std::int32_t sum_[kPlane];
  std::int16_t blob_[kPlane];
  // Rows whose values the gate rewrote this frame, copied from the map first.
  bool patched_[kMapSize] = {};
  int patched_rows_[6] = {};  // two gate passes, three rows each
  int patch_count_ = 0;
  std::int32_t patch_[kMapSize][kMapSize];
  // Records before it have a blob (area above 0) while blobs are formed.
  int free_from_ = 0;
  // Work list of the merge: every marked cell is pushed at most twice.
  std::int32_t work_[2 * kMapSize * kMapSize + 2];
};

}  // namespace lumo
