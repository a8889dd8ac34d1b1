/*
 * Keeps the flags and two events through which threads pass answers and cancellation. The flags
 * are atomics used without the mutex, which covers the event pointers. Accessors copy a pointer
 * out under it, so Set runs unlocked.
 */
#include "update_state.h"

namespace nubrio {

std::shared_ptr<platform::Event> UpdateState::response_event() {
  std::lock_guard<std::mutex> g(mutex_);
  return response_event_;
}
void UpdateState::set_response_event(std::shared_ptr<platform::Event> ev) {
  std::lock_guard<std::mutex> g(mutex_);
  response_event_ = std::move(ev);
}
std::shared_ptr<platform::Event> UpdateState::chain_event() {
  std::lock_guard<std::mutex> g(mutex_);
  return chain_event_;
}
void UpdateState::set_chain_event(std::shared_ptr<platform::Event> ev) {
  std::lock_guard<std::mutex> g(mutex_);
  chain_event_ = std::move(ev);
}

void UpdateState::CancelUpdate() {
  // Stored before the events are set, so a worker they wake already finds it.
  cancelled = 1;
  if (auto ev = response_event()) ev->Set();
  if (auto ev = chain_event()) ev->Set();
}

void UpdateState::SignalResponse() {
  answers.fetch_add(1);
  if (auto ev = response_event()) ev->Set();
}

bool UpdateState::ArrivalCounts() {
  // After a handled arrival the toggle is 1: the next arrival clears it and returns false, the one
  // after returns true.
  if (device_toggle == 1) {
    device_toggle = 0;
    return false;
  }
  return true;
}

void UpdateState::Reset() {
  cancelled = 0;
  answers = 0;
  set_response_event(nullptr);
  set_chain_event(nullptr);
  abort = 0;
  abort_result = 0;
  update_running = 0;
  version_display_mode = 0;
  arm_failed = 0;
  nxp_failed = 0;
  boot_loader_requested = 0;
  boot_drive_seen = 0;
  device_toggle = 0;
}

UpdateState& SharedUpdateState() {
  static UpdateState state;
  return state;
}

}  // namespace nubrio
