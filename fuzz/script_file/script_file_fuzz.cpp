// Fuzz target: a script file as the script engine takes it. The input is the
// file: it is loaded, every line is cut by the lexer and evaluated by the
// expression calculator, then the interpreter runs it for at most kMaxPasses
// passes against a fresh simulated board on a manual clock (a pass is one
// line or one timer; waits cost no real time).
#include <memory>
#include <string>

#include "cmdlib/backend.h"
#include "fuzz_target.h"
#include "expr_calc.h"
#include "lexer.h"
#include "script_action.h"
#include "script_file.h"
#include "null_script_owner.h"
#include "platform/clock.h"
#include "sim/controller.h"

namespace {
constexpr std::uint64_t kMaxPasses = 3000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    auto file = nubrio::CScriptFile::FromBytes("fuzz.txt", bytes);
    if (!file->IsLoaded()) return 0;
    for (const nubrio::ScriptData& line : file->Lines()) {
      nubrio::CLexer lex(line.text);
      for (int i = 0; i < lex.Count(); ++i) {
        std::int32_t iv;
        double dv;
        lex.ParseInt(i, iv);
        lex.ParseReal(i, dv);
      }
      nubrio::CExprCalc calc;
      calc.Evaluate(line.text);
    }
  }
  platform::ManualClock clock;
  platform::SetClock(&clock);
  auto board = std::make_shared<sim::Controller>();
  cmdlib::SetBackend(board);
  {
    fuzzing::NullScriptOwner owner;
    nubrio::CScriptAction action(&owner);
    action.Load(nubrio::CScriptFile::FromBytes("fuzz.txt", bytes));
    owner.Run(action, kMaxPasses, [&board] { board->WaitIdle(); });
    // The board stops delivering before the script's handler goes away.
    cmdlib::SetBackend(nullptr);
    board.reset();
  }
  platform::SetClock(nullptr);
  return 0;
}
