// The command list: setting up the parameter fields by the chosen entry, and
// Send, one command-library call with the fields' values and one log line,
// both by the entry's row of the console's table (console_commands.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmdlib/backend.h"
#include "console.h"
#include "console_commands.h"
#include "log_format.h"
#include "version_up_ids.h"

namespace nubrio {
namespace {

// Every parameter field and label the set-up hides first.
constexpr int kParameterControls[] = {
    ids::kStateCombo,    ids::kAutoCheck,        ids::kStateTime,     ids::kStateTimeLabel,
    ids::kCheckSum,      ids::kCheckSumLabel,    ids::kParam1,        ids::kParam2,
    ids::kCoordSLabel,   ids::kCoordDLabel,      ids::kScanIdle,      ids::kJitterTh,
    ids::kMaxDisLabel,   ids::kJitterThLabel,    ids::kParam3,        ids::kParam4,
    ids::kAppcXLabel,    ids::kAppcYLabel,       ids::kSmoothingCheck, ids::kXth,
    ids::kYth,           ids::kXthLabel,         ids::kYthLabel,      ids::kXa,
    ids::kYa,            ids::kPxOff,            ids::kPyOff,         ids::kXaLabel,
    ids::kYaLabel,       ids::kPxOffLabel,       ids::kPyOffLabel,    ids::kThMax,
    ids::kKp,            ids::kThMaxLabel,       ids::kKpLabel,       ids::kA,
    ids::kB,             ids::kALabel,           ids::kBLabel,        ids::kModeCombo,
    ids::kModeLabel,     ids::kCalModeCombo,     ids::kCalFactorLabel, ids::kFrameCountLabel,
    ids::kCalModeLabel,  ids::kInversionCombo,   ids::kXSqrtCheck,    ids::kYSqrtCheck,
    ids::kMaxTouchCombo, ids::kXGateALabel,      ids::kXGateBLabel,   ids::kYGateALabel,
    ids::kYGateBLabel,   ids::kSyncCheck,        ids::kActiveLabel,   ids::kIdleLabel,
    ids::kTouchNumCombo, ids::kTouchNumLabel,    ids::kReverseOnlyCheck,
    ids::kLoadConsoleFirmware, ids::kConsoleFirmwarePath, ids::kDetectTimeLabel,
    ids::kSpare1035,     ids::kSpare1036,        ids::kSpare1037,     ids::kSpare1065,
    ids::kSpare1066,
};

// A row's arguments as Send reads them from their fields.
struct Args {
  std::vector<int64_t> by_index;  // the integers by argument index (the log's numbering)
  // The integers and the reals, each in the order the call takes them.
  std::vector<int64_t> ints;
  std::vector<double> reals;
  std::optional<std::vector<uint8_t>> image;
};

// False when Send ends without a call and without a line: the image cannot
// be opened (after its message) or held.
bool ReadArgs(const ConsoleCommand& row, ConsoleControls& c, Args& out) {
  out.by_index.assign(row.fields.size(), 0);
  for (size_t i = 0; i < row.fields.size(); ++i) {
    const ArgField& f = row.fields[i];
    const bool taken = !f.taken || f.taken(c);
    int64_t v = 0;
    switch (f.read) {
      case FieldRead::kImage: {
        const std::string path = c.GetText(f.id);
        bool opened = false;
        out.image = LoadFlashImage(path, opened);
        if (!opened) c.ShowMessage("Can't open file(" + path + ")", MessageIcon::kStop);
        if (!out.image) return false;
        continue;
      }
      case FieldRead::kReal:
        out.reals.push_back(taken ? RealOf(c.GetText(f.id)) : 0.0);
        continue;
      case FieldRead::kDecimal: v = DecimalOf(c.GetText(f.id)); break;
      case FieldRead::kByte: v = static_cast<uint8_t>(DecimalOf(c.GetText(f.id))); break;
      case FieldRead::kHex: v = static_cast<int64_t>(HexOf(c.GetText(f.id))); break;
      case FieldRead::kCheck: v = c.IsChecked(f.id) ? 1 : 0; break;
      case FieldRead::kSelection: v = c.GetCurSel(f.id); break;
    }
    out.by_index[i] = cmdlib::CutToArg(cmdlib::Info(row.command).args[i], taken ? v : 0);
    out.ints.push_back(out.by_index[i]);
  }
  return true;
}

}  // namespace

void Console::CalModeChanged(ConsoleControls& c) {
  c.Enable(ids::kParam2, CalibrationTakesFactor(c));
  c.Enable(ids::kScanIdle, CalibrationTakesFrames(c));
}

void Console::SetUpFields(ConsoleControls& c) {
  c.Enable(ids::kParam2, true);
  c.Enable(ids::kScanIdle, true);
  for (int id : kParameterControls) c.Show(id, false);
  const ConsoleCommand* row = CommandOfEntry(c.GetCurSel(ids::kCommandList));
  if (!row) return;
  // The getter called here is not logged; its answer fills the fields.
  if (row->fetch != kNoCall) cmdlib::Invoke(row->fetch, {}, {});
  for (const FieldText& t : row->texts) c.SetText(t.id, t.text);
  for (int id : row->show) c.Show(id, true);
  if (row->after_setup) (this->*row->after_setup)(c);
}

void Console::Send(ConsoleControls& c) { Dispatch(c, ConsoleCode(c.GetCurSel(ids::kCommandList))); }

void Console::Dispatch(ConsoleControls& c, int code) {
  c.ReadControls();
  ReadLines(c);
  const platform::LocalTime t = platform::LocalNow();
  int32_t result = -1;
  std::string text;  // no row: an empty line with the failure
  if (const ConsoleCommand* row = CommandOfCode(code)) {
    Args args;
    if (!ReadArgs(*row, c, args)) return;
    if (row->command != kNoCall)
      result = cmdlib::Invoke(row->command, args.ints, args.reals,
                              args.image ? args.image->data() : nullptr);
    text = CallText(*row, args.by_index);
    if (row->after_send) row->after_send(*this, c, SentCall{args.by_index, result});
  }
  c.log().LogResult(text, result, t);
  ShowLines(c);
  c.WriteControls();
}

}  // namespace nubrio
