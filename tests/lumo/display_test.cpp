// The demo window and the display thread's handling of events, on SDL's
// dummy video driver: scaling, circles read back from the surface's pixels,
// host messages and their status mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <SDL_gfxPrimitives.h>

#include "event_sink.h"
#include "lumo_draw.h"
#include "demo_window.h"
#include "display.h"
#include "scaling.h"
#include "lumo_test_util.h"
#include "platform/clock.h"

namespace {

using lumo::ScaleSettings;
using lumo::TouchInfo;

struct ScaleCase {
  const char* name;
  ScaleSettings s;
  double x, y;
  int px, py;
};

ScaleSettings Settings(std::int32_t code_type, bool swap, bool rx, bool ry, std::uint16_t drive = 64,
                       std::uint16_t sense = 19) {
  ScaleSettings s;
  s.width = 800;
  s.height = 600;
  s.swap = swap;
  s.reverseX = rx;
  s.reverseY = ry;
  s.codeType = code_type;
  s.driveLines = drive;
  s.senseLines = sense;
  return s;
}

const ScaleCase kScales[] = {
    // 19 x 800 / 64 = 237, 32 x 600 / 36 = 533; swapped (533, 237); reversed (268, 364).
    {"code type 1, swap and both reverses", Settings(1, true, true, true), 19, 32, 268, 364},
    {"code type 1 plain", Settings(1, false, false, false), 19, 32, 237, 533},
    {"code type 0", Settings(0, false, false, false), 19, 32, 178, 0},  // py = 673 > H becomes 0
    {"swap limits py to W and px to H", Settings(1, true, false, false), 63, 37, 616, 600},
    {"no drive lines", Settings(1, false, false, false, 0), 19, 32, 0, 0},
    {"code type 2", Settings(2, false, false, false), 19, 32, 0, 0},
    {"px above W becomes 0", Settings(1, false, false, false), 70, 1, 0, 16},
};

TEST(Scaling, PositionsScaleLimitSwapAndMirror) {
  for (const ScaleCase& c : kScales) {
    SCOPED_TRACE(c.name);
    const lumo::PanelPixel p = lumo::ScalePosition(c.x, c.y, c.s);
    EXPECT_EQ(p.x, c.px);
    EXPECT_EQ(p.y, c.py);
  }
}

// The kit fills circles on 32-bit surfaces itself: every pixel must be the
// one SDL_gfx writes, whole, cut by the surface's edge or by a clip
// rectangle, for every radius the display uses and odd pixel values.
TEST(DrawKit, FilledCirclesMatchSdlGfxPixelForPixel) {
  auto surface = [] { return SDL_CreateRGBSurface(SDL_SWSURFACE, 240, 160, 32, 0xFF0000, 0xFF00, 0xFF, 0); };
  SDL_Surface* ours = surface();
  SDL_Surface* gfx = surface();
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(gfx, nullptr);
  const SDL_Rect clips[] = {{0, 0, 240, 160}, {30, 20, 150, 100}};
  const struct {
    int x, y;
  } centres[] = {{120, 80}, {3, 2}, {237, 158}, {-20, 80}, {120, 170}, {31, 21}};
  const Uint32 pixels[] = {0x00FF0000, 0xFF123456};  // the second has bits outside the masks
  std::size_t checked = 0;
  for (const SDL_Rect& clip : clips) {
    for (const auto& c : centres) {
      for (int radius = 1; radius <= 99; radius += radius < 12 ? 1 : 7) {
        for (Uint32 pixel : pixels) {
          for (SDL_Surface* s : {ours, gfx}) {
            SDL_SetClipRect(s, nullptr);
            SDL_FillRect(s, nullptr, 0x00FFFFFF);
            SDL_Rect r = clip;
            SDL_SetClipRect(s, &r);
          }
          Draw_FillCircle(ours, static_cast<Sint16>(c.x), static_cast<Sint16>(c.y), static_cast<Uint16>(radius), pixel);
          Uint8 r = 0, g = 0, b = 0;
          SDL_GetRGB(pixel, gfx->format, &r, &g, &b);
          filledCircleRGBA(gfx, static_cast<Sint16>(c.x), static_cast<Sint16>(c.y), static_cast<Sint16>(radius), r, g,
                           b, 255);
          ASSERT_EQ(std::memcmp(ours->pixels, gfx->pixels, static_cast<std::size_t>(gfx->pitch) * gfx->h), 0)
              << "centre " << c.x << "," << c.y << " radius " << radius << " clip x " << clip.x;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0u);
  SDL_FreeSurface(ours);
  SDL_FreeSurface(gfx);
}

TEST(Scaling, RadiusAndColourFollowStrengthAndId) {
  const struct {
    std::int32_t strength;
    int radius;
  } radii[] = {{-100, 5}, {0, 5}, {2400, 5}, {2999, 5}, {3000, 6}, {49999, 99}, {60000, 99}, {1000000, 99}};
  for (const auto& r : radii) EXPECT_EQ(lumo::TouchRadius(r.strength), r.radius) << r.strength;
  const struct {
    std::int32_t strength, id;
    lumo::Rgb colour;
  } colours[] = {{3000, 0, {0, 0, 255}},  {3000, 1, {255, 0, 0}},     {3000, 2, {0, 255, 0}},
                 {3000, 3, {255, 0, 255}}, {3000, 7, {255, 255, 0}},  {50000, 1, {255, 0, 0}},
                 {50001, 1, {0, 0, 0}}};
  for (const auto& c : colours) {
    const lumo::Rgb got = lumo::TouchColour(c.strength, c.id);
    EXPECT_EQ(got.r, c.colour.r);
    EXPECT_EQ(got.g, c.colour.g);
    EXPECT_EQ(got.b, c.colour.b);
  }
}

struct Message {
  LUMO_ASYNC_MES mes;  // the fields that matter; the map only for maps
};

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(window_.Init(), 0);
    ASSERT_EQ(window_.SetVideoMode(800, 600, 800, 600), 0);
    display_ = std::make_unique<lumo::Display>(window_);
    display_->SetSize(800, 600);
    LUMO_PARAMS p{};
    p.codeType = 1;
    p.driveLines = 64;
    p.senseLines = 19;
    display_->SetParams(p);
  }
  void TearDown() override {
    display_->Stop();
    window_.Shutdown();
  }
  static void OnMessage(LUMO_ASYNC_MES* m, void* self) {
    auto* t = static_cast<DisplayTest*>(self);
    auto copy = std::make_unique<LUMO_ASYNC_MES>(*m);
    t->messages_.push_back(std::move(copy));
  }
  void Listen() { display_->SetCallback(&DisplayTest::OnMessage, this); }
  void Touch(const TouchInfo& t) { display_->Handle(lumo::LUMO_EV_TOUCH, std::as_bytes(std::span(&t, 1))); }
  lumo::Rgb Pixel(int x, int y) {
    lumo::Rgb out{};
    window_.WithSurface([&](SDL_Surface* s) {
      const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
      Uint32 v = 0;
      std::memcpy(&v, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
      SDL_GetRGB(v, s->format, &out.r, &out.g, &out.b);
    });
    return out;
  }
  static bool Same(lumo::Rgb a, lumo::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

  lumo::DemoWindow window_;
  std::unique_ptr<lumo::Display> display_;
  std::vector<std::unique_ptr<LUMO_ASYNC_MES>> messages_;
};

TouchInfo MakeTouch(float x, float y, std::int32_t strength, std::int32_t id, std::int32_t state) {
  TouchInfo t{};
  t.xpeak = x;
  t.ypeak = y;
  t.strength = strength;
  t.id = id;
  t.direction = state;
  t.area = 1;
  return t;
}

TEST_F(DisplayTest, TouchCirclesHaveTheirRadiusAndColourOnTheSurface) {
  Listen();
  // (19, 32) lands at window position (337, 633): panel pixel (237, 533).
  Touch(MakeTouch(19, 32, 2400, 0, lumo::kStay));
  EXPECT_TRUE(Same(Pixel(337, 633), {0, 0, 255}));
  EXPECT_TRUE(Same(Pixel(337 + 5, 633), {0, 0, 255}));
  EXPECT_TRUE(Same(Pixel(337 + 7, 633), lumo::kWhite));
  // 60,000: radius 99 in black, at panel pixel (150, 150).
  Touch(MakeTouch(12, 9, 60000, 1, lumo::kStay));
  EXPECT_TRUE(Same(Pixel(250, 250), lumo::kBlack));
  EXPECT_TRUE(Same(Pixel(250 + 99, 250), lumo::kBlack));
  EXPECT_TRUE(Same(Pixel(250 + 101, 250), lumo::kWhite));
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(DisplayTest, SwappedAndMirroredTouchIsDrawnAtTheScaledPosition) {
  Listen();
  LUMO_PARAMS p{};
  p.codeType = 1;
  p.driveLines = 64;
  p.senseLines = 19;
  display_->SetParams(p);
  display_->SetSwap(true);
  display_->SetReverseX(true);
  display_->SetReverseY(true);
  Touch(MakeTouch(19, 32, 3000, 2, lumo::kStay));
  EXPECT_TRUE(Same(Pixel(368, 464), {0, 255, 0}));
  EXPECT_TRUE(Same(Pixel(337, 633), lumo::kWhite));
}

TEST_F(DisplayTest, WithoutACallbackTouchesAreNeitherDrawnNorSent) {
  Touch(MakeTouch(19, 32, 3000, 0, lumo::kStay));
  EXPECT_TRUE(Same(Pixel(337, 633), lumo::kWhite));
  // User data without a callback silences the messages as well.
  display_->SetCallback(nullptr, this);
  Touch(MakeTouch(19, 32, 3000, 0, lumo::kStay));
  EXPECT_TRUE(Same(Pixel(337, 633), lumo::kWhite));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DisplayTest, OutsideThePanelNothingIsDrawnButTheHostHearsOfIt) {
  Listen();
  Touch(MakeTouch(19, 37, 3000, 0, lumo::kStay));  // py = 616 > H: becomes 0 ... drawn at the top
  Touch(MakeTouch(64, 1, 3000, 0, lumo::kStay));   // px = 800 = W: not drawn
  EXPECT_TRUE(Same(Pixel(900, 116), lumo::kWhite));
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(DisplayTest, TouchMessagesFollowTheStatusMapping) {
  Listen();
  struct Case {
    std::int32_t state;
    std::int32_t id;
    bool sent;
    std::int32_t status;
  } cases[] = {
      {lumo::kTouchIn, 0, true, LUMO_STATUS_DOWN},
      {lumo::kStay, 0, true, LUMO_STATUS_HOLD},
      {lumo::kTouchOutCandidate, 0, true, LUMO_STATUS_HOLD},
      {lumo::kTouchOut, 0, true, LUMO_STATUS_UP},
      {lumo::kTouchInCandidate, 3, false, 0},
      {lumo::kStay, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    messages_.clear();
    Touch(MakeTouch(10.25f, -2.0f, 4321, c.id, c.state));
    ASSERT_EQ(messages_.size(), c.sent ? 1u : 0u);
    if (!c.sent) continue;
    const LUMO_ASYNC_MES& m = *messages_[0];
    EXPECT_EQ(m.type, LUMO_MES_TOUCH);
    EXPECT_EQ(m.x, 10250);
    EXPECT_EQ(m.y, 0);  // a negative coordinate is sent as 0
    EXPECT_EQ(m.value, 4321);
    EXPECT_EQ(m.id, c.id);
    EXPECT_EQ(m.status, c.status);
  }
}

TEST_F(DisplayTest, PeaksMapsRawFramesAndCalibrationReachTheHost) {
  Listen();
  lumo::PeakNode peak{};
  peak.x = 19;
  peak.y = 32;
  peak.value = 777;
  display_->Handle(lumo::LUMO_EV_PEAK + 1, std::as_bytes(std::span(&peak, 1)));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0]->type, LUMO_MES_PEAK);
  EXPECT_EQ(messages_[0]->x, 237);  // panel pixels, without the margin
  EXPECT_EQ(messages_[0]->y, 533);
  EXPECT_EQ(messages_[0]->value, 777);
  EXPECT_TRUE(Same(Pixel(237, 533), lumo::kBlack));
  // While calibrating, peaks are ignored.
  display_->SetCalibrate(1);
  display_->Handle(lumo::LUMO_EV_PEAK, std::as_bytes(std::span(&peak, 1)));
  EXPECT_EQ(messages_.size(), 1u);

  auto map = std::make_unique<lumo::DeltaMap>();
  map->v[0][0] = 1;
  map->v[127][127] = -5;
  display_->Handle(lumo::LUMO_EV_MAP, std::as_bytes(std::span(map.get(), 1)));
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1]->type, LUMO_MES_MAP);
  EXPECT_EQ(messages_[1]->map[0], 1);
  EXPECT_EQ(messages_[1]->map[16383], -5);

  auto frame = std::make_unique<lumo::RawFrame>();
  frame->count = 2;
  frame->frameType = 2;
  frame->samples[1] = 0xBEEF;
  display_->Handle(lumo::LUMO_EV_RAW_FRAME, std::as_bytes(std::span(frame.get(), 1)));
  ASSERT_EQ(messages_.size(), 3u);
  EXPECT_EQ(messages_[2]->type, LUMO_MES_RAW_FRAME);
  const auto* copy = static_cast<const lumo::RawFrame*>(messages_[2]->rawFrame);
  EXPECT_EQ(copy->count, 2);
  EXPECT_EQ(copy->samples[1], 0xBEEF);

  display_->Handle(lumo::LUMO_EV_CALIBRATED, {});
  display_->Handle(6, {});  // codes above 5 are ignored
  ASSERT_EQ(messages_.size(), 4u);
  EXPECT_EQ(messages_[3]->type, LUMO_MES_CALIBRATED);
}

TEST_F(DisplayTest, ClearingLeavesWhiteAndTheLabels) {
  Listen();
  Touch(MakeTouch(19, 32, 3000, 0, lumo::kStay));
  window_.Clear();
  EXPECT_TRUE(Same(Pixel(337, 633), lumo::kWhite));
  // Some blue of "(0.0)" just right of and below (100, 100).
  bool blue = false;
  for (int y = 100; y < 120 && !blue; ++y) {
    for (int x = 100; x < 140 && !blue; ++x) blue = Pixel(x, y).b > 200 && Pixel(x, y).r < 100;
  }
  EXPECT_TRUE(blue);
}

// Every pixel of the window, row by row.
std::vector<Uint32> Snapshot(lumo::DemoWindow& window) {
  std::vector<Uint32> out;
  window.WithSurface([&](SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
      const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
      for (int x = 0; x < s->w; ++x) {
        Uint32 v = 0;
        std::memcpy(&v, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
        out.push_back(v);
      }
    }
  });
  return out;
}

std::size_t Differing(const std::vector<Uint32>& a, const std::vector<Uint32>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

void DrawCircle(lumo::DemoWindow& window, int x, int y, int radius, lumo::Rgb colour) {
  window.Draw([&](lumo::DemoWindow::Circle& c) {
    c = {x, y, radius, colour};
    return true;
  });
}

// A clear fills only what was drawn: the picture must still be the fresh
// one, also where circles covered a label, met the window's edge, were more
// than the window keeps apart, or overlapped as a moving touch's do.
TEST_F(DisplayTest, ClearingGivesBackTheFreshPictureWhateverWasDrawn) {
  const std::vector<Uint32> fresh = Snapshot(window_);
  DrawCircle(window_, 110, 106, 12, lumo::kBlack);              // over "(0.0)"
  DrawCircle(window_, 880, 690, 30, {255, 0, 0});               // over "(799,599)"
  DrawCircle(window_, 2, 3, 40, {0, 255, 0});                   // past the top-left corner
  for (int i = 0; i < 12; ++i) DrawCircle(window_, 150 + 55 * i, 200 + 30 * (i % 5), 20, {255, 255, 0});
  window_.Clear();
  ASSERT_EQ(Differing(Snapshot(window_), fresh), 0u);
  // A touch moving over "(0.0)" and one far from it: overlapping circles
  // share the area a clear fills, apart ones do not.
  for (int k = 0; k < 6; ++k) {
    DrawCircle(window_, 90 + 5 * k, 130 - 4 * k, 15, {0, 0, 255});
    DrawCircle(window_, 600 - 3 * k, 400, 25, {255, 0, 0});
  }
  ASSERT_GT(Differing(Snapshot(window_), fresh), 0u);
  window_.Clear();
  EXPECT_EQ(Differing(Snapshot(window_), fresh), 0u);
  // And a clear with nothing drawn changes nothing.
  window_.Clear();
  EXPECT_EQ(Differing(Snapshot(window_), fresh), 0u);
}

TEST_F(DisplayTest, TheClearTimerClearsEvery30MsOfTheClock) {
  platform::ManualClock clock;
  platform::SetClock(&clock);
  const std::vector<Uint32> fresh = Snapshot(window_);
  const lumo::Rgb red{255, 0, 0};
  // The clear thread looks at the clock every real millisecond.
  auto cleared_within_a_second = [&] {
    for (int i = 0; i < 1000 && !Same(Pixel(500, 400), lumo::kWhite); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Differing(Snapshot(window_), fresh) == 0;
  };
  // A circle drawn now stays for `before` ms of the clock, the clear is due
  // 1 ms later.
  auto stays_then_clears = [&](int before) {
    clock.Advance(before);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Same(Pixel(500, 400), red));
    clock.Advance(1);
    EXPECT_TRUE(cleared_within_a_second());
  };
  ASSERT_EQ(window_.StartClearTimer(), 0);
  DrawCircle(window_, 500, 400, 30, red);
  stays_then_clears(29);
  DrawCircle(window_, 500, 400, 30, red);
  clock.Advance(30);
  EXPECT_TRUE(cleared_within_a_second());
  // Periods with nothing drawn (the timer may sleep through them), then a
  // circle at 100 ms: it stays until the next 30 ms step of the timer, 120.
  clock.Advance(40);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DrawCircle(window_, 500, 400, 30, red);
  stays_then_clears(19);
  window_.StopClearTimer();
  platform::SetClock(nullptr);
}

}  // namespace
