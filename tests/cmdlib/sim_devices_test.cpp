// The simulated controller's devices: its HID interface in the hidraw stream
// and the NXP boot loader's drive.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "cmd.h"
#include "cmdlib/backend.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/hid_monitor.h"
#include "sim/controller.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

class SimDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("velka-simdev");
    // The state folder and the clock are in place before the controller is created, so it finds
    // them whenever it first needs them.
    setenv("VELKA_SIM_STATE", dir_.c_str(), 1);
    platform::SetClock(&clock_);
    sim_ = std::make_shared<sim::Controller>();
    cmdlib::SetBackend(sim_);
    ASSERT_EQ(CMD_DriverStart(), 0);
  }
  // The board is released before its clock is unset and its state folder deleted, so that its
  // destructor can still use both.
  void TearDown() override {
    cmdlib::SetBackend(nullptr);
    sim_.reset();
    platform::SetClock(nullptr);
    unsetenv("VELKA_SIM_STATE");
    fs::remove_all(dir_);
  }
  std::vector<platform::DriveInfo> Drives() { return platform::SimulatedDrives(); }
  platform::ManualClock clock_;
  std::shared_ptr<sim::Controller> sim_;
  fs::path dir_;
};

TEST_F(SimDevicesTest, SoftResetTakesTheHidInterfaceAwayAndBack) {
  std::mutex m;  // guards seen
  std::condition_variable cv;
  std::vector<platform::HidEvent> seen;
  // Declared after the mutex, the condition variable and the list that its callback uses, so it is
  // destroyed before them.
  platform::HidMonitor monitor([&](const platform::HidEvent& e) {
    std::lock_guard<std::mutex> g(m);
    seen.push_back(e);
    cv.notify_all();
  });
  sim_->SetResetAbsenceMs(300);
  ASSERT_EQ(CMD_SoftReset(CMD_FLASH_KEY_CODE), 0);
  // The clock moves in two steps with a wait after each, so that the board deals with what is due
  // first before the 300 ms of absence have passed.
  clock_.Advance(10);
  sim_->WaitIdle();
  clock_.Advance(300);
  sim_->WaitIdle();
  std::unique_lock<std::mutex> lock(m);
  // The events may reach the callback after WaitIdle has returned, so this waits in real time, for
  // at most five seconds.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= 2; }));
  EXPECT_FALSE(seen[0].arrived);
  EXPECT_TRUE(seen[1].arrived);
  EXPECT_TRUE(platform::IsControllerDevice(seen[1].vendor, seen[1].product));
}

TEST_F(SimDevicesTest, BootLoaderDriveAppearsAndTakesTheCopiedImage) {
  ASSERT_EQ(CMD_EnterFlashUpdateLPCModeIAP(), 0);
  const std::string folder = sim_->BootDriveFolder();
  ASSERT_NE(folder, "");
  // A search from position 0 backwards can match only at the start, so this tests for a prefix.
  EXPECT_EQ(folder.rfind(dir_.string(), 0), 0u);  // under the state folder
  EXPECT_TRUE(Drives().empty());                  // still enumerating
  clock_.Advance(1500);
  auto drives = Drives();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].label, "CRP DISABLD");
  EXPECT_TRUE(drives[0].removable);
  EXPECT_TRUE(platform::FileExists(drives[0].root + "firmware.bin"));
  EXPECT_EQ(CMD_EnterFlashUpdateLPCModeIAP(), 0);  // asked again: the same drive
  EXPECT_EQ(sim_->BootDriveFolder(), folder);

  // Another file landing is not the image.
  platform::WriteFile(drives[0].root + "other.bin", {1});
  // The same 200 ms are enough further down for UpdateFile.bin to be taken; other.bin must leave
  // the drive in place.
  clock_.Advance(200);
  sim_->WaitIdle();
  ASSERT_EQ(Drives().size(), 1u);

  const std::string src = dir_.string() + "/new.bin";
  platform::WriteFile(src, {9, 8, 7});
  ASSERT_TRUE(platform::CopyFileNoOverwrite(src, drives[0].root + "UpdateFile.bin"));
  clock_.Advance(200);
  sim_->WaitIdle();
  EXPECT_EQ(sim_->NxpImage(), (std::vector<uint8_t>{9, 8, 7}));
  // An unreadable file counts as empty and fails the comparison.
  EXPECT_EQ(platform::ReadFile(dir_.string() + "/nxp.bin").value_or(std::vector<uint8_t>{}),
            (std::vector<uint8_t>{9, 8, 7}));
  // Taking the image ends the programming mode: the drive and its folder both go.
  EXPECT_TRUE(Drives().empty());
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SimDevicesTest, BootDriveVariants) {
  // With a delay of 0 the drive is there without moving the clock. It has its own label, is not
  // removable, lacks firmware.bin and already contains an UpdateFile.bin.
  sim_->SetBootDrive({0, "OTHER", false, false, true});
  ASSERT_EQ(CMD_EnterFlashUpdateLPCModeIAP(), 0);
  auto drives = Drives();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].label, "OTHER");
  EXPECT_FALSE(drives[0].removable);
  EXPECT_FALSE(platform::FileExists(drives[0].root + "firmware.bin"));
  EXPECT_TRUE(platform::FileExists(drives[0].root + "UpdateFile.bin"));
  clock_.Advance(200);
  sim_->WaitIdle();
  EXPECT_EQ(Drives().size(), 1u);  // a file already there is not taken
  // Fetched now, as the board cannot be asked once it is gone.
  const std::string folder = sim_->BootDriveFolder();
  // The test's reference and the backend's both have to go before the simulator is destroyed.
  sim_.reset();
  cmdlib::SetBackend(nullptr);
  EXPECT_TRUE(Drives().empty());  // the simulator takes its drive along
  EXPECT_FALSE(fs::exists(folder));
}

// Deleting the presented image erases the flash; the next entry presents the
// erased flash, and a copy taken back is not taken as an image.
TEST_F(SimDevicesTest, BootLoaderPresentsItsFlashOnEveryEntry) {
  sim_->SetBootDrive({0, "CRP DISABLD", true, true, false, 8192});
  const std::vector<uint8_t> factory = sim_->NxpImage();
  ASSERT_EQ(CMD_EnterFlashUpdateLPCModeIAP(), 0);
  std::string root = Drives().at(0).root;
  EXPECT_EQ(platform::ReadFile(root + "firmware.bin").value_or(std::vector<uint8_t>{}), factory);
  platform::SystemDrives drives("/nonexistent/mounts", nullptr);
  // The free space is the capacity set above less the image that the drive presents.
  EXPECT_EQ(drives.FreeBytes(root), 8192u - factory.size());
  platform::DeleteFile(root + "firmware.bin");
  // The file comes and goes before the clock moves on, so the next look at the drive finds nothing
  // to take.
  platform::WriteFile(root + "UpdateFile.bin", {1, 2});
  platform::DeleteFile(root + "UpdateFile.bin");  // a failed copy removes what it wrote
  clock_.Advance(200);
  sim_->WaitIdle();
  EXPECT_TRUE(sim_->NxpImage().empty());
  ASSERT_EQ(Drives().size(), 1u);  // still in programming mode
  // Leaves the programming mode without an image, so that the next entry has to present the flash
  // anew.
  sim_->UnplugBootDrive();
  EXPECT_TRUE(Drives().empty());
  ASSERT_EQ(CMD_EnterFlashUpdateLPCModeIAP(), 0);
  root = Drives().at(0).root;
  // The fallback differs from the expected empty vector on purpose: an empty firmware.bin passes,
  // a missing one fails.
  EXPECT_EQ(platform::ReadFile(root + "firmware.bin").value_or(std::vector<uint8_t>{9}), std::vector<uint8_t>{});
  // More than the flash holds is not taken either.
  platform::WriteFile(root + "UpdateFile.bin", std::vector<uint8_t>(8193, 1));
  // The 8193 bytes are one more than the capacity of 8192, so the flash stays empty and the drive
  // stays.
  clock_.Advance(200);
  sim_->WaitIdle();
  EXPECT_TRUE(sim_->NxpImage().empty());
  EXPECT_EQ(Drives().size(), 1u);
}

}  // namespace
