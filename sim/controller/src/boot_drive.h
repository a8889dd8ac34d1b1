// The NXP boot loader's removable drive: asked for, it enumerates after a
// while as a simulated drive holding "firmware.bin"; a file "UpdateFile.bin"
// closed after writing on it is taken as the board's new NXP image, and the
// drive goes as the boot loader restarts into it.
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
  void SetEventListenerLocked(EventListener l) { event_listener_ = std::move(l); }
  // The boot loader was asked for: the drive appears (once) and the event
  // listener hears "lpc-iap".
  void RequestLocked();
  void CloseLocked();
  const std::string& folder() const { return folder_; }

 private:
  void OpenLocked();
  void Poll();

  DeliveryScheduler& delivery_;
  Board& board_;
  BootDriveSettings settings_;
  EventListener event_listener_;
  std::string folder_;  // "" while the drive is absent
  int watch_fd_ = -1;   // inotify on folder_: a file closed after writing
};

}  // namespace sim
