// The console's direct controls (register access, the DC map switch,
// calibration, the reset and oscillator lines, the LPC bridge's
// configuration, the firmware file) and the serial and screen settings.
#include <optional>

#include "cmdlib/commands.h"
#include "console.h"
#include "log_format.h"
#include "platform/clock.h"
#include "version_up_ids.h"

namespace nubrio {

using cmdlib::Command;

namespace {

// The calibration register and the time its pulse stays high.
constexpr uint8_t kCalBank = 0x30, kCalReg = 0x31;
constexpr uint32_t kCalPulseMs = 200;

// Indexed by the mode byte that CalibrationForce sends, so the order must follow the byte's
// values: 1 logs as FORCE START, 2 as FORCE END.
const char* const kCalModeNames[] = {"MANUAL", "FORCE START", "FORCE END"};

std::string WriteRegText(uint8_t bank, uint8_t reg, uint8_t data) {
  return Format("%s(0x%02X,0x%02X,0x%02X)", cmdlib::NameText(Command::kWriteReg), bank, reg, data);
}

// "CMD_Reset(HIGH)", "CMD_Reset(LOW)".
std::string LevelText(Command command, bool high) {
  return Format("%s(%s)", cmdlib::NameText(command), high ? "HIGH" : "LOW");
}
// "CMD_SetBoundaryCheck(TRUE)", "CMD_SetBoundaryCheck(FALSE)".
std::string FlagText(Command command, bool on) {
  return Format("%s(%s)", cmdlib::NameText(command), cmdlib::FlagName(on ? 1 : 0));
}
std::string LpcConfigText(uint8_t v) {
  return Format("%s(0x%02X)", cmdlib::NameText(Command::kLPCSetConfig), v);
}

}  // namespace

// Packs the bridge's configuration into one byte: the list selection in bits 0-1, the map in bit
// 2, force touch information in bit 3. Selection 2 with the map on and force touch set gives 2 | 4
// | 8 = 0x0E. A negative selection counts as 0, since masking -1 with 3 would give 3. The map
// state is a parameter because DcMapSwitch, when it switches the map off, builds the byte while
// dc_map_on still holds 1.
uint8_t Console::LpcConfigByte(ConsoleControls& c, bool map_on) {
  const int sel = c.GetCurSel(ids::kLpcConfig);
  return static_cast<uint8_t>((sel < 0 ? 0 : sel & 3) | (map_on ? 4 : 0) | (force_touch_info ? 8 : 0));
}

// Both addresses are parsed before the board is asked. The first that fails to parse ends the call
// with its log line, without a register access and without WriteControls.
void Console::RegisterRead(ConsoleControls& c) {
  c.ReadControls();
  const auto bank = RegisterByteOf(c.GetText(ids::kRegisterBank));
  if (!bank) return LogNow(c, "Failure: Bank Address is invalid");
  const auto reg = RegisterByteOf(c.GetText(ids::kRegisterAddress));
  if (!reg) return LogNow(c, "Failure: Register Address is invalid");
  uint8_t data = 0;
  const int32_t rc = CMD_ReadReg(*bank, *reg, &data);
  const int mode = serial_mode;
  std::string text;
  if (mode == CMD_SERIAL_SPI_LPC || mode == CMD_SERIAL_I2C_LPC) {
    // The bridge sends the value later as a register report.
    text = Format("%s(0x%02X,0x%02X)", cmdlib::NameText(Command::kReadReg), *bank, *reg);
  } else {
    if (rc == 0) c.SetText(ids::kRegisterData, Format("%02X", data));
    text =
        Format("%s(0x%02X,0x%02X,0x%02X)", cmdlib::NameText(Command::kReadReg), *bank, *reg, data);
  }
  LogResult(c, text, rc);
  c.WriteControls();
}

void Console::RegisterWrite(ConsoleControls& c) {
  c.ReadControls();
  const auto bank = RegisterByteOf(c.GetText(ids::kRegisterBank));
  if (!bank) return LogNow(c, "Failure: Bank Address is invalid");
  const auto reg = RegisterByteOf(c.GetText(ids::kRegisterAddress));
  if (!reg) return LogNow(c, "Failure: Register Address is invalid");
  const auto data = RegisterByteOf(c.GetText(ids::kRegisterData));
  if (!data) return LogNow(c, "Failure: Register Address is invalid");
  LogResult(c, WriteRegText(*bank, *reg, *data), CMD_WriteReg(*bank, *reg, *data));
  c.WriteControls();
}

// Writes 1 and then 0 to the calibration register, with the high time in between; each write has
// its own log line. When the first write fails there is no pulse to end, so neither the wait nor
// the second write follows.
void Console::CalibrationPulse(ConsoleControls& c) {
  const int32_t rc = CMD_WriteReg(kCalBank, kCalReg, 1);
  LogResult(c, WriteRegText(kCalBank, kCalReg, 1), rc);
  if (rc != 0) return;
  platform::WaitMs(kCalPulseMs);
  LogResult(c, WriteRegText(kCalBank, kCalReg, 0), CMD_WriteReg(kCalBank, kCalReg, 0));
}

void Console::CalibrationForce(ConsoleControls& c, bool on) {
  const uint8_t mode = on ? 1 : 2;
  const int32_t rc = CMD_ExecCalibration(0, 4, mode);
  LogResult(c,
            Format("%s(CalFactor=%d, NumFrame=%d, Mode=%s)",
                   cmdlib::NameText(Command::kExecCalibration), 0, 4, kCalModeNames[mode]),
            rc);
  if (rc != 0) return;
  // The two buttons change as a pair, and only after the call succeeded, so a refused request
  // leaves them showing the previous state.
  c.SetPushed(on ? ids::kCalibrationOn : ids::kCalibrationOff, true);
  c.SetPushed(on ? ids::kCalibrationOff : ids::kCalibrationOn, false);
}

void Console::ResetLine(ConsoleControls& c) {
  c.ReadControls();
  const bool high = c.IsChecked(ids::kResetLine);
  LogResult(c, LevelText(Command::kReset, high), CMD_Reset(high ? 1 : 0));
  c.WriteControls();
}

void Console::OscStartLine(ConsoleControls& c) {
  c.ReadControls();
  const bool high = c.IsChecked(ids::kOscStartLine);
  LogResult(c, LevelText(Command::kOSCStart, high), CMD_OSCStart(high ? 1 : 0));
  c.WriteControls();
}

void Console::ParameterCheck(ConsoleControls& c) {
  c.ReadControls();
  const bool on = c.IsChecked(ids::kParameterCheck);
  LogResult(c, FlagText(Command::kSetBoundaryCheck, on), CMD_SetBoundaryCheck(on ? 1 : 0));
  c.WriteControls();
}

void Console::DcMapSwitch(ConsoleControls& c) {
  c.ReadControls();
  ReadLines(c);
  // Accepts 2 to 200; 1 and 201 are refused. The upper limit equals CDcMapOutput::kMaxLines, the
  // lines of either kind the map output can hold, so raising it here calls for larger tables
  // there.
  auto valid = [](uint16_t n) { return n > 1 && n <= 200; };
  if (!valid(sense_lines) || !valid(drive_lines)) {
    c.ShowMessage("Invalid setting of line number", MessageIcon::kExclamation);
    return;
  }
  // Only in this mode does the switch also send the configuration byte. The result of that call is
  // logged but does not undo the map mode.
  const bool lpc = serial_mode == CMD_SERIAL_SPI_LPC;
  if (dc_map_on) {
    const int32_t rc = CMD_SetMapDataMode(0, 0);
    LogResult(c, FlagText(Command::kSetMapDataMode, false), rc);
    // The flag is still up here: a refused switch-off leaves the map mode and the button's text as
    // they were.
    if (rc != 0) return;
    if (lpc) {
      const uint8_t v = LpcConfigByte(c, false);
      LogResult(c, LpcConfigText(v), CMD_LPCSetConfig(v));
    }
    c.SetText(ids::kDcOnOff, "DC On");
    dc_map_on = 0;
  } else {
    // The flag is up before the board is asked: its first map can come back
    // on the library's thread before this call returns, and a map that finds
    // the flag down ends the cycle there (the next scan is not asked for).
    dc_map_on = 1;
    const int32_t rc = CMD_SetMapDataMode(1, c.IsChecked(ids::kExtSyncCheck) ? 1 : 0);
    LogResult(c, FlagText(Command::kSetMapDataMode, true), rc);
    if (rc != 0) {
      dc_map_on = 0;
      return;
    }
    if (lpc) {
      const uint8_t v = LpcConfigByte(c, true);
      LogResult(c, LpcConfigText(v), CMD_LPCSetConfig(v));
    }
    c.SetText(ids::kDcOnOff, "DC Off");
  }
  ShowLines(c);
  c.WriteControls();
}

void Console::LpcConfigChanged(ConsoleControls& c) {
  const uint8_t v = LpcConfigByte(c, dc_map_on != 0);
  LogResult(c, LpcConfigText(v), CMD_LPCSetConfig(v));
}

void Console::ForceTouchInfo(ConsoleControls& c) {
  c.ReadControls();  // the flag follows its check box
  // The configuration byte carries this flag in bit 3, so it is sent again with the current map
  // state. ReadControls has to come first, or the byte would hold the old flag.
  if (serial_mode == CMD_SERIAL_SPI_LPC) LpcConfigChanged(c);
  c.WriteControls();
}

void Console::LoadFirmware(ConsoleControls& c) {
  FileChoice request;
  request.default_ext = "bin";
  request.default_name = "LUMO.bin";
  request.filter = kFirmwareFilter;
  request.overwrite_prompt = true;
  if (auto path = c.ChooseFile(request)) c.SetText(ids::kConsoleFirmwarePath, *path);
}

// The mode has to be accepted before the link is configured: a failure returns false with no I2C
// or SPI call made. The link call's own result is only logged; the function still returns true.
bool Console::ApplySerialSettings(ConsoleControls& c, const SerialSettings& s) {
  serial_mode = s.interface;
  const int32_t rc = CMD_SetSerialMode(s.interface);
  LogResult(c, Format("%s(%d)", cmdlib::NameText(Command::kSetSerialMode), s.interface), rc);
  if (rc != 0) return false;
  if (IsI2c(s.interface)) {
    // The slave address moves up one bit because I2C keeps the lowest bit of the address byte for
    // read/write: 0x2C is passed as 0x58.
    const int32_t link = CMD_SetI2CConfig(s.i2c_clock, static_cast<uint8_t>(s.slave << 1));
    LogResult(
        c,
        Format("%s(%s, %s)", cmdlib::NameText(Command::kSetI2CConfig),
               cmdlib::NameOf(kI2cClockNames, s.i2c_clock), SlaveAddressName(s.slave).c_str()),
        link);
  } else {
    const int32_t link = CMD_SetSPIConfig(s.spi_clock);
    LogResult(c,
              Format("%s(%s)", cmdlib::NameText(Command::kSetSPIConfig),
                     cmdlib::NameOf(kSpiClockNames, s.spi_clock)),
              link);
  }
  c.WriteControls();
  return true;
}

// Two refusals come before the call, in this order: the driver is not running, then the serial
// mode is not SPI through the LPC bridge. Each logs its reason and sends nothing.
void Console::ScreenSetting(ConsoleControls& c, uint8_t screen) {
  if (!c.DriverRunning()) return LogNow(c, "Driver processing is not started yet.");
  if (serial_mode != CMD_SERIAL_SPI_LPC)
    return LogNow(c, "Using Elite SPI and I2C is not supported for Screen Config.");
  // Not the call's name: the line reads "LPG", as the log has always shown it.
  LogResult(c, Format("CMD_LPGSetScreen(%d)", screen), CMD_LPCSetScreen(screen));
}

}  // namespace nubrio
