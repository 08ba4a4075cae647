// The arithmetic, random-number, date and synchronisation functions, called
// through the system-function table.
#include "expr/sf_math.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "engine/services.h"
#include "engine/services_thin.h"
#include "expr/sfunc.h"
#include "tests/core/piece_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

namespace {

using pgn_test::CompileTest;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The result of a call; the arguments are freed.
Value call_in(NodeId context, const char* name, std::vector<Value> args) {
  Value out;
  ev_clear_value(&out);
  const int16_t id = ev_sfunc_find(name);
  EXPECT_NE(id, 0) << name;
  ev_sfunc_call(context, id, static_cast<int16_t>(args.size()), args.data(), &out);
  for (Value& v : args) ev_free_value(&v);
  return out;
}

// A number result: its type and its value as a double.
struct Number {
  uint8_t type;
  double value;
};
Number number_of(const Value& v) {
  return {v.type, v.type == VT_REAL ? ev_get_real(&v) : static_cast<double>(ev_get_int(&v))};
}

class MathFunctionTest : public pgn_test::FunctionTableTest {
 protected:
  static Value call(const char* name, std::vector<Value> args) {
    return call_in(0, name, std::move(args));
  }
  static std::string text(const char* name, std::vector<Value> args) {
    return text_of(call(name, std::move(args)));
  }
  static Number num(const char* name, std::vector<Value> args) {
    return number_of(call(name, std::move(args)));
  }
};

TEST_F(MathFunctionTest, ArithmeticKeepsTheKindsAndTheLimits) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    uint8_t type;
    double value;
  };
  std::vector<Case> cases;
  cases.push_back({"ABS", {integer(-5)}, VT_INTEGER, 5});
  cases.push_back({"ABS", {integer(0)}, VT_INTEGER, 0});
  cases.push_back({"ABS", {real(-2.5)}, VT_REAL, 2.5});
  cases.push_back({"ABS", {integer(INT32_MIN)}, VT_INTEGER, INT32_MIN});  // stays itself
  cases.push_back({"ABS", {str("-7")}, VT_INTEGER, 7});
  cases.push_back({"ABS", {str("-1.25")}, VT_REAL, 1.25});
  cases.push_back({"INT", {real(-2.7)}, VT_INTEGER, -2});
  cases.push_back({"INT", {real(2.7)}, VT_INTEGER, 2});
  cases.push_back({"INT", {integer(-7)}, VT_INTEGER, -7});
  cases.push_back({"INT", {str("3.9")}, VT_INTEGER, 3});
  cases.push_back({"INT", {real(4294967301.0)}, VT_INTEGER, 5});  // the low 32 bits
  cases.push_back({"INT", {real(1e300)}, VT_INTEGER, -1});        // saturated, low 32 bits
  cases.push_back({"INT", {real(-1e300)}, VT_INTEGER, 0});
  cases.push_back({"INT", {real(kNaN)}, VT_INTEGER, 0});
  cases.push_back({"Sign", {integer(-3)}, VT_INTEGER, -1});
  cases.push_back({"Sign", {integer(0)}, VT_INTEGER, 0});
  cases.push_back({"Sign", {integer(INT32_MAX)}, VT_INTEGER, 1});
  cases.push_back({"Sign", {real(-0.001)}, VT_INTEGER, -1});
  cases.push_back({"Sign", {real(0.0)}, VT_INTEGER, 0});
  cases.push_back({"Sign", {real(2.5)}, VT_INTEGER, 1});
  cases.push_back({"Sign", {real(kNaN)}, VT_INTEGER, 0});
  cases.push_back({"Sign", {str("x")}, VT_INTEGER, 0});
  cases.push_back({"SQRT", {integer(-9)}, VT_REAL, 3});  // the root of the magnitude
  cases.push_back({"SQRT", {real(16)}, VT_REAL, 4});
  cases.push_back({"SQRT", {str("25")}, VT_REAL, 5});
  cases.push_back({"SQRT", {integer(0)}, VT_REAL, 0});
  cases.push_back({"Round", {real(2.5)}, VT_REAL, 3});
  cases.push_back({"Round", {real(-2.5)}, VT_REAL, -3});
  cases.push_back({"Round", {real(0.4)}, VT_REAL, 0});
  cases.push_back({"Round", {real(-0.3)}, VT_REAL, 0});
  cases.push_back({"Round", {real(1234.5678), integer(2)}, VT_REAL, 1234.57});
  cases.push_back({"Round", {real(1234.5), integer(-2)}, VT_REAL, 1200});
  cases.push_back({"Round", {real(-1234.5678), integer(1)}, VT_REAL, -1234.6});
  cases.push_back({"Round", {str("2.5"), str("0")}, VT_REAL, 3});
  // Beyond 32 bits the size is kept; factors out of range give x or 0.
  cases.push_back({"Round", {real(3e9 + 0.5)}, VT_REAL, 3e9 + 1});
  cases.push_back({"Round", {real(-1e20)}, VT_REAL, -1e20});
  cases.push_back({"Round", {real(1e300), integer(10)}, VT_REAL, 1e300});
  cases.push_back({"Round", {real(1.5), integer(400)}, VT_REAL, 1.5});
  cases.push_back({"Round", {real(123.0), integer(-400)}, VT_REAL, 0});
  cases.push_back({"MOD", {integer(7), integer(0)}, VT_INTEGER, 0});
  cases.push_back({"MOD", {integer(-7), integer(3)}, VT_INTEGER, -1});
  cases.push_back({"MOD", {integer(7), integer(-3)}, VT_INTEGER, 1});
  cases.push_back({"MOD", {real(7.5), integer(2)}, VT_REAL, 1.5});
  cases.push_back({"MOD", {integer(7), real(2.0)}, VT_REAL, 1});
  cases.push_back({"MOD", {real(-7.5), real(2)}, VT_REAL, -1.5});
  cases.push_back({"MOD", {real(7.5), real(0)}, VT_REAL, 0});
  cases.push_back({"MOD", {integer(INT32_MIN), integer(-1)}, VT_INTEGER, 0});
  cases.push_back({"MOD", {str("9"), str("4")}, VT_INTEGER, 1});
  for (Case& c : cases) {
    const Number n = num(c.name, std::move(c.args));
    EXPECT_EQ(n.type, c.type) << c.name << " " << c.value;
    EXPECT_EQ(n.value, c.value) << c.name;
  }
  // A value rounded to nothing is +0.0, whatever its sign was.
  EXPECT_FALSE(std::signbit(num("Round", {real(-0.3)}).value));
}

TEST_F(MathFunctionTest, RealFunctionsAreTheStandardOnes) {
  const double pi = std::acos(-1.0);
  struct Case {
    const char* name;
    Value arg;
    double value;
  };
  const Case cases[] = {
      {"ATAN", real(1), pi / 4},
      {"COS", integer(0), 1},
      {"SIN", real(pi / 2), 1},
      {"TAN", real(pi / 4), 1},
      {"EXP", integer(1), std::exp(1.0)},
      {"LN", real(std::exp(2.0)), 2},
      {"EXP10", integer(2), 100},
      {"EXP10", real(-1), 0.1},
      {"LOG10", integer(1000), 3},
      {"ASIN", integer(1), pi / 2},
      {"ACOS", real(-1), pi},
      {"COS", str("0"), 1},
      {"LN", str("1"), 0},
  };
  for (const Case& c : cases) {
    const Number n = num(c.name, {c.arg});
    EXPECT_EQ(n.type, VT_REAL) << c.name;
    EXPECT_NEAR(n.value, c.value, 1e-12) << c.name;
  }
  // Outside their domains they answer what the floating point does.
  EXPECT_TRUE(std::isnan(num("LN", {integer(-1)}).value));
  EXPECT_TRUE(std::isnan(num("ASIN", {integer(2)}).value));
  EXPECT_EQ(num("LN", {integer(0)}).value, -kInf);
}

// Draws of Random with a fixed seed: every value, its kind, the range.
class RandomTest : public MathFunctionTest {
 protected:
  void SetUp() override {
    MathFunctionTest::SetUp();
    ex_srand(1234);
  }
  // The values drawn, with how many times each came as an integer and as a
  // real.
  struct Draws {
    std::map<double, int> integers, reals;
    double low = kInf, high = -kInf;
  };
  static Draws draw(double low, double high, double step, int times = 3000) {
    Draws d;
    for (int i = 0; i < times; ++i) {
      const Number n = num("Random", {real(low), real(high), real(step)});
      (n.type == VT_INTEGER ? d.integers : d.reals)[n.value]++;
      d.low = std::min(d.low, n.value);
      d.high = std::max(d.high, n.value);
    }
    return d;
  }
  static std::set<double> keys(const std::map<double, int>& m) {
    std::set<double> s;
    for (const auto& [k, n] : m) s.insert(k);
    return s;
  }
};

TEST_F(RandomTest, StepsGiveEveryReachableValue) {
  Draws dice = draw(1, 6, 1);
  EXPECT_EQ(keys(dice.integers), (std::set<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(dice.reals.empty());
  // Bounds the wrong way round and a negative step are the same draw.
  Draws swapped = draw(6, 1, -1);
  EXPECT_EQ(keys(swapped.integers), (std::set<double>{1, 2, 3, 4, 5, 6}));
  Draws quarters = draw(0, 1, 0.25);
  EXPECT_EQ(keys(quarters.integers), (std::set<double>{0, 1}));
  EXPECT_EQ(keys(quarters.reals), (std::set<double>{0.25, 0.5, 0.75}));
  // A step that does not divide the range stops at the last value it reaches.
  Draws thirds = draw(0, 10, 3);
  EXPECT_EQ(keys(thirds.integers), (std::set<double>{0, 3, 6, 9}));
  EXPECT_EQ(keys(draw(5, 5, 0, 20).integers), (std::set<double>{5}));
  // A step too small to count the range in stays between the bounds.
  for (const auto& [high, step] : {std::pair{10.0, 1e-320}, std::pair{1e300, 1e-300}}) {
    Draws tiny = draw(0, high, step, 200);
    EXPECT_GE(tiny.low, 0.0) << step;
    EXPECT_LE(tiny.high, high) << step;
  }
}

TEST_F(RandomTest, AStepOfZeroDrawsRealsOverTheWholeRange) {
  Draws d = draw(0, 1, 0);
  EXPECT_GE(d.low, 0.0);
  EXPECT_LE(d.high, 1.0);
  EXPECT_LT(d.low, 0.01);
  EXPECT_GT(d.high, 0.99);
  EXPECT_GT(d.reals.size(), 2500u);  // nearly every draw is a distinct real
  for (const auto& [v, n] : d.integers) EXPECT_TRUE(v == 0 || v == 1) << v;
  // r / 32767: both ends are reachable.
  ex_srand(0);
  std::set<int> seen;
  for (int i = 0; i < 200000; ++i) seen.insert(ex_rand());
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 32767);
}

TEST_F(RandomTest, OneSeedGivesOneSequence) {
  ex_srand(77);
  std::vector<int> first;
  for (int i = 0; i < 10; ++i) first.push_back(ex_rand());
  ex_srand(77);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ex_rand(), first[i]) << i;
  // The run-time library's sequence for seed 1.
  ex_srand(1);
  EXPECT_EQ(ex_rand(), 41);
  EXPECT_EQ(ex_rand(), 18467);
  EXPECT_EQ(ex_rand(), 6334);
}

TEST_F(RandomTest, WideRangesAndOddStepsStayDefined) {
  // Wider than 32 bits: whole values, reals beyond the integer range.
  Draws wide = draw(0, 1e12, 1);
  EXPECT_GE(wide.low, 0.0);
  EXPECT_LE(wide.high, 1e12);
  EXPECT_GT(wide.high, 1e11);
  for (const auto& [v, n] : wide.reals) {
    EXPECT_EQ(v, std::trunc(v));
    EXPECT_GE(std::fabs(v), 2147483647.0);
  }
  Draws full = draw(INT32_MIN, INT32_MAX, 1);
  EXPECT_GE(full.low, double{INT32_MIN});
  EXPECT_LE(full.high, double{INT32_MAX});
  // A step that is not a number draws as a step of 0; an infinite one
  // reaches only the low bound.
  Draws nan_step = draw(0, 10, kNaN);
  EXPECT_GE(nan_step.low, 0.0);
  EXPECT_LE(nan_step.high, 10.0);
  EXPECT_GT(nan_step.reals.size(), 100u);
  EXPECT_EQ(keys(draw(2, 10, kInf, 50).integers), (std::set<double>{2}));
  EXPECT_EQ(keys(draw(2, 10, 1e300, 50).integers), (std::set<double>{2}));
  // Wider than the largest double: still between the bounds.
  for (double step : {0.0, 1e300}) {
    Draws widest = draw(-1.5e308, 1.5e308, step, 500);
    EXPECT_GE(widest.low, -1.5e308) << step;
    EXPECT_LE(widest.high, 1.5e308) << step;
    EXPECT_LT(widest.low, -1e307) << step;
    EXPECT_GT(widest.high, 1e307) << step;
  }
  // Text arguments are converted to reals first.
  const Number n = num("Random", {str("3"), str("3"), str("")});
  EXPECT_EQ(n.type, VT_INTEGER);
  EXPECT_EQ(n.value, 3);
}

TEST_F(MathFunctionTest, DayNumbersAreClampedToThe32BitClock) {
  struct Case {
    const char* name;
    Value day;
    int32_t value;
  };
  const Case cases[] = {
      {"Day", integer(-1), 5},  // a negative day is 5 February 2036
      {"Month", integer(-1), 2},
      {"Year", integer(-1), 2036},
      {"Year", integer(0), 1970},
      {"Day", integer(0), 1},
      {"Day", integer(25568), 1},
      {"Month", integer(25568), 1},
      {"Year", integer(25567), 1970},
      {"Day", integer(36924), 3},
      {"Month", integer(36924), 2},
      {"Year", integer(36924), 2001},
      {"Day", integer(49709), 5},
      {"Day", integer(49710), 5},
      {"Year", integer(INT32_MAX), 2036},
      {"Year", integer(INT32_MIN), 2036},
      {"Month", integer(49709 - 36), 12},
      {"Year", integer(49709 - 36), 2035},
      {"Day", str("36924"), 3},
      {"Day", str("abc"), 1},
      {"Day", real(36924.9), 3},
  };
  for (const Case& c : cases) {
    const Number n = num(c.name, {c.day});
    EXPECT_EQ(n.type, VT_INTEGER) << c.name;
    EXPECT_EQ(n.value, c.value) << c.name << " " << c.value;
  }
}

TEST_F(MathFunctionTest, DateToNumClampsItsFieldsAndItsResult) {
  struct Case {
    int32_t day, month, year, result;
  };
  const Case cases[] = {
      {1, 1, 70, 25568},
      {31, 12, 2099, 49709},
      {3, 2, 2001, 36924},
      {31, 12, 99, 36524},
      {1, 1, 69, 25568},
      {1, 1, -5, 25568},
      {1, 1, 100, 25568},
      {31, 12, 1969, 25568},
      {1, 1, 1970, 25568},
      {0, 0, 2001, 36891},
      {40, 13, 2001, 37255},
      {31, 2, 2001, 36952},
      {29, 2, 2000, 36584},
      {31, 1, 2036, 49704},
      {4, 2, 2036, 49708},
      {5, 2, 2036, 49709},
      {6, 2, 2036, 49709},
      {29, 2, 2036, 49709},
      {1, 3, 2036, 49709},
      {6, 3, 2036, 49709},
      {1, 1, 2037, 49709},
      {1, 1, INT32_MAX, 49709},
      {INT32_MIN, INT32_MIN, 2001, 36891},
  };
  for (const Case& c : cases) {
    const Number n = num("DateToNum", {integer(c.day), integer(c.month), integer(c.year)});
    EXPECT_EQ(n.type, VT_INTEGER);
    EXPECT_EQ(n.value, c.result) << c.day << "." << c.month << "." << c.year;
  }
  EXPECT_EQ(num("DateToNum", {str("3"), real(2.2), str("2001")}).value, 36924);
  // The fields read back what went in.
  const int32_t day =
      static_cast<int32_t>(num("DateToNum", {integer(28), integer(2), integer(2036)}).value);
  EXPECT_EQ(num("Day", {integer(day)}).value, 5);  // past the clock: its last day
  EXPECT_EQ(
      num("Year", {integer(num("DateToNum", {integer(1), integer(1), integer(2036)}).value)}).value,
      2036);
}

TEST_F(MathFunctionTest, NamesAndDateTextsFollowTheLocale) {
  struct Case {
    const char* name;
    int32_t day;
    const char* text;
  };
  const Case defaults[] = {
      {"DayName", 25568, "Thursday"},
      {"MonthName", 25568, "January"},
      {"DayName", 36924, "Saturday"},
      {"MonthName", 36924, "February"},
      {"DayName", -1, "Tuesday"},
      {"MonthName", 49709 - 36, "December"},
      {"Date", 25568, "1/1/70"},
      {"Date", -1, "2/5/36"},
      {"FullDate", 25568, "Thursday, January 1, 1970"},
      {"FullDate", 36924, "Saturday, February 3, 2001"},
      {"FullDate", 0, "Thursday, January 1, 1970"},
  };
  for (const Case& c : defaults) EXPECT_EQ(text(c.name, {integer(c.day)}), c.text) << c.name;
  use_intl("sShortDate=dd.MM.yyyy\nsLongDate=d. MMMM yyyy (ddd)\n");
  const Case german[] = {
      {"Date", 36924, "03.02.2001"},  {"Date", 49709, "05.02.2036"},
      {"Date", 99999, "05.02.2036"},  {"FullDate", 36924, "3. February 2001 (Sat)"},
      {"DayName", 36924, "Saturday"},  // names come from the string table
  };
  for (const Case& c : german) EXPECT_EQ(text(c.name, {integer(c.day)}), c.text) << c.name;
  EXPECT_EQ(text("Date", {str("36924")}), "03.02.2001");
  EXPECT_EQ(text("MonthName", {str("-1")}), "February");
  EXPECT_EQ(text("FullDate", {real(25568.7)}), "1. January 1970 (Thu)");
}

TEST_F(MathFunctionTest, TimeOutGoToSetsTheTarget) {
  ex_input_state.timeout_running = 1;
  EXPECT_EQ(num("TimeOutGoTo", {integer(0x10007)}).value, 0);
  EXPECT_EQ(ex_input_state.timeout_target, 0x10007);
  EXPECT_EQ(ex_input_state.timeout_running, 0);  // a time-out now set starts afresh
  ex_input_state.timeout_running = 1;
  num("TimeOutGoTo", {str("65545")});
  EXPECT_EQ(ex_input_state.timeout_target, 0x10009);
  EXPECT_EQ(ex_input_state.timeout_running, 1);  // only the target changed
  const Number n = num("TimeOutGoTo", {});
  EXPECT_EQ(n.type, VT_INTEGER);
  EXPECT_EQ(n.value, 0);
  EXPECT_EQ(ex_input_state.timeout_target, 0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
}

// A kit-made piece open as world 1 whose icons have the types SyncPoint
// tells apart: node 2 an Interaction, 3 a Calc, 4 a Display, 5 a Wait.
class SyncPointTest : public MathFunctionTest {
 protected:
  static constexpr NodeId kInteraction = 0x10002, kCalc = 0x10003, kDisplay = 0x10004,
                          kWait = 0x10005;

  void SetUp() override {
    MathFunctionTest::SetUp();
    ASSERT_TRUE(pgn_test::start_piece_modules(root_));
    ASSERT_TRUE(pk::save(host("SYNC.Q4R"), pk::write_piece(piece())));
    ASSERT_EQ(pgn_test::open_piece_world("SYNC.Q4R", 1, &spec_), 0);
    experm_thin_sync_reset();
    win::trace_enable("sync");
  }
  void TearDown() override {
    win::trace_disable("sync");
    pgn_test::stop_piece_modules({spec_});
    MathFunctionTest::TearDown();
  }
  static pk::Piece piece() {
    pk::Piece p;
    p.node_count = 6;
    auto icon = [&](int16_t number, int16_t type, int16_t parent, int16_t next,
                    int16_t child) -> pk::Icon& {
      return pk::add_icon(p, number, type, parent, next, child);
    };
    icon(1, ND_MAP, 0, 0, 2).props = {{62, pk::prop_long(p.order, 0xFF)}};
    icon(2, ND_INTERACTION, 1, 3, 0);
    icon(3, ND_CALC, 1, 4, 0);
    icon(4, ND_DISPLAY, 1, 5, 0);
    icon(5, ND_WAIT, 1, 0, 0);
    return p;
  }
  // The "sync" trace of a call of SyncPoint while the icon is executing,
  // from an expression of the context icon (by default the same).
  static std::string sync_point(NodeId icon, std::vector<Value> args, NodeId context = 0) {
    const NodeId was = exkernel_current_icon;
    exkernel_current_icon = icon;
    testing::internal::CaptureStderr();
    const Number n = number_of(call_in(context ? context : icon, "SyncPoint", std::move(args)));
    std::string out = testing::internal::GetCapturedStderr();
    exkernel_current_icon = was;
    EXPECT_EQ(n.type, VT_INTEGER);
    EXPECT_EQ(n.value, 0);
    return out;
  }

  FileSpecRoot* spec_ = nullptr;
};

TEST_F(SyncPointTest, TheTriggerCodeGoesByModeAndIconType) {
  struct Case {
    NodeId icon;
    std::vector<Value> args;
    std::string trace;
  };
  std::vector<Case> cases;
  // Code 1 from an icon that has started already reports its start at once.
  cases.push_back({kCalc, {}, "sync: trigger 1 65539\nsync: event 1 8 65539\n"});
  cases.push_back({kWait, {integer(7)}, "sync: trigger 1 65541\nsync: event 1 7 65541\n"});
  cases.push_back({kInteraction, {integer(0)}, "sync: trigger 1 65538\nsync: event 1 4 65538\n"});
  cases.push_back({kDisplay, {}, "sync: trigger 1 65540\n"});
  cases.push_back({0, {}, "sync: trigger 1 0\n"});
  cases.push_back({kCalc, {integer(1)}, "sync: trigger 2 65539\n"});
  cases.push_back({kCalc, {integer(2)}, "sync: trigger 2 65539\n"});
  cases.push_back({kInteraction, {integer(2)}, "sync: trigger 3 65538\n"});
  cases.push_back({kInteraction, {str("1")}, "sync: trigger 2 65538\n"});
  cases.push_back(
      {kInteraction, {integer(65538)}, "sync: trigger 1 65538\nsync: event 1 4 65538\n"});
  for (Case& c : cases) EXPECT_EQ(sync_point(c.icon, std::move(c.args)), c.trace) << c.icon;
  // The icon is the one executing, not the one whose expression calls.
  EXPECT_EQ(sync_point(kInteraction, {integer(2)}, kDisplay), "sync: trigger 3 65538\n");
}

TEST_F(SyncPointTest, AStartReportedAtOnceRestartsTheClock) {
  win::trace_disable("sync");
  sync_point(kCalc, {});
  EXPECT_EQ(experm_sync_reached(0.0), 1);  // armed no more
  sync_point(kDisplay, {});
  EXPECT_EQ(experm_sync_reached(0.0), 0);  // waits for the display's start
  experm_sync_event(1, ND_DISPLAY, 0);     // any icon of its type
  EXPECT_EQ(experm_sync_reached(0.0), 1);
}

// SyncWait on the thin engine and the virtual clock: each step may act
// through the step hook, as the engine would.
class SyncWaitTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
    win::host_config().virtual_clock = true;
    win::clock_virtual_set(100000);
    experm_thin_sync_reset();
    exkernel_current_icon = pgn_test::kIcon;
    steps_ = 0;
    held_ = true;
    action_ = nullptr;
    ex_thin_set_step_hook(
        [](void* self) {
          auto* t = static_cast<SyncWaitTest*>(self);
          ++t->steps_;
          t->held_ = t->held_ && exkernel_thin_held();
          if (t->action_) t->action_(t);
        },
        this);
  }
  void TearDown() override {
    win::MSG msg;
    while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) {
    }
    ev_sfunc_term();
    CompileTest::TearDown();
  }
  // Waits the seconds; the virtual milliseconds it took.
  uint32_t wait(double seconds) {
    const uint32_t start = win::GetTickCount();
    const Number n = number_of(call_in(pgn_test::kIcon, "SyncWait", {real(seconds)}));
    EXPECT_EQ(n.type, VT_INTEGER);
    EXPECT_EQ(n.value, 0);
    EXPECT_EQ(exkernel_thin_held(), 0);
    return win::GetTickCount() - start;
  }

 public:  // read and set by the step actions of the tests
  int steps_ = 0;
  bool held_ = true;
  void (*action_)(SyncWaitTest*) = nullptr;
};

TEST_F(SyncWaitTest, RunsEngineStepsUntilTheSecondsHavePassed) {
  const uint32_t took = wait(0.5);
  EXPECT_GE(took, 500u);
  EXPECT_LT(took, 520u);
  EXPECT_GT(steps_, 100);
  EXPECT_TRUE(held_);  // the stepper was held through every step
  EXPECT_EQ(ev_error_word, 0);
  // The clock counts from its last start, not from the call.
  steps_ = 0;
  EXPECT_LE(wait(0.2), 1u);
  EXPECT_EQ(steps_, 0);
  // A wait that is not a number waits for nothing; a text is converted.
  EXPECT_LT(wait(kNaN), 20u);
  experm_thin_sync_reset();
  const uint32_t start = win::GetTickCount();
  call_in(pgn_test::kIcon, "SyncWait", {str("0.03")});
  EXPECT_NEAR(win::GetTickCount() - start, 30, 2);
}

// A hold taken before the wait, as a learner's drag takes one, is its
// holder's to release.
TEST_F(SyncWaitTest, AHoldTakenBeforeOutlastsTheWait) {
  ASSERT_EQ(exkernel_hold(), 1);
  call_in(pgn_test::kIcon, "SyncWait", {real(0.05)});
  EXPECT_GT(steps_, 0);
  EXPECT_TRUE(held_);
  EXPECT_EQ(exkernel_thin_held(), 1);
  EXPECT_EQ(exkernel_release_hold(), 1);
}

TEST_F(SyncWaitTest, APausedClockReturnsAtOnce) {
  experm_thin_sync_pause(1);
  EXPECT_LE(wait(100.0), 1u);
  EXPECT_EQ(steps_, 0);
  experm_thin_sync_pause(0);
  const uint32_t took = wait(0.05);  // what ran before the pause counts
  EXPECT_NEAR(took, 50, 3);
  EXPECT_GT(steps_, 0);
}

TEST_F(SyncWaitTest, AnArmedTriggerWaitsForItsEventFirst) {
  experm_set_sync_trigger(2, 0x10009);
  action_ = [](SyncWaitTest* t) {
    if (t->steps_ == 300) experm_sync_event(2, ND_CALC, 0x10009);
  };
  const uint32_t took = wait(0.1);
  EXPECT_GE(took, 400u);  // 300 steps of at least a millisecond, then 100 ms
  EXPECT_GT(steps_, 300);
}

TEST_F(SyncWaitTest, EndsWhenAnotherIconExecutesOrTheProgramCloses) {
  action_ = [](SyncWaitTest* t) {
    if (t->steps_ == 5) exkernel_current_icon = 0x10009;
  };
  wait(1000.0);
  EXPECT_EQ(steps_, 5);
  EXPECT_EQ(ev_error_word, 0);  // the evaluator's own check decides what follows

  exkernel_current_icon = pgn_test::kIcon;
  steps_ = 0;
  action_ = [](SyncWaitTest* t) {
    if (t->steps_ == 3) win::PostMessage(0, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  };
  wait(1000.0);
  EXPECT_EQ(steps_, 3);
  EXPECT_EQ(ev_error_word, 0);
  win::MSG msg;
  EXPECT_TRUE(win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE));  // left for the loop
  EXPECT_EQ(msg.message, win::WM_SYSCOMMAND);
  win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE);

  // A quit waiting ends it too, and stays queued for the main loop.
  steps_ = 0;
  action_ = [](SyncWaitTest* t) {
    if (t->steps_ == 2) win::PostQuitMessage(0);
  };
  wait(1000.0);
  EXPECT_EQ(steps_, 2);
  EXPECT_TRUE(win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE));
  EXPECT_EQ(msg.message, win::WM_QUIT);
}

// A wait of no seconds, or fewer than none, runs no step.
TEST_F(SyncWaitTest, NoSecondsRunNoStep) {
  for (double seconds : {0.0, -5.0}) {
    steps_ = 0;
    EXPECT_LE(wait(seconds), 1u) << seconds;
    EXPECT_EQ(steps_, 0) << seconds;
  }
}

// A jump made by the engine during the wait changes the stepper's state,
// which the evaluator sees after the call: the statements after the wait do
// not run.
TEST_F(SyncWaitTest, AJumpDuringTheWaitEndsTheExpression) {
  Value out;
  EXPECT_EQ(run("SyncWait(0.01)\r\nx := 7", &out), 0);
  EXPECT_EQ(var(1), "i:7");
  ev_free_value(&out);

  action_ = [](SyncWaitTest* t) {
    if (t->steps_ == 4) {
      exkernel_current_icon = 0x10009;
      exkernel_paused = 1;
    }
  };
  steps_ = 0;
  EXPECT_EQ(run("x := 1\r\nSyncWait(1000)\r\nx := 2", &out), 0);
  EXPECT_EQ(steps_, 4);
  EXPECT_EQ(var(1), "i:1");
  ev_free_value(&out);
  exkernel_paused = 0;

  // The evaluator's own check still sees the engine paused inside the wait.
  exkernel_current_icon = pgn_test::kIcon;
  action_ = [](SyncWaitTest* t) {
    if (t->steps_ == 2) exkernel_paused = 1;
  };
  steps_ = 0;
  experm_thin_sync_reset();
  EXPECT_EQ(run("x := 3\r\nSyncWait(0.02)\r\nx := 4", &out), 0);
  EXPECT_GT(steps_, 2);
  EXPECT_EQ(var(1), "i:3");
  ev_free_value(&out);
}

}  // namespace
