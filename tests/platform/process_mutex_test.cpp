// The cross-process mutex: instances exclude each other as separate
// processes would, and a missing runtime folder is reported, not ignored.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The lock folder is used only when it is the user's own; a folder another
// user could have made or entered is refused with the reason.
TEST_F(ProcessMutexTest, LockFolderThatIsNotPrivateIsRefused) {
  namespace fs = std::filesystem;
  const fs::path folder = dir_ / "velka";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* problem;
  } cases[] = {
      {"open to others", [&] { fs::create_directory(folder); chmod(folder.c_str(), 0777); },
       ": others may enter it (mode must be 0700)"},
      {"a symlink", [&] { fs::create_directory(dir_ / "elsewhere"); fs::create_directory_symlink(dir_ / "elsewhere", folder); },
       ": is a symbolic link, not a private folder"},
      {"a file", [&] { std::fclose(std::fopen(folder.c_str(), "w")); }, ": is not a folder"},
      {"another user's", [&] {
         fs::create_directory(folder, dir_);
         chmod(folder.c_str(), 0700);
         if (chown(folder.c_str(), 4242, 4242) != 0) {}
       }, ": belongs to user 4242"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "another user's" && geteuid() != 0) continue;  // needs chown
    fs::remove_all(folder);
    fs::remove_all(dir_ / "elsewhere");
    c.make();
    platform::ProcessMutex m("FPGAUSB");
    EXPECT_FALSE(m.ok()) << c.name;
    EXPECT_EQ(m.error().rfind(folder.string() + c.problem, 0), 0u) << c.name << ": " << m.error();
    EXPECT_FALSE(m.Lock()) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "FPGAUSB.lock")) << c.name;
  }
  // A planted lock file link is not followed.
  fs::remove_all(folder);
  fs::create_directory(folder);
  chmod(folder.c_str(), 0700);
  fs::create_symlink(dir_ / "target", folder / "FPGAUSB.lock");
  platform::ProcessMutex m("FPGAUSB");
  EXPECT_FALSE(m.ok());
  EXPECT_FALSE(fs::exists(dir_ / "target"));
  // A fresh private folder does.
  fs::remove_all(folder);
  platform::ProcessMutex fresh("FPGAUSB");
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  platform::ProcessMutex other("FPGAUSB");
  ASSERT_TRUE(other.Lock());
  EXPECT_EQ(fresh.Holder(), getpid());
  other.Unlock();
  EXPECT_EQ(fresh.Holder(), 0);
}

}  // namespace
