/*
 * Runs the touch demo on two threads. On the panel's thread, handlers read the edits, send them to
 * LUMO and log each result at once; on LUMO's display thread, Callback passes messages through a
 * gate to HandleMessage, which queues log lines, writes the raw-frame CSV or plots maps. Queued
 * lines reach the log when the timer posts a flush message. The threads share atomics for the log
 * pointer and the run state, and a mutex for the gate; Shutdown must finish before the panel goes
 * away.
 */
#include "touch_demo.h"

#include <cstring>

#include "log_format.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "touch_demo_ids.h"

namespace nubrio::touchdemo {
namespace {

const char* OnOff(bool on) { return on ? "(ON)" : "(OFF)"; }

// The four dummy edits that "No Reset" has no use for.
constexpr int kDummyEdits[] = {td::kAfterV, td::kAfterReset, td::kAfterData, td::kBeforeV};

}  // namespace

// Codes 0 to -3 are looked up in the table; others, such as 1 or -4, give "not found".
const char* LumoResultName(int32_t r) {
  // LUMO's four codes are the first four names of the command library's table.
  return r <= 0 && r >= -3 ? ResultName(r) : "not found";
}

CTouchDemo::CTouchDemo(PanelControls& controls, LumoCalls& lumo, GraphSink& graph)
    : controls_(controls), lumo_(lumo), graph_(graph) {}

CTouchDemo::~CTouchDemo() { Shutdown(); }

// ---- log -------------------------------------------------------------------

void CTouchDemo::LogResult(const std::string& text, int32_t r, const platform::LocalTime& t) {
  // Loaded once, so the null test and the calls below use the same pointer even if set_log changes
  // it meanwhile.
  MainLog* log = log_.load(std::memory_order_acquire);
  if (!log) return;
  log->AppendLogLine(FormatNamed(text, LumoResultName(r), t));
  log->ScrollLogToEnd();
}

void CTouchDemo::LogPlain(const std::string& text) {
  MainLog* log = log_.load(std::memory_order_acquire);
  if (!log) return;
  log->AppendLogLine(text);
  log->ScrollLogToEnd();
}

void CTouchDemo::Queue(const std::string& text, const platform::LocalTime& t) {
  // Only queued, as this runs on the display thread; the line waits for FlushPendingLog on the
  // panel's thread.
  if (MainLog* log = log_.load(std::memory_order_acquire)) log->QueueLogLine(FormatPlain(text, t));
}

void CTouchDemo::QueueRaw(const std::string& text) {
  if (MainLog* log = log_.load(std::memory_order_acquire)) log->QueueLogLine(text);
}

// ---- initialisation and parameters ------------------------------------------

void CTouchDemo::Init() {
  controls_.SetText(td::kWidth, "600");
  controls_.SetText(td::kHeight, "300");
  for (const char* name : kCodeNames) controls_.AddString(td::kCode, name);
  controls_.SetCurSel(td::kCode, lumo::kBenchCodeType);
  controls_.SetText(td::kSenseLine, "6");
  controls_.SetText(td::kDriveLine, "16");
  controls_.SetText(td::kCodeLength, "16");
  controls_.SetText(td::kThreshold, "400");
  controls_.SetText(td::kAfterV, "5");
  controls_.SetText(td::kDivN, "1");
  controls_.SetCheck(td::kLogUpdate, true);
  controls_.SetText(td::kSampleNum, "");
  controls_.SetText(td::kAfterReset, "8");
  controls_.SetText(td::kAfterData, "10");
  controls_.SetText(td::kBeforeV, "1");
  for (const char* name : kIntegralNames) controls_.AddString(td::kIntegral, name);
  controls_.SetCurSel(td::kIntegral, lumo::kBenchMode);
  for (const ModePreset& p : kPresets) controls_.AddString(td::kMode, p.name);
  controls_.SetCurSel(td::kMode, kPreset20Inch);
  controls_.SetText(td::kCodeSet, "1");
  controls_.SetCheck(td::kDumpGraph, true);
  controls_.SetCheck(td::kDumpText, false);
  controls_.SetCheck(td::kSwapXY, true);
  controls_.SetCheck(td::kReverseX, true);
  controls_.SetCheck(td::kReverseY, true);
  controls_.SetText(td::kCalNum, std::to_string(lumo::kBenchCalNum));
  running_.store(false);
  calibrating_.store(false);
  // Must come last: it reads the mode combo filled above, replaces several of the defaults with
  // the preset's values and sends the result.
  OnModeChanged();
}

PanelFields CTouchDemo::ReadFields() {
  PanelFields f;
  f.code_type = controls_.GetCurSel(td::kCode);
  f.mode = controls_.GetCurSel(td::kIntegral);
  f.dump_map = controls_.IsChecked(td::kDumpGraph);
  // An edit that is empty, not a number or above 65535 counts as 0 and clears readable, so one bad
  // edit makes ValidParams refuse the whole block. "70000", for example, is refused rather than
  // cut to 16 bits.
  auto word = [&](int id, uint16_t& out) {
    const auto v = ParseField(controls_.GetText(id), 0xFFFF);
    if (!v) f.readable = false;
    out = static_cast<uint16_t>(v.value_or(0));
  };
  word(td::kCodeLength, f.code_length);
  word(td::kDriveLine, f.drive);
  word(td::kSenseLine, f.sense);
  word(td::kAfterV, f.after_v);
  word(td::kAfterReset, f.after_reset);
  word(td::kAfterData, f.after_data);
  word(td::kBeforeV, f.before_v);
  word(td::kCodeSet, f.code_set);
  word(td::kCalNum, f.cal_num);
  word(td::kDivN, f.div_n);
  // Sample Num is computed; before the first computation it is empty.
  f.sample_num = static_cast<uint16_t>(ParseField(controls_.GetText(td::kSampleNum), 0xFFFF).value_or(0));
  const auto threshold = ParseField(controls_.GetText(td::kThreshold), INT32_MAX);
  if (!threshold) f.readable = false;
  f.threshold = static_cast<int32_t>(threshold.value_or(0));
  return f;
}

void CTouchDemo::ShowCodeFields() {
  // Unreadable edits count as 0 here, since only SetParams checks them. With CODETYPE0,
  // Derivation, drive 16, sense 6, after reset 8 and after data 10, Code length is 16 and Sample
  // Num is 6 * 16 * 4 + 36 = 420. DEBUG DUMP computes nothing and leaves both edits alone.
  PanelFields f = ReadFields();
  if (const auto c = ComputeCodeFields(f)) {
    controls_.SetText(td::kCodeLength, std::to_string(c->code_length));
    controls_.SetText(td::kSampleNum, std::to_string(c->sample_num));
  }
}

void CTouchDemo::OnCodeChanged() {
  ShowCodeFields();
  // DEBUG DUMP clears and locks the box, and OnStart then sets no flush timer; choosing another
  // code ticks it again.
  const bool log_update = controls_.GetCurSel(td::kCode) != kDebugDump;
  controls_.SetCheck(td::kLogUpdate, log_update);
  controls_.Enable(td::kLogUpdate, log_update);
}

void CTouchDemo::OnIntegralChanged() {
  // The sample count depends on the integration index too, so the code fields are recomputed
  // first.
  OnCodeChanged();
  const bool dummies = controls_.GetCurSel(td::kIntegral) != kNoReset;
  // Disabled edits are still read and sent, so they must go on holding valid numbers.
  for (int id : kDummyEdits) controls_.Enable(id, dummies);
}

void CTouchDemo::OnModeChanged() {
  const int index = controls_.GetCurSel(td::kMode);
  // With no valid selection the edits stay as they are, and SetParams still sends them.
  if (index >= 0 && index < static_cast<int>(std::size(kPresets))) {
    const ModePreset& p = kPresets[index];
    controls_.SetText(td::kSenseLine, std::to_string(p.sense));
    controls_.SetText(td::kDriveLine, std::to_string(p.drive));
    controls_.SetText(td::kDivN, std::to_string(p.div_n));
    controls_.SetText(td::kAfterV, std::to_string(p.after_v));
    controls_.SetText(td::kAfterReset, std::to_string(p.after_reset));
    controls_.SetText(td::kAfterData, std::to_string(p.after_data));
    controls_.SetText(td::kBeforeV, std::to_string(p.before_v));
    controls_.SetText(td::kCodeSet, std::to_string(p.code_set));
    controls_.SetText(td::kThreshold, std::to_string(p.threshold));
    controls_.SetText(td::kWidth, std::to_string(p.width));
    controls_.SetText(td::kHeight, std::to_string(p.height));
  }
  SetParams();
}

void CTouchDemo::SetParams() {
  // Refreshes Code length and Sample Num first, so that the read below picks up values matching
  // the other edits.
  ShowCodeFields();
  const PanelFields f = ReadFields();
  if (!ValidParams(f)) {
    LogPlain("Invalid input parameters");
    return;
  }
  // Taken before the call, so the log line carries the time the call began, not when it returned.
  const platform::LocalTime t = platform::LocalNow();
  const int32_t r = lumo_.SetAllParams(BuildParams(f));
  LogResult("LUMO_SetParams()", r, t);
}

// ---- start, stop, window ----------------------------------------------------

void CTouchDemo::SetOrientation(int check_id, const char* name,
                                int32_t (LumoCalls::*setter)(int32_t)) {
  const bool on = controls_.IsChecked(check_id);
  const platform::LocalTime t = platform::LocalNow();
  // The setter arrives as a member pointer and is called through the interface, so one body serves
  // all three check boxes.
  const int32_t r = (lumo_.*setter)(on ? 1 : 0);
  LogResult(std::string(name) + OnOff(on), r, t);
}

void CTouchDemo::OnSwapXY() { SetOrientation(td::kSwapXY, "LUMO_SetSwapXY", &LumoCalls::SetSwapXY); }
void CTouchDemo::OnReverseX() {
  SetOrientation(td::kReverseX, "LUMO_SetReverseX", &LumoCalls::SetReverseX);
}
void CTouchDemo::OnReverseY() {
  SetOrientation(td::kReverseY, "LUMO_SetReverseY", &LumoCalls::SetReverseY);
}

void CTouchDemo::OnStart() {
  if (running()) {
    controls_.KillTimer(kLogTimer);
    const platform::LocalTime t = platform::LocalNow();
    const int32_t r = lumo_.Stop();
    LogResult("LUMO_Stop()", r, t);
    // If LUMO refuses to stop, running_ and the button text stay as they are, and the next press
    // tries Stop again.
    if (r == LUMO_SUCCESS) {
      running_.store(false, std::memory_order_release);
      controls_.SetText(td::kStart, "Start");
    }
    return;
  }
  SetParams();
  platform::LocalTime t = platform::LocalNow();
  int32_t r = lumo_.Open();
  opened_ = true;  // also on -2: the library is open either way, and on -1 it may be half open
  LogResult("LUMO_Open()", r, t);
  const uint32_t width = static_cast<uint32_t>(ParseField(controls_.GetText(td::kWidth), UINT32_MAX).value_or(0));
  const uint32_t height =
      static_cast<uint32_t>(ParseField(controls_.GetText(td::kHeight), UINT32_MAX).value_or(0));
  t = platform::LocalNow();
  r = lumo_.SetWidthHeight(width, height);
  LogResult("LUMO_SetWidthHeight()", r, t);
  OnSwapXY();
  OnReverseX();
  OnReverseY();
  // r is SetWidthHeight's result here: the orientation handlers log their own results and leave it
  // alone.
  if (r == LUMO_SUCCESS) {
    {
      // An earlier Shutdown may have left the gate closed. It has to open before the callback is
      // registered, or the first messages would be dropped.
      std::lock_guard lock(gate_mutex_);
      gate_closed_ = false;
    }
    t = platform::LocalNow();
    r = lumo_.SetCallbackAsyncMes(&CTouchDemo::Callback, this);
    // Set whatever the result, so that Shutdown silences the callback even after a failed
    // registration.
    callback_set_ = true;
    LogResult("LUMO_SetCallbackAsyncMes()", r, t);
  }
  platform::WaitMs(kStartWaitMs);
  // r now comes from the callback registration, or from SetWidthHeight if that failed and the
  // registration was skipped.
  if (r != LUMO_SUCCESS && r != LUMO_ALREADY_OPENED) return;
  if (controls_.IsChecked(td::kLogUpdate) && !controls_.SetTimer(kLogTimer, kLogTimerMs)) {
    controls_.ShowExclamation("Can't use timer");
    return;
  }
  t = platform::LocalNow();
  r = lumo_.Start();
  LogResult("LUMO_Start()", r, t);
  // If LUMO does not start, a timer set above ends by itself: its first flush kills it and sets it
  // again only while running.
  if (r == LUMO_SUCCESS) {
    running_.store(true, std::memory_order_release);
    controls_.SetText(td::kStart, "Stop");
  }
}

void CTouchDemo::OnClear() {
  const auto width = ParseField(controls_.GetText(td::kWidth), UINT32_MAX).value_or(0);
  const auto height = ParseField(controls_.GetText(td::kHeight), UINT32_MAX).value_or(0);
  // Catches unreadable edits as well, since those became 0 above.
  if (width == 0 || height == 0) {
    LogPlain("Invalid input parameters");
    return;
  }
  const platform::LocalTime t = platform::LocalNow();
  const int32_t r = lumo_.SetWidthHeight(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  LogResult("LUMO_SetWidthHeight()", r, t);
  OnSwapXY();
  OnReverseX();
  OnReverseY();
}

void CTouchDemo::OnCalibrate() {
  const bool on = !calibrating_.load(std::memory_order_acquire);
  // Stored before the call, because the display thread clears the flag when calibration finishes;
  // storing it afterwards could overwrite a finish that came during the call.
  calibrating_.store(on, std::memory_order_release);
  controls_.SetText(td::kCalibrate, on ? "Stop Cal" : "Calibrate");
  const platform::LocalTime t = platform::LocalNow();
  const int32_t r = lumo_.SetCalibrate(on ? 1 : 0);
  LogResult(std::string("LUMO_SetCalibrate") + OnOff(on), r, t);
}

// Posts instead of flushing here, so the flush runs as a message of its own, in OnLogFlush.
void CTouchDemo::OnLogTimer() { controls_.PostMessage(kMsgLogFlush); }

intptr_t CTouchDemo::OnLogFlush() {
  // The timer is stopped during the flush and set again after it, so the 500 ms count from the end
  // of the flush and a slow one does not pile up ticks.
  controls_.KillTimer(kLogTimer);
  MainLog* log = log_.load(std::memory_order_acquire);
  if (!log) return 0;
  log->FlushPendingLog();
  if (running() && !controls_.SetTimer(kLogTimer, kLogTimerMs)) controls_.ShowExclamation("Can't use timer");
  return 1;
}

void CTouchDemo::Shutdown() {
  // Calling this twice does no harm: the flags cleared on the way skip Stop, the callback reset
  // and Close, and the wait finds no message in progress. Unlike OnStart, it clears running_
  // whatever Stop returns.
  if (running()) {
    controls_.KillTimer(kLogTimer);
    lumo_.Stop();
    running_.store(false, std::memory_order_release);
  }
  // LUMO takes no new message to the panel once this returns ...
  if (callback_set_) lumo_.SetCallbackAsyncMes(nullptr, this);
  callback_set_ = false;
  // ... one it took before may still be on its way: let it pass the gate.
  {
    // Callback tests the gate and counts itself under this same mutex. A message is therefore
    // either counted before the gate closes, and waited for below, or finds it closed and leaves.
    std::lock_guard lock(gate_mutex_);
    gate_closed_ = true;
  }
  // The lock is taken anew for each test and released in between, so Callback can get it to count
  // itself out. The panel's thread keeps serving meanwhile, because the message may be waiting for
  // that thread.
  controls_.WaitUntil([this] {
    std::lock_guard lock(gate_mutex_);
    return in_callback_ == 0;
  });
  // Closing ends LUMO's display thread, so not even a message that had
  // read the callback before it was silenced is left.
  if (opened_) lumo_.Close();
  opened_ = false;
}

// ---- LUMO's messages (display thread) ----------------------------------------

void CTouchDemo::Callback(LUMO_ASYNC_MES* mes, void* user) {
  auto* self = static_cast<CTouchDemo*>(user);
  if (self == nullptr || mes == nullptr) return;
  {
    std::lock_guard lock(self->gate_mutex_);
    // Test and count share one lock; between two separate locks Shutdown could close the gate and
    // see a count of 0 while this message went on.
    if (self->gate_closed_) return;
    ++self->in_callback_;
  }
  // Runs without the mutex: the handler may wait for the panel's thread, which itself takes the
  // mutex in Shutdown, and the two would block each other. With no log set the message is dropped
  // whole, so nothing is dumped or plotted either.
  if (self->log_.load(std::memory_order_acquire) != nullptr) self->HandleMessage(*mes);
  std::lock_guard lock(self->gate_mutex_);
  --self->in_callback_;
}

void CTouchDemo::HandleMessage(const LUMO_ASYNC_MES& m) {
  // One time for the message, taken on arrival; the line may reach the log only at a later flush.
  const platform::LocalTime t = platform::LocalNow();
  switch (m.type) {
    case LUMO_MES_MOUSE_DOWN:
      Queue(Format("MOUSE DOWN:x = %d, y = %d", m.x, m.y), t);
      return;
    case LUMO_MES_MOUSE_UP:
      Queue(Format("MOUSE UP:x = %d, y = %d", m.x, m.y), t);
      return;
    case LUMO_MES_PEAK:
      Queue(Format("TP PLOT:x = %d, y = %d, val= %d", m.x, m.y, m.value), t);
      return;
    case LUMO_MES_RAW_FRAME:
      RawFrame(m);
      return;
    case LUMO_MES_MAP:
      MapMessage(m);
      return;
    case LUMO_MES_TOUCH: {
      const char* status = m.status == LUMO_STATUS_UP     ? "LUMO_STATUS_UP"
                           : m.status == LUMO_STATUS_DOWN ? "LUMO_STATUS_DOWN"
                           : m.status == LUMO_STATUS_HOLD ? "LUMO_STATUS_HOLD"
                                                          : nullptr;
      if (status) {
        Queue(Format("TP DERIVATION PLOT:x = %d, y = %d, val = %d, ID = %d, %s", m.x, m.y, m.value,
                     m.id, status),
              t);
      } else {
        Queue(Format("TP DERIVATION PLOT:x = %d, y = %d, val = %d, unknow STATUS", m.x, m.y, m.value), t);
      }
      return;
    }
    case LUMO_MES_CALIBRATED:
      // Ends the calibration from the display thread, so the next press of the button starts a new
      // one instead of stopping this one.
      calibrating_.store(false, std::memory_order_release);
      controls_.SetText(td::kCalibrate, "Calibrate");
      Queue("TP Calibration finished", t);
      return;
    default:
      return;  // no other message types
  }
}

void CTouchDemo::RawFrame(const LUMO_ASYNC_MES& m) {
  if (m.rawFrame == nullptr) return;
  // The record belongs to LUMO only for this call.
  std::memcpy(raw_copy_.get(), m.rawFrame, sizeof(lumo::RawFrame));
  const std::string path = platform::MapWindowsPath(kAdcDumpPath);
  platform::MakeDirs(platform::DirName(path));
  const std::string error =
      WriteRawFrameCsv(path, *raw_copy_, [this](const std::string& line) { QueueRaw(line); });
  // The dump fails without stopping the panel: the reason goes to the log, and the next frame
  // tries again.
  if (!error.empty()) QueueRaw("ADC_DUMP not written: " + error);
}

void CTouchDemo::MapMessage(const LUMO_ASYNC_MES& m) {
  // Copies the full 128 x 128 cells whatever the edits say, so that the limits in MapTextLines and
  // the plot's fixed size stay within filled data.
  std::memcpy(map_->cells, m.map, sizeof(Map));
  // Read from the edits as they stand now, which may differ from what was last sent. An unreadable
  // Sense edit gives 0, and the dump is then just "Num,0".
  const int sense = static_cast<int>(ParseField(controls_.GetText(td::kSenseLine), 0xFFFF).value_or(0));
  const int drive = static_cast<int>(ParseField(controls_.GetText(td::kDriveLine), 0xFFFF).value_or(0));
  if (controls_.IsChecked(td::kDumpText)) {
    // Text dumping takes the place of plotting, so for this preset a ticked text box gives no
    // output at all, and the map is not counted.
    if (controls_.GetCurSel(td::kMode) == kPreset108Inch) return;
    for (const std::string& line : MapTextLines(map_->cells, sense, drive)) QueueRaw(line);
    return;
  }
  // The count runs 1 to 50 and then back to 0, so the 51st map is the first one plotted, then the
  // 102nd. Only this thread writes it, so a separate load and store are enough.
  const int n = (map_count_.load() + 1) % kPlotEvery;
  map_count_.store(n);
  if (n == 0) plotter_->Plot(graph_, map_->cells);
}

}  // namespace nubrio::touchdemo
