/*
 * Exercises a growable array that keeps equally spaced elements in one memory block and counts
 * them from 1. The tests follow its life from creation or attachment through insertion, deletion,
 * locking and walking to sorting and searching by a key, which is given as a kind and a byte
 * offset into the element. Many also check the block's exact size, since growth and shrinking
 * follow fixed rules, and they make allocations fail to see that the array stays whole. The
 * fixture owns the array under test; a test that creates another one has to free it itself.
 */
#include "core/mem/wbs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/core/block_fixture.h"

namespace {

// A 12-byte element (stride 16): a 16-bit key at 0, an 8-bit key at 2, a
// 32-bit key at 4, a tag at 8.
struct Elem {
  uint16_t key16;
  uint8_t key8;
  // Named so that elem() sets it to zero and no byte of an element is left undefined.
  uint8_t pad;
  uint32_t key32;
  uint32_t tag;
};
static_assert(sizeof(Elem) == 12);

// Derives the three keys from one number, so a search by any of them can be checked through key16;
// key8 receives the low byte.
Elem elem(uint16_t k, uint32_t tag = 0) { return Elem{k, static_cast<uint8_t>(k), 0, k, tag}; }

class WbsTest : public BlockTest {
 protected:
  void TearDown() override {
    // Also runs after tests that never create a_, so wbs_free has to accept a zeroed array.
    wbs_free(&a_);
    BlockTest::TearDown();
  }
  void make(int32_t size = sizeof(Elem), WbsCompare compare = nullptr) {
    ASSERT_EQ(wbs_create(&a_, size, compare), 1);
  }
  void fill(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) {
      Elem e = elem(k);
      ASSERT_NE(wbs_append(&a_, &e), 0);
    }
  }
  std::vector<uint16_t> keys() {
    std::vector<uint16_t> out;
    Elem e;
    // Positions start at 1, and wbs_get answers 0 behind the last element, which ends the loop.
    for (int32_t i = 1; wbs_get(&a_, i, &e); ++i) out.push_back(e.key16);
    return out;
  }
  int32_t block_size() { return mem_size(a_.data); }
  BlockArray a_{};
};

TEST_F(WbsTest, StrideIsTheElementSizeRoundedToAPowerOfTwo) {
  struct Case {
    int32_t size, stride, shift;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 1}, {3, 4, 2}, {12, 16, 4}, {16, 16, 4}, {17, 32, 5}};
  for (const Case& c : cases) {
    BlockArray a{};
    ASSERT_EQ(wbs_create(&a, c.size, nullptr), 1);
    EXPECT_EQ(a.stride, c.stride) << c.size;
    EXPECT_EQ(a.shift, c.shift) << c.size;
    EXPECT_EQ(mem_size(a.data), 1);
    EXPECT_EQ(wbs_is_valid(&a), 1);
    wbs_free(&a);
    EXPECT_EQ(wbs_is_valid(&a), 0);
  }
  BlockArray bad{};
  EXPECT_EQ(wbs_create(&bad, -1, nullptr), 0);
  EXPECT_EQ(wbs_is_valid(&bad), 0);
}

TEST_F(WbsTest, TheBlockGrowsByAQuarterAndShrinksBelowThreeQuarters) {
  make();
  std::vector<int32_t> sizes;
  for (uint16_t k = 1; k <= 5; ++k) {
    fill({k});
    sizes.push_back(block_size());
  }
  // Growth adds a quarter of the needed count, rounded down: three elements get no spare slot,
  // four get one (5 * 16 = 80), and the fifth then fits without growing. In the same way 100
  // elements below get room for 125.
  EXPECT_EQ(sizes, (std::vector<int32_t>{16, 32, 48, 80, 80}));
  Elem e = elem(0);
  ASSERT_EQ(wbs_append_n(&a_, 95, &e), 1);
  EXPECT_EQ(wbs_count(&a_), 100);
  EXPECT_EQ(block_size(), 125 * 16);
  while (wbs_count(&a_) > 94) ASSERT_EQ(wbs_delete(&a_, 1), 1);
  // Three quarters of 2,000 bytes are 1,500. The 94 elements left need 1,504, so the block stays;
  // the next deletion leaves 93, needing 1,488, and the block is cut to exactly that.
  EXPECT_EQ(block_size(), 125 * 16);
  ASSERT_EQ(wbs_delete(&a_, 1), 1);
  EXPECT_EQ(block_size(), 93 * 16);
  // 32 bytes or less never shrink.
  while (wbs_count(&a_) > 2) ASSERT_EQ(wbs_delete(&a_, wbs_count(&a_)), 1);
  EXPECT_EQ(block_size(), 32);
  ASSERT_EQ(wbs_delete(&a_, 1), 1);
  EXPECT_EQ(block_size(), 32);
  wbs_clear(&a_);
  EXPECT_EQ(wbs_count(&a_), 0);
  EXPECT_EQ(block_size(), 1);
}

TEST_F(WbsTest, InsertsAtBothEndsAndInTheMiddle) {
  make();
  fill({20, 30});
  Elem e = elem(10);
  EXPECT_EQ(wbs_insert(&a_, 1, &e), 1);
  e = elem(25);
  EXPECT_EQ(wbs_insert(&a_, 3, &e), 1);
  e = elem(40);
  // A position behind the end appends, while position 0 is refused.
  EXPECT_EQ(wbs_insert(&a_, wbs_count(&a_) + 5, &e), 1);
  EXPECT_EQ(wbs_insert(&a_, 0, &e), 0);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{10, 20, 25, 30, 40}));
  e = elem(99);
  EXPECT_EQ(wbs_put(&a_, 2, &e), 1);
  for (int32_t bad : {0, 6, -1}) {
    EXPECT_EQ(wbs_put(&a_, bad, &e), 0);
    EXPECT_EQ(wbs_get(&a_, bad, &e), 0);
    EXPECT_EQ(wbs_delete(&a_, bad), 0);
  }
  EXPECT_EQ(wbs_delete(&a_, 1), 1);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{99, 25, 30, 40}));
  // Null elements append zero-filled slots.
  EXPECT_EQ(wbs_append_n(&a_, 2, nullptr), 1);
  EXPECT_EQ(wbs_append_n(&a_, 0, nullptr), 1);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{99, 25, 30, 40, 0, 0}));
}

TEST_F(WbsTest, ALockedAddressFollowsTheBlockPast64KB) {
  make();
  EXPECT_EQ(wbs_at(&a_, 1), nullptr);  // not locked
  // wbs_lock answers the number of elements, so 0 here means an empty array and not a failure.
  EXPECT_EQ(wbs_lock(&a_), 0);
  for (uint16_t k = 0; k < 6000; ++k) fill({k});
  EXPECT_GT(block_size(), 65536);
  EXPECT_EQ(a_.address, a_.data);
  EXPECT_EQ(wbs_at(&a_, 0), nullptr);
  EXPECT_EQ(wbs_at(&a_, 6001), nullptr);
  EXPECT_EQ(reinterpret_cast<Elem*>(wbs_at(&a_, 5000))->key16, 4999);
  // An element taken from the array itself survives the move.
  while (block_size() >= wbs_count(&a_) * 16 + 16) fill({1});
  // The loop above leaves less than one free slot, so this append must grow the block while its
  // source points into it. The third element holds key 2, as the keys began at 0.
  ASSERT_NE(wbs_append(&a_, wbs_at(&a_, 3)), 0);
  EXPECT_EQ(reinterpret_cast<Elem*>(wbs_at(&a_, wbs_count(&a_)))->key16, 2);
  // The source lies behind the insertion point and is itself shifted by one slot, yet its old
  // value, key 1, must arrive at the front.
  ASSERT_EQ(wbs_insert(&a_, 1, wbs_at(&a_, 2)), 1);
  EXPECT_EQ(reinterpret_cast<Elem*>(wbs_at(&a_, 1))->key16, 1);
  EXPECT_EQ(reinterpret_cast<Elem*>(wbs_at(&a_, 2))->key16, 0);
  EXPECT_EQ(wbs_lock(&a_), wbs_count(&a_));
  // Locks nest: wbs_unlock answers how many remain, and the address is dropped with the last one.
  // One unlock too many answers 0 and does nothing more.
  EXPECT_EQ(wbs_unlock(&a_), 1);
  EXPECT_EQ(wbs_unlock(&a_), 0);
  EXPECT_EQ(a_.address, nullptr);
  EXPECT_EQ(wbs_unlock(&a_), 0);
}

TEST_F(WbsTest, AFailedGrowthChangesNothing) {
  make();
  fill({1, 2, 3});
  std::vector<uint8_t> before = bytes_of(a_.data, block_size());
  Elem e = elem(4);
  // The three elements fill their 48 bytes, so each of the calls below has to ask for a larger
  // block and is turned down.
  win::global_fail_above(1);
  EXPECT_EQ(wbs_append(&a_, &e), 0);
  EXPECT_EQ(wbs_insert(&a_, 1, &e), 0);
  EXPECT_EQ(wbs_append_n(&a_, 3, &e), 0);
  EXPECT_EQ(wbs_insert_sorted(&a_, &e, nullptr, 2, 0), 0);
  win::global_fail_above(0);
  EXPECT_EQ(wbs_count(&a_), 3);
  EXPECT_EQ(bytes_of(a_.data, block_size()), before);
  // The first try asks for a quarter more; when that fails, exactly enough.
  win::global_fail_above(4 * 16);
  EXPECT_EQ(wbs_append(&a_, &e), 4);
  EXPECT_EQ(block_size(), 4 * 16);
}

// A nonzero answer continues the walk, and 0 ends it. wbs_for_each then returns the position where
// it stopped, or 0 if it reached the end.
int16_t stop_at(void* element, void* context) {
  auto* seen = static_cast<std::vector<uint16_t>*>(context);
  seen->push_back(static_cast<Elem*>(element)->key16);
  return static_cast<Elem*>(element)->key16 != 30;
}

struct Deleting {
  BlockArray* array;
  std::vector<uint16_t> seen;
};

int16_t delete_each(void* element, void* context) {
  auto* d = static_cast<Deleting*>(context);
  d->seen.push_back(static_cast<Elem*>(element)->key16);
  wbs_delete(d->array, 1);  // the element just visited
  return 1;
}

TEST_F(WbsTest, WalksStopWhereTheVisitSaysAndSurviveDeletions) {
  make();
  std::vector<uint16_t> seen;
  EXPECT_EQ(wbs_for_each(&a_, stop_at, &seen), 0);
  EXPECT_TRUE(seen.empty());
  fill({10, 20, 30, 40});
  EXPECT_EQ(wbs_for_each(&a_, stop_at, &seen), 3);
  EXPECT_EQ(seen, (std::vector<uint16_t>{10, 20, 30}));
  EXPECT_EQ(a_.lock_count, 0);
  // The walk goes by position. It visits 10 at position 1 and deletes it, finds 30 at position 2
  // and deletes the first element again, now 20, and then ends because position 3 lies behind the
  // two elements left.
  Deleting d{&a_, {}};
  EXPECT_EQ(wbs_for_each(&a_, delete_each, &d), 0);
  EXPECT_EQ(d.seen, (std::vector<uint16_t>{10, 30}));
  EXPECT_EQ(keys(), (std::vector<uint16_t>{30, 40}));
}

TEST_F(WbsTest, SearchesByEachKeyKind) {
  make();
  fill({0x0102, 0x0201, 0x0300});
  // Kinds 1 to 4 give the key's length in bytes. With kind 1 at offset 2 the key's low byte 01
  // matches 0x0201, the second element, although the 16-bit keys differ.
  struct Case {
    int16_t kind, offset;
    Elem key;
    int32_t found;
  } cases[] = {
      {1, 2, elem(0x0001), 2},  // low byte 01
      {2, 0, elem(0x0300), 3}, {4, 4, elem(0x0201), 2},
      {3, 0, elem(0x0102), 1},  // 3 bytes: key16 and key8
      {2, 0, elem(0x0103), 0},
  };
  for (const Case& c : cases) {
    Elem out{};
    EXPECT_EQ(wbs_find(&a_, &c.key, &out, c.kind, c.offset), c.found) << c.kind;
    if (c.found) {
      EXPECT_EQ(out.key16, keys()[c.found - 1]);
    }
  }
  Elem key = elem(0x0201);
  key.tag = 0;
  EXPECT_EQ(wbs_find_remove(&a_, &key, 2, 0), 2);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{0x0102, 0x0300}));
  EXPECT_EQ(wbs_find_remove(&a_, &key, 2, 0), 0);
}

TEST_F(WbsTest, SortsAndFindsSixteenBitKeysAsSignedNumbers) {
  // As a 16-bit difference these keys compare in a circle.
  make();
  // Cut to 16 bits, -32768 minus 16384 becomes +16384, so a plain difference would put 0x8000
  // behind 0x4000. The order expected below is the signed one.
  fill({0x4000, 0x0001, 0x8000, 0xFFFF, 0x0000});
  wbs_sort(&a_, 2, 0);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{0x8000, 0xFFFF, 0x0000, 0x0001, 0x4000}));
  for (uint16_t k : {0x8000, 0xFFFF, 0x0000, 0x0001, 0x4000}) {
    Elem key = elem(k);
    EXPECT_NE(wbs_bsearch(&a_, &key, nullptr, 2, 0), 0) << k;
  }
  Elem key = elem(0x2000);
  EXPECT_EQ(wbs_bsearch(&a_, &key, nullptr, 2, 0), 0);
  EXPECT_EQ(wbs_insert_sorted(&a_, &key, nullptr, 2, 0), 5);
  key = elem(0xFFFF);
  // The answer is the position the element had, and the removed element is copied back into key.
  EXPECT_EQ(wbs_bsearch_remove(&a_, &key, 2, 0), 2);
  EXPECT_EQ(key.key16, 0xFFFF);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{0x8000, 0x0000, 0x0001, 0x2000, 0x4000}));
  // wbs_compare itself takes kind 2 unsigned.
  Elem x = elem(0x0001), y = elem(0xFFFF);
  // Read as signed numbers, 1 would be greater than -1 and the answer would be 1.
  EXPECT_EQ(wbs_compare(&a_, &x, &y, 2, 0), -1);
}

TEST_F(WbsTest, ThreeWordKeysCompareWordByWord) {
  ASSERT_EQ(wbs_create(&a_, 6, nullptr), 1);
  // Words are signed and the first one weighs most, so -3 in the last word decides just between
  // the two entries that begin with 1, 2.
  std::vector<std::array<int16_t, 3>> in = {{1, 2, 3},  {1, 2, -3},     {-1, 9, 9},
                                            {1, -2, 0}, {0x7FFF, 0, 0}, {-0x8000, 0, 0}};
  for (auto& w : in) ASSERT_NE(wbs_append(&a_, w.data()), 0);
  wbs_sort(&a_, 6, 0);
  std::vector<std::array<int16_t, 3>> out(in.size());
  for (int32_t i = 1; i <= wbs_count(&a_); ++i) wbs_get(&a_, i, out[i - 1].data());
  EXPECT_EQ(out,
            (std::vector<std::array<int16_t, 3>>{
                {-0x8000, 0, 0}, {-1, 9, 9}, {1, -2, 0}, {1, 2, -3}, {1, 2, 3}, {0x7FFF, 0, 0}}));
  std::array<int16_t, 3> key = {1, 2, -3};
  EXPECT_EQ(wbs_bsearch(&a_, key.data(), nullptr, 6, 0), 4);
}

TEST_F(WbsTest, ThreeWordKeysMayLieBeyond32KBIntoTheElement) {
  // The words at 32764, 32766 and 32768: the last one's offset needs more
  // than 16 bits. Equal bytes lie 32 KB before each key.
  std::vector<uint8_t> bytes(3 * 0x10000, 0);
  uint8_t* a = bytes.data() + 0x9000;
  uint8_t* b = bytes.data() + 0x1A000;
  struct Case {
    int16_t a_last, b_last;
    int16_t result;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {-5, -5, 0}, {-0x8000, 0x7FFF, -1}};
  for (const Case& c : cases) {
    std::memcpy(a + 32768, &c.a_last, 2);
    std::memcpy(b + 32768, &c.b_last, 2);
    EXPECT_EQ(wbs_compare(nullptr, a, b, 6, 32764), c.result) << c.a_last << " " << c.b_last;
  }
  // The last words still hold -0x8000 and 0x7FFF, which alone would give -1; the first word, 3
  // against 0, must decide before them.
  int16_t first = 3;
  std::memcpy(a + 32764, &first, 2);
  EXPECT_EQ(wbs_compare(nullptr, a, b, 6, 32764), 1);
}

TEST_F(WbsTest, SortedInsertionKeepsOrderAndMeetsEqualKeys) {
  make();
  for (uint16_t k : {50, 10, 40, 20, 30}) {
    Elem e = elem(k, k);
    ASSERT_NE(wbs_insert_sorted(&a_, &e, nullptr, 1, 2), 0);
  }
  EXPECT_EQ(keys(), (std::vector<uint16_t>{10, 20, 30, 40, 50}));
  // Without a merge the new element goes in and the old one comes out.
  Elem e = elem(30, 999);
  // The equal element is exchanged, so the count stays at 5 and e now carries the old tag, 30.
  EXPECT_EQ(wbs_insert_sorted(&a_, &e, nullptr, 1, 2), 3);
  EXPECT_EQ(wbs_count(&a_), 5);
  EXPECT_EQ(e.tag, 30u);
  Elem stored{};
  wbs_get(&a_, 3, &stored);
  EXPECT_EQ(stored.tag, 999u);
  // A merge sees both and the stored element stays.
  e = elem(40, 1);
  EXPECT_EQ(wbs_insert_sorted(
                &a_, &e,
                [](void* mine, void* kept, int16_t kind, int16_t offset) {
                  EXPECT_EQ(kind, 1);
                  EXPECT_EQ(offset, 2);
                  static_cast<Elem*>(kept)->tag += static_cast<Elem*>(mine)->tag;
                },
                1, 2),
            4);
  wbs_get(&a_, 4, &stored);
  EXPECT_EQ(stored.tag, 41u);
  EXPECT_EQ(e.tag, 1u);
}

// Descending by the 16-bit key; it counts its calls.
int calls = 0;
// Subtracts a from b to turn the order round; the small keys used here keep the difference within
// 16 bits. The checks on kind and offset show that the array code passes both on unchanged.
int16_t descending(const void* a, const void* b, int16_t kind, int16_t offset) {
  ++calls;
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(offset, 0);
  return static_cast<int16_t>(static_cast<const Elem*>(b)->key16 -
                              static_cast<const Elem*>(a)->key16);
}

TEST_F(WbsTest, TheArraysCompareIsHonouredForEveryKind) {
  make(sizeof(Elem), descending);
  fill({3, 1, 2});
  wbs_sort(&a_, 2, 0);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{3, 2, 1}));
  Elem key = elem(1);
  calls = 0;
  EXPECT_EQ(wbs_bsearch(&a_, &key, nullptr, 2, 0), 3);
  EXPECT_GT(calls, 0);
  key = elem(0);
  EXPECT_EQ(wbs_insert_sorted(&a_, &key, nullptr, 2, 0), 4);
}

// Each compare sorts another array: sorts nest.
BlockArray* inner = nullptr;
// The array to sort comes from a global because a compare receives no context, so inner must be
// set before the outer sort starts. If kind or offset did not arrive as 4, the result would be 0
// for every pair and the expected order would not come out.
int16_t sorting_compare(const void* a, const void* b, int16_t kind, int16_t offset) {
  wbs_sort(inner, 1, 2);
  return static_cast<int16_t>(static_cast<const Elem*>(a)->key32 -
                              static_cast<const Elem*>(b)->key32) *
         (kind == 4 && offset == 4 ? 1 : 0);
}

TEST_F(WbsTest, SortsNest) {
  BlockArray other{};
  ASSERT_EQ(wbs_create(&other, sizeof(Elem), nullptr), 1);
  for (uint16_t k : {9, 7, 8}) {
    Elem e = elem(k);
    wbs_append(&other, &e);
  }
  inner = &other;
  make(sizeof(Elem), sorting_compare);
  fill({5, 3, 4, 1});
  wbs_sort(&a_, 4, 4);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{1, 3, 4, 5}));
  Elem e;
  wbs_get(&other, 1, &e);
  EXPECT_EQ(e.key16, 7);
  // The fixture frees a_ alone, so this array has to be released here.
  wbs_free(&other);
}

TEST_F(WbsTest, ASourceInTheBlocksUnusedTailIsCopiedFirst) {
  // One element in a block of 1,000 bytes: the next fit cuts the block to
  // what the elements need, and the source behind them with it.
  enum Op { kAppend, kAppendThree, kInsertFirst };
  struct Case {
    Op op;
    int32_t count;
    std::vector<uint32_t> values;
  } cases[] = {
      {kAppend, 2, {7, 0xA1B2C3D4}},
      {kAppendThree, 4, {7, 0xA1B2C3D4, 0xA1B2C3D4, 0xA1B2C3D4}},
      {kInsertFirst, 2, {0xA1B2C3D4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    MemBlockRef block = mem_alloc(1000, MEM_MOVABLE | MEM_ZEROINIT);
    uint32_t first = 7, tail = 0xA1B2C3D4;
    std::memcpy(block, &first, 4);
    std::memcpy(block + 500, &tail, 4);
    // The array takes the block over and counts one element in it; wbs_free at the end of the loop
    // releases the block too.
    ASSERT_EQ(wbs_attach(&a_, 4, nullptr, block, 1), 1);
    const uint8_t* source = a_.data + 500;
    switch (c.op) {
      case kAppend:
        EXPECT_EQ(wbs_append(&a_, source), 2);
        break;
      case kAppendThree:
        EXPECT_EQ(wbs_append_n(&a_, 3, source), 1);
        break;
      case kInsertFirst:
        EXPECT_EQ(wbs_insert(&a_, 1, source), 1);
        break;
    }
    EXPECT_EQ(wbs_count(&a_), c.count);
    // Exactly the elements are left: two of 4 bytes cut the block from 1,000 bytes to 8, far below
    // offset 500 where the source lay.
    EXPECT_EQ(block_size(), c.count * 4);
    std::vector<uint32_t> values;
    uint32_t v;
    for (int32_t i = 1; wbs_get(&a_, i, &v); ++i) values.push_back(v);
    EXPECT_EQ(values, c.values);
    wbs_free(&a_);
  }
  // A source running past the block's end is refused; so, without memory
  // for its copy, is one in the tail.
  MemBlockRef block = mem_alloc(1000, MEM_MOVABLE | MEM_ZEROINIT);
  ASSERT_EQ(wbs_attach(&a_, 4, nullptr, block, 1), 1);
  // Four bytes starting at 998 would end at 1,002, beyond the block's 1,000.
  EXPECT_EQ(wbs_append(&a_, a_.data + 998), 0);
  EXPECT_EQ(wbs_insert(&a_, 1, a_.data + 997), 0);
  EXPECT_EQ(wbs_append_n(&a_, 2, a_.data + 999), 0);
  win::global_fail_nth(1);
  EXPECT_EQ(wbs_append(&a_, a_.data + 500), 0);
  EXPECT_EQ(wbs_count(&a_), 1);
  EXPECT_EQ(block_size(), 1000);
  // One of the elements held needs no copy.
  win::global_fail_nth(1);
  EXPECT_EQ(wbs_append(&a_, a_.data), 2);
  win::global_fail_nth(0);
  // Starts at 1 so that reading back 0 proves that wbs_get stored the element's value.
  uint32_t v = 1;
  EXPECT_EQ(wbs_get(&a_, 2, &v), 1);
  EXPECT_EQ(v, 0u);
}

TEST_F(WbsTest, AttachAndDetachHandTheElementsOverExactly) {
  make();
  fill({1, 2, 3, 4, 5});
  MemBlockRef block = nullptr;
  int32_t count = 0;
  wbs_detach(&a_, &block, &count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(mem_size(block), 80);
  EXPECT_EQ(wbs_is_valid(&a_), 0);
  // The second element begins one stride in, at byte 16, and this is the low byte of its key16.
  EXPECT_EQ(block[16], 2);
  std::vector<uint8_t> saved = bytes_of(block, 80);
  // Six elements would need 96 bytes of the 80. A refused attach leaves the block with the caller,
  // which is why the same block can be attached again below.
  EXPECT_EQ(wbs_attach(&a_, sizeof(Elem), nullptr, block, 6), 0);  // more than it holds
  EXPECT_EQ(wbs_is_valid(&a_), 0);
  EXPECT_EQ(wbs_attach(&a_, sizeof(Elem), nullptr, block, -1), 0);
  ASSERT_EQ(wbs_attach(&a_, sizeof(Elem), nullptr, block, 5), 1);
  EXPECT_EQ(keys(), (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  wbs_detach(&a_, &block, &count);
  EXPECT_EQ(bytes_of(block, mem_size(block)), saved);
  mem_free(block);
  // Changing the element size makes room for what is held.
  make(4);
  fill({1, 2});
  // The stride goes from 4 to 16, so the two elements held now need 32 bytes where 8 were enough
  // before.
  EXPECT_EQ(wbs_set_elem_size(&a_, 12), 1);
  EXPECT_EQ(a_.stride, 16);
  EXPECT_GE(block_size(), 32);
}

}  // namespace
