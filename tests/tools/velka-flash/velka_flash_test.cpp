// velka-flash's run against the simulated board: what reaches the board,
// the events a script reads (parsed back from their JSON), the exit codes,
// SIGINT's cancel, and the listing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "flash_run.h"
#include "output.h"
#include "update_bench.h"
#include "platform/drives.h"
#include "platform/files.h"

namespace {

using nlohmann::json;
using velka_flash::FlashOptions;

// Runs velka-flash against a simulated controller and judges it by its exit code, its event stream
// and the state the simulator ends up in. Flash puts the run on a worker thread while the test
// thread moves the simulated clock, so waits inside the run pass quickly. The worker's events land
// here as parsed JSON under a mutex, and the tests take copies of them. Faults have to be set on
// the simulator before Flash is called, and recorded events pile up over several runs until they
// are cleared.
class RecordingOutput final : public velka_flash::FlashOutput {
 public:
  // Each event as a script reads it: its JSON line, parsed.
  void Emit(const velka_flash::FlashEvent& e) override {
    // Parsed before the lock is taken, so the mutex covers only the append; a line that is not
    // valid JSON throws here and is never stored.
    json j = json::parse(velka_flash::ToJson(e));
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back(std::move(j));
  }
  // Returns a copy, so a caller can loop over the events without holding the lock while a run may
  // still be adding more.
  std::vector<json> Events() {
    std::lock_guard<std::mutex> g(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    events_.clear();
  }
  // Takes no lock itself: Events() does, and locking the non-recursive mutex twice on one thread
  // would be undefined.
  std::vector<json> OfKind(const std::string& kind) {
    std::vector<json> out;
    for (const json& e : Events())
      if (e["event"] == kind) out.push_back(e);
    return out;
  }

 private:
  std::mutex mutex_;  // guards events_
  std::vector<json> events_;
};

// Repeatable test data: equal size and seed give equal bytes. The state wraps modulo 2^32 and its
// top byte is stored; seed 7 becomes 1025555898, so the first byte is 61.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (auto& b : data) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return data;
}

class VelkaFlashTest : public UpdateBenchTest {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    platform::WriteFile(path, bytes);
    return path;
  }
  // The bench points at the fixture's own drives_, so it must not outlive the fixture. Whatever is
  // not set here keeps the Bench defaults; the listing test replaces two of those.
  velka_flash::Bench TestBench() {
    velka_flash::Bench b;
    b.drives = &drives_;
    b.log_dir = (dir_ / "log").string();
    return b;
  }

  // Runs velka-flash on a thread of its own while the clock moves on 5 ms
  // every real millisecond (unless `hold_clock`); `meanwhile` is called
  // every millisecond with the run. Returns the exit code.
  int Flash(const FlashOptions& o, const std::function<void(velka_flash::FlashRun&)>& meanwhile = {}) {
    velka_flash::FlashRun run(o, out_, TestBench());
    // Set after `code`, so once the loop sees it the exit code is already written; the join below
    // orders the two threads as well.
    std::atomic<bool> done{false};
    int code = -1;
    std::thread t([&] {
      code = run.Run();
      done = true;
    });
    // Measured on the real clock, because the simulated one may be held. At 5 ms for each pass of
    // at least 1 ms, a run gets at most about 150 s of simulated time.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < give_up) {
      // Called on the test's thread, not the run's, and before the clock moves in this pass.
      if (meanwhile) meanwhile(run);
      if (!hold_clock_) clock_.Advance(5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // join() would block for as long as the run goes on, so a run past the limit is asked to end
    // first.
    if (!done) run.Interrupt();
    t.join();
    EXPECT_TRUE(done.load()) << "velka-flash still running after 30 s";
    return code;
  }
  // Lets the simulated boot loader take what landed on its drive.
  void LetBootLoaderRun() {
    // Flash stops moving the clock as soon as the run returns, so the simulation needs this
    // further time before its NXP image can be read.
    clock_.Advance(200);
    sim_->WaitIdle();
  }

  // The process's simulated drives only: the machine's own mounts stay out.
  platform::SystemDrives drives_{"/nonexistent/mounts", nullptr};
  RecordingOutput out_;
  // While true, Flash leaves the simulated clock where it is. It is read anew on every pass, so a
  // `meanwhile` callback can let time go on in mid-run.
  std::atomic<bool> hold_clock_{false};
};

// What each kind of event carries, by JSON type.
void ExpectWellFormed(const json& e) {
  // Lists the required fields only: additional ones, such as the image paths in "start", pass
  // unchecked. A kind that has no entry, such as "list", fails.
  static const std::map<std::string, std::vector<std::pair<std::string, json::value_t>>> kFields = {
      {"start", {{"log", json::value_t::string}}},
      {"waiting", {{"seconds", json::value_t::number_integer}}},
      {"board", {{"version", json::value_t::string}}},
      {"phase", {{"image", json::value_t::string}, {"phase", json::value_t::string}}},
      {"progress",
       {{"image", json::value_t::string}, {"phase", json::value_t::string}, {"percent", json::value_t::number_integer}}},
      {"log", {{"line", json::value_t::string}}},
      {"message", {{"text", json::value_t::string}, {"icon", json::value_t::string}}},
      {"error", {{"text", json::value_t::string}}},
      {"result", {{"exit_code", json::value_t::number_integer}, {"result", json::value_t::string}}},
  };
  ASSERT_TRUE(e.contains("event")) << e;
  auto kind = kFields.find(e["event"]);
  ASSERT_NE(kind, kFields.end()) << e;
  for (const auto& [name, type] : kind->second) {
    ASSERT_TRUE(e.contains(name)) << e;
    // Counts parse back as signed or unsigned, either is an integer.
    if (type == json::value_t::number_integer) {
      EXPECT_TRUE(e[name].is_number_integer()) << name << " of " << e;
    } else {
      EXPECT_EQ(e[name].type(), type) << name << " of " << e;
    }
  }
}

TEST_F(VelkaFlashTest, BothImagesReachTheBoardThroughEveryPhase) {
  const auto arm = Pattern(0x40000, 7), nxp = Pattern(5000, 11);
  FlashOptions o;
  o.arm = Write("arm.bin", arm);
  o.nxp = Write("nxp.bin", nxp);
  ASSERT_EQ(Flash(o), 0);
  LetBootLoaderRun();
  EXPECT_EQ(sim_->ArmFlash(), arm);
  EXPECT_EQ(sim_->NxpImage(), nxp);

  const std::vector<json> events = out_.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "start");
  EXPECT_EQ(events.front()["arm"], o.arm);
  EXPECT_EQ(events.front()["nxp"], o.nxp);
  // Compares the whole object, so an extra field in the result would fail too; the order of keys
  // does not matter.
  EXPECT_EQ(events.back(), (json{{"event", "result"}, {"exit_code", 0}, {"result", "success"}}));
  // Phases in the panel's order; each one's progress climbs to 100 %.
  std::vector<std::string> phases;
  // -1 lies below every valid percentage: a first report of 0 passes, while a phase that reports
  // no progress is caught because -1 is not 100.
  int last = -1;
  for (const json& e : events) {
    ExpectWellFormed(e);
    if (e["event"] == "phase") {
      // A new phase closes the one before it, which must have reached 100 by then.
      if (!phases.empty()) {
        EXPECT_EQ(last, 100) << phases.back();
      }
      phases.push_back(e["image"].get<std::string>() + " " + e["phase"].get<std::string>());
      last = -1;
    } else if (e["event"] == "progress") {
      ASSERT_FALSE(phases.empty());
      // Progress may only be reported for the phase announced last.
      EXPECT_EQ(e["image"].get<std::string>() + " " + e["phase"].get<std::string>(), phases.back());
      EXPECT_GE(e["percent"].get<int>(), last);
      EXPECT_LE(e["percent"].get<int>(), 100);
      last = e["percent"];
    } else if (e["event"] == "message") {
      ADD_FAILURE() << "a successful run raised a message: " << e;
    }
  }
  // The last phase has no successor to trigger the check inside the loop, so it is checked here.
  EXPECT_EQ(last, 100);
  EXPECT_EQ(phases, (std::vector<std::string>{"arm erase", "arm write", "nxp copy", "board verify"}));
  EXPECT_EQ(out_.OfKind("board").size(), 2u);  // before and after

  // The log file holds the panel's lines, as the log events gave them.
  std::ifstream log(events.front()["log"].get<std::string>());
  ASSERT_TRUE(log) << events.front();
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  std::vector<std::string> logged;
  for (const json& e : out_.OfKind("log")) logged.push_back(e["line"]);
  EXPECT_EQ(lines, logged);
  // Captures the text after the time stamp and " : ". regex_match needs the whole line to fit, so
  // lines of another shape are left out of `texts`.
  const std::regex timed(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} : (.*))");
  std::vector<std::string> texts;
  for (const std::string& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, timed)) texts.push_back(m[1]);
  }
  for (const char* text : {"Firmware update start", "Firmware updating is completed", "NXP updating is completed"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}

TEST_F(VelkaFlashTest, ArmUpdateEndsWithTheBoardsReturn) {
  const auto arm = Pattern(0x40000, 3);
  FlashOptions o;
  o.arm = Write("arm.bin", arm);
  ASSERT_EQ(Flash(o), 0);
  EXPECT_EQ(sim_->ArmFlash(), arm);
  EXPECT_TRUE(sim_->flash_finished());
  EXPECT_EQ(sim_->CountCalls("CMD_SoftReset"), 1u);
  const auto messages = out_.OfKind("message");
  // An ARM-only run closes with exactly one message, whereas the run with both images must raise
  // none.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["text"], "Firmware Update \n\n     O K !");
}

TEST_F(VelkaFlashTest, ExitCodes) {
  struct Case {
    const char* name;
    // Called after the new simulator is in place; the lambdas reach sim_ through the fixture, so
    // their faults go to the one this case runs against.
    std::function<void(FlashOptions&)> arrange;
    int code;
    std::string error;  // part of the error event; "" for none
    bool board_touched;
  };
  // The codes fall into groups: 65 for an image refused before the board is touched, 69 when there
  // is no board or no single drive to use, 1 when an update fails under way.
  const Case cases[] = {
      {"ARM image of the wrong length",
       [&](FlashOptions& o) { o.arm = Write("short.bin", Pattern(1000, 1)); }, 65,
       "ARM image refused: " + (dir_ / "short.bin").string() + ": 1000 bytes", false},
      {"NXP image missing", [&](FlashOptions& o) { o.nxp = (dir_ / "none.bin").string(); }, 65,
       "NXP image refused: " + (dir_ / "none.bin").string() + ": No such file", false},
      {"NXP image empty", [&](FlashOptions& o) { o.nxp = Write("empty.bin", {}); }, 65, "NXP image refused: " + (dir_ / "empty.bin").string() + ": is empty",
       false},
      // A FIFO would hold a plain open() for good.
      {"NXP image is a FIFO",
       [&](FlashOptions& o) {
         o.nxp = (dir_ / "fifo").string();
         ASSERT_EQ(mkfifo(o.nxp.c_str(), 0600), 0);
       },
       65, "NXP image refused: " + (dir_ / "fifo").string() + ": is not a regular file", false},
      {"no board, no waiting",
       [&](FlashOptions& o) {
         o.arm = Write("arm.bin", Pattern(0x40000, 1));
         // The failed start still counts as a call, which is why this case expects the board to be
         // touched.
         sim_->FailNext("CMD_DriverStart", -1);
       },
       69, "no board answered", true},
      {"the board refuses an erase",
       [&](FlashOptions& o) {
         o.arm = Write("arm.bin", Pattern(0x40000, 1));
         sim_->AnswerWith("CMD_EraseSectorARM", 1);
       },
       1, "", true},
      {"a write goes unanswered",
       [&](FlashOptions& o) {
         o.arm = Write("arm.bin", Pattern(0x40000, 1));
         // The clock keeps moving here, unlike in the interrupt test, so the run has to give up by
         // itself.
         sim_->Withhold("CMD_WriteVerifyDataARM");
       },
       1, "", true},
      {"two boot-loader drives and no --drive",
       [&](FlashOptions& o) {
         o.nxp = Write("nxp.bin", Pattern(100, 1));
         for (const char* d : {"a", "b"}) {
           std::filesystem::create_directories(dir_ / d);
           platform::AddSimulatedDrive((dir_ / d).string(), "CRP DISABLD", true);
         }
       },
       69, "several boot-loader drives", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new controller for each case, so that call counts and pending faults do not leak into the
    // next one. It must be the backend before arrange() and Flash() run.
    sim_ = std::make_shared<sim::Controller>();
    cmdlib::SetBackend(sim_);
    out_.Clear();
    FlashOptions o;
    c.arrange(o);
    EXPECT_EQ(Flash(o), c.code);
    // Simulated drives are registered for the whole process; left in place, "a" and "b" would turn
    // up in later tests.
    for (const char* d : {"a", "b"}) platform::RemoveSimulatedDrive((dir_ / d).string());
    const auto results = out_.OfKind("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["exit_code"], c.code);
    const auto errors = out_.OfKind("error");
    if (!c.error.empty()) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0]["text"].get<std::string>().find(c.error), std::string::npos) << errors[0];
    }
    // The sum is compared with zero first, and that yes or no must equal the flag: either call
    // counts as touching the board.
    EXPECT_EQ(sim_->CountCalls("CMD_DriverStart") + sim_->CountCalls("CMD_SetSerialMode") > 0, c.board_touched);
    // Holds for every case: however a run fails, the driver must not be left started.
    EXPECT_FALSE(sim_->driver_started());
  }
}

// With several boot-loader drives, --drive says which one gets the image.
TEST_F(VelkaFlashTest, DriveChoosesAmongBootLoaderDrives) {
  const auto nxp = Pattern(3000, 9);
  for (const char* d : {"a", "b"}) {
    std::filesystem::create_directories(dir_ / d);
    // Both drives start with the same old file, so the checks below can tell the chosen drive,
    // where it is replaced, from the other, which must stay as it was.
    platform::WriteFile((dir_ / d / "firmware.bin").string(), {1, 2, 3});
    platform::AddSimulatedDrive((dir_ / d).string(), "CRP DISABLD", true);
  }
  FlashOptions o;
  o.nxp = Write("nxp.bin", nxp);
  o.drive = (dir_ / "b").string();  // without the trailing "/"
  EXPECT_EQ(Flash(o), 0);
  for (const char* d : {"a", "b"}) platform::RemoveSimulatedDrive((dir_ / d).string());
  EXPECT_EQ(platform::ReadFile((dir_ / "b/UpdateFile.bin").string()), nxp);
  EXPECT_FALSE(platform::FileExists((dir_ / "b/firmware.bin").string()));
  EXPECT_TRUE(platform::FileExists((dir_ / "a/firmware.bin").string()));
  EXPECT_FALSE(platform::FileExists((dir_ / "a/UpdateFile.bin").string()));
}

// SIGINT during the update does what Cancel does: the waiting worker is
// released, the update ends as failed, the driver stops.
TEST_F(VelkaFlashTest, InterruptCancelsTheUpdate) {
  FlashOptions o;
  o.arm = Write("arm.bin", Pattern(0x40000, 5));
  sim_->Withhold("CMD_SendFlashDataARM");
  hold_clock_ = true;  // the unanswered chunks wait until the interrupt
  bool sent = false;
  // The callback waits for two chunks so that the interrupt falls in the middle of the transfer,
  // and `sent` keeps it from firing again. The clock is released only after Interrupt(), so no
  // simulated time passes between the hold and the cancel.
  const int code = Flash(o, [&](velka_flash::FlashRun& run) {
    if (!sent && sim_->CountCalls("CMD_SendFlashDataARM") >= 2) {
      sent = true;
      run.Interrupt();
      hold_clock_ = false;
    }
  });
  EXPECT_TRUE(sent);
  // By shell convention 128 plus the signal number, and SIGINT is 2.
  EXPECT_EQ(code, 130);
  EXPECT_EQ(out_.Events().back()["result"], "interrupted");
  bool stop_logged = false;
  for (const json& e : out_.OfKind("log")) {
    // Log lines begin with a time stamp, so only the ending is compared.
    stop_logged = stop_logged || e["line"].get<std::string>().ends_with(" : Stop");
  }
  EXPECT_TRUE(stop_logged);
  EXPECT_FALSE(sim_->driver_started());
  EXPECT_FALSE(sim_->flash_finished());
}

TEST_F(VelkaFlashTest, ListShowsBoardsAndBootLoaderDrives) {
  velka_flash::Bench bench = TestBench();
  // Three nodes: one with a controller's ids, one with other ids, and one whose ids are unknown,
  // which must be listed with null and not as 0000:0000.
  bench.list_hid = [] {
    return std::vector<platform::HidNode>{
        {"/dev/hidraw0", true, 0x1FC9, 0x0101}, {"/dev/hidraw1", true, 0x046D, 0xC52B}, {"/dev/hidraw2", false, 0, 0}};
  };
  bench.list_drives = [] {
    return std::vector<platform::DriveInfo>{{"/media/u/CRP DISABLD/", "CRP DISABLD", true},
                                            {"/media/u/STICK/", "STICK", true}};
  };
  FlashOptions o;
  o.list = true;
  // Run directly on the test's thread, without Flash: the listing has to finish with nobody moving
  // the clock.
  velka_flash::FlashRun run(o, out_, bench);
  EXPECT_EQ(run.Run(), 0);
  const auto lists = out_.OfKind("list");
  ASSERT_EQ(lists.size(), 1u);
  const json& l = lists[0];
  // The simulated controller comes first, followed by the three hidraw nodes in the order they
  // were given.
  ASSERT_EQ(l["boards"].size(), 4u);
  EXPECT_EQ(l["boards"][0]["path"], "sim:controller");
  EXPECT_EQ(l["boards"][0]["controller"], true);
  EXPECT_EQ(l["boards"][1], (json{{"path", "/dev/hidraw0"}, {"ids", "1FC9:0101"}, {"controller", true}, {"note", "controller"}}));
  EXPECT_EQ(l["boards"][2]["ids"], "046D:C52B");
  EXPECT_EQ(l["boards"][2]["controller"], false);
  EXPECT_TRUE(l["boards"][3]["ids"].is_null());
  // STICK is marked removable as well but must be missing, so being removable is not enough to be
  // listed.
  EXPECT_EQ(l["drives"], (json::array({{{"root", "/media/u/CRP DISABLD/"}, {"label", "CRP DISABLD"}, {"removable", true}}})));
}

}  // namespace
