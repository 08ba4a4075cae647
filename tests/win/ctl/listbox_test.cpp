// The "listbox" and "combobox" controls: their messages, the selection
// made with the keyboard and the mouse as the input script gives them, the
// notices the parent gets, owner drawing and the look of a list with its
// scroll bar and of a dropped list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/screenshot.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"

namespace {

using namespace win;
using Strings = std::vector<std::string>;

constexpr int kList = 10;

// What the parent saw: "N CODE" for WM_COMMAND from control N, "measure
// ID ITEM", "draw ITEM ACTION STATE".
Strings* seen = nullptr;
int measured_height = 20;

// The parent destroys `victim` when it gets `kill_message` (with WM_COMMAND,
// the notice `kill_code`), then answers as usual.
HWND victim = 0;
UINT kill_message = 0;
WORD kill_code = 0;

void maybe_kill(UINT m, LPARAM lp) {
  if (!victim || m != kill_message) return;
  if (m == WM_COMMAND && HIWORD(static_cast<DWORD>(lp)) != kill_code) return;
  if (seen) seen->push_back("destroyed");
  DestroyWindow(std::exchange(victim, 0));
}

LRESULT parent_answer(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return -1;
    case WM_COMMAND:
      if (seen)
        seen->push_back(std::to_string(wp) + " " + std::to_string(HIWORD(static_cast<DWORD>(lp))));
      return 0;
    case WM_MEASUREITEM: {
      auto* mi = lparam_ptr<MEASUREITEMSTRUCT>(lp);
      if (seen)
        seen->push_back("measure " + std::to_string(mi->CtlID) + " " + std::to_string(mi->itemID) +
                        " " + std::to_string(mi->itemData));
      mi->itemHeight = static_cast<UINT>(measured_height + static_cast<int>(mi->itemData));
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* di = lparam_ptr<DRAWITEMSTRUCT>(lp);
      if (seen)
        seen->push_back("draw " + std::to_string(di->itemID) + " " +
                        std::to_string(di->itemAction) + " " + std::to_string(di->itemState));
      // Items as bands of grey, the selected ones black, for the eye.
      FillRect(di->hDC, &di->rcItem,
               static_cast<HBRUSH>((di->itemState & ODS_SELECTED) ? COLOR_WINDOWFRAME + 1
                                                                  : COLOR_BTNFACE + 1));
      return TRUE;
    }
    case WM_CLOSE:
      return 0;  // the script's end leaves the windows to be looked at
    default:
      return DefWindowProc(h, m, wp, lp);
  }
}

LRESULT parent_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  LRESULT r = parent_answer(h, m, wp, lp);
  maybe_kill(m, lp);
  return r;
}

const char* const kWords[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo",   "Foxtrot", "Golf",
                              "Hotel", "India", "Juliet",  "Kilo",  "Lima",   "Mike",    "November",
                              "Oscar", "Papa",  "Quebec",  "Romeo", "Sierra", "Tango"};

class Lists : public ::testing::Test {
 protected:
  void start(const std::string& script = "") {
    host = std::make_unique<UserTestHost>(script);
    ASSERT_TRUE(host->ok());
    gdi_attach();
    gdi_set_font_catalogue(catalogue.get());
    ctl_attach();
    WNDCLASS wc;
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "ListsParent";
    RegisterClass(&wc);
    // Clipping its children, the parent leaves their frames alone.
    parent = CreateWindow("ListsParent", "Lists", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                          400, 300, 0, 0, 0, nullptr);
    seen = &log;
  }
  void TearDown() override {
    seen = nullptr;
    if (host) {
      gdi_set_font_catalogue(nullptr);
      gdi_detach();
      host.reset();
    }
  }
  HWND list(DWORD style, int x = 10, int y = 10, int w = 120, int h = 100) {
    return CreateWindow("listbox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | style, x, y, w, h,
                        parent, static_cast<HMENU>(kList), 0, nullptr);
  }
  // Runs the script's input to its end.
  void pump() {
    MSG m;
    for (int guard = 0; guard < 10000; ++guard) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      if (user_input_over()) return;
      WaitMessageUntil(GetTickCount() + 1000);
    }
  }
  void golden(const std::string& name, int x, int y, int w, int h) {
    auto c = pgn_test::compare_screenshot(host->screen, x, y, w, h,
                                          PGN_CTL_GOLDEN "/" + name + ".png", PGN_CTL_OUT);
    EXPECT_TRUE(c.ok()) << c.message;
  }

  std::unique_ptr<UserTestHost> host;
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Pgn Test Sans", .path = PGN_CTL_FONTS "/LiberationSans-Regular.ttf"}});
  HWND parent = 0;
  Strings log;
};

LRESULT add(HWND h, const char* text, UINT message = LB_ADDSTRING) {
  return SendMessage(h, message, 0, FarPtr(text));
}
std::string text_of(HWND h, int i, UINT message = LB_GETTEXT) {
  char buf[64] = {};
  SendMessage(h, message, static_cast<WPARAM>(i), FarPtr(buf));
  return buf;
}
Strings texts(HWND h) {
  Strings out;
  for (LRESULT i = 0, n = SendMessage(h, LB_GETCOUNT, 0, 0); i < n; ++i)
    out.push_back(text_of(h, static_cast<int>(i)));
  return out;
}
LRESULT find(HWND h, UINT message, int start, const char* text) {
  return SendMessage(h, message, static_cast<WPARAM>(start), FarPtr(text));
}

TEST_F(Lists, SortedTextsAreFoundByPrefixOrWholeFromAfterTheStartWrapping) {
  start();
  HWND h = list(LBS_SORT);
  for (const char* t : {"pear", "Apple", "banana", "apricot", "Pear"}) add(h, t);
  EXPECT_EQ(texts(h), (Strings{"Apple", "apricot", "banana", "pear", "Pear"}));
  EXPECT_EQ(SendMessage(h, LB_GETTEXTLEN, 2, 0), 6);
  EXPECT_EQ(SendMessage(h, LB_GETTEXTLEN, 5, 0), LB_ERR);
  struct Case {
    UINT message;
    int start;
    const char* text;
    LRESULT found;
  };
  const Case cases[] = {
      {LB_FINDSTRING, -1, "AP", 0},          {LB_FINDSTRING, 0, "ap", 1},
      {LB_FINDSTRING, 1, "ap", 0},           {LB_FINDSTRING, -1, "kiwi", LB_ERR},
      {LB_FINDSTRING, 3, "PEAR", 4},         {LB_FINDSTRINGEXACT, -1, "appl", LB_ERR},
      {LB_FINDSTRINGEXACT, -1, "BANANA", 2}, {LB_FINDSTRING, 99, "b", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find(h, c.message, c.start, c.text), c.found) << c.text << " after " << c.start;
  // Inserting keeps the place asked for, sorted or not; -1 is the end.
  EXPECT_EQ(SendMessage(h, LB_INSERTSTRING, 1, FarPtr("zz")), 1);
  EXPECT_EQ(SendMessage(h, LB_INSERTSTRING, 0xFFFF, FarPtr("end")), 6);
  EXPECT_EQ(SendMessage(h, LB_INSERTSTRING, 9, FarPtr("far")), LB_ERR);
  EXPECT_EQ(SendMessage(h, LB_DELETESTRING, 0, 0), 6);
  EXPECT_EQ(SendMessage(h, LB_DELETESTRING, 6, 0), LB_ERR);
  EXPECT_EQ(texts(h), (Strings{"zz", "apricot", "banana", "pear", "Pear", "end"}));
}

TEST_F(Lists, TheSingleSelectionItsDataAndItsPlaceFollowTheItems) {
  start();
  HWND h = list(0);
  for (const char* t : {"a", "b", "c", "d"}) add(h, t);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(h, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessage(h, LB_GETSEL, 2, 0), 1);
  EXPECT_EQ(SendMessage(h, LB_GETSEL, 1, 0), 0);
  EXPECT_EQ(SendMessage(h, LB_SETITEMDATA, 2, 0x12345678), LB_OKAY);
  EXPECT_EQ(SendMessage(h, LB_SETITEMDATA, 4, 1), LB_ERR);
  // An item inserted before the selection moves it, with its data.
  SendMessage(h, LB_INSERTSTRING, 0, FarPtr("first"));
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessage(h, LB_GETITEMDATA, 3, 0), 0x12345678);
  EXPECT_EQ(SendMessage(h, LB_GETITEMDATA, 9, 0), LB_ERR);
  SendMessage(h, LB_DELETESTRING, 3, 0);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(h, LB_SELECTSTRING, 0xFFFF, FarPtr("D")), 3);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessage(h, LB_SETCURSEL, 0xFFFF, 0), LB_ERR);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), LB_ERR);
  // The messages of multiple selections fail.
  EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(h, LB_SETSEL, TRUE, 1), LB_ERR);
  // Items are as high as the font's lines; their rectangles leave the border out.
  LRESULT ih = SendMessage(h, LB_GETITEMHEIGHT, 0, 0);
  EXPECT_EQ(ih, 16);
  RECT r;
  EXPECT_EQ(SendMessage(h, LB_GETITEMRECT, 1, FarPtr(&r)), LB_OKAY);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right, 118);
  EXPECT_EQ(r.bottom, 32);
  EXPECT_EQ(SendMessage(h, LB_RESETCONTENT, 0, 0), LB_OKAY);
  EXPECT_EQ(SendMessage(h, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_TRUE(log.empty()) << log[0];  // nothing the program does is told to it
}

TEST_F(Lists, MultipleSelectionsCountAndListTheirItems) {
  start();
  for (DWORD style : {LBS_MULTIPLESEL, LBS_EXTENDEDSEL}) {
    HWND h = list(style);
    for (const char* t : {"a", "b", "c", "d", "e"}) add(h, t);
    EXPECT_EQ(SendMessage(h, LB_SETSEL, TRUE, 3), LB_OKAY);
    EXPECT_EQ(SendMessage(h, LB_SETSEL, TRUE, 1), LB_OKAY);
    EXPECT_EQ(SendMessage(h, LB_SETSEL, TRUE, 7), LB_ERR);
    EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), 2);
    int16_t items[4] = {-1, -1, -1, -1};
    EXPECT_EQ(SendMessage(h, LB_GETSELITEMS, 4, FarPtr(items)), 2);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 3);
    EXPECT_EQ(items[2], -1);
    EXPECT_EQ(SendMessage(h, LB_GETSELITEMS, 1, FarPtr(items)), 1);  // no more than asked
    EXPECT_EQ(SendMessage(h, LB_SETSEL, TRUE, 0xFFFF), LB_OKAY);     // -1: every item
    EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), 5);
    EXPECT_EQ(SendMessage(h, LB_SETSEL, FALSE, 0xFFFF), LB_OKAY);
    EXPECT_EQ(SendMessage(h, LB_GETSELCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(h, LB_SETCURSEL, 1, 0), LB_ERR);
    DestroyWindow(h);
  }
}

TEST_F(Lists, AComboBoxKeepsItsItemsInItsListAndShowsTheSelection) {
  start();
  HWND c = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, 10, 10,
                        120, 100, parent, static_cast<HMENU>(kList), 0, nullptr);
  ASSERT_NE(c, 0u);
  for (const char* t : {"Letter", "A4", "Legal"}) add(c, t, CB_ADDSTRING);
  EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(text_of(c, 0, CB_GETLBTEXT), "A4");
  EXPECT_EQ(SendMessage(c, CB_GETLBTEXTLEN, 2, 0), 6);
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), CB_ERR);
  char buf[16] = "x";
  EXPECT_EQ(GetWindowText(c, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(SendMessage(c, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(GetWindowText(c, buf, 4), 3);  // cut to the buffer
  EXPECT_STREQ(buf, "Let");
  EXPECT_EQ(GetWindowTextLength(c), 6);
  EXPECT_EQ(SendMessage(c, CB_SETITEMDATA, 1, 77), CB_OKAY);
  EXPECT_EQ(SendMessage(c, CB_GETITEMDATA, 1, 0), 77);
  EXPECT_EQ(SendMessage(c, CB_FINDSTRINGEXACT, 0xFFFF, FarPtr("legal")), 1);
  EXPECT_EQ(SendMessage(c, CB_SELECTSTRING, 0xFFFF, FarPtr("a")), 0);
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  EXPECT_EQ(SendMessage(c, CB_GETEDITSEL, 0, 0), CB_ERR);
  // The field is as high as the font's line and its margins; the list
  // drops below it, as tall as its three items with its border.
  RECT r;
  GetWindowRect(c, &r);
  EXPECT_EQ(r.bottom - r.top, 24);
  RECT drop;
  EXPECT_EQ(SendMessage(c, CB_GETDROPPEDCONTROLRECT, 0, FarPtr(&drop)), CB_OKAY);
  EXPECT_EQ(drop.left, r.left);
  EXPECT_EQ(drop.top, r.bottom);
  EXPECT_EQ(drop.right, r.right);
  EXPECT_EQ(drop.bottom, r.bottom + 3 * 16 + 2);
  EXPECT_EQ(SendMessage(c, CB_RESETCONTENT, 0, 0), CB_OKAY);
  EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 0);
  EXPECT_TRUE(log.empty()) << log[0];
  DestroyWindow(c);
}

LRESULT cur(HWND h) { return SendMessage(h, LB_GETCURSEL, 0, 0); }
LRESULT top(HWND h) { return SendMessage(h, LB_GETTOPINDEX, 0, 0); }

// The list at 10, 10 shows six items of 16 rows in its client area at 11,
// 11 (the border around it): 118 x 96 with the scroll bar in its last 16
// columns.
TEST_F(Lists, KeysMoveTheSelectionAndTheViewAndTellTheParent) {
  struct Step {
    const char* script;
    LRESULT sel, top;
    Strings notices;
  };
  const Step steps[] = {
      {"key Down", 0, 0, {"10 1"}},  // with none selected the first key selects the first
      {"key Down", 1, 0, {"10 1"}},   {"key Up", 0, 0, {"10 1"}},
      {"key Up", 0, 0, {}},  // at the first item nothing changes
      {"key End", 19, 14, {"10 1"}},  {"key PgUp", 14, 14, {"10 1"}},
      {"key PgDn", 19, 14, {"10 1"}}, {"key Home", 0, 0, {"10 1"}},
      {"type m", 12, 7, {"10 1"}},  // the next item beginning with the letter
      {"type M", 12, 7, {}},        // itself when no other does
      {"key Right", 13, 8, {"10 1"}},
  };
  for (bool notify : {true, false}) {
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.script) + (notify ? " LBS_NOTIFY" : ""));
      start(s.script);
      HWND h = list(WS_VSCROLL | (notify ? LBS_NOTIFY : 0));
      for (const char* w : kWords) add(h, w);
      // The state the step starts from.
      const Step* before = &s == steps ? nullptr : &s - 1;
      if (before) SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(before->sel), 0);
      if (before) SendMessage(h, LB_SETTOPINDEX, static_cast<WPARAM>(before->top), 0);
      SetFocus(h);
      EXPECT_EQ(log, Strings{"10 4"});  // the focus is told with or without LBS_NOTIFY
      log.clear();
      pump();
      EXPECT_EQ(cur(h), s.sel);
      EXPECT_EQ(top(h), s.top);
      EXPECT_EQ(log, notify ? s.notices : Strings{});
      SetFocus(parent);
      EXPECT_EQ(log.back(), "10 5");
      TearDown();
      log.clear();
    }
  }
}

TEST_F(Lists, ClicksSelectAndTheScrollBarMovesTheView) {
  // Items at rows 11 + 16 i; the bar's arrows at the top and the bottom
  // of columns 113-128, the thumb below the up arrow.
  start(
      "click 40 45\n"  // item 2
      "wait 1000\n"
      "dblclick 40 61\n"  // item 3
      "wait 1000\n"
      "click 120 100\n"  // the down arrow: one item
      "wait 1000\n"
      "click 120 80\n"  // the track below the thumb: a page
      "wait 1000\n"
      "down 120 50\n"  // the thumb, dragged to the bottom
      "move 120 200\n"
      "up 120 200\n"
      "wait 1000\n"
      "down 40 20\n"  // a drag over the items selects as it goes
      "move 40 40\n"
      "up 40 40\n");
  HWND h = list(WS_VSCROLL | LBS_NOTIFY);
  for (const char* w : kWords) add(h, w);
  struct Seen {
    LRESULT sel, top;
  };
  std::vector<Seen> states;
  // Each wait of the script is a look at the list.
  SetTimer(parent, 1, 999, [](HWND, UINT, UINT, DWORD) {});
  MSG m;
  HWND list_h = h;
  for (int guard = 0; guard < 1000 && !user_input_over(); ++guard) {
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (m.message == WM_TIMER && m.hwnd == parent) states.push_back({cur(list_h), top(list_h)});
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    WaitMessageUntil(GetTickCount() + 1000);
  }
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(states[0].sel, 2);
  EXPECT_EQ(states[1].sel, 3);
  EXPECT_EQ(states[2].top, 1);
  EXPECT_EQ(states[3].top, 6);
  EXPECT_EQ(top(h), 14);  // the thumb at the bottom: the last items shown
  EXPECT_EQ(cur(h), 15);  // the drag ended on the second item shown
  EXPECT_EQ(GetFocus(), h);
  EXPECT_EQ(GetCapture(), 0u);
  Strings expected{"10 4", "10 1", "10 1", "10 2", "10 1", "10 1"};
  EXPECT_EQ(log, expected);
}

TEST_F(Lists, AnArrowHeldDownRepeatsUntilItIsLetGo) {
  // Steps at the press, after 400 ms and every 50 ms then: at 0, 400, 450
  // and 500 before the release at 520; none after it, nor while the mouse
  // is off the arrow.
  start(
      "down 120 100\nwait 520\nup 120 100\nwait 1000\ndown 120 100\nmove 40 40\nwait 1000\nup 40 "
      "40");
  HWND h = list(WS_VSCROLL);
  for (const char* w : kWords) add(h, w);
  pump();
  EXPECT_EQ(top(h), 5);
}

TEST_F(Lists, AnExtendedSelectionTakesShiftRangesAndControlToggles) {
  start(
      "click 40 27\n"  // item 1
      "keydown Shift\n"
      "click 40 75\n"  // to item 4
      "keyup Shift\n"
      "keydown Ctrl\n"
      "click 40 43\n"  // item 2 off
      "keyup Ctrl\n"
      "key Shift+Down\n");  // the range from item 2 to item 3
  HWND h = list(LBS_EXTENDEDSEL | LBS_NOTIFY);
  for (const char* w : kWords) add(h, w);
  pump();
  int16_t items[8] = {};
  LRESULT n = SendMessage(h, LB_GETSELITEMS, 8, FarPtr(items));
  ASSERT_EQ(n, 2);
  EXPECT_EQ(items[0], 2);
  EXPECT_EQ(items[1], 3);
  EXPECT_EQ(cur(h), 3);  // the caret
}

TEST_F(Lists, OwnerDrawnItemsAreMeasuredAndDrawnWithTheirActions) {
  start("key Down\nkey Down");
  HWND h = list(LBS_OWNERDRAWFIXED | LBS_NOTIFY);
  EXPECT_EQ(log, Strings{"measure 10 0 0"});  // once, for every item
  EXPECT_EQ(SendMessage(h, LB_GETITEMHEIGHT, 0, 0), 20);
  for (DWORD data : {5u, 6u, 7u}) SendMessage(h, LB_ADDSTRING, 0, static_cast<LPARAM>(data));
  // Without strings the items are their data.
  EXPECT_EQ(SendMessage(h, LB_GETTEXTLEN, 1, 0), 4);
  DWORD data = 0;
  EXPECT_EQ(SendMessage(h, LB_GETTEXT, 1, FarPtr(&data)), 4);
  EXPECT_EQ(data, 6u);
  EXPECT_EQ(SendMessage(h, LB_FINDSTRING, 0xFFFF, 7), 2);
  log.clear();
  UpdateWindow(h);
  EXPECT_EQ(log, (Strings{"draw 0 1 0", "draw 1 1 0", "draw 2 1 0"}));
  log.clear();
  SetFocus(h);
  pump();
  Strings expected{"draw 0 4 16", "10 4",  // the focus comes to item 0
                   "draw 0 2 17", "10 1",  // Down selects it
                   "draw 0 4 1",  "draw 0 2 0", "draw 1 2 17", "draw 1 4 17", "10 1"};
  EXPECT_EQ(log, expected);
  log.clear();
  SetFocus(parent);
  EXPECT_EQ(log, (Strings{"draw 1 4 1", "10 5"}));
  // A repaint draws every item, then the focus on its item.
  SetFocus(h);
  log.clear();
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
  EXPECT_EQ(log, (Strings{"draw 0 1 0", "draw 1 1 17", "draw 2 1 0", "draw 1 4 17"}));
}

TEST_F(Lists, VariableOwnerDrawnItemsAreMeasuredOneByOne) {
  start();
  HWND h = list(LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_SORT);
  EXPECT_TRUE(log.empty());
  measured_height = 20;
  SendMessage(h, LB_ADDSTRING, 0, FarPtr("b"));
  SendMessage(h, LB_ADDSTRING, 0, FarPtr("a"));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].substr(0, 13), "measure 10 0 ");
  EXPECT_EQ(texts(h), (Strings{"a", "b"}));
  SendMessage(h, LB_SETITEMHEIGHT, 0, 30);
  EXPECT_EQ(SendMessage(h, LB_GETITEMHEIGHT, 0, 0), 30);
  RECT r;
  SendMessage(h, LB_GETITEMRECT, 1, FarPtr(&r));
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(SendMessage(h, LB_SETITEMHEIGHT, 0, 0), LB_ERR);
}

TEST_F(Lists, TheScrollBarTakesItsColumnsOnlyWhenItIsShown) {
  start();
  struct Case {
    DWORD style;
    int items;
    int16_t width;  // of an item
  };
  const Case cases[] = {
      {0, 20, 118},                                // no WS_VSCROLL: no bar
      {WS_VSCROLL, 6, 118},                        // all items shown: no bar
      {WS_VSCROLL, 7, 102},                        // one more: the bar's 16 columns
      {WS_VSCROLL | LBS_DISABLENOSCROLL, 1, 102},  // always there, disabled
  };
  for (const Case& c : cases) {
    HWND h = list(c.style);
    for (int i = 0; i < c.items; ++i) add(h, kWords[i]);
    RECT r;
    SendMessage(h, LB_GETITEMRECT, 0, FarPtr(&r));
    EXPECT_EQ(r.right, c.width) << c.style << " " << c.items;
    DestroyWindow(h);
  }
}

TEST_F(Lists, AListIsAsTallAsItsWholeItemsUnlessToldOtherwise) {
  start();
  for (DWORD style : {0ul, static_cast<unsigned long>(LBS_NOINTEGRALHEIGHT)}) {
    HWND h = list(style, 10, 10, 100, 75);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.bottom - r.top, style ? 75 : 4 * 16 + 2);
    DestroyWindow(h);
  }
}

TEST_F(Lists, AListWithASelectionAndItsScrollBarLooksAsInWindows31) {
  start();
  HWND h = list(WS_VSCROLL | LBS_NOTIFY);
  for (const char* w : kWords) add(h, w);
  SendMessage(h, LB_SETCURSEL, 7, 0);
  SendMessage(h, LB_SETTOPINDEX, 4, 0);
  SetFocus(h);
  UpdateWindow(parent);
  UpdateWindow(h);
  golden("listbox_selection", 0, 0, 140, 120);
}

// The combo box at 10, 10, 120 wide: its field of 24 rows, the button in
// its last 17 columns.
TEST_F(Lists, AComboBoxDropsItsListAndTheChoiceIsTold) {
  struct Case {
    const char* what;
    const char* script;
    LRESULT sel;
    Strings notices;
  };
  const Case cases[] = {
      {"a click drops, a click on an item chooses",
       "click 120 20\nclick 40 70",
       2,
       {"10 3", "10 7", "10 1", "10 9", "10 8"}},
      {"a drag from the field chooses where it ends",
       "down 120 20\nmove 40 44\nmove 40 70\nup 40 70",
       2,
       {"10 3", "10 7", "10 1", "10 9", "10 8"}},
      {"Esc puts the selection back",
       "click 120 20\nkey Down\nkey Down\nkey Esc",
       0,
       {"10 3", "10 7", "10 1", "10 1", "10 1", "10 10", "10 8"}},
      {"a click outside puts it back",
       "click 120 20\nkey Down\nclick 300 250",
       0,
       {"10 3", "10 7", "10 1", "10 1", "10 10", "10 8"}},
      {"Enter keeps it",
       "key F4\nkey Down\nkey Enter",
       1,
       {"10 3", "10 7", "10 1", "10 9", "10 8"}},
      {"closed, the arrows change it",
       "key Down\nkey Down\nkey Up",
       1,
       {"10 3", "10 1", "10 1", "10 1"}},
      {"Alt+Down drops", "key Alt+Down", 0, {"10 3", "10 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.script);
    HWND h = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 120,
                          150, parent, static_cast<HMENU>(kList), 0, nullptr);
    for (const char* w : kWords) add(h, w, CB_ADDSTRING);
    SendMessage(h, CB_SETCURSEL, 0, 0);
    // With the focus elsewhere first, the first click gives it.
    bool keys = c.script[0] == 'k';
    if (keys) SetFocus(h);
    pump();
    EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), c.sel);
    EXPECT_EQ(log, c.notices);
    bool open = std::string(c.what) == "Alt+Down drops";
    EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), open ? TRUE : FALSE);
    EXPECT_EQ(GetCapture(), open ? h : 0u);
    TearDown();
    log.clear();
  }
}

// In a dialog's loop the list and the combo box keep the arrows; Enter and
// Esc close a dropped list and reach the dialog only when it is closed.
TEST_F(Lists, ADialogLeavesArrowsToTheListsAndEnterAndEscToADroppedList) {
  start(
      "key Down\nkey Down\nkey Tab\nkey F4\nkey Down\nkey Esc\nkey Down\nkey F4\nkey Down\nkey "
      "Enter\nkey Enter\nkey Esc");
  HWND l = list(WS_TABSTOP | WS_GROUP | LBS_NOTIFY);
  HWND c = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 200,
                        10, 120, 100, parent, static_cast<HMENU>(11), 0, nullptr);
  for (const char* w : kWords) {
    add(l, w);
    add(c, w, CB_ADDSTRING);
  }
  SetFocus(l);
  log.clear();
  MSG m;
  int taken = 0;
  for (int guard = 0; guard < 1000 && !user_input_over(); ++guard) {
    while (++taken < 5000 && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessage(parent, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    }
    ASSERT_LT(taken, 5000);  // no message comes again and again
    WaitMessageUntil(GetTickCount() + 1000);
  }
  EXPECT_EQ(cur(l), 1);
  // Without a selection the first Down selects the first item.
  EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
  Strings expected{"10 1", "10 1",                           // the list's Down, Down
                   "10 5", "11 3",                           // Tab
                   "11 7", "11 1", "11 1", "11 10", "11 8",  // F4, Down, Esc: put back
                   "11 1",                                   // Down on the closed box
                   "11 7", "11 1", "11 9", "11 8",           // F4, Down, Enter: kept
                   "1 0",   // Enter on the closed box: the dialog's OK
                   "2 0"};  // Esc: its Cancel
  EXPECT_EQ(log, expected);
}

// A parent may destroy a list or a combo box inside any notice or while
// it draws an item: the control stops there, reads nothing of itself and
// sends nothing more.
TEST_F(Lists, AControlItsParentDestroysInsideANoticeStopsThere) {
  constexpr DWORD kOwner = LBS_OWNERDRAWFIXED | LBS_WANTKEYBOARDINPUT;
  struct Case {
    const char* what;
    bool combo;
    DWORD style;
    bool focused;  // the control has the focus before the script
    const char* script;
    UINT message;
    WORD code;
    Strings notices;
  };
  const Case cases[] = {
      {"LBN_SETFOCUS",
       false,
       LBS_NOTIFY,
       false,
       "click 40 30",
       WM_COMMAND,
       LBN_SETFOCUS,
       {"10 4", "destroyed"}},
      {"LBN_SELCHANGE",
       false,
       LBS_NOTIFY,
       true,
       "click 40 30\nclick 40 50",
       WM_COMMAND,
       LBN_SELCHANGE,
       {"10 1", "destroyed"}},
      {"LBN_DBLCLK",
       false,
       LBS_NOTIFY,
       true,
       "dblclick 40 30\nkey Down",
       WM_COMMAND,
       LBN_DBLCLK,
       {"10 1", "10 2", "destroyed"}},
      {"WM_VKEYTOITEM",
       false,
       LBS_WANTKEYBOARDINPUT,
       true,
       "key Down\nkey Down",
       WM_VKEYTOITEM,
       0,
       {"destroyed"}},
      {"WM_CHARTOITEM", false, kOwner, true, "type ab", WM_CHARTOITEM, 0, {"destroyed"}},
      {"WM_DRAWITEM",
       false,
       kOwner,
       true,
       "key Down\nkey Down",
       WM_DRAWITEM,
       0,
       {"draw 0 2 17", "destroyed"}},
      {"CBN_DROPDOWN",
       true,
       0,
       false,
       "click 120 20\nclick 40 70",
       WM_COMMAND,
       CBN_DROPDOWN,
       {"10 3", "10 7", "destroyed"}},
      {"CBN_SELCHANGE while dropped",
       true,
       0,
       false,
       "click 120 20\nkey Down\nkey Down",
       WM_COMMAND,
       CBN_SELCHANGE,
       {"10 3", "10 7", "10 1", "destroyed"}},
      {"CBN_SELCHANGE by the mouse",
       true,
       0,
       false,
       "click 120 20\nclick 40 70\nclick 40 70",
       WM_COMMAND,
       CBN_SELCHANGE,
       {"10 3", "10 7", "10 1", "destroyed"}},
      {"CBN_CLOSEUP",
       true,
       0,
       false,
       "click 120 20\nclick 40 70\nclick 120 20",
       WM_COMMAND,
       CBN_CLOSEUP,
       {"10 3", "10 7", "10 1", "10 9", "10 8", "destroyed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.script);
    HWND h = c.combo ? CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10,
                                    10, 120, 150, parent, static_cast<HMENU>(kList), 0, nullptr)
                     : list(c.style);
    for (const char* w : kWords) add(h, w, c.combo ? CB_ADDSTRING : LB_ADDSTRING);
    if (c.combo) SendMessage(h, CB_SETCURSEL, 0, 0);
    if (c.focused) SetFocus(h);
    UpdateWindow(parent);
    log.clear();
    victim = h;
    kill_message = c.message;
    kill_code = c.code;
    pump();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(victim, 0u);
    // What came after the destruction: only the parent's own focus.
    Strings upto = log;
    auto at = std::find(upto.begin(), upto.end(), "destroyed");
    if (at != upto.end()) upto.erase(at + 1, upto.end());
    EXPECT_EQ(upto, c.notices);
    if (c.message == WM_DRAWITEM) {
      Strings draws;
      for (const std::string& l : log)
        if (l.rfind("draw", 0) == 0) draws.push_back(l);
      EXPECT_EQ(draws.size(), 1u);  // the one it was destroyed in
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "destroyed"), 1);
    TearDown();
    log.clear();
    victim = 0;
  }
}

TEST_F(Lists, AnOpenDropDownLooksAsInWindows31) {
  start("click 120 20\nmove 40 90");
  HWND h = CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 120, 100,
                        parent, static_cast<HMENU>(kList), 0, nullptr);
  for (const char* w : kWords) add(h, w, CB_ADDSTRING);
  SendMessage(h, CB_SETCURSEL, 1, 0);
  pump();
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 3);  // the item under the mouse
  golden("combobox_dropped", 0, 0, 140, 120);
}

}  // namespace
