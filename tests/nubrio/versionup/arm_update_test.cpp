/*
 * Runs the ARM update worker against a simulated controller and a panel that records boxes, log
 * lines, events and progress. A run reads the image named by the panel, erases and writes flash
 * block by block with a verify for each, and finishes with a reset or, in combined mode, by
 * setting an event. The tests compare the simulator's flash and call list with what the operator
 * would see. Failures are provoked by making the simulator refuse, answer with an error or stay
 * silent. The shared update state carries the failure flag, cancel and the chain event between
 * worker and test.
 */
#include "arm_update.h"

#include <algorithm>

#include "cmdlib/flash.h"
#include "worker_fixture.h"

namespace ids = nubrio::ids;

namespace {

using nubrio::MessageIcon;
using testing_panel::Box;
using Lines = std::vector<std::string>;

// Most failing steps end in the first box. The second is for an image of the wrong length, which
// is found before any data is sent.
const Box kErr{nubrio::kUpdateErrText, MessageIcon::kStop};
const Box kFileCheck{nubrio::kFileCheckText, MessageIcon::kStop};

// A fixed seed makes the bytes the same in each run, and they come from the middle bits because
// the low bits of such a generator repeat quickly. The first two bytes are set so that they differ
// from erased flash (0xFF); the size check lets an empty image through.
std::vector<uint8_t> TestImage(size_t size = nubrio::kArmImageSize) {
  std::vector<uint8_t> image(size);
  uint32_t x = 12345;
  for (auto& b : image) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  if (size >= 2) {
    image[0] = 0x12;
    image[1] = 0x34;
  }
  return image;
}

class ArmUpdateTest : public WorkerTest {
 protected:
  // The base class goes first, since the image file and the panel used here come from it.
  void SetUp() override {
    WorkerTest::SetUp();
    image_ = TestImage();
    panel_.arm_path = WriteImage("rom.bin", image_);
  }
  // Runs the worker on the calling thread, so it has finished when this returns. Tests that must
  // act in the middle of an update use RunWorkerThread.
  void Run() { nubrio::ArmUpdateWorker(panel_); }
  std::vector<uint8_t> image_;
};

TEST_F(ArmUpdateTest, FullUpdateWritesTheImageAndResetsTheController) {
  Run();
  // Lets the simulator finish its work before its flash and its file are read.
  sim_->WaitIdle();
  EXPECT_EQ(sim_->ArmFlash(), image_);
  EXPECT_EQ(platform::ReadFile(Path("sim/arm.bin")).value_or(std::vector<uint8_t>{}), image_);
  EXPECT_TRUE(panel_.Boxes().empty());
  EXPECT_EQ(nubrio::SharedUpdateState().arm_failed, 0);
  Lines lines = panel_.Lines();
  EXPECT_EQ(lines.front(), "T Firmware update start");
  EXPECT_TRUE(Has(lines, "T CMD_SetSystemState() -> Result SUCCESS"));
  EXPECT_EQ(lines.back(), "T Firmware updating is completed");
  EXPECT_EQ(panel_.Events(), (Lines{"DriverStart", "EnableUpdateDialogStart", "UpdateSuccessPending",
                                    "ResetController", "DriverStop", "Enable(1)", "DriverStop"}));
  EXPECT_EQ(sim_->CountCalls("CMD_SoftReset"), 1u);
  EXPECT_EQ(nubrio::SharedUpdateState().response_event(), nullptr);

  // What went over the link: erased head first, true head in the final pass.
  std::vector<cmdlib::Call> chunks, verifies;
  for (auto& c : sim_->Calls()) {
    if (c.name() == "CMD_SendFlashDataARM") chunks.push_back(c);
    if (c.name() == "CMD_WriteVerifyDataARM") verifies.push_back(c);
  }
  // 1024 blocks of 256 bytes plus one final pass make 1025, at 8 chunks of 32 bytes each.
  ASSERT_EQ(chunks.size(), 1025u * 8);
  ASSERT_EQ(verifies.size(), 1025u);
  EXPECT_EQ(chunks[0].args[0], 0);
  EXPECT_EQ(chunks[0].data[0], 0xFF);
  EXPECT_EQ(chunks[0].data[1], 0xFF);
  // The final pass sends the first block again, from address 0 and with its real first two bytes.
  for (size_t i = 0; i < 8; ++i) {
    const auto& c = chunks[1024 * 8 + i];
    EXPECT_EQ(c.args[0], static_cast<int64_t>(32 * i));
    EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), image_.begin() + 32 * i));
  }
  std::vector<uint8_t> first_block(image_.begin(), image_.begin() + 256);
  first_block[0] = first_block[1] = 0xFF;
  // The arguments are address, checksum and length. The first verify has to use the checksum of
  // the block with 0xFF in its head, as it was sent; the last one covers just the two real head
  // bytes.
  EXPECT_EQ(verifies[0].args,
            (std::vector<int64_t>{0, cmdlib::FlashChecksum(first_block.data(), 256), 256}));
  EXPECT_EQ(verifies.back().args,
            (std::vector<int64_t>{0, cmdlib::FlashChecksum(image_.data(), 2), 2}));

  // Progress: 9 after the first chunk, 4995 in pass 511, green only at the end.
  auto pos = panel_.record.Positions();
  // The bar runs to 10000 over 1025 passes, rounded down: 10000 / 1025 gives 9 after the first,
  // and 512 x 10000 / 1025 gives 4995, shown as 49 percent.
  EXPECT_EQ(pos.front(), (std::pair<int, int>{nubrio::ids::kArmProgress, 9}));
  EXPECT_TRUE(std::count(pos.begin(), pos.end(), std::pair<int, int>{ids::kArmProgress, 4995}) == 1);
  EXPECT_EQ(pos.back(), (std::pair<int, int>{ids::kArmProgress, 10000}));
  auto texts = panel_.record.TextHistory();
  EXPECT_EQ(texts.front(), (std::pair<int, std::string>{nubrio::ids::kArmPercent, "0"}));
  EXPECT_TRUE(std::count(texts.begin(), texts.end(), std::pair<int, std::string>{ids::kArmPercent, "49"}) == 1);
  EXPECT_EQ(texts.back(), (std::pair<int, std::string>{ids::kArmPercent, "100"}));
  EXPECT_EQ(panel_.record.Colours(), (std::vector<std::pair<int, uint32_t>>{
                                  {ids::kArmProgress, nubrio::Rgb(0, 0, 255)}, {ids::kArmProgress, nubrio::Rgb(0, 255, 0)}}));
}

TEST_F(ArmUpdateTest, ImageLengths) {
  // A double-size file is accepted, but flash takes its first half. One byte too few or too many
  // is refused, and so is an empty file.
  const struct {
    size_t size;
    bool written;
  } cases[] = {{nubrio::kArmDoubleImageSize, true}, {262143, false}, {262145, false}, {0, false}};
  for (const auto& c : cases) {
    SetUp();  // fresh simulator, panel state and image file per case
    panel_.Clear();
    auto image = TestImage(c.size);
    panel_.arm_path = WriteImage("sized.bin", image);
    Run();
    if (c.written) {
      EXPECT_TRUE(panel_.Boxes().empty()) << c.size;
      EXPECT_TRUE(std::equal(image.begin(), image.begin() + nubrio::kArmImageSize,
                             sim_->ArmFlash().begin()));
    } else {
      // A wrong length is reported by the file check box alone: there is no error line, and the
      // ARM is not marked as failed.
      EXPECT_EQ(panel_.Boxes(), std::vector<Box>{kFileCheck}) << c.size;
      EXPECT_FALSE(Has(panel_.Lines(), "T ARM updating is Error")) << c.size;
      EXPECT_EQ(nubrio::SharedUpdateState().arm_failed, 0) << c.size;
      EXPECT_EQ(sim_->CountCalls("CMD_SendFlashDataARM"), 0u);
      ExpectEnded();
    }
    TearDown();
  }
  // The loop has torn down its last case, so the fixture is set up once more for the TearDown that
  // gtest runs after the test.
  SetUp();
}

// Each case makes one step refuse or fail and names what the operator sees.
TEST_F(ArmUpdateTest, RefusedAndFailedSteps) {
  // kRefuse makes the call itself return a failure; with kFailReply the call is accepted and the
  // controller then answers 1.
  enum How { kRefuse, kFailReply };
  // Erasing differs from the other steps: a refused erase gives a log line and no box, a failed
  // one gives the box, and neither sets the failure flag.
  const struct {
    const char* call;
    How how;
    std::vector<Box> boxes;
    bool error_line;  // "ARM updating is Error" and ARM failed
    const char* extra_line;
  } cases[] = {
      {"CMD_SetSystemState", kRefuse, {kErr}, true, nullptr},
      {"CMD_SetSystemState", kFailReply, {kErr}, true, "T CMD_SetSystemState() -> Result Failure(1)"},
      {"CMD_EnterFlashUpdateARM", kRefuse, {kErr}, true, nullptr},
      {"CMD_EnterFlashUpdateARM", kFailReply, {kErr}, true, nullptr},
      {"CMD_EraseSectorARM", kRefuse, {}, false, "T CMD_EraseSectorARM(Err)"},
      {"CMD_EraseSectorARM", kFailReply, {kErr}, false, nullptr},
      {"CMD_SendFlashDataARM", kRefuse, {kErr}, true, nullptr},
      {"CMD_SendFlashDataARM", kFailReply, {kErr}, true, nullptr},
      {"CMD_WriteVerifyDataARM", kRefuse, {kErr}, true, nullptr},
      {"CMD_WriteVerifyDataARM", kFailReply, {kErr}, true, nullptr},
      {"CMD_UpdateFinishARM", kRefuse, {kErr}, true, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    panel_.Clear();
    if (c.how == kRefuse) sim_->FailNext(c.call, CMD_FAILURE);
    else sim_->AnswerWith(c.call, 1);
    Run();
    const std::string what = std::string(c.call) + (c.how == kRefuse ? " refused" : " failed");
    Lines lines = panel_.Lines();
    EXPECT_EQ(panel_.Boxes(), c.boxes) << what;
    EXPECT_EQ(Has(lines, "T ARM updating is Error"), c.error_line) << what;
    EXPECT_EQ(nubrio::SharedUpdateState().arm_failed, c.error_line ? 1 : 0) << what;
    if (c.extra_line) {
      EXPECT_TRUE(Has(lines, c.extra_line)) << what;
    }
    EXPECT_FALSE(Has(lines, "T Firmware updating is completed")) << what;
    // After a failed step the controller must not be reset.
    EXPECT_EQ(sim_->CountCalls("CMD_SoftReset"), 0u) << what;
    ExpectEnded();
    TearDown();
  }
  SetUp();
}

TEST_F(ArmUpdateTest, DriverThatCannotStartAndImageThatCannotOpen) {
  panel_.driver_can_start = false;
  Run();
  // The specific box comes first and the general one follows, here and for the missing file below.
  EXPECT_EQ(panel_.Boxes(), (std::vector<Box>{{nubrio::kDriverNeededText, MessageIcon::kStop}, kErr}));
  EXPECT_EQ(panel_.Lines(), Lines{"T ARM updating is Error"});
  EXPECT_EQ(nubrio::SharedUpdateState().arm_failed, 1);

  panel_.Clear();
  panel_.driver_can_start = true;
  panel_.arm_path = Path("missing.bin");
  Run();
  EXPECT_EQ(panel_.Boxes(), (std::vector<Box>{{"Can't open file(" + Path("missing.bin") + ")",
                                                MessageIcon::kStop},
                                               kErr}));
  EXPECT_EQ(panel_.Lines().back(), "T ARM updating is Error");
  ExpectEnded();
}

// A controller that stops answering mid-update: the wait runs out on the
// clock, the update ends as failed and nothing hangs.
TEST_F(ArmUpdateTest, ControllerThatStopsAnsweringEndsTheUpdate) {
  // The simulator takes the call but holds back its answer, so the worker is left waiting.
  sim_->Withhold("CMD_WriteVerifyDataARM");
  // Time passes only once the withheld call is out: moved earlier, it could
  // run out a wait whose answer a loaded machine has not yet delivered.
  RunWorkerThread([&] { Run(); }, [&] {
    if (sim_->CountCalls("CMD_WriteVerifyDataARM") >= 1) clock_.Advance(500);
  });
  // One call means that the worker gave up after the timeout and did not try the block again.
  EXPECT_EQ(sim_->CountCalls("CMD_WriteVerifyDataARM"), 1u);
  EXPECT_EQ(panel_.Boxes(), std::vector<Box>{kErr});
  EXPECT_EQ(panel_.Lines().back(), "T ARM updating is Error");
  EXPECT_EQ(nubrio::SharedUpdateState().arm_failed, 1);
  ExpectEnded();
}

TEST_F(ArmUpdateTest, CancelReleasesTheWait) {
  sim_->Withhold("CMD_EraseSectorARM");
  RunWorkerThread([&] { Run(); }, [&] {
    // Cancel is sent once the erase is out, so it meets a worker that is already waiting for the
    // answer. The operator sees the same box and error line as for a failure.
    if (sim_->CountCalls("CMD_EraseSectorARM") == 1) nubrio::SharedUpdateState().CancelUpdate();
  });
  EXPECT_LT(clock_.NowMs(), nubrio::kControllerAnswerTimeoutMs);  // not by the timeout
  EXPECT_EQ(panel_.Boxes(), std::vector<Box>{kErr});
  EXPECT_EQ(panel_.Lines().back(), "T ARM updating is Error");
  ExpectEnded();
}

// With a chain event in place the worker sets it on success and leaves out the controller reset,
// the pending success and the enabling of the panel. The flash contents and the closing log line
// are the same as in a single update.
TEST_F(ArmUpdateTest, CombinedModeSetsTheChainEventInsteadOfResetting) {
  panel_.mode = nubrio::kDeviceNxpArm;
  auto chain = std::make_shared<platform::Event>(true);
  nubrio::SharedUpdateState().set_chain_event(chain);
  Run();
  EXPECT_TRUE(chain->IsSet());
  EXPECT_EQ(sim_->ArmFlash(), image_);
  EXPECT_EQ(sim_->CountCalls("CMD_SoftReset"), 0u);
  EXPECT_EQ(panel_.Events(), (Lines{"DriverStart", "EnableUpdateDialogStart", "DriverStop"}));
  EXPECT_EQ(panel_.Lines().back(), "T Firmware updating is completed");
}

}  // namespace
