// The clipboard: process-local, owning what it is given, its text bridged to
// the host's clipboard where the backend shares one.
#include <cstring>
#include <string>

#include "win/host/backend.h"
#include "win/kernel/codepage.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// Callers test trace_on("window") first: the line is built only for the channel.
void note(const std::string& what) { trace("window", "clipboard " + what); }

void free_contents(Clipboard& c) {
  if (c.text) GlobalFree(c.text);
  GdiDeleteFn del = st().gdi_delete;
  if (del && c.bitmap) del(c.bitmap);
  if (del && c.palette) del(c.palette);
  c.text = 0;
  c.bitmap = c.palette = 0;
}

// The length of the block's text: up to its NUL, never past its size.
size_t text_length(const char* p, size_t size) {
  const void* nul = std::memchr(p, 0, size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : size;
}

// The block's text up to its NUL, never past its size.
std::string block_text(HGLOBAL h) {
  const auto* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return {};
  std::string out(p, text_length(p, GlobalSize(h)));
  GlobalUnlock(h);
  return out;
}

// The host's text as a CF_TEXT block: code page 1252, lines ended by CR LF.
HGLOBAL text_block(const std::string& utf8) {
  std::string cp, text;
  utf8_to_cp1252(utf8, cp);  // what 1252 cannot hold becomes '?'
  text.reserve(cp.size() + cp.size() / 8 + 1);
  for (size_t i = 0; i < cp.size(); ++i) {
    if (cp[i] == '\n' && (i == 0 || cp[i - 1] != '\r')) text += '\r';
    text += cp[i];
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(text.size() + 1));
  auto* p = static_cast<char*>(GlobalLock(h));
  if (!p) return 0;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  GlobalUnlock(h);
  return h;
}

// A text another program put on the host's clipboard since the last look
// replaces what the clipboard holds.
void take_host_text() {
  State& s = st();
  Clipboard& c = s.clipboard;
  std::string utf8;
  if (!s.backend || !s.backend->clipboard_text(utf8) || utf8 == c.host_seen) return;
  c.host_seen = utf8;
  free_contents(c);
  if (utf8.empty()) return;
  c.text = text_block(utf8);
  // The block holds its text and the NUL, no more.
  if (c.text && trace_on("window")) note("host text " + std::to_string(GlobalSize(c.text) - 1));
}

// What a closing leaves on the clipboard goes to the host's: its text, or
// none (lines ended by LF there). Remembered as the host's only when the host
// took it: a failed write must not make the next look take the host's older
// text for this one's and keep it, nor this one for the host's.
void give_host_text() {
  State& s = st();
  Clipboard& c = s.clipboard;
  if (!s.backend) return;
  std::string cp = c.text ? block_text(c.text) : std::string(), lf;
  lf.reserve(cp.size());
  for (size_t i = 0; i < cp.size(); ++i)
    if (!(cp[i] == '\r' && i + 1 < cp.size() && cp[i + 1] == '\n')) lf += cp[i];
  std::string utf8 = cp1252_to_utf8(lf);
  if (s.backend->set_clipboard_text(utf8)) c.host_seen = utf8;
}

}  // namespace

void clipboard_forget_window(HWND hwnd) {
  Clipboard& c = st().clipboard;
  if (!hwnd) return;
  // Held open by a window that is gone, it would stay shut to everyone.
  if (c.open && c.opener == hwnd) CloseClipboard();
}

void clipboard_reset() {
  free_contents(st().clipboard);
  st().clipboard = Clipboard{};
}

}  // namespace user

using namespace user;

void user_set_gdi_delete_fn(GdiDeleteFn fn) {
  State& s = st();
  s.gdi_delete = fn;
  if (!fn) s.clipboard.bitmap = s.clipboard.palette = 0;
}

BOOL OpenClipboard(HWND hwnd) {
  Clipboard& c = st().clipboard;
  if (hwnd && !wnd(hwnd)) return FALSE;
  if (c.open) return c.opener == hwnd ? TRUE : FALSE;
  take_host_text();
  c.open = true;
  c.opener = hwnd;
  c.changed = false;
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = st().clipboard;
  if (!c.open) return FALSE;
  c.open = false;
  c.opener = 0;
  if (c.changed) give_host_text();
  c.changed = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = st().clipboard;
  if (!c.open) return FALSE;
  free_contents(c);
  c.changed = true;
  if (trace_on("window")) note("empty");
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Clipboard& c = st().clipboard;
  if (!c.open || !data) return 0;
  switch (format) {
    case CF_TEXT: {
      auto h = static_cast<HGLOBAL>(data);
      if (h != data) return 0;
      // Still locked, the caller could write it after the clipboard took it;
      // discarded, it holds no text.
      if (GlobalFlags(h) & (GMEM_LOCKCOUNT | GMEM_DISCARDED)) return 0;
      const auto* p = static_cast<const char*>(GlobalLock(h));
      if (!p) return 0;
      size_t length = trace_on("window") ? text_length(p, GlobalSize(h)) : 0;
      GlobalUnlock(h);
      if (c.text && c.text != h) GlobalFree(c.text);
      c.text = h;
      if (trace_on("window")) note("text " + std::to_string(length));
      break;
    }
    case CF_BITMAP:
    case CF_PALETTE: {
      HANDLE& held = format == CF_BITMAP ? c.bitmap : c.palette;
      if (held && held != data && st().gdi_delete) st().gdi_delete(held);
      held = data;
      if (trace_on("window")) note(format == CF_BITMAP ? "bitmap" : "palette");
      break;
    }
    default:
      return 0;
  }
  c.changed = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  const Clipboard& c = st().clipboard;
  if (!c.open) return 0;
  switch (format) {
    case CF_TEXT:
      return c.text;
    case CF_BITMAP:
      return c.bitmap;
    case CF_PALETTE:
      return c.palette;
    default:
      return 0;
  }
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Clipboard& c = st().clipboard;
  if (!c.open) take_host_text();
  switch (format) {
    case CF_TEXT:
      return c.text ? TRUE : FALSE;
    case CF_BITMAP:
      return c.bitmap ? TRUE : FALSE;
    case CF_PALETTE:
      return c.palette ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

}  // namespace win
