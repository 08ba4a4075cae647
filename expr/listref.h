// List references: the table that owns every list object, counts its
// references and destroys it when the last one goes; the owner table that
// records who holds each list (variables, other lists); the remap table that
// exists while saved lists are read back; and the saved form of a list.
//
// A list value holds a reference id and a stamp: the generation of its
// entry, a number no other entry had. A value with a stamp is live only
// while its entry keeps that stamp, so a copy of a list that was freed does
// not reach a list that took its entry later; a value made from an id alone
// (stamp 0) is taken by its id.
//
// Saved list, little-endian:
//   0  ValueType (5-9)
//   1  u32 size of the owner records
//   5  u32 element count (coordinates for rect and point)
//   9  u32 size of the element data
//  13  owner records, 8 bytes each: u16 kind (1 variable, 2 list), int32
//      holding list id, u16 variable id
//   .. element data: four or two int32 coordinates, or count 16-byte values
//      (a property list its properties, then its values). Saved elements hold
//      no pointer: texts inline or in records, lists by reference id.
// A restore refuses any other element and checks every count and size
// against the saved bytes before it allocates, and the end of the remap
// cuts a nesting that would lead back to a list on its own walk, so damaged
// user records make no cycle.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "expr/list.h"
#include "expr/value.h"

// SlotTable: entries with 1-based ids in one block, {int32 next, int32
// previous, data}, linked into chains; free entries form the free list. An
// entry is in use when the first 16-bit word of its data is nonzero.
struct SlotTable {
  MemBlockRef block;
  int32_t capacity;
  int32_t free_head;
  int32_t data_size;
  int32_t entry_size;
};
constexpr int32_t SLOTTAB_GROW = 128;
constexpr int32_t SLOTTAB_MAX = 32768;

int16_t slottab_init(SlotTable* table, int32_t data_size);  // 1/0
void slottab_free(SlotTable* table);
// 1/0: room for at least `capacity` entries.
int16_t slottab_reserve(SlotTable* table, int32_t capacity);
// The new entry's id, linked after `after` (0: a chain of its own); 0 when
// the table is full.
int32_t slottab_insert(SlotTable* table, int32_t after, const void* data);
// 1/0: places the data in that very free entry.
int16_t slottab_insert_at(SlotTable* table, int32_t after, int32_t id, const void* data);
// The next id of the chain; zero data and 0 for an invalid id.
int32_t slottab_get(const SlotTable* table, int32_t id, void* out);
int32_t slottab_next(const SlotTable* table, int32_t id);
// The first entry of the chain from `first` whose data equals `data`.
int32_t slottab_find(const SlotTable* table, int32_t first, const void* data);
// 1/0: rewrites the data when its first word matches the entry's.
int16_t slottab_update(SlotTable* table, int32_t id, const void* data);
// The first id of the rest of the chain; the entry is zeroed and freed.
int32_t slottab_remove(SlotTable* table, int32_t id);

// An entry of the reference table (in memory only).
constexpr uint16_t LISTREF_LIVE = 3;
struct ListRefEntry {
  uint16_t kind;  // LISTREF_LIVE
  ListValue* object;
  uint32_t stamp;  // the entry's generation
  int32_t owners;  // first record of the owner chain, 0 when none
  uint32_t count;  // references (32 bits, so that no count saturates)
  uint16_t mark;   // free for the caller
  uint32_t visit;  // the walk that last reached the entry
};

// An owner record.
constexpr uint16_t LISTOWNER_VARIABLE = 1;
constexpr uint16_t LISTOWNER_LIST = 2;
struct ListOwner {
  uint16_t kind;
  int32_t list;       // the holding list (LISTOWNER_LIST)
  uint16_t variable;  // the holding variable (LISTOWNER_VARIABLE)
};

constexpr int32_t LISTREF_SAVE_HEADER = 13;

int16_t listref_init();  // 1, or 0 when the tables cannot be made
void listref_term();
// The module as at start-up: the tables and every list object still in
// them freed, the generations counted from the start again (so no value
// made before may be used after).
void listref_reset();

// 1 when the value refers to a live entry (the id translated while a remap
// is active).
int16_t listref_lookup(const Value* value, ListRefEntry* out);
ListValue* listref_resolve(const Value* value);
// The reference id when the entry's stamp equals the value's, else 0.
int32_t listref_validate(const Value* value);
// A new object of the type with `count` copies of the fill, and a value of
// one reference to it; null when memory ran out.
ListValue* listref_create(Value* out, uint8_t type, int32_t count, const Value* fill);
// The new count, -1 when not live.
int32_t listref_addref(const Value* value);
// The remaining count, -1 when not live; at 0 the object is destroyed.
int32_t listref_release(const Value* value);
// A new block with the printed text, null on failure.
MemBlockRef listref_print(const Value* value, int16_t use_defaults, uint32_t number_format);
int32_t listref_count(const Value* value);
// Linear lists, rects and points (ERR_BAD_INDEX for other types and stale
// references).
int16_t listref_append(const Value* list, const Value* value);
int16_t listref_get_at(const Value* list, int32_t index, Value* out);
int16_t listref_set_at(const Value* list, int32_t index, const Value* value);
// Property lists and events.
int16_t listref_add_property(const Value* list, const Value* property, const Value* value);
int16_t listref_get_property(const Value* list, const Value* property, Value* out);
int16_t listref_set_property(const Value* list, const Value* property, const Value* value);
int16_t listref_get_property_at(const Value* list, int32_t index, Value* out);
// Owner records.
void listref_link_var(int16_t variable, const Value* list);
void listref_unlink_var(int16_t variable, const Value* list);
int16_t listref_add_owner(const ListOwner* owner, const Value* list);     // 0 or 8004
int16_t listref_remove_owner(const ListOwner* owner, const Value* list);  // 0 or 8004
// The owner records of a list, by reference id: the number of records, the
// first `room` of them copied out.
int32_t listref_owners(int32_t ref_id, ListOwner* out, int32_t room);
// Signals the variables that hold the list, at any depth of nesting; each
// holding list is visited once, so shared nesting costs no more than its size.
void listref_signal_change(int32_t ref_id);
// 1 when `holder` is `target` or is held by it through list owner records at
// any depth (also when out of memory leaves that open), else 0.
int16_t listref_held_by(int32_t holder, int32_t target);
void listref_clear_marks();
void listref_set_mark(const Value* value, uint16_t mark);
uint16_t listref_get_mark(const Value* value);
// The value of a reference to a live object, by its id (for the lists'
// own bookkeeping).
void listref_value_of(int32_t ref_id, Value* out);
// Saving and restoring.
MemBlockRef listref_save(const Value* value, int32_t* size);
int16_t listref_begin_remap();  // 0 or 12
// 0, ERR_GENERAL (also when memory ran out: nothing is then left behind) or
// ERR_BAD_INDEX; the value comes with its type and old id and gets the new
// object's stamp (its id stays the old one).
int16_t listref_restore(const uint8_t* saved, int32_t size, Value* value);
int16_t listref_map_add(int32_t old_id, int32_t new_id);
int32_t listref_map_id(int32_t id);
int16_t listref_remap_active();
// Translates the nested references of the restored lists, cuts what would
// make a cycle, and rebuilds their list owner records from the nesting as it
// really is (saved ones may be damaged); then frees the remap table.
void listref_end_remap();
