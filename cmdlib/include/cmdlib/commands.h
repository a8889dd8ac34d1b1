// The controller commands, written once.
//
// One row per CMD_ function: its name, the command code the board answers
// with, its arguments in order with their widths, the layout of the data its
// reply carries, and what the report decoders call a reply in their result
// lines. The CMD_ entry points are checked against the rows at compile time,
// the simulated board answers by them, and both report decoders read replies
// through them. What the application's views offer of a command (the
// console's list, the script's words) the application keeps itself.
//
// Adding a command: a row here (and its enumerator), its declaration in
// cmd.h and its one-line entry point in cmd.cpp; where the reply carries
// data, the decoder lines that print it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cmd.h"

namespace cmdlib {

enum class Command : uint8_t {
  kSetSerialMode, kSetCallbackAsyncMes, kDriverStart, kDriverStop, kDriverClose,
  kSetSPIConfig, kSetI2CConfig, kGetAPIInfo,
  kEnterFlashUpdateARM, kEraseSectorARM, kSendFlashDataARM, kWriteVerifyDataARM,
  kUpdateFinishARM, kEnterFlashUpdateLPCModeIAP, kSoftReset,
  kEnterFlashUpdate, kEraseSector, kSendFlashData, kWriteVerifyData,
  kInit, kSetSystemState, kSetMode, kExecCalibration, kSetDSInversionMode, kSetScanConfig,
  kSetReportConfig, kSetPenModeConfig, kSetTouchDetectParam, kSetTouchIDParam,
  kSetParamExtId, kSetTouchIdMaxNum, kSetReportPeriod, kWriteReg, kReadReg, kReset,
  kOSCStart, kSetBoundaryCheck, kSetMapDataMode, kScanControl, kGetDcDump,
  kLPCSetConfig, kLPCSetScreen,
  kGetSystemState, kGetMode, kGetDSInversionMode, kGetScanConfig, kGetReportConfig,
  kGetPenModeConfig, kGetTouchDetectParam, kGetTouchIDParam, kGetParamExtId,
  kGetTouchIdMaxNum, kGetReportPeriod, kGetVersion,
  kCount
};

// How an argument travels: integers of a width, reals, and the pointers.
enum class Arg : uint8_t {
  kI32, kU8, kU16, kU32, kReal,
  kData32,   // const uint8_t*: 32 bytes the call carries
  kImage,    // const uint8_t*: an image the board reads itself
  kOutByte,  // uint8_t*: filled by the call
  kOutText,  // char*: 255 bytes filled by the call
  kHandler,  // CMD_AsyncMesCallback
  kUser,     // void*
};

// A field of a reply's data: its offset in the record and its width.
enum class Field : uint8_t { kU8, kS8, kU16, kS16, kU32 };
struct ReplyField {
  uint16_t offset;
  Field type;
};

constexpr uint32_t FieldWidth(Field f) {
  return f == Field::kU8 || f == Field::kS8 ? 1 : f == Field::kU32 ? 4 : 2;
}

// Row flags.
enum : uint8_t {
  kNeedsNoDriver = 1,     // the library takes it without a started driver
  kNamedByConsole = 2,    // the console's result line names the reply by reply_name
  kNamedByScript = 4,     // the script's result line does
  kQuietForConsole = 8,   // the console expects the reply without data lines
  kQuietForScript = 16,   // the script does
};

struct CommandInfo {
  Command command;
  std::string_view name;   // "CMD_Init"
  uint8_t opcode;          // the code the board's reply carries; 0: it sends none
  std::span<const Arg> args;
  std::span<const ReplyField> reply;  // the reply's data fields, in the decoders' order
  const char* reply_name;  // in result lines, for the decoders the flags name
  uint8_t flags;
};

namespace detail {
using A = Arg;
using F = Field;
inline constexpr std::span<const Arg> kNoArgs{};
inline constexpr std::span<const ReplyField> kNoData{};

inline constexpr Arg kI32[] = {A::kI32};
inline constexpr Arg kU8[] = {A::kU8};
inline constexpr Arg kU16[] = {A::kU16};
inline constexpr Arg kU32[] = {A::kU32};
inline constexpr Arg kU8U8[] = {A::kU8, A::kU8};
inline constexpr Arg kU8U8U8[] = {A::kU8, A::kU8, A::kU8};
inline constexpr Arg kI32x3[] = {A::kI32, A::kI32, A::kI32};
inline constexpr Arg kI32x7[] = {A::kI32, A::kI32, A::kI32, A::kI32, A::kI32, A::kI32, A::kI32};
inline constexpr Arg kHandlerUser[] = {A::kHandler, A::kUser};
inline constexpr Arg kOutText[] = {A::kOutText};
inline constexpr Arg kSendFlashDataARM[] = {A::kData32, A::kU32, A::kU8};
inline constexpr Arg kWriteVerifyDataARM[] = {A::kU32, A::kU8, A::kU16};
inline constexpr Arg kSendFlashData[] = {A::kImage, A::kU16, A::kU8};
inline constexpr Arg kWriteVerifyData[] = {A::kU16, A::kU8};
inline constexpr Arg kInit[] = {A::kU16, A::kU16, A::kI32};
inline constexpr Arg kSetSystemState[] = {A::kI32, A::kI32, A::kU16};
inline constexpr Arg kExecCalibration[] = {A::kU8, A::kU16, A::kU8};
inline constexpr Arg kSetScanConfig[] = {A::kU8, A::kU32, A::kU32};
inline constexpr Arg kSetTouchIDParam[] = {A::kU8, A::kU8, A::kU8, A::kU16, A::kU16};
inline constexpr Arg kSetParamExtId[] = {A::kReal, A::kReal, A::kReal, A::kReal, A::kU8,
                                         A::kU8,   A::kU8,   A::kU8,   A::kU8,   A::kReal,
                                         A::kReal, A::kReal, A::kReal, A::kU16,  A::kU16,
                                         A::kReal, A::kReal};
inline constexpr Arg kReadReg[] = {A::kU8, A::kU8, A::kOutByte};
inline constexpr Arg kGetDcDump[] = {A::kU8, A::kU32};

// Reply layouts.
// state, auto flag, time in ms
inline constexpr ReplyField kSystemState[] = {{26, F::kU8}, {27, F::kU8}, {28, F::kU16}};
// mode index (also the inversion index)
inline constexpr ReplyField kMode[] = {{26, F::kU8}};
// maximum touch number
inline constexpr ReplyField kTouchIdMaxNum[] = {{24, F::kU8}};
// Coord_S, Coord_D, MaxDis (/256), JitterTh (/512), APPCX, APPCY, Smoothing,
// XTH, YTH, XA, YA (/256), PXOFF, PYOFF (/256), THMAX, KP, A, B (/256)
inline constexpr ReplyField kParamExtId[] = {
    {25, F::kS16}, {27, F::kS16}, {29, F::kS16}, {31, F::kS16}, {33, F::kS8}, {34, F::kS8},
    {35, F::kU8},  {36, F::kU8},  {37, F::kU8},  {38, F::kU16}, {40, F::kU16}, {42, F::kS16},
    {44, F::kS16}, {46, F::kU16}, {48, F::kU16}, {50, F::kS16}, {52, F::kS16}};
// sync flag, active and idle period (the report period's in microseconds)
inline constexpr ReplyField kSyncActiveIdle[] = {{26, F::kU8}, {27, F::kU32}, {31, F::kU32}};
// touch number
inline constexpr ReplyField kReportConfig[] = {{26, F::kU8}};
// pen detect time
inline constexpr ReplyField kPenMode[] = {{26, F::kU16}};
// bit 0 X Sqrt and bit 1 Y Sqrt, MaxTouchNum, XGateA, XGateB, YGateA, YGateB
inline constexpr ReplyField kTouchDetect[] = {{26, F::kU8}, {27, F::kU8}, {28, F::kU8},
                                              {29, F::kU8}, {30, F::kU8}, {31, F::kU8}};
// AppcX, AppcY, Smoothing, Cord_S, Cord_D
inline constexpr ReplyField kTouchId[] = {{26, F::kU8}, {27, F::kU8}, {28, F::kU8},
                                          {29, F::kS16}, {31, F::kS16}};
// the map descriptor: start flag, data type, SpotS1, SpotS2, SpotD1, SpotD2,
// sense lines, drive lines
inline constexpr ReplyField kMapDescriptor[] = {{26, F::kU8}, {27, F::kU8}, {28, F::kU8},
                                                {29, F::kU8}, {30, F::kU8}, {31, F::kU8},
                                                {32, F::kU8}, {33, F::kU8}};
// first and second revision word, NXP version
inline constexpr ReplyField kVersion[] = {{26, F::kU32}, {30, F::kU32}, {42, F::kU32}};

constexpr uint8_t kNC = kNamedByConsole, kNS = kNamedByScript, kQC = kQuietForConsole,
                  kQS = kQuietForScript, kND = kNeedsNoDriver;
}  // namespace detail

// clang-format off
inline constexpr CommandInfo kCommands[] = {
  // command, name, opcode, arguments, reply data, reply name, flags
  {Command::kSetSerialMode, "CMD_SetSerialMode", 0, detail::kI32, detail::kNoData, nullptr, detail::kND},
  {Command::kSetCallbackAsyncMes, "CMD_SetCallbackAsyncMes", 0, detail::kHandlerUser, detail::kNoData, nullptr, detail::kND},
  {Command::kDriverStart, "CMD_DriverStart", 0, detail::kNoArgs, detail::kNoData, nullptr, detail::kND},
  {Command::kDriverStop, "CMD_DriverStop", 0, detail::kNoArgs, detail::kNoData, nullptr, detail::kND},
  {Command::kDriverClose, "CMD_DriverClose", 0, detail::kNoArgs, detail::kNoData, nullptr, detail::kND},
  // The link is configured with the driver stopped too (the serial dialog).
  {Command::kSetSPIConfig, "CMD_SetSPIConfig", 0, detail::kU8, detail::kNoData, nullptr, detail::kND},
  {Command::kSetI2CConfig, "CMD_SetI2CConfig", 0, detail::kU8U8, detail::kNoData, nullptr, detail::kND},
  {Command::kGetAPIInfo, "CMD_GetAPIInfo", 0, detail::kOutText, detail::kNoData, nullptr, detail::kND},
  {Command::kEnterFlashUpdateARM, "CMD_EnterFlashUpdateARM", CMD_OP_ENTER_FLASH_UPDATE_ARM, detail::kU32, detail::kNoData, "CMD_EnterFlashUpdata()", detail::kNS | detail::kQC | detail::kQS},
  {Command::kEraseSectorARM, "CMD_EraseSectorARM", CMD_OP_ERASE_SECTOR_ARM, detail::kU8, detail::kNoData, "CMD_EraseSector()", detail::kNS | detail::kQC | detail::kQS},
  {Command::kSendFlashDataARM, "CMD_SendFlashDataARM", CMD_OP_SEND_FLASH_DATA_ARM, detail::kSendFlashDataARM, detail::kNoData, "CMD_SendFlashData()", detail::kNS | detail::kQC | detail::kQS},
  {Command::kWriteVerifyDataARM, "CMD_WriteVerifyDataARM", CMD_OP_WRITE_VERIFY_DATA_ARM, detail::kWriteVerifyDataARM, detail::kNoData, "CMD_WriteVerifyData()", detail::kNS | detail::kQC | detail::kQS},
  {Command::kUpdateFinishARM, "CMD_UpdateFinishARM", CMD_OP_UPDATE_FINISH_ARM, detail::kNoArgs, detail::kNoData, nullptr, detail::kQC},
  // The board restarts after these two instead of answering.
  {Command::kEnterFlashUpdateLPCModeIAP, "CMD_EnterFlashUpdateLPCModeIAP", 0, detail::kNoArgs, detail::kNoData, nullptr, 0},
  {Command::kSoftReset, "CMD_SoftReset", 0, detail::kU32, detail::kNoData, nullptr, 0},
  {Command::kEnterFlashUpdate, "CMD_EnterFlashUpdate", CMD_OP_ENTER_FLASH_UPDATE, detail::kU32, detail::kNoData, nullptr, 0},
  {Command::kEraseSector, "CMD_EraseSector", CMD_OP_ERASE_SECTOR, detail::kU8, detail::kNoData, nullptr, 0},
  // Opcode 16 goes by the name of the soft reset in both decoders' tables.
  {Command::kSendFlashData, "CMD_SendFlashData", CMD_OP_SEND_FLASH_DATA, detail::kSendFlashData, detail::kNoData, "CMD_SoftReset()", detail::kNC | detail::kNS | detail::kQC},
  {Command::kWriteVerifyData, "CMD_WriteVerifyData", CMD_OP_WRITE_VERIFY_DATA_ARM, detail::kWriteVerifyData, detail::kNoData, nullptr, 0},
  {Command::kInit, "CMD_Init", CMD_OP_INIT, detail::kInit, detail::kNoData, "CMD_Init()", detail::kNC | detail::kNS | detail::kQC | detail::kQS},
  {Command::kSetSystemState, "CMD_SetSystemState", CMD_OP_SET_SYSTEM_STATE, detail::kSetSystemState, detail::kNoData, "CMD_SetSystemState()", detail::kNC | detail::kNS | detail::kQC | detail::kQS},
  {Command::kSetMode, "CMD_SetMode", CMD_OP_SET_MODE, detail::kI32, detail::kNoData, "CMD_SetMode()", detail::kNC | detail::kNS | detail::kQC | detail::kQS},
  {Command::kExecCalibration, "CMD_ExecCalibration", CMD_OP_EXEC_CALIBRATION, detail::kExecCalibration, detail::kNoData, "CMD_ExecCalibration()", detail::kNC | detail::kNS | detail::kQC},
  {Command::kSetDSInversionMode, "CMD_SetDSInversionMode", CMD_OP_SET_DS_INVERSION_MODE, detail::kU8, detail::kNoData, nullptr, detail::kQC},
  {Command::kSetScanConfig, "CMD_SetScanConfig", CMD_OP_SET_SCAN_CONFIG, detail::kSetScanConfig, detail::kNoData, "CMD_SetScanConfig", detail::kNC | detail::kNS | detail::kQC},
  {Command::kSetReportConfig, "CMD_SetReportConfig", CMD_OP_SET_REPORT_CONFIG, detail::kU8, detail::kNoData, "CMD_SetReportConfig", detail::kNC | detail::kNS | detail::kQC},
  {Command::kSetPenModeConfig, "CMD_SetPenModeConfig", CMD_OP_SET_PEN_MODE_CONFIG, detail::kU16, detail::kNoData, "CMD_SetPenModeConfig()", detail::kNC | detail::kNS | detail::kQC},
  {Command::kSetTouchDetectParam, "CMD_SetTouchDetectParam", CMD_OP_SET_TOUCH_DETECT_PARAM, detail::kI32x7, detail::kNoData, "CMD_SetTouchDetectParam()", detail::kNC | detail::kQC},
  {Command::kSetTouchIDParam, "CMD_SetTouchIDParam", CMD_OP_SET_TOUCH_ID_PARAM, detail::kSetTouchIDParam, detail::kNoData, "CMD_SetTouchIDParam()", detail::kNC | detail::kQC},
  {Command::kSetParamExtId, "CMD_SetParamExtId", CMD_OP_SET_PARAM_EXT_ID, detail::kSetParamExtId, detail::kNoData, nullptr, detail::kQC | detail::kQS},
  {Command::kSetTouchIdMaxNum, "CMD_SetTouchIdMaxNum", CMD_OP_SET_TOUCH_ID_MAX_NUM, detail::kU8, detail::kNoData, "CMD_SetTouchIdMaxNum()", detail::kNS | detail::kQS},
  {Command::kSetReportPeriod, "CMD_SetReportPeriod", CMD_OP_SET_REPORT_PERIOD, detail::kI32x3, detail::kNoData, "CMD_SetReportPeriod()", detail::kNS | detail::kQS},
  {Command::kWriteReg, "CMD_WriteReg", CMD_OP_WRITE_REG, detail::kU8U8U8, detail::kNoData, "CMD_WriteReg()", detail::kNS | detail::kQS},
  // The value read comes back through the out byte and a register report.
  {Command::kReadReg, "CMD_ReadReg", 0, detail::kReadReg, detail::kNoData, nullptr, 0},
  {Command::kReset, "CMD_Reset", CMD_OP_RESET_LINE, detail::kI32, detail::kNoData, "CMD_Reset()", detail::kNS | detail::kQS},
  {Command::kOSCStart, "CMD_OSCStart", CMD_OP_OSC_START, detail::kI32, detail::kNoData, "CMD_OSCStart()", detail::kNS | detail::kQS},
  {Command::kSetBoundaryCheck, "CMD_SetBoundaryCheck", CMD_OP_SET_BOUNDARY_CHECK, detail::kI32, detail::kNoData, "CMD_SetBoundaryCheck()", detail::kNS | detail::kQS},
  {Command::kSetMapDataMode, "CMD_SetMapDataMode", CMD_OP_SET_MAP_DATA_MODE, detail::kU8U8, detail::kNoData, nullptr, 0},
  {Command::kScanControl, "CMD_ScanControl", CMD_OP_SCAN_CONTROL, detail::kU8, detail::kMapDescriptor, "CMD_ScanControl()", detail::kNC},
  {Command::kGetDcDump, "CMD_GetDcDump", CMD_OP_GET_DC_DUMP, detail::kGetDcDump, detail::kNoData, "CMD_GetDcDump()", detail::kNC | detail::kQC},
  {Command::kLPCSetConfig, "CMD_LPCSetConfig", CMD_OP_LPC_SET_CONFIG, detail::kU8, detail::kNoData, nullptr, 0},
  {Command::kLPCSetScreen, "CMD_LPCSetScreen", CMD_OP_LPC_SET_SCREEN, detail::kU8, detail::kNoData, nullptr, 0},
  {Command::kGetSystemState, "CMD_GetSystemState", CMD_OP_GET_SYSTEM_STATE, detail::kNoArgs, detail::kSystemState, "CMD_GetSystemState()", detail::kNC | detail::kNS},
  {Command::kGetMode, "CMD_GetMode", CMD_OP_GET_MODE, detail::kNoArgs, detail::kMode, "CMD_GetMode()", detail::kNC | detail::kNS},
  {Command::kGetDSInversionMode, "CMD_GetDSInversionMode", CMD_OP_GET_DS_INVERSION_MODE, detail::kNoArgs, detail::kMode, nullptr, detail::kQS},
  {Command::kGetScanConfig, "CMD_GetScanConfig", CMD_OP_GET_SCAN_CONFIG, detail::kNoArgs, detail::kSyncActiveIdle, "CMD_GetScanConfig", detail::kNC | detail::kNS},
  {Command::kGetReportConfig, "CMD_GetReportConfig", CMD_OP_GET_REPORT_CONFIG, detail::kNoArgs, detail::kReportConfig, "CMD_GetReportConfig", detail::kNC | detail::kNS},
  {Command::kGetPenModeConfig, "CMD_GetPenModeConfig", CMD_OP_GET_PEN_MODE_CONFIG, detail::kNoArgs, detail::kPenMode, "CMD_GetPenModeConfig()", detail::kNC | detail::kNS},
  {Command::kGetTouchDetectParam, "CMD_GetTouchDetectParam", CMD_OP_GET_TOUCH_DETECT_PARAM, detail::kNoArgs, detail::kTouchDetect, "CMD_GetTouchDetectParam()", detail::kNC},
  {Command::kGetTouchIDParam, "CMD_GetTouchIDParam", CMD_OP_GET_TOUCH_ID_PARAM, detail::kNoArgs, detail::kTouchId, "CMD_GetTouchIDParam()", detail::kNC},
  {Command::kGetParamExtId, "CMD_GetParamExtId", CMD_OP_GET_PARAM_EXT_ID, detail::kNoArgs, detail::kParamExtId, nullptr, 0},
  {Command::kGetTouchIdMaxNum, "CMD_GetTouchIdMaxNum", CMD_OP_GET_TOUCH_ID_MAX_NUM, detail::kNoArgs, detail::kTouchIdMaxNum, nullptr, 0},
  {Command::kGetReportPeriod, "CMD_GetReportPeriod", CMD_OP_GET_REPORT_PERIOD, detail::kNoArgs, detail::kSyncActiveIdle, "CMD_GetReportPeriod()", detail::kNS},
  {Command::kGetVersion, "CMD_GetVersion", CMD_OP_GET_VERSION, detail::kNoArgs, detail::kVersion, "CMD_GetVersion()", detail::kNS},
};
// clang-format on

inline constexpr size_t kCommandCount = static_cast<size_t>(Command::kCount);
static_assert(std::size(kCommands) == kCommandCount, "one row per command");
consteval bool RowsInOrder() {
  for (size_t i = 0; i < kCommandCount; ++i)
    if (static_cast<size_t>(kCommands[i].command) != i) return false;
  return true;
}
static_assert(RowsInOrder(), "rows in the order of the enumerators");
static_assert(kCommandCount < 128, "row numbers fit the opcode index");

constexpr const CommandInfo& Info(Command c) { return kCommands[static_cast<size_t>(c)]; }
// The name as a C string, for log texts (the rows' names are literals).
constexpr const char* NameText(Command c) { return Info(c).name.data(); }

// An integer argument as the C signature receives it: cut to its width.
constexpr int64_t CutToArg(Arg a, int64_t v) {
  switch (a) {
    case Arg::kI32: return static_cast<int32_t>(v);
    case Arg::kU8: return static_cast<uint8_t>(v);
    case Arg::kU16: return static_cast<uint16_t>(v);
    case Arg::kU32: return static_cast<uint32_t>(v);
    default: return v;
  }
}
constexpr bool IsIntegerArg(Arg a) {
  return a == Arg::kI32 || a == Arg::kU8 || a == Arg::kU16 || a == Arg::kU32;
}

// For each opcode the first row whose reply carries it, or -1.
inline constexpr std::array<int8_t, 256> kRowOfOpcode = [] {
  std::array<int8_t, 256> rows{};
  rows.fill(-1);
  for (size_t i = kCommandCount; i-- > 0;)
    if (kCommands[i].opcode != 0) rows[kCommands[i].opcode] = static_cast<int8_t>(i);
  return rows;
}();

// The first row whose reply carries `opcode`, or null.
constexpr const CommandInfo* ByOpcode(uint8_t opcode) {
  const int8_t row = kRowOfOpcode[opcode];
  return row < 0 ? nullptr : &kCommands[row];
}

// The row named `name` ("CMD_Init"), or null.
constexpr const CommandInfo* ByName(std::string_view name) {
  for (const CommandInfo& row : kCommands)
    if (row.name == name) return &row;
  return nullptr;
}

// The name a decoder's result line gives `opcode`: the row's reply name when
// `named_flag` is among its flags, else "unknown0" for opcode 0 and
// "unknown1" for every other code.
constexpr const char* ReplyName(uint8_t opcode, uint8_t named_flag) {
  const CommandInfo* row = ByOpcode(opcode);
  if (row && (row->flags & named_flag)) return row->reply_name;
  return opcode == 0 ? "unknown0" : "unknown1";
}

// Names of values the replies carry, as the log shows them; an index beyond
// the last named entry takes the last entry.
inline constexpr const char* kSystemStateNames[] = {"Sleep", "Deep-Sleep", "Active", "Idle",
                                                    "unknown"};
inline constexpr const char* kFlagNames[] = {"FALSE", "TRUE", "unknown"};
template <size_t N>
constexpr const char* NameOf(const char* const (&names)[N], uint64_t index) {
  return names[index < N ? index : N - 1];
}
constexpr const char* SystemStateName(uint64_t index) { return NameOf(kSystemStateNames, index); }
constexpr const char* FlagName(uint64_t index) { return NameOf(kFlagNames, index); }

// The end of the first `count` fields of a reply: the record must hold
// bytes [0, end) to carry them.
constexpr uint32_t FieldsEnd(std::span<const ReplyField> fields, size_t count) {
  uint32_t end = 0;
  for (size_t i = 0; i < count && i < fields.size(); ++i) {
    const uint32_t e = fields[i].offset + FieldWidth(fields[i].type);
    if (e > end) end = e;
  }
  return end;
}
constexpr uint32_t FieldsEnd(std::span<const ReplyField> fields) {
  return FieldsEnd(fields, fields.size());
}

}  // namespace cmdlib
