#include "engine/exwind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/stub.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/dobj.h"
#include "display/fx.h"
#include "display/objshape.h"
#include "display/pig_draw.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/traced.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::StepperFixture;
using pgn_test::traced;

// A test class of engine objects: it fills its bounds in the colour it
// keeps, saves and restores that colour as its state (tag 7), and takes
// or refuses activation.
constexpr int16_t kMarkedClass = EXOBJ_CLASS_MARK;
constexpr int16_t kGroupClass = EXOBJ_CLASS_MOVIE2;
constexpr int32_t kColourTag = 7;

#pragma pack(push, 2)
struct Marked {
  DisplayObject header;
  uint32_t colour;
};
#pragma pack(pop)

struct Activation {
  NodeId node;
  int16_t flag;
  bool operator==(const Activation&) const = default;
};
std::vector<Activation> activations;
bool accept_activation = true;
std::vector<int16_t> freezes;  // DOM_FREEZE's resume words
struct Ime {
  NodeId node;
  int16_t message, wparam;
  int32_t lparam;
  bool operator==(const Ime&) const = default;
};
std::vector<Ime> ime_reports;

int32_t marked_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  auto* marked = reinterpret_cast<Marked*>(object);
  switch (code) {
    case DOM_DRAW:
      if (m && rlist_select_clip(object->redraw, &object->bounds, m->dc)) {
        win::HBRUSH brush = win::CreateSolidBrush(marked->colour);
        win::FillRect(m->dc, &object->bounds, brush);
        win::DeleteObject(brush);
      }
      return 0;
    case DOM_SAVE_STATE: {
      uint8_t bytes[4];
      le32_put(bytes, marked->colour);
      MemBlockRef block = mem_dup_bytes(bytes, 4);
      m->state_writer(block, kColourTag, m->context);
      mem_free(block);
      return 0;
    }
    case DOM_RESTORE_STATE:
      if (MemBlockRef block = m->state_reader(kColourTag, m->context)) {
        if (mem_size(block) >= 4) marked->colour = le32_get(block);
        mem_free(block);
      }
      return 0;
    case DOM_ACTIVATE:
      activations.push_back({exobj_node(object), m ? m->argument : int16_t{-1}});
      return accept_activation ? 1 : 0;
    case DOM_FREEZE:
      freezes.push_back(m ? m->argument : int16_t{-1});
      return 0;
    case DOM_IME_REPORT:
      ime_reports.push_back({exobj_node(object), m->sub_code, m->argument, m->result});
      return 0;
    default:
      return dobj_default_proc(object, code, m);
  }
}

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF;

class ExwindTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    window_ = presentation_.open("ExwindTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::later, ObjectKeeper::windowing);
    exobj_register_class(kMarkedClass, marked_proc, "marked");
    exobj_register_class(kGroupClass, grpobj_proc, "group");
    dobj_register_kind(DOBJ_KIND_RECT, objrect_proc, "rect");
    activations.clear();
    accept_activation = true;
    freezes.clear();
    ime_reports.clear();
    piece_ = piece_of(20);
    pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::Icon& seven = pk::add_icon(piece_, 7, ND_DISPLAY, pk::kRootNode, 8);
    // Smoothness 96 (a band of 32) and no duration: zooms wait for nothing.
    seven.expressions.push_back({.tag = 1048, .source = "96"});
    seven.expressions.push_back({.tag = 1047, .source = "0"});
    pk::add_icon(piece_, 8, ND_DISPLAY, pk::kRootNode, 0);
    open(piece_);
    ex_input_state.pres_window = window_;
    ASSERT_EQ(ex_records_begin(nullptr), 0);
  }
  void TearDown() override {
    ex_records_end();
    ex_input_state.pres_window = 0;
    exobj_register_class(kMarkedClass, dobj_default_proc, "default");
    exobj_register_class(kGroupClass, dobj_default_proc, "default");
    engine_objects_clear(ObjectKeeper::windowing);
    presentation_.close();
    StepperFixture::TearDown();
  }

  // An engine object of the test class on icon `node`.
  static int32_t marked(int16_t node, win::RECT bounds, uint32_t colour, int32_t key = 0) {
    Marked record{};
    record.header.length = static_cast<int16_t>(sizeof record);
    record.header.flags = DOBJ_VISIBLE;
    record.header.bounds = bounds;
    record.colour = colour;
    return exobj_create(&record.header, marked_proc, EXOBJ_KIND_CONTENT, id(node), 0, key);
  }
  // A group engine object on icon `node` holding one filled rectangle (no
  // children for colour 0).
  static int32_t group(int16_t node, win::RECT bounds, uint32_t colour) {
    std::vector<uint8_t> bytes(GRPOBJ_RECORD_SIZE, 0);
    auto* g = reinterpret_cast<DisplayObject*>(bytes.data());
    g->length = static_cast<int16_t>(bytes.size());
    g->flags = DOBJ_VISIBLE;
    g->bounds = bounds;
    DmList children{};
    ShapeObject rect{};
    rect.header.length = static_cast<int16_t>(sizeof rect);
    rect.header.proc = objrect_proc;
    rect.header.flags = DOBJ_VISIBLE | DRAWMODE_BACKGROUND;
    rect.header.bounds = bounds;
    rect.style.fill_on = 1;
    rect.style.fill_color = colour;
    if (colour && !dobj_insert(&children, &rect.header, 0)) return 0;
    dobj_group_set_list(g, children);
    return exobj_create(g, grpobj_proc, EXOBJ_KIND_CONTENT, id(node), 0, 0);
  }
  win::COLORREF pixel(int x, int y) {
    win::HDC dc = win::GetDC(window_);
    const win::COLORREF c = win::GetPixel(dc, x, y);
    win::ReleaseDC(window_, dc);
    return c;
  }
  // What the presentation list holds, from the bottom: id, node, key,
  // bounds and the test class's colour (0 for another class).
  struct Row {
    int32_t id;
    NodeId node;
    int32_t key;
    int16_t left, top, right, bottom;
    uint32_t colour;
    bool operator==(const Row&) const = default;
  };
  static std::vector<Row> rows() {
    std::vector<Row> out;
    DmList* list = dobj_presentation_list();
    dml_lock(list);
    for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
      auto* o = reinterpret_cast<DisplayObject*>(r);
      if (o->flags & DOBJ_DELETED) continue;
      Row row{o->id,         exobj_node(o),   exobj_key(o),     o->bounds.left,
              o->bounds.top, o->bounds.right, o->bounds.bottom, 0};
      if (exobj_real_proc(o) == marked_proc) row.colour = reinterpret_cast<Marked*>(o)->colour;
      out.push_back(row);
    }
    dml_unlock(list);
    return out;
  }
  // Module 13's operations, straight to the module.
  static int16_t send(int16_t operation, uint8_t* block = nullptr, int16_t size = 0) {
    ModuleMessage m{};
    m.operation = operation;
    m.state = block;
    m.state_size = size;
    return exwind_module(&m);
  }

  TestPresentation presentation_;
  win::HWND window_ = 0;
  pk::Piece piece_;
};

// --- Transitions ------------------------------------------------------------------------

// The first request after a session start is kept as it is; a request for
// the same transition changes nothing and draws nothing; a different one
// first shows the changes so far with the one pending.
TEST_F(ExwindTest, ARequestShowsTheEarlierChangesWithTheirOwnTransition) {
  EXPECT_EQ(exwind_get_transition(), EXWIND_TRANSITION_UNSET);
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  // Nothing was drawn for the first request: the pending one was unset.
  EXPECT_EQ(traced("transition", [&] { exwind_set_transition(0, id(7), EXWIND_ITEM_DISPLAY); }),
            "");
  EXPECT_NE(pixel(20, 20), kRed);
  EXPECT_EQ(traced("transition", [&] { exwind_set_transition(0, id(8), EXWIND_ITEM_DISPLAY); }),
            "");
  EXPECT_EQ(exwind_get_transition_node(), id(7));
  EXPECT_NE(pixel(20, 20), kRed);
  // A wipe asked for: the red rectangle is shown first, plainly.
  EXPECT_EQ(traced("transition",
                   [&] { exwind_set_transition(FX_WIPE_RIGHT, id(8), EXWIND_ITEM_DISPLAY); }),
            "");
  EXPECT_EQ(pixel(20, 20), kRed);
  EXPECT_EQ(exwind_get_transition(), FX_WIPE_RIGHT);
  // The next update draws through the wipe, then forgets it.
  ASSERT_NE(marked(8, {100, 50, 140, 90}, kBlue), 0);
  const std::string lines = traced("transition", [] { exwind_update_screen(); });
  EXPECT_EQ(lines.rfind("transition: 10 ", 0), 0u) << lines;
  EXPECT_EQ(pixel(120, 70), kBlue);
  EXPECT_EQ(exwind_get_transition(), EXWIND_TRANSITION_NONE);
  EXPECT_EQ(exwind_get_transition_node(), 0u);
  EXPECT_EQ(dobj_erase_callback(), nullptr);
}

// While a page transition is pending, a request for none leaves it; one for
// another transition shows what is pending through the page's first.
TEST_F(ExwindTest, APageTransitionIsNotCancelledByARequestForNone) {
  exwind_set_transition(FX_WIPE_DOWN, id(7), EXWIND_ITEM_DISPLAY);
  exwind_set_page_pending(1);
  exwind_set_transition(EXWIND_TRANSITION_NONE, id(8), EXWIND_ITEM_DISPLAY);
  EXPECT_EQ(exwind_get_transition(), FX_WIPE_DOWN);
  EXPECT_EQ(exwind_get_transition_node(), id(7));
  EXPECT_EQ(exwind_page_pending(), 1);
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  const std::string lines =
      traced("transition", [&] { exwind_set_transition(FX_WIPE_LEFT, id(8), EXWIND_ITEM_ERASE); });
  EXPECT_EQ(lines.rfind("transition: 9 ", 0), 0u) << lines;
  EXPECT_EQ(exwind_get_transition(), FX_WIPE_LEFT);
  EXPECT_EQ(exwind_get_transition_item(), EXWIND_ITEM_ERASE);
  EXPECT_EQ(exwind_page_pending(), 0);
  // Nothing pending to draw: an update leaves the transition waiting.
  exwind_flush(EXWIND_FORGET);
  EXPECT_EQ(exwind_get_transition(), FX_WIPE_LEFT);
  exwind_forget_transition();
  EXPECT_EQ(exwind_get_transition(), EXWIND_TRANSITION_NONE);
}

// A walk over the engine objects holds the list: no update runs inside it.
TEST_F(ExwindTest, NoUpdateRunsWhileAWalkHoldsTheList) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  exobj_for_each(
      [](DisplayObject*, void*) -> int16_t {
        exwind_update_screen();
        return 1;
      },
      nullptr, nullptr);
  EXPECT_NE(pixel(20, 20), kRed);
  EXPECT_EQ(exwind_update_pending(), 1);
  exwind_update_screen();
  EXPECT_EQ(pixel(20, 20), kRed);
}

// --- Zooms ------------------------------------------------------------------------------

TEST_F(ExwindTest, ZoomTimingFollowsTheChunk) {
  struct Case {
    int32_t w, h, chunk, step, frames;
  } cases[] = {
      {100, 60, 96, 5, 7},     // B 32: (160 + 16) / 32
      {100, 60, 0, 1, 31},     // B 128
      {100, 60, 128, 160, 1},  // B at least 1
      {100, 60, 300, 160, 1},  // the chunk is at most 128
      {2, 2, 0, 1, 2},         // the step at least 1
  };
  for (const Case& c : cases) {
    const ExzoomTiming t = exzoom_timing(c.w, c.h, c.chunk);
    EXPECT_EQ(t.step, c.step) << c.chunk;
    EXPECT_EQ(t.frames, c.frames) << c.chunk;
  }
}

// A zoom grows the object from its centre in steps of the icon's band,
// ending on its bounds; the object is shown again after. Zooming out
// shrinks it away and leaves it hidden.
TEST_F(ExwindTest, ZoomsFrameByFrame) {
  ASSERT_NE(marked(7, {20, 20, 120, 80}, kRed), 0);
  exwind_set_transition(EXWIND_ZOOM_BOX, id(7), EXWIND_ITEM_DISPLAY);
  EXPECT_EQ(traced("presentation", [&] { exzoom_run(EXOBJ_KIND_CONTENT, id(7), EXZOOM_APPEAR); }),
            "presentation: zoom 1 1:7 in step 5 frames 7\n"
            "presentation: zoom frame 44,44,96,56\n"
            "presentation: zoom frame 39,39,101,61\n"
            "presentation: zoom frame 34,34,106,66\n"
            "presentation: zoom frame 29,29,111,71\n"
            "presentation: zoom frame 24,24,116,76\n"
            "presentation: zoom frame 20,20,120,80\n");
  EXPECT_EQ(pixel(21, 21), kRed);
  EXPECT_EQ(rows().size(), 1u);  // the zoom's own object is gone
  // Bands: top and bottom only.
  exwind_set_transition(EXWIND_ZOOM_BANDS, id(7), EXWIND_ITEM_DISPLAY);
  const std::string bands =
      traced("presentation", [&] { exzoom_run(EXOBJ_KIND_CONTENT, id(7), EXZOOM_DISAPPEAR); });
  EXPECT_EQ(bands,
            "presentation: zoom 2 1:7 out step 5 frames 7\n"
            "presentation: zoom frame 20,25,120,75\n"
            "presentation: zoom frame 20,30,120,70\n"
            "presentation: zoom frame 20,35,120,65\n"
            "presentation: zoom frame 20,40,120,60\n"
            "presentation: zoom frame 20,45,120,55\n"
            "presentation: zoom frame 20,50,120,50\n");
  exwind_update_screen();
  EXPECT_EQ(pixel(21, 21), kWhite);
  DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, id(7));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->flags & DOBJ_VISIBLE, 0);
  dml_unlock(dobj_presentation_list());
  // Another transition zooms nothing.
  exwind_set_transition(FX_WIPE_RIGHT, id(7), EXWIND_ITEM_DISPLAY);
  EXPECT_EQ(traced("presentation", [&] { exzoom_run(EXOBJ_KIND_CONTENT, id(7), EXZOOM_APPEAR); }),
            "");
}

// Esc stops a zoom: its next frame is the object's bounds, the last.
TEST_F(ExwindTest, EscStopsAZoomOnTheBounds) {
  ASSERT_NE(marked(7, {20, 20, 120, 80}, kRed), 0);
  exwind_set_transition(EXWIND_ZOOM_BOX, id(7), EXWIND_ITEM_DISPLAY);
  win::ValidateRect(window_, nullptr);
  win::PostMessage(window_, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  EXPECT_EQ(traced("presentation", [&] { exzoom_run(EXOBJ_KIND_CONTENT, id(7), EXZOOM_APPEAR); }),
            "presentation: zoom 1 1:7 in step 5 frames 7\n"
            "presentation: zoom frame 20,20,120,80\n");
  EXPECT_EQ(pixel(21, 21), kRed);
}

// --- The window -------------------------------------------------------------------------

// A paint while nothing else is pending composes the painted area again at
// once from the display list.
TEST_F(ExwindTest, APaintRedrawsTheAreaAtOnce) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  exwind_update_screen();
  win::HDC dc = win::GetDC(window_);
  win::RECT all{0, 0, 320, 240};
  win::HBRUSH black = win::CreateSolidBrush(0);
  win::FillRect(dc, &all, black);
  win::DeleteObject(black);
  win::ReleaseDC(window_, dc);
  ASSERT_EQ(pixel(40, 35), 0u);
  win::ValidateRect(window_, nullptr);
  win::RECT part{0, 0, 30, 30};
  win::InvalidateRect(window_, &part, 0);
  win::LRESULT result = 7;
  EXPECT_EQ(ex_pres_wndproc(window_, win::WM_PAINT, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pixel(20, 20), kRed);
  EXPECT_EQ(pixel(5, 5), kWhite);
  EXPECT_EQ(pixel(40, 35), 0u);  // outside the painted area
}

std::vector<int16_t> heard;
int16_t hear(ModuleMessage* m) {
  heard.push_back(m->operation);
  return 0;
}

// Moving the window and the program's activation reach the modules; the
// activation only while the engine runs.
TEST_F(ExwindTest, MovesAndActivationsReachTheModules) {
  const ExModuleHandler old = ex_module_set_handler(14, hear);
  heard.clear();
  win::LRESULT result = 0;
  EXPECT_EQ(traced("trigger",
                   [&] { EXPECT_EQ(ex_pres_wndproc(window_, win::WM_MOVE, 0, 0, &result), 0); }),
            "trigger: value 1 8209\ntrigger: value 1 8307\n");
  EXPECT_EQ(traced("trigger",
                   [&] { EXPECT_EQ(ex_pres_wndproc(window_, win::WM_SIZE, 0, 0, &result), 0); }),
            "trigger: value 1 8235\ntrigger: value 1 8236\n");
  EXPECT_EQ(ex_pres_wndproc(window_, 0x464, 1, 0, &result), 0);
  EXPECT_EQ(ex_pres_wndproc(window_, 0x464, 0, 0, &result), 0);
  exkernel_paused = 1;
  EXPECT_EQ(ex_pres_wndproc(window_, 0x464, 1, 0, &result), 0);
  exkernel_paused = 0;
  EXPECT_EQ(heard, (std::vector<int16_t>{EXM_MOVED, EXM_ACTIVATE, EXM_DEACTIVATE}));
  ex_module_set_handler(14, old);
}

// What a recording window heard: (window, message, wParam, lParam).
struct Heard {
  win::HWND window;
  win::UINT message;
  win::WPARAM wParam;
  win::LPARAM lParam;
  bool operator==(const Heard&) const = default;
};
std::vector<Heard> recorded;
win::LRESULT record_proc(win::HWND w, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == 0x4C9 || (message >= win::WM_MOUSEMOVE && message <= 0x209))
    recorded.push_back({w, message, wParam, lParam});
  return win::DefWindowProc(w, message, wParam, lParam);
}

// A child's forwarded mouse message is answered to the child and sent to
// the presentation window at the point in its client coordinates; a record
// of another kind is left alone. Without a presentation window a routed
// mouse message counts as handled.
TEST_F(ExwindTest, AForwardedMouseMessageReachesThePresentation) {
  win::WNDCLASS wc{};
  wc.lpfnWndProc = record_proc;
  wc.lpszClassName = "ExwindRecorder";
  ASSERT_NE(win::RegisterClass(&wc), 0);
  const win::HWND pres =
      win::CreateWindow("ExwindRecorder", "P", win::WS_POPUP, 40, 30, 100, 80, 0, 0, 0, nullptr);
  const win::HWND child =
      win::CreateWindow("ExwindRecorder", "C", win::WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(pres, 0u);
  ASSERT_NE(child, 0u);
  recorded.clear();
  ExwindForwardedMouse r{.tag = EXWIND_FORWARD_TAG,
                         .zero = 0,
                         .message = win::WM_LBUTTONDOWN,
                         .keys = 1,
                         .x = 50,
                         .y = 45};
  win::LRESULT result = 7;
  auto forward = [&](const ExwindForwardedMouse& record) {
    const win::FarPtr ptr(&record);
    return ex_pres_wndproc(pres, 0x4A, static_cast<win::WPARAM>(child), ptr, &result);
  };
  EXPECT_EQ(forward(r), 0);
  EXPECT_EQ(recorded,
            (std::vector<Heard>{{child, 0x4C9, 0, 0},
                                {pres, win::WM_LBUTTONDOWN, 1, win::MAKELPARAM(10, 15)}}));
  recorded.clear();
  ExwindForwardedMouse other = r;
  other.zero = 1;
  EXPECT_EQ(forward(other), 0);
  other = r;
  other.message = win::WM_KEYDOWN;
  EXPECT_EQ(forward(other), 0);
  EXPECT_EQ(recorded, std::vector<Heard>{});
  win::DestroyWindow(child);
  win::DestroyWindow(pres);
  ex_input_state.pres_window = 0;
  EXPECT_EQ(ex_pres_wndproc(window_, win::WM_LBUTTONUP, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
}

// Waiting mouse and key messages of the presentation window are removed by
// their bits; others stay.
TEST_F(ExwindTest, FlushingInputRemovesOnlyTheKindsAsked) {
  win::ValidateRect(window_, nullptr);  // no paint waits
  auto waiting = [&] {
    std::vector<win::UINT> out;
    win::MSG msg;
    while (win::PeekMessage(&msg, window_, 0, 0, win::PM_REMOVE)) out.push_back(msg.message);
    return out;
  };
  auto post_all = [&] {
    for (win::UINT m : {win::WM_MOUSEMOVE, win::WM_KEYDOWN, win::WM_LBUTTONDOWN, win::WM_CHAR,
                        win::WM_USER, win::WM_LBUTTONUP})
      win::PostMessage(window_, m, 0, 0);
  };
  waiting();  // what the set-up left
  post_all();
  ex_flush_input(EX_FLUSH_MOUSE);
  EXPECT_EQ(waiting(), (std::vector<win::UINT>{win::WM_KEYDOWN, win::WM_CHAR, win::WM_USER}));
  post_all();
  ex_flush_input(EX_FLUSH_KEYS);
  EXPECT_EQ(waiting(), (std::vector<win::UINT>{win::WM_MOUSEMOVE, win::WM_LBUTTONDOWN, win::WM_USER,
                                               win::WM_LBUTTONUP}));
  post_all();
  ex_flush_input(EX_FLUSH_MOUSE | EX_FLUSH_KEYS);
  EXPECT_EQ(waiting(), (std::vector<win::UINT>{win::WM_USER}));
}

// The cover lies over the window, a pixel wider and higher, shown without
// taking the activation; a second one needs no second class.
TEST_F(ExwindTest, TheCoverLiesOverTheWindow) {
  for (int i = 0; i < 2; ++i) {
    const win::HWND cover = ex_create_cover(window_);
    ASSERT_NE(cover, 0u);
    char name[32] = {};
    win::GetClassName(cover, name, sizeof name);
    EXPECT_STREQ(name, "PGN_COVER");
    win::RECT r{};
    win::GetWindowRect(cover, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 321);
    EXPECT_EQ(r.bottom, 241);
    EXPECT_NE(win::IsWindowVisible(cover), 0);
    EXPECT_NE(win::GetActiveWindow(), cover);
    win::DestroyWindow(cover);
  }
}

// --- The active object ------------------------------------------------------------------

TEST_F(ExwindTest, AnObjectThatRefusesActivationLeavesTheActiveOne) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  ASSERT_NE(marked(8, {70, 10, 90, 40}, kBlue), 0);
  EXPECT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(7)), 1);
  EXPECT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(7)), 1);  // already: nothing sent
  accept_activation = false;
  EXPECT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(8)), 0);
  accept_activation = true;
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, id(7));
  // Node 0 only deactivates.
  EXPECT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, 0), 1);
  exwind_get_active(&active);
  EXPECT_EQ(active.node, 0u);
  EXPECT_EQ(activations, (std::vector<Activation>{{id(7), 1}, {id(8), 1}, {id(7), 0}}));
  // Erasing the active object gives it up first.
  activations.clear();
  EXPECT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(8)), 1);
  exobj_erase(id(8), EXOBJ_KIND_CONTENT);
  exwind_get_active(&active);
  EXPECT_EQ(active.node, 0u);
  EXPECT_EQ(activations, (std::vector<Activation>{{id(8), 1}, {id(8), 0}}));
  // Deactivating all erases every engine object as the engine erases one.
  const int32_t eight = marked(8, {70, 10, 90, 40}, kBlue);
  ASSERT_NE(eight, 0);
  const int32_t seven = rows().front().id;
  EXPECT_EQ(traced("display", [] { exwind_deactivate_all(); }),
            "display: erase 1:8 kind 0\ndisplay: erase " + std::to_string(eight) +
                "\ndisplay: erase 1:7 kind 0\ndisplay: erase " + std::to_string(seven) + "\n");
  EXPECT_EQ(rows().size(), 0u);
}

// The program's activation reaches the active object only when it changes.
TEST_F(ExwindTest, TheProgramsActivationReachesTheActiveObjectOnce) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  ASSERT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(7)), 1);
  activations.clear();
  // The presentation window is the active one: the flag is 1 already.
  exwind_note_activation(1);
  ASSERT_EQ(send(EXM_DEACTIVATE), 0);
  ASSERT_EQ(send(EXM_DEACTIVATE), 0);
  ASSERT_EQ(send(EXM_ACTIVATE), 0);
  EXPECT_EQ(activations, (std::vector<Activation>{{id(7), 0}, {id(7), 1}}));
  // The IME's reports go to the active object, none without one.
  win::LRESULT result = 7;
  EXPECT_EQ(ex_pres_wndproc(window_, 0x280, 3, 0x10002, &result), 0);
  ASSERT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, 0), 1);
  EXPECT_EQ(ex_pres_wndproc(window_, 0x280, 4, 0, &result), 0);
  EXPECT_EQ(ime_reports, (std::vector<Ime>{{id(7), 0x280, 3, 0x10002}}));
}

// Closing the presentation window closes the session, deletes the palette
// object and destroys the window.
TEST_F(ExwindTest, ClosingDeletesThePalette) {
  ASSERT_NE(color_get_palette(), 0u);
  const ExModuleHandler old = ex_module_set_handler(14, hear);
  heard.clear();
  ex_pres_close(window_);
  ex_module_set_handler(14, old);
  EXPECT_EQ(color_get_palette(), 0u);
  EXPECT_EQ(win::IsWindow(window_), 0);
  EXPECT_NE(std::find(heard.begin(), heard.end(), EXM_CLOSE), heard.end());
  EXPECT_EQ(ex_input_state.pres_window, 0u);
}

// --- Drag constraints -------------------------------------------------------------------

int moved_calls = 0;
TEST_F(ExwindTest, DragConstraintsOffsetAndClampThePoint) {
  DragRecord free{};
  free.kind = EXDRAG_FREE;
  free.offset = {5, -3};
  win::POINT p{};
  EXPECT_EQ(exdrag_constrain(&p, &free, {100, 100}), 0);
  EXPECT_EQ(p.x, 105);
  EXPECT_EQ(p.y, 97);
  DragRecord area{};
  area.kind = EXDRAG_AREA;
  area.area = {10, 20, 50, 60};
  area.moved = [](DragRecord*) { ++moved_calls; };
  moved_calls = 0;
  struct Case {
    win::POINT in, out;
  } cases[] = {{{0, 0}, {10, 20}}, {{30, 40}, {30, 40}}, {{90, 90}, {50, 60}}, {{5, 70}, {10, 60}}};
  for (const Case& c : cases) {
    exdrag_constrain(&p, &area, c.in);
    EXPECT_EQ(p.x, c.out.x) << c.in.x;
    EXPECT_EQ(p.y, c.out.y) << c.in.y;
  }
  EXPECT_EQ(moved_calls, 4);
}

// A path holds the offset point on its curve, following it segment by
// segment; its end sets the done flag. The fraction is the point's place
// along the whole path.
TEST_F(ExwindTest, APathDragFollowsTheCurveToItsEnd) {
  DragRecord drag{};
  drag.kind = EXDRAG_PATH;
  drag.offset = {10, 0};
  drag.position = 1;
  ASSERT_EQ(curve_init(&drag.path), 1);
  for (const win::POINT p : {win::POINT{0, 0}, win::POINT{100, 0}, win::POINT{100, 100}}) {
    ASSERT_EQ(
        curve_insert_point(&drag.path, static_cast<int16_t>(drag.path.count + 1), p.y, p.x, 0), 1);
  }
  struct Case {
    win::POINT pointer, out;
    int16_t answer, segment;
    Fixed fraction;
  } cases[] = {
      {{40, 5}, {50, 0}, 0, 1, 0x4000},      // a quarter of 200
      {{100, 50}, {100, 50}, 0, 2, 0xC000},  // on to the second segment
      {{110, 200}, {100, 100}, 1, 2, 0x10000},
  };
  for (const Case& c : cases) {
    win::POINT out{};
    EXPECT_EQ(exdrag_constrain(&out, &drag, c.pointer), c.answer) << c.pointer.x;
    EXPECT_EQ(out.x, c.out.x) << c.pointer.x;
    EXPECT_EQ(out.y, c.out.y) << c.pointer.x;
    EXPECT_EQ(drag.position, c.segment) << c.pointer.x;
    EXPECT_EQ(exdrag_fraction(&drag, out), c.fraction) << c.pointer.x;
  }
  EXPECT_EQ(drag.done, 1);
  curve_free(&drag.path);
}

// --- Module 13 --------------------------------------------------------------------------

// The display list comes back record by record as it was saved: the ids,
// keys, bounds, a group's children (in its record alone, not among the
// states) and each object's own state, the active object, no pending
// redraw or erase; the next record id goes on from the saved one, and a
// saved one that is too low never repeats a record's id.
TEST_F(ExwindTest, TheDisplayListComesBackAsSaved) {
  const int32_t a = marked(7, {10, 10, 60, 40}, kRed, 2);
  const int32_t b = marked(8, {30, 20, 90, 70}, kBlue, -1);
  const int32_t g = group(9, {100, 100, 150, 140}, kGreen);
  ASSERT_NE(a * b * g, 0);
  ASSERT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(8)), 1);
  exwind_update_screen();
  const std::vector<Row> before = rows();
  ASSERT_EQ(before.size(), 3u);
  uint8_t block[EXWIND_STATE_SIZE] = {};
  ASSERT_EQ(send(EXM_SAVE, block, EXWIND_STATE_SIZE), 0);
  const auto next = static_cast<int32_t>(le32_get(block + 16));
  EXPECT_GT(next, g);
  EXPECT_EQ(exrec_record_size(static_cast<int16_t>(le16_get(block + 4))), 2 * EXWIND_INDEX_ENTRY);
  ASSERT_EQ(send(EXM_RELEASE), 0);
  EXPECT_EQ(rows().size(), 0u);
  exwind_reset();
  dml_set_next_id(1);
  const std::string lines =
      traced("presentation", [&] { EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), 0); });
  EXPECT_EQ(lines, "presentation: restore 3 objects 2 states\n");
  EXPECT_EQ(rows(), before);
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, id(8));
  EXPECT_EQ(active.kind, EXOBJ_KIND_CONTENT);
  DmList* list = dobj_presentation_list();
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    EXPECT_EQ(reinterpret_cast<DisplayObject*>(r)->redraw, 0);
    EXPECT_EQ(reinterpret_cast<DisplayObject*>(r)->erase, 0);
  }
  dml_unlock(list);
  EXPECT_EQ(dml_new_id(), next);
  exwind_update_screen();
  EXPECT_EQ(pixel(15, 15), kRed);
  EXPECT_EQ(pixel(80, 60), kBlue);
  EXPECT_EQ(pixel(120, 120), kGreen);
  // A damaged next id: the records' highest + 1.
  ASSERT_EQ(send(EXM_RELEASE), 0);
  uint8_t low[EXWIND_STATE_SIZE];
  std::memcpy(low, block, sizeof low);
  le32_put(low + 16, static_cast<uint32_t>(a));
  ASSERT_EQ(send(EXM_RESTORE, low, EXWIND_STATE_SIZE), 0);
  EXPECT_EQ(dml_new_id(), std::max({a, b, g}) + 1);
  // A walk holding the list keeps it as it is.
  dml_lock(list);
  EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), ERR_GENERAL);
  dml_unlock(list);
  EXPECT_EQ(rows(), before);
  // The block's size is the module's.
  EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE - 1), EXM_ERR_MISFIT);
}

// A session record's bytes (none when it is missing), and bytes written over one.
std::vector<uint8_t> record_bytes(int16_t number) {
  MemBlockOwner b{exrec_read_record(number)};
  return b ? std::vector<uint8_t>(b.get(), b.get() + mem_size(b.get())) : std::vector<uint8_t>{};
}
void put_record(int16_t number, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(exrec_write_record(number, mem_dup_bytes(bytes.data(), int32_t(bytes.size())),
                               int32_t(bytes.size())),
            0);
}

// Objects that hand over no state at all (a group without children) leave
// empty state records, which a restore finds.
TEST_F(ExwindTest, AListWithoutStatesComesBack) {
  const int32_t g = group(9, {100, 100, 150, 140}, 0);
  ASSERT_NE(g, 0);
  const std::vector<Row> before = rows();
  uint8_t block[EXWIND_STATE_SIZE] = {};
  ASSERT_EQ(send(EXM_SAVE, block, EXWIND_STATE_SIZE), 0);
  ASSERT_EQ(send(EXM_RELEASE), 0);
  const std::string lines =
      traced("presentation", [&] { EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), 0); });
  EXPECT_EQ(lines, "presentation: restore 1 objects 0 states\n");
  EXPECT_EQ(rows(), before);
  DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, id(9));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(dobj_group_list(object).block, nullptr);
  dml_unlock(dobj_presentation_list());
}

// A group's children come from its display-list record only: a children
// entry among the states (as earlier saves wrote one) is not read, and
// damaged children in the record are a damaged record.
TEST_F(ExwindTest, AGroupsChildrenComeFromItsRecordAlone) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  const int32_t g = group(9, {100, 100, 150, 140}, kGreen);
  ASSERT_NE(g, 0);
  uint8_t block[EXWIND_STATE_SIZE] = {};
  ASSERT_EQ(send(EXM_SAVE, block, EXWIND_STATE_SIZE), 0);
  const auto list = static_cast<int16_t>(le16_get(block));
  const auto index = static_cast<int16_t>(le16_get(block + 4));
  // The group's children entry of an earlier save: 4 bytes that are no
  // saved list.
  std::vector<uint8_t> old = record_bytes(index);
  ASSERT_EQ(old.size(), size_t{EXWIND_INDEX_ENTRY});
  uint8_t entry[EXWIND_INDEX_ENTRY];
  le32_put(entry, static_cast<uint32_t>(g));
  le32_put(entry + 4, 1);
  le32_put(entry + 8, 0);
  le32_put(entry + 12, 4);
  old.insert(old.end(), entry, entry + EXWIND_INDEX_ENTRY);
  put_record(index, old);
  ASSERT_EQ(send(EXM_RELEASE), 0);
  ASSERT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), 0);
  exwind_update_screen();
  EXPECT_EQ(pixel(120, 120), kGreen);
  EXPECT_EQ(pixel(15, 15), kRed);
  // The group's children in its record damaged: no leading word.
  std::vector<uint8_t> saved = record_bytes(list);
  int32_t at = 2;
  while (static_cast<int32_t>(le32_get(saved.data() + at + DML_ID_OFFSET)) != g)
    at += le16_get(saved.data() + at) + 2;
  ASSERT_GT(le32_get(saved.data() + at + GRPOBJ_LIST_OFFSET), 0u);
  saved[at + GRPOBJ_LIST_OFFSET + 4] = 1;
  put_record(list, saved);
  ASSERT_EQ(send(EXM_RELEASE), 0);
  EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), EXM_ERR_DAMAGED);
}

// Pausing freezes every object and removes the motion task, resuming
// thaws them and adds it; showing adds it, closing and releasing give up
// the motion task and the sprites.
TEST_F(ExwindTest, PausingFreezesTheObjects) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  ASSERT_EQ(send(EXM_PAUSE), 0);
  ASSERT_EQ(send(EXM_RESUME), 0);
  EXPECT_EQ(freezes, (std::vector<int16_t>{0, 1}));
  ASSERT_EQ(send(EXM_SHOW), 0);
  ASSERT_EQ(send(EXM_CLOSE), 0);
  ASSERT_EQ(send(EXM_RELEASE), 0);
  const std::vector<std::string>& noted = stub_noted();
  for (const char* name : {"exmotion_add_task", "exmotion_remove_task", "exsprite_release_all"})
    EXPECT_NE(std::find(noted.begin(), noted.end(), name), noted.end()) << name;
}

// Discarding the session's objects deletes their records, the palette's
// stays.
TEST_F(ExwindTest, DiscardingKeepsThePaletteRecord) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  uint8_t block[EXWIND_STATE_SIZE] = {};
  ASSERT_EQ(send(EXM_SAVE, block, EXWIND_STATE_SIZE), 0);
  int16_t records[4];
  for (int i = 0; i < 4; ++i) records[i] = static_cast<int16_t>(le16_get(block + 2 * i));
  const int32_t palette = exrec_record_size(records[3]);
  EXPECT_GE(palette, 8);
  ASSERT_EQ(send(EXM_DISCARD), 0);
  EXPECT_EQ(rows().size(), 0u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exrec_record_size(records[i]), 0) << i;
  EXPECT_EQ(exrec_record_size(records[3]), palette);
}

// Damaged records are refused with the module's errors, never read past
// their ends.
TEST_F(ExwindTest, DamagedSavedRecordsAreRefused) {
  ASSERT_NE(marked(7, {10, 10, 60, 40}, kRed), 0);
  uint8_t block[EXWIND_STATE_SIZE] = {};
  ASSERT_EQ(send(EXM_SAVE, block, EXWIND_STATE_SIZE), 0);
  const int16_t list = static_cast<int16_t>(le16_get(block));
  const int16_t states = static_cast<int16_t>(le16_get(block + 2));
  const int16_t index = static_cast<int16_t>(le16_get(block + 4));
  const std::vector<uint8_t> good_list = record_bytes(list), good_index = record_bytes(index);
  ASSERT_EQ(good_index.size(), size_t{EXWIND_INDEX_ENTRY});
  struct Case {
    const char* what;
    int16_t record;
    std::vector<uint8_t> bytes;
    int16_t answer;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> beyond = good_index;
  le32_put(beyond.data() + 8, 1);  // 4 bytes from offset 1 of a 4-byte record
  cases.push_back({"an entry beyond the data", index, beyond, EXM_ERR_DAMAGED});
  std::vector<uint8_t> wraps = good_index;
  le32_put(wraps.data() + 8, 0xFFFFFFF0u);  // offset + length wraps in 32 bits
  le32_put(wraps.data() + 12, 0x20);
  cases.push_back({"an entry whose end wraps", index, wraps, EXM_ERR_DAMAGED});
  std::vector<uint8_t> edge = good_index;
  le32_put(edge.data() + 8, 2);  // 2 bytes ending at the record's end
  le32_put(edge.data() + 12, 2);
  cases.push_back({"an entry ending at the end", index, edge, 0});
  std::vector<uint8_t> tail = good_index;
  tail.push_back(0);
  cases.push_back({"an index with a tail", index, tail, EXM_ERR_DAMAGED});
  std::vector<uint8_t> length = good_list;
  le16_put(length.data() + 2, 0x7000);  // the first record runs past the block
  cases.push_back({"a record past the block", list, length, EXM_ERR_DAMAGED});
  std::vector<uint8_t> lead = good_list;
  lead[0] = 1;
  cases.push_back({"no leading word", list, lead, EXM_ERR_DAMAGED});
  for (const Case& c : cases) {
    put_record(c.record, c.bytes);
    ASSERT_EQ(send(EXM_RELEASE), 0);
    EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), c.answer) << c.what;
    put_record(list, good_list);
    put_record(index, good_index);
  }
  // The state records missing.
  exrec_delete_record(states);
  ASSERT_EQ(send(EXM_RELEASE), 0);
  EXPECT_EQ(send(EXM_RESTORE, block, EXWIND_STATE_SIZE), EXM_ERR_MISSING);
  // A block naming no records holds nothing.
  ASSERT_EQ(send(EXM_RELEASE), 0);
  uint8_t zeros[EXWIND_STATE_SIZE] = {};
  EXPECT_EQ(send(EXM_RESTORE, zeros, EXWIND_STATE_SIZE), 0);
  EXPECT_EQ(rows().size(), 0u);
}

}  // namespace
