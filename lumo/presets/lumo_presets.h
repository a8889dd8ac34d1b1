// The touch panels the bench drives LUMO with: for each size its sense and
// drive lines, divider, dummy samples, frames per measurement, threshold and
// the demo window's size. The touch demo page offers them, the simulated
// panel is the 20-inch one, and the command-line hosts (lumo-demo,
// lumo-input) open LUMO on that one.
//
// Header-only beside LUMO's public interface (it needs LUMO_PARAMS and
// nothing of the library), so the application, the simulated hardware and
// the tools can all take it without one depending on another.
#pragma once

#include <cstdint>

#include "lumo.h"

namespace lumo {

struct PanelPreset {
  const char* name;
  uint16_t sense, drive, div_n, after_v, after_reset, after_data, before_v, code_set;
  int32_t threshold;
  int width, height;  // the demo window
};

inline constexpr PanelPreset kPanelPresets[] = {
    {"32 inch", 29, 103, 1, 12, 16, 14, 2, 1, 1, 600, 300},
    {"3.2 inch", 8, 11, 1, 5, 8, 10, 1, 1, 1, 960, 540},
    {"10.8 inch", 21, 27, 8, 9, 8, 10, 1, 1, 600, 960, 540},
    {"20 inch", 19, 64, 1, 12, 19, 13, 1, 1, 1, 800, 600},
};
inline constexpr int kPreset20Inch = 3;

// How a panel is sampled unless the operator chooses otherwise: code type 1
// in derivation mode, 32 frames per calibration.
inline constexpr int kBenchCodeType = 1;
inline constexpr int kBenchMode = 3;
inline constexpr uint16_t kBenchCalNum = 32;

// Code type 1 drives a power-of-two code: the drive line count raised to the
// next of 8, 16, 32, 64, 128.
constexpr uint16_t PowerOfTwoDrive(uint16_t drive) {
  for (uint16_t n = 8; n < 128; n = static_cast<uint16_t>(n * 2))
    if (drive <= n) return n;
  return 128;
}

// The parameter block of `p` sampled as above: nothing dumped, no peak
// distance, calibrate 0.
constexpr LUMO_PARAMS PresetParams(const PanelPreset& p) {
  LUMO_PARAMS b{};
  b.codeType = kBenchCodeType;
  b.mode = kBenchMode;
  b.codeLength = static_cast<uint16_t>(PowerOfTwoDrive(p.drive) / p.div_n);
  b.driveLines = p.drive;
  b.senseLines = p.sense;
  b.dummyAfterV = p.after_v;
  b.dummyAfterReset = p.after_reset;
  b.dummyAfterData = p.after_data;
  b.dummyBeforeV = p.before_v;
  b.codeSet = p.code_set;
  b.calNum = kBenchCalNum;
  b.divN = p.div_n;
  b.threshold = p.threshold;
  return b;
}

}  // namespace lumo
