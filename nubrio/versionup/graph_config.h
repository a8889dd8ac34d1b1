// CGraphConfig: the modeless Graph Control dialog (template 135). The panel
// that owns the graph opens and closes it through its Graph Config toggle;
// the dialog's Close item is greyed, and Enter and Escape do nothing, so it
// goes only that way. The handlers' logic is in graph_control.h.
#pragma once

#include <string>

#include "framework/dialog.h"
#include "graph_control.h"

namespace nubrio::console {

class CGraphConfig : public framework::CDialog {
 public:
  // `owner` may be null: the dialog then changes nothing.
  explicit CGraphConfig(GraphOwner* owner);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::CDataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void OnViewPoint();
  void OnFixZ();
  void OnSetArrow();

  GraphOwner* owner_;
  int view_point_ = 0;
  int fix_z_ = 0;
  std::string z_limit_ = kInitialZLimit;
  int set_arrow_ = 0;
  std::string arrow_threshold_ = kInitialArrowThreshold;
};

}  // namespace nubrio::console
