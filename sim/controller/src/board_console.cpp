// The settings the board keeps, as a table: for each setter the places its
// integer arguments go to in the board's state, and for each getter the
// places its reply carries, written in the order and widths of the command
// table's reply layout. Setters without a getter (line counts, calibration,
// the reset and oscillator lines, the boundary check, map mode, the LPC
// bridge's configuration and screen, the link configuration, the older
// flash forms) are kept for the test interface to read back.
#include <algorithm>
#include <type_traits>

#include "board.h"

namespace sim {
namespace {

using cmdlib::Command;

// A place in the board's state, read and written as an integer (written cut
// to the place's type).
struct Slot {
  int64_t (*get)(const BoardState&);
  void (*set)(BoardState&, int64_t);
};
template <auto M>
constexpr Slot kAt = {
    [](const BoardState& s) -> int64_t { return s.*M; },
    [](BoardState& s, int64_t v) {
      s.*M = static_cast<std::remove_reference_t<decltype(s.*M)>>(v);
    }};
template <auto M, size_t I>
constexpr Slot kAtIndex = {
    [](const BoardState& s) -> int64_t { return (s.*M)[I]; },
    [](BoardState& s, int64_t v) {
      (s.*M)[I] = static_cast<std::remove_reference_t<decltype((s.*M)[I])>>(v);
    }};

struct Setting {
  Command set;
  std::span<const Slot> args;  // where the setter's integer arguments go, in order
  Command get = Command::kCount;  // the getter that replies them, if any
  std::span<const Slot> reply = {};  // its reply's fields, when not `args`
};

using S = BoardState;
constexpr Slot kSystemState[] = {kAt<&S::system_state>, kAt<&S::auto_flag>, kAt<&S::state_time>};
constexpr Slot kMode[] = {kAt<&S::mode>};
constexpr Slot kInversion[] = {kAt<&S::inversion>};
constexpr Slot kTouchMax[] = {kAt<&S::touch_max>};
constexpr Slot kReportPeriod[] = {kAtIndex<&S::report_period, 0>, kAtIndex<&S::report_period, 1>,
                                  kAtIndex<&S::report_period, 2>};
constexpr Slot kScan[] = {kAt<&S::scan_sync>, kAt<&S::scan_active>, kAt<&S::scan_idle>};
constexpr Slot kReportConfig[] = {kAt<&S::report_touch_num>};
constexpr Slot kPen[] = {kAt<&S::pen_time>};
constexpr Slot kDetect[] = {kAtIndex<&S::touch_detect, 0>, kAtIndex<&S::touch_detect, 1>,
                            kAtIndex<&S::touch_detect, 2>, kAtIndex<&S::touch_detect, 3>,
                            kAtIndex<&S::touch_detect, 4>, kAtIndex<&S::touch_detect, 5>,
                            kAtIndex<&S::touch_detect, 6>};
// The getter packs both square-root flags into one byte and puts the maximum
// number before the gates.
constexpr Slot kSqrtBits = {
    [](const S& s) -> int64_t { return (s.touch_detect[4] ? 1 : 0) | (s.touch_detect[5] ? 2 : 0); },
    nullptr};
constexpr Slot kDetectReply[] = {kSqrtBits,  kDetect[6], kDetect[0],
                                 kDetect[1], kDetect[2], kDetect[3]};
constexpr Slot kTouchId[] = {kAt<&S::id_appc_x>, kAt<&S::id_appc_y>, kAt<&S::id_smoothing>,
                             kAt<&S::id_cord_s>, kAt<&S::id_cord_d>};
constexpr Slot kInit[] = {kAt<&S::id_cord_s>, kAt<&S::id_cord_d>, kAt<&S::reverse_only>};
constexpr Slot kCalibration[] = {kAt<&S::cal_factor>, kAt<&S::cal_frames>, kAt<&S::cal_mode>};
constexpr Slot kResetLine[] = {kAt<&S::reset_line>};
constexpr Slot kOscStart[] = {kAt<&S::osc_start>};
constexpr Slot kBoundaryCheck[] = {kAt<&S::boundary_check>};
constexpr Slot kMapMode[] = {kAt<&S::map_on>, kAt<&S::map_ext_sync>};
constexpr Slot kLpcConfig[] = {kAt<&S::lpc_config>};
constexpr Slot kScreen[] = {kAt<&S::screen>};
constexpr Slot kSpi[] = {kAt<&S::spi_clock>};
constexpr Slot kI2c[] = {kAt<&S::i2c_clock>, kAt<&S::i2c_address>};
constexpr Slot kFlashKey[] = {kAt<&S::flash_key>};
constexpr Slot kSector[] = {kAt<&S::erased_sector>};
constexpr Slot kFlashData[] = {kAt<&S::flash_offset>, kAt<&S::flash_checksum>};

constexpr Setting kSettings[] = {
    {Command::kSetSystemState, kSystemState, Command::kGetSystemState},
    {Command::kSetMode, kMode, Command::kGetMode},
    {Command::kSetDSInversionMode, kInversion, Command::kGetDSInversionMode},
    {Command::kSetTouchIdMaxNum, kTouchMax, Command::kGetTouchIdMaxNum},
    {Command::kSetReportPeriod, kReportPeriod, Command::kGetReportPeriod},
    {Command::kSetScanConfig, kScan, Command::kGetScanConfig},
    {Command::kSetReportConfig, kReportConfig, Command::kGetReportConfig},
    {Command::kSetPenModeConfig, kPen, Command::kGetPenModeConfig},
    {Command::kSetTouchDetectParam, kDetect, Command::kGetTouchDetectParam, kDetectReply},
    {Command::kSetTouchIDParam, kTouchId, Command::kGetTouchIDParam},
    // The line counts the board's maps then have, and the reverse flag.
    {Command::kInit, kInit},
    {Command::kExecCalibration, kCalibration},
    {Command::kReset, kResetLine},
    {Command::kOSCStart, kOscStart},
    {Command::kSetBoundaryCheck, kBoundaryCheck},
    {Command::kSetMapDataMode, kMapMode},
    {Command::kLPCSetConfig, kLpcConfig},
    {Command::kLPCSetScreen, kScreen},
    {Command::kSetSPIConfig, kSpi},
    {Command::kSetI2CConfig, kI2c},
    {Command::kEnterFlashUpdate, kFlashKey},
    {Command::kEraseSector, kSector},
    // The image of CMD_SendFlashData is not carried: offset and checksum.
    {Command::kSendFlashData, kFlashData},
    {Command::kWriteVerifyData, kFlashData},
};

constexpr size_t kMostReplied = 8;

consteval bool SettingsFitTheirRows() {
  for (const Setting& s : kSettings) {
    size_t ints = 0;
    for (cmdlib::Arg a : cmdlib::Info(s.set).args) ints += cmdlib::IsIntegerArg(a);
    if (s.args.size() != ints) return false;
    for (const Slot& slot : s.args)
      if (!slot.set) return false;
    const size_t replied = (s.reply.empty() ? s.args : s.reply).size();
    if (s.get != Command::kCount && replied != cmdlib::Info(s.get).reply.size()) return false;
    if (replied > kMostReplied) return false;
  }
  return true;
}
static_assert(SettingsFitTheirRows(), "a setting disagrees with its command's arguments or reply");

// The extraction parameters travel as fixed-point numbers in the reply: the
// factor of each of the 17 (0 for the integers), saturating at the field's
// range (script values reach here unchecked).
constexpr double kParamExtScale[] = {256, 256, 256, 512, 0,   0, 0, 0,  0,
                                     256, 256, 256, 256, 0,   0, 256, 256};
static_assert(std::size(kParamExtScale) == cmdlib::Info(Command::kGetParamExtId).reply.size());
static_assert(std::size(kParamExtScale) == cmdlib::Info(Command::kSetParamExtId).args.size());

int64_t Fixed(double v, double scale, cmdlib::Field type) {
  if (type == cmdlib::Field::kU16)
    return static_cast<uint16_t>(std::clamp(v * scale, 0.0, 65535.0));
  return static_cast<int16_t>(std::clamp(v * scale, -32768.0, 32767.0));
}

// Before any set, the getter answers the first part of the set as zeros.
constexpr size_t kParamExtUnsetBytes = 36;

}  // namespace

bool Board::ActSetting(const cmdlib::Call& c, std::vector<uint8_t>& data) {
  if (c.command == Command::kSetParamExtId) {
    // The 17 values in argument order, reals and integers as the row has them.
    state_.param_ext.clear();
    size_t i = 0, r = 0;
    for (cmdlib::Arg a : cmdlib::Info(c.command).args) {
      if (a == cmdlib::Arg::kReal)
        state_.param_ext.push_back(r < c.reals.size() ? c.reals[r++] : 0.0);
      else
        state_.param_ext.push_back(static_cast<double>(i < c.args.size() ? c.args[i++] : 0));
    }
    return true;
  }
  if (c.command == Command::kGetParamExtId) {
    data.clear();
    if (!state_.param_ext.empty()) {
      const auto fields = cmdlib::Info(c.command).reply;
      int64_t values[std::size(kParamExtScale)];
      for (size_t i = 0; i < std::size(values); ++i) {
        const double v = state_.param_ext[i];
        values[i] = kParamExtScale[i] == 0 ? static_cast<int64_t>(v)
                                           : Fixed(v, kParamExtScale[i], fields[i].type);
      }
      PutReply(data, c.command, values);
    }
    if (data.size() < kParamExtUnsetBytes) data.resize(kParamExtUnsetBytes, 0);
    return true;
  }
  for (const Setting& s : kSettings) {
    if (s.set == c.command) {
      for (size_t i = 0; i < s.args.size(); ++i)
        s.args[i].set(state_, i < c.args.size() ? c.args[i] : 0);
      if (c.command == Command::kExecCalibration) ++state_.cal_count;
      return true;
    }
    if (s.get == c.command) {
      const std::span<const Slot> reply = s.reply.empty() ? s.args : s.reply;
      int64_t values[kMostReplied] = {};
      for (size_t i = 0; i < reply.size(); ++i) values[i] = reply[i].get(state_);
      PutReply(data, c.command, std::span<const int64_t>(values, reply.size()));
      return true;
    }
  }
  return false;
}

}  // namespace sim
