// The console's Serial Interface Preference and Screen dialogs on the real
// panel, against the simulated board.
#include <QMenuBar>
#include <QTimer>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config_dialogs.h"
#include "config_ids.h"
#include "graph_config_ids.h"
#include "recording_graph.h"
#include "gui_fixture.h"
#include "main_ids.h"
#include "tab2_dialog.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;

namespace {

using nubrio::CTab2Dialog;
namespace ids = nubrio::ids;
namespace sids = nubrio::serial_ids;
namespace scr = nubrio::screen_ids;

// Saves a screenshot when VELKA_TEST_SHOTS names a folder.
void Shot(framework::CDialog& d, const char* name) {
  if (const char* dir = std::getenv("VELKA_TEST_SHOTS"))
    framework::SaveScreenshot(d, std::string(dir) + "/" + name);
}

// Opens the main window anew for each test and closes it afterwards. Tests act through the panel's
// controls or the window's commands, then compare the log lines with the state and the calls
// recorded by the simulated board.
class ConsoleDialogsTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The first-opening state belongs to the class, not to a dialog object, so it would carry over
    // from an earlier test in the same process and the defaults could not be checked.
    nubrio::CSerialConfig::ResetFirstOpening();
    OpenMainWindow();
  }
  void TearDown() override {
    // The window goes first: the base TearDown takes away the timers and presenters it works with.
    CloseMainWindow();
    GuiTest::TearDown();
  }
  CTab2Dialog& panel() { return dlg_->version_up_panel(); }
  // Opens the Serial Interface Preference dialog, lets `act` work on it and
  // returns when it has closed.
  void SerialConfig(const std::function<void(nubrio::CSerialConfig&)>& act) {
    // Shows that the dialog's event loop really ran `act`; without it, expectations inside a
    // skipped `act` would pass unnoticed.
    bool acted = false;
    // SendCommand does not return while the dialog is open, so the work has to be queued
    // beforehand. The zero timer fires inside the dialog's own loop, and `act` must end by closing
    // the dialog or the test hangs.
    QTimer::singleShot(0, [&] {
      acted = true;
      act(*panel().serial_config());
    });
    dlg_->SendCommand(nubrio::cmd_ids::kSerialConfig);
    EXPECT_TRUE(acted);
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> out;
    // Cuts the 26-character prefix so that tests compare the message alone; a line of 26
    // characters or fewer is kept whole.
    for (auto& l : dlg_->LogLines()) out.push_back(l.size() > 26 ? l.substr(26) : l);
    return out;
  }
};

// Follows one clock choice through Cancel, Driver Start and a second opening. Cancel sends nothing
// to the board, yet the chosen index stays in the settings.
TEST_F(ConsoleDialogsTest, FirstSerialConfigStartsFromDefaultsAndCancelKeepsTheIndex) {
  SerialConfig([&](nubrio::CSerialConfig& d) {
    EXPECT_EQ(d.WindowText(), "Serial Interface Preference");
    EXPECT_TRUE(d.IsChecked(sids::kSpiLpc));
    EXPECT_FALSE(d.IsVisible(sids::kSpiElite) || d.IsVisible(sids::kI2cElite));
    EXPECT_EQ(d.GetCount(sids::kSpiClock), 7);
    EXPECT_EQ(d.GetCount(sids::kI2cClock), 5);
    EXPECT_EQ(d.GetCount(sids::kSlaveAddress), 128);
    EXPECT_EQ(d.GetItemText(sids::kSpiClock, d.GetCurSel(sids::kSpiClock)), "4MHz");
    EXPECT_EQ(d.GetItemText(sids::kI2cClock, d.GetCurSel(sids::kI2cClock)), "400kHz");
    EXPECT_EQ(d.GetItemText(sids::kSlaveAddress, d.GetCurSel(sids::kSlaveAddress)), "0x00");
    // Addresses go up in steps of two: the last of the 128 entries is 127 * 2 = 254, shown as
    // 0xFE.
    EXPECT_EQ(d.GetItemText(sids::kSlaveAddress, 127), "0xFE");
    EXPECT_TRUE(d.IsEnabled(sids::kSpiClock));
    // With SPI(LPC) chosen, the I2C fields are greyed; the next test checks the reverse.
    EXPECT_FALSE(d.IsEnabled(sids::kI2cClock) || d.IsEnabled(sids::kSlaveAddress));
    Shot(d, "serial-config.png");
    d.SelectItem(sids::kSpiClock, 4);  // "500kHz"
    Click(d, framework::kIdCancelButton);
  });
  // The dialog object outlives its window, so its settings can still be read after the closing.
  EXPECT_EQ(panel().serial_config()->settings().spi_clock, 4);
  EXPECT_EQ(sim_->CountCalls("CMD_SetSerialMode"), 0u);
  // The next Driver Start and the next opening take it.
  Click(panel(), ids::kDriverStart);
  ASSERT_TRUE(panel().driver_running());
  EXPECT_EQ(sim_->State().spi_clock, 4);
  // Not while the driver runs.
  dlg_->SendCommand(nubrio::cmd_ids::kSerialConfig);
  // The recording presenter answers the message box at once, so the refused command returns and
  // its text is the last one recorded.
  EXPECT_EQ(messages_->Texts().back(),
            "Can't change serial interface configuration during driver processing!\n"
            "Please click  [ Driver Stop ]  button.");
  Click(panel(), ids::kDriverStart);
  // This opening must show the index kept above instead of starting from the default 4MHz again.
  SerialConfig([&](nubrio::CSerialConfig& d) {
    EXPECT_EQ(d.GetCurSel(sids::kSpiClock), 4);
    Click(d, framework::kIdCancelButton);
  });
}

TEST_F(ConsoleDialogsTest, OkWithI2cLpcSetsTheModeAndTheI2cLink) {
  SerialConfig([&](nubrio::CSerialConfig& d) {
    Click(d, sids::kI2cLpc);
    EXPECT_FALSE(d.IsEnabled(sids::kSpiClock));
    EXPECT_TRUE(d.IsEnabled(sids::kI2cClock) && d.IsEnabled(sids::kSlaveAddress));
    d.SelectItem(sids::kI2cClock, 2);       // "100kHz"
    // Entry 45 stands for address 45 * 2 = 90, which is 0x5A; the board's state below holds the
    // 90, not the index.
    d.SelectItem(sids::kSlaveAddress, 45);  // "0x5A"
    Click(d, framework::kIdOkButton);
  });
  const auto log = LogTexts();
  // Guards the index below: with fewer than two lines, log.size() - 2 would wrap around to a huge
  // number.
  ASSERT_GE(log.size(), 2u);
  // The order matters here: the serial mode is set first, and the I2C clock and address follow as
  // the last line.
  EXPECT_EQ(log[log.size() - 2], "CMD_SetSerialMode(3) -> SUCCESS");
  EXPECT_EQ(log.back(), "CMD_SetI2CConfig(100kHz, 0x5A) -> SUCCESS");
  EXPECT_EQ(sim_->State().serial_mode, 3);
  EXPECT_EQ(sim_->State().i2c_clock, 2);
  EXPECT_EQ(sim_->State().i2c_address, 90);
  EXPECT_EQ(panel().serial_mode(), 3);
  EXPECT_TRUE(panel().IsChecked(ids::kSerialI2cLpc));  // the panel's radios follow
}

// The Screen dialog is modeless, so SendCommand returns while it stays open and the test can
// switch between it and the panel. Its check boxes act at once, without an OK button.
TEST_F(ConsoleDialogsTest, ScreenDialogTogglesAndSendsTheScreenValueInSpiLpc) {
  dlg_->SendCommand(nubrio::cmd_ids::kScreenConfig);
  nubrio::CScreenConfig* d = panel().screen_config();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->WindowText(), "Screen");
  EXPECT_FALSE(d->SystemCloseEnabled());
  EXPECT_TRUE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kScreenConfig));
  Click(*d, scr::kSwapXY);
  EXPECT_EQ(LogTexts().back(), "Driver processing is not started yet.");
  Shot(*d, "screen-config.png");
  // Takes the swap back before the driver starts, so that the value sent later comes from the two
  // reversals alone.
  Click(*d, scr::kSwapXY);
  Click(panel(), ids::kDriverStart);
  Click(*d, scr::kReverseX);
  Click(*d, scr::kReverseY);
  EXPECT_EQ(LogTexts().back(), "CMD_LPGSetScreen(6) -> SUCCESS");
  EXPECT_EQ(sim_->State().screen, 6);
  // The start button also stops a running driver. The driver is stopped here so that the serial
  // mode can be changed, and started again after that.
  Click(panel(), ids::kDriverStart);
  // Outside SPI(LPC) nothing is sent.
  Click(panel(), ids::kSerialI2cLpc);
  Click(panel(), ids::kDriverStart);
  Click(*d, scr::kReverseY);
  EXPECT_EQ(LogTexts().back(), "Using Elite SPI and I2C is not supported for Screen Config.");
  // Still two calls, matching the two reversal clicks made in SPI(LPC) with the driver running;
  // the clicks before the start and in I2C left only a log line.
  EXPECT_EQ(sim_->CountCalls("CMD_LPCSetScreen"), 2u);
  Click(panel(), ids::kDriverStart);
  // The panel's button closes it again.
  Click(panel(), ids::kScreenConfigButton);
  // The panel has given the dialog up by now, so `d` must not be used from here on.
  EXPECT_EQ(panel().screen_config(), nullptr);
  EXPECT_FALSE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kScreenConfig));
}

}  // namespace

namespace {

class ConsoleViewTest : public ConsoleDialogsTest {
 protected:
  // Returns the main window as an image by way of a PNG file. QImage reads the file while it is
  // constructed, so the file can be removed before the image is used.
  QImage Screenshot(const std::string& name) {
    const std::string path = (FreshTestDir("velka-console-view") / name).string();
    EXPECT_TRUE(framework::SaveScreenshot(*dlg_, path));
    QImage img(QString::fromStdString(path));
    std::filesystem::remove(path);
    return img;
  }
};

TEST_F(ConsoleViewTest, ToolsMenuReachesTheCommandsWithoutAnItem) {
  for (int id : {nubrio::cmd_ids::kSaveLog, nubrio::cmd_ids::kClearLog, nubrio::cmd_ids::kUpdateFirmware,
                 nubrio::cmd_ids::kGraphConfig, nubrio::cmd_ids::kSerialConfig,
                 nubrio::cmd_ids::kScreenConfig, nubrio::cmd_ids::kViewConsole})
    EXPECT_TRUE(dlg_->HasMenuItem(id)) << id;
}

// Only the items that open and close a dialog or a view are drawn as
// toggles; the other commands carry no check box.
TEST_F(ConsoleViewTest, OnlyTheTogglesOfTheMenusCarryCheckMarks) {
  auto* bar = dlg_->widget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  std::map<std::string, std::vector<std::string>> toggles;
  for (QAction* m : bar->actions()) {
    // The lookup creates the menu's entry even when no action in it is checkable, so such a menu
    // ends up with an empty list.
    std::vector<std::string>& of_menu = toggles[m->text().toStdString()];
    for (QAction* a : m->menu()->actions())
      if (a->isCheckable()) of_menu.push_back(a->text().toStdString());
    if (m->text() == "Tools") {
      // The menu has not been popped up, so it gets its natural size here before it is grabbed.
      m->menu()->resize(m->menu()->sizeHint());
      ShotIfAsked(m->menu(), "tools-menu.png");
    }
  }
  using Items = std::vector<std::string>;
  EXPECT_EQ(toggles["File"], Items{});
  EXPECT_EQ(toggles["Tools"], (Items{"Update Firmware", "Graph Control", "Screen"}));
  EXPECT_EQ(toggles["View"], (Items{"Console", "Script Runner", "Touch Demo"}));
  EXPECT_EQ(toggles["Help"], Items{});
}

// The console widens the window; another page keeps that width (or its own,
// if wider) until the console is turned off.
TEST_F(ConsoleViewTest, ConsoleWidthStaysWhileAnotherTabShows) {
  // Has to be set before the touch demo opens, so that SDL video started there needs no display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Three widths are measured, one for each stage, and the later checks compare against them
  // instead of fixed pixel counts, which would depend on the font.
  const int delivered = dlg_->ClientSize().width();
  dlg_->SendCommand(nubrio::cmd_ids::kViewTouchDemo);
  Pump();
  const int touch_demo = dlg_->ClientSize().width();
  dlg_->SelectItem(nubrio::kIdTab, 0);
  dlg_->SendCommand(nubrio::cmd_ids::kViewConsole);
  Pump();
  const int console = dlg_->ClientSize().width();
  ASSERT_GT(console, delivered);

  dlg_->SelectItem(nubrio::kIdTab, 1);
  Pump();
  // The wider of the two wins: with a console of 1000 px and a touch demo of 800 px, the window
  // would stay at 1000 on both tabs.
  EXPECT_EQ(dlg_->ClientSize().width(), std::max(console, touch_demo));
  ShotIfAsked(dlg_->widget(), "touch-demo-with-console-on.png");
  dlg_->SelectItem(nubrio::kIdTab, 0);
  EXPECT_EQ(dlg_->ClientSize().width(), std::max(console, touch_demo));
  dlg_->SelectItem(nubrio::kIdTab, 1);
  dlg_->SendCommand(nubrio::cmd_ids::kViewConsole);  // off, on the touch demo's tab
  Pump();
  // With the console off, the touch demo's own width is what remains; closing that view too brings
  // back the first width.
  EXPECT_EQ(dlg_->ClientSize().width(), touch_demo);
  dlg_->SendCommand(nubrio::cmd_ids::kViewTouchDemo);
  Pump();
  EXPECT_EQ(dlg_->ClientSize().width(), delivered);
}

TEST_F(ConsoleViewTest, ConsoleViewGrowsTheWindowAndShowsTheConsoleThenGoesBack) {
  // Reference picture and size, taken before anything changes; the end of the test must reproduce
  // both exactly.
  const QImage delivered = Screenshot("velka-delivered.png");
  const QSize client = dlg_->ClientSize();
  dlg_->SendCommand(nubrio::cmd_ids::kViewConsole);
  Pump();
  EXPECT_TRUE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kViewConsole));
  // 631 is a width in dialog units; MapDialogRect turns it into pixels for the font in use, so the
  // check does not hang on one font size.
  EXPECT_GE(dlg_->ClientSize().width(), panel().MapDialogRect(0, 0, 631, 0).width());
  EXPECT_GE(panel().WindowRect().width(), panel().MapDialogRect(0, 0, 631, 0).width());
  EXPECT_TRUE(panel().IsVisible(ids::kSerialSpiLpc) && panel().IsVisible(ids::kCalibration));

  // Commands chosen, filled in and sent against the board.
  Click(panel(), ids::kDriverStart);
  ASSERT_TRUE(panel().IsEnabled(ids::kSend));
  panel().SelectItem(ids::kCommandList, 1);  // SetSystemState: its fields come from the board
  // The values come back through the simulator's thread, so the fields can be read only after the
  // event loop has turned for a while.
  Settle();
  EXPECT_TRUE(panel().IsVisible(ids::kStateCombo));
  EXPECT_EQ(panel().GetCurSel(ids::kStateCombo), 2);
  // State 1 replaces the 2 read from the board; it appears as Deep-Sleep in the log and as 1 in
  // the board's state.
  panel().SetCurSel(ids::kStateCombo, 1);
  panel().SetText(ids::kStateTime, "500");
  Click(panel(), ids::kSend);
  EXPECT_EQ(LogTexts().back(), "CMD_SetSystemState(Deep-Sleep,FALSE,500) -> SUCCESS");
  EXPECT_EQ(sim_->State().system_state, 1);
  panel().SelectItem(ids::kCommandList, 13);  // GetTouchIDParam fills its fields
  Settle();
  EXPECT_EQ(panel().GetText(ids::kParam1), "49");
  EXPECT_TRUE(panel().IsVisible(ids::kConsoleFirmwarePath));  // the firmware file stays in view
  // "G1" is no number in decimal or hexadecimal, so the write ends with a failure line.
  panel().SetText(ids::kRegisterBank, "G1");
  Click(panel(), ids::kRegWrite);
  EXPECT_EQ(LogTexts().back(), "Failure: Bank Address is invalid");
  Shot(*dlg_, "console-view.png");
  Click(panel(), ids::kDriverStart);

  dlg_->SendCommand(nubrio::cmd_ids::kViewConsole);
  Pump();
  EXPECT_EQ(dlg_->ClientSize(), client);
  EXPECT_FALSE(panel().IsVisible(ids::kSerialSpiLpc));
  // The lines logged on the way would show up in the picture, so the log is emptied before the
  // comparison.
  dlg_->SendCommand(nubrio::cmd_ids::kClearLog);
  Pump();
  EXPECT_EQ(Screenshot("velka-delivered-again.png"), delivered);
}

// Sends all 19 entries, 0 to 18, with the values their fields hold after selection, and expects a
// single successful call from each.
TEST_F(ConsoleViewTest, EveryEntryOfTheListIsSentWithOneLine) {
  dlg_->SendCommand(nubrio::cmd_ids::kViewConsole);
  EXPECT_FALSE(panel().IsEnabled(ids::kSend));  // only while the driver runs
  Click(panel(), ids::kDriverStart);
  for (int entry = 0; entry < 19; ++entry) {
    const std::string text = panel().GetItemText(ids::kCommandList, entry);
    SCOPED_TRACE(text);
    panel().SelectItem(ids::kCommandList, entry);
    Settle();
    if (entry == 14) Shot(*dlg_, "console-extraction.png");  // the most fields
    // Counted after Settle, because selecting an entry can itself ask the board for values; those
    // calls must not be mixed up with the one from Send.
    const size_t calls = sim_->Calls().size();
    Click(panel(), ids::kSend);
    EXPECT_EQ(sim_->Calls().size(), calls + 1);  // exactly one call
    const auto log = LogTexts();
    // The call text names the command ("SetParamExtractId" goes as CMD_SetParamExtId).
    const std::string name = entry == 14 ? "CMD_SetParamExtId" : entry == 15 ? "CMD_GetParamExtId" : "CMD_" + text;
    // rfind with position 0 matches at the start of the line alone, so a name further inside the
    // line does not count.
    EXPECT_EQ(log.back().rfind(name, 0), 0u) << log.back();
    EXPECT_NE(log.back().find("-> SUCCESS"), std::string::npos) << log.back();
    Settle();
  }
  // The version's answer stops the driver, as Version Check wants it.
  if (panel().driver_running()) Click(panel(), ids::kDriverStart);
  EXPECT_FALSE(panel().IsEnabled(ids::kSend));
}

}  // namespace

namespace {

class GraphControlWiringTest : public ConsoleDialogsTest {};

TEST_F(GraphControlWiringTest, ButtonAndCommandToggleTheGraphControlOverThePanelsGraph) {
  auto graph = std::make_unique<RecordingGraph>();
  // The panel takes ownership in the next call; this plain pointer is for looking at the recorded
  // strings and is valid only while the panel keeps the graph.
  RecordingGraph* g = graph.get();
  panel().SetGraphForTests(std::move(graph));
  Click(panel(), ids::kGraphConfigButton);
  ASSERT_NE(panel().graph_config(), nullptr);
  EXPECT_TRUE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kGraphConfig));
  panel().graph_config()->SelectItem(nubrio::kIdGcViewPoint, 3);  // "Z-axis"
  EXPECT_EQ(g->ops, std::vector<std::string>{"view 0,90"});
  // Opened by the button and closed by the command here, then the other way round below: both must
  // work on the same dialog and menu check mark.
  dlg_->SendCommand(nubrio::cmd_ids::kGraphConfig);
  EXPECT_EQ(panel().graph_config(), nullptr);
  EXPECT_FALSE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kGraphConfig));
  dlg_->SendCommand(nubrio::cmd_ids::kGraphConfig);
  EXPECT_NE(panel().graph_config(), nullptr);
  Click(panel(), ids::kGraphConfigButton);
  EXPECT_EQ(panel().graph_config(), nullptr);
}

}  // namespace

namespace {

class DcMapThroughThePanelTest : public ConsoleDialogsTest {};

TEST_F(DcMapThroughThePanelTest, InitSetsTheLinesAndTheSwitchRunsTheBoardsMapIntoTheLog) {
  dlg_->SendCommand(nubrio::cmd_ids::kViewConsole);
  Click(panel(), ids::kDriverStart);
  panel().SetText(ids::kParam1, "13");  // 12 sense lines
  panel().SetText(ids::kParam2, "9");
  // Selecting entry 0 leaves the two typed numbers alone, as the line counts below show: 13 - 1 =
  // 12 sense lines, while the 9 drive lines are taken as they are.
  panel().SelectItem(ids::kCommandList, 0);
  Click(panel(), ids::kSend);
  EXPECT_EQ(panel().GetText(ids::kSenseLines), "12");
  EXPECT_EQ(panel().GetText(ids::kDriveLines), "9");
  Click(panel(), ids::kDcOnOff);
  Settle();
  // The caption names what the next click does, so it reads "DC Off" while the map is running.
  EXPECT_EQ(panel().GetText(ids::kDcOnOff), "DC Off");
  EXPECT_EQ(sim_->State().map_on, 1);
  EXPECT_EQ(sim_->State().lpc_config, 3 | 4);  // SPI(LPC): the bridge's map bit
  // Log lines are queued before they are shown; without the flush the descriptor's line might not
  // be in the list yet.
  dlg_->FlushPendingLog();
  // The descriptor's line with the lines Init gave the board.
  const auto log = dlg_->LogLines();
  // Searches the uncut lines, since this one starts with its text directly; LogTexts would cut off
  // its first 26 characters.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("Sense=12, Drive=9, SpotS1=", 0) == 0;
  }));
  Click(panel(), ids::kDcOnOff);
  Settle();
  EXPECT_EQ(panel().GetText(ids::kDcOnOff), "DC On");
  EXPECT_EQ(sim_->State().map_on, 0);
  Click(panel(), ids::kDriverStart);
}

}  // namespace
