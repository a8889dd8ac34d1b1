/*
 * Settles the command line first and only then builds the application object, whose Run result
 * becomes the exit code.
 */
#include "tivara_app.h"
#include "velka_cli/cli.h"

int main(int argc, char** argv) {
  // The program takes no arguments; --help and --version answer before any
  // window exists.
  CLI::App cli{"Nubrio, the bench tool of the Velka touch-panel controller board: firmware version-up "
               "(ARM and NXP images from the writeFile folder beside the program), with a diagnostic "
               "console, a script runner and a touch demo under the View menu. Runs against the simulated "
               "board unless VELKA_CMD_BACKEND names another backend; without a display on Qt's offscreen "
               "platform.",
               "nubrio"};
  velka_cli::Prepare(cli);
  // The test is for the presence of a code, not its value, so an exit code of 0 also ends the
  // program here.
  if (auto code = velka_cli::Parse(cli, argc, argv)) return *code;
  nubrio::CTivaraApp app;
  return app.Run(argc, argv);
}
