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

void PutReply(std::vector<uint8_t>& d, Command c, std::span<const int64_t> values) {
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
      state_.serial_mode = static_cast<int32_t>(arg(0));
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
    case Command::kGetVersion:
      PutReply(d, c.command, {version_[0], version_[1], version_[2]});
      break;
    case Command::kWriteReg:
      Register(static_cast<uint8_t>(arg(0)), static_cast<uint8_t>(arg(1))) = static_cast<uint8_t>(arg(2));
      break;
    case Command::kReadReg:
      // Through the LPC bridge the value comes only as a register report.
      if (c.out_byte && state_.serial_mode != CMD_SERIAL_SPI_LPC &&
          state_.serial_mode != CMD_SERIAL_I2C_LPC)
        *c.out_byte = Register(static_cast<uint8_t>(arg(0)), static_cast<uint8_t>(arg(1)));
      break;
    case Command::kSoftReset:
      if (static_cast<uint32_t>(arg(0)) != CMD_FLASH_KEY_CODE) return CMD_INVALID_PARAM;
      break;
    default:
      // The settings; anything else is accepted without a behaviour of the
      // board's own.
      ActSetting(c, d);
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
