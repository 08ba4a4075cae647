// Compressed records: zlib streams (RFC 1950) decoded and encoded through
// two fixed 8 KB work windows, so a record of any size needs no second
// full-size buffer beyond its source and destination.
#pragma once
#include <cstdint>

inline constexpr int32_t UNPACK_WINDOW = 8192;

// 1, or 0 when the windows or the inflate state, kept for every record,
// cannot be had.
int16_t unpack_init();
void unpack_term();

// Inflates exactly `expected` bytes into `destination`: 0; 12 without
// windows or memory; 5000 for a method other than 1, for a damaged or
// truncated stream and for one that would produce more or fewer bytes.
[[nodiscard]] int16_t unpack_inflate(int16_t method, const uint8_t* source, int32_t source_length,
                                     uint8_t* destination, int32_t expected);
// Deflates at the default level into `destination`, whose capacity is
// *length on entry; *length becomes the produced length. 0, 12, or 5000
// when the output would pass the capacity.
[[nodiscard]] int16_t unpack_deflate(int16_t method, const uint8_t* source, int32_t source_length,
                                     uint8_t* destination, int32_t* length);
// zlib's memory callbacks: zero-filled movable blocks.
void* unpack_alloc(void* opaque, unsigned items, unsigned size);
void unpack_free(void* opaque, void* block);

// A coder of a storage method: encodes (encode 1) or decodes the data into a
// new movable block of *size bytes at most (encode) or exactly (decode);
// *size becomes the produced length. 0 or an error; the block is the
// caller's.
using UnpackCoder = int16_t (*)(const uint8_t* data, int32_t data_size, uint8_t** out,
                                int32_t* size, int16_t encode);
// The coder of a method: null for 1 (stored as it is) and unknown methods.
UnpackCoder unpack_coder(int16_t method);
