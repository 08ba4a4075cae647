/*
 * Checks the movable memory blocks of core/mem against the emulated global heap of win/kernel:
 * sizes, resizing, copying, comparing, growing streams, counted bytes, the ceiling and the reuse
 * of freed blocks. A test takes blocks through the mem calls, reads their state back through
 * mem_size, the handles or the raw bytes, and frees them before it ends. Failures are provoked
 * with the heap's hooks, global_fail_nth and global_fail_above, which are shared state, as are the
 * host configuration and mem_ceiling. The fixture compares the number of live blocks before and
 * after each test, so a block left behind fails the test that took it.
 */
#include "core/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win/kernel/config.h"
#include "win/kernel/global.h"

namespace {

// The range is half open, from up to but not including to. An empty range passes, so a size must
// be checked on its own.
bool all_bytes(const uint8_t* p, size_t from, size_t to, uint8_t value) {
  for (size_t i = from; i < to; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

// Since i * 7 repeats every 256 bytes, i >> 8 is added to make neighbouring 256-byte stretches
// differ, and data shifted by 256 is noticed. The whole pattern repeats after 65536 bytes. A byte
// depends on its index and the seed but not on n, so a shorter pattern of the same seed is the
// prefix of a longer one.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + seed);
  return v;
}

// The caller owns the block and has to free it, or the count in TearDown is off.
MemBlockRef block_of(const std::vector<uint8_t>& bytes) {
  return mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Gives the heap's own handle, for checks that go past the mem layer to lock counts, flags and
// discarding.
win::HGLOBAL handle(MemBlockRef b) { return win::GlobalHandle(b); }

// Each test leaves the hooks and the host configuration as it found them and
// gives back every block it took.
class MemTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_before_ = win::global_block_count(); }
  // The hooks are switched off first, 0 meaning no refusal, so that a test that stopped halfway
  // does not pass its failures on to the next one.
  void TearDown() override {
    win::global_fail_nth(0);
    win::global_fail_above(0);
    win::global_set_memory_info(nullptr);
    win::host_config() = saved_config_;
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
  // Copied while the fixture is constructed, before SetUp and the test body, so it holds the
  // configuration from before any change by the test.
  win::HostConfig saved_config_ = win::host_config();
};

TEST_F(MemTest, NewBlocksAreLockedOnceAndSizedAsAsked) {
  // A request for 0 bytes gives a block of 1 byte that can be written, so an empty block differs
  // from a null result. Negative counts, and a null source with a count, give null.
  MemBlockRef empty = mem_alloc(0, 0);
  MemBlockRef zeroed = mem_new(5000, MEM_MOVABLE | MEM_ZEROINIT);
  MemBlockRef copy = mem_dup_bytes("abc", 3);
  MemBlockRef nothing = mem_new_copy(nullptr, 0);
  EXPECT_EQ(mem_alloc(-1, 0), nullptr);
  EXPECT_EQ(mem_dup_bytes(nullptr, 4), nullptr);
  EXPECT_EQ(mem_size(empty), 1);
  empty[0] = 0x5A;
  EXPECT_EQ(empty[0], 0x5A);
  EXPECT_EQ(mem_size(zeroed), 5000);
  EXPECT_TRUE(all_bytes(zeroed, 0, 5000, 0));
  EXPECT_EQ(mem_size(copy), 3);
  EXPECT_EQ(std::memcmp(copy, "abc", 3), 0);
  EXPECT_EQ(mem_size(nothing), 1);
  // The low byte of GlobalFlags is the lock count, so a value of exactly 1 means locked once with
  // no other flag set.
  EXPECT_EQ(win::GlobalFlags(handle(copy)), 1u);
  for (MemBlockRef b : {empty, zeroed, copy, nothing}) mem_free(b);
}

TEST_F(MemTest, SizeFromCountsTheBytesBehindAPointerIntoTheBlock) {
  // Two sizes are used so that the offsets fall on both sides of 64 KB. For example big + 150000
  // leaves 200000 - 150000 = 50000 bytes, while a pointer at or past the end leaves 0.
  MemBlockRef small = mem_alloc(300, MEM_MOVABLE);
  MemBlockRef big = mem_alloc(200000, MEM_MOVABLE);
  struct Case {
    const void* p;
    int32_t bytes;
  } cases[] = {{small, 300},      {small + 1, 299}, {small + 299, 1},      {small + 300, 0},
               {small + 4000, 0}, {big, 200000},    {big + 150000, 50000}, {big + 199999, 1},
               {big + 200000, 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(mem_size_from(c.p), c.bytes) << static_cast<const uint8_t*>(c.p) - small;
  }
  // A handle stands for the block's first byte.
  EXPECT_EQ(mem_size_from(mem_handle_ref(static_cast<uint16_t>(handle(small)))), 300);
  mem_set_discardable(small, 1);
  ASSERT_TRUE(win::global_discard(handle(small)));
  // Once its contents are discarded, a block has no bytes behind any pointer, yet it still has to
  // be freed.
  EXPECT_EQ(mem_size_from(small + 10), 0);
  mem_free(small);
  mem_free(big);
}

TEST_F(MemTest, ResizeInPlaceStopsAt65504BytesAndKeepsTheReference) {
  MemBlockRef b = block_of(pattern(16, 1));
  // The limit is 65504 bytes, 0xFFE0. One byte more is refused, and the refusal must leave size
  // and contents alone.
  EXPECT_EQ(mem_resize_in_place(b, 65504, MEM_ZEROINIT), 1);
  EXPECT_EQ(mem_size(b), 65504);
  EXPECT_EQ(std::memcmp(b, pattern(16, 1).data(), 16), 0);
  EXPECT_TRUE(all_bytes(b, 16, 65504, 0));
  EXPECT_EQ(mem_resize_in_place(b, 65505, 0), 0);
  EXPECT_EQ(mem_size(b), 65504);
  EXPECT_EQ(std::memcmp(b, pattern(16, 1).data(), 16), 0);
  EXPECT_EQ(mem_size(b + 65503), 65504);  // same block, same place
  // The pointer only identifies the block; the new size counts from the block's start, so the
  // result is 300 bytes and not 400.
  EXPECT_EQ(mem_resize_in_place(b + 100, 300, 0), 1);
  EXPECT_EQ(mem_size(b), 300);
  // Shrinking to 0 leaves 1 byte, and that byte keeps its old value.
  EXPECT_EQ(mem_resize_in_place(b, 0, 0), 1);
  EXPECT_EQ(mem_size(b), 1);
  EXPECT_EQ(b[0], pattern(1, 1)[0]);
  EXPECT_EQ(mem_resize_in_place(nullptr, 10, 0), 0);
  mem_free(b);
}

TEST_F(MemTest, PutGrowStopsBelow65536BytesAndKeepsTheReference) {
  MemBlockRef b = block_of(pattern(10, 2));
  std::vector<uint8_t> src = pattern(536, 3);
  // The limit applies to offset + count: 65000 + 536 = 65536 is refused, 65000 + 535 = 65535
  // passes. The gap between the old end at 10 and the offset is zero-filled.
  EXPECT_EQ(mem_put_grow(b, src.data(), 536, 65000), 0);
  EXPECT_EQ(mem_size(b), 10);
  EXPECT_EQ(std::memcmp(b, pattern(10, 2).data(), 10), 0);
  ASSERT_EQ(mem_put_grow(b, src.data(), 535, 65000), 1);
  EXPECT_EQ(mem_size(b), 65535);
  EXPECT_EQ(std::memcmp(b, pattern(10, 2).data(), 10), 0);
  EXPECT_TRUE(all_bytes(b, 10, 65000, 0));
  EXPECT_EQ(std::memcmp(b + 65000, src.data(), 535), 0);
  // Exactly offset + count, also when that is smaller; the source may be the
  // block's own tail.
  ASSERT_EQ(mem_put_grow(b + 4000, b + 65000, 4, 2), 1);
  EXPECT_EQ(mem_size(b), 6);
  EXPECT_EQ(std::memcmp(b + 2, src.data(), 4), 0);
  EXPECT_EQ(mem_put_grow(nullptr, src.data(), 1, 0), 0);
  mem_free(b);
}

TEST_F(MemTest, PutGrowMovingGrowsPast64KAndFindsASourceInsideTheBlock) {
  MemBlockRef b = block_of(pattern(100, 4));
  std::vector<uint8_t> src = pattern(1000, 5);
  MemBlockRef moved = mem_put_grow_moving(b, src.data(), 1000, 70000);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(mem_size(moved), 71000);
  EXPECT_EQ(std::memcmp(moved, pattern(100, 4).data(), 100), 0);
  EXPECT_TRUE(all_bytes(moved, 100, 70000, 0));
  EXPECT_EQ(std::memcmp(moved + 70000, src.data(), 1000), 0);
  // The source points into the block that is about to grow to 3001000 bytes. If the block moves,
  // the old address no longer holds the data, so the bytes must be found by their offset in the
  // block.
  MemBlockRef again = mem_put_grow_moving(moved, moved + 70000, 1000, 3000000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::memcmp(again + 3000000, src.data(), 1000), 0);
  win::global_fail_nth(1);
  // Null here means the old block is still the caller's, with its size unchanged, so it is again
  // that is freed below and not the result.
  EXPECT_EQ(mem_put_grow_moving(again, src.data(), 10, 4000000), nullptr);
  EXPECT_EQ(mem_size(again), 3001000);
  mem_free(again);
}

TEST_F(MemTest, ReallocKeepsTheReferenceUpTo64KAndTheContentsBeyond) {
  MemBlockRef b = block_of(pattern(10, 6));
  EXPECT_EQ(mem_realloc(b, 60000, 0), b);
  // The flags are 0, and the grown part is expected to be zero all the same.
  EXPECT_TRUE(all_bytes(b, 10, 60000, 0));
  EXPECT_EQ(mem_realloc(b + 500, 65536, 0), b);
  // Past 65536 bytes the address may change, so from here on the returned reference is used in
  // place of b.
  MemBlockRef big = mem_realloc(b, 200000, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(mem_size(big), 200000);
  EXPECT_EQ(std::memcmp(big, pattern(10, 6).data(), 10), 0);
  EXPECT_TRUE(all_bytes(big, 10, 200000, 0));
  EXPECT_EQ(mem_size(big + 150000), 200000);
  // A move must end with a single lock on the result, as on a new block.
  EXPECT_EQ(win::GlobalFlags(handle(big)) & win::GMEM_LOCKCOUNT, 1u);

  MemBlockRef one = mem_realloc(big, 1, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(mem_size(one), 1);
  EXPECT_EQ(one[0], pattern(1, 6)[0]);
  // The 1-byte block of a realloc to 0 is zeroed even in a slot that held
  // other bytes before (slots are reused last in, first out).
  MemBlockRef dirty = mem_alloc(64, MEM_MOVABLE);
  mem_fill(dirty, 0xEE, 64);
  mem_free(dirty);
  MemBlockRef zero = mem_realloc(one, 0, 0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(mem_size(zero), 1);
  EXPECT_EQ(zero[0], 0);
  // A refused size returns null without freeing anything; zero is still valid and is freed below.
  EXPECT_EQ(mem_realloc(zero, -1, 0), nullptr);
  EXPECT_EQ(mem_realloc(nullptr, 10, 0), nullptr);
  mem_free(zero);
}

TEST_F(MemTest, ReallocMovesABlockWhateverItsFlags) {
  // Flags choose only zero-filling: a block may always move past 64 KB.
  MemBlockRef b = block_of(pattern(8, 3));
  MemBlockRef big = mem_realloc(b, 100000, MEM_ZEROINIT);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(std::memcmp(big, pattern(8, 3).data(), 8), 0);
  EXPECT_TRUE(all_bytes(big, 8, 100000, 0));
  mem_free(big);
}

TEST_F(MemTest, FailedReallocLeavesTheOldBlockAsItWas) {
  struct Case {
    int32_t from, to;
    uint32_t fail_nth, fail_above;
  };
  // The cases cover growing, shrinking, shrinking to 0, passing 64 KB and growing a block that is
  // already large. The fourth refuses by size: 70000 is above 65536. The others refuse the next
  // allocation.
  for (const Case& c : {Case{100, 5000, 1, 0}, Case{100, 1, 1, 0}, Case{100, 0, 1, 0},
                        Case{1000, 70000, 0, 65536}, Case{70000, 300000, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    std::vector<uint8_t> bytes = pattern(c.from, 7);
    MemBlockRef b = block_of(bytes);
    uint32_t live = win::global_block_count();
    win::global_fail_nth(c.fail_nth);
    win::global_fail_above(c.fail_above);
    EXPECT_EQ(mem_realloc(b, c.to, 0), nullptr);
    win::global_fail_nth(0);
    win::global_fail_above(0);
    // An unchanged count shows both that the old block was not freed and that no half-made new one
    // was left behind.
    EXPECT_EQ(win::global_block_count(), live);
    EXPECT_EQ(mem_size(b), c.from);
    EXPECT_EQ(std::memcmp(b, bytes.data(), bytes.size()), 0);
    mem_free(b);
  }
}

TEST_F(MemTest, EveryOperationTakesTheHandleOrAnyPointerIntoTheBlock) {
  for (int32_t size : {300, 200000}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = pattern(size, 8);
    MemBlockRef b = block_of(bytes);
    uint16_t h = handle(b);
    // The forms are the start, the middle, the last byte and the bare handle; each must lead to
    // the same block.
    for (MemBlockRef form : {b, b + size / 2, b + size - 1, mem_handle_ref(h)}) {
      EXPECT_EQ(mem_size(form), size);
      EXPECT_EQ(mem_is_discarded(form), 0);
      MemBlockRef copy = mem_dup(form);
      EXPECT_EQ(mem_compare_blocks(copy, form), 0);
      EXPECT_EQ(mem_size(copy), size);
      mem_free(copy);
      // The limit is tested even when the size does not change: 300 gives 1, while 200000 is over
      // 0xFFE0 and gives 0.
      EXPECT_EQ(mem_resize_in_place(form, size, 0), size <= 0xFFE0 ? 1 : 0);
      // After this shrink the last-byte form points one past the end, offset 299 in a block of 299
      // bytes, and must still find the block for the next call, which restores the size for the
      // following form.
      EXPECT_EQ(mem_realloc(form, size - 1, 0), b);
      EXPECT_EQ(mem_realloc(form, size, 0), b);
      // The result is the earlier setting, so the first call gives 0 and the second, which clears
      // the flag again, gives 1.
      EXPECT_EQ(mem_set_discardable(form, 1), 0);
      EXPECT_EQ(mem_set_discardable(form, 0), 1);
      EXPECT_EQ(mem_handle_unlock(form), h);
      // Takes back the lock that mem_handle_unlock released, so the next form starts with a block
      // locked once.
      win::GlobalLock(h);
      EXPECT_EQ(win::GlobalFlags(h) & win::GMEM_LOCKCOUNT, 1u);
    }
    mem_free_block(mem_handle_ref(h));  // a bare handle is not freed
    EXPECT_EQ(mem_size(b), size);
    mem_free_block(b + 7);
    EXPECT_EQ(mem_size(mem_handle_ref(h)), 0);
  }
}

TEST_F(MemTest, StaleHandlesAndForeignPointersAreNoBlock) {
  MemBlockRef b = mem_alloc(64, MEM_MOVABLE);
  MemBlockRef stale = mem_handle_ref(handle(b));
  mem_free(b);
  uint8_t outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Covers the three ways to be no block: a handle already freed, an address whose block is gone,
  // and memory that did not come from the heap.
  for (MemBlockRef bad : {stale, b, MemBlockRef{outside}}) {
    EXPECT_EQ(mem_size(bad), 0);
    EXPECT_EQ(mem_dup(bad), nullptr);
    EXPECT_EQ(mem_realloc(bad, 10, 0), nullptr);
    EXPECT_EQ(mem_resize_in_place(bad, 10, 0), 0);
    EXPECT_EQ(mem_put_grow(bad, "x", 1, 0), 0);
    EXPECT_EQ(mem_put_grow_moving(bad, "x", 1, 0), nullptr);
    // A reference to no block compares like null, so the two are equal.
    EXPECT_EQ(mem_compare_blocks(bad, nullptr), 0);
    mem_free(bad);
    mem_free_block(bad);
  }
  // The put calls above were given a byte to write at offset 0; it must not have reached the
  // foreign memory.
  EXPECT_EQ(outside[0], 1);
}

TEST_F(MemTest, MoveAcrossA64KBoundaryMatchesACopyThroughATemporary) {
  struct Case {
    int32_t from, to, count;
  };
  constexpr int32_t kSize = 262144;
  // The first four cases shift by one byte, up and down, so a copy in the wrong direction would
  // overwrite source bytes before reading them. The 20 bytes from 65530 run over 65536. In the
  // last two, 131072 bytes moved by 70000 overlap as well.
  for (const Case& c : {Case{65530, 65531, 20}, Case{65531, 65530, 20}, Case{1000, 1001, 100000},
                        Case{1001, 1000, 100000}, Case{70000, 0, 131072}, Case{0, 70000, 131072}}) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    std::vector<uint8_t> expected = pattern(kSize, 9);
    MemBlockRef b = block_of(expected);
    std::vector<uint8_t> temp(expected.begin() + c.from, expected.begin() + c.from + c.count);
    std::copy(temp.begin(), temp.end(), expected.begin() + c.to);
    mem_move(b + c.to, b + c.from, c.count);
    // Comparing the whole block also catches bytes changed outside the target range.
    EXPECT_EQ(std::memcmp(b, expected.data(), kSize), 0);
    mem_free(b);
  }
}

TEST_F(MemTest, ByteOperationsIgnoreEmptyCountsAndNullPointers) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(mem_fill(bytes, 9, 0), bytes);
  EXPECT_EQ(mem_fill(bytes, 9, -5), bytes);
  EXPECT_EQ(mem_fill(nullptr, 9, 5), nullptr);
  mem_copy(nullptr, bytes, 4);
  mem_move(bytes, nullptr, 4);
  mem_copy(bytes + 2, bytes, 0);
  EXPECT_EQ(std::memcmp(bytes, "\1\2\3\4", 4), 0);
  EXPECT_EQ(mem_fill(bytes + 1, 9, 2), bytes + 1);
  EXPECT_EQ(std::memcmp(bytes, "\1\x09\x09\4", 4), 0);
  // The bytes are 1, 9, 9, 4 at this point; copying the last two to the front gives 9, 4, 9, 4.
  mem_copy(bytes, bytes + 2, 2);
  EXPECT_EQ(std::memcmp(bytes, "\x09\4\x09\4", 4), 0);
}

TEST_F(MemTest, CompareGivesTheFirstUnsignedByteDifference) {
  struct Case {
    const char* a;
    const char* b;
    int32_t count;
    int16_t expected;
  };
  for (const Case& c :
       {Case{"\xFF", "\x01", 1, 254}, Case{"\x01", "\xFF", 1, -254}, Case{"abcx", "abcy", 3, 0},
        Case{"abcx", "abcy", 4, -1}, Case{"ab", "zz", 0, 0}, Case{"ab", "zz", -1, 0}}) {
    EXPECT_EQ(mem_compare(c.a, c.b, c.count), c.expected) << c.a << " " << c.b;
  }
  EXPECT_EQ(mem_compare(nullptr, "a", 1), 0);
}

TEST_F(MemTest, BlocksOrderByContentsThenLength) {
  MemBlockRef abc = mem_dup_bytes("abc", 3), abd = mem_dup_bytes("abd", 3);
  MemBlockRef ab = mem_dup_bytes("ab", 2), aba = mem_dup_bytes("aba", 3);
  MemBlockRef abc2 = mem_dup_bytes("abc", 3);
  struct Case {
    MemBlockRef a, b;
    int16_t expected;
  };
  // A null sorts before a block. With differing bytes the result is their difference, 'd' - 'a' =
  // 3; with an equal common part the shorter block comes first, by -1 or 1. A pointer inside a
  // block, abc + 2, stands for the whole of it.
  for (const Case& c : {Case{nullptr, nullptr, 0}, Case{nullptr, abc, -1}, Case{abc, nullptr, 1},
                        Case{abc, abd, -1}, Case{abd, aba, 3}, Case{ab, abc, -1}, Case{abc, ab, 1},
                        Case{abc + 2, abc2, 0}}) {
    EXPECT_EQ(mem_compare_blocks(c.a, c.b), c.expected);
  }
  for (MemBlockRef b : {abc, abd, ab, aba, abc2}) mem_free(b);
}

TEST_F(MemTest, AllocLargestTriesTheLargestFreeBlockFirstAndHalves) {
  struct Case {
    uint64_t free;
    int32_t minimum, wish;
    uint32_t fail_above;
    int32_t expected;  // 0: no block
  };
  for (const Case& c :
       {Case{300000, 4096, 1000000, 300000, 300000}, Case{300000, 4096, 1000000, 299999, 150000},
        Case{300000, 4096, 100000, 0, 100000}, Case{1000, 4096, 1000000, 0, 4096},
        Case{300000, 200000, 1000000, 199999, 0}, Case{300000, 0, 1000000, 1, 1},
        Case{300000, 0, 1000000, 0, 300000}}) {
    SCOPED_TRACE(testing::Message() << c.minimum << " " << c.wish << " " << c.fail_above);
    win::host_config().free_memory_bytes = c.free;
    win::global_fail_above(c.fail_above);
    MemBlockRef b = mem_alloc_largest(c.minimum, c.wish);
    win::global_fail_above(0);
    EXPECT_EQ(mem_size(b), c.expected);
    EXPECT_TRUE(b == nullptr || all_bytes(b, 0, c.expected, 0));
    mem_free(b);
  }
  // No 32-bit size is above this limit, so nothing is refused by size. The other hook refuses a
  // single request, so a second try would succeed and the null proves there was just one.
  win::global_fail_above(0xFFFFFFFF);
  win::global_fail_nth(1);
  EXPECT_EQ(mem_alloc_largest(-5, -5), nullptr);  // tries 1 byte once
}

TEST_F(MemTest, FlexBufferBuildsAStreamAcrossGrowths) {
  FlexBuffer buffer;
  ASSERT_EQ(flex_init(&buffer, 4, 8), 1);
  std::vector<uint8_t> expected;
  for (int round = 0; round < 40; ++round) {
    // Piece lengths vary from round to round and include an empty one: round 0 gives 0 bytes,
    // round 3 gives 2991 and round 4 gives 3988 % 3000 = 988.
    std::vector<uint8_t> piece = pattern(round * 997 % 3000, static_cast<uint8_t>(round));
    EXPECT_EQ(flex_append(&buffer, piece.data(), static_cast<int32_t>(piece.size())), 1);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(buffer.used, static_cast<int32_t>(expected.size()));
  // Its own bytes, while the block outgrows its slot and moves.
  int32_t count = buffer.used - 10;
  // These two conditions make sure the append really has to grow the block, and past 64 KB, while
  // its source lies in that same block.
  ASSERT_GT(count, buffer.room);
  ASSERT_GT(buffer.used + count, 0x10000);
  ASSERT_EQ(flex_append(&buffer, buffer.block + 10, count), 1);
  // The tail goes through a copy because a vector may not insert a range of its own elements.
  std::vector<uint8_t> tail(expected.begin() + 10, expected.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(flex_append(&buffer, nullptr, 0), 1);
  int32_t size = -1;
  MemBlockRef out = flex_finish(&buffer, &size);
  ASSERT_EQ(size, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(mem_size(out), size);
  EXPECT_EQ(std::memcmp(out, expected.data(), expected.size()), 0);
  EXPECT_EQ(flex_append(&buffer, "x", 1), 0);  // the block is the caller's now
  EXPECT_EQ(mem_size(out), size);
  EXPECT_EQ(std::memcmp(out, expected.data(), expected.size()), 0);
  mem_free(out);
}

TEST_F(MemTest, FailedFlexBufferStaysFailedAndFinishesEmpty) {
  uint32_t live = win::global_block_count();
  FlexBuffer buffer;
  ASSERT_EQ(flex_init(&buffer, 4, 0), 1);
  EXPECT_EQ(flex_append(&buffer, "abcd", 4), 1);
  win::global_fail_nth(1);
  // The first 4 bytes filled the buffer, so the fifth needs an allocation, which is refused. The
  // buffer frees its block at once, as the live count shows, and stays failed although later
  // allocations would succeed.
  EXPECT_EQ(flex_append(&buffer, "e", 1), 0);
  EXPECT_EQ(buffer.failed, 1);
  EXPECT_EQ(buffer.block, nullptr);
  EXPECT_EQ(win::global_block_count(), live);
  EXPECT_EQ(flex_append(&buffer, "e", 1), 0);
  int32_t size = -1;
  EXPECT_EQ(flex_finish(&buffer, &size), nullptr);
  EXPECT_EQ(size, 0);

  // A refused append fails the buffer too, so the finish cannot hand out a
  // stream with bytes missing.
  for (int32_t bad_count : {-1, 1}) {
    ASSERT_EQ(flex_init(&buffer, 16, 16), 1);
    ASSERT_EQ(flex_append(&buffer, "ab", 2), 1);
    // Tries a negative count with a valid source, then a count of 1 with a null source. A null
    // source with a count of 0 is accepted, as the stream test above shows.
    EXPECT_EQ(flex_append(&buffer, bad_count < 0 ? "x" : nullptr, bad_count), 0);
    EXPECT_EQ(buffer.failed, 1);
    EXPECT_EQ(flex_finish(&buffer, &size), nullptr);
    EXPECT_EQ(size, 0);
  }

  win::global_fail_nth(1);
  // A failed init still leaves the buffer in a defined state, so append and finish may be called
  // on it and report the failure.
  EXPECT_EQ(flex_init(&buffer, 16, 16), 0);
  EXPECT_EQ(buffer.failed, 1);
  EXPECT_EQ(flex_append(&buffer, "e", 1), 0);
  EXPECT_EQ(flex_finish(&buffer, &size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST_F(MemTest, FlexFinishOfAnEmptyBufferGivesAOneByteBlock) {
  FlexBuffer buffer;
  ASSERT_EQ(flex_init(&buffer, 64, 0), 1);
  int32_t size = -1;
  MemBlockRef out = flex_finish(&buffer, &size);
  // The stream's length comes from the size parameter; mem_size would give 1 here, because an
  // empty block still holds one byte.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(mem_size(out), 1);
  mem_free(out);
}

TEST_F(MemTest, CountedBytesFollowTheRealSizes) {
  // The counter is shared by the whole program, so the test measures differences from its value at
  // the start.
  uint32_t start = mem_counted_bytes();
  MemBlockRef a = mem_counted_alloc(100);
  MemBlockRef b = mem_counted_alloc(0);
  // The empty request counts with its real size of 1 byte: 100 + 1 = 101. Freeing through a
  // pointer into the block takes off the full 100.
  EXPECT_EQ(mem_counted_bytes(), start + 101);
  EXPECT_TRUE(all_bytes(a, 0, 100, 0));
  mem_counted_free(a + 50);
  EXPECT_EQ(mem_counted_bytes(), start + 1);
  mem_counted_free(nullptr);
  EXPECT_EQ(mem_counted_bytes(), start + 1);
  mem_counted_free(b);
  EXPECT_EQ(mem_counted_bytes(), start);
}

TEST_F(MemTest, CeilingIsLockableMemoryLessTheReserveInEnhancedPagingMode) {
  struct Case {
    bool enhanced, paging;
    uint32_t pages, page_size;
    uint32_t expected;
  };
  for (const Case& c :
       {Case{true, true, 1000, 4096, 1998848}, Case{true, false, 1000, 4096, 0x3FFFFFFF},
        Case{false, true, 1000, 4096, 0x3FFFFFFF}, Case{true, true, 0x10000000, 4096, 0x3FFFFFFF},
        Case{true, true, 0x40000, 4096, 0x3FE00000}, Case{true, true, 0x100200, 4096, 0x3FFFFFFF},
        Case{true, true, 0x3FFFF, 4096, 0x3FDFF000}, Case{true, true, 512, 4096, 0},
        Case{true, true, 100, 4096, 0}}) {
    SCOPED_TRACE(testing::Message() << c.enhanced << c.paging << " " << c.pages);
    win::host_config().enhanced_mode = c.enhanced;
    win::host_config().paging = c.paging;
    win::DpmiMemoryInfo info{c.pages, c.page_size};
    win::global_set_memory_info(&info);
    // A value that no case expects, so a call that left the ceiling alone would be noticed.
    mem_ceiling = 1;
    mem_init_ceiling();
    EXPECT_EQ(mem_ceiling, c.expected);
  }
}

// Freed blocks kept for reuse (the default outside sanitizer builds): the
// next block of the same size class takes the last one freed over, at its
// address, under its handle, locked once and sized as asked; while kept it
// is no block to any operation.
class MemReuseTest : public MemTest {
 protected:
  void SetUp() override {
    MemTest::SetUp();
    mem_ceiling = 0x3FFFFFFF;  // keeps up to 8 MB
    mem_set_reuse(1);
  }
  void TearDown() override {
    // Kept blocks still count as live in the heap, so they have to be given back before the base
    // class compares the counts.
    mem_set_reuse(0);
    mem_ceiling = 0x3FFFFFFF;
    MemTest::TearDown();
  }
};

TEST_F(MemReuseTest, TheNextBlockOfASizeTakesTheLastFreedOver) {
  MemBlockRef a = block_of(pattern(5000, 1)), b = block_of(pattern(6000, 2));
  MemBlockRef small = mem_alloc(4096, MEM_MOVABLE);
  win::HGLOBAL ha = handle(a), hb = handle(b);
  uint32_t live = win::global_block_count();
  mem_free(a);
  mem_free(b);
  mem_free(small);  // a page or less: given back
  EXPECT_EQ(mem_kept_bytes(), 11000u);
  // Three blocks were freed but the heap lost one: a and b are kept, 5000 + 6000 = 11000 bytes,
  // while 4096 bytes is too small to keep.
  EXPECT_EQ(win::global_block_count(), live - 1);
  for (MemBlockRef stale : {a, a + 100, mem_handle_ref(static_cast<uint16_t>(ha))}) {
    EXPECT_EQ(mem_size(stale), 0);
    EXPECT_EQ(mem_dup(stale), nullptr);
    EXPECT_EQ(mem_realloc(stale, 10, 0), nullptr);
    EXPECT_EQ(mem_resize_in_place(stale, 10, 0), 0);
    EXPECT_EQ(mem_put_grow(stale, "x", 1, 0), 0);
    mem_free(stale);  // a second free keeps nothing twice
  }
  EXPECT_EQ(mem_kept_bytes(), 11000u);
  // Both are of the class of 4097..8192 bytes: the last freed comes first
  // (of those that keep their pages at the new size, as one of the same
  // size does).
  MemBlockRef c = mem_alloc(6000, MEM_MOVABLE | MEM_ZEROINIT);
  EXPECT_EQ(c, b);
  EXPECT_EQ(handle(c), hb);
  EXPECT_EQ(mem_size(c), 6000);
  EXPECT_TRUE(all_bytes(c, 0, 6000, 0));
  EXPECT_EQ(win::GlobalFlags(hb), 1u);
  MemBlockRef big = mem_alloc(9000, MEM_MOVABLE);  // another class: a new block
  EXPECT_NE(big, a);
  MemBlockRef d = mem_alloc(5000, 0);
  EXPECT_EQ(d, a);
  EXPECT_EQ(mem_size(d), 5000);
  // The old contents show through, so a caller that needs zeros has to ask for MEM_ZEROINIT even
  // when a block looks new.
  EXPECT_EQ(std::vector<uint8_t>(d, d + 5000), pattern(5000, 1));  // not zero-filled
  EXPECT_EQ(mem_kept_bytes(), 0u);
  // A block taken over grows in place as any other.
  EXPECT_EQ(mem_resize_in_place(d, 65504, MEM_ZEROINIT), 1);
  EXPECT_TRUE(all_bytes(d, 5000, 65504, 0));
  // Brings c to 65531 + 4 = 65535 bytes, above the 65504 that may be kept, while d stays exactly
  // at that limit.
  ASSERT_EQ(mem_put_grow(c, "tail", 4, 65531), 1);
  EXPECT_EQ(mem_size(c), 65535);
  EXPECT_EQ(std::memcmp(c + 65531, "tail", 4), 0);
  // Blocks over 0xFFE0 bytes, discarded ones and those of flags beyond
  // movable and zero-filled are given back at once, and not taken over;
  // blocks of up to 0xFFE0 bytes are kept, a discardable one as a new
  // block is.
  MemBlockRef discardable = mem_alloc(5000, MEM_MOVABLE), discarded = mem_alloc(5000, 0);
  mem_set_discardable(discardable, 1);
  mem_set_discardable(discarded, 1);
  ASSERT_TRUE(win::global_discard(handle(discarded)));
  for (MemBlockRef gone : {c, d, big, discardable, discarded}) mem_free(gone);
  EXPECT_EQ(mem_kept_bytes(), 65504u + 9000u + 5000u);  // d, big and discardable
  // GMEM_SHARE is a flag beyond the two that allow reuse, so the kept block of 9000 bytes is
  // passed over, and the shared one is not kept when freed.
  MemBlockRef shared = mem_alloc(9000, MEM_MOVABLE | win::GMEM_SHARE);
  EXPECT_NE(shared, big);
  mem_free(shared);
  EXPECT_EQ(mem_kept_bytes(), 65504u + 9000u + 5000u);
  MemBlockRef again = mem_alloc(5000, MEM_MOVABLE);
  EXPECT_EQ(again, discardable);
  EXPECT_EQ(win::GlobalFlags(handle(again)), 1u);  // locked once, not discardable
  mem_free(again);
}

TEST_F(MemReuseTest, KeptBlocksGoBackUnderTheBudgetAndWhenMemoryRunsShort) {
  // The budget is an eighth of the ceiling. Two blocks of 4500 bytes make 9000 and fit; a third
  // would make 13500, so it goes back to the heap.
  mem_ceiling = 8 * 10000;  // keeps up to 10,000 bytes
  uint32_t before = win::global_block_count();
  std::vector<MemBlockRef> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(mem_alloc(4500, MEM_MOVABLE));
  for (MemBlockRef b : blocks) mem_free(b);
  EXPECT_EQ(mem_kept_bytes(), 9000u);  // the third went back
  EXPECT_EQ(win::global_block_count(), before + 2);
  // A refused allocation gives the kept blocks back and is tried again.
  win::global_fail_nth(1);
  MemBlockRef b = mem_alloc(20000, MEM_MOVABLE);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(mem_kept_bytes(), 0u);
  EXPECT_EQ(win::global_block_count(), before + 1);
  mem_free(b);
  EXPECT_EQ(mem_compact(0), win::GetFreeSpace(0));  // compacting gives them back too
  EXPECT_EQ(mem_kept_bytes(), 0u);
  EXPECT_EQ(win::global_block_count(), before);
}

TEST_F(MemTest, DiscardedBlocksHaveNoSizeUntilReallocated) {
  MemBlockRef b = block_of(pattern(200, 10));
  EXPECT_EQ(mem_set_discardable(b, 1), 0);
  ASSERT_TRUE(win::global_discard(handle(b)));
  EXPECT_EQ(mem_is_discarded(b + 10), 1);
  EXPECT_EQ(mem_size(b), 0);
  // A discarded block compares as empty, so it equals itself whether named by pointer or by
  // handle.
  EXPECT_EQ(mem_compare_blocks(b, mem_handle_ref(handle(b))), 0);
  // Reallocating gives the block memory again at its old address, but the 200 pattern bytes are
  // lost and all 300 bytes read as zero.
  EXPECT_EQ(mem_realloc(b, 300, 0), b);
  EXPECT_EQ(mem_is_discarded(b), 0);
  EXPECT_TRUE(all_bytes(b, 0, 300, 0));
  mem_free(b);
}

}  // namespace
