// The evaluation of icon attributes: missing items give the default,
// damaged blocks are refused, values are converted as asked.
#include "engine/exeval.h"

#include <gtest/gtest.h>

#include "core/mem/err.h"
#include "expr/value.h"
#include "stepper_fixture.h"

namespace {

class ExevalTest : public pgn_test::StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    pk::Piece piece = piece_of(9);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::Icon& a = pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "A");
    a.expressions.push_back({1007, "2.5 * 2", false, 0});
    a.expressions.push_back({1010, "\"12\"", false, 0});
    a.expressions.push_back({1011, "0", false, 0});
    // Raw bytes that are no compiled block, as a damaged piece has them.
    a.props.push_back({1012, pk::Bytes{0x40, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x01, 0x02}});
    pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "No calculation");
    open(piece);
  }
};

TEST_F(ExevalTest, AttributesAreConvertedOrTheDefaultIsGiven) {
  const NodeId a = id(7);
  double real = 0.0;
  EXPECT_EQ(*exeval_get_real(&real, -1.0, 1007, a), 5.0);
  EXPECT_EQ(exeval_get_int(a, 1007, -1), 5);
  EXPECT_EQ(exeval_get_int(a, 1010, -1), 12);  // a text that holds a number
  EXPECT_EQ(exeval_get_truth(a, 1010, 0), 1);
  EXPECT_EQ(exeval_get_truth(a, 1011, 1), 0);
  // Missing: 1000 and an empty value; the readers give their default.
  Value v;
  EXPECT_EQ(exeval_eval_attr(a, 1013, &v), EXEVAL_MISSING);
  EXPECT_EQ(ev_is_empty_string(&v), 1);
  EXPECT_EQ(exeval_get_int(a, 1013, -7), -7);
  EXPECT_EQ(*exeval_get_real(&real, 2.25, 1013, a), 2.25);
  EXPECT_EQ(exeval_get_truth(id(8), 1007, 1), 1);
  EXPECT_EQ(exeval_has_attr(a, 1007), 1);
  EXPECT_EQ(exeval_has_attr(a, 1013), 0);
}

TEST_F(ExevalTest, ADamagedBlockIsRefusedAndReadsAsTheDefault) {
  Value v;
  EXPECT_EQ(exeval_eval_attr(id(7), 1012, &v), ERR_FILE_DAMAGED);
  EXPECT_EQ(ev_is_empty_string(&v), 1);
  EXPECT_EQ(exeval_get_int(id(7), 1012, 3), 3);
}

TEST_F(ExevalTest, OnlyAnIconWithACalculationRunsOne) {
  EXPECT_EQ(exeval_run_attached_calc(id(8)), 0);
  EXPECT_EQ(exeval_run_attached_calc(id(7)), 0);  // items, but not its calculation
}

}  // namespace
