// Events and named mutexes for the worker threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// An event with manual or automatic reset. Wait() honours the clock in use,
// so a test with a ManualClock decides when a timed wait runs out.
class Event {
 public:
  explicit Event(bool manual_reset, bool initially_set = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  bool IsSet();
  // True when the event was set within `timeout_ms` (kInfinite: no limit).
  // An auto-reset event is cleared by the wait that consumes it.
  bool Wait(uint32_t timeout_ms = kInfinite);
  // The same wait without the brief spin of Wait(): for waits whose cause
  // comes milliseconds apart (a block every few ms, a periodic look), where
  // spinning first would only burn the processor.
  bool WaitSleeping(uint32_t timeout_ms = kInfinite);

 private:
  std::mutex mutex_;  // guards set_ (written only under it)
  std::condition_variable cv_;
  bool Block(uint32_t timeout_ms);
  std::atomic<bool> set_;
  const bool manual_;
};

// Polls `ready()` for a few tens of microseconds; true when it held. Used
// before a blocking wait whose cause is likely to end at once.
bool SpinBriefly(const std::function<bool()>& ready);

// Takes the mutex of `lock`, trying for a few microseconds before blocking.
// For a mutex that two threads take in turn thousands of times a second and
// hold briefly: a taker that blocks costs a sleep and a wake-up, each far
// longer than the wait it saves.
void LockSpinning(std::unique_lock<std::mutex>& lock);

// A recursive mutex shared by everyone in the process who asks for the same
// name ("AppLog", "printf_mutex%d", ...).
std::recursive_mutex& NamedMutex(const std::string& name);

}  // namespace platform
