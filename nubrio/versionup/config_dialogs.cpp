/*
 * Keeps the serial link choices up to date while the user clicks, and turns three check boxes into
 * one byte. In CSerialConfig each radio click and list selection goes through UpdateData(true)
 * into settings_, so the choice is stored before OK is pressed and the owner reads it through
 * settings(). CScreenConfig stores no value: it works the byte out from the boxes at each click
 * and hands it to the callback.
 */
#include "config_dialogs.h"

#include <utility>

#include "config_ids.h"
#include "resources.h"

namespace nubrio {
namespace {

// Once per run: the first opening starts from defaults.
bool g_first_opening = true;  // UI thread only

}  // namespace

CSerialConfig::CSerialConfig() : CDialog(res::SerialConfigTemplate()) {
  // The first opening of a run replaces this with CMD_SERIAL_SPI_LPC; a dialog object made later
  // in the same run keeps it.
  settings_.interface = CMD_SERIAL_SPI_ELITE;
  OnSelChange(serial_ids::kSpiClock, [this] { StoreSelection(serial_ids::kSpiClock, settings_.spi_clock); });
  OnSelChange(serial_ids::kI2cClock, [this] { StoreSelection(serial_ids::kI2cClock, settings_.i2c_clock); });
  OnSelChange(serial_ids::kSlaveAddress, [this] { StoreSelection(serial_ids::kSlaveAddress, settings_.slave); });
  for (int id : {serial_ids::kSpiElite, serial_ids::kI2cElite, serial_ids::kSpiLpc, serial_ids::kI2cLpc}) {
    OnClicked(id, [this] {
      UpdateData(true);
      EnableLists();
    });
  }
}

void CSerialConfig::ResetFirstOpening() { g_first_opening = true; }

void CSerialConfig::DoDataExchange(framework::CDataExchange* dx) {
  int interface = settings_.interface;
  framework::DDX_Radio(dx, serial_ids::kSpiElite, interface);
  // A negative index, as when no radio button is chosen, leaves the stored interface alone.
  if (dx->save && interface >= 0) settings_.interface = interface;
}

bool CSerialConfig::OnInitDialog() {
  const bool first = g_first_opening;
  if (first) {
    // Has to come before the lists are filled, since the SetCurSel calls below take their indexes
    // from settings_.
    settings_ = {CMD_SERIAL_SPI_LPC, 1, 0, 0};
  }
  for (int i = 0; i < kSpiClocksOffered; ++i) AddString(serial_ids::kSpiClock, kSpiClockNames[i]);
  SetCurSel(serial_ids::kSpiClock, settings_.spi_clock);
  for (const char* name : kI2cClockNames) AddString(serial_ids::kI2cClock, name);
  SetCurSel(serial_ids::kI2cClock, settings_.i2c_clock);
  for (int i = 0; i < kSlaveAddresses; ++i) AddString(serial_ids::kSlaveAddress, SlaveAddressName(i));
  SetCurSel(serial_ids::kSlaveAddress, settings_.slave);
  EnableLists();
  g_first_opening = false;
  return true;  // the framework shows the values (the interface's radio button)
}

// Goes by settings_ and not by the radio buttons, so a handler must exchange the data before it
// calls this.
void CSerialConfig::EnableLists() {
  const bool i2c = IsI2c(settings_.interface);
  Enable(serial_ids::kSpiClock, !i2c);
  Enable(serial_ids::kI2cClock, i2c);
  Enable(serial_ids::kSlaveAddress, i2c);
}

void CSerialConfig::StoreSelection(int id, uint8_t& index) {
  UpdateData(true);
  const int sel = GetCurSel(id);
  // With nothing selected the index is negative and the old choice stays.
  if (sel >= 0) index = static_cast<uint8_t>(sel);
}

void CSerialConfig::OnOK() {
  UpdateData(true);
  EndDialog(framework::kIdOkButton);
}

CScreenConfig::CScreenConfig(std::function<void(uint8_t)> changed)
    : CDialog(res::ScreenConfigTemplate()), changed_(std::move(changed)) {
  for (int id : {screen_ids::kSwapXY, screen_ids::kReverseX, screen_ids::kReverseY}) {
    OnClicked(id, [this] {
      if (changed_) changed_(ScreenValue());
    });
  }
}

bool CScreenConfig::OnInitDialog() {
  EnableSystemClose(false);
  return true;
}

uint8_t CScreenConfig::ScreenValue() {
  // Swap XY and Reverse Y checked give 1 | 4 = 5.
  return static_cast<uint8_t>((IsChecked(screen_ids::kSwapXY) ? 1 : 0) |
                              (IsChecked(screen_ids::kReverseX) ? 2 : 0) |
                              (IsChecked(screen_ids::kReverseY) ? 4 : 0));
}

}  // namespace nubrio
