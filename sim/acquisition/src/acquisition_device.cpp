// Simulated acquisition device; see acquisition_device.h.
#include "sim/acquisition_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock.h"

namespace sim {
namespace {

namespace dev = lumo::device;

// Stamps for read timing come from the steady clock, while the pacing in BlockDue uses
// platform::clock(), so the two must not be subtracted from each other.
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

std::vector<TouchPath> DefaultPaths() {
  // Map cells of the 20-inch panel: 38 columns, 64 rows. One touch sweeps
  // along the rows, the other across and down, slower.
  return {
      {{9.5f, 6.0f, 3000, 0.8f}, {9.5f, 57.0f, 3000, 0.8f}, 240, 64},
      {{28.0f, 50.0f, 2600, 0.8f}, {24.0f, 12.0f, 2600, 0.8f}, 330, 96},
  };
}

AcquisitionDevice::AcquisitionDevice(const AcquisitionSetup& setup)
    : setup_(setup), panel_(setup.panel), start_ms_(platform::clock().NowMs()) {}

void AcquisitionDevice::SetFailing(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

void AcquisitionDevice::SetBusy(bool busy) {
  std::lock_guard lock(mutex_);
  busy_ = busy;
}

// The fault stays pending until MakeBlock next builds a block, which applies it once and clears
// it.
void AcquisitionDevice::BreakNextBlock(BlockFault fault) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
}

// Either switch drops outstanding releases, so on-demand mode starts with nothing due until
// Release is called.
void AcquisitionDevice::SetOnDemand(bool on) {
  std::lock_guard lock(mutex_);
  on_demand_ = on;
  released_ = 0;
}

void AcquisitionDevice::Release(int blocks) {
  std::lock_guard lock(mutex_);
  // The ready time is stamped only when the device goes from no waiting blocks to some. While
  // blocks still wait, the older stamp stands and Bulk moves it on.
  if (released_ <= 0 && blocks > 0) ready_ns_ = SteadyNs();
  released_ += blocks;
}

void AcquisitionDevice::SetTouches(const std::vector<SimTouch>& touches) {
  std::lock_guard lock(mutex_);
  held_ = touches;
  hold_ = true;
  // Stored blocks show the former touches, so they go. The counter and start time are reset
  // together because BlockDue compares them; block 0 of the new run is due at once.
  replay_.clear();
  block_ = 0;
  start_ms_ = platform::clock().NowMs();
}

void AcquisitionDevice::FollowPaths() {
  std::lock_guard lock(mutex_);
  hold_ = false;
}

bool AcquisitionDevice::IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out,
                                  std::uint32_t out_len, std::uint32_t& returned) {
  returned = 0;
  requests_.fetch_add(1, std::memory_order_acq_rel);
  // Held for the whole request: Control, Bulk and the helpers below them use the shared state
  // without locking it themselves.
  std::lock_guard lock(mutex_);
  if (failing_) return false;
  if (code == dev::kIoControlRequest) {
    dev::ControlRequest r;
    if (!dev::DecodeRequest(in, in_len, r)) return false;
    return Control(r, out, out_len, returned);
  }
  if (code == dev::kIoBulkRead) return Bulk(in, in_len, out, out_len, returned);
  return false;
}

// A transfer runs as status poll, announce, bulk read, end. The announced length is the state that
// links them: Bulk needs it, and it keeps the status busy until the end request clears it, even
// after the data has been read.
bool AcquisitionDevice::Control(const dev::ControlRequest& r, void* out, std::uint32_t out_len,
                                std::uint32_t& returned) {
  switch (r.request) {
    case dev::kRequestStatus: {
      if (r.index != dev::kStatusRegister || r.length != 2 || r.direction != dev::kDirectionIn ||
          out == nullptr || out_len < 2)
        return false;
      std::uint16_t status = 0;
      if (busy_ || announced_ != 0) status |= dev::kStatusBusy;
      if (BlockDue()) status |= dev::kStatusReady;
      dev::StoreWord(static_cast<std::uint8_t*>(out), 0, status);
      returned = 2;
      return true;
    }
    case dev::kRequestAnnounce: {
      const std::uint32_t len = static_cast<std::uint32_t>(r.value) * dev::kTransferUnit;
      // A refused length leaves an earlier announcement in force.
      if (len == 0 || len > dev::kMaxTransfer || r.direction != dev::kDirectionOut) return false;
      announced_ = len;
      return true;
    }
    case dev::kRequestEnd:
      announced_ = 0;
      return true;
    default:
      return false;
  }
}

// The end of the run is checked first, so it also stops released blocks. With a block rate, block
// n is due n * 1000 / rate ms after the start: at 120 per second, block 12 is due at 100 ms. A
// late reader finds the overdue blocks still due one after another; none is skipped.
bool AcquisitionDevice::BlockDue() {
  if (setup_.blocks > 0 && block_ >= static_cast<std::uint64_t>(setup_.blocks)) return false;
  if (on_demand_) return released_ > 0;
  if (setup_.blockRate <= 0) return true;
  const double elapsed = static_cast<double>(platform::clock().NowMs() - start_ms_);
  return static_cast<double>(block_) * 1000.0 / setup_.blockRate <= elapsed;
}

bool AcquisitionDevice::Bulk(const void* in, std::uint32_t in_len, void* out, std::uint32_t out_len,
                             std::uint32_t& returned) {
  std::uint32_t word = 0;
  if (in == nullptr || in_len != 4 || out == nullptr) return false;
  std::memcpy(&word, in, 4);
  if (word != dev::kBulkReadInput || announced_ == 0 || out_len < announced_) return false;
  auto* block = static_cast<std::uint8_t*>(out);
  std::memset(block, 0, announced_);
  // A transfer shorter than a block returns only zeros and does not advance block_.
  if (announced_ >= dev::kBlockBytes) FillBlock(block);
  returned = announced_;
  // Taken before the release bookkeeping below, which may overwrite ready_ns_ with the time of the
  // following block.
  const std::int64_t ready_ns = on_demand_ ? ready_ns_ : 0;
  const std::int64_t end_ns = SteadyNs();
  if (on_demand_ && released_ > 0) --released_;
  if (on_demand_ && released_ > 0) ready_ns_ = end_ns;  // the next one is ready at once
  last_ready_ns_.store(ready_ns, std::memory_order_release);
  blocks_read_.fetch_add(1, std::memory_order_acq_rel);
  // Stored last: a thread that loads this value with acquire ordering also sees the ready time and
  // the count stored above.
  last_read_end_ns_.store(end_ns, std::memory_order_release);
  return true;
}

void AcquisitionDevice::TouchesAt(std::uint64_t block, std::vector<SimTouch>& out) const {
  out.clear();
  for (const TouchPath& p : setup_.paths) {
    const auto first = static_cast<std::uint64_t>(std::max(0, p.first));
    if (block < first) continue;
    float t = 0.0f;
    if (p.last >= 0) {  // a stroke, once
      if (block > static_cast<std::uint64_t>(p.last)) continue;
      // A one-block stroke keeps t at 0, which avoids dividing by zero. From first 10 to last 20,
      // block 15 gives t = 0.5.
      if (p.last > p.first) t = static_cast<float>(block - first) / static_cast<float>(p.last - p.first);
    } else {  // there and back, again and again
      const int frames = std::max(1, p.frames);
      // k runs through a full round trip of 2 * frames blocks. With frames 240, k = 240 is the far
      // end (t = 1) and k = 300 is on the way back: (480 - 300) / 240 = 0.75.
      const std::uint64_t k = (block - first) % (2u * frames);
      t = static_cast<float>(k < static_cast<std::uint64_t>(frames) ? k : 2u * frames - k) /
          static_cast<float>(frames);
    }
    out.push_back({Lerp(p.from.x, p.to.x, t), Lerp(p.from.y, p.to.y, t),
                   Lerp(p.from.strength, p.to.strength, t), Lerp(p.from.size, p.to.size, t)});
  }
}

// With replayBlocks set, the first blocks are built and stored, and later ones are copied from the
// store, which saves computing the frames again. With 4 kept, blocks 0 to 3 are built and block 4
// repeats slot 0. When phases is 2, an even count is needed for the scan phases to keep
// alternating across the wrap.
void AcquisitionDevice::FillBlock(std::uint8_t* block) {
  const std::size_t kept = static_cast<std::size_t>(std::max(0, setup_.replayBlocks));
  if (kept == 0) {
    MakeBlock(block);
    return;
  }
  const std::size_t slot = block_ % kept;
  if (replay_.size() < kept * dev::kBlockBytes) {
    MakeBlock(block);
    replay_.insert(replay_.end(), block, block + dev::kBlockBytes);
    return;
  }
  // MakeBlock advances the counter on the other routes; a copied block has to do it here, after
  // its slot was worked out.
  ++block_;
  std::memcpy(block, replay_.data() + slot * dev::kBlockBytes, dev::kBlockBytes);
}

void AcquisitionDevice::MakeBlock(std::uint8_t* block) {
  // With phases 2, even blocks are phase 0 and odd ones phase 1; 1 means phase 1 throughout, and
  // other values mean phase 0.
  int phase = setup_.phases == 2 ? static_cast<int>(block_ % 2) : (setup_.phases == 1 ? 1 : 0);
  if (hold_) {
    touches_ = held_;
  } else {
    TouchesAt(block_, touches_);
  }
  ++block_;
  const int n = std::min<int>(panel_.Frame(touches_, phase, *frame_), dev::kMaxBlockSamples);
  // Code type 1 frames carry rows x columns; the factors say so.
  const bool type1 = setup_.panel.codeType == 1;
  const int cols = phase == 0 ? 2 * setup_.panel.senseLines : setup_.panel.driveLines;
  std::uint16_t f1 = static_cast<std::uint16_t>(n), f2 = 1;
  // The factors must multiply to n. With 64 drive and 19 sense lines, phase 0 gives 2432 samples
  // as 64 x 38. A count that is no whole number of rows, as a capped one may be, is sent as n x 1.
  if (type1 && cols > 0 && n % cols == 0) {
    f1 = static_cast<std::uint16_t>(n / cols);
    f2 = static_cast<std::uint16_t>(cols);
  }
  dev::WriteBlockHeader(block, frame_->frameType, f1, f2);
  for (int i = 0; i < n; ++i) dev::StoreWord(block + dev::kBlockHeaderBytes, static_cast<std::size_t>(i), frame_->samples[i]);
  // Applied after the header and samples are written, so that the fault overwrites a block that is
  // otherwise complete.
  switch (fault_) {
    case BlockFault::kNone:
      break;
    case BlockFault::kBadMarker:
      dev::StoreWord(block, 0, 0x1234);
      break;
    case BlockFault::kOversizeCount:
      dev::StoreWord(block, 6, 16377);
      dev::StoreWord(block, 7, 1);
      break;
  }
  fault_ = BlockFault::kNone;
}

}  // namespace sim
