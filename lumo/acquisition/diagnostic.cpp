// Diagnostic formatter; see diagnostic.h.
#include "diagnostic.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/sync.h"

namespace lumo {
namespace {

// Formats each message once, under a mutex named after the process, then offers the same text to
// the error output and the observer. Diagnostic and Notice only collect their arguments for Emit
// and differ in whether the echo setting can silence the text.
std::mutex g_observer_mutex;  // guards g_observer
std::function<void(const std::string&)> g_observer;

bool EchoOn() {
  const char* v = std::getenv("VELKA_LUMO_DIAGNOSTICS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

void Emit(bool always, const char* format, va_list args) {
  char name[32];
  std::snprintf(name, sizeof name, "printf_mutex%d", static_cast<int>(getpid()));
  char text[kDiagnosticChars + 1];
  {
    std::lock_guard lock(platform::NamedMutex(name));
    std::vsnprintf(text, sizeof text, format, args);
    if (always || EchoOn()) std::fputs(text, stderr);
  }
  // The observer runs with this mutex held, so it must not emit a diagnostic or replace itself:
  // either would lock the mutex again.
  std::lock_guard lock(g_observer_mutex);
  if (g_observer) g_observer(text);
}

}  // namespace

void Diagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(false, format, args);
  va_end(args);
}

void Notice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit(true, format, args);
  va_end(args);
}

void SetDiagnosticObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

}  // namespace lumo
