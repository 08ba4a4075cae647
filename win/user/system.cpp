// The layer's state, attaching it to a backend, pointer tokens, system
// metrics and colours, cursors and beeps.
#include <algorithm>
#include <cstring>

#include "win/host/backend.h"
#include "win/kernel/config.h"
#include "win/user/cursor_resource.h"
#include "win/user/internal.h"

namespace win {
namespace user {

State& st() {
  static State state;
  return state;
}

namespace {

// The Windows 3.1 default colour scheme.
constexpr std::array<COLORREF, COLOR_COUNT> kDefaultColors = {
    RGB(192, 192, 192),  // scroll bar
    RGB(192, 192, 192),  // desktop
    RGB(0, 0, 128),      // active caption
    RGB(255, 255, 255),  // inactive caption
    RGB(255, 255, 255),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(255, 251, 240),  // application work space
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3-D dark shadow
    RGB(192, 192, 192),  // 3-D light
    RGB(0, 0, 0),        // tool tip text
};

// The 20 static colours of the system palette (0x00RRGGBB), 10 at each end.
constexpr uint32_t kStaticLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
constexpr uint32_t kStaticHigh[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                      0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

constexpr WORD kCursorIds[] = {IDC_ARROW_ID,    IDC_IBEAM_ID,  IDC_WAIT_ID,  IDC_CROSS_ID,
                               IDC_UPARROW_ID,  IDC_SIZE_ID,   IDC_ICON_ID,  IDC_SIZENWSE_ID,
                               IDC_SIZENESW_ID, IDC_SIZEWE_ID, IDC_SIZENS_ID};
// Handles of made cursors: below the built-in ids, within a class word.
constexpr int kCursorMax = 32;  // pixels each way
constexpr HCURSOR kCursorFirst = 0x4001, kCursorLast = 0x7EFF;
constexpr WORD kIconIds[] = {IDI_APPLICATION_ID, IDI_HAND_ID, IDI_QUESTION_ID, IDI_EXCLAMATION_ID,
                             IDI_ASTERISK_ID};

auto find_cursor(HCURSOR cursor) {
  auto& cursors = st().cursors;
  return std::find_if(cursors.begin(), cursors.end(),
                      [cursor](const auto& c) { return c.first == cursor; });
}

void reset_state() {
  State& s = st();
  clipboard_reset();
  State fresh;
  fresh.brush_color = s.brush_color;
  fresh.gdi_delete = s.gdi_delete;
  fresh.rect_fill = s.rect_fill;
  fresh.screenshot_writer = s.screenshot_writer;
  fresh.dialog_font = s.dialog_font;  // installed once, as the drawing side attaches
  s = std::move(fresh);
  colors_default();
  register_system_classes();
}

// Pointer tokens: a slot number and a generation, so a token outlived by its
// FarPtr is recognised and refused.
struct PtrSlot {
  const void* p = nullptr;
  uint32_t gen = 0;
  bool live = false;
};
constexpr uint32_t kPtrSlotBits = 12;
std::vector<PtrSlot>& ptr_slots() {
  static std::vector<PtrSlot> slots;
  return slots;
}

std::vector<WNDPROC>& proc_table() {
  static std::vector<WNDPROC> procs;
  return procs;
}
constexpr LONG kProcTokenBase = 0x10000;

}  // namespace

void colors_default() { st().sys_colors = kDefaultColors; }

}  // namespace user

using namespace user;

void user_attach(host::Backend* backend, host::Screen* screen) {
  reset_state();
  State& s = st();
  s.backend = backend;
  s.screen = screen;
  if (screen) {
    size_t bytes =
        static_cast<size_t>(screen->width) * screen->height * (screen->bits_per_pixel == 8 ? 1 : 4);
    if (screen->pixels.size() != bytes) screen->pixels.assign(bytes, 0);
    if (screen->bits_per_pixel == 8 && std::all_of(screen->palette.begin(), screen->palette.end(),
                                                   [](uint32_t c) { return c == 0; })) {
      std::copy(std::begin(kStaticLow), std::end(kStaticLow), screen->palette.begin());
      std::copy(std::begin(kStaticHigh), std::end(kStaticHigh), screen->palette.begin() + 246);
    }
    s.cursor = {clamp16(screen->width / 2), clamp16(screen->height / 2)};
    desktop_paint({0, 0, screen->width, screen->height});
  }
}

void user_detach() { reset_state(); }

FarPtr::FarPtr(const void* p) : token_(0) {
  auto& slots = ptr_slots();
  if (slots.empty()) slots.resize(1);  // token 0 means no pointer
  size_t i = 1;
  while (i < slots.size() && slots[i].live) ++i;
  if (i >= (1u << kPtrSlotBits)) return;
  if (i == slots.size()) slots.emplace_back();
  PtrSlot& slot = slots[i];
  slot.gen = (slot.gen + 1) & 0x7FFFF;
  if (slot.gen == 0) slot.gen = 1;
  slot.p = p;
  slot.live = true;
  token_ = static_cast<LPARAM>((slot.gen << kPtrSlotBits) | i);
}

FarPtr::~FarPtr() {
  if (!token_) return;
  ptr_slots()[static_cast<uint32_t>(token_) & ((1u << kPtrSlotBits) - 1)].live = false;
}

void* lparam_pointer(LPARAM token) {
  uint32_t t = static_cast<uint32_t>(token);
  uint32_t i = t & ((1u << kPtrSlotBits) - 1), gen = t >> kPtrSlotBits;
  auto& slots = ptr_slots();
  if (i == 0 || i >= slots.size() || !slots[i].live || slots[i].gen != gen) return nullptr;
  return const_cast<void*>(slots[i].p);
}

LONG wndproc_to_long(WNDPROC proc) {
  if (!proc) return 0;
  auto& procs = proc_table();
  auto it = std::find(procs.begin(), procs.end(), proc);
  if (it == procs.end()) it = procs.insert(procs.end(), proc);
  return kProcTokenBase + static_cast<LONG>(it - procs.begin());
}

WNDPROC wndproc_from_long(LONG value) {
  auto& procs = proc_table();
  LONG i = value - kProcTokenBase;
  if (i < 0 || i >= static_cast<LONG>(procs.size())) return nullptr;
  return procs[static_cast<size_t>(i)];
}

int GetSystemMetrics(int index) {
  const host::Screen* screen = st().screen;
  const Metrics& m = st().metrics;
  switch (index) {
    case SM_CXSCREEN:
      return screen ? screen->width : 640;
    case SM_CYSCREEN:
      return screen ? screen->height : 480;
    case SM_CYCAPTION:
      return m.cy_caption;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return m.border;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return m.dlg_frame;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return m.frame;
    case SM_CYMENU:
      return m.cy_menu;
    case SM_CXSIZE:
      return m.box_size;
    case SM_CYSIZE:  // the caption's bar, the line below it not counted
      return m.cy_caption - m.border - 1;
    case SM_CXICON:
    case SM_CYICON:
      return kIconSize;
    case SM_CXMINTRACK:
      return m.min_track_x();
    case SM_CYMINTRACK:
      return m.min_track_y();
    case SM_CXVSCROLL:
    case SM_CYVSCROLL:  // the arrows are square
      return m.scroll_width;
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
      return m.scroll_height;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return kDoubleClickBox;
    case SM_DEBUG:
      return 0;
    default:
      return 0;
  }
}

namespace {

bool within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Values the frame model can draw: the caption's bar (its rows less the line
// below) and the menu bar hold the system font's text that the frame draws
// in them, measured as it draws it.
bool metrics_fit(const NONCLIENTMETRICS& n) {
  const int text = menu_text_size("").height;
  return within(n.iBorderWidth, 1, 50) && within(n.iCaptionHeight, text + 1, 100) &&
         within(n.iCaptionWidth, 1, 100) && within(n.iMenuHeight, text, 100) &&
         within(n.iMenuWidth, 1, 100) && within(n.iScrollWidth, 1, 100) &&
         within(n.iScrollHeight, 1, 100) && within(n.iSmCaptionWidth, 1, 100) &&
         within(n.iSmCaptionHeight, 1, 100);
}

// Every window takes the new frame at once, as WM_NCCALCSIZE makes it: its
// window rectangle stays, its client area and frame are made and drawn anew.
void frames_changed() {
  for (HWND h : all_windows_top_down()) {
    if (wnd(h))
      SetWindowPos(h, 0, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

NONCLIENTMETRICS table_of(const Metrics& m) {
  return NONCLIENTMETRICS{.iBorderWidth = m.border,
                          .iScrollWidth = m.scroll_width,
                          .iScrollHeight = m.scroll_height,
                          .iCaptionWidth = m.box_size,
                          .iCaptionHeight = m.cy_caption - m.border,
                          .lfCaptionFont = m.caption_font,
                          .iSmCaptionWidth = m.small_box_width,
                          .iSmCaptionHeight = m.small_box_size,
                          .lfSmCaptionFont = m.small_caption_font,
                          .iMenuWidth = m.menu_box_width,
                          .iMenuHeight = m.cy_menu,
                          .lfMenuFont = m.menu_font,
                          .lfStatusFont = m.status_font,
                          .lfMessageFont = m.message_font};
}

}  // namespace

namespace {

// The hosts with the new look have the metrics: NT from version 4, the
// others from 3.95, a minor of 10, 20, ... counting as 1, 2, ...
bool has_nonclient_metrics() {
  const HostConfig& c = host_config();
  const int minor = c.win_minor % 10 == 0 ? c.win_minor / 10 : c.win_minor;
  if (c.winnt) return c.win_major > 3;
  return c.win_major != 3 || minor > 11;
}

}  // namespace

BOOL SystemParametersInfo(UINT action, UINT ui_param, void* pv_param, UINT /*win_ini*/) {
  if (!has_nonclient_metrics()) return FALSE;  // the 3.10 screen has no such metrics
  if (action != SPI_GETNONCLIENTMETRICS && action != SPI_SETNONCLIENTMETRICS) return FALSE;
  auto* n = static_cast<NONCLIENTMETRICS*>(pv_param);
  constexpr UINT kSize = sizeof(NONCLIENTMETRICS);
  if (!n || ui_param != kSize || n->cbSize != kSize) return FALSE;
  Metrics& m = st().metrics;
  if (action == SPI_GETNONCLIENTMETRICS) {
    *n = table_of(m);
    return TRUE;
  }
  if (!metrics_fit(*n)) return FALSE;
  const NONCLIENTMETRICS before = table_of(m);
  m.border = n->iBorderWidth;
  m.scroll_width = n->iScrollWidth;
  m.scroll_height = n->iScrollHeight;
  m.box_size = n->iCaptionWidth;
  m.cy_caption = n->iCaptionHeight + n->iBorderWidth;
  m.small_box_width = n->iSmCaptionWidth;
  m.small_box_size = n->iSmCaptionHeight;
  m.menu_box_width = n->iMenuWidth;
  m.cy_menu = n->iMenuHeight;
  m.caption_font = n->lfCaptionFont;
  m.small_caption_font = n->lfSmCaptionFont;
  m.menu_font = n->lfMenuFont;
  m.status_font = n->lfStatusFont;
  m.message_font = n->lfMessageFont;
  // A set that changes nothing (a restore of the values in force) leaves the frames alone.
  const NONCLIENTMETRICS after = table_of(m);
  if (std::memcmp(&before, &after, sizeof before) != 0) frames_changed();
  return TRUE;
}

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= COLOR_COUNT) return 0;
  return st().sys_colors[static_cast<size_t>(index)];
}

void SetSysColors(int count, const int* indices, const COLORREF* colors) {
  if (count <= 0 || !indices || !colors) return;
  for (int i = 0; i < count; ++i) {
    if (indices[i] >= 0 && indices[i] < COLOR_COUNT)
      st().sys_colors[static_cast<size_t>(indices[i])] = colors[i] & 0x00FFFFFF;
  }
  SendMessage(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
  if (st().screen) desktop_paint({0, 0, st().screen->width, st().screen->height});
  invalidate_everything();
}

void MessageBeep(UINT type) {
  st().beeps.push_back(type);
  if (st().backend) st().backend->beep(type);
}
const std::vector<UINT>& user_beep_log() { return st().beeps; }
int user_screen_bits_per_pixel() { return st().screen ? st().screen->bits_per_pixel : 8; }

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  if (instance != 0) return load_program_cursor(instance, name);
  if (!IS_INTRESOURCE(name)) return 0;
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  return std::find(std::begin(kCursorIds), std::end(kCursorIds), id) != std::end(kCursorIds) ? id
                                                                                             : 0;
}

HCURSOR CreateCursor(HINSTANCE /*instance*/, int hot_x, int hot_y, int width, int height,
                     const void* and_plane, const void* xor_plane) {
  if (width < 1 || width > kCursorMax || height < 1 || height > kCursorMax || width % 8 != 0)
    return 0;
  if (hot_x < 0 || hot_x >= width || hot_y < 0 || hot_y >= height || !and_plane || !xor_plane)
    return 0;
  auto& cursors = st().cursors;
  // The lowest free handle; the list stays sorted by handle.
  HCURSOR handle = kCursorFirst;
  auto at = cursors.begin();
  while (at != cursors.end() && at->first == handle) ++at, ++handle;
  if (handle > kCursorLast) return 0;
  size_t bytes = static_cast<size_t>(width / 8) * height;
  const auto* a = static_cast<const uint8_t*>(and_plane);
  const auto* x = static_cast<const uint8_t*>(xor_plane);
  cursors.insert(at, {handle, host::CursorImage{.hot_x = hot_x,
                                                .hot_y = hot_y,
                                                .width = width,
                                                .height = height,
                                                .and_plane = {a, a + bytes},
                                                .xor_plane = {x, x + bytes}}});
  return handle;
}

BOOL DestroyCursor(HCURSOR cursor) {
  auto& cursors = st().cursors;
  auto it = find_cursor(cursor);
  if (it == cursors.end()) return FALSE;
  // The shown look is a copy: a program that closes its cursors while one
  // is shown frees it all the same.
  if (cursor == st().cursor_state.cursor) st().cursor_shown_destroyed = true;
  cursors.erase(it);
  return TRUE;
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  if (instance != 0 || !IS_INTRESOURCE(name)) return 0;
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  return std::find(std::begin(kIconIds), std::end(kIconIds), id) != std::end(kIconIds) ? id : 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
  State& s = st();
  HCURSOR previous = s.cursor_state.cursor;
  if (cursor == previous && !s.cursor_shown_destroyed) return previous;
  bool built_in =
      std::find(std::begin(kCursorIds), std::end(kCursorIds), cursor) != std::end(kCursorIds);
  auto it = find_cursor(cursor);
  if (cursor != 0 && !built_in && it == s.cursors.end()) return 0;
  s.cursor_state.cursor = cursor;
  s.cursor_shown_destroyed = false;
  if (cursor == 0)
    s.cursor_shown.reset();
  else if (built_in)
    s.cursor_shown = host::CursorImage{
        .system_id = static_cast<uint16_t>(cursor), .and_plane = {}, .xor_plane = {}};
  else
    s.cursor_shown = it->second;
  if (s.backend) s.backend->set_cursor(s.cursor_shown ? &*s.cursor_shown : nullptr);
  return previous;
}

HCURSOR GetCursor() { return st().cursor_state.cursor; }

int ShowCursor(BOOL show) { return st().cursor_state.show_count += show ? 1 : -1; }

void ClipCursor(const RECT* rect) {
  CursorState& c = st().cursor_state;
  c.clipped = rect != nullptr;
  c.clip = rect ? *rect : RECT{};
}

const CursorState& user_cursor_state() { return st().cursor_state; }
const host::CursorImage* user_cursor_shown() {
  return st().cursor_shown ? &*st().cursor_shown : nullptr;
}

void user_set_brush_color_fn(BrushColorFn fn) { st().brush_color = fn; }
void user_set_rect_fill_fn(RectFillFn fn) { st().rect_fill = fn; }
void user_screen_changed() { st().screen_dirty = true; }
void user_set_screenshot_writer(ScreenshotWriter writer) { st().screenshot_writer = writer; }

UINT GetDoubleClickTime() { return kDoubleClickMs; }

}  // namespace win
