#pragma once

#include <QEvent>
#include <functional>

namespace framework {

// A posted user message, timer or device change: runs its closure when the
// dialog's window receives it on the UI thread.
class PostedEvent : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 17);
  explicit PostedEvent(std::function<void()> fn) : QEvent(kType), fn_(std::move(fn)) {}
  void Run() {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace framework
