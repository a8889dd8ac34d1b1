#include "nxp_update.h"

#include <algorithm>
#include <thread>

#include "arm_update.h"
#include "worker_fixture.h"

namespace ids = nubrio::ids;

namespace {

using nubrio::MessageIcon;
using testing_panel::Box;
using Lines = std::vector<std::string>;

class NxpUpdateTest : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    image_ = std::vector<uint8_t>(5000);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 31);
    panel_.nxp_path = WriteImage("nxp.bin", image_);
    panel_.record.texts[nubrio::ids::kNxpPath] = panel_.nxp_path;  // as the panel shows it
    panel_.mode = nubrio::kDeviceNxp;
  }
  void Run() { nubrio::NxpUpdateWorker(panel_, drives_); }
  // Lets the simulated boot loader take what landed on its drive.
  void LetBootLoaderRun() {
    clock_.Advance(200);
    sim_->WaitIdle();
  }
  // The process's simulated drives only: the machine's own mounts stay out.
  platform::SystemDrives drives_{"/nonexistent/mounts", nullptr};
  std::vector<uint8_t> image_;
};

TEST_F(NxpUpdateTest, ImageLandsOnTheBootLoaderDrive) {
  Run();
  EXPECT_EQ(panel_.Boxes(), (std::vector<Box>{{"Update Success", MessageIcon::kInformation}}));
  EXPECT_EQ(panel_.Lines(), Lines{"T NXP updating is completed"});
  EXPECT_EQ(panel_.record.Positions(), (std::vector<std::pair<int, int>>{{ids::kNxpProgress, 10000}}));
  EXPECT_EQ(panel_.record.Colours(), (std::vector<std::pair<int, uint32_t>>{{ids::kNxpProgress, nubrio::Rgb(0, 255, 0)}}));
  EXPECT_EQ(panel_.record.Text(nubrio::ids::kNxpPercent), "100");
  EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), 1u);
  EXPECT_EQ(nubrio::SharedUpdateState().boot_loader_requested, 0);
  EXPECT_EQ(nubrio::SharedUpdateState().nxp_failed, 0);
  // 100 ms for the driver, 1000 after the request, 1000 more; the drive
  // (1.5 s to enumerate) is there at the first pass.
  EXPECT_EQ(clock_.SleptMs(), 2100u);
  const std::string folder = sim_->BootDriveFolder();
  EXPECT_FALSE(platform::FileExists(folder + "/firmware.bin"));
  EXPECT_EQ(platform::ReadFile(folder + "/UpdateFile.bin").value_or(std::vector<uint8_t>{}), image_);
  ExpectEnded();

  LetBootLoaderRun();
  EXPECT_EQ(sim_->NxpImage(), image_);
  EXPECT_EQ(platform::ReadFile(Path("sim/nxp.bin")).value_or(std::vector<uint8_t>{}), image_);
  EXPECT_EQ(sim_->BootDriveFolder(), "");
  EXPECT_TRUE(drives_.Roots().empty());
}

TEST_F(NxpUpdateTest, FailuresAndWhatTheyShow) {
  using Drive = sim::Controller::BootDrive;
  const struct {
    const char* name;
    Drive drive;
    bool driver_starts;
    std::vector<Box> boxes;
    Lines lines;
    uint64_t slept_ms;
  } cases[] = {
      {"label in lower case", Drive{1500, "crp disabld", true, true, false}, true,
       {{"Please retry", MessageIcon::kStop}}, {}, 2100 + 10 * 1000},
      {"drive late by 4 s", Drive{5000, "CRP DISABLD", true, true, true}, true,
       {{"Update Failure !!!", MessageIcon::kStop}}, {"T NXP updating is Error"}, 2100 + 3000},
      {"no firmware.bin", Drive{0, "CRP DISABLD", true, false, false}, true,
       {{"File Delete Error !!!", MessageIcon::kNone}}, {}, 2100 + 10 * 1000},
      {"not removable", Drive{0, "CRP DISABLD", false, true, false}, true,
       {{"Drive Error", MessageIcon::kNone}}, {}, 2100},
      {"driver does not start", Drive{}, false,
       {{nubrio::kDriverNeededText, MessageIcon::kStop}}, {}, 100},
  };
  for (const auto& c : cases) {
    SetUp();
    panel_.Clear();
    panel_.driver_can_start = c.driver_starts;
    sim_->SetBootDrive(c.drive);
    const uint64_t slept = clock_.SleptMs();
    Run();
    EXPECT_EQ(panel_.Boxes(), c.boxes) << c.name;
    EXPECT_EQ(panel_.Lines(), c.lines) << c.name;
    EXPECT_EQ(clock_.SleptMs() - slept, c.slept_ms) << c.name;
    EXPECT_EQ(nubrio::SharedUpdateState().nxp_failed, 1) << c.name;
    EXPECT_EQ(nubrio::SharedUpdateState().boot_loader_requested, c.driver_starts ? 1 : 0) << c.name;
    EXPECT_NE(sim_->NxpImage(), image_) << c.name;
    ExpectEnded();
    TearDown();
  }
  SetUp();
}

TEST_F(NxpUpdateTest, FixedDiskWithTheLabelKeepsItsFiles) {
  sim_->SetBootDrive({0, "CRP DISABLD", false, true, false});
  Run();
  EXPECT_TRUE(platform::FileExists(sim_->BootDriveFolder() + "/firmware.bin"));
}

TEST_F(NxpUpdateTest, RetryAfterPleaseRetryAsksTheBootLoaderOnlyOnce) {
  sim_->SetBootDrive({0, "CRP DISABLD ", true, true, false});  // a label that does not match
  Run();
  ASSERT_EQ(panel_.Boxes(), (std::vector<Box>{{"Please retry", MessageIcon::kStop}}));
  // The boot loader's drive shows up properly by the time the operator retries.
  platform::AddSimulatedDrive(sim_->BootDriveFolder(), nubrio::kBootLoaderLabel, true);
  panel_.Clear();
  Run();
  EXPECT_EQ(panel_.Boxes(), (std::vector<Box>{{"Update Success", MessageIcon::kInformation}}));
  EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), 1u);
  EXPECT_EQ(sim_->CountCalls("CMD_DriverStart"), 1u);
}

TEST_F(NxpUpdateTest, CombinedModeAfterAFailedArmUpdateOnlyEnds) {
  panel_.mode = nubrio::kDeviceNxpArm;
  auto chain = std::make_shared<platform::Event>(true);
  nubrio::SharedUpdateState().set_chain_event(chain);
  nubrio::SharedUpdateState().arm_failed = 1;
  chain->Set();
  Run();
  EXPECT_EQ(panel_.Events(), (Lines{"Enable(1)", "DriverStop"}));
  EXPECT_TRUE(panel_.Boxes().empty());
  EXPECT_EQ(nubrio::SharedUpdateState().chain_event(), nullptr);
  EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), 0u);
}

TEST_F(NxpUpdateTest, CombinedModeWritesBothAndClosesTheApplication) {
  std::vector<uint8_t> rom(nubrio::kArmImageSize);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i ^ (i >> 9));
  panel_.arm_path = WriteImage("rom.bin", rom);
  panel_.mode = nubrio::kDeviceNxpArm;
  nubrio::SharedUpdateState().set_chain_event(std::make_shared<platform::Event>(true));
  // As Start does: the ARM worker first, then the NXP worker.
  std::thread arm([&] { nubrio::ArmUpdateWorker(panel_); });
  std::thread nxp([&] { Run(); });
  arm.join();
  nxp.join();
  EXPECT_TRUE(panel_.Boxes().empty());  // no "Update Success" in this mode
  Lines ev = panel_.Events();
  EXPECT_EQ(ev.back(), "CloseMainWindow");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "Enable(1)"), 1);
  EXPECT_EQ(sim_->ArmFlash(), rom);
  EXPECT_EQ(sim_->CountCalls("CMD_SoftReset"), 0u);
  Lines lines = panel_.Lines();
  EXPECT_TRUE(Has(lines, "T Firmware updating is completed"));
  EXPECT_EQ(lines.back(), "T NXP updating is completed");
  LetBootLoaderRun();
  EXPECT_EQ(sim_->NxpImage(), image_);
}

TEST_F(NxpUpdateTest, ArmWorkerThatNeverEndsDoesNotHoldThisOne) {
  panel_.mode = nubrio::kDeviceNxpArm;
  nubrio::SharedUpdateState().set_chain_event(std::make_shared<platform::Event>(true));
  RunWorkerThread([&] { Run(); }, [&] { clock_.Advance(60 * 1000); });
  EXPECT_GE(clock_.NowMs(), nubrio::kChainWaitTimeoutMs);
  EXPECT_EQ(panel_.Lines(), Lines{"T NXP updating is Error"});
  EXPECT_EQ(nubrio::SharedUpdateState().nxp_failed, 1);
  Lines ev = panel_.Events();
  EXPECT_EQ(ev.back(), "DriverStop");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "CloseMainWindow"), 0);
}

}  // namespace
