// CTab1Dialog: the touch demo panel (template 129), a page of the main
// window reached through View, Touch Demo. The window is thin: its controls
// and the main window's log are handed to CTouchDemo, which does the work,
// and the panel owns its own graph object for the plots.
#pragma once

#include <memory>

#include "framework/dialog.h"
#include "graph_sink.h"
#include "main_window.h"
#include "touch_demo.h"

namespace nubrio {

class CTab1Dialog : public framework::CDialog {
 public:
  // `graph` null: the panel starts its own gnuplot.
  explicit CTab1Dialog(std::unique_ptr<GraphSink> graph = nullptr,
                       touchdemo::LumoCalls& lumo = touchdemo::SystemLumo());
  ~CTab1Dialog() override;

  // The main window whose log the panel writes (null: nothing is logged).
  void set_main_window(MainLog* main_window) { demo_->set_log(main_window); }

  // Stops LUMO when it runs and closes it; afterwards no LUMO message
  // reaches the panel. The main window calls it while its log is still
  // there; the destructor does it too. User-interface thread.
  void Shutdown();

  touchdemo::CTouchDemo& logic() { return *demo_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  class Controls;
  std::unique_ptr<GraphSink> graph_;
  std::unique_ptr<Controls> controls_;
  std::unique_ptr<touchdemo::CTouchDemo> demo_;
};

}  // namespace nubrio
