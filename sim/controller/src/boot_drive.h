// The NXP boot loader's removable drive: asked for, it enumerates after a
// while as a simulated drive holding the current flash as "firmware.bin"
// (on every entry, as such boot loaders do). Deleting that file erases the
// flash; a file "UpdateFile.bin" closed after writing and still there when
// the boot loader looks is taken as the board's new NXP image (read no
// further than the drive's capacity), and the drive goes as the boot loader
// restarts into it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "board.h"
#include "delivery.h"
#include "sim/controller.h"

namespace sim {

class BootLoaderDrive {
 public:
  using EventListener = std::function<void(const std::string& event)>;

  BootLoaderDrive(DeliveryScheduler& delivery, Board& board) : delivery_(delivery), board_(board) {}

  // Under the board's lock, as the members below.
  void SetLocked(const BootDriveSettings& s) { settings_ = s; }
  const BootDriveSettings& settings() const { return settings_; }
  void SetEventListenerLocked(EventListener l) { event_listener_ = std::move(l); }
  // The boot loader was asked for: the drive appears (once) and the event
  // listener hears "lpc-iap".
  void RequestLocked();
  void CloseLocked();
  // The drive goes while the boot loader stays: what had happened on the
  // drive counts first (a deleted "firmware.bin" has erased the flash).
  void UnplugLocked();
  const std::string& folder() const { return folder_; }

 private:
  void OpenLocked();
  void Poll();
  // Reads what happened on the drive since the last look: erases the flash
  // when "firmware.bin" went; true when "UpdateFile.bin" was written.
  bool DrainEventsLocked();

  DeliveryScheduler& delivery_;
  Board& board_;
  BootDriveSettings settings_;
  EventListener event_listener_;
  std::string folder_;  // "" while the drive is absent
  int watch_fd_ = -1;   // inotify on folder_: a file closed after writing
};

}  // namespace sim
