// What the command-line hosts of LUMO share: the panel they sample.
#pragma once

#include "lumo.h"
#include "lumo_presets.h"

namespace lumo_host {

// The 20-inch preset as the touch demo panel starts with it: 19 sense and 64
// drive lines, derivation mode, one frame per measurement, 32 per
// calibration, shown at 800 x 600.
inline constexpr const lumo::PanelPreset& kPanel = lumo::kPanelPresets[lumo::kPreset20Inch];
inline LUMO_PARAMS Preset20Inch() { return lumo::PresetParams(kPanel); }
inline constexpr int kPresetWidth = kPanel.width;
inline constexpr int kPresetHeight = kPanel.height;

}  // namespace lumo_host
