// Icon flags and run records: fields and their widths, the initial flags,
// the record cache, the clocks, and both modules' save and restore with
// their damaged forms.
#include "engine/exdata.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "engine/ex.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exvar.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"
#include "tools/piecekit/user_records.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::EngineTest;

// The piece: 1 root, 3 its flowline with 7 a movable Display icon, 8 an
// interaction with responses 9 (branch kind 2) and 10, 11 a decision with
// paths 12, 13 and 14, 15 a Calc whose common byte 3 says movable (no Calc
// is).
constexpr int16_t kNodes = 16;
constexpr NodeId kDisplay = 0x10007, kInteraction = 0x10008, kResponse = 0x10009,
                 kResponse2 = 0x1000A, kDecision = 0x1000B, kPath = 0x1000C, kCalc = 0x1000F;

class ExdataTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    records_ = spec("C:\\LESSON.REC");
  }
  static pk::Piece piece() {
    pk::Piece p;
    p.node_count = kNodes;
    pk::Icon& root = pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 3, "Lesson");
    root.common[0] = pk::kRootResume;
    pk::add_icon(p, 3, ND_MAP, 1, 0, 7, "Flowline");
    pk::add_icon(p, 7, ND_DISPLAY, 3, 8, 0, "Shown").common[3] = 0x40;
    pk::add_icon(p, 8, ND_INTERACTION, 3, 11, 9, "Ask");
    pk::Icon& response = pk::add_icon(p, 9, ND_CALC, 8, 10, 0, "Yes");
    response.cls = 3;
    response.class_part = {0x20};
    pk::Icon& other = pk::add_icon(p, 10, ND_CALC, 8, 0, 0, "No");
    other.cls = 3;
    other.class_part = {0x00};
    pk::add_icon(p, 11, ND_DECISION, 3, 15, 12, "Choose");
    pk::add_icon(p, 12, ND_CALC, 11, 13, 0, "A");
    pk::add_icon(p, 13, ND_CALC, 11, 14, 0, "B");
    pk::add_icon(p, 14, ND_CALC, 11, 0, 0, "C");
    pk::add_icon(p, 15, ND_CALC, 3, 0, 0, "Sum").common[3] = 0xC0;
    return p;
  }
  // Opens the piece as world 1, with `prepared` as its flag record and the
  // Display icon's layer expression when given.
  void open(const pk::FlagBlock* prepared = nullptr, const char* display_layer = nullptr) {
    pk::Piece p = piece();
    if (prepared) pk::add_prepared_flags(p, *prepared);
    if (display_layer) {
      for (pk::Icon& i : p.icons)
        if (i.number == nd_id_node(kDisplay))
          i.expressions.push_back({.tag = pk::kLayerItem, .source = display_layer});
      pk::DescriptionError error;
      ASSERT_TRUE(pk::compile_expressions(p, &error)) << error.message;
    }
    put("LESSON.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("LESSON.Q4R", 1), 0);
    open_current_piece.world = 1;
  }
  static int16_t send(int16_t module, int16_t op, uint8_t* state, int16_t size) {
    ModuleMessage m{};
    m.operation = op;
    m.state = state;
    m.state_size = size;
    return ex_module_send(module, &m);
  }

  FileSpecRoot* records_ = nullptr;
};

// Each field keeps to its width: values are masked, sums wrap, a 1-bit
// field toggles on an odd delta, and neighbours are untouched.
TEST_F(ExdataTest, FieldsKeepToTheirWidths) {
  open();
  struct Case {
    int16_t field, start, delta, result;
  };
  const Case adds[] = {
      {0, 511, 1, 0},    // the sequence number wraps at 512
      {0, 0, -1, 511},   // and below 0
      {0, 500, 30, 18},  //
      {1, 0, 1, 1},      // a 1-bit field toggles on an odd delta
      {1, 1, 3, 0},      //
      {1, 1, 2, 1},      // and keeps on an even one
      {5, 3, 1, 0},      // 2 bits
      {7, 255, 1, 0},    // the 8-bit counter
      {7, 0, -2, 254},   //
  };
  for (const Case& c : adds) {
    exdata_set_field(kDisplay, c.field, c.start);
    EXPECT_EQ(exdata_add_field(kDisplay, c.field, c.delta), c.result) << c.field << " " << c.start;
    EXPECT_EQ(exdata_get_field(kDisplay, c.field), c.result) << c.field;
  }
  // A set stores the value masked to the field and leaves the others.
  exdata_set_field(kCalc, 0, 0);
  exdata_set_field(kCalc, 1, 0);
  exdata_set_field(kCalc, 0, 600);
  EXPECT_EQ(exdata_get_field(kCalc, 0), 600 & 511);
  EXPECT_EQ(exdata_get_field(kCalc, 1), 0);
  exdata_set_field(kCalc, 7, 0x1FF);
  EXPECT_EQ(exdata_get_field(kCalc, 7), 0xFF);
  EXPECT_EQ(exdata_get_field(kCalc, 8), 0);
  exdata_set_field(kCalc, 10, 1);
  EXPECT_EQ(exdata_get_field(kCalc, 10), 1);
  EXPECT_EQ(exdata_get_field(kCalc, 9), 0);
  EXPECT_EQ(exdata_get_field(kCalc, 0), 600 & 511);
  // Icons outside the piece's world, node 0, nodes past the count and
  // unknown fields have no flags.
  for (NodeId none : {NodeId{0x20002}, NodeId{0x10000}, NodeId{0x10010}, NodeId{0x17FFF}}) {
    exdata_set_field(none, 1, 1);
    EXPECT_EQ(exdata_get_field(none, 1), 0) << none;
    EXPECT_EQ(exdata_add_field(none, 1, 1), 0) << none;
  }
  exdata_set_field(kCalc, 11, 1);
  EXPECT_EQ(exdata_get_field(kCalc, 11), 0);
  EXPECT_EQ(exdata_get_field(kCalc, -1), 0);
}

// Without a prepared record the flags come from the icons; a prepared
// record is taken over only when it fits the world.
TEST_F(ExdataTest, InitialFlagsComeFromThePreparedRecordOrTheIcons) {
  // Node 7: sequence 511, nothing else.
  const pk::FlagBlock prepared{
      .icons = {{7, pk::IconFlags{.sequence = 511, .started = false, .untaken = false}}}};
  pk::FlagBlock short_record = prepared;
  short_record.extra_words = -1;
  pk::FlagBlock long_record = prepared;
  long_record.extra_words = 1;
  pk::FlagBlock bad_format = prepared;
  bad_format.format = 2;
  struct Case {
    const char* name;
    const pk::FlagBlock* record;
    bool taken;
  };
  const Case cases[] = {
      {"none", nullptr, false},         {"good", &prepared, true},
      {"short", &short_record, false},  {"long", &long_record, false},
      {"format 2", &bad_format, false},
  };
  for (const Case& c : cases) {
    open(c.record);
    ASSERT_EQ(ex_records_begin(nullptr), 0) << c.name;
    if (c.taken) {
      EXPECT_EQ(exdata_get_field(kDisplay, 0), 511) << c.name;
      EXPECT_EQ(exdata_get_field(kDisplay, 2), 0) << c.name;
      EXPECT_EQ(exdata_get_field(kDisplay, 3), 0) << c.name;
    } else {
      // Fields 3 and 4 for every icon; field 2 for a Display icon whose
      // common byte 3 bits 6-7 are set, never for a Calc; field 5 of
      // responses from their class byte 0 bits 4-5.
      const struct {
        NodeId icon;
        int16_t f2, f3, f4, f5;
      } icons[] = {{kDisplay, 1, 1, 1, 0},   {kInteraction, 0, 1, 1, 0}, {kResponse, 0, 1, 1, 2},
                   {kResponse2, 0, 1, 1, 0}, {kCalc, 0, 1, 1, 0},        {kPath, 0, 1, 1, 0}};
      for (const auto& i : icons) {
        EXPECT_EQ(exdata_get_field(i.icon, 2), i.f2) << c.name << " " << i.icon;
        EXPECT_EQ(exdata_get_field(i.icon, 3), i.f3) << c.name << " " << i.icon;
        EXPECT_EQ(exdata_get_field(i.icon, 4), i.f4) << c.name << " " << i.icon;
        EXPECT_EQ(exdata_get_field(i.icon, 5), i.f5) << c.name << " " << i.icon;
        EXPECT_EQ(exdata_get_field(i.icon, 0), 0) << c.name << " " << i.icon;
      }
    }
    close_piece_world();
  }
}

// Module 7 saves the flag block into a record of its own and restores it;
// a block that does not fit the world is refused with 5001.
TEST_F(ExdataTest, FlagsComeBackFromTheRecordsAndADamagedBlockIsRefused) {
  open();
  ASSERT_EQ(ex_records_begin(records_), 0);
  exdata_set_field(kDisplay, 0, 300);
  exdata_set_field(kPath, 7, 4);
  exdata_set_field(kCalc, 3, 0);
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  EXPECT_EQ(exdata_get_field(kDisplay, 0), 0);  // forgotten: made afresh from the icons
  EXPECT_EQ(exdata_get_field(kCalc, 3), 1);

  ASSERT_EQ(ex_records_resume(records_, 1), 0);
  EXPECT_EQ(exdata_get_field(kDisplay, 0), 300);
  EXPECT_EQ(exdata_get_field(kPath, 7), 4);
  EXPECT_EQ(exdata_get_field(kCalc, 3), 0);
  EXPECT_EQ(exdata_get_field(kCalc, 4), 1);

  // The block as saved, then its damaged forms.
  uint8_t state[EXDATA_STATE_SIZE];
  ASSERT_EQ(send(7, EXM_SAVE, state, EXDATA_STATE_SIZE), 0);
  const int16_t record = static_cast<int16_t>(le16_get(state));
  ASSERT_GT(record, 1);
  EXPECT_EQ(le32_get(state + 6), static_cast<uint32_t>((kNodes + 1) * 4));
  EXPECT_EQ(exrec_record_size(record), (kNodes + 1) * 4);
  EXPECT_EQ(send(7, EXM_RESTORE, state, EXDATA_STATE_SIZE), 0);
  EXPECT_EQ(exdata_get_field(kDisplay, 0), 300);
  EXPECT_EQ(send(7, EXM_RESTORE, state, EXDATA_STATE_SIZE - 1), EXM_ERR_MISFIT);

  uint8_t wrong_size[EXDATA_STATE_SIZE];
  std::memcpy(wrong_size, state, sizeof state);
  le32_put(wrong_size + 6, kNodes * 4);
  EXPECT_EQ(send(7, EXM_RESTORE, wrong_size, EXDATA_STATE_SIZE), EXM_ERR_MISFIT);
  uint8_t no_record[EXDATA_STATE_SIZE];
  std::memcpy(no_record, state, sizeof state);
  le16_put(no_record, 0);
  EXPECT_EQ(send(7, EXM_RESTORE, no_record, EXDATA_STATE_SIZE), EXM_ERR_MISFIT);

  // A record whose word 0 is not the format, or that is shorter than its block.
  const std::vector<uint8_t> bytes = pk::flag_block({.format = 2}, kNodes);
  MemBlockRef block = mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(exrec_write_record(record, block, static_cast<int32_t>(bytes.size())), 0);
  EXPECT_EQ(send(7, EXM_RESTORE, state, EXDATA_STATE_SIZE), EXM_ERR_MISFIT);
  block = mem_dup_bytes(bytes.data(), 8);
  ASSERT_EQ(exrec_write_record(record, block, 8), 0);
  EXPECT_EQ(send(7, EXM_RESTORE, state, EXDATA_STATE_SIZE), EXM_ERR_MISFIT);
  EXPECT_EQ(exdata_check_flags(nullptr, 0, 0), EXM_ERR_MISFIT);
}

// Getters answer for an icon without a record and make none; setters make
// the record, counting the children then and only then.
TEST_F(ExdataTest, GettersMakeNoRecordAndThePathCountIsTakenOnce) {
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  EXPECT_EQ(exbrdata_get_count(kDecision), 0);
  EXPECT_EQ(exbrdata_get_selected(kDecision), 0u);
  EXPECT_EQ(exbrdata_get_status(kDecision), 0);
  EXPECT_EQ(exbrdata_get_continue(kDecision), 1);
  EXPECT_EQ(exbrdata_get_erase_list(kDecision), nullptr);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kDecision), 0u);
  EXPECT_EQ(exbrdata_record_count(), 0);

  EXPECT_EQ(exbrdata_get_path_count(kDecision), 3);  // made, its children counted
  EXPECT_EQ(exbrdata_record_count(), 1);
  EXPECT_EQ(exbrdata_get_continue(kDecision), 0);  // a fresh record's flags are clear

  // The record keeps its count through a save, whatever the piece says now.
  uint8_t state[EXBRDATA_STATE_SIZE];
  ASSERT_EQ(send(8, EXM_SAVE, state, EXBRDATA_STATE_SIZE), 0);
  const int16_t array_record = static_cast<int16_t>(le16_get(state + 4));
  MemBlockRef array = exrec_read_record(array_record);
  ASSERT_NE(array, nullptr);
  le16_put(array + 10, 7);
  ASSERT_EQ(exrec_write_record(array_record, array, EXBRDATA_RECORD_SIZE), 0);
  ASSERT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE), 0);
  EXPECT_EQ(exbrdata_get_path_count(kDecision), 7);

  // Each flag in its bit; the status and erase state beside them.
  exbrdata_set_called(kInteraction, 1);
  exbrdata_set_force_caps(kInteraction, 1);
  exbrdata_set_continue(kInteraction, 1);
  exbrdata_set_time_expired(kInteraction, 1);
  exbrdata_set_status(kInteraction, 2);
  exbrdata_set_erase_state(kInteraction, 0xA5);
  exbrdata_set_force_caps(kInteraction, 0);
  EXPECT_EQ(exbrdata_is_called(kInteraction), 1);
  EXPECT_EQ(exbrdata_get_force_caps(kInteraction), 0);
  EXPECT_EQ(exbrdata_get_continue(kInteraction), 1);
  EXPECT_EQ(exbrdata_get_time_expired(kInteraction), 1);
  EXPECT_EQ(exbrdata_get_status(kInteraction), 2);
  EXPECT_EQ(exbrdata_get_erase_state(kInteraction), 0xA5);
  exbrdata_set_status(kInteraction, 7);  // 2 bits
  EXPECT_EQ(exbrdata_get_status(kInteraction), 3);
  EXPECT_EQ(exbrdata_is_called(kInteraction), 1);
  EXPECT_EQ(exbrdata_add_count(kInteraction, 2), 2);
  EXPECT_EQ(exbrdata_add_count(kInteraction, -3), -1);

  // Icon 0 never has a record.
  exbrdata_set_count(0, 4);
  EXPECT_EQ(exbrdata_get_count(0), 0);
  EXPECT_EQ(exbrdata_get_path_count(0), 0);
  EXPECT_EQ(exbrdata_record_count(), 2);
}

// A decision's path count is the one taken when its record was made, even
// when the piece opened again gives it fewer paths.
TEST_F(ExdataTest, ThePathCountIsKeptWhenTheDecisionsPathsChange) {
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  EXPECT_EQ(exbrdata_get_path_count(kDecision), 3);
  // The world closed and opened again, the session's records kept.
  nd_world_close(1);
  rm_close(1);
  pk::Piece p = piece();
  for (pk::Icon& i : p.icons)
    if (i.number == 13) i.next = 0;  // path C gone
  p.icons.erase(std::remove_if(p.icons.begin(), p.icons.end(),
                               [](const pk::Icon& i) { return i.number == 14; }),
                p.icons.end());
  put("LESSON.Q4R", pk::write_piece(p));
  ASSERT_EQ(open_world("LESSON.Q4R", 1), 0);
  open_current_piece.world = 1;
  ASSERT_EQ(nd_child_count(kDecision), 2);
  EXPECT_EQ(exbrdata_get_path_count(kDecision), 3);
}

// The record in the cache is the one that counts: switching records writes
// it back, and a save sees it.
TEST_F(ExdataTest, TheCachedRecordIsWrittenBackAndSaved) {
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  exbrdata_set_count(kInteraction, 5);
  exbrdata_set_count(kDecision, 9);
  exbrdata_set_selected(kInteraction, kResponse);
  EXPECT_EQ(exbrdata_get_count(kDecision), 9);
  EXPECT_EQ(exbrdata_get_count(kInteraction), 5);
  exbrdata_set_object_matched(kDecision, kDisplay);
  EXPECT_EQ(exbrdata_get_selected(kInteraction), kResponse);
  EXPECT_EQ(exbrdata_get_object_matched(kDecision), kDisplay);
  exbrdata_set_count(kDecision, 10);  // changed only in the cache

  uint8_t state[EXBRDATA_STATE_SIZE];
  ASSERT_EQ(send(8, EXM_SAVE, state, EXBRDATA_STATE_SIZE), 0);
  EXPECT_EQ(le16_get(state + 46), 2);
  EXPECT_EQ(le32_get(state + 8), kDecision);  // the cached record goes with the state
  EXPECT_EQ(le16_get(state + 8 + 8), 10);
  MemBlockRef array = exrec_read_record(static_cast<int16_t>(le16_get(state + 4)));
  ASSERT_NE(array, nullptr);
  IconRunRecord first{}, second{};
  exbrdata_get_record(array, &first);
  exbrdata_get_record(array + EXBRDATA_RECORD_SIZE, &second);
  mem_free(array);
  EXPECT_EQ(first.node, kInteraction);
  EXPECT_EQ(first.count, 5);
  EXPECT_EQ(first.selected, kResponse);
  EXPECT_EQ(first.path_count, 2);
  EXPECT_EQ(second.node, kDecision);
  EXPECT_EQ(second.count, 10);
  EXPECT_EQ(second.object_matched, kDisplay);
}

// Paused, the clocks of every record stand still, the cached one too.
TEST_F(ExdataTest, PausedClocksStandStill) {
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  // A few reads of the virtual clock in a row see one time.
  win::clock_virtual_advance(0);
  exbrdata_control_interaction_clock(kInteraction, CLK_RESTART);
  exbrdata_start_response_clock(kInteraction);
  exbrdata_control_interaction_clock(kDecision, CLK_RESTART);  // now the cached record
  win::clock_virtual_advance(100);
  ASSERT_EQ(send(8, EXM_PAUSE, nullptr, 0), 0);
  win::clock_virtual_advance(5000);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 100u);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kDecision), 100u);
  ASSERT_EQ(send(8, EXM_RESUME, nullptr, 0), 0);
  win::clock_virtual_advance(50);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 150u);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kDecision), 150u);
  exbrdata_stop_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 150u);
  win::clock_virtual_advance(20);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 150u);  // taken, the clock restarted
  exbrdata_stop_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 20u);
  exbrdata_start_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 0u);
  // A clock stopped on leaving stays stopped through a resume of the engine.
  exbrdata_control_interaction_clock(kInteraction, CLK_PAUSE);
  ASSERT_EQ(send(8, EXM_PAUSE, nullptr, 0), 0);
  ASSERT_EQ(send(8, EXM_RESUME, nullptr, 0), 0);
  win::clock_virtual_advance(70);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 170u);
  // A response time taken while the engine is paused counts none of the
  // pause; the clock restarted then runs from the resume.
  win::clock_virtual_advance(30);
  ex_pause(0);
  win::clock_virtual_advance(900);
  exbrdata_stop_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 100u);
  win::clock_virtual_advance(600);
  ex_pause(1);
  win::clock_virtual_advance(5);
  exbrdata_stop_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 5u);
}

// A clock that runs when module 8 is saved is stored stopped at its time
// (hold bit 0, not paused) and runs on in memory; restored, it stands
// until the engine resumes, then goes on from that time.
TEST_F(ExdataTest, ARunningClockIsStoredStoppedAtItsTime) {
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  win::clock_virtual_advance(0);
  exbrdata_control_interaction_clock(kInteraction, CLK_RESTART);
  win::clock_virtual_advance(300);
  uint8_t state[EXBRDATA_STATE_SIZE];
  ASSERT_EQ(send(8, EXM_SAVE, state, EXBRDATA_STATE_SIZE), 0);
  MemBlockRef array = exrec_read_record(static_cast<int16_t>(le16_get(state + 4)));
  ASSERT_NE(array, nullptr);
  const std::vector<uint8_t> stored(array + 14, array + 20);
  mem_free(array);
  EXPECT_EQ(stored, (std::vector<uint8_t>{0x2C, 0x01, 0, 0, 1, 0}));  // 300 ms, held, not paused
  win::clock_virtual_advance(10);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 310u);  // still running here

  ASSERT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE), 0);
  win::clock_virtual_advance(1000);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 300u);
  ASSERT_EQ(send(8, EXM_RESUME, nullptr, 0), 0);
  win::clock_virtual_advance(50);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 350u);

  // A clock held by any hold bit stands, and is stored just as it is.
  MemBlockRef held = exrec_read_record(static_cast<int16_t>(le16_get(state + 4)));
  ASSERT_NE(held, nullptr);
  held[18] = 4;
  ASSERT_EQ(
      exrec_write_record(static_cast<int16_t>(le16_get(state + 4)), held, EXBRDATA_RECORD_SIZE), 0);
  ASSERT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE), 0);
  win::clock_virtual_advance(40);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 300u);
  ASSERT_EQ(send(8, EXM_SAVE, state, EXBRDATA_STATE_SIZE), 0);
  array = exrec_read_record(static_cast<int16_t>(le16_get(state + 4)));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(array + 14, array + 20),
            (std::vector<uint8_t>{0x2C, 0x01, 0, 0, 4, 0}));

  // A clock stored running holds a start time of another run: it comes
  // back held at 0 and counts from the resume.
  array[18] = 0;
  ASSERT_EQ(
      exrec_write_record(static_cast<int16_t>(le16_get(state + 4)), array, EXBRDATA_RECORD_SIZE),
      0);
  ASSERT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE), 0);
  win::clock_virtual_advance(60);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 0u);
  ASSERT_EQ(send(8, EXM_RESUME, nullptr, 0), 0);
  win::clock_virtual_advance(25);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 25u);
}

// A record made while the engine is paused, and a clock restarted then,
// stand until it resumes: the pause freezes TimeInInteraction and
// ResponseTime of every icon.
TEST_F(ExdataTest, ClocksStartedInAPauseWaitForTheResume) {
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  ex_pause(0);
  ASSERT_EQ(exkernel_paused, 1);
  win::clock_virtual_advance(0);
  EXPECT_EQ(exbrdata_get_path_count(kDecision), 3);  // made now
  exbrdata_control_interaction_clock(kInteraction, CLK_RESTART);
  exbrdata_start_response_clock(kInteraction);
  win::clock_virtual_advance(500);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kDecision), 0u);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 0u);
  exbrdata_stop_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 0u);
  win::clock_virtual_advance(100);
  ex_pause(1);
  ASSERT_EQ(exkernel_paused, 0);
  win::clock_virtual_advance(70);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kDecision), 70u);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 70u);
  exbrdata_stop_response_clock(kInteraction);
  EXPECT_EQ(exbrdata_get_response_time(kInteraction), 70u);
}

// Module 8 round trip: the array and the erase lists, each list a fresh
// copy; then the damaged forms.
TEST_F(ExdataTest, RunRecordsAndEraseListsComeBackAndDamagedFormsAreRefused) {
  open();
  ASSERT_EQ(ex_records_begin(records_), 0);
  MemBlockRef list = set_create();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(lset_add(list, 5 * 4 + 1), 1);
  ASSERT_EQ(lset_add(list, 9 * 4 + 2), 1);
  ASSERT_EQ(exbrdata_set_erase_list(kInteraction, list), 1);
  EXPECT_EQ(exbrdata_set_erase_list(kInteraction, list), 1);  // the same set stays
  exbrdata_set_count(kInteraction, 3);
  exbrdata_set_status(kInteraction, 1);
  exbrdata_set_count(kDecision, 4);
  win::clock_virtual_advance(0);
  exbrdata_control_interaction_clock(kInteraction, CLK_RESTART);
  win::clock_virtual_advance(300);
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  EXPECT_EQ(exbrdata_record_count(), 0);
  win::clock_virtual_advance(100000);  // the learner comes back later

  ASSERT_EQ(ex_records_resume(records_, 1), 0);
  EXPECT_EQ(exbrdata_record_count(), 2);
  EXPECT_EQ(exbrdata_get_count(kInteraction), 3);
  EXPECT_EQ(exbrdata_get_status(kInteraction), 1);
  EXPECT_EQ(exbrdata_get_count(kDecision), 4);
  EXPECT_EQ(exbrdata_get_erase_list(kDecision), nullptr);
  MemBlockRef back = exbrdata_get_erase_list(kInteraction);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(set_count(back), 2);
  EXPECT_EQ(lset_get(back, 1), 21u);
  EXPECT_EQ(lset_get(back, 2), 38u);
  // The clock's time at the save comes back, and it runs on, as the
  // records' resume resumed the engine.
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 300u);
  ASSERT_EQ(send(8, EXM_RESUME, nullptr, 0), 0);
  win::clock_virtual_advance(50);
  EXPECT_EQ(exbrdata_get_time_in_interaction(kInteraction), 350u);
  // A new list replaces the old one, which is freed.
  MemBlockRef other = set_create();
  ASSERT_EQ(exbrdata_set_erase_list(kInteraction, other), 1);
  EXPECT_EQ(exbrdata_get_erase_list(kInteraction), other);

  uint8_t state[EXBRDATA_STATE_SIZE];
  ASSERT_EQ(send(8, EXM_SAVE, state, EXBRDATA_STATE_SIZE), 0);
  const int16_t array_record = static_cast<int16_t>(le16_get(state + 4));
  const int16_t list_record = static_cast<int16_t>(le16_get(state + 6));
  EXPECT_EQ(exrec_record_size(array_record), 2 * EXBRDATA_RECORD_SIZE);
  EXPECT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE + 1), EXM_ERR_MISFIT);

  struct Case {
    const char* name;
    int32_t array_size;  // bytes of the array record kept
    int16_t count;       // the state's record count
    int16_t answer;
  };
  MemBlockRef saved = exrec_read_record(array_record);
  ASSERT_NE(saved, nullptr);
  const std::vector<uint8_t> whole(saved, saved + 2 * EXBRDATA_RECORD_SIZE);
  mem_free(saved);
  const Case cases[] = {
      {"whole", 2 * EXBRDATA_RECORD_SIZE, 2, 0},
      {"a record and a byte", EXBRDATA_RECORD_SIZE + 1, 2, EXM_ERR_MISFIT},
      {"one record, count 2", EXBRDATA_RECORD_SIZE, 2, EXM_ERR_MISFIT},
      {"count -1", 2 * EXBRDATA_RECORD_SIZE, -1, EXM_ERR_MISFIT},
  };
  for (const Case& c : cases) {
    MemBlockRef block = mem_dup_bytes(whole.data(), c.array_size);
    ASSERT_EQ(exrec_write_record(array_record, block, c.array_size), 0);
    uint8_t s[EXBRDATA_STATE_SIZE];
    std::memcpy(s, state, sizeof s);
    le16_put(s + 46, static_cast<uint16_t>(c.count));
    EXPECT_EQ(send(8, EXM_RESTORE, s, EXBRDATA_STATE_SIZE), c.answer) << c.name;
    EXPECT_EQ(exbrdata_record_count(), c.answer ? 0 : 2) << c.name;
  }
  // A second record that names no icon of the piece, or the first one's.
  const struct {
    const char* name;
    NodeId node;
  } nodes[] = {
      {"node 0", 0},
      {"another world", 0x20008},
      {"past the count", 0x10000 + kNodes},
      {"no icon", 0x10002},
      {"the first record's", kInteraction},
  };
  for (const auto& n : nodes) {
    std::vector<uint8_t> damaged = whole;
    le32_put(damaged.data() + EXBRDATA_RECORD_SIZE, n.node);
    MemBlockRef block = mem_dup_bytes(damaged.data(), static_cast<int32_t>(damaged.size()));
    ASSERT_EQ(exrec_write_record(array_record, block, static_cast<int32_t>(damaged.size())), 0);
    EXPECT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE), EXM_ERR_DAMAGED) << n.name;
    EXPECT_EQ(exbrdata_record_count(), 0) << n.name;
  }
  MemBlockRef block = mem_dup_bytes(whole.data(), static_cast<int32_t>(whole.size()));
  ASSERT_EQ(exrec_write_record(array_record, block, static_cast<int32_t>(whole.size())), 0);

  // An erase list whose count runs past its item.
  MemBlockRef group = mg_create();
  const uint8_t bad_set[8] = {5, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(mg_set_var(&group, static_cast<uint16_t>(nd_id_node(kInteraction)), bad_set, 8), 1);
  ASSERT_EQ(exrec_write_record(list_record, group, mg_size(group)), 0);
  EXPECT_EQ(send(8, EXM_RESTORE, state, EXBRDATA_STATE_SIZE), EXM_ERR_DAMAGED);
  EXPECT_EQ(exbrdata_record_count(), 0);
}

// A learner's file as the kit lays it out resumes with its flags, run
// records and erase lists; its damaged twins are refused.
TEST_F(ExdataTest, KitMadeRecordsResumeTheFlagsAndRunRecordsOrAreRefused) {
  open();
  const pk::Bytes piece = pk::write_piece(ExdataTest::piece());
  pk::DisplayState display;
  display.node_count = kNodes;
  display.flags.icons = {{7, pk::IconFlags{.sequence = 300, .executed = true}},
                         {9, pk::IconFlags{.branch = 3, .times = 2}}};
  pk::StoredRunRecord interaction;
  interaction.node = 8;
  interaction.selected = 9;
  interaction.count = 2;
  interaction.path_count = 2;
  interaction.flags = 0x0310;  // status 1, erase state 3
  interaction.response_ms = 1250;
  interaction.object_matched = 7;
  interaction.interaction = {.value = 0x7FFF0000};  // running: a start time of another run
  pk::StoredRunRecord decision;
  decision.node = 11;
  decision.count = 5;
  decision.path_count = 3;
  decision.flags = 0x0008;                           // time expired
  decision.interaction = {.value = 900, .hold = 1};  // stopped by the pause at 900 ms
  display.runs = {interaction, decision};
  display.erase_lists = {{8, {21, 38}}};
  struct Case {
    const char* name;
    void (*damage)(pk::DisplayState*);
    int16_t answer;
  };
  const Case cases[] = {
      {"good", [](pk::DisplayState*) {}, 0},
      {"flag block a word beyond its record",
       [](pk::DisplayState* d) { d->flags_size_wrong = true; }, EXM_ERR_MISFIT},
      {"flags for fewer nodes", [](pk::DisplayState* d) { d->node_count = kNodes - 1; },
       EXM_ERR_MISFIT},
      {"flags of another format", [](pk::DisplayState* d) { d->flags.format = 2; }, EXM_ERR_MISFIT},
      {"a tail after the run records", [](pk::DisplayState* d) { d->runs_tail = 5; },
       EXM_ERR_MISFIT},
      {"an erase list past its bytes", [](pk::DisplayState* d) { d->erase_list_overrun = true; },
       EXM_ERR_DAMAGED},
  };
  for (const Case& c : cases) {
    // The flag block's size from the piece, as the kit's command takes it.
    std::optional<pk::UserRecords> saved = pk::saved_session(piece, pk::SavedSession{});
    ASSERT_TRUE(saved.has_value());
    pk::UserRecords file = std::move(*saved);
    pk::DisplayState state = display;
    c.damage(&state);
    pk::add_display_state(file, state);
    put("LESSON.REC", pk::write_user_records(file));
    EXPECT_EQ(ex_records_resume(records_, 1), c.answer) << c.name;
    if (c.answer == 0) {
      EXPECT_EQ(exdata_get_field(kDisplay, 0), 300);
      EXPECT_EQ(exdata_get_field(kDisplay, 1), 1);
      EXPECT_EQ(exdata_get_field(kResponse, 5), 3);
      EXPECT_EQ(exdata_get_field(kResponse, 7), 2);
      EXPECT_EQ(exdata_get_field(kCalc, 3), 0);  // as stored, not made afresh
      EXPECT_EQ(exbrdata_record_count(), 2);
      EXPECT_EQ(exbrdata_get_selected(kInteraction), kResponse);
      EXPECT_EQ(exbrdata_get_count(kInteraction), 2);
      EXPECT_EQ(exbrdata_get_status(kInteraction), 1);
      EXPECT_EQ(exbrdata_get_erase_state(kInteraction), 3);
      EXPECT_EQ(exbrdata_get_response_time(kInteraction), 1250u);
      EXPECT_EQ(exbrdata_get_object_matched(kInteraction), kDisplay);
      EXPECT_EQ(exbrdata_get_time_expired(kDecision), 1);
      EXPECT_EQ(exbrdata_get_path_count(kDecision), 3);
      MemBlockRef list = exbrdata_get_erase_list(kInteraction);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(set_count(list), 2);
      EXPECT_EQ(lset_get(list, 1), 21u);
      EXPECT_EQ(lset_get(list, 2), 38u);
      EXPECT_EQ(exbrdata_get_erase_list(kDecision), nullptr);
      // The resumed engine runs the clocks from the resume on: the one
      // stored running from 0, the stopped one from its time.
      win::clock_virtual_advance(40);
      const uint32_t running = exbrdata_get_time_in_interaction(kInteraction);
      EXPECT_GE(running, 40u);
      EXPECT_LT(running, 50u);  // the resume's own reads of the clock move it a little
      EXPECT_EQ(exbrdata_get_time_in_interaction(kDecision), running + 900);
    } else {
      EXPECT_EQ(exbrdata_record_count(), 0) << c.name;
    }
    ex_records_end();
  }
}

// The system variables of run records read them.
TEST_F(ExdataTest, SystemVariablesReadTheRunRecords) {
  ASSERT_EQ(sysvar_init(), 1);
  open();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  exbrdata_set_count(kInteraction, 4);
  exbrdata_set_status(kInteraction, 2);
  exbrdata_set_object_matched(kInteraction, kDisplay);
  exbrdata_control_interaction_clock(kInteraction, CLK_RESTART);
  exbrdata_start_response_clock(kInteraction);
  win::clock_virtual_advance(1500);
  exbrdata_stop_response_clock(kInteraction);
  win::clock_virtual_advance(250);
  exbrdata_set_count(kDecision, 6);
  exbrdata_set_time_expired(kDecision, 1);
  auto number = [](int16_t id, NodeId icon) {
    Value v;
    sysvar_get(0, id, icon, &v);
    const double n = v.type == VT_REAL ? ev_get_real(&v) : ev_get_int(&v);
    ev_free_value(&v);
    return n;
  };
  EXPECT_EQ(number(8204, kInteraction), 4);            // Tries
  EXPECT_EQ(number(8207, kInteraction), 2);            // ResponseStatus
  EXPECT_DOUBLE_EQ(number(8203, kInteraction), 1.75);  // TimeInInteraction
  EXPECT_DOUBLE_EQ(number(8268, kInteraction), 1.5);   // ResponseTime
  EXPECT_EQ(number(8194, kDecision), 6);               // RepCount
  EXPECT_EQ(number(8375, kDecision), 1);               // TimeExpired
  EXPECT_EQ(number(8300, kDecision), 3);               // PathCount
  Value title;
  sysvar_get(0, 8328, kInteraction, &title);  // ObjectMatched: the object's icon's title
  ASSERT_EQ(title.type, VT_STRING);
  const char* text = exvar_lock_data(&title);
  EXPECT_STREQ(text, "Shown");
  exvar_unlock_data(&title);
  ev_free_value(&title);
}

// The display rows read the icon's object: its centre and bounds, 0
// without one; its stacking key (Layer, -1 without one) and whether it
// draws on the window (DirectToScreen), which an assignment switches.
TEST_F(ExdataTest, DisplayRowsReadTheIconsObject) {
  ASSERT_EQ(sysvar_init(), 1);
  open(nullptr, "3");
  TestWindow window;
  ASSERT_NE(window.open("ExdataTest"), 0u);
  engine_objects_start(window.window, ScreenWindow::now, ObjectKeeper::none);
  auto number = [](int16_t id, NodeId icon) {
    Value v;
    sysvar_get(0, id, icon, &v);
    const int32_t n = ev_get_int(&v);
    ev_free_value(&v);
    return n;
  };
  const int16_t rows[] = {8278, 8279, 8370, 8371, 8372, 8373};
  for (int16_t id : rows) EXPECT_EQ(number(id, kDisplay), 0) << id;
  DisplayObject r{};
  r.length = sizeof r;
  r.bounds = win::RECT{.left = 10, .top = 20, .right = 31, .bottom = 61};
  ASSERT_NE(exobj_create(&r, dobj_default_proc, 0, kDisplay, DRAWMODE_BUFFERED, 0), 0);
  const int32_t expected[] = {20, 40, 20, 10, 21, 41};  // X, Y, Top, Left, Width, Height
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(number(rows[i], kDisplay), expected[i]) << rows[i];
  EXPECT_EQ(number(8278, kCalc), 0);  // another icon has none

  // Layer and DirectToScreen, for the icons that show an object only.
  DisplayObject s{};
  s.length = sizeof s;
  s.bounds = win::RECT{.left = 0, .top = 0, .right = 8, .bottom = 8};
  ASSERT_NE(exobj_create(&s, dobj_default_proc, 0, kInteraction, DRAWMODE_DIRECT, 5), 0);
  ASSERT_NE(exobj_create(&s, dobj_default_proc, 0, kCalc, DRAWMODE_DIRECT, 2), 0);
  const struct {
    NodeId icon;
    int32_t layer, direct;
  } reads[] = {{kDisplay, 0, 0}, {kInteraction, 5, 1}, {kCalc, -1, 0}, {kDecision, -1, 0}};
  for (const auto& c : reads) {
    EXPECT_EQ(number(8347, c.icon), c.layer) << c.icon;
    EXPECT_EQ(number(8395, c.icon), c.direct) << c.icon;
  }
  // An assignment gives the object the mode in its flags and its trailer
  // (direct, else buffered above layer 0 and the background at 0 and
  // below) and restacks it at its layer; the mode it has already changes
  // nothing.
  auto assign = [](NodeId icon, int32_t on) {
    Value v;
    ev_clear_value(&v);
    ev_set_integer(&v, on);
    return sysvar_set(0, 8395, icon, &v);
  };
  struct Object {
    uint16_t mode, trailer;
    int32_t key;
    bool operator==(const Object&) const = default;
  };
  auto object_of = [](NodeId icon) {
    DisplayObject* o = exobj_find(0, icon);
    if (!o) return Object{};
    const Object seen{static_cast<uint16_t>(o->flags & DOBJ_DRAWMODE_MASK), exobj_display_flags(o),
                      exobj_key(o)};
    dml_unlock(dobj_presentation_list());
    return seen;
  };
  const struct {
    NodeId icon;
    int32_t on;
    int16_t taken;
    Object after;
  } sets[] = {
      {kDisplay, 1, 1, {DRAWMODE_DIRECT, DRAWMODE_DIRECT, 3}},              // layer 3
      {kDisplay, 0, 1, {DRAWMODE_BUFFERED, DRAWMODE_BUFFERED, 3}},          //
      {kInteraction, 7, 0, {DRAWMODE_DIRECT, DRAWMODE_DIRECT, 5}},          // on already: no change
      {kInteraction, 0, 1, {DRAWMODE_BACKGROUND, DRAWMODE_BACKGROUND, 0}},  // layer 0
      {kCalc, 0, 0, {DRAWMODE_DIRECT, DRAWMODE_DIRECT, 2}},  // shows nothing: untouched
      {kDecision, 1, 0, {}},                                 // no object
  };
  for (const auto& c : sets) {
    EXPECT_EQ(assign(c.icon, c.on), c.taken) << c.icon << " " << c.on;
    EXPECT_EQ(object_of(c.icon), c.after) << c.icon << " " << c.on;
    // A Calc's drawing is no display of the row's icon types.
    EXPECT_EQ(number(8395, c.icon), c.after.mode == DRAWMODE_DIRECT && c.icon != kCalc ? 1 : 0)
        << c.icon;
  }
  engine_objects_clear(ObjectKeeper::none);
  window.close();
}

}  // namespace
