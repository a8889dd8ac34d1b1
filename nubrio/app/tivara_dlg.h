// CTivaraDlg: the main window. A tab control with the Version Up page, the
// operation log list with its pending lines, the status lamp, the menu and
// the About box; it also owns the orderly shutdown of the controller link.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "main_ids.h"
#include "tab3_dialog.h"

namespace nubrio {

class CTab2Dialog;


class CAboutDlg : public framework::CDialog {
 public:
  CAboutDlg();

 protected:
  bool OnInitDialog() override;
};

class CTivaraDlg : public framework::CDialog {
 public:
  CTivaraDlg();
  ~CTivaraDlg() override;

  // Operation log. AppendLogLine, FlushPendingLog and ClearLog belong to the
  // user-interface thread; QueueLogLine may be called from any thread.
  void AppendLogLine(const std::string& text);
  void ScrollLogToEnd();
  void QueueLogLine(const std::string& text);
  void FlushPendingLog();
  void ClearLog();
  void SaveLog();
  std::vector<std::string> PendingLines();
  std::vector<std::string> LogLines();

  // Paints the status lamp: bitmap 141 (running) or 142 (stopped).
  void PaintStatusLamp(bool running);

  CTab2Dialog& version_up_panel() { return *panel_; }
  CTab3Dialog& script_runner_panel() { return script_panel_; }
  int current_page() const { return current_page_; }

 protected:
  bool OnInitDialog() override;
  void OnClose() override;
  bool FiltersDialogKeys() override { return true; }

 private:
  void ShowPage(int index);
  void ClearLogAndAskApiInfo();
  void ToggleMenuCheck(int id);
  void Exit();

  std::mutex pending_mutex_;  // guards pending_ (and the clear-then-append of QueueLogLine)
  std::vector<std::string> pending_;
  int current_page_ = 0;
  std::unique_ptr<CTab2Dialog> panel_;
  CTab3Dialog script_panel_;
  CDialog* pages_[1] = {nullptr};
};

}  // namespace nubrio
