// File operations the update procedures rely on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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

// A file opened for copying onto a drive, checked before anything on the
// drive is touched, and read from the same descriptor afterwards: a file
// swapped after the check is not what gets copied.
//
// It is opened without blocking (a FIFO or a device node would otherwise hold
// the caller in open() for good) and must be a regular, readable, non-empty
// file; anything else leaves error() saying why.
class SourceFile {
 public:
  // `may_be_empty`: an empty regular file is fine too.
  explicit SourceFile(const std::string& path, bool may_be_empty = false);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool ok() const { return error_.empty(); }
  // "<path>: is not a regular file", "<path>: No such file or directory", ...
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  uint64_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  std::string path_;
  std::string error_;
  uint64_t size_ = 0;
  int fd_ = -1;
};

// Copies `from` into a new file `to`: fails when `to` exists (a symlink
// there included, which is never followed). The data go in blocks of
// kCopyBlockSize, so the file is never held whole; `keep_going`, asked after
// every block, may stop the copy. Before success the file and its
// filesystem are flushed to the device (fsync, syncfs: a boot loader reads
// the file as soon as it lands) and what landed is checked: its size, and its
// content read back against what was written. A failed copy leaves no
// partial target behind. Returns "" on success, otherwise the reason
// ("<to>: No space left on device").
inline constexpr size_t kCopyBlockSize = 65536;
std::string CopyToNewFile(SourceFile& from, const std::string& to,
                          const std::function<bool()>& keep_going = {});
// The same from a path (an empty file copies too); false on any failure.
bool CopyFileNoOverwrite(const std::string& from, const std::string& to);

// An output file of a fixed name ("kinoko", "C:\Dump_Data.csv") written so
// that nothing planted at that name is written through: the data go to a new
// file made beside it (O_CREAT | O_EXCL | O_NOFOLLOW under a fresh name, as
// mkstemp makes them), which Commit renames over the name once every write
// has succeeded. A symlink or another user's file at the name is replaced,
// never followed or overwritten in place; a folder that does not let the
// name be replaced is an error. Abandoned (not committed), the new file goes.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string path);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The stream to write to; nullptr when the new file could not be made.
  std::FILE* get() const { return file_; }
  // Flushes and closes the new file and puts it in place; false, with
  // error(), when any write failed or it could not be put in place.
  bool Commit();
  // "<path>: No space left on device"
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string temp_;
  std::string error_;
  std::FILE* file_ = nullptr;
};

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path);
// Writes a whole file (create or truncate); false on any failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);
// mkdir -p.
bool MakeDirs(const std::string& path);

}  // namespace platform
