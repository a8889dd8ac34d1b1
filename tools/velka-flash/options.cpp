/*
 * Turns the command line into FlashOptions or an exit code, using the CLI11 parser. AddOptions
 * binds each option to a field, so parsing writes straight into the caller's struct and the parser
 * itself enforces which options exclude or need each other. ParseCommandLine prepares the app,
 * adds the options, parses, and then makes the one check left to it: that the line asks for
 * something to do.
 */
#include "options.h"

#include <cstdio>

#include "velka_cli/cli.h"

namespace velka_flash {

// The app keeps references to o, in the bound fields and in the callbacks, so o must live until
// parsing is over.
void AddOptions(CLI::App& app, FlashOptions& o) {
  app.description(
      "Flashes the Velka controller board from the shell, with the update procedures of "
      "Nubrio's version-up panel: the ARM image through the controller's flash commands, the "
      "NXP image through the boot loader's removable drive, or both (ARM first, NXP only after "
      "the ARM update succeeded). Runs against the simulated board unless VELKA_CMD_BACKEND "
      "names another backend. Every run writes its log to $XDG_STATE_HOME/velka/.");
  auto* arm = app.add_option("--arm", o.arm, "ARM image to flash (262144 bytes, or 524288 of which the first half)")
                  ->type_name("FILE")
                  ->check(velka_cli::NotAnOption());
  auto* nxp = app.add_option("--nxp", o.nxp, "NXP image to copy onto the boot loader's drive")
                  ->type_name("FILE")
                  ->check(velka_cli::NotAnOption());
  auto* list = app.add_flag("--list", o.list, "List the boards and boot-loader drives in view, then exit");
  // A run either lists or flashes: --list together with an image is a usage error.
  list->excludes(arm)->excludes(nxp);
  app.add_option("--drive", o.drive, "Boot-loader drive to use (its mount point) when several are present")
      ->type_name("PATH")
      ->check(velka_cli::NotAnOption())
      ->needs(nxp);
  app.add_option("--wait", o.wait_seconds, "Wait up to SECONDS for the board to answer (default 0: look once)")
      ->type_name("SECONDS")
      ->check(velka_cli::NumberIn(0, kMaxWaitSeconds));
  // --quiet and --json set the same field, so the later one would silently win if both were let
  // through; the exclusion below prevents that. --json with --verbose is allowed, and verbose then
  // changes nothing, since JSON carries the log lines anyway.
  auto* quiet = app.add_flag_callback("--quiet,-q", [&o] { o.style = OutputStyle::kQuiet; },
                                      "Print nothing but errors");
  auto* json = app.add_flag_callback("--json", [&o] { o.style = OutputStyle::kJson; },
                                     "Print one JSON object per event on stdout");
  auto* verbose = app.add_flag("--verbose,-v", o.verbose, "Also print the update's log lines");
  quiet->excludes(json)->excludes(verbose);
  app.footer(
      "Progress shows as a bar per phase (ARM erase and write, NXP copy, then the board's verify: "
      "it restarts and answers its version) on a terminal and as plain lines otherwise.\n\n"
      "Exit status:\n"
      "  0    success: every image flashed and the board answered afterwards\n"
      "  1    an update step failed\n"
      "  64   bad command line\n"
      "  65   an image was refused (missing, unreadable, empty or of the wrong length); the board was not touched\n"
      "  69   no board answered (within --wait), or several boot-loader drives and no --drive\n"
      "  130  interrupted (SIGINT): the update was cancelled as Cancel does\n\n"
      "Example:\n"
      "  velka-flash --arm writeFile/ROM/velka_arm.bin --nxp writeFile/NXP/velka_nxp.bin");
}

std::optional<int> ParseCommandLine(int argc, char** argv, FlashOptions& options) {
  CLI::App app{"", "velka-flash"};
  velka_cli::Prepare(app);
  AddOptions(app, options);
  // A value here means the program is to end with it, whether after --help or after a bad line;
  // options may then be only partly filled.
  if (auto code = velka_cli::Parse(app, argc, argv)) return code;
  // FlashRun relies on this check: without a path or --list, Flash would take the missing ARM
  // image to mean an NXP run with an empty path.
  if (!options.list && options.arm.empty() && options.nxp.empty()) {
    std::fprintf(stderr, "velka-flash: nothing to do: give --arm FILE, --nxp FILE or --list\n"
                         "Try 'velka-flash --help' for more information.\n");
    return kExitUsage;
  }
  return std::nullopt;
}

}  // namespace velka_flash
