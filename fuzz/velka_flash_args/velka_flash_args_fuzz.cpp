// velka-flash's command line: the input split at line ends into arguments
// (at most 64), parsed as main parses them. Whatever the line, the parse
// ends with options or an exit code, never a crash.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The help is of no interest here. The messages stay on stderr, where a
  // sanitizer's report must also go.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;
  std::vector<std::string> args{"velka-flash"};
  std::string arg;
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == '\n') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty() && args.size() < 64) args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  velka_flash::FlashOptions options;
  const auto code = velka_flash::ParseCommandLine(static_cast<int>(args.size()), argv.data(), options);
  if (!code && options.wait_seconds > velka_flash::kMaxWaitSeconds) __builtin_trap();
  return 0;
}
