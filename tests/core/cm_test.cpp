/*
 * Checks the character map that translates text between the Mac and Windows character sets, and
 * the parser that fills it from a font-map section. The fixture stores a piece, opens it as a
 * world and loads its map into the shared `cm_global`; tests without a piece write to `table[0]`
 * directly. Most checks run a short string through the map and compare bytes, with 0x8E becoming
 * 0xE9 as the usual pair. The parser is driven by a scripted token list, so no font-map file is
 * needed.
 */
#include "core/world/cm.h"

#include <string>
#include <vector>

#include "tests/core/piece_fixture.h"
#include "win/kernel/config.h"

namespace {

using pgn_test::PieceTest;
using pk::Order;

class CharMapTest : public PieceTest {
 protected:
  // The world number is set before `cm_load` is called for that same world. A failed `ASSERT_EQ`
  // leaves only this helper, so the calling test would go on with the map not loaded.
  void open(const pk::Piece& piece) {
    put("c.q4r", pk::write_piece(piece));
    ASSERT_EQ(open_world("C.Q4R"), 0);
    open_current_piece.world = 1;
    cm_load(1, cm_global);
  }
  // Takes the text by value because `cm_translate` rewrites its buffer in place.
  std::string to_windows(std::string text) {
    cm_translate(text.data(), CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
    return text;
  }
};

TEST_F(CharMapTest, StartsAsIdentityWithTheDefaultOptions) {
  EXPECT_EQ(cm_global->flags, CM_FLAG_CREATED);
  EXPECT_EQ(cm_global->options, CM_OPT_DEFAULT);
  EXPECT_EQ(to_windows("Caf\x8E"), "Caf\x8E");
  EXPECT_EQ(cm_table_for(1, 1, cm_global), nullptr);
  EXPECT_EQ(cm_table_for(2, 1, cm_global), cm_global->table[0]);
}

TEST_F(CharMapTest, OnlyTheHighHalfOfAStoredTableIsUsed) {
  open(pk::sample_piece(Order::big));
  EXPECT_EQ(to_windows("Caf\x8E A"), "Caf\xE9 A");
  EXPECT_EQ(cm_global->options, 0xF8u);  // 0xFF stored, bits 0-2 cleared
  EXPECT_EQ(cm_opt_texts(cm_global), 1);
  EXPECT_EQ(cm_reset(cm_global), 0);
  EXPECT_EQ(to_windows("Caf\x8E"), "Caf\x8E");
}

TEST_F(CharMapTest, TablesOfTheWrongLengthTranslateNothing) {
  pk::Piece p = pk::sample_piece(Order::little);
  // 255 is one entry short of a full table. 0x8E would still lie inside it, so unchanged text
  // shows that a short table is dropped whole and not used in part.
  p.charmap[0].resize(255);
  p.charmap[1].resize(255);
  open(p);
  EXPECT_EQ(to_windows("Caf\x8E"), "Caf\x8E");
}

TEST_F(CharMapTest, HighCharactersAndCounts) {
  EXPECT_EQ(cm_has_high_chars("plain"), 0);
  EXPECT_EQ(cm_has_high_chars("caf\xE9"), 1);
  EXPECT_EQ(cm_has_high_chars_n("ab\xE9", 2), 0);
  EXPECT_EQ(cm_has_high_chars_n("ab\xE9", 3), 1);
  // Table 0 serves the Mac to Windows direction, so one entry set by hand is enough here.
  cm_global->table[0][0x8E] = 0xE9;
  char buffer[] = "\x8E\x8E\x8E";
  cm_translate_n(buffer, 2, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
  EXPECT_STREQ(buffer, "\xE9\xE9\x8E");
}

TEST_F(CharMapTest, ADoubleByteCharacterIsNeverTranslated) {
  win::host_config().charset = 128;  // Shift-JIS: lead bytes 0x81..0x9F, 0xE0..0xFC
  strl_init(0, 7);
  // Lead byte, trail byte and single-byte character all map to '*', so any byte that gets
  // translated shows in the result.
  for (int c : {0x82, 0xA0, 0xB1}) cm_global->table[0][c] = '*';
  struct Case {
    const char* name;
    std::string text;
    int32_t count;  // 0: the whole string
    std::string want;
  } cases[] = {
      {"a lead and its trail", "\x82\xA0", 0, "\x82\xA0"},
      {"a single-byte character", "\xB1\x82\xA0", 0, "*\x82\xA0"},
      {"a lead byte that ends the count", "\xB1\x82\xA0", 2, "*\x82\xA0"},
      {"a lead byte that ends the string", "\xB1\x82", 0, "*\x82"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    if (c.count) {
      cm_translate_n(text.data(), c.count, CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
    } else {
      cm_translate(text.data(), CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
    }
    EXPECT_EQ(text, c.want) << c.name;
  }
  // The charset is global: put it back and run `strl_init` again, or later tests would see lead
  // bytes.
  win::host_config().charset = 0;
  strl_init(0, 7);
}

// Tokens as the font-map file's reader hands them over.
class Tokens : public CmMapParser {
 public:
  explicit Tokens(std::vector<std::pair<int16_t, int32_t>> t) : tokens_(std::move(t)) {}
  // At the end `at_` goes one past the size, which makes `unget` do nothing. With two tokens it
  // becomes 3; were it left at 2, an `unget` after the end would hand out the second token again.
  int16_t next() override {
    if (at_ >= tokens_.size()) {
      at_ = tokens_.size() + 1;
      return CM_TOKEN_END_OF_FILE;
    }
    value_ = tokens_[at_].second;
    return tokens_[at_++].first;
  }
  int32_t number() const override { return value_; }
  void unget() override {
    if (at_ > 0 && at_ <= tokens_.size()) --at_;
  }

 private:
  std::vector<std::pair<int16_t, int32_t>> tokens_;
  size_t at_ = 0;
  int32_t value_ = 0;
};

TEST_F(CharMapTest, AFontMapSectionSetsTheHighHalfOnly) {
  auto n = [](int32_t v) { return std::pair<int16_t, int32_t>{CM_TOKEN_NUMBER, v}; };
  const std::pair<int16_t, int32_t> arrow{CM_TOKEN_ARROW, 0}, colon{CM_TOKEN_COLON, 0},
      win{CM_TOKEN_WIN, 0}, mac{CM_TOKEN_MAC, 0}, eol{CM_TOKEN_END_OF_LINE, 0};
  struct Case {
    const char* name;
    std::vector<std::pair<int16_t, int32_t>> tokens;
    int16_t status;
    // For refused pairs both values are equal, meaning the entry kept its identity. The code 0x1FF
    // is checked at 0xFF, the entry it would hit if cut to a byte.
    int from, to;       // a table entry after the section (0 table 0)
    int16_t left = -1;  // the token the reader gets next, when the pairs were read
  } cases[] = {
      {"pairs", {win, colon, n(0x8E), arrow, n(0xE9), eol}, 0, 0x8E, 0xE9, CM_TOKEN_END_OF_LINE},
      {"a low code", {win, colon, n(0x41), arrow, n(0x42), eol}, 1, 0x41, 0x41},
      {"a code above a byte", {win, colon, n(0x1FF), arrow, n(0x42), eol}, 1, 0xFF, 0xFF},
      {"a target above a byte", {win, colon, n(0x90), arrow, n(300), eol}, 1, 0x90, 0x90},
      {"no arrow", {win, colon, n(0x90), n(0x91), eol}, 1, 0x90, 0x90, CM_TOKEN_NUMBER},
      {"a pair cut by the line's end",
       {win, colon, n(0x90), eol},
       1,
       0x90,
       0x90,
       CM_TOKEN_END_OF_LINE},
      {"ended by another token",
       {win, colon, n(0x8E), arrow, n(0xE9), mac},
       1,
       0x8E,
       0xE9,
       CM_TOKEN_MAC},
      {"the same platform", {mac, colon, n(0x90), arrow, n(0x91)}, 1, 0x90, 0x90},
      {"no platform", {colon, n(0x90), arrow, n(0x91)}, 1, 0x90, 0x90},
  };
  for (const Case& c : cases) {
    cm_reset(cm_global);
    // Without this refill, a pair stored by one case could show in the next.
    for (int i = 0; i < 256; ++i) cm_global->table[0][i] = static_cast<uint8_t>(i);
    Tokens tokens(c.tokens);
    // Neither expected status is -1, so the parser must have written one.
    int16_t status = -1;
    EXPECT_EQ(cm_parse_map(&tokens, CM_PLATFORM_MAC, &status, cm_global), 0) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(cm_global->table[0][c.from], c.to) << c.name;
    // The token that stops the pairs has to be put back for the reader. A status of 1 does not
    // undo pairs already read: the section ended by `mac` keeps 0x8E to 0xE9.
    if (c.left >= 0) {
      EXPECT_EQ(tokens.next(), c.left) << c.name;
    }
  }
}

}  // namespace
