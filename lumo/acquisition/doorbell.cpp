// Doorbell; see doorbell.h.
#include "doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"
#include "platform/sync.h"

namespace lumo {
namespace {

// Sleeps while `word` holds `expected`, at most `ms` when `ms` is not null.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const std::uint64_t* ms) {
  timespec limit{};
  if (ms != nullptr) {
    limit.tv_sec = static_cast<time_t>(*ms / 1000);
    limit.tv_nsec = static_cast<long>(*ms % 1000) * 1000000L;
  }
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            ms != nullptr ? &limit : nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(Doorbell::kForever == platform::kInfinite);

void Doorbell::Ring() {
  if (state_.exchange(kRung, std::memory_order_acq_rel) == kSleeping) FutexWakeOne(state_);
}

void Doorbell::Clear() {
  // Only a ring nobody took is dropped; a sleeping waiter stays asleep.
  std::uint32_t rung = kRung;
  state_.compare_exchange_strong(rung, kClear, std::memory_order_acq_rel);
}

bool Doorbell::Wait(std::uint32_t timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  if (burst_) platform::SpinBriefly([this] { return rung(); });
  platform::Clock& clock = platform::clock();
  const bool timed = timeout_ms != kForever;
  const std::uint64_t deadline = timed ? clock.NowMs() + timeout_ms : 0;
  bool got = false, slept = false;
  std::uint32_t seen = state_.load(std::memory_order_acquire);
  for (;;) {
    if (seen == kRung) {
      if (state_.compare_exchange_weak(seen, kClear, std::memory_order_acq_rel)) {
        got = true;
        break;
      }
      continue;
    }
    std::uint64_t left_ms = timeout_ms;  // before the first sleep the clock was just read
    if (timed && slept) {
      const std::uint64_t now = clock.NowMs();
      if (now >= deadline) {
        // Given up: the word says so, unless a ring came meanwhile (taken above).
        if (seen == kSleeping && !state_.compare_exchange_weak(seen, kClear, std::memory_order_acq_rel)) continue;
        break;
      }
      left_ms = deadline - now;
    }
    if (seen == kClear && !state_.compare_exchange_weak(seen, kSleeping, std::memory_order_acq_rel)) continue;
    FutexWait(state_, kSleeping, timed ? &left_ms : nullptr);  // at once when no longer kSleeping
    slept = true;
    seen = state_.load(std::memory_order_acquire);
  }
  burst_ = got && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1);
  return got;
}

}  // namespace lumo
