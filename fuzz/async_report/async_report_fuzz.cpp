// Fuzz target: the version-up panel's decoder of the controller's reports,
// one record per input (layout in report_record.h), against a recording
// panel whose driver never starts, on a manual clock (the decoder's fixed
// waits cost no real time).
#include "fake_panel.h"
#include "fuzz_target.h"
#include "async_report.h"
#include "update_state.h"
#include "platform/clock.h"
#include "report_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::ManualClock clock;
  platform::SetClock(&clock);
  const fuzzing::ReportInput in = fuzzing::ReadReportInput(data, size);
  testing_panel::FakePanel panel;
  panel.serial = in.serial_mode;
  panel.traditional = in.traditional;
  panel.force_touch = in.force_touch;
  panel.mode = in.device_mode;
  panel.driver_can_start = false;
  nubrio::UpdateState state;
  nubrio::HandleAsyncMes(in.mes(), panel, state);
  return 0;
}
