// CUpdateFirmware: the small modeless "Update Firmware" dialog. It picks a
// file and a device type and, on Start, checks the preconditions and locks
// itself; the ARM update unlocks its Start button when it succeeds.
#pragma once

#include <string>

#include "framework/dialog.h"
#include "panel_ops.h"
#include "update_firmware_ids.h"

namespace nubrio {

class CUpdateFirmware : public framework::CDialog {
 public:
  // `panel`: the connection Start checks; null, Start does nothing.
  explicit CUpdateFirmware(DriverControl* panel);
  void OnLoadFile();
  void OnStart();
  int selected_device() const { return device_; }
  bool file_loaded() const { return file_loaded_ != 0; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::CDataExchange* dx) override;
  // Enter and Escape do nothing: the dialog closes only through its toggle.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  DriverControl* panel_;
  int file_loaded_ = 0;
  int device_ = 1;
  std::string path_;
};

}  // namespace nubrio
