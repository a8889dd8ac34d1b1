// Motion prediction for touch ID tracking; see prediction.h.
#include "prediction.h"

#include <cerrno>
#include <cstdlib>

namespace lumo {

// Extrapolates where each touch ID should be from its last sighting and speed. For reads the
// history for matching and Observe updates it afterwards; NextFrame has to advance frame_ ahead of
// both, so that at least one frame separates a new sighting from the old.
const MotionPredictor::History* MotionPredictor::Of(const TouchInfo& t) const {
  if (t.id < 0 || t.id >= kTouchIds || !history_[t.id].seen) return nullptr;
  return &history_[t.id];
}

MotionPredictor::Reference MotionPredictor::For(const TouchInfo& prev) const {
  const auto step = static_cast<float>(max_step_);
  const History* h = Of(prev);
  if (h == nullptr) return {prev.xpeak, prev.ypeak, prev.xpeak, prev.ypeak, step * step};
  // Unsigned subtraction keeps the gap right when frame_ wraps. With a step of 6 and one missed
  // frame, frames is 2, reach 12 and reach2 144.
  const auto frames = static_cast<float>(frame_ - h->frame);
  const float reach = step * frames;
  if (!h->moving) return {h->x, h->y, h->x, h->y, reach * reach};
  // A touch missed for a frame or two is carried on at its last speed.
  return {h->x + h->vx * frames, h->y + h->vy * frames, h->x, h->y, reach * reach};
}

void MotionPredictor::Observe(const TouchInfo* table, std::int32_t head) {
  int guard = 0;  // a list never holds more records than its table
  for (std::int32_t i = head; i >= 0 && guard < kTouchRecords; i = table[i].next, ++guard) {
    const TouchInfo& t = table[i];
    if (t.id < 0 || t.id >= kTouchIds) continue;
    History& h = history_[t.id];
    // The frame test keeps an ID repeated in one list from dividing by zero. From x 10 in frame 5
    // to x 16 in frame 7, vx is 3.
    if (t.dist >= 0.0f && h.seen && h.frame != frame_) {
      const auto frames = static_cast<float>(frame_ - h.frame);
      h.vx = (t.xpeak - h.x) / frames;
      h.vy = (t.ypeak - h.y) / frames;
      h.moving = true;
    } else {
      h.moving = false;
    }
    h.x = t.xpeak;
    h.y = t.ypeak;
    h.frame = frame_;
    h.seen = true;
  }
}

int PredictionSetting(const char* value, const char** problem) {
  *problem = nullptr;
  if (value == nullptr || *value == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  const long cells = std::strtol(value, &end, 10);
  // errno catches overflow, and end exposes trailing text such as 8x or input without digits.
  if (errno != 0 || *end != '\0' || cells < 0 || cells > MotionPredictor::kMaxStepLimit) {
    *problem = "VELKA_LUMO_PREDICT is not a whole number of cells from 0 to 64; prediction is off\n";
    return 0;
  }
  return static_cast<int>(cells);
}

}  // namespace lumo
