/*
 * Plays the version-up panel for the update workers: what they would show in its window becomes
 * FlashEvents, log lines and flags that FlashRun reads afterwards. Workers, device callbacks and
 * the interrupt thread all call in, so mutex_ guards the texts, the phase and the version, and
 * waiting code sleeps on wait_cv_ until Notify wakes it. Events are emitted with mutex_ released.
 * DriverStartStop is a toggle, so its callers look at driver_running_ first, or set it, to get the
 * direction they want.
 */
#include "panel_adapter.h"

#include <unistd.h>

#include <thread>
#include <vector>

#include "arm_update.h"
#include "async_report.h"
#include "console.h"
#include "log_format.h"
#include "nxp_update.h"
#include "update_state.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace velka_flash {
namespace {

constexpr uint32_t kGreen = nubrio::Rgb(0, 255, 0);

// TextOutput::Emit compares against "stop" to choose the error stream, so that name must stay the
// same in both places.
const char* IconName(nubrio::MessageIcon icon) {
  switch (icon) {
    case nubrio::MessageIcon::kNone: return "none";
    case nubrio::MessageIcon::kStop: return "stop";
    case nubrio::MessageIcon::kExclamation: return "exclamation";
    case nubrio::MessageIcon::kInformation: return "information";
  }
  return "none";
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// ---- RunLog ------------------------------------------------------------------

RunLog::RunLog(const std::string& dir) {
  // On failure file_ and path_ stay empty; Flash reports that and the run goes on, with Write
  // doing nothing.
  if (!platform::MakeDirs(dir)) return;
  const platform::LocalTime t = platform::LocalNow();
  // One file per run: the start time, and the process id for runs that
  // start within the same second.
  const std::string path = dir + "/" +
                           nubrio::Format("velka-flash-%04d%02d%02d-%02d%02d%02d-%d.log", t.year, t.month,
                                          t.day, t.hour, t.minute, t.second, static_cast<int>(getpid()));
  // The "x" makes fopen fail if the file exists, so an older log is never overwritten. path_ is
  // set only once the file is open.
  file_ = std::fopen(path.c_str(), "wx");
  if (file_) path_ = path;
}

RunLog::~RunLog() {
  if (file_) std::fclose(file_);
}

void RunLog::Write(const std::string& line) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!file_) return;
  std::fprintf(file_, "%s\n", line.c_str());
  // Flushed line by line, so the log is there up to the last line even if a second Ctrl-C kills
  // the program.
  std::fflush(file_);
}

// ---- FlashPanel --------------------------------------------------------------

FlashPanel::FlashPanel(int32_t mode, std::string arm, std::string nxp, FlashOutput& out, RunLog& log)
    : mode_(mode), arm_(std::move(arm)), nxp_(std::move(nxp)), out_(out), log_(log) {}

FlashPanel::~FlashPanel() {
  // The report handler must not reach a panel that is gone.
  if (driver_running_) DriverStartStop();
  CMD_SetCallbackAsyncMes(nullptr, nullptr);
}

void FlashPanel::StartAndJoin(platform::DriveList& drives) {
  nubrio::UpdateState& st = nubrio::SharedUpdateState();
  st.cancelled = 0;
  std::vector<std::thread> workers;
  nubrio::UpdatePanel roles(*this);
  auto arm = [roles] { nubrio::ArmUpdateWorker(roles); };
  // drives is captured by reference, which holds because the threads are joined before this method
  // returns.
  auto nxp = [roles, &drives] { nubrio::NxpUpdateWorker(roles, drives); };
  switch (mode_) {
    case nubrio::kDeviceNxp:
      // In each case the phase begins before the worker's thread does, so the worker's first
      // percentage already finds the right image and phase.
      BeginPhase("nxp", "copy");
      workers.emplace_back(nxp);
      break;
    case nubrio::kDeviceArm:
      BeginPhase("arm", "erase");
      workers.emplace_back(arm);
      break;
    default:
      // The NXP worker waits for the ARM worker's end on the chain event.
      st.set_chain_event(std::make_shared<platform::Event>(true, false));
      BeginPhase("arm", "erase");
      workers.emplace_back(arm);
      workers.emplace_back(nxp);
      break;
  }
  for (std::thread& w : workers) w.join();
}

void FlashPanel::Cancel() {
  LogNow("Stop", platform::LocalNow());
  // Set before anything below wakes a waiter, so that a woken thread sees the cancel and does not
  // go back to sleep.
  cancelled_ = true;
  nubrio::SharedUpdateState().CancelUpdate();
  // Forces the toggle into its stopping branch. Without it a cancel that arrives while the driver
  // is stopped would start it.
  driver_running_ = true;
  DriverStartStop();
  Notify();
}

// Asks the board for its version and waits for the answer, which comes in through SetControlText.
// Returns nullopt on a cancel, a timeout, or a driver or command that fails.
std::optional<std::string> FlashPanel::VersionCheck(uint32_t timeout_ms) {
  nubrio::SharedUpdateState().version_display_mode = static_cast<uint8_t>(mode_);
  uint32_t stops;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Clears the last answer so that it cannot pass for the new one. The stop count is taken
    // before the question is sent: if it reads 4 here, the wait below needs a version and a count
    // other than 4.
    version_.reset();
    stops = driver_stops_;
  }
  if (!driver_running_) {
    DriverStartStop();
    platform::WaitMs(100);
  }
  if (!driver_running_) return std::nullopt;
  if (CMD_GetVersion() != 0) {
    DriverStartStop();
    return std::nullopt;
  }
  // The handler stops the driver after the answer: wait for that too, so
  // that what follows starts it afresh.
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t deadline = platform::clock().NowMs() + timeout_ms;
  const bool answered = platform::clock().WaitUntil(wait_cv_, lock, deadline, [&] {
    return cancelled_ || (version_ && driver_stops_ != stops);
  });
  if (answered && !cancelled_) return version_;
  // DriverStartStop locks mutex_ itself, so keeping the lock here would deadlock.
  lock.unlock();
  if (driver_running_) DriverStartStop();
  return std::nullopt;
}

void FlashPanel::Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Other notifications wake the wait but do not end it; only the time or a cancel does.
  platform::clock().WaitUntil(wait_cv_, lock, platform::clock().NowMs() + ms, [&] { return cancelled_.load(); });
}

void FlashPanel::HidChange(const platform::HidEvent& e) {
  // The panel's rule: of arrivals in a row only every other one counts.
  nubrio::UpdateState& st = nubrio::SharedUpdateState();
  if (!e.arrived) {
    st.Removed();
    return;
  }
  if (!e.opened || !platform::IsControllerDevice(e.vendor, e.product)) return;
  if (!st.ArrivalCounts()) return;
  // exchange clears the flag as it reads it, so one reset is logged as answered only once.
  if (reset_pending_.exchange(false)) LogNow("Reset OK", platform::LocalNow());
  // An arrival counts as the return after an update only if a success was pending; a reset alone
  // does not set returned_.
  if (success_pending_.exchange(false)) {
    ShowMessage("Firmware Update \n\n     O K !", nubrio::MessageIcon::kInformation);
    std::lock_guard<std::mutex> g(mutex_);
    returned_ = true;
  }
  st.ArrivalHandled();
  Notify();
}

// A return that came before this call counts at once, since returned_ is not cleared here. The
// predicate also lets a cancel end the wait, so returned_ is read again: a cancel alone gives
// false.
bool FlashPanel::WaitForReturn(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t deadline = platform::clock().NowMs() + timeout_ms;
  return platform::clock().WaitUntil(wait_cv_, lock, deadline, [&] { return returned_ || cancelled_; }) &&
         returned_;
}

void FlashPanel::BeginPhase(const std::string& image, const std::string& phase) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    image_ = image;
    phase_ = phase;
    percent_ = 0;
  }
  FlashEvent e{FlashEvent::Kind::kPhase};
  e.image = image;
  e.phase = phase;
  Emit(e);
  // Called after the lock above is released, because it takes mutex_ itself. Each phase thus opens
  // with a phase event and then 0 percent.
  SetPhaseProgress(0);
}

void FlashPanel::SetPhaseProgress(int percent) {
  FlashEvent e{FlashEvent::Kind::kProgress};
  {
    std::lock_guard<std::mutex> g(mutex_);
    e.image = image_;
    e.phase = phase_;
    percent_ = percent;
  }
  e.percent = percent;
  Emit(e);
}

void FlashPanel::Notify() {
  { std::lock_guard<std::mutex> g(mutex_); }
  wait_cv_.notify_all();
}

void FlashPanel::Log(const std::string& line) {
  // The file gets every line, whether or not the output shows log lines.
  log_.Write(line);
  FlashEvent e{FlashEvent::Kind::kLog};
  e.text = line;
  Emit(e);
}

void FlashPanel::LogNow(const std::string& text, const platform::LocalTime& t) { Log(nubrio::FormatPlain(text, t)); }

void FlashPanel::LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) {
  Log(nubrio::FormatResult(text, code, t));
}

void FlashPanel::LogQueuedRaw(const std::string& text) { Log(text); }

void FlashPanel::SetControlText(int id, const std::string& text) {
  // What to do is decided under the lock and done after it, since Notify and the phase methods
  // lock mutex_ themselves.
  bool arm_percent = false, erase_over = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    texts_[id] = text;
    if (id == nubrio::ids::kVersionText) version_ = text;
    // The test of image_ keeps a late ARM percentage from moving the bar of another phase.
    arm_percent = id == nubrio::ids::kArmPercent && image_ == "arm";
    erase_over = arm_percent && phase_ == "erase";
  }
  if (id == nubrio::ids::kVersionText) Notify();
  // The first percentage of the ARM bar: the sectors are erased, the
  // writing has begun.
  if (erase_over) {
    // If "3" arrives during the erase, the erase goes to 100, the write phase opens at 0 and the
    // line below then reports 3.
    SetPhaseProgress(100);
    BeginPhase("arm", "write");
  }
  if (arm_percent) SetPhaseProgress(std::atoi(text.c_str()));
}

std::string FlashPanel::ControlText(int id) {
  // The NXP worker takes its image from the path control.
  if (id == nubrio::ids::kNxpPath) return nxp_;
  if (id == nubrio::ids::kArmPath) return arm_;
  std::lock_guard<std::mutex> g(mutex_);
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

void FlashPanel::SetProgressColour(int id, uint32_t rgb) {
  // The copy's bar turns green when the image landed, red when it did not
  // (its percentage says 100 either way).
  if (id != nubrio::ids::kNxpProgress || rgb != kGreen) return;
  nxp_completed_ = true;
  SetPhaseProgress(100);
}

void FlashPanel::ShowMessage(const std::string& text, nubrio::MessageIcon icon) {
  // A refusal is known only by its wording, so these texts must match the workers' messages. The
  // flag makes Outcome return kExitRefused.
  if (text == nubrio::kFileCheckText || StartsWith(text, "Can't open file(")) image_refused_ = true;
  FlashEvent e{FlashEvent::Kind::kMessage};
  e.text = text;
  e.icon = IconName(icon);
  Emit(e);
}

void FlashPanel::EnableUpdateDialogStart() {
  // This call is taken as the sign that the ARM update is complete. In a run with both images it
  // also opens the copy phase, which StartAndJoin left unopened.
  arm_completed_ = true;
  SetPhaseProgress(100);
  if (mode_ == nubrio::kDeviceNxpArm) BeginPhase("nxp", "copy");
}

void FlashPanel::DriverStartStop() {
  if (driver_running_) {
    // If the stop fails, driver_running_ stays true, but the stop is still counted and announced,
    // so a waiting VersionCheck is not held up by it.
    if (CMD_DriverStop() == 0) driver_running_ = false;
    {
      std::lock_guard<std::mutex> g(mutex_);
      ++driver_stops_;
    }
    Notify();
    return;
  }
  if (CMD_SetSerialMode(serial_mode()) != 0) return;
  // Registered before the driver starts, so no report can arrive without a handler. The cast hands
  // over the PanelOps part of this object, whose address can differ from that of the whole.
  CMD_SetCallbackAsyncMes(&nubrio::OnAsyncMes, static_cast<nubrio::PanelOps*>(this));
  // A failed start leaves driver_running_ false, and VersionCheck reads that to give up.
  if (CMD_DriverStart() != 0) return;
  driver_running_ = true;
  // The link's defaults, as the panel uses them before its Serial Interface
  // Preference dialog was ever opened.
  CMD_SetSPIConfig(nubrio::SerialSettings{}.spi_clock);
}

void FlashPanel::ResetController() {
  if (!driver_running_) {
    DriverStartStop();
    platform::WaitMs(100);
  }
  LogNow("Reset", platform::LocalNow());
  // Set before the command goes out, so that even a quick return of the board finds it and
  // HidChange logs "Reset OK".
  reset_pending_ = true;
  CMD_SoftReset(CMD_FLASH_KEY_CODE);
  if (driver_running_) {
    DriverStartStop();
    platform::WaitMs(100);
  }
}

}  // namespace velka_flash
