/*
 * Feeds hand-built controller messages to CDcMapOutput and compares the log lines, controller
 * calls and graph operations that come out with exact expected text. A descriptor has to arrive
 * first, because it fixes the map size and spot bounds by which later map data is read; most tests
 * do this through Start. The output object talks only to a RecordingOwner, whose public fields
 * serve both as the settings it reads and as the record of what it did. Since those records
 * accumulate, tests clear them between steps that are checked separately.
 */
#include "dc_map_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "recording_graph.h"

namespace nubrio::console {
namespace {

using Lines = std::vector<std::string>;

// Stands in for the console. Log text and controller calls go to separate lists, so their order
// relative to each other is not recorded. The prefix "T " marks lines queued with a time and "R "
// raw ones; the time itself is dropped, so expectations don't depend on the clock.
class RecordingOwner : public DcMapOwner {
 public:
  void LogQueued(const std::string& text, const platform::LocalTime&) override {
    log.push_back("T " + text);
  }
  void LogQueuedRaw(const std::string& text) override { log.push_back("R " + text); }
  bool traditional_format() override { return traditional; }
  bool graph_on() override { return graph_checked; }
  bool dc_map_on() override { return dc_map; }
  bool graph_arrow_enabled() override { return arrow; }
  uint16_t graph_arrow_threshold() override { return threshold; }
  GraphSink* graph() override { return &g; }
  int32_t GetDcDump(uint8_t type, uint32_t count) override {
    calls.push_back(Format("GetDcDump(%d, %u)", type, count));
    return dump_result;
  }
  void ScanControl(uint8_t on) override { calls.push_back(Format("ScanControl(%d)", on)); }

  Lines log, calls;
  bool traditional = false, graph_checked = false, dc_map = true, arrow = false;
  uint16_t threshold = 0;
  int32_t dump_result = 0;
  RecordingGraph g;
};

using Bytes = std::vector<uint8_t>;

// Builds a zeroed message with its kind and its total length, the latter stored low byte first
// over four bytes. `length` must be large enough to hold both header fields.
Bytes Record(uint8_t kind, size_t length) {
  Bytes b(length, 0);
  b[CMD_MES_OFF_KIND] = kind;
  for (int i = 0; i < 4; ++i) b[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(length >> (8 * i));
  return b;
}

struct Spot {
  uint8_t s1, s2, d1, d2;
};

// The eight payload bytes start at offset 26 and so fill the record exactly to its 34 bytes. Their
// order differs from the parameters: both sense bounds come before the drive bounds, and the line
// counts come last.
Bytes Descriptor(uint8_t start, uint8_t type, uint8_t sense, uint8_t drive, Spot spot) {
  Bytes b = Record(CMD_KIND_REPLY, 34);
  b[22] = CMD_OP_SCAN_CONTROL;
  const uint8_t data[] = {start, type, spot.s1, spot.s2, spot.d1, spot.d2, sense, drive};
  std::copy(std::begin(data), std::end(data), b.begin() + 26);
  return b;
}

// A map whose value at (s, d) is value(s, d), laid out as the controller
// sends it from the spot's first lines on; `length` 0: as long as the map.
Bytes Map(uint8_t kind, int sense, int drive, Spot spot, std::function<int(int, int)> value,
          size_t length = 0) {
  const size_t full = 21 + 2 * static_cast<size_t>(sense * drive);
  Bytes b = Record(kind, length ? length : full);
  for (int d = spot.d1; d < drive; ++d)
    for (int s = spot.s1; s < sense; ++s) {
      // Rows are a full `sense` wide even when the spot is narrower. With 3 sense lines and a spot
      // from (1, 1), cell (1, 1) lands at offset 21, (2, 1) at 23 and (1, 2) at 27; offset 25
      // stays zero.
      const size_t off = 21 + 2 * static_cast<size_t>((d - spot.d1) * sense + (s - spot.s1));
      // Both bytes of a cell have to fit, so a shortened map loses its last cell whole instead of
      // being written past the end.
      if (off + 1 >= b.size()) continue;
      const auto v = static_cast<uint16_t>(value(s, d));
      b[off] = static_cast<uint8_t>(v);
      b[off + 1] = static_cast<uint8_t>(v >> 8);
    }
  return b;
}

// Only a pointer is passed on, so the receiver learns the size from the length field in the
// header. A temporary vector given here lives until the end of the calling statement, long enough
// for the handler call.
const CMD_ASYNC_MES* Mes(const Bytes& b) { return reinterpret_cast<const CMD_ASYNC_MES*>(b.data()); }

class DcMapOutputTest : public ::testing::Test {
 protected:
  // A descriptor with start flag 1, then forget what it logged and called.
  void Start(uint8_t type, uint8_t sense, uint8_t drive, Spot spot) {
    out_.DescriptorReply(Mes(Descriptor(1, type, sense, drive, spot)));
    owner_.log.clear();
    owner_.calls.clear();
  }
  RecordingOwner owner_;
  // Declared after owner_ because it is constructed from a reference to it, and members are built
  // in declaration order.
  CDcMapOutput out_{owner_};
};

TEST_F(DcMapOutputTest, DescriptorLineAndDumpRequest) {
  out_.DescriptorReply(Mes(Descriptor(1, 2, 48, 87, {0, 48, 0, 86})));
  EXPECT_EQ(owner_.log, (Lines{"R Sense=48, Drive=87, SpotS1=0, SpotD1=0, SpotS2=48, SpotD2=86, "
                               "DataType=2",
                               "R CMD_GetDcDump(Start MaxOffset=0x1050, Sense=48, Drive=87"}));
  // 48 * 87 = 4176 values, which the log line above shows as 0x1050.
  EXPECT_EQ(owner_.calls, Lines{"GetDcDump(8, 4176)"});
  EXPECT_EQ(out_.descriptor().expected_count, 4176u);

  // Traditional Format: silent, except for a refused request.
  owner_.log.clear();
  owner_.traditional = true;
  owner_.dump_result = CMD_FAILURE;
  out_.DescriptorReply(Mes(Descriptor(1, 2, 4, 5, {0, 4, 0, 4})));
  EXPECT_EQ(owner_.log, Lines{"R CMD_GetDcDump Err"});
  // The expected count follows the new descriptor, 4 * 5, even though the request failed.
  EXPECT_EQ(out_.descriptor().expected_count, 20u);
}

TEST_F(DcMapOutputTest, StartFlagZeroStoresWithoutRequestAndTheNextMapIsRefused) {
  Start(2, 3, 2, {0, 3, 0, 1});
  // Start asked for 3 * 2 = 6 values; this descriptor changes the size to 4 * 2 = 8 without asking
  // again. The map that follows yields just its count line, yet scan control is still sent.
  out_.DescriptorReply(Mes(Descriptor(0, 2, 4, 2, {0, 4, 0, 1})));
  EXPECT_TRUE(owner_.calls.empty());
  owner_.log.clear();
  out_.MapData(Mes(Map(CMD_KIND_MAP_DATA_LAST, 4, 2, {0, 4, 0, 1}, [](int, int) { return 1; })));
  EXPECT_EQ(owner_.log, Lines{"R Num, 8"});
  EXPECT_EQ(owner_.calls, Lines{"ScanControl(1)"});
}

TEST_F(DcMapOutputTest, MapBeforeAnyDumpRequestPrintsItsCountOnly) {
  // 21 bytes is the header alone, with no cells behind it.
  const Bytes map = Record(CMD_KIND_MAP_DATA_LAST, 21);
  out_.MapData(Mes(map));
  EXPECT_EQ(owner_.log, (Lines{"R ", "T Num=0", "T ASYNC : Finished reading Map Data"}));
  owner_.log.clear();
  owner_.traditional = true;
  out_.MapData(Mes(map));
  EXPECT_EQ(owner_.log, Lines{"R Num,0"});
}

TEST_F(DcMapOutputTest, ScanControlFollowsTheDcMapFlag) {
  const Bytes map = Record(CMD_KIND_MAP_DATA, 21);
  out_.MapData(Mes(map));
  owner_.dc_map = false;
  out_.MapData(Mes(map));
  EXPECT_EQ(owner_.calls, (Lines{"ScanControl(1)", "ScanControl(0)"}));
}

// Sense lines 3, drive lines 4; the spot takes sense 1 to 3 (3 excluded)
// and drive 1 to 2 (2 included); cell value 10 * s + d + 1.
TEST_F(DcMapOutputTest, TextLayoutsHonourTheSpotBounds) {
  const Spot spot{1, 3, 1, 2};
  const Bytes map =
      Map(CMD_KIND_MAP_DATA_LAST, 3, 4, spot, [](int s, int d) { return 10 * s + d + 1; });
  Start(2, 3, 4, spot);
  out_.MapData(Mes(map));
  // One row per drive line, with cells outside the spot printed as 0. Drive 1 gives 0, 12, 22:
  // sense 0 lies outside, then 10 * 1 + 1 + 1 and 10 * 2 + 1 + 1.
  EXPECT_EQ(owner_.log, (Lines{"R ", "T Num=12",
                               "R       0,       0,       0",
                               "R       0,      12,      22",
                               "R       0,      13,      23",
                               "R       0,       0,       0",
                               "T ASYNC : Finished reading Map Data"}));
  owner_.log.clear();
  owner_.traditional = true;
  out_.MapData(Mes(map));
  // Traditional format turns the table round to one row per sense line, without padding, and
  // leaves out the closing "Finished" line.
  EXPECT_EQ(owner_.log, (Lines{"R Num,12", "R 0,0,0,0", "R 0,12,13,0", "R 0,22,23,0"}));
}

TEST_F(DcMapOutputTest, NegativeAndWideValues) {
  const Spot spot{0, 2, 0, 0};
  Start(2, 2, 1, spot);
  // Cells are signed 16-bit values, so both extremes must survive the trip through two raw bytes.
  out_.MapData(Mes(Map(CMD_KIND_MAP_DATA, 2, 1, spot,
                       [](int s, int) { return s ? -32768 : 32767; })));
  EXPECT_EQ(owner_.log, (Lines{"R ", "T Num=2", "R   32767,  -32768"}));
}

TEST_F(DcMapOutputTest, SenseMajorGraphPlotsThenSetsTheMarker) {
  owner_.graph_checked = true;
  owner_.arrow = true;
  owner_.threshold = 40;
  const Spot spot{0, 2, 0, 2};  // sense 2 excluded
  const Bytes map = Map(CMD_KIND_MAP_DATA_LAST, 3, 3, spot, [](int s, int d) { return 10 * s + d; });
  Start(2, 3, 3, spot);
  out_.MapData(Mes(map));
  EXPECT_EQ(owner_.log, (Lines{"T Num=9, Sense=3, Drive=3, DSrev=2",
                               "T ASYNC : Finished reading Map Data"}));
  EXPECT_EQ(owner_.g.ops, (Lines{"yrange 0.000000:2.000000", "xrange 0.000000:2.000000",
                                 "plot row 3 count 9", "no marker"}));
  // Index s * drive + d: X = d, Y = s.
  ASSERT_EQ(owner_.g.points.size(), 9u);
  EXPECT_EQ(owner_.g.points[5], (RecordingGraph::Point{2, 1, 12}));
  // Point 7 is sense 2, drive 1, which the spot excludes, so its height is 0 and not 21.
  EXPECT_EQ(owner_.g.points[7], (RecordingGraph::Point{1, 2, 0}));
  // The peak is 12: a threshold of 40 gave no marker, while one equal to the peak is enough to set
  // it.
  owner_.threshold = 12;
  owner_.g.ops.clear();
  out_.MapData(Mes(map));
  EXPECT_EQ(owner_.g.ops.back(), "marker Max Z 2,1,12");
}

TEST_F(DcMapOutputTest, DriveMajorGraphSetsTheMarkerFirstAndKeepsACopy) {
  owner_.graph_checked = true;
  owner_.arrow = true;
  owner_.threshold = 0;
  // Type 0 counts the upper sense bound as part of the spot, unlike type 2, so the peak is 21 at
  // sense 2, drive 1.
  const Spot spot{0, 2, 1, 1};  // sense 2 included here
  const Bytes map = Map(CMD_KIND_MAP_DATA, 3, 2, spot, [](int s, int d) { return 10 * s + d; });
  Start(0, 3, 2, spot);
  out_.MapData(Mes(map));
  EXPECT_EQ(owner_.g.ops, (Lines{"yrange 0.000000:1.000000", "xrange 0.000000:2.000000",
                                 "marker Max Z 2,1,21", "plot row 3 count 6", "dump kinoko"}));
  // Index d * sense + s: X = s, Y = d.
  ASSERT_EQ(owner_.g.points.size(), 6u);
  EXPECT_EQ(owner_.g.points[0], (RecordingGraph::Point{0, 0, 0}));
  EXPECT_EQ(owner_.g.points[5], (RecordingGraph::Point{2, 1, 21}));
  owner_.arrow = false;
  owner_.g.ops.clear();
  out_.MapData(Mes(map));
  // The marker step comes third here, after the two ranges and before the plot, so it is checked
  // by position and not as the last operation.
  EXPECT_EQ(owner_.g.ops[2], "no marker");
}

TEST_F(DcMapOutputTest, MapsBeyondTheTablesAreRefused) {
  const struct {
    uint8_t sense, drive;
  } cases[] = {{201, 2}, {2, 201}, {255, 160}};
  for (const auto& c : cases) {
    owner_.log.clear();
    owner_.calls.clear();
    out_.DescriptorReply(Mes(Descriptor(1, 2, c.sense, c.drive, {0, c.sense, 0, c.drive})));
    ASSERT_EQ(owner_.log.size(), 2u);
    EXPECT_EQ(owner_.log[1].rfind("T ASYNC : ** Map too large : Sense=", 0), 0u) << owner_.log[1];
    EXPECT_TRUE(owner_.calls.empty());
  }
  // The largest map the tables hold is asked for.
  out_.DescriptorReply(Mes(Descriptor(1, 2, 200, 200, {0, 200, 0, 200})));
  EXPECT_EQ(owner_.calls, Lines{"GetDcDump(8, 40000)"});
}

TEST_F(DcMapOutputTest, ShortMapDataIsRefusedForEveryOutput) {
  const Spot spot{0, 4, 0, 3};
  const struct {
    bool graph;
    uint8_t type;
    // For this 4 by 4 map the last cell read is index 15, so 21 + 30 + 2 = 53 bytes are needed,
    // the whole map. One byte less must produce the refusal line and nothing else.
    size_t needed;  // bytes up to the last cell read
  } cases[] = {{false, 2, 21 + 2 * (3 * 4 + 3) + 2},   // text: sense 3 is the last
               {true, 2, 21 + 2 * (3 * 4 + 3) + 2},
               {true, 0, 21 + 2 * (3 * 4 + 3) + 2}};
  for (const auto& c : cases) {
    owner_.graph_checked = c.graph;
    Start(c.type, 4, 4, spot);
    out_.MapData(Mes(Map(CMD_KIND_MAP_DATA_LAST, 4, 4, spot, [](int, int) { return 5; },
                         c.needed - 1)));
    EXPECT_EQ(owner_.log, Lines{Format("T ASYNC : ** Short map data [0xFF] : %zu bytes, %zu "
                                       "needed **",
                                       c.needed - 1, c.needed)});
    owner_.log.clear();
    out_.MapData(Mes(Map(CMD_KIND_MAP_DATA_LAST, 4, 4, spot, [](int, int) { return 5; },
                         c.needed)));
    EXPECT_GT(owner_.log.size(), 1u);
  }
  // A spot beyond the map's lines reads no more than the map's last cell.
  owner_.graph_checked = false;
  // Both upper bounds exceed the 2 by 2 map, so reading has to stop at its own line counts.
  Start(0, 2, 2, {0, 255, 0, 255});
  owner_.log.clear();
  out_.MapData(Mes(Map(CMD_KIND_MAP_DATA, 2, 2, {0, 255, 0, 255}, [](int, int) { return 1; })));
  EXPECT_EQ(owner_.log, (Lines{"R ", "T Num=4", "R       1,       1", "R       1,       1"}));
}

TEST_F(DcMapOutputTest, ShortDescriptorIsRefused) {
  Bytes d = Descriptor(1, 2, 4, 4, {0, 4, 0, 3});
  // Cuts off the last payload byte, the drive count. The length field is patched to match, and its
  // low byte suffices because the value stays below 256.
  d.resize(33);
  d[CMD_MES_OFF_LENGTH] = 33;
  out_.DescriptorReply(Mes(d));
  EXPECT_EQ(owner_.log, Lines{"T ASYNC : ** Short map descriptor : 33 bytes, 34 needed **"});
  EXPECT_TRUE(owner_.calls.empty());
}

}  // namespace
}  // namespace nubrio::console
