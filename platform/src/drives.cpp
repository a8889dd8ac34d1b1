/*
 * Builds the list of drives from the mounts file, asks udev for each one's label and removable
 * flag, and appends the simulated drives that are already visible. SystemDrives keeps no list:
 * each query reads everything again, so a drive that comes or goes is noticed at the next call.
 * The simulated drives live in one process-wide vector behind g_sim_mutex, which is not recursive,
 * so a function holding it must not call another that takes it.
 */
#include "platform/drives.h"

#include <libudev.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/clock.h"

namespace platform {
namespace {

// Roots are compared as plain strings, so each one is given its trailing "/" here; an empty path
// becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

struct SimDrive {
  std::string folder;
  DriveInfo info;
  uint64_t visible_from_ms;
  uint64_t capacity;
};

std::mutex g_sim_mutex;  // guards g_sim_drives
std::vector<SimDrive> g_sim_drives;

// The caller must already hold g_sim_mutex. A folder that is not registered leaves the list as it
// was.
void EraseSimDriveLocked(const std::string& folder) {
  g_sim_drives.erase(std::remove_if(g_sim_drives.begin(), g_sim_drives.end(),
                                    [&](const SimDrive& d) { return d.folder == folder; }),
                     g_sim_drives.end());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The device number udev knows the filesystem of `entry` by.
bool DeviceNumber(const MountEntry& entry, dev_t& devnum) {
  struct stat st{};
  // The mounted device's own node is preferred: its st_rdev is the number of the device it stands
  // for, while st_dev would be that of the filesystem holding the node.
  if (stat(entry.device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    devnum = st.st_rdev;
    return true;
  }
  // Otherwise the filesystem mounted there tells its device. Major number 0 marks filesystems
  // without a real block device behind them, which udev could not look up.
  if (stat(entry.mount_point.c_str(), &st) == 0 && major(st.st_dev) != 0) {
    devnum = st.st_dev;
    return true;
  }
  return false;
}

}  // namespace

std::string DecodeUdevEscapes(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // The bound demands all four characters of an escape, so a cut-off one at the end is copied as
    // it stands, as is one with bad digits.
    if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
      int hi = HexDigit(encoded[i + 2]), lo = HexDigit(encoded[i + 3]);
      if (hi >= 0 && lo >= 0) {
        // For "\x20" the digits are 2 and 0, giving 2 << 4 | 0 = 32, a blank; the loop's own ++i
        // then passes the last digit.
        out += static_cast<char>(hi << 4 | lo);
        i += 3;
        continue;
      }
    }
    out += encoded[i];
  }
  return out;
}

std::vector<MountEntry> ReadMounts(const std::string& mounts_path) {
  std::vector<MountEntry> entries;
  FILE* f = setmntent(mounts_path.c_str(), "r");
  if (!f) return entries;
  mntent ent{};
  char buf[4096];
  // getmntent_r turns the file's "\040"-style escapes back into characters.
  while (getmntent_r(f, &ent, buf, sizeof buf)) {
    if (std::strncmp(ent.mnt_fsname, "/dev/", 5) != 0) continue;
    entries.push_back({ent.mnt_fsname, ent.mnt_dir, ent.mnt_type});
  }
  endmntent(f);
  return entries;
}

std::optional<BlockProperties> UdevBlockLookup(const MountEntry& entry) {
  dev_t devnum{};
  if (!DeviceNumber(entry, devnum)) return std::nullopt;
  udev* u = udev_new();
  if (!u) return std::nullopt;
  std::optional<BlockProperties> props;
  if (udev_device* dev = udev_device_new_from_devnum(u, 'b', devnum)) {
    // From here the device counts as known, so one without a label yields an empty label and not
    // nullopt.
    props.emplace();
    if (const char* enc = udev_device_get_property_value(dev, "ID_FS_LABEL_ENC")) {
      props->label = DecodeUdevEscapes(enc);
    } else if (const char* plain = udev_device_get_property_value(dev, "ID_FS_LABEL")) {
      props->label = plain;
    }
    const char* bus = udev_device_get_property_value(dev, "ID_BUS");
    const char* devtype = udev_device_get_devtype(dev);
    // The "removable" attribute belongs to the whole disk, so a partition such as sdb1 has to go
    // up to its parent sdb.
    udev_device* disk =
        devtype && std::strcmp(devtype, "disk") == 0
            ? dev
            : udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
    const char* removable = disk ? udev_device_get_sysattr_value(disk, "removable") : nullptr;
    // The bus is asked as well because USB hard disks commonly report "removable" as 0.
    props->removable = (removable && std::strcmp(removable, "1") == 0) ||
                       (bus && std::strcmp(bus, "usb") == 0);
    // The property and attribute strings also belong to the device, so everything needed from them
    // must be read or copied before this call.
    udev_device_unref(dev);  // the parent belongs to it
  }
  udev_unref(u);
  return props;
}

SystemDrives::SystemDrives(std::string mounts_path, BlockLookup lookup)
    : mounts_path_(std::move(mounts_path)), lookup_(std::move(lookup)) {}

std::vector<DriveInfo> SystemDrives::List() {
  std::vector<DriveInfo> drives;
  for (const MountEntry& m : ReadMounts(mounts_path_)) {
    DriveInfo d{WithSlash(m.mount_point), {}, false};
    if (lookup_) {
      // A failed lookup does not drop the drive: it stays listed with an empty label and as not
      // removable.
      if (auto p = lookup_(m)) {
        d.label = p->label;
        d.removable = p->removable;
      }
    }
    drives.push_back(std::move(d));
  }
  for (DriveInfo& d : SimulatedDrives()) drives.push_back(std::move(d));
  return drives;
}

std::vector<std::string> SystemDrives::Roots() {
  std::vector<std::string> roots;
  for (const DriveInfo& d : List()) roots.push_back(d.root);
  return roots;
}

std::optional<DriveInfo> SystemDrives::Find(const std::string& root) {
  // The match is exact, so "/media/u/STICK" without its final "/" finds nothing. If two entries
  // share a root, the first one wins, and mounted drives come before simulated ones.
  for (DriveInfo& d : List())
    if (d.root == root) return std::move(d);
  return std::nullopt;
}

std::optional<std::string> SystemDrives::Label(const std::string& root) {
  if (auto d = Find(root)) return d->label;
  return std::nullopt;
}

bool SystemDrives::Removable(const std::string& root) {
  auto d = Find(root);
  return d && d->removable;
}

std::optional<uint64_t> SystemDrives::FreeBytes(const std::string& root) {
  // Must come before the lock below, since Find reaches SimulatedDrives, which takes g_sim_mutex
  // itself. A simulated drive that is not yet visible gives nullopt here.
  if (!Find(root)) return std::nullopt;
  uint64_t capacity = 0;
  {
    std::lock_guard<std::mutex> g(g_sim_mutex);
    for (const SimDrive& d : g_sim_drives)
      if (d.info.root == root) capacity = d.capacity;
  }
  if (capacity != 0) {
    uint64_t used = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root, ec))
      if (e.is_regular_file(ec)) used += e.file_size(ec);
    if (ec) return std::nullopt;
    // Files larger than the stated capacity give 0 instead of an unsigned wrap: capacity 1000 with
    // 300 used leaves 700, with 1200 used leaves 0.
    return used >= capacity ? 0 : capacity - used;
  }
  struct statvfs vfs{};
  if (statvfs(root.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail counts blocks open to unprivileged users in units of f_frsize, so 1000 blocks of 4096
  // give 4096000 bytes. It is widened first so that the product is computed in 64 bits.
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

DriveList& Drives() {
  static SystemDrives drives;
  return drives;
}

std::string AddSimulatedDrive(const std::string& folder, const std::string& label,
                              bool removable, uint64_t visible_from_ms, uint64_t capacity) {
  std::string root = WithSlash(folder);
  std::lock_guard<std::mutex> g(g_sim_mutex);
  // Adding a folder again replaces its entry, with the new label, delay and capacity, and moves it
  // to the end of the list.
  EraseSimDriveLocked(folder);
  g_sim_drives.push_back({folder, {root, label, removable}, visible_from_ms, capacity});
  return root;
}

void RemoveSimulatedDrive(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_sim_mutex);
  EraseSimDriveLocked(folder);
}

std::vector<DriveInfo> SimulatedDrives() {
  // The clock is read before the lock is taken, so no clock code runs under g_sim_mutex. A drive
  // set for 5000 is hidden at 4999 and listed from 5000 on.
  const uint64_t now = clock().NowMs();
  std::lock_guard<std::mutex> g(g_sim_mutex);
  std::vector<DriveInfo> visible;
  for (const SimDrive& d : g_sim_drives)
    if (now >= d.visible_from_ms) visible.push_back(d.info);
  return visible;
}

}  // namespace platform
