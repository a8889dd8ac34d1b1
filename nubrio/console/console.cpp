/*
 * Starts and stops the controller connection, keeps the panel's controls in step with it, and
 * fills those controls with their first values. InitDefaults has to run before the lists are used,
 * because the position of an item in a list is what later goes out as its value. DriverStart and
 * DriverStop both begin with ReadControls, so that they act on the settings the panel shows now,
 * and both change the controls only once the library has accepted the step. The free functions
 * turn field text into numbers and a firmware file into a padded buffer.
 */
#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "cmdlib/commands.h"
#include "console_commands.h"
#include "log_format.h"
#include "version_up_ids.h"

namespace nubrio {

// The mask keeps the name at two digits: index 5 gives 0x0A, 127 gives 0xFE, and 128 would wrap
// round to 0x00.
std::string SlaveAddressName(int index) { return Format("0x%02X", (index * 2) & 0xFF); }

int ConsoleCode(int entry) {
  const ConsoleCommand* row = CommandOfEntry(entry);
  return row ? CodeOf(*row) : -1;
}

int64_t DecimalOf(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }
uint64_t HexOf(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }
double RealOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// strtol leaves `end` at the first character it could not use, so "1G" is refused at the G. The
// result keeps the low 8 bits: "1FF" gives 0xFF.
std::optional<uint8_t> RegisterByteOf(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 16);
  if (*end != '\0') return std::nullopt;
  return static_cast<uint8_t>(v);
}

std::optional<std::vector<uint8_t>> LoadFlashImage(const std::string& path, bool& opened) {
  opened = false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  opened = true;
  std::optional<std::vector<uint8_t>> image;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      // Rounds up to whole groups of four: 5 bytes give (5 + 3) / 4 * 4 = 8, the last 3 staying
      // zero. An empty file gives an empty image, not nullopt.
      const size_t length = (static_cast<size_t>(size) + 3) / 4 * 4;
      try {
        image.emplace(length, 0);
        // A file that shrank meanwhile leaves zeros at the end.
        (void)std::fread(image->data(), 1, static_cast<size_t>(size), f);
      } catch (const std::bad_alloc&) {
        // Falls through to the fclose below instead of returning, so the file is closed on this
        // path too; the caller then sees nullopt with `opened` true.
        image.reset();
      } catch (const std::length_error&) {
        image.reset();
      }
    }
  }
  std::fclose(f);
  return image;
}

void Console::LogResult(ConsoleControls& c, const std::string& text, int32_t code) {
  c.log().LogResult(text, code, platform::LocalNow());
}

void Console::LogNow(ConsoleControls& c, const std::string& text) {
  c.log().LogNow(text, platform::LocalNow());
}

// The casts drop the higher bits: 65584 is stored as 48.
void Console::ReadLines(ConsoleControls& c) {
  sense_lines = static_cast<uint16_t>(DecimalOf(c.GetText(ids::kSenseLines)));
  drive_lines = static_cast<uint16_t>(DecimalOf(c.GetText(ids::kDriveLines)));
}

void Console::ShowLines(ConsoleControls& c) {
  c.SetText(ids::kSenseLines, std::to_string(sense_lines));
  c.SetText(ids::kDriveLines, std::to_string(drive_lines));
}

void Console::InitDefaults(ConsoleControls& c) {
  for (const ConsoleCommand& row : ListEntries())
    if (row.text) c.AddString(ids::kCommandList, row.text);
  struct List {
    int id;
    std::initializer_list<const char*> items;
    int selected;
  };
  // `selected` counts from 0, so the 2 of the state list selects "Active".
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
    // Starting at "0" makes item i read as the number i, so the selection index can serve as the
    // value itself.
    for (int i = 0; i <= last; ++i) c.AddString(id, std::to_string(i));
    c.SetCurSel(id, 0);
  }
  c.SetCheck(ids::kParameterCheck, true);  // boundary check on, without telling the controller
  c.SetPushed(ids::kCalibrationOff, true);
  c.Show(ids::kCalibration, false);
  ShowLines(c);
}

// The SPI LPC radio has no case of its own: it and any unknown id take the default.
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
    // The flag and the button text change only when the library confirms, so a refused switch
    // leaves the map marked as on.
    if (CMD_SetMapDataMode(0, 0) == 0) {
      dc_map_on = 0;
      c.SetText(ids::kDcOnOff, "DC On");
    }
    if (serial_mode == CMD_SERIAL_SPI_LPC) CMD_LPCSetConfig(LpcConfigByte(c, false));
  }
  // A refusal returns before the timer and the running flag are touched, though the DC map may
  // already be off by then.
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

bool Console::DriverStart(ConsoleControls& c, CMD_AsyncMesCallback handler, void* context,
                          const SerialSettings& link) {
  c.ReadControls();
  const int mode = serial_mode;
  if (CMD_SetSerialMode(mode) != 0) return false;
  if (!c.StartLogTimer()) {
    c.ShowTimerFailure();
    return false;
  }
  // Registered before the start, so that messages arriving from the first moment find their
  // handler.
  CMD_SetCallbackAsyncMes(handler, context);
  if (CMD_DriverStart() != 0) return false;
  c.SetDriverRunning(true);
  c.SetText(ids::kDriverStart, "Driver Stop");
  for (int id : {ids::kDcOnOff, ids::kRegRead, ids::kRegWrite}) c.Enable(id, true);
  const int serial_radios[] = {ids::kSerialSpiElite, ids::kSerialI2cElite, ids::kSerialSpiLpc,
                               ids::kSerialI2cLpc};
  // The index is compared with the mode, so the array must keep the order of the mode numbers;
  // only the radio of the mode in use stays enabled.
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
  // The shift turns the slave index into the address: 5 becomes 0x0A.
  if (IsI2c(mode))
    CMD_SetI2CConfig(link.i2c_clock, static_cast<uint8_t>(link.slave << 1));
  else
    CMD_SetSPIConfig(link.spi_clock);
  c.PaintStatusLamp(true);
  return true;
}

}  // namespace nubrio
