// Text objects: the kind, loading and packing their text, hit tests by draw
// mode, bounds kept 20 pixels wide, reverted when the lines overflow and
// kept through round trips with a wide border, relayout into the redraw or
// erase list, the codes of the class, drawing by pass, outlines, the layout
// trace, and what a destroyed object or a record copied or restored from it
// still does.
#include "display/textobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "display/dobj.h"
#include "display/dom.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "display/ssb.h"
#include "expr/embed.h"
#include "expr/value.h"
#include "tests/display/ed_fixture.h"
#include "tests/display/rects.h"
#include "tests/support/screenshot.h"
#include "tests/support/traced.h"
#include "tools/piecekit/text.h"

namespace pgn_test {
namespace {

#pragma pack(push, 2)
struct TextRecord {
  DisplayObject header;
  TextObjectData data;
};
#pragma pack(pop)
static_assert(sizeof(TextRecord) == TEXTOBJ_RECORD_SIZE);

// Three lines of the plain style.
constexpr char kThreeLines[] = "one\rtwo\rthree";

// What a change of bounds may alter: the object's bounds, the editor's
// view, frame, height adjustment, scroll position and lines.
struct BoundsSnapshot {
  std::vector<int> bounds, view, frame;
  int16_t adjust, position;
  std::vector<std::vector<int>> lines;
  bool operator==(const BoundsSnapshot&) const = default;
};

void PrintTo(const BoundsSnapshot& s, std::ostream* os) {
  *os << "bounds " << testing::PrintToString(s.bounds) << " view " << testing::PrintToString(s.view)
      << " frame " << testing::PrintToString(s.frame) << " adjust " << s.adjust << " position "
      << s.position << " lines " << s.lines.size();
}

class TextObjTest : public EdTest {
 protected:
  static constexpr pk::PigRect kRect = {10, 20, 210, 120};

  void TearDown() override {
    for (auto& r : records_) dobj_send(&r->header, DOM_DESTROY, nullptr);
    records_.clear();
    dobj_clear_update_pending();
    EdTest::TearDown();
  }

  // A stored text of the characters in `style` over kRect, growing with
  // its text, in the draw mode.
  static pk::StoredText stored(const std::string& characters, int16_t mode = ED_MODE_OPAQUE,
                               int16_t style = ED_STYLE_PLAIN) {
    pk::StoredText t = pk::plain_text(characters, kRect, style);
    t.view.bottom = ED_NO_HEIGHT;
    t.mode = mode;
    return t;
  }
  // A scrolling text of a fixed height.
  static pk::StoredText scrolling(const std::string& characters, int16_t mode) {
    pk::StoredText t = stored(characters, mode);
    t.has_scroll = 1;
    t.scrolling = 1;
    return t;
  }

  // Ten lines of 18 pixels from y 20 in a frame 90 wide, five of them
  // showing: its bar at (left + 90, 19), 92 high, scrolls 90 pixels.
  static pk::StoredText ten_lines(int16_t left, int16_t border = 1) {
    pk::StoredText t = scrolling("", ED_MODE_OPAQUE);
    for (int16_t i = 0; i < 10; ++i) {
      const auto start = static_cast<int16_t>(t.characters.size());
      t.characters += "Line " + std::to_string(i + 1) + (i < 9 ? "\r" : "");
      t.lines.push_back(
          {start, static_cast<int16_t>(20 + 18 * i), left, static_cast<int16_t>(34 + 18 * i)});
    }
    t.lines.push_back({static_cast<int16_t>(t.characters.size()), 200, left, 200});
    t.frame = {left, 20, static_cast<int16_t>(left + 90), 200};
    t.view = {left, 20, static_cast<int16_t>(left + 90), ED_NO_HEIGHT};
    t.scroll_adjust = -90;
    t.border = border;
    return t;
  }

  // A text object holding the stored text, laid out in its bounds (the
  // editor's outer rectangle).
  DisplayObject* make_object(const pk::StoredText& t,
                             uint16_t flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED) {
    auto record = std::make_unique<TextRecord>();
    DisplayObject* o = &record->header;
    o->length = TEXTOBJ_RECORD_SIZE;
    o->id = static_cast<int32_t>(records_.size() + 1);
    o->proc = textobj_proc;
    o->flags = flags;
    records_.push_back(std::move(record));
    pk::Bytes bytes = pk::stored_text(pk::Order::little, t);
    EXPECT_EQ(textobj_load_text(bytes.data(), static_cast<int32_t>(bytes.size()), 1, window_, o),
              1);
    TextEdit* ed = textobj_editor(o);
    if (!ed) return o;
    ed_get_outer_rect(ed, &o->bounds);
    o->reported = o->bounds;
    EXPECT_EQ(textobj_set_bounds(&o->bounds, o), 0);
    o->reported = o->bounds;
    return o;
  }
  static int32_t send(DisplayObject* o, int16_t code, DomMessage* m) {
    return dobj_send(o, code, m);
  }
  static void clear_lists(DisplayObject* o) {
    o->redraw = o->erase = 0;
    dobj_clear_update_pending();
  }
  static win::RECT outer(DisplayObject* o) {
    win::RECT r{};
    ed_get_outer_rect(textobj_editor(o), &r);
    return r;
  }
  // The number of pixels of the window's DC in the rectangle that are not
  // white.
  int inked(const win::RECT& r) {
    win::HDC dc = win::GetDC(window_);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (win::GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
    win::ReleaseDC(window_, dc);
    return n;
  }
  void whiten(const win::RECT& r) {
    win::HDC dc = win::GetDC(window_);
    win::FillRect(dc, &r, win::GetStockObject(win::WHITE_BRUSH));
    win::ReleaseDC(window_, dc);
  }
  // DOM_DRAW of the composite pass over what the object invalidates.
  void draw(DisplayObject* o) {
    o->redraw = 0;
    send(o, DOM_INVAL_DRAW, nullptr);
    DomMessage m{};
    m.argument = DRAWMODE_BUFFERED;
    m.dc = screen_get_dc(window_);
    EXPECT_EQ(send(o, DOM_DRAW, &m), 0);
    screen_release_dc(window_, m.dc);
    o->redraw = 0;
  }

  static BoundsSnapshot snapshot(DisplayObject* o) {
    TextEdit* ed = textobj_editor(o);
    BoundsSnapshot s{.bounds = v(o->bounds),
                     .view = v(ed->view_rect),
                     .frame = v(ed->frame_rect),
                     .adjust = ed_scroll_adjust(ed),
                     .position = ed_scroll_position(ed),
                     .lines = {}};
    for (const TextLine& l : lines_of(ed)) s.lines.push_back({l.start, l.top, l.left, l.baseline});
    return s;
  }

  std::vector<std::unique_ptr<TextRecord>> records_;
};

TEST_F(TextObjTest, TextObjectsAreKindFour) {
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_TEXT), &textobj_proc);
  EXPECT_STREQ(dobj_class_name(textobj_proc), "text");
  EXPECT_EQ(dobj_kind_of(textobj_proc), static_cast<uint32_t>(DOBJ_KIND_TEXT));
  dobj_register_kind(DOBJ_KIND_TEXT, dobj_default_proc, "other");
  dobj_register_kind(DOBJ_KIND_TEXT, textobj_proc, "text");
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_TEXT), &textobj_proc);
  EXPECT_STREQ(dobj_class_name(textobj_proc), "text");
}

// The stored text becomes the object's editor; a text that does not scroll
// grows with its lines, one that scrolls keeps its height. Packing gives
// the whole text back.
TEST_F(TextObjTest, LoadingAndPacking) {
  DisplayObject* growing = make_object(stored(kThreeLines));
  TextEdit* ed = textobj_editor(growing);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(textobj_data(growing)->auto_height, 1);
  EXPECT_EQ(growing->bounds.bottom, lines_of(ed).back().top);
  EXPECT_EQ(v(growing->bounds), (std::vector<int>{10, 20, 210, 74}));

  DisplayObject* fixed = make_object(scrolling(kThreeLines, ED_MODE_OPAQUE));
  EXPECT_EQ(textobj_data(fixed)->auto_height, 0);

  int32_t size = 0;
  MemBlockRef packed = textobj_pack(growing, &size);
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(size, mem_size(packed));
  EdPtr again(ed_unpack(reinterpret_cast<const uint8_t*>(packed), size, 1, window_));
  mem_free(packed);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(text_of(again.get()), kThreeLines);

  // A record that does not hold a text leaves the object without one.
  auto bare = std::make_unique<TextRecord>();
  bare->header.length = TEXTOBJ_RECORD_SIZE;
  bare->header.proc = textobj_proc;
  const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(textobj_load_text(junk, sizeof junk, 1, window_, &bare->header), 0);
  EXPECT_EQ(textobj_editor(&bare->header), nullptr);
  EXPECT_EQ(textobj_pack(&bare->header, &size), nullptr);
  EXPECT_EQ(size, 0);
}

// A transparent text that does not scroll is hit only on its characters;
// an opaque one, or one that scrolls, anywhere in its outer rectangle.
TEST_F(TextObjTest, HitTestsByDrawMode) {
  struct Case {
    const char* what;
    pk::StoredText text;
    win::POINT point;
    int32_t answer;
  };
  const Case cases[] = {
      {"transparent, on a character", stored("Hi", ED_MODE_TRANSPARENT), pt(13, 30), -1},
      {"transparent, beside the text", stored("Hi", ED_MODE_TRANSPARENT), pt(150, 30), 0},
      {"opaque, beside the text", stored("Hi", ED_MODE_NEW), pt(150, 30), -1},
      {"opaque mode 0, beside the text", stored("Hi", ED_MODE_OPAQUE), pt(150, 30), -1},
      {"inverse, beside the text", stored("Hi", ED_MODE_INVERSE), pt(150, 30), 0},
      {"scrolling transparent, beside", scrolling("Hi", ED_MODE_TRANSPARENT), pt(150, 30), -1},
      {"opaque, outside", stored("Hi", ED_MODE_NEW), pt(5, 30), 0},
      {"opaque, below", stored("Hi", ED_MODE_NEW), pt(20, 60), 0},
  };
  for (const Case& c : cases) {
    DisplayObject* o = make_object(c.text);
    DomMessage m{};
    m.point = c.point;
    EXPECT_EQ(send(o, DOM_HIT_TEST, &m), c.answer) << c.what;
    EXPECT_EQ(m.context, c.answer ? o : nullptr) << c.what;
  }
}

// Narrowed below 20 pixels, a text keeps 20 pixels for its characters
// beside its first-line indent.
TEST_F(TextObjTest, NarrowedTextsKeepTwentyPixels) {
  struct Case {
    int16_t style;
    int left, right;
  };
  // Near the end of the coordinates the right edge stops at the last one.
  const Case cases[] = {
      {ED_STYLE_PLAIN, 10, 30}, {ED_STYLE_INDENTED, 10, 45}, {ED_STYLE_PLAIN, 32750, INT16_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    DisplayObject* o = make_object(stored("ab", ED_MODE_NEW, c.style));
    DomMessage m{};
    m.rect = rc(c.left, 20, c.left + 5, 60);
    EXPECT_EQ(send(o, DOM_SET_BOUNDS, &m), 0);
    EXPECT_EQ(o->bounds.left, c.left) << c.style;
    EXPECT_EQ(o->bounds.right, c.right) << c.style;
    TextEdit* ed = textobj_editor(o);
    EXPECT_EQ(ed->view_rect.right, c.right) << c.style;
    EXPECT_EQ(outer(o).right, c.right) << c.style;
  }
}

// A bounds change whose lines overflow the line table keeps everything as
// it was: the bounds, the view (also when the left edge moved), the lines,
// and a scrolling text's frame, adjustment and position (also when the new
// height put the position back to 0).
TEST_F(TextObjTest, BoundsThatOverflowTheLinesRevert) {
  std::string words;
  for (int i = 0; i < 9000; ++i) words += "a ";
  pk::StoredText fixed = stored(words, ED_MODE_NEW);
  pk::StoredText scrolls = scrolling(words, ED_MODE_NEW);
  scrolls.scroll_adjust = -60;
  struct Case {
    const char* what;
    const pk::StoredText& text;
    win::RECT rect;
  };
  const Case cases[] = {
      {"narrowed", fixed, rc(10, 20, 12, 40)},
      {"left edge moved", fixed, rc(50, 20, 52, 40)},
      {"scrolling, shorter", scrolls, rc(10, 20, 12, 30)},
      {"scrolling, taller and moved", scrolls, rc(50, 20, 52, 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayObject* o = make_object(c.text);
    TextEdit* ed = textobj_editor(o);
    ASSERT_LT(ed->line_count, 1000);
    if (ed_is_scrolling(ed)) {
      ed_set_scroll_position(ed, 40, 0);
      ASSERT_EQ(ed_scroll_position(ed), 40);
    }
    const BoundsSnapshot before = snapshot(o);

    EXPECT_EQ(textobj_set_bounds(&c.rect, o), ED_ERR_TOO_MANY_LINES);
    const BoundsSnapshot failed = snapshot(o);
    EXPECT_EQ(failed.bounds, before.bounds);
    EXPECT_EQ(failed.view, before.view);
    EXPECT_EQ(failed.frame, before.frame);
    EXPECT_EQ(failed.adjust, before.adjust);
    EXPECT_EQ(failed.position, before.position);

    DomMessage m{};
    m.rect = c.rect;
    EXPECT_EQ(send(o, DOM_SET_BOUNDS, &m), 0);
    EXPECT_EQ(ed_layout_error(), 0);
    EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);
    EXPECT_EQ(snapshot(o), before);
  }
}

// The bounds are the outer rectangle: a text with a wide border taken
// through GET_BOUNDS and back keeps its frame, view and lines, and a move
// moves them by exactly the move.
TEST_F(TextObjTest, BoundsOfAWideBorderRoundTrip) {
  pk::StoredText fixed = stored(kThreeLines, ED_MODE_NEW);
  fixed.border = 2;
  pk::StoredText scrolls = scrolling(kThreeLines, ED_MODE_NEW);
  scrolls.border = 2;
  for (const pk::StoredText* t : {&fixed, &scrolls}) {
    SCOPED_TRACE(t->scrolling);
    DisplayObject* o = make_object(*t);
    const BoundsSnapshot first = snapshot(o);
    EXPECT_EQ(first.bounds, v(outer(o)));
    for (int round = 0; round < 3; ++round) {
      DomMessage m{};
      EXPECT_EQ(send(o, DOM_GET_BOUNDS, &m), 0);
      EXPECT_EQ(send(o, DOM_SET_BOUNDS, &m), 0);
      EXPECT_EQ(snapshot(o), first) << round;
    }
    constexpr int dx = 7, dy = 5;
    DomMessage m{};
    m.rect =
        rc(o->bounds.left + dx, o->bounds.top + dy, o->bounds.right + dx, o->bounds.bottom + dy);
    EXPECT_EQ(send(o, DOM_SET_BOUNDS, &m), 0);
    BoundsSnapshot moved = first;
    for (std::vector<int>* r : {&moved.bounds, &moved.view, &moved.frame}) {
      (*r)[0] += dx;
      (*r)[1] += dy;
      (*r)[2] += dx;
      if ((*r)[3] != ED_NO_HEIGHT) (*r)[3] += dy;
    }
    for (std::vector<int>& l : moved.lines) {
      l[1] += dy;
      l[2] += dx;
      l[3] += dy;
    }
    EXPECT_EQ(snapshot(o), moved);
  }
}

// After a change of its text the area laid out again goes to the redraw
// list of an opaque text that did not shrink; a transparent one, or one
// that became shorter, erases it (down to its old bottom).
TEST_F(TextObjTest, RelayoutFillsTheListOfItsMode) {
  struct Case {
    int16_t mode;
    const char* before;
    const char* after;
    Rects redraw, erase;
    int bottom;
  };
  const Case cases[] = {
      {ED_MODE_TRANSPARENT, kThreeLines, "one", {}, {{10, 20, 210, 74}}, 38},
      {ED_MODE_NEW, kThreeLines, "one", {}, {{10, 20, 210, 74}}, 38},
      {ED_MODE_NEW, "one", kThreeLines, {{10, 20, 210, 74}}, {}, 74},
      {ED_MODE_TRANSPARENT, "one", kThreeLines, {}, {{10, 20, 210, 74}}, 74},
  };
  for (const Case& c : cases) {
    DisplayObject* o = make_object(stored(c.before, c.mode));
    TextEdit* ed = textobj_editor(o);
    clear_lists(o);
    ed_replace_range(ed, c.after, 0, ed_text_length(ed));
    textobj_relayout(o, screen_dc_);
    EXPECT_EQ(o->bounds.bottom, c.bottom) << c.mode << " " << c.after;
    EXPECT_EQ(outer(o).bottom, c.bottom) << c.mode << " " << c.after;
    EXPECT_EQ(rects_of(o->redraw), c.redraw) << c.mode << " " << c.after;
    EXPECT_EQ(rects_of(o->erase), c.erase) << c.mode << " " << c.after;
    EXPECT_EQ(dobj_update_pending(), 1);
    // Laid out already: nothing more changes.
    clear_lists(o);
    textobj_relayout(o, screen_dc_);
    EXPECT_EQ(o->redraw, 0);
    EXPECT_EQ(o->erase, 0);
  }
}

// Collecting the erase lists lays a changed text out first and answers
// the uncovered strip with the running list.
TEST_F(TextObjTest, CollectingTheEraseListLaysOutFirst) {
  DisplayObject* o = make_object(stored(kThreeLines, ED_MODE_TRANSPARENT));
  clear_lists(o);
  ed_replace_range(textobj_editor(o), "one", 0, 13);
  DomMessage m{};
  m.argument = DRAWMODE_BUFFERED;
  m.dc = screen_dc_;
  m.update = rlist_add(rc(300, 300, 310, 310), 0);
  auto answer = static_cast<RectList>(send(o, DOM_COLLECT_ERASE, &m));
  EXPECT_EQ(rects_of(answer), (Rects{{10, 20, 210, 74}, {300, 300, 310, 310}}));
  EXPECT_EQ(o->erase, 0);
  EXPECT_EQ(o->bounds.bottom, 38);

  // An invisible object is not laid out.
  DisplayObject* hidden = make_object(stored(kThreeLines, ED_MODE_TRANSPARENT), DRAWMODE_BUFFERED);
  clear_lists(hidden);
  ed_replace_range(textobj_editor(hidden), "one", 0, 13);
  DomMessage n{};
  n.argument = DRAWMODE_BUFFERED;
  n.dc = screen_dc_;
  EXPECT_EQ(send(hidden, DOM_COLLECT_ERASE, &n), 0);
  EXPECT_EQ(hidden->bounds.bottom, 74);
}

TEST_F(TextObjTest, BoundsListsAndQueries) {
  DisplayObject* o = make_object(stored(kThreeLines, ED_MODE_NEW));
  o->bounds = rc(0, 0, 1, 1);  // the answers come from the editor
  DomMessage m{};
  EXPECT_EQ(send(o, DOM_GET_BOUNDS, &m), 0);
  EXPECT_EQ(v(m.rect), (std::vector<int>{10, 20, 210, 74}));
  EXPECT_EQ(send(o, DOM_QUERY_49, nullptr), 2);

  // Invalidation takes the outer rectangle clipped to the presentation.
  DisplayObject* wide = make_object(stored("x", ED_MODE_NEW));
  const win::RECT off_screen = rc(600, 20, 700, 38);
  ed_set_full_rect(textobj_editor(wide), &off_screen);
  clear_lists(wide);
  EXPECT_EQ(send(wide, DOM_INVAL_DRAW, nullptr), 0);
  EXPECT_EQ(rects_of(wide->redraw), (Rects{{600, 20, 640, 38}}));
  EXPECT_EQ(send(wide, DOM_INVAL_ERASE, nullptr), 0);
  EXPECT_EQ(rects_of(wide->erase), (Rects{{600, 20, 640, 38}}));
  EXPECT_EQ(dobj_update_pending(), 1);

  // Texts refuse the background and composite modes' changes.
  DomMessage mode{};
  mode.argument = DRAWMODE_BACKGROUND;
  const uint16_t flags = o->flags;
  EXPECT_EQ(send(o, DOM_SET_DRAW_MODE, &mode), 1);
  EXPECT_EQ(o->flags, flags);
}

// The embedded values of the text: refreshed in the message's mode, or
// one given its value; either lays the text out again.
TEST_F(TextObjTest, EmbeddedValuesAreRefreshed) {
  pk::StoredText t = stored("a[..]b[..]", ED_MODE_NEW);
  t.spans = {{.start = 1, .end = 5, .value = 0, .kind = ED_SPAN_EMBED},
             {.start = 6, .end = 10, .value = 1600, .kind = ED_SPAN_EMBED}};
  DisplayObject* o = make_object(t);
  TextEdit* ed = textobj_editor(o);
  DomMessage m{};
  m.argument = EMBED_MARK;
  EXPECT_EQ(send(o, DOM_UPDATE_EMBEDDED, &m), 0);
  EXPECT_EQ(text_of(ed), "a\\b[..]");
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);

  Value value;
  ev_set_string(&value, "a longer text that wraps onto a second line of the object");
  DomMessage n{};
  n.argument = 1600;
  n.context = &value;
  EXPECT_EQ(send(o, DOM_UPDATE_EMBEDDED_VAR, &n), 0);
  ev_free_value(&value);
  EXPECT_EQ(text_of(ed), "a\\ba longer text that wraps onto a second line of the object");
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);
  EXPECT_EQ(o->bounds.bottom, lines_of(ed).back().top);
  EXPECT_GT(ed->line_count, 1);
}

// A full layout on DOM_RELAYOUT while inactive, then the drawing.
TEST_F(TextObjTest, RelayoutCodeLaysOutAndDraws) {
  DisplayObject* o = make_object(stored(kThreeLines, ED_MODE_TRANSPARENT));
  whiten(o->bounds);
  o->redraw = rlist_add(o->bounds, 0);
  DomMessage m{};
  m.argument = DRAWMODE_BUFFERED;
  m.dc = screen_get_dc(window_);
  EXPECT_EQ(send(o, DOM_RELAYOUT, &m), 0);
  screen_release_dc(window_, m.dc);
  EXPECT_EQ(textobj_editor(o)->layout_state, ED_LAYOUT_VALID);
  EXPECT_GT(inked(o->bounds), 0);
}

// A text with a border wider than 1 is outlined one pixel around its
// frame, the right edge one pixel in; one of border 1 is not.
TEST_F(TextObjTest, BordersAreOutlined) {
  for (int16_t border : {2, 1}) {
    pk::StoredText t = stored("one", ED_MODE_NEW);
    t.border = border;
    DisplayObject* o = make_object(t);
    win::RECT frame{};
    ed_get_frame_rect(textobj_editor(o), &frame);
    whiten(rc(0, 0, 300, 100));
    draw(o);
    const win::COLORREF line = border > 1 ? 0 : 0xFFFFFF;
    win::HDC dc = win::GetDC(window_);
    EXPECT_EQ(win::GetPixel(dc, frame.left - 1, 30) & 0xFFFFFF, line) << border;
    EXPECT_EQ(win::GetPixel(dc, 100, frame.top - 1) & 0xFFFFFF, line) << border;
    EXPECT_EQ(win::GetPixel(dc, frame.right - 1, 30) & 0xFFFFFF, line) << border;
    EXPECT_EQ(win::GetPixel(dc, 100, frame.bottom) & 0xFFFFFF, line) << border;
    EXPECT_EQ(win::GetPixel(dc, frame.right, 30) & 0xFFFFFF, 0xFFFFFFu) << border;
    EXPECT_EQ(win::GetPixel(dc, 100, frame.bottom + 1) & 0xFFFFFF, 0xFFFFFFu) << border;
    win::ReleaseDC(window_, dc);
  }
}

// A scrolling text is outlined one pixel around its full rectangle (the
// scroll bar's place included), the right edge one pixel in; with border 1
// only that edge lies inside its outer rectangle and shows.
TEST_F(TextObjTest, ScrollingTextsAreOutlinedAroundTheBar) {
  for (int16_t border : {2, 1}) {
    pk::StoredText t = scrolling("one", ED_MODE_NEW);
    t.border = border;
    DisplayObject* o = make_object(t);
    win::RECT full{}, frame{};
    ed_get_full_rect(textobj_editor(o), &full);
    ed_get_frame_rect(textobj_editor(o), &frame);
    ASSERT_EQ(full.right, frame.right + ED_SCROLL_BAR_WIDTH);
    whiten(rc(0, 0, 300, 200));
    draw(o);
    const win::COLORREF sides = border > 1 ? 0 : 0xFFFFFF;
    const int y = (full.top + full.bottom) / 2;
    struct Probe {
      int x, y;
      win::COLORREF color;
    };
    const Probe probes[] = {
        {full.left - 1, y, sides},        {100, full.top - 1, sides},     {100, full.bottom, sides},
        {full.right - 1, y, 0},           {frame.right - 1, y, 0xFFFFFF}, {full.right, y, 0xFFFFFF},
        {100, full.bottom + 1, 0xFFFFFF},
    };
    win::HDC dc = win::GetDC(window_);
    for (const Probe& p : probes)
      EXPECT_EQ(win::GetPixel(dc, p.x, p.y) & 0xFFFFFF, p.color)
          << border << " " << p.x << "," << p.y;
    win::ReleaseDC(window_, dc);
  }
}

// DOM_DRAW draws the text in the background and composite passes, in the
// window pass only for an object drawn there, and never where its redraw
// list leaves nothing; an active editor's caret is placed again by the
// drawing and by the window pass, also when that draws nothing.
TEST_F(TextObjTest, DrawingByPassAndRedrawList) {
  struct Case {
    const char* what;
    uint16_t mode;
    int16_t argument;
    bool invalid, inked, caret;
  };
  const Case cases[] = {
      {"composite pass", DRAWMODE_BUFFERED, DRAWMODE_BUFFERED, true, true, true},
      {"composite pass, nothing to redraw", DRAWMODE_BUFFERED, DRAWMODE_BUFFERED, false, false,
       false},
      {"background pass", DRAWMODE_BUFFERED, DRAWMODE_BACKGROUND, true, true, true},
      {"window pass, a buffered object", DRAWMODE_BUFFERED, DRAWMODE_DIRECT, true, false, true},
      {"window pass, a direct object", DRAWMODE_DIRECT, DRAWMODE_DIRECT, true, true, true},
      {"no pass, a direct object", DRAWMODE_DIRECT, 0, true, true, true},
      {"all passes, nothing to redraw", DRAWMODE_BUFFERED,
       DRAWMODE_BACKGROUND | DRAWMODE_BUFFERED | DRAWMODE_DIRECT, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayObject* o = make_object(stored(kThreeLines, ED_MODE_NEW), DOBJ_VISIBLE | c.mode);
    TextEdit* ed = textobj_editor(o);
    ed_activate(ed, screen_dc_, 1);
    ed_select(ed, 1, 1);
    ed_destroy_caret(ed);
    ASSERT_EQ(win::user_caret_state().owner, 0u);
    whiten(o->bounds);
    o->redraw = c.invalid ? rlist_add(o->bounds, 0) : 0;
    DomMessage m{};
    m.argument = c.argument;
    m.dc = screen_get_dc(window_);
    EXPECT_EQ(send(o, DOM_DRAW, &m), 0);
    screen_release_dc(window_, m.dc);
    o->redraw = 0;
    EXPECT_EQ(win::user_caret_state().owner, c.caret ? window_ : 0u);
    ed_destroy_caret(ed);  // its pixels inverted back
    EXPECT_EQ(inked(o->bounds) > 0, c.inked);
  }
}

// A group holding a text object saved and restored while the object
// lives: the restored text names no editor, the saved one stays its
// object's alone.
TEST_F(TextObjTest, ARestoredTextNamesNoEditor) {
  DmList children;
  dml_init(&children);
  TextRecord record{};
  record.header.length = TEXTOBJ_RECORD_SIZE;
  record.header.proc = textobj_proc;
  record.header.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
  const int32_t text_id = dobj_insert(&children, &record.header, 0);
  const auto child_of = [](DmList* list, int32_t id) {
    dml_lock(list);
    auto* found = reinterpret_cast<DisplayObject*>(dml_find_nested(list, id));
    dml_unlock(list);
    return found;
  };
  pk::Bytes bytes = pk::stored_text(pk::Order::little, stored("one"));
  ASSERT_EQ(textobj_load_text(bytes.data(), static_cast<int32_t>(bytes.size()), 1, window_,
                              child_of(&children, text_id)),
            1);
  TextEdit* ed = textobj_editor(child_of(&children, text_id));
  ASSERT_NE(ed, nullptr);
  const auto group_record = [](const DmList& list) {
    std::vector<uint8_t> r(GRPOBJ_RECORD_SIZE);
    DisplayObject g{};
    g.length = GRPOBJ_RECORD_SIZE;
    g.proc = grpobj_proc;
    g.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
    std::memcpy(r.data(), &g, sizeof g);
    std::memcpy(r.data() + GRPOBJ_LIST_OFFSET, &list, sizeof list);
    return r;
  };
  DmList saved_list, restored_list;
  dml_init(&saved_list);
  dml_init(&restored_list);
  const int32_t saved_group = dobj_insert(
      &saved_list, reinterpret_cast<const DisplayObject*>(group_record(children).data()), 0);
  DmList none;
  dml_init(&none);
  const int32_t restored_group = dobj_insert(
      &restored_list, reinterpret_cast<const DisplayObject*>(group_record(none).data()), 0);

  std::vector<uint8_t> state;
  DomMessage save{};
  save.state_writer = [](MemBlockRef block, int32_t, void* context) {
    static_cast<std::vector<uint8_t>*>(context)->assign(block, block + mem_size(block));
  };
  save.context = &state;
  EXPECT_EQ(send(child_of(&saved_list, saved_group), DOM_SAVE_STATE, &save), 0);
  ASSERT_FALSE(state.empty());
  DomMessage restore{};
  restore.state_reader = [](int32_t, void* context) {
    auto* saved = static_cast<std::vector<uint8_t>*>(context);
    return mem_dup_bytes(saved->data(), static_cast<int32_t>(saved->size()));
  };
  restore.context = &state;
  EXPECT_EQ(send(child_of(&restored_list, restored_group), DOM_RESTORE_STATE, &restore), 0);

  DisplayObject* copy = child_of(&restored_list, text_id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->proc, &textobj_proc);
  TextEdit* named = textobj_data(copy)->editor;  // a copy: the field is unaligned
  EXPECT_EQ(named, nullptr);
  EXPECT_EQ(textobj_editor(copy), nullptr);
  EXPECT_EQ(textobj_editor(child_of(&saved_list, text_id)), ed);

  for (DmList* list : {&saved_list, &restored_list}) {
    dobj_broadcast(list, 0, DOM_DESTROY, nullptr);
    dml_free(list);
  }
}

// The layout trace names the text object laying its text out, also as the
// text is read (a text of the other platform is laid out then); a layout of
// no object names none.
TEST_F(TextObjTest, LayoutsAreTracedWithTheirObject) {
  DisplayObject* o = make_object(stored(kThreeLines, ED_MODE_NEW));
  TextEdit* ed = textobj_editor(o);
  const std::string lines = traced("text", [&] {
    ed_replace_range(ed, "one", 0, ed_text_length(ed));
    textobj_relayout(o, screen_dc_);
    const win::RECT wider = rc(10, 20, 250, 38);
    EXPECT_EQ(textobj_set_bounds(&wider, o), 0);
    DomMessage m{};
    m.dc = screen_dc_;
    EXPECT_EQ(send(o, DOM_RELAYOUT, &m), 0);
    ed_invalidate_layout(ed);
    ed_layout(ed, screen_dc_, nullptr, 0, 0, 0);
  });
  EXPECT_EQ(lines,
            "text: layout 1 lines 1 bottom 38\n"
            "text: layout 1 lines 1 bottom 38\n"
            "text: layout 1 lines 1 bottom 38\n"
            "text: layout 0 lines 1 bottom 38\n");
  pk::StoredText other = stored(kThreeLines, ED_MODE_NEW);
  other.platform = pk::kTextMacintosh;
  EXPECT_EQ(traced("text", [&] { make_object(other); }), "text: layout 2 lines 3 bottom 74\n");
}

// After DOM_DESTROY the object has no editor and draws, hits and lays out
// nothing; a record copied from it before (as a saved group's child) no
// longer reaches the freed editor.
TEST_F(TextObjTest, DestroyedObjectsDoNothing) {
  DisplayObject* o = make_object(stored(kThreeLines, ED_MODE_NEW));
  const win::RECT area = o->bounds;
  whiten(area);
  draw(o);
  EXPECT_GT(inked(area), 0);

  TextRecord copy{};
  std::memcpy(static_cast<void*>(&copy), o, sizeof copy);
  EXPECT_EQ(send(o, DOM_DESTROY, nullptr), 0);
  TextEdit* kept = textobj_data(o)->editor;  // a copy: the field is unaligned
  EXPECT_EQ(kept, nullptr);
  EXPECT_EQ(textobj_editor(&copy.header), nullptr);
  for (DisplayObject* d : {o, &copy.header}) {
    whiten(area);
    draw(d);
    EXPECT_EQ(inked(area), 0);
    DomMessage hit{};
    hit.point = pt(20, 30);
    EXPECT_EQ(send(d, DOM_HIT_TEST, &hit), 0);
    DomMessage bounds{};
    EXPECT_EQ(send(d, DOM_GET_BOUNDS, &bounds), 0);
    EXPECT_EQ(v(bounds.rect), v(area));
    textobj_relayout(d, screen_dc_);
    EXPECT_EQ(textobj_set_bounds(&area, d), 0);
    // Without an editor the object moves as any other.
    DomMessage move{};
    move.rect = rc(1, 2, 3, 4);
    EXPECT_EQ(send(d, DOM_SET_BOUNDS, &move), 0);
    EXPECT_EQ(v(d->bounds), v(move.rect));
    EXPECT_EQ(send(d, DOM_DESTROY, nullptr), 0);
  }
}

// A record too short for the class data is a plain object.
TEST_F(TextObjTest, ShortRecordsArePlainObjects) {
  DisplayObject o{};
  o.length = sizeof o;
  o.proc = textobj_proc;
  o.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
  o.bounds = rc(1, 2, 3, 4);
  DomMessage m{};
  EXPECT_EQ(send(&o, DOM_GET_BOUNDS, &m), 0);
  EXPECT_EQ(v(m.rect), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(send(&o, DOM_QUERY_49, nullptr), 0);
  EXPECT_EQ(textobj_editor(&o), nullptr);
  EXPECT_EQ(send(&o, DOM_DESTROY, nullptr), 0);
}

// A press on the scroll bar of a text that can scroll is the bar's (the
// editor's redraw callback set only while it tracks); elsewhere the
// default's.
TEST_F(TextObjTest, PressesOnTheScrollBar) {
  // Stored with its lines, 54 pixels of text of which 24 show.
  pk::StoredText t = scrolling(kThreeLines, ED_MODE_NEW);
  t.frame.bottom = 74;
  t.scroll_adjust = -30;
  t.lines = {{0, 20, 10, 34}, {4, 38, 10, 52}, {8, 56, 10, 70}, {13, 74, 10, 74}};
  DisplayObject* o = make_object(t);
  TextEdit* ed = textobj_editor(o);
  ASSERT_EQ(ed_can_scroll(ed), 1);
  win::RECT bar{};
  ed_scroll_bar_rect(ed, &bar);
  struct Case {
    DisplayObject* object;
    win::POINT point;
    int32_t answer;
  };
  DisplayObject* fixed = make_object(stored(kThreeLines, ED_MODE_NEW));
  const Case cases[] = {
      {o, pt(bar.left + 2, bar.top + 5), 1},
      {o, pt(100, 30), 0},
      {fixed, pt(bar.left + 2, bar.top + 5), 0},
  };
  for (const Case& c : cases) {
    DomMessage m{};
    m.point = c.point;
    EXPECT_EQ(send(c.object, DOM_MOUSE_DOWN, &m), c.answer) << c.point.x << "," << c.point.y;
    EXPECT_EQ(textobj_editor(c.object)->redraw_callback, nullptr);
  }
}

// A press on a scrolling text's down arrow, let go at once, scrolls the
// text one step of its bar (12 pixels: half-way between 5 and 30). A press
// on the thumb, the mouse far below when the bar looks, scrolls to the end.
TEST_F(TextObjTest, TheBarScrollsItsText) {
  DisplayObject* o = make_object(ten_lines(10));
  TextEdit* ed = textobj_editor(o);
  clear_lists(o);
  win::SetCursorPos(107, 105);
  DomMessage m{};
  m.point = pt(107, 105);
  EXPECT_EQ(send(o, DOM_MOUSE_DOWN, &m), 1);
  EXPECT_EQ(ed_scroll_position(ed), 12);
  EXPECT_EQ(lines_of(ed)[1].top, 26);
  EXPECT_EQ(ed->view_rect.top, 8);
  EXPECT_EQ(ed->redraw_callback, nullptr);
  // The thumb, at 41..57 now, taken at 45. (The pass the step ran dropped
  // the lists of the objects it drew; this one is in no display list.)
  clear_lists(o);
  win::SetCursorPos(107, 300);
  m.point = pt(107, 45);
  EXPECT_EQ(send(o, DOM_MOUSE_DOWN, &m), 1);
  EXPECT_EQ(ed_scroll_position(ed), 90);
  EXPECT_EQ(lines_of(ed)[5].top, 20);
}

// Scrolling texts with their bars, five of ten lines showing: the standard
// style at the start and two lines down (with a wide border, whose outline
// shows the bar's top and bottom rows), the old style at the end.
TEST_F(TextObjTest, ScrollingTextsWithTheirBars) {
  whiten(win::RECT{0, 0, 400, 140});
  struct Scene {
    int16_t left, old_style, border, position;
  };
  const Scene scenes[] = {{10, 0, 1, 0}, {140, 0, 2, 36}, {270, 1, 1, 90}};
  for (const Scene& s : scenes) {
    ssb_set_old_style(s.old_style);
    DisplayObject* o = make_object(ten_lines(s.left, s.border));
    TextEdit* ed = textobj_editor(o);
    ASSERT_EQ(ed_can_scroll(ed), 1);
    ed_set_scroll_position(ed, s.position, 0);
    const ScrollBar* bar = ed->scroll_ptr->bar;
    EXPECT_EQ((std::vector<int32_t>{bar->x, bar->y, bar->height, bar->maximum, bar->position,
                                    bar->style}),
              (std::vector<int32_t>{s.left + 90, 19, 92, 90, s.position, s.old_style}));
    draw(o);
  }
  ssb_set_old_style(0);
  const std::string ref = std::string(PGN_DISPLAY_GOLDEN) + "/textobj_scroll.png";
  auto c = compare_screenshot(host_->screen, 0, 0, 400, 130, ref, PGN_DISPLAY_OUT);
  EXPECT_TRUE(c.ok()) << c.message;
}

// A scrolling text stored without its lines is laid out as it is read: its
// adjustment describes the part of the 180 pixels of text that does not
// show, as for one stored with them, so its bar scrolls the text's height
// less the visible height the record asked for (70 snapped to 72 lines'
// worth when the stored frame was shorter than the text).
TEST_F(TextObjTest, ScrollingTextsStoredWithoutLines) {
  struct Case {
    bool lines;
    int16_t frame_bottom, adjust;
    std::vector<int32_t> want;  // adjustment, bar maximum, frame bottom, bounds bottom
  };
  const Case cases[] = {
      {true, 200, -90, {-90, 90, 200, 110}},
      {false, 200, -90, {-90, 90, 200, 110}},
      {false, 120, -30, {-108, 108, 200, 92}},
  };
  for (const Case& c : cases) {
    pk::StoredText t = ten_lines(10);
    if (!c.lines) t.lines.clear();
    t.frame.bottom = c.frame_bottom;
    t.scroll_adjust = c.adjust;
    DisplayObject* o = make_object(t);
    TextEdit* ed = textobj_editor(o);
    const ScrollBar* bar = ed->scroll_ptr->bar;
    auto now = [&] {
      return std::vector<int32_t>{ed_scroll_adjust(ed), bar->maximum, ed->frame_rect.bottom,
                                  o->bounds.bottom};
    };
    EXPECT_EQ(now(), c.want) << c.lines << " " << c.frame_bottom;
    // A line more, typed at the end, hides 18 pixels more.
    ed_set_selection(ed, 0, 32767, 32767);
    ed_replace_selection(ed, "\rLine 11", 8);
    textobj_relayout(o, screen_dc_);
    EXPECT_EQ(now(),
              (std::vector<int32_t>{c.want[0] - 18, c.want[1] + 18, c.want[2] + 18, c.want[3]}))
        << c.lines << " " << c.frame_bottom;
  }
}

// The height adjustment of a scrolling text sets its bottom.
TEST_F(TextObjTest, ScrollAdjustSetsTheBottom) {
  DisplayObject* o = make_object(scrolling(kThreeLines, ED_MODE_NEW));
  TextEdit* ed = textobj_editor(o);
  win::RECT frame{};
  ed_get_frame_rect(ed, &frame);
  textobj_set_scroll_adjust(o, -10);
  EXPECT_EQ(ed_scroll_adjust(ed), -10);
  EXPECT_EQ(o->bounds.bottom, frame.bottom - 10);
}

}  // namespace
}  // namespace pgn_test
