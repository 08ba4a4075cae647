// The piece kit's text descriptions: the one of the sample piece writes the
// sample's bytes, the tree gives the links, and a wrong line says where.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"

namespace {

using pk::Order;

// Reads the description from the source tree, in binary so that its bytes arrive unchanged. A file
// that cannot be opened gives an empty string, which the caller has to check.
std::string sample_description() {
  std::ifstream in(PGN_SOURCE_DIR "/tools/piecekit/sample_piece.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads a description that must be good. With no order given, the text's own order statement
// decides. A refusal is recorded with its line and message, but the test goes on with an empty
// piece, so the first failure reported is the one to look at.
pk::Piece read_ok(const std::string& text, std::optional<Order> order = std::nullopt) {
  pk::DescriptionError error;
  std::optional<pk::Piece> piece = pk::read_description(text, order, &error);
  EXPECT_TRUE(piece.has_value()) << error.line << ": " << error.message;
  return piece.value_or(pk::Piece{});
}

// Finds an icon by its number, or returns null. The first match is enough because the reader
// refuses a node that is described twice. The pointer leads into the piece, which must outlive it.
const pk::Icon* icon_of(const pk::Piece& p, int16_t number) {
  for (const pk::Icon& icon : p.icons)
    if (icon.number == number) return &icon;
  return nullptr;
}

// The piece built in code by sample_piece is the reference, and the text must lead to the same
// written bytes. A change to the sample therefore has to be made in both places.
TEST(PieceDescription, TheSampleDescriptionWritesTheSamplePiece) {
  const std::string text = sample_description();
  // An empty text is itself a valid description, so without this stop a missing file would show up
  // as a puzzling difference in bytes.
  ASSERT_FALSE(text.empty());
  for (Order order : {Order::little, Order::big}) {
    const pk::Bytes sample = pk::write_piece(pk::sample_piece(order));
    EXPECT_EQ(pk::write_piece(read_ok(text, order)), sample) << (order == Order::big);
    // The description's own order statement does the same.
    std::string stated = text + (order == Order::big ? "order big\n" : "order little\n");
    // No order is passed here, so only the appended statement can give the big one. It is glued to
    // the end of the sample, which must end with a line break for it to be a line of its own.
    EXPECT_EQ(pk::write_piece(read_ok(stated)), sample) << (order == Order::big);
  }
  // A given order replaces the stated one.
  EXPECT_EQ(pk::write_piece(read_ok(text + "order big\n", Order::little)),
            pk::write_piece(pk::sample_piece(Order::little)));
}

TEST(PieceDescription, TheTreeGivesTheLinksAndOverridesWin) {
  // Indentation makes the tree: icon 9 holds list 4 with icon 300, then icons 7 and 8. Its common
  // and class lines come after those children, which shows that a line belongs to the icon by its
  // indent and not by its place.
  const pk::Piece p = read_ok(
      "order big\n"
      "appended\n"
      "icon 9 Framework \"Book\"   # a comment\n"
      "  list 4\n"
      "    icon 300 Calc\n"
      "  icon 7 wait \"A \\\"quoted\\\" \\x8E\"\n"
      "    type-bit 5\n"
      "  icon 8 12\n"
      "    next 99\n"
      "    prop 5 word -2 0x1234\n"
      "    prop 6 long 0x01020304\n"
      "    prop 7 hex 0A0B 0C\n"
      "    prop 8 text \"x\"\n"
      "  common 0102030405060708090A0B0C0D0E0F10 1112131415161718191A1B1C1D1E1F2021\n"
      "  class 2 FF\n"
      "icon 1 Map\n"
      "  indexed-text \"root text\"\n"
      "  index-flag\n");
  EXPECT_EQ(p.order, Order::big);
  // There is no nodes statement, so the count follows from the highest number: 300 + 1 = 301. The
  // gaps between the numbers do not matter.
  EXPECT_EQ(p.node_count, 301);
  EXPECT_EQ(p.program, pk::stand_in_program());
  // By number, whatever the order of lines.
  ASSERT_EQ(p.icons.size(), 5u);
  std::vector<int16_t> numbers;
  for (const pk::Icon& icon : p.icons) numbers.push_back(icon.number);
  // Sorted by number, although the text describes them as 9, 300, 7, 8 and 1.
  EXPECT_EQ(numbers, (std::vector<int16_t>{1, 7, 8, 9, 300}));

  const pk::Icon& book = *icon_of(p, 9);
  EXPECT_EQ(book.type, 12);
  EXPECT_EQ(book.title, "Book");
  EXPECT_EQ(book.parent, 0);
  // Icon 1 follows at the same margin, yet it does not become the next of icon 9: icons at the
  // left margin are not chained.
  EXPECT_EQ(book.next, 0);
  // The first child is 7 and not 300, although 300 comes first in the text, because a member of a
  // list is linked through the list and not as a child.
  EXPECT_EQ(book.child, 7);
  EXPECT_EQ(book.cls, 2);
  EXPECT_EQ(book.class_part, pk::Bytes({0xFF}));
  // List 4's first member in common bytes 2-3, little-endian as stored; a
  // common part longer than kCommonSize is kept whole.
  pk::Bytes common(pk::kCommonSize + 1);
  // The common line gives the bytes 01 to 21 hex, so byte i holds i + 1. Bytes 2 and 3 would be 03
  // and 04, but the link of the list wins: 300 is 0x012C, stored as 2C 01 even in this big-order
  // piece.
  for (size_t i = 0; i < common.size(); ++i) common[i] = static_cast<uint8_t>(i + 1);
  common[2] = 0x2C;
  common[3] = 0x01;
  EXPECT_EQ(book.common, common);

  const pk::Icon& wait = *icon_of(p, 7);
  EXPECT_EQ(wait.type, 7);
  // The escapes are undone: \" becomes a plain quote and \x8E the single byte 8E.
  EXPECT_EQ(wait.title, "A \"quoted\" \x8E");
  EXPECT_EQ(wait.parent, 9);
  // The link comes from the next icon at the same indent under the same parent.
  EXPECT_EQ(wait.next, 8);
  EXPECT_EQ(wait.flags, pk::kTypeBit5);
  // An icon without a common line still gets a full common part, all zeros.
  EXPECT_EQ(wait.common, pk::Bytes(pk::kCommonSize, 0));

  const pk::Icon& eight = *icon_of(p, 8);
  // A type may be given by number: 12 is the same type that icon 9 gets from the word Framework.
  EXPECT_EQ(eight.type, 12);
  EXPECT_EQ(eight.parent, 9);
  // An explicit next replaces the one from the tree, here 0 for the last child. Node 99 is not
  // described and is accepted all the same.
  EXPECT_EQ(eight.next, 99);
  ASSERT_EQ(eight.props.size(), 4u);
  // Several words share one property, each in the piece's order: -2 is FFFE, stored as FF FE, then
  // 0x1234 as 12 34.
  EXPECT_EQ(eight.props[0], (std::pair<uint16_t, pk::Bytes>{5, {0xFF, 0xFE, 0x12, 0x34}}));
  EXPECT_EQ(eight.props[1], (std::pair<uint16_t, pk::Bytes>{6, {1, 2, 3, 4}}));
  // Blanks between groups of hex digits are dropped, so two groups give three bytes in a row.
  EXPECT_EQ(eight.props[2], (std::pair<uint16_t, pk::Bytes>{7, {0x0A, 0x0B, 0x0C}}));
  // Text is stored with a closing zero byte.
  EXPECT_EQ(eight.props[3], (std::pair<uint16_t, pk::Bytes>{8, {'x', 0}}));

  const pk::Icon& member = *icon_of(p, 300);
  // The parent is the icon that holds the list, since a list is no node itself. As its only
  // member, 300 has no next.
  EXPECT_EQ(member.parent, 9);
  EXPECT_EQ(member.next, 0);

  const pk::Icon& root = *icon_of(p, 1);
  EXPECT_EQ(root.parent, 0);
  EXPECT_EQ(root.child, 0);
  EXPECT_EQ(root.indexed_text, "root text");
  EXPECT_TRUE(root.index_flag);
}

TEST(PieceDescription, PieceStatementsFillThePiece) {
  // None of these statements needs an icon, so a description without one is accepted.
  const pk::Piece p = read_ok(
      "nodes 40\n"
      "tag ABCD\n"
      "writer 3\n"
      "level -1\n"
      "title-hashes\n"
      "index-table\n"
      "translation-a\n"
      "title-translation 7 8\n"
      "header-size 100\n"
      "header-word 190 0xFFFF\n"
      "no-header\n"
      "record 120 30 0102 03\n"
      "charmap 201 80=81\n");
  // The stated count stands even though no icon is described.
  EXPECT_EQ(p.node_count, 40);
  EXPECT_EQ(p.tag, "ABCD");
  EXPECT_EQ(p.writer, 3);
  EXPECT_EQ(p.level, -1);
  EXPECT_TRUE(p.title_hashes);
  EXPECT_TRUE(p.index_table);
  EXPECT_TRUE(p.translation_a);
  EXPECT_EQ(p.title_translation, (std::vector<uint16_t>{7, 8}));
  EXPECT_EQ(p.header_size, 100);
  // An offset and its value are kept as a pair. The offset has to be even; the table of wrong
  // lines has the odd one refused.
  EXPECT_EQ(p.header_words, (std::vector<std::pair<int, uint16_t>>{{190, 0xFFFF}}));
  // Only the header record is switched off; the size and the word given above stay in the piece.
  EXPECT_FALSE(p.header_record);
  ASSERT_EQ(p.extra.size(), 1u);
  EXPECT_EQ(p.extra[0].number, 120);
  EXPECT_EQ(p.extra[0].type, 30);
  EXPECT_EQ(p.extra[0].data, pk::Bytes({1, 2, 3}));
  // Index 0 is item 200 and index 1 is item 201. A map that is not mentioned stays empty.
  EXPECT_TRUE(p.charmap[0].empty());
  ASSERT_EQ(p.charmap[1].size(), 256u);
  // A map starts out with each byte standing for itself and then takes the changes: 80 becomes 81,
  // while its neighbours 7F and 81 keep their own values.
  EXPECT_EQ(p.charmap[1][0x80], 0x81);
  EXPECT_EQ(p.charmap[1][0x81], 0x81);
  EXPECT_EQ(p.charmap[1][0x7F], 0x7F);
}

// Styles join the kit's styles 1 and 2 (replacing one of the same number),
// sorted, each font a name entry and a record entry, equal ones shared; the
// font map's lines give an entry and one a size pair.
TEST(PieceDescription, StylesAndFontMapsFillTheTables) {
  // The styles are out of order on purpose, and two of them use the same font, so that sorting and
  // sharing both show in the result.
  const pk::Piece p = read_ok(
      "order big\n"
      "style 5 font \"New York\" 12 mac italic\n"
      "style 2 underline\n"
      "style 3 font \"Arial\" 10 bold\n"
      "style 4 font \"New York\" 12 mac\n"
      "font-map mac \"New York\" => \"Times New Roman\" 9=>8 12=>10\n"
      "font-map win _Default_ => \"Geneva\" none\n");
  // The expected table starts from the kit's own, since styles 1 and 2 are there without being
  // described. Index 1 is style 2, which the underline statement replaces as a whole.
  pk::StyleTable table = pk::kit_styles();
  table.styles[1] = {.number = 2, .flags = pk::kFaceUnderline, .face = pk::kFaceUnderline};
  constexpr uint32_t kFont = pk::kStyleFontName | pk::kStyleFontSize;
  // Font entries are counted from 1 in the order the lines first use them, not by style number.
  // Style 5 comes first in the text, so New York is entry 1 and the Arial of style 3 is entry 2.
  table.styles.push_back({.number = 3,
                          .flags = kFont | pk::kFaceBold,
                          .face = pk::kFaceBold,
                          .font_name = 2,
                          .font_record = 2});
  table.styles.push_back({.number = 4, .flags = kFont, .font_name = 1, .font_record = 1});
  // Style 5 points to the same entries as style 4: both ask for New York in 12 points with the mac
  // option, and italic belongs to the style, not to the font.
  table.styles.push_back({.number = 5,
                          .flags = kFont | pk::kFaceItalic,
                          .face = pk::kFaceItalic,
                          .font_name = 1,
                          .font_record = 1});
  // The first field takes the name of a mac font and the second that of a font without the mac
  // option. The records in the next line must keep the same order as these names.
  table.names.names = {{"New York", "", 0}, {"", "Arial", 0}};
  table.records.fonts = {pk::mac_font(12), pk::win_font(10)};
  // The piece holds its styles already in stored form, so the expected table goes through
  // style_table in the same byte order before the two are compared.
  EXPECT_EQ(p.text_styles, pk::style_table(Order::big, table));
  // One line with two size pairs gives three entries: the fonts alone with sizes 0, then 9 to 8
  // and 12 to 10. In the win list _Default_ becomes an empty source name, and none becomes the
  // flag kFontMapNoCharMap.
  const pk::StoredFontMap map = pk::stored_font_map({{"New York", "Times New Roman", 0, 0, 0},
                                                     {"New York", "Times New Roman", 9, 8, 0},
                                                     {"New York", "Times New Roman", 12, 10, 0}},
                                                    {{"", "Geneva", 0, 0, pk::kFontMapNoCharMap}});
  EXPECT_EQ(p.font_map, pk::font_map_items(Order::big, map));
  EXPECT_FALSE(p.no_text_styles);
  EXPECT_TRUE(read_ok("no-text-styles\n").no_text_styles);
  EXPECT_TRUE(read_ok("").text_styles.empty());  // the kit's own
}

// Calculations, expressions and waits stay sources until they are compiled;
// the resume setting, the wait options and the variables are in place.
TEST(PieceDescription, CalculationsWaitsAndVariablesFillTheIcons) {
  // The sources must come out alike in either order; only the stored values of the variables
  // depend on it.
  for (Order order : {Order::little, Order::big}) {
    const pk::Piece p = read_ok(
        "resume\n"
        "variable 1 \"x\" 3\n"
        "variable 2 \"name\" \"Ann\"\n"
        "variable 3 \"none\"\n"
        "icon 1 Map\n"
        "  common 02\n"
        "  icon 7 Calc \"Set x\"\n"
        "    calc \"x := 1\"\n"
        "    expression 1011 \"x > 3\"\n"
        "    calc \"x := x + 1\"\n"
        "  icon 8 Wait\n"
        "    wait-options click countdown\n"
        "    common 01\n"
        "    wait 0.5\n"
        "  icon 9 Wait\n"
        "    wait \"x * 2\"\n",
        order);
    EXPECT_EQ(p.order, order);
    const pk::Icon& root = *icon_of(p, 1);
    // The given byte 02 and the resume bit 08 make 0A. The common line comes later than resume and
    // must not wipe out its bit.
    EXPECT_EQ(root.common[0], 0x0A);  // as given, with the resume setting
    EXPECT_TRUE(root.expressions.empty());
    const pk::Icon& calc = *icon_of(p, 7);
    // No type-bit line is given here, so the flag comes with the calculation.
    EXPECT_EQ(calc.flags, pk::kTypeBit4);
    ASSERT_EQ(calc.expressions.size(), 2u);
    EXPECT_EQ(calc.expressions[0].tag, pk::kCalcItem);
    // All calc lines of an icon form one source, joined by a carriage return, even though an
    // expression stands between them. That is why there are two expressions and not three.
    EXPECT_EQ(calc.expressions[0].source, "x := 1\rx := x + 1");
    EXPECT_TRUE(calc.expressions[0].statements);
    // The line is that of the first calc statement, counted from the top of the text, so that a
    // later error can point there.
    EXPECT_EQ(calc.expressions[0].line, 8);
    EXPECT_EQ(calc.expressions[1].tag, 1011);
    EXPECT_EQ(calc.expressions[1].source, "x > 3");
    // Statements and a lone expression are told apart by this flag: a calc is the former, an
    // expression or a wait the latter.
    EXPECT_FALSE(calc.expressions[1].statements);
    const pk::Icon& wait = *icon_of(p, 8);
    EXPECT_EQ(wait.flags, 0);
    // The byte given is 01 and the two options add 90, which makes 91. The bits are joined
    // whichever line comes first.
    EXPECT_EQ(wait.common[0], 0x91);  // click, countdown, and the byte given
    ASSERT_EQ(wait.expressions.size(), 1u);
    EXPECT_EQ(wait.expressions[0].tag, pk::kWaitTimeItem);
    // A plain number is kept as source text too, so the tenths are not rounded here, and it takes
    // the same path as the quoted expression of icon 9.
    EXPECT_EQ(wait.expressions[0].source, "0.5");
    EXPECT_FALSE(wait.expressions[0].statements);
    EXPECT_EQ(icon_of(p, 9)->expressions[0].source, "x * 2");
    EXPECT_EQ(icon_of(p, 9)->common[0], 0);
    // The variables: names, initial values and the values in id order.
    pk::Piece expected;
    expected.order = order;
    // The values are built in the order of this round of the loop. Variable 3 has no initial
    // value, which is stored as empty data and not as a zero.
    pk::add_variables(expected, {{1, "x", pk::stored_integer(order, 3)},
                                 {2, "name", pk::stored_text(order, "Ann")},
                                 {3, "none", {}}});
    EXPECT_EQ(p.header_words, expected.header_words);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(p.extra.size(), expected.extra.size());
    for (size_t i = 0; i < p.extra.size(); ++i) {
      EXPECT_EQ(p.extra[i].number, expected.extra[i].number) << i;
      EXPECT_EQ(p.extra[i].type, expected.extra[i].type) << i;
      EXPECT_EQ(p.extra[i].data, expected.extra[i].data) << i;
    }
    // Not compiled: not written.
    EXPECT_THROW(pk::write_piece(p), std::logic_error);
  }
}

TEST(PieceDescription, AWrongLineSaysWhereAndWhat) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"icon 1 Map\nbogus 3\n", 2, "unknown statement \"bogus\""},
      {"prop 20 text \"x\"\n", 1, "\"prop\" describes an icon: indent it under one"},
      {"icon 1 Map\n  nodes 3\n", 2,
       "\"nodes\" is a statement of the piece: write it at the left margin"},
      {"icon 1 Map\n  bogus\n", 2,
       "\"bogus\" is not a line of an icon (class, common, prop, type-bit, indexed-text, "
       "index-flag, parent, next, child, list, calc, expression, wait, wait-options, "
       "display-options, transition, layer, position, positioning, offset, relative, picture, "
       "erase-kind, erase-options, erase-object, library-link, branching)"},
      {"  nodes 3\n", 1, "nothing above to indent \"nodes\" under"},
      {"icon 1 Map\n\ticon 2 Map\n", 2, "indent with spaces, not tabs"},
      {"icon 1 Mop\n", 1, "\"Mop\" is no icon type (Display, Motion, ... Sprite, or 0 to 15)"},
      {"icon 1 16\n", 1, "the type must be a number from 0 to 15, not \"16\""},
      {"icon 0 Map\n", 1, "the node must be a number from 1 to 32767, not \"0\""},
      {"icon 1 Map Title\n", 1, "the title goes in double quotes"},
      {"icon 1 Map \"open\n", 1, "the text has no closing quote"},
      {"icon 1 Map \"a\\q\"\n", 1, "in a text, \\ goes before \", \\ or xHH (two hex digits)"},
      {"icon 1 Map\n  icon 2 Map\n    class 3 00 11 22 33 44 55 66 77 88 99 AA BB CC\n", 3,
       "a class part of class 3 holds 12 bytes, not 13"},
      {"icon 1 Map\n  common 0G\n", 2, "\"0G\" is not hex bytes (pairs of hex digits)"},
      {"icon 1 Map\n  common 0\n", 2, "\"0\" is not hex bytes (pairs of hex digits)"},
      {"icon 1 Map\n  common 01\n  common 02\n", 3, "common is given twice"},
      {"icon 1 Framework\n  list 3\n    prop 1 hex 00\n", 3,
       "only icons go under a list, not \"prop\""},
      {"icon 1 Framework\n  list 5\n", 2, "the list must be a number from 3 to 4, not \"5\""},
      {"icon 1 Map\n  prop 1 word 65536\n", 2,
       "the value must be a number from -32768 to 65535, not \"65536\""},
      {"icon 1 Map\n  prop 1 float 1\n", 2, "a property is text, word, long or hex, not \"float\""},
      {"icon 1 Map\n  type-bit 3\n", 2,
       "the type-word bit must be a number from 4 to 5, not \"3\""},
      {"icon 1 Map\n  icon 2 Map\nicon 2 Calc\n", 3, "node 2 is described twice"},
      {"order middle\n", 1, "order is little or big, not \"middle\""},
      {"appended now\n", 1, "appended takes 0 values, not 1"},
      {"header-word 3 1\n", 1, "the offset of a word is even, not 3"},
      {"charmap 202\n", 1, "the item must be a number from 200 to 201, not \"202\""},
      {"charmap 200 8E:E9\n", 1, "a change of a character map is XX=YY in hex, not \"8E:E9\""},
      {"charmap 200\ncharmap 200\n", 2, "charmap 200 is given twice"},
      {"tag ABC\n", 1, "the tag has 4 characters, not \"ABC\""},
      {"\"icon\" 1 Map\n", 1, "a line starts with a statement, not a text"},
      {"icon 1 Map\n  calc x := 1\n", 2, "calc takes 1 values, not 3"},
      {"icon 1 Map\n  calc x\n", 2, "a line of a calculation goes in double quotes"},
      {"icon 1 Map\n  expression 999 \"1\"\n", 2,
       "the item of an expression must be a number from 1000 to 2999, not \"999\""},
      {"icon 1 Map\n  expression 1011 1\n", 2, "the expression goes in double quotes"},
      {"icon 1 Map\n  icon 7 Calc\n    wait 2\n", 3, "wait gives a Wait icon's duration"},
      {"icon 1 Map\n  icon 7 Wait\n    wait 2.5.1\n", 3,
       "a duration is seconds (such as 2 or 0.5) or an expression in double quotes, not "
       "\"2.5.1\""},
      {"icon 1 Map\n  icon 7 Wait\n    wait 2\n    wait \"3\"\n", 4, "item 1007 is given twice"},
      {"icon 1 Map\n  icon 7 Wait\n    wait 1\n    prop 1007 hex 00\n", 3,
       "item 1007 is given twice"},
      {"icon 1 Map\n  icon 7 Map\n    wait-options key\n", 3, "wait-options are a Wait icon's"},
      {"icon 1 Map\n  icon 7 Wait\n    wait-options key mouse\n", 3,
       "a wait option is countdown, button, key or click, not \"mouse\""},
      {"resume\nicon 7 Map\n", 1, "resume is the root's setting: describe icon 1"},
      {"resume 1\n", 1, "resume takes 0 values, not 1"},
      {"variable 0 \"x\"\n", 1, "the variable's id must be a number from 1 to 8192, not \"0\""},
      {"variable 1 x\n", 1, "the variable's name goes in double quotes"},
      {"variable 1 \"x\" \"12345678\"\n", 1,
       "a text value holds at most 7 characters, not \"12345678\""},
      {"variable 1 \"x\"\nvariable 1 \"y\"\n", 2, "variable 1 is given twice"},
      {"variable 1 \"x\"\nvariable 2 \"x\"\n", 2, "the name \"x\" is given twice"},
      {"style 0\n", 1, "the style must be a number from 1 to 4096, not \"0\""},
      {"style 3 bold\nstyle 3\n", 2, "style 3 is given twice"},
      {"style 3 font Arial 10\n", 1, "font is followed by the font's name in quotes and its size"},
      {"style 3 font \"Arial\" 10 font \"Arial\" 9\n", 1, "a style has one font"},
      {"style 3 font \"Arial\" big\n", 1,
       "the font's size must be a number from 1 to 1000, not \"big\""},
      {"style 3 shadow\n", 1,
       "a style is font \"NAME\" SIZE [mac], bold, italic or underline, not \"shadow\""},
      {"no-text-styles\nstyle 3 bold\n", 2, "a piece of no-text-styles has no styles"},
      {"font-map pc \"A\" => \"B\"\n", 1, "a font map goes from mac or win, not \"pc\""},
      {"font-map mac A => \"B\"\n", 1, "the font map's source is a name in quotes or _Default_"},
      {"font-map mac \"A\" -> \"B\"\n", 1,
       "the font map's source is followed by => and the target's name in quotes"},
      {"font-map mac \"A\" => \"B\" 9-8\n", 1,
       "after the target come none and sizes A=>B, not \"9-8\""},
      {"font-map mac \"A\" => \"B\" 9=>x\n", 1,
       "a target size must be a number from 1 to 1000, not \"x\""},
      {"icon 1 Map\n  resume\n", 2,
       "\"resume\" is a statement of the piece: write it at the left margin"},
  };
  // These checks do not stop the test, so one run shows every case that differs, and the text
  // printed with each failure tells which one it is.
  for (const Case& c : cases) {
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(c.text, std::nullopt, &error).has_value()) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    // The wording is compared in full, so a changed message, or a new kind of icon line in the
    // long list of them, has to be changed in the table as well.
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

}  // namespace
