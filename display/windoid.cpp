/*
 * Draws and operates the non-client part of a small captioned window: outline, caption, title,
 * close box and optional sizing frame. windoid_proc offers a message to windoid_nc_message first,
 * then handles creation, closing and application switches itself and leaves the rest to
 * DefWindowProc. Painting, hit testing and close-box tracking all take their rectangles from
 * geometry_of, so what is drawn and what is clicked agree; calc_client must keep reserving the
 * same space. The caption height is one value shared by all windoids, while the active and hidden
 * states live in properties of the window itself.
 */
#include "display/windoid.h"

#include <cstring>

#include "core/text/strl.h"
#include "display/font.h"
#include "display/gdi_owners.h"
#include "display/geom.h"
#include "display/wnd.h"
#include "win/gdi/gdi.h"

namespace {

constexpr const char* kPropWindoid = "Windoid";
constexpr const char* kPropActive = "Active";
constexpr const char* kPropHidden = "Hidden";
constexpr const char* kPropHeight = "Height";

constexpr int16_t kCaptionFont = 8;
constexpr int kTitleMax = 64;  // bytes of the window text drawn

struct State {
  int16_t caption_height = 0;  // 0 until computed
  int16_t caption_change = 0;  // the last recomputation's difference to the former height
};
State s;

// Decides both the caption height and the title's vertical offset; the two adjustments belong
// together (see draw_title).
bool japanese() { return strl_language_letter() == 'J'; }

// Where the parts of a windoid lie, in window coordinates.
struct Geometry {
  int width = 0, height = 0;
  bool sizing = false;
  int fx = 0, fy = 0;     // the sizing frame (0 without one)
  win::RECT caption{};    // outlined: its first and last rows are lines
  win::RECT close_box{};  // inside its outline, which the caption's lines share
};

bool has_sizing_frame(win::HWND window) { return (wnd_style(window) & win::WS_THICKFRAME) != 0; }

// Measured afresh on every call, so a resize or a new caption height needs no invalidation here.
Geometry geometry_of(win::HWND window) {
  Geometry g;
  win::RECT wr;
  win::GetWindowRect(window, &wr);
  g.width = wr.right - wr.left;
  g.height = wr.bottom - wr.top;
  g.sizing = has_sizing_frame(window);
  // The caption's outline is the frame's inner line: it sits one pixel into the band.
  int dx = 0, dy = 0;
  if (g.sizing) {
    g.fx = win::GetSystemMetrics(win::SM_CXFRAME);
    g.fy = win::GetSystemMetrics(win::SM_CYFRAME);
    dx = g.fx - 1;
    dy = g.fy - 1;
  }
  const int cap = windoid_caption_height();
  // With a 4-pixel frame, a caption height of 14 and a window 200 wide, the caption is
  // (3,3)-(197,17) and the close box (4,4)-(16,16). Without a frame they are (0,0)-(200,14) and
  // (1,1)-(13,13).
  g.caption = rect_saturated(dx, dy, g.width - dx, dy + cap);
  g.close_box = rect_saturated(dx + 1, dy + 1, dx + cap - 1, dy + cap - 1);
  return g;
}

// A screen point in window coordinates.
win::POINT window_point(win::HWND window, win::POINT screen) {
  win::RECT wr;
  win::GetWindowRect(window, &wr);
  return win::POINT{.x = static_cast<int16_t>(screen.x - wr.left),
                    .y = static_cast<int16_t>(screen.y - wr.top)};
}

// The halves are signed: a point left of or above the primary screen's origin arrives as, say,
// 0xFFFE and must become -2, not 65534.
win::POINT point_of(win::LPARAM lp) {
  return win::POINT{.x = static_cast<int16_t>(win::LOWORD(static_cast<win::DWORD>(lp))),
                    .y = static_cast<int16_t>(win::HIWORD(static_cast<win::DWORD>(lp)))};
}

// FillRect takes a system colour index plus one in place of a brush handle, so there is no brush
// to create or delete.
win::HBRUSH sys_brush(int color) { return static_cast<win::HBRUSH>(color + 1); }

win::HBRUSH stock_brush(int which) { return static_cast<win::HBRUSH>(win::GetStockObject(which)); }

// Right and bottom are exclusive, so a one-pixel line is passed as x to x + 1.
void fill(win::HDC dc, int left, int top, int right, int bottom, win::HBRUSH brush) {
  const win::RECT r = rect_saturated(left, top, right, bottom);
  win::FillRect(dc, &r, brush);
}

void outline(win::HDC dc, const win::RECT& r, win::HBRUSH brush) { win::FrameRect(dc, &r, brush); }

win::RECT grown(const win::RECT& r, int by) {
  return rect_saturated(r.left - by, r.top - by, r.right + by, r.bottom + by);
}

// The close box, raised or pressed: a face with one-pixel edges and a bar
// with its shadow in the middle, moved by a pixel when pressed.
void draw_close_box(win::HDC dc, const win::RECT& b, bool pressed) {
  const win::HBRUSH white = stock_brush(win::WHITE_BRUSH);
  const win::HBRUSH shadow = sys_brush(win::COLOR_BTNSHADOW);
  const win::HBRUSH black = stock_brush(win::BLACK_BRUSH);
  win::FillRect(dc, &b, sys_brush(win::COLOR_BTNFACE));
  // Pressing only swaps the two edge colours. The dark edges are filled after the light ones and
  // so own the top-right and bottom-left corner pixels.
  const win::HBRUSH light = pressed ? shadow : white, dark = pressed ? white : shadow;
  fill(dc, b.left, b.top, b.right, b.top + 1, light);
  fill(dc, b.left, b.top, b.left + 1, b.bottom, light);
  fill(dc, b.left, b.bottom - 1, b.right, b.bottom, dark);
  fill(dc, b.right - 1, b.top, b.right, b.bottom, dark);
  constexpr int kBarWidth = 7, kBarHeight = 3;
  const int shift = pressed ? 1 : 0;
  // In a 12-pixel box the raised bar starts 2 pixels in and 4 down: (12 - 7) / 2 and (12 - 3) / 2,
  // rounded down.
  const int x = b.left + (b.right - b.left - kBarWidth) / 2 + shift;
  const int y = b.top + (b.bottom - b.top - kBarHeight) / 2 + shift;
  // The shadow goes first, one pixel right and down; the bar then covers all of it but its right
  // column and bottom row.
  fill(dc, x + 1, y + 1, x + 1 + kBarWidth, y + 1 + kBarHeight, shadow);
  fill(dc, x, y, x + kBarWidth, y + kBarHeight, white);
  outline(dc, rect_saturated(x, y, x + kBarWidth, y + kBarHeight), black);
}

void paint_close_box(win::HWND window, bool pressed) {
  if (!win::IsWindowVisible(window)) return;
  const Geometry g = geometry_of(window);
  gdi_owners::WindowDc dc(window);
  if (dc) draw_close_box(dc.get(), g.close_box, pressed);
}

// The title as drawn: at most 64 bytes; while wider than `room`, whole
// characters come off its end and "..." goes after what is left.
int fit_title(win::HDC dc, char* text, int room) {
  // The caller's buffer needs room beyond the text, because the dots can be longer than the
  // characters they replace: a one-letter title that does not fit becomes "..." and its
  // terminator, four bytes.
  int length = strl_fit_bytes(text, kTitleMax);
  text[length] = 0;
  // GetTextExtent packs the width in the low word and the height in the high word, measured in the
  // font now selected into the DC.
  auto width = [dc](const char* t, int n) {
    return static_cast<int>(win::LOWORD(win::GetTextExtent(dc, t, n)));
  };
  if (width(text, length) <= room) return length;
  char shortened[kTitleMax + 4];
  // The whole text did not fit, so with "..." after it neither would it.
  int keep = static_cast<int>(strl_prev_char(text, text + length, text + length) - text);
  // Each round rebuilds the candidate from `text`, which stays whole until the loop ends. With
  // nothing left to drop the dots are accepted even if wider than `room`; draw_title relies on
  // clipping for that case.
  for (;;) {
    std::memcpy(shortened, text, static_cast<size_t>(keep));
    // Four bytes: the three dots and the terminator.
    std::memcpy(shortened + keep, "...", 4);
    if (keep == 0 || width(shortened, keep + 3) <= room) break;
    keep = static_cast<int>(strl_prev_char(text, text + keep, text + length) - text);
  }
  std::memcpy(text, shortened, static_cast<size_t>(keep) + 4);
  return keep + 3;
}

void draw_title(win::HWND window, win::HDC dc, const win::RECT& bar, bool active) {
  char text[kTitleMax + 4] = {};
  win::GetWindowText(window, text, kTitleMax + 1);
  if (!text[0]) return;
  FontHandle saved;
  // The font must be selected before fit_title, which measures with it. Font, alignment and colour
  // are all put back at the end.
  fontstk_select(&saved, dc, kCaptionFont);
  win::UINT align = win::SetTextAlign(dc, win::TA_TOP);
  win::COLORREF color = win::SetTextColor(
      dc, win::GetSysColor(active ? win::COLOR_CAPTIONTEXT : win::COLOR_INACTIVECAPTIONTEXT));
  // Leaves a pixel free on either side of the centred title.
  const int room = bar.right - bar.left - 2;
  const int length = fit_title(dc, text, room);
  const int width = win::LOWORD(win::GetTextExtent(dc, text, length));
  const int x = bar.left + (bar.right - bar.left - width) / 2;
  // The two extra rows for Japanese match the two extra in the caption height. Either way y plus
  // the font height lands one row above the bar's bottom; otherwise the text starts two rows above
  // the bar and ETO_CLIPPED cuts those off.
  const int y = bar.top - 1 - 1 + (japanese() ? 2 : 0);  // bar.top is the caption's top + 1
  win::ExtTextOut(dc, x, y, win::ETO_CLIPPED, &bar, text, length, nullptr);
  win::SetTextColor(dc, color);
  win::SetTextAlign(dc, align);
  font_select(nullptr, dc, &saved);
}

// The close-box tracking: true when the button came up over the box. A
// lost capture (WM_CANCELMODE) is no click. A release the loop did not peek
// (the button seen up first) counts where it came: at its queued
// WM_LBUTTONUP, or else where the cursor is.
bool track_close_box(win::HWND window) {
  const Geometry g = geometry_of(window);
  // Capture brings in the mouse messages from outside the window too, so dragging off the box and
  // back can be followed.
  win::SetCapture(window);
  bool inside = true, released = false, cancelled = false;
  auto over_box = [&](win::POINT screen) {
    const win::POINT p = window_point(window, screen);
    return win::PtInRect(&g.close_box, p);
  };
  paint_close_box(window, true);
  while (!released) {
    win::MSG m;
    // Takes mouse messages for any window of the task; those other than moves and the left
    // button's release are dropped, not dispatched, while the button is held.
    if (win::PeekMessage(&m, 0, win::WM_MOUSEFIRST, win::WM_MOUSELAST, win::PM_REMOVE)) {
      if (m.message != win::WM_MOUSEMOVE && m.message != win::WM_LBUTTONUP) continue;
      const bool now = over_box(m.pt);
      released = m.message == win::WM_LBUTTONUP;
      // Repaints only when the pointer crosses the box's edge. A release needs none here, as the
      // box is drawn raised after the loop.
      if (now != inside && !released) paint_close_box(window, now);
      inside = now;
      continue;
    }
    // Reached only once no mouse message is waiting, so a queued release is seen before a
    // cancellation.
    if (win::PeekMessage(&m, 0, win::WM_CANCELMODE, win::WM_CANCELMODE,
                         win::PM_REMOVE | win::PM_NOYIELD) ||
        !win::IsWindow(window) || win::GetCapture() != window) {
      cancelled = true;
      break;
    }
    // The sign bit of the key state means down, so a value of zero or more means the button is up.
    if (win::GetAsyncKeyState(win::VK_LBUTTON) >= 0) {
      released = true;
      if (win::PeekMessage(&m, 0, win::WM_LBUTTONUP, win::WM_LBUTTONUP,
                           win::PM_REMOVE | win::PM_NOYIELD)) {
        inside = over_box(m.pt);
      } else {
        win::POINT cursor{};
        win::GetCursorPos(&cursor);
        inside = over_box(cursor);
      }
      break;
    }
    if (win::user_input_over()) {
      cancelled = true;  // held past the input's end: no release will come
      break;
    }
  }
  // The window may have been destroyed during the loop, and the capture may have passed to another
  // window, which must keep it.
  if (win::IsWindow(window)) paint_close_box(window, false);
  if (win::GetCapture() == window) win::ReleaseCapture();
  return released && inside && !cancelled;
}

win::LRESULT hit_test(win::HWND window, win::LPARAM lp) {
  const Geometry g = geometry_of(window);
  const win::POINT screen = point_of(lp);
  const win::POINT p = window_point(window, screen);
  // Tested first, so the close box also answers HTCAPTION, and WM_NCLBUTTONDOWN has to tell it
  // apart by its own rectangle. The frame's innermost top row belongs to the caption as well and
  // drags instead of sizing.
  if (win::PtInRect(&g.caption, p)) return win::HTCAPTION;
  win::RECT client;
  win::GetClientRect(window, &client);
  win::POINT in_client = screen;
  win::ScreenToClient(window, &in_client);
  if (win::PtInRect(&client, in_client)) return win::HTCLIENT;
  if (p.x < 0 || p.y < 0 || p.x >= g.width || p.y >= g.height) return win::HTCLIENT;
  if (!g.sizing) return win::HTBORDER;
  // A corner zone reaches this far along each edge.
  const int corner_x = g.fx + windoid_caption_height() - 2;
  // With a 4-pixel frame and a caption height of 14 a corner zone is 16 pixels long.
  // windoid_paint_frame uses the same formula for its marks, so change both together.
  const int corner_y = g.fy + windoid_caption_height() - 2;
  const bool left = p.x < corner_x, right = p.x >= g.width - corner_x;
  const bool top = p.y < corner_y, bottom = p.y >= g.height - corner_y;
  // The top and bottom bands are settled before the side bands; what remains after the left band
  // counts as the right one.
  if (p.y < g.fy) return left ? win::HTTOPLEFT : right ? win::HTTOPRIGHT : win::HTTOP;
  if (p.y >= g.height - g.fy)
    return left ? win::HTBOTTOMLEFT : right ? win::HTBOTTOMRIGHT : win::HTBOTTOM;
  if (p.x < g.fx) return top ? win::HTTOPLEFT : bottom ? win::HTBOTTOMLEFT : win::HTLEFT;
  return top ? win::HTTOPRIGHT : bottom ? win::HTBOTTOMRIGHT : win::HTRIGHT;
}

// `r` comes in as the window rectangle and leaves as the client rectangle. With a 4-pixel frame
// and a caption height of 14, (100,100)-(300,250) becomes (104,117)-(296,246); the -1 is there
// because the caption's top line shares the frame's inner row.
void calc_client(win::HWND window, win::RECT* r) {
  const int cap = windoid_caption_height();
  if (has_sizing_frame(window)) {
    const int fx = win::GetSystemMetrics(win::SM_CXFRAME);
    const int fy = win::GetSystemMetrics(win::SM_CYFRAME);
    *r = rect_saturated(r->left + fx, r->top + fy + cap - 1, r->right - fx, r->bottom - fy);
  } else {
    *r = rect_saturated(r->left + 1, r->top + cap, r->right - 1, r->bottom - 1);
  }
  // A window smaller than its frame and caption gets an empty client area, not one of negative
  // size.
  if (r->right < r->left) r->right = r->left;
  if (r->bottom < r->top) r->bottom = r->top;
}

}  // namespace

int16_t windoid_init() {
  if (!wnd_list_init()) return 0;
  windoid_update_caption_height();
  return 1;
}

void windoid_term() { wnd_list_term(); }

int16_t windoid_caption_height_change() { return s.caption_change; }

// Null text answers 0. The buffer is edited in place and needs the spare room described in
// fit_title.
int16_t windoid_fit_title(win::HDC dc, char* text, int16_t room) {
  return text ? static_cast<int16_t>(fit_title(dc, text, room)) : 0;
}

int16_t windoid_caption_height() {
  // Computes on first use, so the height can be asked for before windoid_init.
  if (s.caption_height == 0) windoid_update_caption_height();
  return s.caption_height;
}

// The change is relative to the previous call: the first computation reports the full height (0 to
// 14 gives 14), and a repeat with the same font reports 0. Read it before recomputing again.
void windoid_update_caption_height() {
  const int16_t former = s.caption_height;
  s.caption_height = static_cast<int16_t>(fontstk_height(kCaptionFont) + (japanese() ? 3 : 1));
  s.caption_change = static_cast<int16_t>(s.caption_height - former);
}

void windoid_mark(win::HWND window) { win::SetProp(window, kPropWindoid, 1); }

void windoid_unmark(win::HWND window) { win::RemoveProp(window, kPropWindoid); }

int16_t windoid_is(win::HWND window) {
  return window && win::IsWindow(window) && win::GetProp(window, kPropWindoid) ? 1 : 0;
}

// Returns 1 when the message is fully answered, with the answer in `result` if given, and 0 when
// the caller must go on with its own or default handling.
int16_t windoid_nc_message(win::HWND window, win::UINT message, win::WPARAM wParam,
                           win::LPARAM lParam, win::LRESULT* result) {
  if (!win::IsWindow(window)) return 0;
  win::LRESULT answer = 0;
  switch (message) {
    case win::WM_SETTEXT:
      // The default handling stores the text first, since the repaint reads it back from the
      // window.
      answer = win::DefWindowProc(window, message, wParam, lParam);
      windoid_paint_frame(window);
      break;
    case win::WM_NCCALCSIZE:
      // lParam points to a rectangle in both forms of this message, because NCCALCSIZE_PARAMS
      // begins with the one to adjust.
      if (win::RECT* r = win::lparam_ptr<win::RECT>(lParam)) calc_client(window, r);
      break;
    case win::WM_NCHITTEST:
      answer = hit_test(window, lParam);
      break;
    case win::WM_NCPAINT:
      windoid_paint_frame(window);
      break;
    case win::WM_NCACTIVATE:
      // Windows run by windoid_proc do not get here: it answers this message earlier, so they keep
      // the active look set at WM_NCCREATE.
      win::SetProp(window, kPropActive, wParam);
      windoid_paint_frame(window);
      answer = 1;
      break;
    case win::WM_NCLBUTTONDOWN: {
      // A press elsewhere on the caption or frame returns 0, leaving moving and sizing to the
      // default handling.
      if (static_cast<int16_t>(wParam) != win::HTCAPTION) return 0;
      const win::POINT p = window_point(window, point_of(lParam));
      const win::RECT box = geometry_of(window).close_box;
      if (!win::PtInRect(&box, p)) return 0;
      // The tracking loop may outlive the window, so it is checked again before the close command
      // is sent.
      if (track_close_box(window) && win::IsWindow(window))
        win::SendMessage(window, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
      break;
    }
    case win::WM_NCDESTROY:
      win::RemoveProp(window, kPropActive);
      return 0;  // the caller's default handling follows
    default:
      return 0;
  }
  if (result) *result = answer;
  return 1;
}

win::LRESULT windoid_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                          win::LPARAM lParam) {
  if (message == win::WM_NCACTIVATE) return 1;
  win::LRESULT result = 0;
  if (windoid_nc_message(window, message, wParam, lParam, &result)) return result;
  switch (message) {
    case win::WM_NCCREATE:
      windoid_mark(window);
      win::SetProp(window, kPropActive, 1);
      break;
    case win::WM_NCDESTROY:
      windoid_unmark(window);
      win::RemoveProp(window, kPropHidden);
      win::RemoveProp(window, kPropHeight);
      break;
    case win::WM_SHOWWINDOW:
      // Being shown by whatever means cancels an earlier close, so the window takes part in
      // application switches again.
      if (wParam) win::RemoveProp(window, kPropHidden);
      break;
    case win::WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) != win::SC_CLOSE) break;
      // Closed, it stays hidden when the player comes back.
      win::ShowWindow(window, win::SW_HIDE);
      win::SetProp(window, kPropHidden, 1);
      return 0;
    case win::WM_ACTIVATEAPP: {
      const win::HWND owner = win::GetWindow(window, win::GW_OWNER);
      if (wParam) {
        // Stays hidden while the owner is minimized or after the user closed it. SW_SHOWNA shows
        // it without taking the activation from the window that has it.
        if (!(owner && win::IsIconic(owner)) && !win::GetProp(window, kPropHidden))
          win::ShowWindow(window, win::SW_SHOWNA);
      } else if (win::IsWindowVisible(window)) {
        // Does not set the hidden property, which is what lets the window return on the next
        // activation.
        win::ShowWindow(window, win::SW_HIDE);
        // Has the owner drawn inactive now that the application is in the background. The zero
        // lParam names no windoid, so windoid_main_ncactivate does not hold this message back.
        if (owner) win::SendMessage(owner, win::WM_NCACTIVATE, 0, 0);
      }
      return 0;
    }
    default:
      break;
  }
  return win::DefWindowProc(window, message, wParam, lParam);
}

int16_t windoid_main_ncactivate(win::HWND, win::WPARAM wParam, win::LPARAM lParam,
                                win::LRESULT* result) {
  // The low word of lParam is read as the handle of the window gaining the activation. When that
  // is a windoid, the main window answers 1 without redrawing and so keeps its active caption.
  const auto other = static_cast<win::HWND>(win::LOWORD(static_cast<win::DWORD>(lParam)));
  if (wParam != 0 || !windoid_is(other)) return 0;
  if (result) *result = 1;
  return 1;
}

void windoid_paint_frame(win::HWND window) {
  if (!win::IsWindowVisible(window)) return;
  const Geometry g = geometry_of(window);
  const gdi_owners::WindowDc owner(window);
  if (!owner) return;
  const win::HDC dc = owner.get();
  // A window without the property is drawn inactive.
  const bool active = win::GetProp(window, kPropActive) != 0;
  const win::HBRUSH line = sys_brush(win::COLOR_WINDOWFRAME);
  win::RECT r = rect_saturated(0, 0, g.width, g.height);
  if (g.sizing) {
    const int fx = g.fx, fy = g.fy, w = g.width, h = g.height;
    const win::HBRUSH band =
        sys_brush(active ? win::COLOR_ACTIVEBORDER : win::COLOR_INACTIVEBORDER);
    // The bands go down first, as the outlines and corner marks are drawn on top of them.
    fill(dc, 0, 0, w, fy, band);
    fill(dc, 0, h - fy, w, h, band);
    fill(dc, 0, fy, fx, h - fy, band);
    fill(dc, w - fx, fy, w, h - fy, band);
    outline(dc, r, line);
    // The marks where the corner zones end.
    const int corner_x = fx + windoid_caption_height() - 2;
    const int corner_y = fy + windoid_caption_height() - 2;
    // The marks sit on the first pixel past each corner zone: at 16 and w - 17 for a zone of 16.
    for (int x : {corner_x, w - corner_x - 1}) {
      fill(dc, x, 0, x + 1, fy, line);
      fill(dc, x, h - fy, x + 1, h, line);
    }
    for (int y : {corner_y, h - corner_y - 1}) {
      fill(dc, 0, y, fx, y + 1, line);
      fill(dc, w - fx, y, w, y + 1, line);
    }
    // The second outline moves to the frame's innermost row and column, where the caption's top
    // and side lines fall on it; without a frame it is the window's edge.
    r = rect_saturated(fx - 1, fy - 1, w - fx + 1, h - fy + 1);
  }
  outline(dc, r, line);
  outline(dc, g.caption, line);
  outline(dc, grown(g.close_box, 1), line);
  draw_close_box(dc, g.close_box, false);
  // Starts right after the close box's outline: a box ending at 16 has its line in column 16, so
  // the bar begins at 17.
  const win::RECT bar = rect_saturated(g.close_box.right + 1, g.caption.top + 1,
                                       g.caption.right - 1, g.caption.bottom - 1);
  win::FillRect(dc, &bar,
                sys_brush(active ? win::COLOR_ACTIVECAPTION : win::COLOR_INACTIVECAPTION));
  draw_title(window, dc, bar, active);
}
