// Acquisition and frame threads; see acquisition.h.
#include "acquisition.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "diagnostic.h"
#include "platform/clock.h"

namespace lumo {
namespace {

constexpr std::uint32_t kNotReadyWaitMs = 3;   // status not ready or a failed read
constexpr std::uint32_t kBadBlockWaitMs = 1;   // a block with a wrong marker
constexpr std::uint32_t kOverflowWaitMs = 100;
constexpr std::uint32_t kPartialPollMs = 10;   // a record not yet complete
// "Two steps above normal": the nice value two below the default.
constexpr int kFrameThreadNice = -2;

// Every library thread runs through this entry. The name (at most 15
// characters) is what top, perf and /proc/PID/task/TID/comm show.
template <class Body>
std::thread StartThread(const char* name, Body body) {
  return std::thread([name, body] {
    pthread_setname_np(pthread_self(), name);
    body();
  });
}

}  // namespace

Acquisition::Acquisition(std::uint32_t ring_capacity)
    : ring_(ring_capacity),
      block_(new std::uint8_t[device::kBlockBytes]()),
      frame_(std::make_unique<RawFrame>()) {}

Acquisition::~Acquisition() { Close(); }

int Acquisition::Open(const std::string& path, FrameCallback callback) {
  if (link_.is_open()) return kDeviceOk;
  if (const int rc = link_.Open(path); rc != kDeviceOk) return rc;
  device_mutex_ = std::make_unique<platform::ProcessMutex>(kDeviceMutexName);
  if (!device_mutex_->ok()) {
    Notice("cannot create the mutex %s: %s\n", kDeviceMutexName, device_mutex_->error().c_str());
    device_mutex_.reset();
    link_.Close();
    return kDeviceFailed;
  }
  callback_ = std::move(callback);
  frame_ready_.Clear();
  for (auto* counter : {&blocks_stored_, &blocks_dropped_, &overflows_, &frames_})
    counter->store(0, std::memory_order_release);
  acquisition_run_.store(true, std::memory_order_release);
  frame_run_.store(true, std::memory_order_release);
  acquisition_thread_ = StartThread("lumo-acquire", [this] { AcquisitionLoop(); });
  frame_thread_ = StartThread("lumo-frame", [this] { FrameLoop(); });
  return kDeviceOk;
}

void Acquisition::Close() {
  {
    std::lock_guard lock(cycle_mutex_);
    acquisition_run_.store(false, std::memory_order_release);
    frame_run_.store(false, std::memory_order_release);
    started_.store(false, std::memory_order_release);
  }
  start_cv_.notify_all();
  frame_ready_.Ring();
  // Both threads are joined before the handle goes: neither may use it after.
  if (acquisition_thread_.joinable()) acquisition_thread_.join();
  if (frame_thread_.joinable()) frame_thread_.join();
  link_.Close();
  device_mutex_.reset();
}

void Acquisition::Start() {
  {
    std::lock_guard lock(cycle_mutex_);
    ring_.Empty();
    started_.store(true, std::memory_order_release);
  }
  start_cv_.notify_all();
}

void Acquisition::Stop() { started_.store(false, std::memory_order_release); }

void Acquisition::AcquisitionLoop() {
  while (acquisition_run_.load(std::memory_order_acquire)) {
    std::unique_lock lock(cycle_mutex_);
    // Idle until started: waits on the flag instead of a 1 ms poll, so an
    // open library that is not running costs no processor time.
    start_cv_.wait(lock, [this] {
      return started_.load(std::memory_order_acquire) || !acquisition_run_.load(std::memory_order_acquire);
    });
    if (!acquisition_run_.load(std::memory_order_acquire)) break;
    ReadOnce();
  }
}

// One poll of the device (runs with cycle_mutex_ held); waits after a miss.
void Acquisition::ReadOnce() {
  // Another process holding the device is said once per wait, and the wait
  // polls, so Stop and Close still end this thread.
  if (!device_mutex_->TryLock()) {
    if (!lock_wait_reported_) {
      const int holder = device_mutex_->Holder();
      Notice("the acquisition device is held by %s (lock %s \"%s\"); waiting for it\n",
             holder ? ("process " + std::to_string(holder)).c_str() : "another process",
             kDeviceMutexName, device_mutex_->path().c_str());
      lock_wait_reported_ = true;
    }
    platform::WaitMs(kNotReadyWaitMs);
    return;
  }
  if (lock_wait_reported_) {
    Notice("the acquisition device is free again (lock %s)\n", kDeviceMutexName);
    lock_wait_reported_ = false;
  }
  std::uint16_t status = 0;
  const int st = link_.ReadStatus(status);
  if (st != kDeviceOk || (status & device::kStatusBusy) != 0 || (status & device::kStatusReady) == 0) {
    device_mutex_->Unlock();
    platform::WaitMs(kNotReadyWaitMs);
    return;
  }
  const int rd = link_.ReadBlock(block_.get(), device::kBlockBytes);
  device_mutex_->Unlock();
  if (rd != kDeviceOk) {
    platform::WaitMs(kNotReadyWaitMs);
    return;
  }
  StoreBlock();
}

void Acquisition::StoreBlock() {
  const device::BlockHeader h = device::ReadBlockHeader(block_.get());
  if (h.marker != device::kBlockMarker) {
    blocks_dropped_.fetch_add(1, std::memory_order_acq_rel);
    platform::WaitMs(kBadBlockWaitMs);
    return;
  }
  const std::uint32_t n = h.count();
  if (n > device::kMaxBlockSamples) {
    // The samples would run past the block's end.
    Diagnostic("block dropped: %u samples announced, a block holds %u\n", n, device::kMaxBlockSamples);
    blocks_dropped_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  if (!ring_.Fits(n)) {
    frame_ready_.Ring();
    platform::WaitMs(kOverflowWaitMs);
    ring_.Empty();
    Diagnostic("sample ring full: %u words dropped\n", ring_.capacity());
    overflows_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  ring_.Write(h.frameType, block_.get() + device::kBlockHeaderBytes, n);
  blocks_stored_.fetch_add(1, std::memory_order_acq_rel);
  frame_ready_.Ring();
}

PriorityOutcome Acquisition::RaisePriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) return {false, errno};
  if (current <= kFrameThreadNice) return {true, 0};
  if (::setpriority(PRIO_PROCESS, tid, kFrameThreadNice) == 0) return {true, 0};
  return {false, errno};
}

void Acquisition::FrameLoop() {
  const PriorityOutcome priority = RaisePriority();
  priority_error_.store(priority.raised ? 0 : priority.error, std::memory_order_release);
  if (!priority.raised) {
    Diagnostic("frame thread stays at normal priority: nice %d refused (%s); grant CAP_SYS_NICE or "
               "an RLIMIT_NICE of at least %d to raise it\n",
               kFrameThreadNice, std::strerror(priority.error), 20 - kFrameThreadNice);
  }
  while (frame_run_.load(std::memory_order_acquire)) {
    frame_ready_.Wait();  // blocks come milliseconds apart, or in a burst
    if (!frame_run_.load(std::memory_order_acquire)) break;
    Drain();
  }
}

bool Acquisition::ReadWords(std::uint16_t* out, std::uint32_t k, std::uint64_t generation) {
  while (!ring_.Take(out, k, generation)) {
    if (ring_.generation() != generation) return false;
    if (!frame_run_.load(std::memory_order_acquire)) return false;
    platform::clock().Sleep(kPartialPollMs);
  }
  return true;
}

void Acquisition::FeedBlockForTest(const std::uint8_t* block, const FrameCallback& callback) {
  std::memcpy(block_.get(), block, device::kBlockBytes);
  StoreBlock();
  callback_ = callback;
  frame_run_.store(true, std::memory_order_release);
  Drain();
  frame_run_.store(false, std::memory_order_release);
  callback_ = nullptr;
}

void Acquisition::Drain() {
  while (ring_.fill() != 0 && frame_run_.load(std::memory_order_acquire)) {
    const std::uint64_t gen = ring_.generation();
    std::uint16_t word = 0;
    if (!ReadWords(&word, 1, gen)) continue;
    if (word != kRecordMarker) continue;  // a stray word: taken out and dropped
    std::uint16_t head[2] = {};
    if (!ReadWords(head, 2, gen)) continue;
    if (!ReadWords(frame_->samples, head[1], gen)) continue;
    frame_->frameType = head[0];
    frame_->count = head[1];
    frames_.fetch_add(1, std::memory_order_acq_rel);
    if (callback_) callback_(*frame_);
  }
}

}  // namespace lumo
