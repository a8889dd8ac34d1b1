// The NXP firmware update: the NXP microcontroller's boot loader, asked for
// in-application-programming mode, shows up as a removable drive labelled
// "CRP DISABLD" holding its current image as "firmware.bin"; the update
// deletes that file and copies the new image onto the drive as
// "UpdateFile.bin", and the boot loader does the rest.
//
// Deleting "firmware.bin" erases the part's flash, so nothing on the drive is
// touched before the new image is known to be copyable: a regular, readable,
// non-empty file (opened without blocking, so a FIFO cannot hold the worker)
// that fits on the drive in place of the old one. A check that fails is a
// failure the operator sees ("Update Failure !!!" with the reason, the bar
// red) and leaves "firmware.bin" where it is. The copy streams the image in
// bounded blocks and counts only once what landed has been flushed and read
// back; a drive that goes away meanwhile is a failure too.
//
// The drive search and the file checks poll with 1000 ms pauses (11 passes,
// 12 looks); Cancel ends the polling and the copy. In the combined mode the
// worker first waits for the ARM worker's chain event, at most
// kChainWaitTimeoutMs.
//
// The boot loader is asked for once: a retry after a drive that never showed
// up looks for it again without asking a second time. A boot loader whose
// drive was found and has gone since (it restarted after a failed copy, or
// the drive was pulled) is asked again, and presents its flash afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "panel_ops.h"
#include "update_state.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace nubrio {

inline constexpr const char* kBootLoaderLabel = "CRP DISABLD";
inline constexpr int kDriveSearchPasses = 11;
inline constexpr int kOldImageLooks = 12;
// The ARM update on a working controller takes seconds (its link time is
// 0.7 s at the fastest clock, about a minute at the slowest); ten minutes is
// far beyond it, so only a hung ARM worker makes this wait run out.
inline constexpr uint32_t kChainWaitTimeoutMs = 10 * 60 * 1000;
// During the copy the drive is looked for every this many blocks (1 MiB):
// a drive list read is dear beside a block.
inline constexpr uint64_t kDriveCheckBlocks = 16;

// The worker thread's body, on the process's drive list; returns 0.
int NxpUpdateWorker(UpdatePanel panel);
int NxpUpdateWorker(UpdatePanel panel, platform::DriveList& drives);

class NxpUpdate {
 public:
  NxpUpdate(UpdatePanel panel, UpdateState& state, platform::DriveList& drives);
  void Run();

 private:
  bool AwaitArmUpdate();
  bool CheckImage();
  bool RequestBootLoader();
  bool FindDrive();
  bool CheckRemovable();
  bool FindOldImage();
  bool CheckRoom();
  void CopyImage();
  void EndStep();
  // The root of the drive labelled as the boot loader's, if one is listed.
  std::optional<std::string> BootDrive();
  // A failure before the copy: the reason in a box and the log, the bar red.
  bool FailChecked(const std::string& reason);
  // The copy failed: "Update Failure !!!", the reason in the log, the bar red.
  void CopyFailed(const std::string& reason);
  void ShowFailure(const std::string& reason, const std::string& box);
  // A 1000 ms pause of the polling; false when Cancel ended the update.
  bool Pause();
  void Fail() { state_.nxp_failed = 1; }

  UpdatePanel panel_;
  UpdateState& state_;
  platform::DriveList& drives_;
  const int32_t mode_;
  std::string root_;  // the boot loader's drive
  std::unique_ptr<platform::SourceFile> image_;  // opened and checked before the drive is touched
};

}  // namespace nubrio
