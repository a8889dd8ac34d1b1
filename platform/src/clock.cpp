/*
 * Supplies the time behind every wait, either from the system or from a counter that a test moves.
 * The free functions go through clock(), which reads one atomic pointer, so SetClock redirects
 * them all at once. ManualClock keeps its counters under its own mutex because workers and the
 * test touch them from different threads.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace platform {
namespace {

RealClock g_real;
// Never null: SetClock stores the address of g_real in place of nullptr, so clock() can
// dereference without a check.
std::atomic<Clock*> g_clock{&g_real};

LocalTime ToLocal(const timespec& ts) {
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  // tm counts years from 1900 and months from 0, hence the two offsets; nanoseconds are cut, not
  // rounded, to milliseconds.
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                   t.tm_min,         t.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

}  // namespace

Clock& clock() { return *g_clock.load(std::memory_order_acquire); }
void SetClock(Clock* c) { g_clock.store(c ? c : &g_real, std::memory_order_release); }

uint64_t RealClock::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

LocalTime RealClock::Local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ToLocal(ts);
}

void RealClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void RealClock::Spin(uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
  }
}

bool RealClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          uint64_t deadline_ms, const std::function<bool()>& ready) {
  const uint64_t now = NowMs();
  // A deadline already reached gets one look at the condition and no wait; it also keeps the
  // unsigned subtraction below from wrapping round to a huge wait.
  if (deadline_ms <= now) return ready();
  return cv.wait_for(lock, std::chrono::milliseconds(deadline_ms - now), ready);
}

ManualClock::ManualClock(LocalTime start) : start_(start) {}

uint64_t ManualClock::NowMs() {
  std::lock_guard<std::mutex> g(mutex_);
  return now_ms_;
}

LocalTime ManualClock::Local() {
  uint64_t now;
  {
    std::lock_guard<std::mutex> g(mutex_);
    now = now_ms_;
  }
  // The start time is taken as given, without a time zone, so that the clock
  // never touches the process's zone settings (which are not thread-safe).
  tm t{};
  t.tm_year = start_.year - 1900;
  t.tm_mon = start_.month - 1;
  t.tm_mday = start_.day;
  t.tm_hour = start_.hour;
  t.tm_min = start_.minute;
  t.tm_sec = start_.second;
  // The start's milliseconds join the elapsed time before the split, so they carry into the
  // seconds: a start at .900 plus 250 ms gives 1150, one more second and .150.
  uint64_t total_ms = static_cast<uint64_t>(start_.millisecond) + now;
  // timegm and gmtime_r are a matching pair without a zone, so the start's fields come back
  // unchanged when no time has passed, and day, month and year roll over correctly.
  time_t secs = timegm(&t) + static_cast<time_t>(total_ms / 1000);
  tm out{};
  gmtime_r(&secs, &out);
  return LocalTime{out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour,
                   out.tm_min,         out.tm_sec,     static_cast<int>(total_ms % 1000)};
}

void ManualClock::Sleep(uint32_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  now_ms_ += ms;
  slept_ms_ += ms;
}

void ManualClock::Spin(uint32_t ms) { Sleep(ms); }

void ManualClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  now_ms_ += ms;
}

uint64_t ManualClock::SleptMs() {
  std::lock_guard<std::mutex> g(mutex_);
  return slept_ms_;
}

bool ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            uint64_t deadline_ms, const std::function<bool()>& ready) {
  // The time moves in other threads without notifying `cv`; look again every
  // millisecond of real time. That is a poll, never a real wait of the
  // awaited length.
  while (!ready()) {
    // The condition is asked once more at the deadline, because the time and the condition may
    // both have changed since the loop's test. NowMs takes the clock's mutex while the caller's
    // lock is held, so code holding mutex_ must never take a caller's lock.
    if (NowMs() >= deadline_ms) return ready();
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

void WaitMs(uint32_t ms) {
  if (ms == 0) return;
  if (ms < 3) {
    clock().Spin(ms);
    return;
  }
  clock().Sleep(ms);
}

// The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days; unsigned
// differences between two counts stay right across one wrap.
uint32_t TickCount() { return static_cast<uint32_t>(clock().NowMs()); }
LocalTime LocalNow() { return clock().Local(); }

}  // namespace platform
