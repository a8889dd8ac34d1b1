// The script runner's handler of the controller's asynchronous messages.
//
// Writes one log line per report (command results with their response data,
// touches, power and wake-up notices, register values), compares a reported
// register value with the value the script expects, and records the message
// kind as the last asynchronous message code that waitasync polls.
//
// The record is read in the layout the command library delivers (see cmd.h):
// command code at 22, result at 23, response data from 24 in the library's
// per-command layout, touch count in bits 0 to 5 of byte 22 and 9-byte touch
// entries from 29. Every field is checked against the record's length; a field
// beyond it gives "ASYNC : ** Short data [0x%02X] **" instead of its line.
#pragma once

#include <cstdint>

#include "cmd.h"

namespace nubrio {

class CScriptOwner;

// Handles one record for `owner`; `expected_register` is the interpreter's
// LPC_READ_REGISTER_VALUE. Does nothing without an owner or a record.
void HandleScriptAsyncMes(const CMD_ASYNC_MES* mes, CScriptOwner* owner,
                          int32_t expected_register);

// Texts of the handler, exposed for the console-like views that share them.
const char* ScriptCommandName(int code);

}  // namespace nubrio
