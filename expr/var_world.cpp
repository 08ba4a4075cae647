#include "expr/var_world.h"

#include "core/files/context.h"
#include "core/mem/mem.h"
#include "core/store/rm_load.h"
#include "core/world/cm.h"
#include "core/world/nd.h"

namespace {

// The record lent last. It stays locked until the next call: an unlocked
// record may be discarded or moved when memory is needed, and the names are
// read from it while the index is searched.
struct Lent {
  RecordId id = 0;
  uint8_t* bytes = nullptr;
};

Lent lent;

void release_lent() {
  // Only while the store still has it where it was lent: a slot closed in
  // the meantime dropped its records, and a record of that number loaded
  // since is someone else's.
  if (lent.bytes && rm_get_loaded(lent.id) == lent.bytes) rm_release(lent.id, 0);
  lent = {};
}

const uint8_t* world_record(int16_t world, int16_t header_offset, int32_t* size) {
  *size = 0;
  const uint16_t number = nd_header_word(world, header_offset);
  const RecordId id = rm_make_id(world, static_cast<int16_t>(number));
  uint8_t* bytes = number ? rm_load(id) : nullptr;
  // The new lock before the old one goes: the same record lent again stays
  // in memory.
  release_lent();
  if (!bytes) return nullptr;
  lent = {id, bytes};
  *size = mem_size(bytes);
  return bytes;
}

int16_t icon_title(int16_t world, uint16_t node, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  const int16_t number = static_cast<int16_t>(node);
  if (!nd_is_valid(nd_make_id(world, number))) return 0;
  nd_get_title(world, number, buffer, size);
  return 1;
}

// Texts of a piece made on the Macintosh are translated as its titles are,
// through the one character map, when the piece asks for its strings.
int16_t translate(int16_t, char* text) {
  if (!text || !cm_global || !cm_opt_strings(cm_global)) return 0;
  cm_translate(text, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
  return 1;
}

const VarWorldSource kCoreWorlds = {
    .record = world_record,
    .current_world = piece_context_world,
    .icon_title = icon_title,
    .translate = translate,
};

}  // namespace

const VarWorldSource* var_world_core_source() { return &kCoreWorlds; }

void var_world_release(int16_t world) {
  if (lent.bytes && rm_id_slot(lent.id) == world) release_lent();
}
