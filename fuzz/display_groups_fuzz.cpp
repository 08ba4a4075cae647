// Saved group blocks come from user-records files, so any bytes may be handed
// to a group as its saved children. A block that is accepted is walked the
// way the display code walks a group (nested search, bounds, collecting,
// purging), saved and restored again until the saved bytes settle; then the
// group is destroyed and no block may be left.
//
// The same bytes are also a stored path item (group-page tag 15): converted
// to this machine's order and back they are as they were, and taken as a
// curve they are recalculated, walked and tracked.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/mem/mem.h"
#include "core/store/swap.h"
#include "display/dobj.h"
#include "display/geom.h"
#include "display/rlist.h"
#include "win/kernel/global.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Source {
  const uint8_t* data;
  size_t size;
  std::vector<uint8_t> saved;
  int writes;
};

MemBlockRef read_input(int32_t, void* context) {
  auto* s = static_cast<Source*>(context);
  return s->size ? mem_dup_bytes(s->data, static_cast<int32_t>(s->size)) : nullptr;
}

MemBlockRef read_saved(int32_t, void* context) {
  auto* s = static_cast<Source*>(context);
  return mem_dup_bytes(s->saved.data(), static_cast<int32_t>(s->saved.size()));
}

void write_saved(MemBlockRef block, int32_t, void* context) {
  auto* s = static_cast<Source*>(context);
  s->saved.assign(block, block + mem_size(block));
  ++s->writes;
}

DisplayObject* group_of(DmList* list) {
  dml_lock(list);
  auto* group = reinterpret_cast<DisplayObject*>(dml_first(list));
  dml_unlock(list);
  return group;
}

// Every id of the group's children, depth first.
void collect_ids(const DmList& children, std::vector<int32_t>* ids) {
  DmList list = children;
  dml_lock(&list);
  for (uint8_t* r = dml_first(&list); r; r = dml_next(r)) {
    auto* child = reinterpret_cast<DisplayObject*>(r);
    ids->push_back(int32_t{child->id});
    if (child->proc == grpobj_proc) collect_ids(dobj_group_list(child), ids);
  }
  dml_unlock(&list);
}

int16_t restore(DmList* list, Source* source, MemBlockRef (*reader)(int32_t, void*)) {
  DomMessage m{};
  m.state_reader = reader;
  m.context = source;
  dobj_send(group_of(list), DOM_RESTORE_STATE, &m);
  return m.argument;
}

// At most this many records are taken as a curve: smooth runs cost the
// square of their length.
constexpr size_t kPathBytes = 256 * PATH_POINT_SIZE;

void path_item(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  const int32_t length = static_cast<int32_t>(size);
  swap_set_active(1);
  swap_set_direction(SWAP_TO_NATIVE);
  curve_swap_segments(bytes.data(), length);
  const std::vector<uint8_t> native = bytes;
  swap_set_direction(SWAP_TO_BIG_ENDIAN);
  curve_swap_segments(bytes.data(), length);
  swap_set_active(0);
  check(std::equal(bytes.begin(), bytes.end(), data));

  PathCurve curve{};
  if (!curve_init(&curve)) return;
  const size_t taken = std::min(native.size(), kPathBytes);
  if (curve_set_segments(&curve, native.data(), static_cast<int32_t>(taken))) {
    curve.needs_recalc = 1;
    for (int round = 0; round < 2; ++round) {
      win::POINT at{}, near{};
      for (Fixed f : {0, 0x4000, 0x10000, -1, 0x7FFFFFFF}) curve_point_at(&at, &curve, f);
      int16_t segment = static_cast<int16_t>(curve.count / 2);
      curve_track_point(&curve, at, &segment, &near);
      check(segment >= 1);
      curve_nearest_point(&curve, win::POINT{.x = 7, .y = -7}, &near);
      curve_fraction_at(&curve, at.y, at.x, segment);
      int32_t copied = 0;
      MemBlockRef copy = curve_get_segments(&curve, &copied);
      check(copied == (copy ? curve.count * PATH_POINT_SIZE : 0));
      mem_free(copy);
      // A smooth point in the middle makes the curve recalculate.
      if (!curve_insert_point(&curve, static_cast<int16_t>(curve.count / 2 + 1), 3, -3, 1)) break;
    }
  }
  curve_free(&curve);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x20000) return 0;
  const uint32_t blocks_before = win::global_block_count();
  DmList list{};
  {
    std::vector<uint8_t> record(GRPOBJ_RECORD_SIZE);
    DisplayObject group{};
    group.length = GRPOBJ_RECORD_SIZE;
    group.proc = grpobj_proc;
    group.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
    std::memcpy(record.data(), &group, sizeof group);
    DmList none{};
    std::memcpy(record.data() + GRPOBJ_LIST_OFFSET, &none, sizeof none);
    check(dobj_insert(&list, reinterpret_cast<DisplayObject*>(record.data()), 0) != 0);
  }
  Source source{.data = data, .size = size, .saved = {}, .writes = 0};
  if (restore(&list, &source, read_input) == 0) {
    std::vector<int32_t> ids;
    collect_ids(dobj_group_list(group_of(&list)), &ids);
    dml_lock(&list);
    for (int32_t id : ids) check(dml_find_nested(&list, id) != nullptr);
    dml_unlock(&list);
    grpobj_recompute_bounds(group_of(&list));
    DomMessage collect{};
    dobj_send(group_of(&list), DOM_COLLECT_ERASE, &collect);
    dobj_broadcast(&list, 0, DOM_UPDATE_EMBEDDED, nullptr);

    // Saved, restored and saved twice over: the children of classes
    // outside the table come back deleted after the first round, so the
    // second and third saves must agree byte for byte.
    std::vector<uint8_t> previous;
    for (int round = 0; round < 3 && dobj_group_list(group_of(&list)).block; ++round) {
      DomMessage save{};
      save.state_writer = write_saved;
      save.context = &source;
      dobj_send(group_of(&list), DOM_SAVE_STATE, &save);
      if (save.argument != 0) break;
      check(source.writes == round + 1);
      if (round == 2) check(source.saved == previous);
      previous = source.saved;
      if (round < 2) check(restore(&list, &source, read_saved) == 0);
    }
    dobj_send(group_of(&list), DOM_PURGE, nullptr);
  }
  dobj_erase(group_of(&list));
  dobj_purge(&list, DOBJ_PURGE_FROM_FRONT);
  dml_free(&list);
  rlist_free_pool();
  path_item(data, size);
  check(win::global_block_count() == blocks_before);
  return 0;
}
