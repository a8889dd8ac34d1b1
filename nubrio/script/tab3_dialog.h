// CTab3Dialog: the script runner panel (template 134). Load a script file,
// Start / Stop it, Break / Continue, Step line by line, show every executed
// line in the monitor list, and route the script's controller trace and the
// controller's asynchronous reports into the main window's log.
//
// The main window constructs the panel with itself and creates its window
// only when the page is asked for (View, Script Runner).
//
// Threads: the user-interface thread runs the handlers, the timers and the
// refresh; the worker thread steps the interpreter (every statement, every
// controller call); the command library's thread runs the asynchronous
// handler. The worker never touches a widget itself: every control and log
// operation it makes is carried out on the user-interface thread and waited
// for (framework rule). The run flags are atomics written on the
// user-interface thread and read by the worker between statements.
//
// The interpreter's script, labels and variables belong to the worker while
// it runs: everything that replaces them (the reload at Start / Stop, Load
// Script..., Rewind) first stops the worker and waits for it.
//
// Step pressed while nothing runs starts a paused run: after the Rewind and
// the cleared main log it brings up the worker and the refresh timer, runs
// the first line and enables Continue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/dialog.h"
#include "main_window.h"
#include "cmd_wrapper.h"
#include "script_action.h"
#include "script_owner.h"

namespace nubrio {

inline constexpr int kRefreshTimer = 3300;
inline constexpr uint32_t kRefreshMs = 50;
inline constexpr int kMsgScriptRefresh = framework::kWmUser + 356;  // 0x564
// The monitor list shows its last lines after each refresh.
inline constexpr int kMonitorVisibleLines = 16;

class CTab3Dialog : public framework::CDialog, public CScriptOwner {
 public:
  CTab3Dialog();
  ~CTab3Dialog() override;

  // The main window whose log the panel writes; set before the panel's
  // window is created.
  void set_main_window(MainWindow* w) { main_window_ = w; }
  MainWindow* main_window() const { return main_window_; }

  // Control handlers, callable directly by tests.
  void OnLoadScript();
  void OnStartStop();
  void OnBreakContinue();
  void OnStep();
  void OnTraditionalFormat();

  // The script-running flag the main window clears when it closes; the
  // worker leaves after its current line.
  bool running() const { return running_ != 0; }
  void set_running(bool on) { running_ = on ? 1 : 0; }
  // Stops the worker and waits for it, unregisters the asynchronous handler
  // the script registered and makes the panel inert: afterwards no thread
  // reaches a window through this panel. The destructor does it too; the
  // main window calls it while its log is still there. User-interface thread.
  void Shutdown();

  // State readable by tests.
  bool loaded() const { return loaded_ != 0; }
  bool automatic_run() const { return automatic_run_ != 0; }
  bool break_mode() const { return break_mode_ != 0; }
  bool traditional_format() const { return traditional_format_ != 0; }
  bool worker_alive();
  CScriptAction* interpreter() { return interpreter_.get(); }
  // Makes creating the "AppLog" mutex fail at window initialisation.
  static void SetLogMutexCreationFails(bool fails);

  // ---- CScriptOwner ----
  void MonitorEcho(const std::string& line) override;
  void AppendLogLine(const std::string& line) override;
  void QueueLogLine(const std::string& line) override;
  void ClearLog() override;
  void ShowMessage(const std::string& text) override;
  void StartTimer(int id, uint32_t ms) override;
  void ScriptStopped() override { script_stopped_ = true; }
  void SetLastAsyncCode(int32_t code) override;
  int32_t TakeLastAsyncCode() override;
  int32_t SerialMode() override { return serial_mode_; }
  void SetSerialMode(int32_t mode) override { serial_mode_ = mode; }
  bool TraditionalFormat() override { return traditional_format_ != 0; }
  CCmdWrapper* CmdWrapper() override { return wrapper_.get(); }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // Counts a call that reaches a window from any thread; `ok` is false once
  // the panel is shutting down, and the call must then do nothing.
  class WindowCall {
   public:
    explicit WindowCall(CTab3Dialog& p) : p_(p) {
      ++p_.window_calls_;
      ok = !p_.closing_ && p_.main_window_;
    }
    ~WindowCall() { --p_.window_calls_; }
    bool ok;

   private:
    CTab3Dialog& p_;
  };

  void Reload();
  void StartRun();
  bool StartRefreshAndWorker();
  void EnterStoppedState();
  void StopWorker();
  void JoinWorker();
  void WorkerLoop();
  void OnScriptStoppedByWorker();
  intptr_t OnRefresh();
  void OnWaitTimer(int id);
  // The stamped direct line, from the user-interface thread.
  void AppendStampedNow(const std::string& text, const platform::LocalTime& t);
  // Holds "AppLog" for `fn`. On the user-interface thread it keeps carrying
  // out what other threads send meanwhile: they may hold the mutex while
  // they wait for this thread.
  template <class F>
  void UnderLogMutex(F&& fn);

  MainWindow* main_window_ = nullptr;
  std::unique_ptr<CScriptAction> interpreter_;
  std::unique_ptr<CCmdWrapper> wrapper_;
  int loaded_ = 0;  // user-interface thread only
  std::atomic<int> running_{0};
  std::atomic<int> automatic_run_{0};
  std::atomic<int> step_request_{0};
  std::atomic<int> break_mode_{0};
  std::atomic<int32_t> serial_mode_{0};
  std::atomic<int> traditional_format_{0};
  // The "AppLog" mutex; null when it could not be created.
  std::atomic<std::recursive_mutex*> log_mutex_{nullptr};
  // Set by the interpreter on the worker when its run ended; the worker acts
  // on it between lines.
  std::atomic<bool> script_stopped_{false};
  std::atomic<bool> closing_{false};
  bool handler_unregistered_ = false;  // user-interface thread only
  std::atomic<int> window_calls_{0};
  std::mutex worker_mutex_;  // guards worker_ (started and joined on the UI thread)
  std::thread worker_;
  std::atomic<bool> worker_done_{true};
};

}  // namespace nubrio
