// Time for the whole tool: tick count, local time, the millisecond wait and
// timed waits on condition variables.
//
// Problem: the update workers wait 100 ms, 300 ms and 1000 ms at a time, poll a
// drive for 22 seconds on their failure path, and wait for controller answers;
// tests of those paths must not sleep for real.
// Solution: every wait and every reading of the time goes through one Clock.
// The real clock uses CLOCK_MONOTONIC; tests install a ManualClock whose time
// moves only when the code sleeps on it or the test advances it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, never going back.
  virtual uint64_t NowMs() = 0;
  // Wall-clock local time with milliseconds.
  virtual LocalTime Local() = 0;
  // Blocks the caller for `ms` of this clock's time.
  virtual void Sleep(uint32_t ms) = 0;
  // Busy-waits `ms` (the 1 and 2 ms waits); a manual clock just advances.
  virtual void Spin(uint32_t ms) = 0;
  // Waits on `cv` (with `lock` held) until `ready()` or until this clock reaches
  // `deadline_ms`; returns ready().
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         uint64_t deadline_ms, const std::function<bool()>& ready) = 0;
};

// The clock in use; the real one unless a test installed another.
Clock& clock();
// Installs `c` (nullptr restores the real clock). Not thread-safe against
// running waits: install before starting the code under test.
void SetClock(Clock* c);

class RealClock final : public Clock {
 public:
  uint64_t NowMs() override;
  LocalTime Local() override;
  void Sleep(uint32_t ms) override;
  void Spin(uint32_t ms) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint64_t deadline_ms, const std::function<bool()>& ready) override;
};

// A clock for tests. Sleep() advances the time by the amount slept and returns
// at once, so a worker's fixed waits cost nothing. Timed waits end when the
// awaited condition holds or when the time, moved by Advance() or by another
// thread's Sleep(), reaches the deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(LocalTime start = {2026, 12, 18, 9, 30, 0, 0});
  uint64_t NowMs() override;
  LocalTime Local() override;
  void Sleep(uint32_t ms) override;
  void Spin(uint32_t ms) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint64_t deadline_ms, const std::function<bool()>& ready) override;
  void Advance(uint64_t ms);
  // Total of all Sleep() and Spin() calls so far, for tests of fixed waits.
  uint64_t SleptMs();

 private:
  std::mutex mutex_;  // guards now_ms_ and slept_ms_
  uint64_t now_ms_ = 0;
  uint64_t slept_ms_ = 0;
  LocalTime start_;
};

// The millisecond wait of the tool: 0 returns at once, 1 or 2 ms spin,
// 3 ms and more sleep.
void WaitMs(uint32_t ms);
// Milliseconds of the clock in use, as a 32-bit tick count.
uint32_t TickCount();
LocalTime LocalNow();

}  // namespace platform
