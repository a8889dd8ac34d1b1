// What the update worker tests share beside the update bench (scratch and
// state folder, shared update state): a recording panel and its helpers.
#pragma once

#include <gtest/gtest.h>

#include "update_bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "cmdlib/backend.h"
#include "fake_panel.h"
#include "update_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sim/controller.h"

inline bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class WorkerTest : public UpdateBenchTest {
 protected:
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
    platform::WriteFile(Path(name), bytes);
    return Path(name);
  }

  // The end step ran: controls back, driver stopped, no update marked running.
  void ExpectEnded() {
    std::vector<std::string> ev = panel_.Events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[ev.size() - 2], "Enable(1)");
    EXPECT_EQ(ev.back(), "DriverStop");
    EXPECT_FALSE(sim_->driver_started());
    EXPECT_EQ(nubrio::SharedUpdateState().update_running, 0);
    EXPECT_EQ(nubrio::SharedUpdateState().response_event(), nullptr);
  }

  // Runs `worker` on a thread of its own while `release` (called every real
  // millisecond) moves the test along, e.g. by advancing the clock; returns
  // when the worker has ended.
  void RunWorkerThread(const std::function<void()>& worker, const std::function<void()>& release) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      worker();
      done = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < give_up) {
      release();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool ended = done;
    if (!ended) nubrio::SharedUpdateState().CancelUpdate();  // let it go before failing
    t.join();
    EXPECT_TRUE(ended) << "worker still running after 20 s";
  }

  testing_panel::FakePanel panel_;
};
