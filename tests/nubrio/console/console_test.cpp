/*
 * Runs the console logic without a window: Console reads and writes a record of controls, and the
 * commands it issues are carried out by the simulated board. A typical test calls Start, fills
 * texts, selections and checks in c_, calls one Console method, and compares the log lines, the
 * recorded calls with their arguments and the board's state. Start comes before the fields are
 * filled because it sets the defaults, and it clears the call record so that only the test's own
 * calls are counted. FailNext makes a single coming call fail, for the paths where the board
 * refuses.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "platform/files.h"
#include "recording_controls.h"
#include "simulated_bench.h"
#include "test_dir.h"
#include "version_up_ids.h"

namespace {

namespace ids = nubrio::ids;
using Lines = std::vector<std::string>;

// The panel's controls as a record, starting from the template's texts, and
// its services.
struct Controls : testing_controls::RecordingControls<nubrio::ConsoleControls>, nubrio::PanelLog {
  // Tests that leave a field alone send these values: Init gives 49 and 87, SetSystemState gives
  // 8333.
  Controls() {
    texts = {
        {ids::kStateTime, "8333"}, {ids::kCheckSum, "100000"}, {ids::kParam1, "49"},
        {ids::kParam2, "87"},      {ids::kScanIdle, "6"},      {ids::kJitterTh, "0"},
        {ids::kParam3, "0"},       {ids::kParam4, "0"},        {ids::kXth, "0"},
        {ids::kYth, "0"},          {ids::kXa, "0.0"},          {ids::kYa, "0.0"},
        {ids::kPxOff, "0.0"},      {ids::kPyOff, "0.0"},       {ids::kThMax, "0"},
        {ids::kKp, "0"},           {ids::kA, "0.0"},           {ids::kB, "0.0"},
        {ids::kRegisterBank, "00"}, {ids::kRegisterAddress, "00"}, {ids::kRegisterData, "00"},
        {ids::kSenseLines, "48"},  {ids::kDriveLines, "87"}};
  }
  std::vector<bool> lamp;
  // Result lines end in the code after an arrow; queued lines are marked Q and raw queued lines R,
  // so a test can tell which way a text was logged. The boxes hold message texts without their
  // icons.
  Lines log_lines, boxes;
  std::optional<std::string> file_answer;
  std::vector<nubrio::FileChoice> file_requests;
  nubrio::Console* console = nullptr;  // its flags follow the check boxes
  bool running = false, timer = false, timer_fails = false, timer_failure_shown = false;

  void ReadControls() override {
    // Controls made locally in a test have no console, hence the check. The force box is the only
    // one passed on to the console here.
    if (console) console->force_touch_info = checks[ids::kForceTouchInfo] ? 1 : 0;
  }
  void WriteControls() override {}
  void ShowMessage(const std::string& text, nubrio::MessageIcon) override { boxes.push_back(text); }
  std::optional<std::string> ChooseFile(const nubrio::FileChoice& r) override {
    file_requests.push_back(r);
    return file_answer;
  }
  PanelLog& log() override { return *this; }
  // Records and returns the same answer: the timer counts as running unless the test asked for a
  // failure.
  bool StartLogTimer() override { return timer = !timer_fails; }
  void StopLogTimer() override { timer = false; }
  void ShowTimerFailure() override { timer_failure_shown = true; }
  void PaintStatusLamp(bool on) override { lamp.push_back(on); }
  void SetDriverRunning(bool on) override { running = on; }
  bool DriverRunning() override { return running; }

  bool HasLogTarget() override { return true; }
  void LogNow(const std::string& t, const platform::LocalTime&) override { log_lines.push_back(t); }
  void LogResult(const std::string& t, int32_t code, const platform::LocalTime&) override {
    log_lines.push_back(t + " -> " + std::to_string(code));
  }
  void LogQueued(const std::string& t, const platform::LocalTime&) override { log_lines.push_back("Q " + t); }
  void LogQueuedRaw(const std::string& t) override { log_lines.push_back("R " + t); }

  // The ids whose latest state is visible. Controls that were hidden stay in the map as false and
  // are left out.
  std::set<int> Shown() {
    std::set<int> out;
    for (auto [id, on] : shown)
      if (on) out.insert(id);
    return out;
  }
};

class ConsoleTest : public SimulatedBenchTest {
 protected:
  void SetUp() override {
    SimulatedBenchTest::SetUp();
    // Ties the check boxes to this console. The pointer is lost when c_ is replaced by a new
    // record and must then be set again.
    c_.console = &console_;
  }
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const auto& c : sim_->Calls()) names.emplace_back(c.name());
    return names;
  }
  // The console as the panel starts it: defaults, driver running.
  void Start() {
    console_.InitDefaults(c_);
    ASSERT_TRUE(console_.DriverStart(c_, [](CMD_ASYNC_MES*, void*) {}, nullptr, {}));
    // Starting the driver makes calls of its own; without this they would stand in front of the
    // ones a test expects.
    sim_->ClearCalls();
  }
  // Does what choosing an entry in the list does: the selection first, because SetUpFields reads
  // the entry from it.
  void Select(int entry) {
    c_.selections[ids::kCommandList] = entry;
    console_.SetUpFields(c_);
  }
  nubrio::Console console_;
  Controls c_;
};

TEST_F(ConsoleTest, DefaultsFillTheListsFromTheCommandTable) {
  console_.InitDefaults(c_);
  EXPECT_EQ(c_.lists[ids::kCommandList],
            (std::vector<std::string>{
                "Init", "SetSystemState", "GetSystemState", "SetMode", "GetMode", "ExecCalibration",
                "SetScanConfig", "GetScanConfig", "SetReportConfig", "GetReportConfig",
                "SetTouchDetectParam", "GetTouchDetectParam", "SetTouchIDParam", "GetTouchIDParam",
                "SetParamExtractId", "GetParamExtractId", "SetPenModeConfig", "GetPenModeConfig",
                "GetVersion"}));
  EXPECT_EQ(c_.lists[ids::kMaxTouchCombo].size(), 21u);
  EXPECT_EQ(c_.lists[ids::kTouchNumCombo].size(), 11u);
  // The whole map is compared, so a default selection for one more list would fail here too.
  EXPECT_EQ(c_.selections, (std::map<int, int>{{ids::kStateCombo, 2},
                                                {ids::kModeCombo, 3},
                                                {ids::kCalModeCombo, 0},
                                                {ids::kInversionCombo, 0},
                                                {ids::kLpcConfig, 3},
                                                {ids::kMaxTouchCombo, 0},
                                                {ids::kTouchNumCombo, 0}}));
  EXPECT_TRUE(c_.checks[ids::kParameterCheck]);
}

TEST_F(ConsoleTest, EntriesCarryTheirCodesBeyondTheList) {
  // The first 19 entries are those in the list, ending with 224 for GetVersion. Entries 19 to 22
  // have codes but no line in the list, and whatever lies outside gives -1. Dispatch takes these
  // codes, Send the entry.
  const int kCodes[] = {1,  2,  3,  4,  5,  6,  17, 18,  21,  22,  67,  68,
                        69, 70, 11, 12, 35, 36, 224, 225, 226, 227, 228, -1};
  for (int entry = 0; entry < static_cast<int>(std::size(kCodes)); ++entry)
    EXPECT_EQ(nubrio::ConsoleCode(entry), kCodes[entry]) << entry;
  EXPECT_EQ(nubrio::ConsoleCode(-1), -1);
}

TEST_F(ConsoleTest, DriverStartConfiguresTheLinkOfTheSerialMode) {
  // The settings are mode, SPI clock, I2C speed and address. I2C sends the address doubled, 45 as
  // 90, and ignores the clock 4; SPI sends only the clock, 1 by default.
  struct Case {
    int radio;
    nubrio::SerialSettings link;
    const char* link_call;
    std::vector<int64_t> link_args;
    bool lpc_config;
  } cases[] = {
      {ids::kSerialSpiLpc, {}, "CMD_SetSPIConfig", {1}, true},
      {ids::kSerialI2cElite, {}, "CMD_SetI2CConfig", {0, 0}, false},
      {ids::kSerialI2cLpc, {3, 4, 2, 45}, "CMD_SetI2CConfig", {2, 90}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.link_call);
    Controls c;
    // The stop at the end of the previous case made calls as well, and the comparison below is for
    // the start alone.
    sim_->ClearCalls();
    console_.serial_mode = nubrio::Console::SerialModeOfRadio(k.radio);
    ASSERT_TRUE(console_.DriverStart(c, [](CMD_ASYNC_MES*, void*) {}, nullptr, k.link));
    // The order is part of the check: mode and callback are set before the driver starts, the link
    // is configured after it.
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"CMD_SetSerialMode",
                                                     "CMD_SetCallbackAsyncMes",
                                                     "CMD_DriverStart", k.link_call}));
    EXPECT_EQ(sim_->Calls().back().args, k.link_args);
    EXPECT_TRUE(c.running && c.timer);
    EXPECT_TRUE(c.enabled[ids::kSend]);
    EXPECT_TRUE(c.enabled[k.radio]);
    // A control that was never touched counts as disabled; asking with count first avoids adding
    // it to the map.
    EXPECT_EQ(c.enabled.count(ids::kLpcConfig) && c.enabled[ids::kLpcConfig], k.lpc_config);
    EXPECT_EQ(c.texts[ids::kDriverStart], "Driver Stop");
    ASSERT_TRUE(console_.DriverStop(c));
    EXPECT_FALSE(c.running || c.timer);
    EXPECT_FALSE(c.enabled[ids::kSend]);
    EXPECT_EQ(c.lamp, (std::vector<bool>{true, false}));
  }
}

TEST_F(ConsoleTest, StoppingWithTheDcMapOnSwitchesItOffAndSetsTheLpcConfiguration) {
  Start();
  // The flag is raised directly, without a switch-on call, so the record below holds only what
  // stopping does: map mode off, then the bridge configuration, then the driver. The argument is
  // the default selection 3 plus 8 for the force box, with no map bit left in it.
  console_.dc_map_on = 1;
  c_.checks[ids::kForceTouchInfo] = true;
  ASSERT_TRUE(console_.DriverStop(c_));
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"CMD_SetMapDataMode", "CMD_LPCSetConfig",
                                                   "CMD_DriverStop"}));
  EXPECT_EQ(sim_->Calls()[1].args, (std::vector<int64_t>{3 + 8}));
  EXPECT_EQ(c_.texts[ids::kDcOnOff], "DC On");
  EXPECT_EQ(console_.dc_map_on, 0);
}

TEST_F(ConsoleTest, NoTimerMeansNoDriver) {
  // The timer is the condition for the driver: when it cannot start, the failure is shown and
  // CMD_DriverStart is never made.
  c_.timer_fails = true;
  EXPECT_FALSE(console_.DriverStart(c_, [](CMD_ASYNC_MES*, void*) {}, nullptr, {}));
  EXPECT_TRUE(c_.timer_failure_shown);
  EXPECT_FALSE(c_.running);
  EXPECT_EQ(sim_->CountCalls("CMD_DriverStart"), 0u);
}

// ---- the command list ---------------------------------------------------------

TEST_F(ConsoleTest, SettingUpAnEntryMakesItsGetterCallAndShowsItsFields) {
  Start();
  // Which entries ask the board follows no single rule. Entry 1 sets the system state and reads it
  // first, while its get entry 2 reads nothing; for the touch ID parameters it is the get entry 13
  // that reads and the set entry 12 that does not.
  struct Case {
    int entry;
    std::vector<std::string> calls;
    std::set<int> shown;
  } cases[] = {
      {0, {}, {}},  // Init
      {1, {"CMD_GetSystemState"}, {ids::kStateCombo, ids::kAutoCheck, ids::kStateTime}},
      {2, {}, {ids::kStateCombo, ids::kAutoCheck, ids::kStateTime}},
      {3, {"CMD_GetMode"}, {ids::kModeCombo, ids::kModeLabel}},
      {8, {"CMD_GetReportConfig"}, {ids::kTouchNumCombo, ids::kTouchNumLabel}},
      {6, {}, {ids::kSyncCheck, ids::kParam2, ids::kScanIdle, ids::kActiveLabel, ids::kIdleLabel}},
      {12, {}, {ids::kParam1, ids::kParam2, ids::kParam3, ids::kParam4, ids::kCoordSLabel,
                ids::kCoordDLabel, ids::kAppcXLabel, ids::kAppcYLabel, ids::kSmoothingCheck}},
      {13, {"CMD_GetTouchIDParam"}, {ids::kParam1, ids::kParam2, ids::kParam3, ids::kParam4,
                                     ids::kCoordSLabel, ids::kCoordDLabel, ids::kAppcXLabel,
                                     ids::kAppcYLabel, ids::kSmoothingCheck}},
      {10, {"CMD_GetTouchDetectParam"}, {ids::kParam1, ids::kParam2, ids::kParam3, ids::kParam4,
                                         ids::kXGateALabel, ids::kXGateBLabel, ids::kYGateALabel,
                                         ids::kYGateBLabel, ids::kXSqrtCheck, ids::kYSqrtCheck,
                                         ids::kMaxTouchCombo}},
      {16, {"CMD_GetPenModeConfig"}, {ids::kParam1, ids::kDetectTimeLabel}},
      {18, {}, {}},  // GetVersion
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry);
    // What the entry before showed is hidden again.
    c_.shown[ids::kLoadConsoleFirmware] = true;
    sim_->ClearCalls();
    Select(k.entry);
    EXPECT_EQ(CallNames(), k.calls);
    EXPECT_EQ(c_.Shown(), k.shown);
  }
  EXPECT_TRUE(c_.log_lines.empty());  // the set-up calls are not logged
}

TEST_F(ConsoleTest, CalibrationSetUpFollowsTheModeList) {
  Start();
  // Chosen before the entry is set up, since the set-up decides from it which fields are open.
  c_.selections[ids::kCalModeCombo] = 1;  // Force Start
  Select(5);
  EXPECT_EQ(c_.texts[ids::kParam2], "7");
  EXPECT_EQ(c_.texts[ids::kScanIdle], "4");
  EXPECT_EQ(c_.Shown(), (std::set<int>{ids::kModeLabel, ids::kParam2, ids::kScanIdle,
                                       ids::kCalModeCombo, ids::kCalFactorLabel,
                                       ids::kFrameCountLabel}));
  EXPECT_TRUE(c_.enabled[ids::kParam2]);
  EXPECT_FALSE(c_.enabled[ids::kScanIdle]);
  // Mode 2 closes both fields and mode 0 opens both; mode 1 above leaves only the factor open.
  // Changing the mode list alone must be enough, without choosing the entry again.
  const std::pair<int, std::pair<bool, bool>> kModes[] = {{2, {false, false}}, {0, {true, true}}};
  for (auto [sel, on] : kModes) {
    c_.selections[ids::kCalModeCombo] = sel;
    console_.CalModeChanged(c_);
    EXPECT_EQ(c_.enabled[ids::kParam2], on.first) << sel;
    EXPECT_EQ(c_.enabled[ids::kScanIdle], on.second) << sel;
  }
  // A new selection enables both again.
  Select(0);
  EXPECT_TRUE(c_.enabled[ids::kParam2] && c_.enabled[ids::kScanIdle]);
}

TEST_F(ConsoleTest, SendMakesOneCallWithTheFieldsAndLogsIt) {
  // The log line and the call show the converted value, not the typed one. Bytes keep the low 8
  // bits (300 gives 44, 257 gives 1), 16-bit fields the low 16 (70000 gives 4464), and text that
  // is no number gives 0. In calibration the fields closed by the mode are sent as 0: with 7 and 4
  // typed, mode 2 sends 0 and 0, mode 1 sends 7 and 0.
  struct Case {
    int entry;
    std::map<int, std::string> texts;
    std::map<int, int> selections;
    std::map<int, bool> checks;
    std::string line;
    const char* call;
    std::vector<int64_t> args;
  } cases[] = {
      {0, {}, {}, {}, "CMD_Init(49,87,FALSE) -> 0", "CMD_Init", {49, 87, 0}},
      // Bytes of 1051 and 1052.
      {0, {{ids::kParam1, "300"}, {ids::kParam2, "x"}}, {}, {{ids::kReverseOnlyCheck, true}},
       "CMD_Init(44,0,TRUE) -> 0", "CMD_Init", {44, 0, 1}},
      {1, {}, {{ids::kStateCombo, 1}}, {}, "CMD_SetSystemState(Deep-Sleep,FALSE,8333) -> 0",
       "CMD_SetSystemState", {1, 0, 8333}},
      {1, {{ids::kStateTime, "70000"}}, {{ids::kStateCombo, 3}}, {{ids::kAutoCheck, true}},
       "CMD_SetSystemState(Idle,TRUE,4464) -> 0", "CMD_SetSystemState", {3, 1, 4464}},
      {3, {}, {{ids::kModeCombo, 4}}, {}, "CMD_SetMode(Mode=4) -> 0", "CMD_SetMode", {4}},
      {5, {{ids::kParam2, "7"}, {ids::kScanIdle, "4"}}, {{ids::kCalModeCombo, 2}}, {},
       "CMD_ExecCalibration(CalFactor=0, NumFrame=0, Mode=2) -> 0", "CMD_ExecCalibration", {0, 0, 2}},
      {5, {{ids::kParam2, "7"}, {ids::kScanIdle, "4"}}, {{ids::kCalModeCombo, 1}}, {},
       "CMD_ExecCalibration(CalFactor=7, NumFrame=0, Mode=1) -> 0", "CMD_ExecCalibration", {7, 0, 1}},
      {5, {{ids::kParam2, "7"}, {ids::kScanIdle, "4"}}, {{ids::kCalModeCombo, 0}}, {},
       "CMD_ExecCalibration(CalFactor=7, NumFrame=4, Mode=0) -> 0", "CMD_ExecCalibration", {7, 4, 0}},
      {6, {{ids::kParam2, "8333"}, {ids::kScanIdle, "33333"}}, {}, {{ids::kSyncCheck, true}},
       "CMD_SetScanConfig(Sync=1, Active=8333, Idle=33333) -> 0", "CMD_SetScanConfig", {1, 8333, 33333}},
      {7, {}, {}, {}, "CMD_GetScanConfig() -> 0", "CMD_GetScanConfig", {}},
      {8, {}, {{ids::kTouchNumCombo, 5}}, {}, "CMD_SetReportConfig(Max Touch=5) -> 0",
       "CMD_SetReportConfig", {5}},
      {10, {{ids::kParam1, "1"}, {ids::kParam2, "2"}, {ids::kParam3, "3"}, {ids::kParam4, "4"}},
       {{ids::kMaxTouchCombo, 7}}, {{ids::kYSqrtCheck, true}},
       "CMD_SetTouchDetectParam( XSqrt=0, YSqrt=1, Max Num=7, XGateA=1, XGateB=2, YGateA=3, YGateB=4 ) -> 0",
       "CMD_SetTouchDetectParam", {1, 2, 3, 4, 0, 1, 7}},
      {12, {{ids::kParam3, "257"}, {ids::kParam4, "2"}, {ids::kParam1, "65537"}}, {},
       {{ids::kSmoothingCheck, true}},
       "CMD_SetTouchIDParam( AppcX=1, AppcY=2, Smoothing=1, Cord_S=1, Cord_D=87 ) -> 0",
       "CMD_SetTouchIDParam", {1, 2, 1, 1, 87}},
      {16, {{ids::kParam1, "12"}}, {}, {}, "CMD_SetPenModeConfig(Time=12) -> 0",
       "CMD_SetPenModeConfig", {12}},
      {18, {}, {}, {}, "CMD_GetVersion() -> 0", "CMD_GetVersion", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // A new record for each case, so that texts and boxes of the one before do not leak in.
    Controls fresh;
    c_ = fresh;
    c_.console = &console_;
    Start();
    c_.log_lines.clear();
    // Filled after Start, whose defaults would otherwise overwrite the selections of the case.
    for (auto [id, t] : k.texts) c_.texts[id] = t;
    for (auto [id, s] : k.selections) c_.selections[id] = s;
    for (auto [id, on] : k.checks) c_.checks[id] = on;
    c_.selections[ids::kCommandList] = k.entry;
    // Sent without setting up the entry first: several set-ups call a getter, and exactly one call
    // is expected.
    console_.Send(c_);
    EXPECT_EQ(c_.log_lines, Lines{k.line});
    ASSERT_EQ(CallNames(), std::vector<std::string>{k.call});
    EXPECT_EQ(sim_->Calls()[0].args, k.args);
    ASSERT_TRUE(console_.DriverStop(c_));
  }
}

TEST_F(ConsoleTest, InitSetsTheLineCountsOnlyWhenItSucceeds) {
  Start();
  c_.selections[ids::kCommandList] = 0;
  console_.Send(c_);
  // The sense count is one less than the value sent: 49 gives 48 here and 33 gives 32 below. The
  // drive count is taken as sent.
  EXPECT_EQ(console_.sense_lines, 48);
  EXPECT_EQ(console_.drive_lines, 87);
  c_.texts[ids::kParam1] = "33";
  c_.texts[ids::kParam2] = "20";
  console_.Send(c_);
  EXPECT_EQ(c_.texts[ids::kSenseLines], "32");
  EXPECT_EQ(c_.texts[ids::kDriveLines], "20");
  EXPECT_EQ(sim_->State().id_cord_s, 33);  // the board's maps now have these lines
  EXPECT_EQ(sim_->State().id_cord_d, 20);
  // The refused Init sends 10, but the count on the panel stays at 32, in step with the lines the
  // board still has.
  sim_->FailNext("CMD_Init", CMD_FAILURE);
  c_.texts[ids::kParam1] = "10";
  console_.Send(c_);
  EXPECT_EQ(c_.log_lines.back(), "CMD_Init(10,20,FALSE) -> -1");
  EXPECT_EQ(c_.texts[ids::kSenseLines], "32");
}

TEST_F(ConsoleTest, SetParamExtractIdSendsSeventeenValuesFromTheDefaults) {
  Start();
  // The set-up fills the fields of this entry. The log line names the command but lists none of
  // the values, so they are checked in the board's state.
  Select(14);
  console_.Send(c_);
  EXPECT_EQ(c_.log_lines, Lines{"CMD_SetParamExtId -> 0"});
  // Coord_S and Coord_D from the set-up, MaxDis from its default, Smoothing
  // from its box; the board keeps them in argument order.
  c_.checks[ids::kSmoothingCheck] = true;
  console_.Send(c_);
  const std::vector<double> expected = {1.5, 1.5, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(sim_->State().param_ext, expected);
  // One field of each kind: a real keeps its fraction, 65536 has nothing left in its low 16 bits,
  // and -1 becomes 255 in a byte.
  c_.texts[ids::kXa] = "2.25";
  c_.texts[ids::kThMax] = "65536";
  c_.texts[ids::kXth] = "-1";
  console_.Send(c_);
  const auto got = sim_->State().param_ext;
  ASSERT_EQ(got.size(), 17u);
  EXPECT_EQ(got[7], 255);  // XTH, a byte
  EXPECT_EQ(got[9], 2.25);  // XA, a real
  EXPECT_EQ(got[13], 0);   // THMAX, 16 bits
}

TEST_F(ConsoleTest, CodesWithoutACallLogAFailedLine) {
  Start();
  // Code 10 has a name but no call, and 225 has neither, so its line starts with the arrow. Both
  // are logged as -1 and nothing reaches the board.
  console_.Dispatch(c_, 10);
  console_.Dispatch(c_, 225);
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_GetTouchInfoOverFlow() -> -1", " -> -1"}));
  EXPECT_TRUE(sim_->Calls().empty());
}

TEST_F(ConsoleTest, OlderFlashFormsConvertHexadecimalFields) {
  Start();
  // Only the key and the checksum are read as hexadecimal. The sector and the offset are decimal:
  // 260 keeps its low byte, 4, and 512 is sent as it is. The checksum 1ab keeps AB.
  c_.texts[ids::kStateTime] = "5a3cc3a5";
  console_.Dispatch(c_, 14);
  c_.texts[ids::kStateTime] = "260";
  console_.Dispatch(c_, 15);
  c_.texts[ids::kStateTime] = "512";
  c_.texts[ids::kCheckSum] = "1ab";
  console_.Dispatch(c_, 228);
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_EnterFlashUpdate(0x5A3CC3A5) -> 0", "CMD_EraseSector(4) -> 0",
                                 "CMD_WriteVerifyData(512, 0xAB) -> 0"}));
  const sim::BoardState s = sim_->State();
  EXPECT_EQ(s.flash_key, 0x5A3CC3A5u);
  EXPECT_EQ(s.erased_sector, 4);
  EXPECT_EQ(s.flash_offset, 512);
  EXPECT_EQ(s.flash_checksum, 0xAB);
}

TEST_F(ConsoleTest, FlashImageIsRaisedToAMultipleOfFourAndZeroFilled) {
  const auto dir = FreshTestDir("velka-console");
  // The lengths become 0, 8 and 8: (5 + 3) / 4 * 4 = 8, with three zero bytes at the end. An empty
  // file is still an image, not a failure. The 8-byte file written last is the one sent below.
  for (size_t size : {0u, 5u, 8u}) {
    const std::string path = (dir / "image.bin").string();
    ASSERT_TRUE(platform::WriteFile(path, std::vector<uint8_t>(size, 0xA5)));
    bool opened = false;
    auto image = nubrio::LoadFlashImage(path, opened);
    EXPECT_TRUE(opened);
    ASSERT_TRUE(image);
    std::vector<uint8_t> expected((size + 3) / 4 * 4, 0);
    std::fill(expected.begin(), expected.begin() + size, 0xA5);
    EXPECT_EQ(*image, expected) << size;
  }
  Start();
  c_.texts[ids::kConsoleFirmwarePath] = (dir / "image.bin").string();
  c_.texts[ids::kStateTime] = "96";
  c_.texts[ids::kCheckSum] = "3c";
  console_.Dispatch(c_, 16);
  EXPECT_EQ(c_.log_lines, Lines{"CMD_SendFlashData(96, 0x3C) -> 0"});
  // An unreadable file: the message and nothing else.
  c_.texts[ids::kConsoleFirmwarePath] = (dir / "missing.bin").string();
  // The log keeps its one line from the successful send, and the call count stays at one.
  console_.Dispatch(c_, 16);
  EXPECT_EQ(c_.boxes, Lines{"Can't open file(" + (dir / "missing.bin").string() + ")"});
  EXPECT_EQ(c_.log_lines.size(), 1u);
  EXPECT_EQ(sim_->CountCalls("CMD_SendFlashData"), 1u);
  std::filesystem::remove_all(dir);
}

// ---- direct controls ----------------------------------------------------------

TEST_F(ConsoleTest, RegisterFieldsAreWholeHexadecimalNumbers) {
  // Set before the start. In this mode the read returns the data at once, so it can stand in the
  // log line.
  console_.serial_mode = CMD_SERIAL_SPI_ELITE;
  Start();
  sim_->SetRegister(0xFF, 0x00, 0x3C);
  sim_->SetRegister(0x10, 0x00, 0x11);
  // The low byte counts, so 1FF reads bank FF. A leading blank and a sign are accepted, -1 giving
  // FF, and an empty field is 0. Anything left after the digits is refused, even a blank.
  struct Case {
    const char* bank;
    std::string line;
  } cases[] = {
      {"1FF", "CMD_ReadReg(0xFF,0x00,0x3C) -> 0"},
      {"0x10", "CMD_ReadReg(0x10,0x00,0x11) -> 0"},
      {" -1", "CMD_ReadReg(0xFF,0x00,0x3C) -> 0"},
      {"", "CMD_ReadReg(0x00,0x00,0x00) -> 0"},
      {"G1", "Failure: Bank Address is invalid"},
      {"1 ", "Failure: Bank Address is invalid"},
  };
  for (const Case& k : cases) {
    c_.log_lines.clear();
    c_.texts[ids::kRegisterBank] = k.bank;
    console_.RegisterRead(c_);
    EXPECT_EQ(c_.log_lines, Lines{k.line}) << k.bank;
  }
  // Two of the six banks were refused before a call was made. The data field still shows the 00 of
  // the last read that succeeded.
  EXPECT_EQ(sim_->CountCalls("CMD_ReadReg"), 4u);
  EXPECT_EQ(c_.texts[ids::kRegisterData], "00");
  c_.texts[ids::kRegisterAddress] = "zz";
  // The bank is valid again, so the complaint has to be about the address.
  c_.texts[ids::kRegisterBank] = "1";
  console_.RegisterRead(c_);
  EXPECT_EQ(c_.log_lines.back(), "Failure: Register Address is invalid");
}

TEST_F(ConsoleTest, RegisterWriteChecksAllThreeFields) {
  Start();
  c_.texts[ids::kRegisterBank] = "2";
  c_.texts[ids::kRegisterAddress] = "0x34";
  c_.texts[ids::kRegisterData] = "ZZ";
  console_.RegisterWrite(c_);
  // All three fields are hexadecimal and keep their low byte: 1a5 is written as A5. The refused
  // write before it made no call line.
  c_.texts[ids::kRegisterData] = "1a5";
  console_.RegisterWrite(c_);
  EXPECT_EQ(c_.log_lines, (Lines{"Failure: Register Address is invalid",
                                 "CMD_WriteReg(0x02,0x34,0xA5) -> 0"}));
  EXPECT_EQ(sim_->Register(0x02, 0x34), 0xA5);
}

TEST_F(ConsoleTest, RegisterReadThroughTheBridgeLeavesTheDataForTheReport) {
  for (int mode : {CMD_SERIAL_SPI_ELITE, CMD_SERIAL_SPI_LPC}) {
    SCOPED_TRACE(mode);
    console_.serial_mode = mode;
    Start();
    c_.log_lines.clear();
    // The direct mode runs first and leaves AB in the field. Without this reset the bridge case
    // could not show that it wrote nothing.
    c_.texts[ids::kRegisterData] = "00";
    sim_->SetRegister(0x01, 0x2C, 0xAB);
    c_.texts[ids::kRegisterBank] = "1";
    c_.texts[ids::kRegisterAddress] = "2c";
    console_.RegisterRead(c_);
    // Through the bridge the call returns without the value: the log line names only bank and
    // register, and the field stays as it was.
    if (mode == CMD_SERIAL_SPI_LPC) {
      EXPECT_EQ(c_.log_lines, Lines{"CMD_ReadReg(0x01,0x2C) -> 0"});
      EXPECT_EQ(c_.texts[ids::kRegisterData], "00");
    } else {
      EXPECT_EQ(c_.log_lines, Lines{"CMD_ReadReg(0x01,0x2C,0xAB) -> 0"});
      EXPECT_EQ(c_.texts[ids::kRegisterData], "AB");
    }
    ASSERT_TRUE(console_.DriverStop(c_));
  }
}

TEST_F(ConsoleTest, CalibrationPulseWritesTwice200MsApartUnlessTheFirstFails) {
  Start();
  const uint64_t before = clock_.NowMs();
  console_.CalibrationPulse(c_);
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_WriteReg(0x30,0x31,0x01) -> 0", "CMD_WriteReg(0x30,0x31,0x00) -> 0"}));
  // An exact difference is possible because the bench's clock advances with the console's own wait
  // and not with real time.
  EXPECT_EQ(clock_.NowMs() - before, 200u);
  c_.log_lines.clear();
  // When writing 1 fails, there is neither a wait for nor an attempt at the second write.
  sim_->FailNext("CMD_WriteReg", CMD_FAILURE);
  console_.CalibrationPulse(c_);
  EXPECT_EQ(c_.log_lines, Lines{"CMD_WriteReg(0x30,0x31,0x01) -> -1"});
}

TEST_F(ConsoleTest, ForcedCalibrationClearsTheOtherButtonsLookOnSuccess) {
  Start();
  c_.pushed[ids::kCalibrationOff] = true;
  console_.CalibrationForce(c_, true);
  EXPECT_TRUE(c_.pushed[ids::kCalibrationOn]);
  EXPECT_FALSE(c_.pushed[ids::kCalibrationOff]);
  // A refused end must leave the on button pushed, as the board is still in forced calibration.
  // Only the repeated call, which succeeds, releases it.
  sim_->FailNext("CMD_ExecCalibration", CMD_FAILURE);
  console_.CalibrationForce(c_, false);
  EXPECT_TRUE(c_.pushed[ids::kCalibrationOn]);
  console_.CalibrationForce(c_, false);
  EXPECT_FALSE(c_.pushed[ids::kCalibrationOn]);
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_ExecCalibration(CalFactor=0, NumFrame=4, Mode=FORCE START) -> 0",
                                 "CMD_ExecCalibration(CalFactor=0, NumFrame=4, Mode=FORCE END) -> -1",
                                 "CMD_ExecCalibration(CalFactor=0, NumFrame=4, Mode=FORCE END) -> 0"}));
  EXPECT_EQ(sim_->State().cal_mode, 2);
  EXPECT_EQ(sim_->State().cal_frames, 4);
}

TEST_F(ConsoleTest, LineCheckBoxesSetTheirLines) {
  Start();
  // A cleared box drives the line low, a set one high; the board's state below confirms that the
  // value arrived and not just the log text.
  c_.checks[ids::kResetLine] = false;
  console_.ResetLine(c_);
  c_.checks[ids::kOscStartLine] = true;
  console_.OscStartLine(c_);
  c_.checks[ids::kParameterCheck] = false;
  console_.ParameterCheck(c_);
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_Reset(LOW) -> 0", "CMD_OSCStart(HIGH) -> 0",
                                 "CMD_SetBoundaryCheck(FALSE) -> 0"}));
  const sim::BoardState s = sim_->State();
  EXPECT_EQ(s.reset_line, 0);
  EXPECT_EQ(s.osc_start, 1);
  EXPECT_EQ(s.boundary_check, 0);
}

TEST_F(ConsoleTest, DcMapSwitchChecksTheLineCounts) {
  // The sense count may be up to 200, and a drive count of 1 is too small. Text counts as 0 and is
  // refused. 65538 keeps its low 16 bits, 2, is accepted, and the field is rewritten to match.
  struct Case {
    const char* sense;
    const char* drive;
    bool accepted;
  } cases[] = {{"200", "2", true}, {"201", "87", false}, {"48", "1", false},
               {"abc", "87", false}, {"65538", "87", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sense);
    // The method is a toggle, so each case has to begin with the map off and the button reading DC
    // On.
    console_.dc_map_on = 0;
    c_.boxes.clear();
    c_.texts[ids::kDcOnOff] = "DC On";
    Start();
    c_.texts[ids::kSenseLines] = k.sense;
    c_.texts[ids::kDriveLines] = k.drive;
    console_.DcMapSwitch(c_);
    EXPECT_EQ(console_.dc_map_on, k.accepted ? 1 : 0);
    EXPECT_EQ(c_.texts[ids::kDcOnOff], k.accepted ? "DC Off" : "DC On");
    EXPECT_EQ(c_.boxes, k.accepted ? Lines{} : Lines{"Invalid setting of line number"});
    EXPECT_EQ(sim_->CountCalls("CMD_SetMapDataMode"), k.accepted ? 1u : 0u);
    // Lowered by hand, otherwise stopping the driver would switch the map off with further calls.
    console_.dc_map_on = 0;
    ASSERT_TRUE(console_.DriverStop(c_));
  }
  EXPECT_EQ(c_.texts[ids::kSenseLines], "2");  // 65538, low 16 bits
}

TEST_F(ConsoleTest, DcMapInSpiLpcSetsTheBridgesMapBit) {
  Start();
  // The configuration is the list selection 3 plus 8 for the force box, 0x0B, and 4 more while the
  // map is on, 0x0F. Both switching on and switching off change the map mode first and the bridge
  // after it.
  c_.selections[ids::kLpcConfig] = 3;
  c_.checks[ids::kForceTouchInfo] = true;
  c_.checks[ids::kExtSyncCheck] = true;
  console_.ForceTouchInfo(c_);
  console_.DcMapSwitch(c_);
  EXPECT_EQ(sim_->State().map_ext_sync, 1);
  // Choosing a configuration while the map is on must keep the map bit, so 0x0F is sent again.
  console_.LpcConfigChanged(c_);
  console_.DcMapSwitch(c_);
  EXPECT_EQ(c_.log_lines,
            (Lines{"CMD_LPCSetConfig(0x0B) -> 0", "CMD_SetMapDataMode(TRUE) -> 0", "CMD_LPCSetConfig(0x0F) -> 0",
                   "CMD_LPCSetConfig(0x0F) -> 0", "CMD_SetMapDataMode(FALSE) -> 0",
                   "CMD_LPCSetConfig(0x0B) -> 0"}));
  EXPECT_EQ(sim_->State().lpc_config, 0x0B);
  EXPECT_EQ(sim_->State().map_on, 0);
  // A refused switch changes nothing.
  sim_->FailNext("CMD_SetMapDataMode", CMD_FAILURE);
  c_.log_lines.clear();
  console_.DcMapSwitch(c_);
  EXPECT_EQ(c_.log_lines, Lines{"CMD_SetMapDataMode(TRUE) -> -1"});
  EXPECT_EQ(console_.dc_map_on, 0);
  EXPECT_EQ(c_.texts[ids::kDcOnOff], "DC On");
}

// The board's first map can reach the report handler on the library's thread
// before the switch-on call returns; the handler reads the flag to ask for
// the next scan, so the flag must already be up while that call is made.
TEST_F(ConsoleTest, DcMapFlagIsUpWhileTheBoardIsAskedToSwitchMapModeOn) {
  // Stands between the library and the board: it notes the console's flag at the moment of a
  // switch-on call and passes every call on, so the board behaves as usual.
  struct Watch final : cmdlib::Backend {
    std::shared_ptr<cmdlib::Backend> board;
    const nubrio::Console* console = nullptr;
    std::vector<int> flag_during_switch_on;
    int32_t Handle(cmdlib::Call& call) override {
      if (call.command == cmdlib::Command::kSetMapDataMode && call.args.at(0) == 1)
        flag_during_switch_on.push_back(console->dc_map_on);
      return board->Handle(call);
    }
  };
  Start();
  auto watch = std::make_shared<Watch>();
  watch->board = sim_;
  watch->console = &console_;
  // Put in place after the start, so only the switching goes through it.
  cmdlib::SetBackend(watch);
  console_.DcMapSwitch(c_);  // on
  EXPECT_EQ(console_.dc_map_on, 1);
  console_.DcMapSwitch(c_);  // off
  // Still works with the watcher in front, because the call is forwarded to the same board.
  sim_->FailNext("CMD_SetMapDataMode", CMD_FAILURE);
  console_.DcMapSwitch(c_);  // refused: the flag goes down again
  EXPECT_EQ(console_.dc_map_on, 0);
  EXPECT_EQ(c_.texts[ids::kDcOnOff], "DC On");
  // Two switch-ons were made, one accepted and one refused, and the flag was up during both. The
  // switch-off is not recorded, as its argument is not 1.
  EXPECT_EQ(watch->flag_during_switch_on, (std::vector<int>{1, 1}));
  // Gives the board back to the library, so that calls after this test no longer go through the
  // watcher and its pointer to this console.
  cmdlib::SetBackend(sim_);
}

TEST_F(ConsoleTest, ForceTouchInfoOutsideSpiLpcOnlySetsTheFlag) {
  console_.serial_mode = CMD_SERIAL_SPI_ELITE;
  Start();
  c_.checks[ids::kForceTouchInfo] = true;
  // The box is read into the console's flag in this mode too, but there is no bridge configuration
  // to send, so neither a call nor a log line follows.
  console_.ForceTouchInfo(c_);
  EXPECT_EQ(console_.force_touch_info, 1);
  EXPECT_TRUE(sim_->Calls().empty());
  EXPECT_TRUE(c_.log_lines.empty());
}

TEST_F(ConsoleTest, LoadFirmwareAsksForABinFileAndShowsThePath) {
  c_.file_answer = "/tmp/LUMO.bin";
  console_.LoadFirmware(c_);
  ASSERT_EQ(c_.file_requests.size(), 1u);
  EXPECT_EQ(c_.file_requests[0].default_name, "LUMO.bin");
  EXPECT_EQ(c_.file_requests[0].default_ext, "bin");
  EXPECT_EQ(c_.file_requests[0].filter, "LUMO(*.bin)|*.bin|全て(*.*)|*.*||");
  EXPECT_TRUE(c_.file_requests[0].overwrite_prompt);
  EXPECT_EQ(c_.texts[ids::kConsoleFirmwarePath], "/tmp/LUMO.bin");
  // No answer means the dialog was cancelled, and the path chosen before must stay.
  c_.file_answer.reset();
  console_.LoadFirmware(c_);
  EXPECT_EQ(c_.texts[ids::kConsoleFirmwarePath], "/tmp/LUMO.bin");
}

// ---- serial interface and screen ----------------------------------------------

TEST_F(ConsoleTest, SerialSettingsSetTheModeAndThenTheLink) {
  // The shown address is the 7-bit one shifted left by one: 45 is 90 or 0x5A, and 127 is 254 or
  // 0xFE.
  EXPECT_EQ(nubrio::SlaveAddressName(45), "0x5A");
  EXPECT_EQ(nubrio::SlaveAddressName(127), "0xFE");
  // The mode decides which link values are used: the I2C mode takes the speed and address and
  // ignores the clock, the SPI mode does the opposite.
  ASSERT_TRUE(console_.ApplySerialSettings(c_, {CMD_SERIAL_I2C_LPC, 1, 2, 45}));
  ASSERT_TRUE(console_.ApplySerialSettings(c_, {CMD_SERIAL_SPI_ELITE, 4, 2, 45}));
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_SetSerialMode(3) -> 0", "CMD_SetI2CConfig(100kHz, 0x5A) -> 0",
                                 "CMD_SetSerialMode(0) -> 0", "CMD_SetSPIConfig(500kHz) -> 0"}));
  EXPECT_EQ(sim_->Calls()[1].args, (std::vector<int64_t>{2, 90}));
  EXPECT_EQ(sim_->State().spi_clock, 4);
  // A refused mode: it stays set in the panel, no link call follows.
  sim_->FailNext("CMD_SetSerialMode", CMD_FAILURE);
  EXPECT_FALSE(console_.ApplySerialSettings(c_, {CMD_SERIAL_I2C_ELITE, 1, 0, 0}));
  EXPECT_EQ(console_.serial_mode, CMD_SERIAL_I2C_ELITE);
  EXPECT_EQ(c_.log_lines.back(), "CMD_SetSerialMode(1) -> -1");
  // Two calls for each accepted setting and one for the refused mode, which is recorded although
  // it failed.
  EXPECT_EQ(sim_->Calls().size(), 5u);
}

TEST_F(ConsoleTest, ScreenValueGoesOnlyThroughSpiLpcWithTheDriverRunning) {
  // The driver is checked first: nothing has been started yet, so the value is refused with a line
  // of text and no call.
  console_.ScreenSetting(c_, 6);
  EXPECT_EQ(c_.log_lines, Lines{"Driver processing is not started yet."});
  Start();
  c_.log_lines.clear();
  console_.ScreenSetting(c_, 6);
  // Changed while the driver runs, so the refusal that follows comes from the mode alone. The
  // board keeps the 6 set before.
  console_.serial_mode = CMD_SERIAL_I2C_LPC;
  console_.ScreenSetting(c_, 1);
  EXPECT_EQ(c_.log_lines, (Lines{"CMD_LPGSetScreen(6) -> 0",
                                 "Using Elite SPI and I2C is not supported for Screen Config."}));
  EXPECT_EQ(sim_->State().screen, 6);
  EXPECT_EQ(sim_->CountCalls("CMD_LPCSetScreen"), 1u);
}

}  // namespace
