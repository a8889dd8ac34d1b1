// The version-up panel without a window: the roles the update workers and
// the report handler ask of the panel, carried out for velka-flash, and the
// panel procedures a run goes through (Start, Cancel, Version Check, the
// board's return after a reset).
//
// Control changes become progress events: the ARM percentage drives the
// write phase, the NXP bar's colour tells the copy's end; message boxes
// become message events, never waiting for an answer; log lines go to the
// run's log file in the panel's format and out as log events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "framework/controls.h"
#include "output.h"
#include "panel_ops.h"
#include "platform/drives.h"
#include "platform/hid_monitor.h"

namespace velka_flash {

// The run's log file: the lines as the panel's log shows them.
class RunLog {
 public:
  // Creates a file of its own in `dir` (made when missing); path() is empty
  // when that failed.
  explicit RunLog(const std::string& dir);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  const std::string& path() const { return path_; }
  void Write(const std::string& line);

 private:
  std::mutex mutex_;  // guards file_
  std::FILE* file_ = nullptr;
  std::string path_;
};

class FlashPanel final : public nubrio::PanelOps {
 public:
  // `mode` is the panel's device mode (nubrio::DeviceMode).
  FlashPanel(int32_t mode, std::string arm, std::string nxp, FlashOutput& out, RunLog& log);
  ~FlashPanel() override;

  // ---- panel procedures ----
  // Start: the workers of the mode on threads of their own, as the panel
  // starts them; returns when they have ended.
  void StartAndJoin(platform::DriveList& drives);
  // Cancel (any thread): a waiting worker is released and ends as failed,
  // and every wait of the panel procedures ends.
  void Cancel();
  bool cancelled() const { return cancelled_; }
  // Version Check: the driver started, the version asked for; the answer's
  // text, once the report handler has stopped the driver again; nullopt when
  // the driver did not start or no answer came within `timeout_ms`.
  std::optional<std::string> VersionCheck(uint32_t timeout_ms);
  // Waits up to `ms` or until Cancel.
  void Pause(uint32_t ms);
  // HID arrivals and removals, from the run's monitor.
  void HidChange(const platform::HidEvent& e);
  // After an ARM update's reset: true once the board came back (the panel's
  // "O K !"), false after `timeout_ms` or Cancel.
  bool WaitForReturn(uint32_t timeout_ms);
  void BeginPhase(const std::string& image, const std::string& phase);
  void SetPhaseProgress(int percent);

  // What the run ended with.
  bool arm_completed() const { return arm_completed_; }
  bool nxp_completed() const { return nxp_completed_; }
  // The worker refused the ARM image ("Please File Check", "Can't open file").
  bool image_refused() const { return image_refused_; }

  // ---- PanelLog ----
  bool HasLogTarget() override { return true; }
  void LogNow(const std::string& text, const platform::LocalTime& t) override;
  void LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) override;
  void LogQueued(const std::string& text, const platform::LocalTime& t) override { LogNow(text, t); }
  void LogQueuedRaw(const std::string& text) override;
  // ---- ProgressDisplay and ConsoleFields ----
  framework::Controls& controls() override { return controls_; }
  void ShowMessage(const std::string& text, nubrio::MessageIcon icon) override;
  void EnableUpdateControls(bool) override {}
  void EnableUpdateDialogStart() override;  // the ARM update has finished
  void CloseMainWindow() override {}
  int32_t serial_mode() override { return CMD_SERIAL_SPI_LPC; }
  bool traditional_format() override { return false; }
  bool force_touch_info() override { return false; }
  void DcMapDescriptor(const CMD_ASYNC_MES*) override {}
  void DcMapData(const CMD_ASYNC_MES*) override {}
  // ---- UpdateJob ----
  int32_t device_mode() override { return mode_; }
  std::string arm_image_path() override { return arm_; }
  std::string nxp_image_path() override { return nxp_; }
  void set_update_success_pending() override { success_pending_ = true; }
  // ---- DriverControl ----
  bool driver_running() override { return driver_running_; }
  void set_driver_running(bool running) override { driver_running_ = running; }
  void DriverStartStop() override;
  void ResetController() override;
  void ReadControls() override {}

 private:
  // The panel's controls by id: the texts are kept (the version text is the
  // Version Check's answer), the percentages and bar colours become
  // progress; the rest has nothing to show.
  class PanelControls final : public framework::Controls {
   public:
    explicit PanelControls(FlashPanel& p) : p_(p) {}
    std::string GetText(int id) override { return p_.ControlText(id); }
    void SetText(int id, const std::string& text) override { p_.SetControlText(id, text); }
    bool IsChecked(int) override { return false; }
    void SetCheck(int, bool) override {}
    void SetPushed(int, bool) override {}
    void AddString(int, const std::string&) override {}
    int GetCurSel(int) override { return -1; }
    void SetCurSel(int, int) override {}
    void SetPos(int, int) override {}
    void SetBarColor(int id, uint32_t rgb) override { p_.SetProgressColour(id, rgb); }
    void Enable(int, bool) override {}
    void Show(int, bool) override {}

   private:
    FlashPanel& p_;
  };

  void SetControlText(int id, const std::string& text);
  std::string ControlText(int id);
  void SetProgressColour(int id, uint32_t rgb);
  void Emit(FlashEvent e) { out_.Emit(e); }
  void Log(const std::string& line);
  // Wakes the panel procedures' waits.
  void Notify();

  const int32_t mode_;
  const std::string arm_, nxp_;
  FlashOutput& out_;
  RunLog& log_;
  std::atomic<bool> driver_running_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> arm_completed_{false}, nxp_completed_{false};
  std::atomic<bool> success_pending_{false}, image_refused_{false};
  std::atomic<bool> reset_pending_{false};
  PanelControls controls_{*this};

  std::mutex mutex_;  // guards everything below; wait_cv_ waits on it
  std::condition_variable wait_cv_;
  std::map<int, std::string> texts_;  // controls by id, as last set
  std::optional<std::string> version_;
  uint32_t driver_stops_ = 0;
  bool returned_ = false;
  std::string image_, phase_;  // the phase shown now
  int percent_ = -1;
};

}  // namespace velka_flash
