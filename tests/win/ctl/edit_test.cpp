// The single-line "edit" control: typing and keys played by a script,
// notices to the parent, the selection messages, the clipboard commands,
// undo, mouse selection, horizontal scrolling and its look.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/screenshot.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using namespace win;
using Strings = std::vector<std::string>;

Strings* notices = nullptr;

std::string notice_name(WORD code) {
  switch (code) {
    case EN_SETFOCUS:
      return "setfocus";
    case EN_KILLFOCUS:
      return "killfocus";
    case EN_CHANGE:
      return "change";
    case EN_UPDATE:
      return "update";
    case EN_MAXTEXT:
      return "maxtext";
    default:
      return "code " + std::to_string(code);
  }
}

LRESULT host_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_COMMAND && notices) {
    notices->push_back(notice_name(HIWORD(static_cast<DWORD>(lp))) + " " + std::to_string(wp));
    return 0;
  }
  if (message == WM_CLOSE) return 0;  // the script's end asks; the test looks afterwards
  return DefWindowProc(h, message, wp, lp);
}

using Sel = std::pair<int, int>;

// A window at the screen's corner holding edits, on a headless screen that
// plays `script` when pumped.
class Bench {
 public:
  explicit Bench(std::string_view script = "") : host(script) {
    gdi_attach();
    ctl_attach();
    gdi_set_font_catalogue(catalogue.get());
    WNDCLASS wc;
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = "EditHost";
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClass(&wc);
    parent = CreateWindow("EditHost", "Edits", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 320,
                          120, 0, 0, 0, nullptr);
    notices = &seen;
  }
  ~Bench() {
    notices = nullptr;
    gdi_set_font_catalogue(nullptr);
    gdi_detach();
  }

  // An edit with a frame; its client area starts at (x + 1, y + 1).
  HWND add(DWORD style, const char* text, int id = 7, int x = 10, int y = 10, int w = 200,
           int h = 24) {
    return CreateWindow("edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | style, x, y,
                        w, h, parent, static_cast<HMENU>(id), 0, nullptr);
  }

  // The program's loop, through the dialog keys, until the script is over.
  void pump() {
    MSG m;
    for (int guard = 0; guard < 10000; ++guard) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessage(parent, &m)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
      }
      if (user_input_over()) return;
      WaitMessageUntil(GetTickCount() + 1000);
    }
    FAIL() << "the script never ended";
  }

  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_CTL_FONTS "/LiberationSans-Regular.ttf"}});
  UserTestHost host;
  HWND parent = 0;
  Strings seen;
};

std::string text_of(HWND h) {
  char buf[512];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

Sel sel_of(HWND h) {
  DWORD s = static_cast<DWORD>(SendMessage(h, EM_GETSEL, 0, 0));
  return {LOWORD(s), HIWORD(s)};
}

void set_sel(HWND h, int from, int to) {
  SendMessage(h, EM_SETSEL, 0, MAKELPARAM(static_cast<WORD>(from), static_cast<WORD>(to)));
}

// Width of the first n characters of `text` in the system font.
int width_of(HWND h, const char* text, int n) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int w = LOWORD(GetTextExtent(dc, text, n));
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return w;
}

std::string clipboard_text() {
  std::string out = "<none>";
  if (!OpenClipboard(0)) return "<busy>";
  if (HANDLE mem = GetClipboardData(CF_TEXT)) {
    HGLOBAL block = static_cast<HGLOBAL>(mem);
    const char* p = static_cast<const char*>(GlobalLock(block));
    out.assign(p, strnlen(p, GlobalSize(block)));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return out;
}

void put_clipboard(const char* bytes, size_t n) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(n));
  std::memcpy(GlobalLock(mem), bytes, n);
  GlobalUnlock(mem);
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  SetClipboardData(CF_TEXT, mem);
  CloseClipboard();
}

TEST(Edit, KeysAndTypingChangeTheTextAndSelection) {
  struct Case {
    const char* what;
    DWORD style;
    const char* text;
    const char* script;
    const char* result;
    Sel sel;
  };
  const Case cases[] = {
      {"typed at the start", ES_AUTOHSCROLL, "lo", "type \"hel\"", "hello", {3, 3}},
      {"arrows move",
       ES_AUTOHSCROLL,
       "hello",
       "key End\nkey Left\nkey Left\ntype X",
       "helXlo",
       {4, 4}},
      {"Up and Down are Left and Right",
       ES_AUTOHSCROLL,
       "abc",
       "key Down\nkey Down\nkey Up",
       "abc",
       {1, 1}},
      {"Home", ES_AUTOHSCROLL, "hello", "key End\nkey Home\ntype A", "Ahello", {1, 1}},
      {"the selection is typed over",
       ES_AUTOHSCROLL,
       "hello",
       "key End\nkey Shift+Home\ntype Z",
       "Z",
       {1, 1}},
      {"Shift+Left selects",
       ES_AUTOHSCROLL,
       "hello",
       "key End\nkey Shift+Left\nkey Shift+Left",
       "hello",
       {3, 5}},
      {"Backspace",
       ES_AUTOHSCROLL,
       "hello",
       "key End\nkey Backspace\nkey Backspace",
       "hel",
       {3, 3}},
      {"Backspace at the start", ES_AUTOHSCROLL, "hello", "key Backspace", "hello", {0, 0}},
      {"Delete", ES_AUTOHSCROLL, "hello", "key Delete\nkey Delete", "llo", {0, 0}},
      {"Delete at the end", ES_AUTOHSCROLL, "hello", "key End\nkey Delete", "hello", {5, 5}},
      {"Backspace takes the selection",
       ES_AUTOHSCROLL,
       "hello",
       "key End\nkey Shift+Left\nkey Shift+Left\nkey Backspace",
       "hel",
       {3, 3}},
      {"Right ends a selection at its end",
       ES_AUTOHSCROLL,
       "hello",
       "key End\nkey Shift+Home\nkey Right\ntype !",
       "hello!",
       {6, 6}},
      {"Left ends a selection at its start",
       ES_AUTOHSCROLL,
       "hello",
       "key Shift+End\nkey Left\ntype !",
       "!hello",
       {1, 1}},
      {"words",
       ES_AUTOHSCROLL,
       "one two  three",
       "key End\nkey Ctrl+Left\nkey Ctrl+Left\ntype x",
       "one xtwo  three",
       {5, 5}},
      {"Shift+Ctrl+Right selects a word and its blanks",
       ES_AUTOHSCROLL,
       "one two",
       "key Shift+Ctrl+Right",
       "one two",
       {0, 4}},
      {"upper case", ES_AUTOHSCROLL | ES_UPPERCASE, "", "type \"ab\xc3\xa9\"", "AB\xc9", {3, 3}},
      {"lower case", ES_AUTOHSCROLL | ES_LOWERCASE, "", "type \"AbC\"", "abc", {3, 3}},
      {"read-only keeps its text",
       ES_AUTOHSCROLL | ES_READONLY,
       "ro",
       "key End\ntype x\nkey Backspace\nkey Shift+Home\nkey Delete",
       "ro",
       {0, 2}},
      {"control characters are not text",
       ES_AUTOHSCROLL,
       "ab",
       "key Ctrl+B\nkey Escape",
       "ab",
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b(c.script);
    HWND e = b.add(c.style, "");
    SetWindowText(e, c.text);
    SetFocus(e);
    b.pump();
    EXPECT_EQ(text_of(e), c.result);
    EXPECT_EQ(sel_of(e), c.sel);
  }
}

TEST(Edit, SetTextTakesTheCaseOfTheControlButNotTheLimit) {
  Bench b;
  HWND e = b.add(ES_UPPERCASE, "made");
  EXPECT_EQ(text_of(e), "MADE");
  SendMessage(e, EM_LIMITTEXT, 3, 0);
  SetWindowText(e, "longer");
  EXPECT_EQ(text_of(e), "LONGER");
  EXPECT_EQ(GetWindowTextLength(e), 6);
  char small[4];
  EXPECT_EQ(GetWindowText(e, small, sizeof small), 3);
  EXPECT_STREQ(small, "LON");
}

TEST(Edit, NoticesComeInOrder) {
  Bench b("type ab\nkey Left\nkey Backspace");
  HWND e = b.add(ES_AUTOHSCROLL, "");
  HWND other = b.add(ES_AUTOHSCROLL, "", 8, 10, 50);
  SetFocus(e);
  b.pump();
  SetWindowText(e, "new");
  set_sel(e, 0, 0xFFFF);  // selection alone changes no text
  SetFocus(other);
  EXPECT_EQ(b.seen,
            (Strings{"setfocus 7", "update 7", "change 7", "update 7", "change 7", "update 7",
                     "change 7", "update 7", "change 7", "killfocus 7", "setfocus 8"}));
}

TEST(Edit, TheLimitAndTheWidthCutInsertionsWithMaxText) {
  {
    Bench b("type abcdef");
    HWND e = b.add(ES_AUTOHSCROLL, "");
    SendMessage(e, EM_LIMITTEXT, 3, 0);
    SetFocus(e);
    b.seen.clear();
    b.pump();
    EXPECT_EQ(text_of(e), "abc");
    EXPECT_EQ(b.seen, (Strings{"update 7", "change 7", "update 7", "change 7", "update 7",
                               "change 7", "maxtext 7", "maxtext 7", "maxtext 7"}));
    // A replacement through the message is cut as well.
    b.seen.clear();
    set_sel(e, 1, 2);
    SendMessage(e, EM_REPLACESEL, 0, FarPtr("XYZ"));
    EXPECT_EQ(text_of(e), "aXc");
    EXPECT_EQ(b.seen, (Strings{"maxtext 7", "update 7", "change 7"}));
  }
  {
    // Without ES_AUTOHSCROLL the line takes what its width shows.
    Bench b;
    HWND e = b.add(0, "", 7, 10, 10, 60, 24);
    SendMessage(e, EM_REPLACESEL, 0, FarPtr("wwwwwwwwwwwwwwwwwwww"));
    std::string t = text_of(e);
    RECT r;
    SendMessage(e, EM_GETRECT, 0, FarPtr(&r));
    int room = r.right - r.left;
    EXPECT_LT(t.size(), 20u);
    EXPECT_LE(width_of(e, t.c_str(), static_cast<int>(t.size())), room);
    EXPECT_GT(width_of(e, "wwwwwwwwwwwwwwwwwwww", static_cast<int>(t.size()) + 1), room);
    EXPECT_EQ(b.seen.front(), "maxtext 7");
  }
}

TEST(Edit, SelectionMessages) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "hello");
  struct Case {
    int from, to;
    Sel sel;
    const char* typed_result;  // "!" typed then
  };
  const Case cases[] = {
      {0, 0xFFFF, {0, 5}, "!"},           {2, 4, {2, 4}, "he!o"}, {4, 2, {2, 4}, "he!o"},
      {3, 3, {3, 3}, "hel!lo"},           {1, 99, {1, 5}, "h!"},  {0xFFFF, 0, {5, 5}, "hello!"},
      {0xFFFF, 0xFFFF, {5, 5}, "hello!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.to));
    SetWindowText(e, "hello");
    set_sel(e, 5, 5);
    set_sel(e, c.from, c.to);
    EXPECT_EQ(sel_of(e), c.sel);
    SendMessage(e, WM_CHAR, '!', 0);
    EXPECT_EQ(text_of(e), c.typed_result);
  }
  // EM_REPLACESEL: the caret after the new text; a read-only control takes it too.
  SetWindowText(e, "hello");
  set_sel(e, 1, 4);
  SendMessage(e, EM_REPLACESEL, 0, FarPtr("ELL and m"));
  EXPECT_EQ(text_of(e), "hELL and mo");
  EXPECT_EQ(sel_of(e), (Sel{10, 10}));
  SendMessage(e, EM_SETREADONLY, TRUE, 0);
  SendMessage(e, WM_CHAR, 'x', 0);
  SendMessage(e, EM_REPLACESEL, 0, FarPtr("!"));
  EXPECT_EQ(text_of(e), "hELL and m!o");
}

TEST(Edit, ClipboardCommands) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "hello");
  set_sel(e, 2, 5);
  SendMessage(e, WM_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), "llo");
  EXPECT_EQ(text_of(e), "hello");
  SendMessage(e, WM_CUT, 0, 0);
  EXPECT_EQ(text_of(e), "he");
  set_sel(e, 0, 0);
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), "llohe");
  EXPECT_EQ(sel_of(e), (Sel{3, 3}));
  // Clear deletes without the clipboard.
  set_sel(e, 0, 1);
  SendMessage(e, WM_CLEAR, 0, 0);
  EXPECT_EQ(text_of(e), "lohe");
  EXPECT_EQ(clipboard_text(), "llo");
  // Nothing selected copies nothing.
  set_sel(e, 2, 2);
  SendMessage(e, WM_COPY, 0, 0);
  SendMessage(e, WM_CUT, 0, 0);
  EXPECT_EQ(clipboard_text(), "llo");
  EXPECT_EQ(text_of(e), "lohe");

  // One line of a pasted text; a block without its NUL is read within its size.
  SetWindowText(e, "");
  put_clipboard("one\r\ntwo", 9);
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), "one");
  put_clipboard("abc", 3);
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(e), "oneabc");

  // A password is never copied out; a read-only text is copied, not cut.
  HWND secret = b.add(ES_AUTOHSCROLL | ES_PASSWORD, "secret", 8, 10, 50);
  set_sel(secret, 0, 0xFFFF);
  SendMessage(secret, WM_COPY, 0, 0);
  SendMessage(secret, WM_CUT, 0, 0);
  EXPECT_EQ(clipboard_text(), "abc");
  EXPECT_EQ(text_of(secret), "secret");
  HWND ro = b.add(ES_AUTOHSCROLL | ES_READONLY, "fixed", 9, 10, 80);
  set_sel(ro, 0, 0xFFFF);
  SendMessage(ro, WM_CUT, 0, 0);
  SendMessage(ro, WM_CLEAR, 0, 0);
  SendMessage(ro, WM_PASTE, 0, 0);
  EXPECT_EQ(text_of(ro), "fixed");
  SendMessage(ro, WM_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), "fixed");
}

TEST(Edit, ClipboardKeys) {
  Bench b(
      "key Shift+Home\nkey Ctrl+C\nkey End\nkey Ctrl+V\n"                          // "abab"
      "key Shift+Left\nkey Ctrl+X\nkey Home\nkey Shift+Insert\n"                   // "baba"
      "key Shift+Right\nkey Ctrl+Insert\nkey Shift+Delete\nkey End\nkey Ctrl+V");  // "bbaa"
  HWND e = b.add(ES_AUTOHSCROLL, "");
  SetWindowText(e, "ab");
  set_sel(e, 2, 2);
  SetFocus(e);
  b.pump();
  EXPECT_EQ(text_of(e), "bbaa");
  EXPECT_EQ(clipboard_text(), "a");
}

TEST(Edit, UndoTakesBackTheLastChangeAndASecondUndoRedoesIt) {
  Bench b("type abc\nkey Ctrl+Z");
  HWND e = b.add(ES_AUTOHSCROLL, "");
  SetFocus(e);
  b.pump();
  EXPECT_EQ(text_of(e), "");  // the typing was one change
  EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "abc");
  EXPECT_EQ(sel_of(e), (Sel{3, 3}));

  // Typing over a selection comes back with the selection.
  SetWindowText(e, "hello");
  EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
  set_sel(e, 1, 3);
  SendMessage(e, WM_CHAR, 'x', 0);
  SendMessage(e, WM_CHAR, 'y', 0);
  EXPECT_EQ(text_of(e), "hxylo");
  EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "hello");
  EXPECT_EQ(sel_of(e), (Sel{1, 3}));

  // A caret move ends the typing: only what came after it is taken back.
  SetWindowText(e, "");
  SendMessage(e, WM_CHAR, 'a', 0);
  set_sel(e, 1, 1);
  SendMessage(e, WM_CHAR, 'b', 0);
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "a");

  // Deletions, cuts and pastes each undo.
  SetWindowText(e, "hello");
  set_sel(e, 5, 5);
  SendMessage(e, WM_CHAR, VK_BACK, 0);
  SendMessage(e, EM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "hello");
  set_sel(e, 0, 2);
  SendMessage(e, WM_CUT, 0, 0);
  EXPECT_EQ(text_of(e), "llo");
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "hello");

  SendMessage(e, EM_SETMODIFY, FALSE, 0);
  EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
  SendMessage(e, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessage(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text_of(e), "hello");
}

TEST(Edit, FocusByTabSelectsAllAndAClickPlacesTheCaret) {
  // Edit 7 at (10,10), edit 8 at (10,50); its text starts at x = 11 + 2.
  Bench b("key Tab\nwait 10\nclick 13 60\nwait 10\nkey Shift+Tab");
  HWND first = b.add(ES_AUTOHSCROLL, "first");
  HWND second = b.add(ES_AUTOHSCROLL, "second", 8, 10, 50);
  set_sel(first, 2, 2);
  SetFocus(first);
  b.pump();
  EXPECT_EQ(GetFocus(), first);
  EXPECT_EQ(sel_of(first), (Sel{0, 5}));   // back by Shift+Tab
  EXPECT_EQ(sel_of(second), (Sel{0, 0}));  // the click after the Tab's select-all
  EXPECT_EQ(SendMessage(first, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_WANTARROWS);
}

TEST(Edit, MouseSelection) {
  const char* text = "alpha beta gamma";
  int x0 = 13;  // the client area's left edge + the margin
  auto at = [&](HWND e, int n) { return x0 + width_of(e, text, n); };
  int a2, a8, a12, half;
  {
    Bench probe;
    HWND pe = probe.add(ES_AUTOHSCROLL, text);
    a2 = at(pe, 2);
    a8 = at(pe, 8);
    a12 = at(pe, 12);
    half = width_of(pe, "a", 1) / 2;
  }
  std::string script = "click " + std::to_string(a2) + " 20\nwait 1000\n" +   //
                       "down " + std::to_string(a2 + 1) + " 20\n" +           //
                       "move " + std::to_string(a8 - 1) + " 20\n" +           //
                       "up " + std::to_string(a8 - 1) + " 20\nwait 1000\n" +  //
                       "keydown Shift\nclick " + std::to_string(a12 + half - 1) + " 20\n" +
                       "keyup Shift\n";
  {
    // The drag alone.
    Bench b(script.substr(0, script.find("keydown")));
    HWND e = b.add(ES_AUTOHSCROLL, text);
    b.pump();
    EXPECT_EQ(GetFocus(), e);
    EXPECT_EQ(sel_of(e), (Sel{2, 8}));
    EXPECT_EQ(GetCapture(), 0u);
  }
  Bench b(script);
  HWND e = b.add(ES_AUTOHSCROLL, text);
  b.pump();
  EXPECT_EQ(sel_of(e), (Sel{2, 12}));  // Shift+click extends it

  Bench dbl("dblclick " + std::to_string(a8) + " 20");
  HWND d = dbl.add(ES_AUTOHSCROLL, text);
  dbl.pump();
  EXPECT_EQ(sel_of(d), (Sel{6, 10}));  // "beta"
}

TEST(Edit, LongTextScrollsToKeepTheCaretInView) {
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "0123456789";
  Bench b("key End\nkey Home\nkey End\nkey Left");
  HWND e = b.add(ES_AUTOHSCROLL, digits.c_str(), 7, 10, 10, 100, 24);
  SetFocus(e);
  RECT r;
  SendMessage(e, EM_GETRECT, 0, FarPtr(&r));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 96);
  EXPECT_EQ(user_caret_state().rect.left, 2);
  b.pump();
  // At the end the caret sits three quarters along (the digits are 9 pixels
  // wide: 7 of them fit in the 70 pixels before it) and Left keeps the line.
  int digit = width_of(e, "0", 1);
  ASSERT_EQ(digit, 9);
  EXPECT_EQ(user_caret_state().rect.left, 2 + 6 * digit);
  SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(user_caret_state().rect.left, 2);
  // Set text starts at its beginning again.
  set_sel(e, 80, 80);
  SetWindowText(e, "short");
  EXPECT_EQ(user_caret_state().rect.left, 2);
}

TEST(Edit, TheFontOfSetFontIsKeptAndUsed) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "abc");
  EXPECT_EQ(SendMessage(e, WM_GETFONT, 0, 0), 0);
  HFONT small = CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Liberation Sans");
  SendMessage(e, WM_SETFONT, static_cast<WPARAM>(small), TRUE);
  EXPECT_EQ(SendMessage(e, WM_GETFONT, 0, 0), static_cast<LRESULT>(small));
  SetFocus(e);
  set_sel(e, 3, 3);
  HDC dc = GetDC(e);
  HGDIOBJ old = SelectObject(dc, small);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int w = LOWORD(GetTextExtent(dc, "abc", 3));
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  CaretState c = user_caret_state();
  EXPECT_EQ(c.rect.left, 2 + w);
  EXPECT_EQ(c.rect.bottom - c.rect.top, tm.tmHeight);
  EXPECT_EQ(c.rect.top, (22 - tm.tmHeight) / 2);
  DestroyWindow(e);
  DeleteObject(small);
}

TEST(Edit, ParentDestroyingTheControlOnANoticeIsSafe) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "");
  struct Killer {
    static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
      if (m == WM_COMMAND && HIWORD(static_cast<DWORD>(lp)) == EN_UPDATE)
        DestroyWindow(static_cast<HWND>(LOWORD(static_cast<DWORD>(lp))));
      return DefWindowProc(h, m, wp, lp);
    }
  };
  SetWindowLong(b.parent, GWL_WNDPROC, wndproc_to_long(Killer::proc));
  SendMessage(e, WM_CHAR, 'a', 0);
  EXPECT_FALSE(IsWindow(e));
}

TEST(Edit, LookOfAFocusedEditWithASelection) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "Sample text here", 7, 10, 10, 200, 24);
  HWND other = b.add(ES_AUTOHSCROLL, "Not focused", 8, 10, 50, 200, 24);
  HWND grey = b.add(ES_AUTOHSCROLL, "Disabled", 9, 10, 84, 200, 24);
  EnableWindow(grey, FALSE);
  set_sel(other, 0, 3);  // hidden without the focus
  SetFocus(e);
  set_sel(e, 7, 11);
  UpdateWindow(b.parent);
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  auto r = pgn_test::compare_screenshot(b.host.screen, 0, 0, 230, 116,
                                        PGN_CTL_GOLDEN "/edit_selection.png", PGN_CTL_OUT);
  EXPECT_TRUE(r.ok()) << r.message;
}

}  // namespace
