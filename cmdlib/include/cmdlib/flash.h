// The checksum the flash commands carry: the byte that brings the sum of the
// range to a multiple of 256.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cmdlib {

inline uint8_t FlashChecksum(const uint8_t* p, size_t n) {
  unsigned s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint8_t>(256u - (s & 0xFFu));
}

}  // namespace cmdlib
