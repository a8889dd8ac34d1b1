// The ARM firmware update: writes a 256 KiB image into the controller's flash
// through the command library's flash commands.
//
// Problem: every flash command is confirmed later, by a report on the
// library's thread; a controller unplugged mid-update never confirms.
// Solution: the worker counts the commands it sent and waits, on the shared
// response event, until the report handler has counted as many answers, at
// most kControllerAnswerTimeoutMs per wait; Cancel releases the wait at once.
// A wait that runs out or is cancelled ends the update through the failure
// step ("Firmware Update \n\n     ERR !", "ARM updating is Error").
//
// The image travels as 1024 blocks of 256 bytes, each as 8 chunks of 32
// bytes; the controller is awaited after every second chunk and after each
// block's write-verify. Bytes 0 and 1 go out as 0xFF 0xFF (erased flash)
// until a final pass sends the first block again with the true bytes, so an
// interrupted update leaves its first two bytes at erased-flash values.
//
// In the combined mode the NXP part follows only an ARM part that succeeded:
// every failure (a refused call or an error answer at any step, an image of
// the wrong length) sets "ARM failed", and the failure box names the call
// and its result, so the operator is not left to find it in the log.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "panel_ops.h"
#include "update_state.h"
#include "platform/sync.h"

namespace nubrio {

inline constexpr uint32_t kArmImageSize = 0x40000;        // 262144
inline constexpr uint32_t kArmDoubleImageSize = 0x80000;  // 524288, of which the first half
// The file lengths the update takes (a double image is written from its first half).
inline constexpr bool ArmImageLengthAccepted(uint64_t length) {
  return length == kArmImageSize || length == kArmDoubleImageSize;
}
inline constexpr uint32_t kArmChunkSize = 32;
inline constexpr uint32_t kArmBlockSize = 256;
inline constexpr int kArmPasses = 1025;  // 1024 blocks and the final pass
// A working controller confirms each flash command within milliseconds (a
// sector erase, the slowest, well under a second); one that has not answered
// after 5 s is gone.
inline constexpr uint32_t kControllerAnswerTimeoutMs = 5000;

inline constexpr const char* kUpdateErrText = "Firmware Update \n\n     ERR !";
inline constexpr const char* kFileCheckText = "Firmware Update \n\n     ERR !\n  Please File Check";
inline constexpr const char* kDriverNeededText =
    "Can't update firmware until starting driver process!";

// The worker thread's body; returns 0.
int ArmUpdateWorker(UpdatePanel panel);

class ArmUpdate {
 public:
  ArmUpdate(UpdatePanel panel, UpdateState& state);
  // Runs every step in order, the end step always.
  void Run();

 private:
  // What a step leads to: the next step, the failure step (which then ends),
  // or straight to the end step.
  enum class Next { kGo, kFail, kEnd };
  enum class Answer { kOk, kAborted, kNone };

  Next StartDriver();
  Next OpenSession();
  Next EnterFlashMode();
  Next EraseSectors();
  Next LoadImage();
  Next WritePasses();
  Next WriteChunk(int pass);
  Next Finish();
  void FailureStep();
  void EndStep();

  // One command that the controller will answer has been sent.
  void Sent() { ++sent_; }
  // A call's result: kGo for 0, otherwise kFail with the call named.
  Next Called(const std::string& call, int32_t rc);
  // Sent() and AwaitAnswers() for `call`: kGo when it was answered with
  // success, otherwise kFail with what went wrong named.
  Next Answered(const std::string& call);
  // Why the answer to `call` was not a success.
  std::string Unanswered(const std::string& call, Answer a);
  // Waits until every command sent so far is answered, the wait runs out or
  // Cancel releases it.
  Answer AwaitAnswers();
  void ShowProgress(int pass);

  UpdatePanel panel_;
  UpdateState& state_;
  const int32_t mode_;
  bool failed_ = false;
  std::string reason_;  // the call that failed and how
  std::shared_ptr<platform::Event> response_;  // created by this run
  uint32_t sent_ = 0;

  std::vector<uint8_t> image_;
  uint8_t head_[2] = {0, 0};
  uint32_t offset_ = 0;
  bool final_pass_ = false;
  int chunk_counter_ = 0;

  // The progress bar and percentage: the worker does not wait for them. It
  // stores the latest values and posts one call to the user-interface thread
  // while none is pending; that call shows whatever is latest when it runs
  // (steps in between may be skipped, the last one never is), sending only
  // what changed. Posted calls keep their place among the waited-for ones,
  // and Run waits for the last before it returns.
  struct Progress {
    std::mutex mutex;  // guards pos, percent, colour and posted
    int pos = -1;
    int percent = -1;
    uint32_t colour = 0xFFFFFFFFu;
    bool posted = false;
    // User-interface thread only: what the controls show.
    int shown_pos = -1;
    int shown_percent = -1;
    uint32_t shown_colour = 0xFFFFFFFFu;
  };
  std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
};

}  // namespace nubrio
