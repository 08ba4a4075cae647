// Interaction icons, responses and Wait icons of the kit: the bytes it
// writes for a few representative icons in both byte orders, and how the
// player reads a piece of every response class.
#include "tools/piecekit/interactions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/world/nd.h"
#include "engine/exanswer.h"
#include "engine/exkey.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

using pk::Bytes;
using pk::Order;

constexpr int16_t kWorld = 1;

// Gives a copy of the first item with this tag, or no bytes when the icon has none. A missing item
// and an item of length zero look alike here, so a test that needs to know nothing was added looks
// at icon.props itself.
Bytes prop_of(const pk::Icon& icon, uint16_t tag) {
  for (const auto& [t, data] : icon.props)
    if (t == tag) return data;
  return {};
}

// Searches the expressions still waiting as source text, not the items in props. The tests that
// call this do not run compile_expressions, so they see what a builder or a description line asked
// for before anything is compiled.
bool has_expression(const pk::Icon& icon, uint16_t tag) {
  for (const pk::Expression& e : icon.expressions)
    if (e.tag == tag) return true;
  return false;
}

// --- The bytes of representative icons -------------------------------------------------------

struct Case {
  // Also a key: the description test picks cases by this text, and a renamed case would drop out
  // of that test without a failure.
  const char* name;
  // Adds the icon to the piece and returns a reference to it inside that piece. The reference is
  // read before anything else is added.
  std::function<pk::Icon&(pk::Piece&)> add;
  // One array serves both byte orders, because the words of a class part are low byte first in
  // either: an area's left edge of -3 is FD FF in a little and in a big piece. Only items have
  // separate expectations.
  Bytes class_part;                                  // empty: not a response
  std::vector<std::pair<size_t, uint8_t>> common{};  // common bytes {offset, value}
  uint16_t tag = 0;                                  // an item, 0 none
  // The item's data as stored for each order. Words are swapped in the big form, and points and
  // rectangles also change the order of their coordinates.
  Bytes little{}, big{};
};

// Built once and shared by the builder test and the description test. The latter also takes the
// interaction and the wait by position, as cases()[7] and cases()[8], so a new case belongs at the
// end of the table.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"hot spot",
       [](pk::Piece& p) -> pk::Icon& {
         // Byte 0 is 0x16: the exit branch gives the 0x10, perpetual and correct together the
         // 0x06. Then come four words for the area, where 300 is 2C 01 and 140 is 8C 00, and the
         // cursor word 0x0102 as 02 01. The last byte, 0xC0, is highlight (0x40) plus double click
         // (0x80). The keys are stored as an item that ends in a NUL, the same in both orders.
         return pk::add_response(p, 8, 7, 0, 0,
                                 pk::HotSpotResponse{.common = {.perpetual = true,
                                                                .judgement = pk::Judgement::correct,
                                                                .branch = pk::Branch::exit},
                                                     .area = {-3, 20, 300, 140},
                                                     .cursor = 0x0102,
                                                     .highlight = true,
                                                     .double_click = true,
                                                     .keys = "F1|y"});
       },
       {0x16, 0xFD, 0xFF, 0x14, 0x00, 0x2C, 0x01, 0x8C, 0x00, 0x02, 0x01, 0xC0},
       {},
       pk::kKeyListItem,
       {'F', '1', '|', 'y', 0},
       {'F', '1', '|', 'y', 0}},
      {"hot object with a list longer than its entries",
       [](pk::Piece& p) -> pk::Icon& {
         // Each object takes two words, the node and then the second number, so two objects fill 8
         // bytes and the tail of 1 adds a single zero byte, 9 in all. In the big form 300 is 01 2C
         // instead of 2C 01. The rollover option is the 0x20 in the last byte of the class part.
         return pk::add_response(
             p, 8, 7, 0, 0,
             pk::HotObjectResponse{.rollover = true, .objects = {{9, 0}, {300, 7}}, .tail = 1});
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20},
       {},
       pk::kHotObjectsItem,
       {0x09, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x07, 0x00, 0x00},
       {0x00, 0x09, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x07, 0x00}},
      {"time limit",
       [](pk::Piece& p) -> pk::Icon& {
         // Byte 0 holds the continue branch as 0x20. In byte 1 the clock is 0x80 and the two
         // restart settings make up the other 0x60. The clock's point shows the change of
         // coordinates: little stores x then y, 28 00 FE FF, while big stores y first, FF FE 00
         // 28. The seconds are an expression and so are not among the items yet.
         return pk::add_response(p, 8, 7, 0, 0,
                                 pk::TimeLimitResponse{.common = {.branch = pk::Branch::continue_},
                                                       .seconds = "10",
                                                       .interruption = pk::Interruption::restart,
                                                       .restart_each_try = true,
                                                       .show_clock = true,
                                                       .clock = {{40, -2}}});
       },
       {0x20, 0xE0},
       {},
       pk::kClockPositionItem,
       {0x28, 0x00, 0xFE, 0xFF},
       {0xFF, 0xFE, 0x00, 0x28}},
      {"target area",
       [](pk::Piece& p) -> pk::Icon& {
         // The top two bits of byte 9 hold what happens on a drop: snap is 2, thus 0x80, and
         // put_back is 1, as the player test reads it. The remaining 0x20 comes from any_object.
         // The area sits in bytes 1 to 8, with 50 as 32 00 and 60 as 3C 00.
         return pk::add_response(p, 8, 7, 0, 0,
                                 pk::TargetAreaResponse{.area = {0, 0, 50, 60},
                                                        .any_object = true,
                                                        .on_drop = pk::OnDrop::snap,
                                                        .targets = {{12, 0}}});
       },
       {0, 0, 0, 0, 0, 0x32, 0, 0x3C, 0, 0xA0},
       {},
       pk::kTargetObjectItem,
       {0x0C, 0x00, 0x00, 0x00},
       {0x00, 0x0C, 0x00, 0x00}},
      {"text entry",
       [](pk::Piece& p) -> pk::Icon& {
         // Wrong judgement is the 0x08 of byte 0. In byte 1 match_any is 0x02, and keep_words and
         // any_case together add 0x84. There is no tag, so no item is compared.
         return pk::add_response(
             p, 8, 7, 0, 0,
             pk::TextEntryResponse{.common = {.judgement = pk::Judgement::wrong},
                                   .match_any = true,
                                   .keep_words = true,
                                   .any_case = true},
             "paris|#2 rome");
       },
       {0x08, 0x86}},
      {"button",
       [](pk::Piece& p) -> pk::Icon& {
         // Byte 11 is 0xA0 because two things set bits there: the default button option and the
         // presence of an area expression. The rectangle's own numbers, 1 to 4, are still written
         // although an expression is given for the left edge.
         return pk::add_response(
             p, 8, 7, 0, 0,
             pk::ButtonResponse{
                 .area = {1, 2, 3, 4}, .default_button = true, .expressions = {.left = "5"}});
       },
       {0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0xA0, 0, 0}},
      {"conditional and event",
       [](pk::Piece& p) -> pk::Icon& {
         // The event goes in first so that the returned reference comes from the last addition.
         // Icon 8 then names 9 as its next sibling; the event's own bytes are not compared.
         pk::add_response(p, 9, 7, 0, 0,
                          pk::EventResponse{.common = {.erase = 3}, .suspend_events = true});
         // The return branch is 0x30 in byte 0. The top two bits of byte 1 tell when the condition
         // acts by itself: becomes_true is 2, hence 0x80, where while_true is 1 and would give
         // 0x40.
         return pk::add_response(p, 8, 7, 9, 0,
                                 pk::ConditionalResponse{.common = {.branch = pk::Branch::return_},
                                                         .condition = "x > 1",
                                                         .automatic = pk::Automatic::becomes_true});
       },
       {0x30, 0x80}},
      {"interaction",
       [](pk::Piece& p) -> pk::Icon& {
         // An interaction has no class part; its options are packed into the common bytes, with
         // the two transitions in bytes 2 and 6 as plain numbers. The field's rectangle is left,
         // top, right, bottom in little order, and top, left, bottom, right in big order: 200,
         // 100, 218, 300.
         return pk::add_interaction(
             p, 8, 1, 0, 0,
             {.transition = 5,
              .erase_transition = 9,
              .positioning = 3,
              .on_top = true,
              .erase = pk::InteractionErase::never,
              .all_perpetual_pause = true,
              .continue_button = true,
              .field = {.rect = {{100, 200, 300, 218}}, .auto_judge = true, .marker = true}});
       },
       {},
       {{2, 5}, {6, 9}, {7, 0x39}, {8, 0xF2}},
       pk::kFieldRectItem,
       {0x64, 0x00, 0xC8, 0x00, 0x2C, 0x01, 0xDA, 0x00},
       {0x00, 0xC8, 0x00, 0x64, 0x00, 0xDA, 0x01, 0x2C}},
      {"wait",
       [](pk::Piece& p) -> pk::Icon& {
         // Countdown and key make 0x50 in the high half of common byte 0, and button and click
         // take the other two bits, read as 0xA in the player test. A waiting time sets no bit
         // there: the described Wait icon has one and still gives 0x50.
         return pk::add_wait_icon(p, 8, 1, 0,
                                  {.countdown = true, .key = true, .clock = {{30, 40}}});
       },
       {},
       {{0, 0x50}},
       pk::kClockPositionItem,
       {0x1E, 0x00, 0x28, 0x00},
       {0x00, 0x28, 0x00, 0x1E}},
  };
  return table;
}

TEST(KitInteractions, RepresentativeIconsInBothOrders) {
  for (const Case& c : cases()) {
    for (const Order order : {Order::little, Order::big}) {
      SCOPED_TRACE(std::string(c.name) + (order == Order::big ? " big" : " little"));
      pk::Piece p;
      // The order must be set before the icon is added, since the builders encode item words at
      // once and the props are compared without writing the piece.
      p.order = order;
      pk::add_icon(p, 7, 4, 1, 0, 8);
      const pk::Icon& icon = c.add(p);
      if (!c.class_part.empty()) {
        EXPECT_EQ(icon.type, pk::kResponseIconType);
        // The size the kit reports for the class has to agree with the bytes really built, or
        // later data in a written piece would not be where that size puts it.
        EXPECT_EQ(static_cast<int>(icon.class_part.size()), pk::class_part_size(icon.cls));
        EXPECT_EQ(icon.class_part, c.class_part);
      }
      for (const auto& [at, value] : c.common) EXPECT_EQ(icon.common.at(at), value) << at;
      if (c.tag) {
        EXPECT_EQ(prop_of(icon, c.tag), order == Order::big ? c.big : c.little);
      }
    }
  }
}

TEST(KitInteractions, ExpressionsAndClassesOfEachKind) {
  pk::Piece p;
  // The reference is used up before the next add_response, so the test does not depend on how the
  // piece stores its icons when more are added.
  pk::Icon& button = pk::add_response(
      p, 8, 7, 0, 0,
      pk::ButtonResponse{.common = {.active_if = "ok"}, .expressions = {.width = "w"}});
  EXPECT_EQ(button.cls, pk::response_class::button);
  EXPECT_TRUE(has_expression(button, pk::kActiveIfItem));
  EXPECT_TRUE(has_expression(button, pk::kAreaWidthItem));
  EXPECT_FALSE(has_expression(button, pk::kAreaLeftItem));
  // No area expression: the bit stays clear.
  EXPECT_EQ(pk::add_response(p, 9, 7, 0, 0, pk::HotSpotResponse{}).class_part[11], 0);
  // The order of this list matters: the loop expects consecutive class numbers from text entry on.
  // Text entry is 2, hot spot 3, and so on up to the event at 12, the same numbers the player test
  // reads back through nd_class.
  const pk::ResponseSettings each[] = {
      pk::TextEntryResponse{},   pk::HotSpotResponse{},   pk::TargetAreaResponse{},
      pk::PulldownResponse{},    pk::KeypressResponse{},  pk::ButtonResponse{},
      pk::ConditionalResponse{}, pk::TimeLimitResponse{}, pk::TriesLimitResponse{},
      pk::HotObjectResponse{},   pk::EventResponse{}};
  int16_t cls = pk::response_class::text_entry;
  for (const pk::ResponseSettings& s : each) EXPECT_EQ(pk::response_class_of(s), cls++);
  // Empty texts and lists give no item at all.
  pk::Icon& object = pk::add_response(p, 10, 7, 0, 0, pk::HotObjectResponse{});
  EXPECT_TRUE(object.props.empty());
  EXPECT_TRUE(object.expressions.empty());
}

// --- Key lists ------------------------------------------------------------------------------

std::vector<KeyCode> parsed(const std::string& text) {
  // The set belongs to this function: the parser fills it, and it is freed once the codes have
  // been copied out.
  MemBlockRef set = set_create();
  exhotkey_parse_text(text.data(), static_cast<int32_t>(text.size()), HOTKEY_TEXT_PLAIN, set);
  std::vector<KeyCode> keys;
  // Entries are counted from 1 and take 4 bytes each, with one more 4-byte slot ahead of them. A
  // set of six keys has 28 bytes, and 28 / 4 - 1 gives 6; an empty one gives 0 and the loop does
  // not run.
  for (int16_t i = 1; i <= static_cast<int16_t>(lset_bytes(set) / 4 - 1); ++i)
    keys.push_back(static_cast<KeyCode>(lset_get(set, i)));
  set_free(set);
  return keys;
}

// Key names are joined with a bar, so a key that is itself a bar, a backslash or a question mark
// gets a backslash in front, while the minus needs none. Reading the list back has to give the
// same six keys, which shows that the kit's escapes and the player's parser agree.
TEST(KitInteractions, KeyListsEscapeTheSingleSigns) {
  const std::string list = pk::key_list({"Y", "|", "y", "\\", "?", "-"});
  EXPECT_EQ(list, "Y|\\||y|\\\\|\\?|-");
  EXPECT_EQ(parsed(list), (std::vector<KeyCode>{'Y', '|', 'y', '\\', '?', '-'}));
  // The damaged lists are read without harm: what each yields.
  const std::vector<std::vector<KeyCode>> yields = {{'Y', '\\'}, {'Y'}, {'Y', '|'}, {},
                                                    {'|'},       {'Y'}, {'\\'},     {'\\'}};
  const std::vector<std::string> damaged = pk::damaged_key_lists();
  // The two lists are matched by position, so a damaged list added to the kit needs its yield at
  // the same place. The assertion also keeps the loop within both.
  ASSERT_EQ(damaged.size(), yields.size());
  for (size_t i = 0; i < damaged.size(); ++i) EXPECT_EQ(parsed(damaged[i]), yields[i]) << i;
}

// --- What the player reads -----------------------------------------------------------------

class KitInteractionsTest : public pgn_test::PieceTest,
                            public ::testing::WithParamInterface<Order> {
 protected:
  // Reads one field out of a byte of the class part and shifts it down. For the target area, byte
  // 9 with mask 0xC0 and shift 6 turns the 0x40 of put_back into 1.
  static int32_t class_bits(int16_t node, int byte, int mask, int shift) {
    return nd_get_attr(kWorld, node, static_cast<int16_t>(ND_FIELD_CLASS_BITS + byte),
                       nd_bits(mask, shift));
  }
  static int32_t computed(int16_t node, int selector) {
    return nd_get_attr(kWorld, node, ND_FIELD_COMPUTED, static_cast<int16_t>(selector));
  }
  // Returns a copy of the item as the player holds it after loading, or no bytes when it is not
  // there. The bytes are copied while the item is locked, and each successful lock is matched by
  // one unlock.
  static Bytes item(int16_t node, uint16_t tag) {
    uint16_t length = 0;
    uint8_t* p = nd_group_lock_item(kWorld, node, tag, &length);
    if (!p) return {};
    Bytes out(p, p + length);
    nd_group_unlock_item(kWorld, node, tag, 0, p);
    return out;
  }
};

TEST_P(KitInteractionsTest, ThePlayerReadsEveryClassAsWritten) {
  pk::Piece p;
  p.order = GetParam();
  // Covers the icon numbers used below, the highest of which is 22.
  p.node_count = 24;
  pk::add_icon(p, 1, 6, 0, 0, 7);
  // Icons name each other by number, so the next sibling 21 and first child 8 may be added later.
  // The responses form one chain from 8 to 20 and then 22; number 21 is left out because it is the
  // Wait icon beside the interaction.
  pk::add_interaction(p, 7, 1, 21, 8,
                      {.erase = pk::InteractionErase::on_exit,
                       .all_perpetual_pause = true,
                       .field = {.rect = {{-10, 20, 300, 40}},
                                 .style = pk::plain_text("", {0, 0, 100, 20}),
                                 .action_keys = "Tab|Esc",
                                 .maximum = "3",
                                 .place = {.top = "30"},
                                 .ignore_empty = true}},
                      "Question");
  using namespace pk;
  add_response(p, 8, 7, 9, 0, TextEntryResponse{.match_any = true}, "paris");
  // The left edge and the bottom lie outside the range the player accepts, to show its clamping:
  // -1200 is read as -1000 and 2500 as 2000, while 5 and 60 stay as they are.
  add_response(p, 9, 7, 10, 0,
               HotSpotResponse{.area = {-1200, 5, 60, 2500}, .highlight = true, .keys = "h"});
  add_response(p, 10, 7, 11, 0,
               TargetAreaResponse{.on_drop = OnDrop::put_back, .targets = {{21, 0}}});
  add_response(p, 11, 7, 12, 0, PulldownResponse{.keys = "s"}, "Save");
  add_response(p, 12, 7, 13, 0, KeypressResponse{}, key_list({"Y", "|"}));
  add_response(p, 13, 7, 14, 0, ButtonResponse{.area = {10, 10, 90, 30}}, "OK");
  add_response(p, 14, 7, 15, 0,
               ConditionalResponse{.condition = "1", .automatic = Automatic::while_true});
  add_response(p, 15, 7, 16, 0,
               TimeLimitResponse{.seconds = "2", .show_clock = true, .clock = {{-5, 70}}});
  add_response(p, 16, 7, 17, 0, TriesLimitResponse{.tries = "3"});
  // Two entries and a tail of 3 make 11 bytes, one short of a third entry, so a reader that
  // rounded up would report 3 objects. The node number -2 tests the sign.
  add_response(p, 17, 7, 18, 0, HotObjectResponse{.objects = {{21, 0}, {-2, 7}}, .tail = 3});
  add_response(p, 18, 7, 19, 0, EventResponse{.suspend_events = true});
  add_stray_response(p, 19, 7, 20, 13);
  add_stray_response(p, 20, 7, 22, 15);
  add_stray_response(p, 22, 7, 0, 14);
  add_wait_icon(p, 21, 1, 0, {.button = true, .click = true, .seconds = "1.5"});
  pk::DescriptionError error;
  // Has to come before write_piece: the limits, the condition, the waiting time and the field's
  // expressions are looked up as items below, and compiling is what makes items of them.
  ASSERT_TRUE(pk::compile_expressions(p, &error)) << error.message;
  put("Q.Q4R", pk::write_piece(p));
  ASSERT_EQ(open_world("Q.Q4R"), 0);

  // The interaction: erase option and pause, its field's options and items.
  EXPECT_EQ(computed(7, 7), 2);
  EXPECT_EQ(computed(7, 4), 1);
  EXPECT_EQ(nd_get_attr(kWorld, 7, ND_FIELD_COMMON_BITS + 7, nd_bit(1)), 1);
  // The same numbers are expected for both orders. A big piece stores top before left, but after
  // loading the words are low byte first and run left, top, right, bottom.
  const Bytes rect = item(7, pk::kFieldRectItem);
  ASSERT_EQ(rect.size(), 8u);
  EXPECT_EQ(static_cast<int16_t>(le16_get(&rect[0])), -10);
  EXPECT_EQ(le16_get(&rect[2]), 20);
  EXPECT_EQ(le16_get(&rect[4]), 300);
  EXPECT_EQ(le16_get(&rect[6]), 40);
  EXPECT_EQ(item(7, pk::kKeyListItem), (Bytes{'T', 'a', 'b', '|', 'E', 's', 'c', 0}));
  EXPECT_FALSE(item(7, pk::kFieldStyleItem).empty());
  EXPECT_FALSE(item(7, pk::kFieldMaximumItem).empty());
  // Only the top was given an expression, so only that item may exist; the left edge shows that
  // parts left out produce nothing.
  EXPECT_FALSE(item(7, pk::kFieldTopItem).empty());
  EXPECT_TRUE(item(7, pk::kFieldLeftItem).empty());

  // Each response's class, and the options of a few.
  const int16_t classes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};
  const int16_t nodes[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // The stray icons 19 and 20 have classes 13 and 15. Icon 22, with class 14, breaks the run of
  // numbers and is checked apart.
  for (size_t i = 0; i < std::size(nodes); ++i) EXPECT_EQ(nd_class(kWorld, nodes[i]), classes[i]);
  EXPECT_EQ(nd_class(kWorld, 22), 14);
  EXPECT_EQ(class_bits(8, 1, 0x02, 1), 1);
  EXPECT_EQ(class_bits(10, 9, 0xC0, 6), 1);
  EXPECT_EQ(class_bits(14, 1, 0xC0, 6), 1);
  EXPECT_EQ(class_bits(15, 1, 0x80, 7), 1);
  EXPECT_EQ(class_bits(18, 1, 0x80, 7), 1);
  EXPECT_EQ(class_bits(9, 11, 0x40, 6), 1);
  // Areas, clamped as the player reads them.
  NdRect area{};
  ASSERT_NE(nd_get_area(kWorld, 9, &area), 0);
  EXPECT_EQ(area.left, -1000);
  EXPECT_EQ(area.top, 5);
  EXPECT_EQ(area.right, 60);
  EXPECT_EQ(area.bottom, 2000);
  ASSERT_NE(nd_get_area(kWorld, 13, &area), 0);
  EXPECT_EQ(area.right, 90);
  // The object lists: whole entries only, node numbers as signed words.
  ::ResponseObject objects[4] = {};
  EXPECT_EQ(exanswer_object_list(nd_make_id(kWorld, 17), pk::kHotObjectsItem, objects, 4), 2);
  EXPECT_EQ(objects[0].node, nd_make_id(kWorld, 21));
  EXPECT_EQ(objects[1].kind, 7);
  EXPECT_EQ(exanswer_object_list(nd_make_id(kWorld, 10), pk::kTargetObjectItem, objects, 4), 1);
  EXPECT_EQ(objects[0].node, nd_make_id(kWorld, 21));
  // The clock's position: x then y after conversion.
  const Bytes clock = item(15, pk::kClockPositionItem);
  ASSERT_EQ(clock.size(), 4u);
  EXPECT_EQ(static_cast<int16_t>(le16_get(&clock[0])), -5);
  EXPECT_EQ(le16_get(&clock[2]), 70);
  EXPECT_FALSE(item(15, pk::kTimeLimitItem).empty());
  EXPECT_FALSE(item(16, pk::kTriesLimitItem).empty());
  EXPECT_FALSE(item(14, pk::kConditionItem).empty());
  EXPECT_EQ(item(11, pk::kKeyListItem), (Bytes{'s', 0}));
  // The Wait icon.
  EXPECT_EQ(nd_get_attr(kWorld, 21, ND_FIELD_COMMON_BITS, nd_bits(0xF0, 4)), 0xA);
  EXPECT_FALSE(item(21, pk::kWaitTimeItem).empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, KitInteractionsTest, ::testing::Values(Order::little, Order::big),
                         [](const auto& order) {
                           return order.param == Order::big ? "big" : "little";
                         });

// --- The description's lines ----------------------------------------------------------------

namespace desc {

// Returns a pointer into the piece, valid only as long as the piece is, or null when no icon has
// that number.
const pk::Icon* icon_of(const pk::Piece& p, int16_t number) {
  for (const pk::Icon& i : p.icons)
    if (i.number == number) return &i;
  return nullptr;
}

TEST(KitInteractionsDescription, LinesWriteWhatTheBuildersWrite) {
  const std::string text =
      "icon 1 Map\n"
      "  icon 7 Interaction \"Question\"\n"
      "    transition 5\n"
      "    erase-transition 9\n"
      "    positioning 3\n"
      "    interaction-options on-top pause continue-button auto-judge marker\n"
      "    erase-interaction never\n"
      "    entry-field 100 200 300 218\n"
      "    action-keys \"Tab|Esc\"\n"
      "    entry-maximum 3\n"
      "    entry-place - \"30\" - -\n"
      "    picture 0 0 40 30\n"
      "      rect 2 2 38 28\n"
      "    icon 8 Map \"F1|y\"\n"
      "      response hot-spot perpetual correct exit highlight double-click\n"
      "      area -3 20 300 140\n"
      "      cursor 0x0102\n"
      "      keys \"F1|y\"\n"
      "    icon 9 Map\n"
      "      response hot-object rollover\n"
      "      object 9 0\n"
      "      object 300 7\n"
      "      object-tail 1\n"
      "    icon 10 Map\n"
      "      response time-limit continue restart restart-each-try show-clock\n"
      "      limit 10\n"
      "      clock 40 -2\n"
      "    icon 11 Map\n"
      "      response 14\n"
      "  icon 12 Wait\n"
      "    wait-options countdown key\n"
      "    wait 2\n"
      "    clock 30 40\n";
  for (const Order order : {Order::little, Order::big}) {
    pk::DescriptionError error;
    const std::optional<pk::Piece> p = pk::read_description(text, order, &error);
    ASSERT_TRUE(p) << error.line << ": " << error.message;
    // Only the three responses that the text describes with the same settings are compared here;
    // the other cases are passed over. The interaction and the wait follow below by their place in
    // the table.
    for (const Case& c : cases()) {
      const std::string name = c.name;
      if (name == "hot spot" || name == "hot object with a list longer than its entries" ||
          name == "time limit") {
        const int16_t number = name == "hot spot" ? 8 : name == "time limit" ? 10 : 9;
        const pk::Icon* read = icon_of(*p, number);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->class_part, c.class_part) << name;
        EXPECT_EQ(prop_of(*read, c.tag), order == Order::big ? c.big : c.little) << name;
      }
    }
    const pk::Icon* interaction = icon_of(*p, 7);
    ASSERT_NE(interaction, nullptr);
    EXPECT_EQ(interaction->common[2], 5);
    EXPECT_EQ(interaction->common[6], 9);
    EXPECT_EQ(interaction->common[7], 0x39);
    EXPECT_EQ(interaction->common[8], 0xF2);
    // Its own display: the picture's record in bytes 4-5.
    EXPECT_NE(interaction->common[4] | interaction->common[5], 0);
    EXPECT_EQ(prop_of(*interaction, pk::kFieldRectItem),
              order == Order::big ? cases()[7].big : cases()[7].little);
    EXPECT_EQ(prop_of(*interaction, pk::kKeyListItem),
              (Bytes{'T', 'a', 'b', '|', 'E', 's', 'c', 0}));
    EXPECT_TRUE(has_expression(*interaction, pk::kFieldMaximumItem));
    // The four places of entry-place are taken in order and a dash leaves one out, so the quoted
    // 30 in second place sets the top and nothing else.
    EXPECT_TRUE(has_expression(*interaction, pk::kFieldTopItem));
    EXPECT_FALSE(has_expression(*interaction, pk::kFieldLeftItem));
    EXPECT_TRUE(has_expression(*icon_of(*p, 10), pk::kTimeLimitItem));
    // A class without a settings type is given by its number and gets no class part. The numbers
    // that do have a type are refused in this form, as the next test shows with 3.
    EXPECT_EQ(icon_of(*p, 11)->cls, 14);
    EXPECT_EQ(icon_of(*p, 11)->class_part.size(), 0u);
    const pk::Icon* wait = icon_of(*p, 12);
    EXPECT_EQ(wait->common[0], 0x50);
    EXPECT_TRUE(has_expression(*wait, pk::kWaitTimeItem));
    EXPECT_EQ(prop_of(*wait, pk::kClockPositionItem),
              order == Order::big ? cases()[8].big : cases()[8].little);
  }
}

TEST(KitInteractionsDescription, WrongLinesAreRefusedWithTheirLine) {
  struct Wrong {
    const char* line;  // under icon 8, a Map child of interaction 7
    const char* says;
  };
  const Wrong wrongs[] = {
      {"response hot-spot snap", "\"snap\" is no option of a hot-spot response"},
      {"response 3", "class 3 is a response type: name it"},
      {"response sideways", "a response is text-entry"},
      {"area 1 2 3 4", "\"area\" follows a response line"},
      {"erase-transition 4", "\"erase-transition\" describes an Interaction icon"},
  };
  for (const Wrong& w : wrongs) {
    const std::string text = std::string("icon 1 Map\n  icon 7 Interaction\n    icon 8 Map\n") +
                             "      " + w.line + "\n";
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(text, std::nullopt, &error)) << w.line;
    EXPECT_EQ(error.line, 4) << w.line;
    // Position 0 means that the message begins with the expected words; it may go on after them,
    // for instance with the list of permitted names.
    EXPECT_EQ(error.message.find(w.says), 0u) << error.message;
  }
  // A keypress response has no area.
  pk::DescriptionError error;
  EXPECT_FALSE(pk::read_description(
      "icon 1 Map\n  icon 7 Interaction\n    icon 8 Map\n      response keypress\n"
      "      area 1 2 3 4\n",
      std::nullopt, &error));
  EXPECT_EQ(error.line, 5);
  EXPECT_EQ(error.message, "\"area\" is no line of this response");
}

}  // namespace desc

}  // namespace
