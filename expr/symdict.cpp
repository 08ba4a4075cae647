#include "expr/symdict.h"

#include <cstring>

#include "core/bytes.h"
#include "core/err.h"
#include "core/strl.h"
#include "win/kernel/ansi.h"

namespace {

const SymbolTableOps kOps = {symdict_table_delete};

SymbolTable program_table;
bool program_table_made = false;

// Compares the stored name at the entry's offset with the key, case-blind,
// reading at most 256 bytes of the name.
int16_t symdict_match(const char* key, const void* value, int32_t, void* context) {
  auto* pool = static_cast<TextPool*>(context);
  char name[SYMDICT_MAX_NAME + 2];
  tp_get_string(pool, static_cast<int32_t>(le32_get(static_cast<const uint8_t*>(value))), name,
                sizeof name);
  return win::lstrcmpi(key, name) == 0;
}

void construct_hash(SymbolTable* table) {
  htab_construct(&table->hash, 4, SYMDICT_BUCKETS, &table->pool, symdict_match);
}

bool is_letter_byte(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  // Letters of the Windows code page above ASCII.
  if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F ||
      c == 0xAA || c == 0xB5 || c == 0xBA)
    return true;
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

// Bytes of the identifier at the start of the text: a letter or "_", then
// letters, digits and "_"; a double-byte character counts as a letter.
int ident_length(const char* text) {
  int n = 0;
  for (;;) {
    auto c = static_cast<uint8_t>(text[n]);
    if (c == 0) break;
    if (!strl_is_single_byte(text + n)) {
      n += 2;
      continue;
    }
    if (is_letter_byte(c) || (n > 0 && c >= '0' && c <= '9')) {
      ++n;
      continue;
    }
    break;
  }
  return n;
}

// Entries of the hash table, as it counts them.
int32_t entry_count(const HashTable* hash) {
  int32_t n = 0, size = 0;
  while (htab_check_index(hash, n + 1, &size)) ++n;
  return n;
}

}  // namespace

void symdict_table_ctor(SymbolTable* table) {
  table->ops = &kOps;
  construct_hash(table);
  table->pool = TextPool{};
}

int16_t symdict_table_create(SymbolTable* table) {
  symdict_table_ctor(table);
  // The hash block is made with the first name.
  return tp_create(&table->pool, nullptr) ? 0 : ERR_NO_MEMORY;
}

void symdict_table_dtor(SymbolTable* table) {
  htab_destroy(&table->hash);
  construct_hash(table);
  tp_free(&table->pool);
}

void symdict_table_delete(SymbolTable* table, uint16_t flags) {
  symdict_table_dtor(table);
  if (flags & 1) delete table;
}

int32_t symdict_find(SymbolTable* table, const char* name) {
  if (!table || !name || !table->hash.match) return 0;
  int32_t index = 0;
  return htab_find(&table->hash, name, 0, &index) ? index : 0;
}

int32_t symdict_add(SymbolTable* table, const char* name) {
  if (!table || !name || !table->hash.match) return 0;
  int32_t id = symdict_find(table, name);
  if (id) return id;
  int32_t offset = tp_add_string(&table->pool, name, 0);
  if (!offset) return 0;
  uint8_t value[4];
  le32_put(value, static_cast<uint32_t>(offset));
  int32_t index = 0;
  if (htab_add(&table->hash, name, value, 0, &index) != 0) return 0;
  return index;
}

int16_t symdict_get_name(SymbolTable* table, int32_t id, char* buffer, int32_t size) {
  if (!table || size < 1) return 0;
  uint8_t value[4];
  if (!htab_get_value(&table->hash, id, value)) return 0;
  tp_get_string(&table->pool, static_cast<int32_t>(le32_get(value)), buffer, size);
  return 1;
}

void symdict_get_state(SymbolTable* table, MemBlockRef* hash_block, int32_t* hash_size,
                       MemBlockRef* text_block, int32_t* text_size) {
  *hash_block = nullptr;
  *hash_size = 0;
  *text_block = nullptr;
  *text_size = 0;
  if (!table->hash.block) return;
  htab_detach(&table->hash, hash_block, hash_size);
  construct_hash(table);
  *text_size = tp_used(&table->pool);
  *text_block = tp_detach(&table->pool);
}

int16_t symdict_set_state(SymbolTable* table, MemBlockRef hash_block, int32_t hash_size,
                          MemBlockRef text_block) {
  if (!hash_block || !text_block || tp_check_block(text_block) != 0 ||
      hash_size > mem_size(hash_block))
    return ERR_FILE_DAMAGED;
  TextPool pool{};
  if (!tp_attach(&pool, text_block)) return ERR_FILE_DAMAGED;
  SymbolTable incoming;
  incoming.ops = &kOps;
  incoming.pool = pool;
  htab_construct(&incoming.hash, 4, SYMDICT_BUCKETS, &table->pool, symdict_match);
  if (!htab_attach(&incoming.hash, hash_block)) return ERR_FILE_DAMAGED;
  // Every entry must name a whole text of the pool it comes with.
  const int32_t used = tp_used(&pool);
  tp_lock(&pool);
  const uint8_t* texts = pool.address;
  const int32_t count = entry_count(&incoming.hash);
  for (int32_t id = 1; id <= count; ++id) {
    uint8_t value[4];
    htab_get_value(&incoming.hash, id, value);
    const uint32_t offset = le32_get(value);
    if (offset < TP_HEADER_SIZE || offset >= static_cast<uint32_t>(used) ||
        !std::memchr(texts + offset, 0, used - offset)) {
      MemBlockRef block = nullptr;
      int32_t size = 0;
      htab_detach(&incoming.hash, &block, &size);
      tp_unlock(&pool);
      return ERR_FILE_DAMAGED;
    }
  }
  tp_unlock(&pool);
  symdict_table_dtor(table);
  table->hash = incoming.hash;
  table->pool = pool;
  table->hash.match_context = &table->pool;
  return 0;
}

int16_t symdict_init() {
  if (program_table_made) return 0;
  int16_t result = symdict_table_create(&program_table);
  if (result == 0) program_table_made = true;
  return result;
}

void symdict_term() {
  if (!program_table_made) return;
  symdict_table_delete(&program_table, 0);
  program_table_made = false;
}

int32_t symdict_intern(const char* name, int16_t cut) {
  if (!program_table_made || !name || !*name) return 0;
  char copy[SYMDICT_MAX_NAME + 1];
  int n = cut ? ident_length(name) : static_cast<int>(std::strlen(name));
  if (n == 0) return 0;
  if (n > SYMDICT_MAX_NAME) n = strl_fit_bytes(name, SYMDICT_MAX_NAME);
  std::memcpy(copy, name, n);
  copy[n] = 0;
  return symdict_add(&program_table, copy);
}

int16_t symdict_name(int32_t id, char* buffer, int32_t size) {
  if (!program_table_made) return 0;
  return symdict_get_name(&program_table, id, buffer, size);
}
