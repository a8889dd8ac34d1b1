// Touch reporting to the display and the companion window, the companion
// socket and the event queue.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "companion.h"
#include "event_sink.h"
#include "reporting.h"
#include "lumo_test_util.h"

namespace {

using lumo::TouchInfo;

// Holds just the values the tests vary. List puts strength into two TouchInfo fields and sets the
// rest to constants or to links it works out.
struct T {
  float x, y;
  std::int32_t strength, state, id;
};

// A touch list in table order.
std::vector<TouchInfo> List(const std::vector<T>& touches) {
  std::vector<TouchInfo> table;
  for (size_t i = 0; i < touches.size(); ++i) {
    const T& t = touches[i];
    // Index of the following entry, with -1 ending the chain: two touches get 1 and then -1.
    // Report passes -1 as the start for an empty list, so the same value also means no touches.
    const auto next = static_cast<std::int32_t>(i + 1 < touches.size() ? i + 1 : -1);
    table.push_back(TouchInfo{t.x, t.y, 4, t.strength, t.state, t.id, 5, t.strength, 0.0f, next,
                              static_cast<std::int32_t>(i)});
  }
  return table;
}

struct Reported {
  lumo::CompanionSlots slots;
  std::vector<lumo_test::RecordedEvent> posted;
  lumo_test::RecordingCompanion companion;
};

// Runs one ReportTouches call against recorders. The sink is local, so its events are copied out
// before it goes; the companion is recorded directly in the result.
Reported Report(const std::vector<T>& touches, bool stylus = false) {
  Reported out;
  lumo_test::RecordingSink sink;
  const auto table = List(touches);
  out.slots = lumo::ReportTouches(table.data(), table.empty() ? -1 : 0, stylus, sink, out.companion);
  out.posted = sink.events;
  return out;
}

TEST(Reporting, FiveTouchesFillFourSlotsAndAreAllPosted) {
  const auto r = Report({{10, 20, 3000, lumo::kTouchIn, 33},
                         {12, 20, 3000, lumo::kStay, 1},
                         {14, 20, 3000, lumo::kTouchOut, 2},
                         {16, 20, 3000, lumo::kTouchOutCandidate, 3},
                         {18, 20, 3000, lumo::kStay, 4}});
  EXPECT_EQ(r.posted.size(), 5u);
  ASSERT_EQ(r.companion.sent.size(), 4u);
  EXPECT_EQ(r.slots.contacts, 4);  // down or held: all but the released one
  const std::uint32_t count = 4u << 27;
  // Slot 1: state 1, strength 3000 / 16 = 187, ID 33 mod 32 = 1.
  EXPECT_EQ(r.companion.sent[0].message, 1025u);
  // From the low end: slot number counted from 1, the constant bits 0xE0, strength from bit 8, a
  // two-bit state from bit 20, the ID in five bits from bit 22, and the contact count from bit 27.
  // The ID is taken mod 32 because a sixth bit would run into the count.
  EXPECT_EQ(r.companion.sent[0].wParam, 1u | 0xE0u | 187u << 8 | 1u << 20 | 1u << 22 | count);
  // The x position is in the upper half and y in the lower. Fractions are cut off: 164.1 gives 164
  // and 308.6 gives 308.
  EXPECT_EQ(r.companion.sent[0].lParam, (164u << 16) | 308u);  // 10 x 540 / 38 + 22, 20 / 63 x 950 + 7
  EXPECT_EQ(r.companion.sent[2].wParam >> 20 & 3u, 0u);  // released
  EXPECT_EQ(r.companion.sent[3].wParam >> 20 & 3u, 2u);  // leaving counts as held
  EXPECT_EQ(r.companion.sent[3].wParam & 0x1Fu, 4u);
}

TEST(Reporting, UnfilledSlotsSayNoContact) {
  const auto r = Report({{10, 20, 3000, lumo::kTouchIn, 0}});
  ASSERT_EQ(r.companion.sent.size(), 4u);
  for (std::uint32_t s = 1; s < 4; ++s) {
    // An unfilled slot still carries its own number and the contact count of the whole report,
    // here 1. State 3 marks it as empty; strength, ID and position are zero.
    EXPECT_EQ(r.companion.sent[s].wParam, (s + 1) | 0xE0u | 3u << 20 | 1u << 27);
    EXPECT_EQ(r.companion.sent[s].lParam, 0u);
  }
}

TEST(Reporting, ScreenPositionsAreLimitedToTheScreen) {
  const struct {
    float peak;
    // At peak 37, x would be 547 and is held at 539, while y is still free at 564. At 70, y would
    // be 1062 and is held at 959.
    std::uint32_t x, y;
  } cases[] = {{0, 22, 7}, {10, 164, 157}, {37, 539, 564}, {40, 539, 610}, {70, 539, 959}};
  for (const auto& k : cases) {
    EXPECT_EQ(lumo::ScreenX(k.peak), k.x) << k.peak;
    EXPECT_EQ(lumo::ScreenY(k.peak), k.y) << k.peak;
  }
}

TEST(Reporting, CandidatesArePostedWithoutSlotAndAloneSendNothing) {
  const auto r = Report({{10, 20, 3000, lumo::kTouchInCandidate, 0}});
  EXPECT_EQ(r.posted.size(), 1u);
  // The companion isn't even looked up when no touch qualifies for a slot.
  EXPECT_EQ(r.companion.lookups, 0);
  EXPECT_TRUE(r.companion.sent.empty());
}

TEST(Reporting, TouchesWithoutIdOrWithNegativePositionAreSkipped) {
  const auto r = Report({{10, 20, 3000, lumo::kTouchIn, -1}, {-0.5f, 20, 3000, lumo::kTouchIn, 1},
                         {10, -1, 3000, lumo::kTouchIn, 2}});
  EXPECT_TRUE(r.posted.empty());
  EXPECT_TRUE(r.companion.sent.empty());
}

TEST(Reporting, StylusModeReportsOnlyTheStylusStrengthWindowAndReleases) {
  const struct {
    std::int32_t strength, state;
    // Both bounds are exclusive: 2001 and 3999 pass, 2000 and 4000 don't. A candidate is dropped
    // even at a fitting strength, and a release passes at 100, so a touch that fades on leaving
    // still gets its end reported.
    bool reported;
  } cases[] = {{2000, lumo::kStay, false}, {2001, lumo::kStay, true}, {3999, lumo::kTouchIn, true},
               {4000, lumo::kStay, false}, {3000, lumo::kTouchInCandidate, false},
               {100, lumo::kTouchOut, true}};
  for (const auto& k : cases) {
    EXPECT_EQ(Report({{10, 20, k.strength, k.state, 0}}, true).posted.size(), k.reported ? 1u : 0u)
        << k.strength;
    // The same touch without stylus mode is posted in every case, so the filter alone accounts for
    // the differences above.
    EXPECT_EQ(Report({{10, 20, k.strength, k.state, 0}}, false).posted.size(), 1u);
  }
}

// A companion bound in the abstract namespace under a name of its own.
class Companion {
 public:
  explicit Companion(const std::string& name) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The first byte of sun_path stays zero, which is what puts the name in the abstract
    // namespace. The name must leave room for that byte.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // The length ends right after the name. Abstract names are compared over their full length, so
    // passing the whole structure's size would bind a different, zero-padded name.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
  }
  // Closing frees the abstract name at once, with no file to remove, so a later Companion can bind
  // it again.
  ~Companion() { ::close(fd_); }
  bool bound() const { return bound_; }
  std::vector<lumo::CompanionMessage> Received() {
    std::vector<lumo::CompanionMessage> out;
    // Larger than a message, so that an overlong datagram shows up in n instead of being cut to 12
    // bytes.
    std::uint8_t buf[64];
    // Without MSG_DONTWAIT the call would block once the queue is empty; with it, recv returns -1
    // and the loop ends.
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      EXPECT_EQ(n, 12);
      out.push_back(lumo::DecodeCompanion(buf));
    }
    return out;
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(DrovixSocket, MessagesArriveAsTwelveByteDatagramsInSlotOrder) {
  // The process ID keeps test runs going on at the same time from claiming each other's name.
  const std::string name = "Drovix-test-" + std::to_string(::getpid());
  Companion window(name);
  ASSERT_TRUE(window.bound());
  lumo::DrovixSocket socket(name);
  lumo_test::RecordingSink sink;
  const auto table = List({{10, 20, 3000, lumo::kTouchIn, 7}});
  const auto slots = lumo::ReportTouches(table.data(), 0, false, sink, socket);
  const auto got = window.Received();
  ASSERT_EQ(got.size(), 4u);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(got[s].message, 1025u);
    EXPECT_EQ(got[s].wParam, slots.slot[s].wParam);
    EXPECT_EQ(got[s].lParam, slots.slot[s].lParam);
  }
}

TEST(DrovixSocket, NoSocketMeansNoWindow) {
  lumo::DrovixSocket socket("Drovix-absent-" + std::to_string(::getpid()));
  EXPECT_FALSE(socket.Find());
  socket.Send({1025, 1, 2});  // goes nowhere
}

// Started after the lookups began, gone and back: the companion is found
// again within the lookups an absent one is skipped for, and only then.
TEST(DrovixSocket, ACompanionThatComesLaterOrAgainIsFoundWithinTheRetryLookups) {
  const std::string name = "Drovix-later-" + std::to_string(::getpid());
  lumo::DrovixSocket socket(name);
  ASSERT_FALSE(socket.Find());
  // Returns which lookup succeeded, counting from 1, or 0 if none did within kRetryFinds.
  auto finds_until_found = [&] {
    for (int n = 1; n <= lumo::DrovixSocket::kRetryFinds; ++n) {
      if (socket.Find()) return n;
    }
    return 0;
  };
  // Each round has to begin just after a failed lookup: the first follows the one above, the
  // second the one that ends round one.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto window = std::make_unique<Companion>(name);
    ASSERT_TRUE(window->bound());
    // Equality checks both sides: found no later than the last retry lookup, and no earlier.
    EXPECT_EQ(finds_until_found(), lumo::DrovixSocket::kRetryFinds);
    socket.Send({1025, 1, 2});
    EXPECT_EQ(window->Received().size(), 1u);
    window.reset();
    socket.Send({1025, 1, 2});  // finds it gone
    EXPECT_FALSE(socket.Find());  // a lookup at once, then the skipped ones
  }
}

TEST(DrovixSocket, DatagramIsLittleEndian) {
  const auto bytes = lumo::EncodeCompanion({1025, 0x11223344u, 0xA0B0C0D0u});
  // 1025 is 0x0401, hence 01 04 00 00; wParam and lParam follow, each with its lowest byte first.
  const std::uint8_t expected[12] = {0x01, 0x04, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 12), 0);
}

TEST(EventQueue, PayloadIsCopiedAtPostTime) {
  lumo::EventQueue queue(8, 2);
  auto map = std::make_unique<lumo::DeltaMap>();
  map->Clear();
  map->v[3][4] = 77;
  queue.PostMap(*map);
  TouchInfo touch{1.5f, 2.5f, 3, 4, lumo::kTouchIn, 9, 1, 4, 0.0f, -1, 0};
  queue.PostTouch(touch);
  map->v[3][4] = 0;  // the frame thread reuses its map and records
  touch.id = 0;
  std::vector<std::int32_t> codes;
  // Each call hands over one event and returns false once the queue is empty, so the loop needs no
  // body. A failing ASSERT inside leaves only the lambda, not the test.
  while (queue.Consume([&](std::int32_t code, std::span<const std::byte> payload) {
    codes.push_back(code);
    if (code == lumo::LUMO_EV_MAP) {
      ASSERT_EQ(payload.size(), sizeof(lumo::DeltaMap));
      EXPECT_EQ(reinterpret_cast<const lumo::DeltaMap*>(payload.data())->v[3][4], 77);
    } else {
      TouchInfo copy;
      std::memcpy(&copy, payload.data(), sizeof copy);
      EXPECT_EQ(copy.id, 9);
    }
  })) {
  }
  // Maps and touches come out in the order posted, although their payloads differ greatly in size.
  EXPECT_EQ(codes, (std::vector<std::int32_t>{lumo::LUMO_EV_MAP, lumo::LUMO_EV_TOUCH}));
}

TEST(EventQueue, FullQueueDropsNewEventsAndRecoversWhenDrained) {
  // Room for three events, of which one may be a map. The second map is dropped for want of a
  // large slot though the ring has space; two calibrated events then fill the ring and the third
  // is dropped, giving size 3 and 2 dropped.
  lumo::EventQueue queue(3, 1);
  auto map = std::make_unique<lumo::DeltaMap>();
  map->Clear();
  queue.PostMap(*map);
  queue.PostMap(*map);  // no large slot left
  queue.PostCalibrated();
  queue.PostCalibrated();
  queue.PostCalibrated();  // ring full
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.dropped(), 2u);
  while (queue.Consume([](std::int32_t, std::span<const std::byte>) {})) {
  }
  // Accepted only if draining gave back the large slot as well as the ring entries.
  queue.PostMap(*map);
  EXPECT_EQ(queue.size(), 1u);
}

}  // namespace
