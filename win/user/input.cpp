// Input: host events into queued input, routing to windows at retrieval
// (capture, hit tests, double clicks, focus), the key state tables, the
// translation of keys into characters, focus and activation.
#include <algorithm>
#include <cstdlib>

#include "win/host/backend.h"
#include "win/kernel/time.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// Folds the left and right Shift, Ctrl and Alt codes into the generic ones, for example 0xA1 into
// VK_SHIFT, so the key tables and the queued wParam carry no side. Other codes pass unchanged,
// including ones too big for the tables; key_event checks the range afterwards.
WORD generic_vk(uint16_t vk) {
  switch (vk) {
    case 0xA0:
    case 0xA1:
      return VK_SHIFT;
    case 0xA2:
    case 0xA3:
      return VK_CONTROL;
    case 0xA4:
    case 0xA5:
      return VK_MENU;
    default:
      return vk;
  }
}

bool down(const std::array<uint8_t, 256>& keys, int vk) { return (keys[vk & 0xFF] & 0x80) != 0; }

// Built from key_async, which mouse_event updates first: a press's flags therefore include its own
// button and a release's leave it out.
WPARAM mouse_flags() {
  const auto& k = st().key_async;
  return static_cast<WPARAM>(
      (down(k, VK_LBUTTON) ? MK_LBUTTON : 0) | (down(k, VK_RBUTTON) ? MK_RBUTTON : 0) |
      (down(k, VK_MBUTTON) ? MK_MBUTTON : 0) | (down(k, VK_SHIFT) ? MK_SHIFT : 0) |
      (down(k, VK_CONTROL) ? MK_CONTROL : 0));
}

// The reference returned points into the queue and holds only until the queue next changes;
// key_event uses it to add text to a key already queued.
RawInput& push(RawInput in) { return st().input.push(std::move(in)); }

// The window a mouse message at pt goes to, by the frame model alone: no
// window procedure is called while host events are taken in.
HWND mouse_window(POINT pt) {
  // The last argument, false, makes window_from_point ask frame_hit_test instead of sending
  // WM_NCHITTEST.
  return st().capture ? st().capture : window_from_point(pt.x, pt.y, nullptr, false);
}

// Input is stamped with the time it was taken in without moving the virtual
// clock: the stamps are the layer's reads, not the program's.
void mouse_event(const host::Event& ev) {
  State& s = st();
  s.cursor = {clamp16(ev.x), clamp16(ev.y)};
  RawInput in;
  in.kind = RawInput::Kind::mouse;
  in.pt = s.cursor;
  in.time = clock_now_uncounted();
  in.message = WM_MOUSEMOVE;
  if (ev.kind != host::Event::Kind::mouse_move) {
    static constexpr int kVk[] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    static constexpr UINT kDown[] = {0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    // Slot 0 of both tables is a filler, as buttons count from 1. An event with another button
    // number has already moved the cursor but queues nothing.
    if (ev.button < 1 || ev.button > 3) return;
    bool press = ev.kind == host::Event::Kind::mouse_down;
    uint8_t& key = s.key_async[kVk[ev.button]];
    key = press ? static_cast<uint8_t>(key | 0x80) : static_cast<uint8_t>(key & ~0x80);
    // This mark outlives the release and stays until GetAsyncKeyState reads it, so a click that
    // starts and ends between two calls is still noticed.
    if (press) s.async_pressed[kVk[ev.button]] = 1;
    // Each button's up message is its down message plus 1: WM_LBUTTONDOWN is 0x201 and
    // WM_LBUTTONUP 0x202.
    in.message = kDown[ev.button] + (press ? 0 : 1);
  }
  in.wparam = mouse_flags();
  if (in.message == WM_MOUSEMOVE && !s.input.empty()) {
    // A move not taken yet, with nothing after it, is replaced by a new one
    // over the same window: one pending WM_MOUSEMOVE at most, as in Windows.
    const RawInput& last = *s.input.back();
    if (last.kind == RawInput::Kind::mouse && last.message == WM_MOUSEMOVE &&
        mouse_window(last.pt) == mouse_window(in.pt)) {
      s.input.pop_back();
    }
  }
  push(std::move(in));
}

void key_event(const host::Event& ev) {
  State& s = st();
  WORD vk = generic_vk(ev.vk);
  // vk indexes tables of 256 entries below, so anything beyond them is dropped here, as is code 0.
  if (vk == 0 || vk > 0xFF) return;
  bool press = ev.kind == host::Event::Kind::key_down;
  bool was_down = down(s.key_async, vk);
  uint8_t& key = s.key_async[vk];
  if (press) {
    // The toggle bit flips only on the change from up to down, so auto-repeat leaves it alone.
    // From 0x00, a press gives 0x81, the release 0x01, the next press 0x80 and its release 0x00.
    if (!was_down) key ^= 0x01;
    key |= 0x80;
    s.async_pressed[vk] = 1;
  } else {
    key &= static_cast<uint8_t>(~0x80);
  }
  // Read after the table is updated: Alt's own press counts as Alt down, its release does not.
  bool alt = down(s.key_async, VK_MENU), ctrl = down(s.key_async, VK_CONTROL);
  // An Alt key-up is still a system key: Alt was down when it began.
  bool alt_for_sys = (vk == VK_MENU && !press) ? was_down : alt;
  // Ctrl held together with Alt makes the key an ordinary one again, while F10 is a system key
  // whatever else is down.
  bool sys = (alt_for_sys && !ctrl) || vk == VK_F10;
  RawInput in;
  in.kind = RawInput::Kind::key;
  in.message = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  in.wparam = vk;
  // The low word is a repeat count of 1 and the scan code sits in bits 16 to 23. The KF_ flags are
  // defined for the high word, hence the shifts. Releasing a key of scan code 0x1E without Alt
  // gives 0xC01E0001.
  DWORD data = 1u | (static_cast<DWORD>(ev.scan & 0xFF) << 16);
  if (ev.extended) data |= static_cast<DWORD>(KF_EXTENDED) << 16;
  if (alt) data |= static_cast<DWORD>(KF_ALTDOWN) << 16;
  // KF_REPEAT says the key was down before this event, so every release carries it too.
  if (was_down || ev.repeat || !press) data |= static_cast<DWORD>(KF_REPEAT) << 16;
  if (!press) data |= static_cast<DWORD>(KF_UP) << 16;
  in.lparam = static_cast<LPARAM>(data);
  in.pt = s.cursor;
  in.time = clock_now_uncounted();
  // A key-down's own text marks a dead key and holds its accent.
  bool dead = press && !ev.text.empty();
  in.dead = dead;
  // One byte is enough: TranslateMessage reads only the first one for a dead key, and relies on
  // dead meaning that the text is not empty.
  if (dead) in.text = ev.text.substr(0, 1);
  RawInput& queued = push(std::move(in));
  // There is one held slot, so the look ahead is skipped while it is occupied; a second event
  // would overwrite the first.
  if (press && !dead && s.backend && !s.held) {
    // The host's composed text follows its key at once; keep them together
    // so TranslateMessage hands it out in place of the fixed layout.
    host::Event next;
    // Nothing is waiting: the key stays queued without text, and TranslateMessage falls back on
    // us_char.
    if (!s.backend->next_event(next, 0)) return;
    if (next.kind == host::Event::Kind::text && !next.text.empty()) {
      queued.text = next.text;
    } else {
      // The event taken was not this key's text. It is kept rather than handled here, so that it
      // still counts as arriving after the key.
      s.held = std::move(next);
    }
  }
}

// Text that came without a key (an input method, a paste) is typed as it is.
void text_event(const host::Event& ev) {
  State& s = st();
  for (char c : ev.text) {
    RawInput in;
    in.kind = RawInput::Kind::chars;
    in.message = WM_CHAR;
    // Goes through uint8_t so that a byte above 0x7F does not become a huge, sign-extended wParam
    // where char is signed.
    in.wparam = static_cast<uint8_t>(c);
    in.lparam = 1;
    in.pt = s.cursor;
    in.time = clock_now_uncounted();
    push(std::move(in));
  }
}

// The first visible, enabled top-level window below the given one (from the
// top when it is 0): the windows it owns lie above it and are passed over.
HWND first_activatable(HWND below) {
  const auto& list = st().top_levels;
  auto it = std::find(list.begin(), list.end(), below);
  // A handle that is not in the list starts the search at the top, just as 0 does.
  for (it = it == list.end() ? list.begin() : it + 1; it != list.end(); ++it) {
    Window* w = wnd(*it);
    if (w && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return *it;
  }
  return 0;
}

// Walks a list in Z order, topmost first, and goes down into children, so the result is the
// deepest window at the point. Handles in skip are passed over, which lets window_from_point look
// beneath a window that called itself transparent.
HWND search_point(const std::vector<HWND>& list, int x, int y, const std::vector<HWND>& skip) {
  for (HWND h : list) {
    Window* w = wnd(h);
    if (!w || !(w->style & WS_VISIBLE) || !window_screen(w).contains(x, y)) continue;
    if (std::find(skip.begin(), skip.end(), h) != skip.end()) continue;
    if (w->parent && (w->style & WS_DISABLED)) continue;  // the point falls to the parent
    // The children of a minimised or disabled window are not searched. A disabled top-level window
    // is thus returned itself, and route_input then refuses it.
    if (!(w->style & (WS_MINIMIZE | WS_DISABLED)) && client_screen(w).contains(x, y)) {
      if (HWND c = search_point(w->children, x, y, skip)) return c;
    }
    return h;
  }
  return 0;
}

bool is_button_down(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// The character a key gives on a US keyboard, or -1 when it gives none. Ctrl+Alt is ruled out
// first, then Ctrl picks control codes (Ctrl+A gives 1), and only then do the plain and shifted
// characters apply.
int us_char(WORD vk, bool shift, bool caps, bool ctrl, bool alt) {
  static constexpr const char* kShiftedDigits = ")!@#$%^&*(";
  struct Oem {
    WORD vk;
    char plain, shifted;
  };
  static constexpr Oem kOem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},
                                 {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
                                 {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'},
                                 {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  if (ctrl && alt) return -1;
  if (ctrl) {
    if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
    switch (vk) {
      case 0xDB:
        return 27;
      case 0xDC:
        return 28;
      case 0xDD:
        return 29;
      case '6':
        return shift ? 30 : -1;
      case 0xBD:
        return shift ? 31 : -1;
      case VK_RETURN:
        return 10;
      case VK_BACK:
        return 127;
      case VK_SPACE:
        return ' ';
      case VK_CANCEL:
        return 3;
      case VK_ESCAPE:
        return 27;
      default:
        return -1;
    }
  }
  // Shift and Caps Lock cancel each other: with both on, 'A' (0x41) becomes 'a' (0x61). Caps Lock
  // has no effect on the digits and signs below.
  if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? vk : vk + ('a' - 'A');
  // The string is indexed by the digit and so begins with the sign over 0: Shift+2 reads index 2,
  // '@'.
  if (vk >= '0' && vk <= '9') return shift ? kShiftedDigits[vk - '0'] : vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_BACK:
      return '\b';
    case VK_TAB:
      return '\t';
    case VK_ESCAPE:
      return 27;
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    default:
      break;
  }
  for (const Oem& o : kOem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  return -1;
}

}  // namespace

// Asks the top-level windows in turn and stops at the first refusal; then those that agreed are
// told the outcome. If the second of three refuses, the first gets WM_ENDSESSION with FALSE and
// the third hears nothing. It works on a copy of the list and checks each handle again, because a
// window procedure may create or destroy windows meanwhile.
bool end_session() {
  std::vector<HWND> tops = st().top_levels;
  std::vector<HWND> asked;
  bool ending = true;
  for (HWND h : tops) {
    if (!wnd(h)) continue;
    if (!SendMessage(h, WM_QUERYENDSESSION, 0, 0)) {
      ending = false;
      break;
    }
    asked.push_back(h);
  }
  for (HWND h : asked)
    if (wnd(h)) SendMessage(h, WM_ENDSESSION, ending, 0);
  // Windows ends the program after WM_ENDSESSION(TRUE); here the message loop does.
  if (ending) PostQuitMessage(0);
  return ending;
}

// The close box of the host window closes the active window, as its own
// close box would.
void post_close_box() {
  State& s = st();
  HWND target = s.active ? s.active : first_activatable(0);
  // As a last resort the topmost window is taken even if it is hidden or disabled, so the close
  // request still reaches some window.
  if (!target && !s.top_levels.empty()) target = s.top_levels.front();
  if (target) post_msg(MSG{target, WM_SYSCOMMAND, SC_CLOSE, 0, GetTickCount(), s.cursor});
}

// Mouse, key, text and screenshot events only change state and the queue here. A focus change or
// the end of the session sends messages at once, so window procedures may run before this returns.
void host_event(const host::Event& ev) {
  using Kind = host::Event::Kind;
  State& s = st();
  switch (ev.kind) {
    case Kind::quit_request: {
      if (ev.end_session) {
        end_session();
        break;
      }
      // Input that came before the close (a script's last clicks, a
      // screenshot) is handled first.
      if (!s.input.empty()) {
        RawInput in;
        in.kind = RawInput::Kind::close;
        push(std::move(in));
        break;
      }
      post_close_box();
      break;
    }
    case Kind::mouse_move:
    case Kind::mouse_down:
    case Kind::mouse_up:
      mouse_event(ev);
      break;
    case Kind::key_down:
    case Kind::key_up:
      key_event(ev);
      break;
    case Kind::text:
      text_event(ev);
      break;
    case Kind::focus_in:
      if (!s.active) {
        Window* last = wnd(s.last_active);
        // The remembered window may have been destroyed or hidden while the host had the focus
        // elsewhere; then the first activatable one takes its place.
        HWND target = last && (last->style & WS_VISIBLE) ? s.last_active : first_activatable(0);
        if (target) activate(target, WA_ACTIVE);
      }
      break;
    case Kind::focus_out:
      if (s.active) {
        // Must be saved before activate(0), which clears s.active.
        s.last_active = s.active;
        activate(0, WA_INACTIVE);
      }
      break;
    case Kind::expose:
      if (s.screen) desktop_paint({0, 0, s.screen->width, s.screen->height});
      invalidate_everything();
      break;
    case Kind::screenshot: {
      RawInput in;
      in.kind = RawInput::Kind::screenshot;
      in.path = ev.path;
      in.window = ev.window;
      push(std::move(in));
      break;
    }
    case Kind::caret_blink:
      caret_blink_event();
      break;
  }
}

// Finds the window at a screen point and its hit code. A window answering HTTRANSPARENT joins skip
// and the search starts over, so each round has one candidate fewer and the loop ends. With
// send_hit_test the window procedure runs and may destroy the window; the result is then 0, and w
// must not be used after the call.
HWND window_from_point(int x, int y, LRESULT* hit, bool send_hit_test) {
  std::vector<HWND> skip;
  for (;;) {
    HWND h = search_point(st().top_levels, x, y, skip);
    if (!h) {
      if (hit) *hit = HTNOWHERE;
      return 0;
    }
    Window* w = wnd(h);
    LRESULT code = send_hit_test
                       ? SendMessage(h, WM_NCHITTEST, 0,
                                     MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)))
                       : frame_hit_test(w, x, y);
    if (code != HTTRANSPARENT || !wnd(h)) {
      if (hit) *hit = code;
      return wnd(h) ? h : 0;
    }
    skip.push_back(h);
  }
}

// Works out the message an input would become, without taking it from the queue. False means that
// no window gets it, or that it is a screenshot or close, which has no message form.
bool route_input(RawInput& in, MSG* out) {
  State& s = st();
  *out = MSG{0, in.message, in.wparam, in.lparam, in.time, in.pt};
  switch (in.kind) {
    case RawInput::Kind::mouse: {
      // The target and hit code are kept while the geometry is unchanged, so repeated looks at the
      // same input do not send WM_NCHITTEST again. routed_gen starts at 0 and geometry_gen at 1,
      // so new input is routed on its first look.
      if (in.routed_gen != s.geometry_gen) {
        if (s.capture) {
          in.target = s.capture;
          in.hit = HTCLIENT;
        } else {
          in.target = window_from_point(in.pt.x, in.pt.y, &in.hit, true);
          Window* t = wnd(in.target);
          if (t && !enabled_chain(t)) in.target = 0;  // a disabled window takes no input
        }
        in.routed_gen = s.geometry_gen;
      }
      // The kept target may have been destroyed since it was found, so it is looked up again.
      Window* w = wnd(in.target);
      if (!w) return false;
      out->hwnd = in.target;
      // The capturing window gets client messages wherever the mouse is, so the coordinates may be
      // negative: a point at x 10 with the client's left edge at 40 gives -30, carried as 0xFFE2.
      bool client = in.hit == HTCLIENT || in.target == s.capture;
      if (client) {
        IRect cs = client_screen(w);
        out->lParam =
            MAKELPARAM(static_cast<WORD>(in.pt.x - cs.left), static_cast<WORD>(in.pt.y - cs.top));
      } else {
        // The non-client messages follow the same order as the client ones: WM_LBUTTONDOWN is
        // WM_MOUSEMOVE plus 1 and becomes WM_NCMOUSEMOVE plus 1, WM_NCLBUTTONDOWN.
        out->message = in.message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        out->wParam = static_cast<WPARAM>(in.hit);
        out->lParam = MAKELPARAM(static_cast<WORD>(in.pt.x), static_cast<WORD>(in.pt.y));
      }
      // The message is compared in its translated form, so a press in the client area and one on
      // the caption never pair up. CS_DBLCLKS matters only in the client area.
      if (is_button_down(in.message) && s.click_valid && s.click_message == out->message &&
          s.click_hwnd == in.target && double_click_of(in.time, in.pt, s.click_time, s.click_pt) &&
          (!client || (w->cls->wc.style & CS_DBLCLKS))) {
        out->message += 2;  // the DOWN message's DBLCLK twin
      }
      return true;
    }
    case RawInput::Kind::key:
    case RawInput::Kind::chars: {
      // Without a focus window the active window gets the keys as system keys.
      HWND target = wnd(s.focus) ? s.focus : s.active;
      if (!wnd(target)) return false;
      out->hwnd = target;
      // Adds 4, turning WM_KEYDOWN into WM_SYSKEYDOWN and WM_CHAR into WM_SYSCHAR; messages that
      // are already system ones fail the test and stay as they are.
      if (!wnd(s.focus) && out->message < WM_SYSKEYDOWN) out->message += WM_SYSKEYDOWN - WM_KEYDOWN;
      return true;
    }
    case RawInput::Kind::screenshot:
    case RawInput::Kind::close:
      return false;
  }
  return false;
}

// Applies the effects of an input once it is taken: key_sync follows here, later than key_async,
// so GetKeyState agrees with the messages the program has seen. A button press is also remembered
// for double clicks and may activate its window. *eat tells the caller that the window wants the
// press dropped.
void input_removed(const RawInput& in, const MSG& msg, bool* eat) {
  State& s = st();
  *eat = false;
  if (in.kind == RawInput::Kind::mouse) {
    static constexpr UINT kButtons[][2] = {
        {WM_LBUTTONDOWN, VK_LBUTTON}, {WM_RBUTTONDOWN, VK_RBUTTON}, {WM_MBUTTONDOWN, VK_MBUTTON}};
    for (const auto& [m, vk] : kButtons) {
      if (in.message == m) s.key_sync[vk] |= 0x80;
      if (in.message == m + 1) s.key_sync[vk] &= static_cast<uint8_t>(~0x80);
    }
    if (!is_button_down(in.message)) return;
    bool dbl = msg.message == WM_LBUTTONDBLCLK || msg.message == WM_RBUTTONDBLCLK ||
               msg.message == WM_MBUTTONDBLCLK || msg.message == WM_NCLBUTTONDBLCLK ||
               msg.message == WM_NCRBUTTONDBLCLK || msg.message == WM_NCMBUTTONDBLCLK;
    // A double click cannot be the first half of another, so the third of three quick presses is a
    // plain press again.
    s.click_valid = !dbl;
    s.click_message = msg.message;
    s.click_hwnd = msg.hwnd;
    s.click_time = msg.time;
    s.click_pt = msg.pt;
    HWND top = root_of(msg.hwnd);
    if (top && top != s.active) {
      LRESULT r =
          SendMessage(msg.hwnd, WM_MOUSEACTIVATE, static_cast<WPARAM>(top),
                      MAKELPARAM(static_cast<WORD>(in.hit), static_cast<WORD>(msg.message)));
      // Dropping the press and activating the window are separate: MA_ACTIVATEANDEAT does both,
      // MA_NOACTIVATE neither. An answer that is none of the four MA_ codes activates.
      if (r == MA_NOACTIVATEANDEAT || r == MA_ACTIVATEANDEAT) *eat = true;
      if (r != MA_NOACTIVATE && r != MA_NOACTIVATEANDEAT && wnd(top)) activate(top, WA_CLICKACTIVE);
    }
    return;
  }
  if (in.kind == RawInput::Kind::key) {
    uint8_t& key = s.key_sync[in.wparam & 0xFF];
    bool press = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (press) {
      if (!(key & 0x80)) key ^= 0x01;
      key |= 0x80;
      // Keeps the message with the host's text for it; TranslateMessage compares against this copy
      // to learn whether the text belongs to the message it is given.
      s.key_valid = true;
      s.key_msg = msg;
      s.key_text = in.text;
      s.key_dead = in.dead;
    } else {
      key &= static_cast<uint8_t>(~0x80);
    }
  }
}

// Moves the activation, with 0 for none. The old window is told while s.active still names it;
// then the state and Z order change, the new window is told, and the focus follows. Each
// SendMessage may destroy windows or activate another one, which is why handles and s.active are
// checked again between the steps.
void activate(HWND hwnd, WPARAM how) {
  State& s = st();
  if (hwnd && !wnd(hwnd)) hwnd = 0;
  if (hwnd == s.active) return;
  HWND old = s.active;
  if (wnd(old)) {
    // The window taking the activation rides along, as in WM_ACTIVATE.
    SendMessage(old, WM_NCACTIVATE, FALSE,
                MAKELPARAM(static_cast<WORD>(hwnd), static_cast<WORD>(IsIconic(old))));
    if (wnd(old))
      SendMessage(old, WM_ACTIVATE, WA_INACTIVE,
                  MAKELPARAM(static_cast<WORD>(hwnd), static_cast<WORD>(IsIconic(old))));
  }
  if (hwnd && !wnd(hwnd)) hwnd = 0;
  s.active = hwnd;
  if (Window* w = wnd(hwnd)) {
    if (raise_top_level(hwnd)) {
      geometry_changed();
      if (visible_chain(w)) invalidate_window_tree(w);
    }
    if (Window* root = wnd(root_owner_of(hwnd))) root->last_active_popup = hwnd;
    SendMessage(hwnd, WM_QUERYNEWPALETTE, 0, 0);
  }
  // Sent only when the program as a whole gains or loses the activation; a switch between two of
  // its own windows has both handles non-zero and skips it.
  if ((old == 0) != (hwnd == 0)) {
    std::vector<HWND> tops = s.top_levels;
    for (HWND t : tops)
      if (wnd(t)) SendMessage(t, WM_ACTIVATEAPP, hwnd != 0, 0);
  }
  // If a window procedure has activated another window meanwhile, that nested call has done its
  // own telling and this one must not announce hwnd as active.
  if (hwnd && s.active == hwnd && wnd(hwnd)) {
    SendMessage(hwnd, WM_NCACTIVATE, TRUE,
                MAKELPARAM(static_cast<WORD>(old), static_cast<WORD>(IsIconic(hwnd))));
    if (wnd(hwnd))
      SendMessage(hwnd, WM_ACTIVATE, how,
                  MAKELPARAM(static_cast<WORD>(old), static_cast<WORD>(IsIconic(hwnd))));
  }
  if (s.active == hwnd) {
    if (!hwnd) {
      SetFocus(0);
    } else if (wnd(hwnd) && (!wnd(s.focus) || root_of(s.focus) != hwnd)) {
      if (IsIconic(hwnd)) {
        SetFocus(0);
      } else {
        SetFocus(hwnd);
      }
    }
  }
  frames_flush();
}

// Picks a successor for a window that goes away: its owner if that is visible and enabled,
// otherwise the next suitable window below it. With neither, nothing is active.
void activate_other(HWND leaving) {
  Window* w = wnd(leaving);
  HWND next = 0;
  if (w) {
    Window* o = wnd(w->owner);
    if (o && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) next = o->hwnd;
  }
  if (!next) next = first_activatable(leaving);
  activate(next, WA_ACTIVE);
}

void focus_leaving(HWND root) {
  State& s = st();
  if (in_subtree(root, s.focus)) {
    Window* r = wnd(root);
    Window* p = r ? wnd(r->parent) : nullptr;
    // The focus goes to the parent of the tree that leaves; a top-level root, or a parent being
    // destroyed itself, leaves no focus.
    SetFocus(p && !p->destroying ? p->hwnd : 0);
  }
  if (in_subtree(root, s.capture)) ReleaseCapture();
}

}  // namespace user

using namespace user;

BOOL ExitWindows(DWORD, UINT) { return end_session() ? TRUE : FALSE; }

HWND SetCapture(HWND hwnd) {
  State& s = st();
  HWND previous = s.capture;
  s.capture = wnd(hwnd) ? hwnd : 0;
  // Capture decides where mouse input goes, so the kept routing of inputs still queued has to be
  // renewed. ReleaseCapture does the same.
  geometry_changed();
  return previous;
}

void ReleaseCapture() {
  st().capture = 0;
  geometry_changed();
}

HWND GetCapture() { return st().capture; }

int16_t GetKeyState(int vk) {
  uint8_t k = st().key_sync[vk & 0xFF];
  // Bit 15 makes the result negative while the key is down, which TranslateMessage tests with < 0;
  // the low bit is the toggle. A stored 0x81 returns 0x8001.
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

int16_t GetAsyncKeyState(int vk) {
  pump_input();  // the keyboard now, also for a program that does not look at its queue
  State& s = st();
  uint8_t k = s.key_async[vk & 0xFF];
  uint8_t pressed = s.async_pressed[vk & 0xFF];
  // Reading clears the mark: the low bit reports a press since the last call for this key, once.
  s.async_pressed[vk & 0xFF] = 0;
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | pressed);
}

// Works from the caller's key table alone, not the layer's. Returns 1 with the character in
// *result, or 0 when the key gives none.
int ToAscii(UINT vk, UINT, const BYTE* key_state, DWORD* result, UINT) {
  if (!key_state || vk > 0xFF) return 0;
  auto down = [key_state](int k) { return (key_state[k] & 0x80) != 0; };
  int c = us_char(static_cast<WORD>(vk), down(VK_SHIFT), (key_state[VK_CAPITAL] & 1) != 0,
                  down(VK_CONTROL), down(VK_MENU));
  if (c < 0) return 0;
  if (result) *result = static_cast<DWORD>(c);
  return 1;
}

// Returns the window that had the focus before, or 0 when the request is refused. A window cannot
// take it while it or a parent is minimised or disabled.
HWND SetFocus(HWND hwnd) {
  State& s = st();
  HWND previous = s.focus;
  if (hwnd) {
    Window* w = wnd(hwnd);
    if (!w) return 0;
    for (Window* p = w; p; p = wnd(p->parent))
      if (p->style & (WS_MINIMIZE | WS_DISABLED)) return 0;
    HWND top = root_of(hwnd);
    if (top != s.active) {
      // activate may first give the focus to the top-level window itself. That is why losing is
      // read only afterwards: WM_KILLFOCUS then goes to the actual holder, while previous still
      // names the one from before the call.
      activate(top, WA_ACTIVE);
      if (!wnd(hwnd)) return 0;
    }
    if (s.focus == hwnd) return previous;
  } else if (!s.focus) {
    return 0;
  }
  HWND losing = s.focus;
  s.focus = hwnd;
  if (wnd(losing)) SendMessage(losing, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus on or destroyed hwnd; then WM_SETFOCUS would
  // be untrue and is not sent.
  if (hwnd && s.focus == hwnd && wnd(hwnd))
    SendMessage(hwnd, WM_SETFOCUS, static_cast<WPARAM>(losing), 0);
  return previous;
}

HWND GetFocus() { return st().focus; }

HWND SetActiveWindow(HWND hwnd) {
  HWND previous = st().active;
  HWND top = root_of(hwnd);
  if (top) activate(top, WA_ACTIVE);
  return previous;
}

HWND GetActiveWindow() { return st().active; }

void GetCursorPos(POINT* point) {
  if (point) *point = st().cursor;
}

void SetCursorPos(int x, int y) { st().cursor = {clamp16(x), clamp16(y)}; }

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  State& s = st();
  bool sys = msg->message == WM_SYSKEYDOWN;
  MSG out = *msg;
  // Every field is compared because a program may pass a message it made up or kept from earlier;
  // such a message gets the fixed layout, not the text of the last key.
  bool ours = s.key_valid && s.key_msg.hwnd == msg->hwnd && s.key_msg.message == msg->message &&
              s.key_msg.wParam == msg->wParam && s.key_msg.lParam == msg->lParam &&
              s.key_msg.time == msg->time;
  if (ours && s.key_dead) {
    out.message = sys ? WM_SYSDEADCHAR : WM_DEADCHAR;
    out.wParam = static_cast<uint8_t>(s.key_text[0]);
    post_msg(out);
    return TRUE;
  }
  out.message = sys ? WM_SYSCHAR : WM_CHAR;
  if (ours && !s.key_text.empty()) {
    for (char c : s.key_text) {
      out.wParam = static_cast<uint8_t>(c);
      post_msg(out);
    }
    return TRUE;
  }
  bool alt = (HIWORD(static_cast<DWORD>(msg->lParam)) & KF_ALTDOWN) != 0;
  // With a system key, Alt is hidden from us_char, so Alt+F still yields 'f' as WM_SYSCHAR. In a
  // plain WM_KEYDOWN, Alt is passed on, and together with Ctrl it gives no character.
  int c = us_char(msg->wParam, GetKeyState(VK_SHIFT) < 0, (GetKeyState(VK_CAPITAL) & 1) != 0,
                  GetKeyState(VK_CONTROL) < 0, alt && !sys);
  if (c < 0) return FALSE;
  out.wParam = static_cast<WPARAM>(c);
  post_msg(out);
  return TRUE;
}

}  // namespace win
