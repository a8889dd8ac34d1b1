// Touch detection: blobs of derivation maps, the weak-peak gate, valley
// splits, the edge test, merging, stylus and palm handling, and the peak
// search of integral maps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blob_detection.h"
#include "peak_search.h"
#include "stylus_palm.h"
#include "tracking.h"

namespace {

using lumo::TouchInfo;

struct Cell {
  int r, c;
  std::int32_t v;
};

// A detection map of the 20-inch panel in scan phase 0 (64 rows of drive
// lines, 38 columns of sense halves) unless a test says otherwise.
class BlobTest : public ::testing::Test {
 protected:
  std::vector<TouchInfo> Detect(const std::vector<Cell>& cells, std::int32_t threshold = 1,
                                int rows = 64, int cols = 38) {
    map_->Clear();
    for (const Cell& x : cells) map_->v[x.r][x.c] = x.v;
    return DetectMap(threshold, rows, cols);
  }
  std::vector<TouchInfo> DetectMap(std::int32_t threshold, int rows, int cols) {
    const TouchInfo* table = tracker_->tables().current;
    std::vector<TouchInfo> out;
    for (std::int32_t i = blobs_->Detect(*map_, rows, cols, threshold, 0); i >= 0; i = table[i].next) {
      out.push_back(table[i]);
    }
    return out;
  }

  std::unique_ptr<lumo::Tracker> tracker_ = std::make_unique<lumo::Tracker>();
  std::unique_ptr<lumo::BlobDetector> blobs_ = std::make_unique<lumo::BlobDetector>(*tracker_);
  std::unique_ptr<lumo::DetectionMap> map_ = std::make_unique<lumo::DetectionMap>();
};

TEST_F(BlobTest, AllZeroMapGivesNoTouch) { EXPECT_TRUE(Detect({}).empty()); }

TEST_F(BlobTest, LobePairGivesOneBlobOfThreeCells) {
  const auto touches = Detect({{10, 10, 400}, {10, 12, -400}});
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].area, 3);
  EXPECT_EQ(touches[0].strength, 800);  // run sums 400, 400, 0
  EXPECT_FLOAT_EQ(touches[0].xpeak, 10.5f);
  EXPECT_FLOAT_EQ(touches[0].ypeak, 10.0f);
  EXPECT_EQ(touches[0].id, 0);
  EXPECT_EQ(touches[0].direction, lumo::kTouchInCandidate);
}

TEST_F(BlobTest, ValleyInRunSumSplitsTwoTouches) {
  // Run sums 1000, 100, 1100, 0: the middle cell lies 900 and 1000 below its
  // neighbours.
  const auto touches = Detect({{10, 5, 1000}, {10, 6, -900}, {10, 7, 1000}, {10, 8, -1100}});
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_FLOAT_EQ(touches[0].xpeak, 5.0f);
  EXPECT_FLOAT_EQ(touches[1].xpeak, 7.0f);
}

TEST_F(BlobTest, ShallowDipDoesNotSplit) {
  const auto touches = Detect({{10, 5, 1000}, {10, 6, -150}, {10, 7, 150}, {10, 8, -1000}});
  EXPECT_EQ(touches.size(), 1u);
}

TEST_F(BlobTest, EdgeTestDependsOnThreshold) {
  // A negative lobe at column 1 marks column 0; run sums 400, 0 put the
  // centroid on column 0.
  const std::vector<Cell> at_edge = {{10, 0, 400}, {10, 1, -400}};
  const std::vector<Cell> inside = {{10, 10, 400}, {10, 12, -400}};
  const struct {
    const std::vector<Cell>* cells;
    std::int32_t threshold;
    size_t listed;
  } cases[] = {{&at_edge, 200, 0}, {&at_edge, 201, 1}, {&inside, 200, 1}, {&inside, 1, 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(Detect(*k.cells, k.threshold).size(), k.listed) << "threshold " << k.threshold;
  }
}

TEST_F(BlobTest, IsolatedWeakPeakIsGatedIntoATouch) {
  testing::internal::CaptureStdout();
  const auto touches = Detect({{10, 10, 320}, {10, 11, 100}, {10, 12, -330}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "xgate0, 0.000 \n");
  ASSERT_EQ(touches.size(), 1u);
  EXPECT_EQ(touches[0].area, 6);  // the pass label covers two columns in three rows
  // Column 10 becomes (320 x 0.497 + 330 - 100) / 2 = 194; run sums 194, 294.
  EXPECT_EQ(touches[0].strength, 194 + 294);
}

TEST_F(BlobTest, WeakCellNextToStrongOneIsNotGated) {
  testing::internal::CaptureStdout();
  const auto touches = Detect({{10, 10, 320}, {10, 11, 500}, {10, 13, -500}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(touches.size(), 1u);
}

TEST_F(BlobTest, GateRatioWithZeroDivisorTakesTheSignOfItsNumerator) {
  // Weak peak in the last searched column; the rows around it make the
  // denominator of the second gate 0 with a negative numerator, so the ratio
  // is limited to 0 and G is 1.
  testing::internal::CaptureStdout();
  Detect({{10, 35, 320}, {10, 36, 1000}, {10, 37, 1000}, {11, 36, -680}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "xgate0, 1.000 \n");
}

TEST_F(BlobTest, FullyMarkedMapMergesIntoOneBlobWithoutRecursion) {
  for (auto& row : map_->v) {
    for (auto& v : row) v = 1000;
  }
  const auto touches = DetectMap(1, lumo::kMapSize, lumo::kMapSize);
  ASSERT_EQ(touches.size(), 1u);
  int marked = 0;
  for (int r = 0; r < lumo::kMapSize; ++r) {
    for (int c = 0; c < lumo::kMapSize; ++c) marked += blobs_->cell(r, c).mark != 0;
  }
  EXPECT_EQ(touches[0].area, marked);
}

TEST_F(BlobTest, CombJoinedAtTheBottomBecomesOneBlob) {
  std::vector<Cell> cells;
  for (int c = 2; c < 34; c += 4) {
    for (int r = 2; r < 40; ++r) cells.push_back({r, c, 1000});
  }
  for (int c = 2; c < 34; ++c) cells.push_back({40, c, 1000});
  const auto touches = Detect(cells, 201);
  ASSERT_EQ(touches.size(), 1u);
  int marked = 0;
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < 38; ++c) marked += blobs_->cell(r, c).mark != 0;
  }
  EXPECT_EQ(touches[0].area, marked);
}

TEST_F(BlobTest, MoreThanHundredBlobsUseEveryRecordAndReportMergeErrors) {
  std::vector<Cell> cells;
  for (int r = 2; r < 60; r += 3) {
    for (int c = 2; c < 35; c += 4) cells.push_back({r, c, 1000});
  }
  // 180 blobs in scan order; under the hundredth (row 35, column 2) a cell
  // that finds no free record joins it and is reported.
  cells.push_back({36, 2, 1000});
  testing::internal::CaptureStderr();
  const auto touches = Detect(cells);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: merging(2 36)\n");
  EXPECT_EQ(touches.size(), 100u);
}

TEST(StylusZones, TouchesInTheCornerZonesSwitchTheMode) {
  const struct {
    float x, y;
    bool stylus;
    std::int32_t confirmation;
  } cases[] = {{3, 1, true, 10}, {6, 1, false, 3}, {3, 2, false, 3}, {4, 1, false, 3}, {2.5f, 0.5f, true, 10}};
  for (const auto& k : cases) {
    lumo::Tracker tracker;
    lumo::StylusPalm stylus(tracker);
    TouchInfo t{k.x, k.y, 1, 1, 0, 0, 1, 1, 0, -1, 0};
    stylus.ZoneSwitches(&t, 0);
    EXPECT_EQ(stylus.stylus_mode(), k.stylus) << k.x << "," << k.y;
    EXPECT_EQ(tracker.confirmation_count(), k.confirmation);
  }
}

TEST(PalmMask, PalmBlanksItsColumnsAndTwoMoreForThreeHundredFrames) {
  lumo::Tracker tracker;
  lumo::StylusPalm stylus(tracker);
  stylus.SetStylusMode(true);
  auto delta = std::make_unique<lumo::DeltaMap>();
  auto det = std::make_unique<lumo::DetectionMap>();
  const int rows = 64, cols = 38;
  auto frame = [&](bool palm) {
    delta->Clear();
    for (int c = 5; c < 33; ++c) delta->v[c][30] = 500;  // a touch band across the map
    if (palm) delta->v[20][10] = 6000;                 // delta[column][row]
    stylus.Prepare(*delta, rows, cols, *det);
  };
  frame(true);
  EXPECT_EQ(tracker.confirmation_count(), 3);
  for (int i = 1; i < 300; ++i) frame(false);
  EXPECT_EQ(tracker.confirmation_count(), 10);
  for (int c = 18; c <= 22; ++c) EXPECT_EQ(det->v[30][c], 0) << c;
  EXPECT_EQ(det->v[30][17], 500);
  EXPECT_EQ(det->v[30][23], 500);
  frame(false);  // the 301st frame is no longer masked
  EXPECT_EQ(det->v[30][20], 500);
  EXPECT_EQ(det->v[30][1], 0);  // the edge columns always are
  EXPECT_EQ(det->v[30][36], 0);
}

TEST(PalmMask, WithoutStylusModeOnlyEdgesAreBlanked) {
  lumo::Tracker tracker;
  lumo::StylusPalm stylus(tracker);
  auto delta = std::make_unique<lumo::DeltaMap>();
  auto det = std::make_unique<lumo::DetectionMap>();
  delta->Clear();
  delta->v[20][10] = 6000;
  delta->v[0][0] = 1;  // the scan phase survives
  stylus.Prepare(*delta, 64, 38, *det);
  EXPECT_EQ(det->v[10][20], 6000);
  EXPECT_EQ(det->v[0][0], 1);
  EXPECT_EQ(stylus.palm_countdown(), 0);
}

class PeakTest : public ::testing::Test {
 protected:
  std::vector<lumo::PeakNode> Search(const std::vector<Cell>& cells, std::uint16_t distance2 = 4) {
    map_->Clear();
    for (const Cell& x : cells) map_->v[x.r][x.c] = x.v;
    lumo::PeakNode posted[lumo::PeakSearch::kMaxPosted];
    const int n = peaks_->Search(*map_, 38, 64, 400, distance2, posted);
    return {posted, posted + n};
  }
  std::unique_ptr<lumo::PeakSearch> peaks_ = std::make_unique<lumo::PeakSearch>();
  std::unique_ptr<lumo::DeltaMap> map_ = std::make_unique<lumo::DeltaMap>();
};

TEST_F(PeakTest, PlateauYieldsOnlyItsFirstCell) {
  auto found = Search({{5, 5, 1000}, {5, 6, 1000}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].column, 5);
  EXPECT_FLOAT_EQ(found[0].x, 5.5f);  // the vertex lies between the two cells
  EXPECT_FLOAT_EQ(found[0].y, 5.0f);
  peaks_->Reset();
  found = Search({{5, 5, 1000}, {6, 5, 1000}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].row, 5);
}

TEST_F(PeakTest, BelowThresholdOrNotAMaximumIsNoPeak) {
  EXPECT_TRUE(Search({{5, 5, 399}}).empty());
  EXPECT_TRUE(Search({{0, 5, 1000}}).empty());  // the first row is not searched
}

TEST_F(PeakTest, ThreePeaksFoundLastArePosted) {
  const auto found = Search({{3, 3, 500}, {3, 20, 600}, {10, 10, 700}, {20, 40, 800}});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].value, 800);
  EXPECT_EQ(found[2].value, 600);
  EXPECT_EQ(found[0].serial, 3);  // serials count in scan order within the frame
}

TEST_F(PeakTest, PeakNearARememberedOneKeepsItsSerialNewOnesTakeFreeSerials) {
  Search({{10, 10, 1000}});
  const auto found = Search({{10, 11, 1000}, {30, 40, 1000}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].row, 30);  // newest first
  EXPECT_EQ(found[0].status, 1);
  EXPECT_EQ(found[0].serial, 1);
  EXPECT_EQ(found[1].status, 2);
  EXPECT_EQ(found[1].serial, 0);
  EXPECT_TRUE(Search({}).empty());
  EXPECT_EQ(peaks_->previous_head(), -1);  // a frame without peaks ends the run
}

}  // namespace
