// The string functions, called through the system-function table.
#include "expr/sf_string.h"

#include <string>
#include <vector>

#include "core/world/cm.h"
#include "expr/sfunc.h"
#include "expr_fixture.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

// These tests call string functions by name through the function table and compare each result as
// text. Most list cases of name, arguments and expected text, then hand the arguments to call,
// which looks the function up, runs it, frees the arguments and converts the result. A few work
// below that helper, where the type of a number or the movement of a scan pointer matters. The
// double-byte tests change shared state: the host charset is set first, strl_init(0, 7) then makes
// the string library follow it, and both are put back at the end.
class StringFunctionTest : public pgn_test::FunctionTableTest {
 protected:
  // The result of a call as its text; the arguments are freed.
  static std::string call(const char* name, std::vector<Value> args) {
    Value out;
    ev_clear_value(&out);
    // The argument count tells a function which optional arguments were given, so the vector must
    // hold exactly those passed. The cases here use at most four, well within int16_t.
    ev_sfunc_call(0, ev_sfunc_find(name), static_cast<int16_t>(args.size()), args.data(), &out);
    // The arguments go before the result is read, so a result that still relied on an argument's
    // storage would fail here.
    for (Value& v : args) ev_free_value(&v);
    return text_of(out);
  }
};

TEST_F(StringFunctionTest, TypicalCalls) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
  };
  std::vector<Case> cases;
  // The third argument is the last position, not a length, and both ends are included. Start 0
  // lies before the text, so 0 to 2 yields characters 1 and 2; in the next case 99 is cut back to
  // the end of the text.
  cases.push_back({"SubStr", {str("abcdef"), integer(0), integer(2)}, "ab"});
  cases.push_back({"SubStr", {str("abcdef"), integer(3), integer(99)}, "cdef"});
  cases.push_back({"UpperCase", {str("MiXed 1")}, "MIXED 1"});
  cases.push_back({"LowerCase", {str("MiXed 1")}, "mixed 1"});
  cases.push_back({"CharCount", {str("hello")}, "5"});
  // The first argument is a set of characters, not a substring: every "a" and "e" goes, wherever
  // it stands.
  cases.push_back({"Strip", {str("ae"), str("banana tree")}, "bnn tr"});
  // Only runs of the same listed character shrink to one. The final " - " stays because its
  // neighbours differ, though all three characters are in the set.
  cases.push_back({"Reduce", {str(" -"), str("a  b--c - d")}, "a b-c - d"});
  cases.push_back({"RepeatString", {str("ab"), integer(3)}, "ababab"});
  cases.push_back({"Code", {str("A")}, "65"});
  // Trailing delimiters open no further line: "a", "b" and two closing CRs make 2.
  cases.push_back({"LineCount", {str("a\rb\r\r")}, "2"});
  cases.push_back({"LineCount", {str("a;b;c"), str(";")}, "3"});
  // Here the third argument is a count, unlike SubStr: 3 characters from position 2, "bcd", give
  // way to "XY".
  cases.push_back({"ReplaceString", {str("abcdef"), integer(2), integer(3), str("XY")}, "aXYef"});
  cases.push_back({"WordCount", {str("  two\twords\r")}, "2"});
  // The numbers are 12, -3.5 and .5; a sign and a leading point belong to the number.
  cases.push_back({"NumCount", {str("x 12 y -3.5 .5 z")}, "3"});
  cases.push_back({"NumCount", {str("1,000")}, "2"});
  cases.push_back({"GetNumber", {integer(2), str("x 12 y -3.5")}, "-3.5"});
  cases.push_back({"GetWord", {integer(2), str("one two three")}, "two"});
  cases.push_back({"Capitalize", {str("the quick fox")}, "The Quick Fox"});
  cases.push_back({"Capitalize", {str("the quick fox"), integer(1)}, "The quick fox"});
  cases.push_back({"GetLine", {str("a\rb\rc"), integer(2), integer(3)}, "b\rc"});
  // The line range may be given in either order, so 3 to 1 returns the same as 1 to 3. SubStr
  // differs: its reversed range is empty.
  cases.push_back({"GetLine", {str("a\rb\rc"), integer(3), integer(1)}, "a\rb\rc"});
  cases.push_back({"GetLine", {str("a;b;c"), integer(2), integer(2), str(";")}, "b"});
  cases.push_back({"DeleteLine", {str("a\rb\rc"), integer(2)}, "a\rc"});
  // Inserting goes after the given line. "a" has no closing CR, so one is added before "b", and
  // the new last line gets its own. In the next case "b" takes its CR in front of "c" and the end
  // stays as it was.
  cases.push_back({"InsertLine", {str("a"), integer(1), str("b")}, "a\rb\r"});
  cases.push_back({"InsertLine", {str("a\rc"), integer(1), str("b")}, "a\rb\rc"});
  cases.push_back({"ReplaceLine", {str("a\rb\rc"), integer(2), str("X")}, "a\rX\rc"});
  // The move hands the Values over to call, which frees them. Only the name and the expected text
  // of the case may be used afterwards.
  for (Case& c : cases) EXPECT_EQ(call(c.name, std::move(c.args)), c.result) << c.name;
}

TEST_F(StringFunctionTest, Boundaries) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
  };
  std::vector<Case> cases;
  // The end lies before the start, which gives nothing.
  cases.push_back({"SubStr", {str("abcdef"), integer(5), integer(2)}, ""});
  cases.push_back({"SubStr", {str("abc"), integer(4), integer(9)}, ""});
  cases.push_back({"SubStr", {str(""), integer(1), integer(1)}, ""});
  cases.push_back({"CharCount", {str("")}, "0"});
  cases.push_back({"Strip", {str(""), str("keep")}, "keep"});
  cases.push_back({"RepeatString", {str("ab"), integer(0)}, ""});
  cases.push_back({"RepeatString", {str("ab"), integer(-5)}, ""});
  cases.push_back({"RepeatString", {str(""), integer(40000)}, ""});
  cases.push_back({"Code", {str("")}, "0"});
  cases.push_back({"LineCount", {str("")}, "0"});
  // A text of delimiters alone still has one line; only the empty text has none.
  cases.push_back({"LineCount", {str("\r\r")}, "1"});
  cases.push_back({"LineCount", {str("a\r"), str("")}, "1"});  // an empty delimiter is CR
  // A start outside the text appends; an end beyond it replaces to the end;
  // a negative count inserts.
  cases.push_back({"ReplaceString", {str("abc"), integer(9), integer(1), str("Z")}, "abcZ"});
  // Position 0 counts as outside the text and therefore appends. SubStr treats a start of 0 as the
  // beginning instead.
  cases.push_back({"ReplaceString", {str("abc"), integer(0), integer(1), str("Z")}, "abcZ"});
  cases.push_back({"ReplaceString", {str("abc"), integer(2), integer(99), str("Z")}, "aZ"});
  cases.push_back({"ReplaceString", {str("abc"), integer(2), integer(-1), str("Z")}, "aZbc"});
  cases.push_back({"ReplaceString", {str("abc"), integer(2), integer(0), str("Z")}, "aZbc"});
  cases.push_back({"WordCount", {str(" \t ")}, "0"});
  // A sign or a point needs a digit to be a number, so only "1." counts.
  cases.push_back({"NumCount", {str("+ - . 1. -.")}, "1"});
  // Asking for a number past the last one gives 0, not an empty text.
  cases.push_back({"GetNumber", {integer(3), str("1 2")}, "0"});
  cases.push_back({"GetWord", {integer(0), str("one two")}, ""});
  cases.push_back({"GetWord", {integer(3), str("one two")}, ""});
  // 65537 is 0x10001, whose low 16 bits are 1, so the first word comes back.
  cases.push_back({"GetWord", {integer(65537), str("one two")}, "one"});  // low 16 bits
  cases.push_back({"Capitalize", {str("")}, ""});
  cases.push_back({"MapChars", {str("plain"), integer(2)}, "plain"});  // no map open
  cases.push_back({"MapChars", {str("same"), integer(7), integer(2)}, "same"});
  cases.push_back({"GetLine", {str("a\rb"), integer(0), integer(0)}, ""});
  cases.push_back({"GetLine", {str("a\rb"), integer(0)}, ""});
  cases.push_back({"GetLine", {str("a\rb"), integer(0), integer(1)}, "a"});
  cases.push_back({"GetLine", {str("a\rb"), integer(5)}, ""});
  cases.push_back({"DeleteLine", {str("a\rb"), integer(5)}, "a\rb"});
  cases.push_back({"InsertLine", {str(""), integer(2), str("b")}, "\r\rb\r"});
  cases.push_back({"InsertLine", {str("a"), integer(0), str("b")}, "b\ra"});
  cases.push_back({"InsertLine", {str("a"), integer(2000000000), str("b")}, ""});
  cases.push_back({"ReplaceLine", {str("a"), integer(3), str("X")}, "a\r\rX\r"});
  for (Case& c : cases) EXPECT_EQ(call(c.name, std::move(c.args)), c.result) << c.name;
  // The largest repeat is 32767 copies.
  EXPECT_EQ(call("RepeatString", {str("ab"), integer(100000)}).size(), 65534u);
}

// Char reads a number, a control character or a key text.
TEST_F(StringFunctionTest, CharOfNumbersControlCharactersAndKeys) {
  struct Case {
    const char* text;
    std::string result;
  };
  // Leading digits make the text a number: "9x" is 9, a tab, and 321 is 256 + 65, so "A". When the
  // low 8 bits are 0 the result is empty. A leading control character is returned alone, as in
  // "\rA". Otherwise the text must be one character or a key, with modifiers written directly
  // before it: "Alt+" is the plus key, while "Ctrl+a" names no key. Keys without a character, such
  // as F3, give the empty text.
  const Case cases[] = {
      {"65", "A"},       {"321", "A"},  // the low 8 bits
      {"9x", "\t"},      {"0", ""},      {"256", ""},    {"\x01", "\x01"}, {"\rA", "\r"},
      {"\x7F", "\x7F"},  {"a", "a"},     {"Ctrla", "A"}, {"Shifta", "a"},  {"Alt+", "+"},
      {"Enter", "\r"},   {"Tab", "\t"},  // characters of the key table
      {"LeftArrow", ""}, {"F3", ""},     {"Help", ""},   {"Esc", ""},      {"CtrlF1", ""},
      {"ab", ""},        {"Ctrl+a", ""}, {"", ""},       {"Ctrl", ""},     {"Shift*", "*"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("Char", {str(c.text)}), c.result) << c.text;
  // An integer argument gives the same character as its digits written as text would.
  EXPECT_EQ(call("Char", {integer(66)}), "B");
}

// Words in double-byte texts end also at a full-width blank.
TEST_F(StringFunctionTest, DoubleByteWords) {
  // The order matters: strl_init takes its double-byte flag from the charset in force when it
  // runs, so a later change of charset alone would not reach the string functions.
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x40cd"
  // would be read as one escape.
  const char* text =
      "ab\x81\x40"
      "cd ef";
  EXPECT_EQ(call("WordCount", {str(text)}), "3");
  EXPECT_EQ(call("GetWord", {integer(2), str(text)}), "cd");
  EXPECT_EQ(call("Capitalize", {str(text)}),
            "Ab\x81\x40"
            "Cd Ef");
  // Put back in the same order, since the other tests expect single-byte texts.
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
}

TEST_F(StringFunctionTest, CharOfADoubleByteCharacterIsEmpty) {
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  EXPECT_EQ(call("Char", {str("\x82\xA0")}), "");
  // A full-width digit does not start a number; it is treated like other double-byte characters.
  EXPECT_EQ(call("Char", {str("\x82\x4F")}), "");  // a full-width digit
  EXPECT_EQ(call("Char", {str("65")}), "A");
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
}

// The searches and replacements through the wildcard matcher.
TEST_F(StringFunctionTest, SearchAndReplace) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
  };
  // Find and RFind return a position counted from 1 at the left, or 0 for no match. The pattern
  // comes first and the text last, for the replacements too.
  std::vector<Case> cases;
  cases.push_back({"Find", {str("b*d"), str("abcde")}, "2"});
  cases.push_back({"Find", {str("c*"), str("abcde")}, "3"});
  cases.push_back({"Find", {str("x"), str("abcde")}, "0"});
  // An empty pattern matches at the first character, or for RFind at the last, but a text without
  // characters has no position to report.
  cases.push_back({"Find", {str(""), str("abc")}, "1"});
  cases.push_back({"Find", {str(""), str("")}, "0"});
  cases.push_back({"Find", {str("*"), str("")}, "0"});
  cases.push_back({"Find", {str("B"), str("abc")}, "0"});  // case counts
  cases.push_back({"Find", {str("a?c"), str("xxabc")}, "3"});
  cases.push_back({"RFind", {str("a"), str("banana")}, "6"});
  // The position is where the last match begins, still counted from the left: the second "an" of
  // "banana" starts at 4.
  cases.push_back({"RFind", {str("an"), str("banana")}, "4"});
  cases.push_back({"RFind", {str(""), str("abc")}, "3"});
  cases.push_back({"RFind", {str("z"), str("banana")}, "0"});
  cases.push_back({"RFind", {str("a"), str("")}, "0"});
  cases.push_back({"Replace", {str("an"), str("X"), str("banana")}, "bXXa"});
  cases.push_back({"Replace", {str(""), str("X"), str("banana")}, "banana"});
  // A closing "*" runs to the end of the text, so there is one match and one "X", not one per
  // character.
  cases.push_back({"Replace", {str("*"), str("X"), str("banana")}, "X"});
  cases.push_back({"Replace", {str("?"), str("??"), str("abc")}, "??????"});
  // The search goes on after the inserted text. Scanning it again would find the new "a" without
  // end.
  cases.push_back({"Replace", {str("a"), str("aa"), str("banana")}, "baanaanaa"});
  // A "*" inside a pattern takes as little as it can: "na" matches twice and leaves two dashes,
  // where a longest match would leave one.
  cases.push_back({"Replace", {str("n*a"), str("-"), str("banana")}, "ba--"});
  cases.push_back({"Replace", {str("a"), str(""), str("banana")}, "bnn"});
  cases.push_back({"Replace", {str("x"), str("y"), str("")}, ""});
  cases.push_back({"ReplaceWord", {str("an"), str("X"), str("an ant")}, "X ant"});
  // Only blanks divide words here, so the comma is part of "ant," and disappears with it. The
  // blanks themselves are kept, double ones included.
  cases.push_back({"ReplaceWord", {str("a*"), str("X"), str(" an ant,  bee ")}, " X X  bee "});
  cases.push_back({"ReplaceWord", {str("*"), str("*"), str("one two")}, "* *"});
  cases.push_back({"ReplaceWord", {str(""), str("X"), str("an ant")}, "an ant"});
  cases.push_back({"ReplaceWord", {str("an"), str("an an"), str("an\tan")}, "an an\tan an"});
  // The first match, as Find takes it, must be the whole word: here it is "abc".
  cases.push_back({"ReplaceWord", {str("a*c"), str("X"), str("abcbc abc")}, "abcbc X"});
  for (Case& c : cases) EXPECT_EQ(call(c.name, std::move(c.args)), c.result) << c.name;
}

// A result that would pass the largest block is the empty text.
TEST_F(StringFunctionTest, AReplacementTooLargeIsEmpty) {
  // The result would need 70000 * 70000 = 4,900,000,000 bytes, which exceeds even an unsigned
  // 32-bit size.
  const std::string big(70000, 'x');
  EXPECT_EQ(call("Replace", {str("?"), str(big.c_str()), str(big.c_str())}), "");
}

TEST_F(StringFunctionTest, AWordReplacementTooLargeIsEmpty) {
  const std::string big(70000, 'x');
  std::string words;
  // 300 words of 70000 characters plus 300 blanks make 21,000,300 bytes. That fits in 32 bits, so
  // here it is the block limit that must stop the replacement.
  for (int i = 0; i < 300; ++i) words += "a ";
  EXPECT_EQ(call("ReplaceWord", {str("a"), str(big.c_str()), str(words.c_str())}), "");
}

// Shift-JIS: positions count characters, "?" takes a double-byte character
// whole, and a trail byte 0x5C is no backslash in the pattern or the text.
TEST_F(StringFunctionTest, DoubleByteSearchAndReplace) {
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  const std::string tokyo = "\x93\x8C\x8B\x9E";  // two kanji
  const std::string so = "\x83\x5C";             // its trail byte is "\\"
  // The arguments are kept as strings so that cases can be joined from the pieces above, and so
  // that the pattern can still be printed after call has freed the Values.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string result;
  };
  // In "a" followed by the two kanji, the second kanji is character 3, though it starts at byte 4.
  // The pattern "\\\\" is two backslashes in memory, an escaped one, and matches only the real
  // backslash, not the trail byte of the katakana before it.
  const Case cases[] = {
      {"Find", {"\x8B\x9E", "a" + tokyo}, "3"},
      {"Find", {"?\x8B\x9E", tokyo}, "1"},
      {"Find", {"\x9E", tokyo}, "0"},  // never half a character
      {"Find", {"\\\\", "a" + so + "\\"}, "3"},
      {"Find", {so + "*", "a" + so + "b"}, "2"},
      {"RFind", {"\x93\x8C", tokyo + "a" + tokyo}, "4"},
      {"RFind", {"?", tokyo}, "2"},
      {"Replace", {"?", "-", "a" + tokyo}, "---"},
      {"Replace", {so + "*", "X", "a" + so + "bc"}, "aX"},
      {"Replace", {"\\\\", "/", so + "\\"}, so + "/"},
      {"ReplaceWord", {tokyo.substr(0, 2) + "?", "X", tokyo + " \x82\xCD"}, "X \x82\xCD"},
      {"ReplaceWord", {"?" + so, "X", so + so + " " + so}, "X " + so},  // one katakana word
  };
  for (const Case& c : cases) {
    std::vector<Value> args;
    for (const std::string& a : c.args) args.push_back(str(a.c_str()));
    EXPECT_EQ(call(c.name, std::move(args)), c.result) << c.name << " " << c.args[0];
  }
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
}

// The functions step characters by the string library's double-byte flag,
// as the matcher does: without the flag every byte is a character.
TEST_F(StringFunctionTest, SearchesStepByTheDoubleByteFlag) {
  // strl_init runs while the charset is still ANSI, and the charset changes only afterwards. The
  // host then reports Shift-JIS while the string library's flag stays off, which separates the two
  // sources.
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  const char* lead_then_b =
      "\x93"
      "b";
  // With the flag on, 0x93 and "b" would form one character and "b" would not be found. Stepping
  // by bytes, it is the second character.
  EXPECT_EQ(call("Find", {str("b"), str(lead_then_b)}), "2");
  EXPECT_EQ(call("RFind", {str("?"), str(lead_then_b)}), "2");
  win::host_config().charset = win::ANSI_CHARSET;
}

// Numbers keep their kind: integers up to 9 characters, reals otherwise.
TEST_F(StringFunctionTest, NumbersAreIntegersOrReals) {
  struct Case {
    int32_t n;
    uint8_t type;
  };
  // 12 is an integer and 3.5 a real; 1234567890 has 10 characters and so becomes a real. There is
  // no fourth number, and the 0 returned for it is an integer.
  const Case cases[] = {{1, VT_INTEGER}, {2, VT_REAL}, {3, VT_REAL}, {4, VT_INTEGER}};
  for (const Case& c : cases) {
    Value out;
    sfstr_get_number(&out, "12 3.5 1234567890 x", c.n);
    EXPECT_EQ(out.type, c.type) << c.n;
  }
  const char* p = "ab -7c";
  // The scan returns where the number starts and moves p just past its end, so start and p enclose
  // "-7". The next call continues at "c", finds nothing and returns null.
  const char* start = sfstr_next_number(&p);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(std::string(start, p), "-7");
  EXPECT_EQ(sfstr_next_number(&p), nullptr);
}

// A repeat whose size does not fit 32 bits is the empty text, not a wrap.
TEST_F(StringFunctionTest, ARepeatTooLargeIsEmpty) {
  // 70000 * 32767 is 2,293,690,000, above the signed 32-bit limit of 2,147,483,647.
  const std::string big(70000, 'x');
  EXPECT_EQ(call("RepeatString", {str(big.c_str()), integer(32767)}), "");
}

// The n-th number keeps its kind; with "." as the decimal character a comma
// separates numbers.
TEST_F(StringFunctionTest, GetNumberAndNumCountAsTheLocaleReadsThem) {
  use_intl("sDecimal=.\n");
  // The call is made by hand because the helper returns only text, which would hide whether the
  // number is a real.
  Value args[] = {integer(2), str("x 12 y -3.5")};
  Value out;
  ev_clear_value(&out);
  ev_sfunc_call(0, ev_sfunc_find("GetNumber"), 2, args, &out);
  // The type is asserted first, because reading the value as a real makes sense only if it is one.
  // The exact comparison works since -3.5 has an exact binary form.
  ASSERT_EQ(out.type, VT_REAL);
  EXPECT_EQ(ev_get_real(&out), -3.5);
  for (Value& v : args) ev_free_value(&v);
  EXPECT_EQ(call("NumCount", {str("1,000")}), "2");
}

// Lines before the first: ReplaceLine removes nothing and inserts before
// line 1.
TEST_F(StringFunctionTest, LinesWithOtherDelimitersAndPositions) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
  };
  std::vector<Case> cases;
  cases.push_back({"ReplaceLine", {str("a\rb"), integer(-2), str("X")}, "X\ra\rb"});
  cases.push_back({"ReplaceLine", {str("a\rb"), integer(0), str("X")}, "X\ra\rb"});
  cases.push_back({"ReplaceLine", {str("a\rb"), integer(1), str("X")}, "X\rb"});
  cases.push_back({"DeleteLine", {str("a;b;c"), integer(2), integer(2), str(";")}, "a;c"});
  cases.push_back({"DeleteLine", {str("a\rb\rc\rd"), integer(3), integer(2)}, "a\rd"});
  cases.push_back({"DeleteLine", {str("a\rb"), integer(-3), integer(-3)}, "a\rb"});
  cases.push_back({"InsertLine", {str("a;c"), integer(1), str("b"), str(";")}, "a;b;c"});
  cases.push_back({"InsertLine", {str("a"), integer(3), str("b"), str(";,")}, "a;;;b;"});
  cases.push_back({"ReplaceLine", {str("a;b;c"), integer(2), str("X"), str(";")}, "a;X;c"});
  cases.push_back({"GetLine", {str("a;b"), integer(2), integer(2), str(";x")}, "b"});
  for (Case& c : cases) EXPECT_EQ(call(c.name, std::move(c.args)), c.result) << c.name;
}

// On a double-byte system characters stay whole: a double-byte delimiter
// is one character, and a lead byte alone matches nothing.
TEST_F(StringFunctionTest, DoubleByteTexts) {
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  const char* kDelim = "\x82\xA0";
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
  };
  std::vector<Case> cases;
  cases.push_back({"SubStr",
                   {str("a\x82\xA0"
                        "b"),
                    integer(2), integer(2)},
                   "\x82\xA0"});
  cases.push_back({"SubStr",
                   {str("\x82\xA0\x82\xA1"
                        "c"),
                    integer(2), integer(9)},
                   "\x82\xA1"
                   "c"});
  cases.push_back({"CharCount",
                   {str("a\x82\xA0"
                        "b")},
                   "3"});
  cases.push_back({"Strip",
                   {str("\x82\xA0"), str("a\x82\xA0"
                                         "b\x82\xA1")},
                   "ab\x82\xA1"});
  // 0xA0 is also the trail byte in the text, but whole characters are compared, so the double-byte
  // character survives.
  cases.push_back({"Strip", {str("\xA0"), str("a\x82\xA0")}, "a\x82\xA0"});
  // The second pair stays doubled because its character is not in the set.
  cases.push_back({"Reduce",
                   {str("\x82\xA0"), str("\x82\xA0\x82\xA0\x82\xA1\x82\xA1")},
                   "\x82\xA0\x82\xA1\x82\xA1"});
  cases.push_back({"Code", {str("\x82\xA0")}, "0"});
  cases.push_back({"Code", {str("a\x82\xA0")}, "97"});
  cases.push_back({"LineCount",
                   {str("a\x82\xA0"
                        "b"),
                    str(kDelim)},
                   "2"});
  // 0x82 0x4F shares its lead byte with the delimiter but is another character, so the text
  // remains one line.
  cases.push_back({"LineCount",
                   {str("a\x82\x4F"
                        "b"),
                    str(kDelim)},
                   "1"});
  cases.push_back({"GetLine",
                   {str("a\x82\xA0"
                        "b\x82\xA0"
                        "c"),
                    integer(2), integer(2), str(kDelim)},
                   "b"});
  cases.push_back({"GetLine",
                   {str("a\x82\xA0"
                        "b\x82\xA0"
                        "c"),
                    integer(1), integer(2), str(kDelim)},
                   "a\x82\xA0"
                   "b"});
  cases.push_back({"InsertLine",
                   {str("a"), integer(1), str("b"), str(kDelim)},
                   "a\x82\xA0"
                   "b\x82\xA0"});
  cases.push_back({"InsertLine",
                   {str(""), integer(2), str("b"), str(kDelim)},
                   "\x82\xA0\x82\xA0"
                   "b\x82\xA0"});
  cases.push_back({"DeleteLine",
                   {str("a\x82\x4F\x82\xA0"
                        "b"),
                    integer(1), integer(1), str(kDelim)},
                   "b"});
  // The replaced last line gets a closing delimiter although the old one had none.
  cases.push_back({"ReplaceLine",
                   {str("a\x82\xA0"
                        "b"),
                    integer(2), str("X"), str(kDelim)},
                   "a\x82\xA0"
                   "X\x82\xA0"});
  for (Case& c : cases) EXPECT_EQ(call(c.name, std::move(c.args)), c.result) << c.name;
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
}

// MapChars through the open piece's character map, by platform number.
TEST_F(StringFunctionTest, MapCharsTranslatesBetweenPlatforms) {
  // The map must be open before its tables can be filled through cm_global.
  ASSERT_EQ(cm_init(), 0);
  cm_global->table[0][0x8E] = 0xE9;  // Macintosh to Windows
  cm_global->table[1][0xE9] = 0x8E;
  struct Case {
    const char* text;
    std::vector<int32_t> platforms;
    std::string result;
  };
  // The first number is the platform the text comes from, the second the one it goes to. Left out,
  // the target is Windows; 0 acts like 1, Windows, and 2 is Macintosh. Equal or unknown platforms,
  // such as 3 or 5, leave the text unchanged.
  const Case cases[] = {
      {"\x8E", {2}, "\xE9"},    {"\xE9", {1, 2}, "\x8E"}, {"\xE9", {0, 2}, "\x8E"},
      {"\x8E", {2, 1}, "\xE9"}, {"\x8E", {2, 0}, "\xE9"}, {"\xE9", {1, 1}, "\xE9"},
      {"\xE9", {1, 3}, "\xE9"}, {"\x8E", {5}, "\x8E"},    {"\x8E", {2, 2}, "\x8E"},
      {"a\x8E", {2}, "a\xE9"},
  };
  for (const Case& c : cases) {
    std::vector<Value> args = {str(c.text)};
    for (int32_t p : c.platforms) args.push_back(integer(p));
    EXPECT_EQ(call("MapChars", std::move(args)), c.result) << c.platforms.size();
  }
  // The map has to be closed again: the MapChars cases in Boundaries expect none to be open.
  cm_term();
}

// The case mappings are Windows ANSI's, above 127 too.
TEST_F(StringFunctionTest, CaseMappingsAbove127) {
  // Upper and lower case letters here lie 0x20 apart, as 0xC9 and 0xE9 do. So do 0xD7 and 0xF7,
  // but these are the multiplication and division signs and must not change.
  EXPECT_EQ(call("UpperCase", {str("\xE9t\xE9 \xE0 \xF7")}), "\xC9T\xC9 \xC0 \xF7");
  EXPECT_EQ(call("LowerCase", {str("\xC9T\xC9 \xC0 \xD7")}), "\xE9t\xE9 \xE0 \xD7");
}

// A result larger than the largest block is the empty text; one below it is
// made whole.
TEST_F(StringFunctionTest, RepeatsUpToTheLargestBlock) {
  // 60000 * 32767 is 1,966,020,000, which fits a signed 32-bit size, so only the block limit can
  // reject it.
  const std::string text(60000, 'x');
  EXPECT_EQ(call("RepeatString", {str(text.c_str()), integer(32767)}), "");
  const std::string small(300, 'y');
  // The count 40000 is first lowered to 32767, giving 9,830,100 bytes, which still fits one block.
  EXPECT_EQ(call("RepeatString", {str(small.c_str()), integer(40000)}).size(), 300u * 32767u);
}

TEST_F(StringFunctionTest, ArgumentsOfOtherTypesAreConverted) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
  };
  std::vector<Case> cases;
  // The text "2" is read as a position and 3.7 loses its fraction, so characters 2 to 3 are
  // returned. Rounding up to 4 would give "234".
  cases.push_back({"SubStr", {integer(12345), str("2"), real(3.7)}, "23"});
  cases.push_back({"UpperCase", {real(2.5)}, "2.5"});
  cases.push_back({"CharCount", {integer(-12)}, "3"});
  cases.push_back({"RepeatString", {integer(7), str("2")}, "77"});
  cases.push_back({"Code", {integer(9)}, "57"});
  // Neither "x" nor "y" is a number, so both read as 0. Position 0 is outside the text, and "5" is
  // therefore appended to "1000".
  cases.push_back({"ReplaceString", {integer(1000), str("x"), str("y"), integer(5)}, "10005"});
  cases.push_back({"GetWord", {str("1"), integer(314)}, "314"});
  cases.push_back({"GetLine", {integer(42), str("1")}, "42"});
  for (Case& c : cases) EXPECT_EQ(call(c.name, std::move(c.args)), c.result) << c.name;
}

}  // namespace
