// Variables: id kinds, names and their index, printed names, stored initial
// values, item tables, and the variable store behind exvar_get/exvar_set.
#include "expr/var.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"
#include "engine/exvar.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/sysvar.h"
#include "expr_fixture.h"
#include "win/kernel/ansi.h"

namespace {

using pgn_test::ExprTest;

// Field groups and records of worlds as a piece file holds them.
struct FakeWorlds {
  std::map<std::pair<int16_t, int16_t>, std::vector<uint8_t>> records;
  std::map<uint16_t, std::string> titles;  // of world 1
  int16_t current = 1;

  static void add_item(std::vector<uint8_t>& group, uint16_t tag, const void* data, size_t n) {
    uint8_t head[4];
    le16_put(head, tag);
    le16_put(head + 2, static_cast<uint16_t>(n));
    group.insert(group.end(), head, head + 4);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    group.insert(group.end(), p, p + n);
    if (n & 1) group.push_back(0);
  }
  static std::vector<uint8_t> names(const std::vector<std::pair<uint16_t, std::string>>& items) {
    std::vector<uint8_t> g;
    for (const auto& [tag, name] : items) add_item(g, tag, name.c_str(), name.size());
    g.push_back(0);
    g.push_back(0);
    return g;
  }
};
FakeWorlds* worlds = nullptr;

const VarWorldSource kSource = {
    [](int16_t world, int16_t offset, int32_t* size) -> const uint8_t* {
      auto it = worlds->records.find({world, offset});
      if (it == worlds->records.end()) return nullptr;
      *size = static_cast<int32_t>(it->second.size());
      return it->second.data();
    },
    [] { return worlds->current; },
    [](int16_t world, uint16_t node, char* buffer, int32_t size) -> int16_t {
      auto it = worlds->titles.find(node);
      if (world != 1 || it == worlds->titles.end()) return 0;
      strl_copy_bounded(buffer, it->second.c_str(), size);
      return 1;
    },
    [](int16_t, char* text) -> int16_t {
      for (char* p = text; *p; ++p)
        if (*p == '\x8e') *p = '\xe9';  // the other platform's e acute
      return 1;
    },
};

// Evaluates products of two integers, and refuses anything with a name.
int16_t fake_eval(NodeId, const char* text, Value* out) {
  for (const char* p = text; *p; ++p)
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) return 22;
  int a = 0, b = 0;
  if (std::sscanf(text, "%d * %d", &a, &b) != 2) return 19;
  ev_set_integer(out, a * b);
  return 0;
}

class VarTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    worlds = &fake;
    fake.records[{1, VAR_REC_NAMES}] = FakeWorlds::names({{1, "Total"},
                                                          {2, "%"},
                                                          {3, "Score"},
                                                          {4, "Formula"},
                                                          {5, "Sym"},
                                                          {6, "InRecord"},
                                                          {7, "Stale"},
                                                          {8, "Foreign"},
                                                          {9, "Date"}});
    fake.records[{2, VAR_REC_NAMES}] = FakeWorlds::names({{1, "LibVar"}, {2, "total"}});
    fake.titles[5] = "Intro \"A\"";
    var_set_world_source(&kSource);
    var_set_evaluator(fake_eval);
  }
  void TearDown() override {
    var_set_world_source(nullptr);
    var_set_evaluator(nullptr);
    exvar_thin_reset();
    worlds = nullptr;
    ExprTest::TearDown();
  }
  // The values record of world 1: variable n at (n - 1) * 16.
  void set_values(const std::vector<Value>& values) {
    auto& r = fake.records[{1, VAR_REC_VALUES}];
    r.assign(values.size() * sizeof(Value), 0);
    std::memcpy(r.data(), values.data(), r.size());
  }
  static Value stored_text(uint8_t type, const char* text) {
    Value v = str(text);  // inline up to 7 characters
    v.type = type;
    return v;
  }
  static std::string display(int16_t id, uint16_t node, int32_t size = 64) {
    std::vector<char> buffer(static_cast<size_t>(size));
    var_display_name(1, id, 1, node, buffer.data(), size);
    return buffer.data();
  }
  FakeWorlds fake;
};

TEST_F(VarTest, IdsFallIntoTheirKinds) {
  const std::pair<int32_t, int16_t> cases[] = {
      {0, VAR_KIND_NONE},       {1, VAR_KIND_USER},       {8192, VAR_KIND_USER},
      {8193, VAR_KIND_SYSTEM},  {12288, VAR_KIND_SYSTEM}, {12289, VAR_KIND_RECORD},
      {16383, VAR_KIND_RECORD}, {16384, VAR_KIND_NONE},   {-1, VAR_KIND_NONE},
  };
  for (const auto& [id, kind] : cases) EXPECT_EQ(var_id_kind(id), kind) << id;
}

TEST_F(VarTest, ReferencesAreThreeLittleEndianWords) {
  uint8_t bytes[VAR_REF_SIZE];
  var_ref_write(bytes, VariableRef{0x1234, 1, 0x0305});
  const uint8_t expected[] = {0x34, 0x12, 0x01, 0x00, 0x05, 0x03};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
  VariableRef ref{};
  var_ref_read(bytes, &ref);
  EXPECT_EQ(ref.id, 0x1234);
  EXPECT_EQ(ref.dynamic, 1);
  EXPECT_EQ(ref.icon, 0x0305);
}

// The names world answers through its index, any other by walking its
// names; both without regard to case, never a deleted variable.
TEST_F(VarTest, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    int16_t world;
    const char* name;
    int16_t user;  // var_find_user
    int16_t any;   // var_find
  };
  const Case cases[] = {
      {1, "Total", 1, 1},
      {1, "total", 1, 1},
      {1, "TOTAL", 1, 1},
      {1, "score", 3, 3},
      {1, "%", 0, 0},
      {1, "numentry", 0, 8193},
      {1, "NUMENTRY", 0, 8193},
      {1, "Date", 9, 9},
      {1, "DayName", 0, 8252},
      {1, "", 0, 0},
      {1, "Nothing", 0, 0},
      {2, "libvar", 1, 1},
      {2, "TOTAL", 2, 2},
      {3, "Total", 0, 0},
      {2, "EventsSuspended", 0, 8398},
  };
  for (int round = 0; round < 2; ++round) {
    // The second round indexes world 1.
    if (round == 1) {
      ASSERT_EQ(var_load_names(1), 0);
      EXPECT_EQ(var_names_world(), 1);
    }
    for (const Case& c : cases) {
      EXPECT_EQ(var_find_user(c.world, c.name), c.user) << c.name << " round " << round;
      EXPECT_EQ(var_find(c.world, c.name), c.any) << c.name << " round " << round;
    }
  }
  var_unload_names(2);
  EXPECT_EQ(var_names_world(), 1);
  var_unload_names(1);
  EXPECT_EQ(var_names_world(), 0);
  EXPECT_EQ(var_load_names(3), ERR_RECORD_MISSING);
  EXPECT_EQ(var_count_names(1), 8);
  EXPECT_EQ(var_count_names(3), 0);
  // Names that share their first 40 characters are told apart, walked or
  // indexed.
  const std::string common(40, 'a');
  fake.records[{4, VAR_REC_NAMES}] = FakeWorlds::names({{1, common + "One"}, {2, common + "Two"}});
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_EQ(var_load_names(4), 0);
    }
    EXPECT_EQ(var_find_user(4, (common + "two").c_str()), 2) << round;
    EXPECT_EQ(var_find_user(4, (common + "ONE").c_str()), 1) << round;
    EXPECT_EQ(var_find_user(4, common.c_str()), 0) << round;
  }
  var_unload_names(4);
}

// A ready-made index in the file is taken as it is; its ids are checked
// against the names.
TEST_F(VarTest, AStoredIndexIsUsedAndCheckedAgainstTheNames) {
  HashIndex index{};
  ASSERT_EQ(hash_create(&index, 4), 1);
  ASSERT_EQ(hash_insert(&index, "TOTAL", 1), 1);
  ASSERT_EQ(hash_insert(&index, "SCORE", 7), 1);  // a wrong id: Stale is not Score
  auto& r = fake.records[{1, VAR_REC_INDEX}];
  r.assign(index.slots, index.slots + index.slot_count * 2);
  hash_free(&index);
  ASSERT_EQ(var_load_names(1), 0);
  EXPECT_EQ(var_find_user(1, "total"), 1);
  EXPECT_EQ(var_find_user(1, "score"), 0);
  var_unload_names(1);
}

TEST_F(VarTest, NamesAndPrintedNames) {
  char buffer[64];
  EXPECT_EQ(var_get_name(1, 3, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "Score");
  EXPECT_EQ(var_get_name(1, 2, buffer, sizeof buffer), 0);  // deleted
  EXPECT_EQ(var_get_name(1, 8193, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "NumEntry");
  for (int16_t id : {int16_t{8374}, int16_t{8263}, int16_t{12289}, int16_t{0}}) {
    EXPECT_EQ(var_get_name(1, id, buffer, sizeof buffer), 0) << id;
    EXPECT_STREQ(buffer, "");
  }
  const struct {
    int16_t id;
    uint16_t node;
    int32_t size;
    const char* text;
  } cases[] = {
      {1, 0, 64, "Total"},
      {2, 0, 64, "DeletedVariable"},
      {50, 0, 64, "DeletedVariable"},
      {8374, 0, 64, ""},
      {1, 5, 64, "Total@\"Intro \\\"A\\\"\""},
      {1, 6, 64, "Total"},  // no such icon: no icon part
      {8260, 5, 64, "IconID@\"Intro \\\"A\\\"\""},
      {8291, 5, 64, "IconTitle@\"Intro \\\"A\\\"\""},
      {8260, 0, 64, "ExecutingIconID"},
      {8374, 5, 64, "@\"Intro \\\"A\\\"\""},
      {1, 5, 10, "Total@\"In"},
      {3, 0, 4, "Sco"},
  };
  for (const auto& c : cases) EXPECT_EQ(display(c.id, c.node, c.size), c.text) << c.id;
}

// Stored initial values are made ready for use as they are read.
TEST_F(VarTest, InitialValuesAreMadeReady) {
  Value in_record;
  ev_set_record_string(&in_record, STR_RECORD, 0x00090042, 20);
  Value stale = str("a text longer than inline");  // a block of this run
  Value foreign = stored_text(VT_STRING, "caf\x8e");
  foreign.payload[1] = VAR_CHARSET_FOREIGN;
  set_values({integer(5), integer(0), stored_text(VT_STRING, "abc"),
              stored_text(VT_STORED_EXPR, "2 * 3"), stored_text(VT_STORED_SYMBOL, "alpha"),
              in_record, stale, foreign});
  Value v;
  EXPECT_EQ(var_read_initial(1, 0x10001, 1, &v), 1);
  EXPECT_EQ(ev_get_int(&v), 5);
  EXPECT_EQ(var_read_initial(1, 0x10001, 3, &v), 1);
  EXPECT_EQ(text_of(v), "abc");
  EXPECT_EQ(var_read_initial(1, 0x10001, 4, &v), 1);
  EXPECT_EQ(v.type, VT_INTEGER);
  EXPECT_EQ(ev_get_int(&v), 6);
  EXPECT_EQ(var_read_initial(1, 0x10001, 5, &v), 1);
  EXPECT_EQ(v.type, VT_SYMBOL);
  EXPECT_EQ(ev_get_int(&v), symdict_intern("alpha", 0));
  EXPECT_EQ(var_read_initial(1, 0x10001, 6, &v), 1);
  EXPECT_EQ(ev_get_storage(&v), STR_RECORD);
  EXPECT_EQ(static_cast<uint32_t>(ev_get_i32(&v, 8)), 0x00010042u);  // slot = the world
  EXPECT_EQ(var_read_initial(1, 0x10001, 7, &v), 1);
  EXPECT_TRUE(ev_is_empty_string(&v));
  EXPECT_EQ(var_read_initial(1, 0x10001, 8, &v), 1);
  EXPECT_EQ(v.payload[1], VAR_CHARSET_NATIVE);
  EXPECT_EQ(text_of(v), "caf\xe9");
  EXPECT_EQ(var_read_initial(1, 0x10001, 9, &v), 0);  // beyond the record
  EXPECT_EQ(v.type, VT_INTEGER);
  ev_free_value(&stale);

  // A library reads its initial-values group.
  std::vector<uint8_t> group;
  Value seven = integer(7);
  FakeWorlds::add_item(group, 1, &seven, sizeof seven);
  group.insert(group.end(), {0, 0});
  fake.records[{2, VAR_REC_INITIAL}] = group;
  EXPECT_EQ(var_read_stored(2, 1, &v), 1);
  EXPECT_EQ(ev_get_int(&v), 7);
  EXPECT_EQ(var_read_stored(2, 2, &v), 0);
  EXPECT_EQ(var_read_stored(1, 8193, &v), 0);

  // A system variable reads its value.
  exvar_set_stored(8196, &seven);
  EXPECT_EQ(var_read_initial(1, 0x10001, 8196, &v), 1);
  EXPECT_EQ(ev_get_int(&v), 7);
}

// A text in the user records of the run that wrote the file names no record
// of this run, even where this run has a record of that number.
TEST_F(VarTest, StoredTextsOfUserRecordsReadAsEmpty) {
  exvar_set_string(0x10001, 2, 0, "the long text of another variable");
  BorrowedValue other;
  exvar_get(0x10001, 2, 0, &other);
  ASSERT_EQ(ev_get_storage(&other.view()), STR_VARRECORD);
  Value recorded;
  ev_set_record_string(&recorded, STR_VARRECORD, ev_get_i32(&other.view(), 8), 34);
  set_values({recorded});
  Value v;
  EXPECT_EQ(var_read_initial(1, 0x10001, 1, &v), 1);
  EXPECT_TRUE(ev_is_empty_string(&v));
  EXPECT_STREQ(exvar_lock_data(&v), "");
}

// A list value or a value of no known type in a file names nothing of this
// run, even where this run has a list of that number.
TEST_F(VarTest, StoredListsAndUnknownTypesReadAsEmpty) {
  Value live = list({integer(1)});
  Value odd = integer(5);
  odd.type = 12;
  set_values({live, odd});
  for (int16_t id : {1, 2}) {
    Value v;
    EXPECT_EQ(var_read_initial(1, 0x10001, id, &v), 1);
    EXPECT_TRUE(ev_is_empty_string(&v)) << id;
    ev_free_value(&v);
  }
  EXPECT_EQ(listref_count(&live), 1);  // untouched
  ev_free_value(&live);
}

TEST_F(VarTest, StoredExpressionsMayNotNameVariables) {
  set_values({stored_text(VT_STORED_EXPR, "x * 2"), stored_text(VT_STORED_EXPR, "Total*2"),
              stored_text(VT_STORED_EXPR, "2 * 3")});
  Value v;
  EXPECT_EQ(var_read_initial(1, 0x10001, 1, &v), 22);
  EXPECT_TRUE(ev_is_empty_string(&v));
  // The same through the compiler and the evaluator.
  var_set_evaluator(ev_eval_constant_text);
  EXPECT_EQ(var_read_initial(1, 0x10001, 2, &v), 22);
  EXPECT_TRUE(ev_is_empty_string(&v));
  EXPECT_EQ(var_read_initial(1, 0x10001, 3, &v), 1);
  EXPECT_EQ(ev_get_int(&v), 6);
  var_set_evaluator(fake_eval);
  int32_t offset = -1, length = -1;
  EXPECT_EQ(var_eval_text(0, "Total * 2", &v, &offset, &length), 22);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(length, 32767);
  EXPECT_TRUE(ev_is_empty_string(&v));
  var_set_evaluator(nullptr);
  EXPECT_EQ(var_eval_text(0, "2 * 3", &v, &offset, &length), 18);
  EXPECT_EQ(var_text_length("abc"), 3);
  EXPECT_EQ(var_text_length(nullptr), 0);
}

TEST_F(VarTest, FileNamesAreScannedInOrder) {
  std::string seen;
  var_scan_file_names(
      2,
      [](int16_t id, const char* name, void* out) {
        *static_cast<std::string*>(out) += std::to_string(id) + name + ";";
      },
      &seen);
  EXPECT_EQ(seen, "1LibVar;2total;");
}

// Damaged groups end the walk where they stop fitting.
TEST_F(VarTest, DamagedNameGroupsAreReadUpToTheDamage) {
  auto& g = fake.records[{3, VAR_REC_NAMES}];
  g = FakeWorlds::names({{1, "Good"}, {2, "Cut"}});
  g.resize(g.size() - 4);  // the second item's data runs past the end
  EXPECT_EQ(var_find_user(3, "good"), 1);
  EXPECT_EQ(var_find_user(3, "cut"), 0);
  EXPECT_EQ(var_count_names(3), 1);
}

// Item tables: n + 1 offsets, then the items, each padded to even length.
class ItemTableTest : public ExprTest {
 protected:
  static MemBlockRef table(const std::vector<uint32_t>& offsets, size_t size) {
    MemBlockRef b = mem_alloc(static_cast<int32_t>(size), MEM_MOVABLE | MEM_ZEROINIT);
    for (size_t i = 0; i < offsets.size(); ++i) le32_put(b + 4 * i, offsets[i]);
    return b;
  }
  static std::vector<uint32_t> offsets(MemBlockRef b, int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i <= n; ++i) out.push_back(le32_get(b + 4 * i));
    return out;
  }
};

TEST_F(ItemTableTest, PuttingAnItemMovesTheOnesAfterIt) {
  MemBlockRef b = table({16, 16, 20, 20}, 20);
  std::memcpy(b + 16, "wxyz", 4);  // item 1
  b = var_itemtab_put(b, 0, "abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(offsets(b, 3), (std::vector<uint32_t>{16, 20, 24, 24}));
  EXPECT_EQ(std::memcmp(b + 16, "abc\0wxyz", 8), 0);
  MemBlockRef copy = var_itemtab_dup(b, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(mem_size(copy), 4);
  EXPECT_EQ(std::memcmp(copy, "wxyz", 4), 0);
  mem_free(copy);
  EXPECT_EQ(var_itemtab_dup(b, 2), nullptr);  // empty
  b = var_itemtab_put(b, 0, nullptr, 5);      // no data empties the item
  EXPECT_EQ(offsets(b, 3), (std::vector<uint32_t>{16, 16, 20, 20}));
  EXPECT_EQ(std::memcmp(b + 16, "wxyz", 4), 0);
  EXPECT_EQ(var_itemtab_put(b, 3, "a", 1), nullptr);
  EXPECT_EQ(var_itemtab_dup(b, -1), nullptr);
  EXPECT_EQ(var_itemtab_put(b, 0, "a", INT32_MAX), nullptr);  // could never fit
  // An item copied from the block itself, which grows and moves it.
  b = var_itemtab_put(b, 2, b + 16, 4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(offsets(b, 3), (std::vector<uint32_t>{16, 16, 20, 24}));
  EXPECT_EQ(std::memcmp(b + 16, "wxyzwxyz", 8), 0);
  mem_free(b);
  // Offsets that leave the block or go back are not an item table.
  for (const auto& bad : {std::vector<uint32_t>{16, 16, 40, 40},
                          std::vector<uint32_t>{16, 18, 17, 20}, std::vector<uint32_t>{0}}) {
    MemBlockRef t = table(bad, 20);
    EXPECT_EQ(var_itemtab_put(t, 0, "a", 1), nullptr);
    EXPECT_EQ(var_itemtab_dup(t, 0), nullptr);
    mem_free(t);
  }
}

// The variable store lends what it holds; a copy is the caller's own.
class StoreTest : public ExprTest {
 protected:
  void TearDown() override {
    exvar_thin_reset();
    ExprTest::TearDown();
  }
  static std::string read(int16_t id, int16_t* answer = nullptr) {
    BorrowedValue b;
    int16_t a = exvar_get(0x10001, id, 0, &b);
    if (answer) *answer = a;
    Value own;
    ev_clear_value(&own);
    EXPECT_EQ(b.copy_to(&own), 0);
    return std::to_string(own.type) + ":" + text_of(own);
  }
};

TEST_F(StoreTest, VariablesKeepWhatIsAssigned) {
  const std::string long_text = "a text of more than seven characters";
  struct Case {
    int16_t id;
    Value value;
    std::string read;
  };
  std::vector<Case> cases;
  cases.push_back({1, integer(5), "1:5"});
  cases.push_back({2, str("short"), "0:short"});
  cases.push_back({8192, str(long_text.c_str()), "0:" + long_text});
  cases.push_back({12289, real(2.5), "2:2.5"});
  cases.push_back({8196, integer(3), "1:3"});
  for (Case& c : cases) exvar_set(0x10001, c.id, 0, &c.value);  // taken over
  for (const Case& c : cases) EXPECT_EQ(read(c.id), c.read) << c.id;
  int16_t answer = -1;
  EXPECT_EQ(read(3, &answer), "1:0");  // never set
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(read(16384, &answer), "0:");
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(read(12290, &answer), "0:");
  EXPECT_EQ(answer, 0);
  // Overwriting releases the old text; a constant is copied in.
  static const char kConst[] = "a constant text";
  MemBlockRef block = strl_dup(kConst);
  Value c;
  ASSERT_EQ(ev_set_const_string(&c, reinterpret_cast<const char*>(block)), 1);
  exvar_set(0x10001, 8192, 0, &c);
  mem_free(block);
  EXPECT_EQ(read(8192), std::string("0:") + kConst);
  exvar_set_int(0x10001, 8192, 0, 9);
  EXPECT_EQ(read(8192), "1:9");
  exvar_set_string(0x10001, 4, 0, "text");
  EXPECT_EQ(read(4), "0:text");
  Value removed;
  exvar_remove_stored(8196);
  EXPECT_EQ(exvar_get_stored(8196, &removed), 0);
  // Assignments leave system variables that are not writable alone.
  Value eleven = integer(11);
  EXPECT_EQ(var_assign(0x10001, 8196, 0, &eleven), 12);
  EXPECT_EQ(exvar_get_stored(8196, &removed), 0);
  EXPECT_EQ(var_assign(0x10001, 0, 0, &eleven), 12);
  EXPECT_EQ(var_assign(0x10001, 3, 0, &eleven), 0);
  EXPECT_EQ(read(3), "1:11");
}

// Up to 7 characters a text stays inline; a longer one moves into a record
// that the variable and the value given share, deleted when overwritten.
TEST_F(StoreTest, LongTextsMoveIntoRecordsOfTheirOwn) {
  Value seven = str("1234567"), eight = str("12345678");
  exvar_set(0x10001, 1, 0, &seven);
  exvar_set(0x10001, 2, 0, &eight);
  EXPECT_EQ(ev_get_storage(&seven), STR_INLINE);
  ASSERT_EQ(ev_get_storage(&eight), STR_VARRECORD);
  EXPECT_STREQ(exvar_lock_data(&eight), "12345678");
  BorrowedValue b;
  exvar_get(0x10001, 2, 0, &b);
  EXPECT_EQ(ev_get_storage(&b.view()), STR_VARRECORD);
  Value own;
  ev_clear_value(&own);
  ASSERT_EQ(b.copy_to(&own), 0);
  EXPECT_EQ(ev_get_storage(&own), STR_BLOCK);
  // The variable's own value stored back is copied before the old one goes.
  Value again = b.view();
  exvar_set(0x10001, 2, 0, &again);
  EXPECT_EQ(read(2), "0:12345678");
  EXPECT_STREQ(exvar_lock_data(&eight), "");  // its record was deleted
  exvar_set_int(0x10001, 2, 0, 0);
  EXPECT_STREQ(exvar_lock_data(&again), "");
  EXPECT_EQ(text_of(own), "12345678");
}

TEST_F(StoreTest, AVariableHoldingAListIsItsOwner) {
  Value list;
  ASSERT_NE(listref_create(&list, VT_LIST, 0, nullptr), nullptr);
  int32_t ref = ev_get_int(&list);
  exvar_set(0x10001, 7, 0, &list);
  ListOwner owners[2];
  ASSERT_EQ(listref_owners(ref, owners, 2), 1);
  BorrowedValue b;
  exvar_get(0x10001, 7, 0, &b);
  EXPECT_EQ(b.type(), VT_LIST);
  EXPECT_EQ(ev_get_int(&b.view()), ref);
  exvar_set_int(0x10001, 7, 0, 1);
  EXPECT_EQ(listref_owners(ref, owners, 2), 0);
}

// Variables of the user-records store are found by name before the file's.
TEST_F(StoreTest, CreatedVariablesAreFoundByName) {
  EXPECT_EQ(exvar_new_variable("Saved"), 12289);
  EXPECT_EQ(exvar_new_variable("Other"), 12290);
  EXPECT_EQ(exvar_find_record_var("saved"), 12289);
  EXPECT_EQ(exvar_find_record_var("OTHER"), 12290);
  EXPECT_EQ(exvar_find_record_var("none"), 0);
  EXPECT_EQ(exvar_find_record_var(""), 0);
  exvar_thin_reset();
  EXPECT_EQ(exvar_find_record_var("saved"), 0);
}

}  // namespace
