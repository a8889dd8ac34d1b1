/*
 * Forwards script calls to the CMD_ library and logs each one through the owner. Most methods pass
 * a callable and its text to Timed, which makes the call itself and measures it. The register,
 * reset and oscillator calls run first and hand their result to Suffixed, which only logs. Both
 * helpers return the result they were given or obtained, so logging does not alter what the script
 * sees.
 */
#include "cmd_wrapper.h"

#include "cmdlib/commands.h"
#include "log_format.h"
#include "script_owner.h"
#include "platform/clock.h"

namespace nubrio {

using C = cmdlib::Command;

namespace {
// A call's text: the command's name and what follows it.
std::string Text(C c, const std::string& rest) { return cmdlib::NameText(c) + rest; }
}  // namespace

// The callable runs exactly once, with or without an owner. Its text is built by the caller
// beforehand, so formatting is not part of the measured time.
int32_t CCmdWrapper::Timed(const std::function<int32_t()>& call, const std::string& text) {
  uint32_t before = platform::TickCount();
  int32_t rc = call();
  // Unsigned subtraction stays right when the tick counter wraps during the call: from 0xFFFFFFF0
  // to 0x10 gives 32.
  uint32_t elapsed = platform::TickCount() - before;
  if (!owner_) return rc;
  // One reading serves both lines, taken after the call, so the stamp marks its end and not its
  // start.
  platform::LocalTime t = platform::LocalNow();
  owner_->QueueStamped(text, t);
  int ms = static_cast<int>(elapsed);
  if (rc == CMD_SUCCESS) {
    owner_->QueueStamped(Format(" %d(ms) => %s %s", ms, ResultName(rc), ""), t);
  } else {
    owner_->QueueStamped(Format(" %d(ms) => %s", ms, ResultName(rc)), t);
  }
  return rc;
}

// The library call has already finished when this runs, because its result is an argument. Any
// code other than CMD_SUCCESS is logged as a failure without its number.
int32_t CCmdWrapper::Suffixed(int32_t result, const std::string& text) {
  if (owner_)
    owner_->QueueStamped(text + (result != CMD_SUCCESS ? "-> FAILURE" : "-> SUCCESS"),
                         platform::LocalNow());
  return result;
}

int32_t CCmdWrapper::DriverStart() { return Timed(CMD_DriverStart, Text(C::kDriverStart, "()")); }
int32_t CCmdWrapper::DriverStop() { return Timed(CMD_DriverStop, Text(C::kDriverStop, "()")); }
int32_t CCmdWrapper::DriverClose() { return Timed(CMD_DriverClose, Text(C::kDriverClose, "()")); }

int32_t CCmdWrapper::SetSerialMode(int32_t mode) {
  return Timed([&] { return CMD_SetSerialMode(mode); },
               Text(C::kSetSerialMode, Format("(%d)", mode)));
}

// The handler and user pointer are passed on but left out of the log text, which shows empty
// parentheses.
int32_t CCmdWrapper::SetCallbackAsyncMes(CMD_AsyncMesCallback handler, void* user) {
  return Timed([&] { return CMD_SetCallbackAsyncMes(handler, user); },
               Text(C::kSetCallbackAsyncMes, "()"));
}

int32_t CCmdWrapper::Init(uint16_t a, uint16_t b, int32_t c) {
  return Timed([&] { return CMD_Init(a, b, c); }, Text(C::kInit, Format("(%d, %d, %d)", a, b, c)));
}

int32_t CCmdWrapper::SetSystemState(int32_t a, int32_t b, uint16_t c) {
  return Timed([&] { return CMD_SetSystemState(a, b, c); },
               Text(C::kSetSystemState, Format("(%d, %d, %d)", a, b, c)));
}

int32_t CCmdWrapper::GetSystemState() {
  return Timed(CMD_GetSystemState, Text(C::kGetSystemState, "()"));
}

int32_t CCmdWrapper::SetBoundaryCheck(int32_t v) {
  return Timed([&] { return CMD_SetBoundaryCheck(v); },
               Text(C::kSetBoundaryCheck, Format("(%d)", v)));
}

// The library takes microseconds while the log shows milliseconds: b_us = 8500 is passed as 8500
// and printed as 8.500.
int32_t CCmdWrapper::SetReportPeriod(int32_t a, int32_t b_us, int32_t c_us) {
  return Timed(
      [&] { return CMD_SetReportPeriod(a, b_us, c_us); },
      Text(C::kSetReportPeriod, Format("(%d, %.3lf, %.3lf)", a, b_us / 1000.0, c_us / 1000.0)));
}

int32_t CCmdWrapper::GetReportPeriod() {
  return Timed(CMD_GetReportPeriod, Text(C::kGetReportPeriod, "()"));
}

int32_t CCmdWrapper::SetTouchIdMaxNum(uint8_t n) {
  return Timed([&] { return CMD_SetTouchIdMaxNum(n); },
               Text(C::kSetTouchIdMaxNum, Format("(%d)", n)));
}

int32_t CCmdWrapper::GetTouchIdMaxNum() {
  return Timed(CMD_GetTouchIdMaxNum, Text(C::kGetTouchIdMaxNum, "()"));
}

int32_t CCmdWrapper::SetParamExtId(const ParamExtId& p) {
  return Timed(
      [&] {
        // The raw bytes go to the library, and only the log text reads appcx and appcy as signed:
        // 0xFE is passed as 254 and printed as -2. The argument order must match the format string
        // below, as both list all 17 values.
        return CMD_SetParamExtId(p.coord_s, p.coord_d, p.max_dis, p.jitter_th, p.appcx, p.appcy,
                                 p.smoothing, p.xth, p.yth, p.xa, p.ya, p.pxoff, p.pyoff,
                                 p.thmax, p.kp, p.a, p.b);
      },
      // The script's own name for the call. APPCX and APPCY are signed
      // offsets; the other bytes print unsigned.
      Format("CMD_SetParamExtractId(%5.3lf, %5.3lf, %5.3lf, %5.3lf, %d, %d, %d, %d, %d, %5.3lf, "
             "%5.3lf, %5.3lf, %5.3lf, %d, %d, %5.3lf, %5.3lf)",
             p.coord_s, p.coord_d, p.max_dis, p.jitter_th, static_cast<int8_t>(p.appcx),
             static_cast<int8_t>(p.appcy), p.smoothing, p.xth, p.yth, p.xa, p.ya, p.pxoff,
             p.pyoff, p.thmax, p.kp, p.a, p.b));
}

int32_t CCmdWrapper::GetParamExtId() {
  return Timed(CMD_GetParamExtId, Text(C::kGetParamExtId, "()"));
}
int32_t CCmdWrapper::GetVersion() { return Timed(CMD_GetVersion, Text(C::kGetVersion, "()")); }

int32_t CCmdWrapper::WriteReg(uint8_t a, uint8_t b, uint8_t c) {
  return Suffixed(CMD_WriteReg(a, b, c),
                  Text(C::kWriteReg, Format("(0x%02X, 0x%02X, 0x%02X)", a, b, c)));
}

int32_t CCmdWrapper::ReadReg(uint8_t a, uint8_t b) {
  uint8_t value = 0;  // not used: the value also arrives as a register report
  return Suffixed(CMD_ReadReg(a, b, &value), Text(C::kReadReg, Format("(0x%02X, 0x%02X)", a, b)));
}

int32_t CCmdWrapper::ReadRegCompare(uint8_t a, uint8_t b, uint8_t expected) {
  uint8_t value = 0;
  // The expected byte appears in the log text but is not sent to the controller. The suffix
  // reflects the read alone, so a mismatch is still logged as "-> SUCCESS".
  int32_t rc = Suffixed(CMD_ReadReg(a, b, &value),
                        Text(C::kReadReg, Format("(0x%02X, 0x%02X, 0x%02X)", a, b, expected)));
  // The result is tested first because value has a meaning only after a successful read.
  if (rc == CMD_SUCCESS && value != expected) rc = kReadDataMismatch;
  return rc;
}

int32_t CCmdWrapper::Reset(int32_t v) {
  // The mask applies to the log text only: -1 is printed as 255, while CMD_Reset receives v
  // itself.
  return Suffixed(CMD_Reset(v), Text(C::kReset, Format("(%d)", v & 0xFF)));
}

int32_t CCmdWrapper::OSCStart(int32_t v) {
  return Suffixed(CMD_OSCStart(v), Text(C::kOSCStart, Format("(%d)", v & 0xFF)));
}

}  // namespace nubrio
