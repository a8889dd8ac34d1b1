/*
 * Gives a named lock that holds between processes and between threads of one process. The
 * constructor opens a lock file in the private folder from RuntimeDir; Lock and TryLock take the
 * thread mutex first and then flock the file. If the constructor fails, the reason stays in error_
 * and both return false. FlockHolder looks up who holds such a file.
 */
#include "platform/process_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// "" when `dir` is a directory of this user's that nobody else may enter.
std::string PrivateFolderProblem(const std::string& dir) {
  struct stat st{};
  // lstat, since stat would follow a link and judge its target instead.
  if (::lstat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return dir + ": is a symbolic link, not a private folder";
  if (!S_ISDIR(st.st_mode)) return dir + ": is not a folder";
  if (st.st_uid != ::getuid())
    return dir + ": belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(::getuid()) + ")";
  // Any group or other bit fails: 0750 & 077 leaves 050.
  if ((st.st_mode & 077) != 0) return dir + ": others may enter it (mode must be 0700)";
  return {};
}

}  // namespace

// Returns "" on failure, with the reason in `error` unless that is null.
std::string RuntimeDir(std::string* error) {
  std::string dir;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    dir = std::string(r) + "/velka";
  } else {
    dir = "/tmp/velka-" + std::to_string(getuid());
  }
  ::mkdir(dir.c_str(), 0700);  // EEXIST is fine if the folder passes the checks below
  if (std::string problem = PrivateFolderProblem(dir); !problem.empty()) {
    if (error) *error = std::move(problem);
    return {};
  }
  return dir;
}

// Returns 0 when nobody holds the lock or the holder cannot be found out.
int FlockHolder(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return 0;
  std::FILE* f = std::fopen("/proc/locks", "re");
  if (!f) return 0;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
  char line[256];
  int holder = 0;
  while (holder == 0 && std::fgets(line, sizeof line, f)) {
    char kind[16] = {}, rw[16] = {};
    int pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long long ino = 0;
    // Device numbers are hexadecimal, the inode decimal. A waiter's line has "->" before the kind,
    // which shifts the fields so that fewer than six match, and it is skipped.
    if (std::sscanf(line, "%*[^:]: %15s %*s %15s %d %x:%x:%llu", kind, rw, &pid, &maj, &min, &ino) != 6) continue;
    if (std::strcmp(kind, "FLOCK") == 0 && ino == st.st_ino && maj == major(st.st_dev) &&
        min == minor(st.st_dev))
      holder = pid;
  }
  std::fclose(f);
  return holder;
}

ProcessMutex::ProcessMutex(const std::string& name) {
  const std::string dir = RuntimeDir(&error_);
  if (dir.empty()) return;
  path_ = dir + "/" + name + ".lock";
  // Never through a symlink, and only a plain file of this user's.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = path_ + ": " + std::strerror(errno);
    return;
  }
  struct stat st{};
  // Checks the open descriptor, not the path, so the file examined is the one that will be locked.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    error_ = path_ + ": is not a lock file of this user's";
    ::close(fd_);
    fd_ = -1;
  }
}

ProcessMutex::~ProcessMutex() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProcessMutex::Lock() {
  if (fd_ < 0) return false;
  // flock belongs to the open file, which all threads share through fd_, so it would not keep them
  // apart; this mutex does.
  threads_.lock();
  int rc;
  do {
    // A signal may interrupt the wait, which then starts again.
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
  // Released last: a thread let in earlier could have its fresh flock dropped by this one's
  // LOCK_UN.
  threads_.unlock();
}

}  // namespace platform
