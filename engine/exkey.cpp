// The keyboard queue and the hot keys (engine/exkey.h).
#include "engine/exkey.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/screen.h"
#include "engine/exanswer.h"
#include "engine/exclick.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exstubs.h"
#include "win/kernel/ansi.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

KeyCode exkey_last_key = 0;

namespace {

// Trigger classes of the key system values: class 8 follows key-ups of
// the control codes and every taken key-down, class 9 the key-downs.
constexpr int16_t kTrigKeyEvent = 8;
constexpr int16_t kTrigKeyDown = 9;
// The key's code and its named flag: what the triggers and a key-up carry.
constexpr KeyCode kLow17 = 0x1FFFF;

constexpr KeyCode kEnter = 13;
constexpr uint16_t kTab = 9;

// The state block of module 11.
constexpr int32_t kOffCurrentRecord = 8;
constexpr int32_t kOffPerpetualRecord = 10;

struct State {
  std::array<KeyEvent, EXKEY_QUEUE_SIZE> queue{};
  int16_t count = 0;
  uint32_t last_tick = 0;
  KeyCode saved_key = 0;  // the last key before the popped one
  // Double-byte pairing: the last key-down and a held lead byte.
  int16_t double_byte = -1;  // -1: as the system's character set says
  KeyEvent remembered_down{};
  KeyEvent held{};
  bool holding = false;
  // The hot-key lists and their user records.
  MemBlockRef lists[2] = {nullptr, nullptr};
  int16_t records[2] = {0, 0};
};

State& st() {
  static State state;
  return state;
}

bool double_byte() {
  const State& s = st();
  return s.double_byte < 0 ? strl_is_dbcs_system() != 0 : s.double_byte != 0;
}

bool lead_byte(int16_t character) {
  return win::IsDBCSLeadByte(static_cast<win::BYTE>(character & 0xFF)) != 0;
}

// --- Trace lines -------------------------------------------------------------------------

void trace_line(const std::string& text) { win::trace("key", text); }

std::string key_name(KeyCode key) {
  char text[64] = {};
  if (key_format(0, key, text, sizeof text) && text[0]) return text;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(key));
  return hex;
}

std::string event_text(const KeyEvent& event) {
  switch (event.kind) {
    case KEY_EVENT_DOWN:
      return "down " + key_name(event.code);
    case KEY_EVENT_UP:
      return "up " + key_name(event.code);
    default: {
      const int c = event.character & 0xFF;
      if (c >= 32 && c < 127 && c != '"')
        return std::string("char \"") + static_cast<char>(c) + "\"";
      return "char #" + std::to_string(event.character & 0xFFFF);
    }
  }
}

// Who took a key-down.
enum Taker : int16_t {
  TAKER_NONE,
  TAKER_MENU,
  TAKER_HOT_KEY,
  TAKER_TAB,
  TAKER_ICON,
  TAKER_FOCUS,
  TAKER_CONTINUE,
  TAKER_ONE_SHOT,
  TAKER_DROPPED,
};

const char* taker_name(Taker taker) {
  switch (taker) {
    case TAKER_MENU:
      return "menu";
    case TAKER_HOT_KEY:
      return "hotkey";
    case TAKER_TAB:
      return "tab";
    case TAKER_ICON:
      return "icon";
    case TAKER_FOCUS:
      return "focus";
    case TAKER_CONTINUE:
      return "continue";
    case TAKER_ONE_SHOT:
      return "oneshot";
    case TAKER_DROPPED:
      return "dropped";
    default:
      return "none";
  }
}

void trace_delivery(const KeyEvent& event, const char* taker) {
  if (win::trace_on("key")) trace_line(event_text(event) + " -> " + taker);
}

// --- Seams of modules still to come --------------------------------------------------------

// The menu bar's keys: until the pull-down menus are built no menu has a key.
int16_t menu_key(KeyCode) {
  stub_note("exmenu_do_key");
  return 0;
}

// A Sprite icon's object lets Tab take the focus from it by its tab bit:
// until the sprites are built no sprite holds the focus.
int16_t sprite_allows_tab(NodeId) {
  stub_note("exsprite_allows_tab");
  return 1;
}

// The flash of a matched button: until the buttons are built none is shown.
void flash_button(NodeId) { stub_note("exbutton_flash"); }

// --- The queue ----------------------------------------------------------------------------

void queue_put(const KeyEvent& event) {
  State& s = st();
  if (s.count >= EXKEY_QUEUE_SIZE) {
    if (win::trace_on("key")) trace_line("full " + event_text(event));
    return;
  }
  s.queue[static_cast<size_t>(s.count++)] = event;
}

bool room() { return st().count < EXKEY_QUEUE_SIZE; }

// The held lead byte and the character that follows it as one key: the
// key-down of the two-byte character (when it differs from the key-down
// that typed it), the two character events and the key-up.
void pair_bytes(const KeyEvent& trail) {
  State& s = st();
  const char bytes[3] = {static_cast<char>(s.held.character & 0xFF),
                         static_cast<char>(trail.character & 0xFF), 0};
  uint16_t flags = key_flags(s.remembered_down.code);
  const uint16_t narrow = strl_char_to_narrow(bytes, STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS);
  if (narrow >= 33 && narrow <= 127) flags &= static_cast<uint16_t>(~KEY_FLAG_SHIFT);
  if (win::GetKeyState(win::VK_MENU) >= 0) flags &= static_cast<uint16_t>(~KEY_FLAG_ALT);
  const auto code =
      static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]));
  KeyEvent down = s.remembered_down;
  down.kind = KEY_EVENT_DOWN;
  down.code = key_make(flags, code);
  const bool queue_down = down.code != s.remembered_down.code;
  bool down_queued = false;
  if (queue_down && room()) {
    queue_put(down);
    down_queued = true;
  }
  if (room()) queue_put(s.held);
  if (room()) queue_put(trail);
  if (down_queued && room()) {
    KeyEvent up = down;
    up.kind = KEY_EVENT_UP;
    up.repeat = 0;
    queue_put(up);
  }
  s.holding = false;
  s.held = KeyEvent{};
}

bool is_plain_key_down(const KeyEvent& event) {
  return event.kind == KEY_EVENT_DOWN && !key_is_modifier(event.code);
}

void signal_key(int16_t trigger, KeyCode key) {
  extrig_signal_value(trigger, static_cast<int32_t>(key & kLow17));
}

Taker take_key(KeyCode key, int16_t focus_answer) {
  if (menu_key(key)) return TAKER_MENU;
  if (exhotkey_judge_key(key)) return TAKER_HOT_KEY;
  if (exkey_tab_focus(key)) return TAKER_TAB;
  if (exkernel_send_input(nullptr, key)) return TAKER_ICON;
  if (focus_answer) return TAKER_FOCUS;
  // Any key continues.
  if (exkernel_end_continue_wait(1)) return TAKER_CONTINUE;
  if (exkernel_fire_click_or_key()) return TAKER_ONE_SHOT;
  if (exkernel_key_when_stopped(key) || exkernel_is_at_end()) return TAKER_DROPPED;
  return TAKER_NONE;
}

// --- Tab focus ----------------------------------------------------------------------------

struct FocusCandidate {
  ExobjName name;
  bool visible;
};

int16_t collect_each(DisplayObject* object, void* context) {
  auto* out = static_cast<std::vector<FocusCandidate>*>(context);
  out->push_back(FocusCandidate{.name = {exobj_node(object), exobj_kind(object)},
                                .visible = (object->flags & DOBJ_VISIBLE) != 0});
  return 1;
}

// --- Key lists ----------------------------------------------------------------------------

bool has_key_list(int16_t type) {
  switch (type) {
    case RESP_HOT_SPOT:
    case RESP_PULLDOWN:
    case RESP_KEYPRESS:
    case RESP_BUTTON:
    case RESP_HOT_OBJECT:
      return true;
    default:
      return false;
  }
}

// The key-list text of a response: the title of a keypress response, item
// 10 of the others, at most EXKEY_LIST_TEXT_MAX bytes.
std::string key_list_text(NodeId node, int16_t type) {
  const int16_t world = nd_id_world(node);
  const int16_t number = nd_id_node(node);
  if (type == RESP_KEYPRESS) {
    char title[EXKEY_LIST_TEXT_MAX + 1] = {};
    nd_get_title(world, number, title, sizeof title);
    return title;
  }
  uint16_t length = 0;
  uint8_t* data = nd_group_lock_item(world, number, EXKEY_ITEM_KEYS, &length);
  if (!data) return {};
  const auto* begin = reinterpret_cast<const char*>(data);
  const size_t size = std::min<size_t>(length, EXKEY_LIST_TEXT_MAX);
  std::string text(begin, std::find(begin, begin + size, '\0'));
  nd_group_unlock_item(world, number, EXKEY_ITEM_KEYS, 0, data);
  return text;
}

bool node_has_keys(NodeId node) {
  return nd_is_valid(node) && has_key_list(nd_class(nd_id_world(node), nd_id_node(node)));
}

// The keys of a response that has a key list added to the set.
void parse_node_keys(NodeId node, MemBlockRef set) {
  const int16_t type = nd_class(nd_id_world(node), nd_id_node(node));
  const std::string text = key_list_text(node, type);
  if (text.empty()) return;
  exhotkey_parse_text(text.c_str(), static_cast<int32_t>(text.size()),
                      type == RESP_PULLDOWN ? HOTKEY_TEXT_PULLDOWN : HOTKEY_TEXT_PLAIN, set);
}

size_t slot(HotKeyList list) { return list == HOTKEY_PERPETUAL ? 1 : 0; }

MemBlockRef list_set(HotKeyList list) {
  State& s = st();
  MemBlockRef& set = s.lists[slot(list)];
  if (!set) set = set_create();
  return set;
}

void free_lists() {
  State& s = st();
  for (MemBlockRef& set : s.lists) {
    set_free(set);
    set = nullptr;
  }
  s.records[0] = s.records[1] = 0;
}

// --- Module 11 ----------------------------------------------------------------------------

void pack_state(uint8_t* out) {
  std::fill(out, out + EXKEY_STATE_SIZE, uint8_t{0});
  le16_put(out + kOffCurrentRecord, static_cast<uint16_t>(st().records[0]));
  le16_put(out + kOffPerpetualRecord, static_cast<uint16_t>(st().records[1]));
}

int16_t init_module(ModuleMessage* m) {
  free_lists();
  State& s = st();
  m->state_size = EXKEY_STATE_SIZE;
  int16_t error = 0;
  for (int i = 0; i < 2; ++i) {
    s.lists[i] = set_create();
    s.records[i] = exrec_is_open() ? exrec_new_record() : 0;
    // The lists live on in memory either way; without their records no
    // save could keep them.
    if (!s.lists[i] || s.records[i] <= 0) error = EXM_ERR_MEMORY;
  }
  if (m->state) pack_state(m->state);
  return error;
}

// A stored list: a LongIdSet's bytes. Its keys are copied into a new set,
// which can grow; a count the bytes cannot hold is refused.
int16_t read_list(int16_t record, MemBlockRef* out) {
  *out = set_create();
  if (!*out) return EXM_ERR_MEMORY;
  if (record <= 0) return 0;
  const int32_t size = exrec_record_size(record);
  if (size <= 0) return 0;
  MemBlockRef block = exrec_read_record(record);
  if (!block) return EXM_ERR_MEMORY;
  const MemBlockOwner owner(block);
  const auto count = static_cast<int16_t>(size >= 2 ? le16_get(block) : -1);
  // A list that cannot be read back is a failure of the restore as any other.
  if (count < 0 || 4 + 4 * static_cast<int32_t>(count) > size) return EXM_ERR_MEMORY;
  for (int16_t i = 0; i < count; ++i) {
    if (!lset_add(*out, le32_get(block + 4 + 4 * i))) return EXM_ERR_MEMORY;
  }
  return 0;
}

int16_t restore_module(ModuleMessage* m) {
  if (m->state_size != EXKEY_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
  const int16_t records[2] = {static_cast<int16_t>(le16_get(m->state + kOffCurrentRecord)),
                              static_cast<int16_t>(le16_get(m->state + kOffPerpetualRecord))};
  MemBlockRef lists[2] = {nullptr, nullptr};
  int16_t error = 0;
  for (int i = 0; i < 2 && !error; ++i) error = read_list(records[i], &lists[i]);
  if (error) {
    set_free(lists[0]);
    set_free(lists[1]);
    return error;
  }
  free_lists();
  State& s = st();
  for (int i = 0; i < 2; ++i) {
    s.lists[i] = lists[i];
    s.records[i] = records[i] > 0 ? records[i] : 0;
  }
  return 0;
}

int16_t save_module(ModuleMessage* m) {
  State& s = st();
  if (m->state && m->state_size >= EXKEY_STATE_SIZE) pack_state(m->state);
  for (int i = 0; i < 2; ++i) {
    // A list without its record cannot be kept.
    if (s.records[i] <= 0) return EXM_ERR_MEMORY;
    MemBlockRef set = s.lists[i];
    const int32_t size = set ? lset_bytes(set) : 4;
    MemBlockRef copy = set ? mem_dup_bytes(set, size) : mem_alloc(size, MEM_ZEROINIT);
    if (!copy) return EXM_ERR_MEMORY;
    if (const int16_t error = exrec_write_record(s.records[i], copy, size)) return error;
  }
  return 0;
}

}  // namespace

// --- The queue ----------------------------------------------------------------------------

int16_t exkey_filter_event(KeyEvent* event) {
  switch (event->kind) {
    case KEY_EVENT_UP:
    case KEY_EVENT_CHAR:
      return 1;
    case KEY_EVENT_DOWN: {
      uint16_t flags = key_flags(event->code);
      if (key_code_word(event->code) == 0 && !(flags & KEY_FLAG_NAMED)) return 0;
      flags &= static_cast<uint16_t>(~(KEY_FLAG_CAPS | KEY_FLAG_RESERVED));
      // Printable characters and the named keys whose codes lie in that
      // range arrive without Shift; control characters (Esc) and the plain
      // space keep it.
      if (key_is_plain(event->code)) flags &= static_cast<uint16_t>(~KEY_FLAG_SHIFT);
      event->code = key_make(flags, key_code_word(event->code));
      return 1;
    }
    default:
      return 0;
  }
}

void exkey_post_key(const KeyEvent* event) {
  if (!event) return;
  KeyEvent copy = *event;
  if (exkey_filter_event(&copy)) exkey_append(&copy);
}

void exkey_append(const KeyEvent* event) {
  State& s = st();
  // A stamp of the arrival, no look at the time: typing must not move the
  // headless clock.
  s.last_tick = win::clock_now_uncounted();
  if (!event) return;
  if (!double_byte()) {
    queue_put(*event);
    return;
  }
  if (event->kind == KEY_EVENT_DOWN) s.remembered_down = *event;
  if (event->kind == KEY_EVENT_CHAR) {
    if (s.holding) {
      pair_bytes(*event);
      return;
    }
    if (lead_byte(event->character)) {
      s.held = *event;
      s.holding = true;
      return;
    }
  }
  queue_put(*event);
}

int16_t exkey_pop(KeyEvent* out) {
  State& s = st();
  if (s.count <= 0) return 0;
  const KeyEvent head = s.queue[0];
  std::move(s.queue.begin() + 1, s.queue.begin() + s.count, s.queue.begin());
  --s.count;
  if (is_plain_key_down(head)) {
    s.saved_key = exkey_last_key;
    exkey_last_key = head.code;
  }
  if (out) *out = head;
  return 1;
}

void exkey_push_front(const KeyEvent* event) {
  State& s = st();
  if (!event) return;
  const int16_t kept = std::min<int16_t>(s.count, EXKEY_QUEUE_SIZE - 1);
  std::move_backward(s.queue.begin(), s.queue.begin() + kept, s.queue.begin() + kept + 1);
  s.queue[0] = *event;
  s.count = static_cast<int16_t>(kept + 1);
  if (is_plain_key_down(*event)) exkey_last_key = s.saved_key;
}

int16_t exkey_queue_empty() { return st().count == 0 ? 1 : 0; }
int16_t exkey_queue_count() { return st().count; }

const KeyEvent* exkey_queue_at(int16_t index) {
  const State& s = st();
  if (index < 0 || index >= s.count) return nullptr;
  return &s.queue[static_cast<size_t>(index)];
}

KeyCode exkey_previous_key() { return st().saved_key; }
uint32_t exkey_last_tick() { return st().last_tick; }
void exkey_set_double_byte(int16_t on) {
  State& s = st();
  s.double_byte = on ? 1 : 0;
  s.holding = false;
}

void exkey_flush() {
  State& s = st();
  s.count = 0;
  s.holding = false;
  s.held = KeyEvent{};
}

void exkey_press_key(KeyCode key) {
  KeyEvent down{.kind = KEY_EVENT_DOWN, .code = key, .repeat = 0, .character = 0, .reserved = 0};
  exkey_append(&down);
  if (key_flags(key) < KEY_FLAG_SHIFT) {
    if (const uint16_t c = key_char_of(key)) {
      KeyEvent ch{.kind = KEY_EVENT_CHAR,
                  .code = key,
                  .repeat = 0,
                  .character = static_cast<int16_t>(c),
                  .reserved = 0};
      exkey_append(&ch);
    }
  }
  KeyEvent up{.kind = KEY_EVENT_UP, .code = key, .repeat = 0, .character = 0, .reserved = 0};
  exkey_append(&up);
}

int16_t exkey_to_focus(const KeyEvent* event) {
  EngineActiveObject active{};
  exwind_get_active(&active);
  if (!event || !active.node) return 0;
  ExobjLocked object{active.kind, active.node};
  if (!object) return 0;
  DomMessage m{};
  int16_t code = DOM_CHAR;
  switch (event->kind) {
    case KEY_EVENT_UP:
      code = DOM_KEY_EVENT;
      m.key_data = static_cast<int16_t>(key_code_word(event->code));
      m.key_flags = static_cast<int16_t>(key_flags(event->code) & KEY_FLAG_NAMED);
      break;
    case KEY_EVENT_DOWN:
      code = DOM_KEY_DOWN;
      m.key_data = static_cast<int16_t>(key_code_word(event->code));
      m.key_flags = static_cast<int16_t>(key_flags(event->code));
      break;
    default:
      m.key_data = event->character;
      break;
  }
  const win::HWND pres = ex_input_state.pres_window;
  m.dc = pres ? screen_get_dc(pres) : 0;
  const int32_t answer = dobj_send(object.get(), code, &m);
  object.release();
  if (m.dc) screen_release_dc(pres, m.dc);
  return answer ? 1 : 0;
}

int16_t exkey_dispatch_key(KeyCode key, int16_t focus_answer) {
  return take_key(key, focus_answer) != TAKER_NONE ? 1 : 0;
}

int16_t exkey_deliver() {
  if (!exkernel_can_deliver()) return 0;
  for (bool first = true;; first = false) {
    KeyEvent event{};
    if (!exkey_pop(&event)) return first ? 0 : 1;
    if (event.kind == KEY_EVENT_DOWN && event.code == kEnter && exques_press_default_button()) {
      trace_delivery(event, "default");
      return 1;
    }
    const int16_t focus = exkey_to_focus(&event);
    switch (event.kind) {
      case KEY_EVENT_UP:
        if (key_is_control(key_code_word(event.code))) signal_key(kTrigKeyEvent, event.code);
        trace_delivery(event, focus ? "focus" : "none");
        return 1;
      case KEY_EVENT_DOWN: {
        Taker taker = TAKER_NONE;
        if (!key_is_modifier(event.code)) {
          taker = take_key(event.code, focus);
          if (taker == TAKER_NONE) {
            exkey_push_front(&event);
            trace_delivery(event, "wait");
            // A lead byte delivered before it in this call still counts.
            return first ? 0 : 1;
          }
        } else if (focus) {
          taker = TAKER_FOCUS;
        }
        if (!event.repeat) {
          signal_key(kTrigKeyEvent, event.code);
          signal_key(kTrigKeyDown, event.code);
        }
        trace_delivery(event, taker_name(taker));
        return 1;
      }
      default:
        trace_delivery(event, focus ? "focus" : "none");
        // A lead byte the focused object left: its trail byte comes with it.
        if (double_byte() && first && !focus && lead_byte(event.character)) continue;
        return 1;
    }
  }
}

int16_t exkey_tab_focus(KeyCode key) {
  if (key_code_word(key) != kTab || (key_flags(key) & KEY_FLAG_NAMED)) return 0;
  EngineActiveObject active{};
  exwind_get_active(&active);
  if (active.node && nd_type(active.node) == ND_SPRITE && !sprite_allows_tab(active.node)) return 0;
  std::vector<FocusCandidate> objects;
  exobj_for_each(collect_each, &objects, nullptr);
  // The walk runs from the top down; the focus moves in display-list order.
  std::reverse(objects.begin(), objects.end());
  const auto focused = std::find_if(objects.begin(), objects.end(), [&](const FocusCandidate& c) {
    return active.node && c.name.node == active.node && c.name.kind == active.kind;
  });
  const auto try_range = [&](auto from, auto to) {
    for (auto it = from; it != to; ++it) {
      if (it->visible && exwind_activate(it->name.kind, it->name.node)) return true;
    }
    return false;
  };
  if (focused == objects.end()) return try_range(objects.begin(), objects.end()) ? 1 : 0;
  if (try_range(focused + 1, objects.end())) return 1;
  return try_range(objects.begin(), focused) ? 1 : 0;
}

// --- Hot-key lists ------------------------------------------------------------------------

int16_t exhotkey_parse_text(const char* text, int32_t length, HotKeyTextKind kind,
                            MemBlockRef set) {
  if (!text || !set || length <= 0) return 0;
  const bool dbcs = strl_is_dbcs_system() != 0;
  const auto at = [&](int32_t i) { return i < length ? text[i] : '\0'; };
  const auto lead = [&](int32_t i) {
    return dbcs && win::IsDBCSLeadByte(static_cast<win::BYTE>(at(i))) && at(i + 1);
  };
  // The list ends at the first "--" that is not escaped.
  int32_t end = 0;
  while (at(end)) {
    if (at(end) == '\\') {
      end += at(end + 1) ? 2 : 1;
    } else if (at(end) == '-' && at(end + 1) == '-') {
      break;
    } else {
      end += lead(end) ? 2 : 1;
    }
  }
  int16_t added = 0;
  const auto add = [&](KeyCode key) {
    if (!key || lset_contains(set, key)) return;
    if (lset_add(set, key)) ++added;
  };
  int32_t i = 0;
  while (i < end) {
    if (text[i] == '\\') {
      // The escaped character as itself; a backslash at the very end is the
      // backslash key. The character after it is the separator.
      if (i + 1 < end) {
        add(static_cast<uint8_t>(text[i + 1]));
        i += 3;
      } else {
        add('\\');
        i += 1;
      }
      continue;
    }
    int32_t bar = i;
    while (bar < end && text[bar] != '|') bar += lead(bar) ? 2 : 1;
    bar = std::min(bar, end);
    const std::string piece(text + i, text + bar);
    i = bar + 1;
    if (piece.empty()) continue;
    if (piece[0] == '?') {
      add(EXKEY_ANY_KEY);
      continue;
    }
    KeyCode key = key_parse(piece.c_str());
    if (key && kind == HOTKEY_TEXT_PULLDOWN &&
        !(key_flags(key) & (KEY_FLAG_NAMED | KEY_FLAG_ALT))) {
      // Menu keys are Ctrl keys.
      uint16_t c = key_code_word(key);
      if (c >= 'a' && c <= 'z') c = static_cast<uint16_t>(c - 'a' + 'A');
      key = key_make(key_flags(key) | KEY_FLAG_CTRL, c);
    }
    add(key);
  }
  return added;
}

void exhotkey_parse(NodeId node, HotKeyList list) {
  if (node_has_keys(node)) parse_node_keys(node, list_set(list));
}

void exhotkey_build(NodeId interaction) {
  exhotkey_clear();
  if (!nd_is_valid(interaction)) return;
  // A damaged sibling link that loops ends after as many steps as the world
  // has nodes; the keys seen until then are kept, each once.
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId r = nd_first_child(interaction); r && budget-- > 0; r = nd_next(r))
    exhotkey_parse(r, exanswer_is_perpetual(r) ? HOTKEY_PERPETUAL : HOTKEY_CURRENT);
}

void exhotkey_clear() { set_clear(st().lists[0]); }

int16_t exhotkey_in_set(KeyCode key, MemBlockRef set) {
  if (!set) return 0;
  return lset_contains(set, key) || lset_contains(set, EXKEY_ANY_KEY) ? 1 : 0;
}

int16_t exhotkey_in_list(KeyCode key, HotKeyList list) {
  return exhotkey_in_set(key, st().lists[slot(list)]);
}

int16_t exhotkey_is_hot_key(KeyCode key) {
  return exhotkey_in_list(key, HOTKEY_CURRENT) || exhotkey_in_list(key, HOTKEY_PERPETUAL) ? 1 : 0;
}

int16_t exhotkey_key_matches(KeyCode key, NodeId response) {
  if (!node_has_keys(response)) return 0;
  MemBlockRef set = set_create();
  if (!set) return 0;
  parse_node_keys(response, set);
  const int16_t found = exhotkey_in_set(key, set);
  set_free(set);
  return found;
}

int16_t exhotkey_judge_key(KeyCode key) {
  if (!exhotkey_is_hot_key(key)) return 0;
  JudgeInput input{};
  input.kind = JUDGE_KEY;
  input.key = key;
  JudgeResult result{};
  if (!exjudge_judge(input, &result) || !result.response) return 0;
  if (result.highlight) {
    exbutton_flash_highlight(result.highlight);
  } else if (nd_class(nd_id_world(result.response), nd_id_node(result.response)) == RESP_BUTTON) {
    flash_button(result.response);
  }
  exques_judge_and_branch(result.response, EXQUES_BY_LEARNER);
  return 1;
}

MemBlockRef exhotkey_list(HotKeyList list) { return st().lists[slot(list)]; }

int16_t exhotkey_state_handler(ModuleMessage* m) {
  switch (m->operation) {
    case EXM_INIT:
      return init_module(m);
    case EXM_RESTORE:
      return restore_module(m);
    case EXM_SAVE:
      return save_module(m);
    case EXM_RELEASE:
      free_lists();
      return 0;
    case EXM_DISCARD:
      for (const int16_t record : st().records)
        if (record) exrec_delete_record(record);
      free_lists();
      return 0;
    default:
      return 0;
  }
}

void exkey_reset() {
  free_lists();
  State& s = st();
  s.count = 0;
  s.last_tick = 0;
  s.saved_key = 0;
  s.double_byte = -1;
  s.remembered_down = s.held = KeyEvent{};
  s.holding = false;
  exkey_last_key = 0;
}
