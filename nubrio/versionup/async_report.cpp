/*
 * Decodes the reports that the command library delivers to a callback, turning them into log lines
 * and updates of the console's controls. OnAsyncMes restores the panel from the user pointer, and
 * HandleAsyncMes rejects unusable records and then picks a path by report kind. A command reply
 * first has its result handled, which also wakes a firmware update waiting in ArmUpdate through
 * the shared UpdateState, and only then its data fields, through a table of decoders. Lengths are
 * checked before fields are read, and a report that is too short is logged as such instead of
 * being decoded.
 */
#include "async_report.h"

#include <algorithm>
#include <optional>

#include "cmdlib/commands.h"
#include "cmdlib/mes_reader.h"
#include "log_format.h"
#include "platform/clock.h"

namespace nubrio {
namespace {

// Offsets of a report that every kind shares.
constexpr uint32_t kOffOpcode = 22;  // command reply: the opcode answered
constexpr uint32_t kOffResult = 23;  // command reply: 0 success, else the failure code
constexpr uint32_t kOffTouchHead = cmdlib::kTouchHeadOffset;  // count and Reverse flag
constexpr uint32_t kOffScanTime = 27;   // touch report, SPI(LPC): 0.1 ms units
constexpr uint32_t kOffFirstTouch = cmdlib::kFirstTouchOffset;
constexpr uint32_t kTouchRecordSize = cmdlib::kTouchRecordSize;

using cmdlib::Command;
using cmdlib::MesReader;

// One report's output: every timed line carries the time the report was
// taken up.
struct Out {
  // Held by reference, so an Out may live only as long as the handling of the one report it was
  // made for.
  const ReportPanel& panel;
  // Taken at the first timed line of the report, so that the many reports
  // that write none (flash answers) cost no clock reading.
  mutable std::optional<platform::LocalTime> time;
  // The first call reads the clock and later calls reuse that value, so the lines of one report
  // share a timestamp. The member is mutable because the decoders receive Out as const.
  void Timed(const std::string& text) const {
    if (!time) time = platform::LocalNow();
    panel.log.LogQueued(text, *time);
  }
  // For the data lines of a reply: they carry no time of their own and follow the timed result
  // line where one was written.
  void Raw(const std::string& text) const { panel.log.LogQueuedRaw(text); }
  // A report that ends before a field it announces.
  void Short(const char* what, uint32_t code, uint32_t held, uint32_t needed) const {
    // `held` is the length the report has and `needed` the length at which the failed check would
    // have passed, both in bytes from the start of the record.
    Timed(Format("ASYNC : ** Short %s [0x%02X] : %u bytes, %u needed **", what, code, held,
                 needed));
  }
};

// Clamps the index to the last entry, which therefore has to be the table's catch-all text. With
// seven entries, index 9 reads entry 6.
template <size_t N>
const char* Last(const char* const (&table)[N], uint32_t index) {
  return table[std::min<size_t>(index, N - 1)];
}

// ---- command replies ---------------------------------------------------------

// The reply's data fields as the command table lays them out.
struct Fields {
  const MesReader& r;
  std::span<const cmdlib::ReplyField> f;
  // Does not check `i` or the report's length. The caller must have had r.Holds() accept the row's
  // fields first, and a decoder must stay below the field count its table row declares.
  int64_t operator[](size_t i) const { return r.Get(f[i]); }
};

// Ties a command to the function that prints its reply. CommandReply takes the opcode and field
// layout from the command table, so a new decoder needs only a row in kDecoders. SIZE_MAX asks for
// all fields of the command's row.
struct ReplyDecoder {
  Command command;
  size_t fields;  // how many of the row's fields it prints
  void (*decode)(const Fields& v, const Out& out);
};

void DecodeSystemState(const Fields& v, const Out& o) {
  const auto state = static_cast<uint8_t>(v[0]), autoflag = static_cast<uint8_t>(v[1]);
  const auto time = static_cast<uint16_t>(v[2]);
  o.Raw(Format("State=%s,Auto=%s,Time(ms)=%d", StateName(state), AutoName(autoflag), time));
  o.panel.console.controls().SetCurSel(ids::kStateCombo, state);
  o.panel.console.controls().SetCheck(ids::kAutoCheck, autoflag != 0);
  o.panel.console.controls().SetText(ids::kStateTime, Format("%d", time));
}

void DecodeMode(const Fields& v, const Out& o) {
  const auto mode = static_cast<uint8_t>(v[0]);
  o.Raw(Format("Mode=%s(%d)", ModeName(mode), mode));
  o.panel.console.controls().SetCurSel(ids::kModeCombo, mode);
}

// An index above 3 has no name: it is logged as invalid and the combo keeps its selection, so a
// bad reply cannot move the control.
void DecodeInversion(const Fields& v, const Out& o) {
  const auto index = static_cast<uint8_t>(v[0]);
  const char* name = InversionName(index);
  if (!name) {
    o.Raw(Format("(Err)Invalid Param=(%d)", index));
    return;
  }
  o.Raw(Format("Mode=%s(%d)", name, index));
  o.panel.console.controls().SetCurSel(ids::kInversionCombo, index);
}

void DecodeTouchIdMaxNum(const Fields& v, const Out& o) {
  o.Raw(Format("MaxTouchNum=%d", static_cast<int>(v[0])));
}

void DecodeParamExtId(const Fields& v, const Out& o) {
  // The values are fixed point: the first three count 1/256 and the fourth 1/512. A raw 384 prints
  // as 1.500 in the first three places and as 0.750 in the fourth.
  o.Raw(Format("Coord_S = %5.3lf, Coord_D = %5.3lf, MaxDis = %5.3lf, JitterTh = %5.3lf, "
               "APPCX = %d, APPCY = %d, Smoothing = %d",
               v[0] / 256.0, v[1] / 256.0, v[2] / 256.0, v[3] / 512.0, static_cast<int>(v[4]),
               static_cast<int>(v[5]), static_cast<int>(v[6])));
}

void DecodeScanConfig(const Fields& v, const Out& o) {
  const auto sync = static_cast<uint8_t>(v[0]);
  const auto active = static_cast<uint32_t>(v[1]), idle = static_cast<uint32_t>(v[2]);
  o.Raw(Format("Sync=%d, Active=%u, Idle=%u", sync, active, idle));
  o.panel.console.controls().SetCheck(ids::kSyncCheck, sync != 0);
  // The kParam edits are shared between commands. kParam2 is also written by DecodeTouchDetect and
  // DecodeTouchId, so it shows the value of whichever reply came last.
  o.panel.console.controls().SetText(ids::kParam2, Format("%u", active));
  o.panel.console.controls().SetText(ids::kScanIdle, Format("%u", idle));
}

void DecodeReportConfig(const Fields& v, const Out& o) {
  const auto n = static_cast<uint8_t>(v[0]);
  o.Raw(Format("Touch Num=%d", n));
  // The number itself is the combo index, so a reply of 5 selects the entry at index 5. The
  // combo's entries have to keep that order.
  o.panel.console.controls().SetCurSel(ids::kTouchNumCombo, n);
}

void DecodePenMode(const Fields& v, const Out& o) {
  const auto t = static_cast<uint16_t>(v[0]);
  o.Raw(Format("Pen Detect Time=%d", t));
  o.panel.console.controls().SetText(ids::kParam1, Format("%d", t));
}

void DecodeTouchDetect(const Fields& v, const Out& o) {
  // The first field packs two flags: bit 0 for X and bit 1 for Y. A value of 2 prints X Sqrt=0, Y
  // Sqrt=1 and ticks only the Y box.
  const auto sqrt = static_cast<uint8_t>(v[0]), max = static_cast<uint8_t>(v[1]);
  const int xa = static_cast<int>(v[2]), xb = static_cast<int>(v[3]), ya = static_cast<int>(v[4]),
            yb = static_cast<int>(v[5]);
  o.Raw(Format("X Sqrt=%d, Y Sqrt=%d, MaxTouchNum=%d, XGateA=%d, XGateB=%d, YGateA=%d, "
               "YGateB=%d",
               sqrt & 1, (sqrt >> 1) & 1, max, xa, xb, ya, yb));
  o.panel.console.controls().SetCheck(ids::kXSqrtCheck, (sqrt & 1) != 0);
  o.panel.console.controls().SetCheck(ids::kYSqrtCheck, (sqrt & 2) != 0);
  o.panel.console.controls().SetCurSel(ids::kMaxTouchCombo, max);
  o.panel.console.controls().SetText(ids::kParam1, Format("%d", xa));
  o.panel.console.controls().SetText(ids::kParam2, Format("%d", xb));
  o.panel.console.controls().SetText(ids::kParam3, Format("%d", ya));
  o.panel.console.controls().SetText(ids::kParam4, Format("%d", yb));
}

void DecodeTouchId(const Fields& v, const Out& o) {
  const int ax = static_cast<int>(v[0]), ay = static_cast<int>(v[1]);
  const int smoothing = static_cast<int>(v[2]), cs = static_cast<int>(v[3]),
            cd = static_cast<int>(v[4]);
  o.Raw(Format("AppcX=%d, AppcY=%d, Smoothing=%d, Cord_S=%d, Cord_D=%d", ax, ay, smoothing, cs,
               cd));
  o.panel.console.controls().SetText(ids::kParam3, Format("%d", ax));
  o.panel.console.controls().SetText(ids::kParam4, Format("%d", ay));
  o.panel.console.controls().SetCheck(ids::kSmoothingCheck, smoothing != 0);
  // The edits are not in field order: fields 3 and 4 go to kParam1 and kParam2, while fields 0 and
  // 1 go to kParam3 and kParam4.
  o.panel.console.controls().SetText(ids::kParam1, Format("%d", cs));
  o.panel.console.controls().SetText(ids::kParam2, Format("%d", cd));
}

// The console's decoders; of the parameter set it prints the first seven fields.
const ReplyDecoder kDecoders[] = {
    {Command::kGetSystemState, SIZE_MAX, DecodeSystemState},
    {Command::kGetMode, SIZE_MAX, DecodeMode},
    {Command::kGetDSInversionMode, SIZE_MAX, DecodeInversion},
    {Command::kGetTouchIdMaxNum, SIZE_MAX, DecodeTouchIdMaxNum},
    {Command::kGetParamExtId, 7, DecodeParamExtId},
    {Command::kGetScanConfig, SIZE_MAX, DecodeScanConfig},
    {Command::kGetReportConfig, SIZE_MAX, DecodeReportConfig},
    {Command::kGetPenModeConfig, SIZE_MAX, DecodePenMode},
    {Command::kGetTouchDetectParam, SIZE_MAX, DecodeTouchDetect},
    {Command::kGetTouchIDParam, SIZE_MAX, DecodeTouchId},
};

// A range test, which relies on the flash opcodes being numbered without a gap and with no other
// command between the two ends.
bool IsFlashReply(uint8_t op) {
  return op >= CMD_OP_ENTER_FLASH_UPDATE_ARM && op <= CMD_OP_UPDATE_FINISH_ARM;
}

// Replies the console expects without data.
bool CarriesNoData(uint8_t op) {
  // An opcode missing from the command table gives no row and counts as carrying data, so
  // CommandReply goes on with it and can log it as unknown.
  const cmdlib::CommandInfo* row = cmdlib::ByOpcode(op);
  return row && (row->flags & cmdlib::kQuietForConsole);
}

// The result line of a reply, and the update worker's response event for the
// answers it waits for.
void ReplyResult(uint8_t op, uint8_t result, const ReportPanel& panel, UpdateState& state,
                 const Out& o) {
  const bool ok = result == 0;
  // VersionReply writes the output for this opcode, so no result line is added here.
  if (op == CMD_OP_GET_VERSION) return;
  if (IsFlashReply(op)) {
    if (!ok) {
      // The code is stored before the flag, and both before the signal. The update worker looks at
      // `abort` once its answers are complete and then puts abort_result in its message, so
      // signalling earlier could let a failure pass as success.
      state.abort_result = result;
      state.abort = 1;
    }
    state.SignalResponse();
    return;
  }
  if (op == CMD_OP_SET_SYSTEM_STATE) {
    o.Timed(ok ? "CMD_SetSystemState() -> Result SUCCESS"
               : Format("CMD_SetSystemState() -> Result Failure(%d)", result));
    // This command is also sent outside an update, when no worker is counting answers.
    // ArmUpdate::OpenSession sets update_running before it sends the command, so its own answer is
    // counted.
    if (state.update_running) {
      if (!ok) {
        state.abort_result = result;
        state.abort = 1;
      }
      state.SignalResponse();
    }
    return;
  }
  // The traditional format leaves out the success line of a scan control. A failure is still
  // logged in either format.
  if (ok && op == CMD_OP_SCAN_CONTROL && panel.console.traditional_format()) return;
  const char* name = CommandName(op);
  o.Timed(ok ? Format("%s -> Result SUCCESS", name)
             : Format("%s -> Result Failure(%d)", name, result));
}

void VersionReply(const MesReader& r, const ReportPanel& panel, UpdateState& state, const Out& o) {
  const auto version = cmdlib::Info(Command::kGetVersion).reply;
  if (!r.Holds(version)) {
    o.Short("reply", CMD_OP_GET_VERSION, r.length(), cmdlib::FieldsEnd(version));
  } else {
    const Fields v{r, version};
    // The revision can arrive in the low 16 bits of field 0 or in field 1, and the larger one
    // wins. With 0x00010078 and 0 the result is 120; with 0x00010078 and 130 it is 130.
    uint32_t revision = std::max<uint32_t>(static_cast<uint32_t>(v[0]) & 0xFFFFu,
                                           static_cast<uint32_t>(v[1]));
    const auto nxp = static_cast<uint32_t>(v[2]);
    // The display mode decides which numbers are shown. The control pads the revision to three
    // digits and the log does not: revision 45 reads r045 on the panel and r45 in the log.
    switch (state.version_display_mode.load()) {
      case kDeviceArm:
        o.Raw(Format("Firmware Version = r%u", revision));
        panel.console.controls().SetText(ids::kVersionText, Format("Firmware = r%03u", revision));
        break;
      case kDeviceNxpArm:
        o.Raw(Format("Firmware Version = r%u,  NXP = %08X", revision, nxp));
        panel.console.controls().SetText(ids::kVersionText,
                             Format("Firmware = r%03u,  NXP = %08X", revision, nxp));
        break;
      default:
        o.Raw(Format("Ver = %08X", nxp));
        panel.console.controls().SetText(ids::kVersionText, Format("%08X", nxp));
        break;
    }
  }
  // The version reply ends the Version Check: the driver it started stops,
  // also when the reply came short.
  panel.driver.ReadControls();
  platform::WaitMs(300);
  // DriverStartStop is a toggle, which ArmUpdate::StartDriver also uses to start the driver.
  // Marking the driver as running first makes this call the stopping one.
  panel.driver.set_driver_running(true);
  panel.driver.DriverStartStop();
}

void CommandReply(const CMD_ASYNC_MES* mes, const MesReader& r, const ReportPanel& panel,
                  UpdateState& state, const Out& o) {
  // Opcode and result sit at offsets 22 and 23, so at least 24 bytes must be there before either
  // is read.
  if (!r.Holds(kOffResult + 1)) {
    o.Short("report", CMD_KIND_REPLY, r.length(), kOffResult + 1);
    return;
  }
  const uint8_t op = r.U8(kOffOpcode);
  // Comes before the data checks, so the result is reported, and a waiting update signalled, even
  // when the data that should follow is short or absent.
  ReplyResult(op, r.U8(kOffResult), panel, state, o);
  if (CarriesNoData(op)) return;
  if (op == CMD_OP_GET_VERSION) return VersionReply(r, panel, state, o);
  if (op == CMD_OP_SCAN_CONTROL) {
    const auto descriptor = cmdlib::Info(Command::kScanControl).reply;
    if (!r.Holds(descriptor))
      return o.Short("reply", op, r.length(), cmdlib::FieldsEnd(descriptor));
    // The console gets the whole record rather than decoded fields, once the descriptor is known
    // to fit.
    return panel.console.DcMapDescriptor(mes);
  }
  for (const ReplyDecoder& d : kDecoders) {
    const cmdlib::CommandInfo& row = cmdlib::Info(d.command);
    if (row.opcode != op) continue;
    // Only the fields the decoder prints have to be present. A parameter set that ends after its
    // seventh field is therefore still decoded.
    if (!r.Holds(row.reply, d.fields))
      return o.Short("reply", op, r.length(), cmdlib::FieldsEnd(row.reply, d.fields));
    return d.decode(Fields{r, row.reply}, o);
  }
  o.Raw("Unknown OpCode");
}

// ---- touch reports -------------------------------------------------------------

void TouchReport(const MesReader& r, const ReportPanel& panel, const Out& o) {
  if (!r.Holds(kOffTouchHead + 1)) {
    o.Short("report", CMD_KIND_TOUCH, r.length(), kOffTouchHead + 1);
    return;
  }
  const uint8_t head = r.U8(kOffTouchHead);
  // The low six bits hold the touch count and bit 6 the Reverse flag; bit 7 is ignored. A head of
  // 0x45 means 5 touches with Reverse set.
  const uint32_t n = head & 0x3F;
  const uint32_t reverse = (head >> 6) & 1;
  if (n == 0) {
    // Reports without touches are dropped silently unless the console asks for them.
    if (panel.console.force_touch_info()) o.Timed("numTouch = 0");
    return;
  }
  const bool spi_lpc = panel.console.serial_mode() == CMD_SERIAL_SPI_LPC;
  const bool traditional = panel.console.traditional_format();
  // The number of records to print, which can differ from the announced touch count `n`. In the
  // SPI(LPC) layout with more than five touches it is replaced by the record's own count field,
  // where a negative value becomes 0 instead of a huge unsigned number. With n = 8 and a count of
  // 5, five lines are printed, each still saying num= 8.
  uint32_t records = n;
  if (spi_lpc) {
    if (!r.Holds(kOffScanTime + 2)) {
      o.Short("report", CMD_KIND_TOUCH, r.length(), kOffScanTime + 2);
      return;
    }
    // A raw value of 163 prints as 16.3 ms.
    o.Timed(Format("Scan Time=%5.1lf ms", r.U16(kOffScanTime) / 10.0));
    // More than five touches travel with their record count in `count`.
    if (n > 5) records = static_cast<uint32_t>(std::max(0, r.S32(CMD_MES_OFF_COUNT)));
  }
  // The last byte of a record in the other layout is unused and need not be there.
  const uint32_t used = spi_lpc ? kTouchRecordSize : kTouchRecordSize - 1;
  // The records that fit are printed; the rest of the claim is reported.
  const uint64_t needed = kOffFirstTouch + uint64_t{records} * kTouchRecordSize -
                          (kTouchRecordSize - used);
  // The length is tested per record, so a count that is far too large ends at the first record
  // that does not fit. That early return also keeps the 32-bit offset `at` from overflowing.
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t at = kOffFirstTouch + i * kTouchRecordSize;
    if (!r.Holds(at + used)) {
      // `needed` covers all the claimed records and is computed in 64 bits, because a corrupt
      // count times the record size can exceed 32 bits. It is capped here to fit the message.
      o.Short("report", CMD_KIND_TOUCH, r.length(),
              static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX)));
      return;
    }
    const cmdlib::TouchRecord t = cmdlib::ReadTouch(r, at, spi_lpc);
    // The traditional format takes precedence over the serial mode, which then affects only how
    // the record is read.
    if (traditional) {
      o.Timed(TraditionalTouchLine(t.x, t.y, t.z, t.id, t.status));
    } else if (spi_lpc) {
      // Coordinates in this layout are in 1/256 units, so a raw x of 1280 prints as 5.0000. `n`
      // and `reverse` come from the report's head and repeat on each line.
      o.Timed(Format("ID=%02u, Status=%02u, x=%8.4lf, y=%8.4lf, w=%u, h=%u, z=%5u, num=%2u, "
                     "Reverse=%u",
                     t.id, t.status, t.x / 256.0, t.y / 256.0, t.width(), t.height(), t.z, n, reverse));
    } else {
      o.Timed(TouchSizeLine(t.id, t.status, t.x, t.y, t.size, t.z, n));
    }
  }
}

// ---- other kinds -------------------------------------------------------------

void RegisterValue(const MesReader& r, const ReportPanel& panel, const Out& o) {
  // The last byte read is at offset 24, hence 25 bytes.
  if (!r.Holds(25)) {
    o.Short("report", CMD_KIND_REGISTER, r.length(), 25);
    return;
  }
  o.Timed(Format("CMD_ReadReg(0x%02X,0x%02X,0x%02X)", r.U8(22), r.U8(23), r.U8(24)));
  panel.console.controls().SetText(ids::kRegisterData, Format("%02X", r.U8(24)));
}

}  // namespace

const char* StateName(uint32_t index) { return cmdlib::SystemStateName(index); }

const char* AutoName(uint32_t index) { return cmdlib::FlagName(index); }

// Any index from 6 upwards yields "unknown", so the result is never null and can go straight into
// a format.
const char* ModeName(uint32_t index) {
  static const char* const kNames[] = {"Finger",
                                       "Finger & Pen",
                                       "Pen",
                                       "Finger & Pen(Simultaneous input)",
                                       "High-Speed",
                                       "Enhanced Finger",
                                       "unknown"};
  return Last(kNames, index);
}

// Unlike ModeName this returns null for an index without a name, so callers must test the result
// before formatting it.
const char* InversionName(uint32_t index) {
  static const char* const kNames[] = {"Obverse side Only", "Reverse side Only",
                                       "Obverse and Reverse", "Auto"};
  return index < 4 ? kNames[index] : nullptr;
}

const char* CommandName(uint32_t opcode) {
  // The range is checked before the cast, since narrowing would turn 0x141 into 0x41 and return
  // the name of a different command.
  return opcode > 255 ? "unknown1"
                      : cmdlib::ReplyName(static_cast<uint8_t>(opcode), cmdlib::kNamedByConsole);
}

// The entry point for one report. With a null record or no log target it returns at once, so
// control updates and update signals depend on the log target as much as the log lines do.
void HandleAsyncMes(const CMD_ASYNC_MES* mes, const ReportPanel& panel, UpdateState& state) {
  if (!mes || !panel.log.HasLogTarget()) return;
  const Out o{panel, std::nullopt};
  const MesReader r(mes);
  const uint8_t kind = r.Kind();
  // A record with a nonzero status is not decoded whatever its kind; it leaves only a timed empty
  // line.
  if (r.Status() != 0) {
    o.Timed("");
    return;
  }
  // No record is longer than the library's largest; a larger length field
  // is corrupt and nothing it claims can be trusted.
  if (r.length() > CMD_MES_MAX_SIZE) {
    o.Timed(Format("ASYNC : ** Bad report length [0x%02X] : %u bytes **", kind, r.length()));
    return;
  }
  switch (kind) {
    case CMD_KIND_REPLY:
      return CommandReply(mes, r, panel, state, o);
    case CMD_KIND_POWER_UP:
      return o.Timed("");
    case CMD_KIND_WAKE_UP:
      return o.Timed("ASYNC : Wake up from deep sleep mode");
    case CMD_KIND_TOUCH:
      return TouchReport(r, panel, o);
    case CMD_KIND_MAP_DATA:
    case CMD_KIND_MAP_DATA_LAST:
      // Both map kinds go to the console unchanged, and it has the whole record from which to tell
      // the last part from the others.
      return panel.console.DcMapData(mes);
    case CMD_KIND_REGISTER:
      return RegisterValue(r, panel, o);
    default:
      return o.Timed(Format("ASYNC : ** Unknown data [0x%02X] **", kind));
  }
}

// The user pointer given at registration must be a PanelOps* converted to void*, because the cast
// back makes no adjustment for any other type. The state is the same shared object that
// ArmUpdateWorker uses, which is how answers arriving here release the worker's wait.
void OnAsyncMes(CMD_ASYNC_MES* mes, void* panel) {
  if (!panel) return;
  HandleAsyncMes(mes, ReportPanel(*static_cast<PanelOps*>(panel)), SharedUpdateState());
}

}  // namespace nubrio
