/*
 * Turns the Graph Control dialog's selections, check marks and number texts into calls on the
 * owning panel's graph and marker settings.
 */
#include "graph_control.h"

#include <cctype>
#include <iterator>

namespace nubrio::console {

const ViewPoint& ViewPointFor(int selection) {
  constexpr int n = static_cast<int>(std::size(kViewPoints));
  return kViewPoints[selection >= 0 && selection < n ? selection : 0];
}

uint32_t DecimalField(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  uint32_t value = 0;
  // Unsigned arithmetic wraps rather than overflowing, so "4294967297" gives 1; "12a" stops at the
  // letter and gives 12.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return value;
}

void ApplyViewPoint(GraphOwner* owner, int selection) {
  if (!owner) return;
  const ViewPoint& v = ViewPointFor(selection);
  owner->graph().SetView(v.rot_x, v.rot_z);
}

void ApplyFixZ(GraphOwner* owner, bool checked, const std::string& limit_text) {
  if (!owner) return;
  if (!checked) return owner->graph().FreeZRange();
  const float n = static_cast<float>(DecimalField(limit_text));
  owner->graph().SetZRange(-n, n);
}

void ApplyArrow(GraphOwner* owner, bool checked, const std::string& threshold_text) {
  if (!owner) return;
  if (checked) {
    // The cast keeps 16 bits, so "65537" becomes 1. Setting the threshold first means switching
    // the marker on does not bring up the previous one.
    owner->set_graph_arrow_threshold(static_cast<uint16_t>(DecimalField(threshold_text)));
    owner->set_graph_arrow_enabled(true);
  } else {
    owner->set_graph_arrow_enabled(false);
  }
}

}  // namespace nubrio::console
