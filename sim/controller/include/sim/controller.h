// The simulated Velka controller board, as the command library reaches it.
//
// It answers every CMD_ call the way the board does: the call returns a result
// code at once, and the board's answer arrives later as a report record
// delivered to the registered handler on the simulator's own thread, one
// report at a time. It keeps the driver state, registers, the settings the
// getters read back, a 256 KiB ARM flash that the update protocol really
// writes (erase, checksummed chunks, write-verify), a firmware version, and
// its USB HID interface, which leaves and comes back on a soft reset (seen
// by the process's hidraw monitors), and the NXP boot loader: asked for, it
// shows up as a simulated removable drive holding "firmware.bin" and takes a
// copied "UpdateFile.bin" as its new NXP image.
//
// The test interface (below the divider) records every call, makes a named
// call fail, makes the board answer with a failure, delays or withholds
// answers, and injects any report.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmdlib/backend.h"

namespace sim {

inline constexpr uint32_t kArmFlashSize = 0x40000;  // 256 KiB
inline constexpr uint32_t kArmSectorSize = 0x10000;  // sectors 4 to 7 hold the image
inline constexpr uint32_t kFirstImageSector = 4;
// Calls the test interface remembers: several whole updates' worth.
inline constexpr size_t kMaxRecordedCalls = 65536;

class Controller : public cmdlib::Backend {
 public:
  Controller();
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  int32_t Handle(cmdlib::Call& call) override;
  bool Idle() override;

  // Notified when the board's USB HID interface arrives (true) or leaves.
  using HidListener = std::function<void(bool arrived)>;
  void SetHidListener(HidListener listener);
  // Notified for board events that other stand-ins act on ("lpc-iap": the
  // NXP boot loader was asked for).
  using EventListener = std::function<void(const std::string& event)>;
  void SetEventListener(EventListener listener);

  // ---- test interface ------------------------------------------------------
  std::vector<cmdlib::Call> Calls();
  size_t CountCalls(const std::string& name);
  void ClearCalls();
  // The next call of `name` returns `code` and is not acted on.
  void FailNext(const std::string& name, int32_t code);
  // The board answers the next `times` calls of `name` with result byte `result`.
  void AnswerWith(const std::string& name, uint8_t result, int times = 1);
  // Answers to `name` arrive `ms` later (clock in use).
  void SetReplyDelay(const std::string& name, uint32_t ms);
  // Calls of `name` get no answer at all.
  void Withhold(const std::string& name, bool withhold = true);
  // Delivers `record` to the handler after `delay_ms`; its length field is
  // set to its size unless `keep_length`.
  void Inject(std::vector<uint8_t> record, uint32_t delay_ms = 0, bool keep_length = false);
  // Returns when every answer that is due has been delivered.
  void WaitIdle();

  bool driver_started();
  bool driver_open();
  int32_t serial_mode();
  std::vector<uint8_t> ArmFlash();
  bool flash_finished();  // CMD_UpdateFinishARM accepted after a full write
  void SetVersion(uint32_t revision_word1, uint32_t revision_word2, uint32_t nxp_version);
  void SetRegister(uint8_t bank, uint8_t reg, uint8_t value);
  uint8_t Register(uint8_t bank, uint8_t reg);
  // How long the HID interface stays away after a soft reset.
  void SetResetAbsenceMs(uint32_t ms);

  // The NXP boot loader's drive as CMD_EnterFlashUpdateLPCModeIAP makes it
  // appear (a folder under StateDir()).
  struct BootDrive {
    uint32_t delay_ms = 1500;  // until the drive joins the drive list
    std::string label = "CRP DISABLD";
    bool removable = true;
    bool with_firmware = true;   // holds "firmware.bin"
    bool preplace_update = false;  // "UpdateFile.bin" is there already
  };
  void SetBootDrive(const BootDrive& drive);
  // The folder of the boot loader's drive; "" while there is none.
  std::string BootDriveFolder();
  // The NXP image the board holds (what the boot loader last took).
  std::vector<uint8_t> NxpImage();

 private:
  struct Item {
    uint64_t due_ms;
    std::vector<uint8_t> record;  // a report, or
    std::function<void()> action;  // something the board does
    // Driver stops before it was queued: a report from before the latest
    // stop is dropped.
    uint64_t stops = 0;
  };

  // Items due at once travel from the callers to the delivery thread through
  // a ring of fixed slots, in the order queued: no allocation and few shared
  // cache lines per answer, which is what an update's thousands of round
  // trips cost. A slot holds a reply the board builds itself, or an Item (an
  // action, a test's record). Items due later wait in queue_, and items
  // queued while the ring is full in overflow_.
  static constexpr size_t kRingSlots = 1024;
  static constexpr size_t kSlotBytes = 88;  // longer than any reply of the board's
  struct alignas(64) Slot {
    uint64_t due_ms = 0;
    uint64_t stops = 0;
    std::unique_ptr<Item> item;  // instead of `bytes`
    uint8_t bytes[kSlotBytes];   // a record; its length field tells how long
  };

  int32_t Act(cmdlib::Call& call, std::vector<uint8_t>& reply_data, uint8_t& opcode,
              bool& answer);
  int32_t ActFlash(cmdlib::Call& call, uint8_t& result);
  void QueueReply(std::string_view name, uint8_t opcode, uint8_t result,
                  const std::vector<uint8_t>& data);
  void QueueLocked(Item item);
  // The slot for the next item due at once; null while the ring is full or
  // items wait in overflow_.
  Slot* FreeSlotLocked();
  void PublishSlotLocked();
  void Run();
  // Hands out the delayed items due by `limit` and, once the ring is empty
  // (`head` is the delivery thread's place in it), what overflowed.
  void DeliverQueued(uint64_t limit, uint64_t head, std::unique_lock<std::mutex>& lock);
  void Deliver(Item& item);
  void DeliverRecord(uint8_t* bytes, uint64_t stops);
  void RefreshHandler();
  bool IdleLocked();
  void SaveFlashedImage();
  void OpenBootDriveLocked();
  void PollBootDrive();
  void CloseBootDriveLocked();
  void ScheduleHid(uint64_t due_ms, bool arrived);

  // Guards every field below but the atomics and the delivery thread's own
  // copies (run_*).
  std::mutex mutex_;
  // The delivery thread sleeps on it for the next item; WaitIdle for the end
  // of a delivery.
  std::condition_variable cv_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  bool run_sleeping_ = false;  // the delivery thread waits on cv_
  // A batch of delayed or overflowed items is being handed out.
  std::atomic<bool> delivering_{false};
  std::atomic<int> idle_waiters_{0};  // callers of WaitIdle
  std::multimap<uint64_t, Item> queue_;  // by due time; equal times keep their order
  std::deque<Item> overflow_;           // due at once, behind a full ring
  std::unique_ptr<Slot[]> ring_;
  uint64_t head_seen_ = 0;  // the callers' last look at ring_head_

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
  HidListener hid_listener_;
  EventListener event_listener_;
  bool open_ = false;
  bool started_ = false;
  int32_t serial_mode_ = 0;

  std::deque<cmdlib::Call> calls_;
  // By call name; looked up with the names' views.
  std::map<std::string, std::vector<int32_t>, std::less<>> fail_next_;
  std::map<std::string, std::pair<uint8_t, int>, std::less<>> answer_with_;
  std::map<std::string, uint32_t, std::less<>> reply_delay_;
  std::map<std::string, bool, std::less<>> withhold_;

  // Board settings the getters read back.
  uint8_t system_state_ = 2, auto_flag_ = 0;
  uint16_t state_time_ = 8333;
  uint8_t mode_ = 0, inversion_ = 0, touch_max_ = 10, report_touch_num_ = 10;
  uint8_t scan_sync_ = 0;
  uint32_t scan_active_ = 8333, scan_idle_ = 33333;
  uint16_t pen_time_ = 0;
  int32_t detect_[7] = {0, 0, 0, 0, 0, 0, 10};
  uint8_t id_appc_x_ = 0, id_appc_y_ = 0, id_smoothing_ = 1;
  uint16_t id_cord_s_ = 49, id_cord_d_ = 87;
  std::vector<uint8_t> param_ext_;  // raw reply bytes of the parameter set
  int32_t report_period_[3] = {0, 8333, 33333};  // sync flag, active and idle in microseconds
  uint32_t version_[3] = {0x00010006, 6, 0x11140106};
  std::map<uint16_t, uint8_t> registers_;
  uint32_t reset_absence_ms_ = 500;

  // ARM flash and the state of an update in progress.
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> staged_;
  bool flash_unlocked_ = false;
  bool flash_finished_ = false;

  // NXP image and boot loader drive.
  std::vector<uint8_t> nxp_image_;
  BootDrive boot_drive_;
  std::string boot_folder_;  // "" while the drive is absent
  int boot_watch_fd_ = -1;   // inotify on boot_folder_: a file closed after writing
};

// The simulator behind the default backend of the command library.
Controller& DefaultController();

// Folder where the simulator writes what it was flashed with
// ($VELKA_SIM_STATE, default $XDG_DATA_HOME/velka/sim).
std::string StateDir();

}  // namespace sim
