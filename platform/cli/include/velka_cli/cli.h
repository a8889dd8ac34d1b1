// What every command-line program of the bench shares: the version text,
// the exit code of a bad command line, and CLI11 set up to follow the
// conventions Linux users know (--help on stdout with exit 0, --version,
// a bad line rejected with a message on stderr and exit 64).
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace velka_cli {

// EX_USAGE of sysexits.h: the command line was wrong.
inline constexpr int kExitUsage = 64;

// "velka-flash (Velka bench tool) 0.1.0"
std::string VersionText(const std::string& program);

// Adds --version to `app` and the help's layout every program shares.
void Prepare(CLI::App& app);

// Parses the command line: nullopt when the program goes on, otherwise the
// exit code it ends with (0 after --help or --version, which were printed
// on stdout; kExitUsage after a bad line, with the message on stderr).
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// A number from `min` to `max`: "'x' is not a number from 0 to 3" otherwise.
CLI::Validator NumberIn(double min, double max);

// For file and folder arguments: a value that starts with "-" is a mistyped
// option, never a name to create or read.
const CLI::Validator& NotAnOption();

}  // namespace velka_cli
