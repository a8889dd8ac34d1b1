// Touch ID tracking: the life cycle of touches from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tracking.h"

namespace {

using lumo::TouchInfo;

struct Pos {
  float x, y;
};

// A copy of one listed touch, with state taken from the record's direction. Being a copy, it stays
// valid when the next frame overwrites the tables.
struct Seen {
  std::int32_t id, state, life;
  float x, y;
};

// Feeds the tracker one frame of touches the way detection does: shift the
// tables, reset the current records, list the touches in order.
class TrackingTest : public ::testing::Test {
 protected:
  // Returns what extract_id lists, which is not just what was fed in: a confirmed touch missing
  // from the input still appears while it is leaving. The order is the list order, and several
  // tests rely on it.
  std::vector<Seen> Frame(const std::vector<Pos>& touches, std::uint16_t phase = 0) {
    lumo::TouchTables& t = tracker_.tables();
    // Before the first frame there is nothing to move into the previous tables.
    if (!first_) t.Shift();
    first_ = false;
    for (int i = 0; i < lumo::kTouchRecords; ++i) {
      // The record's life and dist are carried over instead of being cleared; the id, position and
      // link start afresh.
      t.current[i] = TouchInfo{0, 0, 0, 0, 0, -1, t.current[i].life, 0, t.current[i].dist, -1, i};
    }
    t.TouchInfoHead = -1;
    // Each record is pushed at the head, so going backwards leaves the list in input order: with
    // two touches, 1 links to -1, then 0 links to 1 and becomes the head.
    for (int i = static_cast<int>(touches.size()) - 1; i >= 0; --i) {
      TouchInfo& r = t.current[i];
      r.xpeak = touches[i].x;
      r.ypeak = touches[i].y;
      r.area = 3;
      // Area and strength are the same for all touches, which leaves position as what tells them
      // apart.
      r.strength = r.weight = 3000;
      r.next = t.TouchInfoHead;
      t.TouchInfoHead = i;
    }
    std::vector<Seen> out;
    for (std::int32_t i = tracker_.extract_id(phase); i >= 0; i = t.current[i].next) {
      const TouchInfo& r = t.current[i];
      out.push_back({r.id, r.direction, r.life, r.xpeak, r.ypeak});
    }
    return out;
  }

  lumo::Tracker tracker_;
  bool first_ = true;
};

TEST_F(TrackingTest, StillTouchIsConfirmedInItsThirdFrameThenStays) {
  // Life counts the frames seen: two as a candidate, the third reports the touch once as in, and
  // from the fourth on it stays.
  const std::int32_t expected[][2] = {{lumo::kTouchInCandidate, 1}, {lumo::kTouchInCandidate, 2},
                                      {lumo::kTouchIn, 3},          {lumo::kStay, 4},
                                      {lumo::kStay, 5}};
  for (const auto& [state, life] : expected) {
    const auto seen = Frame({{10, 10}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 0);
    EXPECT_EQ(seen[0].state, state) << "life " << life;
    EXPECT_EQ(seen[0].life, life);
  }
}

TEST_F(TrackingTest, LiftedTouchLeavesThroughTwoOutCandidatesThenOut) {
  // Four frames bring the touch to kStay. Once lifted, its life counts down 2, 1, 0 however long
  // it was held, and the frame after kTouchOut lists nothing.
  for (int i = 0; i < 4; ++i) Frame({{10, 10}});
  const std::int32_t expected[][2] = {
      {lumo::kTouchOutCandidate, 2}, {lumo::kTouchOutCandidate, 1}, {lumo::kTouchOut, 0}};
  for (const auto& [state, life] : expected) {
    const auto seen = Frame({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 0);
    EXPECT_EQ(seen[0].state, state);
    EXPECT_EQ(seen[0].life, life);
  }
  EXPECT_TRUE(Frame({}).empty());
}

TEST_F(TrackingTest, TouchReturningWhileLeavingKeepsItsId) {
  for (int i = 0; i < 4; ++i) Frame({{10, 10}});
  // This empty frame makes the touch an out candidate. Coming back half a cell away it is matched
  // again and goes straight to kStay, without a new confirmation.
  Frame({});
  const auto seen = Frame({{10.5f, 10}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 0);
  EXPECT_EQ(seen[0].state, lumo::kStay);
}

TEST_F(TrackingTest, CandidateThatVanishesIsNotCarriedOver) {
  // One frame leaves the touch a candidate. Unlike a confirmed touch it gets no out states when it
  // disappears.
  Frame({{10, 10}});
  EXPECT_TRUE(Frame({}).empty());
}

TEST_F(TrackingTest, JumpOfFourAndAHalfCellsIsANewTouch) {
  for (int i = 0; i < 4; ++i) Frame({{10, 10}});
  // 4.5 cells is too far to match, while the next test shows that 3.5 still does. The old touch
  // holds id 0 while it leaves, so the new one gets 1 and is listed first.
  auto seen = Frame({{14.5f, 10}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, 1);
  EXPECT_EQ(seen[0].state, lumo::kTouchInCandidate);
  EXPECT_EQ(seen[1].id, 0);
  EXPECT_EQ(seen[1].state, lumo::kTouchOutCandidate);
  Frame({{14.5f, 10}});
  // The third frame of the new touch is also the third without the old one, so kTouchIn and
  // kTouchOut fall together.
  seen = Frame({{14.5f, 10}});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].state, lumo::kTouchIn);
  EXPECT_EQ(seen[1].id, 0);
  EXPECT_EQ(seen[1].state, lumo::kTouchOut);
}

TEST_F(TrackingTest, MoveOfThreeAndAHalfCellsStaysMatched) {
  for (int i = 0; i < 4; ++i) Frame({{10, 10}});
  const auto seen = Frame({{13.5f, 10}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 0);
  EXPECT_EQ(seen[0].state, lumo::kStay);
}

TEST_F(TrackingTest, SmoothingAveragesThreeFramesWithFeedback) {
  // Three equal frames fill the history with 10. The second average below then uses the smoothed
  // 11, giving 11.33; with the raw 13 it would be 12.
  for (int i = 0; i < 3; ++i) Frame({{10, 10}});
  EXPECT_FLOAT_EQ(Frame({{13, 10}})[0].x, 11.0f);            // (13 + 10 + 10) / 3
  EXPECT_FLOAT_EQ(Frame({{13, 10}})[0].x, (13 + 11 + 10) / 3.0f);  // previous value smoothed
}

TEST_F(TrackingTest, NearerOfTwoTouchesKeepsTheIdTheOtherGetsLowestFree) {
  for (int i = 0; i < 4; ++i) Frame({{10, 10}});
  // The distances from the old position are 2 and 0.5 cells, both within reach. The nearer touch
  // must win although it comes second in the list.
  const auto seen = Frame({{12, 10}, {10.5f, 10}});  // the farther one listed first
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].id, 1);
  EXPECT_EQ(seen[0].state, lumo::kTouchInCandidate);
  EXPECT_EQ(seen[1].id, 0);
  EXPECT_EQ(seen[1].state, lumo::kStay);
}

TEST_F(TrackingTest, ScanPhaseOneTouchIsMatchedInPhaseZeroCoordinates) {
  for (int i = 0; i < 4; ++i) Frame({{18.917f, 11.232f}});
  // In phase 1 the point (10, 20) stands for (18.917, 11.232) in phase 0. Compared unconverted it
  // would be almost 9 cells off on both axes and count as a new touch. The reported position is
  // the converted one.
  const auto seen = Frame({{10, 20}}, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].id, 0);
  EXPECT_EQ(seen[0].state, lumo::kStay);
  EXPECT_NEAR(seen[0].x, 18.917f, 1e-4);
  EXPECT_NEAR(seen[0].y, 11.232f, 1e-4);
}

TEST_F(TrackingTest, StylusConfirmationTakesTenFrames) {
  // Nine candidate frames, then kTouchIn in the tenth, instead of the third as by default.
  tracker_.SetConfirmationCount(10);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(Frame({{10, 10}})[0].state, lumo::kTouchInCandidate);
  EXPECT_EQ(Frame({{10, 10}})[0].state, lumo::kTouchIn);
}

TEST(TrackingIds, AllocationGivesLowestFreeAndSignalsExhaustion) {
  lumo::Tracker tracker;
  // No id is given back in between, so the loop uses up the whole range and the next request has
  // to fail.
  for (int i = 0; i < lumo::kTouchIds; ++i) EXPECT_EQ(tracker.AllocateId(), i);
  EXPECT_EQ(tracker.AllocateId(), lumo::Tracker::kNoFreeId);
}

TEST_F(TrackingTest, TraceAtLevelTwoDumpsEveryPointWithStateNames) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  tracker_.SetTrace(2, out);
  Frame({{10, 10}});
  // Rewinding also flushes what the tracker wrote, so the reads below see the whole trace. No
  // frame may be fed after the stream is closed.
  std::rewind(out);
  std::string text;
  for (int ch; (ch = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(out);
  EXPECT_EQ(text.rfind("begin extract_id() : used_id = (0 0 ", 0), 0u);
  EXPECT_NE(text.find("after duplication check : used_id = (1 0 "), std::string::npos);
  // In the first frame both previous lists are empty. The incoming record still has id -1 and life
  // 0, and its zeroed direction prints as STAY; the second dump shows it with id 0 and life 1.
  EXPECT_NE(text.find("previous previous touch = \nprevious touch = \ncurrent touch = \n"
                      " C  (id, xpeak, ypeak, area, strength, direction, life, dist, next) = "
                      "(-1, 10.000000, 10.000000, 3, 3000, STAY, 0, -1.000000, -1)\n"),
            std::string::npos);
  EXPECT_NE(text.find("(0, 10.000000, 10.000000, 3, 3000, TOUCH_IN_CANDIDATE, 1, -1.000000, -1)\n"),
            std::string::npos);
  EXPECT_NE(text.find("end of extract_id() : "), std::string::npos);
}

TEST(TrackingNames, StatesPrintByName) {
  EXPECT_STREQ(lumo::TouchStateName(lumo::kTouchOutCandidate), "TOUCH_OUT_CANDIDATE");
  EXPECT_STREQ(lumo::TouchStateName(lumo::kToRU), "TO_RU");
  EXPECT_STREQ(lumo::TouchStateName(13), "?");
}

// A finger sweeping across the panel, one position per frame: the IDs its
// touch carried (leaving touches left out) and whether one was let go.
struct Swipe {
  std::vector<std::int32_t> ids;
  bool released = false;
};

class PredictionTest : public TrackingTest {
 protected:
  // Fingers start at `from` and move along x by `step` cells per frame; each
  // keeps its own row, which is how a touch is told apart here (smoothed x
  // trails the finger).
  std::vector<Swipe> Sweep(std::vector<Pos> at, const std::vector<float>& step, int frames) {
    // The loop feeds frames + 1 positions, the start included, which is why 25 steps give 26 ids.
    std::vector<Swipe> out(at.size());
    for (int f = 0; f <= frames; ++f) {
      for (const Seen& s : Frame(at)) {
        for (std::size_t k = 0; k < at.size(); ++k) {
          // Rows must lie more than half a cell apart. The fingers never change y, so averaging
          // leaves it as it is.
          if (std::abs(s.y - at[k].y) > 0.5f) continue;
          if (s.state == lumo::kTouchOut || s.state == lumo::kTouchOutCandidate) {
            out[k].released = true;
          } else {
            out[k].ids.push_back(s.id);
          }
        }
      }
      for (std::size_t k = 0; k < at.size(); ++k) at[k].x += step[k];
    }
    return out;
  }
  void Restart(int prediction) {
    // The new tracker drops the old settings, so the prediction is set after the assignment.
    // Resetting first_ keeps Frame from shifting tables that hold nothing yet.
    tracker_ = lumo::Tracker{};
    tracker_.SetPrediction(prediction);
    first_ = true;
  }
  static bool OneId(const Swipe& s) {
    // A finger that was never seen must not pass, and all_of alone is true for an empty list.
    return !s.ids.empty() && !s.released &&
           std::all_of(s.ids.begin(), s.ids.end(), [&](std::int32_t id) { return id == s.ids[0]; });
  }
};

TEST_F(PredictionTest, FingerAtThreeCellsPerFrameKeepsItsIdOnlyWithPrediction) {
  Restart(8);
  const auto on = Sweep({{5, 20}}, {3}, 25);
  EXPECT_TRUE(OneId(on[0]));
  EXPECT_EQ(on[0].ids.size(), 26u);

  Restart(0);
  // Smoothing makes the stored x fall behind: at 3 cells a frame the lag would settle at 9, since
  // (r + (r - 12) + (r - 15)) / 3 = r - 9. That is beyond the matching distance, so the finger is
  // taken for a new touch.
  const auto plain = Sweep({{5, 20}}, {3}, 25);
  EXPECT_FALSE(OneId(plain[0]));
}

TEST_F(PredictionTest, CrossingFingersKeepTheirIdsAndAFasterOneThanTheLimitDoesNot) {
  Restart(8);
  // Right and left at 3 cells per frame, 3 cells apart in y: they pass each
  // other after ten frames.
  const auto crossing = Sweep({{10, 20}, {70, 23}}, {3, -3}, 20);
  // They start 60 cells apart and close in by 6 a frame, so after ten frames both are at x 40,
  // only 3 rows apart. That is within matching distance, so position alone could swap the ids.
  EXPECT_TRUE(OneId(crossing[0]));
  EXPECT_TRUE(OneId(crossing[1]));
  EXPECT_NE(crossing[0].ids[0], crossing[1].ids[0]);

  Restart(4);
  // Speeding up 2 cells per frame each frame, past the limit of 4.
  std::vector<Pos> at = {{5, 20}};
  std::vector<std::int32_t> ids;
  float v = 0;
  // The finger is at x 5, 5, 7, 11, 17, 25, 35, 47. From the fourth frame to the fifth it moves 6
  // cells, more than the limit of 4, and the id must change before the end.
  for (int f = 0; f < 8; ++f, v += 2) {
    for (const Seen& s : Frame(at)) {
      if (s.state != lumo::kTouchOut && s.state != lumo::kTouchOutCandidate) ids.push_back(s.id);
    }
    at[0].x += v;
  }
  EXPECT_EQ(ids.front(), 0);
  EXPECT_NE(ids.back(), 0);
}

TEST(PredictionSetting, ReadsWholeCellsAndRefusesTheRest) {
  // Unset, empty and 0 all mean no prediction and are no problem. Values run up to 64; trailing
  // characters, a sign, words and overflowing numbers give 0 together with a problem text.
  const struct {
    const char* value;
    int cells;
    bool problem;
  } cases[] = {{nullptr, 0, false}, {"", 0, false},   {"0", 0, false},   {"8", 8, false},
               {"64", 64, false},   {"65", 0, true},  {"-1", 0, true},   {"3x", 0, true},
               {"fast", 0, true},   {"99999999999999999999", 0, true}};
  for (const auto& c : cases) {
    const char* problem = nullptr;
    EXPECT_EQ(lumo::PredictionSetting(c.value, &problem), c.cells) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(problem != nullptr, c.problem) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
