// The lines the DC map output writes for a 48 x 87 map cycle, made by plain
// snprintf: the reference the map benchmarks compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bench_console {

inline constexpr int kSense = 48, kDrive = 87;

// Hands `take(line, length)` each line the map output writes for a map
// record (`map`, values from offset 21, drive line by drive line); with
// `whole_cycle` the dump request's line, the empty line and the closing line
// too.
template <class Take>
void ReferenceLines(const uint8_t* map, bool whole_cycle, Take&& take) {
  char line[kSense * 9 + 16];
  int n = std::snprintf(line, sizeof line, "Sense=%d, Drive=%d, SpotS1=%d, SpotD1=%d, "
                        "SpotS2=%d, SpotD2=%d, DataType=%d", kSense, kDrive, 0, 0, kSense,
                        kDrive - 1, 2);
  take(line, static_cast<size_t>(n));
  if (whole_cycle) {
    n = std::snprintf(line, sizeof line, "CMD_GetDcDump(Start MaxOffset=0x%X, Sense=%d, Drive=%d",
                      kSense * kDrive, kSense, kDrive);
    take(line, static_cast<size_t>(n));
    take("", 0);
  }
  n = std::snprintf(line, sizeof line, "Num=%d", kSense * kDrive);
  take(line, static_cast<size_t>(n));
  for (int d = 0; d < kDrive; ++d) {
    const uint8_t* row = map + 21 + 2 * d * kSense;
    int len = std::snprintf(line, sizeof line, "%7d", static_cast<int16_t>(row[0] | row[1] << 8));
    for (int s = 1; s < kSense; ++s)
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), ", %7d",
                           static_cast<int16_t>(row[2 * s] | row[2 * s + 1] << 8));
    take(line, static_cast<size_t>(len));
  }
  if (whole_cycle) {
    n = std::snprintf(line, sizeof line, "ASYNC : Finished reading Map Data");
    take(line, static_cast<size_t>(n));
  }
}

}  // namespace bench_console
