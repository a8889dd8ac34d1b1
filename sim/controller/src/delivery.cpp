#include "delivery.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/sync.h"

namespace sim {

DeliveryScheduler::DeliveryScheduler() : ring_(new Slot[kRingSlots]) {
  thread_ = std::thread([this] { Run(); });
}

DeliveryScheduler::~DeliveryScheduler() { Stop(); }

void DeliveryScheduler::Stop() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  // Unregistering callers no longer wait for the delivery thread.
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DeliveryScheduler::QueueReplyLocked(uint8_t opcode, uint8_t result,
                                         const std::vector<uint8_t>& data, uint32_t delay) {
  const size_t size = std::max<size_t>(24, data.size());
  if (delay == 0 && size <= kSlotBytes) {
    if (Slot* slot = FreeSlotLocked()) {
      // Built in place: a command reply, opcode at 22 and result at 23.
      std::memset(slot->bytes, 0, size);
      slot->bytes[CMD_MES_OFF_KIND] = CMD_KIND_REPLY;
      for (int i = 0; i < 4; ++i)
        slot->bytes[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(size >> (8 * i));
      slot->bytes[22] = opcode;
      slot->bytes[23] = result;
      if (data.size() > 24) std::memcpy(slot->bytes + 24, data.data() + 24, data.size() - 24);
      // Its time only orders it against delayed items; with none waiting,
      // every later one is due after it anyway.
      slot->due_ms = queue_.empty() ? 0 : platform::clock().NowMs();
      PublishSlotLocked();
      return;
    }
  }
  std::vector<uint8_t> record(size, 0);
  record[CMD_MES_OFF_KIND] = CMD_KIND_REPLY;
  for (int i = 0; i < 4; ++i) record[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(size >> (8 * i));
  record[22] = opcode;
  record[23] = result;
  for (size_t i = 24; i < data.size(); ++i) record[i] = data[i];
  QueueLocked(Item{platform::clock().NowMs() + delay, std::move(record), {}});
}

DeliveryScheduler::Slot* DeliveryScheduler::FreeSlotLocked() {
  if (!overflow_.empty()) return nullptr;  // they go first
  if (tail_ - head_seen_ >= kRingSlots) {
    head_seen_ = ring_head_.load(std::memory_order_acquire);
    if (tail_ - head_seen_ >= kRingSlots) return nullptr;
  }
  Slot* slot = &ring_[tail_ % kRingSlots];
  slot->stops = stops_;
  slot->item.reset();
  return slot;
}

void DeliveryScheduler::PublishSlotLocked() {
  ring_tail_.store(++tail_, std::memory_order_release);
  CountQueuedLocked();
  if (run_sleeping_) cv_.notify_all();
}

void DeliveryScheduler::QueueLocked(Item item) {
  item.stops = stops_;
  if (item.due_ms <= platform::clock().NowMs()) {
    if (Slot* slot = FreeSlotLocked()) {
      slot->due_ms = item.due_ms;
      slot->item = std::make_unique<Item>(std::move(item));
      PublishSlotLocked();
      return;
    }
    overflow_.push_back(std::move(item));
    overflowed_.store(overflow_.size(), std::memory_order_release);
  } else {
    const uint64_t due = item.due_ms;
    queue_.emplace(due, std::move(item));
    next_due_.store(queue_.begin()->first, std::memory_order_release);
  }
  CountQueuedLocked();
  if (run_sleeping_) cv_.notify_all();
}

void DeliveryScheduler::DriverStoppedLocked() {
  ++stops_;
  changes_.fetch_add(1, std::memory_order_release);
}

void DeliveryScheduler::SetHandlerLocked(CMD_AsyncMesCallback handler, void* user,
                                         std::unique_lock<std::mutex>& lock) {
  handler_ = handler;
  user_ = user;
  const uint64_t change = changes_.fetch_add(1, std::memory_order_release) + 1;
  // A handler unregistering itself from within a delivery does not wait.
  if (handler || std::this_thread::get_id() == thread_.get_id()) return;
  // The delivery thread takes up the change between two deliveries, so once
  // it has, no call of the old handler is in progress or to come. Wake it
  // should it be waiting for work.
  CountQueuedLocked();
  if (run_sleeping_) cv_.notify_all();
  ++change_waiters_;
  cv_.wait(lock, [&] { return taken_changes_ >= change || stopping_; });
  --change_waiters_;
}

void DeliveryScheduler::RefreshHandler() {
  std::lock_guard<std::mutex> g(mutex_);
  run_handler_ = handler_;
  run_user_ = user_;
  run_stops_ = stops_;
  run_changes_ = changes_.load(std::memory_order_relaxed);
  taken_changes_ = run_changes_;
  if (change_waiters_ > 0) cv_.notify_all();
}

void DeliveryScheduler::DeliverRecord(uint8_t* bytes, uint64_t stops) {
  if (changes_.load(std::memory_order_acquire) != run_changes_) RefreshHandler();
  if (run_handler_ && stops == run_stops_)
    run_handler_(reinterpret_cast<CMD_ASYNC_MES*>(bytes), run_user_);
}

void DeliveryScheduler::Deliver(Item& item) {
  if (item.action) {
    item.action();
    return;
  }
  // Reports go out in a buffer of at least the header size, as the library
  // owns them only for the duration of the call.
  std::vector<uint8_t>& rec = item.record;
  if (rec.size() < CMD_MES_HEADER_SIZE) rec.resize(CMD_MES_HEADER_SIZE, 0);
  DeliverRecord(rec.data(), item.stops);
}

void DeliveryScheduler::DeliverQueued(uint64_t limit, uint64_t head,
                                      std::unique_lock<std::mutex>& lock) {
  std::vector<Item> batch;
  platform::LockSpinning(lock);
  // What overflowed came after everything in the ring: it goes out once the
  // ring is empty, each item behind the delayed ones due before it.
  if (head == tail_) {
    for (Item& item : overflow_) {
      while (!queue_.empty() && queue_.begin()->first <= item.due_ms) {
        batch.push_back(std::move(queue_.begin()->second));
        queue_.erase(queue_.begin());
      }
      batch.push_back(std::move(item));
    }
    overflow_.clear();
    overflowed_.store(0, std::memory_order_release);
  }
  while (!queue_.empty() && queue_.begin()->first <= limit) {
    batch.push_back(std::move(queue_.begin()->second));
    queue_.erase(queue_.begin());
  }
  next_due_.store(queue_.empty() ? UINT64_MAX : queue_.begin()->first, std::memory_order_release);
  delivering_ = true;
  lock.unlock();
  for (Item& item : batch) Deliver(item);
  delivering_ = false;
}

void DeliveryScheduler::Run() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  RefreshHandler();
  uint64_t head = 0;
  while (!stopping_.load(std::memory_order_relaxed)) {
    // Taken before looking: whatever is queued after it changes it.
    const uint64_t seen = queued_.load(std::memory_order_acquire);
    // A changed handler is taken up between deliveries (an unregistering
    // caller waits for it).
    if (changes_.load(std::memory_order_acquire) != run_changes_) RefreshHandler();
    if (head != ring_tail_.load(std::memory_order_acquire)) {
      Slot& slot = ring_[head % kRingSlots];
      if (next_due_.load(std::memory_order_acquire) <= slot.due_ms) {
        // Delayed items due no later than this one go first.
        DeliverQueued(slot.due_ms, head, lock);
        continue;
      }
      if (slot.item)
        Deliver(*slot.item);
      else
        DeliverRecord(slot.bytes, slot.stops);
      ring_head_.store(++head, std::memory_order_release);
    } else if (const uint64_t due = next_due_.load(std::memory_order_acquire);
               overflowed_.load(std::memory_order_acquire) != 0 ||
               (due != UINT64_MAX && due <= platform::clock().NowMs())) {
      DeliverQueued(platform::clock().NowMs(), head, lock);
    } else {
      // Nothing is due: a command usually follows at once, so look for it
      // briefly before sleeping.
      if (platform::SpinBriefly([&] { return queued_.load(std::memory_order_acquire) != seen; }))
        continue;
      platform::LockSpinning(lock);
      run_sleeping_ = true;
      const auto woken = [&] {
        return stopping_ || queued_.load(std::memory_order_relaxed) != seen;
      };
      if (queue_.empty()) {
        cv_.wait(lock, woken);
      } else {
        // Wake when the time comes, something is queued, or we stop.
        platform::clock().WaitUntil(cv_, lock, queue_.begin()->first, woken);
      }
      run_sleeping_ = false;
      lock.unlock();
      continue;
    }
    if (idle_waiters_.load() > 0) {
      platform::LockSpinning(lock);
      cv_.notify_all();
      lock.unlock();
    }
  }
}

bool DeliveryScheduler::IdleLocked() {
  return !delivering_ && ring_head_.load() == tail_ && overflow_.empty() &&
         (queue_.empty() || queue_.begin()->first > platform::clock().NowMs());
}

void DeliveryScheduler::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++idle_waiters_;
  // Real-time bound: a handler that never returns must not hang a test run.
  cv_.wait_for(lock, std::chrono::seconds(10), [&] { return IdleLocked(); });
  --idle_waiters_;
}

}  // namespace sim
