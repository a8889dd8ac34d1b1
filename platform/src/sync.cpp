#include "platform/sync.h"

#include <map>
#include <memory>

#include "platform/clock.h"

namespace platform {

Event::Event(bool manual_reset, bool initially_set) : set_(initially_set), manual_(manual_reset) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(mutex_);
  set_ = false;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> g(mutex_);
  return set_;
}

bool Event::Wait(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return set_; };
  bool got;
  if (timeout_ms == kInfinite) {
    cv_.wait(lock, ready);
    got = true;
  } else {
    Clock& c = clock();
    got = c.WaitUntil(cv_, lock, c.NowMs() + timeout_ms, ready);
  }
  if (got && !manual_) set_ = false;
  return got;
}

std::recursive_mutex& NamedMutex(const std::string& name) {
  static std::mutex registry_mutex;  // guards registry
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> registry;
  std::lock_guard<std::mutex> g(registry_mutex);
  auto& slot = registry[name];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

}  // namespace platform
