// The LUMO runtime end to end: blocks from the simulated device through the
// ring, the frame thread and the frame processor, and on to the host.
//
// - Throughput: 10 touches on the 20-inch panel, the device serving blocks
//   as fast as they are read (kept blocks, so the panel model's own cost
//   stays outside), at most 1,024 blocks ahead of processing so the ring
//   never overflows. Goal: 10 x the 1,625 blocks of 32 KiB per second a
//   saturated USB 2.0 high-speed bulk link delivers (x_usb_hs >= 10).
// - Latency: from the end of a block's read to the host callback of its
//   touch, through the whole library (the device's 3 ms "not ready" poll
//   lies before the read and stays outside), beside a bare chain of three
//   threads handing an event on with the same events and waits, sampled in
//   turn in the same run. Goal: p99 at most 3 x the chain's p99.
// - Idle: processor time of the display thread of an open library with no
//   events, over one second. Goal: under 1 % of a core.
// - Heap allocations per block (throughput) and per frame (latency, the
//   display included) in the steady state: 0 expected.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "acquisition.h"
#include "frame_processor.h"
#include "library.h"
#include "lumo.h"
#include "platform/sync.h"
#include "sim/acquisition_device.h"
#include "sim/virtual_panel.h"

#include "count_allocations.h"

using bench_support::g_allocations;

namespace {

using Clock = std::chrono::steady_clock;
using sim::SimTouch;

constexpr double kUsbHighSpeedBlocksPerSecond = 1625.0;  // 53 MB/s bulk ceiling / 32 KiB
constexpr std::uint64_t kAhead = 1024;                   // blocks read ahead of processing at most
constexpr std::uint64_t kBatch = 2000;                   // blocks per measured iteration

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Ten finger-sized touches spread over the panel (as in the frame benchmark).
std::vector<SimTouch> TenTouches() {
  std::vector<SimTouch> out;
  for (int i = 0; i < 10; ++i) {
    out.push_back({6.5f + 12.0f * (i % 3), 5.5f + 6.0f * static_cast<float>(i / 3) + 20.0f * (i % 2), 3000, 0.8f});
  }
  return out;
}

class CountingSink final : public lumo::EventSink {
 public:
  void Post(std::int32_t code, std::span<const std::byte>) override { touches += code == lumo::LUMO_EV_TOUCH; }
  std::uint64_t touches = 0;
};

void BM_Throughput(benchmark::State& state) {
  sim::AcquisitionSpec setup;
  setup.blockRate = 0;
  setup.replayBlocks = 16;
  setup.panel.noise = 5;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  device->SetOnDemand(true);
  device->SetTouches(TenTouches());
  lumo::SetDeviceFactory([device](std::string&) { return device; });

  CountingSink sink;
  lumo::DrovixSocket companion{"Drovix-bench-absent"};
  auto processor = std::make_unique<lumo::FrameProcessor>(sink, companion);
  sim::VirtualPanel panel(setup.panel);
  processor->SetParams(panel.Params());
  processor->SetCalibrate(1);
  auto bare = std::make_unique<lumo::RawFrame>();
  panel.Frame({}, 0, *bare);
  processor->Process(*bare);

  auto acq = std::make_unique<lumo::Acquisition>();
  acq->Open(lumo::kDevicePath, [&](const lumo::RawFrame& f) { processor->Process(f); });
  acq->Start();
  std::uint64_t released = 0;
  auto run_until = [&](std::uint64_t frames) {
    while (acq->frames() < frames) {
      if (released < frames && released - acq->frames() < kAhead) {
        device->Release(64);
        released += 64;
      }
      std::this_thread::yield();
    }
  };
  run_until(200);  // the kept blocks and tracking settle
  const long allocs = g_allocations.load();
  const std::uint64_t start = acq->frames(), touches = sink.touches;
  for (auto _ : state) run_until(acq->frames() + kBatch);
  const double blocks = static_cast<double>(acq->frames() - start);
  state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
  state.counters["x_usb_hs"] = benchmark::Counter(blocks / kUsbHighSpeedBlocksPerSecond, benchmark::Counter::kIsRate);
  state.counters["allocs_per_block"] = static_cast<double>(g_allocations.load() - allocs) / blocks;
  state.counters["touches_per_block"] = static_cast<double>(sink.touches - touches) / blocks;
  state.counters["overflows"] = static_cast<double>(acq->overflows());
  acq->Close();
  lumo::SetDeviceFactory(nullptr);
}
BENCHMARK(BM_Throughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---- latency ----

std::atomic<int> g_touch_messages{0};
std::atomic<std::int64_t> g_touch_ns{0};
std::atomic<int> g_calibrated{0};

void OnMessage(LUMO_ASYNC_MES* m, void*) {
  if (m->type == LUMO_MES_TOUCH) {
    g_touch_ns.store(NowNs(), std::memory_order_release);
    g_touch_messages.fetch_add(1, std::memory_order_acq_rel);
  } else if (m->type == LUMO_MES_CALIBRATED) {
    g_calibrated.fetch_add(1);
  }
}

// Three threads of the library's shape: the bench thread stands for the
// acquisition thread and sets the first event; a second thread waits on it
// without limit (the frame thread) and sets the next; a third waits on that
// with the display thread's 20 ms wait and notes the time.
class BareChain {
 public:
  BareChain()
      : frame_([this] {
          while (run_.load()) {
            first_.Wait();
            if (!run_.load()) break;
            second_.Set();
          }
        }),
        display_([this] {
          while (run_.load()) {
            if (!second_.Wait(lumo::kPumpPeriodMs)) continue;
            end_ns_.store(NowNs(), std::memory_order_release);
            done_.fetch_add(1, std::memory_order_acq_rel);
          }
        }) {}
  ~BareChain() {
    run_.store(false);
    first_.Set();
    second_.Set();
    frame_.join();
    display_.join();
  }
  double SampleUs() {
    const int before = done_.load();
    const std::int64_t start = NowNs();
    first_.Set();
    while (done_.load(std::memory_order_acquire) == before) {
    }
    return static_cast<double>(end_ns_.load() - start) / 1000.0;
  }

 private:
  std::atomic<bool> run_{true};
  platform::Event first_{false}, second_{false};
  std::atomic<int> done_{0};
  std::atomic<std::int64_t> end_ns_{0};
  std::thread frame_, display_;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

LUMO_PARAMS Panel20Inch() {
  sim::PanelSpec layout;
  sim::VirtualPanel panel(layout);
  LUMO_PARAMS p = panel.Params();
  return p;
}

void BM_Latency(benchmark::State& state) {
  sim::AcquisitionSpec setup;
  setup.blockRate = 0;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  device->SetOnDemand(true);
  device->SetTouches({});
  lumo::SetDeviceFactory([device](std::string&) { return device; });
  LUMO_SetAllParams(Panel20Inch());
  if (LUMO_Open() != 0) {
    state.SkipWithError("LUMO_Open failed");
    return;
  }
  LUMO_SetWidthHeight(800, 600);
  LUMO_SetCallbackAsyncMes(OnMessage, &g_touch_messages);
  LUMO_SetCalibrate(1);
  LUMO_Start();
  device->Release(1);
  while (g_calibrated.load() == 0) std::this_thread::yield();
  device->SetTouches({{15.3f, 30.6f, 3000, 0.8f}});
  auto one_frame = [&] {
    const int before = g_touch_messages.load();
    device->Release(1);
    while (g_touch_messages.load(std::memory_order_acquire) == before) {
    }
    return static_cast<double>(g_touch_ns.load() - device->last_read_end_ns()) / 1000.0;
  };
  // The touch is a candidate for its first frames (no host message), then
  // held: one message per frame from there on.
  device->Release(20);
  while (g_touch_messages.load() < 10) std::this_thread::yield();
  for (int settled = -1; settled != g_touch_messages.load();) {
    settled = g_touch_messages.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  BareChain chain;
  std::vector<double> library, bare;
  library.reserve(static_cast<std::size_t>(state.max_iterations));
  bare.reserve(static_cast<std::size_t>(state.max_iterations));
  const long allocs = g_allocations.load();
  for (auto _ : state) {
    library.push_back(one_frame());
    // The library's threads sat idle ~3 ms before each block (the device's
    // poll); the chain's threads idle as long before each sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    bare.push_back(chain.SampleUs());
  }
  const double frames = static_cast<double>(library.size());
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocations.load() - allocs) / frames;
  state.counters["lib_p50_us"] = Percentile(library, 0.50);
  state.counters["lib_p99_us"] = Percentile(library, 0.99);
  state.counters["chain_p50_us"] = Percentile(bare, 0.50);
  state.counters["chain_p99_us"] = Percentile(bare, 0.99);
  state.counters["p99_ratio"] = Percentile(library, 0.99) / std::max(1e-9, Percentile(bare, 0.99));
  LUMO_Stop();
  LUMO_Close();
  lumo::SetDeviceFactory(nullptr);
}
BENCHMARK(BM_Latency)->Iterations(1500)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- idle display thread ----

void BM_DisplayIdle(benchmark::State& state) {
  sim::AcquisitionSpec setup;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  lumo::SetDeviceFactory([device](std::string&) { return device; });
  if (LUMO_Open() != 0) {
    state.SkipWithError("LUMO_Open failed");
    return;
  }
  clockid_t cpu;
  pthread_getcpuclockid(lumo::TheLibrary().display.native_handle(), &cpu);
  auto cpu_ns = [&] {
    timespec ts{};
    clock_gettime(cpu, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  };
  double used = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = cpu_ns();
    const auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    used += cpu_ns() - c0;
    wall += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - w0).count());
  }
  state.counters["display_cpu_percent"] = 100.0 * used / wall;
  LUMO_Close();
  lumo::SetDeviceFactory(nullptr);
}
BENCHMARK(BM_DisplayIdle)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
