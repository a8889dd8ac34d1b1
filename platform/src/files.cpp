#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Name order without regard to ASCII case; names equal but for case go in
// byte order, so upper case comes first ("FW.BIN" before "fw.bin").
bool CaseBlindLess(const std::string& a, const std::string& b) {
  const auto folded = [](char x, char y) {
    return static_cast<unsigned char>(AsciiLower(x)) < static_cast<unsigned char>(AsciiLower(y));
  };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

}  // namespace

std::optional<std::string> FindFirst(const std::string& dir, const std::string& pattern) {
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    struct stat st{};
    if (stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  if (names.empty()) return std::nullopt;
  return *std::min_element(names.begin(), names.end(), CaseBlindLess);
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

namespace {

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads up to `n` bytes at `offset`; fewer only at the end of the file.
ssize_t ReadAt(int fd, uint8_t* p, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

std::string Reason(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Compares what `out` holds with `in`, block by block. The target's cached
// pages are dropped first, so its bytes come back from the device where the
// filesystem allows.
std::string CheckLanded(int in, int out, uint64_t size, const std::string& to) {
  posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
  std::vector<uint8_t> a(kCopyBlockSize), b(kCopyBlockSize);
  for (uint64_t off = 0; off < size; off += kCopyBlockSize) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kCopyBlockSize, size - off));
    const ssize_t ra = ReadAt(in, a.data(), n, off);
    const ssize_t rb = ReadAt(out, b.data(), n, off);
    if (rb < 0) return Reason(to, errno);
    if (ra != static_cast<ssize_t>(n) || rb != static_cast<ssize_t>(n) ||
        std::memcmp(a.data(), b.data(), n) != 0)
      return to + ": what landed differs from the image";
  }
  return {};
}

}  // namespace

SourceFile::SourceFile(const std::string& path, bool may_be_empty) : path_(path) {
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = Reason(path, errno);
    return;
  }
  struct stat st{};
  if (fstat(fd_, &st) != 0) {
    error_ = Reason(path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    error_ = path + ": is not a regular file";
  } else if (st.st_size <= 0 && !may_be_empty) {
    error_ = path + ": is empty";
  } else if (st.st_size > 0) {
    size_ = static_cast<uint64_t>(st.st_size);
    // A regular file reads the same either way; back to ordinary reads.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    // One byte read, so a file that opens but cannot be read (a failing
    // medium) fails here rather than after the drive was touched.
    uint8_t probe;
    if (ReadAt(fd_, &probe, 1, 0) != 1) error_ = Reason(path, errno ? errno : EIO);
  }
  if (!error_.empty()) {
    close(fd_);
    fd_ = -1;
  }
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) close(fd_);
}

std::string CopyToNewFile(SourceFile& from, const std::string& to,
                          const std::function<bool()>& keep_going) {
  if (!from.ok()) return from.error();
  const int out = open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return Reason(to, errno);
  struct stat made{};
  fstat(out, &made);
  std::string error;
  std::vector<uint8_t> buf(kCopyBlockSize);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t r = ReadAt(from.fd(), buf.data(), buf.size(), copied);
    if (r < 0) {
      error = Reason(from.path(), errno);
      break;
    }
    if (r == 0) break;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(r))) {
      error = Reason(to, errno);
      break;
    }
    copied += static_cast<uint64_t>(r);
    if (keep_going && !keep_going()) {
      error = to + ": copy stopped";
      break;
    }
  }
  if (error.empty() && copied != from.size())
    error = from.path() + ": changed while it was copied (" + std::to_string(copied) + " of " +
            std::to_string(from.size()) + " bytes)";
  // The target counts only once its data and the filesystem are on the device.
  if (error.empty() && fsync(out) != 0) error = Reason(to, errno);
  if (error.empty() && syncfs(out) != 0) error = Reason(to, errno);
  if (error.empty()) error = CheckLanded(from.fd(), out, copied, to);
  if (close(out) != 0 && error.empty()) error = Reason(to, errno);
  // Still the file this copy made, under its name: a drive that went away
  // (or a file replaced behind us) is no copy.
  struct stat now{};
  const bool ours = lstat(to.c_str(), &now) == 0 && now.st_ino == made.st_ino && now.st_dev == made.st_dev;
  if (error.empty() && !ours) error = to + ": is no longer on the drive";
  if (error.empty() && static_cast<uint64_t>(now.st_size) != copied)
    error = to + ": holds " + std::to_string(now.st_size) + " bytes, not " + std::to_string(copied);
  if (!error.empty() && ours) unlink(to.c_str());
  return error;
}

bool CopyFileNoOverwrite(const std::string& from, const std::string& to) {
  SourceFile source(from, /*may_be_empty=*/true);
  return CopyToNewFile(source, to).empty();
}

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {
  std::string pattern = path_ + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error_ = Reason(path_, errno);
    return;
  }
  temp_ = pattern;
  // mkstemp makes it 0600; an output file is as readable as any other.
  fchmod(fd, 0644);
  file_ = fdopen(fd, "w");
  if (!file_) {
    error_ = Reason(path_, errno);
    close(fd);
    unlink(temp_.c_str());
  }
}

ReplacementFile::~ReplacementFile() {
  if (!file_) return;
  std::fclose(file_);
  unlink(temp_.c_str());
}

bool ReplacementFile::Commit() {
  if (!file_) return false;
  std::FILE* f = file_;
  file_ = nullptr;
  // A write that failed earlier left its errno (a stream keeps only the flag).
  const bool written = std::ferror(f) == 0 && std::fflush(f) == 0;
  const int write_errno = errno ? errno : EIO;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    error_ = Reason(path_, written ? errno : write_errno);
  } else if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    error_ = Reason(path_, errno);
  } else {
    return true;
  }
  unlink(temp_.c_str());
  return false;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  bool err = std::ferror(f) != 0;
  std::fclose(f);
  if (err) return std::nullopt;
  return data;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  // Written over the old contents and cut to length afterwards: truncating a
  // file to nothing first makes the file system give up its blocks and find
  // new ones (on ext4 also flush them at close), some 0.4 ms for the 256 KiB
  // of flash the simulated board keeps, against a few tens of microseconds.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n == 0 || errno != EINTR)
      ok = false;
  }
  // Only a regular file has a length to cut.
  struct stat st{};
  if (ok && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      ftruncate(fd, static_cast<off_t>(data.size())) != 0)
    ok = false;
  if (close(fd) != 0) ok = false;
  return ok;
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    cur = path.substr(0, j);
    if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    i = j + 1;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
