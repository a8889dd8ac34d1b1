// The drive list on the real libudev path: a mounts file of the test's own
// whose devices are mocked block devices with udev's label and removable
// properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/test_dir.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "testbed.h"

namespace {

namespace fs = std::filesystem;

// A SCSI disk and, when `partition` is non-zero, that partition of it; the
// properties (label, bus) go on the device that is mounted. Libudev finds a
// block device by its number, so each carries MAJOR, MINOR and "dev".
struct Disk {
  std::string name;  // "sdb"
  int minor;         // of the disk; a partition adds its number
  int partition;
  std::string removable;   // the disk's sysfs attribute
  std::string properties;  // "E: ..." lines of the mounted device
};

std::string Paragraph(const std::string& path, const std::string& name, const char* devtype,
                      int minor, const std::string& extra) {
  const std::string num = "8:" + std::to_string(minor);
  return "P: " + path + "\nN: " + name + "\nE: DEVNAME=/dev/" + name +
         "\nE: SUBSYSTEM=block\nE: DEVTYPE=" + devtype + "\nE: MAJOR=8\nE: MINOR=" +
         std::to_string(minor) + "\nA: dev=" + num + "\n" + extra;
}

void AddDisk(Testbed& bed, const Disk& d, int host) {
  const std::string disk = "/devices/pci0000:00/0000:00:14.0/host" + std::to_string(host) +
                           "/target" + std::to_string(host) + ":0:0/" + std::to_string(host) +
                           ":0:0:0/block/" + d.name;
  const std::string disk_attrs = "A: removable=" + d.removable + "\n";
  if (d.partition == 0) {
    bed.Add(Paragraph(disk, d.name, "disk", d.minor, disk_attrs + d.properties));
    return;
  }
  const std::string part = d.name + std::to_string(d.partition);
  bed.Add(Paragraph(disk + "/" + part, part, "partition", d.minor + d.partition, d.properties) +
          "\n" + Paragraph(disk, d.name, "disk", d.minor, disk_attrs));
}

class DrivesUdevTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_OUTSIDE_MOCK_ENVIRONMENT();
    dir_ = FreshTestDir("velka-udev-drives");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  Testbed bed_;
  fs::path dir_;
};

TEST_F(DrivesUdevTest, LabelsAndRemovableFlagsComeFromUdev) {
  const Disk disks[] = {
      {"sda", 0, 2, "0", "E: ID_BUS=ata\nE: ID_FS_LABEL=root\nE: ID_FS_LABEL_ENC=root\n"},
      // The boot loader's drive: a USB stick whose disk says it is not removable.
      {"sdb", 16, 1, "0",
       "E: ID_BUS=usb\nE: ID_FS_LABEL=CRP_DISABLD\nE: ID_FS_LABEL_ENC=CRP\\x20DISABLD\n"},
      // A card reader's whole-disk filesystem: removable by the flag alone;
      // udev gave only the plain label.
      {"sdc", 32, 0, "1", "E: ID_FS_LABEL=CARD\n"},
  };
  int host = 0;
  for (const Disk& d : disks) AddDisk(bed_, d, host++);

  // The last device is in no test bed: udev does not know it (nor the
  // filesystem its mount point lies on).
  const fs::path unknown_mount = dir_ / "unknown";
  fs::create_directories(unknown_mount);
  const std::string mounts = (dir_ / "mounts").string();
  const std::string text =
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/sdb1 /media/op/CRP\\040DISABLD vfat rw,nosuid 0 0\n"
      "/dev/sdc /media/op/CARD exfat rw 0 0\n"
      "/dev/velka-unknown1 " + unknown_mount.string() + " ext4 rw 0 0\n";
  platform::WriteFile(mounts, std::vector<uint8_t>(text.begin(), text.end()));

  platform::SystemDrives drives(mounts);
  const std::vector<platform::DriveInfo> list = drives.List();
  ASSERT_EQ(list.size(), 4u);
  const struct {
    std::string root, label;
    bool removable;
  } expected[] = {
      {"/", "root", false},
      {"/media/op/CRP DISABLD/", "CRP DISABLD", true},
      {"/media/op/CARD/", "CARD", true},
      {unknown_mount.string() + "/", "", false},
  };
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].root);
    EXPECT_EQ(list[i].root, expected[i].root);
    EXPECT_EQ(list[i].label, expected[i].label);
    EXPECT_EQ(list[i].removable, expected[i].removable);
  }
  // What the NXP update asks of the boot loader's drive.
  EXPECT_EQ(drives.Label("/media/op/CRP DISABLD/"), std::optional<std::string>("CRP DISABLD"));
  EXPECT_TRUE(drives.Removable("/media/op/CRP DISABLD/"));
}

}  // namespace
