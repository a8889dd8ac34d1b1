// The library behind the exports: one instance per process.
//
// Problem: the flat C exports need one place that holds the device, the
// threads, the frame processor, the window and their lifecycle, and tests
// need to reach inside it (the simulated device, counters, the surface).
// Solution: Library holds every part; the exports in lumo.cpp call the one
// instance. Its own mutexes say what they guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "acquisition.h"
#include "companion.h"
#include "frame_processor.h"
#include "demo_window.h"
#include "display.h"
#include "lumo.h"

namespace lumo {

inline constexpr const char kDumpPath[] = "c:\\Dump_Data.csv";
inline constexpr int kDumpNumber = 2432;     // the fixed count of the dump's "Num" lines
inline constexpr int kDumpSenseColumns = 38;  // the dump assumes 19 sense lines ...
inline constexpr int kDumpDriveRows = 64;     // ... and 64 drive lines

struct Library {
  Library();

  // Frame thread's callback.
  void OnFrame(const RawFrame& frame);
  // Writes the dump store to `path` (a Windows-style path); false when the
  // file could not be created.
  bool WriteDump(const std::string& path);

  std::mutex lifecycle_mutex;  // serialises Open, Close, Start, Stop, SetWidthHeight, SetCallbackAsyncMes
  bool opened = false;         // guarded by lifecycle_mutex
  std::atomic<bool> window_open{false};

  DemoWindow window;
  Display display{window};
  DrovixSocket companion;
  std::mutex processor_mutex;  // guards processor (its parameter copy and dump store) and spare
  FrameProcessor processor{display, companion};
  LUMO_PARAMS spare = {};
  const char* last_problem = "";  // frame thread only: the refusal last reported
  Acquisition acquisition;
};

// The process's library (created on first use).
Library& TheLibrary();

}  // namespace lumo
