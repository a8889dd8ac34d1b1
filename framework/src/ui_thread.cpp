#include "framework/ui_thread.h"

#include <atomic>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace framework {

bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void RunOnUi(const std::function<void()>& f) {
  if (OnUiThread()) {
    f();
    return;
  }
  // SendMessage semantics: the caller waits until the UI thread has run it.
  // Qt hands the call over through a semaphore of its own; the atomic says
  // the same in a way the thread sanitizer sees: what the caller did before
  // comes before `f`, and `f` before what the caller does after.
  std::atomic<int> handed{1};
  handed.store(1, std::memory_order_release);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        (void)handed.load(std::memory_order_acquire);
        f();
        handed.store(2, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)handed.load(std::memory_order_acquire);
}

void WaitKeepingUiAlive(const std::function<bool()>& done) {
  const bool ui = OnUiThread() && QCoreApplication::instance();
  while (!done()) {
    if (ui) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

}  // namespace framework
