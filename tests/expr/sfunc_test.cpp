// The system-function table: entries, names, signatures and calls.
#include "expr/sfunc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "expr_fixture.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

class SfuncTest : public pgn_test::FunctionTableTest {
 protected:
  // A failed lookup reads as "<error>", which keeps it apart from an id that is in the table
  // without a name: that call succeeds and gives "".
  static std::string name_of(int16_t id) {
    char buffer[SFUNC_MAX_NAME + 1];
    return ev_sfunc_name(id, buffer) == 0 ? buffer : "<error>";
  }
  // Binds a handler for the length of one test.
  static void bind(int16_t id, const SfuncHandler& handler) {
    // The lookup returns a const pointer into the table, so the cast writes to the entry that
    // later calls use. The id must be in the table, since the lookup gives null for an id outside
    // it.
    const_cast<SysFuncEntry*>(ev_sfunc_entry(id))->handler = handler;
  }
};

TEST_F(SfuncTest, EveryIdHasAnEntryAndEachCategoryItsCount) {
  std::map<int, int> counts;
  int named = 0;
  for (int id = SFUNC_FIRST; id <= SFUNC_LAST; ++id) {
    const SysFuncEntry* e = ev_sfunc_entry(static_cast<int16_t>(id));
    ASSERT_NE(e, nullptr) << id;
    ++counts[e->category];
    std::string name = name_of(static_cast<int16_t>(id));
    // An unnamed id is counted in its category but cannot be looked up, since the empty name finds
    // nothing.
    if (name.empty()) continue;
    ++named;
    // Of two ids sharing a name, even in different case, the lookup could return only one, and the
    // other would fail here.
    EXPECT_EQ(ev_sfunc_find(name.c_str()), id) << name;  // names are unique
  }
  // The counts add up to 243 ids; 238 of them have names and the other five are 31045 to 31049,
  // checked below.
  const std::map<int, int> expected = {{1, 26}, {2, 29},  {3, 42}, {4, 8},   {5, 9},  {6, 10},
                                       {7, 13}, {8, 8},   {9, 9},  {10, 23}, {11, 9}, {13, 5},
                                       {14, 3}, {15, 21}, {97, 4}, {99, 24}};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(named, 238);
  for (int id = 31045; id <= 31049; ++id) EXPECT_EQ(name_of(static_cast<int16_t>(id)), "");
  EXPECT_EQ(ev_sfunc_entry(SFUNC_FIRST - 1), nullptr);
  EXPECT_EQ(ev_sfunc_entry(SFUNC_LAST + 1), nullptr);
}

// The ids that other modules name, with their entries.
TEST_F(SfuncTest, NamedIdsHaveTheirEntries) {
  struct Case {
    const char* name;
    // 0 when only the entry found by name matters and its id is not pinned.
    int16_t id;
    const char* signature;
    uint8_t result;
    uint8_t category;
    uint8_t context;
  };
  // In a signature a capital letter is a required argument, a small one an optional argument, and
  // "." repeats the letter before it: "LSa." takes an integer, a string and then further values of
  // any type, up to SFUNC_MAX_ARGS in all.
  const Case cases[] = {
      {"ArrayGet", 31058, "L", VT_ANY, SFCAT_MATH, SFCTX_ANYWHERE},
      {"ArraySet", 31059, "LA", VT_ANY, SFCAT_MATH, SFCTX_ANYWHERE},
      {"VideoDisplay", 31063, "L", VT_INTEGER, SFCAT_VIDEO, SFCTX_ANYWHERE},
      {"VideoText", 31087, "SL", VT_INTEGER, SFCAT_VIDEO, SFCTX_ANYWHERE},
      {"TextCopy", 31101, "", VT_INTEGER, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"TextPaste", 31103, "", VT_INTEGER, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"IconLogTitle", 31115, "ll", VT_STRING, SFCAT_ICONS, SFCTX_ANYWHERE},
      {"IconLogID", 31133, "l", VT_INTEGER, SFCAT_ICONS, SFCTX_ANYWHERE},
      {"VideoPause", 31134, "", VT_INTEGER, SFCAT_VIDEO, SFCTX_ANYWHERE},
      {"VideoSend", 31139, "SL", VT_STRING, SFCAT_VIDEO, SFCTX_ANYWHERE},
      {"PageHistoryID", 31140, "L", VT_INTEGER, SFCAT_FRAMEWORK, SFCTX_ANYWHERE},
      {"PageHistoryTitle", 31141, "Ll", VT_STRING, SFCAT_FRAMEWORK, SFCTX_ANYWHERE},
      {"OLEGetTrigger", 31164, "L", VT_INTEGER, SFCAT_OLE, SFCTX_ANYWHERE},
      {"OLEGetTriggerVerb", 31166, "L", VT_STRING, SFCAT_OLE, SFCTX_ANYWHERE},
      {"OLEGetObjectVerbs", 31167, "L", VT_STRING, SFCAT_OLE, SFCTX_ANYWHERE},
      {"NewObject", 31199, "Sa.", VT_INTEGER, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"DeleteObject", 31200, "L", VT_ANY, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"CallObject", 31201, "LSa.", VT_ANY, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"CallParentObject", 31202, "SSa.", VT_ANY, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"SendEventReply", 31241, "AA", VT_INTEGER, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"FlushEventQueue", 31242, "", VT_INTEGER, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"Test", SFUNC_ID_TEST, "", VT_INTEGER, SFCAT_GENERAL, SFCTX_ANYWHERE},
      {"Initialize", SFUNC_ID_INITIALIZE, "vvvvvvvvvv", VT_INTEGER, SFCAT_GENERAL, SFCTX_CALC_ONLY},
      {"Eval", SFUNC_ID_EVAL, "Sss", VT_ANY, SFCAT_STRING, SFCTX_ANYWHERE},
      {"EvalAssign", SFUNC_ID_EVAL_ASSIGN, "Sss", VT_ANY, SFCAT_STRING, SFCTX_ANYWHERE},
      {"Random", 0, "RRR", VT_NUMBER, SFCAT_MATH, SFCTX_ANYWHERE},
      {"Symbol", 0, "A", VT_SYMBOL, SFCAT_STRING, SFCTX_ANYWHERE},
      {"SQRT", 0, "R", VT_REAL, SFCAT_MATH, SFCTX_ANYWHERE},
      {"GoTo", 0, "L", VT_INTEGER, SFCAT_JUMP, SFCTX_CALC_ONLY},
      {"NetDownload", 0, "S", VT_STRING, SFCAT_NETWORK, SFCTX_CALC_ONLY},
      {"TestPlatform", 0, "AAa", VT_ANY, SFCAT_PLATFORM, SFCTX_ANYWHERE},
      {"OldStyleScrollBars", 0, "", VT_INTEGER, SFCAT_HIDDEN, SFCTX_ANYWHERE},
  };
  for (const Case& c : cases) {
    int16_t id = ev_sfunc_find(c.name);
    if (c.id) {
      EXPECT_EQ(id, c.id) << c.name;
    }
    const SysFuncEntry* e = ev_sfunc_entry(id);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_STREQ(e->signature, c.signature) << c.name;
    EXPECT_EQ(e->result, c.result) << c.name;
    EXPECT_EQ(e->category, c.category) << c.name;
    EXPECT_EQ(ev_sfunc_calc_only(id), c.context) << c.name;
    // The lookup ignores case, so only reading the name back pins its exact spelling.
    EXPECT_EQ(name_of(id), c.name);
  }
}

TEST_F(SfuncTest, NamesAreLookedUpWithoutRegardToCase) {
  // One name at the limit and one past it: 40 characters are accepted as a length and fail only as
  // unknown (21), 41 are refused as too long (27).
  const std::string long41(41, 'a'), long40(40, 'a');
  struct Case {
    const char* name;
    int16_t error;
    const char* found;  // the name of the id found
  };
  const Case cases[] = {
      {"abs", 0, "ABS"},
      {"ABS", 0, "ABS"},
      {"Abs", 0, "ABS"},
      {"substr", 0, "SubStr"},
      {"SUBSTR", 0, "SubStr"},
      {"backdoor", 0, "BackDoor"},
      {"SetMoov", 21, nullptr},
      {"setmoov", 21, nullptr},
      {"NoSuchFunction", 21, nullptr},
      {"", 21, nullptr},
      {long40.c_str(), 21, nullptr},
      {long41.c_str(), 27, nullptr},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the 0 expected for a refused name shows that the call wrote it.
    int16_t id = -1;
    EXPECT_EQ(ev_sfunc_lookup_name(c.name, &id), c.error) << c.name;
    if (c.found)
      EXPECT_EQ(name_of(id), c.found) << c.name;
    else
      EXPECT_EQ(id, 0) << c.name;
  }
  // On a double-byte system the limit counts characters, not bytes.
  win::HostConfig saved = win::host_config();
  // The character set must be in place before strl_init runs, and the restoring below keeps the
  // same order; later tests would otherwise run with a double-byte set.
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  std::string kanji21, kanji41;
  for (int i = 0; i < 21; ++i) kanji21 += "\x88\x9F";
  kanji41 = kanji21;
  for (int i = 0; i < 20; ++i) kanji41 += "\x88\x9F";
  // 21 characters take 42 bytes: a limit in bytes would give 27 here, but the name is only
  // unknown. 41 characters take 82 bytes and are too many either way. The id pointer may be null.
  EXPECT_EQ(ev_sfunc_lookup_name(kanji21.c_str(), nullptr), 21);
  EXPECT_EQ(ev_sfunc_lookup_name(kanji41.c_str(), nullptr), 27);
  win::host_config() = saved;
  strl_init(0, 7);
  // The obsolete ones are in the table all the same.
  EXPECT_NE(ev_sfunc_find("SetMoov"), 0);
  EXPECT_EQ(ev_sfunc_find(nullptr), 0);
  // Filled beforehand to show that a failed call empties the buffer.
  char buffer[SFUNC_MAX_NAME + 1] = "x";
  EXPECT_EQ(ev_sfunc_name(30999, buffer), 21);
  EXPECT_STREQ(buffer, "");
}

// Without memory for its block the table is not made (start-up fails);
// without memory for the name index names are compared one by one.
TEST_F(SfuncTest, LookupsWorkWithoutTheNameIndex) {
  // The table made for the fixture must go first, so that the next call really builds one.
  ev_sfunc_term();
  // Makes the first allocation from here on fail; 0 switches this off again.
  win::global_fail_nth(1);
  EXPECT_EQ(ev_sfunc_init(), 0);
  EXPECT_EQ(ev_sfunc_entry(SFUNC_FIRST), nullptr);
  win::global_fail_nth(0);
  ASSERT_EQ(ev_sfunc_init(), 1);
  // Set only after the table is made: the index is built by the first lookup, so the failure falls
  // on it and not on the table.
  win::global_fail_nth(1);  // the index's slots
  EXPECT_EQ(name_of(ev_sfunc_find("repeatstring")), "RepeatString");
  EXPECT_EQ(ev_sfunc_find("nothing"), 0);
  win::global_fail_nth(0);
  EXPECT_EQ(name_of(ev_sfunc_find("REPEATSTRING")), "RepeatString");
}

TEST_F(SfuncTest, SignaturesGiveCountsAndArgumentTypes) {
  struct Case {
    const char* name;
    int16_t min, max;
    std::string types;  // letters of ev_sfunc_arg_type for indexes 0.., "-" for 255
  };
  // The length of types decides how many indexes are asked. "SLL-" asks 0 to 3 and expects nothing
  // at 3, one past the last argument; a list without "-" shows the last letter still answering
  // beyond the signature, as "LSAAAA" does for "LSa.".
  const Case cases[] = {
      {"SubStr", 3, 3, "SLL-"},
      {"Round", 1, 2, "RL-"},
      {"Min", 1, 10, "ALLLLLLLLL-"},
      {"BackDoor", 1, SFUNC_MAX_ARGS, "LAAAAAAA"},
      {"CallObject", 2, SFUNC_MAX_ARGS, "LSAAAA"},
      {"NBF__", 0, SFUNC_MAX_ARGS, "AAA"},
      {"Initialize", 0, 10, "VVVVVVVVVV-"},
      {"WaitMouseUp", 0, 0, "-"},
      {"Random", 3, 3, "RRR-"},
      {"ABS", 1, 1, "N-"},
      {"Symbol", 1, 1, "A-"},
  };
  auto letter = [](uint8_t type) {
    switch (type) {
      case VT_ANY:
        return 'A';
      case VT_INTEGER:
        return 'L';
      case VT_NUMBER:
        return 'N';
      case VT_REAL:
        return 'R';
      case VT_STRING:
        return 'S';
      case VT_REF:
        return 'V';
      case VT_SYMBOL:
        return 'Y';
      case 255:
        return '-';
      default:
        return '?';
    }
  };
  for (const Case& c : cases) {
    int16_t id = ev_sfunc_find(c.name);
    EXPECT_EQ(ev_sfunc_min_args(id), c.min) << c.name;
    EXPECT_EQ(ev_sfunc_max_args(id), c.max) << c.name;
    std::string types;
    for (size_t i = 0; i < c.types.size(); ++i)
      types += letter(ev_sfunc_arg_type(id, static_cast<int16_t>(i)));
    EXPECT_EQ(types, c.types) << c.name;
  }
  EXPECT_EQ(ev_sfunc_arg_type(30999, 0), 255);
}

// Initialize takes variable names only, its optional arguments too.
TEST_F(SfuncTest, ArgumentChecksRefuseValuesWhereVariablesBelong) {
  struct Case {
    const char* name;
    int16_t index;
    int16_t is_name;
    int16_t error;
  };
  // Initialize has ten optional places, 0 to 9. Index 10 is refused for its position even though a
  // name is given, while BackDoor takes index 300 because its last argument type repeats.
  const Case cases[] = {
      {"Initialize", 0, 0, SFERR_NOT_A_VARIABLE},
      {"Initialize", 9, 0, SFERR_NOT_A_VARIABLE},
      {"Initialize", 0, 1, 0},
      {"Initialize", 10, 1, SFERR_TOO_MANY_ARGS},
      {"SubStr", 0, 0, 0},
      {"SubStr", 2, 1, 0},
      {"SubStr", 3, 0, SFERR_TOO_MANY_ARGS},
      {"BackDoor", 300, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ev_sfunc_check_arg(ev_sfunc_find(c.name), c.index, c.is_name), c.error)
        << c.name << " " << c.index;
}

// Arguments are converted in place by the signature before the handler
// sees them; the last letter, or the one before ".", covers the rest.
TEST_F(SfuncTest, ArgumentsAreConvertedByTheSignature) {
  struct Case {
    const char* name;
    std::vector<Value> in;
    std::vector<uint8_t> types;  // after the call
  };
  std::vector<Case> cases;
  cases.push_back({"SetCursor", {str("12")}, {VT_INTEGER}});
  cases.push_back(
      {"SubStr", {integer(5), str("2"), real(3.7)}, {VT_STRING, VT_INTEGER, VT_INTEGER}});
  cases.push_back({"Min", {str("3"), str("4"), str("5")}, {VT_STRING, VT_INTEGER, VT_INTEGER}});
  cases.push_back(
      {"NewObject", {integer(1), integer(2), integer(3)}, {VT_STRING, VT_INTEGER, VT_INTEGER}});
  cases.push_back({"ABS", {str("2.5")}, {VT_REAL}});
  cases.push_back({"Initialize", {str("x")}, {VT_STRING}});
  // Beyond an empty signature nothing is converted.
  cases.push_back({"Beep", {str("7")}, {VT_STRING}});
  // A letter of no known type ends the conversions ("Max" is given "LzL").
  cases.push_back({"Max", {str("1"), str("2"), str("3")}, {VT_INTEGER, VT_STRING, VT_STRING}});
  // The entry is shared by the whole table, so its signature is kept and put back after the loop.
  SysFuncEntry* max = const_cast<SysFuncEntry*>(ev_sfunc_entry(ev_sfunc_find("Max")));
  const char* max_signature = max->signature;
  // "LzL" converts "1" by the first L, then stops at z, so "3" stays a string although an L stands
  // at its place.
  max->signature = "LzL";
  for (Case& c : cases) {
    Value out;
    // Cleared first, so that it can be freed below even if the call leaves it alone.
    ev_clear_value(&out);
    ev_sfunc_call(0, ev_sfunc_find(c.name), static_cast<int16_t>(c.in.size()), c.in.data(), &out);
    for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(c.in[i].type, c.types[i]) << c.name << i;
    for (Value& v : c.in) ev_free_value(&v);
    ev_free_value(&out);
  }
  max->signature = max_signature;
  // With no result asked the handler still runs.
  static int calls;
  // The counter is static so that the handler can reach it without capturing anything; it is reset
  // here since a static keeps its value when the test is repeated.
  calls = 0;
  SfuncHandler counted{};
  counted.integer_fn = [](int16_t, Value*) -> int32_t { return ++calls; };
  bind(ev_sfunc_find("SetCursor"), counted);
  Value a = str("12");
  ev_sfunc_call(0, ev_sfunc_find("SetCursor"), 1, &a, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text_of(a), "12");
}

// A function whose handler is not bound answers the empty value and notes
// itself; the shared stub answers 0; ids outside the table do nothing.
TEST_F(SfuncTest, UnboundHandlersAnswerTheEmptyValue) {
  for (const char* name : {"FindText", "ArrayGet", "IconTitle", "Eval"}) {
    int16_t id = ev_sfunc_find(name);
    bind(id, SfuncHandler{});  // whether or not its family has landed
    // As many arguments as the signature requires, and at least one, so that the count is accepted
    // and the call gets as far as the handler.
    std::vector<Value> args(static_cast<size_t>(std::max<int16_t>(1, ev_sfunc_min_args(id))),
                            str("9"));
    Value out;
    ev_clear_value(&out);
    ev_sfunc_call(0, id, static_cast<int16_t>(args.size()), args.data(), &out);
    EXPECT_EQ(out.type, VT_STRING) << name;
    EXPECT_TRUE(ev_is_empty_string(&out)) << name;
    for (Value& v : args) ev_free_value(&v);
    const auto& noted = stub_noted();
    EXPECT_NE(std::find(noted.begin(), noted.end(), std::string("sfunc ") + name), noted.end());
  }
  // A count the signature does not allow reaches no handler, not even the
  // conversion of the arguments.
  for (int16_t n : {1, 4}) {
    // SubStr takes exactly 3 arguments, so 1 is too few and 4 too many.
    std::vector<Value> args(static_cast<size_t>(n), integer(5));
    Value out;
    ev_clear_value(&out);
    ev_sfunc_call(0, ev_sfunc_find("SubStr"), n, args.data(), &out);
    EXPECT_TRUE(ev_is_empty_string(&out)) << n;
    // Its first argument is a string; an integer still there shows that no conversion was begun.
    for (const Value& v : args) EXPECT_EQ(v.type, VT_INTEGER) << n;
  }
  for (const char* name : {"KillTrigger", "SetMoov", "NBF__", "Test"}) {
    Value out;
    ev_clear_value(&out);
    ev_sfunc_call(0, ev_sfunc_find(name), 0, nullptr, &out);
    EXPECT_EQ(out.type, VT_INTEGER) << name;
    EXPECT_EQ(ev_get_int(&out), 0) << name;
  }
  Value arg = str("1"), out;
  ev_clear_value(&out);
  // The two ids lie outside the table on either side. The argument and the cleared result must
  // both come back untouched.
  ev_sfunc_call(0, 30999, 1, &arg, &out);
  ev_sfunc_call(0, 31243, 1, &arg, &out);
  EXPECT_TRUE(ev_is_empty_string(&out));
  EXPECT_EQ(text_of(arg), "1");
}

// Each result kind has its calling form; the context icon is the caller's
// while the handler runs, and the outer one again after a nested call.
TEST_F(SfuncTest, HandlersAreCalledInTheFormOfTheirResultKind) {
  static NodeId seen_context;
  // Each handler fills the one member that goes with its function's result kind; integers and
  // symbols share integer_fn.
  SfuncHandler text{}, real_h{}, value{}, symbol{}, nested{};
  text.string_fn = [](int16_t count, Value* args) -> MemBlockRef {
    seen_context = ev_sfunc_context_icon();
    // Gives "cut" only if all three arguments arrive and the second, passed as the text "2" in the
    // outer call, reads as 2; otherwise there is no block.
    return count == 3 && ev_get_int(&args[1]) == 2 ? strl_dup("cut") : nullptr;
  };
  real_h.real_fn = [](int16_t, Value* args, double* work) {
    *work = ev_get_real(&args[0]) * 2;
    // The double lives in storage lent by the caller, so the pointer stays valid after the handler
    // returns.
    return work;
  };
  value.value_fn = [](Value* out, int16_t, Value*) {
    ev_set_integer(out, 42);
    return out;
  };
  // A symbol comes back as its plain id; the entry's result type makes the value a VT_SYMBOL.
  symbol.integer_fn = [](int16_t, Value*) { return symdict_intern("alpha", 0); };
  // Runs SubStr with its own context 0x10007 inside a call made with 0x10009, then answers with
  // the icon it sees afterwards.
  nested.integer_fn = [](int16_t, Value*) -> int32_t {
    Value args[3] = {str("abc"), integer(2), integer(1)}, out;
    ev_clear_value(&out);
    ev_sfunc_call(0x10007, ev_sfunc_find("SubStr"), 3, args, &out);
    for (Value& v : args) ev_free_value(&v);
    ev_free_value(&out);
    return static_cast<int32_t>(ev_sfunc_context_icon());
  };
  bind(ev_sfunc_find("SubStr"), text);
  bind(ev_sfunc_find("SQRT"), real_h);
  bind(ev_sfunc_find("CopyList"), value);
  bind(ev_sfunc_find("Symbol"), symbol);
  bind(ev_sfunc_find("Beep"), nested);

  Value args[3] = {str("abc"), str("2"), integer(1)}, out;
  ev_clear_value(&out);
  ev_sfunc_call(0x10005, ev_sfunc_find("SubStr"), 3, args, &out);
  EXPECT_EQ(text_of(out), "cut");
  EXPECT_EQ(seen_context, 0x10005u);
  // No icon is left behind once the outermost call has ended.
  EXPECT_EQ(ev_sfunc_context_icon(), 0u);
  for (Value& v : args) ev_free_value(&v);

  Value r = integer(3);
  ev_clear_value(&out);
  ev_sfunc_call(0, ev_sfunc_find("SQRT"), 1, &r, &out);
  EXPECT_EQ(out.type, VT_REAL);
  EXPECT_EQ(ev_get_real(&out), 6.0);

  ev_clear_value(&out);
  ev_sfunc_call(0, ev_sfunc_find("CopyList"), 1, &r, &out);
  EXPECT_EQ(out.type, VT_INTEGER);
  EXPECT_EQ(ev_get_int(&out), 42);

  ev_clear_value(&out);
  ev_sfunc_call(0, ev_sfunc_find("Symbol"), 1, &r, &out);
  EXPECT_EQ(out.type, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&out), symdict_intern("alpha", 0));

  ev_clear_value(&out);
  ev_sfunc_call(0x10009, ev_sfunc_find("Beep"), 0, nullptr, &out);
  // The nested call must put the outer icon back: without that the result would be 0x10007, the
  // icon its handler saw.
  EXPECT_EQ(ev_get_int(&out), 0x10009);
  EXPECT_EQ(seen_context, 0x10007u);
}

}  // namespace
