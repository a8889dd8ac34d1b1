// Writes a sample ARM image (262144 bytes) and a sample NXP image into the
// ROM and NXP folders of a writeFile folder, for the simulated main job.
//
//   velka-sample-images DIR   (see --help)
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "velka_cli/cli.h"

namespace {

// A repeatable pattern that is neither constant nor erased-flash 0xFF, so a
// skipped or misplaced chunk shows in the comparison.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  uint32_t x = seed;
  for (auto& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  CLI::App app{"Writes a sample ARM image (262144 bytes) into DIR/ROM and a sample NXP image (32768 "
               "bytes) into DIR/NXP, the folders Nubrio and velka-flash take their images from, and "
               "prints their paths.",
               "velka-sample-images"};
  velka_cli::Prepare(app);
  app.add_option("DIR", root, "The writeFile folder (made when missing)")->required()->check(velka_cli::NotAnOption());
  app.footer("Exit status: 0 written, 1 the folders or images could not be written, 64 bad command line.");
  if (auto code = velka_cli::Parse(app, argc, argv)) return *code;
  const std::string rom = root + "/ROM", nxp = root + "/NXP";
  if (!platform::MakeDirs(rom) || !platform::MakeDirs(nxp)) {
    std::fprintf(stderr, "cannot create %s/ROM and %s/NXP\n", root.c_str(), root.c_str());
    return 1;
  }
  const std::string arm_path = rom + "/velka_arm.bin", nxp_path = nxp + "/velka_nxp.bin";
  if (!platform::WriteFile(arm_path, Pattern(0x40000, 0x7E11A)) ||
      !platform::WriteFile(nxp_path, Pattern(0x8000, 0x0AB1E))) {
    std::fprintf(stderr, "cannot write the sample images\n");
    return 1;
  }
  std::printf("%s\n%s\n", arm_path.c_str(), nxp_path.c_str());
  return 0;
}
