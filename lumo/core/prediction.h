// Motion prediction for touch ID tracking (opt-in).
//
// Problem: the tracker matches each touch with the nearest touch of the last
// frame and treats anything more than 4 cells away as a new touch. The last
// frame's positions of confirmed touches are smoothed over three frames and
// trail a moving finger by about three frames' worth of travel, so a finger
// sweeping two cells or more per frame loses its ID on every frame (an UP
// and a DOWN where the user made one stroke).
// Solution: remember each ID's last two unsmoothed positions and match the
// next frame against the position they extrapolate to. A touch then keeps
// its ID while it moves up to a set number of cells per frame, as long as
// its speed changes by at most the tracker's 4 cells from one frame to the
// next. The stage is off unless a maximum step is set; off, the tracker
// matches exactly as it always did.
#pragma once

#include <cstdint>

#include "touch_info.h"

namespace lumo {

class MotionPredictor {
 public:
  // Largest move in cells per frame that keeps an ID; 0 turns prediction off.
  static constexpr int kMaxStepLimit = 64;  // half the 128-cell map
  void SetMaxStep(int cells) { max_step_ = cells < 0 ? 0 : cells > kMaxStepLimit ? kMaxStepLimit : cells; }
  int max_step() const { return max_step_; }
  bool on() const { return max_step_ > 0; }

  // Starts a frame (once per extract_id).
  void NextFrame() { ++frame_; }

  // What a touch of the last list is matched with: where it is expected this
  // frame, and where it was last seen with the squared distance a touch may
  // be from there and still be it.
  struct Reference {
    float x, y;            // expected
    float from_x, from_y;  // last seen
    float reach2;          // squared maximum step over the frames since
  };
  Reference For(const TouchInfo& prev) const;

  // Records the unsmoothed positions of the numbered touches of the current
  // list, before leaving touches are added and the list is smoothed. A touch
  // that was just given its ID (dist < 0) starts a new history.
  void Observe(const TouchInfo* table, std::int32_t head);

 private:
  struct History {
    float x = 0, y = 0;    // last seen, phase-0 cells, unsmoothed
    float vx = 0, vy = 0;  // cells per frame between the last two sightings
    std::uint32_t frame = 0;
    bool seen = false;
    bool moving = false;  // vx, vy are known
  };
  const History* Of(const TouchInfo& t) const;

  History history_[kTouchIds];
  std::uint32_t frame_ = 0;
  int max_step_ = 0;
};

// The maximum step the library's environment asks for: VELKA_LUMO_PREDICT,
// whole cells per frame (1 to 64); unset, empty or 0 is off. `problem` is
// set to a description of a value that is not such a number (prediction then
// stays off), nullptr otherwise.
int PredictionSetting(const char* value, const char** problem);

}  // namespace lumo
