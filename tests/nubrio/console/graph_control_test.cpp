/*
 * Checks the functions behind the graph controls without opening a window. A recording owner
 * stands where the panel would be, and the tests read what reached it: the strings in o.g.ops for
 * view and range, the enabled and threshold fields for the arrow. Table rows get a new owner each,
 * so comparing the whole vector also catches an extra send.
 */
#include "graph_control.h"

#include <gtest/gtest.h>

#include "recording_graph_owner.h"

namespace nubrio::console {
namespace {

using RecordingOwner = RecordingGraphOwner;

TEST(GraphControlTest, ViewPointsByListSelection) {
  const struct {
    int selection;
    const char* sent;
  } cases[] = {{0, "view 60,30"}, {1, "view 90,0"},  {2, "view 90,90"},
               {3, "view 0,90"},  {4, "view 60,30"}, {-1, "view 60,30"}};
  for (const auto& c : cases) {
    RecordingOwner o;
    // Selections outside the list, here 4 and -1, fall back to the view of entry 0.
    ApplyViewPoint(&o, c.selection);
    EXPECT_EQ(o.g.ops, std::vector<std::string>{c.sent}) << c.selection;
  }
  EXPECT_STREQ(ViewPointFor(3).item, "Z-axis");
  ApplyViewPoint(nullptr, 0);  // a dialog without a panel does nothing
}

TEST(GraphControlTest, FixZAxisSendsMinusNToN) {
  const struct {
    const char* text;
    const char* sent;
  } cases[] = {{"8000", "zrange -8000.000000:8000.000000"},
               {"", "zrange -0.000000:0.000000"},
               // Unsigned 32-bit: the largest value, and one beyond it wrapping to 0.
               {"4294967295", "zrange -4294967296.000000:4294967296.000000"},
               {"4294967296", "zrange -0.000000:0.000000"}};
  for (const auto& c : cases) {
    RecordingOwner o;
    // 4294967295 comes out as 4294967296, the nearest single-precision value; an empty text counts
    // as 0, whose negation prints as -0.000000.
    ApplyFixZ(&o, true, c.text);
    EXPECT_EQ(o.g.ops, std::vector<std::string>{c.sent}) << c.text;
  }
  RecordingOwner o;
  ApplyFixZ(&o, false, "8000");
  EXPECT_EQ(o.g.ops, std::vector<std::string>{"zrange free"});
}

// One owner runs through all the steps, because each step checks what the one before left behind:
// 70000 - 65536 = 4464 must survive the unchecking, whose text "5" is not read.
TEST(GraphControlTest, ArrowKeepsLow16BitsAndUncheckingKeepsThreshold) {
  RecordingOwner o;
  ApplyArrow(&o, true, "70000");
  EXPECT_TRUE(o.enabled);
  EXPECT_EQ(o.threshold, 4464);
  ApplyArrow(&o, false, "5");
  EXPECT_FALSE(o.enabled);
  EXPECT_EQ(o.threshold, 4464);
  ApplyArrow(&o, true, "");
  EXPECT_TRUE(o.enabled);
  EXPECT_EQ(o.threshold, 0);
  EXPECT_TRUE(o.g.ops.empty());  // nothing reaches gnuplot
}

}  // namespace
}  // namespace nubrio::console
