// Control ids of the stand-alone update dialog (template 138), written once:
// the template, the dialog and the tests use these names.
#pragma once

namespace nubrio {

inline constexpr int kIdUfFile = 1073;
inline constexpr int kIdUfLoad = 1029;
inline constexpr int kIdUfLpc1114 = 1191;
inline constexpr int kIdUfLpc11u14 = 1192;
inline constexpr int kIdUfArm = 1200;
inline constexpr int kIdUfStart = 1081;
inline constexpr int kIdUfProgress = 1082;
inline constexpr int kIdUfPercent = 1014;

}  // namespace nubrio
