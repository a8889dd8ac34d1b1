// Control and command ids of the main window (template 102 and menu 130),
// written once: the template, the window and the tests use these names.
#pragma once

namespace nubrio {

// Command ids (menu items and the commands without one).
namespace cmd_ids {
inline constexpr int kSaveLog = 32771;
inline constexpr int kClearLog = 32772;
inline constexpr int kExit = 32773;
inline constexpr int kGraphConfig = 32775;
inline constexpr int kSerialConfig = 32776;
inline constexpr int kScreenConfig = 32777;
inline constexpr int kUpdateFirmware = 32778;
inline constexpr int kVersion = 32779;
// The View menu: pages the delivered view does not show.
inline constexpr int kViewScriptRunner = 32780;
inline constexpr int kViewConsole = 32781;
inline constexpr int kViewTouchDemo = 32782;
inline constexpr int kSysAbout = 16;
}  // namespace cmd_ids

inline constexpr int kIdTab = 1000;
inline constexpr int kIdLogList = 1001;
inline constexpr int kIdStatusLamp = 1192;

}  // namespace nubrio
