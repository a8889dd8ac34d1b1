// CTouchDemo: the logic of the touch demo panel, without a window. It sets
// the panel's defaults and presets, sends LUMO its parameters, starts and
// stops it, and turns every call's result and every message LUMO sends back
// into lines of the main window's log, dump files and plots.
//
// Problem: LUMO calls the panel back on its display thread, which may be in
// the middle of a call when the panel goes away; a callback that waits for
// the panel's thread (a queued log line, a button text) must still finish.
// Solution: every message passes a gate. Shutdown silences LUMO's callback,
// closes the gate, waits (keeping the panel's thread serving) for the
// message in progress, and closes LUMO, whose display thread has ended when
// that returns: no message reaches a panel that has gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lumo.h"
#include "lumo_frame.h"
#include "map_output.h"
#include "touch_roles.h"
#include "platform/clock.h"
#include "touch_params.h"

namespace nubrio::touchdemo {

inline constexpr int kLogTimer = 2100;
inline constexpr uint32_t kLogTimerMs = 500;
inline constexpr int kMsgLogFlush = 0x0400 + 256;  // WM_USER + 256 = 1280
inline constexpr uint32_t kStartWaitMs = 100;      // before LUMO_Start

// The name of a LUMO result code r, by -r.
const char* LumoResultName(int32_t r);

class CTouchDemo {
 public:
  CTouchDemo(PanelControls& controls, LumoCalls& lumo, GraphSink& graph);
  ~CTouchDemo();
  CTouchDemo(const CTouchDemo&) = delete;
  CTouchDemo& operator=(const CTouchDemo&) = delete;

  // The main window whose log the panel writes (null: nothing is logged).
  void set_log(MainLog* log) { log_.store(log, std::memory_order_release); }

  // Dialog initialisation: the defaults, then the 20-inch preset, which
  // sends the first parameter block.
  void Init();

  // Handlers, on the panel's thread.
  void OnCodeChanged();
  void OnIntegralChanged();
  void OnModeChanged();
  void SetParams();
  void OnStart();
  void OnClear();
  void OnSwapXY();
  void OnReverseX();
  void OnReverseY();
  void OnCalibrate();
  void OnLogTimer();
  intptr_t OnLogFlush();

  // Stops LUMO when running, silences its callback, waits for a message in
  // progress and closes LUMO when the panel opened it. No message reaches
  // the panel after it returns.
  void Shutdown();

  // LUMO's callback (display thread); `user` is the panel.
  static void Callback(LUMO_ASYNC_MES* mes, void* user);
  // What the callback does with one message.
  void HandleMessage(const LUMO_ASYNC_MES& mes);

  bool running() const { return running_.load(std::memory_order_acquire); }
  bool calibrating() const { return calibrating_.load(std::memory_order_acquire); }
  int maps_counted() const { return map_count_.load(); }

 private:
  PanelFields ReadFields();
  void ShowCodeFields();
  void LogResult(const std::string& text, int32_t r, const platform::LocalTime& t);
  void LogPlain(const std::string& text);
  void Queue(const std::string& text, const platform::LocalTime& t);
  void QueueRaw(const std::string& text);
  // Calls `setter` with the check box's state, logs "<name>(ON)" or "(OFF)".
  void SetOrientation(int check_id, const char* name, int32_t (LumoCalls::*setter)(int32_t));
  void RawFrame(const LUMO_ASYNC_MES& mes);
  void MapMessage(const LUMO_ASYNC_MES& mes);

  PanelControls& controls_;
  LumoCalls& lumo_;
  GraphSink& graph_;
  std::atomic<MainLog*> log_{nullptr};

  std::atomic<bool> running_{false};      // set and cleared on the panel's thread
  std::atomic<bool> calibrating_{false};  // the display thread clears it
  bool opened_ = false;                   // panel's thread: LUMO_Open was called
  bool callback_set_ = false;             // panel's thread

  std::mutex gate_mutex_;  // guards gate_closed_ and in_callback_
  std::condition_variable gate_cv_;
  bool gate_closed_ = false;
  int in_callback_ = 0;

  // Display thread only: the copies the callback keeps, and the plot.
  std::unique_ptr<lumo::RawFrame> raw_copy_ = std::make_unique<lumo::RawFrame>();
  struct MapBuffer {
    Map cells;
  };
  std::unique_ptr<MapBuffer> map_ = std::make_unique<MapBuffer>();
  std::atomic<int> map_count_{0};
  std::unique_ptr<MapPlotter> plotter_ = std::make_unique<MapPlotter>();
};

}  // namespace nubrio::touchdemo
