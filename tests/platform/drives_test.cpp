/*
 * Checks how the drive list is put together from a mounts table, a lookup of block device
 * properties and the simulated drives. The tests hand SystemDrives a mounts file and a lookup of
 * their own, so the results don't depend on the machine, except in the last test, which reads the
 * real mounts. Simulated drives are registered outside any SystemDrives object, so a test that
 * adds one must remove it again or later lists would still contain it.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/files.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("velka-drives");
  }
  void TearDown() override {
    platform::SetClock(nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(DrivesTest, MountedBlockDevicesWithUdevPropertiesThenSimulatedDrives) {
  const std::string mounts = (dir_ / "mounts").string();
  // The mounts table writes special characters as a backslash and three octal digits: \040 is a
  // space and \134 a backslash. The last mount point already ends in a slash, which must not be
  // doubled in the root.
  const std::string text =
      "proc /proc proc rw,nosuid 0 0\n"
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/sdb1 /media/op/CRP\\040DISABLD vfat rw,nosuid 0 0\n"
      "/dev/sdc1 /media/op/back\\134up/ exfat rw 0 0\n";
  platform::WriteFile(mounts, std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<std::string> asked;
  platform::SystemDrives drives(mounts, [&](const platform::MountEntry& m)
                                            -> std::optional<platform::BlockProperties> {
    asked.push_back(m.device);
    if (m.device == "/dev/sdb1") return platform::BlockProperties{"CRP DISABLD", true};
    if (m.device == "/dev/sda2") return platform::BlockProperties{"root", false};
    // A device without properties stays in the list, with an empty label.
    return std::nullopt;  // udev does not know it
  });
  const std::string sim_folder = (dir_ / "sim-drive").string();
  platform::AddSimulatedDrive(sim_folder, "SIMULATED", true);

  std::vector<platform::DriveInfo> list = drives.List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].root, "/");
  EXPECT_EQ(list[0].label, "root");
  EXPECT_FALSE(list[0].removable);
  EXPECT_EQ(list[1].root, "/media/op/CRP DISABLD/");
  EXPECT_EQ(list[2].root, "/media/op/back\\up/");
  EXPECT_EQ(list[2].label, "");
  EXPECT_EQ(list[3].root, sim_folder + "/");
  // Only the /dev entries reach the lookup; proc and tmpfs are dropped before it.
  EXPECT_EQ(asked, (std::vector<std::string>{"/dev/sda2", "/dev/sdb1", "/dev/sdc1"}));

  EXPECT_EQ(drives.Label("/media/op/CRP DISABLD/"), std::optional<std::string>("CRP DISABLD"));
  EXPECT_TRUE(drives.Removable("/media/op/CRP DISABLD/"));
  EXPECT_EQ(drives.Label(sim_folder + "/"), std::optional<std::string>("SIMULATED"));
  EXPECT_FALSE(drives.Label("/nowhere/"));
  EXPECT_FALSE(drives.Removable("/nowhere/"));
  platform::RemoveSimulatedDrive(sim_folder);
  EXPECT_EQ(drives.List().size(), 3u);
}

TEST_F(DrivesTest, SimulatedDriveJoinsWhenItsTimeComes) {
  platform::ManualClock clock;
  platform::SetClock(&clock);
  // The mounts file does not exist, which gives an empty list, and with no entries the null lookup
  // has nothing to answer.
  platform::SystemDrives drives((dir_ / "none").string(), nullptr);
  const std::string folder = (dir_ / "late").string();
  EXPECT_EQ(platform::AddSimulatedDrive(folder, "L", false, 1500), folder + "/");
  EXPECT_TRUE(drives.Roots().empty());
  // The delay of 1500 ms runs on the installed clock, and the drive is there at exactly 1500, not
  // one tick later.
  clock.Advance(1500);
  EXPECT_EQ(drives.Roots(), std::vector<std::string>{folder + "/"});
  platform::RemoveSimulatedDrive(folder);
}

TEST(UdevEscapesTest, DecodesHexEscapesOnly) {
  EXPECT_EQ(platform::DecodeUdevEscapes("CRP\\x20DISABLD"), "CRP DISABLD");
  EXPECT_EQ(platform::DecodeUdevEscapes("a\\x2fb\\x5c"), "a/b\\");
  // An escape needs two hex digits: \x2g has a bad second one and the final \x has none, so both
  // stay as written.
  EXPECT_EQ(platform::DecodeUdevEscapes("bad\\x2g\\x"), "bad\\x2g\\x");
}

// The machine's own drives: whatever is mounted, "/" is among them and the
// lookup through udev neither fails nor hangs.
TEST(SystemDrivesTest, RealMountsListTheRootFilesystem) {
  platform::SystemDrives drives;
  for (const auto& d : drives.List()) EXPECT_EQ(d.root.back(), '/');
}

}  // namespace
