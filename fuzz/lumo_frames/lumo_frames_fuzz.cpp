// Fuzz target: LUMO's frame processor fed a parameter block, then frames and
// setter calls, as the frame thread and the host would.
//
// Input: 64 bytes of LUMO_PARAMS (missing bytes are 0), then operations, each
// one byte followed by its operands:
//   op % 4 == 0  frame: frame type (1 byte), sample count (int32, LE), then
//                up to count samples (uint16 LE) from the input; samples the
//                input does not hold are 0
//   op % 4 == 1  SetCalibrate(next byte)
//   op % 4 == 2  SetCodeType(next byte % 3)
//   op % 4 == 3  SetParams(next 64 bytes)
// At most kMaxOps operations run, so one input cannot take long.
#include <algorithm>
#include <cstring>
#include <span>

#include "frame_processor.h"
#include "fuzz_target.h"

namespace {

constexpr int kMaxOps = 48;

// A global, not a heap block: globals keep AddressSanitizer's red zones when
// scripts/fuzz.sh turns heap poisoning off for this target.
lumo::RawFrame frame_record;

class NullSink final : public lumo::EventSink {
 public:
  void Post(std::int32_t, std::span<const std::byte>) override {}
};

class NullCompanion final : public lumo::CompanionWindow {
 public:
  bool Find() override { return true; }
  void Send(const lumo::CompanionMessage&) override {}
};

// Reads the input front to back; bytes past its end read as 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  void Take(void* out, std::size_t n) {
    const std::size_t have = pos_ < size_ ? std::min(n, size_ - pos_) : 0;
    if (have != 0) std::memcpy(out, data_ + pos_, have);
    std::memset(static_cast<char*>(out) + have, 0, n - have);
    pos_ += have;
  }
  std::uint8_t Byte() {
    std::uint8_t b;
    Take(&b, 1);
    return b;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NullSink sink;
  static NullCompanion companion;
  lumo::RawFrame* const frame = &frame_record;
  lumo::FrameProcessor processor(sink, companion);
  Input in(data, size);
  LUMO_PARAMS params;
  in.Take(&params, sizeof params);
  processor.SetParams(params);
  for (int op = 0; op < kMaxOps && !in.done(); ++op) {
    switch (in.Byte() % 4) {
      case 0: {
        frame->frameType = in.Byte();
        in.Take(&frame->count, sizeof frame->count);
        std::memset(frame->samples, 0, sizeof frame->samples);
        const std::int64_t wanted = std::clamp<std::int64_t>(frame->count, 0, lumo::kRawFrameSamples);
        in.Take(frame->samples, static_cast<std::size_t>(wanted) * sizeof frame->samples[0]);
        processor.Process(*frame);
        break;
      }
      case 1:
        processor.SetCalibrate(in.Byte());
        break;
      case 2:
        processor.SetCodeType(in.Byte() % 3);
        break;
      case 3:
        in.Take(&params, sizeof params);
        processor.SetParams(params);
        break;
    }
  }
  return 0;
}
