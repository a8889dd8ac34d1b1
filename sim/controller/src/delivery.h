// The delivery scheduler of the simulated board: carries the board's answers
// and events to the registered handler on a thread of its own, one report at
// a time, each when it is due (clock in use).
//
// Items due at once travel from the callers to the delivery thread through
// a ring of fixed slots, in the order queued: no allocation and few shared
// cache lines per answer, which is what an update's thousands of round trips
// cost. A slot holds a reply built in place, or an Item (an action, a test's
// record). Items due later wait in queue_, and items queued while the ring is
// full in overflow_.
//
// Its mutex is the board's lock: the controller holds it while it acts on a
// call, and the *Locked members expect it held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cmd.h"

namespace sim {

class DeliveryScheduler {
 public:
  struct Item {
    uint64_t due_ms;
    std::vector<uint8_t> record;   // a report, or
    std::function<void()> action;  // something the board does
    // Driver stops before it was queued: a report from before the latest
    // stop is dropped.
    uint64_t stops = 0;
  };

  DeliveryScheduler();
  ~DeliveryScheduler();
  DeliveryScheduler(const DeliveryScheduler&) = delete;
  DeliveryScheduler& operator=(const DeliveryScheduler&) = delete;

  // Ends the delivery thread; nothing queued is delivered after it.
  void Stop();

  std::mutex& mutex() { return mutex_; }
  bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

  // A command reply with `data` (record offsets, from 24) `delay_ms` later.
  void QueueReplyLocked(uint8_t opcode, uint8_t result, const std::vector<uint8_t>& data,
                        uint32_t delay_ms);
  void QueueLocked(Item item);
  // The driver stopped: answers not yet delivered are lost.
  void DriverStoppedLocked();
  // Registers the handler. Unregistering (a null handler) returns once the
  // delivery thread has taken up the change between two deliveries, so no
  // report is being or will be delivered to the old one; `lock` is released
  // meanwhile.
  void SetHandlerLocked(CMD_AsyncMesCallback handler, void* user,
                        std::unique_lock<std::mutex>& lock);

  // True when no report is being delivered and none is due.
  bool IdleLocked();
  // Returns when every answer that is due has been delivered.
  void WaitIdle();

 private:
  static constexpr size_t kRingSlots = 1024;
  static constexpr size_t kSlotBytes = 88;  // longer than any reply of the board's
  struct alignas(64) Slot {
    uint64_t due_ms = 0;
    uint64_t stops = 0;
    std::unique_ptr<Item> item;  // instead of `bytes`
    uint8_t bytes[kSlotBytes];   // a record; its length field tells how long
  };

  // The slot for the next item due at once; null while the ring is full or
  // items wait in overflow_.
  Slot* FreeSlotLocked();
  void PublishSlotLocked();
  // Tells the delivery thread that something was queued.
  void CountQueuedLocked() { queued_.store(++queued_count_, std::memory_order_release); }
  void Run();
  // Hands out the delayed items due by `limit` and, once the ring is empty
  // (`head` is the delivery thread's place in it), what overflowed.
  void DeliverQueued(uint64_t limit, uint64_t head, std::unique_lock<std::mutex>& lock);
  void Deliver(Item& item);
  void DeliverRecord(uint8_t* bytes, uint64_t stops);
  void RefreshHandler();

  // Guards every field below but the atomics and the delivery thread's own
  // copies (run_*), and the board's state (see the controller).
  std::mutex mutex_;
  // The delivery thread sleeps on it for the next item; WaitIdle for the end
  // of a delivery, an unregistering caller for the end of a handler call.
  std::condition_variable cv_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool run_sleeping_ = false;  // the delivery thread waits on cv_
  // A batch of delayed or overflowed items is being handed out.
  std::atomic<bool> delivering_{false};
  std::atomic<int> idle_waiters_{0};  // callers of WaitIdle
  std::unique_ptr<Slot[]> ring_;      // set once, at construction

  // What the callers write on every call and the delivery thread reads only
  // under the lock, on a line of its own: a line that one core keeps writing
  // and another keeps reading passes between them on every access.
  alignas(64) std::multimap<uint64_t, Item> queue_;  // by due time; equal times keep their order
  std::deque<Item> overflow_;           // due at once, behind a full ring
  uint64_t head_seen_ = 0;  // the callers' last look at ring_head_
  // The callers' own copies of ring_tail_ and queued_, which they only
  // store: the delivery thread keeps reading those, so a caller's load of
  // them would often miss.
  uint64_t tail_ = 0;
  uint64_t queued_count_ = 0;

  // Written by callers (under the lock), watched by the delivery thread.
  alignas(64) std::atomic<uint64_t> ring_tail_{0};  // slots ever filled
  std::atomic<uint64_t> queued_{0};      // items ever queued, anywhere
  std::atomic<uint64_t> next_due_{UINT64_MAX};  // earliest due time in queue_
  std::atomic<size_t> overflowed_{0};    // items in overflow_
  // Bumped (under the lock) when the handler changes or the driver stops, so
  // that the delivery thread takes note without taking the lock.
  std::atomic<uint64_t> changes_{0};

  // Written by the delivery thread.
  alignas(64) std::atomic<uint64_t> ring_head_{0};  // slots ever handed out
  // The delivery thread's copy of the handler and the stop count.
  CMD_AsyncMesCallback run_handler_ = nullptr;
  void* run_user_ = nullptr;
  uint64_t run_stops_ = 0;
  uint64_t run_changes_ = 0;

  // Driver stops so far: a report queued before the latest stop is dropped.
  alignas(64) uint64_t stops_ = 0;
  CMD_AsyncMesCallback handler_ = nullptr;
  void* user_ = nullptr;
  // The last handler change the delivery thread has taken up, and the
  // unregistering callers waiting for theirs.
  uint64_t taken_changes_ = 0;
  int change_waiters_ = 0;
};

}  // namespace sim
