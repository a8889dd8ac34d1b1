// What the touch demo panel's logic needs around it, in narrow roles: its
// controls and LUMO (the main window's log and the graph are the pages'
// common MainLog and GraphSink).
//
// The dialog implements the controls over its template and hands the main
// window's log over; the program uses the LUMO exports; tests put recorders
// in every place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/controls.h"
#include "lumo.h"
#include "main_window.h"

namespace nubrio::touchdemo {

// The panel's controls, reached by id (touch_demo_ids.h), and its window's
// services. Any thread may call them: the callback of LUMO's display thread
// reads edits and sets a button text, and the dialog carries such calls over
// to its own thread.
class PanelControls : public framework::Controls {
 public:
  // The panel's window timers and its own posted messages.
  virtual bool SetTimer(int id, uint32_t ms) = 0;
  virtual void KillTimer(int id) = 0;
  virtual void PostMessage(int msg) = 0;
  // A message box with the exclamation icon.
  virtual void ShowExclamation(const std::string& text) = 0;
  // Waits until `done()` holds. The dialog keeps its thread carrying out the
  // calls other threads make meanwhile, so a callback that waits for one of
  // them can finish.
  virtual void WaitUntil(const std::function<bool()>& done) = 0;
};

// The LUMO exports the panel calls.
class LumoCalls {
 public:
  virtual ~LumoCalls() = default;
  virtual int32_t Open() = 0;
  virtual int32_t Close() = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t SetAllParams(const LUMO_PARAMS& params) = 0;
  virtual int32_t SetCalibrate(int32_t on) = 0;
  virtual int32_t SetCallbackAsyncMes(LUMO_AsyncMesCallback fn, void* user) = 0;
  virtual int32_t SetWidthHeight(uint32_t width, uint32_t height) = 0;
  virtual int32_t SetSwapXY(int32_t on) = 0;
  virtual int32_t SetReverseX(int32_t on) = 0;
  virtual int32_t SetReverseY(int32_t on) = 0;
};

// The process's LUMO (liblumo's exports).
LumoCalls& SystemLumo();

}  // namespace nubrio::touchdemo
