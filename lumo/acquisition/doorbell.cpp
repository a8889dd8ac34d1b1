// Doorbell; see doorbell.h.
#include "doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "platform/sync.h"

namespace lumo {
namespace {

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void Doorbell::Ring() {
  if (state_.exchange(kRung, std::memory_order_acq_rel) == kSleeping) FutexWakeOne(state_);
}

void Doorbell::Clear() {
  // A sleeping waiter stays asleep: only a clear ring turns back to clear.
  std::uint32_t rung = kRung;
  state_.compare_exchange_strong(rung, kClear, std::memory_order_acq_rel);
}

void Doorbell::Wait() {
  const auto start = std::chrono::steady_clock::now();
  if (burst_) platform::SpinBriefly([this] { return rung(); });
  std::uint32_t seen = state_.load(std::memory_order_acquire);
  for (;;) {
    if (seen == kRung) {
      if (state_.compare_exchange_weak(seen, kClear, std::memory_order_acq_rel)) break;
      continue;
    }
    if (seen == kClear && !state_.compare_exchange_weak(seen, kSleeping, std::memory_order_acq_rel)) continue;
    FutexWait(state_, kSleeping);  // returns at once when the word is no longer kSleeping
    seen = state_.load(std::memory_order_acquire);
  }
  burst_ = std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1);
}

}  // namespace lumo
