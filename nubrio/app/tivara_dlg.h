// CTivaraDlg: the main window. A tab control with the Version Up page, the
// operation log list with its pending lines, the status lamp, the menu and
// the About box; it also owns the orderly shutdown of the controller link.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "main_ids.h"
#include "main_window.h"
#include "tab3_dialog.h"

namespace nubrio {

class CTab1Dialog;
class CTab2Dialog;


class CAboutDlg : public framework::CDialog {
 public:
  CAboutDlg();

 protected:
  bool OnInitDialog() override;
};

class CTivaraDlg : public framework::CDialog, public MainWindow {
 public:
  CTivaraDlg();
  ~CTivaraDlg() override;

  // ---- MainWindow ----
  // Operation log. AppendLogLine, FlushPendingLog and ClearLog are carried
  // out on the user-interface thread; QueueLogLine may be called from any
  // thread.
  void AppendLogLine(const std::string& text) override;
  void ScrollLogToEnd() override;
  void QueueLogLine(const std::string& text) override;
  void FlushPendingLog() override;
  void ClearLog() override;
  void ClearLogAndAskApiInfo() override;
  // Paints the status lamp: bitmap 141 (running) or 142 (stopped).
  void PaintStatusLamp(bool running) override;
  void SetMenuCheck(int command, bool checked) override { CheckMenuItem(command, checked); }
  void PostCloseMessage() override { PostClose(); }
  void set_last_async_code(int32_t code) override { last_async_code_ = code; }
  int32_t take_last_async_code() override { return last_async_code_.exchange(0); }

  void SaveLog();
  std::vector<std::string> PendingLines();
  std::vector<std::string> LogLines();

  CTab2Dialog& version_up_panel() { return *panel_; }
  CTab3Dialog& script_runner_panel() { return script_panel_; }
  // Null until View, Touch Demo first shows it.
  CTab1Dialog* touch_demo_panel() { return touch_panel_.get(); }
  int current_page() const { return current_page_; }

 protected:
  bool OnInitDialog() override;
  void OnClose() override;
  bool FiltersDialogKeys() override { return true; }

 private:
  // A page the View menu adds as a tab beside "Version Up". The tabs keep
  // the order of kViewPages; a page's window is created the first time it
  // is shown and keeps its state while its tab is away. A row without a tab
  // text shows the version-up page whole instead: its console.
  struct ViewPage {
    int command;  // the View menu item
    const char* menu_text;
    const char* tab_text;
    framework::CDialog* (*open)(CTivaraDlg& w);  // creates the window once
  };
  static const ViewPage kViewPages[];
  // The Tools menu: the commands the delivered menu has no item for.
  static const framework::MenuItem kToolsItems[];
  static framework::DialogTemplate TemplateWithViewMenu();
  void ToggleViewPage(const ViewPage& page);
  // The version-up page whole, with the console's controls, or as delivered.
  void ShowConsole(bool on);
  struct Page {
    framework::CDialog* dialog;
    // The tab and the window grow to hold the whole page while it is shown;
    // the version-up page keeps the window's template size.
    bool fit_whole_page;
    // Only the width: the page's lower part holds nothing it shows (the
    // version-up page with its console, whose controls end above the log).
    bool width_only = false;
  };
  void FitWindowTo(const Page& page);
  void ShowPage(int index);
  void ToggleMenuCheck(int id);
  void Exit();

  // Log lines handed to the UI thread and not yet carried out there; 4,096
  // lines are some 45 DC maps of 48 x 87 (about 90 lines each).
  static constexpr int kLogBacklog = 4096;
  std::atomic<int> log_backlog_{0};
  std::mutex pending_mutex_;  // guards pending_ (and the clear-then-append of QueueLogLine)
  std::vector<std::string> pending_;
  int current_page_ = 0;
  std::unique_ptr<CTab2Dialog> panel_;
  // Before the script panel, so that it outlives the panel's handler.
  std::atomic<int32_t> last_async_code_{0};
  CTab3Dialog script_panel_;
  std::unique_ptr<CTab1Dialog> touch_panel_;  // created on first use
  std::vector<Page> pages_;  // by tab index; 0 is the version-up page
  QSize template_client_, template_tab_;  // pixels, taken at initialisation
};

}  // namespace nubrio
