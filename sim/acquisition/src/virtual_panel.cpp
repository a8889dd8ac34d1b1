// Simulated touch panel; see virtual_panel.h.
#include "sim/virtual_panel.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// The level a reset phase leaves in a code-type-0 sample; data phases sit
// above or below it by the coded value.
constexpr double kResetLevel = 32768.0;

// Out-of-range values stick at 0 or 65535 and do not wrap round.
std::uint16_t Adc(double v) { return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }

// Keeps the two's complement bits of the signed value: -1 is stored as 65535.
std::uint16_t Signed16(double v) {
  const long s = std::clamp(std::lround(v), -32768L, 32767L);
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
}

// A Gaussian: at a distance of one size from the centre, a strength of 3000 has dropped to about
// 1820. The floor of 0.1 keeps a size of zero from dividing by zero.
double Hill(const SimTouch& t, double row, double col) {
  const double dx = col - t.x, dy = row - t.y;
  const double s = std::max(0.1f, t.size);
  return t.strength * std::exp(-(dx * dx + dy * dy) / (2.0 * s * s));
}

}  // namespace

// The generator in Noise would stay at 0 for good if it started there, so seed 0 is replaced by 1.
VirtualPanel::VirtualPanel(const PanelLayout& layout) : layout_(layout), rng_(layout.seed == 0 ? 1 : layout.seed) {
  // The codes the device drives with, within the map's bounds.
  const int len = std::clamp<int>(layout.codeLength, 0, lumo::kMapSize);
  code_lines_ = std::clamp<int>(layout.driveLines, 0, lumo::kMapSize);
  code_steps_ = std::min(len, std::clamp(layout.codeLength * layout.divN, 0, lumo::kMapSize));
  hadamard_ = lumo::HadamardCodes(len, code_lines_);
  code_gain_ = hadamard_ ? len : 1;
}

LUMO_PARAMS VirtualPanel::Params() const {
  LUMO_PARAMS p{};
  p.codeType = layout_.codeType;
  p.mode = layout_.mode;
  p.codeLength = layout_.codeLength;
  p.driveLines = layout_.driveLines;
  p.senseLines = layout_.senseLines;
  p.dummyAfterV = layout_.dummyAfterV;
  p.dummyAfterReset = layout_.dummyAfterReset;
  p.dummyAfterData = layout_.dummyAfterData;
  p.codeSet = 1;
  p.calNum = 1;
  p.divN = layout_.divN;
  p.threshold = 1;
  return p;
}

// A xorshift sequence, so equal seeds and equal call order give equal frames. With noise 3, the
// remainder 0 to 6 is shifted to -3 to 3.
int VirtualPanel::Noise() {
  if (layout_.noise <= 0) return 0;
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 17;
  rng_ ^= rng_ << 5;
  return static_cast<int>(rng_ % static_cast<std::uint32_t>(2 * layout_.noise + 1)) - layout_.noise;
}

void VirtualPanel::FillCells(std::span<const SimTouch> touches, int scan_phase, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      double hill = 0.0, left = 0.0;
      for (SimTouch t : touches) {
        // Works on the loop's own copy, leaving the caller's touches alone. With the default
        // offsets, a touch at x 10, y 20 moves to x 18.768, y 11.083.
        if (scan_phase != 0) t = SimTouch{t.y + layout_.phase1Column, t.x + layout_.phase1Row, t.strength, t.size};
        hill += Hill(t, r, c);
        left += Hill(t, r, c - 1);
      }
      const double change = layout_.mode == lumo::kModeDerivation ? hill - left : hill;
      const int ripple = layout_.ripple > 0 ? (r * 7 + c * 3) % (layout_.ripple + 1) : 0;
      // A touch lowers the level. With level 1000 and ripple 23, the untouched cell at row 2,
      // column 5 is 1000 + 29 % 24 = 1005.
      cell_[r][c] = layout_.level + ripple - change;
    }
  }
}

// The cells must be filled before either frame writer runs, since both read cell_. Phase 1 swaps
// the map's sides, and code type 0 uses the phase 0 map whatever the caller passes.
int VirtualPanel::Frame(std::span<const SimTouch> touches, int scan_phase, lumo::RawFrame& out) {
  const int sense2 = std::min(2 * layout_.senseLines, lumo::kMapSize);
  const int drive = std::min<int>(layout_.driveLines, lumo::kMapSize);
  const int phase = layout_.codeType == 1 && scan_phase != 0 ? 1 : 0;
  if (phase == 0) {
    FillCells(touches, 0, drive, sense2);
  } else {
    FillCells(touches, 1, sense2, drive);
  }
  out.count = layout_.codeType == 1 ? CodeType1Frame(phase, out) : CodeType0Frame(out);
  return out.count;
}

int VirtualPanel::CodeType1Frame(int scan_phase, lumo::RawFrame& out) {
  const int sense2 = 2 * layout_.senseLines, drive = layout_.driveLines;
  const int rows = scan_phase == 0 ? drive : sense2;
  const int cols = scan_phase == 0 ? sense2 : drive;
  out.frameType = scan_phase == 0 ? lumo::kFramePhase0 : lumo::kFramePhase1;
  int n = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols && n < lumo::kRawFrameSamples; ++c) {
      out.samples[n++] = Signed16(cell_[r][c] + Noise());
    }
  }
  return n;
}

// Per drive step k and map column c the controller measures the sum over the
// drive lines j of code[k][j] x level[j][c] / gain, so that decoding restores
// each line's level. In integral mode the samples carry the increments from
// one column to the next, which the processor sums up again.
int VirtualPanel::CodeType0Frame(lumo::RawFrame& out) {
  out.frameType = lumo::kFrameCodeType0;
  const int S = layout_.senseLines, R = layout_.dummyAfterReset, A = layout_.dummyAfterData;
  const bool reset_modes = layout_.mode == lumo::kModeIntegral || layout_.mode == lumo::kModeDerivation;
  // One step in the reset modes holds two halves, for even and then odd columns, each made of S
  // reset samples, R dummies, S data samples and A dummies. With S 2, R 1 and A 1, a step is 12
  // samples, with even columns at 3 and 4 and odd ones at 9 and 10.
  const long step = reset_modes ? 4L * S + 2L * R + 2L * A : 2L * S + 2L * A;
  const long origin = reset_modes ? layout_.dummyAfterV : 0;
  const long total = std::min<long>(origin + layout_.codeLength * step, lumo::kRawFrameSamples);
  // Reset and dummy samples keep this level; the loop below overwrites only the data samples.
  std::fill(out.samples, out.samples + total, Adc(kResetLevel));
  if (!reset_modes) return static_cast<int>(total);
  const double gain = code_gain_;
  for (int k = 0; k < layout_.codeLength; ++k) {
    const long o = origin + k * step;
    // Tests the end of the step's last data sample, so a step that the sample cap cuts short is
    // left out whole.
    if (o + 4L * S + 2L * R + A > total) break;
    // Restarts per step, so column 0 carries its full value and each step can be summed by itself.
    long previous = 0;
    for (int c = 0; c < 2 * S; ++c) {
      double sum = 0.0;
      for (int j = 0; j < layout_.driveLines; ++j) {
        // Steps or lines beyond the code matrix get code 0 and add nothing to the sum.
        const int code = k < code_steps_ && j < code_lines_ ? lumo::DriveCode(hadamard_, k, j) : 0;
        sum += code * cell_[j][c] / gain;
      }
      const long coded = std::lround(sum + Noise());
      // Rounding and noise come before the difference, so errors do not pile up when the
      // increments are summed. Coded values 100, 130, 120 are sent as 100, 30, -10.
      const long value = layout_.mode == lumo::kModeIntegral ? coded - previous : coded;
      previous = coded;
      const int s = c / 2;
      const long data = c % 2 == 0 ? o + s + S + R : o + s + 3L * S + 2L * R + A;
      out.samples[data] = Adc(kResetLevel + static_cast<double>(value));
    }
  }
  return static_cast<int>(total);
}

}  // namespace sim
