#include "async_handler.h"

#include <algorithm>
#include <string>

#include "cmdlib/backend.h"
#include "log_format.h"
#include "script_owner.h"
#include "platform/clock.h"

namespace nubrio {
namespace {

// Length-checked little-endian reads of one record.
class MesReader {
 public:
  explicit MesReader(const CMD_ASYNC_MES* m)
      : b_(m->bytes), len_(std::min<uint32_t>(cmdlib::MesLength(m), CMD_MES_MAX_SIZE)) {}
  bool Has(size_t off, size_t width) const { return off + width <= len_; }
  // The header fields lie inside the record type itself.
  int32_t Status() const { return static_cast<int32_t>(Raw32(CMD_MES_OFF_STATUS)); }
  uint32_t Count() const { return Raw32(CMD_MES_OFF_COUNT); }
  uint8_t Kind() const { return b_[CMD_MES_OFF_KIND]; }
  // Payload fields; callers check Has() first.
  uint8_t U8(size_t off) const { return b_[off]; }
  int8_t S8(size_t off) const { return static_cast<int8_t>(b_[off]); }
  uint16_t U16(size_t off) const { return static_cast<uint16_t>(b_[off] | b_[off + 1] << 8); }
  int16_t S16(size_t off) const { return static_cast<int16_t>(U16(off)); }
  uint32_t U32(size_t off) const { return Raw32(off); }

 private:
  uint32_t Raw32(size_t off) const {
    return static_cast<uint32_t>(U16(off)) | static_cast<uint32_t>(U16(off + 2)) << 16;
  }
  const uint8_t* b_;
  uint32_t len_;
};

std::string ShortData(uint8_t kind) { return Format("ASYNC : ** Short data [0x%02X] **", kind); }

const char* StateName(uint8_t v) {
  static const char* const kNames[] = {"Sleep", "Deep-Sleep", "Active", "Idle", "unknown"};
  return kNames[std::min<uint8_t>(v, 4)];
}

const char* TruthName(uint8_t v) {
  static const char* const kNames[] = {"FALSE", "TRUE", "unknown"};
  return kNames[std::min<uint8_t>(v, 2)];
}

std::string ResultLine(uint8_t code, uint8_t result) {
  if (result == 0) return Format("%s -> Result SUCCESS", ScriptCommandName(code));
  return Format("%s -> Result Failure(%d)", ScriptCommandName(code), result);
}

// Commands whose reply carries no data in the library's layout.
bool CarriesNoData(uint8_t code) {
  switch (code) {
    case CMD_OP_INIT:
    case CMD_OP_SET_SYSTEM_STATE:
    case CMD_OP_SET_MODE:
    case CMD_OP_GET_DS_INVERSION_MODE:
    case CMD_OP_SET_PARAM_EXT_ID:
    case CMD_OP_SET_TOUCH_ID_MAX_NUM:
    case CMD_OP_SET_REPORT_PERIOD:
    case CMD_OP_WRITE_REG:
    case CMD_OP_RESET_LINE:
    case CMD_OP_OSC_START:
    case CMD_OP_SET_BOUNDARY_CHECK:
    case CMD_OP_ENTER_FLASH_UPDATE_ARM:
    case CMD_OP_ERASE_SECTOR_ARM:
    case CMD_OP_SEND_FLASH_DATA_ARM:
    case CMD_OP_WRITE_VERIFY_DATA_ARM:
      return true;
    default:
      return false;
  }
}

// The response data lines of a command reply, in the library's layout: the
// system state from 26, the report period as flag 26 and microseconds at 27
// and 31, the parameter set from 25, the versions at 26 and 30.
void ResponseLines(const MesReader& r, uint8_t code, CScriptOwner& owner) {
  auto line = [&](size_t end, const std::string& text) {
    owner.QueuePlain(r.Has(0, end) ? text : ShortData(r.Kind()));
  };
  auto fixed = [&](size_t off, double scale) { return r.Has(off, 2) ? r.S16(off) / scale : 0.0; };
  auto ufixed = [&](size_t off, double scale) { return r.Has(off, 2) ? r.U16(off) / scale : 0.0; };
  auto u8 = [&](size_t off) { return r.Has(off, 1) ? r.U8(off) : 0; };
  auto s8 = [&](size_t off) { return r.Has(off, 1) ? r.S8(off) : 0; };
  auto u16 = [&](size_t off) { return r.Has(off, 2) ? r.U16(off) : 0; };
  auto u32 = [&](size_t off) { return r.Has(off, 4) ? r.U32(off) : 0u; };
  switch (code) {
    case CMD_OP_GET_SYSTEM_STATE:
      line(30, Format("State=%s,Auto=%s,Time(ms)=%d", StateName(u8(26)), TruthName(u8(27)),
                      u16(28)));
      return;
    case CMD_OP_GET_REPORT_PERIOD:
      line(35, Format("ExtSync=%s,Active(ms)=%.3lf,Idle(ms)=%.3lf", TruthName(u8(26)),
                      u32(27) / 1000.0, u32(31) / 1000.0));
      return;
    case CMD_OP_GET_TOUCH_ID_MAX_NUM:
      line(25, Format("MaxTouchNum=%d", u8(24)));
      return;
    case CMD_OP_GET_PARAM_EXT_ID:
      line(36, Format("Coord_S = %5.3lf, Coord_D = %5.3lf, MaxDis = %5.3lf, JitterTh = %5.3lf, "
                      "APPCX = %d, APPCY = %d, Smoothing = %d",
                      fixed(25, 256), fixed(27, 256), fixed(29, 256), fixed(31, 512), s8(33),
                      s8(34), u8(35)));
      line(54, Format("XTH = %d, YTH = %d, XA = %5.3lf, YA = %5.3lf, PXOFF = %5.3lf, "
                      "PYOFF = %5.3lf, THMAX = %d, KP = %d, A = %5.3lf, B = %5.3lf",
                      u8(36), u8(37), ufixed(38, 256), ufixed(40, 256), fixed(42, 256),
                      fixed(44, 256), u16(46), u16(48), fixed(50, 256), fixed(52, 256)));
      return;
    case CMD_OP_GET_VERSION:
      line(34, Format("Firmware Version = 0x%04X, Hardware Version = 0x%04X", u32(26), u32(30)));
      return;
    default:
      if (!CarriesNoData(code)) owner.QueuePlain("Unknown OpCode");
      return;
  }
}

std::string TouchLine(const MesReader& r, size_t off, bool lpc_layout, int n, bool traditional) {
  int id, status, size;
  uint16_t x, y, z;
  if (lpc_layout) {
    id = r.U8(off);
    status = r.U8(off + 1) & 0x0F;
    x = r.U16(off + 2);
    y = r.U16(off + 4);
    size = r.U8(off + 6);  // width in the high, height in the low 4 bits
    z = r.U16(off + 7);
  } else {
    id = r.U8(off) & 0x0F;
    status = r.U8(off) >> 4;
    x = r.U16(off + 1);
    y = r.U16(off + 3);
    size = r.U8(off + 5);
    z = r.U16(off + 6);
  }
  if (!traditional)
    return Format("ID=%02d, Status=%02d, x=%4.2lf, y=%4.2lf, size=%03d, z=%04d, num=%2d", id,
                  status, x / 256.0, y / 256.0, size, z, n);
  if (status == 8) return Format("TP PLOT:x = %d, y = %d, val = %5d, ID = %d, LUMO_STATUS_UP", x, y, z, id);
  if (status == 6)
    return Format("TP PLOT:x = %d, y = %d, val = %5d, ID = %d, LUMO_STATUS_DOWN", x, y, z, id);
  if (status < 6)
    return Format("TP PLOT:x = %d, y = %d, val = %5d, ID = %d, LUMO_STATUS_HOLD", x, y, z, id);
  return Format("TP PLOT:x = %d, y = %d, val = %5d, unknown STATUS", x, y, z);
}

// Touch entries: 9 bytes each from offset 29. Returns false when the report
// holds no touch (nothing is logged and the message code stays).
bool TouchLines(const MesReader& r, CScriptOwner& owner, const platform::LocalTime& t) {
  constexpr size_t kFirst = 29, kStride = 9;
  if (!r.Has(22, 1)) {
    owner.QueueStamped(ShortData(r.Kind()), t);
    return true;
  }
  int n = r.U8(22) & 0x3F;
  if (n == 0) return false;
  bool lpc = owner.SerialMode() == CMD_SERIAL_SPI_LPC;
  uint64_t entries = (lpc && n > 5) ? r.Count() : static_cast<uint64_t>(n);
  bool traditional = owner.TraditionalFormat();
  size_t need = lpc ? kStride : kStride - 1;  // the last byte of the other layout is unused
  for (uint64_t i = 0; i < entries; ++i) {
    size_t off = kFirst + static_cast<size_t>(i) * kStride;
    if (!r.Has(off, need)) {
      owner.QueueStamped(ShortData(r.Kind()), t);
      break;
    }
    owner.QueueStamped(TouchLine(r, off, lpc, n, traditional), t);
  }
  return true;
}

}  // namespace

const char* ScriptCommandName(int code) {
  switch (code) {
    case 0: return "unknown0";
    case 1: return "CMD_Init()";
    case 2: return "CMD_SetSystemState()";
    case 3: return "CMD_GetSystemState()";
    case 4: return "CMD_SetMode()";
    case 5: return "CMD_GetMode()";
    case 6: return "CMD_ExecCalibration()";
    case 16: return "CMD_SoftReset()";
    case 17: return "CMD_SetScanConfig";
    case 18: return "CMD_GetScanConfig";
    case 21: return "CMD_SetReportConfig";
    case 22: return "CMD_GetReportConfig";
    case 35: return "CMD_SetPenModeConfig()";
    case 36: return "CMD_GetPenModeConfig()";
    // The commands the script sends that the library answers with codes of its own.
    case CMD_OP_SET_TOUCH_ID_MAX_NUM: return "CMD_SetTouchIdMaxNum()";
    case CMD_OP_SET_REPORT_PERIOD: return "CMD_SetReportPeriod()";
    case CMD_OP_GET_REPORT_PERIOD: return "CMD_GetReportPeriod()";
    case CMD_OP_WRITE_REG: return "CMD_WriteReg()";
    case CMD_OP_RESET_LINE: return "CMD_Reset()";
    case CMD_OP_OSC_START: return "CMD_OSCStart()";
    case CMD_OP_SET_BOUNDARY_CHECK: return "CMD_SetBoundaryCheck()";
    case 224: return "CMD_GetVersion()";
    case 225: return "CMD_EnterFlashUpdata()";
    case 226: return "CMD_EraseSector()";
    case 227: return "CMD_SendFlashData()";
    case 228: return "CMD_WriteVerifyData()";
    default: return "unknown1";
  }
}

void HandleScriptAsyncMes(const CMD_ASYNC_MES* mes, CScriptOwner* owner,
                          int32_t expected_register) {
  if (!owner || !mes) return;
  MesReader r(mes);
  platform::LocalTime t = platform::LocalNow();
  uint8_t kind = r.Kind();
  std::string line;
  if (r.Status() != 0) {
    line = Format("ASYNC : ** Unknown data [0x%02X] **", kind);
  } else {
    switch (kind) {
      case CMD_KIND_REPLY:
        if (!r.Has(22, 2)) {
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
      case CMD_KIND_MAP_DATA:
        owner->SetLastAsyncCode(kind);
        return;
      case CMD_KIND_MAP_DATA_LAST:
        line = "ASYNC : Finished reading Map Data";
        break;
      case CMD_KIND_REGISTER:
        if (!r.Has(22, 3)) {
          line = ShortData(kind);
          break;
        }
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
