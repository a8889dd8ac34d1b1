// Control ids of the version-up panel (template 133), written once: the
// template, the panel, the report handler, the workers and the tests use
// these names.
#pragma once

namespace nubrio::ids {

// The version-up page.
inline constexpr int kRadioNxp = 1201;
inline constexpr int kRadioArm = 1202;
// The device radios are not numbered in a row: 1203 to 1205 belong to a percent sign and two
// labels, so a loop from kRadioNxp to this id would reach them too.
inline constexpr int kRadioNxpArm = 1206;
inline constexpr int kFileLabel = 1207;
inline constexpr int kArmPath = 1118;
inline constexpr int kLoadArm = 1119;
inline constexpr int kArmProgress = 1112;
// Holds the number alone; the sign beside it is the separate control kArmPercentSign. The number
// 1017 is also kAfterReset in the touch demo panel, so an id identifies a control only together
// with its dialog.
inline constexpr int kArmPercent = 1017;
inline constexpr int kArmPercentSign = 1203;
inline constexpr int kNxpLabel = 1204;
inline constexpr int kNxpPath = 1114;
inline constexpr int kLoadNxp = 1113;
inline constexpr int kDriveLabel = 1205;
inline constexpr int kDriveList = 1210;
inline constexpr int kNxpProgress = 1120;
inline constexpr int kNxpPercent = 1018;
inline constexpr int kNxpPercentSign = 1208;
inline constexpr int kStart = 1111;
inline constexpr int kCancel = 1211;
inline constexpr int kVersionCheck = 1115;
inline constexpr int kVersionText = 1116;
inline constexpr int kReset = 1212;
inline constexpr int kAlwaysHidden = 1117;
inline constexpr int kDelete = 1209;

// The console: driver, serial interface and the dialogs it opens.
inline constexpr int kDriverStart = 1029;
inline constexpr int kSerialSpiElite = 1030;
inline constexpr int kSerialI2cElite = 1031;
// The four serial radios jump from 1031 to 1069 and 1102, so test for each id by name rather than
// by range.
inline constexpr int kSerialSpiLpc = 1069;
inline constexpr int kSerialI2cLpc = 1102;
inline constexpr int kSerialConfigButton = 1074;
inline constexpr int kScreenConfigButton = 1080;
inline constexpr int kGraphConfigButton = 1072;
inline constexpr int kUpdateFirmwareButton = 1092;

// The console: command list, Send and the parameter fields.
inline constexpr int kCommandList = 1020;
inline constexpr int kSend = 1032;
inline constexpr int kStateCombo = 1033;
inline constexpr int kAutoCheck = 1025;
inline constexpr int kStateTimeLabel = 1093;
inline constexpr int kStateTime = 1034;
inline constexpr int kCheckSumLabel = 1094;
inline constexpr int kCheckSum = 1014;
inline constexpr int kCoordSLabel = 1049;
inline constexpr int kXGateALabel = 1195;
inline constexpr int kDetectTimeLabel = 1123;
// One edit serves three labels that the template stacks in the same place: kCoordSLabel,
// kXGateALabel and kDetectTimeLabel. Showing the field takes exactly one of them, or the texts
// overprint.
inline constexpr int kParam1 = 1051;
inline constexpr int kCoordDLabel = 1050;
inline constexpr int kXGateBLabel = 1196;
inline constexpr int kActiveLabel = 1109;
inline constexpr int kParam2 = 1052;
inline constexpr int kMaxDisLabel = 1053;
inline constexpr int kIdleLabel = 1108;
// Shares its slot between kMaxDisLabel, kIdleLabel and kFrameCountLabel, whichever is shown.
inline constexpr int kScanIdle = 1054;
inline constexpr int kJitterThLabel = 1055;
inline constexpr int kJitterTh = 1056;
inline constexpr int kAppcXLabel = 1057;
inline constexpr int kYGateALabel = 1197;
inline constexpr int kParam3 = 1059;
inline constexpr int kAppcYLabel = 1058;
inline constexpr int kYGateBLabel = 1198;
inline constexpr int kParam4 = 1060;
inline constexpr int kSmoothingCheck = 1061;
inline constexpr int kXthLabel = 1067;
// Labels and edits have no fixed distance: kXthLabel to kXth is 15, kKpLabel to kKp is 11. Pair
// them by name, not by adding an offset.
inline constexpr int kXth = 1082;
inline constexpr int kYthLabel = 1068;
inline constexpr int kYth = 1083;
inline constexpr int kThMaxLabel = 1077;
inline constexpr int kThMax = 1088;
inline constexpr int kKpLabel = 1078;
inline constexpr int kKp = 1089;
inline constexpr int kXaLabel = 1071;
inline constexpr int kXa = 1084;
inline constexpr int kYaLabel = 1073;
inline constexpr int kYa = 1085;
inline constexpr int kPxOffLabel = 1075;
inline constexpr int kPxOff = 1086;
inline constexpr int kPyOffLabel = 1076;
inline constexpr int kPyOff = 1087;
inline constexpr int kALabel = 1079;
inline constexpr int kA = 1090;
inline constexpr int kBLabel = 1081;
inline constexpr int kB = 1091;
inline constexpr int kModeLabel = 1100;
inline constexpr int kModeCombo = 1021;
// Occupies the same rectangle as kModeCombo in the template, so only one of the two should be
// visible at a time.
inline constexpr int kInversionCombo = 1023;
inline constexpr int kCalFactorLabel = 1104;
inline constexpr int kFrameCountLabel = 1105;
inline constexpr int kCalModeLabel = 1106;
inline constexpr int kCalModeCombo = 1022;
inline constexpr int kXSqrtCheck = 1101;
inline constexpr int kYSqrtCheck = 1103;
inline constexpr int kMaxTouchCombo = 1199;
inline constexpr int kSyncCheck = 1107;
inline constexpr int kTouchNumLabel = 1110;
inline constexpr int kTouchNumCombo = 1024;
inline constexpr int kReverseOnlyCheck = 1026;
// The spare ids belong to empty, hidden 10 by 8 statics in the template, so their numbers are
// taken within this panel and must not be given to a new control.
inline constexpr int kSpare1035 = 1035;
inline constexpr int kSpare1036 = 1036;
inline constexpr int kSpare1037 = 1037;
inline constexpr int kSpare1066 = 1066;
inline constexpr int kSpare1065 = 1065;
inline constexpr int kLoadConsoleFirmware = 1095;
inline constexpr int kConsoleFirmwarePath = 1097;

// The console: register access, DC map, calibration and lines.
inline constexpr int kRegisterBank = 1044;
inline constexpr int kRegisterAddress = 1045;
inline constexpr int kRegisterData = 1046;
inline constexpr int kRegRead = 1047;
inline constexpr int kRegWrite = 1048;
inline constexpr int kSenseLines = 1038;
inline constexpr int kDriveLines = 1039;
inline constexpr int kDcOnOff = 1040;
inline constexpr int kGraphCheck = 1041;
inline constexpr int kParameterCheck = 1042;
// The script runner panel has its own kTraditionalFormat, 1068, which here is kYthLabel; the
// namespace decides which number is meant.
inline constexpr int kTraditionalFormat = 1043;
inline constexpr int kExtSyncCheck = 1096;
// Starts hidden, while the ON and OFF buttons next to it start visible.
inline constexpr int kCalibration = 1062;
inline constexpr int kCalibrationOn = 1098;
inline constexpr int kCalibrationOff = 1099;
inline constexpr int kResetLine = 1063;
inline constexpr int kOscStartLine = 1064;
inline constexpr int kLpcConfig = 1070;
inline constexpr int kForceTouchInfo = 1015;

}  // namespace nubrio::ids
