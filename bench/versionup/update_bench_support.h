// What the ARM update benchmarks share: the link time, the clock without
// the update's fixed pauses, and the bare ping-pong of the update's round
// trips.
#pragma once

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"

namespace bench_update {

// The update waits for the board about 5,125 times (after every second
// chunk of 1024 x 8 + 8 and after each of the 1025 write-verifies, plus the
// set-up steps).
inline constexpr int kRoundTrips = 5125;
// The link at the fastest SPI clock (6 MHz) needs about 0.70 s to write
// 256 KiB and read it back.
inline constexpr double kLinkSeconds = 0.70;

// The real clock without its fixed pauses: the update's own 100 ms waits
// (driver start, before the reset) are part of the procedure, not host cost.
class NoPauseClock final : public platform::Clock {
 public:
  uint64_t NowMs() override { return real_.NowMs(); }
  platform::LocalTime Local() override { return real_.Local(); }
  void Sleep(uint32_t) override {}
  void Spin(uint32_t) override {}
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 uint64_t deadline_ms, const std::function<bool()>& ready) override {
    return real_.WaitUntil(cv, lock, deadline_ms, ready);
  }

 private:
  platform::RealClock real_;
};

// Two threads handing a turn back and forth `kRoundTrips` times through
// manual-reset events, as the worker and the report handler do; returns the
// seconds it took.
inline double PingPong() {
  const auto start = std::chrono::steady_clock::now();
  platform::Event ping(true), pong(true);
  std::thread peer([&] {
    for (int i = 0; i < kRoundTrips; ++i) {
      ping.Wait();
      ping.Reset();
      pong.Set();
    }
  });
  for (int i = 0; i < kRoundTrips; ++i) {
    ping.Set();
    pong.Wait();
    pong.Reset();
  }
  peer.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench_update
