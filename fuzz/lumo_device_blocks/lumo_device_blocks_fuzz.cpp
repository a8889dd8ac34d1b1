// Fuzz target: raw blocks from LUMO's acquisition device, as the acquisition
// thread takes them (header parse, the sample count's checks, the ring write
// with its overflow) and the frame thread assembles them into frames.
//
// Input: blocks, each a 16-byte header as the device sends it (words 0 to 7,
// little-endian; the marker is taken as it comes, so most blocks are
// malformed, except that a first header byte of 0xFF makes it the valid
// marker), then 2 bytes giving how many of the block's sample bytes follow in
// the input; bytes the input does not hold are 0. At most kMaxBlocks blocks.
// Every frame that comes out must carry exactly the samples its block did.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "acquisition.h"
#include "fuzz_target.h"
#include "lumo_device/protocol.h"
#include "platform/clock.h"

namespace {

constexpr int kMaxBlocks = 12;
// A small ring, so a few full blocks overflow it.
constexpr std::uint32_t kRingWords = 40000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::ManualClock clock;  // the overflow and bad-block pauses take no real time
  platform::SetClock(&clock);
  static auto* acquisition = new lumo::Acquisition(kRingWords);
  static std::vector<std::uint8_t> block(lumo::device::kBlockBytes);
  acquisition->ring().Empty();

  std::size_t at = 0;
  for (int b = 0; b < kMaxBlocks && at < size; ++b) {
    std::fill(block.begin(), block.end(), 0);
    const std::size_t head = std::min<std::size_t>(lumo::device::kBlockHeaderBytes, size - at);
    std::memcpy(block.data(), data + at, head);
    at += head;
    if (block[0] == 0xFF) lumo::device::StoreWord(block.data(), 0, lumo::device::kBlockMarker);
    std::size_t n = 0;
    if (at + 2 <= size) n = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
    at = std::min(at + 2, size);
    n = std::min({n, size - at, block.size() - lumo::device::kBlockHeaderBytes});
    std::memcpy(block.data() + lumo::device::kBlockHeaderBytes, data + at, n);
    at += n;

    const lumo::device::BlockHeader h = lumo::device::ReadBlockHeader(block.data());
    int frames = 0;
    acquisition->FeedBlockForTest(block.data(), [&](const lumo::RawFrame& f) {
      ++frames;
      if (f.count < 0 || static_cast<std::uint32_t>(f.count) > lumo::device::kMaxBlockSamples) __builtin_trap();
      if (f.count != h.count() || f.frameType != h.frameType) __builtin_trap();
      if (std::memcmp(f.samples, block.data() + lumo::device::kBlockHeaderBytes, 2 * f.count) != 0)
        __builtin_trap();
    });
    const bool valid = h.marker == lumo::device::kBlockMarker && h.count() <= lumo::device::kMaxBlockSamples;
    if (frames > 1 || (!valid && frames != 0)) __builtin_trap();
  }
  platform::SetClock(nullptr);
  return 0;
}
