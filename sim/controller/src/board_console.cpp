// The board model's part for the console's settings that have no reply data
// of their own: line counts, calibration, the reset and oscillator lines, the
// boundary check, map mode, the LPC bridge's configuration and screen, the
// link configuration and the older flash forms. All kept as state the test
// interface reads back.
#include "board.h"

namespace sim {

using cmdlib::Command;

int32_t Board::ActConsole(const cmdlib::Call& c) {
  auto arg = [&](size_t i) { return i < c.args.size() ? c.args[i] : 0; };
  BoardState& k = kept_;
  switch (c.command) {
    case Command::kInit:
      // The line counts the board's maps then have.
      id_cord_s_ = static_cast<uint16_t>(arg(0));
      id_cord_d_ = static_cast<uint16_t>(arg(1));
      k.reverse_only = static_cast<int32_t>(arg(2));
      break;
    case Command::kExecCalibration:
      k.cal_factor = static_cast<uint8_t>(arg(0));
      k.cal_frames = static_cast<uint16_t>(arg(1));
      k.cal_mode = static_cast<uint8_t>(arg(2));
      ++k.cal_count;
      break;
    case Command::kReset:
      k.reset_line = static_cast<int32_t>(arg(0));
      break;
    case Command::kOSCStart:
      k.osc_start = static_cast<int32_t>(arg(0));
      break;
    case Command::kSetBoundaryCheck:
      k.boundary_check = static_cast<int32_t>(arg(0));
      break;
    case Command::kSetMapDataMode:
      k.map_on = static_cast<uint8_t>(arg(0));
      k.map_ext_sync = static_cast<uint8_t>(arg(1));
      break;
    case Command::kLPCSetConfig:
      k.lpc_config = static_cast<uint8_t>(arg(0));
      break;
    case Command::kLPCSetScreen:
      k.screen = static_cast<uint8_t>(arg(0));
      break;
    case Command::kSetSPIConfig:
      k.spi_clock = static_cast<uint8_t>(arg(0));
      break;
    case Command::kSetI2CConfig:
      k.i2c_clock = static_cast<uint8_t>(arg(0));
      k.i2c_address = static_cast<uint8_t>(arg(1));
      break;
    case Command::kEnterFlashUpdate:
      k.flash_key = static_cast<uint32_t>(arg(0));
      break;
    case Command::kEraseSector:
      k.erased_sector = static_cast<uint8_t>(arg(0));
      break;
    case Command::kSendFlashData:
    case Command::kWriteVerifyData:
      k.flash_offset = static_cast<uint16_t>(arg(0));
      k.flash_checksum = static_cast<uint8_t>(arg(1));
      break;
    default:
      // Accepted and answered without a behaviour of the board's own.
      break;
  }
  return CMD_SUCCESS;
}

BoardState Board::State() const {
  BoardState s = kept_;
  s.serial_mode = serial_mode_;
  s.system_state = system_state_;
  s.auto_flag = auto_flag_;
  s.state_time = state_time_;
  s.mode = mode_;
  s.inversion = inversion_;
  s.scan_sync = scan_sync_;
  s.scan_active = scan_active_;
  s.scan_idle = scan_idle_;
  s.report_touch_num = report_touch_num_;
  s.pen_time = pen_time_;
  for (size_t i = 0; i < 7; ++i) s.touch_detect[i] = detect_[i];
  s.id_appc_x = id_appc_x_;
  s.id_appc_y = id_appc_y_;
  s.id_smoothing = id_smoothing_;
  s.id_cord_s = id_cord_s_;
  s.id_cord_d = id_cord_d_;
  return s;
}

}  // namespace sim
