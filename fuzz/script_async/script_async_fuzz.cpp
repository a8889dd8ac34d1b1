// Fuzz target: the script engine's handler of the controller's reports, one
// record per input (layout in report_record.h). The register value the
// script expects is the settings byte's top two bits.
#include "fuzz_target.h"
#include "async_handler.h"
#include "null_script_owner.h"
#include "report_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::ReportInput in = fuzzing::ReadReportInput(data, size);
  fuzzing::NullScriptOwner owner;
  owner.SetSerialMode(in.serial_mode);
  owner.SetTraditionalFormat(in.traditional);
  nubrio::HandleScriptAsyncMes(in.mes(), &owner, in.device_mode);
  return 0;
}
