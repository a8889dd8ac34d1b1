/*
 * Builds the script runner panel as plain data: its one function fills a fresh DialogTemplate with
 * size, flags and control rows and returns it by value, so a caller can change its copy freely.
 */
#include "script_panel_template.h"

#include "resources.h"
#include "script_runner_ids.h"

namespace nubrio::res {

framework::DialogTemplate ScriptPanelTemplate() {
  using framework::ControlKind;
  using namespace framework;  // style bits
  namespace ids = script_runner_ids;
  DialogTemplate t;
  t.id = kIdScriptPanel;
  t.caption = "";
  t.w = 639;
  t.h = 212;
  t.child = true;
  t.system_menu = false;
  // Frames and their contents are tied by coordinates alone. The Control frame spans y 72 to 72 +
  // 109 = 181 and the Step button ends at 156 + 14 = 170, so a frame and its rows must move
  // together.
  t.controls = {
      {ids::kMonitorList, ControlKind::kListBox, 10, 43, 464, 133, "", kVScroll | kBorder},
      {ids::kScriptPath, ControlKind::kEdit, 65, 14, 337, 15, "", kReadOnly},
      {-1, ControlKind::kStatic, 18, 17, 32, 8, "Script File", 0},
      {ids::kStartStop, ControlKind::kButton, 522, 104, 46, 13, "Start", 0},
      {ids::kBreakContinue, ControlKind::kButton, 522, 129, 46, 13, "Break", 0},
      {ids::kStep, ControlKind::kButton, 522, 156, 47, 14, "Step", 0},
      {-1, ControlKind::kGroupBox, 512, 72, 66, 109, "Control", 0},
      {-1, ControlKind::kGroupBox, 7, 33, 479, 148, "Script Monitor", 0},
      {ids::kMonitor, ControlKind::kCheckBox, 525, 85, 40, 10, "Monitor", 0},
      {ids::kLoadScript, ControlKind::kButton, 521, 15, 52, 15, "Load Script...", 0},
      {ids::kGraph, ControlKind::kCheckBox, 520, 39, 35, 10, "Graph", kDisabled},
      {ids::kTraditionalFormat, ControlKind::kCheckBox, 520, 52, 74, 10, "Traditional Format", 0},
  };
  return t;
}

}  // namespace nubrio::res
