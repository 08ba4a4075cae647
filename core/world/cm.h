// Character maps: the translation of single-byte characters 0x80..0xFF
// between the Windows (platform 1) and Macintosh (platform 2) character
// sets. One object for the program; its tables come from the piece (the
// character-map record named by the world header, items 200 and 201) or
// from the font-map file, its options from item 62 of the piece's root icon.
#pragma once
#include <cstdint>

#include "core/mem/tp.h"

inline constexpr int16_t CM_PLATFORM_WINDOWS = 1;
inline constexpr int16_t CM_PLATFORM_MAC = 2;

inline constexpr uint16_t CM_FLAG_CREATED = 0x01;
inline constexpr uint16_t CM_FLAG_FILLED = 0x02;
inline constexpr uint32_t CM_OPT_TEXTS = 0x08;
inline constexpr uint32_t CM_OPT_COMMENTS = 0x20;
inline constexpr uint32_t CM_OPT_STRINGS = 0x40;
inline constexpr uint32_t CM_OPT_HYPERTEXT = 0x80;
inline constexpr uint32_t CM_OPT_DEFAULT = 0xE8;
inline constexpr uint16_t CM_ITEM_TABLE0 = 200;  // Macintosh to Windows
inline constexpr int16_t CM_KIND_RECORD = 17;    // a field group whose items are kept as stored

class CharMap {
 public:
  virtual ~CharMap();
  uint8_t* table[2] = {};  // 0 Macintosh to Windows, 1 Windows to Macintosh
  uint16_t flags = 0;
  uint32_t options = 0;
};

extern CharMap* cm_global;

int16_t cm_init();  // 0, or 12
void cm_term();
int16_t cm_load(int16_t world, CharMap* cm);
int16_t cm_reset(CharMap* cm);
uint8_t* cm_table_for(int16_t from, int16_t to, CharMap* cm);
int16_t cm_opt_texts(const CharMap* cm);
int16_t cm_opt_comments(const CharMap* cm);
int16_t cm_opt_strings(const CharMap* cm);
int16_t cm_opt_hypertext(const CharMap* cm);
int16_t cm_has_high_chars(const char* text);
int16_t cm_has_high_chars_n(const char* buffer, int32_t count);
void cm_translate(char* text, int16_t from, int16_t to, CharMap* cm);
void cm_translate_n(char* buffer, int32_t count, int16_t from, int16_t to, CharMap* cm);
void cm_translate_huge(char* text, int16_t from, int16_t to, CharMap* cm);
void cm_translate_pool_string(TextPool* pool, int32_t offset, int16_t from, int16_t to,
                              CharMap* cm);

// The tokens of the font-map file that a character-map section reads; the
// font map's tokenizer supplies them.
enum CmToken : int16_t {
  CM_TOKEN_MAC = 6,
  CM_TOKEN_WIN = 7,
  CM_TOKEN_END_OF_LINE = 12,
  CM_TOKEN_COLON = 14,
  CM_TOKEN_ARROW = 15,
  CM_TOKEN_NUMBER = 17,
  CM_TOKEN_END_OF_FILE = 18,
};
class CmMapParser {
 public:
  virtual ~CmMapParser() = default;
  virtual int16_t next() = 0;          // the next token's kind
  virtual int32_t number() const = 0;  // the value of the last number token
  virtual void unget() = 0;            // the last token is read again next
};
// Reads the pairs of a section whose pairs come from `platform`; status 0
// when the section was whole, 1 on a syntax problem or a code out of range.
// The token that ends the pairs is left for the font-map reader.
int16_t cm_parse_map(CmMapParser* parser, int16_t platform, int16_t* status, CharMap* cm);
