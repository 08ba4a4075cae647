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
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

// Drives the "edit" control on a headless screen and checks its text, selection, notices and
// caret. Most tests build a Bench, which attaches the graphics and control layers, creates a
// parent window and points the global `notices` at its own list, so the parent's procedure can
// record what the control sends. Input comes either from a script, played while `pump` runs the
// message loop, or straight through SendMessage, which needs no pumping. Widths are measured with
// the same text calls that programs use, so expected caret places are computed rather than fixed.
// Some tests replace the parent's procedure to interfere in the middle of a notice, and the last
// group runs under a double-byte character set.
const win::ResourceTable& win_ctl_test_paint_dialogs();

namespace {

using namespace win;
using Strings = std::vector<std::string>;

// Points at the `seen` list of the Bench constructed last, and is null once a Bench is gone. The
// window procedure is a plain function without an object, so it reaches the list through this
// global.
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

// In a 16-bit style WM_COMMAND, wp is the control's id, the low word of lp its window and the high
// word the notice code. EN_CHANGE from control 7 is thus recorded as "change 7". With no list set,
// the message falls through to DefWindowProc.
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
  // The font catalogue is in place before a window exists, since controls measure text with it.
  // `notices` is set last, so the list starts empty after the parent's own creation, but whatever
  // an edit sends from `add` onwards is recorded.
  explicit Bench(std::string_view script = "") : host(script) {
    gdi_attach();
    ctl_attach();
    gdi_set_font_catalogue(catalogue.get());
    WNDCLASS wc;
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = "EditHost";
    // A class background may be a system colour index plus one instead of a brush; the one is
    // added because zero means no background.
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClass(&wc);
    parent = CreateWindow("EditHost", "Edits", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 320,
                          120, 0, 0, 0, nullptr);
    notices = &seen;
  }
  // Clears both borrowed pointers before the members they point to are destroyed: `seen` must not
  // be written to any more, and the catalogue is freed only after gdi has let go of it.
  ~Bench() {
    notices = nullptr;
    gdi_set_font_catalogue(nullptr);
    gdi_detach();
  }

  // An edit with a frame; its client area starts at (x + 1, y + 1).
  HWND add(DWORD style, const char* text, int id = 7, int x = 10, int y = 10, int w = 200,
           int h = 24) {
    // The frame takes one pixel on each side, so the default 200 by 24 gives a client area of 198
    // by 22. For a child window the menu argument carries its id, which comes back as wp in
    // WM_COMMAND; that is why most expected notices end in 7.
    return CreateWindow("edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | style, x, y,
                        w, h, parent, static_cast<HMENU>(id), 0, nullptr);
  }

  // The program's loop, through the dialog keys (of `dialog`, else of the
  // parent), until the script is over.
  void pump(HWND dialog = 0) {
    MSG m;
    // Bounds the loop so that a script that never finishes fails the test instead of hanging it.
    for (int guard = 0; guard < 10000; ++guard) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        // The dialog keys get each message first, as Tab and Shift+Tab move the focus only there.
        // A message they consume must not be dispatched a second time.
        if (!IsDialogMessage(dialog ? dialog : parent, &m)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
      }
      // Asked only once the queue is empty, so the messages made by the last script step are
      // handled before the loop ends.
      if (user_input_over()) return;
      WaitMessageUntil(GetTickCount() + 1000);
    }
    // FAIL returns from `pump` alone; the calling test goes on to its own expectations.
    FAIL() << "the script never ended";
  }

  // Declared before `host`, and members are built in order of declaration and destroyed in
  // reverse, so the catalogue outlives the host.
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_CTL_FONTS "/LiberationSans-Regular.ttf"}});
  UserTestHost host;
  HWND parent = 0;
  Strings seen;
};

// Returns at most 511 characters. Tests with longer texts use GetWindowTextLength or a buffer of
// their own.
std::string text_of(HWND h) {
  char buf[512];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

// EM_GETSEL packs the start into the low word and the end into the high word. Equal values mean a
// bare caret.
Sel sel_of(HWND h) {
  DWORD s = static_cast<DWORD>(SendMessage(h, EM_GETSEL, 0, 0));
  return {LOWORD(s), HIWORD(s)};
}

// Both positions travel in lParam as 16-bit words, the start low and the end high. The value
// 0xFFFF has a special meaning in each: as an end it reaches the end of the text, as a start it
// asks for no selection.
void set_sel(HWND h, int from, int to) {
  SendMessage(h, EM_SETSEL, 0, MAKELPARAM(static_cast<WORD>(from), static_cast<WORD>(to)));
}

// Width of the first n characters of `text` in the system font.
int width_of(HWND h, const char* text, int n) {
  // Measures in the system font, which the control uses until it gets WM_SETFONT; a test with
  // another font has to measure for itself. The old font is selected back before the DC is
  // released.
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  int w = LOWORD(GetTextExtent(dc, text, n));
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return w;
}

// The two marker strings keep "no text there" and "could not open" apart from an empty text. The
// block stays the clipboard's property, so it is unlocked but not freed.
std::string clipboard_text() {
  std::string out = "<none>";
  if (!OpenClipboard(0)) return "<busy>";
  if (HANDLE mem = GetClipboardData(CF_TEXT)) {
    HGLOBAL block = static_cast<HGLOBAL>(mem);
    const char* p = static_cast<const char*>(GlobalLock(block));
    // The length is bounded by the block's size because a block may lack its NUL, as the
    // three-byte "abc" put there by the clipboard test does.
    out.assign(p, strnlen(p, GlobalSize(block)));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return out;
}

// `n` counts the bytes to store, so the caller decides whether the NUL goes in. SetClipboardData
// hands the block over to the clipboard, hence the unlock before it and no GlobalFree after it.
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
  // The word case traced: End is 14 and the words start at 0, 4 and 9, so two Ctrl+Left go to 9
  // and then 4, and the typed x leaves the caret at 5. In the upper case row the script holds a
  // UTF-8 e-acute, two bytes, which arrives as one character and folds to the single byte 0xC9.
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
    // A fresh Bench for each row, so that no caret, undo or focus state is carried over.
    Bench b(c.script);
    HWND e = b.add(c.style, "");
    // Setting the text leaves the caret at 0, which is where the rows' scripts begin. The focus
    // must follow before pumping, because keys go to the focused window.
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
  // Four bytes hold three characters and the NUL, so "LONGER" is cut to "LON" and 3 is returned.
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
  // The four update and change pairs belong to a, b, the Backspace and SetWindowText. Moving left
  // and selecting add nothing, and update comes before change in each pair.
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
    // Drops the setfocus notice, so the list holds only what the typing causes.
    b.seen.clear();
    b.pump();
    // Three characters fill the limit; each of the other three is refused with a maxtext and no
    // update or change.
    EXPECT_EQ(text_of(e), "abc");
    EXPECT_EQ(b.seen, (Strings{"update 7", "change 7", "update 7", "change 7", "update 7",
                               "change 7", "maxtext 7", "maxtext 7", "maxtext 7"}));
    // A replacement through the message is cut as well.
    b.seen.clear();
    set_sel(e, 1, 2);
    SendMessage(e, EM_REPLACESEL, 0, FarPtr("XYZ"));
    // The selected b leaves first, so two of the three allowed characters remain and there is room
    // for one: X goes in, Y and Z do not. The maxtext comes ahead of the update and change for the
    // part that was taken.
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
    // Three checks pin the cut from both sides: something was dropped, what was kept fits the
    // formatting rectangle, and one more w would not have fitted.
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
  // The caret is put at 2 before each row. That shows a start of 0xFFFF leaves it there, while a
  // reversed pair such as 4,2 is put in order and an end of 99 is clamped to 5.
  const Case cases[] = {
      {0, 0xFFFF, {0, 5}, "!"},           {2, 4, {2, 4}, "he!o"}, {4, 2, {2, 4}, "he!o"},
      {3, 3, {3, 3}, "hel!lo"},           {1, 99, {1, 5}, "h!"},  {0xFFFF, 0, {2, 2}, "he!llo"},
      {0xFFFF, 0xFFFF, {2, 2}, "he!llo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.to));
    SetWindowText(e, "hello");
    set_sel(e, 2, 2);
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
  // Nine characters replace the three from 1 to 4, so the caret lands at 1 + 9 = 10.
  EXPECT_EQ(sel_of(e), (Sel{10, 10}));
  SendMessage(e, EM_SETREADONLY, TRUE, 0);
  // Read-only refuses the typed x, while the replacement message sent by the program still inserts
  // its "!" at 10.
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
  // The cut took "llo" from "hello"; pasted at 0 in front of "he" it leaves the caret behind the
  // three inserted characters.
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
  // Nine bytes are the eight characters and the NUL. The paste stops at the line break, so "two"
  // is not inserted.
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
  // Still the "abc" put there before: neither command replaced it, and the refused cut did not
  // delete the text either.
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
  // From "ab" with the caret at its end, each row copies or cuts and pastes once. The second row
  // cuts the last b of "abab" and pastes it in front, giving "baba"; the third copies and then
  // cuts the a at 1, leaving "bba", and pastes it at the end. Both the Ctrl+letter and the Insert
  // and Delete forms are used.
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
  // Ctrl+Z already emptied the text, so this undo reverses that one and brings the typing back.
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "abc");
  EXPECT_EQ(sel_of(e), (Sel{3, 3}));

  // Typing over a selection comes back with the selection.
  SetWindowText(e, "hello");
  // Setting the text from the program is no edit by the user: it clears both the undo and the
  // modified flag.
  EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
  set_sel(e, 1, 3);
  SendMessage(e, WM_CHAR, 'x', 0);
  SendMessage(e, WM_CHAR, 'y', 0);
  EXPECT_EQ(text_of(e), "hxylo");
  EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));
  // The replaced selection and both typed letters form one change, so a single undo goes from
  // "hxylo" back to "hello" with 1 to 3 selected.
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "hello");
  EXPECT_EQ(sel_of(e), (Sel{1, 3}));

  // A caret move ends the typing: only what came after it is taken back.
  SetWindowText(e, "");
  SendMessage(e, WM_CHAR, 'a', 0);
  // The caret already stands at 1 after the a; even a selection message that leaves it in place
  // splits the typing in two.
  set_sel(e, 1, 1);
  SendMessage(e, WM_CHAR, 'b', 0);
  SendMessage(e, WM_UNDO, 0, 0);
  EXPECT_EQ(text_of(e), "a");

  // Deletions, cuts and pastes each undo.
  SetWindowText(e, "hello");
  set_sel(e, 5, 5);
  // Backspace arrives as the character 8, the same value as VK_BACK.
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
  // With the buffer emptied, undo reports failure and leaves the text alone.
  EXPECT_FALSE(SendMessage(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text_of(e), "hello");
}

TEST(Edit, FocusByTabSelectsAllAndAClickPlacesTheCaret) {
  // Edit 7 at (10,10), edit 8 at (10,50); its text starts at x = 11 + 2.
  Bench b("key Tab\nwait 10\nclick 13 60\nwait 10\nkey Shift+Tab");
  HWND first = b.add(ES_AUTOHSCROLL, "first");
  HWND second = b.add(ES_AUTOHSCROLL, "second", 8, 10, 50);
  // Starts from a bare caret, so a full selection at the end can only come from the Shift+Tab.
  set_sel(first, 2, 2);
  SetFocus(first);
  b.pump();
  EXPECT_EQ(GetFocus(), first);
  EXPECT_EQ(sel_of(first), (Sel{0, 5}));   // back by Shift+Tab
  EXPECT_EQ(sel_of(second), (Sel{0, 0}));  // the click after the Tab's select-all
  // DLGC_HASSETSEL is the answer by which dialog code recognises a control whose text it may
  // select.
  EXPECT_EQ(SendMessage(first, WM_GETDLGCODE, 0, 0),
            DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL);
  // The control itself never selects on a focus it did not get from the
  // dialog keys.
  set_sel(second, 1, 1);
  SetFocus(second);
  EXPECT_EQ(sel_of(second), (Sel{1, 1}));
}

TEST(Edit, TheDialogSelectsAllWhereItMovesTheFocus) {
  // The first focus after WM_INITDIALOG answering TRUE, Tab, then an arrow
  // within the button's group.
  Bench b("key Tab\nkey Tab\nkey Down");
  // The table must be set before CreateDialog looks up template 31, and it is reset only after the
  // dialog is destroyed.
  resource_set_program_table(&win_ctl_test_paint_dialogs());
  struct Proc {
    // TRUE for WM_INITDIALOG leaves the first focus to the dialog code.
    static BOOL proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
  };
  HWND dialog = CreateDialog(0, MAKEINTRESOURCE(31), 0, Proc::proc);
  ASSERT_NE(dialog, 0u);
  HWND first = GetDlgItem(dialog, 100), second = GetDlgItem(dialog, 101);
  HWND grouped = GetDlgItem(dialog, 103);
  EXPECT_EQ(GetFocus(), first);
  EXPECT_EQ(sel_of(first), (Sel{0, 5}));
  // Bare carets are placed first, so full selections found later must come from the keys. The
  // first Tab reaches 101, the second moves on, and Down ends on 103.
  set_sel(second, 2, 2);
  set_sel(grouped, 3, 3);
  // The keys go through this dialog rather than the Bench's parent, whose controls they would
  // otherwise look for.
  b.pump(dialog);
  EXPECT_EQ(sel_of(second), (Sel{0, 6}));
  EXPECT_EQ(GetFocus(), grouped);
  EXPECT_EQ(sel_of(grouped), (Sel{0, 7}));
  DestroyWindow(dialog);
  resource_set_program_table(nullptr);
}

TEST(Edit, MouseSelection) {
  const char* text = "alpha beta gamma";
  int x0 = 13;  // the client area's left edge + the margin
  auto at = [&](HWND e, int n) { return x0 + width_of(e, text, n); };
  int a2, a8, a12, half;
  {
    // The script has to exist before its Bench, yet it depends on character widths, so a separate
    // Bench measures them first and is gone before the real ones are made.
    Bench probe;
    HWND pe = probe.add(ES_AUTOHSCROLL, text);
    a2 = at(pe, 2);
    a8 = at(pe, 8);
    a12 = at(pe, 12);
    half = width_of(pe, "a", 1) / 2;
  }
  // A press goes to the nearest character boundary: one pixel right of 2 gives 2, and one pixel
  // left of 8 gives 8. The last click lies just left of the middle of character 12, an "a", and so
  // gives 12. The one-second waits keep neighbouring clicks from counting as a double click.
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
    // Releasing the button must also give the mouse capture back.
    EXPECT_EQ(GetCapture(), 0u);
  }
  Bench b(script);
  HWND e = b.add(ES_AUTOHSCROLL, text);
  b.pump();
  // The anchor at 2 from the drag stays; only the other end moves from 8 to 12.
  EXPECT_EQ(sel_of(e), (Sel{2, 12}));  // Shift+click extends it

  Bench dbl("dblclick " + std::to_string(a8) + " 20");
  HWND d = dbl.add(ES_AUTOHSCROLL, text);
  dbl.pump();
  // The double click falls inside the word; the selection runs from 6 to 10, without the blank
  // behind it.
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
  // The client area is 98 wide and a margin of 2 on each side leaves 2 to 96, which is 94 pixels.
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 96);
  EXPECT_EQ(user_caret_state().rect.left, 2);
  b.pump();
  // At the end the caret sits three quarters along (the digits are 9 pixels
  // wide: 7 of them fit in the 70 pixels before it) and Left keeps the line.
  int digit = width_of(e, "0", 1);
  ASSERT_EQ(digit, 9);
  // After End the caret has 7 digits before it, and Left steps back over one without scrolling: 2
  // + 6 * 9 = 56.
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
  // Zero means that no font was set; the control then uses the system font.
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
  // 22 is the client height, 24 less the two frame pixels; the line is centred in it.
  EXPECT_EQ(c.rect.top, (22 - tm.tmHeight) / 2);
  // The window goes before the font, since the control may use the handle as long as it lives.
  DestroyWindow(e);
  DeleteObject(small);
}

WORD kill_on = 0;  // the notice on which the parent destroys the control

TEST(Edit, ParentDestroyingTheControlOnANoticeIsSafe) {
  struct Killer {
    static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
      if (m == WM_COMMAND && HIWORD(static_cast<DWORD>(lp)) == kill_on)
        DestroyWindow(static_cast<HWND>(LOWORD(static_cast<DWORD>(lp))));
      return DefWindowProc(h, m, wp, lp);
    }
  };
  struct Case {
    WORD notice;
    void (*act)(HWND);
  };
  // Each action makes the control send its notice in the middle of other work. The replacement
  // exceeds a limit of 1, the button press brings the focus with it, and the last action takes the
  // focus first so that there is one to lose.
  const Case cases[] = {
      {EN_UPDATE, [](HWND e) { SendMessage(e, WM_CHAR, 'a', 0); }},
      {EN_CHANGE, [](HWND e) { SendMessage(e, WM_CHAR, 'a', 0); }},
      {EN_MAXTEXT,
       [](HWND e) {
         SendMessage(e, EM_LIMITTEXT, 1, 0);
         SendMessage(e, EM_REPLACESEL, 0, FarPtr("ab"));
       }},
      {EN_SETFOCUS, [](HWND e) { SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }},
      {EN_KILLFOCUS,
       [](HWND e) {
         SetFocus(e);
         SetFocus(GetParent(e));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(notice_name(c.notice));
    Bench b;
    HWND e = b.add(ES_AUTOHSCROLL, "");
    // Replaces the Bench's own procedure, so these notices are acted on instead of recorded.
    SetWindowLong(b.parent, GWL_WNDPROC, wndproc_to_long(Killer::proc));
    // Armed only around the action, so that notices sent while creating or tearing down windows
    // destroy nothing.
    kill_on = c.notice;
    c.act(e);
    kill_on = 0;
    EXPECT_FALSE(IsWindow(e));
    EXPECT_EQ(GetCapture(), 0u);
  }
}

TEST(Edit, AnInsertionIsMeasuredAgainAfterAMaxTextHandlerChangedTheText) {
  Bench b;
  HWND e = b.add(0, "", 7, 10, 10, 60, 24);
  struct Filler {
    static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
      if (m == WM_COMMAND && HIWORD(static_cast<DWORD>(lp)) == EN_MAXTEXT) {
        HWND edit = static_cast<HWND>(LOWORD(static_cast<DWORD>(lp)));
        // Changes the line while the insertion is still waiting for its notice to return. The room
        // worked out for the empty line is then too large, as four w's already stand there.
        SetWindowText(edit, "wwww");
        SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(4, 4));
      }
      return DefWindowProc(h, m, wp, lp);
    }
  };
  SetWindowLong(b.parent, GWL_WNDPROC, wndproc_to_long(Filler::proc));
  SendMessage(e, EM_REPLACESEL, 0, FarPtr("wwwwwwwwwwwwwwwwwwww"));
  std::string t = text_of(e);
  RECT r;
  SendMessage(e, EM_GETRECT, 0, FarPtr(&r));
  // Both bounds must hold for the final text: it fits, and one more w would not.
  EXPECT_LE(width_of(e, t.c_str(), static_cast<int>(t.size())), r.right - r.left);
  EXPECT_GT(width_of(e, "wwwwwwwwwwwwwwwwwwww", static_cast<int>(t.size()) + 1), r.right - r.left);
}

TEST(Edit, TheSixteenBitBounds) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "");
  std::string longer(0x10000, 'a');
  SetWindowText(e, longer.c_str());
  // 0xFFFE characters and their NUL make 0xFFFF bytes, the largest count a 16-bit length can
  // express.
  EXPECT_EQ(GetWindowTextLength(e), 0xFFFE);  // WM_SETTEXT cut
  set_sel(e, 0, 0xFFFF);
  EXPECT_EQ(sel_of(e), (Sel{0, 0xFFFE}));
  std::string back(0x10000, '\0');
  EXPECT_EQ(GetWindowText(e, back.data(), 0xFFFF), 0xFFFE);
  // The first 0xFFFF bytes read back are the cut text followed by its NUL.
  EXPECT_EQ(back.substr(0, 0xFFFF), longer.substr(0, 0xFFFE) + '\0');
  // EM_LIMITTEXT 0 lets the learner fill the whole 16-bit text.
  SetWindowText(e, longer.substr(0, 0xFFFD).c_str());
  SendMessage(e, EM_LIMITTEXT, 0, 0);
  set_sel(e, 0xFFFF, 0xFFFF);
  b.seen.clear();
  SendMessage(e, WM_CHAR, 'b', 0);
  SendMessage(e, WM_CHAR, 'c', 0);
  EXPECT_EQ(GetWindowTextLength(e), 0xFFFE);
  EXPECT_EQ(b.seen, (Strings{"update 7", "change 7", "maxtext 7"}));
}

TEST(Edit, AltBackspaceUndoes) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "ab");
  set_sel(e, 2, 2);
  SendMessage(e, WM_CHAR, 'c', 0);
  // Bit 29 of a key message's lParam says that Alt is held.
  constexpr LPARAM kAlt = 1 << 29;
  // The character message is swallowed and changes nothing; the undo hangs on the key-down
  // message.
  EXPECT_EQ(SendMessage(e, WM_SYSCHAR, 8, kAlt), 0);
  EXPECT_EQ(text_of(e), "abc");
  SendMessage(e, WM_SYSKEYDOWN, VK_BACK, kAlt);
  EXPECT_EQ(text_of(e), "ab");
  // An undo here would redo the c, so an unchanged "ab" shows that nothing was done.
  SendMessage(e, WM_SYSKEYDOWN, VK_BACK, 0);  // Backspace without Alt is no undo
  EXPECT_EQ(text_of(e), "ab");
}

TEST(Edit, SetFontWhileFocusedKeepsTheCaretHiddenAndDrawsOnlyWhenAsked) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "abc");
  SetFocus(e);
  // Keeps the caret out of the pixels compared below and gives the hide count a value of 1 to
  // preserve.
  HideCaret(e);
  // Pending painting is finished before the snapshot, or it could later pass for drawing by
  // WM_SETFONT.
  UpdateWindow(b.parent);
  std::vector<uint8_t> before = b.host.screen.pixels;
  HFONT small = CreateFont(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Liberation Sans");
  SendMessage(e, WM_SETFONT, static_cast<WPARAM>(small), FALSE);
  EXPECT_EQ(b.host.screen.pixels, before);
  HDC dc = GetDC(e);
  HGDIOBJ old = SelectObject(dc, small);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(e, dc);
  CaretState c = user_caret_state();
  EXPECT_EQ(c.owner, e);
  // The caret takes the height of the new font, but its hide count must survive the change.
  EXPECT_EQ(c.hide_count, 1);
  EXPECT_EQ(c.rect.bottom - c.rect.top, tm.tmHeight);
  SendMessage(e, WM_SETFONT, static_cast<WPARAM>(small), TRUE);
  EXPECT_NE(b.host.screen.pixels, before);
  ShowCaret(e);
  SendMessage(e, WM_SETFONT, 0, FALSE);
  EXPECT_EQ(user_caret_state().hide_count, 0);  // a shown caret shows again
  DestroyWindow(e);
  DeleteObject(small);
}

TEST(Edit, LookOfAFocusedEditWithASelection) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "Sample text here", 7, 10, 10, 200, 24);
  HWND other = b.add(ES_AUTOHSCROLL, "Not focused", 8, 10, 50, 200, 24);
  HWND grey = b.add(ES_AUTOHSCROLL, "Disabled", 9, 10, 84, 200, 24);
  EnableWindow(grey, FALSE);
  set_sel(other, 0, 3);  // hidden without the focus
  SetFocus(e);
  // Selects the word "text". The captured 230 by 116 pixels cover all three edits, the lowest of
  // which ends at 108.
  set_sel(e, 7, 11);
  UpdateWindow(b.parent);
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  auto r = pgn_test::compare_screenshot(b.host.screen, 0, 0, 230, 116,
                                        PGN_CTL_GOLDEN "/edit_selection.png", PGN_CTL_OUT);
  EXPECT_TRUE(r.ok()) << r.message;
}

// Under a double-byte character set (Shift-JIS here: lead bytes 0x81-0x9F,
// 0xE0-0xFC) a lead byte and its trail are one character.
class DoubleByteEdit : public ::testing::Test {
 protected:
  // The character set is global, so it is set before a test body creates its windows and put back
  // afterwards for the tests that follow.
  void SetUp() override { host_config().charset = SHIFTJIS_CHARSET; }
  void TearDown() override { host_config().charset = ANSI_CHARSET; }
};

// "a", a pair, "b", a pair, "c": characters start at 0, 1, 3, 4 and 6.
constexpr const char kMixed[] =
    "a\x82\x61"
    "b\x83\x41"
    "c";

TEST_F(DoubleByteEdit, TheCaretAndTheSelectionStepOverPairs) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, kMixed);
  struct Case {
    int from, to;
    WPARAM key;  // 0: none
    Sel sel;
  };
  // A position inside a pair moves back to the lead byte: 2 becomes 1 and 5 becomes 4. An arrow
  // key crosses a pair in one step, as from 1 to 3 or from 6 to 4.
  const Case cases[] = {
      {2, 2, 0, {1, 1}},       {2, 5, 0, {1, 4}},        {5, 0xFFFF, 0, {4, 7}},
      {3, 3, VK_LEFT, {1, 1}}, {1, 1, VK_RIGHT, {3, 3}}, {4, 4, VK_RIGHT, {6, 6}},
      {6, 6, VK_LEFT, {4, 4}}, {1, 1, VK_LEFT, {0, 0}},  {7, 7, VK_UP, {6, 6}},
      {0, 0, VK_END, {7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "," + std::to_string(c.to) + " " + std::to_string(c.key));
    set_sel(e, c.from, c.to);
    if (c.key) SendMessage(e, WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(sel_of(e), c.sel);
  }
  // A click anywhere puts the caret at the start of a character.
  for (int x = 0; x < 60; ++x) {
    SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
    SendMessage(e, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
    int at = sel_of(e).second;
    EXPECT_TRUE(at == 0 || at == 1 || at == 3 || at == 4 || at == 6 || at == 7) << x << " " << at;
  }
}

TEST_F(DoubleByteEdit, DeleteAndBackspaceTakeWholeCharacters) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, kMixed);
  struct Case {
    int at;
    WPARAM key;  // VK_DELETE, or 8 typed
    const char* text;
    int caret;
  };
  // Delete at 1 and Backspace at 3 remove the same two-byte pair and both leave the caret at 1.
  // The literals are split because a hex escape runs on over any hex digit, so a b or c right
  // after it would be read as part of the number.
  const Case cases[] = {
      {1, VK_DELETE,
       "ab\x83\x41"
       "c",
       1},
      {3, 8,
       "ab\x83\x41"
       "c",
       1},
      {7, 8,
       "a\x82\x61"
       "b\x83\x41",
       6},
      {6, 8,
       "a\x82\x61"
       "bc",
       4},
      {4, VK_DELETE,
       "a\x82\x61"
       "bc",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.key));
    SetWindowText(e, kMixed);
    set_sel(e, c.at, c.at);
    // Delete acts on the key message, while Backspace acts on the character 8.
    if (c.key == VK_DELETE)
      SendMessage(e, WM_KEYDOWN, VK_DELETE, 0);
    else
      SendMessage(e, WM_CHAR, c.key, 0);
    EXPECT_EQ(text_of(e), c.text);
    EXPECT_EQ(sel_of(e), (Sel{c.caret, c.caret}));
  }
}

TEST_F(DoubleByteEdit, CutsKeepWholeCharacters) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL, "a");
  // The limit: room for one byte takes nothing of a pair, and tells it.
  SendMessage(e, EM_LIMITTEXT, 2, 0);
  set_sel(e, 1, 1);
  SendMessage(e, EM_REPLACESEL, 0, FarPtr("\x82\x61"));
  EXPECT_EQ(text_of(e), "a");
  // Nothing was inserted, so maxtext comes alone.
  EXPECT_EQ(b.seen, (Strings{"maxtext 7"}));
  SendMessage(e, EM_LIMITTEXT, 4, 0);
  SendMessage(e, EM_REPLACESEL, 0, FarPtr("\x82\x61\x82\x62"));
  // The limit of 4 leaves room for three bytes: one pair goes in, and the lead byte of the second
  // is not taken alone.
  EXPECT_EQ(text_of(e), "a\x82\x61");
  // A paste goes through the same cut.
  SendMessage(e, EM_LIMITTEXT, 3, 0);
  SetWindowText(e, "a");
  set_sel(e, 1, 1);
  put_clipboard("b\x82\x61", 3);
  SendMessage(e, WM_PASTE, 0, 0);
  // Two bytes of room would hold b and half a pair; only the b is inserted.
  EXPECT_EQ(text_of(e), "ab");
  // WM_SETTEXT past 0xFFFE and WM_GETTEXT into a short buffer.
  std::string longer = std::string(0xFFFD, 'a') + "\x82\x61";
  SetWindowText(e, longer.c_str());
  // The cut at 0xFFFE would fall between the last lead byte and its trail, so the whole pair goes
  // and 0xFFFD bytes remain.
  EXPECT_EQ(GetWindowTextLength(e), 0xFFFD);
  SetWindowText(e,
                "a\x82\x61"
                "b");
  char buf[3];
  // Three bytes leave two for text, which would be a and a lone lead byte; the copy ends after the
  // a.
  EXPECT_EQ(GetWindowText(e, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "a");
  // Without ES_AUTOHSCROLL the width cut too: a line of pairs takes whole ones.
  HWND narrow = b.add(0, "", 8, 10, 50, 40, 24);
  std::string pairs;
  for (int i = 0; i < 20; ++i) pairs += "\x82\x61";
  SendMessage(narrow, EM_REPLACESEL, 0, FarPtr(pairs.c_str()));
  std::string t = text_of(narrow);
  EXPECT_GT(t.size(), 0u);
  EXPECT_LT(t.size(), pairs.size());
  EXPECT_EQ(t.size() % 2, 0u);
}

TEST_F(DoubleByteEdit, ATypedLeadByteWaitsForItsTrail) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL | ES_UPPERCASE, "");
  SetFocus(e);
  b.seen.clear();
  // The lead byte is held back: no text, no notice, until the next character decides what becomes
  // of it.
  SendMessage(e, WM_CHAR, 0x82, 0);
  EXPECT_EQ(text_of(e), "");
  EXPECT_TRUE(b.seen.empty());
  // 0x61 alone is the letter a, which ES_UPPERCASE would turn into 0x41 and so make another
  // character of the pair.
  SendMessage(e, WM_CHAR, 0x61, 0);  // a trail that folding must not touch
  SendMessage(e, WM_CHAR, 'x', 0);
  EXPECT_EQ(text_of(e), "\x82\x61X");
  EXPECT_EQ(b.seen, (Strings{"update 7", "change 7", "update 7", "change 7"}));
  // A limit with room for one byte refuses the pair whole.
  SendMessage(e, EM_LIMITTEXT, 4, 0);
  b.seen.clear();
  SendMessage(e, WM_CHAR, 0x83, 0);
  SendMessage(e, WM_CHAR, 0x41, 0);
  EXPECT_EQ(text_of(e), "\x82\x61X");
  EXPECT_EQ(b.seen, (Strings{"maxtext 7"}));
  // A control character after a lead byte drops it and does its own work.
  SendMessage(e, WM_CHAR, 0x83, 0);
  // The Backspace discards the waiting 0x83 and still deletes the X. The y typed next stands by
  // itself, which shows that no lead byte was left waiting.
  SendMessage(e, WM_CHAR, 8, 0);
  EXPECT_EQ(text_of(e), "\x82\x61");
  SendMessage(e, WM_CHAR, 'y', 0);
  EXPECT_EQ(text_of(e), "\x82\x61Y");
}

TEST_F(DoubleByteEdit, APasswordShowsOneStarACharacter) {
  Bench b;
  HWND e = b.add(ES_AUTOHSCROLL | ES_PASSWORD, kMixed);
  SetFocus(e);
  // 0xFFFE is clamped to the end of the text; 0xFFFF as a start would ask for no selection
  // instead.
  set_sel(e, 0xFFFF - 1, 0xFFFF - 1);
  EXPECT_EQ(user_caret_state().rect.left, 2 + 5 * width_of(e, "*", 1));
  // Byte 4 has three characters before it, "a", a pair and "b", hence three stars.
  set_sel(e, 4, 4);
  EXPECT_EQ(user_caret_state().rect.left, 2 + 3 * width_of(e, "*", 1));
}

TEST_F(DoubleByteEdit, ScrollingStartsTheLineAtACharacter) {
  Bench b("key End");
  // The single x puts every pair at an odd offset, so a scroll position counted in even bytes
  // would split one.
  std::string text = "x";
  for (int i = 0; i < 30; ++i) text += "\x82\x61";
  HWND e = b.add(ES_AUTOHSCROLL, text.c_str(), 7, 10, 10, 100, 24);
  SetFocus(e);
  b.pump();
  // Whole pairs before the caret in the three quarters of the 94 pixels.
  int pair = width_of(e, "\x82\x61", 2);
  ASSERT_GT(pair, 0);
  // 94 * 3 / 4 is 70 in whole numbers; dividing by the pair's width and multiplying again keeps
  // just the whole pairs that fit before the caret.
  EXPECT_EQ(user_caret_state().rect.left, 2 + (94 * 3 / 4) / pair * pair);
}

}  // namespace
