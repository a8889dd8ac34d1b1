/*
 * Lets the bench's programs read their command lines through CLI11 in one way. Prepare has to run
 * before Parse, since it registers the version flag that Parse then handles; Parse turns the
 * exceptions CLI11 throws into printed text and an exit code. The validators answer with an error
 * text, and an empty one accepts the value.
 */
#include "velka_cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace velka_cli {

std::string VersionText(const std::string& program) {
  return program + " (Velka bench tool) " VELKA_VERSION;
}

void Prepare(CLI::App& app) {
  app.set_version_flag("--version", VersionText(app.get_name()), "Print the version and exit");
  app.get_formatter()->column_width(32);
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    // CLI11 derives the help and version exceptions from ParseError, so this handler must stay
    // last or it would catch them too.
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", app.get_name().c_str(),
                 e.what(), app.get_name().c_str());
    return kExitUsage;
  }
}

CLI::Validator NumberIn(double min, double max) {
  // %g writes 3 and 86400, not 3.000000.
  char range[64];
  std::snprintf(range, sizeof range, "%g to %g", min, max);
  const std::string text = range;
  return CLI::Validator(
      [min, max, text](std::string& value) -> std::string {
        double v = 0;
        char* end = nullptr;
        // strtod sets errno on a range error but never clears it, so an old ERANGE would reject a
        // good value.
        errno = 0;
        v = std::strtod(value.c_str(), &end);
        // The range test is written as a negation so that "nan", which strtod accepts and which
        // fails every comparison, is rejected.
        if (value.empty() || *end != '\0' || errno == ERANGE || !(v >= min && v <= max))
          return "'" + value + "' is not a number from " + text;
        return {};
      },
      "NUMBER in " + text, "NumberIn");
}

const CLI::Validator& NotAnOption() {
  static const CLI::Validator v(
      [](std::string& value) -> std::string {
        if (!value.empty() && value[0] == '-') return "'" + value + "' looks like an option, not a name";
        return {};
      },
      "", "NotAnOption");
  return v;
}

}  // namespace velka_cli
