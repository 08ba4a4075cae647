#include "expr/sf_list.h"

#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/sort.h"
#include "core/text/strl.h"
#include "engine/services.h"
#include "expr/list.h"
#include "expr/listref.h"
#include "expr/symdict.h"

namespace {

// --- Arguments --------------------------------------------------------------

// The live list object of a list value, null for any other value.
ListValue* list_of(const Value* v) {
  return ev_is_list_type(v->type) ? listref_resolve(v) : nullptr;
}

PropList* prop_list_of(const Value* v) {
  if (v->type != VT_PROPLIST && v->type != VT_EVENT) return nullptr;
  return dynamic_cast<PropList*>(listref_resolve(v));
}

ListValue* rect_of(const Value* v) { return v->type == VT_RECT ? listref_resolve(v) : nullptr; }
ListValue* point_of(const Value* v) { return v->type == VT_POINT ? listref_resolve(v) : nullptr; }

// The part of a list that holds its values: the second part of a property
// list or an event, the list itself otherwise.
ListValue* values_of(ListValue* list) {
  if (auto* prop = dynamic_cast<PropList*>(list)) return &prop->values;
  return list;
}

// A copy of the value converted to the type; the value itself is left as it
// is, since the caller frees its arguments.
void converted_copy(const Value* v, uint8_t type, Value* out) {
  ev_clear_value(out);
  if (ev_is_list_type(v->type) && !ev_is_list_type(type) && type != VT_STRING && type != VT_ANY) {
    // A list converts to a zero of the type; no reference needs taking.
    Value zero;
    ev_set_integer(&zero, 0);
    ev_convert(&zero, type);
    *out = zero;
    return;
  }
  // A text that cannot be copied converts the part that was kept.
  if (ev_copy_value(out, v) == ERR_STALE_REF) ev_clear_value(out);
  ev_convert(out, type);
}

int32_t integer_of(const Value* v) {
  if (v->type == VT_INTEGER) return ev_get_int(v);
  Value n;
  converted_copy(v, VT_INTEGER, &n);
  return ev_get_int(&n);
}

// A copy of an element into `out`; the empty value when it cannot be had.
Value* element_out(ListValue* list, int32_t index, Value* out) {
  ev_clear_value(out);
  // A failed copy holds nothing that needs freeing.
  if (!list || list->get_at(index, out) != 0) ev_clear_value(out);
  return out;
}

// Coordinates wrap in 32 bits rather than overflow.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// --- Reading and changing ---------------------------------------------------

// With a position the value is inserted there; without, it goes into its
// sorted place (the end of an unsorted list). The new element's position, 0
// when it could not be added.
int32_t AddLinear(int16_t count, Value* a) {
  if (a[0].type != VT_LIST) return -1;
  ListValue* list = list_of(&a[0]);
  if (!list) return -1;
  if (count < 3) return list->sorted_add(&a[1]);
  const int32_t position = ev_get_int(&a[2]);
  if (list->insert_at(position, &a[1]) != 0) return 0;
  return position;
}

// A position beyond the count appends the pair.
int32_t AddProperty(int16_t count, Value* a) {
  PropList* list = prop_list_of(&a[0]);
  if (!list) return -1;
  if (count < 4) return proplist_sorted_add_pair(list, &a[1], &a[2]);
  const int32_t position = ev_get_int(&a[3]);
  const int32_t before = list->count();
  if (position > before) return proplist_append_pair(list, &a[1], &a[2]) == 0 ? list->count() : 0;
  if (proplist_insert_pair_at(list, position, &a[1], &a[2]) != 0) return 0;
  return position;
}

int32_t ListCount(int16_t, Value* a) {
  ListValue* list = list_of(&a[0]);
  return list ? list->count() : -1;
}

int32_t DeleteAtIndex(int16_t, Value* a) {
  ListValue* list = list_of(&a[0]);
  return list ? list->delete_at(ev_get_int(&a[1])) : -1;
}

int32_t DeleteAtProperty(int16_t, Value* a) {
  PropList* list = prop_list_of(&a[0]);
  if (!list) return -1;
  const int32_t index = list->find_value(&a[1], 1, 0);
  return index > 0 ? list->delete_at(index) : -1;
}

int32_t start_of(int16_t count, const Value* a) { return count >= 3 ? ev_get_int(&a[2]) : 1; }

int32_t FindValue(int16_t count, Value* a) {
  ListValue* list = list_of(&a[0]);
  if (!list) return -1;
  const int32_t start = start_of(count, a);
  if (start > list->count()) return 0;
  return values_of(list)->find_value(&a[1], start, 0);
}

int32_t FindProperty(int16_t count, Value* a) {
  PropList* list = prop_list_of(&a[0]);
  if (!list) return -1;
  const int32_t start = start_of(count, a);
  if (start > list->count()) return 0;
  return list->find_value(&a[1], start, 0);
}

// A property list's value can only be replaced: stored beyond the count it
// would land in the values alone and part them from their properties.
int32_t SetAtIndex(int16_t, Value* a) {
  ListValue* list = list_of(&a[0]);
  if (!list) return -1;
  const int32_t position = ev_get_int(&a[2]);
  if (list != values_of(list) && (position < 1 || position > list->count())) return ERR_BAD_INDEX;
  return values_of(list)->set_at(position, &a[1]);
}

Value* PropertyAtIndex(Value* out, int16_t, Value* a) {
  return element_out(prop_list_of(&a[0]), ev_get_int(&a[1]), out);
}

Value* ValueAtIndex(Value* out, int16_t, Value* a) {
  ListValue* list = list_of(&a[0]);
  return element_out(list ? values_of(list) : nullptr, ev_get_int(&a[1]), out);
}

// --- Sorting ----------------------------------------------------------------

struct CoordOrder {
  const int32_t* coords;
  int16_t sign;
};

int16_t compare_coords(const void* a, const void* b, void* context) {
  const auto* c = static_cast<const CoordOrder*>(context);
  const int32_t x = c->coords[*static_cast<const int32_t*>(a) - 1];
  const int32_t y = c->coords[*static_cast<const int32_t*>(b) - 1];
  return static_cast<int16_t>(c->sign * (x < y ? -1 : (x > y ? 1 : 0)));
}

// 1-based positions of the keys in sort order; empty when memory ran out.
std::vector<int32_t> sort_positions(ListValue* keys, uint16_t order) {
  const int32_t n = keys->count();
  std::vector<int32_t> positions;
  if (auto* linear = dynamic_cast<LinearList*>(keys)) {
    int32_t* sorted = linear->sorted_positions(order);
    if (!sorted) return positions;
    positions.assign(sorted, sorted + n);
    mem_free(reinterpret_cast<MemBlockRef>(sorted));
  } else if (auto* coords = dynamic_cast<CoordList*>(keys)) {
    for (int32_t i = 1; i <= n; ++i) positions.push_back(i);
    CoordOrder context{coords->coords, static_cast<int16_t>(order == EVLIST_DESCENDING ? -1 : 1)};
    sort_quick(positions.data(), n, 4, compare_coords, &context);
  }
  return positions;
}

// Element i of the list takes the old element positions[i]; a property list
// moves both its parts. The list no longer claims an order of its own.
void apply_positions(ListValue* list, const std::vector<int32_t>& positions) {
  const auto n = static_cast<int32_t>(positions.size());
  if (auto* coords = dynamic_cast<CoordList*>(list)) {
    int32_t old[4];
    for (int32_t i = 0; i < n; ++i) old[i] = coords->coords[i];
    for (int32_t i = 0; i < n; ++i) coords->coords[i] = old[positions[i] - 1];
  } else if (auto* linear = dynamic_cast<LinearList*>(list)) {
    std::vector<int32_t> work = positions;
    linear->permute(work.data(), n);
    linear->word = EVLIST_UNSORTED;
    auto* prop = dynamic_cast<PropList*>(list);
    if (prop && prop->values.count() == n) {
      work = positions;
      prop->values.permute(work.data(), n);
      prop->values.word = EVLIST_UNSORTED;
    }
  }
  listref_signal_change(list->ref_id);
}

// The leading arguments are lists of one count; a last argument that is no
// list is the order (true ascending). The first list is sorted by its values
// or its properties, and every list given is moved in the same way, each
// once however often it is given. 0, or -1 for wrong arguments and when
// memory runs out (nothing is then moved).
int32_t sort_lists(int16_t count, Value* a, bool by_property) {
  int16_t lists = 0;
  while (lists < count && ev_is_list_type(a[lists].type)) ++lists;
  if (lists == 0 || count - lists > 1) return -1;
  uint16_t order = EVLIST_ASCENDING;
  if (lists < count) {
    Value truth;
    converted_copy(&a[lists], VT_ANY, &truth);
    order = ev_truth(&truth) ? EVLIST_ASCENDING : EVLIST_DESCENDING;
  }
  std::vector<ListValue*> objects;
  for (int16_t i = 0; i < lists; ++i) {
    ListValue* list = list_of(&a[i]);
    if (!list) return -1;
    if (i > 0 && list->count() != objects[0]->count()) return -1;
    bool seen = false;
    for (ListValue* o : objects) seen = seen || o == list;
    if (!seen) objects.push_back(list);
  }
  ListValue* first = objects[0];
  auto* first_prop = dynamic_cast<PropList*>(first);
  if (by_property && !first_prop) return -1;
  ListValue* keys = by_property ? first_prop : values_of(first);
  if (first->count() > 0) {
    const std::vector<int32_t> positions = sort_positions(keys, order);
    if (positions.empty()) return -1;
    for (ListValue* list : objects) apply_positions(list, positions);
  }
  // The first list's own order is recorded, as its sort operation does.
  if (keys == first && dynamic_cast<LinearList*>(first)) first->word = order;
  return 0;
}

int32_t SortByValue(int16_t count, Value* a) { return sort_lists(count, a, false); }
int32_t SortByProperty(int16_t count, Value* a) { return sort_lists(count, a, true); }

// --- Copies -----------------------------------------------------------------

// An element of a copy that would lead back to a list on the copy's own path
// becomes a reference to nothing, so a list that holds itself copies in
// finite time; so does an element that refers to a list no longer there.
void store_cut(LinearList* list, int32_t index, uint8_t type) {
  Value cut;
  ev_set_typed(&cut, type, 0);
  list->store_at(index, &cut, nullptr);
}

void copy_coords(ListValue* from, ListValue* to) {
  auto* source = dynamic_cast<CoordList*>(from);
  auto* target = dynamic_cast<CoordList*>(to);
  if (!source || !target) return;
  for (int i = 0; i < 4; ++i) target->coords[i] = source->coords[i];
}

// All levels of one array or deep copy together (16 MB of elements): copies
// of a list share it, so a small value can stand for a huge deep copy.
constexpr int64_t kMaxArrayElements = int64_t{1} << 20;

// One list being copied. The copy is filled before it is stored in its
// holder, so that storing it walks no chain of holders: deep nesting costs
// time in proportion to its size. Elements of a property list run over both
// parts: 1..n the properties, n+1..2n the values.
struct CopyFrame {
  ListValue* from;
  ListValue* to;
  Value made;          // the copy's one reference, until its holder takes it
  LinearList* holder;  // null for the outermost copy
  int32_t holder_index;
  int32_t next;
};

// The element's copy stored in `to`, or a frame pushed for a nested list; 0
// or an error.
int16_t copy_element(std::vector<CopyFrame>& stack, std::unordered_set<ListValue*>& path,
                     LinearList* to, int32_t index, const Value* element) {
  if (!ev_is_list_type(element->type)) return to->set_at(index, element);
  ListValue* source = listref_resolve(element);
  if (!source || path.count(source)) {
    store_cut(to, index, element->type);
    return 0;
  }
  Value made;
  ListValue* copy = listref_create(&made, source->type, source->count(), nullptr);
  if (!copy) return ERR_NO_MEMORY;
  if (!dynamic_cast<LinearList*>(source)) {
    copy_coords(source, copy);
    const int16_t error = to->set_at(index, &made);
    ev_free_value(&made);  // the holder keeps its own reference
    return error;
  }
  path.insert(source);
  stack.push_back({source, copy, made, to, index, 1});
  return 0;
}

// A deep copy, walked with a stack of its own so that deep nesting costs no
// call depth. When memory runs out, or the copy would pass the elements an
// array may have, the partial copy is released: the empty value.
void deep_copy(ListValue* from_root, Value* out) {
  ev_clear_value(out);
  Value made;
  ListValue* copy = listref_create(&made, from_root->type, from_root->count(), nullptr);
  if (!copy) return;
  if (!dynamic_cast<LinearList*>(from_root)) {
    copy_coords(from_root, copy);
    *out = made;
    return;
  }
  std::vector<CopyFrame> stack{{from_root, copy, made, nullptr, 0, 1}};
  std::unordered_set<ListValue*> path{from_root};
  int16_t error = 0;
  int64_t copied = 0;
  while (!stack.empty() && !error) {
    CopyFrame& frame = stack.back();
    auto* from = dynamic_cast<LinearList*>(frame.from);
    auto* to = dynamic_cast<LinearList*>(frame.to);
    auto* from_prop = dynamic_cast<PropList*>(frame.from);
    auto* to_prop = dynamic_cast<PropList*>(frame.to);
    const int32_t n = from->count();
    const int32_t total = from_prop && to_prop ? 2 * n : n;
    if (frame.next > total) {
      path.erase(frame.from);
      const CopyFrame done = frame;
      stack.pop_back();
      if (!done.holder) {
        *out = done.made;
        return;
      }
      error = done.holder->set_at(done.holder_index, &done.made);
      Value reference = done.made;
      ev_free_value(&reference);  // the holder keeps its own, or the copy goes
      continue;
    }
    if (++copied > kMaxArrayElements) {
      error = ERR_NO_MEMORY;
      break;
    }
    const int32_t i = frame.next++;
    LinearList* from_part = i > n ? &from_prop->values : from;
    LinearList* to_part = i > n ? &to_prop->values : to;
    const int32_t index = i > n ? i - n : i;
    Value element;
    if (from_part->peek(index, &element))  // `frame` may move here
      error = copy_element(stack, path, to_part, index, &element);
  }
  // Each copy not yet stored in its holder goes with its own reference; the
  // ones stored go with their holders.
  for (CopyFrame& frame : stack) ev_free_value(&frame.made);
}

Value* CopyList(Value* out, int16_t, Value* a) {
  ev_clear_value(out);
  if (ListValue* from = list_of(&a[0])) deep_copy(from, out);
  return out;
}

// --- Arrays -----------------------------------------------------------------

constexpr int kMaxArrayLevels = 10;

// A list of `sizes[0]` copies of the fill, each replaced by a list of the
// further sizes when there are any; false (nothing left behind) when memory
// runs out.
bool build_array(Value* out, const Value* fill, const int32_t* sizes, int levels) {
  const int32_t n = sizes[0] > 0 ? sizes[0] : 0;
  ListValue* list = listref_create(out, VT_LIST, n, levels == 1 ? fill : nullptr);
  if (!list) return false;
  for (int32_t i = 1; levels > 1 && i <= n; ++i) {
    Value nested;
    if (!build_array(&nested, fill, sizes + 1, levels - 1)) {
      ev_free_value(out);
      ev_clear_value(out);
      return false;
    }
    const int16_t error = list->set_at(i, &nested);
    ev_free_value(&nested);
    if (error) {
      ev_free_value(out);
      ev_clear_value(out);
      return false;
    }
  }
  return true;
}

// No level may be longer than a list may hold (32767), and all levels
// together are bounded too: a larger array is refused with the empty value
// before anything is made, so no call can take all memory.
Value* Array(Value* out, int16_t count, Value* a) {
  ev_clear_value(out);
  if (count < 2) return out;
  int32_t sizes[kMaxArrayLevels];
  const int levels = count - 1 < kMaxArrayLevels ? count - 1 : kMaxArrayLevels;
  int64_t elements = 0, at_level = 1;
  for (int i = 0; i < levels; ++i) {
    sizes[i] = ev_get_int(&a[i + 1]);
    if (at_level == 0) continue;
    at_level = sizes[i] > 0 ? at_level * sizes[i] : 0;
    elements += at_level;
    if (sizes[i] > EVLIST_MAX_COUNT || elements > kMaxArrayElements) return out;
  }
  Value made;
  if (build_array(&made, &a[0], sizes, levels)) *out = made;
  return out;
}

// --- Rects and points -------------------------------------------------------

Value* new_rect(Value* out, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ListValue* rect = listref_create(out, VT_RECT, 0, nullptr);
  if (rect) evlist_set_rect(rect, left, top, right, bottom);
  return out;
}

// Four numbers are taken as they are; two points give the rect that spans
// them.
Value* Rect(Value* out, int16_t count, Value* a) {
  ev_clear_value(out);
  if (count == 4)
    return new_rect(out, integer_of(&a[0]), integer_of(&a[1]), integer_of(&a[2]),
                    integer_of(&a[3]));
  ListValue* p = count == 2 ? point_of(&a[0]) : nullptr;
  ListValue* q = count == 2 ? point_of(&a[1]) : nullptr;
  if (!p || !q) return out;
  int32_t x1, y1, x2, y2;
  evlist_get_point(p, &x1, &y1);
  evlist_get_point(q, &x2, &y2);
  return new_rect(out, x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1);
}

Value* Point(Value* out, int16_t, Value* a) {
  ev_clear_value(out);
  ListValue* point = listref_create(out, VT_POINT, 0, nullptr);
  if (point) evlist_set_point(point, ev_get_int(&a[0]), ev_get_int(&a[1]));
  return out;
}

// Neither checks whether the result is empty.
Value* two_rects(Value* out, const Value* a, bool intersect) {
  ev_clear_value(out);
  ListValue* r = rect_of(&a[0]);
  ListValue* s = rect_of(&a[1]);
  if (!r || !s) return out;
  int32_t l1, t1, r1, b1, l2, t2, r2, b2;
  evlist_get_rect(r, &l1, &t1, &r1, &b1);
  evlist_get_rect(s, &l2, &t2, &r2, &b2);
  if (intersect)
    return new_rect(out, l1 > l2 ? l1 : l2, t1 > t2 ? t1 : t2, r1 < r2 ? r1 : r2,
                    b1 < b2 ? b1 : b2);
  return new_rect(out, l1 < l2 ? l1 : l2, t1 < t2 ? t1 : t2, r1 > r2 ? r1 : r2, b1 > b2 ? b1 : b2);
}

Value* Intersect(Value* out, int16_t, Value* a) { return two_rects(out, a, true); }
Value* UnionRect(Value* out, int16_t, Value* a) { return two_rects(out, a, false); }

int32_t InflateRect(int16_t, Value* a) {
  ListValue* rect = rect_of(&a[0]);
  if (!rect) return -1;
  const int32_t dx = ev_get_int(&a[1]), dy = ev_get_int(&a[2]);
  int32_t l, t, r, b;
  evlist_get_rect(rect, &l, &t, &r, &b);
  evlist_set_rect(rect, wrap_sub(l, dx), wrap_sub(t, dy), wrap_add(r, dx), wrap_add(b, dy));
  return 0;
}

int32_t OffsetRect(int16_t, Value* a) {
  ListValue* rect = rect_of(&a[0]);
  if (!rect) return -1;
  const int32_t dx = ev_get_int(&a[1]), dy = ev_get_int(&a[2]);
  int32_t l, t, r, b;
  evlist_get_rect(rect, &l, &t, &r, &b);
  evlist_set_rect(rect, wrap_add(l, dx), wrap_add(t, dy), wrap_add(r, dx), wrap_add(b, dy));
  return 0;
}

// The edges belong to the rect.
int32_t PointInRect(int16_t, Value* a) {
  ListValue* rect = rect_of(&a[0]);
  ListValue* point = point_of(&a[1]);
  if (!rect || !point) return 0;
  int32_t l, t, r, b, x, y;
  evlist_get_rect(rect, &l, &t, &r, &b);
  evlist_get_point(point, &x, &y);
  return l <= x && x <= r && t <= y && y <= b ? 1 : 0;
}

// --- Computing on elements --------------------------------------------------

// The integers Min, Max, Sum and Average work on: the elements of a single
// list argument (a property list's values), else the arguments.
std::vector<int32_t> operands(int16_t count, const Value* a) {
  std::vector<int32_t> numbers;
  if (count == 1 && ev_is_list_type(a[0].type)) {
    ListValue* list = list_of(&a[0]);
    if (!list) return numbers;
    list = values_of(list);
    const int32_t n = list->count();
    for (int32_t i = 1; i <= n; ++i) {
      Value element;
      element_out(list, i, &element);
      numbers.push_back(integer_of(&element));
      ev_free_value(&element);
    }
    return numbers;
  }
  for (int16_t i = 0; i < count; ++i) numbers.push_back(integer_of(&a[i]));
  return numbers;
}

int32_t Min(int16_t count, Value* a) {
  const std::vector<int32_t> numbers = operands(count, a);
  if (numbers.empty()) return 0;
  int32_t least = 2147483647;
  for (int32_t n : numbers) least = n < least ? n : least;
  return least;
}

// Starts from -2147483647, not from the least integer: the largest of
// values that are all -2147483648 is -2147483647, and pieces may count on
// that.
int32_t Max(int16_t count, Value* a) {
  const std::vector<int32_t> numbers = operands(count, a);
  if (numbers.empty()) return 0;
  int32_t most = -2147483647;
  for (int32_t n : numbers) most = n > most ? n : most;
  return most;
}

// The sum wraps in 32 bits.
int32_t wrapped_sum(const std::vector<int32_t>& numbers) {
  uint32_t sum = 0;
  for (int32_t n : numbers) sum += static_cast<uint32_t>(n);
  return static_cast<int32_t>(sum);
}

int32_t Sum(int16_t count, Value* a) { return wrapped_sum(operands(count, a)); }

// The wrapped sum divided by the count, truncated.
int32_t Average(int16_t count, Value* a) {
  const std::vector<int32_t> numbers = operands(count, a);
  if (numbers.empty()) return 0;
  return wrapped_sum(numbers) / static_cast<int32_t>(numbers.size());
}

// --- Conversions ------------------------------------------------------------

Value* Number(Value* out, int16_t, Value* a) {
  converted_copy(&a[0], VT_NUMBER, out);
  return out;
}

double* Real(int16_t, Value* a, double* work) {
  Value r;
  converted_copy(&a[0], VT_REAL, &r);
  *work = ev_get_real(&r);
  return work;
}

MemBlockRef String(int16_t, Value* a) {
  Value text;
  converted_copy(&a[0], VT_STRING, &text);
  const char* p = exvar_lock_data(&text);
  MemBlockRef block = strl_dup(p ? p : "");
  exvar_unlock_data(&text);
  ev_free_value(&text);
  return block;
}

// A text is entered in the symbol table; any other value gives its symbol
// only when that symbol has a name.
int32_t Symbol(int16_t, Value* a) {
  if (a[0].type == VT_STRING) {
    const char* p = exvar_lock_data(&a[0]);
    const char* name = p ? p : "";
    if (*name == '#') ++name;
    const int32_t id = *name ? symdict_intern(name, 1) : 0;
    exvar_unlock_data(&a[0]);
    return id;
  }
  Value s;
  converted_copy(&a[0], VT_SYMBOL, &s);
  const int32_t id = ev_get_int(&s);
  char name[SYMDICT_MAX_NAME + 1];
  return id && symdict_name(id, name, sizeof name) ? id : 0;
}

// No 32-bit integer holds the whole part of a larger real, so there the
// whole part is the real's own; an infinite real is all whole part.
double* Fraction(int16_t, Value* a, double* work) {
  const double x = ev_get_real(&a[0]);
  if (x > -2147483649.0 && x < 2147483648.0)
    *work = x - static_cast<double>(static_cast<int32_t>(x));
  else if (std::isinf(x))
    *work = 0.0;
  else
    *work = x - std::trunc(x);
  return work;
}

int32_t TypeOf(int16_t, Value* a) {
  static const char* const kNames[] = {"string", "integer", "real",       nullptr,    "symbol",
                                       "rect",   "point",   "linearList", "propList", "event"};
  const uint8_t type = a[0].type;
  if (type >= sizeof kNames / sizeof kNames[0] || !kNames[type]) return 0;
  return symdict_intern(kNames[type], 1);
}

// --- The table --------------------------------------------------------------

const SfuncBinding kBindings[] = {
    {31042, sfunc_int(Symbol)},
    {31043, sfunc_text(String)},
    {31171, sfunc_int(Min)},
    {31172, sfunc_int(Max)},
    {31173, sfunc_int(Sum)},
    {31174, sfunc_int(Average)},
    {31175, sfunc_real(Fraction)},
    {31176, sfunc_real(Real)},
    {31177, sfunc_value(Number)},
    {31209, sfunc_int(TypeOf)},
    {31219, sfunc_int(AddLinear)},
    {31220, sfunc_int(AddProperty)},
    {31221, sfunc_value(Array)},
    {31222, sfunc_int(ListCount)},
    {31223, sfunc_int(DeleteAtIndex)},
    {31224, sfunc_int(DeleteAtProperty)},
    {31225, sfunc_value(PropertyAtIndex)},
    {31226, sfunc_int(FindValue)},
    {31227, sfunc_int(FindProperty)},
    {31228, sfunc_int(SetAtIndex)},
    {31229, sfunc_int(SortByValue)},
    {31230, sfunc_int(SortByProperty)},
    {31231, sfunc_value(ValueAtIndex)},
    {31232, sfunc_value(CopyList)},
    {31233, sfunc_value(Rect)},
    {31234, sfunc_value(Point)},
    {31235, sfunc_int(InflateRect)},
    {31236, sfunc_int(PointInRect)},
    {31237, sfunc_value(Intersect)},
    {31238, sfunc_int(OffsetRect)},
    {31239, sfunc_value(UnionRect)},
};

}  // namespace

const SfuncBinding* sflist_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
