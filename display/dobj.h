// Display objects and the display list: the record every object on the
// presentation starts with, the message its class procedure is sent, the
// default class procedure, the walks the update pass and the engine make
// over a list, re-stacking, the presentation's background, the group object
// (a display object whose class data is a nested list) and the registry of
// display classes (procedure, kind stored for a saved group's children,
// name for traces).
//
// The presentation list is drawn back to front: its first record first.
// Every walk locks the list it walks; a purge is refused while a list is
// locked, so an object erased during a walk is only marked deleted.
//
// A saved group block is this player's own form: a record list block whose
// records' procedure field holds the class kind (zero-extended; 0xFFFFFFFF
// for a class outside the table); a nested group's record holds its own
// saved block (a 32-bit size, then the block) where its list header lies in
// memory. Only this player reads it back.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/mem/dml.h"
#include "core/mem/mem.h"
#include "display/dom.h"
#include "win/user/user.h"

// A rectangle list: the offset of its first node in the pool of the screen
// update (display/rlist.h declares the same alias); 0 is the empty list.
using RectList = uint16_t;

struct DisplayObject;
struct DomMessage;

using DisplayObjectProc = int32_t (*)(DisplayObject* object, int16_t code, DomMessage* message);

// Flags of a display object.
inline constexpr uint16_t DOBJ_GROUP_AS_ONE = 0x0001;  // a group invalidated as one rectangle
inline constexpr uint16_t DOBJ_DRAWMODE_MASK = 0x000E;
inline constexpr uint16_t DRAWMODE_BACKGROUND = 2;  // drawn into the background buffer
inline constexpr uint16_t DRAWMODE_BUFFERED = 4;    // drawn into the composite buffer
inline constexpr uint16_t DRAWMODE_DIRECT = 8;      // drawn on the window
inline constexpr uint16_t DOBJ_VISIBLE = 0x0010;
inline constexpr uint16_t DOBJ_DELETED = 0x0020;      // the next purge removes it
inline constexpr uint16_t DOBJ_PLACEHOLDER = 0x0100;  // no drawing of its own
inline constexpr uint16_t DOBJ_MOUSE_OVER = 0x0200;   // wants the mouse enter/leave/within codes

// The record header of every display object; the class data follows. The
// first three fields are the record list's header. Records lie at even
// offsets of their list's block, so the header is packed to 2.
#pragma pack(push, 2)
struct DisplayObject {
  int16_t length;  // the whole record, even
  int32_t id;
  DisplayObjectProc proc;
  uint16_t flags;      // DOBJ_*, DRAWMODE_*
  win::RECT bounds;    // presentation coordinates
  RectList redraw;     // areas of the object to draw again
  RectList erase;      // areas it uncovered
  RectList spare;      // cleared with the two lists after each draw
  win::RECT reported;  // last reported by DOM_MOVED; a group's reference frame
};
#pragma pack(pop)
static_assert(offsetof(DisplayObject, id) == DML_ID_OFFSET);
static_assert(offsetof(DisplayObject, proc) == DML_PROC_OFFSET);
static_assert(offsetof(DisplayObject, flags) == DML_RECORD_HEADER);
static_assert(offsetof(DisplayObject, bounds) == DML_RECORD_HEADER + 2);
static_assert(offsetof(DisplayObject, redraw) == DML_RECORD_HEADER + 10);
static_assert(offsetof(DisplayObject, reported) == DML_RECORD_HEADER + 16);
static_assert(sizeof(DisplayObject) == DML_RECORD_HEADER + 24);
static_assert(alignof(DisplayObject) == 2);

// Where a group's child list header lies in its record (unaligned: read and
// write it by copy, dobj_group_list / dobj_group_set_list).
inline constexpr int32_t GRPOBJ_LIST_OFFSET = static_cast<int32_t>(sizeof(DisplayObject));
inline constexpr int32_t GRPOBJ_RECORD_SIZE =
    GRPOBJ_LIST_OFFSET + static_cast<int32_t>(sizeof(DmList));

// The callback of dobj_enum, given the object and the walk's context.
using DobjEnumProc = int16_t (*)(DisplayObject* object, void* context);
// What DOM_MOVED reports: (2, {id, rect}, 12).
struct DobjMovedReport {
  int32_t id;
  win::RECT rect;
};
using DobjMovedProc = void (*)(int16_t what, const DobjMovedReport* report, int16_t size);
// The state callbacks of DOM_SAVE_STATE (writer) and DOM_RESTORE_STATE
// (reader). The writer is given a block it must not keep; the reader
// answers a block it hands over, or null.
using DobjStateWriter = void (*)(MemBlockRef block, int32_t tag, void* context);
using DobjStateReader = MemBlockRef (*)(int32_t tag, void* context);
// Restores the areas uncovered in a window pass instead of copying them
// (a transition): (list, source context, target context, presentation).
using DobjEraseCallback = void (*)(RectList list, win::HDC source, win::HDC target,
                                   const win::RECT* presentation);

// The message of a class procedure; the sender zeroes it (DomMessage m{})
// and fills what the code needs. The class bytes belong to single classes.
struct DomMessage {
  win::POINT point;
  RectList update;   // the running list of the pass in progress
  int16_t argument;  // draw-mode mask, handle, forwarded code, on/off, result code
  win::HDC dc;
  win::RECT rect;
  int32_t id;              // id or result
  int32_t result;          // result or argument
  DobjEnumProc enum_proc;  // DOM_ENUMERATE's callback
  uint8_t class_a[8];
  uint8_t ink_mode;  // of the placeholder drawing
  uint8_t class_b[95];
  void* context;             // argument pointer: context, callback target, window name
  DobjMovedProc moved_proc;  // DOM_MOVED's report callback
  uint8_t class_c[8];
  int16_t sub_code;  // of user-code window messages
  DobjStateWriter state_writer;
  DobjStateReader state_reader;
  uint8_t class_d[8];
  const char* answer_text;
  int16_t key_data;
  int16_t key_flags;
};

// --- The class procedures ---------------------------------------------------

// The default class procedure: every class passes the codes it does not
// handle here.
int32_t dobj_default_proc(DisplayObject* object, int16_t code, DomMessage* message);
// The group class procedure: its class data is the child list.
int32_t grpobj_proc(DisplayObject* group, int16_t code, DomMessage* message);

// Sends a code to an object through its class procedure (null message: none).
int32_t dobj_send(DisplayObject* object, int16_t code, DomMessage* message);

// --- The class registry -----------------------------------------------------

// Kinds of the classes a saved group's children carry (the first seven are
// the stored table; the group class follows them).
inline constexpr int32_t DOBJ_KIND_LINE = 0;
inline constexpr int32_t DOBJ_KIND_RECT = 1;
inline constexpr int32_t DOBJ_KIND_UCODE_WINDOW = 2;
inline constexpr int32_t DOBJ_KIND_OVAL = 3;
inline constexpr int32_t DOBJ_KIND_TEXT = 4;
inline constexpr int32_t DOBJ_KIND_OLE = 5;
inline constexpr int32_t DOBJ_KIND_MEDIA = 6;
inline constexpr int32_t DOBJ_KIND_GROUP = 7;
inline constexpr int32_t DOBJ_KIND_COUNT = 8;
// The kind saved for a procedure outside the table.
inline constexpr uint32_t DOBJ_KIND_UNKNOWN = 0xFFFFFFFF;

// Binds a kind of the table to its class procedure and names it for traces.
void dobj_register_kind(int32_t kind, DisplayObjectProc proc, const char* name);
// Names a class outside the table for traces.
void dobj_register_class(DisplayObjectProc proc, const char* name);
// The kind of a procedure, DOBJ_KIND_UNKNOWN when it has none.
uint32_t dobj_kind_of(DisplayObjectProc proc);
// The procedure of a kind, null outside the table or for an unbound kind.
DisplayObjectProc dobj_proc_of_kind(uint32_t kind);
// The class name for traces: "default", "group", a registered name, else "?".
const char* dobj_class_name(DisplayObjectProc proc);
// Group procedures beside grpobj_proc whose records hold a child list at
// GRPOBJ_LIST_OFFSET (the nested search enters them); 1 for grpobj_proc and
// a registered one, else 0.
void dobj_register_group_proc(DisplayObjectProc proc);
int16_t dobj_is_group_proc(DisplayObjectProc proc);
// Engine objects carry `base` as procedure; `real` answers the class that
// really handles one (it names it in a trailer of its own), and the nested
// search looks at that.
using DobjRealProcFn = DisplayObjectProc (*)(const DisplayObject* object);
void dobj_set_engine_route(DisplayObjectProc base, DobjRealProcFn real);
// The route installed (both null when none), so that it can be put back.
void dobj_get_engine_route(DisplayObjectProc* base, DobjRealProcFn* real);
// The procedure that decides an object's class (the real one of an engine
// object).
DisplayObjectProc dobj_real_proc(const DisplayObject* object);

// --- Inserting and walking ------------------------------------------------------

// Puts a copy of `object` into the list in front of the record `before_id`
// (appended when 0 or absent) and traces it: the copy's id, 0 when it could
// not be stored.
int32_t dobj_insert(DmList* list, const DisplayObject* object, int32_t before_id);

// Adds the rectangle, clipped to the presentation, to the object's erase
// (redraw) list and marks the screen for update.
void dobj_inval_erase_rect(DisplayObject* object, const win::RECT* rect);
void dobj_inval_draw_rect(DisplayObject* object, const win::RECT* rect);

// The steps of an update pass for the objects sharing a bit with `mask`:
// collecting the erase lists (back to front) and drawing (front to back);
// each answers the running update list.
RectList dobj_collect_erase(DmList* list, uint16_t mask, RectList update, win::HDC dc);
RectList dobj_draw_pass(DmList* list, uint16_t mask, RectList update, win::HDC dc);
// Drops the rectangle lists of every object of the list, the children of
// groups too, before the pool that holds them is thrown away: a list that no
// pass consumed (a child of a mode its group's pass does not draw) would
// otherwise name nodes of a pool that is gone.
void dobj_drop_lists(DmList* list);
// One update pass of one draw mode into `dc`, uncovered areas restored from
// `source` (or filled with the background for the background mode): the
// area changed on the target.
RectList dobj_update_mode(DmList* list, uint16_t mask, RectList update, win::HDC source,
                          win::HDC dc);
// Removes the deleted records (DOM_PURGE to each, DOM_DESTROY to each
// removed): 1 when one was removed, 0 when the list is locked.
inline constexpr int16_t DOBJ_PURGE_FROM_BACK = 0;
inline constexpr int16_t DOBJ_PURGE_FROM_FRONT = 1;
int16_t dobj_purge(DmList* list, int16_t from_front);
// Sends `code` to every object whose flags hold every bit of `mask`
// (0: all), front to back; answers are ignored.
void dobj_broadcast(DmList* list, uint16_t mask, int16_t code, DomMessage* message);
// Delivers `code` with `argument` as its message to the object with `id`
// in the presentation list (groups included): the object's answer, 0 when
// no object has the id.
int32_t dobj_send_to_id(int32_t id, int16_t code, void* argument);
// Sends DOM_ENUMERATE with the callback to each object of the list (null:
// the presentation's) until one answers nonzero: that object's id, else 0.
int32_t dobj_enum(DmList* list, DobjEnumProc callback, void* context);
// Sends DOM_ERASE.
void dobj_erase(DisplayObject* object);
// Re-stacks the object `id` in front of `anchor_id` (to the end without
// one) and invalidates what the move changes: the id the moved object
// carries (its old one), 0 when it could not be moved.
int32_t dobj_replace(DmList* list, int32_t id, int32_t anchor_id);

// A group's child list header (a copy) and its writing back.
DmList dobj_group_list(const DisplayObject* group);
void dobj_group_set_list(DisplayObject* group, const DmList& children);
// Makes the group's bounds the union of its children's.
void grpobj_recompute_bounds(DisplayObject* group);

// --- The presentation's state ---------------------------------------------------

// The one list the update pass draws.
DmList* dobj_presentation_list();
// The update-pending flag: set by invalidations, cleared by the pass.
int16_t dobj_update_pending();
void dobj_set_update_pending();
void dobj_clear_update_pending();
// The direct-mode areas the next window pass adds (consumed by it).
RectList dobj_take_direct_pending();
void dobj_add_direct_pending(const win::RECT* rect);
void dobj_set_erase_callback(DobjEraseCallback callback);
DobjEraseCallback dobj_erase_callback();
void dobj_set_show_updates(int16_t on);
int16_t dobj_show_updates();
// The update pass saw the colour depth change: traced, and DOM_DEPTH_CHANGED
// broadcast to the presentation list.
void dobj_depth_changed(int32_t old_depth, int32_t new_depth);

// Fills every rectangle of the list with the background brush (white
// while there is none).
void dobj_fill_background(RectList list, win::HDC dc);
void dobj_set_background_color(uint32_t rgb);
uint32_t dobj_background_color();
// Invalidates the presentation for the background and makes the brush
// again from the background colour.
void dobj_rebuild_background_brush();
// Deletes the background brush.
void dobj_term();

// Puts every piece of this module's state back as at start-up (the list
// freed without messages, the registry kept); for tests.
void dobj_reset();
