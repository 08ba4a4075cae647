// Rectangle lists: the areas to draw again, kept as singly linked lists of
// rectangles whose 10-byte nodes (RECT, 16-bit offset of the next node) lie
// in one shared pool. A list is the offset of its first node; 0 is empty.
//
// The pool is a bump allocator over one movable block (256 bytes at first,
// the mark starting at 2 so that no node lies at 0). Nodes are never freed
// one by one; the whole pool is freed at the end of every update pass, so a
// list is valid only until then. An operation that answers a list must have
// its answer put in place of the list it was handed.
//
// When the pool cannot grow, the lists handed to an operation are kept as
// they are and the installed overflow handler is told once per failure; it
// may take up to RLIST_RESERVE_NODES nodes from a reserve held back for it
// (the screen invalidates the whole presentation that way).
#pragma once
#include <cstdint>

#include "win/user/user.h"

using RectList = uint16_t;

inline constexpr int32_t RLIST_NODE_SIZE = 10;
inline constexpr int32_t RLIST_POOL_INITIAL = 256;
inline constexpr int32_t RLIST_RESERVE_NODES = 3;
// Rectangles closer than this are merged.
inline constexpr int16_t RLIST_MERGE_GAP = 20;

// Ignores the all-zero rectangle; else merges it into the first node that
// overlaps it inflated by the gap, or appends a node. The head.
RectList rlist_add(const win::RECT& rect, RectList list);
// List a after list b: b, or a when b is empty.
RectList rlist_join(RectList a, RectList b);
// Merges overlapping rectangles (inflated by the gap) until none overlap.
RectList rlist_merge(RectList list);
// The same rectangles in fresh nodes; one bounding node when the pool cannot
// take them all.
RectList rlist_copy(RectList list);
// Nonzero when the union is not empty; the union stored (zero when empty).
int16_t rlist_bounds(RectList list, win::RECT* out);
// 1 when a rectangle strictly overlaps the clip; out = union of those parts.
int16_t rlist_clip_bounds(RectList list, const win::RECT& clip, win::RECT* out);
// The node's rectangle and the next node; 0 (out unchanged) for node 0.
RectList rlist_get(RectList node, win::RECT* out);
// Selects the union (clipped when a clip is given) as the context's clip
// region, moved by the context's window origin; 0 and nothing selected
// when empty.
int16_t rlist_select_clip(RectList list, const win::RECT* clip, win::HDC dc);
// BitBlt of every rectangle from source to target at the same place.
void rlist_copy_rects(RectList list, win::HDC source, win::HDC target);
void rlist_fill(RectList list, win::HDC dc, win::HBRUSH brush);
// Fills with a solid brush of the colour taken palette-relative.
void rlist_fill_color(RectList list, win::HDC dc, win::COLORREF rgb);
// Adds each rectangle to *inside when it lies within `rect`, else to *outside.
void rlist_split(RectList list, const win::RECT& rect, RectList* inside, RectList* outside);
int16_t rlist_count(RectList list);
void rlist_free_pool();

// The pool's size after growing to hold a request ending at `end`, or 0
// when the request fails (its end reaches 65,536 or the grown size would
// be 65,504 or more).
int32_t rlist_pool_growth(int32_t end, int32_t size);
// Takes `count` contiguous nodes: the first node's offset, 0 when the pool
// cannot grow (the overflow handler told).
RectList rlist_take_nodes(int32_t count);
// The pool's size and mark (0, 0 without a pool); for tests.
int32_t rlist_pool_size();
int32_t rlist_pool_mark();
using RlistOverflowHandler = void (*)();
void rlist_set_overflow_handler(RlistOverflowHandler handler);
