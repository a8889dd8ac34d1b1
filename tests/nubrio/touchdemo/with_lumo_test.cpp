// The touch demo panel's logic over the real liblumo on the simulated
// acquisition device: touches with stable IDs, a calibration, Stop and a
// second Start, and going away while LUMO runs.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "touch_demo_fakes.h"
#include "recording_graph.h"
#include "touch_demo.h"
#include "touch_demo_ids.h"

namespace {

namespace td = nubrio::td;
using nubrio::touchdemo::CTouchDemo;
using td_test::Untimed;

// Polls `done` until it holds; false after `limit_ms` (a bound for a broken
// build, never a timing the test relies on).
bool WaitFor(const std::function<bool()>& done, int limit_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Counts finished plots where the test thread can read them.
class CountingGraph : public RecordingGraph {
 public:
  void DumpToFile(const std::string& name) override {
    RecordingGraph::DumpToFile(name);
    plots.fetch_add(1);
  }
  std::atomic<int> plots{0};
};

class TouchDemoWithLumoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    demo_ = std::make_unique<CTouchDemo>(controls_, nubrio::touchdemo::SystemLumo(), graph_);
    demo_->set_log(&log_);
    demo_->Init();
    controls_.SetCheck(td::kDumpGraph, false);  // touches, not maps
  }
  void TearDown() override { demo_.reset(); }
  bool Queued(const std::string& part) {
    for (const auto& l : log_.Pending())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  td_test::FakeControls controls_;
  td_test::FakeLog log_;
  CountingGraph graph_;
  std::unique_ptr<CTouchDemo> demo_;
};

TEST_F(TouchDemoWithLumoTest, TouchesCalibrationStopAndASecondStart) {
  demo_->OnStart();
  ASSERT_TRUE(demo_->running());
  auto shown = Untimed(log_.Shown());
  EXPECT_EQ(shown[2], "LUMO_Open() -> SUCCESS");
  EXPECT_EQ(shown.back(), "LUMO_Start() -> SUCCESS");

  demo_->OnCalibrate();
  EXPECT_EQ(controls_.GetText(td::kCalibrate), "Stop Cal");
  ASSERT_TRUE(WaitFor([&] { return Queued("TP Calibration finished"); }));
  EXPECT_EQ(controls_.GetText(td::kCalibrate), "Calibrate");
  EXPECT_FALSE(demo_->calibrating());

  // The simulated panel's two touches, each keeping its ID.
  const std::regex touch(R"(TP DERIVATION PLOT:x = (\d+), y = (\d+), val = (\d+), ID = (\d+), LUMO_STATUS_(UP|DOWN|HOLD))");
  std::map<int, int> holds;  // id -> HOLD lines
  ASSERT_TRUE(WaitFor([&] {
    holds.clear();
    for (const auto& l : Untimed(log_.Pending())) {
      std::smatch m;
      if (std::regex_match(l, m, touch) && m[5] == "HOLD") ++holds[std::stoi(m[4])];
    }
    return holds.size() >= 2 && holds.begin()->second >= 10 && std::next(holds.begin())->second >= 10;
  })) << log_.Pending().size() << " lines queued";

  demo_->OnStart();  // stop
  EXPECT_FALSE(demo_->running());
  // VELKA_TEST_SHOTS=DIR keeps the demo window as it was left (the last
  // circles stay after Stop) to look at.
  if (const char* dir = std::getenv("VELKA_TEST_SHOTS")) {
    SDL_Surface* s = SDL_GetVideoSurface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SDL_SaveBMP(s, (std::string(dir) + "/lumo-window.bmp").c_str()), 0);
  }
  EXPECT_EQ(Untimed(log_.Shown()).back(), "LUMO_Stop() -> SUCCESS");
  demo_->OnStart();
  shown = Untimed(log_.Shown());
  const auto open = std::find(shown.rbegin(), shown.rend(), "LUMO_Open() -> ALREADY_OPENED");
  EXPECT_NE(open, shown.rend());
  EXPECT_EQ(shown.back(), "LUMO_Start() -> SUCCESS");
  EXPECT_TRUE(demo_->running());
}

TEST_F(TouchDemoWithLumoTest, GoingAwayWhileRunningStopsLumoWithoutAMessageAfterIt) {
  demo_->OnStart();
  ASSERT_TRUE(demo_->running());
  demo_->OnCalibrate();  // touches need a baseline
  ASSERT_TRUE(WaitFor([&] { return Queued("TP DERIVATION PLOT"); }));
  demo_.reset();  // messages keep coming until now
  // LUMO was closed, its display thread has ended: no window takes a callback,
  // and a new panel opens it afresh.
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(&CTouchDemo::Callback, &controls_), LUMO_FAILURE);
  demo_ = std::make_unique<CTouchDemo>(controls_, nubrio::touchdemo::SystemLumo(), graph_);
  demo_->set_log(&log_);
  demo_->OnStart();
  EXPECT_EQ(Untimed(log_.Shown()).back(), "LUMO_Start() -> SUCCESS");
}

TEST_F(TouchDemoWithLumoTest, WithDumpGraphEvery51stMapIsPlotted) {
  controls_.SetCheck(td::kDumpGraph, true);
  demo_->OnStart();
  demo_->OnCalibrate();
  ASSERT_TRUE(WaitFor([&] { return graph_.plots.load() >= 2; }));
  demo_.reset();  // the display thread has ended: the recorder is ours to read
  ASSERT_GE(graph_.ops.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(graph_.ops.begin(), graph_.ops.begin() + 4),
            (std::vector<std::string>{"yrange 0.000000:37.000000", "xrange 0.000000:63.000000",
                                      "plot row 64 count 2432", "dump kinoko"}));
}

}  // namespace
