// Collects what a HID monitor delivers, for tests that wait for its events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/hid_monitor.h"

struct SeenHidEvents {
  std::mutex mutex;  // guards events
  std::condition_variable cv;
  std::vector<platform::HidEvent> events;
  void Add(const platform::HidEvent& e) {
    std::lock_guard<std::mutex> g(mutex);
    events.push_back(e);
    cv.notify_all();
  }
  // Real-time bound only against a broken monitor; events come in microseconds.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= n; });
  }
  std::vector<platform::HidEvent> Events() {
    std::lock_guard<std::mutex> g(mutex);
    return events;
  }
};
