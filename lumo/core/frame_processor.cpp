// Frame processor; see frame_processor.h.
#include "frame_processor.h"

namespace lumo {

// Takes each raw frame from the parameter check through accumulation to events. Process asks the
// accumulator for the maps the active mode will read, then acts on the outcome: a finished delta
// map is posted whole, searched for peaks, or put through stylus preparation, blob detection and
// reporting. Baselines, tracked touches and palm state live in stages_, which Restart replaces as
// one object, while params_ and dump_ outlive it.
FrameProcessor::FrameProcessor(EventSink& sink, CompanionWindow& companion)
    : sink_(sink), companion_(companion), stages_(std::make_unique<Stages>()),
      dump_(std::make_unique<DumpStore>()) {}

void FrameProcessor::Restart() {
  // The prediction step is a setting kept inside the tracker, so it is read before the stages are
  // replaced. References obtained earlier from accumulator(), tracker() and the like dangle
  // afterwards.
  const int prediction = stages_->tracker.prediction();
  stages_ = std::make_unique<Stages>();
  stages_->tracker.SetPrediction(prediction);
  last_slots_ = CompanionSlots{};
  last_error_ = "";
}

const char* FrameProcessor::SetParams(const LUMO_PARAMS& p) {
  params_ = p;
  return ParamsProblem(params_);
}

void FrameProcessor::SetCalibrate(std::int32_t on) {
  params_.calibrate = on;
  stages_->accumulator.RestartCycle();
}

int FrameProcessor::Process(const RawFrame& frame) {
  // Comes before the parameter check, so raw frames pass even with a block that would be refused.
  if (params_.codeType == 2) {  // "DEBUG DUMP": the frame goes to the host untouched
    sink_.PostRawFrame(frame);
    return 0;
  }
  if (const char* problem = ParamsProblem(params_)) {
    last_error_ = problem;
    return LUMO_INVALID_PARAM;
  }
  // Touch detection reads the detection map, and the delta map only through
  // the palm mask of stylus mode, which blanks columns of the detection map.
  const bool touches = params_.dumpMap == 0 && params_.mode == kModeDerivation;
  const MapsRead read = !touches                          ? MapsRead::kDelta
                        : stages_->stylus.stylus_mode() ? MapsRead::kDeltaAndDetection
                                                        : MapsRead::kDetection;
  FrameOutcome outcome;
  if (stages_->accumulator.Accept(frame, params_, read, outcome) != 0) {
    last_error_ = "frame holds fewer samples than its type needs";
    return kBadFrame;
  }
  const bool code_type1 = frame.frameType != kFrameCodeType0;
  switch (outcome) {
    case FrameOutcome::kIgnored:
    case FrameOutcome::kPending:
      return 0;
    case FrameOutcome::kCalibrated:
      sink_.PostCalibrated();
      return 0;
    case FrameOutcome::kDelta:
      if (params_.dumpMap != 0) {
        Accumulator& acc = stages_->accumulator;
        // Only maps of code type 1 are recorded, while both types are posted.
        if (code_type1) dump_->Record(acc.delta(), acc.cols(), acc.rows());
        sink_.PostMap(acc.delta());
        return 0;
      }
      if (params_.mode == kModeIntegral) DetectPeaks(code_type1);
      if (touches) DetectTouches();
      return 0;
  }
  return 0;
}

void FrameProcessor::DetectPeaks(bool code_type1) {
  PeakNode posted[PeakSearch::kMaxPosted];
  const int n = stages_->peaks.Search(stages_->accumulator.delta(), 2 * params_.senseLines,
                                      static_cast<int>(DecodeSteps(params_)), params_.threshold,
                                      params_.peakDistance2, posted);
  for (int i = 0; i < n; ++i) sink_.PostPeak(code_type1 ? 1 : 0, posted[i]);
}

void FrameProcessor::DetectTouches() {
  Stages& s = *stages_;
  Accumulator& acc = s.accumulator;
  // A detection map already laid out needs no transposing, and its edge columns are left as they
  // are. Either way the palm band is blanked before blobs are sought.
  if (acc.detection_laid_out()) {
    s.stylus.PrepareInPlace(acc.detection(), acc.rows(), acc.cols());
  } else {
    s.stylus.Prepare(acc.delta(), acc.rows(), acc.cols(), acc.detection());
  }
  const std::int32_t head =
      s.blobs.Detect(acc.detection(), acc.rows(), acc.cols(), params_.threshold, acc.scan_phase());
  const TouchInfo* table = s.tracker.tables().current;
  // Runs before reporting, so a touch in a switch zone changes the stylus filter for its own
  // frame; the palm mask follows at the next detection.
  s.stylus.ZoneSwitches(table, head);
  last_slots_ = ReportTouches(table, head, s.stylus.stylus_mode(), sink_, companion_);
}

}  // namespace lumo
