/*
 * Interprets a script one line per Step: the line is cut into tokens, its first word picks a
 * handler, and the handler's answer becomes the run state. Jumps, subroutines and returns work by
 * moving the script's cursor, which is already past the running line. A waiting statement leaves
 * the state at 1 until TimerExpired puts it back to 0. After a stop the state is -1 and Step does
 * nothing until Rewind. A process-wide set of live interpreters lets the library's callback ignore
 * one that is gone.
 */
#include "script_action.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "log_format.h"
#include "async_handler.h"
#include "expr_calc.h"
#include "script_owner.h"
#include "platform/clock.h"

namespace nubrio {
namespace {

constexpr const char* kStat = "stat";
constexpr const char* kExpectedRegister = "LPC_READ_REGISTER_VALUE";
// The load failure text is shown from a buffer of this size.
constexpr size_t kLoadMessageMax = 255;

// Interpreters that are alive, for the asynchronous handler: the library keeps
// the registered context for as long as it runs, which may outlive the
// interpreter. live_mutex guards live_set and is held for a whole handler call,
// so destruction waits for a handler that is running.
// Both live to the end of the process (never destroyed), since the library's
// thread may still deliver while static objects are torn down at exit.
std::mutex& LiveMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<const CScriptAction*>& LiveSet() {
  static auto* s = new std::set<const CScriptAction*>;
  return *s;
}

// Cuts `text` to `max` bytes without splitting a UTF-8 character.
std::string Truncated(std::string text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte to be dropped. While it is a continuation byte, the cut moves back
  // to the start of that character: with max 255 and a three-byte character at 254 to 256, n ends
  // at 254 and the whole character goes.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

bool HexPrefix(const std::string& t) {
  return t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
}

}  // namespace

// Compared with exact case, unlike the words after cmd and the goto inside an if statement.
const CScriptAction::Keyword CScriptAction::kKeywords[] = {
    {"set", &CScriptAction::Assignment},  {"calc", &CScriptAction::Assignment},
    {"mes", &CScriptAction::Message},     {"goto", &CScriptAction::Goto},
    {"if", &CScriptAction::If},           {"clear", &CScriptAction::ClearLog},
    {"wait", &CScriptAction::Wait},       {"system", &CScriptAction::System},
    {"cmd", &CScriptAction::Cmd},         {"waitasync", &CScriptAction::WaitAsync},
    {"gosub", &CScriptAction::Gosub},     {"return", &CScriptAction::Return},
    {"gpib", &CScriptAction::Gpib},       {"end", &CScriptAction::End},
};

CScriptAction::CScriptAction(CScriptOwner* owner) : owner_(owner) {
  ResetVariables();
  std::lock_guard<std::mutex> g(LiveMutex());
  LiveSet().insert(this);
}

CScriptAction::~CScriptAction() {
  std::lock_guard<std::mutex> g(LiveMutex());
  LiveSet().erase(this);
}

void CScriptAction::OnAsyncMes(CMD_ASYNC_MES* mes, void* user) {
  std::lock_guard<std::mutex> g(LiveMutex());
  auto* self = static_cast<CScriptAction*>(user);
  // The pointer may be stale, so it is only looked up here and not dereferenced until the set
  // confirms it. Destroying an interpreter from inside the handler call would deadlock, as the
  // destructor takes the same mutex.
  if (!LiveSet().count(self)) return;
  HandleScriptAsyncMes(mes, self->owner_, self->ExpectedRegisterValue());
}

// Both built-in names exist from the start, so a script can read them before any cmd has run and
// gets 0. Going through SetIntVar also clears the atomic mirror.
void CScriptAction::ResetVariables() {
  int_vars_.clear();
  SetIntVar(kStat, 0);
  SetIntVar(kExpectedRegister, 0);
}

int CScriptAction::Load(const std::string& path) {
  return Load(std::make_unique<CScriptFile>(path));
}

int CScriptAction::Load(std::unique_ptr<CScriptFile> script) {
  // Labels are line indexes into the previous script and mean nothing in the new one. The run
  // state and return stack are left as they are, so Rewind is needed before stepping.
  labels_.clear();
  ResetVariables();
  script_ = std::move(script);
  if (script_ && script_->IsLoaded()) return 1;
  if (owner_) {
    std::string path = script_ ? script_->Path() : std::string();
    owner_->ShowMessage(
        Truncated(Format("Can't load script file[%s].", path.c_str()), kLoadMessageMax));
  }
  return 0;
}

// Labels survive a rewind because the script, and so their indexes, are unchanged. The callback
// registration is kept too.
void CScriptAction::Rewind() {
  ResetVariables();
  if (script_) script_->SetCursor(0);
  depth_ = 0;
  ended_by_end_ = false;
  run_state_.store(0, std::memory_order_release);
}

int CScriptAction::Step() {
  if (RunState() != 0) return 0;
  const char* line = script_ ? script_->FetchNext() : nullptr;
  // Without a line to run, this value stands and the script stops as it would after an end
  // statement.
  int result = -1;
  if (line) {
    ended_by_end_ = false;
    result = ExecuteLine(line);
  } else {
    ended_by_end_ = script_ && script_->IsLoaded();  // ran past the closing record
  }
  // A waiting statement has set the state to 1 itself before starting its
  // timer, and the timer may already have handed it back: leave it as it is.
  if (result != 1) run_state_.store(result, std::memory_order_release);
  if (result == -1) {
    if (owner_) owner_->ScriptStopped();
    return 0;
  }
  // The state is read again rather than derived from result: if a wait's timer has already fired,
  // the caller may step at once.
  return RunState() == 0 ? 1 : 0;
}

void CScriptAction::TimerExpired(int timer_id) {
  if (RunState() != 1) return;
  if (timer_id == kWaitTimer) {
    run_state_.store(0, std::memory_order_release);
  } else if (timer_id == kAsyncPollTimer) {
    int32_t code = owner_ ? owner_->TakeLastAsyncCode() : 0;
    if (code != 0) {
      // A code of 0 means that no message has come yet. When the last poll also finds none, stat
      // keeps its earlier value and the script goes on without an error.
      SetIntVar(kStat, code);
    } else if (++poll_count_ < kMaxAsyncPolls) {
      owner_->StartTimer(kAsyncPollTimer, kAsyncPollMs);
      return;
    }
    run_state_.store(0, std::memory_order_release);
  }
}

int CScriptAction::ExecuteLine(const char* text) {
  if (owner_) owner_->MonitorEcho(text);
  CLexer lex(text);
  if (lex.Count() == 0) return 0;
  // This leaves the position on the second token, where the keyword handlers start reading.
  const CLexString& first = *lex.Next(0);
  if (first.kind == kLexLabel) return RegisterLabel(lex);
  for (const Keyword& k : kKeywords)
    if (first.text == k.name) return (this->*k.handler)(lex);
  // The short form "x = 5" is tried after the keywords, so a variable named like a keyword needs
  // set or calc. The position goes back to the first token because Assignment begins by reading
  // the name.
  if (lex.Count() >= 3 && lex.Tokens()[1].text == "=") {
    lex.PeekKind(0);
    return Assignment(lex);
  }
  ReportError("Invalid command");
  return -1;
}

// ---- values, variables, errors ------------------------------------------------

bool CScriptAction::GetIntValue(CLexer& lex, int32_t& value) {
  if (lex.PeekKind() == kLexIdentifier) {
    const std::string& name = lex.Next()->text;
    auto it = int_vars_.find(name);
    if (it == int_vars_.end()) {
      value = 0;
      ReportError("'%s' is not registered.", name.c_str());
      return false;
    }
    value = it->second;
    return true;
  }
  // A bad literal is not reported here, so the calling statement has to do it. An unknown name has
  // been reported above, and the caller's own syntax message then follows it.
  return lex.ParseInt(-1, value);
}

bool CScriptAction::GetRealValue(CLexer& lex, double& value) {
  // Integer variables are not consulted, so a name assigned with set cannot serve as a real
  // parameter.
  if (lex.PeekKind() == kLexIdentifier) {
    const std::string& name = lex.Next()->text;
    auto it = real_vars_.find(name);
    if (it == real_vars_.end()) {
      value = 0;
      ReportError("'%s' is not registered.", name.c_str());
      return false;
    }
    value = it->second;
    return true;
  }
  return lex.ParseReal(-1, value);
}

void CScriptAction::SetIntVar(const std::string& name, int32_t value) {
  int_vars_[name] = value;
  // Assignments must come through here to keep the mirror in step with the map.
  if (name == kExpectedRegister) expected_register_.store(value);
}

void CScriptAction::ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportErrorV(format, args);
  va_end(args);
}

void CScriptAction::ReportErrorV(const char* format, va_list args) {
  std::string text;
  if (script_) text = Format("%s:%d ", script_->Path().c_str(), script_->CurrentLine());
  // The first vsnprintf only measures and uses up its argument list, so it works on a copy and
  // leaves args for the second.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    std::string msg(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(msg.data(), msg.size(), format, args);
    msg.resize(static_cast<size_t>(n));
    text += msg;
  }
  if (owner_) owner_->ShowMessage(text);
}

CCmdWrapper& CScriptAction::Wrapper() {
  CCmdWrapper* w = owner_ ? owner_->CmdWrapper() : nullptr;
  return w ? *w : fallback_wrapper_;
}

// ---- labels ---------------------------------------------------------------------

// A label's value is the index of the line after it: the cursor has already
// moved on when its line runs.
int CScriptAction::RegisterLabel(CLexer& lex) {
  if (lex.Count() != 1) {
    ReportError("Too many paramter.");
    return -1;
  }
  const std::string& text = lex.Tokens()[0].text;
  std::string name = text.substr(1);
  int index = script_->Cursor();
  auto it = labels_.find(name);
  // Passing the same label again, as a loop does, finds the same index and is accepted. A second
  // label of that name elsewhere has another index and stops the script. A label on line index 4
  // is stored as 5.
  if (it != labels_.end() && it->second != index) {
    ReportError("The label '%s' is already registered.", text.c_str());
    return -1;
  }
  labels_[name] = index;
  return 0;
}

// An exact lookup among the labels already met, else a forward search that
// compares names ignoring case and registers every label line it passes.
int CScriptAction::JumpToLabel(const std::string& name) {
  // A jump backwards relies on this lookup and needs the exact case, since the search below runs
  // only from the cursor to the end.
  if (auto it = labels_.find(name); it != labels_.end()) {
    script_->SetCursor(it->second);
    return 0;
  }
  while (const char* line = script_->FetchNext()) {
    CLexer lex(line);
    if (lex.Count() != 1 || lex.Tokens()[0].kind != kLexLabel) continue;
    if (RegisterLabel(lex) != 0) return -1;
    // No SetCursor is needed on a match: FetchNext has already moved past the label line.
    if (EqualsIgnoreCase(lex.Tokens()[0].text.substr(1), name.c_str())) return 0;
  }
  ReportError("The lable '%s' is not registered.", name.c_str());
  return -1;
}

// ---- statements -------------------------------------------------------------------

// name x expr: the word after the name (normally "=") is not examined. Numbers
// and variables are written into the expression as decimal text.
int CScriptAction::Assignment(CLexer& lex) {
  static const char* const kError = "Syntac error in 'set' command.";
  const CLexString* name = lex.Next();
  if (!name) {
    ReportError("%s", kError);
    return -1;
  }
  std::string var = name->text;
  lex.Next();
  std::string expr;
  for (int32_t k = lex.PeekKind(); k != -1; k = lex.PeekKind()) {
    if (k == kLexNumber || k == kLexIdentifier) {
      int32_t v;
      if (!GetIntValue(lex, v)) {
        ReportError("%s", kError);
        return -1;
      }
      // With y = 5, "set x = y * 2" builds "5*2" and stores 10. The target is written only after a
      // successful evaluation, so x may appear in its own expression and keeps its old value on an
      // error.
      expr += std::to_string(v);
    } else if (k == kLexOperator) {
      expr += lex.Next()->text;
    } else {
      ReportError("%s", kError);
      return -1;
    }
  }
  CExprCalc calc;
  int32_t value = calc.Evaluate(expr);
  if (calc.Error()) {
    ReportError("%s", kError);
    return -1;
  }
  SetIntVar(var, value);
  return 0;
}

int CScriptAction::Message(CLexer& lex) {
  std::string text;
  // Values alternate with "+": with x = 7, mes "x=" + x appends "x=7". A "+" at the end is
  // accepted, and mes alone appends an empty text.
  for (int32_t k = lex.PeekKind(); k != -1; k = lex.PeekKind()) {
    if (k == kLexNumber) {
      int32_t v;
      lex.ParseInt(-1, v);
      text += std::to_string(v);
    } else if (k == kLexString) {
      text += lex.Next()->text;
    } else if (k == kLexIdentifier) {
      const std::string& id = lex.Next()->text;
      // A word with a hex prefix is shown as written, without a variable lookup.
      if (HexPrefix(id)) {
        text += id;
      } else if (auto it = int_vars_.find(id); it != int_vars_.end()) {
        text += std::to_string(it->second);
      } else {
        ReportError("'%s' is not registered.", id.c_str());
        return -1;
      }
    } else {
      ReportError("Syntax error in 'msg' command.");
      return -1;
    }
    const CLexString* sep = lex.Next();
    if (!sep) break;
    if (sep->text != "+") {
      ReportError("Syntax error ");
      return -1;
    }
  }
  if (owner_) owner_->Append(text);
  return 0;
}

int CScriptAction::Goto(CLexer& lex) {
  const CLexString* label = lex.Next();
  if (!label || lex.PeekKind() != -1) {
    ReportError("Syntax error in 'goto' command.");
    return -1;
  }
  // Labels are stored without their asterisk, so the line "*loop" is reached by "goto loop".
  return JumpToLabel(label->text);
}

int CScriptAction::If(CLexer& lex) {
  int32_t a, b;
  const CLexString *op, *word, *label;
  // The short-circuit order reads the line from left to right: value, operator, value, goto,
  // label. Both values are therefore set before they are compared.
  if (!GetIntValue(lex, a) || !(op = lex.Next()) || !GetIntValue(lex, b) ||
      !(word = lex.Next()) || !EqualsIgnoreCase(word->text, "goto") || !(label = lex.Next()) ||
      lex.PeekKind() != -1) {
    ReportError("Syntax error in 'if' command.");
    return -1;
  }
  const std::string& o = op->text;
  bool truth;
  if (o == "==") {
    truth = a == b;
  } else if (o == "!=") {
    truth = a != b;
  } else if (o == "<=") {
    truth = a <= b;
  } else if (o == ">=") {
    truth = a >= b;
  } else if (o == "<") {
    truth = a < b;
  } else if (o == ">") {
    truth = a > b;
  } else {
    ReportError("Syntax error in 'if' command.");
    return -1;
  }
  // The label is looked up only when the condition holds, so an unknown label goes unnoticed while
  // it is false.
  return truth ? JumpToLabel(label->text) : 0;
}

int CScriptAction::ClearLog(CLexer& lex) {
  if (lex.PeekKind() != -1) {
    ReportError("Syntax error in 'clear' command.");
    return -1;
  }
  if (owner_) owner_->Clear();
  return 0;
}

int CScriptAction::Wait(CLexer& lex) {
  int32_t ms;
  // Rejecting zero and negative times also keeps the cast to unsigned below from turning -1 into a
  // huge delay.
  if (!GetIntValue(lex, ms) || ms <= 0 || lex.PeekKind() != -1) {
    ReportError("Syntax error in 'wait' command.");
    return -1;
  }
  if (!owner_) return 0;  // no panel, no timer: nothing to wait for
  // The state must be 1 before the timer starts. TimerExpired ignores an expiry in any other
  // state, so a timer firing early would be lost and the script would wait forever.
  run_state_.store(1, std::memory_order_release);
  owner_->StartTimer(kWaitTimer, static_cast<uint32_t>(ms));
  return 1;
}

int CScriptAction::WaitAsync(CLexer& lex) {
  if (!callback_registered_) {
    ReportError("Not register callback func.");
    return -1;
  }
  if (lex.PeekKind() != -1) {
    ReportError("Syntax error in 'waitasync' command.");
    return -1;
  }
  if (!owner_) return 0;
  // Reset before the state is published, because from then on TimerExpired may count on another
  // thread.
  poll_count_ = 0;
  run_state_.store(1, std::memory_order_release);
  owner_->StartTimer(kAsyncPollTimer, kAsyncPollMs);
  return 1;
}

int CScriptAction::System(CLexer& lex) {
  // "time" is the one word known here, and words after it are not examined.
  const CLexString* word = lex.Next();
  if (!word || !EqualsIgnoreCase(word->text, "time")) {
    ReportError("Syntax error in 'time' command.");
    return -1;
  }
  platform::LocalTime t = platform::LocalNow();
  if (owner_)
    owner_->Append(Format("@@@@ %d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                          t.minute, t.second));
  return 0;
}

int CScriptAction::Gosub(CLexer& lex) {
  const CLexString* label = lex.Next();
  if (!label || lex.PeekKind() != -1) {
    ReportError("Syntax error in 'gosub' command.");
    return -1;
  }
  if (depth_ >= kReturnStackSize) {
    ReportError("Stack overflow in 'gosub' command.");
    return -1;
  }
  // Saved before the jump moves the cursor; it already points to the line after the gosub, where
  // return resumes. If the label is not found the entry stays, but the script stops and Rewind
  // empties the stack.
  return_stack_[depth_++] = script_->Cursor();
  return JumpToLabel(label->text);
}

int CScriptAction::Return(CLexer& lex) {
  if (lex.PeekKind() != -1) {
    ReportError("Syntax error in 'return' command.");
    return -1;
  }
  if (depth_ <= 0) {
    ReportError("Stack error in 'return' command.");
    return -1;
  }
  script_->SetCursor(return_stack_[--depth_]);
  return 0;
}

// Accepted with any parameters and without effect, so scripts containing gpib lines run on.
int CScriptAction::Gpib(CLexer&) { return 0; }

int CScriptAction::End(CLexer&) {
  // Errors answer -1 as well; this flag, cleared by Step before the line ran, is what tells a
  // normal end apart.
  ended_by_end_ = true;
  return -1;
}

}  // namespace nubrio
