// Symbols: the named constants "#name" of the language. A SymbolTable
// interns names without regard to case and hands out ids 1, 2, 3 ... in the
// order of first interning (0 is no symbol); the first spelling is the one
// kept. One table serves the program; the variable store builds private ones
// to save and restore symbols with the user records.
#pragma once
#include <cstdint>

#include "core/mem/htab.h"
#include "core/mem/mem.h"
#include "core/mem/tp.h"

struct SymbolTable;
struct SymbolTableOps {
  void (*destroy)(SymbolTable* table, uint16_t flags);  // symdict_table_delete
};

// Hash table entries hold the 4-byte offset of the name in the text pool.
struct SymbolTable {
  const SymbolTableOps* ops;
  HashTable hash;
  TextPool pool;
};

constexpr int32_t SYMDICT_BUCKETS = 512;
constexpr int32_t SYMDICT_MAX_NAME = 255;

void symdict_table_ctor(SymbolTable* table);
// 0, or ERR_NO_MEMORY (whatever was made is freed again).
int16_t symdict_table_create(SymbolTable* table);
void symdict_table_dtor(SymbolTable* table);
// As the destructor; bit 0 of the flags also frees a table made with new.
void symdict_table_delete(SymbolTable* table, uint16_t flags);
int32_t symdict_find(SymbolTable* table, const char* name);
// The name's id, added when absent; 0 when memory ran out.
int32_t symdict_add(SymbolTable* table, const char* name);
// 1 with the name (cut to size with its NUL), 0 when the id is no entry.
int16_t symdict_get_name(SymbolTable* table, int32_t id, char* buffer, int32_t size);
// Hands over the two blocks for saving; the table holds nothing afterwards.
// All four outputs are 0 when the table has no hash block.
void symdict_get_state(SymbolTable* table, MemBlockRef* hash_block, int32_t* hash_size,
                       MemBlockRef* text_block, int32_t* text_size);
// 0, or ERR_FILE_DAMAGED: replaces the contents by saved blocks, which the
// table takes over. Refused, the table and both blocks unchanged, when
// either block is damaged or an entry names no text of the pool (or with
// ERR_NO_MEMORY when the hash block cannot be copied to be checked).
int16_t symdict_set_state(SymbolTable* table, MemBlockRef hash_block, int32_t hash_size,
                          MemBlockRef text_block);

// The program's table.
// 0, or ERR_NO_MEMORY; a second call does nothing.
int16_t symdict_init();
void symdict_term();
// The id of the name, added when absent; 0 for no name, an empty one, or no
// table. With cut the name ends at the first character that cannot belong to
// an identifier, and one that does not start with a letter or "_" gives 0.
int32_t symdict_intern(const char* name, int16_t cut);
// 1 with the name, 0 when the id is no entry or there is no table.
int16_t symdict_name(int32_t id, char* buffer, int32_t size);
