/*
 * Runs the NXP update worker against a simulated board whose boot loader shows up as a removable
 * drive. The worker has the driver started, asks for the boot loader, looks for the labelled drive
 * and replaces firmware.bin on it with UpdateFile.bin, which the simulated board then takes as its
 * new image. Time is simulated, so the waits are checked to the millisecond. In the combined mode
 * an ARM worker runs on a second thread, and the two meet through the chain event and the failure
 * flags of the shared update state. Failure tests check the box, log, flags and board image, and
 * some then retry.
 */
#include "nxp_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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
    // Neighbouring bytes differ by 31, so a shifted or truncated copy does not compare equal.
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 31);
    panel_.nxp_path = WriteImage("nxp.bin", image_);
    panel_.record.texts[nubrio::ids::kNxpPath] = panel_.nxp_path;  // as the panel shows it
    panel_.mode = nubrio::kDeviceNxp;
  }
  void Run() { nubrio::NxpUpdateWorker(panel_, drives_); }
  // The combined mode as Start runs it: the ARM worker first, then the NXP worker.
  void RunBoth() {
    // The chain event has to be in place before either thread starts, because the NXP worker waits
    // on it for the ARM part to end. Each run needs a new one: the worker leaves chain_event()
    // null when it ends.
    panel_.mode = nubrio::kDeviceNxpArm;
    nubrio::SharedUpdateState().set_chain_event(std::make_shared<platform::Event>(true));
    std::thread arm([&] { nubrio::ArmUpdateWorker(panel_); });
    std::thread nxp([&] { Run(); });
    arm.join();
    nxp.join();
  }
  // Lets the simulated boot loader take what landed on its drive.
  void LetBootLoaderRun() {
    // The board takes the file only as simulated time passes, so a test that looks at NxpImage()
    // after a copy calls this first.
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
  // Success clears the request flag. After most failures it stays 1, and a retry then uses the
  // boot loader that is already running instead of asking again.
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
  // Once the image is taken the drive disappears, both from the board and from the list the worker
  // searches.
  EXPECT_EQ(sim_->BootDriveFolder(), "");
  EXPECT_TRUE(drives_.Roots().empty());
}

TEST_F(NxpUpdateTest, FailuresAndWhatTheyShow) {
  using Drive = sim::Controller::BootDrive;
  // The waiting time shows how far the worker got. 100 ms means it stopped at the driver, and 2100
  // that the first look at the drives decided the outcome. Ten more seconds mean it kept trying
  // until it gave up. A drive that needs 5000 ms after the request at 100 ms is there at 5100,
  // which is the fourth look: 2100 + 3 * 1000.
  const struct {
    const char* name;
    // In order: milliseconds until the drive appears, its label, whether it is removable, whether
    // it holds firmware.bin, and whether it already holds UpdateFile.bin.
    Drive drive;
    bool driver_starts;
    std::vector<Box> boxes;
    Lines lines;  // after the copy's reason, when there is one
    uint64_t slept_ms;
    const char* copy_reason = nullptr;
  } cases[] = {
      {"label in lower case", Drive{1500, "crp disabld", true, true, false}, true,
       {{"Please retry", MessageIcon::kStop}}, {}, 2100 + 10 * 1000},
      {"drive late by 4 s, UpdateFile.bin there", Drive{5000, "CRP DISABLD", true, true, true}, true,
       {{"Update Failure !!!", MessageIcon::kStop}}, {"T NXP updating is Error"}, 2100 + 3000,
       "/UpdateFile.bin: File exists"},
      {"no firmware.bin", Drive{0, "CRP DISABLD", true, false, false}, true,
       {{"File Delete Error !!!", MessageIcon::kNone}}, {}, 2100 + 10 * 1000},
      {"not removable", Drive{0, "CRP DISABLD", false, true, false}, true,
       {{"Drive Error", MessageIcon::kNone}}, {}, 2100},
      {"driver does not start", Drive{}, false,
       {{nubrio::kDriverNeededText, MessageIcon::kStop}}, {}, 100},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh bench, with its own SetUp and TearDown. The SetUp after the loop
    // gives the TearDown that gtest runs after the test body something to take down.
    SetUp();
    panel_.Clear();
    panel_.driver_can_start = c.driver_starts;
    sim_->SetBootDrive(c.drive);
    const uint64_t slept = clock_.SleptMs();
    Run();
    EXPECT_EQ(panel_.Boxes(), c.boxes) << c.name;
    Lines lines = c.lines;
    // The drive's folder is known only after the run, so the log line with the reason is put
    // together here.
    if (c.copy_reason) lines.insert(lines.begin(), "T " + sim_->BootDriveFolder() + c.copy_reason);
    EXPECT_EQ(panel_.Lines(), lines) << c.name;
    EXPECT_EQ(clock_.SleptMs() - slept, c.slept_ms) << c.name;
    EXPECT_EQ(nubrio::SharedUpdateState().nxp_failed, 1) << c.name;
    EXPECT_EQ(nubrio::SharedUpdateState().boot_loader_requested, c.driver_starts ? 1 : 0) << c.name;
    EXPECT_NE(sim_->NxpImage(), image_) << c.name;
    if (c.copy_reason) {
      // A copy refused because UpdateFile.bin exists must leave the old firmware.bin in place.
      EXPECT_TRUE(platform::FileExists(sim_->BootDriveFolder() + "/firmware.bin")) << c.name;
    }
    ExpectEnded();
    TearDown();
  }
  SetUp();
}

// The label alone must not be enough to delete files: a fixed disk that happens to carry it is
// turned down before firmware.bin is touched.
TEST_F(NxpUpdateTest, FixedDiskWithTheLabelKeepsItsFiles) {
  sim_->SetBootDrive({0, "CRP DISABLD", false, true, false});
  Run();
  EXPECT_TRUE(platform::FileExists(sim_->BootDriveFolder() + "/firmware.bin"));
}

TEST_F(NxpUpdateTest, RetryAfterPleaseRetryAsksTheBootLoaderOnlyOnce) {
  // The label is compared exactly, so one trailing blank is enough to miss, as lower case is in
  // the test above.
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
  // Set beforehand because Run works on this thread and nobody else would signal it; the worker
  // would wait until its timeout.
  chain->Set();
  Run();
  EXPECT_EQ(panel_.Events(), (Lines{"Enable(1)", "DriverStop"}));
  EXPECT_TRUE(panel_.Boxes().empty());
  EXPECT_EQ(nubrio::SharedUpdateState().chain_event(), nullptr);
  EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), 0u);
}

TEST_F(NxpUpdateTest, CombinedModeWritesBothAndClosesTheApplication) {
  std::vector<uint8_t> rom(nubrio::kArmImageSize);
  // The shifted part changes the pattern every 512 bytes: byte 0 is 0 and byte 512 is 1. A plain
  // counter would repeat every 256 bytes and hide a block written to the wrong place.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i ^ (i >> 9));
  panel_.arm_path = WriteImage("rom.bin", rom);
  RunBoth();
  EXPECT_TRUE(panel_.Boxes().empty());  // no "Update Success" in this mode
  Lines ev = panel_.Events();
  EXPECT_EQ(ev.back(), "CloseMainWindow");
  // Two workers ran, but the panel may be enabled only once.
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
  // No ARM worker is started, so the chain event never gets set. Advancing the clock a minute at a
  // time takes the waiting worker to its timeout.
  RunWorkerThread([&] { Run(); }, [&] { clock_.Advance(60 * 1000); });
  EXPECT_GE(clock_.NowMs(), nubrio::kChainWaitTimeoutMs);
  EXPECT_EQ(panel_.Lines(), Lines{"T NXP updating is Error"});
  EXPECT_EQ(nubrio::SharedUpdateState().nxp_failed, 1);
  Lines ev = panel_.Events();
  EXPECT_EQ(ev.back(), "DriverStop");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "CloseMainWindow"), 0);
}

// The boot loader's drive as the process lists it, pulled as soon as the copy
// has begun on it (its first look at the drive while "UpdateFile.bin" is there).
class DrivePulledMidCopy : public platform::DriveList {
 public:
  explicit DrivePulledMidCopy(sim::Controller& sim) : sim_(sim) {}
  std::vector<std::string> Roots() override { return inner_.Roots(); }
  std::optional<std::string> Label(const std::string& root) override {
    // Roots are expected to end in a slash, as the file name is appended directly. Disarming
    // before the unplug makes the drive go only once, and the call below then already answers for
    // the missing drive.
    if (armed && platform::FileExists(root + "UpdateFile.bin")) {
      armed = false;
      sim_.UnplugBootDrive();
    }
    return inner_.Label(root);
  }
  bool Removable(const std::string& root) override { return inner_.Removable(root); }
  std::optional<uint64_t> FreeBytes(const std::string& root) override { return inner_.FreeBytes(root); }
  bool armed = true;

 private:
  sim::Controller& sim_;
  platform::SystemDrives inner_{"/nonexistent/mounts", nullptr};
};

// Every image or drive that cannot take the copy ends in a failure the
// operator sees, leaves the board's image where it was (or, once the old one
// was deleted, presents the erased flash again), and a retry with the fault
// removed succeeds.
TEST_F(NxpUpdateTest, FaultsFailVisiblyKeepTheOldImageAndARetrySucceeds) {
  const std::vector<uint8_t> big(1 << 20, 0x5A);
  // Three copy blocks, so the drive goes between two of them.
  const std::vector<uint8_t> three_blocks(2 * platform::kCopyBlockSize + 100, 0xA5);
  const struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;  // the faulty image at `path`
    const char* reason;  // in the box and the log; nullptr: a copy failure ("Update Failure !!!")
    bool checked_early;  // failed before the boot loader was asked for
    uint64_t drive_size = sim::kBootDriveCapacity;
    bool pull_drive = false;
  } cases[] = {
      {"missing", [](const std::string&) {}, ": No such file or directory", true},
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       ": is not a regular file", true},
      {"dangling symlink", [&](const std::string& p) { std::filesystem::create_symlink(Path("gone"), p); },
       ": No such file or directory", true},
      {"empty", [](const std::string& p) { platform::WriteFile(p, {}); }, ": is empty", true},
      {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, ": is not a regular file", true},
      {"unreadable",
       [](const std::string& p) {
         platform::WriteFile(p, {1, 2, 3});
         chmod(p.c_str(), 0);
       },
       ": Permission denied", true},
      {"too large for a 64 KiB drive", [&](const std::string& p) { platform::WriteFile(p, big); },
       " bytes do not fit on the drive", false, 64 * 1024},
      {"drive pulled mid-copy", [&](const std::string& p) { platform::WriteFile(p, three_blocks); },
       nullptr, false, sim::kBootDriveCapacity, true},
  };
  for (const Case& c : cases) {
    // Skipped before SetUp, so the case's SetUp and TearDown stay paired.
    if (std::string(c.name) == "unreadable" && geteuid() == 0) continue;  // root reads it anyway
    SetUp();
    panel_.Clear();
    // The index keeps the names apart, from "faulty-0" on.
    const std::string path = Path(std::string("faulty-") + std::to_string(&c - cases));
    c.make(path);
    panel_.nxp_path = path;
    panel_.record.texts[ids::kNxpPath] = path;
    sim::Controller::BootDrive drive;
    drive.capacity = c.drive_size;
    sim_->SetBootDrive(drive);
    const std::vector<uint8_t> old_image = sim_->NxpImage();
    // Created anew in each case because it keeps a reference to that case's simulated board.
    DrivePulledMidCopy drives(*sim_);
    drives.armed = c.pull_drive;
    nubrio::NxpUpdateWorker(panel_, drives);

    // What the operator sees.
    const std::vector<Box> boxes = panel_.Boxes();
    // An ASSERT and not an EXPECT, because the lines below index into the list.
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].icon, MessageIcon::kStop) << c.name;
    Lines lines = panel_.Lines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1], "T NXP updating is Error") << c.name;
    if (c.reason) {
      EXPECT_EQ(boxes[0].text.rfind("Update Failure !!!\n\n" + path, 0), 0u) << c.name << ": " << boxes[0].text;
      EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos) << c.name << ": " << boxes[0].text;
      // The log repeats the box's text without its heading, so operator and log name the same path
      // and reason.
      EXPECT_EQ("T " + boxes[0].text.substr(std::string("Update Failure !!!\n\n").size()), lines[0]) << c.name;
    } else {
      EXPECT_EQ(boxes[0].text, "Update Failure !!!") << c.name;
      EXPECT_NE(lines[0].find("went away"), std::string::npos) << c.name << ": " << lines[0];
    }
    EXPECT_EQ(panel_.record.Colours().back(), (std::pair<int, uint32_t>{ids::kNxpProgress, nubrio::Rgb(255, 0, 0)})) << c.name;
    EXPECT_EQ(nubrio::SharedUpdateState().nxp_failed, 1) << c.name;
    ExpectEnded();

    // What the drive and the board hold.
    EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), c.checked_early ? 0u : 1u) << c.name;
    const std::string folder = sim_->BootDriveFolder();
    if (c.pull_drive) {
      EXPECT_EQ(folder, "") << c.name;
      // By the time the drive went, the old image was already deleted, so nothing is left to fall
      // back on.
      EXPECT_TRUE(sim_->NxpImage().empty()) << c.name << ": the flash was erased";
    } else if (!c.checked_early) {
      // The fallback {9} keeps a missing file from passing as an empty image. A file that is too
      // large has to be refused before firmware.bin is deleted or UpdateFile.bin is created.
      EXPECT_EQ(platform::ReadFile(folder + "/firmware.bin").value_or(std::vector<uint8_t>{9}), old_image) << c.name;
      EXPECT_FALSE(platform::FileExists(folder + "/UpdateFile.bin")) << c.name;
      LetBootLoaderRun();
      EXPECT_EQ(sim_->NxpImage(), old_image) << c.name;
    }

    // The retry, fault removed, succeeds.
    chmod(path.c_str(), 0600);
    // The faulty entry has to go before the good image is written: a directory cannot be opened as
    // a file, opening a FIFO for writing blocks until someone reads it, and a dangling symlink
    // would lead the write elsewhere.
    std::filesystem::remove_all(path);
    platform::WriteFile(path, image_);
    panel_.Clear();
    drives.armed = false;
    nubrio::NxpUpdateWorker(panel_, drives);
    EXPECT_EQ(panel_.Boxes(), (std::vector<Box>{{"Update Success", MessageIcon::kInformation}})) << c.name;
    // Counts both attempts. A fault found early gives 0 + 1 and the file that is too large 1 + 0,
    // since its boot loader is still waiting. After the pulled drive the boot loader has to be
    // asked for again: 1 + 1.
    EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), c.pull_drive ? 2u : 1u) << c.name;
    LetBootLoaderRun();
    EXPECT_EQ(sim_->NxpImage(), image_) << c.name;
    TearDown();
  }
  SetUp();
}

// In the combined mode the NXP part follows only an ARM part that succeeded:
// a refused call or an error answer at any ARM step, or an ARM image of the
// wrong length, is shown, sets "ARM failed", keeps the boot loader unasked
// and the application open; the retry without the fault writes both.
TEST_F(NxpUpdateTest, CombinedModeStopsAtTheFirstArmFailure) {
  std::vector<uint8_t> rom(nubrio::kArmImageSize);
  // The product is taken before the exclusive or. The shifted part changes every 1024 bytes, so
  // byte 1024 is 1 where byte 0 is 0.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 7 ^ (i >> 10));
  // kRefuse makes the call itself fail. With kErrorAnswer the call is accepted and the board's
  // later answer carries result 3, which is why those boxes end in "Result Failure(3)".
  enum How { kRefuse, kErrorAnswer, kShortImage };
  const struct {
    const char* call;
    How how;
    const char* named;  // what the box names after "ERR !"
  } cases[] = {
      {"CMD_SetSystemState", kRefuse, "CMD_SetSystemState -> "},
      {"CMD_SetSystemState", kErrorAnswer, "CMD_SetSystemState -> Result Failure(3)"},
      {"CMD_EnterFlashUpdateARM", kRefuse, "CMD_EnterFlashUpdateARM -> "},
      {"CMD_EnterFlashUpdateARM", kErrorAnswer, "CMD_EnterFlashUpdateARM -> Result Failure(3)"},
      {"CMD_EraseSectorARM", kRefuse, "CMD_EraseSectorARM(4) -> "},
      {"CMD_EraseSectorARM", kErrorAnswer, "CMD_EraseSectorARM(4) -> Result Failure(3)"},
      {"CMD_SendFlashDataARM", kRefuse, "CMD_SendFlashDataARM(0x00000) -> "},
      {"CMD_SendFlashDataARM", kErrorAnswer, "CMD_SendFlashDataARM(0x00020) -> Result Failure(3)"},
      {"CMD_WriteVerifyDataARM", kRefuse, "CMD_WriteVerifyDataARM(0x00000) -> "},
      {"CMD_WriteVerifyDataARM", kErrorAnswer, "CMD_WriteVerifyDataARM(0x00000) -> Result Failure(3)"},
      {"CMD_UpdateFinishARM", kRefuse, "CMD_UpdateFinishARM -> "},
      {"a 262143-byte image", kShortImage, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    panel_.Clear();
    // One byte short of the 262144 that make up 256 KiB. The length check catches it, and the box
    // shows kFileCheckText without naming a call.
    panel_.arm_path = WriteImage("rom.bin", c.how == kShortImage ? std::vector<uint8_t>(262143) : rom);
    if (c.how == kRefuse) sim_->FailNext(c.call, CMD_FAILURE);
    if (c.how == kErrorAnswer) sim_->AnswerWith(c.call, 3);
    RunBoth();
    const std::string what = std::string(c.call) + (c.how == kRefuse ? " refused" : " failed");
    const std::vector<Box> boxes = panel_.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << what;
    EXPECT_EQ(boxes[0].icon, MessageIcon::kStop) << what;
    if (c.named) {
      EXPECT_EQ(boxes[0].text.rfind(std::string(nubrio::kUpdateErrText) + "\n\n" + c.named, 0), 0u)
          << what << ": " << boxes[0].text;
      EXPECT_TRUE(Has(panel_.Lines(), "T ARM updating is Error")) << what;
    } else {
      EXPECT_EQ(boxes[0].text, nubrio::kFileCheckText) << what;
    }
    EXPECT_EQ(nubrio::SharedUpdateState().arm_failed, 1) << what;
    EXPECT_EQ(sim_->CountCalls("CMD_EnterFlashUpdateLPCModeIAP"), 0u) << what;
    Lines ev = panel_.Events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "CloseMainWindow"), 0) << what;
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "Enable(1)"), 1) << what;

    panel_.Clear();
    panel_.arm_path = WriteImage("rom.bin", rom);
    // The test does not clear arm_failed, so the new run has to do it. A flag left at 1 would make
    // the NXP worker end without writing, as in CombinedModeAfterAFailedArmUpdateOnlyEnds. The
    // injected fault is used up by the first run.
    RunBoth();
    EXPECT_TRUE(panel_.Boxes().empty()) << what;
    EXPECT_EQ(panel_.Events().back(), "CloseMainWindow") << what;
    EXPECT_EQ(sim_->ArmFlash(), rom) << what;
    LetBootLoaderRun();
    EXPECT_EQ(sim_->NxpImage(), image_) << what;
    TearDown();
  }
  SetUp();
}

}  // namespace
