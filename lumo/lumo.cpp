// The exported functions of liblumo.
#include "lumo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostic.h"
#include "library.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace lumo {
namespace {

constexpr const char kRevisionKeyword[] = "$Revision: 139 $";
constexpr const char kBanner[] = "LUMO touch library by the Velka bench team";
// With 47 characters here and an 11-character number the text of LUMO_GetAPIInfo is 70 bytes, so
// its 128-byte buffer cannot truncate it and the length it copies is right.
static_assert(sizeof kBanner - 1 <= 47, "the banner is at most 47 characters");
constexpr std::uint32_t kMaxSide = 2048;

}  // namespace

Library::Library() = default;

// C++ runs the initialisation of a function static once even when threads race to it, so
// concurrent first calls get the same instance.
Library& TheLibrary() {
  static Library* library = new Library();  // lives as long as the process: threads may outlast statics
  return *library;
}

void Library::OnFrame(const RawFrame& frame) {
  // The frame's events wake the display thread once, after the processor
  // and its mutex are done with the frame.
  Display::FrameScope events(display);
  // Declared after `events` and so destroyed before it: the mutex is released by the time the
  // scope ends.
  std::lock_guard lock(processor_mutex);
  if (processor.Process(frame) == 0) {
    // Forgetting the last refusal after a good frame lets the same problem be reported again if it
    // returns.
    last_problem = "";
    return;
  }
  // A refused frame is reported once, not once per frame.
  if (std::strcmp(last_problem, processor.last_error()) != 0) {
    last_problem = processor.last_error();
    Diagnostic("frame refused: %s\n", last_problem);
  }
}

// Takes processor_mutex itself, and that mutex is not recursive, so the caller must not hold it.
// With an empty store nothing is printed, but the file is still committed.
bool Library::WriteDump(const std::string& path) {
  const std::string file = platform::MapWindowsPath(path);
  platform::MakeDirs(platform::DirName(file));
  platform::ReplacementFile out(file);
  std::FILE* f = out.get();
  if (f != nullptr) {
    std::lock_guard lock(processor_mutex);
    const DumpStore& store = processor.dump_store();
    for (int k = 0; k < store.count(); ++k) {
      const std::int32_t* m = &store.map(k).v[0][0];
      std::fprintf(f, "Num,%d\n", kDumpNumber);
      // The first cell selects the shape: 0 prints 38 lines of 64 values, anything else 64 lines
      // of 38.
      const bool phase0 = m[0] == 0;
      const int lines = phase0 ? kDumpSenseColumns : kDumpDriveRows;
      const int width = phase0 ? kDumpDriveRows : kDumpSenseColumns;
      for (int j = 0; j < lines; ++j) {
        for (int i = 0; i < width; ++i) std::fprintf(f, i == 0 ? "%6d" : ", %6d", m[j * kMapSize + i]);
        std::fputs("\n", f);
      }
    }
  }
  if (out.Commit()) return true;
  Diagnostic("%s not written: %s\n", path.c_str(), out.error().c_str());
  return false;
}

}  // namespace lumo

using lumo::TheLibrary;

extern "C" {

// Brings up the device, then the window, then a fresh processor, and starts the display last. A
// failure on the way leaves `opened` false, so the host can call again.
int32_t LUMO_Open(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard lock(lib.lifecycle_mutex);
  if (lib.opened) return LUMO_ALREADY_OPENED;
  if (lib.acquisition.Open(lumo::kDevicePath, [&lib](const lumo::RawFrame& f) { lib.OnFrame(f); }) != 0)
    return LUMO_FAILURE;
  if (lib.window.Init() != 0 ||
      lib.window.SetVideoMode(lumo::kInitialWidth, lumo::kInitialHeight, lib.display.width(),
                              lib.display.height()) != 0) {
    // The device is already open at this point, so a window failure has to close it too.
    lib.window.Shutdown();
    lib.acquisition.Close();
    return LUMO_FAILURE;
  }
  {
    // Opt-in prediction of fast touches, read once per open.
    const char* problem = nullptr;
    const int cells = lumo::PredictionSetting(std::getenv("VELKA_LUMO_PREDICT"), &problem);
    if (problem != nullptr) lumo::Diagnostic("%s", problem);
    // Taken while lifecycle_mutex is held, as in LUMO_Start and LUMO_Stop. Code that needs both
    // must keep this order, or two threads can deadlock.
    std::lock_guard plock(lib.processor_mutex);
    // A library opened again starts afresh: no touch of the last run is
    // continued (its host never saw it go down), no old cycle or baseline.
    lib.processor.Restart();
    lib.processor.tracker().SetPrediction(cells);
  }
  lib.display.Start();
  lib.opened = true;
  // LUMO_SetCallbackAsyncMes reads this flag without lifecycle_mutex; the release store pairs with
  // its acquire load, so a caller that sees true also sees the setup above.
  lib.window_open.store(true, std::memory_order_release);
  return LUMO_SUCCESS;
}

// Closing a library that is not open succeeds. The source of frames goes first, then the clear
// timer and the display, and the window they draw on last.
int32_t LUMO_Close(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard lock(lib.lifecycle_mutex);
  if (!lib.opened) return LUMO_SUCCESS;
  lib.acquisition.Close();
  lib.window.StopClearTimer();
  lib.display.Stop();
  lib.window.Shutdown();
  // Closed for good: a later LUMO_Open starts everything again.
  lib.window_open.store(false, std::memory_order_release);
  lib.opened = false;
  return LUMO_SUCCESS;
}

int32_t LUMO_Start(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard lock(lib.lifecycle_mutex);
  if (!lib.acquisition.is_open()) return LUMO_FAILURE;
  lib.acquisition.Start();
  if (lib.window.StartClearTimer() != 0) return LUMO_FAILURE;
  std::lock_guard plock(lib.processor_mutex);
  lib.processor.peak_search().Reset();
  return LUMO_SUCCESS;
}

// The dump is written and the store emptied before the device is checked, so both happen even when
// the call returns LUMO_FAILURE.
int32_t LUMO_Stop(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard lock(lib.lifecycle_mutex);
  lib.WriteDump(lumo::kDumpPath);
  {
    // Locked only now because WriteDump takes the same mutex.
    std::lock_guard plock(lib.processor_mutex);
    lib.processor.dump_store().Clear();
  }
  if (!lib.acquisition.is_open()) return LUMO_FAILURE;
  lib.acquisition.Stop();
  lib.window.StopClearTimer();
  return LUMO_SUCCESS;
}

int32_t LUMO_SetAllParams(LUMO_PARAMS params) {
  lumo::Library& lib = TheLibrary();
  {
    std::lock_guard plock(lib.processor_mutex);
    lib.processor.SetParams(params);
    lib.spare = params;
  }
  // Called after the block above has released processor_mutex, so the two locks are not nested
  // here.
  lib.display.SetParams(params);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetCalibrate(int32_t on) {
  lumo::Library& lib = TheLibrary();
  {
    std::lock_guard plock(lib.processor_mutex);
    lib.processor.SetCalibrate(on);
  }
  lib.display.SetCalibrate(on);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetCallbackAsyncMes(LUMO_AsyncMesCallback fn, void* userData) {
  // Only a call with both arguments null is refused; a null function with user data goes on to the
  // display.
  if (fn == nullptr && userData == nullptr) return LUMO_INVALID_PARAM;
  lumo::Library& lib = TheLibrary();
  if (!lib.window_open.load(std::memory_order_acquire)) return LUMO_FAILURE;
  lib.display.SetCallback(fn, userData);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetCodeType(int32_t type) {
  if (type < 0 || type > 2) return LUMO_INVALID_PARAM;
  lumo::Library& lib = TheLibrary();
  std::lock_guard plock(lib.processor_mutex);
  lib.processor.SetCodeType(type);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetReverseX(int32_t on) {
  // Exactly 1 switches it on; any other value, 2 or -1 included, switches it off. The Y and swap
  // settings follow the same rule.
  TheLibrary().display.SetReverseX(on == 1);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetReverseY(int32_t on) {
  TheLibrary().display.SetReverseY(on == 1);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetSwapXY(int32_t on) {
  TheLibrary().display.SetSwap(on == 1);
  return LUMO_SUCCESS;
}

int32_t LUMO_SetWidthHeight(uint32_t width, uint32_t height) {
  // 2048 is still accepted, 2049 is not.
  if (width > lumo::kMaxSide || height > lumo::kMaxSide) return LUMO_INVALID_PARAM;
  lumo::Library& lib = TheLibrary();
  std::lock_guard lock(lib.lifecycle_mutex);
  if (!lib.window_open.load(std::memory_order_acquire)) return LUMO_FAILURE;
  // Kept because the display takes the new size before the mode is set; on failure the display and
  // the window's labels both go back to it.
  const std::uint32_t old_w = lib.display.width(), old_h = lib.display.height();
  lib.display.SetSize(width, height);
  if (lib.window.SetVideoMode(width, height, width, height) != 0) {
    lib.display.SetSize(old_w, old_h);
    lib.window.SetLabelSize(old_w, old_h);
    return LUMO_FAILURE;
  }
  return LUMO_SUCCESS;
}

int32_t LUMO_GetAPIInfo(char* out) {
  if (out == nullptr) return LUMO_FAILURE;
  char first[64] = "", last[64] = "";
  int revision = 0;
  // Reads "$Revision:" as the first word, 139 as the number and "$" as the last word; only the
  // number is used.
  std::sscanf(lumo::kRevisionKeyword, "%63s %d %63s$", first, &revision, last);
  char text[128];
  const int n = std::snprintf(text, sizeof text, "Revision:%d [%s]", revision, lumo::kBanner);
  // With revision 139 and the present banner this writes 57 bytes, so the caller's buffer must
  // hold at least 58 to end in a zero.
  std::memcpy(out, text, static_cast<std::size_t>(n));  // no terminating zero: the caller's buffer is zeroed
  return LUMO_SUCCESS;
}

// Each of the three getters locks for its own read only, so while frames arrive, values from
// separate calls may describe different maps.
uint16_t getDSrev_ab(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard plock(lib.processor_mutex);
  return lib.processor.getDSrev_ab();
}

uint16_t getDriveLineNum(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard plock(lib.processor_mutex);
  return lib.processor.getDriveLineNum();
}

uint16_t getSenseLineNum(void) {
  lumo::Library& lib = TheLibrary();
  std::lock_guard plock(lib.processor_mutex);
  return lib.processor.getSenseLineNum();
}

uint32_t LUMO_GetDroppedMessages(void) {
  return static_cast<uint32_t>(TheLibrary().display.dropped());
}

// Asks the display and not window_open, which LUMO_Open sets and LUMO_Close clears.
int32_t LUMO_WindowClosed(void) { return TheLibrary().display.window_closed() ? 1 : 0; }

}  // extern "C"
