// The diagnostic console's logic, without a window: its lists and defaults,
// the settings the report handler decodes by, the driver procedures (start
// and stop of the controller connection with the console's controls
// following), the command dispatcher, the direct controls (registers, DC map
// switch, calibration, lines, LPC configuration, firmware file) and the
// serial and screen settings. The version-up panel holds one and lends it its
// controls and services through ConsoleControls; tests call it with a
// recorder.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd.h"
#include "framework/controls.h"
#include "panel_roles.h"

namespace nubrio {

// A file-open request as the console makes it.
struct FileChoice {
  std::string default_ext;
  std::string default_name;
  std::string filter;  // "Name(*.x)|*.x|...||"
  bool overwrite_prompt = false;
};

// The filter of every firmware file choice: the images, then all files
// (全て, "all").
inline constexpr const char* kFirmwareFilter = "LUMO(*.bin)|*.bin|全て(*.*)|*.*||";

// What the console asks of its panel: the panel's controls by id
// (version_up_ids.h), and its windows and services.
class ConsoleControls : public framework::Controls {
 public:
  // Reads the controls into the panel's fields (and so the console's
  // settings), and writes them back.
  virtual void ReadControls() = 0;
  virtual void WriteControls() = 0;
  virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
  // The platform's file-open dialog; nullopt when the user cancels.
  virtual std::optional<std::string> ChooseFile(const FileChoice& request) = 0;
  virtual PanelLog& log() = 0;
  // The panel's 100 ms log timer; false when it cannot be had.
  virtual bool StartLogTimer() = 0;
  virtual void StopLogTimer() = 0;
  virtual void ShowTimerFailure() = 0;
  virtual void PaintStatusLamp(bool running) = 0;
  // The panel's driver-running flag.
  virtual void SetDriverRunning(bool running) = 0;
  virtual bool DriverRunning() = 0;
};

// The serial link settings the Serial Interface Preference dialog keeps:
// the interface (a serial interface mode) and three list indexes.
struct SerialSettings {
  int interface = 0;
  uint8_t spi_clock = 1;  // "4MHz"
  uint8_t i2c_clock = 0;  // "400kHz"
  uint8_t slave = 0;      // index; the address is twice it
};

// Names of the link settings, as the dialog lists them and the log shows
// them. The dialog offers SPI clocks 0 to 6; the log names 7 as well.
inline constexpr const char* kSpiClockNames[] = {"6MHz",   "4MHz",   "2MHz",  "1MHz",
                                                 "500kHz", "100kHz", "50kHz", "10kHz"};
inline constexpr int kSpiClocksOffered = 7;
inline constexpr const char* kI2cClockNames[] = {"400kHz", "200kHz", "100kHz", "10kHz", "1kHz"};
inline constexpr int kSlaveAddresses = 128;
// "0x00", "0x02", ... "0xFE": item i is the address 2 * i.
std::string SlaveAddressName(int index);
// True when the interface is one of the I2C ones (its clock lists are those of I2C).
inline bool IsI2c(int mode) { return mode == CMD_SERIAL_I2C_ELITE || mode == CMD_SERIAL_I2C_LPC; }

// The 19 entries of the command list carry codes; entries 19 to 22 carry
// codes too, though the list does not offer them. -1 for any other entry.
int ConsoleCode(int entry);

// The console's image for CMD_SendFlashData: the whole file in a zero-filled
// buffer whose length is the file's raised to a multiple of 4. Sets
// `opened` false when the file cannot be opened; nullopt also when the
// buffer cannot be had.
std::optional<std::vector<uint8_t>> LoadFlashImage(const std::string& path, bool& opened);

// The conversions of the console's fields: decimal and hexadecimal stop at
// the first character that is not a digit (unreadable text is 0); reals
// likewise.
int64_t DecimalOf(const std::string& text);
uint64_t HexOf(const std::string& text);
double RealOf(const std::string& text);
// A register field: a whole base-16 number (leading blanks, a sign and "0x"
// accepted, an empty field is 0); nullopt when a character is left over.
std::optional<uint8_t> RegisterByteOf(const std::string& text);

class Console {
 public:
  // Fills the console's lists and sets their first selections and the
  // controls' initial states.
  void InitDefaults(ConsoleControls& c);

  // The serial interface mode a radio button of the panel stands for.
  static int SerialModeOfRadio(int id);

  // Starts the driver: serial mode, log timer, the report handler
  // (`handler` with `context`), the link configuration by `link`; the
  // console's controls follow. False when a step failed (the driver stays
  // stopped).
  bool DriverStart(ConsoleControls& c, CMD_AsyncMesCallback handler, void* context,
                   const SerialSettings& link);
  // Stops the driver; a running DC map is switched off first. False when
  // the library refused to stop.
  bool DriverStop(ConsoleControls& c);

  // ---- the command list --------------------------------------------------
  // Selection change of the list: hides every parameter field, then shows
  // those of the selected command and makes the getter calls it needs.
  void SetUpFields(ConsoleControls& c);
  // Send: one call with the fields' values, one log line.
  void Send(ConsoleControls& c);
  // Dispatch of one code (Send looks the code up from the list entry).
  void Dispatch(ConsoleControls& c, int code);
  // Selection change of the calibration mode list.
  void CalModeChanged(ConsoleControls& c);

  // ---- direct controls ---------------------------------------------------
  void RegisterRead(ConsoleControls& c);
  void RegisterWrite(ConsoleControls& c);
  // Two writes of the calibration register, 200 ms apart.
  void CalibrationPulse(ConsoleControls& c);
  // Forced calibration on (true) or off.
  void CalibrationForce(ConsoleControls& c, bool on);
  void ResetLine(ConsoleControls& c);
  void OscStartLine(ConsoleControls& c);
  void ParameterCheck(ConsoleControls& c);
  void DcMapSwitch(ConsoleControls& c);
  void LpcConfigChanged(ConsoleControls& c);
  void ForceTouchInfo(ConsoleControls& c);
  void LoadFirmware(ConsoleControls& c);

  // ---- serial interface and screen ---------------------------------------
  // OK of the Serial Interface Preference dialog: the mode and its link
  // configuration. False when the library refused the mode.
  bool ApplySerialSettings(ConsoleControls& c, const SerialSettings& s);
  // A check box of the Screen dialog changed: `screen` is its value.
  void ScreenSetting(ConsoleControls& c, uint8_t screen);

  // The configuration byte of the LPC bridge with the map bit as given.
  uint8_t LpcConfigByte(ConsoleControls& c, bool map_on);

  // Settings, written on the UI thread and read by the report handler on the
  // library's thread.
  std::atomic<int> serial_mode{CMD_SERIAL_SPI_LPC};
  std::atomic<int> traditional_format{0};
  std::atomic<int> force_touch_info{0};
  // The DC map flag: set and cleared on the UI thread, read by the map
  // output on the library's thread.
  std::atomic<int> dc_map_on{0};
  // UI thread only.
  uint16_t sense_lines = 48, drive_lines = 87;

 private:
  // The line counts between their edits and the settings (low 16 bits).
  void ReadLines(ConsoleControls& c);
  void ShowLines(ConsoleControls& c);
  void LogResult(ConsoleControls& c, const std::string& text, int32_t code);
  void LogNow(ConsoleControls& c, const std::string& text);
};

}  // namespace nubrio
