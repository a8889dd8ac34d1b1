/*
 * Passes the graph settings of a dialog on to its GraphOwner: each handler reads the controls and
 * applies its own setting at once, and does nothing when there is no owner.
 */
#include "nubrio/console/graph_config.h"

#include "nubrio/resources/graph_config_template.h"

namespace nubrio::console {

namespace id = res::graph_config;

CGraphConfig::CGraphConfig(GraphOwner* owner)
    : CDialog(res::GraphConfigTemplate()), owner_(owner) {
  OnSelChange(id::kViewPoint, [this] { OnViewPoint(); });
  OnClicked(id::kFixZ, [this] { OnFixZ(); });
  OnClicked(id::kSetArrow, [this] { OnSetArrow(); });
}

bool CGraphConfig::OnInitDialog() {
  CDialog::OnInitDialog();
  EnableSystemClose(false);
  for (const ViewPoint& v : kViewPoints) AddString(id::kViewPoint, v.item);
  // The list is filled before this exchange, which selects view_point_ by index and so needs the
  // entries to exist.
  UpdateData(false);
  return true;
}

void CGraphConfig::DoDataExchange(framework::CDataExchange* dx) {
  framework::DDX_CBIndex(dx, id::kViewPoint, view_point_);
  framework::DDX_Check(dx, id::kFixZ, fix_z_);
  framework::DDX_Text(dx, id::kZLimit, z_limit_);
  framework::DDX_Check(dx, id::kSetArrow, set_arrow_);
  framework::DDX_Text(dx, id::kArrowThreshold, arrow_threshold_);
}

void CGraphConfig::OnViewPoint() {
  if (!owner_) return;
  ApplyViewPoint(owner_, GetCurSel(id::kViewPoint));
}

void CGraphConfig::OnFixZ() {
  if (!owner_) return;
  // Brings in the limit along with the check box, so the limit applied is the one now in the
  // field.
  UpdateData(true);
  ApplyFixZ(owner_, fix_z_ != 0, z_limit_);
}

void CGraphConfig::OnSetArrow() {
  if (!owner_) return;
  UpdateData(true);
  ApplyArrow(owner_, set_arrow_ != 0, arrow_threshold_);
}

}  // namespace nubrio::console
