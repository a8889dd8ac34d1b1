// The acquisition and frame threads.
//
// Problem: blocks must be read from the device as soon as it has them, at a
// rate processing may not always keep up with, and handed one at a time to
// the frame processor; another process may share the device.
// Solution: the acquisition thread polls the status word and reads each
// ready block under the system-wide mutex "FPGAUSB", checks its header and
// writes it as a record into the SampleRing, then signals the frame-ready
// event. The frame thread, at raised priority where the system permits,
// wakes on the event and drains the ring completely, handing each record as
// the one RawFrame it owns to the frame callback. A block whose header is
// wrong or whose sample count exceeds what a block holds is dropped (the
// latter with a diagnostic); an overflowing ring is emptied.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device_link.h"
#include "doorbell.h"
#include "sample_ring.h"
#include "maps.h"
#include "platform/process_mutex.h"
#include "platform/sync.h"

namespace lumo {

inline constexpr const char kDeviceMutexName[] = "FPGAUSB";

// What became of the frame thread's request for a higher priority.
struct PriorityOutcome {
  bool raised = false;
  int error = 0;  // errno of the refusal
};

class Acquisition {
 public:
  using FrameCallback = std::function<void(const RawFrame&)>;

  explicit Acquisition(std::uint32_t ring_capacity = SampleRing::kCapacity);
  ~Acquisition();
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  // Opens the device, creates the "FPGAUSB" mutex and starts both threads.
  // 0, or a device-layer code (the device is closed again then).
  int Open(const std::string& path, FrameCallback callback);
  // Ends both threads and closes the device.
  void Close();
  bool is_open() const { return link_.is_open(); }

  // Empties the ring and lets the acquisition thread read.
  void Start();
  // The acquisition thread goes idle after the block it is reading.
  void Stop();
  bool started() const { return started_.load(std::memory_order_acquire); }

  SampleRing& ring() { return ring_; }
  // Raises the calling thread to the frame thread's priority (what the frame
  // thread does first; a benchmark's stand-in threads do it too).
  static PriorityOutcome RaisePriority();
  // One block as the device delivered it, through the acquisition thread's
  // checks into the ring and out again as frames to `callback`, on the
  // caller's thread (fuzzing, tests); for an acquisition that is not open.
  void FeedBlockForTest(const std::uint8_t* block, const FrameCallback& callback);
  // What the frame thread got (raised false, error 0 until it has tried).
  PriorityOutcome priority() const {
    const int e = priority_error_.load(std::memory_order_acquire);
    return {e == 0, e < 0 ? 0 : e};
  }

  // Counters since the last Open, for tests and benchmarks.
  std::uint64_t blocks_stored() const { return blocks_stored_.load(std::memory_order_acquire); }
  std::uint64_t blocks_dropped() const { return blocks_dropped_.load(std::memory_order_acquire); }
  std::uint64_t overflows() const { return overflows_.load(std::memory_order_acquire); }
  std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }

 private:
  void AcquisitionLoop();
  void ReadOnce();
  void StoreBlock();
  void FrameLoop();
  void Drain();
  bool ReadWords(std::uint16_t* out, std::uint32_t k, std::uint64_t generation);

  DeviceLink link_;
  SampleRing ring_;
  std::unique_ptr<platform::ProcessMutex> device_mutex_;
  Doorbell frame_ready_;  // the frame-ready event
  FrameCallback callback_;

  std::atomic<bool> acquisition_run_{false};
  std::atomic<bool> frame_run_{false};
  std::atomic<bool> started_{false};
  std::mutex cycle_mutex_;  // held by the acquisition thread for one read cycle; Start empties the ring under it
  std::condition_variable start_cv_;  // with cycle_mutex_: started or ending
  std::unique_ptr<std::uint8_t[]> block_;       // acquisition thread's block buffer
  std::unique_ptr<RawFrame> frame_;             // frame thread's record
  std::atomic<int> priority_error_{-1};
  bool lock_wait_reported_ = false;  // acquisition thread only  // -1 not yet tried, 0 raised, else the errno

  std::atomic<std::uint64_t> blocks_stored_{0};
  std::atomic<std::uint64_t> blocks_dropped_{0};
  std::atomic<std::uint64_t> overflows_{0};
  std::atomic<std::uint64_t> frames_{0};

  std::thread acquisition_thread_;
  std::thread frame_thread_;
};

}  // namespace lumo
