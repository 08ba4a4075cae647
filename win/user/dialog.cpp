// Dialogs from Win16 dialog templates: reading the template, making the
// dialog, its font and its items, the modal loop and modeless dialogs,
// DefDlgProc, the dialog keys of IsDialogMessage, items by id, tab and group
// walks and dialog units.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// The base units of the system font (VGA Windows 3.1): 8 pixels for 4
// horizontal dialog units, 16 for 8 vertical ones.
constexpr int kBaseX = 8, kBaseY = 16;

// v * num / den rounded half away from zero, as dialog units are scaled.
int mul_div(int v, int num, int den) {
  long long p = static_cast<long long>(v) * num * 2;
  long long q = (p >= 0 ? p + den : p - den) / (2LL * den);
  return static_cast<int>(q);
}

// Dialog units in the units of a dialog's font.
struct Units {
  int x = kBaseX, y = kBaseY;
  int du_x(int v) const { return mul_div(v, x, 4); }
  int du_y(int v) const { return mul_div(v, y, 8); }
};
Units units_of(const DialogData* d) { return d ? Units{d->base_x, d->base_y} : Units{}; }

struct ItemTemplate {
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  DWORD style = 0;
  std::string cls;
  std::string text;
  WORD resource = 0;          // a resource named by number in place of the text (an icon)
  std::vector<uint8_t> data;  // creation data, handed to WM_CREATE
};

struct DialogTemplate {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string cls;  // empty: the dialog class
  std::string caption;
  int point_size = 0;  // DS_SETFONT
  std::string face;
  std::vector<ItemTemplate> items;
};

// Reads the template field by field; any read past the end marks it damaged.
class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  bool ok() const { return ok_; }
  uint8_t byte() {
    if (pos_ >= b_.size()) {
      ok_ = false;
      return 0;
    }
    return b_[pos_++];
  }
  WORD word() { return static_cast<WORD>(byte() | (byte() << 8)); }
  DWORD dword() {
    DWORD lo = word();
    return lo | (static_cast<DWORD>(word()) << 16);
  }
  std::string text() {
    std::string s;
    for (uint8_t c = byte(); ok_ && c != 0; c = byte()) s += static_cast<char>(c);
    return s;
  }
  // A menu or class field: 0 none, 0xFF and a number, or a name.
  std::string name_or_ordinal() {
    uint8_t first = byte();
    if (first == 0) return {};
    // Appended rather than built with operator+, which the optimiser warns
    // about wrongly.
    std::string out(1, first == 0xFF ? '#' : static_cast<char>(first));
    out += first == 0xFF ? std::to_string(word()) : text();
    return out;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
  bool ok_ = true;
};

bool parse_template(const std::vector<uint8_t>& bytes, DialogTemplate* t) {
  static const char* const kClasses[] = {"BUTTON",  "EDIT",      "STATIC",
                                         "LISTBOX", "SCROLLBAR", "COMBOBOX"};
  TemplateReader in(bytes);
  t->style = in.dword();
  int count = in.byte();
  t->x = static_cast<int16_t>(in.word());
  t->y = static_cast<int16_t>(in.word());
  t->cx = static_cast<int16_t>(in.word());
  t->cy = static_cast<int16_t>(in.word());
  in.name_or_ordinal();  // a menu: the dialog is made without it (the player's dialogs have none)
  t->cls = in.name_or_ordinal();
  t->caption = in.text();
  if (t->style & DS_SETFONT) {
    t->point_size = static_cast<int16_t>(in.word());
    t->face = in.text();
  }
  for (int i = 0; i < count && in.ok(); ++i) {
    ItemTemplate it;
    it.x = static_cast<int16_t>(in.word());
    it.y = static_cast<int16_t>(in.word());
    it.cx = static_cast<int16_t>(in.word());
    it.cy = static_cast<int16_t>(in.word());
    it.id = in.word();
    it.style = in.dword();
    uint8_t c = in.byte();
    if (c >= 0x80 && c <= 0x85) {
      it.cls = kClasses[c - 0x80];
    } else if (c >= 0x80 || c == 0) {
      return false;  // no such predefined class
    } else {
      it.cls.assign(1, static_cast<char>(c));
      it.cls += in.text();
    }
    if (uint8_t first = in.byte(); first == 0xFF) {
      it.resource = in.word();
    } else if (first != 0) {
      it.text.assign(1, static_cast<char>(first));
      it.text += in.text();
    }
    for (int n = in.byte(); n > 0 && in.ok(); --n) it.data.push_back(in.byte());
    t->items.push_back(std::move(it));
  }
  return in.ok();
}

bool load_template(HINSTANCE instance, LPCSTR name, DialogTemplate* t) {
  HRSRC r = FindResource(instance, name, MAKEINTRESOURCE(RT_DIALOG));
  if (!r) return false;
  HGLOBAL loaded = LoadResource(instance, r);
  if (!loaded) return false;
  const auto* p = static_cast<const uint8_t*>(LockResource(loaded));
  std::vector<uint8_t> bytes;
  if (p) bytes.assign(p, p + SizeofResource(instance, r));
  UnlockResource(loaded);
  FreeResource(loaded);
  return p && parse_template(bytes, t);
}

// Where the dialog moves the focus, a control that answers EM_SETSEL has
// its whole text selected first, so typing replaces it.
void select_all_of(HWND control) {
  if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessage(control, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}
void dialog_focus(HWND control) {
  select_all_of(control);
  if (IsWindow(control)) SetFocus(control);
}

std::string label_of(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
  return cp1252_to_utf8(name);
}

int screen_width() { return GetSystemMetrics(SM_CXSCREEN); }
int screen_height() { return GetSystemMetrics(SM_CYSCREEN); }

// The template's font through the drawing side, and its units; the system
// font's when there is none or it cannot be made.
void make_font(const DialogTemplate& t, DialogData* data) {
  DialogFontFn fn = st().dialog_font;
  if (!(t.style & DS_SETFONT) || !fn) return;
  DialogFont f;
  if (!fn(t.point_size, t.face.c_str(), &f) || !f.font) return;
  if (f.base_x <= 0 || f.base_y <= 0) {
    if (st().gdi_delete) st().gdi_delete(f.font);
    return;
  }
  data->font = f.font;
  data->base_x = f.base_x;
  data->base_y = f.base_y;
}

// Makes the dialog window (hidden) and its items and sends WM_INITDIALOG;
// *out holds the window as soon as it exists. A modeless dialog's window
// takes `owned`, its state. 0 when something cannot be made.
HWND create_dialog(HINSTANCE instance, const DialogTemplate& t, HWND owner, DialogData* data,
                   LPARAM param, HWND* out, std::unique_ptr<DialogData> owned = nullptr) {
  const char* cls = t.cls.empty() ? "#32770" : t.cls.c_str();
  Class* c = class_find(cls);
  if (!c || c->wc.cbWndExtra < DLGWINDOWEXTRA) return 0;
  make_font(t, data);
  // Owned by the window from the moment it exists; freed here before that.
  struct FontGuard {
    uint32_t font;
    ~FontGuard() {
      if (font && st().gdi_delete) st().gdi_delete(font);
    }
  } font_guard{data->font};
  Units u = units_of(data);
  DWORD style = t.style & ~(WS_VISIBLE | WS_CHILD);
  DWORD ex_style = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  RECT frame{0, 0, clamp16(u.du_x(t.cx)), clamp16(u.du_y(t.cy))};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int x, y;
  if (t.style & DS_CENTER) {
    x = (screen_width() - width) / 2;
    y = (screen_height() - height) / 2;
  } else {
    POINT origin{0, 0};
    if (owner && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
    x = origin.x + u.du_x(t.x) + frame.left;
    y = origin.y + u.du_y(t.y) + frame.top;
  }
  x = std::max(0, std::min(x, screen_width() - width));
  y = std::max(0, std::min(y, screen_height() - height));
  HWND h = CreateWindowEx(ex_style, cls, t.caption.c_str(), style, x, y, width, height, owner, 0,
                          instance, nullptr);
  *out = h;
  Window* w = wnd(h);
  if (!w) return 0;
  w->own_font = font_guard.font;
  font_guard.font = 0;
  w->dialog = data;
  if (owned) w->modeless = std::move(owned);
  WPARAM font = static_cast<WPARAM>(data->font);
  if (font) SendMessage(h, WM_SETFONT, font, 0);
  for (const ItemTemplate& it : t.items) {
    if (!wnd(h)) return 0;
    void* create_data = it.data.empty() ? nullptr : const_cast<uint8_t*>(it.data.data());
    HWND item = CreateWindowEx(0, it.cls.c_str(), it.text.c_str(), it.style | WS_CHILD,
                               u.du_x(it.x), u.du_y(it.y), u.du_x(it.cx), u.du_y(it.cy), h,
                               static_cast<HMENU>(it.id), instance, create_data);
    if (!item || !wnd(h)) {
      if (wnd(h)) DestroyWindow(h);
      return 0;
    }
    if (font) SendMessage(item, WM_SETFONT, font, 0);
    // An icon static named by its icon's number.
    if (it.resource && same_name(it.cls, "STATIC") && (it.style & 0x0F) == SS_ICON)
      if (HICON icon = LoadIcon(instance, MAKEINTRESOURCE(it.resource)))
        SendMessage(item, STM_SETICON, static_cast<WPARAM>(icon), 0);
  }
  if (!wnd(h)) return 0;
  HWND first = next_tab_item(h, 0, false);
  LRESULT focus = SendMessage(h, WM_INITDIALOG, static_cast<WPARAM>(first), param);
  if (!wnd(h)) return 0;
  if (focus && wnd(first) && IsChild(h, first)) {
    // Selected now; focused now or when the dialog is first activated.
    select_all_of(first);
    if (!wnd(h) || !wnd(first)) return wnd(h) ? h : 0;
    data->focus = first;
    if (GetActiveWindow() == h) SetFocus(first);
  }
  return wnd(h) ? h : 0;
}

std::string caption_of(HWND h, const std::string& fallback) {
  Window* w = wnd(h);
  return cp1252_to_utf8(w ? w->text : fallback);
}

// The child of the dialog that holds hwnd (hwnd itself or one of its parents).
HWND dialog_child(HWND dialog, HWND hwnd) {
  for (Window* w = wnd(hwnd); w; w = wnd(w->parent))
    if (w->parent == dialog) return w->hwnd;
  return 0;
}

bool can_take_focus(HWND h) {
  Window* w = wnd(h);
  return w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The next (or previous) enabled and visible control of the group of
// `control`, a direct child of the dialog, wrapping within the group; the
// control itself when no other qualifies.
HWND group_item(HWND dialog, HWND control, bool back) {
  Window* d = wnd(dialog);
  if (!d) return 0;
  // The Z order: the template's unless the program moved a control
  // (BringWindowToTop).
  const std::vector<HWND>& list = d->children;
  auto at = std::find(list.begin(), list.end(), control);
  if (at == list.end()) return 0;
  auto grouped = [](HWND h) {
    Window* w = wnd(h);
    return w && (w->style & WS_GROUP);
  };
  size_t i = static_cast<size_t>(at - list.begin());
  size_t first = i;
  while (first > 0 && !grouped(list[first])) --first;
  size_t end = i + 1;
  while (end < list.size() && !grouped(list[end])) ++end;
  size_t n = end - first;
  for (size_t k = 1; k < n; ++k) {
    size_t j = back ? first + (i - first + n - k) % n : first + (i - first + k) % n;
    Window* w = wnd(list[j]);
    if (w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return list[j];
  }
  return control;
}

// The control that gets the focus when the dialog becomes active.
HWND focus_target(HWND dialog, const DialogData* d) {
  if (d && d->focus && IsChild(dialog, d->focus) && IsWindowEnabled(d->focus) &&
      IsWindowVisible(d->focus))
    return d->focus;
  return next_tab_item(dialog, 0, false);
}

LRESULT default_button_code(HWND control) {
  return SendMessage(control, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

// The command of a dialog key, as the button with that id would send it.
void key_command(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control && !IsWindowEnabled(control)) {
    MessageBeep(0);
    return;
  }
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id),
              MAKELPARAM(static_cast<WORD>(control), BN_CLICKED));
}

// A push button of the layer's "BUTTON" class (BS_PUSHBUTTON or
// BS_DEFPUSHBUTTON).
bool is_push_button(HWND h) {
  Window* w = wnd(h);
  return w && w->cls && same_name(w->cls->name, "BUTTON") && (w->style & 0x0F) <= BS_DEFPUSHBUTTON;
}

// Makes `target` (0: none) the one push button of the dialog that is drawn
// with the thick frame and answers DLGC_DEFPUSHBUTTON.
void show_default(HWND dialog, HWND target) {
  Window* d = wnd(dialog);
  if (!d) return;
  for (HWND c : d->children) {
    if (!is_push_button(c)) continue;
    Window* w = wnd(c);
    DWORD kind = c == target ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((w->style & 0x0F) == kind) continue;
    w->style = (w->style & ~DWORD{0x0F}) | kind;
    InvalidateRect(c, nullptr, FALSE);
  }
}

// The letter after a text's "&" ("&&" is a plain "&"), in upper case; 0
// without one.
int mnemonic_of(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return std::toupper(static_cast<unsigned char>(text[i + 1]));
    ++i;
  }
  return 0;
}

// A character, or Alt and a character, that the "&" of a visible, enabled
// push button or static text marks: the button is pressed, or the focus
// goes to the tab stop after the static text. The search starts after the
// focus control, so the same letter again goes on to the next control that
// has it. False when the focus control wants the character or none has it.
bool dialog_mnemonic(HWND dialog, MSG* msg) {
  if (msg->wParam <= ' ' || msg->wParam > 0xFF) return false;
  if (msg->message == WM_CHAR) {
    LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, FarPtr(msg));
    if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) return false;
  }
  Window* d = wnd(dialog);
  if (!d) return true;
  if (d->children.empty()) return false;
  int letter = std::toupper(static_cast<unsigned char>(msg->wParam));
  // A copy: a control may make or end a sibling while it is asked.
  const std::vector<HWND> list = d->children;
  auto at = std::find(list.begin(), list.end(), dialog_child(dialog, GetFocus()));
  size_t start = at == list.end() ? list.size() - 1 : static_cast<size_t>(at - list.begin());
  for (size_t k = 1; k <= list.size(); ++k) {
    HWND c = list[(start + k) % list.size()];
    Window* w = wnd(c);
    if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
    LRESULT code = SendMessage(c, WM_GETDLGCODE, 0, 0);
    if (!wnd(dialog)) return true;
    if (!(w = wnd(c))) continue;
    bool label = (code & DLGC_STATIC) != 0;
    if (!label && !(code & DLGC_BUTTON)) continue;
    if (label && ((w->style & SS_NOPREFIX) || (w->style & 0x0F) == SS_ICON)) continue;
    if (mnemonic_of(w->text) != letter) continue;
    if (label) {
      if (HWND next = next_tab_item(dialog, c, false)) SetFocus(next);
      return true;
    }
    // A push button is pressed where the focus is; another button takes
    // the focus first, as a click would give it.
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(c);
    if (wnd(dialog) && wnd(c))
      SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(w->id),
                  MAKELPARAM(static_cast<WORD>(c), BN_CLICKED));
    return true;
  }
  return false;
}

// Carries out a dialog key; false when the key is not one, or the focus
// control wants it.
bool dialog_key(HWND dialog, MSG* msg) {
  WPARAM vk = msg->wParam;
  bool arrow = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN;
  if (vk != VK_TAB && vk != VK_ESCAPE && vk != VK_RETURN && !arrow) return false;
  LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, vk, FarPtr(msg));
  if (code & DLGC_WANTALLKEYS) return false;
  if (!wnd(dialog)) return true;
  if (arrow) {
    if (code & DLGC_WANTARROWS) return false;
    HWND focus = dialog_child(dialog, GetFocus());
    if (!focus) return false;
    HWND next = group_item(dialog, focus, vk == VK_LEFT || vk == VK_UP);
    if (next && next != focus) dialog_focus(next);
    return true;
  }
  switch (vk) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return false;
      HWND next = next_tab_item(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
      if (next) dialog_focus(next);
      return true;
    }
    case VK_ESCAPE:
      key_command(dialog, IDCANCEL);
      return true;
    default: {
      HWND focus = dialog_child(dialog, GetFocus());
      int id = IDOK;
      if (focus && default_button_code(focus)) {
        id = GetDlgCtrlID(focus);
      } else {
        // A copy: a control may make or end a sibling while it is asked.
        const std::vector<HWND> children = wnd(dialog)->children;
        for (HWND c : children) {
          if (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
            id = GetDlgCtrlID(c);
            break;
          }
          if (!wnd(dialog)) return true;
        }
      }
      key_command(dialog, id);
      return true;
    }
  }
}

}  // namespace

void dialog_button_focus(HWND button, HWND other, bool gained) {
  Window* b = wnd(button);
  if (!b || !is_push_button(button)) return;
  HWND dialog = b->parent;
  Window* d = wnd(dialog);
  if (!d || !d->dialog) return;
  DialogData* data = d->dialog;
  if (data->default_id < 0) {
    data->default_id = 0;
    for (HWND c : d->children) {
      Window* w = wnd(c);
      if (is_push_button(c) && (w->style & 0x0F) == BS_DEFPUSHBUTTON) {
        data->default_id = w->id;
        break;
      }
    }
  }
  if (gained) {
    show_default(dialog, button);
    return;
  }
  // The focus leaves the push buttons for another control of the dialog:
  // the first default is back. Gone out of the dialog, the frame stays.
  HWND to = dialog_child(dialog, other);
  if (!to || is_push_button(to)) return;
  HWND first = data->default_id ? GetDlgItem(dialog, data->default_id) : 0;
  show_default(dialog, is_push_button(first) ? first : 0);
}

HWND next_tab_item(HWND dialog, HWND from, bool back) {
  Window* d = wnd(dialog);
  if (!d) return 0;
  std::vector<HWND> list = d->children;  // the Z order (the template's unless moved)
  if (back) std::reverse(list.begin(), list.end());
  HWND current = dialog_child(dialog, from);
  auto at = std::find(list.begin(), list.end(), current);
  if (at == list.end()) {
    for (HWND h : list)
      if (can_take_focus(h)) return h;
    return 0;
  }
  size_t start = static_cast<size_t>(at - list.begin());
  for (size_t i = 1; i <= list.size(); ++i) {
    HWND h = list[(start + i) % list.size()];
    if (can_take_focus(h)) return h;
  }
  return 0;
}

}  // namespace user

using namespace user;

int DialogBox(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, template_name, owner, proc, 0);
}

int DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                   LPARAM param) {
  std::string label = template_name ? label_of(template_name) : "0";
  DialogTemplate t;
  if (!template_name || !load_template(instance, template_name, &t)) {
    trace("window", "dialog " + label + ": no template");
    return -1;
  }
  if (owner && !wnd(owner)) owner = 0;
  HWND top_owner = root_of(owner);
  DialogData data;
  data.proc = proc;
  data.label = label;
  HWND h = 0;
  // An exception from a procedure leaves no dialog behind and the owner enabled.
  OnUnwind cleanup([&data, &h] {
    if (Window* o = wnd(data.disabled_owner)) {
      o->style &= ~WS_DISABLED;
      geometry_changed();
    }
    if (Window* w = wnd(h)) {
      w->dialog = nullptr;
      destroy_quietly(h);
    }
  });
  if (!create_dialog(instance, t, top_owner, &data, param, &h)) {
    if (wnd(h)) DestroyWindow(h);
    trace("window", "dialog " + label + ": cannot be made");
    return -1;
  }
  trace("window", "dialog " + label + " \"" + caption_of(h, t.caption) + "\"");
  if (top_owner && IsWindowEnabled(top_owner) && !data.ended) {
    EnableWindow(top_owner, FALSE);
    data.disabled_owner = top_owner;
  }
  if (!data.ended && wnd(h)) {
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
  }
  while (!data.ended && wnd(h)) {
    MSG m;
    if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (data.ended || !wnd(h)) break;
      // Headless, and the script is over: no input can come, so the dialog
      // ends even while timers run (a clock's or a plug-in's timer would
      // move the virtual clock on for ever).
      if (nothing_can_come()) {
        EndDialog(h, IDCANCEL);
        break;
      }
      wait_for_events();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      EndDialog(h, IDCANCEL);
      break;
    }
    if (!IsDialogMessage(h, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  int result = data.ended ? data.result : IDCANCEL;
  trace("window",
        "end dialog " + label + " \"" + caption_of(h, t.caption) + "\" " + std::to_string(result));
  if (HWND o = data.disabled_owner) {
    data.disabled_owner = 0;
    EnableWindow(o, TRUE);
  }
  if (wnd(h)) DestroyWindow(h);
  return result;
}

BOOL EndDialog(HWND dialog, int result) {
  Window* w = wnd(dialog);
  if (!w || !w->dialog) return FALSE;
  DialogData* d = w->dialog;
  d->ended = true;
  d->result = result;
  // The owner is back before the dialog goes, so that it becomes active.
  if (HWND o = d->disabled_owner) {
    d->disabled_owner = 0;
    EnableWindow(o, TRUE);
  }
  if (wnd(dialog)) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  Window* w = wnd(dialog);
  if (!w) return 0;
  if (w->dialog && w->dialog->proc) {
    BOOL handled = w->dialog->proc(dialog, message, wp, lp);
    if (message == WM_INITDIALOG || handled) return handled;
    if (!(w = wnd(dialog))) return 0;
  }
  DialogData* d = w->dialog;
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;  // without a procedure: the focus to the first tab stop
    case WM_ACTIVATE:
      if (wp == WA_INACTIVE) {
        if (d && IsChild(dialog, GetFocus())) d->focus = GetFocus();
      } else if (!IsIconic(dialog)) {
        HWND target = focus_target(dialog, d);
        SetFocus(target ? target : dialog);
      }
      return 0;
    case WM_SETFOCUS:
      if (HWND target = focus_target(dialog, d)) SetFocus(target);
      return 0;
    case WM_SETFONT:
      if (d) d->font = wp;
      return 0;
    case WM_GETFONT:
      return d ? static_cast<LRESULT>(d->font) : 0;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      PostMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(static_cast<WORD>(cancel), BN_CLICKED));
      return 0;
    }
    default:
      return DefWindowProc(dialog, message, wp, lp);
  }
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !wnd(dialog) || !in_subtree(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN && dialog_key(dialog, msg)) return TRUE;
  if ((msg->message == WM_CHAR || msg->message == WM_SYSCHAR) && dialog_mnemonic(dialog, msg))
    return TRUE;
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* d = wnd(dialog);
  if (!d) return 0;
  for (HWND c : d->children)
    if (Window* cw = wnd(c); cw && cw->id == static_cast<WORD>(id)) return c;
  return 0;
}

int GetDlgCtrlID(HWND control) {
  Window* w = wnd(control);
  return w && w->parent ? w->id : 0;
}

void SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  if (HWND item = GetDlgItem(dialog, id)) SetWindowText(item, text);
}

int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  HWND item = GetDlgItem(dialog, id);
  return item ? GetWindowText(item, buffer, size) : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessage(item, message, wParam, lParam) : 0;
}

void MapDialogRect(HWND dialog, RECT* rect) {
  Window* w = wnd(dialog);
  if (!rect || !w) return;
  Units u = units_of(w->dialog);
  *rect = {clamp16(u.du_x(rect->left)), clamp16(u.du_y(rect->top)), clamp16(u.du_x(rect->right)),
           clamp16(u.du_y(rect->bottom))};
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(kBaseX, kBaseY)); }

void user_set_dialog_font_fn(DialogFontFn fn) { st().dialog_font = fn; }

HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, template_name, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                       LPARAM param) {
  std::string label = template_name ? label_of(template_name) : "0";
  DialogTemplate t;
  if (!template_name || !load_template(instance, template_name, &t)) {
    trace("window", "dialog " + label + ": no template");
    return 0;
  }
  if (owner && !wnd(owner)) owner = 0;
  auto owned = std::make_unique<DialogData>();
  DialogData* data = owned.get();
  data->proc = proc;
  data->label = label;
  HWND h = 0;
  // An exception from a procedure leaves no dialog behind.
  OnUnwind cleanup([&h] {
    if (wnd(h)) destroy_quietly(h);
  });
  if (!create_dialog(instance, t, root_of(owner), data, param, &h, std::move(owned))) {
    if (wnd(h)) DestroyWindow(h);
    trace("window", "dialog " + label + ": cannot be made");
    return 0;
  }
  trace("window", "dialog " + label + " \"" + caption_of(h, t.caption) + "\"");
  if ((t.style & WS_VISIBLE) && wnd(h) && !data->ended) {
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
  }
  return wnd(h) ? h : 0;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  if (!wnd(dialog)) return 0;
  HWND child = dialog_child(dialog, control);
  return child ? group_item(dialog, child, previous != FALSE) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  return next_tab_item(dialog, control, previous != FALSE);
}

}  // namespace win
