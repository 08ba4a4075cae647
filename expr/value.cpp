/*
 * Builds, reads, converts, compares, copies and frees the 16-byte values of the expression
 * language. The setters overwrite a value without releasing it, so whatever it owned must go
 * through ev_free_value first; the converters do this themselves, building the result aside before
 * they release the source. ev_convert leads through ev_convert_fmt to convert_scalar or, when a
 * list type is on either side, to ev_convert_object. Texts are read through TextLock, which also
 * reaches those held in records, while ev_string_address finds only those in the value itself or
 * in a global block. Conversions that run out of memory report it through ev_error_word.
 */
#include "expr/value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "engine/services.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/symdict.h"
#include "win/kernel/global.h"

// The code here only sets this word and does not return it to 0, so an error stays visible after
// later conversions that succeed.
int16_t ev_error_word = 0;

namespace {

// The text field is bytes 8-15 of the value, which leaves room for 7 characters and the NUL.
constexpr int kInlineMax = 8;        // bytes of an inline text with its NUL
constexpr int kFilterSize = 50;      // the numeric filter's work buffer
// Buffers for such a text take two bytes more, for the "#" and the NUL.
constexpr int kSymbolTextMax = 130;  // characters of a symbol's name as text

// Reads a string's text for the time of its life.
class TextLock {
 public:
  // A null text is replaced by "", so users of the lock need no null test. The value must outlive
  // the lock, because the destructor unlocks through the same pointer.
  explicit TextLock(const Value* value) : value_(value), text_(exvar_lock_data(value)) {
    if (!text_) text_ = "";
  }
  ~TextLock() { exvar_unlock_data(value_); }
  // A copy would unlock the same value a second time.
  TextLock(const TextLock&) = delete;
  TextLock& operator=(const TextLock&) = delete;
  const char* text() const { return text_; }

 private:
  const Value* value_;
  const char* text_;
};

// The offset counts from the start of the value, not of the payload, so payload[0] is at offset 2.
void put_u16(Value* value, int offset, uint16_t v) {
  le16_put(reinterpret_cast<uint8_t*>(value) + offset, v);
}
uint16_t get_u16(const Value* value, int offset) {
  return le16_get(reinterpret_cast<const uint8_t*>(value) + offset);
}

// "#" and the symbol's name.
void symbol_text(int32_t id, char* out) {
  // The caller's buffer needs kSymbolTextMax + 2 bytes. An id without a name gives "#" alone.
  out[0] = '#';
  if (!symdict_name(id, out + 1, kSymbolTextMax + 1)) out[1] = 0;
}

// The decimal integer at the start of a filtered text: sign, digits; wraps.
int32_t parse_int(const char* text) {
  // The digits are summed unsigned, so a number that is too large wraps instead of overflowing a
  // signed integer: "4294967297" gives 1. Reading stops at the first other character, so "12.7"
  // gives 12.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10 + static_cast<uint32_t>(*text - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// The decimal real at the start of a filtered text: sign, digits, "." digits.
double parse_real(const char* text) {
  // Only the sign, the digits and one point are copied, so strtod sees no exponent or hexadecimal
  // form: "1e5" reads as 1. Without digits the answer is 0.
  char number[kFilterSize + 2];
  int n = 0;
  const char* p = text;
  if (*p == '+' || *p == '-') number[n++] = *p++;
  while (*p >= '0' && *p <= '9') number[n++] = *p++;
  if (*p == '.') {
    number[n++] = *p++;
    while (*p >= '0' && *p <= '9') number[n++] = *p++;
  }
  number[n] = 0;
  return std::strtod(number, nullptr);
}

// Steps by whole characters, so that the second byte of a double-byte character is not taken for a
// decimal sign.
bool holds_decimal_char(const char* text) {
  for (const char* p = text; *p; p += strl_is_single_byte(p) ? 1 : 2) {
    if (strl_has_char(p, intl_decimal_set)) return true;
    // A lead byte right before the NUL would make the step of 2 jump past the end of the text.
    if (!strl_is_single_byte(p) && !p[1]) break;
  }
  return false;
}

// The truth words count only for an integer target and are tried before the digits. A real target
// goes straight to the number filter.
void string_to_number(const char* text, uint8_t target, Value* out) {
  if (target == VT_INTEGER) {
    if (ev_is_truth_word(text, 1)) return ev_set_integer(out, 1);
    if (ev_is_truth_word(text, 0)) return ev_set_integer(out, 0);
  }
  char filtered[kFilterSize];
  strl_number_text(text, filtered, kFilterSize);
  if (target == VT_INTEGER) return ev_set_integer(out, parse_int(filtered));
  ev_set_real(out, parse_real(filtered));
}

// Builds the converted value of a non-list source (the table of rules).
void convert_scalar(const Value* source, uint8_t target, uint32_t number_format,
                    int16_t use_defaults, Value* out) {
  // The result is cleared before the source is read, so the two must be different values. A pair
  // without a rule, such as a variable reference to a string, leaves the empty string.
  ev_clear_value(out);
  const uint8_t type = source->type;
  if (type == VT_SYMBOL && target != VT_STRING) {
    // Through the text "#name".
    char text[kSymbolTextMax + 2];
    symbol_text(ev_get_int(source), text);
    Value as_text;
    // When memory runs out the text still holds its first bytes inline, so the conversion goes on
    // with the cut text and the error word tells of it.
    if (!ev_set_string(&as_text, text)) ev_error_word = EVERR_NO_MEMORY;
    convert_scalar(&as_text, target, number_format, use_defaults, out);
    // The text may own a block: "#height" still fits inline with its NUL, "#visible" needs 9 bytes
    // and does not.
    ev_free_value(&as_text);
    return;
  }
  switch (target) {
    case VT_STRING:
      if (type == VT_INTEGER || type == VT_REAL) {
        ev_number_text(source, out, use_defaults, number_format);
      } else if (type == VT_SYMBOL) {
        char text[kSymbolTextMax + 2];
        symbol_text(ev_get_int(source), text);
        if (!ev_set_string(out, text)) ev_error_word = EVERR_NO_MEMORY;
      }
      return;
    case VT_INTEGER:
      if (type == VT_REAL)
        ev_set_integer(out, ev_real_to_int(ev_get_real(source)));
      else if (type == VT_STRING)
        string_to_number(TextLock(source).text(), VT_INTEGER, out);
      else
        ev_set_integer(out, 0);
      return;
    case VT_REAL:
      if (type == VT_INTEGER)
        ev_set_real(out, ev_get_int(source));
      else if (type == VT_STRING)
        string_to_number(TextLock(source).text(), VT_REAL, out);
      else
        ev_set_real(out, 0.0);
      return;
    case VT_SYMBOL:
      if (type == VT_INTEGER) {
        ev_set_symbol(out, ev_get_int(source));
      } else if (type == VT_REAL) {
        ev_set_symbol(out, ev_real_to_int(ev_get_real(source)));
      } else if (type == VT_STRING) {
        TextLock lock(source);
        const char* text = lock.text();
        // One leading "#" is dropped, so "#abc" and "abc" give the same symbol. An empty text or a
        // lone "#" gives symbol 0.
        if (*text == '#') ++text;
        ev_set_symbol(out, *text ? symdict_intern(text, 1) : 0);
      } else {
        ev_set_symbol(out, 0);
      }
      return;
    case VT_NUMBER:
      if (type == VT_STRING) {
        TextLock lock(source);
        const char* text = lock.text();
        // Nine characters hold at most 999999999, which fits an int32, while ten could pass its
        // range. So "1234567890" becomes a real, as does a shorter text with a decimal sign.
        const bool real = std::strlen(text) > 9 || holds_decimal_char(text);
        string_to_number(text, real ? VT_REAL : VT_INTEGER, out);
      } else {
        // Integers and reals do not get this far, since ev_convert_fmt returns them unchanged, and
        // symbols have been turned into text above.
        ev_set_integer(out, 0);
      }
      return;
    default:
      // Of the targets that ev_convert_fmt lets through only VT_REF arrives here. It gets its type
      // and a zero payload.
      out->type = target;
      return;
  }
}

}  // namespace

// The fields are not aligned for their size and are little-endian by definition, so they are read
// byte by byte. The caller keeps offset + 4 within the 16 bytes.
int32_t ev_get_i32(const Value* value, int offset) {
  return static_cast<int32_t>(le32_get(reinterpret_cast<const uint8_t*>(value) + offset));
}

void ev_put_i32(Value* value, int offset, int32_t v) {
  le32_put(reinterpret_cast<uint8_t*>(value) + offset, static_cast<uint32_t>(v));
}

int32_t ev_get_int(const Value* value) { return ev_get_i32(value, 2); }

double ev_get_real(const Value* value) {
  uint8_t bytes[8];
  std::memcpy(bytes, value->payload, 8);
  uint64_t bits = 0;
  // Bytes are taken from the highest down, so payload[0] ends as the lowest byte of the bit
  // pattern whatever the byte order of the machine.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

uint8_t ev_get_storage(const Value* value) { return value->payload[0]; }
int32_t ev_get_length(const Value* value) { return ev_get_i32(value, 4); }

// Nothing is released here: clearing a value that still owns a block or a list reference loses it.
void ev_clear_value(Value* value) { std::memset(value, 0, sizeof *value); }

// Seven characters and the NUL stay in the value, while eight characters need 9 bytes and go to a
// block of their own. The text must not lie in the value itself, which is cleared before the text
// is copied.
int16_t ev_set_string(Value* value, const char* text) {
  ev_clear_value(value);
  if (!text) text = "";
  const size_t length = std::strlen(text) + 1;
  auto* bytes = reinterpret_cast<uint8_t*>(value);
  if (length <= kInlineMax) {
    std::memcpy(bytes + 8, text, length);
    ev_put_i32(value, 4, static_cast<int32_t>(length));
    return 1;
  }
  // The length field is an int32, so a longer text is treated like one for which no memory was
  // found.
  MemBlockRef block = length <= INT32_MAX ? strl_dup(text) : nullptr;
  if (!block) {
    strl_copy_bounded(reinterpret_cast<char*>(bytes + 8), text, kInlineMax);
    // The length is measured again from what was really copied, not assumed to be 8.
    ev_put_i32(value, 4, static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(bytes + 8)) + 1));
    return 0;
  }
  // From here the value owns the block, and ev_free_value gives it back.
  value->payload[0] = STR_BLOCK;
  ev_put_i32(value, 4, static_cast<int32_t>(length));
  ev_put_i32(value, 8, static_cast<int32_t>(win::GlobalHandle(block)));
  return 1;
}

// The block belongs to this function on every path: it is kept in the value or freed. The caller
// must not use it afterwards.
void ev_set_string_block(Value* value, MemBlockRef block) {
  ev_clear_value(value);
  if (!block) return;
  const int32_t room = mem_size(block);
  const auto* text = reinterpret_cast<const char*>(win::GlobalLock(win::GlobalHandle(block)));
  win::GlobalUnlock(win::GlobalHandle(block));
  const void* nul = text && room > 0 ? std::memchr(text, 0, room) : nullptr;
  const int32_t length = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text) + 1 : 0;
  if (length == 0) {  // no text, or none that ends inside its block
    mem_free(block);
    return;
  }
  // A short text moves into the value and its block is freed, the same division as in
  // ev_set_string. The empty text thus ends up inline, where ev_is_empty_string recognizes it.
  if (length <= kInlineMax) {
    std::memcpy(reinterpret_cast<uint8_t*>(value) + 8, text, length);
    ev_put_i32(value, 4, length);
    mem_free(block);
    return;
  }
  value->payload[0] = STR_BLOCK;
  ev_put_i32(value, 4, length);
  ev_put_i32(value, 8, static_cast<int32_t>(win::GlobalHandle(block)));
}

// Nothing is copied and no ownership passes. The block must stay alive as long as the value is
// read, and ev_free_value leaves it alone.
int16_t ev_set_const_string(Value* value, const char* text) {
  ev_clear_value(value);
  const win::HGLOBAL handle = text && mem_size_from(text) > 0 ? win::GlobalHandle(text) : 0;
  if (!handle) return 0;
  const auto* base = static_cast<const char*>(win::GlobalLock(handle));
  win::GlobalUnlock(handle);
  if (!base || text < base) return 0;
  // The text must end inside its block, as ev_string_address reads it.
  const uint32_t size = win::GlobalSize(handle);
  // The search for the NUL covers only the rest of the block. For a block of 100 bytes and a text
  // at offset 40 it looks at 60 bytes.
  const auto offset = static_cast<uint32_t>(text - base);
  const void* nul = offset < size ? std::memchr(text, 0, size - offset) : nullptr;
  if (!nul) return 0;
  value->payload[0] = STR_CONST;
  ev_put_i32(value, 4, static_cast<int32_t>(static_cast<const char*>(nul) - text + 1));
  put_u16(value, 8, static_cast<uint16_t>(handle));
  ev_put_i32(value, 10, static_cast<int32_t>(text - base));
  return 1;
}

// Stores the locator without looking the record up. A record number keeps 16 bits and a record id
// 32, the same widths that ev_compare_strings compares.
void ev_set_record_string(Value* value, uint8_t storage, int32_t locator, int32_t length) {
  ev_clear_value(value);
  value->payload[0] = storage;
  ev_put_i32(value, 4, length);
  if (storage == STR_VARRECORD)
    put_u16(value, 8, static_cast<uint16_t>(locator));
  else
    ev_put_i32(value, 8, locator);
}

void ev_set_integer(Value* value, int32_t v) {
  ev_clear_value(value);
  value->type = VT_INTEGER;
  ev_put_i32(value, 2, v);
}

void ev_set_real(Value* value, double v) {
  ev_clear_value(value);
  value->type = VT_REAL;
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Lowest byte first, the order in which ev_get_real puts them together again.
  for (int i = 0; i < 8; ++i) value->payload[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void ev_set_symbol(Value* value, int32_t id) {
  ev_clear_value(value);
  value->type = VT_SYMBOL;
  ev_put_i32(value, 2, id);
}

void ev_set_typed(Value* value, uint8_t type, int32_t payload) {
  ev_clear_value(value);
  value->type = type;
  ev_put_i32(value, 2, payload);
}

namespace {

// A handle the memory module still counts as a block. A freed block that it
// keeps for reuse still answers the platform's calls until it is taken
// again, so a value that outlived its text must not be read through them.
bool live_handle(win::HGLOBAL handle) {
  return handle && mem_size(mem_handle_ref(static_cast<uint16_t>(handle))) > 0;
}

}  // namespace

// The stored length is not consulted: a text counts only when its NUL is found inside the value or
// its block. The caller gets a plain pointer and must not keep it beyond the life of the value or
// the block.
const char* ev_string_address(const Value* value) {
  if (value->type != VT_STRING) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(value);
  switch (ev_get_storage(value)) {
    case STR_INLINE:
      // An inline text always ends inside the value.
      return std::memchr(bytes + 8, 0, kInlineMax) ? reinterpret_cast<const char*>(bytes + 8)
                                                   : nullptr;
    case STR_BLOCK: {
      // The handle was stored widened to 32 bits, and only its low 16 bits name the block.
      const auto handle = static_cast<win::HGLOBAL>(ev_get_i32(value, 8) & 0xFFFF);
      if (!live_handle(handle)) return nullptr;
      const auto* text = static_cast<const char*>(win::GlobalLock(handle));
      if (!text) return nullptr;
      win::GlobalUnlock(handle);
      const int32_t size = static_cast<int32_t>(win::GlobalSize(handle));
      return std::memchr(text, 0, size) ? text : nullptr;
    }
    case STR_CONST: {
      const auto handle = static_cast<win::HGLOBAL>(get_u16(value, 8));
      if (!live_handle(handle)) return nullptr;
      const auto* base = static_cast<const char*>(win::GlobalLock(handle));
      if (!base) return nullptr;
      win::GlobalUnlock(handle);
      const uint32_t size = win::GlobalSize(handle);
      // Taken as unsigned, a negative offset becomes a very large one, so the single comparison
      // with the size rejects both kinds.
      const auto offset = static_cast<uint32_t>(ev_get_i32(value, 10));
      if (offset >= size || !std::memchr(base + offset, 0, size - offset)) return nullptr;
      return base + offset;
    }
    default:
      return nullptr;
  }
}

// payload[6] is byte 8, the first character of an inline text. The length is left out on purpose
// of the test, so a cleared value (length 0) and a stored "" (length 1) both count. An empty text
// in a block or a record answers 0.
int16_t ev_is_empty_string(const Value* value) {
  return value->type == VT_STRING && value->payload[0] == 0 && value->payload[6] == 0;
}

void ev_free_value(Value* value) {
  if (value->type == VT_STRING && ev_get_storage(value) == STR_BLOCK) {
    mem_free(mem_handle_ref(static_cast<uint16_t>(ev_get_i32(value, 8) & 0xFFFF)));
    // With the locator zeroed, a second release no longer names a block that may meanwhile serve
    // another value, and ev_string_address finds no text.
    std::memset(reinterpret_cast<uint8_t*>(value) + 8, 0, 8);
  } else if (ev_is_list_type(value->type)) {
    listref_release(value);
  }
}

// A string of any storage is copied as text into an inline or block string of its own, so the copy
// does not depend on the record or constant block it came from. A list is shared: the copy counts
// as one more reference to the same object.
int16_t ev_copy_value(Value* destination, const Value* source) {
  const Value from = *source;  // the destination may be the source
  if (from.type == VT_STRING) {
    TextLock lock(&from);
    return ev_set_string(destination, lock.text()) ? 0 : ERR_NO_MEMORY;
  }
  *destination = from;
  if (ev_is_list_type(from.type) && listref_addref(&from) < 0) {
    // The count was not raised. A dead reference stays in the destination as it was, and the
    // caller learns of it from the code.
    if (!listref_resolve(&from)) return ERR_STALE_REF;
    // A live list whose count cannot grow: the copy holds nothing to free.
    ev_clear_value(destination);
    return ERR_NO_MEMORY;
  }
  return 0;
}

// No conversion takes place, so the integer 1 and the real 1.0 are unequal. Lists are equal when
// they are the same object, not when their elements match. Two variable references are never
// equal.
int16_t ev_values_equal(const Value* a, const Value* b) {
  if (a->type != b->type) return 0;
  switch (a->type) {
    case VT_STRING:
      return ev_compare_strings(a, b) == 0;
    case VT_INTEGER:
    case VT_SYMBOL:
      return ev_get_int(a) == ev_get_int(b);
    case VT_REAL:
      return ev_get_real(a) == ev_get_real(b);
    default:
      // The stamp too: a stale value may carry the id a live list took later.
      return ev_is_list_type(a->type) && ev_get_int(a) == ev_get_int(b) &&
             ev_get_i32(a, 10) == ev_get_i32(b, 10);
  }
}

int16_t ev_compare_strings(const Value* a, const Value* b) {
  const uint8_t sa = ev_get_storage(a), sb = ev_get_storage(b);
  // Two strings of the same record are equal without loading its text.
  if (sa == sb && sa == STR_RECORD && ev_get_i32(a, 8) == ev_get_i32(b, 8)) return 0;
  if (sa == sb && sa == STR_VARRECORD && get_u16(a, 8) == get_u16(b, 8)) return 0;
  TextLock ta(a), tb(b);
  return strl_cmp(ta.text(), tb.text());
}

int16_t ev_is_truth_word(const char* text, int16_t which) {
  char words[80];
  strl_load_string(words, sizeof words, 0, which ? EV_STR_TRUE_WORDS : EV_STR_FALSE_WORDS);
  // Split here rather than with strl_tok, whose walk would be left pointing
  // into this buffer.
  for (char* word = words; *word;) {
    char* end = std::strchr(word, ',');
    if (end) *end = 0;
    // Empty words are skipped, so an empty text matches nothing even if the list has two commas in
    // a row.
    if (*word && strl_icmp(word, text ? text : "") == 0) return 1;
    if (!end) break;
    word = end + 1;
  }
  return 0;
}

// Strings and symbols pass through the integer conversion, so truth words count here. A real is
// compared with 0 directly: 0.5 is true although it would convert to 0.
int16_t ev_truth(Value* value) {
  int16_t truth = 0;
  switch (value->type) {
    case VT_STRING:
    case VT_SYMBOL:
      ev_convert(value, VT_INTEGER);
      truth = ev_get_int(value) != 0;
      break;
    case VT_INTEGER:
      truth = ev_get_int(value) != 0;
      break;
    case VT_REAL:
      truth = ev_get_real(value) != 0.0;
      break;
    default:
      if (ev_is_list_type(value->type)) {
        truth = listref_resolve(value) != nullptr;
        // Released here because the value is overwritten with an integer below.
        ev_free_value(value);
      }
      break;
  }
  ev_set_integer(value, truth);
  return truth;
}

void ev_convert(Value* value, uint8_t target) { ev_convert_fmt(value, target, 0, 1); }

// Unknown targets leave the value as it is, and so does VT_NUMBER for a value that is already an
// integer or a real. Lists are sent off before the scalar rules, which know nothing of them.
void ev_convert_fmt(Value* value, uint8_t target, uint32_t number_format, int16_t use_defaults) {
  if (value->type == target || target == VT_ANY) return;
  if (target > VT_EVENT && target != VT_NUMBER) return;
  if (ev_is_list_type(value->type) || ev_is_list_type(target)) {
    ev_convert_object(value, target, number_format, use_defaults);
    return;
  }
  if (target == VT_NUMBER && (value->type == VT_INTEGER || value->type == VT_REAL)) return;
  Value result;
  convert_scalar(value, target, number_format, use_defaults, &result);
  // The source is released only now, because its text was still being read during the conversion.
  ev_free_value(value);
  *value = result;
}

void ev_convert_object(Value* value, uint8_t target, uint32_t number_format, int16_t use_defaults) {
  Value result;
  ev_clear_value(&result);
  if (ev_is_list_type(target)) {
    // The new list starts empty. A source that does not resolve to a live list leaves it so.
    ListValue* made = listref_create(&result, target, 0, nullptr);
    if (!made) {
      ev_error_word = EVERR_NO_MEMORY;
    } else if (ListValue* from = listref_resolve(value)) {
      const int32_t n = from->count();
      for (int32_t i = 1; i <= n; ++i) {
        Value element;
        ev_clear_value(&element);
        // A failed read or store ends the copying, and the new list keeps the elements it has so
        // far. The local element is released whether or not it was stored.
        if (from->get_at(i, &element) != 0) break;
        const int16_t stored = made->set_at(i, &element);
        ev_free_value(&element);
        if (stored != 0) break;
      }
    }
  } else if (target == VT_STRING) {
    MemBlockRef text = listref_print(value, use_defaults, number_format);
    // No text from a live list means that memory ran out. A stale list gives the empty string
    // without an error.
    if (!text && listref_resolve(value)) ev_error_word = EVERR_NO_MEMORY;
    ev_set_string_block(&result, text);
  } else if (target == VT_INTEGER || target == VT_NUMBER) {
    ev_set_integer(&result, 0);
  } else if (target == VT_REAL) {
    ev_set_real(&result, 0.0);
  } else if (target == VT_SYMBOL) {
    ev_set_symbol(&result, 0);
  } else {
    result.type = target;
  }
  ev_free_value(value);
  *value = result;
}

int16_t ev_number_text(const Value* number, Value* out, int16_t use_defaults,
                       uint32_t number_format) {
  char text[FMTNUM_SIZE];
  // A format of 0x0003080B splits into width flags 3 and format flags 0x080B.
  const auto width = static_cast<uint16_t>(number_format >> 16);
  const auto flags = static_cast<uint16_t>(number_format);
  if (number->type == VT_INTEGER) {
    fmtnum_int(ev_get_int(number), use_defaults ? 0 : width, use_defaults ? 0 : flags, text);
  } else {
    fmtnum_real(ev_get_real(number), use_defaults ? 0 : width, use_defaults ? 0x080B : flags, text);
  }
  if (ev_set_string(out, text)) return 1;
  ev_error_word = EVERR_NO_MEMORY;
  return 0;
}

// 3000000000.0 fits the 64-bit step and its low half reads as -1294967296, 4294967301.0 gives 5,
// and -2.9 gives -2.
int32_t ev_real_to_int(double v) {
  if (std::isnan(v)) return 0;
  int64_t whole;
  // The constant rounds up to 2 to the power 63 as a double, the first value that no longer fits.
  // The limits are tested first because an out-of-range cast is undefined.
  if (v >= 9223372036854775807.0)
    whole = std::numeric_limits<int64_t>::max();
  else if (v <= -9223372036854775808.0)
    whole = std::numeric_limits<int64_t>::min();
  else
    whole = static_cast<int64_t>(v);  // truncates toward zero
  // Saturated values lose their upper half as well: a very large positive number gives -1, a very
  // large negative one 0.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}
