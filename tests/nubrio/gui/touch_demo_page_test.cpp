// The touch demo page: View, Touch Demo shows it as a tab and takes it away,
// its controls from template 129, and closing the main window while LUMO
// runs on the simulated acquisition device.
#include <QApplication>
#include <QThread>
#include <cstdlib>

#include "gui_fixture.h"
#include "lumo.h"
#include "tab1_dialog.h"
#include "tivara_dlg.h"
#include "touch_demo_ids.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;

namespace {

namespace td = nubrio::td;
using nubrio::cmd_ids::kViewTouchDemo;

class TouchDemoPageTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    GuiTest::SetUp();
    framework::SetMissingControlHandler(&testing_gui::FailOnMissingControl);
    OpenMainWindow();
  }
  void TearDown() override {
    if (dlg_) CloseMainWindow();
    framework::SetMissingControlHandler(nullptr);
    GuiTest::TearDown();
  }
  nubrio::CTab1Dialog& ShowPage() {
    dlg_->SendCommand(kViewTouchDemo);
    Pump();
    return *dlg_->touch_demo_panel();
  }
  bool Logged(const std::string& part) {
    for (const auto& lines : {dlg_->LogLines(), dlg_->PendingLines()})
      for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(TouchDemoPageTest, ViewTouchDemoAddsTheTabOnceAndTakesItAway) {
  EXPECT_TRUE(dlg_->HasMenuItem(kViewTouchDemo));
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 1);
  EXPECT_EQ(dlg_->touch_demo_panel(), nullptr);  // the delivered view has no such panel

  nubrio::CTab1Dialog& panel = ShowPage();
  EXPECT_TRUE(dlg_->IsMenuItemChecked(kViewTouchDemo));
  ASSERT_EQ(dlg_->TabCount(nubrio::kIdTab), 2);
  EXPECT_EQ(dlg_->TabText(nubrio::kIdTab, 1), "Touch Demo");
  EXPECT_TRUE(panel.IsWindowVisible());
  // Template 129 with the 20-inch preset, and the block sent before LUMO is opened.
  EXPECT_EQ(panel.GetText(td::kStart), "Start");
  EXPECT_EQ(panel.GetText(td::kCalibrate), "Calibrate");
  EXPECT_EQ(panel.GetItemText(td::kMode, panel.GetCurSel(td::kMode)), "20 inch");
  EXPECT_EQ(panel.GetItemText(td::kCode, panel.GetCurSel(td::kCode)), "CODETYPE1");
  EXPECT_EQ(panel.GetText(td::kSenseLine), "19");
  EXPECT_EQ(panel.GetText(td::kCodeLength), "64");
  EXPECT_FALSE(panel.IsVisible(td::kSetParams));
  EXPECT_TRUE(Logged("LUMO_SetParams() -> SUCCESS"));
  ShotIfAsked(dlg_->widget(), "touch-demo-page.png");

  dlg_->SendCommand(kViewTouchDemo);
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 1);
  EXPECT_FALSE(panel.IsWindowVisible());
  EXPECT_EQ(&ShowPage(), &panel);  // created once
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 2);
}

TEST_F(TouchDemoPageTest, ClosingTheMainWindowWhileLumoRunsStopsItCleanly) {
  nubrio::CTab1Dialog& panel = ShowPage();
  Click(panel, td::kDumpGraph);  // touches, not maps
  ASSERT_FALSE(panel.IsChecked(td::kDumpGraph));
  Click(panel, td::kStart);
  ASSERT_EQ(panel.GetText(td::kStart), "Stop");
  EXPECT_TRUE(Logged("LUMO_Open() -> SUCCESS"));
  EXPECT_TRUE(Logged("LUMO_Start() -> SUCCESS"));
  // LUMO's display thread queues its messages while the UI thread turns; the
  // log timer moves them into the list. Touches need a baseline first.
  Click(panel, td::kCalibrate);
  EXPECT_EQ(panel.GetText(td::kCalibrate), "Stop Cal");
  ASSERT_TRUE(PumpUntil([&] {
    manual_timers_.ProcessDue();
    return Logged("TP Calibration finished");
  }));
  EXPECT_EQ(panel.GetText(td::kCalibrate), "Calibrate");
  ASSERT_TRUE(PumpUntil([&] {
    manual_timers_.ProcessDue();
    return Logged("TP DERIVATION PLOT");
  }));
  ShotIfAsked(dlg_->widget(), "touch-demo-running.png");
  dlg_->SendClose();
  Pump();
  dlg_.reset();
  // LUMO is closed: no window takes a callback any more.
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(nullptr, this), LUMO_FAILURE);
}

}  // namespace
