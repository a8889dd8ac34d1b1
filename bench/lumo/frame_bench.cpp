// Per-frame cost of the LUMO pipeline: raw frame to reported touch list.
//
// Panel: the 20-inch preset (19 sense lines, 64 drive lines, code type 1,
// derivation mode, one frame per measurement). A USB 2.0 high-speed link
// delivers one 32,768-byte block about every 615 us (53 MB/s bulk ceiling);
// the goals are 10 % of that with 10 touches and at most 5 x one plain pass
// over the block and the map (x_plain_pass), 40 % in the detection worst
// cases (every cell marked strong; every cell weak, 300 to 349, which sends
// each cell through the weak rings and the gate, on the 20-inch map and on
// the largest one of 128 x 128), 20 us for tracking 100 touches, and no heap
// allocation per frame (counted below and reported as allocs_per_frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "frame_processor.h"
#include "sim/virtual_panel.h"

#include "count_allocations.h"

using bench_support::g_allocations;

namespace {

using sim::SimTouch;

constexpr int kFrameVariants = 16;  // noisy frames cycled through
constexpr double kBlockIntervalS = 32768.0 / 53.3e6;  // one block at the USB 2.0 high-speed bulk ceiling

// Touches spread over the panel. Up to 10 are finger-sized; 100 fingers do
// not fit on 19 x 64 lines, so the 100-touch case uses narrow touches (one row,
// three columns each) two rows and five columns apart.
std::vector<SimTouch> Touches(int n) {
  std::vector<SimTouch> out;
  if (n <= 10) {
    for (int i = 0; i < n; ++i) {
      out.push_back({6.5f + 12.0f * (i % 3), 5.5f + 6.0f * static_cast<float>(i / 3) + 20.0f * (i % 2),
                     3000, 0.8f});
    }
    return out;
  }
  for (int i = 0; i < n; ++i) out.push_back({4.5f + 5.0f * (i % 6), 2.0f + 2.0f * (i / 6), 3000, 0.35f});
  return out;
}

struct Pipeline {
  lumo::EventQueue queue{4096, 4};
  lumo::DrovixSocket companion{"Drovix-bench-absent"};  // no companion running
  std::unique_ptr<lumo::FrameProcessor> processor =
      std::make_unique<lumo::FrameProcessor>(queue, companion);
  std::vector<std::unique_ptr<lumo::RawFrame>> frames;
  std::size_t touches_reported = 0;

  explicit Pipeline(const std::vector<SimTouch>& touches, std::uint16_t sense_lines = 19,
                    std::uint16_t drive_lines = 64) {
    sim::PanelLayout layout;
    layout.senseLines = sense_lines;
    layout.driveLines = drive_lines;
    layout.noise = 5;
    sim::VirtualPanel panel(layout);
    processor->SetParams(panel.Params());
    processor->SetCalibrate(1);
    auto calibration = std::make_unique<lumo::RawFrame>();
    panel.Frame({}, 0, *calibration);
    processor->Process(*calibration);
    for (int i = 0; i < kFrameVariants; ++i) {
      frames.push_back(std::make_unique<lumo::RawFrame>());
      panel.Frame(touches, 0, *frames.back());
    }
  }
  // Every sample `by` below the untouched level: the delta is `by` in every
  // cell (give or take the noise). 1000 marks every cell strong; 325 makes
  // every cell weak.
  void Lower(int by) {
    for (auto& f : frames) {
      for (int k = 0; k < f->count; ++k) {
        f->samples[k] = static_cast<std::uint16_t>(static_cast<std::int16_t>(f->samples[k]) - by);
      }
    }
  }
  void Run(std::size_t i) {
    processor->Process(*frames[i % frames.size()]);
    while (queue.Consume([&](std::int32_t code, std::span<const std::byte>) {
      touches_reported += code == lumo::LUMO_EV_TOUCH;
    })) {
    }
  }
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Returns the processor seconds of the measured frames.
double Measure(benchmark::State& state, Pipeline& p) {
  for (int i = 0; i < 2 * kFrameVariants; ++i) p.Run(i);  // settle tracking
  p.touches_reported = 0;
  const long before = g_allocations.load();
  std::size_t i = 0;
  const double t0 = ThreadCpuSeconds();
  for (auto _ : state) p.Run(i++);
  const double spent = ThreadCpuSeconds() - t0;
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["touches_per_frame"] =
      static_cast<double>(p.touches_reported) / static_cast<double>(state.iterations());
  return spent;
}

// The least any frame processing can cost: read each sample of the block
// once and add it into the map, in the order both are stored.
class PlainPass {
 public:
  std::int64_t Run(const lumo::RawFrame& f) {
    const std::uint16_t* x = f.samples;
    const int n = f.count;
    std::int32_t* cell = &map_->v[0][0];
    for (int k = 0; k < n; ++k) cell[k] += static_cast<std::int16_t>(x[k]);
    benchmark::ClobberMemory();
    return static_cast<std::int64_t>(n);
  }

 private:
  std::unique_ptr<lumo::Map> map_ = std::make_unique<lumo::Map>();
};

void BM_Frame(benchmark::State& state) {
  Pipeline p(Touches(static_cast<int>(state.range(0))));
  const double frames_s = Measure(state, p);
  // The same frames through the plain pass, as many times, right after.
  PlainPass plain;
  const double t0 = ThreadCpuSeconds();
  for (std::int64_t i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(plain.Run(*p.frames[static_cast<std::size_t>(i) % p.frames.size()]));
  }
  const double plain_s = ThreadCpuSeconds() - t0;  // processor time, as the frames' own
  state.counters["plain_pass_us"] = 1e6 * plain_s / static_cast<double>(state.iterations());
  state.counters["x_plain_pass"] = frames_s / std::max(plain_s, 1e-12);
}
BENCHMARK(BM_Frame)->ArgName("touches")->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_FrameEveryCellMarked(benchmark::State& state) {
  Pipeline p({});
  p.Lower(1000);
  Measure(state, p);
}
BENCHMARK(BM_FrameEveryCellMarked)->Unit(benchmark::kMicrosecond);

// Every cell weak: Args are sense and drive lines (the map is 2 x sense
// columns by drive rows).
void BM_FrameEveryCellWeak(benchmark::State& state) {
  Pipeline p({}, static_cast<std::uint16_t>(state.range(0)), static_cast<std::uint16_t>(state.range(1)));
  p.Lower(325);
  const double frames_s = Measure(state, p);
  // Time per frame over the block interval.
  state.counters["block_share"] = frames_s / static_cast<double>(state.iterations()) / kBlockIntervalS;
}
BENCHMARK(BM_FrameEveryCellWeak)->ArgNames({"sense", "drive"})->Args({19, 64})->Args({64, 128})
    ->Unit(benchmark::kMicrosecond);

// Tracking alone: 100 still touches in steady state, the tables shifted and
// refilled as detection does it each frame; `prediction` as VELKA_LUMO_PREDICT.
void Track100(benchmark::State& state, int prediction) {
  auto tracker = std::make_unique<lumo::Tracker>();
  tracker->SetPrediction(prediction);
  const auto touches = Touches(100);
  auto frame = [&] {
    lumo::TouchTables& t = tracker->tables();
    t.Shift();
    for (int i = 0; i < lumo::kTouchRecords; ++i) {
      lumo::TouchInfo& r = t.current[i];
      r = lumo::TouchInfo{touches[i].x, touches[i].y, 3, 3000, 0, -1, r.life, 3000, r.dist,
                          i + 1 < lumo::kTouchRecords ? i + 1 : -1, i};
    }
    t.TouchInfoHead = 0;
    benchmark::DoNotOptimize(tracker->extract_id(0));
  };
  for (int i = 0; i < 5; ++i) frame();
  for (auto _ : state) frame();
}

void BM_Tracking100(benchmark::State& state) { Track100(state, 0); }
BENCHMARK(BM_Tracking100)->Unit(benchmark::kMicrosecond);

// The same with motion prediction on (8 cells per frame).
void BM_Tracking100Predicted(benchmark::State& state) { Track100(state, 8); }
BENCHMARK(BM_Tracking100Predicted)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
