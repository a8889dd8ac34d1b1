// Demo window; see demo_window.h.
#include "demo_window.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostic.h"
#include "draw_kit.h"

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
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO) < 0) {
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
  SDL_Surface* s = SDL_SetVideoMode(static_cast<int>(w + 2 * kMargin), static_cast<int>(h + 2 * kMargin), 0,
                                    SDL_SWSURFACE | SDL_ANYFORMAT);
  if (s == nullptr) {
    SdlFailure();
    return -1;
  }
  screen_ = s;
  label_w_ = w_label;
  label_h_ = h_label;
  SDL_WM_SetCaption("TouchPanel Demo", nullptr);
  if (SDL_FillRect(screen_, nullptr, SDL_MapRGB(screen_->format, kWhite.r, kWhite.g, kWhite.b)) < 0) {
    SdlFailure();
    return -1;
  }
  Labels();
  SDL_UpdateRect(screen_, 0, 0, 0, 0);
  return 0;
}

void DemoWindow::SetLabelSize(std::uint32_t w, std::uint32_t h) {
  std::lock_guard lock(draw_mutex_);
  label_w_ = w;
  label_h_ = h;
}

void DemoWindow::Blit(const char* text, int x, int y, bool from_bottom_right) {
  SDL_Surface* t = TTF_RenderText_Blended(font_, text, SDL_Color{kLabelBlue.r, kLabelBlue.g, kLabelBlue.b, 0});
  if (t == nullptr) return;
  if (from_bottom_right) {
    x -= t->w;
    y -= t->h;
  }
  SDL_Rect at{static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
  SDL_BlitSurface(t, nullptr, screen_, &at);
  SDL_FreeSurface(t);
}

void DemoWindow::Labels() {
  if (screen_ == nullptr || font_ == nullptr) return;
  Blit("(0.0)", kMargin, kMargin, false);
  char corner[32];
  std::snprintf(corner, sizeof corner, "(%d,%d)", static_cast<int>(label_w_) - 1, static_cast<int>(label_h_) - 1);
  Blit(corner, static_cast<int>(label_w_) + kMargin - 1, static_cast<int>(label_h_) + kMargin - 1, true);
}

bool DemoWindow::FillAndLabels() {
  if (screen_ == nullptr) return false;
  if (!Lock(screen_)) return false;
  if (SDL_FillRect(screen_, nullptr, SDL_MapRGB(screen_->format, kWhite.r, kWhite.g, kWhite.b)) < 0) {
    SdlFailure();
  } else {
    // Text is blitted, which SDL 1.2 does on an unlocked surface.
    Unlock(screen_);
    Labels();
    return true;
  }
  Unlock(screen_);
  return true;
}

void DemoWindow::Clear() {
  std::lock_guard lock(draw_mutex_);
  FillAndLabels();
}

Uint32 DemoWindow::OnClearTimer(Uint32 interval, void* self) {
  auto* w = static_cast<DemoWindow*>(self);
  if (w->clearing_.load(std::memory_order_acquire)) w->Clear();
  return interval;
}

int DemoWindow::StartClearTimer() {
  if (timer_ != nullptr) return 0;
  clearing_.store(true, std::memory_order_release);
  timer_ = SDL_AddTimer(kClearPeriodMs, &DemoWindow::OnClearTimer, this);
  if (timer_ == nullptr) {
    clearing_.store(false, std::memory_order_release);
    SdlFailure();
    return -1;
  }
  return 0;
}

void DemoWindow::StopClearTimer() {
  clearing_.store(false, std::memory_order_release);
  if (timer_ != nullptr) SDL_RemoveTimer(timer_);
  timer_ = nullptr;
}

bool DemoWindow::LockScreen() { return screen_ != nullptr && Lock(screen_); }

void DemoWindow::UnlockScreen() { Unlock(screen_); }

void DemoWindow::FillCircle(const Circle& c) {
  Draw_FillCircle(screen_, static_cast<Sint16>(c.x), static_cast<Sint16>(c.y), static_cast<Uint16>(c.radius),
                  SDL_MapRGB(screen_->format, c.colour.r, c.colour.g, c.colour.b));
}

void DemoWindow::Refresh() {
  std::lock_guard lock(draw_mutex_);
  if (screen_ != nullptr) SDL_UpdateRect(screen_, 0, 0, 0, 0);
}

}  // namespace lumo
