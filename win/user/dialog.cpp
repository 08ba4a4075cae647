// Modal dialogs from Win16 dialog templates: reading the template, making
// the dialog and its items, the modal loop, DefDlgProc, the dialog keys of
// IsDialogMessage, items by id and dialog units.
#include <algorithm>
#include <cstring>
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

int du_x(int v) { return v * kBaseX / 4; }
int du_y(int v) { return v * kBaseY / 8; }

struct ItemTemplate {
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  DWORD style = 0;
  std::string cls;
  std::string text;
  std::vector<uint8_t> data;  // creation data, handed to WM_CREATE
};

struct DialogTemplate {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string cls;  // empty: the dialog class
  std::string caption;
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
  in.name_or_ordinal();  // a menu: the layer has no menus yet
  t->cls = in.name_or_ordinal();
  t->caption = in.text();
  if (t->style & DS_SETFONT) {
    in.word();  // the point size and face: no fonts yet, the system font's units apply
    in.text();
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
      in.word();  // a resource by number (an icon): no text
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

std::string label_of(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
  return cp1252_to_utf8(name);
}

int screen_width() { return GetSystemMetrics(SM_CXSCREEN); }
int screen_height() { return GetSystemMetrics(SM_CYSCREEN); }

// Makes the dialog window (hidden) and its items and sends WM_INITDIALOG;
// *out holds the window as soon as it exists. 0 when something cannot be made.
HWND create_dialog(HINSTANCE instance, const DialogTemplate& t, HWND owner, DialogData* data,
                   LPARAM param, HWND* out) {
  const char* cls = t.cls.empty() ? "#32770" : t.cls.c_str();
  Class* c = class_find(cls);
  if (!c || c->wc.cbWndExtra < DLGWINDOWEXTRA) return 0;
  DWORD style = t.style & ~(WS_VISIBLE | WS_CHILD);
  DWORD ex_style = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  RECT frame{0, 0, clamp16(du_x(t.cx)), clamp16(du_y(t.cy))};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int x, y;
  if (t.style & DS_CENTER) {
    x = (screen_width() - width) / 2;
    y = (screen_height() - height) / 2;
  } else {
    POINT origin{0, 0};
    if (owner && !(t.style & DS_ABSALIGN)) ClientToScreen(owner, &origin);
    x = origin.x + du_x(t.x) + frame.left;
    y = origin.y + du_y(t.y) + frame.top;
  }
  x = std::max(0, std::min(x, screen_width() - width));
  y = std::max(0, std::min(y, screen_height() - height));
  HWND h = CreateWindowEx(ex_style, cls, t.caption.c_str(), style, x, y, width, height, owner, 0,
                          instance, nullptr);
  *out = h;
  Window* w = wnd(h);
  if (!w) return 0;
  w->dialog = data;
  for (const ItemTemplate& it : t.items) {
    void* create_data = it.data.empty() ? nullptr : const_cast<uint8_t*>(it.data.data());
    HWND item = CreateWindowEx(0, it.cls.c_str(), it.text.c_str(), it.style | WS_CHILD, du_x(it.x),
                               du_y(it.y), du_x(it.cx), du_y(it.cy), h, static_cast<HMENU>(it.id),
                               instance, create_data);
    if (!item || !wnd(h)) {
      DestroyWindow(h);
      return 0;
    }
  }
  HWND first = next_tab_item(h, 0, false);
  LRESULT focus = SendMessage(h, WM_INITDIALOG, static_cast<WPARAM>(first), param);
  if (!wnd(h)) return 0;
  if (focus && wnd(first) && IsChild(h, first)) {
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

// Carries out a dialog key; false when the key is not one, or the focus
// control wants it.
bool dialog_key(HWND dialog, MSG* msg) {
  WPARAM vk = msg->wParam;
  if (vk != VK_TAB && vk != VK_ESCAPE && vk != VK_RETURN) return false;
  LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, vk, FarPtr(msg));
  if (code & DLGC_WANTALLKEYS) return false;
  if (!wnd(dialog)) return true;
  switch (vk) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return false;
      HWND next = next_tab_item(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
      if (next) SetFocus(next);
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
        for (HWND c : wnd(dialog)->children) {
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

HWND next_tab_item(HWND dialog, HWND from, bool back) {
  Window* d = wnd(dialog);
  if (!d) return 0;
  std::vector<HWND> list = d->children;  // template order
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
      if (nothing_can_come() && st().timers.empty()) {
        EndDialog(h, IDCANCEL);  // headless, and the script is over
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
  if (!rect || !wnd(dialog)) return;
  *rect = {clamp16(du_x(rect->left)), clamp16(du_y(rect->top)), clamp16(du_x(rect->right)),
           clamp16(du_y(rect->bottom))};
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(kBaseX, kBaseY)); }

}  // namespace win

namespace win {

HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(instance, template_name, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return 0; }

HWND GetNextDlgGroupItem(HWND, HWND control, BOOL) { return control; }

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  return user::next_tab_item(dialog, control, previous != FALSE);
}

}  // namespace win
