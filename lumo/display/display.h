// The display thread: events from the frame processor become drawings in the
// demo window and messages to the host.
//
// Problem: the frame processor must never wait for the window or the host,
// the host callback must run on a thread of the library's own, and an idle
// window must cost next to nothing.
// Solution: Display is the frame processor's event sink: Post copies the
// event into a bounded queue and wakes the display thread when it sleeps
// (once for the events of a frame, after the frame). The thread waits on
// that wake-up instead of polling, and looks at SDL's own queue every 100 ms
// (not at every wake-up) for the window being closed. For each event it
// fills the one host message record and calls the host back, then draws
// what the event shows; after the events at hand it refreshes the window
// once. Settings the host's thread changes are atomics or taken under a
// small mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "doorbell.h"
#include "event_sink.h"
#include "maps.h"
#include "peak_search.h"
#include "touch_info.h"
#include "demo_window.h"
#include "scaling.h"
#include "lumo.h"

namespace lumo {

// How often the display thread looks for the window being closed when no
// event wakes it: ten looks a second cost an idle display thread next to
// nothing.
inline constexpr std::uint32_t kPumpPeriodMs = 100;

// Radius and colour of a touch circle.
int TouchRadius(std::int32_t strength);
Rgb TouchColour(std::int32_t strength, std::int32_t id);

class Display final : public EventSink {
 public:
  explicit Display(DemoWindow& window);
  ~Display() override;

  // Frame thread: queue the event, wake the display thread.
  void Post(std::int32_t code, std::span<const std::byte> payload) override;
  // Frame thread, around the processing of one frame: the events it posts
  // (a frame's touches come tens of microseconds apart) wake the display
  // thread once, at EndFrame, instead of the first of them waking it and the
  // next ones finding it asleep again.
  void BeginFrame();
  void EndFrame();
  // RAII form of BeginFrame / EndFrame.
  class FrameScope {
   public:
    explicit FrameScope(Display& d) : d_(d) { d_.BeginFrame(); }
    ~FrameScope() { d_.EndFrame(); }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

   private:
    Display& d_;
  };

  void Start();
  // Ends the thread and waits for it.
  void Stop();
  // False once the thread has ended (also after the user closed the window).
  bool running() const { return running_.load(std::memory_order_acquire); }
  // The thread, for measuring its processor time.
  std::thread::native_handle_type native_handle() { return thread_.native_handle(); }

  // ---- settings (any thread) ----
  void SetSize(std::uint32_t w, std::uint32_t h);
  std::uint32_t width() const { return width_.load(std::memory_order_acquire); }
  std::uint32_t height() const { return height_.load(std::memory_order_acquire); }
  void SetSwap(bool on) { swap_.store(on, std::memory_order_release); }
  void SetReverseX(bool on) { reverse_x_.store(on, std::memory_order_release); }
  void SetReverseY(bool on) { reverse_y_.store(on, std::memory_order_release); }
  void SetParams(const LUMO_PARAMS& p);
  void SetCalibrate(std::int32_t on) { calibrate_.store(on, std::memory_order_release); }
  void SetCallback(LUMO_AsyncMesCallback fn, void* user);
  ScaleSettings Scale() const;

  // ---- display thread (tests call these directly) ----
  void Handle(std::int32_t code, std::span<const std::byte> payload);
  void DrawTouch(const TouchInfo& t);
  std::size_t dropped() const { return queue_.dropped(); }
  // True once the user closed the demo window (until the next Start).
  bool window_closed() const { return window_closed_.load(std::memory_order_acquire); }

 private:
  void Loop();
  void Wake();  // rings wake_ when the display thread sleeps
  bool PumpWindow();  // false when the window was closed
  // With diagnostics on: what the queue dropped since the last report, at
  // most once a second.
  void ReportDrops();
  bool Host(LUMO_AsyncMesCallback& fn, void*& user);
  void HandlePeak(const PeakNode& p);
  void HandleTouch(const TouchInfo& t);
  void Notify(const TouchInfo& t, LUMO_AsyncMesCallback fn, void* user);

  DemoWindow& window_;
  EventQueue queue_{4096, 8};
  Doorbell wake_;
  // Set by the display thread before it looks at the queue a last time and
  // sleeps; the first Post after that takes it and rings wake_.
  std::atomic<bool> asleep_{false};
  // Between BeginFrame and EndFrame: posted events wait for EndFrame to wake
  // the thread (held_wake_ says one is due).
  std::atomic<bool> holding_{false};
  std::atomic<bool> held_wake_{false};
  std::atomic<bool> run_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> window_closed_{false};
  std::thread thread_;
  // Display thread only: drops reported so far, and when.
  std::size_t drops_reported_ = 0;
  std::uint64_t drops_reported_ms_ = 0;

  std::atomic<std::uint32_t> width_{0}, height_{0};
  std::atomic<bool> swap_{false}, reverse_x_{false}, reverse_y_{false};
  std::atomic<std::int32_t> calibrate_{0};
  mutable std::mutex settings_mutex_;  // guards params_, callback_, user_
  LUMO_PARAMS params_ = {};
  LUMO_AsyncMesCallback callback_ = nullptr;
  void* user_ = nullptr;

  // Display thread only: the host record and the raw-frame copy it points to.
  std::unique_ptr<LUMO_ASYNC_MES> mes_ = std::make_unique<LUMO_ASYNC_MES>();
  std::unique_ptr<RawFrame> raw_copy_;
  bool refresh_ = false;  // something was drawn since the window was last refreshed
};

}  // namespace lumo
