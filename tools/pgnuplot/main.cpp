// pgnuplot: the gnuplot pipe front end that Nubrio starts from its own
// folder. It runs the system's gnuplot on the commands it reads from its
// standard input.
//
// With a display (DISPLAY or WAYLAND_DISPLAY set) it becomes gnuplot itself,
// so every plot shows in gnuplot's own interactive window. Without one it
// sits between the pipe and gnuplot: gnuplot draws with its PNG terminal,
// and every plot command is wrapped so that the plot lands in
//   $VELKA_PLOT_DIR/plot.png   (default $XDG_DATA_HOME/velka/plots/plot.png,
//                               XDG_DATA_HOME defaulting to ~/.local/share)
// which always holds the latest good plot: each plot is drawn into a
// temporary file beside it, which replaces plot.png only when gnuplot drew
// it without an error. gnuplot's own output never reaches the terminal (a
// PNG terminal without an output file writes the picture there). Exit code:
// gnuplot's; 1 when gnuplot cannot be started or the plot folder cannot be
// written; 64 for any argument (it takes none but --help and --version).
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "velka_cli/cli.h"

extern char** environ;

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

std::string PlotDir() {
  if (const char* d = std::getenv("VELKA_PLOT_DIR"); d && *d) return d;
  return platform::DataHome() + "/velka/plots";
}

// A name inside gnuplot's single quotes, where a quote is written twice.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// "plot", "splot" or "replot" as the line's first word.
bool IsPlotCommand(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  size_t j = line.find_first_of(" \t;", i);
  const std::string word = line.substr(i, j == std::string::npos ? std::string::npos : j - i);
  return word == "plot" || word == "splot" || word == "replot";
}

// The line gnuplot prints after each wrapped plot, with its error number
// (0: the plot was drawn). The byte 1 keeps it apart from anything a plot
// could print.
constexpr char kDoneMark[] = "\001pgnuplot-done ";

// Reads gnuplot's output up to the next done line; its error number, or -1
// when gnuplot has gone. Everything else gnuplot writes there is dropped.
int AwaitPlot(FILE* from) {
  char* buf = nullptr;
  size_t cap = 0;
  int result = -1;
  while (getline(&buf, &cap, from) > 0) {
    if (std::strncmp(buf, kDoneMark, sizeof kDoneMark - 1) == 0) {
      result = std::atoi(buf + sizeof kDoneMark - 1);
      break;
    }
  }
  std::free(buf);
  return result;
}

int Headless() {
  // gnuplot may end before we do (an "exit" line); its pipe then only fails.
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = PlotDir();
  const std::string png = dir + "/plot.png";
  // The picture in the making, beside plot.png so that the rename is atomic.
  std::string part = dir + "/.plot.png.XXXXXX";
  int part_fd = platform::MakeDirs(dir) ? mkstemp(part.data()) : -1;
  if (part_fd < 0) {
    std::fprintf(stderr, "pgnuplot: cannot write plots into %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  close(part_fd);

  int to_fds[2], from_fds[2];
  if (pipe2(to_fds, O_CLOEXEC) != 0 || pipe2(from_fds, O_CLOEXEC) != 0) {
    std::perror("pgnuplot: pipe");
    unlink(part.c_str());
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  char arg0[] = "gnuplot";
  char* argv[] = {arg0, nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_fds[0]);
  close(from_fds[1]);
  if (rc != 0) {
    std::fprintf(stderr, "pgnuplot: cannot start gnuplot: %s\n", std::strerror(rc));
    close(to_fds[1]);
    close(from_fds[0]);
    unlink(part.c_str());
    return 1;
  }
  FILE* to = fdopen(to_fds[1], "w");
  FILE* from = fdopen(from_fds[0], "r");
  std::fprintf(to, "set terminal pngcairo size 800,600\nset print '-'\n");
  std::fflush(to);
  std::fprintf(stderr, "pgnuplot: no display; plots go to %s\n", png.c_str());

  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  bool gone = false;
  while (!gone && (n = getline(&buf, &cap, stdin)) > 0) {
    std::string line(buf, static_cast<size_t>(n));
    if (line.back() != '\n') line += '\n';
    if (!IsPlotCommand(line)) {
      std::fputs(line.c_str(), to);
      std::fflush(to);
      continue;
    }
    std::fprintf(to, "set output %s\n", Quoted(part).c_str());
    std::fputs(line.c_str(), to);
    // "set output" closes the file: the picture is complete.
    std::fprintf(to, "set output\nprint sprintf(\"%s%%d\", GPVAL_ERRNO)\nreset errors\n", kDoneMark);
    std::fflush(to);
    const int error = AwaitPlot(from);
    gone = error < 0;
    if (error == 0 && rename(part.c_str(), png.c_str()) != 0) {
      std::fprintf(stderr, "pgnuplot: cannot replace %s: %s\n", png.c_str(), std::strerror(errno));
    }
  }
  std::free(buf);
  std::fclose(to);
  // What gnuplot still says until it ends is dropped like the rest.
  while (AwaitPlot(from) >= 0) {
  }
  std::fclose(from);
  unlink(part.c_str());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"The gnuplot pipe front end that Nubrio's graph starts from its own folder: runs the "
               "system's gnuplot on the commands it reads from standard input. With a display gnuplot "
               "shows the plots in its own window; without one each plot is drawn into "
               "$VELKA_PLOT_DIR/plot.png (default $XDG_DATA_HOME/velka/plots), which keeps the last good plot.",
               "pgnuplot"};
  velka_cli::Prepare(app);
  app.footer("Exit status: gnuplot's; 1 when gnuplot cannot be started or the plot folder cannot be written; "
             "64 bad command line.");
  if (auto code = velka_cli::Parse(app, argc, argv)) return *code;
  if (HasDisplay()) {
    char arg0[] = "gnuplot";
    char* argv[] = {arg0, nullptr};
    execvp("gnuplot", argv);
    std::fprintf(stderr, "pgnuplot: cannot start gnuplot: %s\n", std::strerror(errno));
    return 1;
  }
  return Headless();
}
