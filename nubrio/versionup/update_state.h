// State shared between the version-up panel, the update workers and the
// controller's report handler. One per process.
//
// The handler runs on the command library's thread, the workers on their own;
// the single-byte flags are written by one side and read by the other, and
// the two events are the only synchronisation between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/sync.h"

namespace nubrio {

enum DeviceMode : int32_t { kDeviceNxp = 0, kDeviceArm = 1, kDeviceNxpArm = 2 };

class UpdateState {
 public:
  // The response event of the running ARM update: created by the worker,
  // signalled by the report handler, dropped when the worker ends. The
  // handler holds its own reference while it signals, so the worker may drop
  // it at any time.
  std::shared_ptr<platform::Event> response_event();
  void set_response_event(std::shared_ptr<platform::Event> ev);
  // The chain event of a combined update: created at Start, set by the ARM
  // worker's end step, awaited by the NXP worker.
  std::shared_ptr<platform::Event> chain_event();
  void set_chain_event(std::shared_ptr<platform::Event> ev);

  std::atomic<uint8_t> abort{0};
  // The result byte of the answer that set abort.
  std::atomic<uint8_t> abort_result{0};
  std::atomic<uint8_t> update_running{0};
  std::atomic<uint8_t> version_display_mode{0};
  std::atomic<uint8_t> arm_failed{0};
  std::atomic<uint8_t> nxp_failed{0};
  std::atomic<uint8_t> boot_loader_requested{0};
  // The boot loader's drive was found since the boot loader was asked for.
  std::atomic<uint8_t> boot_drive_seen{0};
  std::atomic<uint8_t> device_toggle{0};
  // Set by Cancel while an update runs: the worker's waits end at once and
  // the update ends as failed.
  std::atomic<uint8_t> cancelled{0};
  // Answers the report handler has signalled on the response event since the
  // ARM worker's start. The worker waits until every command it sent has
  // been answered, so an answer that lands between a wait and its reset is
  // neither lost nor taken for the next command's answer.
  std::atomic<uint32_t> answers{0};

  // The report handler's side of the response event: count the answer, then
  // wake the worker (no-op when no update created the event).
  void SignalResponse();

  // Cancel: releases a worker that waits for the controller.
  void CancelUpdate();

  // The controller's HID interface arriving and leaving. Of consecutive
  // arrivals without a removal between them, every other one counts (the
  // interface is announced twice when it returns): ArrivalCounts says
  // whether this one does; the panel calls ArrivalHandled once it has acted
  // on it. A removal makes the next arrival count.
  bool ArrivalCounts();
  void ArrivalHandled() { device_toggle = 1; }
  void Removed() { device_toggle = 0; }

  // Back to the start-up values (tests).
  void Reset();

 private:
  // On a cache line of its own: the worker polls `answers` and `cancelled`
  // while the handler takes this mutex for every answer, and sharing a line
  // would hand it back and forth between the two several times a round trip.
  alignas(64) std::mutex mutex_;  // guards response_event_ and chain_event_
  std::shared_ptr<platform::Event> response_event_;
  std::shared_ptr<platform::Event> chain_event_;
};

UpdateState& SharedUpdateState();

}  // namespace nubrio
