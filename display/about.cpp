/*
 * Shows a modal, screen-centred box with a picture and a version line, and closes it on a key
 * press, a mouse click or a timer tick. about_show registers the window class when needed and runs
 * the dialog, whose messages go to about_proc. Creation loads a layout resource into the shared
 * state, then sizes the window and starts the timer from it; painting and ticks read that same
 * layout until WM_DESTROY frees it. Picture and PaintPalette hold the drawing resources for the
 * length of one paint.
 */
#include "display/about.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/text/utl.h"
#include "display/color.h"
#include "display/dib.h"
#include "display/font.h"
#include "display/gdi_owners.h"
#include "display/geom.h"
#include "display/wnd.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/time.h"

namespace {

constexpr const char* kClassName = "PGAbout";
constexpr uint16_t kDialog = 1100;
constexpr uint16_t kLayout = 261;
constexpr uint16_t kPicture256 = 2, kPicture16 = 4;
constexpr win::UINT kTimer = 1;
constexpr win::UINT kTimerPeriodMs = 3000;
constexpr int16_t kVersionFont = 1;
constexpr int kVersionSize = 128;

// The layout's 16-bit values, by byte offset.
enum LayoutField : int {
  kClientWidth = 0,
  kClientHeight = 2,
  kAreaLeft = 4,
  kAreaTop = 6,
  kVersionX = 8,
  kVersionY = 10,
  kTextLeft = 16,
  kTextTop = 18,
  kTextRight = 20,
  kTextBottom = 22,
  kDisplaySeconds = 32,
};
constexpr win::DWORD kLayoutSize = 64;

// One instance serves the whole file, so the code assumes a single box at a time. about_show fills
// in timed before the dialog exists; the remaining fields are set while the window is created.
struct State {
  int16_t timed = 0;
  win::HGLOBAL layout_handle = 0;
  // Points into the memory locked through layout_handle. The two are set and cleared together, and
  // null here means that no layout is loaded.
  const uint8_t* layout = nullptr;
  win::UINT timer = 0;
  win::DWORD opened_at = 0;
};
State state;

// The layout must be loaded, as there is no null check here. The value is signed: a stored 0xFFFF
// comes back as -1.
int16_t field(LayoutField f) { return static_cast<int16_t>(le16_get(state.layout + f)); }

// The layout's bytes, loaded and locked; false (nothing kept) when it is
// missing or too short.
bool load_layout() {
  const win::HRSRC found = win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(kLayout),
                                             win::MAKEINTRESOURCE(win::RT_ABOUT_LAYOUT));
  // The size is checked once here, so field() needs no bounds check: its furthest read, at offset
  // 32, ends at byte 34 of at least 64.
  if (!found || win::SizeofResource(win::kProgramInstance, found) < kLayoutSize) return false;
  const win::HGLOBAL handle = win::LoadResource(win::kProgramInstance, found);
  const auto* bytes = static_cast<const uint8_t*>(win::LockResource(handle));
  if (!bytes) {
    if (handle) win::FreeResource(handle);
    return false;
  }
  state.layout_handle = handle;
  state.layout = bytes;
  return true;
}

void free_layout() {
  // Makes a second call, or a call after a failed load, do nothing.
  if (!state.layout_handle) return;
  win::UnlockResource(state.layout_handle);
  win::FreeResource(state.layout_handle);
  state.layout_handle = 0;
  state.layout = nullptr;
}

// The picture for the display's depth (the 256-colour one from 8 bits a
// pixel on), loaded for one paint. A picture with the older 12-byte header
// is drawn from a copy with the 40-byte one the drawing layer reads.
class Picture {
 public:
  explicit Picture(int16_t depth) : id(depth >= 8 ? kPicture256 : kPicture16) {
    const win::HRSRC found = win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(id),
                                               win::MAKEINTRESOURCE(win::RT_BITMAP));
    if (!found) return;
    handle_ = win::LoadResource(win::kProgramInstance, found);
    const auto* bytes = static_cast<const uint8_t*>(win::LockResource(handle_));
    const int64_t available = bytes ? win::SizeofResource(win::kProgramInstance, found) : 0;
    // A failed lock gives a size of 0 and leaves here too, with dib still null. The handle is
    // kept, so the destructor still releases it.
    if (available < kCoreHeader) return;
    const uint32_t header = le32_get(bytes);
    if (header == kCoreHeader) {
      from_core(bytes, available);
    } else if (header >= kInfoHeader && available >= kInfoHeader) {
      dib = bytes;
      size = available;
      // Both sides are held in 64 bits, so taking the height's magnitude cannot overflow even for
      // the lowest 32-bit value.
      width = static_cast<int32_t>(le32_get(bytes + 4));
      // A top-down picture's height is stored below 0.
      height = std::abs(int64_t{static_cast<int32_t>(le32_get(bytes + 8))});
    }
  }
  ~Picture() {
    if (!handle_) return;
    win::UnlockResource(handle_);
    win::FreeResource(handle_);
  }
  // dib may point into this object's own copy_ or its locked resource, and a second owner would
  // free the handle twice, so copying is ruled out.
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  const uint16_t id;
  const uint8_t* dib = nullptr;  // null when there is none to draw
  int64_t size = 0;
  int64_t width = 0, height = 0;

 private:
  static constexpr uint32_t kCoreHeader = 12, kInfoHeader = 40;

  // The 16-bit sides, depth and 3-byte colours of the older header, and its
  // bits, copied after a 40-byte header and 4-byte colours.
  void from_core(const uint8_t* bytes, int64_t available) {
    // Up to 8 bits a pixel the header is followed by a colour table of 2^bits entries. At 8 bits
    // that is 256 colours, so the table ends at 12 + 768 = 780 and the pixels start there; at 24
    // bits there is no table and they start at 12.
    const uint16_t bits = le16_get(bytes + 10);
    const int64_t colours = bits <= 8 ? int64_t{1} << bits : 0;
    const int64_t table_end = kCoreHeader + 3 * colours;
    // Keeps the table reads inside the resource and the pixel count below from going negative.
    if (table_end > available) return;
    // The zero fill matters: header fields not written below stay 0, which means uncompressed and
    // a full-length colour table, and so does the fourth byte of each colour.
    copy_.assign(kInfoHeader + 4 * colours + (available - table_end), 0);
    le32_put(copy_.data(), kInfoHeader);
    width = le16_get(bytes + 4);
    height = le16_get(bytes + 6);
    le32_put(copy_.data() + 4, static_cast<uint32_t>(width));
    le32_put(copy_.data() + 8, static_cast<uint32_t>(height));
    le16_put(copy_.data() + 12, le16_get(bytes + 8));
    le16_put(copy_.data() + 14, bits);
    for (int64_t i = 0; i < colours; ++i)
      std::memcpy(copy_.data() + kInfoHeader + 4 * i, bytes + kCoreHeader + 3 * i, 3);
    std::memcpy(copy_.data() + kInfoHeader + 4 * colours, bytes + table_end,
                static_cast<size_t>(available - table_end));
    dib = copy_.data();
    size = static_cast<int64_t>(copy_.size());
  }

  win::HGLOBAL handle_ = 0;
  std::vector<uint8_t> copy_;
};

// The palette the picture is drawn through, selected and realised for the
// paint: the presentation palette when the display has a palette manager
// and one is installed; otherwise one of the caller's, deleted afterwards.
class PaintPalette {
 public:
  // Using the presentation palette leaves old_ and own_ empty, so the destructor does nothing.
  // Otherwise the default palette is tried while a piece is open, then one built from the picture;
  // with neither, the paint goes on without a palette.
  PaintPalette(win::HDC dc, const Picture& picture) : dc_(dc) {
    if ((win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_PALETTE) && color_get_palette()) {
      color_select_palette(dc);
      return;
    }
    win::HPALETTE palette = 0;
    if (piece_context_piece_open()) color_default_palette(&palette);
    if (!palette && picture.dib) palette = dib_create_palette(picture.dib, picture.size);
    own_.reset(palette);
    if (!palette) return;
    old_ = win::SelectPalette(dc, palette, win::FALSE);
    win::RealizePalette(dc);
  }
  // A destructor's body runs before its members are destroyed, so the device context has let go of
  // the palette by the time own_ deletes it.
  ~PaintPalette() {
    if (old_) win::SelectPalette(dc_, old_, win::FALSE);
  }
  PaintPalette(const PaintPalette&) = delete;
  PaintPalette& operator=(const PaintPalette&) = delete;

 private:
  win::HDC dc_;
  win::HPALETTE old_ = 0;
  gdi_owners::GdiObject own_;  // deleted after the old palette is back
};

void paint(win::HWND window) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(window, &ps);
  win::RECT client;
  win::GetClientRect(window, &client);
  about_draw(dc, client.right, client.bottom, pal_screen_depth());
  win::EndPaint(window, &ps);
}

// False when the layout cannot be had: the box is then not made, and
// about_show answers its failure.
bool create(win::HWND window) {
  // Comes first because the sizes below are read through field().
  if (!load_layout()) return false;
  const int frame_x = win::GetSystemMetrics(win::SM_CXDLGFRAME);
  const int frame_y = win::GetSystemMetrics(win::SM_CYDLGFRAME);
  // The layout gives the client area, so a frame is added on both sides: a client width of 300
  // with a 4-pixel frame makes 308, placed at x = (640 - 308) / 2 = 166 on a 640-pixel screen.
  const int width = field(kClientWidth) + 2 * frame_x;
  const int height = field(kClientHeight) + 2 * frame_y;
  win::MoveWindow(window, (win::GetSystemMetrics(win::SM_CXSCREEN) - width) / 2,
                  (win::GetSystemMetrics(win::SM_CYSCREEN) - height) / 2, width, height,
                  win::FALSE);
  state.timer = win::SetTimer(window, kTimer, kTimerPeriodMs, nullptr);
  state.opened_at = win::GetTickCount();
  wnd_set_focus(window);
  return true;
}

// With timed at 0 the first tick closes the box. Otherwise it closes on the first tick at or after
// the display time: with 5 seconds in the layout, the tick at about 3 seconds passes and the one
// at about 6 closes it.
void tick(win::HWND window) {
  if (!state.timed) {
    win::EndDialog(window, 0);
    return;
  }
  // The display time in milliseconds as the layout's 16 bits give it.
  const auto display_ms = static_cast<uint16_t>(
      static_cast<uint16_t>(state.layout ? field(kDisplaySeconds) : 0) * 1000);
  // The unsigned subtraction gives the right elapsed time even when the tick count wraps past 0
  // while the box is open.
  if (win::GetTickCount() - state.opened_at >= display_ms) win::EndDialog(window, 0);
}

}  // namespace

int16_t about_show(int16_t timed) {
  win::WNDCLASS known;
  // The class stays registered after the box closes, so later calls find it and skip registration,
  // which would fail for a name already taken.
  if (!win::GetClassInfo(win::kProgramInstance, kClassName, &known)) {
    win::WNDCLASS wc{};
    wc.lpfnWndProc = about_proc;
    // DefDlgProc keeps its dialog data in these extra window bytes, so a class that passes
    // messages to it must reserve them.
    wc.cbWndExtra = win::DLGWINDOWEXTRA;
    wc.hInstance = win::kProgramInstance;
    wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
    wc.hbrBackground = win::COLOR_WINDOW + 1;
    wc.lpszClassName = kClassName;
    if (!win::RegisterClass(&wc)) {
      win::MessageBeep(0);
      return 0;
    }
  }
  // Must be set before DialogBox, which returns only after the box has closed.
  state.timed = timed;
  const int result = win::DialogBox(win::kProgramInstance, win::MAKEINTRESOURCE(kDialog),
                                    wnd_main_window(), nullptr);
  if (result == -1) {
    win::MessageBeep(0);
    return 0;
  }
  // The box ends itself with 0, which becomes 1 here and so stays distinct from the 0 returned on
  // failure.
  return static_cast<int16_t>(result + 1);
}

void about_draw(win::HDC dc, int16_t width, int16_t height, int16_t depth) {
  if (!state.layout) return;
  const win::RECT area{field(kAreaLeft), field(kAreaTop), width, height};
  const Picture picture(depth);
  if (picture.id == kPicture16)
    win::FillRect(dc, &area, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
  {
    // The inner block puts the old palette back before the text is drawn, while the picture is
    // still alive.
    PaintPalette palette(dc, picture);
    if (picture.dib) {
      // Centred at its own size.
      const auto picture_width = static_cast<int32_t>(std::min<int64_t>(picture.width, 32767));
      const auto picture_height = static_cast<int32_t>(std::min<int64_t>(picture.height, 32767));
      // In an area from 10 to 310, a picture 100 wide starts at 10 + (300 - 100) / 2 = 110. One
      // 400 wide starts at 10 - 50 = -40, so it overhangs both sides equally.
      const int x = area.left + (area.right - area.left - picture_width) / 2;
      const int y = area.top + (area.bottom - area.top - picture_height) / 2;
      const win::RECT target = rect_saturated(x, y, x + picture_width, y + picture_height);
      const win::RECT source = rect_saturated(0, 0, picture_width, picture_height);
      dib_draw(dc, picture.dib, picture.size, &source, &target, win::SRCCOPY);
    }
  }
  char version[kVersionSize] = {};
  utl_version_text(version, kVersionSize, 1);
  win::SetBkMode(dc, win::TRANSPARENT);
  FontHandle saved{};
  fontstk_select(&saved, dc, kVersionFont);
  win::TextOut(dc, field(kVersionX), field(kVersionY), version,
               static_cast<int>(std::strlen(version)));
  win::RECT text{field(kTextLeft), field(kTextTop), field(kTextRight), field(kTextBottom)};
  // Set so that the rectangle's placement does not depend on the caller's alignment, which is put
  // back after the call.
  const win::UINT align = win::SetTextAlign(dc, win::TA_TOP | win::TA_LEFT);
  win::DrawText(dc, version, -1, &text, win::DT_WORDBREAK | win::DT_NOPREFIX);
  win::SetTextAlign(dc, align);
  FontHandle ignored{};
  font_select(&ignored, dc, &saved);
}

win::LRESULT about_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                        win::LPARAM lParam) {
  switch (message) {
    case win::WM_CREATE:
      // Returning -1 makes window creation fail, so DialogBox gives -1 and about_show beeps.
      return create(window) ? 0 : -1;
    case win::WM_ERASEBKGND: {
      win::RECT client;
      win::GetClientRect(window, &client);
      win::FillRect(static_cast<win::HDC>(wParam), &client,
                    static_cast<win::HBRUSH>(win::GetStockObject(win::LTGRAY_BRUSH)));
      // Nonzero tells Windows that the background is done, so the class brush is not used over the
      // grey.
      return 1;
    }
    case win::WM_PAINT:
      paint(window);
      return 0;
    case win::WM_GETDLGCODE:
      // Asks the dialog manager to leave arrows, Tab and other keys to this window, so that they
      // arrive as WM_KEYDOWN and close the box instead of moving the focus.
      return win::DLGC_WANTARROWS | win::DLGC_WANTTAB | win::DLGC_WANTALLKEYS | win::DLGC_WANTCHARS;
    case win::WM_KEYDOWN:
    case win::WM_COMMAND:
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN:
    case win::WM_MBUTTONDOWN:
      win::EndDialog(window, 0);
      return 0;
    case win::WM_TIMER:
      if (wParam == kTimer) tick(window);
      return 0;
    case win::WM_DESTROY:
      free_layout();
      // The timer id is 0 when SetTimer failed or was not reached, and then there is nothing to
      // stop.
      if (state.timer) win::KillTimer(window, kTimer);
      state.timer = 0;
      return 0;
    default:
      return win::DefDlgProc(window, message, wParam, lParam);
  }
}
