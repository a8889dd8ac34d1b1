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
// which always holds the latest plot. Exit code: gnuplot's, or 1 when
// gnuplot cannot be started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"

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

int Headless() {
  // gnuplot may end before we do (an "exit" line); its pipe then only fails.
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = PlotDir();
  platform::MakeDirs(dir);
  const std::string png = dir + "/plot.png";

  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pgnuplot: pipe");
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  char arg0[] = "gnuplot";
  char* argv[] = {arg0, nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    std::fprintf(stderr, "pgnuplot: cannot start gnuplot: %s\n", std::strerror(rc));
    close(fds[1]);
    return 1;
  }
  FILE* to = fdopen(fds[1], "w");
  std::fprintf(to, "set terminal pngcairo size 800,600\n");
  std::fflush(to);
  std::fprintf(stderr, "pgnuplot: no display; plots go to %s\n", png.c_str());

  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  while ((n = getline(&buf, &cap, stdin)) > 0) {
    std::string line(buf, static_cast<size_t>(n));
    if (IsPlotCommand(line)) {
      std::fprintf(to, "set output %s\n", Quoted(png).c_str());
      std::fputs(line.c_str(), to);
      if (line.back() != '\n') std::fputc('\n', to);
      std::fputs("set output\n", to);  // closes the file: the picture is complete
    } else {
      std::fputs(line.c_str(), to);
    }
    std::fflush(to);
  }
  std::free(buf);
  std::fclose(to);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main() {
  if (HasDisplay()) {
    char arg0[] = "gnuplot";
    char* argv[] = {arg0, nullptr};
    execvp("gnuplot", argv);
    std::fprintf(stderr, "pgnuplot: cannot start gnuplot: %s\n", std::strerror(errno));
    return 1;
  }
  return Headless();
}
