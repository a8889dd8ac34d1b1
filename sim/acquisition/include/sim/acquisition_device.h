// The simulated USB acquisition device.
//
// Problem: the library's acquisition thread, the demo and the tests need a
// device that answers the status request and block reads as the real one
// does, with touches that move, at the rate of a real panel scan, and that
// can be made to fail, stay busy or send a broken block.
// Solution: AcquisitionDevice implements the device's I/O control over the
// shared request encoding. Each block is one frame of the virtual panel with
// the touches at their place on their paths; a block is ready (status bit 2)
// once the block rate says it is due, and the device shows busy (bit 0)
// while a transfer it announced has not ended. Time comes from the clock in
// use, so a test's manual clock paces it. Test hooks make requests fail,
// hold the device busy, break the next block or release blocks one by one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo_device/protocol.h"
#include "sim/virtual_panel.h"

namespace sim {

// A touch that moves from `from` to `to` in `frames` blocks and back again,
// present from block `first` on (so a calibration at start sees a bare panel).
// With `last` set it is a stroke instead: from `from` at block `first` to
// `to` at block `last` in a straight line, and gone after it.
struct TouchPath {
  SimTouch from;
  SimTouch to;
  int frames = 200;
  int first = 0;
  int last = -1;
};

struct AcquisitionSetup {
  PanelLayout panel;
  std::vector<TouchPath> paths;
  double blockRate = 120.0;  // blocks per second; 0: a block is always ready
  int phases = 0;            // code type 1: 0 or 1 = that phase only, 2 = alternate
  // Above 0: the first that many blocks are kept and then served again in
  // turn, so that a benchmark measures the reader and not the panel model.
  int replayBlocks = 0;
  // Above 0: the device has that many blocks and then never again one ready.
  int blocks = 0;
};

// Two touches moving across the 20-inch panel, from block 64 on.
std::vector<TouchPath> DefaultPaths();

// What the next block gets wrong.
enum class BlockFault { kNone, kBadMarker, kOversizeCount };

class AcquisitionDevice final : public lumo::device::DeviceIo {
 public:
  explicit AcquisitionDevice(const AcquisitionSetup& setup);

  bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                 std::uint32_t out_len, std::uint32_t& returned) override;

  // ---- test hooks (any thread) ----
  // Every request fails while set (a device that went away).
  void SetFailing(bool failing);
  // The status shows busy while set.
  void SetBusy(bool busy);
  void BreakNextBlock(BlockFault fault);
  // On-demand mode: a block is ready only when released (pacing off).
  void SetOnDemand(bool on);
  void Release(int blocks);
  // Touches held in place instead of the paths (empty list: no touch).
  void SetTouches(const std::vector<SimTouch>& touches);
  void FollowPaths();

  std::uint64_t blocks_read() const { return blocks_read_.load(std::memory_order_acquire); }
  std::uint64_t requests() const { return requests_.load(std::memory_order_acquire); }
  // Steady-clock nanoseconds at the end of the last block read.
  std::int64_t last_read_end_ns() const { return last_read_end_ns_.load(std::memory_order_acquire); }
  // Steady-clock nanoseconds at which the last block read became ready (its
  // status bit 2 set) in on-demand mode: its release, or the end of the
  // read before it when it was released already; 0 out of that mode.
  std::int64_t last_ready_ns() const { return last_ready_ns_.load(std::memory_order_acquire); }

 private:
  bool Control(const lumo::device::ControlRequest& r, void* out, std::uint32_t out_len,
               std::uint32_t& returned);
  bool Bulk(const void* in, std::uint32_t in_len, void* out, std::uint32_t out_len,
            std::uint32_t& returned);
  bool BlockDue();
  void FillBlock(std::uint8_t* block);
  void TouchesAt(std::uint64_t block, std::vector<SimTouch>& out) const;
  void MakeBlock(std::uint8_t* block);

  AcquisitionSetup setup_;
  std::mutex mutex_;  // guards everything below (the library thread and test hooks)
  VirtualPanel panel_;
  std::unique_ptr<lumo::RawFrame> frame_ = std::make_unique<lumo::RawFrame>();
  std::vector<SimTouch> touches_;
  std::vector<SimTouch> held_;
  bool hold_ = false;
  bool failing_ = false;
  bool busy_ = false;
  bool on_demand_ = false;
  int released_ = 0;
  BlockFault fault_ = BlockFault::kNone;
  std::uint32_t announced_ = 0;  // bytes of the transfer in progress, 0 = none
  std::uint64_t start_ms_ = 0;
  std::uint64_t block_ = 0;  // blocks produced so far
  std::vector<std::uint8_t> replay_;  // replayBlocks kept blocks, filled as they are made
  std::atomic<std::uint64_t> blocks_read_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<std::int64_t> last_read_end_ns_{0};
  std::int64_t ready_ns_ = 0;  // when the next block became ready (on-demand mode)
  std::atomic<std::int64_t> last_ready_ns_{0};
};

}  // namespace sim
