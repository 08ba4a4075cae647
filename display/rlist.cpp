/*
 * Keeps lists of screen rectangles as linked nodes in one growable memory block, and merges,
 * clips, fills and copies them. A list is the byte offset of its first node, with 0 for the empty
 * list, so lists survive the block moving when it grows. Nodes are handed out by advancing a
 * shared mark and go back only when the whole pool is freed, which ends every list at once.
 * Adding, copying and splitting draw on the pool, and may run the overflow handler when it cannot
 * serve them; the other list operations work on nodes already there.
 */
#include "display/rlist.h"

#include <algorithm>
#include <cstring>

#include "core/mem/mem.h"
#include "win/gdi/gdi.h"

namespace {

struct Pool {
  MemBlockRef block = nullptr;
  // Starts at 2 because offset 0 means "no node".
  int32_t mark = 2;
  int32_t size = 0;
  RlistOverflowHandler overflow = nullptr;
  bool in_overflow = false;  // the reserve is open to the handler
};
Pool pool;

// Links are read back as 16 bits, so nodes have to lie below this offset.
constexpr int32_t kPoolEnd = 0x10000;
constexpr int32_t kPoolRefused = 0xFFE0;

// Goes through the pool's current block each time; a pointer kept across rlist_take_nodes could
// dangle after a reallocation. The node must not be 0, as nothing here checks it.
win::RECT node_rect(RectList node) {
  win::RECT r;
  std::memcpy(&r, pool.block + node, sizeof r);
  return r;
}
void set_node_rect(RectList node, const win::RECT& r) {
  std::memcpy(pool.block + node, &r, sizeof r);
}
RectList node_next(RectList node) {
  uint16_t next;
  std::memcpy(&next, pool.block + node + 8, sizeof next);
  return next;
}
void set_node_next(RectList node, RectList next) {
  std::memcpy(pool.block + node + 8, &next, sizeof next);
}

RectList new_node(const win::RECT& r) {
  RectList node = rlist_take_nodes(1);
  if (node) {
    set_node_rect(node, r);
    set_node_next(node, 0);
  }
  return node;
}

bool all_zero(const win::RECT& r) { return !r.left && !r.top && !r.right && !r.bottom; }

// Clamps to the 16-bit range, so a right edge of 32767 stays there instead of wrapping to a
// negative value.
win::RECT inflated(const win::RECT& r) {
  auto cut = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  return win::RECT{.left = cut(r.left - RLIST_MERGE_GAP),
                   .top = cut(r.top - RLIST_MERGE_GAP),
                   .right = cut(r.right + RLIST_MERGE_GAP),
                   .bottom = cut(r.bottom + RLIST_MERGE_GAP)};
}

// The merge test: r strictly overlaps the inflated rectangle.
bool overlaps(const win::RECT& r, const win::RECT& inf) {
  return r.left < inf.right && inf.left < r.right && inf.top < r.bottom && r.top < inf.bottom;
}

win::RECT union_of(const win::RECT& a, const win::RECT& b) {
  return win::RECT{.left = std::min(a.left, b.left),
                   .top = std::min(a.top, b.top),
                   .right = std::max(a.right, b.right),
                   .bottom = std::max(a.bottom, b.bottom)};
}

bool is_empty(const win::RECT& r) { return !(r.left < r.right && r.top < r.bottom); }

RectList last_node(RectList list) {
  while (RectList next = node_next(list)) list = next;
  return list;
}

}  // namespace

// Returns the size the block needs so that it reaches end, or 0 when it may not grow that far.
// Growth goes in steps of 256 with one step extra: size 1000 and end 1300 give 1000 + 256 + 256 =
// 1512.
int32_t rlist_pool_growth(int32_t end, int32_t size) {
  if (end >= kPoolEnd) return 0;
  if (end <= size) return size;
  int32_t grown = size + (end - size) / 256 * 256 + 256;
  return grown >= kPoolRefused ? 0 : grown;
}

// Returns the first of count adjacent nodes, their contents not set, or 0. The mark moves only on
// success, so a refused request uses up nothing.
RectList rlist_take_nodes(int32_t count) {
  if (count <= 0) return 0;
  if (!pool.block) {
    pool.block = mem_alloc(RLIST_POOL_INITIAL, MEM_MOVABLE | MEM_ZEROINIT);
    pool.mark = 2;
    pool.size = pool.block ? RLIST_POOL_INITIAL : 0;
  }
  int32_t end = pool.mark + count * RLIST_NODE_SIZE;
  // The reserve is checked for, but only the handler takes from it.
  int32_t wanted = pool.in_overflow ? end : end + RLIST_RESERVE_NODES * RLIST_NODE_SIZE;
  int32_t grown = pool.block ? rlist_pool_growth(wanted, pool.size) : 0;
  if (grown > pool.size) {
    MemBlockRef moved = mem_realloc(pool.block, grown, MEM_MOVABLE | MEM_ZEROINIT);
    if (moved) {
      pool.block = moved;
      pool.size = grown;
    } else {
      grown = 0;
    }
  }
  if (!grown && pool.in_overflow && pool.block && end <= pool.size) grown = pool.size;
  if (!grown) {
    // The flag opens the reserve to the handler's own requests and keeps a failure among them from
    // calling the handler again. The request that failed still gets 0, whatever the handler did.
    if (pool.overflow && !pool.in_overflow) {
      pool.in_overflow = true;
      pool.overflow();
      pool.in_overflow = false;
    }
    return 0;
  }
  RectList node = static_cast<RectList>(pool.mark);
  pool.mark = end;
  return node;
}

int32_t rlist_pool_size() { return pool.block ? pool.size : 0; }
int32_t rlist_pool_mark() { return pool.block ? pool.mark : 0; }
void rlist_set_overflow_handler(RlistOverflowHandler handler) { pool.overflow = handler; }

// Offsets held by callers mean nothing after this. The overflow handler stays installed for the
// next pool.
void rlist_free_pool() {
  mem_free(pool.block);
  pool.block = nullptr;
  pool.mark = 2;
  pool.size = 0;
}

// Grows the first node near enough to rect, or appends a new one. The grown node may now overlap
// later nodes; rlist_merge settles that. Keep the returned head, since it changes when the list
// was empty.
RectList rlist_add(const win::RECT& rect, RectList list) {
  if (all_zero(rect)) return list;
  win::RECT inf = inflated(rect);
  RectList last = 0;
  for (RectList n = list; n; n = node_next(n)) {
    win::RECT r = node_rect(n);
    if (overlaps(r, inf)) {
      set_node_rect(n, union_of(r, rect));
      return list;
    }
    last = n;
  }
  RectList node = new_node(rect);
  // Without a node the list stays as it was (the overflow handler makes up
  // for the lost rectangle).
  if (!node) return list;
  if (!last) return node;
  set_node_next(last, node);
  return list;
}

// Puts b's nodes ahead of a's without copying, so both lists become one. They must not share
// nodes, or the links would form a loop.
RectList rlist_join(RectList a, RectList b) {
  if (!b) return a;
  if (!a) return b;
  set_node_next(last_node(b), a);
  return b;
}

// The head stays valid because only nodes after cur are unlinked. A rectangle that grows late in a
// pass may reach nodes it has already gone by, so passes repeat until one merges nothing.
RectList rlist_merge(RectList list) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (RectList cur = list; cur; cur = node_next(cur)) {
      win::RECT r = node_rect(cur);
      win::RECT inf = inflated(r);
      RectList prev = cur;
      for (RectList n = node_next(cur); n;) {
        RectList next = node_next(n);
        win::RECT other = node_rect(n);
        if (overlaps(other, inf)) {
          r = union_of(r, other);
          inf = inflated(r);
          set_node_next(prev, next);
          merged = true;
        } else {
          prev = n;
        }
        n = next;
      }
      set_node_rect(cur, r);
    }
  }
  return list;
}

RectList rlist_copy(RectList list) {
  int16_t count = rlist_count(list);
  if (!count) return 0;
  RectList first = rlist_take_nodes(count);
  // With no room for a full copy, a single node covering all the rectangles stands in for it. This
  // is a second request, so it can run the overflow handler again, and the result is 0 if it fails
  // too.
  if (!first) {
    win::RECT bounds;
    rlist_bounds(list, &bounds);
    return new_node(bounds);
  }
  RectList out = first;
  // The nodes were taken as one run, so each link is simply the next offset.
  for (RectList n = list; n; n = node_next(n), out = static_cast<RectList>(out + RLIST_NODE_SIZE)) {
    set_node_rect(out, node_rect(n));
    set_node_next(out, node_next(n) ? static_cast<RectList>(out + RLIST_NODE_SIZE) : 0);
  }
  return first;
}

// Returns 0 for an empty union too, though out then still holds that union.
int16_t rlist_bounds(RectList list, win::RECT* out) {
  *out = win::RECT{};
  if (!list) return 0;
  win::RECT u = node_rect(list);
  for (RectList n = node_next(list); n; n = node_next(n)) u = union_of(u, node_rect(n));
  *out = u;
  return is_empty(u) ? 0 : 1;
}

int16_t rlist_clip_bounds(RectList list, const win::RECT& clip, win::RECT* out) {
  *out = win::RECT{};
  // Tells the first part from later ones: a union with the zeroed out would stretch 10,10,20,20 to
  // 0,0,20,20.
  int16_t any = 0;
  for (RectList n = list; n; n = node_next(n)) {
    win::RECT r = node_rect(n);
    if (!(r.left < clip.right && clip.left < r.right && r.top < clip.bottom &&
          clip.top < r.bottom)) {
      continue;
    }
    win::RECT part{.left = std::max(r.left, clip.left),
                   .top = std::max(r.top, clip.top),
                   .right = std::min(r.right, clip.right),
                   .bottom = std::min(r.bottom, clip.bottom)};
    *out = any ? union_of(*out, part) : part;
    any = 1;
  }
  return any;
}

// Steps through a list. A result of 0 also comes with the last rectangle, so test the node before
// the call, not the result; out is untouched only for node 0.
RectList rlist_get(RectList node, win::RECT* out) {
  if (!node) return 0;
  *out = node_rect(node);
  return node_next(node);
}

// Returns 0 and leaves the context's clipping as it was when no area remains, so the caller must
// not draw as if clipped. A null clip sets no limit.
int16_t rlist_select_clip(RectList list, const win::RECT* clip, win::HDC dc) {
  win::HRGN region = 0;
  for (RectList n = list; n; n = node_next(n)) {
    win::RECT r = node_rect(n);
    if (clip) {
      r = win::RECT{.left = std::max(r.left, clip->left),
                    .top = std::max(r.top, clip->top),
                    .right = std::min(r.right, clip->right),
                    .bottom = std::min(r.bottom, clip->bottom)};
    }
    if (is_empty(r)) continue;
    win::HRGN part = win::CreateRectRgnIndirect(&r);
    if (!region) {
      region = part;
    } else {
      win::CombineRgn(region, region, part, win::RGN_OR);
      win::DeleteObject(part);
    }
  }
  if (!region) return 0;
  // Clip regions are in device units, so the window origin is taken off: left 100 with origin 30
  // becomes 70.
  win::POINT origin;
  win::GetWindowOrgEx(dc, &origin);
  win::OffsetRgn(region, -origin.x, -origin.y);
  win::SelectClipRgn(dc, region);
  // SelectClipRgn works with a copy, so the region is still ours to delete.
  win::DeleteObject(region);
  return 1;
}

void rlist_copy_rects(RectList list, win::HDC source, win::HDC target) {
  for (RectList n = list; n; n = node_next(n)) {
    win::RECT r = node_rect(n);
    win::BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, source, r.left, r.top,
                win::SRCCOPY);
  }
}

void rlist_fill(RectList list, win::HDC dc, win::HBRUSH brush) {
  for (RectList n = list; n; n = node_next(n)) {
    win::RECT r = node_rect(n);
    win::FillRect(dc, &r, brush);
  }
}

void rlist_fill_color(RectList list, win::HDC dc, win::COLORREF rgb) {
  // The high byte 2 makes this a palette-relative colour, matched to the nearest entry of the
  // context's logical palette.
  win::HBRUSH brush = win::CreateSolidBrush(rgb | 0x02000000u);
  rlist_fill(list, dc, brush);
  win::DeleteObject(brush);
}

// Adds to whatever inside and outside already hold, so both must start as valid lists or 0. A
// rectangle sharing an edge with rect counts as inside, and one only partly within goes outside
// whole. Neighbours may merge on the way in through rlist_add.
void rlist_split(RectList list, const win::RECT& rect, RectList* inside, RectList* outside) {
  for (RectList n = list; n; n = node_next(n)) {
    win::RECT r = node_rect(n);
    bool within = r.left >= rect.left && r.top >= rect.top && r.right <= rect.right &&
                  r.bottom <= rect.bottom;
    RectList* to = within ? inside : outside;
    *to = rlist_add(r, *to);
  }
}

int16_t rlist_count(RectList list) {
  int16_t count = 0;
  for (RectList n = list; n; n = node_next(n)) ++count;
  return count;
}
