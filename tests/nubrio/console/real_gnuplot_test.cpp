// The graph with the real gnuplot behind pgnuplot: a DC map of the simulated
// board drawn on a station without a display lands in a PNG file.
#include <gtest/gtest.h>

#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "test_dir.h"
#include "cmd.h"
#include "cmdlib/backend.h"
#include "cmdlib/mes_reader.h"
#include "sim/controller.h"
#include "dc_map_output.h"
#include "gnuplot_pipe.h"

namespace nubrio::console {
namespace {

namespace fs = std::filesystem;

bool GnuplotInstalled() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

class PlottingOwner : public DcMapOwner {
 public:
  explicit PlottingOwner(GraphSink& g) : g_(g) {}
  void LogQueued(const std::string&, const platform::LocalTime&) override {}
  void LogQueuedRaw(const std::string&) override {}
  bool traditional_format() override { return false; }
  bool graph_on() override { return true; }
  bool dc_map_on() override { return false; }
  bool graph_arrow_enabled() override { return true; }
  uint16_t graph_arrow_threshold() override { return 100; }
  GraphSink* graph() override { return &g_; }

 private:
  GraphSink& g_;
};

// Hands the simulated board's descriptors and map data to the map output,
// as the report handler does.
void OnReport(CMD_ASYNC_MES* mes, void* user) {
  auto* out = static_cast<CDcMapOutput*>(user);
  const cmdlib::MesReader r(mes);
  const uint8_t kind = r.Kind();
  if (kind == CMD_KIND_REPLY && r.U8(22) == CMD_OP_SCAN_CONTROL) out->DescriptorReply(mes);
  if (kind == CMD_KIND_MAP_DATA || kind == CMD_KIND_MAP_DATA_LAST) out->MapData(mes);
}

TEST(RealGnuplotTest, HeadlessSimulatedDcMapBecomesAPng) {
  if (!GnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const fs::path dir = FreshTestDir("realplot");
  setenv("VELKA_DRIVES", (dir / "drives").c_str(), 1);
  setenv("VELKA_PLOT_DIR", (dir / "plots").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const fs::path work = fs::current_path();
  fs::current_path(dir);
  {
    CGnuplotPipe graph(PGNUPLOT);
    PlottingOwner owner(graph);
    CDcMapOutput out(owner);
    // The simulated board's first scan of its 48 x 87 panel after map mode
    // on; the DC map flag is off, so the map ends the cycle.
    auto board = std::make_shared<sim::Controller>();
    cmdlib::SetBackend(board);
    ASSERT_EQ(CMD_SetCallbackAsyncMes(&OnReport, &out), 0);
    ASSERT_EQ(CMD_DriverStart(), 0);
    ASSERT_EQ(CMD_SetMapDataMode(1, 0), 0);
    board->WaitIdle();
    EXPECT_EQ(board->CountCalls("CMD_GetDcDump"), 1u);
    CMD_DriverStop();
    CMD_SetCallbackAsyncMes(nullptr, nullptr);
    cmdlib::SetBackend(nullptr);
  }  // gnuplot has ended and closed the picture
  fs::current_path(work);
  const fs::path png = dir / "plots/plot.png";
  ASSERT_TRUE(fs::exists(png));
  std::ifstream in(png, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(png), 10000u);
  in.close();
  // VELKA_KEEP_PLOT keeps the picture to look at.
  if (!std::getenv("VELKA_KEEP_PLOT")) fs::remove_all(dir);
}

}  // namespace
}  // namespace nubrio::console
