/*
 * Feeds hand-built records to HandleScriptAsyncMes and compares what it leaves in the owner: log
 * lines, message boxes and the last message code. The owner's serial mode decides which touch
 * layout is read and its format flag decides how touches are worded, so both are set before the
 * call. Touch and TouchLpc write the same touch in the two layouts, and the table expects the same
 * text from either. Records cut short must end in a short-data line after whatever could still be
 * read.
 */
#include "async_handler.h"

#include <functional>
#include <string>
#include <vector>

#include "script_fixture.h"
#include "sim/report.h"

namespace nubrio::testing {
namespace {

using Lines = std::vector<std::string>;
using sim::Report;

// A touch entry in the layout of the serial modes other than SPI(LPC).
Report& Touch(Report& r, int i, int id, int status, int x, int y, int size, int z) {
  // Entries start at byte 29 and are 9 bytes apart, so the second is at 38. This layout fills 8 of
  // the 9 bytes.
  size_t off = 29 + 9 * static_cast<size_t>(i);
  // Status and ID share a byte: status 6 with ID 1 gives 0x61. Both must stay below 16 to fit
  // their halves.
  r.U8(off, static_cast<uint8_t>(status << 4 | id));
  r.U16(off + 1, static_cast<uint16_t>(x)).U16(off + 3, static_cast<uint16_t>(y));
  r.U8(off + 5, static_cast<uint8_t>(size)).U16(off + 6, static_cast<uint16_t>(z));
  return r;
}

// The same touch in the SPI(LPC) layout: ID, status, x, y, w/h, z.
Report& TouchLpc(Report& r, int i, int id, int status, int x, int y, int wh, int z) {
  // Same start and spacing as above, but ID and status have a byte each, which moves the other
  // fields up by one and uses all 9 bytes.
  size_t off = 29 + 9 * static_cast<size_t>(i);
  r.U8(off, static_cast<uint8_t>(id)).U8(off + 1, static_cast<uint8_t>(status));
  r.U16(off + 2, static_cast<uint16_t>(x)).U16(off + 4, static_cast<uint16_t>(y));
  r.U8(off + 6, static_cast<uint8_t>(wh)).U16(off + 7, static_cast<uint16_t>(z));
  return r;
}

Report ThreeTouches(bool lpc) {
  Report r(CMD_KIND_TOUCH, 29 + 27);
  // Byte 22 holds the number of touches, printed as num; the record's 27 bytes after the header
  // are room for exactly three entries.
  r.U8(22, 3);
  auto add = lpc ? TouchLpc : Touch;
  // Coordinates are in 256ths: x 256 is printed as 1.00 and 384 as 1.50. The traditional format
  // prints the raw numbers instead.
  add(r, 0, 1, 6, 256, 512, 5, 100);
  add(r, 1, 2, 3, 384, 128, 7, 2000);
  add(r, 2, 3, 8, 0, 0, 0, 0);
  return r;
}

struct Case {
  const char* name;
  // A function, so that the record is built afresh when its case runs.
  std::function<Report()> record;
  int serial_mode;
  bool traditional;
  Lines lines;  // without time stamps
  Lines boxes;
  // Follows the kind of the record even when its content is refused: the power-up with a bad
  // status leaves 2, just as the good one does.
  int32_t code;  // last asynchronous message code afterwards
};

class AsyncHandlerTest : public ScriptRun {};

TEST_F(AsyncHandlerTest, LinesByKind) {
  // Shared by serial modes 0, 3 and 2, so the layouts have to decode to identical text.
  const Lines kThree = {
      "ID=01, Status=06, x=1.00, y=2.00, size=005, z=0100, num= 3",
      "ID=02, Status=03, x=1.50, y=0.50, size=007, z=2000, num= 3",
      "ID=03, Status=08, x=0.00, y=0.00, size=000, z=0000, num= 3"};
  const Case kCases[] = {
      {"bad status", [] { return Report(CMD_KIND_POWER_UP).Status(1); }, 0, false,
       {"ASYNC : ** Unknown data [0x02] **"}, {}, 2},
      {"power-up", [] { return Report(CMD_KIND_POWER_UP); }, 0, false, {"ASYNC : Power-up"}, {}, 2},
      {"wake-up", [] { return Report(CMD_KIND_WAKE_UP); }, 0, false,
       {"ASYNC : Wake up from deep sleep mode"}, {}, 4},
      {"map data", [] { return Report(CMD_KIND_MAP_DATA); }, 0, false, {}, {}, 32},
      {"map end", [] { return Report(CMD_KIND_MAP_DATA_LAST); }, 0, false,
       {"ASYNC : Finished reading Map Data"}, {}, 255},
      {"unknown kind", [] { return Report(7); }, 0, false, {"ASYNC : ** Unknown data [0x07] **"},
       {}, 7},
      {"register match", [] { return Report(CMD_KIND_REGISTER).Bytes(22, {0x10, 0x20, 0x55}); },
       0, false, {"CMD_ReadReg(0x10, 0x20, 0x55)"}, {}, 254},
      {"register differs", [] { return Report(CMD_KIND_REGISTER).Bytes(22, {1, 2, 0x54}); }, 0,
       false, {"CMD_ReadReg(0x01, 0x02, 0x54)"}, {"Read data is incorrect"}, 254},
      {"state", [] { return Report::Reply(3, 0).Bytes(26, {9, 1}).U16(28, 8333); }, 0, false,
       {"CMD_GetSystemState() -> Result SUCCESS", "State=unknown,Auto=TRUE,Time(ms)=8333"}, {}, 1},
      {"version failed", [] { return Report::Reply(224, 5).U32(26, 0x10006).U32(30, 6); }, 0,
       false,
       {"CMD_GetVersion() -> Result Failure(5)",
        "Firmware Version = 0x10006, Hardware Version = 0x0006"},
       {}, 1},
      {"flash reply", [] { return Report::Reply(226, 0); }, 0, false,
       {"CMD_EraseSector() -> Result SUCCESS"}, {}, 1},
      {"max touch", [] { return Report::Reply(9, 0).U8(24, 10); }, 0, false,
       {"unknown1 -> Result SUCCESS", "MaxTouchNum=10"}, {}, 1},
      {"report period",
       [] { return Report::Reply(CMD_OP_GET_REPORT_PERIOD, 0).U8(26, 1).U32(27, 8333).U32(31, 33333); },
       0, false,
       {"CMD_GetReportPeriod() -> Result SUCCESS", "ExtSync=TRUE,Active(ms)=8.333,Idle(ms)=33.333"},
       {}, 1},
      {"parameter set",
       [] {
         // Most values are signed 256ths: 384 gives 1.500 and 0xFF80, which is -128, gives -0.500.
         // JitterTh is in 512ths, so 256 gives 0.500. THMAX and KP are plain numbers, and the byte
         // 0xFE reads as -2.
         return Report::Reply(12, 0, 54)
             .U16(25, 384).U16(27, 512).U16(29, 768).U16(31, 256)
             .Bytes(33, {0xFE, 3, 1, 10, 11})
             .U16(38, 320).U16(40, 448).U16(42, 0xFF80).U16(44, 64)
             .U16(46, 300).U16(48, 12).U16(50, 128).U16(52, 0xFF80);
       },
       0, false,
       {"unknown1 -> Result SUCCESS",
        "Coord_S = 1.500, Coord_D = 2.000, MaxDis = 3.000, JitterTh = 0.500, APPCX = -2, "
        "APPCY = 3, Smoothing = 1",
        "XTH = 10, YTH = 11, XA = 1.250, YA = 1.750, PXOFF = -0.500, PYOFF = 0.250, "
        "THMAX = 300, KP = 12, A = 0.500, B = -0.500"},
       {}, 1},
      {"parameter set cut short", [] { return Report::Reply(12, 0, 36); }, 0, false,
       {"unknown1 -> Result SUCCESS",
        "Coord_S = 0.000, Coord_D = 0.000, MaxDis = 0.000, JitterTh = 0.000, APPCX = 0, "
        "APPCY = 0, Smoothing = 0",
        "ASYNC : ** Short data [0x01] **"},
       {}, 1},
      {"set command", [] { return Report::Reply(CMD_OP_SET_TOUCH_ID_MAX_NUM, 0); }, 0, false,
       {"CMD_SetTouchIdMaxNum() -> Result SUCCESS"}, {}, 1},
      {"no decoder", [] { return Report::Reply(50, 0); }, 0, false,
       {"unknown1 -> Result SUCCESS", "Unknown OpCode"}, {}, 1},
      {"reply cut short", [] { return Report(CMD_KIND_REPLY, 23); }, 0, false,
       {"ASYNC : ** Short data [0x01] **"}, {}, 1},
      {"no touch", [] { return Report(CMD_KIND_TOUCH, 40).U8(22, 0x40); }, 0, false, {}, {}, 0},
      {"three touches", [] { return ThreeTouches(false); }, 0, false, kThree, {}, 8},
      {"three touches I2C(LPC)", [] { return ThreeTouches(false); }, 3, false, kThree, {}, 8},
      {"three touches SPI(LPC)", [] { return ThreeTouches(true); }, 2, false, kThree, {}, 8},
      {"traditional", [] { return ThreeTouches(false); }, 0, true,
       {"TP PLOT:x = 256, y = 512, val =   100, ID = 1, LUMO_STATUS_DOWN",
        "TP PLOT:x = 384, y = 128, val =  2000, ID = 2, LUMO_STATUS_HOLD",
        "TP PLOT:x = 0, y = 0, val =     0, ID = 3, LUMO_STATUS_UP"},
       {}, 8},
      {"traditional unknown status",
       [] {
         // Status 7 has no name in the traditional format, so the line ends in "unknown STATUS"
         // and leaves out the ID.
         Report r(CMD_KIND_TOUCH, 40);
         r.U8(22, 1);
         return Touch(r, 0, 4, 7, 10, 20, 1, 30);
       },
       0, true, {"TP PLOT:x = 10, y = 20, val =    30, unknown STATUS"}, {}, 8},
      // SPI(LPC) with more than 5 touches: the record count says how many.
      {"count",
       [] {
         Report r(CMD_KIND_TOUCH, 29 + 45);
         // The two counts differ on purpose: five entries are read, as the record count says,
         // while num still prints the 7 from byte 22.
         r.U8(22, 7).Count(5);
         for (int i = 0; i < 5; ++i) TouchLpc(r, i, i, 1, 0, 0, 0, i);
         return r;
       },
       2, false,
       {"ID=00, Status=01, x=0.00, y=0.00, size=000, z=0000, num= 7",
        "ID=01, Status=01, x=0.00, y=0.00, size=000, z=0001, num= 7",
        "ID=02, Status=01, x=0.00, y=0.00, size=000, z=0002, num= 7",
        "ID=03, Status=01, x=0.00, y=0.00, size=000, z=0003, num= 7",
        "ID=04, Status=01, x=0.00, y=0.00, size=000, z=0004, num= 7"},
       {}, 8},
      // More entries stated than the record holds: the rest is not read.
      {"count beyond the record",
       [] {
         // Room for one entry, which is printed; the second would begin at byte 38, the end of the
         // record, so reading stops there. Nine times the stated count no longer fits in 32 bits,
         // so the check must not depend on that product.
         Report r(CMD_KIND_TOUCH, 29 + 9);
         r.U8(22, 6).Count(0x7FFFFFFF);
         return TouchLpc(r, 0, 1, 1, 0, 0, 0, 0);
       },
       2, false,
       {"ID=01, Status=01, x=0.00, y=0.00, size=000, z=0000, num= 6",
        "ASYNC : ** Short data [0x08] **"},
       {}, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new owner for each case, so no lines, boxes or code carry over from the one before.
    RecordingOwner owner;
    owner.SetSerialMode(c.serial_mode);
    owner.SetTraditionalFormat(c.traditional);
    Report r = c.record();
    // 0x55 is the value a register read is compared with: the record holding 0x55 shows no box,
    // the one holding 0x54 shows "Read data is incorrect".
    HandleScriptAsyncMes(r.mes(), &owner, 0x55);
    EXPECT_EQ(owner.Texts(), c.lines);
    EXPECT_EQ(owner.Boxes(), c.boxes);
    EXPECT_EQ(owner.TakeLastAsyncCode(), c.code);
  }
}

TEST_F(AsyncHandlerTest, StampsQueuedLinesAndIgnoresMissingParts) {
  RecordingOwner owner;
  Report r(CMD_KIND_POWER_UP);
  HandleScriptAsyncMes(r.mes(), &owner, 0);
  EXPECT_EQ(owner.Log(), (Lines{"2026/12/18 09:30:00.000 : ASYNC : Power-up"}));
  // A null record or a null owner makes the call do nothing, so the log keeps its single line.
  HandleScriptAsyncMes(nullptr, &owner, 0);
  HandleScriptAsyncMes(r.mes(), nullptr, 0);
  EXPECT_EQ(owner.Log().size(), 1u);
}

}  // namespace
}  // namespace nubrio::testing
