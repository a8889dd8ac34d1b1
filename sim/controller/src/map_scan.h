// The board's DC map scan cycle.
//
// With map mode on (CMD_SetMapDataMode(1, ...)) the board scans the panel and
// announces the scan with a map descriptor, an opcode-71 reply with start
// flag 1, its data type, the spot (the whole panel) and its sense and drive
// line counts. CMD_GetDcDump(8, count) asks for that scan: the board answers
// the call and then sends the map as map data reports, kind 32 for every
// part but the last and kind 255 for the last, each record at most the
// board's map record size. CMD_ScanControl(1) after the dump starts the next
// scan, whose descriptor is the reply; CMD_ScanControl(0) and map mode off
// end the cycle (their descriptors carry start flag 0).
//
// The map looks like a panel's: a baseline that slopes and ripples across
// the panel, a little noise, and a touch bump that moves on with every scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board.h"
#include "cmdlib/backend.h"
#include "delivery.h"

namespace sim {

class MapScan {
 public:
  // The map's data type in the descriptor: the values go sense line by
  // sense line within each drive line.
  static constexpr uint8_t kDataType = 2;
  // The dump type the board knows.
  static constexpr int64_t kDumpType = 8;

  MapScan(DeliveryScheduler& delivery, const Board& board) : delivery_(delivery), board_(board) {}

  // Under the board's lock, as the members below. Acts on a map command:
  // fills the descriptor into a CMD_ScanControl reply's data; a dump the
  // board cannot give returns CMD_INVALID_PARAM (no reply). What follows the
  // reply waits for SendLocked.
  int32_t ActLocked(const cmdlib::Call& call, std::vector<uint8_t>& data, uint8_t& result);
  // Queues what the last command set off, after its reply.
  void SendLocked();

  // Largest map data report in bytes (header included); at least room for
  // one value.
  void SetRecordSizeLocked(size_t bytes);

  // The map value of sense line s and drive line d at scan `scan`.
  static int16_t Value(int s, int d, int sense, int drive, uint32_t scan);

 private:
  // kScanned: a scan announced and not yet dumped; kDumped: its map sent.
  enum class Phase { kIdle, kScanned, kDumped };
  void Descriptor(std::vector<uint8_t>& data, bool start) const;
  void QueueMapLocked();

  DeliveryScheduler& delivery_;
  const Board& board_;
  bool map_mode_ = false;
  Phase phase_ = Phase::kIdle;
  uint32_t scan_ = 0;              // scans so far; the bump moves with it
  bool send_descriptor_ = false;   // after the reply: an unasked descriptor
  bool send_map_ = false;          // after the reply: the map of scan_
  size_t record_size_ = CMD_MES_MAX_SIZE;
};

}  // namespace sim
