/*
 * Runs a dialog in which a file must be picked before Start proceeds. Loading sets file_loaded_
 * and frees the device radios; Start tests that flag and the driver's state, then copies the
 * controls into device_ and path_ and locks them.
 */
#include "update_firmware.h"

#include "framework/presenters.h"
#include "resources.h"

namespace nubrio {

CUpdateFirmware::CUpdateFirmware(DriverControl* panel)
    : CDialog(res::UpdateFirmwareTemplate()), panel_(panel) {
  OnClicked(kIdUfLoad, [this] { OnLoadFile(); });
  OnClicked(kIdUfStart, [this] { OnStart(); });
}

void CUpdateFirmware::DoDataExchange(framework::CDataExchange* dx) {
  framework::DDX_Radio(dx, kIdUfLpc1114, device_);
  framework::DDX_Text(dx, kIdUfFile, path_);
}

bool CUpdateFirmware::OnInitDialog() {
  SetRange(kIdUfProgress, 0, 10000);
  SetPos(kIdUfProgress, 0);
  SetText(kIdUfPercent, "0");
  EnableSystemClose(false);
  device_ = 1;  // LPC11U14
  // Pushes the members to the controls: device_ is a zero-based index into the radio group, so 1
  // selects its second button.
  UpdateData(false);
  return true;
}

void CUpdateFirmware::OnLoadFile() {
  framework::FileRequest req;
  req.default_ext = "bin";
  req.default_name = "LUMO.bin";
  req.filter = "LUMO(*.bin)|*.bin|全て(*.*)|*.*||";
  req.file_must_exist = true;
  auto path = framework::ChooseFile(widget(), req);
  // A cancelled chooser leaves the earlier file, flag and progress as they were.
  if (!path) return;
  SetText(kIdUfFile, *path);
  file_loaded_ = 1;
  SetPos(kIdUfProgress, 0);
  SetText(kIdUfPercent, "0");
  // Undoes the radio lock of an earlier Start; the Start button is left as it is.
  for (int id : {kIdUfLpc1114, kIdUfLpc11u14, kIdUfArm}) Enable(id, true);
}

void CUpdateFirmware::OnStart() {
  if (!panel_) return;
  if (!file_loaded_) {
    framework::MessageBox(widget(), "Please load firmware file.", framework::MbIcon::kStop);
    return;
  }
  if (!panel_->driver_running()) {
    framework::MessageBox(widget(),
                          "Can't update firmware until starting driver process!\nPlease click Driver Start button.",
                          framework::MbIcon::kStop);
    return;
  }
  path_ = GetText(kIdUfFile);
  Enable(kIdUfStart, false);
  UpdateData(true);
  for (int id : {kIdUfLpc1114, kIdUfLpc11u14, kIdUfArm}) Enable(id, false);
}

}  // namespace nubrio
