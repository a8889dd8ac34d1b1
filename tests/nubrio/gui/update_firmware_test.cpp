/*
 * Opens and closes the firmware update dialog by the menu command and the panel's button, then
 * checks that keys and close requests leave it standing and that Start refuses to run too early.
 * The dialog belongs to the version-up panel, which is asked for it anew after a toggle. Start
 * looks for a file first, then for a running driver, and locks the controls once both are there.
 */
#include "gui_fixture.h"
#include "tivara_dlg.h"
#include "tab2_dialog.h"
#include "update_firmware.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;
using framework::testkit::PressKey;

namespace {

using nubrio::CUpdateFirmware;

class UpdateFirmwareTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Set before the window opens, because the panel looks for images while opening and would
    // start an update by itself if it found one.
    nubrio::CTab2Dialog::SetImageRoot("/nonexistent");
    OpenMainWindow();
  }
  void TearDown() override {
    CloseMainWindow();
    nubrio::CTab2Dialog::SetImageRoot("");
    GuiTest::TearDown();
  }
  nubrio::CTab2Dialog& panel() { return dlg_->version_up_panel(); }
  // This is a toggle: with the dialog already open it closes it and returns null.
  CUpdateFirmware* Open() {
    dlg_->SendCommand(nubrio::cmd_ids::kUpdateFirmware);
    return panel().update_dialog();
  }
};

TEST_F(UpdateFirmwareTest, TogglesOpenAndClosedWithTheMenuMark) {
  CUpdateFirmware* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->IsWindowVisible());
  EXPECT_EQ(d->WindowText(), "Update Firmware");
  EXPECT_TRUE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kUpdateFirmware));
  EXPECT_FALSE(d->SystemCloseEnabled());
  EXPECT_TRUE(d->IsChecked(nubrio::kIdUfLpc11u14));
  EXPECT_EQ(d->GetText(nubrio::kIdUfPercent), "0");
  if (const char* shot = std::getenv("VELKA_TEST_SHOT")) framework::SaveScreenshot(*d, shot);
  dlg_->SendCommand(nubrio::cmd_ids::kUpdateFirmware);
  // The panel no longer hands out a dialog, so d is not used after this.
  EXPECT_EQ(panel().update_dialog(), nullptr);
  EXPECT_FALSE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kUpdateFirmware));
  // The panel's own button toggles it as well.
  Click(panel(), nubrio::ids::kUpdateFirmwareButton);
  EXPECT_NE(panel().update_dialog(), nullptr);
}

TEST_F(UpdateFirmwareTest, EnterEscapeAndTheCloseBoxLeaveItOpen) {
  CUpdateFirmware* d = Open();
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    PressKey(*d, key);
    Pump();
    EXPECT_TRUE(d->IsWindowVisible()) << key;
  }
  d->SendSysCommand(framework::kScClose);
  EXPECT_TRUE(d->IsWindowVisible());
  // The main window's close leaves it to its toggle.
  dlg_->SendClose();
  EXPECT_NE(panel().update_dialog(), nullptr);
}

TEST_F(UpdateFirmwareTest, StartChecksTheFileAndTheDriverThenLocks) {
  CUpdateFirmware* d = Open();
  Click(*d, nubrio::kIdUfStart);
  EXPECT_EQ(messages_->Texts(), (std::vector<std::string>{"Please load firmware file."}));
  files_->answer = "/tmp/some.bin";
  Click(*d, nubrio::kIdUfLoad);
  EXPECT_EQ(d->GetText(nubrio::kIdUfFile), "/tmp/some.bin");
  Click(*d, nubrio::kIdUfStart);
  ASSERT_EQ(messages_->Texts().size(), 2u);
  EXPECT_EQ(messages_->Texts()[1],
            "Can't update firmware until starting driver process!\nPlease click Driver Start button.");
  EXPECT_EQ(messages_->Shown()[1].icon, framework::MbIcon::kStop);
  panel().DriverStartStop();
  Click(*d, nubrio::kIdUfArm);
  Click(*d, nubrio::kIdUfStart);
  // Still two messages: the third Start passed both checks, and the locked controls below show
  // that it went on.
  EXPECT_EQ(messages_->Texts().size(), 2u);
  EXPECT_FALSE(d->IsEnabled(nubrio::kIdUfStart));
  EXPECT_FALSE(d->IsEnabled(nubrio::kIdUfArm));
  EXPECT_EQ(d->selected_device(), 2);
  // A successful ARM update unlocks Start again.
  panel().EnableUpdateDialogStart();
  EXPECT_TRUE(d->IsEnabled(nubrio::kIdUfStart));
}

}  // namespace
