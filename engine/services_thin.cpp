// The icon engine's services that its modules do not answer yet: no menus
// or media. Each function says what it waits for and reports itself once on
// the "stub" channel.
#include "engine/services_thin.h"

#include <string>

#include "core/files/context.h"
#include "core/files/fsp.h"
#include "core/frame/clk.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/mem/mg.h"
#include "core/mem/stub.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/about.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "display/smenu.h"
#include "display/wnd.h"
#include "engine/ex.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/services.h"
#include "expr/value.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace {

// What the stand-ins keep until their modules land, each with the module
// that will own it.
struct State {
  uint32_t random_state = 1;      // the run-time library's generator
  Menu menu_bar{};                // the engine's menus: the interaction menu bar
  win::HWND menu_bar_window = 0;  // the window the bar is attached to, 0 when none
  // Whether the bar was made with the system popup (a piece filling the
  // screen without a title bar).
  bool menu_bar_system = false;
};

State& st() {
  static State state;
  return state;
}

}  // namespace

// Waits for the engine's menus: until then only the system menu's
// "&About..." is taken.
int16_t exmenu_do_command(uint16_t id) {
  if (id == SMENU_ABOUT) {
    about_show(0);
    return 1;
  }
  stub_note("exmenu_do_command");
  return 0;
}

namespace {

// The bar's window menu went with its window when that was destroyed: only
// the record is left to free. A bar the living window traded for another
// menu is destroyed with it.
void forget_lost_menu_bar() {
  auto& s = st();
  const win::HWND window = s.menu_bar_window;
  if (!s.menu_bar.handle || !window) return;
  const bool alive = win::IsWindow(window) != 0;
  if (alive && smenu_get_window_menu(window) == s.menu_bar.handle) return;
  if (!alive) s.menu_bar.handle = 0;
  smenu_free(&s.menu_bar);
  s.menu_bar_window = 0;
}

// The bar goes, off its window first.
void drop_menu_bar() {
  auto& s = st();
  forget_lost_menu_bar();
  if (s.menu_bar_window) smenu_detach(s.menu_bar_window);
  smenu_free(&s.menu_bar);
  s.menu_bar_window = 0;
}

}  // namespace

// Waits for the engine's menus: until then the empty interaction bar goes.
void exmenu_term() {
  stub_note("exmenu_term");
  drop_menu_bar();
}

// The engine's menus fill the interaction menu bar; until they are built it
// is an empty bar, with the system popup where the piece fills the screen
// without a title bar, so that the window takes the piece's shape. The empty
// bar holds nothing of a piece: it is made again only when that popup comes
// or goes.
void exmenu_attach_menu_bar(int16_t on) {
  stub_note("exmenu_attach_menu_bar");
  auto& s = st();
  const win::HWND window = main_window();  // the presentation window
  forget_lost_menu_bar();
  if (!window) return;
  if (!on) {
    if (s.menu_bar_window == window) smenu_detach(window);
    s.menu_bar_window = 0;
    return;
  }
  const bool system = wnd_fills_screen() && !wnd_has_title_bar();
  if (s.menu_bar.handle && system != s.menu_bar_system) drop_menu_bar();
  if (!s.menu_bar.handle) {
    if (!smenu_create(&s.menu_bar, 0)) return;
    if (system) smenu_add_system_popup(&s.menu_bar);
    s.menu_bar_system = system;
  }
  const win::HMENU before = smenu_get_window_menu(window);
  smenu_attach(&s.menu_bar, window);
  s.menu_bar_window = window;
  if (before && before != s.menu_bar.handle) smenu_destroy_menu(before);
}

// Waits for the engine's menus: the empty bar shows or goes, the window
// growing or shrinking by it unless the piece keeps its size.
void exmenu_show_menu_bar(int16_t on, int16_t keep_size, int16_t) {
  stub_note("exmenu_show_menu_bar");
  smenu_show_bar(on ? 1 : 0, keep_size);
}

// Waits for the sound module: until then no sound ever plays.
void exsound_stop(int16_t) { stub_note("exsound_stop"); }

// Waits for the sound module.
int16_t exsound_init() {
  stub_note("exsound_init");
  return 1;
}

// Waits for the sound module: until then it needs no turn.
int32_t exsound_service() { return 0; }

// Waits for the sound module.
void exsound_term() { stub_note("exsound_term"); }

// Waits for the sound module: until then a button's state sound is not
// heard. The header and data are only lent for the call.
void exsound_play(NodeId, const void*, MemBlockRef, int32_t, int16_t, int16_t, int16_t, int16_t) {
  stub_note("exsound_play");
}

// Waits for the video-driver host.
int16_t videos_init() {
  stub_note("videos_init");
  return 1;
}

// Waits for the video-driver host.
void videos_term() { stub_note("videos_term"); }

// Waits for the word-stemming tables.
int16_t sigmorph_init() {
  stub_note("sigmorph_init");
  return 1;
}

// Waits for the word-stemming tables.
void sigmorph_term() { stub_note("sigmorph_term"); }

// Waits for the movie decoder of type 0x1002.
int16_t fm2_init() {
  stub_note("fm2_init");
  return 1;
}

// Waits for the movie decoder of type 0x1002.
void fm2_term() { stub_note("fm2_term"); }

// Waits for the external-movie-driver host.
void xmovie_term() { stub_note("xmovie_term"); }

// Waits for the engine's triggers: until then nothing watches a value; the
// signal is traced on the "trigger" channel.
void extrig_signal_value(int16_t watch_class, int32_t id) {
  stub_note("extrig_signal_value");
  if (win::trace_on("trigger"))
    win::trace("trigger", "value " + std::to_string(watch_class) + " " + std::to_string(id));
}

// Waits for the navigation: until then a Navigate icon without a title of
// its own has an empty one.
void hyperlk_navigate_title(int16_t, NodeId, char* buffer, int16_t size) {
  stub_note("hyperlk_navigate_title");
  if (buffer && size > 0) buffer[0] = 0;
}

// Waits for the external-movie-driver host: until then none is preloaded.
void xmovie_unload_all() { stub_note("xmovie_unload_all"); }

// Waits for the file names of the piece: until then nothing is remembered.
void exfsp_save_orig_directory() { stub_note("exfsp_save_orig_directory"); }

// A listed entry's name as the file spec holds it, with its extension; the
// file-system providers of other name forms are still to come.
void exfsp_next_entry(FileSpecRoot* entry, char* out, int16_t room) {
  if (!out || room <= 0) return;
  out[0] = 0;
  if (entry && fsp_get_name(entry, out, room)) out[0] = 0;
}

// Waits for the motion: until then nothing moves at a tempo.
void exmotion_update_tempo() { stub_note("exmotion_update_tempo"); }

// The run-time library's linear congruential generator: the state moves by
// 214013 x + 2531011 and bits 16-30 are drawn, so one seed gives one
// sequence on every host.
void ex_srand(uint16_t seed) { st().random_state = seed; }
int16_t ex_rand() {
  uint32_t& state = st().random_state;
  state = state * 214013u + 2531011u;
  return static_cast<int16_t>((state >> 16) & 0x7FFF);
}

// Waits for the buttons: until then nothing is redrawn.
void exbutton_sync_checked(NodeId, int16_t) { stub_note("exbutton_sync_checked"); }

// Waits for the plug-in events: until then there are no counters.
void eevt_clear_counters() { stub_note("eevt_clear_counters"); }

// Waits for the variable map: until then the store keeps no icon variables
// of a library's world.
void exvar_forget_world(int16_t, int16_t, int16_t) { stub_note("exvar_forget_world"); }

void ex_thin_reset() {
  // The bar's window menu went with the window layer's state.
  mg_free(st().menu_bar.group);
  st() = State{};
  exdata_reset();
  exclock_reset();
  // A fresh session's clock runs from now.
  experm_thin_sync_reset();
  exkey_reset();
  // The loop's and the stepper's own state.
  ex_loop_reset();
  exkernel_thin_reset();
}
