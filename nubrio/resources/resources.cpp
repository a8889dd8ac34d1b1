#include "resources.h"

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
  t.menu = {{"File", {{32773, "Exit"}}}, {"Help", {{32779, "Version"}}}};
  t.controls = {
      {1000, ControlKind::kTabControl, 7, 7, 365, 250, "", 0},
      {-1, ControlKind::kGroupBox, 7, 259, 376, 87, "Log Message", 0},
      {1001, ControlKind::kListBox, 15, 269, 362, 73, "", kVScroll | kBorder | kNotify},
      {1192, ControlKind::kFrame, 360, 347, 20, 11, "", kWhiteFrame},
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
      {1201, ControlKind::kRadioButton, 151, 17, 33, 10, "NXP", kHidden | kGroupStart},
      {1202, ControlKind::kRadioButton, 80, 18, 33, 10, "ARM", kHidden},
      {1206, ControlKind::kRadioButton, 228, 17, 55, 10, "NXP && ARM", kHidden},
      {1207, ControlKind::kStatic, 54, 42, 12, 8, "File", kGroupStart},
      {1118, ControlKind::kEdit, 74, 40, 184, 14, "", kReadOnly},
      {1119, ControlKind::kButton, 266, 41, 50, 14, "Load File..", 0},
      {1112, ControlKind::kProgressBar, 110, 80, 125, 11, "", kBorder},
      {1017, ControlKind::kEdit, 244, 82, 17, 15, "", kReadOnly | kCentred},
      {1203, ControlKind::kStatic, 266, 82, 23, 13, "%", 0},
      {1204, ControlKind::kStatic, 39, 107, 30, 8, "File(NXP)", kHidden},
      {1114, ControlKind::kEdit, 74, 105, 184, 14, "", kReadOnly | kHidden},
      {1113, ControlKind::kButton, 266, 105, 50, 14, "Load File..", kHidden},
      {1205, ControlKind::kStatic, 77, 120, 45, 8, "Update Drive", kHidden},
      {1210, ControlKind::kComboBox, 129, 120, 48, 100, "", kHidden},
      {1120, ControlKind::kProgressBar, 110, 134, 125, 11, "", kBorder | kHidden},
      {1018, ControlKind::kEdit, 241, 136, 17, 15, "", kReadOnly | kCentred | kHidden},
      {1208, ControlKind::kStatic, 263, 136, 23, 13, "%", kHidden},
      {1111, ControlKind::kButton, 95, 115, 155, 59, "Start", 0},
      {1211, ControlKind::kButton, 301, 159, 35, 16, "Cancel", kDisabled},
      {-1, ControlKind::kGroupBox, 45, 182, 243, 36, "", 0},
      {1115, ControlKind::kButton, 60, 192, 56, 19, "Version Check", 0},
      {1116, ControlKind::kEdit, 132, 194, 143, 14, "", kReadOnly | kCentred},
      {1212, ControlKind::kButton, 299, 190, 41, 21, "Reset", 0},
      {1117, ControlKind::kEdit, 206, 234, 133, 14, "", kHidden},
      {1209, ControlKind::kButton, 347, 218, 37, 21, "Delete", kHidden},
  };
  // The diagnostic console: right of the visible page, or hidden.
  const uint32_t H = kHidden;
  std::vector<ControlTemplate> console = {
      {1029, ControlKind::kButton, 400, 5, 60, 14, "Driver Start", 0},
      {1030, ControlKind::kRadioButton, 470, 5, 40, 10, "SPI(Elite)", H | kGroupStart},
      {1031, ControlKind::kRadioButton, 512, 5, 40, 10, "I2C(Elite)", H},
      {1069, ControlKind::kRadioButton, 554, 5, 36, 10, "SPI(LPC)", H | kChecked},
      {1102, ControlKind::kRadioButton, 592, 5, 36, 10, "I2C(LPC)", H},
      {1074, ControlKind::kButton, 470, 17, 50, 12, "Serial Config", kGroupStart},
      {1080, ControlKind::kButton, 524, 17, 50, 12, "Screen Config", 0},
      {1072, ControlKind::kButton, 578, 17, 50, 12, "Graph Config", 0},
      {1092, ControlKind::kButton, 400, 21, 60, 12, "Update Firmware", 0},
      {1020, ControlKind::kComboBox, 400, 36, 100, 120, "", 0},
      {1032, ControlKind::kButton, 504, 36, 40, 14, "Send", kDisabled},
      {1033, ControlKind::kComboBox, 400, 52, 60, 60, "", H},
      {1025, ControlKind::kCheckBox, 464, 52, 30, 10, "Auto", H},
      {1093, ControlKind::kStatic, 400, 66, 50, 8, "", H},
      {1034, ControlKind::kEdit, 452, 64, 40, 12, "8333", H},
      {1094, ControlKind::kStatic, 496, 66, 50, 8, "CheckSum(Hex)", H},
      {1014, ControlKind::kEdit, 548, 64, 40, 12, "100000", H},
      {1049, ControlKind::kStatic, 400, 80, 30, 8, "Coord_S", H},
      {1195, ControlKind::kStatic, 400, 80, 30, 8, "X GATE A", H},
      {1123, ControlKind::kStatic, 400, 80, 30, 8, "Detect Time", H},
      {1051, ControlKind::kEdit, 432, 78, 30, 12, "49", H},
      {1050, ControlKind::kStatic, 466, 80, 30, 8, "Coord_D", H},
      {1196, ControlKind::kStatic, 466, 80, 30, 8, "X GATE B", H},
      {1109, ControlKind::kStatic, 466, 80, 30, 8, "Active", H},
      {1052, ControlKind::kEdit, 498, 78, 30, 12, "87", H},
      {1053, ControlKind::kStatic, 532, 80, 30, 8, "MaxDis", H},
      {1108, ControlKind::kStatic, 532, 80, 30, 8, "Idle", H},
      {1054, ControlKind::kEdit, 564, 78, 30, 12, "6", H},
      {1055, ControlKind::kStatic, 400, 94, 30, 8, "JitterTh", H},
      {1056, ControlKind::kEdit, 432, 92, 30, 12, "0", H},
      {1057, ControlKind::kStatic, 466, 94, 30, 8, "APPC_X", H},
      {1197, ControlKind::kStatic, 466, 94, 30, 8, "Y GATE A", H},
      {1059, ControlKind::kEdit, 498, 92, 30, 12, "0", H},
      {1058, ControlKind::kStatic, 532, 94, 30, 8, "APPC_Y", H},
      {1198, ControlKind::kStatic, 532, 94, 30, 8, "Y GATE B", H},
      {1060, ControlKind::kEdit, 564, 92, 30, 12, "0", H},
      {1061, ControlKind::kCheckBox, 598, 92, 30, 10, "Smoothing", H | kChecked},
      {1067, ControlKind::kStatic, 400, 108, 20, 8, "XTH", H},
      {1082, ControlKind::kEdit, 422, 106, 24, 12, "0", H},
      {1068, ControlKind::kStatic, 450, 108, 20, 8, "YTH", H},
      {1083, ControlKind::kEdit, 472, 106, 24, 12, "0", H},
      {1077, ControlKind::kStatic, 500, 108, 24, 8, "THMAX", H},
      {1088, ControlKind::kEdit, 526, 106, 24, 12, "0", H},
      {1078, ControlKind::kStatic, 554, 108, 20, 8, "KP", H},
      {1089, ControlKind::kEdit, 576, 106, 24, 12, "0", H},
      {1071, ControlKind::kStatic, 400, 122, 20, 8, "XA", H},
      {1084, ControlKind::kEdit, 422, 120, 24, 12, "0.0", H},
      {1073, ControlKind::kStatic, 450, 122, 20, 8, "YA", H},
      {1085, ControlKind::kEdit, 472, 120, 24, 12, "0.0", H},
      {1075, ControlKind::kStatic, 500, 122, 24, 8, "PXOFF", H},
      {1086, ControlKind::kEdit, 526, 120, 24, 12, "0.0", H},
      {1076, ControlKind::kStatic, 554, 122, 20, 8, "PYOFF", H},
      {1087, ControlKind::kEdit, 576, 120, 24, 12, "0.0", H},
      {1079, ControlKind::kStatic, 400, 136, 20, 8, "A", H},
      {1090, ControlKind::kEdit, 422, 134, 24, 12, "0.0", H},
      {1081, ControlKind::kStatic, 450, 136, 20, 8, "B", H},
      {1091, ControlKind::kEdit, 472, 134, 24, 12, "0.0", H},
      {1100, ControlKind::kStatic, 500, 136, 24, 8, "Mode", H},
      {1021, ControlKind::kComboBox, 526, 134, 90, 80, "", H},
      {1023, ControlKind::kComboBox, 526, 134, 90, 80, "", H},
      {1104, ControlKind::kStatic, 400, 150, 30, 8, "Cal Factor", H},
      {1105, ControlKind::kStatic, 466, 150, 30, 8, "Frame Cnt", H},
      {1106, ControlKind::kStatic, 532, 150, 30, 8, "Mode", H},
      {1022, ControlKind::kComboBox, 564, 148, 60, 60, "", H},
      {1101, ControlKind::kCheckBox, 400, 164, 34, 10, "X Sqrt", H},
      {1103, ControlKind::kCheckBox, 436, 164, 34, 10, "Y Sqrt", H},
      {1199, ControlKind::kComboBox, 472, 162, 30, 100, "", H},
      {1107, ControlKind::kCheckBox, 506, 164, 30, 10, "SYNC", H},
      {1110, ControlKind::kStatic, 540, 164, 30, 8, "Touch Num", H},
      {1024, ControlKind::kComboBox, 572, 162, 30, 100, "", H},
      {1026, ControlKind::kCheckBox, 400, 176, 50, 10, "ReverseOnly", H},
      {1035, ControlKind::kStatic, 454, 176, 10, 8, "", H},
      {1036, ControlKind::kStatic, 466, 176, 10, 8, "", H},
      {1037, ControlKind::kStatic, 478, 176, 10, 8, "", H},
      {1066, ControlKind::kStatic, 490, 176, 10, 8, "", H},
      {1065, ControlKind::kStatic, 502, 176, 10, 8, "", H},
      {1095, ControlKind::kButton, 400, 188, 50, 12, "Load firmware..", H},
      {1097, ControlKind::kEdit, 452, 188, 170, 12, "", kReadOnly | H},
      {1044, ControlKind::kEdit, 400, 204, 20, 12, "00", 0},
      {1045, ControlKind::kEdit, 424, 204, 20, 12, "00", 0},
      {1046, ControlKind::kEdit, 448, 204, 20, 12, "00", 0},
      {1047, ControlKind::kButton, 472, 204, 30, 12, "Read", kDisabled},
      {1048, ControlKind::kButton, 504, 204, 30, 12, "Write", kDisabled},
      {1038, ControlKind::kEdit, 538, 204, 20, 12, "48", 0},
      {1039, ControlKind::kEdit, 562, 204, 20, 12, "87", 0},
      {1040, ControlKind::kButton, 586, 204, 36, 12, "DC On", kDisabled},
      {1041, ControlKind::kCheckBox, 400, 220, 30, 10, "Graph", 0},
      {1042, ControlKind::kCheckBox, 432, 220, 60, 10, "Parameter check", 0},
      {1043, ControlKind::kCheckBox, 494, 220, 70, 10, "Traditional Format", 0},
      {1096, ControlKind::kCheckBox, 566, 220, 40, 10, "ExtSync", 0},
      {1062, ControlKind::kButton, 400, 232, 40, 12, "Calibration", H},
      {1098, ControlKind::kButton, 444, 232, 24, 12, "ON", 0},
      {1099, ControlKind::kButton, 470, 232, 24, 12, "OFF", 0},
      {1063, ControlKind::kCheckBox, 498, 232, 30, 10, "Reset", kChecked | kDisabled},
      {1064, ControlKind::kCheckBox, 530, 232, 40, 10, "OSC_START", kDisabled},
      {1070, ControlKind::kComboBox, 400, 244, 110, 80, "", kDisabled},
      {1015, ControlKind::kCheckBox, 514, 244, 100, 10, "Force to show touch info", 0},
  };
  c.insert(c.end(), console.begin(), console.end());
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
      {1073, ControlKind::kEdit, 58, 26, 184, 14, "", kReadOnly},
      {1029, ControlKind::kButton, 247, 26, 50, 14, "Load File..", 0},
      {-1, ControlKind::kGroupBox, 35, 54, 218, 35, "Device Select", 0},
      {1191, ControlKind::kRadioButton, 48, 69, 45, 10, "LPC1114", kGroupStart},
      {1192, ControlKind::kRadioButton, 118, 68, 50, 10, "LPC11U14", 0},
      {1200, ControlKind::kRadioButton, 196, 68, 30, 10, "ARM", 0},
      {1081, ControlKind::kButton, 115, 102, 50, 14, "Start", kGroupStart},
      {1082, ControlKind::kProgressBar, 78, 134, 125, 11, "", kBorder},
      {1014, ControlKind::kEdit, 209, 136, 17, 15, "", kReadOnly | kCentred},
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
