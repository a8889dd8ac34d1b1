/* A C host of liblumo.so: the exported functions by their plain names, the
   library opened on its default (simulated) device, open twice, closed and
   opened again. Exit code 0 when every answer is as expected. */
#include <stdio.h>
#include <string.h>

#include "lumo.h"

static int failures = 0;

static void Expect(const char* call, int got, int want) {
  if (got != want) {
    fprintf(stderr, "%s -> %d, expected %d\n", call, got, want);
    ++failures;
  }
}

int main(void) {
  char info[260];
  memset(info, 0, sizeof info);
  Expect("LUMO_GetAPIInfo", LUMO_GetAPIInfo(info), 0);
  Expect("API info starts with Revision:139", strncmp(info, "Revision:139 [", 14), 0);
  Expect("LUMO_SetCodeType(3)", LUMO_SetCodeType(3), LUMO_INVALID_PARAM);
  Expect("LUMO_SetWidthHeight(800, 600) before open", LUMO_SetWidthHeight(800, 600), LUMO_FAILURE);
  Expect("LUMO_Open", LUMO_Open(), LUMO_SUCCESS);
  Expect("LUMO_Open again", LUMO_Open(), LUMO_ALREADY_OPENED);
  Expect("LUMO_SetWidthHeight(800, 600)", LUMO_SetWidthHeight(800, 600), LUMO_SUCCESS);
  Expect("LUMO_Start", LUMO_Start(), LUMO_SUCCESS);
  Expect("LUMO_Close", LUMO_Close(), LUMO_SUCCESS);
  Expect("LUMO_Open after close", LUMO_Open(), LUMO_SUCCESS);
  Expect("LUMO_Close", LUMO_Close(), LUMO_SUCCESS);
  return failures == 0 ? 0 : 1;
}
