/*
 * Checks the symbol dictionary, which gives each distinct name a small integer id, counted up from
 * 1 in order of arrival, with 0 for no symbol. Most of the first tests use the shared table
 * through symdict_intern and read names back with name_of; the later ones work on tables of their
 * own. There a table is emptied into two blocks, and these are loaded into a second table, which
 * must end up with the same names under the same ids.
 */
#include "expr/symdict.h"

#include <gtest/gtest.h>

#include <string>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"
#include "core/mem/htab.h"
#include "tests/expr/expr_fixture.h"

namespace {

using pgn_test::ExprTest;

std::string name_of(int32_t id) {
  // Room for the longest name kept, 255 characters, and its end. The "?" would show through if a
  // call reported success without writing.
  char name[300] = "?";
  return symdict_name(id, name, sizeof name) ? name : "<none>";
}

class SymdictTest : public ExprTest {};

TEST_F(SymdictTest, NamesAreInternedCaseBlindAndKeepTheirFirstSpelling) {
  EXPECT_EQ(symdict_intern("Apple", 1), 1);
  EXPECT_EQ(symdict_intern("APPLE", 1), 1);
  EXPECT_EQ(symdict_intern("pear", 1), 2);
  EXPECT_EQ(symdict_intern("Plum", 1), 3);
  EXPECT_EQ(name_of(1), "Apple");
  EXPECT_EQ(name_of(3), "Plum");
  EXPECT_EQ(name_of(4), "<none>");
  EXPECT_EQ(name_of(0), "<none>");
  // Whole names fold accented capitals as the comparison does.
  EXPECT_EQ(symdict_intern("\xC9"
                           "cole",
                           0),
            4);
  // The literal is split because the hex escape would otherwise take in the following C as a
  // further digit.
  EXPECT_EQ(symdict_intern("\xE9"
                           "COLE",
                           0),
            4);
  // Only case is folded, not the accent, so this is a new name.
  EXPECT_EQ(symdict_intern("ecole", 0), 5);
}

// Saved tables were laid out by the case-blind hash of the core: an ASCII
// name must land in the same bucket.
TEST_F(SymdictTest, AsciiNamesKeepTheBucketsOfSavedTables) {
  SymbolTable table;
  symdict_table_ctor(&table);
  ASSERT_EQ(symdict_table_create(&table), 0);
  for (const char* name : {"Apple", "apple", "ZEBRA_9", "x"})
    EXPECT_EQ(htab_hash(&table.hash, name, 0), hash_string_nocase(name) % SYMDICT_BUCKETS) << name;
  symdict_table_dtor(&table);
}

TEST_F(SymdictTest, CutModeEndsTheNameAtTheFirstCharacterOutsideAnIdentifier) {
  struct Case {
    const char* text;
    int16_t cut;
    const char* name;  // null: no symbol
  } cases[] = {
      {"apple pie", 1, "apple"}, {"apple pie", 0, "apple pie"},
      {"9lives", 1, nullptr},    {"9lives", 0, "9lives"},
      {"_a1_b2+c", 1, "_a1_b2"}, {"", 1, nullptr},
      {"", 0, nullptr},          {"#x", 1, nullptr},
      {"\xC9t\xE9", 1, nullptr},  // names are ASCII only
      {"t\xE9te", 1, "t"},       {"\xC9t\xE9", 0, "\xC9t\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // With cut set, "_a1_b2+c" ends at the "+", while "9lives" and "#x" give nothing, because
    // their first character cannot begin an identifier.
    const int32_t id = symdict_intern(c.text, c.cut);
    if (!c.name) {
      EXPECT_EQ(id, 0);
    } else {
      ASSERT_NE(id, 0);
      EXPECT_EQ(name_of(id), c.name);
    }
  }
  EXPECT_EQ(symdict_intern(nullptr, 1), 0);
}

TEST_F(SymdictTest, WithoutTheTableNothingIsInterned) {
  symdict_term();
  EXPECT_EQ(symdict_intern("apple", 1), 0);
  EXPECT_EQ(name_of(1), "<none>");
  EXPECT_EQ(symdict_init(), 0);
  EXPECT_EQ(symdict_init(), 0);  // a second call does nothing
  // The new table starts empty, so ids begin at 1 again.
  EXPECT_EQ(symdict_intern("apple", 1), 1);
}

TEST_F(SymdictTest, NamesAreCutTo255CharactersAndReadBackWithinTheBuffer) {
  const std::string longer(300, 'a');
  const int32_t id = symdict_intern(longer.c_str(), 0);
  EXPECT_EQ(name_of(id), std::string(255, 'a'));
  // Four bytes hold three characters and the end; a shortened name still counts as success.
  char small[4];
  ASSERT_EQ(symdict_name(id, small, sizeof small), 1);
  EXPECT_STREQ(small, "aaa");
}

// A private table, emptied into its two blocks and filled again from them.
class PrivateTableTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    ASSERT_EQ(symdict_table_create(&table_), 0);
    for (const char* name : {"one", "Two", "three"}) symdict_add(&table_, name);
  }
  void TearDown() override {
    symdict_table_dtor(&table_);
    ExprTest::TearDown();
  }
  std::string get(SymbolTable* t, int32_t id) {
    char name[64];
    return symdict_get_name(t, id, name, sizeof name) ? name : "<none>";
  }
  SymbolTable table_;
};

TEST_F(PrivateTableTest, SavedBlocksRestoreEveryNameUnderItsId) {
  MemBlockRef hash = nullptr, text = nullptr;
  int32_t hash_size = 0, text_size = 0;
  symdict_get_state(&table_, &hash, &hash_size, &text, &text_size);
  ASSERT_NE(hash, nullptr);
  ASSERT_NE(text, nullptr);
  // 8 bytes of header, then "one", "Two" and "three", each with its closing zero.
  EXPECT_EQ(text_size, 8 + 4 + 4 + 6);
  // Handing over the blocks empties the table, so its names are gone.
  EXPECT_EQ(symdict_find(&table_, "one"), 0);
  EXPECT_EQ(get(&table_, 1), "<none>");

  // Emptied again: nothing to hand over.
  MemBlockRef none = hash;
  int32_t size = 1;
  symdict_get_state(&table_, &none, &size, &none, &size);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(size, 0);

  SymbolTable other;
  ASSERT_EQ(symdict_table_create(&other), 0);
  // Loading replaces the contents, so this earlier name must vanish.
  symdict_add(&other, "stale");
  ASSERT_EQ(symdict_set_state(&other, hash, hash_size, text), 0);
  EXPECT_EQ(get(&other, 1), "one");
  EXPECT_EQ(get(&other, 2), "Two");
  EXPECT_EQ(symdict_find(&other, "THREE"), 3);
  EXPECT_EQ(symdict_find(&other, "stale"), 0);
  // New ids go on after the highest one restored.
  EXPECT_EQ(symdict_add(&other, "four"), 4);
  // The object is on the stack: with bit 0 clear only its contents are released.
  symdict_table_delete(&other, 0);
}

TEST_F(PrivateTableTest, DamagedBlocksAreRefusedAndStayTheCallers) {
  MemBlockRef hash = nullptr, text = nullptr;
  int32_t hash_size = 0, text_size = 0;
  symdict_get_state(&table_, &hash, &hash_size, &text, &text_size);
  SymbolTable other;
  ASSERT_EQ(symdict_table_create(&other), 0);
  symdict_add(&other, "kept");

  // A pool too short for the offsets the entries hold.
  le32_put(text + 4, 8 + 4);
  // The names start at 8, 12 and 16, so a pool said to end at 12 leaves two of them outside.
  EXPECT_EQ(symdict_set_state(&other, hash, hash_size, text), ERR_FILE_DAMAGED);
  // Each damage is undone before the next, so that every refusal has one cause.
  le32_put(text + 4, static_cast<uint32_t>(text_size));
  // A hash block without its magic.
  hash[0] ^= 0xFF;
  EXPECT_EQ(symdict_set_state(&other, hash, hash_size, text), ERR_FILE_DAMAGED);
  hash[0] ^= 0xFF;
  EXPECT_EQ(symdict_set_state(&other, nullptr, 0, text), ERR_FILE_DAMAGED);
  // A block that must be converted to be read is refused as it was given.
  htab_set_swap([](uint8_t* block, int32_t size) {
    block[HTAB_HEADER_SIZE + 1] ^= 0x5A;  // a spare byte: the block stays sound
    return htab_swap_native(block, size);
  });
  const std::string before(reinterpret_cast<char*>(hash), hash_size);
  le32_put(text + 4, 8 + 4);
  EXPECT_EQ(symdict_set_state(&other, hash, hash_size, text), ERR_FILE_DAMAGED);
  le32_put(text + 4, static_cast<uint32_t>(text_size));
  htab_set_swap(nullptr);
  // The hook changes the block it is given, so a refusal must still leave the caller's bytes
  // exactly as they were.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hash), hash_size), before);
  // Refused loads leave the receiving table as it was.
  EXPECT_EQ(get(&other, 1), "kept");

  ASSERT_EQ(symdict_set_state(&other, hash, hash_size, text), 0);
  EXPECT_EQ(get(&other, 2), "Two");
  symdict_table_delete(&other, 0);
}

TEST_F(PrivateTableTest, DeleteWithBitZeroFreesAHeapTable) {
  auto* heap = new SymbolTable;
  ASSERT_EQ(symdict_table_create(heap), 0);
  symdict_add(heap, "x");
  // Bit 0 also frees the object itself, so no delete may follow.
  heap->ops->destroy(heap, 1);  // no leak under LeakSanitizer
}

}  // namespace
