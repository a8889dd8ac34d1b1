#include "platform/sync.h"

#include <chrono>
#include <map>
#include <thread>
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
  // The awaited answer often comes within microseconds (a handler on the
  // library's thread that runs as soon as the command is queued): looking
  // for it briefly before sleeping saves two thread switches per wait.
  SpinBriefly([this] { return set_.load(std::memory_order_acquire); });
  return Block(timeout_ms);
}

bool Event::WaitSleeping(uint32_t timeout_ms) { return Block(timeout_ms); }

bool Event::Block(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return set_.load(std::memory_order_relaxed); };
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

bool SpinBriefly(const std::function<bool()>& ready) {
  // 200 us: longer than a thread hand-over on a busy virtual machine, far shorter than
  // any wait the tool makes on purpose.
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  for (unsigned i = 1; !ready(); ++i) {
    // Reading the clock costs more than a look; look often, read it seldom.
    if (i % 32 == 0 && std::chrono::steady_clock::now() >= end) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();  // stays on the core: a yield is a system call
#else
    std::this_thread::yield();
#endif
  }
  return true;
}

void LockSpinning(std::unique_lock<std::mutex>& lock) {
  // About as long as the longest hold of such a mutex (a few microseconds).
  for (int i = 0; i < 4096; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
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
