// A kit-made piece open as world 1 with the record store, the task list
// and the virtual clock, for the tests of the engine's modules. Module 1
// (the stepper) is a small stand-in here that keeps a 72-byte block and the
// paused flag, so that the protocol is tested apart from the stepper.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/task.h"
#include "engine/ex.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"
#include "engine/services_thin.h"
#include "tests/core/piece_fixture.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"

namespace pgn_test {

// Every message that reached a module, in order.
struct ModuleCall {
  int16_t module;
  int16_t operation;
  int16_t size;
  bool operator==(const ModuleCall&) const = default;
};

class EngineTest : public PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    saved_config_ = win::host_config();
    win::host_config().virtual_clock = true;
    win::clock_virtual_set(100000);
    ASSERT_EQ(task_init(), 1);
    calls().clear();
    fail_module() = 0;
    fail_operation() = -1;
    stepper_block().assign(72, 0);
    install_recorders();
  }
  void TearDown() override {
    ex_records_end();
    for (int16_t n = 1; n <= EXM_MODULE_COUNT; ++n) ex_module_set_handler(n, nullptr);
    exrec_thin_reset();
    ex_thin_reset();  // the loop's flags and the stepper's pause with the rest
    task_term();
    win::host_config() = saved_config_;
    PieceTest::TearDown();
  }

  // A piece whose root keeps the learner's records (resume bit) or not.
  // Pieces of another build differ in length: `padding` bytes of title.
  void open_piece(bool resumes, const std::string& name = "LESSON.Q4R", int padding = 0) {
    pk::Piece p;
    p.node_count = 2;
    pk::Icon& root = pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 0,
                                  "Lesson" + std::string(static_cast<size_t>(padding), '!'));
    if (resumes) root.common[0] = pk::kRootResume;
    put(name, pk::write_piece(p));
    ASSERT_EQ(open_world(name, 1), 0);
    open_current_piece.world = 1;
  }
  void close_piece_world() {
    ex_records_end();
    nd_world_close(1);
    rm_close(1);
    open_current_piece.world = 0;
  }

  static std::vector<ModuleCall>& calls() {
    static std::vector<ModuleCall> list;
    return list;
  }
  static int16_t& fail_module() {
    static int16_t n = 0;
    return n;
  }
  static int16_t& fail_operation() {
    static int16_t op = -1;
    return op;
  }
  static int16_t& fail_answer() {
    static int16_t answer = 5000;
    return answer;
  }
  static std::vector<uint8_t>& stepper_block() {
    static std::vector<uint8_t> block;
    return block;
  }
  static ExModuleHandler* originals() {
    static ExModuleHandler table[EXM_MODULE_COUNT + 1] = {};
    return table;
  }

  // The stepper's stand-in: a 72-byte block that it saves and restores,
  // and the pause flag; a restore leaves it paused, as the stepper's does.
  static int16_t stepper(ModuleMessage* m) {
    auto& block = stepper_block();
    switch (m->operation) {
      case EXM_INIT:
        m->state_size = 72;
        block.assign(72, 0);
        if (m->state) std::copy(block.begin(), block.end(), m->state);
        return 0;
      case EXM_RESTORE:
        if (m->state_size != 72) return EXM_ERR_MISFIT;
        block.assign(m->state, m->state + 72);
        exkernel_paused = 1;
        return 0;
      case EXM_SAVE:
        if (m->state_size != 72) return EXM_ERR_MISFIT;
        std::copy(block.begin(), block.end(), m->state);
        return 0;
      case EXM_PAUSE:
        exkernel_paused = 1;
        return 0;
      case EXM_RESUME:
        exkernel_paused = 0;
        return 0;
      default:
        return 0;
    }
  }

  template <int16_t N>
  static int16_t recorder(ModuleMessage* m) {
    calls().push_back({N, m->operation, m->state_size});
    if (N == fail_module() && m->operation == fail_operation()) return fail_answer();
    const int16_t rc = originals()[N](m);
    if (m->operation == EXM_INIT) calls().back().size = m->state_size;
    return rc;
  }

  template <int16_t... N>
  static void install(std::integer_sequence<int16_t, N...>) {
    ((originals()[N + 1] = ex_module_set_handler(N + 1, recorder<N + 1>)), ...);
  }
  static void install_recorders() {
    install(std::make_integer_sequence<int16_t, EXM_MODULE_COUNT>{});
    originals()[1] = stepper;
  }

  // The calls of one operation, by module.
  static std::vector<int16_t> modules_of(int16_t operation) {
    std::vector<int16_t> out;
    for (const ModuleCall& c : calls())
      if (c.operation == operation) out.push_back(c.module);
    return out;
  }

  win::HostConfig saved_config_;
};

}  // namespace pgn_test
