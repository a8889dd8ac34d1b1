#include "console.h"

#include "cmdlib/commands.h"
#include "version_up_ids.h"

namespace nubrio {

void Console::InitDefaults(ConsoleControls& c) {
  for (int i = 0; i < cmdlib::kConsoleListEntries; ++i)
    c.AddString(ids::kCommandList, cmdlib::ConsoleEntry(i)->console_text);
  struct List {
    int id;
    std::initializer_list<const char*> items;
    int selected;
  };
  const List lists[] = {
      {ids::kStateCombo, {"Sleep", "Deep Sleep", "Active", "Idle"}, 2},
      {ids::kModeCombo,
       {"Finger", "Finger & Pen", "Pen", "Finger & Pen(Sim)", "High Speed", "Enhanced Finger"},
       3},
      {ids::kCalModeCombo, {"Manual", "Force Start", "Force End"}, 0},
      {ids::kInversionCombo,
       {"Obverse side Only", "Reverse side Only", "Obverse and Reverse", "Auto"},
       0},
      {ids::kLpcConfig,
       {"Touch Event Off/Debug Off", "Touch Event Off/Debug On", "Touch Event On/Debug Off",
        "Touch Event On/Debug On"},
       3},
  };
  for (const List& l : lists) {
    for (const char* item : l.items) c.AddString(l.id, item);
    c.SetCurSel(l.id, l.selected);
  }
  // Number lists "0" to the largest.
  for (auto [id, last] : {std::pair{ids::kMaxTouchCombo, 20}, std::pair{ids::kTouchNumCombo, 10}}) {
    for (int i = 0; i <= last; ++i) c.AddString(id, std::to_string(i));
    c.SetCurSel(id, 0);
  }
  c.SetCheck(ids::kParameterCheck, true);  // boundary check on, without telling the controller
  c.SetPushed(ids::kCalibrationOff, true);
  c.Show(ids::kCalibration, false);
}

int Console::SerialModeOfRadio(int id) {
  switch (id) {
    case ids::kSerialSpiElite: return CMD_SERIAL_SPI_ELITE;
    case ids::kSerialI2cElite: return CMD_SERIAL_I2C_ELITE;
    case ids::kSerialI2cLpc: return CMD_SERIAL_I2C_LPC;
    default: return CMD_SERIAL_SPI_LPC;
  }
}

bool Console::DriverStop(ConsoleControls& c) {
  c.ReadControls();
  if (dc_map_on) {
    if (CMD_SetMapDataMode(0, 0) == 0) {
      dc_map_on = 0;
      c.SetText(ids::kDcOnOff, "DC On");
    }
    if (serial_mode == CMD_SERIAL_SPI_LPC) {
      const int sel = c.GetCurSel(ids::kLpcConfig);
      CMD_LPCSetConfig(static_cast<uint8_t>((sel < 0 ? 0 : sel) + (force_touch_info ? 8 : 0)));
    }
  }
  if (CMD_DriverStop() != 0) return false;
  c.StopLogTimer();
  c.SetDriverRunning(false);
  c.SetText(ids::kDriverStart, "Driver Start");
  for (int id : {ids::kDcOnOff, ids::kRegRead, ids::kRegWrite, ids::kSerialSpiElite,
                 ids::kSerialI2cElite, ids::kSend, ids::kLpcConfig, ids::kResetLine,
                 ids::kOscStartLine})
    c.Enable(id, false);
  c.Enable(ids::kSerialSpiLpc, true);
  c.Enable(ids::kSerialI2cLpc, true);
  c.PaintStatusLamp(false);
  return true;
}

bool Console::DriverStart(ConsoleControls& c, CMD_AsyncMesCallback handler, void* context) {
  c.ReadControls();
  const int mode = serial_mode;
  if (CMD_SetSerialMode(mode) != 0) return false;
  if (!c.StartLogTimer()) {
    c.ShowTimerFailure();
    return false;
  }
  CMD_SetCallbackAsyncMes(handler, context);
  if (CMD_DriverStart() != 0) return false;
  c.SetDriverRunning(true);
  c.SetText(ids::kDriverStart, "Driver Stop");
  for (int id : {ids::kDcOnOff, ids::kRegRead, ids::kRegWrite}) c.Enable(id, true);
  const int serial_radios[] = {ids::kSerialSpiElite, ids::kSerialI2cElite, ids::kSerialSpiLpc,
                               ids::kSerialI2cLpc};
  for (int i = 0; i < 4; ++i) c.Enable(serial_radios[i], i == mode);
  c.Enable(ids::kSend, true);
  if (mode == CMD_SERIAL_SPI_LPC || mode == CMD_SERIAL_I2C_LPC) {
    c.Enable(ids::kLpcConfig, true);
  } else {
    c.Enable(ids::kSerialSpiLpc, false);
    c.Enable(ids::kSerialI2cLpc, false);
  }
  c.Enable(ids::kResetLine, true);
  c.Enable(ids::kOscStartLine, true);
  // UNFINISHED: the serial configuration dialog's clocks and address; these
  // are its defaults.
  uint8_t spi_clock = 1, i2c_clock = 0, slave = 0;
  if (mode == CMD_SERIAL_SPI_ELITE || mode == CMD_SERIAL_SPI_LPC)
    CMD_SetSPIConfig(spi_clock);
  else
    CMD_SetI2CConfig(i2c_clock, static_cast<uint8_t>(slave << 1));
  c.PaintStatusLamp(true);
  return true;
}

}  // namespace nubrio
