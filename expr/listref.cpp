/*
 * Keeps lists alive by reference count: a value carries an id and stamps, and a table of entries
 * turns that id into the list object. Separate slot tables hold the live references, the owner
 * records that say which variables and lists hold a list, and a temporary map from saved ids to
 * new ones. A change is passed upwards through the owner records until it reaches variables.
 * listref_init must succeed before a list can be made. Loading runs listref_begin_remap, then
 * listref_restore for each saved list, then listref_end_remap, which translates nested ids, breaks
 * cycles and rebuilds the list owners.
 */
#include "expr/listref.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "engine/services.h"

// --- SlotTable --------------------------------------------------------------

namespace {

// Ids count from 1, and 0 means none. An entry holds the next id at offset 0, the previous id at 4
// and its data from 8. With 6 data bytes entry_size is 14, so id 3 starts at byte 28. The id is
// not checked here and must already be known to be in range.
uint8_t* slot_at(const SlotTable* table, int32_t id) {
  return table->block + static_cast<int64_t>(id - 1) * table->entry_size;
}
int32_t slot_next(const SlotTable* t, int32_t id) {
  return static_cast<int32_t>(le32_get(slot_at(t, id)));
}
int32_t slot_prev(const SlotTable* t, int32_t id) {
  return static_cast<int32_t>(le32_get(slot_at(t, id) + 4));
}
// Id 0 is ignored, so callers can relink the neighbours of a first or last entry without testing
// for them.
void set_next(SlotTable* t, int32_t id, int32_t v) {
  if (id) le32_put(slot_at(t, id), static_cast<uint32_t>(v));
}
void set_prev(SlotTable* t, int32_t id, int32_t v) {
  if (id) le32_put(slot_at(t, id) + 4, static_cast<uint32_t>(v));
}
bool slot_valid(const SlotTable* t, int32_t id) { return t->block && id >= 1 && id <= t->capacity; }
// The first 16 bits of the data double as the in-use flag. Free entries are zero there, so
// whatever a table stores must begin with a non-zero word.
bool slot_used(const SlotTable* t, int32_t id) { return le16_get(slot_at(t, id) + 8) != 0; }

// Takes a free entry off the free list.
void unlink_free(SlotTable* t, int32_t id) {
  // The free list is linked both ways, so an entry can be taken from its middle; slottab_insert_at
  // depends on that.
  const int32_t next = slot_next(t, id), prev = slot_prev(t, id);
  if (prev)
    set_next(t, prev, next);
  else
    t->free_head = next;
  set_prev(t, next, prev);
}

// Links an entry into a chain after `after` (0: alone).
void link_after(SlotTable* t, int32_t after, int32_t id) {
  if (!after) {
    // The entry may still carry links from the free list, so both are overwritten even when it
    // stands alone.
    set_next(t, id, 0);
    set_prev(t, id, 0);
    return;
  }
  // Read before the last line overwrites it. With the chain 1, 2 and `after` 1, inserting 3 gives
  // 1, 3, 2.
  const int32_t next = slot_next(t, after);
  set_next(t, id, next);
  set_prev(t, id, after);
  set_prev(t, next, id);
  set_next(t, after, id);
}

}  // namespace

int16_t slottab_init(SlotTable* table, int32_t data_size) {
  *table = SlotTable{nullptr, 0, 0, data_size, data_size + 8};
  // One byte is enough: a non-null block marks the table as made while its capacity is still 0.
  // The first slottab_reserve brings real entries.
  table->block = mem_alloc(1, MEM_MOVABLE | MEM_ZEROINIT);
  return table->block ? 1 : 0;
}

// The sizes are kept, so slottab_get on a freed table still knows how many bytes of `out` to zero.
void slottab_free(SlotTable* table) {
  mem_free(table->block);
  *table = SlotTable{nullptr, 0, 0, table->data_size, table->entry_size};
}

// Grows in steps of SLOTTAB_GROW until at least `capacity` entries exist. The block may move, so
// no pointer from slot_at may be kept across a call. If a later step fails, the steps already
// completed stay and the table remains consistent.
int16_t slottab_reserve(SlotTable* table, int32_t capacity) {
  if (!table->block) return 0;
  while (table->capacity < capacity) {
    if (table->capacity >= SLOTTAB_MAX) return 0;
    const int32_t grown = table->capacity + SLOTTAB_GROW;
    MemBlockRef block =
        mem_realloc(table->block, grown * table->entry_size, MEM_MOVABLE | MEM_ZEROINIT);
    if (!block) return 0;
    table->block = block;
    // The capacity is still the old one here, so this is the first new entry. Zeroed data is what
    // makes slot_used report the entries as free.
    std::memset(slot_at(table, table->capacity + 1), 0,
                static_cast<size_t>(SLOTTAB_GROW) * table->entry_size);
    // The new entries join the free list in order.
    for (int32_t id = grown; id > table->capacity; --id) {
      // Pushing from the highest id down leaves the lowest new id at the head, so ids are handed
      // out in rising order.
      set_next(table, id, table->free_head);
      set_prev(table, id, 0);
      set_prev(table, table->free_head, id);
      table->free_head = id;
    }
    // Raised only now, because the loop above uses the old capacity as its lower bound.
    table->capacity = grown;
  }
  return 1;
}

// Returns the new id, or 0 on failure. An `after` of 0 starts a separate chain; the table keeps no
// list of chain heads, so the caller has to remember the id.
int32_t slottab_insert(SlotTable* table, int32_t after, const void* data) {
  if (!table->free_head && !slottab_reserve(table, table->capacity + 1)) return 0;
  if (after && !slot_valid(table, after)) return 0;
  const int32_t id = table->free_head;
  unlink_free(table, id);
  link_after(table, after, id);
  std::memcpy(slot_at(table, id) + 8, data, table->data_size);
  return id;
}

// Stores the data under an id the caller picks, growing the table until that id exists. An id
// already in use is refused, and so is linking an entry after itself.
int16_t slottab_insert_at(SlotTable* table, int32_t after, int32_t id, const void* data) {
  if (id < 1 || id > SLOTTAB_MAX || !slottab_reserve(table, id)) return 0;
  if (slot_used(table, id) || (after && (!slot_valid(table, after) || after == id))) return 0;
  unlink_free(table, id);
  link_after(table, after, id);
  std::memcpy(slot_at(table, id) + 8, data, table->data_size);
  return 1;
}

// Copies the data out and returns the next id, so one call both reads and steps. An id out of
// range gives zeroed data. A free entry returns 0, because its link belongs to the free list and
// must not be followed as a chain.
int32_t slottab_get(const SlotTable* table, int32_t id, void* out) {
  if (!slot_valid(table, id)) {
    std::memset(out, 0, table->data_size);
    return 0;
  }
  std::memcpy(out, slot_at(table, id) + 8, table->data_size);
  return slot_used(table, id) ? slot_next(table, id) : 0;
}

int32_t slottab_next(const SlotTable* table, int32_t id) {
  return slot_valid(table, id) && slot_used(table, id) ? slot_next(table, id) : 0;
}

// Compares all data_size bytes, so fields that do not matter must still be filled the same way as
// when stored. The step limit ends the search should the links ever form a loop.
int32_t slottab_find(const SlotTable* table, int32_t first, const void* data) {
  for (int32_t id = first, steps = 0;
       slot_valid(table, id) && slot_used(table, id) && steps <= table->capacity;
       id = slot_next(table, id), ++steps)
    if (std::memcmp(slot_at(table, id) + 8, data, table->data_size) == 0) return id;
  return 0;
}

int16_t slottab_update(SlotTable* table, int32_t id, const void* data) {
  if (!slot_valid(table, id) || !slot_used(table, id)) return 0;
  // The leading word must match, so an update can neither change an entry's kind nor make a used
  // entry look free.
  if (le16_get(slot_at(table, id) + 8) != le16_get(static_cast<const uint8_t*>(data))) return 0;
  std::memcpy(slot_at(table, id) + 8, data, table->data_size);
  return 1;
}

namespace {

// Takes a used entry out of its chain onto the free list; the neighbour that
// stays, 0 when none.
int32_t release_slot(SlotTable* table, int32_t id) {
  const int32_t next = slot_next(table, id), prev = slot_prev(table, id);
  set_next(table, prev, next);
  set_prev(table, next, prev);
  // Clears the in-use word along with the links, so it comes after the neighbours are joined and
  // before the entry is pushed on the free list.
  std::memset(slot_at(table, id), 0, table->entry_size);
  set_next(table, id, table->free_head);
  set_prev(table, table->free_head, id);
  table->free_head = id;
  return prev ? prev : next;
}

}  // namespace

// Returns the first id of what is left of the chain, which callers store as their new head. From
// 1, 2, 3, removing 1 gives 2; removing 3 walks back from 2 and gives 1. Removing the only entry
// gives 0.
int32_t slottab_remove(SlotTable* table, int32_t id) {
  if (!slot_valid(table, id) || !slot_used(table, id)) return 0;
  int32_t first = release_slot(table, id);
  for (int32_t steps = 0; first && slot_prev(table, first) && steps <= table->capacity; ++steps)
    first = slot_prev(table, first);
  return first;
}

// --- The reference, owner and remap tables ----------------------------------

namespace {

// Must not be 0, since this word is also the in-use flag of a remap entry.
constexpr uint16_t kRemapKind = 4;

// All of the module's state, so that a test can start from nothing.
struct State {
  // `refs` is indexed by list id and `remap` by saved id. `owners` holds many short chains, one
  // for each list that has owners, with the head kept in the list's ListRefEntry.
  SlotTable refs{}, owners{}, remap{};
  bool tables_made = false;
  bool remap_on = false;
  // Ends of the single chain through all live entries; new ones go after the tail, and whole-table
  // passes start at the head.
  int32_t ref_head = 0, ref_tail = 0;
  int32_t remap_first = 0, remap_last = 0;
  // Source of the stamps. listref_term leaves it alone, so stamps go on rising if the tables are
  // made again; only listref_reset starts it over.
  uint32_t last_generation = 0;
  // Objects whose entry is already gone but which are not deleted yet, linked through next_dead.
  ListValue* dead_objects = nullptr;
  bool destroying = false;
  // Walks mark the entries they reach with a number of their own, so that
  // each list is visited once however many paths lead to it.
  uint32_t walk_generation = 0;
};
State state;
State& st() { return state; }

uint32_t next_generation() {
  // Skips 0 on wrapping, because a stamp of 0 in a value means that no stamp is to be compared.
  if (++st().last_generation == 0) ++st().last_generation;
  return st().last_generation;
}

// Fills `e` even when it returns false: an id out of range leaves it zeroed, which reads as not
// live. It takes the id as it stands, without the remap.
bool get_entry(int32_t id, ListRefEntry* e) {
  slottab_get(&st().refs, id, e);
  return e->kind == LISTREF_LIVE && e->count > 0;
}
// Entries are worked on as copies, so a change to a ListRefEntry takes effect only once it is
// written back here.
void put_entry(int32_t id, const ListRefEntry& e) { slottab_update(&st().refs, id, &e); }

uint32_t value_stamp(const Value* v) { return static_cast<uint32_t>(ev_get_i32(v, 10)); }

// The offsets must agree with value_stamp and listref_validate, which read these fields back.
void set_stamps(Value* v, const ListValue* object, uint32_t stamp) {
  ev_put_i32(v, 6, static_cast<int32_t>(object->serial));
  ev_put_i32(v, 10, static_cast<int32_t>(stamp));
}

// The id of the live entry the value refers to, 0 when none.
int32_t live_id(const Value* value, ListRefEntry* e) {
  if (!st().tables_made || !ev_is_list_type(value->type)) return 0;
  int32_t id = ev_get_int(value);
  // While a remap is active the ids in values are taken to be saved ids, so a list that has not
  // been restored yet counts as not live.
  if (st().remap_on) id = listref_map_id(id);
  if (!get_entry(id, e)) return 0;
  const uint32_t stamp = value_stamp(value);
  // Ids are reused, stamps tell the users apart. If id 5 was freed and given out again with stamp
  // 9, an old value holding id 5 and stamp 7 is refused here, while a value with stamp 0 is
  // matched by id alone.
  if (stamp && stamp != e->stamp) return 0;
  return id;
}

// Eight bytes: kind, list id, variable. slottab_find compares them all, so an owner being removed
// must have the same unused fields as when it was added.
void encode_owner(const ListOwner& o, uint8_t* data) {
  le16_put(data, o.kind);
  le32_put(data + 2, static_cast<uint32_t>(o.list));
  le16_put(data + 6, o.variable);
}
ListOwner decode_owner(const uint8_t* data) {
  return ListOwner{le16_get(data), static_cast<int32_t>(le32_get(data + 2)), le16_get(data + 6)};
}

// Returns the chain's head, or 0 on failure, which leaves an existing chain untouched. A new
// record goes directly behind the head, so adding A, B and C gives the order A, C, B and the head
// changes only for the first record.
int32_t add_owner_record(int32_t head, const ListOwner& owner) {
  uint8_t data[8];
  encode_owner(owner, data);
  const int32_t id = slottab_insert(&st().owners, head, data);
  return head ? (id ? head : 0) : id;
}

void free_owner_chain(int32_t head) {
  while (head) head = slottab_remove(&st().owners, head);
}

void remove_ref_entry(int32_t id) {
  // The neighbours are read first, since release_slot wipes the links.
  const int32_t next = slottab_next(&st().refs, id);
  int32_t prev = 0;
  if (id != st().ref_head) {
    // The entry before it in the chain of live entries.
    prev = slot_prev(&st().refs, id);
  }
  // The chain of live entries is long, and its first entry is known.
  if (slot_valid(&st().refs, id) && slot_used(&st().refs, id)) release_slot(&st().refs, id);
  if (id == st().ref_head) st().ref_head = next;
  if (id == st().ref_tail) st().ref_tail = prev;
}

// A new entry for an object: its id, 0 when the table is full.
int32_t make_entry(ListValue* object, int32_t owner_head) {
  ListRefEntry e{};
  std::memset(&e, 0, sizeof e);
  e.kind = LISTREF_LIVE;
  e.object = object;
  e.stamp = next_generation();
  e.owners = owner_head;
  // The one count belongs to whoever asked for the entry.
  e.count = 1;
  const int32_t id = slottab_insert(&st().refs, st().ref_tail, &e);
  if (!id) return 0;
  if (!st().ref_head) st().ref_head = id;
  st().ref_tail = id;
  object->ref_id = id;
  // Serial and stamp start out equal; listref_validate compares both with what the value carries.
  object->serial = e.stamp;
  // The inner list of values carries the same id, so both halves of a property list lead to one
  // entry.
  if (auto* prop = dynamic_cast<PropList*>(object)) prop->values.ref_id = id;
  return id;
}

// A stack of ids in a block of its own, so that walks over deep or wide
// nesting need no recursion; a failed push leaves it as it was.
class IdStack {
 public:
  IdStack() = default;
  IdStack(const IdStack&) = delete;
  IdStack& operator=(const IdStack&) = delete;
  ~IdStack() { mem_free(reinterpret_cast<MemBlockRef>(items_)); }
  bool push(int32_t id) { return push3(id, 0, 0, 1); }
  // Pushes `n` (1-3) of the ids a, b, c, all or none.
  bool push3(int32_t a, int32_t b, int32_t c, int32_t n = 3) {
    // Room goes 0, 64, 128 and so on. Frames of three ids fit 21 times into 64 places, and the
    // 22nd frame makes the block grow.
    if (used_ + n > room_) {
      const int32_t room = room_ ? room_ * 2 : 64;
      MemBlockRef block = items_ ? mem_realloc(reinterpret_cast<MemBlockRef>(items_), room * 4, 0)
                                 : mem_alloc(room * 4, 0);
      if (!block) return false;
      items_ = reinterpret_cast<int32_t*>(block);
      room_ = room;
    }
    const int32_t ids[3] = {a, b, c};
    for (int32_t i = 0; i < n; ++i) items_[used_++] = ids[i];
    return true;
  }
  bool empty() const { return used_ == 0; }
  int32_t pop() { return items_[--used_]; }
  // Gives a reference into the block, which a later push may move, so it must be used before the
  // next push.
  int32_t& top(int32_t from_top) { return items_[used_ - 1 - from_top]; }

 private:
  int32_t* items_ = nullptr;
  int32_t used_ = 0, room_ = 0;
};

uint32_t begin_walk() {
  if (++st().walk_generation == 0) {
    // Numbers from before the wrap would look like new walks' marks.
    ListRefEntry e;
    for (int32_t id = st().ref_head; id;) {
      const int32_t next = slottab_get(&st().refs, id, &e);
      e.visit = 0;
      put_entry(id, e);
      id = next;
    }
    st().walk_generation = 1;
  }
  return st().walk_generation;
}

// True when the live entry had not been reached by the walk; it now has.
bool first_visit(int32_t id, uint32_t walk) {
  ListRefEntry e;
  // A dead id and a list already reached both give false, so callers simply do not follow either.
  if (!get_entry(id, &e) || e.visit == walk) return false;
  e.visit = walk;
  put_entry(id, e);
  return true;
}

int32_t first_owner(int32_t id) {
  ListRefEntry e;
  return get_entry(id, &e) ? e.owners : 0;
}

// Depth first through the owner records in chain order, each holding list
// once: a variable owner is signalled, a list owner's own owners come next.
void signal(int32_t ref_id) {
  const uint32_t walk = begin_walk();
  if (!first_visit(ref_id, walk)) return;
  IdStack resume;  // the next record of each list whose owners are being walked
  uint8_t data[8];
  int32_t record = first_owner(ref_id);
  for (;;) {
    if (!record) {
      if (resume.empty()) return;
      // This may pop another 0, when the holder that was entered came last in its chain; the loop
      // then goes on popping.
      record = resume.pop();
      continue;
    }
    const int32_t next = slottab_get(&st().owners, record, data);
    const ListOwner o = decode_owner(data);
    record = next;
    if (o.kind == LISTOWNER_VARIABLE) {
      extrig_signal_value(1, o.variable);
    } else if (o.kind == LISTOWNER_LIST && first_visit(o.list, walk) && resume.push(next)) {
      // Climbs to the holder's own owners while the rest of this chain waits on the stack. The
      // visit mark keeps a holder reached along two paths from passing the signal on twice, and it
      // also ends the walk on a cycle.
      record = first_owner(o.list);
    }
  }
}

// An element a saved list may hold: no pointer, no handle.
bool saved_element_ok(const uint8_t* bytes) {
  switch (bytes[1]) {
    case VT_STRING:
      // An inline string must have its terminator within its eight bytes, or reading it would run
      // past the element.
      if (bytes[2] == STR_INLINE) return std::memchr(bytes + 8, 0, 8) != nullptr;
      return bytes[2] == STR_RECORD || bytes[2] == STR_VARRECORD;
    case VT_INTEGER:
    case VT_REAL:
    case VT_SYMBOL:
      return true;
    default:
      return ev_is_list_type(bytes[1]);
  }
}

LinearList* as_linear(ListValue* object) { return dynamic_cast<LinearList*>(object); }

// Nested list elements of a restored list, translated to the new ids.
void translate_elements(LinearList* list) {
  int32_t index = 1;
  Value element;
  while (list->next_nested(&index, &element)) {
    // Elements still hold saved ids at this point. An id that was not restored maps to 0, and a
    // list of another type than the element claims is not accepted either.
    const int32_t id = listref_map_id(ev_get_int(&element));
    ListRefEntry e;
    Value fixed;
    if (id && get_entry(id, &e) && e.object->type == element.type) {
      listref_value_of(id, &fixed);
    } else {
      ev_set_typed(&fixed, element.type, 0);  // a reference to nothing
    }
    // next_nested has moved `index` to the element it found, so the result goes back to that same
    // place.
    wbs_put(&list->elements, index, &fixed);
    ++index;
  }
}

// The element list of a list object: 0 its elements, 1 a property list's
// values; null when it has none.
LinearList* element_list(ListValue* object, int32_t half) {
  LinearList* list = as_linear(object);
  if (!list || half == 0) return list;
  auto* prop = dynamic_cast<PropList*>(list);
  return prop ? &prop->values : nullptr;
}

void cut_element(LinearList* list, int32_t index, uint8_t type) {
  Value cut;
  ev_set_typed(&cut, type, 0);  // a reference to nothing
  wbs_put(&list->elements, index, &cut);
}

// Breaks every cycle that damaged saved lists would make: an element that
// leads back to a list on the walk's path becomes a reference to nothing.
// Lists on the path are marked `on_path`, finished ones `done`.
void break_cycles(int32_t root, uint32_t on_path, uint32_t done) {
  // An explicit stack replaces recursion. If A holds B and B holds A, then starting from A marks A
  // and B as on the path, B's element A is cut, and both end as done with A still holding B. A
  // list that is merely shared is already done when met again, so it is kept.
  ListRefEntry e;
  if (!get_entry(root, &e) || e.visit == on_path || e.visit == done) return;
  e.visit = on_path;
  put_entry(root, e);
  IdStack frames;  // list id, half, next index
  if (!frames.push3(root, 0, 1)) {
    e.visit = done;  // nothing to walk with: cut every nested list
    put_entry(root, e);
    for (int32_t half = 0; half < 2; ++half)
      if (LinearList* list = element_list(e.object, half)) {
        Value element;
        for (int32_t index = 1; list->next_nested(&index, &element); ++index)
          cut_element(list, index, element.type);
      }
    return;
  }
  while (!frames.empty()) {
    const int32_t id = frames.top(2), half = frames.top(1);
    int32_t index = frames.top(0);
    get_entry(id, &e);
    LinearList* list = element_list(e.object, half);
    Value element;
    if (!list || !list->next_nested(&index, &element)) {
      // After the elements of a property list the same frame starts over on its values; the list
      // stays on the path meanwhile.
      if (half == 0 && element_list(e.object, 1)) {
        frames.top(1) = 1;
        frames.top(0) = 1;
        continue;
      }
      e.visit = done;
      put_entry(id, e);
      frames.pop(), frames.pop(), frames.pop();
      continue;
    }
    // Stored before any push, so that the walk resumes behind this element once the nested list is
    // finished.
    frames.top(0) = index + 1;
    const int32_t target = ev_get_int(&element);
    ListRefEntry t;
    // No path from a finished list can lead back to the current path, so it needs no second walk.
    if (!get_entry(target, &t) || t.visit == done) continue;
    if (t.visit == on_path) {
      cut_element(list, index, element.type);
      continue;
    }
    t.visit = on_path;
    put_entry(target, t);
    if (!frames.push3(target, 0, 1)) {
      // Out of memory: what lies beyond cannot be checked, so it is cut off.
      t.visit = 0;
      put_entry(target, t);
      cut_element(list, index, element.type);
    }
  }
}

// Frees an object that a failed restore made: its elements are raw saved
// bytes that own nothing yet.
void discard_restored(ListValue* object) {
  if (LinearList* list = as_linear(object)) {
    if (auto* prop = dynamic_cast<PropList*>(list)) wbs_clear(&prop->values.elements);
    wbs_clear(&list->elements);
  }
  delete object;
}

}  // namespace

// Calling it again while the tables exist changes nothing and reports success. If the second table
// cannot be made the first is freed, so either both exist or neither does.
int16_t listref_init() {
  if (st().tables_made) return 1;
  if (!slottab_init(&st().refs, sizeof(ListRefEntry))) return 0;
  if (!slottab_init(&st().owners, 8)) {
    slottab_free(&st().refs);
    return 0;
  }
  st().tables_made = true;
  st().remap_on = false;
  st().ref_head = st().ref_tail = 0;
  return 1;
}

// Frees the tables only. The list objects are left alone; listref_reset is the call that deletes
// them too.
void listref_term() {
  if (!st().tables_made) return;
  if (st().remap_on) slottab_free(&st().remap);
  st().remap_on = false;
  slottab_free(&st().refs);
  slottab_free(&st().owners);
  st().tables_made = false;
  st().ref_head = st().ref_tail = 0;
}

void listref_reset() {
  State& s = st();
  // The objects still referred to go with the tables; with the tables gone
  // first, what their elements release finds nothing left to count.
  std::vector<ListValue*> objects;
  ListRefEntry e;
  if (s.tables_made)
    for (int32_t id = s.ref_head; id;) {
      // The next id is taken from the same read as the entry. Objects waiting in dead_objects have
      // already lost their entries, so no object is collected twice.
      const int32_t next = slottab_get(&s.refs, id, &e);
      if (e.kind == LISTREF_LIVE && e.object) objects.push_back(e.object);
      id = next;
    }
  for (ListValue* object = s.dead_objects; object; object = object->next_dead)
    objects.push_back(object);
  listref_term();
  // With tables_made now false, live_id finds nothing, so any listref_release made during these
  // deletions returns -1 and touches no table.
  for (ListValue* object : objects) delete object;
  s = State{};
}

int16_t listref_lookup(const Value* value, ListRefEntry* out) {
  ListRefEntry e;
  const int32_t id = live_id(value, &e);
  // `out` may be null, and it is left unchanged when the value refers to no live list.
  if (id && out) *out = e;
  return id ? 1 : 0;
}

ListValue* listref_resolve(const Value* value) {
  const State& s = st();
  if (!s.tables_made || !ev_is_list_type(value->type)) return nullptr;
  int32_t id = ev_get_int(value);
  if (s.remap_on) id = listref_map_id(id);
  // The checks here must stay the same as those of live_id and get_entry; a rule changed in one
  // place has to be changed in the other.
  if (!slot_valid(&s.refs, id)) return nullptr;
  // As live_id decides, reading only the fields it needs where they lie:
  // lists are resolved on every element they give.
  const uint8_t* data = slot_at(&s.refs, id) + 8;
  uint16_t kind;
  uint32_t count, stamp;
  ListValue* object;
  // The block is raw bytes, so the fields are copied out by offset instead of being read through a
  // ListRefEntry pointer.
  std::memcpy(&kind, data + offsetof(ListRefEntry, kind), sizeof kind);
  std::memcpy(&count, data + offsetof(ListRefEntry, count), sizeof count);
  std::memcpy(&stamp, data + offsetof(ListRefEntry, stamp), sizeof stamp);
  std::memcpy(&object, data + offsetof(ListRefEntry, object), sizeof object);
  if (kind != LISTREF_LIVE || count == 0) return nullptr;
  const uint32_t wanted = value_stamp(value);
  return wanted && wanted != stamp ? nullptr : object;
}

// Stricter than live_id: entry stamps are never 0, so a value without a stamp fails here, and the
// object's serial has to match as well. Returns the id in the live table, which during a remap
// differs from the one in the value.
int32_t listref_validate(const Value* value) {
  ListRefEntry e;
  const int32_t id = live_id(value, &e);
  if (!id || value_stamp(value) != e.stamp ||
      static_cast<uint32_t>(ev_get_i32(value, 6)) != e.object->serial)
    return 0;
  return id;
}

ListValue* listref_create(Value* out, uint8_t type, int32_t count, const Value* fill) {
  // Cleared before anything can fail, so `out` refers to no list after an error. For the same
  // reason `fill` must not point to the same value as `out`.
  ev_clear_value(out);
  if (!st().tables_made) return nullptr;
  ListValue* object = evlist_new_object(type);
  if (!object) return nullptr;
  const int32_t id = make_entry(object, 0);
  if (!id) {
    delete object;
    return nullptr;
  }
  ev_set_typed(out, type, id);
  set_stamps(out, object, object->serial);
  if (count > 0 && object->resize(count, fill) != 0) {
    // Dropping the only count removes the entry and deletes the half-made object.
    listref_release(out);
    ev_clear_value(out);
    return nullptr;
  }
  return object;
}

int32_t listref_addref(const Value* value) {
  ListRefEntry e;
  const int32_t id = live_id(value, &e);
  // Refuses at the top of the range: wrapping to 0 would make get_entry treat a list in use as
  // dead.
  if (!id || e.count == UINT32_MAX) return -1;
  ++e.count;
  put_entry(id, e);
  return e.count;
}

int32_t listref_release(const Value* value) {
  ListRefEntry e;
  const int32_t id = live_id(value, &e);
  if (!id) return -1;
  // live_id only accepts counts above 0, so this cannot wrap.
  if (--e.count > 0) {
    put_entry(id, e);
    return e.count;
  }
  // The entry goes before the object, so that nothing the object's elements
  // release can reach it again. Objects whose last reference goes while one
  // is being destroyed wait in a chain, so that nesting costs no stack.
  free_owner_chain(e.owners);
  remove_ref_entry(id);
  e.object->next_dead = st().dead_objects;
  st().dead_objects = e.object;
  // An inner call only queues its object. If deleting A drops the last count on B, B is put in the
  // chain, 0 is returned, and the outer loop below deletes B next.
  if (st().destroying) return 0;
  st().destroying = true;
  while (ListValue* object = st().dead_objects) {
    // The link is read before the delete destroys it. The head is fetched anew on each pass, which
    // picks up objects queued by the previous delete.
    st().dead_objects = object->next_dead;
    delete object;
  }
  st().destroying = false;
  return 0;
}

MemBlockRef listref_print(const Value* value, int16_t use_defaults, uint32_t number_format) {
  ListValue* object = listref_resolve(value);
  if (!object) return nullptr;
  FlexBuffer out;
  if (!flex_init(&out, 256, 256)) return nullptr;
  object->print(&out, use_defaults, number_format);
  flex_append(&out, "", 1);
  int32_t size = 0;
  return flex_finish(&out, &size);
}

// Gives 0 both for an empty list and for a value that refers to no live list.
int32_t listref_count(const Value* value) {
  ListValue* object = listref_resolve(value);
  return object ? object->count() : 0;
}

namespace {

// Property lists and events are turned away here and served through prop_list, so using a function
// on the wrong sort of list ends in ERR_BAD_INDEX.
ListValue* simple_list(const Value* list) {
  if (list->type != VT_LIST && list->type != VT_RECT && list->type != VT_POINT) return nullptr;
  return listref_resolve(list);
}

PropList* prop_list(const Value* list) {
  if (list->type != VT_PROPLIST && list->type != VT_EVENT) return nullptr;
  return dynamic_cast<PropList*>(listref_resolve(list));
}

}  // namespace

int16_t listref_append(const Value* list, const Value* value) {
  ListValue* object = simple_list(list);
  return object ? object->append(value) : ERR_BAD_INDEX;
}

int16_t listref_get_at(const Value* list, int32_t index, Value* out) {
  ListValue* object = simple_list(list);
  return object ? object->get_at(index, out) : ERR_BAD_INDEX;
}

int16_t listref_set_at(const Value* list, int32_t index, const Value* value) {
  ListValue* object = simple_list(list);
  return object ? object->set_at(index, value) : ERR_BAD_INDEX;
}

int16_t listref_add_property(const Value* list, const Value* property, const Value* value) {
  PropList* object = prop_list(list);
  return object ? proplist_append_pair(object, property, value) : ERR_BAD_INDEX;
}

int16_t listref_get_property(const Value* list, const Value* property, Value* out) {
  PropList* object = prop_list(list);
  if (!object) return ERR_BAD_INDEX;
  // Properties and values are parallel lists counted from 1: the place where the property is found
  // is the place of its value, and 0 means it is absent.
  const int32_t index = object->find_value(property, 1, 0);
  return index ? object->values.get_at(index, out) : ERR_BAD_INDEX;
}

int16_t listref_set_property(const Value* list, const Value* property, const Value* value) {
  PropList* object = prop_list(list);
  if (!object) return ERR_BAD_INDEX;
  // An existing property has its value replaced in place; an absent one is appended as a new pair.
  const int32_t index = object->find_value(property, 1, 0);
  return index ? object->values.set_at(index, value)
               : proplist_append_pair(object, property, value);
}

int16_t listref_get_property_at(const Value* list, int32_t index, Value* out) {
  PropList* object = prop_list(list);
  return object ? object->get_at(index, out) : ERR_BAD_INDEX;
}

// Nothing is reported to the caller, even when no record could be made.
void listref_link_var(int16_t variable, const Value* list) {
  const ListOwner owner{LISTOWNER_VARIABLE, 0, static_cast<uint16_t>(variable)};
  listref_add_owner(&owner, list);
}

void listref_unlink_var(int16_t variable, const Value* list) {
  const ListOwner owner{LISTOWNER_VARIABLE, 0, static_cast<uint16_t>(variable)};
  listref_remove_owner(&owner, list);
}

int16_t listref_add_owner(const ListOwner* owner, const Value* list) {
  ListRefEntry e;
  const int32_t id = live_id(list, &e);
  if (!id) return ERR_BAD_INDEX;
  // Duplicates are allowed. An owner that holds the list twice has two records, and
  // listref_remove_owner takes away one per call.
  const int32_t head = add_owner_record(e.owners, *owner);
  if (!head) return ERR_BAD_INDEX;
  e.owners = head;
  put_entry(id, e);
  return 0;
}

int16_t listref_remove_owner(const ListOwner* owner, const Value* list) {
  ListRefEntry e;
  const int32_t id = live_id(list, &e);
  if (!id) return ERR_BAD_INDEX;
  uint8_t data[8];
  encode_owner(*owner, data);
  const int32_t record = slottab_find(&st().owners, e.owners, data);
  if (!record) return ERR_BAD_INDEX;
  // The removed record may have been the head, so the entry takes over the head that
  // slottab_remove reports, or 0 when no owner is left.
  e.owners = slottab_remove(&st().owners, record);
  put_entry(id, e);
  return 0;
}

// Returns the number of owners found even when it exceeds `room`, though only the first `room` are
// written; a call with `room` 0 just counts.
int32_t listref_owners(int32_t ref_id, ListOwner* out, int32_t room) {
  ListRefEntry e;
  if (!st().tables_made || !get_entry(ref_id, &e)) return 0;
  int32_t n = 0;
  uint8_t data[8];
  for (int32_t id = e.owners; id && n <= st().owners.capacity;) {
    const int32_t next = slottab_get(&st().owners, id, data);
    if (n < room) out[n] = decode_owner(data);
    ++n;
    id = next;
  }
  return n;
}

void listref_signal_change(int32_t ref_id) {
  if (st().tables_made) signal(ref_id);
}

// Tells whether putting `target` into `holder` would close a cycle, by climbing from `holder`
// through the lists that hold it. If 3 holds 2 and 2 holds 1, then asking for holder 1 and target
// 3 gives 1.
int16_t listref_held_by(int32_t holder, int32_t target) {
  if (holder == target) return 1;
  if (!st().tables_made) return 0;
  const uint32_t walk = begin_walk();
  if (!first_visit(holder, walk)) return 0;
  IdStack todo;
  // Running out of memory answers 1 here and below: an unfinished search cannot rule out a cycle,
  // so the cautious answer is given.
  if (!todo.push(holder)) return 1;
  uint8_t data[8];
  while (!todo.empty()) {
    for (int32_t record = first_owner(todo.pop()); record;) {
      // Steps to the next record before the `continue` below, which would otherwise read the same
      // record for ever.
      record = slottab_get(&st().owners, record, data);
      const ListOwner o = decode_owner(data);
      if (o.kind != LISTOWNER_LIST) continue;
      if (o.list == target) return 1;
      if (first_visit(o.list, walk) && !todo.push(o.list)) return 1;
    }
  }
  return 0;
}

// These marks are kept apart from the `visit` numbers, so the walks in this module do not disturb
// them.
void listref_clear_marks() {
  if (!st().tables_made) return;
  ListRefEntry e;
  for (int32_t id = st().ref_head; id;) {
    const int32_t next = slottab_get(&st().refs, id, &e);
    e.mark = 0;
    put_entry(id, e);
    id = next;
  }
}

void listref_set_mark(const Value* value, uint16_t mark) {
  ListRefEntry e;
  if (const int32_t id = live_id(value, &e)) {
    e.mark = mark;
    put_entry(id, e);
  }
}

uint16_t listref_get_mark(const Value* value) {
  ListRefEntry e;
  return live_id(value, &e) ? e.mark : 0;
}

// Takes an id of the live table, without the remap, and raises no count for the value it builds. A
// dead id leaves `out` cleared.
void listref_value_of(int32_t ref_id, Value* out) {
  ev_clear_value(out);
  ListRefEntry e;
  if (!st().tables_made || !get_entry(ref_id, &e)) return;
  ev_set_typed(out, e.object->type, ref_id);
  set_stamps(out, e.object, e.stamp);
}

MemBlockRef listref_save(const Value* value, int32_t* size) {
  *size = 0;
  ListRefEntry e;
  if (!live_id(value, &e)) return nullptr;
  ListValue* object = e.object;
  int32_t owner_count = 0;
  for (int32_t id = e.owners; id && owner_count <= st().owners.capacity; ++owner_count)
    id = slottab_next(&st().owners, id);
  const int32_t n = object->count();
  auto* coords = dynamic_cast<CoordList*>(object);
  auto* prop = dynamic_cast<PropList*>(object);
  // Coordinates take 4 bytes, other elements 16, and property lists store two lists. Three pairs
  // give 3 * 16 * 2 = 96 bytes.
  const int64_t expected = int64_t{n} * (coords ? 4 : 16) * (prop ? 2 : 1);
  FlexBuffer out;
  if (!flex_init(&out, static_cast<int32_t>(LISTREF_SAVE_HEADER + 8 * owner_count + expected), 256))
    return nullptr;
  uint8_t header[LISTREF_SAVE_HEADER];
  // The header is the type byte, then the owner bytes, the element count and the element bytes as
  // 32-bit numbers at offsets 1, 5 and 9. Owner records and elements follow in that order, and
  // listref_restore reads the same layout.
  header[0] = object->type;
  le32_put(header + 1, static_cast<uint32_t>(8 * owner_count));
  le32_put(header + 5, static_cast<uint32_t>(n));
  le32_put(header + 9, static_cast<uint32_t>(expected));
  flex_append(&out, header, sizeof header);
  uint8_t data[8];
  for (int32_t id = e.owners, k = 0; id && k < owner_count; ++k) {
    id = slottab_get(&st().owners, id, data);
    flex_append(&out, data, 8);
  }
  const int32_t element_start = out.used;
  bool ok = true;
  if (coords) {
    for (int32_t i = 0; i < n; ++i) {
      uint8_t word[4];
      le32_put(word, static_cast<uint32_t>(coords->coords[i]));
      flex_append(&out, word, 4);
    }
  } else if (LinearList* list = as_linear(object)) {
    auto put_all = [&](LinearList* from) {
      for (int32_t i = 1; i <= from->count(); ++i) {
        Value element;
        from->peek(i, &element);
        // One element that cannot be saved fails the whole list. Nested lists are written with
        // their current ids, which the remap translates after loading.
        ok = ok && saved_element_ok(reinterpret_cast<const uint8_t*>(&element));
        flex_append(&out, &element, sizeof element);
      }
    };
    put_all(list);
    if (prop) {
      // Restoring reads one count for both halves, so they must be equally long.
      ok = ok && prop->values.count() == n;
      put_all(&prop->values);
    }
  }
  // The header already states the element size, so a different number of bytes written makes the
  // block unusable.
  const bool whole = !out.failed && out.used - element_start == expected;
  MemBlockRef block = flex_finish(&out, size);
  if (ok && whole && block) return block;
  mem_free(block);
  *size = 0;
  return nullptr;
}

int16_t listref_begin_remap() {
  if (!st().tables_made) return ERR_NO_MEMORY;
  if (st().remap_on) slottab_free(&st().remap);
  // Cleared before the new table is made, so that a failure does not leave the flag set without a
  // table behind it.
  st().remap_on = false;
  if (!slottab_init(&st().remap, 6)) return ERR_NO_MEMORY;
  st().remap_on = true;
  st().remap_first = st().remap_last = 0;
  return 0;
}

int16_t listref_remap_active() { return st().remap_on ? 1 : 0; }

int16_t listref_map_add(int32_t old_id, int32_t new_id) {
  if (!st().remap_on) return ERR_GENERAL;
  uint8_t data[6];
  le16_put(data, kRemapKind);
  le32_put(data + 2, static_cast<uint32_t>(new_id));
  // A saved id that is already mapped gets its new target in place and keeps its position in the
  // chain.
  if (old_id >= 1 && old_id <= st().remap.capacity && slot_used(&st().remap, old_id))
    return slottab_update(&st().remap, old_id, data) ? 0 : ERR_GENERAL;
  if (!slottab_insert_at(&st().remap, st().remap_last, old_id, data)) return ERR_GENERAL;
  if (!st().remap_first) st().remap_first = old_id;
  st().remap_last = old_id;
  return 0;
}

// With no remap active the id passes through unchanged. With one active an unmapped id gives 0,
// because slottab_get returns data whose kind is not kRemapKind.
int32_t listref_map_id(int32_t id) {
  if (!st().remap_on) return id;
  uint8_t data[6];
  slottab_get(&st().remap, id, data);
  return le16_get(data) == kRemapKind ? static_cast<int32_t>(le32_get(data + 2)) : 0;
}

// All checks on the saved bytes come before the first allocation. The sizes must agree exactly: a
// VT_LIST of 3 needs 48 element bytes, a rectangle 16 and a point 8.
int16_t listref_restore(const uint8_t* saved, int32_t size, Value* value) {
  if (!st().remap_on || !saved || size < LISTREF_SAVE_HEADER) return ERR_GENERAL;
  const uint8_t type = saved[0];
  if (!ev_is_list_type(type) || type != value->type) return ERR_GENERAL;
  const uint32_t owner_size = le32_get(saved + 1), count = le32_get(saved + 5),
                 data_size = le32_get(saved + 9);
  // Added up in 64 bits, since three 32-bit sizes could wrap and appear to fit.
  if (owner_size % 8 != 0 || int64_t{LISTREF_SAVE_HEADER} + owner_size + data_size > int64_t{size})
    return ERR_GENERAL;
  uint64_t expected;
  if (type == VT_RECT || type == VT_POINT) {
    if (count != (type == VT_RECT ? 4u : 2u)) return ERR_GENERAL;
    expected = uint64_t{count} * 4;
  } else {
    if (count > static_cast<uint32_t>(EVLIST_MAX_COUNT)) return ERR_BAD_INDEX;
    expected = uint64_t{count} * 16 * (type == VT_LIST ? 1 : 2);
  }
  if (data_size != expected) return ERR_GENERAL;
  const int32_t old_id = ev_get_int(value);
  // Each saved id can be restored once per remap; a second list claiming the same id is refused.
  if (old_id < 1 || old_id > SLOTTAB_MAX || listref_map_id(old_id) != 0) return ERR_GENERAL;
  const uint8_t* owner_data = saved + LISTREF_SAVE_HEADER;
  for (uint32_t i = 0; i < owner_size; i += 8) {
    const ListOwner o = decode_owner(owner_data + i);
    if (o.kind != LISTOWNER_VARIABLE && o.kind != LISTOWNER_LIST) return ERR_GENERAL;
  }
  const uint8_t* element_data = owner_data + owner_size;
  if (type != VT_RECT && type != VT_POINT)
    for (uint64_t i = 0; i < expected; i += 16)
      if (!saved_element_ok(element_data + i)) return ERR_GENERAL;

  // From here on a failure is memory running out; the saved list then counts
  // as unreadable, and nothing made for it stays.
  ListValue* object = evlist_new_object(type);
  if (!object) return ERR_GENERAL;
  bool ok = true;
  if (auto* coords = dynamic_cast<CoordList*>(object)) {
    for (uint32_t i = 0; i < count; ++i)
      coords->coords[i] = static_cast<int32_t>(le32_get(element_data + 4 * i));
  } else {
    auto* list = as_linear(object);
    auto fill = [&](LinearList* into, const uint8_t* from) {
      for (uint32_t i = 0; i < count && ok; ++i) {
        Value element;
        std::memcpy(&element, from + 16 * i, sizeof element);
        element.reserved = 0;
        ok = wbs_append(&into->elements, &element) != 0;
      }
    };
    // The elements go in as saved, with nested lists still under their old ids, so the list is not
    // ready for use until listref_end_remap.
    fill(list, element_data);
    if (auto* prop = dynamic_cast<PropList*>(list)) fill(&prop->values, element_data + 16 * count);
  }
  int32_t owner_head = 0;
  // The first record becomes the head of the chain, and the later ones are linked behind it.
  for (uint32_t i = 0; i < owner_size && ok; i += 8) {
    const int32_t head = add_owner_record(owner_head, decode_owner(owner_data + i));
    ok = head != 0;
    if (ok) owner_head = head;
  }
  const int32_t new_id = ok ? make_entry(object, owner_head) : 0;
  if (!new_id) {
    free_owner_chain(owner_head);
    discard_restored(object);
    return ERR_GENERAL;
  }
  // The mapping comes last, so a failure has to undo the owner chain, the entry and the object
  // made above.
  if (listref_map_add(old_id, new_id) != 0) {
    free_owner_chain(owner_head);
    remove_ref_entry(new_id);
    discard_restored(object);
    return ERR_GENERAL;
  }
  // The value keeps its saved id and only the stamps change. live_id maps that id while the remap
  // is active.
  set_stamps(value, object, object->serial);
  return 0;
}

namespace {

// Calls `f` with the new id of every restored list, in the remap chain's
// order.
template <typename F>
void for_each_restored(F f) {
  uint8_t data[6];
  for (int32_t old = st().remap_first, steps = 0; old && steps <= st().remap.capacity; ++steps) {
    // Read before the call, so `f` works on the new id while the step through the chain is already
    // settled.
    const int32_t next = slottab_get(&st().remap, old, data);
    f(static_cast<int32_t>(le32_get(data + 2)));
    old = next;
  }
}

// Drops the list owner records of a restored list: the nesting itself tells
// who holds it.
void drop_list_owners(int32_t id) {
  ListRefEntry e;
  if (!get_entry(id, &e)) return;
  uint8_t data[8];
  for (int32_t record = e.owners, steps = 0; record && steps <= st().owners.capacity; ++steps) {
    // The next id must be read before slottab_remove wipes the record.
    const int32_t next = slottab_get(&st().owners, record, data);
    if (decode_owner(data).kind != LISTOWNER_VARIABLE) {
      const int32_t first = slottab_remove(&st().owners, record);
      // Records before the head are gone by now, so `first` is the next survivor. From list,
      // variable, list, the head moves to the variable and stays there when the last record goes.
      if (record == e.owners) e.owners = first;
    }
    record = next;
  }
  put_entry(id, e);
}

// Records the restored list as the holder of each list nested in it; a
// nested list whose record cannot be made is cut off, since a holder the
// cycle check cannot see could let a list into itself.
void record_holder(int32_t id) {
  ListRefEntry e;
  if (!get_entry(id, &e)) return;
  for (int32_t half = 0; half < 2; ++half) {
    LinearList* list = element_list(e.object, half);
    if (!list) continue;
    Value element;
    for (int32_t index = 1; list->next_nested(&index, &element); ++index) {
      ListRefEntry t;
      const int32_t target = ev_get_int(&element);
      if (!get_entry(target, &t)) continue;
      // One record is made per occurrence, so a list nested twice in the same holder gets two
      // records.
      const int32_t head = add_owner_record(t.owners, ListOwner{LISTOWNER_LIST, id, 0});
      if (head) {
        t.owners = head;
        put_entry(target, t);
      } else {
        cut_element(list, index, element.type);
      }
    }
  }
}

}  // namespace

void listref_end_remap() {
  if (!st().remap_on) return;
  // The order of the three passes matters. Every list must be translated before cycles can be
  // followed by new ids, and holders are recorded last so that no record is made for an element
  // that was cut.
  for_each_restored([](int32_t id) {
    ListRefEntry e;
    if (!get_entry(id, &e)) return;
    drop_list_owners(id);
    if (LinearList* list = as_linear(e.object)) {
      translate_elements(list);
      if (auto* prop = dynamic_cast<PropList*>(list)) translate_elements(&prop->values);
    }
  });
  // Two numbers in a row, so the marks differ from each other and from those of earlier walks.
  const uint32_t on_path = begin_walk(), done = begin_walk();
  for_each_restored([&](int32_t id) { break_cycles(id, on_path, done); });
  for_each_restored(record_holder);
  slottab_free(&st().remap);
  // From here listref_map_id returns ids unchanged, so saved ids held elsewhere must be translated
  // before this call.
  st().remap_on = false;
  st().remap_first = st().remap_last = 0;
}
