// LUMO's touch messages as a multitouch (type B) event stream.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <vector>

#include "lumo_input/touch_translator.h"
#include "protocol_reader.h"

namespace {

using lumo_input::InputEvent;
using lumo_input::TouchReport;
using lumo_test::Contacts;
using lumo_test::ProtocolReader;

constexpr std::int32_t kDown = LUMO_STATUS_DOWN, kHold = LUMO_STATUS_HOLD, kUp = LUMO_STATUS_UP;
constexpr std::uint64_t kFrameUs = 8333;  // 120 frames a second


using Script = std::vector<std::vector<TouchReport>>;  // frames of messages

// The contacts a frame of the script leaves: every ID not lifted, at the
// device position of its message.
Contacts Expected(const lumo_input::TouchTranslator& t, const std::vector<TouchReport>& frame) {
  Contacts c;
  for (const TouchReport& r : frame) {
    if (r.status != kUp) c[r.id] = {t.DeviceX(r.x, r.y), t.DeviceY(r.x, r.y)};
  }
  return c;
}

// Plays the script one frame every 8.3 ms; the frame gap closes each one.
// Returns, per frame, what a reader of the device sees afterwards.
std::vector<Contacts> Play(lumo_input::TouchTranslator& t, lumo_input::RecordingSink& sink, const Script& s) {
  ProtocolReader reader;
  std::vector<Contacts> seen;
  std::uint64_t now = 1000000;
  for (const auto& frame : s) {
    for (const TouchReport& r : frame) t.Touch(r, now += 10);
    t.Idle(now + lumo_input::TouchTranslator::kDefaultFrameGapUs);
    now += kFrameUs;
    reader.Read(sink.events());
    sink.Clear();
    seen.push_back(reader.contacts());
  }
  return seen;
}

TEST(TouchTranslator, OneFingerDownMoveUpIsThreeFramesInKernelOrder) {
  lumo_input::RecordingSink sink;
  lumo_input::TouchTranslator t(lumo_test::PanelAxes(), sink);
  // x along 64 drive lines -> 800 pixels, y along 36 columns -> 600 pixels.
  t.Touch({32000, 18000, 9000, 7, kDown}, 0);
  t.EndFrame();
  t.Touch({40000, 18000, 9100, 7, kHold}, 8000);
  t.EndFrame();
  t.Touch({40000, 18000, 9100, 7, kUp}, 16000);
  t.EndFrame();
  const std::vector<InputEvent> expected = {
      {EV_ABS, ABS_MT_TRACKING_ID, 7}, {EV_ABS, ABS_MT_POSITION_X, 400}, {EV_ABS, ABS_MT_POSITION_Y, 300},
      {EV_ABS, ABS_MT_PRESSURE, 9000}, {EV_KEY, BTN_TOUCH, 1},           {EV_KEY, BTN_TOOL_FINGER, 1},
      {EV_ABS, ABS_X, 400},            {EV_ABS, ABS_Y, 300},             {EV_ABS, ABS_PRESSURE, 9000},
      {EV_SYN, SYN_REPORT, 0},
      {EV_ABS, ABS_MT_POSITION_X, 499}, {EV_ABS, ABS_MT_PRESSURE, 9100}, {EV_ABS, ABS_X, 499},
      {EV_ABS, ABS_PRESSURE, 9100},     {EV_SYN, SYN_REPORT, 0},
      {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0},          {EV_KEY, BTN_TOOL_FINGER, 0},
      {EV_SYN, SYN_REPORT, 0}};
  EXPECT_EQ(sink.events(), expected);
  EXPECT_EQ(sink.frames(), 3u);
}

TEST(TouchTranslator, ScriptedSequencesKeepTheProtocolAndShowEveryContact) {
  auto f = [](std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t status) {
    return TouchReport{x, y, 5000 + id, id, status};
  };
  std::vector<TouchReport> five_down, five_hold, five_up;
  for (int i = 0; i < 5; ++i) {
    five_down.push_back(f(i, 5000 + 10000 * i, 10000, kDown));
    five_hold.push_back(f(i, 5000 + 10000 * i, 12000, kHold));
    five_up.push_back(f(i, 5000 + 10000 * i, 12000, kUp));
  }
  const struct {
    const char* name;
    Script script;
  } cases[] = {
      {"one finger", {{f(0, 1000, 1000, kDown)}, {f(0, 2000, 1500, kHold)}, {f(0, 2000, 1500, kUp)}, {}}},
      // Two fingers crossing: LUMO lists them in scan order, so the order flips.
      {"crossing",
       {{f(0, 10000, 5000, kDown), f(1, 50000, 6000, kDown)},
        {f(0, 25000, 5000, kHold), f(1, 35000, 6000, kHold)},
        {f(1, 20000, 6000, kHold), f(0, 40000, 5000, kHold)},
        {f(1, 5000, 6000, kUp), f(0, 55000, 5000, kUp)}}},
      {"five fingers", {five_down, five_hold, five_up}},
      {"one leaves, one stays",
       {{f(3, 10000, 10000, kDown), f(4, 30000, 20000, kDown)},
        {f(3, 10000, 10000, kUp), f(4, 31000, 20000, kHold)},
        {f(4, 32000, 20000, kHold)},
        {f(4, 33000, 20000, kHold), f(5, 10000, 10000, kDown)},
        {f(4, 33000, 20000, kUp), f(5, 10000, 10000, kHold)}}},
      // IDs start mid-stream with HOLD when the device came after the touch.
      {"joined late", {{f(9, 1000, 1000, kHold)}, {f(9, 1000, 1000, kUp)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lumo_input::RecordingSink sink;
    lumo_input::TouchTranslator t(lumo_test::PanelAxes(), sink);
    const auto seen = Play(t, sink, c.script);
    for (std::size_t k = 0; k < c.script.size(); ++k) EXPECT_EQ(seen[k], Expected(t, c.script[k])) << "frame " << k;
  }
}

TEST(TouchTranslator, FramesEndWhenAnIdComesAgainWithoutWaitingForTheGap) {
  lumo_input::RecordingSink sink;
  lumo_input::TouchTranslator t(lumo_test::PanelAxes(), sink);
  std::uint64_t now = 1000000;
  for (int k = 0; k < 4; ++k) {
    t.Touch({1000 * k, 1000, 5000, 0, k == 0 ? kDown : kHold}, now += 10);
    t.Touch({1000 * k, 9000, 5000, 1, k == 0 ? kDown : kHold}, now += 10);
  }
  EXPECT_EQ(sink.frames(), 3u);
  t.Idle(now - 100);  // a clock read before the last message: no pause
  t.Idle(now + lumo_input::TouchTranslator::kDefaultFrameGapUs - 1);
  EXPECT_EQ(sink.frames(), 3u);
  t.Idle(now + lumo_input::TouchTranslator::kDefaultFrameGapUs);
  EXPECT_EQ(sink.frames(), 4u);
  ProtocolReader reader;
  reader.Read(sink.events());
  EXPECT_EQ(reader.contacts().size(), 2u);
}

TEST(TouchTranslator, ContactWithoutUpIsLetGoWhenStaleAndFullSlotsMakeANewOneWait) {
  lumo_input::RecordingSink sink;
  lumo_input::TouchTranslator t(lumo_test::PanelAxes(2), sink);
  ProtocolReader reader;
  t.Touch({1000, 1000, 5000, 0, kDown}, 0);
  t.Touch({2000, 1000, 5000, 1, kDown}, 10);
  t.Touch({3000, 1000, 5000, 2, kDown}, 20);  // no slot left
  t.EndFrame();
  reader.Read(sink.events());
  sink.Clear();
  EXPECT_EQ(reader.contacts().count(2), 0u);
  EXPECT_EQ(reader.contacts().size(), 2u);
  // ID 0 is lifted; 2 takes its slot in the next frame.
  t.Touch({1000, 1000, 5000, 0, kUp}, kFrameUs);
  t.Touch({2000, 1000, 5000, 1, kHold}, kFrameUs);
  t.EndFrame();
  t.Touch({2000, 1000, 5000, 1, kHold}, 2 * kFrameUs);
  t.Touch({3000, 1000, 5000, 2, kHold}, 2 * kFrameUs);
  t.EndFrame();
  reader.Read(sink.events());
  sink.Clear();
  // ID 1 goes quiet without an UP (a message LUMO skipped); 2 goes on.
  std::uint64_t now = 2 * kFrameUs;
  while (now < 2 * kFrameUs + lumo_input::TouchTranslator::kDefaultStaleUs) {
    now += kFrameUs;
    t.Touch({3000, 1000, 5000, 2, kHold}, now);
    t.Idle(now + lumo_input::TouchTranslator::kDefaultFrameGapUs);
  }
  reader.Read(sink.events());
  EXPECT_EQ(reader.contacts().size(), 1u);
  EXPECT_EQ(reader.contacts().count(2), 1u);
}

TEST(TouchTranslator, MessagesOfNoContactWriteNothing) {
  lumo_input::RecordingSink sink;
  lumo_input::TouchTranslator t(lumo_test::PanelAxes(), sink);
  t.Touch({1000, 1000, 5000, 3, kUp}, 0);     // UP of an ID never seen
  t.Touch({1000, 1000, 5000, -1, kDown}, 0);  // no ID
  t.Touch({1000, 1000, 5000, 4, 7}, 0);       // no such status
  t.EndFrame();
  t.Idle(10000000);
  EXPECT_TRUE(sink.events().empty());
  // A frame that changes nothing is not written either.
  t.Touch({1000, 1000, 5000, 4, kDown}, 20000000);
  t.EndFrame();
  t.Touch({1000, 1000, 5000, 4, kHold}, 20008000);
  t.EndFrame();
  EXPECT_EQ(sink.frames(), 1u);
}

TEST(DeviceAxes, MapTheSensorOntoTheWindowWithSwapAndReverse) {
  const struct {
    lumo_input::Orientation o;
    std::int32_t x, y;        // LUMO position
    std::int32_t dx, dy;      // device position on 800 x 600
  } cases[] = {
      {{}, 0, 0, 0, 0},
      {{}, 64000, 36000, 799, 599},
      {{}, 70000, -5, 799, 0},  // off the panel: held at its edge
      {{true, false, false}, 64000, 0, 0, 599},
      {{true, false, false}, 0, 36000, 799, 0},
      {{false, true, false}, 0, 0, 799, 0},
      {{false, false, true}, 0, 0, 0, 599},
      {{true, true, true}, 16000, 27000, 200, 449},
  };
  for (const auto& c : cases) {
    lumo_input::RecordingSink sink;
    lumo_input::TouchTranslator t(lumo_test::PanelAxes(10, c.o), sink);
    EXPECT_EQ(t.DeviceX(c.x, c.y), c.dx) << c.x << "," << c.y;
    EXPECT_EQ(t.DeviceY(c.x, c.y), c.dy) << c.x << "," << c.y;
  }
}

TEST(DeviceAxes, ComeFromTheParameterBlockAndRefuseWhatMakesNoDevice) {
  const lumo_input::DeviceAxes a = lumo_test::PanelAxes();
  EXPECT_EQ(a.x_max, 799);
  EXPECT_EQ(a.y_max, 599);
  EXPECT_EQ(a.x_resolution, 2);  // 800 pixels on the 406 mm of a 20-inch 4:3 screen
  EXPECT_DOUBLE_EQ(a.sensor_x, 64000);
  EXPECT_DOUBLE_EQ(a.sensor_y, 36000);

  LUMO_PARAMS ok{};
  ok.codeType = 0;
  ok.driveLines = 64;
  ok.senseLines = 19;
  lumo_input::DeviceAxes out;
  ASSERT_EQ(lumo_input::AxesFor(ok, 800, 600, 0, {}, 10, &out), nullptr);
  EXPECT_DOUBLE_EQ(out.sensor_y, 38000);  // code type 0 keeps every column
  EXPECT_EQ(out.x_resolution, 0);

  const struct {
    int code_type, drive, sense, width, height, slots;
    double diagonal;
  } bad[] = {{2, 64, 19, 800, 600, 10, 20},  {1, 0, 19, 800, 600, 10, 20},   {1, 64, 1, 800, 600, 10, 20},
             {1, 64, 19, 1, 600, 10, 20},    {1, 64, 19, 800, 70000, 10, 20}, {1, 64, 19, 800, 600, 0, 20},
             {1, 64, 19, 800, 600, 33, 20},  {1, 64, 19, 800, 600, 10, -1}};
  for (const auto& b : bad) {
    LUMO_PARAMS p{};
    p.codeType = b.code_type;
    p.driveLines = static_cast<std::uint16_t>(b.drive);
    p.senseLines = static_cast<std::uint16_t>(b.sense);
    EXPECT_NE(lumo_input::AxesFor(p, b.width, b.height, b.diagonal, {}, b.slots, &out), nullptr)
        << b.code_type << " " << b.drive << " " << b.sense << " " << b.width << " " << b.slots;
  }
}

}  // namespace
