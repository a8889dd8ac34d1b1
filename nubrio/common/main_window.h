// What the pages ask of the main window that holds them. The main window
// implements it; a page holds it and never the window itself, so that a page
// runs (and is tested) with a recorder in its place.
#pragma once

#include <cstdint>
#include <string>

namespace nubrio {

// The main window's operation log: its list box and the pending lines.
class MainLog {
 public:
  virtual ~MainLog() = default;
  // Moves the pending lines into the list, then adds `text`. Any thread: the
  // call is carried out on the user-interface thread.
  virtual void AppendLogLine(const std::string& text) = 0;
  // Scrolls so that the last 9 lines show.
  virtual void ScrollLogToEnd() = 0;
  // Adds `text` to the pending lines (the list is cleared first when it holds
  // more than 8). Any thread.
  virtual void QueueLogLine(const std::string& text) = 0;
  // Moves the pending lines into the list and shows the latest.
  virtual void FlushPendingLog() = 0;
  // Empties the list and the pending lines.
  virtual void ClearLog() = 0;
};

// The main window's services beyond its log.
class MainWindow : public MainLog {
 public:
  // The Clear Log command: the log cleared and the command library's API
  // information asked (not shown).
  virtual void ClearLogAndAskApiInfo() = 0;
  // The status lamp: running or stopped.
  virtual void PaintStatusLamp(bool running) = 0;
  // The check mark of a menu command (main_ids.h) that follows its dialog.
  virtual void SetMenuCheck(int command, bool checked) = 0;
  // Posts the close message to the main window.
  virtual void PostCloseMessage() = 0;
  // The last asynchronous message code (0: none): the script runner's
  // handler sets it on the library's thread, the waitasync poll takes it.
  virtual void set_last_async_code(int32_t code) = 0;
  virtual int32_t take_last_async_code() = 0;
};

}  // namespace nubrio
