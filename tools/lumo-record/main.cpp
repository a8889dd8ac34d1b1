// lumo-record: records the traffic between LUMO's device layer and the
// acquisition device (the simulated one unless VELKA_LUMO_DEVICE says
// otherwise) as a Linux USB capture that packet analysers open and
// VELKA_LUMO_DEVICE=replay:FILE plays back.
//
//   lumo-record [--seconds N] [--blocks N] FILE
//
// It reads as the library does (status query, block read) without
// processing or a window, for N seconds (default 10; 0 = no limit), until N
// blocks are read, or until interrupted. Exit codes: 0 recorded, 1 the
// device or the file could not be opened, 64 a bad command line.
#include <getopt.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition.h"
#include "diagnostic.h"

namespace {

constexpr int kExitUsage = 64;
constexpr const char kUsage[] =
    "usage: lumo-record [--seconds N] [--blocks N] FILE\n"
    "Records the acquisition device's traffic (status queries, block reads) to FILE\n"
    "as a Linux USB capture (pcap, link type 220).\n"
    "  -s, --seconds N  stop after N seconds (default 10; 0 = no limit)\n"
    "  -b, --blocks N   stop after N blocks\n"
    "  -h, --help       show this text\n"
    "  -V, --version    show the version\n"
    "The device is VELKA_LUMO_DEVICE's (sim, usb or replay:FILE; default sim).\n";

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

bool Number(const char* text, double max, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0 && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10, blocks = 0;
  const option options[] = {{"seconds", required_argument, nullptr, 's'},
                            {"blocks", required_argument, nullptr, 'b'},
                            {"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, 'V'},
                            {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "s:b:hV", options, nullptr)) != -1;) {
    switch (c) {
      case 's':
        if (!Number(optarg, 1e7, seconds)) {
          std::fprintf(stderr, "lumo-record: --seconds takes a number from 0 up\n");
          return kExitUsage;
        }
        break;
      case 'b':
        if (!Number(optarg, 1e12, blocks) || blocks < 1) {
          std::fprintf(stderr, "lumo-record: --blocks takes a count from 1 up\n");
          return kExitUsage;
        }
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case 'V':
        std::puts("lumo-record 1.0");
        return 0;
      default:
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
  }
  if (optind + 1 != argc) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string file = argv[optind];
  setenv("VELKA_LUMO_RECORD", file.c_str(), 1);

  std::mutex reason_mutex;  // guards reason (diagnostics come from the library's threads)
  std::string reason;
  lumo::SetDiagnosticObserver([&](const std::string& text) {
    std::lock_guard lock(reason_mutex);
    if (reason.empty()) reason = text;
  });
  lumo::Acquisition acquisition;
  if (acquisition.Open(lumo::kDevicePath, [](const lumo::RawFrame&) {}) != lumo::kDeviceOk) {
    std::lock_guard lock(reason_mutex);
    std::fprintf(stderr, "lumo-record: %s", reason.empty() ? "cannot open the acquisition device\n" : reason.c_str());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  acquisition.Start();
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::duration<double>(seconds);
  while (!g_interrupted && (seconds <= 0 || std::chrono::steady_clock::now() - start < limit) &&
         (blocks <= 0 || static_cast<double>(acquisition.blocks_stored()) < blocks)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  acquisition.Stop();
  acquisition.Close();
  lumo::SetDiagnosticObserver(nullptr);
  std::fprintf(stderr, "lumo-record: %llu blocks recorded to %s\n",
               static_cast<unsigned long long>(acquisition.blocks_stored()), file.c_str());
  return 0;
}
