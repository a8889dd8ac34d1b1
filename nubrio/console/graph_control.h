// The Graph Control dialog's logic: view point, fixed Z range and the
// "Max Z" marker threshold, applied to the owning panel's graph.
//
// The dialog (CGraphConfig) only reads its controls and calls these; the
// panel is reached through GraphOwner, so this runs and is tested without a
// window.
#pragma once

#include <cstdint>
#include <string>

#include "graph_sink.h"

namespace nubrio::console {

// What the Graph Control dialog asks of its panel.
class GraphOwner {
 public:
  virtual ~GraphOwner() = default;
  virtual GraphSink& graph() = 0;
  // The "Max Z" marker: drawn when enabled and the map's largest value is at
  // least the threshold. Setting the flag alone keeps the threshold.
  virtual void set_graph_arrow_enabled(bool on) = 0;
  virtual void set_graph_arrow_threshold(uint16_t threshold) = 0;
};

// The view point list's items and the "set view" arguments of each.
struct ViewPoint {
  const char* item;
  int rot_x, rot_z;
};
inline constexpr ViewPoint kViewPoints[] = {
    {"Default", 60, 30}, {"X-axis", 90, 0}, {"Y-axis", 90, 90}, {"Z-axis", 0, 90}};
// The table's entry for a selection; anything outside the list is "Default".
const ViewPoint& ViewPointFor(int selection);

// A decimal field as the dialog converts it: leading digits, reduced modulo
// 2^32 (the fields take digits only; an empty field is 0).
uint32_t DecimalField(const std::string& text);

// The initial texts of the two number fields.
inline constexpr const char* kInitialZLimit = "8000";
inline constexpr const char* kInitialArrowThreshold = "1000";

// The handlers, each a no-op without an owner.
void ApplyViewPoint(GraphOwner* owner, int selection);
// Checked: Z range (-n, n) with n the field's value; unchecked: free Z range.
void ApplyFixZ(GraphOwner* owner, bool checked, const std::string& limit_text);
// Checked: the threshold is the field's low 16 bits and the marker is on;
// unchecked: the marker is off and the threshold stays.
void ApplyArrow(GraphOwner* owner, bool checked, const std::string& threshold_text);

}  // namespace nubrio::console
