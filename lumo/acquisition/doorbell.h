// A wake-up between two of the library's threads with no mutex in its path.
//
// Problem: the acquisition thread wakes the frame thread once a block, 120
// times a second and more. An event made of a mutex and a condition variable
// makes each hand-over cost two extra system calls and lock traffic on top of
// the wake-up itself: the setter's broadcast and, after every wait, an unlock
// of a mutex the condition variable left marked as contended.
// Solution: one atomic word and the kernel's futex on it. Ring sets the word
// and calls into the kernel only when the waiter sleeps; the waiter sleeps
// only while the word says nothing rang. It has the frame-ready event's
// meaning: set until a wait takes it (automatic reset), cleared by Clear.
// One waiting thread at a time. The frame thread waits on one without limit,
// the display thread on another with its 100 ms look at the window.
#pragma once

#include <atomic>
#include <cstdint>

namespace lumo {

class Doorbell {
 public:
  static constexpr std::uint32_t kForever = 0xFFFFFFFFu;  // as platform::kInfinite

  void Ring();
  void Clear();
  bool rung() const { return state_.load(std::memory_order_acquire) == kRung; }
  // Returns true once rung, and takes the ring; false when `timeout_ms` of
  // the clock in use went by first (platform::kInfinite: no limit). In a
  // burst (the last ring was taken within a millisecond of the wait), it
  // looks for the next one briefly before sleeping: blocks read back to back
  // come microseconds apart, and a sleep and a wake-up cost more than the
  // look. Under a test's manual clock a timed wait ends at the first look
  // (at most `timeout_ms` of real time apart) after that clock passed the
  // deadline.
  bool Wait(std::uint32_t timeout_ms = kForever);

 private:
  static constexpr std::uint32_t kClear = 0, kRung = 1, kSleeping = 2;
  std::atomic<std::uint32_t> state_{kClear};
  bool burst_ = false;  // the waiting thread's own
};

}  // namespace lumo
