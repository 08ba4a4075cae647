/*
 * Holds the language's list values: growable arrays of elements, property lists made of two such
 * arrays, and rects and points as fixed integer coordinates. Stores through insert_at and set_at
 * in a LinearList copy the value, record the list as holder of a nested list, test the sort mark
 * in `word` again and signal the change. A PropList keeps properties in its own array and their
 * values in `values`, paired by index; the proplist_ functions change both and undo the first step
 * when the second fails. Sorting, sorted insertion and finding in linear lists share one order,
 * evlist_compare_values.
 */
#include "expr/list.h"

#include <cstring>
#include <new>

#include "core/mem/err.h"
#include "core/mem/sort.h"
#include "core/text/strl.h"
#include "engine/services.h"
#include "expr/listref.h"

namespace {

// Lists print inside lists; a depth no list made by the language reaches
// stops a walk that a damaged list could make endless.
constexpr int kMaxDepth = 1000;
// Counts the print calls now open, over all lists together, since a nested list is printed by a
// new call to print from print_value.
int print_depth = 0;

// The types whose elements can themselves be lists. Rects and points hold plain integers, so they
// can never close a cycle and need no cycle check.
bool is_container_type(uint8_t type) {
  return type == VT_LIST || type == VT_PROPLIST || type == VT_EVENT;
}

// Names the holder by its reference id and not by its address, so the properties and the values of
// one property list, which share an id, are recorded under the same holder.
ListOwner holder_record(const ListValue* list) {
  return ListOwner{LISTOWNER_LIST, list->ref_id, 0};
}

// Called once the element is in the array. Each record made here needs a matching remove_holder
// when the element leaves, or the table would go on counting this list as a holder.
void add_holder(const ListValue* list, const Value* element) {
  if (!ev_is_list_type(element->type)) return;
  const ListOwner owner = holder_record(list);
  listref_add_owner(&owner, element);
}

void remove_holder(const ListValue* list, const Value* element) {
  if (!ev_is_list_type(element->type)) return;
  const ListOwner owner = holder_record(list);
  listref_remove_owner(&owner, element);
}

void put_text(FlexBuffer* out, const char* text) {
  flex_append(out, text, static_cast<int32_t>(std::strlen(text)));
}

// The marks come from the string table; 16 bytes hold the longest of those listed, "point(", with
// its NUL.
void put_punct(FlexBuffer* out, uint16_t index) {
  char text[16];
  strl_load_string(text, sizeof text, EVLIST_STR_PUNCT, index);
  put_text(out, text);
}

// Prints one value as an element: strings in double quotes, lists by
// themselves, anything else converted with the number format.
void print_value(FlexBuffer* out, const Value* element, int16_t use_defaults,
                 uint32_t number_format) {
  if (element->type == VT_STRING) {
    const char* text = exvar_lock_data(element);
    put_text(out, "\"");
    put_text(out, text ? text : "");
    put_text(out, "\"");
    exvar_unlock_data(element);
  } else if (ev_is_list_type(element->type)) {
    if (ListValue* nested = listref_resolve(element))
      nested->print(out, use_defaults, number_format);
  } else {
    // The conversion works on a local Value, so the element in the list keeps its type; the text
    // it yields is freed here.
    Value text = *element;
    ev_convert_fmt(&text, VT_STRING, number_format, use_defaults);
    const char* p = exvar_lock_data(&text);
    put_text(out, p ? p : "");
    exvar_unlock_data(&text);
    ev_free_value(&text);
  }
}

struct SortContext {
  LinearList* list;
  int16_t sign;
};

// Compares two list positions by the elements found there, so the sort moves 4-byte numbers and
// leaves the elements in place until permute. The sign -1 turns the order round for a descending
// sort.
int16_t compare_positions(const void* a, const void* b, void* context) {
  auto* c = static_cast<SortContext*>(context);
  Value va, vb;
  int32_t ia, ib;
  std::memcpy(&ia, a, 4);
  std::memcpy(&ib, b, 4);
  c->list->peek(ia, &va);
  c->list->peek(ib, &vb);
  return static_cast<int16_t>(c->sign * evlist_compare_values(&va, &vb));
}

int16_t number_order(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// A value that is neither real nor integer counts as 0.0, so in the number order it equals the
// integer 0.
double number_of(const Value* v) {
  return v->type == VT_REAL ? ev_get_real(v) : (v->type == VT_INTEGER ? ev_get_int(v) : 0.0);
}

// The text of a string, or of a symbol as "#name", or of a number, for the
// string order.
void text_value(const Value* v, Value* out) {
  // A string is passed on as it is and still belongs to the caller's value, so the result must not
  // be freed. For other types the result is a converted text that the caller must free;
  // evlist_compare_values tells the two apart by the source type.
  if (v->type == VT_STRING) {
    *out = *v;
    return;
  }
  *out = *v;
  ev_convert(out, VT_STRING);
}

// A list claims a sort order (which finding relies on) only while it holds:
// after a store at a position of a list that was `count` long before, the
// elements from that position (or the old end, where a gap was filled) to
// the one after it are checked against their neighbours.
void keep_order_true(LinearList* list, int32_t position, int32_t count) {
  if (list->word != EVLIST_ASCENDING && list->word != EVLIST_DESCENDING) return;
  const int16_t sign = list->word == EVLIST_ASCENDING ? 1 : -1;
  // Example: an insert at 6 into 3 elements fills 4 and 5 with 0 and leaves 6 elements. Then first
  // is 4 and last is 6, so the pairs 3-4, 4-5 and 5-6 are checked. An insert at 2 into 5 elements
  // checks only 1-2 and 2-3.
  const int32_t first = position < count + 1 ? position : count + 1;
  const int32_t last = position + 1 < list->count() ? position + 1 : list->count();
  Value before, after;
  for (int32_t i = first > 2 ? first : 2; i <= last; ++i) {
    if (!list->peek(i - 1, &before) || !list->peek(i, &after)) continue;
    // Equal neighbours keep the order; only a pair the wrong way round clears the mark. After that
    // find_value searches one by one.
    if (sign * evlist_compare_values(&before, &after) > 0) {
      list->word = EVLIST_UNSORTED;
      return;
    }
  }
}

}  // namespace

// --- ListValue --------------------------------------------------------------

ListValue::ListValue(uint8_t t) : type(t) {
  // print writes the first mark before the items and the second after them; print_item writes the
  // third after an element when a separator is wanted.
  switch (t) {
    case VT_RECT:
      punct[0] = EVLIST_RECT_OPEN, punct[1] = EVLIST_PAREN, punct[2] = EVLIST_COMMA;
      break;
    case VT_POINT:
      punct[0] = EVLIST_POINT_OPEN, punct[1] = EVLIST_PAREN, punct[2] = EVLIST_COMMA;
      break;
    case VT_PROPLIST:
    case VT_EVENT:
      punct[0] = EVLIST_OPEN, punct[1] = EVLIST_CLOSE, punct[2] = EVLIST_COLON;
      break;
    default:
      punct[0] = EVLIST_OPEN, punct[1] = EVLIST_CLOSE, punct[2] = EVLIST_COMMA;
      break;
  }
}

void ListValue::print(FlexBuffer* out, int16_t use_defaults, uint32_t number_format) {
  // The return comes before the counter is raised, so the counter stays balanced; a list nested
  // too deep adds no text at all, not even its brackets.
  if (print_depth >= kMaxDepth) return;
  ++print_depth;
  put_punct(out, punct[0]);
  print_items(out, use_defaults, number_format);
  put_punct(out, punct[1]);
  --print_depth;
}

void ListValue::print_items(FlexBuffer* out, int16_t use_defaults, uint32_t number_format) {
  const int32_t n = count();
  for (int32_t i = 1; i <= n; ++i) print_item(out, i, i < n, use_defaults, number_format);
}

void ListValue::print_item(FlexBuffer* out, int32_t index, int16_t separator_wanted,
                           int16_t use_defaults, uint32_t number_format) {
  Value element;
  ev_clear_value(&element);
  // peek hands out the stored element itself, which must not be freed here, while get_at answers a
  // copy that must be. An element that cannot be read prints as nothing, but its separator is
  // still written.
  if (auto* linear = dynamic_cast<LinearList*>(this)) {
    if (linear->peek(index, &element)) print_value(out, &element, use_defaults, number_format);
  } else if (get_at(index, &element) == 0) {
    print_value(out, &element, use_defaults, number_format);
    ev_free_value(&element);
  }
  if (separator_wanted) put_punct(out, punct[2]);
}

int16_t ListValue::resize(int32_t, const Value*) { return 0; }
int16_t ListValue::sort(uint16_t) { return 0; }
int32_t ListValue::sorted_add(const Value*) { return 0; }
int16_t ListValue::insert_at(int32_t, const Value*) { return ERR_BAD_INDEX; }
int16_t ListValue::append(const Value*) { return ERR_BAD_INDEX; }
int16_t ListValue::delete_at(int32_t) { return ERR_BAD_INDEX; }
int16_t ListValue::next_nested(int32_t*, Value*) { return 0; }

// --- LinearList -------------------------------------------------------------

LinearList::LinearList(uint8_t t) : ListValue(t) {
  wbs_create(&elements, sizeof(Value), evlist_compare_elements);
}

LinearList::~LinearList() { destroy_elements(); }

void LinearList::destroy_elements() {
  if (!valid()) return;
  // Going from the last element down, no delete has to move others. Each element is taken out of
  // the array before it is freed, so the array never holds a freed value.
  for (int32_t i = wbs_count(&elements); i >= 1; --i) {
    Value element;
    wbs_get(&elements, i, &element);
    wbs_delete(&elements, i);
    remove_holder(this, &element);
    ev_free_value(&element);
  }
  wbs_free(&elements);
}

bool LinearList::peek(int32_t index, Value* out) const {
  return valid() && wbs_get(&elements, index, out) != 0;
}

int32_t LinearList::count() { return valid() ? wbs_count(&elements) : 0; }

int32_t LinearList::find_value(const Value* value, int32_t from, int32_t to) {
  const int32_t n = count();
  if (from < 1) from = 1;
  if (to <= 0 || to > n) to = n;
  if (from > to) return 0;
  Value element;
  // Halving needs the whole range from element 1, because the step back to the first equal element
  // could otherwise pass below `from`. Any other start is searched one by one.
  if ((word == EVLIST_ASCENDING || word == EVLIST_DESCENDING) && from == 1) {
    const int16_t sign = word == EVLIST_ASCENDING ? 1 : -1;
    int32_t low = 1, high = to, found = 0;
    while (low <= high) {
      const int32_t mid = low + (high - low) / 2;
      peek(mid, &element);
      const int16_t order = static_cast<int16_t>(sign * evlist_compare_values(value, &element));
      if (order == 0) {
        found = mid;
        break;
      }
      if (order < 0)
        high = mid - 1;
      else
        low = mid + 1;
    }
    // Halving may land on any of several equal elements. In [5, 5, 5, 9] a search for 5 hits
    // position 2 first, and this loop steps back to 1.
    while (found > 1 && peek(found - 1, &element) && evlist_compare_values(value, &element) == 0)
      --found;
    return found;
  }
  for (int32_t i = from; i <= to; ++i)
    if (peek(i, &element) && evlist_compare_values(&element, value) == 0) return i;
  return 0;
}

int16_t LinearList::insert_at(int32_t index, const Value* value) {
  const int32_t n = count();
  // With the index and the old count both limited, the list cannot pass 32767 elements even when a
  // gap is filled.
  if (!valid() || index < 1 || index > EVLIST_MAX_COUNT || n >= EVLIST_MAX_COUNT)
    return ERR_BAD_INDEX;
  if (is_container_type(value->type) && evlist_would_cycle(this, value)) return ERR_BAD_INDEX;
  // The copy is made before the array is touched, so a failed copy leaves the list unchanged.
  Value copy;
  ev_clear_value(&copy);
  if (int16_t error = ev_copy_value(&copy, value)) {
    if (error == ERR_NO_MEMORY) ev_free_value(&copy);
    return error;
  }
  // A gap before the index is filled with integer 0 elements.
  const int32_t gap = index > n + 1 ? index - 1 - n : 0;
  // Example: with 3 elements and index 6 the gap is 2, so positions 4 and 5 become 0 and the value
  // then goes in at 6.
  Value zero;
  ev_set_integer(&zero, 0);
  if (gap && !wbs_append_n(&elements, gap, &zero)) {
    ev_free_value(&copy);
    return ERR_NO_MEMORY;
  }
  if (!wbs_insert(&elements, index, &copy)) {
    // Takes the filler back out. Each delete moves the next filler down to n + 1, so the same
    // position is deleted every time.
    for (int32_t i = 0; i < gap; ++i) wbs_delete(&elements, n + 1);
    ev_free_value(&copy);
    return ERR_NO_MEMORY;
  }
  add_holder(this, &copy);
  keep_order_true(this, index, n);
  listref_signal_change(ref_id);
  return 0;
}

int16_t LinearList::append(const Value* value) {
  const int16_t result = insert_at(count() + 1, value);
  // An append drops the sort mark even when the new element happens to fit the order, whereas
  // insert_at at the same position keeps it.
  if (result == 0) word = EVLIST_UNSORTED;
  return result;
}

int16_t LinearList::set_at(int32_t index, const Value* value) {
  const int32_t n = count();
  // A full list refuses only growing: its elements can still be replaced.
  if (!valid() || index < 1 || index > EVLIST_MAX_COUNT) return ERR_BAD_INDEX;
  if (index > n) return insert_at(index, value);
  Value old;
  peek(index, &old);
  // Storing an equal value changes nothing, so there is no change signal and the sort mark stays.
  if (ev_values_equal(&old, value)) return 0;
  if (is_container_type(value->type) && evlist_would_cycle(this, value)) return ERR_BAD_INDEX;
  Value copy;
  ev_clear_value(&copy);
  if (int16_t error = ev_copy_value(&copy, value)) {
    if (error == ERR_NO_MEMORY) ev_free_value(&copy);
    return error;
  }
  wbs_put(&elements, index, &copy);
  add_holder(this, &copy);
  remove_holder(this, &old);
  keep_order_true(this, index, n);
  listref_signal_change(ref_id);
  // The old element is freed last, once the new one is in its slot and both holder records are up
  // to date.
  ev_free_value(&old);
  return 0;
}

// Puts the caller's Value straight into the array, so after success the list owns its data and the
// caller must not free it. On an error `*stored` is 0 and the value still belongs to the caller.
int16_t LinearList::store_at(int32_t index, const Value* value, int16_t* stored) {
  if (stored) *stored = 0;
  const int32_t n = count();
  if (!valid() || index < 1 || index > EVLIST_MAX_COUNT) return ERR_BAD_INDEX;
  if (index <= n) {
    Value old;
    peek(index, &old);
    wbs_put(&elements, index, value);
    ev_free_value(&old);
  } else {
    if (n >= EVLIST_MAX_COUNT) return ERR_BAD_INDEX;
    const int32_t gap = index - 1 - n;
    Value zero;
    ev_set_integer(&zero, 0);
    if (gap && !wbs_append_n(&elements, gap, &zero)) return ERR_NO_MEMORY;
    if (!wbs_insert(&elements, index, value)) {
      for (int32_t i = 0; i < gap; ++i) wbs_delete(&elements, n + 1);
      return ERR_NO_MEMORY;
    }
  }
  if (stored) *stored = 1;
  return 0;
}

int16_t LinearList::get_at(int32_t index, Value* out) {
  Value element;
  if (!peek(index, &element)) return ERR_BAD_INDEX;
  return ev_copy_value(out, &element);
}

// Works through the virtual delete_at and insert_at, one element at a time. On a property list the
// shrinking loop therefore calls PropList::delete_at, which drops the paired values as well.
int16_t LinearList::resize(int32_t n, const Value* fill) {
  if (!valid() || n < 0 || n > EVLIST_MAX_COUNT) return ERR_BAD_INDEX;
  Value zero;
  ev_set_integer(&zero, 0);
  if (!fill) fill = &zero;
  while (count() > n)
    if (int16_t error = delete_at(count())) return error;
  while (count() < n)
    if (int16_t error = insert_at(count() + 1, fill)) return error;
  return 0;
}

// For [30, 10, 20] ascending the answer is {2, 3, 1}: the smallest element is at 2, then 3, then
// 1. Null also stands for an empty list, so sort tests the count first and can then take null as
// lack of memory. The caller frees the block.
int32_t* LinearList::sorted_positions(uint16_t order) {
  const int32_t n = count();
  if (n < 1) return nullptr;
  auto* positions = reinterpret_cast<int32_t*>(mem_alloc(n * 4, 0));
  if (!positions) return nullptr;
  for (int32_t i = 0; i < n; ++i) positions[i] = i + 1;
  SortContext context{this, static_cast<int16_t>(order == EVLIST_DESCENDING ? -1 : 1)};
  sort_quick(positions, n, 4, compare_positions, &context);
  return positions;
}

// Uses up `order`, leaving it all 0. With {2, 3, 1} on [30, 10, 20], 30 is set aside, 10 moves to
// position 1 and 20 to position 2; the cycle is then back at its start and 30 goes to position 3.
// The values only change places, so no copy, free or holder record is needed.
void LinearList::permute(int32_t* order, int32_t n) {
  // Follows the cycles of the permutation, moving 16-byte values; a used
  // position is marked 0.
  for (int32_t i = 0; i < n; ++i) {
    if (order[i] == 0) continue;
    Value first;
    peek(i + 1, &first);
    int32_t j = i;
    for (;;) {
      const int32_t k = order[j] - 1;
      order[j] = 0;
      if (k == i) {
        wbs_put(&elements, j + 1, &first);
        break;
      }
      Value moved;
      peek(k + 1, &moved);
      wbs_put(&elements, j + 1, &moved);
      j = k;
    }
  }
}

int16_t LinearList::sort(uint16_t order) {
  if (order != EVLIST_ASCENDING && order != EVLIST_DESCENDING) return 0;
  const int32_t n = count();
  if (n > 0) {
    int32_t* positions = sorted_positions(order);
    if (!positions) return ERR_NO_MEMORY;
    permute(positions, n);
    mem_free(reinterpret_cast<MemBlockRef>(positions));
  }
  // An empty list gets the mark too, so later calls of sorted_add build it up in order from the
  // first element.
  word = order;
  return 0;
}

// Without a sort mark the value goes to the end. With one, it goes before the first equal element:
// adding 3 to the ascending [1, 3, 3, 5] answers index 2.
int32_t LinearList::sorted_add(const Value* value) {
  const int32_t n = count();
  if (n >= EVLIST_MAX_COUNT) return 0;
  int32_t index = n + 1;
  if (word == EVLIST_ASCENDING || word == EVLIST_DESCENDING) {
    Value element;
    for (int32_t i = 1; i <= n; ++i) {
      peek(i, &element);
      const int16_t order = evlist_compare_values(&element, value);
      if (word == EVLIST_ASCENDING ? order >= 0 : order <= 0) {
        index = i;
        break;
      }
    }
  }
  // 0 can stand for failure because indexes start at 1.
  return insert_at(index, value) == 0 ? index : 0;
}

// Taking an element out leaves the others in their order, so the sort mark needs no check here.
int16_t LinearList::delete_at(int32_t index) {
  Value element;
  if (!peek(index, &element)) return ERR_BAD_INDEX;
  wbs_delete(&elements, index);
  remove_holder(this, &element);
  listref_signal_change(ref_id);
  ev_free_value(&element);
  return 0;
}

// A caller that walks the list must raise `*index` by one between calls, or the same element is
// found again.
int16_t LinearList::next_nested(int32_t* index, Value* out) {
  const int32_t n = count();
  if (*index < 1) *index = 1;
  for (; *index <= n; ++*index) {
    Value element;
    peek(*index, &element);
    if (ev_is_list_type(element.type)) {
      *out = element;
      return 1;
    }
  }
  return 0;
}

// --- PropList ---------------------------------------------------------------

PropList::PropList(uint8_t t) : LinearList(t), values(VT_LIST) {}

// Both arrays are emptied here, the values first. ~LinearList then calls destroy_elements again
// for each, which is why that method begins with its valid() test.
PropList::~PropList() {
  values.destroy_elements();
  destroy_elements();
}

// The colon is written here and the comma comes from `values`, which is built as a plain list. For
// two pairs the text is property, ":", value, ", ", property, ":", value. An empty list prints a
// lone colon, which sets it apart from an empty linear list.
void PropList::print_items(FlexBuffer* out, int16_t use_defaults, uint32_t number_format) {
  const int32_t n = count();
  if (n == 0) {
    put_punct(out, EVLIST_COLON);
    return;
  }
  for (int32_t i = 1; i <= n; ++i) {
    print_item(out, i, 0, use_defaults, number_format);
    put_punct(out, EVLIST_COLON);
    values.print_item(out, i, i < n, use_defaults, number_format);
  }
}

int16_t PropList::resize(int32_t n, const Value* fill) {
  if (int16_t error = LinearList::resize(n, fill)) return error;
  // After shrinking, the values have already gone along with their properties; after growing, this
  // call adds the missing ones with the same fill.
  return values.resize(n, fill);
}

int16_t PropList::sort(uint16_t order) {
  if (order != EVLIST_ASCENDING && order != EVLIST_DESCENDING) return 0;
  const int32_t n = count();
  if (n > 0) {
    int32_t* positions = sorted_positions(order);
    if (!positions) return ERR_NO_MEMORY;
    // permute clears the order array it is given, so the values need a copy of their own. It is
    // made before anything moves, so a lack of memory leaves every pair as it was.
    auto* again = reinterpret_cast<int32_t*>(mem_dup_bytes(positions, n * 4));
    if (!again) {
      mem_free(reinterpret_cast<MemBlockRef>(positions));
      return ERR_NO_MEMORY;
    }
    permute(positions, n);
    if (values.count() == n) values.permute(again, n);
    mem_free(reinterpret_cast<MemBlockRef>(positions));
    mem_free(reinterpret_cast<MemBlockRef>(again));
  }
  // The mark describes the properties only; the values merely follow them.
  word = order;
  return 0;
}

// The value goes first, while the property still marks its index. Where the values are fewer than
// the properties, only the property is removed.
int16_t PropList::delete_at(int32_t index) {
  if (index < 1 || index > count()) return ERR_BAD_INDEX;
  if (index <= values.count())
    if (int16_t error = values.delete_at(index)) return error;
  return LinearList::delete_at(index);
}

// --- CoordList --------------------------------------------------------------

CoordList::CoordList(uint8_t t, uint16_t n) : ListValue(t) { word = n; }

int32_t CoordList::count() { return word; }

// Compares integers: the value sought is converted once and then matched against each coordinate.
// A list value counts as 0, so it finds the first coordinate that is 0.
int32_t CoordList::find_value(const Value* value, int32_t from, int32_t to) {
  Value as_int = *value;
  // A string gets a copy of its own, so that the conversion below does not work on the caller's
  // text.
  if (as_int.type == VT_STRING) {
    ev_clear_value(&as_int);
    ev_copy_value(&as_int, value);
  } else if (ev_is_list_type(as_int.type)) {
    ev_set_integer(&as_int, 0);  // a list's integer; the caller keeps its reference
  }
  ev_convert(&as_int, VT_INTEGER);
  const int32_t v = ev_get_int(&as_int);
  if (from < 1) from = 1;
  if (to <= 0 || to > word) to = word;
  for (int32_t i = from; i <= to; ++i)
    if (coords[i - 1] == v) return i;
  return 0;
}

// Coordinates cannot grow, so an index beyond the count is an error and not an insert as in a
// linear list. Whatever is stored becomes an integer, a list value becoming 0.
int16_t CoordList::set_at(int32_t index, const Value* value) {
  if (index < 1 || index > word) return ERR_BAD_INDEX;
  Value as_int;
  ev_clear_value(&as_int);
  if (ev_is_list_type(value->type))
    ev_set_integer(&as_int, 0);
  else if (int16_t error = ev_copy_value(&as_int, value)) {
    ev_free_value(&as_int);
    return error;
  }
  ev_convert(&as_int, VT_INTEGER);
  coords[index - 1] = ev_get_int(&as_int);
  listref_signal_change(ref_id);
  return 0;
}

// Takes the value over and keeps only its integer. Unlike set_at it sends no change signal.
int16_t CoordList::store_at(int32_t index, const Value* value, int16_t* stored) {
  if (stored) *stored = 0;
  if (index < 1 || index > word) return ERR_BAD_INDEX;
  Value taken = *value;
  ev_convert(&taken, VT_INTEGER);
  coords[index - 1] = ev_get_int(&taken);
  if (stored) *stored = 1;
  return 0;
}

int16_t CoordList::get_at(int32_t index, Value* out) {
  if (index < 1 || index > word) return ERR_BAD_INDEX;
  ev_set_integer(out, coords[index - 1]);
  return 0;
}

// --- Plain functions --------------------------------------------------------

ListValue* evlist_new_object(uint8_t type) {
  ListValue* object = nullptr;
  switch (type) {
    case VT_RECT:
      object = new (std::nothrow) RectValue;
      break;
    case VT_POINT:
      object = new (std::nothrow) PointValue;
      break;
    case VT_LIST:
      object = new (std::nothrow) LinearList;
      break;
    case VT_PROPLIST:
      object = new (std::nothrow) PropList;
      break;
    case VT_EVENT:
      object = new (std::nothrow) EventList;
      break;
    default:
      return nullptr;
  }
  // A constructor cannot report that its array was not created, so that is tested here, for both
  // arrays of a property list. When the allocation itself failed, the cast of the null pointer
  // gives null and null is answered.
  if (auto* linear = dynamic_cast<LinearList*>(object)) {
    auto* prop = dynamic_cast<PropList*>(object);
    if (!linear->valid() || (prop && !prop->values.valid())) {
      delete object;
      return nullptr;
    }
  }
  return object;
}

// The order has three levels: lists come after everything else, then strings and symbols compare
// as text, and the rest as numbers. Two lists compare by count alone, so to sorting and finding
// any two lists of equal count are equal. A number beside a string is turned into text first, so
// 10 and "9" compare as "10" and "9".
int16_t evlist_compare_values(const Value* a, const Value* b) {
  const bool list_a = ev_is_list_type(a->type), list_b = ev_is_list_type(b->type);
  if (list_a || list_b) {
    if (!list_b) return 1;
    if (!list_a) return -1;
    const int32_t ca = listref_count(a), cb = listref_count(b);
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
  }
  const bool text_a = a->type == VT_STRING || a->type == VT_SYMBOL;
  const bool text_b = b->type == VT_STRING || b->type == VT_SYMBOL;
  if (text_a || text_b) {
    Value ta, tb;
    text_value(a, &ta);
    text_value(b, &tb);
    const int16_t order = ev_compare_strings(&ta, &tb);
    // Frees only what text_value converted; a string's text still belongs to the value compared.
    if (a->type != VT_STRING) ev_free_value(&ta);
    if (b->type != VT_STRING) ev_free_value(&tb);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return number_order(number_of(a), number_of(b));
}

// Copies the raw array bytes into Values before comparing them; the last two arguments are not
// used.
int16_t evlist_compare_elements(const void* a, const void* b, int16_t, int16_t) {
  Value va, vb;
  std::memcpy(&va, a, sizeof va);
  std::memcpy(&vb, b, sizeof vb);
  return evlist_compare_values(&va, &vb);
}

// Storing is refused when the value is this very list, or when this list is already held by the
// value's object. Example: if a holds b, then storing a into b would close a ring.
int16_t evlist_would_cycle(ListValue* list, const Value* value) {
  if (!is_container_type(value->type)) return 0;
  ListValue* object = listref_resolve(value);
  if (!object) return 0;
  if (object == list) return 1;
  return listref_held_by(list->ref_id, object->ref_id);
}

int16_t proplist_set_pair_at(PropList* list, int32_t index, const Value* property,
                             const Value* value) {
  const int32_t before = list->count();
  Value old_property;
  ev_clear_value(&old_property);
  const bool had = list->peek(index, &old_property);
  Value saved;
  ev_clear_value(&saved);
  // set_at frees the old property, so undoing needs a copy of its own.
  if (had) ev_copy_value(&saved, &old_property);
  if (int16_t error = list->set_at(index, property)) {
    ev_free_value(&saved);
    return error;
  }
  const int16_t error = list->values.set_at(index, value);
  if (error) {
    if (had)
      list->set_at(index, &saved);
    else
      while (list->count() > before) list->LinearList::delete_at(list->count());
  }
  ev_free_value(&saved);
  return error;
}

int16_t proplist_get_pair_at(PropList* list, int32_t index, Value* property, Value* value) {
  if (int16_t error = list->get_at(index, property)) return error;
  const int16_t error = list->values.get_at(index, value);
  if (error) {
    // A caller gets both halves or neither: on an error the property is released and cleared, so
    // nothing is left to free.
    ev_free_value(property);
    ev_clear_value(property);
  }
  return error;
}

// The property's place in the order decides the index, and the value is put at the same index so
// the pair stays together.
int32_t proplist_sorted_add_pair(PropList* list, const Value* property, const Value* value) {
  const int32_t index = list->sorted_add(property);
  if (!index) return 0;
  if (list->values.insert_at(index, value) != 0) {
    list->LinearList::delete_at(index);
    return 0;
  }
  return index;
}

int16_t proplist_insert_pair_at(PropList* list, int32_t index, const Value* property,
                                const Value* value) {
  const int32_t before = list->count();
  const uint16_t order = list->word;
  if (int16_t error = list->insert_at(index, property)) return error;
  const int16_t error = list->values.insert_at(index, value);
  if (error) {
    // Example: with 3 pairs and index 6, properties 6, 5 and 4 are removed from the end. With
    // index 2 only the one inserted property is removed, at 2.
    while (list->count() > before)
      list->LinearList::delete_at(index > before ? list->count() : index);
    // Inserting the property may have cleared the sort mark; with the old elements back in place
    // the old mark holds again.
    list->word = order;
  }
  return error;
}

int16_t proplist_append_pair(PropList* list, const Value* property, const Value* value) {
  const int32_t index = list->count() + 1;
  // append clears the sort mark, so it is noted first and put back if the value cannot be added.
  const uint16_t order = list->word;
  if (int16_t error = list->append(property)) return error;
  const int16_t error = list->values.insert_at(index, value);
  if (error) {
    list->LinearList::delete_at(index);
    list->word = order;
  }
  return error;
}

int16_t proplist_delete_at(PropList* list, int32_t index) { return list->delete_at(index); }

void evlist_get_rect(ListValue* object, int32_t* left, int32_t* top, int32_t* right,
                     int32_t* bottom) {
  // An object without four coordinates, such as a point or a linear list, gives 0 for all four
  // sides.
  auto* c = dynamic_cast<CoordList*>(object);
  *left = c && c->word >= 4 ? c->coords[0] : 0;
  *top = c && c->word >= 4 ? c->coords[1] : 0;
  *right = c && c->word >= 4 ? c->coords[2] : 0;
  *bottom = c && c->word >= 4 ? c->coords[3] : 0;
}

void evlist_set_rect(ListValue* object, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto* c = dynamic_cast<CoordList*>(object);
  // Anything but a rect is left alone, and then no change is signalled.
  if (!c || c->word < 4) return;
  c->coords[0] = left, c->coords[1] = top, c->coords[2] = right, c->coords[3] = bottom;
  listref_signal_change(c->ref_id);
}

// Any coordinate object will do: for a rect this answers its first two coordinates, left and top.
// Other objects give 0, 0.
void evlist_get_point(ListValue* object, int32_t* x, int32_t* y) {
  auto* c = dynamic_cast<CoordList*>(object);
  *x = c ? c->coords[0] : 0;
  *y = c ? c->coords[1] : 0;
}

// On a rect this moves the left and top sides and leaves right and bottom as they are.
void evlist_set_point(ListValue* object, int32_t x, int32_t y) {
  auto* c = dynamic_cast<CoordList*>(object);
  if (!c) return;
  c->coords[0] = x, c->coords[1] = y;
  listref_signal_change(c->ref_id);
}
