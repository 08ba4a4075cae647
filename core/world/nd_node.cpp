// Nodes: entries in the node pages, their links, type, class and fields,
// titles and tree walks.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/xfsp.h"
#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/mem/wbs.h"
#include "core/store/rm_load.h"
#include "core/text/strl.h"
#include "core/world/clib.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "core/world/nd_private.h"
#include "engine/services.h"
#include "win/kernel/ansi.h"

namespace {

// Indexed by the 4-bit class: how many bytes the class part takes between the fixed part of an
// entry and its common part. Class 3, for example, puts the common part 12 bytes after the fixed
// one; class 0 has no class part, so the common part follows at once.
constexpr int8_t kClassPartSize[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 2, 0, 0, 7};
// Room for the largest fixed part read by any field code, so a short page
// never hands out bytes beyond the blank entry.
uint8_t nd_blank_entry[ND_ENTRY_FIXED + 16 + 512] = {};

// The word at byte 2 packs several values: type in bits 12 to 15, class in bits 8 to 11, single
// flags in bits 4 and 5, and the upper title offset bits in the rest. 0x2310 reads as type 2,
// class 3, with flag bit 4 set.
uint16_t nd_type_word(const uint8_t* e) { return le16_get(e + 2); }
int16_t nd_entry_type(const uint8_t* e) { return static_cast<int16_t>(nd_type_word(e) >> 12); }
int16_t nd_entry_class(const uint8_t* e) {
  return static_cast<int16_t>((nd_type_word(e) >> 8) & 0xF);
}
// The start of the common part depends on the class, so a changed class nibble would shift every
// common field of the entry.
int32_t nd_common_at(const uint8_t* e) {
  return ND_ENTRY_FIXED + kClassPartSize[nd_entry_class(e)];
}

// The node page of the node, loaded and kept; null when it cannot be had.
uint8_t* nd_node_page(World* w, int16_t world, int page) {
  // The page stays in node_pages after the first load, so later calls return the same block and
  // edits made in it are seen by all readers.
  if (!w->node_pages[page]) {
    uint16_t number = le16_get(w->header + ND_HDR_PAGES + 8 * page);
    if (!number) return nullptr;
    RecordLock p(rm_make_id(world, static_cast<int16_t>(number)));
    // A record too short for its offset table is not kept: nd_entry_mut reads the slot offsets
    // without a size check of its own. The slot then stays null, and the next call tries the load
    // again.
    if (p && mem_size(p.get()) >= ND_PAGE_TABLE_BYTES) w->node_pages[page] = p.keep();
  }
  return w->node_pages[page];
}

// A byte of the class part (part 0) or the common part (part 1), with the
// bit file spec applied; 0 when the part is absent or the byte lies beyond the
// page.
int32_t nd_part_byte(int16_t world, int16_t node, int part, int32_t byte, int16_t spec) {
  int32_t avail = 0;
  const uint8_t* e = nd_entry_span(world, node, &avail);
  // Class 0 and type 0 mean that the part is absent. The blank entry has both, so a node without
  // an entry reads as 0 here.
  if (part == 0 ? nd_entry_class(e) == 0 : nd_entry_type(e) == 0) return 0;
  int32_t at = (part == 0 ? ND_ENTRY_FIXED : nd_common_at(e)) + byte;
  if (at >= avail) return 0;
  // The low byte of the spec is the mask and bits 8 to 12 are the shift. Spec 0x04F0 on a byte
  // 0xA7 keeps 0xA0 and shifts it down by 4, giving 10.
  uint8_t mask = static_cast<uint8_t>(spec & 0xFF);
  int shift = (spec >> 8) & 0x1F;
  return (e[at] & mask) >> shift;
}

// The counterpart of nd_part_byte: it changes only the masked bits, and only in the loaded page;
// no record is written here. A missing part or a byte beyond the entry is silently ignored.
void nd_set_part_byte(int16_t world, int16_t node, int part, int32_t byte, int16_t spec,
                      int32_t value) {
  int32_t avail = 0;
  // The entry comes from nd_entry_mut, not nd_entry_span, so that a write can never land in the
  // blank entry shared by all missing nodes.
  uint8_t* e = nd_entry_mut(world, node, &avail);
  if (!e || (part == 0 ? nd_entry_class(e) == 0 : nd_entry_type(e) == 0)) return;
  int32_t at = (part == 0 ? ND_ENTRY_FIXED : nd_common_at(e)) + byte;
  if (at >= avail) return;
  uint8_t mask = static_cast<uint8_t>(spec & 0xFF);
  int shift = (spec >> 8) & 0x1F;
  // Value bits outside the mask are dropped. Storing 3 with spec 0x04F0 in a byte 0xA7 keeps 0x07,
  // adds 0x30 and leaves 0x37.
  e[at] = static_cast<uint8_t>((e[at] & ~mask) | ((value << shift) & mask));
}

// The node's 8-byte run record, null without a run table or beyond it.
uint8_t* nd_run_record(int16_t world, int16_t node) {
  World* w = nd_world(world);
  if (!w || !w->run_table || node <= 0) return nullptr;
  int64_t at = static_cast<int64_t>(node) * 8;
  // The whole record must fit: node 3 uses bytes 24 to 31, so the table needs at least 32 bytes.
  if (at + 8 > mem_size(w->run_table)) return nullptr;
  return w->run_table + at;
}

// False as well when the node has no parent, since nd_parent then gives 0.
bool nd_parent_type_is(int16_t world, int16_t node, int16_t type) {
  NodeId p = nd_parent(world, node);
  return p && nd_type(p) == type;
}

// Where a computed attribute lives: part, byte and file spec, by selector and
// type; false when the node has none.
bool nd_computed_place(int16_t world, int16_t node, int selector, int* part, int32_t* byte,
                       int16_t* spec) {
  int16_t type = nd_type(nd_make_id(world, node));
  int16_t cls = nd_class(world, node);
  // The same selector lies in different bytes, or even different parts, depending on the node's
  // type. nd_get_computed and nd_set_attr both ask here, which keeps reading and writing on the
  // same bits.
  switch (selector) {
    case 4:
      // The node's own type goes first: an interaction below a decision uses its common part, not
      // the class part that other children of a decision use.
      if (type == ND_INTERACTION) return *part = 1, *byte = 8, *spec = nd_bit(6), true;
      if (nd_parent_type_is(world, node, ND_DECISION))
        return *part = 0, *byte = 0, *spec = nd_bit(5), true;
      return false;
    // Part and spec are filled in before the type is known to fit, so the out parameters mean
    // something only when the result is true.
    case 5:
      *part = 1, *spec = nd_bits(0xF0, 4);
      if (type == ND_DISPLAY || type == ND_SPRITE) return *byte = 6, true;
      if (type == ND_MOTION) return *byte = 0, true;
      if (type == ND_INTERACTION) return *byte = 7, true;
      if (type == ND_MOVIE) return *byte = 4, true;
      return false;
    case 7:
      if (type == ND_INTERACTION) return *part = 1, *byte = 8, *spec = nd_bits(0x30, 4), true;
      // Any other type needs a class here, because the bits are in the class part.
      if (cls) return *part = 0, *byte = 0, *spec = nd_bits(0xC0, 6), true;
      return false;
    // Types not listed here keep this attribute in bit 5 of the type word; nd_get_computed and
    // nd_set_attr handle that case themselves.
    case 9:
      if (type == ND_DISPLAY || type == ND_INTERACTION || type == ND_MOVIE || type == ND_SPRITE)
        return *part = 1, *byte = 3, *spec = nd_bit(4), true;
      return false;
    case 10:
      *part = 1;
      if (type == ND_DISPLAY || type == ND_SPRITE) return *byte = 6, *spec = nd_bit(2), true;
      if (type == ND_INTERACTION) return *byte = 8, *spec = nd_bit(1), true;
      if (type == ND_MOVIE) return *byte = 5, *spec = nd_bit(2), true;
      return false;
    default:
      return false;
  }
}

// Selectors held in the type word, the run table or the index table are answered in the switch;
// the others go through nd_computed_place. The entry pointer is never null, as a missing node
// reads from the blank entry.
int32_t nd_get_computed(int16_t world, int16_t node, int selector) {
  int32_t avail = 0;
  const uint8_t* e = nd_entry_span(world, node, &avail);
  switch (selector) {
    case 0:
      return nd_entry_class(e);
    case 1:
      return (nd_type_word(e) >> 4) & 1;
    case 2: {
      World* w = nd_world(world);
      // Without a run table the answer is 1, but with a table too short for the node it is 0. The
      // two cases must stay apart, because nd_run_record returns null for both.
      if (!w || !w->run_table) return 1;
      uint8_t* r = nd_run_record(world, node);
      return r ? r[4] & 1 : 0;
    }
    case 3: {
      uint8_t* r = nd_run_record(world, node);
      return r ? (r[4] >> 1) & 1 : 0;
    }
    case 6: {
      World* w = nd_world(world);
      // The index table has four bytes per node, with the flag in bit 0 of the first; the table
      // must reach past this node's four bytes.
      if (!w || !w->index_table || mem_size(w->index_table) < 4 * (node + 1)) return 0;
      return w->index_table[4 * node] & 1;
    }
    case 8:
      return 0;
    default:
      break;
  }
  int part = 0;
  int32_t byte = 0;
  int16_t spec = 0;
  if (nd_computed_place(world, node, selector, &part, &byte, &spec))
    return nd_part_byte(world, node, part, byte, spec);
  // Reached only when nd_computed_place found no place for the type, so the types listed there
  // never read this bit.
  if (selector == 9) return (nd_type_word(e) >> 5) & 1;
  return 0;
}

}  // namespace

// --- Entries -------------------------------------------------------------------------------

uint8_t* nd_entry_mut(int16_t world, int16_t node, int32_t* available) {
  // Cleared before the first check, so every null return also reports 0 bytes.
  if (available) *available = 0;
  World* w = nd_world(world);
  if (!w || !w->header || node <= 0 || node >= nd_node_count(world)) return nullptr;
  // The high bits of the node number choose the page and the low eight the slot: node 515 (0x203)
  // is slot 3 of page 2, with its offset at byte 6 of that page.
  int page = node >> 8;
  if (page >= ND_PAGES) return nullptr;
  uint8_t* p = nd_node_page(w, world, page);
  if (!p) return nullptr;
  int32_t size = mem_size(p);
  int slot = node & 0xFF;
  int32_t at = le16_get(p + 2 * slot);
  // A slot whose next offset is the same holds no entry. An entry ends where
  // the next entry of the page begins, or at the end of the record: the next
  // slot's offset when it lies above (entries stored in slot order), else
  // the lowest offset above this one (an empty slot stored as 0, entries out
  // of order), so that no field is read out of another entry.
  int32_t end = size;
  // The last slot has no successor; the 0 sends it into the scan below.
  int32_t next = slot < 255 ? le16_get(p + 2 * (slot + 1)) : 0;
  if (slot < 255 && next == at) return nullptr;
  if (next <= at) {
    // With this entry at 600, a next offset of 0 and other entries at 520, 640 and 700, the scan
    // ends the entry at 640. Equal and lower offsets do not count.
    for (int s = 0; s < 256; ++s) {
      int32_t other = le16_get(p + 2 * s);
      if (other > at && other < end) end = other;
    }
  } else if (next < size) {
    // A next offset at or past the record size is not taken, so the end stays at the record's own
    // end.
    end = next;
  }
  // An offset inside the table, 0 included, is no entry. The check also guarantees the whole fixed
  // part, so callers may read the type word and the links without testing the available size.
  if (at < ND_PAGE_TABLE_BYTES || at + ND_ENTRY_FIXED > end) return nullptr;
  if (available) *available = end - at;
  return p + at;
}

// The reading variant of nd_entry_mut: it never returns null, so type, class and links of a
// missing node all read as 0 without a test in each caller.
const uint8_t* nd_entry_span(int16_t world, int16_t node, int32_t* available) {
  int32_t avail = 0;
  uint8_t* e = nd_entry_mut(world, node, &avail);
  if (!e) {
    avail = 0;
    e = nd_blank_entry;
  }
  // For the blank entry only the fixed part is reported, though the array is larger, so field
  // reads that check the size fail instead of returning zeros as data.
  if (available) *available = e == nd_blank_entry ? ND_ENTRY_FIXED : avail;
  return e;
}

const uint8_t* nd_entry(int16_t world, int16_t node) { return nd_entry_span(world, node, nullptr); }

// Turns a stored link into a node number or 0. In a world with a node count of 40, 39 passes,
// while 40 and 0xFFFF (-1 when signed) become 0, so a bad link ends a list instead of leading
// outside the world.
int16_t nd_link_word(int16_t world, uint16_t word) {
  int16_t n = static_cast<int16_t>(word);
  return n > 0 && n < nd_node_count(world) ? n : 0;
}

// --- Links and lists --------------------------------------------------------------------

NodeId nd_parent(int16_t world, int16_t node) {
  if (node <= 0) return 0;
  // The fixed part holds three links, one word each: parent at byte 4, next sibling at 6, first
  // child at 8.
  int16_t n = nd_link_word(world, le16_get(nd_entry(world, node) + 4));
  return n ? nd_make_id(world, n) : 0;
}

NodeId nd_next(NodeId id) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  if (node <= 0) return 0;
  int16_t n = nd_link_word(world, le16_get(nd_entry(world, node) + 6));
  return n ? nd_make_id(world, n) : 0;
}

NodeId nd_first_child(NodeId id) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  if (node <= 0) return 0;
  int16_t n = nd_link_word(world, le16_get(nd_entry(world, node) + 8));
  return n ? nd_make_id(world, n) : 0;
}

// Gives the head of a list. The children list starts from the link in the fixed part; the two
// framework lists start from fields in the entry and exist only in a framework. From the head on,
// all three are followed with nd_next.
NodeId nd_list_first(int16_t world, int16_t node, int16_t list) {
  if (list == ND_LIST_CHILDREN) return nd_first_child(nd_make_id(world, node));
  if ((list != ND_LIST_FRAMEWORK_A && list != ND_LIST_FRAMEWORK_B) ||
      nd_type(nd_make_id(world, node)) != ND_FRAMEWORK)
    return 0;
  const int16_t field = list == ND_LIST_FRAMEWORK_A ? ND_FIELD_FRAMEWORK_A : ND_FIELD_FRAMEWORK_B;
  int16_t n = nd_link_word(world, static_cast<uint16_t>(nd_get_attr(world, node, field, ND_WORD)));
  return n ? nd_make_id(world, n) : 0;
}

int16_t nd_list_contains(int16_t world, int16_t node, int16_t child_world, int16_t list,
                         int16_t child) {
  if (child_world != world) return 0;
  // Links come from stored data and may form a loop. A list cannot hold more nodes than the world
  // has, so the count serves as a step limit; the other walks here use the same guard.
  int32_t budget = nd_node_count(world);
  for (NodeId n = nd_list_first(world, node, list); n && budget-- > 0; n = nd_next(n))
    if (nd_id_node(n) == child) return 1;
  return 0;
}

int16_t nd_list_of(NodeId parent, int16_t child_world, int16_t child) {
  int16_t world = nd_id_world(parent), node = nd_id_node(parent);
  // Outside a framework there is only one list, so the answer is given without checking that the
  // child is really in it. For a framework, 0 means that none of its lists holds the child.
  if (nd_type(parent) != ND_FRAMEWORK) return ND_LIST_CHILDREN;
  for (int16_t list = 2; list <= 4; ++list)
    if (nd_list_contains(world, node, child_world, list, child)) return list;
  return 0;
}

NodeId nd_last_child(NodeId id) {
  int32_t budget = nd_node_count(nd_id_world(id));
  NodeId last = 0;
  for (NodeId n = nd_first_child(id); n && budget-- > 0; n = nd_next(n)) last = n;
  return last;
}

// Entries store no backward link, so the parent's list is walked from its head, at a cost that
// grows with the node's position.
NodeId nd_prev(NodeId id) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  NodeId parent = nd_parent(world, node);
  if (!parent) return 0;
  int16_t list = nd_list_of(parent, world, node);
  if (!list) return 0;
  int32_t budget = nd_node_count(world);
  NodeId prev = 0;
  for (NodeId n = nd_list_first(world, nd_id_node(parent), list); n && budget-- > 0;
       n = nd_next(n)) {
    // At the head of the list prev is still 0, so a first node has no predecessor; a node that is
    // not found also ends in 0.
    if (n == id) return prev;
    prev = n;
  }
  return 0;
}

// Positions count from 1. An n of 0, a negative n or one past the end gives 0.
NodeId nd_list_nth(int16_t n, NodeId id, int16_t list) {
  int16_t world = nd_id_world(id);
  int32_t budget = nd_node_count(world);
  int16_t i = 1;
  for (NodeId c = nd_list_first(world, nd_id_node(id), list); c && budget-- > 0;
       c = nd_next(c), ++i)
    if (i == n) return c;
  return 0;
}

int16_t nd_list_count(int16_t world, int16_t list, int16_t node) {
  int32_t budget = nd_node_count(world);
  int16_t count = 0;
  for (NodeId c = nd_list_first(world, node, list); c && budget-- > 0; c = nd_next(c)) ++count;
  return count;
}

int16_t nd_child_count(NodeId id) {
  return nd_list_count(nd_id_world(id), ND_LIST_CHILDREN, nd_id_node(id));
}

int16_t nd_index_in_parent(NodeId id) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  NodeId parent = nd_parent(world, node);
  // A node without a parent counts as the first.
  if (!parent) return 1;
  int16_t list = nd_list_of(parent, world, node);
  if (!list) list = ND_LIST_CHILDREN;
  int32_t budget = nd_node_count(world);
  int16_t i = 1;
  for (NodeId c = nd_list_first(world, nd_id_node(parent), list); c && budget-- > 0;
       c = nd_next(c), ++i)
    if (c == id) return i;
  // A node missing from the list gets the position after its end: 4 for a list of three.
  return i;
}

// A node counts as inside itself, because the walk starts at the node and not at its parent; the
// loop allows one more step for that.
int16_t nd_is_inside(int16_t world, int16_t node, NodeId ancestor) {
  if (nd_id_world(ancestor) != world || node <= 0) return 0;
  int32_t budget = nd_node_count(world);
  for (NodeId n = nd_make_id(world, node); n && budget-- >= 0; n = nd_parent(world, nd_id_node(n)))
    if (n == ancestor) return 1;
  return 0;
}

int16_t nd_is_branching(int16_t world, int16_t node) {
  int16_t t = nd_type(nd_make_id(world, node));
  return t == ND_INTERACTION || t == ND_DECISION || t == ND_FRAMEWORK ? 1 : 0;
}

int16_t nd_parent_is_interaction(int16_t world, int16_t node) {
  return nd_parent_type_is(world, node, ND_INTERACTION) ? 1 : 0;
}

int16_t nd_parent_is_decision(int16_t world, int16_t node) {
  return nd_parent_type_is(world, node, ND_DECISION) ? 1 : 0;
}

// The nodes of all three framework lists may name the framework as parent, so the parent's type is
// not enough: the node must also be in the children list.
int16_t nd_is_framework_page(int16_t world, int16_t node) {
  NodeId p = nd_parent(world, node);
  return p && nd_type(p) == ND_FRAMEWORK &&
                 nd_list_contains(world, nd_id_node(p), world, ND_LIST_CHILDREN, node)
             ? 1
             : 0;
}

int16_t nd_is_branch(int16_t world, int16_t node) {
  return nd_parent_is_interaction(world, node) || nd_parent_is_decision(world, node) ||
                 nd_is_framework_page(world, node)
             ? 1
             : 0;
}

// The search starts at the parent, so a node that is itself branching is not its own answer.
NodeId nd_enclosing_branching(int16_t world, int16_t node) {
  int32_t budget = nd_node_count(world);
  for (NodeId p = nd_parent(world, node); p && budget-- > 0; p = nd_parent(world, nd_id_node(p)))
    if (nd_is_branching(world, nd_id_node(p))) return p;
  return 0;
}

// --- Type, class and fields ------------------------------------------------------------------

int16_t nd_type(NodeId id) {
  // An empty slot or a node out of range gives 0, which callers use as the test for whether a node
  // exists.
  if (nd_id_node(id) <= 0) return 0;
  return nd_entry_type(nd_entry(nd_id_world(id), nd_id_node(id)));
}

int16_t nd_class(int16_t world, int16_t node) {
  if (node <= 0) return 0;
  return nd_entry_class(nd_entry(world, node));
}

int16_t nd_is_valid(NodeId id) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  if (!nd_world_is_open(world) || node <= 0 || node >= nd_node_count(world)) return 0;
  int16_t t = nd_type(id);
  // The type nibble can hold 0 to 15; 0 is an absent entry and 15 is refused.
  return t >= 1 && t <= 14 ? 1 : 0;
}

// The field code selects where to look by range, and the range decides what spec means: a selector
// for computed attributes, mask and shift for bit fields, a byte count for byte fields. Anything
// absent or out of range reads as 0.
int32_t nd_get_attr(int16_t world, int16_t node, int16_t field, int16_t spec) {
  if (node <= 0 || field < 0) return 0;
  if (field < ND_FIELD_CLASS_BITS) return nd_get_computed(world, node, spec & 0xFF);
  if (field < ND_FIELD_COMMON_BITS)
    return nd_part_byte(world, node, 0, field - ND_FIELD_CLASS_BITS, spec);
  if (field < ND_FIELD_CLASS_BYTES)
    return nd_part_byte(world, node, 1, field - ND_FIELD_COMMON_BITS, spec);
  if (field < ND_FIELD_END) {
    int count = spec & 0xFF;
    // Only one or two bytes fit this interface; longer fields have to go through nd_read_field.
    if (count != 1 && count != 2) return 0;
    uint8_t bytes[2] = {};
    if (!nd_read_field(world, node, field, static_cast<int16_t>(count), bytes)) return 0;
    // Both sizes come back unsigned, so a stored word 0xFFFF reads as 65535, not -1.
    return count == 1 ? bytes[0] : le16_get(bytes);
  }
  return 0;
}

void nd_set_attr(NodeId id, int16_t field, int32_t value_and_spec) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  // The upper half of the argument is the spec and the lower half the value: 0x04F00003 stores 3
  // with spec 0x04F0. Values are therefore limited to 16 bits.
  int16_t spec = static_cast<int16_t>(value_and_spec >> 16);
  int32_t value = value_and_spec & 0xFFFF;
  if (node <= 0 || field < 0) return;
  if (field < ND_FIELD_CLASS_BITS) {
    int selector = spec & 0xFF;
    int32_t avail = 0;
    uint8_t* e = nd_entry_mut(world, node, &avail);
    // Selectors kept in the run or index table also need an entry: without one nothing is changed.
    if (!e) return;
    switch (selector) {
      case 1:
        // Only bit 4 is replaced, as the same word carries type, class and part of the title
        // offset.
        le16_put(e + 2, static_cast<uint16_t>((nd_type_word(e) & ~0x10) | ((value & 1) << 4)));
        return;
      case 2:
      case 3:
      case 8: {
        uint8_t* r = nd_run_record(world, node);
        if (!r) return;
        if (selector == 2) r[4] = static_cast<uint8_t>((r[4] & ~1) | (value & 1));
        if (selector == 3) r[4] = static_cast<uint8_t>((r[4] & ~2) | ((value & 1) << 1));
        // Four bits go into bits 2 to 5, beside the two flags of selectors 2 and 3: value 5 on a
        // byte 0x03 gives 0x17.
        if (selector == 8) r[4] = static_cast<uint8_t>((r[4] & ~0x3C) | ((value & 0xF) << 2));
        return;
      }
      case 6: {
        World* w = nd_world(world);
        // The table is loaded only to set the flag; if it is absent, there is nothing to clear.
        // The world pointer needs no test, because the entry found above proves that the world
        // exists.
        if (value) nd_world_load_index(world);
        if (!w->index_table || mem_size(w->index_table) < 4 * (node + 1)) return;
        w->index_table[4 * node] =
            static_cast<uint8_t>((w->index_table[4 * node] & ~1) | (value & 1));
        return;
      }
      case 9:
        // These four types keep the attribute in their common part and leave the switch for
        // nd_computed_place; the list must match the one there.
        if (nd_type(id) != ND_DISPLAY && nd_type(id) != ND_INTERACTION && nd_type(id) != ND_MOVIE &&
            nd_type(id) != ND_SPRITE) {
          le16_put(e + 2, static_cast<uint16_t>((nd_type_word(e) & ~0x20) | ((value & 1) << 5)));
          return;
        }
        break;
      default:
        break;
    }
    int part = 0;
    int32_t byte = 0;
    int16_t place_spec = 0;
    // A selector without a place changes nothing. That includes 0, so the class can be read
    // through this interface but not set.
    if (nd_computed_place(world, node, selector, &part, &byte, &place_spec))
      nd_set_part_byte(world, node, part, byte, place_spec, value);
    return;
  }
  if (field < ND_FIELD_COMMON_BITS)
    return nd_set_part_byte(world, node, 0, field - ND_FIELD_CLASS_BITS, spec, value);
  if (field < ND_FIELD_CLASS_BYTES)
    return nd_set_part_byte(world, node, 1, field - ND_FIELD_COMMON_BITS, spec, value);
  if (field < ND_FIELD_END) {
    int count = spec & 0xFF;
    uint8_t bytes[2];
    // Low byte first, so a count of 1 writes the low byte of the value: 0x1234 stores 0x34.
    le16_put(bytes, static_cast<uint16_t>(value));
    if (count == 1 || count == 2)
      nd_write_field(world, node, field, static_cast<int16_t>(count), bytes);
  }
}

namespace {

// The bytes of a field code 768..1279 inside the entry: position, or -1.
int32_t nd_field_at(const uint8_t* e, int32_t avail, int16_t field, int count) {
  // Maps a field code to a byte position counted from the start of the entry. The codes form two
  // ranges, the first for the class part and the second for the common part, and each needs its
  // part to be present.
  if (field < ND_FIELD_CLASS_BYTES || field >= ND_FIELD_END || count <= 0) return -1;
  int32_t at;
  if (field < ND_FIELD_COMMON_BYTES) {
    if (!nd_entry_class(e)) return -1;
    at = ND_ENTRY_FIXED + (field - ND_FIELD_CLASS_BYTES);
  } else {
    if (!nd_entry_type(e)) return -1;
    at = nd_common_at(e) + (field - ND_FIELD_COMMON_BYTES);
  }
  // The whole field has to fit: with 40 bytes available, a two-byte field at 39 would end at 41
  // and is refused.
  return at + count <= avail ? at : -1;
}

}  // namespace

int16_t nd_read_field(int16_t world, int16_t node, int16_t field, int16_t count, void* out) {
  int32_t avail = 0;
  const uint8_t* e = nd_entry_span(world, node, &avail);
  // Only the low byte of the count is used, so 0 and 256 both fail in nd_field_at.
  int n = count & 0xFF;
  int32_t at = nd_field_at(e, avail, field, n);
  // On failure the output is left untouched; nd_get_attr and nd_get_area clear their buffers first
  // for this reason.
  if (at < 0) return 0;
  std::memcpy(out, e + at, static_cast<size_t>(n));
  return 1;
}

// Writes into the loaded page and reports 0 if the node has no entry or the field does not fit
// whole. The record itself is not written here.
int16_t nd_write_field(int16_t world, int16_t node, int16_t field, int16_t count,
                       const void* data) {
  int32_t avail = 0;
  uint8_t* e = nd_entry_mut(world, node, &avail);
  if (!e) return 0;
  int n = count & 0xFF;
  int32_t at = nd_field_at(e, avail, field, n);
  if (at < 0) return 0;
  std::memcpy(e + at, data, static_cast<size_t>(n));
  return 1;
}

int16_t nd_get_area(int16_t world, int16_t node, NdRect* out) {
  int16_t cls = nd_class(world, node);
  if (cls != ND_CLASS_HOT_SPOT && cls != ND_CLASS_TARGET_AREA && cls != ND_CLASS_BUTTON &&
      cls != ND_CLASS_HOT_OBJECT)
    return 0;
  uint8_t b[8] = {};
  // The result is not needed: when the field cannot be read, the buffer stays zero and gives an
  // all-zero rectangle.
  nd_read_field(world, node, ND_FIELD_RESPONSE_AREA, sizeof b, b);
  auto clamp = [](int16_t v) -> int16_t { return v < -1000 ? -1000 : v > 2000 ? 2000 : v; };
  NdRect r{clamp(static_cast<int16_t>(le16_get(b))), clamp(static_cast<int16_t>(le16_get(b + 2))),
           clamp(static_cast<int16_t>(le16_get(b + 4))),
           clamp(static_cast<int16_t>(le16_get(b + 6)))};
  // Checked after the clamping, so that the final rectangle never has a negative width or height;
  // a reversed one becomes empty at its left or top edge.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  *out = r;
  // Nonzero when any coordinate is. A 0 can thus mean a class without an area, with the output
  // untouched, or an all-zero rectangle that was stored in it.
  return static_cast<int16_t>(r.left | r.top | r.right | r.bottom);
}

int16_t nd_response_area_flag(int16_t world, int16_t node) {
  switch (nd_class(world, node)) {
    case ND_CLASS_HOT_SPOT:
      return static_cast<int16_t>(
          nd_get_attr(world, node, ND_FIELD_SPOT_AREA_FLAGS, ND_BIT_HOT_SPOT_AREA_FROM_OBJECT));
    case ND_CLASS_TARGET_AREA:
      return static_cast<int16_t>(
          nd_get_attr(world, node, ND_FIELD_TARGET_AREA_FLAGS, ND_BIT_TARGET_AREA_FROM_OBJECT));
    case ND_CLASS_BUTTON:
      // Buttons and hot spots share the field code but use different bit specs, so the class has
      // to be known before the flag is read.
      return static_cast<int16_t>(
          nd_get_attr(world, node, ND_FIELD_SPOT_AREA_FLAGS, ND_BIT_BUTTON_AREA_FROM_OBJECT));
    default:
      return 0;
  }
}

RecordId nd_content_record(int16_t world, int16_t node) {
  int16_t t = nd_type(nd_make_id(world, node));
  if (t != ND_DISPLAY && t != ND_INTERACTION && t != ND_SPRITE) return 0;
  int32_t number = nd_get_attr(world, node, ND_FIELD_CONTENT_RECORD, ND_WORD);
  // A stored number of 0 means no content and must not be made into a record id.
  return number ? rm_make_id(world, static_cast<int16_t>(number)) : 0;
}

int16_t nd_get_file_prop(int16_t world, int16_t node, int16_t property, FileSpecRoot* destination) {
  // The property is read from the node that this call resolves to, which need not be the node
  // passed in.
  NodeId icon = clib_resolve_or_self(world, node);
  if (!icon || !nd_is_valid(icon)) return ERR_BAD_INDEX;
  NodeFileRef* ref = xfsp_noderef_new();
  if (!ref) return ERR_NO_MEMORY;
  xfsp_noderef_set(icon, property, ref);
  int16_t rc = ERR_BAD_INDEX;
  // The spec lives only within this statement, so it is released before the node reference it was
  // made from is finished. Without a spec the result stays ERR_BAD_INDEX.
  if (FileSpecOwner spec{xfsp_noderef_to_spec(ref)}) rc = fsp_copy(destination, spec.get());
  xfsp_noderef_done(ref);
  return rc;
}

// --- Titles -----------------------------------------------------------------------------

int32_t nd_entry_title_offset(const uint8_t* e) {
  // The title offset has 22 bits in three pieces: the first word, bits 0 to 3 of the type word as
  // bits 16 to 19, and bits 6 and 7 as bits 20 and 21. Words 0x1234 and 0x2345 give 0x151234.
  uint16_t tw = nd_type_word(e);
  return static_cast<int32_t>(le16_get(e)) | static_cast<int32_t>(tw & 0xF) << 16 |
         static_cast<int32_t>((tw >> 6) & 3) << 20;
}

int32_t nd_title_ref(int16_t world, const uint8_t* e) {
  World* w = nd_world(world);
  // Converts the title pool before its first use. The titles must be loaded by then:
  // nd_world_translate_titles marks the world as done even when it finds no title block.
  if (w && !w->titles_translated) nd_world_translate_titles(world);
  return nd_entry_title_offset(e);
}

int16_t nd_needs_translation(int16_t world, int16_t node) {
  World* w = nd_world(world);
  return w && w->title_translation &&
                 set_contains(w->title_translation, static_cast<uint16_t>(node))
             ? 1
             : 0;
}

// Copies one title and converts it in the buffer if its node is still on the translation list; the
// pool text stays as it is. Every early return after the size check leaves an empty string.
void nd_copy_title_text(int16_t world, int16_t node, const TextPool* pool, int32_t offset,
                        char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!pool || !pool->block) return;
  tp_get_string(pool, offset, buffer, size);
  if (cm_global && cm_opt_texts(cm_global) && nd_needs_translation(world, node))
    cm_translate(buffer, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
}

void nd_get_title(int16_t world, int16_t node, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  const uint8_t* e = nd_entry(world, node);
  int32_t offset = nd_entry_title_offset(e);
  // Nodes 1 to 6 never show a stored title; with a nonzero offset they end with the empty string.
  // nd_find_by_title skips them too when it searches by hash.
  if (offset && node > 6) {
    if (!nd_world_load_titles(world)) return;
    offset = nd_title_ref(world, e);
    nd_copy_title_text(world, node, &nd_world(world)->titles, offset, buffer, size);
    return;
  }
  // Only a navigate node without a stored title gets a generated one, and only while its flag does
  // not forbid it.
  if (!offset && nd_entry_type(e) == ND_NAVIGATE &&
      nd_get_attr(world, node, ND_FIELD_NAVIGATE_FLAGS, ND_BIT_NAVIGATE_NO_AUTO_TITLE) == 0)
    hyperlk_navigate_title(world, nd_make_id(world, node), buffer, static_cast<int16_t>(size));
}

namespace {

// The form in which titles are compared: full-width forms made single-byte.
void nd_normalise(const char* text, char out[ND_TITLE_MAX]) {
  // Hashing and comparing both go through this form. If one of them changed alone, titles that
  // compare equal could get different hashes and would not be found.
  strl_copy_narrow(text, out, ND_TITLE_MAX, 7);
}

}  // namespace

// The result is compared with the world's title hash table, so any change in the steps makes
// lookups miss hashes that were stored before.
uint16_t nd_title_hash(const char* text) {
  char buffer[ND_TITLE_MAX];
  nd_normalise(text ? text : "", buffer);
  win::AnsiLower(buffer);
  uint16_t h = 0;
  const bool dbcs = strl_is_dbcs_system();
  // On a double-byte system AnsiNext steps over whole characters, so only the lead byte of a pair
  // enters the hash.
  for (const char* p = buffer; *p; p = dbcs ? win::AnsiNext(p) : p + 1) {
    int16_t c = static_cast<int8_t>(*p);
    int16_t hs = static_cast<int16_t>(h);
    // Each step multiplies by 4 and adds the character and the top two bits of the old hash, both
    // taken as signed. "ab" gives 97, then 98 + 0 + 388 = 486.
    h = static_cast<uint16_t>(c + (hs >> 14) + 4 * h);
  }
  // 0 is never returned as a hash, not even for an empty title.
  return h ? h : 1;
}

// Returns the hash whether or not it could be stored; a node beyond the table is passed over.
uint16_t nd_set_title_hash(NodeId id, uint16_t hash) {
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  if (!nd_world_load_hashes(world) || node <= 0) return hash;
  World* w = nd_world(world);
  if (mem_size(w->title_hashes) >= 2 * (node + 1)) le16_put(w->title_hashes + 2 * node, hash);
  return hash;
}

int16_t nd_world_translate_titles(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->header) return 1;
  if (w->titles_translated) return 1;
  // Set before the work, so a nested call returns at once. It also stays set when the conversion
  // cannot run, so it is not tried for each title again.
  w->titles_translated = 1;
  if (!cm_global || !cm_opt_texts(cm_global) || !w->title_translation || !w->titles.block) return 1;
  MemBlockRef list = w->title_translation;
  int16_t count = set_count(list);
  // Room for every offset at once: the work below never allocates. Without
  // it the list stays, and titles are converted as they are read.
  std::vector<int32_t> done;
  try {
    done.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (int16_t i = 1; i <= count; ++i) {
    int16_t node = static_cast<int16_t>(set_get(list, i));
    if (node <= 0 || node >= nd_node_count(world)) continue;
    int32_t offset = nd_entry_title_offset(nd_entry(world, node));
    if (!offset) continue;
    // Several nodes may share one pool string, and converting it twice would spoil the text.
    // Offsets 40, 12, 40 leave 12 and 40 in the sorted list, and the third is skipped.
    auto at = std::lower_bound(done.begin(), done.end(), offset);
    if (at != done.end() && *at == offset) continue;
    done.insert(at, offset);
    cm_translate_pool_string(&w->titles, offset, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
    char title[ND_TITLE_MAX];
    tp_get_string(&w->titles, offset, title, sizeof title);
    // The text has changed, so its old hash no longer matches what nd_title_hash gives for a
    // search.
    nd_set_title_hash(nd_make_id(world, node), nd_title_hash(title));
    if (w->translation_a && cm_has_high_chars(title))
      set_sorted_op(w->translation_a, 1, static_cast<uint16_t>(node), nullptr);
  }
  // The loop reads the list up to its last item, so the translation data may be freed only now.
  nd_world_free_translation(2, world);
  return 1;
}

namespace {

// Carries the caller's visitor and context through the single context pointer of nd_walk; it lives
// on the stack for the length of the walk.
struct NdTitleWalk {
  NdTitleVisit visit;
  void* context;
};

}  // namespace

// Visits only nodes that have a nonempty title. The visitor returns 0 to stop, and the node where
// it stopped is the result; nodes without a title return 1 so that the walk goes on.
NodeId nd_walk_titles(int16_t world, int16_t node, int16_t mode, NdTitleVisit visit,
                      void* context) {
  if (!nd_world_load_titles(world)) return 0;
  NdTitleWalk walk{visit, context};
  return nd_walk(
      world, node, mode,
      [](NodeId id, int16_t, int16_t, void* c) -> int16_t {
        auto* t = static_cast<NdTitleWalk*>(c);
        int16_t w = nd_id_world(id), n = nd_id_node(id);
        if (!nd_type(id)) return 1;
        int32_t offset = nd_title_ref(w, nd_entry(w, n));
        if (!offset) return 1;
        char title[ND_TITLE_MAX];
        nd_copy_title_text(w, n, &nd_world(w)->titles, offset, title, sizeof title);
        if (!title[0]) return 1;
        return t->visit(id, title, t->context);
      },
      &walk);
}

// Returns the first node whose title equals the wanted one without regard to case, leaving out
// skip. If the caller asks for uniqueness, the search goes on after the first match until a second
// one settles the question.
NodeId nd_find_by_title(int16_t world, const char* title, int16_t skip, int16_t* unique) {
  if (!nd_world_load_titles(world)) return 0;
  struct Search {
    char wanted[ND_TITLE_MAX];
    int16_t skip;
    bool want_unique;
    NodeId first = 0;
    int16_t matches = 0;
  } s;
  nd_normalise(title ? title : "", s.wanted);
  s.skip = skip;
  s.want_unique = unique != nullptr;
  // The result says whether to go on: after a match only if uniqueness was asked for and there is
  // just one match so far.
  auto consider = [](Search* search, NodeId id, const char* text) -> bool {
    if (nd_id_node(id) == search->skip) return true;
    char normal[ND_TITLE_MAX];
    nd_normalise(text, normal);
    if (win::lstrcmpi(normal, search->wanted) != 0) return true;
    if (!search->matches++) search->first = id;
    return search->want_unique && search->matches < 2;
  };
  // Without a hash table every title in the tree below node 1 is compared. With several matches
  // the first can differ between the two ways: tree order here, node number order below.
  if (!nd_world_load_hashes(world)) {
    nd_walk_titles(
        world, 1, ND_WALK_PREORDER,
        [](NodeId id, const char* text, void* c) -> int16_t {
          auto* search = static_cast<Search*>(c);
          auto again = [](Search* found, NodeId node_id, const char* title_text) {
            if (nd_id_node(node_id) == found->skip) return true;
            char normal[ND_TITLE_MAX];
            strl_copy_narrow(title_text, normal, ND_TITLE_MAX, 7);
            if (win::lstrcmpi(normal, found->wanted) != 0) return true;
            if (!found->matches++) found->first = node_id;
            return found->want_unique && found->matches < 2;
          };
          return again(search, id, text) ? 1 : 0;
        },
        &s);
  } else {
    World* w = nd_world(world);
    uint16_t h = nd_title_hash(s.wanted);
    int16_t n = nd_node_count(world);
    // The table may cover fewer nodes than the world has; nodes beyond its end are not searched.
    int32_t hashes = mem_size(w->title_hashes) / 2;
    for (int16_t node = 7; node < n && node < hashes; ++node) {
      // The hash only spares most text comparisons: "ae" and "ba" both give 489, so consider still
      // compares the titles themselves.
      if (le16_get(w->title_hashes + 2 * node) != h || node == skip) continue;
      if (!nd_type(nd_make_id(world, node))) continue;
      char text[ND_TITLE_MAX];
      nd_copy_title_text(world, node, &w->titles, nd_title_ref(world, nd_entry(world, node)), text,
                         sizeof text);
      if (!consider(&s, nd_make_id(world, node), text)) break;
    }
  }
  // No second match, also when there is no first.
  if (unique) *unique = s.matches < 2 ? 1 : 0;
  return s.first;
}

// --- Walks --------------------------------------------------------------------------------

namespace {

// One level of the walk: the node whose lists are followed, the list in progress and the next node
// to visit in it.
struct NdFrame {
  int16_t node;
  int16_t list;
  NodeId cursor;
};

// Lists 2, 3 and 4 of every node from the start, each node before (pre) or
// after (post) its descendants; at most as many steps as the world has
// nodes.
NodeId nd_walk_tree(int16_t world, int16_t start, bool post, NdWalkVisit visit, void* context) {
  int32_t budget = nd_node_count(world);
  // The levels are kept on an explicit stack, so the depth of the tree does not use up the call
  // stack. If 2 has children 3 and 4, and 3 has child 5, the order is 3, 5, 4 before and 5, 3, 4
  // after.
  std::vector<NdFrame> stack;
  stack.push_back({start, ND_LIST_CHILDREN, nd_list_first(world, start, ND_LIST_CHILDREN)});
  while (!stack.empty()) {
    NdFrame& f = stack.back();
    if (!f.cursor) {
      // The list is used up: the same node goes on with its next list, and its level is removed
      // only after the last one.
      if (f.list < ND_LIST_FRAMEWORK_B) {
        ++f.list;
        f.cursor = nd_list_first(world, f.node, f.list);
        continue;
      }
      int16_t done = f.node;
      stack.pop_back();
      // An empty stack means that the start node itself has just finished. It is not visited here;
      // nd_walk does that for the modes that include it.
      if (post && !stack.empty()) {
        NodeId id = nd_make_id(world, done);
        if (!visit(id, world, done, context)) return id;
      }
      continue;
    }
    NodeId id = f.cursor;
    // The cursor moves on before the push below, which may move the stack's storage and leave f
    // dangling. f must not be used after the push.
    f.cursor = nd_next(id);
    // With looped links the walk ends here and returns 0, just like a complete one.
    if (budget-- <= 0) break;
    if (!post && !visit(id, world, nd_id_node(id), context)) return id;
    int16_t n = nd_id_node(id);
    stack.push_back({n, ND_LIST_CHILDREN, nd_list_first(world, n, ND_LIST_CHILDREN)});
  }
  return 0;
}

}  // namespace

// Every mode shares one contract: the visitor returns 0 to stop, and the result is the node where
// it stopped, or 0 when the walk ran to its end.
NodeId nd_walk(int16_t world, int16_t node, int16_t mode, NdWalkVisit visit, void* context) {
  if (!visit || !nd_world_is_open(world)) return 0;
  int32_t budget = nd_node_count(world);
  NodeId self = nd_make_id(world, node);
  switch (mode) {
    case ND_WALK_TOP:
      // This mode ignores the given node and lists the children of node 2.
      node = 2;
      [[fallthrough]];
    case ND_WALK_CHILDREN:
      for (NodeId n = nd_first_child(nd_make_id(world, node)); n && budget-- > 0; n = nd_next(n))
        if (!visit(n, world, nd_id_node(n), context)) return n;
      return 0;
    case ND_WALK_NEXT_SIBLINGS:
      for (NodeId n = nd_next(self); n && budget-- > 0; n = nd_next(n))
        if (!visit(n, world, nd_id_node(n), context)) return n;
      return 0;
    case ND_WALK_ANCESTORS:
      for (NodeId n = nd_parent(world, node); n && budget-- > 0;
           n = nd_parent(world, nd_id_node(n)))
        if (!visit(n, world, nd_id_node(n), context)) return n;
      return 0;
    case ND_WALK_ALL_NODES:
      // Goes by number rather than by links, so it also reaches nodes that no list contains; empty
      // slots are left out by their type 0.
      for (int16_t n = 1; n < nd_node_count(world); ++n)
        if (nd_type(nd_make_id(world, n)) && !visit(nd_make_id(world, n), world, n, context))
          return nd_make_id(world, n);
      return 0;
    case ND_WALK_PREORDER:
      return nd_walk_tree(world, node, false, visit, context);
    case ND_WALK_PREORDER_SELF:
      if (!visit(self, world, node, context)) return self;
      return nd_walk_tree(world, node, false, visit, context);
    case ND_WALK_POSTORDER:
      return nd_walk_tree(world, node, true, visit, context);
    case ND_WALK_POSTORDER_SELF:
      // The node itself comes last, and only if no descendant stopped the walk.
      if (NodeId stop = nd_walk_tree(world, node, true, visit, context)) return stop;
      return visit(self, world, node, context) ? 0 : self;
    default:
      return 0;
  }
}
