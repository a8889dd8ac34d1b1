// The acquisition and frame threads against the simulated device: blocks
// arrive whole as frames, broken blocks are dropped, a failing device is
// retried, an overflowing ring is emptied, and the device is shared with
// other processes through "FPGAUSB".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_dir.h"
#include "acquisition.h"
#include "doorbell.h"
#include "platform/clock.h"
#include "platform/process_mutex.h"
#include "runtime_fixture.h"
#include "sim/virtual_panel.h"

namespace {

using lumo_test::WaitFor;

struct Received {
  std::mutex mutex;  // guards frames
  std::vector<std::vector<std::uint16_t>> frames;
  std::vector<std::uint16_t> types;
  std::atomic<int> count{0};
};

class AcquisitionTest : public lumo_test::SimulatedDeviceTest {
 protected:
  void Open(std::uint32_t capacity = lumo::SampleRing::kCapacity) {
    acq_ = std::make_unique<lumo::Acquisition>(capacity);
    ASSERT_EQ(acq_->Open(lumo::kDevicePath, [this](const lumo::RawFrame& f) { OnFrame(f); }), 0);
    acq_->Start();
  }
  virtual void OnFrame(const lumo::RawFrame& f) {
    std::lock_guard lock(got_.mutex);
    got_.frames.emplace_back(f.samples, f.samples + f.count);
    got_.types.push_back(f.frameType);
    got_.count.fetch_add(1);
  }
  void TearDown() override {
    if (acq_) acq_->Close();
    SimulatedDeviceTest::TearDown();
  }

  std::unique_ptr<lumo::Acquisition> acq_;
  Received got_;
};

TEST_F(AcquisitionTest, BlocksReachTheFrameCallbackAsTheFramesThePanelMade) {
  Open();
  device_->SetTouches({{10.0f, 20.0f, 3000, 0.8f}});
  device_->Release(3);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() == 3; }));
  sim::VirtualPanel panel{sim::PanelLayout{}};
  auto expected = std::make_unique<lumo::RawFrame>();
  const std::vector<sim::SimTouch> touch = {{10.0f, 20.0f, 3000, 0.8f}};
  panel.Frame(touch, 0, *expected);
  std::lock_guard lock(got_.mutex);
  ASSERT_EQ(got_.frames[2].size(), 64u * 38u);
  EXPECT_EQ(got_.types[2], lumo::kFramePhase0);
  EXPECT_TRUE(std::equal(got_.frames[2].begin(), got_.frames[2].end(), expected->samples));
  EXPECT_EQ(acq_->blocks_stored(), 3u);
}

TEST_F(AcquisitionTest, BrokenBlocksAreDroppedAndTheNextGoodOneArrives) {
  Open();
  device_->BreakNextBlock(sim::BlockFault::kBadMarker);
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return acq_->blocks_dropped() == 1; }));
  device_->BreakNextBlock(sim::BlockFault::kOversizeCount);
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return acq_->blocks_dropped() == 2; }));
  EXPECT_TRUE(Diagnosed("16377 samples announced, a block holds 16376"));
  EXPECT_EQ(got_.count.load(), 0);  // nothing of either reached the frame processor
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() == 1; }));
  EXPECT_EQ(acq_->ring().fill(), 0u);
}

TEST_F(AcquisitionTest, DeviceFailingMidRunIsRetriedUntilItAnswersAgain) {
  Open();
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() == 1; }));
  device_->SetFailing(true);
  device_->Release(2);
  const std::uint64_t requests = device_->requests();
  ASSERT_TRUE(WaitFor([&] { return device_->requests() > requests + 3; }));  // still polling
  EXPECT_EQ(got_.count.load(), 1);
  device_->SetFailing(false);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() == 3; }));
  // A busy device is not read either.
  device_->SetBusy(true);
  device_->Release(1);
  const std::uint64_t busy_requests = device_->requests();
  ASSERT_TRUE(WaitFor([&] { return device_->requests() > busy_requests + 3; }));
  EXPECT_EQ(device_->blocks_read(), 3u);
  device_->SetBusy(false);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() == 4; }));
}

// A frame callback that stalls lets the ring fill up; the overflow empties
// it, drops the block and acquisition goes on afterwards.
class OverflowTest : public AcquisitionTest {
 protected:
  void OnFrame(const lumo::RawFrame& f) override {
    std::unique_lock lock(stall_mutex_);
    stall_cv_.wait(lock, [this] { return !stalled_; });
    lock.unlock();
    AcquisitionTest::OnFrame(f);
  }
  void Unstall() {
    {
      std::lock_guard lock(stall_mutex_);
      stalled_ = false;
    }
    stall_cv_.notify_all();
  }
  void TearDown() override {
    Unstall();
    AcquisitionTest::TearDown();
  }
  std::mutex stall_mutex_;  // guards stalled_
  std::condition_variable stall_cv_;
  bool stalled_ = true;
};

TEST_F(OverflowTest, FullRingIsEmptiedAndAcquisitionGoesOn) {
  const std::uint32_t record = 64 * 38 + 3;
  Open(3 * record);  // room for three records
  device_->Release(5);  // the first is taken and stalls, three fill the ring, the fifth overflows
  ASSERT_TRUE(WaitFor([&] { return acq_->overflows() == 1; }));
  EXPECT_TRUE(Diagnosed("sample ring full"));
  Unstall();
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() >= 1 && acq_->ring().fill() == 0; }));
  // The frame thread may still be on a record it took out last.
  const int before = got_.count.load();
  EXPECT_LE(before, 2);  // what the ring held was dropped
  device_->Release(2);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() >= before + 2; }));
  EXPECT_LE(got_.count.load(), 4);
}

// Another process holds "FPGAUSB": the acquisition thread waits for it; when
// that process is killed the kernel frees the lock and reading goes on.
TEST_F(AcquisitionTest, AnotherProcessHoldingTheDeviceMutexBlocksUntilItDies) {
  // The lock is system-wide: held in the runtime folder the other tests
  // share, it would stall LUMO in those running beside this one.
  struct OwnRuntimeFolder {
    std::string saved;
    bool had = false;
    OwnRuntimeFolder() {
      const std::string dir = FreshTestDir("lumo-lock").string();
      chmod(dir.c_str(), 0700);
      if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        saved = old;
        had = true;
      }
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~OwnRuntimeFolder() {
      if (had) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
      } else {
        unsetenv("XDG_RUNTIME_DIR");
      }
    }
  } own_runtime_folder;
  platform::ProcessMutex probe(lumo::kDeviceMutexName);
  ASSERT_TRUE(probe.ok());
  const std::string path = probe.path();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls here: the parent may have threads.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    const char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  EXPECT_FALSE(probe.TryLock());  // held by the other process

  Open();
  device_->Release(1);
  // The acquisition thread waits on the lock and says who holds it: the
  // device sees nothing.
  const std::string held = "the acquisition device is held by process " + std::to_string(child) +
                           " (lock FPGAUSB \"" + path + "\"); waiting for it\n";
  EXPECT_TRUE(WaitFor([&] { return Diagnosed(held); }));
  EXPECT_EQ(device_->requests(), 0u);

  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WaitFor([&] { return got_.count.load() == 1; }));
  {
    std::lock_guard lock(diagnostics_mutex_);
    EXPECT_EQ(std::count(diagnostics_.begin(), diagnostics_.end(), held), 1);  // said once, not per poll
  }
  // Between polls the lock is free for others again.
  ASSERT_TRUE(WaitFor([&] {
    if (!probe.TryLock()) return false;
    probe.Unlock();
    return true;
  }));
}

TEST_F(AcquisitionTest, FrameThreadAsksForRaisedPriority) {
  Open();
  ASSERT_TRUE(WaitFor([&] { return acq_->priority().raised || acq_->priority().error != 0; }));
  // Either raised, or refused with a diagnostic that says so.
  if (!acq_->priority().raised) {
    EXPECT_TRUE(Diagnosed("frame thread stays at normal priority"));
  }
}

// The doorbells of the frame and display threads: a ring is taken by one
// wait only, a clear drops a ring nobody took, a timed wait keeps to the
// clock in use, and two threads handing a turn back and forth through
// two of them (sleeping waits and, in the bursts, spinning ones) lose none.
TEST(Doorbell, EachRingIsTakenOnceAndNoneIsLost) {
  lumo::Doorbell bell;
  bell.Ring();
  bell.Ring();
  EXPECT_TRUE(bell.rung());
  bell.Wait();
  EXPECT_FALSE(bell.rung());
  bell.Ring();
  bell.Clear();
  EXPECT_FALSE(bell.rung());

  // A timed wait: a ring at hand is taken at once, without one the wait
  // ends once the clock in use passed its time (here a manual clock that
  // another thread moves on).
  EXPECT_FALSE(bell.Wait(0));
  bell.Ring();
  EXPECT_TRUE(bell.Wait(0));
  {
    platform::ManualClock clock;
    platform::SetClock(&clock);
    std::atomic<bool> done{false};
    std::thread mover([&] {
      while (!done.load()) {
        clock.Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EXPECT_FALSE(bell.Wait(20));
    EXPECT_GE(clock.NowMs(), 20u);
    done.store(true);
    mover.join();
    platform::SetClock(nullptr);
  }

  lumo::Doorbell ping, pong;
  constexpr int kTurns = 3000;
  std::thread other([&] {
    for (int i = 0; i < kTurns; ++i) {
      ping.Wait();
      pong.Ring();
    }
  });
  for (int i = 0; i < kTurns; ++i) {
    ping.Ring();
    pong.Wait();
  }
  other.join();
  EXPECT_FALSE(ping.rung());
  EXPECT_FALSE(pong.rung());
}

}  // namespace
