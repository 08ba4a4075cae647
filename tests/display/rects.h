// Rectangles and points of the tests, from plain ints, and rectangles as ints.
#pragma once
#include <cstdint>
#include <vector>

#include "display/rlist.h"
#include "win/user/user.h"

namespace pgn_test {

inline win::RECT rc(int l, int t, int r, int b) {
  return win::RECT{.left = static_cast<int16_t>(l),
                   .top = static_cast<int16_t>(t),
                   .right = static_cast<int16_t>(r),
                   .bottom = static_cast<int16_t>(b)};
}

inline win::POINT pt(int x, int y) {
  return win::POINT{.x = static_cast<int16_t>(x), .y = static_cast<int16_t>(y)};
}

// A rectangle as {left, top, right, bottom}, and a rectangle list as those.
using Rects = std::vector<std::vector<int>>;

inline std::vector<int> v(const win::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

inline Rects rects_of(RectList list) {
  Rects out;
  win::RECT r;
  while (list) {
    list = rlist_get(list, &r);
    out.push_back(v(r));
  }
  return out;
}

}  // namespace pgn_test
