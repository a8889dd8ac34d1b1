/*
 * Checks the replaceable clock together with the events and named mutexes. The fixture installs a
 * ManualClock that the platform's wait, tick and local time calls then use, so simulated seconds
 * pass without real delay. The clock is a process-wide setting, so it goes back to null before the
 * fixture's object dies. The plain event and mutex tests need no simulated time and run without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"

namespace {

class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }
  platform::ManualClock clock_;
};

TEST_F(ManualClockTest, WaitMsFollowsTheThreeRules) {
  platform::WaitMs(0);
  EXPECT_EQ(clock_.SleptMs(), 0u);
  platform::WaitMs(2);  // spin
  platform::WaitMs(1000);
  EXPECT_EQ(clock_.SleptMs(), 1002u);
  EXPECT_EQ(platform::TickCount(), 1002u);
}

TEST_F(ManualClockTest, LocalTimeAdvancesWithTheClock) {
  platform::LocalTime t0 = platform::LocalNow();
  EXPECT_EQ(t0.year, 2026);
  EXPECT_EQ(t0.minute, 30);
  // 61'250 ms is 1 min 1 s 250 ms, so minute 30 becomes 31 and the remainder shows up as second 1,
  // millisecond 250.
  clock_.Advance(61'250);
  platform::LocalTime t1 = platform::LocalNow();
  EXPECT_EQ(t1.minute, 31);
  EXPECT_EQ(t1.second, 1);
  EXPECT_EQ(t1.millisecond, 250);
}

TEST_F(ManualClockTest, TimedEventWaitRunsOutOnTheClockNotInRealTime) {
  platform::Event ev(true);
  std::atomic<bool> done{false};
  bool result = true;
  std::thread waiter([&] {
    result = ev.Wait(5000);
    done = true;
  });
  // The waiter may enter Wait after some steps have already passed, so the loop runs until it
  // reports done instead of counting the 20 steps that make 5000 ms.
  while (!done) {
    clock_.Advance(250);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(clock_.NowMs(), 5000u);
}

TEST_F(ManualClockTest, TimedEventWaitSeesASetBeforeTheDeadline) {
  platform::Event ev(false);
  std::thread setter([&] { ev.Set(); });
  EXPECT_TRUE(ev.Wait(5000));
  setter.join();
  EXPECT_FALSE(ev.IsSet());  // auto reset consumed it
}

TEST(EventTest, ManualStaysSetAutoIsConsumed) {
  platform::Event manual(true), autoev(false);
  manual.Set();
  autoev.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(autoev.Wait(0));
  EXPECT_FALSE(autoev.Wait(0));
}

TEST(EventTest, SetFromAnotherThreadWakesAnInfiniteWait) {
  platform::Event ev(true);
  std::thread t([&] { ev.Set(); });
  EXPECT_TRUE(ev.Wait());
  t.join();
}

TEST(NamedMutexTest, SameNameSameMutex) {
  EXPECT_EQ(&platform::NamedMutex("AppLog"), &platform::NamedMutex("AppLog"));
  EXPECT_NE(&platform::NamedMutex("AppLog"), &platform::NamedMutex("FPGAUSB"));
}

}  // namespace
