// Responses: the handler table, the broadcast and the perpetual set, the
// areas of hot spots and target areas, the handlers' tests and the module's
// saved state, on a kit-made piece with two interactions.
#include "engine/exanswer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "display/dobj.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/screen.h"
#include "display/textobj.h"
#include "display/txtstyle.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/extask.h"
#include "engine/extextq.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "tests/engine/judging_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/raw_responses.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"

namespace {

using raw_responses::area;
using raw_responses::response;

// Class-part byte 0 bit 1: perpetual.
constexpr uint8_t kPerpetual = 0x02;

class ExanswerTest : public pgn_test::AnswersFixture {
 protected:
  // The root over the interaction 7 "Q" (its common byte 7 `options`),
  // its responses from node 8, and after it the root's icon `next`.
  static pk::Piece question(int16_t node_count, int16_t next = 0, uint8_t options = 0) {
    pk::Piece p = piece_of(node_count);
    pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_INTERACTION, 1, next, 8, "Q").common[7] = options;
    return p;
  }
  // An object list: node and kind, then `tail` stray bytes of no entry.
  static pk::Bytes object_list(std::vector<std::pair<int16_t, int16_t>> items, int tail = 0) {
    pk::Bytes out(4 * items.size() + static_cast<size_t>(tail), 0xEE);
    for (size_t i = 0; i < items.size(); ++i) {
      le16_put(out.data() + 4 * i, static_cast<uint16_t>(items[i].first));
      le16_put(out.data() + 2 + 4 * i, static_cast<uint16_t>(items[i].second));
    }
    return out;
  }

  static int16_t test(NodeId r, JudgeInput input) {
    ResponseMessage m{};
    m.code = RMSG_TEST;
    m.node = nd_parent(1, nd_id_node(r));
    m.input = input;
    m.result = -1;
    EXPECT_EQ(exanswer_send(r, &m), 1);
    return m.result;
  }
  static std::vector<int> edges(const win::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
  static ModuleMessage message(int16_t operation, int16_t size, uint8_t* state) {
    ModuleMessage m{};
    m.operation = operation;
    m.state_size = size;
    m.state = state;
    return m;
  }
  // A message of the code to the response alone: its result word.
  static int16_t send(NodeId r, int16_t code) {
    ResponseMessage m{};
    m.code = code;
    m.node = nd_parent(1, nd_id_node(r));
    EXPECT_EQ(exanswer_send(r, &m), 1);
    return m.result;
  }
  static std::vector<NodeId> perpetual_set() {
    std::vector<NodeId> out;
    for (int16_t i = 1; i <= exanswer_perpetual_count(); ++i)
      out.push_back(exanswer_perpetual_at(i));
    return out;
  }
};

// Classes without a handler answer 1 and leave the result; a test goes to
// the handler of the input's kind, whatever the node's class.
TEST_F(ExanswerTest, EmptySlotsAnswerOneAndTestsDispatchByKind) {
  pk::Piece p = question(14);
  response(p, 8, 0, 7, 9, {});
  response(p, 9, 1, 7, 10, {});
  response(p, 10, 13, 7, 11, {});
  response(p, 11, 15, 7, 12, {});
  response(p, 12, RESP_TRIES_LIMIT, 7, 0, {});
  open(p);
  for (int16_t n : {8, 9, 10, 11}) {
    ResponseMessage m{};
    m.code = RMSG_SETUP;
    m.result = 7;
    EXPECT_EQ(exanswer_send(id(n), &m), 1) << n;
    EXPECT_EQ(m.result, 7) << n;
  }
  // Kinds 13-15 and negative ones have no handler either.
  for (int16_t kind : {int16_t{0}, int16_t{13}, int16_t{15}, int16_t{-3}})
    EXPECT_EQ(test(id(12), {.kind = kind}), -1) << kind;
  // Node 8 is no tries limit, but a tries test is answered by that handler:
  // limit 0 holds at Tries 0.
  EXPECT_EQ(test(id(8), {.kind = JUDGE_TRIES}), 1);
}

// Set-up puts perpetual responses first, in flowline order, most recent
// interaction first; perpetual ones ignore every other broadcast.
TEST_F(ExanswerTest, PerpetualResponsesJoinInFrontAndKeepTheirSetUp) {
  pk::Piece p = piece_of(16);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 11, 8, "A");
  response(p, 8, RESP_EVENT, 7, 9, {kPerpetual});
  response(p, 9, RESP_EVENT, 7, 10, {});
  response(p, 10, RESP_EVENT, 7, 0, {kPerpetual});
  pk::add_icon(p, 11, ND_INTERACTION, 1, 0, 12, "B");
  response(p, 12, RESP_EVENT, 11, 13, {kPerpetual});
  response(p, 13, RESP_EVENT, 11, 0, {});
  open(p);
  exanswer_broadcast(id(7), RMSG_SETUP);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(8), id(10)}));
  exanswer_broadcast(id(11), RMSG_SETUP);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(12), id(8), id(10)}));
  // A second set-up of A moves its responses to the front, without copies.
  exanswer_broadcast(id(7), RMSG_SETUP);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(8), id(10), id(12)}));
  for (int16_t n : {8, 9, 10}) EXPECT_EQ(exdata_get_field(id(n), EXDATA_FIELD_ACTIVE), 1) << n;
  exanswer_broadcast(id(7), RMSG_CLEANUP);
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_ACTIVE), 1);
  EXPECT_EQ(exdata_get_field(id(9), EXDATA_FIELD_ACTIVE), 0);
  EXPECT_EQ(exdata_get_field(id(10), EXDATA_FIELD_ACTIVE), 1);

  // Retiring A's container... A itself: its perpetual responses are
  // cleaned up and leave the set; B's stays.
  exanswer_retire_perpetual(id(7));
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(12)}));
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_ACTIVE), 0);
  EXPECT_EQ(exdata_get_field(id(10), EXDATA_FIELD_ACTIVE), 0);
  EXPECT_EQ(exdata_get_field(id(12), EXDATA_FIELD_ACTIVE), 1);
}

// Stored areas are clamped; areas from expressions start from the stored
// one, are clamped edge by edge and never turn inside out.
TEST_F(ExanswerTest, AreasAreClampedAndComputedFromTheirExpressions) {
  pk::Piece p = question(14, 13);
  response(p, 8, RESP_HOT_SPOT, 7, 9, area(-3000, 10, 2500, 40));
  pk::Bytes computed = area(100, 100, 150, 130);
  computed[11] = 0x04;  // area from expressions
  pk::Icon& c = response(p, 9, RESP_HOT_SPOT, 7, 10, computed);
  c.expressions.push_back({1040, "-5000", false, 0});
  c.expressions.push_back({1042, "-20", false, 0});  // width; top and height stay
  response(p, 10, RESP_HOT_SPOT, 7, 11, {});         // no area at all
  // A target area's bit is byte 9's, a button's byte 11's own.
  pk::Bytes target = area(300, 300, 340, 320);
  target[9] = 0x10;
  response(p, 11, RESP_TARGET_AREA, 7, 12, target).expressions.push_back({1040, "50", false, 0});
  pk::Bytes button = area(10, 20, 30, 40);
  button[11] = 0x20;
  response(p, 12, RESP_BUTTON, 7, 0, button).expressions.push_back({1041, "60", false, 0});
  pk::add_icon(p, 13, ND_MAP, 1, 0, 0, "Not a response");
  open(p);
  EXPECT_EQ(exanswer_get_response_rect(id(11), nullptr), 1);
  win::RECT computed_area{};
  exanswer_get_response_rect(id(11), &computed_area);
  EXPECT_EQ(edges(computed_area), (std::vector<int>{50, 300, 90, 320}));
  exanswer_get_response_rect(id(12), &computed_area);
  EXPECT_EQ(edges(computed_area), (std::vector<int>{10, 60, 30, 80}));
  win::RECT r{1, 1, 1, 1};
  EXPECT_EQ(exanswer_get_response_rect(id(8), &r), 1);
  EXPECT_EQ(edges(r), (std::vector<int>{-1000, 10, 2000, 40}));
  EXPECT_EQ(exanswer_get_response_rect(id(9), &r), 1);
  EXPECT_EQ(edges(r), (std::vector<int>{-1000, 100, -1000, 130}));
  EXPECT_EQ(exanswer_get_response_rect(id(10), &r), 0);
  EXPECT_EQ(edges(r), (std::vector<int>{0, 0, 0, 0}));
  r = {1, 1, 1, 1};
  EXPECT_EQ(exanswer_get_response_rect(id(13), &r), 0);
  EXPECT_EQ(edges(r), (std::vector<int>{0, 0, 0, 0}));
  // ResponseTop, ResponseLeft, ResponseHeight and ResponseWidth read them.
  struct Row {
    int16_t variable, node, value;
  };
  for (const Row& row : {Row{8330, 8, 10}, Row{8331, 8, -1000}, Row{8332, 8, 30},
                         Row{8333, 8, 3000}, Row{8333, 9, 0}, Row{8330, 10, 0}}) {
    Value v;
    sysvar_get(0, row.variable, id(row.node), &v);
    EXPECT_EQ(ev_get_int(&v), row.value) << row.variable << " of " << row.node;
    ev_free_value(&v);
  }
}

// Clicks on hot spots: inside the area only, a double click where one is
// asked for, never on a roll-over spot.
TEST_F(ExanswerTest, HotSpotsMatchClicksInsideTheirArea) {
  pk::Piece p = question(12);
  pk::Bytes plain = area(100, 50, 200, 80), twice = plain, roll = plain;
  twice[11] = 0x80;
  roll[11] = 0x20;
  response(p, 8, RESP_HOT_SPOT, 7, 9, plain);
  response(p, 9, RESP_HOT_SPOT, 7, 10, twice);
  response(p, 10, RESP_HOT_SPOT, 7, 0, roll);
  open(p);
  struct Case {
    int16_t node, x, y, double_click, matched;
  };
  const Case cases[] = {
      {8, 100, 50, 0, 1}, {8, 199, 79, 0, 1},  {8, 200, 60, 0, 0},
      {8, 150, 80, 0, 0}, {8, 99, 60, 0, 0},   {9, 150, 60, 0, 0},
      {9, 150, 60, 1, 1}, {10, 150, 60, 0, 0}, {10, 150, 60, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        test(id(c.node), {.kind = JUDGE_CLICK, .x = c.x, .y = c.y, .double_click = c.double_click}),
        c.matched)
        << c.node << " " << c.x << "," << c.y;
  }
}

// Hot objects match the listed objects by node and kind; stray bytes after
// the last whole entry are no entry.
TEST_F(ExanswerTest, HotObjectsMatchListedObjectsOnly) {
  pk::Piece p = question(14);
  pk::Icon& h = response(p, 8, RESP_HOT_OBJECT, 7, 12, {});
  h.props.push_back({EXANSWER_ITEM_HOT_OBJECTS, object_list({{10, 0}, {11, 6}}, 3)});
  pk::add_icon(p, 10, ND_DISPLAY, 1, 0, 0, "Picture");
  pk::add_icon(p, 11, ND_DISPLAY, 1, 0, 0, "Other");
  // A double-click one and a roll-over one.
  pk::Bytes twice(12, 0), roll(12, 0);
  twice[11] = 0x80;
  roll[11] = 0x20;
  response(p, 12, RESP_HOT_OBJECT, 7, 13, twice)
      .props.push_back({EXANSWER_ITEM_HOT_OBJECTS, object_list({{10, 0}})});
  response(p, 13, RESP_HOT_OBJECT, 7, 0, roll)
      .props.push_back({EXANSWER_ITEM_HOT_OBJECTS, object_list({{10, 0}})});
  open(p);
  const JudgeInput single{.kind = JUDGE_OBJECT_CLICK, .object = id(10), .object_kind = 0};
  JudgeInput twice_input = single;
  twice_input.double_click = 1;
  EXPECT_EQ(test(id(12), single), 0);
  EXPECT_EQ(test(id(12), twice_input), 1);
  EXPECT_EQ(test(id(13), single), 0);
  EXPECT_EQ(test(id(13), twice_input), 0);
  ResponseObject list[8];
  EXPECT_EQ(exanswer_object_list(id(8), EXANSWER_ITEM_HOT_OBJECTS, list, 8), 2);
  EXPECT_EQ(list[1].node, id(11));
  EXPECT_EQ(list[1].kind, 6);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_OBJECT_CLICK, .object = id(10), .object_kind = 0}), 1);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_OBJECT_CLICK, .object = id(11), .object_kind = 6}), 1);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_OBJECT_CLICK, .object = id(11), .object_kind = 0}), 0);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_OBJECT_CLICK, .object = 0}), 0);
  // No listed object is shown: no area; the shown ones' union is.
  win::RECT r{};
  EXPECT_EQ(exanswer_get_response_rect(id(8), &r), 0);
  for (const auto& [node, kind, bounds] :
       {std::tuple{10, 0, win::RECT{30, 40, 60, 90}}, {11, 6, win::RECT{100, 10, 120, 50}}}) {
    DisplayObject record{};
    record.length = static_cast<int16_t>(sizeof record);
    record.bounds = bounds;
    ASSERT_NE(exobj_create(&record, dobj_default_proc, static_cast<int16_t>(kind),
                           id(static_cast<int16_t>(node)), 0, 0),
              0);
  }
  EXPECT_EQ(exanswer_get_response_rect(id(8), &r), 1);
  EXPECT_EQ(edges(r), (std::vector<int>{30, 10, 120, 90}));
  exobj_erase(id(10), 0);
  exobj_erase(id(11), 6);
}

// A list of any length is read whole: an entry past the 64th matches, and
// its shown object counts in the area.
TEST_F(ExanswerTest, LongObjectListsAreReadWhole) {
  pk::Piece p = question(12);
  std::vector<std::pair<int16_t, int16_t>> items(70, {200, 0});  // no node of the piece
  items[66] = {10, 3};
  pk::Icon& h = response(p, 8, RESP_HOT_OBJECT, 7, 0, {});
  h.props.push_back({EXANSWER_ITEM_HOT_OBJECTS, object_list(items)});
  pk::add_icon(p, 10, ND_DISPLAY, 1, 0, 0, "Picture");
  open(p);
  ResponseObject list[4];
  EXPECT_EQ(exanswer_object_list(id(8), EXANSWER_ITEM_HOT_OBJECTS, list, 4), 70);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_OBJECT_CLICK, .object = id(10), .object_kind = 3}), 1);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_OBJECT_CLICK, .object = id(10), .object_kind = 0}), 0);
  DisplayObject record{};
  record.length = static_cast<int16_t>(sizeof record);
  record.bounds = {30, 40, 60, 90};
  ASSERT_NE(exobj_create(&record, dobj_default_proc, 3, id(10), 0, 0), 0);
  win::RECT r{};
  EXPECT_EQ(exanswer_get_response_rect(id(8), &r), 1);
  EXPECT_EQ(edges(r), (std::vector<int>{30, 40, 60, 90}));
  exobj_erase(id(10), 3);
}

// A matched target area puts its object back to where the drag began, or
// snaps it to the area's centre. A put-back waits for the move, at most
// 1500 + 500 ms on the clock: an object whose motion never ends is then
// taken as arrived and placed.
TEST_F(ExanswerTest, TargetAreasPutBackWithinABoundedWaitOrSnap) {
  pk::Piece p = question(13);
  pk::Bytes back = area(0, 0, 100, 100), snap = back;
  back[9] = 0x40;
  snap[9] = 0x80;
  response(p, 8, RESP_TARGET_AREA, 7, 9, back)
      .props.push_back({EXANSWER_ITEM_TARGET_OBJECTS, object_list({{11, 0}})});
  response(p, 9, RESP_TARGET_AREA, 7, 0, snap)
      .props.push_back({EXANSWER_ITEM_TARGET_OBJECTS, object_list({{11, 0}})});
  pk::add_icon(p, 11, ND_DISPLAY, 1, 0, 0, "Ball");
  open(p);
  use_virtual_clock();
  struct Case {
    int16_t response, moving;
    std::vector<int> placed;
    uint32_t waited;
  };
  const Case cases[] = {
      {8, 0, {10, 20, 30, 40}, 0},
      {8, 1, {10, 20, 30, 40}, 2000},
      {9, 0, {40, 40, 60, 60}, 0},
  };
  for (const Case& c : cases) {
    DisplayObject record{};
    record.length = static_cast<int16_t>(sizeof record);
    record.flags = DOBJ_VISIBLE;
    record.bounds = {200, 300, 220, 320};  // dropped here
    record.reported = {10, 20, 30, 40};    // before the drag
    ASSERT_NE(exobj_create(&record, dobj_default_proc, 0, id(11), 0, 0), 0);
    DisplayObject* o = exobj_find(0, id(11));
    ASSERT_NE(o, nullptr);
    exobj_set_motion_state(o, c.moving);
    dml_unlock(dobj_presentation_list());
    const uint32_t start = win::clock_now_uncounted();
    ResponseMessage m{};
    m.code = RMSG_MATCHED;
    m.node = id(7);
    EXPECT_EQ(exanswer_send(id(c.response), &m), 1);
    EXPECT_EQ(win::clock_now_uncounted() - start, c.waited) << c.response << " " << c.moving;
    o = exobj_find(0, id(11));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(edges(o->bounds), c.placed) << c.response << " " << c.moving;
    EXPECT_EQ(exobj_motion_state(o), 0);
    dml_unlock(dobj_presentation_list());
    exobj_erase(id(11), 0);
  }
}

// Drops: inside the area, of the response's own object, or of any object
// with accept-any.
TEST_F(ExanswerTest, TargetAreasMatchTheirObjectDroppedInside) {
  pk::Piece p = question(13);
  pk::Icon& own = response(p, 8, RESP_TARGET_AREA, 7, 9, area(0, 0, 100, 100));
  // The first entry names no node of the piece; the second is the object.
  own.props.push_back({EXANSWER_ITEM_TARGET_OBJECTS, object_list({{200, 0}, {11, 0}})});
  pk::Bytes any = area(0, 0, 100, 100);
  any[9] = 0x20;
  response(p, 9, RESP_TARGET_AREA, 7, 0, any);
  pk::add_icon(p, 11, ND_DISPLAY, 1, 12, 0, "Ball");
  pk::add_icon(p, 12, ND_DISPLAY, 1, 0, 0, "Box");
  open(p);
  const JudgeInput ball{.kind = JUDGE_DROP, .drop_x = 50, .drop_y = 50, .object = id(11)};
  JudgeInput box = ball;
  box.object = id(12);
  JudgeInput outside = ball;
  outside.drop_x = 100;
  EXPECT_EQ(test(id(8), ball), 1);
  EXPECT_EQ(test(id(8), box), 0);
  EXPECT_EQ(test(id(8), outside), 0);
  EXPECT_EQ(test(id(9), box), 1);
  EXPECT_EQ(test(id(9), outside), 0);
}

// Tries limits: met once Tries reaches the limit, and only while the
// response has not matched in this visit.
TEST_F(ExanswerTest, TriesLimitsHoldAtTheirTryAndOnce) {
  pk::Piece p = question(11);
  response(p, 8, RESP_TRIES_LIMIT, 7, 9, {}).expressions.push_back({1010, "3", false, 0});
  // The low 16 bits of the limit count: 65539 is 3 too.
  response(p, 9, RESP_TRIES_LIMIT, 7, 10, {}).expressions.push_back({1010, "65539", false, 0});
  // A low word of 65535 is that many tries, not -1: never reached here.
  response(p, 10, RESP_TRIES_LIMIT, 7, 0, {}).expressions.push_back({1010, "65535", false, 0});
  open(p);
  for (int16_t tries : {0, 2, 3, 4, 32767}) {
    exbrdata_set_count(id(7), tries);
    EXPECT_EQ(test(id(8), {.kind = JUDGE_TRIES}), tries >= 3 ? 1 : 0) << tries;
    EXPECT_EQ(test(id(9), {.kind = JUDGE_TRIES}), tries >= 3 ? 1 : 0) << tries;
    EXPECT_EQ(test(id(10), {.kind = JUDGE_TRIES}), 0) << tries;
  }
  exdata_set_field(id(8), EXDATA_FIELD_TIMES, 1);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_TRIES}), 0);
}

// Conditionals: the test reads the condition; "while true" runs a 1 ms
// task that fires once the condition holds and ends; a match stops it.
TEST_F(ExanswerTest, WhileTrueConditionalsPollWithATask) {
  pk::Piece p = question(11);
  response(p, 8, RESP_CONDITIONAL, 7, 9, {0, 0x40})
      .expressions.push_back({1011, "x > 1", false, 0});
  // A perpetual conditional reads "when it becomes true", whatever it says.
  response(p, 9, RESP_CONDITIONAL, 7, 0, {kPerpetual, 0x40});
  pk::add_variables(p, {{1, "x", {}}});
  open(p);
  EXPECT_EQ(exanswer_conditional_mode(id(8)), 1);
  EXPECT_EQ(exanswer_conditional_mode(id(9)), 2);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_CONDITIONAL}), 0);
  exanswer_broadcast(id(7), RMSG_SETUP);
  int32_t period = 0;
  ASSERT_EQ(extask_find(TASK_CONDITION, 0, id(8), &period, nullptr), 1);
  EXPECT_EQ(period, 1);
  EXPECT_EQ(extask_exists(TASK_CONDITION, 0, id(9)), 0);
  EXPECT_EQ(exanswer_condition_task(0, id(8)), 1);  // false: the task stays
  exanswer_broadcast(id(7), RMSG_AFTER_MATCH);
  EXPECT_EQ(extask_exists(TASK_CONDITION, 0, id(8)), 0);
  exanswer_broadcast(id(7), RMSG_RESETUP);
  EXPECT_EQ(extask_exists(TASK_CONDITION, 0, id(8)), 1);
  exanswer_broadcast(id(7), RMSG_CLEANUP);
  EXPECT_EQ(extask_exists(TASK_CONDITION, 0, id(8)), 0);
}

// A condition that holds judges its response and branches: a "while true"
// one from its task (which then ends), a "when it becomes true" one from
// its watcher's new value (a false one does nothing).
TEST_F(ExanswerTest, AConditionThatHoldsJudgesAndBranches) {
  struct Case {
    const char* what;
    uint8_t byte1;
    const char* condition;
  } cases[] = {{"while true", 0x40, "1 > 0"}, {"when it becomes true", 0x80, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pk::Piece p = question(11);
    response(p, 8, RESP_CONDITIONAL, 7, 0, {0, c.byte1})
        .expressions.push_back({1011, c.condition, false, 0});
    open(p);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    run();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
    if (c.byte1 == 0x40) {
      EXPECT_EQ(exanswer_condition_task(0, id(8)), 0);
    } else {
      Value value;
      ev_set_integer(&value, 0);
      EXPECT_EQ(exanswer_trigger(id(8), 1011, &value), 1);
      EXPECT_EQ(exkernel_state(), STEP_WAITING);
      ev_set_integer(&value, 1);
      EXPECT_EQ(exanswer_trigger(id(8), 1011, &value), 1);
    }
    EXPECT_NE(exkernel_state(), STEP_WAITING);
    ex_records_end();
    exrec_discard();
    nd_world_close(1);
    rm_close(1);
    open_reset();
  }
}

// Text entries: an empty entry with the interaction's ignore option never
// matches; match-any takes every other entry; else the title's pattern.
TEST_F(ExanswerTest, TextEntriesMatchTheirPattern) {
  pk::Piece p = question(11, 0, 0x02);  // ignore empty
  response(p, 8, RESP_TEXT_ENTRY, 7, 9, {}, "paris");
  response(p, 9, RESP_TEXT_ENTRY, 7, 0, {0, 0x02}, "never");  // match any entry
  open(p);
  struct Case {
    int16_t node;
    const char* entry;
    int16_t matched;
  };
  const Case cases[] = {{8, "paris", 1}, {8, "rome", 0}, {8, "", 0},     {8, nullptr, 0},
                        {9, "rome", 1},  {9, "", 0},     {9, nullptr, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(test(id(c.node), {.kind = JUDGE_TEXT_ENTRY, .entry_text = c.entry}), c.matched)
        << c.node << " " << (c.entry ? c.entry : "(none)");
}

// With keep-matched-words a response's words matched at a try are kept
// for the next ones: its word set of the interaction is read, judged with
// and stored back. Without it no set is kept.
TEST_F(ExanswerTest, KeepMatchedWordsStoresTheResponsesWordSet) {
  pk::Piece p = question(11);
  response(p, 8, RESP_TEXT_ENTRY, 7, 9, {0, 0x04}, "paris london");
  response(p, 9, RESP_TEXT_ENTRY, 7, 0, {}, "paris london");
  open(p);
  ASSERT_EQ(ex_records_begin(nullptr), 0);  // the judging lists keep the sets
  exbrdata_set_count(id(7), 1);
  for (int16_t node : {8, 9})
    EXPECT_EQ(test(id(node), {.kind = JUDGE_TEXT_ENTRY, .entry_text = "paris"}), 0) << node;
  MemBlockRef kept = exjudge_load_match_set(id(8));
  EXPECT_NE(kept, nullptr);
  set_free(kept);
  EXPECT_EQ(exjudge_load_match_set(id(9)), nullptr);
  // The next try needs only the word still missing; without the option
  // both words are needed again.
  exbrdata_set_count(id(7), 2);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_TEXT_ENTRY, .entry_text = "london"}), 1);
  EXPECT_EQ(test(id(9), {.kind = JUDGE_TEXT_ENTRY, .entry_text = "london"}), 0);
  EXPECT_EQ(test(id(9), {.kind = JUDGE_TEXT_ENTRY, .entry_text = "paris london"}), 1);
  ex_records_end();
}

// Chosen responses (menus, buttons) match by identity; a watched active-if
// that turns false disables an event response's set-up flag.
TEST_F(ExanswerTest, ChosenResponsesAndActiveIfChanges) {
  pk::Piece p = question(11);
  response(p, 8, RESP_BUTTON, 7, 9, {});
  response(p, 9, RESP_EVENT, 7, 0, {});
  open(p);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_BUTTON, .response = id(8)}), 1);
  EXPECT_EQ(test(id(8), {.kind = JUDGE_BUTTON, .response = id(9)}), 0);
  EXPECT_EQ(test(id(9), {.kind = JUDGE_EVENT}), 0);  // events never match yet
  exanswer_broadcast(id(7), RMSG_SETUP);
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_ACTIVE), 1);
  EXPECT_EQ(exdata_get_field(id(9), EXDATA_FIELD_ACTIVE), 1);
  Value off;
  ev_set_integer(&off, 0);
  exanswer_trigger(id(9), 1008, &off);
  exanswer_trigger(id(8), 1008, &off);
  EXPECT_EQ(exdata_get_field(id(9), EXDATA_FIELD_ACTIVE), 0);
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_ACTIVE), 0);
  exanswer_broadcast(id(7), RMSG_CLEANUP);
}

// Module 5 keeps the perpetual set in a user record of its own and reads
// it back; blocks of another size and damaged records are refused.
TEST_F(ExanswerTest, TheModuleSavesAndRestoresThePerpetualSet) {
  pk::Piece p = question(11);
  response(p, 8, RESP_EVENT, 7, 9, {kPerpetual});
  response(p, 9, RESP_EVENT, 7, 0, {kPerpetual});
  open(p);
  open_records_store();
  uint8_t block[EXM_STATE_MAX] = {};
  ModuleMessage m = message(EXM_INIT, 0, block);
  ASSERT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(m.state_size, EXANSWER_STATE_SIZE);
  const int16_t record = static_cast<int16_t>(le16_get(block + 4));
  EXPECT_GT(record, 0);
  EXPECT_EQ(le32_get(block), 0u);
  exanswer_broadcast(id(7), RMSG_SETUP);
  m = message(EXM_SAVE, EXANSWER_STATE_SIZE, block);
  ASSERT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(exrec_record_size(record), 6);

  exanswer_reset();
  EXPECT_EQ(exanswer_perpetual_count(), 0);
  m = message(EXM_RESTORE, EXANSWER_STATE_SIZE, block);
  ASSERT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(8), id(9)}));

  m = message(EXM_RESTORE, 4, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MISFIT);
  // A count the record cannot hold.
  const uint8_t damaged[4] = {0x10, 0x00, 0x08, 0x00};
  ASSERT_EQ(exrec_write_record(record, mem_dup_bytes(damaged, 4), 4), 0);
  m = message(EXM_RESTORE, EXANSWER_STATE_SIZE, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MEMORY);
  EXPECT_EQ(exanswer_perpetual_count(), 0);
  m = message(EXM_SAVE, 4, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MISFIT);
  m = message(EXM_DISCARD, 0, nullptr);
  EXPECT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(exrec_record_size(record), 0);
}

// A release lets go of the set and of its record, which stays in the
// records file: a save after it keeps nothing, and the next set-up starts a
// new set.
TEST_F(ExanswerTest, TheModuleReleaseLetsGoOfTheSetAndItsRecord) {
  pk::Piece p = question(11);
  response(p, 8, RESP_EVENT, 7, 0, {kPerpetual});
  open(p);
  open_records_store();
  uint8_t block[EXM_STATE_MAX] = {};
  ModuleMessage m = message(EXM_INIT, 0, block);
  ASSERT_EQ(exanswer_state_handler(&m), 0);
  const auto record = static_cast<int16_t>(le16_get(block + 4));
  exanswer_broadcast(id(7), RMSG_SETUP);
  m = message(EXM_SAVE, EXANSWER_STATE_SIZE, block);
  ASSERT_EQ(exanswer_state_handler(&m), 0);
  m = message(EXM_RELEASE, 0, nullptr);
  EXPECT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(exanswer_perpetual_count(), 0);
  EXPECT_EQ(exrec_record_size(record), 4);
  m = message(EXM_SAVE, EXANSWER_STATE_SIZE, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MEMORY);
  EXPECT_EQ(exrec_record_size(record), 4);
  exanswer_broadcast(id(7), RMSG_SETUP);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(8)}));
}

// A damaged piece whose response links to itself as its next sibling: the
// broadcast over the interaction's responses ends, having told the
// response what it was sent.
TEST_F(ExanswerTest, ALoopingResponseLinkEndsTheBroadcast) {
  pk::Piece p = question(11);
  response(p, 8, RESP_EVENT, 7, 8, {});
  open(p);
  ASSERT_EQ(nd_next(id(8)), id(8));
  exdata_set_field(id(8), EXDATA_FIELD_ACTIVE, 1);
  EXPECT_EQ(exanswer_broadcast(id(7), RMSG_CLEANUP), 1);
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_ACTIVE), 0);
}

// Module 5 reports no save or restore it did not do: without a records
// store at the start the set lives in memory but has no record (12), and a
// record that cannot be read back is a failed restore.
TEST_F(ExanswerTest, TheModuleFailsWhereThePerpetualSetCannotBeKept) {
  pk::Piece p = question(11);
  response(p, 8, RESP_EVENT, 7, 0, {kPerpetual});
  open(p);
  uint8_t block[EXM_STATE_MAX] = {};
  ModuleMessage m = message(EXM_INIT, 0, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MEMORY);
  EXPECT_EQ(le16_get(block + 4), 0u);
  exanswer_broadcast(id(7), RMSG_SETUP);
  EXPECT_EQ(perpetual_set(), (std::vector<NodeId>{id(8)}));
  m = message(EXM_SAVE, EXANSWER_STATE_SIZE, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MEMORY);
  // A block without a record (as sessions of pieces that kept no set
  // carry) gives an empty set.
  m = message(EXM_RESTORE, EXANSWER_STATE_SIZE, block);
  EXPECT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(exanswer_perpetual_count(), 0);

  // With a store the record holds an empty set from the start.
  open_records_store();
  m = message(EXM_INIT, 0, block);
  ASSERT_EQ(exanswer_state_handler(&m), 0);
  const auto record = static_cast<int16_t>(le16_get(block + 4));
  ASSERT_GT(record, 0);
  EXPECT_EQ(exrec_record_size(record), 2);
  m = message(EXM_RESTORE, EXANSWER_STATE_SIZE, block);
  EXPECT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(exanswer_perpetual_count(), 0);
  exrec_delete_record(record);
  m = message(EXM_RESTORE, EXANSWER_STATE_SIZE, block);
  EXPECT_EQ(exanswer_state_handler(&m), EXM_ERR_MEMORY);
}

}  // namespace

// The broadcast's work on the interaction's text-entry field, with a
// presentation to show it in.
class ExanswerFieldTest : public ExanswerTest {
 protected:
  void SetUp() override {
    ExanswerTest::SetUp();
    window_ = presentation_.open("ExanswerFieldTest");
    ASSERT_NE(window_, 0u);
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(txtstyle_init(), 1);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::windowing);
  }
  void TearDown() override {
    ex_records_end();
    ex_input_state.pres_window = 0;
    engine_objects_clear(ObjectKeeper::windowing);
    extextq_reset();
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    presentation_.close();
    ExanswerTest::TearDown();
  }
  // An interaction with a text-entry response, its common byte 7 as given.
  void open_question(uint8_t options) {
    pk::Piece p = question(10, 0, options);
    pk::StyleTable styles = pk::kit_arial_styles(12);
    styles.styles.push_back(styles.styles.front());
    styles.styles.back().number = 2;
    p.text_styles = pk::style_table(pk::Order::little, styles);
    response(p, 8, RESP_TEXT_ENTRY, 7, 0, {}, "paris");
    open(p);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    ex_input_state.pres_window = window_;
  }
  // The field's text and active flag; "-" without a field.
  std::string field() {
    DisplayObject* o = exobj_find(EXTEXTQ_KIND, id(7));
    if (!o) return "-";
    const ExTextqData d = extextq_data(o);
    std::string text;
    if (TextEdit* ed = textobj_editor(o)) {
      char buffer[256] = {};
      ed_read_text(ed, 0, ed_text_length(ed), buffer, sizeof buffer);
      text = buffer;
    }
    dml_unlock(dobj_presentation_list());
    return text + (d.active ? " active" : " inactive");
  }
  void type(const char* text) {
    DisplayObject* o = exobj_find(EXTEXTQ_KIND, id(7));
    ASSERT_NE(o, nullptr);
    extextq_set_text(o, text);
    dml_unlock(dobj_presentation_list());
  }
  std::string entry() {
    Value v;
    sysvar_get(0, 8201, id(7), &v);  // EntryText
    char text[64] = {};
    if (const char* p = exvar_lock_data(&v)) {
      std::snprintf(text, sizeof text, "%s", p);
      exvar_unlock_data(&v);
    }
    ev_free_value(&v);
    return text;
  }

  TestPresentation presentation_;
  win::HWND window_ = 0;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

// Set-up makes the field and lets it take input; a match stops it; a try
// again takes input again with the entry kept; leaving keeps a typed entry
// on the screen as an ordinary display and stores it as EntryText.
TEST_F(ExanswerFieldTest, TheFieldIsMadeStoppedTakenAgainAndKeptWithItsEntry) {
  open_question(0);
  exanswer_broadcast(id(7), RMSG_SETUP);
  EXPECT_EQ(field(), " active");
  type("paris");
  exanswer_broadcast(id(7), RMSG_AFTER_MATCH);
  EXPECT_EQ(field(), "paris inactive");
  exanswer_broadcast(id(7), RMSG_RESETUP);
  EXPECT_EQ(field(), "paris active");
  exanswer_broadcast(id(7), RMSG_CLEANUP);
  win::RECT r{};
  EXPECT_EQ(exanswer_get_response_rect(id(8), &r), 1);
  // Nothing of this left the presentation list locked.
  EXPECT_EQ(dobj_presentation_list()->lock_count, 0);
  EXPECT_EQ(field(), "paris inactive");
  EXPECT_EQ(entry(), "paris");
  DisplayObject* o = exobj_find(EXTEXTQ_KIND, id(7));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(exobj_in_display(o), 1);
  EXPECT_GT(exobj_sequence(o), 0);
  dml_unlock(dobj_presentation_list());
}

// An empty entry, or the erase-entry option, erases the field on leaving.
TEST_F(ExanswerFieldTest, AnEmptyEntryOrTheEraseOptionErasesTheField) {
  for (const auto& [options, typed] : {std::pair<uint8_t, const char*>{0, ""}, {0x04, "rome"}}) {
    open_question(options);
    exanswer_broadcast(id(7), RMSG_SETUP);
    type(typed);
    exanswer_broadcast(id(7), RMSG_CLEANUP);
    EXPECT_EQ(field(), "-") << int{options};
    EXPECT_EQ(entry(), typed);
    ex_records_end();
    exrec_discard();
    nd_world_close(1);
    rm_close(1);
    open_reset();
  }
}

// Time limits: a clock only with a limit expression, shown by the option;
// the set-up's field 9; a try again lets the clock run on unless it
// restarts each try; an interruption holds it (1: released where it was;
// 2 and 3: started again); a match answers the active-if; leaving erases
// it.
TEST_F(ExanswerFieldTest, TimeLimitsKeepTheirClocks) {
  win::host_config().virtual_clock = true;  // restored by the fixture
  exclock_register_class();
  struct Case {
    const char* what;
    uint8_t byte1;
    bool shown;
    // After 500 ms, a try again, 500 ms held and 250 ms after the
    // interruption ended: the time left at each.
    uint32_t after_retry, after_hold, after_resume;
  } cases[] = {
      {"runs on, interruption 1", 0x10, false, 1500, 1500, 1250},
      {"each try, interruption 2, shown", 0x80 | 0x40 | 0x20, true, 2000, 2000, 1750},
      {"runs on, interruption 3", 0x30, false, 1500, 1500, 1750},
      {"runs on, no interruption", 0x00, false, 1500, 1000, 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pk::Piece p = question(10);
    response(p, 8, RESP_TIME_LIMIT, 7, 9, {0, c.byte1})
        .expressions.push_back({1009, "2", false, 0});
    response(p, 9, RESP_TIME_LIMIT, 7, 0, {});  // no limit
    open(p);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    ex_input_state.pres_window = window_;
    win::clock_virtual_set(100000);  // and no reads counted yet
    exanswer_broadcast(id(7), RMSG_SETUP);
    EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_ACTIVE), 1);
    EXPECT_EQ(exdata_get_field(id(9), EXDATA_FIELD_ACTIVE), 1);
    EXPECT_EQ(exclock_exists(id(9)), 0);
    ASSERT_EQ(exclock_exists(id(8)), 1);
    DisplayObject* clock = exobj_find(EXOBJ_CLOCK, id(8));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ((clock->flags & DOBJ_VISIBLE) != 0, c.shown);
    dml_unlock(dobj_presentation_list());
    EXPECT_EQ(exclock_time_remaining(id(7)), 2000u);
    win::clock_virtual_advance(500);
    exanswer_broadcast(id(7), RMSG_AFTER_MATCH);
    exanswer_broadcast(id(7), RMSG_RESETUP);
    EXPECT_EQ(exclock_time_remaining(id(7)), c.after_retry);
    EXPECT_EQ(send(id(8), RMSG_SUSPEND), 0);
    win::clock_virtual_advance(500);
    EXPECT_EQ(exclock_time_remaining(id(7)), c.after_hold);
    send(id(8), RMSG_RESUME);
    win::clock_virtual_advance(250);
    EXPECT_EQ(exclock_time_remaining(id(7)), c.after_resume);
    EXPECT_EQ(send(id(8), RMSG_MATCHED), 1);
    exanswer_broadcast(id(7), RMSG_CLEANUP);
    EXPECT_EQ(exclock_exists(id(8)), 0);
    ex_records_end();
    exrec_discard();
    nd_world_close(1);
    rm_close(1);
    open_reset();
  }
}

// A try again loads PresetEntry into the field when it was assigned during
// the feedback (an empty one empties it), else only a non-empty one; the
// return from a called response loads only a non-empty one. A field gone
// meanwhile is made again.
TEST_F(ExanswerFieldTest, TheTryAgainLoadsPresetEntryByItsRule) {
  constexpr int16_t kPresetEntry = 8218;
  open_question(0);
  exanswer_broadcast(id(7), RMSG_SETUP);
  struct Case {
    const char* what;
    int16_t code;
    const char* assigned;  // null: none during the feedback
    const char* field;
  } cases[] = {
      {"assigned empty", RMSG_RESETUP, "", " active"},
      {"none", RMSG_RESETUP, nullptr, "rome active"},
      {"assigned, return", RMSG_RESETUP_RETURN, "lyon", "lyon active"},
      {"assigned empty, return", RMSG_RESETUP_RETURN, "", "rome active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type("rome");
    exanswer_broadcast(id(7), RMSG_AFTER_MATCH);
    // As a judged match leaves them: PresetEntry empty and pending.
    exvar_set_string(id(7), kPresetEntry, id(7), "");
    exmisc_set_preset_pending(1);
    if (c.assigned) exvar_set_string(id(7), kPresetEntry, id(7), c.assigned);
    exanswer_broadcast(id(7), c.code);
    EXPECT_EQ(field(), c.field);
  }
  exanswer_broadcast(id(7), RMSG_AFTER_MATCH);
  exobj_erase(id(7), EXTEXTQ_KIND);
  ASSERT_EQ(field(), "-");
  exanswer_broadcast(id(7), RMSG_RESETUP);
  EXPECT_EQ(field(), " active");
}

// The engine's pause deactivates the field of the interaction waiting at
// the stepper's position and the resume lets it take input again.
TEST_F(ExanswerFieldTest, APauseStopsTheFieldAndTheResumeRestartsIt) {
  open_question(0);
  run();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  ASSERT_EQ(exkernel_current_node(), id(7));
  type("rome");
  ASSERT_EQ(field(), "rome active");
  ModuleMessage m = message(EXM_PAUSE, 0, nullptr);
  EXPECT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(field(), "rome inactive");
  m = message(EXM_RESUME, 0, nullptr);
  EXPECT_EQ(exanswer_state_handler(&m), 0);
  EXPECT_EQ(field(), "rome active");
}
