#include "gnuplot_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"

extern char** environ;

namespace nubrio {
namespace {

// The name gnuplot reads inside single quotes, where a quote is written twice.
std::string QuotedForGnuplot(const std::string& path) {
  std::string out;
  for (char c : path) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// Writes to a pipe whose reader may have gone: SIGPIPE is held back for
// this thread during the write and a SIGPIPE it raised is taken away
// before the mask is restored, so the process never dies of it.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return n;
}

// Without a pipe to gnuplot the program does not go on.
[[noreturn]] void NoPipe() {
  std::fputs("pipe error\n", stdout);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

CGnuplotPipe::CGnuplotPipe() : CGnuplotPipe(platform::ExeDir() + "/pgnuplot") {}

CGnuplotPipe::CGnuplotPipe(const std::string& front_end) {
  data_path_ = platform::MapWindowsPath(DataFileWindowsName());
  // The drive's folder may not exist yet on a fresh machine.
  const std::string dir = platform::DirName(data_path_);
  if (!dir.empty()) platform::MakeDirs(dir);
  Start(front_end);
  std::lock_guard<std::mutex> lock(mutex_);
  for (int n = 1; n <= 10; ++n) Send("set style line %2d linetype %2d linewidth 2", n, n);
}

CGnuplotPipe::~CGnuplotPipe() {
  std::lock_guard<std::mutex> lock(mutex_);
  Send("exit");
  close(pipe_fd_);
  pipe_fd_ = -1;
  if (child_ > 0) {
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Only now: gnuplot reads the data file when it comes to the plot command,
  // which may be after the last command was sent.
  platform::DeleteFile(data_path_);
}

std::string CGnuplotPipe::DataFileWindowsName() const {
  return file_prefix_ + std::to_string(file_number_) + ".dat";
}

void CGnuplotPipe::Start(const std::string& front_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) NoPipe();
  // A program started with its standard descriptors closed gets the pipe
  // there; moved above them, the child's standard input is set up alike.
  for (int& fd : fds) {
    if (fd > STDERR_FILENO) continue;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    fd = moved;
  }
  if (fds[0] < 0 || fds[1] < 0) NoPipe();
  pipe_fd_ = fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 0 clears close-on-exec there; both pipe ends close at exec,
  // and so does every other descriptor of ours above the standard three.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  char arg0[] = "pgnuplot";
  char* argv[] = {arg0, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, front_end.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without a reader the pipe stays open for writing: the commands are lost,
  // as when the front end is there but ends.
  close(fds[0]);
  if (rc != 0) {
    std::fprintf(stderr, "Graph: cannot start %s: %s\n", front_end.c_str(), std::strerror(rc));
    return;
  }
  child_ = pid;
}

void CGnuplotPipe::Send(const char* fmt, ...) {
  char buf[kCommandSize + 1];  // the command and its line end
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, kCommandSize, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = std::min(static_cast<size_t>(n), kCommandSize - 1);
  buf[len++] = '\n';
  WriteWhole(buf, len);
}

void CGnuplotPipe::WriteWhole(const char* data, size_t size) {
  while (size > 0 && pipe_fd_ >= 0) {
    const ssize_t n = WriteNoSigpipe(pipe_fd_, data, size);
    if (n <= 0) return;  // the reader has gone: the rest is lost
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void CGnuplotPipe::SetView(int rot_x, int rot_z) {
  std::lock_guard<std::mutex> lock(mutex_);
  Send("set view %d,%d", rot_x, rot_z);
}

void CGnuplotPipe::SetXRange(float low, float high) { SendRange('x', low, high); }

void CGnuplotPipe::SetYRange(float low, float high) { SendRange('y', low, high); }

void CGnuplotPipe::SetZRange(float low, float high) { SendRange('z', low, high); }

void CGnuplotPipe::SendRange(char axis, float low, float high) {
  std::lock_guard<std::mutex> lock(mutex_);
  Send("set %crange [%f:%f]", axis, low, high);
}

void CGnuplotPipe::FreeZRange() {
  std::lock_guard<std::mutex> lock(mutex_);
  Send("set zrange [*:*]");
}

void CGnuplotPipe::SetMarker(const std::string& label, int x, int y, int z) {
  std::lock_guard<std::mutex> lock(mutex_);
  Send("set arrow 1 front from screen 0.55, 0.91 to %d, %d, %d", x, y, z);
  Send("set label 1 '%s(%d,%d,%d)' at screen 0.5, 0.94", label.c_str(), x, y, z);
}

void CGnuplotPipe::ClearMarker() {
  std::lock_guard<std::mutex> lock(mutex_);
  Send("unset arrow 1");
  Send("unset label 1");
}

void CGnuplotPipe::PlotXYZ(const float* x, const float* y, const float* z, int row_length,
                           int count) {
  const int n = count > 0 ? count : 0;
  PlotXYZ(x, x + n, y, y + n, z, z + n, row_length);
}

// Each plot is written to a new file beside the data file and then renamed
// over it: gnuplot may still be reading the previous plot's file when the
// next map comes, and keeps reading that one whole.
FILE* CGnuplotPipe::OpenDataFile() {
  data_file_ = std::make_unique<platform::ReplacementFile>(data_path_);
  FILE* f = data_file_->get();
  if (!f) {
    data_file_.reset();
    std::fputs("Error! (@PlotXYZ)\n", stdout);
    std::fflush(stdout);
  }
  return f;
}

void CGnuplotPipe::WritePoint(FILE* f, double x, double y, double z) {
  // A text stream's default for a number: general format, 6 significant
  // digits (to_chars with a precision prints as "%.6g" does).
  char line[3 * 32];
  char* p = line;
  char* const end = line + sizeof line;
  p = std::to_chars(p, end, x, std::chars_format::general, 6).ptr;
  *p++ = ' ';
  p = std::to_chars(p, end, y, std::chars_format::general, 6).ptr;
  *p++ = ' ';
  p = std::to_chars(p, end, z, std::chars_format::general, 6).ptr;
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(p - line), f);
}

void CGnuplotPipe::FinishPlot(FILE*) {
  // All of the file is in place before gnuplot is told to read it.
  const bool complete = data_file_->Commit();
  data_file_.reset();
  if (!complete) {
    std::fputs("Error! (@PlotXYZ)\n", stdout);
    std::fflush(stdout);
    return;
  }
  Send("set hidden3d");
  Send("splot '%s' notitle with pm3d", QuotedForGnuplot(data_path_).c_str());
}

void CGnuplotPipe::DumpToFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  platform::ReplacementFile out(platform::MapWindowsPath(name));
  FILE* in = std::fopen(data_path_.c_str(), "rb");
  bool ok = out.get() && in;
  if (ok) {
    char block[kDumpBlock];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) std::fwrite(block, 1, n, out.get());
    ok = std::ferror(in) == 0;
  }
  if (in) std::fclose(in);
  if (!ok || !out.Commit()) {
    std::fputs("Error! (@DumpToFile)\n", stdout);
    std::fflush(stdout);
  }
}

}  // namespace nubrio
