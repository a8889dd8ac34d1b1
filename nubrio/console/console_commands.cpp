/*
 * Holds the console's commands as two tables of rows, where a row says which controls to show,
 * which starting texts to set, which control supplies each argument and how the call reads in the
 * log. The list's selection finds its row by position through CommandOfEntry, and a code finds its
 * row in either table through CommandOfCode. CallText then builds the log text from the row's
 * pattern and the argument values. The order of a row's fields is the order of the command's
 * arguments, and the numbers in the pattern refer to that order. RowsSound checks the tables
 * against the command descriptions while compiling, so a row that does not fit stops the build.
 */
#include "console_commands.h"

#include <array>
#include <iterator>
#include <string_view>

#include "console.h"
#include "log_format.h"
#include "version_up_ids.h"

namespace nubrio {
namespace {

using C = cmdlib::Command;
using R = FieldRead;

// ---- fields that a setter and its getter share --------------------------------

constexpr int kStateShown[] = {ids::kStateCombo, ids::kAutoCheck, ids::kStateTime};
// Used by the setter and the getter alike, so a value fetched from the controller and one about to
// be sent appear in the same controls.
constexpr int kModeShown[] = {ids::kModeCombo, ids::kModeLabel};
// Shares kModeLabel with the mode commands; only the list beside it differs.
constexpr int kInversionShown[] = {ids::kModeLabel, ids::kInversionCombo};
// kParam2 and kScanIdle are general edits that other commands use for other values, here the
// active and idle settings. The labels shown with them tell the user which meaning applies.
constexpr int kScanShown[] = {ids::kSyncCheck, ids::kParam2, ids::kScanIdle, ids::kActiveLabel,
                              ids::kIdleLabel};
constexpr int kReportShown[] = {ids::kTouchNumCombo, ids::kTouchNumLabel};
constexpr int kPenShown[] = {ids::kParam1, ids::kDetectTimeLabel};
// The order here has no effect on the call: it only says what is visible. The argument order is
// that of kDetectArgs.
constexpr int kDetectShown[] = {ids::kParam1,      ids::kParam2,      ids::kParam3,
                                ids::kParam4,      ids::kXGateALabel, ids::kXGateBLabel,
                                ids::kYGateALabel, ids::kYGateBLabel, ids::kXSqrtCheck,
                                ids::kYSqrtCheck,  ids::kMaxTouchCombo};
// The same four edits as in kDetectShown under other labels, so text left from one command can
// still stand there when the other is chosen.
constexpr int kTouchIdShown[] = {ids::kParam1,      ids::kParam2,      ids::kParam3,
                                 ids::kParam4,      ids::kCoordSLabel, ids::kCoordDLabel,
                                 ids::kAppcXLabel,  ids::kAppcYLabel,  ids::kSmoothingCheck};

// ---- each row's own -----------------------------------------------------------

constexpr ArgField kInitArgs[] = {
    {ids::kParam1, R::kByte}, {ids::kParam2, R::kByte}, {ids::kReverseOnlyCheck, R::kCheck}};
// The list's index is sent as the state, so the items InitDefaults adds must stay in the order of
// the state numbers: "Active" is 2.
constexpr ArgField kSystemStateArgs[] = {{ids::kStateCombo, R::kSelection},
                                         {ids::kAutoCheck, R::kCheck},
                                         {ids::kStateTime, R::kDecimal}};
constexpr ArgField kModeArgs[] = {{ids::kModeCombo, R::kSelection}};

// kParam2 holds the factor and kScanIdle the frame count, so the fields start as factor 7 and 4
// frames.
constexpr FieldText kCalibrationTexts[] = {{ids::kParam2, "7"}, {ids::kScanIdle, "4"}};
constexpr int kCalibrationShown[] = {ids::kModeLabel,      ids::kParam2,
                                     ids::kScanIdle,       ids::kCalModeCombo,
                                     ids::kCalFactorLabel, ids::kFrameCountLabel};
// The third member is a condition on the calibration mode chosen: the factor and the frame count
// count as fields only in the modes that take them. The mode itself has no condition.
constexpr ArgField kCalibrationArgs[] = {{ids::kParam2, R::kDecimal, CalibrationTakesFactor},
                                         {ids::kScanIdle, R::kDecimal, CalibrationTakesFrames},
                                         {ids::kCalModeCombo, R::kSelection}};

constexpr ArgField kScanArgs[] = {
    {ids::kSyncCheck, R::kCheck}, {ids::kParam2, R::kDecimal}, {ids::kScanIdle, R::kDecimal}};
// The list runs from "0" to "10", so the selected index is the number of touches itself.
constexpr ArgField kReportArgs[] = {{ids::kTouchNumCombo, R::kSelection}};
// The log pattern names these out of order: XSqrt is {4} there because its check box is the fifth
// field here. Moving a field means renumbering the pattern.
constexpr ArgField kDetectArgs[] = {
    {ids::kParam1, R::kDecimal},    {ids::kParam2, R::kDecimal},     {ids::kParam3, R::kDecimal},
    {ids::kParam4, R::kDecimal},    {ids::kXSqrtCheck, R::kCheck},   {ids::kYSqrtCheck, R::kCheck},
    {ids::kMaxTouchCombo, R::kSelection}};
// kParam3 and kParam4 come first because the command takes the APPC pair before the coordinate
// pair. So "AppcX={0}" in the log shows kParam3, and "Cord_S={3}" shows kParam1.
constexpr ArgField kTouchIdArgs[] = {{ids::kParam3, R::kDecimal},
                                     {ids::kParam4, R::kDecimal},
                                     {ids::kSmoothingCheck, R::kCheck},
                                     {ids::kParam1, R::kDecimal},
                                     {ids::kParam2, R::kDecimal}};

// The extraction parameters: their labels and fields shown, and the 17
// arguments (Coord_S, Coord_D, MaxDis, JitterTh, APPCX, APPCY, Smoothing,
// XTH, YTH, XA, YA, PXOFF, PYOFF, THMAX, KP, A, B).
constexpr FieldText kExtractionTexts[] = {{ids::kParam1, "1.5"}, {ids::kParam2, "1.5"}};
// Labels and edits mixed, since both only need showing. kScanIdle serves as the MaxDis edit here.
constexpr int kExtractionShown[] = {
    ids::kCoordSLabel, ids::kCoordDLabel,   ids::kParam1,   ids::kParam2,         ids::kMaxDisLabel,
    ids::kScanIdle,    ids::kJitterThLabel, ids::kJitterTh, ids::kAppcXLabel,     ids::kAppcYLabel,
    ids::kParam3,      ids::kParam4,        ids::kSmoothingCheck, ids::kXthLabel, ids::kYthLabel,
    ids::kXaLabel,     ids::kYaLabel,       ids::kPxOffLabel, ids::kPyOffLabel,   ids::kThMaxLabel,
    ids::kKpLabel,     ids::kALabel,        ids::kBLabel,   ids::kXth,            ids::kYth,
    ids::kThMax,       ids::kKp,            ids::kXa,       ids::kYa,             ids::kPxOff,
    ids::kPyOff,       ids::kA,             ids::kB,
};
// The position decides which argument a field becomes. The build check compares count and kind
// only, so swapping two fields of one kind, such as kXth and kYth, would compile and send them
// exchanged.
constexpr ArgField kExtractionArgs[] = {
    {ids::kParam1, R::kReal},  {ids::kParam2, R::kReal},         {ids::kScanIdle, R::kReal},
    {ids::kJitterTh, R::kReal}, {ids::kParam3, R::kDecimal},     {ids::kParam4, R::kDecimal},
    {ids::kSmoothingCheck, R::kCheck}, {ids::kXth, R::kDecimal}, {ids::kYth, R::kDecimal},
    {ids::kXa, R::kReal},      {ids::kYa, R::kReal},             {ids::kPxOff, R::kReal},
    {ids::kPyOff, R::kReal},   {ids::kThMax, R::kDecimal},       {ids::kKp, R::kDecimal},
    {ids::kA, R::kReal},       {ids::kB, R::kReal}};

constexpr ArgField kPenArgs[] = {{ids::kParam1, R::kDecimal}};
// The index in the inversion list is the mode sent: 0 for the obverse side only, up to 3 for
// "Auto".
constexpr ArgField kInversionArgs[] = {{ids::kInversionCombo, R::kSelection}};

// The older flash forms.
constexpr FieldText kKeyTexts[] = {{ids::kStateTime, ""}, {ids::kStateTimeLabel, "KeyCode(Hex)"}};
// The flash rows borrow the kStateTime edit of the system state command and retitle its label as
// KeyCode(Hex), SectorNum or Offset. Its reading changes with it: hexadecimal for the key code,
// decimal for the other two.
constexpr int kKeyShown[] = {ids::kStateTime};
constexpr ArgField kKeyArgs[] = {{ids::kStateTime, R::kHex}};
constexpr FieldText kSectorTexts[] = {{ids::kStateTime, "0"}, {ids::kStateTimeLabel, "SectorNum"}};
constexpr ArgField kSectorArgs[] = {{ids::kStateTime, R::kDecimal}};
constexpr FieldText kFlashDataTexts[] = {{ids::kStateTime, "0"},
                                         {ids::kCheckSum, "00"},
                                         {ids::kStateTimeLabel, "Offset"},
                                         {ids::kCheckSumLabel, "CheckSum(Hex)"}};
constexpr int kFlashDataShown[] = {ids::kLoadConsoleFirmware, ids::kConsoleFirmwarePath};
// The image is argument 0 and cannot be printed, so the row's log pattern starts at {1}, the
// offset, followed by {2}, the checksum.
constexpr ArgField kFlashDataArgs[] = {{ids::kConsoleFirmwarePath, R::kImage},
                                       {ids::kStateTime, R::kDecimal},
                                       {ids::kCheckSum, R::kHex}};
// The two edits of kFlashDataArgs without the image, so their placeholders are {0} and {1} here.
constexpr ArgField kVerifyArgs[] = {{ids::kStateTime, R::kDecimal}, {ids::kCheckSum, R::kHex}};

// A successful Init gives the console its line counts: the sense lines one
// fewer than the first byte, the drive lines the whole value of their field.
void LinesOfInit(Console& console, ConsoleControls& c, const SentCall& sent) {
  // A failed call leaves the line counts as they were.
  if (sent.result != 0) return;
  // A first byte of 49 gives 48 sense lines.
  console.sense_lines = static_cast<uint16_t>(sent.ints[0] - 1);
  // Read from the field's text again, not from sent.ints[1]; the cast keeps the low 16 bits.
  console.drive_lines = static_cast<uint16_t>(DecimalOf(c.GetText(ids::kParam2)));
}

// clang-format off
constexpr ConsoleCommand kListRows[] = {
  // The entries the list offers.
  {.command = C::kInit, .text = "Init", .fields = kInitArgs, .log = "({0},{1},{2:flag})",
   .after_send = LinesOfInit},
  {.command = C::kSetSystemState, .text = "SetSystemState", .fetch = C::kGetSystemState,
   .show = kStateShown, .fields = kSystemStateArgs, .log = "({0:state},{1:flag},{2})"},
  {.command = C::kGetSystemState, .text = "GetSystemState", .show = kStateShown, .log = "()"},
  {.command = C::kSetMode, .text = "SetMode", .fetch = C::kGetMode, .show = kModeShown,
   .fields = kModeArgs, .log = "(Mode={0})"},
  {.command = C::kGetMode, .text = "GetMode", .show = kModeShown, .log = "()"},
  {.command = C::kExecCalibration, .text = "ExecCalibration", .texts = kCalibrationTexts,
   .show = kCalibrationShown, .after_setup = &Console::CalModeChanged, .fields = kCalibrationArgs,
   .log = "(CalFactor={0}, NumFrame={1}, Mode={2})"},
  {.command = C::kSetScanConfig, .text = "SetScanConfig", .show = kScanShown, .fields = kScanArgs,
   .log = "(Sync={0}, Active={1}, Idle={2})"},
  {.command = C::kGetScanConfig, .text = "GetScanConfig", .show = kScanShown, .log = "()"},
  {.command = C::kSetReportConfig, .text = "SetReportConfig", .fetch = C::kGetReportConfig,
   .show = kReportShown, .fields = kReportArgs, .log = "(Max Touch={0})"},
  {.command = C::kGetReportConfig, .text = "GetReportConfig", .show = kReportShown, .log = "()"},
  {.command = C::kSetTouchDetectParam, .text = "SetTouchDetectParam",
   .fetch = C::kGetTouchDetectParam, .show = kDetectShown, .fields = kDetectArgs,
   .log = "( XSqrt={4}, YSqrt={5}, Max Num={6}, XGateA={0}, XGateB={1}, YGateA={2}, YGateB={3} )"},
  {.command = C::kGetTouchDetectParam, .text = "GetTouchDetectParam", .show = kDetectShown,
   .log = "()"},
  {.command = C::kSetTouchIDParam, .text = "SetTouchIDParam", .show = kTouchIdShown,
   .fields = kTouchIdArgs,
   .log = "( AppcX={0}, AppcY={1}, Smoothing={2}, Cord_S={3}, Cord_D={4} )"},
  {.command = C::kGetTouchIDParam, .text = "GetTouchIDParam", .fetch = C::kGetTouchIDParam,
   .show = kTouchIdShown, .log = "()"},
  {.command = C::kSetParamExtId, .text = "SetParamExtractId", .texts = kExtractionTexts,
   .show = kExtractionShown, .fields = kExtractionArgs},
  {.command = C::kGetParamExtId, .text = "GetParamExtractId", .log = "()"},
  {.command = C::kSetPenModeConfig, .text = "SetPenModeConfig", .fetch = C::kGetPenModeConfig,
   .show = kPenShown, .fields = kPenArgs, .log = "(Time={0})"},
  {.command = C::kGetPenModeConfig, .text = "GetPenModeConfig", .show = kPenShown, .log = "()"},
  {.command = C::kGetVersion, .text = "GetVersion", .log = "()"},
  // Entries the list does not offer: the ARM flash codes, of which the
  // console sends only the older write-verify.
  {.code = CMD_OP_ENTER_FLASH_UPDATE_ARM},
  {.code = CMD_OP_ERASE_SECTOR_ARM},
  {.code = CMD_OP_SEND_FLASH_DATA_ARM},
  {.command = C::kWriteVerifyData, .fields = kVerifyArgs, .log = "({0}, 0x{1:X})"},
};

// Codes without an entry: Dispatch sends them. Their set-up is what an entry
// offering them would show; no entry does, so it never applies.
constexpr ConsoleCommand kCodeRows[] = {
  {.command = C::kSetDSInversionMode, .show = kInversionShown, .fields = kInversionArgs,
   .log = "(Mode={0})"},
  {.command = C::kGetDSInversionMode, .show = kInversionShown, .log = "()"},
  {.command = C::kGetTouchIdMaxNum, .log = "()"},
  // The library has no call for it: logged as failed.
  {.code = 10, .log = "CMD_GetTouchInfoOverFlow()"},
  {.command = C::kEnterFlashUpdate, .texts = kKeyTexts, .show = kKeyShown, .fields = kKeyArgs,
   .log = "(0x{0:X})"},
  {.command = C::kEraseSector, .texts = kSectorTexts, .fields = kSectorArgs, .log = "({0})"},
  {.command = C::kSendFlashData, .texts = kFlashDataTexts, .show = kFlashDataShown,
   .fields = kFlashDataArgs, .log = "({1}, 0x{2:X})"},
};
// clang-format on

// ---- the log text's placeholders ---------------------------------------------

enum class Style : uint8_t { kDecimal, kHex, kFlag, kState };

// Calls literal(begin, end) for each run of plain text and argument(index,
// style) for each placeholder; false when a placeholder is malformed.
template <class Literal, class Argument>
constexpr bool ForEachPiece(std::string_view log, Literal literal, Argument argument) {
  // "(Mode={0})" comes out as the text "(Mode=", argument 0 in decimal style, and the text ")".
  // Pieces are handed over during the scan, so those ahead of a malformed placeholder have been
  // delivered by the time false is returned.
  size_t i = 0;
  while (i < log.size()) {
    // An opening brace always begins a placeholder, with no way to escape it; a closing brace
    // outside a placeholder passes as plain text.
    const size_t open = log.find('{', i);
    if (open == std::string_view::npos) {
      literal(log.substr(i));
      break;
    }
    if (open > i) literal(log.substr(i, open - i));
    const size_t close = log.find('}', open);
    if (close == std::string_view::npos) return false;
    const std::string_view inside = log.substr(open + 1, close - open - 1);
    const size_t colon = inside.find(':');
    // Without a colon, `colon` is npos and substr takes the whole inside, so "{12}" and "{12:X}"
    // both give the number "12".
    const std::string_view number = inside.substr(0, colon);
    const std::string_view style = colon == std::string_view::npos ? "" : inside.substr(colon + 1);
    // Refuses "{}" and "{:X}", which would otherwise pass as index 0.
    if (number.empty()) return false;
    size_t index = 0;
    for (char ch : number) {
      if (ch < '0' || ch > '9') return false;
      index = index * 10 + static_cast<size_t>(ch - '0');
    }
    Style s;
    if (style.empty()) s = Style::kDecimal;
    else if (style == "X") s = Style::kHex;
    else if (style == "flag") s = Style::kFlag;
    else if (style == "state") s = Style::kState;
    else return false;
    // The callback can end the scan by returning false; RowsSound uses this to refuse an index the
    // command does not have.
    if (!argument(index, s)) return false;
    i = close + 1;
  }
  return true;
}

// ---- what the compiler checks of the rows ------------------------------------

constexpr bool Fits(FieldRead read, cmdlib::Arg arg) {
  // Reals and images must pair exactly, while the remaining ways of reading a control (byte,
  // decimal, hexadecimal, check, selection) all yield integers and fit any integer argument.
  if (read == R::kReal) return arg == cmdlib::Arg::kReal;
  if (read == R::kImage) return arg == cmdlib::Arg::kImage;
  return cmdlib::IsIntegerArg(arg);
}

consteval bool RowsSound() {
  // The offered entries come first; rows without an entry have no text.
  for (size_t i = 1; i < std::size(kListRows); ++i)
    if (kListRows[i].text && !kListRows[i - 1].text) return false;
  for (const ConsoleCommand& row : kCodeRows)
    if (row.text) return false;
  // Pointers to the rows of both tables in one array, so that the comparison below also finds a
  // code used once in each table.
  std::array<const ConsoleCommand*, std::size(kListRows) + std::size(kCodeRows)> rows{};
  size_t n = 0;
  for (const ConsoleCommand& row : kListRows) rows[n++] = &row;
  for (const ConsoleCommand& row : kCodeRows) rows[n++] = &row;
  for (size_t i = 0; i < n; ++i) {
    const ConsoleCommand& row = *rows[i];
    // Codes must be unique because CommandOfCode returns the first match: a second row with the
    // same code would never be reached.
    for (size_t j = 0; j < i; ++j)
      if (CodeOf(*rows[j]) == CodeOf(row)) return false;
    // A fetch names a call without arguments, as the row has no place to describe any for it.
    if (row.fetch != kNoCall && !cmdlib::Info(row.fetch).args.empty()) return false;
    // A row with only a code has no argument list to check against, so it may have neither fields
    // nor a follow-up. Its log pattern is passed over here and must stay free of placeholders, as
    // there are no values for them.
    if (row.command == kNoCall) {
      if (!row.fields.empty() || row.after_send) return false;
      continue;
    }
    const auto args = cmdlib::Info(row.command).args;
    // Every argument needs its field, even one that is read only under a condition.
    if (row.fields.size() != args.size()) return false;
    for (size_t a = 0; a < args.size(); ++a)
      if (!Fits(row.fields[a].read, args[a])) return false;
    // Proves for CallText that each index lies within the arguments and names an integer; reals
    // and images have no printed form there.
    const bool placeholders = ForEachPiece(
        row.log, [](std::string_view) {},
        [&](size_t index, Style) {
          return index < args.size() && cmdlib::IsIntegerArg(args[index]);
        });
    if (!placeholders) return false;
  }
  return true;
}
static_assert(RowsSound(), "a console row disagrees with its command or another row");

}  // namespace

// Includes the rows without text at the end, which the caller has to skip when filling the list.
// Since these come last, an item's position in the list equals its row's index.
std::span<const ConsoleCommand> ListEntries() { return kListRows; }

const ConsoleCommand* CommandOfEntry(int entry) {
  // Entries past the offered ones are still found: with 23 rows, 22 is the last valid entry, and
  // 23 or -1 gives nullptr.
  return entry >= 0 && entry < static_cast<int>(std::size(kListRows)) ? &kListRows[entry] : nullptr;
}

// Searches both tables, so codes that no list entry carries are found as well; nullptr for an
// unknown code.
const ConsoleCommand* CommandOfCode(int code) {
  using Rows = std::span<const ConsoleCommand>;
  for (Rows rows : {Rows(kListRows), Rows(kCodeRows)})
    for (const ConsoleCommand& row : rows)
      if (CodeOf(row) == code) return &row;
  return nullptr;
}

// Index 2 is "Force End", the one mode without a factor.
bool CalibrationTakesFactor(ConsoleControls& c) { return c.GetCurSel(ids::kCalModeCombo) != 2; }
bool CalibrationTakesFrames(ConsoleControls& c) {
  const int sel = c.GetCurSel(ids::kCalModeCombo);
  // Leaves out "Force Start" (1) and "Force End" (2), so of the three modes only "Manual" takes a
  // frame count. Reordering the mode list would break both tests.
  return sel != 1 && sel != 2;
}

// `ints` must have a slot for every argument up to the highest one the pattern names, with images
// and reals keeping their places, because the placeholders count arguments and not printed values.
// For Init with 49, 87 and 1 the text is the command's name, then "(49,87,", the flag name of 1
// and ")".
std::string CallText(const ConsoleCommand& row, std::span<const int64_t> ints) {
  // A row without a command writes the whole call in its pattern, so nothing is put in front of
  // it.
  std::string text = row.command == kNoCall ? "" : cmdlib::NameText(row.command);
  // The result can be ignored: the patterns of rows with a command were checked while compiling,
  // and the callback below never stops the scan.
  ForEachPiece(
      row.log, [&](std::string_view plain) { text += plain; },
      [&](size_t index, Style style) {
        const int64_t v = ints[index];
        switch (style) {
          // Cut to 32 bits and shown signed, so 4294967295 prints as -1. The hexadecimal style
          // shows the same bits unsigned, as FFFFFFFF; the "0x" in front comes from the pattern.
          case Style::kDecimal: text += std::to_string(static_cast<int32_t>(v)); break;
          case Style::kHex: text += Format("%X", static_cast<uint32_t>(v)); break;
          case Style::kFlag: text += cmdlib::FlagName(static_cast<uint64_t>(v)); break;
          case Style::kState: text += cmdlib::SystemStateName(static_cast<uint64_t>(v)); break;
        }
        return true;
      });
  return text;
}

}  // namespace nubrio
