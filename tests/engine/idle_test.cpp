// A waiting piece costs almost nothing: the whole program, headless on its
// virtual clock, runs a piece that waits 60 seconds in a few hundred engine
// steps instead of one step a millisecond.
#include <gtest/gtest.h>

#include "engine/ex.h"
#include "engine/exkernel.h"
#include "tests/core/main_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

using IdleTest = pgn_test::MainFixture;

TEST_F(IdleTest, ASixtySecondWaitTakesAFewHundredSteps) {
  pk::Piece piece;
  piece.node_count = 9;
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::set_wait_time(pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "Minute"), "60");
  pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "After");
  pk::DescriptionError error;
  ASSERT_TRUE(pk::compile_expressions(piece, &error)) << error.message;
  ASSERT_TRUE(pk::save(host("MINUTE.Q4R"), pk::write_piece(piece)));
  command_line_ = "W:\\MINUTE.Q4R";
  const uint32_t steps = ex_step_count();
  const pgn_test::WinMainRun run = run_winmain("wait 61000\nclose\n");
  EXPECT_EQ(run.exit_code, 0);
  const uint32_t taken = ex_step_count() - steps;
  // The wait's clock task runs every 468 ms (a 128th of the minute): about
  // 130 passes, each a step or two; polling would take 61 000.
  EXPECT_GT(taken, 100u);
  EXPECT_LT(taken, 400u);
  EXPECT_EQ(exkernel_is_at_end(), 1);
}

}  // namespace
