// The board's USB HID interface as the host sees it: it leaves on a soft
// reset and comes back a while later. The listener hears it, and every
// hidraw monitor of the process sees it with the controller's ids.
#pragma once

#include <cstdint>
#include <functional>

#include "delivery.h"

namespace sim {

class HidPresence {
 public:
  using Listener = std::function<void(bool arrived)>;

  explicit HidPresence(DeliveryScheduler& delivery) : delivery_(delivery) {}

  // Under the board's lock, as the members below.
  void SetListenerLocked(Listener l) { listener_ = std::move(l); }
  void SetResetAbsenceMsLocked(uint32_t ms) { reset_absence_ms_ = ms; }
  // The board restarts at `now_ms`: its interface leaves and comes back.
  void SoftResetLocked(uint64_t now_ms);

 private:
  void ScheduleLocked(uint64_t due_ms, bool arrived);

  DeliveryScheduler& delivery_;
  Listener listener_;
  uint32_t reset_absence_ms_ = 500;  // how long the interface stays away
};

}  // namespace sim
