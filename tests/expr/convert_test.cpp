// Conversions between every pair of value types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/listref.h"
#include "tests/expr/expr_fixture.h"

namespace {

using pgn_test::ExprTest;

// Checks ev_convert over a full grid of source and target types, then the extra characters
// accepted under a Shift-JIS setup. The fixture builds a fresh sample value by type name, the test
// converts it in place, and the result is flattened to "type:text" so that both the type tag and
// the content are compared.
class ConvertTest : public ExprTest {
 protected:
  Value make(const std::string& which) {
    Value v;
    if (which == "string") return str("12");
    if (which == "integer") return integer(12);
    if (which == "real") return real(12.5);
    if (which == "symbol") return symbol("abc");
    if (which == "rect" || which == "point") {
      const bool rect = which == "rect";
      listref_create(&v, rect ? VT_RECT : VT_POINT, 0, nullptr);
      // A rect gets 1, 2, 3, 4 and a point 5, 6, so a swapped or dropped coordinate shows up in
      // the expected text. Positions given to listref_set_at start at 1.
      const int32_t first = rect ? 1 : 5;
      for (int32_t i = 0; i < (rect ? 4 : 2); ++i) {
        Value n = integer(first + i);
        listref_set_at(&v, i + 1, &n);
      }
      return v;
    }
    if (which == "list") {
      listref_create(&v, VT_LIST, 0, nullptr);
      Value seven = integer(7), x = str("x");
      listref_append(&v, &seven);
      listref_append(&v, &x);
      return v;
    }
    // An event stays empty, and so would a property list made from a misspelt name, since nothing
    // here rejects one.
    listref_create(&v, which == "event" ? VT_EVENT : VT_PROPLIST, 0, nullptr);
    if (which == "proplist") {
      Value k = symbol("k"), eight = integer(8);
      listref_add_property(&v, &k, &eight);
    }
    return v;
  }
  // "type:text" of a value, which is freed.
  static std::string describe(Value v) {
    // Read the type first, because the value is gone once text_of has run.
    const int type = v.type;
    return std::to_string(type) + ":" + text_of(v);
  }
};

TEST_F(ConvertTest, EveryPairOfTypesConvertsByItsRule) {
  // The results in each row follow this order, so moving or adding a target means editing every
  // row. VT_NUMBER gives an integer or a real depending on the source: "12" ends as 1:12, while
  // 12.5 stays 2:12.5.
  const uint8_t targets[] = {VT_STRING, VT_INTEGER, VT_REAL,     VT_SYMBOL, VT_RECT,
                             VT_POINT,  VT_LIST,    VT_PROPLIST, VT_EVENT,  VT_NUMBER};
  // Missing or non-numeric coordinates become 0, so [7, "x"] gives rect(7, 0, 0, 0). List items
  // turn into property names without values, and a property list turned into a list keeps its
  // names only: [#k:8] gives [#k].
  struct Row {
    const char* source;
    std::vector<std::string> results;  // by target, in the order above
  } rows[] = {
      {"string",
       {"0:12", "1:12", "2:12", "4:#", "5:rect(0, 0, 0, 0)", "6:point(0, 0)", "7:[]", "8:[:]",
        "9:[:]", "1:12"}},
      {"integer",
       {"0:12", "1:12", "2:12", "4:#", "5:rect(0, 0, 0, 0)", "6:point(0, 0)", "7:[]", "8:[:]",
        "9:[:]", "1:12"}},
      {"real",
       {"0:12.5", "1:12", "2:12.5", "4:#", "5:rect(0, 0, 0, 0)", "6:point(0, 0)", "7:[]", "8:[:]",
        "9:[:]", "2:12.5"}},
      {"symbol",
       {"0:#abc", "1:0", "2:0", "4:#abc", "5:rect(0, 0, 0, 0)", "6:point(0, 0)", "7:[]", "8:[:]",
        "9:[:]", "1:0"}},
      {"rect",
       {"0:rect(1, 2, 3, 4)", "1:0", "2:0", "4:#", "5:rect(1, 2, 3, 4)", "6:point(1, 2)",
        "7:[1, 2, 3, 4]", "8:[1:, 2:, 3:, 4:]", "9:[1:, 2:, 3:, 4:]", "1:0"}},
      {"point",
       {"0:point(5, 6)", "1:0", "2:0", "4:#", "5:rect(5, 6, 0, 0)", "6:point(5, 6)", "7:[5, 6]",
        "8:[5:, 6:]", "9:[5:, 6:]", "1:0"}},
      {"list",
       {"0:[7, \"x\"]", "1:0", "2:0", "4:#", "5:rect(7, 0, 0, 0)", "6:point(7, 0)", "7:[7, \"x\"]",
        "8:[7:, \"x\":]", "9:[7:, \"x\":]", "1:0"}},
      {"proplist",
       {"0:[#k:8]", "1:0", "2:0", "4:#", "5:rect(0, 0, 0, 0)", "6:point(0, 0)", "7:[#k]",
        "8:[#k:8]", "9:[#k:]", "1:0"}},
      {"event",
       {"0:[:]", "1:0", "2:0", "4:#", "5:rect(0, 0, 0, 0)", "6:point(0, 0)", "7:[]", "8:[:]",
        "9:[:]", "1:0"}},
  };
  for (const Row& row : rows) {
    for (size_t t = 0; t < std::size(targets); ++t) {
      SCOPED_TRACE(std::string(row.source) + " -> " + std::to_string(targets[t]));
      // Conversion overwrites its operand, so every pair needs a new source value.
      Value v = make(row.source);
      ev_convert(&v, targets[t]);
      EXPECT_EQ(describe(v), row.results[t]);
    }
  }
}

TEST_F(ConvertTest, TheJapaneseRulesAddTheFullWidthForms) {
  // The charset is set before both init calls, which rebuild their tables from it. Only EXPECT
  // checks follow, so a failure still reaches the reset at the end; an ASSERT would return early
  // and leave later tests in Shift-JIS.
  win::host_config().charset = 128;  // Shift-JIS
  strl_init(0, 7);
  intl_init();
  EXPECT_STREQ(intl_decimal_set,
               ".."
               "\x81\x44");
  EXPECT_STREQ(intl_sign_set, "+-\x81\x7B\x81\x7C");
  // Ten one-byte digits plus ten two-byte full-width ones make 30 bytes.
  EXPECT_EQ(std::string(intl_digit_set).size(), 30u);
  Value v = str("\x82\x50\x82\x51\x81\x44\x82\x54");  // full-width 12.5
  ev_convert(&v, VT_NUMBER);
  EXPECT_EQ(v.type, VT_REAL);
  EXPECT_DOUBLE_EQ(ev_get_real(&v), 12.5);
  char out[32];
  // The arguments are day, month, year: 3 February 2001.
  intl_format_date(out, sizeof out, intl_date_seconds(3, 2, 2001), "Gyy n");
  EXPECT_STREQ(out, "G01 n");  // era letters go by the language letter only
  // Double-byte characters are copied whole, even when a trail byte is a
  // format letter (full-width Z ends in "y").
  intl_format_date(out, sizeof out, intl_date_seconds(3, 2, 2001),
                   "M\x8C\x8E"
                   "d\x93\xFA"
                   "\x82\x79\x82\x79");
  EXPECT_STREQ(out,
               "2\x8C\x8E"
               "3\x93\xFA"
               "\x82\x79\x82\x79");
  win::host_config().charset = 0;
  strl_init(0, 7);
  intl_init();
}

}  // namespace
