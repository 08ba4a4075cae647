// The scanner, the parser and the compiled blocks: texts print back as they
// were written, compile errors point at their text, blocks keep their
// layout through byte-order swaps and damaged blocks are refused.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/world/cm.h"
#include "tests/core/piece_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace pgn_test {
namespace {

class RoundTripTest : public CompileTest {};

TEST_F(RoundTripTest, EveryTokenKindPrintsBackAsWritten) {
  const char* scripts[] = {
      "x := 1 + 2 * 3 - 4 / 5",
      "y := x ** 2 ^ \"text\" ^ #sym",
      "x := (1 < 2) & (2 > 1) | (3 <= 4) & (4 >= 3) & (5 <> 6) & ~(x = 1)",
      "x := \"quote \\\" backslash \\\\ tab \\t cr \\r lf \\n\"",
      "x := 1234567890 + .5 + 3.25 + 12.",
      "total score := 10",
      "if total score > 3 then x := 1 else x := 2",
      "my var := [1, 2, [3]] ^ [#a: 1, #b: \"b\"] ^ [] ^ [:]",
      "L[1] := L[2, 3] + L[#a]",
      "x := TRUE + FALSE + ON + OFF",
      "x := Test(x > 0, \"pos\", \"neg\") ^ Test(1, 2)",
      "x := Max(1, , 2)",
      "-- a comment line\r\nx := 1 -- and one at the end",
      "x := 1 + \xAC\r\n  2",
      "repeat with i := 1 to 3\r\n  x := x + i\r\nend repeat",
      "repeat with i := 3 down to 1\r\n  next repeat\r\nend repeat",
      "repeat with e in [10, 20]\r\n  exit repeat\r\nend repeat",
      "repeat while x < 3\r\n  x := x + 1\r\n  exit\r\nend repeat",
      "if x then\r\n  y := 1\r\nelse if y then\r\n  y := 2\r\nelse\r\n  y := 3\r\nend if",
      "\r\n\r\n-- only comments\r\n\r\n",
      "x := \t1",
      "x := IconTitle@ 5 + @\"\" IconID",  // icons given at run time
  };
  for (const char* text : scripts) {
    Compiled c = compile(text);
    ASSERT_EQ(c.error, 0) << text << " at " << c.offset;
    EXPECT_EQ(print(c.block), text);
    mem_free(reinterpret_cast<MemBlockRef>(c.block));
  }
}

TEST_F(RoundTripTest, PrintedFormsThatDifferFromTheSource) {
  struct Case {
    const char* text;
    const char* printed;
  };
  const Case cases[] = {
      {"x = 5", "x := 5"},                          // "=" at the start of a statement assigns
      {"IF x THEN y := 1", "if x then y := 1"},     // keywords in their own case
      {"x := abs(-3)", "x := ABS(-3)"},             // functions by their table name
      {"X := TOTAL SCORE", "x := total score"},     // variables by their stored name
      {"x := 1   \r\ny := 2", "x := 1\r\ny := 2"},  // blanks before a line end
  };
  for (const Case& k : cases) {
    Compiled c = compile(k.text);
    ASSERT_EQ(c.error, 0) << k.text;
    EXPECT_EQ(print(c.block), k.printed);
    mem_free(reinterpret_cast<MemBlockRef>(c.block));
  }
}

TEST_F(RoundTripTest, LocaleSeparatorsScanAndPrint) {
  use_intl("sDecimal=,\nsList=;\n");
  Compiled c = compile("x := Max(1,5; 2) + 0,25");
  ASSERT_EQ(c.error, 0);
  EXPECT_EQ(print(c.block), "x := Max(1,5; 2) + 0,25");
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
  // The comma is no separator there.
  EXPECT_EQ(compile("x := [x, y]").error, 4);
}

TEST_F(RoundTripTest, NamesKeywordsAndNumbers) {
  // The name ends before a keyword; blanks join words of a name.
  Compiled c = compile("if total score > 3 then my var := 1");
  ASSERT_EQ(c.error, 0);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
  // Nine digits are an integer, ten a real.
  ScanResult scan;
  ASSERT_EQ(ev_scan_tokens(kIcon, "123456789 1234567890 .5", 0, 0, 0, &scan), 0);
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < scan.tokens.size(); ++i) {
    uint8_t code = static_cast<uint8_t>(scan.tokens[i]);
    codes.push_back(code);
    if (ev_token_has_text(code)) i = scan.tokens.find(static_cast<char>(code), i + 1);
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{TOK_INTEGER, TOK_COMMENT, TOK_REAL, TOK_COMMENT, TOK_REAL,
                                         TOK_END}));
  EXPECT_EQ(ev_scan_keyword("REPEAT", 6), TOK_REPEAT);
  EXPECT_EQ(ev_scan_keyword("repeats", 7), 0);
  EXPECT_EQ(ev_scan_name_length("my var then"), 6);
  EXPECT_EQ(ev_scan_is_comment("-- x"), 2);
}

TEST_F(RoundTripTest, TheFirstBlockLayout) {
  Compiled c = compile("1 + 2", 0);
  ASSERT_EQ(c.error, 0);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(c.block);
  EXPECT_EQ(le16_get(b + 2), 2);  // the 6-byte header padded to 8
  const uint16_t code[] = {OP_PUSH_SMALL, 1, OP_PUSH_SMALL, 2, OP_BINARY, TOK_ADD, OP_END, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(le16_get(b + 8 + 2 * i), code[i]) << i;
  EXPECT_EQ(le16_get(b + 4), 24);  // the tokens follow the code
  EXPECT_EQ(le16_get(b), mem_size(reinterpret_cast<MemBlockRef>(c.block)));
  EXPECT_EQ(ev_block_check(b, le16_get(b)), 0);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

// --- Compile errors ---------------------------------------------------------

class CompileErrorTest : public CompileTest {};

TEST_F(CompileErrorTest, EachErrorWithItsPosition) {
  struct Case {
    int16_t error;
    std::string text;
    int16_t statements;
    int32_t offset;
    int32_t length;
  };
  const std::string long_line = "x := \"" + std::string(403, 'a') + "\"";
  const std::string deep = "x := " + std::string(16, '(') + "1" + std::string(16, ')');
  const std::string long_name(41, 'v');
  const Case cases[] = {
      {1, long_line, 1, 0, 410},
      {3, "x := \"abc", 1, 5, 1},
      {4, "x := 1 $ 2", 1, 7, 1},
      {5, "1 2", 0, 2, 1},
      {6, "x := @ 3", 1, 5, 1},
      {7, "x := Test(1)", 1, 11, 1},
      {8, "x := (1 + 2", 1, 0, 11},
      {9, "x := 1)", 1, 6, 1},
      {9, "x := Test 1", 1, 10, 1},
      {10, deep, 1, 20, 1},
      {12, "(1 := 2)", 0, 3, 2},
      {13, "x + 1", 1, 2, 1},
      {14, "1 +", 0, 2, 1},
      {14, "x := 1 < 2 & >", 1, 13, 1},
      {15, "SubStr(\"a\", 1, 2, 3)", 0, 0, 6},
      {16, "Initialize(1)", 1, 11, 1},
      {16, "Initialize(x, 1)", 1, 14, 1},
      {29, "SubStr(\"a\", 1,)", 0, 0, 6},
      {29, "SubStr(\"a\",)", 0, 0, 6},
      {17, "5", 1, 0, 1},
      {19, "x := *", 1, 5, 1},
      {21, "Foo(1)", 1, 0, 3},
      {22, "zz := 1", 1, 0, 2},
      {25, "x@\"Icon\" := 1", 1, 0, 8},
      {27, long_name + " := 1", 1, 0, 41},
      {29, "SubStr(\"a\", 1)", 0, 0, 6},
      {33, "x := 1\r\nthen", 1, 8, 4},
      {34, "if x then\r\nx := 1\r\nend repeat", 1, 23, 6},
      {35, "if x\r\ny := 1", 1, 4, 2},
      {36, "if x then\r\nx := 1", 1, 0, 17},
      {37, "repeat with i := 1 to 3 x := 1", 1, 24, 1},
      {38, "repeat\r\nend repeat", 1, 6, 2},
      {39, "repeat while x\r\nend if", 1, 20, 2},
      {40, "repeat with i := 1 3\r\nend repeat", 1, 19, 1},
      {41, "next repeat", 1, 0, 4},
      {41, "exit repeat", 1, 0, 4},
      {43, "x := #", 1, 5, 1},
      {44, "x := [#a: 1, 2]", 1, 14, 1},
      {45, "x := [1, 2", 1, 0, 10},
      {46, "x := L[1", 1, 0, 8},
  };
  for (const Case& k : cases) {
    Compiled c = compile(k.text, k.statements);
    EXPECT_EQ(c.error, k.error) << k.text;
    EXPECT_EQ(c.offset, k.offset) << k.text;
    EXPECT_EQ(c.length, k.length) << k.text;
    EXPECT_EQ(c.block, nullptr);
    mem_free(reinterpret_cast<MemBlockRef>(c.block));
  }
}

TEST_F(CompileErrorTest, DeepNestingIsTooComplexNotACrash) {
  struct Case {
    std::string repeated;
    std::string tail;
  };
  const std::string cont = "\xAC\r\n";
  const Case cases[] = {
      {"IconTitle@ " + cont, "1"},     // dynamic references
      {"y := " + cont, "1"},           // assignments
      {"if x then" + cont, "x := 1"},  // one-line ifs
  };
  for (const Case& k : cases) {
    std::string text = "x := ";
    if (k.repeated.rfind("if", 0) == 0) text.clear();
    for (int i = 0; i < 20000; ++i) text += k.repeated;
    Compiled c = compile(text + k.tail);
    EXPECT_EQ(c.error, 10) << k.repeated;
    EXPECT_EQ(c.block, nullptr);
  }
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "if x then\r\n";
  EXPECT_EQ(compile(lines + "x := 1").error, 10);
}

TEST_F(CompileErrorTest, NestedNamesCompileOnce) {
  // Each name is parsed once whether or not it is assigned to, so the block
  // grows with the nesting, not twice per level.
  std::string text = "x := ";
  for (int i = 0; i < 15; ++i) text += "L[";
  text += "1" + std::string(15, ']');
  Compiled c = compile(text);
  ASSERT_EQ(c.error, 0);
  EXPECT_LT(block_size(c.block), 600);
  EXPECT_EQ(print(c.block), text);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
  text = "x := ";
  for (int i = 0; i < 30; ++i) text += "IconTitle@ ";
  c = compile(text + "1");
  ASSERT_EQ(c.error, 0);
  EXPECT_LT(block_size(c.block), 1200);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
  // An error inside a name's index is the one reported.
  c = compile("x := L[L[1] + 2");
  EXPECT_EQ(c.error, 46);
}

TEST_F(CompileErrorTest, CalculationOnlyFunctionsOutsideACalculation) {
  evparse_set_calc_mode(0);
  EXPECT_EQ(compile("Quit()", 1).error, 30);
  evparse_set_calc_mode(1);
  Compiled c = compile("Quit()", 1);
  EXPECT_EQ(c.error, 0);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(CompileErrorTest, TextsThatHoldTheirTokensEndByteAreRefused) {
  // A literal or comment holding the byte its token ends with would read two
  // ways in the stored stream.
  std::string literal = "x := \"a";
  literal.push_back(static_cast<char>(TOK_STRING));
  literal += "b\"";
  Compiled c = compile(literal);
  EXPECT_EQ(c.error, 4);
  EXPECT_EQ(c.offset, 7);
  std::string comment = "x := 1 -- a";
  comment.push_back(static_cast<char>(TOK_COMMENT));
  c = compile(comment);
  EXPECT_EQ(c.error, 4);
  EXPECT_EQ(c.offset, 11);
  // After an escape the position is still the one in the source.
  std::string escaped = "x := \"\\\\a";
  escaped.push_back(static_cast<char>(TOK_STRING));
  escaped += "b\"";
  c = compile(escaped);
  EXPECT_EQ(c.error, 4);
  EXPECT_EQ(c.offset, 9);
  // Other control bytes stay and print back.
  std::string other =
      "x := \"a\x01"
      "b\"";
  c = compile(other);
  ASSERT_EQ(c.error, 0);
  EXPECT_EQ(print(c.block), other);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(CompileErrorTest, HighCharactersWhileThePieceHasACharacterMap) {
  struct Case {
    const char* text;
    int16_t statements;
    bool mapped;
    std::string tokens;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"\"\xE9\"", 0, true, "\x1C\xE9\x1C\0"s},
      {"\"\xE9\"", 0, false, "\x12\xE9\x12\0"s},
      {"\"e\"", 0, true,
       "\x12"
       "e\x12\0"s},
      {"-- \xE9", 1, true, "\x1E; \xE9\x1E\0"s},
      {"-- \xE9", 1, false, "\x19; \xE9\x19\0"s},
      {"-- e", 1, true, "\x19; e\x19\0"s},
  };
  CharMap* saved = cm_global;
  CharMap map;
  for (const Case& k : cases) {
    map.flags = k.mapped ? CM_FLAG_CREATED | CM_FLAG_FILLED : CM_FLAG_CREATED;
    cm_global = &map;
    ScanResult scan;
    EXPECT_EQ(ev_scan_tokens(kIcon, k.text, k.statements, 0, 0, &scan), 0) << k.text;
    EXPECT_EQ(scan.tokens, k.tokens) << k.text << " " << k.mapped;
    Compiled c = compile(k.text, k.statements);
    ASSERT_EQ(c.error, 0) << k.text;
    EXPECT_EQ(print(c.block), k.text);
    mem_free(reinterpret_cast<MemBlockRef>(c.block));
  }
  cm_global = saved;
}

TEST_F(CompileErrorTest, BlocksPastSixtyFourKilobytesAreTooLong) {
  // Each line's string constant and its tokens take about 800 bytes.
  std::string script;
  for (int i = 0; i < 90; ++i) script += "x := \"" + std::string(400, 'a') + "\"\r\n";
  Compiled c = compile(script);
  EXPECT_EQ(c.error, 1);
  EXPECT_EQ(c.block, nullptr);
  std::string fits;
  for (int i = 0; i < 70; ++i) fits += "x := \"" + std::string(400, 'a') + "\"\r\n";
  c = compile(fits);
  ASSERT_EQ(c.error, 0);
  EXPECT_LE(block_size(c.block), 65535);
  EXPECT_EQ(ev_block_check(c.block, block_size(c.block)), 0);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(CompileErrorTest, MessageTexts) {
  auto text = [](int16_t error, const char* source, int32_t offset, int32_t length) {
    MemBlockRef t = ev_error_text(error, source, offset, length);
    std::string s = t ? reinterpret_cast<const char*>(t) : "<none>";
    mem_free(t);
    return s;
  };
  EXPECT_EQ(text(21, "Foo(1)", 0, 3), "Function 'Foo()' is not defined.");
  EXPECT_EQ(text(99, "", 0, 0), "An internal error 99 occurred.");
  EXPECT_EQ(text(-1, "", 0, 0), "An internal error -1 occurred.");
  EXPECT_EQ(text(46, "x", 0, 1), "");
  for (int16_t e = 33; e <= 42; ++e) EXPECT_NE(text(e, "x", 0, 1), "") << e;
}

// --- Stored blocks ----------------------------------------------------------

class StoredBlockTest : public CompileTest {};

TEST_F(StoredBlockTest, SwapRoundTripKeepsTheBytes) {
  static const uint8_t kText[] = {'a', 'b', 'c', 'd', 'e', 0};
  Compiled c = compile(
      "x := 1.5 + 100000 + 3\r\nn := Max(1, 2)\r\nL := [#a: \"t\"]\r\ny := x\r\nrepeat with i := 1 "
      "to 2\r\n"
      "  z := i\r\nend repeat\r\ns := \"abcde\"");
  ASSERT_EQ(c.error, 0);
  int32_t size = block_size(c.block);
  std::vector<uint8_t> original(reinterpret_cast<uint8_t*>(c.block),
                                reinterpret_cast<uint8_t*>(c.block) + size);
  ASSERT_EQ(ev_swap_block(c.block, size, 0), 0);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(c.block);
  EXPECT_EQ(be16_get(b), size);
  EXPECT_NE(std::vector<uint8_t>(b, b + size), original);
  // Texts keep their bytes in either order, whatever their length.
  const uint8_t* text = std::search(b, b + size, std::begin(kText), std::end(kText));
  EXPECT_NE(text, b + size);
  ASSERT_EQ(ev_swap_block(c.block, size, 1), 0);
  EXPECT_EQ(std::vector<uint8_t>(b, b + size), original);
  Value v;
  EXPECT_EQ(ev_eval(kIcon, c.block, &v, 1), 0);
  EXPECT_EQ(var(1), "r:100004.5");
  EXPECT_EQ(var(10), "i:2");
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

// An exit ends the run with an OP_END inside the code; what follows it is
// still code, checked and swapped with the rest.
TEST_F(StoredBlockTest, AnExitInsideALoopKeepsTheCodeAfterIt) {
  Compiled c = compile("repeat while 1\r\n  exit\r\nend repeat\r\ns := \"after the loop\"");
  ASSERT_EQ(c.error, 0);
  int32_t size = block_size(c.block);
  EXPECT_EQ(ev_block_check(c.block, size), 0);
  std::vector<uint8_t> original(reinterpret_cast<uint8_t*>(c.block),
                                reinterpret_cast<uint8_t*>(c.block) + size);
  ASSERT_EQ(ev_swap_block(c.block, size, 0), 0);
  ASSERT_EQ(ev_swap_block(c.block, size, 1), 0);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(c.block);
  EXPECT_EQ(std::vector<uint8_t>(b, b + size), original);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(StoredBlockTest, DamagedBlocksAreRefused) {
  Compiled c = compile("x := Test(y, \"a\", 2.5)", 1);
  ASSERT_EQ(c.error, 0);
  int32_t size = block_size(c.block);
  const std::vector<uint8_t> good(reinterpret_cast<uint8_t*>(c.block),
                                  reinterpret_cast<uint8_t*>(c.block) + size);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
  ASSERT_EQ(ev_block_check(good.data(), size), 0);
  const int code = le16_get(good.data() + 2) * 4;
  struct Damage {
    const char* what;
    int offset;
    uint16_t word;
  };
  const Damage cases[] = {
      {"total size past the bytes", 0, static_cast<uint16_t>(size + 2)},
      {"code start past the end", 2, 0x4000},
      {"code start inside the header", 2, 1},
      {"token start before the code", 4, static_cast<uint16_t>(code)},
      {"unknown opcode", code, 99},
      {"opcode 5", code, 5},
      {"constant outside the constants", code + 2, 0xFFF0},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> bad = good;
    le16_put(bad.data() + d.offset, d.word);
    EXPECT_EQ(ev_block_check(bad.data(), size), ERR_FILE_DAMAGED) << d.what;
    EXPECT_EQ(ev_swap_block(bad.data(), size, 0), ERR_FILE_DAMAGED) << d.what;
  }
  // A jump past the code, a text without its end, a cut token stream.
  std::vector<uint8_t> bad = good;
  for (int at = code; at < le16_get(good.data() + 4); at += 4)
    if (le16_get(bad.data() + at) == OP_JUMP) le16_put(bad.data() + at + 2, 500);
  EXPECT_EQ(ev_block_check(bad.data(), size), ERR_FILE_DAMAGED);
  bad = good;
  for (int at = 6; at < code; ++at) bad[at] = 'z';
  EXPECT_EQ(ev_block_check(bad.data(), size), ERR_FILE_DAMAGED);
  bad = good;
  bad[size - 3] = TOK_NAME;
  bad[size - 1] = 0x7F;
  EXPECT_EQ(ev_block_check(bad.data(), size), ERR_FILE_DAMAGED);
  // Blocks in the other byte order are checked after their swap.
  bad = good;
  le16_put(bad.data() + code, 99);
  ASSERT_EQ(ev_swap_block(bad.data(), size, 0), ERR_FILE_DAMAGED);
  EXPECT_EQ(ev_swap_block(bad.data(), size, 1), ERR_FILE_DAMAGED);
  EXPECT_EQ(ev_block_check(nullptr, 0), ERR_FILE_DAMAGED);
  for (int16_t to_native : {0, 1})
    EXPECT_EQ(ev_swap_block(bad.data(), -1, to_native), ERR_FILE_DAMAGED);
}

TEST_F(StoredBlockTest, WalkRewritesCodeAndTokens) {
  Compiled c = compile("y := x + ABS(x)");
  ASSERT_EQ(c.error, 0);
  int16_t changed = 0;
  // Every reference to x (id 1) becomes one to z (id 10).
  auto rename = [](uint8_t* data, int16_t kind, void*) -> int16_t {
    if (kind == 0 && le16_get(data) == 1) le16_put(data, 10);
    return 1;
  };
  EXPECT_EQ(ev_block_walk(c.block, rename, nullptr, &changed), 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(print(c.block), "y := z + ABS(z)");
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

}  // namespace
}  // namespace pgn_test

namespace pgn_test {
namespace {

// A Shift-JIS system: full-width forms, double-byte literals and positions
// counted in characters.
class DoubleByteTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    saved_ = win::host_config();
    win::host_config().charset = win::SHIFTJIS_CHARSET;
    strl_init(0, 7);
  }
  void TearDown() override {
    win::host_config() = saved_;
    strl_init(0, 7);
    CompileTest::TearDown();
  }
  win::HostConfig saved_ = win::host_config();
};

TEST_F(DoubleByteTest, FullWidthFormsScanAsTheirSingleByteOnes) {
  // Full-width x, 1, + and 2.
  Compiled c = compile("\x82\x98 := \x82\x50 \x81\x7B \x82\x51");
  ASSERT_EQ(c.error, 0);
  EXPECT_EQ(print(c.block), "x := 1 + 2");
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(DoubleByteTest, DoubleByteCharactersInLiteralsAndComments) {
  // The kanji 0x955C ends in the byte of a backslash.
  const std::string literal = "x := \"a\x95\x5C\" -- \x95\x5C";
  Compiled c = compile(literal);
  ASSERT_EQ(c.error, 0);
  EXPECT_EQ(print(c.block), literal);
  Value v;
  EXPECT_EQ(ev_eval(kIcon, c.block, &v, 1), 0);
  EXPECT_EQ(var(1), "s:a\x95\x5C");
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(DoubleByteTest, FullWidthQuotes) {
  // Full-width quotes open and close a literal; escaped, one stays in it and
  // prints escaped, so the printed text reads the same.
  Compiled c = compile(
      "x := \x81\x67"
      "a\\\x81\x68"
      "b\x81\x68");
  ASSERT_EQ(c.error, 0);
  const std::string printed = print(c.block);
  EXPECT_EQ(printed,
            "x := \"a\\\x81\x68"
            "b\"");
  Value v;
  EXPECT_EQ(ev_eval(kIcon, c.block, &v, 1), 0);
  EXPECT_EQ(var(1),
            "s:a\x81\x68"
            "b");
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
  c = compile(printed);
  ASSERT_EQ(c.error, 0);
  EXPECT_EQ(print(c.block), printed);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

TEST_F(DoubleByteTest, ErrorsCountCharacters) {
  // Full-width x and 1 are one character each.
  Compiled c = compile("\x82\x98 := \x82\x50 $");
  EXPECT_EQ(c.error, 4);
  EXPECT_EQ(c.offset, 7);
  EXPECT_EQ(c.length, 1);
  // A double-byte character outside a literal starts no token.
  c = compile("x := \x95\x5C");
  EXPECT_EQ(c.error, 4);
  EXPECT_EQ(c.offset, 5);
  EXPECT_EQ(c.length, 1);
  // A parser error after one.
  c = compile("x := \"\x95\x5C\" +", 1);
  EXPECT_EQ(c.error, 14);
  EXPECT_EQ(c.offset, 9);
  // A name is too long past 40 characters, not bytes.
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\x82\x98";
  VariableRef ref;
  EXPECT_EQ(ev_resolve_name(kIcon, name.c_str(), nullptr, 0, &ref), 22);
  EXPECT_EQ(ev_resolve_name(kIcon, (name + "x").c_str(), nullptr, 0, &ref), 27);
  // A line of 307 characters in 607 bytes is not too long.
  std::string kanji;
  for (int i = 0; i < 300; ++i) kanji += "\x88\x9F";
  c = compile("x := \"" + kanji + "\"");
  EXPECT_EQ(c.error, 0);
  mem_free(reinterpret_cast<MemBlockRef>(c.block));
}

// An error's span is measured over the source as the scanner read it: a
// lead byte before a quote takes no trail byte, and the walk stops at the
// end of the text.
TEST_F(DoubleByteTest, ErrorSpansStayInsideTheText) {
  const std::string text = "\"\x97\" ^ #b& [0,\"\x97\" ^ #b&";
  CompiledBlock* block = nullptr;
  int32_t token = 0, offset = -1, length = -1;
  int16_t error = ev_compile(kIcon, text.c_str(), &block, &token, 0, ',', ';', 0, &offset, &length);
  EXPECT_NE(error, 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_GE(offset, 0);
  EXPECT_LE(offset + length, static_cast<int32_t>(text.size()));
}

TEST_F(DoubleByteTest, ALeadByteNeverTakesALineEndOrAQuote) {
  struct Case {
    const char* text;
    int16_t error;
    int32_t offset;
  };
  const Case cases[] = {
      {"x := \"a\x95\"\r\ny := 2", 0, 0},
      {"x := 1 -- a\x95\r\ny := 2", 0, 0},
      {"x := \"a\x95\r\ny := \"b\"", 3, 5},
      {"x := IconTitle@\"\\\r\ny := 2", 23, 15},
  };
  for (const Case& k : cases) {
    Value v;
    int16_t error = run(k.text, &v);
    ev_free_value(&v);
    EXPECT_EQ(error, k.error ? 1000 + k.error : 0) << k.text;
    if (k.error) {
      Compiled c = compile(k.text);
      EXPECT_EQ(c.offset, k.offset) << k.text;
      EXPECT_LE(c.offset + c.length, 17) << k.text;  // within the first line
    } else {
      EXPECT_EQ(var(2), "i:2") << k.text;
    }
  }
}

}  // namespace
}  // namespace pgn_test

namespace pgn_test {
namespace {

// A kit-made piece open as world 1: node 2 heads the icons of a library,
// node 3 the flowline; its character map turns the Macintosh 0x8E into the
// Windows 0xE9 and all its options are on.
class PieceNamesTest : public CompileTest {
 protected:
  static constexpr NodeId kLibraryIcon = 0x10008;

  void SetUp() override {
    CompileTest::SetUp();
    ASSERT_TRUE(start_piece_modules(root_));
    ASSERT_TRUE(pk::save(host("NAMES.Q4R"), pk::write_piece(piece())));
    ASSERT_EQ(open_piece_world("NAMES.Q4R", 1, &spec_), 0);
    open_current_piece.world = 1;
    cm_load(1, cm_global);
  }
  void TearDown() override {
    stop_piece_modules({spec_});
    CompileTest::TearDown();
  }
  static pk::Piece piece() {
    pk::Piece p;
    p.node_count = 11;
    auto icon = [&](int16_t number, int16_t type, int16_t parent, int16_t next, int16_t child,
                    const char* title) -> pk::Icon& {
      return pk::add_icon(p, number, type, parent, next, child, title);
    };
    icon(1, 6, 0, 0, 2, "").props = {{62, pk::prop_long(p.order, 0xFF)}};
    icon(2, 6, 1, 3, 8, "");
    icon(3, 6, 1, 0, 7, "");
    // Items 1000 and 1001 hold the blocks of a plain string and of a sum.
    pk::Icon& intro = icon(7, 8, 3, 9, 0, "Intro");
    for (const char* text : {" \"abc\" ", "\"a\" ^ 1"}) {
      Compiled c = compile(text, 0);
      const uint8_t* b = reinterpret_cast<const uint8_t*>(c.block);
      intro.props.push_back({static_cast<uint16_t>(1000 + intro.props.size()),
                             pk::Bytes(b, b + (c.block ? c.block->size : 0))});
      mem_free(reinterpret_cast<MemBlockRef>(c.block));
    }
    icon(8, 8, 2, 0, 0, "Lib Calc");
    icon(9, 8, 3, 10, 0, "Twice");
    icon(10, 8, 3, 0, 0, "twice");
    for (pk::Bytes& table : p.charmap) {
      table.resize(256);
      for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
    }
    p.charmap[0][0x8E] = 0xE9;
    p.charmap[1][0xE9] = 0x8E;
    return p;
  }
  static int16_t error_in(NodeId context, const std::string& text) {
    CompiledBlock* block = nullptr;
    int32_t token = 0, offset = 0, length = 0;
    int16_t error = ev_compile(context, text.c_str(), &block, &token, 0, 0, 0, 0, &offset, &length);
    mem_free(reinterpret_cast<MemBlockRef>(block));
    return error;
  }

  FileSpecRoot* spec_ = nullptr;
};

TEST_F(PieceNamesTest, IconTitlesAndLibraries) {
  ASSERT_GT(exvar_new_variable("Visits"), 12288);
  struct Case {
    NodeId context;
    const char* text;
    int16_t error;
  };
  const Case cases[] = {
      {kIcon, "IconTitle@\"Intro\"", 0},
      {kIcon, "IconTitle@\"INTRO\"", 0},
      {kIcon, "IconTitle@\"Twice\"", 26},
      {kIcon, "IconTitle@\"Nobody\"", 23},
      {kIcon, "IconTitle@\"Untitled\"", 28},
      {kIcon, "Visits", 0},
      // In a library: no "@" with an icon, no variables of the user records.
      {kLibraryIcon, "IconTitle@\"Intro\"", 32},
      {kLibraryIcon, "Precision", 0},
      {kLibraryIcon, "IconTitle@ 7", 0},
      {kLibraryIcon, "Visits", 22},
  };
  for (const Case& k : cases) EXPECT_EQ(error_in(k.context, k.text), k.error) << k.text;
  EXPECT_EQ(ev_scana_attr_is_expression(0x10007, 1000), 0);
  EXPECT_EQ(ev_scana_attr_is_expression(0x10007, 1001), 1);
  EXPECT_EQ(ev_scana_attr_is_expression(0x10007, 1002), 0);
  VariableRef ref;
  ASSERT_EQ(ev_resolve_name(kIcon, "IconTitle", "Intro", 0, &ref), 0);
  EXPECT_EQ(ref.icon, 7);
  // At run time a title names its icon, or none.
  EXPECT_EQ(value_of("IconTitle@ \"Intro\""), "s:Intro");
  EXPECT_EQ(value_of("IconTitle@ \"Twice\""), "s:");
  EXPECT_EQ(value_of("IconTitle@ \"Nobody\""), "s:");
}

// Texts of the other platform are translated when the map's option is on.
TEST_F(PieceNamesTest, ForeignTextsThroughTheCharacterMap) {
  static const uint8_t kText[] = {'c', 'a', 'f', 0x8E};
  EvTokenCursor string{};
  string.code = TOK_STRING_FOREIGN;
  string.data = kText;
  string.data_length = 4;
  EvTokenCursor comment = string;
  comment.code = TOK_COMMENT_FOREIGN;
  // The text at offset 6 pushed as the other platform's.
  std::vector<uint8_t> b = {0, 0, 3, 0, 0, 0, 'c', 'a', 'f', 0x8E, 0, 0};
  for (uint16_t w : {OP_PUSH_HOOKED, uint16_t{6}, OP_END, uint16_t{0}}) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
  }
  b[0] = static_cast<uint8_t>(b.size());
  MemBlockRef block = mem_dup_bytes(b.data(), static_cast<int32_t>(b.size()));
  auto* compiled = reinterpret_cast<CompiledBlock*>(block);
  for (uint32_t options : {CM_OPT_DEFAULT, CM_OPT_DEFAULT & ~(CM_OPT_STRINGS | CM_OPT_COMMENTS)}) {
    bool on = options & CM_OPT_STRINGS;
    cm_global->options = options;
    const std::string cafe = on ? "caf\xE9" : "caf\x8E";
    EXPECT_EQ(ev_scana_token_text(kIcon, &string), "\"" + cafe + "\"");
    EXPECT_EQ(ev_scana_token_text(kIcon, &comment), cafe);
    Value v;
    ASSERT_EQ(ev_eval(kIcon, compiled, &v, 0), 0);
    EXPECT_EQ(describe(v), "s:" + cafe);
  }
  mem_free(block);
}

}  // namespace
}  // namespace pgn_test
