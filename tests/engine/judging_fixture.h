// Stepper fixtures for the learner's answers: the responses' module new
// and the task list running; for judging also the judging lists new and
// the Interaction icon replaced by a stand-in that waits at its first
// waiting step, so that a test judges while the flow waits.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/frame/task.h"
#include "engine/exanswer.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "tests/engine/stepper_fixture.h"

namespace pgn_test {

class AnswersFixture : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    exanswer_reset();
    ASSERT_EQ(task_init(), 1);
  }
  void TearDown() override {
    exanswer_reset();
    // What a test left the responses' and judging modules (7, 8) goes.
    ModuleMessage m{};
    m.operation = EXM_RELEASE;
    ex_module_send(7, &m);
    ex_module_send(8, &m);
    task_term();
    StepperFixture::TearDown();
  }
};

class JudgingFixture : public AnswersFixture {
 protected:
  void SetUp() override {
    AnswersFixture::SetUp();
    exjudge_reset();
    old_handler_ = exkernel_set_icon_handler(ND_INTERACTION, waiting_interaction);
  }
  void TearDown() override {
    exkernel_set_icon_handler(ND_INTERACTION, old_handler_);
    exjudge_reset();
    AnswersFixture::TearDown();
  }

  static int16_t waiting_interaction(NodeMessage* m) {
    if (m->code == NODE_WAIT_STEP) exkernel_set_waiting();
    return 0;
  }
  static void expression(pk::Icon& icon, uint16_t tag, const std::string& source) {
    icon.expressions.push_back({.tag = tag, .source = source});
  }
  // Steps until the stepper waits at the interaction.
  void wait_at(NodeId interaction) {
    for (int i = 0; i < 20 && exkernel_state() != STEP_WAITING; ++i) step();
    ASSERT_EQ(exkernel_current_node(), interaction);
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
  }
  // A click at x, y, on the object of icon `object` (none for 0).
  static JudgeInput click(int16_t x, int16_t y, int16_t object = 0) {
    return {.kind = JUDGE_CLICK, .x = x, .y = y, .object = object ? id(object) : 0};
  }

  // The real Interaction icon's handler, for tests that run it.
  IconHandler old_handler_ = nullptr;
};

}  // namespace pgn_test
