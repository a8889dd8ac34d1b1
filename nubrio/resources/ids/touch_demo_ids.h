// Control ids of the touch demo panel (template 129), written once: the
// template, the panel's logic and the tests use these names.
#pragma once

namespace nubrio::td {

inline constexpr int kStart = 1003;        // "Start" / "Stop"
inline constexpr int kWidth = 1004;
inline constexpr int kHeight = 1005;
inline constexpr int kClear = 1006;
inline constexpr int kCode = 1007;         // code type combo
inline constexpr int kSenseLine = 1008;
inline constexpr int kDriveLine = 1009;
inline constexpr int kSetParams = 1010;    // not visible
inline constexpr int kCodeLength = 1011;   // read-only
inline constexpr int kThreshold = 1012;
inline constexpr int kAfterV = 1013;       // Dummy Num, After V
inline constexpr int kDivN = 1014;
inline constexpr int kLogUpdate = 1015;
inline constexpr int kSampleNum = 1016;    // read-only
inline constexpr int kAfterReset = 1017;
inline constexpr int kAfterData = 1018;
inline constexpr int kBeforeV = 1019;
inline constexpr int kIntegral = 1020;     // Integral / Derivation combo
inline constexpr int kMode = 1021;         // panel-size combo
inline constexpr int kCalibrate = 1022;    // "Calibrate" / "Stop Cal"
inline constexpr int kCodeSet = 1023;
inline constexpr int kDumpGraph = 1024;
inline constexpr int kDumpText = 1025;
inline constexpr int kSwapXY = 1026;
inline constexpr int kReverseX = 1027;
inline constexpr int kReverseY = 1028;
inline constexpr int kCalNum = 1029;

}  // namespace nubrio::td
