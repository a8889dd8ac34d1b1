// Replay of a recorded capture through the exported API, as fast as it is
// read (VELKA_LUMO_REPLAY_SPEED=0): how quickly a recorded run can be played
// back to compare parameter sets or to test. The capture holds 2,000 blocks
// of the simulated 20-inch panel with ten touches (one bare block first for
// the calibration), recorded as the acquisition thread reads. Each
// iteration opens the library on the replay, calibrates, starts, and is
// timed from LUMO_Start until the frame thread has processed the last block
// (the window and the host callback run as in any host). Counters:
// blocks_per_s, x_usb_hs (the ratio to the 1,625 blocks of 32 KiB per
// second of a saturated USB 2.0 high-speed link), MiB_per_s of capture read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diagnostic.h"
#include "library.h"
#include "lumo.h"
#include "recording_device.h"
#include "replay_backend.h"
#include "sim/acquisition_device.h"
#include "sim/virtual_panel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kUsbHighSpeedBlocksPerSecond = 1625.0;  // 53 MB/s bulk ceiling / 32 KiB
constexpr int kBlocks = 2000;

std::atomic<bool> g_ended{false};
std::atomic<long> g_touches{0};

void OnMessage(LUMO_ASYNC_MES* m, void*) {
  if (m->type == LUMO_MES_TOUCH) g_touches.fetch_add(1, std::memory_order_relaxed);
}

// Records kBlocks blocks of ten still touches after one bare block.
std::string RecordCapture() {
  char dir[] = "/tmp/lumo-replay-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string file = std::string(dir) + "/ten.pcap";
  sim::AcquisitionSetup setup;
  setup.blockRate = 0;
  setup.blocks = kBlocks;
  for (int i = 0; i < 10; ++i) {
    const sim::SimTouch t{6.5f + 12.0f * (i % 3), 5.5f + 6.0f * static_cast<float>(i / 3) + 20.0f * (i % 2), 3000,
                          0.8f};
    setup.paths.push_back({t, t, 1, 1, kBlocks});
  }
  std::string why;
  auto io = lumo::RecordDevice(std::make_shared<sim::AcquisitionDevice>(setup), file, why);
  if (io == nullptr) return {};
  lumo::SetDeviceFactory([io](std::string&) { return io; });
  {
    lumo::DeviceLink link;
    if (link.Open(lumo::kDevicePath) != lumo::kDeviceOk) return {};
    std::vector<std::uint8_t> block(lumo::device::kBlockBytes);
    for (int i = 0; i < kBlocks; ++i) {
      std::uint16_t status = 0;
      link.ReadStatus(status);
      link.ReadBlock(block.data(), lumo::device::kBlockBytes);
    }
  }
  lumo::SetDeviceFactory(nullptr);
  return file;
}

void BM_ReplayThroughput(benchmark::State& state) {
  const std::string file = RecordCapture();
  if (file.empty()) {
    state.SkipWithError("cannot record the capture");
    return;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("VELKA_LUMO_DEVICE", (lumo::kReplayPrefix + file).c_str(), 1);
  setenv("VELKA_LUMO_REPLAY_SPEED", "0", 1);
  lumo::SetDiagnosticObserver([](const std::string& text) {
    if (text.find("ended after") != std::string::npos) g_ended.store(true, std::memory_order_release);
  });
  LUMO_PARAMS params = sim::VirtualPanel(sim::PanelLayout{}).Params();
  params.calNum = 1;
  lumo::Library& lib = lumo::TheLibrary();
  double blocks = 0;
  std::uint64_t overflows = 0;
  for (auto _ : state) {
    g_ended.store(false);
    LUMO_SetAllParams(params);
    if (LUMO_Open() != LUMO_SUCCESS) {
      state.SkipWithError("LUMO_Open refused the replay");
      break;
    }
    LUMO_SetWidthHeight(800, 600);
    LUMO_SetCallbackAsyncMes(OnMessage, &g_touches);  // a host passes itself
    LUMO_SetCalibrate(1);
    const auto start = Clock::now();
    LUMO_Start();
    while (!g_ended.load(std::memory_order_acquire) ||
           lib.acquisition.frames() < lib.acquisition.blocks_stored()) {
      std::this_thread::yield();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    blocks += static_cast<double>(lib.acquisition.frames());
    overflows += lib.acquisition.overflows();
    LUMO_Stop();
    LUMO_Close();
  }
  lumo::SetDiagnosticObserver(nullptr);
  unsetenv("VELKA_LUMO_DEVICE");
  std::filesystem::remove_all(std::filesystem::path(file).parent_path());
  state.counters["blocks_per_s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
  state.counters["x_usb_hs"] = benchmark::Counter(blocks / kUsbHighSpeedBlocksPerSecond, benchmark::Counter::kIsRate);
  state.counters["MiB_per_s"] = benchmark::Counter(blocks * lumo::device::kBlockBytes / (1024.0 * 1024.0),
                                                   benchmark::Counter::kIsRate);
  // What reached the host: at this pace the display queue (4,096 events)
  // drops what the host callback cannot take in time.
  state.counters["host_touches_per_block"] = static_cast<double>(g_touches.load()) / blocks;
  state.counters["overflows"] = static_cast<double>(overflows);
}
BENCHMARK(BM_ReplayThroughput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
