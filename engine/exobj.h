// Engine objects: the display objects the icon engine puts on the
// presentation (an icon's display, buttons, clocks, marks, sprites, the
// drawings of the drawing functions). Each is a display-list record that
// ends in a 142-byte trailer and whose class procedure is exobj_base_proc;
// the trailer names the class that really handles it by its index in the
// engine's class table, so the record reads the same in memory and in a
// saved display list. An engine object is named by (node, kind): at most one
// object of a kind exists per icon.
//
// Objects are stacked by a signed 32-bit key, a higher key above a lower
// one; EXOBJ_KEY_TOP puts an object on top without comparing.
#pragma once
#include <cstdint>
#include <string>

#include "display/dobj.h"
#include "engine/services.h"

// --- The trailer (a stored format: little-endian words at these offsets) -----------------

inline constexpr int32_t EXOBJ_TRAILER_SIZE = 142;
inline constexpr int32_t EXOBJ_TR_CLASS = 0;            // class index, high word 0
inline constexpr int32_t EXOBJ_TR_NODE = 4;             // the icon that owns the object
inline constexpr int32_t EXOBJ_TR_KIND = 8;             // EXOBJ_KIND_*
inline constexpr int32_t EXOBJ_TR_SEQUENCE = 10;        // display sequence number
inline constexpr int32_t EXOBJ_TR_KEY = 12;             // stacking key (signed)
inline constexpr int32_t EXOBJ_TR_MOTION = 16;          // motion area; its first word the state
inline constexpr int32_t EXOBJ_MOTION_SIZE = 116;       //
inline constexpr int32_t EXOBJ_TR_MEDIA_STEPS = 132;    // nonzero while media steps are asked
inline constexpr int32_t EXOBJ_TR_DISPLAY_FLAGS = 134;  // the display flags given at creation
inline constexpr int32_t EXOBJ_TR_IN_DISPLAY = 136;     // nonzero: erased by sequence and key
inline constexpr int32_t EXOBJ_TR_PLACED_BY = 138;      // the icon that placed it last, or 0

// Object kinds the engine names.
inline constexpr int16_t EXOBJ_KIND_CONTENT = 0;  // an icon's own display; movies
inline constexpr int16_t EXOBJ_CONTINUE_BUTTON = 4;
inline constexpr int16_t EXOBJ_CLOCK = 5;          // the countdown clock of a time limit or wait
inline constexpr int16_t EXOBJ_KIND_MENU = 7;      // a pull-down menu entry
inline constexpr int16_t EXOBJ_KIND_DRAWING = 10;  // the drawings of the drawing functions

// Motion states (the motion area's first word).
inline constexpr int16_t EXOBJ_MOTION_MOVING = 0;
inline constexpr int16_t EXOBJ_MOTION_DRAGGED = 1;
inline constexpr int16_t EXOBJ_MOTION_STILL = 2;

// Stacking keys.
inline constexpr int32_t EXOBJ_KEY_TOP = 0x00100000;  // appended on top
inline constexpr int32_t EXOBJ_KEY_NONE_ABOVE = 0x40000000;
inline constexpr int32_t EXOBJ_KEY_NONE_BELOW = -0x40000000;

// Re-layering modes of exobj_set_layer.
inline constexpr int16_t EXOBJ_LAYER_KEEP_EQUAL = 0;   // an equal key above: stays below it
inline constexpr int16_t EXOBJ_LAYER_OVER_EQUAL = 1;   // an equal key above: moves over it
inline constexpr int16_t EXOBJ_LAYER_UNDER_ABOVE = 2;  // moving up: below the first of its key

// The engine's class table: the classes whose objects a saved display list
// can hold, by index (a class registers its procedure at its index).
inline constexpr int16_t EXOBJ_CLASS_DEFAULT = 0;  // dobj_default_proc
inline constexpr int16_t EXOBJ_CLASS_DISPLAY = 1;  // Display icon contents
inline constexpr int16_t EXOBJ_CLASS_MOVIE = 2;
inline constexpr int16_t EXOBJ_CLASS_BUTTON = 3;
inline constexpr int16_t EXOBJ_CLASS_FRAME_BUTTON = 4;
inline constexpr int16_t EXOBJ_CLASS_ENTRY = 5;    // text-entry field
inline constexpr int16_t EXOBJ_CLASS_DRAWING = 6;  // drawing-function graphics
inline constexpr int16_t EXOBJ_CLASS_CLOCK = 7;
inline constexpr int16_t EXOBJ_CLASS_MARK = 8;  // response mark
inline constexpr int16_t EXOBJ_CLASS_MOVIE2 = 9;
inline constexpr int16_t EXOBJ_CLASS_SPRITE = 10;
inline constexpr int16_t EXOBJ_CLASS_COUNT = 11;

// An engine object's name: 0 node when none.
struct ExobjName {
  NodeId node;
  int16_t kind;
};

// What the engine's neighbours do for its objects. Each owner installs its
// own set, and installing one leaves the other as it is. Each hook may be
// null (nothing is done).
// The presentation's: the zoom shrinking an object away, the active object
// given up.
struct ExobjDisplayHooks {
  void (*zoom_out)(int16_t kind, NodeId node) = nullptr;  // before an erase
  void (*deactivate)(DisplayObject* object) = nullptr;    // before DOM_ERASE, when it is active
};
// The motion module's: an object's motion stopped, frozen, saved and
// restored, and the motion task started.
struct ExobjMotionHooks {
  void (*stop_motion)(DisplayObject* object) = nullptr;             // after DOM_DESTROY
  void (*freeze)(DisplayObject* object, int16_t frozen) = nullptr;  // DOM_FREEZE of a moving object
  void (*save_motion)(DisplayObject* object, DomMessage* message) = nullptr;  // DOM_SAVE_STATE
  void (*restore_motion)(DisplayObject* object,
                         DomMessage* message) = nullptr;  // DOM_RESTORE_STATE
  void (*start_media_steps)() = nullptr;  // the motion task, asked for DOM_MEDIA_STEP
};
void exobj_set_display_hooks(const ExobjDisplayHooks& hooks);
ExobjDisplayHooks exobj_get_display_hooks();
void exobj_set_motion_hooks(const ExobjMotionHooks& hooks);
ExobjMotionHooks exobj_get_motion_hooks();

// --- Registration -----------------------------------------------------------------------

// Binds a class of the engine's table (EXOBJ_CLASS_*) to its procedure; a
// name is given to the display's trace names. Null or dobj_default_proc
// empties the slot.
void exobj_register_class(int16_t index, DisplayObjectProc proc, const char* name);
// The class of the OLE objects that exole_query_object accepts.
void exobj_register_ole_class(DisplayObjectProc proc);
// The index of a procedure in the class table (0 when none); the procedure
// at an index (dobj_default_proc outside 0-10 or for an empty slot).
int16_t exobj_class_to_index(DisplayObjectProc proc);
DisplayObjectProc exobj_index_to_class(int16_t index);

// --- The trailer ------------------------------------------------------------------------

// 1 when the record is an engine object (procedure exobj_base_proc, long
// enough for a trailer).
int16_t exobj_is_engine(const DisplayObject* object);
// The trailer of an engine object (the record's last 142 bytes), null when
// the record is none.
uint8_t* exobj_trailer(DisplayObject* object);
const uint8_t* exobj_trailer(const DisplayObject* object);
// The trailer's fields; an object that is no engine object reads 0.
NodeId exobj_node(const DisplayObject* object);
int16_t exobj_kind(const DisplayObject* object);
int16_t exobj_sequence(const DisplayObject* object);
// Declared in services.h: exobj_key (the stacking key), exobj_motion_state
// and exobj_display_flags.
int16_t exobj_media_steps(const DisplayObject* object);
int16_t exobj_in_display(const DisplayObject* object);
NodeId exobj_placed_by(const DisplayObject* object);
// The procedure that handles the object (the class table's, through the
// trailer's index).
DisplayObjectProc exobj_real_proc(const DisplayObject* object);
// Writes a trailer field of an engine object (nothing for another record).
// Declared in services.h: exobj_set_sequence, exobj_set_in_display and
// exobj_set_display_flags (the trailer's display flags).
void exobj_set_key(DisplayObject* object, int32_t key);
void exobj_set_motion_state(DisplayObject* object, int16_t state);
void exobj_set_placed_by(DisplayObject* object, NodeId node);
// The motion area (EXOBJ_MOTION_SIZE bytes), null for another record.
uint8_t* exobj_motion_area(DisplayObject* object);

// --- Creating, finding, erasing ---------------------------------------------------------

// Inserts a copy of `record` (its length without the trailer) grown by the
// trailer, stacked by `key`, as the object (kind, node) handled by
// `real_proc` (dobj_default_proc or a class of the table); display flags 0
// count as DRAWMODE_BACKGROUND. The trailer's sequence number is 0: the
// display that shows the object numbers it. The new id; 0 for node 0, an
// existing (kind, node), a class the table does not know, or a record too
// long or no memory (alert 12 shown).
int32_t exobj_create(const DisplayObject* record, DisplayObjectProc real_proc, int16_t kind,
                     NodeId node, uint16_t display_flags, int32_t key);
// The object (kind, node) not being deleted, with the presentation list
// locked (the caller unlocks: dml_unlock(dobj_presentation_list())); null,
// not locked, when none. Declared in services.h:
//   DisplayObject* exobj_find(int16_t kind, NodeId icon);
// The engine object with the id, not being deleted, locked as above; null.
DisplayObject* exobj_find_by_id(int32_t id);
// An object found by exobj_find, the presentation list locked while it is
// held: unlocked by release() or when the holder goes out of scope. Empty
// when none was found, or when `accept` refuses the one found (a record
// too short for its class).
class ExobjLocked {
 public:
  using Accept = bool (*)(const DisplayObject* object);
  ExobjLocked(int16_t kind, NodeId icon, Accept accept = nullptr);
  // A name with node 0 names none: nothing is searched.
  explicit ExobjLocked(const ExobjName& name);
  ~ExobjLocked() { release(); }
  ExobjLocked(const ExobjLocked&) = delete;
  ExobjLocked& operator=(const ExobjLocked&) = delete;
  DisplayObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void release();

 private:
  DisplayObject* object_;
};
// Declared in services.h: exobj_exists (1/0); exobj_get_rect (1/0, the
// bounds); exobj_get_point (1/0, the centre of the bounds).

// Erases the object (zoomed out first): DOM_ERASE; the mouse-over flag is
// recomputed. Declared in services.h: void exobj_erase(NodeId, int16_t kind).
// Erases every in-display object whose sequence number lies in [from, to]
// ("to" 0: the current counter); nothing when from > to.
void exobj_erase_by_sequence(int16_t from, int16_t to);
// Erases every in-display object whose key is not above `key` and which,
// unless `key` is positive, is in draw mode DRAWMODE_BACKGROUND exactly.
void exobj_erase_below_key(int32_t key);
// Sends DOM_INVAL_ERASE (zoomed out first) and hides the object; it stays
// in the list.
void exobj_drop_from_display(int16_t kind, NodeId node);

// --- Stacking ---------------------------------------------------------------------------

// Re-layers (kind, node) to key `key` by mode (EXOBJ_LAYER_*); EXOBJ_KEY_TOP
// puts it on top as creation does. The id it carries after (ids are kept
// by a move; a move that fails leaves the object, its key and its id as
// they were), 0 when not found. Declared in
// services.h: int32_t exobj_set_layer(int16_t kind, NodeId icon, int32_t key,
// int16_t mode).
// Re-layers with mode 1 to the layer of the icon's attribute 1044 (kind 0
// the icon's, kind 1 its parent's, other kinds 0).
int32_t exobj_relayer_from_icon(int16_t kind, NodeId node);

// --- Walking and hitting ----------------------------------------------------------------

// Called for each engine object from the top down; answering 0 stops.
using ExobjEachProc = int16_t (*)(DisplayObject* object, void* context);
// Walks the engine objects not being deleted, from the top down, the list
// locked and purging held off: the object the walk stopped at is named in
// `stopped` (node 0 when it went through). 1 when stopped.
int16_t exobj_for_each(ExobjEachProc callback, void* context, ExobjName* stopped);
// The topmost engine object answering DOM_HIT_TEST at `point`, draw mode 8
// first, then 4, then 2; when `name` names an object on entry, the search
// starts below it in each pass. 1 with the hit named in `name`, else 0 and
// `name` is unchanged.
int16_t exobj_hit_test(win::POINT point, ExobjName* name);
// 1 while some engine object wants mouse-over tracking (DOBJ_MOUSE_OVER).
int16_t exobj_mouse_over();
void exobj_clear_mouse_over();

// --- Messages ---------------------------------------------------------------------------

// Sends DOM_SET_DRAW_MODE with the mode to the object (kind, node).
void exobj_send_draw_mode(int16_t kind, NodeId node, uint16_t mode);
// Sets the trailer's media-step request; nonzero starts the motion task.
void exobj_request_media_steps(DisplayObject* object, int16_t flag);
// The class procedure of every engine object.
int32_t exobj_base_proc(DisplayObject* object, int16_t code, DomMessage* message);
// DOM_SET_BOUNDS shared by several classes: the object keeps its size and
// is centred on the message's rectangle. 0, as the default answers.
int32_t exobj_center_on_bounds(DisplayObject* object, DomMessage* message);
// 1 for the kinds that are an icon's content (0, 2 and 10).
int16_t exobj_is_content_kind(int16_t kind);
// Declared in services.h: exobj_set_draw_mode (the display's default
// DOM_SET_DRAW_MODE) and exole_query_object.

// --- Traces -----------------------------------------------------------------------------

// An icon as the engine's trace lines name it: "W:N", its world and node.
std::string exobj_node_text(NodeId node);
// The most steps a walk along the node links of the icon's world takes (its
// node count): a damaged link that loops ends the walk there.
int32_t exobj_walk_budget(NodeId node);

// --- Saving and loading a display list --------------------------------------------------

// Makes an engine object's record ready to be stored: the trailer's class
// index written, the procedure slot cleared.
void exobj_prepare_save(DisplayObject* object);
// Makes a restored record live: an engine object of a known kind, motion
// state and node comes back with its class (and sets the mouse-over flag
// when it tracks the mouse); any other record is marked deleted with the
// default procedure. Its rectangle lists are cleared.
void exobj_after_load(DisplayObject* object);

// Forgets the module's state (the mouse-over flag); the registered classes
// and the hooks are kept. For tests.
void exobj_reset();
