/*
 * Records the messages windows receive and drives the layer under test on virtual time. A window's
 * messages pass through the recording procedure into one process-wide log, which tests read back
 * as "name:WM_X" strings. Attaching replaces the host, the backend and that log together, so it
 * must come before windows are made or messages pumped.
 */
#include "support.h"

#include <cstdio>

namespace usertest {

std::string message_name(UINT m) {
  static const std::map<UINT, const char*> names = {
      {WM_CREATE, "WM_CREATE"},
      {WM_DESTROY, "WM_DESTROY"},
      {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"},
      {WM_SETTEXT, "WM_SETTEXT"},
      {WM_PAINT, "WM_PAINT"},
      {WM_CLOSE, "WM_CLOSE"},
      {WM_QUERYENDSESSION, "WM_QUERYENDSESSION"},
      {WM_QUIT, "WM_QUIT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"},
      {WM_SYSCOLORCHANGE, "WM_SYSCOLORCHANGE"},
      {WM_ENDSESSION, "WM_ENDSESSION"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
      {WM_CANCELMODE, "WM_CANCELMODE"},
      {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
      {WM_NCCREATE, "WM_NCCREATE"},
      {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
      {WM_NCHITTEST, "WM_NCHITTEST"},
      {WM_NCPAINT, "WM_NCPAINT"},
      {WM_NCACTIVATE, "WM_NCACTIVATE"},
      {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
      {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"},
      {WM_NCLBUTTONUP, "WM_NCLBUTTONUP"},
      {WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"},
      {WM_KEYDOWN, "WM_KEYDOWN"},
      {WM_KEYUP, "WM_KEYUP"},
      {WM_CHAR, "WM_CHAR"},
      {WM_DEADCHAR, "WM_DEADCHAR"},
      {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
      {WM_SYSKEYUP, "WM_SYSKEYUP"},
      {WM_SYSCHAR, "WM_SYSCHAR"},
      {WM_SYSDEADCHAR, "WM_SYSDEADCHAR"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_COMMAND, "WM_COMMAND"},
      {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"},
      {WM_TIMER, "WM_TIMER"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"},
      {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"},
      {WM_QUERYNEWPALETTE, "WM_QUERYNEWPALETTE"},
  };
  auto it = names.find(m);
  if (it != names.end()) return it->second;
  char buf[16];
  // At least four hex digits: 0x401 gives "0x0401".
  std::snprintf(buf, sizeof buf, "0x%04X", m);
  return buf;
}

Recorder& recorder() {
  // Shared by the whole process because a window procedure is a plain function and carries no
  // fixture pointer.
  static Recorder r;
  return r;
}

namespace {

bool noise(UINT m) {
  return m == WM_NCHITTEST || m == WM_GETTEXT || m == WM_GETTEXTLENGTH || m == WM_GETDLGCODE;
}

}  // namespace

std::vector<std::string> Recorder::seen() const {
  std::vector<std::string> out;
  for (const Rec& r : log) {
    auto it = names.find(r.hwnd);
    // Names are looked up on reading, not on recording, so messages sent during creation, before
    // make() stores the name, still show it.
    out.push_back((it == names.end() ? std::string("?") : it->second) + ":" +
                  message_name(r.message));
  }
  return out;
}

std::vector<std::string> Recorder::seen(std::initializer_list<UINT> only) const {
  Recorder filtered;
  filtered.names = names;
  for (const Rec& r : log)
    for (UINT m : only)
      if (r.message == m) filtered.log.push_back(r);
  return filtered.seen();
}

LRESULT recording_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  Recorder& r = recorder();
  // Logged before it is handled, so messages sent from within the handling follow it in the log.
  // Noise skips only the log; the hook still gets it.
  if (r.record_noise || !noise(message)) r.log.push_back({hwnd, message, wp, lp});
  LRESULT result = 0;
  if (r.hook && r.hook(hwnd, message, wp, lp, &result)) return result;
  return DefWindowProc(hwnd, message, wp, lp);
}

void UserTest::attach(int bits_per_pixel) {
  // Destroys the old host first; the assignment below alone would build the new one while the old
  // still lived.
  host.reset();
  auto backend = std::make_unique<FakeBackend>();
  // Taken before the move, which leaves backend null.
  fake = backend.get();
  host = std::make_unique<UserTestHost>(std::move(backend), 640, 480, bits_per_pixel);
  recorder() = Recorder{};
  WNDCLASS wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = recording_proc;
  wc.cbWndExtra = 8;
  // A system colour as class brush is its index plus one, since 0 means no brush.
  wc.hbrBackground = COLOR_APPWORKSPACE + 1;
  wc.lpszClassName = "Rec";
  ASSERT_NE(RegisterClass(&wc), 0);
  wc.style = 0;
  wc.lpszClassName = "Plain";
  ASSERT_NE(RegisterClass(&wc), 0);
}

uint32_t UserTest::pixel(int x, int y) const {
  const host::Screen& s = host->screen;
  if (s.bits_per_pixel == 8) return s.pixels[static_cast<size_t>(y) * s.width + x];
  const uint8_t* p = &s.pixels[(static_cast<size_t>(y) * s.width + x) * 4];
  // Bytes lie blue, green, red; the fourth is ignored.
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

void UserTest::TearDown() {
  host.reset();
  recorder() = Recorder{};
}

HWND UserTest::make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent,
                    const char* cls, DWORD ex_style) {
  HWND hwnd = CreateWindowEx(ex_style, cls, name, style, x, y, w, h, parent, 0, 0, nullptr);
  recorder().names[hwnd] = name;
  return hwnd;
}

int UserTest::drain() {
  int n = 0;
  MSG msg;
  // The cap ends the loop if handling keeps producing messages. WM_QUIT does not stop it, as
  // PeekMessage reports it like others.
  while (n < 10000 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    DispatchMessage(&msg);
    ++n;
  }
  return n;
}

int UserTest::run() {
  int n = 0;
  MSG msg;
  while (n < 10000) {
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      DispatchMessage(&msg);
      ++n;
      continue;
    }
    std::optional<uint32_t> due = fake->next_event_due();
    // Timers alone do not keep the loop going.
    if (!due) break;
    DWORD now = GetTickCount();
    // The signed difference survives tick wraparound: due 5 at now 0xFFFFFFFB advances 10, while
    // due 90 at now 100 gives -10 and no advance.
    if (static_cast<int32_t>(*due - now) > 0) clock_virtual_advance(*due - now);
  }
  return n;
}

}  // namespace usertest
