// The simulated acquisition device as LUMO's default backend: the one place
// that knows both the library and the simulator (see acquisition/sim_backend.h).
#include "sim_backend.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/acquisition_device.h"
#include "sim/touch_script.h"

namespace lumo {
namespace {

// An unset or empty variable gives the fallback, and so does a negative number or text with
// anything left after it: "60" gives 60, while "60Hz" and "-1" give the fallback.
double Setting(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  return end != v && *end == '\0' && d >= 0 ? d : fallback;
}

}  // namespace

std::shared_ptr<device::DeviceIo> OpenSimulatedDevice(std::string& why) {
  sim::AcquisitionSetup setup;
  setup.blockRate = Setting("VELKA_LUMO_SIM_RATE", 120.0);
  // Exactly 0 selects code type 0; any other accepted number, such as 0.5 or 2, gives 1.
  setup.panel.codeType = Setting("VELKA_LUMO_SIM_CODETYPE", 1.0) == 0.0 ? 0 : 1;
  const double phases = Setting("VELKA_LUMO_SIM_PHASES", 0.0);
  setup.phases = phases == 1.0 ? 1 : (phases == 2.0 ? 2 : 0);
  setup.paths = sim::DefaultPaths();
  // Parsed into the same setup after the variables above, so whatever the parser writes replaces
  // their values.
  if (const char* script = std::getenv("VELKA_LUMO_SIM_SCRIPT"); script != nullptr && *script != '\0') {
    std::ifstream in(script);
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    if (!in.is_open()) problem = "cannot be read";
    // Parsing is skipped when the open failed, which keeps "cannot be read" from being replaced by
    // a complaint about empty text.
    if (in.is_open() && !sim::ParseTouchScript(text.str(), setup, problem)) problem = "is broken: " + problem;
    if (!problem.empty()) {
      why = std::string("VELKA_LUMO_SIM_SCRIPT=") + script + " " + problem;
      return nullptr;
    }
  }
  why.clear();
  return std::make_shared<sim::AcquisitionDevice>(setup);
}

}  // namespace lumo
