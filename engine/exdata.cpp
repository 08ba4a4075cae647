// Icon flags and run records (engine/exdata.h).
#include "engine/exdata.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/world/nd.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"

namespace {

// Bit position and width of each field of the flag word.
struct FieldBits {
  uint8_t shift, width;
};
constexpr FieldBits kFields[EXDATA_FIELD_COUNT] = {
    {0, 9}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 2}, {15, 1}, {16, 8}, {24, 1}, {25, 1}, {26, 1},
};

// Common byte 3 bits 6-7 of the icons that may be moved by the learner.
constexpr int16_t kFieldMovableBits = ND_FIELD_COMMON_BITS + 3;
constexpr int16_t kBitsMovable = nd_bits(0xC0, 6);
// Class byte 0 bits 4-5 of a response: its branch kind.
constexpr int16_t kFieldBranchBits = ND_FIELD_CLASS_BITS + 0;
constexpr int16_t kBitsBranch = nd_bits(0x30, 4);

struct Flags {
  std::vector<uint32_t> words;      // word 0 the format, word n + 1 node n; empty: no block
  int16_t world = 0;                // the world the words cover
  const uint8_t* header = nullptr;  // its header record: another opening of the world has another
  int16_t record = 0;               // the user record that keeps them
};

struct RunRecords {
  std::vector<IconRunRecord> array;
  // The record in use, kept outside the array; node 0: none.
  IconRunRecord cache{};
  int16_t array_record = 0;
  int16_t erase_record = 0;
};

struct State {
  Flags flags;
  RunRecords runs;
};

State& st() {
  static State state;
  return state;
}

// --- Icon flags -----------------------------------------------------------------------------

int16_t piece_world() { return open_current_piece.world; }

// The world's node count; a damaged header's negative count as none.
int16_t node_count(int16_t world) {
  const int16_t count = nd_node_count(world);
  return count > 0 ? count : 0;
}

// Word 0 of a world's flags, then (node count) words for nodes 0 on.
bool words_fit(const Flags& f, int16_t world) {
  const World* w = nd_world(world);
  return !f.words.empty() && f.world == world && w && f.header == w->header &&
         f.words.size() == static_cast<size_t>(node_count(world)) + 1;
}

void fill_computed(int16_t world, std::vector<uint32_t>* words) {
  const int16_t count = node_count(world);
  words->assign(static_cast<size_t>(count) + 1, 0);
  (*words)[0] = EXDATA_FLAGS_FORMAT;
  auto set = [words](int16_t node, int16_t field, uint32_t value) {
    const FieldBits b = kFields[field];
    uint32_t& w = (*words)[static_cast<size_t>(node) + 1];
    w |= (value & ((1u << b.width) - 1)) << b.shift;
  };
  for (int16_t node = 1; node < count; ++node) {
    const NodeId id = nd_make_id(world, node);
    if (!nd_is_valid(id)) continue;
    set(node, EXDATA_FIELD_MOVABLE2, 1);
    set(node, EXDATA_FIELD_UNTAKEN, 1);
    const int16_t type = nd_type(id);
    if (type == ND_DISPLAY || type == ND_INTERACTION || type == ND_MOVIE || type == ND_SPRITE)
      set(node, EXDATA_FIELD_MOVABLE,
          nd_get_attr(world, node, kFieldMovableBits, kBitsMovable) != 0 ? 1 : 0);
    if (nd_parent_is_interaction(world, node))
      set(node, EXDATA_FIELD_BRANCH,
          static_cast<uint32_t>(nd_get_attr(world, node, kFieldBranchBits, kBitsBranch)));
  }
}

void words_from_bytes(const uint8_t* bytes, int32_t size, std::vector<uint32_t>* words) {
  words->resize(static_cast<size_t>(size / 4));
  for (size_t i = 0; i < words->size(); ++i) (*words)[i] = le32_get(bytes + 4 * i);
}

// The piece's prepared flag record, when it names one that fits.
bool take_prepared(int16_t world, std::vector<uint32_t>* words) {
  const uint16_t number = nd_header_word(world, ND_HDR_EXEC_FLAGS);
  if (!number) return false;
  const RecordId id = rm_make_id(world, static_cast<int16_t>(number));
  const int32_t size = rm_get_size(world, static_cast<int16_t>(number));
  if (size <= 0) return false;
  RecordLock lock(id);
  if (!lock || exdata_check_flags(lock.get(), size, node_count(world)) != 0) return false;
  words_from_bytes(lock.get(), size, words);
  return true;
}

// The piece's initial flags: the prepared record, else computed.
void make_flags(int16_t world, Flags* f) {
  f->world = world;
  const World* w = nd_world(world);
  f->header = w ? w->header : nullptr;
  if (!take_prepared(world, &f->words)) fill_computed(world, &f->words);
}

// The flag word of the icon, null when it has none. The piece's flags are
// made on first use when no session has made them.
uint32_t* flag_word(NodeId icon) {
  const int16_t world = nd_id_world(icon);
  const int16_t node = nd_id_node(icon);
  if (!world || world != piece_world() || node <= 0 || !nd_world_is_open(world)) return nullptr;
  Flags& f = st().flags;
  if (!words_fit(f, world)) {
    try {
      make_flags(world, &f);
    } catch (const std::bad_alloc&) {
      f.words.clear();
      return nullptr;
    }
  }
  if (static_cast<size_t>(node) + 1 >= f.words.size()) return nullptr;
  return &f.words[static_cast<size_t>(node) + 1];
}

MemBlockRef flags_block(const Flags& f) {
  const auto size = static_cast<int32_t>(f.words.size() * 4);
  MemBlockRef block = mem_alloc(size, MEM_MOVABLE);
  if (!block) return nullptr;
  for (size_t i = 0; i < f.words.size(); ++i) le32_put(block + 4 * i, f.words[i]);
  return block;
}

// The 10 bytes of module 7's block.
void put_flags_state(const Flags& f, uint8_t* out) {
  le16s_put(out, f.record);
  le32_put(out + 2, 0);  // the block's reference: memory of this run
  le32_put(out + 6, static_cast<uint32_t>(f.words.size() * 4));
}

int16_t write_flags(const Flags& f) {
  if (!exrec_is_open() || f.record <= 0 || f.words.empty()) return 0;
  MemBlockRef block = flags_block(f);
  if (!block) return ERR_NO_MEMORY;
  return exrec_write_record(f.record, block, mem_size(block));
}

int16_t restore_flags(const uint8_t* state) {
  Flags& f = st().flags;
  f = Flags{};
  const int16_t record = le16s_get(state);
  const auto size = static_cast<int32_t>(le32_get(state + 6));
  const int16_t world = piece_world();
  const int16_t count = node_count(world);
  if (record <= 0 || size != (count + 1) * 4 || exrec_record_size(record) != size)
    return EXM_ERR_MISFIT;
  MemBlockRef block = exrec_read_record(record);
  if (!block) return ERR_NO_MEMORY;
  int16_t rc = exdata_check_flags(block, size, count);
  if (!rc) {
    try {
      words_from_bytes(block, size, &f.words);
      f.world = world;
      f.header = nd_world(world) ? nd_world(world)->header : nullptr;
      f.record = record;
    } catch (const std::bad_alloc&) {
      rc = ERR_NO_MEMORY;
    }
  }
  mem_free(block);
  if (rc) f = Flags{};
  return rc;
}

// --- Run records ----------------------------------------------------------------------------

void free_erase_list(IconRunRecord* r) {
  if (r->erase_list) set_free(r->erase_list);
  r->erase_list = nullptr;
}

IconRunRecord* array_find(NodeId icon) {
  for (IconRunRecord& r : st().runs.array)
    if (r.node == icon) return &r;
  return nullptr;
}

// The cache back into the array, when its node is still there.
void write_back() {
  RunRecords& runs = st().runs;
  if (!runs.cache.node) return;
  if (IconRunRecord* slot = array_find(runs.cache.node)) *slot = runs.cache;
}

void clear_cache() { st().runs.cache = IconRunRecord{}; }

// Every record and erase list gone.
void forget_records() {
  RunRecords& runs = st().runs;
  write_back();
  for (IconRunRecord& r : runs.array) free_erase_list(&r);
  runs.array.clear();
  clear_cache();
}

// Restarts a clock; while the engine is paused it starts held, as the
// pause holds every clock, and runs when the engine resumes.
void restart(Stopwatch* w) {
  clk_control(w, CLK_RESTART);
  if (exkernel_paused) clk_control(w, CLK_HOLD0_SET);
}

enum class Create : uint8_t { kNo, kYes };

// The icon's record, in the cache; null when it has none (and none was
// asked for or could be made).
IconRunRecord* find_record(NodeId icon, Create create) {
  if (!icon) return nullptr;
  RunRecords& runs = st().runs;
  if (runs.cache.node == icon) return &runs.cache;
  write_back();
  if (const IconRunRecord* found = array_find(icon)) {
    runs.cache = *found;
    return &runs.cache;
  }
  if (create == Create::kNo) return nullptr;
  IconRunRecord fresh{};
  fresh.node = icon;
  restart(&fresh.interaction);
  restart(&fresh.response);
  fresh.path_count = nd_child_count(icon);
  try {
    runs.array.push_back(fresh);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  runs.cache = fresh;
  return &runs.cache;
}

const IconRunRecord* peek(NodeId icon) { return find_record(icon, Create::kNo); }
IconRunRecord* make(NodeId icon) { return find_record(icon, Create::kYes); }

void set_flag(NodeId icon, uint16_t bit, int16_t on) {
  if (IconRunRecord* r = make(icon))
    r->flags = static_cast<uint16_t>(on ? r->flags | bit : r->flags & ~bit);
}
int16_t get_flag(NodeId icon, uint16_t bit) {
  const IconRunRecord* r = peek(icon);
  return r && (r->flags & bit) ? 1 : 0;
}

// A running stopwatch holds its start time, which means nothing to a later
// run: it is stored stopped at its elapsed time by hold bit 0, as the
// engine's pause stops it, and the resumed engine's resume runs it on.
void put_stopwatch(const Stopwatch& w, uint8_t* out) {
  Stopwatch stored = w;
  if (!w.pause && !w.hold) {  // running as the clock itself counts it: nothing held
    stored.value = clk_elapsed(&w);
    stored.hold = static_cast<uint8_t>(w.hold | 1);
  }
  le32_put(out, stored.value);
  out[4] = stored.hold;
  out[5] = stored.pause;
}
// A clock stored running (nothing held, not paused) holds a start time on
// the clock of the run that saved it, which says nothing of how long it had
// run: it comes back held at 0 by hold bit 0, so that it counts from the
// engine's resume as a clock restarted then would.
Stopwatch get_stopwatch(const uint8_t* in) {
  Stopwatch w{.value = le32_get(in), .hold = in[4], .pause = in[5]};
  if (!w.hold && !w.pause) w = Stopwatch{.value = 0, .hold = 1, .pause = 0};
  return w;
}

// A fresh set holding the stored set's items; null with *error set when the
// bytes are no whole set or memory is short.
MemBlockRef set_from_bytes(const uint8_t* data, uint16_t length, int16_t* error) {
  const int16_t count = length >= 4 ? le16s_get(data) : -1;
  if (count < 0 || 4 + 4 * static_cast<int32_t>(count) > length) {
    *error = EXM_ERR_DAMAGED;
    return nullptr;
  }
  MemBlockRef set = set_create();
  for (int16_t i = 0; set && i < count; ++i) {
    if (!lset_put(set, static_cast<int16_t>(i + 1), le32_get(data + 4 + 4 * i))) {
      set_free(set);
      set = nullptr;
    }
  }
  if (!set) *error = ERR_NO_MEMORY;
  return set;
}

MemBlockRef array_block() {
  const RunRecords& runs = st().runs;
  const auto size = static_cast<int32_t>(runs.array.size()) * EXBRDATA_RECORD_SIZE;
  MemBlockRef block = mem_alloc(size, MEM_MOVABLE);
  if (!block) return nullptr;
  for (size_t i = 0; i < runs.array.size(); ++i)
    exbrdata_put_record(runs.array[i], block + i * EXBRDATA_RECORD_SIZE);
  return block;
}

// The erase lists as a group: item tag the owner's node number, data the
// set's bytes.
MemBlockRef erase_group(int16_t* error) {
  MemBlockRef group = mg_create();
  for (const IconRunRecord& r : st().runs.array) {
    if (!group || !r.erase_list) continue;
    const int32_t bytes = lset_bytes(r.erase_list);
    if (bytes > 0xFFF0 || !mg_set_var(&group, static_cast<uint16_t>(nd_id_node(r.node)),
                                      r.erase_list, static_cast<uint16_t>(bytes))) {
      mg_free(group);
      group = nullptr;
    }
  }
  if (!group) *error = ERR_NO_MEMORY;
  return group;
}

void put_runs_state(uint8_t* out) {
  const RunRecords& runs = st().runs;
  std::memset(out, 0, EXBRDATA_STATE_SIZE);
  le32_put(out, 0);  // the array's reference: memory of this run
  le16s_put(out + 4, runs.array_record);
  le16s_put(out + 6, runs.erase_record);
  exbrdata_put_record(runs.cache, out + 8);
  le16s_put(out + 46, static_cast<int16_t>(runs.array.size()));
}

int16_t write_runs() {
  RunRecords& runs = st().runs;
  if (!exrec_is_open()) return 0;
  MemBlockRef block = array_block();
  if (!block) return ERR_NO_MEMORY;
  int16_t rc = exrec_write_record(runs.array_record, block,
                                  static_cast<int32_t>(runs.array.size()) * EXBRDATA_RECORD_SIZE);
  if (rc) return rc;
  MemBlockRef group = erase_group(&rc);
  if (!group) return rc;
  return exrec_write_record(runs.erase_record, group, mg_size(group));
}

int16_t restore_runs(const uint8_t* state) {
  RunRecords& runs = st().runs;
  forget_records();
  const int16_t array_record = le16s_get(state + 4);
  const int16_t erase_record = le16s_get(state + 6);
  const int16_t count = le16s_get(state + 46);
  const int32_t size = exrec_record_size(array_record);
  if (array_record <= 0 || erase_record <= 0 || size < 0 || size % EXBRDATA_RECORD_SIZE != 0 ||
      count != size / EXBRDATA_RECORD_SIZE)
    return EXM_ERR_MISFIT;
  runs.array_record = array_record;
  runs.erase_record = erase_record;
  if (count == 0) return 0;
  MemBlockRef block = exrec_read_record(array_record);
  if (!block) return ERR_NO_MEMORY;
  int16_t rc = 0;
  try {
    runs.array.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    rc = ERR_NO_MEMORY;
  }
  // Each record is of an icon of the open piece, and of a node of its own:
  // the erase lists are keyed by node number alone.
  std::vector<bool> seen;
  if (!rc) {
    try {
      seen.assign(static_cast<size_t>(node_count(piece_world())), false);
    } catch (const std::bad_alloc&) {
      rc = ERR_NO_MEMORY;
    }
  }
  for (int16_t i = 0; !rc && i < count; ++i) {
    IconRunRecord& r = runs.array[static_cast<size_t>(i)];
    exbrdata_get_record(block + i * EXBRDATA_RECORD_SIZE, &r);
    const auto node = static_cast<size_t>(nd_id_node(r.node));
    if (nd_id_world(r.node) != piece_world() || !nd_is_valid(r.node) || node >= seen.size() ||
        seen[node])
      rc = EXM_ERR_DAMAGED;
    else
      seen[node] = true;
  }
  mem_free(block);
  // Each owner's list comes back as a fresh set; an owner without an item
  // had none.
  MemBlockRef group =
      rc || exrec_record_size(erase_record) <= 0 ? nullptr : exrec_read_group(erase_record, &rc);
  for (int16_t i = 0; group && !rc && i < count; ++i) {
    IconRunRecord& r = runs.array[static_cast<size_t>(i)];
    const auto tag = static_cast<uint16_t>(nd_id_node(r.node));
    uint16_t length = 0;
    uint8_t* data = mg_lock_item(group, tag, &length);
    if (!data) continue;
    r.erase_list = set_from_bytes(data, length, &rc);
    mg_unlock_item(group, tag, 0, data);
  }
  mg_free(group);
  if (rc) forget_records();
  return rc;
}

}  // namespace

// --- Icon flags -----------------------------------------------------------------------------

int16_t exdata_get_field(NodeId icon, int16_t field) {
  if (field < 0 || field >= EXDATA_FIELD_COUNT) return 0;
  const uint32_t* w = flag_word(icon);
  if (!w) return 0;
  const FieldBits b = kFields[field];
  return static_cast<int16_t>(*w >> b.shift & ((1u << b.width) - 1));
}

void exdata_set_field(NodeId icon, int16_t field, int16_t value) {
  if (field < 0 || field >= EXDATA_FIELD_COUNT) return;
  uint32_t* w = flag_word(icon);
  if (!w) return;
  const FieldBits b = kFields[field];
  const uint32_t mask = ((1u << b.width) - 1) << b.shift;
  *w = (*w & ~mask) | (static_cast<uint32_t>(static_cast<uint16_t>(value)) << b.shift & mask);
}

int16_t exdata_add_field(NodeId icon, int16_t field, int16_t delta) {
  if (field < 0 || field >= EXDATA_FIELD_COUNT || !flag_word(icon)) return 0;
  const uint32_t width_mask = (1u << kFields[field].width) - 1;
  const auto sum = static_cast<uint32_t>(exdata_get_field(icon, field) + delta) & width_mask;
  exdata_set_field(icon, field, static_cast<int16_t>(sum));
  return static_cast<int16_t>(sum);
}

int16_t exdata_check_flags(const uint8_t* block, int32_t size, int16_t node_count) {
  if (!block || node_count < 0 || size != (node_count + 1) * 4 ||
      le32_get(block) != EXDATA_FLAGS_FORMAT)
    return EXM_ERR_MISFIT;
  return 0;
}

int16_t exdata_module(ModuleMessage* m) {
  Flags& f = st().flags;
  switch (m->operation) {
    case EXM_INIT: {
      f = Flags{};
      try {
        make_flags(piece_world(), &f);
      } catch (const std::bad_alloc&) {
        f = Flags{};
        return ERR_NO_MEMORY;
      }
      f.record = exrec_new_record();
      m->state_size = EXDATA_STATE_SIZE;
      if (m->state) put_flags_state(f, m->state);
      // Without a record of its own no later save could keep the flags.
      if (f.record <= 0 && exrec_is_open()) return ERR_NO_MEMORY;
      return write_flags(f);
    }
    case EXM_RESTORE:
      if (m->state_size != EXDATA_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      return restore_flags(m->state);
    case EXM_SAVE:
      if (m->state_size != EXDATA_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      put_flags_state(f, m->state);
      return write_flags(f);
    case EXM_RELEASE:
      f = Flags{};
      return 0;
    case EXM_DISCARD:
      exrec_delete_record(f.record);
      f = Flags{};
      return 0;
    default:
      return 0;
  }
}

// --- Run records ----------------------------------------------------------------------------

void exbrdata_put_record(const IconRunRecord& r, uint8_t out[EXBRDATA_RECORD_SIZE]) {
  le32_put(out, r.node);
  le32_put(out + 4, r.selected);
  le16s_put(out + 8, r.count);
  le16s_put(out + 10, r.path_count);
  le16_put(out + 12, r.flags);
  put_stopwatch(r.interaction, out + 14);
  put_stopwatch(r.response, out + 20);
  le32_put(out + 26, r.response_ms);
  // A set is memory of this run: the lists are saved apart, by owner.
  le32_put(out + 30, 0);
  le32_put(out + 34, r.object_matched);
}

void exbrdata_get_record(const uint8_t in[EXBRDATA_RECORD_SIZE], IconRunRecord* out) {
  *out = IconRunRecord{
      .node = le32_get(in),
      .selected = le32_get(in + 4),
      .count = le16s_get(in + 8),
      .path_count = le16s_get(in + 10),
      .flags = le16_get(in + 12),
      .interaction = get_stopwatch(in + 14),
      .response = get_stopwatch(in + 20),
      .response_ms = le32_get(in + 26),
      .erase_list = nullptr,
      .object_matched = le32_get(in + 34),
  };
}

int16_t exbrdata_has_record(NodeId icon) { return peek(icon) ? 1 : 0; }
int16_t exbrdata_record_count() { return static_cast<int16_t>(st().runs.array.size()); }

int16_t exbrdata_get_count(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? r->count : 0;
}
void exbrdata_set_count(NodeId icon, int16_t value) {
  if (IconRunRecord* r = make(icon)) r->count = value;
}
int16_t exbrdata_add_count(NodeId icon, int16_t delta) {
  IconRunRecord* r = make(icon);
  if (!r) return 0;
  r->count = static_cast<int16_t>(static_cast<uint16_t>(r->count) + static_cast<uint16_t>(delta));
  return r->count;
}

int16_t exbrdata_get_path_count(NodeId icon) {
  const IconRunRecord* r = make(icon);
  return r ? r->path_count : 0;
}

NodeId exbrdata_get_selected(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? r->selected : 0;
}
void exbrdata_set_selected(NodeId icon, NodeId selected) {
  if (IconRunRecord* r = make(icon)) r->selected = selected;
}

int16_t exbrdata_get_status(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? static_cast<int16_t>((r->flags & EXBRDATA_STATUS_MASK) >> EXBRDATA_STATUS_SHIFT) : 0;
}
void exbrdata_set_status(NodeId icon, int16_t status) {
  if (IconRunRecord* r = make(icon))
    r->flags = static_cast<uint16_t>((r->flags & ~EXBRDATA_STATUS_MASK) |
                                     ((status << EXBRDATA_STATUS_SHIFT) & EXBRDATA_STATUS_MASK));
}

uint8_t exbrdata_get_erase_state(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? static_cast<uint8_t>(r->flags >> 8) : 0;
}
void exbrdata_set_erase_state(NodeId icon, uint8_t state) {
  if (IconRunRecord* r = make(icon))
    r->flags = static_cast<uint16_t>((r->flags & 0x00FF) | state << 8);
}

int16_t exbrdata_is_called(NodeId icon) { return get_flag(icon, EXBRDATA_FLAG_CALLED); }
void exbrdata_set_called(NodeId icon, int16_t on) { set_flag(icon, EXBRDATA_FLAG_CALLED, on); }

int16_t exbrdata_get_time_expired(NodeId icon) {
  return get_flag(icon, EXBRDATA_FLAG_TIME_EXPIRED);
}
void exbrdata_set_time_expired(NodeId icon, int16_t on) {
  set_flag(icon, EXBRDATA_FLAG_TIME_EXPIRED, on);
}

int16_t exbrdata_get_force_caps(NodeId icon) { return get_flag(icon, EXBRDATA_FLAG_FORCE_CAPS); }
void exbrdata_set_force_caps(NodeId icon, int16_t on) {
  set_flag(icon, EXBRDATA_FLAG_FORCE_CAPS, on);
}

int16_t exbrdata_get_continue(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return !r || (r->flags & EXBRDATA_FLAG_CONTINUE) ? 1 : 0;
}
void exbrdata_set_continue(NodeId icon, int16_t on) { set_flag(icon, EXBRDATA_FLAG_CONTINUE, on); }

uint32_t exbrdata_get_time_in_interaction(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? clk_elapsed(&r->interaction) : 0;
}
void exbrdata_control_interaction_clock(NodeId icon, int16_t operation) {
  IconRunRecord* r = make(icon);
  if (!r) return;
  if (operation == CLK_RESTART)
    restart(&r->interaction);
  else
    clk_control(&r->interaction, operation);
}

uint32_t exbrdata_get_response_time(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? r->response_ms : 0;
}
void exbrdata_start_response_clock(NodeId icon) {
  if (IconRunRecord* r = make(icon)) {
    r->response_ms = 0;
    restart(&r->response);
  }
}
void exbrdata_stop_response_clock(NodeId icon) {
  if (IconRunRecord* r = make(icon)) {
    r->response_ms = clk_elapsed(&r->response);
    restart(&r->response);
  }
}

NodeId exbrdata_get_object_matched(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? r->object_matched : 0;
}
void exbrdata_set_object_matched(NodeId icon, NodeId object) {
  if (IconRunRecord* r = make(icon)) r->object_matched = object;
}

MemBlockRef exbrdata_get_erase_list(NodeId icon) {
  const IconRunRecord* r = peek(icon);
  return r ? r->erase_list : nullptr;
}
int16_t exbrdata_set_erase_list(NodeId icon, MemBlockRef set) {
  IconRunRecord* r = make(icon);
  if (!r) return 0;
  if (r->erase_list != set) free_erase_list(r);
  r->erase_list = set;
  return 1;
}

void exbrdata_hold_all_clocks(int16_t operation) {
  write_back();
  RunRecords& runs = st().runs;
  for (IconRunRecord& r : runs.array) {
    clk_control(&r.interaction, operation);
    clk_control(&r.response, operation);
  }
  // The cache follows its array copy.
  if (runs.cache.node) {
    if (const IconRunRecord* slot = array_find(runs.cache.node)) runs.cache = *slot;
  }
}

int16_t exbrdata_module(ModuleMessage* m) {
  RunRecords& runs = st().runs;
  switch (m->operation) {
    case EXM_INIT: {
      forget_records();
      runs.array_record = exrec_new_record();
      runs.erase_record = exrec_new_record();
      m->state_size = EXBRDATA_STATE_SIZE;
      if (m->state) put_runs_state(m->state);
      if (!exrec_is_open()) return 0;
      if (runs.array_record <= 0 || runs.erase_record <= 0) return ERR_NO_MEMORY;
      return write_runs();
    }
    case EXM_RESTORE:
      if (m->state_size != EXBRDATA_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      return restore_runs(m->state);
    case EXM_SAVE:
      if (m->state_size != EXBRDATA_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      write_back();
      put_runs_state(m->state);
      return write_runs();
    case EXM_RELEASE:
      forget_records();
      return 0;
    case EXM_DISCARD:
      forget_records();
      exrec_delete_record(runs.array_record);
      exrec_delete_record(runs.erase_record);
      runs.array_record = runs.erase_record = 0;
      return 0;
    case EXM_PAUSE:
      exbrdata_hold_all_clocks(CLK_HOLD0_SET);
      return 0;
    case EXM_RESUME:
      exbrdata_hold_all_clocks(CLK_HOLD0_CLEAR);
      return 0;
    default:
      return 0;
  }
}

void exdata_reset() {
  forget_records();
  st() = State{};
}
