// The text-entry field (engine/extextq.h).
#include "engine/extextq.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "display/ed.h"
#include "display/gdi_owners.h"
#include "display/key.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "display/sym.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/extext.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "expr/var.h"
#include "win/gdi/gdi.h"
#include "win/kernel/ansi.h"
#include "win/user/user.h"

namespace {

// Where the field's fields lie after the text object's data (little-endian;
// the key list's pointer is this run's and copied as it is).
constexpr int32_t kMarker = 0, kBorder = 2, kActive = 4, kKeys = 6, kLineHeight = 14,
                  kInteraction = 16;
static_assert(kInteraction + 4 == EXTEXTQ_DATA_SIZE);
static_assert(kKeys + static_cast<int32_t>(sizeof(MemBlockRef)) <= kLineHeight);

constexpr uint16_t kDrawModes = DRAWMODE_BACKGROUND | DRAWMODE_DIRECT;
constexpr uint32_t kFrameColor = 0x7F7F7F;
constexpr int16_t kTab = 9, kBackspace = 8;
constexpr uint16_t kIgnoredKeyFlags = KEY_FLAG_CAPS | KEY_FLAG_RESERVED;

uint8_t* data_of(DisplayObject* object) {
  return reinterpret_cast<uint8_t*>(object) + EXTEXTQ_DATA_OFFSET;
}
const uint8_t* data_of(const DisplayObject* object) {
  return reinterpret_cast<const uint8_t*>(object) + EXTEXTQ_DATA_OFFSET;
}
int16_t get16(const DisplayObject* o, int32_t at) {
  return static_cast<int16_t>(le16_get(data_of(o) + at));
}
void put16(DisplayObject* o, int32_t at, int16_t v) {
  le16_put(data_of(o) + at, static_cast<uint16_t>(v));
}
struct State {
  // The key lists fields made and have not freed: a record read back from a
  // saved list names a list only while it lives (never one of another run).
  std::unordered_set<MemBlockRef> key_lists;
  // The editor whose lead byte was refused at the maximum: the byte that
  // comes next is that character's trail and is refused with it.
  const TextEdit* refused_lead_for = nullptr;
};

State& st() {
  static State s;
  return s;
}

MemBlockRef keys_of(const DisplayObject* o) {
  MemBlockRef keys = nullptr;
  std::memcpy(&keys, data_of(o) + kKeys, sizeof keys);
  return keys && st().key_lists.count(keys) ? keys : nullptr;
}
void put_keys(DisplayObject* o, MemBlockRef keys) {
  if (keys) st().key_lists.insert(keys);
  std::memcpy(data_of(o) + kKeys, &keys, sizeof keys);
}
void free_keys(DisplayObject* o) {
  if (MemBlockRef keys = keys_of(o)) {
    st().key_lists.erase(keys);
    set_free(keys);
  }
  put_keys(o, nullptr);
}

bool is_field(const DisplayObject* object) {
  return object && object->length >= EXTEXTQ_RECORD_SIZE;
}

// The interaction's field with the presentation list locked while it lives.
class Field : public ExobjLocked {
 public:
  explicit Field(NodeId interaction) : ExobjLocked(EXTEXTQ_KIND, interaction, is_field) {}
  TextEdit* editor() const { return get() ? textobj_editor(get()) : nullptr; }
};

int16_t world_of(NodeId node) { return nd_id_world(node); }
int16_t node_of(NodeId node) { return nd_id_node(node); }

// The world whose style table the field's text uses: the one the icon
// resolves to, as for the other engine texts.
int16_t style_world(NodeId interaction) {
  const int16_t world =
      nd_id_world(clib_resolve_or_self(world_of(interaction), node_of(interaction)));
  return world ? world : world_of(interaction);
}

uint8_t options(NodeId interaction) {
  return static_cast<uint8_t>(
      nd_get_attr(world_of(interaction), node_of(interaction), ND_FIELD_COMMON_BYTES + 7, ND_BYTE));
}

int32_t max_chars(NodeId interaction) {
  const int32_t n = exeval_get_int(interaction, EXTEXTQ_ATTR_MAX_CHARS, EXTEXTQ_DEFAULT_MAX_CHARS);
  return n > 0 ? n : EXTEXTQ_DEFAULT_MAX_CHARS;
}

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// The field's rectangle with the marker box when it is shown.
win::RECT with_marker(const DisplayObject* object) {
  win::RECT r = object->bounds;
  if (get16(object, kMarker)) r.left = clamp16(r.left - EXTEXTQ_MARKER_MARGIN);
  return r;
}

void inval(DisplayObject* object, int16_t code) {
  const win::RECT r = with_marker(object);
  if (code == DOM_INVAL_DRAW)
    dobj_inval_draw_rect(object, &r);
  else
    dobj_inval_erase_rect(object, &r);
  dobj_set_update_pending();
}

// The action keys of the interaction (item 10, the key lists' syntax):
// null when it names none, and Enter acts then.
MemBlockRef parse_action_keys(NodeId interaction) {
  MemBlockOwner item(
      nd_group_get_hand(world_of(interaction), node_of(interaction), EXTEXTQ_ITEM_ACTION_KEYS));
  if (!item) return nullptr;
  MemBlockRef keys = set_create();
  if (!keys) return nullptr;
  const int32_t length = std::min<int32_t>(mem_size(item.get()), EXKEY_LIST_TEXT_MAX);
  if (exhotkey_parse_text(reinterpret_cast<const char*>(item.get()), length, HOTKEY_TEXT_PLAIN,
                          keys) == 0) {
    set_free(keys);
    return nullptr;
  }
  return keys;
}

bool is_action_key(const DisplayObject* object, KeyCode key) {
  key &= ~key_make(kIgnoredKeyFlags, 0);
  MemBlockRef keys = keys_of(object);
  // Without a list Enter acts, with Shift or Ctrl held too: the field has
  // no other use for it (its character is never typed).
  if (!keys || set_count(keys) == 0)
    return key_code_word(key) == '\r' && (key_flags(key) & ~(KEY_FLAG_SHIFT | KEY_FLAG_CTRL)) == 0;
  return exhotkey_in_set(key, keys) != 0;
}

// Text style and layout: the height of one line of the editor's style, the
// default when it cannot be measured.
int16_t measure_line_height(TextEdit* ed, win::HDC dc) {
  const int16_t top = ed->view_rect.top;
  const int16_t bottom = ed_layout(ed, dc, nullptr, 0, 1, 0);
  const int32_t height = bottom - top;
  return height > 0 && height < 0x4000 ? static_cast<int16_t>(height) : EXTEXTQ_DEFAULT_LINE_HEIGHT;
}

// The bounds of rule "at least one line and 5 pixels".
win::RECT at_least(win::RECT r, int16_t line_height) {
  if (r.right - r.left < EXTEXTQ_MIN_WIDTH) r.right = clamp16(r.left + EXTEXTQ_MIN_WIDTH);
  if (r.bottom - r.top < line_height + 2) r.bottom = clamp16(r.top + line_height + 2);
  return r;
}

// A new editor for the field: the style of item 17's text, else the
// default style; its text empty. Null without memory or text.
bool make_editor(NodeId interaction, const win::RECT& rect, DisplayObject* record) {
  const int16_t world = style_world(interaction);
  const win::HWND window = screen_window();
  MemBlockOwner stored(
      nd_group_get_hand(world_of(interaction), node_of(interaction), EXTEXTQ_ITEM_STYLE));
  if (stored && textobj_load_text(stored.get(), mem_size(stored.get()), world, window, record)) {
    TextEdit* ed = textobj_editor(record);
    ed_select(ed, 0, ed_text_length(ed));
    ed_delete_selection(ed);
  } else {
    win::RECT view = rect;
    view.bottom = ED_NO_HEIGHT;
    TextEdit* ed = ed_new(&view, &rect, world, window);
    if (!ed) return false;
    if (!textobj_adopt_editor(ed, 0, record)) {
      ed_free(ed);
      return false;
    }
  }
  // The field keeps its rectangle whatever its text's height.
  textobj_data(record)->auto_height = 0;
  TextEdit* ed = textobj_editor(record);
  ed_get_outer_rect(ed, &record->bounds);
  record->reported = record->bounds;
  return true;
}

win::HDC dc_of(const DomMessage* m, gdi_owners::PresentationDc* own) {
  if (m && m->dc) return m->dc;
  return own->get();
}

// Lays the text out again and redraws the field: the bottom of the text.
int16_t relayout(DisplayObject* object, TextEdit* ed, win::HDC dc) {
  const int16_t bottom = ed_layout(ed, dc, nullptr, 1, 0, 0);
  inval(object, DOM_INVAL_ERASE);
  return bottom;
}

// Without memory for the copy the entry keeps what it held.
void store(DisplayObject* object) {
  TextEdit* ed = textobj_editor(object);
  if (!ed) return;
  MemBlockOwner text(ed_copy_text(ed, 0, ed_text_length(ed)));
  if (!text) return;
  exvar_set_entry_text(extextq_data(object).interaction, reinterpret_cast<const char*>(text.get()));
}

// Takes the character event of an action key out of the queue (any other
// event stays first), so that the key is not typed after it acted.
void drop_action_character() {
  KeyEvent next{};
  if (!exkey_pop(&next)) return;
  if (next.kind != KEY_EVENT_CHAR) exkey_push_front(&next);
}

// A key, a press or a focus change ends a double-byte character being typed
// (the editor lets its held byte go then too).
void end_character() { st().refused_lead_for = nullptr; }

int32_t key_down(DisplayObject* object, DomMessage* m) {
  if (!m || !get16(object, kActive)) return 0;
  TextEdit* ed = textobj_editor(object);
  if (!ed) return 0;
  end_character();
  const uint16_t flags = static_cast<uint16_t>(m->key_flags);
  const uint16_t code = static_cast<uint16_t>(m->key_data);
  int16_t ed_flags = 0;
  if (flags & KEY_FLAG_NAMED) ed_flags |= ED_KEY_VIRTUAL;
  if (flags & KEY_FLAG_SHIFT) ed_flags |= ED_KEY_SHIFT;
  if (flags & KEY_FLAG_CTRL) ed_flags |= ED_KEY_CTRL;
  gdi_owners::PresentationDc own;
  const win::HDC dc = dc_of(m, &own);
  // The editor takes every key first (an action key such as Backspace or
  // an arrow still edits), then an action key judges.
  if (ed_key_down(ed, dc, ed_flags, static_cast<int16_t>(code))) {
    relayout(object, ed, dc);
    store(object);
  }
  if (is_action_key(object, key_make(flags, code))) {
    drop_action_character();
    store(object);
    // Judging may erase or move the field: nothing of it is used after.
    exjudge_judge_entry();
  }
  return 1;
}

int32_t key_char(DisplayObject* object, DomMessage* m) {
  if (!m || !get16(object, kActive)) return 0;
  TextEdit* ed = textobj_editor(object);
  if (!ed) return 0;
  const NodeId interaction = extextq_data(object).interaction;
  int16_t c = static_cast<int16_t>(m->key_data & 0xFF);
  // A double-byte character comes a byte at a time: its trail byte (which
  // may look like a letter or an action character) completes the lead byte
  // the editor holds and was let in with it.
  if (st().refused_lead_for == ed) {
    st().refused_lead_for = nullptr;
    return 1;
  }
  const bool trail = ed_held_bytes(ed) > 0;
  const bool lead = !trail && win::IsDBCSLeadByte(static_cast<uint8_t>(c));
  if (!trail && !lead) {
    if (exbrdata_get_force_caps(interaction) && c >= 'a' && c <= 'z')
      c = static_cast<int16_t>(c - 32);
    if (c == kTab || is_action_key(object, static_cast<KeyCode>(static_cast<uint8_t>(c)))) return 0;
  }
  const int32_t limit = max_chars(interaction);
  int16_t start = 0, end = 0;
  ed_get_selection(ed, &start, &end);
  // At the maximum a character is refused unless it replaces a selection; a
  // double-byte one needs room for both bytes (the selection it replaces
  // counts), so that it is never cut in half by the limit.
  const int32_t selected = std::max(start, end) - std::min(start, end);
  const int32_t room = limit - ed_text_length(ed) + (lead ? selected : 0);
  if (!trail && (start == end || lead) && room < (lead ? 2 : 1)) {
    if (lead) st().refused_lead_for = ed;
    return 1;
  }
  gdi_owners::PresentationDc own;
  const win::HDC dc = dc_of(m, &own);
  if (!ed_key_char(ed, dc, c)) return 1;
  const win::RECT& b = object->bounds;
  const int16_t line_height = get16(object, kLineHeight);
  const int32_t allowed = std::max<int32_t>(b.top + line_height * 3 / 2, b.bottom);
  if (relayout(object, ed, dc) > allowed) {
    ed_key_down(ed, dc, 0, kBackspace);
    relayout(object, ed, dc);
  }
  if (ed_text_length(ed) >= limit && (options(interaction) & EXTEXTQ_OPT_AUTO_JUDGE)) {
    store(object);
    exjudge_judge_entry();
    return 1;
  }
  store(object);
  return 1;
}

void draw_extras(DisplayObject* object, DomMessage* m) {
  if (!m || !m->dc || !(m->argument & (DRAWMODE_BUFFERED | DRAWMODE_BACKGROUND))) return;
  const bool marker = get16(object, kMarker) != 0, border = get16(object, kBorder) != 0;
  if (!marker && !border) return;
  win::RECT clip = with_marker(object);
  clip = {clamp16(clip.left - 1), clamp16(clip.top - 1), clamp16(clip.right + 1),
          clamp16(clip.bottom + 1)};
  const int saved = win::SaveDC(m->dc);
  if (rlist_select_clip(object->redraw, &clip, m->dc)) {
    const win::RECT& b = object->bounds;
    if (marker) {
      sym_draw_glyph(m->dc, EXTEXTQ_MARKER_GLYPH, b.left,
                     clamp16(b.top + get16(object, kLineHeight) / 2));
    }
    if (border) {
      const win::HPEN pen = win::CreatePen(win::PS_DOT, 1, kFrameColor);
      const win::HGDIOBJ old_pen = win::SelectObject(m->dc, pen);
      const win::HGDIOBJ old_brush = win::SelectObject(m->dc, win::GetStockObject(win::NULL_BRUSH));
      win::SetROP2(m->dc, win::R2_COPYPEN);
      win::Rectangle(m->dc, b.left - 1, b.top - 1, b.right + 1, b.bottom + 1);
      win::SelectObject(m->dc, old_brush);
      win::SelectObject(m->dc, old_pen);
      win::DeleteObject(pen);
    }
  }
  win::RestoreDC(m->dc, saved);
}

int32_t save_state(DisplayObject* object, DomMessage* m) {
  if (!m || !m->state_writer) return 0;
  int32_t size = 0;
  MemBlockOwner packed(textobj_pack(object, &size));
  if (!packed) return textobj_editor(object) ? DOM_RESULT_NO_MEMORY : 0;
  m->state_writer(packed.get(), EXTEXTQ_STATE_TAG, m->context);
  return 0;
}

int32_t restore_state(DisplayObject* object, DomMessage* m) {
  // The editor and the key list the record names were another run's.
  textobj_data(object)->editor = nullptr;
  const MemBlockRef none = nullptr;
  std::memcpy(data_of(object) + kKeys, &none, sizeof none);
  const NodeId interaction = extextq_data(object).interaction;
  put_keys(object, parse_action_keys(interaction));
  const win::RECT rect = object->bounds;
  MemBlockOwner packed(m && m->state_reader ? m->state_reader(EXTEXTQ_STATE_TAG, m->context)
                                            : nullptr);
  const int16_t world = style_world(interaction);
  if (!packed ||
      !textobj_load_text(packed.get(), mem_size(packed.get()), world, screen_window(), object)) {
    if (!make_editor(interaction, rect, object)) return 0;
  }
  textobj_data(object)->auto_height = 0;
  object->bounds = rect;
  textobj_set_bounds(&rect, object);
  return 0;
}

int32_t set_bounds(DisplayObject* object, DomMessage* m) {
  if (!m) return 0;
  DomMessage sized = *m;
  sized.rect = at_least(m->rect, get16(object, kLineHeight));
  return extext_base_proc(object, DOM_SET_BOUNDS, &sized);
}

}  // namespace

ExTextqData extextq_data(const DisplayObject* object) {
  if (!is_field(object)) return {};
  return {.marker_shown = get16(object, kMarker),
          .border = get16(object, kBorder),
          .active = get16(object, kActive),
          .action_keys = keys_of(object),
          .line_height = get16(object, kLineHeight),
          .interaction = le32_get(data_of(object) + kInteraction)};
}

void extextq_place(NodeId interaction, win::RECT* out) {
  win::RECT stored = EXTEXTQ_DEFAULT_RECT;
  MemBlockOwner item(
      nd_group_get_hand(world_of(interaction), node_of(interaction), EXTEXTQ_ITEM_RECT));
  if (item && mem_size(item.get()) >= 8) {
    const uint8_t* p = item.get();
    stored = {static_cast<int16_t>(le16_get(p)), static_cast<int16_t>(le16_get(p + 2)),
              static_cast<int16_t>(le16_get(p + 4)), static_cast<int16_t>(le16_get(p + 6))};
  }
  const int32_t left = exeval_get_int(interaction, EXTEXTQ_ATTR_LEFT, stored.left);
  const int32_t top = exeval_get_int(interaction, EXTEXTQ_ATTR_LEFT + 1, stored.top);
  int32_t width = exeval_get_int(interaction, EXTEXTQ_ATTR_LEFT + 2, stored.right - stored.left);
  const int32_t height =
      exeval_get_int(interaction, EXTEXTQ_ATTR_LEFT + 3, stored.bottom - stored.top);
  width = std::max<int32_t>(width, EXTEXTQ_MIN_WIDTH);
  const win::RECT r{clamp16(left), clamp16(top), clamp16(left + width), clamp16(top + height)};
  if (out) *out = r;
  Field field(interaction);
  if (!field) return;
  DisplayObject* o = field.get();
  const win::RECT sized = at_least(r, get16(o, kLineHeight));
  if (std::memcmp(&sized, &o->bounds, sizeof sized) == 0) return;
  dobj_send(o, DOM_INVAL_ERASE, nullptr);
  DomMessage m{};
  m.rect = r;
  dobj_send(o, DOM_SET_BOUNDS, &m);
  dobj_send(o, DOM_INVAL_DRAW, nullptr);
}

int16_t extextq_create(NodeId interaction) {
  if (!interaction) return 0;
  win::RECT rect{};
  extextq_place(interaction, &rect);
  if (exobj_exists(EXTEXTQ_KIND, interaction)) {
    extextq_activate(interaction, EXTEXTQ_SELECT_ALL, 1);
    return 1;
  }
  std::vector<uint8_t> bytes(EXTEXTQ_RECORD_SIZE, 0);
  auto* record = reinterpret_cast<DisplayObject*>(bytes.data());
  record->length = static_cast<int16_t>(EXTEXTQ_RECORD_SIZE);
  record->proc = textobj_proc;
  record->bounds = rect;
  // Without an editor there is no field: the other responses are judged.
  if (!make_editor(interaction, rect, record)) return 0;
  int16_t line_height = EXTEXTQ_DEFAULT_LINE_HEIGHT;
  {
    gdi_owners::PresentationDc dc;
    line_height = measure_line_height(textobj_editor(record), dc.get());
  }
  put16(record, kLineHeight, line_height);
  le32_put(data_of(record) + kInteraction, interaction);
  const win::RECT sized = at_least(rect, line_height);
  textobj_set_bounds(&sized, record);
  record->reported = record->bounds;
  const uint8_t opts = options(interaction);
  put16(record, kMarker, (opts & EXTEXTQ_OPT_MARKER) ? 1 : 0);
  const int16_t paused = ex_input_state.paused ? 1 : 0;
  put16(record, kActive, paused ? 0 : 1);
  put16(record, kBorder, paused);
  put_keys(record, parse_action_keys(interaction));
  const int32_t id =
      exobj_create(record, extextq_proc, EXTEXTQ_KIND, interaction, kDrawModes, EXTEXTQ_KEY_ACTIVE);
  if (!id) {
    free_keys(record);
    textobj_proc(record, DOM_DESTROY, nullptr);  // the editor goes with the refused copy
    return 0;
  }
  {
    Field field(interaction);
    if (field) inval(field.get(), DOM_INVAL_DRAW);
  }
  exwind_activate(EXTEXTQ_KIND, interaction);
  return 1;
}

int32_t extextq_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (!is_field(object)) return extext_base_proc(object, code, m);
  switch (code) {
    case DOM_DRAW: {
      const int32_t answer = extext_base_proc(object, code, m);
      draw_extras(object, m);
      return answer;
    }
    case DOM_GET_BOUNDS:
      if (m) m->rect = with_marker(object);
      return 0;
    case DOM_INVAL_DRAW:
    case DOM_INVAL_ERASE:
      inval(object, code);
      return 0;
    case DOM_SET_BOUNDS:
      return set_bounds(object, m);
    case DOM_KEY_DOWN:
      return key_down(object, m);
    case DOM_CHAR:
      return key_char(object, m);
    case DOM_ACTIVATE: {
      const int16_t on = m && m->argument ? 1 : 0;
      if (on && !get16(object, kActive)) return 0;
      end_character();
      if (TextEdit* ed = textobj_editor(object)) {
        // The caret goes into the window that shows the field now.
        if (on) ed_set_window(ed, screen_window());
        gdi_owners::PresentationDc own;
        ed_activate(ed, dc_of(m, &own), on);
      }
      return 1;
    }
    case DOM_HIT_TEST: {
      if (get16(object, kActive)) return extext_base_proc(object, code, m);
      TextEdit* ed = textobj_editor(object);
      if (!m || !ed) return 0;
      win::RECT outer{};
      ed_get_outer_rect(ed, &outer);
      if (!win::PtInRect(&outer, m->point)) return 0;
      m->context = object;
      return -1;
    }
    case DOM_MOUSE_DOWN: {
      TextEdit* ed = textobj_editor(object);
      if (!m || !ed || !get16(object, kActive)) return 0;
      const NodeId interaction = extextq_data(object).interaction;
      const win::POINT point = m->point;
      const int16_t by_word = m->argument ? 1 : 0;
      const int16_t extend = win::GetKeyState(win::VK_SHIFT) < 0 ? 1 : 0;
      end_character();
      // Focusing may re-stack the field: it is found again after.
      exwind_activate(EXTEXTQ_KIND, interaction);
      Field field(interaction);
      if (TextEdit* e = field.editor()) {
        gdi_owners::PresentationDc own;
        ed_mouse_down(e, dc_of(m, &own), point, extend, by_word);
      }
      return 1;
    }
    case DOM_MOUSE_TRACK: {
      TextEdit* ed = textobj_editor(object);
      if (!m || !ed || !get16(object, kActive)) return 0;
      gdi_owners::PresentationDc own;
      ed_mouse_drag(ed, dc_of(m, &own), m->point);
      return 1;
    }
    case DOM_MOUSE_UP: {
      TextEdit* ed = textobj_editor(object);
      if (!ed || !get16(object, kActive)) return 0;
      gdi_owners::PresentationDc own;
      ed_show_caret(ed, dc_of(m, &own));
      return 1;
    }
    case DOM_ERASE:
      if (TextEdit* ed = textobj_editor(object)) ed_destroy_caret(ed);
      return extext_base_proc(object, code, m);
    case DOM_SAVE_STATE:
      return save_state(object, m);
    case DOM_RESTORE_STATE:
      return restore_state(object, m);
    case DOM_DESTROY:
      if (st().refused_lead_for == textobj_editor(object)) end_character();
      free_keys(object);
      return extext_base_proc(object, code, m);
    default:
      return extext_base_proc(object, code, m);
  }
}

int16_t extextq_activate(NodeId interaction, int16_t keep_text, int16_t focus) {
  {
    Field field(interaction);
    if (!field) return 0;
    DisplayObject* o = field.get();
    put16(o, kActive, 1);
    if (TextEdit* ed = field.editor(); ed && keep_text != EXTEXTQ_KEEP_TEXT) {
      gdi_owners::PresentationDc dc;
      ed_set_selection(ed, dc.get(), 0, 32767);
    }
  }
  exobj_set_layer(EXTEXTQ_KIND, interaction, EXTEXTQ_KEY_ACTIVE, EXOBJ_LAYER_UNDER_ABOVE);
  if (options(interaction) & EXTEXTQ_OPT_MARKER) extextq_show_marker(interaction, 1);
  EngineActiveObject active{};
  exwind_get_active(&active);
  if (focus || !active.node) exwind_activate(EXTEXTQ_KIND, interaction);
  return 1;
}

int16_t extextq_deactivate(NodeId interaction) {
  {
    Field field(interaction);
    if (!field) return 0;
    put16(field.get(), kActive, 0);
  }
  EngineActiveObject active{};
  exwind_get_active(&active);
  // A focused field lets go of the focus (its editor hides the caret at
  // the DOM_ACTIVATE 0 that follows).
  if (active.node == interaction && active.kind == EXTEXTQ_KIND) exwind_activate(0, 0);
  return 1;
}

void extextq_after_match(NodeId interaction) {
  if (!extextq_deactivate(interaction)) return;
  exobj_set_layer(EXTEXTQ_KIND, interaction, EXTEXTQ_KEY_MATCHED, EXOBJ_LAYER_UNDER_ABOVE);
}

void extextq_pause(NodeId interaction, int16_t resume) {
  if (!resume) {
    if (extextq_deactivate(interaction))
      exobj_set_layer(EXTEXTQ_KIND, interaction, EXTEXTQ_KEY_ACTIVE, EXOBJ_LAYER_UNDER_ABOVE);
    return;
  }
  if (exkernel_state() == STEP_WAITING) extextq_activate(interaction, EXTEXTQ_KEEP_TEXT, 1);
}

void extextq_show_marker(NodeId interaction, int16_t on) {
  Field field(interaction);
  if (!field) return;
  DisplayObject* o = field.get();
  on = on ? 1 : 0;
  if (get16(o, kMarker) == on) return;
  // The box that goes or comes is redrawn with the field.
  put16(o, kMarker, 1);
  inval(o, DOM_INVAL_ERASE);
  put16(o, kMarker, on);
  inval(o, DOM_INVAL_DRAW);
}

void extextq_set_text(DisplayObject* object, const char* text) {
  if (!is_field(object)) return;
  TextEdit* ed = textobj_editor(object);
  if (!ed) return;
  ed_select(ed, 0, ed_text_length(ed));
  const char* chars = text ? text : "";
  ed_replace_selection(ed, chars, static_cast<int32_t>(std::strlen(chars)));
  gdi_owners::PresentationDc dc;
  relayout(object, ed, dc.get());
}

int16_t extextq_store_entry(NodeId interaction) {
  Field field(interaction);
  if (!field || !field.editor()) return 0;
  store(field.get());
  return ed_text_length(field.editor()) > 0 ? 1 : 0;
}

void extextq_load_preset(NodeId interaction, int16_t force, int16_t focus) {
  Value text{};
  {
    BorrowedValue preset;
    const int16_t filled = exvar_get(interaction, SYSVAR_PRESET_ENTRY, interaction, &preset);
    if (!filled && !force) return;
    if (preset.copy_to(&text) != 0) return;
  }
  ev_convert(&text, VT_STRING);
  {
    Field field(interaction);
    if (field) {
      const char* chars = exvar_lock_data(&text);
      extextq_set_text(field.get(), chars ? chars : "");
      exvar_unlock_data(&text);
      store(field.get());
    }
  }
  ev_free_value(&text);
  extextq_activate(interaction, EXTEXTQ_SELECT_ALL, focus);
}

int16_t extextq_length(NodeId interaction) {
  Field field(interaction);
  return field.editor() ? ed_text_length(field.editor()) : 0;
}

MemBlockRef extextq_text(NodeId interaction) {
  Field field(interaction);
  TextEdit* ed = field.editor();
  return ed ? ed_copy_text(ed, 0, ed_text_length(ed)) : nullptr;
}

namespace {

enum class Clip { copy, cut, paste };

int32_t clipboard(Clip what) {
  const NodeId interaction = exkernel_current_interaction();
  if (!interaction) return 0;
  Field field(interaction);
  TextEdit* ed = field.editor();
  if (!ed) return 0;
  if (what != Clip::paste) ed_copy(ed);
  if (what == Clip::copy) return 0;
  if (what == Clip::cut)
    ed_delete_selection(ed);
  else
    ed_paste(ed);
  gdi_owners::PresentationDc dc;
  relayout(field.get(), ed, dc.get());
  store(field.get());
  return 0;
}

// The class is known before any saved list is restored.
[[maybe_unused]] const bool registered = [] {
  exobj_register_class(EXOBJ_CLASS_ENTRY, extextq_proc, "entry");
  return true;
}();

}  // namespace

int32_t TextCopy(int16_t, Value*) { return clipboard(Clip::copy); }
int32_t TextCut(int16_t, Value*) { return clipboard(Clip::cut); }
int32_t TextPaste(int16_t, Value*) { return clipboard(Clip::paste); }

void extextq_reset() {
  for (MemBlockRef keys : st().key_lists) set_free(keys);
  st() = State{};
}
