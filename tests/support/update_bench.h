// What the update workers' tests and velka-flash's share: a simulated bench
// with a scratch folder of the test's own that is also the simulator's state
// folder, the shared update state back at its start values, and the
// command library's default backend (the simulated board).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "simulated_bench.h"
#include "update_state.h"

class UpdateBenchTest : public SimulatedBenchTest {
 protected:
  void SetUp() override {
    SimulatedBenchTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("velka-update-") + info->test_suite_name() + "-" + info->name() + "-" +
            std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("VELKA_SIM_STATE", (dir_ / "sim").c_str(), 1);
    unsetenv("VELKA_CMD_BACKEND");
    nubrio::SharedUpdateState().Reset();
  }
  void TearDown() override {
    nubrio::SharedUpdateState().Reset();
    unsetenv("VELKA_SIM_STATE");
    std::filesystem::remove_all(dir_);
    SimulatedBenchTest::TearDown();
  }

  std::filesystem::path dir_;
};
