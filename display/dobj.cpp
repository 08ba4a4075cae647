/*
 * Implements the behaviour of display objects, which are variable-length records in lists, each
 * naming the class procedure that answers its messages. Senders go through dobj_send;
 * dobj_default_proc holds the plain answers, and grpobj_proc passes messages on to a child list
 * whose header lies inside the group's own record. A change leaves rectangles in an object's erase
 * or redraw list and sets the pending flag; dobj_update_mode then collects the erase lists back to
 * front, repaints what lies behind and draws front to back. Erased objects stay in the list,
 * marked deleted, until dobj_purge takes them out. Saving swaps procedure pointers for kind
 * numbers, and restoring checks a block before turning the numbers back into procedures.
 */
#include "display/dobj.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "display/color.h"
#include "display/gfx.h"
#include "display/objshape.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "display/textobj.h"
#include "engine/services.h"
#include "win/gdi/gdi.h"
#include "win/kernel/trace.h"

namespace {

struct KindEntry {
  DisplayObjectProc proc;
  const char* name;
};

// The classes known by procedure: the kinds of saved groups, other named
// classes, the group procedures and the engine's routing of its objects.
struct Registry {
  KindEntry kinds[DOBJ_KIND_COUNT] = {};
  std::vector<KindEntry> others;
  std::vector<DisplayObjectProc> groups;
  // A record whose procedure equals engine_base is asked through engine_real for the procedure
  // that stands for its class. With either one null, the record's own procedure counts.
  DisplayObjectProc engine_base = nullptr;
  DobjRealProcFn engine_real = nullptr;
};

// Built on the first call, so a class may register itself from another file's static initializer
// without depending on the order in which files are initialized.
Registry& registry() {
  static Registry r = [] {
    Registry fresh;
    fresh.kinds[DOBJ_KIND_LINE] = {objline_proc, "line"};
    fresh.kinds[DOBJ_KIND_RECT] = {objrect_proc, "rect"};
    fresh.kinds[DOBJ_KIND_OVAL] = {objoval_proc, "oval"};
    fresh.kinds[DOBJ_KIND_TEXT] = {textobj_proc, "text"};
    fresh.kinds[DOBJ_KIND_GROUP] = {grpobj_proc, "group"};
    fresh.groups.push_back(grpobj_proc);
    return fresh;
  }();
  return r;
}

// The presentation's state.
struct State {
  DmList presentation{};
  // Bit 0 alone is the flag; the accessors mask it and leave the other bits as they are.
  int16_t update_pending = 0;
  // Rectangles waiting for the next pass that includes DRAWMODE_DIRECT, which takes the list and
  // leaves 0.
  RectList direct_pending = 0;
  DobjEraseCallback erase_callback = nullptr;
  int16_t show_updates = 0;
  uint32_t background = 0xFFFFFF;
  // 0 until a brush is built; dobj_fill_background uses the stock white brush meanwhile.
  win::HBRUSH brush = 0;
};

State state;

constexpr uint32_t kPaletteRelative = 0x02000000;
constexpr int32_t kHeader = static_cast<int32_t>(sizeof(DisplayObject));
// Restored groups nest at most this deep; deeper blocks are refused.
constexpr int kMaxSavedDepth = 64;

// The pointer is good only while the list's block stays where it is; code that sends messages
// keeps an offset and calls this again.
DisplayObject* as_object(uint8_t* record) { return reinterpret_cast<DisplayObject*>(record); }

// Copied bytewise, so the field need not be aligned within the record.
DisplayObjectProc proc_at(const uint8_t* p) {
  DisplayObjectProc proc;
  std::memcpy(&proc, p, sizeof proc);
  return proc;
}

DisplayObjectProc real_proc_of_record(const uint8_t* record) {
  DisplayObjectProc proc = proc_at(record + DML_PROC_OFFSET);
  const Registry& r = registry();
  if (proc && proc == r.engine_base && r.engine_real) {
    return r.engine_real(reinterpret_cast<const DisplayObject*>(record));
  }
  return proc;
}

// A null procedure is no group, even if the list of group procedures were to hold one.
bool is_group_proc(DisplayObjectProc proc) {
  const auto& groups = registry().groups;
  return proc && std::find(groups.begin(), groups.end(), proc) != groups.end();
}

// Answers the place of the child list header inside a group's record, null for other records. The
// length is tested first, as a signed word, so that a record too short to hold the header is
// refused before its procedure is looked up.
const uint8_t* group_test(const uint8_t* record) {
  if (static_cast<int16_t>(le16_get(record)) < GRPOBJ_RECORD_SIZE) return nullptr;
  return is_group_proc(real_proc_of_record(record)) ? record + GRPOBJ_LIST_OFFSET : nullptr;
}

// The record list finds children inside groups through this test from the
// moment the display code is part of the program.
const bool group_test_installed = (dml_set_group_test(group_test), true);

std::string rect_text(const win::RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

void trace_line(const std::string& text) { win::trace("display", text); }

// The style of an object without drawing of its own: a framed grey
// checkerboard in the message's ink.
GraphicStyle placeholder_style(uint8_t ink_mode) {
  GraphicStyle s;
  gfx_default_style(&s);
  s.ink_mode = ink_mode;
  s.fill_color = 0x7F7F7F;
  s.fill_back_color = 0xFFFFFF;
  const uint8_t checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  std::memcpy(s.fill_pattern, checker, sizeof checker);
  s.pen_color = 0x7F7F7F;
  s.pen_back_color = 0xFFFFFF;
  return s;
}

// The highlight's style: the bounds inverted, frame and fill alike.
GraphicStyle hilite_style() {
  GraphicStyle s;
  gfx_default_style(&s);
  s.ink_mode = GFX_INK_XOR;
  return s;
}

// An inverted rectangle counts as empty too: left 20, right 10 fails the first comparison.
bool rect_empty(const win::RECT& r) { return !(r.left < r.right && r.top < r.bottom); }

// The intersection, all zero when empty.
win::RECT rect_intersection(const win::RECT& a, const win::RECT& b) {
  win::RECT r{};
  win::IntersectRect(&r, &a, &b);
  return r;
}

// Empty rectangles add nothing, and an empty target is replaced instead of widened. Starting from
// all zeros, 10,10,20,20 gives just that, not 0,0,20,20; adding 30,5,40,15 then gives 10,5,40,20.
void rect_union_into(win::RECT* into, const win::RECT& r) {
  if (rect_empty(r)) return;
  if (rect_empty(*into)) {
    *into = r;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

win::RECT clipped_to_presentation(const win::RECT& r) {
  return rect_intersection(r, *screen_presentation_rect());
}

// Walks a locked list front to back by offsets, so that a class procedure
// that makes the block move leaves the walk on the record it was on. `visit`
// answers true to stop.
template <typename Visit>
void walk_forward(DmList* list, Visit visit) {
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r;) {
    // The offset is taken before the visit and applied to list->address afterwards, which is read
    // afresh. It stays right only if the visit changes no record in front of this one; code that
    // removes records uses the loops of dobj_purge instead.
    ptrdiff_t at = r - list->address;
    if (visit(as_object(r))) break;
    r = dml_next(list->address + at);
  }
  dml_unlock(list);
}

// The same walk from the last record to the first, with the same rule about offsets and the same
// meaning of true.
template <typename Visit>
void walk_backward(DmList* list, Visit visit) {
  dml_lock(list);
  for (uint8_t* r = dml_last(list); r;) {
    ptrdiff_t at = r - list->address;
    if (visit(as_object(r))) break;
    r = dml_prev(list->address + at);
  }
  dml_unlock(list);
}

// Runs `f` on the group's child list, locked; the record's own header shows
// the lock while the walk runs.
template <typename F>
auto with_children(DisplayObject* group, F f) {
  // The header is a copy, so it goes back into the record twice: once locked, and once after the
  // unlock with whatever address and size the walk left. A header that something else stores in
  // the record while f runs is overwritten by the second write. The group pointer is used again
  // after f, so the record must still be at that address.
  DmList children = dobj_group_list(group);
  dml_lock(&children);
  dobj_group_set_list(group, children);
  auto answer = f(&children);
  dml_unlock(&children);
  dobj_group_set_list(group, children);
  return answer;
}

bool group_has_children(DisplayObject* group) {
  return with_children(group, [](DmList* c) { return dml_first(c) != nullptr; });
}

// Sends the code to each child until one answers nonzero: that answer.
int32_t children_until(DisplayObject* group, int16_t code, DomMessage* message) {
  return with_children(group, [&](DmList* c) {
    int32_t answer = 0;
    walk_forward(c, [&](DisplayObject* child) {
      answer = dobj_send(child, code, message);
      return answer != 0;
    });
    return answer;
  });
}

// Mask 0 matches any flags, so deleted and invisible children get the message too. The lambda's 0
// is there because with_children hands back a value.
void children_broadcast(DisplayObject* group, int16_t code, DomMessage* message) {
  with_children(group, [&](DmList* c) {
    dobj_broadcast(c, 0, code, message);
    return 0;
  });
}

// Adds the part of the rectangle inside the presentation to one of the object's two lists. The
// list is assigned back because rlist_add answers the list to use from then on. Setting the
// pending flag is left to the caller.
void inval(DisplayObject* object, const win::RECT& rect, bool erase) {
  win::RECT clipped = clipped_to_presentation(rect);
  if (erase) {
    object->erase = rlist_add(clipped, object->erase);
  } else {
    object->redraw = rlist_add(clipped, object->redraw);
  }
}

// --- Saved group blocks -------------------------------------------------------

void put_kind(uint8_t* record, uint32_t kind) {
  // The field is as wide as a pointer. It is cleared whole before the 32-bit kind goes in, since
  // get_kind takes a nonzero byte above the fourth as a sign that no kind is stored.
  std::memset(record + DML_PROC_OFFSET, 0, sizeof(DisplayObjectProc));
  le32_put(record + DML_PROC_OFFSET, kind);
}

uint32_t get_kind(const uint8_t* record) {
  // The kind is zero-extended: a field whose high bytes are not zero holds
  // no kind of the table.
  for (size_t i = 4; i < sizeof(DisplayObjectProc); ++i) {
    // Differs from DOBJ_KIND_UNKNOWN on purpose: restore_child marks an unknown child deleted,
    // whereas this value merely leaves it with the default procedure.
    if (record[DML_PROC_OFFSET + i] != 0) return DOBJ_KIND_UNKNOWN - 1;
  }
  return le32_get(record + DML_PROC_OFFSET);
}

int32_t get32(const uint8_t* p) { return static_cast<int32_t>(le32_get(p)); }

// Declared ahead because save_block and saved_record call each other, one level of nesting per
// round.
MemBlockRef save_block(DmList* children);

// A child's record in the saved form; empty when it cannot be made.
bool saved_record(const uint8_t* record, std::vector<uint8_t>* out) {
  int32_t length = static_cast<int16_t>(le16_get(record));
  DisplayObjectProc proc = proc_at(record + DML_PROC_OFFSET);
  uint32_t kind = dobj_kind_of(proc);
  if (kind == static_cast<uint32_t>(DOBJ_KIND_GROUP) && length >= GRPOBJ_RECORD_SIZE) {
    DmList nested;
    std::memcpy(&nested, record + GRPOBJ_LIST_OFFSET, sizeof nested);
    // A group without a block is saved with a nested size of 0. A block that cannot be saved fails
    // the whole record, and through save_block the whole outer list.
    MemBlockRef block = nested.block ? save_block(&nested) : nullptr;
    if (nested.block && !block) return false;
    int32_t size = block ? mem_size(block) : 0;
    // A saved group is the object header, a 4-byte nested size, the nested block, then whatever
    // the record holds beyond GRPOBJ_RECORD_SIZE. With 100 nested bytes and 6 extra ones the total
    // is kHeader + 110. The sum is 64 bits wide so that a large nested block cannot wrap it before
    // the limit is tested.
    int64_t total = int64_t{kHeader} + 4 + size + (length - GRPOBJ_RECORD_SIZE);
    if (total > DML_MAX_RECORD) {
      mem_free(block);
      return false;
    }
    out->assign(record, record + kHeader);
    out->resize(static_cast<size_t>(total));
    le32_put(out->data() + kHeader, static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(out->data() + kHeader + 4, block, static_cast<size_t>(size));
    std::memcpy(out->data() + kHeader + 4 + size, record + GRPOBJ_RECORD_SIZE,
                static_cast<size_t>(length - GRPOBJ_RECORD_SIZE));
    // The length word copied with the header still describes the live record, so it is replaced by
    // the saved length; the checks on restoring depend on it.
    le16_put(out->data(), static_cast<uint16_t>(total));
    mem_free(block);
  } else {
    // A record that names the group class but is too short to hold a child list must not be saved
    // as a group, because restoring would read a nested size from it.
    if (kind == static_cast<uint32_t>(DOBJ_KIND_GROUP)) kind = DOBJ_KIND_UNKNOWN;
    out->assign(record, record + length);
    // A restored text never names the editor of the object it was saved
    // from: that one goes with its object.
    if (kind == static_cast<uint32_t>(DOBJ_KIND_TEXT) && length >= TEXTOBJ_RECORD_SIZE) {
      std::memset(out->data() + TEXTOBJ_DATA_OFFSET + offsetof(TextObjectData, editor), 0,
                  sizeof(TextEdit*));
    }
  }
  // The procedure pointer means nothing in another run of the program, so the kind takes its place
  // in both branches.
  put_kind(out->data(), kind);
  return true;
}

// The saved form of a child list: a record list block of the children in
// order, each with its id, its procedure field holding its kind; null
// without memory.
MemBlockRef save_block(DmList* children) {
  DmList copy{};
  bool ok = true;
  std::vector<uint8_t> bytes;
  walk_forward(children, [&](DisplayObject* child) {
    auto* record = reinterpret_cast<const uint8_t*>(child);
    if (!saved_record(record, &bytes)) {
      ok = false;
      return true;
    }
    // dml_add numbers the new record itself, which is why the child's own id is written over it
    // just below, in the record now last.
    if (dml_add(&copy, bytes.data()) == 0) {
      ok = false;
      return true;
    }
    // The copy keeps the child's id.
    dml_lock(&copy);
    le32_put(dml_last(&copy) + DML_ID_OFFSET, static_cast<uint32_t>(child->id));
    dml_unlock(&copy);
    return false;
  });
  if (!ok || !copy.block) {
    dml_free(&copy);
    return nullptr;
  }
  // The caller owns the block and frees it with mem_free; both callers copy or hand out its
  // contents first.
  return copy.block;
}

// True when `size` bytes at `b` are a record list block in the saved form:
// the leading word 0, records whose length and back words lie inside it
// and agree, free spans ending at 64 KB, a terminating word; nested groups
// alike. `used` gets the end of the terminating word.
bool valid_saved_block(const uint8_t* b, int32_t size, int depth, int32_t* used) {
  // The depth limit bounds the recursion, so a deeply nested block cannot exhaust the stack. Four
  // bytes are the least a list can have: the leading word and the terminating word.
  if (depth > kMaxSavedDepth || size < 4 || le16_get(b) != 0) return false;
  // Starts behind the leading word. Each round reads one signed word: 0 ends the list, a negative
  // one opens a free span, a positive one is a record's length. Bytes after the terminating word
  // are not looked at, so the block may be larger than its used part.
  for (int32_t pos = 2;;) {
    if (pos > size - 2) return false;
    int32_t w = static_cast<int16_t>(le16_get(b + pos));
    if (w == 0) {
      *used = pos + 2;
      return true;
    }
    // A free span of s bytes counts its own words, repeats its negative word at its end when
    // longer than one word, and must stop at a 64 KB boundary. At 65530 the word -6 needs its twin
    // at 65534, and the walk goes on at 65536.
    if (w < 0) {
      int32_t s = -w;
      if (s % 2 != 0 || s > size - 2 - pos) return false;
      if (s > 2 && static_cast<int16_t>(le16_get(b + pos + s - 2)) != w) return false;
      if ((pos + s) % 0x10000 != 0) return false;
      pos += s;
      continue;
    }
    // A record needs w bytes, its 2-byte back word and 2 more for a following word, hence size - 4
    // - pos. The bounds are tested before the back word is read.
    if (w % 2 != 0 || w < kHeader || w > size - 4 - pos) return false;
    if (static_cast<int16_t>(le16_get(b + pos + w)) != w) return false;
    // A record and its back word must lie in one 64 KB segment. From 65000, a length of 534 ends
    // at byte 65535 and passes; 536 ends at 65537 and is refused.
    if (pos >> 16 != (pos + w + 1) >> 16) return false;
    if (get_kind(b + pos) == static_cast<uint32_t>(DOBJ_KIND_GROUP)) {
      if (w < kHeader + 4) return false;
      // The nested size comes from the block itself, so it is checked against the record that
      // holds it before the recursion trusts it as a length. 0 means a group without a child list.
      int32_t nested = get32(b + pos + kHeader);
      if (nested < 0 || nested > w - kHeader - 4) return false;
      int32_t nested_used;
      if (nested > 0 &&
          !valid_saved_block(b + pos + kHeader + 4, nested, depth + 1, &nested_used)) {
        return false;
      }
    }
    pos += w + 2;
  }
}

void restore_children(DmList* children);

// Gives a restored child its class procedure; a group's nested saved block
// becomes its child list again. The id the child carries afterwards, 0
// without memory for a nested list.
int32_t restore_child(DmList* list, int32_t id) {
  dml_lock(list);
  // The id must be in the list and unique there; restore_children sees to that by giving out
  // temporary ids first.
  uint8_t* record = dml_find(list, id);
  uint32_t kind = get_kind(record);
  DisplayObject* child = as_object(record);
  DisplayObjectProc proc = dobj_proc_of_kind(kind);
  child->proc = proc ? proc : dobj_default_proc;
  // A child whose class was unknown when it was saved comes back invisible and deleted, so the
  // next dobj_purge removes it.
  if (kind == DOBJ_KIND_UNKNOWN) {
    child->flags = static_cast<uint16_t>((child->flags & ~DOBJ_VISIBLE) | DOBJ_DELETED);
  }
  // The saved rectangle lists are handles from the time of saving and name nothing now, so they
  // are cleared before a message can reach the child.
  child->redraw = child->erase = child->spare = 0;
  if (kind != static_cast<uint32_t>(DOBJ_KIND_GROUP)) {
    dml_unlock(list);
    return id;
  }
  int32_t length = child->length;
  int32_t nested_size = get32(record + kHeader);
  DmList nested{};
  if (nested_size > 0) {
    // The nested block is copied out because the record holding it is about to be replaced by one
    // of another length.
    nested.block = mem_dup_bytes(record + kHeader + 4, nested_size);
    if (!nested.block) {
      dml_unlock(list);
      return 0;
    }
    int32_t used = 0;
    // Run again just for the used size; the outer check has already walked this nested block, at a
    // greater depth than the 0 given here.
    valid_saved_block(nested.block, nested_size, 0, &used);
    nested.used = used;
  }
  // What followed the nested block in the saved record. A length of kHeader + 4 + 100 + 6 with a
  // nested size of 100 leaves 6 bytes, which go behind the fixed part of the live group record.
  int32_t rest = length - kHeader - 4 - nested_size;
  // The block was walked before it was taken, so this holds; a record that
  // would end inside its own nested block is refused, never copied.
  if (rest < 0) {
    dml_free(&nested);
    dml_unlock(list);
    return 0;
  }
  std::vector<uint8_t> group(static_cast<size_t>(GRPOBJ_RECORD_SIZE + rest));
  std::memcpy(group.data(), record, kHeader);
  std::memcpy(group.data() + GRPOBJ_RECORD_SIZE, record + kHeader + 4 + nested_size,
              static_cast<size_t>(rest));
  le16_put(group.data(), static_cast<uint16_t>(group.size()));
  std::memcpy(group.data() + GRPOBJ_LIST_OFFSET, &nested, sizeof nested);
  // Unlocked before dml_replace, which may have to resize the list. The record and child pointers
  // are not used after this point.
  dml_unlock(list);
  // The replacement has an id of its own, handed back so that restore_children can find the
  // record. On failure the old record is still in the list, and the copied nested block is freed
  // here.
  int32_t fresh = dml_replace(list, group.data(), id);
  if (fresh == 0) {
    dml_free(&nested);
    return 0;
  }
  // Works on the local header, which can change while grandchildren are replaced by longer or
  // shorter records. The header already in the record is therefore written again afterwards.
  restore_children(&nested);
  dml_lock(list);
  dobj_group_set_list(as_object(dml_find(list, fresh)), nested);
  dml_unlock(list);
  return fresh;
}

void restore_children(DmList* children) {
  // Saved ids may repeat: each child is reached by an id of its own while it
  // is restored and gets its saved id back afterwards.
  struct Ids {
    int32_t now, saved;
  };
  std::vector<Ids> ids;
  walk_forward(children, [&](DisplayObject* child) {
    ids.push_back({.now = dml_new_id(), .saved = child->id});
    child->id = ids.back().now;
    return false;
  });
  for (Ids& i : ids) {
    // A group answers the id of its replacement record, other children the id they were given.
    if (int32_t now = restore_child(children, i.now)) {
      i.now = now;
      continue;
    }
    // Out of memory for a nested list: that group is left out.
    dml_lock(children);
    DisplayObject* child = as_object(dml_find(children, i.now));
    child->proc = dobj_default_proc;
    child->flags = static_cast<uint16_t>((child->flags & ~DOBJ_VISIBLE) | DOBJ_DELETED);
    dml_unlock(children);
  }
  dml_lock(children);
  // Comes last, because the saved ids may repeat and a lookup by them could then reach the wrong
  // child.
  for (const Ids& i : ids) as_object(dml_find(children, i.now))->id = i.saved;
  dml_unlock(children);
}

// Releases the children a group held before a restore.
void drop_children(DisplayObject* group) {
  DmList children = dobj_group_list(group);
  if (!children.block) return;
  dobj_broadcast(&children, 0, DOM_DESTROY, nullptr);
  dml_free(&children);
  dobj_group_set_list(group, children);
}

// The answer is 0 either way; a failure shows in the message's argument. A group without a block
// writes nothing.
int32_t group_save(DisplayObject* group, DomMessage* m) {
  DmList children = dobj_group_list(group);
  if (!children.block) return 0;
  MemBlockRef copy = save_block(&children);
  if (!copy) {
    m->argument = DOM_RESULT_NO_MEMORY;
    return 0;
  }
  // The copy is freed right after the call, so a writer has to take what it needs before it
  // returns.
  if (m->state_writer) m->state_writer(copy, 1, m->context);
  mem_free(copy);
  return 0;
}

int32_t group_restore(DisplayObject* group, DomMessage* m) {
  // Read before the old children are dropped: a group that had a child list and gets no block back
  // must report the loss, while one that had none restores quietly to empty.
  bool had = dobj_group_list(group).block != nullptr;
  MemBlockRef block = m->state_reader ? m->state_reader(1, m->context) : nullptr;
  int32_t used = 0;
  // The whole block, nested groups included, is checked before anything is built from it; the
  // restoring code below does not repeat these tests. The walk also yields the used size for the
  // list header.
  if (block && !valid_saved_block(block, mem_size(block), 0, &used)) {
    mem_free(block);
    block = nullptr;
    had = true;  // a damaged block is reported as none
  }
  drop_children(group);
  DmList children{};
  if (!block) {
    if (had) m->argument = DOM_RESULT_NO_MEMORY;
    dobj_group_set_list(group, children);
    return 0;
  }
  // The group takes over the reader's block itself, without a copy; it is freed with the child
  // list.
  children.block = block;
  children.used = used;
  restore_children(&children);
  dobj_group_set_list(group, children);
  return 0;
}

int32_t group_set_bounds(DisplayObject* group, DomMessage* m) {
  int16_t handle = m->argument;
  win::POINT anchor{};
  win::POINT bottom_right{.x = group->reported.right, .y = group->reported.bottom};
  win::POINT top_left{.x = group->reported.left, .y = group->reported.top};
  // The anchor is the point at the handle opposite the dragged one, the one that stays put.
  // Comparing the mouse point with it tells on which axes the group has been turned over.
  rect_handle_point(&anchor, bottom_right, top_left, rect_opposite_handle(handle));
  int16_t flips = rect_flip_flags(m->point, handle, anchor);
  win::RECT from = group->reported;
  win::RECT to = m->rect;
  with_children(group, [&](DmList* c) {
    walk_forward(c, [&](DisplayObject* child) {
      DomMessage move{};
      // Children are mapped from their reported rectangles, which DOM_MOVED sets, not from their
      // bounds, which this message changes. Repeated calls during one drag so start from the same
      // figures, and rounding does not pile up.
      move.rect = child->reported;
      rect_map(&move.rect, &from, &to, flips);
      dobj_send(child, DOM_SET_BOUNDS, &move);
      return false;
    });
    return 0;
  });
  // The group's bounds come from where the children really ended up, which need not equal the
  // rectangle asked for.
  grpobj_recompute_bounds(group);
  return 0;
}

// The codes a live group sends to its children before answering them itself. A deleted group
// answers them alone, so a code added here changes both cases.
bool is_broadcast_code(int16_t code) {
  switch (code) {
    case DOM_MOUSE_TRACK:
    case DOM_MOUSE_UP:
    case DOM_MOVED:
    case 14:
    case 18:
    case 19:
    case 22:
    case 24:
    case DOM_AFTER_MOVE:
    case DOM_ERASE:
    case DOM_RESUME_MEDIA:
    case DOM_SUSPEND_MEDIA:
    case DOM_MARK_HITS:
    case DOM_SET_PROPERTY:
    case DOM_GET_PROPERTY:
    case DOM_CLOSE_WINDOW:
    case DOM_SET_DRAW_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- The class procedures ---------------------------------------------------------

int32_t dobj_send(DisplayObject* object, int16_t code, DomMessage* message) {
  // A record without a procedure behaves as a default object.
  DisplayObjectProc proc = object->proc;
  return proc ? proc(object, code, message) : dobj_default_proc(object, code, message);
}

// The fallback of the class procedures. Most codes accept a null message and then do the part that
// needs none; 0 is also the answer to a code not listed here.
int32_t dobj_default_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  switch (code) {
    case DOM_DRAW:
      if ((object->flags & DOBJ_PLACEHOLDER) && m) {
        win::RECT bounds = object->bounds;
        GraphicStyle style = placeholder_style(m->ink_mode);
        gfx_rect(m->dc, &style, &bounds, color_background());
      }
      return 0;
    case DOM_INVAL_DRAW:
    case DOM_INVAL_ERASE:
      inval(object, object->bounds, code == DOM_INVAL_ERASE);
      dobj_set_update_pending();
      return 0;
    case DOM_COLLECT_ERASE: {
      // The object's erase list is joined into the running one and given up, so the same area is
      // not collected twice.
      RectList answer = rlist_join(m ? m->update : RectList{0}, object->erase);
      object->erase = 0;
      return answer;
    }
    case DOM_SET_BOUNDS:
      if (m) object->bounds = m->rect;
      return 0;
    case DOM_MOVED: {
      DomMessage visible{};
      // Asked by message instead of read from bounds, so a class that shows more or less than its
      // bounds can report its own rectangle.
      dobj_send(object, DOM_GET_VISIBLE_BOUNDS, &visible);
      object->reported = visible.rect;
      if (m && m->moved_proc) {
        DobjMovedReport report{.id = object->id, .rect = visible.rect};
        m->moved_proc(2, &report, 12);
      }
      return 0;
    }
    case DOM_MOVE_BY_RECORD: {
      if (!m || !m->context) return 0;
      DomMessage move{};
      // The context record carries the new rectangle from its fifth byte on.
      std::memcpy(&move.rect, static_cast<const uint8_t*>(m->context) + 4, sizeof move.rect);
      // Erasing is requested on both sides of the change: the first request covers the old place,
      // the second the new one. After DOM_SET_BOUNDS the old rectangle is no longer known.
      dobj_send(object, DOM_INVAL_ERASE, nullptr);
      dobj_send(object, DOM_SET_BOUNDS, &move);
      dobj_send(object, DOM_INVAL_ERASE, nullptr);
      dobj_send(object, DOM_AFTER_MOVE, nullptr);
      return 0;
    }
    // An envelope: id names the target, argument the inner code, context the inner message. The
    // answer 1 says the target was found, which ends the search even when the inner answer, kept
    // in result, is 0.
    case DOM_FORWARD:
      if (!m || object->id != m->id) return 0;
      m->result = dobj_send(object, m->argument, static_cast<DomMessage*>(m->context));
      return 1;
    case DOM_DRAW_SKIPPED:
      object->redraw = 0;
      return 0;
    case DOM_GET_BOUNDS:
    case DOM_GET_VISIBLE_BOUNDS:
      if (m) m->rect = object->bounds;
      return 0;
    case DOM_GET_REPORTED_BOUNDS:
      if (m) m->rect = object->reported;
      return 0;
    // The record stays in its list, since its erase list must still be collected by the next
    // update; dobj_purge removes it later.
    case DOM_ERASE:
      dobj_send(object, DOM_INVAL_ERASE, nullptr);
      object->flags = static_cast<uint16_t>((object->flags & ~DOBJ_VISIBLE) | DOBJ_DELETED);
      if (win::trace_on("display")) trace_line("erase " + std::to_string(object->id));
      return 0;
    case DOM_ENUMERATE:
      if (!m || !m->enum_proc) return 0;
      // Set before the callback runs, so that dobj_enum can tell which object stopped it.
      m->id = object->id;
      return m->enum_proc(object, m->context);
    case DOM_FRAME_RECT:
      if (m) gfx_rect(m->dc, static_cast<const GraphicStyle*>(m->context), &m->rect, 0xFFFFFF);
      return 0;
    case DOM_HILITE:
      if (m) {
        win::RECT bounds = object->bounds;
        GraphicStyle style = hilite_style();
        gfx_rect(m->dc, &style, &bounds, 0xFFFFFF);
      }
      return 0;
    case DOM_QUERY_41:
    case DOM_QUERY_43:
    case DOM_QUERY_45:
    case DOM_QUERY_46:
      return 1;
    case DOM_CURSOR_QUERY: {
      if (!m || (object->flags & DOBJ_DELETED) || m->argument != 0) return 0;
      // Right and bottom are outside: with left 10 and right 20, x 19 hits and x 20 misses.
      const win::RECT& b = object->bounds;
      if (m->point.x < b.left || m->point.x >= b.right || m->point.y < b.top ||
          m->point.y >= b.bottom) {
        return 0;
      }
      m->id = -1;
      return 1;
    }
    case DOM_SET_DRAW_MODE:
      exobj_set_draw_mode(object, static_cast<uint16_t>(m ? m->argument : 0));
      return 1;
    default:
      return 0;
  }
}

int32_t grpobj_proc(DisplayObject* group, int16_t code, DomMessage* m) {
  // A deleted group no longer passes hits or broadcasts to its children. Codes that fall through,
  // such as DOM_DESTROY, DOM_PURGE and DOM_COLLECT_ERASE, still take the usual way below, so the
  // children are released and their last erase areas collected.
  if (group->flags & DOBJ_DELETED) {
    switch (code) {
      case DOM_HIT_TEST:
      case DOM_MOUSE_DOWN:
      case DOM_UPDATE_EMBEDDED:
      case DOM_UPDATE_EMBEDDED_VAR:
        return dobj_default_proc(group, code, m);
      case DOM_SET_BOUNDS:
      case DOM_CURSOR_QUERY:
        return 0;
      default:
        if (is_broadcast_code(code)) return dobj_default_proc(group, code, m);
        break;
    }
  }
  switch (code) {
    case DOM_DRAW:
      if (!m) return 0;
      // The group draws as a pass of its own over the children, starting from the redraw list the
      // outer pass has just given it. The list that results is the answer, and the outer pass
      // carries it on to the objects after the group.
      return with_children(group, [&](DmList* c) {
        return static_cast<int32_t>(dobj_draw_pass(
            c, static_cast<uint16_t>(m->argument & DOBJ_DRAWMODE_MASK), group->redraw, m->dc));
      });
    case DOM_HIT_TEST:
    case DOM_MOUSE_DOWN:
      return children_until(group, code, m);
    case DOM_DRAW_SKIPPED:
      children_broadcast(group, code, m);
      return dobj_default_proc(group, code, m);
    case DOM_INVAL_DRAW:
    case DOM_INVAL_ERASE:
      // A group treated as one object invalidates its whole bounds. Otherwise each child marks its
      // own area, and the gaps between them are left alone.
      if (group->flags & (DOBJ_GROUP_AS_ONE | DOBJ_DELETED)) {
        return dobj_default_proc(group, code, m);
      }
      children_broadcast(group, code, m);
      dobj_set_update_pending();
      return 0;
    case DOM_COLLECT_ERASE: {
      int32_t own = dobj_default_proc(group, code, m);
      if (!m) return own;
      // The group's own answer already contains the incoming list, so it replaces m->update
      // instead of being joined to it.
      if (own != 0) m->update = static_cast<RectList>(own);
      if (!group_has_children(group)) return own;
      // The group keeps a copy, because the list itself travels on through the children and back
      // to the caller.
      group->redraw = rlist_join(group->redraw, rlist_copy(m->update));
      RectList update = m->update;
      win::HDC dc = m->dc;
      return with_children(group, [&](DmList* c) {
        // The mask covers all draw modes, so a child is asked whatever pass the group itself
        // belongs to.
        return static_cast<int32_t>(dobj_collect_erase(c, DOBJ_DRAWMODE_MASK, update, dc));
      });
    }
    case DOM_SET_BOUNDS:
      return m ? group_set_bounds(group, m) : 0;
    case DOM_DESTROY: {
      // Children first, while their block exists; then the block; the default answer last. The
      // header is stored again so that the record does not keep the one from before the free.
      children_broadcast(group, code, m);
      DmList children = dobj_group_list(group);
      dml_free(&children);
      dobj_group_set_list(group, children);
      return dobj_default_proc(group, code, m);
    }
    case DOM_FORWARD:
      if (dobj_default_proc(group, code, m) != 0) return 1;
      return children_until(group, code, m) != 0 ? 1 : 0;
    case DOM_UPDATE_EMBEDDED:
    case DOM_UPDATE_EMBEDDED_VAR:
      // The children update first, because the group's bounds are recomputed from the bounds they
      // then have.
      children_broadcast(group, code, m);
      grpobj_recompute_bounds(group);
      return dobj_default_proc(group, code, m);
    case DOM_ENUMERATE:
      // The group is offered to the callback before its children, and a nonzero answer keeps the
      // children from being visited.
      if (int32_t own = dobj_default_proc(group, code, m)) return own;
      return children_until(group, code, m);
    case DOM_CURSOR_QUERY:
      if (!m || m->argument != 0) return 0;
      return children_until(group, code, m);
    case DOM_PURGE: {
      // A purge of the list the group lies in removes its own deleted
      // children too.
      DmList children = dobj_group_list(group);
      dobj_purge(&children, DOBJ_PURGE_FROM_FRONT);
      dobj_group_set_list(group, children);
      return 0;
    }
    case DOM_SAVE_STATE:
      return m ? group_save(group, m) : 0;
    case DOM_RESTORE_STATE:
      return m ? group_restore(group, m) : 0;
    default:
      if (is_broadcast_code(code)) {
        children_broadcast(group, code, m);
        return dobj_default_proc(group, code, m);
      }
      return dobj_default_proc(group, code, m);
  }
}

// Answers a copy of the header. Whoever changes the list through it must store it with
// dobj_group_set_list, or the record goes on naming the old address and size.
DmList dobj_group_list(const DisplayObject* group) {
  DmList children;
  std::memcpy(&children, reinterpret_cast<const uint8_t*>(group) + GRPOBJ_LIST_OFFSET,
              sizeof children);
  return children;
}

void dobj_group_set_list(DisplayObject* group, const DmList& children) {
  std::memcpy(reinterpret_cast<uint8_t*>(group) + GRPOBJ_LIST_OFFSET, &children, sizeof children);
}

// The union of what the children answer to DOM_GET_BOUNDS, deleted ones included. Children with
// empty bounds do not count, and a group without children gets all zeros. The reported rectangle
// is not touched.
void grpobj_recompute_bounds(DisplayObject* group) {
  win::RECT bounds{};
  with_children(group, [&](DmList* c) {
    walk_forward(c, [&](DisplayObject* child) {
      DomMessage m{};
      dobj_send(child, DOM_GET_BOUNDS, &m);
      rect_union_into(&bounds, m.rect);
      return false;
    });
    return 0;
  });
  group->bounds = bounds;
}

// --- The class registry -------------------------------------------------------------

void dobj_register_kind(int32_t kind, DisplayObjectProc proc, const char* name) {
  if (kind < 0 || kind >= DOBJ_KIND_COUNT) return;
  registry().kinds[kind] = {proc, name};
}

void dobj_register_class(DisplayObjectProc proc, const char* name) {
  auto& others = registry().others;
  for (KindEntry& e : others) {
    if (e.proc == proc) {
      e.name = name;
      return;
    }
  }
  others.push_back({proc, name});
}

uint32_t dobj_kind_of(DisplayObjectProc proc) {
  // Kinds not yet registered hold a null procedure, so without this test a null one would match
  // the first empty slot.
  if (!proc) return DOBJ_KIND_UNKNOWN;
  const Registry& r = registry();
  for (int32_t k = 0; k < DOBJ_KIND_COUNT; ++k) {
    if (r.kinds[k].proc == proc) return static_cast<uint32_t>(k);
  }
  return DOBJ_KIND_UNKNOWN;
}

// Null both for a number outside the table and for a kind nobody has registered.
DisplayObjectProc dobj_proc_of_kind(uint32_t kind) {
  if (kind >= static_cast<uint32_t>(DOBJ_KIND_COUNT)) return nullptr;
  return registry().kinds[kind].proc;
}

const char* dobj_class_name(DisplayObjectProc proc) {
  if (proc == dobj_default_proc) return "default";
  const Registry& r = registry();
  for (const KindEntry& e : r.kinds) {
    if (e.proc && e.proc == proc) return e.name;
  }
  for (const KindEntry& e : r.others) {
    if (e.proc == proc) return e.name;
  }
  return "?";
}

void dobj_register_group_proc(DisplayObjectProc proc) {
  if (!is_group_proc(proc) && proc) registry().groups.push_back(proc);
}

int16_t dobj_is_group_proc(DisplayObjectProc proc) { return is_group_proc(proc) ? 1 : 0; }

// A null base turns the routing off, since records without a procedure are not routed.
void dobj_set_engine_route(DisplayObjectProc base, DobjRealProcFn real) {
  registry().engine_base = base;
  registry().engine_real = real;
}

void dobj_get_engine_route(DisplayObjectProc* base, DobjRealProcFn* real) {
  if (base) *base = registry().engine_base;
  if (real) *real = registry().engine_real;
}

DisplayObjectProc dobj_real_proc(const DisplayObject* object) {
  return real_proc_of_record(reinterpret_cast<const uint8_t*>(object));
}

// --- Inserting and walking -------------------------------------------------------------

int32_t dobj_insert(DmList* list, const DisplayObject* object, int32_t before_id) {
  // 0 means the record was not added. The trace reads the caller's object, which the list has
  // merely been given to insert.
  int32_t id = dml_insert_before(list, object, before_id);
  if (id != 0 && win::trace_on("display")) {
    win::RECT bounds = object->bounds;
    trace_line("add " + std::to_string(id) + " " + dobj_class_name(dobj_real_proc(object)) + " " +
               rect_text(bounds));
  }
  return id;
}

void dobj_inval_erase_rect(DisplayObject* object, const win::RECT* rect) {
  win::RECT clipped = clipped_to_presentation(*rect);
  // A rectangle wholly outside the presentation leaves both the list and the pending flag as they
  // were.
  if (rect_empty(clipped)) return;
  object->erase = rlist_add(clipped, object->erase);
  dobj_set_update_pending();
}

void dobj_inval_draw_rect(DisplayObject* object, const win::RECT* rect) {
  win::RECT clipped = clipped_to_presentation(*rect);
  if (rect_empty(clipped)) return;
  object->redraw = rlist_add(clipped, object->redraw);
  dobj_set_update_pending();
}

RectList dobj_collect_erase(DmList* list, uint16_t mask, RectList update, win::HDC dc) {
  walk_backward(list, [&](DisplayObject* object) {
    // One common bit is enough here, unlike in dobj_broadcast, which wants all bits of its mask.
    if (object->flags & mask) {
      DomMessage m{};
      m.argument = static_cast<int16_t>(mask);
      m.update = update;
      m.dc = dc;
      // The answer replaces the running list, so a class procedure has to hand back the list it
      // was given, with its own areas joined in.
      update = static_cast<RectList>(dobj_send(object, DOM_COLLECT_ERASE, &m));
    }
    return false;
  });
  return update;
}

// Sets the list handles to 0 throughout the list and the groups nested in it, without releasing
// the lists themselves.
void dobj_drop_lists(DmList* list) {
  if (!list || !list->block) return;
  walk_forward(list, [](DisplayObject* object) {
    object->redraw = object->erase = object->spare = 0;
    if (is_group_proc(dobj_real_proc(object)))
      with_children(object, [](DmList* children) {
        dobj_drop_lists(children);
        return 0;
      });
    return false;
  });
}

RectList dobj_draw_pass(DmList* list, uint16_t mask, RectList update, win::HDC dc) {
  if (!dc) return 0;
  const bool tracing = win::trace_on("display");
  walk_forward(list, [&](DisplayObject* object) {
    if (!(object->flags & mask)) {
      // An object of no draw mode is drawn by no pass; the window's pass,
      // the last of each flush, drops its lists before the pool goes.
      if (!(object->flags & DOBJ_DRAWMODE_MASK) && (mask & DRAWMODE_DIRECT)) {
        object->redraw = object->erase = object->spare = 0;
      }
      return false;
    }
    // The list grows from front to back of the walk: an object also gets the areas changed by
    // those drawn before it, so whatever lies over a changed object is painted again.
    update = rlist_join(update, object->redraw);
    object->redraw = update;
    if (object->flags & DOBJ_VISIBLE) {
      if (tracing) {
        trace_line("draw " + std::to_string(object->id) + " " +
                   dobj_class_name(dobj_real_proc(object)));
      }
      DomMessage m{};
      m.argument = static_cast<int16_t>(mask);
      m.dc = dc;
      // A nonzero answer becomes the running list, as a group's does after its children; 0 keeps
      // the list as it was.
      if (int32_t answer = dobj_send(object, DOM_DRAW, &m)) update = static_cast<RectList>(answer);
    } else if (!(object->flags & DOBJ_DELETED)) {
      if (tracing) trace_line("skip " + std::to_string(object->id));
      dobj_send(object, DOM_DRAW_SKIPPED, nullptr);
    }
    // The object shares its redraw handle with the running list, so it is cleared once the object
    // has drawn.
    object->redraw = object->erase = object->spare = 0;
    return false;
  });
  return update;
}

// One pass over one draw mode. The order matters: areas are collected first, what lies behind them
// is repainted next, and the objects are drawn last, on top of it.
RectList dobj_update_mode(DmList* list, uint16_t mask, RectList update, win::HDC source,
                          win::HDC dc) {
  update = dobj_collect_erase(list, mask, update, dc);
  update = rlist_merge(update);
  // Taking the pending list also empties it, so these areas are repainted by one pass only.
  if (mask & DRAWMODE_DIRECT) update = rlist_join(update, dobj_take_direct_pending());
  if (state.show_updates) screen_flash_updates(update, mask);
  if (source) {
    // The callback stands in for the plain copy only when the pass is for the direct mode alone; a
    // mask with further modes copies.
    if (mask == DRAWMODE_DIRECT && state.erase_callback) {
      state.erase_callback(update, source, dc, screen_presentation_rect());
    } else {
      rlist_copy_rects(update, source, dc);
    }
  } else if (mask & DRAWMODE_BACKGROUND) {
    dobj_fill_background(update, dc);
  }
  exsound_service();
  return dobj_draw_pass(list, mask, update, dc);
}

int16_t dobj_purge(DmList* list, int16_t from_front) {
  // A locked list is refused, since whoever holds the lock may be standing on a record that would
  // move. 0 also means that nothing was removed from this list; deleted children taken out inside
  // a group do not count.
  if (!list || list->lock_count != 0) return 0;
  int16_t removed = 0;
  const bool tracing = win::trace_on("display");
  // Takes the record at `at` out after its DOM_DESTROY.
  auto remove = [&](ptrdiff_t at) {
    DisplayObject* object = as_object(list->address + at);
    dobj_send(object, DOM_DESTROY, nullptr);
    // The address is worked out again because DOM_DESTROY may have made the block move. The 2
    // added to the length below takes the record's back word along.
    object = as_object(list->address + at);
    if (tracing) trace_line("purge " + std::to_string(object->id));
    dml_remove(list, static_cast<int32_t>(at), object->length + 2);
    removed = 1;
  };
  dml_lock(list);
  if (from_front) {
    for (uint8_t* r = dml_first(list); r;) {
      ptrdiff_t at = r - list->address;
      // Sent to live objects too, so that a group can purge its own children before its deleted
      // flag is looked at.
      dobj_send(as_object(r), DOM_PURGE, nullptr);
      r = list->address + at;
      if (!(as_object(r)->flags & DOBJ_DELETED)) {
        r = dml_next(r);
        continue;
      }
      // Once the record is gone its offset may no longer start a record, so the walk resumes from
      // the one before it, or from the start of the list if there was none.
      uint8_t* before = dml_prev(r);
      ptrdiff_t before_at = before ? before - list->address : -1;
      remove(at);
      r = before_at < 0 ? dml_first(list) : dml_next(list->address + before_at);
    }
  } else {
    for (uint8_t* r = dml_last(list); r;) {
      ptrdiff_t at = r - list->address;
      // Found before the removal, while the current record can still lead to it.
      uint8_t* before = dml_prev(r);
      ptrdiff_t before_at = before ? before - list->address : -1;
      dobj_send(as_object(r), DOM_PURGE, nullptr);
      if (as_object(list->address + at)->flags & DOBJ_DELETED) remove(at);
      r = before_at < 0 ? nullptr : list->address + before_at;
    }
  }
  dml_unlock(list);
  return removed;
}

void dobj_broadcast(DmList* list, uint16_t mask, int16_t code, DomMessage* message) {
  walk_forward(list, [&](DisplayObject* object) {
    // All bits of the mask must be set: mask 3 passes over an object whose flags are 1, and mask 0
    // reaches each object.
    if ((object->flags & mask) == mask) dobj_send(object, code, message);
    return false;
  });
}

// Reaches objects inside groups too, as groups forward the envelope. The argument is handed on as
// the inner DomMessage, so it must be one or null. An answer of 0 means either no such object or
// an inner answer of 0.
int32_t dobj_send_to_id(int32_t id, int16_t code, void* argument) {
  DomMessage m{};
  m.id = id;
  m.argument = code;
  m.context = argument;
  walk_forward(&state.presentation,
               [&](DisplayObject* object) { return dobj_send(object, DOM_FORWARD, &m) != 0; });
  return m.result;
}

// Answers the id of the object at which the callback stopped, 0 when it never did. A null list
// means the presentation's.
int32_t dobj_enum(DmList* list, DobjEnumProc callback, void* context) {
  int32_t found = 0;
  walk_forward(list ? list : &state.presentation, [&](DisplayObject* object) {
    DomMessage m{};
    m.enum_proc = callback;
    m.context = context;
    if (dobj_send(object, DOM_ENUMERATE, &m) == 0) return false;
    found = m.id;
    return true;
  });
  return found;
}

void dobj_erase(DisplayObject* object) { dobj_send(object, DOM_ERASE, nullptr); }

// Moves an object in the stacking order by inserting a copy before anchor_id and retiring the old
// record under the default procedure.
int32_t dobj_replace(DmList* list, int32_t id, int32_t anchor_id) {
  dml_lock(list);
  uint8_t* found = dml_find_nested(list, id);
  // Inserting may move the block, so the record is copied out before the list is unlocked.
  MemBlockRef copy = found ? mem_dup_bytes(found, as_object(found)->length) : nullptr;
  dml_unlock(list);
  if (!copy) return 0;
  int32_t fresh = 0;
  for (;;) {
    fresh = dml_insert_before(list, copy, anchor_id);
    // When the insertion fails, purging deleted objects may make room; it is tried again as long
    // as a purge removes something.
    if (fresh != 0 || !dobj_purge(list, DOBJ_PURGE_FROM_FRONT)) break;
  }
  mem_free(copy);
  if (fresh == 0) return 0;

  dml_lock(list);
  uint8_t* old_record = dml_find_nested(list, id);
  uint8_t* new_record = dml_find_nested(list, fresh);
  if (!old_record || !new_record) {
    // Without the old record there is nothing to swap ids with, so the copy keeps its new id.
    // Callers should go on with the id answered here.
    dml_unlock(list);
    return fresh;
  }
  DomMessage bounds_message{};
  dobj_send(as_object(new_record), DOM_GET_BOUNDS, &bounds_message);
  const win::RECT moved = bounds_message.rect;
  // Whether anything lies between the two places over the moved bounds;
  // the old record outside this list (inside a group) counts as covered.
  bool covered = true;
  uint8_t* end = list->address + list->used;
  if (old_record >= list->address && old_record < end) {
    uint8_t* from = std::min(old_record, new_record);
    uint8_t* to = std::max(old_record, new_record);
    covered = false;
    // Looks at the records strictly between the two places. If none of them touches the moved
    // bounds, the change of order shows nowhere and no repainting is asked for.
    for (uint8_t* r = dml_next(from); r && r != to; r = dml_next(r)) {
      if (!rect_empty(rect_intersection(as_object(r)->bounds, moved))) {
        covered = true;
        break;
      }
    }
  }
  ptrdiff_t old_at = old_record - list->address, new_at = new_record - list->address;
  DisplayObject* old_object = as_object(old_record);
  // The copy carries the same list handles, so the old record lets go of them; one list must not
  // belong to two objects.
  old_object->redraw = old_object->erase = 0;
  if (covered) {
    dobj_send(as_object(list->address + new_at), DOM_INVAL_DRAW, nullptr);
    // An old object that did not cover its whole area leaves parts of the former picture showing,
    // so that area is erased as well.
    if (dobj_send(as_object(list->address + old_at), DOM_IS_OPAQUE, nullptr) == 0) {
      dobj_send(as_object(list->address + old_at), DOM_INVAL_ERASE, nullptr);
    }
  }
  old_object = as_object(list->address + old_at);
  DisplayObject* new_object = as_object(list->address + new_at);
  // The copy now owns whatever the record refers to, a group's child block included. With the
  // default procedure, the old record's DOM_DESTROY releases none of it.
  old_object->proc = dobj_default_proc;
  old_object->flags = static_cast<uint16_t>((old_object->flags & ~DOBJ_VISIBLE) | DOBJ_DELETED);
  // The ids change places, so ids held elsewhere now lead to the moved object, and the retired
  // record goes under the new number.
  old_object->id = fresh;
  new_object->id = id;
  dml_unlock(list);
  if (win::trace_on("display")) {
    trace_line("restack " + std::to_string(id) + " " + std::to_string(anchor_id));
  }
  return id;
}

// --- The presentation's state ------------------------------------------------------------

DmList* dobj_presentation_list() { return &state.presentation; }

int16_t dobj_update_pending() { return state.update_pending & 1; }
void dobj_set_update_pending() { state.update_pending |= 1; }
void dobj_clear_update_pending() { state.update_pending &= ~1; }

// The list passes to the caller; the state keeps no hold on it.
RectList dobj_take_direct_pending() {
  RectList list = state.direct_pending;
  state.direct_pending = 0;
  return list;
}

// Neither clips the rectangle nor sets the pending flag.
void dobj_add_direct_pending(const win::RECT* rect) {
  state.direct_pending = rlist_add(*rect, state.direct_pending);
}

void dobj_set_erase_callback(DobjEraseCallback callback) { state.erase_callback = callback; }
DobjEraseCallback dobj_erase_callback() { return state.erase_callback; }
void dobj_set_show_updates(int16_t on) { state.show_updates = on ? 1 : 0; }
int16_t dobj_show_updates() { return state.show_updates; }

void dobj_depth_changed(int32_t old_depth, int32_t new_depth) {
  if (win::trace_on("display")) {
    trace_line("depth " + std::to_string(old_depth) + " " + std::to_string(new_depth));
  }
  dobj_broadcast(&state.presentation, 0, DOM_DEPTH_CHANGED, nullptr);
}

void dobj_fill_background(RectList list, win::HDC dc) {
  win::HBRUSH brush =
      state.brush ? state.brush : static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH));
  rlist_fill(list, dc, brush);
}

void dobj_set_background_color(uint32_t rgb) {
  // An unchanged colour keeps the brush as it is, so setting the initial white again builds none.
  if (rgb == state.background) return;
  state.background = rgb;
  if (win::trace_on("display")) {
    char text[32];
    // Red is in the low byte, as in a COLORREF, and is printed first: 0x0000FF traces as FF0000.
    std::snprintf(text, sizeof text, "background %02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF,
                  (rgb >> 16) & 0xFF);
    trace_line(text);
  }
  dobj_rebuild_background_brush();
}

uint32_t dobj_background_color() { return state.background; }

void dobj_rebuild_background_brush() {
  if (screen_window() != 0) screen_invalidate(screen_presentation_rect(), DRAWMODE_BACKGROUND);
  if (state.brush) win::DeleteObject(state.brush);
  state.brush = 0;
  win::HDC dc = win::GetDC(0);
  // The palette must be selected before the next call, because GetNearestColor answers from the
  // palette in the device context.
  color_select_palette(dc);
  win::COLORREF nearest = win::GetNearestColor(dc, kPaletteRelative | state.background);
  state.brush = win::CreateSolidBrush(kPaletteRelative | nearest);
  win::ReleaseDC(0, dc);
}

void dobj_term() {
  if (state.brush) win::DeleteObject(state.brush);
  state.brush = 0;
}

void dobj_reset() {
  // The block is freed and the brush deleted before the state is overwritten, as their handles
  // would be lost with it. The objects get no DOM_DESTROY, and the class registry is left as it
  // is.
  dml_free(&state.presentation);
  dobj_term();
  state = State{};
  (void)group_test_installed;
}
