// Display sequence numbers and the judging scores (engine/exseq.h).
#include "engine/exseq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/set.h"
#include "core/store/rm.h"
#include "core/world/nd.h"
#include "display/alert.h"
#include "engine/exdata.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "expr/value.h"

namespace {

// Collecting more numbers than this keeps only those whose range still
// holds an engine object.
constexpr size_t kPruneFrom = 256;
// The counter stops here rather than turning negative.
constexpr int16_t kCounterMax = 0x7FFF;

// Module 10's block: counter, ranges record, block reference (stored as 0:
// the ranges live in the record), the ranges' length in bytes.
constexpr int kSeqCounter = 0;
constexpr int kSeqRecord = 2;
constexpr int kSeqBlock = 4;
constexpr int kSeqLength = 8;
constexpr int32_t kRangeBytes = 4;

constexpr int16_t kScoreCount = 6;  // the stored counters, 8219-8224
constexpr uint16_t kScoreMax = 0xFFFF;

struct Range {
  int16_t from;
  int16_t to;
};

struct State {
  int16_t counter = 1;
  int16_t record = 0;  // the user record holding the ranges, 0 when none
  std::vector<Range> erased;
  uint16_t scores[kScoreCount] = {};
  bool too_many_shown = false;  // alert 58, once in the program's run
  int32_t walks = 0;            // renumberings, for tests
};

State& st() {
  static State state;
  return state;
}

bool is_container(int16_t type) {
  return type == ND_INTERACTION || type == ND_DECISION || type == ND_FRAMEWORK;
}

// --- Module 10 --------------------------------------------------------------------------

void pack_seq(uint8_t* out) {
  const State& s = st();
  le16_put(out + kSeqCounter, static_cast<uint16_t>(s.counter));
  le16_put(out + kSeqRecord, static_cast<uint16_t>(s.record));
  le32_put(out + kSeqBlock, 0);
  le32_put(out + kSeqLength, static_cast<uint32_t>(s.erased.size() * kRangeBytes));
}

// 0 or the error; the record gets the ranges as stored pairs.
int16_t write_ranges() {
  const State& s = st();
  if (!s.record) return exrec_is_open() ? EXM_ERR_MISSING : 0;  // no session: nowhere to keep
  const int32_t size = static_cast<int32_t>(s.erased.size()) * kRangeBytes;
  MemBlockRef block = mem_alloc(size, MEM_MOVABLE);
  if (!block) return ERR_NO_MEMORY;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(block);
  for (size_t i = 0; i < s.erased.size(); ++i) {
    le16_put(bytes + kRangeBytes * i, static_cast<uint16_t>(s.erased[i].from));
    le16_put(bytes + kRangeBytes * i + 2, static_cast<uint16_t>(s.erased[i].to));
  }
  return exrec_write_record(s.record, block, size);
}

int16_t seq_init(ModuleMessage* m) {
  State& s = st();
  s.counter = 1;
  s.erased.clear();
  s.record = exrec_is_open() ? exrec_new_record() : 0;
  m->state_size = EXSEQ_STATE_SIZE;
  if (m->state) pack_seq(m->state);
  if (!s.record && exrec_is_open()) return rm_get_error() ? rm_get_error() : ERR_NO_MEMORY;
  return write_ranges();
}

// A stored block whose counter, record or length cannot be the module's, or
// a record that does not hold the length it names, is 5001; a record that
// cannot be read is 12. Nothing changes then.
int16_t seq_restore(ModuleMessage* m) {
  if (m->state_size != EXSEQ_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
  const int16_t counter = static_cast<int16_t>(le16_get(m->state + kSeqCounter));
  const int16_t record = static_cast<int16_t>(le16_get(m->state + kSeqRecord));
  const uint32_t length = le32_get(m->state + kSeqLength);
  if (counter < 1 || record < 1 || length % kRangeBytes != 0) return EXM_ERR_MISFIT;
  if (static_cast<int64_t>(exrec_record_size(record)) != static_cast<int64_t>(length))
    return EXM_ERR_MISFIT;
  std::vector<Range> ranges(length / kRangeBytes);
  if (length) {
    MemBlockRef block = exrec_read_record(record);
    if (!block) return EXM_ERR_MEMORY;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block);
    for (size_t i = 0; i < ranges.size(); ++i) {
      ranges[i].from = static_cast<int16_t>(le16_get(bytes + kRangeBytes * i));
      ranges[i].to = static_cast<int16_t>(le16_get(bytes + kRangeBytes * i + 2));
    }
    mem_free(block);
  }
  State& s = st();
  s.counter = counter;
  s.record = record;
  s.erased = std::move(ranges);
  return 0;
}

// --- Renumbering ------------------------------------------------------------------------

// A number met in the walk: an icon's (negative for a container's own) or
// an entry of a container's erase list.
struct Collected {
  int16_t value;
  NodeId node;
  bool entry;
};

// The container's erase list becomes `entries` (duplicates dropped); short
// of memory it stays as it was.
void replace_erase_list(NodeId node, const std::vector<uint32_t>& entries) {
  MemBlockRef fresh = set_create();
  if (!fresh) return;
  for (uint32_t entry : entries) lset_add(fresh, entry);
  if (!exbrdata_set_erase_list(node, fresh)) set_free(fresh);
}

int16_t collect_trailer(DisplayObject* object, void* context) {
  const int16_t number = exobj_sequence(object);
  if (number) static_cast<std::vector<int16_t>*>(context)->push_back(number);
  return 1;
}

// The container's erase list without the entries whose number is erased;
// the numbers of the others are collected.
void collect_erase_list(NodeId node, std::vector<Collected>* out) {
  MemBlockRef list = exbrdata_get_erase_list(node);
  if (!list) return;
  std::vector<uint32_t> live;
  const int16_t count = set_count(list);
  for (int16_t i = 1; i <= count; ++i) {
    const uint32_t entry = lset_get(list, i);
    const int16_t number = static_cast<int16_t>(entry >> 2);
    if (exseq_is_erased(number)) continue;
    live.push_back(entry);
    out->push_back({number, node, true});
  }
  if (live.size() != static_cast<size_t>(count)) replace_erase_list(node, live);
}

// The position (from 1) of the greatest kept number not above `number`;
// 0 when every kept number is above it.
int16_t position_of(const std::vector<int16_t>& kept, int16_t number) {
  auto it = std::upper_bound(kept.begin(), kept.end(), number);
  return static_cast<int16_t>(it - kept.begin());
}

int16_t renumber_trailer(DisplayObject* object, void* context) {
  const auto& kept = *static_cast<const std::vector<int16_t>*>(context);
  const int16_t number = exobj_sequence(object);
  // A display older than every live number goes with the oldest range.
  if (number) exobj_set_sequence(object, std::max<int16_t>(1, position_of(kept, number)));
  return 1;
}

void renumber_erase_list(NodeId node, const std::vector<int16_t>& kept) {
  MemBlockRef list = exbrdata_get_erase_list(node);
  const int16_t count = list ? set_count(list) : 0;
  if (!count) return;
  std::vector<uint32_t> entries;
  for (int16_t i = 1; i <= count; ++i) {
    const uint32_t entry = lset_get(list, i);
    const int16_t position = position_of(kept, static_cast<int16_t>(entry >> 2));
    if (position) entries.push_back(static_cast<uint32_t>(position) * 4 + (entry & 3));
  }
  // Entries that met in one new number become one.
  replace_erase_list(node, entries);
}

// The kept numbers, ascending, of the collected ones sorted by size.
std::vector<int16_t> kept_numbers(const std::vector<Collected>& collected) {
  std::vector<int16_t> trailers;
  if (collected.size() >= kPruneFrom) {
    exobj_for_each(collect_trailer, &trailers, nullptr);
    std::sort(trailers.begin(), trailers.end());
  }
  // Some object numbered from `from` (included) up to `to` (excluded).
  auto any_object = [&trailers](int16_t from, int16_t to) {
    auto it = std::lower_bound(trailers.begin(), trailers.end(), from);
    return it != trailers.end() && *it < to;
  };
  std::vector<int16_t> kept;
  auto keep = [&kept](int32_t number) {
    if (kept.empty() || number > kept.back()) kept.push_back(static_cast<int16_t>(number));
  };
  bool first = true;
  int16_t previous = 0;
  for (const Collected& c : collected) {
    const int16_t number = static_cast<int16_t>(std::abs(c.value));
    const bool marked = c.value < 0;
    const bool kept_it = first || collected.size() < kPruneFrom || any_object(previous, number);
    first = false;
    if (kept_it) keep(number);
    if (marked) keep(static_cast<int32_t>(number) + 1);
    if (kept_it || marked) previous = number;
  }
  return kept;
}

}  // namespace

// --- Sequence numbers -------------------------------------------------------------------

int16_t exseq_counter() { return st().counter; }

int16_t exseq_next() {
  if (st().counter > EXSEQ_LAST_PLAIN) exseq_renumber();
  State& s = st();
  const int16_t number = s.counter;
  if (s.counter < kCounterMax) ++s.counter;
  return number;
}

int16_t exseq_get_node_seq(NodeId icon) {
  const int16_t number = exdata_get_field(icon, EXDATA_FIELD_SEQUENCE);
  return exseq_is_erased(number) ? 0 : number;
}

int16_t exseq_is_erased(int16_t number) {
  if (number == 0) return 1;
  for (const Range& r : st().erased)
    if (number >= r.from && number <= r.to) return 1;
  return 0;
}

void exseq_add_erased(int16_t from, int16_t to) {
  State& s = st();
  if (to == 0) to = static_cast<int16_t>(s.counter - 1);
  if (to < from) return;
  for (Range& r : s.erased) {
    if (from <= r.to && to >= r.from) {
      r.from = std::min(r.from, from);
      r.to = std::max(r.to, to);
      return;
    }
  }
  s.erased.push_back({from, to});
}

void exseq_clear_erased() { st().erased.clear(); }

void exseq_renumber() {
  State& s = st();
  ++s.walks;
  const int16_t world = open_current_piece.world;
  std::vector<Collected> collected;
  std::vector<NodeId> containers;
  const int16_t nodes = world ? nd_node_count(world) : 0;
  for (int16_t n = 1; n <= nodes; ++n) {
    const NodeId node = nd_make_id(world, n);
    if (!nd_is_valid(node)) continue;
    const bool container = is_container(nd_type(node));
    // A container's deferred displays are renumbered even when its own
    // display is gone: they are still on the screen.
    if (container) {
      containers.push_back(node);
      collect_erase_list(node, &collected);
    }
    const int16_t number = exdata_get_field(node, EXDATA_FIELD_SEQUENCE);
    if (!number) continue;
    if (exseq_is_erased(number)) {
      exdata_set_field(node, EXDATA_FIELD_SEQUENCE, 0);
      continue;
    }
    collected.push_back({static_cast<int16_t>(container ? -number : number), node, false});
  }
  std::stable_sort(collected.begin(), collected.end(), [](const Collected& a, const Collected& b) {
    return std::abs(a.value) < std::abs(b.value);
  });
  std::vector<int16_t> kept = kept_numbers(collected);
  if (kept.size() >= static_cast<size_t>(EXSEQ_KEEP_LIMIT)) {
    if (!s.too_many_shown) {
      s.too_many_shown = true;
      msg_alert(EXSEQ_ALERT_TOO_MANY, EXSEQ_ALERT_LIMIT);
    }
    return;
  }
  s.counter = static_cast<int16_t>(kept.size() + 1);
  s.erased.clear();
  for (const Collected& c : collected) {
    if (c.entry) continue;  // renumbered with its list
    exdata_set_field(c.node, EXDATA_FIELD_SEQUENCE,
                     position_of(kept, static_cast<int16_t>(std::abs(c.value))));
  }
  for (NodeId node : containers) renumber_erase_list(node, kept);
  exobj_for_each(renumber_trailer, &kept, nullptr);
}

int16_t exseq_module(ModuleMessage* m) {
  State& s = st();
  switch (m->operation) {
    case EXM_INIT:
      return seq_init(m);
    case EXM_RESTORE:
      return seq_restore(m);
    case EXM_SAVE:
      if (m->state_size != EXSEQ_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      pack_seq(m->state);
      return write_ranges();
    case EXM_RELEASE:
      s.erased.clear();
      s.record = 0;
      return 0;
    case EXM_DISCARD:
      exrec_delete_record(s.record);
      s.erased.clear();
      s.record = 0;
      return 0;
    default:
      return 0;
  }
}

// --- Scores -----------------------------------------------------------------------------

namespace {

int16_t judgement_of(NodeId response) {
  return static_cast<int16_t>(
      nd_get_attr(nd_id_world(response), nd_id_node(response), ND_FIELD_JUDGING, ND_BITS_JUDGING));
}

void count(int16_t id) {
  uint16_t& counter = st().scores[id - EXSCORE_JUDGED_INTERACTIONS];
  if (counter < kScoreMax) ++counter;
}

uint16_t score(int16_t id) { return st().scores[id - EXSCORE_JUDGED_INTERACTIONS]; }

// Computed in 32 bits: 16-bit products would wrap above 655 answers.
int32_t percent(int16_t id) {
  const int32_t total = int32_t{score(EXSCORE_TOTAL_CORRECT)} + score(EXSCORE_TOTAL_WRONG);
  return total ? int32_t{score(id)} * 100 / total : 0;
}

}  // namespace

void exscore_interaction_judged(NodeId interaction) {
  // A damaged sibling link that loops ends the walk after as many steps as
  // the world has nodes.
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId r = nd_first_child(interaction); r && budget-- > 0; r = nd_next(r)) {
    if (judgement_of(r) != EXJUDGE_NONE) {
      count(EXSCORE_JUDGED_INTERACTIONS);
      return;
    }
  }
}

void exscore_response_judged(NodeId interaction, NodeId response) {
  const int16_t judgement = judgement_of(response);
  if (judgement != EXJUDGE_CORRECT && judgement != EXJUDGE_WRONG) return;
  const bool correct = judgement == EXJUDGE_CORRECT;
  count(EXSCORE_JUDGED_RESPONSES);
  count(correct ? EXSCORE_TOTAL_CORRECT : EXSCORE_TOTAL_WRONG);
  if (exbrdata_get_count(interaction) == 1)
    count(correct ? EXSCORE_FIRST_TRY_CORRECT : EXSCORE_FIRST_TRY_WRONG);
}

int16_t exscore_get(int16_t id, Value* out) {
  if (id < EXSCORE_JUDGED_INTERACTIONS || id > EXSCORE_PERCENT_WRONG) return 0;
  if (id == EXSCORE_PERCENT_CORRECT)
    ev_set_integer(out, percent(EXSCORE_TOTAL_CORRECT));
  else if (id == EXSCORE_PERCENT_WRONG)
    ev_set_integer(out, percent(EXSCORE_TOTAL_WRONG));
  else
    ev_set_integer(out, score(id));
  return 1;
}

int16_t exscore_set(int16_t id, const Value* value) {
  if (id < EXSCORE_JUDGED_INTERACTIONS || id > EXSCORE_FIRST_TRY_WRONG) return 0;
  Value copy;
  ev_clear_value(&copy);
  int32_t number = 0;
  if (ev_copy_value(&copy, value) == 0) {
    ev_convert(&copy, VT_INTEGER);
    number = copy.type == VT_INTEGER ? ev_get_int(&copy) : 0;
  }
  ev_free_value(&copy);
  st().scores[id - EXSCORE_JUDGED_INTERACTIONS] =
      static_cast<uint16_t>(std::clamp<int32_t>(number, 0, kScoreMax));
  return 1;
}

int16_t exscore_module(ModuleMessage* m) {
  State& s = st();
  switch (m->operation) {
    case EXM_INIT:
      std::fill(std::begin(s.scores), std::end(s.scores), 0);
      m->state_size = EXSCORE_STATE_SIZE;
      if (m->state) std::memset(m->state, 0, EXSCORE_STATE_SIZE);
      return 0;
    case EXM_RESTORE:
      if (m->state_size != EXSCORE_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      for (int16_t i = 0; i < kScoreCount; ++i) s.scores[i] = le16_get(m->state + 2 * i);
      return 0;
    case EXM_SAVE:
      if (m->state_size != EXSCORE_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      for (int16_t i = 0; i < kScoreCount; ++i) le16_put(m->state + 2 * i, s.scores[i]);
      return 0;
    default:
      return 0;
  }
}

// --- Tests ------------------------------------------------------------------------------

void exseq_set_counter(int16_t counter) { st().counter = counter; }
int16_t exseq_erased_count() { return static_cast<int16_t>(st().erased.size()); }
void exseq_erased_range(int16_t index, int16_t* from, int16_t* to) {
  const std::vector<Range>& ranges = st().erased;
  const bool inside = index >= 0 && static_cast<size_t>(index) < ranges.size();
  *from = inside ? ranges[static_cast<size_t>(index)].from : 0;
  *to = inside ? ranges[static_cast<size_t>(index)].to : 0;
}
int32_t exseq_renumber_walks() { return st().walks; }
void exseq_reset() { st() = State{}; }
