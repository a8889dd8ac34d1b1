#include "framework/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "events.h"

namespace framework {
namespace {

// A call carried over to the UI thread, on the caller's stack until done;
// a posted one owns its function and is deleted once run.
struct UiCall {
  const std::function<void()>* fn;
  std::mutex mutex;  // guards done
  std::condition_variable cv;
  bool done = false;
  std::function<void()> owned;  // a posted call's function (fn points to it)
  bool posted = false;
  // PostToUiJoined: the calls that joined this one, run after it. Written
  // under g_calls_mutex while the call is still queued, read once it is not.
  bool joinable = false;
  std::vector<std::function<void()>> joined;
};

// Whether this thread's control changes are posted (PostedControlChanges).
thread_local bool t_post_changes = false;

std::mutex g_calls_mutex;  // guards g_calls
std::deque<UiCall*> g_calls;

// Lives on the UI thread and carries out the queued calls when poked.
class UiCallRunner : public QObject {
 public:
  static constexpr QEvent::Type kPoke = static_cast<QEvent::Type>(QEvent::User + 18);
  static constexpr QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::User + 19);
  bool event(QEvent* e) override {
    // The event itself was made on the poking thread.
    { std::lock_guard<std::mutex> g(HandoverMutex()); }
    if (e->type() == kWake) return true;  // only ends a wait for events
    if (e->type() != kPoke) return QObject::event(e);
    // One call per poke, so that calls keep their place among the other
    // events posted to the UI thread.
    RunNext();
    return true;
  }

  // Carries out the first queued call; false when there was none.
  static bool RunNext() {
    UiCall* call;
    {
      std::lock_guard<std::mutex> g(g_calls_mutex);
      if (g_calls.empty()) return false;
      call = g_calls.front();
      g_calls.pop_front();
    }
    (*call->fn)();
    if (call->posted) {
      for (const std::function<void()>& f : call->joined) f();
      delete call;  // nobody waits for it
      return true;
    }
    // Notified under the lock: the caller may return (and its call go) as
    // soon as it sees done.
    std::lock_guard<std::mutex> g(call->mutex);
    call->done = true;
    call->cv.notify_one();
    return true;
  }
};

// Made on the poking thread and handed over through Qt's queue.
class Poke : public QEvent {
 public:
  explicit Poke(QEvent::Type type = UiCallRunner::kPoke) : QEvent(type) {
    std::lock_guard<std::mutex> g(HandoverMutex());
  }
};

QObject* Runner() {
  static QObject* runner = [] {
    auto* r = new UiCallRunner;  // lives to the end of the process
    r->moveToThread(QCoreApplication::instance()->thread());
    return r;
  }();
  return runner;
}

}  // namespace

std::mutex& HandoverMutex() {
  static std::mutex m;
  return m;
}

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
  // The call travels through a queue of our own, so that the hand over in
  // both directions is visible to ThreadSanitizer.
  UiCall call{&f, {}, {}, false, {}, false, false, {}};
  {
    std::lock_guard<std::mutex> g(g_calls_mutex);
    g_calls.push_back(&call);
  }
  QCoreApplication::postEvent(Runner(), new Poke);
  std::unique_lock<std::mutex> lock(call.mutex);
  call.cv.wait(lock, [&] { return call.done; });
}

void PostToUi(std::function<void()> f) {
  if (OnUiThread()) {
    f();
    return;
  }
  auto* call = new UiCall{nullptr, {}, {}, false, std::move(f), true, false, {}};
  call->fn = &call->owned;
  {
    std::lock_guard<std::mutex> g(g_calls_mutex);
    g_calls.push_back(call);
  }
  QCoreApplication::postEvent(Runner(), new Poke);
}

void PostToUiJoined(std::function<void()> f) {
  if (OnUiThread()) {
    f();
    return;
  }
  {
    std::lock_guard<std::mutex> g(g_calls_mutex);
    // The last queued call has not started (the UI thread takes a call off
    // the queue before running it), so joining it keeps the order.
    if (!g_calls.empty() && g_calls.back()->joinable) {
      g_calls.back()->joined.push_back(std::move(f));
      return;
    }
    auto* call = new UiCall{nullptr, {}, {}, false, std::move(f), true, false, {}};
    call->fn = &call->owned;
    call->joinable = true;
    g_calls.push_back(call);
  }
  QCoreApplication::postEvent(Runner(), new Poke);
}

PostedControlChanges::PostedControlChanges() : outer_(t_post_changes) { t_post_changes = true; }
PostedControlChanges::~PostedControlChanges() { t_post_changes = outer_; }

bool PostingControlChanges() { return t_post_changes; }

void ChangeOnUi(std::function<void()> f) {
  if (t_post_changes)
    PostToUiJoined(std::move(f));
  else
    RunOnUi(f);
}

void RunQueuedUiCalls() {
  if (!OnUiThread() || !QCoreApplication::instance()) return;
  // The pokes left behind find the queue empty and do nothing.
  while (UiCallRunner::RunNext()) {
  }
}

void WaitKeepingUiAlive(const std::function<bool()>& done) {
  const bool ui = OnUiThread() && QCoreApplication::instance();
  while (!done()) {
    if (ui) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

void CallKeepingUiAlive(const std::function<void()>& f) {
  if (!OnUiThread() || !QCoreApplication::instance()) {
    f();
    return;
  }
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
    // Wakes the UI thread should it be waiting for events.
    QCoreApplication::postEvent(Runner(), new Poke(UiCallRunner::kWake));
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  t.join();
}

}  // namespace framework
