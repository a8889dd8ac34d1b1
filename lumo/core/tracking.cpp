// Touch ID tracking (extract_id and its steps); see tracking.h.
#include "core/tracking.h"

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

// First touch of a list with `id` whose state is not "TOUCH_OUT".
const TouchInfo* FindLive(const TouchInfo* table, std::int32_t head, std::int32_t id) {
  for (std::int32_t i = head; i >= 0; i = table[i].next) {
    if (table[i].id == id && table[i].direction != kTouchOut) return &table[i];
  }
  return nullptr;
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

void TouchTables::Shift() {
  for (int i = 0; i < kTouchRecords; ++i) {
    prePreTouchInfo[i] = preTouchInfo[i];
    preTouchInfo[i] = current[i];
  }
  prePreTouchInfoHead = preTouchInfoHead;
  preTouchInfoHead = TouchInfoHead;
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

void Tracker::MatchNearest(std::uint16_t scan_phase) {
  TouchInfo* cur = tables_.current;
  const TouchInfo* pre = tables_.preTouchInfo;
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    TouchInfo& t = cur[c];
    t.id = -1;
    t.dist = -1.0f;
    t.life = 1;
    t.direction = kTouchInCandidate;
    if (scan_phase != 0) {
      const float x = t.xpeak;
      t.xpeak = static_cast<float>(t.ypeak - kPhase1ShiftX);
      t.ypeak = static_cast<float>(x + kPhase1ShiftY);
    }
    for (std::int32_t p = tables_.preTouchInfoHead; p >= 0; p = pre[p].next) {
      const TouchInfo& prev = pre[p];
      if (prev.direction == kTouchOut) continue;
      const float dx = t.xpeak - prev.xpeak;
      const float dy = t.ypeak - prev.ypeak;
      const float d2 = dx * dx + dy * dy;
      if (t.id != -1 && !(t.dist > d2)) continue;
      t.id = prev.id;
      t.dist = d2;
      t.life = prev.life + 1;
      if (prev.direction == kTouchInCandidate) {
        t.direction = prev.life + 1 < confirmation_ ? kTouchInCandidate : kTouchIn;
      } else {
        t.direction = MovementCode(dx, dy);
      }
    }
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
  for (std::int32_t a = tables_.TouchInfoHead; a >= 0; a = cur[a].next) {
    for (std::int32_t b = cur[a].next; b >= 0; b = cur[b].next) {
      if (cur[a].id == -1 || cur[a].id != cur[b].id) continue;
      GiveNewId(cur[b].dist > cur[a].dist ? cur[b] : cur[a]);
    }
  }
}

void Tracker::CarryLeavingTouches() {
  TouchInfo* cur = tables_.current;
  const TouchInfo* pre = tables_.preTouchInfo;
  bool present[kTouchIds] = {};
  std::int32_t tail = -1;
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    if (ValidId(cur[c].id)) present[cur[c].id] = true;
    tail = c;
  }
  for (std::int32_t p = tables_.preTouchInfoHead; p >= 0; p = pre[p].next) {
    const TouchInfo& prev = pre[p];
    if (prev.direction == kTouchOut || prev.direction == kTouchInCandidate) continue;
    if (ValidId(prev.id) && present[prev.id]) continue;
    std::int32_t free = -1;
    for (std::int32_t i = 0; i < kTouchRecords; ++i) {
      if (cur[i].id == -1) {
        free = i;
        break;
      }
    }
    if (free < 0) continue;  // no record left: the touch is dropped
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
  for (std::int32_t c = tables_.TouchInfoHead; c >= 0; c = cur[c].next) {
    TouchInfo& q = cur[c];
    if (q.direction == kTouchOut || q.direction == kTouchInCandidate) continue;
    const TouchInfo* p = FindLive(tables_.preTouchInfo, tables_.preTouchInfoHead, q.id);
    const TouchInfo* pp = FindLive(tables_.prePreTouchInfo, tables_.prePreTouchInfoHead, q.id);
    if (p == nullptr || pp == nullptr) continue;
    q.xpeak = (q.xpeak + p->xpeak + pp->xpeak) / 3;
    q.ypeak = (q.ypeak + p->ypeak + pp->ypeak) / 3;
    q.strength = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(q.strength) + p->strength + pp->strength) / 3);
    q.area = static_cast<std::int32_t>((static_cast<std::int64_t>(q.area) + p->area + pp->area) / 3);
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
  MatchNearest(scan_phase);
  Trace("after searching nearest touch: ");
  AssignNewIds();
  Trace("after id arrangement: ");
  ResolveDuplicates();
  DropUnnumbered();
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
