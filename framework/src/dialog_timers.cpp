// Window timers: a real QTimer each, or, with manual timers (tests), only a
// due time on the clock in use that ProcessDueTimers() compares with it.
#include "framework/dialog.h"

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include <QTimer>

#include "dialog_parts.h"
#include "framework/ui_thread.h"
#include "platform/clock.h"
#include "widgets.h"

namespace framework {
namespace {

std::atomic<bool> g_manual_timers{false};
std::atomic<bool> g_timer_fails{false};
std::mutex g_live_mutex;  // guards g_live
std::set<CDialog*> g_live;

}  // namespace

namespace detail {

void RegisterLive(CDialog* dialog) {
  std::lock_guard<std::mutex> g(g_live_mutex);
  g_live.insert(dialog);
}

void UnregisterLive(CDialog* dialog) {
  std::lock_guard<std::mutex> g(g_live_mutex);
  g_live.erase(dialog);
}

}  // namespace detail

bool CDialog::SetTimer(int id, uint32_t ms) {
  return OnUi([&] {
    if (g_timer_fails || !widget_) return false;
    Timer& t = timers_[id];
    t.period_ms = ms;
    t.due_ms = platform::clock().NowMs() + ms;
    if (!g_manual_timers) {
      if (!t.qt) {
        t.qt = new QTimer(widget_);
        QObject::connect(t.qt, &QTimer::timeout, widget_, [this, id] { FireTimer(id); });
      }
      t.qt->start(static_cast<int>(ms));
    } else {
      t.qt = nullptr;
    }
    return true;
  });
}

void CDialog::KillTimer(int id) {
  RunOnUi([&] {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.qt) {
      it->second.qt->stop();
      it->second.qt->deleteLater();
    }
    timers_.erase(it);
  });
}

bool CDialog::HasTimer(int id) {
  return OnUi([&] { return timers_.count(id) > 0; });
}

void CDialog::FireTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second.due_ms = platform::clock().NowMs() + it->second.period_ms;
  if (auto h = timer_handlers_.find(id); h != timer_handlers_.end()) {
    auto fn = h->second;
    fn();
  }
}

void CDialog::SetManualTimers(bool manual) { g_manual_timers = manual; }
void CDialog::SetTimerCreationFails(bool fails) { g_timer_fails = fails; }

void CDialog::ProcessDueTimers() {
  RunOnUi([] {
    std::vector<std::pair<CDialog*, int>> due;
    {
      std::lock_guard<std::mutex> g(g_live_mutex);
      uint64_t now = platform::clock().NowMs();
      for (CDialog* d : g_live)
        for (auto& [id, t] : d->timers_)
          if (t.due_ms <= now) due.push_back({d, id});
    }
    for (auto& [d, id] : due) {
      bool live;
      {
        std::lock_guard<std::mutex> g(g_live_mutex);
        live = g_live.count(d) > 0;
      }
      if (live) d->FireTimer(id);
    }
  });
}

}  // namespace framework
