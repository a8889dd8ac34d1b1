// The ARM update as the program runs it: the real main window and its
// "Version Up" page on Qt's offscreen platform, the page's progress bar and
// the main log on the user-interface thread, the real ARM worker against the
// simulated board. The worker's progress and log lines reach the controls
// through the hand-over to the user-interface thread, whose event loop runs
// as in the program.
//
// Timed: the worker, from its start to its return. "link_share" is that time
// over the 0.70 s the link needs at 6 MHz (goal at most 5 %); "x_pingpong"
// its ratio to a bare ping-pong of the same 5,125 round trips run right after
// each update (goal at most 3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arm_update.h"
#include "cmd.h"
#include "../qt_bench_main.h"
#include "cmdlib/backend.h"
#include "framework/dialog.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sim/controller.h"
#include "tab2_dialog.h"
#include "tivara_dlg.h"
#include "update_bench_support.h"
#include "update_state.h"

namespace {

namespace fs = std::filesystem;
using bench_update::kLinkSeconds;
using bench_update::NoPauseClock;
using bench_update::PingPong;
using nubrio::CTab2Dialog;

// Message boxes (the update's "O K !") are answered at once.
class AnswerOk final : public framework::MessagePresenter {
 public:
  int Show(QWidget*, const framework::MessageRequest&) override { return framework::kIdOk; }
};

void BM_ArmUpdateThroughThePanel(benchmark::State& state) {
  NoPauseClock clock;
  platform::SetClock(&clock);
  auto sim = std::make_shared<sim::Controller>();
  cmdlib::SetBackend(sim);
  framework::SetMessagePresenter(std::make_shared<AnswerOk>());
  const fs::path root = fs::temp_directory_path() / ("velka-bench-panel-" + std::to_string(getpid()));
  fs::create_directories(root / "ROM");
  fs::create_directories(root / "NXP");
  std::vector<uint8_t> image(0x40000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  platform::WriteFile((root / "ROM" / "fw.bin").string(), image);
  CTab2Dialog::SetImageRoot(root.string());

  // The real worker, timed; its end stops the event loop of the iteration.
  double worker_s = 0;
  QEventLoop* loop = nullptr;
  CTab2Dialog::SetWorkers(
      [&](nubrio::PanelOps& panel) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = nubrio::ArmUpdateWorker(panel);
        worker_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QMetaObject::invokeMethod(qApp, [&loop] { loop->quit(); }, Qt::QueuedConnection);
        return rc;
      },
      nullptr);

  double update_s = 0, pingpong_s = 0;
  bool flashed = true;
  for (auto _ : state) {
    nubrio::SharedUpdateState().Reset();
    QEventLoop iteration;
    loop = &iteration;
    auto window = std::make_unique<nubrio::CTivaraDlg>();
    window->Create(nullptr);
    window->ShowWindow(true);
    // The page starts the update itself when it finds an image (it did so
    // in Create); the loop runs until the worker has returned.
    worker_s = -1;
    QTimer::singleShot(30000, &iteration, [&iteration] { iteration.quit(); });
    iteration.exec();
    window->version_up_panel().JoinWorkers();
    if (worker_s < 0) {
      state.SkipWithError("the update did not end within 30 s");
      break;
    }
    state.SetIterationTime(worker_s);
    update_s += worker_s;
    sim->WaitIdle();
    flashed = flashed && sim->ArmFlash() == image;
    pingpong_s += PingPong();
    framework::CallKeepingUiAlive([] { CMD_SetCallbackAsyncMes(nullptr, nullptr); });
    window.reset();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["link_share"] = update_s / n / kLinkSeconds;
  state.counters["x_pingpong"] = pingpong_s > 0 ? update_s / pingpong_s : 0;
  state.SetLabel(flashed ? "flash == image" : "FLASH DIFFERS");
  CTab2Dialog::SetImageRoot("");
  fs::remove_all(root);
  framework::SetMessagePresenter(nullptr);
  cmdlib::SetBackend(nullptr);
  platform::SetClock(nullptr);
}
BENCHMARK(BM_ArmUpdateThroughThePanel)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("VELKA_LOG_ECHO", "0", 0);  // the log's echo to standard output would mix with the report
  return RunWindowBenchmarks(argc, argv);
}
