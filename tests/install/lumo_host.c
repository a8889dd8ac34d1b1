/* A host of LUMO written in plain C, built against the installed library
 * through pkg-config: the header must compile as C11 on its own, and the
 * exports must link and load. */
#include <lumo.h>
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
#endif
  return 0;
}
