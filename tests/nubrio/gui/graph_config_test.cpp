// The Graph Control dialog (template 135) on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "recording_graph_owner.h"
#include "graph_config.h"
#include "graph_config_ids.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;
using framework::testkit::PressKey;

namespace {

using Lines = std::vector<std::string>;

using PanelStandIn = RecordingGraphOwner;

// Opening fills in the starting values but applies none of them: 8000 and 1000 stand in the fields
// while the panel's graph and arrow settings are untouched.
TEST(GraphConfigTest, OpensWithItsInitialValuesAndCloseGreyed) {
  PanelStandIn panel;
  nubrio::console::CGraphConfig d(&panel);
  ASSERT_TRUE(d.Create(nullptr));
  d.ShowWindow(true);
  if (const char* shot = std::getenv("VELKA_TEST_SHOT")) framework::SaveScreenshot(d, shot);
  EXPECT_EQ(d.WindowText(), "Graph Control");
  EXPECT_FALSE(d.SystemCloseEnabled());
  EXPECT_EQ(d.GetCount(nubrio::kIdGcViewPoint), 4);
  EXPECT_EQ(d.GetItemText(nubrio::kIdGcViewPoint, 3), "Z-axis");
  EXPECT_EQ(d.GetCurSel(nubrio::kIdGcViewPoint), 0);
  EXPECT_EQ(d.GetText(nubrio::kIdGcZLimit), "8000");
  EXPECT_EQ(d.GetText(nubrio::kIdGcArrowThreshold), "1000");
  EXPECT_FALSE(d.IsChecked(nubrio::kIdGcFixZ));
  EXPECT_FALSE(d.IsChecked(nubrio::kIdGcSetArrow));
  // Nothing is sent and the arrow settings stay as they were.
  EXPECT_TRUE(panel.g.ops.empty());
  EXPECT_FALSE(panel.enabled);
  // Escape would close an ordinary dialog; this one must stay, in line with its greyed close
  // button.
  PressKey(d, Qt::Key_Escape);
  EXPECT_TRUE(d.IsCreated());
  d.DestroyWindow();
}

TEST(GraphConfigTest, ControlsReachThePanelsGraph) {
  PanelStandIn panel;
  nubrio::console::CGraphConfig d(&panel);
  ASSERT_TRUE(d.Create(nullptr));
  d.SelectItem(nubrio::kIdGcViewPoint, 3);
  Click(d, nubrio::kIdGcFixZ);
  // Changing the text sends nothing by itself, even with Fix Z checked; the limit is read at the
  // click that checks the box.
  d.SetText(nubrio::kIdGcZLimit, "");
  Click(d, nubrio::kIdGcFixZ);  // off: the edit is not read
  Click(d, nubrio::kIdGcFixZ);  // on with the empty field
  d.SetText(nubrio::kIdGcArrowThreshold, "70000");
  Click(d, nubrio::kIdGcSetArrow);
  // Four strings for four actions: the view, then the range on, off and on again. The arrow click
  // adds none, as it changes only the panel's fields, where 70000 is cut to 70000 - 65536 = 4464.
  EXPECT_EQ(panel.g.ops, (Lines{"view 0,90", "zrange -8000.000000:8000.000000", "zrange free",
                                "zrange -0.000000:0.000000"}));
  EXPECT_TRUE(panel.enabled);
  EXPECT_EQ(panel.threshold, 4464);
  Click(d, nubrio::kIdGcSetArrow);
  EXPECT_FALSE(panel.enabled);
  EXPECT_EQ(panel.threshold, 4464);
  d.DestroyWindow();
}

// A null panel is allowed: the controls still change on the screen, as the checked box shows, but
// have nothing to act on.
TEST(GraphConfigTest, WithoutAPanelNothingHappens) {
  nubrio::console::CGraphConfig d(nullptr);
  ASSERT_TRUE(d.Create(nullptr));
  d.SelectItem(nubrio::kIdGcViewPoint, 2);
  Click(d, nubrio::kIdGcFixZ);
  Click(d, nubrio::kIdGcSetArrow);
  EXPECT_TRUE(d.IsChecked(nubrio::kIdGcSetArrow));
  d.DestroyWindow();
}

}  // namespace
