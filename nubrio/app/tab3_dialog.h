// The script runner panel as the main window holds it: constructed with the
// window, never created or shown; the main window reads its script-running
// flag when it closes.
#pragma once

#include <atomic>

namespace nubrio {

class CTab3Dialog {
 public:
  std::atomic<int> script_running{0};
};

}  // namespace nubrio
