// Template 135, the Graph Control dialog: its id and its controls' ids.
#pragma once

namespace nubrio::res {

inline constexpr int kIdGraphConfig = 135;

namespace graph_config {
inline constexpr int kViewPoint = 1020;       // drop-down list
inline constexpr int kFixZ = 1025;            // "Fix Z-axis"
inline constexpr int kZLimit = 1073;          // n of the Z range (-n, n)
inline constexpr int kSetArrow = 1026;        // "Set Arrow if Z >"
inline constexpr int kArrowThreshold = 1074;  // the "Max Z" marker's threshold
}  // namespace graph_config

}  // namespace nubrio::res
