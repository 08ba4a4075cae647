// Line, rectangle and oval objects: their kinds, a line's computed bounds,
// fitting a line to a rectangle, hit tests, opacity, the queries, drawing
// clipped to the redraw list, and the presentation's background as the
// caller's colour.
#include "display/objshape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/color.h"
#include "display/dom.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/line_bounds.h"
#include "tests/display/rects.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::pt;
using pgn_test::rc;

using win::POINT;
using win::RECT;

std::vector<int> v(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
std::vector<int> v(const POINT& p) { return {p.x, p.y}; }

GraphicStyle default_style() {
  GraphicStyle s;
  gfx_default_style(&s);
  return s;
}

LineObject make_line(POINT a, POINT b, int16_t pen, uint8_t arrows) {
  LineObject o{};
  o.header.length = sizeof o;
  o.header.proc = objline_proc;
  o.header.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
  o.style = default_style();
  o.style.pen_width = o.style.pen_height = pen;
  o.style.arrows = arrows;
  o.first = a;
  o.second = b;
  o.corner = rect_corner_of(a.y, a.x, b.y, b.x);
  rect_from_points(a, b, &o.header.bounds);
  return o;
}

ShapeObject make_shape(DisplayObjectProc proc, const RECT& bounds) {
  ShapeObject o{};
  o.header.length = sizeof o;
  o.header.proc = proc;
  o.header.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
  o.header.bounds = bounds;
  o.style = default_style();
  return o;
}

int32_t send(void* object, int16_t code, DomMessage* m) {
  return dobj_send(static_cast<DisplayObject*>(object), code, m);
}

// A class that passes every code on to the rectangle class.
int32_t passing_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  return objrect_proc(object, code, m);
}

int moved_calls = 0;
void count_moved(int16_t, const DobjMovedReport*, int16_t) { ++moved_calls; }

// A screen with the presentation window the objects draw in.
struct ShapeScreen {
  void start() {
    host_ = std::make_unique<win::UserTestHost>("", 320, 240, 8);
    win::WNDCLASS wc = {};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = "ObjShapeTest";
    win::RegisterClass(&wc);
    window_ = win::CreateWindow("ObjShapeTest", "T", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 200,
                                100, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    screen_reset();
    screen_set_window(window_);
    dobj_reset();
  }
  void stop() {
    gfx_set_call_log(nullptr);
    dobj_reset();
    screen_reset();
    win::DestroyWindow(window_);
    host_.reset();
  }
  std::unique_ptr<win::UserTestHost> host_;
  win::HWND window_ = 0;
};

class ObjShapeTest : public ::testing::Test, protected ShapeScreen {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

TEST_F(ObjShapeTest, TheShapesAreKindsZeroOneAndThree) {
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_LINE), &objline_proc);
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_RECT), &objrect_proc);
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_OVAL), &objoval_proc);
  EXPECT_STREQ(dobj_class_name(objline_proc), "line");
  EXPECT_STREQ(dobj_class_name(objrect_proc), "rect");
  EXPECT_STREQ(dobj_class_name(objoval_proc), "oval");
}

// A damaged saved group can name a shape's class for a record with no room
// for its data: such a record is answered as a plain object, and nothing is
// read past it (the record here is exactly a header long).
TEST_F(ObjShapeTest, ARecordWithoutTheShapesDataIsAPlainObject) {
  for (DisplayObjectProc proc : {objline_proc, objrect_proc, objoval_proc}) {
    std::vector<uint8_t> bytes(sizeof(DisplayObject));
    DisplayObject header{};
    header.length = sizeof header;
    header.proc = proc;
    header.bounds = rc(1, 2, 30, 40);
    std::memcpy(bytes.data(), &header, sizeof header);
    auto* object = reinterpret_cast<DisplayObject*>(bytes.data());
    DomMessage m{};
    EXPECT_EQ(send(object, DOM_GET_BOUNDS, &m), 0);
    EXPECT_EQ(m.rect.right, 30);
    EXPECT_EQ(m.rect.bottom, 40);
    EXPECT_EQ(send(object, DOM_QUERY_41, &m), dobj_default_proc(object, DOM_QUERY_41, &m));
  }
}

TEST_F(ObjShapeTest, ALinesBoundsGrowByHalfItsPenAndItsArrowheads) {
  for (const pgn_test::LineBoundsCase& c : pgn_test::kLineBoundsCases) {
    LineObject line = make_line(pt(30, 20), pt(10, 40), c.pen, c.arrows);
    DomMessage m{};
    EXPECT_EQ(send(&line, DOM_GET_BOUNDS, &m), 0);
    EXPECT_EQ(v(m.rect), v(c.expected)) << c.pen << " " << int{c.arrows};
    // The codes the default answers see the endpoints' rectangle.
    m = DomMessage{};
    send(&line, DOM_GET_VISIBLE_BOUNDS, &m);
    EXPECT_EQ(v(m.rect), v(rc(10, 20, 30, 40)));
    EXPECT_EQ(send(&line, DOM_QUERY_41, nullptr), c.pen);
  }
}

TEST_F(ObjShapeTest, SettingBoundsMovesAnEndpointOrFitsTheLine) {
  LineObject line = make_line(pt(10, 10), pt(30, 20), 1, 0);
  ASSERT_EQ(line.corner, 1);
  DomMessage m{};
  m.argument = OBJLINE_MOVE_SECOND;
  m.point = pt(5, 40);
  EXPECT_EQ(send(&line, DOM_SET_BOUNDS, &m), 0);
  EXPECT_EQ(v(line.first), v(pt(10, 10)));
  EXPECT_EQ(v(line.second), v(pt(5, 40)));
  EXPECT_EQ(line.corner, 3);  // the first endpoint now lies top-right
  EXPECT_EQ(v(line.header.bounds), v(rc(5, 10, 10, 40)));
  m.argument = OBJLINE_MOVE_FIRST;
  m.point = pt(50, 60);
  send(&line, DOM_SET_BOUNDS, &m);
  EXPECT_EQ(v(line.first), v(pt(50, 60)));
  EXPECT_EQ(line.corner, 5);
  EXPECT_EQ(v(line.header.bounds), v(rc(5, 40, 50, 60)));

  // Fitted to a rectangle: the first endpoint at its corner handle.
  struct Case {
    RECT rect;
    POINT first, second;
    int16_t corner;
  };
  const Case cases[] = {
      {rc(100, 100, 140, 120), pt(140, 120), pt(100, 100), 5},
      // Dragged past the anchor: the width is negative, and the line turns.
      {rc(100, 100, 60, 120), pt(60, 120), pt(100, 100), 7},
      {rc(100, 100, 60, 80), pt(100, 80), pt(60, 100), 3},
  };
  for (const Case& c : cases) {
    m = DomMessage{};
    m.rect = c.rect;
    send(&line, DOM_SET_BOUNDS, &m);
    EXPECT_EQ(v(line.first), v(c.first)) << c.rect.right;
    EXPECT_EQ(v(line.second), v(c.second)) << c.rect.right;
    EXPECT_EQ(line.corner, c.corner) << c.rect.right;
    RECT spanned;
    rect_from_points(c.first, c.second, &spanned);
    EXPECT_EQ(v(line.header.bounds), v(spanned));
  }
  // A line from top-left to bottom-right fitted to a rectangle dragged left
  // of its anchor runs from top-right to bottom-left.
  LineObject down = make_line(pt(0, 0), pt(10, 10), 1, 0);
  m = DomMessage{};
  m.rect = rc(20, 0, 10, 10);
  send(&down, DOM_SET_BOUNDS, &m);
  EXPECT_EQ(v(down.first), v(pt(20, 0)));
  EXPECT_EQ(v(down.second), v(pt(10, 10)));
  EXPECT_EQ(down.corner, 3);
  EXPECT_EQ(v(down.header.bounds), v(rc(10, 0, 20, 10)));
}

TEST_F(ObjShapeTest, AMovedLineReportsItsStoredBoundsWithoutCallingBack) {
  LineObject line = make_line(pt(10, 10), pt(30, 20), 3, 3);
  DomMessage m{};
  m.moved_proc = count_moved;
  moved_calls = 0;
  EXPECT_EQ(send(&line, DOM_MOVED, &m), 0);
  EXPECT_EQ(v(line.header.reported), v(rc(10, 10, 30, 20)));
  EXPECT_EQ(moved_calls, 0);
}

TEST_F(ObjShapeTest, ALineInvalidatesItsComputedBounds) {
  LineObject line = make_line(pt(10, 10), pt(30, 20), 1, 2);
  dobj_clear_update_pending();
  send(&line, DOM_INVAL_DRAW, nullptr);
  RECT r;
  ASSERT_EQ(rlist_bounds(line.header.redraw, &r), 1);
  EXPECT_EQ(v(r), v(rc(5, 5, 36, 26)));
  EXPECT_EQ(dobj_update_pending(), 1);
  send(&line, DOM_INVAL_ERASE, nullptr);
  ASSERT_EQ(rlist_bounds(line.header.erase, &r), 1);
  EXPECT_EQ(v(r), v(rc(5, 5, 36, 26)));
  // Outside the presentation nothing is added, but the update is still due.
  LineObject far = make_line(pt(1000, 1000), pt(1010, 1000), 1, 0);
  dobj_clear_update_pending();
  send(&far, DOM_INVAL_DRAW, nullptr);
  EXPECT_EQ(far.header.redraw, 0);
  EXPECT_EQ(dobj_update_pending(), 1);
}

TEST_F(ObjShapeTest, HitTestsProbeFivePixelsAroundThePoint) {
  LineObject line = make_line(pt(10, 10), pt(50, 10), 1, 0);
  ShapeObject frame = make_shape(objrect_proc, rc(100, 10, 140, 50));
  frame.style.fill_on = 0;
  ShapeObject filled = make_shape(objrect_proc, rc(100, 10, 140, 50));
  ShapeObject oval = make_shape(objoval_proc, rc(200, 10, 240, 50));
  oval.style.fill_on = 0;
  struct Case {
    void* object;
    POINT point;
    bool hit;
  };
  const Case cases[] = {
      {&line, pt(30, 12), true},    {&line, pt(30, 15), false},    // two pixels off, then five
      {&frame, pt(101, 30), true},  {&frame, pt(120, 30), false},  // the frame, not its inside
      {&filled, pt(120, 30), true}, {&filled, pt(145, 30), false}, {&oval, pt(201, 30), true},
      {&oval, pt(220, 30), false},  {&oval, pt(202, 12), false},  // the oval's corner lies outside
                                                                  // it
  };
  for (const Case& c : cases) {
    DomMessage m{};
    m.point = c.point;
    int32_t answer = send(c.object, DOM_HIT_TEST, &m);
    EXPECT_EQ(answer, c.hit ? -1 : 0) << c.point.x << "," << c.point.y;
    EXPECT_EQ(m.context, c.hit ? c.object : nullptr);
  }
}

TEST_F(ObjShapeTest, HitTestsTakeThePensWidthAndHeightApart) {
  // Each shape in a pen 3 wide and 1 high, and in one 1 wide and 3 high: a
  // point that the one hits the other misses.
  struct Case {
    const char* shape;
    POINT point;
    bool wide_hits;  // 3 by 1; 1 by 3 answers the other way
  };
  const Case cases[] = {
      {"line", pt(30, 14), true},     // a line's probe widens by half the pen width
      {"frame", pt(104, 30), true},   // a frame's sides are as thick as the width
      {"frame", pt(120, 14), false},  // its top and bottom as the height
      {"oval", pt(206, 30), true},    // so are an oval's
      {"oval", pt(220, 16), false},
  };
  for (const Case& c : cases) {
    for (bool wide : {true, false}) {
      const int16_t w = wide ? 3 : 1, h = wide ? 1 : 3;
      LineObject line = make_line(pt(10, 10), pt(50, 10), w, 0);
      line.style.pen_height = h;
      ShapeObject frame = make_shape(objrect_proc, rc(100, 10, 140, 50));
      ShapeObject oval = make_shape(objoval_proc, rc(200, 10, 240, 50));
      for (ShapeObject* o : {&frame, &oval}) {
        o->style.fill_on = 0;
        o->style.pen_width = w;
        o->style.pen_height = h;
      }
      const std::string shape = c.shape;
      void* object = shape == "line"    ? static_cast<void*>(&line)
                     : shape == "frame" ? static_cast<void*>(&frame)
                                        : static_cast<void*>(&oval);
      DomMessage m{};
      m.point = c.point;
      EXPECT_EQ(send(object, DOM_HIT_TEST, &m), wide == c.wide_hits ? -1 : 0)
          << c.shape << " " << c.point.x << "," << c.point.y << " pen " << w << " by " << h;
    }
  }
}

TEST_F(ObjShapeTest, OnlyAFilledCopyingRectangleOfTheRectangleClassIsOpaque) {
  for (DisplayObjectProc proc : {&objrect_proc, &objoval_proc, &passing_proc}) {
    for (uint8_t ink = 0; ink <= 5; ++ink) {
      for (int16_t fill : {0, 1}) {
        ShapeObject o = make_shape(proc, rc(0, 0, 10, 10));
        o.style.ink_mode = ink;
        o.style.fill_on = fill;
        bool opaque = proc == &objrect_proc && fill && (ink == 0 || ink == 4);
        EXPECT_EQ(send(&o, DOM_IS_OPAQUE, nullptr), opaque ? 1 : 0)
            << dobj_class_name(proc) << " ink " << int{ink} << " fill " << fill;
      }
    }
  }
  // A line is never opaque.
  LineObject line = make_line(pt(0, 0), pt(10, 10), 5, 0);
  EXPECT_EQ(send(&line, DOM_IS_OPAQUE, nullptr), 0);
}

TEST_F(ObjShapeTest, TheQueriesOfRectanglesAndOvals) {
  for (DisplayObjectProc proc : {&objrect_proc, &objoval_proc}) {
    ShapeObject o = make_shape(proc, rc(0, 0, 10, 10));
    o.style.pen_width = 7;
    EXPECT_EQ(send(&o, DOM_QUERY_41, nullptr), 7);
    EXPECT_EQ(send(&o, DOM_QUERY_42, nullptr), 1);
    EXPECT_EQ(send(&o, DOM_QUERY_43, nullptr), 0);
    EXPECT_EQ(send(&o, DOM_QUERY_45, nullptr), 1);  // the default's
  }
  LineObject line = make_line(pt(0, 0), pt(10, 10), 1, 0);
  EXPECT_EQ(send(&line, DOM_QUERY_43, nullptr), 1);  // the default's
}

TEST_F(ObjShapeTest, ShapesDrawOnlyInsideTheirRedrawList) {
  win::HDC dc = win::GetDC(0);
  RECT all = rc(0, 0, 100, 60);
  win::FillRect(dc, &all, win::GetStockObject(win::WHITE_BRUSH));
  ShapeObject rect = make_shape(objrect_proc, rc(10, 10, 30, 30));
  ShapeObject oval = make_shape(objoval_proc, rc(40, 10, 60, 30));
  LineObject line = make_line(pt(70, 20), pt(90, 20), 1, 0);
  // The left half of each.
  rect.header.redraw = rlist_add(rc(0, 0, 20, 60), 0);
  oval.header.redraw = rlist_add(rc(0, 0, 50, 60), 0);
  line.header.redraw = rlist_add(rc(0, 0, 80, 60), 0);
  std::vector<std::string> log;
  gfx_set_call_log(&log);
  for (void* o :
       {static_cast<void*>(&rect), static_cast<void*>(&oval), static_cast<void*>(&line)}) {
    DomMessage m{};
    m.dc = dc;
    EXPECT_EQ(send(o, DOM_DRAW, &m), 0);
  }
  win::SelectClipRgn(dc, 0);
  // Each draws its bounds (a line its endpoints), clipping left to the
  // region.
  const std::vector<std::string> drawn = {"Rectangle 10 10 30 30", "Ellipse 40 10 60 30",
                                          "Rectangle 70 20 92 22"};
  std::vector<std::string> shapes;
  for (const std::string& call : log)
    if (call.rfind("Rectangle", 0) == 0 || call.rfind("Ellipse", 0) == 0) shapes.push_back(call);
  EXPECT_EQ(shapes, drawn);
  auto black = [&](int x, int y) { return (win::GetPixel(dc, x, y) & 0xFFFFFF) == 0; };
  EXPECT_TRUE(black(10, 10));
  EXPECT_TRUE(black(19, 29));
  EXPECT_FALSE(black(29, 29));  // the right half was not asked for
  EXPECT_TRUE(black(45, 20));   // the oval's inside, filled black
  EXPECT_FALSE(black(55, 20));
  EXPECT_TRUE(black(79, 20));
  EXPECT_FALSE(black(80, 20));
  // Nothing to draw: no clip region, no drawing.
  RECT none = rc(0, 0, 100, 60);
  win::FillRect(dc, &none, win::GetStockObject(win::WHITE_BRUSH));
  rect.header.redraw = rlist_add(rc(50, 50, 60, 60), 0);
  log.clear();
  DomMessage m{};
  m.dc = dc;
  send(&rect, DOM_DRAW, &m);
  win::SelectClipRgn(dc, 0);
  EXPECT_FALSE(black(10, 10));
  EXPECT_TRUE(log.empty());  // skipped, not drawn clipped away
  win::ReleaseDC(0, dc);
}

// --- The caller's colour ----------------------------------------------------------------

class ObjShapePieceTest : public pgn_test::PieceTest, protected ShapeScreen {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    start();
  }
  void TearDown() override {
    open_set_opened(0);
    stop();
    PieceTest::TearDown();
  }
  // Opens a piece whose root icon has this background colour (0xRRGGBB).
  void open_with_background(uint32_t rrggbb) {
    pk::Piece piece;
    piece.node_count = 8;
    pk::Icon& root = pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    root.props = {{pk::kBackgroundItem, pk::prop_long(pk::Order::little, pk::rgb_value(rrggbb))}};
    pk::add_icon(piece, 7, ND_CALC, 1, 0);
    put("C1.Q4R", pk::write_piece(piece));
    ASSERT_EQ(open_world("C1.Q4R", 1), 0);
    open_current_piece.world = 1;
    open_set_opened(1);
  }
};

TEST_F(ObjShapePieceTest, TheCallersInkPaintsInThePresentationsBackground) {
  open_with_background(0x60309F);
  ASSERT_EQ(color_background(), 0x9F3060u);
  ShapeObject rect = make_shape(objrect_proc, rc(10, 10, 30, 30));
  ShapeObject oval = make_shape(objoval_proc, rc(40, 10, 60, 30));
  LineObject line = make_line(pt(70, 20), pt(90, 20), 1, 0);
  rect.style.ink_mode = oval.style.ink_mode = line.style.ink_mode = GFX_INK_CALLER;
  // Filled: white merged, then masked in the background colour.
  auto two_passes = [](const std::string& shape) {
    return std::vector<std::string>{"pen 1 00ffffff",
                                    "brush pattern 0000000000000000",
                                    "text 029f3060 bk 00000000",
                                    "rop 15",
                                    shape,
                                    "delete pen",
                                    "pen 1 029f3060",
                                    "text 029f3060 bk 00ffffff",
                                    "rop 9",
                                    shape,
                                    "delete pen",
                                    "delete brush"};
  };
  struct Case {
    void* object;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {&rect, two_passes("Rectangle 10 10 30 30")},
      {&oval, two_passes("Ellipse 40 10 60 30")},
      {&line,
       {"rop 13", "pen null", "brush solid 029f3060", "Rectangle 70 20 92 22", "delete brush"}},
  };
  win::HDC dc = win::GetDC(0);
  std::vector<std::string> log;
  gfx_set_call_log(&log);
  for (const Case& c : cases) {
    DisplayObject* o = static_cast<DisplayObject*>(c.object);
    o->redraw = rlist_add(rc(0, 0, 100, 60), 0);
    log.clear();
    DomMessage m{};
    m.dc = dc;
    send(o, DOM_DRAW, &m);
    EXPECT_EQ(log, c.expected) << dobj_class_name(o->proc);
  }
  win::SelectClipRgn(dc, 0);
  win::ReleaseDC(0, dc);
}

}  // namespace
