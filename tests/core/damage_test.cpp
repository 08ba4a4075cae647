// The bounded reader of stored bytes, and the "damage" lines that say what
// and where when a piece's bytes are refused.
#include "core/mem/damage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/reader.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "tests/core/piece_fixture.h"
#include "win/kernel/trace.h"

namespace {

using pgn_test::PieceTest;
using pk::Order;

TEST(ByteReaderTest, ReadsBothOrdersAndStopsAtTheEnd) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.u8(), 0x01);
  // The two orders differ only in which byte is high: 02 03 gives 0x0302 here, while 04 05 gives
  // 0x0405 on the next line. With the first byte that makes 5 of 9 taken, just enough left for a
  // long.
  EXPECT_EQ(r.le16(), 0x0302);
  EXPECT_EQ(r.be16(), 0x0405);
  EXPECT_EQ(r.position(), 5u);
  EXPECT_EQ(r.left(), 4u);
  EXPECT_EQ(r.be32(), 0x06070809u);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.left(), 0u);
  // Taking nothing at the very end is no failure.
  EXPECT_TRUE(r.skip(0));
  // Past the end: 0, and the flag stays even for reads that would fit.
  EXPECT_EQ(r.le32(), 0u);
  EXPECT_TRUE(r.failed());
  // Seeking back works on a failed reader but does not clear the flag, so the next read gives 0
  // instead of 0x01 and does not move.
  ASSERT_TRUE(r.seek(0));
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_EQ(r.position(), 0u);
}

TEST(ByteReaderTest, AReadThatDoesNotFitTakesNothing) {
  const uint8_t bytes[] = {0xAA, 0xBB, 0xCC};
  struct Case {
    const char* name;
    size_t skip;  // bytes taken first
    int want;     // 2 or 4: the field read next
    uint32_t value;
    bool failed;
  } cases[] = {
      {"a word at the start", 0, 2, 0xBBAA, false},
      {"a word in the last two bytes", 1, 2, 0xCCBB, false},
      {"a word across the end", 2, 2, 0, true},
      {"a long in three bytes", 0, 4, 0, true},
  };
  for (const Case& c : cases) {
    ByteReader r(bytes, sizeof bytes);
    ASSERT_TRUE(r.skip(c.skip)) << c.name;
    EXPECT_EQ(c.want == 2 ? r.le16() : r.le32(), c.value) << c.name;
    EXPECT_EQ(r.failed(), c.failed) << c.name;
    // A failed read leaves the position where the skip put it. After a skip of 2, a word would end
    // at 4 of 3 bytes, so the position stays 2; after a skip of 1 it fits and ends at 3.
    EXPECT_EQ(r.position(), c.failed ? c.skip : c.skip + c.want) << c.name;
  }
  uint8_t out[4] = {1, 2, 3, 4};
  ByteReader r(bytes, sizeof bytes);
  EXPECT_FALSE(r.bytes(out, 4));
  EXPECT_EQ(out[0], 1);  // untouched
  // A null pointer makes an empty reader whatever length is claimed, so no read can reach through
  // it.
  ByteReader none(nullptr, 10);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.u8(), 0u);
  EXPECT_TRUE(none.failed());
}

TEST(ByteReaderTest, ASubReaderKeepsToItsDeclaredLength) {
  const uint8_t bytes[] = {3, 0, 0x11, 0x22, 0x33, 0x44};
  ByteReader r(bytes, sizeof bytes);
  // The length word reads 3, so the record covers 0x11 to 0x33 and `r` already stands behind it.
  // The second word of the record fails with one byte left, and that failure stays in the record:
  // `r` goes on to read 0x44.
  ByteReader record = r.sub(r.le16());  // a record of three bytes
  ASSERT_FALSE(record.failed());
  EXPECT_EQ(record.size(), 3u);
  EXPECT_EQ(record.le16(), 0x2211);
  EXPECT_EQ(record.le16(), 0u);  // the fourth byte belongs to what follows
  EXPECT_TRUE(record.failed());
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.u8(), 0x44);
  // A length longer than what is left fails both.
  ByteReader s(bytes, sizeof bytes);
  // Skipping 2 of 6 bytes leaves 4, one fewer than the 5 asked for below.
  s.skip(2);
  ByteReader too_long = s.sub(5);
  EXPECT_TRUE(too_long.failed());
  EXPECT_EQ(too_long.size(), 0u);
  EXPECT_TRUE(s.failed());
}

// Captures what the "damage" channel prints while it lives.
class DamageLines {
 public:
  DamageLines() {
    win::trace_enable("damage");
    testing::internal::CaptureStderr();
  }
  // googletest allows one stderr capture at a time, so a test that leaves early without `take`
  // must still end it here, or the next capture would abort.
  ~DamageLines() {
    if (!taken_) testing::internal::GetCapturedStderr();
    win::trace_disable("damage");
  }
  // Ends the capture, so call it once per object; `taken_` keeps the destructor from ending it a
  // second time.
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

TEST(DamageTest, TheLineNamesTheRecordOrTheFileOffset) {
  DamageLines lines;
  // The code passed in comes back unchanged, so a caller can report and return in one expression.
  EXPECT_EQ(damage(ERR_FILE_DAMAGED, {.kind = 36, .number = 10, .offset = 512}, "why"),
            ERR_FILE_DAMAGED);
  EXPECT_EQ(damage_in_file(5001, 0x7FFFFFF0LL, "where"), 5001);
  EXPECT_EQ(lines.take(),
            "damage: record 36 10 offset 512: why\n"
            "damage: file offset 2147483632: where\n");
}

TEST(DamageTest, AnOffChannelPrintsNothing) {
  testing::internal::CaptureStderr();
  // The code is returned even when nothing is printed; error handling must not depend on tracing.
  EXPECT_EQ(damage(ERR_FILE_DAMAGED, {}, "why"), ERR_FILE_DAMAGED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

class DamagedPieceTest : public PieceTest {};

TEST_F(DamagedPieceTest, ARefusedWorldSaysWhatAndWhere) {
  struct Case {
    const char* name;
    // Each pair is an offset and the 16-bit value put there in the header. The reported offset
    // need not be the changed one: the word at 190 makes a page name record 2, and the line points
    // to offset 4.
    std::vector<std::pair<int, uint16_t>> words;
    bool root_type;
    const char* line;
  } cases[] = {
      {"a root without type",
       {},
       false,
       "damage: record 36 10 offset 512: the root icon has no type\n"},
      {"two pages, one group record",
       {{198, 11}},
       true,
       "damage: record 1 1 offset 198: a page names a record named before\n"},
      {"a group page that is the title block",
       {{190, 2}},
       true,
       "damage: record 1 1 offset 4: a table's record is also a group page\n"},
  };
  for (const Case& c : cases) {
    pk::Piece p = pk::sample_piece(Order::little);
    if (!c.root_type) p.icons[0].type = 0;
    p.header_words = c.words;
    put("d.q4r", pk::write_piece(p));
    DamageLines lines;
    EXPECT_EQ(open_world("D.Q4R"), ERR_FILE_DAMAGED) << c.name;
    EXPECT_EQ(lines.take(), c.line) << c.name;
    // Runs although the open was refused, so that the next case starts with world 1 closed.
    nd_world_close_file(1);
  }
}

TEST_F(DamagedPieceTest, ARecordThatDoesNotInflateSaysWhichItIs) {
  pk::Piece p = pk::sample_piece(Order::little);
  pk::Record bad{.number = 100, .type = 0, .data = pk::Bytes(64, 0x5A), .compress = true};
  p.extra.push_back(bad);
  pk::Bytes file = pk::write_piece(p);
  // Cut the stream short inside: its header stays, its end goes.
  const pk::Bytes stream = pk::deflate_bytes(bad.data);
  const auto at = std::search(file.begin(), file.end(), stream.begin(), stream.end());
  ASSERT_NE(at, file.end());
  // The bytes are overwritten, not removed, so the file keeps its length and the other records
  // their places.
  std::fill(at + 2, at + static_cast<long>(stream.size()), 0xFF);
  put("d.q4r", file);
  // Opening still succeeds, since this record's bytes are inflated only when it is loaded. The
  // capture starts after it and so holds the load's line alone.
  ASSERT_EQ(open_world("D.Q4R"), 0);
  DamageLines lines;
  EXPECT_EQ(rm_load(rm_make_id(1, 100)), nullptr);
  EXPECT_EQ(rm_get_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(lines.take(),
            "damage: record 0 100 offset 0: compressed bytes do not inflate to the size\n");
}

TEST_F(DamagedPieceTest, ARefusedDirectorySaysWhichEntry) {
  struct Case {
    const char* name;
    int version;
    // Changes the finished file image before it is stored. The layout tells where the directory
    // begins, so a case can aim at a field by its distance from there.
    void (*damage_it)(pk::Layout& l);
    std::string line;  // with DIR for the directory's file offset
  } cases[] = {
      {"an old entry's offset below 32 bits", 2,
       [](pk::Layout& l) { le32_put(&l.bytes[l.dir_at + 2], 0x80000000u); },
       "damage: file offset DIR: an entry's offset lies outside 32 bits\n"},
      {"a record past the end of the file", 5,
       [](pk::Layout& l) { le32_put(&l.bytes[l.dir_at + 24], 0x7FFFFFF0u); },
       "damage: record -1 2 offset 0: its bytes pass the end of the file\n"},
  };
  for (const Case& c : cases) {
    pk::FileOptions o;
    o.version = c.version;
    // One record, number 2 of kind -1, which is why the second case's line says "record -1 2".
    pk::Layout l = pk::write_record_file(o, {{2, -1, pk::Bytes{1, 2, 3}}});
    c.damage_it(l);
    put("r.dat", l.bytes);
    FileSpecRoot* s = spec("C:\\R.DAT");
    DamageLines lines;
    EXPECT_EQ(rm_open({1, 0x20202020u, nullptr, 0, 3, s}), ERR_FILE_DAMAGED) << c.name;
    std::string want = c.line;
    // The directory's place is known only once the file is built, so its offset is filled in here;
    // the second case has no DIR and keeps its line.
    if (auto at = want.find("DIR"); at != std::string::npos)
      want.replace(at, 3, std::to_string(l.dir_at));
    EXPECT_EQ(lines.take(), want) << c.name;
  }
}

TEST_F(DamagedPieceTest, ARecordThatDoesNotConvertSaysWhere) {
  // Field groups of the other byte order: a whole item, then one whose
  // length passes the record.
  const pk::Bytes chain = {0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x02, 0x00, 0x64, 0x01};
  pk::FileOptions o;
  o.order = Order::big;
  // The first item takes 6 bytes: two words, the second giving length 2, then AA BB. The next
  // starts at offset 6 and claims 0x64, or 100 bytes, with one left, hence the offset in the
  // expected line.
  pk::Layout l = pk::write_record_file(o, {{2, pk::kind::field_group, chain}});
  put("r.dat", l.bytes);
  FileSpecRoot* s = spec("C:\\R.DAT");
  // The directory is sound, so the open succeeds; the items are checked when the load converts the
  // record's byte order.
  ASSERT_EQ(rm_open({1, 0x20202020u, nullptr, 0, 3, s}), 0);
  DamageLines lines;
  EXPECT_EQ(rm_load(rm_make_id(3, 2)), nullptr);
  EXPECT_EQ(rm_get_error(), ERR_FILE_DAMAGED);
  EXPECT_EQ(lines.take(), "damage: record 17 2 offset 6: an item passes the end of the chain\n");
  rm_close(3);
}

TEST_F(DamagedPieceTest, ARefusedPropertySaysWhichGroupPageHoldsIt) {
  pk::Piece p = pk::sample_piece(Order::little);
  p.icons[1].props.push_back({1001, pk::Bytes{1, 2, 3, 4}});
  put("d.q4r", pk::write_piece(p));
  ASSERT_EQ(open_world("D.Q4R"), 0);
  const int16_t node = p.icons[1].number;
  DamageLines lines;
  // The stored property is intact; the call only reports it as damaged. What is tested is the
  // search from world, icon and property back to the group page that holds it.
  EXPECT_EQ(nd_property_damage(1, node, 1001, ERR_FILE_DAMAGED, "why"), ERR_FILE_DAMAGED);
  const std::string line = lines.take();
  // The page's number and offset depend on how the piece was laid out, so the pattern only asks
  // for a number and a nonzero offset. `MatchesRegex` must match the whole text, which also rules
  // out a second line.
  EXPECT_THAT(line,
              testing::MatchesRegex("damage: record 37 [0-9]+ offset [1-9][0-9]*: property 1001 of "
                                    "icon " +
                                    std::to_string(node) + ": why\n"));
}

}  // namespace
