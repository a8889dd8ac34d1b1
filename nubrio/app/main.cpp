#include "tivara_app.h"

int main(int argc, char** argv) {
  nubrio::CTivaraApp app;
  return app.Run(argc, argv);
}
