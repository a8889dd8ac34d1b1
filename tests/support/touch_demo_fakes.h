// Recorders in place of the touch demo panel's controls, the main window's
// log and LUMO (the graph's recorder is the console's). Each is safe to call from LUMO's display thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recording_controls.h"
#include "touch_roles.h"

namespace td_test {

// The controls as a record (the mutex of the record guards the members
// below too), and the window's timers, posted messages and message boxes.
class FakeControls : public testing_controls::RecordingControls<nubrio::touchdemo::PanelControls> {
 public:
  bool SetTimer(int id, uint32_t ms) override {
    std::lock_guard g(mutex);
    // A refusal leaves the map untouched, so a timer already set under this id keeps its old
    // period.
    if (refuse_timer) return false;
    timers[id] = ms;
    return true;
  }
  void KillTimer(int id) override {
    std::lock_guard g(mutex);
    timers.erase(id);
  }
  void PostMessage(int msg) override {
    std::lock_guard g(mutex);
    posted.push_back(msg);
  }
  void ShowExclamation(const std::string& t) override {
    std::lock_guard g(mutex);
    boxes.push_back(t);
  }
  // Runs done without holding the mutex, so the condition may itself call HasTimer or another
  // locking accessor. It returns only once done gives true.
  void WaitUntil(const std::function<bool()>& done) override {
    while (!done()) std::this_thread::yield();
  }
  bool HasTimer(int id) {
    std::lock_guard g(mutex);
    return timers.count(id) != 0;
  }

  std::map<int, uint32_t> timers;
  std::vector<int> posted;
  std::vector<std::string> boxes;
  bool refuse_timer = false;
};

// Keeps the log as two lists: queued lines wait in pending until an append or a flush moves them
// to shown, and ClearLog drops both.
class FakeLog : public nubrio::MainLog {
 public:
  void AppendLogLine(const std::string& t) override {
    std::lock_guard g(mutex);
    // Pending lines go in first to keep the order of arrival: queue a, queue b, append c leaves a,
    // b, c in shown.
    for (auto& p : pending) shown.push_back(p);
    pending.clear();
    shown.push_back(t);
  }
  void ScrollLogToEnd() override {}
  void QueueLogLine(const std::string& t) override {
    // A unique_lock, because the wait below must release the mutex while it blocks; otherwise
    // Hold(false) could never get in to end it.
    std::unique_lock g(mutex);
    pending.push_back(t);
    // Counted and announced before the wait, so a test can see that a line has arrived while its
    // caller is still held.
    ++queued_count;
    cv.notify_all();
    // A test may hold the queue, as a busy user-interface thread would.
    cv.wait(g, [this] { return !hold; });
  }
  void FlushPendingLog() override {
    std::lock_guard g(mutex);
    for (auto& p : pending) shown.push_back(p);
    pending.clear();
    ++flushes;
  }
  void ClearLog() override {
    std::lock_guard g(mutex);
    shown.clear();
    pending.clear();
  }
  std::vector<std::string> Shown() {
    std::lock_guard g(mutex);
    return shown;
  }
  std::vector<std::string> Pending() {
    std::lock_guard g(mutex);
    return pending;
  }
  void Hold(bool on) {
    std::lock_guard g(mutex);
    hold = on;
    cv.notify_all();
  }

  std::mutex mutex;  // guards every member below
  std::condition_variable cv;
  std::vector<std::string> shown, pending;
  // Running totals: ClearLog resets neither.
  int queued_count = 0, flushes = 0;
  bool hold = false;
};

// Strips the timestamp ("2026/12/18 09:30:00.000 : ") from a line.
inline std::string Untimed(const std::string& line) {
  // Cuts at the first separator only, so "t : a : b" gives "a : b".
  const auto at = line.find(" : ");
  return at == std::string::npos ? line : line.substr(at + 3);
}
inline std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (auto& l : lines) out.push_back(Untimed(l));
  return out;
}

// Logs each call as text and answers with a result the test has set, or 0. The callback is merely
// stored with its user pointer; nothing in this class invokes it, so a test delivers messages by
// calling fn itself.
class FakeLumo : public nubrio::touchdemo::LumoCalls {
 public:
  int32_t Open() override { return Call("Open", open_results.empty() ? 0 : Next(open_results)); }
  int32_t Close() override { return Call("Close", 0); }
  int32_t Start() override { return Call("Start", start_result); }
  int32_t Stop() override { return Call("Stop", 0); }
  int32_t SetAllParams(const LUMO_PARAMS& p) override {
    std::lock_guard g(mutex);
    params.push_back(p);
    calls.push_back("SetAllParams");
    return 0;
  }
  int32_t SetCalibrate(int32_t on) override { return Call("SetCalibrate(" + std::to_string(on) + ")", 0); }
  int32_t SetCallbackAsyncMes(LUMO_AsyncMesCallback f, void* u) override {
    std::lock_guard g(mutex);
    fn = f;
    user = u;
    // Unregistering gets its own text, and fn is null from then on.
    calls.push_back(f ? "SetCallback" : "SetCallback(null)");
    return 0;
  }
  int32_t SetWidthHeight(uint32_t w, uint32_t h) override {
    return Call("SetWidthHeight(" + std::to_string(w) + "," + std::to_string(h) + ")", size_result);
  }
  int32_t SetSwapXY(int32_t on) override { return Call("SetSwapXY(" + std::to_string(on) + ")", 0); }
  int32_t SetReverseX(int32_t on) override { return Call("SetReverseX(" + std::to_string(on) + ")", 0); }
  int32_t SetReverseY(int32_t on) override { return Call("SetReverseY(" + std::to_string(on) + ")", 0); }

  std::vector<std::string> Calls() {
    std::lock_guard g(mutex);
    return calls;
  }
  void ClearCalls() {
    std::lock_guard g(mutex);
    // Clears only the call texts; params and the stored callback stay.
    calls.clear();
  }

  std::mutex mutex;  // guards every member below
  std::vector<std::string> calls;
  std::vector<LUMO_PARAMS> params;
  std::vector<int32_t> open_results;
  int32_t start_result = 0, size_result = 0;
  LUMO_AsyncMesCallback fn = nullptr;
  void* user = nullptr;

 private:
  int32_t Call(const std::string& name, int32_t r) {
    std::lock_guard g(mutex);
    calls.push_back(name);
    return r;
  }
  static int32_t Next(std::vector<int32_t>& v) {
    const int32_t r = v.front();
    // The last result is kept and repeats: {5, 0} makes Open return 5 once, then 0 each time. The
    // list must not be empty here, which Open checks first.
    if (v.size() > 1) v.erase(v.begin());
    return r;
  }
};

}  // namespace td_test
