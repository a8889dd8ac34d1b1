// The main window for tests of a page on its own: records what the page asks
// of it, one text each ("append <line>", "queue <line>", "flush", "clear",
// "clear log command", "lamp on", "menu <id> on", "close"), and keeps the
// log's lines as the window would. Safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "main_window.h"

namespace testing_main_window {

class RecordingMainWindow : public nubrio::MainWindow {
 public:
  void AppendLogLine(const std::string& text) override {
    std::lock_guard g(mutex_);
    MovePending();
    lines_.push_back(text);
    events_.push_back("append " + text);
  }
  void ScrollLogToEnd() override {}
  void QueueLogLine(const std::string& text) override {
    std::lock_guard g(mutex_);
    pending_.push_back(text);
    events_.push_back("queue " + text);
  }
  void FlushPendingLog() override {
    std::lock_guard g(mutex_);
    MovePending();
    events_.push_back("flush");
  }
  void ClearLog() override { Clear("clear"); }
  void ClearLogAndAskApiInfo() override { Clear("clear log command"); }
  void PaintStatusLamp(bool running) override { Event(running ? "lamp on" : "lamp off"); }
  void SetMenuCheck(int command, bool checked) override {
    Event("menu " + std::to_string(command) + (checked ? " on" : " off"));
  }
  void PostCloseMessage() override { Event("close"); }
  void set_last_async_code(int32_t code) override { last_async_code_ = code; }
  int32_t take_last_async_code() override { return last_async_code_.exchange(0); }

  std::vector<std::string> Events() {
    std::lock_guard g(mutex_);
    return events_;
  }
  // The log list's lines, the pending ones not yet moved in.
  std::vector<std::string> Lines() {
    std::lock_guard g(mutex_);
    return lines_;
  }

 private:
  void MovePending() {
    lines_.insert(lines_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  void Clear(const char* event) {
    std::lock_guard g(mutex_);
    lines_.clear();
    pending_.clear();
    events_.push_back(event);
  }
  void Event(std::string e) {
    std::lock_guard g(mutex_);
    events_.push_back(std::move(e));
  }

  std::mutex mutex_;  // guards everything below
  std::vector<std::string> events_, lines_, pending_;
  std::atomic<int32_t> last_async_code_{0};
};

}  // namespace testing_main_window
