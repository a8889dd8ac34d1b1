// The layout of a raw frame as the acquisition device delivers it, and the
// drive codes of code-type-0 frames: what LUMO reads and what a device (or
// the simulated one) produces.
//
// Code type 0 drives all drive lines at once, each step with its own sign
// pattern, so a sense sample is a signed sum over the drive lines. The codes
// are Walsh-Hadamard codes (Sylvester order: step k drives line j with the
// sign (-1)^popcount(k & j)) when the code length is a power of two at least
// as long as the drive lines; decoding then gives codeLength x the per-line
// value. For any other length a truncated Hadamard set would not decode, and
// the controller drives one line per step (step k drives line k), gain 1.
#pragma once

#include <bit>
#include <cstdint>

namespace lumo {

// Rows and columns of every map.
inline constexpr int kMapSize = 128;

// Samples a frame record can hold after its count and type.
inline constexpr int kRawFrameSamples = 65537;

// One frame as the frame thread hands it over: int32 sample count, uint16
// frame type, then the samples.
struct RawFrame {
  std::int32_t count;
  std::uint16_t frameType;
  std::uint16_t samples[kRawFrameSamples];
};
static_assert(sizeof(RawFrame) == 131080, "a raw frame record is 131,080 bytes");

// Frame types.
inline constexpr std::uint16_t kFrameCodeType0 = 1;
inline constexpr std::uint16_t kFramePhase0 = 2;
inline constexpr std::uint16_t kFramePhase1 = 3;
inline constexpr std::uint16_t kFramePhase1Alt = 4;

// Integration modes of the parameter block.
inline constexpr std::int32_t kModeIntegral = 2;
inline constexpr std::int32_t kModeDerivation = 3;
inline constexpr std::int32_t kModeNoReset = 4;

// True when `code_length` steps over `drive_lines` lines (each at most
// kMapSize) use the Hadamard codes.
inline bool HadamardCodes(int code_length, int drive_lines) {
  return code_length > 0 && std::has_single_bit(static_cast<unsigned>(code_length)) &&
         code_length >= drive_lines;
}

// The sign with which step `step` drives line `line`: +1, -1 or 0.
inline std::int32_t DriveCode(bool hadamard, int step, int line) {
  if (hadamard) return std::popcount(static_cast<unsigned>(step & line)) % 2 == 0 ? 1 : -1;
  return step == line ? 1 : 0;
}

}  // namespace lumo
