// The one message queue: posted messages, queued input, WM_PAINT and WM_TIMER
// in the Windows order; waiting on the backend (or, headless, moving the
// virtual clock); sending and dispatching.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "win/host/backend.h"
#include "win/host/png.h"
#include "win/host/printable.h"
#include "win/kernel/codepage.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// The raw messages of the key lines and the mouse lines, in line order.
constexpr UINT kKeyMessages[InputQueue::kKeyLines] = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN,
                                                      WM_SYSKEYUP};
constexpr UINT kMouseMessages[InputQueue::kMouseLines] = {
    WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN,
    WM_RBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP};

bool seq_before(const RawInput& e, uint64_t seq) { return e.seq < seq; }

}  // namespace

size_t InputQueue::line_of(const RawInput& in) {
  switch (in.kind) {
    case RawInput::Kind::key:
    case RawInput::Kind::chars:
      for (size_t k = 0; k < kKeyLines; ++k)
        if (kKeyMessages[k] == in.message) return k;
      return 0;  // the input layer makes no other
    case RawInput::Kind::mouse:
      for (size_t k = 0; k < kMouseLines; ++k)
        if (kMouseMessages[k] == in.message) return kKeyLines + k;
      return kKeyLines;
    case RawInput::Kind::screenshot:
    case RawInput::Kind::close:
      break;
  }
  return kBarrierLine;
}

RawInput& InputQueue::push(RawInput in) {
  in.seq = ++next_seq_;
  ++size_;
  auto& line = lines_[line_of(in)];
  line.push_back(std::move(in));
  return line.back();
}

RawInput* InputQueue::front() {
  RawInput* first = nullptr;
  for (auto& line : lines_)
    if (!line.empty() && (!first || line.front().seq < first->seq)) first = &line.front();
  return first;
}

RawInput* InputQueue::back() {
  RawInput* last = nullptr;
  for (auto& line : lines_)
    if (!line.empty() && (!last || line.back().seq > last->seq)) last = &line.back();
  return last;
}

void InputQueue::pop_front() {
  if (RawInput* first = front()) {
    lines_[line_of(*first)].pop_front();
    --size_;
  }
}

void InputQueue::pop_back() {
  if (RawInput* last = back()) {
    lines_[line_of(*last)].pop_back();
    --size_;
  }
}

std::deque<RawInput>::iterator InputQueue::find(size_t k, uint64_t seq) {
  auto& line = lines_[k];
  auto at = std::lower_bound(line.begin(), line.end(), seq, seq_before);
  return at != line.end() && at->seq == seq ? at : line.end();
}

void InputQueue::erase(size_t k, std::deque<RawInput>::iterator at) {
  lines_[k].erase(at);
  --size_;
}

void InputQueue::drop_before(size_t k, uint64_t seq) {
  auto& line = lines_[k];
  while (!line.empty() && line.front().seq < seq) {
    line.pop_front();
    --size_;
  }
}

uint64_t InputQueue::barrier_seq() const {
  const auto& line = lines_[kBarrierLine];
  return line.empty() ? kNoSeq : line.front().seq;
}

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
      std::string why = host::printable("screenshot " + in.path + ": no window \"" +
                                        cp1252_to_utf8(in.window) + "\"");
      trace("window", why);
      s.screenshot_errors.push_back(std::move(why));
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
    trace("window", host::printable("screenshot " + in.path));
  } else {
    // The path comes from the script: shown as it may be on a terminal.
    why = host::printable("screenshot " + in.path + ": " + why);
    trace("window", why);
    s.screenshot_errors.push_back(std::move(why));
  }
}

// Takes the screenshot at the head of the input, if that is one.
bool take_head_screenshot() {
  RawInput* head = st().input.front();
  if (!head || head->kind != RawInput::Kind::screenshot) return false;
  RawInput shot = std::move(*head);
  st().input.pop_front();
  take_screenshot(shot);
  return true;
}

std::optional<DWORD> next_timer_due() {
  std::optional<DWORD> next;
  for (const Timer& t : st().timers) {
    if (!next || static_cast<int32_t>(t.due - *next) < 0) next = t.due;
  }
  return next;
}

// One queued input as the message it becomes now.
struct Found {
  size_t line = 0;
  RawInput in;
  MSG m{};
};

// Whether input of mouse line k can become a message of the range: the
// client or non-client form, and a button-down's double-click twin.
bool mouse_line_in_range(size_t k, UINT first, UINT last) {
  UINT m = kMouseMessages[k];
  UINT nc = m - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
  bool down = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
  return range_match(m, first, last) || range_match(nc, first, last) ||
         (down && (range_match(m + 2, first, last) || range_match(nc + 2, first, last)));
}

// The earliest key input before `limit` that becomes a message of the
// filter. Keys all go to one window (the focus, else the active window as
// system keys) and routing them calls no procedure, so the head of each key
// line speaks for its whole line. *nowhere is set when no window takes keys.
std::optional<Found> first_key(HWND filter, UINT first, UINT last, uint64_t limit, bool* nowhere) {
  InputQueue& q = st().input;
  std::optional<Found> best;
  *nowhere = false;
  for (size_t k = 0; k < InputQueue::kKeyLines; ++k) {
    auto& line = q.line(k);
    if (line.empty() || line.front().seq >= limit) continue;
    if (best && line.front().seq > best->in.seq) continue;
    Found f{k, line.front(), {}};
    ++st().input_routings;
    if (!route_input(f.in, &f.m)) {
      *nowhere = true;
      return std::nullopt;
    }
    if (range_match(f.m.message, first, last) && hwnd_match(f.m.hwnd, filter)) best = std::move(f);
  }
  return best;
}

// The earliest mouse input before `limit` that becomes a message of the
// filter, looked for in arrival order over the mouse lines that can give
// one. Routing may call window procedures (WM_NCHITTEST) that take input
// themselves, so a copy is routed and the original found again by its
// number; input that no window takes is dropped on the way.
std::optional<Found> first_mouse(HWND filter, UINT first, UINT last, uint64_t limit) {
  InputQueue& q = st().input;
  std::array<size_t, InputQueue::kMouseLines> lines{};
  size_t count = 0;
  for (size_t k = 0; k < InputQueue::kMouseLines; ++k)
    if (mouse_line_in_range(k, first, last)) lines[count++] = InputQueue::kKeyLines + k;
  uint64_t from = 0;  // every input before this number was looked at
  for (;;) {
    const RawInput* next = nullptr;
    size_t next_line = 0;
    for (size_t i = 0; i < count; ++i) {
      auto& line = q.line(lines[i]);
      auto it = std::lower_bound(line.begin(), line.end(), from, seq_before);
      if (it != line.end() && it->seq < limit && (!next || it->seq < next->seq)) {
        next = &*it;
        next_line = lines[i];
      }
    }
    if (!next) return std::nullopt;
    Found f{next_line, *next, {}};
    ++st().input_routings;
    bool routed = route_input(f.in, &f.m);
    from = f.in.seq + 1;
    auto at = q.find(next_line, f.in.seq);
    if (at == q.line(next_line).end()) continue;  // taken meanwhile
    if (!routed) {
      q.erase(next_line, at);
      continue;
    }
    at->routed_gen = f.in.routed_gen;
    at->target = f.in.target;
    at->hit = f.in.hit;
    if (range_match(f.m.message, first, last) && hwnd_match(f.m.hwnd, filter)) return f;
  }
}

// The earliest queued input before the first screenshot or close that
// becomes a message of the filter, as Windows routes input when it is
// retrieved. The key lines are looked at first, so the mouse lines are
// looked at only as far as the key found; as hit tests run procedures that
// may change the keys or the focus, the key found is checked again.
std::optional<Found> first_input(HWND filter, UINT first, UINT last) {
  InputQueue& q = st().input;
  std::optional<Found> result;
  bool nowhere = false;
  for (int round = 0;; ++round) {
    uint64_t limit = q.barrier_seq();
    std::optional<Found> key = first_key(filter, first, last, limit, &nowhere);
    std::optional<Found> mouse = first_mouse(filter, first, last, key ? key->in.seq : limit);
    if (mouse) {
      result = std::move(mouse);
      break;
    }
    std::optional<Found> again = first_key(filter, first, last, q.barrier_seq(), &nowhere);
    bool same = again.has_value() == key.has_value() && (!key || again->in.seq == key->in.seq);
    if (same || round == 3) {
      result = std::move(again);
      break;
    }
  }
  // Keys that no window takes are dropped as the look passes them.
  if (nowhere) {
    uint64_t stop = result ? result->in.seq : q.barrier_seq();
    for (size_t k = 0; k < InputQueue::kKeyLines; ++k) q.drop_before(k, stop);
  }
  return result;
}

// Takes found input out of the queue as its message; false when taking it
// ate it (the layer's own use of the input), so the look goes on.
bool take_found(const Found& f) {
  InputQueue& q = st().input;
  auto at = q.find(f.line, f.in.seq);
  if (at != q.line(f.line).end()) q.erase(f.line, at);
  retrieved(f.m);
  bool eat = false;
  input_removed(f.in, f.m, &eat);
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
  for (;;) {
    RawInput* head = s.input.front();
    if (s.posted.empty() && take_head_screenshot()) continue;
    if (head && head->kind == RawInput::Kind::close) {
      s.input.pop_front();
      post_close_box();
      // The close is a posted message now: look again from the top.
      return peek(msg, filter, first, last, remove);
    }
    // Later input waits for a screenshot or close before it (the picture
    // shows what came before it handled).
    std::optional<Found> f = first_input(filter, first, last);
    if (!f) break;
    if (!remove) {
      *msg = f->m;
      return true;
    }
    if (!take_found(*f)) continue;
    *msg = f->m;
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
  if (!s.input.empty() || s.held) return false;
  // Without a backend no input can come on either clock: a modal loop of a
  // program run without one (a test's) ends instead of waiting for ever.
  if (!s.backend) return true;
  return host_config().virtual_clock && !s.backend->next_event_due();
}

bool take_input(MSG* msg) {
  pump_host();
  // Screenshots that come during a modal loop show it as it is then.
  while (take_head_screenshot()) {
  }
  while (std::optional<Found> f = first_input(0, 0, 0)) {
    if (!take_found(*f)) continue;
    *msg = f->m;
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
  // An empty look costs a little time: a short host wait, or a virtual
  // millisecond. A look that does not yield (a check for one kind of
  // message) costs nothing, or each key of a long typed text would; nor
  // does it show the screen before a frame is due, or a loop drawing
  // between such looks would show every drawing.
  State& s = st();
  if (flags & PM_NOYIELD) return FALSE;
  present_if_dirty();
  if (host_config().virtual_clock) {
    clock_virtual_advance(1);
  } else if (s.backend) {
    host::Event ev;
    if (next_host_event(ev, 1)) host_event(ev);
  }
  return FALSE;
}

BOOL user_input_over() { return nothing_can_come() ? TRUE : FALSE; }

BOOL user_script_over() {
  State& s = st();
  // After the script's closing close only the end of the session can come.
  const bool closed = s.input.empty() && !s.held && s.backend && s.backend->script_over();
  return closed || nothing_can_come() ? TRUE : FALSE;
}

BOOL user_modal_loop_over(HWND window) {
  State& s = st();
  if (window && (!wnd(window) || s.capture != window)) return TRUE;
  if (!s.active || nothing_can_come() || s.quit_pending) return TRUE;
  // A close waits behind input, held from the host, or posted already.
  const RawInput* head = s.input.front();
  if (head && head->kind == RawInput::Kind::close) return TRUE;
  if (s.held && s.held->kind == host::Event::Kind::quit_request) return TRUE;
  for (const MSG& m : s.posted)
    if (m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE) return TRUE;
  return FALSE;
}

BOOL WaitMessageUntil(DWORD tick) {
  State& s = st();
  MSG msg;
  for (;;) {
    if (peek(&msg, 0, 0, 0, false)) return TRUE;
    const DWORD now = GetTickCount();
    const int32_t left = static_cast<int32_t>(tick - now);
    if (left <= 0) return FALSE;
    present_if_dirty();
    // The earliest moment something can change: the tick, a timer, an event.
    int32_t wait = left;
    if (std::optional<DWORD> timer = next_timer_due())
      wait = std::min(wait, std::max<int32_t>(static_cast<int32_t>(*timer - now), 0));
    if (host_config().virtual_clock) {
      if (s.backend) {
        if (std::optional<uint32_t> event = s.backend->next_event_due())
          wait = std::min(wait, std::max<int32_t>(static_cast<int32_t>(*event - now), 0));
      }
      // Something due now that the look above did not take: one virtual
      // millisecond, so the wait always ends.
      clock_virtual_advance(static_cast<DWORD>(std::max(wait, 1)));
      continue;
    }
    if (!s.backend) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max(wait, 1)));
      continue;
    }
    host::Event ev;
    if (next_host_event(ev, static_cast<uint32_t>(std::max(wait, 1)))) host_event(ev);
  }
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

const std::vector<std::string>& user_screenshot_errors() { return st().screenshot_errors; }
uint64_t user_input_routings() { return st().input_routings; }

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
