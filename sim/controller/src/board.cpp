#include "board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "cmdlib/flash.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sim {

using cmdlib::Command;

void PutReply(std::vector<uint8_t>& d, Command c, std::initializer_list<int64_t> values) {
  const auto fields = cmdlib::Info(c).reply;
  const size_t end = cmdlib::FieldsEnd(fields);
  if (d.size() < end) d.resize(end, 0);
  size_t i = 0;
  for (int64_t v : values) {
    if (i >= fields.size()) break;
    const cmdlib::ReplyField& f = fields[i++];
    for (uint32_t b = 0; b < cmdlib::FieldWidth(f.type); ++b)
      d[f.offset + b] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b));
  }
}

namespace {

// Fixed-point fields of the parameter set; values out of range saturate
// (script values reach here unchecked).
int16_t Fixed(double v, double scale) {
  return static_cast<int16_t>(std::clamp(v * scale, -32768.0, 32767.0));
}
uint16_t FixedU(double v, double scale) {
  return static_cast<uint16_t>(std::clamp(v * scale, 0.0, 65535.0));
}

// What the NXP part holds before its first update: a recognisable pattern.
std::vector<uint8_t> FactoryNxpImage() {
  std::vector<uint8_t> image(4096);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  return image;
}

}  // namespace

Board::Board()
    : flash_(kArmFlashSize, 0xFF), staged_(kArmFlashSize, 0xFF), nxp_image_(FactoryNxpImage()) {}

void Board::SetVersion(uint32_t w1, uint32_t w2, uint32_t nxp) {
  version_[0] = w1;
  version_[1] = w2;
  version_[2] = nxp;
}

void Board::TakeNxpImage(std::vector<uint8_t> image) {
  nxp_image_ = std::move(image);
  const std::string dir = StateDir();
  if (platform::MakeDirs(dir)) platform::WriteFile(dir + "/nxp.bin", nxp_image_);
}

int32_t Board::Act(cmdlib::Call& c, std::vector<uint8_t>& d, uint8_t& result) {
  auto arg = [&](size_t i) { return i < c.args.size() ? c.args[i] : 0; };
  result = 0;
  switch (c.command) {
    case Command::kEnterFlashUpdateARM:
    case Command::kEraseSectorARM:
    case Command::kSendFlashDataARM:
    case Command::kWriteVerifyDataARM:
    case Command::kUpdateFinishARM:
      // The bulk of the traffic.
      ActFlash(c, result);
      break;
    case Command::kSetSerialMode:
      if (arg(0) < 0 || arg(0) > 3) return CMD_INVALID_PARAM;
      serial_mode_ = static_cast<int32_t>(arg(0));
      break;
    case Command::kDriverStart:
      if (started_) return CMD_ALREADY_OPENED;
      open_ = true;
      started_ = true;
      break;
    case Command::kDriverStop:
      // Stopping a stopped driver is harmless.
      started_ = false;
      break;
    case Command::kDriverClose:
      started_ = false;
      open_ = false;
      break;
    case Command::kGetAPIInfo:
      if (c.out_text) std::snprintf(c.out_text, 255, "CMD simulated controller interface 1.0 (Velka)");
      break;
    case Command::kSetSystemState:
      system_state_ = static_cast<uint8_t>(arg(0));
      auto_flag_ = static_cast<uint8_t>(arg(1));
      state_time_ = static_cast<uint16_t>(arg(2));
      break;
    case Command::kGetSystemState:
      PutReply(d, c.command, {system_state_, auto_flag_, state_time_});
      break;
    case Command::kSetMode:
      mode_ = static_cast<uint8_t>(arg(0));
      break;
    case Command::kGetMode:
      PutReply(d, c.command, {mode_});
      break;
    case Command::kSetDSInversionMode:
      inversion_ = static_cast<uint8_t>(arg(0));
      break;
    case Command::kGetDSInversionMode:
      PutReply(d, c.command, {inversion_});
      break;
    case Command::kSetTouchIdMaxNum:
      touch_max_ = static_cast<uint8_t>(arg(0));
      break;
    case Command::kGetTouchIdMaxNum:
      PutReply(d, c.command, {touch_max_});
      break;
    case Command::kSetParamExtId: {
      auto r = [&](size_t i) { return i < c.reals.size() ? c.reals[i] : 0.0; };
      param_ext_.clear();
      // Integer arguments in order: APPCX, APPCY, Smoothing, XTH, YTH, THMAX, KP.
      PutReply(param_ext_, Command::kGetParamExtId,
               {Fixed(r(0), 256), Fixed(r(1), 256), Fixed(r(2), 256), Fixed(r(3), 512), arg(0),
                arg(1), arg(2), arg(3), arg(4), FixedU(r(4), 256), FixedU(r(5), 256),
                Fixed(r(6), 256), Fixed(r(7), 256), arg(5), arg(6), Fixed(r(8), 256),
                Fixed(r(9), 256)});
      break;
    }
    case Command::kGetParamExtId:
      // Before any set, the first part of the set as zeros.
      d = param_ext_;
      if (d.size() < 36) d.resize(36, 0);
      break;
    case Command::kSetReportPeriod:
      for (size_t i = 0; i < 3; ++i) report_period_[i] = static_cast<int32_t>(arg(i));
      break;
    case Command::kGetReportPeriod:
      PutReply(d, c.command, {report_period_[0], static_cast<uint32_t>(report_period_[1]),
                              static_cast<uint32_t>(report_period_[2])});
      break;
    case Command::kSetScanConfig:
      scan_sync_ = static_cast<uint8_t>(arg(0));
      scan_active_ = static_cast<uint32_t>(arg(1));
      scan_idle_ = static_cast<uint32_t>(arg(2));
      break;
    case Command::kGetScanConfig:
      PutReply(d, c.command, {scan_sync_, scan_active_, scan_idle_});
      break;
    case Command::kSetReportConfig:
      report_touch_num_ = static_cast<uint8_t>(arg(0));
      break;
    case Command::kGetReportConfig:
      PutReply(d, c.command, {report_touch_num_});
      break;
    case Command::kSetPenModeConfig:
      pen_time_ = static_cast<uint16_t>(arg(0));
      break;
    case Command::kGetPenModeConfig:
      PutReply(d, c.command, {pen_time_});
      break;
    case Command::kSetTouchDetectParam:
      for (size_t i = 0; i < 7; ++i) detect_[i] = static_cast<int32_t>(arg(i));
      break;
    case Command::kGetTouchDetectParam:
      PutReply(d, c.command,
               {(detect_[4] ? 1 : 0) | (detect_[5] ? 2 : 0), detect_[6], detect_[0], detect_[1],
                detect_[2], detect_[3]});
      break;
    case Command::kSetTouchIDParam:
      id_appc_x_ = static_cast<uint8_t>(arg(0));
      id_appc_y_ = static_cast<uint8_t>(arg(1));
      id_smoothing_ = static_cast<uint8_t>(arg(2));
      id_cord_s_ = static_cast<uint16_t>(arg(3));
      id_cord_d_ = static_cast<uint16_t>(arg(4));
      break;
    case Command::kGetTouchIDParam:
      PutReply(d, c.command, {id_appc_x_, id_appc_y_, id_smoothing_, id_cord_s_, id_cord_d_});
      break;
    case Command::kGetVersion:
      PutReply(d, c.command, {version_[0], version_[1], version_[2]});
      break;
    case Command::kWriteReg:
      Register(static_cast<uint8_t>(arg(0)), static_cast<uint8_t>(arg(1))) = static_cast<uint8_t>(arg(2));
      break;
    case Command::kReadReg:
      if (c.out_byte) *c.out_byte = Register(static_cast<uint8_t>(arg(0)), static_cast<uint8_t>(arg(1)));
      break;
    case Command::kSoftReset:
      if (static_cast<uint32_t>(arg(0)) != CMD_FLASH_KEY_CODE) return CMD_INVALID_PARAM;
      break;
    default:
      // Not yet given a behaviour of the board's own: accepted and answered.
      break;
  }
  return CMD_SUCCESS;
}

// The flash protocol of the ARM update: unlock with the key, erase sectors 4
// to 7, stage 32-byte chunks, program and verify them per block, finish.
// A refused step is answered with result 1.
void Board::ActFlash(const cmdlib::Call& c, uint8_t& result) {
  auto arg = [&](size_t i) { return i < c.args.size() ? c.args[i] : 0; };
  result = 1;
  if (c.command == Command::kEnterFlashUpdateARM) {
    flash_unlocked_ = static_cast<uint32_t>(arg(0)) == CMD_FLASH_KEY_CODE;
    flash_finished_ = false;
    if (flash_unlocked_) result = 0;
    return;
  }
  if (!flash_unlocked_) return;
  switch (c.command) {
    case Command::kEraseSectorARM: {
      int64_t s = arg(0);
      if (s < kFirstImageSector || s >= kFirstImageSector + kArmFlashSize / kArmSectorSize) return;
      uint32_t base = static_cast<uint32_t>(s - kFirstImageSector) * kArmSectorSize;
      std::fill(flash_.begin() + base, flash_.begin() + base + kArmSectorSize, 0xFF);
      // Chunks staged before the erase belong to an earlier update: a block
      // whose chunks went missing must not verify with old data.
      std::fill(staged_.begin() + base, staged_.begin() + base + kArmSectorSize, 0xFF);
      result = 0;
      break;
    }
    case Command::kSendFlashDataARM: {
      uint32_t off = static_cast<uint32_t>(arg(0));
      if (c.data.size() != 32 || off % 32 != 0 || off + 32 > kArmFlashSize) return;
      if (cmdlib::FlashChecksum(c.data.data(), 32) != static_cast<uint8_t>(arg(1))) return;
      std::copy(c.data.begin(), c.data.end(), staged_.begin() + off);
      result = 0;
      break;
    }
    case Command::kWriteVerifyDataARM: {
      uint32_t off = static_cast<uint32_t>(arg(0));
      uint32_t len = static_cast<uint32_t>(arg(2));
      if (off % 256 != 0 || len == 0 || len > 256 || off + 256 > kArmFlashSize) return;
      // Programming can only clear bits of erased flash.
      for (uint32_t i = 0; i < 256; ++i) flash_[off + i] &= staged_[off + i];
      if (cmdlib::FlashChecksum(&flash_[off], len) != static_cast<uint8_t>(arg(1))) return;
      result = 0;
      break;
    }
    case Command::kUpdateFinishARM:
      flash_unlocked_ = false;
      flash_finished_ = true;
      SaveFlashedImage();
      result = 0;
      break;
    default:
      break;
  }
}

void Board::SaveFlashedImage() {
  std::string dir = StateDir();
  if (platform::MakeDirs(dir)) platform::WriteFile(dir + "/arm.bin", flash_);
}

std::string StateDir() {
  if (const char* s = std::getenv("VELKA_SIM_STATE"); s && *s) return s;
  return platform::DataHome() + "/velka/sim";
}

}  // namespace sim
