// A script run against a fresh simulated controller with a manual clock, and
// an owner that records what the interpreter shows.
#pragma once

#include <gtest/gtest.h>

#include "simulated_bench.h"

#include <clocale>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmdlib/backend.h"
#include "run_loop.h"
#include "script_action.h"
#include "script_file.h"
#include "platform/clock.h"
#include "sim/controller.h"

namespace nubrio::testing {

// Log lines (appended and queued, in arrival order), message boxes, monitor.
class RecordingOwner : public CLoopOwner {
 public:
  void MonitorEcho(const std::string& line) override { Add(monitor_, line); }
  void AppendLogLine(const std::string& line) override { Add(log_, line); }
  void QueueLogLine(const std::string& line) override { Add(log_, line); }
  void ClearLog() override {
    std::lock_guard<std::mutex> g(mutex_);
    log_.clear();
    ++clears_;
  }
  void ShowMessage(const std::string& text) override { Add(boxes_, text); }

  std::vector<std::string> Log() { return Get(log_); }
  // The log without the time stamps.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const std::string& l : Log()) out.push_back(Unstamped(l));
    return out;
  }
  // "2026/12/18 09:30:00.000 : text" -> "text"; other lines unchanged.
  static std::string Unstamped(const std::string& l) {
    bool stamped = l.size() >= 26 && l[4] == '/' && l[7] == '/' && l[13] == ':' &&
                   l[19] == '.' && l.compare(23, 3, " : ") == 0;
    return stamped ? l.substr(26) : l;
  }
  std::vector<std::string> Boxes() { return Get(boxes_); }
  std::vector<std::string> Monitor() { return Get(monitor_); }
  int Clears() {
    std::lock_guard<std::mutex> g(mutex_);
    return clears_;
  }

 private:
  void Add(std::vector<std::string>& v, const std::string& s) {
    std::lock_guard<std::mutex> g(mutex_);
    v.push_back(s);
  }
  std::vector<std::string> Get(std::vector<std::string>& v) {
    std::lock_guard<std::mutex> g(mutex_);
    return v;
  }
  std::mutex mutex_;  // guards the vectors and clears_: the handler runs on the library's thread
  std::vector<std::string> log_, boxes_, monitor_;
  int clears_ = 0;
};

class ScriptRun : public SimulatedBenchTest {
 protected:
  // Runs `text` as the script "t.txt" to its end; false when it did not stop
  // within `max_passes`.
  bool Run(const std::string& text, uint64_t max_passes = 200000) {
    action_.Load(CScriptFile::FromBytes("t.txt", text));
    return owner_.Run(action_, max_passes, [this] { sim_->WaitIdle(); });
  }
  int32_t Var(const std::string& name) {
    auto it = action_.IntVars().find(name);
    return it == action_.IntVars().end() ? INT32_MIN : it->second;
  }

  RecordingOwner owner_;
  CScriptAction action_{&owner_};
};

}  // namespace nubrio::testing
