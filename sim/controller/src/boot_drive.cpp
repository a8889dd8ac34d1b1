/*
 * Stands in for the boot loader's drive with a real folder: opening seeds it, watches it through
 * inotify, announces it as a simulated drive and queues a first poll, and a poll that finds no
 * complete update queues the next. A non-empty folder_ means programming mode, so opening,
 * polling, unplugging and closing test it before anything else. The members named Locked expect
 * their caller to hold the delivery mutex, while Poll runs as a queued action and takes it itself.
 */
#include "boot_drive.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace sim {
namespace {

// How often the boot loader looks for a copied image.
constexpr uint32_t kPollMs = 100;

}  // namespace

void BootLoaderDrive::RequestLocked() {
  OpenLocked();
  // Queued as due at once instead of called here, because the caller holds the mutex that the
  // action takes. A repeated request finds the drive already open, yet the listener hears the
  // event again.
  delivery_.QueueLocked({platform::clock().NowMs(), {}, [this] {
                           EventListener l;
                           {
                             std::lock_guard<std::mutex> g(delivery_.mutex());
                             l = event_listener_;
                           }
                           // Called on a copy with the mutex released, so a listener may call back
                           // into the controller without a deadlock.
                           if (l) l("lpc-iap");
                         }});
}

void BootLoaderDrive::OpenLocked() {
  if (!folder_.empty()) return;  // already in programming mode
  static std::atomic<unsigned> instances{0};
  const std::string folder = StateDir() + "/boot-drive-" + std::to_string(getpid()) + "-" +
                             std::to_string(instances++);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!platform::MakeDirs(folder)) return;
  if (settings_.with_firmware) platform::WriteFile(folder + "/firmware.bin", board_.nxp_image());
  if (settings_.preplace_update) platform::WriteFile(folder + "/UpdateFile.bin", {0xEE});
  // The watch starts after the seeding above, so neither file raises an event: a preplaced
  // UpdateFile.bin is not taken until it is written again.
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0)
    inotify_add_watch(watch_fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
  folder_ = folder;
  const uint64_t now = platform::clock().NowMs();
  platform::AddSimulatedDrive(folder, settings_.label, settings_.removable, now + settings_.delay_ms,
                              settings_.capacity);
  delivery_.QueueLocked({now + kPollMs, {}, [this] { Poll(); }});
}

bool BootLoaderDrive::DrainEventsLocked() {
  bool landed = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = watch_fd_ >= 0 ? read(watch_fd_, buf, sizeof buf) : -1;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + i);
      if (ev->len && std::strcmp(ev->name, "UpdateFile.bin") == 0 && (ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)))
        landed = true;
      if (ev->len && std::strcmp(ev->name, "firmware.bin") == 0 && (ev->mask & (IN_DELETE | IN_MOVED_FROM)))
        board_.TakeNxpImage({});  // the boot loader erases the flash it presented
      i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  return landed;
}

void BootLoaderDrive::Poll() {
  std::lock_guard<std::mutex> g(delivery_.mutex());
  if (folder_.empty() || delivery_.stopping()) return;
  const bool landed = DrainEventsLocked();
  const std::string update = folder_ + "/UpdateFile.bin";
  struct stat st{};
  const bool present = landed && stat(update.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!present || static_cast<uint64_t>(st.st_size) > settings_.capacity) {
    // Nothing complete to take (a copy taken back, or one larger than the
    // flash): still in programming mode.
    delivery_.QueueLocked({platform::clock().NowMs() + kPollMs, {}, [this] { Poll(); }});
    return;
  }
  if (auto image = platform::ReadFile(update)) board_.TakeNxpImage(std::move(*image));
  CloseLocked();  // the boot loader restarts into the new image
}

void BootLoaderDrive::UnplugLocked() {
  if (folder_.empty()) return;
  // The returned flag is dropped: an update file written since the last poll is not taken here,
  // while a deleted firmware.bin still empties the image.
  DrainEventsLocked();
  CloseLocked();
}

void BootLoaderDrive::CloseLocked() {
  if (folder_.empty()) return;
  platform::RemoveSimulatedDrive(folder_);
  if (watch_fd_ >= 0) close(watch_fd_);
  watch_fd_ = -1;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  folder_.clear();
}

}  // namespace sim
