// The simulated acquisition device as a backend of the device path.
#pragma once

#include <memory>
#include <string>

#include "lumo_device/protocol.h"

namespace lumo {

// The simulated device of the 20-inch panel with two moving touches. Its
// settings: VELKA_LUMO_SIM_RATE (blocks per second, default 120, 0 = as
// fast as they are read), VELKA_LUMO_SIM_CODETYPE (0 or 1, default 1),
// VELKA_LUMO_SIM_PHASES (code type 1: 0 or 1 for one scan phase, 2 to
// alternate; default 0), VELKA_LUMO_SIM_SCRIPT (a touch script, see
// sim/touch_script.h, instead of the two touches).
std::shared_ptr<device::DeviceIo> OpenSimulatedDevice(std::string& why);

}  // namespace lumo
