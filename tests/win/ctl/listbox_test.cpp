// The "listbox" and "combobox" controls: their messages, the selection
// made with the keyboard and the mouse as the input script gives them, the
// notices the parent gets, owner drawing and the look of a list with its
// scroll bar and of a dropped list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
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

LRESULT parent_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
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
    default:
      return DefWindowProc(h, m, wp, lp);
  }
}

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
    parent = CreateWindow("ListsParent", "Lists", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0,
                          nullptr);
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

}  // namespace
