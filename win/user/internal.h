// Shared state and internal functions of the window layer. Nothing outside
// win/ includes this; the rest of the system sees only user.h.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/host/backend.h"
#include "win/user/user.h"

namespace win::user {

// Runs its action when an exception leaves the scope: window procedures may
// throw (an internal error unwinds to WinMain), and the layer's tables must
// stay whole on the way out.
template <class F>
class OnUnwind {
 public:
  explicit OnUnwind(F action) : action_(std::move(action)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > count_) action_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  F action_;
  int count_ = std::uncaught_exceptions();
};

// The frame model: the same numbers on every backend (Windows 3.1 on VGA).
constexpr int kBorder = 1;      // SM_CXBORDER, SM_CYBORDER
constexpr int kFrame = 4;       // SM_CXFRAME, SM_CYFRAME (thick frame)
constexpr int kDlgFrame = 4;    // SM_CXDLGFRAME, SM_CYDLGFRAME
constexpr int kCyCaption = 20;  // caption bar with its lines above and below
constexpr int kCyMenu = 18;     // menu bar, without its line below
constexpr int kBoxSize = 18;    // system-menu, minimise and maximise boxes
constexpr int kIconSize = 32;
constexpr int kDoubleClickBox = 4;  // SM_CXDOUBLECLK: a second click within +-2 pixels
constexpr UINT kDoubleClickMs = 500;
// A press that makes a double click with the one before: soon enough and
// near enough.
inline bool double_click_of(DWORD time, POINT pt, DWORD before_time, POINT before_pt) {
  return time - before_time <= kDoubleClickMs &&
         std::abs(pt.x - before_pt.x) * 2 <= kDoubleClickBox &&
         std::abs(pt.y - before_pt.y) * 2 <= kDoubleClickBox;
}

// The metrics table that the frame model and GetSystemMetrics read; it starts
// as the numbers above and only the non-client metrics change it (user.h
// says at SystemParametersInfo how NONCLIENTMETRICS maps onto it).
struct Metrics {
  int border = kBorder;
  int frame = kFrame;
  int dlg_frame = kDlgFrame;
  int cy_caption = kCyCaption;  // SM_CYCAPTION: the frame's line above counted
  int cy_menu = kCyMenu;
  int box_size = kBoxSize;
  int scroll_width = 17, scroll_height = 17;  // a vertical bar's width, a horizontal one's height
  // Kept for the non-client metrics only: nothing here draws with them.
  int small_box_width = 13, small_box_size = 13;
  int menu_box_width = kBoxSize;
  LOGFONT32 caption_font, small_caption_font, menu_font, status_font, message_font;

  // The sizing corners reach a caption box's width along each edge.
  int grip() const { return box_size > frame ? box_size : frame; }
  // The smallest tracked window: five boxes across inside a thick frame and
  // its lines, and a caption in a thick frame over an empty client.
  int min_track_x() const { return 5 * box_size + 2 * (frame + border); }
  int min_track_y() const { return cy_caption - border + 2 * frame; }
};

// --- Handle numbers ---

// An HWND or HDC is a type tag (bits 14-15), a generation (bits 10-13, 1 to
// 15) and a table slot (bits 0-9): below 0x10000, as 16-bit fields carry
// them, never HWND_BROADCAST, and a handle of one type is none of the other.
// Tag 0xC000 is left for the drawing side's objects.
constexpr uint32_t kTagWindow = 0x4000, kTagDc = 0x8000;
constexpr uint32_t kHandleSlots = 1u << 10;
constexpr uint16_t kHandleGens = 15;
constexpr uint32_t make_handle(uint32_t tag, uint16_t gen, uint32_t slot) {
  return tag | static_cast<uint32_t>(gen) << 10 | slot;
}
// The slot a handle names, 0 when it has another tag or is out of range.
constexpr uint32_t handle_slot(uint32_t handle, uint32_t tag) {
  return (handle & 0xFFFFC000u) == tag ? handle & (kHandleSlots - 1) : 0;
}
constexpr uint16_t handle_gen(uint32_t handle) { return (handle >> 10) & 0xF; }
constexpr uint16_t next_gen(uint16_t gen) { return static_cast<uint16_t>(gen % kHandleGens + 1); }
// Menus take the DC tag with generation 0, which no DC has: 16-bit, above
// the program's command ids (<= 0x7FFF) and below the system commands
// (0xF000 on), so a popup's handle never reads as a command.
constexpr HMENU kMenuFirst = kTagDc | 1, kMenuLast = kTagDc | (kHandleSlots - 1);

// --- Rectangles and regions, in host ints (RECT saturates at the API) ---

struct IRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const IRect&) const = default;
};
IRect to_irect(const RECT& r);
RECT to_rect(const IRect& r);
int16_t clamp16(int v);
IRect intersect(const IRect& a, const IRect& b);
IRect offset(const IRect& r, int dx, int dy);

// A set of pixels kept as non-overlapping rectangles.
class Region {
 public:
  Region() = default;
  explicit Region(const IRect& r) { add(r); }
  void add(const IRect& r);
  void subtract(const IRect& r);
  void intersect(const IRect& r);
  void intersect(const Region& other);
  void offset(int dx, int dy);
  void clear() { rects_.clear(); }
  bool empty() const { return rects_.empty(); }
  IRect bounds() const;
  const std::vector<IRect>& rects() const { return rects_; }

 private:
  std::vector<IRect> rects_;
};

// --- Classes and windows ---

struct Class {
  std::string name;
  std::string menu_name;
  WNDCLASS wc;  // lpszClassName and lpszMenuName point into this record
  std::vector<uint8_t> extra;
  ATOM atom = 0;
  int windows = 0;
};

// A dialog's state: a modal one's is held by DialogBoxParam for the life of
// its loop, a modeless one's by its window.
struct DialogData {
  DLGPROC proc = nullptr;
  int base_x = 8, base_y = 16;  // the units of its template's font (the system font's at first)
  uint32_t font = 0;            // the template's font (0: the system font)
  bool ended = false;
  int result = 0;
  HWND focus = 0;           // the control that had the focus when the dialog was last active
  HWND disabled_owner = 0;  // enabled again when the dialog ends
  // The push button that is the default while the focus is on no push
  // button: the BS_DEFPUSHBUTTON one when the focus first moved (-1 before).
  int default_id = -1;
  std::string label;  // the template's number or name, for the traces
};

// A menu and its items (the layer's menu table owns them).
struct MenuItem {
  UINT flags = 0;  // MF_ flags as stored, MF_BYPOSITION cleared
  UINT id = 0;     // the command id; a popup item's is its menu's handle
  std::string text;
  HMENU popup = 0;      // MF_POPUP: the menu it opens
  uint32_t bitmap = 0;  // MF_BITMAP: the drawing side's HBITMAP
  IRect rect;           // where it was last laid out: the bar's window or the popup's client
};
struct Menu {
  HMENU handle = 0;
  bool popup = false;  // made by CreatePopupMenu (or a system menu)
  HWND system_of = 0;  // the window whose system menu this is
  std::vector<MenuItem> items;
};

// A popup open while a menu is tracked: its layer window and lit item.
struct MenuLevel {
  HMENU menu = 0;
  HWND window = 0;
  int hot = -1;
};

struct Window {
  HWND hwnd = 0;
  Class* cls = nullptr;
  HWND parent = 0;             // child windows only
  HWND owner = 0;              // top-level windows only
  std::vector<HWND> children;  // Z order, topmost first
  DWORD style = 0, ex_style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = 0;
  WORD id = 0;
  HMENU menu = 0;
  bool has_menu = false;  // a top-level window with a menu bar in its frame
  HMENU sys_menu = 0;     // made by the first GetSystemMenu
  IRect rect, client;     // in the parent's client coordinates (the screen for top-level)
  IRect restore;          // the normal placement while minimised or maximised
  bool restore_maximized = false;
  std::string text;
  std::vector<uint8_t> extra;
  std::vector<std::pair<std::string, HANDLE>> props;
  Region update;  // client coordinates
  bool erase = false;
  bool nc_pending = false;
  bool nc_active = false;
  HWND last_active_popup = 0;
  bool destroying = false;
  DialogData* dialog = nullptr;          // a dialog's window
  std::unique_ptr<DialogData> modeless;  // a modeless dialog's state, which goes with it
  uint32_t font = 0;      // WM_SETFONT's, for the layer's controls (0: the system font)
  uint32_t own_font = 0;  // a font the window owns (a dialog's template font): deleted with it
  HICON icon = 0;         // STM_SETICON's, for a SS_ICON static
  int paints = 0;         // paint DCs open on it: its caret stays off until they close
};

// One host input event waiting in the queue. It becomes a message when a
// Get/PeekMessage reaches it: the target window is found then, as Windows
// routes input at retrieval.
struct RawInput {
  enum class Kind { mouse, key, chars, screenshot, close } kind = Kind::mouse;
  UINT message = 0;   // mouse: client form; key: WM_(SYS)KEYDOWN/UP; chars: WM_CHAR
  WPARAM wparam = 0;  // mouse: MK_ flags; key: VK; chars: the character
  LPARAM lparam = 0;  // key data
  POINT pt;           // screen
  DWORD time = 0;
  std::string text;          // key down: the characters the host composed for it
  bool dead = false;         // key down: a dead key, text holds its accent
  std::string path, window;  // screenshot
  uint64_t seq = 0;          // order of arrival: finds the input again after routing
  uint32_t routed_gen = 0;   // routing cache, valid while the geometry is unchanged
  HWND target = 0;
  LRESULT hit = HTNOWHERE;
};

// Queued input in order of arrival. It is kept in lines, one per raw
// message and one for screenshots and closes, each in order of arrival, so
// that a look for some messages passes over input of other kinds at no
// cost: a flood of typed keys does not slow a look for a dead character or
// a button-up. seq orders the lines against each other.
class InputQueue {
 public:
  // Key lines (WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP),
  // mouse lines (WM_MOUSEMOVE and the buttons' downs and ups), the barriers.
  static constexpr size_t kKeyLines = 5, kMouseLines = 7;
  static constexpr size_t kLines = kKeyLines + kMouseLines + 1;
  static constexpr size_t kBarrierLine = kLines - 1;
  static constexpr uint64_t kNoSeq = UINT64_MAX;

  static size_t line_of(const RawInput& in);
  // Numbers the input and queues it; the reference holds until the next change.
  RawInput& push(RawInput in);
  bool empty() const { return size_ == 0; }
  RawInput* front();  // the earliest arrival; null when empty
  RawInput* back();   // the latest arrival; null when empty
  void pop_front();
  void pop_back();
  std::deque<RawInput>& line(size_t k) { return lines_[k]; }
  // The position of input seq in line k (the line's end when it is gone).
  std::deque<RawInput>::iterator find(size_t k, uint64_t seq);
  void erase(size_t k, std::deque<RawInput>::iterator at);
  // Every input of line k that came before seq goes.
  void drop_before(size_t k, uint64_t seq);
  // The first screenshot or close: nothing after it is seen before it is taken.
  uint64_t barrier_seq() const;

 private:
  std::array<std::deque<RawInput>, kLines> lines_;
  uint64_t next_seq_ = 0;
  size_t size_ = 0;
};

struct Timer {
  HWND hwnd = 0;
  UINT id = 0;
  UINT elapse = 0;
  DWORD due = 0;
  TIMERPROC proc = nullptr;
};

struct Dc {
  uint16_t gen = 0;
  bool live = false;
  HWND hwnd = 0;
  int org_x = 0, org_y = 0;      // screen position of the DC's (0,0)
  Region clip;                   // screen coordinates
  uint32_t serial = 0;           // new with every dc_open, so the drawing side sees a fresh DC
  bool caret_concealed = false;  // a paint DC over the caret: it comes back when the DC goes
  bool paint = false;            // counted in its window's paints
};

// The one caret. It is drawn by inverting its pixels, so it goes off the
// screen by inverting the same pixels again: every write of the layer that
// may touch them takes it off first and puts it back after.
struct Caret {
  HWND owner = 0;  // 0: there is none
  bool grey = false;
  int width = 0, height = 0;
  int x = 0, y = 0;        // in the owner's client area
  int hide = 0;            // shown at 0
  bool blink_off = false;  // in the dark half of a blink
  bool drawn = false;      // its pixels are inverted now
  Region drawn_at;         // the pixels inverted (screen), inverted again to take it off
};

// Process-local clipboard; it owns the handles it holds.
struct Clipboard {
  bool open = false;
  HWND opener = 0;  // the window that opened it (0: none named)
  HGLOBAL text = 0;
  HANDLE bitmap = 0, palette = 0;
  bool changed = false;   // since it was opened: the host's clipboard hears at the close
  std::string host_seen;  // the host's text (UTF-8) when last looked at or put there
};

struct Slot {
  uint16_t gen = 0;
  std::unique_ptr<Window> w;
};

struct State {
  host::Backend* backend = nullptr;
  host::Screen* screen = nullptr;
  Metrics metrics;

  std::vector<std::unique_ptr<Class>> classes;
  ATOM next_atom = 0xC000;

  // Index 0 of this table and of dcs is unused; both are valid before user_attach.
  std::vector<Slot> slots = std::vector<Slot>(1);
  std::deque<uint16_t> free_slots;  // reused oldest first, so numbers recur late
  std::vector<HWND> top_levels;     // Z order, topmost first
  uint32_t geometry_gen = 1;        // bumped when windows move, show, stack or capture

  HWND active = 0, focus = 0, capture = 0;
  HWND last_active = 0;  // reactivated when the host gives the focus back

  std::deque<MSG> posted;
  InputQueue input;
  std::vector<std::string> screenshot_errors;  // requests that could not be written
  std::string last_box;                        // the last message box's text, UTF-8
  uint64_t input_routings = 0;                 // queued inputs routed by looks at the queue
  std::optional<host::Event> held;             // taken from the host while looking for a key's text
  bool quit_pending = false;
  int quit_code = 0;
  std::vector<Timer> timers;  // in creation order
  DWORD msg_time = 0;
  POINT msg_pos;

  std::array<uint8_t, 256> key_sync{};   // 0x80 down, 0x01 toggled
  std::array<uint8_t, 256> key_async{};  // as above, the keyboard now
  std::array<uint8_t, 256> async_pressed{};
  POINT cursor;

  bool click_valid = false;  // the last button press, for double clicks
  UINT click_message = 0;
  HWND click_hwnd = 0;
  DWORD click_time = 0;
  POINT click_pt;

  bool key_valid = false;  // the last key down taken from the queue, for TranslateMessage
  MSG key_msg;
  std::string key_text;
  bool key_dead = false;
  bool menu_key_alone = false;  // Alt or F10 pressed with nothing after it

  std::array<COLORREF, COLOR_COUNT> sys_colors{};
  // The host shows its arrow until a program sets a cursor: so does the layer.
  CursorState cursor_state = [] {
    CursorState c;
    c.cursor = IDC_ARROW_ID;
    return c;
  }();
  std::vector<std::pair<HCURSOR, host::CursorImage>> cursors;  // made by CreateCursor, by handle
  // LoadCursor's shared handles of program cursors, by module and resource number.
  struct LoadedCursor {
    HINSTANCE instance;
    WORD id;
    HCURSOR cursor;
  };
  std::vector<LoadedCursor> loaded_cursors;
  std::optional<host::CursorImage> cursor_shown =
      host::CursorImage{.system_id = IDC_ARROW_ID, .and_plane = {}, .xor_plane = {}};
  // The cursor shown was destroyed: its handle may come again for another.
  bool cursor_shown_destroyed = false;
  std::vector<UINT> beeps;
  std::vector<Dc> dcs = std::vector<Dc>(1);
  std::deque<uint16_t> free_dcs;
  bool screen_dirty = false;
  DWORD last_present = 0;
  bool nc_dirty = false;  // some window waits for WM_NCPAINT
  BrushColorFn brush_color = nullptr;
  RectFillFn rect_fill = nullptr;
  ScreenshotWriter screenshot_writer = nullptr;
  GdiDeleteFn gdi_delete = nullptr;
  FrameTextFn frame_text = nullptr;
  FrameBitmapFn frame_bitmap = nullptr;
  DialogFontFn dialog_font = nullptr;
  ControlPaintFn control_paint = nullptr;

  Caret caret;
  int caret_conceals = 0;     // writes under the caret under way: it stays off
  UINT caret_blink_ms = 530;  // the half period
  UINT blink_told = 0;        // what the backend was last asked to blink at
  Clipboard clipboard;
  std::vector<std::unique_ptr<Menu>> menus;  // sorted by handle
  std::vector<MenuLevel> menu_popups;        // open while a menu is tracked, outermost first
  HMENU menu_next = kMenuFirst;              // where the search for a free handle starts
  // The bar item the tracking lights: a state of the tracking, not of the
  // item, so a bar the window replaced meanwhile is not left lit.
  struct {
    HMENU bar = 0;
    int item = -1;
  } menu_lit;
  bool menu_double = false;  // the tracking tells a window of a double click on its bar
};
State& st();

// --- classes.cpp ---
bool same_name(std::string_view a, std::string_view b);  // case-blind, Windows-1252
Class* class_find(LPCSTR name);                          // by name or atom
WORD extra_word(const std::vector<uint8_t>& extra, int index);
LONG extra_long(const std::vector<uint8_t>& extra, int index);
bool set_extra(std::vector<uint8_t>& extra, int index, uint32_t value, int size);

// --- windows.cpp ---
Window* wnd(HWND hwnd);  // null for 0, stale or wrong handles
std::string_view class_name_of(const Window* w);
bool is_child_style(const Window* w);
std::vector<HWND>& siblings_of(const Window* w);
HWND root_of(HWND hwnd);        // the top-level window holding hwnd
HWND root_owner_of(HWND hwnd);  // follows owners up from the root
IRect window_screen(const Window* w);
IRect client_screen(const Window* w);
bool visible_chain(const Window* w);  // the window and all its parents visible
bool enabled_chain(const Window* w);
bool in_subtree(HWND root, HWND hwnd);  // hwnd is root or one of its descendants
void z_unlink(Window* w);
void z_link(Window* w, HWND after);        // HWND_TOP, HWND_BOTTOM or a sibling
std::vector<HWND> all_windows_top_down();  // every window, parents before children
void geometry_changed();
void destroy_quietly(HWND hwnd);  // frees the window and its children without messages

// --- frame.cpp ---
int frame_width(DWORD style, DWORD ex_style);
IRect nc_insets(DWORD style, DWORD ex_style, bool menu);
IRect calc_client(const Window* w, const IRect& window_rect);
LRESULT frame_hit_test(const Window* w, int sx, int sy);
void frame_draw(Window* w);

// --- position.cpp ---
void minmax_info(HWND hwnd, MINMAXINFO* mmi);
bool raise_top_level(HWND hwnd);  // true when the Z order changed
bool wants_minmax(DWORD style);
void size_messages(HWND hwnd, bool moved, bool sized);

// --- paint.cpp ---
void invalidate(Window* w, const IRect* client_rect, bool erase, bool frame, bool all_children);
void invalidate_window_tree(Window* w);  // frame, client and children, with erase
void invalidate_screen_area(const IRect& screen_rect, HWND except);
void invalidate_everything();
void frames_flush();
bool needs_paint(const Window* w);
HWND find_paint_window(HWND filter);
Region visible_region(const Window* w, bool client_only);
void desktop_paint(const IRect& screen_rect);
uint32_t color_pixel(COLORREF c);
void surface_fill(const Region& clip, const IRect& r, COLORREF c);
bool brush_color(HBRUSH brush, COLORREF* c);
HDC dc_open(HWND hwnd, int org_x, int org_y, Region clip);
Dc* dc_get(HDC hdc);
void dc_forget_window(HWND hwnd);

// --- queue.cpp ---
void pump_host();
void pump_input();  // host input into the key state and the queue, calling no window procedure
void post_msg(const MSG& msg);
void wait_for_events();
bool nothing_can_come();
void timers_forget_window(HWND hwnd);
bool take_input(MSG* msg);  // the next input message, removed (modal tracking loops)

// --- input.cpp ---
bool end_session();  // true when every window agreed; WM_QUIT is then posted
// The host window's close box: WM_SYSCOMMAND SC_CLOSE to the active window.
void post_close_box();
void host_event(const host::Event& ev);
bool route_input(RawInput& in, MSG* out);
void input_removed(const RawInput& in, const MSG& msg, bool* eat);
void activate(HWND hwnd, WPARAM how);
void activate_other(HWND leaving);
void focus_leaving(HWND root);  // the focus window or capture lies in root's tree that goes away
HWND window_from_point(int sx, int sy, LRESULT* hit, bool send_hit_test);

// --- system.cpp ---
void colors_default();

// --- caret.cpp ---
// Takes the caret off while the layer writes pixels it may cover, and puts
// it back after (as the state then says). Only when it is drawn there.
// Cheap when it is not: the caret's bounds are compared first.
class CaretShield {
 public:
  explicit CaretShield(const IRect& screen_area);
  ~CaretShield();
  CaretShield(const CaretShield&) = delete;
  CaretShield& operator=(const CaretShield&) = delete;

 private:
  bool active_ = false;
};
void caret_conceal();
void caret_reveal();
// The caret's pixels (drawn or where it would be drawn) meet the area.
bool caret_touches(const Region& screen_area);
void caret_refresh();  // off and on again at the owner's place now
bool caret_drawn();    // its pixels are inverted on the screen now
void caret_blink_event();
// Destroys the caret of a window that is destroyed.
void caret_forget_window(HWND hwnd);

// --- clipboard.cpp ---
void clipboard_forget_window(HWND hwnd);
void clipboard_reset();  // frees what it holds

// --- controls.cpp, dialog.cpp ---
void register_system_classes();  // "BUTTON", "STATIC" and the dialog class "#32770"
HWND next_tab_item(HWND dialog, HWND from, bool back);
// A push button of a dialog got (or lost to `other`) the focus: the
// default button's frame follows.
void dialog_button_focus(HWND button, HWND other, bool gained);

// --- menu.cpp ---
Menu* menu_get(HMENU handle);        // null for a handle that is no menu
void menu_forget_window(HWND hwnd);  // frees the window's bar and system menu
// The window's system menu has Close, and enabled: a double click on the
// system box and Alt+F4 close it only then.
bool menu_can_close(HWND hwnd);

// --- menudraw.cpp ---
FrameTextSize menu_text_size(std::string_view text);  // in the system font
IRect menu_bar_rect(const Window* w);                 // window coordinates
void menu_bar_layout(Window* w);  // the bar items' rectangles, in window coordinates
void menu_bar_draw(Window* w, const Region& clip, const IRect& bar);  // bar in screen coordinates
void caption_text_draw(Window* w, const Region& clip, const IRect& area, bool active);
POINT popup_layout(Menu* m);  // the client size; the items' rectangles in it
void popup_paint(HDC dc, Menu* m, int hot);

// --- menutrack.cpp ---
// Follows the mouse through the window's bar or, with `system`, its system
// menu, from a press at `pt` (screen), until an item is chosen or the menu closed.
void menu_track(HWND hwnd, bool system, POINT pt);

// --- defproc.cpp ---
// Held: the button went down on the caption or an edge. Till a click: the
// move or sizing was chosen from the system menu (a sizing's edge is the
// one the mouse first heads for).
enum class Follow { held, till_click };
void track_modal(HWND hwnd, WPARAM command, POINT start, Follow follow = Follow::held);

}  // namespace win::user
