// The DC map output's cost per map, each beside the plain loop that does the
// same work, timed in the same iteration:
// - BM_MapCycleText: a 48 x 87 map's cycle (descriptor reply with its dump
//   request, then the map data report printed as text, 87 rows of 48
//   values) against snprintf formatting the same numbers into the same lines
//   ("x_snprintf" is the ratio). "allocs_per_map" counts the heap
//   allocations the map output makes per cycle.
// - BM_PlotDataFile: the graph's data file of 40000 points against an
//   fprintf("%g %g %g\n") loop writing the same file ("x_fprintf").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dc_map_output.h"
#include "gnuplot_pipe.h"

namespace {
std::atomic<long> g_allocs{0};
}  // namespace

// Counts every allocation of the program; malloc and free underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

constexpr int kSense = 48, kDrive = 87;

// The log as a sink that keeps each line in a slot of its own, so that
// neither side pays for allocation once the slots have grown.
class LogSink {
 public:
  LogSink() : slots_(512) {}
  void Take(const std::string& line) {
    slots_[next_].assign(line);
    next_ = (next_ + 1) % slots_.size();
  }
  void Take(const char* line, size_t n) {
    slots_[next_].assign(line, n);
    next_ = (next_ + 1) % slots_.size();
  }

 private:
  std::vector<std::string> slots_;
  size_t next_ = 0;
};

class BenchOwner : public nubrio::console::DcMapOwner {
 public:
  explicit BenchOwner(LogSink& sink) : sink_(sink) {}
  void LogQueued(const std::string& text, const platform::LocalTime&) override { sink_.Take(text); }
  void LogQueuedRaw(const std::string& text) override { sink_.Take(text); }
  bool traditional_format() override { return false; }
  bool graph_on() override { return false; }
  bool dc_map_on() override { return true; }
  bool graph_arrow_enabled() override { return false; }
  uint16_t graph_arrow_threshold() override { return 0; }
  nubrio::console::GraphSink* graph() override { return nullptr; }
  int32_t GetDcDump(uint8_t, uint32_t) override { return 0; }
  void ScanControl(uint8_t) override {}

 private:
  LogSink& sink_;
};

std::vector<uint8_t> Record(uint8_t kind, size_t length) {
  std::vector<uint8_t> b(length, 0);
  b[8] = kind;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(length >> (8 * i));
  return b;
}

int16_t Value(int s, int d) { return static_cast<int16_t>((s * 37 + d * 101) % 3000 - 700); }

void BM_MapCycleText(benchmark::State& state) {
  std::vector<uint8_t> desc = Record(CMD_KIND_REPLY, 34);
  desc[22] = CMD_OP_SCAN_CONTROL;
  const uint8_t fields[] = {1, 2, 0, kSense, 0, kDrive - 1, kSense, kDrive};
  std::copy(std::begin(fields), std::end(fields), desc.begin() + 26);
  std::vector<uint8_t> map = Record(CMD_KIND_MAP_DATA_LAST, 21 + 2 * kSense * kDrive);
  for (int d = 0; d < kDrive; ++d)
    for (int s = 0; s < kSense; ++s) {
      const auto v = static_cast<uint16_t>(Value(s, d));
      map[21 + 2 * (d * kSense + s)] = static_cast<uint8_t>(v);
      map[22 + 2 * (d * kSense + s)] = static_cast<uint8_t>(v >> 8);
    }
  LogSink sink;
  BenchOwner owner(sink);
  nubrio::console::CDcMapOutput out(owner);
  auto* d_mes = reinterpret_cast<const CMD_ASYNC_MES*>(desc.data());
  auto* m_mes = reinterpret_cast<const CMD_ASYNC_MES*>(map.data());
  for (int i = 0; i < 8; ++i) {  // every slot of the sink grows once
    out.DescriptorReply(d_mes);
    out.MapData(m_mes);
  }
  double ours = 0, loop = 0;
  long allocs = 0;
  for (auto _ : state) {
    const long before = g_allocs.load();
    auto start = Clock::now();
    out.DescriptorReply(d_mes);
    out.MapData(m_mes);
    ours += Seconds(start);
    allocs += g_allocs.load() - before;

    start = Clock::now();
    char line[kSense * 9 + 16];
    int n = std::snprintf(line, sizeof line, "Sense=%d, Drive=%d, SpotS1=%d, SpotD1=%d, "
                          "SpotS2=%d, SpotD2=%d, DataType=%d", kSense, kDrive, 0, 0, kSense,
                          kDrive - 1, 2);
    sink.Take(line, static_cast<size_t>(n));
    n = std::snprintf(line, sizeof line, "Num=%d", kSense * kDrive);
    sink.Take(line, static_cast<size_t>(n));
    for (int d = 0; d < kDrive; ++d) {
      const uint8_t* row = map.data() + 21 + 2 * d * kSense;
      int len = std::snprintf(line, sizeof line, "%7d", static_cast<int16_t>(row[0] | row[1] << 8));
      for (int s = 1; s < kSense; ++s)
        len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), ", %7d",
                             static_cast<int16_t>(row[2 * s] | row[2 * s + 1] << 8));
      sink.Take(line, static_cast<size_t>(len));
    }
    loop += Seconds(start);
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["map_us"] = ours / iters * 1e6;
  state.counters["snprintf_us"] = loop / iters * 1e6;
  state.counters["x_snprintf"] = loop > 0 ? ours / loop : 0;
  state.counters["allocs_per_map"] = static_cast<double>(allocs) / iters;
}
BENCHMARK(BM_MapCycleText)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

void BM_PlotDataFile(benchmark::State& state) {
  const std::string dir = "/tmp/velka-console-bench-" + std::to_string(getpid());
  setenv("VELKA_DRIVES", dir.c_str(), 1);
  constexpr int kCells = 40000, kRow = 200;
  std::vector<float> x(kCells), y(kCells), z(kCells);
  for (int i = 0; i < kCells; ++i) {
    x[i] = static_cast<float>(i % kRow);
    y[i] = static_cast<float>(i / kRow);
    z[i] = static_cast<float>(Value(i % kRow, i / kRow));
  }
  double ours = 0, loop = 0;
  {
    // No front end: the commands are lost, the file is what is measured.
    nubrio::console::CGnuplotPipe graph(dir + "/no front end");
    const std::string plain = dir + "/plain.dat";
    for (auto _ : state) {
      auto start = Clock::now();
      graph.PlotXYZ(x.data(), y.data(), z.data(), kRow, kCells);
      ours += Seconds(start);

      start = Clock::now();
      FILE* f = std::fopen(plain.c_str(), "w");
      for (int i = 0; i < kCells; ++i) {
        std::fprintf(f, "%g %g %g\n", x[i], y[i], z[i]);
        if ((i + 1) % kRow == 0) std::fputc('\n', f);
      }
      std::fclose(f);
      loop += Seconds(start);
    }
    std::remove(plain.c_str());
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["plot_ms"] = ours / iters * 1e3;
  state.counters["fprintf_ms"] = loop / iters * 1e3;
  state.counters["x_fprintf"] = loop > 0 ? ours / loop : 0;
  std::remove((dir + "/c").c_str());
  std::remove(dir.c_str());
}
BENCHMARK(BM_PlotDataFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
