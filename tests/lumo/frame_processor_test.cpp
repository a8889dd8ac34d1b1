// Frame processing: accumulation cycles, calibration, the delta rule, code-
// type-0 decoding, refused input, raw dumps and the dump store.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "frame_processor.h"
#include "lumo_test_util.h"
#include "sim/virtual_panel.h"

namespace {

using lumo::FrameProcessor;
using lumo::RawFrame;
using lumo_test::RecordedEvent;

class ProcessorTest : public ::testing::Test {
 protected:
  void Use(const sim::PanelLayout& layout) {
    panel_ = std::make_unique<sim::VirtualPanel>(layout);
    params_ = panel_->Params();
    params_.dumpMap = 1;
    processor_->SetParams(params_);
  }
  void SetParams(const std::function<void(LUMO_PARAMS&)>& change) {
    change(params_);
    processor_->SetParams(params_);
  }
  int Feed(int phase, std::vector<sim::SimTouch> touches = {}) {
    panel_->Frame(touches, phase, *frame_);
    return processor_->Process(*frame_);
  }
  int FeedType(std::uint16_t type) {
    panel_->Frame({}, 0, *frame_);
    frame_->frameType = type;
    return processor_->Process(*frame_);
  }
  std::vector<RecordedEvent> Maps() const { return sink_.Of(lumo::LUMO_EV_MAP); }
  static std::int32_t Cell(const RecordedEvent& map, int i, int j) {
    std::int32_t v;
    std::memcpy(&v, map.payload.data() + (i * lumo::kMapSize + j) * sizeof v, sizeof v);
    return v;
  }

  lumo_test::RecordingSink sink_;
  lumo_test::RecordingCompanion companion_;
  std::unique_ptr<FrameProcessor> processor_ = std::make_unique<FrameProcessor>(sink_, companion_);
  std::unique_ptr<sim::VirtualPanel> panel_;
  std::unique_ptr<RawFrame> frame_ = std::make_unique<RawFrame>();
  LUMO_PARAMS params_{};
};

TEST_F(ProcessorTest, CalibrationEndsAfterCalNumFramesThenMapsResume) {
  Use({});
  SetParams([](LUMO_PARAMS& p) { p.calNum = 32; });
  processor_->SetCalibrate(1);
  for (int i = 1; i < 32; ++i) ASSERT_EQ(Feed(0), 0);
  EXPECT_TRUE(sink_.events.empty());
  Feed(0);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].code, lumo::LUMO_EV_CALIBRATED);
  EXPECT_TRUE(sink_.events[0].payload.empty());
  EXPECT_EQ(processor_->params().calibrate, 0);
  Feed(0);
  ASSERT_EQ(Maps().size(), 1u);
  EXPECT_EQ(Cell(Maps()[0], 10, 10), 0);  // untouched panel against its own baseline
}

TEST_F(ProcessorTest, CodeSetOneGivesAMapPerFrameAlsoWhenPhasesAlternate) {
  Use({});
  const struct {
    int phase;
    std::uint16_t rows, cols;
  } frames[] = {{0, 64, 38}, {1, 38, 64}, {0, 64, 38}, {1, 38, 64}};
  for (const auto& f : frames) {
    Feed(f.phase);
    EXPECT_EQ(processor_->getDSrev_ab(), f.phase);
    EXPECT_EQ(processor_->getDriveLineNum(), f.rows);
    EXPECT_EQ(processor_->getSenseLineNum(), f.cols);
  }
  const auto maps = Maps();
  ASSERT_EQ(maps.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Cell(maps[i], 0, 0), frames[i].phase);
}

TEST_F(ProcessorTest, OtherFrameTypesAreIgnoredButCountDown) {
  Use({});
  SetParams([](LUMO_PARAMS& p) { p.codeSet = 3; });
  FeedType(lumo::kFramePhase0);
  FeedType(5);
  EXPECT_TRUE(Maps().empty());
  FeedType(lumo::kFramePhase0);
  ASSERT_EQ(Maps().size(), 1u);  // the third frame of the cycle, only two of them measured
  // Before any calibration the baseline is 0: delta = -(2 frames) / 3.
  EXPECT_EQ(Cell(Maps()[0], 10, 10), -(2 * static_cast<std::int16_t>(frame_->samples[10 * 38 + 10])) / 3);
}

TEST_F(ProcessorTest, DeltaIsBaselinePerFrameMinusMeasurementPerFrame) {
  sim::PanelLayout layout;
  layout.noise = 5;
  Use(layout);
  SetParams([](LUMO_PARAMS& p) { p.calNum = 2; p.codeSet = 2; });
  processor_->SetCalibrate(1);
  std::vector<std::int32_t> base(64 * 38), meas(64 * 38);
  for (auto* sum : {&base, &base, &meas, &meas}) {
    Feed(0, sum == &meas ? std::vector<sim::SimTouch>{{15.3f, 30.6f, 3000, 0.8f}} : std::vector<sim::SimTouch>{});
    for (int k = 0; k < 64 * 38; ++k) (*sum)[k] += static_cast<std::int16_t>(frame_->samples[k]);
  }
  const auto maps = Maps();
  ASSERT_EQ(maps.size(), 1u);
  const auto& map = maps[0];
  for (int c = 0; c < 38; ++c) {
    for (int r = 0; r < 64; ++r) {
      const std::int32_t expected = (c < 2 || c >= 36) ? 0 : base[r * 38 + c] / 2 - meas[r * 38 + c] / 2;
      if (c == 0 && r == 0) continue;  // carries the scan phase
      ASSERT_EQ(Cell(map, c, r), expected) << "column " << c << " row " << r;
    }
  }
  EXPECT_GT(Cell(map, 15, 30), 1000);  // the touch is there
}

// A cycle of one frame takes its own way from the samples to the delta and
// detection maps; it must give what the accumulated cycle gives. Two
// processors see the same calibration and measurement frames, one once each
// with calNum and codeSet 1, the other twice each with 2 (the sums halve back
// exactly), with a palm in and out of stylus mode, on map sizes around the
// block widths.
TEST(SingleFrameCycle, GivesTheMapsOfTheAccumulatedCycle) {
  const struct {
    std::uint16_t sense, drive;
  } sizes[] = {{1, 1}, {1, 5}, {2, 3}, {3, 9}, {7, 13}, {19, 64}, {64, 128}};
  std::mt19937 rng(23);
  for (const auto& size : sizes) {
    for (const auto& [type, stylus] : {std::pair{lumo::kFramePhase0, false}, std::pair{lumo::kFramePhase1, false},
                                       std::pair{lumo::kFramePhase0, true}, std::pair{lumo::kFramePhase1, true}}) {
      lumo_test::RecordingSink sinks[2];
      lumo_test::RecordingCompanion companions[2];
      std::unique_ptr<FrameProcessor> procs[2];
      for (int i = 0; i < 2; ++i) {
        procs[i] = std::make_unique<FrameProcessor>(sinks[i], companions[i]);
        LUMO_PARAMS p{};
        p.codeType = 1;
        p.mode = lumo::kModeDerivation;
        p.senseLines = size.sense;
        p.driveLines = size.drive;
        p.codeSet = p.calNum = static_cast<std::uint16_t>(i + 1);
        p.threshold = 200;
        procs[i]->SetParams(p);
        procs[i]->stylus_palm().SetStylusMode(stylus);
      }
      auto frame = std::make_unique<RawFrame>();
      frame->frameType = type;
      frame->count = 2 * size.sense * size.drive;
      auto feed = [&](bool calibration) {
        for (int k = 0; k < frame->count; ++k) {
          const int level = calibration ? 3000 : 3000 - (k % 23 == 0 ? 6000 : static_cast<int>(rng() % 900));
          frame->samples[k] = static_cast<std::uint16_t>(level + static_cast<int>(rng() % 7));
        }
        for (int i = 0; i < 2; ++i) {
          if (calibration) procs[i]->SetCalibrate(1);
          for (int n = 0; n <= i; ++n) ASSERT_EQ(procs[i]->Process(*frame), 0);
        }
      };
      // A first frame makes its phase the current one, whose counter the
      // calibration restarts (each phase counts its own cycle).
      for (auto& proc : procs) proc->Process(*frame);
      feed(true);
      for (int f = 0; f < 3; ++f) {
        feed(false);
        auto& a = procs[0]->accumulator();
        auto& b = procs[1]->accumulator();
        const auto at = ::testing::Message() << size.sense << " x " << size.drive << " type " << type << " stylus "
                                             << stylus << " frame " << f;
        EXPECT_EQ(std::memcmp(&a.delta(), &b.delta(), sizeof(lumo::DeltaMap)), 0) << at;
        EXPECT_EQ(std::memcmp(&a.detection(), &b.detection(), sizeof(lumo::DetectionMap)), 0) << at;
        EXPECT_EQ(procs[0]->stylus_palm().palm_countdown(), procs[1]->stylus_palm().palm_countdown()) << at;
      }
    }
  }
}

// Code type 0 decodes to the same delta map that code type 1 gives for the
// same touches on the same panel. Each coded sample is rounded to a whole
// ADC count, so a decoded value may be off by up to half the code length.
TEST_F(ProcessorTest, CodeTypeZeroDecodesToTheCodeTypeOneMap) {
  const struct {
    std::uint16_t codeLength, driveLines;
    int mode;
    int tolerance;
  } cases[] = {{64, 64, 3, 32}, {64, 64, 2, 32}, {32, 27, 3, 16}, {27, 27, 3, 1}, {16, 11, 2, 8}};
  const std::vector<sim::SimTouch> touches = {{15.3f, 8.4f, 3000, 0.8f}, {30.2f, 5.1f, 2000, 1.0f}};
  for (const auto& k : cases) {
    sim::PanelLayout layout;
    layout.driveLines = k.driveLines;
    layout.codeLength = k.codeLength;
    layout.mode = k.mode;
    std::vector<lumo::DeltaMap> maps;
    for (int code_type : {1, 0}) {
      layout.codeType = code_type;
      sink_.events.clear();
      processor_ = std::make_unique<FrameProcessor>(sink_, companion_);
      Use(layout);
      processor_->SetCalibrate(1);
      Feed(0);
      Feed(0, touches);
      ASSERT_EQ(Maps().size(), 1u);
      maps.push_back(Maps()[0].As<lumo::DeltaMap>());
    }
    int worst = 0;
    for (int i = 0; i < 38; ++i) {
      for (int j = 0; j < k.driveLines; ++j) {
        if (i == 0 && j == 0) continue;
        worst = std::max(worst, std::abs(maps[0].v[i][j] - maps[1].v[i][j]));
      }
    }
    EXPECT_LE(worst, k.tolerance) << "code length " << k.codeLength << " mode " << k.mode;
    EXPECT_GT(maps[1].v[15][8], 500);
  }
}

TEST_F(ProcessorTest, ParameterBlocksBeyondTheMapsAreRefused) {
  const std::function<void(LUMO_PARAMS&)> breaks[] = {
      [](LUMO_PARAMS& p) { p.codeSet = 0; },         [](LUMO_PARAMS& p) { p.calNum = 0; },
      [](LUMO_PARAMS& p) { p.senseLines = 65; },     [](LUMO_PARAMS& p) { p.driveLines = 129; },
      [](LUMO_PARAMS& p) { p.divN = 3; /* 64 x 3 */ },
      [](LUMO_PARAMS& p) { p.codeLength = 65535; p.divN = 65535; /* wraps in int */ },
      [](LUMO_PARAMS& p) { p.codeLength = 16000; p.divN = 0; /* rows of the code-type-0 map */ }};
  for (const auto& change : breaks) {
    Use({});
    change(params_);
    EXPECT_NE(processor_->SetParams(params_), nullptr);
    EXPECT_EQ(Feed(0), LUMO_INVALID_PARAM);
    EXPECT_STRNE(processor_->last_error(), "");
    EXPECT_EQ(processor_->accumulator().counter(0), 1);
  }
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(ProcessorTest, FramesWithoutTheSamplesTheirTypeNeedsAreRefused) {
  sim::PanelLayout ct0;
  ct0.codeType = 0;
  const struct {
    int code_type;
    std::int32_t count_change;  // added to the count the panel produced
    std::int32_t count;         // or a fixed count when not 0
  } cases[] = {{1, -1, 0}, {0, -14, 0}, {1, 0, -1}, {0, 0, 70000}};  // ct0: 13 trailing dummies
  for (const auto& k : cases) {
    processor_ = std::make_unique<FrameProcessor>(sink_, companion_);
    Use(k.code_type == 0 ? ct0 : sim::PanelLayout{});
    SetParams([](LUMO_PARAMS& p) { p.codeSet = 3; });
    panel_->Frame({}, 0, *frame_);
    frame_->count = k.count != 0 ? k.count : frame_->count + k.count_change;
    EXPECT_EQ(processor_->Process(*frame_), lumo::kBadFrame) << frame_->count;
    EXPECT_EQ(processor_->accumulator().counter(0), 3);  // counted: a cycle of 3 has begun
  }
  EXPECT_TRUE(sink_.events.empty());
  Use(ct0);
  panel_->Frame({}, 0, *frame_);
  frame_->count -= 13;  // up to the last data sample is enough
  EXPECT_EQ(processor_->Process(*frame_), 0);
}

TEST_F(ProcessorTest, DebugDumpPostsTheRawFrameUntouched) {
  Use({});
  SetParams([](LUMO_PARAMS& p) { p.codeType = 2; });
  Feed(0);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].code, lumo::LUMO_EV_RAW_FRAME);
  ASSERT_EQ(sink_.events[0].payload.size(), sizeof(RawFrame));
  EXPECT_EQ(std::memcmp(sink_.events[0].payload.data(), frame_.get(), sizeof(RawFrame)), 0);
  EXPECT_EQ(processor_->accumulator().counter(0), 1);
}

TEST_F(ProcessorTest, DumpStoreKeepsTheFirst1024CodeTypeOneMaps) {
  Use({});
  for (int i = 0; i < 1030; ++i) Feed(i % 2, {{15.3f, 30.6f, 3000, 0.8f}});
  lumo::DumpStore& store = processor_->dump_store();
  EXPECT_EQ(store.count(), 1024);
  EXPECT_EQ(Maps().size(), 1030u);
  EXPECT_EQ(std::memcmp(&store.map(1), Maps()[1].payload.data(), sizeof(lumo::DeltaMap)), 0);
  EXPECT_EQ(store.map(1).v[0][0], 1);
  store.Clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(store.map(1).v[15][30], 0);
}

TEST_F(ProcessorTest, IntegralModePostsPeaksTaggedWithTheCodeType) {
  for (int code_type : {1, 0}) {
    sim::PanelLayout layout;
    layout.mode = 2;
    layout.codeType = code_type;
    sink_.events.clear();
    processor_ = std::make_unique<FrameProcessor>(sink_, companion_);
    Use(layout);
    SetParams([](LUMO_PARAMS& p) { p.dumpMap = 0; p.threshold = 400; p.peakDistance2 = 4; });
    processor_->SetCalibrate(1);
    Feed(0);
    Feed(0, {{15.3f, 30.6f, 3000, 0.8f}});
    const auto peaks = sink_.Of(lumo::LUMO_EV_PEAK + code_type);
    ASSERT_EQ(peaks.size(), 1u) << "code type " << code_type;
    const auto peak = peaks[0].As<lumo::PeakNode>();
    // The peak search runs on delta[sense column][drive line]: x along the
    // drive lines, y along the sense columns.
    EXPECT_NEAR(peak.x, 30.6f, 0.25f);
    EXPECT_NEAR(peak.y, 15.3f, 0.25f);
  }
}

}  // namespace
