/*
 * Drives the main window's dialog against a simulated controller, with a clock and timers the
 * tests move by hand and a file dialog whose answer they set. The first tests share an opened
 * window, while the later ones build the dialog or the whole application themselves and act on it
 * from inside its event loop. Log lines take two routes: an appended line shows at once, after any
 * pending ones, while a queued line stays pending until an append or a flush moves it into the
 * list. The rest covers saving the log, the menu, shutdown and start-up.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gui_fixture.h"
#include "tivara_app.h"
#include "tivara_dlg.h"
#include "platform/services.h"
#include "tab2_dialog.h"
#include "framework/testkit/testkit.h"

using framework::testkit::PressKey;

namespace {

using nubrio::CTivaraDlg;
using nubrio::kIdLogList;

class MainWindowTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    OpenMainWindow();
  }
  void TearDown() override {
    // The reverse order of SetUp: the window goes while everything the base fixture set up is
    // still there.
    CloseMainWindow();
    GuiTest::TearDown();
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) dlg_->AppendLogLine("line " + std::to_string(i));
  }
  std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
  }
};

TEST_F(MainWindowTest, ReachingAControlTheTemplateLacksIsReported) {
  std::vector<std::pair<int, int>> missing;
  // The handler holds a reference to the local vector, so it must be replaced before the test
  // returns.
  framework::SetMissingControlHandler([&](int dialog, int id) { missing.emplace_back(dialog, id); });
  dlg_->SetText(4242, "x");
  EXPECT_FALSE(dlg_->IsEnabled(4243));
  EXPECT_FALSE(dlg_->HasControl(4244));  // asking whether it is there is no error
  framework::SetMissingControlHandler(&testing_gui::FailOnMissingControl);
  EXPECT_EQ(missing, (std::vector<std::pair<int, int>>{{102, 4242}, {102, 4243}}));
}

TEST_F(MainWindowTest, ShowsItsTemplateAndAsksForTheInterfaceText) {
  EXPECT_EQ(dlg_->WindowText(), "Nubrio ( for Velka )");
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 1);
  EXPECT_EQ(dlg_->TabText(nubrio::kIdTab, 0), "Version Up");
  EXPECT_TRUE(dlg_->version_up_panel().IsWindowVisible());
  EXPECT_EQ(sim_->CountCalls("CMD_GetAPIInfo"), 1u);
  EXPECT_EQ(dlg_->GetCount(kIdLogList), 0);
  auto sys = dlg_->SystemMenuItems();
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[1], (std::pair<int, std::string>{16, "&About Tivara..."}));
  // The lamp is red until a driver start.
  QImage lamp = dlg_->SurfaceImage(nubrio::kIdStatusLamp);
  ASSERT_FALSE(lamp.isNull());
  EXPECT_EQ(QColor(lamp.pixel(5 + 8, 3 + 7)), QColor(220, 0, 0));
}

TEST_F(MainWindowTest, SelectingTheTabAgainShowsThePage) {
  // Page 0 is already the selected one. Hiding its panel by hand shows that selecting the same
  // index again still brings it back.
  dlg_->version_up_panel().ShowWindow(false);
  dlg_->SelectItem(nubrio::kIdTab, 0);
  EXPECT_TRUE(dlg_->version_up_panel().IsWindowVisible());
  EXPECT_EQ(dlg_->current_page(), 0);
}

TEST_F(MainWindowTest, AddingALineScrollsSoTheLastNineShow) {
  const struct {
    int before;
    int top;
  } cases[] = {{8, 0}, {12, 4}};
  for (const auto& c : cases) {
    dlg_->ClearLog();
    Fill(c.before);
    dlg_->AppendLogLine("new");
    dlg_->ScrollLogToEnd();
    Pump();
    EXPECT_EQ(dlg_->GetCount(kIdLogList), c.before + 1);
    EXPECT_EQ(dlg_->GetTopIndex(kIdLogList), c.top) << c.before;
    // The nine rows from the top one down show whole, the newest included.
    auto* list = dlg_->widget()->findChild<QListWidget*>(QString::number(kIdLogList));
    ASSERT_NE(list, nullptr);
    const QRect view = list->viewport()->rect();
    EXPECT_TRUE(view.contains(list->visualItemRect(list->item(c.top)))) << c.before;
    // Rows count from zero, so the line just added has index c.before.
    EXPECT_TRUE(view.contains(list->visualItemRect(list->item(c.before)))) << c.before << " view " << view.height() << " row " << list->visualItemRect(list->item(c.before)).top() << "+" << list->visualItemRect(list->item(c.before)).height() << " frame " << list->frameWidth() << " h " << list->height();
    // Rows a font line high, nine of them exactly in view.
    EXPECT_TRUE(testing_gui::RowsAreWholeFontLines(list));
    EXPECT_EQ(view.height(), 9 * list->visualItemRect(list->item(0)).height());
  }
  ShotIfAsked(dlg_->widget(), "log-13-lines.png");
}

TEST_F(MainWindowTest, QueueingClearsOnlyAboveEightItems) {
  Fill(8);
  // Exactly eight lines are shown, which is still within the limit, so queueing leaves the list
  // alone.
  dlg_->QueueLogLine("kept");
  EXPECT_EQ(dlg_->GetCount(kIdLogList), 8);
  dlg_->AppendLogLine("ninth");  // moves "kept" in first
  // Eight filled lines, then "kept" at index 8, then "ninth" at index 9.
  ASSERT_EQ(dlg_->GetCount(kIdLogList), 10);
  EXPECT_EQ(dlg_->GetItemText(kIdLogList, 8), "kept");
  dlg_->ClearLog();
  Fill(9);
  // With nine lines shown, this call empties the list. The queued line itself is not shown, so the
  // count stays 0 until a flush or an append.
  dlg_->QueueLogLine("a");
  dlg_->QueueLogLine("b");  // the list is empty now, nothing more is cleared
  EXPECT_EQ(dlg_->GetCount(kIdLogList), 0);
  EXPECT_EQ(dlg_->PendingLines(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(MainWindowTest, PendingLinesComeBeforeALineAddedAtOnce) {
  for (const char* s : {"p1", "p2", "p3"}) dlg_->QueueLogLine(s);
  dlg_->AppendLogLine("now");
  EXPECT_EQ(dlg_->LogLines(), (std::vector<std::string>{"p1", "p2", "p3", "now"}));
  EXPECT_TRUE(dlg_->PendingLines().empty());
}

// More lines than the window lets a worker post ahead, so that the later
// ones wait for the UI thread: all of them arrive, in order.
TEST_F(MainWindowTest, QueuedLinesFromAWorkerArriveWholeAndInOrder) {
  constexpr size_t kLines = 5000;
  std::vector<std::string> expected;
  for (size_t i = 0; i < kLines; ++i) expected.push_back("w" + std::to_string(i));
  std::thread worker([&] {
    for (const std::string& line : expected) dlg_->QueueLogLine(line);
  });
  // The event loop has to turn before the join: a worker waiting for the UI thread would never
  // finish if this thread were blocked in join().
  ASSERT_TRUE(PumpUntil([&] { return dlg_->PendingLines().size() == kLines; }));
  worker.join();
  // Up to here the lines are only pending; the flush moves them into the list that LogLines()
  // reads.
  dlg_->FlushPendingLog();
  EXPECT_EQ(dlg_->LogLines(), expected);
}

TEST_F(MainWindowTest, SavesEveryLineButNotThePendingOnes) {
  std::string path = TempPath("velka-log-test.txt");
  files_->answer = path;
  dlg_->SendCommand(nubrio::cmd_ids::kSaveLog);
  std::ifstream empty(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(empty), {}), "");
  ASSERT_EQ(files_->requests.size(), 1u);
  EXPECT_EQ(files_->requests[0].default_name, "log.txt");
  EXPECT_EQ(files_->requests[0].filter, "LogFile(*.txt)|*.txt|全て(*.*)|*.*||");
  EXPECT_TRUE(files_->requests[0].overwrite_prompt);
  dlg_->AppendLogLine("one");
  dlg_->AppendLogLine("two");
  dlg_->QueueLogLine("pending");
  // The same answer is used again, so the second save replaces the file. Saving does not flush:
  // the queued line is missing from the result.
  dlg_->SendCommand(nubrio::cmd_ids::kSaveLog);
  std::ifstream full(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(full), {}), "one\ntwo\n");
  std::filesystem::remove(path);
}

TEST_F(MainWindowTest, FlushTickWhileStoppedMovesLinesAndDoesNotRearm) {
  auto& panel = dlg_->version_up_panel();
  dlg_->QueueLogLine("q");
  // The message is only posted, so nothing moves until Pump() turns the event loop.
  panel.PostMessage(nubrio::kMsgLogFlush);
  Pump();
  EXPECT_EQ(dlg_->LogLines(), (std::vector<std::string>{"q"}));
  EXPECT_FALSE(panel.HasTimer(nubrio::kLogTimer));
}

TEST_F(MainWindowTest, LogTimerFlushesWhileTheDriverRuns) {
  auto& panel = dlg_->version_up_panel();
  panel.DriverStartStop();
  ASSERT_TRUE(panel.driver_running());
  dlg_->QueueLogLine("from a worker");
  // Moving the clock only makes the timer due; ProcessDue() fires it, and Pump() handles what it
  // posted.
  clock_.Advance(100);
  manual_timers_.ProcessDue();
  Pump();
  EXPECT_EQ(dlg_->LogLines().back(), "from a worker");
  // While the driver runs, a flush leaves the timer set for the next one, unlike the stopped case
  // above.
  EXPECT_TRUE(panel.HasTimer(nubrio::kLogTimer));
}

// `stops` and `closes` are the driver calls expected from the shutdown alone. A running driver is
// stopped either way, but only Exit closes it, even when it was never started: 0 stops and 1
// close.
struct ShutdownCase {
  const char* name;
  bool driver_running;
  bool exit;  // File, Exit instead of the close box
  size_t stops, closes;
};

// WithParamInterface adds just the parameter, as the fixture already derives from a test class;
// TestWithParam would bring in a second one.
class ShutdownTest : public MainWindowTest, public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(ShutdownTest, StopsAndClosesTheDriverAsOften) {
  const ShutdownCase& c = GetParam();
  if (c.driver_running) {
    dlg_->version_up_panel().DriverStartStop();
    ASSERT_TRUE(sim_->driver_started());
  }
  // Drops the calls made by opening the window and starting the driver, so that the counts below
  // belong to the shutdown.
  sim_->ClearCalls();
  // Sleeps add up over the whole test, so the shutdown's share is taken as a difference.
  uint64_t slept_before = clock_.SleptMs();
  if (c.exit)
    dlg_->SendCommand(nubrio::cmd_ids::kExit);
  else
    dlg_->SendClose();
  EXPECT_EQ(sim_->CountCalls("CMD_DriverStop"), c.stops);
  EXPECT_EQ(sim_->CountCalls("CMD_DriverClose"), c.closes);
  EXPECT_FALSE(dlg_->IsWindowVisible());
  if (c.exit && c.driver_running) {
    EXPECT_GE(clock_.SleptMs() - slept_before, 200u);  // 100 before the close, 100 after
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shutdown, ShutdownTest,
    ::testing::Values(ShutdownCase{"CloseBoxDriverRunning", true, false, 1, 0},
                      ShutdownCase{"CloseBoxIdle", false, false, 0, 0},
                      ShutdownCase{"ExitDriverRunning", true, true, 1, 1},
                      ShutdownCase{"ExitIdle", false, true, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, EnterAndEscapeDoNotCloseTheWindow) {
  // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them separately.
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    PressKey(*dlg_, key);
    Pump();
    EXPECT_TRUE(dlg_->IsWindowVisible()) << key;
  }
}

TEST_F(MainWindowTest, MenuTogglesFlipTheirCheckMarks) {
  EXPECT_FALSE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kScreenConfig));
  dlg_->SendCommand(nubrio::cmd_ids::kScreenConfig);
  EXPECT_TRUE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kScreenConfig));
  dlg_->SendCommand(nubrio::cmd_ids::kScreenConfig);
  EXPECT_FALSE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kScreenConfig));
}

TEST_F(MainWindowTest, ScreenshotOfTheMainWindowHasItsSize) {
  std::string path = TempPath("velka-main.png");
  ASSERT_TRUE(framework::SaveScreenshot(*dlg_, path));
  QImage img(QString::fromStdString(path));
  ASSERT_FALSE(img.isNull());
  // The template size is in dialog units, so it is mapped to pixels before it is compared with the
  // image.
  QRect client = dlg_->MapDialogRect(0, 0, 390, 362);
  EXPECT_EQ(img.width(), client.width());
  EXPECT_GT(img.height(), client.height());  // the menu bar sits above the client area
  std::filesystem::remove(path);
}

}  // namespace

namespace {

// Opens no window in SetUp, because the test makes its own dialog and runs it modally.
class ModalMainWindowTest : public testing_gui::GuiTest {};

TEST_F(ModalMainWindowTest, RunsModallyUntilFileExit) {
  nubrio::CTivaraDlg dlg;
  bool about_shown = false;
  // Both timers are set before the call that blocks. The outer one fires inside DoModal(); the
  // inner one fires inside the About box's own loop, while SendSysCommand() has not yet returned.
  QTimer::singleShot(0, [&] {
    // The About box from the system menu, closed by its OK button.
    QTimer::singleShot(0, [&] {
      // The About box has the same title as the main window, so the main window's widget is
      // excluded explicitly.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Nubrio ( for Velka )" && w != dlg.widget()) {
          about_shown = true;
          // Its icon control shows icon 132.
          bool icon_shown = false;
          for (QLabel* l : w->findChildren<QLabel*>())
            icon_shown = icon_shown || !l->pixmap().isNull();
          EXPECT_TRUE(icon_shown);
          ShotIfAsked(w, "about.png");
          // `w` is a plain QWidget pointer, so the dialog's accept slot is called by name.
          QMetaObject::invokeMethod(w, "accept");
        }
    });
    dlg.SendSysCommand(nubrio::cmd_ids::kSysAbout);
    // Reached once the About box has closed; this command is what lets DoModal() return.
    dlg.SendCommand(nubrio::cmd_ids::kExit);
  });
  dlg.DoModal();
  EXPECT_TRUE(about_shown);
  EXPECT_EQ(sim_->CountCalls("CMD_DriverClose"), 1u);
}

}  // namespace

namespace {

class StartUpTest : public testing_gui::GuiTest {};

TEST_F(StartUpTest, SocketsFailureEndsBeforeAnyWindow) {
  // This setting outlives the app object, so it is switched back right after InitInstance(),
  // before anything is checked.
  platform::SetSocketsStartupFails(true);
  nubrio::CTivaraApp app;
  EXPECT_FALSE(app.InitInstance());
  platform::SetSocketsStartupFails(false);
  EXPECT_EQ(messages_->Texts(), (std::vector<std::string>{"Windows sockets initialization failed."}));
  EXPECT_EQ(sim_->CountCalls("CMD_GetAPIInfo"), 0u);  // no main window was made
  // The key is still empty, so the sockets check comes before the step that sets it.
  EXPECT_EQ(platform::RegistryKey(), "");
}

TEST_F(StartUpTest, SetsTheRegistryKeyAndShowsTheMainWindow) {
  // Must be queued before InitInstance(), whose event loop fires it. Closing the window is what
  // lets that call return.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Nubrio ( for Velka )") w->close();
  });
  nubrio::CTivaraApp app;
  app.InitInstance();
  EXPECT_EQ(platform::RegistryKey(), "Local AppWizard-Generated Applications");
  EXPECT_EQ(sim_->CountCalls("CMD_GetAPIInfo"), 1u);
}

}  // namespace
