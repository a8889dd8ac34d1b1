// velka-flash: flashes the Velka controller board from the shell with the
// version-up panel's update procedures (see --help and the manual page).
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "flash_run.h"
#include "options.h"
#include "output.h"

namespace {

// SIGINT's handler only writes a byte here; a thread of the program reads it
// and cancels the run, which a signal handler must not do itself.
int g_interrupt_pipe[2] = {-1, -1};

void OnInterrupt(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(g_interrupt_pipe[1], &c, 1);
  // A second Ctrl-C ends the program at once.
  signal(SIGINT, SIG_DFL);
}

}  // namespace

int main(int argc, char** argv) {
  velka_flash::FlashOptions options;
  if (auto code = velka_flash::ParseCommandLine(argc, argv, options)) return *code;
  auto out = velka_flash::MakeOutput(options.style, options.verbose, stdout, stderr);
  velka_flash::FlashRun run(options, *out);

  if (pipe2(g_interrupt_pipe, O_CLOEXEC) != 0) {
    std::perror("velka-flash: pipe");
    return velka_flash::kExitFailed;
  }
  std::thread watcher([&run] {
    char c;
    // A 1 is SIGINT; the 0 written below, the end of the run.
    if (read(g_interrupt_pipe[0], &c, 1) == 1 && c == 1) run.Interrupt();
  });
  struct sigaction sa{};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);

  const int code = run.Run();

  signal(SIGINT, SIG_IGN);
  const char end = 0;
  [[maybe_unused]] ssize_t n = write(g_interrupt_pipe[1], &end, 1);
  watcher.join();
  return code;
}
