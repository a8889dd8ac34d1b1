// Control ids of the script runner panel (template 134), written once: the
// template, the panel and the tests use these names.
#pragma once

namespace nubrio::script_runner_ids {

inline constexpr int kMonitorList = 1063;       // every executed line when Monitor is checked
inline constexpr int kScriptPath = 1064;        // path of the script file (read-only)
inline constexpr int kStartStop = 1029;
inline constexpr int kBreakContinue = 1065;
inline constexpr int kStep = 1066;
inline constexpr int kMonitor = 1025;
inline constexpr int kLoadScript = 1067;
inline constexpr int kGraph = 1041;             // disabled; no handler
inline constexpr int kTraditionalFormat = 1068;

}  // namespace nubrio::script_runner_ids
