// The simulated device's touch scripts (VELKA_LUMO_SIM_SCRIPT) on any text.
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "sim/touch_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::AcquisitionSetup setup;
  std::string why;
  sim::ParseTouchScript(std::string_view(reinterpret_cast<const char*>(data), size), setup, why);
  return 0;
}
