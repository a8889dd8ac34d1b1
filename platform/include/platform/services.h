// Start-up services the application calls before its first window: the
// sockets layer and the registry key. Neither stores anything on Linux; they
// are kept as calls so their failure paths stay testable.
#pragma once

#include <string>

namespace platform {

// Succeeds unless a test made it fail (SetSocketsStartupFails) or the
// environment variable VELKA_SOCKETS_FAIL is "1".
bool StartSockets(int major, int minor);
void SetSocketsStartupFails(bool fails);

// Remembers the key name; stores no values.
void SetRegistryKey(const std::string& key);
std::string RegistryKey();

}  // namespace platform
