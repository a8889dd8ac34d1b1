// The DC map output's cost per map, each beside the plain loop that does the
// same work, timed in the same iteration:
// - BM_MapCycleText: a 48 x 87 map's cycle (descriptor reply with its dump
//   request, then the map data report printed as text, 87 rows of 48
//   values) against snprintf formatting the same numbers into the same lines
//   ("x_snprintf" is the ratio). "allocs_per_map" counts the heap
//   allocations the map output makes per cycle.
// - BM_SimulatedMapCycle: the same map size through the simulated board, on
//   the library's thread: CMD_ScanControl(1), the descriptor reply asking
//   for the dump, the dump's map data report printed as text (and the last
//   line), until the map is in the log; beside snprintf making the same lines
//   from the same values ("x_snprintf"). "allocs_per_map" counts every heap
//   allocation of the cycle (the simulated board's and the command library's
//   included), "output_allocs_per_map" those of the map output itself.
// - BM_PlotDataFile: the graph's data file of 40000 points against an
//   fprintf("%g %g %g\n") loop writing the same file ("x_fprintf").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmdlib/backend.h"
#include "cmdlib/mes_reader.h"
#include "dc_map_output.h"
#include "gnuplot_pipe.h"
#include "reference_lines.h"
#include "sim/controller.h"

namespace {
std::atomic<long> g_allocs{0};
std::atomic<long> g_output_allocs{0};
thread_local bool t_in_output = false;  // the map output is running on this thread
}  // namespace

// Counts every allocation of the program; malloc and free underneath.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (t_in_output) g_output_allocs.fetch_add(1, std::memory_order_relaxed);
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

using bench_console::kDrive;
using bench_console::kSense;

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
  nubrio::GraphSink* graph() override { return nullptr; }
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

void ReferenceLines(LogSink& sink, const uint8_t* map, bool whole_cycle) {
  bench_console::ReferenceLines(map, whole_cycle, [&](const char* line, size_t n) { sink.Take(line, n); });
}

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
    ReferenceLines(sink, map.data(), false);
    loop += Seconds(start);
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["map_us"] = ours / iters * 1e6;
  state.counters["snprintf_us"] = loop / iters * 1e6;
  state.counters["x_snprintf"] = loop > 0 ? ours / loop : 0;
  state.counters["allocs_per_map"] = static_cast<double>(allocs) / iters;
}
BENCHMARK(BM_MapCycleText)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// The map output as the report handler drives it, on the library's thread,
// with the simulated board behind the command library.
class SimulatedCycle : public nubrio::console::DcMapOwner {
 public:
  explicit SimulatedCycle(LogSink& sink) : sink_(sink), out_(*this), last_map_(CMD_MES_MAX_SIZE) {}

  void LogQueued(const std::string& text, const platform::LocalTime&) override { sink_.Take(text); }
  void LogQueuedRaw(const std::string& text) override { sink_.Take(text); }
  bool traditional_format() override { return false; }
  bool graph_on() override { return false; }
  // Each map ends its cycle; the bench starts the next.
  bool dc_map_on() override { return false; }
  bool graph_arrow_enabled() override { return false; }
  uint16_t graph_arrow_threshold() override { return 0; }
  nubrio::GraphSink* graph() override { return nullptr; }
  // The library's and the board's work is not the map output's.
  int32_t GetDcDump(uint8_t type, uint32_t count) override {
    t_in_output = false;
    const int32_t rc = CMD_GetDcDump(type, count);
    t_in_output = true;
    return rc;
  }
  void ScanControl(uint8_t on) override {
    t_in_output = false;
    (void)CMD_ScanControl(on);
    t_in_output = true;
  }

  static void Handler(CMD_ASYNC_MES* mes, void* user) {
    auto* self = static_cast<SimulatedCycle*>(user);
    const cmdlib::MesReader r(mes);
    t_in_output = true;
    if (r.Kind() == CMD_KIND_REPLY && r.U8(22) == CMD_OP_SCAN_CONTROL) {
      self->out_.DescriptorReply(mes);
    } else if (r.Kind() == CMD_KIND_MAP_DATA || r.Kind() == CMD_KIND_MAP_DATA_LAST) {
      self->out_.MapData(mes);
      if (r.Kind() == CMD_KIND_MAP_DATA_LAST) {
        // Kept for the reference loop (outside the map output's count).
        t_in_output = false;
        const size_t n = std::min<size_t>(r.length(), self->last_map_.size());
        std::copy(mes->bytes, mes->bytes + n, self->last_map_.begin());
        self->maps_.fetch_add(1, std::memory_order_release);
      }
    }
    t_in_output = false;
  }
  long maps() const { return maps_.load(std::memory_order_acquire); }
  const std::vector<uint8_t>& last_map() const { return last_map_; }

 private:
  LogSink& sink_;
  nubrio::console::CDcMapOutput out_;
  std::vector<uint8_t> last_map_;
  std::atomic<long> maps_{0};
};

void BM_SimulatedMapCycle(benchmark::State& state) {
  auto board = std::make_shared<sim::Controller>();
  cmdlib::SetBackend(board);
  LogSink sink;
  // The reference loop's own sink: the board's answer to the scan switch of
  // a map may still be printing into `sink` on the library's thread.
  LogSink reference_sink;
  SimulatedCycle cycle(sink);
  CMD_SetSerialMode(CMD_SERIAL_SPI_LPC);
  CMD_SetCallbackAsyncMes(&SimulatedCycle::Handler, &cycle);
  CMD_DriverStart();
  // Map mode on: the first scan's descriptor and map come by themselves.
  CMD_SetMapDataMode(1, 0);
  auto wait_for = [&](long maps) {
    while (cycle.maps() < maps) std::this_thread::yield();
  };
  wait_for(1);
  for (int i = 0; i < 8; ++i) {  // every slot of the sink grows once
    CMD_ScanControl(1);
    wait_for(cycle.maps() + 1);
  }
  double ours = 0, loop = 0;
  long allocs = 0, output_allocs = 0;
  for (auto _ : state) {
    const long before = g_allocs.load(), output_before = g_output_allocs.load();
    const long next = cycle.maps() + 1;
    auto start = Clock::now();
    CMD_ScanControl(1);
    wait_for(next);
    ours += Seconds(start);
    allocs += g_allocs.load() - before;
    output_allocs += g_output_allocs.load() - output_before;

    start = Clock::now();
    ReferenceLines(reference_sink, cycle.last_map().data(), true);
    loop += Seconds(start);
  }
  CMD_SetMapDataMode(0, 0);
  CMD_DriverStop();
  CMD_SetCallbackAsyncMes(nullptr, nullptr);
  cmdlib::SetBackend(nullptr);
  const double iters = static_cast<double>(state.iterations());
  state.counters["map_us"] = ours / iters * 1e6;
  state.counters["snprintf_us"] = loop / iters * 1e6;
  state.counters["x_snprintf"] = loop > 0 ? ours / loop : 0;
  state.counters["allocs_per_map"] = static_cast<double>(allocs) / iters;
  state.counters["output_allocs_per_map"] = static_cast<double>(output_allocs) / iters;
}
BENCHMARK(BM_SimulatedMapCycle)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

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
    nubrio::CGnuplotPipe graph(dir + "/no front end");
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
