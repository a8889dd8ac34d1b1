// Per-frame cost of the LUMO pipeline: raw frame to reported touch list.
//
// Panel: the 20-inch preset (19 sense lines, 64 drive lines, code type 1,
// derivation mode, one frame per measurement). A USB 2.0 high-speed link
// delivers one 32,768-byte block about every 615 us (53 MB/s bulk ceiling);
// the goals are 10 % of that with 10 touches, 40 % in the detection worst
// case (every cell marked), 20 us for tracking 100 touches, and no heap
// allocation per frame (counted below and reported as allocs_per_frame).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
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

  explicit Pipeline(const std::vector<SimTouch>& touches) {
    sim::PanelSpec layout;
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
  // Every sample 1000 below the untouched level: the delta is 1000 in every
  // cell and detection marks them all.
  void MarkEverything() {
    for (auto& f : frames) {
      for (int k = 0; k < f->count; ++k) {
        f->samples[k] = static_cast<std::uint16_t>(static_cast<std::int16_t>(f->samples[k]) - 1000);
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

void Measure(benchmark::State& state, Pipeline& p) {
  for (int i = 0; i < 2 * kFrameVariants; ++i) p.Run(i);  // settle tracking
  p.touches_reported = 0;
  const long before = g_allocations.load();
  std::size_t i = 0;
  for (auto _ : state) p.Run(i++);
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["touches_per_frame"] =
      static_cast<double>(p.touches_reported) / static_cast<double>(state.iterations());
}

void BM_Frame(benchmark::State& state) {
  Pipeline p(Touches(static_cast<int>(state.range(0))));
  Measure(state, p);
}
BENCHMARK(BM_Frame)->ArgName("touches")->Arg(0)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_FrameEveryCellMarked(benchmark::State& state) {
  Pipeline p({});
  p.MarkEverything();
  Measure(state, p);
}
BENCHMARK(BM_FrameEveryCellMarked)->Unit(benchmark::kMicrosecond);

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
