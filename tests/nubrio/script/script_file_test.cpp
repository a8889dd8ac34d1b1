#include "script_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace nubrio {
namespace {

using Records = std::vector<std::pair<int, std::string>>;

Records RecordsOf(const CScriptFile& f) {
  Records r;
  for (const ScriptData& d : f.Lines()) r.emplace_back(d.line, d.text);
  return r;
}

TEST(ScriptFileTest, LineRecords) {
  using namespace std::string_literals;
  const struct {
    // A std::string with the s suffix keeps the bytes after an embedded NUL. Literals are split
    // after \x17 because a following b or c would be read as part of the hex escape.
    std::string bytes;
    Records want;
  } kCases[] = {
      {"a\r\n\r\nb"s, {{1, "a"}, {2, ""}, {3, "b"}, {0, "end"}}},
      {"a\rb\n"s, {{1, "a"}, {2, "b"}, {0, "end"}}},
      {"a\n\nb\r\r"s, {{1, "a"}, {2, ""}, {3, "b"}, {4, ""}, {0, "end"}}},
      {""s, {{0, "end"}}},
      {"\n"s, {{1, ""}, {0, "end"}}},
      // The text ends at the first NUL, and at 0x17 where a line begins.
      {"a\0b\nc"s, {{1, "a"}, {0, "end"}}},
      {"a\n\x17" "b\n"s, {{1, "a"}, {0, "end"}}},
      // 0x17 inside a line ends that line and the text.
      {"ab\x17" "cd\nef"s, {{1, "ab"}, {0, "end"}}},
      // Other control bytes stay in their line.
      {"a\fb\x1a\nc\x01"s, {{1, "a\fb\x1a"}, {2, "c\x01"}, {0, "end"}}},
  };
  for (const auto& c : kCases) {
    auto f = CScriptFile::FromBytes("t.txt", c.bytes);
    EXPECT_TRUE(f->IsLoaded());
    EXPECT_EQ(RecordsOf(*f), c.want) << testing::PrintToString(c.bytes);
  }
}

TEST(ScriptFileTest, LineNumbersWrapAt65536) {
  auto f = CScriptFile::FromBytes("t.txt", std::string(65537, '\n') + "x");
  const auto& lines = f->Lines();
  ASSERT_EQ(lines.size(), 65539u);
  EXPECT_EQ(lines[65534].line, 65535);
  EXPECT_EQ(lines[65535].line, 0);
  EXPECT_EQ(lines[65537].line, 2);
  EXPECT_STREQ(lines[65537].text, "x");
}

TEST(ScriptFileTest, CursorFetchesInOrderAndStopsAfterTheClosingRecord) {
  auto f = CScriptFile::FromBytes("t.txt", "one\ntwo");
  EXPECT_EQ(f->CurrentLine(), 0);
  EXPECT_STREQ(f->FetchNext(), "one");
  EXPECT_EQ(f->CurrentLine(), 1);
  EXPECT_STREQ(f->FetchNext(), "two");
  EXPECT_STREQ(f->FetchNext(), "end");
  EXPECT_EQ(f->CurrentLine(), 0);
  EXPECT_EQ(f->FetchNext(), nullptr);
  // The cursor stands behind the three records, and the failed fetch has not moved it.
  EXPECT_EQ(f->Cursor(), 3);
  f->SetCursor(1);
  EXPECT_STREQ(f->FetchNext(), "two");
  f->SetCursor(-4);
  EXPECT_EQ(f->FetchNext(), nullptr);
}

TEST(ScriptFileTest, LoadsFromDiskAndLeavesMissingOrOddFilesUnloaded) {
  char dir[] = "/tmp/script_file_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/s.txt";
  // The unnamed stream is closed at the end of this statement, so the file is complete before it
  // is loaded.
  std::ofstream(path, std::ios::binary) << "mes \"hi\"\r\nend";
  CScriptFile good(path);
  EXPECT_TRUE(good.IsLoaded());
  EXPECT_EQ(good.Path(), path);
  // The script's own end stays an ordinary record; the closing one is added all the same.
  EXPECT_EQ(RecordsOf(good), (Records{{1, "mes \"hi\""}, {2, "end"}, {0, "end"}}));

  for (const std::string& bad : {std::string(dir) + "/missing.txt", std::string(dir)}) {
    CScriptFile f(bad);
    EXPECT_FALSE(f.IsLoaded()) << bad;
    EXPECT_TRUE(f.Lines().empty()) << bad;
    EXPECT_EQ(f.FetchNext(), nullptr);
  }
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace nubrio
