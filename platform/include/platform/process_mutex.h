// A mutex shared by every process of the user that asks for the same name
// ("FPGAUSB": the acquisition device may be used by several programs).
//
// Problem: a system-wide named mutex must keep two processes from
// interleaving their requests to one device, and a process that dies while
// holding it must not lock the device for everyone else.
// Solution: the mutex is an advisory lock (flock) on the file "<name>.lock"
// in the runtime folder ($XDG_RUNTIME_DIR/velka, or /tmp/velka-<uid> when
// that is unset). The folder is used only when it is this user's own: a
// directory (not a symlink) owned by the user with no access for others, so
// another user cannot plant the lock file and hold the lock; otherwise the
// mutex refuses with error() saying why. The kernel drops the lock when the holder's file is closed,
// which includes the holder's death. flock belongs to an open file, so each
// instance opens its own; threads of one process that share an instance are
// serialised by an in-process mutex in front of the lock.
#pragma once

#include <mutex>
#include <string>

namespace platform {

// The folder for locks and sockets of this user; created (mode 0700) on
// first use. "" when the folder exists but is not private to the user (or
// cannot be made), with `error` saying why.
std::string RuntimeDir(std::string* error = nullptr);

// The process that holds the flock on the open file `fd`, as /proc/locks
// lists it; 0 when none is listed (or the holder is out of sight).
int FlockHolder(int fd);

class ProcessMutex {
 public:
  // Opens (creating if needed) the lock file; ok() says whether that worked.
  explicit ProcessMutex(const std::string& name);
  ~ProcessMutex();
  ProcessMutex(const ProcessMutex&) = delete;
  ProcessMutex& operator=(const ProcessMutex&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Why the mutex is not ok.
  const std::string& error() const { return error_; }
  // The process holding the lock (see FlockHolder).
  int Holder() const { return fd_ >= 0 ? FlockHolder(fd_) : 0; }
  // Waits without limit; false when the lock cannot be taken (no file).
  bool Lock();
  // Takes the lock only if nobody holds it.
  bool TryLock();
  void Unlock();

 private:
  std::string path_;
  std::string error_;
  int fd_ = -1;
  std::mutex threads_;  // serialises the threads of this process that use this instance
};

}  // namespace platform
