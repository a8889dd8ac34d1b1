// What the script engine asks of the panel that runs it.
//
// The runner panel of the application implements this for its window; the
// command-line runner implements it for a terminal. The interpreter, the
// command wrapper and the asynchronous message handler reach their panel only
// through this interface.
//
// Threads: the interpreter calls from the panel's worker thread, the
// asynchronous handler from the command library's thread. Implementations keep
// the single values (serial mode, traditional format, last asynchronous
// message code) in atomics and make the log primitives safe to call from both;
// the log operations below already hold the "AppLog" mutex around them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace nubrio {

class CCmdWrapper;

// Timers of the panel that end the interpreter's waits.
inline constexpr int kWaitTimer = 2001;       // wait
inline constexpr int kAsyncPollTimer = 2002;  // waitasync polls
inline constexpr uint32_t kAsyncPollMs = 500;

class CScriptOwner {
 public:
  virtual ~CScriptOwner() = default;

  // ---- what an implementation provides ------------------------------------
  // Shows an executed line in the monitor list when Monitor is checked.
  virtual void MonitorEcho(const std::string& line) = 0;
  // The main window's log: append (pending lines first, then `line`), queue
  // (to the pending lines), clear (the list and the pending lines). Called
  // with the "AppLog" mutex held.
  virtual void AppendLogLine(const std::string& line) = 0;
  virtual void QueueLogLine(const std::string& line) = 0;
  virtual void ClearLog() = 0;
  // A modal message box with an OK button; any thread.
  virtual void ShowMessage(const std::string& text) = 0;
  // Starts the one-shot timer `id`; when it fires the panel kills it and
  // calls the interpreter's TimerExpired(id).
  virtual void StartTimer(int id, uint32_t ms) = 0;
  // The interpreter's run state became -1 (end or error).
  virtual void ScriptStopped() = 0;
  // The main window's last asynchronous message code (0 = none): the
  // handler sets it, the waitasync poll takes it, leaving 0.
  virtual void SetLastAsyncCode(int32_t code) = 0;
  virtual int32_t TakeLastAsyncCode() = 0;
  // Serial interface mode accepted by the last cmd setserialmode.
  virtual int32_t SerialMode() = 0;
  virtual void SetSerialMode(int32_t mode) = 0;
  // The Traditional Format check box.
  virtual bool TraditionalFormat() = 0;
  // The panel's command wrapper; null means calls are made but not logged.
  virtual CCmdWrapper* CmdWrapper() = 0;

  // ---- log operations, each under the "AppLog" mutex ------------------------
  // "%d/%02d/%02d %02d:%02d:%02d.%03d : %s" queued.
  void QueueStamped(const std::string& text, const platform::LocalTime& t);
  // The text alone, queued.
  void QueuePlain(const std::string& text);
  // The time-stamped form appended at once.
  void AppendStamped(const std::string& text, const platform::LocalTime& t);
  // The text alone appended at once.
  void Append(const std::string& text);
  void Clear();
};

}  // namespace nubrio
