// Cost of turning LUMO's touch messages into multitouch events (lumo-input).
//
// lumo-input calls the translator once per touch message on LUMO's display
// thread; the goal is at most 1 us per touch, so that ten fingers at a few
// hundred frames a second cost the display thread well under 1 % of a core.
// Each iteration is one frame of five moving fingers (HOLD messages whose
// positions and strengths change every frame), closed the way the program
// closes it: the next frame's first ID ends it. BM_TranslateFrame writes to a
// sink that only counts; BM_TranslateFrameUinput writes to a real uinput
// device beside it, where /dev/uinput is there. Counters: `per_touch` (the
// time per touch message), `events_per_frame`, `allocs_per_frame`.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <span>

#include "count_allocations.h"
#include "lumo_input/touch_translator.h"
#include "lumo_input/uinput_device.h"

using bench_support::g_allocations;

namespace {

constexpr int kFingers = 5;

class CountingSink final : public lumo_input::EventSink {
 public:
  void Frame(std::span<const lumo_input::InputEvent> events) override {
    events_ += events.size();
    benchmark::DoNotOptimize(events.data());
  }
  std::size_t events_ = 0;
};

lumo_input::DeviceAxes PanelAxes() {
  LUMO_PARAMS p{};
  p.codeType = 1;
  p.driveLines = 64;
  p.senseLines = 19;
  lumo_input::DeviceAxes axes;
  lumo_input::AxesFor(p, 800, 600, 20, {true, true, true}, 10, &axes);
  return axes;
}

void Run(benchmark::State& state, lumo_input::EventSink& sink, const std::size_t* events) {
  lumo_input::TouchTranslator t(PanelAxes(), sink);
  std::uint64_t now = 0;
  std::int32_t step = 0;
  auto frame = [&] {
    ++step;
    for (int f = 0; f < kFingers; ++f) {
      // Each finger sweeps its own row and back, 0.25 cells a frame.
      const std::int32_t x = 4000 + (step * 250 + f * 7000) % 56000;
      t.Touch({x, 4000 + f * 6000, 9000 + (step + f) % 500, f, step == 1 ? LUMO_STATUS_DOWN : LUMO_STATUS_HOLD},
              now += 20);
    }
  };
  for (int i = 0; i < 16; ++i) frame();
  const long before = g_allocations.load();
  const std::size_t events_before = events != nullptr ? *events : 0;
  for (auto _ : state) frame();
  state.counters["per_touch"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFingers,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  if (events != nullptr) {
    state.counters["events_per_frame"] =
        static_cast<double>(*events - events_before) / static_cast<double>(state.iterations());
  }
}

void BM_TranslateFrame(benchmark::State& state) {
  CountingSink sink;
  Run(state, sink, &sink.events_);
}
BENCHMARK(BM_TranslateFrame);

void BM_TranslateFrameUinput(benchmark::State& state) {
  lumo_input::UinputSink device;
  if (const int rc = device.Create(PanelAxes(), {}); rc != 0) {
    state.SkipWithError(lumo_input::UinputProblem(rc, lumo_input::kUinputPath).c_str());
    return;
  }
  Run(state, device, nullptr);
}
BENCHMARK(BM_TranslateFrameUinput);

}  // namespace

BENCHMARK_MAIN();
