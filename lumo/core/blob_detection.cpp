// Blob detection; see blob_detection.h.
#include "blob_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace lumo {
namespace {

double Clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// A gate ratio. A zero divisor has no finite quotient; the ratio then takes
// the sign of its numerator at magnitude 1 (0 / 0 counts as +1). Both gates
// limit their ratios to at most 1 in magnitude, so this is the value an
// infinite quotient of that sign would be limited to.
double GateRatio(double num, double den) {
  if (den == 0.0) return num < 0.0 ? -1.0 : 1.0;
  return num / den;
}

std::int32_t Scale(std::int32_t v, double f) { return TruncToInt32(v * f); }

// x lies more than the valley depth below both a and b (in 64 bits: run sums
// take the whole 32-bit range).
bool Valley(std::int32_t a, std::int32_t x, std::int32_t b) {
  return static_cast<std::int64_t>(a) - x > BlobDetector::kValley &&
         static_cast<std::int64_t>(b) - x > BlobDetector::kValley;
}

}  // namespace

BlobDetector::BlobDetector(Tracker& tracker) : tracker_(tracker) {
  std::fill(std::begin(lo_), std::end(lo_), kMapSize);
  std::fill(std::begin(hi_), std::end(hi_), -1);
  std::fill(std::begin(mark_), std::end(mark_), 0);
  std::fill(std::begin(sum_), std::end(sum_), 0);
  std::fill(std::begin(blob_), std::end(blob_), -1);
}

std::int32_t BlobDetector::Detect(const DetectionMap& det, int rows, int cols,
                                  std::int32_t threshold, std::uint16_t scan_phase) {
  ClearLastFrame();
  det_ = &det;
  rows_ = std::clamp(rows, 0, kMapSize);
  cols_ = std::clamp(cols, 0, kMapSize);
  ResetRecords();
  MarkRows(det);
  if (weak_ > 0) {
    MarkWeakRings();
    Gate();
  }
  SumRows();
  SplitValleys();
  FormBlobs();
  ListCentroids(threshold);
  return tracker_.extract_id(scan_phase);
}

DetectCell BlobDetector::cell(int r, int c) const {
  const int i = Index(r, c);
  const bool inside = det_ != nullptr && r >= 0 && r < rows_ && c >= 0 && c < cols_;
  return DetectCell{inside ? Values(r)[c] : 0, sum_[i], mark_[i], blob_[i]};
}

void BlobDetector::ResetRecords() {
  TouchTables& tables = tracker_.tables();
  if (!first_call_) tables.Shift();
  first_call_ = false;
  for (int i = 0; i < kTouchRecords; ++i) {
    TouchInfo& t = tables.current[i];
    t.slot = i;
    t.xpeak = t.ypeak = 0.0f;
    t.area = t.strength = t.weight = t.direction = 0;
    t.id = t.next = -1;
  }
  tables.TouchInfoHead = -1;
}

// Every cell the last frame wrote lies in its rows' [lo, hi] ranges; those
// go back to mark 0, run sum 0 and no blob, so the planes are blank again.
void BlobDetector::ClearLastFrame() {
  for (int r = 0; r < rows_; ++r) {
    const int lo = lo_[r], hi = hi_[r];
    lo_[r] = kMapSize;
    hi_[r] = -1;
    if (lo > hi) continue;
    const int i = Index(r, lo), n = hi - lo + 1;
    std::memset(&mark_[i], 0, static_cast<std::size_t>(n));
    std::memset(&sum_[i], 0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    std::fill_n(&blob_[i], n, std::int16_t{-1});
  }
  for (int k = 0; k < patch_count_; ++k) patched_[patched_rows_[k]] = false;
  patch_count_ = 0;
}

// Marks: weak cells 2, strong cells and their partner side 1 (a positive
// lobe marks rightwards, a negative one leftwards, so the cells between a
// lobe and its partner are covered), the strong marks winning. Strong and
// weak cells count in rows 1 to R - 3 and columns 1 to C - 3. Both rules look
// at one row only, and a cell's mark follows from its own value and its two
// neighbours'; a row without any cell at 300 or above or at -350 or below
// holds no mark and is passed over. Counts the cells left marked 2, and the
// strong cells.
void BlobDetector::MarkRows(const DetectionMap& det) {
  weak_ = 0;
  strong_ = 0;
  const int last = cols_ - 3;  // strong and weak cells count in columns 1 to last
  for (int r = 1; r <= rows_ - 3; ++r) {
    row_weak_[r] = 0;
    const std::int32_t* v = det.v[r];
    // Cells outside -349..299: (x + 349) as unsigned above 648.
    bool any = false;
    for (int c = 1; c <= last; ++c) {
      any |= static_cast<std::uint32_t>(v[c]) + 349u > 648u;
    }
    if (!any) continue;
    std::int8_t* m = &mark_[Index(r, 0)];
    int weak = 0, strong = 0, lo = kMapSize, hi = -1;
    for (int c = 0; c <= last + 1; ++c) {
      const std::int32_t x = v[c];
      const bool counts = c >= 1 && c <= last;
      const bool lobe = counts && (x >= kStrong || x <= -kStrong);
      const bool from_left = c >= 2 && v[c - 1] >= kStrong;
      const bool from_right = c + 1 <= last && v[c + 1] <= -kStrong;
      const bool one = lobe || from_left || from_right;
      const bool two = !one && counts && x >= kWeakLow && x < kStrong;
      const std::int8_t mark = one ? 1 : (two ? 2 : 0);
      m[c] = mark;
      strong += lobe;
      weak += two;
      if (mark != 0) {
        lo = std::min(lo, c);
        hi = c;
      }
    }
    lo_[r] = lo;
    hi_[r] = hi;
    row_weak_[r] = weak;
    weak_ += weak;
    strong_ += strong;
  }
}

// Weak cells next to a strong one become -1, weak cells next to those -2. A
// pass with no cell of the mark it looks for changes nothing (every weak cell
// stays 2), so it is not made. Neither pass makes or removes a mark it looks
// for, so the order the cells are taken in does not matter.
void BlobDetector::MarkWeakRings() {
  auto next_to = [&](int i, std::int8_t mark) {
    const std::int8_t* up = &mark_[i - kStride];
    const std::int8_t* down = &mark_[i + kStride];
    const std::int8_t* at = &mark_[i];
    return up[-1] == mark || up[0] == mark || up[1] == mark || at[-1] == mark || at[1] == mark ||
           down[-1] == mark || down[0] == mark || down[1] == mark;
  };
  int left = weak_;
  int neighbours = strong_;  // cells carrying the mark the next ring looks for
  for (const std::int8_t ring : {-1, -2}) {
    if (neighbours == 0) break;
    const std::int8_t neighbour = ring == -1 ? 1 : -1;
    left = 0;
    neighbours = 0;
    for (int r = 1; r <= rows_ - 3; ++r) {
      if (row_weak_[r] == 0) continue;
      int kept = 0;
      for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 3); c <= last; ++c) {
        const int i = Index(r, c);
        if (mark_[i] != 2) continue;
        if (next_to(i, neighbour)) {
          mark_[i] = ring;
          ++neighbours;
        } else {
          ++kept;
        }
      }
      row_weak_[r] = kept;
      left += kept;
    }
  }
  weak_ = left;
}

// The weak-peak gate, at most two passes (labels 3 and 4), each on the
// strongest weak cell left (the first in row-major order on a tie). The
// candidates are held per row; a pass changes marks in three rows only, so
// only those are searched again.
void BlobDetector::Gate() {
  for (int r = 1; r <= rows_ - 3; ++r) FindWeakPeak(r);
  for (const std::int8_t label : {3, 4}) {
    int r = -1;
    for (int rr = 1; rr <= rows_ - 3; ++rr) {
      if (peak_[rr].col >= 0 && (r < 0 || peak_[rr].value > peak_[r].value)) r = rr;
    }
    if (r < 0) return;
    GatePass(r, peak_[r].col, label);
    for (int rr = std::max(r - 1, 1); rr <= std::min(r + 1, rows_ - 3); ++rr) FindWeakPeak(rr);
  }
}

// The first weak cell of row r with the largest value in columns 2 to C - 3.
// (The gate never rewrites the value of a cell it leaves marked 2, so the
// map's values are the ones to compare.)
void BlobDetector::FindWeakPeak(int r) {
  WeakPeak best{0, -1};
  if (row_weak_[r] > 0) {
    const std::int8_t* m = &mark_[Index(r, 0)];
    const std::int32_t* v = det_->v[r];
    for (int c = std::max(lo_[r], 2), last = std::min(hi_[r], cols_ - 3); c <= last; ++c) {
      if (m[c] == 2 && (best.col < 0 || v[c] > best.value)) best = WeakPeak{v[c], c};
    }
  }
  peak_[r] = best;
}

std::int32_t* BlobDetector::PatchRow(int r) {
  if (!patched_[r]) {
    std::memcpy(patch_[r], det_->v[r], sizeof(std::int32_t) * static_cast<std::size_t>(cols_));
    patched_[r] = true;
    patched_rows_[patch_count_++] = r;
  }
  return patch_[r];
}

// One pass of the weak-peak gate on the weak cell (r, pc): taken as a touch
// too faint to mark itself, the gate decides from the shape of its lobes how
// much of its neighbourhood belongs to it.
void BlobDetector::GatePass(int r, int pc, std::int8_t label) {
  std::int32_t* rows[3] = {PatchRow(r - 1), PatchRow(r), PatchRow(r + 1)};
  auto v = [&](int row, int col) -> std::int32_t& { return rows[row - r + 1][col]; };
  auto mark = [&](int row, int col) -> std::int8_t& { return mark_[Index(row, col)]; };
  const int nc = v(r, pc + 2) < v(r, pc + 1) ? pc + 2 : pc + 1;
  mark(r, pc) = 2;
  const auto diff = [&](int row) {
    return static_cast<double>(v(row, pc)) - static_cast<double>(v(row, nc));
  };
  const int dir = diff(r + 1) < diff(r - 1) ? -1 : 1;

  const double p = v(r, pc);
  const double n = v(r, nc);
  const double q = p > -n ? GateRatio(v(r, pc + 1), p) : GateRatio(v(r, nc - 1), n);
  const double gate_i = Clamp01(1.0 - std::min(std::fabs(q), 1.0) - 0.2);
  const double g = Clamp01(GateRatio(diff(r - dir) + diff(r) - diff(r + dir),
                                     diff(r) - diff(r - dir) + diff(r + dir)));
  const double gate_g = 1.0 - g;
  std::printf("xgate0, %3.3f \n", gate_g);
  const double gate_j = Clamp01((gate_g - 0.1) * 1.1);

  const int rows3[] = {r, r + dir, r - dir};
  const bool positive_side = p + n >= 0;
  for (const int row : rows3) {
    // The cells written, which may reach the border column C.
    Cover(row, std::min(pc - 1, nc - 3), std::max(pc + 3, nc + 1));
    if (positive_side) {
      mark(row, pc - 1) = mark(row, pc + 2) = mark(row, pc + 3) = -1;
      mark(row, pc) = mark(row, pc + 1) = label;
    } else {
      mark(row, nc - 3) = mark(row, nc) = mark(row, nc + 1) = -1;
      mark(row, nc - 2) = mark(row, nc - 1) = label;
    }
  }
  if (!positive_side) {
    for (const int row : rows3) v(row, nc - 2) = Scale(v(row, nc - 2), gate_i);
    for (int col = nc - 2; col <= nc; ++col) v(r - dir, col) = Scale(v(r - dir, col), 1.0 - gate_j);
    for (const int row : rows3) {
      v(row, nc - 2) = TruncToInt32(
          (static_cast<double>(v(row, nc - 2)) - v(row, nc) - v(row, nc - 1)) * 0.5);
    }
  } else {
    for (int col = pc; col <= pc + 2; ++col) v(r - dir, col) = Scale(v(r - dir, col), 1.0 - gate_j);
    for (const int row : {r - dir, r, r + dir}) v(row, pc + 2) = Scale(v(row, pc + 2), gate_i);
    for (const int row : rows3) {
      v(row, pc) = TruncToInt32(
          (static_cast<double>(v(row, pc)) - v(row, pc + 1) - v(row, pc + 2)) * 0.5);
    }
  }
}

// Per row, as each step needs only the row itself: marks in rows 1 to R - 2
// and columns 1 to C - 2 become 1 when positive and 0 otherwise (weak cells
// that kept their mark 2 are touch cells now; the rings around strong cells
// are not); every marked cell gets its run sum (its value plus the run sum of
// a left neighbour marked 1); then a marked cell lower than its left and
// right neighbours by more than the valley depth, one of them marked, is cut.
void BlobDetector::SumRows() {
  for (int r = 0; r < rows_; ++r) {
    if (lo_[r] > hi_[r]) continue;
    std::int8_t* m = &mark_[Index(r, 0)];
    std::int32_t* s = &sum_[Index(r, 0)];
    if (r >= 1 && r <= rows_ - 2) {
      for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 2); c <= last; ++c) {
        m[c] = m[c] > 0 ? 1 : 0;
      }
    }
    const std::int32_t* v = Values(r);
    for (int c = std::max(lo_[r], 0), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      if (m[c] != 0) s[c] = WrapAdd(v[c], m[c - 1] == 1 ? s[c - 1] : 0);
    }
    for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      if (Valley(s[c - 1], s[c], s[c + 1]) && m[c] != 0 && (m[c - 1] != 0 || m[c + 1] != 0)) m[c] = 0;
    }
  }
}

// The other three valley directions: up/down, then the two diagonals, each
// pass over the marks the one before left.
void BlobDetector::SplitValleys() {
  for (int r = 1; r < rows_; ++r) {
    std::int8_t* m = &mark_[Index(r, 0)];
    const std::int32_t* s = &sum_[Index(r, 0)];
    for (int c = std::max(lo_[r], 0), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      if (Valley(s[c - kStride], s[c], s[c + kStride]) && m[c] != 0 && m[c - kStride] != 0 &&
          m[c + kStride] != 0) {
        m[c] = 0;
      }
    }
  }
  for (const int slope : {-1, 1}) {  // up-left/down-right, then up-right/down-left
    const int a = -kStride + slope, b = kStride - slope;
    for (int r = 1; r <= rows_ - 2; ++r) {
      std::int8_t* m = &mark_[Index(r, 0)];
      const std::int32_t* s = &sum_[Index(r, 0)];
      for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 2); c <= last; ++c) {
        if (Valley(s[c + a], s[c], s[c + b]) && m[c] != 0 && m[c + a] != 0 && m[c + b] != 0) m[c] = 0;
      }
    }
  }
}

void BlobDetector::FormBlobs() {
  TouchInfo* records = tracker_.tables().current;
  // The sums of the blob the last cell joined, held here while cells of
  // the same blob follow and written back before any other record is used:
  // the same additions in the same order as on the record itself.
  struct Open {
    std::int16_t blob = -1;
    float x = 0, y = 0;
    std::int32_t area = 0, strength = 0, weight = 0;
  } open;
  auto flush = [&] {
    if (open.blob < 0) return;
    TouchInfo& t = records[open.blob];
    t.xpeak = open.x;
    t.ypeak = open.y;
    t.area = open.area;
    t.strength = open.strength;
    t.weight = open.weight;
    open.blob = -1;
  };
  for (int r = 0; r < rows_; ++r) {
    const std::int8_t* m = &mark_[Index(r, 0)];
    const std::int32_t* s = &sum_[Index(r, 0)];
    std::int16_t* b = &blob_[Index(r, 0)];
    for (int c = std::max(lo_[r], 0), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      if (m[c] == 0) continue;
      if (c == 0 || b[c - 1] < 0) {
        flush();  // the search reads every record's area
        b[c] = -1;
        for (int i = 0; i < kTouchRecords; ++i) {
          if (records[i].area == 0) {
            b[c] = static_cast<std::int16_t>(i);
            break;
          }
        }
      } else {
        b[c] = b[c - 1];
      }
      if (b[c] >= 0) {
        if (b[c] != open.blob) {
          flush();
          const TouchInfo& t = records[b[c]];
          open = Open{b[c], t.xpeak, t.ypeak, t.area, t.strength, t.weight};
        }
        open.x += static_cast<float>(static_cast<std::int64_t>(c) * s[c]);
        open.y += static_cast<float>(static_cast<std::int64_t>(r) * s[c]);
        open.area += 1;
        open.strength = WrapAdd(open.strength, s[c]);
        open.weight = WrapAdd(open.weight, s[c]);
      }
      const std::int16_t up = b[c - kStride];
      if (r > 0 && m[c - kStride] != 0 && up >= 0 && up != b[c]) {
        flush();
        Merge(r, c, up);
      }
    }
  }
  flush();
}

// Moves every cell reachable from (r, c) through marked left and upper
// neighbours into blob `upper`, adding the sums of each blob met on the way.
// An explicit work list bounds the memory however large the blob is.
void BlobDetector::Merge(int r, int c, std::int16_t upper) {
  TouchInfo* records = tracker_.tables().current;
  TouchInfo& into = records[upper];
  std::size_t top = 0;
  work_[top++] = r * kMapSize + c;
  while (top > 0) {
    const std::int32_t index = work_[--top];
    const int row = index / kMapSize;
    const int col = index % kMapSize;
    const int i = Index(row, col);
    if (blob_[i] == upper) continue;
    if (blob_[i] < 0) {
      std::fprintf(stderr, "ERROR: merging(%d %d)\n", col, row);
    } else if (records[blob_[i]].area != 0) {
      TouchInfo& from = records[blob_[i]];
      into.xpeak += from.xpeak;
      into.ypeak += from.ypeak;
      into.area += from.area;
      into.strength = WrapAdd(into.strength, from.strength);
      into.weight = WrapAdd(into.weight, from.weight);
      from.xpeak = from.ypeak = 0.0f;
      from.area = from.strength = from.weight = 0;
    }
    blob_[i] = upper;
    if (col > 0 && mark_[i - 1] != 0 && blob_[i - 1] != upper) work_[top++] = index - 1;
    if (row > 0 && mark_[i - kStride] != 0 && blob_[i - kStride] != upper) {
      work_[top++] = index - kMapSize;
    }
  }
}

void BlobDetector::ListCentroids(std::int32_t threshold) {
  TouchTables& tables = tracker_.tables();
  std::int32_t tail = -1;
  for (int i = 0; i < kTouchRecords; ++i) {
    TouchInfo& t = tables.current[i];
    if (t.area <= 0 || t.weight <= 0) continue;
    t.xpeak /= static_cast<float>(t.weight);
    t.ypeak /= static_cast<float>(t.weight);
    const bool inside = 1.0f < t.xpeak && t.xpeak < static_cast<float>(cols_) - 1.0f;
    if (threshold <= kEdgeTestOff && !inside) continue;
    if (tail < 0) {
      tables.TouchInfoHead = i;
    } else {
      tables.current[tail].next = i;
    }
    tail = i;
  }
}

}  // namespace lumo
