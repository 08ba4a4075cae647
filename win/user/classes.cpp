// Window classes: registered by name (compared without regard to case) or
// found by their atom, with class extra bytes.
#include <cstring>

#include "win/kernel/codepage.h"
#include "win/user/internal.h"

namespace win {
namespace user {

// Folds both names a byte at a time through code page 1252, so "Button" equals "BUTTON". The
// length test comes first because the loop indexes b by a's size.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (cp1252_upper(static_cast<uint8_t>(a[i])) != cp1252_upper(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

// The name is either a string or an atom carried in the pointer value. The IS_INTRESOURCE test
// must precede any string access, as an atom is not an address that can be read. The result stays
// owned by the class list and is good until the class is unregistered.
Class* class_find(LPCSTR name) {
  if (!name) return nullptr;
  for (auto& c : st().classes) {
    if (IS_INTRESOURCE(name) ? c->atom == reinterpret_cast<uintptr_t>(name)
                             : same_name(c->name, name))
      return c.get();
  }
  return nullptr;
}

namespace {

Class* class_of(HWND hwnd) {
  Window* w = wnd(hwnd);
  return w ? w->cls : nullptr;
}

// Rejecting a negative index first keeps the cast to size_t from turning it into a huge offset.
// With 4 extra bytes and size 2, index 2 fits (2 + 2 <= 4) and index 3 does not.
bool extra_ok(const std::vector<uint8_t>& extra, int index, int size) {
  return index >= 0 && static_cast<size_t>(index) + static_cast<size_t>(size) <= extra.size();
}

}  // namespace

// Low byte first: bytes 34 12 (hex) read as 0x1234. Out of range reads give 0, the same as a
// stored zero.
WORD extra_word(const std::vector<uint8_t>& extra, int index) {
  if (!extra_ok(extra, index, 2)) return 0;
  return static_cast<WORD>(extra[index] | (extra[index + 1] << 8));
}

LONG extra_long(const std::vector<uint8_t>& extra, int index) {
  if (!extra_ok(extra, index, 4)) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | extra[static_cast<size_t>(index + i)];
  return static_cast<LONG>(v);
}

// Writes low byte first, the order extra_word and extra_long read. A value that does not fit
// wholly changes nothing.
bool set_extra(std::vector<uint8_t>& extra, int index, uint32_t value, int size) {
  if (!extra_ok(extra, index, size)) return false;
  for (int i = 0; i < size; ++i) extra[static_cast<size_t>(index + i)] = (value >> (8 * i)) & 0xFF;
  return true;
}

}  // namespace user

using namespace user;

ATOM RegisterClass(const WNDCLASS* wc) {
  // The order matters: the name's first character is read only once it is known to be neither null
  // nor an atom.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName || wc->cbClsExtra < 0 || wc->cbWndExtra < 0)
    return 0;
  if (class_find(wc->lpszClassName)) return 0;
  auto c = std::make_unique<Class>();
  c->name = wc->lpszClassName;
  bool has_menu_name = wc->lpszMenuName != nullptr;
  bool menu_is_id = has_menu_name && IS_INTRESOURCE(wc->lpszMenuName);
  if (has_menu_name && !menu_is_id) c->menu_name = wc->lpszMenuName;
  c->wc = *wc;
  // The copied structure still points at the caller's strings, so it is turned to the class's own.
  // These pointers hold while the list grows, because the Class stays put on the heap. A menu
  // given as an id keeps its value.
  c->wc.lpszClassName = c->name.c_str();
  if (has_menu_name && !menu_is_id) c->wc.lpszMenuName = c->menu_name.c_str();
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  c->atom = st().next_atom++;
  // Taken before the move below, which leaves c null.
  ATOM atom = c->atom;
  st().classes.push_back(std::move(c));
  return atom;
}

BOOL UnregisterClass(LPCSTR name, HINSTANCE) {
  Class* c = class_find(name);
  // Windows point straight at their class, so one still in use must stay.
  if (!c || c->windows > 0) return FALSE;
  auto& classes = st().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    if (it->get() == c) {
      classes.erase(it);
      break;
    }
  }
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR name, WNDCLASS* out) {
  Class* c = class_find(name);
  if (!c) return FALSE;
  // A null out merely asks whether the class exists. The copy's name pointers lead into the
  // class's storage and end with it.
  if (out) *out = c->wc;
  return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size) {
  Class* c = class_of(hwnd);
  if (!c || !buffer || size <= 0) return 0;
  // One byte is kept for the NUL: "Button" with size 4 gives "But" and returns 3.
  size_t n = std::min(c->name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, c->name.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

WORD GetClassWord(HWND hwnd, int index) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  switch (index) {
    case GCW_HBRBACKGROUND:
      return static_cast<WORD>(c->wc.hbrBackground);
    case GCW_HCURSOR:
      return static_cast<WORD>(c->wc.hCursor);
    case GCW_HICON:
      return static_cast<WORD>(c->wc.hIcon);
    case GCW_HMODULE:
      return static_cast<WORD>(c->wc.hInstance);
    case GCW_CBWNDEXTRA:
      return static_cast<WORD>(c->wc.cbWndExtra);
    case GCW_CBCLSEXTRA:
      return static_cast<WORD>(c->wc.cbClsExtra);
    case GCW_STYLE:
      return static_cast<WORD>(c->wc.style);
    case GCW_ATOM:
      return c->atom;
    default:
      return extra_word(c->extra, index);
  }
}

WORD SetClassWord(HWND hwnd, int index, WORD value) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  WORD old = GetClassWord(hwnd, index);
  switch (index) {
    case GCW_HBRBACKGROUND:
      c->wc.hbrBackground = value;
      break;
    case GCW_HCURSOR:
      c->wc.hCursor = value;
      break;
    case GCW_HICON:
      c->wc.hIcon = value;
      break;
    case GCW_STYLE:
      c->wc.style = value;
      break;
    default:
      // Fields readable but not listed above, such as the atom, land here, and their negative
      // index is refused.
      if (!set_extra(c->extra, index, value, 2)) return 0;
  }
  return old;
}

LONG GetClassLong(HWND hwnd, int index) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  if (index == GCL_WNDPROC) return wndproc_to_long(c->wc.lpfnWndProc);
  return extra_long(c->extra, index);
}

LONG SetClassLong(HWND hwnd, int index, LONG value) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  LONG old = GetClassLong(hwnd, index);
  if (index == GCL_WNDPROC) {
    WNDPROC proc = wndproc_from_long(value);
    // Refused before the store, so the class keeps its old procedure.
    if (!proc) return 0;
    c->wc.lpfnWndProc = proc;
    return old;
  }
  return set_extra(c->extra, index, static_cast<uint32_t>(value), 4) ? old : 0;
}

}  // namespace win
