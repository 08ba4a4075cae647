// Rectangles and points of the tests, from plain ints.
#pragma once
#include <cstdint>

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

}  // namespace pgn_test
