/*
 * Exercises a doubly linked list whose nodes know their owner: insertion at both ends, unlinking,
 * walking, clearing and failed allocation. Test nodes log their value when destroyed, so a test
 * can check the order of destruction as well as the links. The fixture takes the counted bytes and
 * the global block count before a test and compares them afterwards, so a node must be freed by
 * its list or by hand before the test body ends.
 */
#include "core/mem/mlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mem/mem.h"
#include "win/kernel/global.h"

namespace {

// File-wide because a node's destructor cannot reach the fixture. It outlives a test, so SetUp
// empties it.
std::vector<int> destroyed;

class Node : public MListNode {
 public:
  explicit Node(int v) : value(v) {}
  ~Node() override { destroyed.push_back(value); }
  int value;
  char payload[40] = {};
};

class Owner : public MList {
 public:
  int extra = 5;
};

// Follows the forward links only. The cast is valid as long as the list holds nothing but Node
// objects.
std::vector<int> values(const MList* list) {
  std::vector<int> v;
  MListIter it;
  for (MListNode* n = mlist_iter_begin(list, &it); n; n = mlist_iter_next(&it)) {
    v.push_back(static_cast<Node*>(n)->value);
  }
  return v;
}

class MListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destroyed.clear();
    counted_before_ = mem_counted_bytes();
    blocks_before_ = win::global_block_count();
  }
  void TearDown() override {
    // The injected failure is global state and would otherwise carry over into the next test.
    win::global_fail_nth(0);
    EXPECT_EQ(mem_counted_bytes(), counted_before_);
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t counted_before_ = 0, blocks_before_ = 0;
};

TEST_F(MListTest, NodesGoInAtBothEndsAndCountTheirPositions) {
  Owner* list = new Owner;
  ASSERT_NE(list, nullptr);
  mlist_init(list);
  Node* two = new Node(2);
  Node* one = new Node(1);
  Node* three = new Node(3);
  // A lower bound, since the allocator may count more than the bare object sizes.
  EXPECT_GE(mem_counted_bytes(), counted_before_ + 3 * sizeof(Node) + sizeof(Owner));
  EXPECT_EQ(mlist_append(list, two), 1);
  EXPECT_EQ(mlist_prepend(list, one), 1);
  EXPECT_EQ(mlist_append(list, three), 1);
  EXPECT_EQ(mlist_append(list, two), 0);  // already linked
  EXPECT_EQ(mlist_prepend(list, one), 0);
  EXPECT_EQ(values(list), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(list->first, one);
  EXPECT_EQ(list->last, three);
  EXPECT_EQ(three->prev, two);
  EXPECT_EQ(mlist_count(list), 3);
  EXPECT_EQ(mlist_position(one), 1);
  EXPECT_EQ(mlist_position(three), 3);
  EXPECT_EQ(mlist_position(nullptr), 0);
  delete list;  // destroys the nodes first to last, then gives the list back
  EXPECT_EQ(destroyed, std::vector<int>({1, 2, 3}));
}

// Removes the first, the middle and the last node in turn, each from a fresh list of three,
// because each position changes different links and ends.
TEST_F(MListTest, UnlinkFixesNeighboursAndEndsAndRefusesStrangers) {
  struct Case {
    int value;
    std::vector<int> left;
  };
  for (const Case& c : {Case{1, {2, 3}}, Case{2, {1, 3}}, Case{3, {1, 2}}}) {
    SCOPED_TRACE(c.value);
    Owner list;
    Node* nodes[3] = {new Node(1), new Node(2), new Node(3)};
    for (Node* n : nodes) mlist_append(&list, n);
    // Values start at 1 and the array at 0, so value 2 picks nodes[1].
    Node* gone = nodes[c.value - 1];
    EXPECT_EQ(mlist_unlink(&list, gone), 1);
    EXPECT_EQ(gone->next, nullptr);
    EXPECT_EQ(gone->prev, nullptr);
    EXPECT_EQ(mlist_unlink(&list, gone), 0);
    EXPECT_EQ(values(&list), c.left);
    EXPECT_EQ(static_cast<Node*>(list.first)->value, c.left.front());
    EXPECT_EQ(static_cast<Node*>(list.last)->value, c.left.back());
    EXPECT_EQ(list.first->prev, nullptr);
    EXPECT_EQ(list.last->next, nullptr);
    Owner other;
    EXPECT_EQ(mlist_unlink(&other, list.first), 0);
    EXPECT_EQ(mlist_count(&list), 2);
    // An unlinked node no longer belongs to the list and must be deleted by hand; the two left go
    // with the list at the end of the pass.
    delete gone;
  }
}

TEST_F(MListTest, ANodeOfAnyListIsRefused) {
  // The only node of a list has no links: only its list tells.
  Owner a, b;
  Node* alone = new Node(1);
  Node* other = new Node(2);
  ASSERT_EQ(mlist_append(&a, alone), 1);
  ASSERT_EQ(mlist_append(&b, other), 1);
  EXPECT_EQ(alone->owner, &a);
  for (MList* list : {static_cast<MList*>(&a), static_cast<MList*>(&b)}) {
    EXPECT_EQ(mlist_append(list, alone), 0);
    EXPECT_EQ(mlist_prepend(list, alone), 0);
  }
  EXPECT_EQ(mlist_unlink(&b, alone), 0);
  EXPECT_EQ(a.first, alone);
  EXPECT_EQ(a.last, alone);
  EXPECT_EQ(b.first, other);
  EXPECT_EQ(b.last, other);
  EXPECT_EQ(other->prev, nullptr);
  EXPECT_EQ(alone->next, nullptr);
  // Once out of its list it may join another.
  ASSERT_EQ(mlist_unlink(&a, alone), 1);
  EXPECT_EQ(alone->owner, nullptr);
  EXPECT_EQ(a.first, nullptr);
  EXPECT_EQ(mlist_prepend(&b, alone), 1);
  EXPECT_EQ(alone->owner, &b);
  EXPECT_EQ(values(&b), std::vector<int>({1, 2}));
  EXPECT_EQ(mlist_count(&a), 0);
}

TEST_F(MListTest, AWalkMayUnlinkTheNodeItIsAt) {
  Owner list;
  for (int i = 1; i <= 6; ++i) mlist_append(&list, new Node(i));
  MListIter it;
  // The step to the next node runs after the current one may have been deleted, so the iterator
  // must already know the follower and not read the freed node.
  for (MListNode* n = mlist_iter_begin(&list, &it); n; n = mlist_iter_next(&it)) {
    if (static_cast<Node*>(n)->value % 2 == 0) {
      mlist_unlink(&list, n);
      delete n;
    }
  }
  EXPECT_EQ(destroyed, std::vector<int>({2, 4, 6}));
  EXPECT_EQ(values(&list), std::vector<int>({1, 3, 5}));
  mlist_clear(&list);
  // The log keeps growing: 2, 4, 6 come from the walk, 1, 3, 5 from the clear.
  EXPECT_EQ(destroyed, std::vector<int>({2, 4, 6, 1, 3, 5}));
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(mlist_count(&list), 0);
  MListIter none;
  EXPECT_EQ(mlist_iter_begin(&list, &none), nullptr);
  // Beginning on an empty list must still set up the iterator, so that stepping it gives null
  // again.
  EXPECT_EQ(mlist_iter_next(&none), nullptr);
}

TEST_F(MListTest, NewAnswersNullWhenCountedMemoryRunsOut) {
  win::global_fail_nth(1);
  Node* n = new Node(1);
  // The allocation gives null instead of throwing, so the constructor is skipped and there is no
  // object to destroy.
  EXPECT_EQ(n, nullptr);
  EXPECT_TRUE(destroyed.empty());
}

}  // namespace
