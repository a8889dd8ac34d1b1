/*
 * Keeps the bounded record of calls and hands out the failures and answers a test has ordered,
 * using up the counted ones.
 */
#include "test_hooks.h"

#include <algorithm>

namespace sim {

void TestHooks::Record(const cmdlib::Call& call) {
  cmdlib::Call* copy;
  if (calls_.size() < kMaxRecordedCalls) {
    copy = &calls_.emplace_back(call);
  } else {
    copy = &calls_[oldest_];
    *copy = call;
    oldest_ = (oldest_ + 1) % kMaxRecordedCalls;
  }
  copy->out_byte = nullptr;
  copy->out_text = nullptr;
}

std::vector<cmdlib::Call> TestHooks::Calls() const {
  std::vector<cmdlib::Call> in_order;
  in_order.reserve(calls_.size());
  // From the oldest call to the end, then the part that wrapped round. Until the ring is full
  // oldest_ is 0 and the second range is empty.
  in_order.insert(in_order.end(), calls_.begin() + static_cast<std::ptrdiff_t>(oldest_), calls_.end());
  in_order.insert(in_order.end(), calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(oldest_));
  return in_order;
}

size_t TestHooks::Count(cmdlib::Command c) const {
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                           [&](const cmdlib::Call& k) { return k.command == c; }));
}

std::optional<int32_t> TestHooks::TakeFailure(cmdlib::Command c) {
  auto& codes = fail_next_[Index(c)];
  // Queued codes go first, in the order they were given; the standing code, if set, applies once
  // the queue is empty.
  if (codes.empty()) return fail_always_[Index(c)];
  const int32_t code = codes.front();
  codes.pop_front();
  return code;
}

std::optional<uint8_t> TestHooks::TakeAnswer(cmdlib::Command c) {
  auto& [result, times] = answer_with_[Index(c)];
  if (times <= 0) return std::nullopt;
  --times;
  return result;
}

}  // namespace sim
