// The sample ring: records in and out, wrap at the end, overflow and
// emptying, and a writer and a reader at full speed on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sample_ring.h"
#include "lumo_device/protocol.h"

namespace {

using lumo::SampleRing;

std::vector<std::uint8_t> Samples(std::uint32_t n, std::uint16_t first) {
  std::vector<std::uint8_t> bytes(2 * n);
  for (std::uint32_t i = 0; i < n; ++i) lumo::device::StoreWord(bytes.data(), i, static_cast<std::uint16_t>(first + i));
  return bytes;
}

// Reads one record the way the frame thread does; false when none is there.
bool ReadRecord(SampleRing& ring, std::uint16_t& type, std::vector<std::uint16_t>& samples) {
  const std::uint64_t gen = ring.generation();
  std::uint16_t head[3];
  if (!ring.Take(head, 3, gen)) return false;
  EXPECT_EQ(head[0], lumo::kRecordMarker);
  type = head[1];
  samples.assign(head[2], 0);
  return ring.Take(samples.data(), head[2], gen);
}

TEST(SampleRing, RecordComesBackIntactAndFillCountsItsWords) {
  SampleRing ring(1000);
  const auto bytes = Samples(10, 500);
  ASSERT_TRUE(ring.Write(2, bytes.data(), 10));
  EXPECT_EQ(ring.fill(), 13u);
  std::uint16_t type = 0;
  std::vector<std::uint16_t> samples;
  ASSERT_TRUE(ReadRecord(ring, type, samples));
  EXPECT_EQ(type, 2);
  ASSERT_EQ(samples.size(), 10u);
  for (std::uint16_t i = 0; i < 10; ++i) EXPECT_EQ(samples[i], 500 + i);
  EXPECT_EQ(ring.fill(), 0u);
  EXPECT_EQ(ring.read_index(), 13u);
}

TEST(SampleRing, RecordWhoseHeaderStraddlesTheEndIsReadBackIntact) {
  for (std::uint32_t before_end : {1u, 2u, 3u, 5u}) {
    SCOPED_TRACE(before_end);
    SampleRing ring(100);
    ring.SetReadIndexForTest(100 - before_end);
    const auto bytes = Samples(7, 40000);
    ASSERT_TRUE(ring.Write(4, bytes.data(), 7));
    std::uint16_t type = 0;
    std::vector<std::uint16_t> samples;
    ASSERT_TRUE(ReadRecord(ring, type, samples));
    EXPECT_EQ(type, 4);
    ASSERT_EQ(samples.size(), 7u);
    for (std::uint16_t i = 0; i < 7; ++i) EXPECT_EQ(samples[i], 40000 + i);
    EXPECT_EQ(ring.read_index(), 10 - before_end);
  }
}

TEST(SampleRing, FullRingRefusesARecordAndEmptyingStartsOver) {
  SampleRing ring(30);
  const auto bytes = Samples(12, 1);
  ASSERT_TRUE(ring.Write(2, bytes.data(), 12));  // 15 words
  ASSERT_TRUE(ring.Write(2, bytes.data(), 12));  // 30: exactly full
  EXPECT_FALSE(ring.Fits(0));
  EXPECT_FALSE(ring.Write(2, bytes.data(), 1));
  EXPECT_EQ(ring.fill(), 30u);
  // A reader that began before the emptying gets nothing of what follows.
  const std::uint64_t before = ring.generation();
  ring.Empty();
  EXPECT_EQ(ring.fill(), 0u);
  EXPECT_EQ(ring.read_index(), 0u);
  ASSERT_TRUE(ring.Write(3, bytes.data(), 2));
  std::uint16_t word;
  EXPECT_FALSE(ring.Take(&word, 1, before));
  EXPECT_FALSE(ring.Drop(before));
  std::uint16_t type = 0;
  std::vector<std::uint16_t> samples;
  ASSERT_TRUE(ReadRecord(ring, type, samples));
  EXPECT_EQ(type, 3);
}

TEST(SampleRing, TakeWaitsForWholeCountAndDropSkipsOneWord) {
  SampleRing ring(50);
  const auto bytes = Samples(4, 9);
  ASSERT_TRUE(ring.Write(2, bytes.data(), 4));
  std::uint16_t out[8];
  EXPECT_FALSE(ring.Take(out, 8, ring.generation()));  // only 7 stored: nothing taken
  EXPECT_EQ(ring.fill(), 7u);
  ASSERT_TRUE(ring.Drop(ring.generation()));
  ASSERT_TRUE(ring.Take(out, 6, ring.generation()));
  EXPECT_EQ(out[0], 2);  // the frame type: the marker was dropped
  EXPECT_EQ(out[5], 12);
}

// A writer and a reader at full speed through a small ring: every record
// arrives in order and whole (ThreadSanitizer watches the sharing).
TEST(SampleRing, WriterAndReaderOnTwoThreadsKeepEveryRecordWhole) {
  SampleRing ring(997);  // a prime, so the records wrap at every offset
  constexpr int kRecords = 20000;
  std::thread writer([&] {
    std::vector<std::uint8_t> bytes;
    for (int r = 0; r < kRecords;) {
      const std::uint32_t n = 1 + r % 40;
      bytes = Samples(n, static_cast<std::uint16_t>(r));
      if (ring.Write(static_cast<std::uint16_t>(r), bytes.data(), n)) {
        ++r;
      } else {
        std::this_thread::yield();
      }
    }
  });
  int expected = 0;
  std::uint16_t type = 0;
  std::vector<std::uint16_t> samples;
  while (expected < kRecords) {
    if (!ReadRecord(ring, type, samples)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(type, static_cast<std::uint16_t>(expected));
    ASSERT_EQ(samples.size(), 1u + expected % 40);
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<std::uint16_t>(expected + i));
    ++expected;
  }
  writer.join();
  EXPECT_EQ(ring.fill(), 0u);
}

}  // namespace
