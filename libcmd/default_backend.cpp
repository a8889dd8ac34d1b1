// The backend the CMD_ calls reach when no other is installed: the simulated
// board unless VELKA_CMD_BACKEND names something else.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "cmdlib/backend.h"
#include "sim/controller.h"

namespace cmdlib {
namespace {

constexpr std::string_view kSim = "sim";

// Every call of the library looks for the backend again while none could be
// made, so the word on an unknown name is said once per process.
void ReportUnknownBackend(const char* name) {
  static std::once_flag once;
  std::call_once(once, [name] {
    std::string known;
    for (std::string_view n : BackendNames()) known += (known.empty() ? "" : ", ") + std::string(n);
    std::string line = program_invocation_short_name;
    line += ": VELKA_CMD_BACKEND=\"" + std::string(name) + "\" names no backend of the command library (there is: " +
            known + "); every command fails with IOD_OPEN_ERR\n";
    std::fputs(line.c_str(), stderr);
  });
}

}  // namespace

std::vector<std::string_view> BackendNames() { return {kSim}; }

std::string_view ChosenBackendName() {
  const char* name = std::getenv("VELKA_CMD_BACKEND");
  return name && *name ? std::string_view(name) : kSim;
}

std::shared_ptr<Backend> DefaultBackend(const char* name) {
  if (!name || !*name || name == kSim) {
    // The process-wide simulator; never deleted.
    return std::shared_ptr<Backend>(&sim::DefaultController(), [](Backend*) {});
  }
  ReportUnknownBackend(name);
  return nullptr;  // no such backend: every call fails with IOD_OPEN_ERR
}

}  // namespace cmdlib
