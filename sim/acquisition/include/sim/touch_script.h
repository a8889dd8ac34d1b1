// A scripted touch run for the simulated acquisition device.
//
// Problem: recordings that serve as test data must show a known gesture
// (a tap, a swipe, a palm), so that what the library should report can be
// written down by hand from where and when each finger was.
// Solution: a small text script says it. Lines:
//   blocks N                                   the run's length in blocks
//   touch FIRST LAST X0 Y0 X1 Y1 STRENGTH SIZE  a finger present from block
//       FIRST to LAST, moving in a straight line from (X0, Y0) to (X1, Y1)
// Positions are cells of a scan-phase-0 map (x along the 38 columns, y
// along the 64 rows of the 20-inch panel), STRENGTH the peak change of the
// touched cell, SIZE the spread in cells. '#' starts a comment. The device
// stops having blocks after the last.
#pragma once

#include <string>
#include <string_view>

#include "sim/acquisition_device.h"

namespace sim {

// Sets the paths and the block count of `setup`; false with `why` (naming
// the line) when the script is broken.
bool ParseTouchScript(std::string_view text, AcquisitionSetup& setup, std::string& why);

}  // namespace sim
