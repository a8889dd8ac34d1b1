// Recording the device traffic and replaying it as the device: the
// recordings under tests/data against their hand-written expectations, a
// live run against its own replay, captures that are refused and why,
// other devices on the bus, split reads, the pace, and a standard reader of
// the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_dir.h"
#include "capture_files.h"
#include "library.h"
#include "lumo.h"
#include "platform/clock.h"
#include "recording_device.h"
#include "replay_backend.h"
#include "runtime_fixture.h"
#include "sim/virtual_panel.h"

namespace {

using lumo_test::CaptureFile;
using lumo_test::TaggedBlock;
using lumo_test::WaitFor;

// Drives the library with recorded USB traffic and judges the host messages that come out. A
// replay passes from the capture file through the library's threads into Host, and Run hands back
// the collected list once the stored blocks are worked off. That list is either compared with the
// list of a live run or cut into touches by Lives and measured against finger paths by Check.
// Other tests leave the library out and read a replay through a DeviceLink. Environment variables
// choose the device, the recording and the speed, and are set before the device is opened.
struct Message {
  int type, x, y, value, id, status;
  bool operator==(const Message&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison of message
// lists prints fields instead of raw bytes.
void PrintTo(const Message& m, std::ostream* os) {
  *os << "{" << m.type << " x=" << m.x << " y=" << m.y << " value=" << m.value << " id=" << m.id
      << " status=" << m.status << "}";
}

// Keeps every host message; runs on the display thread.
struct Host {
  std::mutex mutex;  // guards messages
  std::vector<Message> messages;
  // Static, because the library takes a plain function and a pointer; self is the Host that Run
  // passed when it registered the callback.
  static void On(LUMO_ASYNC_MES* m, void* self) {
    auto* h = static_cast<Host*>(self);
    std::lock_guard lock(h->mutex);
    // A calibration names no field: they keep the last message's values.
    if (m->type == LUMO_MES_CALIBRATED) {
      h->messages.push_back({m->type, 0, 0, 0, 0, 0});
    } else {
      h->messages.push_back({m->type, m->x, m->y, m->value, m->id, m->status});
    }
  }
  // Takes the lock itself, so a waiting test can poll it while the display thread is still adding
  // messages.
  int Count(int type) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& m : messages) n += m.type == type;
    return n;
  }
  std::vector<Message> Take() {
    std::lock_guard lock(mutex);
    // Leaves the list empty, so a second run in the same test starts with no messages of the
    // first.
    return std::exchange(messages, {});
  }
};

// The parameters the recordings are made for: the 20-inch panel, 32 frames
// per calibration (lumo-demo's preset).
LUMO_PARAMS Panel20Inch() {
  LUMO_PARAMS p = sim::VirtualPanel(sim::PanelLayout{}).Params();
  p.calNum = 32;
  return p;
}

std::string DataFile(const std::string& name) { return std::string(VELKA_TEST_DATA_DIR) + "/" + name; }

// ---- the hand-written expectations (tests/data/README.md) ----

struct Finger {
  int id = -1;  // -1: any IDs
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int valueMin = 0;
};

struct Expectation {
  int calibrated = 0;
  // Largest distance allowed between a message and its finger's path or end points, in the host
  // coordinates that Run sets to 800 by 600.
  double tolerance = 0;
  std::vector<Finger> fingers;
};

// Reads one keyword per line: "finger any 100 100 300 100 value_min 50" gives a finger with id -1,
// a path from (100, 100) to (300, 100) and a lowest value of 50. A file that can't be opened adds
// a problem and returns the defaults, so callers must look at problems before using the result.
Expectation ReadExpectation(const std::string& path, std::vector<std::string>& problems) {
  Expectation e;
  std::ifstream in(path);
  if (!in) problems.push_back("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    // Cutting at the hash first leaves a line that is all comment without a word, and it is then
    // skipped like a blank one.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "calibrated") {
      words >> e.calibrated;
    } else if (word == "tolerance") {
      words >> e.tolerance;
    } else if (word == "finger") {
      Finger f;
      std::string id, extra;
      words >> id >> f.x0 >> f.y0 >> f.x1 >> f.y1;
      f.id = id == "any" ? -1 : std::stoi(id);
      // The lowest value is optional; without it valueMin stays 0.
      if (words >> extra && extra == "value_min") words >> f.valueMin;
      e.fingers.push_back(f);
    } else {
      problems.push_back(path + ": unknown line " + line);
    }
  }
  return e;
}

// One touch from DOWN to UP.
struct Life {
  int id;
  // Starts with the DOWN; in a life that Lives returns, the last message is the UP.
  std::vector<Message> messages;
};

// Follows each id from DOWN to UP and returns the finished touches in the order they lift. An id
// may come back after its UP and then starts a new life, so one id can own several entries. Breaks
// in the sequence go to problems and the walk carries on, so that one failure lists them together.
std::vector<Life> Lives(const std::vector<Message>& messages, std::vector<std::string>& problems) {
  std::vector<Life> done;
  std::map<int, Life> open;
  for (const Message& m : messages) {
    if (m.type != LUMO_MES_TOUCH) continue;
    const auto it = open.find(m.id);
    if (m.status == LUMO_STATUS_DOWN) {
      if (it != open.end()) problems.push_back("id " + std::to_string(m.id) + " comes DOWN twice");
      // After a repeated DOWN the new life replaces the open one, whose messages are then left out
      // of the result.
      open[m.id] = Life{m.id, {m}};
      continue;
    }
    if (it == open.end()) {
      problems.push_back("id " + std::to_string(m.id) + " reported without a DOWN");
      continue;
    }
    it->second.messages.push_back(m);
    if (m.status == LUMO_STATUS_UP) {
      done.push_back(std::move(it->second));
      open.erase(it);
    }
  }
  // Touches still open at the end are reported here but not returned, since they have no UP to
  // measure.
  for (const auto& [id, life] : open) problems.push_back("id " + std::to_string(id) + " never goes UP");
  return done;
}

// Projects the message onto the segment and clamps to its ends. For a path from (100, 100) to
// (300, 100), a message at (350, 100) gives t = 250 * 200 / 40,000 = 1.25, clamped to 1, so the
// distance is 50 from the end point and not 0 from the endless line. A path of no length keeps t
// at 0 and measures from its single point.
double DistanceToPath(const Message& m, const Finger& f) {
  const double dx = f.x1 - f.x0, dy = f.y1 - f.y0;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((m.x - f.x0) * dx + (m.y - f.y0) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(m.x - (f.x0 + t * dx), m.y - (f.y0 + t * dy));
}

double Distance(const Message& m, double x, double y) { return std::hypot(m.x - x, m.y - y); }

std::string Where(const Message& m) {
  return "id " + std::to_string(m.id) + " at (" + std::to_string(m.x) + ", " + std::to_string(m.y) + ")";
}

// Returns every mismatch as text, and an empty list when the messages fit. Each touch is first
// given to the fingers that may own it, then the ends and each message are measured, and touches
// left without a finger are reported last.
std::vector<std::string> Check(const Expectation& e, const std::vector<Message>& messages) {
  std::vector<std::string> problems;
  int calibrated = 0;
  for (const Message& m : messages) {
    if (m.type == LUMO_MES_CALIBRATED) ++calibrated;
    if (m.type != LUMO_MES_CALIBRATED && m.type != LUMO_MES_TOUCH)
      problems.push_back("a message of type " + std::to_string(m.type));
  }
  if (calibrated != e.calibrated) problems.push_back(std::to_string(calibrated) + " CALIBRATED messages");
  std::vector<Life> lives = Lives(messages, problems);
  std::vector<bool> claimed(lives.size(), false);
  for (const Finger& f : e.fingers) {
    std::vector<const Life*> mine;
    for (std::size_t i = 0; i < lives.size(); ++i) {
      // An id written out in the expectation belongs to that finger alone, and a finger of any id
      // takes the rest. With fingers 0 and any, touches 0, 1 and 2 split into 0 for the first and
      // 1 and 2 for the second.
      bool named = false;
      for (const Finger& g : e.fingers) named = named || g.id == lives[i].id;
      if (f.id == lives[i].id || (f.id == -1 && !named)) {
        mine.push_back(&lives[i]);
        claimed[i] = true;
      }
    }
    const std::string who = "finger " + (f.id < 0 ? std::string("any") : std::to_string(f.id));
    // A finger with a fixed id must be one unbroken touch, while a finger of any id may be several
    // touches in a row but not none.
    if (mine.empty() || (f.id >= 0 && mine.size() != 1)) {
      problems.push_back(who + " has " + std::to_string(mine.size()) + " touches");
      continue;
    }
    // Since the touches are in lifting order, a finger made of several is judged by the DOWN of
    // its first and the UP of its last; the breaks between them only have to lie on the path.
    const Message& down = mine.front()->messages.front();
    const Message& up = mine.back()->messages.back();
    if (Distance(down, f.x0, f.y0) > e.tolerance) problems.push_back(who + " comes down " + Where(down));
    if (Distance(up, f.x1, f.y1) > e.tolerance) problems.push_back(who + " lifts " + Where(up));
    for (const Life* life : mine) {
      for (const Message& m : life->messages) {
        if (DistanceToPath(m, f) > e.tolerance) problems.push_back(who + " off its path " + Where(m));
        if (m.value < f.valueMin) problems.push_back(who + " too weak: " + std::to_string(m.value));
      }
    }
  }
  for (std::size_t i = 0; i < lives.size(); ++i) {
    if (!claimed[i]) problems.push_back("a touch of no finger: " + Where(lives[i].messages.front()));
  }
  return problems;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// ---- the library on a replayed or recorded device ----

class ReplayTest : public lumo_test::SimulatedDeviceTest {
 protected:
  void SetUp() override {
    SimulatedDeviceTest::SetUp();
    // The replays run with no factory set and name their device in VELKA_LUMO_DEVICE; tests that
    // need the simulated device install a factory of their own.
    lumo::SetDeviceFactory(nullptr);
    dir_ = FreshTestDir("lumo-replay");
    setenv("VELKA_DRIVES", dir_.c_str(), 1);
    // Speed 0 serves the capture as fast as it is read, without waiting for its time stamps; the
    // pacing test overrides it.
    setenv("VELKA_LUMO_REPLAY_SPEED", "0", 1);
  }
  void TearDown() override {
    // The library is closed before its settings and the clock are taken away. The variables are
    // cleared here even where a test clears them itself, because a failed ASSERT leaves the test
    // before it gets that far.
    LUMO_Close();
    LUMO_SetCalibrate(0);
    unsetenv("VELKA_LUMO_DEVICE");
    unsetenv("VELKA_LUMO_RECORD");
    unsetenv("VELKA_LUMO_REPLAY_SPEED");
    platform::SetClock(nullptr);
    SimulatedDeviceTest::TearDown();
  }

  // Runs the library, calibrating at the start, until `done`; returns every
  // host message.
  std::vector<Message> Run(const std::function<bool()>& done) {
    // Parameters go in before the open, and size, callback and calibration request before the
    // start, so the first frames already meet the complete setup.
    LUMO_SetAllParams(Panel20Inch());
    if (LUMO_Open() != LUMO_SUCCESS) {
      // A fatal ASSERT can't be used in a function that returns a value, so the failure is
      // recorded and the run given up by hand.
      ADD_FAILURE() << "LUMO_Open failed";
      return {};
    }
    EXPECT_EQ(LUMO_SetWidthHeight(800, 600), LUMO_SUCCESS);
    EXPECT_EQ(LUMO_SetCallbackAsyncMes(Host::On, &host_), LUMO_SUCCESS);
    LUMO_SetCalibrate(1);
    EXPECT_EQ(LUMO_Start(), LUMO_SUCCESS);
    lumo::Library& lib = lumo::TheLibrary();
    EXPECT_TRUE(WaitFor(done));
    // The condition in done may hold while stored blocks still wait for the frame thread, so this
    // waits until as many frames as blocks are through.
    EXPECT_TRUE(WaitFor([&] { return lib.acquisition.frames() == lib.acquisition.blocks_stored(); }));
    lib.acquisition.Close();  // the frame thread has handed on its last frame
    // Whatever the frames posted lies before this marker in the display's queue.
    const int before = host_.Count(LUMO_MES_CALIBRATED);
    lib.display.PostCalibrated();
    EXPECT_TRUE(WaitFor([&] { return host_.Count(LUMO_MES_CALIBRATED) == before + 1; }));
    LUMO_Close();
    std::vector<Message> out = host_.Take();
    // The last message is the marker posted above, not a result of the run; the check covers a
    // list that stayed empty.
    if (!out.empty()) out.pop_back();
    return out;
  }
  std::vector<Message> Replay(const std::string& file) {
    {
      // An "ended after" line left from an earlier replay would satisfy the wait below at once and
      // cut this run short.
      std::lock_guard lock(diagnostics_mutex_);
      diagnostics_.clear();
    }
    setenv("VELKA_LUMO_DEVICE", (lumo::kReplayPrefix + file).c_str(), 1);
    return Run([&] { return Diagnosed("ended after"); });
  }

  // `blocks` status queries and block reads of the simulated device with the
  // two moving touches, recorded to `file` (as the acquisition thread reads).
  void RecordSimulated(const std::string& file, int blocks) {
    auto device = std::make_shared<sim::AcquisitionDevice>(lumo_test::TestSetup(sim::DefaultPaths()));
    std::string why;
    auto io = lumo::RecordDevice(device, file, why);
    ASSERT_NE(io, nullptr) << why;
    // The link opens whatever the factory returns, so its reads pass through the recording wrapper
    // to the simulated device.
    lumo::SetDeviceFactory([io](std::string&) { return io; });
    lumo::DeviceLink link;
    ASSERT_EQ(link.Open(lumo::kDevicePath), lumo::kDeviceOk);
    std::vector<std::uint8_t> block(lumo::device::kBlockBytes);
    // A status query comes before each block read, which gives the capture the order that a replay
    // is later asked for.
    for (int i = 0; i < blocks; ++i) {
      std::uint16_t status = 0;
      ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
      ASSERT_EQ(link.ReadBlock(block.data(), lumo::device::kBlockBytes), lumo::kDeviceOk);
    }
    link.Close();
    // Drops the factory's hold on the recording device, so the last reference goes when this
    // function returns and callers read the file only after that.
    lumo::SetDeviceFactory(nullptr);
  }

  // A link to the replay of `file`.
  void OpenReplay(lumo::DeviceLink& link, const std::string& file) {
    setenv("VELKA_LUMO_DEVICE", (lumo::kReplayPrefix + file).c_str(), 1);
    ASSERT_EQ(link.Open(lumo::kDevicePath), lumo::kDeviceOk);
  }

  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  Host host_;
};

// A recording, the tracking setting it is replayed with, its expectations.
struct RecordingCase {
  const char* recording;
  const char* predict;  // VELKA_LUMO_PREDICT, nullptr = off
  const char* expected;
};

class Recording : public ReplayTest, public ::testing::WithParamInterface<RecordingCase> {
 protected:
  void TearDown() override {
    unsetenv("VELKA_LUMO_PREDICT");
    ReplayTest::TearDown();
  }
};

TEST_P(Recording, ReplaysToTheTouchesWrittenBesideIt) {
  const RecordingCase& c = GetParam();
  std::vector<std::string> problems;
  const Expectation expected = ReadExpectation(DataFile(std::string(c.expected) + ".expected"), problems);
  // Stops here, as half-read expectations would produce misleading mismatches below.
  ASSERT_TRUE(problems.empty()) << Join(problems);
  if (c.predict != nullptr) setenv("VELKA_LUMO_PREDICT", c.predict, 1);
  const std::vector<Message> messages = Replay(DataFile(std::string(c.recording) + ".pcap.gz"));
  problems = Check(expected, messages);
  EXPECT_TRUE(problems.empty()) << c.expected << ":\n" << Join(problems);
}

// The fast swipe runs twice on the same recording, without prediction and with the setting 8, each
// against its own expectations.
INSTANTIATE_TEST_SUITE_P(TestData, Recording,
                         ::testing::Values(RecordingCase{"one-finger-tap", nullptr, "one-finger-tap"},
                                           RecordingCase{"two-finger-swipe", nullptr, "two-finger-swipe"},
                                           RecordingCase{"fast-swipe", nullptr, "fast-swipe"},
                                           RecordingCase{"fast-swipe", "8", "fast-swipe.predicted"},
                                           RecordingCase{"palm", nullptr, "palm"},
                                           RecordingCase{"calibration", nullptr, "calibration"}),
                         [](const auto& info) {
                           // Named after the expectation and not the recording, because test names
                           // must be unique and one recording is used twice.
                           std::string n = info.param.expected;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "fast-swipe.predicted" becomes "fast_swipe_predicted".
                           std::replace_if(n.begin(), n.end(), [](char ch) { return ch == '-' || ch == '.'; }, '_');
                           return n;
                         });

TEST_F(ReplayTest, RecordedLiveRunReplaysToTheSameMessages) {
  // Two touches moving as in the demo, both lifted before the end, so that
  // the library's tracking starts the replay as it started the live run.
  constexpr int kBlocks = 200;
  std::vector<sim::TouchPath> paths = sim::DefaultPaths();
  paths[0].last = 150;
  paths[1].last = 180;
  sim::AcquisitionSetup setup = lumo_test::TestSetup(paths);
  // The run below waits for exactly this number of stored blocks, so the device's limit and the
  // wait must stay the same.
  setup.blocks = kBlocks;
  auto device = std::make_shared<sim::AcquisitionDevice>(setup);
  lumo::SetDeviceFactory([device](std::string&) { return device; });
  const std::string file = Path("live.pcap");
  setenv("VELKA_LUMO_RECORD", file.c_str(), 1);
  lumo::Library& lib = lumo::TheLibrary();
  const std::vector<Message> live = Run([&] { return lib.acquisition.blocks_stored() == kBlocks; });
  // Cleared before the replay, which would otherwise be told to record to the very file it reads.
  unsetenv("VELKA_LUMO_RECORD");
  lumo::SetDeviceFactory(nullptr);

  std::set<int> ids;
  for (const Message& m : live) {
    if (m.type == LUMO_MES_TOUCH) ids.insert(m.id);
  }
  // Makes sure that both touches were seen, since two empty lists would also compare equal below.
  ASSERT_EQ(ids, (std::set<int>{0, 1}));
  const std::vector<Message> replayed = Replay(file);
  EXPECT_TRUE(Diagnosed("ended after 200 blocks"));
  EXPECT_EQ(replayed, live);
}

// A broken capture of each kind, and the words its refusal must hold.
struct Refusal {
  const char* name;
  std::function<void(const std::string& file)> write;
  const char* reason;
};

TEST_F(ReplayTest, CapturesThatAreNoneOfTheDeviceAreRefusedWithTheirReason) {
  const std::string recorded = Path("recorded.pcap");
  RecordSimulated(recorded, 2);
  const auto size = std::filesystem::file_size(recorded);
  const std::vector<Refusal> cases = {
      {"text", [](const std::string& f) { std::ofstream(f) << "status 4\nblock\n"; }, "is no packet capture"},
      {"empty", [](const std::string& f) { std::ofstream{f}; }, "is empty"},
      {"no packets", [](const std::string& f) { CaptureFile{f}; }, "holds no packets"},
      {"ethernet", [](const std::string& f) { CaptureFile(f, DLT_EN10MB).Raw(std::vector<std::uint8_t>(60), 0); },
       "holds link type 1 (EN10MB), not 220"},
      {"cut off",
       [&](const std::string& f) {
         std::filesystem::copy_file(recorded, f);
         // Each block takes eight packets: status, announce, bulk read and end, each submitted and
         // completed. The two end packets are far shorter than the 1,000 bytes removed, so the cut
         // falls into the bulk data of the second block, packet 8 + 6 = 14.
         std::filesystem::resize_file(f, size - 1000);  // inside the second block
       },
       "is broken at packet 14"},
      {"short packet", [](const std::string& f) { CaptureFile(f).Raw(std::vector<std::uint8_t>(20), 0); },
       "is broken at packet 1: it holds 20 bytes, fewer than the 64-byte USB header"},
      {"another device",
       [](const std::string& f) {
         // A control transfer is written as two packets and a bulk read as one, which makes the 3
         // packets named in the reason.
         CaptureFile c(f);
         c.Control(5, 0x80, 6, 0, std::vector<std::uint8_t>(18), 0);  // a descriptor read
         c.BulkIn(5, 0x86, TaggedBlock(1), 10);                       // its own endpoint 0x86
       },
       "holds no traffic of the acquisition device: none of its 3 packets (of device 1.5) is the status request"},
      {"status only",
       [](const std::string& f) {
         CaptureFile c(f);
         c.Status(2, 0, 0);
       },
       "holds no block read of the acquisition device at 1.2 (bulk IN of endpoint 0x86)"},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.name);
    const std::string file = Path(std::string(r.name) + ".pcap");
    r.write(file);
    std::string why;
    // Each capture is refused twice: opened directly, where the reason comes back in why, and
    // through LUMO_Open, which only fails and leaves the reason to the diagnostics.
    EXPECT_EQ(lumo::OpenReplayDevice(file, why), nullptr);
    EXPECT_NE(why.find(file + " " + r.reason), std::string::npos) << why;
    setenv("VELKA_LUMO_DEVICE", (lumo::kReplayPrefix + file).c_str(), 1);
    EXPECT_EQ(LUMO_Open(), LUMO_FAILURE);
    EXPECT_TRUE(Diagnosed(r.reason));
  }
  // Uses the intact recording, so the speed is the only thing left to refuse.
  setenv("VELKA_LUMO_REPLAY_SPEED", "fast", 1);
  std::string why;
  EXPECT_EQ(lumo::OpenReplayDevice(recorded, why), nullptr);
  EXPECT_EQ(why, "VELKA_LUMO_REPLAY_SPEED=fast is no number from 0 (as fast as read) up");
}

// On a shared bus: a disk at 1.7 with a bulk endpoint 0x86 of its own, our
// device at 1.2 whose second read the system split in two, then a short
// read that must not swallow the block after it.
TEST_F(ReplayTest, ServesTheDeviceAmongOthersJoinsSplitReadsAndEndsCleanly) {
  const std::string file = Path("bus.pcap");
  {
    CaptureFile c(file);
    c.BulkIn(7, 0x86, std::vector<std::uint8_t>(512, 0xEE), 0);
    c.Status(2, lumo::device::kStatusBusy, 1);
    c.Status(2, lumo::device::kStatusReady, 2);
    c.BulkIn(2, 0x86, TaggedBlock(11), 3);
    c.BulkIn(7, 0x86, std::vector<std::uint8_t>(512, 0xEE), 4);
    c.Status(2, lumo::device::kStatusReady, 5);
    const std::vector<std::uint8_t> second = TaggedBlock(22);
    const auto half = second.begin() + second.size() / 2;
    // The halves of block 22 have no status query of our device between them, only a packet of the
    // disk, and must come out as one read.
    c.BulkIn(2, 0x86, {second.begin(), half}, 6);
    c.BulkIn(7, 0x86, std::vector<std::uint8_t>(512, 0xEE), 7);
    c.BulkIn(2, 0x86, {half, second.end()}, 8);
    c.Status(2, lumo::device::kStatusReady, 9);
    // A status query separates these 100 bytes from block 33, so the two must not be joined as the
    // halves above are.
    c.BulkIn(2, 0x86, std::vector<std::uint8_t>(100, 0x55), 10);
    c.Status(2, lumo::device::kStatusReady, 11);
    c.BulkIn(2, 0x86, TaggedBlock(33), 12);
  }
  lumo::DeviceLink link;
  OpenReplay(link, file);
  // The five transfers are block 11, the two halves of 22, the short read and block 33; the disk's
  // three reads are the skipped packets.
  EXPECT_TRUE(Diagnosed("5 bulk transfers of the device at 1.2, 3 packets of other devices skipped"));
  std::vector<std::uint8_t> block(lumo::device::kBlockBytes);
  std::uint16_t status = 0;
  // At full speed the busy answer is passed over.
  ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
  EXPECT_EQ(status, lumo::device::kStatusReady);
  ASSERT_EQ(link.ReadBlock(block.data(), lumo::device::kBlockBytes), lumo::kDeviceOk);
  EXPECT_EQ(block, TaggedBlock(11));
  ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
  ASSERT_EQ(link.ReadBlock(block.data(), lumo::device::kBlockBytes), lumo::kDeviceOk);
  EXPECT_EQ(block, TaggedBlock(22));
  ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
  EXPECT_EQ(link.ReadBlock(block.data(), lumo::device::kBlockBytes), lumo::kDeviceShortRead);
  ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
  ASSERT_EQ(link.ReadBlock(block.data(), lumo::device::kBlockBytes), lumo::kDeviceOk);
  EXPECT_EQ(block, TaggedBlock(33));
  // The last block has been served, but the end is reported only when a further status query finds
  // nothing left.
  EXPECT_FALSE(Diagnosed("ended"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
    EXPECT_EQ(status, 0);  // nothing more, ever
  }
  std::lock_guard lock(diagnostics_mutex_);
  // The end is reported once although three queries ran into it. Its count of 4 takes the joined
  // halves as one block and includes the short read.
  EXPECT_EQ(std::count_if(diagnostics_.begin(), diagnostics_.end(),
                          [](const std::string& d) { return d.find("ended after 4 blocks") != std::string::npos; }),
            1);
}

TEST_F(ReplayTest, RecordedTimeStampsPaceTheReplayScaledBySpeed) {
  const std::string file = Path("paced.pcap");
  {
    CaptureFile c(file);
    for (int i = 0; i < 3; ++i) {
      // Time stamps are in microseconds, so the blocks lie 100 ms apart, each 0.1 ms after its
      // status answer.
      c.Status(2, lumo::device::kStatusReady, i * 100000);
      c.BulkIn(2, 0x86, TaggedBlock(static_cast<std::uint16_t>(i)), i * 100000 + 100);
    }
  }
  platform::ManualClock clock;
  // Installed before the replay is opened, so that time moves only when the test advances it.
  platform::SetClock(&clock);
  setenv("VELKA_LUMO_REPLAY_SPEED", "2", 1);  // 100 ms apart in the capture, 50 ms in the replay
  lumo::DeviceLink link;
  OpenReplay(link, file);
  std::vector<std::uint8_t> block(lumo::device::kBlockBytes);
  std::uint16_t status = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
    EXPECT_EQ(status, lumo::device::kStatusReady);
    ASSERT_EQ(link.ReadBlock(block.data(), lumo::device::kBlockBytes), lumo::kDeviceOk);
    EXPECT_EQ(block, TaggedBlock(static_cast<std::uint16_t>(i)));
    // At speed 2 block 1 falls due at 50 ms: the query at 49 ms is answered with 0, and one more
    // millisecond lets the next round find it ready. After the third block the 0 also holds
    // because the capture is at its end.
    clock.Advance(49);
    ASSERT_EQ(link.ReadStatus(status), lumo::kDeviceOk);
    EXPECT_EQ(status, 0) << "not due before 50 ms";
    clock.Advance(1);
  }
  link.Close();
  platform::SetClock(nullptr);
}

TEST_F(ReplayTest, TsharkReadsARecordingAndShowsTheBlockReadsOfEndpoint86) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
  const std::string file = Path("three.pcap");
  RecordSimulated(file, 3);
  // Prints one line per packet with four fields split by commas; a field that the packet lacks
  // stays empty but keeps its comma.
  const std::string command = "tshark -r '" + file +
                              "' -T fields -E separator=, -e usb.endpoint_address -e usb.urb_type "
                              "-e usb.data_len -e usb.setup.bRequest 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // Counts equal lines, so the check needs no packet order: three recorded blocks must give each
  // expected line three times.
  std::map<std::string, int> lines;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) ++lines[std::string(line)];
  // The exit status is known only after the output has been read to its end, and a tshark that
  // failed would make the counts meaningless.
  ASSERT_EQ(pclose(pipe), 0);
  // Per block: the status query (request 194) and its two bytes, the
  // announce (196) and end (198) requests, the bulk read of 32,768 bytes.
  EXPECT_EQ(lines["0x80,'S',0,194\n"], 3);
  EXPECT_EQ(lines["0x80,'C',2,\n"], 3);
  EXPECT_EQ(lines["0x00,'S',0,196\n"], 3);
  EXPECT_EQ(lines["0x86,'S',0,\n"], 3);
  EXPECT_EQ(lines["0x86,'C',32768,\n"], 3);
  EXPECT_EQ(lines["0x00,'S',0,198\n"], 3);
}

}  // namespace
