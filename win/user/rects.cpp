// Rectangles and the rectangle-list regions behind update areas and clipping.
#include <algorithm>
#include <climits>

#include "win/user/internal.h"

namespace win {
namespace user {

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give a negative
// edge.
int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, INT16_MIN, INT16_MAX)); }

IRect to_irect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

RECT to_rect(const IRect& r) {
  return {clamp16(r.left), clamp16(r.top), clamp16(r.right), clamp16(r.bottom)};
}

IRect intersect(const IRect& a, const IRect& b) {
  IRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
  // Empty results, inverted edges included, all become the same value-initialised rectangle.
  return r.empty() ? IRect{} : r;
}

IRect offset(const IRect& r, int dx, int dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

namespace {

// Appends the parts of e that lie outside cut.
void cut_out(const IRect& e, const IRect& cut, std::vector<IRect>& out) {
  // Without overlap e is kept whole; the splitting below relies on a real overlap.
  if (intersect(e, cut).empty()) {
    out.push_back(e);
    return;
  }
  // The bands above and below take e's full width and the side pieces only rows y0 to y1, so no
  // two pieces overlap. Cutting {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10},
  // {0,3,2,6} and {5,3,10,6}.
  if (cut.top > e.top) out.push_back({e.left, e.top, e.right, cut.top});
  if (cut.bottom < e.bottom) out.push_back({e.left, cut.bottom, e.right, e.bottom});
  int y0 = std::max(e.top, cut.top), y1 = std::min(e.bottom, cut.bottom);
  if (cut.left > e.left) out.push_back({e.left, y0, cut.left, y1});
  if (cut.right < e.right) out.push_back({cut.right, y0, e.right, y1});
}

}  // namespace

// Keeps the list disjoint: r is cut by each stored rectangle in turn, and only what none of them
// covers is appended.
void Region::add(const IRect& r) {
  if (r.empty()) return;
  std::vector<IRect> pieces{r};
  for (const IRect& e : rects_) {
    std::vector<IRect> next;
    for (const IRect& p : pieces) cut_out(p, e, next);
    pieces.swap(next);
    // The region already covers r, so it stays unchanged.
    if (pieces.empty()) return;
  }
  rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::subtract(const IRect& r) {
  if (r.empty()) return;
  std::vector<IRect> next;
  for (const IRect& e : rects_) cut_out(e, r, next);
  rects_.swap(next);
}

void Region::intersect(const IRect& r) {
  std::vector<IRect> next;
  for (const IRect& e : rects_) {
    IRect i = user::intersect(e, r);
    if (!i.empty()) next.push_back(i);
  }
  rects_.swap(next);
}

// Intersects every pair; the results are disjoint as long as both lists are.
void Region::intersect(const Region& other) {
  std::vector<IRect> next;
  for (const IRect& a : rects_) {
    for (const IRect& b : other.rects_) {
      IRect i = user::intersect(a, b);
      if (!i.empty()) next.push_back(i);
    }
  }
  rects_.swap(next);
}

void Region::offset(int dx, int dy) {
  for (IRect& e : rects_) e = user::offset(e, dx, dy);
}

IRect Region::bounds() const {
  if (rects_.empty()) return {};
  // Starts inverted so that the first rectangle replaces all four edges; an empty region has to
  // return before this.
  IRect b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  for (const IRect& e : rects_) {
    b.left = std::min(b.left, e.left);
    b.top = std::min(b.top, e.top);
    b.right = std::max(b.right, e.right);
    b.bottom = std::max(b.bottom, e.bottom);
  }
  return b;
}

}  // namespace user

BOOL PtInRect(const RECT* rect, POINT point) {
  return rect && user::to_irect(*rect).contains(point.x, point.y) ? TRUE : FALSE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Computed before the write, so out may be the same rectangle as a or b.
  user::IRect i = user::intersect(user::to_irect(*a), user::to_irect(*b));
  *out = user::to_rect(i);
  // On FALSE, out has still been overwritten with the empty result.
  return i.empty() ? FALSE : TRUE;
}

}  // namespace win
