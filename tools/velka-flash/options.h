// velka-flash's command line: what to flash, how to report it, and the exit
// codes it ends with.
#pragma once

#include "velka_cli/cli.h"

#include <optional>
#include <string>

namespace velka_flash {

// Documented in --help and the manual page; the values follow sysexits.h
// where it has one, and the shell's 128 + signal for the interrupt.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,         // an update step failed
  kExitUsage = velka_cli::kExitUsage,  // bad command line
  kExitRefused = 65,       // an image was refused before the board was touched (EX_DATAERR)
  kExitNoBoard = 69,       // no board answered, or no boot-loader drive to use (EX_UNAVAILABLE)
  kExitInterrupted = 130,  // SIGINT: the update was cancelled
};

enum class OutputStyle {
  kAuto,   // bars on a terminal, plain lines otherwise
  kLines,  // plain lines
  kJson,   // one JSON object per event
  kQuiet,  // nothing but errors
};

struct FlashOptions {
  std::string arm, nxp;  // image files; empty: not flashed
  bool list = false;
  std::string drive;  // the boot-loader drive to use; empty: the only one
  // How long to wait for the board to answer; 0 looks once.
  unsigned wait_seconds = 0;
  OutputStyle style = OutputStyle::kAuto;
  bool verbose = false;  // the log lines too
};

// Largest --wait: a day is longer than any bench waits for a board.
inline constexpr unsigned kMaxWaitSeconds = 86400;

// Adds velka-flash's options to `app` (which velka_cli::Prepare has set up).
void AddOptions(CLI::App& app, FlashOptions& options);

// The whole command line: nullopt when velka-flash goes on with `options`,
// otherwise its exit code (--help, --version, or a bad line, reported).
std::optional<int> ParseCommandLine(int argc, char** argv, FlashOptions& options);

}  // namespace velka_flash
