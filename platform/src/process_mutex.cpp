#include "platform/process_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string RuntimeDir() {
  std::string dir;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    dir = std::string(r) + "/velka";
  } else {
    dir = "/tmp/velka-" + std::to_string(getuid());
  }
  ::mkdir(dir.c_str(), 0700);  // EEXIST is fine
  return dir;
}

ProcessMutex::ProcessMutex(const std::string& name) : path_(RuntimeDir() + "/" + name + ".lock") {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

ProcessMutex::~ProcessMutex() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcessMutex::Lock() {
  if (fd_ < 0) return false;
  threads_.lock();
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    threads_.unlock();
    return false;
  }
  return true;
}

bool ProcessMutex::TryLock() {
  if (fd_ < 0 || !threads_.try_lock()) return false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    threads_.unlock();
    return false;
  }
  return true;
}

void ProcessMutex::Unlock() {
  ::flock(fd_, LOCK_UN);
  threads_.unlock();
}

}  // namespace platform
