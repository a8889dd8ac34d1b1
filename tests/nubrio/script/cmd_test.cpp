#include <string>
#include <vector>

#include "script_fixture.h"

namespace nubrio::testing {
namespace {

using Lines = std::vector<std::string>;
constexpr const char* kOk = " 0(ms) => SUCCESS ";  // the timed style ends in a blank

class CmdTest : public ScriptRun {
 protected:
  // Runs the script after a driver start; returns the log without the start's lines.
  Lines RunStarted(const std::string& script) {
    owner_.ClearLog();
    EXPECT_TRUE(Run("cmd driverstart\n" + script));
    Lines log = owner_.Texts();
    EXPECT_GE(log.size(), 2u);
    return Lines(log.begin() + 2, log.end());
  }
  std::vector<int64_t> ArgsOf(const std::string& name) {
    for (const cmdlib::Call& c : sim_->Calls())
      if (c.name() == name) return c.args;
    ADD_FAILURE() << name << " was not called";
    return {};
  }
};

TEST_F(CmdTest, SyntaxErrorsStopTheScript) {
  const struct {
    const char* script;
    Lines boxes;
  } kCases[] = {
      {"cmd", {"t.txt:1 Syntax error in 'cmd' command."}},
      {"cmd nosuch", {"t.txt:1 Syntax error in 'cmd' command."}},
      {"cmd getversion 1", {"t.txt:1 Syntax error in 'cmd getversion' command."}},
      {"cmd driverstop now", {"t.txt:1 Syntax error in 'cmd driverstop' command."}},
      {"cmd setsystemstate 1 2", {"t.txt:1 Syntax error 'cmd setsystemstate' command."}},
      {"cmd setreportperiod 1", {"t.txt:1 Syntax error 'cmd setreportperiod' command."}},
      {"cmd settouchmaxnum", {"t.txt:1 Syntax error in 'cmd settouchmaxnum' command."}},
      {"cmd setcallbackasync 1", {"t.txt:1 Syntax error in 'cmd setcallbackasync' command."}},
      {"cmd init x 1 2",
       {"t.txt:1 'x' is not registered.", "t.txt:1 Syntax error in 'cmd init' command."}},
      {"cmd writereg 1 2", {"t.txt:1 Syntax error 'cmd writereg' command."}},
      {"cmd readreg 1", {"t.txt:1 Syntax error 'cmd readreg' command."}},
      {"cmd reset", {"t.txt:1 Syntax error 'cmd reset' command."}},
      {"cmd reset 2", {"t.txt:1 Invalid value of parameter 'cmd reset' command."}},
      {"cmd oscstart -1", {"t.txt:1 Invalid value of parameter 'cmd oscstart' command."}},
  };
  for (const auto& c : kCases) {
    size_t before = owner_.Boxes().size();
    ASSERT_TRUE(Run(c.script)) << c.script;
    Lines all = owner_.Boxes();
    Lines boxes(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(boxes, c.boxes) << c.script;
    EXPECT_FALSE(action_.EndedNormally()) << c.script;
  }
  EXPECT_TRUE(sim_->Calls().empty());  // no call went out for a broken line
}

TEST_F(CmdTest, CallsAndTheirTrace) {
  const struct {
    const char* script;
    Lines log;
    const char* call;
    std::vector<int64_t> args;
  } kCases[] = {
      {"cmd DriverStop", {"CMD_DriverStop()", kOk}, "CMD_DriverStop", {}},
      {"cmd settouchmaxnum 300", {"CMD_SetTouchIdMaxNum(44)", kOk}, "CMD_SetTouchIdMaxNum", {44}},
      {"cmd setreportperiod 1 5000 10000",
       {"CMD_SetReportPeriod(1, 5.000, 10.000)", kOk},
       "CMD_SetReportPeriod",
       {1, 5000, 10000}},
      {"cmd init 65537 - 1 7", {"CMD_Init(1, 65535, 7)", kOk}, "CMD_Init", {1, 65535, 7}},
      {"set s = 2\ncmd setsystemstate s 0 70000",
       {"CMD_SetSystemState(2, 0, 4464)", kOk},
       "CMD_SetSystemState",
       {2, 0, 4464}},
      {"cmd setboundarycheck 1", {"CMD_SetBoundaryCheck(1)", kOk}, "CMD_SetBoundaryCheck", {1}},
      {"cmd reset 1 9", {"CMD_Reset(1)-> SUCCESS"}, "CMD_Reset", {1}},
      {"cmd oscstart 0", {"CMD_OSCStart(0)-> SUCCESS"}, "CMD_OSCStart", {0}},
      {"cmd writereg 0x10 0x20 0x1FF 4",
       {"CMD_WriteReg(0x10, 0x20, 0xFF)-> SUCCESS"},
       "CMD_WriteReg",
       {0x10, 0x20, 0xFF}},
      {"cmd readreg 0x10 0x20", {"CMD_ReadReg(0x10, 0x20)-> SUCCESS"}, "CMD_ReadReg", {16, 32}},
      {"cmd getversion", {"CMD_GetVersion()", kOk}, "CMD_GetVersion", {}},
      {"cmd getparamextractid", {"CMD_GetParamExtId()", kOk}, "CMD_GetParamExtId", {}},
  };
  for (const auto& c : kCases) {
    sim_->ClearCalls();
    EXPECT_EQ(RunStarted(c.script), c.log) << c.script;
    EXPECT_EQ(ArgsOf(c.call), c.args) << c.script;
    EXPECT_TRUE(action_.EndedNormally()) << c.script;
    EXPECT_EQ(Var("stat"), 0) << c.script;
    EXPECT_TRUE(owner_.Boxes().empty()) << c.script;
    ASSERT_EQ(CMD_DriverStop(), 0);
  }
}

TEST_F(CmdTest, ControllerFailuresGoToStat) {
  // Without a started driver the library refuses: the script goes on.
  ASSERT_TRUE(Run("cmd getversion\nmes stat"));
  EXPECT_EQ(owner_.Texts(), (Lines{"CMD_GetVersion()", " 0(ms) => COM_NOT_YET_READY", "-31"}));
  EXPECT_TRUE(action_.EndedNormally());

  // A driver that does not start ends the script without a message.
  owner_.ClearLog();
  sim_->FailNext("CMD_DriverStart", CMD_FAILURE);
  ASSERT_TRUE(Run("cmd driverstart\nmes \"never\""));
  EXPECT_EQ(owner_.Texts(), (Lines{"CMD_DriverStart()", " 0(ms) => FAILURE"}));
  EXPECT_FALSE(action_.EndedNormally());
  EXPECT_TRUE(owner_.Boxes().empty());

  // The serial mode follows only an accepted setserialmode.
  EXPECT_EQ(RunStarted("cmd setserialmode 2\ncmd setserialmode 9\nmes stat"),
            (Lines{"CMD_SetSerialMode(2)", kOk, "CMD_SetSerialMode(9)",
                   " 0(ms) => INVALID_PARAM", "-3"}));
  EXPECT_EQ(owner_.SerialMode(), 2);
}

TEST_F(CmdTest, SetParamExtractIdTakes18ValuesOnto17Arguments) {
  const std::string k17 =
      "1.5 2.0 3.0 0.5 -2 3 1 10 11 1.25 1.75 9.0 0.25 0.75 300 12 0.5";
  ASSERT_EQ(RunStarted("cmd setparamextractid " + k17 + " -0.5"),
            (Lines{"CMD_SetParamExtractId(1.500, 2.000, 3.000, 0.500, -2, 3, 1, 10, 11, 1.250, "
                   "1.750, 0.750, 0.250, 300, 12, 0.500, -0.500)",
                   kOk}));
  cmdlib::Call call;
  for (const cmdlib::Call& c : sim_->Calls())
    if (c.name() == "CMD_SetParamExtId") call = c;
  EXPECT_EQ(call.args, (std::vector<int64_t>{254, 3, 1, 10, 11, 300, 12}));
  EXPECT_EQ(call.reals, (std::vector<double>{1.5, 2.0, 3.0, 0.5, 1.25, 1.75, 0.75, 0.25, 0.5,
                                             -0.5}));
  ASSERT_EQ(CMD_DriverStop(), 0);

  const char* kError = "t.txt:2 Syntax error 'cmd setparamextractid' command.";
  for (const std::string& bad :
       {k17, k17 + " -0.5 1.0", "1 " + k17.substr(4) + " 1.0", k17 + " x"}) {
    size_t before = owner_.Boxes().size();
    RunStarted("cmd setparamextractid " + bad);
    ASSERT_GT(owner_.Boxes().size(), before) << bad;
    EXPECT_EQ(owner_.Boxes().back(), kError) << bad;
    ASSERT_EQ(CMD_DriverStop(), 0);
  }
}

TEST_F(CmdTest, RegisterReadForms) {
  sim_->SetRegister(0x10, 0x20, 0x55);
  EXPECT_EQ(RunStarted("cmd readreg 0x10 0x20 0x155\nmes LPC_READ_REGISTER_VALUE + \" \" + stat"),
            (Lines{"CMD_ReadReg(0x10, 0x20, 0x55)-> SUCCESS", "341 0"}));
  ASSERT_EQ(CMD_DriverStop(), 0);

  const struct {
    int serial_mode;
    const char* script;
    const char* fail_read;  // call to fail, or null
    Lines log;
    const char* box;  // null: the script goes on to print stat
  } kCases[] = {
      {0, "cmd readreg 0x10 0x20", "fail", {"CMD_ReadReg(0x10, 0x20)-> FAILURE"},
       "t.txt:2 Read failed!!"},
      {0, "cmd readreg 0x10 0x20 0x54", nullptr, {"CMD_ReadReg(0x10, 0x20, 0x54)-> SUCCESS"},
       "t.txt:2 Read data is incorrect!!"},
      {0, "cmd readreg 0x10 0x20 0x55", "fail", {"CMD_ReadReg(0x10, 0x20, 0x55)-> FAILURE"},
       "t.txt:2 Read data is incorrect!!"},
      // SPI(LPC): the value comes later as a report; only -1 stops.
      {2, "cmd readreg 0x10 0x20 0x54", nullptr,
       {"CMD_ReadReg(0x10, 0x20, 0x54)-> SUCCESS", "-3"}, nullptr},
      {2, "cmd readreg 0x10 0x20 0x55", "fail", {"CMD_ReadReg(0x10, 0x20, 0x55)-> FAILURE"},
       "t.txt:2 Read data is incorrect!!"},
      // A missing third value falls back to the plain read after its message.
      {0, "cmd readreg 0x10 0x20 nope", nullptr, {"CMD_ReadReg(0x10, 0x20)-> SUCCESS", "0"},
       "t.txt:2 'nope' is not registered."},
  };
  for (const auto& c : kCases) {
    owner_.SetSerialMode(c.serial_mode);
    if (c.fail_read) sim_->FailNext("CMD_ReadReg", CMD_FAILURE);
    size_t before = owner_.Boxes().size();
    EXPECT_EQ(RunStarted(std::string(c.script) + "\nmes stat"), c.log) << c.script;
    if (c.box) {
      ASSERT_GT(owner_.Boxes().size(), before) << c.script;
      EXPECT_EQ(owner_.Boxes()[before], c.box) << c.script;
    } else {
      EXPECT_EQ(owner_.Boxes().size(), before) << c.script;
    }
    ASSERT_EQ(CMD_DriverStop(), 0);
  }
}

// The handler registered by setcallbackasync logs the answers; waitasync ends
// at the first poll after a message, even one that came before it ran.
TEST_F(CmdTest, WaitAsyncEndsOnAMessageOrAfterAHundredPolls) {
  // The answer comes a little later, as from a real board, so that the
  // call's own line is written first.
  sim_->SetReplyDelay("CMD_GetVersion", 10);
  uint64_t start = clock_.NowMs();
  EXPECT_EQ(RunStarted("cmd setcallbackasync\ncmd getversion\nwaitasync\nmes stat"),
            (Lines{"CMD_SetCallbackAsyncMes()", kOk, "CMD_GetVersion()", kOk,
                   "CMD_GetVersion() -> Result SUCCESS",
                   "Firmware Version = 0x10006, Hardware Version = 0x0006", "1"}));
  uint64_t took = clock_.NowMs() - start;
  EXPECT_GE(took, 500u);
  EXPECT_LT(took, 600u);
  EXPECT_TRUE(action_.CallbackRegistered());
  ASSERT_EQ(CMD_DriverStop(), 0);

  // Nothing arrives: 100 polls of 500 ms, stat stays as the last command left it.
  owner_.ClearLog();
  start = clock_.NowMs();
  ASSERT_TRUE(Run("cmd setcallbackasync\nset stat = 7\nwaitasync\nmes stat"));
  EXPECT_EQ(owner_.Texts().back(), "7");
  took = clock_.NowMs() - start;
  EXPECT_GE(took, 50000u);
  EXPECT_LT(took, 50100u);

  // The flag outlives Rewind.
  ASSERT_TRUE(Run("waitasync x"));
  EXPECT_EQ(owner_.Boxes().back(), "t.txt:1 Syntax error in 'waitasync' command.");
}

// A register report that differs from what the script expects is flagged by
// the handler as well, while the script goes on.
TEST_F(CmdTest, RegisterReportComparedWithTheExpectedValue) {
  sim_->SetRegister(1, 2, 0x33);
  owner_.SetSerialMode(2);
  // The board sends the register report through the LPC bridge.
  ASSERT_EQ(CMD_SetSerialMode(2), 0);
  RunStarted("cmd setcallbackasync\ncmd readreg 1 2 0x34\nwaitasync\nmes stat");
  Lines log = owner_.Texts();
  EXPECT_EQ(log.back(), "254");
  EXPECT_NE(std::find(log.begin(), log.end(), "CMD_ReadReg(0x01, 0x02, 0x33)"), log.end());
  EXPECT_EQ(owner_.Boxes(), (Lines{"Read data is incorrect"}));
}

}  // namespace
}  // namespace nubrio::testing
