// A version-up panel for tests: records what the workers and the report
// handler do to it (its controls in `record`). Message boxes are answered at
// once.
//
// Its DriverStartStop really starts and stops the command library's driver
// with OnAsyncMes registered, so the simulated controller's answers flow
// through the real handler; ResetController follows the panel's Reset.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cmd.h"
#include "dc_map_output.h"
#include "async_report.h"
#include "panel_ops.h"
#include "platform/clock.h"
#include "recording_controls.h"

namespace testing_panel {

struct Box {
  std::string text;
  nubrio::MessageIcon icon;
  bool operator==(const Box&) const = default;
};

class FakePanel : public nubrio::PanelOps {
 public:
  // Log lines: "T text" queued with a time, "R text" untimed, "N text" at once.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> g(mutex_);
    return boxes_;
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }
  void Clear() {
    record.ClearHistory();
    std::lock_guard<std::mutex> g(mutex_);
    lines_.clear();
    boxes_.clear();
    events_.clear();
  }

  // The panel's controls.
  testing_controls::RecordingControls<> record;

  // Settings a test gives the panel.
  bool has_log_target = true;
  int32_t serial = CMD_SERIAL_SPI_LPC;
  int32_t mode = 1;  // ARM
  bool traditional = false;
  bool force_touch = false;
  std::string arm_path, nxp_path;  // the image paths Start stored
  bool driver_can_start = true;  // false: DriverStartStop never starts the driver

  bool HasLogTarget() override { return has_log_target; }
  void LogNow(const std::string& text, const platform::LocalTime&) override { Add("N " + text); }
  void LogResult(const std::string& text, int32_t code, const platform::LocalTime&) override {
    Add("N " + text + " -> " + std::to_string(code));
  }
  void LogQueued(const std::string& text, const platform::LocalTime&) override {
    Add("T " + text);
  }
  void LogQueuedRaw(const std::string& text) override { Add("R " + text); }

  framework::Controls& controls() override { return record; }
  void ShowMessage(const std::string& text, nubrio::MessageIcon icon) override {
    std::lock_guard<std::mutex> g(mutex_);
    boxes_.push_back({text, icon});
  }
  void ReadControls() override { Event("ReadControls"); }

  int32_t serial_mode() override { return serial; }
  int32_t device_mode() override { return mode; }
  bool traditional_format() override { return traditional; }
  bool force_touch_info() override { return force_touch; }
  bool driver_running() override {
    std::lock_guard<std::mutex> g(mutex_);
    return running_;
  }
  void set_driver_running(bool running) override {
    std::lock_guard<std::mutex> g(mutex_);
    running_ = running;
  }
  std::string arm_image_path() override { return arm_path; }
  std::string nxp_image_path() override { return nxp_path; }
  void set_update_success_pending() override { Event("UpdateSuccessPending"); }

  void DriverStartStop() override {
    if (driver_running()) {
      Event("DriverStop");
      if (CMD_DriverStop() == 0) set_driver_running(false);
      return;
    }
    Event("DriverStart");
    if (!driver_can_start) return;
    if (CMD_SetSerialMode(serial) != 0) return;
    CMD_SetCallbackAsyncMes(&nubrio::OnAsyncMes, static_cast<nubrio::PanelOps*>(this));
    if (CMD_DriverStart() != 0) return;
    set_driver_running(true);
  }
  void EnableUpdateControls(bool on) override { Event(on ? "Enable(1)" : "Enable(0)"); }
  void ResetController() override {
    Event("ResetController");
    if (!driver_running()) {
      DriverStartStop();
      platform::WaitMs(100);
    }
    CMD_SoftReset(CMD_FLASH_KEY_CODE);
    if (driver_running()) {
      DriverStartStop();
      platform::WaitMs(100);
    }
  }
  void EnableUpdateDialogStart() override { Event("EnableUpdateDialogStart"); }
  void CloseMainWindow() override { Event("CloseMainWindow"); }
  // Without a map output the handing over is recorded; with one the map
  // output takes the report.
  void DcMapDescriptor(const CMD_ASYNC_MES* mes) override {
    if (map_) return map_->DescriptorReply(mes);
    Event("DcMapDescriptor");
  }
  void DcMapData(const CMD_ASYNC_MES* mes) override {
    if (map_) return map_->MapData(mes);
    Event("DcMapData " + std::to_string(mes->bytes[CMD_MES_OFF_KIND]));
  }
  // Gives the panel a DC map output that logs through the panel and records
  // its commands as events; with `board_commands` it also sends them to the
  // command library.
  void UseMapOutput(bool board_commands = false) {
    map_commands_ = board_commands;
    map_ = std::make_unique<nubrio::console::CDcMapOutput>(map_owner_);
  }
  // The DC map flag clears (as DC Off would) just before the map report
  // this counts down to: 3 lets two map reports keep the cycle going and
  // the third end it. Below 0: always set.
  std::atomic<int> dc_map_reports{-1};

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> g(mutex_);
    lines_.push_back(std::move(line));
  }
  void Event(std::string e) {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back(std::move(e));
  }

  class MapOwner : public nubrio::console::DcMapOwner {
   public:
    explicit MapOwner(FakePanel& p) : p_(p) {}
    void LogQueued(const std::string& text, const platform::LocalTime& t) override {
      p_.LogQueued(text, t);
    }
    void LogQueuedRaw(const std::string& text) override { p_.LogQueuedRaw(text); }
    bool traditional_format() override { return p_.traditional_format(); }
    bool graph_on() override { return false; }
    bool dc_map_on() override {
      int left = p_.dc_map_reports.load();
      while (left > 0 && !p_.dc_map_reports.compare_exchange_weak(left, left - 1)) {
      }
      return left < 0 || left > 1;
    }
    bool graph_arrow_enabled() override { return false; }
    uint16_t graph_arrow_threshold() override { return 0; }
    nubrio::GraphSink* graph() override { return nullptr; }
    int32_t GetDcDump(uint8_t type, uint32_t count) override {
      p_.Event("GetDcDump(" + std::to_string(type) + ", " + std::to_string(count) + ")");
      return p_.map_commands_ ? CMD_GetDcDump(type, count) : 0;
    }
    void ScanControl(uint8_t on) override {
      p_.Event("ScanControl(" + std::to_string(on) + ")");
      if (p_.map_commands_) (void)CMD_ScanControl(on);
    }

   private:
    FakePanel& p_;
  };
  MapOwner map_owner_{*this};
  bool map_commands_ = false;
  std::unique_ptr<nubrio::console::CDcMapOutput> map_;

  std::mutex mutex_;  // guards everything below: workers and the handler call in
  bool running_ = false;
  std::vector<std::string> lines_;
  std::vector<Box> boxes_;
  std::vector<std::string> events_;
};

}  // namespace testing_panel
