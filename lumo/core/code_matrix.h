// Drive codes of code-type-0 frames.
//
// Problem: in code type 0 the controller drives all drive lines at once, each
// step with its own sign pattern, so a sense sample is a signed sum over the
// drive lines; the processor must undo the sum to get one value per line.
// Solution: Walsh-Hadamard codes (Sylvester order: step k drives line j with
// the sign (-1)^popcount(k & j)). For a code length that is a power of two at
// least as long as the drive lines, the codes are orthogonal and decoding
// gives codeLength x the per-line value. For any other length a truncated
// Hadamard set would not decode; the controller then drives one line per
// step (step k drives line k), which decodes with gain 1. The simulated
// panel encodes with this same matrix.
#pragma once

#include <cstdint>

#include "maps.h"

namespace lumo {

class CodeMatrix {
 public:
  // Rebuilds for `code_length` accumulated steps out of `steps` decoded steps
  // (codeLength x divN) and `drive_lines` columns, each at most 128.
  void Build(int code_length, int steps, int drive_lines);
  // True when the matrix already matches these dimensions.
  bool Matches(int code_length, int steps, int drive_lines) const {
    return built_ && code_length == code_length_ && steps == steps_ && drive_lines == drive_lines_;
  }

  std::int32_t at(int step, int line) const { return code_.v[step][line]; }
  int steps() const { return steps_; }
  int drive_lines() const { return drive_lines_; }
  // Factor between a decoded value and the per-line value it stands for.
  int gain() const { return gain_; }
  bool hadamard() const { return hadamard_; }

 private:
  Map code_ = {};
  bool built_ = false;
  bool hadamard_ = false;
  int code_length_ = 0;
  int steps_ = 0;
  int drive_lines_ = 0;
  int gain_ = 1;
};

}  // namespace lumo
