// Demo window; see demo_window.h.
#include "demo_window.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "diagnostic.h"
#include "draw_kit.h"
#include "platform/clock.h"

namespace lumo {
namespace {

void SdlFailure() { Diagnostic("%s\n", SDL_GetError()); }

bool MustLock(SDL_Surface* s) { return SDL_MUSTLOCK(s) != 0; }

// Locks when the surface needs it; false (with the message) when that fails.
bool Lock(SDL_Surface* s) {
  if (MustLock(s) && SDL_LockSurface(s) < 0) {
    std::fputs("Can not lock surface\n", stderr);
    return false;
  }
  return true;
}

void Unlock(SDL_Surface* s) {
  if (MustLock(s)) SDL_UnlockSurface(s);
}

// Rectangles as ints (SDL's fields are 16 bits); w == 0 is no area.
bool Meet(const SDL_Rect& a, const SDL_Rect& b) {
  return a.w != 0 && b.w != 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
  if (a.w == 0) return b;
  if (b.w == 0) return a;
  const int x0 = std::min<int>(a.x, b.x), y0 = std::min<int>(a.y, b.y);
  const int x1 = std::max<int>(a.x + a.w, b.x + b.w), y1 = std::max<int>(a.y + a.h, b.y + b.h);
  return SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
                  static_cast<Uint16>(y1 - y0)};
}

// The rectangle from (x0, y0) to (x1, y1), limited to the surface; w 0 when
// nothing is left.
SDL_Rect Within(const SDL_Surface* s, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, s->w);
  y1 = std::min(y1, s->h);
  if (x1 <= x0 || y1 <= y0) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{static_cast<Sint16>(x0), static_cast<Sint16>(y0), static_cast<Uint16>(x1 - x0),
                  static_cast<Uint16>(y1 - y0)};
}

long Area(const SDL_Rect& r) { return static_cast<long>(r.w) * r.h; }

SDL_Rect Whole(const SDL_Surface* s) { return Within(s, 0, 0, s->w, s->h); }

}  // namespace

std::string MatchFont(const char* family) {
  // A configuration of our own, destroyed after the match: the process's
  // default one belongs to whoever else uses fontconfig (a Qt host does).
  std::string file;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return file;
  if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family))) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
        file = reinterpret_cast<const char*>(path);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return file;
}

int DemoWindow::Init() {
  if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr)
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    SdlFailure();
    return -1;
  }
  sdl_up_ = true;
  if (TTF_Init() < 0) {
    SdlFailure();
    Shutdown();
    return -1;
  }
  ttf_up_ = true;
  const std::string file = MatchFont("Arial");
  TTF_Font* font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), kFontPoints);
  if (font == nullptr) {
    if (file.empty()) SDL_SetError("no font matches \"Arial\" (install fonts-liberation)");
    SdlFailure();
    Shutdown();
    return -1;
  }
  std::lock_guard lock(draw_mutex_);
  font_ = font;
  return 0;
}

void DemoWindow::Shutdown() {
  StopClearTimer();
  std::lock_guard lock(draw_mutex_);
  FreeLabels();
  if (font_ != nullptr) TTF_CloseFont(font_);
  font_ = nullptr;
  if (ttf_up_) TTF_Quit();
  ttf_up_ = false;
  screen_ = nullptr;
  // SDL_Quit also ends SDL's timer thread, so no clear runs after this.
  if (sdl_up_) SDL_Quit();
  sdl_up_ = false;
}

int DemoWindow::SetVideoMode(std::uint32_t w, std::uint32_t h, std::uint32_t w_label, std::uint32_t h_label) {
  std::lock_guard lock(draw_mutex_);
  // 32 bits a pixel whatever the screen's depth (SDL converts when it shows
  // the window): colours then map without a palette search.
  SDL_Surface* s = SDL_SetVideoMode(static_cast<int>(w + 2 * kMargin), static_cast<int>(h + 2 * kMargin),
                                    kSurfaceBits, SDL_SWSURFACE | SDL_ANYFORMAT);
  if (s == nullptr) {
    SdlFailure();
    return -1;
  }
  screen_ = s;
  label_w_ = w_label;
  label_h_ = h_label;
  RenderLabels();
  drawn_count_ = 0;
  SDL_WM_SetCaption("TouchPanel Demo", nullptr);
  if (SDL_FillRect(screen_, nullptr, SDL_MapRGB(screen_->format, kWhite.r, kWhite.g, kWhite.b)) < 0) {
    SdlFailure();
    return -1;
  }
  for (const Label& l : labels_) BlitLabel(l);
  SDL_UpdateRect(screen_, 0, 0, 0, 0);
  return 0;
}

void DemoWindow::SetLabelSize(std::uint32_t w, std::uint32_t h) {
  std::lock_guard lock(draw_mutex_);
  label_w_ = w;
  label_h_ = h;
  RenderLabels();
  if (screen_ == nullptr) return;
  drawn_count_ = 0;
  NoteDrawn(Whole(screen_));  // the old labels go with the next clear
}

void DemoWindow::FreeLabels() {
  for (Label& l : labels_) {
    if (l.text != nullptr) SDL_FreeSurface(l.text);
    l = Label{};
  }
}

void DemoWindow::RenderLabels() {
  FreeLabels();
  if (font_ == nullptr) return;
  char corner[32];
  std::snprintf(corner, sizeof corner, "(%d,%d)", static_cast<int>(label_w_) - 1, static_cast<int>(label_h_) - 1);
  const struct {
    const char* text;
    int x, y;
    bool from_bottom_right;
  } texts[2] = {{"(0.0)", kMargin, kMargin, false},
                {corner, static_cast<int>(label_w_) + kMargin - 1, static_cast<int>(label_h_) + kMargin - 1, true}};
  for (int i = 0; i < 2; ++i) {
    SDL_Surface* t =
        TTF_RenderText_Blended(font_, texts[i].text, SDL_Color{kLabelBlue.r, kLabelBlue.g, kLabelBlue.b, 0});
    if (t == nullptr) continue;
    const int x = texts[i].from_bottom_right ? texts[i].x - t->w : texts[i].x;
    const int y = texts[i].from_bottom_right ? texts[i].y - t->h : texts[i].y;
    labels_[i] = Label{t, SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(t->w),
                                   static_cast<Uint16>(t->h)}};
  }
}

void DemoWindow::BlitLabel(const Label& l) {
  if (screen_ == nullptr || l.text == nullptr) return;
  SDL_Rect at = l.at;  // SDL_BlitSurface writes the clipped rectangle back
  SDL_BlitSurface(l.text, nullptr, screen_, &at);
}

void DemoWindow::NoteDrawn(const SDL_Rect& r) {
  if (r.w == 0) return;
  if (clear_idle_) {
    clear_idle_ = false;  // one wake-up is enough
    clear_cv_.notify_one();
  }
  // The rectangle joins the one that grows least by it when their union is
  // no larger than the two apart (a moving touch's circles of one clear
  // period overlap mostly: the clear then fills their overlap once, not once
  // per circle), or when all are taken; else it is kept apart.
  int best = -1;
  long best_area = 0;
  for (int i = 0; i < drawn_count_; ++i) {
    const SDL_Rect u = Union(drawn_[i], r);
    const long area = Area(u);
    if (best < 0 || area < best_area) {
      best = i;
      best_area = area;
    }
  }
  if (drawn_count_ < kDrawnRects && (best < 0 || best_area > Area(drawn_[best]) + Area(r))) {
    drawn_[drawn_count_++] = r;
    return;
  }
  drawn_[best] = Union(drawn_[best], r);
}

bool DemoWindow::FillAndLabels() {
  if (screen_ == nullptr) return false;
  // Nothing drawn since the last clear: the picture is white with its labels.
  if (drawn_count_ == 0) return true;
  if (!Lock(screen_)) return false;
  // A label that meets the drawn area is blitted again whole, onto white: its
  // rectangle is filled too.
  SDL_Rect fill[kDrawnRects + 2];
  int fills = 0;
  bool relabel[2] = {false, false};
  for (int i = 0; i < drawn_count_; ++i) fill[fills++] = drawn_[i];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < drawn_count_ && !relabel[k]; ++i) relabel[k] = labels_[k].text != nullptr && Meet(labels_[k].at, drawn_[i]);
    if (relabel[k]) fill[fills++] = labels_[k].at;
  }
  const Uint32 white = SDL_MapRGB(screen_->format, kWhite.r, kWhite.g, kWhite.b);
  for (int i = 0; i < fills; ++i) {
    if (FillRect(screen_, fill[i], white) < 0) {
      SdlFailure();
      Unlock(screen_);
      return true;
    }
  }
  drawn_count_ = 0;
  // Text is blitted, which SDL 1.2 does on an unlocked surface.
  Unlock(screen_);
  for (int k = 0; k < 2; ++k) {
    if (relabel[k]) BlitLabel(labels_[k]);
  }
  return true;
}

void DemoWindow::Clear() {
  std::lock_guard lock(draw_mutex_);
  FillAndLabels();
}

void DemoWindow::ClearLoop(std::uint64_t next) {
  pthread_setname_np(pthread_self(), "lumo-clear");
  platform::Clock& clock = platform::clock();
  std::unique_lock lock(draw_mutex_);
  for (;;) {
    if (clock.WaitUntil(clear_cv_, lock, next, [this] { return clear_stopping_; })) return;
    if (drawn_count_ == 0) {
      // Nothing drawn for a whole period: the clears would find nothing to do
      // until something is drawn, so the thread sleeps till then instead of
      // waking every 30 ms, and comes back on the same 30 ms grid.
      clear_idle_ = true;
      clear_cv_.wait(lock, [this] { return drawn_count_ != 0 || clear_stopping_; });
      clear_idle_ = false;
      if (clear_stopping_) return;
      const std::uint64_t now = clock.NowMs();
      if (now > next) next += (now - next + kClearPeriodMs - 1) / kClearPeriodMs * kClearPeriodMs;
      continue;
    }
    FillAndLabels();
    // The period runs from the last due time; a clear that came late does
    // not make the next ones late too.
    next = std::max(next + kClearPeriodMs, clock.NowMs() + 1);
  }
}

int DemoWindow::StartClearTimer() {
  if (clear_thread_.joinable()) return 0;
  {
    std::lock_guard lock(draw_mutex_);
    clear_stopping_ = false;
  }
  try {
    // The period counts from now, however late the thread gets going.
    const std::uint64_t first = platform::clock().NowMs() + kClearPeriodMs;
    clear_thread_ = std::thread([this, first] { ClearLoop(first); });
  } catch (const std::system_error& e) {
    Diagnostic("%s\n", e.what());
    return -1;
  }
  return 0;
}

void DemoWindow::StopClearTimer() {
  {
    std::lock_guard lock(draw_mutex_);
    clear_stopping_ = true;
  }
  clear_cv_.notify_all();
  if (clear_thread_.joinable()) clear_thread_.join();
}

bool DemoWindow::LockScreen() { return screen_ != nullptr && Lock(screen_); }

void DemoWindow::UnlockScreen() { Unlock(screen_); }

void DemoWindow::FillCircle(const Circle& c) {
  Draw_FillCircle(screen_, static_cast<Sint16>(c.x), static_cast<Sint16>(c.y), static_cast<Uint16>(c.radius),
                  SDL_MapRGB(screen_->format, c.colour.r, c.colour.g, c.colour.b));
  NoteDrawn(Within(screen_, c.x - c.radius, c.y - c.radius, c.x + c.radius + 1, c.y + c.radius + 1));
}

void DemoWindow::Refresh() {
  std::lock_guard lock(draw_mutex_);
  if (screen_ != nullptr) SDL_UpdateRect(screen_, 0, 0, 0, 0);
}

}  // namespace lumo
