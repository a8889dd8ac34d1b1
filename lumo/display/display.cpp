// Display thread; see display.h.
#include "display.h"

#include <pthread.h>

#include <cmath>
#include <cstring>

#include "diagnostic.h"
#include "platform/clock.h"

namespace lumo {
namespace {

constexpr std::int32_t kBlackAbove = 50000;
constexpr int kPeakRadius = 3;

std::int32_t Thousandths(float v) {
  if (!(v >= 0.0f)) return 0;
  return TruncToInt32(static_cast<double>(v) * 1000.0);
}

template <class T>
T Payload(std::span<const std::byte> payload) {
  T out{};
  std::memcpy(&out, payload.data(), payload.size() < sizeof out ? payload.size() : sizeof out);
  return out;
}

}  // namespace

int TouchRadius(std::int32_t strength) {
  const std::int32_t r = strength / 500;
  if (r <= 5) return 5;
  if (r >= 100) return 99;
  return r;
}

Rgb TouchColour(std::int32_t strength, std::int32_t id) {
  if (strength > kBlackAbove) return kBlack;
  switch (id) {
    case 0: return {0, 0, 255};
    case 1: return {255, 0, 0};
    case 2: return {0, 255, 0};
    case 3: return {255, 0, 255};
    default: return {255, 255, 0};
  }
}

Display::Display(DemoWindow& window) : window_(window) {}

Display::~Display() { Stop(); }

void Display::Post(std::int32_t code, std::span<const std::byte> payload) {
  queue_.Post(code, payload);
  if (holding_.load(std::memory_order_acquire)) {
    held_wake_.store(true, std::memory_order_seq_cst);
    // EndFrame may have looked at held_wake_ already: then wake it here.
    if (holding_.load(std::memory_order_seq_cst)) return;
  }
  Wake();
}

void Display::BeginFrame() { holding_.store(true, std::memory_order_seq_cst); }

void Display::EndFrame() {
  holding_.store(false, std::memory_order_seq_cst);
  if (held_wake_.exchange(false, std::memory_order_seq_cst)) Wake();
}

void Display::Wake() {
  // Only the first event after the display thread went to sleep wakes it; it
  // takes the others with it. Waking it for each would leave the wake-up set
  // after it had handled them all, so that it looped once more and, taking
  // that for a burst, spun before its next sleep. The event was queued under
  // the queue's mutex before this look at `asleep_` (see Loop).
  if (asleep_.exchange(false, std::memory_order_acq_rel)) wake_.Ring();
}

void Display::Start() {
  if (thread_.joinable()) {
    if (running()) return;
    thread_.join();  // ended when the user closed the window
  }
  run_.store(true, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  window_closed_.store(false, std::memory_order_release);
  thread_ = std::thread([this] { Loop(); });
}

void Display::Stop() {
  run_.store(false, std::memory_order_release);
  wake_.Ring();
  if (thread_.joinable()) thread_.join();
  // Events left for a window that is gone.
  while (queue_.Consume([](std::int32_t, std::span<const std::byte>) {})) {
  }
}

void Display::SetSize(std::uint32_t w, std::uint32_t h) {
  width_.store(w, std::memory_order_release);
  height_.store(h, std::memory_order_release);
}

void Display::SetParams(const LUMO_PARAMS& p) {
  std::lock_guard lock(settings_mutex_);
  params_ = p;
}

void Display::SetCallback(LUMO_AsyncMesCallback fn, void* user) {
  std::lock_guard lock(settings_mutex_);
  callback_ = fn;
  user_ = user;
}

ScaleSettings Display::Scale() const {
  ScaleSettings s;
  s.width = width();
  s.height = height();
  s.swap = swap_.load(std::memory_order_acquire);
  s.reverseX = reverse_x_.load(std::memory_order_acquire);
  s.reverseY = reverse_y_.load(std::memory_order_acquire);
  std::lock_guard lock(settings_mutex_);
  s.codeType = params_.codeType;
  s.driveLines = params_.driveLines;
  s.senseLines = params_.senseLines;
  return s;
}

bool Display::Host(LUMO_AsyncMesCallback& fn, void*& user) {
  std::lock_guard lock(settings_mutex_);
  fn = callback_;
  user = user_;
  // A callback alone is enough: C hosts commonly register with null user
  // data, and a registration that succeeded must not stay silent. Only a
  // null callback (with user data, as SetCallbackAsyncMes allows) silences.
  return fn != nullptr;
}

void Display::Loop() {
  pthread_setname_np(pthread_self(), "lumo-display");
  raw_copy_ = std::make_unique<RawFrame>();
  platform::Clock& clock = platform::clock();
  std::uint64_t pumped_ms = 0;
  bool pumped = false;
  while (run_.load(std::memory_order_acquire)) {
    // SDL's queue is looked at every 100 ms, whether events wake the thread
    // 120 times a second or none comes: only a closed window matters there,
    // and a look per frame would cost more than the frame's drawing.
    const std::uint64_t now = clock.NowMs();
    if (!pumped || now - pumped_ms >= kPumpPeriodMs) {
      pumped = true;
      pumped_ms = now;
      if (!PumpWindow()) {
        window_closed_.store(true, std::memory_order_release);
        break;
      }
    }
    while (run_.load(std::memory_order_acquire) &&
           queue_.Consume([this](std::int32_t code, std::span<const std::byte> p) { Handle(code, p); })) {
    }
    // One refresh for the events just handled (a frame's touches come
    // together), not one per touch.
    if (refresh_) {
      refresh_ = false;
      window_.Refresh();
    }
    ReportDrops();
    // Asleep from here on as far as Post is concerned. The queue's mutex
    // orders the two sides: a Post whose event the look at the queue below
    // misses takes the queue's mutex after it, so it sees `asleep_` set and
    // wakes the thread.
    asleep_.store(true, std::memory_order_release);
    if (queue_.size() == 0 && run_.load(std::memory_order_acquire)) {
      // Events come a frame apart (milliseconds), or in a burst.
      wake_.Wait(kPumpPeriodMs);
    }
    asleep_.store(false, std::memory_order_release);
  }
  run_.store(false, std::memory_order_release);
  raw_copy_.reset();
  running_.store(false, std::memory_order_release);
}

void Display::ReportDrops() {
  const std::size_t dropped = queue_.dropped();
  if (dropped == drops_reported_) return;
  const std::uint64_t now = platform::clock().NowMs();
  if (drops_reported_ms_ != 0 && now - drops_reported_ms_ < 1000) return;
  Diagnostic("%zu host messages dropped: the host callback fell behind (%zu in all)\n",
             dropped - drops_reported_, dropped);
  drops_reported_ = dropped;
  drops_reported_ms_ = now == 0 ? 1 : now;
}

bool Display::PumpWindow() {
  std::lock_guard lock(window_.draw_mutex());
  SDL_PumpEvents();
  SDL_Event ev;
  while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
    if (ev.type == SDL_QUIT) return false;
    // Every other SDL event (keys, mouse, user events) is ignored.
  }
  return true;
}

void Display::Handle(std::int32_t code, std::span<const std::byte> payload) {
  LUMO_AsyncMesCallback fn = nullptr;
  void* user = nullptr;
  switch (code) {
    case LUMO_EV_PEAK:
    case LUMO_EV_PEAK + 1:
      HandlePeak(Payload<PeakNode>(payload));
      return;
    case LUMO_EV_RAW_FRAME:
      if (!Host(fn, user)) return;
      if (!raw_copy_) raw_copy_ = std::make_unique<RawFrame>();
      std::memcpy(raw_copy_.get(), payload.data(), std::min(payload.size(), sizeof(RawFrame)));
      mes_->type = LUMO_MES_RAW_FRAME;
      mes_->rawFrame = raw_copy_.get();
      fn(mes_.get(), user);
      return;
    case LUMO_EV_MAP:
      if (!Host(fn, user)) return;
      std::memcpy(mes_->map, payload.data(), std::min(payload.size(), sizeof mes_->map));
      mes_->type = LUMO_MES_MAP;
      fn(mes_.get(), user);
      return;
    case LUMO_EV_TOUCH:
      HandleTouch(Payload<TouchInfo>(payload));
      return;
    case LUMO_EV_CALIBRATED:
      if (!Host(fn, user)) return;
      mes_->type = LUMO_MES_CALIBRATED;
      fn(mes_.get(), user);
      return;
    default:
      return;  // codes above 5
  }
}

void Display::HandlePeak(const PeakNode& p) {
  if (calibrate_.load(std::memory_order_acquire) == 1) return;
  const PanelPixel px = ScalePosition(p.x, p.y, Scale());
  // The host first, then the dot: the message does not wait for drawing.
  LUMO_AsyncMesCallback fn = nullptr;
  void* user = nullptr;
  if (Host(fn, user)) {
    mes_->x = px.x;
    mes_->y = px.y;
    mes_->value = p.value;
    mes_->type = LUMO_MES_PEAK;
    fn(mes_.get(), user);
  }
  window_.Draw([&](DemoWindow::Circle& c) {
    c = {px.x, px.y, kPeakRadius, kBlack};
    return true;
  });
  refresh_ = true;
}

void Display::DrawTouch(const TouchInfo& t) {
  refresh_ = true;
  if (t.direction == kTouchOut || t.direction == kTouchInCandidate) return;
  const ScaleSettings s = Scale();
  window_.Draw([&](DemoWindow::Circle& c) {
    const PanelPixel px = ScalePosition(t.xpeak, t.ypeak, s);
    const auto w = static_cast<std::int64_t>(s.width), h = static_cast<std::int64_t>(s.height);
    if (px.x >= w || px.y >= h) return false;
    const int radius = TouchRadius(t.strength);
    if (radius + px.x >= w + 2 * kMargin || radius + px.y >= h + 2 * kMargin) return false;
    c = {px.x + kMargin, px.y + kMargin, radius, TouchColour(t.strength, t.id)};
    return true;
  });
}

void Display::HandleTouch(const TouchInfo& t) {
  LUMO_AsyncMesCallback fn = nullptr;
  void* user = nullptr;
  // Without a host callback touches are not drawn either.
  if (!Host(fn, user)) return;
  // The host first, then the circle: the message does not wait for drawing.
  Notify(t, fn, user);
  DrawTouch(t);
}

void Display::Notify(const TouchInfo& t, LUMO_AsyncMesCallback fn, void* user) {
  mes_->x = Thousandths(t.xpeak);
  mes_->y = Thousandths(t.ypeak);
  mes_->value = t.strength;
  mes_->id = t.id;
  if (t.id == -1) return;
  switch (t.direction) {
    case kStay:
    case kTouchOutCandidate:
      mes_->status = LUMO_STATUS_HOLD;
      break;
    case kTouchIn:
      mes_->status = LUMO_STATUS_DOWN;
      break;
    case kTouchOut:
      mes_->status = LUMO_STATUS_UP;
      break;
    default:
      break;  // the movement states never reach here; the status stays
  }
  mes_->type = LUMO_MES_TOUCH;
  if (t.direction != kTouchInCandidate) fn(mes_.get(), user);
}

}  // namespace lumo
