// The LUMO runtime end to end: blocks from the simulated device through the
// ring, the frame thread and the frame processor, and on to the host.
//
// - Throughput (BM_Throughput): 10 touches on the 20-inch panel, the device
//   serving blocks as fast as they are read (kept blocks, so the panel
//   model's own cost stays outside), at most 1,024 blocks ahead of
//   processing so the ring never overflows, into a counting sink in place of
//   the display. Goal: 10 x the 1,625 blocks of 32 KiB per second a
//   saturated USB 2.0 high-speed bulk link delivers (x_usb_hs >= 10).
// - Through the exported API (BM_ApiThroughput, BM_ApiPaced,
//   BM_ApiFirstLoss): the same blocks through LUMO_Open's library, the event
//   queue and the display thread (window and drawing included) to a host
//   callback that counts every touch. BM_ApiThroughput releases blocks only
//   as fast as the host receives them (nothing can be lost; x_usb_hs is the
//   whole path's rate, goal >= 10); BM_ApiPaced lets the device run at a
//   multiple of the USB rate and counts the touches that never reach the
//   host (lost_touches, 0 at 1 x); BM_ApiFirstLoss raises that multiple until
//   the first loss.
// - Latency (BM_Latency): from the moment the device shows a block ready
//   (status bit 2; the acquisition thread's 3 ms not-ready poll is part of
//   it) to the host callback of its touch, through the whole library, beside
//   a bare chain of three threads of the library's shape (a poller with the
//   same 3 ms wait, a waiter at the frame thread's priority, a waiter with
//   the display thread's wait), sampled in turn in the same run. The measurer
//   sleeps until the callback wakes it. Goals: p50 at most 2 x the chain's
//   p50, p99 at most 3 x its p99.
// - Idle (BM_DisplayIdle): processor time of the display thread of an open
//   library with no events, over one second. Goal: under 1 % of a core.
// - Own threads (BM_OwnThreadsCpu): processor time of every thread of the
//   library (read from /proc/self/task), in all and by thread, while the
//   simulated device delivers its 120 blocks a second with its two moving
//   touches, less the time the device spends making blocks, which is
//   reported beside it; and, as the floor under it, the processor time of
//   bare threads that only wait as the library's do (skeleton_cpu_percent).
//   Goal: under 1 % of a core.
// - Heap allocations per block (throughput) and per frame (latency, the
//   display and its clear timer included) in the steady state, counted over
//   the whole malloc family: 0 expected.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "acquisition.h"
#include "doorbell.h"
#include "frame_processor.h"
#include "library.h"
#include "lumo.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "sim/acquisition_device.h"
#include "sim/virtual_panel.h"
#include "sim_backend.h"

#include "count_allocations.h"

using bench_support::g_allocations;

namespace {

using Clock = std::chrono::steady_clock;
using sim::SimTouch;

constexpr double kUsbHighSpeedBlocksPerSecond = 1625.0;  // 53 MB/s bulk ceiling / 32 KiB
constexpr std::uint64_t kAhead = 1024;                   // blocks read ahead of processing at most
constexpr std::uint64_t kBatch = 2000;                   // blocks per measured iteration
constexpr int kTouches = 10;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void SleepUs(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// Ten finger-sized touches spread over the panel (as in the frame benchmark).
std::vector<SimTouch> TenTouches() {
  std::vector<SimTouch> out;
  for (int i = 0; i < kTouches; ++i) {
    out.push_back({6.5f + 12.0f * (i % 3), 5.5f + 6.0f * static_cast<float>(i / 3) + 20.0f * (i % 2), 3000, 0.8f});
  }
  return out;
}

LUMO_PARAMS Panel20Inch() {
  sim::PanelLayout layout;
  sim::VirtualPanel panel(layout);
  return panel.Params();
}

class CountingSink final : public lumo::EventSink {
 public:
  void Post(std::int32_t code, std::span<const std::byte>) override { touches += code == lumo::LUMO_EV_TOUCH; }
  std::uint64_t touches = 0;
};

void BM_Throughput(benchmark::State& state) {
  sim::AcquisitionSetup setup;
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
  const long allocated = g_allocations.load() - allocs;  // before the counters below allocate
  const double blocks = static_cast<double>(acq->frames() - start);
  state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
  state.counters["x_usb_hs"] = benchmark::Counter(blocks / kUsbHighSpeedBlocksPerSecond, benchmark::Counter::kIsRate);
  state.counters["allocs_per_block"] = static_cast<double>(allocated) / blocks;
  state.counters["touches_per_block"] = static_cast<double>(sink.touches - touches) / blocks;
  state.counters["overflows"] = static_cast<double>(acq->overflows());
  acq->Close();
  lumo::SetDeviceFactory(nullptr);
}
BENCHMARK(BM_Throughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---- the host of the exported API ----

// What the host callback saw. One per benchmark run, so repetitions start
// from nothing.
struct Host {
  std::atomic<std::uint64_t> touches{0};
  std::atomic<int> calibrated{0};
  std::atomic<std::int64_t> touch_ns{0};
  // The latency measurer sleeps on this until a touch arrives.
  std::mutex mutex;  // guards nothing but the wake-up of `arrived`
  std::condition_variable arrived;

  void WaitTouches(std::uint64_t more_than) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return touches.load(std::memory_order_acquire) > more_than; });
  }
};

void OnMessage(LUMO_ASYNC_MES* m, void* user) {
  auto* host = static_cast<Host*>(user);
  if (m->type == LUMO_MES_TOUCH) {
    host->touch_ns.store(NowNs(), std::memory_order_release);
    {
      std::lock_guard lock(host->mutex);
      host->touches.fetch_add(1, std::memory_order_acq_rel);
    }
    host->arrived.notify_one();
  } else if (m->type == LUMO_MES_CALIBRATED) {
    host->calibrated.fetch_add(1, std::memory_order_acq_rel);
  }
}

// Sleeps in short steps until `done()` holds; false after `limit_ms`.
template <class Done>
bool Await(Done&& done, int limit_ms = 10000) {
  const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    SleepUs(100);
  }
  return true;
}

// Waits until the host has seen nothing new for 20 ms (the queues are empty).
void AwaitQuiet(const Host& host) {
  for (std::uint64_t seen = ~0ull; seen != host.touches.load();) {
    seen = host.touches.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Opens the library on `device` as a host does (the 20-inch panel, 800 x 600,
// the demo's orientation), asks for a calibration and starts; the device
// must show a bare panel until `host.calibrated`.
bool OpenLibrary(std::shared_ptr<lumo::device::DeviceIo> device, Host& host) {
  lumo::SetDeviceFactory([device](std::string&) { return device; });
  LUMO_SetAllParams(Panel20Inch());
  if (LUMO_Open() != 0) return false;
  LUMO_SetWidthHeight(800, 600);
  LUMO_SetSwapXY(1);
  LUMO_SetReverseX(1);
  LUMO_SetReverseY(1);
  LUMO_SetCallbackAsyncMes(OnMessage, &host);
  LUMO_SetCalibrate(1);
  LUMO_Start();
  return true;
}

void CloseLibrary() {
  LUMO_Stop();
  LUMO_Close();
  lumo::SetDeviceFactory(nullptr);
}

// Opens as OpenLibrary and awaits the calibration; false, with the library
// closed again (the host must not outlive its registration), when either
// fails.
bool OpenCalibrated(std::shared_ptr<lumo::device::DeviceIo> device, Host& host) {
  if (!OpenLibrary(std::move(device), host)) return false;
  if (Await([&] { return host.calibrated.load() > 0; })) return true;
  CloseLibrary();
  return false;
}

// The same on a device in on-demand mode: one block is released for the
// calibration.
bool OpenOnDemand(const std::shared_ptr<sim::AcquisitionDevice>& device, Host& host) {
  device->SetOnDemand(true);
  device->Release(1);
  return OpenCalibrated(device, host);
}

// Touches the library lost: events the display queue had no room for, and
// blocks an overflowing ring dropped.
std::uint64_t LostSoFar() {
  lumo::Library& lib = lumo::TheLibrary();
  return lib.display.dropped() + kTouches * lib.acquisition.overflows();
}

std::shared_ptr<sim::AcquisitionDevice> KeptBlocksDevice(double block_rate) {
  sim::AcquisitionSetup setup;
  setup.blockRate = block_rate;
  setup.replayBlocks = 16;
  setup.panel.noise = 5;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  device->SetTouches({});
  return device;
}

void BM_ApiThroughput(benchmark::State& state) {
  auto device = KeptBlocksDevice(0);
  Host host;
  if (!OpenOnDemand(device, host)) {
    state.SkipWithError("LUMO_Open failed");
    return;
  }
  device->SetTouches(TenTouches());
  std::uint64_t released = 200;
  device->Release(200);  // the kept blocks and tracking settle
  Await([&] { return lumo::TheLibrary().acquisition.frames() >= 201; });
  AwaitQuiet(host);
  // In flight at most 128 blocks beyond what the host has received: 1,280
  // touch events, a third of the display queue, so that nothing is lost.
  constexpr std::uint64_t kInFlight = 128;
  const std::uint64_t t0 = host.touches.load(), lost0 = LostSoFar();
  const std::uint64_t f0 = lumo::TheLibrary().acquisition.frames();
  const long allocs = g_allocations.load();
  std::uint64_t delivered = 0;
  for (auto _ : state) {
    const std::uint64_t target = delivered + kBatch;
    while (delivered < target) {
      delivered = (host.touches.load(std::memory_order_acquire) - t0) / kTouches;
      if (released - 200 < target && released - 200 - delivered < kInFlight) {
        device->Release(32);
        released += 32;
      } else {
        SleepUs(50);
      }
    }
  }
  AwaitQuiet(host);
  const long allocated = g_allocations.load() - allocs;  // before the counters below allocate
  const double blocks = static_cast<double>(delivered);
  const double frames = static_cast<double>(lumo::TheLibrary().acquisition.frames() - f0);
  state.counters["x_usb_hs"] = benchmark::Counter(blocks / kUsbHighSpeedBlocksPerSecond, benchmark::Counter::kIsRate);
  state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
  state.counters["touches_per_block"] = static_cast<double>(host.touches.load() - t0) / frames;
  state.counters["lost_touches"] = static_cast<double>(LostSoFar() - lost0);
  state.counters["allocs_per_block"] = static_cast<double>(allocated) / frames;
  CloseLibrary();
}
BENCHMARK(BM_ApiThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

struct PacedRun {
  double x_usb_hs = 0;       // blocks the library took per second over the USB rate
  std::uint64_t lost = 0;    // touches lost
  double touches_per_block = 0;
  bool ok = false;
};

// The device runs at `multiple` x the USB rate for `seconds`; then it stops
// and the library drains.
PacedRun RunPaced(double multiple, double seconds) {
  PacedRun out;
  auto device = KeptBlocksDevice(multiple * kUsbHighSpeedBlocksPerSecond);
  Host host;
  if (!OpenCalibrated(device, host)) return out;
  device->SetTouches(TenTouches());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // tracking settles
  lumo::Library& lib = lumo::TheLibrary();
  const std::uint64_t f0 = lib.acquisition.frames(), t0 = host.touches.load(), lost0 = LostSoFar();
  const auto w0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const std::uint64_t f1 = lib.acquisition.frames(), t1 = host.touches.load();
  const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  device->SetOnDemand(true);  // no block is ready from now on
  AwaitQuiet(host);
  out.x_usb_hs = static_cast<double>(f1 - f0) / wall / kUsbHighSpeedBlocksPerSecond;
  out.lost = LostSoFar() - lost0;
  out.touches_per_block = static_cast<double>(t1 - t0) / static_cast<double>(std::max<std::uint64_t>(1, f1 - f0));
  out.ok = true;
  CloseLibrary();
  return out;
}

void BM_ApiPaced(benchmark::State& state) {
  PacedRun run;
  for (auto _ : state) run = RunPaced(static_cast<double>(state.range(0)), 2.0);
  if (!run.ok) {
    state.SkipWithError("LUMO_Open failed");
    return;
  }
  state.counters["x_usb_hs"] = run.x_usb_hs;
  state.counters["lost_touches"] = static_cast<double>(run.lost);
  state.counters["touches_per_block"] = run.touches_per_block;
}
BENCHMARK(BM_ApiPaced)->ArgName("x_usb_hs")->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Multiples of the USB rate in turn, half a second each, until touches are
// lost: first_loss_x_usb_hs is the multiple that lost the first (0 when none
// up to the last), lossless_x_usb_hs the rate the library took at the multiple
// before it.
void BM_ApiFirstLoss(benchmark::State& state) {
  double first_loss = 0, lossless = 0, lost_there = 0;
  for (auto _ : state) {
    for (const double multiple : {2.0, 4.0, 6.0, 8.0, 10.0, 12.0, 16.0, 20.0, 24.0, 32.0}) {
      const PacedRun run = RunPaced(multiple, 0.5);
      if (!run.ok) {
        state.SkipWithError("LUMO_Open failed");
        return;
      }
      if (run.lost > 0) {
        first_loss = multiple;
        lost_there = static_cast<double>(run.lost);
        break;
      }
      lossless = run.x_usb_hs;
    }
  }
  state.counters["first_loss_x_usb_hs"] = first_loss;
  state.counters["lossless_x_usb_hs"] = lossless;
  state.counters["lost_touches_there"] = lost_there;
}
BENCHMARK(BM_ApiFirstLoss)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- latency ----

// Three threads of the library's shape: a poller stands for the acquisition
// thread (it looks for the ready flag and waits 3 ms when it is not set,
// then hands on at once); a second thread, at the frame thread's priority,
// waits on its doorbell without limit and rings the next; a third waits on that
// with the display thread's wait and wakes the measurer.
class BareChain {
 public:
  BareChain()
      : poller_([this] {
          while (run_.load()) {
            if (!ready_.exchange(false)) {
              platform::WaitMs(3);
              continue;
            }
            first_.Ring();
          }
        }),
        frame_([this] {
          lumo::Acquisition::RaisePriority();
          while (run_.load()) {
            first_.Wait();
            if (!run_.load()) break;
            second_.Ring();
          }
        }),
        display_([this] {
          while (run_.load()) {
            if (!second_.Wait(lumo::kPumpPeriodMs)) continue;
            {
              std::lock_guard lock(mutex_);
              end_ns_ = NowNs();
              ++done_;
            }
            arrived_.notify_one();
          }
        }) {}
  ~BareChain() {
    run_.store(false);
    first_.Ring();
    second_.Ring();
    poller_.join();
    frame_.join();
    display_.join();
  }
  // Shows the poller a block without waiting for it to come through.
  void Offer() { ready_.store(true); }
  double SampleUs() {
    std::unique_lock lock(mutex_);
    const int before = done_;
    const std::int64_t start = NowNs();
    ready_.store(true);
    arrived_.wait(lock, [&] { return done_ != before; });
    return static_cast<double>(end_ns_ - start) / 1000.0;
  }

 private:
  std::atomic<bool> run_{true};
  std::atomic<bool> ready_{false};
  lumo::Doorbell first_, second_;  // the library's hand-overs to the frame and display threads
  std::mutex mutex_;  // guards done_ and end_ns_
  std::condition_variable arrived_;
  int done_ = 0;
  std::int64_t end_ns_ = 0;
  std::thread poller_, frame_, display_;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void BM_Latency(benchmark::State& state) {
  sim::AcquisitionSetup setup;
  setup.blockRate = 0;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  device->SetTouches({});
  Host host;
  if (!OpenOnDemand(device, host)) {
    state.SkipWithError("LUMO_Open failed");
    return;
  }
  device->SetTouches({{15.3f, 30.6f, 3000, 0.8f}});
  // The touch is a candidate for its first frames (no host message), then
  // held: one message per frame from there on.
  device->Release(20);
  Await([&] { return host.touches.load() >= 10; });
  AwaitQuiet(host);
  auto one_frame = [&] {
    const std::uint64_t before = host.touches.load();
    device->Release(1);
    host.WaitTouches(before);
    return static_cast<double>(host.touch_ns.load() - device->last_ready_ns()) / 1000.0;
  };

  BareChain chain;
  std::vector<double> library, bare;
  library.reserve(static_cast<std::size_t>(state.max_iterations));
  bare.reserve(static_cast<std::size_t>(state.max_iterations));
  const long allocs = g_allocations.load();
  for (auto _ : state) {
    library.push_back(one_frame());
    bare.push_back(chain.SampleUs());
  }
  const double frames = static_cast<double>(library.size());
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocations.load() - allocs) / frames;
  const double lib50 = Percentile(library, 0.50), lib99 = Percentile(library, 0.99);
  const double chain50 = Percentile(bare, 0.50), chain99 = Percentile(bare, 0.99);
  state.counters["lib_p50_us"] = lib50;
  state.counters["lib_p99_us"] = lib99;
  state.counters["chain_p50_us"] = chain50;
  state.counters["chain_p99_us"] = chain99;
  state.counters["p50_ratio"] = lib50 / std::max(1e-9, chain50);
  state.counters["p99_ratio"] = lib99 / std::max(1e-9, chain99);
  CloseLibrary();
}
BENCHMARK(BM_Latency)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- idle display thread ----

void BM_DisplayIdle(benchmark::State& state) {
  sim::AcquisitionSetup setup;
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

// ---- the library's own threads at the device's pace ----

double ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The simulated device, with the processor time its block transfers take
// counted: the panel model makes each block inside the bulk read, on the
// acquisition thread, and a real device costs the host none of that. Only the
// bulk reads are timed: a reading of the thread's clock costs about a
// microsecond, more than a status query does inside the simulated device, so
// the status, announce and end requests stay in the library's share (a slight
// over-count) rather than the clock readings around them.
class TimedDevice final : public lumo::device::DeviceIo {
 public:
  explicit TimedDevice(std::shared_ptr<lumo::device::DeviceIo> inner) : inner_(std::move(inner)) {}
  bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out, std::uint32_t out_len,
                 std::uint32_t& returned) override {
    if (code != lumo::device::kIoBulkRead) return inner_->IoControl(code, in, in_len, out, out_len, returned);
    const double t0 = ThreadCpuNs();
    const bool ok = inner_->IoControl(code, in, in_len, out, out_len, returned);
    ns_.fetch_add(static_cast<long>(ThreadCpuNs() - t0), std::memory_order_relaxed);
    return ok;
  }
  double ns() const { return static_cast<double>(ns_.load()); }

 private:
  std::shared_ptr<lumo::device::DeviceIo> inner_;
  std::atomic<long> ns_{0};
};

// Processor time of a thread in ns: /proc/self/task/TID/schedstat holds it in
// ns, stat in clock ticks.
double TaskCpuNs(const std::string& dir) {
  unsigned long long run_ns = 0;
  if (std::FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
    const bool got = std::fscanf(f, "%llu", &run_ns) == 1;
    std::fclose(f);
    if (got) return static_cast<double>(run_ns);
  }
  if (std::FILE* f = std::fopen((dir + "/stat").c_str(), "r")) {
    char line[1024] = "";
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // Fields 14 and 15 (utime, stime) follow the name in parentheses.
    const char* after = got ? std::strrchr(line, ')') : nullptr;
    unsigned long long utime = 0, stime = 0;
    if (after != nullptr &&
        std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) == 2)
      return static_cast<double>(utime + stime) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

// Processor time of every thread of the process but the calling one, in ns,
// in all and for the library's threads by their names.
struct ThreadsCpu {
  double all = 0, acquire = 0, frame = 0, display = 0, clear = 0;
};

ThreadsCpu OtherThreadsCpu() {
  const std::string self = std::to_string(gettid());
  ThreadsCpu out;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    const double ns = TaskCpuNs(dir);
    out.all += ns;
    char name[32] = "";
    if (std::FILE* f = std::fopen((dir + "/comm").c_str(), "r")) {
      if (std::fgets(name, sizeof name, f) == nullptr) name[0] = '\0';
      std::fclose(f);
    }
    const std::string comm(name, strcspn(name, "\n"));
    if (comm == "lumo-acquire") out.acquire += ns;
    if (comm == "lumo-frame") out.frame += ns;
    if (comm == "lumo-display") out.display += ns;
    if (comm == "lumo-clear") out.clear += ns;
  }
  closedir(d);
  return out;
}

// The library's threads and waits with nothing else to do: the bare chain
// (the 3 ms poll, the frame thread's wait, the display thread's wait with its
// 100 ms look) fed a ready flag at the device's 120 blocks a second, and a
// thread that wakes every 30 ms as the clear timer does. Its processor time
// is what those wake-ups alone cost on this machine: the floor under the
// library's share for as long as it keeps them.
double SkeletonCpuPercent(double seconds) {
  platform::Event stop{true};
  std::thread timer([&] {
    while (!stop.WaitSleeping(lumo::kClearPeriodMs)) {
    }
  });
  double used = 0, wall = 0;
  {
    BareChain chain;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all four threads wait
    const double c0 = OtherThreadsCpu().all;
    const auto w0 = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / sim::AcquisitionSetup{}.blockRate);
    for (int k = 1; Clock::now() - w0 < std::chrono::duration<double>(seconds); ++k) {
      std::this_thread::sleep_until(w0 + std::chrono::duration_cast<Clock::duration>(period * k));
      chain.Offer();
    }
    used = OtherThreadsCpu().all - c0;
    wall = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - w0).count());
  }
  stop.Set();
  timer.join();
  return 100.0 * used / wall;
}

void BM_OwnThreadsCpu(benchmark::State& state) {
  // The default backend: the simulated device at its 120 blocks a second,
  // two touches moving along their paths from block 64 on.
  std::string why;
  auto simulated = lumo::OpenSimulatedDevice(why);
  if (simulated == nullptr) {  // its settings are broken
    state.SkipWithError(why.c_str());
    return;
  }
  auto device = std::make_shared<TimedDevice>(std::move(simulated));
  Host host;
  if (!OpenCalibrated(device, host)) {
    state.SkipWithError("LUMO_Open failed");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // both touches are on the panel
  ThreadsCpu used;
  double inside_device = 0, wall = 0;
  const std::uint64_t touches = host.touches.load();
  long allocs = 0;  // while the measurer sleeps (reading /proc allocates)
  for (auto _ : state) {
    const ThreadsCpu c0 = OtherThreadsCpu();
    const double d0 = device->ns();
    const auto w0 = Clock::now();
    const long a0 = g_allocations.load();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    allocs += g_allocations.load() - a0;
    const ThreadsCpu c1 = OtherThreadsCpu();
    used.all += c1.all - c0.all;
    used.acquire += c1.acquire - c0.acquire;
    used.frame += c1.frame - c0.frame;
    used.display += c1.display - c0.display;
    used.clear += c1.clear - c0.clear;
    inside_device += device->ns() - d0;
    wall += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - w0).count());
  }
  const double touches_per_s = static_cast<double>(host.touches.load() - touches) * 1e9 / wall;
  CloseLibrary();
  state.counters["lumo_cpu_percent"] = 100.0 * (used.all - inside_device) / wall;
  state.counters["device_cpu_percent"] = 100.0 * inside_device / wall;
  state.counters["acquire_cpu_percent"] = 100.0 * (used.acquire - inside_device) / wall;
  state.counters["frame_cpu_percent"] = 100.0 * used.frame / wall;
  state.counters["display_cpu_percent"] = 100.0 * used.display / wall;
  state.counters["clear_cpu_percent"] = 100.0 * used.clear / wall;
  state.counters["skeleton_cpu_percent"] = SkeletonCpuPercent(wall / 1e9);
  state.counters["touches_per_s"] = touches_per_s;
  state.counters["allocs_per_s"] = static_cast<double>(allocs) * 1e9 / wall;
}
BENCHMARK(BM_OwnThreadsCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
