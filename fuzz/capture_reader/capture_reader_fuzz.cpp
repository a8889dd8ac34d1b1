// The reader of device captures (replay:FILE) on any bytes: the input is the
// file. It is surveyed as the replay opens it, and when the survey accepts
// it, read again event by event as the replay serves it.
#include <cstdio>
#include <string>

#include "capture_reader.h"
#include "fuzz_target.h"

namespace {

constexpr std::uint8_t kBlockEndpoint = 0x86;

std::unique_ptr<lumo::capture::CaptureReader> Open(const std::uint8_t* data, std::size_t size) {
  std::string why;
  // fmemopen refuses an empty buffer; the reader says why for a null file.
  std::FILE* f = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
  return lumo::capture::CaptureReader::Open(f, kBlockEndpoint, why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumo::capture::CaptureSurvey survey;
  std::string why;
  auto surveyor = Open(data, size);
  if (surveyor == nullptr || !surveyor->Survey(survey, why)) return 0;
  auto reader = Open(data, size);
  if (reader == nullptr) return 0;
  reader->Follow(survey.bus, survey.address);
  lumo::capture::DeviceEvent e;
  std::uint64_t blocks = 0;
  while (reader->Next(e, why) == 1) {
    if (e.kind == lumo::capture::DeviceEvent::Kind::kBlock) ++blocks;
  }
  // Both passes read the same bytes: they must agree.
  if (blocks != survey.blocks) __builtin_trap();
  return 0;
}
