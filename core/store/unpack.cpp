#include "core/store/unpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/mem/err.h"
#include "core/mem/mem.h"

namespace {

MemBlockRef in_window = nullptr;
MemBlockRef out_window = nullptr;

z_stream new_stream() {
  z_stream z{};
  z.zalloc = [](voidpf opaque, uInt items, uInt size) { return unpack_alloc(opaque, items, size); };
  z.zfree = [](voidpf opaque, voidpf block) { unpack_free(opaque, block); };
  return z;
}

// One inflate state for every record, made ready for the next stream by
// inflateReset: its tables and its 32 KB history window are taken once, at
// unpack_init, not again for each record.
z_stream inflater{};
bool inflater_ready = false;

bool inflater_start() {
  if (inflater_ready) return true;
  inflater = new_stream();
  if (inflateInit(&inflater) != Z_OK) return false;
  inflater_ready = true;
  // zlib takes its window when a call ends with output made and the stream
  // not yet over: a stream of one byte, fed without its 4-byte check first,
  // takes it now, so that loading a record takes no block that outlives it.
  static const uint8_t kOneByte[] = {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
  uint8_t byte = 0;
  inflater.next_in = const_cast<uint8_t*>(kOneByte);
  inflater.avail_in = sizeof kOneByte - 4;
  inflater.next_out = &byte;
  inflater.avail_out = 1;
  if (inflate(&inflater, Z_NO_FLUSH) == Z_OK) {
    inflater.avail_in = 4;
    if (inflate(&inflater, Z_NO_FLUSH) == Z_STREAM_END) return true;
  }
  inflateEnd(&inflater);
  inflater_ready = false;
  return false;
}

void inflater_end() {
  if (inflater_ready) inflateEnd(&inflater);
  inflater_ready = false;
}

int16_t zlib_coder(const uint8_t* data, int32_t data_size, uint8_t** out, int32_t* size,
                   int16_t encode) {
  *out = nullptr;
  MemBlockRef block = mem_alloc(std::max(*size, 1), MEM_MOVABLE);
  if (!block) return ERR_NO_MEMORY;
  int16_t rc = encode ? unpack_deflate(1, data, data_size, block, size)
                      : unpack_inflate(1, data, data_size, block, *size);
  if (rc) {
    mem_free(block);
    return rc;
  }
  *out = block;
  return ERR_NONE;
}

}  // namespace

int16_t unpack_init() {
  if (!in_window) in_window = mem_alloc(UNPACK_WINDOW, MEM_MOVABLE);
  if (!out_window) out_window = mem_alloc(UNPACK_WINDOW, MEM_MOVABLE);
  return in_window && out_window && inflater_start() ? 1 : 0;
}

void unpack_term() {
  inflater_end();
  mem_free(in_window);
  mem_free(out_window);
  in_window = out_window = nullptr;
}

void* unpack_alloc(void*, unsigned items, unsigned size) {
  uint64_t bytes = uint64_t{items} * size;
  if (bytes > INT32_MAX) return nullptr;
  return mem_alloc(static_cast<int32_t>(bytes), MEM_MOVABLE | MEM_ZEROINIT);
}

void unpack_free(void*, void* block) { mem_free(static_cast<MemBlockRef>(block)); }

int16_t unpack_inflate(int16_t method, const uint8_t* source, int32_t source_length,
                       uint8_t* destination, int32_t expected) {
  // A state that could not be had at start-up is asked for again.
  if (!in_window || !out_window || !inflater_start()) return ERR_NO_MEMORY;
  if (method != 1 || source_length < 0 || expected < 0) return ERR_FILE_DAMAGED;
  z_stream& z = inflater;
  if (inflateReset(&z) != Z_OK) return ERR_NO_MEMORY;
  int32_t fed = 0, produced = 0;
  int16_t rc = ERR_NONE;
  bool ended = false;
  while (!ended) {
    if (z.avail_in == 0) {
      int32_t piece = std::min(UNPACK_WINDOW, source_length - fed);
      if (piece <= 0) {
        rc = ERR_FILE_DAMAGED;  // the stream stops short of its end
        break;
      }
      std::memcpy(in_window, source + fed, static_cast<size_t>(piece));
      fed += piece;
      z.next_in = in_window;
      z.avail_in = static_cast<uInt>(piece);
    }
    z.next_out = out_window;
    z.avail_out = UNPACK_WINDOW;
    int zrc = inflate(&z, Z_NO_FLUSH);
    int32_t got = UNPACK_WINDOW - static_cast<int32_t>(z.avail_out);
    if (zrc == Z_MEM_ERROR) {
      rc = ERR_NO_MEMORY;
      break;
    }
    // No progress for want of input: feed more (or find the stream cut).
    bool starved = zrc == Z_BUF_ERROR && z.avail_in == 0;
    if (zrc != Z_OK && zrc != Z_STREAM_END && !starved) {
      rc = ERR_FILE_DAMAGED;
      break;
    }
    // A damaged record must not overflow its block.
    if (got > expected - produced) {
      rc = ERR_FILE_DAMAGED;
      break;
    }
    std::memcpy(destination + produced, out_window, static_cast<size_t>(got));
    produced += got;
    ended = zrc == Z_STREAM_END;
  }
  if (rc == ERR_NONE && produced != expected) rc = ERR_FILE_DAMAGED;
  return rc;
}

int16_t unpack_deflate(int16_t method, const uint8_t* source, int32_t source_length,
                       uint8_t* destination, int32_t* length) {
  if (!in_window || !out_window) return ERR_NO_MEMORY;
  if (method != 1 || !length || source_length < 0) return ERR_FILE_DAMAGED;
  const int32_t capacity = *length;
  z_stream z = new_stream();
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return ERR_NO_MEMORY;
  int32_t fed = 0, produced = 0;
  int16_t rc = ERR_NONE;
  int zrc = Z_OK;
  while (zrc != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < source_length) {
      int32_t piece = std::min(UNPACK_WINDOW, source_length - fed);
      std::memcpy(in_window, source + fed, static_cast<size_t>(piece));
      fed += piece;
      z.next_in = in_window;
      z.avail_in = static_cast<uInt>(piece);
    }
    int flush = fed >= source_length ? Z_FINISH : Z_NO_FLUSH;
    z.next_out = out_window;
    z.avail_out = UNPACK_WINDOW;
    zrc = deflate(&z, flush);
    if (zrc == Z_MEM_ERROR) {
      rc = ERR_NO_MEMORY;
      break;
    }
    if (zrc == Z_STREAM_ERROR) {
      rc = ERR_FILE_DAMAGED;
      break;
    }
    int32_t got = UNPACK_WINDOW - static_cast<int32_t>(z.avail_out);
    if (got > capacity - produced) {
      rc = ERR_FILE_DAMAGED;  // no room: not worth compressing
      break;
    }
    std::memcpy(destination + produced, out_window, static_cast<size_t>(got));
    produced += got;
  }
  deflateEnd(&z);
  if (rc == ERR_NONE) *length = produced;
  return rc;
}

UnpackCoder unpack_coder(int16_t method) { return method == 2 ? zlib_coder : nullptr; }
