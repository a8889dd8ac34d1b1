// The backend the CMD_ calls reach when no other is installed: the simulated
// board unless VELKA_CMD_BACKEND names something else.
#include <cstring>

#include "cmdlib/backend.h"
#include "sim/controller.h"

namespace cmdlib {

std::shared_ptr<Backend> DefaultBackend(const char* name) {
  if (!name || !*name || std::strcmp(name, "sim") == 0) {
    // The process-wide simulator; never deleted.
    return std::shared_ptr<Backend>(&sim::DefaultController(), [](Backend*) {});
  }
  return nullptr;  // no such backend: every call fails with IOD_OPEN_ERR
}

}  // namespace cmdlib
