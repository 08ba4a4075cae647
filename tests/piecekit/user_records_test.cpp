// User-records files of the kit, opened as the player opens a learner's
// records (slot 23, their kind tag): a saved session holds every module's
// block and its own records, item 10000 carries the player's own check
// value, and each damage switch makes the one change it names.
#include "tools/piecekit/user_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/ver.h"
#include "core/text/utl.h"
#include "tests/core/piece_fixture.h"

namespace {

using pk::Bytes;
namespace ur = pk::user_records;

constexpr int16_t kSlot = 23;
// Stands for the length of a piece that is never written: the tests only look for the number
// itself in the header item, and for 4322 when the file claims another build.
constexpr uint32_t kPieceLength = 4321;

// One item of the group with its tag and bare data; the length word and the pad byte are dropped
// while reading.
struct Item {
  uint16_t tag;
  Bytes data;
};

// The tests share one slot: open() fills it, and record() and items() read whatever file is open
// there at that moment. A test that opens several files in a loop therefore closes the slot at the
// end of each round.
class KitUserRecordsTest : public pgn_test::PieceTest {
 protected:
  // Writes the file and opens it as the player opens learners' records.
  void open(const pk::UserRecords& file) {
    put("p.rec", pk::write_user_records(file));
    RecordOpenParams p{};
    p.kind_tag = ur::kind_tag;
    p.callback = ver_header_callback;
    p.slot = kSlot;
    p.spec = spec("C:\\P.REC");
    // ASSERT_EQ needs a function returning void, and its failure leaves only open(), not the test
    // that called it.
    ASSERT_EQ(rm_open(p), 0);
  }
  // A record's bytes and type; empty and type 0 when the file has none.
  static Bytes record(int16_t number, int16_t* type = nullptr) {
    RecordDirEntry entry{};
    int32_t stored = 0;
    // Cleared first, so a missing record cannot leave the type of an earlier call in the caller's
    // variable.
    if (type) *type = 0;
    if (!rm_find_entry(rm_make_id(kSlot, number), &entry, &stored)) return {};
    if (type) *type = entry.type;
    // The type is already set here, so a caller can tell a record of no bytes (type set) from one
    // that is not in the file (type 0).
    if (entry.size == 0) return {};
    RecordLock r(rm_make_id(kSlot, number));
    if (!r) return {};
    // The bytes are copied while r is still in scope, so the result does not depend on the lock.
    return Bytes(r.get(), r.get() + mem_size(r.get()));
  }
  // The items of record 1, read as a TaggedGroup.
  static std::vector<Item> items() {
    Bytes group = record(ur::session_record);
    std::vector<Item> out;
    // An item is a tag word, a length word, the data and a pad byte after an odd length. A zero
    // tag or fewer than four bytes left ends the group, and a missing record gives no items at
    // all.
    for (size_t at = 0; at + 2 <= group.size();) {
      const uint16_t tag = le16_get(&group[at]);
      if (!tag || at + 4 > group.size()) break;
      const uint16_t length = le16_get(&group[at + 2]);
      out.push_back({tag, Bytes(group.begin() + static_cast<long>(at) + 4,
                                group.begin() + static_cast<long>(at) + 4 + length)});
      // The length word does not count the pad: data of 13 bytes moves on by 4 + 13 + 1 = 18, data
      // of 14 bytes by 18 as well.
      at += 4 + length + (length & 1);
    }
    return out;
  }
  // The pointer leads into the caller's vector and is good only as long as that vector is; null
  // means that no item has the tag.
  static const Bytes* item(const std::vector<Item>& all, uint16_t tag) {
    for (const Item& i : all)
      if (i.tag == tag) return &i.data;
    return nullptr;
  }
  // Works the checksum out again from the stepper item as read back, with the core's own function,
  // so the stored value is held against the data really in the file.
  static uint32_t check_of(const std::vector<Item>& all) {
    const Bytes* stepper = item(all, ur::stepper);
    return stepper ? utl_checksum(stepper->data(), static_cast<int32_t>(stepper->size())) : 0;
  }
};

TEST_F(KitUserRecordsTest, ASavedSessionHoldsEveryModuleAndItsHeader) {
  pk::SavedSession s;
  s.node = 9;
  s.type = 7;
  s.state = ur::step_waiting;
  s.sessions.sessions = 2;
  s.icon_log = {7, 9};
  s.tasks = {pk::engine_task(4, 0x10009, 9, 2500, 0)};
  open(pk::saved_session(kPieceLength, s));
  const std::vector<Item> all = items();
  // The modules' items come first in tag order, so item n is all[n - 1], and the header item is
  // the last, all[23].
  ASSERT_EQ(all.size(), 24u);
  for (uint16_t n = 1; n <= ur::modules; ++n) {
    EXPECT_EQ(all[n - 1].tag, n);
    // A module whose block has no bytes still gets an item, of one byte.
    EXPECT_EQ(all[n - 1].data.size(), std::max<size_t>(pk::module_block_size(n), 1)) << n;
  }
  const Bytes& header = all[23].data;
  EXPECT_EQ(all[23].tag, ur::header_item);
  ASSERT_EQ(header.size(), 14u);
  EXPECT_EQ(le32_get(&header[0]), kPieceLength);
  EXPECT_EQ(le32_get(&header[4]), check_of(all));  // the player's own check value
  EXPECT_EQ(le32_get(&header[8]), 0u);
  EXPECT_EQ(le16_get(&header[12]), 529);

  const Bytes& stepper = all[0].data;
  // Node 9 is stored as 0x10009, with 1 in the high word; the icon log below holds its nodes 7 and
  // 9 in the same form.
  EXPECT_EQ(le32_get(&stepper[50]), 0x10009u);  // the current node, its type and state
  EXPECT_EQ(le16_get(&stepper[54]), 7);
  EXPECT_EQ(le16_get(&stepper[56]), ur::step_waiting);
  EXPECT_EQ(le16_get(&stepper[32]), 1);  // resume flag
  // Two icons were logged, so the size is 2 and the index, counted from 0, stands on the last one.
  EXPECT_EQ(le16_get(&stepper[18]), 2);  // log size and index
  EXPECT_EQ(le16_get(&stepper[20]), 1);
  // The block holds only the number of the log's record, so the log has to be fetched by a second
  // read; the call stack, the tasks and the step queue are reached in the same way.
  const Bytes log = record(static_cast<int16_t>(le16_get(&stepper[24])));
  ASSERT_EQ(log.size(), ur::log_record_size);
  EXPECT_EQ(le32_get(&log[0]), 0x10007u);
  EXPECT_EQ(le32_get(&log[4]), 0x10009u);
  EXPECT_EQ(record(static_cast<int16_t>(le16_get(&stepper[30]))), Bytes({0, 0}));  // call stack
  EXPECT_EQ(le16_get(&all[1].data[0]), 2);                                         // sessions

  const Bytes tasks = record(static_cast<int16_t>(le16_get(&all[2].data[0])));
  // Four bytes come before the first task and two after the only one, so a task's field at offset
  // n is read at 4 + n.
  ASSERT_EQ(tasks.size(), 4u + ur::task_size + 2);
  EXPECT_EQ(le16_get(&tasks[2]), ur::task_size);
  EXPECT_EQ(le16_get(&tasks[4]), ur::task_size);  // the record's size
  EXPECT_EQ(le16_get(&tasks[4 + 24]), 4);         // its kind, node and owner
  EXPECT_EQ(le32_get(&tasks[4 + 26]), 0x10009u);
  EXPECT_EQ(le32_get(&tasks[4 + 30]), 9u);

  const Bytes& queue = all[19].data;
  EXPECT_EQ(le16_get(&queue[8]), 0);     // count
  EXPECT_EQ(le32_get(&queue[14]), 16u);  // item size
  int16_t type = 0;
  // The empty bytes alone would also fit a missing record; the type checked next proves that the
  // queue's record is there.
  EXPECT_TRUE(record(static_cast<int16_t>(le16_get(&queue[12])), &type).empty());
  EXPECT_EQ(type, ur::record_type);
  for (int16_t n = 1; n <= 5; ++n) {
    record(n, &type);
    EXPECT_EQ(type, ur::record_type) << n;
  }
}

// Each case damages a copy of one good file, checks the named change in what is read back, and
// then has the remaining items compared with the good file.
TEST_F(KitUserRecordsTest, EachDamageMakesTheChangeItNames) {
  pk::SavedSession s;
  s.icon_log = {1};
  const pk::UserRecords good = pk::saved_session(kPieceLength, s);
  struct Case {
    const char* name;
    std::function<void(pk::UserRecords&)> damage;
    std::function<void(const std::vector<Item>&)> check;
  } const cases[] = {
      {"no session record", [](pk::UserRecords& f) { f.session_record = false; },
       [](const std::vector<Item>& all) {
         int16_t type = 0;
         // Type 0 shows that the record is missing, not merely empty.
         record(ur::session_record, &type);
         EXPECT_EQ(type, 0);
         EXPECT_TRUE(all.empty());
       }},
      {"no header item", [](pk::UserRecords& f) { f.header_item = false; },
       [](const std::vector<Item>& all) {
         EXPECT_EQ(all.size(), 23u);
         EXPECT_EQ(item(all, ur::header_item), nullptr);
       }},
      {"another build", [](pk::UserRecords& f) { f.foreign_piece = true; },
       [](const std::vector<Item>& all) {
         EXPECT_EQ(le32_get(item(all, ur::header_item)->data()), kPieceLength + 1);
         // Only the length is off by one; the check value still fits the stepper, so the two
         // header fields can be told apart.
         EXPECT_EQ(le32_get(item(all, ur::header_item)->data() + 4), check_of(all));
       }},
      {"a short header", [](pk::UserRecords& f) { f.header_size = 12; },
       [](const std::vector<Item>& all) { EXPECT_EQ(item(all, ur::header_item)->size(), 12u); }},
      {"wrong sizes", [](pk::UserRecords& f) { f.wrong_sizes = true; },
       [](const std::vector<Item>& all) {
         // Each item is one byte longer than in the good file, so a module without a block has 2
         // bytes here. The check value covers the longer stepper.
         for (uint16_t n = 1; n <= ur::modules; ++n)
           EXPECT_EQ(item(all, n)->size(), std::max<size_t>(pk::module_block_size(n), 1) + 1) << n;
         EXPECT_EQ(le32_get(item(all, ur::header_item)->data() + 4), check_of(all));
       }},
      {"a short log record", [](pk::UserRecords& f) { f.short_log_record = true; },
       [](const std::vector<Item>& all) {
         EXPECT_EQ(
             record(static_cast<int16_t>(le16_get(item(all, ur::stepper)->data() + 24))).size(),
             400u);
       }},
      {"an oversized step queue", [](pk::UserRecords& f) { f.oversized_step_queue = true; },
       [](const std::vector<Item>& all) {
         const Bytes& queue = *item(all, ur::step_queue);
         EXPECT_EQ(le16_get(&queue[8]), 1);  // one item, in a record of none
         EXPECT_TRUE(record(static_cast<int16_t>(le16_get(&queue[12]))).empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one damage from carrying over into the next.
    pk::UserRecords f = good;
    c.damage(f);
    open(f);
    const std::vector<Item> all = items();
    c.check(all);
    // Nothing else changed: the other items are the good file's.
    pk::UserRecords undamaged = good;
    for (const pk::ModuleBlock& b : undamaged.blocks) {
      const Bytes* got = item(all, b.tag);
      // Skipped are items that are not in the file, all items when every size is changed, and the
      // step queue's own block when that is the damage. The short log needs no exception, because
      // its bytes lie in a record outside the stepper's block.
      if (!got || f.wrong_sizes || (f.oversized_step_queue && b.tag == ur::step_queue)) continue;
      EXPECT_EQ(*got, b.data) << b.tag;
    }
    // The next case opens its file in the same slot.
    rm_close(kSlot);
  }
}

// A session for a piece's bytes takes their length and the node count from
// the piece's world header, in either byte order and after a program, so
// that its icon flags fit the piece.
TEST_F(KitUserRecordsTest, ASessionForAPieceTakesItsNodeCount) {
  struct Case {
    const char* name;
    pk::Order order;
    bool program;
    int16_t nodes;
  } const cases[] = {
      {"little-endian", pk::Order::little, false, 30},
      {"big-endian", pk::Order::big, false, 30},
      {"after a program", pk::Order::little, true, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pk::Piece p = pk::sample_piece(c.order);
    p.node_count = c.nodes;
    if (c.program) p.program = pk::stand_in_program();
    const Bytes piece = pk::write_piece(p);
    EXPECT_EQ(pk::piece_node_count(piece), c.nodes);
    const std::optional<pk::UserRecords> file = pk::saved_session(piece, pk::SavedSession{});
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->piece_length, piece.size());
    open(*file);
    const std::vector<Item> all = items();
    ASSERT_NE(item(all, 7), nullptr);
    const Bytes& flags = *item(all, 7);
    const Bytes words = record(static_cast<int16_t>(le16_get(flags.data())));
    // The flags take one 32-bit word for each node and one more: 30 nodes give 31 * 4 = 124 bytes,
    // 300 nodes give 1204. The block states this size at offset 6 and names the record at offset
    // 0, and the two must agree.
    EXPECT_EQ(le32_get(flags.data() + 6), (c.nodes + 1) * 4u);
    ASSERT_EQ(words.size(), (c.nodes + 1) * 4u);
    EXPECT_EQ(le32_get(words.data()), 1u);
    rm_close(kSlot);
  }
  // Bytes that hold no piece give no count and no session.
  pk::Piece no_header = pk::sample_piece(pk::Order::little);
  no_header.header_record = false;
  // No bytes, bytes of zeros only, and a piece written without its header record: each must give
  // nullopt from both calls, not a count of 0 or a session with made-up sizes.
  const Bytes damaged[] = {{}, Bytes(100, 0), pk::write_piece(no_header)};
  for (const Bytes& bytes : damaged) {
    EXPECT_EQ(pk::piece_node_count(bytes), std::nullopt) << bytes.size();
    EXPECT_FALSE(pk::saved_session(bytes, pk::SavedSession{}).has_value()) << bytes.size();
  }
}

}  // namespace
