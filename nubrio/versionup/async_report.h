// The controller's asynchronous reports, as the console reads them.
//
// Problem: the command library hands every answer, touch report, register
// value and power notice to one handler, on the library's own thread. The
// record's fields sit at byte offsets, and a report may be shorter than what
// its counts claim (a touch report with more touches than records, a reply
// cut short).
// Solution: OnAsyncMes decodes each report through a reader that checks every
// offset against the record's length field; a report too short for what it
// claims is logged as "ASYNC : ** Short report ..." and never read past its
// end. Log lines go through the panel's queued path; the update worker is
// woken through the shared update state.
#pragma once

#include <cstdint>
#include <string>

#include "cmd.h"
#include "panel_ops.h"
#include "update_state.h"

namespace nubrio {

// The handler registered with CMD_SetCallbackAsyncMes; `panel` is the
// nubrio::PanelOps* of the version-up panel (pass the PanelOps base pointer,
// not the dialog's own).
void OnAsyncMes(CMD_ASYNC_MES* mes, void* panel);

// The same with the shared state named, for tests.
void HandleAsyncMes(const CMD_ASYNC_MES* mes, const ReportPanel& panel, UpdateState& state);

// Name tables of the replies; an index beyond the last entry takes the last.
const char* StateName(uint32_t index);  // "Sleep" ... "unknown"
const char* AutoName(uint32_t index);   // "FALSE", "TRUE", "unknown"
const char* ModeName(uint32_t index);   // "Finger" ... "unknown"
// 0 to 3; nullptr above (reported as an invalid parameter).
const char* InversionName(uint32_t index);
// The console's names by opcode ("CMD_Init()", ..., "unknown1").
const char* CommandName(uint32_t opcode);


}  // namespace nubrio
