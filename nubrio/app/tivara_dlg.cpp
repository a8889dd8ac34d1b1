#include "tivara_dlg.h"

#include <cstdio>

#include "cmd.h"
#include "framework/app.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "resources.h"
#include "tab2_dialog.h"
#include "platform/clock.h"

namespace nubrio {

CAboutDlg::CAboutDlg() : CDialog(res::AboutTemplate()) {}

bool CAboutDlg::OnInitDialog() {
  SetIcon(res::Icon());
  return true;
}

CTivaraDlg::CTivaraDlg() : CDialog(res::MainTemplate()), panel_(std::make_unique<CTab2Dialog>()) {
  framework::SetIconResources(&res::IconById);  // the About box's icon control names its icon
  pending_.reserve(10);
  pages_[0] = panel_.get();

  OnCommand(cmd_ids::kVersion, [this] { CAboutDlg().DoModal(this); });
  OnCommand(cmd_ids::kExit, [this] { Exit(); });
  OnCommand(cmd_ids::kSaveLog, [this] { SaveLog(); });
  OnCommand(cmd_ids::kClearLog, [this] { ClearLogAndAskApiInfo(); });
  OnCommand(cmd_ids::kUpdateFirmware, [this] {
    ToggleMenuCheck(cmd_ids::kUpdateFirmware);
    panel_->ToggleUpdateDialog();
  });
  OnCommand(cmd_ids::kGraphConfig, [this] {
    ToggleMenuCheck(cmd_ids::kGraphConfig);
    panel_->ToggleGraphConfig();
  });
  OnCommand(cmd_ids::kScreenConfig, [this] {
    ToggleMenuCheck(cmd_ids::kScreenConfig);
    panel_->ToggleScreenConfig();
  });
  OnCommand(cmd_ids::kSerialConfig, [this] { panel_->RunSerialConfig(); });
  OnSelChange(kIdTab, [this] { ShowPage(GetCurTab(kIdTab)); });
  OnSysCommand([this](int id) {
    if ((id & 0xFFF0) == cmd_ids::kSysAbout) {
      CAboutDlg().DoModal(this);
      return true;
    }
    return false;
  });
}

CTivaraDlg::~CTivaraDlg() {
  // The panel's window is a child of ours: let it go first.
  panel_.reset();
}

bool CTivaraDlg::OnInitDialog() {
  std::string about = res::String(res::kIdsAboutBox);
  if (!about.empty()) AppendSystemMenuItem(cmd_ids::kSysAbout, about);
  SetIcon(res::Icon());
  InsertTab(kIdTab, 0, "Version Up");
  panel_->set_main_window(this);
  panel_->Create(this);
  InitStorage(kIdLogList, 8, 1024);
  ShowPage(0);
  ClearLogAndAskApiInfo();
  return true;
}

void CTivaraDlg::ClearLogAndAskApiInfo() {
  ClearLog();
  char info[255] = {};
  CMD_GetAPIInfo(info);  // asked, not shown
}

void CTivaraDlg::ShowPage(int index) {
  QRect area = TabDisplayRect(kIdTab);
  for (int i = 0; i < 1; ++i) {
    if (!pages_[i]) continue;
    if (i == index) {
      pages_[i]->MoveWindow(area);
      pages_[i]->ShowWindow(true);
      current_page_ = i;
    } else {
      pages_[i]->ShowWindow(false);
    }
  }
}

void CTivaraDlg::ToggleMenuCheck(int id) { CheckMenuItem(id, !IsMenuItemChecked(id)); }

// ---- operation log ---------------------------------------------------------

void CTivaraDlg::AppendLogLine(const std::string& text) {
  framework::RunOnUi([&] {
    std::lock_guard<std::mutex> g(pending_mutex_);
    for (const std::string& line : pending_) AddString(kIdLogList, line);
    pending_.clear();
    AddString(kIdLogList, text);
    framework::EchoLine(text);
  });
}

void CTivaraDlg::ScrollLogToEnd() {
  framework::RunOnUi([&] {
    int count = GetCount(kIdLogList);
    if (count > 9) SetTopIndex(kIdLogList, count - 9);
  });
}

void CTivaraDlg::QueueLogLine(const std::string& text) {
  // The whole operation runs on the UI thread under the lock, so that the
  // count it tests and the clear it makes cannot interleave with a flush.
  framework::RunOnUi([&] {
    std::lock_guard<std::mutex> g(pending_mutex_);
    if (GetCount(kIdLogList) > 8) {
      ResetContent(kIdLogList);
      pending_.clear();
    }
    pending_.push_back(text);
  });
  // Echoed when produced, so that a line the list drops (or never shows,
  // when the window closes first) still reaches standard output.
  framework::EchoLine(text);
}

void CTivaraDlg::FlushPendingLog() {
  framework::RunOnUi([&] {
    {
      std::lock_guard<std::mutex> g(pending_mutex_);
      for (const std::string& line : pending_) AddString(kIdLogList, line);
      pending_.clear();
    }
    ScrollLogToEnd();
  });
}

void CTivaraDlg::ClearLog() {
  framework::RunOnUi([&] {
    std::lock_guard<std::mutex> g(pending_mutex_);
    ResetContent(kIdLogList);
    pending_.clear();
  });
}

std::vector<std::string> CTivaraDlg::PendingLines() {
  std::lock_guard<std::mutex> g(pending_mutex_);
  return pending_;
}

std::vector<std::string> CTivaraDlg::LogLines() {
  std::vector<std::string> out;
  int n = GetCount(kIdLogList);
  for (int i = 0; i < n; ++i) out.push_back(GetItemText(kIdLogList, i));
  return out;
}

void CTivaraDlg::SaveLog() {
  framework::FileRequest req;
  req.save = true;
  req.default_ext = "txt";
  req.default_name = "log.txt";
  req.overwrite_prompt = true;
  req.filter = "LogFile(*.txt)|*.txt|全て(*.*)|*.*||";
  auto path = framework::ChooseFile(widget(), req);
  if (!path) return;
  FILE* f = std::fopen(path->c_str(), "w");
  if (!f) return;  // nothing written, nothing shown
  for (const std::string& line : LogLines()) {
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
  }
  std::fclose(f);
}

void CTivaraDlg::PaintStatusLamp(bool running) {
  // The menu colour under the bitmap, then bitmap 141 or 142 copied to (5, 3).
  PaintSurface(kIdStatusLamp, 0xF0F0F0,
               res::Bitmap(running ? res::kIdLampRunning : res::kIdLampStopped), 5, 3, 21, 19);
}

// ---- close and exit ----------------------------------------------------------

void CTivaraDlg::OnClose() {
  if (panel_->driver_running()) {
    panel_->set_driver_running(false);
    CMD_DriverStop();
    platform::WaitMs(10);
  }
  panel_->CloseConfigDialogs();
  if (script_panel_.script_running) {
    script_panel_.script_running = 0;
    platform::WaitMs(100);
    CMD_DriverStop();
  }
  CDialog::OnClose();
  platform::WaitMs(100);
}

void CTivaraDlg::Exit() {
  if (panel_->driver_running() || script_panel_.script_running) {
    panel_->set_driver_running(false);
    script_panel_.script_running = 0;
    CMD_DriverStop();
    platform::WaitMs(100);
  }
  CMD_DriverClose();
  SendClose();
}

}  // namespace nubrio
