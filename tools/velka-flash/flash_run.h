// One run of velka-flash: --list, or the images checked, the board looked
// for (and waited for), the updates run as the version-up panel runs them,
// the board's answer afterwards, and the exit code.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "platform/drives.h"
#include "platform/hid_monitor.h"

namespace velka_flash {

class FlashPanel;

// A board after the update restarts in about a second; the simulated one
// in half of one. Twenty seconds is far beyond either.
inline constexpr uint32_t kBoardReturnTimeoutMs = 20000;
// Between two looks for a board that did not answer.
inline constexpr uint32_t kBoardPollMs = 1000;

// What a run sees of the machine; tests put their own lists in.
struct Bench {
  platform::DriveList* drives = nullptr;  // null: the process's drive list
  // The drives --list shows; null: the system's and the simulated ones.
  std::function<std::vector<platform::DriveInfo>()> list_drives;
  std::function<std::vector<platform::HidNode>()> list_hid;  // null: udev's
  std::string log_dir;  // "": $XDG_STATE_HOME/velka
};

class FlashRun {
 public:
  FlashRun(FlashOptions options, FlashOutput& out, Bench bench = {});
  ~FlashRun();
  // Runs once; returns the exit code.
  int Run();
  // SIGINT (any thread): the update is cancelled as Cancel does.
  void Interrupt();

 private:
  int List();
  int Flash();
  int Result(int code, const std::string& why = "");
  // Why an image may not go to the board; "" when both may.
  std::string ImageRefusal();
  std::optional<std::string> LookForBoard(FlashPanel& panel);
  int Outcome(FlashPanel& panel);

  const FlashOptions options_;
  FlashOutput& out_;
  Bench bench_;
  std::atomic<bool> interrupted_{false};
  std::mutex panel_mutex_;  // guards panel_
  FlashPanel* panel_ = nullptr;
};

}  // namespace velka_flash
