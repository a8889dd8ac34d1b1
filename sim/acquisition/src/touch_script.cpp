// Touch scripts; see touch_script.h.
#include "sim/touch_script.h"

#include <cmath>
#include <sstream>

namespace sim {
namespace {

constexpr int kMaxBlocks = 1000000;  // about two hours and a quarter at 120 blocks per second
constexpr float kMaxCell = 128.0f;   // the largest map side
constexpr float kMaxStrength = 100000.0f;

// The upper bound is exclusive: 127.9 passes, 128 does not.
bool Cell(float v) { return std::isfinite(v) && v >= 0.0f && v < kMaxCell; }

}  // namespace

// Results are gathered in locals and moved into the setup only at the end, so a broken script
// leaves it untouched. If blocks is given more than once, the last count holds.
bool ParseTouchScript(std::string_view text, AcquisitionSetup& setup, std::string& why) {
  std::vector<TouchPath> paths;
  int blocks = 0;
  std::istringstream in{std::string(text)};
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const std::string where = "line " + std::to_string(n) + ": ";
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    // Blank and comment-only lines end here but still count in n, so messages name the line as an
    // editor shows it.
    if (!(words >> word)) continue;
    std::string rest;
    if (word == "blocks") {
      // Reading one more word must fail, which catches leftovers: "blocks 10.5" reads 10, then
      // finds ".5" and is refused.
      if (!(words >> blocks) || blocks < 1 || blocks > kMaxBlocks || (words >> rest)) {
        why = where + "blocks takes one count from 1 to " + std::to_string(kMaxBlocks);
        return false;
      }
    } else if (word == "touch") {
      TouchPath p;
      float strength = 0, size = 0;
      if (!(words >> p.first >> p.last >> p.from.x >> p.from.y >> p.to.x >> p.to.y >> strength >> size) ||
          (words >> rest)) {
        why = where + "touch takes FIRST LAST X0 Y0 X1 Y1 STRENGTH SIZE";
        return false;
      }
      // LAST cannot be negative after this check, so TouchesAt plays each scripted touch once and
      // not back and forth.
      if (p.first < 0 || p.last < p.first || p.last >= kMaxBlocks) {
        why = where + "the blocks must run from FIRST to LAST, 0 <= FIRST <= LAST";
        return false;
      }
      if (!Cell(p.from.x) || !Cell(p.from.y) || !Cell(p.to.x) || !Cell(p.to.y)) {
        why = where + "positions are cells from 0 to 128";
        return false;
      }
      // Written as negated ranges so that NaN, which fails every comparison, is refused too.
      if (!(strength > 0 && strength <= kMaxStrength) || !(size > 0 && size <= kMaxCell)) {
        why = where + "strength and size must be above 0";
        return false;
      }
      p.from.strength = p.to.strength = strength;
      p.from.size = p.to.size = size;
      paths.push_back(p);
    } else {
      why = where + "unknown word " + word + " (blocks, touch)";
      return false;
    }
  }
  if (blocks == 0) {
    why = "the script says no blocks N";
    return false;
  }
  setup.paths = std::move(paths);
  setup.blocks = blocks;
  return true;
}

}  // namespace sim
