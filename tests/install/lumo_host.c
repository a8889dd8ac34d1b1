/* A host of LUMO written in plain C, built against the installed library
 * through pkg-config with the documented includes: the headers must compile
 * as C11 on their own, and the exports (functions and the drawing kit's
 * pointers) must link and load. */
#include <lumo/lumo.h>
#include <lumo/lumo_draw.h>
#include <stdio.h>

int main(void) {
  LUMO_PARAMS params = {0};
  params.codeSet = 1;
  params.calNum = 1;
  (void)params;
#ifdef LUMO_HOST_LINK
  char info[64] = {0};
  LUMO_GetAPIInfo(info);
  printf("%.63s\n", info);
  if (Draw_FillCircle == NULL) return 1;
#endif
  return 0;
}
