// Faults scripted into the simulated board from outside the process (the
// VELKA_SIM_FAULTS setting), so that a bench engineer can rehearse how a
// station script copes with a failing board, and a test of the whole program
// can drive each failure.
//
// A script is a list of entries separated by ';' (blanks around them are
// ignored), each "TARGET=ACTION" or "TARGET=ACTION:VALUE":
//   CMD_name=refuse[:CODE]   every call returns CODE (negative; default -1)
//                            and is not acted on
//   CMD_name=error[:RESULT]  every call is answered with result byte RESULT
//                            (1 to 255; default 1)
//   CMD_name=silent          calls are never answered
//   CMD_name=delay:MS        answers arrive MS milliseconds late
//   boot-drive=size:BYTES    the boot loader's drive holds BYTES in all
//   boot-drive=delay:MS      it joins the drive list MS after it was asked for
// e.g. "CMD_EraseSectorARM=refuse; boot-drive=size:65536".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct CommandFault {
  enum Kind { kRefuse, kError, kSilent, kDelay };
  std::string command;  // as the library names it: "CMD_EraseSectorARM"
  Kind kind = kRefuse;
  int64_t value = 0;    // the code, the result byte or the delay
};

struct FaultScript {
  std::vector<CommandFault> commands;
  std::optional<uint64_t> drive_size;
  std::optional<uint32_t> drive_delay_ms;
};

// The script of `text`; nullopt with `error` naming the first bad entry.
std::optional<FaultScript> ParseFaultScript(const std::string& text, std::string& error);

}  // namespace sim
