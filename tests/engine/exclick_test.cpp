#include "engine/exclick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/screen.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exstubs.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "tests/engine/mouse_fixture.h"
#include "tests/engine/raw_responses.h"
#include "tests/engine/stepper_fixture.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/user/user.h"

namespace {

using pgn_test::Heard;

std::vector<std::pair<int32_t, int32_t>> after_calls;
void note_after(int32_t first, int32_t second) { after_calls.push_back({first, second}); }
std::vector<Heard> lent;
void lent_move(win::POINT p) { lent.push_back({1, p.x, p.y, 0}); }
void lent_release(win::POINT p) { lent.push_back({2, p.x, p.y, 0}); }

class ExclickTest : public pgn_test::MouseFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    after_calls.clear();
    lent.clear();
    ASSERT_NO_FATAL_FAILURE(open_presentation("ExclickTest", pgn_test::ProbeNotes::all));
  }
  void TearDown() override {
    close_presentation();
    StepperFixture::TearDown();
  }

  // Runs the piece up to the Wait icon, which waits for a click.
  void run_to_wait() {
    run();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
  }
  static int32_t integer(int16_t variable) { return sysvar_get_input(variable, 0); }
  static std::string text(int16_t variable) {
    Value v;
    ev_clear_value(&v);
    sysvar_get(0, variable, 0, &v);
    const char* chars = exvar_lock_data(&v);
    std::string out = chars ? chars : "";
    exvar_unlock_data(&v);
    ev_free_value(&v);
    return out;
  }
  // Icon 7's object's bounds: left, top, right, bottom.
  std::vector<int> bounds() {
    win::RECT b{};
    exobj_get_rect(0, id(7), &b);
    return {b.left, b.top, b.right, b.bottom};
  }

  static constexpr int16_t kClickX = 8237, kClickY = 8238, kDoubleClick = 8315,
                           kObjectClicked = 8350, kLastObjectClicked = 8323, kObjectMoved = 8327;
};

// An object that takes the press holds the mouse: it follows the moves and
// hears the release, after which the callback its press set runs once. The
// click variables name the press.
TEST_F(ExclickTest, AnObjectThatTakesThePressHoldsTheMouse) {
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  taken = {DOM_MOUSE_DOWN};
  mouse(win::WM_LBUTTONDBLCLK, 20, 30);
  EXPECT_EQ(exclick_state(), EXCLICK_OBJECT);
  EXPECT_EQ(win::GetCapture(), window_);
  exclick_set_after_release(note_after, 5, 9);
  mouse(win::WM_MOUSEMOVE, 80, 90);
  mouse(win::WM_LBUTTONUP, 81, 91);
  EXPECT_EQ(heard, (std::vector<Heard>{{DOM_MOUSE_DOWN, 20, 30, 1},
                                       {DOM_MOUSE_TRACK, 80, 90, 0},
                                       {DOM_MOUSE_UP, 81, 91, 0}}));
  EXPECT_EQ(after_calls, (std::vector<std::pair<int32_t, int32_t>>{{5, 9}}));
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(integer(kClickX), 20);
  EXPECT_EQ(integer(kClickY), 30);
  EXPECT_EQ(integer(kDoubleClick), 1);
  EXPECT_EQ(text(kObjectClicked), "Picture");
  EXPECT_EQ(text(kLastObjectClicked), "Picture");
  // A press on nothing empties ObjectClicked and keeps LastObjectClicked.
  mouse(win::WM_LBUTTONDOWN, 200, 200);
  mouse(win::WM_LBUTTONUP, 200, 200);
  EXPECT_EQ(text(kObjectClicked), "");
  EXPECT_EQ(text(kLastObjectClicked), "Picture");
  EXPECT_EQ(integer(kDoubleClick), 0);
  EXPECT_EQ(after_calls.size(), 1u);
}

// ClickSeconds counts from the last press, also from one at tick 0.
TEST_F(ExclickTest, ClickSecondsCountsFromAPressAtTickZero) {
  constexpr int16_t kClickSeconds = 8249;
  win::clock_virtual_set(0);
  mouse(win::WM_LBUTTONDOWN, 200, 200);
  mouse(win::WM_LBUTTONUP, 200, 200);
  uint32_t ticks = 1;
  exclick_get_last_click(nullptr, &ticks, nullptr);
  ASSERT_EQ(ticks, 0u);
  win::clock_virtual_advance(2500);
  Value v;
  ev_clear_value(&v);
  sysvar_get(0, kClickSeconds, 0, &v);
  EXPECT_DOUBLE_EQ(ev_get_real(&v), 2.5);
  ev_free_value(&v);
}

// A plain click reaches the waiting node at its release, however far the
// pointer went, unless the pressed icon was made non-movable (field 3
// clear) or nothing was pressed: then a move of more than 5 pixels makes
// it no click (a drag's end for the object).
TEST_F(ExclickTest, AClickOrADragEndAtTheRelease) {
  struct Case {
    const char* what;
    bool pressed_on_object;
    int16_t field3;
    int dx, dy;
    bool click;  // the Wait ends
  } cases[] = {
      {"field 3 clear, 6 pixels", true, 0, 6, 0, false},
      {"field 3 clear, 5 pixels", true, 0, 3, 4, true},
      {"field 3 set, far", true, 1, 100, 80, true},
      {"nothing pressed, still", false, 0, 0, 0, true},
      {"nothing pressed, 6 pixels", false, 0, 0, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exkernel_reset();
    run_to_wait();
    heard.clear();
    exobj_erase(id(7), EXOBJ_KIND_CONTENT);
    ASSERT_NE(probe({10, 10, 60, 50}), 0);
    exdata_set_field(id(7), 3, c.field3);
    const int x = c.pressed_on_object ? 20 : 150, y = c.pressed_on_object ? 20 : 150;
    mouse(win::WM_LBUTTONDOWN, x, y);
    EXPECT_EQ(exclick_state(), c.field3 ? EXCLICK_CLICK : EXCLICK_CLICK_MOVE);
    mouse(win::WM_MOUSEMOVE, x + c.dx, y + c.dy);
    mouse(win::WM_LBUTTONUP, x + c.dx, y + c.dy);
    EXPECT_EQ(exkernel_state() != STEP_WAITING, c.click);
    std::vector<Heard> expected;
    if (c.pressed_on_object) expected.push_back({DOM_MOUSE_DOWN, int16_t(x), int16_t(y), 0});
    if (c.pressed_on_object && !c.click)
      expected.push_back({DOM_DRAG_END, int16_t(x + c.dx), int16_t(y + c.dy), 0});
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(win::GetCapture(), 0u);
  }
}

// The right and middle buttons: the object under the press hears the down
// code (a double click with its flag) and, when it took it, the up code;
// one that did not take the press hears no release.
TEST_F(ExclickTest, TheOtherButtonsReachTheObjectUnderThePress) {
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  taken = {DOM_RBUTTON_DOWN};
  mouse(win::WM_RBUTTONDBLCLK, 15, 25);
  EXPECT_EQ(win::GetCapture(), window_);
  mouse(win::WM_RBUTTONUP, 90, 95);
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_MBUTTONDOWN, 16, 26);
  mouse(win::WM_MBUTTONUP, 17, 27);
  mouse(win::WM_RBUTTONDOWN, 200, 200);  // nothing there
  mouse(win::WM_RBUTTONUP, 200, 200);
  EXPECT_EQ(heard, (std::vector<Heard>{{DOM_RBUTTON_DOWN, 15, 25, 1},
                                       {DOM_RBUTTON_UP, 90, 95, 0},
                                       {DOM_MBUTTON_DOWN, 16, 26, 0}}));
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
}

// A movable display kept inside the window (option 3) follows the pointer
// with its grab offset and never leaves the window; the drop reports the
// move in ObjectMoved and ends the drag at the object's centre.
TEST_F(ExclickTest, AMovableDisplayIsDraggedInsideTheWindow) {
  run_to_wait();
  nd_set_attr(id(7), ND_FIELD_COMMON_BITS + 3, nd_bits(0xC0, 6) << 16 | 3);
  ASSERT_EQ(nd_get_attr(1, 7, ND_FIELD_COMMON_BITS + 3, nd_bits(0xC0, 6)), 3);
  ASSERT_NE(probe({10, 10, 50, 30}), 0);
  exdata_set_field(id(7), 2, 1);
  mouse(win::WM_LBUTTONDOWN, 20, 15);
  mouse(win::WM_LBUTTONUP, 20, 15);
  EXPECT_EQ(text(kObjectMoved), "");   // dropped where it was
  mouse(win::WM_LBUTTONDOWN, 20, 15);  // 10 left and 5 above the centre
  EXPECT_EQ(exclick_state(), EXCLICK_DRAG);
  mouse(win::WM_MOUSEMOVE, 100, 100);
  EXPECT_EQ(bounds(), (std::vector<int>{90, 95, 130, 115}));
  mouse(win::WM_MOUSEMOVE, 1000, -400);
  EXPECT_EQ(bounds(), (std::vector<int>{280, 0, 320, 20}));
  mouse(win::WM_LBUTTONUP, 1000, -400);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(heard.back(), (Heard{DOM_DRAG_END, 300, 10, 0}));
  EXPECT_EQ(text(kObjectMoved), "Picture");
  EXPECT_EQ(exkernel_state(), STEP_WAITING);  // a drop is no click
}

// Kept inside the window, an object of any size, odd ones too, reaches
// each edge of the 320 x 240 client area and goes no further.
TEST_F(ExclickTest, AnyObjectKeptInsideTheWindowStopsAtItsEdges) {
  run_to_wait();
  nd_set_attr(id(7), ND_FIELD_COMMON_BITS + 3, nd_bits(0xC0, 6) << 16 | 3);
  exdata_set_field(id(7), 2, 1);
  struct Case {
    int width, height;
    std::vector<int> top_left, bottom_right;
  } cases[] = {
      {40, 20, {0, 0, 40, 20}, {280, 220, 320, 240}},
      {41, 21, {0, 0, 41, 21}, {279, 219, 320, 240}},
      {1, 1, {0, 0, 1, 1}, {319, 239, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    exobj_erase(id(7), EXOBJ_KIND_CONTENT);
    ASSERT_NE(probe({10, 10, int16_t(10 + c.width), int16_t(10 + c.height)}), 0);
    const int x = 10 + c.width / 2, y = 10 + c.height / 2;  // the centre: no grab offset
    mouse(win::WM_LBUTTONDOWN, x, y);
    ASSERT_EQ(exclick_state(), EXCLICK_DRAG);
    mouse(win::WM_MOUSEMOVE, 1000, 1000);
    EXPECT_EQ(bounds(), c.bottom_right);
    mouse(win::WM_MOUSEMOVE, -1000, -1000);
    EXPECT_EQ(bounds(), c.top_left);
    mouse(win::WM_LBUTTONUP, -1000, -1000);
  }
}

// An object left of the origin whose edges sum to an odd number is
// grabbed at its centre rounded down, as it is placed: it follows the
// pointer by the pointer's own move, no pixel more.
TEST_F(ExclickTest, AnObjectLeftOfTheOriginFollowsThePointerExactly) {
  run_to_wait();
  ASSERT_NE(probe({-11, 10, 0, 21}), 0);
  exdata_set_field(id(7), 2, 1);
  mouse(win::WM_LBUTTONDOWN, -6, 15);  // the centre
  ASSERT_EQ(exclick_state(), EXCLICK_DRAG);
  mouse(win::WM_MOUSEMOVE, -4, 16);
  EXPECT_EQ(bounds(), (std::vector<int>{-9, 11, 2, 22}));
  mouse(win::WM_LBUTTONUP, -4, 16);
}

// Objects asking for it hear the pointer come, stay and go while no
// button is down.
TEST_F(ExclickTest, HoverMessagesFollowThePointer) {
  ASSERT_NE(probe({10, 10, 60, 50}, DOBJ_MOUSE_OVER), 0);
  mouse(win::WM_MOUSEMOVE, 5, 5);
  mouse(win::WM_MOUSEMOVE, 20, 20);
  mouse(win::WM_MOUSEMOVE, 21, 22);
  mouse(win::WM_MOUSEMOVE, 100, 100);
  EXPECT_EQ(heard, (std::vector<Heard>{{DOM_MOUSE_ENTER, 20, 20, 0},
                                       {DOM_MOUSE_WITHIN, 21, 22, 0},
                                       {DOM_MOUSE_LEAVE, 100, 100, 0}}));
}

// A lent capture hears every move and the release once; losing the
// activation ends it as a release at the last point, and an object that
// held the mouse then hears its release away from itself (a button must not
// press) without the callback.
TEST_F(ExclickTest, LosingTheCaptureEndsWhatThePressBegan) {
  exclick_capture(lent_release, lent_move);
  EXPECT_EQ(win::GetCapture(), window_);
  mouse(win::WM_MOUSEMOVE, 30, 40);
  mouse(win::WM_LBUTTONUP, 31, 41);
  exclick_capture(lent_release, lent_move);
  mouse(win::WM_MOUSEMOVE, 50, 60);
  win::LRESULT result = 0;
  ex_pres_wndproc(window_, 0x464, 0, 0, &result);  // the presentation is deactivated
  EXPECT_EQ(lent,
            (std::vector<Heard>{{1, 30, 40, 0}, {2, 31, 41, 0}, {1, 50, 60, 0}, {2, 50, 60, 0}}));
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);

  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  taken = {DOM_MOUSE_DOWN};
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  exclick_set_after_release(note_after, 1, 2);
  mouse(win::WM_MOUSEMOVE, 25, 26);
  ex_pres_wndproc(window_, win::WM_CANCELMODE, 0, 0, &result);
  EXPECT_EQ(codes(), (std::vector<int16_t>{DOM_MOUSE_DOWN, DOM_MOUSE_TRACK, DOM_MOUSE_UP}));
  EXPECT_EQ(heard.back(), (Heard{DOM_MOUSE_UP, 9, 9, 0}));
  EXPECT_TRUE(after_calls.empty());
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
}

// A press while another is in progress ends the earlier one as a release
// at the new point.
TEST_F(ExclickTest, APressEndsTheOneInProgress) {
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  taken = {DOM_MOUSE_DOWN};
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  mouse(win::WM_LBUTTONDOWN, 30, 35);
  EXPECT_EQ(heard, (std::vector<Heard>{{DOM_MOUSE_DOWN, 20, 20, 0},
                                       {DOM_MOUSE_UP, 30, 35, 0},
                                       {DOM_MOUSE_DOWN, 30, 35, 0}}));
  EXPECT_EQ(exclick_state(), EXCLICK_OBJECT);
}

// Lending the mouse ends the press in progress as a loss of the capture
// would (the object hears its release away from itself); a lender that
// stops ends its loan without its callback.
TEST_F(ExclickTest, ALoanEndsThePressInProgressAndItsLenderMayEndIt) {
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  taken = {DOM_MOUSE_DOWN};
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  ASSERT_EQ(exclick_state(), EXCLICK_OBJECT);
  lent.clear();
  exclick_capture(lent_release, lent_move);
  EXPECT_EQ(codes(), (std::vector<int16_t>{DOM_MOUSE_DOWN, DOM_MOUSE_UP}));
  EXPECT_EQ(heard.back(), (Heard{DOM_MOUSE_UP, 9, 9, 0}));
  EXPECT_EQ(exclick_state(), EXCLICK_LENT);
  mouse(win::WM_MOUSEMOVE, 30, 40);
  exclick_end_loan(lent_move);  // not the loan's release: nothing
  EXPECT_EQ(exclick_state(), EXCLICK_LENT);
  exclick_end_loan(lent_release);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_LBUTTONUP, 31, 41);
  EXPECT_EQ(lent, (std::vector<Heard>{{1, 30, 40, 0}}));
  EXPECT_EQ(codes(), (std::vector<int16_t>{DOM_MOUSE_DOWN, DOM_MOUSE_UP}));
}

// The right and middle trackers and a press that moved away from its
// object lose the focus as the left button's states do: each object hears
// its release away from itself (or, moved away from, its drag's end at the
// last point) once, and no later release reaches it.
TEST_F(ExclickTest, LosingTheFocusEndsTheTrackersAndAMovedPress) {
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  exdata_set_field(id(7), 3, 0);
  taken = {DOM_RBUTTON_DOWN, DOM_MBUTTON_DOWN};
  mouse(win::WM_RBUTTONDOWN, 15, 25);
  mouse(win::WM_MBUTTONDOWN, 16, 26);
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  mouse(win::WM_MOUSEMOVE, 40, 40);  // more than 5 pixels: no click
  win::LRESULT result = 0;
  ex_pres_wndproc(window_, win::WM_KILLFOCUS, 0, 0, &result);
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_RBUTTONUP, 20, 20);
  mouse(win::WM_MBUTTONUP, 20, 20);
  mouse(win::WM_LBUTTONUP, 20, 20);
  EXPECT_EQ(heard, (std::vector<Heard>{{DOM_RBUTTON_DOWN, 15, 25, 0},
                                       {DOM_MBUTTON_DOWN, 16, 26, 0},
                                       {DOM_MOUSE_DOWN, 20, 20, 0},
                                       {DOM_RBUTTON_UP, 9, 9, 0},
                                       {DOM_MBUTTON_UP, 9, 9, 0},
                                       {DOM_DRAG_END, 40, 40, 0}}));
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
}

// A double click that matches nothing starts no drag of a movable object
// and holds no capture; a press on a response's button object (kind 1)
// that it does not take judges nothing and starts no drag either. Neither
// is a click for the Wait.
TEST_F(ExclickTest, ADoubleClickOrAButtonObjectStartsNoDrag) {
  run_to_wait();
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  exdata_set_field(id(7), 2, 1);
  mouse(win::WM_LBUTTONDBLCLK, 20, 20);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_MOUSEMOVE, 100, 100);
  EXPECT_EQ(bounds(), (std::vector<int>{10, 10, 60, 50}));
  mouse(win::WM_LBUTTONUP, 100, 100);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);

  DisplayObject record{};
  record.length = static_cast<int16_t>(sizeof record);
  record.flags = DOBJ_VISIBLE;
  record.bounds = {200, 200, 240, 220};
  ASSERT_NE(exobj_create(&record, probe_proc, 1, id(8), 0, 0), 0);
  exdata_set_field(id(8), 2, 1);
  heard.clear();
  mouse(win::WM_LBUTTONDOWN, 210, 210);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_LBUTTONUP, 210, 210);
  EXPECT_EQ(codes(), (std::vector<int16_t>{DOM_MOUSE_DOWN}));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
}

// An object that took the press and is erased before the release hears
// nothing more; the callback its press set still runs.
TEST_F(ExclickTest, APressedObjectErasedBeforeTheReleaseHearsNothing) {
  ASSERT_NE(probe({10, 10, 60, 50}), 0);
  taken = {DOM_MOUSE_DOWN};
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  exclick_set_after_release(note_after, 3, 4);
  exobj_erase(id(7), EXOBJ_KIND_CONTENT);
  mouse(win::WM_MOUSEMOVE, 25, 25);
  mouse(win::WM_LBUTTONUP, 25, 25);
  EXPECT_EQ(codes(), (std::vector<int16_t>{DOM_MOUSE_DOWN}));
  EXPECT_EQ(after_calls, (std::vector<std::pair<int32_t, int32_t>>{{3, 4}}));
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
}

// --- Hot spots ----------------------------------------------------------------------------

// The piece run up to its interaction's wait, with the task list running.
class ExclickWaitingTest : public ExclickTest {
 protected:
  void SetUp() override {
    ExclickTest::SetUp();
    ASSERT_EQ(task_init(), 1);
    run_to_wait();
  }
  void TearDown() override {
    ExclickTest::TearDown();
    task_term();
  }
};

// Interaction 7 waits with a highlighted hot spot (10) and a plain one (11).
class ExclickHotSpotTest : public ExclickWaitingTest {
 protected:
  void build(pk::Piece& p) override {
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 0, 10, "Q");
    spot(p, 10, 11, {100, 50, 200, 80}, kHighlight, "Yes");
    spot(p, 11, 0, {100, 100, 200, 130}, 0, "Plain");
  }
  static void spot(pk::Piece& p, int16_t number, int16_t next, win::RECT area, uint8_t byte11,
                   const char* title) {
    pk::Bytes bytes = raw_responses::area(area.left, area.top, area.right, area.bottom);
    bytes[11] = byte11;
    raw_responses::response(p, number, RESP_HOT_SPOT, 7, next, bytes, title);
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExclickWaitingTest::SetUp());
    ASSERT_EQ(extask_add(TASK_CONDITION, 0, id(7), 1), 1);
    before_ = pixel(101, 51);
  }
  win::COLORREF pixel(int x, int y) {
    win::HDC dc = win::GetDC(window_);
    const win::COLORREF c = win::GetPixel(dc, x, y);
    win::ReleaseDC(window_, dc);
    return c;
  }
  static bool tasks_run() {
    int16_t enabled = -1;
    extask_find(TASK_CONDITION, 0, id(7), nullptr, &enabled);
    return enabled == 1;
  }
  bool highlighted() { return pixel(101, 51) != before_; }

  static constexpr uint8_t kHighlight = 0x40;  // class byte 11 bit 6
  win::COLORREF before_ = 0;
};

// A quick click on a highlighted hot spot shows the highlight, with every
// engine task held, for 150 ms after the press before the response is
// entered; only the area shrunk by a pixel is inverted.
TEST_F(ExclickHotSpotTest, AHighlightShowsForAtLeast150Ms) {
  const uint32_t pressed = win::clock_now_uncounted();
  const win::COLORREF edge = pixel(100, 50);
  mouse(win::WM_LBUTTONDOWN, 150, 60);
  EXPECT_EQ(exclick_state(), EXCLICK_HILITE);
  EXPECT_TRUE(highlighted());
  EXPECT_EQ(pixel(100, 50), edge);
  EXPECT_FALSE(tasks_run());
  EXPECT_EQ(win::GetCapture(), window_);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  mouse(win::WM_LBUTTONUP, 150, 60);
  EXPECT_GE(win::clock_now_uncounted() - pressed, EXCLICK_HILITE_MS);
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(tasks_run());
  EXPECT_NE(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
}

// Moving out takes the highlight away and moving back in shows it again;
// a release outside matches nothing and only lets the tasks run.
TEST_F(ExclickHotSpotTest, OutAndBackInBeforeTheRelease) {
  struct Case {
    const char* what;
    std::vector<win::POINT> moves;
    bool highlighted;  // before the release
    bool branched;
  } cases[] = {
      {"in", {{160, 70}}, true, true},
      {"out", {{250, 60}}, false, false},
      {"out and back in", {{250, 60}, {99, 60}, {199, 79}}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mouse(win::WM_LBUTTONDOWN, 150, 60);
    for (const win::POINT& p : c.moves) mouse(win::WM_MOUSEMOVE, p.x, p.y);
    EXPECT_EQ(highlighted(), c.highlighted);
    EXPECT_EQ(exclick_hilite_shown(), c.highlighted ? 1 : 0);
    mouse(win::WM_LBUTTONUP, c.moves.back().x, c.moves.back().y);
    EXPECT_FALSE(highlighted());
    EXPECT_TRUE(tasks_run());
    EXPECT_EQ(exkernel_state() != STEP_WAITING, c.branched);
    if (c.branched) break;
  }
}

// A held hot spot that loses the capture or the activation ends as a
// release outside; the tasks run again only when the engine is not paused.
TEST_F(ExclickHotSpotTest, AHeldHotSpotThatLosesTheCaptureMatchesNothing) {
  win::LRESULT result = 0;
  mouse(win::WM_LBUTTONDOWN, 150, 60);
  ex_pres_wndproc(window_, 0x464, 0, 0, &result);  // deactivated
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(tasks_run());
  EXPECT_EQ(exkernel_state(), STEP_WAITING);

  mouse(win::WM_LBUTTONDOWN, 150, 60);
  exkernel_paused = 1;
  ex_pres_wndproc(window_, win::WM_CANCELMODE, 0, 0, &result);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_FALSE(highlighted());
  EXPECT_FALSE(tasks_run());
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  exkernel_paused = 0;
  extask_set_running(1);

  // Losing the focus is the same.
  mouse(win::WM_LBUTTONDOWN, 150, 60);
  ex_pres_wndproc(window_, win::WM_KILLFOCUS, 0, 0, &result);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_FALSE(highlighted());
  EXPECT_TRUE(tasks_run());
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_LBUTTONUP, 150, 60);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);

  // Another window took the capture: the next move ends the hold.
  mouse(win::WM_LBUTTONDOWN, 150, 60);
  win::ReleaseCapture();
  mouse(win::WM_MOUSEMOVE, 150, 61);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_FALSE(highlighted());
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
}

// A pause ends a held hot spot as a release outside (its release is not
// heard while paused): after the resume a press elsewhere branches on
// nothing, and the tasks run again.
TEST_F(ExclickHotSpotTest, APauseEndsAHeldHotSpot) {
  mouse(win::WM_LBUTTONDOWN, 150, 60);
  ASSERT_EQ(exclick_state(), EXCLICK_HILITE);
  ex_pause(EX_PAUSE);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_FALSE(highlighted());
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_FALSE(tasks_run());
  mouse(win::WM_LBUTTONUP, 150, 60);  // not heard
  ex_pause(EX_RESUME);
  EXPECT_TRUE(tasks_run());
  mouse(win::WM_LBUTTONDOWN, 300, 200);
  mouse(win::WM_LBUTTONUP, 300, 200);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_FALSE(highlighted());
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
}

// A hot spot without the highlight option branches at the press; its
// release does nothing more. A hot key's flash shows the highlight for
// 150 ms and takes it away.
TEST_F(ExclickHotSpotTest, APlainHotSpotBranchesAtThePress) {
  const uint32_t start = win::clock_now_uncounted();
  exbutton_flash_highlight(id(10));
  EXPECT_GE(win::clock_now_uncounted() - start, EXCLICK_HILITE_MS);
  EXPECT_FALSE(highlighted());
  mouse(win::WM_LBUTTONDOWN, 150, 110);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_NE(exkernel_state(), STEP_WAITING);
  mouse(win::WM_LBUTTONUP, 150, 110);
  EXPECT_EQ(win::GetCapture(), 0u);
}

// --- Drops ---------------------------------------------------------------------------------

// Interaction 9 waits with a target area (10) that takes any object
// dropped inside 200,150-300,220; icon 7's display is movable.
class ExclickDropTest : public ExclickWaitingTest {
 protected:
  void build(pk::Piece& p) override {
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_DISPLAY, pk::kRootNode, 9, 0, "Picture");
    pk::add_icon(p, 9, ND_INTERACTION, pk::kRootNode, 0, 10, "Q");
    pk::Bytes here = raw_responses::area(200, 150, 300, 220);
    here[9] = 0x20;  // any object
    raw_responses::response(p, 10, RESP_TARGET_AREA, 9, 0, here, "Here");
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExclickWaitingTest::SetUp());
    ASSERT_NE(probe({10, 10, 50, 30}), 0);
    exdata_set_field(id(7), 2, 1);
  }
};

// A drop is judged at the centre of the dropped object: outside the target
// area nothing matches; inside, the interaction's ObjectMatched names the
// object and the response is entered.
TEST_F(ExclickDropTest, ADropIsJudgedAtTheObjectsCentre) {
  mouse(win::WM_LBUTTONDOWN, 20, 20);  // 10 left of the centre
  mouse(win::WM_MOUSEMOVE, 185, 185);
  mouse(win::WM_LBUTTONUP, 185, 185);  // centred at 195,185
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exbrdata_get_object_matched(id(9)), 0u);
  mouse(win::WM_LBUTTONDOWN, 185, 185);
  mouse(win::WM_MOUSEMOVE, 195, 185);
  mouse(win::WM_LBUTTONUP, 195, 185);  // centred at 205,185
  EXPECT_EQ(exbrdata_get_object_matched(id(9)), id(7));
  EXPECT_NE(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(text(kObjectMoved), "Picture");
}

// A drag that loses the focus, or whose capture another window takes,
// ends where the object is: its move is noted and it hears its drag's end,
// but nothing was dropped, so nothing is judged, even over the target area.
TEST_F(ExclickDropTest, ADragThatLosesTheCaptureJudgesNothing) {
  mouse(win::WM_LBUTTONDOWN, 20, 20);  // 10 left of the centre
  mouse(win::WM_MOUSEMOVE, 240, 185);  // centred at 250,185
  win::LRESULT result = 0;
  ex_pres_wndproc(window_, win::WM_KILLFOCUS, 0, 0, &result);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(heard.back(), (Heard{DOM_DRAG_END, 250, 185, 0}));
  EXPECT_EQ(bounds(), (std::vector<int>{230, 175, 270, 195}));
  EXPECT_EQ(text(kObjectMoved), "Picture");
  mouse(win::WM_LBUTTONUP, 240, 185);
  EXPECT_EQ(exbrdata_get_object_matched(id(9)), 0u);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);

  const size_t before = heard.size();
  mouse(win::WM_LBUTTONDOWN, 250, 185);
  ASSERT_EQ(exclick_state(), EXCLICK_DRAG);
  win::ReleaseCapture();  // another window took it
  mouse(win::WM_MOUSEMOVE, 260, 190);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(bounds(), (std::vector<int>{230, 175, 270, 195}));
  ASSERT_EQ(heard.size(), before + 2);
  EXPECT_EQ(heard.back(), (Heard{DOM_DRAG_END, 250, 185, 0}));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
}

// A pause ends a drag as a release while paused does: the drag stops where
// the object is and nothing is judged; after the resume a move is no drag.
TEST_F(ExclickDropTest, APauseEndsADrag) {
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  mouse(win::WM_MOUSEMOVE, 240, 185);
  ex_pause(EX_PAUSE);
  EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
  EXPECT_EQ(win::GetCapture(), 0u);
  mouse(win::WM_LBUTTONUP, 240, 185);  // not heard
  ex_pause(EX_RESUME);
  mouse(win::WM_MOUSEMOVE, 100, 100);
  EXPECT_EQ(bounds(), (std::vector<int>{230, 175, 270, 195}));
  EXPECT_EQ(exbrdata_get_object_matched(id(9)), 0u);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
}

// --- Hot objects ---------------------------------------------------------------------------

// Interaction 9 waits with a highlighted hot object (10) listing the
// displays of icons 7 and 8.
class ExclickHotObjectTest : public ExclickWaitingTest {
 protected:
  void build(pk::Piece& p) override {
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_DISPLAY, pk::kRootNode, 8, 0, "Picture");
    pk::add_icon(p, 8, ND_DISPLAY, pk::kRootNode, 9, 0, "Other");
    pk::add_icon(p, 9, ND_INTERACTION, pk::kRootNode, 0, 10, "Q");
    pk::Icon& r = pk::add_icon(p, 10, ND_MAP, 9, 0, 0, "Which");
    r.cls = RESP_HOT_OBJECT;
    r.class_part.assign(static_cast<size_t>(pk::class_part_size(RESP_HOT_OBJECT)), 0);
    r.class_part[11] = 0x40;  // highlight
    pk::Bytes list(8, 0);
    le16_put(list.data(), 7);
    le16_put(list.data() + 4, 8);
    r.props.push_back({EXANSWER_ITEM_HOT_OBJECTS, list});
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExclickWaitingTest::SetUp());
    ASSERT_NE(probe({10, 10, 60, 50}), 0);
    DisplayObject record{};
    record.length = static_cast<int16_t>(sizeof record);
    record.flags = DOBJ_VISIBLE;
    record.bounds = {100, 100, 140, 120};
    ASSERT_NE(exobj_create(&record, probe_proc, EXOBJ_KIND_CONTENT, id(8), 0, 0), 0);
  }
  static size_t hilites() {
    size_t n = 0;
    for (const Heard& h : heard) n += h.code == DOM_HILITE;
    return n;
  }
};

// A press on a listed object highlights every listed object and holds
// them; the held area is the union of their bounds, so the pointer between
// them stays inside. Out and back in toggles the highlight; the release
// takes it away, names the pressed object in ObjectMatched and branches.
TEST_F(ExclickHotObjectTest, AHighlightedHotObjectHoldsItsListedObjects) {
  mouse(win::WM_LBUTTONDOWN, 20, 20);
  ASSERT_EQ(exclick_state(), EXCLICK_HILITE);
  EXPECT_EQ(hilites(), 2u);
  mouse(win::WM_MOUSEMOVE, 120, 60);  // between the two: inside the union
  EXPECT_EQ(hilites(), 2u);
  mouse(win::WM_MOUSEMOVE, 139, 119);
  EXPECT_EQ(hilites(), 2u);
  mouse(win::WM_MOUSEMOVE, 140, 60);  // right of it
  EXPECT_EQ(hilites(), 4u);
  EXPECT_EQ(exclick_hilite_shown(), 0);
  mouse(win::WM_MOUSEMOVE, 30, 30);
  EXPECT_EQ(hilites(), 6u);
  EXPECT_EQ(exbrdata_get_object_matched(id(9)), 0u);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  mouse(win::WM_LBUTTONUP, 30, 30);
  EXPECT_EQ(hilites(), 8u);
  EXPECT_EQ(exclick_hilite_shown(), 0);
  EXPECT_EQ(exbrdata_get_object_matched(id(9)), id(7));
  EXPECT_NE(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(win::GetCapture(), 0u);
}

}  // namespace
