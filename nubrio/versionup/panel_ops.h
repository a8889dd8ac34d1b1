// What the update workers and the controller's report handler ask of the
// version-up panel, in narrow roles.
//
// Every operation may be called from any thread: the dialog carries control
// changes over to the user-interface thread and waits for them (an update
// worker's changes are posted in their order instead, and carried out before
// it ends), and a message box raised from a worker blocks that worker until
// it is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cmd.h"
#include "framework/controls.h"
#include "panel_roles.h"
#include "version_up_ids.h"
#include "platform/clock.h"

namespace nubrio {


inline constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

// The panel's narrow roles: each worker and decoder sees only the ones it
// uses. The version-up panel (a dialog) implements them all; tests implement
// them with a recorder.

// The operation log and message icons are every page's (panel_roles.h).

// What an update shows: progress bars, percentages, the version text,
// message boxes, and the controls it locks.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // The panel's controls (version_up_ids.h): the bars, the percentages, the
  // image paths.
  virtual framework::Controls& controls() = 0;
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  virtual void EnableUpdateControls(bool on) = 0;
  // Enables the Start button of the stand-alone update dialog when it is open.
  virtual void EnableUpdateDialogStart() = 0;
  // Sends the close message to the application's main window.
  virtual void CloseMainWindow() = 0;
  // Runs `show` on the user-interface thread without waiting for it; it keeps
  // its place among the panel's waited-for calls. (A recorder runs it at
  // once.)
  virtual void Post(std::function<void()> show) { show(); }
  // Returns once everything posted has run.
  virtual void AwaitPosted() {}
};

// What Start stored for the update workers.
class UpdateJob {
 public:
  virtual ~UpdateJob() = default;
  virtual int32_t device_mode() = 0;
  virtual std::string arm_image_path() = 0;
  virtual std::string nxp_image_path() = 0;
  virtual void set_update_success_pending() = 0;
};

// The controller connection as the panel runs it.
class DriverControl {
 public:
  virtual ~DriverControl() = default;
  virtual bool driver_running() = 0;
  virtual void set_driver_running(bool running) = 0;
  virtual void DriverStartStop() = 0;
  virtual void ResetController() = 0;
  // Reads the controls into the panel's fields (data exchange).
  virtual void ReadControls() = 0;
};

// The console's fields that the report handler fills and the settings it
// decodes by.
class ConsoleFields {
 public:
  virtual ~ConsoleFields() = default;
  // The panel's controls: the console's fields and the version text.
  virtual framework::Controls& controls() = 0;
  virtual int32_t serial_mode() = 0;
  virtual bool traditional_format() = 0;
  virtual bool force_touch_info() = 0;
  // DC map output: the opcode-71 descriptor reply and the map data reports.
  virtual void DcMapDescriptor(const CMD_ASYNC_MES* mes) = 0;
  virtual void DcMapData(const CMD_ASYNC_MES* mes) = 0;
};

// The whole panel, as its implementations provide it.
class PanelOps : public PanelLog,
                 public ProgressDisplay,
                 public UpdateJob,
                 public DriverControl,
                 public ConsoleFields {
 public:
  // One set of controls serves both roles.
  framework::Controls& controls() override = 0;
};

// The roles an update worker uses.
struct UpdatePanel {
  UpdatePanel(PanelOps& p) : log(p), progress(p), job(p), driver(p) {}  // NOLINT: implicit
  PanelLog& log;
  ProgressDisplay& progress;
  UpdateJob& job;
  DriverControl& driver;
};

// The roles the report handler uses.
struct ReportPanel {
  ReportPanel(PanelOps& p) : log(p), console(p), driver(p) {}  // NOLINT: implicit
  PanelLog& log;
  ConsoleFields& console;
  DriverControl& driver;
};

}  // namespace nubrio
