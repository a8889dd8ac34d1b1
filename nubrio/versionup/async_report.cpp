#include "nubrio/versionup/async_report.h"

#include <algorithm>
#include <optional>

#include "cmdlib/backend.h"
#include "nubrio/app/log_format.h"
#include "nubrio/console/dc_map_output.h"
#include "platform/clock.h"

namespace nubrio {
namespace {

// Offsets of a report that every kind shares.
constexpr uint32_t kOffOpcode = 22;  // command reply: the opcode answered
constexpr uint32_t kOffResult = 23;  // command reply: 0 success, else the failure code
constexpr uint32_t kOffTouchHead = 22;  // touch report: count and Reverse flag
constexpr uint32_t kOffScanTime = 27;   // touch report, SPI(LPC): 0.1 ms units
constexpr uint32_t kOffFirstTouch = 29;
constexpr uint32_t kTouchRecordSize = 9;

// Reads the little-endian fields of one record, never past its length.
class MesReader {
 public:
  explicit MesReader(const CMD_ASYNC_MES* mes)
      : bytes_(mes->bytes), length_(cmdlib::MesLength(mes)) {}
  uint32_t length() const { return length_; }
  // True when bytes [0, end) lie inside the record.
  bool Holds(uint32_t end) const { return end <= length_; }
  uint8_t U8(uint32_t off) const { return bytes_[off]; }
  int8_t S8(uint32_t off) const { return static_cast<int8_t>(bytes_[off]); }
  uint16_t U16(uint32_t off) const {
    return static_cast<uint16_t>(bytes_[off] | bytes_[off + 1] << 8);
  }
  int16_t S16(uint32_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(uint32_t off) const {
    return static_cast<uint32_t>(U16(off)) | static_cast<uint32_t>(U16(off + 2)) << 16;
  }
  int32_t S32(uint32_t off) const { return static_cast<int32_t>(U32(off)); }

 private:
  const uint8_t* bytes_;
  uint32_t length_;
};

// One report's output: every timed line carries the time the report was
// taken up.
struct Out {
  PanelOps& panel;
  // Taken at the first timed line of the report, so that the many reports
  // that write none (flash answers) cost no clock reading.
  mutable std::optional<platform::LocalTime> time;
  void Timed(const std::string& text) const {
    if (!time) time = platform::LocalNow();
    panel.LogQueued(text, *time);
  }
  void Raw(const std::string& text) const { panel.LogQueuedRaw(text); }
  // A report that ends before a field it announces.
  void Short(const char* what, uint32_t code, uint32_t held, uint32_t needed) const {
    Timed(Format("ASYNC : ** Short %s [0x%02X] : %u bytes, %u needed **", what, code, held,
                 needed));
  }
};

template <size_t N>
const char* Last(const char* const (&table)[N], uint32_t index) {
  return table[std::min<size_t>(index, N - 1)];
}

// ---- command replies ---------------------------------------------------------

struct ReplyDecoder {
  uint8_t opcode;
  uint32_t needs;  // the record must hold bytes [0, needs)
  void (*decode)(const MesReader& r, const Out& out);
};

void DecodeSystemState(const MesReader& r, const Out& o) {
  uint8_t state = r.U8(26), autoflag = r.U8(27);
  uint16_t time = r.U16(28);
  o.Raw(Format("State=%s,Auto=%s,Time(ms)=%d", StateName(state), AutoName(autoflag), time));
  o.panel.SetComboSelection(ids::kStateCombo, state);
  o.panel.SetCheck(ids::kAutoCheck, autoflag != 0);
  o.panel.SetControlText(ids::kStateTime, Format("%d", time));
}

void DecodeMode(const MesReader& r, const Out& o) {
  uint8_t mode = r.U8(26);
  o.Raw(Format("Mode=%s(%d)", ModeName(mode), mode));
  o.panel.SetComboSelection(ids::kModeCombo, mode);
}

void DecodeInversion(const MesReader& r, const Out& o) {
  uint8_t index = r.U8(26);
  const char* name = InversionName(index);
  if (!name) {
    o.Raw(Format("(Err)Invalid Param=(%d)", index));
    return;
  }
  o.Raw(Format("Mode=%s(%d)", name, index));
  o.panel.SetComboSelection(ids::kInversionCombo, index);
}

void DecodeTouchIdMaxNum(const MesReader& r, const Out& o) {
  o.Raw(Format("MaxTouchNum=%d", r.U8(24)));
}

void DecodeParamExtId(const MesReader& r, const Out& o) {
  o.Raw(Format("Coord_S = %5.3lf, Coord_D = %5.3lf, MaxDis = %5.3lf, JitterTh = %5.3lf, "
               "APPCX = %d, APPCY = %d, Smoothing = %d",
               r.S16(25) / 256.0, r.S16(27) / 256.0, r.S16(29) / 256.0, r.S16(31) / 512.0,
               r.S8(33), r.S8(34), r.U8(35)));
}

void DecodeScanConfig(const MesReader& r, const Out& o) {
  uint8_t sync = r.U8(26);
  uint32_t active = r.U32(27), idle = r.U32(31);
  o.Raw(Format("Sync=%d, Active=%u, Idle=%u", sync, active, idle));
  o.panel.SetCheck(ids::kSyncCheck, sync != 0);
  o.panel.SetControlText(ids::kParam2, Format("%u", active));
  o.panel.SetControlText(ids::kScanIdle, Format("%u", idle));
}

void DecodeReportConfig(const MesReader& r, const Out& o) {
  uint8_t n = r.U8(26);
  o.Raw(Format("Touch Num=%d", n));
  o.panel.SetComboSelection(ids::kTouchNumCombo, n);
}

void DecodePenMode(const MesReader& r, const Out& o) {
  uint16_t t = r.U16(26);
  o.Raw(Format("Pen Detect Time=%d", t));
  o.panel.SetControlText(ids::kParam1, Format("%d", t));
}

void DecodeTouchDetect(const MesReader& r, const Out& o) {
  uint8_t sqrt = r.U8(26), max = r.U8(27);
  uint8_t xa = r.U8(28), xb = r.U8(29), ya = r.U8(30), yb = r.U8(31);
  o.Raw(Format("X Sqrt=%d, Y Sqrt=%d, MaxTouchNum=%d, XGateA=%d, XGateB=%d, YGateA=%d, "
               "YGateB=%d",
               sqrt & 1, (sqrt >> 1) & 1, max, xa, xb, ya, yb));
  o.panel.SetCheck(ids::kXSqrtCheck, (sqrt & 1) != 0);
  o.panel.SetCheck(ids::kYSqrtCheck, (sqrt & 2) != 0);
  o.panel.SetComboSelection(ids::kMaxTouchCombo, max);
  o.panel.SetControlText(ids::kParam1, Format("%d", xa));
  o.panel.SetControlText(ids::kParam2, Format("%d", xb));
  o.panel.SetControlText(ids::kParam3, Format("%d", ya));
  o.panel.SetControlText(ids::kParam4, Format("%d", yb));
}

void DecodeTouchId(const MesReader& r, const Out& o) {
  uint8_t ax = r.U8(26), ay = r.U8(27), smoothing = r.U8(28);
  int16_t cs = r.S16(29), cd = r.S16(31);
  o.Raw(Format("AppcX=%d, AppcY=%d, Smoothing=%d, Cord_S=%d, Cord_D=%d", ax, ay, smoothing, cs,
               cd));
  o.panel.SetControlText(ids::kParam3, Format("%d", ax));
  o.panel.SetControlText(ids::kParam4, Format("%d", ay));
  o.panel.SetCheck(ids::kSmoothingCheck, smoothing != 0);
  o.panel.SetControlText(ids::kParam1, Format("%d", cs));
  o.panel.SetControlText(ids::kParam2, Format("%d", cd));
}

const ReplyDecoder kDecoders[] = {
    {CMD_OP_GET_SYSTEM_STATE, 30, DecodeSystemState},
    {CMD_OP_GET_MODE, 27, DecodeMode},
    {CMD_OP_GET_DS_INVERSION_MODE, 27, DecodeInversion},
    {CMD_OP_GET_TOUCH_ID_MAX_NUM, 25, DecodeTouchIdMaxNum},
    {CMD_OP_GET_PARAM_EXT_ID, 36, DecodeParamExtId},
    {CMD_OP_GET_SCAN_CONFIG, 35, DecodeScanConfig},
    {CMD_OP_GET_REPORT_CONFIG, 27, DecodeReportConfig},
    {CMD_OP_GET_PEN_MODE_CONFIG, 28, DecodePenMode},
    {CMD_OP_GET_TOUCH_DETECT_PARAM, 32, DecodeTouchDetect},
    {CMD_OP_GET_TOUCH_ID_PARAM, 33, DecodeTouchId},
};

// The map descriptor (start flag to drive lines, bytes 26 to 33).
constexpr uint32_t kDescriptorEnd = 34;
// Revision words at 26 and 30, NXP version at 42.
constexpr uint32_t kVersionEnd = 46;

bool IsFlashReply(uint8_t op) {
  return op >= CMD_OP_ENTER_FLASH_UPDATE_ARM && op <= CMD_OP_UPDATE_FINISH_ARM;
}

bool CarriesNoData(uint8_t op) {
  switch (op) {
    case 1: case 2: case 4: case 6: case 7: case 11: case 16: case 17: case 21: case 35:
    case 67: case 69: case 72:
      return true;
    default:
      return IsFlashReply(op);
  }
}

// Commands the console names in full in their result line.
const char* TouchCommandName(uint8_t op) {
  switch (op) {
    case 67: return "CMD_SetTouchDetectParam()";
    case 68: return "CMD_GetTouchDetectParam()";
    case 69: return "CMD_SetTouchIDParam()";
    case 70: return "CMD_GetTouchIDParam()";
    case 71: return "CMD_ScanControl()";
    case 72: return "CMD_GetDcDump()";
    default: return nullptr;
  }
}

// The result line of a reply, and the update worker's response event for the
// answers it waits for.
void ReplyResult(uint8_t op, uint8_t result, PanelOps& panel, UpdateState& state,
                 const Out& o) {
  const bool ok = result == 0;
  if (op == CMD_OP_GET_VERSION) return;
  if (IsFlashReply(op)) {
    if (!ok) state.abort = 1;
    state.SignalResponse();
    return;
  }
  if (op == CMD_OP_SET_SYSTEM_STATE) {
    o.Timed(ok ? "CMD_SetSystemState() -> Result SUCCESS"
               : Format("CMD_SetSystemState() -> Result Failure(%d)", result));
    if (state.update_running) {
      if (!ok) state.abort = 1;
      state.SignalResponse();
    }
    return;
  }
  if (ok && op == CMD_OP_SCAN_CONTROL && panel.traditional_format()) return;
  const char* name = TouchCommandName(op);
  if (!name) name = CommandName(op);
  o.Timed(ok ? Format("%s -> Result SUCCESS", name)
             : Format("%s -> Result Failure(%d)", name, result));
}

void VersionReply(const MesReader& r, PanelOps& panel, UpdateState& state, const Out& o) {
  if (!r.Holds(kVersionEnd)) {
    o.Short("reply", CMD_OP_GET_VERSION, r.length(), kVersionEnd);
  } else {
    uint32_t revision = std::max<uint32_t>(r.U32(26) & 0xFFFFu, r.U32(30));
    uint32_t nxp = r.U32(42);
    switch (state.version_display_mode.load()) {
      case kDeviceArm:
        o.Raw(Format("Firmware Version = r%u", revision));
        panel.SetControlText(ids::kVersionText, Format("Firmware = r%03u", revision));
        break;
      case kDeviceNxpArm:
        o.Raw(Format("Firmware Version = r%u,  NXP = %08X", revision, nxp));
        panel.SetControlText(ids::kVersionText,
                             Format("Firmware = r%03u,  NXP = %08X", revision, nxp));
        break;
      default:
        o.Raw(Format("Ver = %08X", nxp));
        panel.SetControlText(ids::kVersionText, Format("%08X", nxp));
        break;
    }
  }
  // The version reply ends the Version Check: the driver it started stops,
  // also when the reply came short.
  panel.ReadControls();
  platform::WaitMs(300);
  panel.set_driver_running(true);
  panel.DriverStartStop();
}

void CommandReply(const CMD_ASYNC_MES* mes, const MesReader& r, PanelOps& panel,
                  UpdateState& state, const Out& o) {
  if (!r.Holds(kOffResult + 1)) {
    o.Short("report", CMD_KIND_REPLY, r.length(), kOffResult + 1);
    return;
  }
  const uint8_t op = r.U8(kOffOpcode);
  ReplyResult(op, r.U8(kOffResult), panel, state, o);
  if (CarriesNoData(op)) return;
  if (op == CMD_OP_GET_VERSION) return VersionReply(r, panel, state, o);
  if (op == CMD_OP_SCAN_CONTROL) {
    if (!r.Holds(kDescriptorEnd)) return o.Short("reply", op, r.length(), kDescriptorEnd);
    if (auto* map = panel.dc_map_output()) map->DescriptorReply(mes);
    return;
  }
  for (const ReplyDecoder& d : kDecoders) {
    if (d.opcode != op) continue;
    if (!r.Holds(d.needs)) return o.Short("reply", op, r.length(), d.needs);
    return d.decode(r, o);
  }
  o.Raw("Unknown OpCode");
}

// ---- touch reports -------------------------------------------------------------

struct Touch {
  uint32_t id, status, x, y, z;
  uint32_t w, h;  // SPI(LPC) layout
  uint32_t size;  // the other layout
};

Touch SpiLpcTouch(const MesReader& r, uint32_t off) {
  Touch t{};
  t.id = r.U8(off);
  t.status = r.U8(off + 1) & 0x0F;
  t.x = r.U16(off + 2);
  t.y = r.U16(off + 4);
  t.w = r.U8(off + 6) >> 4;
  t.h = r.U8(off + 6) & 0x0F;
  t.z = r.U16(off + 7);
  return t;
}

Touch OtherTouch(const MesReader& r, uint32_t off) {
  Touch t{};
  t.status = r.U8(off) >> 4;
  t.id = r.U8(off) & 0x0F;
  t.x = r.U16(off + 1);
  t.y = r.U16(off + 3);
  t.size = r.U8(off + 5);
  t.z = r.U16(off + 6);
  return t;
}

std::string TraditionalTouch(const Touch& t) {
  const char* state = nullptr;
  if (t.status == 8) state = "LUMO_STATUS_UP";
  else if (t.status == 6) state = "LUMO_STATUS_DOWN";
  else if (t.status <= 5) state = "LUMO_STATUS_HOLD";
  if (!state) return Format("TP PLOT:x = %u, y = %u, val = %5u, unknown STATUS", t.x, t.y, t.z);
  return Format("TP PLOT:x = %u, y = %u, val = %5u, ID = %u, %s", t.x, t.y, t.z, t.id, state);
}

void TouchReport(const MesReader& r, PanelOps& panel, const Out& o) {
  if (!r.Holds(kOffTouchHead + 1)) {
    o.Short("report", CMD_KIND_TOUCH, r.length(), kOffTouchHead + 1);
    return;
  }
  const uint8_t head = r.U8(kOffTouchHead);
  const uint32_t n = head & 0x3F;
  const uint32_t reverse = (head >> 6) & 1;
  if (n == 0) {
    if (panel.force_touch_info()) o.Timed("numTouch = 0");
    return;
  }
  const bool spi_lpc = panel.serial_mode() == CMD_SERIAL_SPI_LPC;
  const bool traditional = panel.traditional_format();
  uint32_t records = n;
  if (spi_lpc) {
    if (!r.Holds(kOffScanTime + 2)) {
      o.Short("report", CMD_KIND_TOUCH, r.length(), kOffScanTime + 2);
      return;
    }
    o.Timed(Format("Scan Time=%5.1lf ms", r.U16(kOffScanTime) / 10.0));
    // More than five touches travel with their record count in `count`.
    if (n > 5) records = static_cast<uint32_t>(std::max(0, r.S32(CMD_MES_OFF_COUNT)));
  }
  // The last byte of a record in the other layout is unused and need not be there.
  const uint32_t used = spi_lpc ? kTouchRecordSize : kTouchRecordSize - 1;
  // The records that fit are printed; the rest of the claim is reported.
  const uint64_t needed = kOffFirstTouch + uint64_t{records} * kTouchRecordSize -
                          (kTouchRecordSize - used);
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t at = kOffFirstTouch + i * kTouchRecordSize;
    if (!r.Holds(at + used)) {
      o.Short("report", CMD_KIND_TOUCH, r.length(),
              static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX)));
      return;
    }
    const Touch t = spi_lpc ? SpiLpcTouch(r, at) : OtherTouch(r, at);
    if (traditional) {
      o.Timed(TraditionalTouch(t));
    } else if (spi_lpc) {
      o.Timed(Format("ID=%02u, Status=%02u, x=%8.4lf, y=%8.4lf, w=%u, h=%u, z=%5u, num=%2u, "
                     "Reverse=%u",
                     t.id, t.status, t.x / 256.0, t.y / 256.0, t.w, t.h, t.z, n, reverse));
    } else {
      o.Timed(Format("ID=%02u, Status=%02u, x=%4.2lf, y=%4.2lf, size=%03u, z=%04u, num=%2u",
                     t.id, t.status, t.x / 256.0, t.y / 256.0, t.size, t.z, n));
    }
  }
}

// ---- other kinds -------------------------------------------------------------

void RegisterValue(const MesReader& r, PanelOps& panel, const Out& o) {
  if (!r.Holds(25)) {
    o.Short("report", CMD_KIND_REGISTER, r.length(), 25);
    return;
  }
  o.Timed(Format("CMD_ReadReg(0x%02X,0x%02X,0x%02X)", r.U8(22), r.U8(23), r.U8(24)));
  panel.SetControlText(ids::kRegisterData, Format("%02X", r.U8(24)));
}

}  // namespace

const char* StateName(uint32_t index) {
  static const char* const kNames[] = {"Sleep", "Deep-Sleep", "Active", "Idle", "unknown"};
  return Last(kNames, index);
}

const char* AutoName(uint32_t index) {
  static const char* const kNames[] = {"FALSE", "TRUE", "unknown"};
  return Last(kNames, index);
}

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

const char* InversionName(uint32_t index) {
  static const char* const kNames[] = {"Obverse side Only", "Reverse side Only",
                                       "Obverse and Reverse", "Auto"};
  return index < 4 ? kNames[index] : nullptr;
}

const char* CommandName(uint32_t opcode) {
  // 48 entries; the gaps and the last entry are "unknown1".
  static const char* const kNames[48] = {
      "unknown0",          "CMD_Init()",        "CMD_SetSystemState()", "CMD_GetSystemState()",
      "CMD_SetMode()",     "CMD_GetMode()",     "CMD_ExecCalibration()", "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "unknown1",
      "CMD_SoftReset()",   "CMD_SetScanConfig", "CMD_GetScanConfig", "unknown1",
      "unknown1",          "CMD_SetReportConfig", "CMD_GetReportConfig", "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "CMD_SetPenModeConfig()",
      "CMD_GetPenModeConfig()", "unknown1",     "unknown1",          "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "unknown1",
      "unknown1",          "unknown1",          "unknown1",          "unknown1"};
  return Last(kNames, opcode);
}

void HandleAsyncMes(const CMD_ASYNC_MES* mes, PanelOps& panel, UpdateState& state) {
  if (!mes || !panel.HasLogTarget()) return;
  const Out o{panel, std::nullopt};
  const MesReader r(mes);
  const uint8_t kind = r.U8(CMD_MES_OFF_KIND);
  if (r.S32(CMD_MES_OFF_STATUS) != 0) {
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
      if (auto* map = panel.dc_map_output()) map->MapData(mes);
      return;
    case CMD_KIND_REGISTER:
      return RegisterValue(r, panel, o);
    default:
      return o.Timed(Format("ASYNC : ** Unknown data [0x%02X] **", kind));
  }
}

void OnAsyncMes(CMD_ASYNC_MES* mes, void* panel) {
  if (!panel) return;
  HandleAsyncMes(mes, *static_cast<PanelOps*>(panel), SharedUpdateState());
}

}  // namespace nubrio
