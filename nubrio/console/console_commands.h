// The console's command list as data: one row per code the console knows,
// the list's entries first. A row names its command-library call (its name,
// arguments and widths come from the command table), the fields its set-up
// shows and fills, the field each argument is read from and the log text
// that follows the call's name. SetUpFields and Dispatch (dispatch.cpp) are
// loops over the row; the hooks are for what is not a field: the line
// counts a successful Init sets, and the calibration mode that decides which
// fields it takes.
//
// Adding an entry to the list: one row among the offered entries (field
// lists it shares with its getter stand beside the table).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cmdlib/commands.h"

namespace nubrio {

class Console;
class ConsoleControls;

// A row without a library call.
inline constexpr cmdlib::Command kNoCall = cmdlib::Command::kCount;

// How Send reads an argument's field. Integers are then cut to the width of
// the argument.
enum class FieldRead : uint8_t {
  kDecimal,    // decimal text
  kByte,       // decimal text cut to a byte, whatever the argument's width
  kHex,        // hexadecimal text
  kReal,       // floating text
  kCheck,      // a check box: 1 when on
  kSelection,  // a list's selected entry
  kImage,      // the file the field names, as LoadFlashImage holds it
};

struct ArgField {
  int id;
  FieldRead read;
  // When set and false, the argument is 0 whatever the field holds.
  bool (*taken)(ConsoleControls&) = nullptr;
};

struct FieldText {
  int id;
  const char* text;
};

// What Send made of a row, for the row's hook: the integer arguments by
// argument index, and the library's result.
struct SentCall {
  std::span<const int64_t> ints;
  int32_t result;
};

struct ConsoleCommand {
  cmdlib::Command command = kNoCall;
  uint8_t code = 0;            // the code of a row without a call (else the call's opcode)
  const char* text = nullptr;  // the entry's text, for the entries the list offers
  // ---- set-up: the call made first (not logged), the texts set, the fields shown
  cmdlib::Command fetch = kNoCall;
  std::span<const FieldText> texts{};
  std::span<const int> show{};
  void (Console::*after_setup)(ConsoleControls&) = nullptr;
  // ---- Send: one field per argument of the call, in argument order
  std::span<const ArgField> fields{};
  // What follows the call's name in the log line (a row without a call: the
  // whole text). "{i}" is argument i in decimal (as a 32-bit signed number),
  // "{i:X}" in upper-case hexadecimal, "{i:flag}" and "{i:state}" by name.
  const char* log = "";
  void (*after_send)(Console&, ConsoleControls&, const SentCall&) = nullptr;
};

// The rows of the list's entries, in its order: those it offers (with a
// text) first, then those that only carry a code.
std::span<const ConsoleCommand> ListEntries();
// The row of list entry `entry`, or null.
const ConsoleCommand* CommandOfEntry(int entry);
// The row of `code`, or null.
const ConsoleCommand* CommandOfCode(int code);
constexpr int CodeOf(const ConsoleCommand& row) {
  return row.command == kNoCall ? row.code : cmdlib::Info(row.command).opcode;
}

// The log text of `row` for its integer arguments (by argument index).
std::string CallText(const ConsoleCommand& row, std::span<const int64_t> ints);

// The calibration's modes: "Force Start" takes only the factor, "Force End"
// neither.
bool CalibrationTakesFactor(ConsoleControls& c);
bool CalibrationTakesFrames(ConsoleControls& c);

}  // namespace nubrio
