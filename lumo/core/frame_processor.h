// The frame processor: one call per raw frame, from accumulation to reports.
//
// Problem: every frame has to pass through accumulation and baseline,
// detection by mode, tracking and reporting, with results going to the
// display thread and the companion window, and the library's exports need to
// read back what the processor saw.
// Solution: FrameProcessor owns one instance of each stage and runs them in
// order for each frame. It has no thread of its own: the caller (the frame
// thread) calls Process for each frame and serialises the setters with it.
// A parameter block that breaks the 128 x 128 map limits or has a zero
// divisor is refused frame by frame with INVALID_PARAM (SetParams says so at
// once); a frame that holds fewer samples than its type needs is counted down
// the cycle but refused with kBadFrame.
#pragma once

#include <cstdint>
#include <memory>

#include "accumulation.h"
#include "blob_detection.h"
#include "companion.h"
#include "dump_store.h"
#include "event_sink.h"
#include "peak_search.h"
#include "reporting.h"
#include "stylus_palm.h"
#include "tracking.h"
#include "lumo.h"

namespace lumo {

class FrameProcessor {
 public:
  FrameProcessor(EventSink& sink, CompanionWindow& companion);

  // Stores the block as it is (a host may send a usable one later) and
  // returns why frames will be refused with it, nullptr when it is usable,
  // so that the caller can report a refused block when it arrives.
  const char* SetParams(const LUMO_PARAMS& p);
  const LUMO_PARAMS& params() const { return params_; }
  // Stores the flag and restarts the cycle of the current scan phase.
  void SetCalibrate(std::int32_t on);
  void SetCodeType(std::int32_t type) { params_.codeType = type; }
  // Starts again from no frame seen: a new cycle, no baselines, no palm, no
  // touches tracked (the next touch is a new one with the first free ID).
  // The parameters and the recorded maps stay.
  void Restart();

  // Processes one frame: 0, LUMO_INVALID_PARAM or kBadFrame.
  int Process(const RawFrame& frame);
  // What the last refused frame was refused for ("" when none).
  const char* last_error() const { return last_error_; }

  std::uint16_t getDSrev_ab() const { return stages_->accumulator.scan_phase(); }
  std::uint16_t getDriveLineNum() const { return static_cast<std::uint16_t>(stages_->accumulator.rows()); }
  std::uint16_t getSenseLineNum() const { return static_cast<std::uint16_t>(stages_->accumulator.cols()); }

  Accumulator& accumulator() { return stages_->accumulator; }
  PeakSearch& peak_search() { return stages_->peaks; }
  StylusPalm& stylus_palm() { return stages_->stylus; }
  Tracker& tracker() { return stages_->tracker; }
  DumpStore& dump_store() { return *dump_; }
  // Companion slots of the last reported frame.
  const CompanionSlots& last_slots() const { return last_slots_; }

 private:
  struct Stages {
    Accumulator accumulator;
    PeakSearch peaks;
    Tracker tracker;
    StylusPalm stylus{tracker};
    BlobDetector blobs{tracker};
  };
  void DetectPeaks(bool code_type1);
  void DetectTouches();

  EventSink& sink_;
  CompanionWindow& companion_;
  LUMO_PARAMS params_ = {};
  std::unique_ptr<Stages> stages_;
  std::unique_ptr<DumpStore> dump_;
  CompanionSlots last_slots_;
  const char* last_error_ = "";
};

}  // namespace lumo
