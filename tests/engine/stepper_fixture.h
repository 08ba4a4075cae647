// A kit-made piece open as the current piece's world, with the expression
// language running, for tests that drive the stepper and the evaluation of
// icon attributes one step at a time. The icon, engine and var lines of
// each step are kept.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/store/rm_file.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "engine/exvar.h"
#include "engine/services_thin.h"
#include "expr/eval.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
#include "expr/symdict.h"
#include "expr/var.h"
#include "expr/var_world.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit_expr.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace pgn_test {

class StepperFixture : public PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    saved_config_ = win::host_config();
    ex_thin_reset();
    exvar_thin_reset();
  }
  void TearDown() override {
    win::trace_disable(kChannels);
    exrec_discard();
    ex_thin_reset();
    exvar_thin_reset();
    if (expr_started_) {
      var_set_world_source(nullptr);
      ev_sfunc_term();
      ev_reset();
      listref_term();
      symdict_term();
    }
    open_reset();
    win::host_config() = saved_config_;
    PieceTest::TearDown();
  }

  // Compiles the piece's calculations, writes it, opens it as world 1, the
  // current piece, and starts the stepper at node 1.
  void open(pk::Piece& piece) {
    pk::DescriptionError error;
    ASSERT_TRUE(pk::compile_expressions(piece, &error)) << error.message;
    put("T.Q4R", pk::write_piece(piece));
    ASSERT_EQ(open_world("T.Q4R"), 0);
    open_current_piece.world = 1;
    ASSERT_EQ(symdict_init(), 0);
    intl_init();
    ASSERT_EQ(listref_init(), 1);
    ev_reset();
    ASSERT_EQ(ev_sfunc_init(), 1);
    var_set_world_source(var_world_core_source());
    expr_started_ = true;
    exkernel_reset();
  }

  // A piece of the layout every piece has: node 1 the root Map, the
  // author's icons from node 7.
  static pk::Piece piece_of(int16_t node_count) {
    pk::Piece piece;
    piece.node_count = node_count;
    return piece;
  }

  // One step, with the lines it traced.
  int16_t step(std::vector<std::string>* lines = nullptr) {
    win::trace_enable(kChannels);
    testing::internal::CaptureStderr();
    const int16_t idle = exkernel_step();
    std::string text = testing::internal::GetCapturedStderr();
    win::trace_disable(kChannels);
    if (lines) {
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) lines->push_back(line);
    }
    return idle;
  }

  // Steps until the stepper is idle (at most `limit` steps): the lines, and
  // the steps taken in *steps.
  std::vector<std::string> run(int limit = 200, int* steps = nullptr) {
    std::vector<std::string> lines;
    int n = 0;
    while (n < limit) {
      ++n;
      if (step(&lines)) break;
    }
    if (steps) *steps = n;
    return lines;
  }

  // The headless clock, at 100000 ms (the host's settings are put back at
  // the end).
  static void use_virtual_clock() {
    win::host_config().virtual_clock = true;
    win::clock_virtual_set(100000);
  }

  // User records that live in memory only, for the stepper's records.
  void open_records_store() { ASSERT_EQ(exrec_open(nullptr), 0); }

  static NodeId id(int16_t node) { return nd_make_id(1, node); }

  static constexpr char kChannels[] = "icon,engine,var";
  bool expr_started_ = false;
  win::HostConfig saved_config_;
};

}  // namespace pgn_test
