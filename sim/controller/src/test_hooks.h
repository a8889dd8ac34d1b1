// The simulated board's test hooks in one place: the record of calls, and
// what a test asked the board to do differently (fail a call, answer with a
// failure, answer late, not answer). Keyed by command, so normal use costs an
// index per call. Guarded by the board's lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "cmdlib/backend.h"

namespace sim {

// Calls the test interface remembers: several whole updates' worth.
inline constexpr size_t kMaxRecordedCalls = 65536;

class TestHooks {
 public:
  // The record keeps the latest kMaxRecordedCalls: a long session (the
  // default simulator lives as long as the program) must not grow without
  // bound. Out parameters are not kept.
  void Record(const cmdlib::Call& call);
  std::vector<cmdlib::Call> Calls() const;
  size_t Count(cmdlib::Command c) const;
  void Clear() {
    calls_.clear();
    oldest_ = 0;
  }

  void FailNext(cmdlib::Command c, int32_t code) { fail_next_[Index(c)].push_back(code); }
  void FailAlways(cmdlib::Command c, int32_t code) { fail_always_[Index(c)] = code; }
  void AnswerWith(cmdlib::Command c, uint8_t result, int times) { answer_with_[Index(c)] = {result, times}; }
  void SetReplyDelay(cmdlib::Command c, uint32_t ms) { reply_delay_[Index(c)] = ms; }
  void Withhold(cmdlib::Command c, bool on) { withhold_[Index(c)] = on; }

  // The code the next call of `c` returns instead of being acted on.
  std::optional<int32_t> TakeFailure(cmdlib::Command c);
  // The result byte the board answers `c` with this time instead of its own.
  std::optional<uint8_t> TakeAnswer(cmdlib::Command c);
  uint32_t ReplyDelay(cmdlib::Command c) const { return reply_delay_[Index(c)]; }
  bool Withheld(cmdlib::Command c) const { return withhold_[Index(c)]; }

 private:
  static size_t Index(cmdlib::Command c) { return static_cast<size_t>(c); }

  // Oldest first until it is full; from then on a ring whose oldest call is
  // at oldest_, each new call copied over the oldest. The copy reuses the
  // storage of the call it replaces, so recording costs no allocation once
  // the ring has gone round: an update makes thousands of calls.
  std::vector<cmdlib::Call> calls_;
  size_t oldest_ = 0;
  std::array<std::deque<int32_t>, cmdlib::kCommandCount> fail_next_;
  std::array<std::optional<int32_t>, cmdlib::kCommandCount> fail_always_{};
  std::array<std::pair<uint8_t, int>, cmdlib::kCommandCount> answer_with_{};
  std::array<uint32_t, cmdlib::kCommandCount> reply_delay_{};
  std::array<bool, cmdlib::kCommandCount> withhold_{};
};

}  // namespace sim
