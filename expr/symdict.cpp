#include "expr/symdict.h"

#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"
#include "core/text/strl.h"
#include "expr/evscan.h"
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

// Bucket folding: "A".."Z" to "a".."z", so an ASCII name lands where
// hash_string_nocase puts it and saved tables keep their layout, and the
// other letters of the code page to their lower case too, so a name's bucket
// folds as its match does.
struct FoldTable {
  uint8_t to[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c)
      to[c] = static_cast<uint8_t>(win::AnsiLower(static_cast<char>(c)));
  }
};

// The hash of the folded name, over the bytes the match reads.
uint32_t symdict_hash(HashTable*, const char* key, int16_t) {
  static const FoldTable fold;
  char folded[SYMDICT_MAX_NAME + 2];
  int n = 0;
  for (; key && key[n] && n < SYMDICT_MAX_NAME + 1; ++n)
    folded[n] = static_cast<char>(fold.to[static_cast<uint8_t>(key[n])]);
  folded[n] = 0;
  return hash_string(folded);
}

const HtabOps kHashOps = {symdict_hash};

void construct_hash(HashTable* hash, void* context) {
  htab_construct(hash, 4, SYMDICT_BUCKETS, context, symdict_match);
  hash->ops = &kHashOps;
}

void construct_hash(SymbolTable* table) { construct_hash(&table->hash, &table->pool); }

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
  construct_hash(&incoming.hash, &table->pool);
  // Attaching converts the block in place: a copy is attached, so that a
  // refused block stays as the caller gave it.
  MemBlockRef copy = mem_dup(hash_block);
  if (!copy) return ERR_NO_MEMORY;
  if (!htab_attach(&incoming.hash, copy)) {
    mem_free(copy);
    return ERR_FILE_DAMAGED;
  }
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
      htab_detach(&incoming.hash, nullptr, nullptr);  // frees the copy
      tp_unlock(&pool);
      return ERR_FILE_DAMAGED;
    }
  }
  tp_unlock(&pool);
  mem_free(hash_block);  // taken over, as its copy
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
  int n = cut ? ev_scan_ident_length(name) : static_cast<int>(std::strlen(name));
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
