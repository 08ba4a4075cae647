// Display sequence numbers (the counter, erased ranges, renumbering and its
// alert) and the judging scores, with their saved blocks.
#include "engine/exseq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "engine/exdata.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "expr/value.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/user_records.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::EngineTest;
using pgn_test::traced;

constexpr int16_t kFirst = pk::kFirstUserNode;

// A score variable's value as text; "none" when it is no score.
std::string value_text(int16_t id) {
  Value v;
  ev_clear_value(&v);
  if (!exscore_get(id, &v)) return "none";
  return v.type == VT_INTEGER ? std::to_string(ev_get_int(&v)) : "not an integer";
}

class SequenceTest : public EngineTest {
 protected:
  void TearDown() override {
    host_.reset();
    EngineTest::TearDown();
    exseq_reset();
    exdata_reset();
  }

  // A piece of `icons` icons from node 7 on, one after the other under the
  // root, of the given types (the last type repeats), with a session begun.
  void open(const std::vector<int16_t>& types, int16_t icons) {
    pk::Piece p;
    p.node_count = static_cast<int16_t>(kFirst + icons);
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, kFirst, "Lesson");
    for (int16_t i = 0; i < icons; ++i) {
      const int16_t type = types[std::min<size_t>(static_cast<size_t>(i), types.size() - 1)];
      const int16_t next = i + 1 < icons ? static_cast<int16_t>(kFirst + i + 1) : 0;
      pk::add_icon(p, static_cast<int16_t>(kFirst + i), type, pk::kRootNode, next);
    }
    put("LESSON.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("LESSON.Q4R", 1), 0);
    open_current_piece.world = 1;
    ASSERT_EQ(ex_records_begin(nullptr), 0);
  }
  // A piece of the kit's making, written and opened, with a session begun.
  void open_piece_of(const pk::Piece& p) {
    put("LESSON.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("LESSON.Q4R", 1), 0);
    open_current_piece.world = 1;
    ASSERT_EQ(ex_records_begin(nullptr), 0);
  }
  static NodeId icon(int16_t i) { return nd_make_id(1, static_cast<int16_t>(kFirst + i)); }
  static void set_seq(int16_t i, int16_t number) {
    exdata_set_field(icon(i), EXDATA_FIELD_SEQUENCE, number);
  }
  static int16_t seq(int16_t i) { return exdata_get_field(icon(i), EXDATA_FIELD_SEQUENCE); }

  static std::vector<int16_t> ranges() {
    std::vector<int16_t> out;
    for (int16_t i = 0; i < exseq_erased_count(); ++i) {
      int16_t from = 0, to = 0;
      exseq_erased_range(i, &from, &to);
      out.push_back(from);
      out.push_back(to);
    }
    return out;
  }

  // A message of module 10 or 17 over `block`.
  static int16_t send(ExModuleHandler module, int16_t operation, std::vector<uint8_t>* block) {
    ModuleMessage m = {};
    m.operation = operation;
    m.state_size = static_cast<int16_t>(block->size());
    m.state = block->data();
    return module(&m);
  }

  std::unique_ptr<win::UserTestHost> host_;
};

// The counter gives its number and moves on; ranges are widened when they
// overlap, appended otherwise, and "to" 0 reaches up to the last number
// given. An icon whose number lies in a range reads as having none.
TEST_F(SequenceTest, ErasedRangesHideNumbersWithoutTouchingTheIcons) {
  open({ND_DISPLAY}, 3);
  EXPECT_EQ(exseq_counter(), 1);
  EXPECT_EQ(exseq_next(), 1);
  EXPECT_EQ(exseq_next(), 2);
  EXPECT_EQ(exseq_counter(), 3);
  exseq_set_counter(20);
  exseq_add_erased(5, 8);
  exseq_add_erased(7, 10);   // overlaps: widened
  exseq_add_erased(3, 5);    // touches the start: widened down
  exseq_add_erased(12, 12);  // apart: appended
  exseq_add_erased(15, 14);  // to < from: nothing
  exseq_add_erased(17, 0);   // up to the counter - 1
  EXPECT_EQ(ranges(), (std::vector<int16_t>{3, 10, 12, 12, 17, 19}));
  struct Case {
    int16_t number, erased;
  };
  for (const Case& c : {Case{0, 1}, Case{2, 0}, Case{3, 1}, Case{10, 1}, Case{11, 0}, Case{12, 1},
                        Case{16, 0}, Case{19, 1}, Case{20, 0}})
    EXPECT_EQ(exseq_is_erased(c.number), c.erased) << c.number;
  set_seq(0, 4);
  set_seq(1, 11);
  EXPECT_EQ(exseq_get_node_seq(icon(0)), 0);
  EXPECT_EQ(seq(0), 4);  // the flags keep it
  EXPECT_EQ(exseq_get_node_seq(icon(1)), 11);
  EXPECT_EQ(exseq_get_node_seq(icon(2)), 0);  // never shown
  exseq_clear_erased();
  EXPECT_EQ(exseq_get_node_seq(icon(0)), 4);
}

// At 511 the next number renumbers first: few displays start again near 1,
// a container's number keeps the one after it free for its first branch,
// and erased numbers go to 0.
TEST_F(SequenceTest, TheCounterAt511RenumbersFromOne) {
  open({ND_DISPLAY, ND_INTERACTION, ND_DISPLAY, ND_DISPLAY, ND_DISPLAY}, 5);
  set_seq(0, 3);
  set_seq(1, 100);  // the Interaction
  set_seq(2, 200);
  set_seq(3, 300);
  set_seq(4, 200);  // a second icon of the same display
  exseq_add_erased(290, 310);
  exseq_set_counter(511);
  EXPECT_EQ(exseq_next(), 5);  // kept: 3, 100, 101, 200
  EXPECT_EQ(exseq_counter(), 6);
  EXPECT_EQ(seq(0), 1);
  EXPECT_EQ(seq(1), 2);
  EXPECT_EQ(seq(2), 4);
  EXPECT_EQ(seq(3), 0);
  EXPECT_EQ(seq(4), 4);
  EXPECT_EQ(exseq_erased_count(), 0);
  // Below 511 nothing is renumbered.
  exseq_set_counter(510);
  EXPECT_EQ(exseq_next(), 510);
  EXPECT_EQ(seq(0), 1);
}

// Engine objects on a screen of their own, for the renumbering of their
// trailers.
class SequenceObjectsTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    window_ = test_window_.open("SequenceTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::none);
  }
  void TearDown() override {
    engine_objects_clear(ObjectKeeper::none);
    test_window_.close();
    SequenceTest::TearDown();
  }
  // The icon's object of the kind, numbered `number` in its trailer.
  static void show(int16_t i, int16_t number, int16_t kind = EXOBJ_KIND_CONTENT) {
    DisplayObject r{};
    r.length = sizeof r;
    r.bounds = win::RECT{.left = 10, .top = 20, .right = 30, .bottom = 60};
    ASSERT_NE(exobj_create(&r, dobj_default_proc, kind, icon(i), DRAWMODE_BUFFERED, 0), 0);
    DisplayObject* o = exobj_find(kind, icon(i));
    ASSERT_NE(o, nullptr);
    exobj_set_sequence(o, number);
    dml_unlock(dobj_presentation_list());
  }
  static void set_trailer(int16_t i, int16_t number) {
    DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, icon(i));
    ASSERT_NE(o, nullptr);
    exobj_set_sequence(o, number);
    dml_unlock(dobj_presentation_list());
  }
  static int16_t trailer(int16_t i, int16_t kind = EXOBJ_KIND_CONTENT) {
    DisplayObject* o = exobj_find(kind, icon(i));
    if (!o) return -1;
    const int16_t number = exobj_sequence(o);
    dml_unlock(dobj_presentation_list());
    return number;
  }
  TestWindow test_window_;
  win::HWND window_ = 0;
};

// Each trailer takes the new number of the greatest kept number not above
// its own; 0 stays 0, and one older than every live number goes with the
// first.
TEST_F(SequenceObjectsTest, TrailersAreRenumberedWithTheirIcons) {
  open({ND_DISPLAY}, 4);
  set_seq(0, 50);
  set_seq(1, 60);
  set_seq(2, 70);
  show(0, 50);
  show(1, 60);
  show(2, 70);
  show(3, 0);
  show(0, 55, EXOBJ_KIND_DRAWING);
  show(1, 10, EXOBJ_KIND_DRAWING);
  exseq_renumber();
  EXPECT_EQ(exseq_counter(), 4);
  EXPECT_EQ((std::vector<int16_t>{seq(0), seq(1), seq(2), seq(3)}),
            (std::vector<int16_t>{1, 2, 3, 0}));
  EXPECT_EQ((std::vector<int16_t>{trailer(0), trailer(1), trailer(2), trailer(3)}),
            (std::vector<int16_t>{1, 2, 3, 0}));
  EXPECT_EQ(trailer(0, EXOBJ_KIND_DRAWING), 1);
  EXPECT_EQ(trailer(1, EXOBJ_KIND_DRAWING), 1);
}

// From 256 numbers on, a number is kept only when an object still carries
// a number from the previous kept one up to it: the numbers between share
// the kept one below them. A container's number keeps the one after it even
// when it is not kept itself, and entries that meet in one new number
// become one. Below 256 every number is kept.
TEST_F(SequenceObjectsTest, ManyNumbersKeepOnlyThoseWithObjectsBelowThem) {
  std::vector<int16_t> types(256, ND_DISPLAY);
  types.push_back(ND_INTERACTION);
  open(types, 257);
  constexpr int16_t kBox = 256;  // the Interaction
  show(0, 1);
  show(9, 10);
  struct Case {
    const char* what;
    int16_t displays;                        // numbered 1, 2, ... from icon 0
    int16_t box;                             // the Interaction's number, in place of the display's
    int16_t next;                            // the number given after renumbering
    std::vector<int16_t> seqs;               // icons 0, 1, 2, 5, 9, 10, 255 and the Interaction
    std::vector<int16_t> trailers;           // icons 0 and 9
    std::vector<uint32_t> list, renumbered;  // the Interaction's erase list
  };
  const Case cases[] = {
      {"255 numbers: all kept", 255, 0, 256, {1, 2, 3, 6, 10, 11, 0, 0}, {1, 10}, {}, {}},
      // kept: 1 (the first), 2 (object 1 below), 11 (object 10)
      {"256 numbers", 256, 0, 4, {1, 2, 2, 2, 2, 3, 3, 0}, {1, 2}, {}, {}},
      // kept: 1, 2, 6 (after the Interaction's 5), 11; entries 3 and 4 both go to 2
      {"a container's number not kept",
       256,
       5,
       5,
       {1, 2, 2, 3, 3, 4, 4, 2},
       {1, 3},
       {3 * 4 + 1, 4 * 4 + 1, 7 * 4 + 2},
       {2 * 4 + 1, 3 * 4 + 2}},
  };
  for (const Case& c : cases) {
    for (int16_t i = 0; i < 256; ++i) set_seq(i, i < c.displays ? static_cast<int16_t>(i + 1) : 0);
    if (c.box) set_seq(static_cast<int16_t>(c.box - 1), 0);
    set_seq(kBox, c.box);
    set_trailer(0, 1);
    set_trailer(9, 10);
    if (!c.list.empty()) {
      MemBlockRef list = set_create();
      for (uint32_t e : c.list) EXPECT_EQ(lset_add(list, e), 1);
      ASSERT_EQ(exbrdata_set_erase_list(icon(kBox), list), 1);
    }
    exseq_set_counter(511);
    EXPECT_EQ(exseq_next(), c.next) << c.what;
    EXPECT_EQ((std::vector<int16_t>{seq(0), seq(1), seq(2), seq(5), seq(9), seq(10), seq(255),
                                    seq(kBox)}),
              c.seqs)
        << c.what;
    EXPECT_EQ((std::vector<int16_t>{trailer(0), trailer(9)}), c.trailers) << c.what;
    if (!c.list.empty()) {
      std::vector<uint32_t> entries;
      MemBlockRef list = exbrdata_get_erase_list(icon(kBox));
      for (int16_t n = 1; n <= set_count(list); ++n) entries.push_back(lset_get(list, n));
      EXPECT_EQ(entries, c.renumbered) << c.what;
    }
  }
}

// Containers' erase lists are renumbered entry by entry, keeping their
// erase options; entries whose number was erased go, also from a container
// whose own display is gone.
TEST_F(SequenceTest, EraseListsAreRenumberedWithTheirOptions) {
  open({ND_INTERACTION, ND_DISPLAY, ND_DECISION}, 3);
  set_seq(0, 100);
  set_seq(1, 150);
  exseq_add_erased(290, 310);
  auto list_of = [](std::vector<uint32_t> entries) {
    MemBlockRef set = set_create();
    for (uint32_t e : entries) EXPECT_EQ(lset_add(set, e), 1);
    return set;
  };
  ASSERT_EQ(exbrdata_set_erase_list(icon(0), list_of({120 * 4 + 1, 300 * 4 + 3, 150 * 4 + 2})), 1);
  ASSERT_EQ(exbrdata_set_erase_list(icon(2), list_of({150 * 4 + 0, 295 * 4 + 1})), 1);
  auto entries = [](int16_t i) {
    std::vector<uint32_t> out;
    MemBlockRef set = exbrdata_get_erase_list(icon(i));
    for (int16_t n = 1; n <= set_count(set); ++n) out.push_back(lset_get(set, n));
    return out;
  };
  exseq_set_counter(511);
  EXPECT_EQ(exseq_next(), 5);  // kept: 100, 101, 120, 150
  EXPECT_EQ(seq(0), 1);
  EXPECT_EQ(seq(1), 4);
  EXPECT_EQ(seq(2), 0);
  EXPECT_EQ(entries(0), (std::vector<uint32_t>{3 * 4 + 1, 4 * 4 + 2}));
  EXPECT_EQ(entries(2), (std::vector<uint32_t>{4 * 4 + 0}));
}

// Renumbering that would keep 506 numbers keeps them all as they were and
// tells the learner once in the program's run; 505 still fits.
TEST_F(SequenceTest, TooManyLiveNumbersAlertOnceAndKeepTheNumbers) {
  host_ = std::make_unique<win::UserTestHost>("wait 100000\n");
  ASSERT_TRUE(host_->ok());
  std::vector<int16_t> types(253, ND_INTERACTION);
  types.push_back(ND_DISPLAY);
  open(types, 254);
  constexpr int16_t kShown = 253;  // the Display icon
  // Each Interaction keeps its number and the one after it: 2 x 252 = 504;
  // the Display icon after them one more.
  struct Fits {
    int16_t shown;  // the Display icon's number
    int16_t kept;
  };
  for (const Fits& f : {Fits{0, 504}, Fits{505, 505}}) {
    for (int16_t i = 0; i < 252; ++i) set_seq(i, static_cast<int16_t>(2 * i + 1));
    set_seq(252, 0);
    set_seq(kShown, f.shown);
    exseq_set_counter(511);
    EXPECT_EQ(traced("alert", [] { exseq_renumber(); }), "") << f.kept;
    EXPECT_EQ(exseq_counter(), f.kept + 1);
    EXPECT_EQ(seq(251), 503);
    EXPECT_EQ(seq(kShown), f.shown ? 505 : 0);
  }
  set_seq(kShown, 0);

  for (int16_t i = 0; i < 253; ++i) set_seq(i, static_cast<int16_t>(2 * i + 1));
  exseq_set_counter(511);
  exseq_add_erased(600, 610);
  const std::string first = traced("alert", [] { EXPECT_EQ(exseq_next(), 511); });
  EXPECT_NE(first.find("Too many display objects on the screen. The maximum is about 500. Some "
                       "objects may not be erased properly."),
            std::string::npos)
      << first;
  EXPECT_EQ(seq(0), 1);
  EXPECT_EQ(seq(252), 505);
  EXPECT_EQ(exseq_counter(), 512);  // the numbers keep growing
  EXPECT_EQ(ranges(), (std::vector<int16_t>{600, 610}));
  EXPECT_EQ(traced("alert", [] { EXPECT_EQ(exseq_next(), 512); }), "");
  // A session of its own does not show it again either.
  ex_records_end();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  for (int16_t i = 0; i < 253; ++i) set_seq(i, static_cast<int16_t>(2 * i + 1));
  exseq_set_counter(511);
  EXPECT_EQ(traced("alert", [] { exseq_renumber(); }), "");
}

// Module 10 keeps the counter in its block and the ranges in a record of
// its own; a block or record that does not fit is refused and changes
// nothing. Released, it forgets the ranges; discarded, their record too.
TEST_F(SequenceTest, TheSequenceModuleSavesAndRestoresItsRanges) {
  open({ND_DISPLAY}, 1);
  exseq_set_counter(40);
  exseq_add_erased(3, 9);
  exseq_add_erased(20, 0);
  std::vector<uint8_t> block(EXSEQ_STATE_SIZE, 0xEE);
  ASSERT_EQ(send(exseq_module, EXM_SAVE, &block), 0);
  const int16_t record = static_cast<int16_t>(le16_get(block.data() + 2));
  EXPECT_GT(record, 0);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 2), (std::vector<uint8_t>{40, 0}));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.end()),
            (std::vector<uint8_t>{0, 0, 0, 0, 8, 0, 0, 0}));
  EXPECT_EQ(exrec_record_size(record), 8);
  MemBlockRef stored = exrec_read_record(record);
  ASSERT_NE(stored, nullptr);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stored);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
            (std::vector<uint8_t>{3, 0, 9, 0, 20, 0, 39, 0}));
  mem_free(stored);

  exseq_set_counter(7);
  exseq_clear_erased();
  ASSERT_EQ(send(exseq_module, EXM_RESTORE, &block), 0);
  EXPECT_EQ(exseq_counter(), 40);
  EXPECT_EQ(ranges(), (std::vector<int16_t>{3, 9, 20, 39}));

  struct Damage {
    const char* what;
    int offset;
    uint32_t value;  // a word at offset 0 or 2, a long at 8
  };
  for (const Damage& d :
       {Damage{"counter 0", 0, 0}, Damage{"no record", 2, 0}, Damage{"a half range", 8, 6},
        Damage{"longer than the record", 8, 12}, Damage{"shorter than the record", 8, 4}}) {
    std::vector<uint8_t> bad = block;
    if (d.offset == 8)
      le32_put(bad.data() + 8, d.value);
    else
      le16_put(bad.data() + d.offset, static_cast<uint16_t>(d.value));
    exseq_set_counter(41);
    EXPECT_EQ(send(exseq_module, EXM_RESTORE, &bad), EXM_ERR_MISFIT) << d.what;
    EXPECT_EQ(exseq_counter(), 41) << d.what;
    EXPECT_EQ(ranges(), (std::vector<int16_t>{3, 9, 20, 39})) << d.what;
  }
  // A block of another size is refused both ways, and a save leaves it as it was.
  for (size_t size : {EXSEQ_STATE_SIZE - 1, EXSEQ_STATE_SIZE + 1}) {
    std::vector<uint8_t> other(size, 0xEE);
    EXPECT_EQ(send(exseq_module, EXM_RESTORE, &other), EXM_ERR_MISFIT) << size;
    EXPECT_EQ(send(exseq_module, EXM_SAVE, &other), EXM_ERR_MISFIT) << size;
    EXPECT_EQ(other, std::vector<uint8_t>(size, 0xEE)) << size;
  }

  // A new start: counter 1, no ranges, a record written empty.
  std::vector<uint8_t> fresh(EXM_STATE_MAX, 0xEE);
  ModuleMessage m = {};
  m.operation = EXM_INIT;
  m.state = fresh.data();
  ASSERT_EQ(exseq_module(&m), 0);
  EXPECT_EQ(m.state_size, EXSEQ_STATE_SIZE);
  EXPECT_EQ(exseq_counter(), 1);
  EXPECT_EQ(exseq_erased_count(), 0);
  const int16_t fresh_record = static_cast<int16_t>(le16_get(fresh.data() + 2));
  EXPECT_NE(fresh_record, record);
  EXPECT_EQ(exrec_record_size(fresh_record), 0);
  EXPECT_EQ(std::vector<uint8_t>(fresh.begin(), fresh.begin() + 2), (std::vector<uint8_t>{1, 0}));
  // Released, the ranges are forgotten and their record stays; discarded,
  // the record goes too.
  exseq_add_erased(3, 4);
  std::vector<uint8_t> kept(fresh.begin(), fresh.begin() + EXSEQ_STATE_SIZE);
  ASSERT_EQ(send(exseq_module, EXM_SAVE, &kept), 0);
  ASSERT_EQ(send(exseq_module, EXM_RELEASE, &kept), 0);
  EXPECT_EQ(exseq_erased_count(), 0);
  EXPECT_EQ(exrec_record_size(fresh_record), 4);
  ASSERT_EQ(send(exseq_module, EXM_RESTORE, &kept), 0);
  EXPECT_EQ(ranges(), (std::vector<int16_t>{3, 4}));
  ASSERT_EQ(send(exseq_module, EXM_DISCARD, &kept), 0);
  EXPECT_EQ(exseq_erased_count(), 0);
  EXPECT_EQ(exrec_record_size(fresh_record), 0);
  EXPECT_EQ(send(exseq_module, EXM_RESTORE, &kept), EXM_ERR_MISFIT);  // its record is gone
  // A restart without a session starts the counter again and keeps no record.
  ex_records_end();
  exseq_set_counter(9);
  m.state = nullptr;
  m.fresh_start = 1;
  EXPECT_EQ(exseq_module(&m), 0);
  EXPECT_EQ(exseq_counter(), 1);
  m.operation = EXM_SAVE;
  m.state = fresh.data();
  EXPECT_EQ(exseq_module(&m), 0);
  EXPECT_EQ(std::vector<uint8_t>(fresh.begin(), fresh.begin() + 4),
            (std::vector<uint8_t>{1, 0, 0, 0}));
}

// A learner's file as the kit lays it out resumes with its counter, erased
// ranges and scores; a block naming ranges its record does not hold is
// refused, and a ranges record that cannot be read is 12.
TEST_F(SequenceTest, KitMadeRecordsResumeTheCounterRangesAndScores) {
  open({ND_DISPLAY}, 2);
  ex_records_end();
  const auto length = static_cast<uint32_t>(std::filesystem::file_size(host("LESSON.Q4R")));
  FileSpecRoot* records = spec("C:\\LESSON.REC");
  pk::DisplayState display;
  display.node_count = static_cast<int16_t>(kFirst + 2);
  display.counter = 77;
  display.erased = {{4, 9}, {30, 31}};
  display.scores = {1, 2, 3, 4, 5, 6};
  enum Form { kGood, kLonger, kUnreadable };
  for (Form form : {kGood, kLonger, kUnreadable}) {
    pk::SavedSession session;
    session.node_count = display.node_count;
    pk::UserRecords file = pk::saved_session(length, session);
    pk::add_display_state(file, display);
    pk::Bytes stream;  // the ranges, compressed
    for (pk::ModuleBlock& b : file.blocks)
      if (form == kLonger && b.tag == EXSEQ_MODULE) b.data[8] = 12;  // one range more than stored
    for (pk::Record& r : file.records) {
      if (form != kUnreadable || r.number != display.ranges_record) continue;
      r.compress = true;
      stream = pk::deflate_bytes(r.data);
    }
    pk::Bytes bytes = pk::write_user_records(file);
    if (form == kUnreadable) {
      auto at = std::search(bytes.begin(), bytes.end(), stream.begin(), stream.end());
      ASSERT_NE(at, bytes.end());
      at[2] = 0xFF;  // a block of the reserved kind
    }
    put("LESSON.REC", bytes);
    const int16_t answers[] = {0, EXM_ERR_MISFIT, EXM_ERR_MEMORY};
    EXPECT_EQ(ex_records_resume(records, 1), answers[form]) << form;
    if (form == kGood) {
      EXPECT_EQ(exseq_counter(), 77);
      EXPECT_EQ(ranges(), (std::vector<int16_t>{4, 9, 30, 31}));
      EXPECT_EQ(exseq_is_erased(31), 1);
      EXPECT_EQ(value_text(EXSCORE_TOTAL_WRONG), "4");
      EXPECT_EQ(value_text(EXSCORE_FIRST_TRY_WRONG), "6");
    }
    ex_records_end();
  }
}

// --- Scores -----------------------------------------------------------------------------

Value integer(int32_t n) {
  Value v;
  ev_clear_value(&v);
  ev_set_integer(&v, n);
  return v;
}

// The percentages come from the totals in 32 bits; a counter set by a
// script keeps 0 to 65535; only the six counters can be set.
TEST_F(SequenceTest, ScoresAnswerTheirVariables) {
  open({ND_DISPLAY}, 1);
  EXPECT_EQ(value_text(EXSCORE_PERCENT_CORRECT), "0");  // no answers yet
  EXPECT_EQ(value_text(8218), "none");
  EXPECT_EQ(value_text(8227), "none");
  struct Case {
    int32_t correct, wrong, percent_correct, percent_wrong;
  };
  for (const Case& c : {Case{1, 2, 33, 66}, Case{700, 300, 70, 30}, Case{0, 5, 0, 100},
                        Case{65535, 65535, 50, 50}}) {
    Value right = integer(c.correct), wrong = integer(c.wrong);
    ASSERT_EQ(exscore_set(EXSCORE_TOTAL_CORRECT, &right), 1);
    ASSERT_EQ(exscore_set(EXSCORE_TOTAL_WRONG, &wrong), 1);
    EXPECT_EQ(value_text(EXSCORE_PERCENT_CORRECT), std::to_string(c.percent_correct)) << c.correct;
    EXPECT_EQ(value_text(EXSCORE_PERCENT_WRONG), std::to_string(c.percent_wrong)) << c.correct;
  }
  struct Set {
    int32_t given;
    const char* stored;
  };
  for (const Set& s : {Set{-5, "0"}, Set{70000, "65535"}, Set{12, "12"}}) {
    Value v = integer(s.given);
    ASSERT_EQ(exscore_set(EXSCORE_TOTAL_CORRECT, &v), 1);
    EXPECT_EQ(value_text(EXSCORE_TOTAL_CORRECT), s.stored) << s.given;
  }
  Value text;
  ev_clear_value(&text);
  ASSERT_EQ(ev_set_string(&text, "7"), 1);
  ASSERT_EQ(exscore_set(EXSCORE_FIRST_TRY_WRONG, &text), 1);
  ev_free_value(&text);
  EXPECT_EQ(value_text(EXSCORE_FIRST_TRY_WRONG), "7");
  Value v = integer(3);
  EXPECT_EQ(exscore_set(EXSCORE_PERCENT_CORRECT, &v), 0);
  EXPECT_EQ(exscore_set(8218, &v), 0);
}

// Only an interaction with a judged response counts; a response counts by
// its judgement, and as a first try while the interaction's tries are 1.
TEST_F(SequenceTest, JudgedAnswersMoveTheCounters) {
  pk::Piece p;
  p.node_count = 14;
  pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 11, 8);
  auto response = [&p](int16_t n, int16_t parent, int16_t next, uint8_t judging) {
    pk::Icon& r = pk::add_icon(p, n, ND_MAP, parent, next);
    r.cls = 3;
    r.class_part = {judging};
  };
  response(8, 7, 9, 0x04);   // correct
  response(9, 7, 10, 0x08);  // wrong
  response(10, 7, 0, 0x00);  // not judged
  pk::add_icon(p, 11, ND_INTERACTION, pk::kRootNode, 0, 12);
  response(12, 11, 13, 0x00);
  response(13, 11, 0, 0x00);
  open_piece_of(p);
  const NodeId judged = nd_make_id(1, 7), unjudged = nd_make_id(1, 11);
  auto counters = [] {
    std::vector<std::string> out;
    for (int16_t id = EXSCORE_JUDGED_INTERACTIONS; id <= EXSCORE_FIRST_TRY_WRONG; ++id)
      out.push_back(value_text(id));
    return out;
  };
  exscore_interaction_judged(judged);
  exscore_interaction_judged(unjudged);
  exbrdata_set_count(judged, 1);
  exscore_response_judged(judged, nd_make_id(1, 8));
  exscore_response_judged(judged, nd_make_id(1, 10));  // not judged: nothing
  EXPECT_EQ(counters(), (std::vector<std::string>{"1", "1", "1", "0", "1", "0"}));
  exbrdata_set_count(judged, 2);
  exscore_response_judged(judged, nd_make_id(1, 9));
  exscore_response_judged(judged, nd_make_id(1, 8));
  EXPECT_EQ(counters(), (std::vector<std::string>{"1", "3", "2", "1", "1", "0"}));
  exbrdata_set_count(judged, 1);
  exscore_response_judged(judged, nd_make_id(1, 9));
  EXPECT_EQ(counters(), (std::vector<std::string>{"1", "4", "2", "2", "1", "1"}));
  EXPECT_EQ(value_text(EXSCORE_PERCENT_CORRECT), "50");
}

// Module 17 keeps the six counters in that order; another size is refused
// both ways.
TEST_F(SequenceTest, TheScoresModuleKeepsSixCounters) {
  open({ND_DISPLAY}, 1);
  for (int16_t id = EXSCORE_JUDGED_INTERACTIONS; id <= EXSCORE_FIRST_TRY_WRONG; ++id) {
    Value v = integer(id - 8200);
    ASSERT_EQ(exscore_set(id, &v), 1);
  }
  std::vector<uint8_t> block(EXSCORE_STATE_SIZE, 0xEE);
  ASSERT_EQ(send(exscore_module, EXM_SAVE, &block), 0);
  EXPECT_EQ(block, (std::vector<uint8_t>{19, 0, 20, 0, 21, 0, 22, 0, 23, 0, 24, 0}));
  std::vector<uint8_t> fresh(EXM_STATE_MAX, 0xEE);
  ModuleMessage m = {};
  m.operation = EXM_INIT;
  m.state = fresh.data();
  ASSERT_EQ(exscore_module(&m), 0);
  EXPECT_EQ(m.state_size, EXSCORE_STATE_SIZE);
  EXPECT_EQ(std::vector<uint8_t>(fresh.begin(), fresh.begin() + 12), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(value_text(EXSCORE_TOTAL_WRONG), "0");
  block[4] = 0x34;
  block[5] = 0x12;
  ASSERT_EQ(send(exscore_module, EXM_RESTORE, &block), 0);
  EXPECT_EQ(value_text(EXSCORE_TOTAL_CORRECT), "4660");
  EXPECT_EQ(value_text(EXSCORE_FIRST_TRY_WRONG), "24");
  for (size_t size : {EXSCORE_STATE_SIZE - 2, EXSCORE_STATE_SIZE + 2}) {
    std::vector<uint8_t> other(size, 0);
    EXPECT_EQ(send(exscore_module, EXM_RESTORE, &other), EXM_ERR_MISFIT) << size;
    EXPECT_EQ(value_text(EXSCORE_TOTAL_CORRECT), "4660") << size;
    EXPECT_EQ(send(exscore_module, EXM_SAVE, &other), EXM_ERR_MISFIT) << size;
    EXPECT_EQ(other, std::vector<uint8_t>(size, 0)) << size;
  }
}

}  // namespace
