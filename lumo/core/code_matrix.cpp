// Drive codes; see code_matrix.h.
#include "code_matrix.h"

#include <algorithm>

namespace lumo {

// Fills the code table for one set of dimensions and keeps the arguments unclamped, so that
// Matches compares with exactly what was asked for.
void CodeMatrix::Build(int code_length, int steps, int drive_lines) {
  code_length_ = code_length;
  steps_ = steps;
  drive_lines_ = drive_lines;
  built_ = true;
  code_.Clear();
  const int len = std::clamp(code_length, 0, kMapSize);
  const int lines = std::clamp(drive_lines, 0, kMapSize);
  // With code length 16 and 32 steps, just 16 rows are filled.
  const int rows = std::min(len, std::clamp(steps, 0, kMapSize));
  hadamard_ = HadamardCodes(len, lines);
  gain_ = hadamard_ ? len : 1;
  for (int k = 0; k < rows; ++k) {
    for (int j = 0; j < lines; ++j) {
      code_.v[k][j] = DriveCode(hadamard_, k, j);
    }
  }
}

}  // namespace lumo
