#include "resources.h"

#include "graph_config_ids.h"
#include "main_ids.h"
#include "update_firmware_ids.h"
#include "version_up_ids.h"

#include <QPainter>
#include <QPolygon>

namespace nubrio::res {

using framework::ControlKind;
using framework::ControlTemplate;
using framework::DialogTemplate;
using namespace framework;  // style bits

DialogTemplate AboutTemplate() {
  DialogTemplate t;
  t.id = kIdAboutBox;
  t.caption = "Nubrio ( for Velka )";
  t.w = 235;
  t.h = 55;
  t.controls = {
      {-1, ControlKind::kIcon, 11, 17, 20, 20, std::to_string(kIdIcon), 0},
      {-1, ControlKind::kStatic, 40, 10, 119, 8, "Nubrio 1.06", 0},
      {1, ControlKind::kButton, 178, 7, 50, 16, "OK", kDefaultButton | kGroupStart},
  };
  return t;
}

DialogTemplate MainTemplate() {
  DialogTemplate t;
  t.id = kIdMainDialog;
  t.caption = "Nubrio ( for Velka )";
  t.w = 390;
  t.h = 362;
  t.minimize_box = true;
  t.menu = {{"File", {{cmd_ids::kExit, "Exit"}}}, {"Help", {{cmd_ids::kVersion, "Version"}}}};
  t.controls = {
      {kIdTab, ControlKind::kTabControl, 7, 7, 365, 250, "", 0},
      {-1, ControlKind::kGroupBox, 7, 259, 376, 87, "Log Message", 0},
      {kIdLogList, ControlKind::kListBox, 15, 269, 362, 73, "", kVScroll | kBorder | kNotify},
      {kIdStatusLamp, ControlKind::kFrame, 360, 347, 20, 11, "", kWhiteFrame},
  };
  return t;
}

DialogTemplate VersionUpTemplate() {
  DialogTemplate t;
  t.id = kIdVersionUpPanel;
  t.caption = "";
  t.w = 631;
  t.h = 255;
  t.child = true;
  t.system_menu = false;
  auto& c = t.controls;
  // The version-up page (seen left of about x = 360).
  c = {
      {-1, ControlKind::kGroupBox, 69, 7, 218, 28, "Device Select", kHidden},
      {ids::kRadioNxp, ControlKind::kRadioButton, 151, 17, 33, 10, "NXP", kHidden | kGroupStart},
      {ids::kRadioArm, ControlKind::kRadioButton, 80, 18, 33, 10, "ARM", kHidden},
      {ids::kRadioNxpArm, ControlKind::kRadioButton, 228, 17, 55, 10, "NXP && ARM", kHidden},
      {ids::kFileLabel, ControlKind::kStatic, 54, 42, 12, 8, "File", kGroupStart},
      {ids::kArmPath, ControlKind::kEdit, 74, 40, 184, 14, "", kReadOnly},
      {ids::kLoadArm, ControlKind::kButton, 266, 41, 50, 14, "Load File..", 0},
      {ids::kArmProgress, ControlKind::kProgressBar, 110, 80, 125, 11, "", kBorder},
      {ids::kArmPercent, ControlKind::kEdit, 244, 82, 17, 15, "", kReadOnly | kCentred},
      {ids::kArmPercentSign, ControlKind::kStatic, 266, 82, 23, 13, "%", 0},
      {ids::kNxpLabel, ControlKind::kStatic, 39, 107, 30, 8, "File(NXP)", kHidden},
      {ids::kNxpPath, ControlKind::kEdit, 74, 105, 184, 14, "", kReadOnly | kHidden},
      {ids::kLoadNxp, ControlKind::kButton, 266, 105, 50, 14, "Load File..", kHidden},
      {ids::kDriveLabel, ControlKind::kStatic, 77, 120, 45, 8, "Update Drive", kHidden},
      {ids::kDriveList, ControlKind::kComboBox, 129, 120, 48, 100, "", kHidden},
      {ids::kNxpProgress, ControlKind::kProgressBar, 110, 134, 125, 11, "", kBorder | kHidden},
      {ids::kNxpPercent, ControlKind::kEdit, 241, 136, 17, 15, "", kReadOnly | kCentred | kHidden},
      {ids::kNxpPercentSign, ControlKind::kStatic, 263, 136, 23, 13, "%", kHidden},
      {ids::kStart, ControlKind::kButton, 95, 115, 155, 59, "Start", 0},
      {ids::kCancel, ControlKind::kButton, 301, 159, 35, 16, "Cancel", kDisabled},
      {-1, ControlKind::kGroupBox, 45, 182, 243, 36, "", 0},
      {ids::kVersionCheck, ControlKind::kButton, 60, 192, 56, 19, "Version Check", 0},
      {ids::kVersionText, ControlKind::kEdit, 132, 194, 143, 14, "", kReadOnly | kCentred},
      {ids::kReset, ControlKind::kButton, 299, 190, 41, 21, "Reset", 0},
      {ids::kAlwaysHidden, ControlKind::kEdit, 206, 234, 133, 14, "", kHidden},
      {ids::kDelete, ControlKind::kButton, 347, 218, 37, 21, "Delete", kHidden},
  };
  // The diagnostic console: right of the visible page, or hidden.
  const uint32_t H = kHidden;
  std::vector<ControlTemplate> console = {
      {ids::kDriverStart, ControlKind::kButton, 400, 5, 60, 14, "Driver Start", 0},
      {ids::kSerialSpiElite, ControlKind::kRadioButton, 470, 5, 40, 10, "SPI(Elite)", H | kGroupStart},
      {ids::kSerialI2cElite, ControlKind::kRadioButton, 512, 5, 40, 10, "I2C(Elite)", H},
      {ids::kSerialSpiLpc, ControlKind::kRadioButton, 554, 5, 36, 10, "SPI(LPC)", H | kChecked},
      {ids::kSerialI2cLpc, ControlKind::kRadioButton, 592, 5, 36, 10, "I2C(LPC)", H},
      {ids::kSerialConfigButton, ControlKind::kButton, 470, 17, 50, 12, "Serial Config", kGroupStart},
      {ids::kScreenConfigButton, ControlKind::kButton, 524, 17, 50, 12, "Screen Config", 0},
      {ids::kGraphConfigButton, ControlKind::kButton, 578, 17, 50, 12, "Graph Config", 0},
      {ids::kUpdateFirmwareButton, ControlKind::kButton, 400, 21, 60, 12, "Update Firmware", 0},
      {ids::kCommandList, ControlKind::kComboBox, 400, 36, 100, 120, "", 0},
      {ids::kSend, ControlKind::kButton, 504, 36, 40, 14, "Send", kDisabled},
      {ids::kStateCombo, ControlKind::kComboBox, 400, 52, 60, 60, "", H},
      {ids::kAutoCheck, ControlKind::kCheckBox, 464, 52, 30, 10, "Auto", H},
      {ids::kStateTimeLabel, ControlKind::kStatic, 400, 66, 50, 8, "", H},
      {ids::kStateTime, ControlKind::kEdit, 452, 64, 40, 12, "8333", H},
      {ids::kCheckSumLabel, ControlKind::kStatic, 496, 66, 50, 8, "CheckSum(Hex)", H},
      {ids::kCheckSum, ControlKind::kEdit, 548, 64, 40, 12, "100000", H},
      {ids::kCoordSLabel, ControlKind::kStatic, 400, 80, 30, 8, "Coord_S", H},
      {ids::kXGateALabel, ControlKind::kStatic, 400, 80, 30, 8, "X GATE A", H},
      {ids::kDetectTimeLabel, ControlKind::kStatic, 400, 80, 30, 8, "Detect Time", H},
      {ids::kParam1, ControlKind::kEdit, 432, 78, 30, 12, "49", H},
      {ids::kCoordDLabel, ControlKind::kStatic, 466, 80, 30, 8, "Coord_D", H},
      {ids::kXGateBLabel, ControlKind::kStatic, 466, 80, 30, 8, "X GATE B", H},
      {ids::kActiveLabel, ControlKind::kStatic, 466, 80, 30, 8, "Active", H},
      {ids::kParam2, ControlKind::kEdit, 498, 78, 30, 12, "87", H},
      {ids::kMaxDisLabel, ControlKind::kStatic, 532, 80, 30, 8, "MaxDis", H},
      {ids::kIdleLabel, ControlKind::kStatic, 532, 80, 30, 8, "Idle", H},
      {ids::kScanIdle, ControlKind::kEdit, 564, 78, 30, 12, "6", H},
      {ids::kJitterThLabel, ControlKind::kStatic, 400, 94, 30, 8, "JitterTh", H},
      {ids::kJitterTh, ControlKind::kEdit, 432, 92, 30, 12, "0", H},
      {ids::kAppcXLabel, ControlKind::kStatic, 466, 94, 30, 8, "APPC_X", H},
      {ids::kYGateALabel, ControlKind::kStatic, 466, 94, 30, 8, "Y GATE A", H},
      {ids::kParam3, ControlKind::kEdit, 498, 92, 30, 12, "0", H},
      {ids::kAppcYLabel, ControlKind::kStatic, 532, 94, 30, 8, "APPC_Y", H},
      {ids::kYGateBLabel, ControlKind::kStatic, 532, 94, 30, 8, "Y GATE B", H},
      {ids::kParam4, ControlKind::kEdit, 564, 92, 30, 12, "0", H},
      {ids::kSmoothingCheck, ControlKind::kCheckBox, 598, 92, 30, 10, "Smoothing", H | kChecked},
      {ids::kXthLabel, ControlKind::kStatic, 400, 108, 20, 8, "XTH", H},
      {ids::kXth, ControlKind::kEdit, 422, 106, 24, 12, "0", H},
      {ids::kYthLabel, ControlKind::kStatic, 450, 108, 20, 8, "YTH", H},
      {ids::kYth, ControlKind::kEdit, 472, 106, 24, 12, "0", H},
      {ids::kThMaxLabel, ControlKind::kStatic, 500, 108, 24, 8, "THMAX", H},
      {ids::kThMax, ControlKind::kEdit, 526, 106, 24, 12, "0", H},
      {ids::kKpLabel, ControlKind::kStatic, 554, 108, 20, 8, "KP", H},
      {ids::kKp, ControlKind::kEdit, 576, 106, 24, 12, "0", H},
      {ids::kXaLabel, ControlKind::kStatic, 400, 122, 20, 8, "XA", H},
      {ids::kXa, ControlKind::kEdit, 422, 120, 24, 12, "0.0", H},
      {ids::kYaLabel, ControlKind::kStatic, 450, 122, 20, 8, "YA", H},
      {ids::kYa, ControlKind::kEdit, 472, 120, 24, 12, "0.0", H},
      {ids::kPxOffLabel, ControlKind::kStatic, 500, 122, 24, 8, "PXOFF", H},
      {ids::kPxOff, ControlKind::kEdit, 526, 120, 24, 12, "0.0", H},
      {ids::kPyOffLabel, ControlKind::kStatic, 554, 122, 20, 8, "PYOFF", H},
      {ids::kPyOff, ControlKind::kEdit, 576, 120, 24, 12, "0.0", H},
      {ids::kALabel, ControlKind::kStatic, 400, 136, 20, 8, "A", H},
      {ids::kA, ControlKind::kEdit, 422, 134, 24, 12, "0.0", H},
      {ids::kBLabel, ControlKind::kStatic, 450, 136, 20, 8, "B", H},
      {ids::kB, ControlKind::kEdit, 472, 134, 24, 12, "0.0", H},
      {ids::kModeLabel, ControlKind::kStatic, 500, 136, 24, 8, "Mode", H},
      {ids::kModeCombo, ControlKind::kComboBox, 526, 134, 90, 80, "", H},
      {ids::kInversionCombo, ControlKind::kComboBox, 526, 134, 90, 80, "", H},
      {ids::kCalFactorLabel, ControlKind::kStatic, 400, 150, 30, 8, "Cal Factor", H},
      {ids::kFrameCountLabel, ControlKind::kStatic, 466, 150, 30, 8, "Frame Cnt", H},
      {ids::kCalModeLabel, ControlKind::kStatic, 532, 150, 30, 8, "Mode", H},
      {ids::kCalModeCombo, ControlKind::kComboBox, 564, 148, 60, 60, "", H},
      {ids::kXSqrtCheck, ControlKind::kCheckBox, 400, 164, 34, 10, "X Sqrt", H},
      {ids::kYSqrtCheck, ControlKind::kCheckBox, 436, 164, 34, 10, "Y Sqrt", H},
      {ids::kMaxTouchCombo, ControlKind::kComboBox, 472, 162, 30, 100, "", H},
      {ids::kSyncCheck, ControlKind::kCheckBox, 506, 164, 30, 10, "SYNC", H},
      {ids::kTouchNumLabel, ControlKind::kStatic, 540, 164, 30, 8, "Touch Num", H},
      {ids::kTouchNumCombo, ControlKind::kComboBox, 572, 162, 30, 100, "", H},
      {ids::kReverseOnlyCheck, ControlKind::kCheckBox, 400, 176, 50, 10, "ReverseOnly", H},
      {ids::kSpare1035, ControlKind::kStatic, 454, 176, 10, 8, "", H},
      {ids::kSpare1036, ControlKind::kStatic, 466, 176, 10, 8, "", H},
      {ids::kSpare1037, ControlKind::kStatic, 478, 176, 10, 8, "", H},
      {ids::kSpare1066, ControlKind::kStatic, 490, 176, 10, 8, "", H},
      {ids::kSpare1065, ControlKind::kStatic, 502, 176, 10, 8, "", H},
      {ids::kLoadConsoleFirmware, ControlKind::kButton, 400, 188, 50, 12, "Load firmware..", H},
      {ids::kConsoleFirmwarePath, ControlKind::kEdit, 452, 188, 170, 12, "", kReadOnly | H},
      {ids::kRegisterBank, ControlKind::kEdit, 400, 204, 20, 12, "00", 0},
      {ids::kRegisterAddress, ControlKind::kEdit, 424, 204, 20, 12, "00", 0},
      {ids::kRegisterData, ControlKind::kEdit, 448, 204, 20, 12, "00", 0},
      {ids::kRegRead, ControlKind::kButton, 472, 204, 30, 12, "Read", kDisabled},
      {ids::kRegWrite, ControlKind::kButton, 504, 204, 30, 12, "Write", kDisabled},
      {ids::kSenseLines, ControlKind::kEdit, 538, 204, 20, 12, "48", 0},
      {ids::kDriveLines, ControlKind::kEdit, 562, 204, 20, 12, "87", 0},
      {ids::kDcOnOff, ControlKind::kButton, 586, 204, 36, 12, "DC On", kDisabled},
      {ids::kGraphCheck, ControlKind::kCheckBox, 400, 220, 30, 10, "Graph", 0},
      {ids::kParameterCheck, ControlKind::kCheckBox, 432, 220, 60, 10, "Parameter check", 0},
      {ids::kTraditionalFormat, ControlKind::kCheckBox, 494, 220, 70, 10, "Traditional Format", 0},
      {ids::kExtSyncCheck, ControlKind::kCheckBox, 566, 220, 40, 10, "ExtSync", 0},
      {ids::kCalibration, ControlKind::kButton, 400, 232, 40, 12, "Calibration", H},
      {ids::kCalibrationOn, ControlKind::kButton, 444, 232, 24, 12, "ON", 0},
      {ids::kCalibrationOff, ControlKind::kButton, 470, 232, 24, 12, "OFF", 0},
      {ids::kResetLine, ControlKind::kCheckBox, 498, 232, 30, 10, "Reset", kChecked | kDisabled},
      {ids::kOscStartLine, ControlKind::kCheckBox, 530, 232, 40, 10, "OSC_START", kDisabled},
      {ids::kLpcConfig, ControlKind::kComboBox, 400, 244, 110, 80, "", kDisabled},
      {ids::kForceTouchInfo, ControlKind::kCheckBox, 514, 244, 100, 10, "Force to show touch info", 0},
  };
  c.insert(c.end(), console.begin(), console.end());
  return t;
}

DialogTemplate GraphConfigTemplate() {
  DialogTemplate t;
  t.id = kIdGraphConfig;
  t.caption = "Graph Control";
  t.w = 172;
  t.h = 81;
  t.controls = {
      {kIdGcViewPoint, ControlKind::kComboBox, 75, 14, 73, 61, "", kGroupStart},
      {-1, ControlKind::kStatic, 29, 17, 34, 8, "View Point", 0},
      {kIdGcFixZ, ControlKind::kCheckBox, 25, 33, 44, 11, "Fix Z-axis", kGroupStart},
      {kIdGcZLimit, ControlKind::kEdit, 75, 30, 73, 15, "", kDigitsOnly},
      {kIdGcSetArrow, ControlKind::kCheckBox, 25, 53, 65, 11, "Set Arrow if Z >", kGroupStart},
      {kIdGcArrowThreshold, ControlKind::kEdit, 94, 50, 49, 15, "", kDigitsOnly},
  };
  return t;
}

DialogTemplate UpdateFirmwareTemplate() {
  DialogTemplate t;
  t.id = kIdUpdateFirmware;
  t.caption = "Update Firmware";
  t.w = 316;
  t.h = 183;
  t.controls = {
      {-1, ControlKind::kStatic, 19, 27, 30, 8, "Firmware", 0},
      {kIdUfFile, ControlKind::kEdit, 58, 26, 184, 14, "", kReadOnly},
      {kIdUfLoad, ControlKind::kButton, 247, 26, 50, 14, "Load File..", 0},
      {-1, ControlKind::kGroupBox, 35, 54, 218, 35, "Device Select", 0},
      {kIdUfLpc1114, ControlKind::kRadioButton, 48, 69, 45, 10, "LPC1114", kGroupStart},
      {kIdUfLpc11u14, ControlKind::kRadioButton, 118, 68, 50, 10, "LPC11U14", 0},
      {kIdUfArm, ControlKind::kRadioButton, 196, 68, 30, 10, "ARM", 0},
      {kIdUfStart, ControlKind::kButton, 115, 102, 50, 14, "Start", kGroupStart},
      {kIdUfProgress, ControlKind::kProgressBar, 78, 134, 125, 11, "", kBorder},
      {kIdUfPercent, ControlKind::kEdit, 209, 136, 17, 15, "", kReadOnly | kCentred},
      {-1, ControlKind::kStatic, 231, 136, 23, 13, "%", 0},
  };
  return t;
}

std::string String(int id) {
  switch (id) {
    case kIdsAboutBox: return "&About Tivara...";
    case kIdsSocketsInitFailed: return "Windows sockets initialization failed.";
    default: return "";
  }
}

QImage Icon() {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(30, 90, 170));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(1, 1, 30, 30, 5, 5);
  p.setPen(QPen(Qt::white, 4));
  p.drawLine(8, 8, 16, 25);
  p.drawLine(16, 25, 24, 8);
  return img;
}

QImage IconById(int id) { return id == kIdIcon ? Icon() : QImage(); }

QImage Bitmap(int id) {
  QImage img(16, 15, QImage::Format_RGB32);
  img.fill(QColor(240, 240, 240));  // the menu colour the lamp sits on
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  if (id == kIdLampRunning) {
    p.setBrush(QColor(0, 176, 0));
    p.drawPolygon(QPolygon({QPoint(2, 1), QPoint(14, 7), QPoint(2, 13)}));
  } else {
    p.setBrush(QColor(220, 0, 0));
    p.drawRect(2, 1, 12, 12);
  }
  return img;
}

}  // namespace nubrio::res
