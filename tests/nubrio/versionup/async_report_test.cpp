/*
 * Feeds hand-built report records to the async report handler and compares what reaches a fake
 * panel: text lines, control values and recorded events. The handler gets each record together
 * with the fixture's panel and update state, so settings such as serial, traditional and
 * version_display_mode must be in place before the call. The tables hold the complete output of
 * each case, so an extra line fails just as a missing one does. Truncated and overlong records run
 * beside good ones, because the handler must name the shortfall instead of decoding bytes the
 * record does not hold.
 */
#include "async_report.h"

#include <gtest/gtest.h>

#include "simulated_bench.h"

#include <functional>

#include "cmdlib/backend.h"
#include "fake_panel.h"
#include "sim/controller.h"
#include "sim/report.h"

namespace ids = nubrio::ids;

namespace {

using nubrio::UpdateState;
using sim::Report;
using testing_panel::FakePanel;
using Lines = std::vector<std::string>;

class AsyncReportTest : public SimulatedBenchTest {
 protected:
  // Returns the lines of this one report, as the panel is cleared first. Control values and state_
  // carry over between calls: RepliesSetTheConsoleControls reads values set by several reports,
  // and UpdateAnswersWakeTheWorker counts answers across calls.
  Lines Handle(Report r) {
    panel_.Clear();
    nubrio::HandleAsyncMes(r.mes(), panel_, state_);
    return panel_.Lines();
  }
  FakePanel panel_;
  UpdateState state_;
};

// The shortest complete reply: the opcode lies at offset 22 and the result at 23, which makes 24
// bytes. Writing a field further out lengthens the record, so Reply(3).Bytes(26, {1, 1}) is
// reported as 28 bytes.
Report Reply(uint8_t op, uint8_t result = 0) { return Report::Reply(op, result, 24); }

// The first line of a reply takes its name from a table that is separate from the decoding:
// opcodes 8, 9 and 12 print as "unknown1" and still get a decoded second line. A failed result
// does not stop the decoding either, as the version failure and "param ext id" cases show.
TEST_F(AsyncReportTest, ReportsAndRepliesGiveTheirLines) {
  const struct {
    const char* name;
    // A builder instead of a finished record, so each case makes its own report when the loop
    // reaches it.
    std::function<Report()> report;
    Lines lines;
  } cases[] = {
      {"bad status", [] { return Report(CMD_KIND_TOUCH).Status(3); }, {"T "}},
      {"power-up", [] { return Report(CMD_KIND_POWER_UP); }, {"T "}},
      {"wake-up", [] { return Report(CMD_KIND_WAKE_UP); }, {"T ASYNC : Wake up from deep sleep mode"}},
      {"unknown kind", [] { return Report(0x77); }, {"T ASYNC : ** Unknown data [0x77] **"}},
      {"register", [] { return Report(CMD_KIND_REGISTER, 25).Bytes(22, {1, 0x2C, 0xAB}); },
       {"T CMD_ReadReg(0x01,0x2C,0xAB)"}},
      {"set mode", [] { return Reply(CMD_OP_SET_MODE); }, {"T CMD_SetMode() -> Result SUCCESS"}},
      {"set mode failed", [] { return Reply(CMD_OP_SET_MODE, 5); },
       {"T CMD_SetMode() -> Result Failure(5)"}},
      {"opcode 16 by the name table", [] { return Reply(16); },
       {"T CMD_SoftReset() -> Result SUCCESS"}},
      {"opcode 0", [] { return Reply(0); },
       {"T unknown0 -> Result SUCCESS", "R Unknown OpCode"}},
      {"opcode 10", [] { return Reply(10, 2); },
       {"T unknown1 -> Result Failure(2)", "R Unknown OpCode"}},
      {"opcode 200", [] { return Reply(200); },
       {"T unknown1 -> Result SUCCESS", "R Unknown OpCode"}},
      {"system state outside an update", [] { return Reply(CMD_OP_SET_SYSTEM_STATE, 4); },
       {"T CMD_SetSystemState() -> Result Failure(4)"}},
      {"touch detect set", [] { return Reply(67); },
       {"T CMD_SetTouchDetectParam() -> Result SUCCESS"}},
      {"dc dump failed", [] { return Reply(72, 3); }, {"T CMD_GetDcDump() -> Result Failure(3)"}},
      {"flash replies write nothing", [] { return Reply(227, 1); }, {}},
      {"version failure has no result line", [] { return Reply(224, 1).Resize(46); },
       {"R Ver = 00000000"}},
      {"system state", [] { return Reply(3).Bytes(26, {9, 1}).U16(28, 500); },
       {"T CMD_GetSystemState() -> Result SUCCESS", "R State=unknown,Auto=TRUE,Time(ms)=500"}},
      {"auto beyond the table", [] { return Reply(3).Bytes(26, {2, 7}).U16(28, 8333); },
       {"T CMD_GetSystemState() -> Result SUCCESS", "R State=Active,Auto=unknown,Time(ms)=8333"}},
      {"mode", [] { return Reply(5).U8(26, 3); },
       {"T CMD_GetMode() -> Result SUCCESS", "R Mode=Finger & Pen(Simultaneous input)(3)"}},
      {"mode beyond the table", [] { return Reply(5).U8(26, 40); },
       {"T CMD_GetMode() -> Result SUCCESS", "R Mode=unknown(40)"}},
      {"inversion", [] { return Reply(8).U8(26, 3); },
       {"T unknown1 -> Result SUCCESS", "R Mode=Auto(3)"}},
      {"inversion invalid", [] { return Reply(8).U8(26, 4); },
       {"T unknown1 -> Result SUCCESS", "R (Err)Invalid Param=(4)"}},
      {"max touch", [] { return Reply(9).U8(24, 10); },
       {"T unknown1 -> Result SUCCESS", "R MaxTouchNum=10"}},
      {"param ext id",
       [] {
         // The fields are unaligned and partly signed. 384 / 256 gives 1.500, and 0xFF80 is -128,
         // which gives -0.500. JitterTh has twice the divisor, so the same raw 256 that makes
         // MaxDis 1.000 makes it 0.500. The byte 0xFE reads as -2.
         return Reply(12, 1).U16(25, 384).U16(27, 0xFF80).U16(29, 256).U16(31, 256).Bytes(33, {0xFE, 3, 1});
       },
       {"T unknown1 -> Result Failure(1)",
        "R Coord_S = 1.500, Coord_D = -0.500, MaxDis = 1.000, JitterTh = 0.500, APPCX = -2, "
        "APPCY = 3, Smoothing = 1"}},
      {"scan config", [] { return Reply(18).U8(26, 1).U32(27, 8333).U32(31, 33333); },
       {"T CMD_GetScanConfig -> Result SUCCESS", "R Sync=1, Active=8333, Idle=33333"}},
      {"report config", [] { return Reply(22).U8(26, 5); },
       {"T CMD_GetReportConfig -> Result SUCCESS", "R Touch Num=5"}},
      {"pen mode", [] { return Reply(36).U16(26, 700); },
       {"T CMD_GetPenModeConfig() -> Result SUCCESS", "R Pen Detect Time=700"}},
      {"touch detect", [] { return Reply(68).Bytes(26, {2, 10, 1, 2, 3, 4}); },
       {"T CMD_GetTouchDetectParam() -> Result SUCCESS",
        "R X Sqrt=0, Y Sqrt=1, MaxTouchNum=10, XGateA=1, XGateB=2, YGateA=3, YGateB=4"}},
      {"touch id", [] { return Reply(70).Bytes(26, {1, 2, 1}).U16(29, 49).U16(31, 0xFFFF); },
       {"T CMD_GetTouchIDParam() -> Result SUCCESS",
        "R AppcX=1, AppcY=2, Smoothing=1, Cord_S=49, Cord_D=-1"}},
      // Reports that end before what they announce.
      {"reply without result byte", [] { return Report(CMD_KIND_REPLY, 23).U8(22, 5); },
       {"T ASYNC : ** Short report [0x01] : 23 bytes, 24 needed **"}},
      {"system state cut short", [] { return Reply(3).Bytes(26, {1, 1}); },
       {"T CMD_GetSystemState() -> Result SUCCESS",
        "T ASYNC : ** Short reply [0x03] : 28 bytes, 30 needed **"}},
      {"descriptor cut short", [] { return Reply(71).Resize(30); },
       {"T CMD_ScanControl() -> Result SUCCESS",
        "T ASYNC : ** Short reply [0x47] : 30 bytes, 34 needed **"}},
      {"register cut short", [] { return Report(CMD_KIND_REGISTER, 24); },
       {"T ASYNC : ** Short report [0xFE] : 24 bytes, 25 needed **"}},
      {"length beyond any record", [] { return Reply(5).U8(26, 1).ClaimLength(CMD_MES_MAX_SIZE + 1); },
       {"T ASYNC : ** Bad report length [0x01] : 80086 bytes **"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Handle(c.report()), c.lines) << c.name;
}

// The whole maps are compared, so a control set by mistake fails the test as much as one left out.
TEST_F(AsyncReportTest, RepliesSetTheConsoleControls) {
  Handle(Reply(3).Bytes(26, {3, 1}).U16(28, 250));
  Handle(Reply(18).U8(26, 0).U32(27, 100).U32(31, 200));
  // The first byte holds two flags, bit 0 for X and bit 1 for Y, so 3 ticks both boxes. This reply
  // has to follow the scan config: both write kParam2, and in the other order the text would end
  // as 100 instead of 12.
  Handle(Reply(68).Bytes(26, {3, 7, 11, 12, 13, 14}));
  Handle(Reply(8).U8(26, 9));  // invalid: combo 1023 untouched
  Handle(Report(CMD_KIND_REGISTER, 25).Bytes(22, {0, 0, 0x0F}));
  EXPECT_EQ(panel_.record.Selections(), (std::map<int, int>{{ids::kStateCombo, 3}, {ids::kMaxTouchCombo, 7}}));
  EXPECT_EQ(panel_.record.Checks(),
            (std::map<int, bool>{{ids::kAutoCheck, true}, {ids::kSyncCheck, false}, {ids::kXSqrtCheck, true}, {ids::kYSqrtCheck, true}}));
  EXPECT_EQ(panel_.record.Text(ids::kStateTime), "250");
  EXPECT_EQ(panel_.record.Text(ids::kParam2), "12");  // XGateB wrote over the scan config's active time
  EXPECT_EQ(panel_.record.Text(ids::kScanIdle), "200");
  EXPECT_EQ(panel_.record.Text(ids::kParam1), "11");
  EXPECT_EQ(panel_.record.Text(ids::kParam3), "13");
  EXPECT_EQ(panel_.record.Text(ids::kParam4), "14");
  EXPECT_EQ(panel_.record.Text(ids::kRegisterData), "0F");
}

TEST_F(AsyncReportTest, MapReportsGoToTheMapOutput) {
  // Traditional Format stays on for the whole test. It drops the success line of opcode 71 but
  // keeps the failure line.
  panel_.traditional = true;
  EXPECT_EQ(Handle(Reply(71).Resize(34)), Lines{});  // no success line in Traditional Format
  EXPECT_EQ(Handle(Reply(71, 2).Resize(34)), Lines{"T CMD_ScanControl() -> Result Failure(2)"});
  EXPECT_EQ(panel_.Events(), Lines{"DcMapDescriptor"});  // a failed reply is not handed over
  for (uint8_t kind : {CMD_KIND_MAP_DATA, CMD_KIND_MAP_DATA_LAST}) {
    EXPECT_EQ(Handle(Report(kind, 100)), Lines{});
    EXPECT_EQ(panel_.Events(), Lines{"DcMapData " + std::to_string(kind)});
  }
  // A descriptor fills offsets 26 to 33, so 34 bytes are the least that can be handed over and 33
  // is the nearest length that must be refused.
  Handle(Reply(71).Resize(33));  // too short to hand over
  EXPECT_EQ(panel_.Events(), Lines{});
  // With one: a descriptor of 3 sense and 2 drive lines asks for the dump,
  // and each map data report keeps the cycle going and is printed.
  panel_.UseMapOutput();
  // The six values asked for in GetDcDump(8, 6) are 3 sense lines times 2 drive lines.
  EXPECT_EQ(Handle(Reply(71).Resize(34).Bytes(26, {1, 2, 0, 3, 0, 1, 3, 2})), Lines{});
  EXPECT_EQ(panel_.Events(), Lines{"GetDcDump(8, 6)"});
  for (uint8_t kind : {CMD_KIND_MAP_DATA, CMD_KIND_MAP_DATA_LAST}) {
    // Values are 16 bits wide and start at offset 21, so six of them end at byte 33, well inside
    // the 100 bytes. Only the first is set, to 7. The output has one row per sense line with one
    // value per drive line: three rows of two.
    EXPECT_EQ(Handle(Report(kind, 100).U16(21, 7)), (Lines{"R Num,6", "R 7,0", "R 0,0", "R 0,0"}));
    EXPECT_EQ(panel_.Events(), Lines{"ScanControl(1)"});
  }
  Handle(Reply(71).Resize(33).Bytes(26, {1, 2, 0, 3, 0, 1, 3}));  // too short to hand over
  EXPECT_EQ(panel_.Events(), Lines{});
}

// Touch record builders: SPI(LPC) layout and the other one.
Report Touches(uint8_t head, std::initializer_list<std::vector<uint8_t>> records,
               int32_t count = 0) {
  // Both layouts share this frame: 29 bytes of header, then 9 bytes per record. The length follows
  // the records really given, not the number claimed in `head`, which lets a case claim more
  // touches than it holds. The 123 at offset 27 is printed as 12.3 ms in the SPI(LPC) layout.
  Report r(CMD_KIND_TOUCH, 29 + 9 * records.size());
  r.U8(22, head).U16(27, 123).Count(count);
  size_t off = 29;
  for (const auto& rec : records)
    for (uint8_t b : rec) r.U8(off++, b);
  return r;
}
// id, status, x, y, w/h, z
std::vector<uint8_t> Spi(uint8_t id, uint8_t status, uint16_t x, uint16_t y, uint8_t wh,
                         uint16_t z) {
  // Coordinates go in low byte first, in 1/256 steps: 0x0180 is 384 and prints as 1.5000. One byte
  // carries both sizes, so 0x52 gives w=5 and h=2. Of the status byte only the low four bits are
  // printed, so 0xF1 shows as 01.
  return {id, status, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), wh,
          uint8_t(z), uint8_t(z >> 8)};
}
// Status and id share the first byte, status in the high half: 0x62 is status 6, id 2. The closing
// 0 pads the record to nine bytes and is not needed by the handler: three claimed touches need 29
// + 2 * 9 + 8 = 55 bytes.
std::vector<uint8_t> Other(uint8_t status_id, uint16_t x, uint16_t y, uint8_t size, uint16_t z) {
  return {status_id, uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), size,
          uint8_t(z), uint8_t(z >> 8), 0};
}

// The panel's serial setting picks the layout: 2 is read as SPI(LPC), while 0 and 3 are read as
// the other one. The two top bits of the head byte are not part of the touch count, so 0x41 is one
// touch with Reverse=1 and 0x80 is none. With 0x7FFFFFFF records claimed, the bytes needed exceed
// 32 bits and are shown as 4294967295, not as a wrapped, smaller number that might seem to fit.
TEST_F(AsyncReportTest, TouchReportsInBothLayouts) {
  const auto spi = Spi(3, 0xF1, 0x0180, 0x0240, 0x52, 900);
  const struct {
    const char* name;
    int32_t serial;
    bool traditional, force;
    std::function<Report()> report;
    Lines lines;
  } cases[] = {
      {"no touch", 2, false, false, [] { return Touches(0x40, {}); }, {}},
      {"no touch, forced", 2, false, true, [] { return Touches(0x80, {}); }, {"T numTouch = 0"}},
      {"spi(lpc)", 2, false, false, [&] { return Touches(0x41, {spi}); },
       {"T Scan Time= 12.3 ms",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 1, Reverse=1"}},
      {"spi(lpc), more than five: count records", 2, false, false,
       [&] { return Touches(7, {spi, spi, spi, spi, spi, spi, spi}, 5); },
       {"T Scan Time= 12.3 ms",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 7, Reverse=0",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 7, Reverse=0",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 7, Reverse=0",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 7, Reverse=0",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 7, Reverse=0"}},
      {"traditional statuses", 2, true, false,
       [] {
         // Traditional Format prints raw coordinates, so 10 stays 10 and is not divided by 256.
         // The four records cover statuses 8, 6 and 5, which have names, and 7, which has none.
         return Touches(4, {Spi(1, 8, 10, 20, 0, 5), Spi(2, 6, 11, 21, 0, 6),
                            Spi(3, 5, 12, 22, 0, 7), Spi(4, 7, 13, 23, 0, 8)});
       },
       {"T Scan Time= 12.3 ms", "T TP PLOT:x = 10, y = 20, val =     5, ID = 1, LUMO_STATUS_UP",
        "T TP PLOT:x = 11, y = 21, val =     6, ID = 2, LUMO_STATUS_DOWN",
        "T TP PLOT:x = 12, y = 22, val =     7, ID = 3, LUMO_STATUS_HOLD",
        "T TP PLOT:x = 13, y = 23, val =     8, unknown STATUS"}},
      {"other layout", 0, false, false, [] { return Touches(1, {Other(0x62, 0x0380, 0x0100, 7, 42)}); },
       {"T ID=02, Status=06, x=3.50, y=1.00, size=007, z=0042, num= 1"}},
      {"other layout, traditional", 3, true, false,
       [] { return Touches(1, {Other(0x92, 1, 2, 0, 3)}); },
       {"T TP PLOT:x = 1, y = 2, val =     3, unknown STATUS"}},
      // More touches claimed than the report holds: what fits, then the shortfall.
      {"three claimed, two held", 0, false, false,
       [] { return Touches(3, {Other(0x11, 256, 256, 1, 1), Other(0x12, 512, 512, 2, 2)}); },
       {"T ID=01, Status=01, x=1.00, y=1.00, size=001, z=0001, num= 3",
        "T ID=02, Status=01, x=2.00, y=2.00, size=002, z=0002, num= 3",
        "T ASYNC : ** Short report [0x08] : 47 bytes, 55 needed **"}},
      {"count far beyond the record", 2, false, false,
       [&] { return Touches(9, {spi}, 0x7FFFFFFF); },
       {"T Scan Time= 12.3 ms",
        "T ID=03, Status=01, x=  1.5000, y=  2.2500, w=5, h=2, z=  900, num= 9, Reverse=0",
        "T ASYNC : ** Short report [0x08] : 38 bytes, 4294967295 needed **"}},
      {"no room for the scan time", 2, false, false,
       [] { return Report(CMD_KIND_TOUCH, 28).U8(22, 1); },
       {"T ASYNC : ** Short report [0x08] : 28 bytes, 29 needed **"}},
  };
  for (const auto& c : cases) {
    // The panel keeps its settings from one case to the next, so each case sets all three.
    panel_.serial = c.serial;
    panel_.traditional = c.traditional;
    panel_.force_touch = c.force;
    EXPECT_EQ(Handle(c.report()), c.lines) << c.name;
  }
}

// Where a revision is shown, it equals the larger of w2 and the low 16 bits of w1: 0x00070005 with
// 3 gives r5, and 0xFFFF0002 with 3 gives r3. The high half of w1 must not take part, or the
// second case would show something else. Modes 0 and 7 print only the word at offset 42, in hex;
// that word ends at byte 46, the least length of a full version reply.
TEST_F(AsyncReportTest, VersionReplyShowsTheVersionThenStopsTheDriver) {
  const struct {
    uint8_t mode;
    uint32_t w1, w2;
    const char* line;
    const char* edit;
  } cases[] = {
      {1, 0x00070005, 3, "R Firmware Version = r5", "Firmware = r005"},
      {1, 0xFFFF0002, 3, "R Firmware Version = r3", "Firmware = r003"},
      {2, 0x00010006, 6, "R Firmware Version = r6,  NXP = 11140106",
       "Firmware = r006,  NXP = 11140106"},
      {0, 0x00010006, 6, "R Ver = 11140106", "11140106"},
      {7, 0x00010006, 6, "R Ver = 11140106", "11140106"},
  };
  ASSERT_EQ(CMD_DriverStart(), 0);
  for (const auto& c : cases) {
    state_.version_display_mode = c.mode;
    panel_.set_driver_running(false);
    uint64_t slept = clock_.SleptMs();
    EXPECT_EQ(Handle(Reply(224).U32(26, c.w1).U32(30, c.w2).U32(42, 0x11140106)),
              Lines{c.line});
    EXPECT_EQ(panel_.record.Text(nubrio::ids::kVersionText), c.edit);
    EXPECT_EQ(panel_.Events(), (Lines{"ReadControls", "DriverStop"}));
    // The clock's total runs on through the cases, so only the difference belongs to this reply.
    EXPECT_EQ(clock_.SleptMs() - slept, 300u);
    EXPECT_FALSE(panel_.driver_running());
  }
  // A reply too short for the version still ends the Version Check.
  EXPECT_EQ(Handle(Reply(224).Resize(40)),
            Lines{"T ASYNC : ** Short reply [0xE0] : 40 bytes, 46 needed **"});
  EXPECT_EQ(panel_.Events(), (Lines{"ReadControls", "DriverStop"}));
}

// An answer during an update does two things: it sets the response event and adds to `answers`. A
// failed one also sets `abort`.
TEST_F(AsyncReportTest, UpdateAnswersWakeTheWorker) {
  auto ev = std::make_shared<platform::Event>(true);
  state_.set_response_event(ev);
  // Outside an update the system-state answer only writes its line.
  Handle(Reply(CMD_OP_SET_SYSTEM_STATE, 1));
  EXPECT_FALSE(ev->IsSet());
  EXPECT_EQ(state_.abort, 0);

  state_.update_running = 1;
  Handle(Reply(CMD_OP_SET_SYSTEM_STATE));
  EXPECT_TRUE(ev->IsSet());
  EXPECT_EQ(state_.abort, 0);
  // The event stays set once an answer has come, so it is reset before each check that expects a
  // new answer to set it.
  ev->Reset();
  for (uint8_t op = 225; op <= 229; ++op) Handle(Reply(op));
  EXPECT_TRUE(ev->IsSet());
  // One system-state answer and the five opcodes 225 to 229 make six. The answer that came before
  // update_running was set is not counted.
  EXPECT_EQ(state_.answers, 6u);
  EXPECT_EQ(state_.abort, 0);

  ev->Reset();
  EXPECT_EQ(Handle(Reply(CMD_OP_SET_SYSTEM_STATE, 2)),
            Lines{"T CMD_SetSystemState() -> Result Failure(2)"});
  EXPECT_TRUE(ev->IsSet());
  EXPECT_EQ(state_.abort, 1);
  // Cleared by hand so that the failed flash reply below has to raise it again by itself.
  state_.abort = 0;
  Handle(Reply(228, 1));
  EXPECT_EQ(state_.abort, 1);
  EXPECT_EQ(state_.answers, 8u);
}

// These calls go through OnAsyncMes and not through Handle, so nothing is cleared in between. The
// single line at the end therefore also proves that the three calls before the target was back
// wrote nothing.
TEST_F(AsyncReportTest, NothingWithoutPanelOrLogTarget) {
  nubrio::OnAsyncMes(Reply(4).mes(), nullptr);
  nubrio::OnAsyncMes(nullptr, static_cast<nubrio::PanelOps*>(&panel_));
  panel_.has_log_target = false;
  nubrio::OnAsyncMes(Reply(4).mes(), static_cast<nubrio::PanelOps*>(&panel_));
  EXPECT_TRUE(panel_.Lines().empty());
  panel_.has_log_target = true;
  nubrio::OnAsyncMes(Reply(4).mes(), static_cast<nubrio::PanelOps*>(&panel_));
  EXPECT_EQ(panel_.Lines(), Lines{"T CMD_SetMode() -> Result SUCCESS"});
}

}  // namespace
