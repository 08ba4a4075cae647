// Display and Erase icons of the kit as the player reads their fields, the
// prepared flag record at world-header offset 58, and the engine's display
// state in a user-records file, in both byte orders where a piece holds it.
#include "tools/piecekit/displays.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/dml.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

using pk::Bytes;
using pk::Order;

// The record ids made here use this number too, so the world and its record file share one slot.
constexpr int16_t kWorld = 1;

// Each test runs once per byte order. The expected numbers do not depend on the parameter, because
// they are read after the engine has brought the piece into this machine's order.
class KitDisplaysTest : public pgn_test::PieceTest, public ::testing::WithParamInterface<Order> {
 protected:
  // The piece: root 1 holding Display icon 7 and Erase icon 8.
  pk::Piece piece(const pk::DisplaySettings& display, const pk::EraseSettings& erase) {
    pk::Piece p;
    p.order = GetParam();
    // Only icons 1, 7 and 8 are added, but the count still matters: it keeps node 9, the relative
    // position's target, within the piece and makes the good flag record (9 + 1) * 4 = 40 bytes
    // long.
    p.node_count = 9;
    pk::add_icon(p, 1, 6, 0, 0, 7);
    // The picture is built in the piece's own byte order and kept in the fixture, so that a test
    // can compare its size with the content record the engine loads.
    picture_ = pk::PigWriter(p.order, {0, 0, 40, 30}).fill_on(true).rect({2, 2, 38, 28}).bytes();
    pk::add_display_icon(p, 7, 1, 8, picture_, display, "Shown");
    pk::add_erase_icon(p, 8, 1, 0, erase, "Gone");
    pk::DescriptionError error;
    // write_piece throws std::logic_error while an icon still holds expression source, so the
    // layer, x and similar texts have to be compiled before the piece is handed out.
    EXPECT_TRUE(pk::compile_expressions(p, &error)) << error.message;
    return p;
  }
  // Each piece in a file of its own; the one open before is closed.
  void open(const pk::Piece& p) {
    // The world is closed before the record file it reads from. On the first call nothing is open
    // yet and opened_ is 0.
    if (opened_) {
      nd_world_close(kWorld);
      rm_close(kWorld);
    }
    // The increment comes first, so the files are P1, P2 and so on, and the next call finds
    // opened_ nonzero and closes this one.
    const std::string name = "P" + std::to_string(++opened_) + ".Q4R";
    put(name, pk::write_piece(p));
    ASSERT_EQ(open_world(name), 0);
  }
  // The selector packs the shift above the mask: mask 0x08 with shift 3 is 3 * 256 + 8 = 776, and
  // byte 3 makes the field 512 + 3 = 515. These are the pairs noted beside the checks.
  static int32_t common_bits(int16_t node, int byte, int mask, int shift) {
    return nd_get_attr(kWorld, node, static_cast<int16_t>(ND_FIELD_COMMON_BITS + byte),
                       nd_bits(mask, shift));
  }
  static int32_t computed(int16_t node, int selector) {
    return nd_get_attr(kWorld, node, ND_FIELD_COMPUTED, static_cast<int16_t>(selector));
  }
  // A property item as the player sees it after conversion.
  static Bytes item(int16_t node, uint16_t tag) {
    uint16_t length = 0;
    uint8_t* p = nd_group_lock_item(kWorld, node, tag, &length);
    // An absent item comes back as an empty vector, which is how the tests check that a setting
    // left out stores no item.
    if (!p) return {};
    // The bytes are copied while the item is locked, since the pointer must not be used after the
    // unlock below.
    Bytes out(p, p + length);
    nd_group_unlock_item(kWorld, node, tag, 0, p);
    return out;
  }
  static Bytes record(RecordId id) {
    // The lock is released when r leaves scope, so the bytes are copied into the result first. A
    // record that cannot be locked gives an empty vector.
    RecordLock r(id);
    if (!r) return {};
    return Bytes(r.get(), r.get() + mem_size(r.get()));
  }

  Bytes picture_;
  int opened_ = 0;
};

TEST_P(KitDisplaysTest, ADisplayIconsFieldsReadAsSet) {
  pk::DisplaySettings d;
  d.transition = 12;
  d.erase_previous = d.opaque = d.builder_option = d.on_top = true;
  d.movable = 2;
  d.positioning = 5;
  d.layer = "2";
  d.x = "100";
  d.offset = {{-3, 40}};
  d.relative = pk::DisplayRelative{.node = 9, .kind = 4, .dx = -7, .dy = 300};
  open(piece(d, {}));
  EXPECT_EQ(nd_get_attr(kWorld, 7, ND_FIELD_COMMON_BYTES + 2, ND_BYTE), 12);  // field 1026
  EXPECT_EQ(common_bits(7, 3, 0x01, 0), 1);                                   // (515, 1)
  EXPECT_EQ(common_bits(7, 3, 0x08, 3), 1);                                   // (515, 776)
  EXPECT_EQ(common_bits(7, 3, 0x20, 5), 1);                                   // (515, 1312)
  // The movable setting fills the top two bits, so 2 is stored as 0x80 and reads back as 2 after
  // the shift by 6.
  EXPECT_EQ(common_bits(7, 3, 0xC0, 6), 2);
  EXPECT_EQ(computed(7, 5), 5);
  // no_auto_erase is left unset here and selector 9 reads 0; the next test sets it and reads 1.
  EXPECT_EQ(computed(7, 9), 0);
  EXPECT_EQ(computed(7, 10), 1);
  // Field 1028 names the picture's record.
  const RecordId content = nd_content_record(kWorld, 7);
  ASSERT_NE(content, 0u);
  // The field is one word and holds just the record's number, while content is a full id that
  // includes the world, so the number is taken out before comparing.
  EXPECT_EQ(nd_get_attr(kWorld, 7, ND_FIELD_CONTENT_RECORD, ND_WORD), rm_id_number(content));
  EXPECT_EQ(record(content).size(), picture_.size());
  // Items 5 and 12 in this machine's order after conversion: x in the
  // offset's low word.
  const Bytes offset = item(7, pk::kDisplayOffsetItem);
  // The size is asserted, not just expected, because the reads below index into the vector.
  ASSERT_EQ(offset.size(), 4u);
  // le16_get yields an unsigned word, so -3 arrives as 0xFFFD and needs the cast to regain its
  // sign.
  EXPECT_EQ(static_cast<int16_t>(le16_get(&offset[0])), -3);
  EXPECT_EQ(le16_get(&offset[2]), 40);
  const Bytes relative = item(7, pk::kDisplayRelativeItem);
  ASSERT_EQ(relative.size(), 8u);
  EXPECT_EQ(le16_get(&relative[0]), 9);
  EXPECT_EQ(le16_get(&relative[2]), 4);
  EXPECT_EQ(static_cast<int16_t>(le16_get(&relative[4])), -7);
  EXPECT_EQ(le16_get(&relative[6]), 300);
  // The layer and x are compiled expressions; y is absent.
  EXPECT_GT(item(7, pk::kLayerItem).size(), 0u);
  EXPECT_GT(item(7, pk::kDisplayXItem).size(), 0u);
  EXPECT_TRUE(item(7, pk::kDisplayYItem).empty());
}

TEST_P(KitDisplaysTest, TheOtherDisplayBitsStandAlone) {
  pk::DisplaySettings d;
  d.no_auto_erase = true;
  d.positioning = 0;
  open(piece(d, {}));
  EXPECT_EQ(computed(7, 9), 1);
  EXPECT_EQ(computed(7, 10), 0);
  EXPECT_EQ(computed(7, 5), 0);
  // The whole byte is read with mask 0xFF, so 0x10 shows both that no_auto_erase sets its bit and
  // that the bits checked in the test above, 0x01, 0x08, 0x20 and 0xC0, stay clear.
  EXPECT_EQ(common_bits(7, 3, 0xFF, 0), 0x10);
  EXPECT_EQ(nd_get_attr(kWorld, 7, ND_FIELD_COMMON_BYTES + 2, ND_BYTE), 0);
  EXPECT_TRUE(item(7, pk::kLayerItem).empty());
  EXPECT_TRUE(item(7, pk::kDisplayOffsetItem).empty());
  EXPECT_TRUE(item(8, pk::kEraseListItem).empty());  // no objects: no item
  EXPECT_EQ(nd_get_attr(kWorld, 8, ND_FIELD_COMMON_BITS + 1, nd_bits(0xE0, 5)), 0);
}

TEST_P(KitDisplaysTest, AnEraseIconsListIsWholeEntriesAndItsTail) {
  for (const pk::EraseKind kind :
       {pk::EraseKind::listed, pk::EraseKind::all_but_listed, pk::EraseKind::everything}) {
    pk::EraseSettings e;
    e.transition = 7;
    // The setting is on for just one of the three kinds, so its bit is seen both set and clear
    // next to different values of the kind in the same byte.
    e.update_screen = kind == pk::EraseKind::all_but_listed;
    e.kind = kind;
    e.objects = {{7, 0}, {300, 7}};
    e.tail = 3;
    open(piece({}, e));
    EXPECT_EQ(nd_get_attr(kWorld, 8, ND_FIELD_COMMON_BYTES + 0, ND_BYTE), 7);  // field 1024
    EXPECT_EQ(common_bits(8, 1, 0x08, 3), e.update_screen ? 1 : 0);            // (513, 776)
    EXPECT_EQ(common_bits(8, 1, 0xE0, 5), static_cast<int>(kind));             // (513, 1504)
    const Bytes list = item(8, pk::kEraseListItem);
    // Two objects of two words each make 8 bytes, and the tail of 3 brings the item to 11. The
    // tail is no whole entry and is checked to be zeros.
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(le16_get(&list[0]), 7);
    EXPECT_EQ(le16_get(&list[2]), 0);
    EXPECT_EQ(le16_get(&list[4]), 300);
    EXPECT_EQ(le16_get(&list[6]), 7);
    EXPECT_EQ(Bytes(list.begin() + 8, list.end()), Bytes(3, 0));
  }
}

TEST_P(KitDisplaysTest, ThePreparedFlagRecordIsNamedAtOffset58) {
  struct Case {
    const char* name;
    uint32_t format;
    int extra_words;
    // The expected length is 4 * (9 + 1 + extra_words): 40 bytes with 0 extra words, 36 with -1
    // and 48 with 2.
    size_t size;
  } const cases[] = {
      {"good", 1, 0, 40}, {"another format", 2, 0, 40}, {"short", 1, -1, 36}, {"long", 1, 2, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pk::Piece p = piece({}, {});
    pk::FlagBlock flags{.icons = {}, .format = c.format, .extra_words = c.extra_words};
    // A sequence of 300 does not fit in 8 bits, so this value also exercises the ninth bit of the
    // sequence, just below the flag at bit 9.
    flags.icons.push_back({7, {.sequence = 300, .executed = true, .times = 5, .checked = true}});
    // started and untaken are on by default, as icon 7 shows with bits 11 and 12. Turning both off
    // leaves only the branch, 3 << 13, in this icon's word.
    flags.icons.push_back({8, {.started = false, .untaken = false, .branch = 3}});
    // The record is added to the description before open() writes the piece, and the number
    // returned is what the header word must then hold.
    const int16_t number = pk::add_prepared_flags(p, flags);
    open(p);
    ASSERT_EQ(nd_header_word(kWorld, pk::kPreparedFlagsWord), number);
    const Bytes block = record(rm_make_id(kWorld, number));
    ASSERT_EQ(block.size(), c.size);  // (9 nodes + 1) words when good
    EXPECT_EQ(le32_get(&block[0]), c.format);
    // Word 0 holds the format, so node n has word n + 1; node 1 is at byte 8 and node 7 at byte
    // 32.
    EXPECT_EQ(le32_get(&block[4 * (1 + 1)]), 0u);  // node 1: none given
    EXPECT_EQ(le32_get(&block[4 * (7 + 1)]),
              300u | 1u << 9 | 1u << 11 | 1u << 12 | 5u << 16 | 1u << 26);
    // The short record has nine words, 0 to 8, and node 8 would need word 9 at byte 36, just past
    // its end.
    if (c.size >= 40) {
      EXPECT_EQ(le32_get(&block[4 * (8 + 1)]), 3u << 13);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, KitDisplaysTest, ::testing::Values(Order::little, Order::big),
                         [](const ::testing::TestParamInfo<Order>& order) {
                           return std::string(order.param == Order::little ? "Little" : "Big");
                         });

}  // namespace

// --- The display state in the user records ------------------------------------------------

class KitDisplayStateTest : public pgn_test::PieceTest {
 protected:
  static constexpr int16_t kSlot = 23;
  void open(const pk::UserRecords& file) {
    if (opened_) rm_close(kSlot);
    const std::string name = "R" + std::to_string(++opened_) + ".REC";
    put(name, pk::write_user_records(file));
    RecordOpenParams p{};
    p.kind_tag = pk::user_records::kind_tag;
    p.callback = ver_header_callback;
    p.slot = kSlot;
    p.spec = spec("C:\\" + name);
    ASSERT_EQ(rm_open(p), 0);
  }
  static Bytes record(int16_t number) {
    RecordLock r(rm_make_id(kSlot, number));
    if (!r) return {};
    return Bytes(r.get(), r.get() + mem_size(r.get()));
  }
  // Module `tag`'s block in record 1.
  static Bytes block(uint16_t tag) {
    // The record is a run of blocks, each a tag word and a length word followed by the data. The
    // result holds the data without those 4 bytes, or is empty when the tag is not found.
    const Bytes group = record(pk::user_records::session_record);
    for (size_t at = 0; at + 4 <= group.size();) {
      const uint16_t t = le16_get(&group[at]), length = le16_get(&group[at + 2]);
      // A zero tag ends the run, even if bytes remain in the record.
      if (!t) break;
      if (t == tag) return Bytes(&group[at + 4], &group[at + 4] + length);
      // Blocks start at even offsets: one of length 5 takes 4 + 5 + 1 = 10 bytes, but its length
      // word still says 5.
      at += 4 + length + (length & 1);
    }
    return {};
  }
  static pk::DisplayState state() {
    pk::DisplayState s;
    s.node_count = 9;
    s.flags.icons = {{7, {.sequence = 3}}};
    pk::StoredRunRecord run{.node = 5, .selected = 7, .count = 2, .path_count = 3};
    run.flags = 0x0215;
    run.interaction = {.value = 1500, .hold = 1, .pause = 1};
    run.response = {.value = 40, .hold = 2, .pause = 0};
    run.response_ms = 700;
    run.object_matched = 8;
    s.runs = {run, {.node = 6}};
    // The copy is taken once every field of run is set, so the cached record must equal the first
    // stored run byte for byte.
    s.cached = run;
    s.erase_lists = {{5, {3 * 4 + 1, 4 * 4 + 2}}};
    s.counter = 12;
    s.erased = {{2, 4}, {8, 9}};
    s.scores = {1, 3, 1, 2, 1, 0};
    // Data of unequal lengths, 3 and 2 bytes, makes the second state's offset differ from its
    // length in the index.
    s.states = {{.id = 40, .tag = 7, .data = {1, 2, 3}}, {.id = 41, .tag = 9, .data = {4, 5}}};
    s.active_node = 7;
    s.next_id = 77;
    return s;
  }
  int opened_ = 0;
};

TEST_F(KitDisplayStateTest, EachModulesBlockPointsAtItsRecords) {
  pk::UserRecords file = pk::saved_session(1000, {});
  pk::add_display_state(file, state());
  open(file);
  for (uint16_t m : {7, 8, 10, 13, 17}) EXPECT_EQ(block(m).size(), pk::module_block_size(m)) << m;

  const Bytes m7 = block(7);
  // Module 7's block holds the flag record's number in its first word and the record's size as a
  // longword at byte 6.
  const Bytes flags = record(static_cast<int16_t>(le16_get(&m7[0])));
  EXPECT_EQ(le32_get(&m7[6]), 40u);  // (9 + 1) words
  ASSERT_EQ(flags.size(), 40u);
  EXPECT_EQ(le32_get(&flags[0]), 1u);
  // Node 7 has word 7 + 1 = 8. Only its sequence was set, so bits 11 and 12 come from the
  // defaults.
  EXPECT_EQ(le32_get(&flags[4 * 8]), 3u | 1u << 11 | 1u << 12);

  const Bytes m8 = block(8);
  EXPECT_EQ(le16_get(&m8[46]), 2);  // records
  const Bytes runs = record(static_cast<int16_t>(le16_get(&m8[4])));
  // Each run record takes 38 bytes, so the two make 76 and the second starts at byte 38.
  ASSERT_EQ(runs.size(), 76u);
  // Numbers are low byte first: 0xDC, 5 is 1500, 0xBC, 2 is 700 and 0x15, 2 is the flags 0x0215. A
  // node is stored as a full id with world 1 in the high word, hence 5, 0, 1, 0.
  const Bytes expected_run = {5,    0, 1, 0, 7,    0, 1, 0,  // node, selected
                              2,    0, 3, 0, 0x15, 2,        // count, path count, flags
                              0xDC, 5, 0, 0, 1,    1,        // interaction clock
                              40,   0, 0, 0, 2,    0,        // response clock
                              0xBC, 2, 0, 0, 0,    0, 0, 0,  // response time, no erase list
                              8,    0, 1, 0};                // object matched
  EXPECT_EQ(Bytes(runs.begin(), runs.begin() + 38), expected_run);
  EXPECT_EQ(Bytes(m8.begin() + 8, m8.begin() + 46), expected_run);  // the cached copy
  EXPECT_EQ(le32_get(&runs[38]), 0x10006u);
  // An erase list is its node 5, the size 12 of what follows, the count 2 as a longword and the
  // two longwords 13 and 18; 12 is 4 + 2 * 4. A zero word ends the record.
  EXPECT_EQ(record(static_cast<int16_t>(le16_get(&m8[6]))),
            Bytes({5, 0, 12, 0, 2, 0, 0, 0, 13, 0, 0, 0, 18, 0, 0, 0, 0, 0}));

  const Bytes m10 = block(10);
  EXPECT_EQ(le16_get(&m10[0]), 12);
  EXPECT_EQ(le32_get(&m10[8]), 8u);
  EXPECT_EQ(record(static_cast<int16_t>(le16_get(&m10[2]))), Bytes({2, 0, 4, 0, 8, 0, 9, 0}));
  EXPECT_EQ(block(17), Bytes({1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 0, 0}));

  const Bytes m13 = block(13);
  EXPECT_EQ(le32_get(&m13[8]), 0x10007u);  // the active object
  EXPECT_EQ(le16_get(&m13[12]), 0);
  EXPECT_EQ(le32_get(&m13[16]), 77u);
  // The data of both states lies end to end without padding, 3 + 2 = 5 bytes, and the index tells
  // where each part starts.
  EXPECT_EQ(record(static_cast<int16_t>(le16_get(&m13[2]))), Bytes({1, 2, 3, 4, 5}));
  const Bytes index = record(static_cast<int16_t>(le16_get(&m13[4])));
  ASSERT_EQ(index.size(), 32u);
  // Index entries are four longwords, so the second starts at byte 16. Its offset is 3 because the
  // first state's data takes bytes 0 to 2.
  EXPECT_EQ(le32_get(&index[16]), 41u);  // id, tag, offset, length
  EXPECT_EQ(le32_get(&index[20]), 9u);
  EXPECT_EQ(le32_get(&index[24]), 3u);
  EXPECT_EQ(le32_get(&index[28]), 2u);
}

// The expected values differ from the undamaged ones of the test above: a flag size of 44 for 40,
// runs of 76 + 5 = 81 bytes, an erase count of 3 for 2 and an index of 32 + 6 = 38 bytes.
TEST_F(KitDisplayStateTest, EachDamageMakesTheChangeItNames) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to these plain function pointers. The checks therefore have
    // no fixture object at hand and work through the static block() and record().
    void (*damage)(pk::DisplayState&);
    void (*check)();
  } const cases[] = {
      {"flag size", [](pk::DisplayState& s) { s.flags_size_wrong = true; },
       [] { EXPECT_EQ(le32_get(&block(7)[6]), 44u); }},
      {"flag format", [](pk::DisplayState& s) { s.flags.format = 0; },
       [] {
         EXPECT_EQ(le32_get(record(static_cast<int16_t>(le16_get(&block(7)[0]))).data()), 0u);
       }},
      {"runs tail", [](pk::DisplayState& s) { s.runs_tail = 5; },
       [] { EXPECT_EQ(record(static_cast<int16_t>(le16_get(&block(8)[4]))).size(), 81u); }},
      {"erase list overrun", [](pk::DisplayState& s) { s.erase_list_overrun = true; },
       [] { EXPECT_EQ(record(static_cast<int16_t>(le16_get(&block(8)[6])))[4], 3); }},
      {"state offset", [](pk::DisplayState& s) { s.state_offset_beyond = 10; },
       [] {
         const Bytes index = record(static_cast<int16_t>(le16_get(&block(13)[4])));
         EXPECT_EQ(le32_get(&index[8]), 10u);  // 10 + 3 bytes of a 5-byte record
         EXPECT_EQ(le32_get(&index[24]), 3u);
       }},
      {"index tail", [](pk::DisplayState& s) { s.index_tail = 6; },
       [] { EXPECT_EQ(record(static_cast<int16_t>(le16_get(&block(13)[4]))).size(), 38u); }},
      {"no state records", [](pk::DisplayState& s) { s.no_state_records = true; },
       [] {
         // The directory is asked directly because record() returns an empty vector both for a
         // record it cannot lock and for one without bytes.
         RecordDirEntry entry{};
         int32_t stored = 0;
         EXPECT_FALSE(rm_find_entry(rm_make_id(kSlot, le16_get(&block(13)[2])), &entry, &stored));
         EXPECT_FALSE(rm_find_entry(rm_make_id(kSlot, le16_get(&block(13)[4])), &entry, &stored));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a fresh state, so no damage carries over. It is applied before
    // add_display_state, which turns the state into the file's records.
    pk::DisplayState s = state();
    c.damage(s);
    pk::UserRecords file = pk::saved_session(1000, {});
    pk::add_display_state(file, s);
    open(file);
    c.check();
  }
}

// --- A saved display list -------------------------------------------------------------------

TEST(KitSavedDisplayList, RecordsWalkAsTheRecordListReadsThem) {
  // The kit's own sizes are tied to the engine's here, so a change on one side alone stops the
  // build.
  static_assert(pk::kSavedRecordHeader == sizeof(DisplayObject));
  static_assert(pk::kTrailerSize == EXOBJ_TRAILER_SIZE);
  pk::SavedObject shape{.id = 41, .flags = 0x12, .bounds = {1, 2, 3, 4}, .kind = 1};
  shape.data = {9, 8, 7};
  pk::SavedObject bad = pk::saved_display(42, 0, 5, -1, {0, 0, 8, 8});
  bad.trailer->class_index = 11;
  const Bytes saved =
      pk::saved_display_list({pk::saved_display(40, 7, 3, 2, {10, 20, 110, 70}), shape, bad});
  // The list gets its own copy of the saved bytes as its block, which dml_free releases at the
  // end. It starts unlocked, so dml_lock has to come before the walk.
  DmList list{.block = mem_dup_bytes(saved.data(), static_cast<int32_t>(saved.size())),
              .address = nullptr,
              .used = static_cast<int32_t>(saved.size()),
              .lock_count = 0,
              .spare = 0};
  ASSERT_NE(list.block, nullptr);
  dml_lock(&list);
  const uint8_t* r = dml_first(&list);
  ASSERT_NE(r, nullptr);
  // The display: its children's size where a group's list header lies, the
  // content data, the trailer; live, it is the content record and a trailer.
  const int32_t length = le16_get(r);
  // The 4 taken off is the children's size, which is why the frame's left edge is read 4 bytes
  // after GRPOBJ_LIST_OFFSET below.
  EXPECT_EQ(length - 4, EXDISP_CONTENT_RECORD_SIZE - GRPOBJ_RECORD_SIZE + GRPOBJ_LIST_OFFSET +
                            EXOBJ_TRAILER_SIZE);
  EXPECT_EQ(le32_get(r + DML_ID_OFFSET), 40u);
  EXPECT_EQ(Bytes(r + DML_PROC_OFFSET, r + DML_RECORD_HEADER), Bytes(pk::kSavedProcSlot, 0));
  const auto* object = reinterpret_cast<const DisplayObject*>(r);
  EXPECT_EQ(object->flags, 0x14);
  EXPECT_EQ(object->bounds.left, 10);
  EXPECT_EQ(object->bounds.bottom, 70);
  EXPECT_EQ(object->reported.right, 110);
  EXPECT_EQ(le32_get(r + GRPOBJ_LIST_OFFSET), 0u);      // no children
  EXPECT_EQ(le16_get(r + GRPOBJ_LIST_OFFSET + 4), 10);  // the frame's left
  // The trailer is the last part of the record, so it is found by counting back from the record's
  // end.
  const uint8_t* t = r + length - EXOBJ_TRAILER_SIZE;
  EXPECT_EQ(le32_get(t + EXOBJ_TR_CLASS), 1u);
  EXPECT_EQ(le32_get(t + EXOBJ_TR_NODE), 0x10007u);
  EXPECT_EQ(le16_get(t + EXOBJ_TR_KIND), 0);
  EXPECT_EQ(le16_get(t + EXOBJ_TR_SEQUENCE), 3);
  EXPECT_EQ(le32_get(t + EXOBJ_TR_KEY), 2u);
  EXPECT_EQ(le16_get(t + EXOBJ_TR_MOTION), EXOBJ_MOTION_STILL);
  EXPECT_EQ(le16_get(t + EXOBJ_TR_DISPLAY_FLAGS), 4);
  EXPECT_EQ(le16_get(t + EXOBJ_TR_IN_DISPLAY), 1);
  // A record of the display's own kind, padded to even.
  r = dml_next(r);
  ASSERT_NE(r, nullptr);
  // The 3 data bytes are padded to 4, and the length counts the pad byte.
  EXPECT_EQ(le16_get(r), pk::kSavedRecordHeader + 4);
  EXPECT_EQ(le32_get(r + DML_PROC_OFFSET), 1u);
  EXPECT_EQ(Bytes(r + pk::kSavedRecordHeader, r + pk::kSavedRecordHeader + 4), Bytes({9, 8, 7, 0}));
  // The damaged twin: a class index outside the table, node 0, layer -1 in
  // the background mode.
  r = dml_next(r);
  ASSERT_NE(r, nullptr);
  t = r + le16_get(r) - EXOBJ_TRAILER_SIZE;
  EXPECT_EQ(le32_get(t + EXOBJ_TR_CLASS), 11u);
  EXPECT_EQ(le32_get(t + EXOBJ_TR_NODE), 0u);
  EXPECT_EQ(le32_get(t + EXOBJ_TR_KEY), 0xFFFFFFFFu);
  EXPECT_EQ(le16_get(t + EXOBJ_TR_DISPLAY_FLAGS), 2);
  // The walk ends after exactly the three records given, so the stored lengths add up to the used
  // size.
  EXPECT_EQ(dml_next(r), nullptr);
  dml_unlock(&list);
  dml_free(&list);
}
