#include "core/mem/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/sort.h"
#include "tests/core/block_fixture.h"

namespace {

TEST(HashString, RotatesAndXorsSignedBytes) {
  struct Case {
    const char* text;
    uint32_t exact, nocase;
  } cases[] = {
      {"", 0, 0},
      {"A", 0x00000041, 0x00000061},
      {"AB", 0x41000042, 0x61000062},
      {"\x80", 0xFFFFFF80, 0xFFFFFF80},
      // Only A..Z fold; 0xC0 stays itself.
      {"\xC0", 0xFFFFFFC0, 0xFFFFFFC0},
      {"abcde", 0x64636204, 0x64636204},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hash_string(c.text), c.exact) << c.text;
    EXPECT_EQ(hash_string_nocase(c.text), c.nocase) << c.text;
  }
  EXPECT_EQ(hash_string_nocase("AB"), hash_string("ab"));
}

class HashSizes : public BlockTest {};

TEST_F(HashSizes, PrimesAndTableSizes) {
  struct Case {
    int32_t n, prime, table;
  } cases[] = {
      {0, 0, 11},
      {2, 0, 11},
      {3, 3, 11},
      {4, 5, 11},
      {8, 7, 11},
      {9, 7, 11},
      {10, 11, 13},
      {12, 13, 17},
      {30, 31, 41},
      {256, 257, 337},
      {512, 509, 683},
      {0x1FFFF, 131071, 0},
      {0x20000, 0, 0},
      {98304, 98299, 0},
      {98303, 98299, 131071},
      {98302, 98299, 131063},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hash_prime_below(c.n), c.prime) << c.n;
    EXPECT_EQ(hash_table_size(c.n), c.table) << c.n;
  }
}

TEST_F(HashSizes, TheSieveWithoutMemoryGivesNoPrime) {
  win::global_fail_nth(1);
  EXPECT_EQ(hash_prime_below(100), 0);
  EXPECT_EQ(hash_prime_below(100), 101);
}

// Ids index a table of names; the match compares case-sensitively and
// counts its calls in context 2.
struct Names {
  std::vector<std::string> names{""};
  int calls = 0;
};

int16_t match_name(const char* name, uint16_t id, void* context1, void* context2) {
  auto* names = static_cast<Names*>(context1);
  EXPECT_EQ(context2, &names->calls);
  ++names->calls;
  return id < names->names.size() && names->names[id] == name ? 1 : 0;
}

uint16_t slot_id(const HashIndex& index, int32_t slot) {
  return static_cast<uint16_t>(index.slots[2 * slot] | index.slots[2 * slot + 1] << 8);
}

class HashIndexTest : public BlockTest {
 protected:
  uint16_t lookup(const HashIndex& index, const char* name) {
    return hash_lookup(&index, name, match_name, &names_, &names_.calls);
  }
  uint16_t add(HashIndex& index, const std::string& name) {
    names_.names.push_back(name);
    auto id = static_cast<uint16_t>(names_.names.size() - 1);
    EXPECT_EQ(hash_insert(&index, name.c_str(), id), 1);
    return id;
  }
  Names names_;
};

TEST_F(HashIndexTest, FindsEveryNameItHolds) {
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 300), 1);
  EXPECT_EQ(index.slot_count, 401);
  EXPECT_EQ(mem_size(index.slots), 802);
  std::vector<uint16_t> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(add(index, "name" + std::to_string(i)));
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(lookup(index, ("name" + std::to_string(i)).c_str()), ids[i]);
  }
  EXPECT_EQ(lookup(index, "absent"), 0);
  EXPECT_EQ(lookup(index, "NAME1"), 0);
  hash_free(&index);
  EXPECT_EQ(index.slots, nullptr);
  EXPECT_EQ(index.slot_count, 0);
}

TEST_F(HashIndexTest, ProbesByDoubleHashing) {
  // "A" hashes to 65: slot 65 mod 11 = 10, step 11 - 65 mod 9 - 2 = 7.
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 5), 1);
  ASSERT_EQ(index.slot_count, 11);
  for (uint16_t id : {1, 2, 3}) ASSERT_EQ(hash_insert(&index, "A", id), 1);
  EXPECT_EQ(slot_id(index, 10), 1);
  EXPECT_EQ(slot_id(index, 6), 2);
  EXPECT_EQ(slot_id(index, 2), 3);
  // The match decides: the second "A" is found past the first.
  names_.names = {"", "x", "A", "A"};
  EXPECT_EQ(lookup(index, "A"), 2);
  EXPECT_EQ(names_.calls, 2);
  hash_free(&index);
}

TEST_F(HashIndexTest, AFullIndexEndsItsProbesAfterEverySlot) {
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 1), 1);
  for (int i = 0; i < 11; ++i) add(index, "n" + std::to_string(i));
  EXPECT_EQ(hash_insert(&index, "one more", 99), 0);
  names_.calls = 0;
  EXPECT_EQ(lookup(index, "absent"), 0);
  EXPECT_EQ(names_.calls, 0);  // no fingerprint is that of "absent"
  EXPECT_EQ(lookup(index, "n7"), 8);
  // The same slots saved: their fingerprints are unknown, so every slot is asked.
  std::vector<uint8_t> saved = bytes_of(index.slots, mem_size(index.slots));
  hash_free(&index);
  ASSERT_EQ(hash_attach_copy(&index, saved.data(), static_cast<int32_t>(saved.size())), 1);
  names_.calls = 0;
  EXPECT_EQ(lookup(index, "absent"), 0);
  EXPECT_EQ(names_.calls, 11);
  hash_free(&index);
}

// The match is asked only about slots whose fingerprint is the name's: at
// once for a built index, and for a saved one once a lookup has found the
// slot's name. The saved slots stay as they were.
TEST_F(HashIndexTest, FingerprintsSpareTheMatch) {
  // Names of six letters from a fixed sequence: their probes meet.
  uint32_t x = 12345;
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    std::string name;
    for (int k = 0; k < 6; ++k) {
      x = x * 1103515245u + 12345u;
      name.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    names.push_back(name);
  }
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 300), 1);
  for (int i = 0; i < 300; ++i) add(index, names[i]);
  // The match's calls for looking up names from..to-1 (the first 300 held).
  auto calls = [&](const HashIndex& in, int from, int to) {
    names_.calls = 0;
    for (int i = from; i < to; ++i)
      EXPECT_EQ(lookup(in, names[i].c_str()), i < 300 ? i + 1 : 0) << i;
    return names_.calls;
  };
  EXPECT_EQ(calls(index, 0, 300), 300);
  EXPECT_EQ(calls(index, 300, 400), 0);
  std::vector<uint8_t> saved = bytes_of(index.slots, mem_size(index.slots));
  hash_free(&index);
  ASSERT_EQ(hash_attach_copy(&index, saved.data(), static_cast<int32_t>(saved.size())), 1);
  EXPECT_EQ(calls(index, 300, 400), 288);  // every used slot on the way is asked
  // In insertion order every slot on a name's way was found, and learnt,
  // before the name itself.
  EXPECT_EQ(calls(index, 0, 300), 300);
  EXPECT_EQ(calls(index, 300, 400), 0);
  EXPECT_EQ(bytes_of(index.slots, mem_size(index.slots)), saved);
  hash_free(&index);
}

TEST_F(HashIndexTest, AttachesACopyOfSavedSlots) {
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 20), 1);
  for (int i = 0; i < 20; ++i) add(index, "v" + std::to_string(i));
  std::vector<uint8_t> saved = bytes_of(index.slots, mem_size(index.slots));
  hash_free(&index);

  HashIndex copy{};
  ASSERT_EQ(hash_attach_copy(&copy, saved.data(), static_cast<int32_t>(saved.size())), 1);
  EXPECT_EQ(copy.slot_count, 23);
  EXPECT_EQ(bytes_of(copy.slots, mem_size(copy.slots)), saved);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lookup(copy, ("v" + std::to_string(i)).c_str()), i + 1);
  hash_free(&copy);

  // Too small to probe: refused, untouched.
  HashIndex small{};
  EXPECT_EQ(hash_attach_copy(&small, saved.data(), 5), 0);
  EXPECT_EQ(small.slots, nullptr);
  // Any slot count of 3 or more is probed safely, prime or not.
  std::vector<uint8_t> four(9, 0);
  four[0] = 7;  // slot 0 holds id 7; the others are empty
  ASSERT_EQ(hash_attach_copy(&small, four.data(), 9), 1);
  EXPECT_EQ(small.slot_count, 4);
  EXPECT_EQ(lookup(small, "q"), 0);
  hash_free(&small);
}

TEST_F(HashIndexTest, DiscardedSlotsAnswerNothingUntilRebuilt) {
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 4), 1);
  add(index, "kept");
  EXPECT_EQ(hash_set_discardable(&index, 1), index.slots);
  EXPECT_EQ(hash_is_discarded(&index), 0);
  EXPECT_EQ(lookup(index, "kept"), 1);
  ASSERT_TRUE(win::global_discard(win::GlobalHandle(index.slots)));
  EXPECT_EQ(hash_is_discarded(&index), 1);
  EXPECT_EQ(lookup(index, "kept"), 0);
  EXPECT_EQ(hash_insert(&index, "kept", 1), 0);
  EXPECT_EQ(hash_set_discardable(&index, 0), nullptr);
  hash_free(&index);
  EXPECT_EQ(hash_is_discarded(&index), 0);
}

// sort_quick over 3-byte elements whose key is the middle byte.
int16_t by_middle(const void* a, const void* b, void* context) {
  ++*static_cast<int*>(context);
  return static_cast<int16_t>(static_cast<const uint8_t*>(a)[1] -
                              static_cast<const uint8_t*>(b)[1]);
}

std::vector<uint8_t> triples(const std::vector<uint8_t>& keys) {
  std::vector<uint8_t> v;
  for (uint8_t k : keys) v.insert(v.end(), {static_cast<uint8_t>(k ^ 0x5A), k, uint8_t(~k)});
  return v;
}

TEST(SortQuick, SortsWholeElements) {
  std::vector<std::vector<uint8_t>> inputs = {
      {},
      {4},
      {2, 1},
      {5, 4, 3, 2, 1},
      {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5},
      {7, 7, 7, 7},
      {1, 2, 3, 4, 6, 5},
  };
  for (const auto& keys : inputs) {
    std::vector<uint8_t> data = triples(keys);
    int calls = 0;
    sort_quick(data.data(), static_cast<int32_t>(keys.size()), 3, by_middle, &calls);
    std::vector<uint8_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(data, triples(sorted));
  }
}

TEST(SortQuick, AnOrderedArrayIsCheckedAndLeftAlone) {
  std::vector<uint8_t> data = triples({1, 2, 2, 3, 9});
  std::vector<uint8_t> before = data;
  int calls = 0;
  sort_quick(data.data(), 5, 3, by_middle, &calls);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(data, before);
}

// A compare that is no order at all (the wrapping 16-bit difference) must
// still end and keep the elements.
int16_t wrapping(const void* a, const void* b, void*) {
  uint16_t x, y;
  std::memcpy(&x, a, 2);
  std::memcpy(&y, b, 2);
  return static_cast<int16_t>(x - y);
}

TEST(SortQuick, EndsAndKeepsTheElementsUnderAnInconsistentCompare) {
  std::vector<uint16_t> data;
  uint32_t s = 7;
  for (int i = 0; i < 500; ++i) {
    s = s * 1103515245u + 12345u;
    data.push_back(static_cast<uint16_t>(s >> 16));
  }
  std::vector<uint16_t> before = data;
  sort_quick(data.data(), static_cast<int32_t>(data.size()), 2, wrapping, nullptr);
  std::sort(before.begin(), before.end());
  std::sort(data.begin(), data.end());
  EXPECT_EQ(data, before);
}

// Each compare sorts another small array: nested sorts keep their own
// element size and compare.
int16_t nested(const void* a, const void* b, void*) {
  uint8_t inner[4] = {9, 3, 7, 1};
  int calls = 0;
  sort_quick(inner, 2, 2, by_middle, &calls);
  EXPECT_EQ(inner[1], 1);
  return static_cast<int16_t>(*static_cast<const int32_t*>(a) - *static_cast<const int32_t*>(b));
}

TEST(SortQuick, SortsNest) {
  std::vector<int32_t> data = {5, -2, 9, 0, 3};
  sort_quick(data.data(), 5, 4, nested, nullptr);
  EXPECT_EQ(data, (std::vector<int32_t>{-2, 0, 3, 5, 9}));
}

}  // namespace
