/*
 * Exercises reference-counted lists: linear lists, property lists, rects and points, held through
 * small Value handles. Positions count from 1, and the list calls answer with 0, an error code, a
 * position or a count. A typical test builds lists, changes them through the listref calls or on
 * the resolved object, then compares the printed text, the recorded sort order or the entry's
 * reference count. The handles share a table of entries, so a plain copy of a Value adds no
 * reference and goes stale when the last counted one is released. Later tests follow the owner
 * records that carry change signals from a list up to the variables holding it.
 */
#include "expr/list.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/mem/err.h"
#include "expr/listref.h"
#include "tests/expr/expr_fixture.h"
#include "win/kernel/trace.h"

namespace {

using pgn_test::ExprTest;

class ListTest : public ExprTest {
 protected:
  // The printed text of a list, which keeps its reference.
  static std::string print(const Value& l) {
    MemBlockRef text = listref_print(&l, 1, 0);
    std::string s = text ? reinterpret_cast<const char*>(text) : "<none>";
    mem_free(text);
    return s;
  }
  // Yields null for a stale handle or an object of another kind. Callers dereference the result
  // unchecked, so they must pass a live linear list.
  static LinearList* linear(const Value& l) {
    return dynamic_cast<LinearList*>(listref_resolve(&l));
  }
};

TEST_F(ListTest, ListsPrintWithTheirPunctuation) {
  Value a = list({integer(1), str("a"), symbol("b")});
  EXPECT_EQ(print(a), "[1, \"a\", #b]");
  Value p = props({{"x", integer(1)}, {"y", integer(2)}});
  EXPECT_EQ(print(p), "[#x:1, #y:2]");
  Value empty = list({});
  EXPECT_EQ(print(empty), "[]");
  Value empty_props = props({});
  EXPECT_EQ(print(empty_props), "[:]");
  Value r = coords(VT_RECT, {0, 0, 10, 10});
  EXPECT_EQ(print(r), "rect(0, 0, 10, 10)");
  Value pt = coords(VT_POINT, {5, 5});
  EXPECT_EQ(print(pt), "point(5, 5)");
  // A list takes over the values it is built from, so a, p and pt go in as counted copies. That
  // leaves the originals to be freed separately in the loop below.
  Value nested = list({copy_of(a), real(2.5), copy_of(p), copy_of(pt)});
  EXPECT_EQ(print(nested), "[[1, \"a\", #b], 2.5, [#x:1, #y:2], point(5, 5)]");
  for (Value* v : {&a, &p, &empty, &empty_props, &r, &pt, &nested}) ev_free_value(v);
}

TEST_F(ListTest, SettingBeyondTheEndFillsTheGapWithZeros) {
  Value l = list({str("a"), str("b")});
  Value v = str("v");
  // Storing at 5 in a two-element list grows it to five: positions 3 and 4 become the integer 0
  // and the value lands last.
  EXPECT_EQ(listref_set_at(&l, 5, &v), 0);
  EXPECT_EQ(print(l), "[\"a\", \"b\", 0, 0, \"v\"]");
  EXPECT_EQ(listref_count(&l), 5);
  Value out;
  EXPECT_EQ(listref_get_at(&l, 5, &out), 0);
  EXPECT_TRUE(ev_values_equal(&out, &v));
  // Reading never grows a list, so one past the count is an error here, whereas a store fails only
  // at 0 or beyond the limit of 32767.
  EXPECT_EQ(listref_get_at(&l, 6, &out), ERR_BAD_INDEX);
  EXPECT_EQ(listref_get_at(&l, 0, &out), ERR_BAD_INDEX);
  EXPECT_EQ(listref_set_at(&l, 0, &v), ERR_BAD_INDEX);
  EXPECT_EQ(listref_set_at(&l, 32768, &v), ERR_BAD_INDEX);
  LinearList* object = linear(l);
  // The insertion gives ["a", "v", "b", 0, 0, "v"], and deleting position 1 then leaves ["v", "b",
  // 0, 0, "v"]. Unlike a store, a deletion past the end is refused.
  EXPECT_EQ(object->insert_at(2, &v), 0);
  EXPECT_EQ(object->delete_at(1), 0);
  EXPECT_EQ(object->delete_at(9), ERR_BAD_INDEX);
  EXPECT_EQ(print(l), "[\"v\", \"b\", 0, 0, \"v\"]");
  ev_free_value(&l);
}

TEST_F(ListTest, AListHoldsAtMost32767Elements) {
  Value zero = integer(0);
  Value l;
  ASSERT_NE(listref_create(&l, VT_LIST, EVLIST_MAX_COUNT, &zero), nullptr);
  EXPECT_EQ(listref_count(&l), EVLIST_MAX_COUNT);
  EXPECT_EQ(listref_append(&l, &zero), ERR_BAD_INDEX);
  EXPECT_EQ(linear(l)->insert_at(1, &zero), ERR_BAD_INDEX);
  // sorted_add answers with the position it used, so a full list is reported as 0 and not as an
  // error code.
  EXPECT_EQ(linear(l)->sorted_add(&zero), 0);
  EXPECT_EQ(listref_set_at(&l, EVLIST_MAX_COUNT + 1, &zero), ERR_BAD_INDEX);
  // Its elements can still be replaced.
  Value one = integer(1);
  // Replacing the last element needs no new slot, so the limit does not stand in the way.
  EXPECT_EQ(listref_set_at(&l, EVLIST_MAX_COUNT, &one), 0);
  EXPECT_EQ(listref_count(&l), EVLIST_MAX_COUNT);
  ev_free_value(&l);
}

TEST_F(ListTest, AListCannotBePutInsideItself) {
  Value outer = list({integer(1)});
  Value inner = list({integer(2)});
  Value innermost = list({});
  // Appending stores a counted reference and leaves the caller's own in place. The lists stay
  // shared: innermost, added to inner afterwards, is also seen through outer.
  ASSERT_EQ(listref_append(&outer, &inner), 0);
  ASSERT_EQ(listref_append(&inner, &innermost), 0);
  // The loop is refused at depth zero, one and two. A list that reached itself would hold its own
  // count above zero and could never be released.
  EXPECT_EQ(listref_append(&outer, &outer), ERR_BAD_INDEX);
  EXPECT_EQ(listref_append(&inner, &outer), ERR_BAD_INDEX);
  EXPECT_EQ(listref_append(&innermost, &outer), ERR_BAD_INDEX);
  // Position 1 of an empty list is a growing store, so it must make the same check for loops as an
  // append.
  EXPECT_EQ(listref_set_at(&innermost, 1, &inner), ERR_BAD_INDEX);
  Value p = props({});
  Value key = symbol("k");
  // With outer as a property value of p, putting p into innermost would close a loop through a
  // property list, so the check has to look inside those too.
  ASSERT_EQ(listref_add_property(&p, &key, &outer), 0);
  EXPECT_EQ(listref_append(&innermost, &p), ERR_BAD_INDEX);
  // A list may hold another one twice, and a rect anywhere.
  EXPECT_EQ(listref_append(&outer, &innermost), 0);
  Value r = coords(VT_RECT, {1, 2, 3, 4});
  // innermost now sits in outer directly and also inside inner, so this one append shows up in two
  // places in the printed text.
  EXPECT_EQ(listref_append(&innermost, &r), 0);
  EXPECT_EQ(print(outer), "[1, [2, [rect(1, 2, 3, 4)]], [rect(1, 2, 3, 4)]]");
  for (Value* v : {&outer, &inner, &innermost, &p, &r}) ev_free_value(v);
}

TEST_F(ListTest, SortingOrdersNumbersThenTextsThenLists) {
  Value l =
      list({integer(3), str("b"), integer(1), str("a"), list({integer(1), integer(2)}), real(2.5)});
  // Integers and reals are compared by value within one group, which puts 2.5 between 1 and 3.
  ASSERT_EQ(linear(l)->sort(EVLIST_ASCENDING), 0);
  EXPECT_EQ(print(l), "[1, 2.5, 3, \"a\", \"b\", [1, 2]]");
  ASSERT_EQ(linear(l)->sort(EVLIST_DESCENDING), 0);
  EXPECT_EQ(print(l), "[[1, 2], \"b\", \"a\", 3, 2.5, 1]");
  EXPECT_EQ(linear(l)->sort(7), 0);  // no such order: nothing
  // word records the order the list is known to be in. The refused sort must leave it alone, since
  // searching and sorted insertion rely on it.
  EXPECT_EQ(linear(l)->word, EVLIST_DESCENDING);
  ev_free_value(&l);
  Value texts = list({str("b"), symbol("a"), str("B"), str("#b")});
  linear(texts)->sort(EVLIST_ASCENDING);
  // The symbol is compared with its leading "#". Taken as plain "a" it would fall between "B" and
  // "b" instead of coming first.
  EXPECT_EQ(print(texts), "[#a, \"#b\", \"B\", \"b\"]");  // bytewise
  ev_free_value(&texts);
}

TEST_F(ListTest, SortedInsertionKeepsTheOrderAndAppendingLosesIt) {
  Value l = list({integer(5), integer(1), integer(3)});
  LinearList* object = linear(l);
  object->sort(EVLIST_ASCENDING);
  Value four = integer(4), zero = integer(0), nine = integer(9), three = real(3.0);
  // From [1, 3, 5], the 4 goes in at 3, the 0 at 1 and the 9 at 6. The real 3.0 then equals the
  // integer 3 at position 3 and takes its place, pushing it to 4.
  EXPECT_EQ(object->sorted_add(&four), 3);
  EXPECT_EQ(object->sorted_add(&zero), 1);
  EXPECT_EQ(object->sorted_add(&nine), 6);
  EXPECT_EQ(object->sorted_add(&three), 3);  // before the equal element
  EXPECT_EQ(print(l), "[0, 1, 3, 3, 4, 5, 9]");
  EXPECT_EQ(object->word, EVLIST_ASCENDING);
  // A zero after the 9 breaks the ascending order, so the record must be dropped or the next
  // sorted insertion would trust it.
  EXPECT_EQ(listref_append(&l, &zero), 0);
  EXPECT_EQ(object->word, EVLIST_UNSORTED);
  EXPECT_EQ(object->sorted_add(&four), 9);  // unsorted: appended
  object->sort(EVLIST_DESCENDING);
  // The list is now [9, 5, 4, 4, 3, 3, 1, 0, 0]. In descending order too, the new 4 goes before
  // its equals, at position 3.
  EXPECT_EQ(object->sorted_add(&four), 3);
  EXPECT_EQ(print(l), "[9, 5, 4, 4, 4, 3, 3, 1, 0, 0]");
  ev_free_value(&l);
}

// A store at a position keeps the recorded order while it holds; one that
// breaks it leaves the list unsorted, so finding no longer goes by halves.
TEST_F(ListTest, StoresAtAPositionKeepOnlyATrueOrder) {
  Value l = list({integer(1), integer(3), integer(5)});
  LinearList* object = linear(l);
  object->sort(EVLIST_ASCENDING);
  Value two = integer(2), four = integer(4), nine = integer(9), zero = integer(0);
  EXPECT_EQ(object->insert_at(2, &two), 0);  // [1, 2, 3, 5]
  EXPECT_EQ(object->set_at(4, &four), 0);    // [1, 2, 3, 4]
  EXPECT_EQ(object->word, EVLIST_ASCENDING);
  EXPECT_EQ(object->set_at(2, &nine), 0);  // [1, 9, 3, 4]
  EXPECT_EQ(object->word, EVLIST_UNSORTED);
  // In [1, 9, 3, 4] a search by halves that met the 9 first would turn left and miss the 4. With
  // the order dropped, the search finds it at position 4.
  EXPECT_EQ(object->find_value(&four, 1, 0), 4);
  object->sort(EVLIST_ASCENDING);
  // The list is [1, 3, 4, 9] before this. Positions 5 to 8 are filled with zeros and the inserted
  // zero is the ninth element, so the ascending order ends after the 9.
  EXPECT_EQ(object->insert_at(9, &zero), 0);  // past the end, after a gap of zeros
  EXPECT_EQ(object->word, EVLIST_UNSORTED);
  ev_free_value(&l);
}

TEST_F(ListTest, FindingUsesTheSortOrderAndStepsBackToTheFirstEqual) {
  Value up = list({integer(1), integer(2), integer(2), integer(2), integer(3)});
  linear(up)->sort(EVLIST_ASCENDING);
  Value down = list({integer(3), integer(2), integer(2), integer(2), integer(1)});
  linear(down)->sort(EVLIST_DESCENDING);
  Value one = integer(1), two = integer(2), four = integer(4);
  // The arguments after the value are the first and last position to search, with 0 as the last
  // meaning the end of the list. The middle of these five elements is already a 2, so the search
  // must step back to position 2 to give the first one.
  EXPECT_EQ(linear(up)->find_value(&two, 1, 0), 2);
  EXPECT_EQ(linear(down)->find_value(&two, 1, 0), 2);
  EXPECT_EQ(linear(down)->find_value(&one, 1, 0), 5);
  EXPECT_EQ(linear(up)->find_value(&four, 1, 0), 0);
  EXPECT_EQ(linear(up)->find_value(&two, 4, 0), 4);  // from 4: in order
  EXPECT_EQ(linear(up)->find_value(&two, 1, 1), 0);  // within 1..1
  Value reals = list({real(1.0), real(2.0)});
  // A last position beyond the end is cut to the count, and the integer 2 matches the real 2.0.
  EXPECT_EQ(linear(reals)->find_value(&two, 1, 99), 2);
  Value lists = list({list({integer(1)}), list({integer(1), integer(2), integer(3)}),
                      list({integer(4), integer(5), integer(6)})});
  Value probe = list({integer(7), integer(8), integer(9)});
  // The probe shares no element with the lists, yet the first list of three matches it. A search
  // therefore takes lists of the same length as equal, unlike ev_values_equal, which tells
  // look-alikes apart.
  EXPECT_EQ(linear(lists)->find_value(&probe, 1, 0), 2);
  for (Value* v : {&up, &down, &reals, &lists, &probe}) ev_free_value(v);
}

TEST_F(ListTest, PropertyListsAreReadAndWrittenBySymbol) {
  Value p = props({{"name", str("Ann")}, {"age", integer(30)}});
  // Symbols ignore letter case, so AGE finds the property written as age.
  Value out, key = symbol("AGE");
  ASSERT_EQ(listref_get_property(&p, &key, &out), 0);
  EXPECT_EQ(ev_get_int(&out), 30);
  Value older = integer(31);
  // An existing name gets its value replaced in place. The new name town below has no pair yet, so
  // it is added at the end.
  EXPECT_EQ(listref_set_property(&p, &key, &older), 0);
  Value town = symbol("town"), where = str("Leeds");
  EXPECT_EQ(listref_set_property(&p, &town, &where), 0);
  EXPECT_EQ(print(p), "[#name:\"Ann\", #age:31, #town:\"Leeds\"]");
  ASSERT_EQ(listref_get_property_at(&p, 3, &out), 0);
  // Reading a property by position gives its name, not its value, so the result is compared with
  // the symbol town.
  EXPECT_EQ(ev_get_int(&out), ev_get_int(&town));
  EXPECT_EQ(listref_get_property_at(&p, 4, &out), ERR_BAD_INDEX);
  Value missing = symbol("missing");
  EXPECT_EQ(listref_get_property(&p, &missing, &out), ERR_BAD_INDEX);
  auto* object = dynamic_cast<PropList*>(listref_resolve(&p));
  ASSERT_EQ(proplist_delete_at(object, 1), 0);
  EXPECT_EQ(object->values.count(), 2);
  // Property lists sort by name, so town comes before age and the age pair moves from position 1
  // to 2.
  object->sort(EVLIST_DESCENDING);
  EXPECT_EQ(print(p), "[#town:\"Leeds\", #age:31]");
  Value k, v;
  ASSERT_EQ(proplist_get_pair_at(object, 2, &k, &v), 0);
  EXPECT_EQ(ev_get_int(&v), 31);
  // A pair that cannot be added leaves the list as it was, sort order too.
  EXPECT_EQ(listref_add_property(&p, &key, &p), ERR_BAD_INDEX);
  EXPECT_EQ(object->word, EVLIST_DESCENDING);
  EXPECT_EQ(print(p), "[#town:\"Leeds\", #age:31]");
  // Linear-list operations refuse property lists, and the other way round.
  EXPECT_EQ(listref_append(&p, &older), ERR_BAD_INDEX);
  Value l = list({});
  EXPECT_EQ(listref_add_property(&l, &key, &older), ERR_BAD_INDEX);
  EXPECT_EQ(listref_get_property(&l, &key, &out), ERR_BAD_INDEX);
  ev_free_value(&p);
  ev_free_value(&l);
}

TEST_F(ListTest, RectsAndPointsHoldIntegerCoordinates) {
  Value r = coords(VT_RECT, {1, 2, 3, 4});
  Value text = str("42.9");
  // A rect stores integers only: the text is converted on the way in and 42.9 loses its fraction.
  // Position 2 is the top coordinate.
  EXPECT_EQ(listref_set_at(&r, 2, &text), 0);
  ev_free_value(&text);
  int32_t l, t, rr, b;
  evlist_get_rect(listref_resolve(&r), &l, &t, &rr, &b);
  EXPECT_EQ(t, 42);
  // A rect has exactly four slots, so neither a store at 5 nor an append can make it grow.
  EXPECT_EQ(listref_set_at(&r, 5, &text), ERR_BAD_INDEX);
  EXPECT_EQ(listref_append(&r, &text), ERR_BAD_INDEX);
  Value three = str("3");
  // The sought value is converted as well, so the text "3" matches the integer at position 3 of
  // (1, 42, 3, 4).
  EXPECT_EQ(listref_resolve(&r)->find_value(&three, 1, 0), 3);
  ev_free_value(&three);
  Value pt = coords(VT_POINT, {0, 0});
  Value a_list = list({integer(5)});
  EXPECT_EQ(listref_resolve(&pt)->find_value(&a_list, 1, 0), 1);  // a list's integer is 0
  EXPECT_EQ(listref_resolve(&r)->find_value(&a_list, 1, 0), 0);
  ev_free_value(&a_list);
  evlist_set_point(listref_resolve(&pt), -5, 7);
  EXPECT_EQ(print(pt), "point(-5, 7)");
  ev_free_value(&r);
  ev_free_value(&pt);
}

// Conversions where the source or the target is a list.
TEST_F(ListTest, ConversionsCopyElementsIntoANewObject) {
  // A rect or point takes as many leading elements as it has slots, so the 5 is dropped. A value
  // that is no list becomes an empty one, and a linear list turned into a property list supplies
  // the names, with values that print as nothing.
  struct Case {
    Value source;
    uint8_t target;
    const char* printed;
  } cases[] = {
      {coords(VT_POINT, {5, 6}), VT_LIST, "[5, 6]"},
      {list({integer(1), integer(2), integer(3), integer(4), integer(5)}), VT_RECT,
       "rect(1, 2, 3, 4)"},
      {list({str("7"), real(8.9)}), VT_POINT, "point(7, 8)"},
      {coords(VT_RECT, {1, 2, 3, 4}), VT_POINT, "point(1, 2)"},
      {str("text"), VT_LIST, "[]"},
      {integer(5), VT_PROPLIST, "[:]"},
      {list({symbol("a"), integer(1)}), VT_PROPLIST, "[#a:, 1:]"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // The plain assignment adds no reference: v takes over the row's value, and the row must not
    // be used or freed afterwards.
    Value v = c.source;
    ev_convert(&v, c.target);
    ASSERT_EQ(v.type, c.target);
    EXPECT_EQ(print(v), c.printed);
    ev_free_value(&v);
  }
}

TEST_F(ListTest, ListsConvertToTheirTextOrToZero) {
  Value l = list({integer(1), str("x")});
  Value c = copy_of(l);
  // The conversion works in place and lets go of the reference that c held. The entry's count is
  // checked at the end to prove it.
  ev_convert(&c, VT_STRING);
  EXPECT_STREQ(ev_string_address(&c), "[1, \"x\"]");
  ev_free_value(&c);
  for (uint8_t target : {VT_INTEGER, VT_REAL, VT_SYMBOL, VT_NUMBER}) {
    c = copy_of(l);
    ev_convert(&c, target);
    EXPECT_EQ(ev_get_int(&c), 0);
    // VT_NUMBER is a request for either kind of number, and a list answers it with an integer.
    EXPECT_EQ(c.type, target == VT_NUMBER ? VT_INTEGER : target);
  }
  ListRefEntry e;
  ASSERT_EQ(listref_lookup(&l, &e), 1);
  EXPECT_EQ(e.count, 1u);  // every converted copy let go of its reference
  ev_free_value(&l);
}

TEST_F(ListTest, TheTruthOfAListIsItsLifeAndReleasesTheReferenceOnce) {
  Value l = list({integer(1)});
  Value c = copy_of(l);
  // The test for truth consumes its argument: c turns into the integer 1 and its reference is
  // gone, so it needs no freeing here.
  EXPECT_EQ(ev_truth(&c), 1);
  EXPECT_EQ(c.type, VT_INTEGER);
  EXPECT_EQ(ev_get_int(&c), 1);
  ListRefEntry e;
  ASSERT_EQ(listref_lookup(&l, &e), 1);
  EXPECT_EQ(e.count, 1u);
  Value stale = l;
  ev_free_value(&l);
  EXPECT_EQ(ev_truth(&stale), 0);
  EXPECT_EQ(stale.type, VT_INTEGER);
}

TEST_F(ListTest, AListSharedByTwoHoldersLivesUntilBothLetGo) {
  Value first = list({str("a longer text element")});
  Value second = copy_of(first);
  EXPECT_TRUE(ev_values_equal(&first, &second));
  Value look_alike = list({str("a longer text element")});
  // Equality goes by identity, not by contents: two handles of one list are equal, two lists with
  // the same elements are not.
  EXPECT_FALSE(ev_values_equal(&first, &look_alike));
  Value x = integer(9);
  ASSERT_EQ(listref_append(&second, &x), 0);
  EXPECT_EQ(print(first), "[\"a longer text element\", 9]");
  // A release returns the count that remains and leaves the handle's bits as they are. first still
  // resolves while second holds the list, but it no longer owns a reference and must not be
  // released again.
  EXPECT_EQ(listref_release(&first), 1);
  EXPECT_EQ(print(second), "[\"a longer text element\", 9]");
  EXPECT_EQ(listref_release(&second), 0);
  EXPECT_EQ(listref_resolve(&second), nullptr);
  EXPECT_EQ(listref_release(&second), -1);  // stale: nothing more
  Value copy;
  EXPECT_EQ(ev_copy_value(&copy, &second), ERR_STALE_REF);
  EXPECT_EQ(print(second), "<none>");
  EXPECT_EQ(listref_count(&second), 0);
  EXPECT_EQ(listref_append(&second, &x), ERR_BAD_INDEX);
  ev_free_value(&look_alike);
}

TEST_F(ListTest, TheLastReleaseFreesNestedListsThatNoOneElseHolds) {
  Value kept = list({integer(1)});
  Value dropped = list({str("a text in a block of its own")});
  Value p = props({{"kept", copy_of(kept)}, {"dropped", copy_of(dropped)}});
  // A plain copy kept as a probe: it counts no reference, so it shows whether the list is still
  // alive without keeping it so.
  Value dropped_id = dropped;
  ev_free_value(&dropped);
  ev_free_value(&kept);
  Value kept_again = props({});
  ASSERT_NE(listref_resolve(&dropped_id), nullptr);
  {
    Value out, key = symbol("kept");
    ASSERT_EQ(listref_get_property(&p, &key, &out), 0);
    // Reading a property gives a counted reference, which kept takes over. It is what keeps this
    // list alive when p goes, while dropped has no other holder.
    kept = out;  // a reference of our own
  }
  ev_free_value(&p);
  EXPECT_EQ(listref_resolve(&dropped_id), nullptr);
  EXPECT_EQ(print(kept), "[1]");
  ListOwner owners[4];
  // Owners are the containers and variables recorded as holding a list, not the handles in C++
  // code. Freeing p must also have removed its record here.
  EXPECT_EQ(listref_owners(ev_get_int(&kept), owners, 4), 0);  // no holder left
  ev_free_value(&kept);
  ev_free_value(&kept_again);
}

TEST_F(ListTest, AReusedEntryDoesNotMakeAnOldCopyLive) {
  Value old = list({integer(1)});
  const Value stale = old;
  ev_free_value(&old);
  Value fresh = list({integer(2)});
  // The rest of the test means something only if the freed entry is handed out again, so this is
  // an assertion and not an expectation.
  ASSERT_EQ(ev_get_int(&fresh), ev_get_int(&stale));  // the same entry again
  EXPECT_EQ(listref_validate(&fresh), ev_get_int(&fresh));
  // Both handles carry the same id, so telling them apart takes something more in the Value than
  // the id.
  EXPECT_EQ(listref_validate(&stale), 0);
  EXPECT_EQ(listref_resolve(&stale), nullptr);
  EXPECT_EQ(listref_release(&stale), -1);
  EXPECT_EQ(print(fresh), "[2]");
  // A value made from the id alone is taken by its id.
  Value by_id;
  ev_set_typed(&by_id, VT_LIST, ev_get_int(&fresh));
  EXPECT_EQ(listref_resolve(&by_id), listref_resolve(&fresh));
  // Validation is stricter than resolving: a handle that carries just the id resolves, but is not
  // accepted as valid. It counts no reference either, so by_id is not freed.
  EXPECT_EQ(listref_validate(&by_id), 0);
  ev_free_value(&fresh);
}

TEST_F(ListTest, AStaleElementDoesNotLookEqualToALiveListWithItsId) {
  Value old = list({integer(1)});
  const Value stale = old;
  ev_free_value(&old);
  Value fresh = list({integer(2)});
  ASSERT_EQ(ev_get_int(&fresh), ev_get_int(&stale));
  EXPECT_FALSE(ev_values_equal(&stale, &fresh));
  Value holder = list({integer(0)});
  int16_t stored = 0;
  ASSERT_EQ(linear(holder)->store_at(1, &stale, &stored), 0);
  // A store of an equal value is skipped as no change. If the stale element passed for equal to
  // fresh, it would stay in the list and the new reference would never be stored.
  EXPECT_EQ(listref_set_at(&holder, 1, &fresh), 0);
  EXPECT_EQ(print(holder), "[[2]]");
  // A pair whose value cannot be copied hands back no property either.
  Value p = props({});
  auto* object = dynamic_cast<PropList*>(listref_resolve(&p));
  Value name = str("a property in a block of its own"), one = integer(1);
  ASSERT_EQ(proplist_append_pair(object, &name, &one), 0);
  ASSERT_EQ(object->values.store_at(1, &stale, &stored), 0);
  Value k, v;
  EXPECT_EQ(proplist_get_pair_at(object, 1, &k, &v), ERR_STALE_REF);
  // The name itself could be copied, but after a failure the caller must not be left with half a
  // pair to free.
  EXPECT_TRUE(ev_is_empty_string(&k));
  for (Value* x : {&name, &p, &holder, &fresh}) ev_free_value(x);
}

TEST_F(ListTest, ReferenceCountsGoBeyondSixteenBits) {
  Value l = list({});
  for (int i = 0; i < 70000; ++i) ASSERT_GT(listref_addref(&l), 0);
  Value c;
  EXPECT_EQ(ev_copy_value(&c, &l), 0);
  ListRefEntry e;
  ASSERT_EQ(listref_lookup(&l, &e), 1);
  // One reference from creation, 70000 added and one from the copy make 70002, past the 65535 that
  // sixteen bits can hold. The 70001 releases below leave the one that c gives up last.
  EXPECT_EQ(e.count, 70002u);
  for (int i = 0; i < 70001; ++i) ASSERT_GT(listref_release(&l), 0);
  EXPECT_EQ(listref_release(&c), 0);
}

TEST_F(ListTest, SharedNestingIsWalkedOncePerList) {
  // Each level holds the one below twice: 2^40 paths lead from the bottom up.
  Value bottom = list({integer(1)});
  listref_link_var(3, &bottom);
  Value level = copy_of(bottom);
  for (int i = 0; i < 40; ++i) {
    // The new list takes over two counted copies. Freeing the local handle next leaves those two
    // as the only references to the level below.
    Value next = list({copy_of(level), copy_of(level)});
    ev_free_value(&level);
    level = next;
  }
  listref_link_var(9, &level);
  win::trace_enable("trigger");
  testing::internal::CaptureStderr();
  Value two = integer(2);
  // The signal climbs from bottom through the owner records. It must remember which lists it has
  // visited, or it would follow the 2^40 paths and report variable 9 again and again.
  ASSERT_EQ(listref_append(&bottom, &two), 0);
  const std::string out = testing::internal::GetCapturedStderr();
  win::trace_disable("trigger");
  EXPECT_EQ(out, "trigger: value 1 3\ntrigger: value 1 9\n");
  EXPECT_EQ(listref_append(&bottom, &level), ERR_BAD_INDEX);
  ev_free_value(&level);
  ListOwner owners[2];
  // Linking a variable records an owner but counts no reference, so one release took down the
  // forty levels although variable 9 was linked to the top. Only variable 3 remains for bottom.
  EXPECT_EQ(listref_owners(ev_get_int(&bottom), owners, 2), 1);  // the variable alone
  ev_free_value(&bottom);
}

TEST_F(ListTest, DeepNestingIsSignalledAndReleasedWithoutRecursion) {
  Value bottom = list({});
  Value level = copy_of(bottom);
  // With 30000 levels, a walk or a release that called itself once per level could exhaust the
  // stack.
  for (int i = 0; i < 30000; ++i) {
    Value next = list({copy_of(level)});
    ev_free_value(&level);
    level = next;
  }
  listref_link_var(5, &level);
  win::trace_enable("trigger");
  testing::internal::CaptureStderr();
  Value one = integer(1);
  ASSERT_EQ(listref_append(&bottom, &one), 0);
  const std::string out = testing::internal::GetCapturedStderr();
  win::trace_disable("trigger");
  EXPECT_EQ(out, "trigger: value 1 5\n");
  EXPECT_EQ(listref_append(&bottom, &level), ERR_BAD_INDEX);
  ev_free_value(&level);
  EXPECT_EQ(listref_owners(ev_get_int(&bottom), nullptr, 0), 0);  // every level went
  ev_free_value(&bottom);
}

TEST_F(ListTest, ChangesAreSignalledToTheVariablesHoldingTheList) {
  Value inner = list({integer(1)});
  Value middle = list({copy_of(inner)});
  Value outer = list({copy_of(middle)});
  listref_link_var(12, &outer);
  listref_link_var(7, &inner);
  win::trace_enable("trigger");
  testing::internal::CaptureStderr();
  Value two = integer(2);
  ASSERT_EQ(listref_append(&inner, &two), 0);
  std::string out = testing::internal::GetCapturedStderr();
  // The variable holding it, and the one holding it two lists deep.
  EXPECT_NE(out.find("trigger: value 1 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("trigger: value 1 12\n"), std::string::npos) << out;
  // The length rules out further or repeated lines without fixing the order in which the two
  // variables are told.
  EXPECT_EQ(out.size(), std::string("trigger: value 1 7\ntrigger: value 1 12\n").size());
  listref_unlink_var(12, &outer);
  testing::internal::CaptureStderr();
  // Turning [1, 2] into [2, 2] is a change and gives one signal. With variable 12 unlinked, the
  // walk up through middle and outer finds nobody else to tell.
  ASSERT_EQ(listref_set_at(&inner, 1, &two), 0);
  ASSERT_EQ(listref_set_at(&inner, 1, &two), 0);  // equal already: no change
  out = testing::internal::GetCapturedStderr();
  win::trace_disable("trigger");
  EXPECT_EQ(out, "trigger: value 1 7\n");
  ListOwner owner{LISTOWNER_VARIABLE, 0, 12};
  // The record went with the unlinking above, so removing it a second time is reported as an
  // error.
  EXPECT_EQ(listref_remove_owner(&owner, &outer), ERR_BAD_INDEX);
  for (Value* v : {&inner, &middle, &outer}) ev_free_value(v);
}

TEST_F(ListTest, MarksAreTheCallersAndClearedTogether) {
  Value a = list({}), b = list({});
  listref_set_mark(&a, 4);
  listref_set_mark(&b, 2);
  EXPECT_EQ(listref_get_mark(&a), 4);
  // Marks live with the table entries rather than in the handles, so one call without arguments
  // resets both lists.
  listref_clear_marks();
  EXPECT_EQ(listref_get_mark(&a), 0);
  EXPECT_EQ(listref_get_mark(&b), 0);
  ev_free_value(&a);
  ev_free_value(&b);
}

}  // namespace
