// An input read piece by piece: each piece a 16-bit little-endian count and
// as many bytes as it says; past the input's end every piece is empty.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  std::vector<uint8_t> counted() {
    size_t n = 0;
    if (at + 2 <= size) n = data[at] | data[at + 1] << 8;
    at = std::min(size, at + 2);
    n = std::min(n, size - at);
    std::vector<uint8_t> out(data + at, data + at + n);
    at += n;
    return out;
  }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> out(data + at, data + size);
    at = size;
    return out;
  }
};
