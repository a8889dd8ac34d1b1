// script-runner: runs one script file to its end against the command library
// (the simulated controller unless VELKA_CMD_BACKEND names another), with the
// runner panel's timing: one line per pass, real waits.
//
// Standard output receives every log line as the main log shows it, standard
// error every message box text. Exit status: 0 when the script ended through
// end or its last line, 1 when it stopped on an error, 2 when it could not be
// loaded, 64 for a wrong command line.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "run_loop.h"
#include "script_action.h"

namespace {

constexpr int kExitEnded = 0, kExitError = 1, kExitNotLoaded = 2, kExitUsage = 64;

class TerminalOwner : public nubrio::CLoopOwner {
 public:
  explicit TerminalOwner(bool monitor) : monitor_(monitor) {}

  void MonitorEcho(const std::string& line) override {
    if (monitor_) Print(stderr, "> " + line);
  }
  // The log primitives are called with the "AppLog" mutex held.
  void AppendLogLine(const std::string& line) override { Print(stdout, line); }
  void QueueLogLine(const std::string& line) override { Print(stdout, line); }
  void ClearLog() override {}  // a terminal keeps what it has shown
  void ShowMessage(const std::string& text) override { Print(stderr, text); }

 private:
  void Print(std::FILE* f, const std::string& line) {
    std::lock_guard<std::mutex> g(print_mutex_);
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fflush(f);
  }
  const bool monitor_;
  std::mutex print_mutex_;  // keeps lines whole: message boxes come from two threads
};

void Usage() {
  std::fputs(
      "usage: script-runner [--monitor] [--traditional] [--serial-mode N] SCRIPT\n"
      "  --monitor        echo every executed line to standard error as \"> line\"\n"
      "  --traditional    touch reports in the traditional TP PLOT format\n"
      "  --serial-mode N  serial mode the handler assumes before setserialmode (0 to 3)\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  // Multibyte characters in scripts follow the user's locale.
  std::setlocale(LC_CTYPE, "");
  bool monitor = false, traditional = false;
  int serial_mode = 0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--monitor")) {
      monitor = true;
    } else if (!std::strcmp(argv[i], "--traditional")) {
      traditional = true;
    } else if (!std::strcmp(argv[i], "--serial-mode") && i + 1 < argc) {
      serial_mode = std::atoi(argv[++i]);
    } else if (argv[i][0] == '-' || path) {
      Usage();
      return kExitUsage;
    } else {
      path = argv[i];
    }
  }
  if (!path) {
    Usage();
    return kExitUsage;
  }

  TerminalOwner owner(monitor);
  owner.SetTraditionalFormat(traditional);
  owner.SetSerialMode(serial_mode);
  nubrio::CScriptAction action(&owner);
  if (!action.Load(path)) return kExitNotLoaded;
  owner.Run(action);
  return action.EndedNormally() ? kExitEnded : kExitError;
}
