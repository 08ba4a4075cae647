/*
 * Translates high characters through two 256-byte tables, one for each direction between the two
 * platforms. cm_init builds the shared map with identity tables, which cm_load then fills from a
 * world's record and cm_parse_map from parsed number pairs. The translating functions pick a table
 * with cm_table_for and walk the text with cm_each_high, rewriting bytes in place, so lengths do
 * not change. CM_FLAG_FILLED records that the tables may differ from identity and must be put back
 * before another load.
 */
#include "core/world/cm.h"

#include <cstring>
#include <new>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "win/kernel/ansi.h"

CharMap* cm_global = nullptr;

namespace {

void cm_identity(uint8_t* table) {
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
}

// Calls `each` for every single-byte character of 0x80 and above; a
// double-byte character is stepped over whole.
template <typename Each>
void cm_each_high(char* p, const char* end, Each each) {
  // Double-byte characters must be skipped whole: their trail byte can be 0x80 or above and would
  // otherwise be taken for a character of its own.
  const bool dbcs = strl_is_dbcs_system();
  while (end ? p < end : *p != 0) {
    auto c = static_cast<uint8_t>(*p);
    if (dbcs && win::IsDBCSLeadByte(c)) {
      // A lead byte that ends the text counts as one byte, so the walk does not step past the NUL
      // or the end.
      p += (end ? p + 1 < end : p[1] != 0) ? 2 : 1;
      continue;
    }
    if (c >= 0x80) each(p);
    ++p;
  }
}

}  // namespace

CharMap::~CharMap() {
  mem_free(table[0]);
  mem_free(table[1]);
}

// Drops any earlier map first, so pointers to it or its tables go stale. The new one is published
// only once both tables exist; after a failure cm_global stays null.
int16_t cm_init() {
  cm_term();
  auto* cm = new (std::nothrow) CharMap();
  if (!cm) return ERR_NO_MEMORY;
  for (auto& t : cm->table) {
    t = mem_alloc(256, MEM_MOVABLE);
    if (!t) {
      delete cm;
      return ERR_NO_MEMORY;
    }
    cm_identity(t);
  }
  cm->flags = CM_FLAG_CREATED;
  // The default 0xE8 is 0x08 + 0x20 + 0x40 + 0x80, so all four options are on; a double-byte
  // system starts with none.
  cm->options = strl_is_dbcs_system() ? 0 : CM_OPT_DEFAULT;
  cm_global = cm;
  return ERR_NONE;
}

void cm_term() {
  delete cm_global;
  cm_global = nullptr;
}

int16_t cm_load(int16_t world, CharMap* cm) {
  if (!cm) return 0;
  int32_t options = 0;
  // The options are the current piece's, whichever world the map is for.
  const int16_t piece_world = piece_context_world();
  if (piece_world && nd_group_get_long(nd_make_id(piece_world, 1), ND_PROP_CHARMAP, &options)) {
    // The low three bits of the stored value are dropped: 0xEF becomes 0xE8.
    cm->options = static_cast<uint32_t>(options) & ~7u;
  } else {
    cm->options = strl_is_dbcs_system() ? 0 : CM_OPT_DEFAULT;
  }
  uint16_t number = nd_header_word(world, ND_HDR_CHARMAP);
  for (int i = 0; i < 2; ++i) {
    if (!cm->table[i]) continue;
    // Without this, a world that has no map record would keep the mappings of the one loaded
    // before.
    if (cm->flags & CM_FLAG_FILLED) cm_identity(cm->table[i]);
    if (!number) continue;
    uint8_t stored[256];
    // Item 200 fills table 0 and item 201 table 1. Only the upper 128 bytes are taken, so codes
    // below 0x80 stay identity; an item that does not yield all 256 bytes leaves its table as it
    // was.
    if (fg_get_block(rm_make_id(world, static_cast<int16_t>(number)),
                     static_cast<uint16_t>(CM_ITEM_TABLE0 + i), stored, 256) == 256)
      std::memcpy(cm->table[i] + 128, stored + 128, 128);
  }
  cm->flags |= CM_FLAG_FILLED;
  return 0;
}

int16_t cm_reset(CharMap* cm) {
  if (!cm || !cm->table[0] || !cm->table[1]) return ERR_NO_MEMORY;
  if (cm->flags & CM_FLAG_FILLED) {
    cm_identity(cm->table[0]);
    cm_identity(cm->table[1]);
    cm->flags &= static_cast<uint16_t>(~CM_FLAG_FILLED);
  }
  return 0;
}

// Equal or unknown platforms give null, which the callers take as nothing to translate.
uint8_t* cm_table_for(int16_t from, int16_t to, CharMap* cm) {
  if (!cm) return nullptr;
  if (from == CM_PLATFORM_MAC && to == CM_PLATFORM_WINDOWS) return cm->table[0];
  if (from == CM_PLATFORM_WINDOWS && to == CM_PLATFORM_MAC) return cm->table[1];
  return nullptr;
}

int16_t cm_opt_texts(const CharMap* cm) { return cm && (cm->options & CM_OPT_TEXTS) ? 1 : 0; }
int16_t cm_opt_comments(const CharMap* cm) { return cm && (cm->options & CM_OPT_COMMENTS) ? 1 : 0; }
int16_t cm_opt_strings(const CharMap* cm) { return cm && (cm->options & CM_OPT_STRINGS) ? 1 : 0; }
int16_t cm_opt_hypertext(const CharMap* cm) {
  return cm && (cm->options & CM_OPT_HYPERTEXT) ? 1 : 0;
}

int16_t cm_has_high_chars(const char* text) {
  if (!text) return 0;
  int16_t found = 0;
  // The cast only satisfies the shared walker; this callback does not write to the text.
  cm_each_high(const_cast<char*>(text), nullptr, [&](char*) { found = 1; });
  return found;
}

int16_t cm_has_high_chars_n(const char* buffer, int32_t count) {
  if (!buffer || count <= 0) return 0;
  int16_t found = 0;
  cm_each_high(const_cast<char*>(buffer), buffer + count, [&](char*) { found = 1; });
  return found;
}

void cm_translate(char* text, int16_t from, int16_t to, CharMap* cm) {
  uint8_t* table = cm_table_for(from, to, cm);
  if (!table || !text) return;
  cm_each_high(text, nullptr,
               [&](char* p) { *p = static_cast<char>(table[static_cast<uint8_t>(*p)]); });
}

void cm_translate_n(char* buffer, int32_t count, int16_t from, int16_t to, CharMap* cm) {
  uint8_t* table = cm_table_for(from, to, cm);
  if (!table || !buffer || count <= 0) return;
  cm_each_high(buffer, buffer + count,
               [&](char* p) { *p = static_cast<char>(table[static_cast<uint8_t>(*p)]); });
}

void cm_translate_huge(char* text, int16_t from, int16_t to, CharMap* cm) {
  cm_translate(text, from, to, cm);
}

void cm_translate_pool_string(TextPool* pool, int32_t offset, int16_t from, int16_t to,
                              CharMap* cm) {
  if (!pool || !pool->block) return;
  int32_t used = tp_used(pool);
  // Offsets inside the pool's header or beyond its used part are refused.
  if (offset < TP_HEADER_SIZE || offset >= used) return;
  // Bounded by the used part: a stored text without its NUL stops there.
  cm_translate_n(reinterpret_cast<char*>(pool->block) + offset,
                 static_cast<int32_t>(strnlen(reinterpret_cast<char*>(pool->block) + offset,
                                              static_cast<size_t>(used - offset))),
                 from, to, cm);
}

int16_t cm_parse_map(CmMapParser* parser, int16_t platform, int16_t* status, CharMap* cm) {
  *status = 1;
  int16_t t = parser->next();
  int16_t named = t == CM_TOKEN_MAC ? CM_PLATFORM_MAC : t == CM_TOKEN_WIN ? CM_PLATFORM_WINDOWS : 0;
  // The section must name the other platform: with Windows as the source, only a Macintosh heading
  // followed by a colon is accepted, and its pairs go to table 1.
  if (!named || parser->next() != CM_TOKEN_COLON || named == platform) return 0;
  uint8_t* table = cm_table_for(platform, named, cm);
  if (!table) return 0;
  *status = 0;
  bool broken = false;
  for (;;) {
    t = parser->next();
    if (t != CM_TOKEN_NUMBER) break;
    int32_t from = parser->number();
    if ((t = parser->next()) != CM_TOKEN_ARROW || (t = parser->next()) != CM_TOKEN_NUMBER) {
      broken = true;
      break;
    }
    int32_t to = parser->number();
    // The file is outside input: only the high half maps, and only to bytes.
    if (from < 0x80 || from > 0xFF || to < 0 || to > 0xFF) {
      *status = 1;
      // A bad pair marks the section but does not end it: 200 -> 300 is skipped and the pairs
      // after it still apply.
      continue;
    }
    table[from] = static_cast<uint8_t>(to);
  }
  parser->unget();
  // Pairs read before a syntax error stay in the table, so status 1 does not mean that nothing
  // changed.
  if (broken || (t != CM_TOKEN_END_OF_LINE && t != CM_TOKEN_END_OF_FILE)) *status = 1;
  cm->flags |= CM_FLAG_FILLED;
  return 0;
}
