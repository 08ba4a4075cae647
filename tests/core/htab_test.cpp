/*
 * Checks a chained hash table whose header, slots and values share one memory block, so the same
 * bytes serve in memory and in storage. The tests fill tables through additions or build them by
 * hand as byte vectors, then compare header and slots field by field. The fixture's table stores
 * 4-byte offsets into a list of names, which reaches the match function as its context. Detaching
 * hands the block to the caller and a successful attach takes it over, so a test that detaches has
 * to free or reattach what it receives.
 */
#include "core/mem/htab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/mem/err.h"
#include "tests/core/block_fixture.h"
#include "win/kernel/ansi.h"

namespace {

// Puts the number together byte by byte, so the checks depend on neither the host's byte order nor
// alignment. The top byte is widened to uint32_t because 128 or more shifted by 24 bits would not
// fit a signed int. The bytes 02 01 00 00 give 2 + 256 = 258.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
// The converse of le32: 257 is written as 01 01 00 00. The vector is not grown, so at + 4 must not
// pass its size.
void put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// Values are 4-byte offsets into a list of names, as the symbol table keeps
// them; the match compares case-blind.
struct Names {
  // A stored value is a position in this list, so names may be appended but not reordered while a
  // table refers to them.
  std::vector<std::string> names;
};

// Resolves the stored offset to a name and answers 1 when it equals the key. The offset is copied
// out with memcpy because a value starts 14 bytes into its slot and need not be aligned for an
// int32_t.
int16_t match_offset(const char* key, const void* value, int32_t value_size, void* context) {
  EXPECT_EQ(value_size, 4);
  int32_t at;
  std::memcpy(&at, value, 4);
  auto* names = static_cast<Names*>(context);
  return at >= 0 && at < static_cast<int32_t>(names->names.size()) &&
                 win::lstrcmpi(names->names[at].c_str(), key) == 0
             ? 1
             : 0;
}

// Every key goes to bucket 0, so that each addition after the first takes
// an overflow slot.
uint32_t to_bucket_zero(HashTable*, const char*, int16_t) { return 0; }
// Tables keep the address of this object in their ops member, so it has to outlive them.
const HtabOps kOneBucket = {to_bucket_zero};

class HtabTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    // names_ is passed by address, so the list can grow between calls without the table being
    // told.
    htab_construct(&table_, 4, 256, &names_, match_offset);
  }
  void TearDown() override {
    htab_destroy(&table_);
    // The converter is set for the whole process, not for one table. Without this reset,
    // reverse_all would still be in place for the tests that follow.
    htab_set_swap(nullptr);
    BlockTest::TearDown();
  }
  // Appends the name before the addition, even when the key turns out to exist. In that case the
  // new name stays unreferenced and the index returned is that of the older entry.
  int32_t add(HashTable& t, const std::string& name, int16_t exact = 0) {
    auto at = static_cast<int32_t>(names_.names.size());
    names_.names.push_back(name);
    int32_t index = -1;
    EXPECT_EQ(htab_add(&t, name.c_str(), &at, exact, &index), ERR_NONE);
    return index;
  }
  // Entries are numbered from 1, which leaves 0 free to mean that nothing was found.
  int32_t find(HashTable& t, const char* key, int16_t exact = 0) {
    int32_t index = 0;
    return htab_find(&t, key, exact, &index) ? index : 0;
  }
  // Only for tables with 4-byte values, since the call fills v with one whole value. Offsets start
  // at 0, so -1 can't be mistaken for one.
  int32_t value_of(const HashTable& t, int32_t index) {
    int32_t v = -1;
    return htab_get_value(&t, index, &v) ? v : -1;
  }
  HashTable table_{};
  Names names_;
};

TEST_F(HtabTest, TheFirstAdditionMakesTheBlock) {
  struct Case {
    int32_t asked, buckets, capacity;
  } cases[] = {
      {10, 257, 512}, {256, 257, 512}, {512, 509, 512}, {1000, 997, 1000}, {100000, 16381, 16384}};
  // Requests of 10 and 256 end at the same smallest size. Larger ones get the largest prime not
  // above the capacity as bucket count, 997 for 1000, and 100000 is held to 16384 slots.
  for (const Case& c : cases) {
    HashTable t{};
    htab_construct(&t, 4, c.asked, &names_, match_offset);
    EXPECT_EQ(t.block, nullptr);
    // There is no block before the first addition, so the search has to answer without reading
    // one.
    EXPECT_EQ(find(t, "x"), 0);
    EXPECT_EQ(add(t, "x"), 1);
    const uint8_t* b = t.block;
    EXPECT_EQ(static_cast<uint32_t>(le32(b)), HTAB_MAGIC);
    // The next free slot starts right behind the buckets. The first entry sits in its bucket's own
    // slot and takes no overflow slot, so the number still equals the bucket count.
    EXPECT_EQ(le32(b + 4), c.buckets);
    EXPECT_EQ(le32(b + 8), c.capacity);
    EXPECT_EQ(le32(b + 12), c.buckets);
    EXPECT_EQ(le32(b + 16), 1);
    EXPECT_EQ(le32(b + 20), 4);
    // A slot is 14 bytes of links and bookkeeping plus the value, 18 bytes here. A capacity of 512
    // gives 24 + 9216 = 9240 bytes.
    EXPECT_EQ(mem_size(t.block), 24 + c.capacity * 18);
    // Once the block exists, this member holds the bucket count; the number of slots is in the
    // block at offset 8.
    EXPECT_EQ(t.capacity, c.buckets);
    htab_destroy(&t);
  }
}

TEST_F(HtabTest, AddsFindsAndKeepsTheFirstEntryOfAKey) {
  EXPECT_EQ(add(table_, "Apple"), 1);
  EXPECT_EQ(add(table_, "pear"), 2);
  EXPECT_EQ(add(table_, "plum"), 3);
  EXPECT_EQ(find(table_, "APPLE"), 1);
  EXPECT_EQ(find(table_, "Plum"), 3);
  EXPECT_EQ(find(table_, "fig"), 0);
  // An existing key answers its index and stores nothing.
  EXPECT_EQ(add(table_, "PEAR"), 2);
  EXPECT_EQ(le32(table_.block + 16), 3);
  // Offset 1 is still that of "pear". Had the second addition replaced the value, this would read
  // 3.
  EXPECT_EQ(value_of(table_, 2), 1);
  int32_t size = 0;
  EXPECT_EQ(htab_check_index(&table_, 3, &size), 1);
  EXPECT_EQ(size, 4);
  // Valid indexes run from 1 to the entry count, so 0 and 4 are the nearest ones outside.
  for (int32_t bad : {0, 4, -1}) {
    EXPECT_EQ(htab_check_index(&table_, bad, nullptr), 0) << bad;
    EXPECT_EQ(value_of(table_, bad), -1) << bad;
  }
}

TEST_F(HtabTest, CaseSensitiveKeysHashAsWritten) {
  add(table_, "AB", 1);
  // The first letter lands in the top byte and the second in the lowest. Modulo 257, 256 counts as
  // -1 and so does its cube, which leaves 0x42 - 0x41 = 1.
  EXPECT_EQ(htab_hash(&table_, "AB", 1), 0x41000042u % 257);
  EXPECT_EQ(htab_hash(&table_, "AB", 0), 0x61000062u % 257);
  EXPECT_EQ(find(table_, "AB", 1), 1);
}

TEST_F(HtabTest, ChainsGrowTheBlockByHalfAcross64KB) {
  // 100-byte values: 512 slots of 114 bytes fill 58 KB; the chain of one
  // bucket overflows the capacity three times.
  HashTable t{};
  htab_construct(&t, 100, 256, nullptr,
                 [](const char* key, const void* value, int32_t, void*) -> int16_t {
                   return std::strcmp(key, static_cast<const char*>(value)) == 0 ? 1 : 0;
                 });
  t.ops = &kOneBucket;
  std::vector<std::string> keys;
  for (int i = 0; i < 1200; ++i) {
    keys.push_back("key" + std::to_string(i));
    // The table copies all 100 bytes of a value, so the array is zero-filled. The match reads it
    // as a string and relies on the NUL.
    char value[100] = {};
    std::snprintf(value, sizeof value, "%s", keys.back().c_str());
    int32_t index = 0;
    ASSERT_EQ(htab_add(&t, value, value, 1, &index), ERR_NONE);
    ASSERT_EQ(index, i + 1);
  }
  EXPECT_EQ(le32(t.block + 8), 1728);  // 512 -> 768 -> 1152 -> 1728
  // Entry 1 uses slot 0 and the other 1199 take slots from 257 up. The next free slot is therefore
  // 1456, past the 1152 slots of the second growth.
  EXPECT_EQ(le32(t.block + 4), 257 + 1199);
  EXPECT_EQ(mem_size(t.block), 24 + 1728 * 114);
  // Steps of 37 reach entries added before, between and after the three growths.
  for (int i = 0; i < 1200; i += 37) {
    int32_t index = 0;
    ASSERT_EQ(htab_find(&t, keys[i].c_str(), 1, &index), 1);
    EXPECT_EQ(index, i + 1);
    char value[100];
    ASSERT_EQ(htab_get_value(&t, index, value), 1);
    EXPECT_STREQ(value, keys[i].c_str());
  }
  htab_destroy(&t);
}

TEST_F(HtabTest, StoresTheLayoutByteForByte) {
  HashTable t{};
  htab_construct(&t, 2, 256, nullptr, nullptr);
  t.ops = &kOneBucket;
  uint16_t v1 = 0x1234, v2 = 0xBEEF;
  int32_t index = 0;
  ASSERT_EQ(htab_add(&t, "one", &v1, 1, &index), ERR_NONE);
  // Without a match the first used slot of the chain is the key's.
  ASSERT_EQ(htab_add(&t, "two", &v2, 1, &index), ERR_NONE);
  EXPECT_EQ(index, 1);
  // A match that answers 0 sends the search past slot 0 to the end of the chain, so "two" now
  // becomes an entry of its own.
  t.match = [](const char*, const void*, int32_t, void*) -> int16_t { return 0; };
  ASSERT_EQ(htab_add(&t, "two", &v2, 1, &index), ERR_NONE);
  EXPECT_EQ(index, 2);

  const uint8_t* b = t.block;
  std::vector<uint8_t> header = bytes_of(b, 24);
  // Behind the magic come next free slot 258, capacity 512, 257 buckets, 2 entries and value size
  // 2, each low byte first.
  EXPECT_EQ(header, (std::vector<uint8_t>{0x31, 0x4D, 0x59, 0x53, 2, 1, 0, 0, 0, 2, 0, 0,
                                          1,    1,    0,    0,    2, 0, 0, 0, 2, 0, 0, 0}));
  // Slot 0: used with a successor (257), sequence 0, position 0 (entry 1 is
  // in slot 0), value 34 12. Slot 1: only the position of entry 2 (257).
  EXPECT_EQ(bytes_of(b + 24, 16),
            (std::vector<uint8_t>{3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12}));
  EXPECT_EQ(bytes_of(b + 24 + 16, 16),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_of(b + 24 + 257 * 16, 16),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0xBE}));

  // Saved and taken over again, the block reads and saves the same.
  std::vector<uint8_t> saved = bytes_of(b, mem_size(t.block));
  MemBlockRef block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(htab_detach(&t, &block, &size), 1);
  EXPECT_EQ(size, 24 + 512 * 16);
  EXPECT_EQ(t.block, nullptr);
  // Detaching an empty table sets the caller's pointer to null. A copy is passed because block
  // still has to be freed at the end.
  MemBlockRef none = block;
  EXPECT_EQ(htab_detach(&t, &none, &size), 0);
  EXPECT_EQ(none, nullptr);
  MemBlockRef copy = block_of(saved);
  HashTable u{};
  htab_construct(&u, 2, 0, nullptr, nullptr);
  ASSERT_EQ(htab_attach(&u, copy), 1);
  EXPECT_EQ(u.capacity, 257);
  uint16_t got = 0;
  ASSERT_EQ(htab_get_value(&u, 2, &got), 1);
  EXPECT_EQ(got, 0xBEEF);
  MemBlockRef again = nullptr;
  ASSERT_EQ(htab_detach(&u, &again, &size), 1);
  EXPECT_EQ(size, 24 + 512 * 16);
  EXPECT_EQ(bytes_of(again, size), saved);
  mem_free(again);
  mem_free(block);
}

TEST_F(HtabTest, ADetachedTableTakesItsBlockBack) {
  for (const char* name : {"alpha", "beta", "gamma"}) add(table_, name);
  MemBlockRef block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(htab_detach(&table_, &block, &size), 1);
  EXPECT_EQ(find(table_, "beta"), 0);
  // Detaching cleared the value size and the match. Both must be set again first, because
  // attaching refuses a block with another value size and searching needs the match.
  htab_construct(&table_, 4, 256, &names_, match_offset);
  ASSERT_EQ(htab_attach(&table_, block), 1);
  EXPECT_EQ(find(table_, "GAMMA"), 3);
  EXPECT_EQ(add(table_, "delta"), 4);
}

TEST_F(HtabTest, DetachClearsTheTable) {
  HashTable t{};
  htab_construct(&t, 8, 1000, &names_, match_offset);
  t.ops = &kOneBucket;
  int32_t index = 0;
  ASSERT_EQ(htab_add(&t, "a", "12345678", 1, &index), ERR_NONE);
  ASSERT_EQ(t.capacity, 997);
  ASSERT_EQ(le32(t.block + 8), 1000);
  MemBlockRef block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(htab_detach(&t, &block, &size), 1);
  EXPECT_EQ(size, 24 + 1000 * 22);
  EXPECT_EQ(t.ops, &kOneBucket);
  EXPECT_EQ(t.value_buffer, nullptr);
  EXPECT_EQ(t.block, nullptr);
  EXPECT_EQ(t.value_size, 0);
  EXPECT_EQ(t.capacity, 0);
  EXPECT_EQ(t.match_context, nullptr);
  EXPECT_EQ(t.match, nullptr);
  // A later addition starts a table of its own, not one sized by the old
  // bucket count.
  ASSERT_EQ(htab_add(&t, "b", nullptr, 1, &index), ERR_NONE);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(le32(t.block + 8), 512);
  EXPECT_EQ(le32(t.block + 12), 257);
  EXPECT_EQ(le32(t.block + 20), 0);
  htab_destroy(&t);
  mem_free(block);
}

// Matches that take the table away from under the search.
struct Saboteur {
  HashTable* table;
  int16_t answer;
  bool detach;
  int calls = 0;
};

// Takes the block away and only then answers, so the search has to notice the loss before it
// trusts the answer. The Saboteur lives outside the table and stays readable afterwards.
int16_t sabotage(const char*, const void*, int32_t, void* context) {
  auto* s = static_cast<Saboteur*>(context);
  ++s->calls;
  if (s->detach) {
    MemBlockRef block = nullptr;
    int32_t size = 0;
    htab_detach(s->table, &block, &size);
    mem_free(block);
  } else {
    htab_destroy(s->table);
  }
  return s->answer;
}

TEST_F(HtabTest, AMatchThatDestroysOrDetachesTheTableEndsTheSearch) {
  for (bool detach : {false, true}) {
    for (int16_t answer : {0, 1}) {
      SCOPED_TRACE(testing::Message() << detach << answer);
      HashTable t{};
      Saboteur s{&t, answer, detach};
      htab_construct(&t, 8, 256, nullptr, nullptr);
      t.ops = &kOneBucket;
      int32_t index = 0;
      // The table is filled before the sabotaging match is set, because an addition searches too
      // and would already lose the block.
      for (const char* key : {"a", "b", "c"}) htab_add(&t, key, "12345678", 1, &index);
      t.match = sabotage;
      t.match_context = &s;
      // A marker: a search that is cut short must leave the caller's index as it was.
      index = -7;
      EXPECT_EQ(htab_find(&t, "b", 1, &index), 0);
      EXPECT_EQ(index, -7);
      EXPECT_EQ(s.calls, 1);
      EXPECT_EQ(t.block, nullptr);
      htab_destroy(&t);
    }
  }
}

// A small valid table built by hand: one bucket, room for `capacity` slots,
// `entries` entries chained from slot 0.
std::vector<uint8_t> hand_table(int32_t capacity, int32_t entries) {
  std::vector<uint8_t> b(24 + static_cast<size_t>(capacity) * 18, 0);
  put32(b, 0, static_cast<int32_t>(HTAB_MAGIC));
  // The next free slot may not lie below the bucket count of 1, so an empty table gets 1 and not
  // 0.
  put32(b, 4, entries > 0 ? entries : 1);
  put32(b, 8, capacity);
  put32(b, 12, 1);
  put32(b, 16, entries);
  put32(b, 20, 4);
  for (int32_t i = 0; i < entries; ++i) {
    size_t s = 24 + static_cast<size_t>(i) * 18;
    // Flag 3 marks a used slot with a successor, flag 1 the last of its chain. Three entries give
    // the chain 0, 1, 2, with sequence, position and value equal to the slot number.
    b[s] = i + 1 < entries ? 3 : 1;
    if (i + 1 < entries) put32(b, s + 2, i + 1);
    put32(b, s + 6, i);
    put32(b, s + 10, i);
    put32(b, s + 14, i);
  }
  return b;
}

TEST_F(HtabTest, AValueFromTheTablesOwnBlockIsCopiedBeforeTheBlockChanges) {
  names_.names = {"zero", "one", "two", "three", "four", "five", "six"};
  // Bytes behind the table: the growth to 6 slots cuts the block from
  // 24 + 4 * 18 + 60 to 24 + 6 * 18 bytes and clears the new slots.
  std::vector<uint8_t> bytes = hand_table(4, 4);
  bytes.resize(bytes.size() + 60, 0);
  // Offset 140 lies behind the 132 bytes that remain after the growth, so the value is lost unless
  // it is copied first. The 4 is the offset of "four".
  put32(bytes, 140, 4);
  ASSERT_EQ(htab_attach(&table_, block_of(bytes)), 1);
  int32_t index = 0;
  ASSERT_EQ(htab_add(&table_, "four", table_.block + 140, 0, &index), ERR_NONE);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(mem_size(table_.block), 24 + 6 * 18);
  EXPECT_EQ(value_of(table_, 5), 4);
  // The successor field of the chain's last slot (slot 4), as it was before
  // the addition linked slot 5 there.
  ASSERT_EQ(htab_add(&table_, "five", table_.block + 24 + 4 * 18 + 2, 0, &index), ERR_NONE);
  EXPECT_EQ(index, 6);
  EXPECT_EQ(le32(table_.block + 24 + 4 * 18 + 2), 5);
  EXPECT_EQ(value_of(table_, 6), 0);
  // The value of slot 1, while the block grows again.
  ASSERT_EQ(htab_add(&table_, "six", table_.block + 24 + 18 + 14, 0, &index), ERR_NONE);
  EXPECT_EQ(index, 7);
  EXPECT_EQ(le32(table_.block + 8), 9);
  EXPECT_EQ(value_of(table_, 7), 1);
  EXPECT_EQ(find(table_, "four"), 5);
}

TEST_F(HtabTest, ASmallStoredTableGrowsByAtLeastOneSlot) {
  names_.names = {"zero"};
  ASSERT_EQ(htab_attach(&table_, block_of(hand_table(1, 1))), 1);
  EXPECT_EQ(find(table_, "ZERO"), 1);
  // Half of one slot rounds down to 0, so the growth has to add at least one: 1, then 2, then 3
  // slots.
  EXPECT_EQ(add(table_, "one"), 2);
  EXPECT_EQ(add(table_, "two"), 3);
  EXPECT_EQ(le32(table_.block + 8), 3);
  EXPECT_EQ(find(table_, "one"), 2);
  EXPECT_EQ(value_of(table_, 3), 2);
}

TEST_F(HtabTest, BytesBehindAStoredTableNeverBecomeSlots) {
  names_.names = {"zero", "one", "two", "three"};
  std::vector<uint8_t> bytes = hand_table(4, 4);
  bytes.resize(bytes.size() + 60, 0xFF);
  ASSERT_EQ(htab_attach(&table_, block_of(bytes)), 1);
  EXPECT_EQ(add(table_, "four"), 5);
  EXPECT_EQ(le32(table_.block + 8), 6);
  EXPECT_EQ(htab_check_block(table_.block, mem_size(table_.block), 4), ERR_NONE);
  // Byte 114, the flag of slot 5, was 0xFF among the trailing bytes. Growth must clear it, or the
  // slot would count as used past the next free one.
  EXPECT_EQ(table_.block[24 + 5 * 18], 0);
  EXPECT_EQ(find(table_, "three"), 4);
}

TEST_F(HtabTest, DamagedBlocksAreRefusedAndTheTableKept) {
  add(table_, "kept");
  MemBlockRef kept = table_.block;
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    Damage damage;
  } cases[] = {
      {"magic", [](auto& b) { b[3] = 0x54; }},
      {"bucket count 0", [](auto& b) { put32(b, 12, 0); }},
      {"capacity below buckets", [](auto& b) { put32(b, 8, 0); }},
      {"capacity past the block", [](auto& b) { put32(b, 8, 4); }},
      {"next free past capacity", [](auto& b) { put32(b, 4, 4); }},
      {"next free below buckets", [](auto& b) { put32(b, 4, 0); }},
      {"entries past capacity", [](auto& b) { put32(b, 16, 4); }},
      {"negative entries", [](auto& b) { put32(b, 16, -1); }},
      {"other value size", [](auto& b) { put32(b, 20, 8); }},
      {"chain running back",
       [](auto& b) {
         // Slot 2 ended the chain; pointing it back at slot 1 would make a search go round between
         // the two for ever.
         put32(b, 24 + 2 * 18 + 2, 1);
         b[24 + 2 * 18] = 3;
       }},
      {"chain past next free", [](auto& b) { put32(b, 24 + 1 * 18 + 2, 3); }},
      {"position outside", [](auto& b) { put32(b, 24 + 1 * 18 + 10, 3); }},
      {"position at a free slot", [](auto& b) { b[24 + 2 * 18] = 0; }},
      {"sequence twice", [](auto& b) { put32(b, 24 + 2 * 18 + 6, 1); }},
      {"used slot past next free",
       [](auto& b) {
         // The next free slot drops to 2 while slot 2 stays marked as used, so a later addition
         // would overwrite it.
         put32(b, 4, 2);
         b[24 + 2 * 18] = 1;
       }},
      {"truncated", [](auto& b) { b.resize(b.size() - 1); }},
      {"header only in part", [](auto& b) { b.resize(20); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh table that passes the check, so the refusal can come only from
    // its own damage.
    std::vector<uint8_t> bytes = hand_table(3, 3);
    ASSERT_EQ(htab_check_block(bytes.data(), static_cast<int32_t>(bytes.size()), 4), ERR_NONE);
    c.damage(bytes);
    EXPECT_EQ(htab_check_block(bytes.data(), static_cast<int32_t>(bytes.size()), 4),
              ERR_FILE_DAMAGED)
        << c.what;
    MemBlockRef block = block_of(bytes);
    EXPECT_EQ(htab_attach(&table_, block), 0) << c.what;
    EXPECT_EQ(table_.block, kept) << c.what;
    // A refused attach leaves the block with the caller.
    mem_free(block);
  }
  EXPECT_EQ(find(table_, "kept"), 1);
}

// Stands in for the byte-order converter: turns a big-endian block around.
int swaps = 0;
// Turns the six 4-byte header fields and leaves the slots alone, which is enough for the table
// without entries used below.
int16_t reverse_all(uint8_t* block, int32_t size) {
  ++swaps;
  for (int32_t at = 0; at + 4 <= 24 && at + 4 <= size; at += 4)
    std::reverse(block + at, block + at + 4);
  return ERR_NONE;
}

TEST_F(HtabTest, BlocksInTheOtherByteOrderGoThroughTheConverter) {
  std::vector<uint8_t> native = hand_table(1, 0);
  std::vector<uint8_t> foreign = native;
  for (size_t at = 0; at < 24; at += 4)
    std::reverse(foreign.begin() + at, foreign.begin() + at + 4);
  EXPECT_EQ(htab_swap_native(native.data(), 24), ERR_NONE);
  EXPECT_EQ(htab_swap_native(foreign.data(), 24), ERR_FILE_DAMAGED);
  MemBlockRef block = block_of(foreign);
  // The refusal leaves the block unchanged and with the test, so the same block can be offered
  // again once the converter is set.
  EXPECT_EQ(htab_attach(&table_, block), 0);
  htab_set_swap(reverse_all);
  ASSERT_EQ(htab_attach(&table_, block), 1);
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(bytes_of(table_.block, 24), bytes_of(native.data(), 24));
}

TEST_F(HtabTest, ShortMemoryLeavesNoBlock) {
  names_.names = {"a"};
  int32_t zero = 0, index = 0;
  // The number picks which allocation from here on fails, so 1, 2 and 3 stop the addition at
  // successive steps.
  win::global_fail_nth(1);
  EXPECT_EQ(htab_add(&table_, "a", &zero, 0, &index), ERR_NO_MEMORY);  // the sieve
  win::global_fail_nth(2);
  EXPECT_EQ(htab_add(&table_, "a", &zero, 0, &index), ERR_NO_MEMORY);  // the block
  EXPECT_EQ(table_.block, nullptr);
  HashTable big{};
  htab_construct(&big, 8, 256, nullptr, nullptr);
  win::global_fail_nth(3);
  EXPECT_EQ(htab_add(&big, "a", "12345678", 0, &index), ERR_NO_MEMORY);  // the value buffer
  EXPECT_EQ(big.block, nullptr);
  // The same addition now succeeds, so the failure left the table usable.
  EXPECT_EQ(htab_add(&big, "a", "12345678", 0, &index), ERR_NONE);
  htab_destroy(&big);
}

}  // namespace
