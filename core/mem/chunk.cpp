/*
 * Turns a chunk's piece numbers into record ids and passes each load, size, release or purge to
 * the callbacks held in one file-wide source. Slot and record numbers come from the chunk's own
 * list, so that list must outlive any work on its pieces.
 */
#include "core/mem/chunk.h"

#include "core/mem/set.h"

namespace {

ChunkRecordSource source{};

// The record of piece i, 0 when there is none.
uint32_t piece_record(MemBlockRef chunk, int16_t i) {
  // The count includes the header item: with a count of 4, pieces 1 to 3 exist and piece 3 is item
  // 4.
  if (!chunk || i <= 0 || i >= set_count(chunk)) return 0;
  uint32_t slot = chunk_slot(chunk);
  uint32_t number = lset_get(chunk, static_cast<int16_t>(i + 1)) & 0xFFFF;
  // Slot 2 and record 5 give 0x20005; the mask above keeps an item's high word out of the slot.
  return slot << 16 | number;
}

}  // namespace

void chunk_set_record_source(const ChunkRecordSource* s) { source = s ? *s : ChunkRecordSource{}; }

uint32_t chunk_header(MemBlockRef chunk) { return lset_get(chunk, 1); }

int16_t chunk_set_header(MemBlockRef chunk, uint32_t header) {
  return chunk ? lset_put(chunk, 1, header) : 0;
}

uint16_t chunk_slot(MemBlockRef chunk) { return static_cast<uint16_t>(chunk_header(chunk) >> 16); }

int16_t chunk_piece_count(MemBlockRef chunk) {
  int16_t n = set_count(chunk);
  return n > 0 ? static_cast<int16_t>(n - 1) : 0;
}

int32_t chunk_list_bytes(MemBlockRef chunk) { return chunk ? lset_bytes(chunk) : 0; }

int32_t chunk_piece_size(MemBlockRef chunk, int16_t i) {
  uint32_t id = piece_record(chunk, i);
  return id && source.size ? source.size(source.context, id) : 0;
}

uint8_t* chunk_lock_piece(MemBlockRef chunk, int16_t i) {
  uint32_t id = piece_record(chunk, i);
  return id && source.load ? source.load(source.context, id) : nullptr;
}

void chunk_unlock_piece(MemBlockRef chunk, int16_t i) {
  uint32_t id = piece_record(chunk, i);
  // The 0 drops a single lock, so each successful chunk_lock_piece needs its own unlock.
  if (id && source.release) source.release(source.context, id, 0);
}

void chunk_free_pieces(MemBlockRef chunk) {
  if (!source.purge) return;
  for (int16_t i = 1; i <= chunk_piece_count(chunk); ++i) {
    if (uint32_t id = piece_record(chunk, i)) source.purge(source.context, id);
  }
}

void chunk_free_list(MemBlockRef chunk) { mem_free(chunk); }
