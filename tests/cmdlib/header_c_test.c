/* The library's header must stay usable from C. */
#include "cmd.h"

int cmd_header_compiles_as_c(void) { return CMD_MES_HEADER_SIZE + (int)sizeof(CMD_ASYNC_MES); }
