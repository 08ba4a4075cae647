// The one message queue: posted messages, queued input, WM_PAINT and WM_TIMER
// in the Windows order; waiting on the backend (or, headless, moving the
// virtual clock); sending and dispatching.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "win/host/backend.h"
#include "win/host/png.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

bool range_match(UINT m, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return m >= first && m <= last;
  return m >= first || m <= last;  // a reversed range wraps
}

bool hwnd_match(HWND hwnd, HWND filter) {
  return !filter || hwnd == filter || IsChild(filter, hwnd);
}

bool due(DWORD at, DWORD now) { return static_cast<int32_t>(now - at) >= 0; }

void retrieved(const MSG& m) {
  st().msg_time = m.time;
  st().msg_pos = m.pt;
}

void present_if_dirty() {
  State& s = st();
  if (s.backend && s.screen && s.screen_dirty) {
    s.backend->present(*s.screen);
    s.screen_dirty = false;
    s.last_present = GetTickCount();
  }
}

// A program that never lets the queue run empty is still shown, at about 60
// frames a second.
void present_if_due() {
  if (st().screen_dirty && GetTickCount() - st().last_present >= 16) present_if_dirty();
}

// Everything that came before a screenshot is handled and painted first.
void take_screenshot(const RawInput& in) {
  State& s = st();
  std::vector<HWND> tops = s.top_levels;
  for (HWND h : tops) UpdateWindow(h);
  if (!s.screen) return;
  RECT area{0, 0, clamp16(s.screen->width), clamp16(s.screen->height)};
  if (!in.window.empty()) {
    HWND h = FindWindow(nullptr, in.window.c_str());
    if (!h) {
      trace("window", "screenshot " + in.path + ": no window \"" + in.window + "\"");
      return;
    }
    RECT wr, screen = area;
    GetWindowRect(h, &wr);
    IntersectRect(&area, &wr, &screen);
  }
  if (s.screenshot_writer) {
    s.screenshot_writer(*s.screen, area, in.path);
    return;
  }
  std::string why;
  if (host::write_png(*s.screen, area.left, area.top, area.right - area.left,
                      area.bottom - area.top, in.path, &why)) {
    trace("window", "screenshot " + in.path);
  } else {
    trace("window", "screenshot " + in.path + ": " + why);
  }
}

std::optional<DWORD> next_timer_due() {
  std::optional<DWORD> next;
  for (const Timer& t : st().timers) {
    if (!next || static_cast<int32_t>(t.due - *next) < 0) next = t.due;
  }
  return next;
}

// Routes the queued input at index i into in and m. Routing may call window
// procedures (WM_NCHITTEST) that take input themselves, so a copy is routed
// and the original found again by its number. False when it is gone (taken
// meanwhile, or dropped for want of a window); i is then where the input
// that followed it now is.
bool route_queued(size_t& i, RawInput& in, MSG& m) {
  State& s = st();
  in = s.input[i];
  bool routed = route_input(in, &m);
  auto at = std::lower_bound(s.input.begin(), s.input.end(), in.seq,
                             [](const RawInput& e, uint64_t seq) { return e.seq < seq; });
  i = static_cast<size_t>(at - s.input.begin());
  if (at == s.input.end() || at->seq != in.seq) return false;
  if (!routed) {
    s.input.erase(at);
    return false;
  }
  at->routed_gen = in.routed_gen;
  at->target = in.target;
  at->hit = in.hit;
  return true;
}

// Takes routed input i out of the queue as message m; false when taking it
// ate it (the layer's own use of the input), so the look goes on.
bool take_routed(size_t i, const RawInput& in, const MSG& m) {
  State& s = st();
  s.input.erase(s.input.begin() + static_cast<std::ptrdiff_t>(i));
  retrieved(m);
  bool eat = false;
  input_removed(in, m, &eat);
  return !eat;
}

bool peek(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  pump_host();
  frames_flush();
  present_if_due();
  State& s = st();
  for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
    if (!range_match(it->message, first, last) || !hwnd_match(it->hwnd, filter)) continue;
    *msg = *it;
    if (remove) {
      s.posted.erase(it);
      retrieved(*msg);
    }
    return true;
  }
  // WM_QUIT belongs to no window: a look with a window filter passes it by.
  if (s.quit_pending && !filter && range_match(WM_QUIT, first, last)) {
    *msg = MSG{0, WM_QUIT, static_cast<WPARAM>(s.quit_code), 0, GetTickCount(), s.cursor};
    if (remove) {
      s.quit_pending = false;
      retrieved(*msg);
    }
    return true;
  }
  for (size_t i = 0; i < s.input.size();) {
    if (s.input[i].kind == RawInput::Kind::screenshot) {
      if (i > 0 || !s.posted.empty()) break;  // later input waits for the picture
      RawInput shot = std::move(s.input.front());
      s.input.pop_front();
      take_screenshot(shot);
      continue;
    }
    if (s.input[i].kind == RawInput::Kind::close) {
      if (i > 0) break;  // in its turn, after the input before it
      s.input.pop_front();
      post_close_box();
      // The close is a posted message now: look again from the top.
      return peek(msg, filter, first, last, remove);
    }
    RawInput in;
    MSG m;
    if (!route_queued(i, in, m)) continue;
    if (!range_match(m.message, first, last) || !hwnd_match(m.hwnd, filter)) {
      ++i;
      continue;
    }
    if (!remove) {
      *msg = m;
      return true;
    }
    if (!take_routed(i, in, m)) continue;
    *msg = m;
    return true;
  }
  if (range_match(WM_PAINT, first, last)) {
    if (HWND h = find_paint_window(filter)) {
      *msg = MSG{h, WM_PAINT, 0, 0, GetTickCount(), s.cursor};
      if (remove) retrieved(*msg);
      return true;
    }
  }
  if (range_match(WM_TIMER, first, last)) {
    DWORD now = GetTickCount();
    Timer* pick = nullptr;
    for (Timer& t : s.timers) {
      if (!due(t.due, now) || !hwnd_match(t.hwnd, filter) || (filter && !t.hwnd)) continue;
      if (!pick || static_cast<int32_t>(t.due - pick->due) < 0) pick = &t;
    }
    if (pick) {
      *msg = MSG{pick->hwnd, WM_TIMER, static_cast<WPARAM>(pick->id), 0, now, s.cursor};
      if (remove) {
        pick->due = now + pick->elapse;
        retrieved(*msg);
      }
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {

bool next_host_event(host::Event& ev, uint32_t wait_ms) {
  State& s = st();
  if (s.held) {
    ev = std::move(*s.held);
    s.held.reset();
    return true;
  }
  return s.backend && s.backend->next_event(ev, wait_ms);
}

bool is_input(const host::Event& ev) {
  using Kind = host::Event::Kind;
  switch (ev.kind) {
    case Kind::mouse_move:
    case Kind::mouse_down:
    case Kind::mouse_up:
    case Kind::key_down:
    case Kind::key_up:
    case Kind::text:
      return true;
    default:
      return false;
  }
}

}  // namespace

void pump_host() {
  host::Event ev;
  // Bounded, so a flood of host events cannot keep the program from its messages.
  for (int i = 0; i < 256 && next_host_event(ev, 0); ++i) host_event(ev);
}

// Stops at the first event of another kind (activation, closing and painting
// call window procedures) and holds it for the next pump, so the order stays.
void pump_input() {
  State& s = st();
  host::Event ev;
  for (int i = 0; i < 256 && !(s.held && !is_input(*s.held)) && next_host_event(ev, 0); ++i) {
    if (!is_input(ev)) {
      s.held = std::move(ev);
      break;
    }
    host_event(ev);
  }
}

void post_msg(const MSG& msg) { st().posted.push_back(msg); }

void wait_for_events() {
  State& s = st();
  present_if_dirty();
  DWORD now = GetTickCount();
  std::optional<DWORD> timer = next_timer_due();
  if (host_config().virtual_clock) {
    // Nothing to do: move virtual time to whatever falls due next.
    std::optional<DWORD> next;
    auto consider = [&](std::optional<DWORD> at) {
      if (at && static_cast<int32_t>(*at - now) > 0 &&
          (!next || static_cast<int32_t>(*at - *next) < 0))
        next = at;
    };
    consider(timer);
    if (s.backend) consider(s.backend->next_event_due());
    clock_virtual_advance(next ? *next - now : 1);
    return;
  }
  if (!s.backend) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  uint32_t wait = 50;
  if (timer)
    wait = static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int32_t>(*timer - now), 1, 50));
  host::Event ev;
  if (next_host_event(ev, wait)) host_event(ev);
}

bool nothing_can_come() {
  State& s = st();
  return host_config().virtual_clock && s.input.empty() && !s.held &&
         (!s.backend || !s.backend->next_event_due());
}

bool take_input(MSG* msg) {
  pump_host();
  State& s = st();
  while (!s.input.empty()) {
    if (s.input.front().kind == RawInput::Kind::screenshot ||
        s.input.front().kind == RawInput::Kind::close)
      return false;
    size_t i = 0;
    RawInput in;
    MSG m;
    if (!route_queued(i, in, m)) continue;
    if (!take_routed(i, in, m)) continue;
    *msg = m;
    return true;
  }
  return false;
}

void timers_forget_window(HWND hwnd) {
  auto& timers = st().timers;
  std::erase_if(timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace user

using namespace user;

BOOL SetMessageQueue(int size) { return size > 0 ? TRUE : FALSE; }

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  if (!msg) return FALSE;
  for (;;) {
    if (peek(msg, hwnd, first, last, true)) return msg->message != WM_QUIT;
    wait_for_events();
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT flags) {
  if (!msg) return FALSE;
  if (peek(msg, hwnd, first, last, (flags & PM_REMOVE) != 0)) return TRUE;
  // An empty look costs a little time: a short host wait, or a virtual millisecond.
  State& s = st();
  present_if_dirty();
  if (host_config().virtual_clock) {
    clock_virtual_advance(1);
  } else if (s.backend) {
    host::Event ev;
    if (next_host_event(ev, 1)) host_event(ev);
  }
  return FALSE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = st();
  if (hwnd == HWND_BROADCAST) {
    for (HWND h : s.top_levels) post_msg(MSG{h, message, wParam, lParam, GetTickCount(), s.cursor});
    return TRUE;
  }
  if (hwnd && !wnd(hwnd)) return FALSE;
  post_msg(MSG{hwnd, message, wParam, lParam, GetTickCount(), s.cursor});
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    std::vector<HWND> tops = st().top_levels;
    for (HWND h : tops) SendMessage(h, message, wParam, lParam);
    return 0;
  }
  Window* w = wnd(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exit_code) {
  st().quit_pending = true;
  st().quit_code = exit_code;
}

LONG DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER) {
    for (const Timer& t : st().timers) {
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc) {
        // The procedure may set or kill timers: nothing of the list is used
        // once it runs.
        auto proc = t.proc;
        auto id = t.id;
        proc(msg->hwnd, WM_TIMER, id, GetTickCount());
        return 0;
      }
    }
  }
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

DWORD GetMessageTime() { return st().msg_time; }

DWORD GetMessagePos() {
  POINT p = st().msg_pos;
  return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
}

UINT SetTimer(HWND hwnd, UINT id, UINT elapse_ms, TIMERPROC proc) {
  State& s = st();
  if (hwnd && !wnd(hwnd)) return 0;
  if (!hwnd && !proc) return 0;
  if (!hwnd) {
    // Timers without a window are numbered by the layer.
    id = 1;
    for (const Timer& t : s.timers)
      if (!t.hwnd && t.id >= id) id = t.id + 1;
  }
  UINT elapse = elapse_ms ? elapse_ms : 1;
  DWORD now = GetTickCount();
  for (Timer& t : s.timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t.elapse = elapse;
      t.due = now + elapse;
      t.proc = proc;
      return id ? id : 1;
    }
  }
  s.timers.push_back(Timer{hwnd, id, elapse, now + elapse, proc});
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT id) {
  auto& timers = st().timers;
  size_t n = std::erase_if(timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return n ? TRUE : FALSE;
}

}  // namespace win
