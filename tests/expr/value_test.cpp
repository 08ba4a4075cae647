/*
 * Exercises the tagged Value type: where its texts are stored, who owns them, and how values
 * convert, compare and reduce to a truth value. A typical test builds a value, converts or copies
 * it in place through the ev_ functions, then reads back both the type and the contents, since a
 * conversion may change either. Short texts live inside the value, while longer ones sit in a
 * memory block that has to be released with ev_free_value or handed on. Some tests also change
 * state outside the value, such as a forced allocation failure, the locale settings or the reuse
 * of freed blocks.
 */
#include "expr/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/mem/err.h"
#include "tests/expr/expr_fixture.h"

namespace {

using pgn_test::ExprTest;

class ValueTest : public ExprTest {};

TEST_F(ValueTest, TheClearedValueIsTheEmptyString) {
  Value v;
  // Fills the value with junk first, so the checks pass only if ev_clear_value itself writes the
  // fields they read.
  std::memset(&v, 0xAB, sizeof v);
  ev_clear_value(&v);
  EXPECT_EQ(v.type, VT_STRING);
  EXPECT_EQ(ev_is_empty_string(&v), 1);
  EXPECT_STREQ(ev_string_address(&v), "");
  Value a = str("a");
  EXPECT_EQ(ev_is_empty_string(&a), 0);
  // A zero integer is not an empty string: the type counts, not just a zero payload.
  Value zero = integer(0);
  EXPECT_EQ(ev_is_empty_string(&zero), 0);
}

TEST_F(ValueTest, TextsOfUpToSevenCharactersStayInline) {
  Value seven = str("1234567");
  EXPECT_EQ(ev_get_storage(&seven), STR_INLINE);
  // The length includes the terminator, so seven characters count as 8 and eight characters as 9.
  EXPECT_EQ(ev_get_length(&seven), 8);
  // An inline text starts at byte 8 of the value. Comparing 8 bytes covers the seven characters
  // and their terminator, which is why an eighth character needs a block.
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&seven) + 8, "1234567", 8), 0);
  Value eight = str("12345678");
  EXPECT_EQ(ev_get_storage(&eight), STR_BLOCK);
  EXPECT_EQ(ev_get_length(&eight), 9);
  EXPECT_STREQ(ev_string_address(&eight), "12345678");
  ev_free_value(&eight);
  EXPECT_EQ(ev_string_address(&eight), nullptr);  // the locator is zeroed
}

TEST_F(ValueTest, ACopyOfATextHasStorageOfItsOwn) {
  Value long_text = str("a text longer than eight");
  Value copy;
  ASSERT_EQ(ev_copy_value(&copy, &long_text), 0);
  EXPECT_EQ(ev_get_storage(&copy), STR_BLOCK);
  // For a text in a block, the 32-bit field at offset 8 identifies that block, so different
  // numbers mean separate storage.
  EXPECT_NE(ev_get_i32(&copy, 8), ev_get_i32(&long_text, 8));
  // The source goes first, so the copy is read when only its own block can supply the text.
  ev_free_value(&long_text);
  EXPECT_STREQ(ev_string_address(&copy), "a text longer than eight");
  // Copying onto itself keeps the text.
  ASSERT_EQ(ev_copy_value(&copy, &copy), 0);
  // If copying released the destination before reading the source, this text would be lost,
  // because here both are the same value.
  EXPECT_STREQ(ev_string_address(&copy), "a text longer than eight");
  ev_free_value(&copy);
}

TEST_F(ValueTest, ConstantTextsAreBorrowedAndCopiedIntoStorageOfTheirOwn) {
  MemBlockRef block = mem_alloc(64, MEM_MOVABLE | MEM_ZEROINIT);
  // The text starts 10 bytes into the block: a borrowed text may lie anywhere inside a block, not
  // just at its start.
  std::strcpy(reinterpret_cast<char*>(block) + 10, "a constant text");
  Value constant;
  ASSERT_EQ(ev_set_const_string(&constant, reinterpret_cast<char*>(block) + 10), 1);
  EXPECT_EQ(ev_get_storage(&constant), STR_CONST);
  EXPECT_STREQ(ev_string_address(&constant), "a constant text");
  Value copy;
  ASSERT_EQ(ev_copy_value(&copy, &constant), 0);
  ev_free_value(&constant);  // frees nothing
  mem_free(block);
  EXPECT_EQ(ev_string_address(&constant), nullptr);  // its block is gone
  EXPECT_STREQ(ev_string_address(&copy), "a constant text");
  ev_free_value(&copy);
  char on_stack[] = "x";
  // A stack array lies in no memory block, so there is nothing to borrow from and the call answers
  // 0.
  EXPECT_EQ(ev_set_const_string(&constant, on_stack), 0);
  // A text that does not end inside its block is refused.
  MemBlockRef open = mem_alloc(16, MEM_MOVABLE);
  // Fills by mem_size rather than the 16 bytes asked for, so that no terminator is left anywhere
  // in the block, even if it came out larger.
  std::memset(open, 'x', mem_size(open));
  EXPECT_EQ(ev_set_const_string(&constant, reinterpret_cast<char*>(open) + 4), 0);
  mem_free(open);
}

TEST_F(ValueTest, ATextBlockIsTakenOverOrCopiedInlineAndFreed) {
  Value v;
  // The value takes over the block passed in, so the test does not free it. A text that fits
  // inline is copied and its block released; a longer one keeps the block.
  ev_set_string_block(&v, strl_dup("short"));
  EXPECT_EQ(ev_get_storage(&v), STR_INLINE);
  EXPECT_STREQ(ev_string_address(&v), "short");
  ev_set_string_block(&v, strl_dup("long enough for a block"));
  EXPECT_EQ(ev_get_storage(&v), STR_BLOCK);
  EXPECT_EQ(ev_get_length(&v), 24);
  ev_free_value(&v);
  // A null block is accepted and gives the empty string.
  ev_set_string_block(&v, nullptr);
  EXPECT_EQ(ev_is_empty_string(&v), 1);
}

TEST_F(ValueTest, OutOfMemoryKeepsTheFirstSevenBytesInline) {
  Value v;
  // Makes the next global allocation fail. It is armed again before each case, and anything that
  // needs a working allocation, such as the source text below, is built before that.
  win::global_fail_nth(1);
  EXPECT_EQ(ev_set_string(&v, "abcdefghijk"), 0);
  EXPECT_EQ(ev_get_storage(&v), STR_INLINE);
  EXPECT_STREQ(ev_string_address(&v), "abcdefg");
  Value source = str("abcdefghijk"), copy;
  win::global_fail_nth(1);
  // Unlike ev_set_string, which answers 0, the copy reports the error code; both still leave a
  // usable, shortened text.
  EXPECT_EQ(ev_copy_value(&copy, &source), ERR_NO_MEMORY);
  EXPECT_STREQ(ev_string_address(&copy), "abcdefg");
  win::global_fail_nth(1);
  Value number = real(1.0 / 3.0);
  ev_convert(&number, VT_STRING);
  // ev_convert reports the failure through ev_error_word. The text left behind is the first seven
  // characters of the printed number, the point included.
  EXPECT_EQ(ev_error_word, EVERR_NO_MEMORY);
  EXPECT_STREQ(ev_string_address(&number), ".333333");
  ev_free_value(&source);
}

// Conversions of texts to numbers, truth values and symbols.
TEST_F(ValueTest, TextsConvertToNumbersByTheTruthWordsAndTheNumericFilter) {
  // One text with its result for each of three target types. Truth words count for the integer
  // only: "TRUE" gives 1 but 0.0 as a real. Otherwise characters that are not part of a number are
  // skipped, so "12abc3" reads as 123 and "1e5" as 15, and a second point ends the number.
  // VT_NUMBER turns real at ten digits, even where the value would fit an integer. 99999999999
  // less 23 times 2^32 leaves 1215752191.
  struct Case {
    const char* text;
    int32_t as_integer;
    double as_real;
    uint8_t as_number;  // the type VT_NUMBER chooses
  } cases[] = {
      {"TRUE", 1, 0.0, VT_INTEGER},
      {"t", 1, 0.0, VT_INTEGER},
      {"Yes", 1, 0.0, VT_INTEGER},
      {"on", 1, 0.0, VT_INTEGER},
      {"off", 0, 0.0, VT_INTEGER},
      {"F", 0, 0.0, VT_INTEGER},
      {" 42 ", 42, 42.0, VT_INTEGER},
      {"-7.9", -7, -7.9, VT_REAL},
      {"", 0, 0.0, VT_INTEGER},
      {"1,234.5", 1234, 1234.5, VT_REAL},
      {"12abc3", 123, 123.0, VT_INTEGER},
      {"abc", 0, 0.0, VT_INTEGER},
      {"1e5", 15, 15.0, VT_INTEGER},
      {"+8", 8, 8.0, VT_INTEGER},
      {"123456789", 123456789, 123456789.0, VT_INTEGER},
      {"1234567890", 1234567890, 1234567890.0, VT_REAL},
      {"99999999999", 1215752191, 99999999999.0, VT_REAL},  // wraps, no range check
      {"1.2.3", 1, 1.2, VT_REAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value v = str(c.text);
    ev_convert(&v, VT_INTEGER);
    EXPECT_EQ(v.type, VT_INTEGER);
    EXPECT_EQ(ev_get_int(&v), c.as_integer);
    // ev_convert overwrites the value, so each conversion starts from a fresh text.
    v = str(c.text);
    ev_convert(&v, VT_REAL);
    EXPECT_EQ(v.type, VT_REAL);
    EXPECT_DOUBLE_EQ(ev_get_real(&v), c.as_real);
    v = str(c.text);
    ev_convert(&v, VT_NUMBER);
    EXPECT_EQ(v.type, c.as_number);
  }
}

TEST_F(ValueTest, TheLocalesDecimalCharacterMakesATextAReal) {
  // Swaps the roles of comma and point. The comma in "3,5" now marks the decimals, where the
  // default settings skip it as a thousands separator.
  use_intl("sDecimal=,\nsThousand=.\n");
  Value v = str("3,5");
  ev_convert(&v, VT_NUMBER);
  EXPECT_EQ(v.type, VT_REAL);
  EXPECT_DOUBLE_EQ(ev_get_real(&v), 3.5);
  v = str("1.234");  // "." stays a decimal character
  ev_convert(&v, VT_REAL);
  EXPECT_DOUBLE_EQ(ev_get_real(&v), 1.234);
  EXPECT_EQ(text_of(real(2.25)), "2,25");
}

TEST_F(ValueTest, RealsTruncateTowardZeroThroughACheckedInteger) {
  // The real is truncated to a 64-bit integer and its low 32 bits are kept. 4294967301 is 2^32 + 5
  // and gives 5. The largest 64-bit integer ends in 32 one bits, hence -1; the smallest ends in 32
  // zero bits, hence 0.
  struct Case {
    double real;
    int32_t integer;
  } cases[] = {
      {3.99, 3},
      {-3.99, -3},
      {0.0, 0},
      {2147483648.0, INT32_MIN},  // low 32 bits
      {4294967301.0, 5},
      {1e30, -1},  // saturates at the largest 64-bit integer
      {-1e30, 0},
      {std::numeric_limits<double>::infinity(), -1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real);
    Value v = real(c.real);
    ev_convert(&v, VT_INTEGER);
    EXPECT_EQ(ev_get_int(&v), c.integer);
    v = real(c.real);
    // A real becomes a symbol id by the same truncation, not by way of its printed text.
    ev_convert(&v, VT_SYMBOL);
    EXPECT_EQ(v.type, VT_SYMBOL);
    EXPECT_EQ(ev_get_int(&v), c.integer);
  }
}

TEST_F(ValueTest, NumbersPrintByTheDefaultOrTheGivenFormat) {
  EXPECT_EQ(text_of(integer(3)), "3");
  EXPECT_EQ(text_of(integer(-1234567)), "-1234567");
  EXPECT_EQ(text_of(integer(0)), "0");
  EXPECT_EQ(text_of(real(2.5)), "2.5");
  EXPECT_EQ(text_of(real(0.5)), ".5");
  EXPECT_EQ(text_of(real(-7.0)), "-7");
  EXPECT_EQ(text_of(real(1234567.891)), "1234567.891");
  EXPECT_EQ(text_of(real(1.0 / 3.0)), ".33333333333");
  Value v = real(1234567.891);
  ev_convert_fmt(&v, VT_STRING, 0x8802, 0);  // 2 decimals, thousands separators
  EXPECT_STREQ(ev_string_address(&v), "1,234,567.89");
  // The twelve characters occupy a block, which would be lost when v is assigned again below.
  ev_free_value(&v);
  v = integer(7);
  ev_convert_fmt(&v, VT_STRING, 0x00220000, 0);  // padded to 3 digits
  EXPECT_STREQ(ev_string_address(&v), "007");
}

TEST_F(ValueTest, SymbolsConvertThroughTheirText) {
  Value abc = symbol("abc");
  const int32_t id = ev_get_int(&abc);
  EXPECT_EQ(text_of(abc), "#abc");
  Value back = str("#abc");
  ev_convert(&back, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&back), id);
  // Symbol names ignore case and end at the space, so this finds the same id as "#abc". The
  // leading "#" is optional, and a text with no name gives id 0.
  back = str("#ABC def");
  ev_convert(&back, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&back), id);
  back = str("abc");
  ev_convert(&back, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&back), id);
  back = str("");
  ev_convert(&back, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&back), 0);
  back = str("#");
  ev_convert(&back, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&back), 0);
  Value twelve = integer(12);
  // An integer is taken as the id itself, without looking up a name.
  ev_convert(&twelve, VT_SYMBOL);
  EXPECT_EQ(twelve.type, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&twelve), 12);
  // Symbols as numbers read their text "#name", which holds no digits.
  Value n = symbol("abc");
  ev_convert(&n, VT_INTEGER);
  EXPECT_EQ(ev_get_int(&n), 0);
  n = symbol("abc");
  ev_convert(&n, VT_NUMBER);
  EXPECT_EQ(n.type, VT_INTEGER);
  Value unknown;
  // An id with no known name prints as the bare "#".
  ev_set_symbol(&unknown, 999);
  EXPECT_EQ(text_of(unknown), "#");
}

TEST_F(ValueTest, ConversionToTheSameTypeOrToAnyChangesNothing) {
  // VT_NUMBER accepts integers and reals alike, so neither changes type.
  for (uint8_t target : {VT_INTEGER, VT_ANY, VT_NUMBER}) {
    Value v = integer(5);
    ev_convert(&v, target);
    EXPECT_EQ(v.type, VT_INTEGER);
    EXPECT_EQ(ev_get_int(&v), 5);
  }
  Value r = real(1.5);
  ev_convert(&r, VT_NUMBER);
  EXPECT_EQ(r.type, VT_REAL);
  Value s = str("a long text in a block");
  const Value before = s;
  ev_convert(&s, VT_STRING);
  // Comparing raw bytes shows that the text also kept its block, not just its characters.
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  ev_free_value(&s);
}

TEST_F(ValueTest, TruthReplacesTheValueByZeroOrOne) {
  // Texts are judged by truth word first, then by number: "abc" has no digits and is false, "17"
  // is true. A real is tested as it stands, so 0.25 is true although it truncates to 0.
  struct Case {
    Value value;
    int16_t truth;
  } cases[] = {
      {str("Yes"), 1},  {str("0"), 0},    {str("abc"), 0},   {str("17"), 1},
      {integer(0), 0},  {integer(-3), 1}, {real(0.0), 0},    {real(0.25), 1},
      {symbol("x"), 0}, {str("ON"), 1},   {str("false"), 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(ev_truth(&c.value), c.truth);
    EXPECT_EQ(c.value.type, VT_INTEGER);
    EXPECT_EQ(ev_get_int(&c.value), c.truth);
  }
}

TEST_F(ValueTest, EqualityByTypeAndContents) {
  Value a = str("abc"), b = str("ABC"), c = str("abc");
  EXPECT_EQ(ev_values_equal(&a, &b), 0);
  EXPECT_EQ(ev_values_equal(&a, &c), 1);
  Value i = integer(2), r = real(2.0);
  // Types are compared without conversion, so 2 and 2.0 differ.
  EXPECT_EQ(ev_values_equal(&i, &r), 0);
  Value r2 = real(2.0);
  EXPECT_EQ(ev_values_equal(&r, &r2), 1);
  Value s1 = symbol("k"), s2 = symbol("K");
  EXPECT_EQ(ev_values_equal(&s1, &s2), 1);
  Value ref1, ref2;
  ev_set_typed(&ref1, VT_REF, 7);
  ev_set_typed(&ref2, VT_REF, 7);
  // References are unequal even when they carry the same number.
  EXPECT_EQ(ev_values_equal(&ref1, &ref2), 0);
  // Texts held in one record are equal without being read.
  Value rec1, rec2, var1, var2;
  ev_set_record_string(&rec1, STR_RECORD, 0x00010005, 20);
  ev_set_record_string(&rec2, STR_RECORD, 0x00010005, 20);
  ev_set_record_string(&var1, STR_VARRECORD, 9, 20);
  ev_set_record_string(&var2, STR_VARRECORD, 9, 20);
  EXPECT_EQ(ev_compare_strings(&rec1, &rec2), 0);
  EXPECT_EQ(ev_compare_strings(&var1, &var2), 0);
  EXPECT_GT(ev_compare_strings(&a, &b), 0);  // bytewise, case-sensitive
  Value empty;
  ev_clear_value(&empty);
  EXPECT_EQ(ev_compare_strings(&rec1, &empty), 0);  // no record store: empty text
}

TEST_F(ValueTest, TruthWordsAreTheCommaSeparatedWordsOfTheStringTable) {
  EXPECT_EQ(ev_is_truth_word("yes", 1), 1);
  EXPECT_EQ(ev_is_truth_word("yes", 0), 0);
  EXPECT_EQ(ev_is_truth_word("No", 0), 1);
  EXPECT_EQ(ev_is_truth_word("", 1), 0);
  // The argument has to match a single word; a stretch of the list with its comma does not count.
  EXPECT_EQ(ev_is_truth_word("TRUE,T", 1), 0);
  // A caller's own token walk is not taken over.
  char own[] = "a,b";
  ASSERT_STREQ(strl_tok(own, ","), "a");
  EXPECT_EQ(ev_is_truth_word("t", 1), 1);
  // strl_tok remembers its place between calls. Had the truth word lookup used that same place,
  // this call would not continue with "b".
  EXPECT_STREQ(strl_tok(nullptr, ","), "b");
  EXPECT_EQ(strl_tok(nullptr, ","), nullptr);
}

TEST_F(ValueTest, ATextWhoseBlockWasFreedAndKeptForReuseIsNotRead) {
  const uint32_t ceiling = mem_ceiling;
  mem_ceiling = 0x3FFFFFFF;
  mem_set_reuse(1);
  const std::string long_text(6000, 'x');  // over a page: a freed block is kept
  MemBlockRef block = strl_dup(long_text.c_str());
  ASSERT_NE(block, nullptr);
  Value owned{}, borrowed{};
  ev_set_string_block(&owned, block);
  ASSERT_EQ(ev_get_storage(&owned), STR_BLOCK);
  ASSERT_EQ(ev_set_const_string(&borrowed, reinterpret_cast<const char*>(block) + 10), 1);
  // A plain struct copy shares the block with owned instead of duplicating the text.
  Value stale = owned;  // a copy that outlives the text
  mem_free(block);
  // Confirms that the freed block really was kept. Its memory is then still held, so the null
  // answers below come from recognising the block as freed.
  ASSERT_GT(mem_kept_bytes(), 0u);
  EXPECT_EQ(ev_string_address(&stale), nullptr);
  EXPECT_EQ(ev_string_address(&borrowed), nullptr);
  Value late{};
  EXPECT_EQ(ev_set_const_string(&late, reinterpret_cast<const char*>(block) + 10), 0);
  // Reuse and the ceiling are global settings, put back for the tests that follow.
  mem_set_reuse(0);
  mem_ceiling = ceiling;
}

}  // namespace
