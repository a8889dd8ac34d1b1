// What the update workers and the controller's report handler ask of the
// version-up panel.
//
// The panel (a dialog) implements this; tests implement it with a recorder.
// Every operation may be called from any thread: the dialog carries control
// changes over to the user-interface thread and waits for them, and a message
// box raised from a worker blocks that worker until it is answered.
#pragma once

#include <cstdint>
#include <string>

#include "cmd.h"
#include "platform/clock.h"

namespace nubrio {

namespace console {
class CDcMapOutput;
}

enum class MessageIcon { kNone, kStop, kExclamation, kInformation };

// Controls of the panel that these procedures touch.
namespace ids {
inline constexpr int kArmPath = 1118;
inline constexpr int kNxpPath = 1114;
inline constexpr int kArmProgress = 1112;
inline constexpr int kArmPercent = 1017;
inline constexpr int kNxpProgress = 1120;
inline constexpr int kNxpPercent = 1018;
inline constexpr int kVersionText = 1116;
inline constexpr int kDriverStart = 1029;
}  // namespace ids

inline constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

class PanelOps {
 public:
  virtual ~PanelOps() = default;

  // Log (all of them do nothing while the panel has no main window).
  virtual bool HasLogTarget() = 0;
  virtual void LogNow(const std::string& text, const platform::LocalTime& t) = 0;
  virtual void LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) = 0;
  virtual void LogQueued(const std::string& text, const platform::LocalTime& t) = 0;
  virtual void LogQueuedRaw(const std::string& text) = 0;

  // Controls by id.
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual std::string ControlText(int id) = 0;
  virtual void SetCheck(int id, bool on) = 0;
  virtual void SetComboSelection(int id, int index) = 0;
  virtual void SetProgressPos(int id, int pos) = 0;
  virtual void SetProgressColour(int id, uint32_t rgb) = 0;
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;

  // Reads the controls into the panel's fields (data exchange).
  virtual void ReadControls() = 0;

  // Panel state.
  virtual int32_t serial_mode() = 0;
  virtual int32_t device_mode() = 0;
  virtual bool traditional_format() = 0;
  virtual bool force_touch_info() = 0;
  virtual bool driver_running() = 0;
  virtual void set_driver_running(bool running) = 0;
  virtual std::string arm_image_path() = 0;  // stored by Start
  virtual std::string nxp_image_path() = 0;
  virtual void set_update_success_pending() = 0;

  // Panel procedures.
  virtual void DriverStartStop() = 0;
  virtual void EnableUpdateControls(bool on) = 0;
  virtual void ResetController() = 0;
  // Enables the Start button of the stand-alone update dialog when it is open.
  virtual void EnableUpdateDialogStart() = 0;
  // Sends the close message to the application's main window.
  virtual void CloseMainWindow() = 0;

  // The DC map output that opcode-71 descriptor replies and map data
  // reports go to; null while the panel has none.
  virtual console::CDcMapOutput* dc_map_output() = 0;
};

}  // namespace nubrio
