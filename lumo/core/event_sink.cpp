// Event queue; see event_sink.h.
#include "event_sink.h"

#include <cstring>

namespace lumo {

// Keeps posted events in a fixed ring, with payloads over kInlineBytes in separately reserved
// slots. Post fills the entry behind the newest, Front exposes the oldest without removing it, and
// PopFront releases it. The mutex is free between those last two calls, yet the payload stays
// valid, because Post writes only to entries outside the counted range and to slots not marked
// busy.
EventQueue::EventQueue(std::size_t events, std::size_t large_slots)
    : ring_(events == 0 ? 1 : events), large_(large_slots * kLargeBytes), large_busy_(large_slots, 0) {}

void EventQueue::Post(std::int32_t code, std::span<const std::byte> payload) {
  std::lock_guard lock(mutex_);
  if (count_ == ring_.size() || payload.size() > kLargeBytes) {
    ++dropped_;
    return;
  }
  // head_ < size and count_ < size here, so one subtraction wraps the index
  // (a division per event costs more than the rest of the post).
  std::size_t tail = head_ + count_;
  // With 4 entries, head_ 3 and count_ 2, tail 5 becomes 1.
  if (tail >= ring_.size()) tail -= ring_.size();
  Entry& e = ring_[tail];
  e.code = code;
  e.size = payload.size();
  e.large = -1;
  std::byte* dst = e.inline_bytes;
  if (payload.size() > kInlineBytes) {
    std::size_t slot = 0;
    while (slot < large_busy_.size() && large_busy_[slot]) ++slot;
    // count_ has not grown yet, so the half-filled entry stays invisible and the next Post reuses
    // it.
    if (slot == large_busy_.size()) {
      ++dropped_;
      return;
    }
    large_busy_[slot] = 1;
    e.large = static_cast<std::int32_t>(slot);
    dst = large_.data() + slot * kLargeBytes;
  }
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!payload.empty()) std::memcpy(dst, payload.data(), payload.size());
  ++count_;
}

bool EventQueue::Front(std::int32_t& code, std::span<const std::byte>& payload) {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  const Entry& e = ring_[head_];
  code = e.code;
  const std::byte* data = e.large < 0 ? e.inline_bytes : large_.data() + e.large * kLargeBytes;
  payload = std::span(data, e.size);
  return true;
}

void EventQueue::PopFront() {
  std::lock_guard lock(mutex_);
  // Requires count_ > 0, which Consume ensures by calling Front first.
  const Entry& e = ring_[head_];
  if (e.large >= 0) large_busy_[e.large] = 0;
  head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
  --count_;
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::size_t EventQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace lumo
