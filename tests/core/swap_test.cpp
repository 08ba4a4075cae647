/*
 * Checks the conversion of stored data between big-endian order and this machine's little-endian
 * order, from single values up to record kinds and a hash table block. The primitives obey a
 * global switch, and the descriptor-driven ones also a global direction; the SwapOn fixture sets
 * the switch and clears both afterwards, while the plain tests count on conversion being off. The
 * table and chain functions get their direction as an argument instead. Data is converted in place
 * in small byte vectors and compared byte for byte, which also shows that refused input stays as
 * it was.
 */
#include "core/store/swap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/htab.h"
#include "tests/core/block_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What note_item saw: one entry in each vector per item visited, in chain order, so tags[i] and
// lengths[i] belong together.
struct Seen {
  std::vector<uint16_t> tags;
  std::vector<int32_t> lengths;
};

// The length it records is the one in the item's header, without the pad byte: 3 for "abc",
// although the item fills four bytes.
int16_t note_item(uint16_t tag, uint8_t*, int32_t length, int16_t, void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->tags.push_back(tag);
  seen->lengths.push_back(length);
  return 0;
}

// Switches conversion on for one test and off again.
class SwapOn : public ::testing::Test {
 protected:
  // Only the switch is set here; a test that uses descriptors picks the direction itself.
  void SetUp() override { swap_set_active(1); }
  void TearDown() override {
    // Both settings are global and would outlive the test, so the tests that expect conversion to
    // be off need this reset.
    swap_set_active(0);
    swap_set_direction(0);
  }
};

TEST(SwapPrimitives, DoNothingWhileConversionIsOff) {
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes before = data;
  static constexpr uint8_t kDesc[] = {SWAP_WORD, SWAP_LONG, SWAP_BITS16, 4, SWAP_BITS16, 12, 0};
  EXPECT_EQ(swap_word(data.data()), 0);
  EXPECT_EQ(swap_long(data.data()), 0u);
  swap_words(data.data(), 4);
  swap_longs(data.data(), 2);
  // The descriptor is walked even while nothing is converted: 2 for the word, 4 for the long and 2
  // for the bit fields (4 + 12 bits) make 8, so the caller still gets the address behind the
  // structure.
  EXPECT_EQ(swap_struct(data.data(), kDesc), data.data() + 8);
  EXPECT_EQ(data, before);
}

// While conversion is off the data is in this machine's order: lengths,
// counts and tags are read that way, whatever the direction.
TEST(SwapPrimitives, TablesAndChainsReadNativeOrderWhileConversionIsOff) {
  // Tag 5 with length 3 and a pad byte, tag 6 with length 2, then the end tag 0, which has no
  // length: 8 + 6 + 2 = 16 bytes.
  Bytes chain = {5, 0, 3, 0, 'a', 'b', 'c', 0, 6, 0, 2, 0, 1, 2, 0, 0};
  Bytes word_table = {4, 0, 1, 2};
  // The leading size of a word or long table is in bytes and includes itself: here 8 is the size's
  // own four bytes plus one long.
  Bytes long_table = {8, 0, 0, 0, 1, 2, 3, 4};
  Bytes words = {2, 0, 1, 2, 3, 4};
  // The count is the first word alone. Read as a long together with the 9s it would be far more
  // than 8 bytes can hold.
  Bytes longs = {1, 0, 9, 9, 1, 2, 3, 4};
  const Bytes before[] = {chain, word_table, long_table, words, longs};
  Seen seen;
  EXPECT_EQ(swap_item_chain(chain.data(), SWAP_TO_NATIVE, note_item, &seen, 16), ERR_NONE);
  EXPECT_EQ(seen.tags, (std::vector<uint16_t>{5, 6}));
  EXPECT_EQ(seen.lengths, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(swap_word_table(word_table.data(), SWAP_TO_NATIVE, 4), ERR_NONE);
  EXPECT_EQ(swap_long_table(long_table.data(), SWAP_TO_NATIVE, 8), ERR_NONE);
  EXPECT_EQ(swap_counted_words(words.data(), SWAP_TO_NATIVE, 6), ERR_NONE);
  EXPECT_EQ(swap_counted_longs(longs.data(), SWAP_TO_NATIVE, 8), ERR_NONE);
  const Bytes after[] = {chain, word_table, long_table, words, longs};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i], before[i]) << i;
}

// These helpers ignore the switch, which is off here, and reverse every time they are called.
TEST(SwapPrimitives, UnconditionalHelpersReverse) {
  EXPECT_EQ(swap_bytes16(0x1234), 0x3412);
  EXPECT_EQ(swap_bytes32(0x12345678u), 0x78563412u);
  Bytes real = {1, 2, 3, 4, 5, 6, 7, 8};
  swap_real(real.data());
  EXPECT_EQ(real, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  Bytes words = {1, 2, 3, 4};
  // The count is in words, not bytes: 2 covers all four bytes.
  swap_bytes16_n(words.data(), 2);
  EXPECT_EQ(words, (Bytes{2, 1, 4, 3}));
}

TEST_F(SwapOn, BitFieldWordsRepackInBothDirections) {
  static constexpr uint8_t kRun[] = {SWAP_BITS16, 4, SWAP_BITS16, 12, SWAP_WORD, 0};
  Bytes word = {0x12, 0x34};  // big-endian 0x1234: first field 1, second 0x234
  swap_set_direction(SWAP_TO_NATIVE);
  // The run ends at the first code of another sort, so the result points at SWAP_WORD, behind two
  // pairs of code and width.
  EXPECT_EQ(swap_bits16(word.data(), kRun), kRun + 4);
  // Big-endian fields start at the high bits, native ones at the low bits: 1 | 0x234 << 4 =
  // 0x2341. Reversing the bytes alone would give 0x1234 and mix up the fields.
  EXPECT_EQ(le16_get(word.data()), 0x2341);
  swap_set_direction(SWAP_TO_BIG_ENDIAN);
  swap_bits16(word.data(), kRun);
  EXPECT_EQ(word, (Bytes{0x12, 0x34}));

  static constexpr uint8_t kRun32[] = {SWAP_BITS32, 1, SWAP_BITS32, 7, SWAP_BITS32, 24, 0};
  Bytes value = {0x80 | 0x05, 0x00, 0x00, 0x09};  // fields 1, 5, 9
  swap_set_direction(SWAP_TO_NATIVE);
  EXPECT_EQ(swap_bits32(value.data(), kRun32), kRun32 + 6);
  // The widths 1, 7 and 24 put the fields at bits 0, 1 and 8: 1 + 10 + 0x900 = 0x90B.
  EXPECT_EQ(le32_get(value.data()), 1u | 5u << 1 | 9u << 8);
  swap_set_direction(SWAP_TO_BIG_ENDIAN);
  swap_bits32(value.data(), kRun32);
  EXPECT_EQ(value, (Bytes{0x85, 0x00, 0x00, 0x09}));
}

TEST_F(SwapOn, ZeroBitFieldWordStaysZeroAndSkipsItsRun) {
  static constexpr uint8_t kRun[] = {SWAP_BITS16, 9, SWAP_BITS16, 7, SWAP_WORD, 0};
  Bytes data = {0, 0, 0x12, 0x34};
  swap_set_direction(SWAP_TO_NATIVE);
  // A zero word looks the same in both packings, but its two pairs in the descriptor must still be
  // passed. Otherwise SWAP_WORD would not be reached for bytes 2 and 3.
  EXPECT_EQ(swap_struct(data.data(), kRun), data.data() + 4);
  EXPECT_EQ(data, (Bytes{0, 0, 0x34, 0x12}));
}

TEST_F(SwapOn, InterpreterWalksEveryCodeAndStopsAtAnUnknownOne) {
  // 99 is no known code and ends the walk like the final 0, so the SWAP_WORD behind it is not
  // applied and bytes 20 and 21 keep their order.
  static constexpr uint8_t kDesc[] = {SWAP_SKIP, 2,  SWAP_WORD, SWAP_LONG_PAIR,
                                      SWAP_REAL, 99, SWAP_WORD, 0};
  Bytes data(22);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(swap_by_desc(kDesc, data.data()), data.data() + 20);
  EXPECT_EQ(data,
            (Bytes{0, 1, 3, 2, 7, 6, 5, 4, 11, 10, 9, 8, 19, 18, 17, 16, 15, 14, 13, 12, 20, 21}));
  // 2 skipped + 2 + 8 for the pair + 8 for the real.
  EXPECT_EQ(swap_desc_size(kDesc), 20);
  // Bounded: a structure that would pass the end converts nothing.
  Bytes shorter(10, 0xAB);
  EXPECT_EQ(swap_struct_within(shorter.data(), shorter.data() + 10, kDesc), nullptr);
  EXPECT_EQ(shorter, Bytes(10, 0xAB));
}

TEST_F(SwapOn, CountedTablesAreBoundedByTheRecord) {
  Bytes words = {0x00, 0x02, 0x11, 0x22, 0x33, 0x44};  // count 2
  EXPECT_EQ(swap_counted_words(words.data(), SWAP_TO_NATIVE, 6), ERR_NONE);
  EXPECT_EQ(words, (Bytes{0x02, 0x00, 0x22, 0x11, 0x44, 0x33}));
  // Three words and the count need 8 bytes and the record has 6. The count itself must also stay
  // unreversed.
  Bytes too_many = {0x00, 0x03, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(swap_counted_words(too_many.data(), SWAP_TO_NATIVE, 6), ERR_FILE_DAMAGED);
  EXPECT_EQ(too_many, (Bytes{0x00, 0x03, 0x11, 0x22, 0x33, 0x44}));
  Bytes table = {0, 0, 0, 12, 0, 0, 0, 1};  // says 12 bytes, has 8
  EXPECT_EQ(swap_long_table(table.data(), SWAP_TO_NATIVE, 8), ERR_FILE_DAMAGED);
}

TEST_F(SwapOn, ItemChainConvertsHeadersAndPadsOddLengths) {
  // Big-endian: tag 5 length 3 (padded), tag 6 length 2, tag 0.
  Bytes chain = {0, 5, 0, 3, 'a', 'b', 'c', 0, 0, 6, 0, 2, 1, 2, 0, 0};
  Seen seen;
  EXPECT_EQ(swap_item_chain(chain.data(), SWAP_TO_NATIVE, note_item, &seen, 16), ERR_NONE);
  EXPECT_EQ(seen.tags, (std::vector<uint16_t>{5, 6}));
  EXPECT_EQ(seen.lengths, (std::vector<int32_t>{3, 2}));
  // Only tags and lengths are reversed; the contents of an item are left to the callback, and
  // note_item does not touch them.
  EXPECT_EQ(chain, (Bytes{5, 0, 3, 0, 'a', 'b', 'c', 0, 6, 0, 2, 0, 1, 2, 0, 0}));
  // And back, reading each header before it is reversed.
  seen = {};
  // The chain is in native order now, yet the callback must get the same tags and lengths as
  // before.
  EXPECT_EQ(swap_item_chain(chain.data(), SWAP_TO_BIG_ENDIAN, note_item, &seen, 16), ERR_NONE);
  EXPECT_EQ(seen.tags, (std::vector<uint16_t>{5, 6}));
  EXPECT_EQ(chain[1], 5);
}

TEST_F(SwapOn, ItemChainPastTheRecordIsRefusedBeforeTheItemIsConverted) {
  // The second item says 8 bytes where 2 are left.
  Bytes chain = {0, 5, 0, 2, 1, 2, 0, 6, 0, 8, 3, 4};
  Seen seen;
  EXPECT_EQ(swap_item_chain(chain.data(), SWAP_TO_NATIVE, note_item, &seen, 12), ERR_FILE_DAMAGED);
  EXPECT_EQ(seen.tags, (std::vector<uint16_t>{5}));
  // The first item fills six bytes and has already been visited, so only the bytes from the second
  // header on are expected unchanged.
  EXPECT_EQ((Bytes(chain.begin() + 6, chain.end())), (Bytes{0, 6, 0, 8, 3, 4}));
  // A header cut in half.
  Bytes cut = {0, 5, 0, 0, 0, 7, 0};
  EXPECT_EQ(swap_item_chain(cut.data(), SWAP_TO_NATIVE, nullptr, nullptr, 7), ERR_FILE_DAMAGED);
  // The last item of odd length without its pad byte (and no end tag).
  Bytes unpadded = {0, 5, 0, 3, 'a', 'b', 'c'};
  // Header and text are 7 bytes and fit, but with the pad byte the item needs 8. No callback is
  // needed for a chain to be checked.
  EXPECT_EQ(swap_item_chain(unpadded.data(), SWAP_TO_NATIVE, nullptr, nullptr, 7),
            ERR_FILE_DAMAGED);
  EXPECT_EQ(unpadded, (Bytes{0, 5, 0, 3, 'a', 'b', 'c'}));
}

// Descriptors may come from outside: a bit-field run with a width of 0
// converts nothing, and a run never holds more widths than its bits.
TEST_F(SwapOn, BitFieldRunsWithAWidthOfZeroAreRefused) {
  static constexpr uint8_t kZero16[] = {SWAP_BITS16, 4, SWAP_BITS16, 0, SWAP_BITS16, 12, 0};
  static constexpr uint8_t kZero32[] = {SWAP_WORD, SWAP_BITS32, 0, 0};
  Bytes data = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  const Bytes before = data;
  swap_set_direction(SWAP_TO_NATIVE);
  EXPECT_EQ(swap_bits16(data.data(), kZero16), nullptr);
  EXPECT_EQ(swap_bits32(data.data(), kZero32 + 1), nullptr);
  // The word in front of the bad run is valid, but it is not converted either: the descriptor is
  // checked before the first byte changes.
  EXPECT_EQ(swap_struct_within(data.data(), data.data() + 6, kZero32), nullptr);
  EXPECT_EQ(data, before);
  EXPECT_EQ(swap_desc_size(kZero16), -1);
  EXPECT_EQ(swap_desc_size(kZero32), -1);
  std::vector<uint8_t> ones;
  for (int i = 0; i < 40; ++i) ones.insert(ones.end(), {SWAP_BITS16, 1});
  ones.insert(ones.end(), {SWAP_WORD, 0});
  // Sixteen widths of 1 fill a word, so the run stops after 16 pairs, 32 descriptor bytes,
  // although more SWAP_BITS16 codes follow.
  EXPECT_EQ(swap_bits16(data.data(), ones.data()), ones.data() + 32);
  // Forty bits are split into runs of 16, 16 and 8, three words in all, and the closing SWAP_WORD
  // adds 2.
  EXPECT_EQ(swap_desc_size(ones.data()), 2 * 3 + 2);
}

TEST(SwapRecord, KindsWithoutConverterOrRefused) {
  Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  RecordLoadState state{};
  state.data = data.data();
  state.size = 8;
  struct Case {
    int16_t kind;
    int16_t result;
  };
  // A kind with nothing to convert is a success that leaves the data alone; a negative kind and
  // the refused kind 50 are errors and leave it alone too.
  for (Case c : {Case{-1, ERR_GENERAL}, Case{0, 0}, Case{43, 0}, Case{49, 0}, Case{63, 0},
                 Case{50, ERR_REFUSED_KIND}, Case{55, 0}, Case{62, 0}}) {
    state.type = c.kind;
    EXPECT_EQ(swap_record(&state, SWAP_TO_NATIVE), c.result) << c.kind;
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8})) << c.kind;
  }
  EXPECT_EQ(swap_is_active(), 0);
}

TEST(SwapRecord, FixedKindConvertersCheckTheirKind) {
  Bytes data(1212);
  RecordLoadState state{};
  state.data = data.data();
  state.size = 1212;
  state.type = 2;
  for (int16_t kind = 1; kind <= 10; ++kind) {
    // A converter compares state.type with its own kind, so with type 2 just one of the ten
    // accepts the record.
    EXPECT_EQ(swap_kind_converter(kind)(&state, 1), kind == 2 ? 0 : ERR_GENERAL) << kind;
  }
}

// The listed kinds differ only in bit 0x4000. The values lie on both sides of where it changes: -2
// and -1, 0 and 1, 42 and 45, 62 and 63.
TEST(SwapRecord, KindFlags) {
  EXPECT_EQ(swap_kind_flags(1), 0x4001);
  EXPECT_EQ(swap_kind_flags(42), 0x4001);
  EXPECT_EQ(swap_kind_flags(50), 0x4001);
  EXPECT_EQ(swap_kind_flags(62), 0x4001);
  EXPECT_EQ(swap_kind_flags(-2), 0x4001);
  EXPECT_EQ(swap_kind_flags(-3), 0x4001);
  EXPECT_EQ(swap_kind_flags(-1), 1);
  EXPECT_EQ(swap_kind_flags(0), 1);
  EXPECT_EQ(swap_kind_flags(45), 1);
  EXPECT_EQ(swap_kind_flags(63), 1);
}

// A table written on the other platform converts to the block this machine
// writes, and the table takes it over.
class SwapHtab : public BlockTest {};

TEST_F(SwapHtab, ForeignTableConvertsAndAttaches) {
  HashTable table;
  htab_construct(&table, 4, 256, nullptr, nullptr);
  int32_t index = 0;
  // Four different bytes in each value, so that a wrong order cannot go unnoticed.
  int32_t v1 = 0x01020304, v2 = 0x0A0B0C0D;
  ASSERT_EQ(htab_add(&table, "alpha", &v1, 1, &index), 0);
  ASSERT_EQ(htab_add(&table, "beta", &v2, 1, &index), 0);
  MemBlockRef block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(htab_detach(&table, &block, &size), 1);
  Bytes native(block, block + size);
  // The other platform's bytes: every number of the layout reversed.
  int32_t capacity = static_cast<int32_t>(le32_get(block + 8));
  // The header is six longs, 24 bytes. The capacity had to be read before this, while it was still
  // in native order.
  swap_bytes32_n(block, 6);
  // An entry is 18 bytes: two that stay as they are, then four longs.
  for (int32_t i = 0; i < capacity; ++i) swap_bytes32_n(block + 24 + i * 18 + 2, 4);
  EXPECT_EQ(swap_htab_block(block, size), ERR_NONE);
  EXPECT_EQ(Bytes(block, block + size), native);
  // A native block is left alone; a damaged one refused.
  EXPECT_EQ(swap_htab_block(block, size), ERR_NONE);
  // Bytes that are all alike read the same in either order, so neither reading can give a valid
  // header.
  Bytes wrong(24, 0x55);
  EXPECT_EQ(swap_htab_block(wrong.data(), 24), ERR_FILE_DAMAGED);

  swap_bytes32_n(block, 6);
  for (int32_t i = 0; i < capacity; ++i) swap_bytes32_n(block + 24 + i * 18 + 2, 4);
  // The hook is global and lets htab_attach convert a foreign block by itself; it is taken out
  // again at the end of the test.
  htab_set_swap(swap_htab_block);
  // Refused by a table of another value size: handed back as it came.
  Bytes foreign(block, block + size);
  HashTable other;
  htab_construct(&other, 2, 256, nullptr, nullptr);
  // The value size is 2 here but 4 in the block. The block must come back in foreign order, so
  // that a fitting table can still attach it.
  EXPECT_EQ(htab_attach(&other, block), 0);
  EXPECT_EQ(Bytes(block, block + size), foreign);
  htab_destroy(&other);
  htab_construct(&table, 4, 256, nullptr, nullptr);
  EXPECT_EQ(htab_attach(&table, block), 1);
  int32_t found = 0, value = 0;
  ASSERT_EQ(htab_find(&table, "beta", 1, &found), 1);
  ASSERT_EQ(htab_get_value(&table, found, &value), 1);
  EXPECT_EQ(value, v2);
  htab_destroy(&table);
  htab_set_swap(nullptr);
}

}  // namespace
