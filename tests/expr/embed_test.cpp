#include "expr/embed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/world/nd.h"
#include "display/ed_private.h"
#include "display/services.h"
#include "engine/services_thin.h"
#include "expr/sysvar.h"
#include "tests/core/piece_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/styles.h"
#include "tools/piecekit/text.h"

namespace pgn_test {
namespace {

// The expressions of icon 7, by property tag.
constexpr uint16_t kAnswer = 1600;    // 6 * 7
constexpr uint16_t kCount = 1601;     // x := x + 1
constexpr uint16_t kReal = 1602;      // 7.25
constexpr uint16_t kIconId = 1603;    // IconID
constexpr uint16_t kDamaged = 1604;   // bytes that are no compiled block
constexpr uint16_t kText = 1605;      // "two words"
constexpr uint16_t kMissing = 1700;   // no item
constexpr uint16_t kNotEmbed = 1000;  // a compiled block outside the embedded range
constexpr uint16_t kLastTag = 2998;   // 2998, the last tag of the embedded range
constexpr uint16_t kPastLast = 2999;  // 2999, just past it

// Text styles of file 1: plain, and two number formats.
constexpr int16_t kPlain = 1, kDecimals = 3, kPadded = 4;
constexpr uint32_t kDecimalsFormat = 0x8802;    // 2 decimals, thousands separators
constexpr uint32_t kPaddedFormat = 0x00220000;  // integer part padded to 3 digits

struct SpanSpec {
  int16_t start, end;
  uint32_t id;
  uint8_t kind = ED_SPAN_EMBED;
};

// A kit-made piece open as world 1:
//   2 heads the library: 8 a Display icon there
//   3 the flowline: 7 a Display icon with the expressions above, 9 one
//     linked to a library icon (its expression 1600 is 5)
class EmbedTest : public CompileTest {
 protected:
  static constexpr NodeId kOwner = 0x10007, kLibraryIcon = 0x10008, kLinked = 0x10009;

  void SetUp() override {
    CompileTest::SetUp();
    ASSERT_EQ(sysvar_init(), 1);
    ASSERT_TRUE(start_piece_modules(root_));
    ASSERT_TRUE(pk::save(host("EMBED.Q4R"), pk::write_piece(piece())));
    ASSERT_EQ(open_piece_world("EMBED.Q4R", 1, &spec_), 0);
    open_current_piece.world = 1;
    ASSERT_EQ(txtstyle_init(), 1);
    pk::Bytes table = pk::style_table(pk::Order::little, styles());
    ASSERT_EQ(txtstyle_read(1, table.data(), static_cast<int32_t>(table.size())), 0);
  }
  void TearDown() override {
    editors_.clear();
    txtstyle_term();
    sysvar_set_text_icon(0);
    stop_piece_modules({spec_});
    CompileTest::TearDown();
  }

  static pk::Bytes block_of(const std::string& text, int16_t statements = 0) {
    Compiled c = compile(text, statements);
    EXPECT_EQ(c.error, 0) << text;
    const auto* b = reinterpret_cast<const uint8_t*>(c.block);
    pk::Bytes bytes(b, b + (c.block ? c.block->size : 0));
    mem_free(reinterpret_cast<MemBlockRef>(c.block));
    return bytes;
  }
  static pk::Piece piece() {
    pk::Piece p;
    p.node_count = 10;
    auto icon = [&](int16_t number, int16_t type, int16_t parent, int16_t next,
                    int16_t child) -> pk::Icon& {
      return pk::add_icon(p, number, type, parent, next, child, "Icon " + std::to_string(number));
    };
    icon(1, 6, 0, 0, 2);
    icon(2, 6, 1, 3, 8);
    icon(3, 6, 1, 0, 7);
    pk::Icon& owner = icon(7, ND_DISPLAY, 3, 9, 0);
    owner.props = {{kAnswer, block_of("6 * 7")},   {kCount, block_of("x := x + 1")},
                   {kReal, block_of("7.25")},      {kIconId, block_of("IconID")},
                   {kDamaged, {1, 2, 3, 4, 5, 6}}, {kText, block_of("\"two words\"")},
                   {kNotEmbed, block_of("99")},    {kLastTag, block_of("2998")},
                   {kPastLast, block_of("2999")}};
    icon(8, ND_DISPLAY, 2, 0, 0).props = {{kAnswer, block_of("8")}};
    pk::Icon& linked = icon(9, ND_DISPLAY, 3, 0, 0);
    linked.common[0] = 8;  // the library link, little-endian
    linked.props = {{kAnswer, block_of("5")}};
    return p;
  }
  static pk::StyleTable styles() {
    pk::StyleTable t;
    const auto style = [](uint16_t number, uint32_t format) {
      pk::StoredStyle s;
      s.number = number;
      s.flags = format ? pk::kStyleNumberFormat : 0;
      s.number_format = format;
      return s;
    };
    t.styles = {style(kPlain, 0), style(2, 0), style(kDecimals, kDecimalsFormat),
                style(kPadded, kPaddedFormat)};
    return t;
  }

  // An editor of file 1 holding `characters` in the runs {start, style}
  // with the spans, read from its stored form as the engine reads texts.
  TextEdit* make(const std::string& characters, const std::vector<SpanSpec>& spans,
                 const std::vector<pk::TextRunRecord>& runs = {{0, 0, kPlain, 0}}) {
    pk::StoredText t = pk::plain_text(characters);
    t.runs = runs;
    for (const SpanSpec& s : spans)
      t.spans.push_back({.start = s.start, .end = s.end, .value = s.id, .kind = s.kind});
    pk::Bytes record = pk::stored_text(pk::Order::little, t);
    TextEdit* ed = ed_unpack(record.data(), static_cast<int32_t>(record.size()), 1, 0);
    EXPECT_NE(ed, nullptr);
    editors_.emplace_back(ed);
    return ed;
  }
  static std::string text(TextEdit* ed) {
    char buffer[256] = {};
    ed_read_text(ed, 0, ED_MAX_TEXT, buffer, sizeof buffer);
    return buffer;
  }
  static std::vector<std::pair<int16_t, int16_t>> ranges(TextEdit* ed) {
    std::vector<std::pair<int16_t, int16_t>> out;
    for (int16_t i = 1; i <= ed_span_count(ed); ++i) {
      TextSpan s{};
      ed_get_span(ed, i, &s);
      out.emplace_back(s.start, s.end);
    }
    return out;
  }
  // 1 when the character at the offset is hidden (an empty value's
  // placeholder).
  static int16_t hidden_at(TextEdit* ed, int16_t offset) {
    ed_lock(ed);
    int16_t flags = ed->runs_ptr[ed_run_at(ed, offset)].flags;
    ed_unlock(ed);
    return flags & ED_RUN_HIDDEN;
  }

  FileSpecRoot* spec_ = nullptr;
  std::vector<std::unique_ptr<TextEdit, TextEditFree>> editors_;
};

// Each mode over a span with an id, one without, a kind-5 span and a style
// link: only kind-4 spans change.
TEST_F(EmbedTest, ModesChangeTheEmbeddedSpans) {
  struct Case {
    int16_t mode;
    const char* text;
  };
  const Case cases[] = {
      {EMBED_EVALUATE, "<42|{|..|..>"},
      {EMBED_MARK, "<??|\\|..|..>"},
      {EMBED_EMPTY, "<{|{|..|..>"},
      {3, "<??|..|..|..>"},
      {-1, "<??|..|..|..>"},
  };
  for (const Case& c : cases) {
    TextEdit* ed = make("<??|..|..|..>", {{1, 3, kAnswer},
                                          {4, 6, 0},
                                          {7, 9, kAnswer, ED_SPAN_EMBED_ALT},
                                          {10, 12, kAnswer, ED_SPAN_STYLE}});
    embed_refresh(ed, kOwner, c.mode);
    EXPECT_EQ(text(ed), c.text) << c.mode;
  }
}

// The splice keeps the spans on their characters: later spans move with
// the change of length, an emptied one covers its hidden placeholder.
TEST_F(EmbedTest, SplicedValuesMoveTheSpansAfterThem) {
  TextEdit* ed = make("a[]b[xyz]c", {{1, 3, kText}, {4, 9, 0}});
  embed_refresh(ed, kOwner, EMBED_EVALUATE);
  EXPECT_EQ(text(ed), "atwo wordsb{c");
  EXPECT_EQ(ranges(ed), (std::vector<std::pair<int16_t, int16_t>>{{1, 10}, {11, 12}}));
  EXPECT_EQ(hidden_at(ed, 11), ED_RUN_HIDDEN);
  EXPECT_EQ(hidden_at(ed, 1), 0);
}

// An emptied span holds one hidden placeholder; each refill replaces it,
// and emptying and refilling again and again leaves the same text.
TEST_F(EmbedTest, AnEmptiedSpanIsRefilledWithoutPilingUp) {
  TextEdit* ed = make("x=??.", {{2, 4, kAnswer}});
  for (int round = 0; round < 3; ++round) {
    embed_refresh(ed, kOwner, EMBED_EMPTY);
    EXPECT_EQ(text(ed), "x={.") << round;
    EXPECT_EQ(ranges(ed), (std::vector<std::pair<int16_t, int16_t>>{{2, 3}})) << round;
    EXPECT_EQ(hidden_at(ed, 2), ED_RUN_HIDDEN);
    embed_refresh(ed, kOwner, EMBED_EVALUATE);
    EXPECT_EQ(text(ed), "x=42.") << round;
    EXPECT_EQ(ranges(ed), (std::vector<std::pair<int16_t, int16_t>>{{2, 4}})) << round;
    EXPECT_EQ(hidden_at(ed, 2), 0);
  }
  // The value's characters deleted by a selection leave the span empty,
  // with no placeholder: each refresh fills it once.
  ed_select(ed, 2, 4);
  EXPECT_EQ(ed_delete_selection(ed), 2);
  EXPECT_EQ(text(ed), "x=.");
  ASSERT_EQ(ranges(ed), (std::vector<std::pair<int16_t, int16_t>>{{2, 2}}));
  for (int round = 0; round < 3; ++round) {
    embed_refresh(ed, kOwner, EMBED_EVALUATE);
    EXPECT_EQ(text(ed), "x=42.") << round;
    EXPECT_EQ(ranges(ed), (std::vector<std::pair<int16_t, int16_t>>{{2, 4}})) << round;
  }
}

// Two spans of one id: a value set goes to the first only, a refresh
// evaluates both.
TEST_F(EmbedTest, TwoSpansOfOneId) {
  TextEdit* ed = make("[..][..]", {{1, 3, kAnswer}, {5, 7, kAnswer}});
  Value v = integer(5);
  embed_set_value(ed, kAnswer, &v);
  EXPECT_EQ(text(ed), "[5][..]");
  embed_set_value(ed, kMissing, &v);  // no span of that id
  EXPECT_EQ(text(ed), "[5][..]");
  embed_refresh(ed, kOwner, EMBED_EVALUATE);
  EXPECT_EQ(text(ed), "[42][42]");
  TextSpan span{};
  EXPECT_EQ(embed_find_run(ed, kAnswer, &span), 1);
  EXPECT_EQ(span.start, 1);
  EXPECT_EQ(span.end, 3);
}

// One number in the styles of two number formats and a plain one: the
// style at each span's start formats it, the plain style (which defines no
// format) in the default formats; a value given as text is shown as it
// stands.
TEST_F(EmbedTest, NumbersTakeTheFormatOfTheirStyle) {
  TextEdit* ed =
      make("A:..|B:..|C:..", {{2, 4, kReal}, {7, 9, kReal}, {12, 14, kReal}},
           {{0, 0, kPlain, 0}, {2, 0, kDecimals, 0}, {7, 0, kPadded, 0}, {12, 0, kPlain, 0}});
  embed_refresh(ed, kOwner, EMBED_EVALUATE);
  EXPECT_EQ(text(ed), "A:7.25|B:007|C:7.25");
  ed = make("[..][..]", {{1, 3, kAnswer}, {5, 7, kAnswer + 1}},
            {{0, 0, kPlain, 0}, {1, 0, kPadded, 0}, {5, 0, kDecimals, 0}});
  Value seven = integer(7);
  Value words = str("7");
  embed_set_value(ed, kAnswer, &seven);
  embed_set_value(ed, kAnswer + 1, &words);
  EXPECT_EQ(text(ed), "[007][7]");
}

// An assignment in an embedded expression runs at every refresh.
TEST_F(EmbedTest, AnEmbeddedAssignmentRunsAtEachRefresh) {
  TextEdit* ed = make("n=?", {{2, 3, kCount}});
  for (int n = 1; n <= 3; ++n) {
    embed_refresh(ed, kOwner, EMBED_EVALUATE);
    EXPECT_EQ(text(ed), "n=" + std::to_string(n));
    EXPECT_EQ(var(1), "i:" + std::to_string(n));
  }
  // Only evaluation runs it.
  embed_refresh(ed, kOwner, EMBED_MARK);
  embed_refresh(ed, kOwner, EMBED_EMPTY);
  EXPECT_EQ(var(1), "i:3");
}

// The owner of the expressions: the icon itself, or the library icon it is
// linked to (a link that does not resolve leaves the text as it is). The
// system variables are told the text's icon only while it is evaluated.
TEST_F(EmbedTest, ExpressionsRunInTheOwnersContext) {
  TextEdit* own = make("[.]", {{1, 2, kIconId}});
  embed_refresh(own, kOwner, EMBED_EVALUATE);
  EXPECT_EQ(text(own), "[" + std::to_string(kOwner) + "]");
  TextEdit* library = make("[.]", {{1, 2, kAnswer}});
  embed_refresh(library, kLibraryIcon, EMBED_EVALUATE);
  EXPECT_EQ(text(library), "[8]");
  TextEdit* linked = make("[.]", {{1, 2, kAnswer}});
  embed_refresh(linked, kLinked, EMBED_EVALUATE);
  EXPECT_EQ(text(linked), "[.]");
  EXPECT_EQ(sysvar_resolve_icon(8380, kLibraryIcon, 0), kLibraryIcon);
}

// What cannot be evaluated shows as the empty value: no item, a damaged
// block, an id outside the embedded expressions' tags (below them or just
// past the last, which is evaluated), no icon.
TEST_F(EmbedTest, WhatCannotBeEvaluatedShowsNothing) {
  TextEdit* ed = make("[.][.][.][.][.]", {{1, 2, kMissing},
                                          {4, 5, kDamaged},
                                          {7, 8, kNotEmbed},
                                          {10, 11, kLastTag},
                                          {13, 14, kPastLast}});
  embed_refresh(ed, kOwner, EMBED_EVALUATE);
  EXPECT_EQ(text(ed), "[{][{][{][2998][{]");
  TextEdit* none = make("[.]", {{1, 2, kAnswer}});
  embed_refresh(none, 0, EMBED_EVALUATE);
  EXPECT_EQ(text(none), "[.]");
  embed_refresh(nullptr, kOwner, EMBED_EVALUATE);
  embed_set_value(nullptr, kAnswer, nullptr);
}

TEST_F(EmbedTest, CountsIdsAndFinds) {
  TextEdit* ed = make("abcdefghij", {{0, 1, 1800, ED_SPAN_STYLE},
                                     {1, 2, 1700},
                                     {2, 3, 2900, ED_SPAN_EMBED_ALT},
                                     {3, 4, 1650},
                                     {4, 5, 1650},
                                     {5, 6, 1500, ED_SPAN_HIGHLIGHT}});
  EXPECT_EQ(embed_count(ed), 3);
  int32_t low = -1, high = -1;
  EXPECT_EQ(embed_id_range(ed, &low, &high), 1);
  EXPECT_EQ(low, 1650);
  EXPECT_EQ(high, 2900);
  TextSpan span{};
  EXPECT_EQ(embed_find_run(ed, 1650, &span), 4);
  EXPECT_EQ(span.start, 3);
  EXPECT_EQ(span.value, 1650u);
  EXPECT_EQ(embed_find_run(ed, 2900, &span), 0);  // kind 5 is not found
  EXPECT_EQ(embed_find_run(ed, 1800, nullptr), 0);

  TextEdit* plain = make("abc", {{0, 1, 1800, ED_SPAN_STYLE}});
  low = high = -1;
  EXPECT_EQ(embed_id_range(plain, &low, &high), 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(embed_count(plain), 0);
  EXPECT_EQ(embed_find_run(plain, 1800, &span), 0);
}

// A text holding the most spans an editor keeps (filled in directly): every
// walk reaches the last span and ends.
TEST_F(EmbedTest, TheLastOfTheMostSpansIsReached) {
  TextEdit* ed = make("x=??", {});
  constexpr int32_t kMost = INT16_MAX;
  ASSERT_EQ(ed_resize_block(&ed->spans, kMost * static_cast<int32_t>(sizeof(TextSpan))), 1);
  ed_lock(ed);
  for (int32_t i = 0; i < kMost - 1; ++i)
    ed->spans_ptr[i] = {.start = 0, .end = 1, .value = 0xFF, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
  ed->spans_ptr[kMost - 1] = {
      .start = 2, .end = 4, .value = kAnswer, .kind = ED_SPAN_EMBED, .spare = 0};
  ed->span_count = kMost;
  ed_unlock(ed);
  EXPECT_EQ(embed_count(ed), 1);
  int32_t low = 0, high = 0;
  EXPECT_EQ(embed_id_range(ed, &low, &high), 1);
  EXPECT_EQ(low, kAnswer);
  EXPECT_EQ(high, kAnswer);
  EXPECT_EQ(embed_find_run(ed, kAnswer, nullptr), kMost);
  embed_refresh(ed, kOwner, EMBED_EVALUATE);
  EXPECT_EQ(text(ed), "x=42");
}

TEST_F(EmbedTest, EachSplicedValueIsTraced) {
  TextEdit* ed = make("[..][..]", {{1, 3, kText}, {5, 7, 0}});
  Value v = integer(3);
  EXPECT_EQ(traced("text",
                   [&] {
                     embed_refresh(ed, kOwner, EMBED_EVALUATE);
                     embed_set_value(ed, kText, &v);
                   }),
            "text: embed 1:7 1605 \"two words\"\n"
            "text: embed 1:7 0 \"\"\n"
            "text: embed 0:0 1605 \"3\"\n");
}

}  // namespace
}  // namespace pgn_test
