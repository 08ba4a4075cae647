// Module 1, the stepper's state: its 72-byte block made, saved and read
// back, and the stored blocks that do not fit this piece refused.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "stepper_fixture.h"

namespace {

using Block = std::array<uint8_t, EXKERNEL_STATE_SIZE>;

class KernelModuleTest : public pgn_test::StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    pk::Piece piece = piece_of(10);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7).common[0] = pk::kRootResume;
    pk::add_icon(piece, 7, ND_CALC, 1, 8, 0, "A");
    pk::add_icon(piece, 8, ND_DECISION, 1, 9, 0, "Box");
    pk::set_wait_time(pk::add_icon(piece, 9, ND_WAIT, 1, 0, 0, "Pause"), "60");
    open(piece);
    open_records_store();
  }
  static int16_t send(int16_t operation, uint8_t* block = nullptr,
                      int16_t size = EXKERNEL_STATE_SIZE) {
    ModuleMessage m = {};
    m.operation = operation;
    m.state = block;
    m.state_size = size;
    m.fresh_start = 1;
    return exkernel_module(&m);
  }
  // A session begun (with an icon log of that size) and stepped to the
  // Wait, its state saved.
  Block saved_at_the_wait(int16_t log_size = 0) {
    Block b = {};
    ModuleMessage m = {};
    m.operation = EXM_INIT;
    m.state = b.data();
    EXPECT_EQ(exkernel_module(&m), 0);
    EXPECT_EQ(m.state_size, EXKERNEL_STATE_SIZE);
    exkernel_set_icon_log_size(log_size);
    for (int i = 0; i < 20 && exkernel_state() != STEP_WAITING; ++i) step();
    EXPECT_EQ(exkernel_state(), STEP_WAITING);
    EXPECT_EQ(send(EXM_SAVE, b.data()), 0);
    return b;
  }
};

TEST_F(KernelModuleTest, InitMakesTheBlockOfAFreshStart) {
  Block b = {};
  b.fill(0xEE);
  ModuleMessage m = {};
  m.operation = EXM_INIT;
  m.state = b.data();
  ASSERT_EQ(exkernel_module(&m), 0);
  EXPECT_EQ(m.state_size, 72);
  EXPECT_EQ(le32_get(b.data() + 50), id(1));  // current node
  EXPECT_EQ(le16_get(b.data() + 54), ND_MAP);
  EXPECT_EQ(le16_get(b.data() + 56), STEP_ENTER);
  EXPECT_EQ(le16_get(b.data() + 32), 1);  // resume flag: the piece's setting
  EXPECT_NE(le16_get(b.data() + 30), 0);  // the call stack's record
  EXPECT_EQ(le16_get(b.data() + 0), 0);
  EXPECT_EQ(le16_get(b.data() + 4), CMD_NONE);
}

TEST_F(KernelModuleTest, ARestoreReturnsToTheSavedPlacePausedWithNoCommand) {
  Block b = saved_at_the_wait(3);
  const NodeId logged = exkernel_icon_log_get(0);
  EngineCommand c = {};
  c.kind = CMD_RESTART;
  exkernel_post_command(&c);
  ASSERT_EQ(send(EXM_SAVE, b.data()), 0);
  EXPECT_EQ(le16_get(b.data() + 4), CMD_RESTART);  // stored, but never restored
  EXPECT_EQ(send(EXM_RELEASE), 0);
  EXPECT_EQ(exkernel_current_node(), 0u);
  exkernel_thin_reset();
  ASSERT_EQ(send(EXM_RESTORE, b.data()), 0);
  EXPECT_EQ(exkernel_current_node(), id(9));
  EXPECT_EQ(exkernel_current_icon, id(9));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_paused, 1);
  EXPECT_EQ(exkernel_under_way, 1);
  EXPECT_EQ(exkernel_pending()->kind, CMD_NONE);
  EXPECT_EQ(exkernel_get_icon_log_size(), 3);
  EXPECT_EQ(exkernel_icon_log_get(0), logged);
  EXPECT_EQ(send(EXM_RESUME), 0);
  EXPECT_EQ(exkernel_paused, 0);
  EXPECT_EQ(send(EXM_PAUSE), 0);
  EXPECT_EQ(exkernel_paused, 1);
}

// A save while the stepper is held (SyncWait in a calculation, a save task
// or SaveRecords running inside the held step) stores the state the release
// would leave; a stored hold from an older file reads back the same way, so
// the resumed session goes on instead of staying held.
TEST_F(KernelModuleTest, AHoldIsNeitherStoredNorRestored) {
  Block b = {};
  ModuleMessage m = {};
  m.operation = EXM_INIT;
  m.state = b.data();
  ASSERT_EQ(exkernel_module(&m), 0);
  for (int i = 0; i < 20 && exkernel_current_node() != id(7); ++i) step();
  ASSERT_EQ(exkernel_current_node(), id(7));
  exkernel_hold();
  ASSERT_EQ(send(EXM_SAVE, b.data()), 0);
  EXPECT_EQ(le16_get(b.data() + 56), STEP_EXECUTE);
  EXPECT_EQ(exkernel_state(), STEP_HELD);  // the live hold stays its holder's
  ASSERT_EQ(exkernel_release_hold(), 1);
  le16_put(b.data() + 56, STEP_HELD);
  EXPECT_EQ(send(EXM_RELEASE), 0);
  exkernel_thin_reset();
  ASSERT_EQ(send(EXM_RESTORE, b.data()), 0);
  EXPECT_EQ(exkernel_state(), STEP_EXECUTE);
  EXPECT_EQ(send(EXM_RESUME), 0);
  EXPECT_EQ(step(), 0);  // the held Calc is executed
  EXPECT_EQ(exkernel_state(), STEP_ADVANCE);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(exkernel_state(), STEP_ENTER);
  EXPECT_EQ(exkernel_current_node(), id(8));
}

// Blocks that do not fit this piece or this module: 5001, and the stepper
// is left as it was. A log record that cannot be read leaves the log off.
TEST_F(KernelModuleTest, ABlockThatDoesNotFitIsRefused) {
  const Block good = saved_at_the_wait();
  struct Case {
    const char* what;
    int offset;
    int width;
    uint32_t value;
  };
  const Case cases[] = {
      {"log size above 100", 18, 2, 101},
      {"negative log size", 18, 2, 0xFFFF},
      {"log index above 100", 20, 2, 101},
      {"unknown state", 56, 2, 9},
      {"current node outside the piece", 50, 4, nd_make_id(1, 99)},
      {"no current node", 50, 4, 0},
      {"current node of another world", 50, 4, nd_make_id(2, 9)},
      {"current decision outside the piece", 60, 4, nd_make_id(1, 200)},
      {"NavTo outside the piece", 44, 4, nd_make_id(1, 3)},
  };
  for (const Case& c : cases) {
    Block b = good;
    if (c.width == 2)
      le16_put(b.data() + c.offset, static_cast<uint16_t>(c.value));
    else
      le32_put(b.data() + c.offset, c.value);
    EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT) << c.what;
    EXPECT_EQ(exkernel_current_node(), id(9)) << c.what;
  }
  Block b = good;
  EXPECT_EQ(send(EXM_RESTORE, b.data(), 71), EXM_ERR_MISFIT);
}

TEST_F(KernelModuleTest, TheIconLogRecordMustHoldTheWholeRing) {
  Block b = saved_at_the_wait(5);
  const int16_t log_record = static_cast<int16_t>(le16_get(b.data() + 24));
  ASSERT_NE(log_record, 0);
  // A record of 403 bytes: one node id cut short.
  MemBlockRef shorter = mem_alloc(403, MEM_MOVABLE | MEM_ZEROINIT);
  ASSERT_EQ(rm_write(rm_make_id(23, log_record), -2, shorter, 403), 0);
  rm_release(rm_make_id(23, log_record), 0);
  EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT);
  EXPECT_EQ(exkernel_get_icon_log_size(), 0);
  // No record at all, or none named while the log is on: a stored state
  // that does not fit, so the piece starts afresh; the log is off.
  rm_delete(rm_make_id(23, log_record));
  EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT);
  EXPECT_EQ(exkernel_get_icon_log_size(), 0);
  le16_put(b.data() + 24, 0);
  EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT);
  EXPECT_EQ(exkernel_get_icon_log_size(), 0);
}

// Entries of a stored ring that name no icon of this piece read as none.
TEST_F(KernelModuleTest, StoredLogEntriesThatNameNoIconReadAsNone) {
  Block b = saved_at_the_wait(5);
  const int16_t log_record = static_cast<int16_t>(le16_get(b.data() + 24));
  const int16_t index = static_cast<int16_t>(le16_get(b.data() + 20));
  ASSERT_EQ(index, 4);  // the root, 7, 8 and 9 after the first slot
  std::array<uint8_t, 404> ring = {};
  le32_put(ring.data() + 4 * 4, id(9));
  le32_put(ring.data() + 4 * 3, nd_make_id(1, 99));  // past the piece's nodes
  le32_put(ring.data() + 4 * 2, nd_make_id(7, 8));   // another world
  le32_put(ring.data() + 4 * 1, id(1));
  MemBlockRef block = mem_alloc(404, MEM_MOVABLE);
  std::memcpy(block, ring.data(), ring.size());
  ASSERT_EQ(rm_write(rm_make_id(23, log_record), -2, block, 404), 0);
  rm_release(rm_make_id(23, log_record), 0);
  ASSERT_EQ(send(EXM_RESTORE, b.data()), 0);
  EXPECT_EQ(exkernel_icon_log_get(0), id(9));
  EXPECT_EQ(exkernel_icon_log_get(1), 0u);
  EXPECT_EQ(exkernel_icon_log_get(2), 0u);
  EXPECT_EQ(exkernel_icon_log_get(3), id(1));
}

// A call stack that is missing, not named or damaged does not fit the
// stored state: 5001, which starts the piece afresh.
TEST_F(KernelModuleTest, AMissingOrDamagedCallStackDoesNotFit) {
  const Block good = saved_at_the_wait();
  const int16_t calls = static_cast<int16_t>(le16_get(good.data() + 30));
  Block b = good;
  le16_put(b.data() + 30, 0);
  EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT);
  MemBlockRef junk = mem_alloc(6, MEM_MOVABLE);
  std::memset(junk, 0xA5, 6);
  ASSERT_EQ(rm_write(rm_make_id(23, calls), -2, junk, 6), 0);
  rm_release(rm_make_id(23, calls), 0);
  b = good;
  EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT);
  rm_delete(rm_make_id(23, calls));
  b = good;
  EXPECT_EQ(send(EXM_RESTORE, b.data()), EXM_ERR_MISFIT);
}

TEST_F(KernelModuleTest, DiscardDeletesTheStepperRecords) {
  Block b = saved_at_the_wait(5);
  const int16_t calls = static_cast<int16_t>(le16_get(b.data() + 30));
  const int16_t log = static_cast<int16_t>(le16_get(b.data() + 24));
  EXPECT_GT(rm_get_size(23, log), 0);
  EXPECT_EQ(send(EXM_DISCARD), 0);
  EXPECT_EQ(rm_get_size(23, calls), 0);
  EXPECT_EQ(rm_get_size(23, log), 0);
}

}  // namespace
