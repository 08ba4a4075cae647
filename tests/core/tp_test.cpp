/*
 * Checks a pool of NUL-terminated texts kept in one memory block and addressed by byte offset. The
 * block starts with an 8-byte header whose second long holds the number of used bytes, header
 * included, so the first text lies at 8 and 0 is free to mean failure. Spare room follows the used
 * part; when it runs out the block grows and may move, which is why offsets are kept and pointers
 * into the block do not last. The tests work on the fixture's pool_, which they create or attach
 * first and which TearDown frees.
 */
#include "core/mem/tp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem/err.h"
#include "tests/core/block_fixture.h"

namespace {

// Builds the bytes of a stored pool: the used size at bytes 4 to 7, low byte first, and the texts
// from 8 on. The used size is not checked against the real one, so damaged headers can be made; -1
// becomes four FF bytes. The texts must fit into size - 8.
std::vector<uint8_t> with_header(int32_t used, const std::string& texts, size_t size) {
  std::vector<uint8_t> b(size, 0);
  for (int k = 0; k < 4; ++k)
    b[4 + k] = static_cast<uint8_t>(static_cast<uint32_t>(used) >> (8 * k));
  std::copy(texts.begin(), texts.end(), b.begin() + 8);
  return b;
}

class TpTest : public BlockTest {
 protected:
  // The pool is freed first, while what the base fixture set up is still in place.
  void TearDown() override {
    tp_free(&pool_);
    BlockTest::TearDown();
  }
  // The buffer is filled with 'X', so the only NUL in it is the one tp_get_string writes; out_size
  // must therefore be at least 1.
  std::string text_at(int32_t offset, int32_t out_size = 300) {
    std::vector<char> out(static_cast<size_t>(out_size), 'X');
    tp_get_string(&pool_, offset, out.data(), out_size);
    return out.data();
  }
  TextPool pool_{};
};

TEST_F(TpTest, ANewPoolAddsTextsAtTheEnd) {
  ASSERT_EQ(tp_create(&pool_, nullptr), 1);
  EXPECT_EQ(tp_is_valid(&pool_), 1);
  EXPECT_EQ(tp_used(&pool_), 8);
  // A new pool is the header and 2048 bytes of spare room.
  EXPECT_EQ(mem_size(pool_.block), 8 + 2048);
  // Offset 0 asks for the end of the used part. The result is where the text begins, and the used
  // size grows by its length and NUL: 8 + 3 = 11.
  EXPECT_EQ(tp_add_string(&pool_, "ab", 0), 8);
  EXPECT_EQ(tp_used(&pool_), 11);
  EXPECT_EQ(tp_add_string(&pool_, "cde", 0), 11);
  // An offset may point into a text: 12 gives "de". The size includes the NUL, so 3 leaves room
  // for "cd". Offsets inside the header, at or behind the used size (15), or below zero give an
  // empty text.
  struct Case {
    int32_t offset, out_size;
    const char* text;
  } cases[] = {{8, 300, "ab"}, {11, 300, "cde"}, {12, 300, "de"}, {11, 3, "cd"},
               {11, 1, ""},    {7, 300, ""},     {15, 300, ""},   {-4, 300, ""}};
  for (const Case& c : cases) EXPECT_EQ(text_at(c.offset, c.out_size), c.text) << c.offset;
  // Stored as it is: header, then the texts.
  EXPECT_EQ(bytes_of(pool_.block, 15),
            (std::vector<uint8_t>{0, 0, 0, 0, 15, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 'e', 0}));
}

TEST_F(TpTest, StartsFromAnInitialBlock) {
  // The initial block holds bare texts without a header. They are copied behind the pool's own
  // header, so "yo" moves from 3 to 11 and the caller still owns and frees its block.
  MemBlockRef initial = block_of({'h', 'i', 0, 'y', 'o', 0});
  ASSERT_EQ(tp_create(&pool_, initial), 1);
  mem_free(initial);
  EXPECT_EQ(mem_size(pool_.block), 8 + 6 + 2048);
  EXPECT_EQ(tp_used(&pool_), 14);
  EXPECT_EQ(text_at(11), "yo");
  EXPECT_EQ(tp_add_string(&pool_, "z", 0), 14);
}

TEST_F(TpTest, SplicesMakeAndTakeRoomInsideTheUsedPart) {
  ASSERT_EQ(tp_create(&pool_, nullptr), 1);
  tp_add_string(&pool_, "one", 0);
  tp_add_string(&pool_, "three", 0);
  // "two" and its NUL take four bytes at 12, so "three" moves from 12 to 16 and the used size from
  // 18 to 22.
  EXPECT_EQ(tp_add_string(&pool_, "two", 12), 12);
  EXPECT_EQ(text_at(8), "one");
  EXPECT_EQ(text_at(12), "two");
  EXPECT_EQ(text_at(16), "three");
  EXPECT_EQ(tp_used(&pool_), 22);
  // The arguments are the offset, the bytes to take out and the bytes to make room for.
  EXPECT_EQ(tp_splice(&pool_, 12, 4, 0), 12);
  EXPECT_EQ(text_at(12), "three");
  EXPECT_EQ(tp_used(&pool_), 18);
  // Ranges that leave the used part are refused and change nothing.
  EXPECT_EQ(tp_splice(&pool_, 19, 0, 1), 0);
  // 12 + 7 = 19 is one byte past the used size of 18; taking 6 from the same place reaches the end
  // exactly and is allowed below.
  EXPECT_EQ(tp_splice(&pool_, 12, 7, 0), 0);
  EXPECT_EQ(tp_splice(&pool_, 18, 1, 0), 0);
  EXPECT_EQ(tp_used(&pool_), 18);
  EXPECT_EQ(tp_splice(&pool_, 12, 6, 2), 12);
  EXPECT_EQ(tp_used(&pool_), 14);
  EXPECT_EQ(tp_splice(&pool_, 3, 0, 0), 14);  // below 8: the end
}

TEST_F(TpTest, GrowsBy2048BeyondWhatItNeedsAndMovesPast64KB) {
  ASSERT_EQ(tp_create(&pool_, nullptr), 1);
  // Locked during all the growing below, so that pool_.address has to follow the block whenever it
  // moves.
  tp_lock(&pool_);
  std::string text(999, 'q');
  std::vector<int32_t> offsets;
  // Each text takes 1000 bytes with its NUL. Two bring the used size to 2008 of 2056, so the third
  // does not fit.
  for (int i = 0; i < 3; ++i) offsets.push_back(tp_add_string(&pool_, text.c_str(), 0));
  // The third text would leave no room: the block grows by it and 2048.
  EXPECT_EQ(mem_size(pool_.block), 2056 + 1000 + 2048);
  for (int i = 0; i < 80; ++i) {
    text[0] = static_cast<char>('A' + i % 26);
    offsets.push_back(tp_add_string(&pool_, text.c_str(), 0));
    ASSERT_NE(offsets.back(), 0);
  }
  EXPECT_GT(mem_size(pool_.block), 65536);
  EXPECT_EQ(pool_.address, pool_.block);
  EXPECT_EQ(tp_used(&pool_), 8 + 83 * 1000);
  // The first three texts come before the loop, so index 28 is the text made with i = 25, whose
  // first letter is 'Z'.
  EXPECT_EQ(text_at(offsets[3 + 25]).substr(0, 2), "Zq");
  // A text from the pool itself, added while the pool moves.
  while (tp_used(&pool_) + 1000 < mem_size(pool_.block)) tp_add_string(&pool_, "pad", 0);
  // This pointer is only good until the block moves, so tp_add_string must secure the text before
  // it grows the pool.
  const char* inside = reinterpret_cast<const char*>(pool_.block + offsets[4]);
  int32_t at = tp_add_string(&pool_, inside, 0);
  ASSERT_NE(at, 0);
  EXPECT_EQ(text_at(at), text_at(offsets[4]));
  EXPECT_EQ(tp_unlock(&pool_), 0);
  EXPECT_EQ(pool_.address, nullptr);
}

TEST_F(TpTest, ATextOfThePoolItselfIsCopiedIntoAMemoryBlockFirst) {
  ASSERT_EQ(tp_create(&pool_, nullptr), 1);
  tp_add_string(&pool_, "first", 0);
  std::vector<uint8_t> before = bytes_of(pool_.block, mem_size(pool_.block));
  const char* inside = reinterpret_cast<const char*>(pool_.block + 8);
  // Without memory for the copy nothing changes.
  win::global_fail_nth(1);
  EXPECT_EQ(tp_add_string(&pool_, inside, 0), 0);
  EXPECT_EQ(bytes_of(pool_.block, mem_size(pool_.block)), before);
  // A text from elsewhere needs no copy, and no memory while the pool has room.
  win::global_fail_nth(1);
  // The next allocation is set to fail, so success here shows that none was made.
  EXPECT_EQ(tp_add_string(&pool_, "second", 0), 14);
  win::global_fail_nth(0);
  // Making room at 8 moves the source itself from 8 to 14 while it is being added; without the
  // copy taken first, the wrong bytes would be inserted.
  EXPECT_EQ(tp_add_string(&pool_, inside, 8), 8);
  EXPECT_EQ(text_at(8), "first");
  EXPECT_EQ(text_at(14), "first");
  EXPECT_EQ(text_at(20), "second");
  // A text in the spare room behind the used part, where the new text goes.
  std::memcpy(pool_.block + tp_used(&pool_), "spare", 6);
  EXPECT_EQ(tp_add_string(&pool_, reinterpret_cast<const char*>(pool_.block + 27), 0), 27);
  EXPECT_EQ(text_at(27), "spare");
  EXPECT_EQ(tp_used(&pool_), 33);
  // One that runs to the block's end without its NUL is refused.
  int32_t size = mem_size(pool_.block);
  std::memset(pool_.block + size - 4, 'x', 4);
  // The search for the NUL must stop at the end of the block, four bytes on, and not read whatever
  // lies behind it.
  EXPECT_EQ(tp_add_string(&pool_, reinterpret_cast<const char*>(pool_.block + size - 4), 0), 0);
  EXPECT_EQ(tp_used(&pool_), 33);
}

TEST_F(TpTest, ReserveNeverCutsIntoTheTexts) {
  ASSERT_EQ(tp_create(&pool_, nullptr), 1);
  tp_add_string(&pool_, "keep", 0);
  // "keep" brings the used size to 8 + 5 = 13, so 12 would cut off its NUL. 13 is just enough, and
  // the block shrinks to it.
  EXPECT_EQ(tp_reserve(&pool_, 12), 0);
  EXPECT_EQ(tp_reserve(&pool_, 13), 1);
  EXPECT_EQ(mem_size(pool_.block), 13);
  EXPECT_EQ(text_at(8), "keep");
  EXPECT_EQ(tp_reserve(&pool_, 100), 1);
  // Bytes gained by growing are zero.
  EXPECT_EQ(pool_.block[99], 0);
  EXPECT_EQ(tp_reserve(&pool_, 100), 1);
}

TEST_F(TpTest, StoredBlocksAreCheckedAndReadWithinTheirUsedPart) {
  // The used size is valid from 8 up to the size of the block, both included. A block of 7 bytes
  // is too short even for the header.
  struct Case {
    std::vector<uint8_t> bytes;
    int16_t error;
  } cases[] = {
      {with_header(8, "", 8), ERR_NONE},           {with_header(12, "abc", 12), ERR_NONE},
      {with_header(7, "", 16), ERR_FILE_DAMAGED},  {with_header(17, "", 16), ERR_FILE_DAMAGED},
      {with_header(-1, "", 16), ERR_FILE_DAMAGED}, {std::vector<uint8_t>(7, 0), ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    MemBlockRef b = block_of(c.bytes);
    EXPECT_EQ(tp_check_block(b), c.error) << c.bytes.size();
    TextPool p{};
    EXPECT_EQ(tp_attach(&p, b), c.error == ERR_NONE ? 1 : 0);
    EXPECT_EQ(p.block, c.error == ERR_NONE ? b : nullptr);
    // A refused block still belongs to the caller, and an attached one is freed through b as well,
    // so p is dropped without tp_free.
    mem_free(b);
  }
  EXPECT_EQ(tp_check_block(nullptr), ERR_FILE_DAMAGED);
  // The used part ends without a NUL; the spare bytes after it are not text.
  MemBlockRef b = block_of(with_header(11, "abcdefg", 16));
  ASSERT_EQ(tp_attach(&pool_, b), 1);
  EXPECT_EQ(text_at(8), "abc");
  EXPECT_EQ(text_at(10), "c");
  EXPECT_EQ(text_at(11), "");
  EXPECT_EQ(tp_add_string(&pool_, "z", 0), 11);
  // No NUL is put in front of an added text, so the unfinished "abc" now runs on into "z" at 11.
  EXPECT_EQ(text_at(8), "abcz");
}

TEST_F(TpTest, ContentsLeaveThePoolLockedAndDetachHandsTheBlockOver) {
  ASSERT_EQ(tp_create(&pool_, nullptr), 1);
  tp_add_string(&pool_, "name", 0);
  uint8_t* p = nullptr;
  // With 1 the result covers header and texts, 13 bytes; with 0 it starts behind the header and
  // covers 5. Each call adds a lock, so two unlocks must follow.
  EXPECT_EQ(tp_contents(&pool_, 1, &p), 13);
  EXPECT_EQ(p, pool_.block);
  EXPECT_EQ(tp_contents(&pool_, 0, &p), 5);
  EXPECT_EQ(p, pool_.block + 8);
  EXPECT_EQ(pool_.lock_count, 2);
  tp_unlock(&pool_);
  tp_unlock(&pool_);
  std::vector<uint8_t> saved = bytes_of(pool_.block, mem_size(pool_.block));
  MemBlockRef block = tp_detach(&pool_);
  // After the detach the pool is empty and the block belongs to the caller until it is attached
  // again.
  EXPECT_EQ(tp_is_valid(&pool_), 0);
  EXPECT_EQ(tp_used(&pool_), 0);
  ASSERT_EQ(tp_attach(&pool_, block), 1);
  EXPECT_EQ(bytes_of(pool_.block, mem_size(pool_.block)), saved);
  EXPECT_EQ(text_at(8), "name");
  // A zeroed pool has no block; the calls must answer 0 and a null pointer instead of reading a
  // header.
  TextPool none{};
  EXPECT_EQ(tp_contents(&none, 1, &p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(tp_add_string(&none, "x", 0), 0);
}

}  // namespace
