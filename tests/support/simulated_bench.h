// A test bench of its own for each test: a manual clock in place of the real
// one and a fresh simulated board behind the command library.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cmdlib/backend.h"
#include "platform/clock.h"
#include "sim/controller.h"

class SimulatedBenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClock(&clock_);
    sim_ = std::make_shared<sim::Controller>();
    cmdlib::SetBackend(sim_);
  }
  void TearDown() override {
    cmdlib::SetBackend(nullptr);
    sim_.reset();
    platform::SetClock(nullptr);
  }

  platform::ManualClock clock_;
  std::shared_ptr<sim::Controller> sim_;
};
