// The ring of sample records between the acquisition and frame threads.
//
// Problem: acquisition must never wait for processing, and the two threads
// share the ring's read index and fill count; a writer that saw the index
// moved but the count not yet lowered would write over unread words.
// Solution: a ring of 10,240,000 16-bit words holding one record per block
// (marker 0xAA55, frame type, n, the n samples), written at read index plus
// fill count with wrap. The read index and the fill count live together in
// one atomic 64-bit word, so each side changes both in one step and the
// other always sees a consistent pair. The writer publishes a record only
// after its words are in place; the reader takes words only below the fill
// count. Emptying the ring (overflow, start) and taking words are
// serialised by one mutex, so a reader never copies words being cleared: a
// read that began before an emptying fails and the reader starts over.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace lumo {

inline constexpr std::uint16_t kRecordMarker = 0xAA55;
inline constexpr std::uint32_t kRecordHeaderWords = 3;

class SampleRing {
 public:
  static constexpr std::uint32_t kCapacity = 10240000;

  explicit SampleRing(std::uint32_t capacity = kCapacity);

  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t fill() const { return Unpack(state_.load(std::memory_order_acquire)).fill; }
  std::uint32_t read_index() const { return Unpack(state_.load(std::memory_order_acquire)).read; }
  // Emptyings so far; a reader compares it before and after a record.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  // ---- writer (acquisition thread) ----
  // False when n + 3 more words do not fit (the caller handles the overflow).
  bool Fits(std::uint32_t n) const;
  // Writes one record whose samples are little-endian words at `samples`.
  // False, writing nothing, when it does not fit.
  bool Write(std::uint16_t frame_type, const std::uint8_t* samples, std::uint32_t n);
  // Read index and fill count to 0, every word to 0.
  void Empty();

  // ---- reader (frame thread) ----
  // Copies the next k words to `out` and takes them out of the ring; false,
  // taking nothing, when fewer than k are stored or the ring was emptied
  // since `generation`.
  bool Take(std::uint16_t* out, std::uint32_t k, std::uint64_t generation);
  // Drops the next word (a word that starts no record).
  bool Drop(std::uint64_t generation);

  // For tests: places the read index (the ring must be empty).
  void SetReadIndexForTest(std::uint32_t index);

 private:
  struct State {
    std::uint32_t read;
    std::uint32_t fill;
  };
  static State Unpack(std::uint64_t v) { return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)}; }
  static std::uint64_t Pack(State s) { return static_cast<std::uint64_t>(s.fill) << 32 | s.read; }
  void Advance(std::uint32_t k);

  const std::uint32_t capacity_;
  std::unique_ptr<std::uint16_t[]> words_;
  std::atomic<std::uint64_t> state_{0};  // read index (low half) and fill count (high half)
  std::atomic<std::uint64_t> generation_{0};
  std::mutex empty_mutex_;  // serialises Empty with Take and Drop
};

}  // namespace lumo
