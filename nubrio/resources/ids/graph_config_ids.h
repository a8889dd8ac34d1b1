// Control ids of the Graph Control dialog (template 135), written once: the
// template, the dialog and the tests use these names.
#pragma once

namespace nubrio {

inline constexpr int kIdGcViewPoint = 1020;       // drop-down list
inline constexpr int kIdGcFixZ = 1025;            // "Fix Z-axis"
inline constexpr int kIdGcZLimit = 1073;          // n of the Z range (-n, n)
inline constexpr int kIdGcSetArrow = 1026;        // "Set Arrow if Z >"
inline constexpr int kIdGcArrowThreshold = 1074;  // the "Max Z" marker's threshold

}  // namespace nubrio
