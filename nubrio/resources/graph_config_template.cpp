/*
 * Builds the Graph Control dialog's layout as a template value whose control ids come from the
 * shared id header.
 */
#include "nubrio/resources/graph_config_template.h"

namespace nubrio::res {

framework::DialogTemplate GraphConfigTemplate() {
  using framework::ControlKind;
  namespace id = graph_config;
  framework::DialogTemplate t;
  t.id = kIdGraphConfig;
  t.caption = "Graph Control";
  t.w = 172;
  t.h = 81;
  // The combo box's 61 units include its opened list, so the Z limit edit at y 30 can lie within
  // its span from 14 to 75.
  t.controls = {
      {id::kViewPoint, ControlKind::kComboBox, 75, 14, 73, 61, "", framework::kGroupStart},
      {-1, ControlKind::kStatic, 29, 17, 34, 8, "View Point", 0},
      {id::kFixZ, ControlKind::kCheckBox, 25, 33, 44, 11, "Fix Z-axis", framework::kGroupStart},
      {id::kZLimit, ControlKind::kEdit, 75, 30, 73, 15, "", framework::kDigitsOnly},
      {id::kSetArrow, ControlKind::kCheckBox, 25, 53, 65, 11, "Set Arrow if Z >",
       framework::kGroupStart},
      {id::kArrowThreshold, ControlKind::kEdit, 94, 50, 49, 15, "",
       framework::kDigitsOnly},
  };
  return t;
}

}  // namespace nubrio::res
