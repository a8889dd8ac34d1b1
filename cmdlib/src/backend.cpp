/*
 * Keeps one shared backend for the process, created from the environment on first use unless one
 * was set before.
 */
#include "cmdlib/backend.h"

#include <cstdlib>
#include <mutex>

namespace cmdlib {
namespace {

std::mutex g_mutex;  // guards g_backend
std::shared_ptr<Backend> g_backend;

}  // namespace

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_backend = std::move(backend);
}

std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard<std::mutex> g(g_mutex);
  // After SetBackend(nullptr) the next call builds the default again.
  if (!g_backend) g_backend = DefaultBackend(std::getenv("VELKA_CMD_BACKEND"));
  return g_backend;
}

}  // namespace cmdlib
