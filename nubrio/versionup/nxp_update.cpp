#include "nxp_update.h"

#include "cmd.h"
#include "arm_update.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace nubrio {
namespace {

constexpr uint32_t kPollPauseMs = 1000;

void Log(UpdatePanel panel, const char* text) { panel.log.LogQueued(text, platform::LocalNow()); }

}  // namespace

int NxpUpdateWorker(UpdatePanel panel) { return NxpUpdateWorker(panel, platform::Drives()); }

int NxpUpdateWorker(UpdatePanel panel, platform::DriveList& drives) {
  NxpUpdate(panel, SharedUpdateState(), drives).Run();
  return 0;
}

NxpUpdate::NxpUpdate(UpdatePanel panel, UpdateState& state, platform::DriveList& drives)
    : panel_(panel), state_(state), drives_(drives), mode_(panel.job.device_mode()) {}

void NxpUpdate::Run() {
  // In the combined mode the ARM worker, started first, owns this flag.
  if (mode_ != kDeviceNxpArm) state_.cancelled = 0;
  state_.nxp_failed = 0;
  bool (NxpUpdate::*const steps[])() = {
      &NxpUpdate::AwaitArmUpdate, &NxpUpdate::RequestBootLoader, &NxpUpdate::FindDrive,
      &NxpUpdate::CheckRemovable, &NxpUpdate::DeleteOldImage,
  };
  bool go = true;
  for (auto step : steps) {
    if (!(this->*step)()) {
      go = false;
      break;
    }
  }
  if (go) CopyImage();
  EndStep();
}

bool NxpUpdate::AwaitArmUpdate() {
  if (mode_ != kDeviceNxpArm) return true;
  if (auto chain = state_.chain_event()) {
    if (!chain->Wait(kChainWaitTimeoutMs)) {
      Log(panel_, "NXP updating is Error");
      Fail();
      return false;
    }
    chain->Reset();
  }
  if (state_.cancelled) {
    Fail();
    return false;
  }
  return state_.arm_failed == 0;
}

// The boot loader is asked for once: a retry after a failed search looks
// for the drive again without asking a second time.
bool NxpUpdate::RequestBootLoader() {
  if (!state_.boot_loader_requested && !panel_.driver.driver_running()) {
    panel_.driver.DriverStartStop();
    platform::WaitMs(100);
    if (!panel_.driver.driver_running()) {
      panel_.progress.ShowMessage(kDriverNeededText, MessageIcon::kStop);
      Fail();
      return false;
    }
    state_.boot_loader_requested = 1;
    CMD_EnterFlashUpdateLPCModeIAP();
    platform::WaitMs(1000);
  }
  platform::WaitMs(1000);
  return true;
}

bool NxpUpdate::FindDrive() {
  for (int pass = 1; pass <= kDriveSearchPasses; ++pass) {
    for (const std::string& root : drives_.Roots()) {
      if (drives_.Label(root) == std::optional<std::string>(kBootLoaderLabel)) {
        root_ = root;
        return true;
      }
    }
    if (pass < kDriveSearchPasses && !Pause()) return false;
  }
  panel_.progress.ShowMessage("Please retry", MessageIcon::kStop);
  Fail();
  return false;
}

// Checked before anything on the drive is touched: a fixed disk that happens
// to carry the label keeps its files.
bool NxpUpdate::CheckRemovable() {
  if (drives_.Removable(root_)) return true;
  panel_.progress.ShowMessage("Drive Error", MessageIcon::kNone);
  Fail();
  return false;
}

bool NxpUpdate::DeleteOldImage() {
  const std::string old_image = root_ + "firmware.bin";
  // The first two looks back to back, then one per pause.
  for (int look = 1; look <= kOldImageLooks; ++look) {
    if (look > 2 && !Pause()) return false;
    if (platform::FileExists(old_image)) {
      platform::DeleteFile(old_image);
      return true;
    }
  }
  panel_.progress.ShowMessage("File Delete Error !!!", MessageIcon::kNone);
  Fail();
  return false;
}

void NxpUpdate::CopyImage() {
  const std::string image = panel_.progress.controls().GetText(ids::kNxpPath);
  const bool ok = platform::CopyFileNoOverwrite(image, root_ + "UpdateFile.bin");
  panel_.progress.controls().SetText(ids::kNxpPercent, "100");
  panel_.progress.controls().SetPos(ids::kNxpProgress, 10000);
  if (ok) {
    panel_.progress.controls().SetBarColor(ids::kNxpProgress, Rgb(0, 255, 0));
    Log(panel_, "NXP updating is completed");
    if (mode_ != kDeviceNxpArm) panel_.progress.ShowMessage("Update Success", MessageIcon::kInformation);
    state_.boot_loader_requested = 0;
  } else {
    panel_.progress.controls().SetBarColor(ids::kNxpProgress, Rgb(255, 0, 0));
    Log(panel_, "NXP updating is Error");
    panel_.progress.ShowMessage("Update Failure !!!", MessageIcon::kStop);
    Fail();
  }
}

void NxpUpdate::EndStep() {
  if (mode_ == kDeviceNxpArm) state_.set_chain_event(nullptr);
  panel_.progress.EnableUpdateControls(true);
  panel_.driver.set_driver_running(true);
  panel_.driver.DriverStartStop();
  if (mode_ == kDeviceNxpArm && !state_.arm_failed && !state_.nxp_failed) panel_.progress.CloseMainWindow();
}

bool NxpUpdate::Pause() {
  platform::WaitMs(kPollPauseMs);
  if (!state_.cancelled) return true;
  Fail();
  return false;
}

}  // namespace nubrio
