#include "map_scan.h"

#include <algorithm>

#include "platform/clock.h"

namespace sim {
namespace {

using cmdlib::Command;

// The panel's line counts as the touch ID parameters give them: Cord_S
// counts the sense coordinates, one more than the sense lines; Cord_D the
// drive lines. The descriptor carries each in a byte.
int SenseLines(const Board& b) { return std::clamp<int>(b.id_cord_s() - 1, 0, 255); }
int DriveLines(const Board& b) { return std::clamp<int>(b.id_cord_d(), 0, 255); }

// Small deterministic noise, -10 to 10.
int Noise(int s, int d, uint32_t scan) {
  uint32_t x = static_cast<uint32_t>(s) * 73856093u ^ static_cast<uint32_t>(d) * 19349663u ^
               scan * 83492791u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return static_cast<int>(x % 21) - 10;
}

}  // namespace

int16_t MapScan::Value(int s, int d, int sense, int drive, uint32_t scan) {
  // Baseline: rising across the sense lines and along the drive lines, the
  // odd sense lines a little higher (their routing is longer), a ripple of
  // the drive lines' pitch.
  int v = 1500 + 300 * s / std::max(sense, 1) + 200 * d / std::max(drive, 1) + (s % 2) * 25 +
          ((d * 37) % 17 - 8) * 3;
  v += Noise(s, d, scan);
  // The touch: a bump of 900 falling off over about four lines, its centre
  // moving diagonally by a few lines every scan.
  if (sense > 0 && drive > 0) {
    const int cs = static_cast<int>((3 + scan * 5) % static_cast<uint32_t>(sense));
    const int cd = static_cast<int>((7 + scan * 3) % static_cast<uint32_t>(drive));
    const int r2 = (s - cs) * (s - cs) + (d - cd) * (d - cd);
    if (r2 < 16) v += 900 * (16 - r2) / (16 + r2);
  }
  return static_cast<int16_t>(v);
}

void MapScan::SetRecordSizeLocked(size_t bytes) {
  record_size_ = std::clamp<size_t>(bytes, CMD_MES_HEADER_SIZE + 2, CMD_MES_MAX_SIZE);
}

void MapScan::Descriptor(std::vector<uint8_t>& data, bool start) const {
  const int sense = SenseLines(board_), drive = DriveLines(board_);
  // The spot is the whole panel: sense lines [0, sense), drive lines [0, drive - 1].
  PutReply(data, Command::kScanControl,
           {start ? 1 : 0, kDataType, 0, sense, 0, std::max(drive - 1, 0), sense, drive});
}

int32_t MapScan::ActLocked(const cmdlib::Call& call, std::vector<uint8_t>& data, uint8_t& result) {
  auto arg = [&](size_t i) { return i < call.args.size() ? call.args[i] : 0; };
  result = 0;
  switch (call.command) {
    case Command::kSetMapDataMode:
      // The external sync input (the second argument) is not modelled.
      map_mode_ = arg(0) != 0;
      if (map_mode_) {
        ++scan_;
        phase_ = Phase::kScanned;
        send_descriptor_ = true;
      } else {
        phase_ = Phase::kIdle;
      }
      break;
    case Command::kScanControl: {
      // A scan starts when the last one was dumped or none is under way;
      // while one is announced and not yet dumped, the board says so again
      // with start flag 0, so that a map sent in several reports starts one
      // scan, not one per report.
      const bool start = arg(0) != 0 && map_mode_ && phase_ != Phase::kScanned;
      if (start) {
        ++scan_;
        phase_ = Phase::kScanned;
      } else if (arg(0) == 0) {
        phase_ = Phase::kIdle;
      }
      Descriptor(data, start);
      break;
    }
    case Command::kGetDcDump: {
      const auto count = static_cast<uint64_t>(SenseLines(board_)) * DriveLines(board_);
      // Only the announced scan, by its type and its size, can be dumped.
      if (!map_mode_ || phase_ != Phase::kScanned || arg(0) != kDumpType ||
          static_cast<uint64_t>(arg(1)) != count)
        return CMD_INVALID_PARAM;
      phase_ = Phase::kDumped;
      send_map_ = true;
      break;
    }
    default:
      break;
  }
  return CMD_SUCCESS;
}

void MapScan::SendLocked() {
  if (send_descriptor_) {
    send_descriptor_ = false;
    std::vector<uint8_t> data;
    Descriptor(data, true);
    delivery_.QueueReplyLocked(CMD_OP_SCAN_CONTROL, 0, data, 0);
  }
  if (send_map_) {
    send_map_ = false;
    QueueMapLocked();
  }
}

void MapScan::QueueMapLocked() {
  const int sense = SenseLines(board_), drive = DriveLines(board_);
  const size_t cells = static_cast<size_t>(sense) * static_cast<size_t>(drive);
  const size_t per_record = (record_size_ - CMD_MES_HEADER_SIZE) / 2;
  const uint64_t now = platform::clock().NowMs();
  // The values in dump order, drive line by drive line, each record
  // carrying the next of them.
  size_t cell = 0;
  do {
    const size_t n = std::min(per_record, cells - cell);
    const bool last = cell + n == cells;
    std::vector<uint8_t> r(CMD_MES_HEADER_SIZE + 2 * n, 0);
    r[CMD_MES_OFF_KIND] = last ? CMD_KIND_MAP_DATA_LAST : CMD_KIND_MAP_DATA;
    for (int i = 0; i < 4; ++i)
      r[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(r.size() >> (8 * i));
    uint8_t* out = r.data() + CMD_MES_OFF_PAYLOAD;
    for (size_t k = 0; k < n; ++k, ++cell) {
      const int d = static_cast<int>(cell / static_cast<size_t>(sense));
      const int s = static_cast<int>(cell % static_cast<size_t>(sense));
      const auto v = static_cast<uint16_t>(Value(s, d, sense, drive, scan_));
      *out++ = static_cast<uint8_t>(v);
      *out++ = static_cast<uint8_t>(v >> 8);
    }
    delivery_.QueueLocked({now, std::move(r), {}});
  } while (cell < cells);
}

}  // namespace sim
