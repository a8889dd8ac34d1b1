#include "tivara_dlg.h"

#include <algorithm>
#include <cstdio>

#include "cmd.h"
#include "framework/app.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "resources.h"
#include "tab1_dialog.h"
#include "tab2_dialog.h"
#include "log_format.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace nubrio {

CAboutDlg::CAboutDlg() : CDialog(res::AboutTemplate()) {}

bool CAboutDlg::OnInitDialog() {
  SetIcon(res::Icon());
  return true;
}

const CTivaraDlg::ViewPage CTivaraDlg::kViewPages[] = {
    {cmd_ids::kViewConsole, "Console", nullptr, nullptr},
    {cmd_ids::kViewScriptRunner, "Script Runner", "Script",
     [](CTivaraDlg& w) -> framework::CDialog* {
       if (!w.script_panel_.IsCreated()) {
         w.script_panel_.set_main_window(&w);
         w.script_panel_.Create(&w);
       }
       return &w.script_panel_;
     }},
    {cmd_ids::kViewTouchDemo, "Touch Demo", "Touch Demo",
     [](CTivaraDlg& w) -> framework::CDialog* {
       if (!w.touch_panel_) {
         w.touch_panel_ = std::make_unique<CTab1Dialog>();
         w.touch_panel_->set_main_window(&w);
         w.touch_panel_->Create(&w);
       }
       return w.touch_panel_.get();
     }},
};

const framework::MenuItem CTivaraDlg::kToolsItems[] = {
    {cmd_ids::kSaveLog, "Save Log..."},
    {cmd_ids::kClearLog, "Clear Log"},
    {0, ""},
    // The three that open or close a dialog carry check marks; Serial
    // Interface... runs its dialog modally and is a plain command.
    {cmd_ids::kUpdateFirmware, "Update Firmware", true},
    {cmd_ids::kGraphConfig, "Graph Control", true},
    {cmd_ids::kSerialConfig, "Serial Interface..."},
    {cmd_ids::kScreenConfig, "Screen", true},
};

framework::DialogTemplate CTivaraDlg::TemplateWithViewMenu() {
  framework::DialogTemplate t = res::MainTemplate();
  framework::MenuTemplate tools{"Tools", {std::begin(kToolsItems), std::end(kToolsItems)}};
  framework::MenuTemplate view{"View", {}};
  for (const ViewPage& p : kViewPages) view.items.push_back({p.command, p.menu_text, true});
  // Between File and Help.
  auto help = std::find_if(t.menu.begin(), t.menu.end(),
                           [](const framework::MenuTemplate& m) { return m.title == "Help"; });
  help = t.menu.insert(help, tools) + 1;
  t.menu.insert(help, view);
  return t;
}

CTivaraDlg::CTivaraDlg() : CDialog(TemplateWithViewMenu()), panel_(std::make_unique<CTab2Dialog>()) {
  framework::SetIconResources(&res::IconById);  // the About box's icon control names its icon
  pending_.reserve(10);
  pages_.push_back({panel_.get(), false, true});
  for (const ViewPage& p : kViewPages) OnCommand(p.command, [this, &p] { ToggleViewPage(p); });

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
  // A script still running logs into this window: stop it while the log is here.
  script_panel_.Shutdown();
  // LUMO's messages log into this window too.
  touch_panel_.reset();
  // The panel's window is a child of ours: let it go first.
  panel_.reset();
  // Log lines posted and not yet carried out refer to this window.
  framework::RunQueuedUiCalls();
}

bool CTivaraDlg::OnInitDialog() {
  std::string about = res::String(res::kIdsAboutBox);
  if (!about.empty()) AppendSystemMenuItem(cmd_ids::kSysAbout, about);
  SetIcon(res::Icon());
  InsertTab(kIdTab, 0, "Version Up");
  panel_->set_main_window(this);
  panel_->Create(this);
  InitStorage(kIdLogList, 8, 1024);
  template_client_ = ClientSize();
  template_tab_ = ControlRect(kIdTab).size();
  ShowPage(0);
  ClearLogAndAskApiInfo();
  return true;
}

void CTivaraDlg::ClearLogAndAskApiInfo() {
  framework::RunOnUi([&] {
    ClearLog();
    char info[255] = {};
    CMD_GetAPIInfo(info);  // asked, not shown
  });
}

void CTivaraDlg::ShowPage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  FitWindowTo(pages_[index]);
  QRect area = TabDisplayRect(kIdTab);
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
    if (i == index) {
      pages_[i].dialog->MoveWindow(area);
      pages_[i].dialog->ShowWindow(true);
      current_page_ = i;
    } else {
      pages_[i].dialog->ShowWindow(false);
    }
  }
}

void CTivaraDlg::FitWindowTo(const Page& page) {
  if (template_client_.isEmpty()) return;
  QRect tab = ControlRect(kIdTab);
  QSize tab_size = template_tab_, client = template_client_;
  auto fit = [&](const Page& p) {
    if (!p.fit_whole_page) return;
    const framework::DialogTemplate& t = p.dialog->dialog_template();
    QSize need = MapDialogRect(0, 0, t.w, t.h).size();
    if (p.width_only) need.setHeight(0);
    // The tab control's frame and bar around its display area.
    QRect area = TabDisplayRect(kIdTab).translated(-tab.topLeft());
    QSize frame(tab.width() - area.width(), tab.height() - area.height());
    tab_size = tab_size.expandedTo(need + frame);
  };
  fit(page);
  // While the console is on, the window keeps its width whichever page shows.
  fit(pages_[0]);
  client.setWidth(std::max(client.width(), client.width() + tab_size.width() - template_tab_.width()));
  MoveControl(kIdTab, QRect(tab.topLeft(), tab_size));
  SetClientSize(client);
}

void CTivaraDlg::ShowConsole(bool on) {
  pages_[0].fit_whole_page = on;
  panel_->ShowConsole(on);
  ShowPage(current_page_);  // the window's width follows the console on every page
}

void CTivaraDlg::ToggleViewPage(const ViewPage& page) {
  ToggleMenuCheck(page.command);
  const bool on = IsMenuItemChecked(page.command);
  if (!page.tab_text) return ShowConsole(on);
  // Its tab index: after "Version Up" and the shown pages listed before it.
  int index = 1;
  for (const ViewPage& p : kViewPages) {
    if (&p == &page) break;
    if (p.tab_text && IsMenuItemChecked(p.command)) ++index;
  }
  if (on) {
    framework::CDialog* dialog = page.open(*this);
    InsertTab(kIdTab, index, page.tab_text);
    pages_.insert(pages_.begin() + index, {dialog, true});
    SetCurTab(kIdTab, index);
    ShowPage(index);
  } else {
    if (index >= static_cast<int>(pages_.size())) return;
    framework::CDialog* dialog = pages_[index].dialog;
    DeleteTab(kIdTab, index);
    pages_.erase(pages_.begin() + index);
    dialog->ShowWindow(false);  // a running script goes on
    int shown = current_page_ == index ? 0
                : current_page_ > index ? current_page_ - 1 : current_page_;
    SetCurTab(kIdTab, shown);
    ShowPage(shown);
  }
}

void CTivaraDlg::ToggleMenuCheck(int id) { CheckMenuItem(id, !IsMenuItemChecked(id)); }

// ---- operation log ---------------------------------------------------------

void CTivaraDlg::AppendLogLine(const std::string& text) {
  // A control change, which an update worker posts (it keeps its place after
  // the lines queued before it). Echoed when produced, as queued lines are.
  framework::ChangeOnUi([this, text] {
    std::lock_guard<std::mutex> g(pending_mutex_);
    for (const std::string& line : pending_) AddString(kIdLogList, line);
    pending_.clear();
    AddString(kIdLogList, text);
  });
  framework::EchoLine(text);
}

void CTivaraDlg::ScrollLogToEnd() {
  framework::ChangeOnUi([this] {
    int count = GetCount(kIdLogList);
    if (count > 9) SetTopIndex(kIdLogList, count - 9);
  });
}

void CTivaraDlg::QueueLogLine(const std::string& text) {
  // The whole operation runs on the UI thread under the lock, so that the
  // count it tests and the clear it makes cannot interleave with a flush.
  // Nothing the worker does next depends on it, so it is posted, not waited
  // for: lines in a row reach the UI thread as one call, in their order and
  // in their place among the other calls handed over.
  // A worker that makes lines faster than the UI thread takes them waits
  // once the backlog is kLogBacklog lines long, so that it stays bounded.
  auto queue = [this, text] {
    std::lock_guard<std::mutex> g(pending_mutex_);
    if (GetCount(kIdLogList) > 8) {
      ResetContent(kIdLogList);
      pending_.clear();
    }
    pending_.push_back(text);
    log_backlog_.fetch_sub(1, std::memory_order_relaxed);
  };
  if (log_backlog_.fetch_add(1, std::memory_order_relaxed) < kLogBacklog)
    framework::PostToUiJoined(std::move(queue));
  else
    framework::RunOnUi(queue);  // after the backlog, which it waits for too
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
  // The chosen file is replaced whole, never written through a link.
  platform::ReplacementFile out(*path);
  if (std::FILE* f = out.get()) {
    for (const std::string& line : LogLines()) {
      std::fputs(line.c_str(), f);
      std::fputc('\n', f);
    }
  }
  if (!out.Commit()) AppendLogLine(FormatPlain("Log not saved: " + out.error(), platform::LocalNow()));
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
  // LUMO stops and closes before the log it writes to goes.
  if (touch_panel_) touch_panel_->Shutdown();
  if (script_panel_.running()) {
    script_panel_.set_running(false);
    platform::WaitMs(100);
    CMD_DriverStop();
  }
  CDialog::OnClose();
  platform::WaitMs(100);
}

void CTivaraDlg::Exit() {
  if (panel_->driver_running() || script_panel_.running()) {
    panel_->set_driver_running(false);
    script_panel_.set_running(false);
    CMD_DriverStop();
    platform::WaitMs(100);
  }
  CMD_DriverClose();
  SendClose();
}

}  // namespace nubrio
