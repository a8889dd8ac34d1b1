// What the runtime tests share: a simulated device that the library opens
// instead of the configured backend, a record of diagnostics, and a bounded
// wait for something another thread does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_link.h"
#include "diagnostic.h"
#include "sim/acquisition_device.h"

namespace lumo_test {

// Polls `done` until it holds; false after `limit_ms` (a bound for a broken
// build, never a timing the test relies on).
inline bool WaitFor(const std::function<bool()>& done, int limit_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// The 20-inch panel streaming as fast as it is read unless on demand.
inline sim::AcquisitionSetup TestSetup(std::vector<sim::TouchPath> paths = {}) {
  sim::AcquisitionSetup setup;
  setup.blockRate = 0;
  setup.paths = std::move(paths);
  return setup;
}

class SimulatedDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    device_ = std::make_shared<sim::AcquisitionDevice>(TestSetup());
    device_->SetOnDemand(true);
    lumo::SetDeviceFactory([this](std::string&) { return device_; });
    lumo::SetDiagnosticObserver([this](const std::string& text) {
      std::lock_guard lock(diagnostics_mutex_);
      diagnostics_.push_back(text);
    });
  }
  void TearDown() override {
    lumo::SetDiagnosticObserver(nullptr);
    lumo::SetDeviceFactory(nullptr);
  }
  bool Diagnosed(const std::string& part) {
    std::lock_guard lock(diagnostics_mutex_);
    for (const auto& d : diagnostics_) {
      if (d.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<sim::AcquisitionDevice> device_;
  std::mutex diagnostics_mutex_;  // guards diagnostics_
  std::vector<std::string> diagnostics_;
};

}  // namespace lumo_test
