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
#include <mutex>
#include <string>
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

  int32_t Act(cmdlib::Call& call, std::vector<uint8_t>& reply_data, uint8_t& opcode,
              bool& answer);
  int32_t ActFlash(cmdlib::Call& call, uint8_t& result);
  void QueueReply(const std::string& name, uint8_t opcode, uint8_t result,
                  const std::vector<uint8_t>& data);
  void QueueLocked(Item item);
  void Run();
  void SaveFlashedImage();
  void OpenBootDriveLocked();
  void PollBootDrive();
  void CloseBootDriveLocked();
  void ScheduleHid(uint64_t due_ms, bool arrived);

  std::mutex mutex_;  // guards every field below and the queue
  // The delivery thread sleeps on it for the next item; WaitIdle for the end
  // of a delivery.
  std::condition_variable cv_;
  std::thread thread_;
  bool stopping_ = false;
  bool run_sleeping_ = false;  // the delivery thread waits on cv_
  // Written under the lock but read by the delivery thread without it after
  // a delivery, so that it takes the lock only for a waiting WaitIdle.
  std::atomic<bool> delivering_{false};
  std::atomic<int> idle_waiters_{0};  // callers of WaitIdle
  std::multimap<uint64_t, Item> queue_;  // by due time; equal times keep their order
  // Items ever queued; read without the lock. On a cache line of its own, as
  // the delivery thread keeps looking at it while callers queue.
  alignas(64) std::atomic<uint64_t> queued_{0};
  // Driver stops so far: a report queued before the latest stop is dropped.
  uint64_t stops_ = 0;
  // Bumped (under the lock) when the handler changes or the driver stops, so
  // that a delivery under way without the lock takes note.
  std::atomic<uint64_t> changes_{0};

  alignas(64) CMD_AsyncMesCallback handler_ = nullptr;  // off the line of queued_
  void* user_ = nullptr;
  HidListener hid_listener_;
  EventListener event_listener_;
  bool open_ = false;
  bool started_ = false;
  int32_t serial_mode_ = 0;

  std::deque<cmdlib::Call> calls_;
  std::map<std::string, std::vector<int32_t>> fail_next_;
  std::map<std::string, std::pair<uint8_t, int>> answer_with_;
  std::map<std::string, uint32_t> reply_delay_;
  std::map<std::string, bool> withhold_;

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
