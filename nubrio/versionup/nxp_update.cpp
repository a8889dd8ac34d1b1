/*
 * Carries out one firmware copy on a worker thread, as a chain of checks followed by a single
 * destructive step. Run() calls the steps in order and stops at the first that returns false;
 * CopyImage then deletes the old file and writes the new one. EndStep runs on success and failure
 * alike and gives the controls back. The steps hand on what they found through image_ and root_,
 * while the UpdateState flags outlive the run and tell a retry how far the last one came.
 */
#include "nxp_update.h"

#include <sys/stat.h>

#include "cmd.h"
#include "arm_update.h"
#include "log_format.h"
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
  // The order matters: CheckRemovable, FindOldImage and CheckRoom need the root_ that FindDrive
  // sets, and CheckRoom needs the image_ opened by CheckImage. None of the steps changes a file on
  // the drive.
  bool (NxpUpdate::*const steps[])() = {
      &NxpUpdate::AwaitArmUpdate, &NxpUpdate::CheckImage,     &NxpUpdate::RequestBootLoader,
      &NxpUpdate::FindDrive,      &NxpUpdate::CheckRemovable, &NxpUpdate::FindOldImage,
      &NxpUpdate::CheckRoom,
  };
  bool go = true;
  for (auto step : steps) {
    if (!(this->*step)()) {
      go = false;
      break;
    }
  }
  if (go) CopyImage();
  // The image is released before EndStep unlocks the controls for another update.
  image_.reset();
  EndStep();
}

bool NxpUpdate::AwaitArmUpdate() {
  if (mode_ != kDeviceNxpArm) return true;
  // Without an event the wait is skipped and only the flags below decide.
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
  // A failed ARM update ends this run without setting nxp_failed; EndStep looks at both flags.
  return state_.arm_failed == 0;
}

// Before the boot loader is asked for: an image that cannot be copied must
// not cost the board its flash.
bool NxpUpdate::CheckImage() {
  image_ = std::make_unique<platform::SourceFile>(panel_.progress.controls().GetText(ids::kNxpPath));
  return image_->ok() || FailChecked(image_->error());
}

bool NxpUpdate::RequestBootLoader() {
  // A drive can only be gone if it was seen before. After a search that found none,
  // boot_drive_seen is still 0, so this is false and the earlier request stands.
  const bool drive_gone = state_.boot_drive_seen && !BootDrive();
  if ((!state_.boot_loader_requested || drive_gone) && !panel_.driver.driver_running()) {
    panel_.driver.DriverStartStop();
    platform::WaitMs(100);
    if (!panel_.driver.driver_running()) {
      panel_.progress.ShowMessage(kDriverNeededText, MessageIcon::kStop);
      Fail();
      return false;
    }
    state_.boot_loader_requested = 1;
    // The sighting belonged to the previous request; FindDrive sets the flag again when the drive
    // shows up.
    state_.boot_drive_seen = 0;
    CMD_EnterFlashUpdateLPCModeIAP();
    platform::WaitMs(1000);
  }
  platform::WaitMs(1000);
  return true;
}

std::optional<std::string> NxpUpdate::BootDrive() {
  for (const std::string& root : drives_.Roots())
    if (drives_.Label(root) == std::optional<std::string>(kBootLoaderLabel)) return root;
  return std::nullopt;
}

bool NxpUpdate::FindDrive() {
  for (int pass = 1; pass <= kDriveSearchPasses; ++pass) {
    if (auto root = BootDrive()) {
      root_ = *root;
      state_.boot_drive_seen = 1;
      return true;
    }
    // The last pass is not followed by a pause, so 11 passes wait about 10 seconds in all.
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

bool NxpUpdate::FindOldImage() {
  const std::string old_image = root_ + "firmware.bin";
  // The first two looks back to back, then one per pause.
  for (int look = 1; look <= kOldImageLooks; ++look) {
    // Looks 3 to 12 wait first, which makes ten pauses or about 10 seconds.
    if (look > 2 && !Pause()) return false;
    if (platform::FileExists(old_image)) return true;
  }
  panel_.progress.ShowMessage("File Delete Error !!!", MessageIcon::kNone);
  Fail();
  return false;
}

// The new image takes the room of the old one: the drive's free space and
// what "firmware.bin" gives back. A drive that cannot tell is tried. A copy
// that could not be made (an "UpdateFile.bin" there already) fails before the
// old image goes, as the copy itself would.
bool NxpUpdate::CheckRoom() {
  if (platform::FileExists(root_ + "UpdateFile.bin")) {
    CopyFailed(root_ + "UpdateFile.bin: File exists");
    return false;
  }
  const std::optional<uint64_t> free = drives_.FreeBytes(root_);
  if (!free) return true;
  struct stat st{};
  const std::string old_image = root_ + "firmware.bin";
  // If stat fails the old image counts as 0 bytes, which makes the test stricter.
  const uint64_t old_size = stat(old_image.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // With 1,000 bytes free and an old image of 500,000, an image of 501,000 bytes fits and one of
  // 501,001 does not.
  const uint64_t room = *free + old_size;
  if (image_->size() <= room) return true;
  return FailChecked(Format("%s: %llu bytes do not fit on the drive %s (room for %llu)",
                            image_->path().c_str(), static_cast<unsigned long long>(image_->size()),
                            root_.c_str(), static_cast<unsigned long long>(room)));
}

void NxpUpdate::CopyImage() {
  platform::DeleteFile(root_ + "firmware.bin");  // the outcome shows in the copy
  bool gone = false;
  uint64_t blocks = 0;
  std::string error = platform::CopyToNewFile(*image_, root_ + "UpdateFile.bin", [&] {
    if (state_.cancelled) return false;
    // The count starts at 0, so the drive is looked for at callbacks 1, 17, 33 and so on. An empty
    // result differs from root_ too, so a missing drive and one under another root both end the
    // copy.
    if (blocks++ % kDriveCheckBlocks == 0 && BootDrive() != root_) {
      gone = true;
      return false;
    }
    return true;
  });
  if (gone) error = root_ + ": the drive went away during the copy";
  // Cancel takes precedence over the lost drive as the reason, but only if the copy ended in an
  // error; a cancel that comes after a finished copy leaves it a success.
  if (state_.cancelled && !error.empty()) error = "cancelled during the copy";
  if (!error.empty()) {
    CopyFailed(error);
    return;
  }
  panel_.progress.controls().SetText(ids::kNxpPercent, "100");
  panel_.progress.controls().SetPos(ids::kNxpProgress, 10000);
  panel_.progress.controls().SetBarColor(ids::kNxpProgress, Rgb(0, 255, 0));
  Log(panel_, "NXP updating is completed");
  if (mode_ != kDeviceNxpArm) panel_.progress.ShowMessage("Update Success", MessageIcon::kInformation);
  // With both flags cleared the next update asks for the boot loader again.
  state_.boot_loader_requested = 0;
  state_.boot_drive_seen = 0;
}

void NxpUpdate::CopyFailed(const std::string& reason) {
  panel_.progress.controls().SetText(ids::kNxpPercent, "100");
  ShowFailure(reason, "Update Failure !!!");
}

bool NxpUpdate::FailChecked(const std::string& reason) {
  ShowFailure(reason, "Update Failure !!!\n\n" + reason);
  return false;
}

void NxpUpdate::ShowFailure(const std::string& reason, const std::string& box) {
  // The bar is filled on failure as well; its colour tells the outcomes apart.
  panel_.progress.controls().SetPos(ids::kNxpProgress, 10000);
  panel_.progress.controls().SetBarColor(ids::kNxpProgress, Rgb(255, 0, 0));
  // Both lines are logged ahead of the box, so the log has the reason while the box still waits
  // for an answer.
  Log(panel_, reason.c_str());
  Log(panel_, "NXP updating is Error");
  panel_.progress.ShowMessage(box, MessageIcon::kStop);
  Fail();
}

void NxpUpdate::EndStep() {
  // Drops this run's event so that a later run cannot wait on it.
  if (mode_ == kDeviceNxpArm) state_.set_chain_event(nullptr);
  panel_.progress.EnableUpdateControls(true);
  // DriverStartStop is a toggle; setting the flag first makes it stop the driver whatever the
  // state was.
  panel_.driver.set_driver_running(true);
  panel_.driver.DriverStartStop();
  // The application closes only after a combined run in which neither part failed.
  if (mode_ == kDeviceNxpArm && !state_.arm_failed && !state_.nxp_failed) panel_.progress.CloseMainWindow();
}

bool NxpUpdate::Pause() {
  platform::WaitMs(kPollPauseMs);
  // Cancel is noticed when the pause ends, so up to a second late.
  if (!state_.cancelled) return true;
  Fail();
  return false;
}

}  // namespace nubrio
