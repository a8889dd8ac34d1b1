// Accumulation cycle, decoding, calibration and delta rule; see accumulation.h.
#include "accumulation.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace lumo {
namespace {

// Samples between the starts of two drive steps of a code-type-0 frame.
std::int64_t StepSize(std::int32_t mode, std::int64_t s, std::int64_t r, std::int64_t a) {
  if (mode == kModeIntegral || mode == kModeDerivation) return 4 * s + 2 * r + 2 * a;
  if (mode == kModeNoReset) return 2 * s + 2 * a;
  return 3 * s + r + 2 * a;
}

// sum / frames, truncating. A double quotient truncates to the same value:
// |sum| <= 2^31 and frames <= 65535 keep it 1/frames away from the next
// integer, far more than its rounding error. It is much cheaper than an
// integer division by a divisor known only at run time.
std::int32_t PerFrame(std::int32_t sum, std::uint16_t frames) {
  return static_cast<std::int32_t>(static_cast<double>(sum) / frames);
}

// One cell of the delta rule: baseline per frame minus measurement per
// frame, wrapping. kDivide false when calNum and codeSet are both 1 (the
// quotients are the sums then).
template <bool kDivide>
std::int32_t CellDelta(std::int32_t base, std::int32_t measured, const LUMO_PARAMS& p) {
  if constexpr (kDivide) {
    return WrapAdd(PerFrame(base, p.calNum), -static_cast<std::int64_t>(PerFrame(measured, p.codeSet)));
  } else {
    // WrapAdd(base, -measured) in 32 bits, which the compiler vectorises.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) - static_cast<std::uint32_t>(measured));
  }
}

// out[j] = CellDelta(base[j], sample[j]) for j < n, in runs of kRun (the
// pointers do not overlap). A line that is not a whole number of runs ends
// with its last kRun cells formed again, which writes the same values and
// is cheaper than the cells one by one.
constexpr int kRun = 8;
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
template <bool kDivide>
void Run(const std::int32_t* __restrict base, const std::uint16_t* __restrict x, const LUMO_PARAMS& p,
         std::int32_t* __restrict out) {
  if constexpr (kDivide) {
    for (int k = 0; k < kRun; ++k) out[k] = CellDelta<true>(base[k], static_cast<std::int16_t>(x[k]), p);
  } else {
    // CellDelta<false> eight cells at a time: the samples widened with their
    // sign, subtracted in unsigned (wrapping) lanes.
    I16x8 s;
    std::memcpy(&s, x, sizeof s);
    const auto lo = reinterpret_cast<U32x4>(__builtin_convertvector(__builtin_shufflevector(s, s, 0, 1, 2, 3), I32x4));
    const auto hi = reinterpret_cast<U32x4>(__builtin_convertvector(__builtin_shufflevector(s, s, 4, 5, 6, 7), I32x4));
    U32x4 b0, b1;
    std::memcpy(&b0, base, sizeof b0);
    std::memcpy(&b1, base + 4, sizeof b1);
    const U32x4 d0 = b0 - lo, d1 = b1 - hi;
    std::memcpy(out, &d0, sizeof d0);
    std::memcpy(out + 4, &d1, sizeof d1);
  }
}
template <bool kDivide>
void RunDelta(const std::int32_t* __restrict base, const std::uint16_t* __restrict x, int n,
              const LUMO_PARAMS& p, std::int32_t* __restrict out) {
  int j = 0;
  for (; j + kRun <= n; j += kRun) Run<kDivide>(base + j, x + j, p, out + j);
  if (j == n) return;
  if (n >= kRun) {
    Run<kDivide>(base + n - kRun, x + n - kRun, p, out + n - kRun);
    return;
  }
  for (; j < n; ++j) out[j] = CellDelta<kDivide>(base[j], static_cast<std::int16_t>(x[j]), p);
}

template <bool kDivide>
void LineDelta(const std::int32_t* base, const std::int32_t* measured, int n, const LUMO_PARAMS& p,
               std::int32_t* out) {
  for (int j = 0; j < n; ++j) out[j] = CellDelta<kDivide>(base[j], measured[j], p);
}

// Frame rows taken together by the code-type-1 passes, which read the frame
// row by row and write maps stored transposed: each map line is written in
// runs of kBlock cells (32 bytes) while the kBlock frame lines they come from
// stay in the L1 cache.
constexpr int kBlock = 8;

// Delta map and detection map of a code-type-1 frame that is a cycle of its
// own, each when given: delta[c][r] = CellDelta(base[c][r], sample[r][c]), 0
// in the edge columns, and det[r][c] = delta[c][r]. `base_t` is the
// baseline transposed, so that the rule runs along the frame's rows, over
// contiguous cells in fixed runs the compiler vectorises; each block of rows
// is then written transposed into the delta map.
template <bool kDivide>
void FrameDelta(const std::uint16_t* x, int rows, int cols, const BaselineMap& base_t,
                const LUMO_PARAMS& p, DeltaMap* delta, DetectionMap* det) {
  std::int32_t scratch[kBlock][kMapSize];  // the rows when the detection map is not wanted
  for (int r0 = 0; r0 < rows; r0 += kBlock) {
    const int n = std::min(kBlock, rows - r0);
    std::int32_t* block = det != nullptr ? det->v[r0] : scratch[0];
    for (int k = 0; k < n; ++k) {
      std::int32_t* out = block + k * kMapSize;
      RunDelta<kDivide>(base_t.v[r0 + k], x + (r0 + k) * cols, cols, p, out);
      ZeroEdges(out, cols);
    }
    if (delta != nullptr) Transpose(block, kMapSize, n, cols, &delta->v[0][r0], kMapSize);
  }
}

}  // namespace

const char* ParamsProblem(const LUMO_PARAMS& p) {
  if (2 * p.senseLines > kMapSize) return "2 x senseLines exceeds 128";
  if (p.driveLines > kMapSize) return "driveLines exceeds 128";
  // codeLength alone is the row count of the code-type-0 accumulation map.
  if (p.codeLength > kMapSize) return "codeLength exceeds 128";
  if (DecodeSteps(p) > kMapSize) return "codeLength x divN exceeds 128";
  if (p.codeSet == 0) return "codeSet is 0";
  if (p.calNum == 0) return "calNum is 0";
  return nullptr;
}

Accumulator::Accumulator() {
  for (Map* m : {&acc0_, &acc1_[0], &acc1_[1], &baseline0_, &baseline1_[0], &baseline1_[1],
                 &baseline1_t_[0], &baseline1_t_[1], &delta_, &detection_}) {
    m->Clear();
  }
}

int Accumulator::Accept(const RawFrame& frame, LUMO_PARAMS& p, MapsRead read,
                        FrameOutcome& outcome) {
  outcome = FrameOutcome::kIgnored;
  detection_laid_out_ = false;
  // Every frame counts down the cycle, so that cycles stay in step with the
  // controller's frames. A frame without the samples its type needs is then
  // taken like a frame of an unknown type: nothing of it is read, and a cycle
  // it would end gives no map (the next frame starts a new cycle).
  CountFrame(p);
  // A pending delta map lasts until the next cycle clears it, which starts
  // with this frame whenever one ended with the last; form it all the same
  // if not, before anything here writes the maps.
  if (delta_pending_ && !results_stale_) FormDelta();
  const std::uint16_t type = frame.frameType;
  const bool code_type1 = type == kFramePhase0 || type == kFramePhase1 || type == kFramePhase1Alt;
  const bool counted = frame.count >= 0 && frame.count <= kRawFrameSamples;
  const std::int64_t cells = 2 * static_cast<std::int64_t>(p.senseLines) * p.driveLines;
  if (code_type1 && counted && frame.count >= cells) {
    const std::uint16_t phase = type == kFramePhase0 ? 0 : 1;
    if (SingleFrameCycle(phase, p)) {
      SingleFrameDelta(frame, phase, p, read);
      outcome = FrameOutcome::kDelta;
      return 0;
    }
    ClearStaleResults();
    outcome = AccumulateCodeType1(frame, phase, p);
    return 0;
  }
  ClearStaleResults();
  if (type != kFrameCodeType0 && !code_type1) return 0;
  if (!counted || code_type1) return kBadFrame;
  if (CheckCodeType0(frame, p) != 0) return kBadFrame;
  AccumulateCodeType0(frame, p);
  outcome = counter_[phase_] != 1 ? FrameOutcome::kPending : FinishCodeType0(p);
  return 0;
}

void Accumulator::Extent::Cover(int f, int s) {
  first = std::max(first, std::min(f, kMapSize));
  second = std::max(second, std::min(s, kMapSize));
}

void Accumulator::Clear(Map& map, Extent& extent) {
  for (int i = 0; i < extent.first; ++i) std::memset(map.v[i], 0, extent.second * sizeof(std::int32_t));
  extent = Extent{};
}

void Accumulator::ClearOutside(Map& map, Extent& extent, int first, int second) {
  const int f = std::min(first, kMapSize);
  const int s = std::min(second, kMapSize);
  if (extent.second > s) {
    for (int i = 0; i < std::min(extent.first, f); ++i) {
      std::memset(&map.v[i][s], 0, (extent.second - s) * sizeof(std::int32_t));
    }
  }
  for (int i = f; i < extent.first; ++i) std::memset(map.v[i], 0, extent.second * sizeof(std::int32_t));
  extent = Extent{};
  extent.Cover(first, second);
}

void Accumulator::CountFrame(const LUMO_PARAMS& p) {
  std::uint16_t& counter = counter_[phase_];
  if (counter == 1) {
    counter = static_cast<std::uint16_t>((p.calibrate == 1 ? p.calNum : p.codeSet) + 1);
    Clear(acc0_, acc0_extent_);
    Clear(acc1_[0], acc1_extent_[0]);
    Clear(acc1_[1], acc1_extent_[1]);
    results_stale_ = true;
  }
  --counter;
}

void Accumulator::ClearStaleResults() {
  if (!results_stale_) return;
  results_stale_ = false;
  delta_pending_ = false;
  Clear(delta_, delta_extent_);
  Clear(detection_, detection_extent_);
  detection_extent_.Cover(rows_, cols_);  // what detection will write this cycle
}

int Accumulator::CheckCodeType0(const RawFrame& frame, const LUMO_PARAMS& p) const {
  if (p.mode != kModeIntegral && p.mode != kModeDerivation) return 0;  // nothing is read
  if (p.codeLength == 0 || p.senseLines == 0) return 0;
  const std::int64_t s = p.senseLines, r = p.dummyAfterReset, a = p.dummyAfterData;
  const std::int64_t last_step = p.dummyAfterV + (p.codeLength - 1) * StepSize(p.mode, s, r, a);
  const std::int64_t needed = last_step + 4 * s + 2 * r + a;  // one past the last d sample
  return needed <= frame.count ? 0 : kBadFrame;
}

void Accumulator::AccumulateCodeType0(const RawFrame& frame, const LUMO_PARAMS& p) {
  if (p.mode != kModeIntegral && p.mode != kModeDerivation) return;
  const int s_lines = p.senseLines;
  const std::int64_t S = s_lines, R = p.dummyAfterReset, A = p.dummyAfterData;
  acc0_extent_.Cover(p.codeLength, 2 * s_lines);
  const std::uint16_t* x = frame.samples;
  std::int64_t o = p.dummyAfterV;
  for (int k = 0; k < p.codeLength; ++k, o += StepSize(p.mode, S, R, A)) {
    std::int64_t run = 0;
    std::int32_t* row = acc0_.v[k];
    for (int s = 0, c = 0; s < s_lines; ++s, c += 2) {
      const std::int64_t a = x[o + s], b = x[o + s + S + R];
      const std::int64_t c1 = x[o + s + 2 * S + R + A], d = x[o + s + 3 * S + 2 * R + A];
      if (p.mode == kModeIntegral) {
        run += b - a;
        row[c] = WrapAdd(row[c], run);
        run += d - c1;
        row[c + 1] = WrapAdd(row[c + 1], run);
      } else {
        row[c] = WrapAdd(row[c], b - a);
        row[c + 1] = WrapAdd(row[c + 1], d - c1);
      }
    }
  }
}

FrameOutcome Accumulator::FinishCodeType0(LUMO_PARAMS& p) {
  const int cols2 = 2 * p.senseLines;
  const int lines = p.driveLines;
  const int steps = static_cast<int>(DecodeSteps(p));
  if (!code_.Matches(p.codeLength, steps, lines)) code_.Build(p.codeLength, steps, lines);
  delta_extent_.Cover(cols2, std::max(lines, steps));
  // Decoding: delta[i][j] = sum over k of acc[k][i] x code[k][j], in wrapping
  // 32-bit arithmetic.
  for (int k = 0; k < steps; ++k) {
    for (int i = 0; i < cols2; ++i) {
      const auto a = static_cast<std::uint32_t>(acc0_.v[k][i]);
      if (a == 0) continue;
      std::int32_t* out = delta_.v[i];
      for (int j = 0; j < lines; ++j) {
        out[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(out[j]) +
                                           a * static_cast<std::uint32_t>(code_.at(k, j)));
      }
    }
  }
  return FinishCycle(delta_, baseline0_, cols2, steps, p);
}

Accumulator::Dims Accumulator::PhaseDims(std::uint16_t phase, const LUMO_PARAMS& p) {
  const int sense2 = 2 * p.senseLines;
  return phase == 0 ? Dims{p.driveLines, sense2} : Dims{sense2, p.driveLines};
}

// The cycle ends with this frame and nothing of it is in the phase's
// accumulation map yet (an empty extent: the map is all 0), so the frame is
// the measurement itself. Calibrations take the general way.
bool Accumulator::SingleFrameCycle(std::uint16_t phase, const LUMO_PARAMS& p) const {
  const Extent& acc = acc1_extent_[phase];
  return p.calibrate != 1 && counter_[phase] == 1 && acc.first == 0 && acc.second == 0;
}

// What AccumulateCodeType1 and FinishCycle give for such a frame, in one pass
// from the samples to the delta map (and the detection map), without the
// accumulation map: it would be cleared before it is read again, since the
// next frame starts a cycle.
void Accumulator::SingleFrameDelta(const RawFrame& frame, std::uint16_t phase, const LUMO_PARAMS& p,
                                   MapsRead read) {
  const Dims dims = PhaseDims(phase, p);
  const bool detection = read != MapsRead::kDelta;
  // The delta map waits when only detection reads it and the cycle starts
  // here (so that it is 0 outside this frame's area).
  const bool pending = read == MapsRead::kDetection && results_stale_ && dims.rows > 0 && dims.cols > 0;
  if (results_stale_) {
    results_stale_ = false;
    if (pending) {
      delta_pending_ = true;  // cleared when it is formed
    } else {
      delta_pending_ = false;
      ClearOutside(delta_, delta_extent_, dims.cols, dims.rows);
    }
    if (detection) {
      ClearOutside(detection_, detection_extent_, dims.rows, dims.cols);
    } else {
      Clear(detection_, detection_extent_);
    }
    detection_extent_.Cover(rows_, cols_);  // as ClearStaleResults
  }
  phase_ = phase;
  rows_ = dims.rows;
  cols_ = dims.cols;
  detection_extent_.Cover(rows_, cols_);
  DetectionMap* det = detection ? &detection_ : nullptr;
  DeltaMap* delta = pending ? nullptr : &delta_;
  const BaselineMap& base_t = baseline1_t_[phase_];
  if (p.calNum == 1 && p.codeSet == 1) {
    FrameDelta<false>(frame.samples, rows_, cols_, base_t, p, delta, det);
  } else {
    FrameDelta<true>(frame.samples, rows_, cols_, base_t, p, delta, det);
  }
  if (delta != nullptr) {
    delta_extent_.Cover(cols_, rows_);
    delta_.v[0][0] = phase_;
  }
  if (detection && rows_ > 0 && cols_ > 0) detection_.v[0][0] = phase_;
  detection_laid_out_ = detection;
}

const DeltaMap& Accumulator::delta() {
  if (delta_pending_) FormDelta();
  return delta_;
}

void Accumulator::FormDelta() {
  delta_pending_ = false;
  Clear(delta_, delta_extent_);
  TransposeInto(detection_, cols_, rows_, delta_);  // [0][0] holds the scan phase in both
  delta_extent_.Cover(cols_, rows_);
}

FrameOutcome Accumulator::AccumulateCodeType1(const RawFrame& frame, std::uint16_t phase,
                                              LUMO_PARAMS& p) {
  const Dims dims = PhaseDims(phase, p);
  phase_ = phase;
  rows_ = dims.rows;
  cols_ = dims.cols;
  AccumulationMap& acc = acc1_[phase_];
  acc1_extent_[phase_].Cover(cols_, rows_);
  delta_extent_.Cover(cols_, rows_);
  detection_extent_.Cover(rows_, cols_);  // detection transposes the delta map
  // acc[c][r] += sample[r][c], kBlock frame rows at a time (see FrameDelta).
  const std::uint16_t* x = frame.samples;
  for (int r0 = 0; r0 < rows_; r0 += kBlock) {
    const int n = std::min(kBlock, rows_ - r0);
    for (int c = 0; c < cols_; ++c) {
      std::int32_t* a = &acc.v[c][r0];
      const std::uint16_t* xc = x + r0 * cols_ + c;
      for (int k = 0; k < n; ++k) a[k] = WrapAdd(a[k], static_cast<std::int16_t>(xc[k * cols_]));
    }
  }
  if (counter_[phase_] != 1) return FrameOutcome::kPending;
  const FrameOutcome outcome = FinishCycle(acc, baseline1_[phase_], cols_, rows_, p);
  if (outcome == FrameOutcome::kDelta) delta_.v[0][0] = phase_;
  if (outcome == FrameOutcome::kCalibrated) {
    TransposeInto(baseline1_[phase_], rows_, cols_, baseline1_t_[phase_]);
  }
  return outcome;
}

// End of a cycle over the area [0, first) x [0, second) of `measured`: a
// calibration copies it into the baseline; otherwise the delta map becomes
// baseline per frame minus measurement per frame, with the first two and
// last two lines of the first index zeroed (the panel's edge lines).
FrameOutcome Accumulator::FinishCycle(const Map& measured, BaselineMap& base, int first,
                                      int second, LUMO_PARAMS& p) {
  if (p.calibrate == 1) {
    for (int i = 0; i < first; ++i) std::memcpy(base.v[i], measured.v[i], second * sizeof(std::int32_t));
    p.calibrate = 0;
    return FrameOutcome::kCalibrated;
  }
  for (int i = 0; i < first; ++i) {
    if (EdgeLine(i, first)) {
      std::memset(delta_.v[i], 0, second * sizeof(std::int32_t));
    } else if (p.calNum == 1 && p.codeSet == 1) {
      LineDelta<false>(base.v[i], measured.v[i], second, p, delta_.v[i]);
    } else {
      LineDelta<true>(base.v[i], measured.v[i], second, p, delta_.v[i]);
    }
  }
  return FrameOutcome::kDelta;
}

}  // namespace lumo
