// Writes the application's icon (the resource the main window shows) as a
// PNG file, for the desktop entry of an installed Nubrio.
//
//   nubrio-icon <file.png>
#include <cstdio>

#include "resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.png>\n", argv[0]);
    return 64;
  }
  if (!nubrio::res::Icon().save(argv[1], "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
