/*
 * Tests a list of tagged byte items kept in one memory block: building, changing, reading, walking
 * and validating it, along with its size limits and out-of-memory paths. encode writes the
 * expected byte form by hand, group_of turns such bytes into a live group, and bytes_of reads a
 * group back, so many checks compare whole byte images and catch a wrong pad byte, order or end
 * word. The fixture compares the count of global blocks before and after a test, so a test must
 * free what it creates. Allocation failures are armed just before the call they are meant for,
 * after the setup has allocated.
 */
#include "core/mem/mg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/err.h"
#include "win/kernel/global.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tags 5 (3 bytes, one pad byte) and 9 (4 bytes): 2 + (4 + 4) + (4 + 4).
const uint8_t kTwoItems[] = {
    0x05, 0x00,              // tag 5
    0x03, 0x00,              // length 3
    'a',  'b',  'c',  0x00,  // data, pad byte
    0x09, 0x00,              // tag 9
    0x04, 0x00,              // length 4
    0x01, 0x02, 0x03, 0x04,  // data
    0x00, 0x00,              // end
};

// mg_size counts the end word too, so the copy of an empty group is two bytes, not none.
Bytes bytes_of(MemBlockRef group) { return Bytes(group, group + mg_size(group)); }

// The stored form of items given as (tag, data) pairs.
Bytes encode(const std::vector<std::pair<uint16_t, std::string>>& items) {
  // Tag and length are written low byte first, and the length leaves out the pad byte: tag 2 with
  // "bbb" becomes 02 00 03 00 'b' 'b' 'b' 00. Items given here must not be empty, since a stored
  // length of 0 counts as damage, and a length must fit in 16 bits.
  Bytes out;
  for (const auto& [tag, data] : items) {
    out.insert(out.end(),
               {uint8_t(tag), uint8_t(tag >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)});
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
  }
  out.insert(out.end(), {0, 0});
  return out;
}

MemBlockRef group_of(const Bytes& bytes) {
  // mg_attach returns the same block rather than a copy, so one mg_free releases everything. The
  // bytes must form a valid group, because the error is not asked for and a refusal shows only as
  // a null result.
  MemBlockRef block = mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  return mg_attach(block, nullptr);
}

// Leak check shared by the tests. The count is compared with its value at the start, not with
// zero, so blocks that existed earlier do not matter.
class MgTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_before_ = win::global_block_count(); }
  void TearDown() override {
    // Disarms a failure that a test armed and left behind, so that it cannot hit an allocation of
    // the next test.
    win::global_fail_nth(0);
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
};

TEST_F(MgTest, StoredLayoutRoundTrips) {
  MemBlockRef built = mg_create();
  ASSERT_EQ(mg_size(built), mg_empty_size());
  ASSERT_EQ(mg_set(built, 5, "abc", 3), 1);
  const uint8_t four[] = {1, 2, 3, 4};
  ASSERT_EQ(mg_set(built, 9, four, 4), 1);
  EXPECT_EQ(bytes_of(built), Bytes(std::begin(kTwoItems), std::end(kTwoItems)));
  EXPECT_EQ(mem_size(built), 18);
  mg_free(built);

  // Starts at a value other than the expected one, so the check proves that mg_attach writes the
  // error on success as well.
  int16_t error = -1;
  MemBlockRef stored = mem_dup_bytes(kTwoItems, sizeof kTwoItems);
  MemBlockRef group = mg_attach(stored, &error);
  ASSERT_EQ(group, stored);
  EXPECT_EQ(error, ERR_NONE);
  EXPECT_EQ(mg_size(group), 18);
  EXPECT_EQ(mg_is_empty(group), 0);
  EXPECT_EQ(mg_item_length(group, 5), 3);
  EXPECT_EQ(mg_item_length(group, 9), 4);
  // mg_find points at the item's tag, not its data. The item before it takes 4 + 3 + 1 = 8 bytes,
  // and the end word follows the second item at 8 + 4 + 4 = 16.
  EXPECT_EQ(mg_find(group, 9), group + 8);
  EXPECT_EQ(mg_end(group), group + 16);
  uint8_t buf[4];
  ASSERT_EQ(mg_get(group, 9, buf, sizeof buf), 4);
  EXPECT_EQ(Bytes(buf, buf + 4), Bytes({1, 2, 3, 4}));
  ASSERT_EQ(mg_get(group, 5, buf, sizeof buf), 3);
  // The fourth byte still held 4 from the previous read, so the 0 shows that mg_get clears the
  // rest of the buffer.
  EXPECT_EQ(Bytes(buf, buf + 4), Bytes({'a', 'b', 'c', 0}));
  mg_free(group);
}

TEST_F(MgTest, TheGroupSizeLimitAndTheLengthLimitRefuse) {
  struct Case {
    uint16_t length;
    int16_t result;
    int32_t size;
  };
  Bytes data(65499, 0x5A);
  // The limit applies to the padded size. 65,496 bytes give 4 + 65,496 + 2 = 65,502 and fit;
  // 65,497 is padded to 65,498 and gives 65,504, the same as 65,498 itself, so both are refused. A
  // refusal leaves the empty group of two bytes.
  for (const Case& c :
       {Case{65496, 1, 65502}, Case{65497, 0, 2}, Case{65498, 0, 2}, Case{65499, 0, 2}}) {
    SCOPED_TRACE(c.length);
    MemBlockRef group = mg_create();
    EXPECT_EQ(mg_set(group, 7, data.data(), c.length), c.result);
    EXPECT_EQ(mg_size(group), c.size);
    EXPECT_EQ(mem_size(group), c.size);
    mg_free(group);
  }
  // Also a replacement that would pass the limit.
  MemBlockRef group = mg_create();
  // The two items bring the group to 2 + 60,004 + 5,004 = 65,010 bytes. A replacement is judged by
  // the size after the old item is gone: 60,492 bytes give 2 + 60,496 + 5,004 = 65,502.
  ASSERT_EQ(mg_set(group, 1, data.data(), 60000), 1);
  ASSERT_EQ(mg_set(group, 2, data.data(), 5000), 1);
  EXPECT_EQ(mg_set(group, 1, data.data(), 60493), 0);  // would be 65,504 bytes
  EXPECT_EQ(mg_size(group), 65010);
  EXPECT_EQ(mg_set(group, 1, data.data(), 60492), 1);
  EXPECT_EQ(mg_size(group), 65502);
  mg_free(group);
}

TEST_F(MgTest, ChangesKeepTheOrderAndMoveLaterItems) {
  using Items = std::vector<std::pair<uint16_t, std::string>>;
  const Items start = {{1, "aa"}, {2, "bbb"}, {3, "c"}};
  struct Case {
    const char* what;
    uint16_t tag;
    std::string data;  // empty: length 0
    Items after;
  };
  const Case cases[] = {
      {"same padded size", 2, "wxyz", {{1, "aa"}, {2, "wxyz"}, {3, "c"}}},
      {"grow in the middle", 2, "vwxyz", {{1, "aa"}, {2, "vwxyz"}, {3, "c"}}},
      {"shrink in the middle", 2, "q", {{1, "aa"}, {2, "q"}, {3, "c"}}},
      {"grow the first", 1, "12345678", {{1, "12345678"}, {2, "bbb"}, {3, "c"}}},
      {"replace the last", 3, "zzz", {{1, "aa"}, {2, "bbb"}, {3, "zzz"}}},
      {"add at the end", 4, "new", {{1, "aa"}, {2, "bbb"}, {3, "c"}, {4, "new"}}},
      {"length 0 removes the first", 1, "", {{2, "bbb"}, {3, "c"}}},
      {"length 0 removes the middle", 2, "", {{1, "aa"}, {3, "c"}}},
      {"length 0 removes the last", 3, "", {{1, "aa"}, {2, "bbb"}}},
      {"length 0 of an absent tag", 8, "", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemBlockRef group = group_of(encode(start));
    MemBlockRef before = group;
    EXPECT_EQ(mg_set_var(&group, c.tag, c.data.data(), static_cast<uint16_t>(c.data.size())), 1);
    // The _var form takes the address of the reference, yet the reference stays the same even when
    // the group grows, so other holders of it remain valid.
    EXPECT_EQ(group, before);
    EXPECT_EQ(bytes_of(group), encode(c.after));
    // The block is resized with the group, so removing or shrinking an item leaves no slack behind
    // the end word.
    EXPECT_EQ(mem_size(group), mg_size(group));
    mg_free(group);
  }

  MemBlockRef group = group_of(encode(start));
  EXPECT_EQ(mg_remove(group, 2), 1);
  // Removing an absent tag reports 0, while setting an absent tag to length 0 in the table above
  // reports 1.
  EXPECT_EQ(mg_remove_var(&group, 2), 0);
  EXPECT_EQ(mg_set_text(group, 9, "hi"), 1);
  // Text is stored with its NUL, so "hi" takes three bytes, but empty text removes the item
  // instead of storing a lone NUL.
  EXPECT_EQ(mg_set_text_var(&group, 1, ""), 1);
  EXPECT_EQ(bytes_of(group), encode({{3, "c"}, {9, std::string("hi\0", 3)}}));
  EXPECT_EQ(mg_remove(group, 3), 1);
  EXPECT_EQ(mg_remove(group, 9), 1);
  EXPECT_EQ(mg_is_empty(group), 1);
  EXPECT_EQ(mem_size(group), 2);
  mg_free(group);
}

TEST_F(MgTest, RefusedAndFailedChangesLeaveTheGroupAsItWas) {
  const Bytes start = encode({{1, "aa"}, {2, "bbb"}});
  struct Case {
    const char* what;
    uint16_t tag;
    uint16_t length;
    uint32_t fail_nth;
  };
  Bytes data(65499, 'x');
  // fail_nth 0 injects nothing, so the first two cases are refused on their arguments alone.
  // Length 0xFFFF is a marker, not a length: it selects two bytes of the group's own item 1 as the
  // source. The item keeps its size there, so the allocation that fails is the one for a copy of
  // the source.
  for (const Case& c : {Case{"tag 0", 0, 4, 0}, Case{"too long", 5, 65499, 0},
                        Case{"no memory to add", 5, 4, 1}, Case{"no memory to grow", 1, 40, 1},
                        Case{"no memory for a copy of own bytes", 1, 0xFFFF, 1}}) {
    SCOPED_TRACE(c.what);
    MemBlockRef group = group_of(start);
    win::global_fail_nth(c.fail_nth);
    const void* source = c.length == 0xFFFF ? group + 4 : data.data();
    uint16_t length = c.length == 0xFFFF ? 2 : c.length;
    EXPECT_EQ(mg_set(group, c.tag, source, length), 0);
    win::global_fail_nth(0);
    EXPECT_EQ(bytes_of(group), start);
    mg_free(group);
  }
}

TEST_F(MgTest, DataMayComeFromTheGroupItself) {
  // Item 1 grows from 2 to 6 data bytes, so item 2's data moves from offset 10 to 14. Without a
  // copy taken first, the source pointer would then refer to the wrong bytes.
  MemBlockRef group = group_of(encode({{1, "ab"}, {2, "cdefgh"}, {3, "ij"}}));
  // Item 1 grows with item 2's bytes, which move up while it grows.
  ASSERT_EQ(mg_set(group, 1, mg_find(group, 2) + 4, 6), 1);
  ASSERT_EQ(mg_set(group, 4, mg_find(group, 3) + 4, 2), 1);
  EXPECT_EQ(bytes_of(group), encode({{1, "cdefgh"}, {2, "cdefgh"}, {3, "ij"}, {4, "ij"}}));
  mg_free(group);
}

TEST_F(MgTest, GetCopiesWholeItemsOnly) {
  MemBlockRef group = group_of(encode({{3, "wxyz"}}));
  struct Case {
    uint16_t tag, size, result;
    Bytes buffer;
  };
  // An item that does not fit yields 0 and a zeroed buffer, never a part of it. The 0xEE fill
  // makes an untouched byte visible.
  for (const Case& c :
       {Case{3, 6, 4, {'w', 'x', 'y', 'z', 0, 0}}, Case{3, 4, 4, {'w', 'x', 'y', 'z'}},
        Case{3, 3, 0, {0, 0, 0}}, Case{8, 3, 0, {0, 0, 0}}}) {
    SCOPED_TRACE(testing::Message() << c.tag << " into " << c.size);
    Bytes buffer(c.size, 0xEE);
    EXPECT_EQ(mg_get(group, c.tag, buffer.data(), c.size), c.result);
    EXPECT_EQ(buffer, c.buffer);
  }
  mg_free(group);
}

TEST_F(MgTest, GetTextPutsANulInPlaceOfTheLastByteCopied) {
  MemBlockRef group = group_of(encode({{1, std::string("abc\0", 4)}, {2, "abc"}}));
  struct Case {
    uint16_t tag, size, result;
    std::string text;
  };
  // The NUL overwrites the last byte copied instead of following it. With size 3, "abc" is copied
  // and becomes "ab"; with size 10, the four stored bytes end in a NUL anyway and "abc" survives.
  // Item 2 was stored without a NUL, so it loses its 'c' even though the buffer has room.
  for (const Case& c : {Case{1, 3, 2, "ab"}, Case{1, 4, 3, "abc"}, Case{1, 10, 3, "abc"},
                        Case{1, 1, 0, ""}, Case{2, 10, 2, "ab"}, Case{7, 10, 0, ""}}) {
    SCOPED_TRACE(testing::Message() << c.tag << " into " << c.size);
    char buffer[10];
    std::memset(buffer, 'Q', sizeof buffer);
    EXPECT_EQ(mg_get_text(group, c.tag, buffer, c.size), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
  }
  mg_free(group);
}

TEST_F(MgTest, GetCopyTellsAbsentFromOutOfMemory) {
  MemBlockRef group = group_of(encode({{2, "hello"}}));
  int16_t error = -1;
  // Both outcomes return null; the error alone tells an absent item (ERR_NONE) from a failed
  // allocation (ERR_NO_MEMORY).
  EXPECT_EQ(mg_get_copy(group, 3, &error), nullptr);
  EXPECT_EQ(error, ERR_NONE);
  MemBlockRef copy = mg_get_copy(group, 2, &error);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(error, ERR_NONE);
  EXPECT_EQ(Bytes(copy, copy + mem_size(copy)), Bytes({'h', 'e', 'l', 'l', 'o'}));
  mem_free(copy);
  win::global_fail_nth(1);
  EXPECT_EQ(mg_get_copy(group, 2, &error), nullptr);
  EXPECT_EQ(error, ERR_NO_MEMORY);
  mg_free(group);
}

TEST_F(MgTest, SetFromBlockRefusesDiscardedAndShortBlocks) {
  MemBlockRef group = group_of(encode({{1, "aa"}}));
  MemBlockRef block = mem_dup_bytes("data", 4);
  EXPECT_EQ(mg_set_from_block(group, 2, block, 5), 0);
  EXPECT_EQ(mg_set_from_block_var(&group, 2, block, 4), 1);
  EXPECT_EQ(bytes_of(group), encode({{1, "aa"}, {2, "data"}}));
  // A null block removes the item, whatever length is passed.
  EXPECT_EQ(mg_set_from_block(group, 1, nullptr, 4), 1);
  EXPECT_EQ(bytes_of(group), encode({{2, "data"}}));
  // A pointer into the block counts only the bytes from it to the end.
  EXPECT_EQ(mg_set_from_block(group, 4, block + 1, 4), 0);
  EXPECT_EQ(mg_set_from_block(group, 4, block + 3, 2), 0);
  EXPECT_EQ(bytes_of(group), encode({{2, "data"}}));
  EXPECT_EQ(mg_set_from_block(group, 4, block + 1, 3), 1);
  EXPECT_EQ(mg_set_from_block(group, 5, block + 3, 1), 1);
  EXPECT_EQ(bytes_of(group), encode({{2, "data"}, {4, "ata"}, {5, "a"}}));
  // One past the last byte leaves nothing to copy, so even length 1 is refused.
  EXPECT_EQ(mg_set_from_block(group, 5, block + 4, 1), 0);
  mem_set_discardable(block, 1);
  // Discarding drops the contents but the handle stays, so the block still has to be freed below.
  ASSERT_TRUE(win::global_discard(win::GlobalHandle(block)));
  EXPECT_EQ(mg_set_from_block(group, 3, block, 1), 0);
  EXPECT_EQ(bytes_of(group), encode({{2, "data"}, {4, "ata"}, {5, "a"}}));
  mem_free(block);
  mg_free(group);
}

// Record and instructions for record_visit. 0 in stop_at or change means no item, as tag 0 cannot
// be stored.
struct Visits {
  std::vector<uint16_t> tags;
  uint16_t stop_at = 0;
  uint16_t change = 0;  // the tag whose data is changed
};

// Returning 0 ends the walk at this item. The last data byte is written without a length check
// because a valid group has no item of length 0.
int16_t record_visit(uint16_t tag, uint8_t* data, uint16_t length, void* context,
                     int16_t* changed) {
  auto* v = static_cast<Visits*>(context);
  v->tags.push_back(tag);
  if (tag == v->change) {
    data[length - 1] = '!';
    *changed = 1;
  }
  return tag == v->stop_at ? 0 : 1;
}

TEST_F(MgTest, ForEachStopsWhereTheVisitSaysAndReportsChanges) {
  struct Case {
    uint16_t stop_at, change, result;
    std::vector<uint16_t> tags;
    int16_t changed;
  };
  // The result is the tag where the walk stopped, or 0 when it ran to the end. In the last case it
  // stops at tag 4 before reaching tag 2, so nothing is changed.
  for (const Case& c : {Case{0, 0, 0, {4, 2, 9}, 0}, Case{2, 0, 2, {4, 2}, 0},
                        Case{9, 2, 9, {4, 2, 9}, 1}, Case{4, 2, 4, {4}, 0}}) {
    SCOPED_TRACE(testing::Message() << "stop " << c.stop_at << " change " << c.change);
    MemBlockRef group = group_of(encode({{4, "ab"}, {2, "cde"}, {9, "f"}}));
    Visits v{{}, c.stop_at, c.change};
    int16_t changed = -1;
    EXPECT_EQ(mg_for_each(group, record_visit, &v, &changed), c.result);
    EXPECT_EQ(v.tags, c.tags);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(mg_item_length(group, 2), 3);
    // Offset 6 is the 4-byte header plus index 2, the last byte of "cde".
    EXPECT_EQ(mg_find(group, 2)[6], c.changed ? '!' : 'e');
    mg_free(group);
  }
}

// A stored group may be bigger than the limit of changes; data ending past
// its first 64 KB is lent out as a copy.
TEST_F(MgTest, ItemsBeyondTheFirst64KAreLentAsCopies) {
  // Sizes are 2 + 65,004 + 4,004 = 69,010. Item 2's data runs from offset 65,008 to 69,008 and so
  // crosses 65,536, while item 1 ends before it and is lent in place.
  MemBlockRef group = group_of(encode({{1, std::string(65000, 'a')}, {2, std::string(4000, 'b')}}));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(mg_size(group), 69010);
  uint16_t length = 0;
  EXPECT_EQ(mg_lock_item(group, 1, &length), group + 4);
  EXPECT_EQ(length, 65000);
  mg_unlock_item(group, 1, 1, group + 4);

  uint8_t* copy = mg_lock_item(group, 2, &length);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(length, 4000);
  EXPECT_NE(copy, mg_find(group, 2) + 4);
  copy[0] = 'X';
  // The third argument says whether the data was changed: with 0 the copy is dropped, with 1 it is
  // written back into the group. The unlock is needed either way, or the copy would count as a
  // leaked block.
  mg_unlock_item(group, 2, 0, copy);
  EXPECT_EQ(mg_find(group, 2)[4], 'b');
  copy = mg_lock_item(group, 2, &length);
  copy[0] = 'Y';
  mg_unlock_item(group, 2, 1, copy);
  EXPECT_EQ(mg_find(group, 2)[4], 'Y');

  Visits v{{}, 0, 2};
  int16_t changed = 0;
  EXPECT_EQ(mg_for_each(group, record_visit, &v, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(mg_find(group, 2)[4 + 3999], '!');
  win::global_fail_nth(1);
  EXPECT_EQ(mg_lock_item(group, 2, &length), nullptr);
  EXPECT_EQ(length, 0);
  win::global_fail_nth(1);
  v = Visits{};
  // Item 2 cannot be lent without memory, so the walk stops there and returns its tag without
  // calling the visit for it.
  EXPECT_EQ(mg_for_each(group, record_visit, &v, nullptr), 2);
  EXPECT_EQ(v.tags, std::vector<uint16_t>({1}));

  // Changes that leave it past the limit are refused; one that brings it
  // under is made.
  EXPECT_EQ(mg_set(group, 3, "z", 1), 0);
  EXPECT_EQ(mg_remove(group, 2), 1);
  EXPECT_EQ(mg_size(group), 65006);
  EXPECT_EQ(mem_size(group), 65006);
  EXPECT_EQ(mg_validate(group, 65006), ERR_NONE);
  mg_free(group);
}

TEST_F(MgTest, ValidateFindsEveryDamage) {
  struct Case {
    const char* what;
    Bytes bytes;
    int16_t result;
  };
  // In "no pad byte" the first 0x00 is taken as the pad, which leaves one byte where the two-byte
  // end word should be. Checking stops at the end word, so bytes behind it are accepted, and the
  // value of a pad byte is not looked at.
  const Case cases[] = {
      {"nothing", {}, ERR_FILE_DAMAGED},
      {"half an end word", {0x00}, ERR_FILE_DAMAGED},
      {"empty group", {0x00, 0x00}, ERR_NONE},
      {"tag without length", {0x05, 0x00}, ERR_FILE_DAMAGED},
      {"half a length", {0x05, 0x00, 0x03}, ERR_FILE_DAMAGED},
      {"data past the end", {0x05, 0x00, 0x03, 0x00, 'a', 'b'}, ERR_FILE_DAMAGED},
      {"no pad byte", {0x05, 0x00, 0x03, 0x00, 'a', 'b', 'c', 0x00, 0x00}, ERR_FILE_DAMAGED},
      {"no end word", {0x05, 0x00, 0x01, 0x00, 'a', 0x00}, ERR_FILE_DAMAGED},
      {"length 0", {0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, ERR_FILE_DAMAGED},
      {"length 65499", {0x05, 0x00, 0xDB, 0xFF, 0x00, 0x00}, ERR_FILE_DAMAGED},
      {"bytes behind the end word",
       {0x05, 0x00, 0x01, 0x00, 'a', 0x00, 0x00, 0x00, 0xFF},
       ERR_NONE},
      {"an odd pad byte is no damage", {0x05, 0x00, 0x01, 0x00, 'a', 0x7F, 0x00, 0x00}, ERR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mg_validate(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.result);
    if (c.bytes.empty()) continue;
    MemBlockRef block = mem_dup_bytes(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    int16_t error = -1;
    EXPECT_EQ(mg_attach(block, &error), c.result == ERR_NONE ? block : nullptr);
    EXPECT_EQ(error, c.result);
    // A refused block still belongs to the caller, so it is freed here in both outcomes.
    mem_free(block);
  }
  // One byte short of the full 18, which cuts the end word in half.
  EXPECT_EQ(mg_validate(kTwoItems, 17), ERR_FILE_DAMAGED);
  EXPECT_EQ(mg_validate(nullptr, 2), ERR_FILE_DAMAGED);
  int16_t error = -1;
  EXPECT_EQ(mg_attach(nullptr, &error), nullptr);
  EXPECT_EQ(error, ERR_FILE_DAMAGED);
}

TEST_F(MgTest, ANullGroupReadsEmptyAndCannotChange) {
  MemBlockRef none = nullptr;
  // The outputs start with other values, to show that reads from a null group still clear the
  // buffer, the text, the length and the changed flag.
  uint8_t buf[3] = {9, 9, 9};
  char text[4] = "xyz";
  int16_t changed = -1;
  Visits v;
  uint16_t length = 7;
  EXPECT_EQ(mg_size(none), 0);
  EXPECT_EQ(mg_is_empty(none), 1);
  EXPECT_EQ(mg_find(none, 1), nullptr);
  EXPECT_EQ(mg_end(none), nullptr);
  EXPECT_EQ(mg_item_length(none, 1), 0);
  EXPECT_EQ(mg_get(none, 1, buf, 3), 0);
  EXPECT_EQ(Bytes(buf, buf + 3), Bytes({0, 0, 0}));
  EXPECT_EQ(mg_get_text(none, 1, text, 4), 0);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(mg_get_copy(none, 1), nullptr);
  EXPECT_EQ(mg_lock_item(none, 1, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(mg_for_each(none, record_visit, &v, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(v.tags.empty());
  EXPECT_EQ(mg_set(none, 1, "a", 1), 0);
  EXPECT_EQ(mg_set_var(&none, 1, "a", 1), 0);
  EXPECT_EQ(mg_set_var(nullptr, 1, "a", 1), 0);
  EXPECT_EQ(mg_set_text(none, 1, "a"), 0);
  EXPECT_EQ(mg_remove(none, 1), 0);
  EXPECT_EQ(none, nullptr);
  mg_free(none);
}

}  // namespace
