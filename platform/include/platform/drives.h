// Logical drives: the roots the tool can look at, their volume labels and
// whether they are removable.
//
// Problem: the NXP update looks for its boot loader's removable drive by
// volume label among the machine's drives; on Linux a drive is a mounted
// filesystem, and a simulated boot loader must be findable the same way.
// Solution: the drive list is the mounted block-device filesystems (read with
// getmntent, which also unescapes mount points) with label and removable flag
// from udev, followed by the simulated drives registered in this process.
// A root is a mount point (or a simulated drive's folder) with a trailing "/".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DriveInfo {
  std::string root;  // "/media/user/STICK/"
  std::string label;
  bool removable = false;
};

// What the update procedures ask of the drives.
class DriveList {
 public:
  virtual ~DriveList() = default;
  virtual std::vector<std::string> Roots() = 0;
  // nullopt when `root` is no drive of the list.
  virtual std::optional<std::string> Label(const std::string& root) = 0;
  virtual bool Removable(const std::string& root) = 0;
  // Bytes a new file on the drive may take; nullopt when that cannot be told.
  virtual std::optional<uint64_t> FreeBytes(const std::string& root) = 0;
};

// One mounted filesystem as the mounts file lists it.
struct MountEntry {
  std::string device;       // "/dev/sdb1"
  std::string mount_point;  // unescaped: "/media/u/CRP DISABLD"
  std::string type;         // "vfat"
};

// Label and removable flag of a mounted block device; nullopt when the
// device is unknown.
struct BlockProperties {
  std::string label;
  bool removable = false;
};
using BlockLookup = std::function<std::optional<BlockProperties>(const MountEntry&)>;

// Entries of a mounts file whose device is a block device path ("/dev/...");
// pseudo filesystems (proc, sysfs, tmpfs, ...) are no drives.
std::vector<MountEntry> ReadMounts(const std::string& mounts_path);

// udev's view of a mounted device: ID_FS_LABEL_ENC decoded (ID_FS_LABEL
// turns blanks into "_"), falling back to ID_FS_LABEL; removable when the
// disk's "removable" attribute is 1 or it sits on a USB bus.
std::optional<BlockProperties> UdevBlockLookup(const MountEntry& entry);

// udev's "\x20"-style escapes of property values.
std::string DecodeUdevEscapes(const std::string& encoded);

// The system's drives followed by the simulated ones.
class SystemDrives final : public DriveList {
 public:
  explicit SystemDrives(std::string mounts_path = "/proc/self/mounts",
                        BlockLookup lookup = UdevBlockLookup);
  std::vector<DriveInfo> List();
  std::vector<std::string> Roots() override;
  std::optional<std::string> Label(const std::string& root) override;
  bool Removable(const std::string& root) override;
  std::optional<uint64_t> FreeBytes(const std::string& root) override;

 private:
  std::optional<DriveInfo> Find(const std::string& root);
  std::string mounts_path_;
  BlockLookup lookup_;
};

// The drive list of the process.
DriveList& Drives();

// ---- simulated drives ---------------------------------------------------------
// A folder that the drive list shows as a drive with `label`. It joins the
// list once the clock in use reaches `visible_from_ms` (a boot loader that
// takes a while to enumerate). A `capacity` other than 0 is the size of the
// drive: its free space is that less the files in the folder, as on a small
// medium (otherwise it is the free space of the folder's filesystem).
// Returns the drive's root (`folder` + "/").
std::string AddSimulatedDrive(const std::string& folder, const std::string& label,
                              bool removable, uint64_t visible_from_ms = 0, uint64_t capacity = 0);
void RemoveSimulatedDrive(const std::string& folder);
std::vector<DriveInfo> SimulatedDrives();

}  // namespace platform
