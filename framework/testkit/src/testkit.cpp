#include "framework/testkit/testkit.h"

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "framework/ui_thread.h"
#include "platform/clock.h"

namespace framework {

// The one way in for tests to a control's notification when it is no button.
struct DialogTestPeer {
  static void Notify(CDialog& dialog, int id) { dialog.Dispatch(id, false); }
};

namespace testkit {

void Click(CDialog& dialog, int id) {
  RunOnUi([&] {
    QWidget* w = dialog.control(id);
    if (!w || !w->isEnabled()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->click();  // toggles check boxes and radios, then runs the handler
    } else {
      DialogTestPeer::Notify(dialog, id);
    }
  });
}

void PressKey(CDialog& dialog, int qt_key) {
  RunOnUi([&] {
    QWidget* window = dialog.widget();
    if (!window) return;
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (!press.isAccepted() && target != window) QApplication::sendEvent(window, &press);
  });
}

bool ManualTimers::Start(CDialog& dialog, int id, uint32_t ms, std::function<void()> fire) {
  if (refusing_) return false;
  timers_[{&dialog, id}] = Timer{ms, platform::clock().NowMs() + ms, std::move(fire)};
  return true;
}

void ManualTimers::Stop(CDialog& dialog, int id) { timers_.erase({&dialog, id}); }

void ManualTimers::StopAll(CDialog& dialog) {
  for (auto it = timers_.begin(); it != timers_.end();)
    it = it->first.first == &dialog ? timers_.erase(it) : std::next(it);
}

void ManualTimers::ProcessDue() {
  RunOnUi([this] {
    const uint64_t now = platform::clock().NowMs();
    std::vector<std::pair<CDialog*, int>> due;
    for (const auto& [key, t] : timers_)
      if (t.due_ms <= now) due.push_back(key);
    // A handler may stop or start timers, its own and others': each is
    // looked up again before it fires.
    for (const auto& key : due) {
      auto it = timers_.find(key);
      if (it == timers_.end()) continue;
      it->second.due_ms = platform::clock().NowMs() + it->second.period_ms;
      auto fire = it->second.fire;
      fire();
    }
  });
}

}  // namespace testkit
}  // namespace framework
