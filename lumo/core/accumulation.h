// Accumulation and baseline: raw frames become delta maps.
//
// Problem: one frame is too noisy to detect touches in, code-type-0 frames
// carry drive-coded sums rather than per-line values, and what matters is the
// change against the untouched panel, not the raw level.
// Solution: frames of a scan phase are added up over a cycle of codeSet
// frames (calNum frames while calibrating); a code-type-0 cycle is decoded
// through the code matrix. A calibration cycle becomes the baseline; every
// other cycle becomes the delta map: baseline per frame minus measurement per
// frame, with the two lines at each edge zeroed.
#pragma once

#include <cstdint>

#include "code_matrix.h"
#include "maps.h"
#include "lumo.h"

namespace lumo {

// The maps a caller reads when a frame ends a cycle.
enum class MapsRead {
  kDelta,              // the delta map (map dump, peak search)
  kDeltaAndDetection,  // both (touch detection with the palm mask, which blanks detection columns)
  kDetection,          // the detection map, left as it is but for its edge columns (0 in both maps);
                       // the delta map is formed from it when it is asked for
};

enum class FrameOutcome {
  kIgnored,     // a frame type the processor does not use
  kPending,     // the cycle goes on
  kCalibrated,  // the cycle ended in a new baseline
  kDelta,       // the cycle ended in a delta map
};

// Drive steps that code-type-0 decoding uses: codeLength x divN, formed in
// 64 bits (two 16-bit fields overflow an int).
inline std::int64_t DecodeSteps(const LUMO_PARAMS& p) {
  return static_cast<std::int64_t>(p.codeLength) * p.divN;
}

// Why a parameter block cannot be used (every field that sizes a map, alone
// or in a product, stays within 128 x 128; codeSet and calNum are divisors);
// nullptr when it can.
const char* ParamsProblem(const LUMO_PARAMS& p);

class Accumulator {
 public:
  Accumulator();

  // Takes one frame and counts it down the cycle. Returns 0, or kBadFrame
  // when the frame does not hold the samples its type needs (it is counted
  // then, but none of its samples is read and no map comes of it). Clears
  // p.calibrate when a calibration ends. `p` must have passed ParamsProblem.
  // `read`: the maps the caller reads if this frame ends a cycle; a
  // code-type-1 frame that is a cycle of its own then lays out the
  // detection map (the delta map transposed) in the pass that forms the
  // delta map; see detection_laid_out().
  int Accept(const RawFrame& frame, LUMO_PARAMS& p, MapsRead read, FrameOutcome& outcome);

  // Starts a new cycle with the next frame of the current scan phase.
  void RestartCycle() { counter_[phase_] = 1; }

  std::uint16_t scan_phase() const { return phase_; }
  // Dimensions of the last code-type-1 map.
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::uint16_t counter(int phase) const { return counter_[phase]; }

  // Forms the delta map first when it is still to be formed.
  const DeltaMap& delta();
  DetectionMap& detection() { return detection_; }
  // True when the last Accept wrote its delta map transposed into the
  // detection map as well (rows() x cols(), [0][0] the scan phase).
  bool detection_laid_out() const { return detection_laid_out_; }
  const BaselineMap& baseline_code0() const { return baseline0_; }
  const BaselineMap& baseline_code1(int phase) const { return baseline1_[phase]; }
  const CodeMatrix& code_matrix() const { return code_; }

 private:
  void CountFrame(const LUMO_PARAMS& p);
  void ClearStaleResults();
  int CheckCodeType0(const RawFrame& frame, const LUMO_PARAMS& p) const;
  void AccumulateCodeType0(const RawFrame& frame, const LUMO_PARAMS& p);
  FrameOutcome FinishCodeType0(LUMO_PARAMS& p);
  struct Dims {
    int rows, cols;
  };
  // Map dimensions of a code-type-1 frame of scan phase `phase`.
  static Dims PhaseDims(std::uint16_t phase, const LUMO_PARAMS& p);
  bool SingleFrameCycle(std::uint16_t phase, const LUMO_PARAMS& p) const;
  void SingleFrameDelta(const RawFrame& frame, std::uint16_t phase, const LUMO_PARAMS& p,
                        MapsRead read);
  void FormDelta();
  FrameOutcome AccumulateCodeType1(const RawFrame& frame, std::uint16_t phase, LUMO_PARAMS& p);
  FrameOutcome FinishCycle(const Map& measured, BaselineMap& base, int first, int second,
                           LUMO_PARAMS& p);

  // The part of a map that may hold non-zero values since it was last
  // cleared: cycles clear only that (a frame touches a few kilobytes of
  // each 64 KiB map).
  struct Extent {
    int first = 0;
    int second = 0;
    void Cover(int f, int s);
  };
  void Clear(Map& map, Extent& extent);
  // Clears what `extent` covers outside [0, first) x [0, second), the area
  // about to be written whole, and leaves the extent that area.
  void ClearOutside(Map& map, Extent& extent, int first, int second);

  std::uint16_t counter_[2] = {1, 1};
  std::uint16_t phase_ = 0;
  int rows_ = 0;
  int cols_ = 0;
  // A cycle has started: the delta and detection maps are still to be
  // cleared before this frame writes them (a frame that writes them whole
  // clears only the rest).
  bool results_stale_ = false;
  bool detection_laid_out_ = false;
  // The delta map is the detection map transposed over rows_ x cols_, with
  // [0][0] the scan phase and 0 elsewhere; delta_ itself (what
  // delta_extent_ covers) is still to be cleared and written.
  bool delta_pending_ = false;
  AccumulationMap acc0_;
  AccumulationMap acc1_[2];
  BaselineMap baseline0_;
  BaselineMap baseline1_[2];
  // baseline1_ transposed ([row][column] as the frame's samples come), kept
  // with it for the single-frame cycles.
  BaselineMap baseline1_t_[2];
  DeltaMap delta_;
  DetectionMap detection_;
  Extent acc0_extent_, acc1_extent_[2], delta_extent_, detection_extent_;
  CodeMatrix code_;
};

}  // namespace lumo
