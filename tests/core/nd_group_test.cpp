/*
 * Checks the property groups of nodes, the field groups kept directly in records, and the chunk
 * lists built on a node property. Tests adjust a sample piece, write it out, open it as world 1
 * and then read or change items by node or record and tag. To provoke faults, some tests rewrite
 * the group record number of page 0 in the loaded header and clear the cached page pointer, so
 * that the next access looks the page up again. Tests that loop over several pieces close file 1
 * before opening the next.
 */
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/world/nd.h"
#include "tests/core/piece_fixture.h"
#include "win/kernel/global.h"

namespace {

using pgn_test::PieceTest;
using pk::Bytes;
using pk::Order;

class GroupTest : public PieceTest {
 protected:
  // The fatal assertion leaves only this helper, not the calling test, which goes on after a
  // failed open.
  void open(const pk::Piece& piece) {
    put("g.q4r", pk::write_piece(piece));
    ASSERT_EQ(open_world("G.Q4R"), 0);
  }
  NodeId id(int16_t node) const { return nd_make_id(1, node); }
};

TEST_F(GroupTest, ItemsReadInBothByteOrders) {
  for (Order o : {Order::little, Order::big}) {
    open(pk::sample_piece(o));
    int32_t v = 0;
    EXPECT_EQ(nd_group_get_long(id(1), ND_PROP_CHARMAP, &v), 1);
    EXPECT_EQ(v, 0xFF);
    EXPECT_EQ(nd_group_get_long(id(1), ND_PROP_TITLE, &v), 0);  // not 4 bytes
    // The failed read clears the output, which still held 0xFF from the call before.
    EXPECT_EQ(v, 0);
    // This hands out a block of its own, which the caller frees; the lock further down must be
    // paired with an unlock instead.
    MemBlockRef title = nd_group_get_hand(1, 1, ND_PROP_TITLE);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(title), "Sample Piece");
    mem_free(title);
    uint16_t length = 0;
    uint8_t* origin = nd_group_lock_item(1, 1, ND_PROP_ORIGIN, &length);
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(length, 8);
    // Read as little-endian for both files, so an item from the big-endian piece has been
    // converted by the time it is locked: low word 32, high word 16.
    EXPECT_EQ(le32_get(origin), 0x00100020u);
    // The 0 goes with a pure read; the test that alters the bytes under the lock passes 1.
    nd_group_unlock_item(1, 1, ND_PROP_ORIGIN, 0, origin);
    EXPECT_EQ(mg_is_empty(nd_group(1, 21)), 1);  // an icon without properties
    nd_world_close_file(1);
  }
}

TEST_F(GroupTest, SettingAnItemOfAnIconWithoutPropertiesStoresAFreshGroup) {
  open(pk::sample_piece(Order::little));
  // Removing from an icon without properties changes nothing.
  EXPECT_EQ(nd_group_set(id(21), 40, nullptr, 0), 0);
  EXPECT_EQ(mg_is_empty(nd_group(1, 21)), 1);
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_EQ(nd_group_set(id(21), 40, three, 3), 0);
  MemBlockRef g = nd_group(1, 21);
  EXPECT_EQ(mg_item_length(g, 40), 3);
  // The three data bytes take four, and the other six are the group's own overhead, 10 in all.
  EXPECT_EQ(mg_size(g), 2 + 4 + 4);  // padded to even
  // The other items of the page stayed where their icons find them.
  int32_t v = 0;
  EXPECT_EQ(nd_group_get_long(id(1), ND_PROP_CHARMAP, &v), 1);
  EXPECT_EQ(nd_group_get_long(id(7), 26, &v), 1);
  EXPECT_EQ(v, 0x01000001);
  // Length 0 removes it again.
  EXPECT_EQ(nd_group_set(id(21), 40, nullptr, 0), 0);
  EXPECT_EQ(mg_item_length(nd_group(1, 21), 40), 0);
}

TEST_F(GroupTest, ChangesThroughALockOrABlockStayInThePage) {
  open(pk::sample_piece(Order::little));
  uint16_t length = 0;
  uint8_t* data = nd_group_lock_item(1, 7, 26, &length);
  ASSERT_NE(data, nullptr);
  data[0] = 0x42;
  nd_group_unlock_item(1, 7, 26, 1, data);
  int32_t v = 0;
  EXPECT_EQ(nd_group_get_long(id(7), 26, &v), 1);
  // Only the lowest byte changed, 0x01000001 to 0x01000042, because the value is stored low byte
  // first.
  EXPECT_EQ(v, 0x01000042);
  MemBlockRef block = mem_dup_bytes("abcd", 4);
  EXPECT_EQ(nd_group_set_block(1, 8, 41, block, 4), 0);
  // The block stays the caller's: it is freed right after the call, and the item is still there.
  mem_free(block);
  EXPECT_EQ(mg_item_length(nd_group(1, 8), 41), 4);
  EXPECT_EQ(nd_group_get_long(id(8), 26, &v), 1);  // the item before it stays
}

TEST_F(GroupTest, AMissingPageGivesTheEmptyGroup) {
  pk::Piece p = pk::sample_piece(Order::little);
  open(p);
  // Point page 0's group record at a record that does not exist.
  le16_put(nd_world(1)->header + ND_HDR_PAGES + 2, 99);
  // Without this, a page already held would answer and the changed record number would go
  // unnoticed.
  nd_world(1)->group_pages[0] = nullptr;
  EXPECT_EQ(mg_is_empty(nd_group(1, 7)), 1);
  int32_t v = 5;
  // Starting from 5 shows that a read from the empty group also sets the output to zero.
  EXPECT_EQ(nd_group_get_long(id(7), 26, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(nd_group_page_copy(1, 7), nullptr);
}

TEST_F(GroupTest, AStoreWithoutPageSaysWhy) {
  open(pk::sample_piece(Order::little));
  MemBlockRef g = mg_create();
  struct Case {
    const char* name;
    int16_t node;
    uint16_t group_record;  // of page 0
    int16_t rc;
  } cases[] = {
      {"a node beyond the world", 300, 11, ERR_BAD_INDEX},
      {"a page without group record", 7, 0, ERR_RECORD_MISSING},
      {"a group record that is missing", 7, 99, ERR_RECORD_MISSING},
  };
  // Node 300 is paired with the valid record 11, so the node number alone is at fault; the other
  // two cases keep a valid node and break the record number.
  for (const Case& c : cases) {
    le16_put(nd_world(1)->header + ND_HDR_PAGES + 2, c.group_record);
    nd_world(1)->group_pages[0] = nullptr;
    rm_set_error(ERR_FILE_DAMAGED);  // an older error does not stand for this one
    EXPECT_EQ(nd_group_store(1, c.node, g), c.rc) << c.name;
    // Setting an item there fails the same way: nothing is stored.
    nd_world(1)->group_pages[0] = nullptr;
    rm_set_error(0);
    EXPECT_EQ(nd_group_set(id(c.node), 40, "abc", 3), c.rc) << c.name;
  }
  // The last case left 99 here, so the sample's real group record number is put back.
  le16_put(nd_world(1)->header + ND_HDR_PAGES + 2, 11);
  mg_free(g);
}

TEST_F(GroupTest, ADamagedOffsetTableIsNoPage) {
  struct Case {
    const char* name;
    uint32_t first, second;
  } cases[] = {{"falling", 1028, 1020},
               {"past the record", 1028, 0x7FFFFFF0},
               {"not a multiple of four", 1027, 1028},
               {"below the table", 0, 0}};
  for (const Case& c : cases) {
    pk::Piece p = pk::sample_piece(Order::little);
    // Record 50 starts with the two offsets under test, followed by eight zero bytes.
    p.extra.push_back({50, 37, pk::Fields(Order::little).l(c.first).l(c.second).zeros(8).bytes()});
    put("g.q4r", pk::write_piece(p));
    ASSERT_EQ(open_world("G.Q4R"), 0) << c.name;
    // The page is redirected only after the open has succeeded, so the damage shows when the page
    // is fetched.
    le16_put(nd_world(1)->header + ND_HDR_PAGES + 2, 50);
    nd_world(1)->group_pages[0] = nullptr;
    EXPECT_EQ(nd_group_page(1, 7), nullptr) << c.name;
    EXPECT_EQ(rm_get_error(), ERR_FILE_DAMAGED) << c.name;
    EXPECT_EQ(mg_is_empty(nd_group(1, 7)), 1) << c.name;
    le16_put(nd_world(1)->header + ND_HDR_PAGES + 2, 11);
    nd_world_close_file(1);
  }
}

TEST_F(GroupTest, FieldGroups) {
  pk::Piece p = pk::sample_piece(Order::little);
  p.extra.push_back({60, 17,
                     pk::Fields(Order::little)
                         .item(1, {'a', 'b', 'c', 0})
                         .item(2, {9, 8, 7, 6, 5})
                         .end_items()
                         .bytes()});
  p.extra.push_back({61, 17, pk::Fields(Order::little).item(1, {1, 2}).end_items().bytes()});
  open(p);
  // Writes go to memory only: the slot is read-only, but records change in place.
  const RecordId rec = rm_make_id(1, 60);
  char text[8];
  // The item holds four bytes with its terminator; the result counts the three characters.
  EXPECT_EQ(fg_get_str(rec, 1, text, sizeof text), 3);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(fg_get_len(rec, 2), 5);
  uint8_t small[4] = {1, 1, 1, 1};
  // Five bytes do not fit into four: nothing is copied in part, the result is 0 and the buffer is
  // zeroed.
  EXPECT_EQ(fg_get_block(rec, 2, small, sizeof small), 0);
  EXPECT_EQ(std::memcmp(small, "\0\0\0\0", 4), 0);
  uint8_t big[8];
  EXPECT_EQ(fg_get_block(rec, 2, big, sizeof big), 5);
  EXPECT_EQ(fg_get_len(rm_make_id(1, 77), 2), 0);
  EXPECT_EQ(fg_put(1, 60, 17, 3, "xy", 2), 0);
  EXPECT_EQ(fg_get_len(rec, 3), 2);
  MemBlockRef copy = fg_get_hand_g(rec, 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 'x');
  mem_free(copy);
  int items = 0;
  fg_foreach(
      rec,
      [](uint16_t, uint8_t*, uint16_t, void* c, int16_t*) -> int16_t {
        ++*static_cast<int*>(c);
        return 1;
      },
      &items);
  // Items 1 and 2 came with the piece and item 3 from fg_put; returning 1 keeps the iteration
  // going.
  EXPECT_EQ(items, 3);
  // The last item of a record deletes the record.
  EXPECT_EQ(fg_put(1, 61, 17, 1, nullptr, 0), 0);
  EXPECT_EQ(rm_get_size(1, 61), 0);
  EXPECT_EQ(fg_put(1, 0, 17, 1, "a", 1), 0);
  EXPECT_EQ(fg_lock_item(rec, 9, nullptr), nullptr);
  // Neither the failed lock nor the calls before it may leave the record locked.
  EXPECT_EQ(rm_lock_count(rec), 0);
}

// Items 1 and 3 take 80000 bytes together, more than 65536, so item 2 behind them starts past the
// limit.
TEST_F(GroupTest, ASeparateCopyIsFreedWhenItsRecordWentMeanwhile) {
  pk::Piece p = pk::sample_piece(Order::little);
  // The second item lies beyond the group's first 64 KB: it is locked as a copy.
  p.extra.push_back({62, 17,
                     pk::Fields(Order::little)
                         .item(1, Bytes(40000, 1))
                         .item(3, Bytes(40000, 3))
                         .item(2, Bytes(16, 2))
                         .end_items()
                         .bytes()});
  open(p);
  const RecordId rec = rm_make_id(1, 62);
  uint16_t length = 0;
  // Loads the record before the block count is taken; otherwise its own memory could be mistaken
  // for a copy that was not freed.
  rm_load(rec);
  rm_release(rec, 0);
  const uint32_t blocks = win::global_block_count();
  uint8_t* copy = fg_lock_item(rec, 2, &length);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(length, 16);
  // Gives up the record's lock while the copy is still out. The unlock must then free the copy
  // without releasing the record a second time.
  rm_release(rec, 1);
  fg_unlock_item(rec, 2, 1, copy);
  EXPECT_EQ(win::global_block_count(), blocks);
  EXPECT_EQ(rm_lock_count(rec), 0);
}

TEST_F(GroupTest, ChunksOfANodeFindTheirPiecesInItsWorld) {
  pk::Piece p = pk::sample_piece(Order::little);
  // Item 35: a long set {count, spare, header, piece records}.
  p.icons[0].props.push_back(
      {ND_PROP_CHUNK, pk::Fields(Order::little).w(2).w(0).l(0).l(70).bytes()});
  p.extra.push_back({70, 0, Bytes(10, 7)});
  open(p);
  MemBlockRef chunk = nd_chunk_open(id(1));
  ASSERT_NE(chunk, nullptr);
  // The count of 2 includes the header entry 0, which leaves record 70 as the one piece.
  EXPECT_EQ(nd_chunk_count(chunk), 1);
  nd_chunk_close(chunk);
  EXPECT_EQ(nd_chunk_open(id(21)), nullptr);
}

TEST_F(GroupTest, ADamagedChunkListIsNoChunk) {
  struct Case {
    const char* name;
    Bytes item;
  } cases[] = {
      {"a count past the item", pk::Fields(Order::little).w(9).w(0).l(0).l(70).bytes()},
      {"a negative count", pk::Fields(Order::little).w(0xFFFF).w(0).l(0).bytes()},
      {"shorter than its count", pk::Fields(Order::little).w(1).bytes()},
  };
  // A count of 9 needs 36 bytes of entries where the item has 8, 0xFFFF reads as -1, and the last
  // item ends right after its count.
  for (const Case& c : cases) {
    pk::Piece p = pk::sample_piece(Order::little);
    p.icons[0].props.push_back({ND_PROP_CHUNK, c.item});
    open(p);
    EXPECT_EQ(nd_chunk_open(id(1)), nullptr) << c.name;
    EXPECT_EQ(rm_get_error(), ERR_FILE_DAMAGED) << c.name;
    // Discarding must also cope with a list that could not be opened.
    nd_chunk_discard(id(1));
    nd_world_close_file(1);
  }
}

}  // namespace
