// The exports of the library: their checks and result codes, the lifecycle
// from open to close and open again, the dump written at stop, and a whole
// run on the simulated device.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/test_dir.h"
#include "library.h"
#include "lumo.h"
#include "lumo_device/protocol.h"
#include "platform/paths.h"
#include "runtime_fixture.h"
#include "sim/virtual_panel.h"

namespace {

using lumo_test::WaitFor;

// The block of the 20-inch panel the simulated device scans.
LUMO_PARAMS Panel20Inch(std::uint16_t cal_num = 32) {
  // The default layout gives 64 drive lines by 38 sense columns in phase 0. Only calNum changes,
  // so a test with a small value needs to release only that many frames to finish a calibration.
  LUMO_PARAMS p = sim::VirtualPanel(sim::PanelLayout{}).Params();
  p.calNum = cal_num;
  return p;
}

// Counts host messages by type; runs on the display thread.
struct Host {
  // The display thread writes these counters while the test thread polls them, hence the atomics.
  // The index is the message type, for example 5 for a touch and 6 for a finished calibration.
  std::atomic<int> by_type[8] = {};
  std::atomic<int> total{0};
  // Starts at -2, which is neither a real ID such as 0 nor the -1 of a touch without one.
  std::atomic<int> last_id{-2};
  std::atomic<int> first_status{-1};  // of the first touch message
  static void On(LUMO_ASYNC_MES* m, void* self) {
    auto* h = static_cast<Host*>(self);
    if (m->type >= 0 && m->type < 8) h->by_type[m->type].fetch_add(1);
    if (m->type == LUMO_MES_TOUCH) {
      h->last_id.store(m->id);
      // The exchange succeeds only while first_status is still -1, so later touches leave the
      // first status in place. A failed exchange overwrites its expected value, so each call needs
      // a new local.
      int none = -1;
      h->first_status.compare_exchange_strong(none, m->status);
    }
    // Counted last, so a test that sees total move also finds the type already counted. Types
    // outside the array are counted here only.
    h->total.fetch_add(1);
  }
};

class LibraryTest : public lumo_test::SimulatedDeviceTest {
 protected:
  void SetUp() override {
    SimulatedDeviceTest::SetUp();
    // The dump path is mapped below this directory, so each test starts without a dump left by
    // another and nothing is written to a real drive.
    drives_ = FreshTestDir("lumo-drives");
    setenv("VELKA_DRIVES", drives_.c_str(), 1);
    LUMO_SetAllParams(Panel20Inch());
  }
  void TearDown() override {
    // Close comes first, while the simulated device is still there, and its result is ignored
    // because many tests have closed already or never opened. The library is one object for the
    // whole process, so the settings below would otherwise reach the next test.
    LUMO_Close();
    LUMO_SetSwapXY(0);
    LUMO_SetReverseX(0);
    LUMO_SetReverseY(0);
    LUMO_SetCalibrate(0);
    SimulatedDeviceTest::TearDown();
  }
  std::string DumpFile() { return platform::MapWindowsPath(lumo::kDumpPath); }
  std::string ReadDump() {
    std::ifstream in(DumpFile());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path drives_;
  Host host_;
};

TEST_F(LibraryTest, CallsBeforeOpenFailOrSucceedAsTheyNeedTheWindowOrNot) {
  EXPECT_EQ(LUMO_SetWidthHeight(800, 600), LUMO_FAILURE);
  // 2048 is the largest size accepted. With no window open the answer is still LUMO_INVALID_PARAM,
  // so the range is checked before the window; the null callback below follows the same order.
  EXPECT_EQ(LUMO_SetWidthHeight(2049, 100), LUMO_INVALID_PARAM);
  EXPECT_EQ(LUMO_SetWidthHeight(100, 2049), LUMO_INVALID_PARAM);
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_FAILURE);
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(nullptr, nullptr), LUMO_INVALID_PARAM);
  EXPECT_EQ(LUMO_Start(), LUMO_FAILURE);
  EXPECT_EQ(LUMO_Stop(), LUMO_FAILURE);
  EXPECT_EQ(LUMO_SetCalibrate(1), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_SetSwapXY(1), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_SetCodeType(2), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_SetCodeType(3), LUMO_INVALID_PARAM);
  EXPECT_EQ(LUMO_SetCodeType(-1), LUMO_INVALID_PARAM);
  {
    // The inner block gives the mutex back before the next export changes the same parameters.
    lumo::Library& lib = lumo::TheLibrary();
    std::lock_guard lock(lib.processor_mutex);
    EXPECT_EQ(lib.processor.params().codeType, 2);  // unchanged by the refused value
  }
  EXPECT_EQ(LUMO_SetCodeType(1), LUMO_SUCCESS);
}

TEST_F(LibraryTest, OpenTwiceAnswersAlreadyOpenedAndCloseLetsItOpenAgain) {
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_Open(), LUMO_ALREADY_OPENED);
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(nullptr, nullptr), LUMO_INVALID_PARAM);
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_SetWidthHeight(800, 600), LUMO_SUCCESS);
  SDL_Surface* s = SDL_GetVideoSurface();
  ASSERT_NE(s, nullptr);
  // The window is the panel plus a margin of 100 pixels on every side: 800 + 200 = 1000 wide and
  // 600 + 200 = 800 high.
  EXPECT_EQ(s->w, 1000);
  EXPECT_EQ(s->h, 800);
  EXPECT_EQ(LUMO_Close(), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_SetWidthHeight(800, 600), LUMO_FAILURE);  // the window is gone
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  // The 800 x 600 set before the close is forgotten; a new window starts with a panel 960 wide.
  EXPECT_EQ(SDL_GetVideoSurface()->w, 960 + 200);
  EXPECT_EQ(LUMO_Close(), LUMO_SUCCESS);
}

TEST_F(LibraryTest, OpenFailsWhenTheDeviceCannotBeOpened) {
  // A null device means failure, and the text left in why ends up in the diagnostic behind the
  // library's own words.
  lumo::SetDeviceFactory([](std::string& why) {
    why = "unplugged";
    return std::shared_ptr<lumo::device::DeviceIo>();
  });
  EXPECT_EQ(LUMO_Open(), LUMO_FAILURE);
  EXPECT_TRUE(Diagnosed("cannot open the acquisition device: unplugged"));
  // A failed open must leave the library as if never opened, so calls that need the window still
  // fail.
  EXPECT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_FAILURE);
}

TEST_F(LibraryTest, UsbBackendWithoutTheDeviceNamesIdsAndSettings) {
  // Without a factory, Open picks the backend from the environment. The test relies on no attached
  // USB device having the IDs 1234:abcd.
  lumo::SetDeviceFactory(nullptr);
  setenv("VELKA_LUMO_DEVICE", "usb", 1);
  setenv("VELKA_LUMO_USB_VENDOR", "1234", 1);
  setenv("VELKA_LUMO_USB_PRODUCT", "abcd", 1);
  EXPECT_EQ(LUMO_Open(), LUMO_FAILURE);
  // The environment belongs to the process, so the variables are removed again before other tests
  // open the library.
  unsetenv("VELKA_LUMO_DEVICE");
  unsetenv("VELKA_LUMO_USB_VENDOR");
  unsetenv("VELKA_LUMO_USB_PRODUCT");
  EXPECT_TRUE(Diagnosed("1234:abcd"));
  EXPECT_TRUE(Diagnosed("VELKA_LUMO_USB_VENDOR"));
}

TEST_F(LibraryTest, ApiInfoWritesTheTextWithoutATerminatingZero) {
  EXPECT_EQ(LUMO_GetAPIInfo(nullptr), LUMO_FAILURE);
  char out[260];
  // The call writes no terminator, so the zeros put here are what ends the string built from the
  // buffer below.
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(LUMO_GetAPIInfo(out), LUMO_SUCCESS);
  const std::string text = out;
  EXPECT_EQ(text.rfind("Revision:139 [", 0), 0u) << text;
  EXPECT_EQ(text.back(), ']');
  // The prefix up to and including the opening bracket is 14 characters and the closing bracket
  // one more, so size - 15 characters remain for the banner.
  const std::string banner = text.substr(14, text.size() - 15);
  EXPECT_FALSE(banner.empty());
  EXPECT_LE(banner.size(), 47u);
  // Nothing was written past the bracket: a buffer of 'x' keeps its 'x'.
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(LUMO_GetAPIInfo(out), LUMO_SUCCESS);
  EXPECT_EQ(out[text.size()], 'x');
  EXPECT_EQ(std::string(out, text.size()), text);
}

TEST_F(LibraryTest, StopWithoutRecordedMapsLeavesAnEmptyDump) {
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_Stop(), LUMO_SUCCESS);
  ASSERT_TRUE(std::filesystem::exists(DumpFile()));
  // No frame was released, so the store holds no maps; Stop creates the file all the same.
  EXPECT_EQ(std::filesystem::file_size(DumpFile()), 0u);
  EXPECT_EQ(DumpFile(), (drives_ / "c" / "Dump_Data.csv").string());
}

TEST_F(LibraryTest, DumpWritesPhaseZeroAs38LinesOf64AndPhaseOneAs64LinesOf38) {
  auto map = std::make_unique<lumo::DeltaMap>();
  for (int r = 0; r < 128; ++r) {
    // Each cell names its own place: row 37, column 63 holds 37063, so a transposed or shifted
    // dump shows up in the values checked below.
    for (int c = 0; c < 128; ++c) map->v[r][c] = r * 1000 + c;
  }
  {
    lumo::Library& lib = lumo::TheLibrary();
    std::lock_guard lock(lib.processor_mutex);
    // Cell (0, 0) carries the scan phase and decides the shape in which a map is written. Phase 1
    // is recorded first, and the dump keeps that order. Changing the cell afterwards does not
    // touch the map already recorded.
    map->v[0][0] = 1;  // scan phase 1
    lib.processor.dump_store().Record(*map, 128, 128);
    map->v[0][0] = 0;
    lib.processor.dump_store().Record(*map, 128, 128);
  }
  EXPECT_EQ(LUMO_Stop(), LUMO_FAILURE);  // not open: dumped and cleared all the same
  std::istringstream in(ReadDump());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u + 64u + 1u + 38u);
  EXPECT_EQ(lines[0], "Num,2432");
  // Commas stand between values only, so a line of 38 values has 37 of them.
  auto values = [](const std::string& l) { return std::count(l.begin(), l.end(), ',') + 1; };
  EXPECT_EQ(values(lines[1]), 38);
  EXPECT_EQ(lines[1].substr(0, 14), "     1,      1");
  EXPECT_EQ(lines[64].substr(0, 14), " 63000,  63001");
  EXPECT_EQ(lines[65], "Num,2432");
  EXPECT_EQ(values(lines[66]), 64);
  EXPECT_EQ(lines[66].substr(0, 6), "     0");
  EXPECT_EQ(lines[103].substr(lines[103].size() - 8), ",  37063");
  lumo::Library& lib = lumo::TheLibrary();
  std::lock_guard lock(lib.processor_mutex);
  EXPECT_EQ(lib.processor.dump_store().count(), 0);
}

// A calibration of calNum frames ends in exactly one LUMO_MES_CALIBRATED,
// then touches come with stable IDs.
TEST_F(LibraryTest, RunCalibratesOnceThenReportsTouchesWithStableIds) {
  LUMO_SetAllParams(Panel20Inch(5));
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_SetWidthHeight(800, 600), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_SetCalibrate(1), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
  lumo::Library& lib = lumo::TheLibrary();
  // Waits compare with this starting count, so the test does not depend on the counter's value at
  // the start.
  const std::uint64_t frames = lib.acquisition.frames();
  device_->SetTouches({});
  device_->Release(4);
  ASSERT_TRUE(WaitFor([&] { return lib.acquisition.frames() == frames + 4; }));
  // Four of the five calibration frames are through, so no message may have come; the fifth frame
  // below must bring it.
  EXPECT_EQ(host_.by_type[LUMO_MES_CALIBRATED].load(), 0);
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return host_.by_type[LUMO_MES_CALIBRATED].load() == 1; }));
  // The touch comes only after the calibration. In the baseline it would cancel itself out of the
  // delta and no touch would be found.
  device_->SetTouches({{15.3f, 30.6f, 3000, 0.8f}});
  // Six frames for four messages leave room for frames that send nothing, such as those of a touch
  // that is still a candidate.
  device_->Release(6);
  ASSERT_TRUE(WaitFor([&] { return host_.by_type[LUMO_MES_TOUCH].load() >= 4; }));
  EXPECT_EQ(host_.by_type[LUMO_MES_CALIBRATED].load(), 1);
  EXPECT_EQ(host_.last_id.load(), 0);
  EXPECT_EQ(getDSrev_ab(), 0);
  EXPECT_EQ(getDriveLineNum(), 64);
  EXPECT_EQ(getSenseLineNum(), 38);
  EXPECT_EQ(LUMO_Stop(), LUMO_SUCCESS);
  EXPECT_EQ(LUMO_Close(), LUMO_SUCCESS);
}

// A library closed with a touch down and opened again starts afresh: the
// run's counters from 0, the touch a new one (DOWN) with the first ID.
TEST_F(LibraryTest, OpenedAgainAfterCloseNothingOfTheLastRunGoesOn) {
  lumo::Library& lib = lumo::TheLibrary();
  LUMO_SetAllParams(Panel20Inch(1));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // A new host for each run puts first_status back to -1. The display thread holds its address,
    // so the close at the end of the run has to come before it goes out of scope.
    Host host;
    ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_SetCalibrate(1), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
    // In the second run this shows the restart, because the first run counted seven released
    // frames.
    EXPECT_EQ(lib.acquisition.frames(), 0u);
    device_->SetTouches({});
    device_->Release(1);
    ASSERT_TRUE(WaitFor([&] { return host.by_type[LUMO_MES_CALIBRATED].load() == 1; }));
    device_->SetTouches({{15.3f, 30.6f, 3000, 0.8f}});
    device_->Release(6);
    ASSERT_TRUE(WaitFor([&] { return host.by_type[LUMO_MES_TOUCH].load() >= 4; }));
    // A tracker that kept the touch from the last run would report it as held here, or give it
    // another ID.
    EXPECT_EQ(host.first_status.load(), LUMO_STATUS_DOWN);
    EXPECT_EQ(host.last_id.load(), 0);
    ASSERT_EQ(LUMO_Close(), LUMO_SUCCESS);  // the touch still down
  }
}

// A block breaking the limits (a zero divisor, a map wider than 128) is
// accepted by the export, refused frame by frame with one diagnostic, and a
// good block afterwards works again.
TEST_F(LibraryTest, ParameterBlockBreakingTheLimitsIsRefusedPerFrameNotCrashedOn) {
  LUMO_PARAMS bad = Panel20Inch(1);
  // codeSet is the number of frames in a cycle and divides the measured sum.
  bad.codeSet = 0;
  ASSERT_EQ(LUMO_SetAllParams(bad), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
  lumo::Library& lib = lumo::TheLibrary();
  const std::uint64_t frames = lib.acquisition.frames();
  device_->Release(3);
  // Refused frames are counted too, which is how the test knows that all three were handled.
  ASSERT_TRUE(WaitFor([&] { return lib.acquisition.frames() == frames + 3; }));
  EXPECT_TRUE(Diagnosed("frame refused"));
  bad = Panel20Inch(1);
  // The map has two columns for each sense line, so 65 gives 130, above the limit of 128.
  bad.senseLines = 65;
  LUMO_SetAllParams(bad);
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return lib.acquisition.frames() == frames + 4; }));
  LUMO_SetAllParams(Panel20Inch(1));
  // With calNum 1 a single good frame ends the calibration, so the message proves that processing
  // has resumed.
  LUMO_SetCalibrate(1);
  device_->Release(1);
  ASSERT_TRUE(WaitFor([&] { return host_.by_type[LUMO_MES_CALIBRATED].load() == 1; }));
  EXPECT_EQ(LUMO_Stop(), LUMO_SUCCESS);
}

// A device that answers every status query with "ready" and every read with
// a block of random words: mostly a good marker, any frame type, any factors.
class RandomDevice final : public lumo::device::DeviceIo {
 public:
  // Plays the device's side of the protocol: control requests succeed, and every other code is
  // taken as a block read that fills the whole buffer. Next is called only for reads and its state
  // is not atomic, so reads must come from one thread at a time.
  bool IoControl(std::uint32_t code, const void* in, std::uint32_t in_len, void* out, std::uint32_t out_len,
                 std::uint32_t& returned) override {
    namespace dev = lumo::device;
    returned = 0;
    if (code == dev::kIoControlRequest) {
      dev::ControlRequest r;
      if (!dev::DecodeRequest(in, in_len, r)) return false;
      // A status answer is one word, so it needs a buffer of at least two bytes. Other requests
      // succeed and return none.
      if (r.request == dev::kRequestStatus && out != nullptr && out_len >= 2) {
        dev::StoreWord(static_cast<std::uint8_t*>(out), 0, dev::kStatusReady);
        returned = 2;
      }
      return true;
    }
    auto* block = static_cast<std::uint8_t*>(out);
    // The condition stops before an odd last byte, and i / 2 turns the byte offset into a word
    // index. The header words are overwritten afterwards, so this fill must come first.
    for (std::uint32_t i = 0; i + 1 < out_len; i += 2) dev::StoreWord(block, i / 2, static_cast<std::uint16_t>(Next()));
    // About one block in eight keeps a random first word instead of the marker, which gives the
    // acquisition blocks to drop.
    if (Next() % 8 != 0) dev::StoreWord(block, 0, dev::kBlockMarker);
    // A full random word would hardly ever be a known frame type; the remainder keeps it between 0
    // and 5, so both known and unknown types come often.
    dev::StoreWord(block, 1, static_cast<std::uint16_t>(Next() % 6));
    dev::StoreWord(block, 6, static_cast<std::uint16_t>(Next() % 200));
    dev::StoreWord(block, 7, static_cast<std::uint16_t>(Next() % 100));
    returned = out_len;
    reads.fetch_add(1);
    return true;
  }
  std::atomic<int> reads{0};

 private:
  std::uint32_t Next() {
    // A xorshift generator: the same seed gives the same blocks on every run, so a failure can be
    // repeated. The state must not be zero, since zero would stay zero for ever.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t state_ = 12345;
};

TEST_F(LibraryTest, RandomBlocksFromTheDeviceAreDroppedOrProcessedWithoutHarm) {
  auto random = std::make_shared<RandomDevice>();
  // The factory hands out the same device at each open, so its read count and random sequence
  // carry on from the first mode to the second; the wait below therefore counts from a starting
  // value.
  lumo::SetDeviceFactory([random](std::string&) { return random; });
  for (const std::int32_t mode : {2, 3}) {
    LUMO_PARAMS p = Panel20Inch(1);
    p.mode = mode;
    LUMO_SetAllParams(p);
    ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
    const int reads = random->reads.load();
    ASSERT_TRUE(WaitFor([&] { return random->reads.load() > reads + 300; }));
    EXPECT_EQ(LUMO_Stop(), LUMO_SUCCESS);
    EXPECT_EQ(LUMO_Close(), LUMO_SUCCESS);
  }
  // Shows that the mix really reached both ways, dropped blocks and accepted frames.
  EXPECT_GT(lumo::TheLibrary().acquisition.blocks_dropped(), 0u);
  EXPECT_GT(lumo::TheLibrary().acquisition.frames(), 0u);
}

TEST_F(LibraryTest, ClosingTheWindowEndsHostMessagesWhileAcquisitionGoesOn) {
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
  LUMO_SetAllParams(Panel20Inch(1));
  ASSERT_EQ(LUMO_SetCalibrate(1), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
  device_->Release(1);
  // calNum is 1, so the one released frame brings the calibrated message and nothing else.
  ASSERT_TRUE(WaitFor([&] { return host_.total.load() == 1; }));  // calibrated
  EXPECT_EQ(LUMO_WindowClosed(), 0);
  SDL_Event quit{};
  // SDL posts this event when the user closes the window; pushing it does the same without a real
  // window.
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 0);
  lumo::Library& lib = lumo::TheLibrary();
  // The count is taken only after the display thread has ended, as a message still on its way
  // could otherwise raise it later.
  ASSERT_TRUE(WaitFor([&] { return !lib.display.running(); }));
  EXPECT_EQ(LUMO_WindowClosed(), 1);
  const int before = host_.total.load();
  const std::uint64_t frames = lib.acquisition.frames();
  device_->SetTouches({{15.3f, 30.6f, 3000, 0.8f}});
  device_->Release(5);
  // The frame count goes on rising, so the silence checked next comes from the closed window and
  // not from a stopped acquisition.
  ASSERT_TRUE(WaitFor([&] { return lib.acquisition.frames() == frames + 5; }));
  EXPECT_EQ(host_.total.load(), before);
  EXPECT_EQ(LUMO_Stop(), LUMO_SUCCESS);
}

// Open, run, stop and close over and over while another thread changes
// settings (ThreadSanitizer watches the sharing).
TEST_F(LibraryTest, LifecycleWithSettingsChangingMeanwhile) {
  // The device now runs freely, so the rounds below need no Release calls.
  device_->SetOnDemand(false);
  device_->FollowPaths();
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The different divisors keep the settings out of step, so the combination repeats only
      // after 60 passes. calNum runs from 1 to 4 and is never the refused 0.
      LUMO_SetSwapXY(i % 2);
      LUMO_SetReverseX(i % 3 == 0);
      LUMO_SetAllParams(Panel20Inch(static_cast<std::uint16_t>(1 + i % 4)));
      LUMO_SetCalibrate(i % 5 == 0);
      (void)getDSrev_ab();
      std::this_thread::yield();
    }
  });
  lumo::Library& lib = lumo::TheLibrary();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_SetWidthHeight(640, 480), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
    const std::uint64_t frames = lib.acquisition.frames();
    ASSERT_TRUE(WaitFor([&] { return lib.acquisition.frames() > frames + 20; }));
    ASSERT_EQ(LUMO_Stop(), LUMO_SUCCESS);
    // A second start and stop without waiting for a frame covers a stop that arrives while the
    // threads are barely running.
    ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_Stop(), LUMO_SUCCESS);
    ASSERT_EQ(LUMO_Close(), LUMO_SUCCESS);
  }
  stop.store(true);
  // The thread reads stop by reference, so it has to end before that variable goes away.
  setter.join();
  // What the host hears depends on how the settings fell; the frames went
  // through every round (above) and nothing raced (ThreadSanitizer).
}

// A host callback that stalls: what the bounded queue to the display thread
// could not take is counted, the host can read the count, and the
// diagnostics say it once the display thread goes on.
TEST_F(LibraryTest, MessagesDroppedWhileTheHostStallsAreCountedAndSaid) {
  struct Stalling {
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    static void On(LUMO_ASYNC_MES*, void* self) {
      auto* s = static_cast<Stalling*>(self);
      // Counted before the wait, so the test can see the first call while it is still holding the
      // display thread.
      s->calls.fetch_add(1);
      while (!s->release.load()) std::this_thread::yield();
    }
  } host;
  ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
  ASSERT_EQ(LUMO_SetCallbackAsyncMes(Stalling::On, &host), LUMO_SUCCESS);
  // One frame then makes exactly one message, so 30 frames must add up to 30 calls and drops.
  ASSERT_EQ(LUMO_SetCodeType(2), LUMO_SUCCESS);  // every frame goes to the host as it came
  ASSERT_EQ(LUMO_Start(), LUMO_SUCCESS);
  // The library's count covers more than this test, so only the difference from here is compared.
  const std::uint32_t dropped_before = LUMO_GetDroppedMessages();
  lumo::Library& lib = lumo::TheLibrary();
  const std::uint64_t frames = lib.acquisition.frames();
  // However the test ends, the callback lets the display thread go.
  std::unique_ptr<Stalling, void (*)(Stalling*)> let_go(&host, [](Stalling* h) { h->release = true; });
  device_->Release(30);
  // A few frames wait in the queue's slots for maps and frames; the rest are dropped.
  auto dropped = [&] { return LUMO_GetDroppedMessages() - dropped_before; };
  // At least 20 drops out of 30 means that at most 10 messages were taken, including the one held
  // in the callback.
  ASSERT_TRUE(WaitFor([&] { return lib.acquisition.frames() == frames + 30 && dropped() >= 20; }));
  EXPECT_TRUE(WaitFor([&] { return host.calls.load() == 1; }));
  // All released frames are through by now, so the number is final. If it were 24, the host would
  // have to reach 6 calls.
  const std::uint32_t stalled_drops = dropped();
  host.release = true;
  // Every frame either reached the host or was counted.
  EXPECT_TRUE(WaitFor([&] { return host.calls.load() + static_cast<int>(stalled_drops) == 30; }));
  EXPECT_EQ(dropped(), stalled_drops);
  const std::string all = " host messages dropped: the host callback fell behind (" +
                          std::to_string(LUMO_GetDroppedMessages()) + " in all)\n";
  // The display thread writes this line only after the callback returns, so the test has to wait
  // for it. The total is the library's whole count, not this test's share.
  EXPECT_TRUE(WaitFor([&] { return Diagnosed(all); }));
  EXPECT_EQ(LUMO_Stop(), LUMO_SUCCESS);
  LUMO_SetCodeType(0);
}

TEST_F(LibraryTest, OpenReadsThePredictionSettingAndReportsAValueItCannotUse) {
  const struct {
    const char* value;
    int cells;
  } cases[] = {{"8", 8}, {nullptr, 0}, {"fast", 0}};
  // The usable value comes first, so the next open, with the variable unset, also shows that the 8
  // does not stay behind.
  for (const auto& c : cases) {
    if (c.value != nullptr) {
      setenv("VELKA_LUMO_PREDICT", c.value, 1);
    } else {
      unsetenv("VELKA_LUMO_PREDICT");
    }
    ASSERT_EQ(LUMO_Open(), LUMO_SUCCESS);
    {
      // The lock ends with this block, before LUMO_Close takes the library down.
      lumo::Library& lib = lumo::TheLibrary();
      std::lock_guard lock(lib.processor_mutex);
      EXPECT_EQ(lib.processor.tracker().prediction(), c.cells) << (c.value ? c.value : "(unset)");
    }
    EXPECT_EQ(LUMO_Close(), LUMO_SUCCESS);
  }
  unsetenv("VELKA_LUMO_PREDICT");
  EXPECT_TRUE(Diagnosed("VELKA_LUMO_PREDICT is not a whole number"));
}

}  // namespace
