// Engine objects: records of the presentation list that end in the engine's
// trailer and whose class procedure is exobj_base_proc, which hands each
// message to the class the trailer names by its index in the class table.
//
// The presentation list is drawn from its first record, so its last record
// is the top: stacking walks run from the end backwards.
#include "engine/exobj.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/world/nd.h"
#include "display/screen.h"
#include "engine/ex.h"
#include "engine/exseq.h"
#include "win/kernel/trace.h"

namespace {

// The registered parts of the engine's object handling: hooks the display and motion code
// installs, the class table, and a cached flag. A null entry in classes means the default class,
// so readers go through exobj_index_to_class and do not call an entry directly.
struct State {
  ExobjDisplayHooks display_hooks{};
  ExobjMotionHooks motion_hooks{};
  DisplayObjectProc classes[EXOBJ_CLASS_COUNT] = {};
  DisplayObjectProc ole_class = nullptr;
  int16_t mouse_over = 0;  // some engine object tracks the mouse
};

// The state is built on the first call, so registrations that run during static initialisation in
// other places find it ready whatever the order of initialisation.
State& st() {
  static State state;
  return state;
}

constexpr int32_t kHeader = static_cast<int32_t>(sizeof(DisplayObject));
// Object kinds are small numbers; a restored record beyond them is damaged.
constexpr int16_t kLastKind = 255;
// The node option to erase previous contents: common byte 3 bit 0.
constexpr int16_t kFieldEraseOptions = ND_FIELD_COMMON_BITS + 3;
constexpr int16_t kBitErasePrevious = nd_bit(0);
constexpr int16_t kAttrLayer = 1044;
// What the variable module is told when an icon's display changes: the
// Layer system variable, then the icon's display.
constexpr int16_t kWatchSystemVariable = 1;
constexpr int32_t kSysvarLayer = 8347;
constexpr int16_t kWatchDisplay = 5;
constexpr int16_t kErrorNoMemory = 12;

DmList* presentation() { return dobj_presentation_list(); }
DisplayObject* as_object(uint8_t* record) { return reinterpret_cast<DisplayObject*>(record); }

// Both tests are needed: the procedure tells that the engine made the record, and the length
// guarantees that trailer_of, which counts back from the end of the record, stays behind the
// DisplayObject header.
bool engine_record(const DisplayObject* object) {
  return object->proc == exobj_base_proc && object->length >= kHeader + EXOBJ_TRAILER_SIZE;
}

// An engine object that searches see: not being deleted.
bool live(const DisplayObject* object) {
  return engine_record(object) && !(object->flags & DOBJ_DELETED);
}

// A live engine object that takes part in stacking: it has a draw mode.
bool stacked(const DisplayObject* object) {
  return live(object) && (object->flags & DOBJ_DRAWMODE_MASK);
}

// The trailer has no fixed offset because class data of varying length lies between header and
// trailer; it is found from the record's length. It does no check itself, so callers test
// engine_record or the length first.
const uint8_t* trailer_of(const DisplayObject* object) {
  return reinterpret_cast<const uint8_t*>(object) + object->length - EXOBJ_TRAILER_SIZE;
}
uint8_t* trailer_of(DisplayObject* object) {
  return reinterpret_cast<uint8_t*>(object) + object->length - EXOBJ_TRAILER_SIZE;
}

// Readers answer 0 and writers do nothing for a record that is not the engine's, so the accessors
// below can be used on any record of the list. The object pointer itself must not be null.
int16_t word_at(const DisplayObject* object, int32_t offset) {
  return engine_record(object) ? static_cast<int16_t>(le16_get(trailer_of(object) + offset)) : 0;
}
void put_word(DisplayObject* object, int32_t offset, int16_t value) {
  if (engine_record(object)) le16_put(trailer_of(object) + offset, static_cast<uint16_t>(value));
}
uint32_t long_at(const DisplayObject* object, int32_t offset) {
  return engine_record(object) ? le32_get(trailer_of(object) + offset) : 0;
}
void put_long(DisplayObject* object, int32_t offset, uint32_t value) {
  if (engine_record(object)) le32_put(trailer_of(object) + offset, value);
}

std::string name_text(NodeId node, int16_t kind) {
  return exobj_node_text(node) + " kind " + std::to_string(kind);
}
void trace_line(const std::string& text) { win::trace("display", text); }

// Tells both watchers together, whichever change was made: creating, erasing and relayering each
// end here, so variables that depend on the layer and on the icon's display are evaluated again.
void signal_display_changed(NodeId node) {
  extrig_signal_value(kWatchSystemVariable, kSysvarLayer);
  extrig_signal_value(kWatchDisplay, static_cast<int32_t>(node));
}

// Walks the locked presentation list from the top down by offsets, so a
// message that moves the block leaves the walk on its record; `visit`
// answers true to stop. The list stays locked for the walk.
template <typename Visit>
void walk_down(Visit visit) {
  DmList* list = presentation();
  dml_lock(list);
  for (uint8_t* r = dml_last(list); r;) {
    // The offset is taken before the visit and added to the list's current address afterwards; the
    // record pointer r itself may be stale once a message has moved the block.
    const ptrdiff_t at = r - list->address;
    if (visit(as_object(r))) break;
    r = dml_prev(list->address + at);
  }
  dml_unlock(list);
}

// The object (kind, node) from the bottom up; the list is left locked once
// more when one is found.
DisplayObject* find_locked(int16_t kind, NodeId node) {
  // A caller that gets an object owes one dml_unlock, and a caller that gets null owes none. The
  // pointer is good only while that lock is held and no message has moved the block.
  DmList* list = presentation();
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    const DisplayObject* object = as_object(r);
    if (live(object) && exobj_kind(object) == kind && exobj_node(object) == node) {
      return as_object(r);
    }
  }
  dml_unlock(list);
  return nullptr;
}

// The id of the record a new object stacked by `search` goes in front of:
// the lowest of the topmost run of stacked objects whose key is not below
// `search` (0: on top). 64-bit, so the key after the greatest one is no
// wrap to the least.
int32_t place_for(int64_t search, int32_t self_id) {
  // Example with keys 1, 3, 3, 5 from the bottom up: a search for 4 passes 5, stops at the upper 3
  // and answers the id of 5, so the object lands over both 3s. A search for 3 answers the lower 3,
  // which puts it under both.
  int32_t place = 0;
  walk_down([&](DisplayObject* object) {
    // Objects without a draw mode do not end the run, and the object being moved must not be
    // chosen as its own place.
    if (!stacked(object) || object->id == self_id) return false;
    // The walk ends at the first lower key, so a larger key further down, below a smaller one, has
    // no influence on the place.
    if (int64_t{exobj_key(object)} < search) return true;
    place = object->id;
    return false;
  });
  return place;
}

// Walks the list afresh instead of counting, because an erased object may or may not have been the
// last one that tracks the mouse. It stops at the first hit.
void recompute_mouse_over() {
  int16_t any = 0;
  walk_down([&](DisplayObject* object) {
    if (live(object) && (object->flags & DOBJ_MOUSE_OVER)) any = 1;
    return any != 0;
  });
  st().mouse_over = any;
}

// Erases every live engine object that `pick` chooses.
template <typename Pick>
void erase_where(Pick pick) {
  // The walk's lock keeps erased records in the list, only marked as deleted, so stepping on from
  // an erased record still works. The name is traced first, while the record is still untouched.
  walk_down([&](DisplayObject* object) {
    if (live(object) && pick(object)) {
      if (win::trace_on("display")) {
        trace_line("erase " + name_text(exobj_node(object), exobj_kind(object)));
      }
      dobj_erase(object);
    }
    return false;
  });
  // Done once after the whole walk, not per object: the flag depends only on what is left.
  recompute_mouse_over();
}

// Callback for DOM_ENUMERATE. It compares the real class, since an engine object's own procedure
// is exobj_base_proc whatever its class. The answer 1 reports a match, and the object goes out
// through context.
int16_t ole_accept(DisplayObject* object, void* context) {
  if (dobj_real_proc(object) != st().ole_class) return 0;
  *static_cast<DisplayObject**>(context) = object;
  return 1;
}

// The display code finds the class of an engine object through its trailer
// from the moment the engine is part of the program.
const bool route_installed = (dobj_set_engine_route(exobj_base_proc, exobj_real_proc), true);

}  // namespace

std::string exobj_node_text(NodeId node) {
  return std::to_string(nd_id_world(node)) + ":" + std::to_string(nd_id_node(node));
}

// The number of nodes in the node's world. A walk inside that world that takes more steps than
// this has met some node twice, so it serves as a limit against cycles.
int32_t exobj_walk_budget(NodeId node) { return nd_node_count(nd_id_world(node)); }

void exobj_set_display_hooks(const ExobjDisplayHooks& hooks) { st().display_hooks = hooks; }
ExobjDisplayHooks exobj_get_display_hooks() { return st().display_hooks; }
void exobj_set_motion_hooks(const ExobjMotionHooks& hooks) { st().motion_hooks = hooks; }
ExobjMotionHooks exobj_get_motion_hooks() { return st().motion_hooks; }

// --- Registration ---------------------------------------------------------------------------

void exobj_register_class(int16_t index, DisplayObjectProc proc, const char* name) {
  // The default class has no entry of its own, and indexes outside the table are ignored without
  // an error.
  if (index <= EXOBJ_CLASS_DEFAULT || index >= EXOBJ_CLASS_COUNT) return;
  // Registering the default procedure empties the entry, so that exobj_class_to_index never finds
  // the default class under a second index.
  st().classes[index] = proc == dobj_default_proc ? nullptr : proc;
  if (st().classes[index] && name) dobj_register_class(proc, name);
}

void exobj_register_ole_class(DisplayObjectProc proc) { st().ole_class = proc; }

int16_t exobj_class_to_index(DisplayObjectProc proc) {
  // A class entered under two indexes is reported under the lower one. A null procedure matches no
  // empty entry and answers the default index.
  for (int16_t i = 1; i < EXOBJ_CLASS_COUNT; ++i) {
    if (proc && st().classes[i] == proc) return i;
  }
  return EXOBJ_CLASS_DEFAULT;
}

DisplayObjectProc exobj_index_to_class(int16_t index) {
  if (index <= EXOBJ_CLASS_DEFAULT || index >= EXOBJ_CLASS_COUNT || !st().classes[index]) {
    return dobj_default_proc;
  }
  return st().classes[index];
}

// --- The trailer ----------------------------------------------------------------------------

int16_t exobj_is_engine(const DisplayObject* object) {
  // Unlike engine_record this accepts null, which is why the functions that take an object from
  // outside test with it.
  return object && engine_record(object) ? 1 : 0;
}
uint8_t* exobj_trailer(DisplayObject* object) {
  return exobj_is_engine(object) ? trailer_of(object) : nullptr;
}
const uint8_t* exobj_trailer(const DisplayObject* object) {
  return exobj_is_engine(object) ? trailer_of(object) : nullptr;
}
NodeId exobj_node(const DisplayObject* object) { return long_at(object, EXOBJ_TR_NODE); }
int16_t exobj_kind(const DisplayObject* object) { return word_at(object, EXOBJ_TR_KIND); }
int16_t exobj_sequence(const DisplayObject* object) { return word_at(object, EXOBJ_TR_SEQUENCE); }
int32_t exobj_key(const DisplayObject* object) {
  return static_cast<int32_t>(long_at(object, EXOBJ_TR_KEY));
}
int16_t exobj_motion_state(const DisplayObject* object) { return word_at(object, EXOBJ_TR_MOTION); }
int16_t exobj_media_steps(const DisplayObject* object) {
  return word_at(object, EXOBJ_TR_MEDIA_STEPS);
}
uint16_t exobj_display_flags(const DisplayObject* object) {
  return static_cast<uint16_t>(word_at(object, EXOBJ_TR_DISPLAY_FLAGS));
}
int16_t exobj_in_display(const DisplayObject* object) {
  return word_at(object, EXOBJ_TR_IN_DISPLAY);
}
NodeId exobj_placed_by(const DisplayObject* object) { return long_at(object, EXOBJ_TR_PLACED_BY); }
DisplayObjectProc exobj_real_proc(const DisplayObject* object) {
  // For records that are not the engine's the procedure in the record is already the real one.
  if (!exobj_is_engine(object)) return object ? object->proc : nullptr;
  const uint32_t index = long_at(object, EXOBJ_TR_CLASS);
  // The comparison is made on the full 32 bits before narrowing: an index of 65537 would otherwise
  // be cut to 1 and pick a valid but wrong class.
  return index < static_cast<uint32_t>(EXOBJ_CLASS_COUNT)
             ? exobj_index_to_class(static_cast<int16_t>(index))
             : dobj_default_proc;
}
void exobj_set_sequence(DisplayObject* object, int16_t sequence) {
  put_word(object, EXOBJ_TR_SEQUENCE, sequence);
}
void exobj_set_key(DisplayObject* object, int32_t key) {
  put_long(object, EXOBJ_TR_KEY, static_cast<uint32_t>(key));
}
void exobj_set_motion_state(DisplayObject* object, int16_t state) {
  put_word(object, EXOBJ_TR_MOTION, state);
}
void exobj_set_in_display(DisplayObject* object, int16_t in_display) {
  put_word(object, EXOBJ_TR_IN_DISPLAY, in_display);
}
void exobj_set_placed_by(DisplayObject* object, NodeId node) {
  put_long(object, EXOBJ_TR_PLACED_BY, node);
}
void exobj_set_display_flags(DisplayObject* object, uint16_t flags) {
  put_word(object, EXOBJ_TR_DISPLAY_FLAGS, static_cast<int16_t>(flags));
}
void exobj_switch_draw_mode(DisplayObject* object, uint16_t mode) {
  // The mode an ended motion gives back is the new one too.
  exobj_set_display_flags(
      object, static_cast<uint16_t>((exobj_display_flags(object) & ~DOBJ_DRAWMODE_MASK) | mode));
  DomMessage m{};
  m.argument = static_cast<int16_t>(mode);
  dobj_send(object, DOM_SET_DRAW_MODE, &m);
  // Gives back the lock that the caller's search took, so the object must come from a find that
  // left the list locked, and the caller must not unlock again or use the pointer afterwards.
  dml_unlock(presentation());
}
uint8_t* exobj_motion_area(DisplayObject* object) {
  // A pointer into the record, beginning at the motion state; it goes stale when the list's block
  // moves.
  return exobj_is_engine(object) ? trailer_of(object) + EXOBJ_TR_MOTION : nullptr;
}

// --- Creating, finding, erasing -------------------------------------------------------------

int32_t exobj_create(const DisplayObject* record, DisplayObjectProc real_proc, int16_t kind,
                     NodeId node, uint16_t display_flags, int32_t key) {
  // A pair of kind and node names at most one live object, which the searches rely on: they return
  // the first match. Node 0 is refused because it stands for "no object" in names.
  if (!record || node == 0 || exobj_exists(kind, node)) return 0;
  // The trailer names the class by its index: a class the table does not
  // know would be handled, and saved, as the default one.
  if (real_proc != dobj_default_proc && exobj_class_to_index(real_proc) == EXOBJ_CLASS_DEFAULT) {
    if (win::trace_on("display"))
      trace_line("refused " + name_text(node, kind) + " (unknown class)");
    return 0;
  }
  const int32_t length = record->length;
  // A record shorter than the header cannot be read as a display object.
  if (length < kHeader) return 0;
  if (length + EXOBJ_TRAILER_SIZE > DML_MAX_RECORD) {
    ex_icon_error_alert(node, kErrorNoMemory);
    return 0;
  }
  // Previous contents go before the new record is inserted, and only once the checks above have
  // passed, so a refused object erases nothing.
  if (kind == EXOBJ_KIND_CONTENT &&
      nd_get_attr(nd_id_world(node), nd_id_node(node), kFieldEraseOptions, kBitErasePrevious)) {
    exobj_erase_below_key(key);
  }

  // The record is copied into a buffer longer by the trailer, which starts out as zeros. The
  // caller's record stays unchanged.
  std::vector<uint8_t> bytes(static_cast<size_t>(length + EXOBJ_TRAILER_SIZE), 0);
  std::memcpy(bytes.data(), record, static_cast<size_t>(length));
  DisplayObject* grown = as_object(bytes.data());
  // Without a draw mode the object would be left out of stacking, so flags of 0 become the
  // background mode.
  const uint16_t flags = display_flags ? display_flags : DRAWMODE_BACKGROUND;
  grown->length = static_cast<int16_t>(bytes.size());
  // The real class stays in the record during the insertion. Were it exobj_base_proc already, the
  // class would be looked up in a trailer that is not filled yet.
  grown->proc = real_proc;
  grown->flags = static_cast<uint16_t>(grown->flags | DOBJ_VISIBLE | flags);

  // Searching for key + 1 puts the new object over those with an equal key: with keys 2, 4, 6 a
  // new 4 goes in front of 6. The key for the top needs no search, since place 0 already means the
  // end of the list.
  const int32_t before = key == EXOBJ_KEY_TOP ? 0 : place_for(int64_t{key} + 1, /*self_id=*/0);
  const int32_t id = dobj_insert(presentation(), grown, before);
  if (id == 0) {
    ex_icon_error_alert(node, kErrorNoMemory);
    return 0;
  }

  DmList* list = presentation();
  dml_lock(list);
  // The stored record is looked up by its id; the buffer is a local copy, and changes to it would
  // no longer reach the list.
  if (uint8_t* stored = dml_find_nested(list, id)) {
    DisplayObject* object = as_object(stored);
    if (object->flags & DOBJ_MOUSE_OVER) st().mouse_over = 1;
    // From here on the searches can see the record, because engine_record now holds. The sequence
    // and the in-display mark remain 0, so erasing by sequence or by key passes over the object
    // until they are set.
    object->proc = exobj_base_proc;
    uint8_t* t = trailer_of(object);
    std::memset(t, 0, EXOBJ_TRAILER_SIZE);
    le32_put(t + EXOBJ_TR_CLASS, static_cast<uint32_t>(exobj_class_to_index(real_proc)));
    le32_put(t + EXOBJ_TR_NODE, node);
    le16_put(t + EXOBJ_TR_KIND, static_cast<uint16_t>(kind));
    le32_put(t + EXOBJ_TR_KEY, static_cast<uint32_t>(key));
    le16_put(t + EXOBJ_TR_MOTION, static_cast<uint16_t>(EXOBJ_MOTION_STILL));
    le16_put(t + EXOBJ_TR_DISPLAY_FLAGS, flags);
    object->redraw = object->erase = object->spare = 0;
    if (win::trace_on("display")) {
      // The trailer's number is written by the display that shows the
      // object; the line tells the icon's current one.
      const win::RECT b = object->bounds;
      trace_line("create " + name_text(node, kind) + " key " + std::to_string(key) + " seq " +
                 std::to_string(exseq_get_node_seq(node)) + " (" + std::to_string(b.left) + "," +
                 std::to_string(b.top) + "," + std::to_string(b.right) + "," +
                 std::to_string(b.bottom) + ")");
    }
    // Sent only after the trailer is complete, because the message travels through
    // exobj_base_proc, which reads class, node, kind and motion from there.
    dobj_send(object, DOM_INVAL_DRAW, nullptr);
  }
  dml_unlock(list);
  // Signalled after the unlock, so whatever reacts to it does not run under this function's lock.
  signal_display_changed(node);
  return id;
}

// A found object comes back with the list locked; the caller unlocks it once, or uses ExobjLocked,
// which keeps track of the lock.
DisplayObject* exobj_find(int16_t kind, NodeId icon) { return find_locked(kind, icon); }

ExobjLocked::ExobjLocked(int16_t kind, NodeId icon, Accept accept)
    : object_(find_locked(kind, icon)) {
  // The lock is given back at once when accept refuses the object, and the holder then is as empty
  // as after a failed search.
  if (object_ && accept && !accept(object_)) release();
}

ExobjLocked::ExobjLocked(const ExobjName& name)
    : object_(name.node ? find_locked(name.kind, name.node) : nullptr) {}

void ExobjLocked::release() {
  // Clearing the pointer makes a second release do nothing, so the lock is returned exactly once.
  if (object_) dml_unlock(presentation());
  object_ = nullptr;
}

DisplayObject* exobj_find_by_id(int32_t id) {
  DmList* list = presentation();
  dml_lock(list);
  uint8_t* record = id ? dml_find_nested(list, id) : nullptr;
  // Keeps the lock on success, as exobj_find does. A deleted record counts as not found even
  // though its id may still be in the list.
  if (record && live(as_object(record))) return as_object(record);
  dml_unlock(list);
  return nullptr;
}

int16_t exobj_exists(int16_t kind, NodeId icon) {
  if (!find_locked(kind, icon)) return 0;
  dml_unlock(presentation());
  return 1;
}

int16_t exobj_get_rect(int16_t kind, NodeId icon, win::RECT* out) {
  DisplayObject* object = find_locked(kind, icon);
  if (!object) return 0;
  // A null out turns the call into a plain test for existence.
  if (out) *out = object->bounds;
  dml_unlock(presentation());
  return 1;
}

int16_t exobj_get_point(int16_t kind, NodeId icon, win::POINT* out) {
  win::RECT b{};
  if (!exobj_get_rect(kind, icon, &b)) return 0;
  if (out) {
    *out = win::POINT{.x = static_cast<int16_t>((b.left + b.right) / 2),
                      .y = static_cast<int16_t>((b.top + b.bottom) / 2)};
  }
  return 1;
}

void exobj_erase(NodeId icon, int16_t kind) {
  // The hook runs before the search and even when there is no such object. The search follows it,
  // so no pointer is held across the hook.
  if (st().display_hooks.zoom_out) st().display_hooks.zoom_out(kind, icon);
  DisplayObject* object = find_locked(kind, icon);
  if (!object) return;
  if (win::trace_on("display")) trace_line("erase " + name_text(icon, kind));
  dobj_erase(object);
  dml_unlock(presentation());
  recompute_mouse_over();
}

void exobj_erase_by_sequence(int16_t from, int16_t to) {
  // A last number of 0 means up to the present: from 4 with the counter at 9 erases the numbers 4
  // to 9, both ends included.
  if (to == 0) to = exseq_counter();
  if (from > to) return;
  erase_where([&](const DisplayObject* object) {
    const int16_t seq = exobj_sequence(object);
    return exobj_in_display(object) != 0 && seq >= from && seq <= to;
  });
}

void exobj_erase_below_key(int32_t key) {
  erase_where([&](const DisplayObject* object) {
    // For a key of 0 or less only objects in the pure background mode go: with key 0, a buffered
    // object on layer 0 stays, while with key 3 everything displayed with a key up to 3 is erased
    // whatever its mode.
    return exobj_in_display(object) != 0 && exobj_key(object) <= key &&
           (key > 0 || (object->flags & DOBJ_DRAWMODE_MASK) == DRAWMODE_BACKGROUND);
  });
}

void exobj_drop_from_display(int16_t kind, NodeId node) {
  if (st().display_hooks.zoom_out) st().display_hooks.zoom_out(kind, node);
  DisplayObject* object = find_locked(kind, node);
  if (!object) return;
  // The area is invalidated while the object still counts as visible. The object is not deleted:
  // it keeps its place in the list and searches still find it.
  dobj_send(object, DOM_INVAL_ERASE, nullptr);
  object = find_locked(kind, node);  // the message may have moved the block
  if (object) {
    object->flags = static_cast<uint16_t>(object->flags & ~DOBJ_VISIBLE);
    // Two locks are held when the second search succeeds, one from each find. This returns the
    // second one, and the unlock below returns the first in either case.
    dml_unlock(presentation());
  }
  dml_unlock(presentation());
}

// --- Stacking -------------------------------------------------------------------------------

int32_t exobj_set_layer(int16_t kind, NodeId icon, int32_t key, int16_t mode) {
  DisplayObject* object = find_locked(kind, icon);
  if (!object) return 0;
  // From here the object is named by its id, because its pointer is not kept past the unlock.
  const int32_t id = object->id;
  dml_unlock(presentation());

  // The nearest stacked neighbours above (towards the end) and below.
  int64_t above = EXOBJ_KEY_NONE_ABOVE, below = EXOBJ_KEY_NONE_BELOW;
  bool any_above = false;
  DmList* list = presentation();
  dml_lock(list);
  // Objects without a draw mode are passed over in both directions, as in place_for, so the
  // neighbours found are those that count for stacking.
  if (uint8_t* self = dml_find(list, id)) {
    for (uint8_t* r = dml_next(self); r; r = dml_next(r)) {
      if (stacked(as_object(r))) {
        above = exobj_key(as_object(r));
        any_above = true;
        break;
      }
    }
    for (uint8_t* r = dml_prev(self); r; r = dml_prev(r)) {
      if (stacked(as_object(r))) {
        below = exobj_key(as_object(r));
        break;
      }
    }
  }
  dml_unlock(list);

  // Widened to 64 bits so that c + 1 below cannot overflow. With neighbours 5 and 20 a key of 10
  // is in place; a key of 20 is too, unless the mode asks to go over equal keys.
  const int64_t c = key;
  // The top key goes on top whatever lies above, as at creation; with no
  // stacked object above it already is there.
  const bool in_place =
      key == EXOBJ_KEY_TOP
          ? !any_above
          : below <= c && (c < above || (c == above && mode != EXOBJ_LAYER_OVER_EQUAL));
  // The answer is the id to use from now on, and the replacement below may change it; callers that
  // keep ids must take it over.
  int32_t result = id;
  if (in_place) {
    if ((object = exobj_find_by_id(id))) {
      // The key is written even when nothing moves, since later searches compare it.
      exobj_set_key(object, key);
      dml_unlock(presentation());
    }
  } else {
    // Searching for c goes under equal keys, c + 1 over them. Moving up from 5 to 10 past 8, 10,
    // 12 in the mode EXOBJ_LAYER_UNDER_ABOVE, the object lands between 8 and 10; in the other
    // modes it lands between 10 and 12.
    const int64_t search = mode == EXOBJ_LAYER_UNDER_ABOVE && above < c ? c : c + 1;
    const int32_t place = key == EXOBJ_KEY_TOP ? 0 : place_for(search, id);
    result = dobj_replace(presentation(), id, place);
    // A move that fails (no memory) leaves the object where it was with its
    // key and id: the caller still finds it by the old id, and nothing
    // changed to tell.
    if (!result) return id;
    if ((object = exobj_find_by_id(result))) {
      exobj_set_key(object, key);
      dml_unlock(presentation());
    }
  }
  if (win::trace_on("display")) {
    trace_line("layer " + name_text(icon, kind) + " key " + std::to_string(key));
  }
  signal_display_changed(icon);
  return result;
}

int32_t exobj_relayer_from_icon(int16_t kind, NodeId node) {
  int32_t layer = 0;
  // Kind 0 takes the layer of its own icon, kind 1 that of the parent. Other kinds, and a kind 1
  // without a parent, go to layer 0.
  if (kind == 0) {
    layer = exdisp_get_layer(node, kAttrLayer);
  } else if (kind == 1) {
    const NodeId parent = nd_parent(nd_id_world(node), nd_id_node(node));
    if (parent) layer = exdisp_get_layer(parent, kAttrLayer);
  }
  return exobj_set_layer(kind, node, layer, EXOBJ_LAYER_OVER_EQUAL);
}

// --- Walking and hitting --------------------------------------------------------------------

int16_t exobj_for_each(ExobjEachProc callback, void* context, ExobjName* stopped) {
  // The walk's lock holds purging off: an object a callback erases is only
  // marked until the walk ends.
  ExobjName at{};
  walk_down([&](DisplayObject* object) {
    if (!live(object)) return false;
    // The name is copied before the callback, which may move or erase the record.
    const ExobjName name{.node = exobj_node(object), .kind = exobj_kind(object)};
    // The callback's sense is the reverse of the walk's: nonzero goes on, 0 stops and names the
    // object it stopped at.
    if (callback(object, context) != 0) return false;
    at = name;
    return true;
  });
  if (stopped) *stopped = at;
  return at.node ? 1 : 0;
}

int16_t exobj_hit_test(win::POINT point, ExobjName* name) {
  // A name passed in continues an earlier search: only objects below that one are tried. An empty
  // name starts at the top.
  const ExobjName start = name ? *name : ExobjName{};
  // The passes: exactly direct, then buffered, then background.
  const auto in_pass = [](int pass, uint16_t mode) {
    if (pass == 0) return mode == DRAWMODE_DIRECT;
    return (mode & (pass == 1 ? DRAWMODE_BUFFERED : DRAWMODE_BACKGROUND)) != 0;
  };
  ExobjName hit{};
  for (int pass = 0; pass < 3 && !hit.node; ++pass) {
    // Set again for each pass, as each one walks the whole list. If the start object is no longer
    // there, nothing is ever tried and the answer is 0.
    bool skipping = start.node != 0;
    walk_down([&](DisplayObject* object) {
      if (!live(object)) return false;
      const ExobjName here{.node = exobj_node(object), .kind = exobj_kind(object)};
      if (skipping) {
        if (here.node == start.node && here.kind == start.kind) skipping = false;
        return false;
      }
      if (!in_pass(pass, object->flags & DOBJ_DRAWMODE_MASK)) return false;
      DomMessage m{};
      m.point = point;
      if (dobj_send(object, DOM_HIT_TEST, &m) == 0) return false;
      hit = here;
      return true;
    });
  }
  if (!hit.node) return 0;
  // Written only on a hit; after a miss the caller's name is unchanged.
  if (name) *name = hit;
  return 1;
}

int16_t exobj_mouse_over() { return st().mouse_over; }
void exobj_clear_mouse_over() { st().mouse_over = 0; }

// --- Messages -------------------------------------------------------------------------------

void exobj_send_draw_mode(int16_t kind, NodeId node, uint16_t mode) {
  DisplayObject* object = find_locked(kind, node);
  if (!object) return;
  DomMessage m{};
  m.argument = static_cast<int16_t>(mode);
  // Leaves the mode in the trailer alone, unlike exobj_switch_draw_mode, so a motion that ends
  // still gives back the former mode.
  dobj_send(object, DOM_SET_DRAW_MODE, &m);
  dml_unlock(presentation());
}

void exobj_request_media_steps(DisplayObject* object, int16_t flag) {
  if (!exobj_is_engine(object)) return;
  // The request is stored before the hook runs, so the hook already finds it in the object. A flag
  // of 0 only clears the request and calls nothing.
  put_word(object, EXOBJ_TR_MEDIA_STEPS, flag);
  if (flag && st().motion_hooks.start_media_steps) st().motion_hooks.start_media_steps();
}

int32_t exobj_base_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  const DisplayObjectProc real = exobj_real_proc(object);
  // Objects of the default class get the plain default handling, without the hooks and signals
  // below.
  if (real == dobj_default_proc || !real) return dobj_default_proc(object, code, message);
  const ExobjMotionHooks& hooks = st().motion_hooks;
  // Node, kind and motion state are read before the class handles the message, because its handler
  // may change the record; the cases below use these earlier values.
  const NodeId node = exobj_node(object);
  const int16_t kind = exobj_kind(object);
  // The active object is deactivated before its class carries out the erase, while the object is
  // still intact.
  if (code == DOM_ERASE && st().display_hooks.deactivate) {
    EngineActiveObject active{};
    exwind_get_active(&active);
    if (active.node && active.node == node && active.kind == kind) {
      st().display_hooks.deactivate(object);
    }
  }
  const int16_t motion = exobj_motion_state(object);
  const int32_t answer = real(object, code, message);
  switch (code) {
    case DOM_DESTROY:
      if (hooks.stop_motion) hooks.stop_motion(object);
      break;
    case DOM_ERASE:
      signal_display_changed(node);
      break;
    case DOM_FREEZE:
      if (motion == EXOBJ_MOTION_MOVING && hooks.freeze) {
        // The argument is turned round for the hook: 0 arrives as 1, anything else as 0, and a
        // missing message as 0 too.
        hooks.freeze(object, message && message->argument == 0 ? 1 : 0);
      }
      break;
    case DOM_SAVE_STATE:
      // A still object has no motion to store, so the hook is left out; restoring applies the same
      // test to the state read from the trailer.
      if (motion != EXOBJ_MOTION_STILL && hooks.save_motion) hooks.save_motion(object, message);
      break;
    case DOM_RESTORE_STATE:
      if (motion != EXOBJ_MOTION_STILL && hooks.restore_motion) {
        hooks.restore_motion(object, message);
      }
      break;
    default:
      break;
  }
  return answer;
}

void exobj_set_draw_mode(DisplayObject* object, uint16_t mode) {
  const uint16_t old_mode = object->flags & DOBJ_DRAWMODE_MASK;
  const uint16_t new_mode = mode & DOBJ_DRAWMODE_MASK;
  if (old_mode == new_mode) return;
  object->flags = static_cast<uint16_t>((object->flags & ~DOBJ_DRAWMODE_MASK) | new_mode);
  // Modes are compared by number. Going up, the old place is invalidated in the old mode and the
  // object is then drawn in the new one; an old mode of 0 leaves no old place to invalidate.
  if (new_mode > old_mode) {
    if (old_mode) {
      DomMessage m{};
      dobj_send(object, DOM_GET_BOUNDS, &m);
      screen_invalidate(&m.rect, static_cast<int16_t>(old_mode));
    }
    dobj_send(object, DOM_INVAL_DRAW, nullptr);
  } else {
    // Going down, an opaque object covers its whole area by drawing itself, while others need the
    // area erased so that what lies behind shows again.
    dobj_send(object, dobj_send(object, DOM_IS_OPAQUE, nullptr) ? DOM_INVAL_DRAW : DOM_INVAL_ERASE,
              nullptr);
  }
}

int32_t exobj_center_on_bounds(DisplayObject* object, DomMessage* message) {
  if (!message) return 0;
  // Placing and moving send a rectangle around the new place: an object of
  // its own size keeps that size and goes to the rectangle's centre.
  const win::RECT b = object->bounds;
  const win::RECT& to = message->rect;
  // Example: bounds of 40 by 20 sent to (100,100,200,160) give left (300 - 40) / 2 = 130 and top
  // (260 - 20) / 2 = 120, so the object ends at (130,120,170,140).
  const int32_t w = b.right - b.left;
  const int32_t h = b.bottom - b.top;
  const int32_t left = (to.left + to.right - w) / 2;
  const int32_t top = (to.top + to.bottom - h) / 2;
  object->bounds = win::RECT{.left = static_cast<int16_t>(left),
                             .top = static_cast<int16_t>(top),
                             .right = static_cast<int16_t>(left + w),
                             .bottom = static_cast<int16_t>(top + h)};
  return 0;
}

int16_t exobj_is_content_kind(int16_t kind) {
  return kind == EXOBJ_KIND_CONTENT || kind == 2 || kind == EXOBJ_KIND_DRAWING;
}

void exole_query_object(NodeId icon, DisplayObject** out) {
  if (!out) return;
  *out = nullptr;
  DisplayObject* object = find_locked(EXOBJ_KIND_CONTENT, icon);
  if (!object) return;
  // Without a registered class the enumeration is skipped, since a null class would match an
  // object that has no procedure. The caller then gets the null written above.
  if (st().ole_class) {
    DomMessage m{};
    m.enum_proc = ole_accept;
    m.context = out;
    dobj_send(object, DOM_ENUMERATE, &m);
  }
  dml_unlock(presentation());
}

// --- Saving and loading a display list ------------------------------------------------------

void exobj_prepare_save(DisplayObject* object) {
  if (!exobj_is_engine(object)) return;
  // The index must be written before the procedure is cleared: put_long ignores records that no
  // longer carry exobj_base_proc. An index whose class is not registered is stored as the default
  // one.
  put_long(object, EXOBJ_TR_CLASS,
           static_cast<uint32_t>(exobj_class_to_index(exobj_real_proc(object))));
  // A code address has no meaning in a later run. The null also marks the record as saved, which
  // exobj_after_load requires.
  object->proc = nullptr;
}

void exobj_after_load(DisplayObject* object) {
  object->redraw = object->erase = 0;
  // The length is tested before the trailer is touched, and trailer_of is used directly because
  // exobj_trailer would refuse a record whose procedure is still null.
  bool sound = !object->proc && object->length >= kHeader + EXOBJ_TRAILER_SIZE;
  if (sound) {
    const uint8_t* t = trailer_of(object);
    const uint32_t index = le32_get(t + EXOBJ_TR_CLASS);
    const int16_t kind = static_cast<int16_t>(le16_get(t + EXOBJ_TR_KIND));
    const int16_t motion = static_cast<int16_t>(le16_get(t + EXOBJ_TR_MOTION));
    const NodeId node = le32_get(t + EXOBJ_TR_NODE);
    const int16_t world = nd_id_world(node), number = nd_id_node(node);
    // The node number must exist in its world: with 50 nodes, 1 to 49 pass, and 0 and 50 do not.
    sound = kind >= 0 && kind <= kLastKind && motion >= EXOBJ_MOTION_MOVING &&
            motion <= EXOBJ_MOTION_STILL && number > 0 && number < nd_node_count(world);
    // An unknown class does not condemn the record; it is kept and handled by the default class.
    if (sound && index >= static_cast<uint32_t>(EXOBJ_CLASS_COUNT)) {
      le32_put(trailer_of(object) + EXOBJ_TR_CLASS, EXOBJ_CLASS_DEFAULT);
    }
    if (sound && win::trace_on("display")) trace_line("restore " + name_text(node, kind));
  }
  if (sound) {
    object->proc = exobj_base_proc;
    if ((object->flags & DOBJ_MOUSE_OVER) && !(object->flags & DOBJ_DELETED)) st().mouse_over = 1;
  } else {
    // A damaged record stays in the list but is marked as deleted and gets the default procedure,
    // so the searches and stacking walks pass over it and no engine code reads its trailer.
    object->proc = dobj_default_proc;
    object->flags = static_cast<uint16_t>(object->flags | DOBJ_DELETED);
  }
}

void exobj_reset() { st().mouse_over = 0; }
