// Scaling; see scaling.h.
#include "scaling.h"

#include <cmath>
#include <utility>

namespace lumo {
namespace {

// Truncated into 16 bits the way the window's coordinates are kept.
std::int16_t To16(long double v) {
  if (!std::isfinite(v)) return 0;
  // The clamp keeps the cast to long long defined for huge values; then only the low 16 bits stay,
  // so 40000 becomes -25536.
  const long long t = static_cast<long long>(std::trunc(std::fmax(std::fmin(v, 1e12L), -1e12L)));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(t & 0xFFFF));
}

}  // namespace

PanelPixel ScalePosition(double x, double y, const ScaleSettings& s) {
  if (s.driveLines == 0 || s.senseLines == 0) return {0, 0};
  const long double W = s.width, H = s.height;
  std::int16_t px, py;
  if (s.codeType == 0) {
    px = To16(static_cast<long double>(x) * H / s.driveLines);
    py = To16(static_cast<long double>(y) * W / (2.0L * s.senseLines));
  } else if (s.codeType == 1) {
    px = To16(static_cast<long double>(x) * W / s.driveLines);
    // For a height of 600 and 19 sense lines, y = 18 gives 18 x 600 / 36 = 300. One sense line
    // makes the divisor 0, and To16 turns the infinity or NaN into 0.
    py = To16(static_cast<long double>(y) * H / (2.0L * s.senseLines - 2.0L));
  } else {
    return {0, 0};
  }
  const auto w = static_cast<std::int32_t>(s.width), h = static_cast<std::int32_t>(s.height);
  if (s.swap) {
    // The limits are tested before the exchange, so py is held to the width, the axis it is about
    // to become.
    if (py > w) py = static_cast<std::int16_t>(w);
    if (px > h) px = static_cast<std::int16_t>(h);
    std::swap(px, py);
  } else {
    if (py > h) py = 0;
    if (px > w) px = 0;
  }
  if (s.reverseY) py = static_cast<std::int16_t>(h - py + 1);
  if (s.reverseX) px = static_cast<std::int16_t>(w - px + 1);
  return {px, py};
}

}  // namespace lumo
