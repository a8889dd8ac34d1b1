#pragma once

#include <QEvent>
#include <functional>
#include <mutex>

namespace framework {

// Taken by a thread that hands data to the UI thread through Qt's event
// queue and by the UI thread before it reads them. Qt's own queue is locked
// inside Qt, where ThreadSanitizer cannot see it; this lock makes the hand
// over visible to it and costs one uncontended lock per hand over.
std::mutex& HandoverMutex();

// A posted user message, timer or device change: runs its closure when the
// dialog's window receives it on the UI thread.
class PostedEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 17);
  explicit PostedEvent(std::function<void()> fn) : QEvent(kType) {
    std::lock_guard<std::mutex> g(HandoverMutex());
    fn_ = std::move(fn);
  }
  ~PostedEvent() override { std::lock_guard<std::mutex> g(HandoverMutex()); }
  void Run() {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> g(HandoverMutex());
      fn = std::move(fn_);
    }
    if (fn) fn();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace framework
