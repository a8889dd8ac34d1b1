// The Graph Control dialog (template 135) on the offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../console/recording_graph.h"
#include "nubrio/console/graph_config.h"
#include "nubrio/resources/graph_config_ids.h"

namespace {

namespace id = nubrio::res::graph_config;
using Lines = std::vector<std::string>;

using PanelStandIn = RecordingGraphOwner;

TEST(GraphConfigTest, OpensWithItsInitialValuesAndCloseGreyed) {
  PanelStandIn panel;
  nubrio::console::CGraphConfig d(&panel);
  ASSERT_TRUE(d.Create(nullptr));
  d.ShowWindow(true);
  if (const char* shot = std::getenv("VELKA_TEST_SHOT")) framework::SaveScreenshot(d, shot);
  EXPECT_EQ(d.WindowText(), "Graph Control");
  EXPECT_FALSE(d.SystemCloseEnabled());
  EXPECT_EQ(d.GetCount(id::kViewPoint), 4);
  EXPECT_EQ(d.GetItemText(id::kViewPoint, 3), "Z-axis");
  EXPECT_EQ(d.GetCurSel(id::kViewPoint), 0);
  EXPECT_EQ(d.GetText(id::kZLimit), "8000");
  EXPECT_EQ(d.GetText(id::kArrowThreshold), "1000");
  EXPECT_FALSE(d.IsChecked(id::kFixZ));
  EXPECT_FALSE(d.IsChecked(id::kSetArrow));
  // Nothing is sent and the arrow settings stay as they were.
  EXPECT_TRUE(panel.g.ops.empty());
  EXPECT_FALSE(panel.enabled);
  d.PressKey(Qt::Key_Escape);
  EXPECT_TRUE(d.IsCreated());
  d.DestroyWindow();
}

TEST(GraphConfigTest, ControlsReachThePanelsGraph) {
  PanelStandIn panel;
  nubrio::console::CGraphConfig d(&panel);
  ASSERT_TRUE(d.Create(nullptr));
  d.SelectItem(id::kViewPoint, 3);
  d.Click(id::kFixZ);
  d.SetText(id::kZLimit, "");
  d.Click(id::kFixZ);  // off: the edit is not read
  d.Click(id::kFixZ);  // on with the empty field
  d.SetText(id::kArrowThreshold, "70000");
  d.Click(id::kSetArrow);
  EXPECT_EQ(panel.g.ops, (Lines{"view 0,90", "zrange -8000.000000:8000.000000", "zrange free",
                                "zrange -0.000000:0.000000"}));
  EXPECT_TRUE(panel.enabled);
  EXPECT_EQ(panel.threshold, 4464);
  d.Click(id::kSetArrow);
  EXPECT_FALSE(panel.enabled);
  EXPECT_EQ(panel.threshold, 4464);
  d.DestroyWindow();
}

TEST(GraphConfigTest, WithoutAPanelNothingHappens) {
  nubrio::console::CGraphConfig d(nullptr);
  ASSERT_TRUE(d.Create(nullptr));
  d.SelectItem(id::kViewPoint, 2);
  d.Click(id::kFixZ);
  d.Click(id::kSetArrow);
  EXPECT_TRUE(d.IsChecked(id::kSetArrow));
  d.DestroyWindow();
}

}  // namespace
