/*
 * Takes one run from parsed options to an exit code and reports its steps as FlashEvents. Run
 * either lists devices or flashes; Flash checks the image files, settles the drive, resets the
 * shared update state, then builds the log, the panel and the HID monitor before it looks for the
 * board and starts the workers. Outcome then judges the flags the panel gathered. Each ending of
 * Flash goes through Result, so the result event and the returned code agree. Interrupt may run on
 * another thread and shares interrupted_ and, under panel_mutex_, panel_ with Flash.
 */
#include "flash_run.h"

#include <memory>

#include "arm_update.h"
#include "cmdlib/backend.h"
#include "log_format.h"
#include "nxp_update.h"
#include "panel_adapter.h"
#include "update_state.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace velka_flash {
namespace {

using Kind = FlashEvent::Kind;

// Roots are compared as whole strings, so "/media/boot" has to become "/media/boot/" to match a
// root that ends in a slash. An empty string becomes "/".
std::string WithSlash(std::string root) {
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

// The drive list as the NXP worker sees it with --drive: only that drive.
class ChosenDrive final : public platform::DriveList {
 public:
  ChosenDrive(platform::DriveList& all, std::string root) : all_(all), root_(WithSlash(std::move(root))) {}
  std::vector<std::string> Roots() override {
    std::vector<std::string> roots;
    // The wrapped list is asked again on each call, so the result is empty while the chosen drive
    // is absent.
    for (const std::string& r : all_.Roots()) {
      if (r == root_) roots.push_back(r);
    }
    return roots;
  }
  // Only the enumeration is narrowed; questions about a given root go to the wrapped list
  // unchanged.
  std::optional<std::string> Label(const std::string& root) override { return all_.Label(root); }
  bool Removable(const std::string& root) override { return all_.Removable(root); }
  std::optional<uint64_t> FreeBytes(const std::string& root) override { return all_.FreeBytes(root); }

 private:
  // Held by reference: the wrapped list must outlive this object.
  platform::DriveList& all_;
  const std::string root_;
};

std::vector<std::string> BootLoaderDrives(platform::DriveList& drives) {
  std::vector<std::string> roots;
  for (const std::string& r : drives.Roots()) {
    // Label returns an optional; a drive without a readable label gives nullopt, which never
    // equals a filled optional, so it is passed over.
    if (drives.Label(r) == std::optional<std::string>(nubrio::kBootLoaderLabel)) roots.push_back(r);
  }
  return roots;
}

// Pads to four upper-case digits: 0x100 gives "0100".
std::string Hex4(uint16_t v) { return nubrio::Format("%04X", v); }

// Why an image may not go to the board; "" when it may. The same checks as
// the workers' (a regular, readable, non-empty file; an ARM image of a length
// the update takes), made before the board is touched.
std::string ImageProblem(const std::string& path, bool arm) {
  const platform::SourceFile image(path);
  if (!image.ok()) return image.error();
  // Only an ARM image is held to a length here; an NXP image passes once SourceFile accepts it.
  if (arm && !nubrio::ArmImageLengthAccepted(image.size())) {
    return nubrio::Format("%s: %llu bytes; an ARM image has %u (or %u, of which the first half is written)",
                          path.c_str(), static_cast<unsigned long long>(image.size()), nubrio::kArmImageSize,
                          nubrio::kArmDoubleImageSize);
  }
  return "";
}

const char* ResultName(int code) {
  switch (code) {
    case kExitOk: return "success";
    case kExitFailed: return "update failed";
    case kExitUsage: return "usage error";
    case kExitRefused: return "image refused";
    case kExitNoBoard: return "board not found";
    case kExitInterrupted: return "interrupted";
  }
  return "?";
}

}  // namespace

FlashRun::FlashRun(FlashOptions options, FlashOutput& out, Bench bench)
    : options_(std::move(options)), out_(out), bench_(std::move(bench)) {
  // After the constructor drives and log_dir are set, so the rest of the class uses them without a
  // check. The two list functions may stay empty; List picks their fallback.
  if (!bench_.drives) bench_.drives = &platform::Drives();
  if (bench_.log_dir.empty()) bench_.log_dir = platform::StateHome() + "/velka";
}

FlashRun::~FlashRun() = default;

int FlashRun::Run() { return options_.list ? List() : Flash(); }

void FlashRun::Interrupt() {
  // The flag is set before the lock is taken, while Flash publishes panel_ before it reads the
  // flag. Whichever thread comes first, at least one of them cancels the panel. Cancel runs under
  // the mutex, so Flash cannot clear panel_ and destroy the panel in the middle of it.
  interrupted_ = true;
  std::lock_guard<std::mutex> g(panel_mutex_);
  if (panel_) panel_->Cancel();
}

// The error event, if there is a reason to give, goes out before the result event. An empty reason
// leaves the result alone, as for an interrupt.
int FlashRun::Result(int code, const std::string& why) {
  if (!why.empty()) {
    FlashEvent e{Kind::kError};
    e.text = why;
    out_.Emit(e);
  }
  FlashEvent e{Kind::kResult};
  e.code = code;
  e.text = ResultName(code);
  out_.Emit(e);
  return code;
}

int FlashRun::List() {
  FlashEvent e{Kind::kList};
  // The command library's simulated board has no node of its own.
  if (cmdlib::ChosenBackendName() == "sim") {
    const platform::UsbIds ids = platform::ControllerUsbIds();
    e.boards.push_back({"sim:controller", Hex4(ids.vendor) + ":" + Hex4(ids.products[0]), true,
                        "simulated board (VELKA_CMD_BACKEND=sim)"});
  }
  const auto hid = bench_.list_hid ? bench_.list_hid() : platform::ListHidNodes();
  for (const platform::HidNode& n : hid) {
    BoardSeen b{n.path, n.ids_known ? Hex4(n.vendor) + ":" + Hex4(n.product) : "", false, ""};
    // ids_known is tested first, so the ids of a node that could not be read are never judged.
    b.controller = n.ids_known && platform::IsControllerDevice(n.vendor, n.product);
    b.note = b.controller ? "controller" : n.ids_known ? "other HID device" : "ids unreadable";
    e.boards.push_back(b);
  }
  std::vector<platform::DriveInfo> drives;
  if (bench_.list_drives) {
    drives = bench_.list_drives();
  } else {
    platform::SystemDrives system;
    drives = system.List();
  }
  for (const platform::DriveInfo& d : drives) {
    // Picked by label alone; a drive that is not removable is still listed, with that fact beside
    // it.
    if (d.label == nubrio::kBootLoaderLabel) e.drives.push_back({d.root, d.label, d.removable});
  }
  out_.Emit(e);
  return kExitOk;
}

std::string FlashRun::ImageRefusal() {
  // ARM is checked before NXP and the first problem ends the loop, so with two bad images only the
  // ARM one is reported.
  for (const auto& [path, arm] : {std::pair{options_.arm, true}, std::pair{options_.nxp, false}}) {
    if (path.empty()) continue;
    const std::string problem = ImageProblem(path, arm);
    if (!problem.empty()) return std::string(arm ? "ARM" : "NXP") + " image refused: " + problem;
  }
  return "";
}

// Asks at least once, because the deadline is tested after the question. With wait_seconds 0 the
// deadline is the present moment: one look, then nullopt without a waiting event. A pause is not
// shortened to fit the deadline, so the last look can begin up to one pause after it.
std::optional<std::string> FlashRun::LookForBoard(FlashPanel& panel) {
  platform::Clock& clk = platform::clock();
  const uint64_t deadline = clk.NowMs() + uint64_t{options_.wait_seconds} * 1000;
  bool said = false;
  for (;;) {
    if (auto version = panel.VersionCheck(nubrio::kControllerAnswerTimeoutMs)) return version;
    if (panel.cancelled() || clk.NowMs() >= deadline) return std::nullopt;
    if (!said) {
      FlashEvent e{Kind::kWaiting};
      e.seconds = static_cast<int>(options_.wait_seconds);
      out_.Emit(e);
      said = true;
    }
    // Cancel ends the pause early, hence the second test of cancelled() before the board is asked
    // again.
    panel.Pause(kBoardPollMs);
    if (panel.cancelled()) return std::nullopt;
  }
}

int FlashRun::Flash() {
  if (const std::string refusal = ImageRefusal(); !refusal.empty()) return Result(kExitRefused, refusal);
  std::unique_ptr<ChosenDrive> chosen;
  platform::DriveList* drives = bench_.drives;
  if (!options_.nxp.empty()) {
    if (!options_.drive.empty()) {
      // chosen is declared outside this block because the workers use it through drives until
      // StartAndJoin returns.
      chosen = std::make_unique<ChosenDrive>(*bench_.drives, options_.drive);
      drives = chosen.get();
    } else if (BootLoaderDrives(*drives).size() > 1) {
      std::string roots;
      // Each root is added with a blank before it; substr(1) drops the first blank, so " /a/ /b/"
      // is shown as "/a/ /b/". Only a count above one ends the run here.
      for (const std::string& r : BootLoaderDrives(*drives)) roots += " " + r;
      return Result(kExitNoBoard, "several boot-loader drives (" + roots.substr(1) + "): choose one with --drive");
    }
  }
  // No ARM image means NXP alone, no NXP image means ARM alone, otherwise both. At least one path
  // must be set, which ParseCommandLine sees to.
  const int32_t mode = options_.arm.empty()   ? nubrio::kDeviceNxp
                       : options_.nxp.empty() ? nubrio::kDeviceArm
                                              : nubrio::kDeviceNxpArm;
  // Declared before the panel, which keeps a reference to it and so must be destroyed first.
  RunLog log(bench_.log_dir);
  FlashEvent start{Kind::kStart};
  start.arm = options_.arm;
  start.nxp = options_.nxp;
  start.text = log.path();
  out_.Emit(start);
  if (log.path().empty()) {
    FlashEvent e{Kind::kError};
    e.text = "cannot create a log file in " + bench_.log_dir + "; going on without one";
    out_.Emit(e);
  }

  // The state is shared by the whole process. It is reset before panel_ is published, since a
  // reset after that could wipe out a cancellation made by Interrupt.
  nubrio::SharedUpdateState().Reset();
  FlashPanel panel(mode, options_.arm, options_.nxp, out_, log);
  {
    std::lock_guard<std::mutex> g(panel_mutex_);
    panel_ = &panel;
  }
  // Catches an interrupt that came before panel_ was set and so found no panel to cancel.
  if (interrupted_) panel.Cancel();
  // The board's return after the ARM update's reset, as the panel sees it.
  platform::HidMonitor monitor([&panel](const platform::HidEvent& e) { panel.HidChange(e); });
  // A lambda, so that each early return inside it still passes the block below that clears panel_.
  const int code = [&] {
    auto version = LookForBoard(panel);
    if (panel.cancelled()) return Result(kExitInterrupted);
    if (!version) return Result(kExitNoBoard, "no board answered");
    FlashEvent board{Kind::kBoard};
    board.text = *version;
    out_.Emit(board);
    panel.StartAndJoin(*drives);
    return Outcome(panel);
  }();
  {
    // Waits for an Interrupt that is still inside Cancel; later ones find null and leave the dying
    // panel alone.
    std::lock_guard<std::mutex> g(panel_mutex_);
    panel_ = nullptr;
  }
  return code;
}

// The order of the tests decides the code: an interrupt outranks a refused image, and that
// outranks a failed step. Refusal and failure add no error event here.
int FlashRun::Outcome(FlashPanel& panel) {
  const nubrio::UpdateState& st = nubrio::SharedUpdateState();
  if (panel.cancelled()) return Result(kExitInterrupted);
  if (panel.image_refused()) return Result(kExitRefused);
  // An image that was not asked for counts as done. One that was needs both the panel's sign of
  // completion and a clear failure flag, so a worker that ended early without setting the flag
  // still counts as failed.
  const bool arm_ok = options_.arm.empty() || (panel.arm_completed() && !st.arm_failed);
  const bool nxp_ok = options_.nxp.empty() || (panel.nxp_completed() && !st.nxp_failed);
  if (!arm_ok || !nxp_ok) return Result(kExitFailed);
  // The board runs what it got: after the ARM update's reset it comes back
  // and answers, as after any update it answers its version.
  panel.BeginPhase("board", "verify");
  // Only an ARM-only run waits for the board to reappear; a run with an NXP image goes straight to
  // the version question. WaitForReturn gives false for a cancel as well as for a timeout, so the
  // two are told apart inside.
  if (options_.nxp.empty() && !panel.WaitForReturn(kBoardReturnTimeoutMs)) {
    if (panel.cancelled()) return Result(kExitInterrupted);
    return Result(kExitFailed, "the board did not come back after the update");
  }
  auto version = panel.VersionCheck(nubrio::kControllerAnswerTimeoutMs);
  if (panel.cancelled()) return Result(kExitInterrupted);
  if (!version) return Result(kExitFailed, "the board did not answer after the update");
  panel.SetPhaseProgress(100);
  FlashEvent board{Kind::kBoard};
  board.text = *version;
  out_.Emit(board);
  return Result(kExitOk);
}

}  // namespace velka_flash
