// The bounds of a line whose endpoints span (10, 20, 30, 40), by pen and
// arrowheads: the same whether the drawing code or a line object works
// them out.
#pragma once
#include <cstdint>

#include "win/user/user.h"

namespace pgn_test {

struct LineBoundsCase {
  int16_t pen;
  uint8_t arrows;
  win::RECT expected;
};

inline constexpr LineBoundsCase kLineBoundsCases[] = {
    {1, 0, {10, 20, 31, 41}}, {1, 1, {5, 15, 36, 46}}, {1, 2, {5, 15, 36, 46}},
    {1, 3, {5, 15, 36, 46}},  {2, 0, {9, 19, 31, 41}}, {2, 1, {2, 12, 38, 48}},
    {2, 2, {2, 12, 38, 48}},  {2, 3, {2, 12, 38, 48}}, {3, 0, {9, 19, 32, 42}},
    {3, 1, {1, 11, 40, 50}},  {3, 2, {1, 11, 40, 50}}, {3, 3, {1, 11, 40, 50}},
};

}  // namespace pgn_test
