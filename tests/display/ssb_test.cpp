// Scroll bars: the geometry of both styles, the range, units and position,
// clicks on every part tracked under the input script on the virtual clock
// (arrow steps and speeds, page steps, the thumb and its snap at release),
// bars too short for their parts, and thumb moves on the screen's pixels.
#include "display/ssb.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/text/utl.h"
#include "display/screen.h"
#include "display/sym.h"
#include "resources/player_resources.h"
#include "tests/support/windows_version.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::POINT;
using win::RECT;

std::array<int, 4> edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

POINT pt(int x, int y) { return POINT{.x = static_cast<int16_t>(x), .y = static_cast<int16_t>(y)}; }

struct BarFree {
  void operator()(ScrollBar* bar) const { ssb_free(bar); }
};
using BarPtr = std::unique_ptr<ScrollBar, BarFree>;

// One report of a bar to its owner.
struct Report {
  int32_t position;
  int16_t flag;
  bool operator==(const Report&) const = default;
};

class SsbTest : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  // A headless screen playing `script`, with a presentation window over it.
  void start(const std::string& script = "") {
    blocks_before_ = win::global_block_count();
    host_ = std::make_unique<win::UserTestHost>(script, 640, 480, 32);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    pgn_player_resources_register();
    win::WNDCLASS wc{};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = "SsbTest";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    window_ = win::CreateWindowEx(0, "SsbTest", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640, 480,
                                  0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    win::ValidateRect(window_, nullptr);
    screen_reset();
    screen_set_window(window_);
  }
  void stop() {
    if (!host_) return;
    bars_.clear();
    if (dc_) win::ReleaseDC(window_, dc_);
    dc_ = 0;
    screen_reset();
    win::gdi_detach();
    host_.reset();
    EXPECT_EQ(win::global_block_count(), blocks_before_) << "every block given back";
  }

  static void reported(ScrollBar*, int32_t position, int16_t flag, void* context) {
    auto* test = static_cast<SsbTest*>(context);
    test->reports.push_back({position, flag});
    if (test->on_report) test->on_report();
  }
  static win::HDC provided(void* context) { return static_cast<SsbTest*>(context)->dc_; }

  // A bar at (10, 20), 16 wide, with positions 0..maximum in `unit`s.
  ScrollBar* bar(int16_t style, int16_t height, int16_t count = 101, int16_t unit = 1,
                 int16_t x = 10) {
    ScrollBar* b =
        ssb_create(window_, x, 20, 16, height, reported, this, dc_ ? provided : nullptr, style);
    EXPECT_NE(b, nullptr);
    if (!b) return nullptr;
    bars_.emplace_back(b);
    ssb_set_range(b, count, unit, 10, 5, 30);
    reports.clear();
    return b;
  }

  // Takes the press the script makes, as the owner's window procedure has
  // by the time it hands the press to the bar.
  void take_press() {
    win::MSG msg;
    for (int i = 0; i < 1000; ++i) {
      if (win::PeekMessage(&msg, 0, win::WM_LBUTTONDOWN, win::WM_LBUTTONDOWN, win::PM_REMOVE)) {
        ASSERT_LT(win::GetKeyState(win::VK_LBUTTON), 0);
        return;
      }
      win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);
    }
    FAIL() << "no press";
  }
  uint32_t pixel(int x, int y) const {
    const auto& s = host_->screen;
    const uint8_t* p = &s.pixels[(static_cast<size_t>(y) * s.width + x) * 4];
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
  }
  std::vector<uint32_t> pixels(const RECT& r) const {
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(pixel(x, y));
    return out;
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HWND window_ = 0;
  win::HDC dc_ = 0;
  std::vector<BarPtr> bars_;
  std::vector<Report> reports;
  std::function<void()> on_report;
  int blocks_before_ = 0;
};

// --- Geometry ---------------------------------------------------------------------------

TEST_F(SsbTest, TheGeometryOfBothStyles) {
  start();
  struct Case {
    const char* name;
    int16_t style, height, count;
    int32_t position;
    std::array<int, 4> trough;
    int travel;
    std::array<int, 4> thumb, up, down, box;
  };
  // The bars stand at (10, 20), 16 wide; the host runs the older look.
  const Case cases[] = {
      {"standard, at the start",
       SSB_STANDARD,
       100,
       101,
       0,
       {11, 35, 25, 105},
       53,
       {11, 35, 25, 51},
       {11, 21, 25, 36},
       {11, 104, 25, 119},
       {0, 0, 0, 0}},
      {"standard, half way",
       SSB_STANDARD,
       100,
       101,
       50,
       {11, 35, 25, 105},
       53,
       {11, 61, 25, 77},
       {11, 21, 25, 36},
       {11, 104, 25, 119},
       {0, 0, 0, 0}},
      {"standard, at the end: on the down arrow",
       SSB_STANDARD,
       100,
       101,
       100,
       {11, 35, 25, 105},
       53,
       {11, 88, 25, 104},
       {11, 21, 25, 36},
       {11, 104, 25, 119},
       {0, 0, 0, 0}},
      {"standard, maximum 0",
       SSB_STANDARD,
       100,
       1,
       40,
       {11, 35, 25, 105},
       53,
       {11, 35, 25, 51},
       {11, 21, 25, 36},
       {11, 104, 25, 119},
       {0, 0, 0, 0}},
      {"standard, too short: the thumb clipped",
       SSB_STANDARD,
       20,
       101,
       60,
       {11, 35, 25, 25},
       -27,
       {11, 35, 25, 40},
       {11, 21, 25, 36},
       {11, 24, 25, 39},
       {0, 0, 0, 0}},
      {"old, at the start",
       SSB_OLD,
       100,
       101,
       0,
       {11, 21, 25, 101},
       71,
       {11, 21, 25, 28},
       {11, 100, 25, 109},
       {11, 110, 25, 119},
       {11, 100, 25, 119}},
      {"old, at the end: on the line",
       SSB_OLD,
       100,
       101,
       100,
       {11, 21, 25, 101},
       71,
       {11, 92, 25, 99},
       {11, 100, 25, 109},
       {11, 110, 25, 119},
       {11, 100, 25, 119}},
      {"old, too short",
       SSB_OLD,
       10,
       101,
       100,
       {11, 21, 25, 11},
       -19,
       {11, 21, 25, 28},
       {11, 10, 25, 19},
       {11, 20, 25, 29},
       {11, 10, 25, 29}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollBar* b = bar(c.style, c.height, c.count);
    ssb_set_position(b, c.position, 0);
    SsbGeometry g{};
    ssb_geometry(b, &g);
    EXPECT_EQ(edges(g.trough), c.trough);
    EXPECT_EQ(g.travel, c.travel);
    EXPECT_EQ(edges(g.thumb), c.thumb);
    EXPECT_EQ(edges(g.up), c.up);
    EXPECT_EQ(edges(g.down), c.down);
    EXPECT_EQ(edges(g.box), c.box);
  }
}

// Under the new look the standard thumb is 6 high (a travel of h - 37) and
// drawn from its own picture; the old style keeps its own.
TEST_F(SsbTest, TheNewLookHasTheShortThumb) {
  const pgn_test::WindowsVersionScope new_look(3, 95);  // Windows 95 for this test only
  ASSERT_EQ(utl_new_look(), 1);
  start();
  dc_ = win::GetDC(window_);
  struct Case {
    int16_t style;
    int32_t position;
    int travel;
    std::array<int, 4> thumb;
  };
  const Case cases[] = {
      {SSB_STANDARD, 0, 63, {11, 35, 25, 41}},
      {SSB_STANDARD, 50, 63, {11, 66, 25, 72}},
      {SSB_STANDARD, 100, 63, {11, 98, 25, 104}},
      {SSB_OLD, 100, 71, {11, 92, 25, 99}},
  };
  const uint32_t scroll_colour = win::GetSysColor(win::COLOR_SCROLLBAR) & 0xFFFFFF;
  const uint32_t scroll_rgb =
      (scroll_colour & 0xFF) << 16 | (scroll_colour & 0xFF00) | scroll_colour >> 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " at " + std::to_string(c.position));
    ScrollBar* b = bar(c.style, 100);
    ssb_set_position(b, c.position, 0);
    SsbGeometry g{};
    ssb_geometry(b, &g);
    EXPECT_EQ(g.travel, c.travel);
    EXPECT_EQ(edges(g.thumb), c.thumb);
    if (c.style != SSB_STANDARD || c.position != 50) continue;
    ssb_draw(b, dc_);
    EXPECT_EQ((std::vector<uint32_t>{pixel(18, 65), pixel(18, 66), pixel(18, 71), pixel(18, 72)}),
              (std::vector<uint32_t>{scroll_rgb, 0, 0, scroll_rgb}))
        << "the outline's rows, trough on either side";
  }
}

// The range keeps its steps and units sound and clamps the position,
// reported without a redraw; units count in the unit.
TEST_F(SsbTest, RangeUnitsAndPosition) {
  start();
  ScrollBar* b = ssb_create(window_, 10, 20, 16, 0, reported, this, nullptr, 7);
  ASSERT_NE(b, nullptr);
  bars_.emplace_back(b);
  EXPECT_EQ((std::vector<int>{b->height, b->style, b->thumb_shown, b->unit, b->self == b}),
            (std::vector<int>{1, SSB_STANDARD, 1, 0, 1}))
      << "at least 1 high; an unknown style is the standard one";
  EXPECT_EQ(ssb_get_units(b), 0) << "no unit yet";
  EXPECT_EQ(ssb_set_range(b, 11, 10, 3, 8, 2), 0);
  EXPECT_EQ((std::vector<int32_t>{b->count_less_one, b->unit, b->page, b->slow_step, b->fast_step,
                                  b->maximum}),
            (std::vector<int32_t>{10, 10, 3, 8, 8, 100}));
  EXPECT_EQ(ssb_set_units(b, 7, 0), 0);
  EXPECT_EQ(b->position, 70);
  EXPECT_EQ(ssb_get_units(b), 7);
  EXPECT_EQ(ssb_set_position(b, 500, 0), 70);
  EXPECT_EQ(b->position, 100);
  EXPECT_EQ(ssb_set_position(b, -5, 1), 100);
  EXPECT_EQ(b->position, 0);
  ssb_set_position(b, 90, 0);
  reports.clear();
  EXPECT_EQ(ssb_set_range(b, 5, 0, 2, 0, 0), 90) << "the old position";
  EXPECT_EQ((std::vector<int32_t>{b->unit, b->slow_step, b->fast_step, b->maximum, b->position}),
            (std::vector<int32_t>{1, 1, 1, 4, 4}));
  EXPECT_EQ(ssb_set_range(b, 0, 1, 2, 1, 1), 4);
  EXPECT_EQ((std::vector<int32_t>{b->count_less_one, b->maximum, b->position}),
            (std::vector<int32_t>{0, 0, 0}))
      << "a maximum of 0 keeps the position at 0";
  EXPECT_EQ(reports, (std::vector<Report>{{4, 0}, {0, 0}}));

  ssb_set_old_style(1);
  EXPECT_EQ(ssb_old_style(), 1);
  ssb_set_old_style(0);
  EXPECT_EQ(ssb_old_style(), 0);
  EXPECT_EQ(ssb_accepts(), 1);
}

// --- Clicks -----------------------------------------------------------------------------

// A click outside the bar answers 0 and changes nothing; one inside but
// outside the trough and the arrows answers 1 and does nothing.
TEST_F(SsbTest, AClickOutsideTheBarChangesNothing) {
  start();
  ScrollBar* b = bar(SSB_STANDARD, 100);
  ssb_set_position(b, 30, 0);
  reports.clear();
  for (POINT p : {pt(9, 50), pt(26, 50), pt(15, 19), pt(15, 120)}) {
    EXPECT_EQ(ssb_click(b, p), 0) << p.x << "," << p.y;
  }
  EXPECT_EQ(ssb_click(b, pt(10, 50)), 1) << "the frame";
  EXPECT_EQ(b->position, 30);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(b->tracking, SSB_IDLE);
}

// Standard arrows step half-way between the steps, never below the slow
// one: 12 for 5 and 30 (a quick click steps once, then the final report).
TEST_F(SsbTest, StandardArrowsStepHalfWayBetweenTheSteps) {
  struct Case {
    int16_t slow, fast;
    int y;
    int32_t from, to;
  };
  const Case cases[] = {
      {5, 30, 110, 0, 12},   {5, 30, 25, 40, 28}, {20, 30, 110, 0, 20},
      {5, 30, 110, 95, 100}, {5, 30, 25, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slow) + "/" + std::to_string(c.fast) + " at " +
                 std::to_string(c.y));
    stop();
    start("down 15 " + std::to_string(c.y) + "\nwait 1\nup 15 " + std::to_string(c.y) +
          "\nwait 100000000\n");
    ScrollBar* b = bar(SSB_STANDARD, 100);
    ssb_set_range(b, 101, 1, 10, c.slow, c.fast);
    ssb_set_position(b, c.from, 0);
    reports.clear();
    take_press();
    EXPECT_EQ(ssb_click(b, pt(15, c.y)), 1);
    EXPECT_EQ(reports, (std::vector<Report>{{c.to, 1}, {c.to, 1}}));
    EXPECT_EQ(b->tracking, SSB_IDLE);
    EXPECT_EQ(b->part, SSB_NONE);
  }
}

// A held arrow steps once, then again only after 200 ms, then on every
// pass until the end.
TEST_F(SsbTest, AHeldArrowRepeatsAfterItsDelay) {
  start("down 15 110\nwait 150\nup 15 110\nwait 100000000\n");
  ScrollBar* b = bar(SSB_STANDARD, 100);
  take_press();
  ssb_click(b, pt(15, 110));
  EXPECT_EQ(b->position, 12) << "released before the delay";
  stop();
  start("down 15 110\nwait 400\nup 15 110\nwait 100000000\n");
  b = bar(SSB_STANDARD, 100);
  take_press();
  ssb_click(b, pt(15, 110));
  EXPECT_EQ(b->position, 100);
  ASSERT_GE(reports.size(), 10u);
  EXPECT_EQ(reports.back(), (Report{100, 1}));
}

// A script that ends with the button held ends the tracking: no more input
// can come, so the loop must not wait for a release forever.
TEST_F(SsbTest, AnEndedScriptWithTheButtonHeldEndsTheTracking) {
  start("down 15 110\n");
  ScrollBar* b = bar(SSB_STANDARD, 100);
  take_press();
  EXPECT_EQ(ssb_click(b, pt(15, 110)), 1);
  EXPECT_EQ(b->tracking, SSB_IDLE);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().flag, 1);
}

// Old-style arrows go faster with the distance from the arrow box's centre
// (y 109): the slow step at 1 and 2, the fast one at 9; at release the
// position goes on to a multiple of the unit in the last direction.
TEST_F(SsbTest, OldStyleArrowSpeedGrowsWithTheDistance) {
  struct Case {
    int y;
    int16_t unit;
    int32_t from;
    std::vector<int32_t> positions;  // each report, the final one last
  };
  const Case cases[] = {
      {109, 1, 20, {20}},         {110, 1, 0, {5, 5}},      {111, 1, 0, {5, 5}},
      {112, 1, 0, {8, 8}},        {115, 1, 0, {19, 19}},    {118, 1, 0, {30, 30}},
      {105, 1, 50, {38, 38}},     {100, 1, 50, {20, 20}},   {112, 7, 0, {8, 14, 14}},
      {105, 7, 50, {38, 35, 35}}, {118, 4, 90, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("y " + std::to_string(c.y) + " unit " + std::to_string(c.unit));
    stop();
    start("down 15 " + std::to_string(c.y) + "\nwait 1\nup 15 " + std::to_string(c.y) +
          "\nwait 100000000\n");
    ScrollBar* b = bar(SSB_OLD, 100, static_cast<int16_t>(100 / c.unit + 1), c.unit);
    ssb_set_position(b, c.from, 0);
    reports.clear();
    take_press();
    EXPECT_EQ(ssb_click(b, pt(15, c.y)), 1);
    std::vector<int32_t> seen;
    for (const Report& r : reports) seen.push_back(r.position);
    EXPECT_EQ(seen, c.positions);
    EXPECT_EQ(reports.back().flag, 1);
    EXPECT_EQ(b->arrow_distance, std::min(std::abs(c.y - 109), 9));
  }
}

// A press in the trough pages towards the mouse and stops at the thumb.
TEST_F(SsbTest, ThePageAreaStepsByAPageUntilTheThumbReachesTheMouse) {
  // Thumb at 35..51 at 0; a press at 90 pages down by 10 until the thumb's
  // bottom passes 90: position 70 puts it at 72..88, 80 at 77..93.
  start("down 15 90\nwait 2000\nup 15 90\nwait 100000000\n");
  ScrollBar* b = bar(SSB_STANDARD, 100);
  take_press();
  EXPECT_EQ(ssb_click(b, pt(15, 90)), 1);
  EXPECT_EQ(b->position, 80);
  EXPECT_EQ(reports.size(), 9u);
  EXPECT_EQ(reports.front(), (Report{10, 1}));
  EXPECT_EQ(reports.back(), (Report{80, 1}));
  // Up from 80 (thumb 77..93): a press at 38 pages up to 0 (at 10 the
  // thumb's top is 40).
  stop();
  start("down 15 38\nwait 2000\nup 15 38\nwait 100000000\n");
  b = bar(SSB_STANDARD, 100);
  ssb_set_position(b, 80, 0);
  reports.clear();
  take_press();
  ssb_click(b, pt(15, 38));
  EXPECT_EQ(b->position, 0);
  EXPECT_EQ(b->part, SSB_UP);
}

// The dragged thumb follows the mouse; at release it snaps to the nearer
// multiple of the unit.
TEST_F(SsbTest, TheThumbSnapsToTheNearerUnitAtRelease) {
  struct Case {
    int release_y;
    int32_t dragged, snapped;
  };
  // Unit 10, maximum 100, travel 53; grabbed 5 below the thumb's top at 35:
  // y = 40 + offset gives (offset x 100 + 52) / 53.
  const Case cases[] = {
      {58, 34, 30}, {59, 36, 40}, {40, 0, 0}, {200, 100, 100}, {10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release_y);
    stop();
    start("down 15 40\nwait 5\nmove 15 " + std::to_string(c.release_y) + "\nwait 5\nup 15 " +
          std::to_string(c.release_y) + "\nwait 100000000\n");
    ScrollBar* b = bar(SSB_STANDARD, 100, 11, 10);
    take_press();
    EXPECT_EQ(ssb_click(b, pt(15, 40)), 1);
    EXPECT_EQ(b->grab_offset, 5);
    std::vector<Report> expected;
    if (c.dragged != 0) expected.push_back({c.dragged, 1});
    if (c.snapped != c.dragged) expected.push_back({c.snapped, 1});
    expected.push_back({c.snapped, 1});
    EXPECT_EQ(reports, expected);
  }
}

// Bars of every height up to 40 in both styles take a click at every row
// (the button already up: one pass of each part) and draw, without a fault;
// a thumb that cannot move is not tracked.
TEST_F(SsbTest, AShortBarTakesEveryClick) {
  start();
  dc_ = win::GetDC(window_);
  for (int16_t style : {SSB_STANDARD, SSB_OLD}) {
    for (int16_t h = 1; h <= 40; ++h) {
      ScrollBar* b = bar(style, h, 11, 10);
      ssb_set_position(b, 50, 0);
      for (int y = 20; y < 20 + h; ++y) {
        win::SetCursorPos(15, y);
        SCOPED_TRACE("style " + std::to_string(style) + " height " + std::to_string(h) + " y " +
                     std::to_string(y));
        ASSERT_EQ(ssb_click(b, pt(15, y)), 1);
        ASSERT_GE(b->position, 0);
        ASSERT_LE(b->position, b->maximum);
        ASSERT_EQ(b->tracking, SSB_IDLE);
        ssb_draw(b, dc_);
      }
    }
  }
  // Standard, 47 high: a travel of 0, the thumb at the trough's top.
  ScrollBar* b = bar(SSB_STANDARD, 47, 11, 10);
  ssb_set_position(b, 50, 0);
  reports.clear();
  win::SetCursorPos(15, 100);
  EXPECT_EQ(ssb_click(b, pt(15, 40)), 1);
  EXPECT_EQ(b->position, 50);
  EXPECT_TRUE(reports.empty());
}

// While an arrow is tracked it shows its pressed picture (the strip's
// pressed rows); once released it shows what a bar drawn afresh shows.
TEST_F(SsbTest, ATrackedArrowShowsPressedUntilReleased) {
  struct Case {
    const char* name;
    int16_t style;
    int y;
    int32_t from;
    RECT arrow;
    int16_t picture, pressed_row;
  };
  const Case cases[] = {
      {"standard down", SSB_STANDARD, 110, 0, {11, 104, 25, 119}, 7, 46},
      {"standard up", SSB_STANDARD, 25, 50, {11, 21, 25, 36}, 7, 31},
      {"old down", SSB_OLD, 112, 0, {11, 110, 25, 119}, 1, 30},
      {"old up", SSB_OLD, 105, 50, {11, 100, 25, 109}, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stop();
    start("down 15 " + std::to_string(c.y) + "\nwait 1\nup 15 " + std::to_string(c.y) +
          "\nwait 100000000\n");
    dc_ = win::GetDC(window_);
    const int16_t height = static_cast<int16_t>(c.arrow.bottom - c.arrow.top);
    sym_stretch(dc_, c.picture, 300, 300, 14, height, 0, c.pressed_row, 14, height, SYM_ROP_COPY);
    const std::vector<uint32_t> pressed = pixels(RECT{300, 300, 314, int16_t(300 + height)});
    ScrollBar* released = bar(c.style, 100, 101, 1, 50);
    ssb_draw(released, dc_);
    ScrollBar* b = bar(c.style, 100);
    ssb_set_position(b, c.from, 0);
    ssb_draw(b, dc_);
    reports.clear();
    std::vector<std::vector<uint32_t>> while_tracked;
    on_report = [&] {
      if (b->tracking == SSB_ARROWS) while_tracked.push_back(pixels(c.arrow));
    };
    take_press();
    EXPECT_EQ(ssb_click(b, pt(15, c.y)), 1);
    on_report = nullptr;
    ASSERT_EQ(while_tracked.size(), 1u);
    EXPECT_EQ(while_tracked[0], pressed);
    EXPECT_NE(pressed, pixels(RECT{51, c.arrow.top, 65, c.arrow.bottom}));
    ssb_set_position(released, b->position, 0);
    ssb_draw(released, dc_);
    EXPECT_EQ(pixels(RECT{10, 20, 26, 120}), pixels(RECT{50, 20, 66, 120})) << "released";
  }
}

// --- On the screen ----------------------------------------------------------------------

// A position set with a redraw moves the drawn thumb: the bar then shows
// what a bar drawn at the new position shows, down or up, also where the
// thumb leaves or meets the up arrow, and the strip it left has the
// scroll-bar colour. A mark put on the thumb moves with it: the thumb's
// pixels are scrolled, not drawn again.
TEST_F(SsbTest, TheThumbMovesOnThePixels) {
  start();
  dc_ = win::GetDC(window_);
  const uint32_t scroll_colour = win::GetSysColor(win::COLOR_SCROLLBAR) & 0xFFFFFF;
  const uint32_t scroll_rgb =
      (scroll_colour & 0xFF) << 16 | (scroll_colour & 0xFF00) | scroll_colour >> 16;
  constexpr uint32_t kMark = 0x123456;
  for (int16_t style : {SSB_STANDARD, SSB_OLD}) {
    SCOPED_TRACE(style);
    ScrollBar* moved = bar(style, 100, 101, 1, 10);
    ScrollBar* drawn = bar(style, 100, 101, 1, 50);
    ssb_set_position(moved, 20, 0);
    ssb_draw(moved, dc_);
    for (int32_t to : {60, 10, 100, 0, 30, 0}) {
      SCOPED_TRACE(to);
      SsbGeometry before{};
      ssb_geometry(moved, &before);
      const int mark_y = before.thumb.top + 3;
      win::SetPixel(dc_, 18, mark_y, win::RGB(0x12, 0x34, 0x56));
      ASSERT_EQ(pixel(18, mark_y), kMark);
      ssb_set_position(moved, to, 1);
      ssb_set_position(drawn, to, 0);
      ssb_draw(drawn, dc_);
      SsbGeometry after{};
      ssb_geometry(moved, &after);
      if (after.thumb.top == before.thumb.top) {
        EXPECT_EQ(pixel(18, mark_y), kMark) << "nothing moved, nothing drawn";
      } else {
        const int moved_mark = after.thumb.top + 3;
        EXPECT_EQ(pixel(18, moved_mark), kMark) << "carried by the scroll";
        // The row the thumb's top left (or its bottom, moving up) is trough.
        const int row =
            after.thumb.top > before.thumb.top ? before.thumb.top : before.thumb.bottom - 1;
        if (row >= after.trough.top + (style == SSB_STANDARD ? 1 : 0)) {
          EXPECT_EQ(pixel(18, row), scroll_rgb);
        }
      }
      // Without the mark the bar is the one drawn there.
      win::SetPixel(dc_, 18, after.thumb.top + 3, win::GetPixel(dc_, 58, after.thumb.top + 3));
      EXPECT_EQ(pixels(RECT{10, 20, 26, 120}), pixels(RECT{50, 20, 66, 120}));
    }
    // The frame's border.
    EXPECT_EQ(pixel(10, 50), 0u);
    EXPECT_EQ(pixel(25, 50), 0u);
  }
  // Without the thumb nothing moves.
  ScrollBar* hidden = bar(SSB_STANDARD, 100, 101, 1, 90);
  ssb_set_thumb_shown(hidden, 0);
  ssb_draw(hidden, dc_);
  const std::vector<uint32_t> still = pixels(RECT{90, 20, 106, 120});
  ssb_set_position(hidden, 80, 1);
  EXPECT_EQ(pixels(RECT{90, 20, 106, 120}), still);
}

}  // namespace
