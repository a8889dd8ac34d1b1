/*
 * Runs the GUI suites: main prepares an offscreen Qt application, and the fixture puts manual
 * timers and recording presenters in place around each test. Reports come from the simulator's
 * thread while the windows live on the UI thread, so the waiting helpers keep the event loop
 * turning instead of blocking.
 */
#include "gui_fixture.h"

#include <QElapsedTimer>
#include <QStyleFactory>
#include <QThread>
#include <QWidget>

#include <cstdlib>

#include "cmd.h"
#include "framework/ui_thread.h"

namespace testing_gui {

// ADD_FAILURE marks the test as failed but lets it run on, so one run can report several missing
// controls.
void FailOnMissingControl(int dialog, int id) {
  ADD_FAILURE() << "dialog " << dialog << " has no control " << id;
}

::testing::AssertionResult RowsAreWholeFontLines(QListWidget* list) {
  if (!list || list->count() == 0) return ::testing::AssertionFailure() << "no list, or an empty one";
  const int row = list->visualItemRect(list->item(0)).height();
  const int line = list->fontMetrics().lineSpacing();
  const int view = list->viewport()->height();
  // Checked before the division below, which also rules out a row height of 0.
  if (row < line) return ::testing::AssertionFailure() << "row " << row << " px, font line " << line << " px";
  // With 17 px rows, a view of 85 px holds exactly five; 90 px would leave 5 px of a cut row.
  if (view % row != 0)
    return ::testing::AssertionFailure() << "view " << view << " px is no whole number of " << row << " px rows";
  return ::testing::AssertionSuccess();
}

void GuiTest::SetUp() {
  SimulatedBenchTest::SetUp();
  framework::SetTimerService(&manual_timers_);
  messages_ = std::make_shared<RecordingMessages>();
  files_ = std::make_shared<ScriptedFiles>();
  framework::SetMessagePresenter(messages_);
  framework::SetFilePresenter(files_);
}

void GuiTest::TearDown() {
  // Delivers events still queued while the presenters and timers are in place.
  Pump();
  framework::SetTimerService(nullptr);
  framework::SetMessagePresenter(nullptr);
  framework::SetFilePresenter(nullptr);
  SimulatedBenchTest::TearDown();
}

void GuiTest::ShotIfAsked(QWidget* w, const std::string& name) {
  const char* dir = std::getenv("VELKA_TEST_SHOTS");
  if (!dir || !*dir || !w) return;
  w->grab().save(QString::fromStdString(std::string(dir) + "/" + name), "PNG");
}

void GuiTest::Pump() {
  // Handling one event can post another, so a single pass may not be enough.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool GuiTest::PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds succeeds without running
  // any events.
  while (!done()) {
    if (t.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// The waiting is done with the UI kept alive because a report in delivery may itself need the UI
// thread; blocking that thread here could leave both waiting for each other.
void GuiTest::Quiesce() {
  // Returns once no report is being delivered to the panel.
  framework::CallKeepingUiAlive([] { CMD_SetCallbackAsyncMes(nullptr, nullptr); });
}

nubrio::CTivaraDlg& GuiTest::OpenMainWindow() {
  dlg_ = std::make_unique<nubrio::CTivaraDlg>();
  dlg_->Create(nullptr);
  dlg_->ShowWindow(true);
  Pump();
  return *dlg_;
}

void GuiTest::CloseMainWindow() {
  // Must come before the reset, or a report could reach a panel that is already destroyed.
  Quiesce();
  dlg_.reset();
}

void GuiTest::Settle() {
  // The simulator's thread may be waiting for the UI thread to carry out a
  // control change, so keep the event loop turning while it drains.
  for (int i = 0; i < 20; ++i) {
    Pump();
    QThread::msleep(1);
  }
  Pump();
}

}  // namespace testing_gui

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so this has to be set earlier.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VELKA_LOG_ECHO", "0", 1);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  ::testing::InitGoogleTest(&argc, argv);
  // Reaching a control id a dialog does not have fails the test.
  framework::SetMissingControlHandler(&testing_gui::FailOnMissingControl);
  return RUN_ALL_TESTS();
}
