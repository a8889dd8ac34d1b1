// The command list: setting up the parameter fields by the chosen entry, and
// Send, one command-library call with the fields' values and one log line,
// both by the entry's row of the console's table (console_commands.cpp).
#include <cstdint>

#include <optional>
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
    // Values by argument index, and the integers and reals in the order the call takes them.
    std::vector<int64_t> by_index(row->fields.size(), 0), ints;
    std::vector<double> reals;
    std::optional<std::vector<uint8_t>> image;
    for (size_t i = 0; i < row->fields.size(); ++i) {
      const ArgField& f = row->fields[i];
      const bool taken = !f.taken || f.taken(c);
      int64_t v = 0;
      switch (f.read) {
        case FieldRead::kImage: {
          const std::string path = c.GetText(f.id);
          bool opened = false;
          image = LoadFlashImage(path, opened);
          if (!opened) {
            c.ShowMessage("Can't open file(" + path + ")", MessageIcon::kStop);
            return;
          }
          if (!image) return;  // too large to hold: no call and no line
          continue;
        }
        case FieldRead::kReal:
          reals.push_back(taken ? RealOf(c.GetText(f.id)) : 0.0);
          continue;
        case FieldRead::kDecimal: v = DecimalOf(c.GetText(f.id)); break;
        case FieldRead::kByte: v = static_cast<uint8_t>(DecimalOf(c.GetText(f.id))); break;
        case FieldRead::kHex: v = static_cast<int64_t>(HexOf(c.GetText(f.id))); break;
        case FieldRead::kCheck: v = c.IsChecked(f.id) ? 1 : 0; break;
        case FieldRead::kSelection: v = c.GetCurSel(f.id); break;
      }
      by_index[i] = cmdlib::CutToArg(cmdlib::Info(row->command).args[i], taken ? v : 0);
      ints.push_back(by_index[i]);
    }
    if (row->command != kNoCall)
      result = cmdlib::Invoke(row->command, ints, reals, image ? image->data() : nullptr);
    text = CallText(*row, by_index);
    if (row->after_send) row->after_send(*this, c, SentCall{by_index, result});
  }
  c.log().LogResult(text, result, t);
  ShowLines(c);
  c.WriteControls();
}

}  // namespace nubrio
