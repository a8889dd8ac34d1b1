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
#include "framework/ui_thread.h"
#include "platform/hid_monitor.h"
#include "config_dialogs.h"
#include "console.h"
#include "dc_map_output.h"
#include "gnuplot_pipe.h"
#include "graph_config.h"
#include "main_window.h"
#include "panel_ops.h"
#include "update_state.h"

namespace nubrio {

class CUpdateFirmware;


inline constexpr int kLogTimer = 2200;
inline constexpr int kMsgLogFlush = framework::kWmUser + 256;  // 1280

class CTab2Dialog : public framework::CDialog, public PanelOps {
 public:
  CTab2Dialog();
  ~CTab2Dialog() override;

  // The main window the page logs into, paints the lamp of and closes; set
  // before the page's window is created.
  void set_main_window(MainWindow* w) { main_window_ = w; }
  MainWindow* main_window() const { return main_window_; }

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
  // The console view: the console's controls that the template hides for
  // good (the serial radios, the calibration pulse, the firmware file) shown,
  // or hidden again as delivered.
  void ShowConsole(bool on);
  bool console_shown() const { return console_shown_; }
  // A check box of the Screen dialog changed.
  void ScreenSetting(uint8_t screen);
  CSerialConfig* serial_config() { return serial_config_.get(); }
  CScreenConfig* screen_config() { return screen_config_.get(); }
  Console& console() { return console_; }
  console::CGraphConfig* graph_config() { return graph_config_.get(); }
  console::CDcMapOutput& dc_map_output() { return *dc_map_output_; }
  // The panel's graph: one gnuplot pipe for the panel's life; tests put a
  // recorder in its place (before the driver starts).
  GraphSink& graph() { return *graph_; }
  void SetGraphForTests(std::unique_ptr<GraphSink> graph) { graph_ = std::move(graph); }

  // ---- PanelOps ----
  bool HasLogTarget() override { return main_window_ != nullptr; }
  void LogNow(const std::string& text, const platform::LocalTime& t) override;
  void LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) override;
  void LogQueued(const std::string& text, const platform::LocalTime& t) override;
  void LogQueuedRaw(const std::string& text) override;
  framework::Controls& controls() override;
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void ReadControls() override { UpdateData(true); }
  int32_t serial_mode() override { return console_.serial_mode; }
  int32_t device_mode() override { return device_mode_; }
  bool traditional_format() override { return console_.traditional_format != 0; }
  bool force_touch_info() override { return console_.force_touch_info != 0; }
  bool driver_running() override { return driver_running_ != 0; }
  void set_driver_running(bool running) override { driver_running_ = running ? 1 : 0; }
  std::string arm_image_path() override;
  std::string nxp_image_path() override;
  void set_update_success_pending() override { update_success_pending_ = 1; }
  void EnableUpdateDialogStart() override;
  CUpdateFirmware* update_dialog() { return update_dialog_.get(); }
  void CloseMainWindow() override;
  void Post(std::function<void()> show) override { framework::PostToUi(std::move(show)); }
  void AwaitPosted() override { framework::RunOnUi([] {}); }
  void DcMapDescriptor(const CMD_ASYNC_MES* mes) override;
  void DcMapData(const CMD_ASYNC_MES* mes) override;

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
  void ScanImages();
  void DriverStop();
  void DriverStart();
  template <class D, class Make>
  void ToggleModeless(std::unique_ptr<D>& d, int command, Make make);
  intptr_t OnLogFlush();
  void StartWorker(const Worker& w);

  MainWindow* main_window_ = nullptr;
  bool console_shown_ = false;  // UI thread only
  std::atomic<int> driver_running_{0};
  // The console's logic and settings, and the controls it is lent.
  class ConsoleAdapter;
  Console console_;
  std::unique_ptr<ConsoleAdapter> console_controls_;
  // Written on the UI thread; read by the workers.
  std::atomic<int> device_mode_{kDeviceArm};
  int nxp_loaded_ = 0;
  int arm_loaded_ = 0;
  std::mutex paths_mutex_;  // guards nxp_path_ and arm_path_ (read by the workers)
  std::string nxp_path_, arm_path_;
  std::atomic<uint8_t> update_success_pending_{0};
  std::atomic<uint8_t> reset_pending_{0};
  int log_info_ = 0;
  // The graph and the DC map output, reached by the Graph Control dialog and
  // the map output through these owners; the map output reads the settings
  // below on the library's thread.
  class GraphAdapter;
  class DcMapAdapter;
  std::unique_ptr<GraphSink> graph_;
  std::unique_ptr<GraphAdapter> graph_owner_;
  std::unique_ptr<DcMapAdapter> dc_map_owner_;
  std::unique_ptr<console::CDcMapOutput> dc_map_output_;
  std::atomic<int> graph_arrow_{0};
  std::atomic<uint16_t> graph_arrow_threshold_{0};
  std::atomic<int> graph_on_{0};  // the "Graph" check box, by data exchange
  std::unique_ptr<console::CGraphConfig> graph_config_;
  std::unique_ptr<CSerialConfig> serial_config_;
  std::unique_ptr<CScreenConfig> screen_config_;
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
