// List values: linear lists [a, b], property lists [#p:v], the property
// lists of plug-in events, rects rect(l, t, r, b) and points point(x, y).
// A list value (types 5-9) holds a reference id; the object is one of the
// classes below, shared by every value that refers to it and owned by the
// list reference table (expr/listref.h). Indexes are 1-based; a list holds
// at most 32767 elements.
//
// The virtual operations, in the order of the class's operation table:
// print, print items, print item, find value, set at, store at, get at,
// count, resize, sort, sorted add, insert at, append, delete at, next nested
// element. Operations answer 0 or an error: ERR_BAD_INDEX for a bad index, a
// full list, a cycle or an operation the class does not have; ERR_NO_MEMORY
// when the elements cannot grow. A failed operation leaves the list as it
// was. A linear list keeps its recorded sort order after a store at a
// position only while that order still holds, so finding by halves stays
// right whoever stores.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "core/mem/wbs.h"
#include "expr/value.h"

constexpr int32_t EVLIST_MAX_COUNT = 32767;
// Punctuation strings: string EVLIST_STR_PUNCT + index.
constexpr int16_t EVLIST_STR_PUNCT = 8048;
enum : uint16_t {
  EVLIST_OPEN = 0,       // "["
  EVLIST_CLOSE = 1,      // "]"
  EVLIST_COMMA = 2,      // ", "
  EVLIST_COLON = 3,      // ":"
  EVLIST_RECT_OPEN = 4,  // "rect("
  EVLIST_PAREN = 5,      // ")"
  EVLIST_POINT_OPEN = 6  // "point("
};
// Sort orders.
constexpr uint16_t EVLIST_UNSORTED = 0;
constexpr uint16_t EVLIST_ASCENDING = 1;
constexpr uint16_t EVLIST_DESCENDING = 2;

class ListValue {
 public:
  explicit ListValue(uint8_t type);
  virtual ~ListValue() = default;
  ListValue(const ListValue&) = delete;
  ListValue& operator=(const ListValue&) = delete;

  // Appends the printed text (open, items, close) to the buffer; numbers by
  // the number format, or the default formats with use-defaults.
  virtual void print(FlexBuffer* out, int16_t use_defaults, uint32_t number_format);
  virtual void print_items(FlexBuffer* out, int16_t use_defaults, uint32_t number_format);
  virtual void print_item(FlexBuffer* out, int32_t index, int16_t separator_wanted,
                          int16_t use_defaults, uint32_t number_format);
  // Index of the first element equal to the value within from..to (to 0 or
  // beyond the count: the count); 0 when none.
  virtual int32_t find_value(const Value* value, int32_t from, int32_t to) = 0;
  // Stores a copy; beyond the count an insert at that index.
  virtual int16_t set_at(int32_t index, const Value* value) = 0;
  // Takes the value over without copying, without the cycle check and the
  // owner record; `*stored` is 1 when it was taken.
  virtual int16_t store_at(int32_t index, const Value* value, int16_t* stored) = 0;
  // A copy of the element.
  virtual int16_t get_at(int32_t index, Value* out) = 0;
  virtual int32_t count() = 0;
  // The count made `count`, new elements copies of the fill (integer 0 for
  // none).
  virtual int16_t resize(int32_t count, const Value* fill);
  virtual int16_t sort(uint16_t order);
  // The index of the new element, 0 when it could not be added.
  virtual int32_t sorted_add(const Value* value);
  virtual int16_t insert_at(int32_t index, const Value* value);
  virtual int16_t append(const Value* value);
  virtual int16_t delete_at(int32_t index);
  // From `*index` on, the first element that is a list value, copied out
  // without a reference; `*index` left on it. 1 while the index lies within
  // the list.
  virtual int16_t next_nested(int32_t* index, Value* out);

  uint8_t type;
  int32_t ref_id = 0;              // the reference id (a property list's values too)
  uint32_t serial = 0;             // the stamp that the values of this object carry
  uint16_t punct[3];               // open, close, separator
  uint16_t word = 0;               // sort order of a linear list, coordinate count
  ListValue* next_dead = nullptr;  // the chain of objects waiting to be destroyed
};

class LinearList : public ListValue {
 public:
  explicit LinearList(uint8_t type = VT_LIST);
  ~LinearList() override;
  int32_t find_value(const Value* value, int32_t from, int32_t to) override;
  int16_t set_at(int32_t index, const Value* value) override;
  int16_t store_at(int32_t index, const Value* value, int16_t* stored) override;
  int16_t get_at(int32_t index, Value* out) override;
  int32_t count() override;
  int16_t resize(int32_t count, const Value* fill) override;
  int16_t sort(uint16_t order) override;
  int32_t sorted_add(const Value* value) override;
  int16_t insert_at(int32_t index, const Value* value) override;
  int16_t append(const Value* value) override;
  int16_t delete_at(int32_t index) override;
  int16_t next_nested(int32_t* index, Value* out) override;

  bool valid() const { return wbs_is_valid(&elements); }
  // The element itself (no copy); false outside 1..count.
  bool peek(int32_t index, Value* out) const;
  // Frees every element, last first (the destructor's work).
  void destroy_elements();
  // Applies a permutation: element i takes the old element order[i] (0-based).
  void permute(int32_t* order, int32_t n);
  // 1-based positions in sort order, in a new block (null when memory ran
  // out or there is nothing to sort).
  int32_t* sorted_positions(uint16_t order);

  BlockArray elements;
};

class PropList : public LinearList {
 public:
  explicit PropList(uint8_t type = VT_PROPLIST);
  ~PropList() override;
  void print_items(FlexBuffer* out, int16_t use_defaults, uint32_t number_format) override;
  int16_t resize(int32_t count, const Value* fill) override;
  int16_t sort(uint16_t order) override;
  int16_t delete_at(int32_t index) override;

  LinearList values;
};

class EventList : public PropList {
 public:
  EventList() : PropList(VT_EVENT) {}
};

class CoordList : public ListValue {
 public:
  CoordList(uint8_t type, uint16_t count);
  int32_t find_value(const Value* value, int32_t from, int32_t to) override;
  int16_t set_at(int32_t index, const Value* value) override;
  int16_t store_at(int32_t index, const Value* value, int16_t* stored) override;
  int16_t get_at(int32_t index, Value* out) override;
  int32_t count() override;

  int32_t coords[4] = {0, 0, 0, 0};
};

class RectValue : public CoordList {
 public:
  RectValue() : CoordList(VT_RECT, 4) {}
};

class PointValue : public CoordList {
 public:
  PointValue() : CoordList(VT_POINT, 2) {}
};

// A new object of a list type, empty (null for another type or no memory).
ListValue* evlist_new_object(uint8_t type);
// Order of values for sorting, sorted insertion and finding: -1, 0, 1.
int16_t evlist_compare_values(const Value* a, const Value* b);
// The element compare of the element arrays.
int16_t evlist_compare_elements(const void* a, const void* b, int16_t kind, int16_t offset);
// 1 when storing the list value into `list` would put a list inside itself.
int16_t evlist_would_cycle(ListValue* list, const Value* value);

// Pair operations of property lists: the property's operation, then the
// value's at the same index; the property's is undone when the value's fails.
int16_t proplist_set_pair_at(PropList* list, int32_t index, const Value* property,
                             const Value* value);
int16_t proplist_get_pair_at(PropList* list, int32_t index, Value* property, Value* value);
int32_t proplist_sorted_add_pair(PropList* list, const Value* property, const Value* value);
int16_t proplist_insert_pair_at(PropList* list, int32_t index, const Value* property,
                                const Value* value);
int16_t proplist_append_pair(PropList* list, const Value* property, const Value* value);
int16_t proplist_delete_at(PropList* list, int32_t index);

// Coordinates of rects and points; the setters signal the change.
void evlist_get_rect(ListValue* object, int32_t* left, int32_t* top, int32_t* right,
                     int32_t* bottom);
void evlist_set_rect(ListValue* object, int32_t left, int32_t top, int32_t right, int32_t bottom);
void evlist_get_point(ListValue* object, int32_t* x, int32_t* y);
void evlist_set_point(ListValue* object, int32_t x, int32_t y);
