// script-runner: runs one script file to its end against the command library
// (the simulated controller unless VELKA_CMD_BACKEND names another), with the
// runner panel's timing: one line per pass, real waits.
//
// Standard output receives every log line as the main log shows it, standard
// error every message box text. Exit status: 0 when the script ended through
// end or its last line, 1 when it stopped on an error, 2 when it could not be
// loaded, 64 for a wrong command line (see --help).
#include <clocale>
#include <cstdio>
#include <mutex>
#include <string>

#include "run_loop.h"
#include "script_action.h"
#include "velka_cli/cli.h"

namespace {

constexpr int kExitEnded = 0, kExitError = 1, kExitNotLoaded = 2;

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

}  // namespace

int main(int argc, char** argv) {
  // Multibyte characters in scripts follow the user's locale.
  std::setlocale(LC_CTYPE, "");
  bool monitor = false, traditional = false;
  int serial_mode = 0;
  std::string path;
  CLI::App app{"Runs a controller script (the language of Nubrio's script engine) to its end against the "
               "command library, the simulated board unless VELKA_CMD_BACKEND names another. Log lines go "
               "to standard output as the main log shows them, message-box texts to standard error.",
               "script-runner"};
  velka_cli::Prepare(app);
  app.add_option("SCRIPT", path, "The script file")->required()->check(velka_cli::NotAnOption());
  app.add_flag("--monitor", monitor, "Echo every executed line to standard error as \"> line\"");
  app.add_flag("--traditional", traditional, "Touch reports in the traditional TP PLOT format");
  app.add_option("--serial-mode", serial_mode, "Serial mode the handler assumes before setserialmode")
      ->type_name("N")
      ->check(velka_cli::NumberIn(0, 3));
  app.footer(
      "Exit status:\n"
      "  0   the script ended through end or its last line\n"
      "  1   it stopped on an error\n"
      "  2   it could not be loaded\n"
      "  64  bad command line\n\n"
      "Example:\n"
      "  script-runner tools/script-runner/example.txt");
  if (auto code = velka_cli::Parse(app, argc, argv)) return *code;

  TerminalOwner owner(monitor);
  owner.SetTraditionalFormat(traditional);
  owner.SetSerialMode(serial_mode);
  nubrio::CScriptAction action(&owner);
  if (!action.Load(path)) return kExitNotLoaded;
  owner.Run(action);
  return action.EndedNormally() ? kExitEnded : kExitError;
}
