// Window timers: each dialog keeps which of its timers run and their
// handlers; the timer service in use starts and stops them.
#include "framework/dialog.h"

#include <map>
#include <utility>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "framework/timer_service.h"
#include "framework/ui_thread.h"

namespace framework {
namespace {

// One QTimer per running timer, a child of the dialog's window.
class QtTimerService final : public TimerService {
 public:
  bool Start(CDialog& dialog, int id, uint32_t ms, std::function<void()> fire) override {
    QPointer<QTimer>& t = timers_[{&dialog, id}];
    if (!t) {
      t = new QTimer(dialog.widget());
      QObject::connect(t.data(), &QTimer::timeout, dialog.widget(), [fire = std::move(fire)] { fire(); });
    }
    t->start(static_cast<int>(ms));
    return true;
  }
  void Stop(CDialog& dialog, int id) override {
    auto it = timers_.find({&dialog, id});
    if (it == timers_.end()) return;
    if (it->second) {
      it->second->stop();
      it->second->deleteLater();
    }
    timers_.erase(it);
  }
  void StopAll(CDialog& dialog) override {
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->first.first != &dialog) {
        ++it;
        continue;
      }
      if (it->second) it->second->stop();  // deleted with the window
      it = timers_.erase(it);
    }
  }
  bool NeverRefuses() const override { return true; }

 private:
  // Used on the user-interface thread only. QPointer: a timer dies with its
  // window, whatever happened first.
  std::map<std::pair<CDialog*, int>, QPointer<QTimer>> timers_;
};

QtTimerService& QtTimers() {
  static QtTimerService service;
  return service;
}

// Set by tests before their dialogs exist; read on the user-interface thread.
TimerService* g_installed = nullptr;

}  // namespace

TimerService& timer_service() { return g_installed ? *g_installed : QtTimers(); }
void SetTimerService(TimerService* service) { g_installed = service; }

bool CDialog::SetTimer(int id, uint32_t ms) {
  auto start = [this, id, ms] {
    if (!widget_ || !timer_service().Start(*this, id, ms, [this, id] { FireTimer(id); })) return false;
    timers_.insert(id);
    return true;
  };
  // A thread that posts its changes works on a dialog whose window exists
  // (it waits for the UI thread before the window may go): a start that
  // cannot be refused is posted like them.
  if (PostingControlChanges() && !OnUiThread() && timer_service().NeverRefuses()) {
    ChangeOnUi([start] { start(); });
    return true;
  }
  return OnUi(start);
}

void CDialog::KillTimer(int id) {
  ChangeOnUi([this, id] {
    if (timers_.erase(id) > 0) timer_service().Stop(*this, id);
  });
}

bool CDialog::HasTimer(int id) {
  return OnUi([&] { return timers_.count(id) > 0; });
}

void CDialog::StopTimers() {
  timer_service().StopAll(*this);
  timers_.clear();
}

void CDialog::FireTimer(int id) {
  if (timers_.count(id) == 0) return;
  if (auto h = timer_handlers_.find(id); h != timer_handlers_.end()) {
    auto fn = h->second;
    fn();
  }
}

}  // namespace framework
