// Cursors: ids and references, built-in, base and temporary cursors, the
// hide counter, the system functions ShowCursor and SetCursor, the wait
// cursor on the virtual clock, and the stored cursors of a kit-made piece.
#include "display/curs.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "expr/sfunc.h"
#include "expr/value.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/ed_fixture.h"
#include "tests/support/traced.h"
#include "win/host/backend.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using pgn_test::traced;

CursorRef ref(int16_t stored, int16_t index, int16_t file) {
  return {.stored = stored, .index = index, .file = file};
}

std::string ref_text(const CursorRef& r) {
  return std::to_string(r.stored) + "/" + std::to_string(r.index) + "/" + std::to_string(r.file);
}

CursorRef current() {
  CursorRef r{};
  curs_get(&r);
  return r;
}

CursorRef base() {
  CursorRef r{};
  curs_get_base(&r);
  return r;
}

// The system cursor on show (its IDC_ number), 0 for none, -1 for planes.
int shown_system() {
  const win::host::CursorImage* c = win::user_cursor_shown();
  if (!c) return 0;
  return c->system_id ? c->system_id : -1;
}

// Calls a system function by its id in the table with one integer.
constexpr int16_t kSetCursor = 31050, kShowCursor = 31062;
int32_t call_sfunc(int16_t id, int32_t argument) {
  Value a{}, out{};
  ev_set_integer(&a, argument);
  ev_clear_value(&out);
  ev_sfunc_call(0, id, 1, &a, &out);
  const int32_t result = ev_get_int(&out);
  ev_free_value(&a);
  ev_free_value(&out);
  return result;
}

class CursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pgn_player_resources_register();  // the program's cursors
    host_ = std::make_unique<win::UserTestHost>();
    ASSERT_TRUE(host_->ok());
    ASSERT_EQ(curs_init(), 1);
    win::SetCursor(win::LoadCursor(0, win::IDC_ARROW));
  }
  void TearDown() override {
    curs_term();
    host_.reset();
    pgn_player_resources_register();  // after a test that took the cursors away
  }
  std::unique_ptr<win::UserTestHost> host_;
};

TEST_F(CursTest, IdsMapToReferencesAndBack) {
  struct Case {
    int16_t id;
    CursorRef expected;
    int16_t back;  // the id the reference maps back to
  };
  const Case cases[] = {
      {0, ref(0, 0, 0), 0},   {1, ref(0, 1, 0), 1},
      {6, ref(0, 6, 0), 6},   {7, ref(0, 0, 0), 0},
      {20, ref(0, 0, 0), 0},  {50, ref(0, 0, 0), 0},
      {51, ref(1, 1, 3), 51}, {52, ref(1, 2, 3), 52},
      {-1, ref(0, 0, 0), 0},  {32767, ref(1, 32717, 3), 32767},
  };
  for (const Case& c : cases) {
    CursorRef r{};
    curs_ref_from_id(&r, 3, c.id);
    EXPECT_EQ(ref_text(r), ref_text(c.expected)) << c.id;
    EXPECT_EQ(curs_id_from_ref(r.file, r.index, r.stored), c.back) << c.id;
  }
  const CursorRef a = ref(1, 2, 3);
  EXPECT_EQ(curs_ref_equal(&a, &a), 1);
  for (const CursorRef& b : {ref(0, 2, 3), ref(1, 3, 3), ref(1, 2, 4)})
    EXPECT_EQ(curs_ref_equal(&a, &b), 0) << ref_text(b);
}

TEST_F(CursTest, StartsOnBuiltInZeroAndShowsTheSystemsBuiltIns) {
  EXPECT_EQ(ref_text(current()), "0/0/0");
  EXPECT_EQ(ref_text(base()), "0/0/0");
  EXPECT_EQ(curs_hide_count(), 0);
  int16_t previous = -1;
  const std::string lines = traced("cursor", [&] {
    EXPECT_EQ(curs_set_by_id(1), 0);
    EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
    EXPECT_EQ(curs_set_by_id(5), 1);
    EXPECT_EQ(shown_system(), win::IDC_WAIT_ID);
    previous = curs_set_by_id(0);
    EXPECT_EQ(shown_system(), win::IDC_ARROW_ID);
  });
  EXPECT_EQ(previous, 5);
  EXPECT_EQ(lines, "cursor: ibeam\ncursor: wait\ncursor: arrow\n");
  EXPECT_EQ(ref_text(current()), "0/0/0");
}

// Ids 7 and above are resources of the program, then of the system; the
// reference follows the id though nothing could be shown.
TEST_F(CursTest, OtherIdsAreResourcesAndTheReferenceFollowsThem) {
  const std::string lines = traced("cursor", [] {
    EXPECT_EQ(curs_set_by_id(win::IDC_IBEAM_ID), 0);  // taken from the system
    EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
    EXPECT_EQ(curs_set_by_id(999), win::IDC_IBEAM_ID);  // none: the I-beam stays
    EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
  });
  EXPECT_EQ(lines, "cursor: resource 32513\n");
  EXPECT_EQ(ref_text(current()), "1/949/0");
  EXPECT_EQ(curs_set_by_id(20), 999);
  EXPECT_EQ(ref_text(current()), "0/0/0");
}

// Built-ins 2, 3, 4 and 6 are the program's cursors 123, 122, 120 and 121;
// a program without them leaves their handles missing, and asking for one
// then changes nothing, the reference included.
TEST_F(CursTest, ProgramBuiltInsShowWhenThereAndChangeNothingWhenMissing) {
  const int16_t builtins[] = {2, 3, 4, 6};
  std::string lines = traced("cursor", [&] {
    for (int16_t id : builtins) {
      curs_set_by_id(id);
      EXPECT_EQ(shown_system(), -1) << id;  // the program's planes
      EXPECT_EQ(ref_text(current()), ref_text(ref(0, id, 0)));
    }
  });
  EXPECT_EQ(lines,
            "cursor: resource 123\ncursor: resource 122\ncursor: resource 120\n"
            "cursor: resource 121\n");
  curs_term();
  static const win::ResourceTable kNone{};
  win::resource_set_program_table(&kNone);
  ASSERT_EQ(curs_init(), 1);
  curs_set_by_id(1);
  lines = traced("cursor", [&] {
    for (int16_t id : builtins) EXPECT_EQ(curs_set_by_id(id), 1) << id;
    waitcurs_begin();
    win::clock_virtual_advance(2000);
    waitcurs_animate();  // no frames either
  });
  EXPECT_EQ(lines, "");
  EXPECT_EQ(ref_text(current()), "0/1/0");
  EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
  waitcurs_end();
}

// SetCursor while a temporary cursor is on show changes only the base; the
// change shows when the temporary cursor ends.
TEST_F(CursTest, ANewBaseShowsAtOnceOnlyWhenTheBaseWasOnShow) {
  curs_set_by_id(1);  // a temporary I-beam over the arrow base
  std::string lines = traced("cursor", [] { curs_set_base_by_id(5); });
  EXPECT_EQ(lines, "");
  EXPECT_EQ(ref_text(base()), "0/5/0");
  EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
  lines = traced("cursor", [] { curs_restore_base(); });
  EXPECT_EQ(lines, "cursor: wait\n");
  EXPECT_EQ(ref_text(current()), "0/5/0");
  // The base on show: the new one shows at once; id 20 is built-in 0.
  lines = traced("cursor", [] { curs_set_base_by_id(20); });
  EXPECT_EQ(lines, "cursor: arrow\n");
  EXPECT_EQ(ref_text(base()), "0/0/0");
  CursorRef previous{};
  const CursorRef next = ref(0, 1, 0);
  curs_set_base(&previous, 0, &next);
  EXPECT_EQ(ref_text(previous), "0/0/0");
  EXPECT_EQ(shown_system(), win::IDC_ARROW_ID);  // curs_set_base does not show it
}

TEST_F(CursTest, TheHideCounterHidesBelowZeroAndShowsTheBaseAtZero) {
  curs_set_by_id(1);
  std::string lines = traced("cursor", [] {
    curs_hide();
    curs_hide();
    EXPECT_EQ(curs_hide_count(), -2);
    curs_restore_base();  // while hidden: no cursor
    curs_unhide();
    EXPECT_EQ(shown_system(), 0);
    curs_unhide();
  });
  EXPECT_EQ(lines, "cursor: hidden\ncursor: hidden\ncursor: hidden\ncursor: arrow\n");
  EXPECT_EQ(curs_hide_count(), 0);
  curs_unhide();  // only while negative
  EXPECT_EQ(curs_hide_count(), 0);
}

// The system functions, by their ids in the table: ShowCursor(0) twice, then
// ShowCursor(1) once shows the pointer again; SetCursor(51) is stored cursor
// 1 of the current piece.
TEST_F(CursTest, TheSystemFunctionsShowHideAndSetTheBase) {
  ASSERT_EQ(ev_sfunc_init(), 1);
  const auto call = call_sfunc;
  const std::string lines = traced("cursor", [&] {
    EXPECT_EQ(call(kShowCursor, 0), 0);
    EXPECT_EQ(call(kShowCursor, 0), 0);
    EXPECT_EQ(curs_hide_count(), -1);
    EXPECT_EQ(shown_system(), 0);
    EXPECT_EQ(call(kSetCursor, 1), 0);  // hidden: the base changes, nothing shows
    EXPECT_EQ(call(kShowCursor, 1), 0);
    EXPECT_EQ(curs_hide_count(), 0);
    EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
    EXPECT_EQ(call(kShowCursor, 7), 0);  // shown already: nothing to do
  });
  EXPECT_EQ(lines, "cursor: hidden\ncursor: hidden\ncursor: ibeam\n");
  open_current_piece.world = 1;
  EXPECT_EQ(call(kSetCursor, 51), 0);
  open_current_piece.world = 0;
  EXPECT_EQ(ref_text(base()), "1/1/1");
  ev_sfunc_term();
}

// Only the outermost end of nested pairs shows the arrow; an operation
// shorter than 1.5 seconds never shows the wait cursor.
TEST_F(CursTest, OnlyTheOutermostWaitEndShowsTheArrow) {
  curs_set_by_id(1);
  const std::string lines = traced("cursor", [] {
    waitcurs_begin();
    waitcurs_begin();
    win::clock_virtual_advance(1400);
    waitcurs_animate();
    waitcurs_end();
    EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
    waitcurs_end();
    EXPECT_EQ(shown_system(), win::IDC_ARROW_ID);
    waitcurs_end();  // at depth 0: nothing
    waitcurs_animate();
  });
  EXPECT_EQ(lines, "cursor: arrow\n");
}

// The frames 101-104 in turn, every 500 ms once 1.5 s have passed. The
// clock wraps 2400 ms after the start: at 2250 the frame due at 2500 lies
// past the wrap. A nested begin at 2000 leaves the timing and the frame as
// they are.
TEST_F(CursTest, TheWaitCursorAnimatesEveryHalfSecondAfterTheDelay) {
  win::clock_virtual_set(0xFFFFFFFFu - 2399);
  std::string seen;  // "ms: frame" for each frame shown
  waitcurs_begin();
  int ms = 0;
  for (int step = 1; step <= 10; ++step) {
    if (step == 5) waitcurs_begin();
    const int advance = step == 1 ? 1499 : step == 2 ? 1 : 250;
    win::clock_virtual_advance(static_cast<win::DWORD>(advance));
    ms += advance;
    const std::string line = traced("cursor", [] { waitcurs_animate(); });
    if (!line.empty()) seen += std::to_string(ms) + " " + line;
  }
  const std::string end = traced("cursor", [] {
    waitcurs_end();
    waitcurs_end();
  });
  EXPECT_EQ(seen,
            "1500 cursor: resource 101\n2000 cursor: resource 102\n2500 cursor: resource 103\n"
            "3000 cursor: resource 104\n3500 cursor: resource 101\n");
  EXPECT_EQ(end, "cursor: arrow\n");
}

// --- Stored cursors of a piece -----------------------------------------------------------

class CursPieceTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>();
    ASSERT_EQ(txtstyle_init(), 1);
    ASSERT_EQ(curs_init(), 1);
  }
  void TearDown() override {
    curs_term();
    PieceTest::TearDown();
    txtstyle_term();
    host_.reset();
  }
  int16_t open(const pk::Piece& piece) {
    put("p.q4r", pk::write_piece(piece));
    return open_world("p.q4r");
  }
  std::unique_ptr<win::UserTestHost> host_;
};

pk::Piece piece_with(const std::vector<pk::StoredCursor>& cursors) {
  pk::Piece p;
  p.node_count = 8;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_CALC, 1, 0);
  pk::add_cursors(p, cursors);
  return p;
}

pk::StoredCursor damaged(uint16_t number, int16_t width, int16_t height, size_t cut,
                         int16_t hot = 0) {
  pk::StoredCursor c = pk::kit_cursor(number, 16);
  c.width = width;
  c.height = height;
  c.hot_x = c.hot_y = hot;
  c.cut = cut;
  return c;
}

std::string hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// A 16 x 16 and a 32 x 32 cursor are built and shown; damaged ones are
// skipped with the reason on the damage channel, and the cursor on show
// stays as it was when one is asked for.
TEST_F(CursPieceTest, StoredCursorsAreBuiltShownAndDamagedOnesSkipped) {
  // Items: 4 bytes of tag and length, then 76 bytes (16 x 16) or 268 (32 x
  // 32), the damaged ones after them at 352.
  const pk::Piece piece = piece_with({
      pk::kit_cursor(1, 16), pk::kit_cursor(2, 32),
      damaged(3, 16, 16, 1),      // the XOR plane one byte short
      damaged(4, 12, 16, 0),      // not a multiple of 8
      damaged(5, 40, 16, 0),      // wider than a cursor
      damaged(6, 16, 0, 0),       // no height
      damaged(7, 16, 16, 0, 16),  // the hot spot outside
      damaged(8, 16, 16, 65),     // shorter than the words before the planes
  });
  const std::string lines = traced("damage", [&] { ASSERT_EQ(open(piece), 0); });
  EXPECT_EQ(lines,
            "damage: record 10 100 offset 352: a stored cursor's planes run past its item\n"
            "damage: record 10 100 offset 432: a stored cursor's size is not one a cursor can "
            "have\n"
            "damage: record 10 100 offset 512: a stored cursor's size is not one a cursor can "
            "have\n"
            "damage: record 10 100 offset 592: a stored cursor's size is not one a cursor can "
            "have\n"
            "damage: record 10 100 offset 672: a stored cursor's hot spot lies outside it\n"
            "damage: record 10 100 offset 752: a stored cursor is shorter than its header\n");

  CursorRef previous{};
  const CursorRef first = ref(1, 1, 1);
  std::string shown = traced("cursor", [&] { curs_set(&previous, 1, &first); });
  EXPECT_EQ(shown, "cursor: stored 1\n");
  EXPECT_EQ(ref_text(previous), "0/0/0");
  const win::host::CursorImage* look = win::user_cursor_shown();
  ASSERT_NE(look, nullptr);
  EXPECT_EQ(look->system_id, 0);
  EXPECT_EQ(look->width, 16);
  EXPECT_EQ(look->height, 16);
  EXPECT_EQ(look->hot_x, 8);
  EXPECT_EQ(look->hot_y, 8);
  // Rows 0, 1, 8 and 15 (two bytes a row): the black frame, the white cross
  // and the inverting pixel at (1, 1).
  const std::string and_rows = hex(look->and_plane, 0, 4) + " " + hex(look->and_plane, 16, 2) +
                               " " + hex(look->and_plane, 30, 2);
  const std::string xor_rows = hex(look->xor_plane, 0, 4) + " " + hex(look->xor_plane, 16, 2) +
                               " " + hex(look->xor_plane, 30, 2);
  EXPECT_EQ(and_rows, "00007F7E 0000 0000");
  EXPECT_EQ(xor_rows, "00004080 7FFE 0000");

  const CursorRef second = ref(1, 2, 1);
  curs_set(&previous, 1, &second);
  EXPECT_EQ(ref_text(previous), "1/1/1");
  look = win::user_cursor_shown();
  ASSERT_NE(look, nullptr);
  const pk::StoredCursor kit32 = pk::kit_cursor(2, 32);
  EXPECT_EQ(look->width, 32);
  EXPECT_EQ(look->hot_x, 16);
  EXPECT_EQ(look->and_plane, kit32.and_plane);
  EXPECT_EQ(look->xor_plane, kit32.xor_plane);

  // Skipped: none of them shows, the 32 x 32 one stays.
  for (int16_t n = 3; n <= 8; ++n) {
    const CursorRef skipped = ref(1, n, 1);
    shown = traced("cursor", [&] { curs_set(nullptr, 1, &skipped); });
    EXPECT_EQ(shown, "") << n;
    EXPECT_EQ(ref_text(current()), ref_text(skipped));
    EXPECT_EQ(win::user_cursor_shown()->width, 32) << n;
  }

  // Freed while the piece is open: built-in 0 is current, nothing shows.
  open_current_piece.world = 1;
  open_current_piece.opened = 1;
  curs_free_piece_cursors(1);
  open_current_piece.opened = 0;
  open_current_piece.world = 0;
  EXPECT_EQ(ref_text(current()), "0/0/0");
  EXPECT_EQ(win::user_cursor_shown()->width, 32);
  shown = traced("cursor", [&] { curs_set(nullptr, 1, &first); });
  EXPECT_EQ(shown, "");
}

// A piece without the group, or naming a record that is not there, has no
// stored cursors; a group loaded twice keeps one cursor a number; a file
// starting in a slot whose cursors were not freed has only its own.
TEST_F(CursPieceTest, PiecesWithoutCursorsAndLoadingAgain) {
  pk::Piece none = piece_with({});
  none.extra.clear();
  none.header_words.clear();
  ASSERT_EQ(open(none), 0);
  const CursorRef first = ref(1, 1, 1);
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &first); }), "");
  nd_world_close(1);
  rm_close(1);
  pk::Piece elsewhere = piece_with({pk::kit_cursor(1, 16)});
  elsewhere.header_words = {{ND_HDR_CURSORS, 900}};
  EXPECT_EQ(traced("damage", [&] { ASSERT_EQ(open(elsewhere), 0); }),
            "damage: record 0 900 offset 0: the piece's stored cursors are not there\n");
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &first); }), "");
  nd_world_close(1);
  rm_close(1);
  curs_free_piece_cursors(1);
  ASSERT_EQ(open(piece_with({pk::kit_cursor(1, 16)})), 0);
  curs_load_piece_cursors(1);
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &first); }), "cursor: stored 1\n");
  curs_free_piece_cursors(1);
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &first); }), "");
  nd_world_close(1);
  rm_close(1);
  ASSERT_EQ(open(piece_with({pk::kit_cursor(1, 16), pk::kit_cursor(2, 16)})), 0);
  nd_world_close(1);
  rm_close(1);
  ASSERT_EQ(open(piece_with({pk::kit_cursor(1, 32)})), 0);
  const CursorRef second = ref(1, 2, 1);
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &second); }), "");
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &first); }), "cursor: stored 1\n");
  EXPECT_EQ(win::user_cursor_shown()->width, 32);
}

// Numbers up to 16375 fit the set; a higher one, and one the set has no
// room for, are skipped with a damage line, the others kept.
TEST_F(CursPieceTest, CursorNumbersAreKeptUpToWhatTheSetHolds) {
  ASSERT_EQ(open(piece_with({pk::kit_cursor(16375, 16), pk::kit_cursor(16376, 16)})), 0);
  const CursorRef highest = ref(1, 16375, 1);
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &highest); }), "cursor: stored 16375\n");
  nd_world_close(1);
  rm_close(1);
  curs_free_piece_cursors(1);
  // Cursor 40 needs the set to grow past its first 128 bytes, to 256.
  ASSERT_EQ(open(piece_with({pk::kit_cursor(1, 16), pk::kit_cursor(40, 16)})), 0);
  curs_free_piece_cursors(1);  // a new set of 128 bytes
  win::global_fail_above(200);
  const std::string lines = traced("damage", [] { curs_load_piece_cursors(1); });
  win::global_fail_above(0);
  EXPECT_EQ(lines, "damage: record 10 100 offset 80: no room to keep a stored cursor\n");
  const CursorRef first = ref(1, 1, 1), fortieth = ref(1, 40, 1);
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &first); }), "cursor: stored 1\n");
  EXPECT_EQ(traced("cursor", [&] { curs_set(nullptr, 1, &fortieth); }), "");
}

// The player reads stored cursors little-endian: the kit makes none in a
// big-endian piece.
TEST(CursKitTest, ABigEndianPieceTakesNoStoredCursors) {
  pk::Piece p;
  p.order = pk::Order::big;
  EXPECT_THROW(pk::add_cursors(p, {pk::kit_cursor(1, 16)}), std::logic_error);
  EXPECT_TRUE(p.extra.empty());
}

// SetCursor(51) over a piece with stored cursor 1, the base on show: it
// shows at once.
TEST_F(CursPieceTest, SetCursorFiftyOneShowsStoredCursorOne) {
  ASSERT_EQ(open(piece_with({pk::kit_cursor(1, 16)})), 0);
  ASSERT_EQ(ev_sfunc_init(), 1);
  open_current_piece.world = 1;
  const std::string lines = traced("cursor", [] { EXPECT_EQ(call_sfunc(kSetCursor, 51), 0); });
  open_current_piece.world = 0;
  ev_sfunc_term();
  EXPECT_EQ(lines, "cursor: stored 1\n");
  EXPECT_EQ(ref_text(base()), "1/1/1");
  EXPECT_EQ(ref_text(current()), "1/1/1");
  EXPECT_EQ(win::user_cursor_shown()->width, 16);
}

// Responses that take a cursor (hot spots, buttons, hot objects) give the
// one of class bytes 9-10; others and nodes that are none give built-in 0.
TEST_F(CursPieceTest, TheCursorOfAnIconIsItsResponseCursor) {
  pk::Piece p;
  p.node_count = 12;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8);
  struct Response {
    int16_t number, cls;
    uint16_t cursor;
  };
  const Response responses[] = {{8, ND_CLASS_HOT_SPOT, 52},
                                {9, ND_CLASS_BUTTON, 1},
                                {10, ND_CLASS_HOT_OBJECT, 5},
                                {11, ND_CLASS_TEXT_ENTRY, 51}};
  for (const Response& r : responses) {
    pk::Icon& icon = pk::add_icon(p, r.number, ND_MAP, 7, r.number < 11 ? r.number + 1 : 0);
    icon.cls = r.cls;
    icon.class_part.assign(static_cast<size_t>(pk::class_part_size(r.cls)), 0);
    if (icon.class_part.size() >= 11) {
      icon.class_part[9] = static_cast<uint8_t>(r.cursor);
      icon.class_part[10] = static_cast<uint8_t>(r.cursor >> 8);
    }
  }
  ASSERT_EQ(open(p), 0);
  struct Case {
    int16_t node;
    const char* expected;
  };
  const Case cases[] = {{8, "1/2/1"},  {9, "0/1/0"}, {10, "0/5/0"},
                        {11, "0/0/0"}, {7, "0/0/0"}, {99, "0/0/0"}};
  for (const Case& c : cases) {
    CursorRef r = ref(9, 9, 9);
    curs_ref_of_icon(&r, 1, nd_make_id(1, c.node));
    EXPECT_EQ(ref_text(r), c.expected) << c.node;
  }
}

// --- The layout's wait cursor -------------------------------------------------------------

class CursLayoutTest : public pgn_test::EdTest {
 protected:
  void SetUp() override {
    EdTest::SetUp();
    ASSERT_EQ(curs_init(), 1);
  }
  void TearDown() override {
    curs_term();
    EdTest::TearDown();
  }
  std::string laid_out(size_t length) {
    std::string text(length, 'a');
    for (size_t i = 4; i < length; i += 5) text[i] = ' ';
    pgn_test::EdPtr ed = make(text);
    return traced("cursor", [&] { ed_layout(ed.get(), 0, nullptr, 0, 0, 0); });
  }
};

// A text longer than 5000 characters shows built-in 5 while it is laid out,
// then the cursor current before (a stored one by its reference); a hidden
// pointer stays hidden.
TEST_F(CursLayoutTest, ALongLayoutShowsWaitCursorFiveAndThenThePreviousCursor) {
  curs_set_by_id(1);
  EXPECT_EQ(laid_out(5000), "");
  EXPECT_EQ(laid_out(5001), "cursor: wait\ncursor: ibeam\n");
  EXPECT_EQ(ref_text(current()), "0/1/0");
  EXPECT_EQ(shown_system(), win::IDC_IBEAM_ID);
  // No piece holds stored cursor 1 of file 1: nothing shows for it, but it
  // is current again after.
  const CursorRef stored = ref(1, 1, 1);
  curs_set(nullptr, 1, &stored);
  EXPECT_EQ(laid_out(5001), "cursor: wait\n");
  EXPECT_EQ(ref_text(current()), "1/1/1");
  curs_hide();
  EXPECT_EQ(laid_out(5001), "");
  EXPECT_EQ(shown_system(), 0);
}

}  // namespace
