/*
 * Connects the panel's window to CTouchDemo: control events, the log timer and the flush message
 * each go to one handler, and the logic reaches the controls back through the Controls adapter.
 * The logic holds references to the adapter and the graph, so it is built after them and destroyed
 * before them.
 */
#include "tab1_dialog.h"

#include "framework/dialog_controls.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "gnuplot_pipe.h"
#include "touch_demo_ids.h"
#include "touch_demo_template.h"

namespace nubrio {

// The panel's controls and window services as its logic reaches them.
class CTab1Dialog::Controls final : public framework::DialogControls<touchdemo::PanelControls> {
 public:
  using DialogControls::DialogControls;
  bool SetTimer(int id, uint32_t ms) override { return dialog().SetTimer(id, ms); }
  void KillTimer(int id) override { dialog().KillTimer(id); }
  void PostMessage(int msg) override { dialog().PostMessage(msg); }
  void ShowExclamation(const std::string& text) override {
    framework::MessageBox(dialog().widget(), text, framework::MbIcon::kExclamation);
  }
  void WaitUntil(const std::function<bool()>& done) override { framework::WaitKeepingUiAlive(done); }
};

CTab1Dialog::CTab1Dialog(std::unique_ptr<GraphSink> graph, touchdemo::LumoCalls& lumo)
    : CDialog(res::TouchDemoTemplate()),
      graph_(graph ? std::move(graph) : std::make_unique<CGnuplotPipe>()),
      controls_(std::make_unique<Controls>(*this)),
      demo_(std::make_unique<touchdemo::CTouchDemo>(*controls_, lumo, *graph_)) {
  // The handlers capture the logic object itself, which stays at one address until the destructor
  // resets it.
  touchdemo::CTouchDemo& d = *demo_;
  OnClicked(td::kStart, [&d] { d.OnStart(); });
  OnClicked(td::kClear, [&d] { d.OnClear(); });
  OnClicked(td::kSetParams, [&d] { d.SetParams(); });
  OnClicked(td::kCalibrate, [&d] { d.OnCalibrate(); });
  OnClicked(td::kSwapXY, [&d] { d.OnSwapXY(); });
  OnClicked(td::kReverseX, [&d] { d.OnReverseX(); });
  OnClicked(td::kReverseY, [&d] { d.OnReverseY(); });
  OnSelChange(td::kCode, [&d] { d.OnCodeChanged(); });
  OnSelChange(td::kIntegral, [&d] { d.OnIntegralChanged(); });
  OnSelChange(td::kMode, [&d] { d.OnModeChanged(); });
  OnTimer(touchdemo::kLogTimer, [&d] { d.OnLogTimer(); });
  OnMessage(touchdemo::kMsgLogFlush, [&d](intptr_t, intptr_t) { return d.OnLogFlush(); });
}

CTab1Dialog::~CTab1Dialog() {
  Shutdown();
  // Its own destructor runs Shutdown again, which still calls the controls to wait on the gate.
  demo_.reset();  // before the controls and the graph it uses
}

bool CTab1Dialog::OnInitDialog() {
  demo_->Init();
  return true;
}

void CTab1Dialog::Shutdown() {
  // Null only once the destructor has reset it.
  if (!demo_) return;
  demo_->Shutdown();
  // Detached only after the wait in Shutdown, because a message in progress may still be queueing
  // lines to this log.
  demo_->set_log(nullptr);
}

}  // namespace nubrio
