#include "script_owner.h"

#include <mutex>

#include "log_format.h"
#include "platform/sync.h"

namespace nubrio {
namespace {

// The panel's log mutex: guards the main window's pending lines against the
// worker thread, the library's thread and the window's refresh.
std::recursive_mutex& AppLog() { return platform::NamedMutex("AppLog"); }

}  // namespace

void CScriptOwner::QueueStamped(const std::string& text, const platform::LocalTime& t) {
  QueuePlain(FormatPlain(text, t));
}

void CScriptOwner::QueuePlain(const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(AppLog());
  QueueLogLine(text);
}

void CScriptOwner::AppendStamped(const std::string& text, const platform::LocalTime& t) {
  Append(FormatPlain(text, t));
}

void CScriptOwner::Append(const std::string& text) {
  std::lock_guard<std::recursive_mutex> g(AppLog());
  AppendLogLine(text);
}

void CScriptOwner::Clear() {
  std::lock_guard<std::recursive_mutex> g(AppLog());
  ClearLog();
}

}  // namespace nubrio
