// Erasing by Erase icons and by the containers' erase options. Displays are
// found by their sequence numbers: an erase takes a range of numbers off the
// screen (every engine object numbered in it) and records it as erased, so
// that the icons numbered in it read as having no display.
#include "engine/exerase.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "engine/exdata.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exseq.h"
#include "engine/exstubs.h"
#include "engine/exwind.h"
#include "win/kernel/trace.h"

namespace {

// The Erase icon's fields: common byte 1 bit 3 (the screen brought up to
// date before and after), bits 5-7 (the erase kind); common byte 0 (field
// 1024) the transition.
constexpr int16_t kFieldEraseFlags = ND_FIELD_COMMON_BITS + 1;
constexpr int16_t kBitUpdateAround = nd_bit(3);
constexpr int16_t kBitsEraseKind = nd_bits(0xE0, 5);
constexpr int16_t kFieldEraseTransition = ND_FIELD_COMMON_BYTES + 0;
// An Interaction icon's option: common byte 8 bits 4-5; any other node's
// with a class: class byte 0 bits 6-7. A Framework's page transition: its
// common byte 4 (field 1028), its parameters in its display item.
constexpr int16_t kBitsInteractionOption = nd_bits(0x30, 4);
constexpr int16_t kBitsBranchOption = nd_bits(0xC0, 6);
constexpr int16_t kFieldPageTransition = ND_FIELD_COMMON_BYTES + 4;

constexpr int16_t kSyncStart = 1, kSyncFinish = 2;

// The pending erase: a perpetually called icon's displays, numbered from
// `first` to `last`, kept after its return.
struct State {
  NodeId pending_node = 0;
  int16_t pending_first = 0;
  int16_t pending_last = 0;
};

State& st() {
  static State state;
  return state;
}

// "erase: WHAT W:N DETAIL".
void trace_erase(const char* what, NodeId node, const std::string& detail) {
  if (!win::trace_on("erase")) return;
  win::trace("erase", std::string(what) + " " + exobj_node_text(node) + " " + detail);
}
std::string range_text(int32_t from, int32_t to) {
  return std::to_string(from) + "-" + std::to_string(to);
}

int16_t entry_sequence(uint32_t entry) { return static_cast<int16_t>(entry >> 2); }
int16_t entry_option(uint32_t entry) { return static_cast<int16_t>(entry & 3); }
uint32_t make_entry(int16_t sequence, int16_t option) {
  return static_cast<uint32_t>(static_cast<uint16_t>(sequence)) << 2 |
         static_cast<uint32_t>(option & 3);
}

// Erases the objects numbered from `from` to `to` and records the range as
// erased. With `to` 0 the range runs up to the counter: the number the
// counter will hand out next is not recorded (its display is not made yet),
// so the range recorded, and traced, ends at counter - 1.
void erase_range(const char* what, NodeId owner, int16_t from, int16_t to) {
  const int16_t last = to ? to : static_cast<int16_t>(exseq_counter() - 1);
  if (from <= 0 || last < from) return;
  trace_erase(what, owner, range_text(from, last));
  exobj_erase_by_sequence(from, to);
  exseq_add_erased(from, to);
}

// Takes the entry's number as the best one when it is not erased, at least
// `sequence` and below the best so far (0: none yet).
void take_lowest(uint32_t entry, int16_t sequence, int16_t& best) {
  const int16_t s = entry_sequence(entry);
  if (s < sequence || exseq_is_erased(s)) return;
  if (!best || s < best) best = s;
}

int16_t lowest_at_or_above(const std::vector<uint32_t>& entries, int16_t sequence) {
  int16_t best = 0;
  for (const uint32_t e : entries) take_lowest(e, sequence, best);
  return best;
}

std::vector<uint32_t> set_entries(MemBlockRef set) {
  std::vector<uint32_t> out;
  const int16_t n = set ? set_count(set) : 0;
  for (int16_t i = 1; i <= n; ++i) out.push_back(lset_get(set, i));
  return out;
}

// The node's own erase option; false, option 0, for a node that has none
// (neither a page, a node of a Framework's flows, an Interaction nor a node
// with a class).
bool own_option(NodeId node, int16_t& option) {
  option = 0;
  if (!nd_is_valid(node)) return false;
  const int16_t world = nd_id_world(node), n = nd_id_node(node);
  if (nd_is_framework_page(world, n)) {
    option = 1;
    return true;
  }
  const NodeId parent = nd_parent(world, n);
  if (parent && nd_type(parent) == ND_FRAMEWORK) {
    const int16_t list = nd_list_of(parent, world, n);
    if (list == ND_LIST_FRAMEWORK_A || list == ND_LIST_FRAMEWORK_B) {
      option = 2;
      return true;
    }
  }
  if (nd_type(node) == ND_INTERACTION) {
    option = static_cast<int16_t>(
        nd_get_attr(world, n, ND_FIELD_COMMON_BITS + 8, kBitsInteractionOption));
    return true;
  }
  if (!nd_class(world, n)) return false;
  option = static_cast<int16_t>(nd_get_attr(world, n, ND_FIELD_CLASS_BITS + 0, kBitsBranchOption));
  return true;
}

// The option a node's display goes with in the container, the same for the
// erase pass and for deferring: its own, lowered to the option of the
// container's child on the path to it when that is smaller. A node without
// an option of its own (a display inside a response) goes with that child:
// otherwise a branch kept in a mode would lose all its displays but the
// first, which shares the branch's number.
int16_t option_in(NodeId container, NodeId node) {
  int16_t own = 0;
  const bool has_own = own_option(node, own);
  const NodeId branch = exerase_child_toward(container, node);
  if (!branch) return own;
  int16_t by_branch = 0;
  own_option(branch, by_branch);
  return has_own ? std::min(own, by_branch) : by_branch;
}

// The subtree walk of the erase pass: every node below the container with
// a live display, sorted by the option it goes with.
struct SortWalk {
  NodeId container;
  int16_t mode;
  std::vector<uint32_t>* erase;
  std::vector<uint32_t>* keep;
  uint8_t* kept_options;
};

void sort_entry(SortWalk& w, uint32_t entry) {
  const int16_t option = entry_option(entry);
  if (option > w.mode) {
    w.keep->push_back(entry);
    *w.kept_options = static_cast<uint8_t>(*w.kept_options | 1 << option);
  } else {
    w.erase->push_back(entry);
  }
}

int16_t sort_visit(NodeId id, int16_t, int16_t, void* context) {
  SortWalk& w = *static_cast<SortWalk*>(context);
  if (!exerase_has_live_display(id)) return 1;
  sort_entry(w, make_entry(exseq_get_node_seq(id), option_in(w.container, id)));
  return 1;
}

int16_t max_visit(NodeId, int16_t world, int16_t node, void* context) {
  int16_t& best = *static_cast<int16_t*>(context);
  best = std::max(best, exseq_get_node_seq(nd_make_id(world, node)));
  return 1;
}

// The pass of a container whose branches leave some displays and keep
// others: each erased entry takes the numbers up to the next kept display.
uint8_t erase_sorted(NodeId a, int16_t mode) {
  std::vector<uint32_t> erase, keep;
  uint8_t kept_options = 0;
  SortWalk walk{
      .container = a, .mode = mode, .erase = &erase, .keep = &keep, .kept_options = &kept_options};
  nd_walk(nd_id_world(a), nd_id_node(a), ND_WALK_PREORDER, sort_visit, &walk);
  MemBlockRef list = exbrdata_get_erase_list(a);
  std::vector<uint32_t> listed;
  for (const uint32_t e : set_entries(list)) {
    if (exseq_is_erased(entry_sequence(e))) continue;
    const size_t before = erase.size();
    sort_entry(walk, e);
    if (erase.size() != before) listed.push_back(e);
  }
  std::sort(erase.begin(), erase.end());
  const bool framework = nd_type(a) == ND_FRAMEWORK;
  const int16_t transition = framework
                                 ? static_cast<int16_t>(nd_get_attr(nd_id_world(a), nd_id_node(a),
                                                                    kFieldPageTransition, ND_BYTE))
                                 : 0;
  for (const uint32_t e : erase) {
    const int16_t from = entry_sequence(e);
    if (exseq_is_erased(from)) continue;
    exwind_set_transition(transition, a, framework ? EXWIND_ITEM_DISPLAY : 0);
    const int16_t kept = lowest_at_or_above(keep, from);
    if (kept == from) continue;  // the number itself stays on the screen
    erase_range("range", a, from, kept ? static_cast<int16_t>(kept - 1) : 0);
  }
  for (const uint32_t e : listed) lset_remove(list, e);
  return kept_options;
}

// Walks the engine objects and names those not kept by an Erase icon's list.
struct AllBut {
  int16_t world;
  const EraseListEntry* list;
  int16_t count;
  std::vector<ExobjName>* names;
};

int16_t all_but_visit(DisplayObject* object, void* context) {
  AllBut& a = *static_cast<AllBut*>(context);
  const NodeId node = exobj_node(object);
  const int16_t kind = exobj_kind(object);
  bool kept = false;
  if (nd_id_world(node) == a.world) {
    for (int16_t i = 0; i < a.count && !kept; ++i)
      kept = a.list[i].node == nd_id_node(node) && a.list[i].kind == kind;
  }
  if (!kept) a.names->push_back(ExobjName{.node = node, .kind = kind});
  return 1;
}

void erase_object(NodeId node, int16_t kind) {
  if (kind == EXOBJ_KIND_MENU)
    exmenu_remove_response(node);
  else
    exobj_erase(node, kind);
}

}  // namespace

// --- The Erase icon ------------------------------------------------------------------------

namespace {

// The list's entries, read once: their count comes with them. `room` < 0
// reads them all.
int16_t read_entries(NodeId erase_icon, std::vector<EraseListEntry>& out, int16_t room) {
  const int16_t world = nd_id_world(erase_icon), node = nd_id_node(erase_icon);
  uint16_t length = 0;
  uint8_t* item = nd_group_lock_item(world, node, EXERASE_PROP_LIST, &length);
  if (!item) return 0;
  // Whole entries only: a tail shorter than an entry is no entry.
  const int16_t count = static_cast<int16_t>(length / EXERASE_LIST_ENTRY_SIZE);
  const int16_t taken = room < 0 ? count : std::min(count, room);
  for (int16_t i = 0; i < taken; ++i) {
    const uint8_t* e = item + i * EXERASE_LIST_ENTRY_SIZE;
    out.push_back(EraseListEntry{.node = static_cast<int16_t>(le16_get(e)),
                                 .kind = static_cast<int16_t>(le16_get(e + 2))});
  }
  nd_group_unlock_item(world, node, EXERASE_PROP_LIST, 0, item);
  return count;
}

std::vector<EraseListEntry> read_list(NodeId erase_icon) {
  std::vector<EraseListEntry> list;
  read_entries(erase_icon, list, -1);
  return list;
}

}  // namespace

int16_t exerase_read_list(NodeId erase_icon, EraseListEntry* out, int16_t room) {
  std::vector<EraseListEntry> list;
  const int16_t count = read_entries(erase_icon, list, std::max<int16_t>(room, 0));
  std::copy(list.begin(), list.end(), out);
  return count;
}

int16_t exerase_all_but(NodeId erase_icon, const EraseListEntry* list, int16_t count,
                        int16_t erase) {
  std::vector<ExobjName> names;
  AllBut walk{.world = nd_id_world(erase_icon), .list = list, .count = count, .names = &names};
  exobj_for_each(all_but_visit, &walk, nullptr);
  if (erase) {
    for (const ExobjName& n : names) erase_object(n.node, n.kind);
  }
  return static_cast<int16_t>(names.size());
}

int16_t exnodes_erase_icon(NodeMessage* message) {
  if (message->code != NODE_EXECUTE) return 0;
  const NodeId icon = message->node;
  const int16_t world = nd_id_world(icon), node = nd_id_node(icon);
  const bool around = nd_get_attr(world, node, kFieldEraseFlags, kBitUpdateAround) != 0;
  const int16_t kind =
      static_cast<int16_t>(nd_get_attr(world, node, kFieldEraseFlags, kBitsEraseKind));
  if (around) exwind_update_screen();
  const int16_t pending = exwind_get_transition();
  if (pending == EXWIND_ZOOM_BOX || pending == EXWIND_ZOOM_BANDS) exwind_clear_transition();
  // The Erase icon keeps its transition's parameters, and a plug-in
  // transition's name, where a Display icon keeps them.
  exwind_set_transition(
      static_cast<int16_t>(nd_get_attr(world, node, kFieldEraseTransition, ND_BYTE)), icon,
      EXWIND_ITEM_DISPLAY);
  trace_erase("icon", icon, std::to_string(kind));
  const std::vector<EraseListEntry> list = read_list(icon);
  switch (kind) {
    case ERASE_LISTED:
      for (const EraseListEntry& e : list) {
        const NodeId target = nd_make_id(world, e.node);
        if (nd_is_valid(target)) erase_object(target, e.kind);
      }
      break;
    case ERASE_ALL_BUT_LISTED:
      exerase_all_but(icon, list.data(), static_cast<int16_t>(list.size()), 1);
      break;
    case ERASE_EVERYTHING:
      exwind_deactivate_all();
      break;
    default:  // no other kind is written; nothing to erase
      break;
  }
  if (!exwind_update_pending()) {
    exwind_clear_transition();
    experm_sync_event(kSyncStart, ND_ERASE, icon);
    experm_sync_event(kSyncFinish, ND_ERASE, icon);
  }
  if (around) exwind_update_screen();
  return 0;
}

// --- Options, states and lists -------------------------------------------------------------

int16_t exerase_option(NodeId node) {
  int16_t option = 0;
  own_option(node, option);
  return option;
}

int16_t exerase_has_live_display(NodeId node) {
  const int16_t s = exseq_get_node_seq(node);
  return s > 0 && s < exseq_counter() ? 1 : 0;
}

void exerase_mark_option(NodeId container, int16_t option) {
  exbrdata_set_erase_state(
      container, static_cast<uint8_t>(exbrdata_get_erase_state(container) | 1 << (option & 7)));
}

NodeId exerase_child_toward(NodeId container, NodeId node) {
  const int16_t world = nd_id_world(node);
  if (!container || !node || nd_id_world(container) != world) return 0;
  int32_t budget = exobj_walk_budget(node);
  for (NodeId x = node; x && budget-- > 0;) {
    const NodeId parent = nd_parent(world, nd_id_node(x));
    if (parent == container) return x;
    x = parent;
  }
  return 0;
}

int16_t exerase_max_sequence(NodeId node) {
  int16_t best = 0;
  nd_walk(nd_id_world(node), nd_id_node(node), ND_WALK_PREORDER_SELF, max_visit, &best);
  return best;
}

int16_t exerase_lowest_kept(MemBlockRef set, int16_t sequence) {
  int16_t best = 0;
  const int16_t n = set ? set_count(set) : 0;
  for (int16_t i = 1; i <= n; ++i) take_lowest(lset_get(set, i), sequence, best);
  return best;
}

void exerase_forget(NodeId container) {
  if (!exbrdata_has_record(container)) return;
  exbrdata_set_erase_state(container, 0);
  exbrdata_set_erase_list(container, nullptr);
}

// --- Automatic erasing ---------------------------------------------------------------------

void exerase_branch_left(NodeId container, NodeId child) {
  const int16_t s = static_cast<int16_t>(exdata_get_field(child, EXDATA_FIELD_SEQUENCE));
  if (s == 0 || exseq_is_erased(s) || s >= exseq_counter()) {
    // Nothing of it is on the screen.
    exdata_set_field(child, EXDATA_FIELD_SEQUENCE, 0);
    return;
  }
  exerase_mark_option(container, exerase_option(child));
}

void exerase_stop_media_inside(NodeId container, int16_t mode) {
  // The media's branch must let its displays go in this mode.
  const auto goes = [&](NodeId icon) {
    const NodeId branch = icon ? exerase_child_toward(container, icon) : 0;
    return branch && exerase_option(branch) <= mode;
  };
  if (goes(exsound_playing_node())) exsound_stop(1);
  if (goes(videos_current_icon())) videos_stop();
}

void exerase_container(NodeId container, int16_t mode) {
  exerase_stop_media_inside(container, mode);
  const uint8_t state = exbrdata_get_erase_state(container);
  const uint8_t upto = static_cast<uint8_t>((2 << mode) - 1);  // bits 0..mode
  if (state & upto) {
    trace_erase("pass", container, std::to_string(mode) + " " + std::to_string(state));
    uint8_t next = 0;
    if ((state & ~upto) || exbrdata_is_called(container) || !exerase_has_live_display(container)) {
      next = erase_sorted(container, mode);
    } else {
      exwind_clear_transition();
      erase_range("range", container, static_cast<int16_t>(exseq_get_node_seq(container) + 1), 0);
    }
    exbrdata_set_erase_state(container, next);
  }
  if (mode == EXERASE_CONTAINER_LEAVE) exerase_forget(container);
}

void exerase_defer(NodeId container, NodeId node) {
  if (!exerase_has_live_display(node)) return;
  exerase_defer_range(container, exseq_get_node_seq(node), option_in(container, node));
}

void exerase_defer_range(NodeId container, int16_t sequence, int16_t option) {
  MemBlockRef list = exbrdata_get_erase_list(container);
  if (!list) {
    list = set_create();
    if (!list) return;
    if (!exbrdata_set_erase_list(container, list)) {
      set_free(list);
      return;
    }
  }
  if (!lset_add(list, make_entry(sequence, option))) return;
  trace_erase("defer", container, std::to_string(sequence) + " " + std::to_string(option));
  exerase_mark_option(container, option);
}

NodeId exerase_innermost_container() {
  // A called icon's enclosing container is found through the frames of the
  // perpetual call stack; it holds none yet, so the position's own parents.
  stub_note("exkernel_call_stack");
  const NodeId position = exkernel_current_icon;
  if (!position || exkernel_is_at_end()) return 0;
  const int16_t world = nd_id_world(position), node = nd_id_node(position);
  if (node == 1) return 0;
  if (nd_is_branching(world, node)) return position;
  return nd_enclosing_branching(world, node);
}

void exerase_erase_deferred_now(NodeId node) {
  exwind_clear_transition();
  const NodeId a = exerase_innermost_container();
  if (!a || nd_type(a) == ND_FRAMEWORK) return;
  MemBlockRef list = exbrdata_get_erase_list(a);
  if (!list) return;
  const int16_t d = exerase_max_sequence(node);
  if (!d || !lset_contains(list, make_entry(d, 1))) return;
  // Up to the next deferred number after d, the start of another display
  // (d's own entry would erase nothing); a number already erased starts
  // nothing on the screen, so it bounds nothing. With none after it, up to
  // the counter.
  const int16_t next = exerase_lowest_kept(list, static_cast<int16_t>(d + 1));
  erase_range("range", a, d, next ? static_cast<int16_t>(next - 1) : 0);
  lset_remove(list, make_entry(d, 1));
}

// --- The pending erase ---------------------------------------------------------------------

void exerase_set_pending(NodeId node) {
  State& s = st();
  s.pending_node = node;
  s.pending_first = exseq_get_node_seq(node);
  s.pending_last = static_cast<int16_t>(exseq_counter() - 1);
}

NodeId exerase_pending_node() { return st().pending_node; }

void exerase_clear_pending() { st() = State{}; }

void exkernel_do_pending_erase() {
  State& s = st();
  if (!s.pending_node) return;
  exwind_clear_transition();
  // Remembered without a number: the node's display as it is now, up to
  // the counter.
  if (s.pending_first == 0)
    erase_range("pending", s.pending_node, exseq_get_node_seq(s.pending_node), 0);
  else
    erase_range("pending", s.pending_node, s.pending_first, s.pending_last);
  exerase_clear_pending();
}

void exerase_after_perpetual_return(NodeId called) {
  if (!exerase_has_live_display(called)) return;
  const int16_t option = exerase_option(called);
  const int16_t world = nd_id_world(called), node = nd_id_node(called);
  if (option == 0) {
    // A response matched by roll-over would arm the roll-over erase and
    // have the pointer checked again, the erase then waiting until the
    // pointer leaves its area; no response is matched by roll-over yet.
    stub_note("excurs_update");
    exerase_set_pending(called);
    exkernel_do_pending_erase();
    return;
  }
  if (nd_is_framework_page(world, node)) {
    exerase_set_pending(called);
    return;
  }
  const NodeId a = exerase_innermost_container();
  if (a) {
    exerase_defer(a, called);
    if (a != exkernel_current_node()) {
      const NodeId branch = exerase_child_toward(a, exkernel_current_icon);
      if (branch) exerase_defer_range(a, exseq_counter(), exerase_option(branch));
    }
    return;
  }
  if (option != EXERASE_OPTION_KEEP) exerase_set_pending(called);
}
