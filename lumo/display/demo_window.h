// The SDL window of the demo: surface, labels, clearing and circles.
//
// Problem: three threads use the window (the display thread draws, the
// clear timer's thread clears every 30 ms, the host's thread may change the
// video mode), and SDL 1.2 surfaces are not safe to share.
// Solution: DemoWindow owns SDL, the font and the surface, and one mutex
// serialises every lock-draw-unlock-refresh sequence, each clear and the
// video-mode change. The font is the file fontconfig matches for "Arial"
// at 16 points. Failures of SDL go to the diagnostic formatter.
//
// Cost: the surface is 32 bits a pixel whatever the screen's depth, so a
// colour maps to a pixel by shifts (an 8-bit surface, as SDL's dummy driver
// gives, makes every mapping a palette search). The two labels are rendered
// when the panel size changes and blitted from then on. The window remembers
// the area drawn since it was last cleared: a few rectangles, a new one
// joining another when their union is no larger than the two apart (as a
// moving touch's circles are) or when all are taken. A clear fills that area
// and the labels it touches and blits those labels again: the picture is the
// same as after filling everything, at the cost of what was drawn. Drawing
// does not refresh the window; the display thread refreshes it once after
// the events at hand. The clear timer is a thread of the window's own that
// sleeps between clears: SDL 1.2's timer thread wakes every millisecond as
// long as SDL's timer subsystem is up, which costs more than everything else
// the library does at a panel's pace. After a period in which nothing was
// drawn it sleeps until something is.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace lumo {

struct Rgb {
  Uint8 r, g, b;
};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kLabelBlue{0, 0, 255};

inline constexpr int kMargin = 100;            // panel area offset in the window
inline constexpr Uint32 kClearPeriodMs = 30;   // the clear timer
inline constexpr int kFontPoints = 16;
inline constexpr int kSurfaceBits = 32;
inline constexpr std::uint32_t kInitialWidth = 960, kInitialHeight = 540;

// The font file fontconfig gives for `family`; "" when none.
std::string MatchFont(const char* family);

class DemoWindow {
 public:
  // SDL (video), the TrueType renderer, the font. 0 or -1. Without a
  // display (neither DISPLAY nor WAYLAND_DISPLAY) and no SDL_VIDEODRIVER
  // chosen, SDL's dummy driver is used, so everything runs headless.
  int Init();
  void Shutdown();
  bool initialised() const { return font_ != nullptr; }

  // Opens a window of (w + 200) x (h + 200) pixels, white, with the labels
  // of a w_label x h_label panel. 0 or -1.
  int SetVideoMode(std::uint32_t w, std::uint32_t h, std::uint32_t w_label, std::uint32_t h_label);
  // The panel size the labels show (and the clear timer draws).
  void SetLabelSize(std::uint32_t w, std::uint32_t h);

  // Fills white and draws the labels (the clear timer's work).
  void Clear();
  // The clear every 30 ms on a thread of its own, until stopped (waits
  // through the clock in use). 0, or -1 when the thread cannot start.
  int StartClearTimer();
  void StopClearTimer();

  struct Circle {
    int x = 0, y = 0, radius = 0;  // window position
    Rgb colour = kBlack;
  };
  // Under the drawing lock: locks the surface (if it must be), asks
  // `plan(circle)` for the circle, draws it through Draw_FillCircle when plan
  // says so, and unlocks. False when the surface could not be locked ("Can
  // not lock surface") or is missing.
  template <class Plan>
  bool Draw(Plan&& plan) {
    std::lock_guard lock(draw_mutex_);
    if (!LockScreen()) return false;
    Circle c;
    const bool draw = plan(c);
    if (draw) FillCircle(c);
    UnlockScreen();
    return true;
  }
  // Refreshes the whole window.
  void Refresh();

  // Runs `f(surface)` under the drawing lock (tests read pixels this way).
  template <class F>
  void WithSurface(F&& f) {
    std::lock_guard lock(draw_mutex_);
    f(screen_);
  }
  // SDL's queued events are taken under the drawing lock too (the video
  // driver pumps them).
  std::mutex& draw_mutex() { return draw_mutex_; }

 private:
  bool LockScreen();                // draw_mutex_ held
  void UnlockScreen();              // draw_mutex_ held
  void FillCircle(const Circle& c);  // draw_mutex_ held, surface locked
  bool FillAndLabels();  // draw_mutex_ held
  void RenderLabels();   // draw_mutex_ held
  void FreeLabels();     // draw_mutex_ held
  void ClearLoop(std::uint64_t first_due_ms);

  // A label and where it goes on the window.
  struct Label {
    SDL_Surface* text = nullptr;
    SDL_Rect at{0, 0, 0, 0};
  };
  void BlitLabel(const Label& l);         // draw_mutex_ held
  void NoteDrawn(const SDL_Rect& r);      // draw_mutex_ held
  static constexpr int kDrawnRects = 8;  // rectangles kept apart before they merge

  std::mutex draw_mutex_;  // guards screen_ and its pixels, font_ use, label size, labels_, drawn_, the clear flags
  SDL_Surface* screen_ = nullptr;
  TTF_Font* font_ = nullptr;
  bool sdl_up_ = false, ttf_up_ = false;
  std::uint32_t label_w_ = 0, label_h_ = 0;
  Label labels_[2];
  SDL_Rect drawn_[kDrawnRects] = {};  // what was drawn since the last clear
  int drawn_count_ = 0;
  std::thread clear_thread_;  // started and joined by the host's thread only
  // With draw_mutex_: the clear thread waits on it for its due time, for the
  // timer to end, and (asleep while nothing is drawn) for a drawing.
  std::condition_variable clear_cv_;
  bool clear_stopping_ = false;  // guarded by draw_mutex_: the clear timer is to end
  bool clear_idle_ = false;      // guarded by draw_mutex_: the clear thread waits for a drawing
};

}  // namespace lumo
