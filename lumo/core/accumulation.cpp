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
  return frames == 1 ? sum : static_cast<std::int32_t>(static_cast<double>(sum) / frames);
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
                 &delta_, &detection_}) {
    m->Clear();
  }
}

int Accumulator::Accept(const RawFrame& frame, LUMO_PARAMS& p, FrameOutcome& outcome) {
  outcome = FrameOutcome::kIgnored;
  // Every frame counts down the cycle, so that cycles stay in step with the
  // controller's frames. A frame without the samples its type needs is then
  // taken like a frame of an unknown type: nothing of it is read, and a cycle
  // it would end gives no map (the next frame starts a new cycle).
  CountFrame(p);
  const std::uint16_t type = frame.frameType;
  const bool code_type1 = type == kFramePhase0 || type == kFramePhase1 || type == kFramePhase1Alt;
  if (type != kFrameCodeType0 && !code_type1) return 0;
  if (frame.count < 0 || frame.count > kRawFrameSamples) return kBadFrame;
  if (type == kFrameCodeType0) {
    if (CheckCodeType0(frame, p) != 0) return kBadFrame;
    AccumulateCodeType0(frame, p);
    outcome = counter_[phase_] != 1 ? FrameOutcome::kPending : FinishCodeType0(p);
    return 0;
  }
  const std::int64_t cells = 2 * static_cast<std::int64_t>(p.senseLines) * p.driveLines;
  if (frame.count < cells) return kBadFrame;
  outcome = AccumulateCodeType1(frame, p);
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

void Accumulator::CountFrame(const LUMO_PARAMS& p) {
  std::uint16_t& counter = counter_[phase_];
  if (counter == 1) {
    counter = static_cast<std::uint16_t>((p.calibrate == 1 ? p.calNum : p.codeSet) + 1);
    Clear(acc0_, acc0_extent_);
    Clear(acc1_[0], acc1_extent_[0]);
    Clear(acc1_[1], acc1_extent_[1]);
    Clear(delta_, delta_extent_);
    Clear(detection_, detection_extent_);
    detection_extent_.Cover(rows_, cols_);  // what detection will write this cycle
  }
  --counter;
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

FrameOutcome Accumulator::AccumulateCodeType1(const RawFrame& frame, LUMO_PARAMS& p) {
  phase_ = frame.frameType == kFramePhase0 ? 0 : 1;
  const int sense2 = 2 * p.senseLines;
  rows_ = phase_ == 0 ? p.driveLines : sense2;
  cols_ = phase_ == 0 ? sense2 : p.driveLines;
  AccumulationMap& acc = acc1_[phase_];
  acc1_extent_[phase_].Cover(cols_, rows_);
  delta_extent_.Cover(cols_, rows_);
  detection_extent_.Cover(rows_, cols_);  // detection transposes the delta map
  const std::uint16_t* x = frame.samples;
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      const auto sample = static_cast<std::int16_t>(*x++);
      acc.v[c][r] = WrapAdd(acc.v[c][r], sample);
    }
  }
  if (counter_[phase_] != 1) return FrameOutcome::kPending;
  const FrameOutcome outcome = FinishCycle(acc, baseline1_[phase_], cols_, rows_, p);
  if (outcome == FrameOutcome::kDelta) delta_.v[0][0] = phase_;
  return outcome;
}

// End of a cycle over the area [0, first) x [0, second) of `measured`: a
// calibration copies it into the baseline; otherwise the delta map becomes
// baseline per frame minus measurement per frame, with the first two and
// last two lines of the first index zeroed (the panel's edge lines).
FrameOutcome Accumulator::FinishCycle(const Map& measured, BaselineMap& base, int first,
                                      int second, LUMO_PARAMS& p) {
  if (p.calibrate == 1) {
    for (int i = 0; i < first; ++i) {
      for (int j = 0; j < second; ++j) base.v[i][j] = measured.v[i][j];
    }
    p.calibrate = 0;
    return FrameOutcome::kCalibrated;
  }
  for (int i = 0; i < first; ++i) {
    const bool edge = i < 2 || i >= first - 2;
    for (int j = 0; j < second; ++j) {
      delta_.v[i][j] = edge ? 0
                            : WrapAdd(PerFrame(base.v[i][j], p.calNum),
                                      -static_cast<std::int64_t>(PerFrame(measured.v[i][j], p.codeSet)));
    }
  }
  return FrameOutcome::kDelta;
}

}  // namespace lumo
