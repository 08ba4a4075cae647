/*
 * Lays out path records back to back in the chosen byte order, with no count or header before
 * them.
 */
#include "tools/piecekit/piecekit.h"

namespace pk {

Bytes path_records(Order order, const std::vector<PathRecord>& records, size_t tail) {
  auto u16 = [](int16_t v) { return static_cast<uint16_t>(v); };
  // Casting x to 16 bits first keeps a negative x out of y's half: (-1, 2) gives 0x0002FFFF.
  auto pair = [&](int16_t x, int16_t y) { return static_cast<uint32_t>(u16(y)) << 16 | u16(x); };
  Fields f(order);
  for (const PathRecord& r : records) {
    f.l(pair(r.x, r.y))
        .w(u16(r.smooth))
        .w(u16(r.straight))
        .l(static_cast<uint32_t>(r.tangent))
        .l(static_cast<uint32_t>(r.chord))
        .l(pair(r.centre_x, r.centre_y))
        .w(u16(r.radius))
        .l(static_cast<uint32_t>(r.start))
        .l(static_cast<uint32_t>(r.sweep))
        .w(r.length);
  }
  // Added once after the last record, so no records still give tail zero bytes.
  f.zeros(tail);
  return f.bytes();
}

}  // namespace pk
