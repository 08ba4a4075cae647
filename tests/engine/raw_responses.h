// Response icons written from raw class bytes, for the engine's cases that
// need bytes the piece kit's response settings do not name (damaged or
// boundary values).
#pragma once
#include <cstdint>
#include <string>

#include "core/mem/bytes.h"
#include "core/world/nd.h"
#include "tools/piecekit/piecekit.h"

namespace raw_responses {

// A response of the class under `parent`, its class-part bytes as given
// (padded to the class's size).
inline pk::Icon& response(pk::Piece& p, int16_t number, int16_t cls, int16_t parent, int16_t next,
                          pk::Bytes class_part, const std::string& title = "") {
  pk::Icon& r = pk::add_icon(p, number, ND_MAP, parent, next, 0, title);
  r.cls = cls;
  class_part.resize(static_cast<size_t>(pk::class_part_size(cls)), 0);
  r.class_part = class_part;
  return r;
}

// A stored area: left, top, right, bottom in class-part bytes 1-8, and
// room for the option bytes 9-11.
inline pk::Bytes area(int16_t l, int16_t t, int16_t r, int16_t b, uint8_t byte0 = 0) {
  pk::Bytes out(12, 0);
  out[0] = byte0;
  const int16_t v[4] = {l, t, r, b};
  for (int i = 0; i < 4; ++i) le16_put(out.data() + 1 + 2 * i, static_cast<uint16_t>(v[i]));
  return out;
}

}  // namespace raw_responses
