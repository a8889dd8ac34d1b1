// Sample ring; see sample_ring.h.
#include "sample_ring.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lumo_device/protocol.h"

namespace lumo {

SampleRing::SampleRing(std::uint32_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), words_(new std::uint16_t[capacity_]()) {}

bool SampleRing::Fits(std::uint32_t n) const {
  return static_cast<std::uint64_t>(fill()) + n + kRecordHeaderWords <= capacity_;
}

bool SampleRing::Write(std::uint16_t frame_type, const std::uint8_t* samples, std::uint32_t n) {
  const State s = Unpack(state_.load(std::memory_order_acquire));
  const std::uint64_t words = static_cast<std::uint64_t>(n) + kRecordHeaderWords;
  if (s.fill + words > capacity_) return false;
  // Only this thread adds to the fill count, so the free stretch from here on
  // stays free while it is written.
  std::uint32_t pos = static_cast<std::uint32_t>((static_cast<std::uint64_t>(s.read) + s.fill) % capacity_);
  auto put = [&](std::uint16_t w) {
    words_[pos] = w;
    if (++pos == capacity_) pos = 0;
  };
  put(kRecordMarker);
  put(frame_type);
  put(static_cast<std::uint16_t>(n));
  std::uint32_t i = 0;
  while (i < n) {
    // Straight runs up to the ring's end, then on from its start.
    const std::uint32_t run = std::min(n - i, capacity_ - pos);
    if constexpr (std::endian::native == std::endian::little) {
      // The block's little-endian words are this host's: one copy.
      std::memcpy(words_.get() + pos, samples + sizeof(std::uint16_t) * i, sizeof(std::uint16_t) * run);
    } else {
      for (std::uint32_t j = 0; j < run; ++j) words_[pos + j] = device::LoadWord(samples, i + j);
    }
    i += run;
    pos = (pos + run) % capacity_;
  }
  // Publish: the fill count grows by the record in one step, the read index
  // as the reader left it.
  std::uint64_t cur = state_.load(std::memory_order_relaxed);
  State next;
  do {
    next = Unpack(cur);
    next.fill += static_cast<std::uint32_t>(words);
  } while (!state_.compare_exchange_weak(cur, Pack(next), std::memory_order_release, std::memory_order_relaxed));
  return true;
}

void SampleRing::Empty() {
  std::lock_guard lock(empty_mutex_);
  state_.store(0, std::memory_order_release);
  std::memset(words_.get(), 0, sizeof(std::uint16_t) * capacity_);
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

void SampleRing::Advance(std::uint32_t k) {
  std::uint64_t cur = state_.load(std::memory_order_relaxed);
  State next;
  do {
    next = Unpack(cur);
    next.read = static_cast<std::uint32_t>((static_cast<std::uint64_t>(next.read) + k) % capacity_);
    next.fill -= k;
  } while (!state_.compare_exchange_weak(cur, Pack(next), std::memory_order_acq_rel, std::memory_order_relaxed));
}

bool SampleRing::Take(std::uint16_t* out, std::uint32_t k, std::uint64_t generation) {
  std::lock_guard lock(empty_mutex_);
  if (generation_.load(std::memory_order_acquire) != generation) return false;
  const State s = Unpack(state_.load(std::memory_order_acquire));
  if (s.fill < k) return false;
  const std::uint32_t first = std::min(k, capacity_ - s.read);
  std::memcpy(out, words_.get() + s.read, sizeof(std::uint16_t) * first);
  std::memcpy(out + first, words_.get(), sizeof(std::uint16_t) * (k - first));
  Advance(k);
  return true;
}

bool SampleRing::Drop(std::uint64_t generation) {
  std::lock_guard lock(empty_mutex_);
  if (generation_.load(std::memory_order_acquire) != generation) return false;
  if (fill() == 0) return false;
  Advance(1);
  return true;
}

void SampleRing::SetReadIndexForTest(std::uint32_t index) {
  std::lock_guard lock(empty_mutex_);
  state_.store(Pack({index % capacity_, 0}), std::memory_order_release);
}

}  // namespace lumo
