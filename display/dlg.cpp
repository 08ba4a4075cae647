/*
 * Runs dialogs made from templates on two window classes and turns their window messages into DLG_
 * requests for a handler registered by dialog id. dlg_create sets the id, CreateDialog brings
 * WM_CREATE, and on_create makes the dialog's block and stores its handle in the window bytes.
 * From then on block_of finds that block, event_of builds an event from it, and dlg_dispatch
 * passes the event to the handler. dlg_default_handler holds the usual answers, several of which
 * send further requests or end in dlg_close. The classes must be registered before a dialog is
 * made, and the block lives until WM_NCDESTROY. A handler may destroy its dialog inside a request,
 * so code that goes on afterwards looks up the block or the window again.
 */
#include "display/dlg.h"

#include <array>
#include <cstring>
#include <string>

#include "core/mem/mem.h"
#include "core/mem/mg.h"
#include "core/text/strl.h"
#include "display/alert.h"
#include "display/geom.h"
#include "display/key.h"
#include "display/screen.h"
#include "display/windoid.h"
#include "display/wnd.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"

namespace {

// The framework's record of one dialog window, in one zero-filled block made
// at WM_CREATE; the handler's instance data follows it.
struct DialogBlock {
  // The reference on_nc_destroy hands to mem_free; block_of finds the block through the window
  // bytes instead.
  MemBlockRef self;
  int32_t data_size;    // of the instance data
  // Copied from State::creating_id at WM_CREATE. event_of puts it in the event, and dlg_dispatch
  // picks the handler by it.
  int16_t id;           //
  // Stays 0 until dlg_create stores it after CreateDialog has returned, so requests sent while the
  // controls are made, and the first DLG_QUERY_KIND, carry 0.
  int32_t client_data;  //
  int32_t aux;          // the auxiliary value of dlg_create
  MemBlockRef items;    // the item array (a tagged group)
  win::HWND last_edit;  // the control that last reported focus or a change
  int16_t busy;         // set while a move or size request is handled
  int32_t create_data;  // DLG_CREATE_DATA's block (its handle), freed with the window
  int16_t closing;      // set once the closing sequence (or a failed creation's end) began
};
// The instance data starts on a pointer boundary after the fields.
constexpr int32_t kBlockHead =
    (sizeof(DialogBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

// The largest instance data a handler may ask for.
constexpr int32_t kMaxDataSize = 0x7FFF0000 - kBlockHead;

// The property a window disabled by a dialog holds: that dialog, so that
// only the windows it disabled come back when it goes.
constexpr char kDisabledBy[] = "DlgDisabledBy";

// Window bytes: the standard dialog's, then the block's handle.
constexpr int kBlockOffset = win::DLGWINDOWEXTRA;
// The 4 extra bytes are the slot SetWindowLong writes at kBlockOffset. A class registered with
// fewer would have no room for the handle.
constexpr int16_t kWindowExtra = win::DLGWINDOWEXTRA + 4;

// Handlers sit at id - kFirstId, so id 101 uses slot 1. The array in State takes its size from
// these two bounds and grows with them.
constexpr int16_t kFirstId = 100, kLastId = 102;
constexpr int16_t kTabControl = 500;
constexpr int16_t kAltOk = 99;  // a button that counts as OK

// dlg_is_modal recognises a modal dialog by this class name alone.
constexpr char kModalClass[] = "PGModalDialog";
constexpr char kWoidClass[] = "PGWoidDialog";

// What all dialogs share. creating_id and modal_id are saved and restored around the calls that
// set them, because a handler may open another dialog while one is being made or run.
struct State {
  std::array<DialogHandler, kLastId - kFirstId + 1> handlers{};
  win::HWND active_tool = 0;
  int16_t creating_id = 0;  // the id handed to WM_CREATE of the dialog being made
  int16_t modal_id = 0;     // the template of the modal dialog being run
  win::HFONT dbcs_font = 0;
};
// A local static is built at its first use, so a handler can be registered during static
// initialisation without depending on the order of the source files.
State& st() {
  static State s;
  return s;
}

// Both procedures are declared here because is_framework compares their addresses before their
// bodies appear.
win::LRESULT dlg_class_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam);
win::LRESULT dlg_woid_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                           win::LPARAM lParam);

bool is_framework(win::HWND window);

// Only windows of the two classes hold a block in their bytes.
DialogBlock* block_of(win::HWND dialog) {
  // Window bytes at this offset in a window of another class would belong to that class, so they
  // must not be read as a handle.
  if (!is_framework(dialog)) return nullptr;
  // The handle is kept in the low 16 bits. It is 0 before on_create has stored it and again after
  // on_nc_destroy has cleared it, and callers get null in both cases.
  auto handle = static_cast<win::HGLOBAL>(win::GetWindowLong(dialog, kBlockOffset) & 0xFFFF);
  if (!handle) return nullptr;
  // The block stays locked from its allocation: this lock only finds it.
  void* p = win::GlobalLock(handle);
  win::GlobalUnlock(handle);
  return static_cast<DialogBlock*>(p);
}

// Compares the procedure of the class, not of the window, so a dialog that has been subclassed is
// still recognised.
bool is_framework(win::HWND window) {
  if (!win::IsWindow(window)) return false;
  win::WNDPROC proc = win::wndproc_from_long(win::GetClassLong(window, win::GCL_WNDPROC));
  return proc == dlg_class_proc || proc == dlg_woid_proc;
}

// Holds names of up to 31 characters, longer ones arrive cut. The buffer starts empty, so a call
// that writes nothing gives an empty string, which matches none of the class names tested here.
std::string class_of(win::HWND window) {
  char name[32] = "";
  win::GetClassName(window, name, sizeof name);
  return name;
}

bool same_text(const std::string& a, const char* b) { return strl_icmp(a.c_str(), b) == 0; }

// Without a block the id and client data keep DialogEvent's initial values. Each call builds a
// fresh event, so nothing a handler wrote into an earlier one carries over.
DialogEvent event_of(win::HWND dialog) {
  DialogEvent e;
  e.dialog = dialog;
  if (const DialogBlock* b = block_of(dialog)) {
    e.id = b->id;
    e.client_data = b->client_data;
  }
  return e;
}

// Whether the dialog leaves the other windows enabled.
int32_t query_kind(win::HWND dialog) {
  DialogEvent e = event_of(dialog);
  return dlg_dispatch(DLG_QUERY_KIND, &e);
}

// Packs x into the low word and y into the high word. point_from widens each half with its sign:
// (-5, 10) becomes 0x000AFFFB and comes back as (-5, 10). Coordinates beyond 16 bits are cut.
int32_t point_value(win::POINT p) {
  return static_cast<int32_t>(
      win::MAKELONG(static_cast<win::WORD>(p.x), static_cast<win::WORD>(p.y)));
}
win::POINT point_from(int32_t v) {
  return {static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>((v >> 16) & 0xFFFF)};
}

// Serves the trace line of dlg_dispatch. Single names are looked up before the two ranges, and a
// code found in neither is shown as its number.
std::string code_name(int16_t code) {
  static const struct {
    int16_t code;
    const char* name;
  } kNames[] = {
      {DLG_PLACE, "DLG_PLACE"},
      {DLG_DEFAULT_PLACE, "DLG_DEFAULT_PLACE"},
      {DLG_CREATE, "DLG_CREATE"},
      {DLG_CANCEL, "DLG_CANCEL"},
      {DLG_DESTROY, "DLG_DESTROY"},
      {DLG_INIT, "DLG_INIT"},
      {DLG_CLOSING, "DLG_CLOSING"},
      {DLG_COMMAND, "DLG_COMMAND"},
      {DLG_INITED, "DLG_INITED"},
      {DLG_SIZED, "DLG_SIZED"},
      {DLG_MIN_TRACK, "DLG_MIN_TRACK"},
      {DLG_MOVED, "DLG_MOVED"},
      {DLG_QUERY_KIND, "DLG_QUERY_KIND"},
      {DLG_VALIDATE, "DLG_VALIDATE"},
      {DLG_MAX_SIZE, "DLG_MAX_SIZE"},
      {DLG_CLOSE, "DLG_CLOSE"},
      {DLG_DATA_SIZE, "DLG_DATA_SIZE"},
      {DLG_ACTIVATE, "DLG_ACTIVATE"},
      {DLG_CREATE_DATA, "DLG_CREATE_DATA"},
      {DLG_TAB_CHANGED, "DLG_TAB_CHANGED"},
      {DLG_LOAD_TABS, "DLG_LOAD_TABS"},
      {DLG_SHOWN, "DLG_SHOWN"},
      {DLG_MOUSE_MOVE, "DLG_MOUSE_MOVE"},
      {DLG_FINISH_INIT, "DLG_FINISH_INIT"},
      {DLG_WANTS_TAB, "DLG_WANTS_TAB"},
  };
  for (const auto& n : kNames)
    if (n.code == code) return n.name;
  if (code >= DLG_QUERY_CMD && code <= DLG_QUERY_CMD_LAST)
    return "DLG_QUERY_CMD+" + std::to_string(code - DLG_QUERY_CMD);
  if (code >= DLG_EDIT_CMD && code <= DLG_EDIT_CMD_LAST)
    return "DLG_EDIT_CMD+" + std::to_string(code - DLG_EDIT_CMD);
  return std::to_string(code);
}

// --- Rectangles in the presentation window ----------------------------------------

// Moves the dialog so that its window rectangle is `r` in the presentation
// window's client coordinates.
void move_in_main(win::HWND dialog, const win::RECT& r) {
  // Only the corner is converted, as the change to screen coordinates is a shift and leaves the
  // size alone. Without a main window `r` is taken as screen coordinates, which is also what
  // dlg_get_rect_in_main gives then.
  win::POINT origin{r.left, r.top};
  if (win::HWND main = wnd_main_window()) win::ClientToScreen(main, &origin);
  win::MoveWindow(dialog, origin.x, origin.y, r.right - r.left, r.bottom - r.top, win::TRUE);
}

// Gives an empty rectangle at the origin when there is no main window.
void main_client(win::RECT* out) {
  *out = {};
  if (win::HWND main = wnd_main_window()) win::GetClientRect(main, out);
}

// --- The default answers ------------------------------------------------------------

int32_t send_command(DialogEvent e, int16_t control, int16_t kind) {
  // The event came by value, so the control and kind set here, and anything the handler writes, do
  // not reach the caller's copy.
  e.control = control;
  e.kind = kind;
  return dlg_dispatch(DLG_COMMAND, &e);
}

// The focused window wins if it lies anywhere inside the dialog, even as the child of a control.
// Otherwise the control noted by record_edit is used, checked first because it may have been
// destroyed since. 0 means there is nothing to edit.
win::HWND edit_target(win::HWND dialog) {
  win::HWND focus = win::GetFocus();
  if (focus && win::IsChild(dialog, focus)) return focus;
  const DialogBlock* b = block_of(dialog);
  return b && win::IsWindow(b->last_edit) ? b->last_edit : 0;
}

// Fills the tab control from a resource of little-endian words: the tab to start with, the count,
// then one signed word for each tab. The words 3, 2, 3, -4 send tab 3 with lParam 1 and tab 4 with
// lParam 0, then ask for tab 3. A dialog without the control succeeds at once; a missing or short
// resource, or a refused tab, answers 0 and so fails the creation.
int32_t load_tabs(const DialogEvent& e) {
  win::HWND tabs = win::GetDlgItem(e.dialog, kTabControl);
  if (!tabs) return 1;
  win::HRSRC found = win::FindResource(win::kProgramInstance,
                                       win::MAKEINTRESOURCE(static_cast<win::WORD>(e.value2)),
                                       win::MAKEINTRESOURCE(win::RT_TAB_LIST));
  if (!found) return 0;
  win::HGLOBAL loaded = win::LoadResource(win::kProgramInstance, found);
  const auto* p = static_cast<const uint8_t*>(win::LockResource(loaded));
  const win::DWORD size = win::SizeofResource(win::kProgramInstance, found);
  // A word that would reach past the end of the resource reads as 0, so a short resource is never
  // overrun.
  auto word = [&](win::DWORD at) -> int16_t {
    return at + 2 <= size ? static_cast<int16_t>(p[at] | p[at + 1] << 8) : 0;
  };
  int32_t answer = p && size >= 4 ? 1 : 0;
  const int16_t first_tab = word(0);
  const int16_t count = word(2);
  // Two tabs need 4 + 2 x 2 = 8 bytes. The sign is tested first because a count of -1, turned into
  // a 32-bit unsigned number, would make the sum wrap round to 2 and pass.
  if (answer && (count < 0 || 4 + 2 * static_cast<win::DWORD>(count) > size)) answer = 0;
  for (int16_t i = 0; answer && i < count; ++i) {
    const int16_t tab = word(4 + 2 * static_cast<win::DWORD>(i));
    // The sign of the word is a flag of its own: the control gets the magnitude as the tab and 1
    // in lParam for a positive word, else 0.
    const auto magnitude = static_cast<win::WPARAM>(tab < 0 ? -tab : tab);
    if (!win::SendMessage(tabs, win::WM_USER + 4, magnitude, tab > 0 ? 1 : 0)) answer = 0;
  }
  win::FreeResource(loaded);
  if (!answer) return 0;
  win::SendMessage(tabs, win::WM_USER + 7, 0, 0);
  // A tab named in the event's control field takes precedence over the resource's first tab.
  const auto asked = static_cast<win::WPARAM>(e.control ? e.control : first_tab);
  // Has the form of a notification from the tab control: its handle in the low word, code 1 in the
  // high word. The first tab thus takes the same path through the "custtab" branch of on_command,
  // and on to DLG_TAB_CHANGED, as a later change of tab.
  win::SendMessage(e.dialog, win::WM_COMMAND, asked,
                   win::MAKELPARAM(static_cast<win::WORD>(tabs), 1));
  return 1;
}

// --- The class procedure --------------------------------------------------------------

win::LRESULT on_create(win::HWND dialog) {
  // The window has no block yet, so event_of would find no id; these first events are filled by
  // hand from creating_id. Every -1 returned here makes CreateDialog destroy the window and answer
  // 0.
  DialogEvent e;
  e.id = st().creating_id;
  e.dialog = dialog;
  const int32_t wants_data = dlg_dispatch(DLG_CREATE_DATA, &e);
  // A handler that answers non-zero must have left its block's handle in value1; a 0 there ends
  // the creation.
  if (wants_data && e.value1 == 0) return -1;
  const int32_t create_data = wants_data ? e.value1 : 0;
  // The block is named by its handle: anything else (a pointer token, a
  // dead handle) would free what it does not own.
  if (create_data && (create_data < 0 || create_data >= 0x10000 ||
                      !win::GlobalSize(static_cast<win::HGLOBAL>(create_data))))
    return -1;
  DialogEvent size_event;
  size_event.id = e.id;
  size_event.dialog = dialog;
  int32_t size = dlg_dispatch(DLG_DATA_SIZE, &size_event);
  // A negative answer counts as no instance data.
  if (size < 0) size = 0;
  // The size is tested before it is added to kBlockHead, since the sum could overflow an int32_t.
  // Zero-filled memory gives the fields not set below, and the handler's own data, a defined
  // start.
  auto block = size > kMaxDataSize ? nullptr
                                   : reinterpret_cast<DialogBlock*>(
                                         mem_alloc(kBlockHead + size, MEM_MOVABLE | MEM_ZEROINIT));
  if (!block) {
    // With no block to record it, on_nc_destroy could not find the creation data, so it has to be
    // freed here.
    if (create_data) mem_free(mem_handle_ref(static_cast<uint16_t>(create_data)));
    return -1;
  }
  block->self = reinterpret_cast<MemBlockRef>(block);
  block->data_size = size;
  block->id = e.id;
  block->create_data = create_data;
  const win::HGLOBAL handle = win::GlobalHandle(block);
  // From this point block_of finds the block, and on_nc_destroy is responsible for freeing it
  // together with the creation data.
  win::SetWindowLong(dialog, kBlockOffset, static_cast<win::LONG>(handle));
  return 0;
}

// Disables the enabled windows below the dialog, except tool dialogs, and
// marks them as its own.
void disable_others(win::HWND dialog) {
  // Windows already disabled are passed over without a mark. If dialog A disabled the main window
  // and dialog B then opens above A, B marks only A. Closing B enables A again, while the main
  // window stays disabled until A goes.
  for (win::HWND w = wnd_next_window(dialog); w; w = wnd_next_window(w)) {
    if (!win::IsWindowEnabled(w) || (is_framework(w) && query_kind(w) == DLG_TOOL_DIALOG)) continue;
    win::SetProp(w, kDisabledBy, static_cast<win::HANDLE>(dialog));
    win::EnableWindow(w, win::FALSE);
  }
}

// Enables again the windows the dialog disabled, wherever they now lie; a
// window another dialog disabled stays as it is.
void enable_disabled_by(win::HWND dialog) {
  for (win::HWND w = win::GetTopWindow(0); w; w = wnd_next_window(w)) {
    if (w == dialog || win::GetProp(w, kDisabledBy) != static_cast<win::HANDLE>(dialog)) continue;
    // With the mark removed, a second call, such as the one at WM_NCDESTROY after dlg_close, finds
    // nothing left to do.
    win::RemoveProp(w, kDisabledBy);
    win::EnableWindow(w, win::TRUE);
  }
}

void on_nc_destroy(win::HWND dialog) {
  // A dialog destroyed without the closing sequence gives its windows back.
  enable_disabled_by(dialog);
  DialogBlock* b = block_of(dialog);
  // Cleared before the memory is freed, so that any message still arriving, and DefDlgProc's own
  // handling of this one, finds no block rather than a dead handle.
  win::SetWindowLong(dialog, kBlockOffset, 0);
  if (!b) return;
  if (b->create_data) mem_free(mem_handle_ref(static_cast<uint16_t>(b->create_data)));
  mg_free(b->items);
  // Comes last because the fields read above lie inside this block.
  mem_free(b->self);
}

// Move and size requests, unless one is being handled or the dialog is not
// in the window list yet; `send` makes and sends them.
template <typename Send>
void geometry_request(win::HWND dialog, Send send) {
  DialogBlock* b = block_of(dialog);
  // `busy` stops a handler that moves or sizes its own dialog from being called again by the
  // WM_MOVE or WM_SIZE this causes. The list test keeps out the messages that come while
  // CreateDialog is still running, before dlg_create has added the window.
  if (!b || b->busy || !wnd_list_get_id(dialog)) return;
  b->busy = 1;
  send(event_of(dialog));
  // Looked up again because the handler may have destroyed the dialog, and its block with it.
  if ((b = block_of(dialog))) b->busy = 0;
}

// A push button's click: DLG_VALIDATE may hold it back.
bool validated(DialogEvent e, int16_t control) {
  // DLG_VALIDATE carries the same control and kind as the DLG_COMMAND that follows when it answers
  // non-zero.
  e.control = control;
  e.kind = DLG_KIND_CLICKED;
  return dlg_dispatch(DLG_VALIDATE, &e) != 0;
}

void record_edit(win::HWND dialog, win::HWND control) {
  if (DialogBlock* b = block_of(dialog)) b->last_edit = control;
}

// The default push button that Enter clicks: the first "button" child with
// BS_DEFPUSHBUTTON.
win::HWND default_button(win::HWND dialog) {
  for (win::HWND c = win::GetWindow(dialog, win::GW_CHILD); c;
       c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    if (!same_text(class_of(c), "button")) continue;
    // The low four bits of a button's style hold its type and the others are separate flags, so
    // the type must be masked out before it is compared.
    if ((wnd_style(c) & 0xF) == win::BS_DEFPUSHBUTTON) return c;
  }
  return 0;
}

// Reads the 16-bit layout of WM_COMMAND: the id in wParam, the control's handle in the low word of
// lParam and the notification code in the high word. The control's class decides what a code
// means: 1 is a changed selection from a list box but a click from a "custbutt". Codes without an
// entry for their class are dropped.
void on_command(win::HWND dialog, win::WPARAM wParam, win::LPARAM lParam) {
  const auto control = static_cast<win::HWND>(win::LOWORD(static_cast<win::DWORD>(lParam)));
  const auto code = static_cast<win::WORD>(win::HIWORD(static_cast<win::DWORD>(lParam)));
  DialogEvent e = event_of(dialog);
  auto id = static_cast<int16_t>(wParam);
  if (!control) {
    // Enter without a control: a click of the default push button.
    if (wParam == win::IDOK) {
      // A default button other than OK takes the key. If it has id 7, Enter asks DLG_VALIDATE and
      // then sends DLG_COMMAND for 7. When the default button is OK itself, or there is none, the
      // code below sends IDOK with DLG_KIND_NONE.
      win::HWND def = default_button(dialog);
      const auto def_id = static_cast<int16_t>(def ? win::GetDlgCtrlID(def) : 0);
      if (def && def_id != win::IDOK) {
        if (validated(e, def_id)) send_command(e, def_id, DLG_KIND_CLICKED);
        return;
      }
    }
    send_command(e, id, DLG_KIND_NONE);
    return;
  }
  const std::string cls = class_of(control);
  // This looks at the code and not at the class, so a list or combo box can become last_edit too.
  // That is why the last edit command in dlg_default_handler has to check the class of its target.
  if (code == 3 || code == 4 || code == win::EN_SETFOCUS) record_edit(dialog, control);
  // Handlers receive the handle of the sending control in value1.
  e.value1 = static_cast<int32_t>(control);
  // Asks the control for its id instead of relying on wParam, in which a "custtab" sends the
  // wanted tab.
  auto from_control = [&] { return static_cast<int16_t>(win::GetDlgCtrlID(control)); };
  if (same_text(cls, "button")) {
    if (code != win::BN_CLICKED) return;
    // Mapped before validation, so the handler sees IDOK both in DLG_VALIDATE and in DLG_COMMAND.
    if (id == kAltOk) id = win::IDOK;
    const win::DWORD kind = wnd_style(control) & 0xF;
    // Only push buttons can be held back; check boxes and radio buttons go straight to
    // DLG_COMMAND.
    if ((kind == win::BS_PUSHBUTTON || kind == win::BS_DEFPUSHBUTTON) && !validated(e, id)) return;
    send_command(e, id, DLG_KIND_CLICKED);
  } else if (same_text(cls, "edit") || same_text(cls, "calcedit") || same_text(cls, "sedit")) {
    int16_t kind = code == win::EN_CHANGE                    ? DLG_KIND_CHANGED
                   : code == win::EN_SETFOCUS                ? DLG_KIND_FOCUS
                   : code == win::EN_KILLFOCUS               ? DLG_KIND_FOCUS_LOST
                   : (code == 97 && same_text(cls, "sedit")) ? DLG_KIND_CLICKED
                                                             : DLG_KIND_NONE;
    if (kind != DLG_KIND_NONE) send_command(e, id, kind);
  } else if (same_text(cls, "combobox")) {
    if (code == 1) send_command(e, id, DLG_KIND_CHANGED);
    if (code == 2) send_command(e, id, DLG_KIND_DOUBLE_CLICKED);
  } else if (same_text(cls, "listbox")) {
    static const int16_t kKinds[] = {DLG_KIND_NONE, DLG_KIND_CHANGED, DLG_KIND_DOUBLE_CLICKED,
                                     DLG_KIND_NONE, DLG_KIND_FOCUS,   DLG_KIND_FOCUS_LOST};
    // The bound keeps the code inside the table. The list box's out-of-memory code, -2, arrives as
    // 65534 and is dropped here.
    if (code < 6 && kKinds[code] != DLG_KIND_NONE) send_command(e, id, kKinds[code]);
  } else if (same_text(cls, "cusbit") || same_text(cls, "o_cusbit")) {
    if (code == 1) send_command(e, id, DLG_KIND_CHANGED);
    if (code == 3) send_command(e, id, DLG_KIND_DOUBLE_CLICKED);
    if (code == 2) send_command(e, id, DLG_KIND_CLICKED);
  } else if (same_text(cls, "custbutt")) {
    static const int16_t kKinds[] = {DLG_KIND_NONE, DLG_KIND_CLICKED, DLG_KIND_CUSTOM_11,
                                     DLG_KIND_CUSTOM_12, DLG_KIND_CUSTOM_10};
    if (code >= 1 && code <= 4) send_command(e, from_control(), kKinds[code]);
  } else if (same_text(cls, "BmpButt")) {
    if (code == win::BN_CLICKED) send_command(e, from_control(), DLG_KIND_CLICKED);
  } else if (same_text(cls, "custtab")) {
    if (code != 1) return;
    // The control still answers with the old tab, as it changes only when DLG_TAB_CHANGED's
    // default sends it WM_USER + 9.
    const auto current = static_cast<win::WORD>(win::SendMessage(control, win::WM_USER + 8, 0, 0));
    if (current == wParam) return;
    e.control = from_control();
    // A current tab of 0 means none has been chosen yet, as when load_tabs asks for the first one,
    // so there is no page to validate.
    if (current != 0 && !validated(e, e.control)) return;
    // The wanted tab goes in the low word and the current one in the high word: going from tab 2
    // to tab 3 gives 0x00020003. The DLG_TAB_CHANGED case of dlg_default_handler takes it apart
    // the same way.
    e.value2 = static_cast<int32_t>(win::MAKELONG(wParam, current));
    dlg_dispatch(DLG_TAB_CHANGED, &e);
  } else if (same_text(cls, "cussel")) {
    // This code reports a key: its virtual key code is read from the control's window word at
    // offset 4 and translated into value2. The other codes carry a point instead.
    if (code == 1029) {
      e.control = id;
      e.kind = DLG_KIND_KEY;
      const auto vk = static_cast<uint16_t>(win::GetWindowWord(control, 4));
      e.value2 = static_cast<int32_t>(key_from_virtual(vk, 0, 0));
      dlg_dispatch(DLG_COMMAND, &e);
      return;
    }
    // The control's window words at offsets 0 and 2 become the low and high half of the point, the
    // layout point_from reads.
    e.point = static_cast<int32_t>(
        win::MAKELONG(win::GetWindowWord(control, 0), win::GetWindowWord(control, 2)));
    const int16_t kind = code == 1025   ? DLG_KIND_CUSTOM_11
                         : code == 1026 ? DLG_KIND_CUSTOM_10
                         : code == 1027 ? DLG_KIND_CUSTOM_12
                         : code == 1031 ? DLG_KIND_FOCUS
                         : code == 1032 ? DLG_KIND_FOCUS_LOST
                                        : DLG_KIND_NONE;
    if (kind != DLG_KIND_NONE) send_command(e, id, kind);
  }
}

void on_draw_item(win::HWND dialog, win::DRAWITEMSTRUCT* item) {
  DialogEvent e = event_of(dialog);
  const auto control = static_cast<int16_t>(item->CtlID);
  // A full redraw or a change of selection gets a DialogDrawItem with the item's text. A change of
  // focus alone is handled in the other branch, without that record.
  if (item->itemAction & (win::ODA_DRAWENTIRE | win::ODA_SELECT)) {
    DialogDrawItem record;
    record.item = *item;
    if (item->CtlType == win::ODT_LISTBOX) {
      const win::LRESULT length = win::SendMessage(item->hwndItem, win::LB_GETTEXTLEN,
                                                   static_cast<win::WPARAM>(item->itemID), 0);
      // The length leaves out the closing zero, so it must be smaller than the buffer, not equal
      // to it. An error, as for the item -1 of an empty list, is negative and leaves the text
      // unread.
      if (length >= 0 && length < static_cast<win::LRESULT>(sizeof record.text)) {
        win::FarPtr text(record.text);
        win::SendMessage(item->hwndItem, win::LB_GETTEXT, static_cast<win::WPARAM>(item->itemID),
                         text);
      }
    }
    win::FarPtr token(&record);
    // The record lives in this stack frame, so a handler may use it only during the request.
    e.value1 = token;
    send_command(e, control, DLG_KIND_DRAW_ITEM);
  } else if (item->itemAction & win::ODA_FOCUS) {
    if (item->CtlType == win::ODT_LISTBOX) {
      // DrawFocusRect inverts the pixels, so the same call draws the frame when the focus arrives
      // and removes it when the focus leaves.
      win::DrawFocusRect(item->hDC, &item->rcItem);
    } else {
      // Here value1 leads to the system's DRAWITEMSTRUCT and not to a DialogDrawItem; a handler
      // must tell the two apart by the event's kind.
      win::FarPtr token(item);
      e.value1 = token;
      send_command(e, control,
                   (item->itemState & win::ODS_FOCUS) ? DLG_KIND_FOCUS : DLG_KIND_FOCUS_LOST);
    }
  }
}

// Messages of both classes; false leaves the message to DefDlgProc.
bool class_message(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                   win::LRESULT* result) {
  *result = 0;
  switch (message) {
    case win::WM_CREATE:
      *result = on_create(dialog);
      return true;
    case win::WM_MOVE:
      geometry_request(dialog, [dialog](DialogEvent e) {
        win::RECT r;
        dlg_get_rect_in_main(dialog, &r);
        e.point = point_value({r.left, r.top});
        dlg_dispatch(DLG_MOVED, &e);
      });
      return true;
    case win::WM_SIZE:
      geometry_request(dialog, [wParam, lParam](DialogEvent e) {
        // lParam already holds the client width in the low word and the height in the high word,
        // the layout of an event's point.
        e.point = lParam;
        // wParam 2 is SIZE_MAXIMIZED, so value2 tells the handler whether the dialog was
        // maximised.
        e.value2 = wParam == 2 ? 1 : 0;
        dlg_dispatch(DLG_SIZED, &e);
      });
      return true;
    case win::WM_CLOSE: {
      // The window is not destroyed here, and DefDlgProc does not see the message. The default
      // answer to DLG_CLOSE turns it into OK or Cancel.
      DialogEvent e = event_of(dialog);
      dlg_dispatch(DLG_CLOSE, &e);
      return true;
    }
    case win::WM_GETMINMAXINFO: {
      auto* info = win::lparam_ptr<win::MINMAXINFO>(lParam);
      if (!info) return false;
      // The handler writes straight into the system's structure, which arrives filled with the
      // system's own limits; those stay where the handler changes nothing, or when the request is
      // not sent at all.
      geometry_request(dialog, [info](DialogEvent e) {
        // Copied before the first request, so that nothing the handler leaves in that event
        // reaches the second one.
        DialogEvent track = e;
        win::FarPtr size(&info->ptMaxSize);
        e.value1 = size;
        dlg_dispatch(DLG_MAX_SIZE, &e);
        win::FarPtr minimum(&info->ptMinTrackSize);
        track.value1 = minimum;
        dlg_dispatch(DLG_MIN_TRACK, &track);
      });
      return true;
    }
    case win::WM_MEASUREITEM: {
      auto* item = win::lparam_ptr<win::MEASUREITEMSTRUCT>(lParam);
      if (!item || item->CtlType != win::ODT_LISTBOX) return false;
      // An owner-drawn list may ask for this while it is being created. The dialog's block exists
      // by then and gives the right id, but client_data is still 0.
      DialogEvent e = event_of(dialog);
      win::FarPtr token(item);
      e.value1 = token;
      const int32_t height =
          send_command(e, static_cast<int16_t>(item->CtlID), DLG_KIND_MEASURE_ITEM);
      // 0 (a handler leaving the request to the default) keeps the list's own.
      if (height > 0) item->itemHeight = static_cast<win::UINT>(height);
      *result = win::TRUE;
      return true;
    }
    case win::WM_DRAWITEM: {
      auto* item = win::lparam_ptr<win::DRAWITEMSTRUCT>(lParam);
      if (!item || (item->CtlType != win::ODT_LISTBOX && item->CtlType != win::ODT_BUTTON))
        return false;
      on_draw_item(dialog, item);
      *result = win::TRUE;
      return true;
    }
    case win::WM_INITDIALOG:
      dlg_apply_font(dialog);
      // DefDlgProc must still see the message, because it is what calls init_only_proc.
      return false;
    case win::WM_MOUSEMOVE: {
      DialogEvent e = event_of(dialog);
      e.point = lParam;
      // Keeps the left (1), right (2) and middle (0x10) button bits and drops those of Shift and
      // Control.
      e.value2 = wParam & 0x13;
      dlg_dispatch(DLG_MOUSE_MOVE, &e);
      return true;
    }
    case win::WM_NCDESTROY:
      on_nc_destroy(dialog);
      return false;
    case win::WM_COMMAND:
      on_command(dialog, wParam, lParam);
      return true;
    default:
      return false;
  }
}

win::LRESULT dlg_class_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                            win::LPARAM lParam) {
  win::LRESULT result = 0;
  if (class_message(dialog, message, wParam, lParam, &result)) return result;
  return win::DefDlgProc(dialog, message, wParam, lParam);
}

// A deactivation clears active_tool only if it still names this dialog, so one that comes late
// cannot wipe out another tool dialog that has become active since.
void tool_activated(win::HWND dialog, bool active) {
  State& s = st();
  if (active) {
    s.active_tool = dialog;
  } else if (s.active_tool == dialog) {
    s.active_tool = 0;
  }
  DialogEvent e = event_of(dialog);
  e.value2 = active ? 1 : 0;
  dlg_dispatch(DLG_ACTIVATE, &e);
}

// windoid_nc_message gets each message first and may finish it. The rest pass through the switch
// for what only tool dialogs need, then go on to dlg_class_proc; WM_ACTIVATEAPP alone ends here.
win::LRESULT dlg_woid_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                           win::LPARAM lParam) {
  win::LRESULT result = 0;
  if (windoid_nc_message(dialog, message, wParam, lParam, &result)) return result;
  switch (message) {
    case win::WM_NCCREATE:
      windoid_mark(dialog);
      break;
    case win::WM_NCDESTROY:
      windoid_unmark(dialog);
      // Keeps active_tool from naming a window that no longer exists.
      if (st().active_tool == dialog) st().active_tool = 0;
      break;
    case win::WM_ACTIVATE:
      tool_activated(dialog, wParam != win::WA_INACTIVE);
      break;
    case win::WM_DESTROY:
      if (st().active_tool == dialog) st().active_tool = 0;
      break;
    case win::WM_ACTIVATEAPP:
      // When the program loses activation a visible tool dialog is hidden and marked. On its
      // return only marked ones are shown, so a dialog that was hidden already stays hidden.
      // SW_SHOWNA leaves the active window as it is.
      if (wParam) {
        if (win::GetProp(dialog, "DlgHidden")) {
          win::RemoveProp(dialog, "DlgHidden");
          win::ShowWindow(dialog, win::SW_SHOWNA);
        }
      } else if (win::IsWindowVisible(dialog)) {
        win::SetProp(dialog, "DlgHidden", 1);
        win::ShowWindow(dialog, win::SW_HIDE);
      }
      return 0;
    default:
      break;
  }
  return dlg_class_proc(dialog, message, wParam, lParam);
}

// The procedure of every framework dialog: the class procedure does the work.
win::BOOL init_only_proc(win::HWND, win::UINT message, win::WPARAM, win::LPARAM) {
  // TRUE at WM_INITDIALOG lets the system give the focus to the first control; FALSE leaves every
  // other message to DefDlgProc.
  return message == win::WM_INITDIALOG ? win::TRUE : win::FALSE;
}

void free_items(win::HWND dialog) {
  if (DialogBlock* b = block_of(dialog)) {
    mg_free(b->items);
    // Cleared so that on_nc_destroy does not free the same group a second time.
    b->items = nullptr;
  }
}

}  // namespace

void dlg_set_handler(int16_t id, DialogHandler handler) {
  // An id outside the range is ignored. A null handler takes the old one away, after which
  // dlg_dispatch answers 0 for that id.
  if (id >= kFirstId && id <= kLastId) st().handlers[id - kFirstId] = handler;
}

int16_t dlg_register_classes() {
  win::WNDCLASS existing;
  // The tool dialog's class is registered last, so finding it means that both exist and a repeated
  // call can succeed at once.
  if (win::GetClassInfo(win::kProgramInstance, kWoidClass, &existing)) return 1;
  for (const char* name : {kModalClass, kWoidClass}) {
    win::WNDCLASS wc;
    wc.style = win::CS_DBLCLKS;
    // Comparing addresses is enough, as `name` runs over these same two constants.
    wc.lpfnWndProc = name == kModalClass ? dlg_class_proc : dlg_woid_proc;
    wc.cbWndExtra = kWindowExtra;
    wc.hInstance = win::kProgramInstance;
    wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
    wc.hbrBackground = static_cast<win::HBRUSH>(win::COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    if (!win::RegisterClass(&wc)) return 0;
  }
  return 1;
}

win::HWND dlg_open(int16_t id, int32_t client_data, const win::POINT* position, int32_t aux) {
  return dlg_create(id, client_data, position, aux, 0);
}

// Makes the window, orders and disables the others, then runs the requests that place and fill the
// dialog, and shows it. The answer is 0 with an alert when a step fails, and 0 without one when
// the handler closed the dialog on purpose.
win::HWND dlg_create(int16_t id, int32_t client_data, const win::POINT* position, int32_t aux,
                     win::HWND after) {
  State& s = st();
  // Kept because a handler may open another dialog during its own WM_CREATE requests; the outer
  // creation then needs its id back.
  const int16_t outer = s.creating_id;
  s.creating_id = id;
  win::HWND dialog =
      win::CreateDialog(win::kProgramInstance, win::MAKEINTRESOURCE(static_cast<win::WORD>(id)),
                        wnd_main_window(), init_only_proc);
  s.creating_id = outer;
  // A template whose class is not one of the two gives a window without a block, which is of no
  // use here and is destroyed.
  if (!dialog || !block_of(dialog)) {
    if (dialog) win::DestroyWindow(dialog);
    msg_alert(9, static_cast<int16_t>(1));
    return 0;
  }
  // A handler may close its dialog inside any request of the creation: the
  // sequence stops there and the answer is 0, with no alert, since the
  // close was meant.
  auto gone = [dialog] {
    // No block means the window has been destroyed; `closing` means dlg_close has begun, even if
    // the window still stands.
    const DialogBlock* b = block_of(dialog);
    return !b || b->closing;
  };
  wnd_list_add(dialog, id, client_data);
  wnd_place_behind(dialog, after);
  const bool tool = query_kind(dialog) != 0;
  if (gone()) return 0;
  if (!tool) disable_others(dialog);
  if (gone()) return 0;
  // Taken only now, since the requests above could have destroyed the block and left an earlier
  // pointer dangling.
  DialogBlock* b = block_of(dialog);
  b->client_data = client_data;
  b->aux = aux;
  b->items = mg_create();
  const bool items_made = b->items != nullptr;
  bool ok = items_made;
  bool closed = false;
  // One request of the sequence: stops it when the answer counts and is 0.
  auto step = [&](int16_t code, int32_t point, int32_t value2, bool counts) {
    if (!ok) return;
    DialogEvent e = event_of(dialog);
    e.point = point;
    e.value2 = value2;
    const int32_t answer = dlg_dispatch(code, &e);
    if (gone()) {
      closed = true;
      ok = false;
    } else if (counts && !answer) {
      ok = false;
    }
  };
  // The answers to the two placing requests must not count, because dlg_default_handler answers 0
  // to both and every creation that uses it would fail.
  if (position) {
    step(DLG_PLACE, point_value(*position), 0, false);
  } else {
    step(DLG_DEFAULT_PLACE, 0, 0, false);
  }
  step(DLG_CREATE, 0, 0, true);
  // value2 carries the dialog's id, under which load_tabs looks for the tab list.
  step(DLG_LOAD_TABS, 0, id, true);
  step(DLG_INIT, 0, 0, true);
  step(DLG_INITED, 0, 0, true);
  if (closed) return 0;
  if (!ok) {
    // The failure's own end: a close asked inside DLG_DESTROY does nothing more.
    b = block_of(dialog);
    b->closing = 1;
    // Without an item array no request of the sequence was sent, so the handler has nothing to
    // take down.
    if (items_made) {
      DialogEvent e = event_of(dialog);
      dlg_dispatch(DLG_DESTROY, &e);
    }
    free_items(dialog);
    // The windows it disabled come back with the failure.
    enable_disabled_by(dialog);
    // The handler may already have destroyed the window during DLG_DESTROY.
    if (win::IsWindow(dialog)) wnd_destroy(dialog);
    msg_alert(9, static_cast<int16_t>(2));
    return 0;
  }
  // Showing the window can activate it and so run the handler through DLG_ACTIVATE, which is why
  // gone() is asked once more before DLG_SHOWN.
  win::ShowWindow(dialog, win::SW_SHOW);
  if (gone()) return 0;
  DialogEvent e = event_of(dialog);
  dlg_dispatch(DLG_SHOWN, &e);
  return gone() ? 0 : dialog;
}

// Sends DLG_CANCEL when it applies, then DLG_CLOSING and DLG_DESTROY, and only then frees the
// items and destroys the window. The handler can therefore use its controls, items and instance
// data in all three requests.
void dlg_close(win::HWND dialog, int16_t control, int16_t cancelled) {
  DialogBlock* b = block_of(dialog);
  // One closing sequence per dialog: a close asked inside one of its
  // requests or notices (a handler closing on DLG_CANCEL, say) does nothing.
  if (!b || b->closing) return;
  b->closing = 1;
  // Asked before the sequence, while the handler's state still lives.
  const bool tool = query_kind(dialog) != 0;
  // A request that destroyed the window ends the sequence; the window's
  // end gave back what it disabled.
  auto gone = [dialog] { return !win::IsWindow(dialog); };
  if (gone()) return;
  // Moving the focus to the closing button makes an edit control that held it report the loss now,
  // while the handler can still take in its contents.
  if (win::HWND item = win::GetDlgItem(dialog, control)) win::SetFocus(item);
  if (gone()) return;
  DialogEvent e = event_of(dialog);
  e.control = control;
  // Both conditions are needed: a cancelling close that names another control skips DLG_CANCEL and
  // goes on with DLG_CLOSING.
  if (cancelled && control == win::IDCANCEL) {
    dlg_dispatch(DLG_CANCEL, &e);
    if (gone()) return;
  }
  dlg_dispatch(DLG_CLOSING, &e);
  if (gone()) return;
  dlg_dispatch(DLG_DESTROY, &e);
  if (gone()) return;
  free_items(dialog);
  if (dlg_is_modal(dialog))
    win::EndDialog(dialog, control == win::IDOK ? win::IDOK : win::IDCANCEL);
  if (gone()) return;
  // The other windows are enabled before this one goes, so that the system finds one of them to
  // activate; otherwise activation could pass to another program.
  if (!tool) enable_disabled_by(dialog);
  wnd_destroy(dialog);
}

// Traced before the id is checked, so a request with an unusable id still shows. Such an id and an
// id without a handler both answer 0, so a dialog without a handler fails its creation at
// DLG_CREATE.
int32_t dlg_dispatch(int16_t code, DialogEvent* event) {
  if (!event) return 0;
  if (win::trace_on("dialog"))
    win::trace("dialog", std::to_string(event->id) + " " + code_name(code));
  if (event->id < kFirstId || event->id > kLastId) return 0;
  DialogHandler handler = st().handlers[event->id - kFirstId];
  return handler ? handler(code, event) : 0;
}

// Holds the answers for requests a handler does not decide itself. Follow-up requests go back
// through dlg_dispatch, so the handler still sees DLG_PLACE after a DLG_DEFAULT_PLACE it left
// alone, or DLG_COMMAND after DLG_CLOSE.
int32_t dlg_default_handler(int16_t code, DialogEvent* event) {
  if (!event) return 0;
  const win::HWND dialog = event->dialog;
  switch (code) {
    case DLG_PLACE: {
      win::RECT r, outer;
      dlg_get_rect_in_main(dialog, &r);
      rect_move_to(point_from(event->point), &r);
      main_client(&outer);
      // Applied after the move, so that the point asked for is corrected against the main window's
      // client area before the dialog is put there.
      rect_push_inside(&r, outer);
      move_in_main(dialog, r);
      return 0;
    }
    case DLG_DEFAULT_PLACE: {
      win::RECT r, outer;
      dlg_get_rect_in_main(dialog, &r);
      main_client(&outer);
      const int16_t width = static_cast<int16_t>(r.right - r.left);
      // Top right corner, 4 pixels in: in a client area 800 wide with its corner at 0, 0, a dialog
      // 300 wide goes to x = 800 - 4 - 300 = 496, y = 4.
      const win::POINT top_left{static_cast<int16_t>(outer.right - 4 - width),
                                static_cast<int16_t>(outer.top + 4)};
      event->point = point_value(top_left);
      return dlg_dispatch(DLG_PLACE, event), 0;
    }
    case DLG_INIT:
      // The answer is passed on because it counts in dlg_create: a 0 from DLG_FINISH_INIT fails
      // the creation.
      return dlg_dispatch(DLG_FINISH_INIT, event);
    case DLG_COMMAND:
      if (event->control == win::IDOK || event->control == win::IDCANCEL)
        dlg_close(dialog, event->control, event->control == win::IDCANCEL ? 1 : 0);
      return 0;
    case DLG_CLOSE: {
      DialogEvent e = *event;
      e.kind = DLG_KIND_CLICKED;
      win::HWND ok = win::GetDlgItem(dialog, win::IDOK);
      // Closing the window counts as OK when that button exists and is enabled, and then
      // DLG_VALIDATE can hold it back. Otherwise it counts as Cancel, which is not validated.
      if (ok && win::IsWindowEnabled(ok)) {
        e.control = win::IDOK;
        if (dlg_dispatch(DLG_VALIDATE, &e)) dlg_dispatch(DLG_COMMAND, &e);
      } else {
        e.control = win::IDCANCEL;
        dlg_dispatch(DLG_COMMAND, &e);
      }
      return 0;
    }
    case DLG_TAB_CHANGED: {
      const auto asked = static_cast<win::WORD>(event->value2 & 0xFFFF);
      const auto current = static_cast<win::WORD>((event->value2 >> 16) & 0xFFFF);
      // The control is told to change only when the tab differs; a handler that answers this
      // request itself must send the message or the old tab stays.
      if (asked != current)
        win::SendDlgItemMessage(dialog, kTabControl, win::WM_USER + 9, asked, 0);
      return 1;
    }
    case DLG_LOAD_TABS:
      return load_tabs(*event);
    case DLG_CREATE:
    case DLG_CANCEL:
    case 11:
    case DLG_VALIDATE:
    case DLG_FINISH_INIT:
    // A 0 here fails the creation: a handler that leaves it is content.
    case DLG_INITED:
      return 1;
    default:
      break;
  }
  if (code >= DLG_QUERY_CMD && code <= DLG_QUERY_CMD_LAST) {
    DialogEvent e = *event;
    return dlg_dispatch(DLG_QUERY_KIND, &e) == DLG_TOOL_DIALOG ? 0 : 1;
  }
  if (code >= DLG_EDIT_CMD && code <= DLG_EDIT_CMD_LAST) {
    win::HWND target = edit_target(dialog);
    if (!target) return 0;
    static const win::UINT kMessages[] = {win::WM_CUT, win::WM_COPY, win::WM_PASTE, win::WM_CLEAR,
                                          win::WM_UNDO};
    // The table covers the five codes before DLG_EDIT_CMD_LAST, in the order of their offsets, so
    // a code added to the range needs an entry here or the index runs past the end.
    if (code < DLG_EDIT_CMD_LAST) {
      win::SendMessage(target, kMessages[code - DLG_EDIT_CMD], 0, 0);
    } else {
      const std::string cls = class_of(target);
      // The packed selection has its start, 0, in the low word and its end, 0xFFFF or -1, in the
      // high word, which selects the whole text.
      if (same_text(cls, "edit") || same_text(cls, "sedit") || same_text(cls, "calcedit"))
        win::SendMessage(target, win::EM_SETSEL, 0, static_cast<win::LPARAM>(0xFFFF0000u));
    }
    return 0;
  }
  return 0;
}

// The template id waits in modal_id for dlg_modal_hook to read at WM_INITDIALOG. The outer value
// returns afterwards, since a modal dialog may run another one.
int dlg_run_modal(int16_t template_id, win::HWND owner, win::DLGPROC proc, win::LPARAM param) {
  State& s = st();
  const int16_t outer = s.modal_id;
  s.modal_id = template_id;
  const int result = win::DialogBoxParam(win::kProgramInstance,
                                         win::MAKEINTRESOURCE(static_cast<win::WORD>(template_id)),
                                         owner ? owner : wnd_main_window(), proc, param);
  s.modal_id = outer;
  return result;
}

// Keeps the window list in step with the dialog's life. At WM_INITDIALOG lParam is the value given
// to dlg_run_modal, which becomes the window's client data in the list. The answer is 0
// throughout, so it never claims a message.
win::BOOL dlg_modal_hook(win::HWND dialog, win::UINT message, win::WPARAM, win::LPARAM lParam) {
  if (message == win::WM_INITDIALOG) wnd_list_add(dialog, st().modal_id, lParam);
  if (message == win::WM_DESTROY) wnd_list_remove(dialog);
  return 0;
}

void* dlg_get_user_data(win::HWND dialog) {
  DialogBlock* b = block_of(dialog);
  // Null when the handler asked for no data. The pointer otherwise holds until WM_NCDESTROY, as
  // the block stays locked and does not move.
  if (!b || b->data_size <= 0) return nullptr;
  return reinterpret_cast<uint8_t*>(b) + kBlockHead;
}

// --- Controls -----------------------------------------------------------------------------

void dlg_enable_item(win::HWND dialog, int16_t control, int16_t enable) {
  if (win::HWND item = win::GetDlgItem(dialog, control))
    win::EnableWindow(item, enable ? win::TRUE : win::FALSE);
}

void dlg_show_item(win::HWND dialog, int16_t control, int16_t show) {
  if (win::HWND item = win::GetDlgItem(dialog, control))
    win::ShowWindow(item, show ? win::SW_SHOW : win::SW_HIDE);
}

void dlg_get_item_pos(win::HWND dialog, int16_t control, win::POINT* out) {
  if (!out) return;
  *out = {};
  win::RECT r;
  dlg_get_item_rect(dialog, control, &r);
  if (win::GetDlgItem(dialog, control)) *out = {r.left, r.top};
}

void dlg_get_item_rect(win::HWND dialog, int16_t control, win::RECT* out) {
  if (!out) return;
  *out = {};
  win::HWND item = win::GetDlgItem(dialog, control);
  if (!item) return;
  win::GetWindowRect(item, out);
  // The conversion takes one point at a time, so both corners go through it. The result has the
  // coordinates dlg_move_item expects, and a rectangle read here can be passed back unchanged.
  win::POINT a{out->left, out->top}, b{out->right, out->bottom};
  win::ScreenToClient(dialog, &a);
  win::ScreenToClient(dialog, &b);
  *out = {a.x, a.y, b.x, b.y};
}

void dlg_move_item(win::HWND dialog, int16_t control, const win::RECT* rect) {
  win::HWND item = win::GetDlgItem(dialog, control);
  if (!item || !rect) return;
  win::MoveWindow(item, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                  win::TRUE);
}

void dlg_set_item_text(win::HWND dialog, int16_t control, const char* text) {
  if (win::HWND item = win::GetDlgItem(dialog, control)) win::SetWindowText(item, text ? text : "");
}

void dlg_get_item_text(win::HWND dialog, int16_t control, char* buffer, int16_t size) {
  if (!buffer || size <= 0) return;
  // Emptied first, so a missing control gives an empty string. `size` includes the closing zero.
  buffer[0] = '\0';
  if (win::GetDlgItem(dialog, control)) win::GetDlgItemText(dialog, control, buffer, size);
}

void dlg_set_edit_sel(win::HWND dialog, int16_t control, int16_t start, int16_t end) {
  // The start goes in the low word and the end in the high word: 2 and 5 give 0x00050002. An end
  // of -1 reaches the end of the text.
  if (win::HWND item = win::GetDlgItem(dialog, control))
    win::SendMessage(item, win::EM_SETSEL, 0,
                     win::MAKELPARAM(static_cast<win::WORD>(start), static_cast<win::WORD>(end)));
}

void dlg_send_user1(win::HWND dialog, int16_t control, win::WPARAM wParam) {
  if (win::HWND item = win::GetDlgItem(dialog, control))
    win::SendMessage(item, win::WM_USER + 1, wParam, 0);
}

void dlg_set_item_redraw(win::HWND dialog, int16_t control, int16_t redraw) {
  win::HWND item = win::GetDlgItem(dialog, control);
  if (!item) return;
  win::SendMessage(item, win::WM_SETREDRAW, redraw ? 1 : 0, 0);
  // Nothing was painted while drawing was off, so the control has to be invalidated and painted
  // when it is turned on again.
  if (!redraw) return;
  win::InvalidateRect(item, nullptr, win::TRUE);
  win::UpdateWindow(item);
}

void dlg_hide_item_offscreen(win::HWND dialog, int16_t control, int16_t show, uint32_t flags) {
  win::HWND item = win::GetDlgItem(dialog, control);
  if (!item) return;
  win::RECT r;
  dlg_get_item_rect(dialog, control, &r);
  // A control already where it is asked to be stays there: a repeated call
  // does not mirror it back.
  const bool hidden = r.right <= 0 && r.bottom <= 0;
  // The hidden place itself keeps the old one: a control at (10, 20, 110, 40) goes to (-110, -40,
  // -10, -20), and mirroring that gives the first rectangle back.
  if (show ? hidden : !hidden) {
    // Mirrored through the origin: (-right, -bottom, -left, -top).
    const win::RECT mirrored = rect_saturated(-r.right, -r.bottom, -r.left, -r.top);
    // A control off the screen would still take the focus from the keyboard unless it were
    // disabled.
    if (!show) win::EnableWindow(item, win::FALSE);
    dlg_move_item(dialog, control, &mirrored);
  }
  // The high word of `flags` asks for the control to be enabled when shown; without it the control
  // stays disabled after a hide. The low word asks for its background to be erased.
  if (show && (flags >> 16)) win::EnableWindow(item, win::TRUE);
  const bool erase = (flags & 0xFFFF) != 0;
  win::InvalidateRect(item, nullptr, erase && win::IsWindowVisible(item) ? win::TRUE : win::FALSE);
}

// --- Lists ------------------------------------------------------------------------------

namespace {

// List boxes and combo boxes use different numbers for messages that work alike; holding the
// numbers here lets each function below serve both kinds.
struct ListMessages {
  win::UINT add, set_data, get_data, get_cur, set_cur, reset;
};

// A "listbox" control, else a combo box.
bool list_of(win::HWND dialog, int16_t control, win::HWND* item, ListMessages* m) {
  *item = win::GetDlgItem(dialog, control);
  if (!*item) return false;
  if (same_text(class_of(*item), "listbox")) {
    *m = {win::LB_ADDSTRING, win::LB_SETITEMDATA, win::LB_GETITEMDATA,
          win::LB_GETCURSEL, win::LB_SETCURSEL,   win::LB_RESETCONTENT};
  } else {
    *m = {win::CB_ADDSTRING, win::CB_SETITEMDATA, win::CB_GETITEMDATA,
          win::CB_GETCURSEL, win::CB_SETCURSEL,   win::CB_RESETCONTENT};
  }
  return true;
}

}  // namespace

int16_t dlg_list_add(win::HWND dialog, int16_t control, const char* text, int32_t item_data) {
  win::HWND item;
  ListMessages m;
  if (!list_of(dialog, control, &item, &m)) return 0;
  win::FarPtr token(text ? text : "");
  const win::LRESULT index = win::SendMessage(item, m.add, 0, token);
  // Both errors, a refusal and a lack of memory, are negative. Valid indexes start at 0, so the
  // answer is one higher and 0 can stand for failure. In a sorted list it is the place where the
  // item landed.
  if (index < 0) return 0;
  win::SendMessage(item, m.set_data, static_cast<win::WPARAM>(index), item_data);
  return static_cast<int16_t>(index + 1);
}

int32_t dlg_list_get_data(win::HWND dialog, int16_t control, int16_t position) {
  win::HWND item;
  ListMessages m;
  if (!list_of(dialog, control, &item, &m) || position < 1) return 0;
  const win::LRESULT data =
      win::SendMessage(item, m.get_data, static_cast<win::WPARAM>(position - 1), 0);
  // The error value is -1 for both kinds of list, so an item whose stored data is -1 reads as 0 as
  // well.
  return data == win::LB_ERR ? 0 : data;
}

int16_t dlg_list_get_sel(win::HWND dialog, int16_t control) {
  win::HWND item;
  ListMessages m;
  if (!list_of(dialog, control, &item, &m)) return 0;
  const bool list = m.add == win::LB_ADDSTRING;
  // In a list with multiple selection LB_GETCURSEL gives the item with the focus, selected or not.
  // The selected items are counted instead, and an answer is given only when there is exactly one.
  if (list && (wnd_style(item) & (win::LBS_MULTIPLESEL | win::LBS_EXTENDEDSEL))) {
    if (win::SendMessage(item, win::LB_GETSELCOUNT, 0, 0) != 1) return 0;
    int16_t index = -1;
    win::FarPtr token(&index);
    if (win::SendMessage(item, win::LB_GETSELITEMS, 1, token) != 1) return 0;
    return static_cast<int16_t>(index + 1);
  }
  const win::LRESULT index = win::SendMessage(item, m.get_cur, 0, 0);
  return index < 0 ? 0 : static_cast<int16_t>(index + 1);
}

void dlg_list_set_sel(win::HWND dialog, int16_t control, int16_t position) {
  win::HWND item;
  ListMessages m;
  if (!list_of(dialog, control, &item, &m)) return;
  // Positions count from 1, so 0 becomes -1, which clears the selection.
  win::SendMessage(item, m.set_cur, static_cast<win::WPARAM>(position - 1), 0);
}

void dlg_list_clear(win::HWND dialog, int16_t control) {
  win::HWND item;
  ListMessages m;
  if (list_of(dialog, control, &item, &m)) win::SendMessage(item, m.reset, 0, 0);
}

// --- Fonts and drawing ------------------------------------------------------------------

void dlg_apply_font(win::HWND dialog) {
  // Acts only on double-byte systems other than Japanese; elsewhere the template's font stays.
  if (!win::IsWindow(dialog) || !strl_is_dbcs_system() || strl_is_japanese()) return;
  State& s = st();
  if (!s.dbcs_font) {
    win::LOGFONT lf{};
    win::GetObject(win::GetStockObject(win::ANSI_VAR_FONT), sizeof lf, &lf);
    // A negative height asks for characters 12 units high without the leading. Width 0 and an
    // empty face name leave the choice to the system, guided by the character set, so that must be
    // the system's own and not the ANSI set, 0.
    lf.lfHeight = -12;
    lf.lfWidth = 0;
    lf.lfFaceName[0] = '\0';
    if (lf.lfCharSet == 0) lf.lfCharSet = strl_system_charset();
    // Made once and kept for every dialog of the run.
    s.dbcs_font = win::CreateFontIndirect(&lf);
  }
  if (!s.dbcs_font) return;
  // The controls do not inherit the dialog's font, so each child gets the message too. The final 0
  // asks for no immediate redraw.
  win::SendMessage(dialog, win::WM_SETFONT, static_cast<win::WPARAM>(s.dbcs_font), 0);
  for (win::HWND c = win::GetWindow(dialog, win::GW_CHILD); c;
       c = win::GetWindow(c, win::GW_HWNDNEXT))
    win::SendMessage(c, win::WM_SETFONT, static_cast<win::WPARAM>(s.dbcs_font), 0);
}

void dlg_get_rect_in_main(win::HWND window, win::RECT* out) {
  if (!out) return;
  *out = {};
  if (!win::IsWindow(window)) return;
  win::GetWindowRect(window, out);
  win::HWND main = wnd_main_window();
  // Without a main window the result stays in screen coordinates, as move_in_main expects then.
  if (!main) return;
  win::POINT a{out->left, out->top}, b{out->right, out->bottom};
  win::ScreenToClient(main, &a);
  win::ScreenToClient(main, &b);
  *out = {a.x, a.y, b.x, b.y};
}

// Draws a shadow line and a highlight line beside it, each one pixel thick and one pixel short of
// the far end. For a horizontal line in (10, 20, 110, 22) they are (10, 20, 109, 21) and (10, 21,
// 109, 22). The thickness of the rectangle itself is not used.
void dlg_draw_etched_line(win::HDC dc, const win::RECT* rect, int16_t vertical) {
  if (!rect) return;
  const win::HBRUSH shadow = win::CreateSolidBrush(win::GetSysColor(win::COLOR_BTNSHADOW));
  const win::HBRUSH light = win::CreateSolidBrush(win::GetSysColor(win::COLOR_BTNHIGHLIGHT));
  win::RECT a, b;
  if (vertical) {
    a = {rect->left, rect->top, static_cast<int16_t>(rect->left + 1),
         static_cast<int16_t>(rect->bottom - 1)};
    b = {static_cast<int16_t>(rect->left + 1), rect->top, static_cast<int16_t>(rect->left + 2),
         static_cast<int16_t>(rect->bottom - 1)};
  } else {
    a = {rect->left, rect->top, static_cast<int16_t>(rect->right - 1),
         static_cast<int16_t>(rect->top + 1)};
    b = {rect->left, static_cast<int16_t>(rect->top + 1), static_cast<int16_t>(rect->right - 1),
         static_cast<int16_t>(rect->top + 2)};
  }
  win::FillRect(dc, &a, shadow);
  win::FillRect(dc, &b, light);
  // The brushes are made anew in each call, so they must be deleted here or each line drawn would
  // leak two of them.
  win::DeleteObject(shadow);
  win::DeleteObject(light);
}

void dlg_draw_frame_stub(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                         int16_t) {}

int16_t dlg_wants_tab(win::HWND dialog) {
  // Any window may be passed: one that is not a framework dialog answers 0 without a request.
  if (!block_of(dialog)) return 0;
  DialogEvent e = event_of(dialog);
  return dlg_dispatch(DLG_WANTS_TAB, &e) ? 1 : 0;
}

int16_t dlg_is_modal(win::HWND window) {
  return win::IsWindow(window) && same_text(class_of(window), kModalClass) ? 1 : 0;
}

win::HWND dlg_active_tool_dialog() { return st().active_tool; }

void dlg_set_active_tool_dialog(win::HWND dialog) { st().active_tool = dialog; }

void dlg_reset() {
  State& s = st();
  // Deleted before the state is cleared, which would lose the handle. No dialog may still be using
  // the font, and the handlers must be registered again afterwards.
  if (s.dbcs_font) win::DeleteObject(s.dbcs_font);
  s = State{};
}
