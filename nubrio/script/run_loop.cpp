/*
 * Drives a script on the calling thread, with its one-shot timers held as deadlines in a locked
 * map. A pass of Run delivers the timers that are due before it steps the script, so an expired
 * wait lets the next line run in that same pass.
 */
#include "run_loop.h"

#include <algorithm>

#include "platform/clock.h"

namespace nubrio {

void CTimerTable::Start(int id, uint32_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  due_[id] = platform::clock().NowMs() + ms;
}

std::vector<int> CTimerTable::TakeDue() {
  uint64_t now = platform::clock().NowMs();
  std::vector<std::pair<uint64_t, int>> due;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second <= now) {
        due.emplace_back(it->second, it->first);
        it = due_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The deadline is the first half of the pair, so equal deadlines come out with the smaller id
  // first.
  std::sort(due.begin(), due.end());
  std::vector<int> ids;
  for (auto& d : due) ids.push_back(d.second);
  return ids;
}

bool CTimerTable::Pending(int id) {
  std::lock_guard<std::mutex> g(mutex_);
  return due_.count(id) != 0;
}

void CTimerTable::Clear() {
  std::lock_guard<std::mutex> g(mutex_);
  due_.clear();
}

bool CLoopOwner::Run(CScriptAction& action, uint64_t max_passes,
                     const std::function<void()>& after_pass) {
  // Cleared before the first pass, or a reused owner would stop after one step.
  stopped_ = false;
  timers_.Clear();  // a run cut short by max_passes may have left one
  action.Rewind();
  for (uint64_t pass = 0; max_passes == 0 || pass < max_passes; ++pass) {
    for (int id : timers_.TakeDue()) action.TimerExpired(id);
    action.Step();
    if (after_pass) after_pass();
    if (stopped_) return true;
    // The panel's worker sleeps 1 ms per pass.
    platform::clock().Sleep(1);
  }
  return false;
}

}  // namespace nubrio
