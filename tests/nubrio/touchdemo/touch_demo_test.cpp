// The touch demo panel's logic against recorders: parameters and presets,
// Start / Stop, the orientation and calibration calls, LUMO's messages, the
// log flush, and the gate that keeps messages off a panel going away.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "touch_demo_fakes.h"
#include "recording_graph.h"
#include "map_output.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "test_dir.h"
#include "touch_demo.h"
#include "touch_demo_ids.h"
#include "touch_params.h"

namespace {

namespace td = nubrio::td;
using nubrio::touchdemo::CTouchDemo;
using nubrio::touchdemo::PanelFields;
using td_test::Untimed;

// Keeps one panel wired to fakes for its controls, log, LUMO and graph. demo_ is declared last
// because its constructor takes references to the fakes above it; members are destroyed in reverse
// order, so the panel goes before anything it refers to.
class TouchDemoTest : public ::testing::Test {
 protected:
  // The clock and the log are in place before Init, because Init already sends a parameter block
  // and logs the result. A test therefore begins with one "SetAllParams" call and one shown line
  // on record.
  void SetUp() override {
    platform::SetClock(&clock_);
    demo_.set_log(&log_);
    demo_.Init();
  }
  // Shutdown runs while the manual clock is still installed, and the global clock pointer is
  // cleared before clock_ is destroyed. A test may have shut the panel down itself, so Shutdown
  // has to accept a second call.
  void TearDown() override {
    demo_.Shutdown();
    platform::SetClock(nullptr);
  }
  // Lines are compared without their time prefix here; tests that care about the time read log_
  // directly.
  std::vector<std::string> Shown() { return Untimed(log_.Shown()); }
  std::vector<std::string> Pending() { return Untimed(log_.Pending()); }
  // Hands a message over as LUMO would, with the panel as the user pointer. It runs on the calling
  // thread, so the effects can be checked as soon as it returns.
  void Send(LUMO_ASYNC_MES& m) { CTouchDemo::Callback(&m, &demo_); }
  // Drops what Init or an earlier step recorded so that exact comparisons see just the next step.
  // The controls, the panel's state and the plotted graph are left alone. The log lists are
  // cleared under the log's mutex because messages may be queued from another thread.
  void ResetRecords() {
    lumo_.ClearCalls();
    std::lock_guard g(log_.mutex);
    log_.shown.clear();
    log_.pending.clear();
  }

  platform::ManualClock clock_;
  td_test::FakeControls controls_;
  td_test::FakeLog log_;
  td_test::FakeLumo lumo_;
  RecordingGraph graph_;
  CTouchDemo demo_{controls_, lumo_, graph_};
};

// ---- Code length and Sample Num ---------------------------------------------

struct CodeCase {
  // mode is the position in the Integral list: 0 and 1 are "unused", 3 is "Derivation" and 4 is
  // "No Reset".
  int code_type, mode;
  uint16_t sense, drive, div_n, after_reset, after_data;
  // Expected results, 16 bits wide like the inputs.
  uint16_t code_length, sample_num;
};

// The rows share one formula: Sample Num = sense x Code length x k + e. k is 4 for Derivation, 3
// for the unused entries and 2 for No Reset. For code type 0 e is added once; for code type 1 it
// is multiplied by Code length.
TEST(CodeFields, FollowTheCodeTypeAndTheIntegrationEntry) {
  const CodeCase cases[] = {
      // CODETYPE0, Derivation: 19 x 64 x 4 + 2 x 13 + 2 x 19
      {0, 3, 19, 64, 1, 19, 13, 64, 4928},
      // CODETYPE1: 27 rounds up to 32, div N 8 gives 4; 6 x 4 x 4 + (2 x 10 + 2 x 8) x 4
      {1, 3, 6, 27, 8, 8, 10, 4, 240},
      // "unused" entries: k = 3, e = After reset + 2 x After data
      {0, 0, 8, 11, 1, 8, 10, 11, 8 * 11 * 3 + 28},
      {1, 1, 8, 11, 1, 8, 10, 16, 8 * 16 * 3 + 28 * 16},
      // No Reset: k = 2, e = 0
      {1, 4, 21, 27, 8, 8, 10, 4, 21 * 4 * 2},
      // 16-bit registers: 64 x 128 x 4 + ... wraps
      {1, 3, 64, 128, 1, 0, 0, 128, static_cast<uint16_t>(64 * 128 * 4)},
      // div N 0: Code length 0 (refused before sending), no division by zero
      {1, 3, 6, 16, 0, 8, 10, 0, 0},
  };
  for (const CodeCase& c : cases) {
    PanelFields f;
    f.code_type = c.code_type;
    f.mode = c.mode;
    f.sense = c.sense;
    f.drive = c.drive;
    f.div_n = c.div_n;
    f.after_reset = c.after_reset;
    f.after_data = c.after_data;
    // With 11 drive lines and After reset 8, After data 10, e is 8 + 20 = 28. Code type 0 keeps 11
    // as Code length and gives 264 + 28 = 292. Code type 1 raises 11 to 16 and gives 384 + 28 x 16
    // = 832.
    const auto got = nubrio::touchdemo::ComputeCodeFields(f);
    ASSERT_TRUE(got) << c.code_type;
    EXPECT_EQ(got->code_length, c.code_length) << c.code_type << "/" << c.drive;
    EXPECT_EQ(got->sample_num, c.sample_num) << c.code_type << "/" << c.drive;
  }
  PanelFields dump;
  // The debug dump has no code fields, so the result is empty rather than zero. The panel relies
  // on the difference: on an empty result it leaves its edits as they were.
  dump.code_type = nubrio::touchdemo::kDebugDump;
  EXPECT_FALSE(nubrio::touchdemo::ComputeCodeFields(dump));
}

// The result is the smallest power of two that is not below the input, with 8 as the floor, so 0
// and 7 both give 8. Exact powers stay put, and one past a power (9, 65) moves to the next.
TEST(CodeFields, CodeType1RaisesTheDriveLinesToAPowerOfTwo) {
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 8},   {7, 8},   {8, 8},    {9, 16},
                                                 {27, 32}, {64, 64}, {65, 128}, {128, 128}};
  for (auto [in, out] : cases) EXPECT_EQ(nubrio::touchdemo::PowerOfTwoDrive(in), out) << in;
}

// ---- initialisation, presets and Set Params ---------------------------------

TEST_F(TouchDemoTest, StartsWithTheDefaultsOverwrittenByThe20InchPresetAndSendsThem) {
  // SetUp has already run Init, so this test takes no action of its own and reads what Init left
  // behind. Code 1 and Integral 3 decide the computed fields below, and Mode 3 is the 20 inch
  // entry.
  EXPECT_EQ(controls_.GetCurSel(td::kCode), 1);
  EXPECT_EQ(controls_.GetCurSel(td::kIntegral), 3);
  EXPECT_EQ(controls_.GetCurSel(td::kMode), 3);
  EXPECT_EQ(controls_.lists[td::kMode], (std::vector<std::string>{"32 inch", "3.2 inch", "10.8 inch", "20 inch"}));
  EXPECT_EQ(controls_.lists[td::kIntegral],
            (std::vector<std::string>{"unused", "unused", "Integral", "Derivation", "No Reset"}));
  EXPECT_EQ(controls_.GetText(td::kSenseLine), "19");
  EXPECT_EQ(controls_.GetText(td::kDriveLine), "64");
  EXPECT_EQ(controls_.GetText(td::kWidth), "800");
  EXPECT_EQ(controls_.GetText(td::kCodeLength), "64");
  // Code type 1 multiplies the dummies by Code length: 19 x 64 x 4 = 4864, plus 64 x (26 + 38) =
  // 4096, makes 8960.
  EXPECT_EQ(controls_.GetText(td::kSampleNum), std::to_string(19 * 64 * 4 + 64 * (2 * 13 + 2 * 19)));
  EXPECT_EQ(controls_.GetText(td::kCalNum), "32");
  EXPECT_TRUE(controls_.IsChecked(td::kLogUpdate));
  EXPECT_TRUE(controls_.IsChecked(td::kDumpGraph));
  EXPECT_FALSE(controls_.IsChecked(td::kDumpText));

  // The block went out before LUMO was opened.
  ASSERT_EQ(lumo_.Calls(), std::vector<std::string>{"SetAllParams"});
  // Block 0 is the one Init sent. Its fields must agree with the edits checked above, and dumpMap
  // is 1 because "DumpGraph" is checked and "DumpText" is not.
  const LUMO_PARAMS& p = lumo_.params[0];
  EXPECT_EQ(p.codeType, 1);
  EXPECT_EQ(p.mode, 3);
  EXPECT_EQ(p.dumpMap, 1);
  EXPECT_EQ(p.codeLength, 64);
  EXPECT_EQ(p.driveLines, 64);
  EXPECT_EQ(p.senseLines, 19);
  EXPECT_EQ(p.dummyAfterV, 12);
  EXPECT_EQ(p.dummyAfterReset, 19);
  EXPECT_EQ(p.dummyAfterData, 13);
  EXPECT_EQ(p.dummyBeforeV, 1);
  EXPECT_EQ(p.sampleNum, 19 * 64 * 4 + 64 * 64);
  EXPECT_EQ(p.codeSet, 1);
  EXPECT_EQ(p.calNum, 32);
  EXPECT_EQ(p.peakDistance2, nubrio::touchdemo::kPeakDistance2);
  EXPECT_EQ(p.divN, 1);
  EXPECT_EQ(p.calibrate, 0);
  EXPECT_EQ(p.threshold, 1);
  for (int32_t r : p.reserved) EXPECT_EQ(r, 0);
  EXPECT_EQ(Shown(), std::vector<std::string>{"LUMO_SetParams() -> SUCCESS"});
  // The untouched line shows the prefix: the manual clock's time to the millisecond, then " : ".
  // Nothing has slept yet, so it is still the clock's starting time.
  EXPECT_EQ(log_.Shown()[0], "2026/12/18 09:30:00.000 : LUMO_SetParams() -> SUCCESS");
}

// The handler is called by hand after each selection. It has to fill the edits first and then
// send, since the block is expected to hold the new preset's values and not those of the previous
// one.
TEST_F(TouchDemoTest, EachModePresetFillsItsEditsAndSendsTheBlock) {
  for (int i = 0; i < 4; ++i) {
    const auto& pre = nubrio::touchdemo::kPresets[i];
    controls_.SetCurSel(td::kMode, i);
    demo_.OnModeChanged();
    EXPECT_EQ(controls_.GetText(td::kWidth), std::to_string(pre.width)) << pre.name;
    EXPECT_EQ(controls_.GetText(td::kHeight), std::to_string(pre.height)) << pre.name;
    const LUMO_PARAMS& p = lumo_.params.back();
    EXPECT_EQ(p.senseLines, pre.sense) << pre.name;
    EXPECT_EQ(p.driveLines, pre.drive) << pre.name;
    EXPECT_EQ(p.divN, pre.div_n) << pre.name;
    EXPECT_EQ(p.dummyAfterV, pre.after_v) << pre.name;
    EXPECT_EQ(p.dummyAfterReset, pre.after_reset) << pre.name;
    EXPECT_EQ(p.dummyAfterData, pre.after_data) << pre.name;
    EXPECT_EQ(p.dummyBeforeV, pre.before_v) << pre.name;
    EXPECT_EQ(p.codeSet, pre.code_set) << pre.name;
    EXPECT_EQ(p.threshold, pre.threshold) << pre.name;
    // At the page's start-up selections the block is the preset's own (what
    // lumo-demo sends), with the page's dump flag, sample count and peak distance.
    LUMO_PARAMS expected = lumo::PresetParams(pre);
    // These fields depend on the page and not on the preset. The first two are copied from the
    // block under test, so the comparison below says nothing about them; the peak distance is
    // still compared with its constant.
    expected.dumpMap = p.dumpMap;
    expected.sampleNum = p.sampleNum;
    expected.peakDistance2 = nubrio::touchdemo::kPeakDistance2;
    // Comparing bytes also covers fields without a check of their own, such as the reserved words.
    // A new field that the panel and PresetParams fill differently will fail here.
    EXPECT_EQ(std::memcmp(&p, &expected, sizeof p), 0) << pre.name;
  }
  // 10.8 inch: CODETYPE1 with 27 drive lines and div N 8.
  controls_.SetCurSel(td::kMode, 2);
  // 27 drive lines rise to 32, and 32 / 8 gives a Code length of 4.
  demo_.OnModeChanged();
  EXPECT_EQ(controls_.GetText(td::kCodeLength), "4");
  EXPECT_EQ(lumo_.params.back().codeLength, 4);
}

TEST_F(TouchDemoTest, RefusesParametersOutsideTheirRangeWithoutSendingThem) {
  // Drive lines are tried on both sides of the range (130 and 3), the others with a zero, a
  // negative number or text that is no number.
  const std::pair<int, std::string> bad[] = {
      {td::kDriveLine, "130"}, {td::kDriveLine, "3"}, {td::kSenseLine, "0"},
      {td::kDivN, "0"},        {td::kCalNum, "x"},   {td::kThreshold, "-1"}};
  for (const auto& [id, text] : bad) {
    // Init puts the edits back to good values, so a case has one bad edit and not the leftovers of
    // the previous case. Init sends a block itself, which is why the records are cleared after it
    // and before the bad value goes in.
    demo_.Init();
    ResetRecords();
    controls_.SetText(id, text);
    demo_.SetParams();
    EXPECT_TRUE(lumo_.Calls().empty()) << id << "=" << text;
    // This compares the raw lines: the refusal is logged without a time prefix, unlike the results
    // of LUMO calls.
    EXPECT_EQ(log_.Shown(), std::vector<std::string>{"Invalid input parameters"}) << id << "=" << text;
  }
  demo_.Init();
  ResetRecords();
  // 128 is still accepted, which places the upper limit for drive lines between 128 and 130.
  controls_.SetText(td::kDriveLine, "128");
  demo_.SetParams();
  EXPECT_EQ(lumo_.Calls(), std::vector<std::string>{"SetAllParams"});
}

TEST_F(TouchDemoTest, CodeAndIntegralCombosSetTheFieldsAndTheControlsTheyUse) {
  // Moving from code type 1 to 0 with the same 64 lines drops Sample Num from 8960 to 4928,
  // because the dummies (64 in sum) now count once instead of 64 times.
  controls_.SetCurSel(td::kCode, 0);
  controls_.SetText(td::kDriveLine, "64");
  demo_.OnCodeChanged();
  EXPECT_EQ(controls_.GetText(td::kSampleNum), "4928");
  // Entry 2 is the debug dump, which computes nothing. Had the 10 drive lines been used, Code
  // length would have changed from 64. The log update box is cleared as well as disabled.
  controls_.SetCurSel(td::kCode, 2);
  controls_.SetText(td::kDriveLine, "10");
  demo_.OnCodeChanged();
  EXPECT_EQ(controls_.GetText(td::kCodeLength), "64");  // DEBUG DUMP leaves them
  EXPECT_FALSE(controls_.IsChecked(td::kLogUpdate));
  EXPECT_FALSE(controls_.enabled[td::kLogUpdate]);
  // Only the Integral handler is called after both combos change, so it too must look at the code
  // type: it is what brings the log update box back, checked and enabled.
  controls_.SetCurSel(td::kCode, 1);
  controls_.SetCurSel(td::kIntegral, 4);
  demo_.OnIntegralChanged();
  EXPECT_TRUE(controls_.IsChecked(td::kLogUpdate));
  EXPECT_TRUE(controls_.enabled[td::kLogUpdate]);
  // No Reset adds no dummies to Sample Num (e = 0), and the four dummy edits are disabled with it.
  for (int id : {td::kAfterV, td::kAfterReset, td::kAfterData, td::kBeforeV}) EXPECT_FALSE(controls_.enabled[id]);
  controls_.SetCurSel(td::kIntegral, 2);
  demo_.OnIntegralChanged();
  for (int id : {td::kAfterV, td::kAfterReset, td::kAfterData, td::kBeforeV}) EXPECT_TRUE(controls_.enabled[id]);
}

// ---- Start and Stop -----------------------------------------------------------

TEST_F(TouchDemoTest, StartCallsLumoInOrderAndASecondStartGoesOnAfterAlreadyOpened) {
  // The first Open succeeds and the second answers -2, which the panel logs as ALREADY_OPENED.
  lumo_.open_results = {0, -2};
  ResetRecords();
  demo_.OnStart();
  EXPECT_EQ(lumo_.Calls(), (std::vector<std::string>{"SetAllParams", "Open", "SetWidthHeight(800,600)",
                                                     "SetSwapXY(1)", "SetReverseX(1)", "SetReverseY(1)",
                                                     "SetCallback", "Start"}));
  EXPECT_EQ(lumo_.user, &demo_);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "LUMO_SetParams() -> SUCCESS", "LUMO_Open() -> SUCCESS", "LUMO_SetWidthHeight() -> SUCCESS",
                         "LUMO_SetSwapXY(ON) -> SUCCESS", "LUMO_SetReverseX(ON) -> SUCCESS",
                         "LUMO_SetReverseY(ON) -> SUCCESS", "LUMO_SetCallbackAsyncMes() -> SUCCESS",
                         "LUMO_Start() -> SUCCESS"}));
  // The wait before LUMO runs is slept on the manual clock, so it takes no real time but does move
  // later time stamps on by 100 ms.
  EXPECT_GE(clock_.SleptMs(), 100u);
  EXPECT_TRUE(demo_.running());
  EXPECT_EQ(controls_.GetText(td::kStart), "Stop");
  EXPECT_EQ(controls_.timers[nubrio::touchdemo::kLogTimer], 500u);

  ResetRecords();
  // The one button does both jobs: pressed while running, it stops. Stop does not close LUMO,
  // which is why the next start meets an already opened one.
  demo_.OnStart();
  EXPECT_EQ(lumo_.Calls(), std::vector<std::string>{"Stop"});
  EXPECT_EQ(Shown(), std::vector<std::string>{"LUMO_Stop() -> SUCCESS"});
  EXPECT_FALSE(demo_.running());
  EXPECT_FALSE(controls_.HasTimer(nubrio::touchdemo::kLogTimer));
  EXPECT_EQ(controls_.GetText(td::kStart), "Start");

  ResetRecords();
  controls_.SetCheck(td::kSwapXY, false);
  demo_.OnStart();
  const auto shown = Shown();
  // An assertion rather than an expectation, because the lines are indexed below. Eight lines mean
  // that ALREADY_OPENED did not cut the start sequence short.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown[1], "LUMO_Open() -> ALREADY_OPENED");
  EXPECT_EQ(shown[3], "LUMO_SetSwapXY(OFF) -> SUCCESS");
  EXPECT_EQ(shown[7], "LUMO_Start() -> SUCCESS");
  EXPECT_TRUE(demo_.running());
}

TEST_F(TouchDemoTest, StartStopsShortWhenTheWindowSizeOrTheTimerIsRefused) {
  // The window size is set after the parameters and Open, so its failure is the third line. The
  // panel must not register its callback or start LUMO after that.
  lumo_.size_result = -1;
  ResetRecords();
  demo_.OnStart();
  auto calls = lumo_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetCallback"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Start"), 0);
  EXPECT_EQ(Shown()[2], "LUMO_SetWidthHeight() -> FAILURE");
  EXPECT_FALSE(demo_.running());

  lumo_.size_result = 0;
  // The refused timer is reported in a message box instead of the log, and LUMO is not started
  // without it.
  controls_.refuse_timer = true;
  ResetRecords();
  demo_.OnStart();
  calls = lumo_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Start"), 0);
  EXPECT_EQ(controls_.boxes, std::vector<std::string>{"Can't use timer"});
  EXPECT_FALSE(demo_.running());

  // Without "LogUpdate" no timer is asked for.
  controls_.SetCheck(td::kLogUpdate, false);
  // The timer would still be refused, so getting to the running state with the box count unchanged
  // shows that none was requested.
  demo_.OnStart();
  EXPECT_TRUE(demo_.running());
  EXPECT_EQ(controls_.boxes.size(), 1u);

  // A refused LUMO_Start leaves the panel stopped.
  demo_.OnStart();
  lumo_.start_result = -1;
  demo_.OnStart();
  EXPECT_EQ(Shown().back(), "LUMO_Start() -> FAILURE");
  EXPECT_FALSE(demo_.running());
  EXPECT_EQ(controls_.GetText(td::kStart), "Start");
}

// Clear needs neither Open nor Start before it. The size is checked before the first call: with a
// height of 0 the orientation is not sent either.
TEST_F(TouchDemoTest, ClearSetsTheWindowAndTheOrientationOrRefusesAZeroSize) {
  ResetRecords();
  controls_.SetCheck(td::kReverseX, false);
  demo_.OnClear();
  EXPECT_EQ(lumo_.Calls(), (std::vector<std::string>{"SetWidthHeight(800,600)", "SetSwapXY(1)",
                                                     "SetReverseX(0)", "SetReverseY(1)"}));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"LUMO_SetWidthHeight() -> SUCCESS", "LUMO_SetSwapXY(ON) -> SUCCESS",
                                               "LUMO_SetReverseX(OFF) -> SUCCESS",
                                               "LUMO_SetReverseY(ON) -> SUCCESS"}));
  ResetRecords();
  controls_.SetText(td::kHeight, "0");
  demo_.OnClear();
  EXPECT_TRUE(lumo_.Calls().empty());
  EXPECT_EQ(Shown(), std::vector<std::string>{"Invalid input parameters"});
  ResetRecords();
  // The height edit still holds 0 here. A single orientation call does not look at the size, so it
  // goes through.
  demo_.OnReverseY();
  EXPECT_EQ(Shown(), std::vector<std::string>{"LUMO_SetReverseY(ON) -> SUCCESS"});
}

TEST_F(TouchDemoTest, CalibrateTogglesUntilLumoSaysItIsFinished) {
  // The start sleeps 100 ms on the manual clock, which is where the .100 in the time stamp below
  // comes from.
  demo_.OnStart();
  ResetRecords();
  demo_.OnCalibrate();
  EXPECT_TRUE(demo_.calibrating());
  EXPECT_EQ(controls_.GetText(td::kCalibrate), "Stop Cal");
  EXPECT_EQ(lumo_.Calls(), std::vector<std::string>{"SetCalibrate(1)"});
  EXPECT_EQ(Shown(), std::vector<std::string>{"LUMO_SetCalibrate(ON) -> SUCCESS"});

  LUMO_ASYNC_MES m{};
  m.type = LUMO_MES_CALIBRATED;
  // The message ends the calibration and resets the button at once, but its text is only queued:
  // it sits in the pending list until a flush, since messages may arrive on a thread other than
  // the UI's.
  Send(m);
  EXPECT_FALSE(demo_.calibrating());
  EXPECT_EQ(controls_.GetText(td::kCalibrate), "Calibrate");
  EXPECT_EQ(log_.Pending(), std::vector<std::string>{"2026/12/18 09:30:00.100 : TP Calibration finished"});

  // Calibrate again, then abandon it.
  demo_.OnCalibrate();
  demo_.OnCalibrate();
  EXPECT_EQ(Shown().back(), "LUMO_SetCalibrate(OFF) -> SUCCESS");
  EXPECT_EQ(controls_.GetText(td::kCalibrate), "Calibrate");
}

// ---- LUMO's messages ------------------------------------------------------------

TEST_F(TouchDemoTest, EveryMessageTypeQueuesItsText) {
  struct Case {
    int type, status;
    std::string text;
  };
  // Position, value and ID stay the same throughout, so the text depends on type and status alone.
  // An unknown status loses the ID as well as the status name.
  const Case cases[] = {
      {LUMO_MES_MOUSE_DOWN, 0, "MOUSE DOWN:x = 11, y = 22"},
      {LUMO_MES_MOUSE_UP, 0, "MOUSE UP:x = 11, y = 22"},
      {LUMO_MES_PEAK, 0, "TP PLOT:x = 11, y = 22, val= 333"},
      {LUMO_MES_TOUCH, 0, "TP DERIVATION PLOT:x = 11, y = 22, val = 333, ID = 4, LUMO_STATUS_UP"},
      {LUMO_MES_TOUCH, 1, "TP DERIVATION PLOT:x = 11, y = 22, val = 333, ID = 4, LUMO_STATUS_DOWN"},
      {LUMO_MES_TOUCH, 2, "TP DERIVATION PLOT:x = 11, y = 22, val = 333, ID = 4, LUMO_STATUS_HOLD"},
      {LUMO_MES_TOUCH, 7, "TP DERIVATION PLOT:x = 11, y = 22, val = 333, unknow STATUS"},
      {LUMO_MES_CALIBRATED, 0, "TP Calibration finished"},
  };
  // The message contains a whole 128 x 128 map, so one zeroed message is kept on the heap and
  // reused.
  auto m = std::make_unique<LUMO_ASYNC_MES>();
  m->x = 11;
  m->y = 22;
  m->value = 333;
  m->id = 4;
  for (const Case& c : cases) {
    // Flushing empties the pending list, so the comparison below sees just this case's line.
    log_.FlushPendingLog();
    m->type = c.type;
    m->status = c.status;
    Send(*m);
    EXPECT_EQ(Pending(), std::vector<std::string>{c.text}) << c.type << "/" << c.status;
  }
  log_.FlushPendingLog();
  m->type = 9;  // unknown types are ignored
  Send(*m);
  EXPECT_TRUE(Pending().empty());
  // Without a log owner nothing happens at all.
  demo_.set_log(nullptr);
  m->type = LUMO_MES_CALIBRATED;
  controls_.SetText(td::kCalibrate, "Stop Cal");
  Send(*m);
  EXPECT_EQ(controls_.GetText(td::kCalibrate), "Stop Cal");
  // A null message or a null panel must be ignored; reading through either would crash the test.
  CTouchDemo::Callback(nullptr, &demo_);
  CTouchDemo::Callback(m.get(), nullptr);
}

TEST_F(TouchDemoTest, ARawFrameOf204SamplesGivesTheHeaderAndTwoRowsOf102) {
  const auto dir = FreshTestDir("touchdemo");
  // The value is copied before setenv, because the pointer from getenv may no longer be valid once
  // the variable changes.
  const char* before = std::getenv("VELKA_DRIVES");
  const std::string kept = before ? before : "";
  setenv("VELKA_DRIVES", dir.c_str(), 1);
  auto frame = std::make_unique<lumo::RawFrame>();
  frame->count = 204;
  // The largest sample is 203 x 300 = 60900, which still fits in 16 bits.
  for (int i = 0; i < 204; ++i) frame->samples[i] = static_cast<uint16_t>(i * 300);
  auto m = std::make_unique<LUMO_ASYNC_MES>();
  m->type = LUMO_MES_RAW_FRAME;
  m->rawFrame = frame.get();
  Send(*m);
  std::ifstream in(platform::MapWindowsPath("c:\\ADC_DUMP.csv"));
  std::stringstream ss;
  ss << in.rdbuf();
  std::string want = "\nNum,204";
  // Cells are six wide with a comma after them, and a line break comes before samples 0 and 102,
  // so the file does not end in a line break.
  for (int i = 0; i < 204; ++i) {
    char cell[16];
    std::snprintf(cell, sizeof cell, i % 102 == 0 ? "\n%6d," : "%6d,", i * 300);
    want += cell;
  }
  EXPECT_EQ(ss.str(), want);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"ADC_DUMP row 1: samples 0 to 101 of 204",
                                                 "ADC_DUMP row 2: samples 102 to 203 of 204"}));

  // A count beyond the record is held to the samples it has; a negative one writes none.
  frame->count = 1 << 30;
  Send(*m);
  // The record holds 65537 samples. 642 full rows of 102 cover 65484 of them, and row 643 has the
  // remaining 53.
  EXPECT_EQ(log_.Pending().back(), "ADC_DUMP row 643: samples 65484 to 65536 of 65537");
  frame->count = -5;
  Send(*m);
  std::ifstream again(platform::MapWindowsPath("c:\\ADC_DUMP.csv"));
  std::stringstream s2;
  s2 << again.rdbuf();
  // The new dump replaced the file. The header repeats the count as it was given, even though no
  // sample follows.
  EXPECT_EQ(s2.str(), "\nNum,-5");
  // The variable belongs to the whole process, so it is put back for later tests. The checks above
  // are expectations, which do not leave the test early and skip this.
  if (before) {
    setenv("VELKA_DRIVES", kept.c_str(), 1);
  } else {
    unsetenv("VELKA_DRIVES");
  }
}

TEST_F(TouchDemoTest, MapsAreDumpedAsTextOrEvery51stIsPlottedAs38By64) {
  auto m = std::make_unique<LUMO_ASYNC_MES>();
  m->type = LUMO_MES_MAP;
  // The value tells where it came from: row x 1000 + column. A swapped row and column shows up at
  // once, as 7005 in place of 5007.
  for (int j = 0; j < 128; ++j)
    for (int i = 0; i < 128; ++i) m->map[j * 128 + i] = j * 1000 + i;
  m->map[0] = 0;  // scan phase 0

  // Text, 3.2 inch preset edits overwritten to a small panel.
  controls_.SetCheck(td::kDumpText, true);
  // The mode is selected without calling its handler, which would have overwritten the two edits
  // set next.
  controls_.SetCurSel(td::kMode, 1);
  controls_.SetText(td::kSenseLine, "2");
  controls_.SetText(td::kDriveLine, "3");
  Send(*m);
  // Sense 2 and drive 3 give (3 + 1) rows of (2 + 1) cells, 12 in all. Row 0 and column 0 are
  // printed too, including element 0, which holds the scan phase.
  EXPECT_EQ(Pending(), (std::vector<std::string>{"Num,12", "     0,      1,      2", "  1000,   1001,   1002",
                                                 "  2000,   2001,   2002", "  3000,   3001,   3002"}));
  log_.FlushPendingLog();
  controls_.SetCurSel(td::kMode, 2);  // 10.8 inch: nothing
  Send(*m);
  EXPECT_TRUE(Pending().empty());
  // Edits that say more than a map holds stop at its edge.
  controls_.SetCurSel(td::kMode, 0);
  controls_.SetText(td::kSenseLine, "900");
  controls_.SetText(td::kDriveLine, "900");
  Send(*m);
  // The header plus 128 rows: the edits ask for 901, but reading on would leave the map.
  EXPECT_EQ(Pending().size(), 129u);
  EXPECT_TRUE(graph_.ops.empty());

  // Plot: nothing for 50 maps, the 51st is plotted.
  controls_.SetCheck(td::kDumpText, false);
  // The maps printed as text above did not count: it still takes 50 silent maps and one more to
  // get a plot.
  for (int i = 0; i < 50; ++i) Send(*m);
  EXPECT_TRUE(graph_.ops.empty());
  Send(*m);
  EXPECT_EQ(graph_.ops, (std::vector<std::string>{"yrange 0.000000:37.000000", "xrange 0.000000:63.000000",
                                                  "plot row 64 count 2432", "dump kinoko"}));
  // Points are stored in rows of 64, so this is column 7 of row 5, read from map element 5 x 128 +
  // 7. 64 columns by 38 rows make the 2432 points.
  EXPECT_EQ(graph_.points[64 * 5 + 7], (RecordingGraph::Point{7, 5, 5007}));
  // Scan phase 1: the map read transposed.
  m->map[0] = 1;
  // The count starts again after a plot, so another 51 maps bring the second group of four
  // operations. The same point now comes from map element 7 x 128 + 5.
  for (int i = 0; i < 51; ++i) Send(*m);
  ASSERT_EQ(graph_.ops.size(), 8u);
  EXPECT_EQ(graph_.points[64 * 5 + 7], (RecordingGraph::Point{7, 5, 7005}));
}

// ---- the log timer ----------------------------------------------------------------

TEST_F(TouchDemoTest, TheLogTimerFlushesTheQueueAndRearmsWhileRunning) {
  demo_.OnStart();
  // The timer handler only posts a message to the panel. Moving the queued lines and arming the
  // timer again happen in OnLogFlush.
  demo_.OnLogTimer();
  EXPECT_EQ(controls_.posted, std::vector<int>{1280});
  LUMO_ASYNC_MES m{};
  m.type = LUMO_MES_CALIBRATED;
  Send(m);
  EXPECT_EQ(demo_.OnLogFlush(), 1);
  EXPECT_EQ(Shown().back(), "TP Calibration finished");
  EXPECT_TRUE(controls_.HasTimer(nubrio::touchdemo::kLogTimer));
  // The same box as at the start appears when the timer cannot be armed again after a flush.
  controls_.refuse_timer = true;
  demo_.OnLogFlush();
  EXPECT_EQ(controls_.boxes, std::vector<std::string>{"Can't use timer"});
  controls_.refuse_timer = false;
  demo_.OnStart();  // stop
  // A flush message may still be waiting when the panel stops; handling it must not bring the
  // timer back.
  demo_.OnLogFlush();
  EXPECT_FALSE(controls_.HasTimer(nubrio::touchdemo::kLogTimer));
  demo_.set_log(nullptr);
  EXPECT_EQ(demo_.OnLogFlush(), 0);
}

// ---- going away while LUMO calls ----------------------------------------------------

TEST_F(TouchDemoTest, ShutdownWaitsForAMessageInProgressAndLetsNoneThrough) {
  demo_.OnStart();
  // Held, the log keeps the callback from returning after it has queued its line, so the message
  // stays in progress for as long as the test needs.
  log_.Hold(true);  // the callback's queued line waits, as for a busy UI thread
  auto m = std::make_unique<LUMO_ASYNC_MES>();
  m->type = LUMO_MES_PEAK;
  std::thread display([&] { Send(*m); });
  {
    std::unique_lock g(log_.mutex);
    // Waits until the line is queued, so that Shutdown is certain to begin with the callback
    // already inside the gate.
    log_.cv.wait(g, [&] { return log_.queued_count == 1; });
  }
  std::atomic<bool> shut{false};
  // Shutdown blocks until the message is done, so it needs its own thread; on this one the test
  // could never release the log.
  std::thread closer([&] {
    demo_.Shutdown();
    shut = true;
  });
  // Shutdown has silenced LUMO but cannot finish while the message is in progress.
  while (lumo_.Calls().back() != "SetCallback(null)") std::this_thread::yield();
  EXPECT_FALSE(shut);
  // The log must be released before the joins, since both threads are waiting on it.
  log_.Hold(false);
  display.join();
  closer.join();
  const auto calls = lumo_.Calls();
  // Close comes last, after the message has finished: the loop above still saw the silencing call
  // as the latest one.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"Stop", "SetCallback(null)", "Close"}));
  EXPECT_FALSE(demo_.running());
  // A message that had read the callback before it was silenced finds the gate closed.
  Send(*m);
  EXPECT_EQ(log_.queued_count, 1);
}

}  // namespace
