#include "display/pending.h"

#include "core/stub.h"

namespace {

win::HWND dlg_active_tool = 0;

}  // namespace

// Waits for the key module's key_from_virtual: until then the code is the
// virtual key itself with the modifiers held.
void key_event_from_message(win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                            KeyEvent* out) {
  stub_note("key_event_from_message");
  if (!out) return;
  uint16_t flags = 0;
  if (win::GetKeyState(win::VK_SHIFT) < 0) flags |= KEY_FLAG_SHIFT;
  if (win::GetKeyState(win::VK_CONTROL) < 0) flags |= KEY_FLAG_CTRL;
  if (win::GetKeyState(win::VK_MENU) < 0) flags |= KEY_FLAG_ALT;
  if (win::GetKeyState(win::VK_CAPITAL) & 1) flags |= KEY_FLAG_CAPS;
  KeyCode with_flags = static_cast<KeyCode>(flags) << 16 | wParam;
  switch (message) {
    case win::WM_KEYDOWN:
      *out = KeyEvent{KEY_EVENT_DOWN, with_flags,
                      static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 30) & 1), 0, 0};
      break;
    case win::WM_KEYUP:
      *out = KeyEvent{KEY_EVENT_UP, wParam, 0, 0, 0};
      break;
    case win::WM_CHAR:
      *out = KeyEvent{KEY_EVENT_CHAR, with_flags, 0, static_cast<int16_t>(wParam), 0};
      break;
    default:
      break;
  }
}

// Waits for the windoids.
int16_t windoid_init() {
  stub_note("windoid_init");
  return 1;
}

// Waits for the text styles.
int16_t txtstyle_init() {
  stub_note("txtstyle_init");
  return 1;
}

// Waits for the text styles.
void txtstyle_term() { stub_note("txtstyle_term"); }

// Waits for colour and palettes.
int16_t color_init() {
  stub_note("color_init");
  return 1;
}

// Waits for colour and palettes.
void color_term() { stub_note("color_term"); }

// Waits for the font map.
int16_t fontmap_init() {
  stub_note("fontmap_init");
  return 0;
}

// Waits for the font map.
void fontmap_term() { stub_note("fontmap_term"); }

// Waits for the Windows fonts and the interface-font cache.
int16_t font_init() {
  stub_note("font_init");
  return 1;
}

// Waits for the Windows fonts.
void font_term() { stub_note("font_term"); }

// Waits for the system menu.
int16_t mnsys_init() {
  stub_note("mnsys_init");
  return 1;
}

// Waits for the system menu.
void mnsys_term() { stub_note("mnsys_term"); }

// Waits for the bitmap cache.
int16_t bmcache_init(int16_t) {
  stub_note("bmcache_init");
  return 1;
}

// Waits for the bitmap cache.
void bmcache_term() { stub_note("bmcache_term"); }

// Waits for the bitmap buttons: until then no class is registered.
int16_t bmpbut_register_class(win::HINSTANCE) {
  stub_note("bmpbut_register_class");
  return 1;
}

// Waits for the cursors.
int16_t curs_init() {
  stub_note("curs_init");
  return 1;
}

// Waits for the cursors.
void curs_term() { stub_note("curs_term"); }

// Waits for the button styles.
int16_t btn_init() {
  stub_note("btn_init");
  return 1;
}

// Waits for the button styles.
void btn_term() { stub_note("btn_term"); }

// Waits for the PIG drawing tables.
int16_t pig_init() {
  stub_note("pig_init");
  return 1;
}

// Waits for the PIG drawing tables.
void pig_term() { stub_note("pig_term"); }

// Waits for the dialogs: until then no class is registered.
int16_t dlg_register_classes() {
  stub_note("dlg_register_classes");
  return 1;
}

// Waits for the progress window: until then no class is registered.
int16_t therm_register_class(win::HINSTANCE) {
  stub_note("therm_register_class");
  return 1;
}

// Waits for printing: until then no printer settings are kept.
void printer_forget_setup() { stub_note("printer_forget_setup"); }

// Waits for the display list.
void dobj_term() { stub_note("dobj_term"); }

// Waits for window placement: until then no metrics are changed.
void wnd_metrics_restore(int16_t) { stub_note("wnd_metrics_restore"); }

// Waits for window placement: until then the window stays where it was made.
void wnd_on_create(win::HWND hwnd) {
  stub_note("wnd_on_create");
  // Until placement exists the main window fills the screen, so a windowed
  // run shows it rather than a bare desktop.
  win::MoveWindow(hwnd, 0, 0, win::GetSystemMetrics(win::SM_CXSCREEN),
                  win::GetSystemMetrics(win::SM_CYSCREEN), win::FALSE);
}

// Waits for window placement.
void wnd_on_move(win::HWND) { stub_note("wnd_on_move"); }

// Waits for window placement (and the OLE container's resizing).
void wnd_on_size(win::HWND) { stub_note("wnd_on_size"); }

// Waits for window placement: until then the layer's own limits stand.
void wnd_on_minmax(win::MINMAXINFO*) { stub_note("wnd_on_minmax"); }

// Waits for window placement: until then no presentation fills the screen.
int16_t wnd_caption_blocks_drag() {
  stub_note("wnd_caption_blocks_drag");
  return 0;
}

// Waits for window placement: until then a top-level window's place alone.
void wnd_get_pos_in_parent(win::HWND window, win::POINT* out) {
  stub_note("wnd_get_pos_in_parent");
  win::RECT r;
  win::GetWindowRect(window, &r);
  if (out) *out = win::POINT{r.left, r.top};
}

// Waits for window placement (the engine's active sprite): until then SetFocus.
void wnd_set_focus(win::HWND window) {
  stub_note("wnd_set_focus");
  win::SetFocus(window);
}

// Waits for window placement: until then there is no presentation to place.
void wnd_place_presentation(win::HWND, int16_t) { stub_note("wnd_place_presentation"); }

// Waits for screen composition: until then the origin is 0,0.
void screen_window_to_pres(win::POINT*) { stub_note("screen_window_to_pres"); }

// Waits for the menus: until then the menu bar has no bitmap.
int16_t smenu_bitmap_width() {
  stub_note("smenu_bitmap_width");
  return 0;
}

// Waits for the system menu.
void mnsys_init_popup(win::HMENU) { stub_note("mnsys_init_popup"); }

// Waits for colour and palettes.
void color_app_deactivated() { stub_note("color_app_deactivated"); }

// Waits for colour and palettes.
void color_query_new_palette() { stub_note("color_query_new_palette"); }

// Waits for colour and palettes.
void color_palette_changed(win::HWND) { stub_note("color_palette_changed"); }

// Waits for the display list's background brush.
void dobj_rebuild_background_brush() { stub_note("dobj_rebuild_background_brush"); }

// Waits for printing.
void printer_profile_changed(const char*) { stub_note("printer_profile_changed"); }

// Waits for the windoids: until then none answers.
int16_t windoid_main_ncactivate(win::HWND, win::WPARAM, win::LPARAM, win::LRESULT*) {
  stub_note("windoid_main_ncactivate");
  return 0;
}

// Waits for the dialogs, whose tool dialogs keep it.
win::HWND dlg_active_tool_dialog() {
  stub_note("dlg_active_tool_dialog");
  return dlg_active_tool;
}

// Waits for the dialogs, whose tool dialogs call it when activated.
void dlg_set_active_tool_dialog(win::HWND dialog) { dlg_active_tool = dialog; }

// Waits for the dialogs' handlers: until then no dialog takes Tab.
int16_t dlg_wants_tab(win::HWND) {
  stub_note("dlg_wants_tab");
  return 0;
}
