// Touch ID tracking (extract_id and its steps); see tracking.h.
#include "tracking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <initializer_list>

namespace lumo {
namespace {

// Position shift that brings a scan-phase-1 touch into phase-0 coordinates:
// the two scan phases see the panel through line grids offset by these
// amounts (measured on the panel, kept to the last digit).
constexpr double kPhase1ShiftX = 1.0830000000000015;
constexpr double kPhase1ShiftY = 1.2319999999999975;

// Movement further than this many cells along an axis gets a direction code.
constexpr float kMoveCells = 5.0f;

constexpr const char* kStateNames[] = {
    "STAY", "TOUCH_IN", "TOUCH_OUT", "TO_R",  "TO_RD", "TO_D", "TO_LD",
    "TO_L", "TO_LU",    "TO_U",      "TO_RU", "TOUCH_IN_CANDIDATE", "TOUCH_OUT_CANDIDATE"};

std::int32_t MovementCode(float dx, float dy) {
  const bool down = dy > kMoveCells;
  const bool up = -dy > kMoveCells;
  if (dx > kMoveCells) return down ? kToRD : up ? kToRU : kToR;
  if (-dx > kMoveCells) return down ? kToLD : up ? kToLU : kToL;
  return down ? kToD : up ? kToU : kStay;
}

bool ValidId(std::int32_t id) { return id >= 0 && id < kTouchIds; }

// For each ID the index of its first touch in a list whose state is not
// "TOUCH_OUT", -1 when there is none.
void FirstLive(const TouchInfo* table, std::int32_t head, std::int16_t (&first)[kTouchIds]) {
  for (auto& f : first) f = -1;
  int guard = 0;
  for (std::int32_t i = head; i >= 0 && guard < kTouchRecords; i = table[i].next, ++guard) {
    const TouchInfo& t = table[i];
    if (ValidId(t.id) && t.direction != kTouchOut && first[t.id] < 0) first[t.id] = static_cast<std::int16_t>(i);
  }
}

}  // namespace

const char* TouchStateName(std::int32_t code) {
  if (code < 0 || code > kTouchOutCandidate) return "?";
  return kStateNames[code];
}

TouchTables::TouchTables() {
  for (TouchInfo* table : {current, preTouchInfo, prePreTouchInfo}) {
    for (int i = 0; i < kTouchRecords; ++i) {
      table[i] = TouchInfo{0.0f, 0.0f, 0, 0, 0, -1, 0, 0, -1.0f, -1, i};
    }
  }
}

TouchTables& TouchTables::operator=(const TouchTables& other) {
  if (this == &other) return *this;
  std::memcpy(store_, other.store_, sizeof(store_));
  auto same_row = [&](const TouchInfo* row) { return store_[0] + (row - other.store_[0]); };
  current = same_row(other.current);
  preTouchInfo = same_row(other.preTouchInfo);
  prePreTouchInfo = same_row(other.prePreTouchInfo);
  TouchInfoHead = other.TouchInfoHead;
  preTouchInfoHead = other.preTouchInfoHead;
  prePreTouchInfoHead = other.prePreTouchInfoHead;
  return *this;
}

void TouchTables::Shift() {
  TouchInfo* const oldest = prePreTouchInfo;
  prePreTouchInfo = preTouchInfo;
  preTouchInfo = current;
  current = oldest;
  prePreTouchInfoHead = preTouchInfoHead;
  preTouchInfoHead = TouchInfoHead;
  ResetCurrent(preTouchInfo);
}

void TouchTables::ResetCurrent(const TouchInfo* carry) {
  for (int i = 0; i < kTouchRecords; ++i) {
    current[i] = TouchInfo{0.0f, 0.0f, 0, 0, 0, -1, carry[i].life, 0, carry[i].dist, -1, i};
  }
  TouchInfoHead = -1;
}

std::int32_t Tracker::AllocateId() {
  for (std::int32_t id = 0; id < kTouchIds; ++id) {
    if (!used_id_[id]) {
      used_id_[id] = 1;
      return id;
    }
  }
  return kNoFreeId;
}

void Tracker::GiveNewId(TouchInfo& t) {
  const std::int32_t id = AllocateId();
  // With every ID taken the touch stays unnumbered; DropUnnumbered takes it
  // out of the list so it is neither reported nor reused as a free record
  // while still linked.
  t.id = id == kNoFreeId ? -1 : id;
  t.dist = -1.0f;
  t.life = 1;
  t.direction = kTouchInCandidate;
}

// The first of the points (px, py) nearest to (x, y) in list order, and its
// squared distance. Distances are formed four at a time; the arrays are
// padded to a multiple of four with points too far away to be chosen.
struct Nearest {
  int index;
  float d2;
};
Nearest FirstNearest(float x, float y, const float* px, const float* py, int n, float* d2) {
  using V4 = float __attribute__((vector_size(16)));
  const V4 vx = {x, x, x, x};
  const V4 vy = {y, y, y, y};
  V4 low = {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF};
  for (int j = 0; j < n; j += 4) {
    V4 a, b;
    std::memcpy(&a, px + j, sizeof a);
    std::memcpy(&b, py + j, sizeof b);
    const V4 dx = vx - a;
    const V4 dy = vy - b;
    const V4 d = dx * dx + dy * dy;
    low = d < low ? d : low;
    std::memcpy(d2 + j, &d, sizeof d);
  }
  if (!(d2[0] == d2[0])) return {0, d2[0]};  // a first distance that is no number is kept
  const float m = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
  int j = 0;
  while (j < n - 1 && !(d2[j] == m)) ++j;
  return {j, d2[j]};
}

void Tracker::MatchNearest(std::uint16_t scan_phase) {
  TouchInfo* cur = tables_.current;
  const TouchInfo* pre = tables_.preTouchInfo;
  // The previous touches that can be matched, in list order, as plain arrays.
  constexpr int kPadded = (kTouchRecords + 3) / 4 * 4;
  float px[kPadded], py[kPadded], d2[kPadded];
  std::fill(px, px + kPadded, 1e30f);  // padding: infinitely far
  std::fill(py, py + kPadded, 1e30f);
  std::int32_t pindex[kTouchRecords];
  int n = 0;
  bool all_numbered = true;
  for (std::int32_t p = tables_.preTouchInfoHead; p >= 0 && n < kTouchRecords; p = pre[p].next) {
    if (pre[p].direction == kTouchOut) continue;
    px[n] = pre[p].xpeak;
    py[n] = pre[p].ypeak;
    all_numbered = all_numbered && pre[p].id != -1;
    pindex[n++] = p;
  }
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    TouchInfo& t = cur[c];
    StartMatch(t, scan_phase);
    if (n == 0) continue;
    int best = 0;
    float best_d2 = 0.0f;
    if (all_numbered) {
      const Nearest near = FirstNearest(t.xpeak, t.ypeak, px, py, n, d2);
      best = near.index;
      best_d2 = near.d2;
    } else {
      // An unnumbered previous touch counts as "no ID yet": the next one takes
      // over whatever its distance.
      for (int j = 0; j < n; ++j) {
        const float dx = t.xpeak - px[j], dy = t.ypeak - py[j];
        const float d = dx * dx + dy * dy;
        if (j == 0 || pre[pindex[best]].id == -1 || best_d2 > d) {
          best = j;
          best_d2 = d;
        }
      }
    }
    TakeOver(t, pre[pindex[best]], best_d2);
  }
}

// As MatchNearest, but each previous touch stands where its motion predicts
// it, and only for touches within the predictor's maximum step of where it
// was last seen.
void Tracker::MatchPredicted(std::uint16_t scan_phase) {
  TouchInfo* cur = tables_.current;
  const TouchInfo* pre = tables_.preTouchInfo;
  // The previous touches that can be matched, in list order, with where
  // each is expected.
  MotionPredictor::Reference ref[kTouchRecords];
  std::int32_t pindex[kTouchRecords];
  bool unnumbered[kTouchRecords];
  int n = 0;
  for (std::int32_t p = tables_.preTouchInfoHead; p >= 0 && n < kTouchRecords; p = pre[p].next) {
    if (pre[p].direction == kTouchOut) continue;
    ref[n] = predictor_.For(pre[p]);
    unnumbered[n] = pre[p].id == -1;
    pindex[n++] = p;
  }
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    TouchInfo& t = cur[c];
    StartMatch(t, scan_phase);
    int best = -1;
    float best_d2 = 0.0f;
    for (int j = 0; j < n; ++j) {
      const MotionPredictor::Reference& r = ref[j];
      const float sx = t.xpeak - r.from_x, sy = t.ypeak - r.from_y;
      const float dx = t.xpeak - r.x, dy = t.ypeak - r.y;
      const float d = dx * dx + dy * dy;
      const bool reachable = sx * sx + sy * sy <= r.reach2;  // within the maximum step
      if (reachable && (best < 0 || unnumbered[best] || best_d2 > d)) {
        best = j;
        best_d2 = d;
      }
    }
    if (best >= 0) TakeOver(t, pre[pindex[best]], best_d2);
  }
}

void Tracker::StartMatch(TouchInfo& t, std::uint16_t scan_phase) {
  t.id = -1;
  t.dist = -1.0f;
  t.life = 1;
  t.direction = kTouchInCandidate;
  if (scan_phase != 0) {
    const float x = t.xpeak;
    t.xpeak = static_cast<float>(t.ypeak - kPhase1ShiftX);
    t.ypeak = static_cast<float>(x + kPhase1ShiftY);
  }
}

void Tracker::TakeOver(TouchInfo& t, const TouchInfo& prev, float d2) const {
  t.id = prev.id;
  t.dist = d2;
  t.life = prev.life + 1;
  if (prev.direction == kTouchInCandidate) {
    t.direction = prev.life + 1 < confirmation_ ? kTouchInCandidate : kTouchIn;
  } else {
    t.direction = MovementCode(t.xpeak - prev.xpeak, t.ypeak - prev.ypeak);
  }
}

void Tracker::AssignNewIds() {
  TouchInfo* cur = tables_.current;
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    if (ValidId(cur[c].id)) used_id_[cur[c].id] = 1;
  }
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    if (cur[c].id == -1 || cur[c].dist > kNewTouchDist2) GiveNewId(cur[c]);
  }
}

void Tracker::ResolveDuplicates() {
  TouchInfo* cur = tables_.current;
  std::int32_t order[kTouchRecords];
  int n = 0;
  bool seen[kTouchIds] = {};
  bool any_duplicate = false;
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0 && n < kTouchRecords; c = cur[c].next) {
    order[n++] = c;
    if (!ValidId(cur[c].id)) continue;
    any_duplicate = any_duplicate || seen[cur[c].id];
    seen[cur[c].id] = true;
  }
  if (!any_duplicate) return;
  // Every touch against each one after it, in list order; of two with the
  // same ID the farther gets a new one (A when B is not farther).
  for (int a = 0; a < n; ++a) {
    for (int b = a + 1; b < n; ++b) {
      TouchInfo& ta = cur[order[a]];
      TouchInfo& tb = cur[order[b]];
      if (ta.id == -1 || ta.id != tb.id) continue;
      GiveNewId(tb.dist > ta.dist ? tb : ta);
    }
  }
}

void Tracker::CarryLeavingTouches() {
  TouchInfo* cur = tables_.current;
  const TouchInfo* pre = tables_.preTouchInfo;
  bool present[kTouchIds] = {};
  std::int32_t tail = -1;
  std::int32_t next_free = 0;
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    if (ValidId(cur[c].id)) present[cur[c].id] = true;
    tail = c;
  }
  for (std::int32_t p = tables_.preTouchInfoHead; p >= 0; p = pre[p].next) {
    const TouchInfo& prev = pre[p];
    if (prev.direction == kTouchOut || prev.direction == kTouchInCandidate) continue;
    if (ValidId(prev.id) && present[prev.id]) continue;
    // The first record without ID; records taken here get one, so the search
    // goes on after the last record taken.
    while (next_free < kTouchRecords && cur[next_free].id != -1) ++next_free;
    if (next_free == kTouchRecords) continue;  // no record left: the touch is dropped
    const std::int32_t free = next_free;
    TouchInfo& t = cur[free];
    t = prev;
    t.slot = free;
    t.next = -1;
    if (prev.direction == kTouchOutCandidate && prev.life == 1) {
      t.direction = kTouchOut;
      t.life = 0;
    } else if (prev.direction == kTouchOutCandidate) {
      t.life = prev.life - 1;
    } else {
      t.direction = kTouchOutCandidate;
      t.life = confirmation_ - 1;
    }
    if (tail < 0) {
      tables_.TouchInfoHead = free;
    } else {
      cur[tail].next = free;
    }
    tail = free;
    if (ValidId(t.id)) present[t.id] = true;
  }
}

void Tracker::Smooth() {
  TouchInfo* cur = tables_.current;
  const TouchInfo* pre = tables_.preTouchInfo;
  const TouchInfo* pre_pre = tables_.prePreTouchInfo;
  // Index of the first live touch of each ID in the two earlier lists.
  std::int16_t first_pre[kTouchIds], first_pre_pre[kTouchIds];
  FirstLive(pre, tables_.preTouchInfoHead, first_pre);
  FirstLive(pre_pre, tables_.prePreTouchInfoHead, first_pre_pre);
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    TouchInfo& q = cur[c];
    if (q.direction == kTouchOut || q.direction == kTouchInCandidate) continue;
    if (!ValidId(q.id) || first_pre[q.id] < 0 || first_pre_pre[q.id] < 0) continue;
    const TouchInfo& p = pre[first_pre[q.id]];
    const TouchInfo& pp = pre_pre[first_pre_pre[q.id]];
    q.xpeak = (q.xpeak + p.xpeak + pp.xpeak) / 3;
    q.ypeak = (q.ypeak + p.ypeak + pp.ypeak) / 3;
    q.strength = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(q.strength) + p.strength + pp.strength) / 3);
    q.area = static_cast<std::int32_t>((static_cast<std::int64_t>(q.area) + p.area + pp.area) / 3);
  }
}

void Tracker::DropUnnumbered() {
  TouchInfo* cur = tables_.current;
  std::int32_t* link = &tables_.TouchInfoHead;
  while (*link >= 0) {
    TouchInfo& t = cur[*link];
    if (t.id == -1) {
      *link = t.next;
      t.next = -1;
    } else {
      link = &t.next;
    }
  }
}

std::int32_t Tracker::extract_id(std::uint16_t scan_phase) {
  for (auto& flag : used_id_) flag = 0;
  const TouchInfo* pre = tables_.preTouchInfo;
  for (std::int32_t p = tables_.preTouchInfoHead; p >= 0; p = pre[p].next) {
    if (ValidId(pre[p].id)) used_id_[pre[p].id] = 1;
  }
  Trace("begin extract_id() : ");
  predictor_.NextFrame();
  if (predictor_.on()) {
    MatchPredicted(scan_phase);
  } else {
    MatchNearest(scan_phase);
  }
  Trace("after searching nearest touch: ");
  AssignNewIds();
  Trace("after id arrangement: ");
  ResolveDuplicates();
  DropUnnumbered();
  if (predictor_.on()) predictor_.Observe(tables_.current, tables_.TouchInfoHead);
  Trace("after duplication check : ");
  CarryLeavingTouches();
  Trace("after adding TOUCH_OUT : ");
  Smooth();
  Trace("end of extract_id() : ");
  return tables_.TouchInfoHead;
}

void Tracker::Trace(const char* title) const {
  if (trace_level_ < 2 || trace_out_ == nullptr) return;
  std::FILE* out = trace_out_;
  std::fputs(title, out);
  std::fputs("used_id = (", out);
  for (const auto flag : used_id_) std::fprintf(out, "%d ", flag);
  std::fputs(")\n", out);
  const struct {
    const char* heading;
    const char* prefix;
    const TouchInfo* table;
    std::int32_t head;
  } lists[] = {
      {"previous previous touch = \n", " PP ", tables_.prePreTouchInfo, tables_.prePreTouchInfoHead},
      {"previous touch = \n", " P  ", tables_.preTouchInfo, tables_.preTouchInfoHead},
      {"current touch = \n", " C  ", tables_.current, tables_.TouchInfoHead},
  };
  for (const auto& list : lists) {
    std::fputs(list.heading, out);
    int guard = 0;  // a list never holds more records than its table
    for (std::int32_t i = list.head; i >= 0 && guard < kTouchRecords; i = list.table[i].next, ++guard) {
      const TouchInfo& t = list.table[i];
      std::fprintf(out,
                   "%s(id, xpeak, ypeak, area, strength, direction, life, dist, next) = "
                   "(%d, %f, %f, %d, %d, %s, %d, %f, %d)\n",
                   list.prefix, t.id, static_cast<double>(t.xpeak), static_cast<double>(t.ypeak),
                   t.area, t.strength, TouchStateName(t.direction), t.life,
                   static_cast<double>(t.dist), t.next);
    }
  }
}

}  // namespace lumo
