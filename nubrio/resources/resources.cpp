/*
 * Builds the program's dialog layouts, strings and small images in code. Each template function
 * fills a local DialogTemplate with id, caption, size and controls and returns it by value, so
 * calls share no state and can come in any order. A control row gives id, kind, x, y, width,
 * height, text and style bits; -1 stands where a control has no id of its own. String and IconById
 * answer an unknown id with an empty result, whereas Bitmap answers with its red square.
 */
#include "resources.h"

#include "config_ids.h"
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
  // The icon row names its picture through the text field, as kIdIcon written in decimal; IconById
  // maps that id to the image. Button id 1 is the Windows value IDOK.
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
  // Only Exit and Version get a menu item here; the other cmd_ids, kSaveLog for one, have to be
  // raised some other way.
  t.menu = {{"File", {{cmd_ids::kExit, "Exit"}}}, {"Help", {{cmd_ids::kVersion, "Version"}}}};
  // The tab control is 365 units wide and the version-up panel 631, so at this size the panel's
  // console, which starts at x 366, lies beyond the tab's right edge.
  t.controls = {
      {kIdTab, ControlKind::kTabControl, 7, 7, 365, 250, "", 0},
      {-1, ControlKind::kGroupBox, 7, 259, 376, 87, "Log Message", 0},
      {kIdLogList, ControlKind::kListBox, 15, 269, 362, 73, "", kVScroll | kBorder | kNotify},
      {kIdStatusLamp, ControlKind::kFrame, 360, 347, 20, 11, "", kWhiteFrame},
  };
  return t;
}

// Lays out one child panel from two lists, the version-up page and the console. Some hidden NXP
// controls lie under the visible Start button: Start covers x 95 to 250 and y 115 to 174, and the
// NXP progress bar at x 110, y 134 falls inside that. Showing them therefore also means moving or
// hiding Start. The doubled ampersand in "NXP && ARM" displays as a single one.
DialogTemplate VersionUpTemplate() {
  DialogTemplate t;
  t.id = kIdVersionUpPanel;
  t.caption = "";
  t.w = 631;
  t.h = 255;
  t.child = true;
  t.system_menu = false;
  // This has to be a reference: the assignment below and the insert at the end both write through
  // it, and a copy would leave the returned template without controls.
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
  // The diagnostic console, right of the visible page (x from 366), in the
  // groups the console view shows; controls that only some commands use are
  // hidden, and those sharing a place belong to different commands.
  const uint32_t H = kHidden;
  // The parameter grid: four slots of a label and an edit per row.
  auto slot = [](int i) { return 370 + 64 * i; };
  // Places a hidden label in slot i of the row at y. The label is 8 high and the edit beside it
  // 12, so two units down centres it: slot 2 of row b2 gives x 370 + 128 = 498 and y 72 + 2 = 74.
  // Labels given the same slot and row overlap exactly.
  auto label = [&](int id, int i, int y, const char* text) {
    return ControlTemplate{id, ControlKind::kStatic, slot(i), y + 2, 34, 8, text, H};
  };
  // The edit starts where the 34-unit label ends and is 26 wide, so it leaves a gap of 4 in the
  // 64-unit slot. In slot 3 it runs from 562 + 34 = 596 to 622, inside the Command group's right
  // edge at 630; a fifth slot would not fit.
  auto edit = [&](int id, int i, int y, const char* text) {
    return ControlTemplate{id, ControlKind::kEdit, slot(i) + 34, y, 26, 12, text, H};
  };
  // Rows of the command group; the console ends above the tab's lower edge.
  constexpr int b0 = 44, b1 = 58, b2 = 72, b3 = 85, b4 = 98, b5 = 111;
  // Fields that start with H stay out of sight until code shows them for a command. Send, Read,
  // Write, DC On and the LPC list start disabled and wait for code to enable them. The kGroupStart
  // on SPI(Elite) opens the radio group and the one on Serial Config ends it, so a control
  // inserted between them would join the group. The lowest parameter row ends at 111 + 12 = 123,
  // four units above the Command group's edge at 127.
  std::vector<ControlTemplate> console = {
      // Driver and serial interface.
      {-1, ControlKind::kGroupBox, 366, 0, 264, 34, "Driver and serial interface", 0},
      {ids::kDriverStart, ControlKind::kButton, 370, 9, 52, 11, "Driver Start", 0},
      // 50 units apart: a wider gap before each circle than between a circle
      // and its own label, so each label reads as its circle's.
      {ids::kSerialSpiElite, ControlKind::kRadioButton, 426, 10, 50, 10, "SPI(Elite)", H | kGroupStart},
      {ids::kSerialI2cElite, ControlKind::kRadioButton, 476, 10, 50, 10, "I2C(Elite)", H},
      {ids::kSerialSpiLpc, ControlKind::kRadioButton, 526, 10, 50, 10, "SPI(LPC)", H | kChecked},
      {ids::kSerialI2cLpc, ControlKind::kRadioButton, 576, 10, 50, 10, "I2C(LPC)", H},
      {ids::kSerialConfigButton, ControlKind::kButton, 426, 21, 54, 11, "Serial Config", kGroupStart},
      {ids::kScreenConfigButton, ControlKind::kButton, 484, 21, 54, 11, "Screen Config", 0},
      {ids::kGraphConfigButton, ControlKind::kButton, 542, 21, 54, 11, "Graph Config", 0},
      // The command list and its parameter fields.
      {-1, ControlKind::kGroupBox, 366, 35, 264, 92, "Command", 0},
      {ids::kCommandList, ControlKind::kComboBox, 370, b0, 120, 120, "", kGroupStart},
      {ids::kSend, ControlKind::kButton, 494, b0 - 1, 40, 13, "Send", kDisabled},
      {ids::kTraditionalFormat, ControlKind::kCheckBox, 542, b0 + 1, 80, 10, "Traditional Format", 0},
      {ids::kStateCombo, ControlKind::kComboBox, 370, b1, 50, 60, "", H},
      {ids::kAutoCheck, ControlKind::kCheckBox, 424, b1 + 1, 28, 10, "Auto", H},
      {ids::kStateTimeLabel, ControlKind::kStatic, 454, b1 + 2, 42, 8, "", H},
      {ids::kStateTime, ControlKind::kEdit, 498, b1, 30, 12, "8333", H},
      {ids::kCheckSumLabel, ControlKind::kStatic, 532, b1 + 2, 48, 8, "CheckSum(Hex)", H},
      {ids::kCheckSum, ControlKind::kEdit, 582, b1, 34, 12, "100000", H},
      {ids::kModeLabel, ControlKind::kStatic, 370, b1 + 2, 22, 8, "Mode", H},
      {ids::kModeCombo, ControlKind::kComboBox, 394, b1, 100, 80, "", H},
      {ids::kInversionCombo, ControlKind::kComboBox, 394, b1, 100, 80, "", H},
      {ids::kCalModeLabel, ControlKind::kStatic, 370, b1 + 2, 22, 8, "Mode", H},
      {ids::kCalModeCombo, ControlKind::kComboBox, 394, b1, 64, 60, "", H},
      {ids::kTouchNumLabel, ControlKind::kStatic, 370, b1 + 2, 36, 8, "Touch Num", H},
      {ids::kTouchNumCombo, ControlKind::kComboBox, 408, b1, 30, 100, "", H},
      {ids::kSmoothingCheck, ControlKind::kCheckBox, 370, b1 + 1, 50, 10, "Smoothing", H | kChecked},
      {ids::kXSqrtCheck, ControlKind::kCheckBox, 370, b1 + 1, 34, 10, "X Sqrt", H},
      {ids::kYSqrtCheck, ControlKind::kCheckBox, 408, b1 + 1, 34, 10, "Y Sqrt", H},
      {ids::kMaxTouchCombo, ControlKind::kComboBox, 446, b1, 30, 100, "", H},
      {ids::kReverseOnlyCheck, ControlKind::kCheckBox, 370, b1 + 1, 50, 10, "ReverseOnly", H},
      label(ids::kCoordSLabel, 0, b2, "Coord_S"),
      label(ids::kXGateALabel, 0, b2, "X GATE A"),
      label(ids::kDetectTimeLabel, 0, b2, "Detect Time"),
      {ids::kSyncCheck, ControlKind::kCheckBox, 370, b2 + 1, 40, 10, "SYNC", H},
      edit(ids::kParam1, 0, b2, "49"),
      label(ids::kCoordDLabel, 1, b2, "Coord_D"),
      label(ids::kXGateBLabel, 1, b2, "X GATE B"),
      label(ids::kActiveLabel, 1, b2, "Active"),
      label(ids::kCalFactorLabel, 1, b2, "Cal Factor"),
      edit(ids::kParam2, 1, b2, "87"),
      label(ids::kMaxDisLabel, 2, b2, "MaxDis"),
      label(ids::kIdleLabel, 2, b2, "Idle"),
      label(ids::kFrameCountLabel, 2, b2, "Frame Cnt"),
      edit(ids::kScanIdle, 2, b2, "6"),
      label(ids::kJitterThLabel, 3, b2, "JitterTh"),
      edit(ids::kJitterTh, 3, b2, "0"),
      label(ids::kAppcXLabel, 0, b3, "APPC_X"),
      label(ids::kYGateALabel, 0, b3, "Y GATE A"),
      edit(ids::kParam3, 0, b3, "0"),
      label(ids::kAppcYLabel, 1, b3, "APPC_Y"),
      label(ids::kYGateBLabel, 1, b3, "Y GATE B"),
      edit(ids::kParam4, 1, b3, "0"),
      label(ids::kALabel, 2, b3, "A"),
      edit(ids::kA, 2, b3, "0.0"),
      label(ids::kBLabel, 3, b3, "B"),
      edit(ids::kB, 3, b3, "0.0"),
      label(ids::kXthLabel, 0, b4, "XTH"),
      edit(ids::kXth, 0, b4, "0"),
      label(ids::kYthLabel, 1, b4, "YTH"),
      edit(ids::kYth, 1, b4, "0"),
      label(ids::kThMaxLabel, 2, b4, "THMAX"),
      edit(ids::kThMax, 2, b4, "0"),
      label(ids::kKpLabel, 3, b4, "KP"),
      edit(ids::kKp, 3, b4, "0"),
      label(ids::kXaLabel, 0, b5, "XA"),
      edit(ids::kXa, 0, b5, "0.0"),
      label(ids::kYaLabel, 1, b5, "YA"),
      edit(ids::kYa, 1, b5, "0.0"),
      label(ids::kPxOffLabel, 2, b5, "PXOFF"),
      edit(ids::kPxOff, 2, b5, "0.0"),
      label(ids::kPyOffLabel, 3, b5, "PYOFF"),
      edit(ids::kPyOff, 3, b5, "0.0"),
      {ids::kSpare1035, ControlKind::kStatic, 560, b0, 10, 8, "", H},
      {ids::kSpare1036, ControlKind::kStatic, 572, b0, 10, 8, "", H},
      {ids::kSpare1037, ControlKind::kStatic, 584, b0, 10, 8, "", H},
      {ids::kSpare1066, ControlKind::kStatic, 596, b0, 10, 8, "", H},
      {ids::kSpare1065, ControlKind::kStatic, 608, b0, 10, 8, "", H},
      // Register access.
      {-1, ControlKind::kGroupBox, 366, 128, 112, 36, "Register", 0},
      {-1, ControlKind::kStatic, 370, 138, 22, 8, "Bank", 0},
      {-1, ControlKind::kStatic, 394, 138, 22, 8, "Reg", 0},
      {-1, ControlKind::kStatic, 418, 138, 22, 8, "Data", 0},
      {ids::kRegisterBank, ControlKind::kEdit, 370, 148, 22, 12, "00", kGroupStart},
      {ids::kRegisterAddress, ControlKind::kEdit, 394, 148, 22, 12, "00", 0},
      {ids::kRegisterData, ControlKind::kEdit, 418, 148, 22, 12, "00", 0},
      {ids::kRegRead, ControlKind::kButton, 444, 136, 30, 12, "Read", kDisabled},
      {ids::kRegWrite, ControlKind::kButton, 444, 149, 30, 12, "Write", kDisabled},
      // The DC map and its options.
      {-1, ControlKind::kGroupBox, 482, 128, 148, 36, "DC map", 0},
      {-1, ControlKind::kStatic, 486, 139, 22, 8, "Sense", 0},
      {ids::kSenseLines, ControlKind::kEdit, 508, 137, 24, 12, "48", kGroupStart},
      {-1, ControlKind::kStatic, 538, 139, 22, 8, "Drive", 0},
      {ids::kDriveLines, ControlKind::kEdit, 560, 137, 24, 12, "87", 0},
      {ids::kDcOnOff, ControlKind::kButton, 590, 137, 36, 12, "DC On", kDisabled},
      // Within the group's 4-unit margin, like the row above.
      {ids::kGraphCheck, ControlKind::kCheckBox, 486, 151, 32, 10, "Graph", 0},
      {ids::kExtSyncCheck, ControlKind::kCheckBox, 521, 151, 38, 10, "ExtSync", 0},
      {ids::kParameterCheck, ControlKind::kCheckBox, 562, 151, 64, 10, "Parameter check", 0},
      // Calibration and the controller's lines.
      {-1, ControlKind::kGroupBox, 366, 165, 112, 38, "Calibration and lines", 0},
      {ids::kCalibration, ControlKind::kButton, 370, 174, 42, 12, "Calibration", H | kGroupStart},
      {ids::kCalibrationOn, ControlKind::kButton, 416, 174, 26, 12, "ON", 0},
      {ids::kCalibrationOff, ControlKind::kButton, 444, 174, 26, 12, "OFF", 0},
      {ids::kResetLine, ControlKind::kCheckBox, 370, 189, 34, 10, "Reset", kChecked | kDisabled},
      {ids::kOscStartLine, ControlKind::kCheckBox, 408, 189, 56, 10, "OSC_START", kDisabled},
      // The LPC bridge's report configuration.
      {-1, ControlKind::kGroupBox, 482, 165, 148, 38, "LPC configuration", 0},
      // The closed list is about 15 units high: the check box goes below it
      // and keeps the group's 4-unit margin above the frame.
      {ids::kLpcConfig, ControlKind::kComboBox, 486, 173, 140, 80, "", kDisabled | kGroupStart},
      {ids::kForceTouchInfo, ControlKind::kCheckBox, 486, 189, 110, 10, "Force to show touch info", 0},
      // The firmware file of the console's flash commands.
      {-1, ControlKind::kGroupBox, 366, 204, 264, 25, "Firmware", 0},
      {ids::kLoadConsoleFirmware, ControlKind::kButton, 370, 213, 54, 12, "Load firmware..", H | kGroupStart},
      {ids::kConsoleFirmwarePath, ControlKind::kEdit, 428, 213, 118, 12, "", kReadOnly | H},
      {ids::kUpdateFirmwareButton, ControlKind::kButton, 550, 213, 76, 12, "Update Firmware", 0},
  };
  c.insert(c.end(), console.begin(), console.end());
  return t;
}

// The radio group begins at the hidden, disabled SPI(Elite) button and ends before the group box,
// which carries the next kGroupStart. SPI(Elite) spans x 141 to 186 and I2C(LPC) x 156 to 201 on
// the same line, so showing the Elite pair needs a new arrangement. No radio is checked here; the
// dialog's code has to set the current mode.
DialogTemplate SerialConfigTemplate() {
  DialogTemplate t;
  t.id = kIdSerialConfig;
  t.caption = "Serial Interface Preference";
  t.w = 266;
  t.h = 174;
  // Combo box heights count the opened list: the slave address box runs from y 119 to 255 although
  // the dialog is only 174 high. Ids 1 and 2 are the Windows values IDOK and IDCANCEL.
  t.controls = {
      {1, ControlKind::kButton, 147, 153, 50, 14, "OK", kDefaultButton | kGroupStart},
      {2, ControlKind::kButton, 209, 153, 50, 14, "Cancel", 0},
      {serial_ids::kSpiElite, ControlKind::kRadioButton, 141, 23, 45, 10, "SPI(Elite)",
       kGroupStart | kHidden | kDisabled},
      {serial_ids::kI2cElite, ControlKind::kRadioButton, 195, 23, 46, 10, "I2C(Elite)", kHidden | kDisabled},
      {serial_ids::kSpiLpc, ControlKind::kRadioButton, 69, 23, 44, 10, "SPI(LPC)", 0},
      {serial_ids::kI2cLpc, ControlKind::kRadioButton, 156, 23, 45, 10, "I2C(LPC)", 0},
      {-1, ControlKind::kGroupBox, 7, 7, 252, 41, "Serial Interface", kGroupStart},
      {serial_ids::kSpiClock, ControlKind::kComboBox, 112, 63, 64, 97, "", 0},
      {-1, ControlKind::kStatic, 37, 65, 66, 8, "SPI Clock Frequency", 0},
      {serial_ids::kI2cClock, ControlKind::kComboBox, 112, 91, 64, 60, "", 0},
      {-1, ControlKind::kStatic, 37, 93, 67, 8, "I2C Clock Frequency", 0},
      {serial_ids::kSlaveAddress, ControlKind::kComboBox, 112, 119, 48, 136, "", 0},
      {-1, ControlKind::kStatic, 37, 121, 60, 8, "I2C Slave Address", 0},
  };
  return t;
}

// There is no OK or Cancel button among the controls, so the dialog's code cannot wait for one
// before it takes over a changed check box.
DialogTemplate ScreenConfigTemplate() {
  DialogTemplate t;
  t.id = kIdScreenConfig;
  t.caption = "Screen";
  t.w = 109;
  t.h = 97;
  t.controls = {
      {screen_ids::kSwapXY, ControlKind::kCheckBox, 30, 18, 43, 10, "Swap XY", kGroupStart},
      {screen_ids::kReverseX, ControlKind::kCheckBox, 30, 36, 49, 10, "Reverse X", 0},
      {screen_ids::kReverseY, ControlKind::kCheckBox, 30, 57, 49, 10, "Reverse Y", 0},
  };
  return t;
}

DialogTemplate GraphConfigTemplate() {
  DialogTemplate t;
  t.id = kIdGraphConfig;
  t.caption = "Graph Control";
  t.w = 172;
  t.h = 81;
  // Both edits are empty here, so the starting texts "8000" and "1000" from graph_control.h have
  // to be filled in by code. kDigitsOnly keeps out a minus sign, which ApplyFixZ does not need: it
  // turns 8000 into the range -8000 to 8000.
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

// The three device buttons form one radio group: kGroupStart on LPC1114 opens it and the one on
// Start closes it. None is checked, so code has to preselect a device or cope with no choice. The
// path field is read-only, so its text comes from code and not from typing.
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

// An unknown id gives an empty string, so a caller cannot tell a missing entry from an empty one.
// A new text needs both an id and a case here.
std::string String(int id) {
  switch (id) {
    case kIdsAboutBox: return "&About Tivara...";
    case kIdsSocketsInitFailed: return "Windows sockets initialization failed.";
    default: return "";
  }
}

QImage Icon() {
  QImage img(32, 32, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so without this fill the corners outside the rounded
  // square would show leftovers.
  img.fill(Qt::transparent);
  // Declared after img and therefore destroyed before it, since a painter must not outlive the
  // image it draws on.
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(30, 90, 170));
  // The square is drawn with a brush and no pen, so it has no outline; the pen set afterwards is
  // for the two strokes, which meet at (16, 25).
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(1, 1, 30, 30, 5, 5);
  p.setPen(QPen(Qt::white, 4));
  p.drawLine(8, 8, 16, 25);
  p.drawLine(16, 25, 24, 8);
  return img;
}

// Any other id gives a null QImage, which a caller can detect with isNull().
QImage IconById(int id) { return id == kIdIcon ? Icon() : QImage(); }

// Tests for kIdLampRunning alone, so every other id, a mistyped one included, yields the red
// square rather than a null image.
QImage Bitmap(int id) {
  // This format has no alpha channel, so the area around the shape must be painted in the
  // background colour instead of left transparent.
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
