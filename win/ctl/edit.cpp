// The single-line "edit" control: a line of text with a caret and a
// selection, typed into, moved over with the keys and the mouse, cut,
// copied and pasted through the clipboard, with one level of undo, in the
// font of WM_SETFONT (0: the system font).
//
// Keys: Left/Up and Right/Down (with Ctrl by words, with Shift extending the
// selection), Home, End, Backspace, Delete; Shift+Delete or Ctrl+X cuts,
// Ctrl+Insert or Ctrl+C copies, Shift+Insert or Ctrl+V pastes, Ctrl+Z or
// Alt+Backspace undoes. The mouse places the caret, drags a selection
// (Shift extends it) and a double click takes a word. The control answers
// DLGC_HASSETSEL: the dialog selects its whole text where it brings the
// focus (Tab, an arrow, the first focus). The parent hears EN_SETFOCUS,
// EN_KILLFOCUS, EN_UPDATE before a changed text shows and EN_CHANGE after
// (WM_SETTEXT too), and EN_MAXTEXT when an insertion was cut to the limit
// or, without ES_AUTOHSCROLL, to the line's width. A pasted text gives its
// first line only; a password is never copied out; ES_READONLY refuses the
// learner's changes, not EM_REPLACESEL. Single-line, the text is always
// left-aligned.
//
// Positions are byte offsets that travel in 16-bit words (EM_SETSEL,
// EM_GETSEL), so a text never grows past kMaxText (a longer WM_SETTEXT is
// cut) and 0xFFFF always means "the end". Under a double-byte character set
// a position never falls between a lead byte and its trail: positions from
// outside go back to the start of their character, every cut keeps whole
// characters, a typed lead byte waits for its trail and a password shows a
// star for each character. The control draws itself at once after each
// change (hiding its caret round the drawing), so that the parent's
// EN_UPDATE comes before the new text is seen and EN_CHANGE after.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "win/ctl/internal.h"
#include "win/kernel/ansi.h"
#include "win/kernel/global.h"

namespace win {
namespace ctl {

namespace {

constexpr size_t kMaxText = 0xFFFE;
constexpr size_t kDefaultLimit = 30000;  // what the learner may type until EM_LIMITTEXT
constexpr int kMargin = 2;               // pixels between the client edge and the text
constexpr char kPasswordChar = '*';
constexpr DWORD kAltDown = 1u << 29;  // a key message's context bit

struct Snapshot {
  std::string text;
  size_t anchor = 0, caret = 0;
};

struct Edit {
  std::string text;              // Windows-1252
  size_t anchor = 0, caret = 0;  // the selection runs between them; the caret is at `caret`
  size_t first = 0;              // the first character shown (horizontal scrolling)
  size_t limit = kDefaultLimit;  // for the learner's insertions and EM_REPLACESEL
  HFONT font = 0;                // WM_SETFONT's; 0 the system font
  bool modified = false;         // EM_GETMODIFY
  bool can_undo = false;
  bool typing = false;     // the last change was typed at the caret: more typing joins its undo
  bool selecting = false;  // the left button went down here and the capture is held
  char lead = 0;           // a typed lead byte waiting for its trail; 0 none
  Snapshot undo;           // the state before the last change; WM_UNDO swaps it back
};

struct State {
  // A handle reused after the layer forgot its windows without messages
  // gets a fresh entry at WM_NCCREATE.
  std::map<HWND, std::unique_ptr<Edit>> edits;
};
State& st() {
  static State s;
  return s;
}

Edit* edit_of(HWND h) {
  auto it = st().edits.find(h);
  return it == st().edits.end() ? nullptr : it->second.get();
}

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)); }
bool has(HWND h, DWORD style) { return (style_of(h) & style) != 0; }
size_t sel_start(const Edit& e) { return std::min(e.anchor, e.caret); }
size_t sel_end(const Edit& e) { return std::max(e.anchor, e.caret); }
bool owns_caret(HWND h) { return user_caret_state().owner == h; }

// Character steps over a text: a lead byte and its trail are one character.
size_t next_pos(const std::string& t, size_t pos) {
  if (pos >= t.size()) return t.size();
  return static_cast<size_t>(AnsiNext(t.c_str() + pos) - t.c_str());
}
// The start of the character that holds pos (pos itself when it starts one).
// A byte that cannot lead ends a character, so the walk starts after the
// last such byte before pos, not at the text's start.
size_t char_start(const std::string& t, size_t pos) {
  pos = std::min(pos, t.size());
  size_t at = pos;
  while (at > 0 && IsDBCSLeadByte(static_cast<BYTE>(t[at - 1]))) --at;
  for (size_t n; at < pos && (n = next_pos(t, at)) <= pos;) at = n;
  return at;
}
size_t prev_pos(const std::string& t, size_t pos) {
  pos = char_start(t, pos);
  return pos == 0 ? 0 : char_start(t, pos - 1);
}
// The longest head of t of at most n bytes that keeps whole characters.
size_t fit_bytes(const std::string& t, size_t n) {
  return n >= t.size() ? t.size() : char_start(t, n);
}

// Text entering the control takes the control's case.
void fold_case(HWND h, std::string& text) {
  if (has(h, ES_UPPERCASE))
    AnsiUpper(text.data());
  else if (has(h, ES_LOWERCASE))
    AnsiLower(text.data());
}

// A DC of the control with its font selected, and the line's geometry: the
// text sits between the margins, centred in the client area's height. A
// password shows one star for each character.
class Layout {
 public:
  Layout(HWND h, const Edit& e, HDC paint_dc = 0)
      : hwnd_(h),
        dc_(paint_dc ? paint_dc : GetDC(h)),
        own_(!paint_dc),
        password_(has(h, ES_PASSWORD)) {
    if (dc_) {
      old_font_ = e.font ? SelectObject(dc_, e.font) : 0;
      if (!old_font_) old_font_ = SelectObject(dc_, GetStockObject(SYSTEM_FONT));
      TEXTMETRIC tm;
      if (GetTextMetrics(dc_, &tm)) height = tm.tmHeight;
    }
    RECT r;
    GetClientRect(h, &r);
    client = r;
    left = kMargin;
    right = std::max(left, r.right - kMargin);
    top = std::max(0, (r.bottom - height) / 2);
    widths_.fill(-1);
  }
  ~Layout() {
    if (!dc_) return;
    if (old_font_) SelectObject(dc_, old_font_);
    if (own_) ReleaseDC(hwnd_, dc_);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  HDC dc() const { return dc_; }
  bool password() const { return password_; }
  int room() const { return right - left; }

  // Widths add up character by character, so each character is measured once.
  // The character of t at pos (one byte or a pair), as it shows.
  int width_at(const std::string& t, size_t pos) {
    if (password_) return byte_width(kPasswordChar);
    if (next_pos(t, pos) == pos + 1) return byte_width(t[pos]);
    auto code =
        static_cast<uint16_t>(static_cast<uint8_t>(t[pos]) << 8 | static_cast<uint8_t>(t[pos + 1]));
    auto [it, fresh] = pairs_.try_emplace(code, 0);
    if (fresh && dc_) it->second = LOWORD(GetTextExtent(dc_, t.data() + pos, 2));
    return it->second;
  }
  // The width of t from `from` to `to`, or of less once it passes `limit`.
  int span(const std::string& t, size_t from, size_t to,
           int limit = std::numeric_limits<int>::max()) {
    int sum = 0;
    for (size_t i = from; i < to && sum <= limit; i = next_pos(t, i)) sum += width_at(t, i);
    return sum;
  }

  RECT client;
  int left = 0, right = 0, top = 0, height = 16;

 private:
  HWND hwnd_;
  HDC dc_;
  bool own_;
  bool password_;
  HGDIOBJ old_font_ = 0;
  std::array<int, 256> widths_;
  std::map<uint16_t, int> pairs_;  // double-byte characters

  int byte_width(char c) {
    int& w = widths_[static_cast<uint8_t>(c)];
    if (w < 0) w = dc_ ? LOWORD(GetTextExtent(dc_, &c, 1)) : 0;
    return w;
  }
};

// The first character shown keeps the caret in view: past the right edge
// the line scrolls so that the caret sits three quarters along; at or
// before the first character shown (with text hidden at the left) so that
// a quarter of the width shows before it. A text that fits shows whole.
void scroll_to_caret(Edit& e, Layout& l) {
  const std::string& t = e.text;
  int room = l.room();
  if (l.span(t, 0, t.size(), room) <= room) {
    e.first = 0;
    return;
  }
  e.first = char_start(t, e.first);
  auto back_from = [&](size_t pos, int budget) {
    int w = 0;
    for (size_t p; pos > 0 && w + l.width_at(t, p = prev_pos(t, pos)) <= budget; pos = p)
      w += l.width_at(t, p);
    return pos;
  };
  if (e.caret < e.first || (e.caret == e.first && e.first > 0))
    e.first = back_from(e.caret, room / 4);
  else if (l.span(t, e.first, e.caret, room) > room)
    e.first = back_from(e.caret, room * 3 / 4);
}

// The position nearest to x in the client area. Outside the line, one
// character beyond what shows, so that a drag there scrolls step by step.
size_t position_at(const Edit& e, Layout& l, int x) {
  const std::string& t = e.text;
  if (x < l.left) return prev_pos(t, e.first);
  int at = l.left;
  for (size_t i = e.first; i < t.size(); i = next_pos(t, i)) {
    int w = l.width_at(t, i);
    if (x >= l.right && at + w > l.right) return next_pos(t, i);
    if (x < at + w / 2) return i;
    at += w;
  }
  return t.size();
}

// The position under the mouse of a message's lParam.
size_t position_at(HWND h, const Edit& e, LPARAM lp) {
  Layout l(h, e);
  return position_at(e, l, static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))));
}

void draw(HWND h, const Edit& e, Layout& l) {
  HDC dc = l.dc();
  if (!dc) return;
  FillRect(dc, &l.client, static_cast<HBRUSH>(COLOR_WINDOW + 1));
  int saved = SaveDC(dc);
  IntersectClipRect(dc, l.left, l.client.top, l.right, l.client.bottom);
  SetBkMode(dc, TRANSPARENT);
  bool show_sel = GetFocus() == h || has(h, ES_NOHIDESEL);
  COLORREF plain = GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  // Only what can show is drawn: up to the first character past the right edge.
  const std::string& t = e.text;
  size_t end = e.first;
  for (int x = l.left; end < t.size() && x < l.right; end = next_pos(t, end))
    x += l.width_at(t, end);
  size_t bounds[4] = {e.first, std::clamp(sel_start(e), e.first, end),
                      std::clamp(sel_end(e), e.first, end), end};
  int x = l.left;
  for (int piece = 0; piece < 3; ++piece) {
    size_t from = bounds[piece], to = bounds[piece + 1];
    if (to <= from) continue;
    int w = l.span(t, from, to);
    bool selected = piece == 1 && show_sel;
    if (selected) {
      RECT r{static_cast<int16_t>(x), static_cast<int16_t>(l.top), static_cast<int16_t>(x + w),
             static_cast<int16_t>(l.top + l.height)};
      FillRect(dc, &r, static_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
    }
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : plain);
    if (l.password()) {
      std::string stars;
      for (size_t i = from; i < to; i = next_pos(t, i)) stars += kPasswordChar;
      TextOut(dc, x, l.top, stars.data(), static_cast<int>(stars.size()));
    } else {
      TextOut(dc, x, l.top, t.data() + from, static_cast<int>(to - from));
    }
    x += w;
  }
  RestoreDC(dc, saved);
}

void place_caret(HWND h, const Edit& e, Layout& l) {
  if (owns_caret(h)) SetCaretPos(l.left + l.span(e.text, e.first, e.caret), l.top);
}

enum class Draw { now, later };

// After a change of text, selection or caret: scrolled, the caret placed
// and the line drawn now (or left to a later paint).
void update(HWND h, Draw when = Draw::now) {
  Edit* e = edit_of(h);
  if (!e) return;
  Layout l(h, *e);
  scroll_to_caret(*e, l);
  place_caret(h, *e, l);
  if (when == Draw::later || !IsWindowVisible(h)) return;
  bool caret = owns_caret(h) && HideCaret(h);
  draw(h, *e, l);
  if (caret) ShowCaret(h);
}

// Tells the parent; answers the control's state again, null when the
// parent destroyed it meanwhile.
Edit* notify(HWND h, WORD code) {
  if (HWND parent = GetParent(h))
    SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(h)),
                MAKELPARAM(static_cast<WORD>(h), code));
  return edit_of(h);
}

// The text changed: EN_UPDATE, the line drawn, EN_CHANGE.
void changed(HWND h) {
  if (!notify(h, EN_UPDATE)) return;
  update(h);
  notify(h, EN_CHANGE);
}

void remember_for_undo(Edit& e) {
  e.undo = {.text = e.text, .anchor = e.anchor, .caret = e.caret};
  e.can_undo = true;
}

enum class Typed { no, yes };

// How much of an insertion over the selection goes in, in whole
// characters: what the limit leaves and, without ES_AUTOHSCROLL, what the
// line's width shows.
size_t insertion_fits(HWND h, const Edit& e, const std::string& insert) {
  size_t from = sel_start(e), to = sel_end(e);
  size_t kept = e.text.size() - (to - from);
  size_t fits = fit_bytes(insert, e.limit > kept ? e.limit - kept : 0);
  if (has(h, ES_AUTOHSCROLL) || fits == 0) return fits;
  Layout l(h, e);
  int w = l.span(e.text, 0, from) + l.span(e.text, to, e.text.size());
  size_t n = 0;
  for (int c; n < fits && w + (c = l.width_at(insert, n)) <= l.room(); n = next_pos(insert, n))
    w += c;
  return n;
}

// Replaces the selection as the learner or EM_REPLACESEL does: only the
// first line of the text, in the control's case, cut as insertion_fits
// says, which EN_MAXTEXT tells. Typing on at the caret joins the undo of
// the typing before it.
void replace_selection(HWND h, std::string insert, Typed typed) {
  Edit* e = edit_of(h);
  if (!e) return;
  insert.resize(std::min(insert.find_first_of("\r\n"), insert.size()));
  fold_case(h, insert);
  size_t fits = insertion_fits(h, *e, insert);
  if (fits < insert.size()) {
    insert.resize(fits);
    if (!(e = notify(h, EN_MAXTEXT))) return;
    // The parent may have changed the text meanwhile.
    insert.resize(insertion_fits(h, *e, insert));
  }
  size_t from = sel_start(*e), to = sel_end(*e);
  if (insert.empty() && from == to) return;
  if (!(typed == Typed::yes && e->typing && from == to)) remember_for_undo(*e);
  e->text.replace(from, to - from, insert);
  e->anchor = e->caret = from + insert.size();
  e->typing = typed == Typed::yes;
  e->modified = true;
  changed(h);
}

void erase(HWND h, size_t from, size_t to) {
  Edit* e = edit_of(h);
  if (!e || to <= from) return;
  remember_for_undo(*e);
  e->text.erase(from, to - from);
  e->anchor = e->caret = from;
  e->typing = false;
  e->modified = true;
  changed(h);
}

void erase_selection(HWND h) {
  if (Edit* e = edit_of(h)) erase(h, sel_start(*e), sel_end(*e));
}

bool copy(HWND h) {
  Edit* e = edit_of(h);
  if (!e || has(h, ES_PASSWORD)) return false;  // a password never leaves the control
  size_t from = sel_start(*e), n = sel_end(*e) - from;
  if (n == 0) return false;
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(n + 1));
  char* p = mem ? static_cast<char*>(GlobalLock(mem)) : nullptr;
  if (!p) {
    if (mem) GlobalFree(mem);
    return false;
  }
  std::memcpy(p, e->text.data() + from, n);
  p[n] = '\0';
  GlobalUnlock(mem);
  if (!OpenClipboard(h)) {
    GlobalFree(mem);
    return false;
  }
  EmptyClipboard();
  bool ok = SetClipboardData(CF_TEXT, mem) != 0;
  if (!ok) GlobalFree(mem);
  CloseClipboard();
  return ok;
}

void paste(HWND h) {
  std::string text;
  if (!OpenClipboard(h)) return;
  if (HANDLE mem = GetClipboardData(CF_TEXT)) {
    HGLOBAL block = static_cast<HGLOBAL>(mem);
    // Read within the block, whether or not its text is NUL-ended.
    if (const char* p = static_cast<const char*>(GlobalLock(block))) {
      text.assign(p, strnlen(p, GlobalSize(block)));
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  if (!text.empty()) replace_selection(h, std::move(text), Typed::no);
}

BOOL undo(HWND h) {
  Edit* e = edit_of(h);
  if (!e || !e->can_undo) return FALSE;
  // A second undo takes the first back.
  Snapshot now{.text = e->text, .anchor = e->anchor, .caret = e->caret};
  e->text = std::move(e->undo.text);
  e->anchor = std::min(e->undo.anchor, e->text.size());
  e->caret = std::min(e->undo.caret, e->text.size());
  e->undo = std::move(now);
  e->typing = false;
  e->modified = true;
  changed(h);
  return TRUE;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

size_t word_left(const std::string& t, size_t pos) {
  while (pos > 0 && blank(t[pos - 1])) --pos;
  while (pos > 0 && !blank(t[pos - 1])) --pos;
  return pos;
}
size_t word_right(const std::string& t, size_t pos) {
  while (pos < t.size() && !blank(t[pos])) ++pos;
  while (pos < t.size() && blank(t[pos])) ++pos;
  return pos;
}

void move_caret(HWND h, size_t pos, bool extend) {
  Edit* e = edit_of(h);
  if (!e) return;
  e->caret = char_start(e->text, pos);
  if (!extend) e->anchor = e->caret;
  e->typing = false;
  update(h);
}

void key_down(HWND h, WPARAM vk) {
  Edit* e = edit_of(h);
  if (!e) return;
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  bool read_only = has(h, ES_READONLY);
  bool selection = e->anchor != e->caret;
  const std::string& t = e->text;
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
      // Without Shift a selection gives way to the caret at its start.
      if (ctrl)
        move_caret(h, word_left(t, e->caret), shift);
      else if (selection && !shift)
        move_caret(h, sel_start(*e), false);
      else
        move_caret(h, prev_pos(t, e->caret), shift);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      if (ctrl)
        move_caret(h, word_right(t, e->caret), shift);
      else if (selection && !shift)
        move_caret(h, sel_end(*e), false);
      else
        move_caret(h, next_pos(t, e->caret), shift);
      break;
    case VK_HOME:
      move_caret(h, 0, shift);
      break;
    case VK_END:
      move_caret(h, t.size(), shift);
      break;
    case VK_DELETE:
      if (read_only) break;
      if (shift) {
        if (copy(h)) erase_selection(h);
      } else if (selection) {
        erase_selection(h);
      } else {
        erase(h, e->caret, next_pos(t, e->caret));
      }
      break;
    case VK_INSERT:
      if (ctrl && !shift)
        copy(h);
      else if (shift && !ctrl && !read_only)
        paste(h);
      break;
    default:
      break;
  }
}

void typed_char(HWND h, WPARAM c) {
  Edit* e = edit_of(h);
  if (!e) return;
  bool read_only = has(h, ES_READONLY);
  // A double-byte character comes as its lead byte, then its trail: the
  // lead waits, so that the pair goes in (and is cased and cut) whole.
  char lead = std::exchange(e->lead, 0);
  if (lead && c >= 0x20 && c <= 0xFF) {
    if (!read_only) replace_selection(h, std::string{lead, static_cast<char>(c)}, Typed::yes);
    return;
  }
  switch (c) {
    case 3:  // Ctrl+C
      copy(h);
      return;
    case 22:  // Ctrl+V
      if (!read_only) paste(h);
      return;
    case 24:  // Ctrl+X
      if (!read_only && copy(h)) erase_selection(h);
      return;
    case 26:  // Ctrl+Z
      if (!read_only) undo(h);
      return;
    case 8:  // Backspace
      if (read_only) return;
      if (e->anchor != e->caret)
        erase_selection(h);
      else
        erase(h, prev_pos(e->text, e->caret), e->caret);
      return;
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F || c > 0xFF || read_only) return;
  if (IsDBCSLeadByte(static_cast<BYTE>(c))) {
    e->lead = static_cast<char>(c);
    return;
  }
  replace_selection(h, std::string(1, static_cast<char>(c)), Typed::yes);
}

void button_down(HWND h, WPARAM keys, LPARAM lp) {
  if (GetFocus() != h) SetFocus(h);
  Edit* e = edit_of(h);
  if (!e || GetFocus() != h) return;
  SetCapture(h);
  e->selecting = true;
  move_caret(h, position_at(h, *e, lp), (keys & MK_SHIFT) != 0);
}

void mouse_move(HWND h, LPARAM lp) {
  Edit* e = edit_of(h);
  if (!e || !e->selecting) return;
  size_t pos = position_at(h, *e, lp);
  if (pos != e->caret) move_caret(h, pos, true);
}

void end_selecting(HWND h) {
  Edit* e = edit_of(h);
  if (!e || !e->selecting) return;
  e->selecting = false;
  if (GetCapture() == h) ReleaseCapture();
}

// A double click selects the word under the mouse (or the run of blanks).
void double_click(HWND h, LPARAM lp) {
  Edit* e = edit_of(h);
  if (!e) return;
  size_t pos = position_at(h, *e, lp);
  const std::string& t = e->text;
  if (t.empty()) return;
  size_t at = std::min(pos, t.size() - 1);
  bool kind = blank(t[at]);
  size_t from = at, to = at;
  while (from > 0 && blank(t[from - 1]) == kind) --from;
  while (to < t.size() && blank(t[to]) == kind) ++to;
  e->anchor = from;
  move_caret(h, to, true);
}

void got_focus(HWND h) {
  Edit* e = edit_of(h);
  if (!e) return;
  e->typing = false;
  {
    Layout l(h, *e);
    CreateCaret(h, 0, 0, l.height);
  }
  update(h);
  if (owns_caret(h)) ShowCaret(h);
  notify(h, EN_SETFOCUS);
}

void lost_focus(HWND h) {
  end_selecting(h);
  Edit* e = edit_of(h);
  if (!e) return;
  e->typing = false;
  e->lead = 0;
  if (owns_caret(h)) DestroyCaret();
  update(h);
  notify(h, EN_KILLFOCUS);
}

void set_text(HWND h, const char* text) {
  Edit* e = edit_of(h);
  if (!e) return;
  e->text = text ? text : "";
  e->text.resize(fit_bytes(e->text, kMaxText));
  fold_case(h, e->text);
  e->anchor = e->caret = e->first = 0;
  e->lead = 0;
  e->modified = e->can_undo = e->typing = false;
  e->undo = {};
}

LRESULT set_sel(HWND h, LPARAM lp) {
  Edit* e = edit_of(h);
  if (!e) return FALSE;
  WORD from = LOWORD(static_cast<DWORD>(lp)), to = HIWORD(static_cast<DWORD>(lp));
  size_t len = e->text.size();
  if (from == 0xFFFF) {
    e->anchor = e->caret;  // no selection; the caret stays
  } else {
    e->anchor = char_start(e->text, from);
    e->caret = to == 0xFFFF ? len : char_start(e->text, to);
  }
  e->typing = false;
  update(h);
  return TRUE;
}

LRESULT edit_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_NCCREATE: {
      st().edits[h] = std::make_unique<Edit>();
      const auto* cs = lparam_ptr<CREATESTRUCT>(lp);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) set_text(h, cs->lpszName);
      return DefWindowProc(h, message, wp, lp);
    }
    case WM_NCDESTROY:
      st().edits.erase(h);
      return DefWindowProc(h, message, wp, lp);
    default:
      break;
  }
  Edit* e = edit_of(h);
  if (!e) return DefWindowProc(h, message, wp, lp);
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_SETTEXT:
      set_text(h, lparam_ptr<const char>(lp));
      changed(h);
      return TRUE;
    case WM_GETTEXT: {
      char* buffer = lparam_ptr<char>(lp);
      if (!buffer || wp == 0) return 0;
      size_t n = fit_bytes(e->text, wp - 1u);
      std::memcpy(buffer, e->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(e->text.size());
    case WM_SETFONT: {
      e->font = wp;
      CaretState caret = user_caret_state();
      if (caret.owner == h) {
        // The caret takes the new font's height and stays as hidden as it was.
        Layout l(h, *e);
        CreateCaret(h, 0, 0, l.height);
        if (caret.hide_count == 0) ShowCaret(h);
        for (int n = 1; n < caret.hide_count; ++n) HideCaret(h);
      }
      // Drawn now only when asked; otherwise with the next paint.
      update(h, LOWORD(static_cast<DWORD>(lp)) ? Draw::now : Draw::later);
      return 0;
    }
    case WM_GETFONT:
      return static_cast<LRESULT>(e->font);
    case WM_SETFOCUS:
      got_focus(h);
      return 0;
    case WM_KILLFOCUS:
      lost_focus(h);
      return 0;
    case WM_KEYDOWN:
      key_down(h, wp);
      return 0;
    case WM_CHAR:
      typed_char(h, wp);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+Backspace undoes.
      if (wp == VK_BACK && (static_cast<DWORD>(lp) & kAltDown)) {
        if (!has(h, ES_READONLY)) undo(h);
        return 0;
      }
      return DefWindowProc(h, message, wp, lp);
    case WM_SYSCHAR:
      if (wp == 8 && (static_cast<DWORD>(lp) & kAltDown)) return 0;
      return DefWindowProc(h, message, wp, lp);
    case WM_LBUTTONDOWN:
      button_down(h, wp, lp);
      return 0;
    case WM_LBUTTONDBLCLK:
      double_click(h, lp);
      return 0;
    case WM_MOUSEMOVE:
      mouse_move(h, lp);
      return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
      end_selecting(h);
      return 0;
    case WM_CUT:
      if (!has(h, ES_READONLY) && copy(h)) erase_selection(h);
      return 0;
    case WM_COPY:
      copy(h);
      return 0;
    case WM_PASTE:
      if (!has(h, ES_READONLY)) paste(h);
      return 0;
    case WM_CLEAR:
      if (!has(h, ES_READONLY)) erase_selection(h);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      return has(h, ES_READONLY) ? FALSE : undo(h);
    case EM_CANUNDO:
      return e->can_undo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      e->can_undo = e->typing = false;
      e->undo = {};
      return 0;
    case EM_GETSEL:
      return static_cast<LRESULT>(
          MAKELONG(static_cast<WORD>(sel_start(*e)), static_cast<WORD>(sel_end(*e))));
    case EM_SETSEL:
      return set_sel(h, lp);
    case EM_REPLACESEL: {
      const char* text = lparam_ptr<const char>(lp);
      replace_selection(h, text ? text : "", Typed::no);
      return 0;
    }
    case EM_GETRECT: {
      if (RECT* out = lparam_ptr<RECT>(lp)) {
        Layout l(h, *e);
        *out = {static_cast<int16_t>(l.left), static_cast<int16_t>(l.top),
                static_cast<int16_t>(l.right), static_cast<int16_t>(l.top + l.height)};
      }
      return 0;
    }
    case EM_LIMITTEXT:
      e->limit = wp == 0 ? kMaxText : std::min<size_t>(wp, kMaxText);
      return 0;
    case EM_GETMODIFY:
      return e->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      e->modified = wp != 0;
      return 0;
    case EM_SETREADONLY: {
      DWORD style = style_of(h);
      SetWindowLong(h, GWL_STYLE,
                    static_cast<LONG>(wp ? style | ES_READONLY : style & ~ES_READONLY));
      return TRUE;
    }
    case WM_SIZE:
      update(h);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint fills the whole client area
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      {
        Layout l(h, *e, dc);
        draw(h, *e, l);
      }
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProc(h, message, wp, lp);
  }
}

}  // namespace

void register_edit() {
  WNDCLASS wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = edit_proc;
  wc.hCursor = IDC_IBEAM_ID;
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "edit";
  RegisterClass(&wc);
}

}  // namespace ctl
}  // namespace win
