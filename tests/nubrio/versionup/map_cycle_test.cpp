// The DC map cycle end to end: the simulated board scanning, the report
// handler handing its descriptors and map data to the DC map output, and the
// map output asking for the dumps and keeping the cycle going until the DC
// map flag clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "simulated_bench.h"

#include "async_report.h"
#include "cmd.h"
#include "fake_panel.h"
#include "update_state.h"

namespace {

using Lines = std::vector<std::string>;
constexpr int kSense = 48, kDrive = 87;

// The maps printed after each count line: `rows` lines of `columns` values.
std::vector<std::vector<std::vector<int>>> Maps(const Lines& lines, const std::string& count_line,
                                                int rows, int columns, const std::string& sep) {
  std::vector<std::vector<std::vector<int>>> maps;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != count_line) continue;
    auto& map = maps.emplace_back();
    for (int r = 0; r < rows && i + 1 + r < lines.size(); ++r) {
      std::string row = lines[i + 1 + r];
      EXPECT_EQ(row.rfind("R ", 0), 0u) << row;
      row = row.substr(2);
      auto& values = map.emplace_back();
      size_t pos = 0;
      while (true) {
        const size_t next = row.find(sep, pos);
        const std::string field = row.substr(pos, next - pos);
        if (sep == ", ") {
          EXPECT_EQ(field.size(), 7u) << "\"" << field << "\"";  // "%7d"
        }
        values.push_back(std::stoi(field));
        if (next == std::string::npos) break;
        pos = next + sep.size();
      }
      EXPECT_EQ(values.size(), static_cast<size_t>(columns)) << row;
    }
  }
  return maps;
}

// Where the largest value of a map lies.
std::pair<size_t, size_t> Peak(const std::vector<std::vector<int>>& map) {
  std::pair<size_t, size_t> at{0, 0};
  for (size_t r = 0; r < map.size(); ++r)
    for (size_t c = 0; c < map[r].size(); ++c)
      if (map[r][c] > map[at.first][at.second]) at = {r, c};
  return at;
}

size_t CountOf(const Lines& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class MapCycleTest : public SimulatedBenchTest {
 protected:
  void SetUp() override {
    SimulatedBenchTest::SetUp();
    nubrio::SharedUpdateState().Reset();
    panel_.UseMapOutput(/*board_commands=*/true);
    panel_.DriverStartStop();
    ASSERT_TRUE(panel_.driver_running());
  }
  void TearDown() override {
    panel_.DriverStartStop();
    nubrio::SharedUpdateState().Reset();
    SimulatedBenchTest::TearDown();
  }
  // Map mode on as the console's DC On switches it; the DC map flag clears
  // before the `reports`-th map report.
  void RunCycle(int reports) {
    panel_.Clear();
    panel_.dc_map_reports = reports;
    ASSERT_EQ(CMD_SetMapDataMode(1, 0), 0);
    sim_->WaitIdle();
  }
  testing_panel::FakePanel panel_;
};

TEST_F(MapCycleTest, ScansPrintedAsTextUntilTheFlagClears) {
  RunCycle(3);
  const Lines lines = panel_.Lines();
  // Four descriptors (three scans and the answer to ScanControl(0)), three
  // dumps, each map printed by drive line.
  EXPECT_EQ(CountOf(lines, "R Sense=48, Drive=87, SpotS1=0, SpotD1=0, SpotS2=48, SpotD2=86, DataType=2"),
            4u);
  EXPECT_EQ(CountOf(lines, "R CMD_GetDcDump(Start MaxOffset=0x1050, Sense=48, Drive=87"), 3u);
  EXPECT_EQ(CountOf(lines, "T ASYNC : Finished reading Map Data"), 3u);
  EXPECT_EQ(CountOf(lines, "R CMD_GetDcDump Err"), 0u);
  const auto maps = Maps(lines, "T Num=4176", kDrive, kSense, ", ");
  ASSERT_EQ(maps.size(), 3u);
  for (const auto& m : maps) {
    ASSERT_EQ(m.size(), static_cast<size_t>(kDrive));
    for (const auto& row : m)
      for (int v : row) ASSERT_TRUE(v > 1400 && v < 3200) << v;
  }
  // The touch moves from scan to scan.
  EXPECT_NE(Peak(maps[0]), Peak(maps[1]));
  EXPECT_NE(Peak(maps[1]), Peak(maps[2]));
  const Lines commands = panel_.Events();
  EXPECT_EQ(commands, (Lines{"GetDcDump(8, 4176)", "ScanControl(1)", "GetDcDump(8, 4176)",
                             "ScanControl(1)", "GetDcDump(8, 4176)", "ScanControl(0)"}));
  EXPECT_EQ(sim_->CountCalls("CMD_ScanControl"), 3u);
}

TEST_F(MapCycleTest, TraditionalFormatPrintsBySenseLineWithoutTheDescriptorLines) {
  panel_.traditional = true;
  RunCycle(2);  // the second map ends it
  const Lines lines = panel_.Lines();
  EXPECT_EQ(CountOf(lines, "T ASYNC : Finished reading Map Data"), 0u);
  for (const std::string& l : lines) EXPECT_EQ(l.find("Sense="), std::string::npos) << l;
  const auto maps = Maps(lines, "R Num,4176", kSense, kDrive, ",");
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].size(), static_cast<size_t>(kSense));
  EXPECT_EQ(panel_.Events().back(), "ScanControl(0)");
}

TEST_F(MapCycleTest, MapInSeveralReportsIsRefusedPartByPartAndScansOnce) {
  // Every part is shorter than the counts need: refused, nothing read past
  // it, and the cycle goes on one scan at a time.
  sim_->SetMapRecordSize(21 + 2 * 2500);
  RunCycle(3);
  const Lines lines = panel_.Lines();
  EXPECT_EQ(CountOf(lines, "T ASYNC : ** Short map data [0x20] : 5021 bytes, 8373 needed **"), 2u);
  EXPECT_EQ(CountOf(lines, "T ASYNC : ** Short map data [0xFF] : 3373 bytes, 8373 needed **"), 2u);
  EXPECT_EQ(CountOf(lines, "R CMD_GetDcDump(Start MaxOffset=0x1050, Sense=48, Drive=87"), 2u);
  EXPECT_EQ(CountOf(lines, "T Num=4176"), 0u);
}

}  // namespace
