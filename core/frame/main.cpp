#include "core/frame/main.h"

#include <cfenv>
#include <exception>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#include <cstring>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/clk.h"
#include "core/frame/jmp.h"
#include "core/frame/open.h"
#include "core/frame/pending.h"
#include "core/frame/task.h"
#include "core/mem/mem.h"
#include "core/mem/mlist.h"
#include "core/store/rm_file.h"
#include "core/store/unpack.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "core/world/cm.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/services.h"
#include "ext/services.h"
#include "win/kernel/atom.h"
#include "win/kernel/trace.h"

namespace {

constexpr char kMainClass[] = "PGNMainClass";
constexpr char kModule[] = "main2_w";
constexpr int16_t kLineServices = 214;
constexpr int16_t kLineModules = 232;
constexpr int kQueueSize = 96;
constexpr win::DWORD kMainStyle = 0x02CA0000;  // clip children, caption, system menu, minimise box
constexpr win::DWORD kMaximisableStyle = kMainStyle | win::WS_MAXIMIZEBOX;
constexpr win::UINT kMsgUser50 = win::WM_USER + 50;
constexpr win::UINT kMsgPresActivate = win::WM_USER + 100;  // to the presentation window
constexpr int16_t kIdleLimit = 0x7FFF;
constexpr int kAtomPathSize = 144;
constexpr uint16_t kKeyQ = 0x51;

struct State {
  win::HINSTANCE instance = 0;
  win::HWND window = 0;
  int16_t close_request = 0;
  int16_t shutdown_done = 0;
  // The main loop is waiting for its next message: nothing of the modules
  // is on the stack above it.
  int16_t main_loop_waiting = 0;
  // The session ended under a modal loop: the terminate list waits until
  // the loops and their callers are done.
  int16_t session_ended = 0;
  int16_t dead_state = 0;  // bit 0 a dead key was typed, bit 1 another key followed
  win::WPARAM dead_char = 0;
  int16_t last_activation = -1;  // the WM_NCACTIVATE state passed on last
  const char* failing_entry = nullptr;

  MemBlockRef nmenu_record = nullptr;
  MList* nmenu_list = nullptr;
};

State& st() {
  static State state;
  return state;
}

// --- The start-up lists -------------------------------------------------------

// How an entry's answer is read.
enum class MainRule : int16_t {
  no_result,        // nothing to look at
  ignored,          // the answer is not looked at
  fail_on_zero,     // 0 is a failure
  fail_on_nonzero,  // anything but 0 is a failure
};

struct MainEntry {
  const char* name;
  MainRule rule;
  int32_t (*run)(int show_command);
};

int32_t main_failure_value(MainRule rule) { return rule == MainRule::fail_on_nonzero ? 1 : 0; }

bool main_failed(MainRule rule, int32_t answer) {
  return (rule == MainRule::fail_on_zero && answer == 0) ||
         (rule == MainRule::fail_on_nonzero && answer != 0);
}

// Runs the entries in order; 0 at the first that fails.
int16_t main_run_list(const MainEntry* entries, size_t count, int show_command) {
  for (size_t i = 0; i < count; ++i) {
    const MainEntry& e = entries[i];
    win::trace("startup", e.name);
    bool hooked = st().failing_entry && std::strcmp(st().failing_entry, e.name) == 0;
    int32_t answer = hooked ? main_failure_value(e.rule) : e.run(show_command);
    if (main_failed(e.rule, answer)) return 0;
  }
  return 1;
}

const MainEntry kEarly[] = {
    {"mem_init_ceiling", MainRule::no_result,
     [](int) -> int32_t {
       mem_init_ceiling();
       return 0;
     }},
    {"strl_init", MainRule::no_result,
     [](int) -> int32_t {
       strl_init(0, 7);
       return 0;
     }},
    {"symdict_init", MainRule::fail_on_nonzero, [](int) -> int32_t { return symdict_init(); }},
    {"intl_init", MainRule::no_result,
     [](int) -> int32_t {
       intl_init();
       return 0;
     }},
    {"fsp_init", MainRule::fail_on_zero, [](int) -> int32_t { return fsp_init(); }},
    {"fs_init", MainRule::fail_on_zero, [](int) -> int32_t { return fs_init(); }},
};

const MainEntry kServices[] = {
    {"windoid_init", MainRule::fail_on_zero,
     [](int) -> int32_t {
       // Path records, pictures, text styles, button styles, font maps and
       // stored texts of pieces from the other platform convert as they load.
       curve_register_swap();
       pig_register_swap();
       txtstyle_register_swap();
       btn_register_swap();
       fontmap_register_swap();
       ed_register_swap();
       return windoid_init();
     }},
    {"task_init", MainRule::fail_on_zero, [](int) -> int32_t { return task_init(); }},
    {"ini_init", MainRule::fail_on_zero, [](int) -> int32_t { return ini_init(); }},
    {"videos_init", MainRule::fail_on_zero, [](int) -> int32_t { return videos_init(); }},
    {"sysvar_init", MainRule::fail_on_zero, [](int) -> int32_t { return sysvar_init(); }},
    {"ev_sfunc_init", MainRule::fail_on_zero,
     [](int) -> int32_t {
       expr_attach_core();
       return ev_sfunc_init();
     }},
    {"nd_worlds_init", MainRule::fail_on_zero, [](int) -> int32_t { return nd_worlds_init(); }},
    {"txtstyle_init", MainRule::fail_on_zero, [](int) -> int32_t { return txtstyle_init(); }},
    {"sigmorph_init", MainRule::fail_on_zero, [](int) -> int32_t { return sigmorph_init(); }},
    {"listref_init", MainRule::fail_on_zero, [](int) -> int32_t { return listref_init(); }},
    {"color_init", MainRule::fail_on_zero, [](int) -> int32_t { return color_init(); }},
};

const MainEntry kModules[] = {
    {"pginet_init", MainRule::no_result,
     [](int) -> int32_t {
       pginet_init();
       return 0;
     }},
    {"fontmap_init", MainRule::fail_on_nonzero, [](int) -> int32_t { return fontmap_init(); }},
    {"cm_init", MainRule::fail_on_nonzero, [](int) -> int32_t { return cm_init(); }},
    {"unpack_init", MainRule::ignored, [](int) -> int32_t { return unpack_init(); }},
    {"font_init", MainRule::fail_on_zero, [](int) -> int32_t { return font_init(); }},
    {"main_register_class", MainRule::fail_on_zero,
     [](int show) -> int32_t { return main_register_class(show); }},
    {"nmenu_init", MainRule::fail_on_zero, [](int) -> int32_t { return nmenu_init(); }},
    {"mnsys_init", MainRule::fail_on_zero, [](int) -> int32_t { return mnsys_init(); }},
    {"ex_init", MainRule::no_result,
     [](int) -> int32_t {
       ex_init();
       return 0;
     }},
    {"bmcache_init", MainRule::fail_on_zero,
     [](int) -> int32_t { return bmcache_init(BMCACHE_START_CAPACITY); }},
    {"bmpbut_register_class", MainRule::fail_on_zero,
     [](int) -> int32_t { return bmpbut_register_class(st().instance); }},
    {"sim_init", MainRule::fail_on_zero, [](int) -> int32_t { return sim_init(); }},
    {"curs_init", MainRule::fail_on_zero, [](int) -> int32_t { return curs_init(); }},
    {"btn_init", MainRule::fail_on_zero, [](int) -> int32_t { return btn_init(); }},
    {"pig_init", MainRule::ignored, [](int) -> int32_t { return pig_init(); }},
    {"rm_init", MainRule::ignored, [](int) -> int32_t { return rm_init(); }},
    {"fm2_init", MainRule::fail_on_zero, [](int) -> int32_t { return fm2_init(); }},
    {"clk_init", MainRule::ignored, [](int) -> int32_t { return clk_init(); }},
    {"clib_init", MainRule::fail_on_zero, [](int) -> int32_t { return clib_init(); }},
    {"clib_lists_init", MainRule::fail_on_zero, [](int) -> int32_t { return clib_lists_init(); }},
    {"dlg_register_classes", MainRule::fail_on_zero,
     [](int) -> int32_t { return dlg_register_classes(); }},
    {"therm_register_class", MainRule::ignored,
     [](int) -> int32_t { return therm_register_class(st().instance); }},
    {"ucode_init", MainRule::no_result,
     [](int) -> int32_t {
       ucode_init();
       return 0;
     }},
    {"init_quicktime", MainRule::no_result,
     [](int) -> int32_t {
       init_quicktime();
       return 0;
     }},
    {"nexo_host_init", MainRule::fail_on_nonzero, [](int) -> int32_t { return nexo_host_init(); }},
    {"ole_init", MainRule::ignored, [](int) -> int32_t { return ole_init(); }},
    {"exsound_init", MainRule::fail_on_zero, [](int) -> int32_t { return exsound_init(); }},
};

// --- The terminate list -----------------------------------------------------------

struct TermEntry {
  const char* name;
  void (*run)();
};

// After pginet_term and the shut-down-done flag.
const TermEntry kTerminate[] = {
    {"term_quicktime", term_quicktime},
    {"ini_term", ini_term},
    {"exmenu_term", exmenu_term},
    {"font_term", font_term},
    {"exsound_term", exsound_term},
    {"videos_term", videos_term},
    {"curs_term", curs_term},
    {"btn_term", btn_term},
    {"task_term", task_term},
    {"jmp_stack_term", jmp_stack_term},
    {"rm_close_all", rm_close_all},
    {"mnsys_term", mnsys_term},
    {"color_term", color_term},
    {"bmcache_term", bmcache_term},
    {"printer_forget_setup", printer_forget_setup},
    {"dobj_term", dobj_term},
    {"pig_term", pig_term},
    {"xmovie_term", xmovie_term},
    {"fm2_term", fm2_term},
    {"clk_term", clk_term},
    {"ole_term", ole_term},
    {"quit_close_file_table", quit_close_file_table},
    {"sigmorph_term", sigmorph_term},
    {"txtstyle_term", txtstyle_term},
    {"clib_term", clib_term},
    {"nd_worlds_term", [] { nd_worlds_term(); }},
    {"nexo_host_term", nexo_host_term},
    {"fsp_term", fsp_term},
    {"wnd_metrics_restore", [] { wnd_metrics_restore(0); }},
    {"cm_term", cm_term},
    {"fontmap_term", fontmap_term},
    {"listref_term", listref_term},
    {"unpack_term", unpack_term},
    {"ev_sfunc_term", ev_sfunc_term},
    {"symdict_term", symdict_term},
};

// After an internal error. One raised inside the terminate list comes back
// here too, and the next pass returns at once, the flag being set; only one
// raised by pginet_term, before the flag, could start the list again, and
// the second pass is the last.
void main_shutdown_after_error() {
  for (int pass = 0; pass < 2; ++pass) {
    try {
      quit_shutdown();
      return;
    } catch (const InternalError&) {
    }
  }
}

// All six floating-point exceptions masked, as the loop wants them before
// every message (a driver or plug-in may have unmasked some).
void main_mask_fp_exceptions() {
#if defined(__x86_64__) || defined(__i386__)
  // The x87 control word's six mask bits (0x3F) and the same six in MXCSR,
  // denormal included, which fedisableexcept leaves alone.
  uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<uint16_t>(cw | 0x3F);
  asm volatile("fldcw %0" : : "m"(cw));
  _mm_setcsr(_mm_getcsr() | 0x1F80);
#elif defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
}

// --- Input and the engine's state ---------------------------------------------------

bool main_is_user_input(win::UINT m) {
  return m == win::WM_MOUSEACTIVATE || (m >= win::WM_NCMOUSEMOVE && m <= win::WM_NCMBUTTONDBLCLK) ||
         (m >= win::WM_KEYDOWN && m <= win::WM_SYSDEADCHAR) ||
         (m >= win::WM_MOUSEFIRST && m <= win::WM_MOUSELAST) || m == win::WM_IME_REPORT;
}

// A time-out is set, the engine runs and the presentation window exists.
bool main_timeout_applies() {
  const EngineInputState& s = ex_input_state;
  return s.timeout_length && s.timeout_target && !s.paused && s.pres_window;
}

// A piece is open and marked opened, the engine runs and the message is for
// the presentation window.
bool main_keys_for_engine(const win::MSG* msg) {
  const EngineInputState& s = ex_input_state;
  return open_piece_is_open() && !s.paused && s.pres_window && msg->hwnd == s.pres_window;
}

bool main_is_shift_or_ctrl(win::WPARAM vk) { return vk == win::VK_SHIFT || vk == win::VK_CONTROL; }

bool main_message_waiting(win::HWND hwnd, win::UINT message) {
  win::MSG m;
  return win::PeekMessage(&m, hwnd, message, message, win::PM_NOREMOVE | win::PM_NOYIELD) != 0;
}

// A key-down that no dead key is pending for (step 5 of the filter).
int16_t main_filter_key_down(const win::MSG* msg, int16_t* translate) {
  win::TranslateMessage(msg);
  *translate = 0;
  if (main_message_waiting(msg->hwnd, win::WM_DEADCHAR) ||
      main_message_waiting(msg->hwnd, win::WM_SYSDEADCHAR)) {
    st().dead_state = 3;
    return 1;
  }
  if (main_keys_for_engine(msg)) {
    KeyEvent ev{};
    key_event_from_message(win::WM_KEYDOWN, msg->wParam, msg->lParam, &ev);
    bool hot = exkey_filter_event(&ev) && exhotkey_is_hot_key(ev.code);
    bool quit_key = key_code_word(ev.code) == kKeyQ && (key_flags(ev.code) & KEY_FLAG_CTRL);
    if (hot || quit_key) return 1;
  }
  win::HWND dialog = dlg_active_tool_dialog();
  if (!dialog) return 1;
  if (msg->message == win::WM_KEYDOWN && msg->wParam == win::VK_TAB && dlg_wants_tab(dialog))
    return 1;
  win::MSG copy = *msg;
  if (!win::IsDialogMessage(dialog, &copy)) return 1;
  // The dialog took the key: the character the translation queued goes too.
  win::MSG ch;
  if (!win::PeekMessage(&ch, msg->hwnd, win::WM_CHAR, win::WM_CHAR,
                        win::PM_REMOVE | win::PM_NOYIELD))
    win::PeekMessage(&ch, msg->hwnd, win::WM_SYSCHAR, win::WM_SYSCHAR,
                     win::PM_REMOVE | win::PM_NOYIELD);
  return 0;
}

// --- The main window's messages ----------------------------------------------------------

// The presentation window, or the window that lost the focus when it lies
// inside it (through child windows only).
win::HWND main_focus_target(win::HWND lost, win::HWND pres) {
  for (win::HWND w = lost; w && win::IsWindow(w);) {
    if (w == pres) return lost;
    if (!(static_cast<win::DWORD>(win::GetWindowLong(w, win::GWL_STYLE)) & win::WS_CHILD)) break;
    w = win::GetParent(w);
  }
  return pres;
}

// A button-down or double click on the frame: swallowed on the caption when
// the caption may not be dragged, else the default handling of that message.
win::LRESULT main_nc_button_down(win::HWND hwnd, win::UINT message, win::WPARAM wp,
                                 win::LPARAM lp) {
  if (wnd_caption_blocks_drag() && wp == win::HTCAPTION && !win::IsIconic(hwnd)) return 1;
  return win::DefWindowProc(hwnd, message, wp, lp);
}

win::LRESULT main_command(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (wp >= 0x8000) {
    win::WPARAM command = wp & 0xFFF0;
    if (command == win::SC_MAXIMIZE || command == win::SC_RESTORE) {
      if (!win::IsIconic(hwnd)) return 1;
      win::LRESULT r = win::DefWindowProc(hwnd, win::WM_SYSCOMMAND, wp, lp);
      wnd_place_presentation(hwnd, 0);
      return r;
    }
    if (command == win::SC_KEYMENU) {
      KeyEvent ev{};
      key_event_from_message(win::WM_KEYUP, win::VK_MENU, 0, &ev);
      exkey_post_key(&ev);
    }
    return win::DefWindowProc(hwnd, win::WM_SYSCOMMAND, wp, lp);
  }
  if (wp <= 0x7FF0) {
    if (message == win::WM_COMMAND && win::LOWORD(static_cast<win::DWORD>(lp)) != 0)
      return win::DefWindowProc(hwnd, message, wp, lp);
    if (exmenu_do_command(wp)) return 0;
  }
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// Whether this instance has the file open, for another instance.
win::LRESULT main_query_file_open(win::WPARAM atom) {
  char path[kAtomPathSize] = {};
  win::GlobalGetAtomName(static_cast<win::ATOM>(atom), path, sizeof path);
  FileSpecRoot* parsed = nullptr;
  const bool usable = fsp_new_from_path(path, &parsed) == 0 && parsed;
  FileSpecOwner spec{parsed};  // made even when the text does not parse
  if (!usable) return 0;
  int16_t answer =
      rm_slot_of_open_file(open_current_piece.piece, open_current_piece.world, spec.get());
  if (answer == 2)
    answer = rm_slot_of_open_file(open_current_piece.records, open_records_slot(), spec.get());
  if (answer == 2) answer = clib_query_file_open(spec.get());
  return static_cast<win::LRESULT>(answer);
}

// The terminate list has run, or the session ended and waits for it.
bool main_loop_over() { return st().shutdown_done || st().session_ended; }

// GetMessage of the main loop, which alone may run the terminate list at
// once when the session ends.
win::BOOL main_get_message(win::MSG* msg) {
  struct Waiting {
    Waiting() { st().main_loop_waiting = 1; }
    ~Waiting() { st().main_loop_waiting = 0; }
  } waiting;
  return win::GetMessage(msg, 0, 0, 0);
}

}  // namespace

// --- WinMain ------------------------------------------------------------------------

int WinMain(win::HINSTANCE instance, win::HINSTANCE, const char* command_line, int show_command) {
  State& s = st();
  s.close_request = 0;
  s.instance = instance;
  // Before the throw target exists an internal error ends the program as a
  // failed early start does: silently, with nothing to shut down.
  try {
    if (!init_early()) return 0;
  } catch (const InternalError&) {
    return 0;
  }
  try {
    win::SetMessageQueue(kQueueSize);
    if (!init_services()) syserr_internal("%s, %d", kModule, kLineServices);
    if (!init_modules(show_command)) syserr_internal("%s, %d", kModule, kLineModules);
    main_open_first_piece(command_line);
    // The engine runs between messages; a new window's first ones may all
    // have been handled already, so the piece starts before the first wait.
    if (!main_loop_over()) ex_idle(kIdleLimit);
    win::MSG msg{};
    // The loop also ends once the session's end has run the terminate list:
    // nothing may reach the modules it freed.
    while (!main_loop_over() && main_get_message(&msg)) {
      if (main_loop_over()) break;
      main_mask_fp_exceptions();
      main_dispatch(&msg);
      if (main_loop_over()) break;
      ex_idle(kIdleLimit);
      if (main_loop_over()) break;
      if (s.close_request && s.window) ex_close_main(s.window);
    }
    quit_shutdown();
    return msg.message == win::WM_QUIT ? msg.wParam : 0;
  } catch (const InternalError&) {
    main_shutdown_after_error();
    return 0;
  } catch (const std::exception&) {
    // Anything else that unwinds this far (memory the host refused) still
    // gets the terminate list, so files are closed and settings restored.
    main_shutdown_after_error();
    return 0;
  }
}

int16_t init_early() {
  win::trace("startup", "init_early");
  return main_run_list(kEarly, std::size(kEarly), 0);
}

int16_t init_services() {
  win::trace("startup", "init_services");
  return main_run_list(kServices, std::size(kServices), 0);
}

int16_t init_modules(int show_command) {
  win::trace("startup", "init_modules");
  return main_run_list(kModules, std::size(kModules), show_command);
}

// --- The main window ------------------------------------------------------------------

int16_t main_register_class(int show_command) {
  State& s = st();
  win::WNDCLASS wc;
  if (!win::GetClassInfo(s.instance, kMainClass, &wc)) {
    wc = win::WNDCLASS{};
    wc.style = win::CS_DBLCLKS;
    wc.lpfnWndProc = main_wndproc;
    wc.hInstance = s.instance;
    wc.hIcon = win::LoadIcon(s.instance, win::MAKEINTRESOURCE(2));
    wc.hbrBackground = win::COLOR_APPWORKSPACE + 1;
    wc.lpszClassName = kMainClass;
    if (!win::RegisterClass(&wc)) return 0;
  }
  return main_create_window(show_command, 0);
}

int16_t main_create_window(int show_command, int16_t maximisable) {
  State& s = st();
  if (win::HWND old = s.window) {
    // Forgotten first, so that its WM_DESTROY does not end the program.
    s.window = 0;
    win::DestroyWindow(old);
  }
  char title[256];
  strl_load_string(title, sizeof title, 0, 0);
  win::HWND hwnd =
      win::CreateWindow(kMainClass, title, maximisable ? kMaximisableStyle : kMainStyle, 0, 0, 0, 0,
                        0, 0, s.instance, nullptr);
  if (!hwnd) return 0;
  s.window = hwnd;
  win::ShowWindow(hwnd, show_command);
  win::UpdateWindow(hwnd);
  win::trace("window", "open " + std::to_string(win::GetSystemMetrics(win::SM_CXSCREEN)) + "x" +
                           std::to_string(win::GetSystemMetrics(win::SM_CYSCREEN)) + "x" +
                           std::to_string(win::user_screen_bits_per_pixel()));
  return 1;
}

win::LRESULT main_wndproc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  State& s = st();
  // After the terminate list only the window itself is left to handle.
  if (s.shutdown_done && message != win::WM_DESTROY)
    return win::DefWindowProc(hwnd, message, wp, lp);
  win::HWND pres = ex_input_state.pres_window;
  if (pres) {
    win::LPARAM hook_lp = lp;
    if (message >= win::WM_MOUSEFIRST && message <= win::WM_MOUSELAST) {
      win::POINT p{static_cast<int16_t>(win::LOWORD(static_cast<win::DWORD>(lp))),
                   static_cast<int16_t>(win::HIWORD(static_cast<win::DWORD>(lp)))};
      screen_window_to_pres(&p);
      hook_lp = win::MAKELPARAM(static_cast<win::WORD>(p.x), static_cast<win::WORD>(p.y));
    }
    win::LRESULT result = 0;
    if (ex_pres_wndproc(hwnd, message, wp, hook_lp, &result)) return result;
  }
  switch (message) {
    case win::WM_CREATE:
      wnd_on_create(hwnd);
      return 0;
    case win::WM_DESTROY:
      if (hwnd == s.window) {
        win::PostQuitMessage(0);
        main_forget_window();
        win::trace("window", "close");
      }
      return 0;
    case win::WM_MOVE:
      wnd_on_move(hwnd);
      return 0;
    case win::WM_SIZE:
      wnd_on_size(hwnd);
      return 0;
    case win::WM_SETFOCUS:
      if (ole_focus_inplace()) return 0;
      if (pres) wnd_set_focus(main_focus_target(static_cast<win::HWND>(wp), pres));
      return 0;
    case win::WM_QUERYENDSESSION:
      return 1;
    case win::WM_ENDSESSION:
      // Windows ends the program after this message; here the program goes
      // on, so a session that ends under a modal box (an alert, the Open
      // dialog) lets the box and its callers finish first, on the modules
      // the terminate list would free. The layer's WM_QUIT ends the boxes.
      if (wp && s.main_loop_waiting)
        quit_shutdown();
      else if (wp)
        s.session_ended = 1;
      return 0;
    case win::WM_WININICHANGE:
      printer_profile_changed(win::lparam_ptr<const char>(lp));
      return 0;
    case win::WM_ACTIVATEAPP:
      if (!wp) {
        color_app_deactivated();
      } else {
        win::HWND popup = win::GetLastActivePopup(hwnd);
        if (popup != hwnd && !win::IsWindowVisible(popup)) win::SetActiveWindow(hwnd);
      }
      dobj_rebuild_background_brush();
      return 0;
    case win::WM_GETMINMAXINFO:
      if (s.window) wnd_on_minmax(win::lparam_ptr<win::MINMAXINFO>(lp));
      return 0;
    case win::WM_COMPACTING:
    case kMsgUser50:
      return 0;
    case win::WM_NCACTIVATE: {
      win::LRESULT result = 0;
      if (windoid_main_ncactivate(hwnd, wp, lp, &result)) return result;
      if (pres && static_cast<int16_t>(wp) != s.last_activation) {
        s.last_activation = static_cast<int16_t>(wp);
        win::SendMessage(pres, kMsgPresActivate, wp, 0);
        win::SendMessage(pres, win::WM_NCACTIVATE, wp, lp);
      }
      return win::DefWindowProc(hwnd, message, wp, lp);
    }
    case win::WM_NCLBUTTONDOWN:
      return main_nc_button_down(hwnd, message, wp, lp);
    case win::WM_NCLBUTTONDBLCLK: {
      if (wp == win::HTMENU) {
        win::POINT origin;
        wnd_get_pos_in_parent(hwnd, &origin);
        int x = static_cast<int16_t>(win::LOWORD(static_cast<win::DWORD>(lp)));
        if (x <= origin.x + smenu_bitmap_width() + win::GetSystemMetrics(win::SM_CXBORDER)) {
          win::PostMessage(hwnd, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
          return 1;
        }
      }
      return main_nc_button_down(hwnd, message, wp, lp);
    }
    case win::WM_SYSKEYDOWN:
      if (wp == win::VK_F10) return 0;
      return win::DefWindowProc(hwnd, message, wp, lp);
    case win::WM_COMMAND:
    case win::WM_SYSCOMMAND:
      return main_command(hwnd, message, wp, lp);
    case win::WM_INITMENUPOPUP:
      if (win::HIWORD(static_cast<win::DWORD>(lp))) mnsys_init_popup(static_cast<win::HMENU>(wp));
      return 0;
    case win::WM_QUERYNEWPALETTE:
      color_query_new_palette();
      return 1;
    case win::WM_PALETTECHANGED:
      if (ole_is_active(nullptr)) {
        int16_t handled = 0;
        ole_forward_palette_changed(hwnd, message, wp, lp, &handled);
      }
      color_palette_changed(static_cast<win::HWND>(wp));
      return 0;
    case MSG_QUERY_FILE_OPEN:
      return main_query_file_open(wp);
    default:
      return win::DefWindowProc(hwnd, message, wp, lp);
  }
}

// --- The loop's helpers -------------------------------------------------------------------

void main_dispatch(const win::MSG* msg) {
  if (main_timeout_applies() && main_is_user_input(msg->message)) {
    if (ex_input_state.timeout_running) exclock_stop_timeout();
    exclock_start_timeout();
  }
  int16_t translate = 1;
  if (main_filter_keys(msg, &translate)) {
    if (translate) win::TranslateMessage(msg);
    win::DispatchMessage(msg);
  }
  // A message that ended the session has freed the engine's clock.
  if (st().shutdown_done) return;
  if (main_timeout_applies() && !ex_input_state.timeout_running) exclock_start_timeout();
}

int16_t main_filter_keys(const win::MSG* msg, int16_t* translate) {
  State& s = st();
  *translate = 1;
  win::UINT m = msg->message;
  bool repeat = (static_cast<win::DWORD>(msg->lParam) >> 30) & 1;
  if (m == win::WM_KEYDOWN && main_is_shift_or_ctrl(msg->wParam) && repeat) return 0;
  if (m < win::WM_KEYDOWN || m > win::WM_SYSDEADCHAR) return 1;
  switch (m) {
    case win::WM_DEADCHAR:
    case win::WM_SYSDEADCHAR:
      s.dead_state = 3;
      s.dead_char = msg->wParam;
      return 1;
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
      if (s.dead_state & 1) {
        if (main_is_shift_or_ctrl(msg->wParam)) {
          s.dead_state &= ~2;
        } else {
          s.dead_state |= 2;
        }
        return 1;
      }
      return main_filter_key_down(msg, translate);
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP:
      if (s.dead_state & 1) return main_is_shift_or_ctrl(msg->wParam) ? 1 : 0;
      return 1;
    case win::WM_CHAR:
    case win::WM_SYSCHAR:
      if (s.dead_state & 1) {
        if (msg->wParam == s.dead_char) {
          s.dead_state &= ~2;
        } else {
          s.dead_state = 0;
        }
        if (main_keys_for_engine(msg)) {
          KeyEvent ev{KEY_EVENT_DOWN, msg->wParam, static_cast<int16_t>(repeat), 0, 0};
          exkey_post_key(&ev);
        }
      }
      return 1;
    default:
      return 1;
  }
}

int16_t main_pump_one() {
  win::MSG msg;
  if (!win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE)) return 0;
  // WM_QUIT stays for the main loop: taken here, the program would never end.
  if (msg.message == win::WM_QUIT) return 2;
  if (msg.message == win::WM_SYSCOMMAND) {
    win::WPARAM command = msg.wParam & 0xFFF0;
    if (command == win::SC_CLOSE) return 2;
    if (command == win::SC_MAXIMIZE) return 1;
  }
  // Nothing may reach the modules that the session's end has freed.
  if (st().shutdown_done) return 0;
  win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE);
  main_dispatch(&msg);
  return 1;
}

void main_request_close() { st().close_request = 1; }
int16_t main_close_requested() { return st().close_request; }
void main_forget_window() { st().window = 0; }
int16_t main_both_flags() { return (st().dead_state & 3) == 3 ? 1 : 0; }
win::HWND main_window() { return st().window; }
win::HINSTANCE main_instance() { return st().instance; }

// --- Shut-down ---------------------------------------------------------------------------

void quit_shutdown() {
  if (st().shutdown_done) return;
  win::trace("startup", "quit_shutdown");
  win::trace("startup", "pginet_term");
  pginet_term();
  st().shutdown_done = 1;
  // A session still open (the loop ended by a WM_QUIT, an internal error)
  // lets go of its records and their file specs before the pool goes.
  ex_records_end();
  for (const TermEntry& e : kTerminate) {
    win::trace("startup", e.name);
    e.run();
  }
}

int16_t quit_shutdown_done() { return st().shutdown_done; }

void quit_post_close() { win::PostMessage(st().window, win::WM_CLOSE, 0, 0); }

void quit_exit_windows() {
  if (st().window) win::DestroyWindow(st().window);
  win::ExitWindows(0, 0);
}

void quit_close_file_table() { fs_term(); }

int16_t nmenu_init() {
  State& s = st();
  if (s.nmenu_record) mem_counted_free(s.nmenu_record);
  delete s.nmenu_list;
  s.nmenu_record = mem_counted_alloc(sizeof(int32_t));
  s.nmenu_list = new MList();
  if (s.nmenu_list) mlist_init(s.nmenu_list);
  return 1;
}

int16_t sim_init() { return 1; }

// --- For tests ---------------------------------------------------------------------------

void main_fail_entry(const char* name) { st().failing_entry = name; }

int16_t main_dead_key_bits() { return st().dead_state; }

void main_reset() {
  State& s = st();
  State fresh;
  fresh.instance = s.instance;  // WinMain sets it anew
  // The menu containers go at the next nmenu_init, which frees them.
  fresh.nmenu_record = s.nmenu_record;
  fresh.nmenu_list = s.nmenu_list;
  s = fresh;
}
