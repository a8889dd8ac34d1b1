#include "arm_update.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>

#include "cmd.h"
#include "cmdlib/flash.h"
#include "log_format.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace nubrio {
namespace {

constexpr uint32_t kBlue = Rgb(0, 0, 255);
constexpr uint32_t kGreen = Rgb(0, 255, 0);
constexpr int kChunksPerBlock = static_cast<int>(kArmBlockSize / kArmChunkSize);
// The head bytes the final pass verifies.
constexpr uint16_t kHeadLength = 2;

void Log(UpdatePanel panel, const char* text) { panel.log.LogQueued(text, platform::LocalNow()); }

}  // namespace

int ArmUpdateWorker(UpdatePanel panel) {
  ArmUpdate(panel, SharedUpdateState()).Run();
  return 0;
}

ArmUpdate::ArmUpdate(UpdatePanel panel, UpdateState& state)
    : panel_(panel), state_(state), mode_(panel.job.device_mode()) {}

void ArmUpdate::Run() {
  // A Cancel of an earlier update must not end this one.
  state_.cancelled = 0;
  state_.arm_failed = 0;
  Next (ArmUpdate::*const steps[])() = {
      &ArmUpdate::StartDriver, &ArmUpdate::OpenSession, &ArmUpdate::EnterFlashMode,
      &ArmUpdate::EraseSectors, &ArmUpdate::LoadImage,  &ArmUpdate::WritePasses,
      &ArmUpdate::Finish,
  };
  for (auto step : steps) {
    Next next = (this->*step)();
    if (next == Next::kFail) failed_ = true;
    if (next != Next::kGo) break;
  }
  if (failed_) FailureStep();
  EndStep();
  // No posted progress may outlive the update (nor the controls it shows on).
  panel_.progress.AwaitPosted();
}

ArmUpdate::Next ArmUpdate::StartDriver() {
  if (panel_.driver.driver_running()) return Next::kGo;
  panel_.driver.DriverStartStop();
  platform::WaitMs(100);
  if (panel_.driver.driver_running()) return Next::kGo;
  panel_.progress.ShowMessage(kDriverNeededText, MessageIcon::kStop);
  return Next::kFail;
}

// Creates the response event and tells the handler that answers are awaited.
ArmUpdate::Next ArmUpdate::OpenSession() {
  response_ = std::make_shared<platform::Event>(true);
  state_.set_response_event(response_);
  state_.abort = 0;
  state_.answers = 0;
  sent_ = 0;
  state_.update_running = 1;
  Log(panel_, "Firmware update start");
  // Sleep, auto off, 10 s: the controller stops scanning while its flash is written.
  if (Called("CMD_SetSystemState", CMD_SetSystemState(0, 0, 10000)) != Next::kGo) return Next::kFail;
  return Answered("CMD_SetSystemState");
}

ArmUpdate::Next ArmUpdate::EnterFlashMode() {
  if (Called("CMD_EnterFlashUpdateARM", CMD_EnterFlashUpdateARM(CMD_FLASH_KEY_CODE)) != Next::kGo)
    return Next::kFail;
  return Answered("CMD_EnterFlashUpdateARM");
}

// Sectors 4 to 7 hold the image. On its own, a refused erase is only logged
// and a failed one only shown; in the combined mode either is a failed
// update, which keeps the NXP part from following.
ArmUpdate::Next ArmUpdate::EraseSectors() {
  const bool combined = mode_ == kDeviceNxpArm;
  for (uint8_t sector = 4; sector <= 7; ++sector) {
    const std::string call = Format("CMD_EraseSectorARM(%d)", sector);
    if (const int32_t rc = CMD_EraseSectorARM(sector); rc != 0) {
      Log(panel_, "CMD_EraseSectorARM(Err)");
      return combined ? Called(call, rc) : Next::kEnd;
    }
    Sent();
    switch (const Answer a = AwaitAnswers()) {
      case Answer::kOk:
        break;
      case Answer::kAborted:
        if (combined) {
          reason_ = Unanswered(call, a);
          return Next::kFail;
        }
        panel_.progress.ShowMessage(kUpdateErrText, MessageIcon::kStop);
        return Next::kEnd;
      case Answer::kNone:
        reason_ = Unanswered(call, a);
        return Next::kFail;
    }
  }
  return Next::kGo;
}

ArmUpdate::Next ArmUpdate::LoadImage() {
  const std::string path = panel_.job.arm_image_path();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    panel_.progress.ShowMessage("Can't open file(" + path + ")", MessageIcon::kStop);
    return Next::kFail;
  }
  struct stat st{};
  uint64_t length = fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (!ArmImageLengthAccepted(length)) {
    std::fclose(f);
    panel_.progress.ShowMessage(kFileCheckText, MessageIcon::kStop);
    if (mode_ == kDeviceNxpArm) state_.arm_failed = 1;
    return Next::kEnd;
  }
  try {
    image_.assign(kArmImageSize, 0);
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return Next::kFail;
  }
  // A file that shrank while being read is as wrong as one of the wrong length.
  const size_t got = std::fread(image_.data(), 1, image_.size(), f);
  std::fclose(f);
  if (got != image_.size()) {
    image_.clear();
    panel_.progress.ShowMessage(kFileCheckText, MessageIcon::kStop);
    if (mode_ == kDeviceNxpArm) state_.arm_failed = 1;
    return Next::kEnd;
  }
  head_[0] = image_[0];
  head_[1] = image_[1];
  image_[0] = image_[1] = 0xFF;
  offset_ = 0;
  final_pass_ = false;
  chunk_counter_ = 0;
  return Next::kGo;
}

ArmUpdate::Next ArmUpdate::WritePasses() {
  for (int pass = 0; pass < kArmPasses; ++pass) {
    const uint32_t block = offset_;
    for (int c = 0; c < kChunksPerBlock; ++c) {
      if (WriteChunk(pass) != Next::kGo) {
        image_.clear();
        return Next::kFail;
      }
    }
    const uint16_t length = final_pass_ ? kHeadLength : kArmBlockSize;
    const uint8_t sum = cmdlib::FlashChecksum(&image_[block], length);
    // Named only when it failed: this runs 1025 times an update.
    auto call = [block] { return Format("CMD_WriteVerifyDataARM(0x%05X)", block); };
    Next next = Next::kGo;
    if (const int32_t rc = CMD_WriteVerifyDataARM(block, sum, length); rc != 0) {
      next = Called(call(), rc);
    } else {
      Sent();
      if (const Answer a = AwaitAnswers(); a != Answer::kOk) {
        reason_ = Unanswered(call(), a);
        next = Next::kFail;
      }
    }
    if (next != Next::kGo) {
      image_.clear();
      return Next::kFail;
    }
    if (offset_ >= image_.size()) {
      offset_ = 0;
      image_[0] = head_[0];
      image_[1] = head_[1];
      final_pass_ = true;
    }
  }
  return Next::kGo;
}

ArmUpdate::Next ArmUpdate::WriteChunk(int pass) {
  const uint8_t sum = cmdlib::FlashChecksum(&image_[offset_], kArmChunkSize);
  const int32_t rc = CMD_SendFlashDataARM(&image_[offset_], offset_, sum);
  if (rc != 0) return Called(Format("CMD_SendFlashDataARM(0x%05X)", offset_), rc);
  Sent();
  // Two chunks are in flight at a time.
  if (++chunk_counter_ % 2 == 0) {
    chunk_counter_ = 0;
    if (const Answer a = AwaitAnswers(); a != Answer::kOk) {
      reason_ = Unanswered(Format("CMD_SendFlashDataARM(0x%05X)", offset_), a);
      return Next::kFail;
    }
  }
  offset_ += kArmChunkSize;
  ShowProgress(pass);
  return Next::kGo;
}

void ArmUpdate::ShowProgress(int pass) {
  // (pass + 1) / 1025 of the range 0 to 10000 and of 100 %, truncated.
  const int done = pass + 1;
  const int pos = done * 10000 / kArmPasses;
  const int percent = done * 100 / kArmPasses;
  const uint32_t colour = done == kArmPasses ? kGreen : kBlue;
  {
    std::lock_guard<std::mutex> g(progress_->mutex);
    // The eight chunks of a block show the same values: once stored, they
    // are shown or about to be, and another hand-over would change nothing.
    if (progress_->pos == pos && progress_->percent == percent && progress_->colour == colour)
      return;
    progress_->pos = pos;
    progress_->percent = percent;
    progress_->colour = colour;
    if (progress_->posted) return;
    progress_->posted = true;
  }
  framework::Controls& controls = panel_.progress.controls();
  panel_.progress.Post([p = progress_, &controls] {
    int pos, percent;
    uint32_t colour;
    {
      std::lock_guard<std::mutex> g(p->mutex);
      pos = p->pos;
      percent = p->percent;
      colour = p->colour;
      p->posted = false;
    }
    if (colour != p->shown_colour) controls.SetBarColor(ids::kArmProgress, colour);
    if (pos != p->shown_pos) controls.SetPos(ids::kArmProgress, pos);
    if (percent != p->shown_percent) controls.SetText(ids::kArmPercent, Format("%d", percent));
    p->shown_colour = colour;
    p->shown_pos = pos;
    p->shown_percent = percent;
  });
}

ArmUpdate::Next ArmUpdate::Finish() {
  image_.clear();
  image_.shrink_to_fit();
  // Its answer is not awaited: the controller restarts right after it.
  if (Called("CMD_UpdateFinishARM", CMD_UpdateFinishARM()) != Next::kGo) return Next::kFail;
  Log(panel_, "Firmware updating is completed");
  panel_.progress.EnableUpdateDialogStart();
  if (mode_ == kDeviceNxpArm) return Next::kEnd;  // the NXP update follows; no reset
  platform::WaitMs(100);
  panel_.job.set_update_success_pending();
  panel_.driver.ResetController();
  return Next::kEnd;
}

void ArmUpdate::FailureStep() {
  std::string text = kUpdateErrText;
  if (mode_ == kDeviceNxpArm && !reason_.empty()) {
    text += "\n\n" + reason_;
    Log(panel_, reason_.c_str());
  }
  panel_.progress.ShowMessage(text, MessageIcon::kStop);
  Log(panel_, "ARM updating is Error");
  state_.arm_failed = 1;
}

ArmUpdate::Next ArmUpdate::Called(const std::string& call, int32_t rc) {
  if (rc == 0) return Next::kGo;
  reason_ = Format("%s -> %s", call.c_str(), ResultName(rc));
  return Next::kFail;
}

ArmUpdate::Next ArmUpdate::Answered(const std::string& call) {
  Sent();
  const Answer a = AwaitAnswers();
  if (a == Answer::kOk) return Next::kGo;
  reason_ = Unanswered(call, a);
  return Next::kFail;
}

std::string ArmUpdate::Unanswered(const std::string& call, Answer a) {
  if (a == Answer::kAborted) return Format("%s -> Result Failure(%d)", call.c_str(), state_.abort_result.load());
  if (state_.cancelled) return call + ": cancelled";
  return Format("%s: no answer within %u ms", call.c_str(), kControllerAnswerTimeoutMs);
}

void ArmUpdate::EndStep() {
  if (mode_ != kDeviceNxpArm) panel_.progress.EnableUpdateControls(true);
  state_.update_running = 0;
  panel_.driver.set_driver_running(true);
  panel_.driver.DriverStartStop();
  if (mode_ == kDeviceNxpArm) {
    if (auto chain = state_.chain_event()) chain->Set();
  }
  if (response_) {
    // Drop the event only if it is still ours.
    if (state_.response_event() == response_) state_.set_response_event(nullptr);
    response_.reset();
  }
}

ArmUpdate::Answer ArmUpdate::AwaitAnswers() {
  // The answers usually come within microseconds: look for them before
  // reading the clock or touching the event.
  platform::SpinBriefly([&] { return state_.cancelled || state_.answers.load() >= sent_; });
  platform::Clock& clk = platform::clock();
  uint64_t deadline = 0;  // from the first real wait
  for (;;) {
    if (state_.cancelled) return Answer::kNone;
    if (state_.answers.load() >= sent_) break;
    const uint64_t now = clk.NowMs();
    if (deadline == 0) {
      deadline = now + kControllerAnswerTimeoutMs;
    } else if (now >= deadline) {
      return Answer::kNone;
    }
    response_->Wait(static_cast<uint32_t>(deadline - now));
    response_->Reset();
  }
  return state_.abort ? Answer::kAborted : Answer::kOk;
}

}  // namespace nubrio
