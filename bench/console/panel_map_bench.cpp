// The DC map cycle as the program runs it: the real main window with the
// console shown on Qt's offscreen platform, the driver started and the DC
// map switched on there, the simulated board's 48 x 87 maps coming one
// after the other, each printed as text into the main log through the log's
// hand-over to the user-interface thread (list widget and echo included).
//
// "map_us" is the time per map, from the maps the board was asked for in a
// second of the program's event loop; "floor_us" a plain loop on the
// user-interface thread that makes the same lines with snprintf and appends
// them to the same list widget; "x_widget_floor" their ratio (goal at most
// 1.5).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../qt_bench_main.h"
#include "cmdlib/backend.h"
#include "cmd.h"
#include "framework/presenters.h"
#include "framework/testkit/testkit.h"
#include "framework/ui_thread.h"
#include "main_ids.h"
#include "reference_lines.h"
#include "sim/controller.h"
#include "tab2_dialog.h"
#include "tivara_dlg.h"
#include "version_up_ids.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the event loop for `ms` milliseconds.
void RunLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, [&loop] { loop.quit(); });
  loop.exec();
}

void BM_DcMapCycleThroughThePanel(benchmark::State& state) {
  auto board = std::make_shared<sim::Controller>();
  cmdlib::SetBackend(board);
  auto window = std::make_unique<nubrio::CTivaraDlg>();
  window->Create(nullptr);
  window->ShowWindow(true);
  window->SendCommand(nubrio::cmd_ids::kViewConsole);
  nubrio::CTab2Dialog& page = window->version_up_panel();
  framework::testkit::Click(page, nubrio::ids::kDriverStart);
  framework::testkit::Click(page, nubrio::ids::kDcOnOff);  // the board's default map is 48 x 87
  RunLoop(300);                       // the first maps, every slot grown

  // The same lines from a map of the same size, for the floor.
  std::vector<uint8_t> map(21 + 2 * bench_console::kSense * bench_console::kDrive);
  for (size_t i = 21; i + 1 < map.size(); i += 2) map[i] = static_cast<uint8_t>(i * 7);
  std::string line;
  double maps = 0, wall = 0, floor_s = 0;
  for (auto _ : state) {
    const size_t before = board->CountCalls("CMD_GetDcDump");
    const auto start = Clock::now();
    RunLoop(1000);
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    const size_t done = board->CountCalls("CMD_GetDcDump") - before;
    maps += static_cast<double>(done);
    // As many maps' lines again, straight into the list on this (the UI) thread.
    const auto floor_start = Clock::now();
    for (size_t m = 0; m < done; ++m) {
      bench_console::ReferenceLines(map.data(), true, [&](const char* text, size_t n) {
        line.assign(text, n);
        window->AddString(nubrio::kIdLogList, line);
      });
      if (window->GetCount(nubrio::kIdLogList) > 8) window->ResetContent(nubrio::kIdLogList);
    }
    floor_s += std::chrono::duration<double>(Clock::now() - floor_start).count();
  }
  framework::testkit::Click(page, nubrio::ids::kDcOnOff);
  RunLoop(100);
  framework::testkit::Click(page, nubrio::ids::kDriverStart);
  framework::CallKeepingUiAlive([] { CMD_SetCallbackAsyncMes(nullptr, nullptr); });
  window.reset();
  cmdlib::SetBackend(nullptr);
  if (maps == 0) {
    state.SkipWithError("no map reached the log");
    return;
  }
  state.counters["map_us"] = wall / maps * 1e6;
  state.counters["floor_us"] = floor_s / maps * 1e6;
  state.counters["x_widget_floor"] = floor_s > 0 ? wall / floor_s : 0;
  state.counters["maps"] = maps;
}
BENCHMARK(BM_DcMapCycleThroughThePanel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunWindowBenchmarks(argc, argv);
}
