/*
 * Runs the version-up panel: it sets up and locks the controls, opens and closes the controller
 * link, and starts the update workers. Clicks go either to the console logic, by way of an adapter
 * around this dialog, or to the methods here. OnStart stores the image paths, clears the cancel
 * flag and starts one or two threads, which call back through PanelOps. Log lines from other
 * threads are queued and written by a timer that is set again after each flush while the driver
 * runs. The destructor waits for the threads, since they use this object until they end.
 */
#include "tab2_dialog.h"

#include "cmd.h"
#include "cmdlib/commands.h"
#include "framework/dialog_controls.h"
#include "framework/presenters.h"
#include "framework/ui_thread.h"
#include "log_format.h"
#include "main_ids.h"
#include "resources.h"
#include "arm_update.h"
#include "console.h"
#include "async_report.h"
#include "nxp_update.h"
#include "update_firmware.h"
#include "update_state.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace nubrio {
namespace {

std::mutex g_workers_mutex;  // guards g_arm_worker, g_nxp_worker and g_image_root
CTab2Dialog::Worker g_arm_worker = [](PanelOps& p) { return ArmUpdateWorker(p); };
CTab2Dialog::Worker g_nxp_worker = [](PanelOps& p) { return NxpUpdateWorker(p); };
std::string g_image_root;

framework::MbIcon ToMb(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kNone: return framework::MbIcon::kNone;
    case MessageIcon::kStop: return framework::MbIcon::kStop;
    case MessageIcon::kExclamation: return framework::MbIcon::kExclamation;
    case MessageIcon::kInformation: return framework::MbIcon::kInformation;
  }
  // Reached only by a value outside the enumeration.
  return framework::MbIcon::kNone;
}

}  // namespace

// OnStart copies the functions under the same lock, so threads already running keep theirs and a
// change takes effect at the next start.
void CTab2Dialog::SetWorkers(Worker arm, Worker nxp) {
  std::lock_guard<std::mutex> g(g_workers_mutex);
  g_arm_worker = std::move(arm);
  g_nxp_worker = std::move(nxp);
}

void CTab2Dialog::SetImageRoot(const std::string& root) {
  std::lock_guard<std::mutex> g(g_workers_mutex);
  g_image_root = root;
}

// The panel's controls and services as the console uses them; the workers
// and the report handler reach the same controls.
class CTab2Dialog::ConsoleAdapter final : public framework::DialogControls<ConsoleControls> {
 public:
  explicit ConsoleAdapter(CTab2Dialog& d) : DialogControls(d), d_(d) {}
  void ReadControls() override { d_.UpdateData(true); }
  void WriteControls() override { d_.UpdateData(false); }
  void ShowMessage(const std::string& text, MessageIcon icon) override { d_.ShowMessage(text, icon); }
  std::optional<std::string> ChooseFile(const FileChoice& c) override {
    framework::FileRequest req;
    req.default_ext = c.default_ext;
    req.default_name = c.default_name;
    req.filter = c.filter;
    req.overwrite_prompt = c.overwrite_prompt;
    return framework::ChooseFile(nullptr, req);  // no owner window
  }
  PanelLog& log() override { return d_; }
  bool StartLogTimer() override { return d_.SetTimer(kLogTimer, 100); }
  void StopLogTimer() override { d_.KillTimer(kLogTimer); }
  void ShowTimerFailure() override { d_.ShowMessage("Can't use timer", MessageIcon::kExclamation); }
  void PaintStatusLamp(bool running) override {
    if (d_.main_window_) d_.main_window_->PaintStatusLamp(running);
  }
  void SetDriverRunning(bool running) override { d_.driver_running_ = running ? 1 : 0; }
  bool DriverRunning() override { return d_.driver_running_ != 0; }

 private:
  CTab2Dialog& d_;
};

// The panel as the Graph Control dialog sees it.
class CTab2Dialog::GraphAdapter : public console::GraphOwner {
 public:
  explicit GraphAdapter(CTab2Dialog& d) : d_(d) {}
  GraphSink& graph() override { return *d_.graph_; }
  // This and the threshold below are the values DcMapAdapter reports to the map output, so a click
  // in the graph dialog takes effect on the next report that asks for them.
  void set_graph_arrow_enabled(bool on) override { d_.graph_arrow_ = on ? 1 : 0; }
  void set_graph_arrow_threshold(uint16_t t) override { d_.graph_arrow_threshold_ = t; }

 private:
  CTab2Dialog& d_;
};

// The panel as the DC map output sees it, on the library's thread.
class CTab2Dialog::DcMapAdapter : public console::DcMapOwner {
 public:
  explicit DcMapAdapter(CTab2Dialog& d) : d_(d) {}
  void LogQueued(const std::string& text, const platform::LocalTime& t) override { d_.LogQueued(text, t); }
  void LogQueuedRaw(const std::string& text) override { d_.LogQueuedRaw(text); }
  bool traditional_format() override { return d_.console_.traditional_format != 0; }
  bool graph_on() override { return d_.graph_on_ != 0; }
  bool dc_map_on() override { return d_.console_.dc_map_on != 0; }
  bool graph_arrow_enabled() override { return d_.graph_arrow_ != 0; }
  uint16_t graph_arrow_threshold() override { return d_.graph_arrow_threshold_; }
  GraphSink* graph() override { return d_.graph_.get(); }

 private:
  CTab2Dialog& d_;
};

// Members are initialised in the order of their declaration, so dc_map_owner_ must be declared
// before dc_map_output_, which dereferences it here. The adapters keep a reference to this dialog
// and must not outlive it.
CTab2Dialog::CTab2Dialog()
    : CDialog(res::VersionUpTemplate()),
      console_controls_(std::make_unique<ConsoleAdapter>(*this)),
      graph_(std::make_unique<CGnuplotPipe>()),
      graph_owner_(std::make_unique<GraphAdapter>(*this)),
      dc_map_owner_(std::make_unique<DcMapAdapter>(*this)),
      dc_map_output_(std::make_unique<console::CDcMapOutput>(*dc_map_owner_)) {
  OnClicked(ids::kLoadArm, [this] { OnLoadFile(true); });
  OnClicked(ids::kLoadNxp, [this] { OnLoadFile(false); });
  OnClicked(ids::kRadioNxp, [this] { ApplyDeviceMode(kDeviceNxp); });
  OnClicked(ids::kRadioArm, [this] { ApplyDeviceMode(kDeviceArm); });
  OnClicked(ids::kRadioNxpArm, [this] { ApplyDeviceMode(kDeviceNxpArm); });
  OnClicked(ids::kStart, [this] { OnStart(); });
  OnClicked(ids::kCancel, [this] { OnCancelUpdate(); });
  OnClicked(ids::kVersionCheck, [this] { OnVersionCheck(); });
  OnClicked(ids::kReset, [this] { ResetController(); });
  OnClicked(ids::kDriverStart, [this] { DriverStartStop(); });
  for (int id : {ids::kSerialSpiElite, ids::kSerialI2cElite, ids::kSerialSpiLpc, ids::kSerialI2cLpc}) {
    // The id is captured by value because the loop variable no longer exists when the click comes.
    OnClicked(id, [this, id] { console_.serial_mode = Console::SerialModeOfRadio(id); });
  }
  OnClicked(ids::kDelete, [this] { OnDelete(); });
  OnClicked(ids::kUpdateFirmwareButton, [this] { ToggleUpdateDialog(); });
  OnClicked(ids::kTraditionalFormat, [this] {
    // Stores the box in console_.traditional_format at the click; the report side reads that flag
    // from another thread and never looks at the control.
    UpdateData(true);
    UpdateData(false);
  });
  // The console.
  ConsoleControls& c = *console_controls_;
  // These handlers refer to the adapter itself and not to the local name c, so they stay valid
  // after the constructor for as long as console_controls_ holds it.
  OnSelChange(ids::kCommandList, [this, &c] {
    console_.SetUpFields(c);
    if (console_shown_) ShowConsole(true);  // the firmware file stays in view
  });
  OnClicked(ids::kSend, [this, &c] { console_.Send(c); });
  OnSelChange(ids::kCalModeCombo, [this, &c] { console_.CalModeChanged(c); });
  OnClicked(ids::kRegRead, [this, &c] { console_.RegisterRead(c); });
  OnClicked(ids::kRegWrite, [this, &c] { console_.RegisterWrite(c); });
  OnClicked(ids::kCalibration, [this, &c] { console_.CalibrationPulse(c); });
  OnClicked(ids::kCalibrationOn, [this, &c] { console_.CalibrationForce(c, true); });
  OnClicked(ids::kCalibrationOff, [this, &c] { console_.CalibrationForce(c, false); });
  OnClicked(ids::kResetLine, [this, &c] { console_.ResetLine(c); });
  OnClicked(ids::kOscStartLine, [this, &c] { console_.OscStartLine(c); });
  OnClicked(ids::kParameterCheck, [this, &c] { console_.ParameterCheck(c); });
  OnClicked(ids::kDcOnOff, [this, &c] { console_.DcMapSwitch(c); });
  OnSelChange(ids::kLpcConfig, [this, &c] { console_.LpcConfigChanged(c); });
  OnClicked(ids::kForceTouchInfo, [this, &c] { console_.ForceTouchInfo(c); });
  OnClicked(ids::kLoadConsoleFirmware, [this, &c] { console_.LoadFirmware(c); });
  OnClicked(ids::kSerialConfigButton, [this] { RunSerialConfig(); });
  OnClicked(ids::kScreenConfigButton, [this] { ToggleScreenConfig(); });
  OnClicked(ids::kGraphConfigButton, [this] { ToggleGraphConfig(); });
  // The tick only posts a message; OnLogFlush does the work and decides whether the timer goes on.
  OnTimer(kLogTimer, [this] { PostMessage(kMsgLogFlush); });
  OnMessage(kMsgLogFlush, [this](intptr_t, intptr_t) { return OnLogFlush(); });
  OnDeviceChange([this](const framework::DeviceChange& c) { OnHidChange(c); });
}

CTab2Dialog::~CTab2Dialog() {
  hid_monitor_.reset();  // no more device changes for this window
  // Must finish while the members still exist, as each thread holds this pointer and calls back
  // into the panel.
  JoinWorkers();
}

void CTab2Dialog::JoinWorkers() {
  std::vector<WorkerThread> threads;
  {
    std::lock_guard<std::mutex> g(workers_mutex_);
    // Taking the list out under the lock leaves workers_mutex_ free during the wait below, which
    // can be long.
    threads.swap(workers_);
  }
  for (auto& w : threads) {
    // A worker may be waiting for this (UI) thread to carry out a call.
    framework::WaitKeepingUiAlive([&] { return w.done->load(); });
    // The flag is the last thing a thread sets, so this join has next to nothing left to wait for.
    if (w.thread.joinable()) w.thread.join();
  }
}

void CTab2Dialog::DoDataExchange(framework::CDataExchange* dx) {
  // The flags the report handler and the workers read on their threads are
  // atomic; the exchange goes through plain copies.
  auto exchange = [dx](std::atomic<int>& flag, auto ddx) {
    // The copy starts from the stored value, so showing writes that value to the control; when
    // saving, the exchange function replaces it and the result is stored.
    int v = flag.load();
    ddx(v);
    if (dx->save) flag.store(v);
  };
  exchange(device_mode_, [&](int& v) { framework::DDX_Radio(dx, ids::kRadioNxp, v); });
  exchange(console_.serial_mode, [&](int& v) { framework::DDX_Radio(dx, ids::kSerialSpiElite, v); });
  exchange(console_.traditional_format,
           [&](int& v) { framework::DDX_Check(dx, ids::kTraditionalFormat, v); });
  exchange(console_.force_touch_info,
           [&](int& v) { framework::DDX_Check(dx, ids::kForceTouchInfo, v); });
  exchange(graph_on_, [&](int& v) { framework::DDX_Check(dx, ids::kGraphCheck, v); });
  // A radio group with no button checked gives a negative index. Left as it is, such a mode would
  // reach the default branch in OnStart and start both workers.
  if (dx->save && device_mode_ < 0) device_mode_ = kDeviceArm;
  if (dx->save && console_.serial_mode < 0) console_.serial_mode = CMD_SERIAL_SPI_LPC;
}

// Sets the controls and flags to their start values, then lets the image files on disk decide what
// follows. If at least one is found, the update starts at once without a click; otherwise the
// panel waits in ARM mode with Start disabled.
bool CTab2Dialog::OnInitDialog() {
  console_.InitDefaults(*console_controls_);
  for (int bar : {ids::kArmProgress, ids::kNxpProgress}) {
    // The full bar is 10000, so a position of 2550 shows 25.5 percent.
    SetRange(bar, 0, 10000);
    SetPos(bar, 0);
  }
  SetText(ids::kArmPercent, "0");
  SetText(ids::kNxpPercent, "0");
  Enable(ids::kStart, false);
  Enable(ids::kLoadNxp, true);
  for (const char* d : {"C:\\", "D:\\", "E:\\", "F:\\", "G:\\", "H:\\", "I:\\", "J:\\", "K:\\"})
    AddString(ids::kDriveList, d);
  SetCurSel(ids::kDriveList, 3);
  // One large bold face for the Start button, made once per process.
  static const framework::FontStyle start_font{80, 30, 700, "Arial"};
  SetControlFont(ids::kStart, start_font);
  SetText(ids::kStart, "Start");
  // Fills the two path fields, from which the mode is worked out further down.
  ScanImages();
  SetCurSel(ids::kCommandList, 0);
  console_.serial_mode = CMD_SERIAL_SPI_LPC;
  driver_running_ = 0;
  console_.dc_map_on = 0;
  log_info_ = 0;
  graph_arrow_ = 0;
  // HID notifications, delivered to this window.
  hid_monitor_ = std::make_unique<platform::HidMonitor>([this](const platform::HidEvent& e) {
    // The event is posted as a device change and so arrives at OnHidChange, registered in the
    // constructor.
    PostDeviceChange({e.arrived ? framework::DeviceChange::kArrival
                                : framework::DeviceChange::kRemoveComplete,
                      e.path, e.opened, e.vendor, e.product});
  });
  if (main_window_) main_window_->PaintStatusLamp(false);

  std::string nxp = GetText(ids::kNxpPath), arm = GetText(ids::kArmPath);
  // An image in both folders gives kDeviceNxpArm, one in ROM alone gives kDeviceArm, one in NXP
  // alone gives kDeviceNxp, and none leaves -1.
  int mode = -1;
  if (!nxp.empty() && !arm.empty()) mode = kDeviceNxpArm;
  else if (!arm.empty()) mode = kDeviceArm;
  else if (!nxp.empty()) mode = kDeviceNxp;
  if (mode < 0) {
    device_mode_ = kDeviceArm;
    Enable(ids::kStart, false);
    Enable(ids::kCancel, false);
    UpdateData(false);
    return true;
  }
  int radio = mode == kDeviceNxp ? ids::kRadioNxp : mode == kDeviceArm ? ids::kRadioArm : ids::kRadioNxpArm;
  CheckRadioButton(ids::kRadioNxp, ids::kRadioNxpArm, radio);
  device_mode_ = mode;
  ApplyDeviceMode(mode);
  // ApplyDeviceMode clears the flag of the side it hides but sets neither, and OnStart refuses a
  // single mode whose flag is 0.
  nxp_loaded_ = mode != kDeviceArm;
  arm_loaded_ = mode != kDeviceNxp;
  Enable(ids::kStart, true);
  Enable(ids::kCancel, false);
  OnStart();
  return true;
}

void CTab2Dialog::ScanImages() {
  std::string base;
  {
    std::lock_guard<std::mutex> g(g_workers_mutex);
    base = g_image_root;
  }
  if (base.empty()) base = platform::ExeDir() + "/writeFile";
  auto first = [&](const std::string& sub) -> std::string {
    std::string dir = base + "/" + sub;
    // One match is enough. A folder without a .bin file gives an empty path, which the callers
    // read as no image.
    auto name = platform::FindFirst(dir, "*.bin");
    return name ? dir + "/" + *name : std::string();
  };
  SetText(ids::kNxpPath, first("NXP"));
  SetText(ids::kArmPath, first("ROM"));
}

void CTab2Dialog::ApplyDeviceMode(int mode) {
  // The lambda uses mode by reference, which holds only because RunOnUi returns after it has run.
  framework::RunOnUi([&] {
    device_mode_ = mode;
    for (int bar : {ids::kArmProgress, ids::kNxpProgress}) SetPos(bar, 0);
    SetText(ids::kArmPercent, "0");
    SetText(ids::kNxpPercent, "0");
    const int arm_row[] = {ids::kFileLabel, ids::kLoadArm, ids::kArmPath, ids::kArmProgress,
                           ids::kArmPercent, ids::kArmPercentSign};
    const int nxp_row[] = {ids::kNxpLabel, ids::kNxpPath, ids::kLoadNxp, ids::kNxpProgress,
                           ids::kNxpPercent, ids::kNxpPercentSign};
    Show(ids::kAlwaysHidden, false);
    if (mode == kDeviceArm) {
      // A single mode drops the other image's path and flag, so switching back to the combined
      // mode does not bring that file back.
      SetText(ids::kNxpPath, "");
      nxp_loaded_ = 0;
      Enable(ids::kStart, !GetText(ids::kArmPath).empty());
      for (int id : nxp_row) Show(id, false);
      for (int id : arm_row) Show(id, true);
    } else if (mode == kDeviceNxpArm) {
      Enable(ids::kStart, !GetText(ids::kNxpPath).empty());
      for (int id : nxp_row) Show(id, true);
      for (int id : arm_row) Show(id, true);
    } else {
      SetText(ids::kArmPath, "");
      arm_loaded_ = 0;
      Enable(ids::kStart, !GetText(ids::kNxpPath).empty());
      for (int id : arm_row) Show(id, false);
      for (int id : nxp_row) Show(id, true);
    }
    Enable(ids::kLoadNxp, true);
  });
}

void CTab2Dialog::OnLoadFile(bool arm) {
  const int edit = arm ? ids::kArmPath : ids::kNxpPath;
  framework::FileRequest req;
  req.default_ext = "bin";
  req.default_name = "LUMO.bin";
  req.filter = kFirmwareFilter;
  req.file_must_exist = true;
  std::string shown = GetText(edit);
  // The chooser opens in the folder of the image already shown, or in the program's own folder if
  // there is none.
  req.initial_dir = shown.empty() ? platform::ExeDir() : platform::DirName(shown);
  auto path = framework::ChooseFile(widget(), req);
  // Dismissing the chooser leaves path, flags and buttons as they were.
  if (!path) return;
  SetText(edit, *path);
  for (int id : {ids::kRadioNxp, ids::kRadioArm, ids::kRadioNxpArm}) Enable(id, true);
  if (arm) {
    arm_loaded_ = 1;
  } else {
    nxp_loaded_ = 1;
    SetPos(ids::kArmProgress, 0);
    SetText(ids::kArmPercent, "0");
  }
  const int other = arm ? ids::kNxpPath : ids::kArmPath;
  // In the combined mode Start is left as it was until the other path is filled too; in a single
  // mode the chosen file is enough.
  if (device_mode_ != kDeviceNxpArm || !GetText(other).empty()) Enable(ids::kStart, true);
}

void CTab2Dialog::OnStart() {
  // The main window must be attached first: without it nothing is started, not even by the
  // automatic start in OnInitDialog.
  if (!main_window_) return;
  main_window_->ClearLogAndAskApiInfo();
  if ((device_mode_ == kDeviceArm && !arm_loaded_) || (device_mode_ == kDeviceNxp && !nxp_loaded_)) {
    ShowMessage("Please load firmware file.", MessageIcon::kStop);
    return;
  }
  std::string nxp = GetText(ids::kNxpPath), arm = GetText(ids::kArmPath);
  for (int bar : {ids::kArmProgress, ids::kNxpProgress}) SetPos(bar, 0);
  SetText(ids::kArmPercent, "0");
  SetText(ids::kNxpPercent, "0");
  // Locked before a thread exists, so a second click on Start cannot launch more workers. The end
  // of the update or Cancel unlocks the controls.
  EnableUpdateControls(false);
  {
    // A snapshot for threads that ask through arm_image_path() and nxp_image_path(); later changes
    // to the fields do not alter it.
    std::lock_guard<std::mutex> g(paths_mutex_);
    nxp_path_ = nxp;
    arm_path_ = arm;
  }
  Worker arm_worker, nxp_worker;
  {
    std::lock_guard<std::mutex> g(g_workers_mutex);
    arm_worker = g_arm_worker;
    nxp_worker = g_nxp_worker;
  }
  UpdateState& st = SharedUpdateState();
  // In the combined mode NxpUpdate does not clear this flag itself, so a cancel left from an
  // earlier run is removed here, before the threads start.
  st.cancelled = 0;
  switch (device_mode_) {
    case kDeviceNxp:
      StartWorker(nxp_worker);
      break;
    case kDeviceArm:
      StartWorker(arm_worker);
      break;
    default:
      // The event has to be in place before either thread starts, because NxpUpdate goes on
      // without waiting when it finds none.
      st.set_chain_event(std::make_shared<platform::Event>(true, false));
      StartWorker(arm_worker);
      StartWorker(nxp_worker);
      break;
  }
}

void CTab2Dialog::StartWorker(const Worker& w) {
  if (!w) return;
  std::lock_guard<std::mutex> g(workers_mutex_);
  // Shared by the thread and its entry in workers_, so JoinWorkers can watch for the end while it
  // keeps the user interface alive, which a plain join would block.
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back({std::thread([this, w, done] {
                        {
                          // The update changes controls far more often than
                          // it reads them: its changes are posted, and carried
                          // out before it counts as done.
                          framework::PostedControlChanges posted;
                          w(*this);
                        }
                        // An empty call that is waited for, placed behind the posted changes: once
                        // it returns they have been carried out, and done may be set.
                        framework::RunOnUi([] {});
                        *done = true;
                      }),
                      done});
}

// Asks for the end and does not wait for it. A worker notices the request at its next check and
// then goes through its own closing steps.
void CTab2Dialog::OnCancelUpdate() {
  EnableUpdateControls(true);
  LogNow("Stop", platform::LocalNow());
  // A worker waiting for the controller is released and ends as failed.
  SharedUpdateState().CancelUpdate();
  // Forces the toggle into its stop branch even if the driver was not running.
  driver_running_ = 1;
  DriverStartStop();
}

void CTab2Dialog::OnVersionCheck() {
  // Stored before the request goes out, since the answer comes back on the library's thread and
  // may arrive at once.
  SharedUpdateState().version_display_mode = static_cast<uint8_t>(device_mode_);
  if (!driver_running_) {
    DriverStartStop();
    platform::WaitMs(100);
  }
  CMD_GetVersion();
}

void CTab2Dialog::ResetController() {
  if (!driver_running_) {
    DriverStartStop();
    platform::WaitMs(100);
  }
  LogNow("Reset", platform::LocalNow());
  // Set ahead of the command because the controller can reappear at any time afterwards, and
  // OnHidChange logs "Reset OK" only if it finds this flag.
  reset_pending_ = 1;
  CMD_SoftReset(CMD_FLASH_KEY_CODE);
  // The link is closed afterwards even if it was already open when the reset was asked for.
  if (driver_running_) {
    DriverStartStop();
    platform::WaitMs(100);
  }
}

void CTab2Dialog::EnableUpdateControls(bool on) {
  for (int id : {ids::kRadioNxp, ids::kRadioArm, ids::kRadioNxpArm, ids::kStart, ids::kLoadArm,
                 ids::kLoadNxp, ids::kVersionCheck, ids::kReset})
    Enable(id, on);
  // Cancel gets the opposite state, so it can be used just while the other controls are locked.
  Enable(ids::kCancel, !on);
}

// The direction depends on driver_running_ alone. Callers that need a certain one test the flag
// before the call or set it themselves.
void CTab2Dialog::DriverStartStop() {
  if (driver_running_)
    DriverStop();
  else
    DriverStart();
}

void CTab2Dialog::DriverStop() { console_.DriverStop(*console_controls_); }

void CTab2Dialog::DriverStart() {
  // The link settings of the Serial Interface Preference dialog, or its
  // defaults before its first opening.
  const SerialSettings link = serial_config_ ? serial_config_->settings() : SerialSettings{};
  // The handler receives this as a void pointer and treats it as a PanelOps pointer. The dialog
  // has more than one base, so its own address can differ from that of its PanelOps part, and the
  // conversion must happen here while the type is known.
  console_.DriverStart(*console_controls_, &OnAsyncMes, static_cast<PanelOps*>(this), link);
}

intptr_t CTab2Dialog::OnLogFlush() {
  // Stopped during the flush, so a slow one does not gather further ticks behind it.
  KillTimer(kLogTimer);
  if (!main_window_) return 0;
  main_window_->FlushPendingLog();
  // After the driver has stopped, a flush still on its way writes its lines and leaves the timer
  // off.
  if (driver_running_ && !SetTimer(kLogTimer, 100))
    ShowMessage("Can't use timer", MessageIcon::kExclamation);
  return 1;
}

void CTab2Dialog::OnDelete() {
  std::string from = platform::MapWindowsPath("K:\\Test\\Test.txt");
  std::string to = platform::MapWindowsPath("K:\\Test\\Write\\Test.txt");
  if (!platform::CopyFileNoOverwrite(from, to))
    ShowMessage("コピーに失敗しました !", MessageIcon::kNone);
}

void CTab2Dialog::OnHidChange(const framework::DeviceChange& change) {
  UpdateState& st = SharedUpdateState();
  if (change.kind == framework::DeviceChange::kRemoveComplete) {
    // Removals are passed on unfiltered; only arrivals are tested for the controller's vendor and
    // product.
    st.Removed();
    return;
  }
  // The monitor opened the node and read its attributes; a node it could not
  // open, or another device, is ignored.
  if (!change.opened || !platform::IsControllerDevice(change.vendor, change.product)) return;
  // An arrival that does not count leaves both pending flags set, so the messages wait for one
  // that does.
  if (!st.ArrivalCounts()) return;
  if (reset_pending_) {
    LogNow("Reset OK", platform::LocalNow());
    // Cleared so that one reset is reported once, however often the device arrives later.
    reset_pending_ = 0;
  }
  if (update_success_pending_) {
    ShowMessage("Firmware Update \n\n     O K !", MessageIcon::kInformation);
    update_success_pending_ = 0;
  }
  st.ArrivalHandled();
}

// Opens the modeless dialog `d` made by `make`, or closes it when it is
// open; the command's check mark in the main window's menu follows.
template <class D, class Make>
void CTab2Dialog::ToggleModeless(std::unique_ptr<D>& d, int command, Make make) {
  framework::RunOnUi([&] {
    if (d) {
      // The window goes first, while the dialog object behind its handlers still exists.
      d->DestroyWindow();
      d.reset();
    } else {
      d = make();
      d->Create(this);
      d->ShowWindow(true);
    }
    // The pointer is null after closing, so it serves as the state of the check mark in both
    // branches.
    if (main_window_) main_window_->SetMenuCheck(command, d != nullptr);
  });
}

void CTab2Dialog::ToggleUpdateDialog() {
  ToggleModeless(update_dialog_, cmd_ids::kUpdateFirmware, [this] { return std::make_unique<CUpdateFirmware>(this); });
}

void CTab2Dialog::ToggleGraphConfig() {
  // The dialog gets a plain pointer to graph_owner_ and does not own it, so the adapter has to
  // outlive the dialog.
  ToggleModeless(graph_config_, cmd_ids::kGraphConfig,
                 [this] { return std::make_unique<console::CGraphConfig>(graph_owner_.get()); });
}

void CTab2Dialog::ToggleScreenConfig() {
  ToggleModeless(screen_config_, cmd_ids::kScreenConfig, [this] {
    // A click on a box in the dialog arrives here with all three boxes combined, so the console
    // gets the whole setting each time and not the change alone.
    return std::make_unique<CScreenConfig>([this](uint8_t screen) { ScreenSetting(screen); });
  });
}

void CTab2Dialog::ShowConsole(bool on) {
  // Remembered for the command list's handler, which shows these controls again after SetUpFields
  // has rearranged the console.
  console_shown_ = on;
  for (int id : {ids::kSerialSpiElite, ids::kSerialI2cElite, ids::kSerialSpiLpc, ids::kSerialI2cLpc,
                 ids::kCalibration, ids::kLoadConsoleFirmware, ids::kConsoleFirmwarePath})
    Show(id, on);
}

void CTab2Dialog::ScreenSetting(uint8_t screen) { console_.ScreenSetting(*console_controls_, screen); }

void CTab2Dialog::RunSerialConfig() {
  framework::RunOnUi([&] {
    // One object for all openings: it keeps the interface and the indexes.
    if (!serial_config_) serial_config_ = std::make_unique<CSerialConfig>();
    // DriverStart hands the link settings over when it opens the connection, so a change made
    // during a run would not be passed on until the next start.
    if (driver_running_) {
      ShowMessage("Can't change serial interface configuration during driver processing!\n"
                  "Please click  [ Driver Stop ]  button.",
                  MessageIcon::kStop);
      return;
    }
    if (serial_config_->DoModal(this) == framework::kIdOkButton) {
      // A refused mode leaves the controls as they are.
      console_.ApplySerialSettings(*console_controls_, serial_config_->settings());
      return;
    }
    // Reached after the dialog was cancelled: the panel's controls are written again from its own
    // fields.
    UpdateData(false);
  });
}

void CTab2Dialog::CloseConfigDialogs() {
  // Works on each of the three dialog pointers. A null one is skipped, so a second call finds
  // nothing to close.
  auto close = [](auto& d) {
    if (d) {
      d->DestroyWindow();
      d.reset();
    }
  };
  close(graph_config_);
  // The stored choices go with the object: until the next opening DriverStart uses a default
  // SerialSettings.
  close(serial_config_);
  close(screen_config_);
}

// ---- PanelOps ------------------------------------------------------------------

void CTab2Dialog::LogNow(const std::string& text, const platform::LocalTime& t) {
  if (!main_window_) return;
  main_window_->AppendLogLine(FormatPlain(text, t));
  main_window_->ScrollLogToEnd();
}

void CTab2Dialog::LogResult(const std::string& text, int32_t code, const platform::LocalTime& t) {
  if (!main_window_) return;
  main_window_->AppendLogLine(FormatResult(text, code, t));
  main_window_->ScrollLogToEnd();
}

void CTab2Dialog::LogQueued(const std::string& text, const platform::LocalTime& t) {
  // The line is stamped with the caller's time but appears at the next flush, so a LogNow line
  // written in between can stand above an older queued one.
  if (main_window_) main_window_->QueueLogLine(FormatPlain(text, t));
}

void CTab2Dialog::LogQueuedRaw(const std::string& text) {
  // Takes the text as it is, without the time that FormatPlain is given.
  if (main_window_) main_window_->QueueLogLine(text);
}

void CTab2Dialog::ShowMessage(const std::string& text, MessageIcon icon) {
  framework::MessageBox(widget(), text, ToMb(icon));
}

std::string CTab2Dialog::arm_image_path() {
  // Returns a copy made under the lock, because a worker may ask while OnStart is storing new
  // paths.
  std::lock_guard<std::mutex> g(paths_mutex_);
  return arm_path_;
}

std::string CTab2Dialog::nxp_image_path() {
  std::lock_guard<std::mutex> g(paths_mutex_);
  return nxp_path_;
}

void CTab2Dialog::EnableUpdateDialogStart() {
  // The pointer is tested inside the lambda, on the thread where ToggleModeless creates and
  // destroys the dialog. Tested on the worker's thread, it could go stale before the button is
  // enabled.
  framework::ChangeOnUi([this] {
    if (update_dialog_) update_dialog_->Enable(kIdUfStart, true);
  });
}

void CTab2Dialog::CloseMainWindow() {
  // The close is only posted, so a worker that calls this can still return and set its done flag
  // before the panel waits for it.
  if (main_window_) main_window_->PostCloseMessage();
}

framework::Controls& CTab2Dialog::controls() { return *console_controls_; }

// The report is passed on unread; the output object gets the panel's settings and log through
// dc_map_owner_.
void CTab2Dialog::DcMapDescriptor(const CMD_ASYNC_MES* mes) { dc_map_output_->DescriptorReply(mes); }
void CTab2Dialog::DcMapData(const CMD_ASYNC_MES* mes) { dc_map_output_->MapData(mes); }

}  // namespace nubrio
