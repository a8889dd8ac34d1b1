// From sensor positions to panel pixels of the demo window.
//
// Problem: the panel's map cells and the window's pixels differ in scale,
// the map of each code type lies differently on the panel, and the window
// may be turned or mirrored.
// Solution: one function scales by the code type's lines, limits to the
// panel, swaps and mirrors as the display settings say. Each division is
// done in long double and truncated, giving 16-bit results.
#pragma once

#include <cstdint>

namespace lumo {

struct ScaleSettings {
  std::uint32_t width = 0;   // W
  std::uint32_t height = 0;  // H
  bool swap = false;
  bool reverseX = false;
  bool reverseY = false;
  std::int32_t codeType = 0;
  std::uint16_t driveLines = 0;
  std::uint16_t senseLines = 0;
};

struct PanelPixel {
  std::int16_t x;
  std::int16_t y;
};

PanelPixel ScalePosition(double x, double y, const ScaleSettings& s);

}  // namespace lumo
