/*
 * Checks the file helpers on a real folder: searching by pattern, whole-file reads and writes,
 * copies that refuse an existing target, and output files that are replaced only on Commit. Each
 * fixture test starts in a fresh folder and removes it afterwards. The failure cases look at what
 * is left on disk as well as at the returned result, since a half-written or stray file would be
 * the real damage. The path mapping test at the end compares strings and needs no folder.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "test_dir.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("velka-files");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const std::string& n) { return (dir_ / n).string(); }
  fs::path dir_;
};

TEST_F(FilesTest, FindFirstTakesTheFirstMatchingNameAndIgnoresFolders) {
  EXPECT_FALSE(platform::FindFirst(dir_.string(), "*.bin"));
  // The folder a.bin sorts before both matching files, so m.bin can only win if folders are
  // skipped.
  fs::create_directories(dir_ / "a.bin");
  platform::WriteFile(P("z.bin"), {1});
  platform::WriteFile(P("m.bin"), {1});
  platform::WriteFile(P("b.txt"), {1});
  EXPECT_EQ(platform::FindFirst(dir_.string(), "*.bin").value_or(""), "m.bin");
  EXPECT_FALSE(platform::FindFirst(P("missing"), "*.bin"));
}

TEST_F(FilesTest, FindFirstIgnoresCaseInTheMatchAndTheOrder) {
  const struct {
    std::vector<const char*> names;
    const char* first;
  } cases[] = {
      {{"FW.BIN"}, "FW.BIN"},
      {{"b.bin", "A.BIN", "c.Bin"}, "A.BIN"},
      {{"a.bin", "B.BIN"}, "a.bin"},  // byte order would take "B.BIN"
      {{"fw.bin", "FW.BIN", "Fw.bin"}, "FW.BIN"},  // equal but for case: byte order
  };
  for (const auto& k : cases) {
    // Starting from an empty folder keeps the names of the previous case from matching in this
    // one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* n : k.names) platform::WriteFile(P(n), {1});
    EXPECT_EQ(platform::FindFirst(dir_.string(), "*.bin").value_or(""), k.first) << k.names[0];
  }
}

// A file written again holds exactly the new contents, shorter, longer or
// empty; a folder cannot be written.
TEST_F(FilesTest, WriteFileReplacesTheWholeContents) {
  const std::vector<std::vector<uint8_t>> contents = {{1, 2, 3, 4, 5}, {7, 8}, {}, {4, 4, 4, 4, 4, 4}};
  for (const auto& c : contents) {
    ASSERT_TRUE(platform::WriteFile(P("f"), c));
    EXPECT_EQ(*platform::ReadFile(P("f")), c) << c.size();
  }
  fs::create_directories(dir_ / "dir");
  EXPECT_FALSE(platform::WriteFile(P("dir"), {1}));
  // Missing parent folders are not created.
  EXPECT_FALSE(platform::WriteFile(P("missing/f"), {1}));
}

TEST_F(FilesTest, CopyRefusesAnExistingTargetAndKeepsIt) {
  platform::WriteFile(P("src"), {1, 2, 3});
  ASSERT_TRUE(platform::CopyFileNoOverwrite(P("src"), P("dst")));
  EXPECT_EQ(*platform::ReadFile(P("dst")), (std::vector<uint8_t>{1, 2, 3}));
  // The source now differs from the earlier copy, so an overwritten target would show {9}.
  platform::WriteFile(P("src"), {9});
  EXPECT_FALSE(platform::CopyFileNoOverwrite(P("src"), P("dst")));
  EXPECT_EQ(*platform::ReadFile(P("dst")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(platform::CopyFileNoOverwrite(P("nothing"), P("dst2")));
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(platform::FileExists(P("dst2")));
}

// The copy onto a drive: the source is checked before the target exists, and
// a copy that cannot finish leaves nothing behind.
TEST_F(FilesTest, SourceChecksAndCopiesThatFail) {
  fs::create_directories(dir_ / "dir");
  mkfifo(P("fifo").c_str(), 0600);  // opened without blocking: no writer needed
  platform::WriteFile(P("empty"), {});
  const struct {
    const char* name;
    const char* error;  // after "<path>: "
  } bad[] = {{"missing", "No such file or directory"}, {"dir", "is not a regular file"},
             {"fifo", "is not a regular file"}, {"empty", "is empty"}};
  for (const auto& b : bad) {
    platform::SourceFile f(P(b.name));
    EXPECT_FALSE(f.ok()) << b.name;
    EXPECT_EQ(f.error(), P(b.name) + ": " + b.error);
    // CopyToNewFile takes a source that failed to open and hands its error on, so a caller can
    // check just the result of the copy; an empty string means success.
    EXPECT_EQ(platform::CopyToNewFile(f, P("out")), f.error());
    EXPECT_FALSE(platform::FileExists(P("out"))) << b.name;
  }
  EXPECT_TRUE(platform::SourceFile(P("empty"), /*may_be_empty=*/true).ok());

  // Three full blocks and 17 bytes more make the copy loop several times and end on a partial
  // block.
  std::vector<uint8_t> data(3 * platform::kCopyBlockSize + 17);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  platform::WriteFile(P("src"), data);
  platform::SourceFile src(P("src"));
  ASSERT_TRUE(src.ok());
  EXPECT_EQ(src.size(), data.size());
  int blocks = 0;
  // The callback returns true on its first call and false on the second, so the copy is stopped
  // with part of the data still to come.
  EXPECT_EQ(platform::CopyToNewFile(src, P("stopped"), [&] { return ++blocks < 2; }), P("stopped") + ": copy stopped");
  EXPECT_FALSE(platform::FileExists(P("stopped")));
  // A planted symlink is not followed.
  fs::create_symlink(P("victim"), P("link"));
  EXPECT_EQ(platform::CopyToNewFile(src, P("link")), P("link") + ": File exists");
  EXPECT_FALSE(platform::FileExists(P("victim")));
  // The same source has already been through a stopped and a refused copy, so a full result here
  // shows that each copy starts again at the beginning of the source.
  EXPECT_EQ(platform::CopyToNewFile(src, P("copy")), "");
  EXPECT_EQ(platform::ReadFile(P("copy")).value_or(std::vector<uint8_t>{}), data);
}

// A fixed-name output file is replaced whole: a planted link is not followed,
// a failed write keeps the old file, an abandoned one leaves nothing.
TEST_F(FilesTest, ReplacementFilesNeverWriteThroughWhatIsThere) {
  platform::WriteFile(P("victim"), {1, 2, 3});
  fs::create_symlink(P("victim"), P("out.csv"));
  {
    // The inner scope ends the object's life before the checks below, so they also cover what its
    // destructor does.
    platform::ReplacementFile out(P("out.csv"));
    ASSERT_NE(out.get(), nullptr) << out.error();
    std::fputs("new", out.get());
    ASSERT_TRUE(out.Commit()) << out.error();
  }
  EXPECT_FALSE(fs::is_symlink(P("out.csv")));
  EXPECT_EQ(*platform::ReadFile(P("out.csv")), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(*platform::ReadFile(P("victim")), (std::vector<uint8_t>{1, 2, 3}));
  // The replacement is a new file with its own mode, 0644: the owner writes, everybody reads.
  EXPECT_EQ(fs::status(P("out.csv")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  {
    // Leaving the scope without Commit drops the new text, and the old file keeps its contents.
    platform::ReplacementFile abandoned(P("out.csv"));
    std::fputs("half", abandoned.get());
  }
  EXPECT_EQ(*platform::ReadFile(P("out.csv")), (std::vector<uint8_t>{'n', 'e', 'w'}));
  // When the file can't be opened, get() is null, so callers must test it before writing; Commit
  // then just returns false and the error stays readable.
  platform::ReplacementFile nowhere(P("no folder/out.csv"));
  EXPECT_EQ(nowhere.get(), nullptr);
  EXPECT_FALSE(nowhere.Commit());
  EXPECT_EQ(nowhere.error(), P("no folder/out.csv") + ": No such file or directory");

  // A write that fails (the file size limit standing in for a full drive),
  // in a child so the limit stays there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail with an
    // error the code can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    platform::ReplacementFile out(P("out.csv"));
    // 10000 bytes can't fit under the limit of 4096. The stream buffers its output, so the failure
    // is judged by Commit and not by the fwrite result.
    std::vector<char> big(10000, 'x');
    std::fwrite(big.data(), 1, big.size(), out.get());
    const bool failed = !out.Commit() && out.error() == P("out.csv") + ": File too large";
    // The child reports through its exit code, since a failed EXPECT in it would not reach the
    // parent. _exit also skips the test runner's exit handlers and the flushing of stdio buffers
    // copied from the parent.
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(*platform::ReadFile(P("out.csv")), (std::vector<uint8_t>{'n', 'e', 'w'}));
  // The child left by _exit, so no destructor ran there: the failed Commit itself must have
  // removed its unfinished file for this list to hold just two names. The sort is needed because
  // directory order is unspecified.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"out.csv", "victim"}));
}

TEST(PathsTest, WindowsPathsMapToDriveFolders) {
  setenv("VELKA_DRIVES", "/tmp/drv", 1);
  // The drive letter becomes a lower case folder below VELKA_DRIVES. A path without a drive, as in
  // the third case, only has its backslashes turned and stays relative.
  EXPECT_EQ(platform::MapWindowsPath("K:\\Test\\Test.txt"), "/tmp/drv/k/Test/Test.txt");
  EXPECT_EQ(platform::MapWindowsPath("c:\\Dump_Data.csv"), "/tmp/drv/c/Dump_Data.csv");
  EXPECT_EQ(platform::MapWindowsPath("a\\b"), "a/b");
  unsetenv("VELKA_DRIVES");
  EXPECT_EQ(platform::DirName("/x/y/z.bin"), "/x/y");
  EXPECT_EQ(platform::BaseName("/x/y/z.bin"), "z.bin");
}

}  // namespace
