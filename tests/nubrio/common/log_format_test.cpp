/*
 * Checks the text of log lines: the names given to result codes, and the time stamp in front of
 * plain and result lines.
 */
#include <gtest/gtest.h>

#include "log_format.h"

namespace {

TEST(ResultNameTest, NamesByNegatedCode) {
  // Names cover 0 down to -34. The extremes matter because INT32_MIN has no positive counterpart.
  // The blank ending unknown9 is part of the name and reappears in the log line.
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {
      {0, "SUCCESS"},     {-1, "FAILURE"},       {-3, "INVALID_PARAM"}, {-7, "unknow7"},
      {-9, "unknown9 "},  {-21, "SDL_OPEN_ERR"}, {-31, "COM_NOT_YET_READY"},
      {-34, "INT_READ_ERR"}, {-35, "not found"}, {1, "not found"},  {-1000, "not found"},
      {INT32_MIN, "not found"}, {INT32_MAX, "not found"},
  };
  for (const auto& c : cases) EXPECT_STREQ(nubrio::ResultName(c.code), c.name) << c.code;
}

TEST(LogFormatTest, TimestampFieldsArePaddedButTheYearIsNot) {
  platform::LocalTime t{2026, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(nubrio::FormatPlain("Reset", t), "2026/03/04 05:06:07.008 : Reset");
  EXPECT_EQ(nubrio::FormatResult("CMD_GetVersion()", -9, t),
            "2026/03/04 05:06:07.008 : CMD_GetVersion() -> unknown9 ");
}

}  // namespace
