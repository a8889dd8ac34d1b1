// The command list: setting up the parameter fields by the chosen command,
// and Send, one command-library call with the fields' values and one log line.
#include <cstdint>
#include <initializer_list>

#include "cmdlib/commands.h"
#include "console.h"
#include "log_format.h"
#include "version_up_ids.h"

namespace nubrio {
namespace {

// Every parameter field and label the set-up hides first.
constexpr int kParameterControls[] = {
    ids::kStateCombo,    ids::kAutoCheck,        ids::kStateTime,     ids::kStateTimeLabel,
    ids::kCheckSum,      ids::kCheckSumLabel,    ids::kParam1,        ids::kParam2,
    ids::kCoordSLabel,   ids::kCoordDLabel,      ids::kScanIdle,      ids::kJitterTh,
    ids::kMaxDisLabel,   ids::kJitterThLabel,    ids::kParam3,        ids::kParam4,
    ids::kAppcXLabel,    ids::kAppcYLabel,       ids::kSmoothingCheck, ids::kXth,
    ids::kYth,           ids::kXthLabel,         ids::kYthLabel,      ids::kXa,
    ids::kYa,            ids::kPxOff,            ids::kPyOff,         ids::kXaLabel,
    ids::kYaLabel,       ids::kPxOffLabel,       ids::kPyOffLabel,    ids::kThMax,
    ids::kKp,            ids::kThMaxLabel,       ids::kKpLabel,       ids::kA,
    ids::kB,             ids::kALabel,           ids::kBLabel,        ids::kModeCombo,
    ids::kModeLabel,     ids::kCalModeCombo,     ids::kCalFactorLabel, ids::kFrameCountLabel,
    ids::kCalModeLabel,  ids::kInversionCombo,   ids::kXSqrtCheck,    ids::kYSqrtCheck,
    ids::kMaxTouchCombo, ids::kXGateALabel,      ids::kXGateBLabel,   ids::kYGateALabel,
    ids::kYGateBLabel,   ids::kSyncCheck,        ids::kActiveLabel,   ids::kIdleLabel,
    ids::kTouchNumCombo, ids::kTouchNumLabel,    ids::kReverseOnlyCheck,
    ids::kLoadConsoleFirmware, ids::kConsoleFirmwarePath, ids::kDetectTimeLabel,
    ids::kSpare1035,     ids::kSpare1036,        ids::kSpare1037,     ids::kSpare1065,
    ids::kSpare1066,
};

// The extraction parameters' labels and fields.
constexpr int kExtractionControls[] = {
    ids::kCoordSLabel, ids::kCoordDLabel, ids::kParam1,      ids::kParam2,      ids::kMaxDisLabel,
    ids::kScanIdle,    ids::kJitterThLabel, ids::kJitterTh,  ids::kAppcXLabel,  ids::kAppcYLabel,
    ids::kParam3,      ids::kParam4,      ids::kSmoothingCheck, ids::kXthLabel, ids::kYthLabel,
    ids::kXaLabel,     ids::kYaLabel,     ids::kPxOffLabel,  ids::kPyOffLabel,  ids::kThMaxLabel,
    ids::kKpLabel,     ids::kALabel,      ids::kBLabel,      ids::kXth,         ids::kYth,
    ids::kThMax,       ids::kKp,          ids::kXa,          ids::kYa,          ids::kPxOff,
    ids::kPyOff,       ids::kA,           ids::kB,
};

void ShowAll(ConsoleControls& c, std::initializer_list<int> controls) {
  for (int id : controls) c.Show(id, true);
}

}  // namespace

void Console::CalModeChanged(ConsoleControls& c) {
  const int sel = c.GetCurSel(ids::kCalModeCombo);
  // Force Start takes only the factor; Force End neither.
  c.Enable(ids::kParam2, sel != 2);
  c.Enable(ids::kScanIdle, sel != 1 && sel != 2);
}

void Console::SetUpFields(ConsoleControls& c) {
  const int entry = c.GetCurSel(ids::kCommandList);
  c.Enable(ids::kParam2, true);
  c.Enable(ids::kScanIdle, true);
  for (int id : kParameterControls) c.Show(id, false);
  // The getters called here are not logged; their answers fill the fields.
  switch (ConsoleCode(entry)) {
    case CMD_OP_SET_SYSTEM_STATE:
      CMD_GetSystemState();
      [[fallthrough]];
    case CMD_OP_GET_SYSTEM_STATE:
      ShowAll(c, {ids::kStateCombo, ids::kAutoCheck, ids::kStateTime});
      break;
    case CMD_OP_SET_MODE:
      CMD_GetMode();
      [[fallthrough]];
    case CMD_OP_GET_MODE:
      ShowAll(c, {ids::kModeCombo, ids::kModeLabel});
      break;
    case CMD_OP_EXEC_CALIBRATION:
      c.SetText(ids::kParam2, "7");
      c.SetText(ids::kScanIdle, "4");
      ShowAll(c, {ids::kModeLabel, ids::kParam2, ids::kScanIdle, ids::kCalModeCombo,
                  ids::kCalFactorLabel, ids::kFrameCountLabel});
      CalModeChanged(c);
      break;
    case CMD_OP_SET_DS_INVERSION_MODE:
    case CMD_OP_GET_DS_INVERSION_MODE:
      ShowAll(c, {ids::kModeLabel, ids::kInversionCombo});
      break;
    case CMD_OP_SET_PARAM_EXT_ID:
      c.SetText(ids::kParam1, "1.5");
      c.SetText(ids::kParam2, "1.5");
      for (int id : kExtractionControls) c.Show(id, true);
      break;
    case CMD_OP_ENTER_FLASH_UPDATE:
    case CMD_OP_ERASE_SECTOR:
      if (entry == 13) {
        c.SetText(ids::kStateTime, "");
        c.Show(ids::kStateTime, true);
        c.SetText(ids::kStateTimeLabel, "KeyCode(Hex)");
      } else if (entry == 14) {
        c.SetText(ids::kStateTime, "0");
        c.SetText(ids::kStateTimeLabel, "SectorNum");
      }
      break;
    case CMD_OP_SEND_FLASH_DATA:
      if (entry == 15) ShowAll(c, {ids::kLoadConsoleFirmware, ids::kConsoleFirmwarePath});
      c.SetText(ids::kStateTime, "0");
      c.SetText(ids::kCheckSum, "00");
      c.SetText(ids::kStateTimeLabel, "Offset");
      c.SetText(ids::kCheckSumLabel, "CheckSum(Hex)");
      break;
    case CMD_OP_SET_SCAN_CONFIG:
    case CMD_OP_GET_SCAN_CONFIG:
      ShowAll(c, {ids::kSyncCheck, ids::kParam2, ids::kScanIdle, ids::kActiveLabel, ids::kIdleLabel});
      break;
    case CMD_OP_SET_REPORT_CONFIG:
      CMD_GetReportConfig();
      [[fallthrough]];
    case CMD_OP_GET_REPORT_CONFIG:
      ShowAll(c, {ids::kTouchNumCombo, ids::kTouchNumLabel});
      break;
    case CMD_OP_SET_PEN_MODE_CONFIG:
      CMD_GetPenModeConfig();
      [[fallthrough]];
    case CMD_OP_GET_PEN_MODE_CONFIG:
      ShowAll(c, {ids::kParam1, ids::kDetectTimeLabel});
      break;
    case CMD_OP_SET_TOUCH_DETECT_PARAM:
      CMD_GetTouchDetectParam();
      [[fallthrough]];
    case CMD_OP_GET_TOUCH_DETECT_PARAM:
      ShowAll(c, {ids::kParam1, ids::kParam2, ids::kParam3, ids::kParam4, ids::kXGateALabel,
                  ids::kXGateBLabel, ids::kYGateALabel, ids::kYGateBLabel, ids::kXSqrtCheck,
                  ids::kYSqrtCheck, ids::kMaxTouchCombo});
      break;
    case CMD_OP_GET_TOUCH_ID_PARAM:
      CMD_GetTouchIDParam();
      [[fallthrough]];
    case CMD_OP_SET_TOUCH_ID_PARAM:
      ShowAll(c, {ids::kParam1, ids::kParam2, ids::kParam3, ids::kParam4, ids::kCoordSLabel,
                  ids::kCoordDLabel, ids::kAppcXLabel, ids::kAppcYLabel, ids::kSmoothingCheck});
      break;
    default:
      // Init, GetVersion and the codes without a row show nothing.
      break;
  }
}

void Console::Send(ConsoleControls& c) { Dispatch(c, ConsoleCode(c.GetCurSel(ids::kCommandList))); }

void Console::Dispatch(ConsoleControls& c, int code) {
  c.ReadControls();
  ReadLines(c);
  const platform::LocalTime t = platform::LocalNow();
  int32_t result = -1;
  std::string text;
  auto dec = [&](int id) { return DecimalOf(c.GetText(id)); };
  auto u8 = [&](int id) { return static_cast<uint8_t>(dec(id)); };
  auto u16 = [&](int id) { return static_cast<uint16_t>(dec(id)); };
  auto i32 = [&](int id) { return static_cast<int32_t>(dec(id)); };
  auto hex8 = [&](int id) { return static_cast<uint8_t>(HexOf(c.GetText(id))); };
  auto real = [&](int id) { return RealOf(c.GetText(id)); };
  auto check = [&](int id) { return c.IsChecked(id) ? 1 : 0; };
  auto sel = [&](int id) { return c.GetCurSel(id); };
  switch (code) {
    case CMD_OP_INIT: {
      const uint8_t sense = u8(ids::kParam1), drive = u8(ids::kParam2);
      const int reverse = check(ids::kReverseOnlyCheck);
      result = CMD_Init(sense, drive, reverse);
      text = Format("CMD_Init(%d,%d,%s)", sense, drive, cmdlib::FlagName(reverse));
      if (result == 0) {
        sense_lines = static_cast<uint16_t>(sense - 1);
        drive_lines = u16(ids::kParam2);
      }
      break;
    }
    case CMD_OP_SET_SYSTEM_STATE: {
      const int state = sel(ids::kStateCombo), autoflag = check(ids::kAutoCheck);
      const uint16_t time = u16(ids::kStateTime);
      result = CMD_SetSystemState(state, autoflag, time);
      text = Format("CMD_SetSystemState(%s,%s,%d)", cmdlib::SystemStateName(static_cast<uint64_t>(state)),
                    cmdlib::FlagName(static_cast<uint64_t>(autoflag)), time);
      break;
    }
    case CMD_OP_GET_SYSTEM_STATE:
      result = CMD_GetSystemState();
      text = "CMD_GetSystemState()";
      break;
    case CMD_OP_SET_MODE: {
      const int mode = sel(ids::kModeCombo);
      result = CMD_SetMode(mode);
      text = Format("CMD_SetMode(Mode=%d)", mode);
      break;
    }
    case CMD_OP_GET_MODE:
      result = CMD_GetMode();
      text = "CMD_GetMode()";
      break;
    case CMD_OP_EXEC_CALIBRATION: {
      const int mode = sel(ids::kCalModeCombo);
      uint8_t factor = 0;
      uint16_t frames = 0;
      if (mode == 1) {
        factor = u8(ids::kParam2);
      } else if (mode != 2) {
        factor = u8(ids::kParam2);
        frames = u16(ids::kScanIdle);
      }
      result = CMD_ExecCalibration(factor, frames, static_cast<uint8_t>(mode));
      text = Format("CMD_ExecCalibration(CalFactor=%d, NumFrame=%d, Mode=%d)", factor, frames,
                    static_cast<uint8_t>(mode));
      break;
    }
    case CMD_OP_SET_DS_INVERSION_MODE: {
      const auto mode = static_cast<uint8_t>(sel(ids::kInversionCombo));
      result = CMD_SetDSInversionMode(mode);
      text = Format("CMD_SetDSInversionMode(Mode=%d)", mode);
      break;
    }
    case CMD_OP_GET_DS_INVERSION_MODE:
      result = CMD_GetDSInversionMode();
      text = "CMD_GetDSInversionMode()";
      break;
    case CMD_OP_GET_TOUCH_ID_MAX_NUM:
      result = CMD_GetTouchIdMaxNum();
      text = "CMD_GetTouchIdMaxNum()";
      break;
    case 10:
      // The library has no call for it: logged as failed.
      text = "CMD_GetTouchInfoOverFlow()";
      break;
    case CMD_OP_SET_PARAM_EXT_ID:
      result = CMD_SetParamExtId(real(ids::kParam1), real(ids::kParam2), real(ids::kScanIdle),
                                 real(ids::kJitterTh), u8(ids::kParam3), u8(ids::kParam4),
                                 static_cast<uint8_t>(check(ids::kSmoothingCheck)), u8(ids::kXth),
                                 u8(ids::kYth), real(ids::kXa), real(ids::kYa), real(ids::kPxOff),
                                 real(ids::kPyOff), u16(ids::kThMax), u16(ids::kKp), real(ids::kA),
                                 real(ids::kB));
      text = "CMD_SetParamExtId";
      break;
    case CMD_OP_GET_PARAM_EXT_ID:
      result = CMD_GetParamExtId();
      text = "CMD_GetParamExtId()";
      break;
    case CMD_OP_ENTER_FLASH_UPDATE: {
      const auto key = static_cast<uint32_t>(HexOf(c.GetText(ids::kStateTime)));
      result = CMD_EnterFlashUpdate(key);
      text = Format("CMD_EnterFlashUpdate(0x%0X)", key);
      break;
    }
    case CMD_OP_ERASE_SECTOR: {
      const uint8_t sector = u8(ids::kStateTime);
      result = CMD_EraseSector(sector);
      text = Format("CMD_EraseSector(%d)", sector);
      break;
    }
    case CMD_OP_SEND_FLASH_DATA: {
      const std::string path = c.GetText(ids::kConsoleFirmwarePath);
      bool opened = false;
      auto image = LoadFlashImage(path, opened);
      if (!opened) {
        c.ShowMessage("Can't open file(" + path + ")", MessageIcon::kStop);
        return;
      }
      if (!image) return;  // too large to hold: no call and no line
      const uint16_t offset = u16(ids::kStateTime);
      const uint8_t sum = hex8(ids::kCheckSum);
      result = CMD_SendFlashData(image->data(), offset, sum);
      text = Format("CMD_SendFlashData(%d, 0x%0X)", offset, sum);
      break;
    }
    case CMD_OP_SET_SCAN_CONFIG: {
      const auto sync = static_cast<uint8_t>(check(ids::kSyncCheck));
      const auto active = static_cast<uint32_t>(dec(ids::kParam2));
      const auto idle = static_cast<uint32_t>(dec(ids::kScanIdle));
      result = CMD_SetScanConfig(sync, active, idle);
      text = Format("CMD_SetScanConfig(Sync=%d, Active=%d, Idle=%d)", sync,
                    static_cast<int32_t>(active), static_cast<int32_t>(idle));
      break;
    }
    case CMD_OP_GET_SCAN_CONFIG:
      result = CMD_GetScanConfig();
      text = "CMD_GetScanConfig()";
      break;
    case CMD_OP_SET_REPORT_CONFIG: {
      const auto n = static_cast<uint8_t>(sel(ids::kTouchNumCombo));
      result = CMD_SetReportConfig(n);
      text = Format("CMD_SetReportConfig(Max Touch=%d)", n);
      break;
    }
    case CMD_OP_GET_REPORT_CONFIG:
      result = CMD_GetReportConfig();
      text = "CMD_GetReportConfig()";
      break;
    case CMD_OP_SET_PEN_MODE_CONFIG: {
      const uint16_t time = u16(ids::kParam1);
      result = CMD_SetPenModeConfig(time);
      text = Format("CMD_SetPenModeConfig(Time=%d)", time);
      break;
    }
    case CMD_OP_GET_PEN_MODE_CONFIG:
      result = CMD_GetPenModeConfig();
      text = "CMD_GetPenModeConfig()";
      break;
    case CMD_OP_SET_TOUCH_DETECT_PARAM: {
      const int32_t xa = i32(ids::kParam1), xb = i32(ids::kParam2), ya = i32(ids::kParam3),
                    yb = i32(ids::kParam4), xs = check(ids::kXSqrtCheck),
                    ys = check(ids::kYSqrtCheck), max = sel(ids::kMaxTouchCombo);
      result = CMD_SetTouchDetectParam(xa, xb, ya, yb, xs, ys, max);
      text = Format("CMD_SetTouchDetectParam( XSqrt=%d, YSqrt=%d, Max Num=%d, XGateA=%d, XGateB=%d, "
                    "YGateA=%d, YGateB=%d )",
                    xs, ys, max, xa, xb, ya, yb);
      break;
    }
    case CMD_OP_GET_TOUCH_DETECT_PARAM:
      result = CMD_GetTouchDetectParam();
      text = "CMD_GetTouchDetectParam()";
      break;
    case CMD_OP_SET_TOUCH_ID_PARAM: {
      const uint8_t ax = u8(ids::kParam3), ay = u8(ids::kParam4);
      const auto smoothing = static_cast<uint8_t>(check(ids::kSmoothingCheck));
      const uint16_t cs = u16(ids::kParam1), cd = u16(ids::kParam2);
      result = CMD_SetTouchIDParam(ax, ay, smoothing, cs, cd);
      text = Format("CMD_SetTouchIDParam( AppcX=%d, AppcY=%d, Smoothing=%d, Cord_S=%d, Cord_D=%d )",
                    ax, ay, smoothing, cs, cd);
      break;
    }
    case CMD_OP_GET_TOUCH_ID_PARAM:
      result = CMD_GetTouchIDParam();
      text = "CMD_GetTouchIDParam()";
      break;
    case CMD_OP_GET_VERSION:
      result = CMD_GetVersion();
      text = "CMD_GetVersion()";
      break;
    case CMD_OP_WRITE_VERIFY_DATA_ARM: {
      const uint16_t offset = u16(ids::kStateTime);
      const uint8_t sum = hex8(ids::kCheckSum);
      result = CMD_WriteVerifyData(offset, sum);
      text = Format("CMD_WriteVerifyData(%d, 0x%0X)", offset, sum);
      break;
    }
    default:
      // No call: an empty line with the failure.
      break;
  }
  c.log().LogResult(text, result, t);
  ShowLines(c);
  c.WriteControls();
}

}  // namespace nubrio
