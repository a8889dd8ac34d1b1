// The application's resources as data: dialog templates, menu, strings, the
// icon and the status lamp bitmaps.
#pragma once

#include <QImage>
#include <string>

#include "framework/template.h"

namespace nubrio::res {

inline constexpr int kIdAboutBox = 100;
inline constexpr int kIdMainDialog = 102;
inline constexpr int kIdVersionUpPanel = 133;
inline constexpr int kIdScriptPanel = 134;
inline constexpr int kIdTouchDemoPanel = 129;
inline constexpr int kIdGraphConfig = 135;
inline constexpr int kIdSerialConfig = 136;
inline constexpr int kIdScreenConfig = 137;
inline constexpr int kIdUpdateFirmware = 138;
inline constexpr int kIdMenu = 130;
inline constexpr int kIdIcon = 132;
inline constexpr int kIdLampRunning = 141;
inline constexpr int kIdLampStopped = 142;
inline constexpr int kIdsAboutBox = 101;
inline constexpr int kIdsSocketsInitFailed = 103;

framework::DialogTemplate AboutTemplate();        // 100
framework::DialogTemplate MainTemplate();         // 102
framework::DialogTemplate VersionUpTemplate();    // 133
framework::DialogTemplate GraphConfigTemplate();  // 135
framework::DialogTemplate SerialConfigTemplate();  // 136
framework::DialogTemplate ScreenConfigTemplate();  // 137
framework::DialogTemplate UpdateFirmwareTemplate();  // 138

std::string String(int id);
QImage Icon();                 // 132, 32 x 32
QImage IconById(int id);       // the icons by resource number; null for others
QImage Bitmap(int id);         // 141 green triangle, 142 red square, 16 x 15

}  // namespace nubrio::res
