// A simulated touch panel that produces the raw frames a real panel gives.
//
// Problem: frame processing, detection and tracking need frames with known
// touches in them, in both code types and both scan phases, without
// hardware.
// Solution: the panel is described as data (lines, code type, mode, dummy
// samples, noise). For a list of touches (position, strength, size) it forms
// each cell's change against the untouched panel, a round hill per touch, or
// in derivation mode the hill's difference along the map columns (a positive
// lobe followed by a negative one). The untouched level has a fixed ripple
// per cell, so only calibrated deltas are clean. Code-type-1 frames carry the
// cells row by row; code-type-0 frames carry, per drive step, the sum over
// all drive lines signed by the same code matrix the processor decodes with,
// in the sample layout of the integration mode.
#pragma once

#include <cstdint>
#include <span>

#include "lumo.h"
#include "lumo_frame.h"
#include "lumo_presets.h"

namespace sim {

// By default the 20-inch panel, sampled as the bench samples it.
inline constexpr LUMO_PARAMS kDefaultPanel = lumo::PresetParams(lumo::kPanelPresets[lumo::kPreset20Inch]);

struct PanelLayout {
  std::uint16_t senseLines = kDefaultPanel.senseLines;
  std::uint16_t driveLines = kDefaultPanel.driveLines;
  int codeType = kDefaultPanel.codeType;  // 0 or 1
  int mode = kDefaultPanel.mode;          // 2 "Integral", 3 "Derivation", 4 "No Reset"
  std::uint16_t codeLength = kDefaultPanel.codeLength;  // drive steps of a code-type-0 frame
  std::uint16_t divN = kDefaultPanel.divN;
  std::uint16_t dummyAfterV = kDefaultPanel.dummyAfterV;
  std::uint16_t dummyAfterReset = kDefaultPanel.dummyAfterReset;
  std::uint16_t dummyAfterData = kDefaultPanel.dummyAfterData;
  int level = 1000;   // untouched cell level
  int ripple = 23;    // the untouched level varies by up to this much per cell
  int noise = 0;      // uniform noise of up to +-noise per sample
  std::uint32_t seed = 1;
  // Where the second scan phase sees a touch of the first: its map row is
  // the first phase's column plus phase1Row, its column the first phase's row
  // plus phase1Column.
  float phase1Row = 1.083f;
  float phase1Column = -1.232f;
};

// A touch in the coordinates of a scan-phase-0 map: x along the columns (two
// per sense line), y along the rows (drive lines), both in cells.
struct SimTouch {
  float x;
  float y;
  float strength;  // peak change of the touched cell
  float size;      // spread of the hill, in cells
};

class VirtualPanel {
 public:
  explicit VirtualPanel(const PanelLayout& layout);

  const PanelLayout& panel_layout() const { return layout_; }
  // A parameter block that describes this panel (codeSet and calNum 1,
  // threshold 1, nothing else set).
  LUMO_PARAMS Params() const;

  // Fills `out` with one frame of the touches; scan_phase matters for code
  // type 1 only. Returns the sample count.
  int Frame(std::span<const SimTouch> touches, int scan_phase, lumo::RawFrame& out);

 private:
  void FillCells(std::span<const SimTouch> touches, int scan_phase, int rows, int cols);
  int CodeType1Frame(int scan_phase, lumo::RawFrame& out);
  int CodeType0Frame(lumo::RawFrame& out);
  int Noise();

  PanelLayout layout_;
  // Drive codes of code-type-0 frames.
  bool hadamard_ = false;
  int code_steps_ = 0, code_lines_ = 0, code_gain_ = 1;
  std::uint32_t rng_;
  double cell_[lumo::kMapSize][lumo::kMapSize] = {};  // measured level per cell
};

}  // namespace sim
