// The cross-process mutex: instances exclude each other as separate
// processes would, and a missing runtime folder is reported, not ignored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "../support/test_dir.h"
#include "platform/process_mutex.h"

namespace {

class ProcessMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved_ = old ? old : "";
    had_ = old != nullptr;
    dir_ = FreshTestDir("process-mutex");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_) {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::filesystem::path dir_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(ProcessMutexTest, TwoHoldersOfOneNameExcludeEachOther) {
  platform::ProcessMutex a("FPGAUSB"), b("FPGAUSB"), other("AppLog");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.path(), (dir_ / "velka" / "FPGAUSB.lock").string());
  ASSERT_TRUE(a.Lock());
  EXPECT_FALSE(b.TryLock());
  EXPECT_TRUE(other.TryLock());  // another name is another mutex
  other.Unlock();
  // A thread waiting on the second holder gets it once the first lets go.
  bool got = false;
  std::thread waiter([&] {
    got = b.Lock();
    b.Unlock();
  });
  a.Unlock();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST_F(ProcessMutexTest, LockFileThatCannotBeCreatedIsReported) {
  setenv("XDG_RUNTIME_DIR", "/proc/velka-no-such-folder", 1);
  platform::ProcessMutex m("FPGAUSB");
  EXPECT_FALSE(m.ok());
  EXPECT_FALSE(m.Lock());
  EXPECT_FALSE(m.TryLock());
}

}  // namespace
