// The CMD_ entry points: each packs its arguments, as its row of the command
// table describes them, into a Call for the backend. The row and the C
// signature are checked against each other at compile time.
#include <type_traits>
#include <utility>

#include "cmd.h"
#include "cmdlib/backend.h"
#include "cmdlib/commands.h"

using cmdlib::Arg;
using cmdlib::Call;
using cmdlib::Command;

namespace {

// The C type each kind of argument is passed as.
template <Arg A>
struct CType;
// The primary template has no definition, so a kind of argument without a line here stops the
// build as soon as Pack meets it.
template <> struct CType<Arg::kI32> { using type = int32_t; };
template <> struct CType<Arg::kU8> { using type = uint8_t; };
template <> struct CType<Arg::kU16> { using type = uint16_t; };
template <> struct CType<Arg::kU32> { using type = uint32_t; };
template <> struct CType<Arg::kReal> { using type = double; };
// kData32 and kImage share a C type, so Pack's type check cannot tell them apart; the row alone
// decides whether 32 bytes are copied or none.
template <> struct CType<Arg::kData32> { using type = const uint8_t*; };
template <> struct CType<Arg::kImage> { using type = const uint8_t*; };
template <> struct CType<Arg::kOutByte> { using type = uint8_t*; };
template <> struct CType<Arg::kOutText> { using type = char*; };
template <> struct CType<Arg::kHandler> { using type = CMD_AsyncMesCallback; };
template <> struct CType<Arg::kUser> { using type = void*; };

template <Command C, size_t I, class T>
void Pack(Call& c, T v) {
  constexpr Arg kind = cmdlib::Info(C).args[I];
  // The match is exact: an int32_t where the row says kU32 is refused, although it would convert
  // silently.
  static_assert(std::is_same_v<T, typename CType<kind>::type>,
                "the C signature and the command table disagree");
  if constexpr (kind == Arg::kReal) {
    c.reals.push_back(v);
  } else if constexpr (kind == Arg::kData32) {
    // The caller must supply 32 readable bytes; they are copied, so the Call does not point into
    // the caller's buffer. A null pointer leaves data empty.
    if (v) c.data.assign(v, v + 32);
  } else if constexpr (kind == Arg::kImage) {
    // The board reads the image itself; the call carries nothing of it.
  } else if constexpr (kind == Arg::kOutByte) {
    // Only the pointer is stored, null included, so its target must outlive the call to Handle.
    c.out_byte = v;
  } else if constexpr (kind == Arg::kOutText) {
    c.out_text = v;
  } else if constexpr (kind == Arg::kHandler) {
    c.handler = v;
  } else if constexpr (kind == Arg::kUser) {
    c.user = v;
  } else {
    // The four integer kinds end here. Widening to 64 bits keeps every value: -1 stays -1, and
    // 0xFFFFFFFF becomes 4294967295.
    c.args.push_back(static_cast<int64_t>(v));
  }
}

// The comma fold runs left to right, so integers and reals each keep the signature's order in
// their own vector. In CMD_SetParamExtId, xa is the tenth argument but lands in reals[4], and
// thmax lands in args[5].
template <Command C, class... T, size_t... I>
void PackAll(Call& c, std::index_sequence<I...>, T... v) {
  (Pack<C, I>(c, v), ...);
}

// How many of a command's arguments travel as integers or as reals.
constexpr size_t CountOf(Command c, bool reals) {
  size_t n = 0;
  // Adds 0 or 1 per argument; pointers, the handler and user count as neither. For kSetParamExtId
  // this gives 7 integers and 10 reals.
  for (Arg a : cmdlib::Info(c).args) n += reals ? a == Arg::kReal : cmdlib::IsIntegerArg(a);
  return n;
}

// The local shared_ptr keeps the backend alive until Handle returns, even if another thread
// replaces it meanwhile. CurrentBackend has released its mutex by then, so Handle may itself lead
// back here.
int32_t Hand(Call& c) {
  auto b = cmdlib::CurrentBackend();
  return b ? b->Handle(c) : CMD_IOD_OPEN_ERR;
}

// The calls of an update are many: each thread packs its calls into a Call
// of its own whose vectors keep their storage from call to call, so that a
// call costs no allocation. A call made while the thread's Call is in use (a
// backend calling an entry point from within Handle) packs into a new one.
struct ThreadCall {
  // The command is a placeholder: Send replaces the whole Call before anything reads it.
  Call call{Command::kSetSerialMode, {}, {}, {}};
  bool in_use = false;
};
thread_local ThreadCall t_call;

// Expects c's vectors to be empty, because Pack appends to them.
template <Command C, class... T>
int32_t SendIn(Call& c, T... v) {
  // The count is fixed per command, so one reservation covers all the appends; once the thread's
  // vectors have grown enough, it does nothing.
  if constexpr (CountOf(C, false) > 0) c.args.reserve(CountOf(C, false));
  if constexpr (CountOf(C, true) > 0) c.reals.reserve(CountOf(C, true));
  PackAll<C>(c, std::index_sequence_for<T...>{}, v...);
  return Hand(c);
}

template <Command C, class... T>
int32_t Send(T... v) {
  // Pack looks only at the positions it is given, so without this a row with more arguments than
  // the signature would go unnoticed.
  static_assert(cmdlib::Info(C).args.size() == sizeof...(T),
                "the C signature and the command table disagree");
  ThreadCall& t = t_call;
  if (t.in_use) {
    // Reusing the thread's Call here would wipe the arguments that the outer Handle may still be
    // reading.
    Call c{C, {}, {}, {}};
    return SendIn<C>(c, v...);
  }
  // Clearing the flag in a destructor covers an exception as well as a return; a flag left set
  // would make every later call on this thread allocate.
  struct InUse {
    bool& flag;
    explicit InUse(bool& f) : flag(f) { flag = true; }
    ~InUse() { flag = false; }
  } in_use(t.in_use);
  // A fresh Call that takes over the last one's vectors, emptied: every
  // other field starts from its default, whatever fields Call gains.
  Call& c = t.call;
  // The temporary takes over the vectors before c is assigned, so c may stand on both sides.
  // Pointers left from the previous call, such as out_byte, do not carry over.
  c = Call{C, std::move(c.args), std::move(c.reals), std::move(c.data)};
  // The moved vectors still hold the last call's values. Without clearing, a second CMD_WriteReg
  // would carry six integers instead of three; clear() keeps the storage.
  c.args.clear();
  c.reals.clear();
  c.data.clear();
  return SendIn<C>(c, v...);
}

}  // namespace

// The run-time counterpart of Send, for a command known only as a value. It walks the row and
// draws from ints and reals in turn, so each span must hold exactly the row's number of that kind;
// a mismatch returns before the backend sees anything.
int32_t cmdlib::Invoke(Command command, std::span<const int64_t> ints,
                       std::span<const double> reals, const uint8_t* data) {
  Call c{command, {}, {}, {}};
  size_t i = 0, r = 0;
  for (Arg a : Info(command).args) {
    if (IsIntegerArg(a)) {
      if (i == ints.size()) return CMD_INVALID_PARAM;
      // Send's values already have their C type's width; these arrive as int64_t, so they are
      // first fitted to the argument's kind.
      c.args.push_back(CutToArg(a, ints[i++]));
    } else if (a == Arg::kReal) {
      if (r == reals.size()) return CMD_INVALID_PARAM;
      c.reals.push_back(reals[r++]);
    } else if (a == Arg::kData32) {
      // A missing block is not refused, unlike a missing number: data stays empty, as with a null
      // pointer in Pack.
      if (data) c.data.assign(data, data + 32);
    } else if (a != Arg::kImage) {
      // Out pointers, handlers and user pointers have no way in through these parameters, so
      // commands such as kReadReg and kGetAPIInfo are refused.
      return CMD_INVALID_PARAM;
    }
  }
  // Surplus values are refused too: three integers for kSetI2CConfig leave i at 2 and fail here.
  if (i != ints.size() || r != reals.size()) return CMD_INVALID_PARAM;
  return Hand(c);
}

extern "C" {

// Each entry point returns what Handle returned, or CMD_IOD_OPEN_ERR without a backend. A changed
// parameter type must be matched in the command's row or the build stops, but swapping two
// parameters of the same type goes undetected.
int32_t CMD_SetSerialMode(int32_t mode) { return Send<Command::kSetSerialMode>(mode); }
int32_t CMD_SetCallbackAsyncMes(CMD_AsyncMesCallback handler, void *user) { return Send<Command::kSetCallbackAsyncMes>(handler, user); }
int32_t CMD_DriverStart(void) { return Send<Command::kDriverStart>(); }
int32_t CMD_DriverStop(void) { return Send<Command::kDriverStop>(); }
int32_t CMD_DriverClose(void) { return Send<Command::kDriverClose>(); }
int32_t CMD_SetSPIConfig(uint8_t clock_index) { return Send<Command::kSetSPIConfig>(clock_index); }
int32_t CMD_SetI2CConfig(uint8_t clock_index, uint8_t slave_address) { return Send<Command::kSetI2CConfig>(clock_index, slave_address); }
int32_t CMD_GetAPIInfo(char *text) { return Send<Command::kGetAPIInfo>(text); }
int32_t CMD_EnterFlashUpdateARM(uint32_t key_code) { return Send<Command::kEnterFlashUpdateARM>(key_code); }
int32_t CMD_EraseSectorARM(uint8_t sector) { return Send<Command::kEraseSectorARM>(sector); }
// data32 goes to the data vector, so offset is args[0] and checksum args[1].
int32_t CMD_SendFlashDataARM(const uint8_t *data32, uint32_t offset, uint8_t checksum) { return Send<Command::kSendFlashDataARM>(data32, offset, checksum); }
int32_t CMD_WriteVerifyDataARM(uint32_t offset, uint8_t checksum, uint16_t length) { return Send<Command::kWriteVerifyDataARM>(offset, checksum, length); }
int32_t CMD_UpdateFinishARM(void) { return Send<Command::kUpdateFinishARM>(); }
int32_t CMD_EnterFlashUpdateLPCModeIAP(void) { return Send<Command::kEnterFlashUpdateLPCModeIAP>(); }
int32_t CMD_SoftReset(uint32_t reset_code) { return Send<Command::kSoftReset>(reset_code); }
int32_t CMD_EnterFlashUpdate(uint32_t key_code) { return Send<Command::kEnterFlashUpdate>(key_code); }
int32_t CMD_EraseSector(uint8_t sector) { return Send<Command::kEraseSector>(sector); }
// The image pointer is dropped in Pack, which leaves offset and checksum as the only contents.
int32_t CMD_SendFlashData(const uint8_t *image, uint16_t offset, uint8_t checksum) { return Send<Command::kSendFlashData>(image, offset, checksum); }
int32_t CMD_WriteVerifyData(uint16_t offset, uint8_t checksum) { return Send<Command::kWriteVerifyData>(offset, checksum); }
int32_t CMD_Init(uint16_t sense_lines, uint16_t drive_lines, int32_t reverse_only) { return Send<Command::kInit>(sense_lines, drive_lines, reverse_only); }
int32_t CMD_SetSystemState(int32_t state, int32_t auto_flag, uint16_t time_ms) { return Send<Command::kSetSystemState>(state, auto_flag, time_ms); }
int32_t CMD_SetMode(int32_t mode) { return Send<Command::kSetMode>(mode); }
int32_t CMD_ExecCalibration(uint8_t cal_factor, uint16_t frame_count, uint8_t mode) { return Send<Command::kExecCalibration>(cal_factor, frame_count, mode); }
int32_t CMD_SetDSInversionMode(uint8_t mode) { return Send<Command::kSetDSInversionMode>(mode); }
int32_t CMD_SetScanConfig(uint8_t sync, uint32_t active, uint32_t idle) { return Send<Command::kSetScanConfig>(sync, active, idle); }
int32_t CMD_SetReportConfig(uint8_t max_touch) { return Send<Command::kSetReportConfig>(max_touch); }
int32_t CMD_SetPenModeConfig(uint16_t time) { return Send<Command::kSetPenModeConfig>(time); }
int32_t CMD_SetTouchDetectParam(int32_t x_gate_a, int32_t x_gate_b, int32_t y_gate_a, int32_t y_gate_b, int32_t x_sqrt, int32_t y_sqrt, int32_t max_num) { return Send<Command::kSetTouchDetectParam>(x_gate_a, x_gate_b, y_gate_a, y_gate_b, x_sqrt, y_sqrt, max_num); }
int32_t CMD_SetTouchIDParam(uint8_t appc_x, uint8_t appc_y, uint8_t smoothing, uint16_t cord_s, uint16_t cord_d) { return Send<Command::kSetTouchIDParam>(appc_x, appc_y, smoothing, cord_s, cord_d); }
int32_t CMD_SetParamExtId(double coord_s, double coord_d, double max_dis, double jitter_th, uint8_t appcx, uint8_t appcy, uint8_t smoothing, uint8_t xth, uint8_t yth, double xa, double ya, double pxoff, double pyoff, uint16_t thmax, uint16_t kp, double a, double b) { return Send<Command::kSetParamExtId>(coord_s, coord_d, max_dis, jitter_th, appcx, appcy, smoothing, xth, yth, xa, ya, pxoff, pyoff, thmax, kp, a, b); }
int32_t CMD_SetTouchIdMaxNum(uint8_t max_num) { return Send<Command::kSetTouchIdMaxNum>(max_num); }
int32_t CMD_SetReportPeriod(int32_t a, int32_t b_us, int32_t c_us) { return Send<Command::kSetReportPeriod>(a, b_us, c_us); }
int32_t CMD_WriteReg(uint8_t bank, uint8_t reg, uint8_t data) { return Send<Command::kWriteReg>(bank, reg, data); }
// bank and reg travel as integers, while data goes to out_byte for the backend to use.
int32_t CMD_ReadReg(uint8_t bank, uint8_t reg, uint8_t *data) { return Send<Command::kReadReg>(bank, reg, data); }
int32_t CMD_Reset(int32_t level) { return Send<Command::kReset>(level); }
int32_t CMD_OSCStart(int32_t level) { return Send<Command::kOSCStart>(level); }
int32_t CMD_SetBoundaryCheck(int32_t on) { return Send<Command::kSetBoundaryCheck>(on); }
int32_t CMD_SetMapDataMode(uint8_t on, uint8_t external_sync) { return Send<Command::kSetMapDataMode>(on, external_sync); }
int32_t CMD_ScanControl(uint8_t on) { return Send<Command::kScanControl>(on); }
int32_t CMD_GetDcDump(uint8_t type, uint32_t count) { return Send<Command::kGetDcDump>(type, count); }
int32_t CMD_LPCSetConfig(uint8_t config) { return Send<Command::kLPCSetConfig>(config); }
int32_t CMD_LPCSetScreen(uint8_t screen) { return Send<Command::kLPCSetScreen>(screen); }
// The getters from here on take no arguments, so the Call carries just the command, and their
// signatures offer no out pointer for a value.
int32_t CMD_GetSystemState(void) { return Send<Command::kGetSystemState>(); }
int32_t CMD_GetMode(void) { return Send<Command::kGetMode>(); }
int32_t CMD_GetDSInversionMode(void) { return Send<Command::kGetDSInversionMode>(); }
int32_t CMD_GetScanConfig(void) { return Send<Command::kGetScanConfig>(); }
int32_t CMD_GetReportConfig(void) { return Send<Command::kGetReportConfig>(); }
int32_t CMD_GetPenModeConfig(void) { return Send<Command::kGetPenModeConfig>(); }
int32_t CMD_GetTouchDetectParam(void) { return Send<Command::kGetTouchDetectParam>(); }
int32_t CMD_GetTouchIDParam(void) { return Send<Command::kGetTouchIDParam>(); }
int32_t CMD_GetParamExtId(void) { return Send<Command::kGetParamExtId>(); }
int32_t CMD_GetTouchIdMaxNum(void) { return Send<Command::kGetTouchIdMaxNum>(); }
int32_t CMD_GetReportPeriod(void) { return Send<Command::kGetReportPeriod>(); }
int32_t CMD_GetVersion(void) { return Send<Command::kGetVersion>(); }

}  // extern "C"
