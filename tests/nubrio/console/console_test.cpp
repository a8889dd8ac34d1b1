#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console.h"
#include "simulated_bench.h"
#include "version_up_ids.h"

namespace {

namespace ids = nubrio::ids;

// The panel's controls as a record.
struct Controls : nubrio::ConsoleControls {
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selections;
  std::map<int, bool> enabled, checks;
  std::map<int, std::string> texts;
  std::vector<bool> lamp;
  bool running = false, timer = false, timer_fails = false, timer_failure_shown = false;

  void AddString(int id, const std::string& t) override { lists[id].push_back(t); }
  void SetCurSel(int id, int i) override { selections[id] = i; }
  int GetCurSel(int id) override { return selections.count(id) ? selections[id] : -1; }
  void SetCheck(int id, bool on) override { checks[id] = on; }
  void SetPushed(int, bool) override {}
  void Show(int, bool) override {}
  void Enable(int id, bool on) override { enabled[id] = on; }
  void SetText(int id, const std::string& t) override { texts[id] = t; }
  void ReadControls() override {}
  bool StartLogTimer() override { return timer = !timer_fails; }
  void StopLogTimer() override { timer = false; }
  void ShowTimerFailure() override { timer_failure_shown = true; }
  void PaintStatusLamp(bool on) override { lamp.push_back(on); }
  void SetDriverRunning(bool on) override { running = on; }
};

class ConsoleTest : public SimulatedBenchTest {
 protected:
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const auto& c : sim_->Calls()) names.emplace_back(c.name());
    return names;
  }
  nubrio::Console console_;
  Controls c_;
};

TEST_F(ConsoleTest, DefaultsFillTheListsFromTheCommandTable) {
  console_.InitDefaults(c_);
  ASSERT_EQ(c_.lists[ids::kCommandList].size(), 19u);
  EXPECT_EQ(c_.lists[ids::kCommandList][14], "SetParamExtractId");
  EXPECT_EQ(c_.lists[ids::kCommandList][18], "GetVersion");
  EXPECT_EQ(c_.lists[ids::kMaxTouchCombo].size(), 21u);
  EXPECT_EQ(c_.lists[ids::kTouchNumCombo].size(), 11u);
  EXPECT_EQ(c_.selections, (std::map<int, int>{{ids::kStateCombo, 2},
                                                {ids::kModeCombo, 3},
                                                {ids::kCalModeCombo, 0},
                                                {ids::kInversionCombo, 0},
                                                {ids::kLpcConfig, 3},
                                                {ids::kMaxTouchCombo, 0},
                                                {ids::kTouchNumCombo, 0}}));
  EXPECT_TRUE(c_.checks[ids::kParameterCheck]);
}

TEST_F(ConsoleTest, DriverStartConfiguresTheLinkOfTheSerialMode) {
  struct Case {
    int radio;
    const char* link_call;
    std::vector<int64_t> link_args;
    bool lpc_config;
  } cases[] = {
      {ids::kSerialSpiLpc, "CMD_SetSPIConfig", {1}, true},
      {ids::kSerialI2cElite, "CMD_SetI2CConfig", {0, 0}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.link_call);
    Controls c;
    sim_->ClearCalls();
    console_.serial_mode = nubrio::Console::SerialModeOfRadio(k.radio);
    ASSERT_TRUE(console_.DriverStart(c, [](CMD_ASYNC_MES*, void*) {}, nullptr));
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"CMD_SetSerialMode",
                                                     "CMD_SetCallbackAsyncMes",
                                                     "CMD_DriverStart", k.link_call}));
    EXPECT_EQ(sim_->Calls().back().args, k.link_args);
    EXPECT_TRUE(c.running && c.timer);
    EXPECT_TRUE(c.enabled[ids::kSend]);
    EXPECT_TRUE(c.enabled[k.radio]);
    EXPECT_EQ(c.enabled.count(ids::kLpcConfig) && c.enabled[ids::kLpcConfig], k.lpc_config);
    EXPECT_EQ(c.texts[ids::kDriverStart], "Driver Stop");
    ASSERT_TRUE(console_.DriverStop(c));
    EXPECT_FALSE(c.running || c.timer);
    EXPECT_EQ(c.lamp, (std::vector<bool>{true, false}));
  }
}

TEST_F(ConsoleTest, StoppingWithTheDcMapOnSwitchesItOffAndSetsTheLpcConfiguration) {
  console_.InitDefaults(c_);
  ASSERT_TRUE(console_.DriverStart(c_, [](CMD_ASYNC_MES*, void*) {}, nullptr));
  console_.dc_map_on = 1;
  console_.force_touch_info = 1;
  sim_->ClearCalls();
  ASSERT_TRUE(console_.DriverStop(c_));
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"CMD_SetMapDataMode", "CMD_LPCSetConfig",
                                                   "CMD_DriverStop"}));
  EXPECT_EQ(sim_->Calls()[1].args, (std::vector<int64_t>{3 + 8}));
  EXPECT_EQ(c_.texts[ids::kDcOnOff], "DC On");
  EXPECT_EQ(console_.dc_map_on, 0);
}

TEST_F(ConsoleTest, NoTimerMeansNoDriver) {
  c_.timer_fails = true;
  EXPECT_FALSE(console_.DriverStart(c_, [](CMD_ASYNC_MES*, void*) {}, nullptr));
  EXPECT_TRUE(c_.timer_failure_shown);
  EXPECT_FALSE(c_.running);
  EXPECT_EQ(sim_->CountCalls("CMD_DriverStart"), 0u);
}

}  // namespace
