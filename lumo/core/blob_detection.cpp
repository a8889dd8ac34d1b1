// Blob detection; see blob_detection.h.
#include "blob_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace lumo {
namespace {

bool Marked(const DetectCell& c) { return c.mark != 0; }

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

}  // namespace

std::int32_t BlobDetector::Detect(const DetectionMap& det, int rows, int cols,
                                  std::int32_t threshold, std::uint16_t scan_phase) {
  rows_ = std::clamp(rows, 0, kMapSize);
  cols_ = std::clamp(cols, 0, kMapSize);
  ResetRecords();
  FillAndMark(det);
  if (weak_ > 0) {
    MarkWeakRings();
    Gate();
  }
  Normalise();
  RunSums();
  SplitValleys();
  FormBlobs();
  ListCentroids(threshold);
  return tracker_.extract_id(scan_phase);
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

// Copies the map into the grid (the border cells stay 0) and marks: weak
// cells 2, strong cells and their partner side 1 (a positive lobe marks
// rightwards, a negative one leftwards, so the cells between a lobe and its
// partner are covered), the strong marks winning. Both rules look at one row
// only, and a cell's mark follows from its own value and its two
// neighbours', so each row is copied and marked in one pass. Counts the cells
// left marked 2, and the strong cells.
void BlobDetector::FillAndMark(const DetectionMap& det) {
  weak_ = 0;
  strong_ = 0;
  const DetectCell empty{0, 0, 0, -1};
  const int last = cols_ - 3;  // strong and weak cells count in columns 1 to last
  for (int r = -1; r <= rows_; ++r) {
    DetectCell* row = &at(r, 0);  // row[-1] and row[cols_] are the border
    row[-1] = empty;
    row[cols_] = empty;
    if (r < 0 || r >= rows_) {
      for (int c = 0; c < cols_; ++c) row[c] = empty;
      continue;
    }
    const std::int32_t* v = det.v[r];
    lo_[r] = kMapSize;
    hi_[r] = -1;
    if (r < 1 || r > rows_ - 3) {
      for (int c = 0; c < cols_; ++c) row[c] = DetectCell{v[c], 0, 0, -1};
      continue;
    }
    int weak = 0, strong = 0, lo = kMapSize, hi = -1;
    for (int c = 0; c < cols_; ++c) {
      const std::int32_t x = v[c];
      const bool counts = c >= 1 && c <= last;
      const bool lobe = counts && (x >= kStrong || x <= -kStrong);
      const bool from_left = c >= 2 && c - 1 <= last && v[c - 1] >= kStrong;
      const bool from_right = c + 1 >= 1 && c + 1 <= last && v[c + 1] <= -kStrong;
      const bool one = lobe || from_left || from_right;
      const bool two = !one && counts && x >= kWeakLow && x < kStrong;
      const std::int32_t mark = one ? 1 : (two ? 2 : 0);
      row[c] = DetectCell{x, 0, mark, -1};
      strong += lobe;
      weak += two;
      if (mark != 0) {
        lo = std::min(lo, c);
        hi = c;
      }
    }
    lo_[r] = lo;
    hi_[r] = hi;
    weak_ += weak;
    strong_ += strong;
  }
}

// Weak cells next to a strong one become -1, weak cells next to those -2. A
// pass with no cell of the mark it looks for changes nothing (every weak cell
// stays 2), so it is not made.
void BlobDetector::MarkWeakRings() {
  auto next_to = [&](int r, int c, std::int32_t mark) {
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if ((dr != 0 || dc != 0) && at(r + dr, c + dc).mark == mark) return true;
      }
    }
    return false;
  };
  int left = weak_;
  int neighbours = strong_;  // cells carrying the mark the next ring looks for
  for (const std::int32_t ring : {-1, -2}) {
    if (neighbours == 0) break;
    const std::int32_t neighbour = ring == -1 ? 1 : -1;
    left = 0;
    neighbours = 0;
    for (int r = 1; r <= rows_ - 3; ++r) {
      for (int c = std::max(lo_[r], 1); c <= std::min(hi_[r], cols_ - 3); ++c) {
        if (at(r, c).mark != 2) continue;
        if (next_to(r, c, neighbour)) {
          at(r, c).mark = ring;
          ++neighbours;
        } else {
          ++left;
        }
      }
    }
  }
  weak_ = left;
}

void BlobDetector::Gate() {
  if (weak_ == 0) return;
  for (const std::int32_t label : {3, 4}) {
    if (!GatePass(label)) return;
  }
}

// Marks become 1 for positive labels and 0 otherwise. (Weak cells that kept
// their mark 2 are touch cells now; the rings around strong cells are not.)
void BlobDetector::Normalise() {
  for (int r = 1; r <= rows_ - 2; ++r) {
    DetectCell* row = &at(r, 0);
    for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 2); c <= last; ++c) {
      row[c].mark = row[c].mark > 0 ? 1 : 0;
    }
  }
}

// One pass of the weak-peak gate: the strongest weak cell left is taken as a
// touch too faint to mark itself; the gate decides from the shape of its
// lobes how much of its neighbourhood belongs to it.
bool BlobDetector::GatePass(std::int32_t label) {
  int r = -1;
  int pc = -1;
  std::int32_t best = 0;
  for (int rr = 1; rr <= rows_ - 3; ++rr) {
    const DetectCell* row = &at(rr, 0);
    for (int cc = std::max(lo_[rr], 2), last = std::min(hi_[rr], cols_ - 3); cc <= last; ++cc) {
      if (row[cc].mark == 2 && (r < 0 || row[cc].value > best)) {
        r = rr;
        pc = cc;
        best = row[cc].value;
      }
    }
  }
  if (r < 0) return false;
  auto v = [&](int row, int col) -> std::int32_t& { return at(row, col).value; };
  const int nc = v(r, pc + 2) < v(r, pc + 1) ? pc + 2 : pc + 1;
  at(r, pc).mark = 2;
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
    Cover(row, std::min(pc - 1, nc - 3), std::min(std::max(pc + 3, nc + 1), cols_ - 1));
    if (positive_side) {
      at(row, pc - 1).mark = at(row, pc + 2).mark = at(row, pc + 3).mark = -1;
      at(row, pc).mark = at(row, pc + 1).mark = label;
    } else {
      at(row, nc - 3).mark = at(row, nc).mark = at(row, nc + 1).mark = -1;
      at(row, nc - 2).mark = at(row, nc - 1).mark = label;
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
  return true;
}

void BlobDetector::RunSums() {
  for (int r = 0; r < rows_; ++r) {
    DetectCell* row = &at(r, 0);
    for (int c = std::max(lo_[r], 0), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      DetectCell& cell = row[c];
      if (!Marked(cell)) continue;
      const DetectCell& left = row[c - 1];
      cell.runSum = WrapAdd(cell.value, left.mark == 1 ? left.runSum : 0);
    }
  }
}

void BlobDetector::SplitValleys() {
  // A marked cell lower than both neighbours along the pass direction by
  // more than the valley depth separates two touches. The depth test needs
  // no mark, so it comes first: most cells fail it and are passed over.
  auto valley = [](const DetectCell& a, const DetectCell& x, const DetectCell& b) {
    return static_cast<std::int64_t>(a.runSum) - x.runSum > kValley &&
           static_cast<std::int64_t>(b.runSum) - x.runSum > kValley;
  };
  constexpr int kStride = kMapSize + 2;  // from a grid cell to the one below
  for (int r = 0; r < rows_; ++r) {
    DetectCell* row = &at(r, 0);
    for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      DetectCell& x = row[c];
      const DetectCell& left = row[c - 1];
      const DetectCell& right = row[c + 1];
      if (valley(left, x, right) && Marked(x) && (Marked(left) || Marked(right))) x.mark = 0;
    }
  }
  for (int r = 1; r < rows_; ++r) {
    DetectCell* row = &at(r, 0);
    for (int c = std::max(lo_[r], 0), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      DetectCell& x = row[c];
      const DetectCell& up = row[c - kStride];
      const DetectCell& down = row[c + kStride];
      if (valley(up, x, down) && Marked(x) && Marked(up) && Marked(down)) x.mark = 0;
    }
  }
  for (const int slope : {-1, 1}) {  // up-left/down-right, then up-right/down-left
    for (int r = 1; r <= rows_ - 2; ++r) {
      DetectCell* row = &at(r, 0);
      for (int c = std::max(lo_[r], 1), last = std::min(hi_[r], cols_ - 2); c <= last; ++c) {
        DetectCell& x = row[c];
        const DetectCell& a = row[c - kStride + slope];
        const DetectCell& b = row[c + kStride - slope];
        if (valley(a, x, b) && Marked(x) && Marked(a) && Marked(b)) x.mark = 0;
      }
    }
  }
}

void BlobDetector::FormBlobs() {
  TouchInfo* records = tracker_.tables().current;
  constexpr int kStride = kMapSize + 2;  // from a grid cell to the one below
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
    DetectCell* row = &at(r, 0);
    for (int c = std::max(lo_[r], 0), last = std::min(hi_[r], cols_ - 1); c <= last; ++c) {
      DetectCell& cell = row[c];
      if (!Marked(cell)) continue;
      const DetectCell& left = row[c - 1];
      if (c == 0 || left.blob < 0) {
        flush();  // the search reads every record's area
        cell.blob = -1;
        for (int i = 0; i < kTouchRecords; ++i) {
          if (records[i].area == 0) {
            cell.blob = static_cast<std::int16_t>(i);
            break;
          }
        }
      } else {
        cell.blob = left.blob;
      }
      if (cell.blob >= 0) {
        if (cell.blob != open.blob) {
          flush();
          const TouchInfo& t = records[cell.blob];
          open = Open{cell.blob, t.xpeak, t.ypeak, t.area, t.strength, t.weight};
        }
        open.x += static_cast<float>(static_cast<std::int64_t>(c) * cell.runSum);
        open.y += static_cast<float>(static_cast<std::int64_t>(r) * cell.runSum);
        open.area += 1;
        open.strength = WrapAdd(open.strength, cell.runSum);
        open.weight = WrapAdd(open.weight, cell.runSum);
      }
      const DetectCell& up = row[c - kStride];
      if (r > 0 && Marked(up) && up.blob >= 0 && up.blob != cell.blob) {
        flush();
        Merge(r, c, up.blob);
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
    DetectCell& cell = at(row, col);
    if (cell.blob == upper) continue;
    if (cell.blob < 0) {
      std::fprintf(stderr, "ERROR: merging(%d %d)\n", col, row);
    } else if (records[cell.blob].area != 0) {
      TouchInfo& from = records[cell.blob];
      into.xpeak += from.xpeak;
      into.ypeak += from.ypeak;
      into.area += from.area;
      into.strength = WrapAdd(into.strength, from.strength);
      into.weight = WrapAdd(into.weight, from.weight);
      from.xpeak = from.ypeak = 0.0f;
      from.area = from.strength = from.weight = 0;
    }
    cell.blob = upper;
    if (col > 0 && Marked(at(row, col - 1)) && at(row, col - 1).blob != upper) {
      work_[top++] = index - 1;
    }
    if (row > 0 && Marked(at(row - 1, col)) && at(row - 1, col).blob != upper) {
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
