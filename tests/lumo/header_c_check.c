/* Compiles the exported header as C and reports its layout to the C++ test. */
#include <stddef.h>

#include "lumo.h"

size_t lumo_c_params_size(void) { return sizeof(LUMO_PARAMS); }
size_t lumo_c_offset_calibrate(void) { return offsetof(LUMO_PARAMS, calibrate); }
size_t lumo_c_offset_divn(void) { return offsetof(LUMO_PARAMS, divN); }
size_t lumo_c_mes_map_offset(void) { return offsetof(LUMO_ASYNC_MES, map); }
