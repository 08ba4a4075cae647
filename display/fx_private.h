// The random dissolve's shift register, open to its tests: a Galois
// register of `bits` bits that runs through every non-zero value once
// before it comes back to where it started.
#pragma once
#include <cstdint>

// The register's taps for `bits` bits (2..32): the tap byte of that bit
// count moved up until its top bit is bit bits - 1. 0 for other counts.
uint32_t fx_shift_mask(int bits);

// The value after x.
inline uint32_t fx_shift_next(uint32_t x, uint32_t mask) {
  return (x & 1) ? (x >> 1) ^ mask : x >> 1;
}
