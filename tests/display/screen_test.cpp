// The screen update on the headless screen: which target draws which
// object, what each pass changes, the same pixels at every buffering level,
// new buffers after a size change, a nested flush, buffers that cannot be
// made, a full rectangle pool; and the rectangle helpers.
#include "display/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/dml.h"
#include "display/dobj.h"
#include "tests/display/rects.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::rc;

using win::RECT;

// A test class: a display object filling its bounds in one colour.
#pragma pack(push, 2)
struct PaintObject {
  DisplayObject header;
  uint32_t colour;  // 0x00BBGGRR
};
#pragma pack(pop)

struct Drawn {
  uint16_t mask;
  int32_t id;
  bool operator==(const Drawn&) const = default;
};
std::vector<Drawn> drawn;
bool flush_while_drawing = false;
win::HDC outer_dc = 0;

// Draws what its redraw list asks for, clipped to it, and logs a draw only
// when there was something to draw.
int32_t paint_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (code == DOM_DRAW) {
    RECT area;
    if (!rlist_clip_bounds(object->redraw, object->bounds, &area)) return 0;
    drawn.push_back({static_cast<uint16_t>(m->argument), object->id});
    uint32_t colour;
    std::memcpy(&colour, reinterpret_cast<uint8_t*>(object) + sizeof(DisplayObject), 4);
    win::HBRUSH brush = win::CreateSolidBrush(colour);
    rlist_select_clip(object->redraw, &object->bounds, m->dc);
    win::FillRect(m->dc, &object->bounds, brush);
    win::SelectClipRgn(m->dc, 0);
    win::DeleteObject(brush);
    if (flush_while_drawing) {
      outer_dc = m->dc;
      size_t before = drawn.size();
      screen_flush();  // returns at once
      EXPECT_EQ(drawn.size(), before);
    }
    return 0;
  }
  return dobj_default_proc(object, code, m);
}

win::LRESULT plain_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  return win::DefWindowProc(hwnd, message, wp, lp);
}

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kGrey = 0x808080;
constexpr uint32_t kWhite = 0xFFFFFF;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<win::UserTestHost>("", 640, 480, 32);
    win::gdi_attach();
    win::WNDCLASS wc;
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "Pres";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    window = win::CreateWindowEx(0, "Pres", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 200, 150, 0,
                                 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    win::ValidateRect(window, nullptr);
    dobj_reset();
    screen_reset();
    screen_set_window(window);
    drawn.clear();
    flush_while_drawing = false;
  }
  void TearDown() override {
    dobj_reset();
    screen_reset();
    win::trace_disable("display");
    win::gdi_detach();
    host.reset();
  }

  int32_t add(uint16_t mode, RECT bounds, uint32_t colour) {
    PaintObject o{};
    o.header.length = sizeof o;
    o.header.proc = paint_proc;
    o.header.flags = static_cast<uint16_t>(mode | DOBJ_VISIBLE);
    o.header.bounds = bounds;
    o.header.reported = bounds;
    o.colour = colour;
    int32_t id = dobj_insert(dobj_presentation_list(), &o.header, 0);
    screen_invalidate(&bounds, static_cast<int16_t>(mode));
    return id;
  }
  // The scene every level must show alike: back to front by mode, so the
  // stacking does not depend on the targets.
  void scene() {
    ids[0] = add(DRAWMODE_BACKGROUND, rc(10, 10, 110, 80), kGrey);
    ids[1] = add(DRAWMODE_BACKGROUND, rc(150, 100, 190, 140), kRed);
    ids[2] = add(DRAWMODE_BUFFERED, rc(50, 40, 130, 120), kGreen);
    ids[3] = add(DRAWMODE_DIRECT, rc(100, 20, 160, 60), kBlue);
    RECT all = *screen_presentation_rect();
    screen_invalidate(&all, DRAWMODE_BACKGROUND);  // as a piece's opening does
  }
  // The draws of the scene's objects n (1-based) with their masks.
  std::vector<Drawn> log(std::initializer_list<std::pair<uint16_t, int>> entries) const {
    std::vector<Drawn> out;
    for (auto [mask, n] : entries) out.push_back({mask, ids[n - 1]});
    return out;
  }
  // The trace with the scene's ids written as #1..#4.
  std::string named(std::string trace) const {
    for (int n = 0; n < 4; ++n) {
      std::string id = " " + std::to_string(ids[n]);
      std::string name = " #" + std::to_string(n + 1);
      for (size_t at; (at = trace.find(id + " ")) != std::string::npos ||
                      (at = trace.find(id + "\n")) != std::string::npos;) {
        trace.replace(at, id.size(), name);
      }
    }
    return trace;
  }
  int32_t ids[4] = {};
  uint32_t pixel(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, &host->screen.pixels[(static_cast<size_t>(y) * host->screen.width + x) * 4], 4);
    v &= 0xFFFFFF;
    // The screen holds 0x00RRGGBB; the objects name 0x00BBGGRR.
    return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16);
  }
  std::vector<uint32_t> window_pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < 150; ++y)
      for (int x = 0; x < 200; ++x) out.push_back(pixel(x, y));
    return out;
  }
  std::string flush_traced() {
    win::trace_enable("display");
    testing::internal::CaptureStderr();
    screen_flush();
    std::string out = testing::internal::GetCapturedStderr();
    win::trace_disable("display");
    return out;
  }
  DisplayObject* find(int32_t id) {
    DmList* list = dobj_presentation_list();
    dml_lock(list);
    auto* o = reinterpret_cast<DisplayObject*>(dml_find(list, id));
    dml_unlock(list);
    return o;
  }

  std::unique_ptr<win::UserTestHost> host;
  win::HWND window = 0;
};

TEST_F(ScreenTest, EachTargetDrawsItsModeAndTheChangedAreasGoOn) {
  scene();
  std::string trace = named(flush_traced());
  EXPECT_EQ(drawn, log({{2, 1}, {2, 2}, {4, 3}, {8, 4}}));
  // A new buffer is drawn whole, and so is what it passes on.
  EXPECT_EQ(trace,
            "display: draw #1 ?\n"
            "display: draw #2 ?\n"
            "display: flush background 0,0,200,150\n"
            "display: draw #3 ?\n"
            "display: flush composite 0,0,200,150\n"
            "display: draw #4 ?\n"
            "display: flush window 0,0,200,150\n");
  EXPECT_EQ(pixel(20, 20), kGrey);
  EXPECT_EQ(pixel(60, 50), kGreen);
  EXPECT_EQ(pixel(120, 30), kBlue);
  EXPECT_EQ(pixel(170, 120), kRed);
  EXPECT_EQ(pixel(5, 5), kWhite);
  EXPECT_EQ(screen_buffering_level(), 3);
  EXPECT_EQ(dobj_update_pending(), 0);

  // Erasing the buffered object: its area comes back from the background
  // buffer; only the objects of the composite and the window are drawn again.
  drawn.clear();
  dobj_erase(find(ids[2]));
  trace = named(flush_traced());
  EXPECT_EQ(drawn, log({{8, 4}}));
  EXPECT_EQ(trace,
            "display: draw #1 ?\n"
            "display: draw #2 ?\n"
            "display: flush background\n"
            "display: flush composite 50,40,130,120\n"
            "display: draw #4 ?\n"
            "display: flush window 50,40,130,120\n"
            "display: purge #3\n");
  EXPECT_EQ(pixel(60, 50), kGrey);
  EXPECT_EQ(pixel(120, 100), kWhite);
  EXPECT_EQ(pixel(120, 30), kBlue);
  EXPECT_EQ(find(ids[2]), nullptr);

  // A direct-mode change reaches only the window; the composite's copy
  // restores what lay under it.
  drawn.clear();
  RECT moved = rc(100, 20, 160, 60);
  screen_invalidate(&moved, DRAWMODE_DIRECT);
  screen_flush();
  EXPECT_EQ(drawn, log({{8, 4}}));
}

TEST_F(ScreenTest, EveryBufferingLevelGivesTheSamePixels) {
  std::vector<std::vector<uint32_t>> shots;
  for (int16_t level : {3, 2, 1}) {
    dobj_reset();
    screen_reset();
    screen_set_window(window);
    win::HDC dc = win::GetDC(window);
    win::HBRUSH black = win::CreateSolidBrush(0);
    RECT all = rc(0, 0, 200, 150);
    win::FillRect(dc, &all, black);
    win::DeleteObject(black);
    win::ReleaseDC(window, dc);
    EXPECT_EQ(screen_set_buffering(level), level);
    scene();
    drawn.clear();
    screen_flush();
    shots.push_back(window_pixels());
    if (level == 1) {
      // Every object on the window, in list order, with every mode's bit.
      EXPECT_EQ(drawn, log({{14, 1}, {14, 2}, {14, 3}, {14, 4}}));
    }
    if (level == 2) {
      EXPECT_EQ(drawn, log({{6, 1}, {6, 2}, {6, 3}, {8, 4}}));
    }
  }
  EXPECT_EQ(shots[0], shots[1]);
  EXPECT_EQ(shots[0], shots[2]);
  EXPECT_EQ(screen_set_buffering(7), 1);  // no such mode: nothing changes
}

TEST_F(ScreenTest, ASizeChangeRedrawsAllIntoNewBuffers) {
  scene();
  screen_flush();
  win::BITMAP bm{};
  win::GetObject(screen_buffer_bitmap(SCREEN_BACKGROUND), sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 200);
  win::MoveWindow(window, 0, 0, 240, 160, win::FALSE);
  screen_read_client_rect(window);
  drawn.clear();
  screen_flush();
  EXPECT_EQ(drawn, log({{2, 1}, {2, 2}, {4, 3}, {8, 4}}));
  for (ScreenTarget t : {SCREEN_BACKGROUND, SCREEN_COMPOSITE}) {
    win::GetObject(screen_buffer_bitmap(t), sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 240);
    EXPECT_EQ(bm.bmHeight, 160);
  }
  EXPECT_EQ(pixel(230, 155), kWhite);
  EXPECT_EQ(pixel(120, 30), kBlue);
}

TEST_F(ScreenTest, ANestedFlushReturnsAtOnceAndLeaksNoContext) {
  scene();
  flush_while_drawing = true;
  screen_flush();
  EXPECT_EQ(drawn.size(), 4u);
  // The pass's window context was given back, and nothing else is held.
  EXPECT_EQ(win::ReleaseDC(window, outer_dc), 0);
  flush_while_drawing = false;
  drawn.clear();
  RECT r = rc(0, 0, 10, 10);
  screen_invalidate(&r, DRAWMODE_DIRECT);
  screen_flush();  // the guard was lifted
  EXPECT_EQ(dobj_update_pending(), 0);
}

TEST_F(ScreenTest, AnUnmakeableBufferIsDoneWithout) {
  scene();
  win::gdi_fail_next_bitmaps(1);
  std::string trace = named(flush_traced());
  EXPECT_NE(trace.find("display: no background buffer (out of memory)\n"), std::string::npos);
  // The composite buffer composes alone, with the background mode in it.
  EXPECT_EQ(drawn, log({{6, 1}, {6, 2}, {6, 3}, {8, 4}}));
  EXPECT_EQ(screen_buffering_level(), 2);
  EXPECT_EQ(pixel(60, 50), kGreen);
  EXPECT_EQ(pixel(20, 20), kGrey);
  // Later passes do without it until buffering is switched on again.
  drawn.clear();
  RECT r = rc(10, 10, 20, 20);
  screen_invalidate(&r, DRAWMODE_BACKGROUND);
  screen_flush();
  EXPECT_EQ(screen_buffer_bitmap(SCREEN_BACKGROUND), 0u);
  EXPECT_EQ(screen_set_buffering(3), 3);

  // Neither buffer: everything on the window.
  dobj_reset();
  screen_reset();
  screen_set_window(window);
  scene();
  drawn.clear();
  win::gdi_fail_next_bitmaps(2);
  screen_flush();
  EXPECT_EQ(drawn, log({{14, 1}, {14, 2}, {14, 3}, {14, 4}}));
  EXPECT_EQ(screen_buffering_level(), 1);
  EXPECT_EQ(pixel(60, 50), kGreen);
  win::gdi_fail_next_bitmaps(0);
}

TEST_F(ScreenTest, AFullPoolInvalidatesEverythingEverywhere) {
  RECT small = rc(1, 1, 2, 2);
  screen_invalidate(&small, DRAWMODE_DIRECT);
  while (rlist_take_nodes(1)) {
  }
  for (ScreenTarget t : {SCREEN_BACKGROUND, SCREEN_COMPOSITE, SCREEN_WINDOW}) {
    RECT r;
    ASSERT_NE(rlist_bounds(screen_pending(t), &r), 0) << t;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 150);
  }
  EXPECT_EQ(dobj_update_pending(), 1);
  scene();  // added while full: kept out of the lists, but covered
  screen_flush();
  EXPECT_EQ(pixel(60, 50), kGreen);
  EXPECT_EQ(pixel(120, 30), kBlue);
}

TEST_F(ScreenTest, InvalidationByMode) {
  RECT r = rc(-10, 140, 30, 170);
  screen_invalidate(&r, 6);  // no such mode
  EXPECT_EQ(dobj_update_pending(), 0);
  for (ScreenTarget t : {SCREEN_BACKGROUND, SCREEN_COMPOSITE, SCREEN_WINDOW})
    EXPECT_EQ(screen_pending(t), 0);
  screen_invalidate(&r, DRAWMODE_BUFFERED);
  EXPECT_EQ(screen_pending(SCREEN_BACKGROUND), 0);
  RECT got;
  rlist_get(screen_pending(SCREEN_COMPOSITE), &got);
  EXPECT_EQ((std::vector<int>{got.left, got.top, got.right, got.bottom}),
            (std::vector<int>{0, 140, 30, 150}));
  EXPECT_NE(screen_pending(SCREEN_WINDOW), 0);
  EXPECT_EQ(dobj_update_pending(), 1);

  // Without a window a flush only purges.
  screen_forget_window();
  int32_t id = add(DRAWMODE_DIRECT, rc(0, 0, 5, 5), kRed);
  dobj_erase(find(id));
  screen_flush();
  EXPECT_EQ(find(id), nullptr);
  EXPECT_TRUE(drawn.empty());
}

TEST_F(ScreenTest, ShownUpdatesFlashForTwoHundredTicksAPass) {
  scene();
  screen_flush();
  RECT r = rc(100, 20, 160, 60);
  screen_invalidate(&r, DRAWMODE_DIRECT);
  dobj_set_show_updates(1);
  const uint32_t start = win::GetTickCount();
  screen_flush();
  // Three passes, each waiting 200 ms of the virtual clock.
  EXPECT_GE(win::GetTickCount() - start, 600u);
  EXPECT_LE(win::GetTickCount() - start, 603u);
  dobj_set_show_updates(0);
  EXPECT_EQ(pixel(120, 30), kBlue);  // drawn again over the flash
}

TEST_F(ScreenTest, OriginMovesPresentationCoordinates) {
  screen_set_origin(5, 30);
  screen_read_client_rect(window);
  EXPECT_EQ(screen_presentation_rect()->bottom, 180);
  win::POINT p{.x = 1, .y = 2};
  screen_window_to_pres(&p);
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 32);
  screen_pres_to_window(&p);
  EXPECT_EQ(p.x, 1);
  RECT r = rc(0, 0, 10, 10);
  screen_window_rect_to_pres(&r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 40);
  add(DRAWMODE_DIRECT, rc(5, 30, 15, 40), kRed);
  screen_flush();
  EXPECT_EQ(pixel(0, 0), kRed);
  EXPECT_EQ(pixel(9, 9), kRed);
  EXPECT_EQ(pixel(10, 10), kWhite);
}

// --- Rectangle helpers ------------------------------------------------------------------

TEST(RectHelpersTest, MapWithFlipsAndZeroWidthSources) {
  struct Case {
    RECT r, from, to;
    int16_t flips;
    RECT want;
  } cases[] = {
      {rc(10, 10, 20, 20), rc(0, 0, 100, 100), rc(0, 0, 200, 50), 0, rc(20, 5, 40, 10)},
      {rc(10, 10, 20, 20), rc(0, 0, 100, 100), rc(0, 0, 200, 50), RECT_FLIP_HORIZONTAL,
       rc(160, 5, 180, 10)},
      {rc(10, 10, 20, 20), rc(0, 0, 100, 100), rc(0, 0, 200, 50), RECT_FLIP_VERTICAL,
       rc(20, 40, 40, 45)},
      {rc(0, 0, 100, 100), rc(0, 0, 100, 100), rc(300, 300, 310, 320), 3, rc(300, 300, 310, 320)},
      // A zero-width source: m becomes 1.
      {rc(5, 0, 5, 10), rc(5, 0, 5, 10), rc(0, 0, 40, 10), 0, rc(0, 0, 40, 10)},
      // ... and a zero-width target too: l becomes 1.
      {rc(5, 0, 5, 10), rc(5, 0, 5, 10), rc(7, 0, 7, 10), 0, rc(7, 0, 7, 10)},
      {rc(6, 0, 6, 10), rc(5, 0, 5, 10), rc(7, 0, 7, 10), 0, rc(8, 0, 8, 10)},
      // Rounding toward zero on both sides.
      {rc(-1, 1, 1, 2), rc(0, 0, 3, 3), rc(0, 0, 1, 1), 0, rc(0, 0, 1, 1)},
      // A product past 32 bits wraps as the player's did: 65535 * 65535
      // becomes -131071, and the left edge 32766 rather than 32767.
      {rc(32767, 0, 32767, 1), rc(-32768, 0, 32767, 1), rc(-32768, 0, 32767, 1), 0,
       rc(32766, 0, 32767, 1)},
  };
  for (const Case& c : cases) {
    RECT r = c.r;
    rect_map(&r, &c.from, &c.to, c.flips);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{c.want.left, c.want.top, c.want.right, c.want.bottom}))
        << c.r.left << "," << c.r.top << " flips " << c.flips;
  }
  win::POINT p{.x = 25, .y = 50};
  RECT from = rc(0, 0, 100, 100), to = rc(0, 0, 200, 50);
  rect_map_point(&p, &from, &to, RECT_FLIP_HORIZONTAL);
  EXPECT_EQ(p.x, 150);
  EXPECT_EQ(p.y, 25);
}

TEST(RectHelpersTest, HandlesCornersAndPlacement) {
  const int16_t opposite[] = {0, 5, 6, 7, 8, 1, 2, 3, 4, 0};
  for (int16_t h = 0; h <= 9; ++h) EXPECT_EQ(rect_opposite_handle(h), opposite[h]) << h;
  win::POINT br{.x = 50, .y = 60}, tl{.x = 10, .y = 20}, out;
  const int16_t want[][2] = {{0, 0},   {10, 20}, {0, 20},  {50, 20}, {50, 0},
                             {50, 60}, {0, 60},  {10, 60}, {10, 0},  {0, 0}};
  for (int16_t h = 0; h <= 9; ++h) {
    rect_handle_point(&out, br, tl, h);
    EXPECT_EQ(out.x, want[h][0]) << h;
    EXPECT_EQ(out.y, want[h][1]) << h;
  }
  win::POINT anchor{.x = 50, .y = 60};
  EXPECT_EQ(rect_flip_flags(win::POINT{.x = 10, .y = 20}, 1, anchor),
            RECT_FLIP_HORIZONTAL | RECT_FLIP_VERTICAL);
  EXPECT_EQ(rect_flip_flags(win::POINT{.x = 70, .y = 80}, 1, anchor), 0);
  EXPECT_EQ(rect_flip_flags(win::POINT{.x = 70, .y = 80}, 5, anchor),
            RECT_FLIP_HORIZONTAL | RECT_FLIP_VERTICAL);
  EXPECT_EQ(rect_flip_flags(win::POINT{.x = 70, .y = 80}, 5, win::POINT{}), 0);
  EXPECT_EQ(rect_corner_of(10, 10, 5, 5), 5);
  EXPECT_EQ(rect_corner_of(10, 10, 15, 5), 3);
  EXPECT_EQ(rect_corner_of(10, 10, 5, 15), 7);
  EXPECT_EQ(rect_corner_of(10, 10, 10, 10), 1);

  RECT r = rc(90, -5, 130, 15);
  rect_push_inside(&r, rc(0, 0, 100, 100));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{60, 0, 100, 20}));
  r = rc(-10, 0, 130, 10);  // wider than the outer: near edges aligned
  rect_push_inside(&r, rc(0, 0, 100, 100));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 140);
  r = rc(-10, 200, 5, 300);
  rect_clamp_into(rc(0, 0, 100, 100), &r);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{0, 100, 5, 100}));

  win::POINT c;
  rect_center(rc(-5, 0, 0, 9), &c);
  EXPECT_EQ(c.x, -2);  // toward zero
  EXPECT_EQ(c.y, 4);
  r = rc(0, 0, 10, 20);
  rect_center_at(win::POINT{.x = 100, .y = 100}, &r);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{95, 90, 105, 110}));
  rect_move_to(win::POINT{.x = 1, .y = 2}, &r);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 22);
  rect_from_points(win::POINT{.x = 5, .y = 1}, win::POINT{.x = 2, .y = 9}, &r);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{2, 1, 5, 9}));
  EXPECT_EQ(rect_is_empty(rc(0, 0, 0, 5)), 1);
  EXPECT_EQ(rect_is_empty(rc(0, 0, 1, 1)), 0);
  EXPECT_EQ(rect_touches(rc(0, 0, 10, 10), rc(10, 10, 20, 20)), 1);
  EXPECT_EQ(rect_touches(rc(0, 0, 10, 10), rc(11, 10, 20, 20)), 0);
}

}  // namespace
