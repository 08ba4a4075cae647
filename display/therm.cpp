/*
 * Draws a progress bar as a window class of its own and runs the one dialog that holds it. The
 * therm_ functions act on a single shared state, whose dialog handle also tells whether a window
 * is open, and send the bar its range and position as messages. The bar keeps these in its
 * window's extra bytes and repaints at once. The dialog procedure only records a wish to stop;
 * therm_poll dispatches waiting messages and hands that wish to the caller. The class must be
 * registered before therm_open, and therm_close gives the owner window back its input.
 */
#include "display/therm.h"

#include <algorithm>

#include "display/gdi_owners.h"
#include "display/geom.h"
#include "display/wnd.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"

namespace {

constexpr const char* kClassName = "ThermometerClass";
// The control's window data: three 32-bit values.
constexpr int kPosition = 0, kMinimum = 4, kMaximum = 8, kExtraBytes = 12;
constexpr int32_t kNewMaximum = 100;
// The bar lies this far inside the client area, within the black frame.
constexpr int kInset = 2;
constexpr win::COLORREF kBarColour = 0xFF0000;  // blue
// A dialog closed sooner than this after opening stays until then, so the
// learner sees it.
constexpr win::DWORD kMinimumShowMs = 300;
constexpr int kStatusSize = 128;

// The dialog's controls.
constexpr int kText = 101, kStatus = 102, kStopButton = win::IDCANCEL, kThermometer = 103;

struct State {
  win::HINSTANCE instance = win::kProgramInstance;
  win::HWND dialog = 0;
  win::HWND owner = 0;
  win::DWORD opened_at = 0;
  int16_t stop = 0;
  int full_height = 0;  // of the dialog with its Stop button
};
State state;

int32_t get_value(win::HWND window, int offset) { return win::GetWindowLong(window, offset); }
void set_value(win::HWND window, int offset, int32_t value) {
  win::SetWindowLong(window, offset, value);
}

// In a client area under four pixels wide the right edge falls left of the left one; paint then
// fills nothing.
void inside_rect(win::HWND window, win::RECT* out) {
  win::RECT client;
  win::GetClientRect(window, &client);
  *out = rect_saturated(client.left + kInset, client.top + kInset, client.right - kInset,
                        client.bottom - kInset);
}

// UpdateWindow paints before returning, so the bar moves even while a long operation handles no
// messages.
void repaint_inside(win::HWND window, win::BOOL erase) {
  win::RECT inside;
  inside_rect(window, &inside);
  win::InvalidateRect(window, &inside, erase);
  win::UpdateWindow(window);
}

// Stores a position clamped to the range and repaints the bar.
void set_position(win::HWND window, int64_t position) {
  const int32_t minimum = get_value(window, kMinimum), maximum = get_value(window, kMaximum);
  // std::clamp needs minimum <= maximum; the starting range 0 to 100 and set_range both keep that.
  const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(position, minimum, maximum));
  const int32_t old = get_value(window, kPosition);
  set_value(window, kPosition, clamped);
  // A growing bar covers its old part, so the background is erased only when the bar shrinks,
  // which avoids flicker.
  repaint_inside(window, clamped < old);
}

// Keeps the share of work done when the range changes. Position 25 in 0 to 100, given the range 10
// to 20, carries 25 * 10 / 100 = 2 and becomes 12.
void set_range(win::HWND window, const ThermRange* range) {
  if (!range) return;
  const int64_t maximum = range->maximum;
  // A minimum above the maximum is lowered to it, leaving an empty range rather than a reversed
  // one.
  const int64_t minimum = std::min<int64_t>(range->minimum, maximum);
  const int64_t old_position = get_value(window, kPosition);
  const int64_t old_minimum = get_value(window, kMinimum);
  const int64_t old_maximum = get_value(window, kMaximum);
  // Unsigned 64 bits: each span is below 2^32, so their product fits, where
  // a signed product of the full 32-bit range would not.
  const auto done = static_cast<uint64_t>(std::max<int64_t>(old_position - old_minimum, 0));
  // At least 1, so an empty old range does not divide by zero.
  const auto old_span = static_cast<uint64_t>(std::max<int64_t>(old_maximum - old_minimum, 1));
  const auto span = static_cast<uint64_t>(maximum - minimum);
  const uint64_t carried = std::min(done * span / old_span, span);
  set_value(window, kMinimum, static_cast<int32_t>(minimum));
  set_value(window, kMaximum, static_cast<int32_t>(maximum));
  set_value(window, kPosition, static_cast<int32_t>(minimum + static_cast<int64_t>(carried)));
  repaint_inside(window, win::TRUE);
}

void paint(win::HWND window) {
  win::PAINTSTRUCT ps;
  const win::HDC dc = win::BeginPaint(window, &ps);
  win::RECT client;
  win::GetClientRect(window, &client);
  win::FrameRect(dc, &client, static_cast<win::HBRUSH>(win::GetStockObject(win::BLACK_BRUSH)));
  win::RECT bar;
  inside_rect(window, &bar);
  const int64_t minimum = get_value(window, kMinimum);
  const int64_t range = get_value(window, kMaximum) - minimum;
  // An empty range skips the scaling and shows a full bar.
  if (range > 0) {
    // Filled from the minimum, not from 0, so a range that does not start
    // at 0 shows how far the work has come.
    const int64_t done = get_value(window, kPosition) - minimum;
    // With the inside from 2 to 202, a range of 0 to 100 and position 25, the right edge is 2 +
    // 200 * 25 / 100 = 52.
    bar.right = static_cast<int16_t>(bar.left + int64_t{bar.right - bar.left} * done / range);
  }
  if (bar.right > bar.left) {
    gdi_owners::GdiObject blue(win::CreateSolidBrush(kBarColour));
    win::FillRect(dc, &bar, static_cast<win::HBRUSH>(blue.get()));
  }
  win::EndPaint(window, &ps);
}

win::LRESULT therm_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                        win::LPARAM lParam) {
  switch (message) {
    case win::WM_CREATE:
      // Windows zeroes the extra bytes, so position and minimum already start at 0.
      set_value(window, kMaximum, kNewMaximum);
      return 0;
    case THERM_SET_POS:
      set_position(window, static_cast<int32_t>(lParam));
      return 0;
    case THERM_SET_RANGE:
      set_range(window, win::lparam_ptr<const ThermRange>(lParam));
      return 0;
    case THERM_DELTA_POS:
      // Added in 64 bits, so a sum past the 32-bit range is clamped instead of wrapping round.
      set_position(window, int64_t{get_value(window, kPosition)} + static_cast<int32_t>(lParam));
      return 0;
    case win::WM_PAINT:
      paint(window);
      return 0;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

win::BOOL therm_dialog_proc(win::HWND, win::UINT message, win::WPARAM wParam, win::LPARAM) {
  switch (message) {
    case win::WM_INITDIALOG:
      return win::TRUE;
    case win::WM_COMMAND:
      // Esc arrives here too, as IsDialogMessage turns it into IDCANCEL.
      if (wParam == win::IDCANCEL) state.stop = 1;
      return win::TRUE;
    case win::WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command itself, so they are masked off. Closing
      // destroys nothing here; the dialog stays until therm_close.
      if ((wParam & 0xFFF0) != win::SC_CLOSE) return win::FALSE;
      state.stop = 1;
      return win::TRUE;
    default:
      return win::FALSE;
  }
}

// Shows or hides the Stop button; without it the dialog ends a little below
// where the button's top is.
void show_stop(int16_t show) {
  const win::HWND dialog = state.dialog;
  const win::HWND button = win::GetDlgItem(dialog, kStopButton);
  win::RECT box;
  win::GetWindowRect(dialog, &box);
  // Starts from the height measured at opening, since the current one may already be cut short by
  // an earlier hide.
  int height = state.full_height;
  if (button) {
    win::ShowWindow(button, show ? win::SW_SHOW : win::SW_HIDE);
    if (!show) {
      win::RECT b;
      win::GetWindowRect(button, &b);
      height = b.top - box.top + 4 + win::GetSystemMetrics(win::SM_CYBORDER) +
               win::GetSystemMetrics(win::SM_CYDLGFRAME);
    }
  }
  win::SetWindowPos(dialog, 0, 0, 0, box.right - box.left, height,
                    win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

}  // namespace

int16_t therm_register_class(win::HINSTANCE instance) {
  win::WNDCLASS known;
  // Registering again succeeds without a second RegisterClass, which would fail for a known name.
  if (win::GetClassInfo(instance, kClassName, &known)) {
    state.instance = instance;
    return 1;
  }
  win::WNDCLASS wc{};
  wc.lpfnWndProc = therm_proc;
  wc.cbWndExtra = kExtraBytes;
  wc.hInstance = instance;
  wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
  wc.hbrBackground = win::COLOR_WINDOW + 1;
  wc.lpszClassName = kClassName;
  if (!win::RegisterClass(&wc)) return 0;
  // The dialogs' templates are looked up in the instance the class is of.
  state.instance = instance;
  return 1;
}

int16_t therm_open(const char* text, int32_t minimum, int32_t maximum, int16_t show,
                   int16_t dialog_template) {
  if (state.dialog) return 0;
  state.stop = 0;
  // Taken before the dialog exists, as the dialog may become the active window itself.
  win::HWND owner = win::GetActiveWindow();
  if (!owner) owner = wnd_main_window();
  const win::HWND dialog = win::CreateDialog(
      state.instance, win::MAKEINTRESOURCE(static_cast<uint16_t>(dialog_template)), owner,
      therm_dialog_proc);
  if (!dialog) return 0;
  state.dialog = dialog;
  state.owner = owner;
  win::RECT box;
  win::GetWindowRect(dialog, &box);
  state.full_height = box.bottom - box.top;
  // Disabling the owner makes the dialog behave as modal although CreateDialog returns at once.
  if (owner) win::EnableWindow(owner, win::FALSE);
  win::SetDlgItemText(dialog, kText, text ? text : "");
  // The range goes first: a position of 500 sent before it would be clamped to the control's
  // starting maximum of 100.
  therm_set_range(minimum, maximum);
  win::SendDlgItemMessage(dialog, kThermometer, THERM_SET_POS, 0, minimum);
  // Sets the final height, so it comes before the centring.
  show_stop(show);
  wnd_center_over(dialog, owner);
  win::ShowWindow(dialog, win::SW_SHOW);
  win::UpdateWindow(dialog);
  state.opened_at = win::GetTickCount();
  return 1;
}

void therm_set_range(int32_t minimum, int32_t maximum) {
  if (!state.dialog) return;
  const ThermRange range{.minimum = minimum, .maximum = maximum};
  // The range may be a local: SendDlgItemMessage returns only after the control has read it.
  win::SendDlgItemMessage(state.dialog, kThermometer, THERM_SET_RANGE, 0, win::FarPtr(&range));
}

void therm_set_value_args(int32_t position, const char* status_format, PfArgList args) {
  if (!state.dialog) return;
  win::SendDlgItemMessage(state.dialog, kThermometer, THERM_SET_POS, 0, position);
  // A null format leaves the status line as it is here, while therm_set_status_args clears it.
  if (status_format) therm_set_status_args(status_format, args);
}

void therm_set_status_args(const char* status_format, PfArgList args) {
  if (!state.dialog) return;
  char status[kStatusSize] = {};
  if (status_format) pf_vsprintf(status, kStatusSize, status_format, args);
  win::SetDlgItemText(state.dialog, kStatus, status);
}

void therm_set_caption(const char* text) {
  if (!state.dialog) return;
  win::SetWindowText(state.dialog, text ? text : "");
}

void therm_show_stop(int16_t show) {
  if (!state.dialog) return;
  show_stop(show);
}

int16_t therm_poll() {
  if (!state.dialog) return 0;
  // A dispatched message can close the dialog, so the handle is tested on each round. A stop
  // request ends the loop with later messages still queued.
  while (!state.stop && state.dialog) {
    win::MSG m;
    if (!win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) break;
    if (m.message == win::WM_QUIT) {
      // The program's own loop ends on it.
      win::PostQuitMessage(static_cast<int>(m.wParam));
      // Without leaving the loop, the reposted quit message would be fetched again without end.
      break;
    }
    if (!state.dialog || !win::IsDialogMessage(state.dialog, &m)) {
      win::TranslateMessage(&m);
      win::DispatchMessage(&m);
    }
  }
  const int16_t stop = state.stop;
  // Cleared on reading, so one request is reported once.
  state.stop = 0;
  return stop;
}

void therm_close() {
  if (!state.dialog) return;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x10 is 272
  // ms. The wait handles no messages.
  while (win::GetTickCount() - state.opened_at < kMinimumShowMs) {
  }
  // Enabled before the dialog goes, or Windows could activate another program's window instead of
  // the owner.
  if (state.owner && win::IsWindow(state.owner)) win::EnableWindow(state.owner, win::TRUE);
  const win::HWND dialog = state.dialog;
  // Cleared before DestroyWindow, so calls made while the window is being destroyed find none
  // open.
  state.dialog = 0;
  state.owner = 0;
  if (win::IsWindow(dialog)) win::DestroyWindow(dialog);
  win::SetCursor(win::LoadCursor(0, win::IDC_ARROW));
}
