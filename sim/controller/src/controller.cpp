// The simulated board's front: takes a call under the board's lock, lets the
// test hooks and the board model act on it, and hands the answer to the
// delivery scheduler.
#include "sim/controller.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "board.h"
#include "boot_drive.h"
#include "delivery.h"
#include "hid_presence.h"
#include "map_scan.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "sim/fault_script.h"
#include "test_hooks.h"

namespace sim {

using cmdlib::Command;

// Members are built in the order of declaration, and hid, boot and map are constructed from
// delivery and board, so those two must stay above them.
struct ControllerParts {
  // First built and last gone: its lock guards everything below and its
  // thread runs the others' actions.
  DeliveryScheduler delivery;
  Board board;
  HidPresence hid{delivery};
  BootLoaderDrive boot{delivery, board};
  MapScan map{delivery, board};
  TestHooks hooks;
};

namespace {

// Needs no board state, so the test methods below resolve their name with it before they take the
// lock.
Command Named(const std::string& name) {
  const cmdlib::CommandInfo* row = cmdlib::ByName(name);
  // A test naming no command of the library is a broken test.
  if (!row) std::abort();
  return row->command;
}

}  // namespace

Controller::Controller() : parts_(std::make_unique<ControllerParts>()) {}

// Delivery is stopped before the lock is taken to close the drive. The close has to be explicit:
// BootLoaderDrive has no destructor of its own, and its folder and its entry among the simulated
// drives would otherwise outlive the controller.
Controller::~Controller() {
  parts_->delivery.Stop();
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->boot.CloseLocked();
}

// Runs a call in fixed stages: scripted failure, driver check, the board, side effects, then the
// reply. Leaving at one of the first three, or when the map scan refuses, gives the caller a code
// and queues no reply, but the call is still recorded. Two results travel separately: the return
// value says whether the call was accepted, and `result` goes into the reply. A flash chunk sent
// while the flash is locked thus returns CMD_SUCCESS, with result 1 in its report.
int32_t Controller::Handle(cmdlib::Call& call) {
  ControllerParts& p = *parts_;
  // Another caller, or the delivery thread after a batch, may hold it briefly.
  std::unique_lock<std::mutex> lock(p.delivery.mutex(), std::defer_lock);
  platform::LockSpinning(lock);
  // Recorded as the lock is let go, after the answer is on its way, so that
  // copying the call does not delay it; nobody sees the record before then
  // without the lock. Declared after `lock`: it runs while the lock is held.
  struct RecordOnExit {
    TestHooks& hooks;
    const cmdlib::Call& call;
    // Keeps a call that was recorded early through Now() from being recorded a second time by the
    // destructor.
    bool done = false;
    void Now() {
      if (!done) hooks.Record(call);
      done = true;
    }
    ~RecordOnExit() { Now(); }
  } record{p.hooks, call};
  // Comes before the driver check and the board, so a scripted code is returned even while the
  // driver is stopped, and the board's state stays as it was.
  if (auto code = p.hooks.TakeFailure(call.command)) return *code;
  const cmdlib::CommandInfo& info = call.info();
  if (!p.board.started() && !(info.flags & cmdlib::kNeedsNoDriver)) return CMD_COM_NOT_YET_READY;

  std::vector<uint8_t> data;
  uint8_t result = 0;
  const int32_t rc = p.board.Act(call, data, result);
  if (rc != CMD_SUCCESS) return rc;

  // What the board does beside answering.
  switch (call.command) {
    case Command::kSetCallbackAsyncMes:
      // SetHandlerLocked is given the lock itself. Recording first means that a test looking at
      // the calls during such a gap already finds this one.
      record.Now();  // the lock may be let go meanwhile
      p.delivery.SetHandlerLocked(call.handler, call.user, lock);
      break;
    case Command::kDriverStop:
      p.delivery.DriverStoppedLocked();
      break;
    case Command::kReadReg: {
      // Through the LPC bridge the board sends the value it read as a
      // register report.
      const int32_t mode = p.board.serial_mode();
      // In the other serial modes Board::Act has already written the value to the caller's
      // out_byte, so no report is due.
      if (mode != CMD_SERIAL_SPI_LPC && mode != CMD_SERIAL_I2C_LPC) break;
      const auto bank = static_cast<uint8_t>(call.args[0]), reg = static_cast<uint8_t>(call.args[1]);
      // The value at offset 24 is the last byte, hence 25 bytes in all. That length fits the
      // lowest byte of the length field, and the zero fill supplies the rest.
      std::vector<uint8_t> r(25, 0);
      r[CMD_MES_OFF_KIND] = CMD_KIND_REGISTER;
      r[CMD_MES_OFF_LENGTH] = 25;
      r[22] = bank;
      r[23] = reg;
      r[24] = p.board.Register(bank, reg);
      p.delivery.QueueLocked({platform::clock().NowMs(), std::move(r), {}});
      break;
    }
    case Command::kSoftReset:
      // The board restarts: its USB interface leaves and comes back.
      p.hid.SoftResetLocked(platform::clock().NowMs());
      break;
    case Command::kEnterFlashUpdateLPCModeIAP:
      p.boot.RequestLocked();
      break;
    case Command::kSetMapDataMode:
    case Command::kScanControl:
    case Command::kGetDcDump:
      // The board has acted by now, so the arguments of kSetMapDataMode are already stored in its
      // state when the map scan refuses the call.
      if (const int32_t refused = p.map.ActLocked(call, data, result)) return refused;
      break;
    default:
      break;
  }

  if (info.opcode == 0) return rc;  // a call the board does not answer
  // Replaces just the result byte. What the board did stands: an erase answered with a scripted 1
  // has still erased its sector, and the reply's data is unchanged.
  if (auto answer = p.hooks.TakeAnswer(call.command)) result = *answer;
  // Withholding drops the report alone; the command was carried out and the caller still gets
  // CMD_SUCCESS.
  if (!p.hooks.Withheld(call.command))
    p.delivery.QueueReplyLocked(info.opcode, result, data, p.hooks.ReplyDelay(call.command));
  p.map.SendLocked();  // the map scan's reports follow the reply
  return rc;
}

void Controller::SetHidListener(HidListener listener) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hid.SetListenerLocked(std::move(listener));
}

void Controller::SetEventListener(EventListener listener) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->boot.SetEventListenerLocked(std::move(listener));
}

// ---- test interface ----------------------------------------------------------

std::vector<cmdlib::Call> Controller::Calls() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->hooks.Calls();
}

size_t Controller::CountCalls(const std::string& name) {
  const Command c = Named(name);
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->hooks.Count(c);
}

void Controller::ClearCalls() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hooks.Clear();
}

// The code comes back from Handle itself, with no reply to follow. AnswerWith is the counterpart
// for a call that is accepted but whose reply carries a chosen result.
void Controller::FailNext(const std::string& name, int32_t code) {
  const Command c = Named(name);
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hooks.FailNext(c, code);
}

void Controller::FailAlways(const std::string& name, int32_t code) {
  const Command c = Named(name);
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hooks.FailAlways(c, code);
}

void Controller::AnswerWith(const std::string& name, uint8_t result, int times) {
  const Command c = Named(name);
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hooks.AnswerWith(c, result, times);
}

void Controller::SetReplyDelay(const std::string& name, uint32_t ms) {
  const Command c = Named(name);
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hooks.SetReplyDelay(c, ms);
}

void Controller::Withhold(const std::string& name, bool withhold) {
  const Command c = Named(name);
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hooks.Withhold(c, withhold);
}

// Goes straight to the scheduler, past the driver check and the hooks. A short record is padded to
// the header size even with keep_length, so the length field exists. Unless keep_length is set,
// that field gets the real size, lowest byte first: 300 bytes give 0x2C, 0x01, 0, 0.
void Controller::Inject(std::vector<uint8_t> record, uint32_t delay_ms, bool keep_length) {
  if (record.size() < CMD_MES_HEADER_SIZE) record.resize(CMD_MES_HEADER_SIZE, 0);
  if (!keep_length) {
    uint32_t n = static_cast<uint32_t>(record.size());
    for (int i = 0; i < 4; ++i) record[CMD_MES_OFF_LENGTH + i] = static_cast<uint8_t>(n >> (8 * i));
  }
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->delivery.QueueLocked({platform::clock().NowMs() + delay_ms, std::move(record), {}});
}

// Called without the mutex, which queued actions such as the boot drive's poll need in order to
// run.
void Controller::WaitIdle() { parts_->delivery.WaitIdle(); }

bool Controller::Idle() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->delivery.IdleLocked();
}

BoardState Controller::State() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.State();
}
bool Controller::driver_started() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.started();
}
bool Controller::driver_open() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.open();
}
int32_t Controller::serial_mode() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.serial_mode();
}
// Returns a copy made under the lock, so a test can examine it while further flash commands
// arrive.
std::vector<uint8_t> Controller::ArmFlash() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.arm_flash();
}
bool Controller::flash_finished() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.flash_finished();
}
void Controller::SetVersion(uint32_t w1, uint32_t w2, uint32_t nxp) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->board.SetVersion(w1, w2, nxp);
}
void Controller::SetRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->board.Register(bank, reg) = value;
}
// Even this read can change the board: a register not touched before is added to the map with
// value 0, so it needs the lock just as a write does.
uint8_t Controller::Register(uint8_t bank, uint8_t reg) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.Register(bank, reg);
}
void Controller::SetMapRecordSize(size_t bytes) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->map.SetRecordSizeLocked(bytes);
}
void Controller::SetResetAbsenceMs(uint32_t ms) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->hid.SetResetAbsenceMsLocked(ms);
}
// An open drive keeps the label, delay and seeded files it started with, but its poll reads the
// capacity afresh, so a new limit applies to the next update file.
void Controller::SetBootDrive(const BootDrive& drive) {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->boot.SetLocked(drive);
}
Controller::BootDrive Controller::CurrentBootDrive() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->boot.settings();
}
void Controller::UnplugBootDrive() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  parts_->boot.UnplugLocked();
}
std::string Controller::BootDriveFolder() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->boot.folder();
}
std::vector<uint8_t> Controller::NxpImage() {
  std::lock_guard<std::mutex> g(parts_->delivery.mutex());
  return parts_->board.nxp_image();
}

// The whole text is parsed before anything is applied, so a script with an error changes nothing
// and its message is returned; an empty string means success. The setters used here each lock the
// mutex, which is not recursive, so this method must not hold it, and the faults take effect one
// after another.
std::string Controller::ApplyFaults(const std::string& text) {
  std::string error;
  const std::optional<FaultScript> script = ParseFaultScript(text, error);
  if (!script) return error;
  for (const CommandFault& f : script->commands) {
    switch (f.kind) {
      case CommandFault::kRefuse:
        FailAlways(f.command, static_cast<int32_t>(f.value));
        break;
      case CommandFault::kError:
        // AnswerWith takes a count and has no unlimited form, so the largest int stands in for
        // one.
        AnswerWith(f.command, static_cast<uint8_t>(f.value), std::numeric_limits<int>::max());
        break;
      case CommandFault::kSilent:
        Withhold(f.command);
        break;
      case CommandFault::kDelay:
        SetReplyDelay(f.command, static_cast<uint32_t>(f.value));
        break;
    }
  }
  // Starts from the current settings so that whatever the script leaves out, such as the label,
  // keeps its value.
  BootDrive drive = CurrentBootDrive();
  if (script->drive_size) drive.capacity = *script->drive_size;
  if (script->drive_delay_ms) drive.delay_ms = *script->drive_delay_ms;
  SetBootDrive(drive);
  return {};
}

Controller& DefaultController() {
  // Initialised once, even when threads race for the first call, and with the faults already
  // applied before a caller gets the controller. The environment is not read again, so later
  // changes to the variable have no effect.
  static Controller* c = [] {
    auto* made = new Controller();  // lives to the end of the process
    if (const char* faults = std::getenv("VELKA_SIM_FAULTS")) {
      const std::string error = made->ApplyFaults(faults);
      if (!error.empty()) std::fprintf(stderr, "VELKA_SIM_FAULTS: %s; no fault applied\n", error.c_str());
    }
    return made;
  }();
  return *c;
}

}  // namespace sim
