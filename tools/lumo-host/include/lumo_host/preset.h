// What the command-line hosts of LUMO share: the panel they sample.
#pragma once

#include "lumo.h"

namespace lumo_host {

// The 20-inch preset of the touch demo panel: 19 sense and 64 drive lines,
// derivation mode, one frame per measurement, 32 per calibration.
inline LUMO_PARAMS Preset20Inch() {
  LUMO_PARAMS p{};
  p.codeType = 1;
  p.mode = 3;
  p.codeLength = 64;
  p.driveLines = 64;
  p.senseLines = 19;
  p.dummyAfterV = 12;
  p.dummyAfterReset = 19;
  p.dummyAfterData = 13;
  p.dummyBeforeV = 1;
  p.codeSet = 1;
  p.calNum = 32;
  p.divN = 1;
  p.threshold = 1;
  return p;
}

// The window size the demo panel shows the 20-inch panel at.
inline constexpr int kPresetWidth = 800;
inline constexpr int kPresetHeight = 600;

}  // namespace lumo_host
