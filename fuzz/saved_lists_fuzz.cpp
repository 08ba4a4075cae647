// Saved lists come from user-records files, so any bytes may be handed over
// as one. An input is up to four saved lists, each a 16-bit little-endian
// length and its bytes, restored under the old ids 1, 2, ... as the variable
// store does it; every list that is accepted is printed, read, stored into,
// sorted, searched, signalled, saved again and released, and no list may
// outlive its last reference.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "expr/list.h"
#include "expr/listref.h"
#include "expr/symdict.h"
#include "expr/value.h"

namespace {

constexpr int kMaxLists = 4;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  symdict_init();
  listref_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Value lists[kMaxLists];
  int restored = 0;
  check(listref_begin_remap() == 0);
  size_t at = 0;
  for (int i = 0; i < kMaxLists && at + 2 <= size; ++i) {
    size_t length = le16_get(data + at);
    at += 2;
    if (length > size - at) length = size - at;
    const uint8_t* saved = data + at;
    at += length;
    Value v;
    ev_set_typed(&v, length && ev_is_list_type(saved[0]) ? saved[0] : VT_LIST, i + 1);
    // A copy of its own, so that reading past the stated size shows.
    MemBlockRef block = mem_dup_bytes(saved, static_cast<int32_t>(length));
    check(block != nullptr);
    const int16_t result = listref_restore(block, static_cast<int32_t>(length), &v);
    mem_free(block);
    check(result == 0 || result == ERR_GENERAL || result == ERR_BAD_INDEX);
    if (result == 0) lists[restored++] = v;
  }
  for (int i = 0; i < restored; ++i)
    ev_put_i32(&lists[i], 2, listref_map_id(ev_get_int(&lists[i])));
  listref_end_remap();
  for (int i = 0; i < restored; ++i) {
    Value& list = lists[i];
    check(listref_resolve(&list) != nullptr);
    mem_free(listref_print(&list, 1, 0));
    const int32_t count = listref_count(&list);
    for (int32_t k = 1; k <= count && k <= 64; ++k) {
      Value element;
      ev_clear_value(&element);
      if (listref_get_at(&list, k, &element) == 0 || ev_is_list_type(element.type))
        ev_free_value(&element);
    }
    // Stores of numbers, of another restored list and of the list itself
    // (refused for lists that hold it), then a sort, a search and a signal.
    // Nothing is replaced: a restored nested element holds no reference of
    // its own until the variable store gives it one.
    ListValue* object = listref_resolve(&list);
    Value one;
    ev_set_integer(&one, 1);
    if (list.type == VT_PROPLIST || list.type == VT_EVENT) {
      listref_add_property(&list, &one, &lists[(i + 1) % restored]);
      check(listref_add_property(&list, &one, &list) != 0);
    } else {
      listref_set_at(&list, list.type == VT_LIST ? count + 1 : 1, &one);
      listref_append(&list, &lists[(i + 1) % restored]);
      if (list.type == VT_LIST) check(listref_append(&list, &list) != 0);
    }
    object->sort(EVLIST_ASCENDING);
    object->find_value(&one, 1, 0);
    if (list.type == VT_LIST) object->sorted_add(&one);
    listref_signal_change(ev_get_int(&list));
    int32_t saved_size = 0;
    MemBlockRef again = listref_save(&list, &saved_size);
    if (again) check(saved_size >= 13 && again[0] == list.type);
    mem_free(again);
  }
  // Each list holds one reference; a list held by another restored list is
  // freed with its holder, and its own value is then stale.
  for (int i = 0; i < restored; ++i) listref_release(&lists[i]);
  for (int i = 0; i < restored; ++i) check(listref_resolve(&lists[i]) == nullptr);
  return 0;
}
