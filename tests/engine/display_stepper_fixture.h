// The stepper over a kit-made piece shown in the test presentation, the
// engine's side of it keeping the Display icons: for the tests of what the
// icons and the calculations show. Each test's window is of a class named
// after its suite; the session and the presentation end with the test.
#pragma once
#include <gtest/gtest.h>

#include "engine/services.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/stepper_fixture.h"
#include "tools/piecekit/piecekit.h"

namespace pgn_test {

class DisplayStepperFixture : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    window_ =
        presentation_.open(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                           script(), window_proc());
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::displays);
  }
  void TearDown() override {
    ex_records_end();
    ex_input_state.pres_window = 0;
    engine_objects_clear(ObjectKeeper::displays);
    presentation_.close();
    StepperFixture::TearDown();
  }
  // The input the headless host plays.
  virtual const char* script() { return ""; }
  // The presentation window's procedure.
  virtual win::WNDPROC window_proc() { return win::DefWindowProc; }

  // The piece open with a session in memory, the test's window its
  // presentation.
  void open_piece() {
    open(piece_);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    ex_input_state.pres_window = window_;
  }
  // The piece's icon `number` (the first icon when there is none).
  pk::Icon& icon(int16_t number) {
    for (pk::Icon& i : piece_.icons)
      if (i.number == number) return i;
    return piece_.icons.front();
  }

  TestPresentation presentation_;
  win::HWND window_ = 0;
  pk::Piece piece_;
};

}  // namespace pgn_test
