// Shared set-up for tests that drive the real windows on the offscreen
// platform against a fresh simulated controller and a manual clock.
#pragma once

#include <gtest/gtest.h>

#include "simulated_bench.h"
#include "test_dir.h"

#include <QApplication>
#include <QListWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cmdlib/backend.h"
#include "framework/dialog.h"
#include "framework/presenters.h"
#include "framework/testkit/testkit.h"
#include "tivara_dlg.h"
#include "platform/clock.h"
#include "sim/controller.h"

namespace testing_gui {

// The missing-control handler of the GUI suites: a control id a dialog does
// not have fails the test.
void FailOnMissingControl(int dialog, int id);

// Holds when every row of `list` is at least one line of its font high and
// its view shows whole rows only (none cut at the bottom).
::testing::AssertionResult RowsAreWholeFontLines(QListWidget* list);

// Records message boxes and answers them at once.
class RecordingMessages : public framework::MessagePresenter {
 public:
  int Show(QWidget*, const framework::MessageRequest& r) override {
    std::lock_guard<std::mutex> g(mutex);
    shown.push_back(r);
    return framework::kIdOk;
  }
  std::vector<framework::MessageRequest> Shown() {
    std::lock_guard<std::mutex> g(mutex);
    return shown;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (auto& r : Shown()) out.push_back(r.text);
    return out;
  }
  std::mutex mutex;  // guards shown
  std::vector<framework::MessageRequest> shown;
};

// Answers file dialogs with a prepared path (or cancels) and keeps the requests.
class ScriptedFiles : public framework::FilePresenter {
 public:
  std::optional<std::string> Choose(QWidget*, const framework::FileRequest& r) override {
    requests.push_back(r);
    return answer;
  }
  std::optional<std::string> answer;
  std::vector<framework::FileRequest> requests;
};

class GuiTest : public SimulatedBenchTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the event loop until `done()` or a real-time bound of 10 s.
  bool PumpUntil(const std::function<bool()>& done);
  void Pump();
  // Lets the simulator deliver what is due, pumping the UI meanwhile.
  void Settle();
  // Unregisters the report handler and lets a report in delivery finish, so
  // that a window can go away safely.
  void Quiesce();
  // The main window, shown modelessly; closed after Quiesce.
  nubrio::CTivaraDlg& OpenMainWindow();
  void CloseMainWindow();
  // Saves a PNG of `w` as DIR/name when VELKA_TEST_SHOTS names a folder DIR
  // (to look at what a test left on the screen).
  static void ShotIfAsked(QWidget* w, const std::string& name);

  // The dialogs' timers: due times on the manual clock, fired by
  // manual_timers_.ProcessDue(); SetRefusing(true) makes SetTimer fail.
  framework::testkit::ManualTimers manual_timers_;
  std::unique_ptr<nubrio::CTivaraDlg> dlg_;
  std::shared_ptr<RecordingMessages> messages_;
  std::shared_ptr<ScriptedFiles> files_;
};

}  // namespace testing_gui
