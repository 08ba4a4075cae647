/*
 * Checks a growing table of pointers: how far it grows for a slot, that a refused allocation
 * leaves it unchanged, and how deleting moves its count. The fixture compares the number of global
 * memory blocks before and after each test, so an item that is neither freed by its list nor by
 * the test makes the test fail. Items are one-byte blocks whose value tells them apart.
 */
#include "core/mem/ptrlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "win/kernel/global.h"

namespace {

MemBlockRef item(uint8_t tag) {
  MemBlockRef b = mem_alloc(1, MEM_MOVABLE);
  b[0] = tag;
  return b;
}

class PtrListTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_before_ = win::global_block_count(); }
  void TearDown() override {
    ptrlist_free(&list_);
    // A refusal still pending would otherwise hit an allocation of the next test.
    win::global_fail_nth(0);
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
  PtrList list_{};
};

// The capacity is raised by the step until it passes the index: from 4 by 3, slot 11 goes through
// 7 and 10 to 13. A step of 0 or less gives index + 1. The count becomes index + 1 even when the
// slots before are empty.
TEST_F(PtrListTest, SetGrowsByStepsUntilTheSlotFits) {
  struct Case {
    int32_t initial, step;
    bool alloc;
    int32_t index;
    int32_t capacity, count;
  };
  const Case cases[] = {
      {4, 3, true, 0, 4, 1},     // first slot
      {4, 3, true, 3, 4, 4},     // last slot of the table
      {4, 3, true, 4, 7, 5},     // slot = capacity: one step
      {4, 3, true, 11, 13, 12},  // three steps
      {4, 3, false, 2, 3, 3},    // no table yet: steps from nothing
      {4, 0, true, 9, 10, 10},   // no step: just enough
      {0, -2, true, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << "/" << c.step << " at " << c.index);
    PtrList list;
    ptrlist_init(&list, c.initial, c.step, 1);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.table, nullptr);
    if (c.alloc) {
      ASSERT_EQ(ptrlist_alloc(&list), ERR_NONE);
    }
    MemBlockRef b = item(7);
    ASSERT_EQ(ptrlist_set(&list, c.index, b), ERR_NONE);
    EXPECT_EQ(list.capacity, c.capacity);
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(ptrlist_get(&list, c.index), b);
    EXPECT_EQ(ptrlist_get(&list, c.count), nullptr);
    for (int32_t i = 0; i < c.index; ++i) EXPECT_EQ(ptrlist_get(&list, i), nullptr);
    // The item is not freed here by hand: the block count in TearDown holds only if freeing the
    // list frees it too.
    ptrlist_free(&list);
  }
}

TEST_F(PtrListTest, GrowKeepsTheSlotsAndAllocStartsAfresh) {
  ptrlist_init(&list_, 2, 2, 1);
  ASSERT_EQ(ptrlist_alloc(&list_), ERR_NONE);
  MemBlockRef a = item(1), b = item(2);
  ptrlist_set(&list_, 0, a);
  ptrlist_set(&list_, 1, b);
  ASSERT_EQ(ptrlist_grow(&list_), ERR_NONE);
  EXPECT_EQ(list_.capacity, 4);
  EXPECT_EQ(ptrlist_get(&list_, 0), a);
  EXPECT_EQ(ptrlist_get(&list_, 1), b);
  EXPECT_EQ(list_.table[2], nullptr);
  win::global_fail_nth(1);
  EXPECT_EQ(ptrlist_grow(&list_), ERR_NO_MEMORY);
  // Each refusal is used up by one allocation, so it is set again. Slot 10 would need a capacity
  // of 12.
  win::global_fail_nth(1);
  EXPECT_EQ(ptrlist_set(&list_, 10, a), ERR_NO_MEMORY);
  EXPECT_EQ(list_.capacity, 4);
  EXPECT_EQ(list_.count, 2);
  EXPECT_EQ(ptrlist_get(&list_, 1), b);
  // A new table drops the slots (the items stay the caller's).
  ASSERT_EQ(ptrlist_alloc(&list_), ERR_NONE);
  EXPECT_EQ(list_.capacity, 2);
  EXPECT_EQ(list_.count, 0);
  EXPECT_EQ(ptrlist_get(&list_, 0), nullptr);
  // The new table has forgotten these items, so the list will not free them.
  mem_free(a);
  mem_free(b);
}

std::vector<int> freed;
// Records the tag before freeing, as the block cannot be read afterwards.
void free_tagged(void* p) {
  freed.push_back(static_cast<MemBlockRef>(p)[0]);
  mem_free(static_cast<MemBlockRef>(p));
}

TEST_F(PtrListTest, DeleteFreesTheItemAndShrinksTheCountOnlyAtTheEnd) {
  freed.clear();
  ptrlist_init(&list_, 4, 4, 0, free_tagged);  // indexes from 1
  for (uint8_t i = 1; i <= 4; ++i) ASSERT_EQ(ptrlist_set(&list_, i, item(i)), ERR_NONE);
  // An item that the list refuses stays with the caller, who has to free it.
  MemBlockRef refused = item(9);
  EXPECT_EQ(ptrlist_set(&list_, 0, refused), ERR_BAD_INDEX);
  mem_free(refused);
  struct Case {
    int32_t index;
    int16_t result;
    int32_t count;
  };
  // Deleting the last slot lowers the count by one and does not skip empty slots before it: after
  // 2, 4 and 3 the count is 2, although slot 2 is empty.
  for (const Case& c :
       {Case{2, ERR_NONE, 4}, Case{2, ERR_BAD_INDEX, 4}, Case{4, ERR_NONE, 3}, Case{3, ERR_NONE, 2},
        Case{5, ERR_BAD_INDEX, 2}, Case{0, ERR_BAD_INDEX, 2}, Case{1, ERR_NONE, 2}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(ptrlist_delete(&list_, c.index), c.result);
    EXPECT_EQ(list_.count, c.count);
  }
  EXPECT_EQ(freed, std::vector<int>({2, 4, 3, 1}));
  EXPECT_EQ(ptrlist_get(&list_, 1), nullptr);
  ptrlist_set(&list_, 3, item(5));
  // TearDown frees this list again, so a freed list must stand a second call.
  ptrlist_free(&list_);
  EXPECT_EQ(freed.back(), 5);
  EXPECT_EQ(list_.table, nullptr);
  EXPECT_EQ(list_.count, 0);
  EXPECT_EQ(ptrlist_get(&list_, 3), nullptr);
}

}  // namespace
