// The NXP firmware update: the NXP microcontroller's boot loader, asked for
// in-application-programming mode, shows up as a removable drive labelled
// "CRP DISABLD" holding its current image as "firmware.bin"; the update
// deletes that file and copies the new image onto the drive as
// "UpdateFile.bin", and the boot loader does the rest.
//
// The drive search and the file checks poll with 1000 ms pauses (11 passes,
// 12 looks); Cancel ends the polling. In the combined mode the worker first
// waits for the ARM worker's chain event, at most kChainWaitTimeoutMs.
#pragma once

#include <cstdint>
#include <string>

#include "panel_ops.h"
#include "update_state.h"
#include "platform/drives.h"

namespace nubrio {

inline constexpr const char* kBootLoaderLabel = "CRP DISABLD";
inline constexpr int kDriveSearchPasses = 11;
inline constexpr int kOldImageLooks = 12;
// The ARM update on a working controller takes seconds (its link time is
// 0.7 s at the fastest clock, about a minute at the slowest); ten minutes is
// far beyond it, so only a hung ARM worker makes this wait run out.
inline constexpr uint32_t kChainWaitTimeoutMs = 10 * 60 * 1000;

// The worker thread's body, on the process's drive list; returns 0.
int NxpUpdateWorker(UpdatePanel panel);
int NxpUpdateWorker(UpdatePanel panel, platform::DriveList& drives);

class NxpUpdate {
 public:
  NxpUpdate(UpdatePanel panel, UpdateState& state, platform::DriveList& drives);
  void Run();

 private:
  bool AwaitArmUpdate();
  bool RequestBootLoader();
  bool FindDrive();
  bool CheckRemovable();
  bool DeleteOldImage();
  void CopyImage();
  void EndStep();
  // A 1000 ms pause of the polling; false when Cancel ended the update.
  bool Pause();
  void Fail() { state_.nxp_failed = 1; }

  UpdatePanel panel_;
  UpdateState& state_;
  platform::DriveList& drives_;
  const int32_t mode_;
  std::string root_;  // the boot loader's drive
};

}  // namespace nubrio
