/*
 * Drives the simulated board through the library's C entry points and checks the records that come
 * back through the callback. A board test installs a new controller as the backend, registers a
 * handler, starts the driver and makes its calls. Answers are delivered on another thread, so the
 * handlers copy them under a mutex and the tests call WaitIdle before they look at them. Some
 * tests hold a handler inside its call to see what queues up behind it, and others order faults
 * from the board, one by one or as a script.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "cmd.h"
#include "cmdlib/backend.h"
#include "cmdlib/mes_reader.h"
#include "cmdlib/flash.h"
#include "platform/clock.h"
#include "sim/controller.h"
#include "sim/fault_script.h"

namespace {

// Collects the reports the library delivers.
struct Inbox {
  std::mutex mutex;  // guards records
  std::vector<std::vector<uint8_t>> records;
  static void Handler(CMD_ASYNC_MES* mes, void* user) {
    auto* self = static_cast<Inbox*>(user);
    // Never more than the smallest record these tests send, whatever the
    // length field claims.
    uint32_t n = std::min<uint32_t>(cmdlib::MesLength(mes), 40);
    // The delivery thread appends here while the test thread may be in Take.
    std::lock_guard<std::mutex> g(self->mutex);
    self->records.emplace_back(mes->bytes, mes->bytes + n);
  }
  // Moving the vector out leaves it empty, so a second Take returns only the records that came in
  // between.
  std::vector<std::vector<uint8_t>> Take() {
    std::lock_guard<std::mutex> g(mutex);
    return std::move(records);
  }
};

class SimControllerTest : public ::testing::Test {
 protected:
  // A new board for each test, so that recorded calls, ordered faults and kept settings do not
  // carry over. The test keeps its own pointer to reach the controls that the C interface does not
  // have.
  void SetUp() override {
    sim_ = std::make_shared<sim::Controller>();
    cmdlib::SetBackend(sim_);
  }
  // Detaches the board while inbox_ still exists: the fixture's members are destroyed only after
  // TearDown.
  void TearDown() override { cmdlib::SetBackend(nullptr); }
  // The handler is registered before the driver starts, so that no report can come before it. A
  // failed ASSERT in here leaves only this helper; the calling test goes on.
  void Start() {
    ASSERT_EQ(CMD_SetCallbackAsyncMes(&Inbox::Handler, &inbox_), 0);
    ASSERT_EQ(CMD_DriverStart(), 0);
  }
  std::shared_ptr<sim::Controller> sim_;
  Inbox inbox_;
};

TEST_F(SimControllerTest, CommandsNeedAStartedDriverAndAreAnsweredWithTheirOpcode) {
  // Without a started driver a board command returns a negative code, while CMD_GetAPIInfo still
  // succeeds.
  EXPECT_LT(CMD_GetMode(), 0);
  char info[255] = {};
  EXPECT_EQ(CMD_GetAPIInfo(info), 0);
  EXPECT_GT(std::strlen(info), 0u);
  Start();
  EXPECT_EQ(CMD_SetMode(3), 0);
  // The return value only says that the request was accepted; the mode itself comes in the reply,
  // at byte 26.
  EXPECT_EQ(CMD_GetMode(), 0);
  sim_->WaitIdle();
  auto recs = inbox_.Take();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0][CMD_MES_OFF_KIND], CMD_KIND_REPLY);
  EXPECT_EQ(recs[0][22], CMD_OP_SET_MODE);
  EXPECT_EQ(recs[0][23], 0);
  EXPECT_EQ(recs[1][22], CMD_OP_GET_MODE);
  EXPECT_EQ(recs[1][26], 3);
  EXPECT_EQ(CMD_DriverStop(), 0);
  EXPECT_FALSE(sim_->driver_started());
  EXPECT_LT(CMD_GetMode(), 0);
}

// A call by data reaches the board as its entry point's call does, with the
// integers cut to their widths; what does not fit the row is refused unsent.
TEST_F(SimControllerTest, InvokeMakesTheEntryPointsCallOrRefusesIt) {
  Start();
  // Drops whatever Start left in the record, so the counts below cover this test's calls only.
  sim_->ClearCalls();
  // Cut to 8 bits, 0x101 becomes 1; cut to 32 unsigned bits, -1 becomes 0xFFFFFFFF; 33333 fits as
  // it is.
  const int64_t scan[] = {0x101, -1, 33333};
  EXPECT_EQ(cmdlib::Invoke(cmdlib::Command::kSetScanConfig, scan, {}), 0);
  EXPECT_EQ(CMD_SetScanConfig(0x01, 0xFFFFFFFFu, 33333), 0);
  auto calls = sim_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, calls[1].args);
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1, 0xFFFFFFFF, 33333}));
  const int64_t reg[] = {0, 0};
  const double real[] = {1.5};
  // The refusals in turn: two integers where three are needed, three where one is, a real number
  // where none is taken, and a command with an out byte.
  EXPECT_EQ(cmdlib::Invoke(cmdlib::Command::kSetScanConfig, std::span(scan).first(2), {}),
            CMD_INVALID_PARAM);
  EXPECT_EQ(cmdlib::Invoke(cmdlib::Command::kSetMode, scan, {}), CMD_INVALID_PARAM);
  EXPECT_EQ(cmdlib::Invoke(cmdlib::Command::kGetMode, {}, real), CMD_INVALID_PARAM);
  EXPECT_EQ(cmdlib::Invoke(cmdlib::Command::kReadReg, reg, {}), CMD_INVALID_PARAM);  // an out byte
  // Still the two calls from above: a refused Invoke does not even reach the record.
  EXPECT_EQ(sim_->Calls().size(), 2u);
  // No answer may reach the inbox once the test has gone.
  EXPECT_EQ(CMD_SetCallbackAsyncMes(nullptr, nullptr), 0);
}

// The record of calls is bounded: past its size it keeps the latest calls,
// oldest first, and a clear starts it afresh.
TEST_F(SimControllerTest, CallRecordKeepsTheLatestCallsInOrder) {
  ASSERT_EQ(CMD_DriverStart(), 0);
  sim_->ClearCalls();
  constexpr uint32_t kCalls = 70000;  // more than the record holds
  // The loop index travels as the second argument and serves as a serial number, which shows later
  // which calls were kept and in what order.
  for (uint32_t i = 0; i < kCalls; ++i) ASSERT_EQ(CMD_SetScanConfig(0, i, 0), 0);
  const auto calls = sim_->Calls();
  ASSERT_GT(calls.size(), 0u);
  ASSERT_LT(calls.size(), kCalls);
  EXPECT_EQ(sim_->CountCalls("CMD_SetScanConfig"), calls.size());
  // With 65536 calls kept out of 70000, the oldest one left is number 70000 - 65536 = 4464.
  const int64_t first = static_cast<int64_t>(kCalls - calls.size());
  for (size_t k = 0; k < calls.size(); ++k) ASSERT_EQ(calls[k].args[1], first + static_cast<int64_t>(k)) << k;
  // The clear must also put the ring's start back to 0. With one call recorded and the start still
  // at 4464, reading in order would begin past the end.
  sim_->ClearCalls();
  ASSERT_EQ(CMD_SetScanConfig(0, 7, 0), 0);
  ASSERT_EQ(sim_->Calls().size(), 1u);
  EXPECT_EQ(sim_->Calls()[0].args[1], 7);
}

// What a setter keeps, its getter replies in the reply layout of the command
// table, cut to the fields' widths; extraction reals as saturating fixed point.
TEST_F(SimControllerTest, GettersReplyWhatTheirSettersKept) {
  using cmdlib::Command;
  // Keeps only the latest record. The getter is called after the setter, so once the board is idle
  // this holds the getter's reply.
  struct Record {
    std::mutex mutex;  // guards bytes
    std::vector<uint8_t> bytes;
    static void Handler(CMD_ASYNC_MES* mes, void* user) {
      auto* self = static_cast<Record*>(user);
      const uint32_t n = std::min<uint32_t>(cmdlib::MesLength(mes), 64);
      std::lock_guard<std::mutex> g(self->mutex);
      self->bytes.assign(mes->bytes, mes->bytes + n);
    }
  } last;
  ASSERT_EQ(CMD_SetCallbackAsyncMes(&Record::Handler, &last), 0);
  ASSERT_EQ(CMD_DriverStart(), 0);
  struct Case {
    Command get;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    int32_t (*set)();
    // The expected values in the order of the table's reply fields, which can differ from the
    // setter's arguments: CMD_SetTouchDetectParam(1, 2, 3, 4, 0, 1, 9) comes back as 2, 9, 1, 2,
    // 3, 4, with the flags 0 and 1 packed into the leading 2.
    std::vector<int64_t> fields;
  } cases[] = {
      {Command::kGetSystemState, [] { return CMD_SetSystemState(3, 1, 8333); }, {3, 1, 8333}},
      {Command::kGetMode, [] { return CMD_SetMode(0x104); }, {4}},
      {Command::kGetDSInversionMode, [] { return CMD_SetDSInversionMode(2); }, {2}},
      {Command::kGetTouchIdMaxNum, [] { return CMD_SetTouchIdMaxNum(7); }, {7}},
      {Command::kGetReportPeriod,
       [] { return CMD_SetReportPeriod(1, 16666, -1); },
       {1, 16666, 0xFFFFFFFF}},
      {Command::kGetScanConfig, [] { return CMD_SetScanConfig(1, 4000, 50000); }, {1, 4000, 50000}},
      {Command::kGetReportConfig, [] { return CMD_SetReportConfig(5); }, {5}},
      {Command::kGetPenModeConfig, [] { return CMD_SetPenModeConfig(1234); }, {1234}},
      // Both square-root flags in one byte, the maximum number before the gates.
      {Command::kGetTouchDetectParam,
       [] { return CMD_SetTouchDetectParam(1, 2, 3, 4, 0, 1, 9); },
       {2, 9, 1, 2, 3, 4}},
      {Command::kGetTouchIDParam,
       [] { return CMD_SetTouchIDParam(1, 2, 0, 300, 400); },
       {1, 2, 0, 300, 400}},
      {Command::kGetParamExtId,
       [] {
         // Scaled by 256, 1.5 gives 384 and -0.5 gives -128; the fourth value is scaled by 512, so
         // 1 gives 512. What does not fit stops at the field's limit: 300 * 256 = 76800 becomes
         // 65535, and -200 * 256 = -51200 becomes -32768. The plain 200 is cut to a byte instead
         // and reads back as -56.
         return CMD_SetParamExtId(1.5, -2, 0.25, 1, 200, 3, 1, 4, 5, 2, 300, -0.5, 0, 1000, 7, -200,
                                  0.125);
       },
       {384, -512, 64, 512, -56, 3, 1, 4, 5, 512, 65535, -128, 0, 1000, 7, -32768, 32}},
  };
  for (const Case& k : cases) {
    const cmdlib::CommandInfo& row = cmdlib::Info(k.get);
    SCOPED_TRACE(row.name);
    ASSERT_EQ(k.set(), 0);
    ASSERT_EQ(cmdlib::Invoke(k.get, {}, {}), 0);
    sim_->WaitIdle();
    // Held for the whole reading, because the reader points into last.bytes, which another
    // delivery would replace.
    std::lock_guard<std::mutex> g(last.mutex);
    const cmdlib::MesReader r(reinterpret_cast<const CMD_ASYNC_MES*>(last.bytes.data()));
    // If the getter's reply failed to come, the setter's answer would still be in `last`; the
    // opcode tells the two apart.
    ASSERT_EQ(r.U8(22), row.opcode);
    ASSERT_TRUE(r.Holds(row.reply));
    std::vector<int64_t> got;
    for (const cmdlib::ReplyField& f : row.reply) got.push_back(r.Get(f));
    EXPECT_EQ(got, k.fields);
  }
  EXPECT_EQ(CMD_SetCallbackAsyncMes(nullptr, nullptr), 0);  // `last` goes with the test
}

TEST_F(SimControllerTest, TestInterfaceRecordsFailsAndWithholds) {
  Start();
  // Good for one call only: the first CMD_SetMode is refused, the second goes through.
  sim_->FailNext("CMD_SetMode", CMD_INVALID_PARAM);
  EXPECT_EQ(CMD_SetMode(1), CMD_INVALID_PARAM);
  EXPECT_EQ(CMD_SetMode(1), 0);
  sim_->Withhold("CMD_GetMode");
  sim_->AnswerWith("CMD_Init", 5);
  EXPECT_EQ(CMD_GetMode(), 0);
  EXPECT_EQ(CMD_Init(49, 87, 0), 0);
  sim_->WaitIdle();
  auto recs = inbox_.Take();
  ASSERT_EQ(recs.size(), 2u);  // the first SetMode was refused, GetMode withheld
  EXPECT_EQ(recs[1][22], CMD_OP_INIT);
  EXPECT_EQ(recs[1][23], 5);
  // The refused call counts as well, although it was never answered.
  EXPECT_EQ(sim_->CountCalls("CMD_SetMode"), 2u);
  auto calls = sim_->Calls();
  EXPECT_EQ(calls.back().name(), "CMD_Init");
  EXPECT_EQ(calls.back().args, (std::vector<int64_t>{49, 87, 0}));
}

TEST_F(SimControllerTest, InjectedReportsKeepTheirLengthWhenAsked) {
  Start();
  std::vector<uint8_t> rec(40, 0);
  // The length field stays 0 here. The plain Inject has to fill it in, or the handler would copy
  // no bytes and the size check at the end would fail.
  rec[CMD_MES_OFF_KIND] = CMD_KIND_TOUCH;
  sim_->Inject(rec);
  // Setting the low byte is enough, as the other three are 0: the record claims 200 bytes and has
  // 40.
  rec[CMD_MES_OFF_LENGTH] = 200;  // a report that lies about its length
  sim_->Inject(rec, 0, true);
  sim_->WaitIdle();
  auto recs = inbox_.Take();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].size(), 40u);
}

TEST_F(SimControllerTest, FlashProtocolWritesAndVerifiesTheImage) {
  Start();
  ASSERT_EQ(CMD_EnterFlashUpdateARM(CMD_FLASH_KEY_CODE), 0);
  for (uint8_t s = 4; s <= 7; ++s) ASSERT_EQ(CMD_EraseSectorARM(s), 0);
  std::vector<uint8_t> block(256);
  // As 7 is odd, the 256 values are all different, so a chunk stored at the wrong offset shows up
  // in the comparison with the flash.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  // Eight chunks of 32 bytes, each with its own checksum, fill the block that is then written and
  // verified as a whole.
  for (uint32_t off = 0; off < 256; off += 32)
    ASSERT_EQ(CMD_SendFlashDataARM(&block[off], off, cmdlib::FlashChecksum(&block[off], 32)), 0);
  ASSERT_EQ(CMD_WriteVerifyDataARM(0, cmdlib::FlashChecksum(block.data(), 256), 256), 0);
  // A wrong checksum is answered with a failure.
  ASSERT_EQ(CMD_SendFlashDataARM(&block[0], 256, 0x00), 0);
  ASSERT_EQ(CMD_UpdateFinishARM(), 0);
  sim_->WaitIdle();
  auto recs = inbox_.Take();
  // Enter, four erases, eight chunks, the write-verify, the bad chunk and the finish make 16
  // answers.
  ASSERT_EQ(recs.size(), 1u + 4 + 8 + 1 + 1 + 1);
  for (size_t i = 0; i < recs.size(); ++i) {
    // The bad chunk comes just before the finish, at index 14. Its 32 bytes sum to 3472, so the
    // right checksum would be 112 (3472 + 112 = 14 * 256), not the 0 that was sent.
    bool bad_chunk = i == recs.size() - 2;
    EXPECT_EQ(recs[i][23], bad_chunk ? 1 : 0) << i;
  }
  auto flash = sim_->ArmFlash();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), flash.begin()));
  // The rejected chunk was meant for offset 256, which still reads as erased.
  EXPECT_EQ(flash[256], 0xFF);
  EXPECT_TRUE(sim_->flash_finished());
}

// A handler that holds the delivery thread in its first report until the
// test opens the gate, so that answers pile up behind it.
struct GatedInbox : Inbox {
  std::mutex gate_mutex;  // guards entered and open
  std::condition_variable gate_cv;
  bool entered = false, open = false;
  static void Handler(CMD_ASYNC_MES* mes, void* user) {
    auto* self = static_cast<GatedInbox*>(user);
    {
      std::unique_lock<std::mutex> g(self->gate_mutex);
      self->entered = true;
      self->gate_cv.notify_all();
      // The gate stays open once opened, so later reports pass without waiting.
      self->gate_cv.wait(g, [&] { return self->open; });
    }
    // Inbox::Handler casts the same untyped pointer to Inbox, which relies on that base lying at
    // the start of GatedInbox.
    Inbox::Handler(mes, user);
  }
  // After this returns the delivery thread is held, and nothing further is delivered until Open.
  void AwaitEntered() {
    std::unique_lock<std::mutex> g(gate_mutex);
    gate_cv.wait(g, [&] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(gate_mutex);
    open = true;
    gate_cv.notify_all();
  }
};

// More answers than the delivery ring holds: they overflow and still come
// in the order of the calls, injected records among them.
TEST_F(SimControllerTest, AnswersKeepTheirOrderBehindABusyHandler) {
  GatedInbox inbox;
  ASSERT_EQ(CMD_SetCallbackAsyncMes(&GatedInbox::Handler, &inbox), 0);
  ASSERT_EQ(CMD_DriverStart(), 0);
  ASSERT_EQ(CMD_SetMode(0), 0);
  inbox.AwaitEntered();
  constexpr int kCalls = 3000;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(CMD_SetMode(static_cast<uint8_t>(i)), 0);
    ASSERT_EQ(CMD_GetMode(), 0);
    // Its kind byte is 0, which marks it among the replies; it has to turn up right after the two
    // answers of round 1500.
    if (i == 1500) sim_->Inject(std::vector<uint8_t>(30, 0));
  }
  inbox.Open();
  sim_->WaitIdle();
  auto recs = inbox.Take();
  // The report held at the gate, 6000 answers and the injected record: 6002 in all.
  ASSERT_EQ(recs.size(), 1u + 2 * kCalls + 1);
  size_t r = 1;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(recs[r++][22], CMD_OP_SET_MODE) << i;
    ASSERT_EQ(recs[r][22], CMD_OP_GET_MODE) << i;
    // The mode is one byte, so round 300 reads back as 44. Each reply must carry the mode at the
    // time of its call, not the last one set before delivery began.
    ASSERT_EQ(recs[r++][26], static_cast<uint8_t>(i)) << i;
    if (i == 1500) {
      ASSERT_EQ(recs[r++][CMD_MES_OFF_KIND], 0) << "the injected record";
    }
  }
}

// Answers not yet delivered when the driver stops are lost, whether they
// wait in the ring or behind it.
TEST_F(SimControllerTest, DriverStopDropsTheAnswersNotYetDelivered) {
  for (int calls : {10, 3000}) {
    SCOPED_TRACE(calls);
    GatedInbox inbox;
    ASSERT_EQ(CMD_SetCallbackAsyncMes(&GatedInbox::Handler, &inbox), 0);
    ASSERT_EQ(CMD_DriverStart(), 0);
    ASSERT_EQ(CMD_SetMode(1), 0);
    inbox.AwaitEntered();
    for (int i = 0; i < calls; ++i) ASSERT_EQ(CMD_GetMode(), 0);
    // The handler is still held here and is let go only afterwards, so the stop must return
    // without waiting for it, or the test would hang.
    ASSERT_EQ(CMD_DriverStop(), 0);
    inbox.Open();
    sim_->WaitIdle();
    auto recs = inbox.Take();
    ASSERT_EQ(recs.size(), 1u);  // the one being delivered
    EXPECT_EQ(recs[0][22], CMD_OP_SET_MODE);
    // The inbox ends with this round of the loop, so the handler that points to it is taken off
    // first.
    ASSERT_EQ(CMD_SetCallbackAsyncMes(nullptr, nullptr), 0);
  }
}

// A delayed answer goes out when its time comes: after the answers queued
// before then, before those queued after.
TEST_F(SimControllerTest, DelayedAnswersComeInTimeOrder) {
  platform::ManualClock clock;
  // Time moves only through Advance, so the order of the answers does not depend on the speed of
  // the machine.
  platform::SetClock(&clock);
  Start();
  sim_->SetReplyDelay("CMD_GetMode", 10);
  ASSERT_EQ(CMD_GetMode(), 0);
  ASSERT_EQ(CMD_SetMode(2), 0);
  // Returns with the delayed answer still outstanding: its time cannot come while the clock stands
  // still, so only CMD_SetMode's answer has gone out.
  sim_->WaitIdle();
  clock.Advance(10);
  ASSERT_EQ(CMD_Init(49, 87, 0), 0);
  sim_->WaitIdle();
  auto recs = inbox_.Take();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0][22], CMD_OP_SET_MODE);
  EXPECT_EQ(recs[1][22], CMD_OP_GET_MODE);
  EXPECT_EQ(recs[2][22], CMD_OP_INIT);
  // The clock is local to this test, so the board is released and the clock unset here; TearDown
  // would run after the clock is gone.
  cmdlib::SetBackend(nullptr);
  sim_.reset();
  platform::SetClock(nullptr);
}

TEST(FlashChecksumTest, BringsTheSumToAMultipleOf256) {
  std::vector<uint8_t> ff32(32, 0xFF), ff256(256, 0xFF);
  // 32 * 255 = 8160, and 0x20 more makes 8192 = 32 * 256. In the second case 256 * 255 is a
  // multiple of 256 already, so nothing is added.
  EXPECT_EQ(cmdlib::FlashChecksum(ff32.data(), 32), 0x20);
  EXPECT_EQ(cmdlib::FlashChecksum(ff256.data(), 256), 0x00);
}

}  // namespace

namespace {

// A handler that stays inside its call until released.
struct BlockingHandler {
  std::mutex mutex;  // guards the flags
  std::condition_variable cv;
  bool entered = false, released = false, finished = false;
  static void Handler(CMD_ASYNC_MES*, void* user) {
    auto* self = static_cast<BlockingHandler*>(user);
    std::unique_lock<std::mutex> lock(self->mutex);
    self->entered = true;
    self->cv.notify_all();
    self->cv.wait(lock, [&] { return self->released; });
    // Set as the handler's last act, so whoever sees it true knows that the wait inside the call
    // is over.
    self->finished = true;
  }
};

TEST_F(SimControllerTest, UnregisteringWaitsForTheDeliveryInProgress) {
  BlockingHandler h;
  ASSERT_EQ(CMD_SetCallbackAsyncMes(&BlockingHandler::Handler, &h), 0);
  ASSERT_EQ(CMD_DriverStart(), 0);
  ASSERT_EQ(CMD_GetMode(), 0);
  {
    std::unique_lock<std::mutex> lock(h.mutex);
    // Makes sure that the delivery is inside the handler before the other thread tries to
    // unregister it.
    h.cv.wait(lock, [&] { return h.entered; });
  }
  // A plain bool will do: the thread writes it, and it is read only after the join.
  bool finished_when_returned = false;
  // Tells only that the thread is about to unregister. Whether the release comes before or during
  // that call, the handler must have finished by the time it returns.
  std::atomic<bool> calling{false};
  std::thread unregister([&] {
    calling = true;
    EXPECT_EQ(CMD_SetCallbackAsyncMes(nullptr, nullptr), 0);
    std::lock_guard<std::mutex> g(h.mutex);
    finished_when_returned = h.finished;
  });
  while (!calling) std::this_thread::yield();
  {
    // Changed under the mutex, so the handler cannot miss it between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> g(h.mutex);
    h.released = true;
  }
  h.cv.notify_all();
  unregister.join();
  EXPECT_TRUE(finished_when_returned);
  // Nothing reaches the old handler afterwards.
  ASSERT_EQ(CMD_GetMode(), 0);
  sim_->WaitIdle();
  std::lock_guard<std::mutex> g(h.mutex);
  EXPECT_TRUE(h.finished);
}

TEST_F(SimControllerTest, FaultScriptsParseOrSayWhatIsWrong) {
  const struct {
    const char* text;
    const char* error;  // nullptr: parses
  } cases[] = {
      {"", nullptr},
      {" CMD_EraseSectorARM=refuse ; CMD_Init=error:7;;CMD_GetMode=silent;CMD_SetMode=delay:250 ", nullptr},
      {"boot-drive=size:65536; boot-drive=delay:0", nullptr},
      {"CMD_EraseSectorARM", "\"CMD_EraseSectorARM\": no '=' in it"},
      {"CMD_Nothing=refuse", "\"CMD_Nothing=refuse\": no command of the library is named so"},
      {"CMD_Init=refuse:0", "\"CMD_Init=refuse:0\": refuse takes a negative result code"},
      {"CMD_Init=error:256", "\"CMD_Init=error:256\": error takes a result byte from 1 to 255"},
      {"CMD_Init=delay", "\"CMD_Init=delay\": delay needs milliseconds from 0 to 600000"},
      {"CMD_Init=delay:12x", "\"CMD_Init=delay:12x\": delay needs milliseconds from 0 to 600000"},
      {"CMD_Init=silent:1", "\"CMD_Init=silent:1\": silent takes no value"},
      {"CMD_Init=explode", "\"CMD_Init=explode\": the action is none of refuse, error, silent, delay"},
      {"boot-drive=size:0", "\"boot-drive=size:0\": size needs a byte count from 1 to 2^40"},
      {"boot-drive=label:X", "\"boot-drive=label:X\": boot-drive takes size or delay"},
  };
  // The messages are compared whole: each quotes the faulty entry without the blanks around it and
  // then says what is wrong.
  for (const auto& c : cases) {
    std::string error;
    const auto script = sim::ParseFaultScript(c.text, error);
    EXPECT_EQ(script.has_value(), c.error == nullptr) << c.text;
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
  }
  std::string error;
  const auto script = sim::ParseFaultScript("CMD_Init=error:7; CMD_SetMode=delay:250; boot-drive=size:9", error);
  ASSERT_TRUE(script);
  ASSERT_EQ(script->commands.size(), 2u);
  EXPECT_EQ(script->commands[0].command, "CMD_Init");
  EXPECT_EQ(script->commands[0].kind, sim::CommandFault::kError);
  EXPECT_EQ(script->commands[0].value, 7);
  EXPECT_EQ(script->commands[1].kind, sim::CommandFault::kDelay);
  EXPECT_EQ(script->commands[1].value, 250);
  EXPECT_EQ(script->drive_size, 9u);
  // The script gave the drive a size only, so no delay is reported for it.
  EXPECT_FALSE(script->drive_delay_ms);
}

// An applied script holds for every call, not only the next one.
TEST_F(SimControllerTest, AppliedFaultsHoldForEveryCall) {
  Start();
  // The returned text is empty on success and names the mistake otherwise. The first entry is well
  // formed, but the second one keeps it from taking effect.
  EXPECT_NE(sim_->ApplyFaults("CMD_SetMode=refuse:-4; CMD_Bogus=silent"), "");
  EXPECT_EQ(CMD_SetMode(1), 0);  // a script with a mistake applies nothing
  // Takes away the answer to the CMD_SetMode above, so that the count below covers the loop only.
  sim_->WaitIdle();
  inbox_.Take();
  ASSERT_EQ(sim_->ApplyFaults("CMD_SetMode=refuse:-4; CMD_GetMode=silent; CMD_Init=error:5; boot-drive=size:4096"), "");
  for (int i = 0; i < 3; ++i) {
    // The refused command returns the script's code at once. The silent one is still accepted with
    // 0, and only its answer is missing.
    EXPECT_EQ(CMD_SetMode(1), -4);
    EXPECT_EQ(CMD_GetMode(), 0);
    EXPECT_EQ(CMD_Init(49, 87, 0), 0);
  }
  sim_->WaitIdle();
  auto recs = inbox_.Take();
  ASSERT_EQ(recs.size(), 3u);  // only CMD_Init's answers, each with result 5
  for (const auto& r : recs) {
    EXPECT_EQ(r[22], CMD_OP_INIT);
    EXPECT_EQ(r[23], 5);
  }
  EXPECT_EQ(sim_->CurrentBootDrive().capacity, 4096u);
  // A setting that the script does not name keeps its default.
  EXPECT_EQ(sim_->CurrentBootDrive().delay_ms, sim::Controller::BootDrive{}.delay_ms);
}

}  // namespace
