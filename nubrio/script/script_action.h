// The script interpreter.
//
// One CScriptAction belongs to one runner panel. The panel loads a script,
// rewinds it before a run and calls Step over and over from its worker
// thread; the panel's timers call TimerExpired to end waits. Each line runs
// through the handler of its keyword, which answers 0 (go on), 1 (wait for a
// timer) or -1 (stop: end, an error, or a driver that did not start).
//
// Threads: Step and every statement run on the worker thread. TimerExpired
// may run on another thread; it acts only while the run state is 1 (waiting),
// when the worker runs no statement, and hands the state back with a release
// store. The asynchronous message handler reads only the atomic mirror of
// LPC_READ_REGISTER_VALUE.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "cmd.h"
#include "cmdlib/commands.h"
#include "cmd_wrapper.h"
#include "lexer.h"
#include "script_file.h"

namespace nubrio {

class CScriptOwner;

inline constexpr int kReturnStackSize = 100;
inline constexpr int kMaxAsyncPolls = 100;  // 100 polls of 500 ms: waitasync gives up after 50 s

class CScriptAction {
 public:
  explicit CScriptAction(CScriptOwner* owner);
  ~CScriptAction();
  CScriptAction(const CScriptAction&) = delete;
  CScriptAction& operator=(const CScriptAction&) = delete;

  // 1 when the script loaded, 0 otherwise (after "Can't load script file[%s].").
  int Load(const std::string& path);
  // Takes an already built script (tests, tools); same rules as Load.
  int Load(std::unique_ptr<CScriptFile> script);
  void Rewind();
  // Runs the next line when ready; 1 when the caller may step again at once.
  int Step();
  void TimerExpired(int timer_id);

  // Parameter readers used by the statements and the cmd sub-commands.
  bool GetIntValue(CLexer& lex, int32_t& value);
  bool GetRealValue(CLexer& lex, double& value);
  void SetIntVar(const std::string& name, int32_t value);
  // "%s:%d " with the script's path and line, then the message, in a message box.
  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void MarkCallbackRegistered() { callback_registered_ = true; }

  // State for the panel, the runner and tests.
  int32_t RunState() const { return run_state_.load(std::memory_order_acquire); }
  // True when the last stop came from `end` (or the closing record), false
  // after an error or a driver that did not start.
  bool EndedNormally() const { return ended_by_end_; }
  bool CallbackRegistered() const { return callback_registered_; }
  const std::map<std::string, int32_t>& IntVars() const { return int_vars_; }
  int32_t ExpectedRegisterValue() const { return expected_register_.load(); }
  CScriptFile* Script() { return script_.get(); }
  CScriptOwner* Owner() { return owner_; }

  // The handler cmd setcallbackasync registers; `user` is the interpreter.
  static void OnAsyncMes(CMD_ASYNC_MES* mes, void* user);

 private:
  using Handler = int (CScriptAction::*)(CLexer&);
  struct Keyword {
    const char* name;
    Handler handler;
  };
  // A `cmd` sub-command: the command whose row names its word, and how it runs.
  struct SubCommand {
    const char* word;
    int (CScriptAction::*run)(CLexer&, const char* syntax_error);
    bool error_says_in;  // "Syntax error in 'cmd ...' command." rather than "Syntax error 'cmd ...'"
  };
  static const Keyword kKeywords[];
  static const SubCommand kSubCommands[];

  void ResetVariables();
  int ExecuteLine(const char* text);
  int RegisterLabel(CLexer& lex);
  int JumpToLabel(const std::string& name);
  void ReportErrorV(const char* format, va_list args);
  CCmdWrapper& Wrapper();

  // Statements.
  int Assignment(CLexer& lex);
  int Message(CLexer& lex);
  int Goto(CLexer& lex);
  int If(CLexer& lex);
  int ClearLog(CLexer& lex);
  int Wait(CLexer& lex);
  int System(CLexer& lex);
  int Cmd(CLexer& lex);
  int WaitAsync(CLexer& lex);
  int Gosub(CLexer& lex);
  int Return(CLexer& lex);
  int Gpib(CLexer& lex);
  int End(CLexer& lex);

  // cmd sub-commands (script_cmd.cpp).
  int CmdDriverStart(CLexer& lex, const char* err);
  int CmdDriverStop(CLexer& lex, const char* err);
  int CmdDriverClose(CLexer& lex, const char* err);
  int CmdSetSerialMode(CLexer& lex, const char* err);
  int CmdSetCallbackAsync(CLexer& lex, const char* err);
  int CmdInit(CLexer& lex, const char* err);
  int CmdSetSystemState(CLexer& lex, const char* err);
  int CmdGetSystemState(CLexer& lex, const char* err);
  int CmdSetBoundaryCheck(CLexer& lex, const char* err);
  int CmdSetReportPeriod(CLexer& lex, const char* err);
  int CmdGetReportPeriod(CLexer& lex, const char* err);
  int CmdSetTouchMaxNum(CLexer& lex, const char* err);
  int CmdGetTouchMaxNum(CLexer& lex, const char* err);
  int CmdSetParamExtractId(CLexer& lex, const char* err);
  int CmdGetParamExtractId(CLexer& lex, const char* err);
  int CmdGetVersion(CLexer& lex, const char* err);
  int CmdWriteReg(CLexer& lex, const char* err);
  int CmdReadReg(CLexer& lex, const char* err);
  int CmdReset(CLexer& lex, const char* err);
  int CmdOscStart(CLexer& lex, const char* err);
  // Reads `n` integers; reports `err` on the first that cannot be read.
  bool ReadInts(CLexer& lex, const char* err, std::initializer_list<int32_t*> out);
  // Reports `err` when a word follows.
  bool NoMoreWords(CLexer& lex, const char* err);
  // Stores the result in stat and goes on.
  int Done(int32_t result);
  int ZeroOrOne(CLexer& lex, const char* err, const char* invalid, int32_t& v);

  CScriptOwner* owner_;
  CCmdWrapper fallback_wrapper_{nullptr};  // used when the owner has none: calls unlogged
  std::unique_ptr<CScriptFile> script_;
  std::map<std::string, int> labels_;
  std::map<std::string, int32_t> int_vars_;
  std::map<std::string, double> real_vars_;  // no statement stores here: real names always fail
  std::atomic<int32_t> run_state_{0};
  // Mirror of LPC_READ_REGISTER_VALUE for the asynchronous handler, which
  // runs on the library's thread and must not touch int_vars_.
  std::atomic<int32_t> expected_register_{0};
  bool callback_registered_ = false;
  bool ended_by_end_ = false;
  int32_t poll_count_ = 0;
  int return_stack_[kReturnStackSize] = {};
  int depth_ = 0;
};

}  // namespace nubrio
