// What every page's logic asks of the page that holds it: the operation log
// in its stamped forms and message boxes.
//
// Every operation may be called from any thread: the page carries control
// changes over to the user-interface thread and waits for them, and a message
// box raised from a worker blocks that worker until it is answered.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace nubrio {

enum class MessageIcon { kNone, kStop, kExclamation, kInformation };

// The operation log (every call does nothing while the page has no main window).
class PanelLog {
 public:
  virtual ~PanelLog() = default;
  virtual bool HasLogTarget() = 0;
  virtual void LogNow(const std::string& text, const platform::LocalTime& t) = 0;
  virtual void LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) = 0;
  virtual void LogQueued(const std::string& text, const platform::LocalTime& t) = 0;
  virtual void LogQueuedRaw(const std::string& text) = 0;
};

}  // namespace nubrio
