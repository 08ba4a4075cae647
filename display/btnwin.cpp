/*
 * Registers and runs two child-window button classes, "BmpButt" and "custbutt", each through its
 * own window procedure. A button keeps its state in its window's extra words, so handlers follow
 * one pattern: read a word, work out the new value, store it, then repaint, and painting rebuilds
 * the look from those words. Mouse presses take the capture where the release matters, and the
 * release decides whether the parent gets a WM_COMMAND click. The first class paints itself from
 * glyph pictures and a bevel; the second hands its drawing and mouse tracking to the button style
 * code. A class must be registered before a window of it is created.
 */
#include "display/btnwin.h"

#include <cstring>
#include <vector>

#include "display/btn.h"
#include "display/btn_draw.h"
#include "display/gdi_owners.h"
#include "display/sym.h"
#include "display/wnd.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"

namespace {

using gdi_owners::GdiObject;

// --- Shared -------------------------------------------------------------------------

win::POINT point_of(win::LPARAM lParam) {
  const auto v = static_cast<win::DWORD>(lParam);
  // The casts keep the sign: with the mouse captured, a point left of or above the client area is
  // negative, so a low word of 0xFFFF must read as -1 and not 65535.
  return {static_cast<int16_t>(win::LOWORD(v)), static_cast<int16_t>(win::HIWORD(v))};
}

win::RECT client_of(win::HWND window) {
  win::RECT r{};
  win::GetClientRect(window, &r);
  return r;
}

bool inside_client(win::HWND window, win::POINT p) {
  const win::RECT r = client_of(window);
  // PtInRect leaves out the right and bottom edges, so in a client area 20 wide x = 19 is inside
  // and x = 20 is outside.
  return win::PtInRect(&r, p) != win::FALSE;
}

// UpdateWindow has the window painted before it returns, so callers store the new state first; a
// word written afterwards would not show until the next paint.
void repaint_now(win::HWND window) {
  win::InvalidateRect(window, nullptr, win::TRUE);
  win::UpdateWindow(window);
}

void fill(win::HDC dc, int left, int top, int right, int bottom, win::COLORREF colour) {
  // A very small window makes the insets of the callers cross over; such an empty or inverted
  // rectangle is skipped.
  if (right <= left || bottom <= top) return;
  GdiObject brush(win::CreateSolidBrush(colour));
  const win::RECT r{static_cast<int16_t>(left), static_cast<int16_t>(top),
                    static_cast<int16_t>(right), static_cast<int16_t>(bottom)};
  win::FillRect(dc, &r, static_cast<win::HBRUSH>(brush.get()));
}

void frame_black(win::HDC dc, const win::RECT& r) {
  // A stock brush belongs to the system, so unlike the one in fill it gets no owner that would
  // delete it.
  win::FrameRect(dc, &r, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
}

int16_t register_once(win::HINSTANCE instance, const win::WNDCLASS& wc) {
  win::WNDCLASS known;
  // A class that is already registered counts as success. Registering the same name again would
  // fail, and a second call would then report 0 for a usable class.
  if (win::GetClassInfo(instance, wc.lpszClassName, &known)) return 1;
  return win::RegisterClass(&wc) ? 1 : 0;
}

// --- "BmpButt" ---------------------------------------------------------------------

constexpr const char* kBmpButtClass = "BmpButt";
// Window words.
constexpr int kUpGlyph = 0, kDownGlyph = 2, kState = 4, kGlyphOffset = 6, kBmpExtra = 16;
// The down flag is the top bit of the kState word; set_down changes this bit alone and keeps the
// other fifteen.
constexpr win::WORD kDownBit = 0x8000;
// A glyph number g is drawn as glyph 800 + g, which is picture 500 above it.
constexpr int16_t kGlyphPictureBase = BMPBUT_GLYPH_BASE + 500;
// Disabled: every other pixel turned white (D | ~P over a checkerboard).
constexpr win::DWORD kWhitenRop = 0x00AF0229;

win::DWORD style_of(win::HWND window) {
  return static_cast<win::DWORD>(win::GetWindowLong(window, win::GWL_STYLE));
}
// The low byte of the window style carries the glyph number given at creation, so style flags have
// to stay out of it.
int16_t style_glyph(win::DWORD style) { return static_cast<int16_t>(style & 0xFF); }
int bevel_of(win::DWORD style) { return (style & BMPBUT_THIN_BEVEL) ? 1 : 2; }
bool is_down(win::HWND window) { return (win::GetWindowWord(window, kState) & kDownBit) != 0; }

// Only the low byte of a glyph word names the glyph; 0 there is none.
bool has_glyph(int16_t glyph) { return (glyph & 0xFF) != 0; }
int16_t glyph_picture(int16_t glyph) {
  // The cast drops the high byte, in step with has_glyph: by the numbering above, a glyph word of
  // 0x0105 gives picture 1305, the same as 0x0005.
  return static_cast<int16_t>(kGlyphPictureBase + static_cast<uint8_t>(glyph));
}

void glyph_size(int16_t glyph, int16_t* width, int16_t* height) {
  *width = *height = 0;
  if (!has_glyph(glyph)) return;
  gdi_owners::ScreenDc screen;
  if (screen) sym_size(screen.get(), glyph_picture(glyph), width, height);
}

// Sets the down state; repaints when it changed.
void set_down(win::HWND window, bool down) {
  // Mouse moves during a capture call this again and again; returning early avoids a full erase
  // and repaint for each of them.
  if (down == is_down(window)) return;
  const win::WORD s = win::GetWindowWord(window, kState);
  win::SetWindowWord(window, kState,
                     static_cast<win::WORD>(down ? (s | kDownBit) : (s & ~kDownBit)));
  repaint_now(window);
}

void post_click(win::HWND window) {
  const win::HWND parent = win::GetParent(window);
  if (!parent) return;
  // Posted, not sent, so the button finishes its own handling before the parent acts on the click.
  // wParam is the control's id; lParam holds the window in its low word and BN_CLICKED in its high
  // word.
  win::PostMessage(parent, win::WM_COMMAND, static_cast<win::WPARAM>(win::GetDlgCtrlID(window)),
                   win::MAKELPARAM(static_cast<win::WORD>(window), win::BN_CLICKED));
}

bool is_bmpbutt(win::HWND window) {
  // A longer class name is cut to 15 characters, which still cannot equal the seven of "BmpButt".
  char name[16] = "";
  win::GetClassName(window, name, sizeof name);
  return std::strcmp(name, kBmpButtClass) == 0;
}

bool starts_group(win::HWND window) { return (style_of(window) & win::WS_GROUP) != 0; }

// Brings every other button of the window's dialog group up, disabled and
// hidden ones too: a latched one left down would show two choices at once.
// The group runs from the nearest sibling with WS_GROUP at or before the
// window up to the next one after it.
void release_group(win::HWND window) {
  win::HWND first = window;
  while (!starts_group(first)) {
    const win::HWND before = win::GetWindow(first, win::GW_HWNDPREV);
    // With no WS_GROUP sibling before the window, the group starts at the first sibling.
    if (!before) break;
    first = before;
  }
  std::vector<win::HWND> group;
  for (win::HWND w = first; w; w = win::GetWindow(w, win::GW_HWNDNEXT)) {
    // The first window is exempt because it usually carries WS_GROUP itself; without the test the
    // walk would stop before collecting anything.
    if (w != first && starts_group(w)) break;
    // The pressed window is left out, so a button that is already down is not raised and lowered
    // again.
    if (w != window && is_bmpbutt(w)) group.push_back(w);
  }
  // Collected first: a button's repaint may reorder its siblings.
  for (const win::HWND other : group)
    if (win::IsWindow(other)) win::SendMessage(other, BMPBUT_SET_DOWN, 0, 0);
}

void bmp_create(win::HWND window) {
  const win::DWORD style = style_of(window);
  const int16_t glyph = style_glyph(style);
  win::SetWindowWord(window, kUpGlyph, static_cast<win::WORD>(glyph));
  // Both words start with the style's glyph, so a button looks the same up and down, apart from
  // its shift, until BMPBUT_SET_GLYPHS changes one.
  win::SetWindowWord(window, kDownGlyph, static_cast<win::WORD>(glyph));
  win::SetWindowWord(window, kState, 0);
  win::SetWindowLong(window, kGlyphOffset, 0);
  if (!has_glyph(glyph)) return;
  int16_t w = 0, h = 0;
  glyph_size(glyph, &w, &h);
  // A framed button keeps its size and centres the glyph. In a client area 40 wide, a glyph 32
  // wide gets x = 4; in one 20 wide it gets -6, which is why the offset is stored and read back as
  // signed words.
  if (!(style & (BMPBUT_RAISED | BMPBUT_PLAIN))) {
    const win::RECT c = client_of(window);
    const auto x = static_cast<int16_t>((c.right - c.left - w) / 2);
    const auto y = static_cast<int16_t>((c.bottom - c.top - h) / 2);
    win::SetWindowLong(window, kGlyphOffset,
                       static_cast<win::LONG>(
                           win::MAKELONG(static_cast<win::WORD>(x), static_cast<win::WORD>(y))));
    return;
  }
  // The window shrinks or grows to its glyph. A raised button adds room on the right and bottom
  // for its drop shadow, so a 32 by 32 glyph with the 2-pixel bevel makes a 34 by 34 window; a
  // plain one adds nothing, even if the raised flag is set too.
  const int extra = (style & BMPBUT_PLAIN) ? 0 : bevel_of(style);
  win::SetWindowPos(window, 0, 0, 0, w + extra, h + extra,
                    win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

// The parent's class background: a brush, or a colour index (0 and 1 are
// the window colour, n from 2 to 31 is colour n - 1).
void bmp_erase(win::HWND window, win::HDC dc) {
  const win::HWND parent = win::GetParent(window);
  // A window without a parent gets 0 here and so falls to the window colour below.
  const win::WORD background = parent ? win::GetClassWord(parent, win::GCW_HBRBACKGROUND) : 0;
  const win::RECT c = client_of(window);
  if (background > 31) {
    win::FillRect(dc, &c, static_cast<win::HBRUSH>(background));
    return;
  }
  const int index = background <= 1 ? win::COLOR_WINDOW : background - 1;
  fill(dc, c.left, c.top, c.right, c.bottom, win::GetSysColor(index));
}

// The bevel inside the black frame: `b` rows of `light` on the top and
// left and of `dark` on the bottom and right, meeting on the diagonals.
void bevel(win::HDC dc, const win::RECT& r, int b, win::COLORREF light, win::COLORREF dark) {
  // On a 20 by 20 rectangle with b = 2, the first pass lights row 0 and column 0 and darkens row
  // 19 and column 19 from position 1 on. The second lights row 1 up to x = 18 and darkens column
  // 18 from y = 2. At the top right (19, 0) and (18, 1) are therefore light, while (19, 1) and
  // (18, 2) are dark.
  for (int i = 0; i < b; ++i) {
    fill(dc, r.left, r.top + i, r.right - i, r.top + i + 1, light);
    fill(dc, r.left + i, r.top, r.left + i + 1, r.bottom - i, light);
    fill(dc, r.left + i + 1, r.bottom - 1 - i, r.right, r.bottom - i, dark);
    fill(dc, r.right - 1 - i, r.top + i + 1, r.right - i, r.bottom, dark);
  }
}

void bmp_text(win::HWND window, win::HDC dc, win::RECT r, bool has_glyph) {
  char text[256] = "";
  if (win::GetWindowText(window, text, sizeof text) <= 0) return;
  const win::HWND parent = win::GetParent(window);
  // The font is the parent's and is only borrowed, so it is not deleted here. If the parent
  // answers 0, the context's current font stays.
  const auto font = parent
                        ? static_cast<win::HFONT>(win::SendMessage(parent, win::WM_GETFONT, 0, 0))
                        : win::HFONT{0};
  const int saved = win::SaveDC(dc);
  if (font) win::SelectObject(dc, font);
  win::SetBkMode(dc, win::TRANSPARENT);
  win::SetTextColor(dc, win::GetSysColor(win::COLOR_BTNTEXT));
  // With a glyph the text moves to the bottom edge instead of the middle, leaving the space above
  // it to the picture.
  win::DrawText(
      dc, text, -1, &r,
      win::DT_SINGLELINE | win::DT_CENTER | (has_glyph ? win::DT_BOTTOM : win::DT_VCENTER));
  win::RestoreDC(dc, saved);
}

void whiten_checkerboard(win::HDC dc, const win::RECT& c) {
  static const uint8_t kRows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0,
                                    0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  GdiObject pattern(win::CreateBitmap(8, 8, 1, 1, kRows));
  GdiObject brush(win::CreatePatternBrush(static_cast<win::HBITMAP>(pattern.get())));
  if (!brush) return;
  const int saved = win::SaveDC(dc);
  // A monochrome pattern takes the text colour for its 0 bits and the background colour for its 1
  // bits. With D | ~P a black pattern pixel turns the destination white and a white one leaves it
  // alone, so swapping these colours swaps which pixels are whitened.
  win::SetTextColor(dc, 0x000000);
  win::SetBkColor(dc, 0xFFFFFF);
  win::SelectObject(dc, brush.get());
  win::PatBlt(dc, c.left, c.top, c.right - c.left, c.bottom - c.top, kWhitenRop);
  // Restoring the context also deselects the brush, which has to happen before its owner deletes
  // it on return.
  win::RestoreDC(dc, saved);
}

void bmp_paint(win::HWND window) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(window, &ps);
  if (!dc) return;
  const win::DWORD style = style_of(window);
  const bool down = is_down(window);
  const auto glyph = static_cast<int16_t>(win::GetWindowWord(window, down ? kDownGlyph : kUpGlyph));
  const int b = bevel_of(style);
  // A pressed raised or framed button shifts its contents one pixel right and down.
  const int d = down ? 1 : 0;
  const win::RECT c = client_of(window);
  const bool glyph_shown = has_glyph(glyph);
  if (style & BMPBUT_PLAIN) {
    // Drawn over whatever is already there, since WM_ERASEBKGND paints nothing for a plain button.
    if (glyph_shown) sym_draw_masked(dc, glyph_picture(glyph), 0, 0, SYM_ROP_COPY);
  } else if (style & BMPBUT_RAISED) {
    // The glyph stands above a drop shadow; pressed, it sinks onto it.
    if (glyph_shown) {
      int16_t w = 0, h = 0;
      sym_size(dc, glyph_picture(glyph), &w, &h);
      if (!down) {
        const win::COLORREF shadow = win::GetSysColor(win::COLOR_BTNSHADOW);
        // The shadow is an L of two strips that do not overlap. For a 32 by 32 glyph and b = 2
        // they are (2, 32)-(34, 34) along the bottom and (32, 2)-(34, 32) on the right.
        fill(dc, b, h, w + b, h + b, shadow);
        fill(dc, w, b, w + b, h, shadow);
      }
      sym_draw_masked(dc, glyph_picture(glyph), static_cast<int16_t>(d), static_cast<int16_t>(d),
                      SYM_ROP_COPY);
    }
  } else {
    frame_black(dc, c);
    const win::RECT inner{static_cast<int16_t>(c.left + 1), static_cast<int16_t>(c.top + 1),
                          static_cast<int16_t>(c.right - 1), static_cast<int16_t>(c.bottom - 1)};
    fill(dc, inner.left, inner.top, inner.right, inner.bottom,
         win::GetSysColor(win::COLOR_BTNFACE));
    const win::COLORREF white = 0xFFFFFF, shadow = win::GetSysColor(win::COLOR_BTNSHADOW);
    if (down) {
      // Pressed, the colours change sides and the bevel is one row deep whatever the style asks
      // for.
      bevel(dc, inner, 1, shadow, white);
    } else {
      bevel(dc, inner, b, white, shadow);
    }
    // The text area lies inside the full bevel width in both states, so a press moves the label by
    // d alone and does not recentre it.
    const win::RECT text{
        static_cast<int16_t>(inner.left + b + d), static_cast<int16_t>(inner.top + b + d),
        static_cast<int16_t>(inner.right - b + d), static_cast<int16_t>(inner.bottom - b + d)};
    // The text goes first, so the glyph covers it where the two overlap.
    bmp_text(window, dc, text, glyph_shown);
    if (glyph_shown) {
      const auto offset = static_cast<win::DWORD>(win::GetWindowLong(window, kGlyphOffset));
      sym_draw_masked(dc, glyph_picture(glyph),
                      static_cast<int16_t>(static_cast<int16_t>(win::LOWORD(offset)) + d),
                      static_cast<int16_t>(static_cast<int16_t>(win::HIWORD(offset)) + d),
                      SYM_ROP_COPY);
    }
  }
  // This applies to all three looks and comes after the glyph, so the border stays on top.
  if (style & win::WS_BORDER) frame_black(dc, c);
  // The whole client area, however large the button.
  if (!win::IsWindowEnabled(window)) whiten_checkerboard(dc, c);
  win::EndPaint(window, &ps);
}

// lParam 0: the up glyph; nonzero below 0x8000: the down glyph; with bit
// 15: both back to the style's; other values above 0xFFFF: both.
void set_glyphs(win::HWND window, win::WPARAM wParam, win::LPARAM lParam) {
  const auto l = static_cast<win::DWORD>(lParam);
  auto glyph = static_cast<win::WORD>(wParam);
  // Tested first, so bit 15 wins whatever the other bits hold: 0x18000 resets both glyphs, while
  // 0x10000 reaches the last branch and sets both from wParam.
  if (l & 0x8000) {
    glyph = static_cast<win::WORD>(style_glyph(style_of(window)));
    win::SetWindowWord(window, kUpGlyph, glyph);
    win::SetWindowWord(window, kDownGlyph, glyph);
  } else if (l == 0) {
    win::SetWindowWord(window, kUpGlyph, glyph);
  } else if (l < 0x8000) {
    win::SetWindowWord(window, kDownGlyph, glyph);
  } else {
    win::SetWindowWord(window, kUpGlyph, glyph);
    win::SetWindowWord(window, kDownGlyph, glyph);
  }
  // Left to the next paint, so setting the up and the down glyph in turn can cost one repaint. The
  // window size and kGlyphOffset stay as bmp_create set them, so a glyph of the same size keeps
  // its place.
  win::InvalidateRect(window, nullptr, win::TRUE);
}

void bmp_button_down(win::HWND window) {
  const win::DWORD style = style_of(window);
  if (style & BMPBUT_PLAIN) return;
  const bool latching = (style & BMPBUT_LATCHING) != 0, group = (style & BMPBUT_GROUP) != 0;
  if (latching || group) {
    // The siblings come up before this button goes down, so two choices are not shown together. It
    // runs for a latching button even without the group flag.
    release_group(window);
    // Every latching button clicks on its press, grouped or not: a grouped
    // one does nothing on release, so it would never click otherwise.
    if (latching) post_click(window);
    // The button is already the chosen one: there is nothing to repaint, and no capture is taken.
    if (is_down(window)) return;
    if (group) wnd_set_capture(window);
  } else {
    // Even when set down from outside: its release must still click.
    wnd_set_capture(window);
  }
  set_down(window, true);
}

void bmp_mouse_move(win::HWND window, win::LPARAM lParam) {
  // A latching button keeps its look while the mouse moves; only the momentary kinds follow the
  // pointer.
  if (style_of(window) & (BMPBUT_PLAIN | BMPBUT_LATCHING)) return;
  if (win::GetCapture() != window) return;
  // Dragging off the button raises it and dragging back presses it again, so its look tells
  // whether a release now would click.
  set_down(window, inside_client(window, point_of(lParam)));
}

void bmp_button_up(win::HWND window, win::LPARAM lParam) {
  const win::DWORD style = style_of(window);
  if (style & BMPBUT_PLAIN) return;
  // Read once at the start, because both the click test and the release of the capture below
  // depend on it.
  const bool captured = win::GetCapture() == window;
  // A latching button clicked on its press and stays down until release_group or a BMPBUT_SET_DOWN
  // message raises it.
  if (!(style & BMPBUT_LATCHING)) {
    if (captured && inside_client(window, point_of(lParam))) post_click(window);
    set_down(window, false);
  }
  if (captured) wnd_release_capture();
}

win::LRESULT bmpbutt_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                          win::LPARAM lParam) {
  switch (message) {
    case win::WM_CREATE:
      bmp_create(window);
      return 0;
    case win::WM_ERASEBKGND:
      if (style_of(window) & BMPBUT_PLAIN) return 0;
      bmp_erase(window, static_cast<win::HDC>(wParam));
      // Nonzero tells Windows that the background has been erased.
      return 1;
    case win::WM_PAINT:
      bmp_paint(window);
      return 0;
    case win::WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so the second of two quick presses arrives as this message. Unless
    // it is handled as a press, fast clicking would lose every other click.
    case win::WM_LBUTTONDBLCLK:
      bmp_button_down(window);
      return 0;
    case win::WM_MOUSEMOVE:
      bmp_mouse_move(window, lParam);
      return 0;
    case win::WM_LBUTTONUP:
      bmp_button_up(window, lParam);
      return 0;
    // The disabled look is added in bmp_paint, so a change of the enabled state needs a full
    // repaint.
    case win::WM_ENABLE:
      repaint_now(window);
      return 0;
    case win::WM_CLOSE:
      win::DestroyWindow(window);
      return 0;
    case win::WM_USER:
    case BMPBUT_IS_DOWN:
      return is_down(window) ? 1 : 0;
    case win::WM_USER + 1:
    case BMPBUT_SET_DOWN:
      // This changes the look only and posts no click, which lets release_group raise the siblings
      // without the parent taking it for a choice.
      set_down(window, wParam != 0);
      return 0;
    case BMPBUT_SET_GLYPHS:
      set_glyphs(window, wParam, lParam);
      return 0;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

// --- "custbutt" --------------------------------------------------------------------

constexpr const char* kCustButtClass = "custbutt";
// Seven 16-bit words: style, state, checked, disabled, font, focus and captured. Another word
// needs a larger value here, or its offset falls outside the window's extra bytes.
constexpr int kCustExtra = 14;
constexpr int kLabelRoom = 256;

int16_t word(win::HWND window, int offset) {
  return static_cast<int16_t>(win::GetWindowWord(window, offset));
}
// Only the low 16 bits are kept; word reads them back with their sign, so 0xFFFF returns as -1.
void set_word(win::HWND window, int offset, int value) {
  win::SetWindowWord(window, offset, static_cast<win::WORD>(value));
}
ButtonRef ref_of(win::HWND window) { return btn_make_ref(word(window, custbutt_word_style), 0); }

void notify(win::HWND window, int16_t code) {
  const win::HWND parent = win::GetParent(window);
  if (!parent) return;
  // Unlike post_click, wParam is 0 here: the parent tells its buttons apart by the window in the
  // low word of lParam, with the notification code in the high word.
  win::PostMessage(parent, win::WM_COMMAND, 0,
                   win::MAKELPARAM(static_cast<win::WORD>(window), static_cast<win::WORD>(code)));
}

bool reports_mouse(win::HWND window) { return (style_of(window) & CUSTBUTT_REPORT_MOUSE) != 0; }
bool clicks_on_press(win::HWND window) { return (style_of(window) & CUSTBUTT_CLICK_ON_PRESS) != 0; }

void cust_paint(win::HWND window) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(window, &ps);
  if (!dc) return;
  char label[kLabelRoom + 1] = "";
  win::GetWindowText(window, label, kLabelRoom + 1);
  const win::RECT c = client_of(window);
  int16_t state = word(window, custbutt_word_state);
  // A word set from outside never names a state past the eighth.
  if (state < 0 || state >= BTN_STATES) state = BTN_STATE_NORMAL;
  // The disabled word is turned round into `enabled`, and both it and the checked word are reduced
  // to 0 or 1. They are combined with the state for this drawing only; the stored state word is
  // not changed.
  btn_draw_window_state(dc, ref_of(window), label, state, &c,
                        word(window, custbutt_word_disabled) ? 0 : 1,
                        word(window, custbutt_word_checked) ? 1 : 0, BTN_DRAW_RESOLVE,
                        word(window, custbutt_word_font));
  // Drawn last, two pixels in from the edges, so the button's own painting does not cover it.
  if (word(window, custbutt_word_focus)) {
    const win::RECT f{static_cast<int16_t>(c.left + 2), static_cast<int16_t>(c.top + 2),
                      static_cast<int16_t>(c.right - 2), static_cast<int16_t>(c.bottom - 2)};
    win::DrawFocusRect(dc, &f);
  }
  win::EndPaint(window, &ps);
}

// Tracks the state for the point (pressed or released) and stores and
// paints it when it changed; true when the point is inside.
bool cust_track(win::HWND window, win::POINT p, bool pressed) {
  const win::RECT c = client_of(window);
  uint16_t flags = pressed ? BTN_TRACK_PRESSED : 0;
  if (word(window, custbutt_word_checked)) flags |= BTN_TRACK_CHECKED;
  int16_t state = word(window, custbutt_word_state);
  // `flags` and `state` go both ways: the call reads the pressed and checked bits and the old
  // state, then gives back the inside bit and the new state. The inside bit counts even when
  // nothing changed, so it is read after the call in either case.
  if (btn_track_mouse(&c, p, &flags, &state, ref_of(window))) {
    set_word(window, custbutt_word_state, state);
    repaint_now(window);
  }
  return (flags & BTN_TRACK_INSIDE) != 0;
}

void cust_button_down(win::HWND window, win::LPARAM lParam) {
  // The report is posted before any click, and whether or not the tracking finds the point inside.
  if (reports_mouse(window)) notify(window, CUSTBUTT_DOWN);
  if (!cust_track(window, point_of(lParam), true)) return;
  // This kind takes no capture, and cust_button_up returns early for it, so the state stays as
  // tracked here until something else sets it.
  if (clicks_on_press(window)) {
    notify(window, CUSTBUTT_CLICK);
    return;
  }
  set_word(window, custbutt_word_captured, 1);
  wnd_set_capture(window);
}

void cust_button_up(win::HWND window, win::LPARAM lParam) {
  if (reports_mouse(window)) notify(window, CUSTBUTT_UP);
  if (clicks_on_press(window)) return;
  // Only the button that took the press and still holds the mouse clicks:
  // a press elsewhere released over this one is no click of it, nor is a
  // release after something else took the capture away.
  const bool pressed = word(window, custbutt_word_captured) != 0 && win::GetCapture() == window;
  // Cleared before the tracking repaints, so one press yields at most one click.
  set_word(window, custbutt_word_captured, 0);
  const bool inside = cust_track(window, point_of(lParam), false);
  if (pressed && inside) notify(window, CUSTBUTT_CLICK);
  if (pressed) wnd_release_capture();
}

// The space key clicks at once: pressed, released, then the click sent.
void cust_space(win::HWND window) {
  set_word(window, custbutt_word_state, BTN_STATE_PRESSED);
  // Painted at once; with a plain invalidation the two changes would merge into one paint and the
  // pressed look would never appear.
  repaint_now(window);
  set_word(window, custbutt_word_state, BTN_STATE_NORMAL);
  repaint_now(window);
  const win::HWND parent = win::GetParent(window);
  // The click is sent, so the parent has dealt with it before this returns. It comes last because
  // the parent may destroy the button in answer, and the window is not used afterwards.
  if (parent)
    win::SendMessage(parent, win::WM_COMMAND, 0,
                     win::MAKELPARAM(static_cast<win::WORD>(window), CUSTBUTT_CLICK));
}

win::LRESULT set_and_repaint(win::HWND window, int offset, win::WPARAM value) {
  set_word(window, offset, static_cast<int>(value));
  repaint_now(window);
  return 0;
}

win::LRESULT custbutt_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                           win::LPARAM lParam) {
  switch (message) {
    case win::WM_CREATE:
      // Created disabled, it must look so before anyone toggles it.
      set_word(window, custbutt_word_disabled, (style_of(window) & win::WS_DISABLED) ? 1 : 0);
      return 0;
    case win::WM_PAINT:
      cust_paint(window);
      return 0;
    case win::WM_GETDLGCODE:
      return win::DLGC_BUTTON;
    case win::WM_KEYDOWN:
      // The focus word is the one kept by WM_SETFOCUS and WM_KILLFOCUS below; without it the key
      // gets the default handling.
      if (wParam == win::VK_SPACE && word(window, custbutt_word_focus)) {
        cust_space(window);
        return 0;
      }
      return win::DefWindowProc(window, message, wParam, lParam);
    case win::WM_LBUTTONDOWN:
      cust_button_down(window, lParam);
      return 0;
    case win::WM_MOUSEMOVE:
      // Moves are only reported. The look is tracked on press and release, so dragging off a
      // pressed button does not raise it until the mouse button is let go.
      if (reports_mouse(window)) notify(window, CUSTBUTT_MOVE);
      return 0;
    case win::WM_LBUTTONUP:
      cust_button_up(window, lParam);
      return 0;
    case win::WM_SETFOCUS:
      return set_and_repaint(window, custbutt_word_focus, 1);
    case win::WM_KILLFOCUS:
      return set_and_repaint(window, custbutt_word_focus, 0);
    case win::WM_ENABLE:
      // wParam is nonzero when the window is being enabled, while the word records the opposite.
      return set_and_repaint(window, custbutt_word_disabled, wParam ? 0 : 1);
    case CUSTBUTT_SET_STYLE:
      return set_and_repaint(window, custbutt_word_style, wParam);
    case CUSTBUTT_SET_CHECKED:
      return set_and_repaint(window, custbutt_word_checked, wParam);
    // The words answer as the signed 16-bit values they hold.
    case CUSTBUTT_GET_STYLE:
      return word(window, custbutt_word_style);
    case CUSTBUTT_GET_CHECKED:
      return word(window, custbutt_word_checked);
    case CUSTBUTT_RESET_STATE:
      // Clears the pressed or hover state only; the checked and disabled words keep their values
      // and still shape the next drawing.
      return set_and_repaint(window, custbutt_word_state, BTN_STATE_NORMAL);
    case CUSTBUTT_SET_STATE:
      // Only the eight states are kept.
      if (wParam >= static_cast<win::WPARAM>(BTN_STATES)) return 0;
      return set_and_repaint(window, custbutt_word_state, wParam);
    case CUSTBUTT_SET_FONT:
      return set_and_repaint(window, custbutt_word_font, wParam);
    case CUSTBUTT_GET_FONT:
      return word(window, custbutt_word_font);
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

int16_t bmpbut_register_class(win::HINSTANCE instance) {
  win::WNDCLASS wc{};
  wc.style = win::CS_DBLCLKS;
  wc.lpfnWndProc = bmpbutt_proc;
  // The extra bytes must cover the last word in use: kGlyphOffset is a 32-bit value at 6, so it
  // ends at byte 10.
  wc.cbWndExtra = kBmpExtra;
  wc.hInstance = instance;
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  // No class background, because bmp_erase fills with the parent's so that the button blends into
  // it.
  wc.hbrBackground = 0;
  wc.lpszClassName = kBmpButtClass;
  return register_once(instance, wc);
}

int16_t custbutt_register_class() {
  win::WNDCLASS wc{};
  // The class style has no CS_DBLCLKS, so a quick second press arrives as an ordinary
  // WM_LBUTTONDOWN and needs no case of its own.
  wc.lpfnWndProc = custbutt_proc;
  wc.cbWndExtra = kCustExtra;
  wc.hInstance = win::kProgramInstance;
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  // A system colour is given as a class background by its index plus one, since 0 means no
  // background.
  wc.hbrBackground = static_cast<win::HBRUSH>(win::COLOR_WINDOW + 1);
  wc.lpszClassName = kCustButtClass;
  return register_once(win::kProgramInstance, wc);
}
