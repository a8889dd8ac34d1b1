// The block of the panel the simulated device scans, for the C host check:
// taken from the simulator so the check carries no copy of its numbers.
#include "lumo.h"
#include "sim/virtual_panel.h"

extern "C" LUMO_PARAMS SimulatedPanelParams(void) { return sim::VirtualPanel(sim::PanelLayout{}).Params(); }
