// Blob detection; see blob_detection.h.
#include "blob_detection.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Four cells at a time, in the vector types GCC and Clang share (SSE2 on
// x86-64). Comparisons give -1 in the lanes where they hold.
using I32x4 = std::int32_t __attribute__((vector_size(16)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using I8x4 = std::int8_t __attribute__((vector_size(4)));
constexpr I32x4 kLanes = {0, 1, 2, 3};

I32x4 Splat(std::int32_t x) { return I32x4{x, x, x, x}; }
I32x4 Load(const std::int32_t* p) {
  I32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Four marks widened to 32 bits and back. Compilers turn the portable
// conversions into work lane by lane, so SSE2 gets the unpacks and packs
// that do all four at once.
I32x4 LoadMarks(const std::int8_t* p) {
  std::int32_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__SSE2__)
  __m128i x = _mm_cvtsi32_si128(word);
  x = _mm_unpacklo_epi8(x, x);
  x = _mm_unpacklo_epi16(x, x);
  return reinterpret_cast<I32x4>(_mm_srai_epi32(x, 24));
#else
  I8x4 m;
  std::memcpy(&m, &word, sizeof m);
  return __builtin_convertvector(m, I32x4);
#endif
}
void StoreMarks(std::int8_t* p, I32x4 m) {
#if defined(__SSE2__)
  __m128i x = reinterpret_cast<__m128i>(m);
  x = _mm_packs_epi32(x, x);
  const std::int32_t word = _mm_cvtsi128_si32(_mm_packs_epi16(x, x));
#else
  const I8x4 b = __builtin_convertvector(m, I8x4);
  std::int32_t word;
  std::memcpy(&word, &b, sizeof word);
#endif
  std::memcpy(p, &word, sizeof word);
}
// Eight lanes of 16 bits, for marks and blobs.
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using I8x8 = std::int8_t __attribute__((vector_size(8)));
I16x8 Splat16(std::int16_t x) { return I16x8{x, x, x, x, x, x, x, x}; }
I16x8 LoadBlobs(const std::int16_t* p) {
  I16x8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
I16x8 LoadMarks8(const std::int8_t* p) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return reinterpret_cast<I16x8>(_mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8));
#else
  I8x8 m;
  std::memcpy(&m, p, sizeof m);
  return __builtin_convertvector(m, I16x8);
#endif
}
// The first lane where a comparison holds, 8 when none.
int FirstLane(I16x8 mask) {
#if defined(__SSE2__)
  const int bits = _mm_movemask_epi8(reinterpret_cast<__m128i>(mask));
  return bits == 0 ? 8 : std::countr_zero(static_cast<unsigned>(bits)) / 2;
#else
  for (int k = 0; k < 8; ++k) {
    if (mask[k] != 0) return k;
  }
  return 8;
#endif
}
// Whether any lane of a comparison holds.
bool Any(I32x4 mask) {
#if defined(__SSE2__)
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) != 0;
#else
  return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}
I32x4 Select(I32x4 mask, I32x4 a, I32x4 b) { return (mask & a) | (~mask & b); }
I32x4 Max(I32x4 a, I32x4 b) { return Select(a > b, a, b); }
// x lies more than the valley depth below both a and b (in 64 bits: run
// sums take the whole 32-bit range).
bool Valley(std::int32_t a, std::int32_t x, std::int32_t b) {
  return static_cast<std::int64_t>(a) - x > BlobDetector::kValley &&
         static_cast<std::int64_t>(b) - x > BlobDetector::kValley;
}
// The same four cells at a time: the lanes where x lies more than the
// valley depth below both a and b (exactly, as in 64 bits: an x above
// INT32_MAX - 200 has nothing that far above it).
I32x4 Valleys(I32x4 a, I32x4 x, I32x4 b) {
  constexpr std::int32_t kTop = INT32_MAX - BlobDetector::kValley;
  const I32x4 floor =
      reinterpret_cast<I32x4>(reinterpret_cast<U32x4>(x) + static_cast<std::uint32_t>(BlobDetector::kValley));
  return (x <= Splat(kTop)) & (a > floor) & (b > floor);
}

// The quads of columns first to last (last at most 131); none when first > last.
std::uint64_t Quads(int first, int last) {
  if (first > last) return 0;
  return ((std::uint64_t{2} << (last >> 2)) - 1) & ~((std::uint64_t{1} << (first >> 2)) - 1);
}

// Calls f(first, last) for every run of adjacent quads of `quads` within
// the quads of columns first to last, left to right, clipped to first to
// last.
template <class F>
void ForRuns(std::uint64_t quads, int first, int last, F&& f) {
  for (std::uint64_t q = quads & Quads(first, last); q != 0;) {
    const int a = std::countr_zero(q);
    const int b = a + std::countr_one(q >> a);  // one past the run (at most 33)
    f(std::max(4 * a, first), std::min(4 * b - 1, last));
    q &= ~std::uint64_t{0} << b;
  }
}

// Calls f(c0) for the first column of every quad of `quads` that holds
// columns of first to last, left to right.
template <class F>
void ForQuads(std::uint64_t quads, int first, int last, F&& f) {
  ForRuns(quads, first, last, [&](int a, int b) {
    for (int c0 = a & ~3; c0 <= b; c0 += 4) f(c0);
  });
}

// Calls f(c) for every column c of first to last in the quads of `quads`,
// left to right.
template <class F>
void ForCells(std::uint64_t quads, int first, int last, F&& f) {
  ForRuns(quads, first, last, [&](int a, int b) {
    for (int c = a; c <= b; ++c) f(c);
  });
}

// Calls f(r) for every row r of first to last whose bit is set in `rows`,
// top to bottom.
template <class F>
void ForRows(const std::uint64_t (&rows)[2], int first, int last, F&& f) {
  for (int w = 0; w < 2; ++w) {
    for (std::uint64_t bits = rows[w]; bits != 0; bits &= bits - 1) {
      const int r = 64 * w + std::countr_zero(bits);
      if (r > last) return;
      if (r >= first) f(r);
    }
  }
}

// The lanes of the four cells at v outside -349..299, where a cell may be
// marked: x + 349 is above 648 as unsigned, compared as signed after moving
// the unsigned range down by 2^31.
I32x4 Hit(const std::int32_t* v) {
  const U32x4 biased = reinterpret_cast<U32x4>(Load(v)) + (0x80000000u + 349u);
  return reinterpret_cast<I32x4>(biased) > Splat(INT32_MIN + 648);
}

// The lanes of quad c0 that hold columns first to last.
I32x4 Within(int c0, int first, int last) {
  const I32x4 col = Splat(c0) + kLanes;
  return (col >= Splat(first)) & (col <= Splat(last));
}

}  // namespace

BlobDetector::BlobDetector(Tracker& tracker) : tracker_(tracker) {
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
  // Marks other than 0 and 1 come from weak cells only (the weak mark, the
  // rings and the gate), so without weak cells there is nothing to normalise.
  const bool weak_marks = weak_ > 0;
  if (weak_marks) {
    MarkWeakRings();
    Gate();
  }
  SumRows(weak_marks);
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
  if (first_call_) {
    tables.ResetCurrent(tables.current);
  } else {
    tables.Shift();
  }
  first_call_ = false;
}

// Every cell the last frame wrote lies in its rows' quads; those go back to
// mark 0, run sum 0 and no blob, so the planes are blank again. (A quad at
// column 128 reaches into the next plane row, which is blank or cleared
// too.)
void BlobDetector::ClearLastFrame() {
  ForRows(rows_marked_, 0, kMapSize - 1, [&](int r) {
    // Each run in 16-byte stores: whatever they write past its end is in the
    // planes (their last rows have room to spare) and blanked as well, which
    // it already is or is about to be. Cheaper than calls to memset for the
    // runs of a few quads that touches leave, and no dearer on long ones.
    ForRuns(quads_[r], 0, kMapSize, [&](int first, int last) {
      const int start = Index(r, first & ~3), end = Index(r, last | 3) + 1;
      const I32x4 zero = Splat(0), none = Splat(-1);  // no mark or run sum; no blob
      for (int i = start; i < end; i += 16) {  // 16 cells a step
        std::memcpy(&mark_[i], &zero, sizeof zero);
        for (int k = 0; k < 16; k += 4) std::memcpy(&sum_[i + k], &zero, sizeof zero);
        for (int k = 0; k < 16; k += 8) std::memcpy(&blob_[i + k], &none, sizeof none);
      }
    });
    quads_[r] = 0;
  });
  rows_marked_[0] = rows_marked_[1] = 0;
  for (int k = 0; k < patch_count_; ++k) patched_[patched_rows_[k]] = false;
  patch_count_ = 0;
}

// Marks: weak cells 2, strong cells and their partner side 1 (a positive
// lobe marks rightwards, a negative one leftwards, so the cells between a
// lobe and its partner are covered), the strong marks winning. Strong and
// weak cells count in rows 1 to R - 3 and columns 1 to C - 3. Both rules look
// at one row only, and a cell's mark follows from its own value and its two
// neighbours', so a row is marked a quad at a time: first the quads holding
// a cell at 300 or above or at -350 or below are found, then those are
// marked, with a neighbouring quad that a strong cell at their edge marks
// into. Counts the cells left marked 2, and the strong cells, and keeps
// each row's largest weak value in the gate's columns.
void BlobDetector::MarkRows(const DetectionMap& det) {
  weak_ = 0;
  strong_ = 0;
  const int last = cols_ - 3;  // strong and weak cells count in columns 1 to last
  for (int r = 1; r <= rows_ - 3; ++r) {
    row_weak_[r] = 0;
    peak_[r] = 0;
    // The reads stray up to one cell before and 15 after the row's columns
    // 0 to C - 1, into the rows above and below (r is at most 125); lanes
    // outside the counted columns are masked where they matter.
    const std::int32_t* v = &det.v[0][0] + r * kMapSize;
    // Quads with a cell outside -349..299, sixteen columns at a time (most
    // of a map is untouched); the first and last quads also hold columns
    // that do not count, and are tested again without them.
    std::uint64_t found = 0;
    for (int c0 = 0; c0 <= last; c0 += 16) {
      const I32x4 h0 = Hit(v + c0), h1 = Hit(v + c0 + 4), h2 = Hit(v + c0 + 8), h3 = Hit(v + c0 + 12);
      if (!Any(h0 | h1 | h2 | h3)) continue;
      const std::uint64_t four = std::uint64_t{Any(h0)} | std::uint64_t{Any(h1)} << 1 |
                                 std::uint64_t{Any(h2)} << 2 | std::uint64_t{Any(h3)} << 3;
      found |= four << (c0 >> 2);
    }
    found &= Quads(0, last);
    if (found == 0) continue;
    for (const int c0 : {0, last & ~3}) {
      const std::uint64_t q = std::uint64_t{1} << (c0 >> 2);
      if ((found & q) != 0 && !Any(Hit(v + c0) & Within(c0, 1, last))) found &= ~q;
    }
    // A quad without such a cell holds marks only when a strong cell spills
    // into it: a positive one just before it, a negative one just after.
    std::uint64_t spill = 0;
    for (std::uint64_t q = found & ~(found >> 1); q != 0; q &= q - 1) {
      const int c = 4 * std::countr_zero(q) + 3;
      if (c <= last && v[c] >= kStrong) spill |= (q & -q) << 1;
    }
    for (std::uint64_t q = found & ~(found << 1); q != 0; q &= q - 1) {
      const int c = 4 * std::countr_zero(q);
      if (c >= 1 && v[c] <= -kStrong) spill |= (q & -q) >> 1;
    }
    std::int8_t* m = &mark_[Index(r, 0)];
    I32x4 weak = Splat(0), strong = Splat(0);
    // Every quad marked holds a mark: a candidate, or the cell a strong one
    // spills into.
    const std::uint64_t marked = (found | spill) & Quads(0, last + 1);
    // The marks of quad c0, with the lanes where a cell counts and where its
    // left and right neighbours count.
    I32x4 peak = Splat(0);
    auto mark_quad = [&](int c0, I32x4 counts, I32x4 left_counts, I32x4 right_counts, I32x4 gated) {
      const I32x4 x = Load(v + c0);
      const I32x4 lobe = counts & ((x >= Splat(kStrong)) | (x <= Splat(-kStrong)));
      const I32x4 from_left = left_counts & (Load(v + c0 - 1) >= Splat(kStrong));
      const I32x4 from_right = right_counts & (Load(v + c0 + 1) <= Splat(-kStrong));
      const I32x4 one = lobe | from_left | from_right;
      const I32x4 two = ~one & counts & (x >= Splat(kWeakLow)) & (x < Splat(kStrong));
      const I32x4 mark = (one & Splat(1)) | (two & Splat(2));
      StoreMarks(m + c0, mark);
      strong -= lobe;
      weak -= two;
      peak = Max(peak, x & two & gated);
    };
    // Marks lie in columns 0 to last + 1; a quad writes up to column
    // last + 4 (at most C + 1, in the next plane row's border), 0 beyond.
    // In a quad of columns 4 to last - 1 every cell and neighbour counts.
    ForQuads(marked, 0, last + 1, [&](int c0) {
      if (c0 >= 4 && c0 + 4 <= last) {
        mark_quad(c0, Splat(-1), Splat(-1), Splat(-1), Splat(-1));
      } else {
        mark_quad(c0, Within(c0, 1, last), Within(c0, 2, last + 1), Within(c0, 0, last - 1),
                  Within(c0, 2, last));
      }
    });
    quads_[r] = marked;
    MarkRow(r);
    row_weak_[r] = weak[0] + weak[1] + weak[2] + weak[3];
    peak_[r] = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    weak_ += row_weak_[r];
    strong_ += strong[0] + strong[1] + strong[2] + strong[3];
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
    ForRows(rows_marked_, 1, rows_ - 3, [&](int r) {
      if (row_weak_[r] == 0) return;
      int kept = 0;
      ForCells(quads_[r], 1, cols_ - 3, [&](int c) {
        const int i = Index(r, c);
        if (mark_[i] != 2) return;
        if (next_to(i, neighbour)) {
          mark_[i] = ring;
          ++neighbours;
        } else {
          ++kept;
        }
      });
      if (kept != row_weak_[r]) {
        row_weak_[r] = kept;
        FindWeakPeak(r);
      }
      left += kept;
    });
  }
  weak_ = left;
}

// The weak-peak gate, at most two passes (labels 3 and 4), each on the
// strongest weak cell left (the first in row-major order on a tie). The
// largest weak value is held per row; a pass changes marks in three rows
// only, so only those are searched again.
void BlobDetector::Gate() {
  for (const std::int8_t label : {3, 4}) {
    int r = -1;
    for (int rr = 1; rr <= rows_ - 3; ++rr) {
      if (peak_[rr] > 0 && (r < 0 || peak_[rr] > peak_[r])) r = rr;
    }
    if (r < 0) return;
    GatePass(r, PeakColumn(r), label);
    for (int rr = std::max(r - 1, 1); rr <= std::min(r + 1, rows_ - 3); ++rr) FindWeakPeak(rr);
  }
}

// The largest weak value of row r in columns 2 to C - 3, 0 when there is
// none (weak values lie in 300..349). The gate never rewrites the value of a
// cell it leaves marked 2, so the map's values are the ones to compare.
void BlobDetector::FindWeakPeak(int r) {
  const std::int8_t* m = &mark_[Index(r, 0)];
  const std::int32_t* v = det_->v[r];
  I32x4 best = Splat(0);
  ForQuads(quads_[r], 2, cols_ - 3, [&](int c0) {
    const I32x4 weak = Within(c0, 2, cols_ - 3) & (LoadMarks(m + c0) == Splat(2));
    best = Max(best, Load(v + c0) & weak);
  });
  peak_[r] = std::max(std::max(best[0], best[1]), std::max(best[2], best[3]));
}

// The first column of row r holding its largest weak value.
int BlobDetector::PeakColumn(int r) const {
  const std::int8_t* m = &mark_[Index(r, 0)];
  const std::int32_t* v = det_->v[r];
  int col = -1;
  ForCells(quads_[r], 2, cols_ - 3, [&](int c) {
    if (col < 0 && m[c] == 2 && v[c] == peak_[r]) col = c;
  });
  return col;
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
    quads_[row] |= Quads(std::min(pc - 1, nc - 3), std::max(pc + 3, nc + 1));
    MarkRow(row);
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

// Per row, as each step needs only the row itself: with `normalise`, marks
// in rows 1 to R - 2 and columns 1 to C - 2 become 1 when positive and 0
// otherwise (weak cells that kept their mark 2 are touch cells now; the
// rings around strong cells are not); every marked cell gets its run sum
// (its value plus the run sum of a left neighbour marked 1).
void BlobDetector::SumRows(bool normalise) {
  ForRows(rows_marked_, 0, rows_ - 1, [&](int r) {
    std::int8_t* m = &mark_[Index(r, 0)];
    std::int32_t* s = &sum_[Index(r, 0)];
    if (normalise && r >= 1 && r <= rows_ - 2) {
      ForQuads(quads_[r], 1, cols_ - 2, [&](int c0) {
        const I32x4 mark = LoadMarks(m + c0);
        StoreMarks(m + c0, Select(Within(c0, 1, cols_ - 2), (mark > Splat(0)) & Splat(1), mark));
      });
    }
    // Along each run of quads, with the left neighbour's mark and run sum
    // carried over (the cell before a run is unmarked). An unmarked cell
    // gets run sum 0, which it holds already (the planes are blank outside
    // the marked quads), so every cell is written, without a branch.
    const std::int32_t* v = Values(r);
    ForRuns(quads_[r], 0, cols_ - 1, [&](int first, int last) {
      std::int8_t left_mark = 0;
      std::int32_t left_sum = 0;
      for (int c = first; c <= last; ++c) {
        const std::int32_t carried = left_mark == 1 ? left_sum : 0;
        left_sum = s[c] = m[c] != 0 ? WrapAdd(v[c], carried) : 0;
        left_mark = m[c];
      }
    });
  });
}

// Valley split, four passes in this order, each over the marks the one
// before left: left/right (one neighbour marked), up/down, then the two
// diagonals (both neighbours marked). Run sums do not change here, and a
// cell can only be cut where its run sum lies more than the valley depth
// below both neighbours along a line; the quads holding such a cell are
// found first, four cells and all four lines at a time, and only those, in
// the rows that hold any, go through the passes.
void BlobDetector::SplitValleys() {
  std::uint64_t rows[2] = {};  // bit r: row r holds a deep cell
  ForRows(rows_marked_, 0, rows_ - 1, [&](int r) {
    const std::int32_t* s = &sum_[Index(r, 0)];
    const std::int32_t* up = s - kStride;
    const std::int32_t* down = s + kStride;
    std::uint64_t deep = 0;
    ForQuads(quads_[r], 0, cols_ - 1, [&](int c0) {
      const I32x4 x = Load(s + c0);
      const I32x4 any = Valleys(Load(s + c0 - 1), x, Load(s + c0 + 1)) |
                        Valleys(Load(up + c0), x, Load(down + c0)) |
                        Valleys(Load(up + c0 - 1), x, Load(down + c0 + 1)) |
                        Valleys(Load(up + c0 + 1), x, Load(down + c0 - 1));
      deep |= std::uint64_t{Any(any)} << (c0 >> 2);
    });
    deep_[r] = deep;
    if (deep != 0) rows[r >> 6] |= std::uint64_t{1} << (r & 63);
  });
  ForRows(rows, 0, rows_ - 1, [&](int r) { CutValleys(r, 1, 1, cols_ - 1, true); });
  ForRows(rows, 1, rows_ - 1, [&](int r) { CutValleys(r, kStride, 0, cols_ - 1, false); });
  for (const int slope : {-1, 1}) {  // up-left/down-right, then up-right/down-left
    ForRows(rows, 1, rows_ - 2, [&](int r) { CutValleys(r, kStride - slope, 1, cols_ - 2, false); });
  }
}

// One valley pass over the cells of row r found deep, in columns first to
// last: a marked cell whose run sum lies more than the valley depth below
// both neighbours at -step and +step is cut, when both neighbours are marked
// (`either`: when one of them is).
void BlobDetector::CutValleys(int r, int step, int first, int last, bool either) {
  if (deep_[r] == 0) return;
  std::int8_t* m = &mark_[Index(r, 0)];
  const std::int32_t* s = &sum_[Index(r, 0)];
  ForCells(deep_[r], first, last, [&](int c) {
    if (m[c] == 0 || !Valley(s[c - step], s[c], s[c + step])) return;
    const bool a = m[c - step] != 0, b = m[c + step] != 0;
    if (either ? (a || b) : (a && b)) m[c] = 0;
  });
}

// The first free record (area 0) of the current touch table, -1 when none.
// The search starts at free_from_: the record found is joined at once, so
// the next search starts after it.
std::int16_t BlobDetector::FreeRecord() {
  const TouchInfo* records = tracker_.tables().current;
  for (int i = free_from_; i < kTouchRecords; ++i) {
    if (records[i].area == 0) {
      free_from_ = i + 1;
      return static_cast<std::int16_t>(i);
    }
  }
  free_from_ = kTouchRecords;
  return -1;
}

void BlobDetector::FormBlobs() {
  TouchInfo* records = tracker_.tables().current;
  free_from_ = 0;  // every record is free
  // The sums of the blob the last cell joined (`open`), held here while
  // cells of the same blob follow and written back before any other record
  // is used: the same additions in the same order as on the record itself.
  std::int16_t open = -1;
  float x = 0, y = 0;
  std::int32_t area = 0, strength = 0, weight = 0;
  auto flush = [&] {
    if (open < 0) return;
    TouchInfo& t = records[open];
    t.xpeak = x;
    t.ypeak = y;
    t.area = area;
    t.strength = strength;
    t.weight = weight;
    open = -1;
  };
  ForRows(rows_marked_, 0, rows_ - 1, [&](int r) {
    const std::int8_t* m = &mark_[Index(r, 0)];
    const std::int32_t* s = &sum_[Index(r, 0)];
    std::int16_t* b = &blob_[Index(r, 0)];
    const std::int16_t* b_up = b - kStride;
    auto join = [&](int c, std::int16_t blob) {
      b[c] = blob;
      x += static_cast<float>(static_cast<std::int64_t>(c) * s[c]);
      y += static_cast<float>(static_cast<std::int64_t>(r) * s[c]);
      area += 1;
      strength = WrapAdd(strength, s[c]);
      weight = WrapAdd(weight, s[c]);
    };
    ForRuns(quads_[r], 0, cols_ - 1, [&](int first, int last) {
      // The left neighbour's blob, carried along the run (the cell before a
      // run is unmarked, so it has none).
      std::int16_t left = -1;
      for (int c = first; c <= last;) {
        if (m[c] == 0) {
          left = -1;
          ++c;
          continue;
        }
        // A cell whose left neighbour has no blob starts one.
        std::int16_t blob = left;
        if (blob < 0) {
          flush();  // the search reads every record's area
          blob = FreeRecord();
        }
        if (blob < 0) {  // no record left: the cell has none
          b[c] = -1;
        } else {
          if (blob != open) {
            flush();
            const TouchInfo& t = records[blob];
            open = blob;
            x = t.xpeak;
            y = t.ypeak;
            area = t.area;
            strength = t.strength;
            weight = t.weight;
          }
          // The cells up to the next one that is unmarked or has a marked
          // cell of another blob above it join this blob in turn.
          for (const int end = StretchEnd(r, c, last, blob); c < end; ++c) join(c, blob);
          if (c > last || m[c] == 0) continue;
          join(c, blob);
        }
        // The cell above is marked and of another blob, unless the cell has
        // none and the one above has none either.
        const std::int16_t up = b_up[c];
        if (m[c - kStride] != 0 && up >= 0 && up != blob) {
          flush();
          Merge(r, c, up);  // the cell joins `up` too
          blob = up;
        }
        left = blob;
        ++c;
      }
    });
  });
  flush();
}

// The first column from c to last (or last + 1) of row r whose cell is
// unmarked or has a marked cell of a blob other than `blob` above it, eight
// cells at a time. (Above row 0 lies the blank border.)
int BlobDetector::StretchEnd(int r, int c, int last, std::int16_t blob) const {
  const std::int8_t* m = &mark_[Index(r, 0)];
  const std::int16_t* b_up = &blob_[Index(r - 1, 0)];
  for (; c <= last; c += 8) {
    const I16x8 up = LoadBlobs(b_up + c);
    const I16x8 stop = (LoadMarks8(m + c) == Splat16(0)) |
                       ((LoadMarks8(m + c - kStride) != Splat16(0)) & (up >= Splat16(0)) & (up != Splat16(blob)));
    const int k = FirstLane(stop);
    if (k < 8) return std::min(c + k, last + 1);
  }
  return last + 1;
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
      free_from_ = std::min(free_from_, static_cast<int>(blob_[i]));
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
