// Linked object lists: a doubly linked list of objects of classes derived
// from MListNode, owned by an object of a class derived from MList. Both
// kinds of object are taken from counted memory (mem_counted_alloc), so
// `new` answers null when out of memory.
#pragma once
#include <cstddef>
#include <cstdint>

class MList;

class MListNode {
 public:
  MListNode() = default;
  MListNode(const MListNode&) = delete;
  MListNode& operator=(const MListNode&) = delete;
  virtual ~MListNode() = default;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  MListNode* next = nullptr;
  MListNode* prev = nullptr;
  // The list the node is linked into, null for none: the only node of a
  // list has no links to tell.
  MList* owner = nullptr;
};

class MList {
 public:
  MList() = default;
  MList(const MList&) = delete;
  MList& operator=(const MList&) = delete;
  // Destroys every node; `delete` then gives the list's own memory back.
  virtual ~MList();

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  MListNode* first = nullptr;
  MListNode* last = nullptr;
};

// A walk that may unlink (and delete) the node it is at.
struct MListIter {
  MListNode* next;
};

// No nodes (the list's nodes are not destroyed: use mlist_clear for that).
void mlist_init(MList* list);
// Unlinks every node from first to last and deletes it.
void mlist_clear(MList* list);
// 1/0: links a node that is in no list at the end (the start) of the list;
// a node of any list, this one or another, is refused.
int16_t mlist_append(MList* list, MListNode* node);
int16_t mlist_prepend(MList* list, MListNode* node);
// 1/0: takes the node out of the list, fixing its neighbours or the list's
// first and last fields, and clears its links; 0 (nothing done) for a node
// that is not linked into this list.
int16_t mlist_unlink(MList* list, MListNode* node);
int32_t mlist_count(const MList* list);
// 1 for the first node, counting back along the previous links; 0 for null.
int32_t mlist_position(const MListNode* node);
// The first node (null for none), and the node after the one handed out
// last.
MListNode* mlist_iter_begin(const MList* list, MListIter* iter);
MListNode* mlist_iter_next(MListIter* iter);
