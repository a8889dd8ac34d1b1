// From simulated touches to frames to reported touches and IDs, through the
// whole frame processor, in both scan phases and both code types.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "frame_processor.h"
#include "lumo_test_util.h"
#include "sim/virtual_panel.h"

namespace {

using lumo::TouchInfo;
using sim::SimTouch;

// The 20-inch panel (19 sense, 64 drive lines) in derivation mode, or a
// variant of it.
struct Panel {
  const char* name;
  int codeType;
  int phase;
  int noise;
};

class RoundTrip : public ::testing::TestWithParam<Panel> {
 protected:
  void SetUp() override {
    sim::PanelLayout layout;
    layout.codeType = GetParam().codeType;
    layout.noise = GetParam().noise;
    panel_ = std::make_unique<sim::VirtualPanel>(layout);
    processor_->SetParams(panel_->Params());
    processor_->SetCalibrate(1);
    Frame({});
  }
  // One frame; returns the touches posted for it.
  std::vector<TouchInfo> Frame(const std::vector<SimTouch>& touches) {
    sink_.events.clear();
    companion_.sent.clear();
    panel_->Frame(touches, GetParam().phase, *frame_);
    EXPECT_EQ(processor_->Process(*frame_), 0);
    std::vector<TouchInfo> out;
    for (const auto& e : sink_.Of(lumo::LUMO_EV_TOUCH)) out.push_back(e.As<TouchInfo>());
    return out;
  }

  lumo_test::RecordingSink sink_;
  lumo_test::RecordingCompanion companion_;
  std::unique_ptr<lumo::FrameProcessor> processor_ =
      std::make_unique<lumo::FrameProcessor>(sink_, companion_);
  std::unique_ptr<sim::VirtualPanel> panel_;
  std::unique_ptr<lumo::RawFrame> frame_ = std::make_unique<lumo::RawFrame>();
};

TEST_P(RoundTrip, StillTouchIsFoundWhereItIsAndConfirmed) {
  const SimTouch touch{15.3f, 30.6f, 3000, 0.8f};
  const std::int32_t states[] = {lumo::kTouchInCandidate, lumo::kTouchInCandidate, lumo::kTouchIn,
                                 lumo::kStay};
  for (const std::int32_t state : states) {
    const auto seen = Frame({touch});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 0);
    EXPECT_EQ(seen[0].direction, state);
    EXPECT_NEAR(seen[0].xpeak, touch.x, 0.2f);
    EXPECT_NEAR(seen[0].ypeak, touch.y, 0.2f);
  }
  ASSERT_EQ(companion_.sent.size(), 4u);
  EXPECT_EQ(companion_.sent[0].wParam >> 20 & 3u, 2u);  // held
  const TouchInfo last = sink_.Of(lumo::LUMO_EV_TOUCH).back().As<TouchInfo>();
  EXPECT_EQ(companion_.sent[0].lParam, lumo::ScreenX(last.xpeak) << 16 | lumo::ScreenY(last.ypeak));
}

// The three-frame smoothing feeds back on itself and lags three frames of
// movement behind; beyond about a cell per frame the lag exceeds the 4-cell
// match distance and the touch is taken for a new one. This one moves 0.64.
TEST_P(RoundTrip, MovingTouchKeepsItsIdAndLeavesThroughTouchOut) {
  for (int i = 0; i < 20; ++i) {
    const auto seen = Frame({{8.0f + 0.4f * i, 20.0f + 0.5f * i, 3000, 0.8f}});
    ASSERT_EQ(seen.size(), 1u) << "frame " << i;
    EXPECT_EQ(seen[0].id, 0);
  }
  const std::int32_t leaving[] = {lumo::kTouchOutCandidate, lumo::kTouchOutCandidate, lumo::kTouchOut};
  for (const std::int32_t state : leaving) {
    const auto seen = Frame({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].direction, state);
  }
  EXPECT_TRUE(Frame({}).empty());
}

TEST_P(RoundTrip, TwoFingersGetTwoIds) {
  std::vector<TouchInfo> seen;
  for (int i = 0; i < 3; ++i) seen = Frame({{10.3f, 15.2f, 3000, 0.8f}, {26.6f, 45.5f, 2500, 0.8f}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, 0);
  EXPECT_EQ(seen[1].id, 1);
  EXPECT_NEAR(seen[1].xpeak, 26.6f, 0.2f);
  EXPECT_EQ(seen[1].direction, lumo::kTouchIn);
}

// A swipe along the drive lines at 3 cells per frame: with prediction the
// touch keeps ID 0 from end to end; without it the lag of the smoothing
// makes it a new touch again and again.
TEST_P(RoundTrip, FastSwipeKeepsOneIdOnlyWithPrediction) {
  for (const int prediction : {8, 0}) {
    processor_->tracker().SetPrediction(prediction);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 18; ++i) {
      for (const TouchInfo& t : Frame({{15.3f, 5.0f + 3.0f * i, 3000, 0.8f}})) {
        if (t.direction != lumo::kTouchOut && t.direction != lumo::kTouchOutCandidate) ids.push_back(t.id);
      }
    }
    for (int i = 0; i < 4; ++i) Frame({});  // let go before the next round
    ASSERT_EQ(ids.size(), 18u) << "prediction " << prediction;
    const bool one_id = std::all_of(ids.begin(), ids.end(), [&](std::int32_t id) { return id == ids[0]; });
    EXPECT_EQ(one_id, prediction > 0) << "prediction " << prediction;
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, RoundTrip,
                         ::testing::Values(Panel{"CodeType1Phase0", 1, 0, 0},
                                           Panel{"CodeType1Phase1", 1, 1, 0},
                                           Panel{"CodeType1Phase0Noisy", 1, 0, 20},
                                           Panel{"CodeType1Phase1Noisy", 1, 1, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code type 0 is detected with the dimensions of the last code-type-1 map;
// after a phase-0 frame they are those of the panel.
TEST(RoundTripCodeType0, DerivationFramesGiveTouchesAfterACodeTypeOneFrame) {
  lumo_test::RecordingSink sink;
  lumo_test::RecordingCompanion companion;
  auto processor = std::make_unique<lumo::FrameProcessor>(sink, companion);
  auto frame = std::make_unique<lumo::RawFrame>();
  sim::PanelLayout layout;
  sim::VirtualPanel ct1(layout);
  layout.codeType = 0;
  sim::VirtualPanel ct0(layout);
  processor->SetParams(ct0.Params());
  ct1.Frame({}, 0, *frame);
  processor->Process(*frame);
  processor->SetCalibrate(1);
  ct0.Frame({}, 0, *frame);
  processor->Process(*frame);
  ASSERT_EQ(sink.Of(lumo::LUMO_EV_CALIBRATED).size(), 1u);
  for (int i = 0; i < 3; ++i) {
    ct0.Frame(std::vector<SimTouch>{{20.4f, 33.3f, 3000, 0.8f}}, 0, *frame);
    ASSERT_EQ(processor->Process(*frame), 0);
  }
  const auto touches = sink.Of(lumo::LUMO_EV_TOUCH);
  ASSERT_EQ(touches.size(), 3u);
  const auto t = touches.back().As<TouchInfo>();
  EXPECT_EQ(t.direction, lumo::kTouchIn);
  EXPECT_NEAR(t.xpeak, 20.4f, 0.2f);
  EXPECT_NEAR(t.ypeak, 33.3f, 0.2f);
}

TEST(RoundTripStylus, CornerZoneSwitchesStylusModeAndFiltersByStrength) {
  lumo_test::RecordingSink sink;
  lumo_test::RecordingCompanion companion;
  auto processor = std::make_unique<lumo::FrameProcessor>(sink, companion);
  auto frame = std::make_unique<lumo::RawFrame>();
  sim::VirtualPanel panel{sim::PanelLayout{}};
  LUMO_PARAMS params = panel.Params();
  params.threshold = 201;  // no edge test: the zone lies at the panel's edge
  processor->SetParams(params);
  processor->SetCalibrate(1);
  auto feed = [&](std::vector<SimTouch> touches) {
    sink.events.clear();
    panel.Frame(touches, 0, *frame);
    processor->Process(*frame);
  };
  feed({});
  feed({{3.0f, 1.2f, 1200, 0.6f}});
  ASSERT_TRUE(processor->stylus_palm().stylus_mode());
  EXPECT_EQ(processor->tracker().confirmation_count(), 10);
  feed({});  // the zone touch leaves
  for (int i = 0; i < 12; ++i) feed({{20.0f, 30.0f, 6000, 0.8f}});
  EXPECT_TRUE(sink.Of(lumo::LUMO_EV_TOUCH).empty());  // a finger is too strong for a stylus
}

}  // namespace
