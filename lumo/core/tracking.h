// Touch ID tracking: stable identities for the blobs of each frame.
//
// Problem: blobs come fresh every frame; the host needs to know which touch
// is which, must not see a one-frame flicker as a touch, and must learn when a
// touch is lifted even if the panel loses it for a frame or two.
// Solution: three touch tables (this frame, the previous one, the one before).
// extract_id matches every current touch with its nearest previous touch,
// gives unmatched or far touches a new ID as candidates, confirms a candidate
// after the confirmation count of frames, carries a vanished touch through
// "TOUCH_OUT_CANDIDATE" to "TOUCH_OUT", and smooths over three frames.
#pragma once

#include <cstdint>
#include <cstdio>

#include "prediction.h"
#include "touch_info.h"

namespace lumo {

// The three tables and their list heads. Detection fills `current` and
// shifts the tables at the start of each frame. The tables are three rows of
// one store and the names point at them, so a shift turns the pointers instead
// of copying 100 records twice a frame; a copy takes the store and points its
// names at the same rows of its own store.
struct TouchTables {
 private:
  TouchInfo store_[3][kTouchRecords];

 public:
  TouchInfo* current = store_[0];
  std::int32_t TouchInfoHead = -1;
  TouchInfo* preTouchInfo = store_[1];
  std::int32_t preTouchInfoHead = -1;
  TouchInfo* prePreTouchInfo = store_[2];
  std::int32_t prePreTouchInfoHead = -1;

  TouchTables();
  TouchTables(const TouchTables& other) { *this = other; }
  TouchTables& operator=(const TouchTables& other);

  // previous -> before previous, current -> previous (records and heads); the
  // current records are then blank for detection, each keeping the life and
  // dist of its record in the previous table.
  void Shift();
  // Blanks the current records for a new frame: no touch, no ID, end of list,
  // only life and dist kept from `carry`'s record of the same index.
  void ResetCurrent(const TouchInfo* carry);
};

class Tracker {
 public:
  // What AllocateId returns when all IDs are taken.
  static constexpr std::int32_t kNoFreeId = kTouchIds;
  static constexpr float kNewTouchDist2 = 16.0f;  // beyond 4 cells: a new touch

  TouchTables& tables() { return tables_; }
  const TouchTables& tables() const { return tables_; }

  // Frames a candidate needs to be confirmed, and a leaving touch to be
  // released (3 normally, 10 in stylus mode).
  void SetConfirmationCount(std::int32_t n) { confirmation_ = n; }
  std::int32_t confirmation_count() const { return confirmation_; }

  // Trace level (0: silent; 2 or more: every trace point dumps the tables).
  void SetTrace(int level, std::FILE* out) { trace_level_ = level; trace_out_ = out; }

  // Opt-in motion prediction (prediction.h): a touch keeps its ID while it
  // moves up to `cells` per frame; 0 (the default) matches by nearest
  // position alone.
  void SetPrediction(int cells) { predictor_.SetMaxStep(cells); }
  int prediction() const { return predictor_.max_step(); }

  // Lowest ID whose flag is clear, flag set; kNoFreeId when all are taken.
  std::int32_t AllocateId();
  const std::uint8_t* used_id() const { return used_id_; }

  // Numbers the current list; returns its head.
  std::int32_t extract_id(std::uint16_t scan_phase);

 private:
  void MatchNearest(std::uint16_t scan_phase);
  void MatchPredicted(std::uint16_t scan_phase);
  static void StartMatch(TouchInfo& t, std::uint16_t scan_phase);
  void TakeOver(TouchInfo& t, const TouchInfo& prev, float d2) const;
  void GiveNewId(TouchInfo& t);
  void AssignNewIds();
  void ResolveDuplicates();
  void CarryLeavingTouches();
  void Smooth();
  void DropUnnumbered();
  void Trace(const char* title) const;

  TouchTables tables_;
  MotionPredictor predictor_;
  std::uint8_t used_id_[kTouchIds] = {};
  std::int32_t confirmation_ = 3;
  int trace_level_ = 0;
  std::FILE* trace_out_ = stdout;
};

}  // namespace lumo
