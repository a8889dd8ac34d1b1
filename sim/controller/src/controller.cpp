#include "sim/controller.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <filesystem>

#include "cmdlib/flash.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/hid_monitor.h"
#include "sim/report.h"

namespace sim {
namespace {

// The command code each call is answered with. Calls absent here (driver
// handling, configuration of the serial link, the interface text) get no
// answer from the board; neither do the soft reset and the NXP boot loader
// request, after which the board's parts restart.
const std::unordered_map<std::string_view, uint8_t>& Opcodes() {
  static const std::unordered_map<std::string_view, uint8_t> table = {
      {"CMD_Init", CMD_OP_INIT},
      {"CMD_SetSystemState", CMD_OP_SET_SYSTEM_STATE},
      {"CMD_GetSystemState", CMD_OP_GET_SYSTEM_STATE},
      {"CMD_SetMode", CMD_OP_SET_MODE},
      {"CMD_GetMode", CMD_OP_GET_MODE},
      {"CMD_ExecCalibration", CMD_OP_EXEC_CALIBRATION},
      {"CMD_SetDSInversionMode", CMD_OP_SET_DS_INVERSION_MODE},
      {"CMD_GetDSInversionMode", CMD_OP_GET_DS_INVERSION_MODE},
      {"CMD_GetTouchIdMaxNum", CMD_OP_GET_TOUCH_ID_MAX_NUM},
      {"CMD_SetTouchIdMaxNum", CMD_OP_SET_TOUCH_ID_MAX_NUM},
      {"CMD_SetParamExtId", CMD_OP_SET_PARAM_EXT_ID},
      {"CMD_GetParamExtId", CMD_OP_GET_PARAM_EXT_ID},
      {"CMD_EnterFlashUpdate", CMD_OP_ENTER_FLASH_UPDATE},
      {"CMD_EraseSector", CMD_OP_ERASE_SECTOR},
      {"CMD_SendFlashData", CMD_OP_SEND_FLASH_DATA},
      {"CMD_WriteVerifyData", CMD_OP_WRITE_VERIFY_DATA_ARM},
      {"CMD_SetScanConfig", CMD_OP_SET_SCAN_CONFIG},
      {"CMD_GetScanConfig", CMD_OP_GET_SCAN_CONFIG},
      {"CMD_SetReportConfig", CMD_OP_SET_REPORT_CONFIG},
      {"CMD_GetReportConfig", CMD_OP_GET_REPORT_CONFIG},
      {"CMD_SetPenModeConfig", CMD_OP_SET_PEN_MODE_CONFIG},
      {"CMD_GetPenModeConfig", CMD_OP_GET_PEN_MODE_CONFIG},
      {"CMD_SetTouchDetectParam", CMD_OP_SET_TOUCH_DETECT_PARAM},
      {"CMD_GetTouchDetectParam", CMD_OP_GET_TOUCH_DETECT_PARAM},
      {"CMD_SetTouchIDParam", CMD_OP_SET_TOUCH_ID_PARAM},
      {"CMD_GetTouchIDParam", CMD_OP_GET_TOUCH_ID_PARAM},
      {"CMD_ScanControl", CMD_OP_SCAN_CONTROL},
      {"CMD_GetDcDump", CMD_OP_GET_DC_DUMP},
      {"CMD_SetReportPeriod", CMD_OP_SET_REPORT_PERIOD},
      {"CMD_GetReportPeriod", CMD_OP_GET_REPORT_PERIOD},
      {"CMD_WriteReg", CMD_OP_WRITE_REG},
      {"CMD_Reset", CMD_OP_RESET_LINE},
      {"CMD_OSCStart", CMD_OP_OSC_START},
      {"CMD_SetBoundaryCheck", CMD_OP_SET_BOUNDARY_CHECK},
      {"CMD_SetMapDataMode", CMD_OP_SET_MAP_DATA_MODE},
      {"CMD_LPCSetConfig", CMD_OP_LPC_SET_CONFIG},
      {"CMD_LPCSetScreen", CMD_OP_LPC_SET_SCREEN},
      {"CMD_GetVersion", CMD_OP_GET_VERSION},
      {"CMD_EnterFlashUpdateARM", CMD_OP_ENTER_FLASH_UPDATE_ARM},
      {"CMD_EraseSectorARM", CMD_OP_ERASE_SECTOR_ARM},
      {"CMD_SendFlashDataARM", CMD_OP_SEND_FLASH_DATA_ARM},
      {"CMD_WriteVerifyDataARM", CMD_OP_WRITE_VERIFY_DATA_ARM},
      {"CMD_UpdateFinishARM", CMD_OP_UPDATE_FINISH_ARM},
  };
  return table;
}

// Calls the library accepts without a started driver.
bool NeedsNoDriver(std::string_view n) {
  return n == "CMD_SetSerialMode" || n == "CMD_SetCallbackAsyncMes" || n == "CMD_DriverStart" ||
         n == "CMD_DriverStop" || n == "CMD_DriverClose" || n == "CMD_GetAPIInfo";
}

void Put16(std::vector<uint8_t>& d, size_t off, uint32_t v) {
  if (d.size() < off + 2) d.resize(off + 2, 0);
  d[off] = static_cast<uint8_t>(v);
  d[off + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& d, size_t off, uint32_t v) {
  Put16(d, off, v & 0xFFFF);
  Put16(d, off + 2, v >> 16);
}
void Put8(std::vector<uint8_t>& d, size_t off, uint32_t v) {
  if (d.size() < off + 1) d.resize(off + 1, 0);
  d[off] = static_cast<uint8_t>(v);
}
// Fixed-point fields of the parameter set; values out of range saturate
// (script values reach here unchecked).
int16_t Fixed(double v, double scale) {
  return static_cast<int16_t>(std::clamp(v * scale, -32768.0, 32767.0));
}
uint16_t FixedU(double v, double scale) {
  return static_cast<uint16_t>(std::clamp(v * scale, 0.0, 65535.0));
}

// How often the boot loader looks for a copied image.
constexpr uint32_t kBootDrivePollMs = 100;

// What the NXP part holds before its first update: a recognisable pattern.
std::vector<uint8_t> FactoryNxpImage() {
  std::vector<uint8_t> image(4096);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 7);
  return image;
}

}  // namespace

Controller::Controller()
    : ring_(new Slot[kRingSlots]),
      flash_(kArmFlashSize, 0xFF),
      staged_(kArmFlashSize, 0xFF),
      nxp_image_(FactoryNxpImage()) {
  thread_ = std::thread([this] { Run(); });
}

Controller::~Controller() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> g(mutex_);
  CloseBootDriveLocked();
}

void Controller::SetHidListener(HidListener listener) {
  std::lock_guard<std::mutex> g(mutex_);
  hid_listener_ = std::move(listener);
}

void Controller::SetEventListener(EventListener listener) {
  std::lock_guard<std::mutex> g(mutex_);
  event_listener_ = std::move(listener);
}

int32_t Controller::Handle(cmdlib::Call& call) {
  // Another caller, or the delivery thread after a batch, may hold it briefly.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  platform::LockSpinning(lock);
  // The record of calls keeps the latest kMaxRecordedCalls: a long session
  // (the default simulator lives as long as the program) must not grow
  // without bound.
  if (calls_.size() >= kMaxRecordedCalls) calls_.pop_front();
  cmdlib::Call& copy = calls_.emplace_back(call);
  copy.out_byte = nullptr;
  copy.out_text = nullptr;

  // The test hooks are empty in normal use; skip their lookups then.
  if (auto it = fail_next_.empty() ? fail_next_.end() : fail_next_.find(call.name);
      it != fail_next_.end() && !it->second.empty()) {
    int32_t code = it->second.front();
    it->second.erase(it->second.begin());
    return code;
  }
  if (!started_ && !NeedsNoDriver(call.name)) return CMD_COM_NOT_YET_READY;

  std::vector<uint8_t> data;
  uint8_t opcode = 0;
  bool answer = false;
  int32_t rc = Act(call, data, opcode, answer);
  if (rc != CMD_SUCCESS || !answer) return rc;

  uint8_t result = 0;
  if (opcode >= CMD_OP_ENTER_FLASH_UPDATE_ARM && opcode <= CMD_OP_UPDATE_FINISH_ARM)
    ActFlash(call, result);
  if (auto it = answer_with_.empty() ? answer_with_.end() : answer_with_.find(call.name);
      it != answer_with_.end() && it->second.second > 0) {
    result = it->second.first;
    if (--it->second.second == 0) answer_with_.erase(it);
  }
  const bool withheld = !withhold_.empty() && [&] {
    auto it = withhold_.find(call.name);
    return it != withhold_.end() && it->second;
  }();
  if (!withheld) QueueReply(call.name, opcode, result, data);
  return rc;
}

int32_t Controller::Act(cmdlib::Call& c, std::vector<uint8_t>& d, uint8_t& opcode, bool& answer) {
  const std::string_view n = c.name;
  auto arg = [&](size_t i) { return i < c.args.size() ? c.args[i] : 0; };
  if (auto it = Opcodes().find(n); it != Opcodes().end()) {
    opcode = it->second;
    answer = true;
  }
  // The flash commands are the bulk of the traffic; ActFlash does their work.
  if (opcode >= CMD_OP_ENTER_FLASH_UPDATE_ARM && opcode <= CMD_OP_UPDATE_FINISH_ARM) return CMD_SUCCESS;
  if (n == "CMD_SetSerialMode") {
    if (arg(0) < 0 || arg(0) > 3) return CMD_INVALID_PARAM;
    serial_mode_ = static_cast<int32_t>(arg(0));
  } else if (n == "CMD_SetCallbackAsyncMes") {
    handler_ = c.handler;
    user_ = c.user;
    changes_.fetch_add(1, std::memory_order_release);
  } else if (n == "CMD_DriverStart") {
    if (started_) return CMD_ALREADY_OPENED;
    open_ = true;
    started_ = true;
  } else if (n == "CMD_DriverStop") {
    // Stopping a stopped driver is harmless; answers not yet delivered are lost.
    started_ = false;
    ++stops_;
    changes_.fetch_add(1, std::memory_order_release);
  } else if (n == "CMD_DriverClose") {
    started_ = false;
    open_ = false;
  } else if (n == "CMD_GetAPIInfo") {
    if (c.out_text) std::snprintf(c.out_text, 255, "CMD simulated controller interface 1.0 (Velka)");
  } else if (n == "CMD_SetSystemState") {
    system_state_ = static_cast<uint8_t>(arg(0));
    auto_flag_ = static_cast<uint8_t>(arg(1));
    state_time_ = static_cast<uint16_t>(arg(2));
  } else if (n == "CMD_GetSystemState") {
    Put8(d, 26, system_state_);
    Put8(d, 27, auto_flag_);
    Put16(d, 28, state_time_);
  } else if (n == "CMD_SetMode") {
    mode_ = static_cast<uint8_t>(arg(0));
  } else if (n == "CMD_GetMode") {
    Put8(d, 26, mode_);
  } else if (n == "CMD_SetDSInversionMode") {
    inversion_ = static_cast<uint8_t>(arg(0));
  } else if (n == "CMD_GetDSInversionMode") {
    Put8(d, 26, inversion_);
  } else if (n == "CMD_SetTouchIdMaxNum") {
    touch_max_ = static_cast<uint8_t>(arg(0));
  } else if (n == "CMD_GetTouchIdMaxNum") {
    Put8(d, 24, touch_max_);
  } else if (n == "CMD_SetParamExtId") {
    auto r = [&](size_t i) { return i < c.reals.size() ? c.reals[i] : 0.0; };
    param_ext_.clear();
    std::vector<uint8_t>& p = param_ext_;
    Put16(p, 25, static_cast<uint16_t>(Fixed(r(0), 256)));
    Put16(p, 27, static_cast<uint16_t>(Fixed(r(1), 256)));
    Put16(p, 29, static_cast<uint16_t>(Fixed(r(2), 256)));
    Put16(p, 31, static_cast<uint16_t>(Fixed(r(3), 512)));
    Put8(p, 33, static_cast<uint8_t>(arg(0)));
    Put8(p, 34, static_cast<uint8_t>(arg(1)));
    Put8(p, 35, static_cast<uint8_t>(arg(2)));
    // The rest of the set, as the script runner's parameter report reads it.
    Put8(p, 36, static_cast<uint8_t>(arg(3)));
    Put8(p, 37, static_cast<uint8_t>(arg(4)));
    Put16(p, 38, FixedU(r(4), 256));
    Put16(p, 40, FixedU(r(5), 256));
    Put16(p, 42, static_cast<uint16_t>(Fixed(r(6), 256)));
    Put16(p, 44, static_cast<uint16_t>(Fixed(r(7), 256)));
    Put16(p, 46, static_cast<uint16_t>(arg(5)));
    Put16(p, 48, static_cast<uint16_t>(arg(6)));
    Put16(p, 50, static_cast<uint16_t>(Fixed(r(8), 256)));
    Put16(p, 52, static_cast<uint16_t>(Fixed(r(9), 256)));
  } else if (n == "CMD_SetReportPeriod") {
    report_period_[0] = static_cast<int32_t>(arg(0));
    report_period_[1] = static_cast<int32_t>(arg(1));
    report_period_[2] = static_cast<int32_t>(arg(2));
  } else if (n == "CMD_GetReportPeriod") {
    // External sync flag, then the active and idle periods in microseconds.
    Put8(d, 26, static_cast<uint32_t>(report_period_[0]));
    Put32(d, 27, static_cast<uint32_t>(report_period_[1]));
    Put32(d, 31, static_cast<uint32_t>(report_period_[2]));
  } else if (n == "CMD_GetParamExtId") {
    d = param_ext_;
    if (d.size() < 36) d.resize(36, 0);
  } else if (n == "CMD_SetScanConfig") {
    scan_sync_ = static_cast<uint8_t>(arg(0));
    scan_active_ = static_cast<uint32_t>(arg(1));
    scan_idle_ = static_cast<uint32_t>(arg(2));
  } else if (n == "CMD_GetScanConfig") {
    Put8(d, 26, scan_sync_);
    Put32(d, 27, scan_active_);
    Put32(d, 31, scan_idle_);
  } else if (n == "CMD_SetReportConfig") {
    report_touch_num_ = static_cast<uint8_t>(arg(0));
  } else if (n == "CMD_GetReportConfig") {
    Put8(d, 26, report_touch_num_);
  } else if (n == "CMD_SetPenModeConfig") {
    pen_time_ = static_cast<uint16_t>(arg(0));
  } else if (n == "CMD_GetPenModeConfig") {
    Put16(d, 26, pen_time_);
  } else if (n == "CMD_SetTouchDetectParam") {
    for (size_t i = 0; i < 7; ++i) detect_[i] = static_cast<int32_t>(arg(i));
  } else if (n == "CMD_GetTouchDetectParam") {
    Put8(d, 26, static_cast<uint32_t>((detect_[4] ? 1 : 0) | (detect_[5] ? 2 : 0)));
    Put8(d, 27, static_cast<uint32_t>(detect_[6]));
    for (size_t i = 0; i < 4; ++i) Put8(d, 28 + i, static_cast<uint32_t>(detect_[i]));
  } else if (n == "CMD_SetTouchIDParam") {
    id_appc_x_ = static_cast<uint8_t>(arg(0));
    id_appc_y_ = static_cast<uint8_t>(arg(1));
    id_smoothing_ = static_cast<uint8_t>(arg(2));
    id_cord_s_ = static_cast<uint16_t>(arg(3));
    id_cord_d_ = static_cast<uint16_t>(arg(4));
  } else if (n == "CMD_GetTouchIDParam") {
    Put8(d, 26, id_appc_x_);
    Put8(d, 27, id_appc_y_);
    Put8(d, 28, id_smoothing_);
    Put16(d, 29, id_cord_s_);
    Put16(d, 31, id_cord_d_);
  } else if (n == "CMD_GetVersion") {
    Put32(d, 26, version_[0]);
    Put32(d, 30, version_[1]);
    Put32(d, 42, version_[2]);
  } else if (n == "CMD_WriteReg") {
    registers_[static_cast<uint16_t>(arg(0) << 8 | arg(1))] = static_cast<uint8_t>(arg(2));
  } else if (n == "CMD_ReadReg") {
    uint8_t v = registers_[static_cast<uint16_t>(arg(0) << 8 | arg(1))];
    if (c.out_byte) *c.out_byte = v;
    // The board sends the value it read as a register report as well.
    Report r(CMD_KIND_REGISTER, 25);
    r.U8(22, static_cast<uint8_t>(arg(0))).U8(23, static_cast<uint8_t>(arg(1))).U8(24, v);
    QueueLocked(Item{platform::clock().NowMs(), std::move(r.bytes()), {}});
  } else if (n == "CMD_SoftReset") {
    if (static_cast<uint32_t>(arg(0)) != CMD_FLASH_KEY_CODE) return CMD_INVALID_PARAM;
    // The board restarts: its USB interface leaves and comes back.
    uint64_t now = platform::clock().NowMs();
    ScheduleHid(now + 10, false);
    ScheduleHid(now + 10 + reset_absence_ms_, true);
  } else if (n == "CMD_EnterFlashUpdateLPCModeIAP") {
    OpenBootDriveLocked();
    QueueLocked(Item{platform::clock().NowMs(), {}, [this] {
                       EventListener l;
                       {
                         std::lock_guard<std::mutex> g(mutex_);
                         l = event_listener_;
                       }
                       if (l) l("lpc-iap");
                     }});
  }
  return CMD_SUCCESS;
}

// The flash protocol of the ARM update: unlock with the key, erase sectors 4
// to 7, stage 32-byte chunks, program and verify them per block, finish.
// A refused step is answered with result 1.
int32_t Controller::ActFlash(cmdlib::Call& c, uint8_t& result) {
  const std::string_view n = c.name;
  auto arg = [&](size_t i) { return i < c.args.size() ? c.args[i] : 0; };
  result = 1;
  if (n == "CMD_EnterFlashUpdateARM") {
    flash_unlocked_ = static_cast<uint32_t>(arg(0)) == CMD_FLASH_KEY_CODE;
    flash_finished_ = false;
    if (flash_unlocked_) result = 0;
    return 0;
  }
  if (!flash_unlocked_) return 0;
  if (n == "CMD_EraseSectorARM") {
    int64_t s = arg(0);
    if (s < kFirstImageSector || s >= kFirstImageSector + kArmFlashSize / kArmSectorSize) return 0;
    uint32_t base = static_cast<uint32_t>(s - kFirstImageSector) * kArmSectorSize;
    std::fill(flash_.begin() + base, flash_.begin() + base + kArmSectorSize, 0xFF);
    // Chunks staged before the erase belong to an earlier update: a block
    // whose chunks went missing must not verify with old data.
    std::fill(staged_.begin() + base, staged_.begin() + base + kArmSectorSize, 0xFF);
    result = 0;
  } else if (n == "CMD_SendFlashDataARM") {
    uint32_t off = static_cast<uint32_t>(arg(0));
    if (c.data.size() != 32 || off % 32 != 0 || off + 32 > kArmFlashSize) return 0;
    if (cmdlib::FlashChecksum(c.data.data(), 32) != static_cast<uint8_t>(arg(1))) return 0;
    std::copy(c.data.begin(), c.data.end(), staged_.begin() + off);
    result = 0;
  } else if (n == "CMD_WriteVerifyDataARM") {
    uint32_t off = static_cast<uint32_t>(arg(0));
    uint32_t len = static_cast<uint32_t>(arg(2));
    if (off % 256 != 0 || len == 0 || len > 256 || off + 256 > kArmFlashSize) return 0;
    // Programming can only clear bits of erased flash.
    for (uint32_t i = 0; i < 256; ++i) flash_[off + i] &= staged_[off + i];
    if (cmdlib::FlashChecksum(&flash_[off], len) != static_cast<uint8_t>(arg(1))) return 0;
    result = 0;
  } else if (n == "CMD_UpdateFinishARM") {
    flash_unlocked_ = false;
    flash_finished_ = true;
    SaveFlashedImage();
    result = 0;
  }
  return 0;
}

void Controller::SaveFlashedImage() {
  std::string dir = StateDir();
  if (platform::MakeDirs(dir)) platform::WriteFile(dir + "/arm.bin", flash_);
}

// The board's USB HID interface leaves or arrives: the listener hears it, and
// every hidraw monitor of the process sees it with the controller's ids.
void Controller::ScheduleHid(uint64_t due_ms, bool arrived) {
  QueueLocked(Item{due_ms, {}, [this, arrived] {
                     HidListener l;
                     {
                       std::lock_guard<std::mutex> g(mutex_);
                       l = hid_listener_;
                     }
                     const platform::UsbIds ids = platform::ControllerUsbIds();
                     platform::InjectSimulatedHid(arrived, ids.vendor, ids.products[0],
                                                  "sim:controller");
                     if (l) l(arrived);
                   }});
}

// The NXP boot loader enumerates as a removable drive after a while; a file
// "UpdateFile.bin" closed after writing on it is taken as the new image.
void Controller::OpenBootDriveLocked() {
  if (!boot_folder_.empty()) return;  // already in programming mode
  static std::atomic<unsigned> instances{0};
  const std::string folder = StateDir() + "/boot-drive-" + std::to_string(getpid()) + "-" +
                             std::to_string(instances++);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!platform::MakeDirs(folder)) return;
  if (boot_drive_.with_firmware) platform::WriteFile(folder + "/firmware.bin", nxp_image_);
  if (boot_drive_.preplace_update) platform::WriteFile(folder + "/UpdateFile.bin", {0xEE});
  boot_watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (boot_watch_fd_ >= 0)
    inotify_add_watch(boot_watch_fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
  boot_folder_ = folder;
  const uint64_t now = platform::clock().NowMs();
  platform::AddSimulatedDrive(folder, boot_drive_.label, boot_drive_.removable,
                              now + boot_drive_.delay_ms);
  QueueLocked(Item{now + kBootDrivePollMs, {}, [this] { PollBootDrive(); }});
}

void Controller::PollBootDrive() {
  std::lock_guard<std::mutex> g(mutex_);
  if (boot_folder_.empty() || stopping_) return;
  bool landed = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = boot_watch_fd_ >= 0 ? read(boot_watch_fd_, buf, sizeof buf) : -1;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + i);
      if (ev->len && std::strcmp(ev->name, "UpdateFile.bin") == 0) landed = true;
      i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  if (!landed) {
    QueueLocked(Item{platform::clock().NowMs() + kBootDrivePollMs, {},
                     [this] { PollBootDrive(); }});
    return;
  }
  if (auto image = platform::ReadFile(boot_folder_ + "/UpdateFile.bin")) {
    nxp_image_ = std::move(*image);
    const std::string dir = StateDir();
    if (platform::MakeDirs(dir)) platform::WriteFile(dir + "/nxp.bin", nxp_image_);
  }
  CloseBootDriveLocked();  // the boot loader restarts into the new image
}

void Controller::CloseBootDriveLocked() {
  if (boot_folder_.empty()) return;
  platform::RemoveSimulatedDrive(boot_folder_);
  if (boot_watch_fd_ >= 0) close(boot_watch_fd_);
  boot_watch_fd_ = -1;
  std::error_code ec;
  std::filesystem::remove_all(boot_folder_, ec);
  boot_folder_.clear();
}

void Controller::QueueReply(std::string_view name, uint8_t opcode, uint8_t result,
                            const std::vector<uint8_t>& data) {
  uint32_t delay = 0;
  if (!reply_delay_.empty())
    if (auto it = reply_delay_.find(name); it != reply_delay_.end()) delay = it->second;
  const size_t size = std::max<size_t>(24, data.size());
  if (delay == 0 && size <= kSlotBytes) {
    if (Slot* slot = FreeSlotLocked()) {
      // Built in place: the layout of Report::Reply.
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
  Report r = Report::Reply(opcode, result, size);
  for (size_t i = 24; i < data.size(); ++i) r.U8(i, data[i]);
  QueueLocked(Item{platform::clock().NowMs() + delay, std::move(r.bytes()), {}});
}

Controller::Slot* Controller::FreeSlotLocked() {
  if (!overflow_.empty()) return nullptr;  // they go first
  const uint64_t tail = ring_tail_.load(std::memory_order_relaxed);
  if (tail - head_seen_ >= kRingSlots) {
    head_seen_ = ring_head_.load(std::memory_order_acquire);
    if (tail - head_seen_ >= kRingSlots) return nullptr;
  }
  Slot* slot = &ring_[tail % kRingSlots];
  slot->stops = stops_;
  slot->item.reset();
  return slot;
}

void Controller::PublishSlotLocked() {
  // Callers write both only under the lock: plain stores do.
  ring_tail_.store(ring_tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  queued_.store(queued_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  if (run_sleeping_) cv_.notify_all();
}

void Controller::QueueLocked(Item item) {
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
  queued_.store(queued_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  if (run_sleeping_) cv_.notify_all();
}

void Controller::RefreshHandler() {
  std::lock_guard<std::mutex> g(mutex_);
  run_handler_ = handler_;
  run_user_ = user_;
  run_stops_ = stops_;
  run_changes_ = changes_.load(std::memory_order_relaxed);
}

void Controller::DeliverRecord(uint8_t* bytes, uint64_t stops) {
  if (changes_.load(std::memory_order_acquire) != run_changes_) RefreshHandler();
  if (run_handler_ && stops == run_stops_)
    run_handler_(reinterpret_cast<CMD_ASYNC_MES*>(bytes), run_user_);
}

void Controller::Deliver(Item& item) {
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

void Controller::DeliverQueued(uint64_t limit, uint64_t head,
                               std::unique_lock<std::mutex>& lock) {
  std::vector<Item> batch;
  platform::LockSpinning(lock);
  // What overflowed came after everything in the ring: it goes out once the
  // ring is empty, each item behind the delayed ones due before it.
  if (head == ring_tail_.load(std::memory_order_relaxed)) {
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

void Controller::Run() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  RefreshHandler();
  uint64_t head = 0;
  while (!stopping_.load(std::memory_order_relaxed)) {
    // Taken before looking: whatever is queued after it changes it.
    const uint64_t seen = queued_.load(std::memory_order_acquire);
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

// ---- test interface ----------------------------------------------------------

std::vector<cmdlib::Call> Controller::Calls() {
  std::lock_guard<std::mutex> g(mutex_);
  return std::vector<cmdlib::Call>(calls_.begin(), calls_.end());
}

size_t Controller::CountCalls(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                           [&](const cmdlib::Call& c) { return c.name == name; }));
}

void Controller::ClearCalls() {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.clear();
}

void Controller::FailNext(const std::string& name, int32_t code) {
  std::lock_guard<std::mutex> g(mutex_);
  fail_next_[name].push_back(code);
}

void Controller::AnswerWith(const std::string& name, uint8_t result, int times) {
  std::lock_guard<std::mutex> g(mutex_);
  answer_with_[name] = {result, times};
}

void Controller::SetReplyDelay(const std::string& name, uint32_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  reply_delay_[name] = ms;
}

void Controller::Withhold(const std::string& name, bool withhold) {
  std::lock_guard<std::mutex> g(mutex_);
  withhold_[name] = withhold;
}

void Controller::Inject(std::vector<uint8_t> record, uint32_t delay_ms, bool keep_length) {
  if (record.size() < CMD_MES_HEADER_SIZE) record.resize(CMD_MES_HEADER_SIZE, 0);
  if (!keep_length) {
    uint32_t n = static_cast<uint32_t>(record.size());
    for (int i = 0; i < 4; ++i) record[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  std::lock_guard<std::mutex> g(mutex_);
  QueueLocked(Item{platform::clock().NowMs() + delay_ms, std::move(record), {}});
}

bool Controller::IdleLocked() {
  return !delivering_ && ring_head_.load() == ring_tail_.load() && overflow_.empty() &&
         (queue_.empty() || queue_.begin()->first > platform::clock().NowMs());
}

bool Controller::Idle() {
  std::lock_guard<std::mutex> g(mutex_);
  return IdleLocked();
}

void Controller::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++idle_waiters_;
  // Real-time bound: a handler that never returns must not hang a test run.
  cv_.wait_for(lock, std::chrono::seconds(10), [&] { return IdleLocked(); });
  --idle_waiters_;
}

bool Controller::driver_started() {
  std::lock_guard<std::mutex> g(mutex_);
  return started_;
}
bool Controller::driver_open() {
  std::lock_guard<std::mutex> g(mutex_);
  return open_;
}
int32_t Controller::serial_mode() {
  std::lock_guard<std::mutex> g(mutex_);
  return serial_mode_;
}
std::vector<uint8_t> Controller::ArmFlash() {
  std::lock_guard<std::mutex> g(mutex_);
  return flash_;
}
bool Controller::flash_finished() {
  std::lock_guard<std::mutex> g(mutex_);
  return flash_finished_;
}
void Controller::SetVersion(uint32_t w1, uint32_t w2, uint32_t nxp) {
  std::lock_guard<std::mutex> g(mutex_);
  version_[0] = w1;
  version_[1] = w2;
  version_[2] = nxp;
}
void Controller::SetRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> g(mutex_);
  registers_[static_cast<uint16_t>(bank << 8 | reg)] = value;
}
uint8_t Controller::Register(uint8_t bank, uint8_t reg) {
  std::lock_guard<std::mutex> g(mutex_);
  return registers_[static_cast<uint16_t>(bank << 8 | reg)];
}
void Controller::SetResetAbsenceMs(uint32_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  reset_absence_ms_ = ms;
}
void Controller::SetBootDrive(const BootDrive& drive) {
  std::lock_guard<std::mutex> g(mutex_);
  boot_drive_ = drive;
}
std::string Controller::BootDriveFolder() {
  std::lock_guard<std::mutex> g(mutex_);
  return boot_folder_;
}
std::vector<uint8_t> Controller::NxpImage() {
  std::lock_guard<std::mutex> g(mutex_);
  return nxp_image_;
}

Controller& DefaultController() {
  static Controller* c = new Controller();  // lives to the end of the process
  return *c;
}

std::string StateDir() {
  if (const char* s = std::getenv("VELKA_SIM_STATE"); s && *s) return s;
  std::string data;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    data = x;
  } else {
    const char* home = std::getenv("HOME");
    data = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return data + "/velka/sim";
}

}  // namespace sim
