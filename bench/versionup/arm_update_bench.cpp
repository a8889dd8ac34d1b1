// Host cost of the ARM update against the simulated board, beside the bare
// cost of the same number of thread round trips.
//
// The update waits for the board about 5,125 times (after every second chunk
// of 1024 x 8 + 8 and after each of the 1025 write-verifies, plus the set-up
// steps). Each wait is a round trip between the worker and the library's
// thread, so a bare event ping-pong of that many round trips is the floor.
// The link itself, at the fastest SPI clock (6 MHz), needs about 0.70 s to
// write 256 KiB and read it back; the host should add no more than 10 % of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fake_panel.h"
#include "cmd.h"
#include "cmdlib/backend.h"
#include "arm_update.h"
#include "update_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "sim/controller.h"
#include "update_bench_support.h"

namespace {

using bench_update::kLinkSeconds;
using bench_update::kRoundTrips;
using bench_update::NoPauseClock;
using bench_update::PingPong;

// Each update is followed (outside the timing) by a ping-pong, so that the
// two are compared under the same load of the machine: "link_share" is the
// update's time over the link time, "x_pingpong" its ratio to the ping-pong.
void BM_ArmUpdate(benchmark::State& state) {
  NoPauseClock clock;
  platform::SetClock(&clock);
  auto sim = std::make_shared<sim::Controller>();
  cmdlib::SetBackend(sim);
  std::string path = "/tmp/velka-bench-arm-" + std::to_string(getpid()) + ".bin";
  std::vector<uint8_t> image(0x40000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  platform::WriteFile(path, image);
  double update_s = 0, pingpong_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    nubrio::SharedUpdateState().Reset();
    testing_panel::FakePanel panel;
    panel.arm_path = path;
    nubrio::ArmUpdateWorker(panel);
    update_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    sim->WaitIdle();
    pingpong_s += PingPong();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["link_share"] = update_s / n / kLinkSeconds;
  state.counters["x_pingpong"] = pingpong_s > 0 ? update_s / pingpong_s : 0;
  bool ok = sim->ArmFlash() == image;
  state.SetLabel(ok ? "flash == image" : "FLASH DIFFERS");
  std::remove(path.c_str());
  cmdlib::SetBackend(nullptr);
  platform::SetClock(nullptr);
}
BENCHMARK(BM_ArmUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_EventPingPong(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PingPong());
}
BENCHMARK(BM_EventPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library calls of one update without waiting for the answers: what the
// simulated board's side costs by itself.
void BM_CallsOnly(benchmark::State& state) {
  auto sim = std::make_shared<sim::Controller>();
  cmdlib::SetBackend(sim);
  CMD_SetCallbackAsyncMes([](CMD_ASYNC_MES*, void*) {}, nullptr);
  CMD_DriverStart();
  uint8_t chunk[32] = {};
  for (auto _ : state) {
    CMD_EnterFlashUpdateARM(CMD_FLASH_KEY_CODE);
    for (uint32_t n = 0; n < 1025 * 8; ++n) CMD_SendFlashDataARM(chunk, (n % 8192) * 32, 0);
    for (uint32_t n = 0; n < 1025; ++n) CMD_WriteVerifyDataARM((n % 1024) * 256, 0, 256);
    sim->WaitIdle();
  }
  cmdlib::SetBackend(nullptr);
}
BENCHMARK(BM_CallsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
