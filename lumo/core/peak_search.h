// Peak search of integral-mode maps.
//
// Problem: in integral mode a touch is a hill in the delta map; the host wants
// its position finer than a cell and a serial that stays with the same hill
// from frame to frame.
// Solution: every local maximum at or above the threshold becomes a peak with
// a parabolic sub-cell position; peaks of a run of frames take the serial of
// a remembered peak within peakDistance2, new ones are numbered from 0.
// Nodes come from two fixed pools, so a frame allocates nothing.
#pragma once

#include <cstdint>

#include "maps.h"

namespace lumo {

struct PeakNode {
  std::int32_t row;
  std::int32_t column;
  std::int32_t value;
  std::uint8_t serial;
  std::int32_t status;  // 1 new, 2 held, 0 copied from an earlier list
  float x;              // along the columns
  float y;              // along the rows
  std::int32_t next;    // index of the next node in its pool, -1 = end
};

class PeakSearch {
 public:
  static constexpr int kMaxPosted = 3;
  static constexpr int kPoolSize = kMapSize * kMapSize;

  // Searches d (rows 1..rows-2, columns 1..cols-2) and fills `posted` with up
  // to three peaks (the three found last); returns how many.
  int Search(const DeltaMap& d, int rows, int cols, std::int32_t threshold,
             std::uint16_t peak_distance2, PeakNode (&posted)[kMaxPosted]);

  // Empties the previous-peak list (a new run starts).
  void Reset() { previous_head_ = -1; previous_used_ = 0; }

  // The frame list as the last search left it, newest first.
  std::int32_t frame_head() const { return frame_head_; }
  const PeakNode& frame_node(std::int32_t i) const { return frame_[i]; }
  std::int32_t previous_head() const { return previous_head_; }
  const PeakNode& previous_node(std::int32_t i) const { return previous_[i]; }

 private:
  void Associate(std::uint16_t peak_distance2);

  PeakNode frame_[kPoolSize] = {};
  std::int32_t frame_head_ = -1;
  std::int32_t frame_used_ = 0;
  PeakNode previous_[kPoolSize] = {};
  std::int32_t previous_head_ = -1;
  std::int32_t previous_used_ = 0;
};

}  // namespace lumo
