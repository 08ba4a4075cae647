/*
 * Exercises 16-bit id sets, 32-bit long sets and the chunk lists built on long sets, all kept in
 * growable memory blocks. A set lives in the fixture's set_, and tests change it through the set
 * calls, then check its ids, its raw bytes and its block size. Positions count from 1, and
 * position 0 is refused or reads as 0. The chunk test also installs an in-memory record store
 * through callbacks and must withdraw it before its locals go away.
 */
#include "core/mem/set.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/mem/chunk.h"
#include "core/mem/err.h"
#include "tests/core/block_fixture.h"

namespace {

std::vector<uint16_t> ids(MemBlockRef set) {
  std::vector<uint16_t> out;
  for (int16_t i = 1; i <= set_count(set); ++i) out.push_back(set_get(set, i));
  return out;
}

std::vector<uint32_t> items(MemBlockRef set) {
  std::vector<uint32_t> out;
  // set_count serves long sets too, because both layouts keep the count in the first two bytes.
  for (int16_t i = 1; i <= set_count(set); ++i) out.push_back(lset_get(set, i));
  return out;
}

class SetTest : public BlockTest {
 protected:
  void TearDown() override {
    // Runs before the base teardown, while the block fixture is still up. A test that never fills
    // set_ passes null here.
    set_free(set_);
    BlockTest::TearDown();
  }
  // Appends by inserting at 0x7FFF, a position past the end, so ids keep the list's order and
  // repeats are not dropped. Call it once per test: a second call overwrites set_ and loses the
  // first block.
  MemBlockRef make(std::initializer_list<uint16_t> list) {
    set_ = set_create();
    for (uint16_t id : list) EXPECT_EQ(set_insert_at(set_, 0x7FFF, id), 1);
    return set_;
  }
  MemBlockRef set_ = nullptr;
};

TEST_F(SetTest, StoresCountAndIdsLittleEndianIn128ByteSteps) {
  make({1, 0x1234});
  EXPECT_EQ(mem_size(set_), 128);
  std::vector<uint8_t> expected(128, 0);
  // Count 2, then ids 1 and 0x1234, low byte first: 2 + 2 * 2 = 6 bytes used. The rest of the
  // block must read as zero.
  expected = {2, 0, 1, 0, 0x34, 0x12};
  expected.resize(128, 0);
  EXPECT_EQ(bytes_of(set_, 128), expected);
  EXPECT_EQ(set_bytes(set_), 6);
  set_clear(set_);
  // 63 ids fill the block exactly, 2 + 63 * 2 = 128; the 64th needs 130 bytes and takes the block
  // to 256.
  for (uint16_t id = 1; id <= 63; ++id) ASSERT_EQ(set_add(set_, id), 1);
  EXPECT_EQ(mem_size(set_), 128);
  MemBlockRef same = set_;
  ASSERT_EQ(set_add(set_, 64), 1);
  EXPECT_EQ(set_, same);
  EXPECT_EQ(mem_size(set_), 256);
  for (uint16_t id = 1; id <= 60; ++id) set_remove(set_, id);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{61, 62, 63, 64}));
  // Removing ids does not shrink the block, though four ids need just 10 bytes. The duplicate
  // matches over all 256 bytes, not just the used ones.
  EXPECT_EQ(mem_size(set_), 256);
  MemBlockRef copy = set_dup(set_);
  EXPECT_EQ(bytes_of(copy, 256), bytes_of(set_, 256));
  set_free(copy);
}

TEST_F(SetTest, AddsOnceInsertsAnywhereAndReadsNullAsEmpty) {
  make({4, 5});
  // A result of 1 means the id is in the set, not that it was added: the count stays 2.
  EXPECT_EQ(set_add(set_, 5), 1);
  EXPECT_EQ(set_count(set_), 2);
  EXPECT_EQ(set_insert_at(set_, 1, 3), 1);
  EXPECT_EQ(set_insert_at(set_, 3, 9), 1);
  EXPECT_EQ(set_insert_at(set_, 0, 1), 0);
  // Position 99 is past the end, so 6 is appended: {4,5}, {3,4,5}, {3,4,9,5}, {3,4,9,5,6}.
  EXPECT_EQ(set_insert_at(set_, 99, 6), 1);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{3, 4, 9, 5, 6}));
  // Out-of-range reads give 0, which can also be a stored id, so callers need the count to tell
  // them apart.
  EXPECT_EQ(set_get(set_, 0), 0);
  EXPECT_EQ(set_get(set_, 6), 0);
  EXPECT_EQ(set_contains(set_, 9), 1);
  EXPECT_EQ(set_contains(set_, 7), 0);
  EXPECT_EQ(set_count(nullptr), 0);
  EXPECT_EQ(set_get(nullptr, 1), 0);
  EXPECT_EQ(set_add(nullptr, 1), 0);
  EXPECT_EQ(set_access(set_), set_);
  EXPECT_EQ(set_release(set_), set_);
}

TEST_F(SetTest, GrowsInPlaceUpToTheLimitOfABlock) {
  set_ = set_create();
  MemBlockRef same = set_;
  // Inserting allows repeats, where set_add would stop at one id. 2 + 32751 * 2 = 65504 bytes is
  // the largest block; one more id would need 65506 and is refused.
  for (int32_t i = 1; i <= 32751; ++i) ASSERT_EQ(set_insert_at(set_, 0x7FFF, 1), 1) << i;
  EXPECT_EQ(set_, same);
  EXPECT_EQ(mem_size(set_), 65504);
  EXPECT_EQ(set_insert_at(set_, 1, 2), 0);
  EXPECT_EQ(set_count(set_), 32751);
  EXPECT_EQ(set_get(set_, 1), 1);
}

TEST_F(SetTest, AFailedGrowthChangesNothing) {
  set_ = set_create();
  for (uint16_t id = 1; id <= 63; ++id) set_add(set_, id);
  // Armed after the 63 adds, so the failure meets the growth that the 64th id needs. A count
  // raised before the room was obtained would show up as 64.
  win::global_fail_nth(1);
  EXPECT_EQ(set_add(set_, 64), 0);
  EXPECT_EQ(set_count(set_), 63);
  EXPECT_EQ(mem_size(set_), 128);
}

int16_t stop_at_5(uint16_t id, void* context) {
  static_cast<std::vector<uint16_t>*>(context)->push_back(id);
  // Zero ends the walk. The id is recorded first, so 5 itself appears in the list.
  return id != 5;
}

struct Removing {
  MemBlockRef set;
  std::vector<uint16_t> seen;
};

// Changes the set while it is being walked, to pin down how the walk copes with shifting
// positions.
int16_t remove_seen(uint16_t id, void* context) {
  auto* r = static_cast<Removing*>(context);
  r->seen.push_back(id);
  set_remove(r->set, id);
  return 1;
}

TEST_F(SetTest, WalksEitherWayAndSurviveRemovals) {
  make({4, 5, 6});
  std::vector<uint16_t> seen;
  // Direction 1 walks forward; 2, like -1 below, walks backward. The id 5 is second from either
  // end, so both stopped walks return 2, while a completed walk returns 0.
  EXPECT_EQ(set_for_each(set_, 2, stop_at_5, &seen), 2);
  EXPECT_EQ(seen, (std::vector<uint16_t>{6, 5}));
  seen.clear();
  EXPECT_EQ(set_for_each(set_, 1, stop_at_5, &seen), 2);
  EXPECT_EQ(seen, (std::vector<uint16_t>{4, 5}));
  Removing back{set_, {}};
  // Going backward, a removal shifts no id that is still to be visited, so all three are seen.
  EXPECT_EQ(set_for_each(set_, -1, remove_seen, &back), 0);
  EXPECT_EQ(back.seen, (std::vector<uint16_t>{6, 5, 4}));
  EXPECT_EQ(set_count(set_), 0);
  for (uint16_t id : {1, 2, 3, 4}) set_add(set_, id);
  Removing forward{set_, {}};
  // Going forward, removal skips ids: after 1 goes, {2,3,4} has 3 at position 2; after 3 goes,
  // {2,4} has no position 3.
  EXPECT_EQ(set_for_each(set_, 1, remove_seen, &forward), 0);
  EXPECT_EQ(forward.seen, (std::vector<uint16_t>{1, 3}));
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{2, 4}));
}

TEST_F(SetTest, RemovesEveryIdOfAnotherSetOrOfItself) {
  make({1, 2, 3, 4, 5});
  MemBlockRef other = set_create();
  for (uint16_t id : {4, 2, 9}) set_add(other, id);
  set_remove_all(set_, other);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{1, 3, 5}));
  set_insert_at(set_, 1, 3);  // a repeated id
  // The set being read is also the one being emptied, and it holds 3 twice, so both copies must
  // go.
  set_remove_all(set_, set_);
  EXPECT_EQ(set_count(set_), 0);
  set_free(other);
}

TEST_F(SetTest, SortsAndSearchesIdsAsSignedNumbers) {
  // As signed numbers these are 16384, 1, -32768, -1 and 0. A compare returning a 16-bit
  // difference would fail here: -32768 - 16384 wraps to 16384, a positive result.
  make({0x4000, 0x0001, 0x8000, 0xFFFF, 0x0000});
  set_sort(set_, nullptr);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{0x8000, 0xFFFF, 0x0000, 0x0001, 0x4000}));
  for (int16_t i = 1; i <= 5; ++i) EXPECT_EQ(set_sorted_op(set_, 0, set_get(set_, i), nullptr), i);
  EXPECT_EQ(set_sorted_op(set_, 0, 0x2000, nullptr), 0);
}

TEST_F(SetTest, SortedOperationsKeepTheOrder) {
  make({3, 5, 9});
  // Operation 1 inserts in order and also returns 1 for an id already there, without repeating it.
  // Operation 0 returns the position, or 0 if absent.
  EXPECT_EQ(set_sorted_op(set_, 1, 7, nullptr), 1);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{3, 5, 7, 9}));
  EXPECT_EQ(set_sorted_op(set_, 1, 5, nullptr), 1);
  EXPECT_EQ(set_sorted_op(set_, 1, 1, nullptr), 1);
  EXPECT_EQ(set_sorted_op(set_, 1, 10, nullptr), 1);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{1, 3, 5, 7, 9, 10}));
  EXPECT_EQ(set_sorted_op(set_, 0, 7, nullptr), 4);
  // Operation 2 removes and returns 0 whether or not the id was present. Operation 3 reports
  // membership and leaves the set alone.
  EXPECT_EQ(set_sorted_op(set_, 2, 7, nullptr), 0);
  EXPECT_EQ(set_sorted_op(set_, 2, 8, nullptr), 0);
  EXPECT_EQ(set_sorted_op(set_, 3, 9, nullptr), 1);
  EXPECT_EQ(set_sorted_op(set_, 3, 7, nullptr), 0);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{1, 3, 5, 9, 10}));
  // A compare of the caller's own: descending.
  SetCompare down = [](uint16_t a, uint16_t b) -> int16_t { return b < a ? -1 : (b > a); };
  set_sort(set_, down);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{10, 9, 5, 3, 1}));
  // Sorted operations need the compare that ordered the set; with it, 4 lands between 5 and 3.
  EXPECT_EQ(set_sorted_op(set_, 1, 4, down), 1);
  EXPECT_EQ(ids(set_), (std::vector<uint16_t>{10, 9, 5, 4, 3, 1}));
}

TEST_F(SetTest, StoredSetsAreCheckedAgainstTheirBlock) {
  // The same bytes are judged under both layouts: ids need 2 + 2 * count bytes, items 4 + 4 *
  // count. With count 2 in 8 bytes, ids need 6 and pass, but items need 12 and fail.
  struct Case {
    std::vector<uint8_t> bytes;
    int16_t ids, items;
  } cases[] = {
      {{0}, ERR_FILE_DAMAGED, ERR_FILE_DAMAGED},
      {{0, 0}, ERR_NONE, ERR_FILE_DAMAGED},
      {{0xFF, 0xFF, 0, 0}, ERR_FILE_DAMAGED, ERR_FILE_DAMAGED},
      {{2, 0, 1, 0, 2, 0}, ERR_NONE, ERR_FILE_DAMAGED},
      {{3, 0, 1, 0, 2, 0}, ERR_FILE_DAMAGED, ERR_FILE_DAMAGED},
      {{1, 0, 0, 0, 7, 0, 0, 0}, ERR_NONE, ERR_NONE},
      {{2, 0, 0, 0, 7, 0, 0, 0}, ERR_NONE, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    MemBlockRef b = block_of(c.bytes);
    EXPECT_EQ(set_check(b), c.ids) << c.bytes.size();
    EXPECT_EQ(lset_check(b), c.items) << c.bytes.size();
    mem_free(b);
  }
  EXPECT_EQ(set_check(nullptr), ERR_NONE);
  // A stored set of exactly its bytes grows to the rounded size.
  MemBlockRef b = block_of({1, 0, 9, 0});
  ASSERT_EQ(set_add(b, 10), 1);
  EXPECT_EQ(mem_size(b), 128);
  EXPECT_EQ(ids(b), (std::vector<uint16_t>{9, 10}));
  mem_free(b);
}

TEST_F(SetTest, LongSetsStoreCountSpareAndItems) {
  set_ = set_create();
  EXPECT_EQ(lset_put(set_, 0, 1), 0);
  // A put past the end fills the gap with zeros, so items 1 and 2 exist and read 0.
  EXPECT_EQ(lset_put(set_, 3, 0xA1B2C3D4), 1);
  EXPECT_EQ(items(set_), (std::vector<uint32_t>{0, 0, 0xA1B2C3D4}));
  // Two count bytes and two spare bytes come first, so item 3 starts at 4 + 2 * 4 = 12.
  EXPECT_EQ(bytes_of(set_, 16),
            (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(lset_put(set_, 1, 5), 1);
  EXPECT_EQ(lset_add(set_, 5), 1);
  EXPECT_EQ(lset_add(set_, 6), 1);
  EXPECT_EQ(lset_insert_at(set_, 2, 7), 1);
  EXPECT_EQ(items(set_), (std::vector<uint32_t>{5, 7, 0, 0xA1B2C3D4, 6}));
  // The argument is a value, not a position: the zero item goes, leaving four items and 4 + 4 * 4
  // = 20 bytes.
  lset_remove(set_, 0);
  EXPECT_EQ(lset_contains(set_, 0), 0);
  EXPECT_EQ(lset_contains(set_, 0xA1B2C3D4), 1);
  EXPECT_EQ(lset_bytes(set_), 20);
  EXPECT_EQ(lset_get(set_, 0), 0u);
  EXPECT_EQ(lset_get(set_, 5), 0u);
  std::vector<uint32_t> seen;
  EXPECT_EQ(lset_for_each(
                set_, 0,
                [](uint32_t v, void* c) -> int16_t {
                  static_cast<std::vector<uint32_t>*>(c)->push_back(v);
                  return 1;
                },
                &seen),
            0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{6, 0xA1B2C3D4, 7, 5}));
  // 31 items fill 128 bytes; a put past the end grows in place with zeros.
  MemBlockRef same = set_;
  EXPECT_EQ(lset_put(set_, 40, 1), 1);
  EXPECT_EQ(set_, same);
  EXPECT_EQ(mem_size(set_), 256);
  EXPECT_EQ(lset_get(set_, 39), 0u);
  // The largest long set: 4 + 16375 * 4 = 65504 bytes. Item 16376 would need 65508.
  EXPECT_EQ(lset_put(set_, 16375, 2), 1);
  EXPECT_EQ(mem_size(set_), 65504);
  EXPECT_EQ(lset_put(set_, 16376, 3), 0);
  EXPECT_EQ(lset_add(set_, 3), 0);
  EXPECT_EQ(set_count(set_), 16375);
}

// An in-memory record store for chunks: records by id, with lock counts and
// a log of purges.
struct Records {
  std::map<uint32_t, std::vector<uint8_t>> data;
  std::map<uint32_t, int> locks;
  std::vector<uint32_t> purged;
};

ChunkRecordSource source_of(Records* records) {
  ChunkRecordSource s{};
  s.context = records;
  s.load = [](void* c, uint32_t id) -> uint8_t* {
    auto* r = static_cast<Records*>(c);
    auto it = r->data.find(id);
    if (it == r->data.end()) return nullptr;
    ++r->locks[id];
    // The pointer leads into the map's own vector, so it holds while that record is left
    // unchanged. A missing id returns earlier and takes no lock.
    return it->second.data();
  };
  s.release = [](void* c, uint32_t id, int16_t all) {
    auto* r = static_cast<Records*>(c);
    r->locks[id] = all ? 0 : r->locks[id] - 1;
  };
  s.size = [](void* c, uint32_t id) -> int32_t {
    auto* r = static_cast<Records*>(c);
    auto it = r->data.find(id);
    return it == r->data.end() ? 0 : static_cast<int32_t>(it->second.size());
  };
  s.purge = [](void* c, uint32_t id) -> int16_t {
    // Purging is just logged; the record stays in data.
    static_cast<Records*>(c)->purged.push_back(id);
    return 1;
  };
  return s;
}

TEST_F(SetTest, ChunksReachTheirPiecesThroughTheRecordStore) {
  Records records;
  records.data[0x0003000A] = {1, 2, 3};
  records.data[0x0003000B] = {4, 5, 6, 7, 8};
  ChunkRecordSource source = source_of(&records);
  // The installed source's context points at the local records, hence the reset to null before the
  // test ends.
  chunk_set_record_source(&source);

  set_ = set_create();
  EXPECT_EQ(chunk_piece_count(set_), 0);
  // The header takes item 1, so piece n is item n + 1 and three pieces use 4 + 4 * 4 = 20 bytes.
  // Its high half, 3, is the slot, which joins with item 10 to form record id 0x0003000A.
  ASSERT_EQ(chunk_set_header(set_, 0x00030001), 1);
  ASSERT_EQ(lset_add(set_, 10), 1);
  ASSERT_EQ(lset_add(set_, 11), 1);
  ASSERT_EQ(lset_add(set_, 12), 1);  // a piece the store does not have
  EXPECT_EQ(chunk_header(set_), 0x00030001u);
  EXPECT_EQ(chunk_slot(set_), 3);
  EXPECT_EQ(chunk_piece_count(set_), 3);
  EXPECT_EQ(chunk_list_bytes(set_), 20);
  EXPECT_EQ(chunk_piece_size(set_, 2), 5);
  EXPECT_EQ(chunk_piece_size(set_, 0), 0);
  EXPECT_EQ(chunk_piece_size(set_, 3), 0);
  EXPECT_EQ(chunk_piece_size(set_, 4), 0);
  uint8_t* piece = chunk_lock_piece(set_, 1);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece[2], 3);
  EXPECT_EQ(records.locks[0x0003000A], 1);
  chunk_unlock_piece(set_, 1);
  EXPECT_EQ(records.locks[0x0003000A], 0);
  EXPECT_EQ(chunk_lock_piece(set_, 3), nullptr);
  EXPECT_EQ(chunk_lock_piece(set_, 4), nullptr);
  chunk_free_pieces(set_);
  // Piece 12 is purged as well, although the store has no such record.
  EXPECT_EQ(records.purged, (std::vector<uint32_t>{0x0003000A, 0x0003000B, 0x0003000C}));

  EXPECT_EQ(chunk_header(nullptr), 0u);
  EXPECT_EQ(chunk_set_header(nullptr, 1), 0);
  EXPECT_EQ(chunk_piece_size(nullptr, 1), 0);
  EXPECT_EQ(chunk_lock_piece(nullptr, 1), nullptr);
  chunk_set_record_source(nullptr);
  EXPECT_EQ(chunk_lock_piece(set_, 1), nullptr);
  EXPECT_EQ(chunk_piece_size(set_, 1), 0);
  chunk_free_list(set_);
  // The list is already freed, so teardown must not free it again.
  set_ = nullptr;
}

}  // namespace
