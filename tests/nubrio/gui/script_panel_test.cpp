// The script runner panel on its page: loading, the run states and their
// buttons, the worker, the refresh, the asynchronous reports in the main log,
// and shutdown while a script runs.
#include <QElapsedTimer>
#include <QListWidget>
#include <algorithm>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui_fixture.h"
#include "script_runner_ids.h"
#include "tab3_dialog.h"
#include "tab2_dialog.h"
#include "platform/sync.h"
#include "sim/report.h"
#include "framework/testkit/testkit.h"

using framework::testkit::Click;

namespace {

namespace ids = nubrio::script_runner_ids;
using nubrio::CTab3Dialog;
using Lines = std::vector<std::string>;

// "2026/12/18 09:30:00.000 : text" -> "text"; other lines unchanged.
std::string Unstamped(const std::string& l) {
  bool stamped = l.size() >= 26 && l[4] == '/' && l[7] == '/' && l[13] == ':' && l[19] == '.' &&
                 l.compare(23, 3, " : ") == 0;
  return stamped ? l.substr(26) : l;
}
bool Stamped(const std::string& l) { return Unstamped(l) != l; }

// True when `want` appears in `lines` in this order (other lines between).
bool InOrder(const Lines& lines, const Lines& want) {
  size_t i = 0;
  for (const std::string& l : lines)
    if (i < want.size() && l == want[i]) ++i;
  return i == want.size();
}

// A backend in front of the simulated board that holds one command's calls
// until released: a controller call that takes long.
class HoldingBackend : public cmdlib::Backend {
 public:
  HoldingBackend(std::shared_ptr<sim::Controller> sim, cmdlib::Command command)
      : sim_(std::move(sim)), command_(command) {}
  int32_t Handle(cmdlib::Call& call) override {
    if (call.command == command_) {
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = true;
      cv_.wait(lock, [&] { return released_; });
    }
    return sim_->Handle(call);
  }
  bool held() {
    std::lock_guard<std::mutex> g(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard<std::mutex> g(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::shared_ptr<sim::Controller> sim_;
  cmdlib::Command command_;
  std::mutex mutex_;  // guards held_ and released_
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
};

// The buttons as the state table gives them.
struct Buttons {
  std::string start, brk;
  bool brk_enabled, step_enabled;
  bool operator==(const Buttons&) const = default;
};
void PrintTo(const Buttons& b, std::ostream* os) {
  *os << b.start << "/" << b.brk << (b.brk_enabled ? "+" : "-") << "/step"
      << (b.step_enabled ? "+" : "-");
}

class ScriptPanelTest : public testing_gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    dir_ = FreshTestDir("velka-script-panel");
    OpenMainWindow();
  }
  void TearDown() override {
    if (dlg_) CloseMainWindow();
    CTab3Dialog::SetLogMutexCreationFails(false);
    std::filesystem::remove_all(dir_);
    GuiTest::TearDown();
  }

  CTab3Dialog& OpenPage() {
    dlg_->SendCommand(nubrio::cmd_ids::kViewScriptRunner);
    Pump();
    return Panel();
  }
  CTab3Dialog& Panel() { return dlg_->script_runner_panel(); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Load Script... answered with `path`.
  void Load(const std::string& path) {
    files_->answer = path;
    Click(Panel(), ids::kLoadScript);
  }
  std::string LoadText(const std::string& text) {
    std::string path = Write("s.txt", text);
    Load(path);
    return path;
  }

  // Fires the timers that are due (the worker's sleeps move the clock) and
  // turns the event loop until `done()`.
  bool RunUntil(const std::function<bool()>& done) {
    return PumpUntil([&] {
      manual_timers_.ProcessDue();
      return done();
    });
  }
  bool Idle() {
    return !Panel().running() && !Panel().worker_alive() &&
           Panel().GetText(ids::kStartStop) == "Start";
  }
  Lines Monitor() {
    Lines out;
    for (int i = 0, n = Panel().GetCount(ids::kMonitorList); i < n; ++i)
      out.push_back(Panel().GetItemText(ids::kMonitorList, i));
    return out;
  }
  int MonitorCount() { return Panel().GetCount(ids::kMonitorList); }
  // The main log as shown, then the pending lines.
  Lines Log() {
    Lines out = dlg_->LogLines();
    for (const std::string& l : dlg_->PendingLines()) out.push_back(l);
    return out;
  }
  Lines LogTexts() {
    Lines out;
    for (const std::string& l : Log()) out.push_back(Unstamped(l));
    return out;
  }
  Buttons ButtonsNow() {
    return {Panel().GetText(ids::kStartStop), Panel().GetText(ids::kBreakContinue),
            Panel().IsEnabled(ids::kBreakContinue), Panel().IsEnabled(ids::kStep)};
  }
  // Steps once in the Paused state and waits for its line to be echoed
  // (the echo comes before the line runs).
  void StepOnce() {
    int before = MonitorCount();
    Click(Panel(), ids::kStep);
    ASSERT_TRUE(PumpUntil([&] { return MonitorCount() == before + 1; }));
  }
  // Waits until the main log reads `want`.
  void WaitForLog(const Lines& want) {
    EXPECT_TRUE(PumpUntil([&] { return LogTexts() == want; })) << ::testing::PrintToString(LogTexts());
  }
  // The worker gets time to run further lines, were it to.
  void LetWorkerRun() {
    for (int i = 0; i < 30; ++i) {
      Pump();
      QThread::msleep(1);
    }
  }

  std::filesystem::path dir_;
};

const Buttons kIdle{"Start", "Break", false, true};
const Buttons kRunning{"Stop", "Break", true, false};
const Buttons kPaused{"Stop", "Continue", true, true};

// A script that never ends by itself: one line a tick, waiting between.
const char kTicker[] =
    "*loop\n"
    "mes \"tick\"\n"
    "wait 5\n"
    "goto loop\n";

TEST_F(ScriptPanelTest, DeliveredViewHasOneTabAndThePanelUncreated) {
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 1);
  EXPECT_FALSE(Panel().IsCreated());
  EXPECT_TRUE(dlg_->HasMenuItem(nubrio::cmd_ids::kViewScriptRunner));
  EXPECT_FALSE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kViewScriptRunner));
}

TEST_F(ScriptPanelTest, ViewMenuShowsAndHidesTheScriptTab) {
  const QSize delivered = dlg_->ClientSize();
  CTab3Dialog& panel = OpenPage();
  EXPECT_TRUE(dlg_->IsMenuItemChecked(nubrio::cmd_ids::kViewScriptRunner));
  ASSERT_EQ(dlg_->TabCount(nubrio::kIdTab), 2);
  EXPECT_EQ(dlg_->TabText(nubrio::kIdTab, 1), "Script");
  EXPECT_EQ(dlg_->current_page(), 1);
  EXPECT_TRUE(panel.IsWindowVisible());
  EXPECT_FALSE(dlg_->version_up_panel().IsWindowVisible());
  // The page shows whole: the tab's display area holds template 134.
  QRect area = dlg_->TabDisplayRect(nubrio::kIdTab);
  QRect need = panel.MapDialogRect(0, 0, 639, 212);
  EXPECT_GE(area.width(), need.width());
  EXPECT_GE(area.height(), need.height());
  // Its initial state.
  EXPECT_EQ(ButtonsNow(), kIdle);
  EXPECT_TRUE(panel.IsChecked(ids::kMonitor));
  EXPECT_FALSE(panel.IsChecked(ids::kTraditionalFormat));
  EXPECT_FALSE(panel.IsEnabled(ids::kGraph));
  EXPECT_EQ(panel.GetText(ids::kLoadScript), "Load Script...");
  EXPECT_EQ(panel.GetText(ids::kScriptPath), "");

  // Selecting "Version Up" gives back the delivered size.
  dlg_->SelectItem(nubrio::kIdTab, 0);
  EXPECT_EQ(dlg_->ClientSize(), delivered);
  EXPECT_TRUE(dlg_->version_up_panel().IsWindowVisible());
  dlg_->SelectItem(nubrio::kIdTab, 1);

  // Off: the tab goes, the panel keeps its state; on again: the same panel.
  std::string path = LoadText("mes \"x\"\n");
  dlg_->SendCommand(nubrio::cmd_ids::kViewScriptRunner);
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 1);
  EXPECT_EQ(dlg_->current_page(), 0);
  EXPECT_FALSE(panel.IsWindowVisible());
  EXPECT_TRUE(dlg_->version_up_panel().IsWindowVisible());
  EXPECT_EQ(dlg_->ClientSize(), delivered);
  dlg_->SendCommand(nubrio::cmd_ids::kViewScriptRunner);
  EXPECT_EQ(dlg_->TabCount(nubrio::kIdTab), 2);
  EXPECT_EQ(panel.GetText(ids::kScriptPath), path);
  EXPECT_TRUE(panel.loaded());
}

TEST_F(ScriptPanelTest, ARunGoesOnWhileItsTabIsAwayAndStopsForANewScript) {
  OpenPage();
  LoadText(kTicker);
  Click(Panel(), ids::kStartStop);
  dlg_->SendCommand(nubrio::cmd_ids::kViewScriptRunner);  // the tab goes
  const int hidden_at = MonitorCount();
  ASSERT_TRUE(RunUntil([&] { return MonitorCount() >= hidden_at + 6; }));
  EXPECT_TRUE(Panel().running());
  dlg_->SendCommand(nubrio::cmd_ids::kViewScriptRunner);
  EXPECT_EQ(ButtonsNow(), kRunning);

  // Load Script... during a run stops it before the new script goes in.
  std::string other = Write("other.txt", "mes \"other\"\n");
  Load(other);
  EXPECT_EQ(ButtonsNow(), kIdle);
  EXPECT_FALSE(Panel().worker_alive());
  EXPECT_EQ(Panel().GetText(ids::kScriptPath), other);
  EXPECT_TRUE(Panel().loaded());
}

TEST_F(ScriptPanelTest, LoadScriptAsksForAnExistingTextFile) {
  OpenPage();
  LoadText("mes \"x\"\n");
  ASSERT_EQ(files_->requests.size(), 1u);
  const framework::FileRequest& r = files_->requests[0];
  EXPECT_FALSE(r.save);
  EXPECT_EQ(r.default_ext, "txt");
  EXPECT_EQ(r.default_name, "*.txt");
  EXPECT_TRUE(r.file_must_exist);
  EXPECT_EQ(r.filter, "Script(*.txt)|*.txt|全て(*.*)|*.*||");
  EXPECT_TRUE(Panel().loaded());

  const std::string missing = (dir_ / "gone.txt").string();
  Load(missing);
  EXPECT_FALSE(Panel().loaded());
  EXPECT_EQ(Panel().GetText(ids::kScriptPath), missing);
  EXPECT_EQ(messages_->Texts(), Lines{"Can't load script file[" + missing + "]."});
}

TEST_F(ScriptPanelTest, StartWithoutALoadedScriptStartsNothing) {
  OpenPage();
  Click(Panel(), ids::kStartStop);
  // The press reloads the (empty) path first, which says it failed.
  EXPECT_EQ(messages_->Texts(), Lines{"Can't load script file[]."});
  Lines log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(Stamped(log[0]));
  EXPECT_EQ(Unstamped(log[0]), "ERROR : Script file is not loaded yet");
  EXPECT_EQ(ButtonsNow(), kIdle);
  EXPECT_FALSE(Panel().worker_alive());
}

TEST_F(ScriptPanelTest, StartRunsTheFileAsItIsOnDiskNow) {
  OpenPage();
  std::string path = LoadText("mes \"one\"\n");
  Write("s.txt", "mes \"two\"\n");
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Monitor(), (Lines{"mes \"two\"", "end"}));  // then the closing record
  EXPECT_EQ(LogTexts(), Lines{"two"});
}

TEST_F(ScriptPanelTest, ARunThatEndsReachesIdleThroughScriptStopped) {
  const struct {
    const char* name;
    const char* script;
    Lines log;
    Lines boxes;  // without the location prefix
  } cases[] = {
      {"end", "mes \"a\"\nend\nmes \"never\"\n", {"a"}, {}},
      {"last line", "mes \"a\"\nmes \"b\"\n", {"a", "b"}, {}},
      {"error", "mes \"a\"\ngoto nowhere\n", {"a"}, {"The lable 'nowhere' is not registered."}},
  };
  OpenPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dlg_->ClearLog();
    {
      std::lock_guard<std::mutex> g(messages_->mutex);
      messages_->shown.clear();
    }
    std::string path = LoadText(c.script);
    Click(Panel(), ids::kStartStop);
    EXPECT_EQ(ButtonsNow(), kRunning);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(ButtonsNow(), kIdle);
    EXPECT_FALSE(Panel().automatic_run());
    EXPECT_EQ(LogTexts(), c.log);
    Lines boxes;
    for (const std::string& b : messages_->Texts()) boxes.push_back(b.substr(b.find(' ') + 1));
    EXPECT_EQ(boxes, c.boxes);
  }
}

TEST_F(ScriptPanelTest, StateTableStartBreakStepContinueStop) {
  OpenPage();
  LoadText(kTicker);
  Click(Panel(), ids::kStartStop);
  EXPECT_EQ(ButtonsNow(), kRunning);
  ASSERT_TRUE(RunUntil([&] { return MonitorCount() >= 6; }));

  Click(Panel(), ids::kBreakContinue);
  EXPECT_EQ(ButtonsNow(), kPaused);
  EXPECT_TRUE(Panel().break_mode());
  EXPECT_FALSE(Panel().automatic_run());
  // Paused: waits still end, but no line runs until Step.
  LetWorkerRun();
  manual_timers_.ProcessDue();
  LetWorkerRun();
  const int paused_at = MonitorCount();
  LetWorkerRun();
  EXPECT_EQ(MonitorCount(), paused_at);
  ASSERT_TRUE(PumpUntil([&] { return Panel().interpreter()->RunState() == 0; }));
  StepOnce();
  StepOnce();
  LetWorkerRun();
  EXPECT_EQ(MonitorCount(), paused_at + 2);
  EXPECT_EQ(ButtonsNow(), kPaused);

  Click(Panel(), ids::kBreakContinue);
  EXPECT_EQ(ButtonsNow(), kRunning);
  ASSERT_TRUE(RunUntil([&] { return MonitorCount() >= paused_at + 8; }));

  Click(Panel(), ids::kStartStop);
  EXPECT_EQ(ButtonsNow(), kIdle);
  EXPECT_TRUE(Panel().break_mode());  // 1 after a Stop
  EXPECT_FALSE(Panel().worker_alive());
  EXPECT_FALSE(dlg_->script_runner_panel().HasTimer(nubrio::kRefreshTimer));
  const int stopped_at = MonitorCount();
  LetWorkerRun();
  EXPECT_EQ(MonitorCount(), stopped_at);
}

TEST_F(ScriptPanelTest, BreakDuringAWaitHoldsTheNextLineUntilStep) {
  OpenPage();
  LoadText("mes \"before\"\nwait 100\nmes \"after\"\n");
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(PumpUntil([&] { return Panel().interpreter()->RunState() == 1; }));
  Click(Panel(), ids::kBreakContinue);
  // The wait's timer still ends the wait.
  clock_.Advance(100);
  ASSERT_TRUE(RunUntil([&] { return Panel().interpreter()->RunState() == 0; }));
  LetWorkerRun();
  EXPECT_EQ(Monitor(), (Lines{"mes \"before\"", "wait 100"}));
  StepOnce();
  EXPECT_EQ(Monitor().back(), "mes \"after\"");
}

TEST_F(ScriptPanelTest, StepFromIdleRewindsClearsTheLogAndRunsOneLine) {
  OpenPage();
  LoadText("mes \"1\"\nmes \"2\"\nmes \"3\"\n");
  dlg_->AppendLogLine("old line");
  StepOnce();
  // The Paused labels, but Break keeps the enabled state it had in Idle.
  const Buttons paused_from_idle{"Stop", "Continue", false, true};
  EXPECT_EQ(ButtonsNow(), paused_from_idle);
  EXPECT_TRUE(Panel().running());
  WaitForLog({"1"});
  StepOnce();
  WaitForLog({"1", "2"});
  EXPECT_EQ(ButtonsNow(), paused_from_idle);
  StepOnce();
  WaitForLog({"1", "2", "3"});
  Click(Panel(), ids::kStep);  // past the last line: the run ends
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(LogTexts(), (Lines{"1", "2", "3"}));
  // Step without a loaded script does nothing.
  Load((dir_ / "gone.txt").string());
  const Buttons before = ButtonsNow();
  Click(Panel(), ids::kStep);
  EXPECT_EQ(ButtonsNow(), before);
  EXPECT_FALSE(Panel().running());
}

TEST_F(ScriptPanelTest, MonitorListEchoesWhenCheckedAndShowsTheLastSixteen) {
  OpenPage();
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "mes \"" + std::to_string(i) + "\"\n";
  LoadText(twenty);
  Click(Panel(), ids::kMonitor);  // off
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(MonitorCount(), 0);

  Click(Panel(), ids::kMonitor);  // on
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  ASSERT_EQ(MonitorCount(), 21);  // and the closing record
  // The stop leaves no refresh running: one more refresh shows the end.
  Panel().PostMessage(nubrio::kMsgScriptRefresh);
  Pump();
  // Line 5 goes to the top as far as the list lets it: our list boxes may
  // hold a row or two more than sixteen. Its rows are whole font lines, the
  // last one in view not cut.
  auto* list = qobject_cast<QListWidget*>(Panel().control(ids::kMonitorList));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(testing_gui::RowsAreWholeFontLines(list));
  const int rows = list->viewport()->height() / list->sizeHintForRow(0);
  EXPECT_EQ(Panel().GetTopIndex(ids::kMonitorList),
            std::min(21 - nubrio::kMonitorVisibleLines, 21 - rows));
  ShotIfAsked(dlg_->widget(), "script-page.png");
}

TEST_F(ScriptPanelTest, RefreshMovesPendingLinesAndRearmsWhileRunning) {
  OpenPage();
  LoadText(kTicker);
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(Panel().HasTimer(nubrio::kRefreshTimer));
  dlg_->QueueLogLine("queued");
  clock_.Advance(nubrio::kRefreshMs);
  ASSERT_TRUE(RunUntil([&] { return dlg_->PendingLines().empty(); }));
  EXPECT_TRUE(Panel().HasTimer(nubrio::kRefreshTimer));

  // A refresh whose timer cannot be made says so and stops refreshing.
  // (The refresh comes back later while the script's thread holds the log.)
  manual_timers_.SetRefusing(true);
  Panel().PostMessage(nubrio::kMsgScriptRefresh);
  ASSERT_TRUE(PumpUntil([&] { return !messages_->Shown().empty(); }));
  manual_timers_.SetRefusing(false);
  EXPECT_FALSE(Panel().HasTimer(nubrio::kRefreshTimer));
  auto shown = messages_->Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "Can't use timer");
  EXPECT_EQ(shown.back().icon, framework::MbIcon::kExclamation);
  Click(Panel(), ids::kStartStop);
}

TEST_F(ScriptPanelTest, StartWithoutATimerStartsNothing) {
  OpenPage();
  LoadText(kTicker);
  manual_timers_.SetRefusing(true);
  Click(Panel(), ids::kStartStop);
  manual_timers_.SetRefusing(false);
  EXPECT_EQ(messages_->Texts(), Lines{"Can't use timer"});
  EXPECT_EQ(ButtonsNow(), kIdle);
  EXPECT_FALSE(Panel().worker_alive());
}

TEST_F(ScriptPanelTest, AsynchronousReportsReachTheMainLogThroughThePanel) {
  OpenPage();
  LoadText("cmd setcallbackasync\ncmd driverstart\n");
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  ASSERT_TRUE(Panel().interpreter()->CallbackRegistered());
  auto deliver = [&](sim::Report r) {
    dlg_->ClearLog();
    sim_->Inject(r.bytes());
    Settle();
    ASSERT_TRUE(PumpUntil([&] { return sim_->Idle(); }));
    Settle();
  };
  // Touch entries of the other serial modes' layout: ID low, status high nibble.
  sim::Report three(CMD_KIND_TOUCH, 29 + 27);
  three.U8(22, 3);
  for (int i = 0; i < 3; ++i) three.U8(29 + 9 * i, static_cast<uint8_t>(0x30 | (i + 1)));
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    Panel().SetSerialMode(mode);
    sim::Report r = three;
    if (mode == 2)  // SPI(LPC): ID byte, then status
      for (int i = 0; i < 3; ++i) r.U8(29 + 9 * i, static_cast<uint8_t>(i + 1)).U8(30 + 9 * i, 3);
    deliver(r);
    Lines log = Log();
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(Stamped(log[i]));
      EXPECT_EQ(Unstamped(log[i]).substr(0, 5), "ID=0" + std::to_string(i + 1));
    }
    EXPECT_EQ(dlg_->take_last_async_code(), CMD_KIND_TOUCH);
  }
  Panel().SetSerialMode(0);

  // No touch: nothing logged, the last code stays.
  dlg_->set_last_async_code(2);
  sim::Report none(CMD_KIND_TOUCH, 29 + 9);
  deliver(none);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(dlg_->take_last_async_code(), 2);

  // A register value other than the script expects: the box, and the line still.
  deliver(sim::Report(CMD_KIND_REGISTER).Bytes(22, {0x10, 0x20, 0x54}));
  EXPECT_EQ(messages_->Texts().back(), "Read data is incorrect");
  EXPECT_EQ(LogTexts(), Lines{"CMD_ReadReg(0x10, 0x20, 0x54)"});

  // Traditional Format changes the touch lines.
  Click(Panel(), ids::kTraditionalFormat);
  EXPECT_TRUE(Panel().traditional_format());
  deliver(three);
  ASSERT_EQ(LogTexts().size(), 3u);
  EXPECT_EQ(LogTexts()[0].substr(0, 8), "TP PLOT:");
}

TEST_F(ScriptPanelTest, OperatorRunsTheExampleScriptAgainstTheBoard) {
  OpenPage();
  Load(std::string(VELKA_SOURCE_DIR) + "/tools/script-runner/example.txt");
  ASSERT_TRUE(Panel().loaded());
  Click(Panel(), ids::kStartStop);
  // The run stops at its first waitasync until the poll timer fires.
  ASSERT_TRUE(PumpUntil([&] {
    return !Monitor().empty() && Monitor().back() == "waitasync" &&
           Panel().interpreter()->RunState() == 1;
  }));
  Click(Panel(), ids::kBreakContinue);
  clock_.Advance(nubrio::kAsyncPollMs);
  ASSERT_TRUE(RunUntil([&] { return Panel().interpreter()->RunState() == 0; }));
  StepOnce();
  EXPECT_EQ(Monitor().back(), "mes \"version reply: kind \" + stat");
  // The cmd trace and the controller's answer before the script's own line,
  // all stamped (the answer may come before the trace: it is asynchronous).
  ASSERT_TRUE(PumpUntil([&] {
    Lines t = LogTexts();
    return std::find(t.begin(), t.end(), "version reply: kind 1") != t.end();
  }));
  Lines log = dlg_->LogLines();
  Lines texts;
  for (const std::string& l : log) {
    texts.push_back(Unstamped(l));
    // Response data and mes lines go untimed; every call and answer is stamped.
    if (texts.back().rfind("CMD_", 0) == 0) {
      EXPECT_TRUE(Stamped(l)) << l;
    }
  }
  EXPECT_TRUE(InOrder(texts, {"CMD_SetCallbackAsyncMes()", "CMD_DriverStart()", "CMD_GetVersion()",
                              "version reply: kind 1"}))
      << ::testing::PrintToString(texts);
  EXPECT_TRUE(InOrder(texts, {"CMD_GetVersion() -> Result SUCCESS", "version reply: kind 1"}));
  StepOnce();
  EXPECT_EQ(Monitor().back(), "cmd settouchmaxnum 10");

  Click(Panel(), ids::kBreakContinue);  // Continue into the wait loop
  ASSERT_TRUE(RunUntil([&] {
    Lines m = Monitor();
    return std::count(m.begin(), m.end(), "wait 100") >= 2;
  }));
  Click(Panel(), ids::kStartStop);
  EXPECT_EQ(ButtonsNow(), kIdle);
  Lines m = Monitor();
  EXPECT_TRUE(InOrder(m, {"cmd setcallbackasync", "cmd driverstart", "system time",
                          "cmd getversion", "waitasync"}));
}

TEST_F(ScriptPanelTest, StopWaitsForAWorkerInsideALongCommand) {
  auto holding = std::make_shared<HoldingBackend>(sim_, cmdlib::Command::kGetVersion);
  cmdlib::SetBackend(holding);
  // Never leave the worker held, whatever fails below.
  struct ReleaseAtEnd {
    HoldingBackend& b;
    ~ReleaseAtEnd() { b.Release(); }
  } release_at_end{*holding};
  OpenPage();
  LoadText("cmd getversion\nmes \"after\"\n");
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(PumpUntil([&] { return holding->held(); }));
  // The board answers only once the Stop is under way.
  std::thread board([&] {
    while (Panel().running()) std::this_thread::yield();
    holding->Release();
  });
  Click(Panel(), ids::kStartStop);
  board.join();
  EXPECT_EQ(ButtonsNow(), kIdle);
  EXPECT_FALSE(Panel().worker_alive());
  LetWorkerRun();
  EXPECT_EQ(Monitor(), Lines{"cmd getversion"});
  cmdlib::SetBackend(sim_);
}

TEST_F(ScriptPanelTest, ClosingTheMainWindowWhileAScriptRuns) {
  const struct {
    const char* name;
    bool close_first;  // the close message before the window goes
    bool reports;      // the board sends reports meanwhile
  } cases[] = {{"close box", true, true}, {"destroyed", false, true}, {"quiet", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!dlg_) OpenMainWindow();
    OpenPage();
    LoadText(std::string(c.reports ? "cmd setcallbackasync\ncmd driverstart\n" : "") + kTicker);
    Click(Panel(), ids::kStartStop);
    ASSERT_TRUE(RunUntil([&] { return MonitorCount() >= 8; }));
    if (c.reports)
      for (int i = 0; i < 20; ++i) sim_->Inject(sim::Report(CMD_KIND_POWER_UP).bytes());
    if (c.close_first) {
      dlg_->SendClose();
      EXPECT_FALSE(Panel().running());
    }
    dlg_.reset();  // joins the worker; no handler call outlives the panel
    Pump();
  }
}

TEST_F(ScriptPanelTest, WithoutTheLogMutexInitialisationStopsAndQueuedLinesAreDropped) {
  CTab3Dialog::SetLogMutexCreationFails(true);
  OpenPage();
  EXPECT_TRUE(Panel().IsChecked(ids::kMonitor));
  EXPECT_FALSE(Panel().IsEnabled(ids::kBreakContinue));
  LoadText("cmd driverstart\nmes \"shown\"\n");
  Click(Panel(), ids::kStartStop);
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  // The cmd trace is queued (dropped); mes appends at once.
  EXPECT_EQ(LogTexts(), Lines{"shown"});
}

}  // namespace
