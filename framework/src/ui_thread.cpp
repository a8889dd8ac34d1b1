#include "framework/ui_thread.h"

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
  QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::BlockingQueuedConnection);
}

void WaitKeepingUiAlive(const std::function<bool()>& done) {
  const bool ui = OnUiThread() && QCoreApplication::instance();
  while (!done()) {
    if (ui) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

}  // namespace framework
