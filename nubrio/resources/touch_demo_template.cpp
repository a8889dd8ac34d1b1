/*
 * Builds the touch demo panel as plain data: one function fills a DialogTemplate and returns it by
 * value. The rows form three columns: sampling settings on the left, dummy counts above the window
 * settings in the middle, run and output controls on the right. Working controls are identified by
 * the constants in td, while captions and frames carry -1.
 */
#include "touch_demo_template.h"

#include "resources.h"
#include "touch_demo_ids.h"

namespace nubrio::res {

framework::DialogTemplate TouchDemoTemplate() {
  using framework::ControlKind;
  using namespace framework;  // style bits
  DialogTemplate t;
  t.id = kIdTouchDemoPanel;
  t.caption = "";
  // The size has to cover the outermost rows: the Output frame ends at 270 + 78 = 348 of 355, and
  // the Sampling frame at 5 + 222 = 227 of 232. A row placed beyond these edges needs a larger
  // panel.
  t.w = 355;
  t.h = 232;
  // A child with no system menu and no caption of its own, meant to sit inside another window.
  t.child = true;
  t.system_menu = false;
  // A row reads id, kind, x, y, width, height, text, style. A caption sits 2 units below the top
  // of its field, as Sense line at y 76 beside its box at 74, so both rows must shift together.
  // Combo heights are not those of the closed box: Code starts at 18 and 18 + 60 = 78 passes the
  // next two combos at 36 and 54. Code length and Sample Num are read-only, and Set Params starts
  // hidden.
  t.controls = {
      // Sampling: code type, integration, panel size.
      {-1, ControlKind::kGroupBox, 7, 5, 160, 222, "Sampling", 0},
      {-1, ControlKind::kStatic, 14, 20, 60, 8, "Code", 0},
      {td::kCode, ControlKind::kComboBox, 80, 18, 80, 60, "", kGroupStart},
      {-1, ControlKind::kStatic, 14, 38, 64, 8, "Integral / Derivation", 0},
      {td::kIntegral, ControlKind::kComboBox, 80, 36, 80, 80, "", 0},
      {-1, ControlKind::kStatic, 14, 56, 60, 8, "mode", 0},
      {td::kMode, ControlKind::kComboBox, 80, 54, 80, 70, "", 0},
      {-1, ControlKind::kStatic, 14, 76, 60, 8, "Sense line", 0},
      {td::kSenseLine, ControlKind::kEdit, 80, 74, 40, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 14, 92, 60, 8, "Drive line", 0},
      {td::kDriveLine, ControlKind::kEdit, 80, 90, 40, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 14, 108, 60, 8, "div N", 0},
      {td::kDivN, ControlKind::kEdit, 80, 106, 40, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 14, 124, 60, 8, "Code length", 0},
      {td::kCodeLength, ControlKind::kEdit, 80, 122, 40, 12, "", kReadOnly},
      {-1, ControlKind::kStatic, 14, 140, 60, 8, "Sample Num", 0},
      {td::kSampleNum, ControlKind::kEdit, 80, 138, 40, 12, "", kReadOnly},
      {-1, ControlKind::kStatic, 14, 160, 60, 8, "Threshold", 0},
      {td::kThreshold, ControlKind::kEdit, 80, 158, 40, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 14, 176, 60, 8, "Code Set", 0},
      {td::kCodeSet, ControlKind::kEdit, 80, 174, 40, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 14, 192, 60, 8, "Cal Num", 0},
      {td::kCalNum, ControlKind::kEdit, 80, 190, 40, 12, "", kDigitsOnly},
      {td::kSetParams, ControlKind::kButton, 80, 208, 50, 14, "Set Params", kHidden},
      // Dummy samples.
      {-1, ControlKind::kGroupBox, 174, 5, 90, 84, "Dummy Num", 0},
      {-1, ControlKind::kStatic, 181, 20, 40, 8, "After V", 0},
      {td::kAfterV, ControlKind::kEdit, 222, 18, 34, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 181, 36, 40, 8, "After reset", 0},
      {td::kAfterReset, ControlKind::kEdit, 222, 34, 34, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 181, 52, 40, 8, "After data", 0},
      {td::kAfterData, ControlKind::kEdit, 222, 50, 34, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 181, 68, 40, 8, "Before V", 0},
      {td::kBeforeV, ControlKind::kEdit, 222, 66, 34, 12, "", kDigitsOnly},
      // The demo window.
      {-1, ControlKind::kGroupBox, 174, 95, 90, 132, "Window", 0},
      {-1, ControlKind::kStatic, 181, 110, 40, 8, "width", 0},
      {td::kWidth, ControlKind::kEdit, 222, 108, 34, 12, "", kDigitsOnly},
      {-1, ControlKind::kStatic, 181, 126, 40, 8, "height", 0},
      {td::kHeight, ControlKind::kEdit, 222, 124, 34, 12, "", kDigitsOnly},
      {td::kSwapXY, ControlKind::kCheckBox, 181, 144, 70, 10, "Swap XY", 0},
      {td::kReverseX, ControlKind::kCheckBox, 181, 158, 70, 10, "Reverse X", 0},
      {td::kReverseY, ControlKind::kCheckBox, 181, 172, 70, 10, "Reverse Y", 0},
      {td::kClear, ControlKind::kButton, 181, 192, 50, 14, "Clear", 0},
      // Run.
      {td::kStart, ControlKind::kButton, 272, 10, 70, 16, "Start", kDefaultButton},
      {td::kCalibrate, ControlKind::kButton, 272, 32, 70, 16, "Calibrate", 0},
      {-1, ControlKind::kGroupBox, 270, 95, 78, 78, "Output", 0},
      {td::kLogUpdate, ControlKind::kCheckBox, 277, 110, 66, 10, "LogUpdate", 0},
      {td::kDumpGraph, ControlKind::kCheckBox, 277, 126, 66, 10, "Dump(Graph)", 0},
      {td::kDumpText, ControlKind::kCheckBox, 277, 142, 66, 10, "Dump Text", 0},
  };
  return t;
}

}  // namespace nubrio::res
