// The NXP image copy onto the boot loader's drive, beside a plain `cp`
// followed by `sync` of the same file in the same run.
//
// The NXP worker opens and checks the image, writes it sequentially, flushes
// the file and its filesystem and reads what landed back before it reports
// the copy done (platform::SourceFile, platform::CopyToNewFile).
// Each iteration times that copy and `cp SRC DST && sync` through the shell,
// each onto a fresh target in one drive folder; the time shown is the
// worker's copy, the counter x_cp_sync the ratio of the two totals (goal: at
// most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_NxpCopy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("velka-nxp-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "drive");
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
  const std::string src = (dir / "image.bin").string();
  const std::string dst = (dir / "drive" / "UpdateFile.bin").string();
  const std::string plain = (dir / "drive" / "Plain.bin").string();
  if (!platform::WriteFile(src, image)) {
    state.SkipWithError("cannot write the image");
    return;
  }
  const std::string cp_sync = "cp '" + src + "' '" + plain + "' && sync";
  double worker = 0, shell = 0;
  bool worker_first = true;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(dst, ec);
    fs::remove(plain, ec);
    // Neither copy pays for what the other (or the removals) left unflushed,
    // and they take turns going first: fsync waits for the filesystem's
    // journal, which other writers on the machine share.
    double worker_s = 0, shell_s = 0;
    bool ok = true;
    for (int turn = 0; turn < 2; ++turn) {
      ::sync();
      const bool worker_turn = (turn == 0) == worker_first;
      const auto t0 = std::chrono::steady_clock::now();
      if (worker_turn) {
        platform::SourceFile image(src);
        ok = platform::CopyToNewFile(image, dst, [] { return true; }).empty() && ok;
        worker_s = Seconds(std::chrono::steady_clock::now() - t0);
      } else {
        ok = std::system(cp_sync.c_str()) == 0 && ok;
        shell_s = Seconds(std::chrono::steady_clock::now() - t0);
      }
    }
    worker_first = !worker_first;
    if (!ok) {
      state.SkipWithError("copy failed");
      break;
    }
    worker += worker_s;
    shell += shell_s;
    state.SetIterationTime(worker_s);
  }
  fs::remove_all(dir);
  if (state.iterations() == 0 || shell <= 0) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["worker_ms"] = 1000 * worker / n;
  state.counters["cp_sync_ms"] = 1000 * shell / n;
  state.counters["x_cp_sync"] = worker / shell;
  state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
}
BENCHMARK(BM_NxpCopy)->Arg(32 * 1024)->Arg(512 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
