// CTab2Dialog: the "Version Up" page. Image choice, Start / Cancel, progress,
// Version Check and Reset; the controller connection (driver start and stop,
// serial mode, report handler, the 100 ms log timer); the status lamp; the
// controller's return on USB after a reset. It also carries the diagnostic
// console's controls, hidden or right of the visible page.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <thread>

#include "framework/dialog.h"
#include "platform/hid_monitor.h"
#include "nubrio/versionup/panel_ops.h"
#include "nubrio/versionup/update_state.h"

namespace nubrio {

class CTivaraDlg;
class CUpdateFirmware;

namespace ids {
inline constexpr int kFileLabel = 1207;
inline constexpr int kLoadArm = 1119;
inline constexpr int kArmPercentSign = 1203;
inline constexpr int kStart = 1111;
inline constexpr int kCancel = 1211;
inline constexpr int kVersionCheck = 1115;
inline constexpr int kReset = 1212;
inline constexpr int kRadioNxp = 1201;
inline constexpr int kRadioArm = 1202;
inline constexpr int kRadioNxpArm = 1206;
inline constexpr int kNxpLabel = 1204;
inline constexpr int kLoadNxp = 1113;
inline constexpr int kDriveLabel = 1205;
inline constexpr int kDriveList = 1210;
inline constexpr int kNxpPercentSign = 1208;
inline constexpr int kAlwaysHidden = 1117;
inline constexpr int kDelete = 1209;
inline constexpr int kCommandList = 1020;
inline constexpr int kSend = 1032;
inline constexpr int kDcOnOff = 1040;
inline constexpr int kRegRead = 1047;
inline constexpr int kRegWrite = 1048;
inline constexpr int kSerialSpiElite = 1030;
inline constexpr int kSerialI2cElite = 1031;
inline constexpr int kSerialSpiLpc = 1069;
inline constexpr int kSerialI2cLpc = 1102;
inline constexpr int kLpcConfig = 1070;
inline constexpr int kResetLine = 1063;
inline constexpr int kOscStartLine = 1064;
inline constexpr int kForceTouchInfo = 1015;
inline constexpr int kTraditionalFormat = 1043;
inline constexpr int kSenseLines = 1038;
inline constexpr int kDriveLines = 1039;
inline constexpr int kUpdateFirmwareButton = 1092;
}  // namespace ids

inline constexpr int kLogTimer = 2200;
inline constexpr int kMsgLogFlush = framework::kWmUser + 256;  // 1280

class CTab2Dialog : public framework::CDialog, public PanelOps {
 public:
  CTab2Dialog();
  ~CTab2Dialog() override;

  void set_main_window(CTivaraDlg* w) { main_window_ = w; }
  CTivaraDlg* main_window() const { return main_window_; }

  // Panel procedures (any thread).
  void DriverStartStop() override;
  void EnableUpdateControls(bool on) override;
  void ResetController() override;

  // Handlers, callable directly by tests.
  void OnStart();
  void OnCancelUpdate();
  void OnVersionCheck();
  void OnLoadFile(bool arm);
  void ApplyDeviceMode(int mode);
  void OnDelete();
  void OnHidChange(const framework::DeviceChange& change);

  // Dialogs of the console that the main window opens and closes.
  void ToggleUpdateDialog();
  void ToggleGraphConfig();
  void ToggleScreenConfig();
  void RunSerialConfig();
  void CloseConfigDialogs();

  // ---- PanelOps ----
  bool HasLogTarget() override { return main_window_ != nullptr; }
  void LogNow(const std::string& text, const platform::LocalTime& t) override;
  void LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) override;
  void LogQueued(const std::string& text, const platform::LocalTime& t) override;
  void LogQueuedRaw(const std::string& text) override;
  void SetControlText(int id, const std::string& text) override { SetText(id, text); }
  std::string ControlText(int id) override { return GetText(id); }
  void SetCheck(int id, bool on) override { CDialog::SetCheck(id, on); }
  void SetComboSelection(int id, int index) override { SetCurSel(id, index); }
  void SetProgressPos(int id, int pos) override { SetPos(id, pos); }
  void SetProgressColour(int id, uint32_t rgb) override { SetBarColor(id, rgb); }
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void ReadControls() override { UpdateData(true); }
  int32_t serial_mode() override { return serial_mode_; }
  int32_t device_mode() override { return device_mode_; }
  bool traditional_format() override { return traditional_format_ != 0; }
  bool force_touch_info() override { return force_touch_info_ != 0; }
  bool driver_running() override { return driver_running_ != 0; }
  void set_driver_running(bool running) override { driver_running_ = running ? 1 : 0; }
  std::string arm_image_path() override;
  std::string nxp_image_path() override;
  void set_update_success_pending() override { update_success_pending_ = 1; }
  void EnableUpdateDialogStart() override;
  CUpdateFirmware* update_dialog() { return update_dialog_.get(); }
  void CloseMainWindow() override;
  // The console brings the map output; until then map reports go nowhere.
  console::CDcMapOutput* dc_map_output() override { return nullptr; }

  // Workers started by Start; tests may replace them.
  using Worker = std::function<int(PanelOps&)>;
  static void SetWorkers(Worker arm, Worker nxp);
  // Folder scanned for images at initialisation; empty: "writeFile" beside
  // the executable (tests point it elsewhere).
  static void SetImageRoot(const std::string& root);


  // State readable by tests.
  bool reset_pending() const { return reset_pending_ != 0; }
  bool update_success_pending() const { return update_success_pending_ != 0; }
  bool arm_loaded() const { return arm_loaded_ != 0; }
  bool nxp_loaded() const { return nxp_loaded_ != 0; }
  // Waits for the worker threads this panel started (tests, shutdown).
  void JoinWorkers();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::CDataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void InitConsoleDefaults();
  void ScanImages();
  void DriverStop();
  void DriverStart();
  intptr_t OnLogFlush();
  void StartWorker(const Worker& w);

  CTivaraDlg* main_window_ = nullptr;
  std::atomic<int> driver_running_{0};
  int dc_map_on_ = 0;
  int serial_mode_ = 2;
  int device_mode_ = kDeviceArm;
  int nxp_loaded_ = 0;
  int arm_loaded_ = 0;
  std::mutex paths_mutex_;  // guards nxp_path_ and arm_path_ (read by the workers)
  std::string nxp_path_, arm_path_;
  std::atomic<uint8_t> update_success_pending_{0};
  std::atomic<uint8_t> reset_pending_{0};
  int traditional_format_ = 0;
  int force_touch_info_ = 0;
  int log_info_ = 0;
  int graph_arrow_ = 0;
  std::string sense_lines_ = "48", drive_lines_ = "87";
  std::unique_ptr<framework::CDialog> screen_config_, graph_config_, serial_config_;
  std::unique_ptr<CUpdateFirmware> update_dialog_;
  struct WorkerThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workers_mutex_;  // guards workers_
  std::vector<WorkerThread> workers_;
  // HID arrivals and removals, posted to this window as device changes.
  std::unique_ptr<platform::HidMonitor> hid_monitor_;
};

}  // namespace nubrio
