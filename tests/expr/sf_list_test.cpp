// The list, rect, point and conversion functions, called through the
// system-function table.
#include "expr/sf_list.h"

#include <initializer_list>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/mem/err.h"
#include "expr/eval.h"
#include "expr/list.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
#include "expr_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "win/kernel/global.h"

namespace {

using pgn_test::ExprTest;

// Builds argument values, hands them by name to the function table and compares the printed
// result, and often the first argument afterwards, with the expected text. Many tests are tables
// of cases that one runner calls, checks and frees. Tests that follow one list through several
// calls keep a value of their own and pass extra references, because the helper that returns text
// frees its arguments. The setup counts the global memory blocks in use and the teardown compares,
// so a test has to free what it makes. A second fixture at the end runs the same functions from
// compiled scripts and reads their variables.
class ListFunctionTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
    // The name index, the reference tables and the symbols' room are made
    // on first use.
    ev_sfunc_find("ListCount");
    // Interning a symbol and then freeing a list that holds a list forces these one-time
    // allocations now; otherwise the first test to need them would appear to leak.
    symdict_intern("first", 1);
    Value nested = list({list({})});
    ev_free_value(&nested);
    // Taken last, so that the baseline includes whatever is made once and kept, and TearDown sees
    // just what the test itself left behind.
    blocks_ = win::global_block_count();
  }
  void TearDown() override {
    // Failure settings are cleared first so that neither carries over into the rest of the
    // teardown or into the next test.
    win::global_fail_nth(0);
    win::global_fail_above(0);
    // Every list a test makes is given back.
    EXPECT_EQ(win::global_block_count(), blocks_);
    // Runs after the block comparison because the baseline was counted with the function table
    // already set up.
    ev_sfunc_term();
    ExprTest::TearDown();
  }

  static Value rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    // The coordinates go in as left, top, right, bottom, so positions 1 and 3 are horizontal and 2
    // and 4 vertical.
    return coords(VT_RECT, {l, t, r, b});
  }
  static Value point(int32_t x, int32_t y) { return coords(VT_POINT, {x, y}); }

  // A value as a test reads it: lists printed, the empty value "<empty>",
  // anything else as text. The value keeps what it holds.
  static std::string show(const Value& v) {
    if (ev_is_list_type(v.type)) {
      // The printed block belongs to the caller, so its text is copied into s before it is freed.
      // A null block shows as "<stale>" instead of being read.
      MemBlockRef text = listref_print(&v, 1, 0);
      std::string s = text ? reinterpret_cast<const char*>(text) : "<stale>";
      mem_free(text);
      return s;
    }
    // Checked before the conversion to text, which would otherwise turn the empty value into an
    // invisible "" in the expectations.
    if (ev_is_empty_string(&v)) return "<empty>";
    return text_of(copy_of(v));
  }

  // The result of a call; the arguments stay with the caller.
  static Value call(const char* name, std::vector<Value>& args) {
    Value out;
    ev_clear_value(&out);
    const int16_t id = ev_sfunc_find(name);
    // An id of 0 stands for a name that is not in the table, so a misspelt name is reported here
    // by name.
    EXPECT_NE(id, 0) << name;
    // The function works on the vector's own values, not on copies, so a change made to an
    // argument can be seen by the caller afterwards.
    ev_sfunc_call(0, id, static_cast<int16_t>(args.size()), args.data(), &out);
    return out;
  }
  // The result shown, the arguments freed.
  static std::string result(const char* name, std::vector<Value> args) {
    // The text is taken before anything is freed. As the arguments are freed too, a caller that
    // wants to keep a list passes copy_of(list), which adds a reference to the same list and does
    // not duplicate it.
    Value out = call(name, args);
    std::string s = show(out);
    ev_free_value(&out);
    for (Value& v : args) ev_free_value(&v);
    return s;
  }

  // A case owns its arguments until run frees them, so a table can be run once and a value must
  // not be put into two cases without copy_of.
  struct Case {
    const char* name;
    std::vector<Value> args;
    std::string result;
    std::string first_after = "";  // the first argument after the call, when given
  };
  // The table comes in as a non-const reference because the calls change the arguments in place
  // and the loop then frees them.
  static void run(std::vector<Case>& cases) {
    for (Case& c : cases) {
      Value out = call(c.name, c.args);
      // The message prints args[0], so a case needs at least one argument. It is printed after the
      // call and shows a changed list in its new state.
      EXPECT_EQ(show(out), c.result) << c.name << " " << show(c.args[0]);
      // An unchanged first argument is checked only when its text is spelled out; leaving the
      // field empty skips the comparison.
      if (!c.first_after.empty()) {
        EXPECT_EQ(show(c.args[0]), c.first_after) << c.name;
      }
      ev_free_value(&out);
      for (Value& v : c.args) ev_free_value(&v);
    }
  }

  // Global blocks in use at the end of SetUp, the figure TearDown expects to find again.
  uint32_t blocks_ = 0;
};

TEST_F(ListFunctionTest, ReadingAndChangingLists) {
  // Positions count from 1 throughout. The adding functions return the position where the element
  // landed, while setting and deleting return 0 when done and 8004 for a position they refuse.
  std::vector<Case> cases;
  cases.push_back({"ListCount", {list({integer(1), integer(2), integer(3)})}, "3"});
  cases.push_back({"ListCount", {list({})}, "0"});
  cases.push_back({"ListCount", {props({{"a", integer(1)}, {"b", integer(2)}})}, "2"});
  cases.push_back({"ListCount", {rect(1, 2, 3, 4)}, "4"});
  cases.push_back({"ListCount", {point(1, 2)}, "2"});

  cases.push_back({"AddLinear", {list({integer(3), integer(1)}), integer(2)}, "3", "[3, 1, 2]"});
  // Inserting at 2 pushes the old second element back: [1, 2] becomes [1, 9, 2] and the result is
  // 2.
  cases.push_back(
      {"AddLinear", {list({integer(1), integer(2)}), integer(9), integer(2)}, "2", "[1, 9, 2]"});
  // A position past the end is honoured by padding: position 2 is filled with 0 so that 7 can
  // stand at 3.
  cases.push_back({"AddLinear", {list({integer(1)}), integer(7), integer(3)}, "3", "[1, 0, 7]"});
  // Position 0 is refused with result 0, which cannot be confused with a real position, and the
  // list stays as it was.
  cases.push_back({"AddLinear", {list({integer(1)}), integer(7), integer(0)}, "0", "[1]"});
  cases.push_back(
      {"AddLinear", {list({}), str("a long text to copy")}, "1", "[\"a long text to copy\"]"});

  cases.push_back(
      {"AddProperty", {props({{"a", integer(1)}}), symbol("b"), integer(2)}, "2", "[#a:1, #b:2]"});
  cases.push_back(
      {"AddProperty",
       {props({{"a", integer(1)}, {"c", integer(3)}}), symbol("b"), integer(2), integer(2)},
       "2",
       "[#a:1, #b:2, #c:3]"});
  // Unlike a linear list, a property list is not padded, since a filler would have no property.
  // Position 9 therefore means the end, and the result is 2.
  cases.push_back({"AddProperty",
                   {props({{"a", integer(1)}}), symbol("b"), integer(2), integer(9)},
                   "2",
                   "[#a:1, #b:2]"});
  cases.push_back(
      {"AddProperty", {props({}, VT_EVENT), symbol("key"), str("x")}, "1", "[#key:\"x\"]"});

  cases.push_back(
      {"DeleteAtIndex", {list({integer(1), integer(2), integer(3)}), integer(2)}, "0", "[1, 3]"});
  cases.push_back({"DeleteAtIndex", {list({integer(1)}), integer(5)}, "8004", "[1]"});
  cases.push_back({"DeleteAtIndex",
                   {props({{"a", integer(1)}, {"b", integer(2)}}), integer(1)},
                   "0",
                   "[#b:2]"});
  // Position 1 exists, but a rect has a fixed set of four coordinates, so the deletion is refused
  // and the rect is unchanged.
  cases.push_back({"DeleteAtIndex", {rect(1, 2, 3, 4), integer(1)}, "8004", "rect(1, 2, 3, 4)"});
  cases.push_back({"DeleteAtProperty",
                   {props({{"a", integer(1)}, {"b", integer(2)}}), symbol("b")},
                   "0",
                   "[#a:1]"});
  // A missing property gives -1, whereas a missing position gave 8004 above.
  cases.push_back({"DeleteAtProperty", {props({{"a", integer(1)}}), symbol("z")}, "-1", "[#a:1]"});

  cases.push_back({"FindValue", {list({integer(5), integer(6), integer(7)}), integer(6)}, "2"});
  // The third argument is where the search starts: from 2 the match at 1 is passed over and the 5
  // at 3 is found.
  cases.push_back(
      {"FindValue", {list({integer(5), integer(6), integer(5)}), integer(5), integer(2)}, "3"});
  // Starting past the end is not an error; it finds nothing and gives 0.
  cases.push_back({"FindValue", {list({integer(5), integer(6)}), integer(6), integer(3)}, "0"});
  cases.push_back({"FindValue", {list({integer(5)}), integer(9)}, "0"});
  cases.push_back(
      {"FindValue", {list({integer(5), integer(6)}), integer(5), integer(-3)}, "1"});  // from 1
  cases.push_back({"FindValue", {list({}), integer(9)}, "0"});
  cases.push_back({"FindValue", {props({{"a", integer(5)}, {"b", integer(6)}}), integer(6)}, "2"});
  // On a property list this function compares values only, so the property #a does not match.
  // FindProperty below is the mirror image and ignores the value 5.
  cases.push_back({"FindValue", {props({{"a", integer(5)}}), symbol("a")}, "0"});
  cases.push_back({"FindValue", {rect(1, 2, 3, 4), integer(3)}, "3"});
  cases.push_back({"FindValue", {rect(1, 2, 3, 4), integer(3), integer(5)}, "0"});
  cases.push_back(
      {"FindProperty", {props({{"a", integer(5)}, {"b", integer(6)}}), symbol("b")}, "2"});
  cases.push_back({"FindProperty",
                   {props({{"a", integer(5)}, {"b", integer(6)}}), symbol("b"), integer(3)},
                   "0"});
  cases.push_back({"FindProperty", {props({{"a", integer(5)}}), integer(5)}, "0"});

  // The value comes before the position in this call, the reverse of the usual reading: 9 is
  // stored at position 1.
  cases.push_back(
      {"SetAtIndex", {list({integer(1), integer(2)}), integer(9), integer(1)}, "0", "[9, 2]"});
  // A store past the end of a linear list pads with 0, as AddLinear does, but returns 0 for
  // success and not the position.
  cases.push_back({"SetAtIndex", {list({integer(1)}), integer(9), integer(3)}, "0", "[1, 0, 9]"});
  cases.push_back({"SetAtIndex", {list({integer(1)}), integer(9), integer(0)}, "8004", "[1]"});
  cases.push_back(
      {"SetAtIndex", {props({{"a", integer(1)}}), integer(9), integer(1)}, "0", "[#a:9]"});
  // Beyond the count a value would have no property.
  cases.push_back(
      {"SetAtIndex", {props({{"a", integer(1)}}), integer(9), integer(2)}, "8004", "[#a:1]"});
  // A coordinate is stored as an integer, so the text "9" is converted on the way in.
  cases.push_back(
      {"SetAtIndex", {rect(0, 0, 0, 0), str("9"), integer(2)}, "0", "rect(0, 9, 0, 0)"});
  cases.push_back(
      {"SetAtIndex", {rect(0, 0, 0, 0), integer(9), integer(5)}, "8004", "rect(0, 0, 0, 0)"});

  cases.push_back(
      {"PropertyAtIndex", {props({{"a", integer(1)}, {"b", integer(2)}}), integer(2)}, "#b"});
  // The reading functions have no error code: a position that does not exist gives the empty
  // value.
  cases.push_back({"PropertyAtIndex", {props({{"a", integer(1)}}), integer(2)}, "<empty>"});
  cases.push_back({"ValueAtIndex", {list({integer(4), integer(5)}), integer(2)}, "5"});
  cases.push_back({"ValueAtIndex", {list({integer(4)}), integer(0)}, "<empty>"});
  cases.push_back(
      {"ValueAtIndex", {props({{"a", integer(1)}, {"b", str("two")}}), integer(2)}, "two"});
  cases.push_back({"ValueAtIndex", {rect(1, 2, 3, 4), integer(4)}, "4"});
  // An event is a property list: properties first, values second.
  auto event = [] { return props({{"key", str("q")}, {"at", point(1, 2)}}, VT_EVENT); };
  // event() builds a new value at each use, because run frees the arguments of each case and some
  // of these cases change the event.
  cases.push_back({"ListCount", {event()}, "2"});
  cases.push_back({"PropertyAtIndex", {event(), integer(2)}, "#at"});
  cases.push_back({"ValueAtIndex", {event(), integer(2)}, "point(1, 2)"});
  cases.push_back({"FindValue", {event(), str("q")}, "1"});
  cases.push_back({"FindProperty", {event(), symbol("at")}, "2"});
  cases.push_back(
      {"SetAtIndex", {event(), str("w"), integer(1)}, "0", "[#key:\"w\", #at:point(1, 2)]"});
  cases.push_back({"DeleteAtProperty", {event(), symbol("key")}, "0", "[#at:point(1, 2)]"});
  cases.push_back({"DeleteAtIndex", {event(), integer(2)}, "0", "[#key:\"q\"]"});
  cases.push_back({"ValueAtIndex", {list({list({integer(1), integer(2)})}), integer(1)}, "[1, 2]"});
  run(cases);

  // A list is not put inside itself.
  Value a = list({integer(1)});
  // Both arguments refer to one list. The refusal takes each function's own form, 0 from AddLinear
  // and 8004 from SetAtIndex, and the list still prints as [1] afterwards.
  EXPECT_EQ(result("AddLinear", {copy_of(a), copy_of(a)}), "0");
  EXPECT_EQ(result("AddLinear", {copy_of(a), copy_of(a), integer(1)}), "0");
  EXPECT_EQ(result("SetAtIndex", {copy_of(a), copy_of(a), integer(1)}), "8004");
  EXPECT_EQ(show(a), "[1]");
  ev_free_value(&a);
}

// A value that is not a list of the kind needed gives -1 or the empty value.
TEST_F(ListFunctionTest, WrongArgumentsGiveMinusOneOrTheEmptyValue) {
  // Functions that answer with a number give -1 and those that answer with a value give the empty
  // value. PointInRect is the exception: it answers 0, the same as for a point outside.
  std::vector<Case> cases;
  cases.push_back({"ListCount", {integer(5)}, "-1"});
  // A text that looks like a list is not parsed into one.
  cases.push_back({"ListCount", {str("[1, 2]")}, "-1"});
  cases.push_back({"AddLinear", {integer(5), integer(1)}, "-1"});
  // "[:]" is how an empty property list prints. AddLinear refuses it because an element added
  // there would lack a property.
  cases.push_back({"AddLinear", {props({}), integer(1)}, "-1", "[:]"});
  cases.push_back({"AddLinear", {rect(0, 0, 0, 0), integer(1)}, "-1"});
  cases.push_back({"AddProperty", {list({}), symbol("a"), integer(1)}, "-1", "[]"});
  cases.push_back({"AddProperty", {str("x"), symbol("a"), integer(1), integer(1)}, "-1"});
  cases.push_back({"DeleteAtIndex", {integer(3), integer(1)}, "-1"});
  cases.push_back({"DeleteAtProperty", {list({symbol("a")}), symbol("a")}, "-1", "[#a]"});
  cases.push_back({"FindValue", {integer(7), integer(7)}, "-1"});
  cases.push_back({"FindProperty", {list({integer(1)}), integer(1)}, "-1"});
  cases.push_back({"SetAtIndex", {str("x"), integer(1), integer(1)}, "-1"});
  cases.push_back({"PropertyAtIndex", {list({integer(1)}), integer(1)}, "<empty>"});
  cases.push_back({"ValueAtIndex", {integer(4), integer(1)}, "<empty>"});
  cases.push_back({"SortByValue", {integer(5)}, "-1"});
  cases.push_back({"SortByProperty", {list({integer(2), integer(1)})}, "-1", "[2, 1]"});
  cases.push_back({"CopyList", {integer(5)}, "<empty>"});
  cases.push_back({"Intersect", {rect(0, 0, 1, 1), point(1, 1)}, "<empty>"});
  cases.push_back({"UnionRect", {list({}), rect(0, 0, 1, 1)}, "<empty>"});
  cases.push_back({"InflateRect", {point(1, 1), integer(1), integer(1)}, "-1", "point(1, 1)"});
  cases.push_back({"OffsetRect", {integer(0), integer(1), integer(1)}, "-1"});
  // The rect has to come first and the point second; swapped, they give 0 even though the point
  // lies inside.
  cases.push_back({"PointInRect", {point(1, 1), rect(0, 0, 5, 5)}, "0"});
  cases.push_back({"PointInRect", {rect(0, 0, 5, 5), integer(1)}, "0"});
  // Rect accepts either four values or two points. Three numbers, a point with a number, or a rect
  // with a point fit neither form.
  cases.push_back({"Rect", {integer(1), integer(2), integer(3)}, "<empty>"});
  cases.push_back({"Rect", {point(1, 2), integer(3)}, "<empty>"});
  cases.push_back({"Rect", {rect(1, 2, 3, 4), point(3, 4)}, "<empty>"});
  run(cases);
  // A list that is gone is no list.
  Value gone = list({integer(1)});
  // Plain assignment takes no reference, unlike copy_of, so once gone is freed stale still names a
  // list that no longer exists.
  Value stale = gone;
  ev_free_value(&gone);
  for (const char* name : {"ListCount", "FindValue", "SortByValue"}) {
    // The arguments are not freed afterwards: stale holds no reference to give back, and an
    // integer holds nothing.
    Value args[2] = {stale, integer(1)};
    Value out;
    ev_clear_value(&out);
    // Of the three names only ListCount begins with L, and it takes one argument where the other
    // two are given two.
    ev_sfunc_call(0, ev_sfunc_find(name), name[0] == 'L' ? 1 : 2, args, &out);
    EXPECT_EQ(ev_get_int(&out), -1) << name;
  }
}

TEST_F(ListFunctionTest, RectsAndPoints) {
  std::vector<Case> cases;
  cases.push_back({"Rect", {integer(1), integer(2), integer(3), integer(4)}, "rect(1, 2, 3, 4)"});
  // Four numbers are kept in their order, even when they make no rect.
  cases.push_back({"Rect", {integer(5), integer(6), integer(1), integer(2)}, "rect(5, 6, 1, 2)"});
  // Each argument is converted to an integer: the text "3" is read, 2.7 is cut to 2, and a list
  // counts as 0.
  cases.push_back({"Rect", {str("3"), real(2.7), integer(-1), list({})}, "rect(3, 2, -1, 0)"});
  // With two points the smaller of each coordinate goes to the left and top: x 5 and 2 give 2 to
  // 5, y 1 and 8 give 1 to 8. The order of the points makes no difference.
  cases.push_back({"Rect", {point(5, 1), point(2, 8)}, "rect(2, 1, 5, 8)"});
  cases.push_back({"Rect", {point(2, 8), point(5, 1)}, "rect(2, 1, 5, 8)"});
  cases.push_back({"Point", {integer(3), integer(-4)}, "point(3, -4)"});
  cases.push_back({"Point", {str("7"), real(2.9)}, "point(7, 2)"});
  cases.push_back({"Intersect", {rect(0, 0, 10, 10), rect(5, 5, 20, 20)}, "rect(5, 5, 10, 10)"});
  // The intersection takes the larger left and top and the smaller right and bottom without
  // checking for overlap. Here max(0, 5) is 5 and min(1, 9) is 1, so rects that do not meet give a
  // right below the left.
  cases.push_back({"Intersect", {rect(0, 0, 1, 1), rect(5, 5, 9, 9)}, "rect(5, 5, 1, 1)"});
  cases.push_back({"UnionRect", {rect(0, 5, 10, 10), rect(5, 0, 20, 8)}, "rect(0, 0, 20, 10)"});
  // The amounts are subtracted from left and top and added to right and bottom, so the width grows
  // by twice the first amount: 10 becomes 14.
  cases.push_back(
      {"InflateRect", {rect(0, 0, 10, 10), integer(2), integer(3)}, "0", "rect(-2, -3, 12, 13)"});
  // Negative amounts shrink. With -5 the left edge goes from 0 to 5 and the right from 10 to 5,
  // leaving a width of zero.
  cases.push_back(
      {"InflateRect", {rect(0, 0, 10, 10), integer(-5), integer(0)}, "0", "rect(5, 0, 5, 10)"});
  cases.push_back(
      {"OffsetRect", {rect(0, 0, 10, 10), integer(2), integer(-3)}, "0", "rect(2, -3, 12, 7)"});
  // Coordinates wrap in 32 bits.
  cases.push_back({"OffsetRect",
                   {rect(2147483647, 0, 0, 0), integer(1), integer(0)},
                   "0",
                   "rect(-2147483648, 0, 1, 0)"});
  // The lowest integer is written as -2147483647 - 1 because the literal 2147483648 does not fit a
  // 32-bit int. Taking 1 from it wraps to 2147483647.
  cases.push_back({"InflateRect",
                   {rect(-2147483647 - 1, 0, 0, 0), integer(1), integer(0)},
                   "0",
                   "rect(2147483647, 0, 1, 0)"});
  // All four edges count as inside: x = 10 is accepted on a rect that ends at 10, and 11 and -1
  // are the first values outside.
  for (auto [x, y, inside] : {std::tuple{0, 0, "1"},
                              {10, 10, "1"},
                              {10, 0, "1"},
                              {5, 5, "1"},
                              {11, 5, "0"},
                              {-1, 5, "0"},
                              {5, 11, "0"},
                              {5, -1, "0"}})
    cases.push_back({"PointInRect", {rect(0, 0, 10, 10), point(x, y)}, inside});
  run(cases);

  // A rect is changed in place, for every value that refers to it.
  Value r = rect(0, 0, 1, 1);
  // The copy refers to the same rect as r. It is freed by result, but r's own reference keeps the
  // rect alive, so the move can be read through r.
  std::vector<Value> args{copy_of(r), integer(1), integer(1)};
  EXPECT_EQ(result("OffsetRect", std::move(args)), "0");
  EXPECT_EQ(show(r), "rect(1, 1, 2, 2)");
  ev_free_value(&r);
}

TEST_F(ListFunctionTest, MinMaxSumAverage) {
  // A single list, rect or point stands for its elements; otherwise the arguments themselves are
  // the numbers.
  std::vector<Case> cases;
  cases.push_back({"Min", {list({integer(3), integer(1), integer(2)})}, "1"});
  cases.push_back({"Min", {integer(4), integer(2), integer(9)}, "2"});
  cases.push_back({"Min", {str("5"), integer(7)}, "5"});
  cases.push_back({"Min", {integer(7)}, "7"});
  cases.push_back({"Min", {props({{"a", integer(5)}, {"b", integer(-1)}})}, "-1"});
  // An empty list gives 0 from each of the four functions, so Average must not divide by its count
  // of zero.
  cases.push_back({"Min", {list({})}, "0"});
  cases.push_back({"Max", {list({})}, "0"});
  cases.push_back({"Sum", {list({})}, "0"});
  cases.push_back({"Average", {list({})}, "0"});
  cases.push_back({"Max", {integer(-5), integer(-7)}, "-5"});
  cases.push_back({"Max", {list({integer(-5), integer(9), integer(0)})}, "9"});
  // Max starts from -2147483647.
  cases.push_back({"Max", {list({integer(-2147483647 - 1)})}, "-2147483647"});
  cases.push_back({"Max", {integer(-2147483647 - 1), integer(-2147483647 - 1)}, "-2147483647"});
  cases.push_back({"Min", {integer(2147483647)}, "2147483647"});
  cases.push_back({"Sum", {list({integer(1), integer(2), integer(3)})}, "6"});
  cases.push_back({"Sum", {rect(1, 2, 3, 4)}, "10"});
  cases.push_back({"Sum", {point(-1, 3)}, "2"});
  // Elements are converted to integers: texts read, reals cut, lists 0.
  cases.push_back({"Sum", {list({str("2"), real(3.9), list({integer(50)})})}, "5"});
  cases.push_back({"Sum", {integer(5)}, "5"});
  cases.push_back({"Sum", {real(2.5), integer(1)}, "3"});
  // The sum wraps in 32 bits.
  cases.push_back({"Sum", {integer(2147483647), integer(1)}, "-2147483648"});
  cases.push_back({"Sum", {list({integer(-2147483647 - 1), integer(-1)})}, "2147483647"});
  // The division is between integers: 3 / 2 gives 1.
  cases.push_back({"Average", {list({integer(1), integer(2)})}, "1"});
  // The cut is towards zero: -7 / 2 gives -3, not -4.
  cases.push_back({"Average", {integer(-3), integer(-4)}, "-3"});
  // The sum wraps before it is divided: 2147483647 + 1 is -2147483648, and half of that is
  // -1073741824.
  cases.push_back({"Average", {integer(2147483647), integer(1)}, "-1073741824"});
  cases.push_back({"Average", {props({{"a", integer(10)}, {"b", integer(20)}}, VT_EVENT)}, "15"});
  run(cases);
}

TEST_F(ListFunctionTest, Conversions) {
  std::vector<Case> cases;
  cases.push_back({"Number", {str("12")}, "12"});
  cases.push_back({"Number", {str("1.5")}, "1.5"});
  cases.push_back({"Number", {list({integer(1)})}, "0"});
  cases.push_back({"Real", {str("2.5")}, "2.5"});
  cases.push_back({"Real", {integer(3)}, "3"});
  cases.push_back({"String", {integer(12)}, "12"});
  cases.push_back({"String", {list({integer(1), str("a")})}, "[1, \"a\"]"});
  cases.push_back({"String", {symbol("red")}, "#red"});
  cases.push_back({"String", {str("")}, "<empty>"});
  // The sign of the number stays with the fraction, and the text has no zero before the point.
  cases.push_back({"Fraction", {real(2.75)}, ".75"});
  cases.push_back({"Fraction", {real(-2.75)}, "-.75"});
  cases.push_back({"Fraction", {integer(4)}, "0"});
  // No 32-bit integer holds these whole parts.
  cases.push_back({"Fraction", {real(3000000000.5)}, ".5"});
  // A double of this size has no room left for a fraction, so the answer is exactly 0.
  cases.push_back({"Fraction", {real(-1e20)}, "0"});
  // Subtracting an infinite whole part from infinity would give NaN, so infinity needs an answer
  // of its own, and that is 0.
  cases.push_back({"Fraction", {real(-std::numeric_limits<double>::infinity())}, "0"});
  run(cases);

  // Text alone cannot tell the integer 3 from the real 3, as both print "3", so the types are
  // checked in a table of their own.
  struct TypeCase {
    const char* name;
    std::vector<Value> args;
    uint8_t type;
  };
  std::vector<TypeCase> types;
  types.push_back({"Number", {str("12")}, VT_INTEGER});
  types.push_back({"Number", {str("1.5")}, VT_REAL});
  types.push_back({"Number", {str("12345678901")}, VT_REAL});  // too long for an integer
  // A real stays a real even when it is a whole number; the choice between integer and real is
  // made for texts.
  types.push_back({"Number", {real(2)}, VT_REAL});
  types.push_back({"Real", {integer(3)}, VT_REAL});
  types.push_back({"String", {real(1.5)}, VT_STRING});
  types.push_back({"Symbol", {str("red")}, VT_SYMBOL});
  types.push_back({"TypeOf", {integer(1)}, VT_SYMBOL});
  for (TypeCase& c : types) {
    Value out = call(c.name, c.args);
    EXPECT_EQ(out.type, c.type) << c.name << " " << show(c.args[0]);
    ev_free_value(&out);
    for (Value& v : c.args) ev_free_value(&v);
  }
}

TEST_F(ListFunctionTest, SymbolsAndTypes) {
  const int32_t red = symdict_intern("red", 1);
  // Frees the value it is given, so each call below passes a fresh one, and returns the symbol's
  // id, with 0 for no symbol.
  auto symbol_id = [&](Value v) {
    std::vector<Value> args{v};
    Value out = call("Symbol", args);
    ev_free_value(&args[0]);
    return ev_get_int(&out);
  };
  EXPECT_EQ(symbol_id(str("red")), red);
  EXPECT_EQ(symbol_id(str("#red")), red);
  // Names match without regard to case, so this gives the id already interned for "red".
  EXPECT_EQ(symbol_id(str("RED")), red);
  EXPECT_EQ(symbol_id(str("red car")), red);  // cut at the first non-name character
  EXPECT_EQ(symbol_id(symbol("red")), red);
  // An integer is taken as a symbol id and comes back unchanged if that symbol exists.
  EXPECT_EQ(symbol_id(integer(red)), red);
  EXPECT_EQ(symbol_id(integer(999999)), 0);  // no such symbol
  EXPECT_EQ(symbol_id(str("")), 0);
  // Nothing is left once the # is dropped. A name cannot start with a digit either, so "9lives" is
  // cut to nothing and gives 0 as well.
  EXPECT_EQ(symbol_id(str("#")), 0);
  EXPECT_EQ(symbol_id(str("9lives")), 0);
  EXPECT_EQ(symbol_id(list({})), 0);
  // An unknown name is added to the dictionary, and the lookup in lower case below must then find
  // the same id.
  const int32_t fresh = symbol_id(str("#newName"));
  EXPECT_NE(fresh, 0);
  EXPECT_EQ(fresh, symdict_intern("newname", 0));

  std::vector<Case> cases;
  cases.push_back({"TypeOf", {str("x")}, "#string"});
  cases.push_back({"TypeOf", {integer(1)}, "#integer"});
  cases.push_back({"TypeOf", {real(2.5)}, "#real"});
  cases.push_back({"TypeOf", {symbol("a")}, "#symbol"});
  cases.push_back({"TypeOf", {rect(0, 0, 0, 0)}, "#rect"});
  cases.push_back({"TypeOf", {point(0, 0)}, "#point"});
  cases.push_back({"TypeOf", {list({})}, "#linearList"});
  cases.push_back({"TypeOf", {props({})}, "#propList"});
  cases.push_back({"TypeOf", {props({}, VT_EVENT)}, "#event"});
  run(cases);
  Value odd;
  // A type that TypeOf has no name for: the result is still a symbol, with id 0, and not the empty
  // value.
  ev_set_typed(&odd, VT_REF, 5);
  Value out;
  ev_clear_value(&out);
  ev_sfunc_call(0, ev_sfunc_find("TypeOf"), 1, &odd, &out);
  EXPECT_EQ(out.type, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&out), 0);
}

// Lists given together are sorted as one: the first by its values or
// properties, the others moved with it.
TEST_F(ListFunctionTest, SortingKeepsListsParallel) {
  // The state of these three carries from one call to the next, so each expectation below depends
  // on the sorts before it.
  Value a = list({integer(3), integer(1), integer(2)});
  Value b = list({integer(10), integer(30), integer(20)});
  Value p = props({{"x", str("c")}, {"y", str("a")}, {"z", str("b")}});
  auto sort = [&](const char* name, std::vector<Value> args) {
    return result(name, std::move(args));
  };

  // A list that is no longer there, after the first, is a wrong argument
  // and nothing moves.
  Value gone = list({integer(1), integer(2), integer(3)});
  Value args[2] = {a, gone};
  // Freed after it was put into args, so args[1] names a list that no longer exists while args[0]
  // is still good.
  ev_free_value(&gone);
  Value out;
  ev_clear_value(&out);
  ev_sfunc_call(0, ev_sfunc_find("SortByValue"), 2, args, &out);
  EXPECT_EQ(ev_get_int(&out), -1);
  EXPECT_EQ(show(a), "[3, 1, 2]");

  // Sorting a takes its elements in the order 2, 3, 1, and the same order is applied to the
  // others: [10, 30, 20] becomes [30, 20, 10].
  EXPECT_EQ(sort("SortByValue", {copy_of(a), copy_of(b), copy_of(p)}), "0");
  EXPECT_EQ(show(a), "[1, 2, 3]");
  EXPECT_EQ(show(b), "[30, 20, 10]");
  EXPECT_EQ(show(p), "[#y:\"a\", #z:\"b\", #x:\"c\"]");

  // A last argument that is not a list sets the direction: 0 sorts descending, and leaving it out
  // sorts ascending.
  EXPECT_EQ(sort("SortByValue", {copy_of(a), copy_of(b), integer(0)}), "0");
  EXPECT_EQ(show(a), "[3, 2, 1]");
  EXPECT_EQ(show(b), "[10, 20, 30]");
  EXPECT_EQ(sort("SortByValue", {copy_of(a), copy_of(b), str("true")}), "0");
  EXPECT_EQ(show(a), "[1, 2, 3]");
  // b is descending already, so nothing moves. Had 0.0 been read as true, b would have come out as
  // [10, 20, 30].
  EXPECT_EQ(sort("SortByValue", {copy_of(b), copy_of(a), real(0.0)}), "0");
  EXPECT_EQ(show(b), "[30, 20, 10]");
  EXPECT_EQ(show(a), "[1, 2, 3]");

  // By the values of a property list, both its parts moving; then by its
  // properties, descending.
  EXPECT_EQ(sort("SortByValue", {copy_of(p), copy_of(a), integer(0)}), "0");
  EXPECT_EQ(show(p), "[#x:\"c\", #z:\"b\", #y:\"a\"]");
  EXPECT_EQ(show(a), "[3, 2, 1]");
  // p stands as x, z, y, so sorting by property takes 1, 3, 2, which turns a from [3, 2, 1] into
  // [3, 1, 2].
  EXPECT_EQ(sort("SortByProperty", {copy_of(p), copy_of(a)}), "0");
  EXPECT_EQ(show(p), "[#x:\"c\", #y:\"a\", #z:\"b\"]");
  EXPECT_EQ(show(a), "[3, 1, 2]");
  EXPECT_EQ(sort("SortByProperty", {copy_of(p), copy_of(b), integer(0)}), "0");
  EXPECT_EQ(show(p), "[#z:\"b\", #y:\"a\", #x:\"c\"]");
  EXPECT_EQ(show(b), "[10, 20, 30]");

  // Wrong arguments change nothing.
  Value shorter = list({integer(2), integer(1)});
  // Lists sorted together must have the same count; three elements against two are refused before
  // anything moves.
  EXPECT_EQ(sort("SortByValue", {copy_of(a), copy_of(shorter)}), "-1");
  // The direction may stand only at the end, so a number between two lists is a wrong argument.
  EXPECT_EQ(sort("SortByValue", {copy_of(a), integer(1), copy_of(b)}), "-1");
  // The first list has to be a property list here; p in second place does not help.
  EXPECT_EQ(sort("SortByProperty", {copy_of(a), copy_of(p)}), "-1");
  EXPECT_EQ(show(a), "[3, 1, 2]");
  EXPECT_EQ(show(shorter), "[2, 1]");
  // Memory for the order runs out: nothing moves.
  win::global_fail_nth(1);
  EXPECT_EQ(sort("SortByValue", {copy_of(a), copy_of(b)}), "-1");
  // Switched off before the lists are shown, as printing needs memory too.
  win::global_fail_nth(0);
  EXPECT_EQ(show(a), "[3, 1, 2]");
  EXPECT_EQ(show(b), "[10, 20, 30]");

  // A list given twice moves once.
  EXPECT_EQ(sort("SortByValue", {copy_of(a), copy_of(a)}), "0");
  EXPECT_EQ(show(a), "[1, 2, 3]");
  // Rects and points sort their coordinates; empty lists sort.
  Value r = rect(4, 3, 2, 1);
  // A rect counts as four values, so the list sorted beside it needs four elements.
  EXPECT_EQ(
      sort("SortByValue", {copy_of(r), list({integer(1), integer(2), integer(3), integer(4)})}),
      "0");
  EXPECT_EQ(show(r), "rect(1, 2, 3, 4)");
  EXPECT_EQ(sort("SortByValue", {list({}), list({}), integer(1)}), "0");
  for (Value* v : {&a, &b, &p, &shorter, &r}) ev_free_value(v);
}

// The first list keeps the order it was sorted in; the lists moved with it
// and a property list sorted by its values claim none, so finding and sorted
// insertion stay right afterwards.
TEST_F(ListFunctionTest, SortOrderIsRecordedForTheSortedListOnly) {
  Value a = list({integer(3), integer(1), integer(2)});
  Value b = list({integer(10), integer(20), integer(30)});
  Value p = props({{"x", integer(30)}, {"y", integer(10)}, {"z", integer(20)}});
  EXPECT_EQ(result("SortByValue", {copy_of(a), copy_of(b)}), "0");
  // a is recorded as ascending, so a value added without a position goes in at its place, 2, and
  // not at the end.
  EXPECT_EQ(result("AddLinear", {copy_of(a), integer(2)}), "2");
  EXPECT_EQ(show(a), "[1, 2, 2, 3]");
  EXPECT_EQ(show(b), "[20, 30, 10]");
  // b is now [20, 30, 10]. A search that took it for ascending could stop at 30 and miss the 10
  // behind it.
  EXPECT_EQ(result("FindValue", {copy_of(b), integer(10)}), "3");
  EXPECT_EQ(result("FindValue", {copy_of(b), integer(20)}), "1");
  // With no order recorded for b, 15 is appended at 4 and not placed before 20.
  EXPECT_EQ(result("AddLinear", {copy_of(b), integer(15)}), "4");

  EXPECT_EQ(result("SortByValue", {copy_of(p)}), "0");
  EXPECT_EQ(show(p), "[#y:10, #z:20, #x:30]");
  // Sorting by value left the properties as y, z, x, which is not their own order, so the search
  // for x must not rely on one.
  EXPECT_EQ(result("FindProperty", {copy_of(p), symbol("x")}), "3");
  EXPECT_EQ(result("FindValue", {copy_of(p), integer(30)}), "3");
  EXPECT_EQ(result("SortByProperty", {copy_of(p), integer(0)}), "0");
  // Taken as ascending, the list would get #w at the front; it belongs last, after #x.
  EXPECT_EQ(result("AddProperty", {copy_of(p), symbol("w"), integer(0)}), "4");
  EXPECT_EQ(show(p), "[#z:20, #y:10, #x:30, #w:0]");
  for (Value* v : {&a, &b, &p}) ev_free_value(v);
}

// A list keeps its sort order through a store at a position only while the
// order holds; after that it is searched element by element.
TEST_F(ListFunctionTest, StoresAtPositionsKeepASortOrderOnlyWhileItHolds) {
  // Builds a list and sorts it through the table, so that it carries whatever order the sort
  // records.
  auto sorted = [&](std::initializer_list<Value> values, int32_t ascending) {
    Value l = list(values);
    EXPECT_EQ(result("SortByValue", {copy_of(l), integer(ascending)}), "0");
    return l;
  };
  Value a = sorted({integer(3), integer(1), integer(2)}, 1);
  // Putting 9 first makes [9, 1, 2, 3], which is no longer ascending. Both ends are then searched
  // for, as a search relying on the old order could miss them.
  EXPECT_EQ(result("AddLinear", {copy_of(a), integer(9), integer(1)}), "1");
  EXPECT_EQ(result("FindValue", {copy_of(a), integer(9)}), "1");
  EXPECT_EQ(result("FindValue", {copy_of(a), integer(3)}), "4");

  Value b = sorted({integer(3), integer(1)}, 1);
  // Placing 2 between 1 and 3 keeps the order, so the next value added without a position, 0,
  // still goes to its sorted place at the front.
  EXPECT_EQ(result("AddLinear", {copy_of(b), integer(2), integer(2)}), "2");
  EXPECT_EQ(result("AddLinear", {copy_of(b), integer(0)}), "1");  // still sorted
  EXPECT_EQ(show(b), "[0, 1, 2, 3]");

  Value c = sorted({integer(1), integer(2)}, 1);
  // Position 5 in a list of two pads 3 and 4 with 0, and the padding alone breaks the order: 0
  // follows 2.
  EXPECT_EQ(result("AddLinear", {copy_of(c), integer(7), integer(5)}), "5");
  EXPECT_EQ(show(c), "[1, 2, 0, 0, 7]");
  EXPECT_EQ(result("FindValue", {copy_of(c), integer(2)}), "2");

  Value d = sorted({integer(1), integer(2)}, 0);
  // d is [2, 1] after the descending sort, and storing 5 at 2 makes it [2, 5]. The order is
  // dropped, so 9 is appended at 3.
  EXPECT_EQ(result("SetAtIndex", {copy_of(d), integer(5), integer(2)}), "0");
  EXPECT_EQ(result("FindValue", {copy_of(d), integer(5)}), "2");
  EXPECT_EQ(result("AddLinear", {copy_of(d), integer(9)}), "3");
  EXPECT_EQ(show(d), "[2, 5, 9]");

  Value p = props({{"c", integer(3)}, {"a", integer(1)}, {"b", integer(2)}}, VT_EVENT);
  EXPECT_EQ(result("SortByProperty", {copy_of(p)}), "0");
  // The same rule for properties: #z placed before #a breaks the ascending order, and the search
  // must still find it at 1.
  EXPECT_EQ(result("AddProperty", {copy_of(p), symbol("z"), integer(0), integer(1)}), "1");
  EXPECT_EQ(result("FindProperty", {copy_of(p), symbol("z")}), "1");
  EXPECT_EQ(show(p), "[#z:0, #a:1, #b:2, #c:3]");
  for (Value* v : {&a, &b, &c, &d, &p}) ev_free_value(v);
}

TEST_F(ListFunctionTest, CopiesAreDeepAndIndependent) {
  Value inner = list({integer(2), list({integer(3)})});
  Value pairs = props({{"k", list({integer(4)})}, {"t", str("a text longer than inline")}});
  Value r = rect(1, 2, 3, 4);
  // copy_of puts references to inner, pairs and r into the source, so a copy that shared any of
  // them would show up as a change in the source's text.
  Value source = list({integer(1), copy_of(inner), copy_of(pairs), copy_of(r), str("end")});
  const std::string printed = show(source);
  std::vector<Value> args{copy_of(source)};
  Value copy = call("CopyList", args);
  ev_free_value(&args[0]);
  ASSERT_EQ(copy.type, VT_LIST);
  EXPECT_EQ(show(copy), printed);
  EXPECT_NE(listref_resolve(&copy), listref_resolve(&source));

  // Change every nested part of the copy: the source stays as it was.
  auto element = [&](const Value& l, int32_t i) {
    // What comes back for a nested list is a reference to it, not a duplicate, so changes made
    // through the result reach the copy itself.
    std::vector<Value> a{copy_of(l), integer(i)};
    Value out = call("ValueAtIndex", a);
    ev_free_value(&a[0]);
    return out;
  };
  Value copied_inner = element(copy, 2);
  Value deepest = element(copied_inner, 2);
  EXPECT_EQ(result("SetAtIndex", {copy_of(deepest), integer(9), integer(1)}), "0");
  Value copied_pairs = element(copy, 3);
  Value copied_k = element(copied_pairs, 1);
  EXPECT_EQ(result("AddLinear", {copy_of(copied_k), integer(5), integer(2)}), "2");
  EXPECT_EQ(result("SetAtIndex", {copy_of(copied_pairs), str("x"), integer(2)}), "0");
  Value copied_r = element(copy, 4);
  EXPECT_EQ(result("OffsetRect", {copy_of(copied_r), integer(1), integer(1)}), "0");
  EXPECT_EQ(show(source), printed);
  // Each change shows in the copy at its own depth, while the source printed just above is still
  // the original text.
  EXPECT_EQ(show(copy), "[1, [2, [9]], [#k:[4, 5], #t:\"x\"], rect(2, 3, 4, 5), \"end\"]");
  for (Value* v : {&copied_inner, &deepest, &copied_pairs, &copied_k, &copied_r, &copy}) {
    ev_free_value(v);
  }

  // Property lists and events copy both parts; rects and points their
  // coordinates.
  for (Value v :
       {copy_of(pairs), props({{"e", integer(1)}}, VT_EVENT), copy_of(r), point(5, 6), list({})}) {
    // The plain copy of v takes no reference, so freeing one[0] below gives back v as well; v is
    // therefore last read before that.
    std::vector<Value> one{v};
    Value c = call("CopyList", one);
    EXPECT_EQ(c.type, v.type);
    EXPECT_EQ(show(c), show(v));
    EXPECT_NE(listref_resolve(&c), listref_resolve(&v));
    ev_free_value(&c);
    ev_free_value(&one[0]);
  }
  for (Value* v : {&inner, &pairs, &r, &source}) ev_free_value(v);
}

// A list that holds itself (only a taking store can make one) copies in
// finite time: the element leading back becomes a reference to nothing.
TEST_F(ListFunctionTest, CopyOfAListThatHoldsItselfEnds) {
  Value self = list({integer(1)});
  auto* object = dynamic_cast<LinearList*>(listref_resolve(&self));
  Value again = copy_of(self);
  int16_t stored = 0;
  // The store takes over the reference in again and reports so through stored; again must not be
  // freed after this.
  ASSERT_EQ(object->store_at(2, &again, &stored), 0);
  ASSERT_EQ(stored, 1);
  std::vector<Value> args{copy_of(self)};
  Value copy = call("CopyList", args);
  ev_free_value(&args[0]);
  ASSERT_EQ(copy.type, VT_LIST);
  // The copy keeps the count of 2, so the element leading back is emptied and not dropped.
  EXPECT_EQ(result("ListCount", {copy_of(copy)}), "2");
  EXPECT_EQ(result("ValueAtIndex", {copy_of(copy), integer(1)}), "1");
  EXPECT_EQ(result("ValueAtIndex", {copy_of(copy), integer(2)}), "<empty>");
  ev_free_value(&copy);
  Value zero = integer(0);
  // The ring has to be broken before the release: while element 2 refers back to the list, the
  // list keeps itself alive and its blocks would still be counted in TearDown.
  object->store_at(2, &zero, nullptr);  // frees the list's own reference
  EXPECT_EQ(listref_release(&self), 0);
}

// Nesting far deeper than any call stack would bear copies all the same;
// a second copy, for which the reference table has no room, is the empty
// value with nothing left behind.
TEST_F(ListFunctionTest, DeepNestingCopies) {
  constexpr int kDepth = 16000;
  Value chain = list({integer(0)});
  // Builds from the inside out: the chain so far becomes the one element of a new list. The append
  // takes its own reference, so the old one is freed before chain moves outward.
  for (int i = 1; i < kDepth; ++i) {
    Value outer = list({});
    EXPECT_EQ(listref_append(&outer, &chain), 0);
    ev_free_value(&chain);
    chain = outer;
  }
  std::vector<Value> args{copy_of(chain)};
  Value copy = call("CopyList", args);
  EXPECT_EQ(copy.type, VT_LIST);
  int depth = 0;  // lists on the way down
  // Walks down in a loop, holding one reference at a time. The next level is fetched before the
  // current one is freed, since freeing first could take the inner list away.
  for (Value at = copy_of(copy); ev_is_list_type(at.type); ++depth) {
    Value next;
    ev_clear_value(&next);
    EXPECT_EQ(listref_get_at(&at, 1, &next), 0);
    ev_free_value(&at);
    if (!ev_is_list_type(next.type)) {
      EXPECT_EQ(ev_get_int(&next), 0);
    }
    at = next;
  }
  EXPECT_EQ(depth, kDepth);
  const uint32_t blocks = win::global_block_count();
  // The chain and its first copy already hold 2 * 16000 = 32000 lists, so this copy fails part way
  // and has to give back what it made.
  Value second = call("CopyList", args);
  EXPECT_TRUE(ev_is_empty_string(&second));
  EXPECT_EQ(win::global_block_count(), blocks);
  ev_free_value(&args[0]);
  ev_free_value(&copy);
  ev_free_value(&chain);
}

// Every allocation a copy makes may fail: the result is then the empty
// value, and nothing is left behind.
TEST_F(ListFunctionTest, CopyWithoutMemoryLeavesNothing) {
  Value source = list({str("a text longer than inline"),
                       list({integer(1), list({str("deep text"
                                                   " too")})}),
                       props({{"k", list({integer(4)})}}), rect(1, 2, 3, 4)});
  const std::string printed = show(source);
  int failures = 0;
  // Each round fails a later allocation. Once n exceeds the number a copy needs, nothing fails and
  // the copy must print exactly like the source.
  for (uint32_t n = 1; n < 200; ++n) {
    const uint32_t blocks = win::global_block_count();
    std::vector<Value> args{copy_of(source)};
    // Set after the argument is made and cleared right after the call, so that the count covers
    // the call alone.
    win::global_fail_nth(n);
    Value copy = call("CopyList", args);
    win::global_fail_nth(0);
    ev_free_value(&args[0]);
    if (ev_is_empty_string(&copy)) {
      ++failures;
    } else {
      EXPECT_EQ(show(copy), printed) << n;
    }
    ev_free_value(&copy);
    EXPECT_EQ(win::global_block_count(), blocks) << n;
  }
  // Guards the loop itself: without a single failure the rounds above would have shown nothing
  // about running out of memory.
  EXPECT_GT(failures, 0);
  EXPECT_EQ(show(source), printed);
  ev_free_value(&source);
}

TEST_F(ListFunctionTest, Arrays) {
  std::vector<Case> cases;
  // The first argument is the value and the rest are the sizes, outermost first: two lists of
  // three.
  cases.push_back({"Array", {integer(0), integer(2), integer(3)}, "[[0, 0, 0], [0, 0, 0]]"});
  cases.push_back({"Array", {str("x"), integer(2)}, "[\"x\", \"x\"]"});
  cases.push_back({"Array", {integer(1), integer(0)}, "[]"});
  // A negative size counts as 0.
  cases.push_back({"Array", {integer(1), integer(-3)}, "[]"});
  cases.push_back({"Array", {integer(1), integer(2), integer(0)}, "[[], []]"});
  // With an outer size of 0 there is nothing to hold the inner lists of five, so the result is one
  // empty list.
  cases.push_back({"Array", {integer(1), integer(0), integer(5)}, "[]"});
  // Sizes are converted to integers: the text "2" gives 2 and 1.9 is cut to 1.
  cases.push_back({"Array", {symbol("s"), str("2"), real(1.9)}, "[[#s], [#s]]"});
  // One value and ten sizes of 1 give ten lists nested in each other around the 7.
  std::vector<Value> ten{integer(7)};
  for (int i = 0; i < 10; ++i) ten.push_back(integer(1));
  cases.push_back({"Array", std::move(ten), "[[[[[[[[[[7]]]]]]]]]]"});
  run(cases);

  // Copies of a list value share the list.
  Value shared = list({integer(1)});
  std::vector<Value> args{copy_of(shared), integer(2)};
  Value array = call("Array", args);
  EXPECT_EQ(show(array), "[[1], [1]]");
  ev_free_value(&args[0]);
  // Adding through shared changes both elements of the array, since each refers to that one list.
  EXPECT_EQ(result("AddLinear", {copy_of(shared), integer(2)}), "2");
  EXPECT_EQ(show(array), "[[1, 2], [1, 2]]");
  ev_free_value(&array);
  ev_free_value(&shared);

  // 32767 is the largest count one list may have; 32768 is refused in the test of large arrays
  // below.
  std::vector<Value> longest{integer(0), integer(32767)};
  Value full = call("Array", longest);
  EXPECT_EQ(listref_count(&full), 32767);
  // A full list is copied whole, and a full level can have levels below.
  std::vector<Value> one{copy_of(full)};
  Value copy = call("CopyList", one);
  EXPECT_EQ(listref_count(&copy), 32767);
  ev_free_value(&one[0]);
  ev_free_value(&copy);
  ev_free_value(&full);
  std::vector<Value> nested{integer(0), integer(32767), integer(1)};
  Value deep = call("Array", nested);
  EXPECT_EQ(listref_count(&deep), 32767);
  ev_free_value(&deep);
}

// A list whose elements share one large list stands for a deep copy larger
// than an array may be: the copy is refused, with nothing left behind.
TEST_F(ListFunctionTest, HugeDeepCopiesAreRefused) {
  const uint32_t blocks = win::global_block_count();
  // The source is small because its 1000 elements refer to one list of 2000, but a deep copy would
  // have to write out 1000 * 2000 = 2000000 elements.
  std::vector<Value> inner_args{integer(0), integer(2000)};
  Value inner = call("Array", inner_args);
  std::vector<Value> outer_args{copy_of(inner), integer(1000)};
  Value outer = call("Array", outer_args);
  ev_free_value(&outer_args[0]);
  ASSERT_EQ(listref_count(&outer), 1000);
  std::vector<Value> one{copy_of(outer)};
  Value copy = call("CopyList", one);
  EXPECT_TRUE(ev_is_empty_string(&copy));
  ev_free_value(&one[0]);
  ev_free_value(&copy);
  ev_free_value(&outer);
  ev_free_value(&inner);
  EXPECT_EQ(win::global_block_count(), blocks);
}

// No level may be longer than one list may hold, all levels together are
// bounded, and every allocation is checked: a refused array is the empty
// value, with nothing left behind.
TEST_F(ListFunctionTest, LargeArraysAreRefused) {
  std::vector<Case> cases;
  cases.push_back({"Array", {integer(0), integer(32768)}, "<empty>"});
  cases.push_back({"Array", {integer(0), integer(30000), integer(30000)}, "<empty>"});
  // Both sizes are allowed for one list, but together they ask for 1100 * 1000 = 1100000 inner
  // elements, which is over the limit for all levels.
  cases.push_back({"Array", {integer(0), integer(1100), integer(1000)}, "<empty>"});
  // The product of these sizes does not fit 32 bits, so a total computed without a check could
  // wrap to something small and be let through.
  cases.push_back(
      {"Array", {integer(0), integer(2147483647), integer(2147483647), integer(2)}, "<empty>"});
  std::vector<Value> many{integer(0)};
  // Ten levels of 30000 go further still: 30000 to the tenth power is beyond 64 bits.
  for (int i = 0; i < 10; ++i) many.push_back(integer(30000));
  cases.push_back({"Array", std::move(many), "<empty>"});
  run(cases);
  // 200 lists of 200 and the outer list: more than one list may hold, but
  // each level fits.
  std::vector<Value> fits{integer(0), integer(200), integer(200)};
  Value big = call("Array", fits);
  EXPECT_EQ(big.type, VT_LIST);
  EXPECT_EQ(listref_count(&big), 200);
  ev_free_value(&big);

  // A block too large for memory.
  win::global_fail_above(4096);
  EXPECT_EQ(result("Array", {integer(0), integer(32767)}), "<empty>");
  win::global_fail_above(0);
  // Any one allocation failing.
  int failures = 0;
  for (uint32_t n = 1; n < 100; ++n) {
    const uint32_t blocks = win::global_block_count();
    // The text is too long to be kept inside a value, so storing it in the array adds allocations
    // that can fail in turn.
    std::vector<Value> args{str("a text longer than inline"), integer(3), integer(4)};
    win::global_fail_nth(n);
    Value array = call("Array", args);
    win::global_fail_nth(0);
    if (ev_is_empty_string(&array)) {
      ++failures;
    } else {
      // When no allocation failed, the outer list has its three elements; an array cut short must
      // not be returned.
      EXPECT_EQ(listref_count(&array), 3) << n;
    }
    ev_free_value(&array);
    for (Value& v : args) ev_free_value(&v);
    EXPECT_EQ(win::global_block_count(), blocks) << n;
  }
  EXPECT_GT(failures, 0);
}

// The functions as scripts call them: arguments from the evaluator's stack,
// lists held by variables.
class ListFunctionScriptTest : public pgn_test::CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
  }
  void TearDown() override {
    ev_sfunc_term();
    CompileTest::TearDown();
  }
};

TEST_F(ListFunctionScriptTest, Scripts) {
  // value is the variable's text behind a letter for its type, such as i for an integer, l for a
  // list, y for a symbol and s for a string.
  struct Case {
    const char* script;
    int16_t variable;  // 1 x, 2 y, 5 L, 10 z
    const char* value;
  };
  // Scripts that appear twice are checked through two variables, for example to see that adding to
  // a list nested in the copy z leaves L as it was. In the InflateRect case the two points first
  // give rect(2, 1, 5, 8), which then grows by 1 on each side.
  const Case cases[] = {
      {"L := [3, 1, 2]\r\nx := SortByValue(L)", 5, "l:[1, 2, 3]"},
      {"L := [3, 1, 2]\r\nx := SortByValue(L)", 1, "i:0"},
      {"L := [3, 1, 2]\r\nz := [30, 10, 20]\r\nx := SortByValue(L, z, 0)", 10, "l:[30, 20, 10]"},
      {"L := [1, [2]]\r\nz := CopyList(L)\r\nx := AddLinear(ValueAtIndex(z, 2), 5)", 5,
       "l:[1, [2]]"},
      {"L := [1, [2]]\r\nz := CopyList(L)\r\nx := AddLinear(ValueAtIndex(z, 2), 5)", 10,
       "l:[1, [2, 5]]"},
      {"L := Array(0, 2, 3)", 5, "l:[[0, 0, 0], [0, 0, 0]]"},
      {"L := Rect(Point(5, 1), Point(2, 8))\r\nx := InflateRect(L, 1, 1)", 5, "l:rect(1, 0, 6, 9)"},
      {"L := [#b: 2, #a: 1]\r\nx := SortByProperty(L)\r\ny := PropertyAtIndex(L, 1)", 2, "y:#a"},
      {"L := [#b: 2, #a: 1]\r\nx := DeleteAtProperty(L, #b)", 5, "l:[#a:1]"},
      {"x := Max(-5, -7)", 1, "i:-5"},
      {"x := Average([1, 2])", 1, "i:1"},
      {"x := ListCount(5)", 1, "i:-1"},
      {"x := FindValue([5, 6], 6, 3)", 1, "i:0"},
      {"y := Symbol(\"#red\")", 2, "y:#red"},
      {"y := TypeOf([#a: 1])", 2, "y:#propList"},
      {"y := String([1, \"a\"])", 2, "s:[1, \"a\"]"},
  };
  for (const Case& k : cases) {
    // Variables keep their values after a run, which is how the result is read below, so they are
    // reset before each script to keep an earlier value from passing as this one's.
    exvar_thin_reset();
    Value v;
    ASSERT_EQ(run(k.script, &v), 0) << k.script;
    ev_free_value(&v);
    // Each call has to take its arguments off the evaluator's stack, whatever their number; one
    // left behind shows up here as a depth above 0.
    EXPECT_EQ(ev_stack_depth(), 0) << k.script;
    EXPECT_EQ(var(k.variable), k.value) << k.script;
  }
}

}  // namespace
