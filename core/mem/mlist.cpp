/*
 * Links nodes into doubly linked lists and takes them out again, with the node's owner field as
 * the gate. Linking needs a null owner and unlinking needs this very list as owner, so a node sits
 * in one list at a time. Clearing, which the list's destructor also uses, unlinks a node before
 * deleting it.
 */
#include "core/mem/mlist.h"

#include "core/mem/mem.h"

namespace {

void* mlist_take(std::size_t size) {
  // The allocator takes a 16-bit size: without this test an object of 65540 bytes would be asked
  // for as 4.
  return size <= UINT16_MAX ? mem_counted_alloc(static_cast<uint16_t>(size)) : nullptr;
}

void mlist_give_back(void* p) { mem_counted_free(static_cast<MemBlockRef>(p)); }

}  // namespace

void* MListNode::operator new(std::size_t size) noexcept { return mlist_take(size); }
void MListNode::operator delete(void* p) noexcept { mlist_give_back(p); }
void* MList::operator new(std::size_t size) noexcept { return mlist_take(size); }
void MList::operator delete(void* p) noexcept { mlist_give_back(p); }

MList::~MList() { mlist_clear(this); }

void mlist_init(MList* list) {
  if (list) list->first = list->last = nullptr;
}

void mlist_clear(MList* list) {
  if (!list) return;
  while (MListNode* node = list->first) {
    mlist_unlink(list, node);
    delete node;
  }
}

int16_t mlist_append(MList* list, MListNode* node) {
  if (!list || !node || node->owner) return 0;
  node->owner = list;
  node->prev = list->last;
  (list->last ? list->last->next : list->first) = node;
  list->last = node;
  return 1;
}

int16_t mlist_prepend(MList* list, MListNode* node) {
  if (!list || !node || node->owner) return 0;
  node->owner = list;
  node->next = list->first;
  (list->first ? list->first->prev : list->last) = node;
  list->first = node;
  return 1;
}

int16_t mlist_unlink(MList* list, MListNode* node) {
  if (!list || !node || node->owner != list) return 0;
  (node->prev ? node->prev->next : list->first) = node->next;
  (node->next ? node->next->prev : list->last) = node->prev;
  // The links may be cleared only now that the neighbours are joined through them; the null owner
  // allows linking again.
  node->next = node->prev = nullptr;
  node->owner = nullptr;
  return 1;
}

int32_t mlist_count(const MList* list) {
  int32_t n = 0;
  for (const MListNode* node = list ? list->first : nullptr; node; node = node->next) ++n;
  return n;
}

int32_t mlist_position(const MListNode* node) {
  int32_t n = 0;
  for (; node; node = node->prev) ++n;
  return n;
}

MListNode* mlist_iter_begin(const MList* list, MListIter* iter) {
  MListNode* node = list ? list->first : nullptr;
  // The successor is saved before the node is handed out: that node may then be deleted, but the
  // saved one must stay.
  if (iter) iter->next = node ? node->next : nullptr;
  return node;
}

MListNode* mlist_iter_next(MListIter* iter) {
  if (!iter) return nullptr;
  MListNode* node = iter->next;
  iter->next = node ? node->next : nullptr;
  return node;
}
