// File operations the update procedures rely on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The first regular file of `dir` whose name matches the shell pattern
// `pattern` ("*.bin") without regard to case, as the board's tools search
// ("FW.BIN" matches); first in case-blind name order, names equal but for
// case in byte order (upper case first), so the choice is repeatable;
// nullopt if none.
std::optional<std::string> FindFirst(const std::string& dir, const std::string& pattern);

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);

// Copies `from` to `to`, failing when `to` exists. The data are written
// sequentially and flushed to the device (fsync of the file and of its
// filesystem) before success is reported: a boot loader reads the file as
// soon as it lands. A failed copy leaves no partial target behind.
bool CopyFileNoOverwrite(const std::string& from, const std::string& to);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path);
// Writes a whole file (create or truncate); false on any failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);
// mkdir -p.
bool MakeDirs(const std::string& path);

}  // namespace platform
