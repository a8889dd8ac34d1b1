// The simulated board's DC map scan cycle, seen from the command library:
// the descriptor after map mode on, the dump in records of the board's map
// record size, the next descriptor, the end, and the dumps it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "cmd.h"
#include "cmdlib/backend.h"
#include "cmdlib/mes_reader.h"
#include "sim/controller.h"

namespace {

struct Record {
  std::vector<uint8_t> bytes;
  uint8_t kind() const { return bytes[CMD_MES_OFF_KIND]; }
  uint8_t opcode() const { return bytes[22]; }
  int16_t Value(size_t i) const {
    return static_cast<int16_t>(bytes[21 + 2 * i] | bytes[22 + 2 * i] << 8);
  }
  size_t values() const { return (bytes.size() - 21) / 2; }
};

// Keeps every report whole.
struct Inbox {
  std::mutex mutex;  // guards records
  std::vector<Record> records;
  static void Handler(CMD_ASYNC_MES* mes, void* user) {
    auto* self = static_cast<Inbox*>(user);
    const uint32_t n = cmdlib::MesLength(mes);
    std::lock_guard<std::mutex> g(self->mutex);
    self->records.push_back({{mes->bytes, mes->bytes + n}});
  }
  std::vector<Record> Take() {
    std::lock_guard<std::mutex> g(mutex);
    return std::move(records);
  }
};

constexpr int kSense = 48, kDrive = 87, kCells = kSense * kDrive;

class SimMapScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_shared<sim::Controller>();
    cmdlib::SetBackend(sim_);
    ASSERT_EQ(CMD_SetCallbackAsyncMes(&Inbox::Handler, &inbox_), 0);
    ASSERT_EQ(CMD_DriverStart(), 0);
  }
  void TearDown() override { cmdlib::SetBackend(nullptr); }
  std::vector<Record> Delivered() {
    sim_->WaitIdle();
    return inbox_.Take();
  }
  // The descriptor fields of an opcode-71 reply, in the table's order.
  static std::vector<int> Descriptor(const Record& r) {
    cmdlib::MesReader reader(reinterpret_cast<const CMD_ASYNC_MES*>(r.bytes.data()));
    std::vector<int> f;
    for (const auto& field : cmdlib::Info(cmdlib::Command::kScanControl).reply)
      f.push_back(static_cast<int>(reader.Get(field)));
    return f;
  }
  std::shared_ptr<sim::Controller> sim_;
  Inbox inbox_;
};

TEST_F(SimMapScanTest, CycleOfDescriptorDumpAndNextScan) {
  ASSERT_EQ(CMD_SetMapDataMode(1, 0), 0);
  auto recs = Delivered();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].opcode(), CMD_OP_SET_MAP_DATA_MODE);
  ASSERT_EQ(recs[1].opcode(), CMD_OP_SCAN_CONTROL);
  // start flag, data type, SpotS1, SpotS2, SpotD1, SpotD2, sense, drive
  EXPECT_EQ(Descriptor(recs[1]), (std::vector<int>{1, 2, 0, kSense, 0, kDrive - 1, kSense, kDrive}));

  std::vector<std::vector<int16_t>> maps;
  for (int scan = 0; scan < 2; ++scan) {
    ASSERT_EQ(CMD_GetDcDump(8, kCells), 0);
    recs = Delivered();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].opcode(), CMD_OP_GET_DC_DUMP);
    ASSERT_EQ(recs[1].kind(), CMD_KIND_MAP_DATA_LAST);  // the whole map fits one record
    ASSERT_EQ(recs[1].values(), static_cast<size_t>(kCells));
    auto& map = maps.emplace_back();
    for (size_t i = 0; i < recs[1].values(); ++i) map.push_back(recs[1].Value(i));
    // The next scan's descriptor is the reply.
    ASSERT_EQ(CMD_ScanControl(1), 0);
    recs = Delivered();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(Descriptor(recs[0])[0], 1);
  }
  // A panel's map: a baseline of about 1500 to 2000, and one bump of several
  // hundred that has moved between the scans.
  auto peak = [](const std::vector<int16_t>& m) {
    return std::max_element(m.begin(), m.end()) - m.begin();
  };
  for (const auto& m : maps) {
    const auto sorted = [&] {
      auto s = m;
      std::sort(s.begin(), s.end());
      return s;
    }();
    EXPECT_GT(sorted.front(), 1400);
    EXPECT_LT(sorted[sorted.size() / 2], 2000);  // the median is baseline
    EXPECT_GT(sorted.back(), sorted[sorted.size() / 2] + 600);
  }
  EXPECT_NE(peak(maps[0]), peak(maps[1]));

  // The end: ScanControl(0) answers with start flag 0, and no dump follows.
  ASSERT_EQ(CMD_GetDcDump(8, kCells), 0);
  Delivered();
  ASSERT_EQ(CMD_ScanControl(0), 0);
  recs = Delivered();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(Descriptor(recs[0])[0], 0);
  EXPECT_EQ(CMD_GetDcDump(8, kCells), CMD_INVALID_PARAM);
}

TEST_F(SimMapScanTest, RefusedDumps) {
  // Before map mode, and of an announced scan: the wrong type or count, twice.
  EXPECT_EQ(CMD_GetDcDump(8, kCells), CMD_INVALID_PARAM);
  ASSERT_EQ(CMD_SetMapDataMode(1, 0), 0);
  EXPECT_EQ(CMD_GetDcDump(7, kCells), CMD_INVALID_PARAM);
  EXPECT_EQ(CMD_GetDcDump(8, kCells - 1), CMD_INVALID_PARAM);
  EXPECT_EQ(CMD_GetDcDump(8, kCells), 0);
  EXPECT_EQ(CMD_GetDcDump(8, kCells), CMD_INVALID_PARAM);
  // Map mode off ends the cycle: no dump, and ScanControl(1) starts no scan.
  ASSERT_EQ(CMD_ScanControl(1), 0);
  ASSERT_EQ(CMD_SetMapDataMode(0, 0), 0);
  EXPECT_EQ(CMD_GetDcDump(8, kCells), CMD_INVALID_PARAM);
  Delivered();
  ASSERT_EQ(CMD_ScanControl(1), 0);
  auto recs = Delivered();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(Descriptor(recs[0])[0], 0);
}

TEST_F(SimMapScanTest, MapLongerThanARecordGoesInSeveralAndStartsOneScan) {
  sim_->SetMapRecordSize(21 + 2 * 1000);
  ASSERT_EQ(CMD_SetMapDataMode(1, 0), 0);
  Delivered();
  ASSERT_EQ(CMD_GetDcDump(8, kCells), 0);
  auto recs = Delivered();
  ASSERT_EQ(recs.size(), 1u + 5u);  // the reply, then 1000 + 1000 + 1000 + 1000 + 176 values
  size_t values = 0;
  for (size_t i = 1; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].kind(), i + 1 < recs.size() ? CMD_KIND_MAP_DATA : CMD_KIND_MAP_DATA_LAST);
    values += recs[i].values();
  }
  EXPECT_EQ(values, static_cast<size_t>(kCells));
  // Each report keeping the cycle going: one new scan, the others told so.
  std::vector<int> starts;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(CMD_ScanControl(1), 0);
    starts.push_back(Descriptor(Delivered().at(0))[0]);
  }
  EXPECT_EQ(starts, (std::vector<int>{1, 0, 0, 0, 0}));
}

TEST_F(SimMapScanTest, LineCountsFollowTheTouchIdParameters) {
  // Cord_S counts the sense coordinates, one more than the sense lines.
  ASSERT_EQ(CMD_SetTouchIDParam(0, 0, 1, 21, 30), 0);
  ASSERT_EQ(CMD_SetMapDataMode(1, 0), 0);
  auto recs = Delivered();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(Descriptor(recs[2]), (std::vector<int>{1, 2, 0, 20, 0, 29, 20, 30}));
  ASSERT_EQ(CMD_GetDcDump(8, 600), 0);
  recs = Delivered();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].values(), 600u);
}

}  // namespace
