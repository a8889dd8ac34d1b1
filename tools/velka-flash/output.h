// What velka-flash reports while it runs, and the three ways it shows it:
// a bar per phase on a terminal, plain lines, or one JSON object per event.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "options.h"

namespace velka_flash {

struct BoardSeen {
  std::string path;  // "/dev/hidraw3", "sim:controller"
  std::string ids;   // "1FC9:0100", "" when unknown
  bool controller = false;
  std::string note;  // "simulated board (backend sim)"
};
struct DriveSeen {
  std::string root;  // mount point with a trailing "/"
  std::string label;
  bool removable = false;
};

struct FlashEvent {
  enum class Kind {
    kStart,     // text: the log file; image paths in arm / nxp
    kWaiting,   // seconds: how long velka-flash waits at most
    kBoard,     // text: the version the board answered with
    kPhase,     // a phase of `image` begins
    kProgress,  // percent of `phase` of `image`
    kLog,       // text: a log line as the panel's log shows it
    kMessage,   // text: a message the panel would show in a box; icon
    kError,     // text: why velka-flash stops (before the result)
    kList,      // boards and drives of --list
    kResult,    // code: the exit code; text: its name
  };
  explicit FlashEvent(Kind k) : kind(k) {}
  Kind kind;
  std::string image;  // "arm", "nxp", "board"
  std::string phase;  // "erase", "write", "verify", "copy"
  int percent = 0;
  int seconds = 0;
  std::string text;
  std::string icon;  // "stop", "exclamation", "information", "none"
  int code = 0;
  std::string arm, nxp;
  std::vector<BoardSeen> boards;
  std::vector<DriveSeen> drives;
};

// One JSON object, without a line end.
std::string ToJson(const FlashEvent& e);

class FlashOutput {
 public:
  virtual ~FlashOutput() = default;
  virtual void Emit(const FlashEvent& e) = 0;
};

// The output for `style` (kAuto: bars when `out` is a terminal); log lines
// are shown only when `verbose` (JSON always carries them). Emit may be
// called from any thread.
std::unique_ptr<FlashOutput> MakeOutput(OutputStyle style, bool verbose, std::FILE* out, std::FILE* err);

}  // namespace velka_flash
