// Display objects: the default procedure's answers, invalidation, the walks
// of a list (collect, draw, purge, broadcast, forward, enumerate), re-stacking,
// the group object with its saved blocks, the nested search through groups
// and engine objects, and the display channel's lines.
#include "display/dobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "tests/display/rects.h"
#include "tests/support/traced.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using pgn_test::rc;

using pgn_test::Rects;
using pgn_test::rects_of;
using pgn_test::v;

// What the test classes were sent: (id, code).
using Sent = std::vector<std::pair<int32_t, int16_t>>;
// Shared by the test procedures below. A test clears it right before the call it examines, so that
// sends made while building the objects do not count.
Sent sent;
int32_t opaque_answer = 0;
// Zero leaves DOM_DRAW to the default procedure; a nonzero value is a rectangle list that
// noting_proc answers instead.
int32_t draw_answer = 0;

// A class that notes every code and leaves it to the default.
int32_t noting_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  // The code is noted before the default runs, so codes that the default sends on to the same
  // object stand after it in the log. The braces copy the id, because emplace_back takes its
  // arguments by reference.
  sent.emplace_back(int32_t{object->id}, code);
  if (code == DOM_IS_OPAQUE) return opaque_answer;
  if (code == DOM_DRAW && draw_answer) return draw_answer;
  return dobj_default_proc(object, code, message);
}

// Another class, for the class table.
int32_t other_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  // What counts is that this function has an address of its own: the registry tells classes apart
  // by their procedure, while the log stays the same as noting_proc's.
  return noting_proc(object, code, message);
}

// A class outside every table.
int32_t stray_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  // SetUp registers no kind for this procedure, so dobj_kind_of answers DOBJ_KIND_UNKNOWN for it
  // and a saved group cannot name it.
  return noting_proc(object, code, message);
}

// Builds a record that is in no list yet. Its id stays 0 until an insertion gives it one, so codes
// sent to a loose record are noted with id 0.
DisplayObject object(win::RECT bounds, uint16_t flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED,
                     DisplayObjectProc proc = noting_proc) {
  // Zeroes redraw, erase and spare as well; 0 is the empty rectangle list.
  DisplayObject o{};
  o.length = sizeof o;
  o.proc = proc;
  o.flags = flags;
  o.bounds = bounds;
  return o;
}

// Lays out a group as bytes: the object header, then the DmList at its fixed offset. The list
// structure is copied but not the children, so the record shares the block of `children` and the
// group frees it when it is destroyed. Callers therefore do not free `children` themselves.
std::vector<uint8_t> group_record(const DmList& children, win::RECT bounds,
                                  uint16_t flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED) {
  std::vector<uint8_t> r(GRPOBJ_RECORD_SIZE);
  DisplayObject g = object(bounds, flags, grpobj_proc);
  // The length has to cover the list behind the header; object() had set it to the size of the
  // header alone.
  g.length = GRPOBJ_RECORD_SIZE;
  g.reported = bounds;
  std::memcpy(r.data(), &g, sizeof g);
  std::memcpy(r.data() + GRPOBJ_LIST_OFFSET, &children, sizeof children);
  return r;
}

// With 0 as the last argument the record lands behind those already in the list, which the order
// checks below rely on. The answer is the id the object was given.
int32_t add(DmList* list, const DisplayObject& o) { return dobj_insert(list, &o, 0); }

int32_t add_group(DmList* list, const DmList& children, win::RECT bounds,
                  uint16_t flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED) {
  // The vector lives only until this function returns, so what stays in the list is the copy made
  // by the insertion.
  std::vector<uint8_t> r = group_record(children, bounds, flags);
  return dobj_insert(list, reinterpret_cast<const DisplayObject*>(r.data()), 0);
}

// The object with the id, through groups; valid until the list changes.
DisplayObject* find(DmList* list, int32_t id) {
  // The lock is held for the search alone, while the pointer is used after the unlock. The tests
  // therefore look an object up again after a step that may change the list. An id that is not
  // there gives nullptr.
  dml_lock(list);
  auto* found = reinterpret_cast<DisplayObject*>(dml_find_nested(list, id));
  dml_unlock(list);
  return found;
}

// Answers the ids of the list's own records in list order, without entering groups; use find for a
// child.
std::vector<int32_t> ids_of(DmList* list) {
  std::vector<int32_t> ids;
  dml_lock(list);
  // The record pointers come from the locked list, so the lock is held until the walk ends at
  // null.
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    ids.push_back(int32_t{reinterpret_cast<DisplayObject*>(r)->id});
  }
  dml_unlock(list);
  return ids;
}

template <typename F>
std::string traced(F f) {
  return pgn_test::traced("display", f);
}

// Gives each test a window of 200 by 100, an empty list and two registered classes, and checks at
// the end that all global blocks were given back.
class DobjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the host exists and compared after it is gone, so blocks the host holds for
    // itself do not disturb the comparison.
    blocks_before_ = win::global_block_count();
    host_ = std::make_unique<win::UserTestHost>();
    win::WNDCLASS wc = {};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = "DobjTest";
    win::RegisterClass(&wc);
    // The client size sets the clipping limits that the invalidation test expects: nothing beyond
    // x 200 or y 100.
    window_ = win::CreateWindow("DobjTest", "T", win::WS_POPUP, 0, 0, 200, 100, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    screen_reset();
    screen_set_window(window_);
    dobj_reset();
    // The log and the two answers are globals and would otherwise carry over from the test before.
    sent.clear();
    opaque_answer = 0;
    draw_answer = 0;
    dml_init(&list_);
    // The procedures must be read before the two registrations below replace them; TearDown puts
    // them back.
    saved_rect_ = dobj_proc_of_kind(DOBJ_KIND_RECT);
    saved_text_ = dobj_proc_of_kind(DOBJ_KIND_TEXT);
    // The rect and text kinds get different procedures, so a restored object shows by its
    // procedure which kind was read.
    dobj_register_kind(DOBJ_KIND_RECT, noting_proc, "rect");
    dobj_register_kind(DOBJ_KIND_TEXT, other_proc, "text");
  }
  void TearDown() override {
    // A mask of 0 asks for no bits, so the broadcast reaches all objects of the list. It has to
    // come before dml_free: groups free their children's lists on DOM_DESTROY, while dml_free
    // releases just the block of the outer list.
    dobj_broadcast(&list_, 0, DOM_DESTROY, nullptr);
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dml_free(&list_);
    // The classes the display registers itself stay for the other tests.
    dobj_register_kind(DOBJ_KIND_RECT, saved_rect_, saved_rect_ ? "rect" : nullptr);
    // If no class held the kind before, a null procedure and a null name are registered, which
    // leaves the kind without a class again.
    dobj_register_kind(DOBJ_KIND_TEXT, saved_text_, saved_text_ ? "text" : nullptr);
    dobj_reset();
    screen_reset();
    win::DestroyWindow(window_);
    host_.reset();
    // Disarms an allocation failure that a test may have left set.
    win::global_fail_nth(0);
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
  // Null when no class had taken the kind before SetUp.
  DisplayObjectProc saved_rect_ = nullptr;
  DisplayObjectProc saved_text_ = nullptr;
  std::unique_ptr<win::UserTestHost> host_;
  win::HWND window_ = 0;
  // The tests' own list, apart from the presentation's list, which dobj_send_to_id and an
  // enumeration without a list go through.
  DmList list_;
};

// --- The default procedure ---------------------------------------------------------

TEST_F(DobjTest, CodesWithoutMeaningAnswerZeroAndChangeNothing) {
  const int16_t none[] = {2,  5,  10, 14, 18, 19, 22, 24, 30, 31, 34, 35, 36, 42, 44, 49, 50,
                          51, 52, 53, 57, 68, 69, 70, 71, 72, 73, 74, 75, 76, 82, 85, 200};
  DisplayObject o = object(rc(1, 2, 3, 4));
  // 7 and 9 are marks, not lists made by rlist_add. A code that cleared or extended either field
  // would show up in the memcmp.
  o.redraw = 7;
  o.erase = 9;
  for (int16_t code : none) {
    // A fresh copy for each code keeps a change made by one from being blamed on the next.
    DisplayObject copy = o;
    DomMessage m{};
    EXPECT_EQ(dobj_default_proc(&copy, code, &m), 0) << code;
    EXPECT_EQ(std::memcmp(&copy, &o, sizeof o), 0) << code;
  }
  // These four answer 1 and, as the null shows, read nothing from the message.
  for (int16_t code : {DOM_QUERY_41, DOM_QUERY_43, DOM_QUERY_45, DOM_QUERY_46}) {
    EXPECT_EQ(dobj_default_proc(&o, code, nullptr), 1) << code;
  }
  // Nothing sent above may have marked the screen for an update; the mark was cleared by
  // dobj_reset in SetUp.
  EXPECT_EQ(dobj_update_pending(), 0);
}

TEST_F(DobjTest, InvalidationIsClippedToThePresentation) {
  struct Case {
    const char* what;
    win::RECT bounds;
    Rects expected;
  };
  // The window is 200 by 100, so 190,90,250,150 is cut to 190,90,200,100, and the rectangle
  // starting at x 300 leaves nothing to add.
  const Case cases[] = {{"inside", rc(10, 10, 20, 20), {{10, 10, 20, 20}}},
                        {"across the corner", rc(190, 90, 250, 150), {{190, 90, 200, 100}}},
                        {"outside", rc(300, 0, 400, 50), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int16_t code : {DOM_INVAL_DRAW, DOM_INVAL_ERASE}) {
      // The round before left the mark at 1, so it is cleared to show that this code sets it by
      // itself.
      dobj_clear_update_pending();
      DisplayObject o = object(c.bounds);
      EXPECT_EQ(dobj_default_proc(&o, code, nullptr), 0);
      EXPECT_EQ(rects_of(code == DOM_INVAL_DRAW ? o.redraw : o.erase), c.expected);
      // Each code fills its own list and leaves the other one empty.
      EXPECT_EQ(rects_of(code == DOM_INVAL_DRAW ? o.erase : o.redraw), Rects{});
      // The code marks the screen even when nothing was added.
      EXPECT_EQ(dobj_update_pending(), 1);
    }
    // The rectangle invalidations mark it only when something was.
    dobj_clear_update_pending();
    // The object's own bounds are a single pixel, so a list equal to the case's shows that the
    // rectangle passed in is used and not the bounds.
    DisplayObject o = object(rc(0, 0, 1, 1));
    dobj_inval_draw_rect(&o, &c.bounds);
    dobj_inval_erase_rect(&o, &c.bounds);
    EXPECT_EQ(rects_of(o.redraw), c.expected);
    EXPECT_EQ(rects_of(o.erase), c.expected);
    EXPECT_EQ(dobj_update_pending(), c.expected.empty() ? 0 : 1);
  }
}

TEST_F(DobjTest, BoundsCursorAndEraseCodes) {
  DisplayObject o = object(rc(10, 20, 30, 40));
  // Differs from the bounds, so that the code reading the reported bounds can be told from the two
  // that answer the current ones.
  o.reported = rc(1, 2, 3, 4);
  DomMessage m{};
  m.rect = rc(5, 6, 7, 8);
  EXPECT_EQ(dobj_default_proc(&o, DOM_SET_BOUNDS, &m), 0);
  EXPECT_EQ(v(o.bounds), v(rc(5, 6, 7, 8)));
  o.bounds = rc(10, 20, 30, 40);
  for (int16_t code : {DOM_GET_BOUNDS, DOM_GET_VISIBLE_BOUNDS, DOM_GET_REPORTED_BOUNDS}) {
    DomMessage q{};
    EXPECT_EQ(dobj_default_proc(&o, code, &q), 0);
    EXPECT_EQ(v(q.rect), code == DOM_GET_REPORTED_BOUNDS ? v(rc(1, 2, 3, 4)) : v(o.bounds));
  }
  // The id in the message starts at 5. It becomes -1 when the object answers for the point and is
  // left alone otherwise.
  struct Cursor {
    int16_t x, y, argument;
    uint16_t flags;
    int32_t answer, id;
  };
  // Left and top belong to the object, right and bottom do not: in 10,20,30,40 the point 29,39 is
  // the last one inside, and x 30 or y 40 is outside. An object without the visible flag still
  // answers, but a deleted one does not, nor does any object when the argument is nonzero.
  const Cursor cursors[] = {{10, 20, 0, DOBJ_VISIBLE, 1, -1}, {29, 39, 0, 0, 1, -1},
                            {30, 20, 0, DOBJ_VISIBLE, 0, 5},  {10, 40, 0, DOBJ_VISIBLE, 0, 5},
                            {15, 25, 1, DOBJ_VISIBLE, 0, 5},  {15, 25, 0, DOBJ_DELETED, 0, 5}};
  for (const Cursor& c : cursors) {
    DisplayObject q = object(rc(10, 20, 30, 40), c.flags);
    DomMessage cm{};
    cm.point = {.x = c.x, .y = c.y};
    cm.argument = c.argument;
    cm.id = 5;
    EXPECT_EQ(dobj_default_proc(&q, DOM_CURSOR_QUERY, &cm), c.answer) << c.x << "," << c.y;
    EXPECT_EQ(cm.id, c.id);
  }
  // Erasing: the bounds go to the erase list, visible becomes deleted.
  DisplayObject e = object(rc(10, 20, 30, 40), DOBJ_VISIBLE | DRAWMODE_DIRECT | DOBJ_MOUSE_OVER);
  dobj_erase(&e);
  // Only the visible bit is exchanged for the deleted one; the draw mode and the mouse flag stay.
  EXPECT_EQ(e.flags, DOBJ_DELETED | DRAWMODE_DIRECT | DOBJ_MOUSE_OVER);
  EXPECT_EQ(rects_of(e.erase), (Rects{{10, 20, 30, 40}}));
  // DOM_INVAL_ERASE goes through the object's own procedure, which is why it is noted too. The id
  // is 0 because the record is in no list.
  EXPECT_EQ(sent, (Sent{{0, DOM_ERASE}, {0, DOM_INVAL_ERASE}}));
  // The skipped draw empties the redraw list; collecting answers the erase
  // list followed by the update list and empties the erase list.
  e.redraw = rlist_add(rc(1, 1, 2, 2), 0);
  dobj_default_proc(&e, DOM_DRAW_SKIPPED, nullptr);
  EXPECT_EQ(e.redraw, 0);
  DomMessage collect{};
  collect.update = rlist_add(rc(100, 0, 110, 10), 0);
  // The answer is the list's number carried in an int32_t. The erase list is handed over, not
  // copied, so the object's field must be 0 afterwards or the same rectangles would be collected
  // twice.
  RectList joined = static_cast<RectList>(dobj_default_proc(&e, DOM_COLLECT_ERASE, &collect));
  EXPECT_EQ(rects_of(joined), (Rects{{10, 20, 30, 40}, {100, 0, 110, 10}}));
  EXPECT_EQ(e.erase, 0);
}

TEST_F(DobjTest, SetDrawModeHandsTheObjectToTheEngine) {
  int32_t id = add(&list_, object(rc(10, 10, 20, 20), DOBJ_VISIBLE | DRAWMODE_BACKGROUND));
  DomMessage m{};
  m.argument = DRAWMODE_DIRECT;
  EXPECT_EQ(dobj_send(find(&list_, id), DOM_SET_DRAW_MODE, &m), 1);
  // Looked up again after the send, since the earlier pointer is good only until the list changes.
  DisplayObject* o = find(&list_, id);
  EXPECT_EQ(o->flags, DOBJ_VISIBLE | DRAWMODE_DIRECT);
  // Drawn again in the new mode; its old place redrawn on every target of
  // the old one.
  EXPECT_EQ(rects_of(o->redraw), (Rects{{10, 10, 20, 20}}));
  // The object was in the background mode alone, so its old place is pending on that target.
  EXPECT_EQ(rects_of(screen_pending(SCREEN_BACKGROUND)), (Rects{{10, 10, 20, 20}}));
}

// One call of the moved callback: the two words it was given, and the id and rectangle from the
// report.
struct Moved {
  int16_t what, size;
  int32_t id;
  std::vector<int> rect;
};
// At file level because the callback is a plain function pointer and its lambda can capture
// nothing.
std::vector<Moved> moved;

// A class whose visible part is smaller than its bounds.
int32_t inset_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  if (code == DOM_GET_VISIBLE_BOUNDS) {
    message->rect = object->bounds;
    // The sum is an int and has to go back into a 16-bit field. For bounds 10,20,30,40 the visible
    // part becomes 11,20,30,40.
    message->rect.left = static_cast<int16_t>(message->rect.left + 1);
    return 0;
  }
  return noting_proc(object, code, message);
}

TEST_F(DobjTest, MovedReportsTheVisibleBoundsThroughTheCallback) {
  moved.clear();
  int32_t id = add(&list_, object(rc(10, 20, 30, 40), DOBJ_VISIBLE, inset_proc));
  DomMessage m{};
  m.moved_proc = [](int16_t what, const DobjMovedReport* report, int16_t size) {
    moved.push_back({what, size, report->id, v(report->rect)});
  };
  EXPECT_EQ(dobj_send(find(&list_, id), DOM_MOVED, &m), 0);
  // Must hold before moved[0] is read below.
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].what, 2);
  // Four bytes of id and eight of rectangle.
  EXPECT_EQ(moved[0].size, 12);
  EXPECT_EQ(moved[0].id, id);
  EXPECT_EQ(moved[0].rect, v(rc(11, 20, 30, 40)));
  // The reported bounds take the visible part as the class answers it, not the object's plain
  // bounds.
  EXPECT_EQ(v(find(&list_, id)->reported), v(rc(11, 20, 30, 40)));
  // Without a callback only the reported bounds change.
  find(&list_, id)->bounds = rc(0, 0, 5, 5);
  DomMessage quiet{};
  dobj_send(find(&list_, id), DOM_MOVED, &quiet);
  EXPECT_EQ(moved.size(), 1u);
  // The new bounds 0,0,5,5 lose one column on the left, which gives 1,0,5,5.
  EXPECT_EQ(v(find(&list_, id)->reported), v(rc(1, 0, 5, 5)));
}

TEST_F(DobjTest, MoveByRecordErasesMovesErasesAndFollowsUp) {
  int32_t id = add(&list_, object(rc(10, 10, 20, 20)));
  // The rectangle begins at byte 4. The four bytes before it hold marks that would spoil the
  // result if they were read as coordinates.
  uint8_t record[12] = {0xAA, 0xBB, 0xCC, 0xDD};
  win::RECT to = rc(50, 60, 70, 80);
  std::memcpy(record + 4, &to, sizeof to);
  DomMessage m{};
  m.context = record;
  sent.clear();
  EXPECT_EQ(dobj_send(find(&list_, id), DOM_MOVE_BY_RECORD, &m), 0);
  // DOM_INVAL_ERASE adds the bounds the object has at that moment, so it is sent once before and
  // once after DOM_SET_BOUNDS. Without the first send the old place, 10,10,20,20, would stay on
  // the screen.
  EXPECT_EQ(sent, (Sent{{id, DOM_MOVE_BY_RECORD},
                        {id, DOM_INVAL_ERASE},
                        {id, DOM_SET_BOUNDS},
                        {id, DOM_INVAL_ERASE},
                        {id, DOM_AFTER_MOVE}}));
  DisplayObject* o = find(&list_, id);
  EXPECT_EQ(v(o->bounds), v(to));
  EXPECT_EQ(rects_of(o->erase), (Rects{{10, 10, 20, 20}, {50, 60, 70, 80}}));
}

// --- Walks ---------------------------------------------------------------------------

TEST_F(DobjTest, TheDrawPassDrawsSkipsAndClearsFrontToBack) {
  win::HDC dc = win::GetDC(window_);
  int32_t a = add(&list_, object(rc(0, 0, 10, 10)));
  int32_t hidden = add(&list_, object(rc(0, 0, 10, 10), DRAWMODE_BUFFERED));
  int32_t gone = add(&list_, object(rc(0, 0, 10, 10), DRAWMODE_BUFFERED | DOBJ_DELETED));
  int32_t other_mode = add(&list_, object(rc(0, 0, 10, 10), DOBJ_VISIBLE | DRAWMODE_DIRECT));
  int32_t b = add(&list_, object(rc(0, 0, 10, 10)));
  int32_t modeless = add(&list_, object(rc(0, 0, 10, 10), DOBJ_VISIBLE));
  for (int32_t id : {a, hidden, gone, other_mode, b, modeless}) {
    // The x of each rectangle is the object's id, so the joined list below tells whose rectangle
    // stands where.
    find(&list_, id)->redraw = rlist_add(rc(id, 0, id + 1, 1), 0);
    // 2 and 3 just have to be nonzero, to show which objects have their fields cleared.
    find(&list_, id)->erase = 2;
    find(&list_, id)->spare = 3;
  }
  // No context: nothing is touched.
  EXPECT_EQ(dobj_draw_pass(&list_, DRAWMODE_BUFFERED, 0, 0), 0);
  EXPECT_EQ(sent, Sent{});
  RectList running = rlist_add(rc(100, 0, 101, 1), 0);
  RectList changed = dobj_draw_pass(&list_, DRAWMODE_BUFFERED, running, dc);
  // The deleted object is told nothing, neither to draw nor that it was skipped, yet its
  // rectangles join the result and its lists are cleared. The objects of other modes are passed
  // over.
  EXPECT_EQ(sent, (Sent{{a, DOM_DRAW}, {hidden, DOM_DRAW_SKIPPED}, {b, DOM_DRAW}}));
  // Each object's own rectangles come first, the running list after them.
  EXPECT_EQ(rects_of(changed), (Rects{{b, 0, b + 1, 1},
                                      {gone, 0, gone + 1, 1},
                                      {hidden, 0, hidden + 1, 1},
                                      {a, 0, a + 1, 1},
                                      {100, 0, 101, 1}}));
  for (int32_t id : {a, hidden, gone, b}) {
    DisplayObject* o = find(&list_, id);
    EXPECT_EQ(o->redraw | o->erase | o->spare, 0) << id;
  }
  // Objects that this pass does not cover keep their rectangles for the pass that does.
  EXPECT_NE(find(&list_, other_mode)->redraw, 0);
  EXPECT_NE(find(&list_, modeless)->redraw, 0);
  // A nonzero DOM_DRAW answer replaces the running list.
  sent.clear();
  draw_answer = rlist_add(rc(7, 7, 8, 8), 0);
  // Just the direct object is drawn here. Its own rectangle had joined the running list, but the
  // answer 7,7,8,8 takes the place of that whole list.
  EXPECT_EQ(rects_of(dobj_draw_pass(&list_, DRAWMODE_DIRECT, 0, dc)), (Rects{{7, 7, 8, 8}}));
  // The window's pass drops the lists of an object of no draw mode.
  DisplayObject* o = find(&list_, modeless);
  // They are dropped without a send, and the object's rectangle does not appear in the result
  // above.
  EXPECT_EQ(o->redraw | o->erase | o->spare, 0);
  win::ReleaseDC(window_, dc);
}

TEST_F(DobjTest, CollectingWalksBackToFrontWithTheMask) {
  int32_t a = add(&list_, object(rc(0, 0, 10, 10), DOBJ_VISIBLE | DRAWMODE_BACKGROUND));
  int32_t b = add(&list_, object(rc(20, 0, 30, 10), DOBJ_VISIBLE | DRAWMODE_BUFFERED));
  int32_t c = add(&list_, object(rc(40, 0, 50, 10), DOBJ_VISIBLE | DRAWMODE_DIRECT));
  for (int32_t id : {a, b, c}) dobj_send(find(&list_, id), DOM_INVAL_ERASE, nullptr);
  sent.clear();
  // One matching mode bit is enough here: the mask holds two modes and each object has one. A
  // broadcast, in contrast, asks for all the bits of its mask.
  RectList list = dobj_collect_erase(&list_, DRAWMODE_BACKGROUND | DRAWMODE_DIRECT, 0, 0);
  EXPECT_EQ(sent, (Sent{{c, DOM_COLLECT_ERASE}, {a, DOM_COLLECT_ERASE}}));
  // c is visited first and a last, and the later rectangles are put in front, so the list comes
  // out in the order a, c.
  EXPECT_EQ(rects_of(list), (Rects{{0, 0, 10, 10}, {40, 0, 50, 10}}));
  // The buffered object was outside the mask and keeps its erase list for another collection.
  EXPECT_NE(find(&list_, b)->erase, 0);
}

TEST_F(DobjTest, BroadcastSendToIdAndEnumerationReachGroupChildren) {
  DmList children;
  dml_init(&children);
  int32_t child = add(&children, object(rc(0, 0, 5, 5), DOBJ_VISIBLE | DRAWMODE_DIRECT));
  // The presentation's list is used, not list_, because dobj_send_to_id takes no list and the
  // enumeration below is given a null one.
  int32_t a = add(&dobj_presentation_list()[0], object(rc(0, 0, 10, 10)));
  int32_t g = add_group(dobj_presentation_list(), children, rc(0, 0, 5, 5));
  DmList* pres = dobj_presentation_list();
  // Broadcast: only the objects holding all of the mask's bits.
  sent.clear();
  dobj_broadcast(pres, DOBJ_VISIBLE | DRAWMODE_BUFFERED, DOM_RELAYOUT, nullptr);
  // The group holds both bits as well, but its procedure does not write to the log. Its child is
  // in the direct mode and is not told.
  EXPECT_EQ(sent, (Sent{{a, DOM_RELAYOUT}}));
  // Forwarding: the code in the argument word with the argument as message.
  EXPECT_EQ(dobj_send_to_id(-7, DOM_QUERY_41, nullptr), 0);
  EXPECT_EQ(dobj_send_to_id(child, DOM_QUERY_41, nullptr), 1);
  DomMessage bounds{};
  dobj_send_to_id(child, DOM_GET_BOUNDS, &bounds);
  EXPECT_EQ(v(bounds.rect), v(rc(0, 0, 5, 5)));
  EXPECT_EQ(dobj_send_to_id(g, DOM_QUERY_43, nullptr), 1);
  // Enumeration answers the id of the object whose callback said yes.
  static int32_t wanted;
  static std::vector<int32_t> seen;
  seen.clear();
  auto callback = [](DisplayObject* o, void*) -> int16_t {
    seen.push_back(int32_t{o->id});
    return o->id == wanted ? 1 : 0;
  };
  wanted = child;
  EXPECT_EQ(dobj_enum(nullptr, callback, nullptr), child);
  // A group is visited before its children, and the walk ends with the object that said yes.
  EXPECT_EQ(seen, (std::vector<int32_t>{a, g, child}));
  // No object has this id, so the walk runs to its end and answers 0.
  wanted = -1;
  EXPECT_EQ(dobj_enum(pres, callback, nullptr), 0);
  DmList empty;
  dml_init(&empty);
  EXPECT_EQ(dobj_enum(&empty, callback, nullptr), 0);
}

TEST_F(DobjTest, PurgeRemovesDeletedRecordsFromEitherEnd) {
  struct Case {
    const char* what;
    std::vector<bool> deleted;
  };
  // The case with two deleted records side by side checks that the walk neither skips nor repeats
  // a record after taking its neighbour out.
  const Case cases[] = {{"first", {true, false, false}},
                        {"middle", {false, true, false}},
                        {"last", {false, false, true}},
                        {"first two and last", {true, true, false, true}},
                        {"none", {false, false}}};
  for (int16_t from_front : {DOBJ_PURGE_FROM_FRONT, DOBJ_PURGE_FROM_BACK}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << c.what << (from_front ? " from the front" : " from the back"));
      DmList list;
      dml_init(&list);
      std::vector<int32_t> ids, kept;
      for (bool d : c.deleted) {
        ids.push_back(add(&list, object(rc(0, 0, 1, 1), d ? DOBJ_DELETED : DOBJ_VISIBLE)));
        if (!d) kept.push_back(ids.back());
      }
      Sent expected;
      for (size_t n = 0; n < ids.size(); ++n) {
        // From the back the index runs down: with three records, n 0, 1, 2 visits 2, 1, 0.
        size_t i = from_front ? n : ids.size() - 1 - n;
        expected.emplace_back(ids[i], DOM_PURGE);
        // DOM_DESTROY follows directly on the deleted object's own DOM_PURGE, before the next
        // object hears anything.
        if (c.deleted[i]) expected.emplace_back(ids[i], DOM_DESTROY);
      }
      sent.clear();
      // The answer is 1 when at least one record was taken out, else 0.
      EXPECT_EQ(dobj_purge(&list, from_front), kept.size() == ids.size() ? 0 : 1);
      EXPECT_EQ(sent, expected);
      EXPECT_EQ(ids_of(&list), kept);
      dml_free(&list);
    }
  }
  // A locked list is left alone.
  add(&list_, object(rc(0, 0, 1, 1), DOBJ_DELETED));
  dml_lock(&list_);
  sent.clear();
  // Removing records would shift those that the holder of the lock may be pointing at, so the
  // purge sends nothing and answers 0. After the unlock the same call does its work.
  EXPECT_EQ(dobj_purge(&list_, DOBJ_PURGE_FROM_FRONT), 0);
  EXPECT_EQ(sent, Sent{});
  dml_unlock(&list_);
  EXPECT_EQ(dobj_purge(&list_, DOBJ_PURGE_FROM_FRONT), 1);
}

// --- Re-stacking ------------------------------------------------------------------

TEST_F(DobjTest, RestackingInsertsBeforeTheAnchorAndKeepsTheId) {
  struct Case {
    const char* what;
    win::RECT between;  // the bounds of the object between the two places
    int32_t opaque;
    Sent invalidations;  // by index: 0 the moved object's copy, 1 the old record
  };
  // The moved object lies at 0,0,10,10, so 5,5,15,15 overlaps it and 100,50,120,60 does not.
  // Without an overlap the new order changes nothing on the screen. With one, the copy is drawn
  // again; the old place is erased as well unless the object says it is opaque.
  const Case cases[] = {{"nothing over it", rc(100, 50, 120, 60), 0, {}},
                        {"past an overlapping object",
                         rc(5, 5, 15, 15),
                         0,
                         {{0, DOM_INVAL_DRAW}, {1, DOM_INVAL_ERASE}}},
                        {"past it, opaque", rc(5, 5, 15, 15), 1, {{0, DOM_INVAL_DRAW}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DmList list;
    dml_init(&list);
    int32_t anchor = add(&list, object(rc(50, 50, 60, 60)));
    add(&list, object(c.between));
    int32_t moving = add(&list, object(rc(0, 0, 10, 10)));
    // Gives the object a redraw list beforehand, to see that the copy takes it over while the old
    // record's is cleared.
    dobj_send(find(&list, moving), DOM_INVAL_DRAW, nullptr);
    opaque_answer = c.opaque;
    sent.clear();
    EXPECT_EQ(dobj_replace(&list, moving, anchor), moving);
    std::vector<int32_t> ids = ids_of(&list);
    // The copy, the anchor, the object between, and the old record, which waits at its place for
    // the next purge.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], moving);  // the copy, in front of the anchor, with the old id
    EXPECT_EQ(ids[1], anchor);
    // The id the copy was first inserted with; the exchange left it on the old record.
    int32_t old_id = ids[3];
    DisplayObject* old_record = find(&list, old_id);
    // With the default procedure the class does not hear the purge and destruction of the old
    // record, which would look to it like the end of an object that lives on. The change comes
    // after the sends, or the DOM_INVAL_ERASE to this record would not be in the log.
    EXPECT_EQ(old_record->proc, &dobj_default_proc);
    EXPECT_EQ(old_record->flags, DOBJ_DELETED | DRAWMODE_BUFFERED);
    EXPECT_EQ(old_record->redraw, 0);  // cleared before the sends
    Sent invalidations;
    // Other codes, such as the question whether the object is opaque, are left out of the
    // comparison.
    for (auto [id, code] : sent) {
      if (code == DOM_INVAL_DRAW || code == DOM_INVAL_ERASE) {
        // The ids are exchanged after the sends: the old record still has
        // the object's id then.
        invalidations.emplace_back(id == moving ? 1 : 0, code);
      }
    }
    EXPECT_EQ(invalidations, c.invalidations);
    DisplayObject* copy = find(&list, moving);
    EXPECT_EQ(copy->proc, &noting_proc);
    EXPECT_EQ(copy->flags, DOBJ_VISIBLE | DRAWMODE_BUFFERED);
    // The copy keeps the lists the object had.
    EXPECT_EQ(rects_of(copy->redraw).front(), (std::vector<int>{0, 0, 10, 10}));
    // The purge takes the old record out without the class hearing of it.
    sent.clear();
    EXPECT_EQ(dobj_purge(&list, DOBJ_PURGE_FROM_FRONT), 1);
    EXPECT_EQ(ids_of(&list).size(), 3u);
    EXPECT_EQ(sent.size(), 3u);  // DOM_PURGE to the three live objects
    dml_free(&list);
  }
  // Without an anchor the copy goes to the end; an unknown id moves nothing.
  int32_t a = add(&list_, object(rc(0, 0, 1, 1)));
  int32_t b = add(&list_, object(rc(0, 0, 1, 1)));
  // The list becomes the old record of a, then b, then the copy with a's id. The first entry has
  // an id that is not compared.
  EXPECT_EQ(dobj_replace(&list_, a, 0), a);
  std::vector<int32_t> ids = ids_of(&list_);
  EXPECT_EQ(ids[1], b);
  EXPECT_EQ(ids[2], a);
  EXPECT_EQ(dobj_replace(&list_, -3, 0), 0);
  // Makes the next global allocation fail. The copy is made before the list is touched, so the
  // answer is 0 and the order stays as it was.
  win::global_fail_nth(1);  // the duplicate
  EXPECT_EQ(dobj_replace(&list_, b, 0), 0);
  win::global_fail_nth(0);
  EXPECT_EQ(ids_of(&list_), ids);
}

// --- Groups -------------------------------------------------------------------------

TEST_F(DobjTest, AGroupDrawsCollectsAndInvalidatesThroughItsChildren) {
  win::HDC dc = win::GetDC(window_);
  DmList children;
  dml_init(&children);
  // The children are in the direct and background modes while the group is buffered, so what
  // reaches them cannot come from the group's own mode.
  int32_t c1 = add(&children, object(rc(0, 0, 10, 10), DOBJ_VISIBLE | DRAWMODE_DIRECT));
  int32_t c2 = add(&children, object(rc(20, 0, 30, 10), DOBJ_VISIBLE | DRAWMODE_BACKGROUND));
  int32_t g = add_group(&list_, children, rc(0, 0, 30, 10));
  // Invalidation goes to the children unless the group is one rectangle.
  sent.clear();
  dobj_send(find(&list_, g), DOM_INVAL_DRAW, nullptr);
  // The group's procedure writes nothing to the log, so only the children's codes appear in these
  // checks.
  EXPECT_EQ(sent, (Sent{{c1, DOM_INVAL_DRAW}, {c2, DOM_INVAL_DRAW}}));
  EXPECT_EQ(find(&list_, g)->redraw, 0);
  find(&list_, g)->flags |= DOBJ_GROUP_AS_ONE;
  sent.clear();
  dobj_send(find(&list_, g), DOM_INVAL_ERASE, nullptr);
  EXPECT_EQ(sent, Sent{});
  // With the flag set the group puts its own bounds in its erase list and the children hear
  // nothing.
  EXPECT_EQ(rects_of(find(&list_, g)->erase), (Rects{{0, 0, 30, 10}}));
  // Collecting: the group's own erase list, then its children's in all
  // modes; the group's redraw list gets a copy of the update list first.
  DomMessage m{};
  m.update = rlist_add(rc(100, 50, 110, 60), 0);
  sent.clear();
  RectList collected = static_cast<RectList>(dobj_send(find(&list_, g), DOM_COLLECT_ERASE, &m));
  // Both children are asked, the last one first, although their modes differ. They had only a draw
  // invalidation, so they add no rectangles to the result.
  EXPECT_EQ(sent, (Sent{{c2, DOM_COLLECT_ERASE}, {c1, DOM_COLLECT_ERASE}}));
  EXPECT_EQ(rects_of(collected), (Rects{{0, 0, 30, 10}, {100, 50, 110, 60}}));
  EXPECT_EQ(rects_of(find(&list_, g)->redraw).front(), (std::vector<int>{0, 0, 30, 10}));
  // Drawing: the children of the message's modes only.
  sent.clear();
  DomMessage d{};
  // The argument holds the modes to draw: the direct child matches, the background one does not.
  d.argument = DRAWMODE_DIRECT | DOBJ_VISIBLE;
  d.dc = dc;
  dobj_send(find(&list_, g), DOM_DRAW, &d);
  EXPECT_EQ(sent, (Sent{{c1, DOM_DRAW}}));
  win::ReleaseDC(window_, dc);
}

TEST_F(DobjTest, EveryListIsDroppedBeforeThePoolGoesChildrenOfGroupsToo) {
  DmList children;
  dml_init(&children);
  // A child of a mode its group's pass does not draw, and one of no mode.
  int32_t c1 = add(&children, object(rc(0, 0, 10, 10), DOBJ_VISIBLE | DRAWMODE_DIRECT));
  int32_t c2 = add(&children, object(rc(20, 0, 30, 10), DOBJ_VISIBLE));
  int32_t g = add_group(&list_, children, rc(0, 0, 30, 10));
  find(&list_, g)->flags |= DRAWMODE_BACKGROUND;
  dobj_send(find(&list_, g), DOM_INVAL_DRAW, nullptr);  // goes on to the children
  // A local copy of the group's list structure, good for looking at the children. It is fetched
  // again after the lists are dropped.
  DmList kids = dobj_group_list(find(&list_, g));
  // Makes sure there is something to drop, or the checks for 0 below would prove nothing.
  ASSERT_NE(find(&kids, c1)->redraw, 0);
  find(&kids, c2)->erase = rlist_add(rc(1, 1, 2, 2), 0);
  find(&list_, g)->redraw = rlist_add(rc(3, 3, 4, 4), 0);
  // The redraw and erase fields are numbers of lists in a shared pool. One left behind in a child
  // would name something else once the pool has been emptied, so the drop must not depend on draw
  // modes.
  dobj_drop_lists(&list_);
  kids = dobj_group_list(find(&list_, g));
  for (int32_t id : {c1, c2}) {
    const DisplayObject* child = find(&kids, id);
    EXPECT_EQ(child->redraw, 0) << id;
    EXPECT_EQ(child->erase, 0) << id;
    EXPECT_EQ(child->spare, 0) << id;
  }
  EXPECT_EQ(find(&list_, g)->redraw, 0);
}

TEST_F(DobjTest, AGroupMapsItsChildrenIntoNewBounds) {
  DmList children;
  dml_init(&children);
  DisplayObject left = object(rc(0, 0, 10, 10));
  left.reported = left.bounds;
  DisplayObject right = object(rc(10, 10, 20, 20));
  right.reported = right.bounds;
  int32_t c1 = add(&children, left);
  int32_t c2 = add(&children, right);
  int32_t g = add_group(&list_, children, rc(0, 0, 20, 20));
  DomMessage m{};
  // The group goes from 20 by 20 at 0,0 to 40 by 20 at 100,100, so x becomes 100 + 2x and y
  // becomes 100 + y. The child 10,10,20,20 therefore lands at 120,110,140,120.
  m.rect = rc(100, 100, 140, 120);
  EXPECT_EQ(dobj_send(find(&list_, g), DOM_SET_BOUNDS, &m), 0);
  EXPECT_EQ(v(find(&list_, c1)->bounds), v(rc(100, 100, 120, 110)));
  EXPECT_EQ(v(find(&list_, c2)->bounds), v(rc(120, 110, 140, 120)));
  EXPECT_EQ(v(find(&list_, g)->bounds), v(rc(100, 100, 140, 120)));
  // Hit tests reach the children until one answers.
  static int32_t hit;
  // The second child is the one that answers, so the walk has to go on past the first one's 0.
  hit = c2;
  int32_t (*hitting)(DisplayObject*, int16_t, DomMessage*) = [](DisplayObject* o, int16_t code,
                                                                DomMessage* message) -> int32_t {
    if (code == DOM_HIT_TEST) return o->id == hit ? -1 : 0;
    return noting_proc(o, code, message);
  };
  find(&list_, c1)->proc = hitting;
  find(&list_, c2)->proc = hitting;
  // The child's nonzero answer is passed up unchanged.
  EXPECT_EQ(dobj_send(find(&list_, g), DOM_HIT_TEST, &m), -1);
  // A deleted group ignores moves and hit tests.
  find(&list_, g)->flags |= DOBJ_DELETED;
  EXPECT_EQ(dobj_send(find(&list_, g), DOM_HIT_TEST, &m), 0);
  m.rect = rc(0, 0, 1, 1);
  sent.clear();
  EXPECT_EQ(dobj_send(find(&list_, g), DOM_SET_BOUNDS, &m), 0);
  EXPECT_EQ(sent, Sent{});
}

TEST_F(DobjTest, AGroupIsDestroyedWithItsChildrenAndPurgesThem) {
  // Built from the inside out, since add_group copies the list structure as it is at that moment.
  DmList inner;
  dml_init(&inner);
  int32_t deep = add(&inner, object(rc(0, 0, 1, 1)));
  DmList children;
  dml_init(&children);
  int32_t gone = add(&children, object(rc(0, 0, 1, 1), DOBJ_DELETED));
  int32_t kept = add(&children, object(rc(0, 0, 1, 1)));
  int32_t nested = add_group(&children, inner, rc(0, 0, 1, 1));
  int32_t g = add_group(&list_, children, rc(0, 0, 1, 1));
  // The purge of the outer list purges the group's children.
  sent.clear();
  // The answer speaks of the outer list alone: it is 0 although a child was taken out inside the
  // group.
  EXPECT_EQ(dobj_purge(&list_, DOBJ_PURGE_FROM_FRONT), 0);
  // The purge of `deep` shows that the nested group passes it on too. The two groups keep no log.
  EXPECT_EQ(sent,
            (Sent{{gone, DOM_PURGE}, {gone, DOM_DESTROY}, {kept, DOM_PURGE}, {deep, DOM_PURGE}}));
  EXPECT_EQ(find(&list_, gone), nullptr);
  ASSERT_NE(find(&list_, deep), nullptr);
  // Erasing the group erases every child; the purge destroys them all and
  // frees both lists (the fixture checks that no block is left).
  dobj_erase(find(&list_, g));
  EXPECT_EQ(find(&list_, kept)->flags & DOBJ_DELETED, DOBJ_DELETED);
  EXPECT_EQ(find(&list_, deep)->flags & DOBJ_DELETED, DOBJ_DELETED);
  sent.clear();
  EXPECT_EQ(dobj_purge(&list_, DOBJ_PURGE_FROM_FRONT), 1);
  EXPECT_EQ(ids_of(&list_), std::vector<int32_t>{});
  (void)nested;
}

// --- Saved groups ---------------------------------------------------------------------

struct Saved {
  std::vector<uint8_t> bytes;
  int writes = 0;
};

// Copies the bytes out, so nothing here depends on the block after the call.
void write_saved(MemBlockRef block, int32_t tag, void* context) {
  auto* saved = static_cast<Saved*>(context);
  EXPECT_EQ(tag, 1);
  saved->bytes.assign(block, block + mem_size(block));
  ++saved->writes;
}

// Makes a new block on each call and does not free it, so it belongs to the receiver. Null says
// that nothing was saved.
MemBlockRef read_saved(int32_t tag, void* context) {
  EXPECT_EQ(tag, 1);
  auto* saved = static_cast<Saved*>(context);
  if (saved->bytes.empty()) return nullptr;
  return mem_dup_bytes(saved->bytes.data(), static_cast<int32_t>(saved->bytes.size()));
}

// Saves and restores a group through the two state codes, with a Saved as the storage. The ids
// that build() leaves in the fields serve to find the same children after a restore.
class GroupSaveTest : public DobjTest {
 protected:
  // A group of: a rect child, a nested group of a text child and a stray
  // child, and a stray child; answers the outer group's id.
  int32_t build() {
    DmList inner;
    dml_init(&inner);
    text_ = add(&inner, object(rc(1, 1, 2, 2), DOBJ_VISIBLE | DRAWMODE_BUFFERED, other_proc));
    inner_stray_ = add(&inner, object(rc(3, 3, 4, 4), DOBJ_VISIBLE, stray_proc));
    DmList children;
    dml_init(&children);
    rect_ = add(&children, object(rc(10, 10, 20, 20)));
    nested_ = add_group(&children, inner, rc(1, 1, 4, 4));
    stray_ = add(&children, object(rc(5, 5, 6, 6), DOBJ_VISIBLE, stray_proc));
    // A mark that must not come back: a list number from the time of saving means nothing later,
    // so restored children are expected to have empty lists.
    find(&children, rect_)->redraw = 2;
    return add_group(&list_, children, rc(1, 1, 20, 20));
  }
  // The send answers 0 even on failure. The outcome is in the message's argument: 0, or
  // DOM_RESULT_NO_MEMORY.
  int16_t save(int32_t group, Saved* saved) {
    DomMessage m{};
    m.state_writer = write_saved;
    m.context = saved;
    EXPECT_EQ(dobj_send(find(&list_, group), DOM_SAVE_STATE, &m), 0);
    return m.argument;
  }
  // Replaces the group's children by those in the saved block. As in save, the outcome is in the
  // argument and not in the answer.
  int16_t restore(int32_t group, Saved* saved) {
    DomMessage m{};
    m.state_reader = read_saved;
    m.context = saved;
    EXPECT_EQ(dobj_send(find(&list_, group), DOM_RESTORE_STATE, &m), 0);
    return m.argument;
  }
  int32_t text_ = 0, inner_stray_ = 0, rect_ = 0, nested_ = 0, stray_ = 0;
};

TEST_F(GroupSaveTest, ANestedGroupAndAnUnknownClassSurviveARoundTrip) {
  int32_t g = build();
  Saved saved;
  EXPECT_EQ(save(g, &saved), 0);
  EXPECT_EQ(saved.writes, 1);
  // The saved kinds: rect 1, group 7, unknown 0xFFFFFFFF.
  const uint8_t* b = saved.bytes.data();
  // The block starts with a 16-bit word of 0, so the first record is at 2. Each record begins with
  // its length and is followed by a back word that repeats it.
  int32_t first = 2;
  // The saved procedure field holds the kind's number in its low half and 0 in its high half,
  // because a procedure's address would be of no use to another run.
  EXPECT_EQ(le32_get(b + first + DML_PROC_OFFSET), 1u);
  EXPECT_EQ(le32_get(b + first + DML_PROC_OFFSET + 4), 0u);
  EXPECT_EQ(static_cast<int32_t>(le32_get(b + first + DML_ID_OFFSET)), rect_);
  // The record's own length plus the 2 bytes of its back word lead to the next one.
  int32_t second = first + le16_get(b + first) + 2;
  EXPECT_EQ(le32_get(b + second + DML_PROC_OFFSET), 7u);
  int32_t third = second + le16_get(b + second) + 2;
  EXPECT_EQ(le32_get(b + third + DML_PROC_OFFSET), DOBJ_KIND_UNKNOWN);

  // Restored into another group (the first one destroyed with its children).
  dobj_erase(find(&list_, g));
  dobj_purge(&list_, DOBJ_PURGE_FROM_FRONT);
  DmList none;
  dml_init(&none);
  int32_t h = add_group(&list_, none, rc(0, 0, 0, 0));
  EXPECT_EQ(restore(h, &saved), 0);
  // What a restored child must look like. The two stray ones come back with the default procedure
  // and the deleted flag alone, so the next purge takes them out.
  struct Child {
    int32_t id;
    DisplayObjectProc proc;
    uint16_t flags;
    std::vector<int> bounds;
  };
  const Child expected[] = {
      {rect_, noting_proc, DOBJ_VISIBLE | DRAWMODE_BUFFERED, v(rc(10, 10, 20, 20))},
      {nested_, grpobj_proc, DOBJ_VISIBLE | DRAWMODE_BUFFERED, v(rc(1, 1, 4, 4))},
      {text_, other_proc, DOBJ_VISIBLE | DRAWMODE_BUFFERED, v(rc(1, 1, 2, 2))},
      {inner_stray_, dobj_default_proc, DOBJ_DELETED, v(rc(3, 3, 4, 4))},
      {stray_, dobj_default_proc, DOBJ_DELETED, v(rc(5, 5, 6, 6))}};
  for (const Child& c : expected) {
    SCOPED_TRACE(c.id);
    DisplayObject* o = find(&list_, c.id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->proc, c.proc);
    EXPECT_EQ(o->flags, c.flags);
    EXPECT_EQ(v(o->bounds), c.bounds);
    EXPECT_EQ(o->redraw | o->erase, 0);
  }
  DmList restored = dobj_group_list(find(&list_, h));
  // The restored structure must come back unlocked and without an address, since what those fields
  // held at saving does not fit the new block.
  EXPECT_EQ(restored.lock_count, 0);
  EXPECT_EQ(restored.address, nullptr);
  EXPECT_EQ(ids_of(&restored), (std::vector<int32_t>{rect_, nested_, stray_}));
  DmList nested = dobj_group_list(find(&list_, nested_));
  EXPECT_EQ(ids_of(&nested), (std::vector<int32_t>{text_, inner_stray_}));
  // Saved again, the same bytes come out, but for the unknown kinds that
  // are now the default procedure's.
  Saved again;
  EXPECT_EQ(save(h, &again), 0);
  // Only the sizes are compared, as the kinds of the two stray children may differ.
  EXPECT_EQ(again.bytes.size(), saved.bytes.size());
}

TEST_F(GroupSaveTest, KindsOutsideTheTableGetTheDefaultProcedure) {
  int32_t g = build();
  Saved saved;
  save(g, &saved);
  // The rect child's kind becomes 8, then a kind with a high word.
  for (uint32_t kind : {8u, 0x10001u}) {
    le32_put(saved.bytes.data() + 2 + DML_PROC_OFFSET, kind);
    EXPECT_EQ(restore(g, &saved), 0);
    DisplayObject* o = find(&list_, rect_);
    EXPECT_EQ(o->proc, &dobj_default_proc) << kind;
    // The flags stay as saved here, unlike a child saved as DOBJ_KIND_UNKNOWN, which comes back
    // marked deleted.
    EXPECT_EQ(o->flags, DOBJ_VISIBLE | DRAWMODE_BUFFERED) << kind;
  }
}

TEST_F(GroupSaveTest, ADamagedBlockIsRefusedAsNone) {
  int32_t g = build();
  Saved good;
  save(g, &good);
  const int32_t first = 2;
  const int32_t first_length = le16_get(good.bytes.data() + first);
  const int32_t second = first + first_length + 2;
  // One way to spoil a good block: either a single word is overwritten or the end is cut off.
  struct Damage {
    const char* what;
    int32_t at;    // where a 16-bit word is written; -1: the block is cut
    int32_t word;  // the word, or the length kept
  };
  // The rows cover the block's leading word, a record's length, its back word, the nested block
  // and the end. The length -4 is stored as 0xFFFC, 65532: a record at 2 with that length and a
  // 2-byte back word would end at 65536, which a 16-bit sum would turn into 0.
  const Damage damages[] = {
      {"a leading word", 0, 2},
      {"a length past the block", first, 0x7000},
      {"an odd length", first, first_length + 1},
      {"a length shorter than the header", first, 10},
      {"a back word that disagrees", first + first_length, first_length - 2},
      {"a span not ending at 64 KB", first, -4},
      {"a nested block larger than its record",
       second + static_cast<int32_t>(sizeof(DisplayObject)), 0x7000},
      {"a nested block's back word",
       second + static_cast<int32_t>(sizeof(DisplayObject)) + 4 + 2 + 38, 5},
      {"no terminating word", -1, static_cast<int32_t>(good.bytes.size()) - 2},
      {"cut inside a record", -1, second + 10}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Starts from the good bytes each time, so just one thing is wrong per case.
    Saved bad = good;
    if (d.at < 0) {
      bad.bytes.resize(static_cast<size_t>(d.word));
    } else {
      le16_put(bad.bytes.data() + d.at, static_cast<uint16_t>(d.word));
    }
    // A damaged block gets the same answer as one that could not be had. The old children are gone
    // by then, and the group is left with an empty list and no block.
    EXPECT_EQ(restore(g, &bad), DOM_RESULT_NO_MEMORY);
    DmList children = dobj_group_list(find(&list_, g));
    EXPECT_EQ(children.block, nullptr);
    EXPECT_EQ(children.used, 0);
    // The good block still restores.
    EXPECT_EQ(restore(g, &good), 0);
    EXPECT_NE(find(&list_, text_), nullptr);
  }
  // No block from the reader: 12 when the group had children, else 0.
  Saved empty;
  EXPECT_EQ(restore(g, &empty), DOM_RESULT_NO_MEMORY);
  // The call before has already dropped the children, so this one finds an empty group and has
  // nothing to report.
  EXPECT_EQ(restore(g, &empty), 0);
}

TEST_F(GroupSaveTest, ChildrenSavedWithTheSameIdAreEachRestored) {
  int32_t g = build();
  Saved saved;
  save(g, &saved);
  // The third child (the stray one) takes the first one's id and kind.
  const int32_t first = 2;
  const int32_t second = first + le16_get(saved.bytes.data() + first) + 2;
  const int32_t third = second + le16_get(saved.bytes.data() + second) + 2;
  le32_put(saved.bytes.data() + third + DML_ID_OFFSET, static_cast<uint32_t>(rect_));
  // With the rect kind the third child comes back with noting_proc, the same as the first, instead
  // of the default procedure.
  le32_put(saved.bytes.data() + third + DML_PROC_OFFSET, DOBJ_KIND_RECT);
  EXPECT_EQ(restore(g, &saved), 0);
  DmList children = dobj_group_list(find(&list_, g));
  EXPECT_EQ(ids_of(&children), (std::vector<int32_t>{rect_, nested_, rect_}));
  // The list is walked by hand because a search by id would answer just one of the two equal ids.
  dml_lock(&children);
  for (uint8_t* r = dml_first(&children); r; r = dml_next(r)) {
    const DisplayObject* child = reinterpret_cast<DisplayObject*>(r);
    EXPECT_EQ(child->proc, child->id == rect_ ? &noting_proc : &grpobj_proc);
  }
  dml_unlock(&children);
}

TEST_F(GroupSaveTest, NoMemoryForTheSavedCopyIsReported) {
  int32_t g = build();
  Saved saved;
  // The next allocation, the one for the copy to be saved, fails. The writer must then not be
  // called at all, and the group keeps its children.
  win::global_fail_nth(1);
  EXPECT_EQ(save(g, &saved), DOM_RESULT_NO_MEMORY);
  win::global_fail_nth(0);
  EXPECT_EQ(saved.writes, 0);
  EXPECT_NE(find(&list_, text_), nullptr);
}

// --- The nested search and the class registry --------------------------------------------

int32_t engine_base_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return dobj_default_proc(object, code, message);
}

// The test's engine objects name their real procedure in the first field of
// a 16-byte trailer.
constexpr int32_t kEngineTrailer = 16;
DisplayObjectProc engine_real_proc(const DisplayObject* object) {
  DisplayObjectProc real;
  // The record's length includes the trailer, so the trailer is found by counting back from the
  // end. The pointer is copied with memcpy because it need not be aligned there.
  std::memcpy(&real, reinterpret_cast<const uint8_t*>(object) + object->length - kEngineTrailer,
              sizeof real);
  return real;
}

TEST_F(DobjTest, TheNestedSearchEntersGroupsAndEngineGroups) {
  DmList children;
  dml_init(&children);
  int32_t child = add(&children, object(rc(0, 0, 1, 1)));
  // An engine object: the engine's procedure in front, the group's in its
  // trailer at the record's end.
  constexpr int32_t kTrailer = kEngineTrailer;
  std::vector<uint8_t> r = group_record(children, rc(0, 0, 1, 1));
  r.resize(r.size() + kTrailer);
  // The length must grow with the record, as the trailer is located from it.
  le16_put(r.data(), static_cast<uint16_t>(r.size()));
  DisplayObjectProc base = engine_base_proc, real = grpobj_proc;
  // Replaces the group's procedure in the header; from here on only the trailer tells that this is
  // a group.
  std::memcpy(r.data() + DML_PROC_OFFSET, &base, sizeof base);
  std::memcpy(r.data() + r.size() - kTrailer, &real, sizeof real);
  int32_t engine_group = dobj_insert(&list_, reinterpret_cast<DisplayObject*>(r.data()), 0);
  // The program's own route (the engine's, when it is linked in) comes back
  // afterwards.
  DisplayObjectProc kept_base = nullptr;
  DobjRealProcFn kept_real = nullptr;
  dobj_get_engine_route(&kept_base, &kept_real);
  dobj_set_engine_route(nullptr, nullptr);
  // Without a route the record passes for a plain object, and the search does not look inside.
  EXPECT_EQ(find(&list_, child), nullptr);
  dobj_set_engine_route(engine_base_proc, engine_real_proc);
  ASSERT_NE(find(&list_, child), nullptr);
  EXPECT_EQ(int32_t{find(&list_, child)->id}, child);
  EXPECT_EQ(dobj_real_proc(find(&list_, engine_group)), &grpobj_proc);
  // The route is a global setting that other tests may depend on.
  dobj_set_engine_route(kept_base, kept_real);
  // The fixture's broadcast of DOM_DESTROY does not reach through the
  // engine's procedure: free the children here.
  dml_free(&children);
}

TEST_F(DobjTest, TheRegistryNamesClassesAndKinds) {
  EXPECT_EQ(dobj_kind_of(noting_proc), static_cast<uint32_t>(DOBJ_KIND_RECT));
  EXPECT_EQ(dobj_kind_of(grpobj_proc), static_cast<uint32_t>(DOBJ_KIND_GROUP));
  EXPECT_EQ(dobj_kind_of(stray_proc), DOBJ_KIND_UNKNOWN);
  // The default procedure has a name in the class table but no kind to be saved under.
  EXPECT_EQ(dobj_kind_of(dobj_default_proc), DOBJ_KIND_UNKNOWN);
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_TEXT), &other_proc);
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_UCODE_WINDOW), nullptr);  // a kind no class took yet
  EXPECT_EQ(dobj_proc_of_kind(8), nullptr);
  EXPECT_EQ(dobj_proc_of_kind(DOBJ_KIND_UNKNOWN), nullptr);
  EXPECT_STREQ(dobj_class_name(noting_proc), "rect");
  EXPECT_STREQ(dobj_class_name(grpobj_proc), "group");
  EXPECT_STREQ(dobj_class_name(dobj_default_proc), "default");
  EXPECT_STREQ(dobj_class_name(stray_proc), "?");
  // Gives the class a name for the display channel only; its kind stays unknown.
  dobj_register_class(stray_proc, "stray");
  EXPECT_STREQ(dobj_class_name(stray_proc), "stray");
  EXPECT_EQ(dobj_kind_of(stray_proc), DOBJ_KIND_UNKNOWN);
}

// --- The display channel ------------------------------------------------------------------

TEST_F(DobjTest, TheDisplayChannelTellsEachStep) {
  win::HDC dc = win::GetDC(window_);
  // Declared outside the lambda because the expected text is built from the ids afterwards.
  int32_t a = 0, b = 0;
  std::string text = traced([&] {
    a = add(&list_, object(rc(1, 2, 3, 4)));
    // Not visible, so the draw pass tells it that it was skipped and the channel writes a skip
    // line.
    b = add(&list_, object(rc(5, 6, 7, 8), DRAWMODE_BUFFERED, other_proc));
    dobj_draw_pass(&list_, DRAWMODE_BUFFERED, 0, dc);
    dobj_replace(&list_, b, a);
    dobj_erase(find(&list_, a));
    // After the restacking the list is the copy of b, then a, then b's old record. The purge from
    // the front thus takes out a first and the old record second.
    dobj_purge(&list_, DOBJ_PURGE_FROM_FRONT);
    dobj_depth_changed(8, 24);
  });
  win::ReleaseDC(window_, dc);
  const std::string sa = std::to_string(a), sb = std::to_string(b);
  // The copy was inserted with the next free id, one above b, and the exchange gave that id to the
  // old record.
  const std::string old_b = std::to_string(b + 1);  // the old record's id after the exchange
  EXPECT_EQ(text, "display: add " + sa + " rect 1,2,3,4\n" +      //
                      "display: add " + sb + " text 5,6,7,8\n" +  //
                      "display: draw " + sa + " rect\n" +         //
                      "display: skip " + sb + "\n" +              //
                      "display: restack " + sb + " " + sa + "\n" + "display: erase " + sa +
                      "\n" +                           //
                      "display: purge " + sa + "\n" +  //
                      "display: purge " + old_b + "\n" + "display: depth 8 24\n");
}

// --- The background -------------------------------------------------------------------------

TEST_F(DobjTest, TheBackgroundIsFilledWithItsBrushOrWhite) {
  win::HDC screen = win::GetDC(0);
  win::HDC dc = win::CreateCompatibleDC(screen);
  // Made from the screen's context: a new memory context holds a monochrome bitmap, and one
  // compatible with it could not show colours.
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 4, 4);
  win::ReleaseDC(0, screen);
  win::HGDIOBJ old = win::SelectObject(dc, bitmap);
  win::RECT all = rc(0, 0, 4, 4);
  // Starts from black, so that a pixel outside the list can be seen to stay untouched.
  win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
  // Covers the pixels 1 and 2 in both directions: 1,1 is painted and 0,0 is not.
  RectList list = rlist_add(rc(1, 1, 3, 3), 0);
  dobj_fill_background(list, dc);
  // No colour has been set yet, so the fill is white. The mask leaves just the three colour bytes.
  EXPECT_EQ(win::GetPixel(dc, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(win::GetPixel(dc, 0, 0) & 0xFFFFFF, 0u);
  dobj_clear_update_pending();
  // The lowest byte of a colour value is red, so this is pure red.
  dobj_set_background_color(0x0000FF);
  EXPECT_EQ(dobj_background_color(), 0x0000FFu);
  EXPECT_EQ(dobj_update_pending(), 1);  // the presentation is drawn again
  // The same list is used for all three fills, since filling does not use it up.
  dobj_fill_background(list, dc);
  EXPECT_EQ(win::GetPixel(dc, 2, 2) & 0xFFFFFF, 0x0000FFu);
  // Gives up the brush of the set colour; filling still works afterwards and goes back to white.
  dobj_term();
  dobj_fill_background(list, dc);
  EXPECT_EQ(win::GetPixel(dc, 2, 2) & 0xFFFFFF, 0xFFFFFFu);
  // The bitmap must be out of the context before it can be deleted.
  win::SelectObject(dc, old);
  win::DeleteObject(bitmap);
  win::DeleteDC(dc);
}

}  // namespace
