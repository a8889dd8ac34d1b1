#include "tab3_dialog.h"

#include "cmd.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "log_format.h"
#include "script_runner_ids.h"
#include "script_panel_template.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace nubrio {
namespace {

namespace ids = script_runner_ids;

std::atomic<bool> g_log_mutex_fails{false};

// Waited after a failed wait for the log mutex before the one retry.
constexpr uint32_t kLogMutexRetryMs = 10;
// Waited after a Stop, before the refresh timer goes.
constexpr uint32_t kStopSettleMs = 10;

}  // namespace

void CTab3Dialog::SetLogMutexCreationFails(bool fails) { g_log_mutex_fails = fails; }

CTab3Dialog::CTab3Dialog() : CDialog(res::ScriptPanelTemplate()) {
  OnClicked(ids::kLoadScript, [this] { OnLoadScript(); });
  OnClicked(ids::kStartStop, [this] { OnStartStop(); });
  OnClicked(ids::kBreakContinue, [this] { OnBreakContinue(); });
  OnClicked(ids::kStep, [this] { OnStep(); });
  OnClicked(ids::kTraditionalFormat, [this] { OnTraditionalFormat(); });
  OnTimer(kRefreshTimer, [this] { PostMessage(kMsgScriptRefresh); });
  OnTimer(kWaitTimer, [this] { OnWaitTimer(kWaitTimer); });
  OnTimer(kAsyncPollTimer, [this] { OnWaitTimer(kAsyncPollTimer); });
  OnMessage(kMsgScriptRefresh, [this](intptr_t, intptr_t) { return OnRefresh(); });
}

CTab3Dialog::~CTab3Dialog() {
  Shutdown();
  // The interpreter goes before the wrapper it logs through; a handler call
  // still in delivery finishes first (the interpreter waits for it).
  interpreter_.reset();
  wrapper_.reset();
}

bool CTab3Dialog::OnInitDialog() {
  interpreter_ = std::make_unique<CScriptAction>(this);
  wrapper_ = std::make_unique<CCmdWrapper>(this);
  Enable(ids::kBreakContinue, false);
  SetCheck(ids::kMonitor, true);
  loaded_ = 0;
  serial_mode_ = 0;
  if (g_log_mutex_fails) return true;  // the rest of the initialisation is skipped
  log_mutex_ = &platform::NamedMutex("AppLog");
  traditional_format_ = 0;
  SetCheck(ids::kTraditionalFormat, false);
  running_ = 0;
  break_mode_ = 0;
  return true;
}

void CTab3Dialog::Shutdown() {
  closing_ = true;
  running_ = 0;
  automatic_run_ = 0;
  JoinWorker();
  // A handler call or a worker call may be waiting for this thread.
  framework::WaitKeepingUiAlive([&] { return window_calls_ == 0; });
  // Once: a second Shutdown must not take away a handler registered since.
  if (interpreter_ && interpreter_->CallbackRegistered() && !handler_unregistered_) {
    // Unregistering returns once a delivery in progress is over, and that
    // delivery may need this thread to carry out its window calls meanwhile.
    framework::CallKeepingUiAlive([] { CMD_SetCallbackAsyncMes(nullptr, nullptr); });
    handler_unregistered_ = true;
  }
}

// ---- handlers ------------------------------------------------------------------

void CTab3Dialog::OnLoadScript() {
  if (!interpreter_) return;
  framework::FileRequest req;
  req.default_ext = "txt";
  req.default_name = "*.txt";
  req.file_must_exist = true;
  req.filter = "Script(*.txt)|*.txt|全て(*.*)|*.*||";
  auto path = framework::ChooseFile(widget(), req);
  if (!path) return;
  // A new script never goes in under a running worker: the run stops first.
  if (running_) {
    StopWorker();
    EnterStoppedState();
  }
  JoinWorker();
  SetText(ids::kScriptPath, *path);
  loaded_ = interpreter_->Load(*path);
}

void CTab3Dialog::Reload() {
  // Every press reloads the file; the result is not kept (a failure shows
  // its message).
  interpreter_->Load(GetText(ids::kScriptPath));
}

void CTab3Dialog::OnStartStop() {
  if (!interpreter_ || closing_) return;
  platform::LocalTime t = platform::LocalNow();
  // The press means what the button showed: a run that ends by itself while
  // the worker is being stopped stays stopped.
  const bool was_running = running_ != 0;
  if (was_running) StopWorker();
  JoinWorker();  // a worker that ended through Script stopped
  Reload();
  if (!loaded_) {
    AppendStampedNow("ERROR : Script file is not loaded yet", t);
    return;
  }
  if (was_running)
    EnterStoppedState();
  else
    StartRun();
}

void CTab3Dialog::EnterStoppedState() {
  SetText(ids::kStartStop, "Start");
  Enable(ids::kBreakContinue, false);
  break_mode_ = 1;
  Enable(ids::kStep, true);
  automatic_run_ = 0;
  running_ = 0;
  platform::WaitMs(kStopSettleMs);
  KillTimer(kRefreshTimer);
}

void CTab3Dialog::StartRun() {
  // A wait timer of the previous run must not end a wait of this one.
  KillTimer(kWaitTimer);
  KillTimer(kAsyncPollTimer);
  interpreter_->Rewind();
  if (!SetTimer(kRefreshTimer, kRefreshMs)) {
    framework::MessageBox(widget(), "Can't use timer", framework::MbIcon::kExclamation);
    return;
  }
  Enable(ids::kBreakContinue, true);
  break_mode_ = 0;
  SetText(ids::kStartStop, "Stop");
  Enable(ids::kStep, false);
  automatic_run_ = 1;
  running_ = 1;
  std::lock_guard<std::mutex> g(worker_mutex_);
  worker_done_ = false;
  worker_ = std::thread([this] { WorkerLoop(); });
}

void CTab3Dialog::OnBreakContinue() {
  if (break_mode_) {
    SetText(ids::kBreakContinue, "Break");
    Enable(ids::kStep, false);
    automatic_run_ = 1;
    break_mode_ = 0;
  } else {
    SetText(ids::kBreakContinue, "Continue");
    SetText(ids::kStep, "Step");
    Enable(ids::kStep, true);
    automatic_run_ = 0;
    break_mode_ = 1;
  }
}

void CTab3Dialog::OnStep() {
  if (!interpreter_ || !loaded_ || closing_) return;
  const bool idle = running_ == 0;
  if (idle) {
    // Step from Idle starts a paused run: the worker and the refresh timer
    // come up, so that this press runs the first line and each further
    // press the next. Break keeps its enabled state (disabled in Idle), so
    // such a run goes on by Step until Stop.
    JoinWorker();
    KillTimer(kWaitTimer);
    KillTimer(kAsyncPollTimer);
    interpreter_->Rewind();
    UnderLogMutex([&] { ClearLog(); });
    if (!SetTimer(kRefreshTimer, kRefreshMs)) {
      framework::MessageBox(widget(), "Can't use timer", framework::MbIcon::kExclamation);
      return;
    }
  }
  step_request_ = 1;
  Show(ids::kBreakContinue, true);
  SetText(ids::kBreakContinue, "Continue");
  automatic_run_ = 0;
  break_mode_ = 1;
  SetText(ids::kStartStop, "Stop");
  running_ = 1;
  if (idle) {
    std::lock_guard<std::mutex> g(worker_mutex_);
    worker_done_ = false;
    worker_ = std::thread([this] { WorkerLoop(); });
  }
}

void CTab3Dialog::OnTraditionalFormat() {
  traditional_format_ = IsChecked(ids::kTraditionalFormat) ? 1 : 0;
}

// ---- worker ----------------------------------------------------------------------

void CTab3Dialog::WorkerLoop() {
  while (running_) {
    if (!interpreter_) {
      running_ = 0;
      break;
    }
    // Only a line that can run now takes the flags: a wait's end, which the
    // user-interface thread makes after any Break before it, is seen first,
    // so no line slips through after a Break during a wait, and a Step
    // pressed during a wait runs the line after it.
    if (interpreter_->RunState() == 0) {
      const bool step = step_request_.exchange(0) != 0;
      if (automatic_run_ || step) interpreter_->Step();
    }
    if (script_stopped_.exchange(false)) OnScriptStoppedByWorker();
    platform::clock().Sleep(1);
  }
  worker_done_ = true;
}

void CTab3Dialog::OnScriptStoppedByWorker() {
  // Script stopped performs the Start/Stop action, which stops the run, and
  // clears automatic run. It runs on the user-interface thread, in turn with
  // the handlers, while this worker waits outside the interpreter; so its
  // reload replaces nothing the worker is using.
  WindowCall call(*this);
  if (!call.ok) return;
  framework::RunOnUi([&] {
    // A Stop pressed meanwhile has already stopped the run.
    if (!running_ || closing_) return;
    Reload();
    if (loaded_) EnterStoppedState();
    automatic_run_ = 0;
  });
}

void CTab3Dialog::StopWorker() {
  automatic_run_ = 0;
  running_ = 0;
  JoinWorker();
}

void CTab3Dialog::JoinWorker() {
  std::thread t;
  {
    std::lock_guard<std::mutex> g(worker_mutex_);
    t.swap(worker_);
  }
  if (!t.joinable()) return;
  // The worker may be waiting for this thread to carry out a call, or still
  // inside a long controller call.
  framework::WaitKeepingUiAlive([&] { return worker_done_.load(); });
  t.join();
}

bool CTab3Dialog::worker_alive() {
  std::lock_guard<std::mutex> g(worker_mutex_);
  return worker_.joinable() && !worker_done_;
}

// ---- timers and refresh ----------------------------------------------------------

void CTab3Dialog::OnWaitTimer(int id) {
  KillTimer(id);
  if (interpreter_) interpreter_->TimerExpired(id);
}

intptr_t CTab3Dialog::OnRefresh() {
  KillTimer(kRefreshTimer);
  if (!main_window_ || closing_) return 0;
  {
    // A thread holding "AppLog" may be waiting for this thread; and inside a
    // posted message this thread cannot carry out its call while it waits.
    // So the refresh does not wait: it comes back once that call is served.
    std::recursive_mutex& m = platform::NamedMutex("AppLog");
    if (!m.try_lock()) {
      PostMessage(kMsgScriptRefresh);
      return 0;
    }
    main_window_->FlushPendingLog();
    m.unlock();
  }
  if (IsChecked(ids::kMonitor)) {
    int count = GetCount(ids::kMonitorList);
    if (count > kMonitorVisibleLines) SetTopIndex(ids::kMonitorList, count - kMonitorVisibleLines);
  }
  if (running_ && !SetTimer(kRefreshTimer, kRefreshMs))
    framework::MessageBox(widget(), "Can't use timer", framework::MbIcon::kExclamation);
  return 0;
}

// ---- owner services ----------------------------------------------------------------

template <class F>
void CTab3Dialog::UnderLogMutex(F&& fn) {
  std::recursive_mutex& m = platform::NamedMutex("AppLog");
  if (framework::OnUiThread())
    framework::WaitKeepingUiAlive([&] { return m.try_lock(); });
  else
    m.lock();
  fn();
  m.unlock();
}

void CTab3Dialog::AppendStampedNow(const std::string& text, const platform::LocalTime& t) {
  UnderLogMutex([&] { AppendLogLine(FormatPlain(text, t)); });
}

void CTab3Dialog::MonitorEcho(const std::string& line) {
  WindowCall call(*this);
  if (call.ok && IsChecked(ids::kMonitor)) AddString(ids::kMonitorList, line);
}

void CTab3Dialog::AppendLogLine(const std::string& line) {
  WindowCall call(*this);
  if (call.ok) main_window_->AppendLogLine(line);
}

void CTab3Dialog::QueueLogLine(const std::string& line) {
  // Without its log mutex the panel's wait for it fails: it waits a little,
  // tries once more and drops the line.
  if (!log_mutex_) {
    platform::WaitMs(kLogMutexRetryMs);
    if (!log_mutex_) return;
  }
  WindowCall call(*this);
  if (call.ok) main_window_->QueueLogLine(line);
}

void CTab3Dialog::ClearLog() {
  WindowCall call(*this);
  if (call.ok) main_window_->ClearLog();
}

void CTab3Dialog::ShowMessage(const std::string& text) {
  WindowCall call(*this);
  if (call.ok) framework::MessageBox(widget(), text, framework::MbIcon::kNone);
}

void CTab3Dialog::StartTimer(int id, uint32_t ms) {
  WindowCall call(*this);
  if (call.ok) SetTimer(id, ms);
}

void CTab3Dialog::SetLastAsyncCode(int32_t code) {
  // A handler call still in delivery while the windows go touches nothing.
  if (main_window_ && !closing_) main_window_->set_last_async_code(code);
}

int32_t CTab3Dialog::TakeLastAsyncCode() {
  return main_window_ ? main_window_->take_last_async_code() : 0;
}

}  // namespace nubrio
