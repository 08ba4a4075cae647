/*
 * Runs the string functions against tables of input and expected result, mostly under more than
 * one character set. The functions take no character set argument: they follow state that
 * strl_init derives from the host configuration and from a language string in the program's string
 * table, so a test changes the configuration and then calls strl_init. That state, the decimal set
 * and the registered string table outlive a test, which is why a fixture puts them back. Output
 * buffers are mostly filled with '#' first, so that a write past the given size shows.
 */
#include "core/text/strl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/kernel/resource.h"

namespace {

// Each test starts on the player's string table with the ANSI character set
// and leaves the settings as it found them.
class StrlTest : public ::testing::Test {
 protected:
  // The table is registered first because strl_init, called through use_charset, looks up its
  // language string there.
  void SetUp() override {
    pgn_player_resources_register();
    use_charset(win::ANSI_CHARSET);
  }
  // The order matters: strl_init comes last because it reads both the restored configuration and
  // the registered table. Registering again is needed because a test may have put a table of its
  // own in place, and the decimal set is separate state that one test changes.
  void TearDown() override {
    win::host_config() = saved_config_;
    pgn_player_resources_register();
    strl_set_decimal_set(".");
    strl_init(0, 7);
  }
  // Writing the configuration comes first, since strl_init takes the character set from it and
  // sets the double-byte flag and the Japanese rules accordingly. It may be called again in the
  // middle of a test to run the same bytes under other rules.
  static void use_charset(uint8_t charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  // The initializer runs when the fixture is constructed, before SetUp changes the character set,
  // so this holds the settings from before the test.
  win::HostConfig saved_config_ = win::host_config();
};

// Shift-JIS system font: double-byte flag and Japanese rules.
class StrlShiftJisTest : public StrlTest {
 protected:
  // The base class must go first: it selects ANSI, which would otherwise undo the Shift-JIS
  // choice.
  void SetUp() override {
    StrlTest::SetUp();
    use_charset(win::SHIFTJIS_CHARSET);
  }
};

// a, full-width A, b, the kanji 0x889F.
constexpr char kMixed[] =
    "a\x82\x60"
    "b\x88\x9F";

// The length is explicit so that NULs inside the range take part in a comparison; a C string
// comparison would stop at the first one.
std::string bytes_of(const char* p, size_t n) { return std::string(p, n); }

// Two sources decide the flags. Character set 128 turns on both the Japanese rules and the
// double-byte flag, 129 and 136 the flag alone. With character set 0 the language string can still
// turn the flag on: "J2" does, "J" and "K3" do not. The letter is the string's first character, or
// 'E' when the string is empty or missing.
TEST_F(StrlTest, InitTakesTheLanguageStringAndTheSystemCharacterSet) {
  struct Case {
    uint8_t charset;
    const char* language;  // null: the string is missing
    int16_t japanese, dbcs;
    char letter;
  };
  const Case cases[] = {
      {0, "E", 0, 0, 'E'},   {128, "E", 1, 1, 'E'}, {129, "E", 0, 1, 'E'},
      {136, "E", 0, 1, 'E'}, {0, "J2", 0, 1, 'J'},  {0, "J", 0, 0, 'J'},
      {0, "K3", 0, 0, 'K'},  {0, "", 0, 0, 'E'},    {0, nullptr, 0, 0, 'E'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "(missing)") + " charset " +
                 std::to_string(c.charset));
    const win::ResourceString strings[] = {
        {107, c.language ? c.language : "",
         static_cast<uint16_t>(std::strlen(c.language ? c.language : ""))}};
    // With a null language the count is 0, so the lookup of string 107 (base 100 plus index 7)
    // finds nothing, although the array still has an entry. This separates a missing string from
    // an empty one.
    const win::ResourceTable table = {nullptr, 0, strings, c.language ? 1u : 0u};
    win::resource_set_program_table(&table);
    win::host_config().charset = c.charset;
    EXPECT_EQ(strl_init(100, 7), c.japanese);
    EXPECT_EQ(strl_is_japanese(), c.japanese);
    EXPECT_EQ(strl_is_dbcs_system(), c.dbcs);
    EXPECT_EQ(strl_language_letter(), c.letter);
    EXPECT_EQ(strl_system_charset(), c.charset);
  }
  // The tables above live for one loop iteration, so the player's table has to be registered again
  // before strl_init looks up a string.
  pgn_player_resources_register();
  win::host_config().charset = 0;
  EXPECT_EQ(strl_init(0, 7), 0);
  EXPECT_EQ(strl_language_letter(), 'E');
}

// The size includes the NUL and the result does not: size 4 yields the three letters "Ped" and
// returns 3. Base and index are simply added, so 7000 and 52 name string 7052. A string that is
// not found gives an empty text and 0.
TEST_F(StrlTest, LoadStringFindsBasePlusIndexCutToTheSize) {
  struct Case {
    int size, base, index;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {16, 0, 7, "E", 1}, {4, 0, 0, "Ped", 3}, {40, 7000, 52, "unknown error (%d)", 18},
      {16, 0, 5, "", 0},   // no such string
      {16, -7, 0, "", 0},  // a negative id names none
      {1, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + c.index);
    char buffer[48];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(strl_load_string(buffer, c.size, c.base, c.index), c.result);
    EXPECT_STREQ(buffer, c.text);
  }
  // With a size of 0 or less there is no room even for the NUL, so the buffer must stay as it was.
  char untouched[4] = "abc";
  EXPECT_EQ(strl_load_string(untouched, 0, 0, 7), 0);
  EXPECT_EQ(strl_load_string(untouched, -1, 0, 7), 0);
  EXPECT_STREQ(untouched, "abc");
}

// The size counts the NUL. Size 4 leaves three bytes for "ab" and a two-byte character: under
// Shift-JIS the copy stops after "ab" and returns 2, while under ANSI the byte 0x82 is a character
// of its own and is copied, giving 3. A lead byte that stands last in the source has no partner to
// lose and is copied.
TEST_F(StrlTest, BoundedCopyAndAppendKeepDoubleByteCharactersWhole) {
  struct Case {
    uint8_t charset;
    const char* source;
    int size;
    const char* result;
    int copied;
  };
  const Case copies[] = {
      {128, "ab\x82\x60", 4, "ab", 2},
      {128, "ab\x82\x60", 5, "ab\x82\x60", 4},
      {0, "ab\x82\x60", 4, "ab\x82", 3},
      {128, "a\x82", 8, "a\x82", 2},
      {128, "abc", 1, "", 0},
      {128, nullptr, 4, "", 0},
  };
  for (const Case& c : copies) {
    SCOPED_TRACE(std::to_string(c.charset) + " size " + std::to_string(c.size));
    use_charset(c.charset);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(strl_copy_bounded(buffer, c.source, c.size), c.copied);
    EXPECT_STREQ(buffer, c.result);
    // The copy may touch bytes 0 to size - 1, so the first byte after them must still be the
    // filler.
    EXPECT_EQ(buffer[c.size], '#');
  }
  char kept[4] = "xyz";
  EXPECT_EQ(strl_copy_bounded(kept, "abc", 0), 0);
  EXPECT_STREQ(kept, "xyz");

  // For an append the size is that of the whole destination, including the text already in it.
  // Size 6 less "ab" and the NUL leaves three bytes: one double-byte character under Shift-JIS,
  // three single bytes under ANSI. The copied field is not used here.
  const Case appends[] = {
      {128, "\x82\x60\x82\x61", 6, "ab\x82\x60", 0},
      {0, "\x82\x60\x82\x61", 6, "ab\x82\x60\x82", 0},
      {128, "cd", 3, "ab", 0},
  };
  for (const Case& c : appends) {
    SCOPED_TRACE(std::to_string(c.charset) + " size " + std::to_string(c.size));
    use_charset(c.charset);
    char buffer[16] = "ab";
    // Filling starts at 3 to keep "ab" and its NUL, which the append needs to find the end of the
    // text.
    std::memset(buffer + 3, '#', sizeof buffer - 3);
    EXPECT_EQ(strl_append_bounded(buffer, c.source, c.size), buffer);
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(buffer[c.size], '#');
  }
  // A destination with no NUL within its size is not a text to append to.
  char full[4] = {'a', 'b', 'c', 'd'};
  strl_append_bounded(full, "x", 3);
  EXPECT_EQ(bytes_of(full, 4), "abcd");
}

// strl_dup_n sizes its block by the count and not by the source: "ab" with count 5 gives 6 bytes,
// the rest zero. A null source with a count of 2 therefore gives three zero bytes, whereas
// strl_dup of null and a negative count give no block.
TEST_F(StrlTest, DuplicatesAreBlocksHoldingTheTextAndItsNul) {
  // Taken before the first duplicate, so that the comparison at the end shows whether freeing the
  // four blocks returns the count to where it was.
  uint32_t blocks_before = win::global_block_count();
  MemBlockRef whole = strl_dup("abc");
  MemBlockRef part = strl_dup_n("abcdef", 3);
  MemBlockRef short_source = strl_dup_n("ab", 5);
  MemBlockRef empty = strl_dup_n(nullptr, 2);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(short_source, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(mem_size(whole), 4);
  EXPECT_EQ(bytes_of(reinterpret_cast<char*>(whole), 4), std::string("abc\0", 4));
  EXPECT_EQ(mem_size(part), 4);
  EXPECT_EQ(bytes_of(reinterpret_cast<char*>(part), 4), std::string("abc\0", 4));
  EXPECT_EQ(mem_size(short_source), 6);
  EXPECT_EQ(bytes_of(reinterpret_cast<char*>(short_source), 6), std::string("ab\0\0\0\0", 6));
  EXPECT_EQ(bytes_of(reinterpret_cast<char*>(empty), 3), std::string(3, '\0'));
  EXPECT_EQ(strl_dup(nullptr), nullptr);
  EXPECT_EQ(strl_dup_n("abc", -1), nullptr);
  for (MemBlockRef b : {whole, part, short_source, empty}) mem_free(b);
  EXPECT_EQ(win::global_block_count(), blocks_before);
}

// The size has to cover both quotes and the NUL, so size 5 leaves two bytes of text: "abcdef"
// becomes "ab" in quotes. For a"b the second character needs two bytes and one is left, so the
// text ends after a. Size 3 holds just the two quotes, and size 2 cannot hold them, which gives an
// empty text.
TEST_F(StrlTest, QuoteEscapesSingleByteQuotesAndBackslashesWithinTheSize) {
  struct Case {
    uint8_t charset;
    const char* text;
    int size;
    const char* quoted;
  };
  const Case cases[] = {
      {0, "a\"b", 16, "\"a\\\"b\""},
      {0, "a\\b", 16, "\"a\\\\b\""},
      {0, "abcdef", 5, "\"ab\""},
      {0, "a\"b", 5, "\"a\""},  // an escape pair is not split
      {0, "abc", 3, "\"\""},
      {0, "abc", 2, ""},
      // The trail byte 0x5C of a double-byte character is no backslash.
      {128, "\x83\x5C\\", 16, "\"\x83\x5C\\\\\""},
      {0, "\x83\x5C", 16, "\"\x83\\\\\""},
      {128, "a\x82\x60", 4, "\"a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " size " + std::to_string(c.size));
    use_charset(c.charset);
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    // strl_quote works in place, so the text goes into the buffer first. It may be longer than the
    // size passed, as "abcdef" with size 5 is, so the byte at that size is not checked for the
    // filler here.
    std::strcpy(buffer, c.text);
    EXPECT_EQ(strl_quote(buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.quoted);
  }
  char kept[4] = "abc";
  strl_quote(kept, 0);
  EXPECT_STREQ(kept, "abc");
}

// For ASCII the result is the difference of the first unequal characters, not just a sign: 'A' -
// 'a' is -32. Folding goes to capitals, so '_' (95) against 'a' is -2 unfolded but 95 - 65 = 30
// folded. A null text compares as an empty one. The two byte-wise functions keep to differences
// for high bytes as well, taken as unsigned.
TEST_F(StrlTest, ComparisonsFoldAsciiAndHandHighBytesToTheLocale) {
  struct Case {
    const char* a;
    const char* b;
    int16_t cmp, icmp, cmp_bytes, icmp_ascii;
  };
  const Case cases[] = {
      {"abc", "abd", -1, -1, -1, -1},
      {"ABC", "abc", -32, 0, -32, 0},
      {"_", "a", -2, 30, -2, 30},  // "_" after every letter once folded
      {"ab", "abc", -99, -67, -99, -67},
      {"", "", 0, 0, 0, 0},
      {nullptr, "a", -97, -65, -97, -65},
      // From the first high byte the collation decides: e-acute before f.
      {"\xE9", "f", -1, -1, 0xE9 - 'f', 0xE9 - 'F'},
      {"x\xC9", "x\xE9", 1, 0, -32, -32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + c.b);
    EXPECT_EQ(strl_cmp(c.a, c.b), c.cmp);
    EXPECT_EQ(strl_icmp(c.a, c.b), c.icmp);
    EXPECT_EQ(strl_cmp_bytes(c.a, c.b), c.cmp_bytes);
    EXPECT_EQ(strl_icmp_ascii(c.a, c.b), c.icmp_ascii);
  }
  struct NCase {
    const char* a;
    const char* b;
    int count;
    int16_t result;
  };
  // Unlike strl_cmp_bytes, strl_ncmp takes bytes as signed: 0xE9 is -23, and -23 - 65 gives -88.
  // Comparison ends at the NUL even if the count is larger, and a count of 0 finds the texts
  // equal.
  const NCase ncases[] = {
      {"a\xE9", "aA", 2, -23 - 'A'},  // signed bytes
      {"abc", "abd", 2, 0},          {"abc", "abd", 3, -1}, {"ab", "ab", 5, 0}, {"a", "b", 0, 0},
  };
  for (const NCase& c : ncases) EXPECT_EQ(strl_ncmp(c.a, c.b, c.count), c.result) << c.a;
}

// The characters of kMixed start at bytes 0, 1, 3 and 4, and the text is 6 bytes long. A length of
// 0 in the calls below means up to the NUL.
TEST_F(StrlShiftJisTest, CountsAndPositionsNeverSplitADoubleByteCharacter) {
  EXPECT_EQ(strl_char_count(kMixed), 4);
  struct Case {
    int length, value, expected;
  };
  // Two characters take 1 + 2 = 3 bytes. When more characters are asked for than the text has, the
  // result is the larger of its bytes and the number asked for: 5 gives 6, 7 gives 7. A negative
  // number comes back unchanged.
  const Case to_bytes[] = {{0, 2, 3},   {0, 4, 6}, {0, 5, 6}, {0, 7, 7},
                           {0, -1, -1}, {3, 2, 3}, {3, 4, 4}, {0, 0, 0}};
  for (const Case& c : to_bytes)
    EXPECT_EQ(strl_chars_to_bytes(kMixed, c.length, c.value), c.expected) << c.value;
  // A position inside a character does not count that character: 2 bytes give 1. With the text cut
  // to 2 bytes, however, the lead byte 0x82 is its last byte and counts as a character by itself,
  // giving 2.
  const Case to_chars[] = {{0, 2, 1}, {0, 3, 2},   {0, 5, 3}, {0, 6, 4},
                           {0, 9, 9}, {0, -2, -2}, {3, 3, 2}, {2, 2, 2}};
  for (const Case& c : to_chars)
    EXPECT_EQ(strl_bytes_to_chars(kMixed, c.length, c.value), c.expected) << c.value;
  // Rounds a byte count down to a character boundary, at most the text's length: 2 falls inside
  // the full-width A and gives 1, and 10 gives 6. Negative counts give 0.
  const Case fit[] = {{0, 2, 1}, {0, 3, 3}, {0, 5, 4}, {0, 10, 6}, {0, 0, 0}, {0, -3, 0}};
  for (const Case& c : fit) EXPECT_EQ(strl_fit_bytes(kMixed, c.value), c.expected) << c.value;
  // n, flag (1: single-byte characters, 0: double-byte ones), count
  const Case width[] = {{6, 1, 2}, {6, 0, 2}, {5, 0, 1}, {5, 1, 2}, {2, 0, 0}, {40, 0, 2}};
  for (const Case& c : width)
    EXPECT_EQ(strl_count_by_width(kMixed, c.length, static_cast<int16_t>(c.value)), c.expected)
        << c.length << "/" << c.value;
  EXPECT_EQ(strl_is_single_byte(kMixed), 1);
  EXPECT_EQ(strl_is_single_byte(kMixed + 1), 0);
  EXPECT_EQ(strl_is_single_byte("\x82"), 1);  // a lead byte before the NUL
}

// The walk has to begin at the start because a byte's value alone does not tell a lead byte from a
// trail byte. A position at or before the start gives the start.
TEST_F(StrlShiftJisTest, PreviousCharacterIsFoundByWalkingFromTheStart) {
  // The array is longer than the text so that positions past the NUL, used below, still lie in
  // zeroed storage. The literal is split because a hex escape would otherwise take in the b that
  // follows it.
  char text[16] =
      "a\x82\x60"
      "b\x88\x9F";
  EXPECT_EQ(strl_prev_char(text, text + 6, nullptr), text + 4);
  EXPECT_EQ(strl_prev_char(text, text + 4, nullptr), text + 3);
  EXPECT_EQ(strl_prev_char(text, text + 3, nullptr), text + 1);
  EXPECT_EQ(strl_prev_char(text, text + 1, nullptr), text);
  EXPECT_EQ(strl_prev_char(text, text, nullptr), text);
  EXPECT_EQ(strl_prev_char(text + 2, text, nullptr), text + 2);
  // The third argument is an end: a position past it is pulled back to it, so 12 acts as 6 and
  // gives 4.
  EXPECT_EQ(strl_prev_char(text, text + 12, text + 6), text + 4);
  EXPECT_EQ(strl_prev_char(text, text + 9, nullptr), text + 8);  // beyond the NUL
  // 0x81 0x81 then 0x81 0x40: the byte before the last pair looks like a lead.
  const char pairs[] = "\x81\x81\x81\x40";
  EXPECT_EQ(strl_prev_char(pairs, pairs + 4, nullptr), pairs + 2);
  EXPECT_EQ(strl_prev_char(pairs, pairs + 2, nullptr), pairs);
}

// The same bytes as in the Shift-JIS tests, read under ANSI: characters and bytes coincide, so
// conversions return their input and a count of double-byte characters is 0.
TEST_F(StrlTest, WithoutTheDoubleByteFlagEveryByteIsACharacter) {
  EXPECT_EQ(strl_char_count(kMixed), 6);
  EXPECT_EQ(strl_chars_to_bytes(kMixed, 0, 2), 2);
  EXPECT_EQ(strl_bytes_to_chars(kMixed, 0, 2), 2);
  EXPECT_EQ(strl_fit_bytes(kMixed, 2), 2);
  EXPECT_EQ(strl_count_by_width(kMixed, 4, 1), 4);
  EXPECT_EQ(strl_count_by_width(kMixed, 40, 1), 6);
  EXPECT_EQ(strl_count_by_width(kMixed, 4, 0), 0);
  EXPECT_EQ(strl_is_single_byte(kMixed + 1), 1);
  EXPECT_EQ(strl_prev_char(kMixed, kMixed + 3, nullptr), kMixed + 2);
}

// A double-byte character is passed to strl_chr and strl_rchr with its lead byte in the high half,
// 0x835C for the bytes 0x83 0x5C. That is the reverse of the codes strl_char_to_wide returns.
// Searching for 0 finds the NUL at offset 6.
TEST_F(StrlShiftJisTest, SearchesSkipTrailBytesThatLookLikeAscii) {
  // katakana so (trail byte 0x5C, a backslash), backslash, A, katakana so
  const char text[] = "\x83\x5C\\A\x83\x5C";
  EXPECT_EQ(strl_chr(text, '\\'), text + 2);
  EXPECT_EQ(strl_rchr(text, '\\'), text + 2);
  EXPECT_EQ(strl_chr(text, 0x835C), text);
  EXPECT_EQ(strl_rchr(text, 0x835C), text + 4);
  EXPECT_EQ(strl_chr(text, 0), text + 6);
  EXPECT_EQ(strl_rchr(text, 0), text + 6);
  EXPECT_EQ(strl_chr(text, 'Z'), nullptr);
  EXPECT_EQ(strl_pbrk(text, "A\\"), text + 2);
  EXPECT_EQ(strl_pbrk(text, "\x83\x5C"), text);
  EXPECT_EQ(strl_pbrk(text, "xyz"), nullptr);
  EXPECT_EQ(strl_str(text, "\\A"), text + 2);
  EXPECT_EQ(strl_str(text, "A\x83\x5C"), text + 3);
  EXPECT_EQ(strl_str(text, "\\A\x83"), nullptr);  // would end inside a character
  EXPECT_EQ(strl_str(text, ""), text);
  // strl_has_char takes the character first and the text second. An empty first argument counts as
  // not found, though a search for 0 finds the NUL.
  EXPECT_EQ(strl_has_char("\\", text), 1);
  EXPECT_EQ(strl_has_char("\x83\x5C", text), 1);
  EXPECT_EQ(strl_has_char("\x83\x5D", text), 0);
  EXPECT_EQ(strl_has_char("", text), 0);

  // Under ANSI the trail bytes are ordinary backslashes, so the first and last matches move to
  // offsets 1 and 5, and a match may end at what was a lead byte.
  use_charset(win::ANSI_CHARSET);
  EXPECT_EQ(strl_chr(text, '\\'), text + 1);
  EXPECT_EQ(strl_rchr(text, '\\'), text + 5);
  EXPECT_EQ(strl_str(text, "\\A\x83"), text + 2);
}

// Just the first character of each text is compared, so "ab" equals "ac". The letter A and its
// full-width form differ, and a lone lead byte equals itself.
TEST_F(StrlShiftJisTest, CharactersAreEqualOnlyAtTheSameWidth) {
  struct Case {
    const char* p;
    const char* q;
    int16_t equal, equal_ex;
  };
  const Case cases[] = {
      {"\x82\x60", "\x82\x60", 1, 1},
      {"\x82\x60", "\x82\x61", 0, 0},
      {"ab", "ac", 1, 1},
      {"a", "b", 0, 0},
      {"A", "\x82\x60", 0, 0},
      {"\x82", "\x82", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strl_char_equal(c.p, c.q), c.equal) << c.p << " " << c.q;
    EXPECT_EQ(strl_char_equal_ex(c.p, c.q, 1), c.equal_ex) << c.p << " " << c.q;
  }
}

// A null text continues after the previous token, so the calls depend on their order. Two
// full-width blanks in a row yield no empty token between them, and the 0x5C inside the katakana
// does not end one. Once the text is used up, further calls keep returning null.
TEST_F(StrlShiftJisTest, TokensEndAtWholeDelimiterCharacters) {
  char text[] =
      "a\x81\x40\x81\x40"
      "b\x83\x5C"
      "c\\d";
  const char* delimiters = "\x81\x40\\";
  EXPECT_STREQ(strl_tok(text, delimiters), "a");
  EXPECT_STREQ(strl_tok(nullptr, delimiters),
               "b\x83\x5C"
               "c");
  EXPECT_STREQ(strl_tok(nullptr, delimiters), "d");
  EXPECT_EQ(strl_tok(nullptr, delimiters), nullptr);
  EXPECT_EQ(strl_tok(nullptr, delimiters), nullptr);

  // With ANSI in force the same trail byte is a delimiter, which cuts the pair 0x83 0x5C and
  // leaves 0x83 at the end of the first token.
  use_charset(win::ANSI_CHARSET);
  char bytes[] =
      "a\x81\x40"
      "b\x83\x5C"
      "c";
  EXPECT_STREQ(strl_tok(bytes, "\\"),
               "a\x81\x40"
               "b\x83");
  EXPECT_STREQ(strl_tok(nullptr, "\\"), "c");
  EXPECT_EQ(strl_tok(nullptr, "\\"), nullptr);
}

TEST_F(StrlTest, CharacterClassesFollowTheCharacterSetAndTheJapaneseRules) {
  struct Case {
    uint8_t charset;
    const char* text;
    int16_t code;
  };
  // The codes are sums: 128 marks a double-byte character and 64 a digit, added to the letter
  // class 1. A digit is 64 + 1 = 65 and a full-width digit 128 + 64 + 1 = 193. The Japanese rules
  // sort double-byte characters into classes; under 129 the ones here get the general 128 + 8 =
  // 136. A lead byte with no partner is class 8.
  const Case cases[] = {
      {0, "", 0},
      {0, "a", 1},
      {0, "Z", 1},
      {0, "5", 65},
      {0, " ", 7},
      {0, "\t", 7},
      {0, "!", 3},
      {0, "\x7F", 3},
      {0, "\xE9", 8},
      {0, "\xB1", 8},
      {128, "\xB1", 4},
      {128, "\xA1", 3},
      {128, "\x82", 8},
      {128, "\x81\x40", 135},
      {128, "\x81\x49", 131},
      {128, "\x84\x40", 131},
      {128, "\x87\x40", 131},
      {128, "\x82\x60", 129},
      {128, "\x82\x81", 129},
      {128, "\x82\x4F", 193},
      {128, "\x82\x9F", 133},
      {128, "\x83\x40", 132},
      {128, "\x83\x96", 132},
      {128, "\x83\x9F", 131},
      {128, "\x88\x9F", 134},
      {128, "\xE0\x40", 134},
      {128, "\x85\x40", 136},
      {128, "a", 1},
      {129, "\xB0\xA1", 136},
      {129, "\xB0", 8},
      {129, "\x81\x40", 136},
  };
  for (const Case& c : cases) {
    use_charset(c.charset);
    EXPECT_EQ(strl_char_class(c.text), c.code) << int{c.charset} << " " << c.text;
  }
  EXPECT_EQ(strl_char_class(nullptr), 0);
}

// The value wraps to 16 bits: 32768 becomes -32768, and 70000 - 65536 gives 4464. A digit must
// follow the sign directly, so "- 5" and "--5" are 0. Full-width blanks, signs and digits are read
// under the Japanese rules; character set 129 knows double-byte characters but still gives 0 for
// them.
TEST_F(StrlTest, ToIntReadsSignAndDigitsAndWrapsAt16Bits) {
  struct Case {
    uint8_t charset;
    const char* text;
    int16_t value;
  };
  const Case cases[] = {
      {0, "  -12x", -12},
      {0, "+7", 7},
      {0, "abc", 0},
      {0, "\t\r\n 42", 42},
      {0, "32767", 32767},
      {0, "32768", -32768},
      {0, "70000", 4464},
      {0, "", 0},
      {0, "- 5", 0},
      {0, "--5", 0},
      // full-width blank, minus, 1, 2
      {128, "\x81\x40\x81\x7C\x82\x50\x82\x51", -12},
      {128,
       "\x82\x50"
       "2",
       12},
      {0, "\x81\x40\x81\x7C\x82\x50", 0},
      {129, "\x81\x40\x81\x7C\x82\x50", 0},
  };
  for (const Case& c : cases) {
    use_charset(c.charset);
    EXPECT_EQ(strl_to_int(c.text), c.value) << int{c.charset} << " " << c.text;
  }
  EXPECT_EQ(strl_to_int(nullptr), 0);
}

// Characters of the decimal set are written as a period, so "1,5" with the set ",." becomes "1.5",
// while with "." alone the comma in "1,234.5" is dropped. A period is kept even when the set is
// just ",". Signs are kept wherever they stand, and the size includes the NUL.
TEST_F(StrlTest, NumberTextKeepsDigitsSignsAndDecimalCharacters) {
  struct Case {
    uint8_t charset;
    const char* decimals;
    const char* source;
    int size;
    const char* text;
  };
  const Case cases[] = {
      {0, ".", "1,234.5 kg", 16, "1234.5"},
      {0, ".", "a+b-3", 16, "+-3"},
      {0, ".", "12345", 3, "12"},
      {0, ",.", "1,5", 16, "1.5"},
      {0, ",", "1.5", 16, "1.5"},
      {128, ".", "\x82\x50\x81\x44\x82\x54", 16, "1.5"},  // full-width 1.5
      {128, ".", "\x81\x7B\x82\x58", 16, "+9"},
      {128, ",", "\x82\x50\x81\x43\x82\x54", 16, "15"},  // a full-width comma is no decimal
      {0, ".", "\x82\x50\x81\x44\x82\x54", 16, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " size " + std::to_string(c.size));
    use_charset(c.charset);
    strl_set_decimal_set(c.decimals);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    strl_number_text(c.source, buffer, c.size);
    EXPECT_STREQ(buffer, c.text);
  }
  char kept[4] = "abc";
  strl_number_text("123", kept, 0);
  EXPECT_STREQ(kept, "abc");
}

// The conversion happens in place, and a CR that already has its LF gets no second one. Each added
// LF needs a spare byte: "a\rb\r" with its NUL takes 5 bytes, so size 6 has room for one.
TEST_F(StrlTest, LineEndsAreConvertedWithinTheSize) {
  struct Case {
    const char* text;
    int size;
    const char* result;
  };
  const Case cases[] = {
      {"a\rb\r\nc\r", 20, "a\r\nb\r\nc\r\n"},
      {"a\rb\r", 6, "a\r\nb\r"},  // room for one LF only: the first CR gets it
      {"\r\r", 3, "\r\r"},
      {"\r\n", 10, "\r\n"},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.text);
    strl_cr_to_crlf(buffer, c.size);
    EXPECT_STREQ(buffer, c.result) << c.size;
    EXPECT_EQ(buffer[c.size], '#');
  }
  // An LF is removed just where it directly follows a CR; the LF after b stays. strl_count_lines
  // counts line ends, so the unfinished last line adds nothing.
  char crlf[] = "a\r\nb\n\r\r\n";
  strl_crlf_to_cr(crlf);
  EXPECT_STREQ(crlf, "a\rb\n\r\r");
  EXPECT_EQ(strl_count_lines("a\rb\r\nc"), 2);
  EXPECT_EQ(strl_count_lines(""), 0);
}

// Replacing with a NUL ends the text at the first match, and the walk stops there, so the later
// letters a in "banana" remain.
TEST_F(StrlShiftJisTest, ReplaceCharLeavesTrailBytesAndStopsAfterANul) {
  char text[] = "\x83\x5C\\x\\";
  strl_replace_char(text, '\\', '/');
  EXPECT_STREQ(text, "\x83\x5C/x/");
  char banana[] = "banana";
  strl_replace_char(banana, 'a', '\0');
  EXPECT_EQ(bytes_of(banana, 7), std::string("b\0nana\0", 7));
}

// Flags 1, 2, 4 and 8 select letters, digits, punctuation and katakana; 15 selects all four. Codes
// carry the first byte in the low half, so 0x6082 is the bytes 0x82 0x60. A character whose kind
// is not selected, or which has no counterpart, comes back as its own code: 0x83 0x4B stays
// 0x4B83.
TEST_F(StrlShiftJisTest, WideAndNarrowFormsOfEachKind) {
  struct Case {
    const char* text;
    uint16_t flags;
    uint16_t code;
  };
  const Case wide[] = {
      {"a", 1, 0x6082},         {"Z", 1, 0x7982},  {"a", 2, 'a'},       {"0", 2, 0x4F82},
      {"9", 2, 0x5882},         {" ", 4, 0x4081},  {"\"", 4, 0x6781},   {"#", 4, 0x9481},
      {"~", 4, 0x6081},         {"'", 15, '\''},   {"\xA6", 8, 0x9283}, {"\xB1", 8, 0x4183},
      {"\xDD", 8, 0x9383},      {"\xB0", 8, 0xB0}, {"\xDE", 8, 0xDE},   {"\xB1", 7, 0xB1},
      {"\x82\x60", 15, 0x6082}, {"", 15, 0},
  };
  for (const Case& c : wide)
    EXPECT_EQ(strl_char_to_wide(c.text, c.flags), c.code) << c.text << " " << c.flags;
  const Case narrow[] = {
      {"\x82\x81", 1, 'a'},     {"\x82\x60", 1, 'A'},  {"\x82\x9A", 1, 'z'},
      {"\x82\x60", 2, 0x6082},  {"\x82\x4F", 2, '0'},  {"\x81\x67", 4, '"'},
      {"\x81\x68", 4, '"'},     {"\x81\x94", 4, '#'},  {"\x81\xF2", 4, 0xF281},
      {"\x83\x92", 8, 0xA6},    {"\x83\x41", 8, 0xB1}, {"\x83\x4B", 8, 0x4B83},
      {"\x81\x5B", 15, 0x5B81}, {"a", 15, 'a'},        {"\x83\x41", 7, 0x4183},
  };
  for (const Case& c : narrow)
    EXPECT_EQ(strl_char_to_narrow(c.text, c.flags), c.code) << c.text << " " << c.flags;

  // Every half-width form comes back from its full-width one (small letters
  // as capitals, since they widen to the full-width capitals).
  for (int c = 0x20; c < 0xE0; ++c) {
    if (c >= 0x7F && c < 0xA6) continue;
    char one[2] = {static_cast<char>(c), 0};
    uint16_t code = strl_char_to_wide(one, 15);
    // The low half of the code is the first byte in the text. If the character was not widened,
    // the high half is 0 and serves as the NUL, so it passes through the narrowing as a single
    // byte.
    char two[3] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8), 0};
    int back = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    EXPECT_EQ(strl_char_to_narrow(two, 15), back) << c;
  }
}

// Without the Japanese rules nothing is converted, but the double-byte flag still decides how much
// is read: ANSI returns the byte 0x82 alone, Hangeul the whole pair as 0x6082.
TEST_F(StrlTest, WideAndNarrowNeedTheJapaneseRules) {
  EXPECT_EQ(strl_char_to_wide("a", 15), 'a');
  EXPECT_EQ(strl_char_to_narrow("\x82\x60", 15), 0x82);
  use_charset(win::HANGEUL_CHARSET);
  EXPECT_EQ(strl_char_to_wide("a", 15), 'a');
  EXPECT_EQ(strl_char_to_narrow("\x82\x60", 15), 0x6082);
}

// Three widened characters need 6 bytes and the NUL, so size 7 holds them and size 6 just two.
// When narrowing, the kanji has no narrow form and keeps its two bytes, which do not fit in the
// one byte left after A at size 3.
TEST_F(StrlShiftJisTest, WideAndNarrowCopiesStopBeforeACharacterThatDoesNotFit) {
  struct Case {
    bool to_wide;
    const char* source;
    int size;
    const char* result;
  };
  const Case cases[] = {
      {true, "Ab1", 7, "\x82\x60\x82\x61\x82\x50"},
      {true, "Ab1", 6, "\x82\x60\x82\x61"},
      {true, "Ab1", 1, ""},
      {false, "\x82\x60\x82\x81\x82\x50", 16, "Aa1"},
      {false, "\x82\x60\x88\x9F", 3, "A"},
  };
  for (const Case& c : cases) {
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    if (c.to_wide)
      strl_copy_wide(c.source, buffer, c.size, STRL_LETTERS | STRL_DIGITS);
    else
      strl_copy_narrow(c.source, buffer, c.size, STRL_LETTERS | STRL_DIGITS);
    EXPECT_STREQ(buffer, c.result) << c.source << " " << c.size;
    EXPECT_EQ(buffer[c.size], '#');
  }
  // Under ANSI the wide copy changes nothing and acts as a bounded copy: size 3 takes two letters
  // and the NUL.
  use_charset(win::ANSI_CHARSET);
  char plain[8];
  strl_copy_wide("Ab1", plain, 3, STRL_LETTERS);
  EXPECT_STREQ(plain, "Ab");
}

}  // namespace
