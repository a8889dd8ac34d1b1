// The simulated Velka controller board, as the command library reaches it.
//
// It answers every CMD_ call the way the board does: the call returns a result
// code at once, and the board's answer arrives later as a report record
// delivered to the registered handler on the simulator's own thread, one
// report at a time. Its parts, the way a device driver splits its interface
// from its protocol (src/):
//   board.h        the board model: answers a command synchronously
//                  (driver state, registers, settings, versions, ARM flash,
//                  NXP image);
//   delivery.h     the delivery scheduler: carries answers and events to the
//                  handler thread when they are due;
//   boot_drive.h   the NXP boot loader's removable drive;
//   hid_presence.h the USB HID interface leaving and returning on a reset;
//   map_scan.h     the DC map scan cycle (descriptor, dump, next scan);
//   test_hooks.h   what the test interface below records and changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmdlib/backend.h"

namespace sim {

inline constexpr uint32_t kArmFlashSize = 0x40000;  // 256 KiB

// The NXP boot loader's drive as CMD_EnterFlashUpdateLPCModeIAP makes it
// appear (a folder under StateDir()).
// On every entry into the programming mode the drive presents the board's
// current NXP flash as "firmware.bin"; deleting that file erases the flash
// (the file presented next time is empty), and a complete "UpdateFile.bin"
// becomes the new image, after which the boot loader restarts and the drive
// goes. A copy that was taken back (the file deleted again) leaves the drive
// in programming mode.
inline constexpr uint64_t kBootDriveCapacity = 512 * 1024;  // the NXP part's flash
struct BootDriveSettings {
  uint32_t delay_ms = 1500;  // until the drive joins the drive list
  std::string label = "CRP DISABLD";
  bool removable = true;
  bool with_firmware = true;     // holds "firmware.bin"
  bool preplace_update = false;  // "UpdateFile.bin" is there already
  uint64_t capacity = kBootDriveCapacity;  // size of the drive, in bytes
};

// What the board keeps of the settings the console and the scripts send,
// as the test interface reads it back.
struct BoardState {
  // CMD_Init's reverse flag (its line counts go to id_cord_s and id_cord_d).
  int32_t reverse_only = 0;
  uint8_t system_state = 2, auto_flag = 0;
  uint16_t state_time = 8333;
  uint8_t mode = 0, inversion = 0;
  uint8_t scan_sync = 0;
  uint32_t scan_active = 8333, scan_idle = 33333;
  uint8_t report_touch_num = 10, touch_max = 10;
  // Sync flag, active and idle period in microseconds.
  int32_t report_period[3] = {0, 8333, 33333};
  uint16_t pen_time = 0;
  // X gate A, X gate B, Y gate A, Y gate B, X Sqrt, Y Sqrt, maximum number.
  int32_t touch_detect[7] = {0, 0, 0, 0, 0, 0, 10};
  uint8_t id_appc_x = 0, id_appc_y = 0, id_smoothing = 1;
  // The sense coordinates (sense lines + 1) and the drive lines, which the
  // map descriptor reports: set by CMD_Init and CMD_SetTouchIDParam.
  uint16_t id_cord_s = 49, id_cord_d = 87;
  // The extraction parameters as last sent: 17 values in argument order.
  std::vector<double> param_ext;
  // The last calibration asked for.
  uint8_t cal_factor = 0, cal_mode = 0;
  uint16_t cal_frames = 0;
  int cal_count = 0;
  int32_t reset_line = 1, osc_start = 0, boundary_check = 1;
  uint8_t map_on = 0, map_ext_sync = 0;
  uint8_t lpc_config = 3, screen = 0;
  int32_t serial_mode = 0;
  uint8_t spi_clock = 1, i2c_clock = 0, i2c_address = 0;
  // The older flash forms: the last key, sector, offset and checksum.
  uint32_t flash_key = 0;
  uint8_t erased_sector = 0, flash_checksum = 0;
  uint16_t flash_offset = 0;
};

struct ControllerParts;

class Controller : public cmdlib::Backend {
 public:
  Controller();
  ~Controller() override;
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  int32_t Handle(cmdlib::Call& call) override;

  // Notified when the board's USB HID interface arrives (true) or leaves.
  using HidListener = std::function<void(bool arrived)>;
  void SetHidListener(HidListener listener);
  // Notified for board events that other stand-ins act on ("lpc-iap": the
  // NXP boot loader was asked for).
  using EventListener = std::function<void(const std::string& event)>;
  void SetEventListener(EventListener listener);

  // ---- test interface ------------------------------------------------------
  // Calls are named as the library names them ("CMD_Init").
  std::vector<cmdlib::Call> Calls();
  size_t CountCalls(const std::string& name);
  void ClearCalls();
  // The next call of `name` returns `code` and is not acted on.
  void FailNext(const std::string& name, int32_t code);
  // Every call of `name` from now on does so.
  void FailAlways(const std::string& name, int32_t code);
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
  // True when no report is being delivered and none is due.
  bool Idle();

  // The settings the board holds.
  BoardState State();
  bool driver_started();
  bool driver_open();
  int32_t serial_mode();
  std::vector<uint8_t> ArmFlash();
  bool flash_finished();  // CMD_UpdateFinishARM accepted after a full write
  void SetVersion(uint32_t revision_word1, uint32_t revision_word2, uint32_t nxp_version);
  void SetRegister(uint8_t bank, uint8_t reg, uint8_t value);
  uint8_t Register(uint8_t bank, uint8_t reg);
  // Largest map data report the board sends, in bytes with the header (at
  // most the library's largest record, the default); a map that does not
  // fit goes in several.
  void SetMapRecordSize(size_t bytes);
  // How long the HID interface stays away after a soft reset.
  void SetResetAbsenceMs(uint32_t ms);

  using BootDrive = BootDriveSettings;
  void SetBootDrive(const BootDrive& drive);
  BootDrive CurrentBootDrive();
  // The folder of the boot loader's drive; "" while there is none.
  std::string BootDriveFolder();
  // The drive goes as if its cable were pulled (whatever is being written
  // to it is lost); the boot loader stays in programming mode.
  void UnplugBootDrive();
  // Applies a fault script (see fault_script.h): "" when it was applied,
  // otherwise what is wrong with it (and nothing was applied).
  std::string ApplyFaults(const std::string& script);
  // The NXP image the board holds (what the boot loader last took).
  std::vector<uint8_t> NxpImage();

 private:
  std::unique_ptr<ControllerParts> parts_;
};

// The simulator behind the default backend of the command library.
Controller& DefaultController();

// Folder where the simulator writes what it was flashed with
// ($VELKA_SIM_STATE, default $XDG_DATA_HOME/velka/sim).
std::string StateDir();

}  // namespace sim
