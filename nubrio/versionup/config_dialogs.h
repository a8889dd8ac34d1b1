// The console's two configuration dialogs: the Serial Interface Preference
// dialog (CSerialConfig, template 136, modal, kept by the panel between
// openings) and the Screen dialog (CScreenConfig, template 137, modeless,
// closed only by its toggle).
#pragma once

#include <cstdint>
#include <functional>

#include "console.h"
#include "framework/dialog.h"

namespace nubrio {

class CSerialConfig : public framework::CDialog {
 public:
  CSerialConfig();
  // The interface and indexes as last stored (also by a cancelled opening).
  const SerialSettings& settings() const { return settings_; }
  // The first opening of a run starts from defaults; tests begin a new run.
  static void ResetFirstOpening();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::CDataExchange* dx) override;
  void OnOK() override;

 private:
  void EnableLists();
  void StoreSelection(int id, uint8_t& index);

  SerialSettings settings_;
};

class CScreenConfig : public framework::CDialog {
 public:
  // `changed` is called with the screen value when a check box changes.
  explicit CScreenConfig(std::function<void(uint8_t screen)> changed);
  // The screen value of the check boxes: bit 0 Swap XY, bit 1 Reverse X,
  // bit 2 Reverse Y.
  uint8_t ScreenValue();

 protected:
  bool OnInitDialog() override;
  // Enter and Escape do nothing: the dialog closes only through its toggle.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  std::function<void(uint8_t)> changed_;
};

}  // namespace nubrio
