// The graph with the real gnuplot behind pgnuplot: a DC map drawn on a
// station without a display lands in a PNG file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "test_dir.h"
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
  int32_t GetDcDump(uint8_t, uint32_t) override { return 0; }
  void ScanControl(uint8_t) override {}

 private:
  GraphSink& g_;
};

void Put16(std::vector<uint8_t>& b, size_t off, int v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

TEST(RealGnuplotTest, HeadlessDcMapBecomesAPng) {
  if (!GnuplotInstalled()) GTEST_SKIP() << "gnuplot is not installed";
  const fs::path dir = FreshTestDir("realplot");
  setenv("VELKA_DRIVES", (dir / "drives").c_str(), 1);
  setenv("VELKA_PLOT_DIR", (dir / "plots").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const fs::path work = fs::current_path();
  fs::current_path(dir);  // "kinoko" is written to the working folder
  {
    CGnuplotPipe graph(PGNUPLOT);
    PlottingOwner owner(graph);
    CDcMapOutput out(owner);
    // A panel of 48 sense and 87 drive lines: a baseline sloping across it
    // and one touch bump.
    const int sense = 48, drive = 87;
    std::vector<uint8_t> d(34, 0);
    d[12] = 34;
    d[8] = CMD_KIND_REPLY;
    const uint8_t desc[] = {1, 0, 0, sense - 1, 0, drive - 1, sense, drive};
    std::copy(std::begin(desc), std::end(desc), d.begin() + 26);
    out.DescriptorReply(reinterpret_cast<const CMD_ASYNC_MES*>(d.data()));
    const size_t length = 21 + 2 * sense * drive;
    std::vector<uint8_t> m(length, 0);
    m[8] = CMD_KIND_MAP_DATA_LAST;
    for (int i = 0; i < 4; ++i) m[12 + i] = static_cast<uint8_t>(length >> (8 * i));
    for (int dl = 0; dl < drive; ++dl)
      for (int s = 0; s < sense; ++s) {
        const double r2 = (s - 30) * (s - 30) + (dl - 25) * (dl - 25);
        Put16(m, 21 + 2 * (dl * sense + s), static_cast<int>(s + dl / 2 + 900 * std::exp(-r2 / 30)));
      }
    out.MapData(reinterpret_cast<const CMD_ASYNC_MES*>(m.data()));
  }  // gnuplot has ended and closed the picture
  fs::current_path(work);
  const fs::path png = dir / "plots/plot.png";
  ASSERT_TRUE(fs::exists(png));
  std::ifstream in(png, std::ios::binary);
  char sig[8] = {};
  in.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(png), 10000u);
  EXPECT_TRUE(fs::exists(dir / "kinoko"));
}

}  // namespace
}  // namespace nubrio::console
