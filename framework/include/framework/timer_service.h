// Window timers behind a small interface.
//
// Problem: panels run on window timers (the log flush, the script refresh,
// waits), and tests must fire them on the manual clock instead of waiting,
// and must be able to have a timer refused.
// Solution: a dialog starts and stops its timers through the timer service in
// use: by default one QTimer per timer on the user-interface thread; tests
// install a service of their own (framework/testing). Every call comes on
// the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>

namespace framework {

class CDialog;

class TimerService {
 public:
  virtual ~TimerService() = default;
  // Starts timer `id` of `dialog` with a period of `ms`, again if it runs;
  // `fire` runs on the user-interface thread at every period. False: refused
  // (a running timer of that id goes on as it was).
  virtual bool Start(CDialog& dialog, int id, uint32_t ms, std::function<void()> fire) = 0;
  virtual void Stop(CDialog& dialog, int id) = 0;
  // Every timer of `dialog` stops: its window goes away.
  virtual void StopAll(CDialog& dialog) = 0;
  // True when Start never refuses a dialog that has its window, so that a
  // thread posting its control changes need not wait for the answer.
  virtual bool NeverRefuses() const { return false; }
};

// The service in use: QTimers unless another is installed.
TimerService& timer_service();
// Installs `service` (nullptr restores QTimers). Install before a dialog
// starts a timer, and keep it until those dialogs have gone.
void SetTimerService(TimerService* service);

}  // namespace framework
