// Fuzz target: the simulated board's fault script (VELKA_SIM_FAULTS), parsed
// and, when it parses, applied to a board that then takes a few calls.
//
// Input: the setting's text as it comes.
#include <string>

#include "cmd.h"
#include "cmdlib/backend.h"
#include "fuzz_target.h"
#include "sim/controller.h"
#include "sim/fault_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto script = sim::ParseFaultScript(text, error);
  if (!script) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // An accepted script applies as it parsed.
  sim::Controller board;
  if (!board.ApplyFaults(text).empty()) __builtin_trap();
  if (script->drive_size && board.CurrentBootDrive().capacity != *script->drive_size) __builtin_trap();
  return 0;
}
