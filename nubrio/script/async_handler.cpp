/*
 * Turns one asynchronous record into log lines on the script owner. HandleScriptAsyncMes checks
 * the status, then branches on the record's kind: command replies go through ResultLine and
 * ResponseLines, touch reports through TouchLines, and the other logged kinds become a single line
 * queued at the end. Lengths are checked before a line is accepted, with ShortData as the
 * replacement text. The kind is stored as the last code after the lines are queued, except for a
 * touch report without touches, which leaves it alone.
 */
#include "async_handler.h"

#include <algorithm>
#include <string>

#include "cmdlib/commands.h"
#include "cmdlib/mes_reader.h"
#include "log_format.h"
#include "script_owner.h"
#include "platform/clock.h"

namespace nubrio {
namespace {

using cmdlib::Command;
using cmdlib::MesReader;

std::string ShortData(uint8_t kind) { return Format("ASYNC : ** Short data [0x%02X] **", kind); }

std::string ResultLine(uint8_t code, uint8_t result) {
  if (result == 0) return Format("%s -> Result SUCCESS", ScriptCommandName(code));
  return Format("%s -> Result Failure(%d)", ScriptCommandName(code), result);
}

// Replies the script expects without data.
bool CarriesNoData(uint8_t code) {
  // An opcode missing from the table gives false here, so ResponseLines reports it as unknown.
  const cmdlib::CommandInfo* row = cmdlib::ByOpcode(code);
  return row && (row->flags & cmdlib::kQuietForScript);
}

// The response data lines of a command reply, in the library's layout: the
// system state from 26, the report period as flag 26 and microseconds at 27
// and 31, the parameter set from 25, the versions at 26 and 30.
void ResponseLines(const MesReader& r, uint8_t code, CScriptOwner& owner) {
  // Without a table row the command becomes kCount and falls to the default case, so the empty
  // field list is never indexed.
  const cmdlib::CommandInfo* row = cmdlib::ByOpcode(code);
  const Command command = row ? row->command : Command::kCount;
  const auto fields = row ? row->reply : std::span<const cmdlib::ReplyField>{};
  // A line of the first `count` fields, or the short-data line.
  auto line = [&](size_t count, const std::string& text) {
    owner.QueuePlain(r.Holds(fields, count) ? text : ShortData(r.Kind()));
  };
  // These run while the text is being built, before line checks the length. For a short record the
  // check only decides which text is queued.
  auto v = [&](size_t i) { return r.Get(fields[i]); };
  auto u = [&](size_t i) { return static_cast<uint32_t>(v(i)); };
  auto d = [&](size_t i) { return static_cast<int>(v(i)); };
  switch (command) {
    case Command::kGetSystemState:
      line(3, Format("State=%s,Auto=%s,Time(ms)=%d", cmdlib::SystemStateName(u(0)),
                     cmdlib::FlagName(u(1)), d(2)));
      return;
    case Command::kGetReportPeriod:
      // Periods arrive in microseconds and are shown in milliseconds: 12500 prints as 12.500.
      line(3, Format("ExtSync=%s,Active(ms)=%.3lf,Idle(ms)=%.3lf",
                     cmdlib::FlagName(u(0)), u(1) / 1000.0, u(2) / 1000.0));
      return;
    case Command::kGetTouchIdMaxNum:
      line(1, Format("MaxTouchNum=%d", d(0)));
      return;
    case Command::kGetParamExtId:
      // The parameter set is logged as two lines with separate checks, so a record holding only
      // the first 7 fields still gives its first line. The scaled fields are fixed point with 256
      // steps to the unit, but the jitter threshold has 512: a raw 384 prints as 1.500 in the
      // former and 0.750 in the latter.
      line(7, Format("Coord_S = %5.3lf, Coord_D = %5.3lf, MaxDis = %5.3lf, JitterTh = %5.3lf, "
                     "APPCX = %d, APPCY = %d, Smoothing = %d",
                     v(0) / 256.0, v(1) / 256.0, v(2) / 256.0, v(3) / 512.0, d(4), d(5), d(6)));
      line(17, Format("XTH = %d, YTH = %d, XA = %5.3lf, YA = %5.3lf, PXOFF = %5.3lf, "
                      "PYOFF = %5.3lf, THMAX = %d, KP = %d, A = %5.3lf, B = %5.3lf",
                      d(7), d(8), v(9) / 256.0, v(10) / 256.0, v(11) / 256.0, v(12) / 256.0,
                      d(13), d(14), v(15) / 256.0, v(16) / 256.0));
      return;
    case Command::kGetVersion:
      line(2, Format("Firmware Version = 0x%04X, Hardware Version = 0x%04X", u(0), u(1)));
      return;
    default:
      if (!CarriesNoData(code)) owner.QueuePlain("Unknown OpCode");
      return;
  }
}

std::string TouchLine(const MesReader& r, size_t off, bool lpc_layout, int n, bool traditional) {
  const cmdlib::TouchRecord t = cmdlib::ReadTouch(r, off, lpc_layout);
  if (!traditional) return TouchSizeLine(t.id, t.status, t.x, t.y, t.size, t.z, static_cast<uint32_t>(n));
  return TraditionalTouchLine(t.x, t.y, t.z, t.id, t.status);
}

// Touch entries: 9 bytes each from offset 29. Returns false when the report
// holds no touch (nothing is logged and the message code stays).
bool TouchLines(const MesReader& r, CScriptOwner& owner, const platform::LocalTime& t) {
  constexpr size_t kFirst = cmdlib::kFirstTouchOffset, kStride = cmdlib::kTouchRecordSize;
  if (!r.Holds(23)) {
    owner.QueueStamped(ShortData(r.Kind()), t);
    return true;
  }
  // The upper two bits are not part of the count: 0xC2 gives 2 touches.
  int n = r.U8(22) & 0x3F;
  if (n == 0) return false;
  bool lpc = owner.SerialMode() == CMD_SERIAL_SPI_LPC;
  uint64_t entries = (lpc && n > 5) ? static_cast<uint32_t>(r.Count()) : static_cast<uint64_t>(n);
  bool traditional = owner.TraditionalFormat();
  // The check must cover just the bytes in use, or a final record ending one byte early would be
  // refused. The third entry starts at 29 + 2 * 9 = 47 and needs 56 bytes in the LPC layout, 55 in
  // the other.
  size_t need = lpc ? kStride : kStride - 1;  // the last byte of the other layout is unused
  for (uint64_t i = 0; i < entries; ++i) {
    size_t off = kFirst + static_cast<size_t>(i) * kStride;
    // Entries queued before the shortage stay in the log, and one short-data line ends the report.
    if (!r.Holds(off + need)) {
      owner.QueueStamped(ShortData(r.Kind()), t);
      break;
    }
    owner.QueueStamped(TouchLine(r, off, lpc, n, traditional), t);
  }
  return true;
}

}  // namespace

const char* ScriptCommandName(int code) {
  // The range is tested before the cast, since 256 would otherwise wrap to 0 and take the name of
  // opcode 0.
  if (code < 0 || code > 255) return "unknown1";
  return cmdlib::ReplyName(static_cast<uint8_t>(code), cmdlib::kNamedByScript);
}

void HandleScriptAsyncMes(const CMD_ASYNC_MES* mes, CScriptOwner* owner,
                          int32_t expected_register) {
  if (!owner || !mes) return;
  MesReader r(mes);
  // Taken once so that all lines of a reply or touch report share one stamp. The single-line kinds
  // take a new reading when they are queued.
  platform::LocalTime t = platform::LocalNow();
  uint8_t kind = r.Kind();
  std::string line;
  // With a nonzero status the contents are not interpreted, but the kind is still recorded below.
  if (r.Status() != 0) {
    line = Format("ASYNC : ** Unknown data [0x%02X] **", kind);
  } else {
    switch (kind) {
      case CMD_KIND_REPLY:
        if (!r.Holds(24)) {
          line = ShortData(kind);
          break;
        }
        owner->QueueStamped(ResultLine(r.U8(22), r.U8(23)), t);
        ResponseLines(r, r.U8(22), *owner);
        owner->SetLastAsyncCode(kind);
        return;
      case CMD_KIND_POWER_UP:
        line = "ASYNC : Power-up";
        break;
      case CMD_KIND_WAKE_UP:
        line = "ASYNC : Wake up from deep sleep mode";
        break;
      case CMD_KIND_TOUCH:
        if (!TouchLines(r, *owner, t)) return;
        owner->SetLastAsyncCode(kind);
        return;
      // Map data blocks leave no log line and only update the last code. The final block has its
      // own kind and does log.
      case CMD_KIND_MAP_DATA:
        owner->SetLastAsyncCode(kind);
        return;
      case CMD_KIND_MAP_DATA_LAST:
        line = "ASYNC : Finished reading Map Data";
        break;
      case CMD_KIND_REGISTER:
        if (!r.Holds(25)) {
          line = ShortData(kind);
          break;
        }
        // The byte is 0 to 255, so an expected value outside that range counts as a mismatch. The
        // register line is logged in either case.
        if (r.U8(24) != expected_register) owner->ShowMessage("Read data is incorrect");
        line = Format("CMD_ReadReg(0x%02X, 0x%02X, 0x%02X)", r.U8(22), r.U8(23), r.U8(24));
        break;
      default:
        line = Format("ASYNC : ** Unknown data [0x%02X] **", kind);
        break;
    }
  }
  owner->QueueStamped(line, platform::LocalNow());
  owner->SetLastAsyncCode(kind);
}

}  // namespace nubrio
