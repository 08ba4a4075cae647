// Responses (engine/exanswer.h).
#include "engine/exanswer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "engine/exstubs.h"
#include "engine/extask.h"
#include "engine/extextq.h"
#include "engine/exwind.h"
#include "expr/matchtx.h"
#include "expr/value.h"
#include "win/kernel/time.h"

namespace {

// Attributes of responses.
constexpr int16_t kAttrActive = 1008;
// These attribute numbers name expressions attached to a response; they are evaluated through
// exeval with the response as owner. exanswer_trigger also switches on the active, condition and
// area numbers, so a number changed here changes which message a changed expression sends.
constexpr int16_t kAttrTimeLimit = 1009;
constexpr int16_t kAttrTriesLimit = 1010;
constexpr int16_t kAttrCondition = 1011;
// The four area attributes must stay consecutive. Both watch_area and exanswer_update_area build
// them as kAttrLeft plus 0 to 3, so 1042 is the width and 1043 the height, and exanswer_trigger
// takes the same range as an area change.
constexpr int16_t kAttrLeft = 1040;  // then top, width, height

// Class-part bytes of the options.
constexpr int16_t kByte0 = ND_FIELD_CLASS_BITS + 0;
constexpr int16_t kByte1 = ND_FIELD_CLASS_BITS + 1;
constexpr int16_t kByte9 = ND_FIELD_CLASS_BITS + 9;
constexpr int16_t kByte11 = ND_FIELD_CLASS_BITS + 11;
// The interaction's common byte 7: ignore an empty entry, erase the entry.
constexpr int16_t kInteractionByte7 = ND_FIELD_COMMON_BITS + 7;

// Each edge of a computed area is held in this range. It reaches past the usual client area on
// both sides, so an area may lie partly or wholly outside the window, yet each edge fits a 16-bit
// coordinate.
constexpr int16_t kAreaMin = -1000, kAreaMax = 2000;

// Everything here belongs to one run. exanswer_reset replaces the whole struct, but the perpetual
// set is a memory block that a plain assignment would leak, so it is freed first. Of these fields,
// only the set and its record number outlive the run, through the state handler.
struct State {
  MemBlockRef perpetual = nullptr;  // IdSet of node numbers, most recent first
  int16_t record = 0;               // its user record
  // Computed areas of responses with areas from expressions.
  std::unordered_map<NodeId, win::RECT> areas;
  bool computing = false;  // an area's expressions are being evaluated
  // Perpetual responses whose cursor area is registered.
  std::unordered_set<NodeId> cursor_areas;
  ResponseObject dropped;  // remembered by an accept-any target area
};

State& st() {
  static State state;
  return state;
}

int16_t world_of(NodeId id) { return nd_id_world(id); }
int16_t node_of(NodeId id) { return nd_id_node(id); }

// Reads one option out of a class-part or common-part byte. The spec made by nd_bit or nd_bits
// selects the bits; callers test single bits against zero and compare the two-bit fields with
// small numbers.
int16_t option(NodeId response, int16_t field, int16_t spec) {
  return static_cast<int16_t>(nd_get_attr(world_of(response), node_of(response), field, spec));
}

// The world whose node numbers the perpetual set holds: the stepper's
// position node's, else the piece's.
int16_t perpetual_world() {
  // The set stores bare 16-bit node numbers, so a world has to be supplied again to make a NodeId.
  // Without a current node, world 1 is used.
  const NodeId at = exkernel_current_node();
  return at ? world_of(at) : 1;
}

// Left and top belong to the area, right and bottom do not. For an area from 10 to 20, x = 10 and
// x = 19 hit and x = 20 misses, so two areas that share an edge never both take a point.
bool rect_has(const win::RECT& r, int16_t x, int16_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Tests for the all-zero rectangle, not for zero width or height: a computed area of 50, 50, 50,
// 50 still counts as present, though rect_has finds no point in it.
bool rect_empty_area(const win::RECT& r) { return (r.left | r.top | r.right | r.bottom) == 0; }

// Takes 32 bits because callers pass the sum of two edges. Such a sum must be clamped before it is
// narrowed: 40000 cast straight to 16 bits would turn negative, while here it becomes 2000.
int16_t clamp_edge(int32_t v) {
  return static_cast<int16_t>(std::clamp(v, int32_t{kAreaMin}, int32_t{kAreaMax}));
}

// --- Seams of modules still to come (each reports itself once) --------------------------------

// Dependency triggers: the watchers of a response's expressions never fire
// yet, so "when it becomes true" and active-if changes wait for them.
void watch(NodeId, int16_t) { stub_note("extrig_add_watch"); }
void unwatch_all(NodeId) { stub_note("extrig_remove_owner"); }
void watch_suspend(NodeId) { stub_note("extrig_suspend_watch"); }
// Clears the watcher's suspended bit; a condition whose last value was
// false and that holds now is re-evaluated at once (it became true while
// suspended), otherwise the current value becomes the last one.
void watch_resume(NodeId) { stub_note("extrig_resume_watch"); }
// Cursor areas and marks.
void cursor_register(NodeId, int16_t, int16_t) { stub_note("excursor_add_area"); }
void cursor_remove(NodeId) { stub_note("excursor_remove_area"); }
// The area's enabled flag (taking input around a match) and its active
// flag (active-if) are two flags.
void cursor_enable(NodeId, int16_t) { stub_note("excursor_enable_area"); }
void cursor_set_active(NodeId, int16_t) { stub_note("excursor_set_area_active"); }
void cursor_update() { stub_note("excursor_update"); }
void marks_redraw(const win::RECT&) { stub_note("exmark_add_redraw"); }
void marks_erase(NodeId) { stub_note("exmark_erase"); }
void rollover_arm() { stub_note("excursor_arm_rollover_erase"); }
// Buttons: no object; a button response is chosen by its keys.
void button_erase(NodeId) { stub_note("exbutton_erase"); }
void button_enable(NodeId, int16_t) { stub_note("exbutton_set_active"); }
void button_move(NodeId, const win::RECT&) { stub_note("exbutton_set_bounds"); }
// Pull-down menus.
void menu_item_enable(NodeId, int16_t) { stub_note("exmenu_enable_item"); }
int16_t menu_refill(NodeId) {
  stub_note("exmenu_refill_interaction");
  return 0;
}
void menu_add(NodeId) { stub_note("exmenu_add_interaction"); }
void menu_remove(NodeId) { stub_note("exmenu_remove_interaction"); }
void menu_remove_items(NodeId) { stub_note("exmenu_remove_items"); }
// Plug-in events never match.
void event_receiver(NodeId, int16_t) { stub_note("eevt_add_receiver"); }
int16_t event_accepts(NodeId, const JudgeInput&) {
  stub_note("eevt_accepts");
  return 0;
}
// --- Options ----------------------------------------------------------------------------

int16_t area_from_expressions(NodeId r) {
  return nd_response_area_flag(world_of(r), node_of(r)) ? 1 : 0;
}
int16_t custom_cursor(NodeId r) {
  return static_cast<int16_t>(
      nd_get_attr(world_of(r), node_of(r), ND_FIELD_RESPONSE_CURSOR, ND_WORD));
}
// Bits 5 and 7 of this byte are read together, here and in wants_double_click. Only bit 5 means
// roll-over and only bit 7 means double click; with both or neither set, both functions answer
// false and an ordinary click matches.
bool rollover(NodeId r) { return option(r, kByte11, nd_bit(5)) && !option(r, kByte11, nd_bit(7)); }
bool wants_double_click(NodeId r) {
  return option(r, kByte11, nd_bit(7)) && !option(r, kByte11, nd_bit(5));
}
bool has_marks(NodeId r) { return option(r, kByte11, nd_bit(3)) != 0; }

// The limit is evaluated anew on each call, so a restart of the clock uses the value the
// expression has then. 0 seconds is the fallback.
int32_t time_limit_ms(NodeId r) {
  double seconds = 0;
  exeval_get_real(&seconds, 0.0, kAttrTimeLimit, r);
  return exclock_ms(seconds);
}

void set_active_field(NodeId r, int16_t on) {
  exdata_set_field(r, EXDATA_FIELD_ACTIVE, on ? 1 : 0);
}

// The two answers are separate: the verdict goes into the message's result, while the handler's
// return value 1 only says that the message was handled. Code that sends RMSG_TEST must read the
// result.
int16_t test_result(ResponseMessage* m, bool matched) {
  m->result = matched ? 1 : 0;
  return 1;
}

// Only the set-up's broadcast carries its context; a set-up sent alone
// carries none.
ResponseBroadcast* context_of(ResponseMessage* m) {
  // The cast holds only for RMSG_SETUP sent by exanswer_broadcast. Other codes may carry something
  // else in the same pointer, such as the Value of RMSG_CONDITION_CHANGED, so they must give null
  // here.
  return m->code == RMSG_SETUP ? static_cast<ResponseBroadcast*>(m->argument) : nullptr;
}

void drop_area(NodeId r) { st().areas.erase(r); }

// Does nothing for a response with a fixed area: its rectangle is read from the node each time and
// is never put in the areas map.
void recompute_area(NodeId r) {
  if (area_from_expressions(r)) exanswer_update_area(r, nullptr);
}

void watch_area(NodeId r) {
  for (int16_t a = 0; a < 4; ++a) watch(r, static_cast<int16_t>(kAttrLeft + a));
}

// The set-up of an area from expressions: computed now, then watched.
void setup_area(NodeId r) {
  if (!area_from_expressions(r)) return;
  exanswer_update_area(r, nullptr);
  watch_area(r);
}

// Visits the entries of an object list in order, as many as the item holds
// whole, until `visit` answers true; answers whether it did.
template <typename Visit>
bool for_each_object(NodeId r, uint16_t item, Visit visit) {
  // The list is a run of 4-byte entries, a little-endian node number followed by a little-endian
  // kind. A block of 10 bytes gives two entries and its last 2 bytes are ignored. The numbers
  // carry no world, so the response's own world is added. The block is owned here and lives until
  // the visit ends.
  const int16_t world = world_of(r);
  MemBlockOwner block(nd_group_get_hand(world, node_of(r), item));
  if (!block) return false;
  const uint8_t* p = block.get();
  const int32_t count = mem_size(block.get()) / 4;
  for (int32_t i = 0; i < count; ++i) {
    const ResponseObject o{nd_make_id(world, static_cast<int16_t>(le16_get(p + 4 * i))),
                           static_cast<int16_t>(le16_get(p + 2 + 4 * i))};
    if (visit(o)) return true;
  }
  return false;
}

bool field_exists(NodeId interaction) {
  return static_cast<bool>(ExobjLocked(EXTEXTQ_KIND, interaction));
}

// --- The interaction-wide work of the broadcast ------------------------------------------------

void setup_field(NodeId interaction) {
  // The lock on a field left from an earlier visit ends with this statement, before extextq_create
  // works on the same object.
  if (ExobjLocked old{EXTEXTQ_KIND, interaction}) exobj_set_sequence(old.get(), 0);
  extextq_create(interaction);
  extextq_load_preset(interaction, 1, 1);
}

// Decides what becomes of the field when the interaction is left. The entry is stored first,
// because erasing the object would lose its text. If nothing was stored, or the interaction asks
// for erasure, the object goes; otherwise it is turned into a plain display.
void cleanup_field(NodeId interaction) {
  if (!field_exists(interaction)) return;
  const int16_t stored = extextq_store_entry(interaction);
  if (!stored || option(interaction, kInteractionByte7, nd_bit(2))) {
    exobj_erase(interaction, EXTEXTQ_KIND);
    return;
  }
  // The entry stays on the screen as an ordinary display of the icon.
  extextq_deactivate(interaction);
  extextq_show_marker(interaction, 0);
  // Locked again only after the calls that work on the field by its interaction, and checked
  // again, since the object need not have survived them. The new sequence number is taken here, at
  // the moment the entry becomes a display of its own.
  ExobjLocked field{EXTEXTQ_KIND, interaction};
  if (!field) return;
  exobj_set_sequence(field.get(), exseq_next());
  exobj_set_in_display(field.get(), 1);
  // Erased and drawn again: without its frame and marker, whatever the
  // text's drawing mode.
  dobj_send(field.get(), DOM_INVAL_ERASE, nullptr);
  dobj_send(field.get(), DOM_INVAL_DRAW, nullptr);
}

// Brings the field back for another try. A field that no longer exists is created and then
// deactivated, so that extextq_activate below starts from the same state in both cases.
// EXTEXTQ_KEEP_TEXT is passed so that activation itself leaves the text to the preset step.
void resetup_field(NodeId interaction, int16_t code) {
  win::RECT place{};
  extextq_place(interaction, &place);
  if (!field_exists(interaction)) {
    extextq_create(interaction);
    extextq_deactivate(interaction);
  }
  extextq_activate(interaction, EXTEXTQ_KEEP_TEXT, 0);
  // PresetEntry assigned during the feedback clears the pending flag: the
  // field then takes it even when it is empty.
  const int16_t force = code == RMSG_RESETUP && !exmisc_preset_pending() ? 1 : 0;
  extextq_load_preset(interaction, force, 0);
}

// Does once per interaction what the children's handlers cannot do one by one. It runs after the
// walk over the children and depends on the counts gathered there, so every child must have been
// visited before it is called.
void interaction_work(NodeId interaction, const ResponseBroadcast& b) {
  switch (b.code) {
    case RMSG_SETUP:
      exhotkey_build(interaction);
      if (b.has_text_entry) setup_field(interaction);
      if (b.pulldowns) {
        // A refill is tried only when some pull-down response is not perpetual. When all are
        // perpetual, or the refill answers 0, the menu is added as a whole.
        const bool all = b.perpetual_pulldowns == b.pulldowns;
        if (all || !menu_refill(interaction)) menu_add(interaction);
      }
      if (b.cursor_areas) cursor_update();
      break;
    case RMSG_CLEANUP:
      exhotkey_clear();
      exjudge_store_input(interaction, nullptr);
      exjudge_drop_match_sets(interaction);
      if (b.has_text_entry) cleanup_field(interaction);
      // Perpetual pull-downs must survive the clean-up. With 3 pull-downs of which 1 is perpetual,
      // only items are removed and the menu stays; with 3 and 0 the whole menu goes; with 3 and 3
      // nothing is removed here, and exanswer_retire_perpetual does it later.
      if (b.pulldowns > b.perpetual_pulldowns) {
        if (b.perpetual_pulldowns)
          menu_remove_items(interaction);
        else
          menu_remove(interaction);
      }
      break;
    case RMSG_AFTER_MATCH:
      exhotkey_clear();
      if (b.has_text_entry) {
        extextq_after_match(interaction);
        extextq_show_marker(interaction, 0);
      }
      break;
    case RMSG_RESETUP:
    case RMSG_RESETUP_RETURN:
      if (b.code == RMSG_RESETUP) rollover_arm();
      exhotkey_build(interaction);
      if (b.has_text_entry) resetup_field(interaction, b.code);
      if (b.pulldowns) menu_add(interaction);
      cursor_update();
      break;
    default:
      break;
  }
}

// --- Handler table ------------------------------------------------------------------------

constexpr ResponseHandler kHandlers[RESP_TABLE_SLOTS] = {
    nullptr,
    nullptr,
    exanswer_text_entry,
    exanswer_hot_spot,
    exanswer_target_area,
    exanswer_pulldown,
    exanswer_keypress,
    exanswer_button,
    exanswer_conditional,
    exanswer_time_limit,
    exanswer_tries_limit,
    exanswer_hot_object,
    exanswer_event,
    nullptr,
    nullptr,
    nullptr,
};

// Sends one message outside a broadcast. The argument is therefore no ResponseBroadcast, and
// handlers have to manage without the shared counters.
int16_t send_code(NodeId response, int16_t code, void* argument = nullptr) {
  ResponseMessage m{};
  m.code = code;
  m.node = exanswer_interaction_of(response);
  m.argument = argument;
  return exanswer_send(response, &m);
}

// A hot spot's or hot object's cursor-area part of the set-up.
void register_cursor_area(NodeId r, ResponseMessage* m) {
  // A spot without its own cursor and without roll-over needs no cursor area, so nothing is
  // registered or watched for it.
  const int16_t cursor = custom_cursor(r);
  const bool roll = rollover(r);
  if (!cursor && !roll) return;
  const bool perpetual = exanswer_is_perpetual(r) != 0;
  // A perpetual response can be set up again each time its interaction is entered, while its area
  // from the first time is still registered. The set of cursor_areas prevents a second
  // registration; the clean-up takes the response out again.
  if (perpetual && st().cursor_areas.count(r)) return;
  ResponseBroadcast* b = context_of(m);
  // Within a broadcast the counter numbers the areas in the order of the responses and also tells
  // interaction_work that the cursor needs an update. A set-up sent alone has no counter and uses
  // 1.
  const int16_t counter = b ? ++b->cursor_areas : 1;
  const int16_t flags =
      static_cast<int16_t>((cursor ? 1 : 0) | (roll ? 2 : 0) | 4 | (exanswer_active(r) ? 8 : 0));
  cursor_register(r, counter, flags);
  if (perpetual) st().cursor_areas.insert(r);
  watch(r, kAttrActive);
}

// What hot spots and hot objects share; the test is their own.
int16_t spot_common(NodeId r, ResponseMessage* m) {
  switch (m->code) {
    case RMSG_SETUP:
      setup_area(r);
      register_cursor_area(r, m);
      return 1;
    case RMSG_CLEANUP:
      if (custom_cursor(r) || rollover(r)) {
        cursor_remove(r);
        st().cursor_areas.erase(r);
        if (custom_cursor(r)) cursor_update();
      }
      drop_area(r);
      unwatch_all(r);
      return 1;
    case RMSG_AFTER_MATCH:
      // A perpetual spot stays enabled after a match, because it has to keep working while the
      // flow is elsewhere. The others are shut until RMSG_RESETUP or RMSG_RESETUP_RETURN opens
      // them again.
      if (!exanswer_is_perpetual(r)) cursor_enable(r, 0);
      return 1;
    case RMSG_RESETUP:
    case RMSG_RESETUP_RETURN:
      cursor_enable(r, 1);
      recompute_area(r);
      return 1;
    case RMSG_ENABLE:
    case RMSG_DISABLE:
      cursor_set_active(r, m->code == RMSG_ENABLE ? 1 : 0);
      cursor_update();
      return 1;
    case RMSG_AREA_CHANGED:
      recompute_area(r);
      return 1;
    default:
      return 1;
  }
}

// The response's own target object: the first entry naming a node of the
// world.
ResponseObject target_object(NodeId r) {
  // Stays zero when the list is empty or names no valid node; callers test the node for that.
  ResponseObject own{};
  for_each_object(r, EXANSWER_ITEM_TARGET_OBJECTS, [&](const ResponseObject& o) {
    if (!nd_is_valid(o.node)) return false;
    own = o;
    return true;
  });
  return own;
}

// The sums are formed as int, so large coordinates do not overflow, and the division rounds toward
// zero: edges 10 and 21 give 15, edges -5 and 2 give -1.
win::POINT centre(const win::RECT& r) {
  return {static_cast<int16_t>((r.left + r.right) / 2),
          static_cast<int16_t>((r.top + r.bottom) / 2)};
}

// Moves the object's centre to the point at once.
void move_centre(DisplayObject* object, win::POINT to) {
  // Moves by the difference of centres so that the size is kept. An object from 10 to 30 has its
  // centre at 20; sent to 50 it becomes 40 to 60. If the centre is already there, nothing is sent
  // and nothing is redrawn.
  const win::POINT now = centre(object->bounds);
  if (now.x == to.x && now.y == to.y) return;
  // The order matters: the erase must be asked for while the object still has its old bounds, and
  // the draw after DOM_SET_BOUNDS. Otherwise the old place would stay on the screen, or the new
  // one would not be painted.
  dobj_send(object, DOM_INVAL_ERASE, nullptr);
  DomMessage moved{};
  dobj_send(object, DOM_MOVED, &moved);
  DomMessage m{};
  m.rect = object->bounds;
  m.rect.left += to.x - now.x;
  m.rect.right += to.x - now.x;
  m.rect.top += to.y - now.y;
  m.rect.bottom += to.y - now.y;
  dobj_send(object, DOM_SET_BOUNDS, &m);
  dobj_send(object, DOM_INVAL_DRAW, nullptr);
}

// Condition watchers: the set-up stores the current value as the last one.
void conditional_resetup(NodeId r, bool setup) {
  // Mode 1 polls the condition with a task, mode 2 relies on a watcher. In the other modes nothing
  // is started and the condition is looked at only when a test message comes.
  const int16_t mode = exanswer_conditional_mode(r);
  if (mode == 1) {
    extask_add(TASK_CONDITION, 0, r, 1);
  } else if (mode == 2) {
    if (setup)
      watch(r, kAttrCondition);
    else
      watch_resume(r);
  }
}

// Undoes conditional_resetup. A polling task is removed in every case, since the next set-up adds
// it again. A watcher is only suspended after a match, which keeps its last value for the resume,
// and is dropped for good on clean-up or erase.
void conditional_stop(NodeId r, int16_t code) {
  const int16_t mode = exanswer_conditional_mode(r);
  if (mode == 1) {
    extask_remove(TASK_CONDITION, 0, r);
  } else if (mode == 2) {
    if (code == RMSG_AFTER_MATCH)
      watch_suspend(r);
    else
      unwatch_all(r);
  }
}

void time_limit_setup(NodeId r) {
  set_active_field(r, 1);
  // Without a time-limit expression no clock is created. The response is marked active all the
  // same, and RMSG_RESETUP comes back here because exclock_exists finds no clock.
  if (!exeval_has_attr(r, kAttrTimeLimit)) return;
  const ExclockShow show = option(r, kByte1, nd_bit(7)) ? EXCLOCK_SHOWN : EXCLOCK_HIDDEN;
  exclock_create(r, time_limit_ms(r), show, EXCLOCK_OWNER_RESPONSE);
}

}  // namespace

// --- Dispatch and broadcast -----------------------------------------------------------------

int16_t exanswer_send(NodeId response, ResponseMessage* message) {
  // A test is dispatched by the kind of the input, every other message by the class of the
  // response. A test therefore runs the input kind's handler whatever the response is, and the
  // caller has to choose a fitting response. Types outside the table and empty slots answer 1 and
  // leave the result as the caller set it.
  if (!message) return 1;
  const int16_t type = message->code == RMSG_TEST ? message->input.kind
                                                  : nd_class(world_of(response), node_of(response));
  if (type < 0 || type >= RESP_TABLE_SLOTS || !kHandlers[type]) return 1;
  return kHandlers[type](response, message);
}

// Walks the interaction's children in order, counts what interaction_work will need and passes the
// code on to each child that is not perpetual. Perpetual children hear only RMSG_SETUP from here;
// their clean-up comes from exanswer_retire_perpetual.
int16_t exanswer_broadcast(NodeId interaction, int16_t code) {
  State& s = st();
  ResponseBroadcast b{.code = code, .interaction = interaction};
  const int16_t world = world_of(interaction);
  // The budget bounds the walk, so that a damaged chain of siblings that leads back into itself
  // cannot keep the loop running.
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId child = nd_first_child(interaction); child && budget-- > 0; child = nd_next(child)) {
    const int16_t cls = nd_class(world, node_of(child));
    const bool perpetual = exanswer_is_perpetual(child) != 0;
    if (cls == RESP_TEXT_ENTRY) b.has_text_entry = 1;
    if (cls == RESP_PULLDOWN) {
      ++b.pulldowns;
      if (perpetual) ++b.perpetual_pulldowns;
    }
    if (perpetual) {
      if (code != RMSG_SETUP) continue;
      ++b.perpetual_registered;
      if (!s.perpetual) s.perpetual = set_create();
      // Set up again, it moves to its interaction's place at the front.
      set_remove(s.perpetual, static_cast<uint16_t>(node_of(child)));
      set_insert_at(s.perpetual, b.perpetual_registered, static_cast<uint16_t>(node_of(child)));
    } else {
      b.all_perpetual = 0;
    }
    ResponseMessage m{};
    m.code = code;
    m.node = interaction;
    m.argument = &b;
    // Sent after the registration, so a handler that looks into the perpetual set during set-up
    // already finds the response there.
    exanswer_send(child, &m);
  }
  interaction_work(interaction, b);
  return 1;
}

// --- Areas ----------------------------------------------------------------------------------

int16_t exanswer_get_response_rect(NodeId icon, win::RECT* out) {
  win::RECT r{};
  if (out) *out = r;
  const int16_t world = world_of(icon), node = node_of(icon);
  if (!nd_parent_is_interaction(world, node)) return 0;
  int16_t has = 0;
  switch (nd_class(world, node)) {
    case RESP_TEXT_ENTRY:
      if (ExobjLocked field{EXTEXTQ_KIND, exanswer_interaction_of(icon)}) {
        DomMessage m{};
        dobj_send(field.get(), DOM_GET_VISIBLE_BOUNDS, &m);
        r = m.rect;
        has = 1;
      }
      break;
    case RESP_HOT_OBJECT:
      for_each_object(icon, EXANSWER_ITEM_HOT_OBJECTS, [&](const ResponseObject& o) {
        win::RECT one{};
        // Objects without a rectangle are passed over, and the visitor answers false throughout so
        // that the whole list is read. Objects from 10 to 20 and from 50 to 60 give 10 to 60, so
        // the gap between them lies in the result too.
        if (!exobj_get_rect(o.kind, o.node, &one)) return false;
        if (!has) {
          r = one;
        } else {
          r.left = std::min(r.left, one.left);
          r.top = std::min(r.top, one.top);
          r.right = std::max(r.right, one.right);
          r.bottom = std::max(r.bottom, one.bottom);
        }
        has = 1;
        return false;
      });
      break;
    default:
      if (area_from_expressions(icon)) {
        State& s = st();
        auto found = s.areas.find(icon);
        // Three cases: a cached area is used as it is; a missing one is computed now; and while
        // some area is being computed, the node's stored area stands in. The last case stops an
        // endless recursion when an expression asks for the area it is defining.
        if (found != s.areas.end()) {
          r = found->second;
        } else if (!s.computing) {
          exanswer_update_area(icon, &r);
        } else {
          NdRect a{};
          if (nd_get_area(world, node, &a)) r = {a.left, a.top, a.right, a.bottom};
        }
        has = rect_empty_area(r) ? 0 : 1;
      } else {
        NdRect a{};
        if (nd_get_area(world, node, &a)) {
          r = {a.left, a.top, a.right, a.bottom};
          has = 1;
        }
      }
      break;
  }
  if (out) *out = r;
  return has;
}

// Evaluates left, top, width and height and caches the clamped rectangle. The output may be null
// when only the cache and the redraw matter; the pointer is handed back unchanged.
win::RECT* exanswer_update_area(NodeId response, win::RECT* out) {
  State& s = st();
  NdRect a{};
  nd_get_area(world_of(response), node_of(response), &a);
  // The stored area supplies the fallback for each value on its own. With a stored area of 100,
  // 50, 300, 90 the fallbacks are 100, 50, 200 and 40, so a response with an expression for the
  // left edge alone keeps its size.
  const double base[4] = {static_cast<double>(a.left), static_cast<double>(a.top),
                          static_cast<double>(a.right - a.left),
                          static_cast<double>(a.bottom - a.top)};
  int32_t v[4];
  s.computing = true;
  for (int16_t i = 0; i < 4; ++i) {
    double d = base[i];
    exeval_get_real(&d, base[i], static_cast<int16_t>(kAttrLeft + i), response);
    // Infinity and NaN must go before the clamp and the cast, since a double that does not fit has
    // no defined conversion to an integer. After that the fraction is cut off toward zero: 12.9
    // gives 12 and -3.9 gives -3.
    if (!std::isfinite(d)) d = base[i];
    v[i] = static_cast<int32_t>(std::trunc(std::clamp(d, -32767.0, 32767.0)));
  }
  s.computing = false;
  // The far edges are added up from the unclamped values and then clamped. A left of 1900 with a
  // width of 200 gives 1900 to 2000, so the area is cut, not shifted. The sum stays within 65534
  // either way and cannot overflow 32 bits.
  win::RECT r{clamp_edge(v[0]), clamp_edge(v[1]), clamp_edge(v[0] + v[2]), clamp_edge(v[1] + v[3])};
  // A negative width or height collapses to an empty area: left 100 with width -30 would end at 70
  // and is raised to 100. So right is never below left, nor bottom below top.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  auto found = s.areas.find(response);
  // The first computation counts as a change too, because there is no cached entry yet. Later
  // calls with the same outcome move no button and ask for no redraw.
  const bool changed = found == s.areas.end() || found->second.left != r.left ||
                       found->second.top != r.top || found->second.right != r.right ||
                       found->second.bottom != r.bottom;
  if (changed) {
    s.areas[response] = r;
    if (nd_class(world_of(response), node_of(response)) == RESP_BUTTON) button_move(response, r);
    marks_redraw(r);
  }
  if (out) *out = r;
  return out;
}

NodeId exanswer_interaction_of(NodeId response) {
  // Answers 0 for a null or invalid id and for a node whose parent is not an interaction, so
  // callers can pass any node.
  if (!response || !nd_is_valid(response)) return 0;
  const NodeId parent = nd_parent(world_of(response), node_of(response));
  return parent && nd_type(parent) == ND_INTERACTION ? parent : 0;
}

// Returns how many entries the list has, which can exceed max; only the first max are written.
// With 5 entries and max 2, two are stored and 5 is returned, so a caller must limit its loop
// itself. A null output just counts. Counting stops at 32767 to fit the return type.
int16_t exanswer_object_list(NodeId response, uint16_t item, ResponseObject* out, int16_t max) {
  int32_t count = 0;
  for_each_object(response, item, [&](const ResponseObject& o) {
    if (count < max && out) out[count] = o;
    return ++count >= INT16_MAX;
  });
  return static_cast<int16_t>(count);
}

int16_t exanswer_object_listed(NodeId response, uint16_t item, NodeId object, int16_t kind) {
  const bool listed = for_each_object(
      response, item, [&](const ResponseObject& o) { return o.node == object && o.kind == kind; });
  return listed ? 1 : 0;
}

void exanswer_clear_drag() { st().dropped = {}; }

// --- Perpetual responses --------------------------------------------------------------------

void exanswer_retire_perpetual(NodeId container) {
  State& s = st();
  const int16_t world = perpetual_world();
  // The numbers are collected before anything is removed. Removing while stepping through the set
  // by position would shift the later members down and skip the one after each removed response.
  std::vector<uint16_t> inside;
  for (int16_t i = 1; i <= set_count(s.perpetual); ++i) {
    const uint16_t n = set_get(s.perpetual, i);
    if (nd_is_inside(world, static_cast<int16_t>(n), container)) inside.push_back(n);
  }
  for (uint16_t n : inside) {
    const NodeId r = nd_make_id(world, static_cast<int16_t>(n));
    // The clean-up goes to the response while it is still in the set. Perpetual responses get no
    // clean-up from exanswer_broadcast, so the marks and the menu, which that broadcast would
    // handle per interaction, are dealt with here as well.
    send_code(r, RMSG_CLEANUP);
    set_remove(s.perpetual, n);
    const int16_t cls = nd_class(world, static_cast<int16_t>(n));
    if (cls == RESP_HOT_SPOT && has_marks(r)) marks_erase(exanswer_interaction_of(r));
    if (cls == RESP_PULLDOWN) menu_remove(exanswer_interaction_of(r));
  }
}

int16_t exanswer_perpetual_count() { return set_count(st().perpetual); }

NodeId exanswer_perpetual_at(int16_t position) {
  const uint16_t n = set_get(st().perpetual, position);
  return n ? nd_make_id(perpetual_world(), static_cast<int16_t>(n)) : 0;
}

// --- Watchers and the condition task ------------------------------------------------------------

int16_t exanswer_condition_task(int32_t, NodeId node) {
  // A condition met while the flow is being moved, or held away by a
  // perpetual call, is judged once the flow can go to the response.
  if (exkernel_jump_waits(node)) return 1;
  // Answering 1 leaves the task to look again later. Once the condition holds, the response is
  // judged and 0 is returned, so one fulfilled condition is not judged again at each pass; the
  // next resetup adds the task anew.
  if (!exeval_get_truth(node, kAttrCondition, 0)) return 1;
  exques_judge_and_branch(node, 0);
  return 0;
}

int16_t exanswer_trigger(NodeId response, int16_t attribute, Value* value) {
  // Turns a changed expression into the message for its response. A missing value for the active
  // attribute counts as false and disables. Attributes 1040 to 1043 all lead to one
  // RMSG_AREA_CHANGED, upon which the whole area is computed again.
  if (attribute == kAttrActive)
    return send_code(response, value && ev_truth(value) ? RMSG_ENABLE : RMSG_DISABLE);
  if (attribute == kAttrCondition) return send_code(response, RMSG_CONDITION_CHANGED, value);
  if (attribute >= kAttrLeft && attribute < kAttrLeft + 4)
    return send_code(response, RMSG_AREA_CHANGED);
  return 1;
}

// --- The handlers ---------------------------------------------------------------------------

int16_t exanswer_text_entry(NodeId r, ResponseMessage* m) {
  if (m->code != RMSG_TEST) return 1;
  const NodeId interaction = exanswer_interaction_of(r);
  const char* entry = m->input.entry_text;
  // This check stands before the others on purpose: an empty entry that the interaction ignores
  // must not match even a response that accepts everything.
  if (entry && !*entry && option(interaction, kInteractionByte7, nd_bit(1)))
    return test_result(m, false);
  // With this option set the text is not compared, so the response matches even when no entry text
  // was given. Every response below needs the text.
  if (option(r, kByte1, nd_bit(1))) return test_result(m, true);
  if (!entry) return test_result(m, false);
  const int16_t try_number = exbrdata_get_count(interaction);
  if (!option(r, kByte1, nd_bit(2)))
    return test_result(m, matchtx_judge_entry(nullptr, try_number, entry, r) != 0);
  // With bit 2 the matches found so far are kept between tries: the set of this response is
  // loaded, or begun empty, extended by the judging and stored again. It is stored whether or not
  // this try matched, so partial hits count at the next one. The local set is freed here.
  MemBlockRef hits = exjudge_load_match_set(r);
  if (!hits) hits = set_create();
  const int16_t matched = matchtx_judge_entry(hits, try_number, entry, r);
  exjudge_store_match_set(r, hits);
  set_free(hits);
  return test_result(m, matched != 0);
}

int16_t exanswer_hot_spot(NodeId r, ResponseMessage* m) {
  if (m->code != RMSG_TEST) return spot_common(r, m);
  if (rollover(r)) return test_result(m, false);
  win::RECT area{};
  if (!exanswer_get_response_rect(r, &area)) return test_result(m, false);
  // A spot that wants a single click also takes a double click; one that wants a double click
  // refuses a single one. Roll-over spots never match here.
  const bool click = !wants_double_click(r) || m->input.double_click;
  return test_result(m, click && rect_has(area, m->input.x, m->input.y));
}

int16_t exanswer_hot_object(NodeId r, ResponseMessage* m) {
  if (m->code == RMSG_TEST) {
    if (rollover(r)) return test_result(m, false);
    if (wants_double_click(r) && !m->input.double_click) return test_result(m, false);
    // The object's node number is combined with the response's world, because the list entries are
    // built in that world and would otherwise not compare equal. The kind has to agree as well.
    const NodeId object = nd_make_id(world_of(r), node_of(m->input.object));
    return test_result(m, m->input.object && exanswer_object_listed(r, EXANSWER_ITEM_HOT_OBJECTS,
                                                                    object, m->input.object_kind));
  }
  if (m->code == RMSG_CLEANUP) exdata_set_field(r, EXDATA_FIELD_INTERACT, 0);
  return spot_common(r, m);
}

int16_t exanswer_target_area(NodeId r, ResponseMessage* m) {
  switch (m->code) {
    case RMSG_SETUP:
      set_active_field(r, 1);
      setup_area(r);
      return 1;
    case RMSG_CLEANUP:
      drop_area(r);
      exdata_set_field(r, EXDATA_FIELD_INTERACT, 0);
      unwatch_all(r);
      return 1;
    case RMSG_RESETUP:
    case RMSG_RESETUP_RETURN:
    case RMSG_AREA_CHANGED:
      recompute_area(r);
      return 1;
    case RMSG_TEST: {
      win::RECT area{};
      if (!exanswer_get_response_rect(r, &area) ||
          !rect_has(area, m->input.drop_x, m->input.drop_y))
        return test_result(m, false);
      State& s = st();
      // What an earlier drop left is forgotten as soon as a new drop lands inside an area, before
      // it is known whether it matches. Only an area with the accept-any option remembers the new
      // object, which exanswer_target_move_object then moves.
      s.dropped = {};
      if (!m->input.object) return test_result(m, false);
      const ResponseObject dropped{nd_make_id(world_of(r), node_of(m->input.object)),
                                   m->input.object_kind};
      if (option(r, kByte9, nd_bit(5))) {
        s.dropped = dropped;
        return test_result(m, true);
      }
      // Without the accept-any option, only the first valid entry of the target list counts, and
      // both node and kind must be equal. An area with no such entry matches nothing.
      const ResponseObject own = target_object(r);
      return test_result(m, own.node && own.node == dropped.node && own.kind == dropped.kind);
    }
    case RMSG_MATCHED:
      exanswer_target_move_object(r);
      return 1;
    default:
      return 1;
  }
}

int16_t exanswer_pulldown(NodeId r, ResponseMessage* m) {
  switch (m->code) {
    case RMSG_SETUP:
      set_active_field(r, 1);
      watch(r, kAttrActive);
      return 1;
    case RMSG_CLEANUP:
      unwatch_all(r);
      return 1;
    case RMSG_AFTER_MATCH:
      menu_item_enable(r, 0);
      return 1;
    case RMSG_RESETUP:
    case RMSG_RESETUP_RETURN:
      if (exanswer_active(r)) menu_item_enable(r, 1);
      return 1;
    case RMSG_ENABLE:
    case RMSG_DISABLE: {
      // Membership in the registered set decides, not the option bit. An ordinary item is changed
      // only while the flow waits at its own interaction; at other times the message is dropped,
      // and RMSG_RESETUP reads the active condition itself when the items come back.
      const bool perpetual = set_contains(st().perpetual, static_cast<uint16_t>(node_of(r))) != 0;
      if (!perpetual && (exkernel_current_node() != exanswer_interaction_of(r) ||
                         exkernel_state() != STEP_WAITING))
        return 1;
      menu_item_enable(r, m->code == RMSG_ENABLE ? 1 : 0);
      return 1;
    }
    case RMSG_TEST:
      // The choice from the menu already names its response, so the test only compares identities.
      return test_result(m, m->input.response == r);
    default:
      return 1;
  }
}

int16_t exanswer_keypress(NodeId r, ResponseMessage* m) {
  if (m->code != RMSG_TEST) return 1;
  return test_result(m, exhotkey_key_matches(m->input.key, r) != 0);
}

int16_t exanswer_button(NodeId r, ResponseMessage* m) {
  switch (m->code) {
    case RMSG_SETUP: {
      const int16_t active = exanswer_active(r);
      if (area_from_expressions(r)) watch_area(r);
      exbutton_create(1, r, active);
      set_active_field(r, active);
      watch(r, kAttrActive);
      if (custom_cursor(r)) cursor_update();
      return 1;
    }
    case RMSG_CLEANUP:
    // Erase and clean-up share one path: the cached area goes with the button, so a later set-up
    // starts from freshly evaluated expressions.
    case RMSG_ERASE:
      button_erase(r);
      drop_area(r);
      set_active_field(r, 0);
      if (custom_cursor(r)) cursor_update();
      return 1;
    case RMSG_AFTER_MATCH:
      if (!exanswer_is_perpetual(r)) button_enable(r, 0);
      return 1;
    case RMSG_RESETUP:
    case RMSG_RESETUP_RETURN:
      button_enable(r, 1);
      recompute_area(r);
      return 1;
    case RMSG_ENABLE:
    case RMSG_DISABLE:
      button_enable(r, m->code == RMSG_ENABLE ? 1 : 0);
      set_active_field(r, m->code == RMSG_ENABLE ? 1 : 0);
      return 1;
    case RMSG_AREA_CHANGED:
      recompute_area(r);
      return 1;
    case RMSG_TEST:
      return test_result(m, m->input.response == r);
    default:
      return 1;
  }
}

int16_t exanswer_conditional(NodeId r, ResponseMessage* m) {
  switch (m->code) {
    case RMSG_SETUP:
      set_active_field(r, 1);
      conditional_resetup(r, true);
      return 1;
    case RMSG_RESETUP:
    case RMSG_RESETUP_RETURN:
      conditional_resetup(r, false);
      return 1;
    case RMSG_CLEANUP:
    case RMSG_AFTER_MATCH:
    case RMSG_ERASE:
      conditional_stop(r, m->code);
      return 1;
    case RMSG_TEST:
      return test_result(m, exeval_get_truth(r, kAttrCondition, 0) != 0);
    case RMSG_CONDITION_CHANGED:
      // A change to false, or a message without a value, does nothing; only a condition that has
      // become true is judged.
      if (m->argument && ev_truth(static_cast<Value*>(m->argument))) exques_judge_and_branch(r, 0);
      return 1;
    default:
      return 1;
  }
}

int16_t exanswer_time_limit(NodeId r, ResponseMessage* m) {
  const int16_t interruption = option(r, kByte1, nd_bits(0x30, 4));
  const bool each_try = option(r, kByte1, nd_bit(6)) != 0;
  switch (m->code) {
    case RMSG_SETUP:
      time_limit_setup(r);
      return 1;
    case RMSG_RESETUP:
      // A missing clock is set up from the start. An existing one is restarted only when the limit
      // applies to each try; otherwise it runs on across the tries. RMSG_RESETUP_RETURN is not
      // handled here and leaves the clock alone.
      if (!exclock_exists(r))
        time_limit_setup(r);
      else if (each_try)
        exclock_restart(r, time_limit_ms(r), EXCLOCK_RESTART_ALL);
      return 1;
    case RMSG_CLEANUP:
      exclock_erase(r);
      return 1;
    case RMSG_MATCHED:
      // Unlike the other handlers, this one uses RMSG_MATCHED to answer whether the response is
      // active at the moment the time is up.
      m->result = exanswer_active(r);
      return 1;
    case RMSG_SUSPEND:
      if (interruption) exclock_hold(r);
      return 1;
    case RMSG_RESUME:
      // Interruption 0 never held the clock, so nothing is to be done. 1 goes on where it stopped.
      // 2 and 3 release it and then restart it with a newly evaluated limit; 3 without the
      // each-try option passes EXCLOCK_SKIP_RUN_OUT, all else EXCLOCK_RESTART_ALL.
      if (interruption == 1) {
        exclock_release(r);
      } else if (interruption >= 2) {
        exclock_release(r);
        const ExclockSkip skip =
            interruption == 3 && !each_try ? EXCLOCK_SKIP_RUN_OUT : EXCLOCK_RESTART_ALL;
        exclock_restart(r, time_limit_ms(r), skip);
      }
      return 1;
    default:
      return 1;
  }
}

int16_t exanswer_tries_limit(NodeId r, ResponseMessage* m) {
  if (m->code != RMSG_TEST) return 1;
  const int16_t times = exdata_get_field(r, EXDATA_FIELD_TIMES);
  // The low word is a count: 65535 is no negative limit that always holds.
  const int32_t limit = exeval_get_int(r, kAttrTriesLimit, 0) & 0xFFFF;
  // Matches when the count has reached the limit: with limit 3, counts 1 and 2 fail and 3 holds.
  // It also holds above the limit, so the times field must still be 0, which keeps a response that
  // has had its turn from matching at every further try.
  return test_result(m, times == 0 && limit <= exbrdata_get_count(exanswer_interaction_of(r)));
}

int16_t exanswer_event(NodeId r, ResponseMessage* m) {
  switch (m->code) {
    case RMSG_SETUP:
      set_active_field(r, exanswer_active(r));
      watch(r, kAttrActive);
      event_receiver(r, 1);
      return 1;
    case RMSG_CLEANUP:
    case RMSG_ERASE:
      set_active_field(r, 0);
      event_receiver(r, 0);
      return 1;
    case RMSG_ENABLE:
    case RMSG_DISABLE:
      set_active_field(r, m->code == RMSG_ENABLE ? 1 : 0);
      event_receiver(r, m->code == RMSG_ENABLE ? 1 : 0);
      return 1;
    case RMSG_TEST:
      return test_result(m, event_accepts(r, m->input) != 0);
    default:
      return 1;
  }
}

// --- Conditional mode and the target area's move -----------------------------------------------

int16_t exanswer_conditional_mode(NodeId response) {
  const int16_t mode = option(response, kByte1, nd_bits(0xC0, 6));
  // A perpetual condition is always watched, whatever its mode bits say.
  return exanswer_is_perpetual(response) ? 2 : mode;
}

void exanswer_target_move_object(NodeId response) {
  State& s = st();
  const int16_t action = option(response, kByte9, nd_bits(0xC0, 6));
  // The remembered object is used only by an area with the accept-any option and only if there is
  // one; otherwise the response's own target object is moved. The struct is copied, so clearing
  // the drag later does not affect this move.
  const ResponseObject object =
      option(response, kByte9, nd_bit(5)) && s.dropped.node ? s.dropped : target_object(response);
  if (!object.node || action == 0 || action == 3) return;
  ExobjLocked shown{object.kind, object.node};
  if (!shown) return;
  if (action == 1) {
    // Back to where it was before the drag. The motion service moves it at
    // once; the wait still runs, bounded, as a moving object needs it, and
    // one that has not arrived by then is put there.
    const win::POINT back = centre(shown.get()->reported);
    move_centre(shown.get(), back);
    // The lock is given up before waiting, since the tasks run there may work on the same object.
    // Afterwards the object may be gone, so it is locked and checked again before it is put in
    // place.
    shown.release();
    exanswer_wait_arrival(object);
    if (ExobjLocked again{object.kind, object.node}) move_centre(again.get(), back);
    exobj_relayer_from_icon(object.kind, object.node);
    return;
  }
  win::RECT area{};
  if (!exanswer_get_response_rect(response, &area)) return;
  // Action 2, the one left here, puts the object's centre on the centre of the area. Sizes play no
  // part, so a large object may stick out on all sides.
  move_centre(shown.get(), centre(area));
  shown.release();
  exobj_relayer_from_icon(object.kind, object.node);
}

void exanswer_wait_arrival(const ResponseObject& object) {
  // The move takes 1500 ms; after 500 ms more the object is taken as
  // arrived, so a motion that never ends cannot hold the engine.
  constexpr uint32_t kLimitMs = 1500 + 500;
  // Every task runs meanwhile, as in the message loop.
  constexpr int16_t kAllTasks = 0x7FFF;
  // Elapsed time is the unsigned difference of two tick counts, which stays right when the counter
  // wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms.
  const uint32_t start = win::GetTickCount();
  for (;;) {
    task_run_due(kAllTasks);
    bool moving = false;
    {
      // The object is locked only for this look and released before the next round of tasks. One
      // that has vanished counts as not moving and ends the wait.
      ExobjLocked o{object.kind, object.node};
      moving = o && exobj_motion_state(o.get());
      if (moving && win::GetTickCount() - start >= kLimitMs) {
        exobj_set_motion_state(o.get(), 0);
        moving = false;
      }
    }
    if (!moving) {
      // Mouse and key input that piled up during the wait is thrown away, so it is not judged as
      // an answer to what follows. The flush also happens when the object was not moving at all.
      ex_flush_input(EX_FLUSH_MOUSE | EX_FLUSH_KEYS);
      if (exwind_update_pending() && ex_input_state.pres_window) exwind_update_screen();
      return;
    }
    if (exwind_update_pending() && ex_input_state.pres_window) exwind_update_screen();
  }
}

// --- Options --------------------------------------------------------------------------------

int16_t exanswer_is_perpetual(NodeId response) { return option(response, kByte0, nd_bit(1)); }
int16_t exanswer_judgement(NodeId response) { return option(response, kByte0, nd_bits(0x0C, 2)); }
int16_t exanswer_branch_kind(NodeId response) { return option(response, kByte0, nd_bits(0x30, 4)); }
int16_t exanswer_erase_option(NodeId response) {
  return option(response, kByte0, nd_bits(0xC0, 6));
}
int16_t exanswer_active(NodeId response) {
  // A response without an active-if expression counts as active, through the default of 1.
  return exeval_get_truth(response, kAttrActive, 1) ? 1 : 0;
}

// --- Module 5 -------------------------------------------------------------------------------

namespace {

// Writes the 6 bytes of module state: four zero bytes and then the record number. The set itself
// is not in here; write_set puts it in the record that this number names.
void put_state(uint8_t* out) {
  le32_put(out, 0);  // the set's reference, of this run only
  le16_put(out + 4, static_cast<uint16_t>(st().record));
}

// Without a record the set cannot be kept: that is a failure, not a save.
int16_t write_set() {
  State& s = st();
  if (s.record <= 0) return EXM_ERR_MEMORY;
  const int32_t bytes = set_bytes(s.perpetual);
  uint8_t empty[2] = {};
  // A copy is handed to the record, so the live set stays in use. When there is no set, two zero
  // bytes are written instead, so that the record always has contents that can be read back.
  MemBlockRef copy = s.perpetual ? mem_dup_bytes(s.perpetual, bytes) : mem_dup_bytes(empty, 2);
  if (!copy) return EXM_ERR_MEMORY;
  return exrec_write_record(s.record, copy, s.perpetual ? bytes : 2);
}

int16_t restore_set(const uint8_t* state) {
  State& s = st();
  set_free(s.perpetual);
  s.perpetual = set_create();
  s.cursor_areas.clear();
  s.areas.clear();
  s.dropped = {};
  // The record number is taken over before any of the checks below can fail, so a discard after a
  // failed restore still finds the record to delete.
  s.record = static_cast<int16_t>(le16_get(state + 4));
  if (!s.perpetual) return EXM_ERR_MEMORY;
  // A block without a record kept no set: it comes back empty. A record
  // holds a set, an empty one at least, from the start on: one that cannot
  // be read is lost.
  if (s.record <= 0) return 0;
  MemBlockOwner stored(exrec_read_record(s.record));
  // A damaged set is a failed read as well; the opener starts such records
  // afresh as it does damaged ones.
  if (!stored || set_check(stored.get()) != 0) return EXM_ERR_MEMORY;
  const int16_t n = set_count(stored.get());
  // The members are inserted one by one at their old positions, which keeps the order, most recent
  // first.
  for (int16_t i = 1; i <= n; ++i)
    if (!set_insert_at(s.perpetual, i, set_get(stored.get(), i))) return EXM_ERR_MEMORY;
  return 0;
}

}  // namespace

int16_t exanswer_state_handler(ModuleMessage* message) {
  State& s = st();
  switch (message->operation) {
    case EXM_START:
      extask_set_handler(TASK_CONDITION, exanswer_condition_task);
      return 0;
    case EXM_INIT:
      extask_set_handler(TASK_CONDITION, exanswer_condition_task);
      // Must come before the new set and record are made: it frees the old set and clears the
      // whole state, record number included.
      exanswer_reset();
      // A roll-over erase still pending belongs to the run that ends.
      exques_reset();
      s.perpetual = set_create();
      s.record = exrec_is_open() ? exrec_new_record() : 0;
      message->state_size = EXANSWER_STATE_SIZE;
      // The state block is filled even if the set or record could not be made, and only then is
      // the failure reported.
      if (message->state) put_state(message->state);
      // The set lives on in memory either way; without its record no save
      // could keep it.
      if (!s.perpetual || s.record <= 0) return EXM_ERR_MEMORY;
      return write_set();
    case EXM_RESTORE:
      // A block of another size, or none, is refused before anything is changed, so the state in
      // memory stays as it was.
      if (message->state_size != EXANSWER_STATE_SIZE || !message->state) return EXM_ERR_MISFIT;
      exques_reset();
      return restore_set(message->state);
    case EXM_SAVE:
      if (message->state_size != EXANSWER_STATE_SIZE || !message->state) return EXM_ERR_MISFIT;
      put_state(message->state);
      return write_set();
    case EXM_RELEASE:
      // The set and the hold on its record go; the record stays in the
      // records file, which only a discard deletes it from.
      set_free(s.perpetual);
      s.perpetual = nullptr;
      s.record = 0;
      return 0;
    case EXM_DISCARD:
      // Deletes the record but keeps the set in memory; the next EXM_INIT frees it through
      // exanswer_reset.
      if (s.record > 0) exrec_delete_record(s.record);
      s.record = 0;
      return 0;
    case EXM_PAUSE:
    case EXM_RESUME: {
      const NodeId at = exkernel_current_node();
      // Only an interaction has an entry field to pause, so at any other node there is nothing to
      // do.
      if (at && nd_type(at) == ND_INTERACTION)
        extextq_pause(at, message->operation == EXM_RESUME ? 1 : 0);
      return 0;
    }
    default:
      return 0;
  }
}

void exanswer_reset() {
  State& s = st();
  // The set has to be freed before the assignment below overwrites the only reference to it.
  set_free(s.perpetual);
  s = State{};
}
