/*
 * Tests global memory blocks addressed by handle: allocating, locking, resizing, discarding and
 * freeing them, and finding a handle from a pointer. Many checks compare the locked address before
 * and after a call to tell a resize in place from a move. Up to 0x10000 bytes a block can stay in
 * its slot; beyond that it has to move. Hooks inject failures, choose the order in which handles
 * are reused and replace memory figures; they are process-wide, so the fixture resets them after
 * each test and then checks that no block was left behind.
 */
#include "win/kernel/global.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "win/kernel/config.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. The call to
// __has_feature sits in an #if of its own because a preprocessor without it could not parse the
// expression, even behind a defined() check.
#define PGN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGN_TEST_ASAN 1
#endif
#endif
#ifdef PGN_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace win;

uint8_t* lock(HGLOBAL h) { return static_cast<uint8_t*>(GlobalLock(h)); }

// The range includes `from` and excludes `to`; an empty range counts as matching.
bool all_bytes(const uint8_t* p, size_t from, size_t to, uint8_t value) {
  for (size_t i = from; i < to; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

#ifdef PGN_TEST_ASAN
// The reuse order that TearDown restores. With AddressSanitizer freed handles are held back, so
// that late use of one is more likely to be noticed.
constexpr bool kHandlesLifo = false;
#else
constexpr bool kHandlesLifo = true;
#endif

// Each test leaves the hooks as the build has them and gives back every
// block it took.
class GlobalTest : public ::testing::Test {
 protected:
  // The count is compared with its value at the start and not with 0, so blocks that already
  // existed do not matter.
  void SetUp() override { blocks_before_ = global_block_count(); }
  void TearDown() override {
    global_fail_nth(0);
    global_fail_above(0);
    global_set_memory_info(nullptr);
    global_handles_lifo(kHandlesLifo);
    host_config().free_memory_bytes.reset();
    EXPECT_EQ(global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
};

TEST_F(GlobalTest, FlagsCountLocksAndModifyChangesOnlyFlags) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DISCARDABLE | GMEM_SHARE, 100);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), 100u);
  // The low byte is the lock count and the bits above it are flags: 0x2000 for shared and 0x0100
  // for discardable. Two locks turn 0x2100 into 0x2102.
  EXPECT_EQ(GlobalFlags(h), 0x2100u);
  uint8_t* p = lock(h);
  EXPECT_EQ(lock(h), p);
  EXPECT_EQ(GlobalFlags(h), 0x2102u);
  EXPECT_TRUE(all_bytes(p, 0, 100, 0));
  EXPECT_EQ(GlobalUnlock(h), TRUE);
  EXPECT_EQ(GlobalUnlock(h), FALSE);
  EXPECT_EQ(GlobalUnlock(h), FALSE);  // the count stays at 0
  // With GMEM_MODIFY the size of 5000 is ignored. Discardable is not among the flags passed, so
  // that bit is cleared, while the shared bit stays.
  EXPECT_EQ(GlobalReAlloc(h, 5000, GMEM_MODIFY), h);
  EXPECT_EQ(GlobalFlags(h), 0x2000u);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(GlobalTest, ZeroInitHoldsForReusedSlotsAndRegrownBytes) {
  // Enough blocks for every start offset a slot gives its block.
  constexpr int kCount = 70;
  HGLOBAL h[kCount];
  uint8_t* first[kCount];
  for (int i = 0; i < kCount; ++i) {
    h[i] = GlobalAlloc(GMEM_MOVEABLE, 8000);
    first[i] = lock(h[i]);
    std::memset(first[i], 0xAA, 8000);
  }
  // Freed from the highest index down, so block 0 is the last one freed and the first one reused.
  // Allocation i then gets the address first[i] again, still dirty from the 0xAA fill.
  for (int i = kCount; i-- > 0;) GlobalFree(h[i]);
  // The slot freed last is handed out next, with its first page still there.
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    h[i] = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8000);
    uint8_t* p = lock(h[i]);
    ASSERT_EQ(p, first[i]);
    EXPECT_TRUE(all_bytes(p, 0, 8000, 0));
    std::memset(p, 0xBB, 8000);
    // Shrinking to 10 bytes and growing back must keep those 10 and clear the rest, although the
    // old 0xBB bytes still lay in the same place.
    ASSERT_EQ(GlobalReAlloc(h[i], 10, 0), h[i]);
    ASSERT_EQ(GlobalReAlloc(h[i], 8000, GMEM_ZEROINIT), h[i]);
    EXPECT_TRUE(all_bytes(p, 0, 10, 0xBB));
    EXPECT_TRUE(all_bytes(p, 10, 8000, 0));
  }
  for (HGLOBAL x : h) GlobalFree(x);
}

TEST_F(GlobalTest, LockedBlocksGrowInPlaceUpTo0xFFE0AndUnlockedOnesMoveBeyond64K) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  uint8_t* p = lock(h);
  std::memset(p, 0x5A, 100);
  EXPECT_EQ(GlobalReAlloc(h, 0xFFE0, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  // One byte over the limit for a locked block. The refusal must leave the block at its old size
  // and address.
  EXPECT_EQ(GlobalReAlloc(h, 0xFFE1, GMEM_MOVEABLE | GMEM_ZEROINIT), 0);
  EXPECT_EQ(GlobalSize(h), 0xFFE0u);
  GlobalUnlock(h);
  // Unlocked, without GMEM_MOVEABLE: still only in place.
  EXPECT_EQ(GlobalReAlloc(h, 0xFFE1, 0), 0);
  EXPECT_EQ(GlobalReAlloc(h, 0x10000, GMEM_MOVEABLE), h);
  EXPECT_EQ(lock(h), p);
  GlobalUnlock(h);
  // 0x10000 bytes still fitted at the old address; one more does not, so the block moves. The
  // contents go with it, including the zeroed bytes up to 0xFFE0. Those beyond were added without
  // GMEM_ZEROINIT and are not checked.
  ASSERT_EQ(GlobalReAlloc(h, 0x10001, GMEM_MOVEABLE), h);
  uint8_t* moved = lock(h);
  EXPECT_NE(moved, p);
  EXPECT_TRUE(all_bytes(moved, 0, 100, 0x5A));
  EXPECT_TRUE(all_bytes(moved, 100, 0xFFE0, 0));
  EXPECT_EQ(GlobalHandle(moved + 0x10000), h);
  EXPECT_EQ(GlobalHandle(p), 0);  // the slot it left is free
  GlobalFree(h);
}

TEST_F(GlobalTest, BigBlocksResizeInPlaceWithinTheirMapping) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 200000);
  uint8_t* p = lock(h);
  std::memset(p, 0x11, 200000);
  EXPECT_EQ(GlobalHandle(p + 150000), h);
  EXPECT_EQ(GlobalHandle(p + 199999), h);
  EXPECT_EQ(GlobalReAlloc(h, 300000, GMEM_MOVEABLE), 0);  // locked
  EXPECT_EQ(GlobalReAlloc(h, 1000, GMEM_MOVEABLE), h);
  // A locked block may grow again inside the mapping it already has. The bytes from 1000 on held
  // 0x11 before the shrink and must now be zero.
  EXPECT_EQ(GlobalReAlloc(h, 0x10000, GMEM_ZEROINIT), h);
  EXPECT_EQ(lock(h), p);
  EXPECT_TRUE(all_bytes(p, 0, 1000, 0x11));
  EXPECT_TRUE(all_bytes(p, 1000, 0x10000, 0));
  // Two unlocks, because the address check above took a second lock. The growth to 3000000 bytes
  // may move the block and needs a count of 0.
  GlobalUnlock(h);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 3000000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  p = lock(h);
  EXPECT_TRUE(all_bytes(p, 0, 1000, 0x11));
  EXPECT_TRUE(all_bytes(p, 1000, 3000000, 0));
  EXPECT_EQ(GlobalHandle(p + 2999999), h);
  GlobalFree(h);
}

TEST_F(GlobalTest, BlocksInEveryArenaAreFoundFromTheirPointers) {
  // More blocks than one arena has slots.
  constexpr int kCount = 1500;
  std::vector<HGLOBAL> h(kCount);
  for (HGLOBAL& x : h) x = GlobalAlloc(GMEM_MOVEABLE, 16);
  for (HGLOBAL x : h) {
    SCOPED_TRACE(x);
    ASSERT_NE(x, 0);
    const uint8_t* p = lock(x);
    EXPECT_EQ(GlobalHandle(p), x);
    // The block has 16 bytes, but an address 0xFFFF further on still belongs to its slot and must
    // lead to the same handle, in whichever arena the slot lies.
    EXPECT_EQ(GlobalHandle(p + 0xFFFF), x);
    GlobalUnlock(x);
  }
  for (HGLOBAL x : h) GlobalFree(x);
}

TEST_F(GlobalTest, HandlesAreFoundFromAnyPointerIntoTheSlot) {
  HGLOBAL h = GlobalAlloc(0, 10);
  const uint8_t* p = lock(h);
  int on_stack = 0;
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_EQ(GlobalHandle(p + 9), h);
  EXPECT_EQ(GlobalHandle(p + 0xFFFF), h);
  // A handle passed in place of a pointer is recognised and answers itself, while null and an
  // address on the stack belong to no block and answer 0.
  EXPECT_EQ(GlobalHandle(reinterpret_cast<const void*>(uintptr_t{h})), h);
  EXPECT_EQ(GlobalHandle(nullptr), 0);
  EXPECT_EQ(GlobalHandle(&on_stack), 0);
  GlobalFree(h);
  EXPECT_EQ(GlobalHandle(p), 0);
}

TEST_F(GlobalTest, StaleAndWrongHandlesFailWithoutHarm) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_EQ(GlobalFree(h), 0);
  // A handle already freed, the null handle and a number that was not handed out here must all be
  // refused alike.
  for (HGLOBAL bad : {h, HGLOBAL{0}, HGLOBAL{0xFFFF}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GlobalUnlock(bad), FALSE);
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalFlags(bad), 0u);
    EXPECT_EQ(GlobalReAlloc(bad, 10, GMEM_MOVEABLE), 0);
    // Success is 0 here, so a failed free hands back the handle it was given.
    EXPECT_EQ(GlobalFree(bad), bad);
    EXPECT_EQ(GlobalHandle(reinterpret_cast<const void*>(uintptr_t{bad})), 0);
  }
}

TEST_F(GlobalTest, FreedHandlesComeBackLastFirstOrAfterAQuarantine) {
  // Set explicitly, because the default order depends on the build. The block b is freed last and
  // so must come back first.
  global_handles_lifo(true);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 64), b = GlobalAlloc(GMEM_MOVEABLE, 64);
  GlobalFree(a);
  GlobalFree(b);
  HGLOBAL again_b = GlobalAlloc(GMEM_MOVEABLE, 64);
  HGLOBAL again_a = GlobalAlloc(GMEM_MOVEABLE, 64);
  EXPECT_EQ(again_b, b);
  EXPECT_EQ(again_a, a);
  // First in, first out, neither comes back soon, not even the one freed first.
  global_handles_lifo(false);
  GlobalFree(again_a);
  GlobalFree(again_b);
  std::vector<HGLOBAL> next;
  // A hundred allocations may not bring back either handle, although both are free the whole time.
  for (int i = 0; i < 100; ++i) {
    next.push_back(GlobalAlloc(GMEM_MOVEABLE, 64));
    EXPECT_NE(next.back(), a);
    EXPECT_NE(next.back(), b);
  }
  for (HGLOBAL x : next) GlobalFree(x);
}

TEST_F(GlobalTest, DiscardHookDiscardsOnlyDiscardableBlocks) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 300);
  uint8_t* p = lock(h);
  std::memset(p, 0x77, 300);
  EXPECT_FALSE(global_discard(h));
  GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE);
  ASSERT_TRUE(global_discard(h));
  // The block was still locked when it was discarded, yet the flags show no lock count: discarding
  // clears it. The handle and its place stay reserved, so the old pointer still leads to h.
  EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE | GMEM_DISCARDED);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalHandle(p), h);
  // Reallocating gives it new, zeroed contents where it was.
  ASSERT_EQ(GlobalReAlloc(h, 50, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE);
  EXPECT_EQ(lock(h), p);
  EXPECT_TRUE(all_bytes(p, 0, 50, 0));
  GlobalFree(h);
}

TEST_F(GlobalTest, FailureHooksRefuseAllocationsAndGrowthOnly) {
  // Only the second allocation from here fails. The third succeeds, which shows that the hook
  // fires once and is then spent.
  global_fail_nth(2);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 10), 0);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 10);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);

  global_fail_nth(1);
  // Growing counts as an allocation for the hook. The refusal keeps the block at 10 bytes, and the
  // same call works when it is repeated.
  EXPECT_EQ(GlobalReAlloc(a, 20, GMEM_MOVEABLE), 0);
  EXPECT_EQ(GlobalSize(a), 10u);
  EXPECT_EQ(GlobalReAlloc(a, 20, GMEM_MOVEABLE), a);

  global_fail_above(1000);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1001), 0);
  // The limit itself is allowed: 1000 bytes pass and 1001 are refused.
  EXPECT_EQ(GlobalReAlloc(b, 1000, GMEM_MOVEABLE), b);
  EXPECT_EQ(GlobalReAlloc(b, 1001, GMEM_MOVEABLE), 0);
  EXPECT_EQ(GlobalSize(b), 1000u);
  global_fail_nth(1);
  EXPECT_EQ(GlobalReAlloc(b, 5, GMEM_MOVEABLE), b);  // shrinking never fails
  global_fail_above(0);
  // The shrink above did not fail although the hook was armed, so it is disarmed here before the
  // big allocation, which has to succeed.
  global_fail_nth(0);
  HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, 100000);
  EXPECT_NE(big, 0);
  for (HGLOBAL h : {a, b, big}) GlobalFree(h);
}

TEST_F(GlobalTest, FreeFigureComesFromConfigurationClampedTo32Bits) {
  host_config().free_memory_bytes = 300000;
  EXPECT_EQ(GetFreeSpace(0), 300000u);
  EXPECT_EQ(GlobalCompact(0), 300000u);
  // 2 to the power of 40 does not fit in 32 bits. Cutting it off would give 0, so the figure has
  // to stop at the largest value.
  host_config().free_memory_bytes = uint64_t{1} << 40;
  EXPECT_EQ(GetFreeSpace(0), 0xFFFFFFFFu);
}

TEST_F(GlobalTest, MemoryInformationComesFromTheHostOrTheHook) {
  EXPECT_EQ(dpmi_memory_info().page_size, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(dpmi_memory_info().lockable_pages, static_cast<uint32_t>(sysconf(_SC_PHYS_PAGES)));
  DpmiMemoryInfo info{1000, 4096};
  global_set_memory_info(&info);
  EXPECT_EQ(dpmi_memory_info().lockable_pages, 1000u);
  EXPECT_EQ(dpmi_memory_info().page_size, 4096u);
}

TEST_F(GlobalTest, BytesPastTheSizeArePoisoned) {
#ifndef PGN_TEST_ASAN
  GTEST_SKIP() << "needs AddressSanitizer";
#else
  HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE, 100);
  // AddressSanitizer keeps track of memory in groups of 8 bytes. 100001 is 12500 groups and one
  // byte, so the end of the block falls inside a group and the check must be exact to the byte.
  HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, 100001);
  const uint8_t* p = lock(small);
  const uint8_t* q = lock(big);
  EXPECT_EQ(__asan_address_is_poisoned(p + 99), 0);
  EXPECT_EQ(__asan_address_is_poisoned(p + 100), 1);
  EXPECT_EQ(__asan_address_is_poisoned(p + 0xFFFF), 1);
  EXPECT_EQ(__asan_address_is_poisoned(q + 100000), 0);
  EXPECT_EQ(__asan_address_is_poisoned(q + 100001), 1);
  // Resizing has to move the border both ways: growing opens the bytes up to 199, shrinking closes
  // them again from 50 on.
  GlobalReAlloc(small, 200, GMEM_MOVEABLE);
  EXPECT_EQ(__asan_address_is_poisoned(p + 199), 0);
  EXPECT_EQ(__asan_address_is_poisoned(p + 200), 1);
  GlobalReAlloc(small, 50, GMEM_MOVEABLE);
  EXPECT_EQ(__asan_address_is_poisoned(p + 50), 1);
  GlobalFree(small);
  GlobalFree(big);
  // After the free even the first byte is closed. The pointer is only passed as an address here
  // and never read through.
  EXPECT_EQ(__asan_address_is_poisoned(p), 1);
#endif
}

}  // namespace
