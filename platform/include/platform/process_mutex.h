// A mutex shared by every process of the user that asks for the same name
// ("FPGAUSB": the acquisition device may be used by several programs).
//
// Problem: a system-wide named mutex must keep two processes from
// interleaving their requests to one device, and a process that dies while
// holding it must not lock the device for everyone else.
// Solution: the mutex is an advisory lock (flock) on the file "<name>.lock"
// in the runtime folder ($XDG_RUNTIME_DIR/velka, or /tmp/velka-<uid> when
// that is unset). The kernel drops the lock when the holder's file is closed,
// which includes the holder's death. flock belongs to an open file, so each
// instance opens its own; threads of one process that share an instance are
// serialised by an in-process mutex in front of the lock.
#pragma once

#include <mutex>
#include <string>

namespace platform {

// The folder for locks and sockets of this user; created on first use.
std::string RuntimeDir();

class ProcessMutex {
 public:
  // Opens (creating if needed) the lock file; ok() says whether that worked.
  explicit ProcessMutex(const std::string& name);
  ~ProcessMutex();
  ProcessMutex(const ProcessMutex&) = delete;
  ProcessMutex& operator=(const ProcessMutex&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Waits without limit; false when the lock cannot be taken (no file).
  bool Lock();
  // Takes the lock only if nobody holds it.
  bool TryLock();
  void Unlock();

 private:
  std::string path_;
  int fd_ = -1;
  std::mutex threads_;  // serialises the threads of this process that use this instance
};

}  // namespace platform
