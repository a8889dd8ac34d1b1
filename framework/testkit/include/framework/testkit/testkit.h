// What tests use to drive dialogs, and only tests link (velka_framework_testkit):
// clicks and keys as a user gives them, and window timers on the manual
// clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "framework/dialog.h"
#include "framework/timer_service.h"

namespace framework::testkit {

// Clicks control `id` the way a user does: a button is pressed (check boxes
// and radios toggle), then its handler runs; a disabled control ignores it.
void Click(CDialog& dialog, int id);
// A key press (Enter, Escape) as the keyboard gives it to the focused control.
void PressKey(CDialog& dialog, int qt_key);

// Timers that start nothing real: each keeps a due time on the clock in use,
// and ProcessDue() fires the ones whose period has passed. Install it with
// SetTimerService before the dialogs exist and keep it until they have gone.
class ManualTimers final : public TimerService {
 public:
  // Fires, on the user-interface thread, every timer that is due.
  void ProcessDue();
  // Makes Start refuse (the "Can't use timer" paths).
  void SetRefusing(bool refusing) { refusing_ = refusing; }

  bool Start(CDialog& dialog, int id, uint32_t ms, std::function<void()> fire) override;
  void Stop(CDialog& dialog, int id) override;
  void StopAll(CDialog& dialog) override;

 private:
  struct Timer {
    uint32_t period_ms;
    uint64_t due_ms;
    std::function<void()> fire;
  };
  std::map<std::pair<CDialog*, int>, Timer> timers_;  // used on the user-interface thread only
  std::atomic<bool> refusing_{false};
};

}  // namespace framework::testkit
