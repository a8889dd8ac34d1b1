// Events from the frame processor to the display thread.
//
// Problem: the frame thread keeps reusing what an event refers to (the raw
// frame is refilled by the next frame, the delta map and touch tables by the
// next cycle) while the display thread handles the event later.
// Solution: an event is posted with its payload bytes and the sink copies them
// before Post returns. EventQueue is the sink the display thread drains: a
// bounded queue whose storage is allocated once, small payloads inline, maps
// and raw frames in a few large slots; when it is full the new event is
// dropped and counted, so the frame thread never waits for the display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "maps.h"
#include "peak_search.h"
#include "touch_info.h"

namespace lumo {

// Event codes; a peak event carries the code type (0 or 1) in its code.
inline constexpr std::int32_t LUMO_EV_PEAK = 0;
inline constexpr std::int32_t LUMO_EV_RAW_FRAME = 2;
inline constexpr std::int32_t LUMO_EV_MAP = 3;
inline constexpr std::int32_t LUMO_EV_TOUCH = 4;
inline constexpr std::int32_t LUMO_EV_CALIBRATED = 5;

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Posts an event; the sink copies `payload` before returning.
  virtual void Post(std::int32_t code, std::span<const std::byte> payload) = 0;

  void PostPeak(int code_type, const PeakNode& peak) {
    Post(LUMO_EV_PEAK + (code_type == 0 ? 0 : 1), std::as_bytes(std::span(&peak, 1)));
  }
  void PostRawFrame(const RawFrame& frame) { Post(LUMO_EV_RAW_FRAME, std::as_bytes(std::span(&frame, 1))); }
  void PostMap(const DeltaMap& map) { Post(LUMO_EV_MAP, std::as_bytes(std::span(&map, 1))); }
  void PostTouch(const TouchInfo& touch) { Post(LUMO_EV_TOUCH, std::as_bytes(std::span(&touch, 1))); }
  void PostCalibrated() { Post(LUMO_EV_CALIBRATED, {}); }
};

class EventQueue final : public EventSink {
 public:
  static constexpr std::size_t kInlineBytes = 64;
  static constexpr std::size_t kLargeBytes = sizeof(RawFrame);

  // `events` queued at most, `large_slots` of them maps or raw frames.
  explicit EventQueue(std::size_t events = 4096, std::size_t large_slots = 8);

  void Post(std::int32_t code, std::span<const std::byte> payload) override;

  // Hands the oldest event to `handler(code, payload)` and then removes it;
  // false when the queue is empty. One consumer thread at a time.
  template <class Handler>
  bool Consume(Handler&& handler) {
    std::int32_t code;
    std::span<const std::byte> payload;
    if (!Front(code, payload)) return false;
    handler(code, payload);
    PopFront();
    return true;
  }

  std::size_t size() const;
  std::size_t dropped() const;

 private:
  struct Entry {
    std::int32_t code;
    std::int32_t large;  // large slot index, -1 = inline
    std::size_t size;
    std::byte inline_bytes[kInlineBytes];
  };
  bool Front(std::int32_t& code, std::span<const std::byte>& payload);
  void PopFront();

  mutable std::mutex mutex_;  //!< guards the ring indices and slot flags
  std::vector<Entry> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::vector<std::byte> large_;
  std::vector<std::uint8_t> large_busy_;
  std::size_t dropped_ = 0;
};

}  // namespace lumo
