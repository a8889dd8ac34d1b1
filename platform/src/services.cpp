/*
 * Stands in for socket startup and a registry key with state kept in the process, all of it usable
 * from any thread.
 */
#include "platform/services.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {
std::atomic<bool> g_sockets_fail{false};
std::mutex g_key_mutex;  // guards g_key
std::string g_key;
}  // namespace

// The version is ignored. Startup fails while the flag is set or when VELKA_SOCKETS_FAIL is
// exactly "1".
bool StartSockets(int major, int minor) {
  (void)major;
  (void)minor;
  if (g_sockets_fail) return false;
  const char* e = std::getenv("VELKA_SOCKETS_FAIL");
  return !(e && std::strcmp(e, "1") == 0);
}

void SetSocketsStartupFails(bool fails) { g_sockets_fail = fails; }

void SetRegistryKey(const std::string& key) {
  std::lock_guard<std::mutex> g(g_key_mutex);
  g_key = key;
}

// Returns a copy, made under the lock.
std::string RegistryKey() {
  std::lock_guard<std::mutex> g(g_key_mutex);
  return g_key;
}

}  // namespace platform
