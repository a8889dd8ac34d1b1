/*
 * Connects the graph dialog's controls to the Apply functions, which act on the owner. A click on
 * either check box first reads all the controls into the members and then passes on the flag with
 * its text, while the view point is read straight from its list. Without an owner each handler
 * returns at once.
 */
#include "graph_config.h"

#include "graph_config_ids.h"
#include "resources.h"

namespace nubrio::console {

CGraphConfig::CGraphConfig(GraphOwner* owner)
    : CDialog(res::GraphConfigTemplate()), owner_(owner) {
  OnSelChange(kIdGcViewPoint, [this] { OnViewPoint(); });
  OnClicked(kIdGcFixZ, [this] { OnFixZ(); });
  OnClicked(kIdGcSetArrow, [this] { OnSetArrow(); });
}

bool CGraphConfig::OnInitDialog() {
  CDialog::OnInitDialog();
  EnableSystemClose(false);
  for (const ViewPoint& v : kViewPoints) AddString(kIdGcViewPoint, v.item);
  // The list needs its items before the exchange can select view_point_ in it.
  UpdateData(false);
  return true;
}

void CGraphConfig::DoDataExchange(framework::CDataExchange* dx) {
  framework::DDX_CBIndex(dx, kIdGcViewPoint, view_point_);
  framework::DDX_Check(dx, kIdGcFixZ, fix_z_);
  framework::DDX_Text(dx, kIdGcZLimit, z_limit_);
  framework::DDX_Check(dx, kIdGcSetArrow, set_arrow_);
  framework::DDX_Text(dx, kIdGcArrowThreshold, arrow_threshold_);
}

void CGraphConfig::OnViewPoint() {
  if (!owner_) return;
  ApplyViewPoint(owner_, GetCurSel(kIdGcViewPoint));
}

void CGraphConfig::OnFixZ() {
  if (!owner_) return;
  UpdateData(true);
  // An edited limit is applied only here, so it waits for the next click on the box.
  ApplyFixZ(owner_, fix_z_ != 0, z_limit_);
}

void CGraphConfig::OnSetArrow() {
  if (!owner_) return;
  UpdateData(true);
  ApplyArrow(owner_, set_arrow_ != 0, arrow_threshold_);
}

}  // namespace nubrio::console
