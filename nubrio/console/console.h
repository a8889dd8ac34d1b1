// The diagnostic console's logic, without a window: its lists and defaults,
// the settings the report handler decodes by, and the driver procedures
// (start and stop of the controller connection with the console's controls
// following). The version-up panel holds one and lends it its controls
// through ConsoleControls; tests call it with a recorder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cmd.h"

namespace nubrio {

// What the console does to the panel's controls and windows.
class ConsoleControls {
 public:
  virtual ~ConsoleControls() = default;
  virtual void AddString(int id, const std::string& text) = 0;
  virtual void SetCurSel(int id, int index) = 0;
  virtual int GetCurSel(int id) = 0;
  virtual void SetCheck(int id, bool on) = 0;
  virtual void SetPushed(int id, bool pushed) = 0;
  virtual void Show(int id, bool on) = 0;
  virtual void Enable(int id, bool on) = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  // Reads the controls into the panel's fields (and so the console's settings).
  virtual void ReadControls() = 0;
  // The panel's 100 ms log timer; false when it cannot be had.
  virtual bool StartLogTimer() = 0;
  virtual void StopLogTimer() = 0;
  virtual void ShowTimerFailure() = 0;
  virtual void PaintStatusLamp(bool running) = 0;
  // The panel's driver-running flag.
  virtual void SetDriverRunning(bool running) = 0;
};

class Console {
 public:
  // Fills the console's lists and sets their first selections and the
  // controls' initial states.
  void InitDefaults(ConsoleControls& c);

  // The serial interface mode a radio button of the panel stands for.
  static int SerialModeOfRadio(int id);

  // Starts the driver: serial mode, log timer, the report handler
  // (`handler` with `context`), the link configuration; the console's
  // controls follow. False when a step failed (the driver stays stopped).
  bool DriverStart(ConsoleControls& c, CMD_AsyncMesCallback handler, void* context);
  // Stops the driver; a running DC map is switched off first. False when
  // the library refused to stop.
  bool DriverStop(ConsoleControls& c);

  // Settings, written on the UI thread and read by the report handler on the
  // library's thread.
  std::atomic<int> serial_mode{CMD_SERIAL_SPI_LPC};
  std::atomic<int> traditional_format{0};
  std::atomic<int> force_touch_info{0};
  // UI thread only.
  int dc_map_on = 0;
};

}  // namespace nubrio
