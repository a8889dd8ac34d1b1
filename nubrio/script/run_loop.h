// Running a script without a window: the command-line runner and the tests.
//
// CLoopOwner does what the runner panel's worker thread and timers do, on the
// calling thread: one line per pass with a 1 ms sleep per pass, and the
// panel's one-shot timers kept as deadlines on the clock in use, so a test
// with a manual clock runs a "wait 1000" without sleeping. Subclasses provide
// the log, the monitor and the message boxes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "cmd_wrapper.h"
#include "script_action.h"
#include "script_owner.h"

namespace nubrio {

class CTimerTable {
 public:
  // Starts or restarts the one-shot timer `id`.
  void Start(int id, uint32_t ms);
  // The timers whose time has come, earliest first; they are killed.
  std::vector<int> TakeDue();
  bool Pending(int id);
  void Clear();

 private:
  std::mutex mutex_;  // guards due_
  std::map<int, uint64_t> due_;  // timer id -> clock time it fires at
};

class CLoopOwner : public CScriptOwner {
 public:
  void StartTimer(int id, uint32_t ms) override { timers_.Start(id, ms); }
  void ScriptStopped() override { stopped_ = true; }
  void SetLastAsyncCode(int32_t code) override { last_async_code_ = code; }
  int32_t TakeLastAsyncCode() override { return last_async_code_.exchange(0); }
  int32_t SerialMode() override { return serial_mode_; }
  void SetSerialMode(int32_t mode) override { serial_mode_ = mode; }
  bool TraditionalFormat() override { return traditional_format_; }
  void SetTraditionalFormat(bool on) { traditional_format_ = on; }
  CCmdWrapper* CmdWrapper() override { return &wrapper_; }

  // Rewinds `action` and steps it until it stops. Returns false when
  // `max_passes` (0: no limit) ran out first. `after_pass` runs after every
  // pass (tests wait there for the simulated controller's answers).
  bool Run(CScriptAction& action, uint64_t max_passes = 0,
           const std::function<void()>& after_pass = {});

 private:
  CCmdWrapper wrapper_{this};
  CTimerTable timers_;
  std::atomic<bool> stopped_{false};
  std::atomic<int32_t> last_async_code_{0};
  std::atomic<int32_t> serial_mode_{0};
  std::atomic<bool> traditional_format_{false};
};

}  // namespace nubrio
