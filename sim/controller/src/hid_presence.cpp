/*
 * Plays a soft reset as two timed actions on the delivery thread, the interface leaving and then
 * returning, each told first to the platform's HID simulation and then to the listener.
 */
#include "hid_presence.h"

#include "platform/hid_monitor.h"

namespace sim {

void HidPresence::SoftResetLocked(uint64_t now_ms) {
  ScheduleLocked(now_ms + 10, false);
  ScheduleLocked(now_ms + 10 + reset_absence_ms_, true);
}

void HidPresence::ScheduleLocked(uint64_t due_ms, bool arrived) {
  delivery_.QueueLocked({due_ms, {}, [this, arrived] {
                           Listener l;
                           {
                             // Actions run without the board's lock, so it is taken just to copy
                             // the listener; calling the copy after release lets the listener take
                             // that lock itself.
                             std::lock_guard<std::mutex> g(delivery_.mutex());
                             l = listener_;
                           }
                           const platform::UsbIds ids = platform::ControllerUsbIds();
                           platform::InjectSimulatedHid(arrived, ids.vendor, ids.products[0],
                                                        "sim:controller");
                           if (l) l(arrived);
                         }});
}

}  // namespace sim
