// The board model: what the simulated board holds and how it answers a
// command, synchronously. Driver and link state, registers, the settings the
// getters read back, the versions, the 256 KiB ARM flash that the update
// protocol really writes (erase, checksummed chunks, write-verify) and the
// NXP image. It knows nothing of threads or delivery; the controller calls it
// under the board's lock and carries its answers to the handler.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "cmdlib/backend.h"
#include "sim/controller.h"

namespace sim {

inline constexpr uint32_t kArmSectorSize = 0x10000;  // sectors 4 to 7 hold the image
inline constexpr uint32_t kFirstImageSector = 4;

// Writes `values` into the reply data as the command's row lays them out.
void PutReply(std::vector<uint8_t>& data, cmdlib::Command c, std::span<const int64_t> values);
inline void PutReply(std::vector<uint8_t>& data, cmdlib::Command c, std::initializer_list<int64_t> values) {
  PutReply(data, c, std::span<const int64_t>(values.begin(), values.size()));
}

class Board {
 public:
  Board();

  // Carries out `call`: returns the library's result code, fills the reply's
  // data (offsets of the record, from 24) and its result byte.
  int32_t Act(cmdlib::Call& call, std::vector<uint8_t>& data, uint8_t& result);

  bool started() const { return started_; }
  bool open() const { return open_; }
  int32_t serial_mode() const { return state_.serial_mode; }
  const std::vector<uint8_t>& arm_flash() const { return flash_; }
  bool flash_finished() const { return flash_finished_; }
  void SetVersion(uint32_t w1, uint32_t w2, uint32_t nxp);
  uint8_t& Register(uint8_t bank, uint8_t reg) { return registers_[static_cast<uint16_t>(bank << 8 | reg)]; }
  const std::vector<uint8_t>& nxp_image() const { return nxp_image_; }
  // The settings it holds, as the test interface shows them.
  BoardState State() const { return state_; }
  uint16_t id_cord_s() const { return state_.id_cord_s; }
  uint16_t id_cord_d() const { return state_.id_cord_d; }
  // The boot loader took a new NXP image.
  void TakeNxpImage(std::vector<uint8_t> image);

 private:
  void ActFlash(const cmdlib::Call& c, uint8_t& result);
  // The settings a setter writes and its getter replies (board_console.cpp);
  // false when `c` is neither.
  bool ActSetting(const cmdlib::Call& c, std::vector<uint8_t>& data);
  void SaveFlashedImage();

  bool open_ = false;
  bool started_ = false;

  // Every setting the commands set, kept once: the getters reply from it
  // and the test interface reads it.
  BoardState state_;
  uint32_t version_[3] = {0x00010006, 6, 0x11140106};
  std::map<uint16_t, uint8_t> registers_;

  // ARM flash and the state of an update in progress.
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> staged_;
  bool flash_unlocked_ = false;
  bool flash_finished_ = false;

  std::vector<uint8_t> nxp_image_;
};

}  // namespace sim
