#include "cmdlib/backend.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim/controller.h"

namespace cmdlib {
namespace {

std::mutex g_mutex;  // guards g_backend
std::shared_ptr<Backend> g_backend;

std::shared_ptr<Backend> DefaultBackend() {
  const char* name = std::getenv("VELKA_CMD_BACKEND");
  if (!name || !*name || std::strcmp(name, "sim") == 0) {
    // The process-wide simulator; never deleted.
    return std::shared_ptr<Backend>(&sim::DefaultController(), [](Backend*) {});
  }
  return nullptr;  // no such backend: every call fails with IOD_OPEN_ERR
}

}  // namespace

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_backend = std::move(backend);
}

std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard<std::mutex> g(g_mutex);
  if (!g_backend) g_backend = DefaultBackend();
  return g_backend;
}

}  // namespace cmdlib
