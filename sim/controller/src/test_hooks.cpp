#include "test_hooks.h"

#include <algorithm>

namespace sim {

void TestHooks::Record(const cmdlib::Call& call) {
  if (calls_.size() >= kMaxRecordedCalls) calls_.pop_front();
  cmdlib::Call& copy = calls_.emplace_back(call);
  copy.out_byte = nullptr;
  copy.out_text = nullptr;
}

size_t TestHooks::Count(cmdlib::Command c) const {
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                           [&](const cmdlib::Call& k) { return k.command == c; }));
}

std::optional<int32_t> TestHooks::TakeFailure(cmdlib::Command c) {
  auto& codes = fail_next_[Index(c)];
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
