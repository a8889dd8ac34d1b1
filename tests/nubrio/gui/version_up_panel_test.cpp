/*
 * Runs the version-up panel against a simulated board: choosing images, starting and stopping the
 * driver, resets, version checks and device arrivals. The fixture sets the image folders and the
 * workers, both static, before a window opens, because opening the panel searches the folders and
 * may start an update at once. Most update tests use workers that just count their runs; the last
 * class puts the real ARM worker in their place. Results that come from other threads or from the
 * board reach the panel through the UI queue, so tests pump before they look.
 */
#include <QImage>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <future>

#include "cmdlib/flash.h"
#include "gui_fixture.h"
#include "tivara_dlg.h"
#include "arm_update.h"
#include "tab2_dialog.h"
#include "update_state.h"
#include "platform/files.h"
#include "recording_main_window.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;

namespace fs = std::filesystem;

namespace {

using nubrio::CTab2Dialog;
using nubrio::CTivaraDlg;
namespace ids = nubrio::ids;

// The ids the panel takes for its own board. Arrive() uses them unless told otherwise, and the
// reset test sends another pair to see it ignored.
constexpr uint16_t kVendor = 0x1FC9, kProduct = 0x0101;

class PanelTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The update state is shared by the whole process; without the reset a device_toggle left at 1
    // by one test would make the next test's first arrival go unhandled.
    nubrio::SharedUpdateState().Reset();
    root_ = FreshTestDir("velka-panel");
    fs::create_directories(root_ / "ROM");
    fs::create_directories(root_ / "NXP");
    CTab2Dialog::SetImageRoot(root_.string());
    CTab2Dialog::SetWorkers(
        [this](nubrio::PanelOps&) {
          ++arm_runs_;
          return 0;
        },
        [this](nubrio::PanelOps&) {
          ++nxp_runs_;
          return 0;
        });
  }
  void TearDown() override {
    // No main window exists in the test that creates the page on its own, so there is nothing to
    // wait for then. Otherwise the wait comes before the join: joining first would block the UI
    // thread while a worker waits for it.
    if (dlg_) {
      // A real worker may wait for the UI thread: keep it turning until the update is over.
      PumpUntil([&] { return nubrio::SharedUpdateState().update_running == 0; });
      dlg_->version_up_panel().JoinWorkers();
    }
    CloseMainWindow();
    CTab2Dialog::SetImageRoot("");
    fs::remove_all(root_);
    GuiTest::TearDown();
  }
  // The filling does not matter to the counting workers; a file of that name in the folder is
  // enough for the panel to find.
  void Image(const char* folder, const char* name, size_t size = 16) {
    platform::WriteFile((root_ / folder / name).string(), std::vector<uint8_t>(size, 0x5A));
  }
  CTab2Dialog& Open() {
    return OpenMainWindow().version_up_panel();
  }
  // Posts the change as the device monitor would, then pumps, so the panel has dealt with it by
  // the time this returns. With opened false the node counts as one that could not be opened.
  void Arrive(uint16_t vendor = kVendor, uint16_t product = kProduct, bool opened = true) {
    dlg_->version_up_panel().PostDeviceChange(
        {framework::DeviceChange::kArrival, "/dev/hidraw7", opened, vendor, product});
    Pump();
  }
  // Gives a different path from the one in Arrive(), and the toggle test still sees the removal
  // take effect.
  void Leave() {
    dlg_->version_up_panel().PostDeviceChange({framework::DeviceChange::kRemoveComplete, "/dev/hidraw-board"});
    Pump();
  }
  std::vector<std::string> LogTexts() {
    // The text after the time stamp.
    std::vector<std::string> out;
    // A stamp such as "2026/12/18 09:30:00.000 : " takes 23 characters for date and time and 3 for
    // the separator, 26 in all. A line no longer than that is kept whole, which also keeps substr
    // within range.
    for (auto& l : dlg_->LogLines()) out.push_back(l.size() > 26 ? l.substr(26) : l);
    return out;
  }

  fs::path root_;
  // Atomic because the workers raise them off the UI thread while the test reads them on it.
  std::atomic<int> arm_runs_{0}, nxp_runs_{0};
};

TEST_F(PanelTest, ImagesBesideTheProgramChooseTheModeAndStartAtOnce) {
  struct Case {
    bool rom, nxp;
    int mode;
    int arm_runs, nxp_runs;
  };
  // With neither image the panel falls back to the ARM mode but runs nothing; with both, each
  // worker runs once.
  const Case cases[] = {
      {true, false, nubrio::kDeviceArm, 1, 0},
      {false, true, nubrio::kDeviceNxp, 0, 1},
      {true, true, nubrio::kDeviceNxpArm, 1, 1},
      {false, false, nubrio::kDeviceArm, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rom " << c.rom << " nxp " << c.nxp);
    // Both folders are emptied for each case, or the images of the case before would still be
    // found and choose the mode.
    fs::remove_all(root_ / "ROM");
    fs::remove_all(root_ / "NXP");
    fs::create_directories(root_ / "ROM");
    fs::create_directories(root_ / "NXP");
    if (c.rom) {
      Image("ROM", "b.bin");
      Image("ROM", "a.bin");  // the first name found is taken
    }
    if (c.nxp) Image("NXP", "n.bin");
    // Zeroed before Open(), because the workers may already have run by the time it returns.
    arm_runs_ = nxp_runs_ = 0;
    CTab2Dialog& p = Open();
    // The counts are final only after the join; reading them earlier would race with the workers.
    p.JoinWorkers();
    EXPECT_EQ(p.device_mode(), c.mode);
    EXPECT_EQ(arm_runs_, c.arm_runs);
    EXPECT_EQ(nxp_runs_, c.nxp_runs);
    EXPECT_EQ(p.GetText(ids::kArmPath), c.rom ? (root_ / "ROM" / "a.bin").string() : "");
    EXPECT_EQ(p.IsVisible(ids::kNxpProgress), c.nxp);
    // The ARM row also stands in when nothing was found: with rom and nxp both false this gives
    // true, while NXP alone gives false.
    EXPECT_EQ(p.IsVisible(ids::kArmProgress), c.rom || !c.nxp);
    bool started = c.rom || c.nxp;
    // A started update leaves only Cancel enabled; nothing found leaves both off.
    EXPECT_EQ(p.IsEnabled(ids::kCancel), started);
    EXPECT_FALSE(p.IsEnabled(ids::kStart));
    if (c.mode == nubrio::kDeviceNxpArm) {
      EXPECT_TRUE(nubrio::SharedUpdateState().chain_event());
    }
  }
}

TEST_F(PanelTest, StartWithoutAnImageAsksForOne) {
  CTab2Dialog& p = Open();
  // Called directly, since Start is disabled while no image is loaded and a click would not reach
  // the check.
  p.OnStart();
  EXPECT_EQ(messages_->Texts(), (std::vector<std::string>{"Please load firmware file."}));
  EXPECT_EQ(messages_->Shown()[0].icon, framework::MbIcon::kStop);
  EXPECT_EQ(arm_runs_, 0);
}

TEST_F(PanelTest, LoadingAnImageEnablesStart) {
  CTab2Dialog& p = Open();
  Image("ROM", "x.bin");
  files_->answer = (root_ / "ROM" / "x.bin").string();
  Click(p, ids::kLoadArm);
  ASSERT_EQ(files_->requests.size(), 1u);
  EXPECT_EQ(files_->requests[0].default_name, "LUMO.bin");
  EXPECT_EQ(files_->requests[0].filter, "LUMO(*.bin)|*.bin|全て(*.*)|*.*||");
  // What the file dialog shows: each caption once.
  EXPECT_EQ(framework::QtFilterFromMfc(files_->requests[0].filter), "LUMO(*.bin);;全て(*.*)");
  // A caption without its patterns gets them added in brackets, with the semicolons turned into
  // spaces; the one above already names its pattern and stays as it is.
  EXPECT_EQ(framework::QtFilterFromMfc("Images|*.bmp;*.png||"), "Images (*.bmp *.png)");
  EXPECT_EQ(p.GetText(ids::kArmPath), *files_->answer);
  EXPECT_TRUE(p.IsEnabled(ids::kStart));
  Click(p, ids::kStart);
  p.JoinWorkers();
  EXPECT_EQ(arm_runs_, 1);
  EXPECT_EQ(p.arm_image_path(), *files_->answer);
}

TEST_F(PanelTest, DriverStartAndStopSetTheControlsAndTheLamp) {
  CTab2Dialog& p = Open();
  Click(p, ids::kDriverStart);
  ASSERT_TRUE(p.driver_running());
  EXPECT_EQ(p.GetText(ids::kDriverStart), "Driver Stop");
  EXPECT_TRUE(p.IsEnabled(ids::kSend));
  EXPECT_TRUE(p.IsEnabled(ids::kSerialSpiLpc));
  // Of the two SPI choices just the LPC one is open after the start, in line with the serial mode
  // 2 sent to the driver below.
  EXPECT_FALSE(p.IsEnabled(ids::kSerialSpiElite));
  EXPECT_TRUE(p.IsEnabled(ids::kLpcConfig));
  EXPECT_TRUE(p.HasTimer(nubrio::kLogTimer));
  QImage lamp = dlg_->SurfaceImage(nubrio::kIdStatusLamp);
  EXPECT_EQ(QColor(lamp.pixel(5 + 3, 3 + 7)), QColor(0, 176, 0));
  auto calls = sim_->Calls();
  std::vector<std::string> names;
  for (auto& c : calls) names.emplace_back(c.name());
  // The order matters: the serial mode and the callback are set before the driver starts, and the
  // SPI configuration is sent after it.
  EXPECT_EQ(names, (std::vector<std::string>{"CMD_GetAPIInfo", "CMD_SetSerialMode",
                                             "CMD_SetCallbackAsyncMes", "CMD_DriverStart",
                                             "CMD_SetSPIConfig"}));
  EXPECT_EQ(calls[1].args, (std::vector<int64_t>{2}));
  EXPECT_EQ(calls.back().args, (std::vector<int64_t>{1}));

  Click(p, ids::kDriverStart);
  EXPECT_FALSE(p.driver_running());
  EXPECT_EQ(p.GetText(ids::kDriverStart), "Driver Start");
  EXPECT_FALSE(p.IsEnabled(ids::kSend));
  // The log timer lives as long as the driver runs; it was there after the start and has gone with
  // the stop.
  EXPECT_FALSE(p.HasTimer(nubrio::kLogTimer));
  lamp = dlg_->SurfaceImage(nubrio::kIdStatusLamp);
  EXPECT_EQ(QColor(lamp.pixel(5 + 8, 3 + 7)), QColor(220, 0, 0));
}

// The page on its own, a recorder in the main window's place: the lamp, the
// log, the menu check marks and the Clear Log step all go through the role.
TEST_F(PanelTest, APageOnItsOwnWorksTheMainWindowThroughItsRole) {
  // Declared before the page, so it is destroyed after it and the page's pointer to it stays valid
  // throughout.
  testing_main_window::RecordingMainWindow w;
  CTab2Dialog p;
  p.set_main_window(&w);
  ASSERT_TRUE(p.Create(nullptr));
  Pump();
  Click(p, ids::kDriverStart);
  ASSERT_TRUE(p.driver_running());
  // The update dialog is toggled twice and the graph dialog once, which gives the menu events on,
  // on, off in the list below.
  p.ToggleUpdateDialog();
  p.ToggleGraphConfig();
  p.ToggleUpdateDialog();
  Image("ROM", "x.bin");
  files_->answer = (root_ / "ROM" / "x.bin").string();
  Click(p, ids::kLoadArm);
  Click(p, ids::kStart);
  p.JoinWorkers();
  EXPECT_EQ(arm_runs_, 1);
  Click(p, ids::kCancel);  // logs "Stop" and stops the driver
  EXPECT_FALSE(p.driver_running());
  // Adds no event of its own: the expected list ends with the lamp that Cancel turned off.
  p.CloseConfigDialogs();
  Quiesce();

  auto events = w.Events();
  for (auto& e : events) {
    // "append " is 7 characters and the stamp 26, so the text begins at 33. The stamp depends on
    // the clock and would spoil the comparison.
    if (e.rfind("append ", 0) == 0 && e.size() > 33) e = "append " + e.substr(33);  // the time stamp
  }
  EXPECT_EQ(events, (std::vector<std::string>{
                        "lamp off", "lamp on",
                        "menu " + std::to_string(nubrio::cmd_ids::kUpdateFirmware) + " on",
                        "menu " + std::to_string(nubrio::cmd_ids::kGraphConfig) + " on",
                        "menu " + std::to_string(nubrio::cmd_ids::kUpdateFirmware) + " off",
                        "clear log command", "append Stop", "lamp off"}));
}

TEST_F(PanelTest, FailedDriverStartOrTimerLeavesTheDriverStopped) {
  CTab2Dialog& p = Open();
  // The first attempt fails in the driver and shows no message; the second fails on the refused
  // timer and shows the one checked below.
  sim_->FailNext("CMD_DriverStart", CMD_FAILURE);
  p.DriverStartStop();
  EXPECT_FALSE(p.driver_running());
  EXPECT_EQ(p.GetText(ids::kDriverStart), "Driver Start");
  manual_timers_.SetRefusing(true);
  p.DriverStartStop();
  manual_timers_.SetRefusing(false);
  EXPECT_FALSE(p.driver_running());
  EXPECT_EQ(messages_->Texts(), (std::vector<std::string>{"Can't use timer"}));
  EXPECT_EQ(messages_->Shown()[0].icon, framework::MbIcon::kExclamation);
  // Counted over both attempts: two would mean that each of them had reached the driver.
  EXPECT_EQ(sim_->CountCalls("CMD_DriverStart"), 1u);
}

TEST_F(PanelTest, ResetWhileStoppedStartsResetsStopsAndHearsTheBoardReturn) {
  CTab2Dialog& p = Open();
  // Drops the calls made while the window opened, so the list below holds those of the reset
  // alone.
  sim_->ClearCalls();
  Click(p, ids::kReset);
  std::vector<std::string> names;
  for (auto& c : sim_->Calls()) names.emplace_back(c.name());
  // A reset needs a running driver, so the panel starts one, sends the reset and stops it again,
  // leaving the driver as it was found.
  EXPECT_EQ(names, (std::vector<std::string>{"CMD_SetSerialMode", "CMD_SetCallbackAsyncMes",
                                             "CMD_DriverStart", "CMD_SetSPIConfig",
                                             "CMD_SoftReset", "CMD_DriverStop"}));
  // Index 4 is CMD_SoftReset in the list above; it carries the key code as its single argument.
  EXPECT_EQ(sim_->Calls()[4].args, (std::vector<int64_t>{CMD_FLASH_KEY_CODE}));
  EXPECT_FALSE(p.driver_running());
  EXPECT_EQ(LogTexts().back(), "Reset");
  EXPECT_TRUE(p.reset_pending());
  Arrive(0x046D, 0xC077);                  // another device: ignored
  Arrive(kVendor, kProduct, /*opened=*/false);  // a node that cannot be opened: ignored
  EXPECT_TRUE(p.reset_pending());
  Arrive();
  EXPECT_EQ(LogTexts().back(), "Reset OK");
  EXPECT_FALSE(p.reset_pending());
}

TEST_F(PanelTest, TheBoardsOwnReturnAfterAResetIsHeard) {
  CTab2Dialog& p = Open();
  p.ResetController();
  // The simulated board leaves and comes back through the hidraw stream.
  ASSERT_TRUE(PumpUntil([&] {
    // Moves the test clock on by 50 ms a turn, so that the board's timed leaving and return come
    // due while the UI queue is served.
    clock_.Advance(50);
    return !p.reset_pending();
  }));
  EXPECT_EQ(LogTexts().back(), "Reset OK");
}

// The device monitor posts from its own thread while the UI thread may be
// joining it (closing the panel does): posting must not wait for the UI thread.
TEST_F(PanelTest, PostingADeviceChangeNeverWaitsForTheUiThread) {
  CTab2Dialog& p = Open();
  // launch::async forces a thread of its own. A deferred call would run on this thread at the wait
  // and prove nothing about posting from another one.
  auto posted = std::async(std::launch::async, [&] {
    p.PostDeviceChange({framework::DeviceChange::kArrival, "/dev/hidraw7", true, kVendor, kProduct});
  });
  // Real time, as the UI thread is blocked on purpose; passes at once.
  const bool returned = posted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned);
  // Comes before the wait below: if the post did depend on the UI thread, this lets it finish, so
  // the test fails on the expectation above instead of hanging.
  Pump();
  posted.wait();
  EXPECT_EQ(nubrio::SharedUpdateState().device_toggle, 1);  // handled on the UI thread
}

TEST_F(PanelTest, OnlyEveryOtherArrivalWithoutARemovalCounts) {
  Open();
  auto& toggle = nubrio::SharedUpdateState().device_toggle;
  const struct {
    bool arrival;
    int toggle_after;  // 1: the arrival was handled
  } steps[] = {{true, 1}, {true, 0}, {true, 1}, {true, 0}, {true, 1}, {false, 0}, {true, 1}};
  // Arrivals switch the toggle between 1 and 0, and the one that makes it 1 is handled. After the
  // fifth it stands at 1; the removal brings it to 0, so the next arrival is handled again, where
  // without the removal it would have been skipped.
  for (const auto& step : steps) {
    if (step.arrival)
      Arrive();
    else
      Leave();
    EXPECT_EQ(toggle, step.toggle_after);
  }
}

TEST_F(PanelTest, VersionCheckStartsTheDriverAndTheReplyStopsIt) {
  CTab2Dialog& p = Open();
  sim_->SetVersion(0xABCD0005, 3, 0x11223344);
  uint64_t before = clock_.SleptMs();
  Click(p, ids::kVersionCheck);
  // The click waits at least 100 ms, measured on the test clock, between starting the driver and
  // returning.
  EXPECT_GE(clock_.SleptMs() - before, 100u);
  EXPECT_EQ(sim_->CountCalls("CMD_GetVersion"), 1u);
  ASSERT_TRUE(PumpUntil([&] { return !p.GetText(ids::kVersionText).empty(); }));
  // Of 0xABCD0005 the low digits are shown, as r005; the upper half ABCD does not appear.
  EXPECT_EQ(p.GetText(ids::kVersionText), "Firmware = r005");
  ASSERT_TRUE(PumpUntil([&] { return !p.driver_running(); }));
}

TEST_F(PanelTest, DeleteReportsAFailedCopy) {
  setenv("VELKA_DRIVES", (root_ / "drives").c_str(), 1);
  CTab2Dialog& p = Open();
  // The drives folder does not exist yet, so the copy fails and shows one message.
  Click(p, ids::kDelete);
  EXPECT_EQ(messages_->Texts(), (std::vector<std::string>{"コピーに失敗しました !"}));
  fs::create_directories(root_ / "drives" / "k" / "Test" / "Write");
  platform::WriteFile((root_ / "drives" / "k" / "Test" / "Test.txt").string(), {'x'});
  Click(p, ids::kDelete);
  // Still the one message from the first click: this time the copy went through, as the file in
  // Write confirms.
  EXPECT_EQ(messages_->Texts().size(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "drives" / "k" / "Test" / "Write" / "Test.txt"));
  unsetenv("VELKA_DRIVES");
}

TEST_F(PanelTest, DeviceModesShowTheirRows) {
  CTab2Dialog& p = Open();
  p.ApplyDeviceMode(nubrio::kDeviceNxp);
  EXPECT_FALSE(p.IsVisible(ids::kArmPath));
  EXPECT_TRUE(p.IsVisible(ids::kNxpPath));
  p.ApplyDeviceMode(nubrio::kDeviceNxpArm);
  EXPECT_TRUE(p.IsVisible(ids::kArmPath));
  EXPECT_TRUE(p.IsVisible(ids::kNxpPath));
  // Going back from the combined mode has to hide the NXP row again, not merely show the ARM one.
  p.ApplyDeviceMode(nubrio::kDeviceArm);
  EXPECT_TRUE(p.IsVisible(ids::kArmPath));
  EXPECT_FALSE(p.IsVisible(ids::kNxpPath));
  EXPECT_FALSE(p.IsVisible(ids::kAlwaysHidden));
  EXPECT_FALSE(p.IsVisible(ids::kDelete));
}

TEST_F(PanelTest, BothRowsShowAboveStartAfterACombinedUpdate) {
  CTab2Dialog& p = Open();
  p.ApplyDeviceMode(nubrio::kDeviceNxpArm);
  // What the two workers leave after a successful update.
  for (int bar : {ids::kArmProgress, ids::kNxpProgress}) {
    p.controls().SetPos(bar, 10000);
    p.controls().SetBarColor(bar, nubrio::Rgb(0, 255, 0));
  }
  p.controls().SetText(ids::kArmPercent, "100");
  p.controls().SetText(ids::kNxpPercent, "100");
  Pump();
  // The NXP row lies partly inside Start's rectangle: each of its controls
  // is what shows (and takes a click) at its own centre; so do Version Check
  // and Reset inside the group box that comes before them.
  QWidget* page = p.widget();
  for (int id : {ids::kNxpPath, ids::kNxpProgress, ids::kNxpPercent, ids::kArmProgress,
                 ids::kVersionCheck, ids::kVersionText}) {
    // The controls carry their id, written in decimal, as the Qt object name.
    QWidget* control = page->findChild<QWidget*>(QString::number(id));
    ASSERT_NE(control, nullptr) << id;
    QWidget* top = control->parentWidget()->childAt(control->geometry().center());
    // childAt gives the innermost widget on top at that point, which may be a part inside the
    // control, so a descendant counts too.
    EXPECT_TRUE(top == control || control->isAncestorOf(top)) << id;
  }
  ShotIfAsked(dlg_->widget(), "nxp-and-arm-done.png");
}

// The real ARM worker against the simulated board, through the window.
class ArmUpdateThroughThePanel : public PanelTest {};

TEST_F(ArmUpdateThroughThePanel, FlashesTheImageAndAnnouncesSuccessWhenTheBoardReturns) {
  // Replaces the counting workers before Open(), which starts the update as soon as it finds the
  // image. The NXP worker can be null because no NXP image is laid out.
  CTab2Dialog::SetWorkers([](nubrio::PanelOps& p) { return nubrio::ArmUpdateWorker(p); },
                          nullptr);
  std::vector<uint8_t> image(0x40000);
  // i * 31 alone repeats every 256 bytes, so all 512-byte blocks would look alike. Adding the
  // block number makes neighbours differ: byte 0 is 0 and byte 512 is 1, so a block written in its
  // neighbour's place shows up.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  platform::WriteFile((root_ / "ROM" / "fw.bin").string(), image);
  CTab2Dialog& p = Open();
  // Start is off while the update runs, so its return marks the end. Pumping comes before the join
  // because the worker may need the UI thread to finish.
  ASSERT_TRUE(PumpUntil([&] { return p.IsEnabled(ids::kStart); }));
  p.JoinWorkers();
  EXPECT_EQ(sim_->ArmFlash(), image);
  EXPECT_EQ(p.GetPos(ids::kArmProgress), 10000);
  EXPECT_EQ(p.GetText(ids::kArmPercent), "100");
  EXPECT_EQ(p.BarColor(ids::kArmProgress), nubrio::Rgb(0, 255, 0));
  // The board restarts: its interface leaves and comes back on its own.
  ASSERT_TRUE(PumpUntil([&] {
    // Success is announced when the board is back, not when the flashing ends, so the clock has to
    // move on until its return comes due.
    clock_.Advance(50);
    return !p.update_success_pending();
  }));
  ASSERT_FALSE(messages_->Texts().empty());
  EXPECT_EQ(messages_->Texts().back(), "Firmware Update \n\n     O K !");
  EXPECT_EQ(messages_->Shown().back().icon, framework::MbIcon::kInformation);
}

}  // namespace
