// Chunk: one large data item kept as several records of the record store,
// described by a LongIdSet: item 1 is a header whose high word is the
// record-store slot of the pieces, items 2 .. n the record numbers of pieces
// 1 .. n - 1 in that slot. Every operation takes a null chunk and then
// answers 0.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// What chunks use of the record store, by RecordId (slot << 16 | record
// number).
struct ChunkRecordSource {
  // The record's data, loaded and locked once more; null when missing.
  uint8_t* (*load)(void* context, uint32_t record_id);
  // One lock less, or every lock when `all` is nonzero.
  void (*release)(void* context, uint32_t record_id, int16_t all);
  // The record's size; 0 when missing.
  int32_t (*size)(void* context, uint32_t record_id);
  // Drops the record from memory when it is there unlocked.
  int16_t (*purge)(void* context, uint32_t record_id);
  void* context;
};

// The record store installs itself here; null (the default) makes every
// piece missing.
void chunk_set_record_source(const ChunkRecordSource* source);

uint32_t chunk_header(MemBlockRef chunk);
int16_t chunk_set_header(MemBlockRef chunk, uint32_t header);
uint16_t chunk_slot(MemBlockRef chunk);
int16_t chunk_piece_count(MemBlockRef chunk);  // count - 1, 0 for an empty list
int32_t chunk_list_bytes(MemBlockRef chunk);
// The size of piece i's record; 0 for i = 0 or a missing piece.
int32_t chunk_piece_size(MemBlockRef chunk, int16_t i);
// Piece i's data, loaded and locked; null when missing.
uint8_t* chunk_lock_piece(MemBlockRef chunk, int16_t i);
void chunk_unlock_piece(MemBlockRef chunk, int16_t i);
// Drops every piece's record from memory.
void chunk_free_pieces(MemBlockRef chunk);
// Frees the list block only.
void chunk_free_list(MemBlockRef chunk);
