// Button styles: the built-in table, borrowing between states, the queries
// and edits, the graphic origin, hit tests and mouse tracking with state
// sounds, and the styles a kit-made piece stores (locking, writing back, the
// default style, old and damaged button data, both byte orders).
#include "display/btn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/store/swap.h"
#include "core/world/nd.h"
#include "display/txtstyle.h"
#include "tests/core/piece_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::traced;

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFF);
  return b;
}

// A style in a line: flags, width x height, kind, then each state's part
// flags and row, and state 0's alignment and text style.
std::string describe(const ButtonStyle* s) {
  std::string out = hex2(btn_flags(s)) + " " + std::to_string(btn_width(s)) + "x" +
                    std::to_string(btn_height(s)) + " " + std::to_string(btn_kind_field(s)) + " |";
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    const uint8_t* b = btn_state_bytes(s, state);
    out += " " + hex2(b[btn_state::flags]) + "/" + std::to_string(b[btn_state::row]);
  }
  const uint8_t* zero = btn_state_bytes(s, 0);
  out += " | " + std::to_string(zero[btn_state::alignment]) + " " +
         std::to_string(le16_get(zero + btn_state::text_style));
  return out;
}

ButtonStyle blank() {
  ButtonStyle s{};
  std::memset(s.bytes, 0, sizeof s.bytes);
  return s;
}

class BtnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pgn_player_resources_register();
    ASSERT_EQ(btn_init(), 1);
  }
  void TearDown() override {
    btn_term();
    btn_set_sound_player(nullptr);
  }
};

// The glyph slots come with the table; the standard styles with a piece's
// opening (no piece here: text style 1 stands for the plain style). Empty
// slots are zero, and the block ends with its zero byte.
TEST_F(BtnTest, TheBuiltInTableHoldsTheGlyphAndStandardStyles) {
  const std::string glyph_states = " | 02/0 15/0 16/1 16/3 16/2 15/0 15/0 15/0 | 0 0";
  const std::string empty = "00 0x0 0 | 00/0 00/0 00/0 00/0 00/0 00/0 00/0 00/0 | 0 0";
  EXPECT_EQ(describe(btn_lock_style(0, 0)), empty);
  for (int16_t id = BTN_FIRST_GLYPH_SLOT; id <= BTN_LAST_GLYPH_SLOT; ++id)
    EXPECT_EQ(describe(btn_lock_style(0, id)),
              "04 24x22 " + std::to_string(200 + id) + glyph_states)
        << id;

  btn_init_builtin_styles(0, 1);
  const std::string push = " | 22/0 15/0 16/1 16/2 16/3 15/0 16/4 16/5 | 0 1";
  const std::string box = " | 22/0 16/1 16/2 16/3 16/4 16/5 16/6 16/7 | 1 1";
  const char* expected[12] = {
      "0A 0x0 1", "02 0x0 2",   "72 13x13 7", "72 12x12 9", "72 13x13 8",  "72 12x12 10",
      "0A 0x0 3", "72 13x13 4", "72 12x12 5", "0A 0x0 6",   "72 13x13 11", "72 13x13 12",
  };
  for (int16_t id = 0; id < 12; ++id) {
    const bool is_push = id == 0 || id == 1 || id == 6 || id == 9;
    EXPECT_EQ(describe(btn_lock_style(0, id)), expected[id] + (is_push ? push : box)) << id;
  }
  for (int16_t id : {12, 13, 14, 24, 40, 51}) EXPECT_EQ(describe(btn_lock_style(0, id)), empty);
  uint8_t* table = btn_lock_style(0, 0)->bytes;
  EXPECT_EQ(mem_size(table), BTN_TABLE_SIZE);
  EXPECT_EQ(table[BTN_TABLE_SIZE - 1], 0);

  // Their names in the program's strings, by slot.
  const std::array<std::pair<int, const char*>, 12> names = {{
      {1138, "Standard Windows Button"},
      {1137, "Standard Macintosh Button"},
      {1141, "Standard Windows Checkbox"},
      {1140, "Standard Macintosh Checkbox"},
      {1144, "Standard Windows Radio-button"},
      {1143, "Standard Macintosh Radio-button"},
      {1139, "Standard Windows 95 Button"},
      {1142, "Standard Windows 95 Checkbox"},
      {1145, "Standard Windows 95 Radio-button"},
      {1146, "Native Platform Button"},
      {1147, "Native Platform Checkbox"},
      {1148, "Native Platform Radio-button"},
  }};
  for (const auto& [id, name] : names) {
    char text[64] = "";
    win::LoadString(win::kProgramInstance, static_cast<win::UINT>(id), text, sizeof text);
    EXPECT_STREQ(text, name) << id;
  }
}

// Kinds, flag queries, ids: 51 is the table's last slot, 52 the first id a
// piece stores; an id past 32767 names no style.
TEST_F(BtnTest, QueriesKindsAndIds) {
  btn_init_builtin_styles(0, 1);
  const int16_t effective[12] = {1, 2, 7, 9, 8, 10, 3, 4, 5, 1, 7, 8};
  for (int16_t id = 0; id < 12; ++id) {
    const ButtonStyle* s = btn_lock_style(0, id);
    EXPECT_EQ(btn_effective_kind(s), effective[id]) << id;
    EXPECT_EQ(btn_style_is_standard(s), 1);
    EXPECT_EQ(btn_style_is_custom(s), 0);
    EXPECT_EQ(btn_style_is_check_type(s), id == 0 || id == 1 || id == 6 || id == 9 ? 0 : 1) << id;
    EXPECT_EQ(btn_style_is_mac_button(s), id == 1 ? 1 : 0) << id;
    EXPECT_EQ(btn_style_is_w95_check(s), id == 7 || id == 8 ? 1 : 0) << id;
  }
  // A custom style's kind field is its strip's record: no kind at all.
  ButtonStyle custom = blank();
  custom.bytes[btn_style::flags] = BTN_STYLE_CUSTOM | BTN_STYLE_TOGGLES;
  for (uint16_t record : {2, 4, 5}) {
    le16_put(custom.bytes + btn_style::kind, record);
    EXPECT_EQ(btn_style_is_mac_button(&custom), 0) << record;
    EXPECT_EQ(btn_style_is_w95_check(&custom), 0) << record;
  }
  EXPECT_EQ(btn_style_toggles(&custom), 1);
  EXPECT_EQ(btn_style_is_custom(&custom), 1);

  EXPECT_EQ(btn_is_builtin(1, 51), 1);
  EXPECT_EQ(btn_is_builtin(1, 52), 0);
  EXPECT_EQ(btn_is_builtin(1, -1), 0);
  EXPECT_EQ(btn_style_exists(btn_make_ref(51, 0)), 1);
  EXPECT_EQ(btn_style_exists(btn_make_ref(52, 0)), 0);  // no piece
  EXPECT_EQ(btn_style_exists(btn_make_ref(-1, 0)), 0);
  EXPECT_EQ(btn_lock_style(0, -1), nullptr);
  EXPECT_EQ(btn_lock_style(0, static_cast<int16_t>(-32768)), nullptr);
  EXPECT_EQ(btn_lock_style(0, 52), nullptr);
  uint32_t out = 0;
  EXPECT_EQ(btn_put_long(&out, btn_make_ref(60, 3)), &out);
  EXPECT_EQ(out, 0x0003003Cu);
  EXPECT_EQ(btn_ref_id(out), 60);
  EXPECT_EQ(btn_ref_file(out), 3);
}

// The part that each state shows, over 8 states x 3 parts: a checked state
// goes through its unchecked twin, then the checked state, then state 0; a
// state without either bit supplies itself (and has no part).
TEST_F(BtnTest, BorrowingResolvesEveryStateAndPart) {
  struct Case {
    const char* name;
    const char* graphic;  // a state's own ('o'), borrowed ('b') or neither ('-') part
    const char* label;
    const char* sound;
    std::array<int16_t, 8> graphic_from, label_from, sound_from;
  };
  const Case cases[] = {
      {"push-button pattern",
       "obooobo"
       "o",
       "obbbbbbb",
       "oobboooo",
       {0, 0, 2, 3, 4, 4, 6, 7},
       {0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 4, 5, 6, 7}},
      {"checked states borrow",
       "oobbbbbb",
       "oboobbbb",
       "obobobbb",
       {0, 1, 0, 0, 0, 1, 0, 0},
       {0, 0, 2, 3, 0, 0, 2, 3},
       {0, 0, 2, 0, 4, 4, 2, 4}},
      {"neither bit",
       "o-b-bbbb",
       "--------",
       "obbbbb-b",
       {0, 1, 0, 3, 0, 1, 0, 3},
       {0, 1, 2, 3, 4, 5, 6, 7},
       {0, 0, 0, 0, 0, 0, 6, 0}},
  };
  for (const Case& c : cases) {
    ButtonStyle s = blank();
    const char* patterns[3] = {c.graphic, c.label, c.sound};
    const int16_t parts[3] = {BTN_PART_GRAPHIC, BTN_PART_LABEL, BTN_PART_SOUND};
    for (int p = 0; p < 3; ++p) {
      for (int16_t state = 0; state < BTN_STATES; ++state) {
        if (patterns[p][state] == 'o') btn_set_part_own(&s, state, parts[p], 1);
        if (patterns[p][state] == 'b') btn_set_part_borrowed(&s, state, parts[p], 1);
      }
    }
    const std::array<int16_t, 8>* expected[3] = {&c.graphic_from, &c.label_from, &c.sound_from};
    for (int p = 0; p < 3; ++p) {
      for (int16_t state = 0; state < BTN_STATES; ++state) {
        EXPECT_EQ(btn_part_source(&s, state, parts[p]), (*expected[p])[state])
            << c.name << " part " << p << " state " << state;
        EXPECT_EQ(btn_state_has_part(&s, state, parts[p]), patterns[p][state] == 'o' ? 1 : 0);
        EXPECT_EQ(btn_state_part_linked(&s, state, parts[p]), patterns[p][state] == 'b' ? 1 : 0);
      }
    }
  }
  // State 5 of a push-button standard style shows state 4's graphic, since
  // state 1 borrows too.
  btn_init_builtin_styles(0, 1);
  const ButtonStyle* push = btn_lock_style(0, 0);
  ButtonParts parts;
  btn_get_state_parts(push, BTN_STATE_CHECKED_OVER, &parts, 1);
  EXPECT_EQ(parts.has_graphic, 1);
  EXPECT_EQ(parts.row, 3);
  EXPECT_EQ(parts.has_label, 1);
  EXPECT_EQ(parts.text_style, 1);
  btn_get_state_parts(push, BTN_STATE_CHECKED_OVER, &parts, 0);
  EXPECT_EQ(parts.has_graphic, 0);
  EXPECT_EQ(parts.has_label, 0);
  EXPECT_EQ(btn_count_with_flag(push, BTN_GRAPHIC_OWN), 6);
  EXPECT_EQ(btn_count_with_flag(push, BTN_GRAPHIC_OWN | BTN_LABEL_BORROWED), 5);
  EXPECT_EQ(btn_count_with_flag(push, BTN_SOUND_OWN), 0);
}

// The edits keep a part either own or borrowed; an own label gets text
// style 1 where it had none, a removed graphic loses its row; the parts of
// a state without a label or graphic are empty; the origin is the negated
// top-left-most of every label rectangle and graphic offset.
TEST_F(BtnTest, EditsPartsAndTheGraphicOrigin) {
  ButtonStyle s = blank();
  btn_set_own_graphic(&s, 2, 5);
  EXPECT_EQ(btn_state_bytes(&s, 2)[btn_state::flags], BTN_GRAPHIC_OWN);
  EXPECT_EQ(btn_state_bytes(&s, 2)[btn_state::row], 5);
  btn_set_part_borrowed(&s, 2, BTN_PART_GRAPHIC, 1);
  EXPECT_EQ(btn_state_bytes(&s, 2)[btn_state::flags], BTN_GRAPHIC_BORROWED);
  btn_set_own_graphic(&s, 2, 5);
  btn_set_part_own(&s, 2, BTN_PART_GRAPHIC, 0);
  EXPECT_EQ(btn_state_bytes(&s, 2)[btn_state::flags], 0);
  EXPECT_EQ(btn_state_bytes(&s, 2)[btn_state::row], 0);
  btn_set_part_own(&s, 3, BTN_PART_LABEL, 1);
  EXPECT_EQ(le16_get(btn_state_bytes(&s, 3) + btn_state::text_style), 1);
  btn_set_text_style(&s, 3, 9);
  btn_set_part_own(&s, 3, BTN_PART_LABEL, 1);
  EXPECT_EQ(le16_get(btn_state_bytes(&s, 3) + btn_state::text_style), 9);
  btn_set_part_own(&s, 3, BTN_PART_SOUND, 1);
  EXPECT_EQ(btn_state_bytes(&s, 3)[btn_state::flags], BTN_LABEL_OWN | BTN_SOUND_OWN);
  btn_set_part_borrowed(&s, 3, BTN_PART_SOUND, 1);
  btn_set_part_borrowed(&s, 3, BTN_PART_SOUND, 0);
  EXPECT_EQ(btn_state_bytes(&s, 3)[btn_state::flags], BTN_LABEL_OWN);
  btn_set_alignment(&s, 3, BTN_ALIGN_RIGHT);
  EXPECT_EQ(btn_state_bytes(&s, 3)[btn_state::alignment], 2);
  // States outside 0-7 and parts outside 0-2 change nothing.
  ButtonStyle before = s;
  btn_set_own_graphic(&s, 8, 1);
  btn_set_part_own(&s, -1, BTN_PART_LABEL, 1);
  btn_set_part_own(&s, 1, 3, 1);
  btn_set_alignment(&s, 8, 1);
  EXPECT_EQ(std::memcmp(s.bytes, before.bytes, sizeof s.bytes), 0);

  uint8_t field[2] = {0x34, 0x12};
  EXPECT_EQ(btn_set_short_if_changed(field, 0x1234), 0);
  EXPECT_EQ(btn_set_short_if_changed(field, -2), 1);
  EXPECT_EQ(field[0], 0xFE);
  EXPECT_EQ(field[1], 0xFF);

  win::POINT origin{.x = 9, .y = 9};
  btn_graphic_origin(&s, &origin);  // state 3's label at (0, 0, 0, 0)
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  ButtonStyle none = blank();
  btn_graphic_origin(&none, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  ButtonStyle placed = blank();
  auto put_rect = [&](int16_t state, int16_t l, int16_t t, int16_t r, int16_t b) {
    uint8_t* p = btn_state_bytes(&placed, state) + btn_state::label;
    for (int16_t v : {l, t, r, b}) {
      le16_put(p, static_cast<uint16_t>(v));
      p += 2;
    }
  };
  auto put_offset = [&](int16_t state, int16_t x, int16_t y) {
    uint8_t* p = btn_state_bytes(&placed, state) + btn_state::offset;
    le16_put(p, static_cast<uint16_t>(x));
    le16_put(p + 2, static_cast<uint16_t>(y));
  };
  btn_set_part_own(&placed, 0, BTN_PART_LABEL, 1);
  put_rect(0, 4, 7, 30, 20);
  btn_set_own_graphic(&placed, 2, 1);
  put_offset(2, 6, -3);
  put_rect(5, -50, -50, 0, 0);  // no label of its own: not counted
  put_offset(6, -40, -40);      // no graphic of its own: not counted
  btn_graphic_origin(&placed, &origin);
  EXPECT_EQ(origin.x, -4);
  EXPECT_EQ(origin.y, 3);
  ButtonParts parts;
  btn_get_state_parts(&placed, 0, &parts, 1);
  EXPECT_EQ(parts.has_label, 1);
  EXPECT_EQ(parts.label.left, 4);
  EXPECT_EQ(parts.label.bottom, 20);
  EXPECT_EQ(parts.has_graphic, 0);
  EXPECT_EQ(parts.offset.x, 0);
  btn_get_state_parts(&placed, 2, &parts, 1);
  EXPECT_EQ(parts.has_graphic, 1);
  EXPECT_EQ(parts.row, 1);
  EXPECT_EQ(parts.offset.x, 6);
  EXPECT_EQ(parts.offset.y, -3);
  EXPECT_EQ(parts.has_label, 0);
  EXPECT_EQ(parts.label.right, 0);
  btn_get_state_parts(&placed, 5, &parts, 1);  // neither bit: nothing
  EXPECT_EQ(parts.has_label + parts.has_graphic + parts.label.left + parts.offset.x, 0);
}

// Built-in styles hit in their rectangle; a style that cannot be had hits
// inside it, an id that names none too, and nothing outside.
TEST_F(BtnTest, HitTestsOfBuiltInAndMissingStyles) {
  const win::RECT r{.left = 10, .top = 20, .right = 30, .bottom = 40};
  struct Case {
    int16_t x, y;
    int16_t hit;
  };
  const Case cases[] = {{10, 20, 1}, {29, 39, 1}, {30, 39, 0}, {29, 40, 0}, {9, 25, 0}};
  for (int16_t id : {0, 51, 52, -7}) {
    for (const Case& c : cases) {
      EXPECT_EQ(btn_hit_test({.x = c.x, .y = c.y}, &r, 0, btn_make_ref(id, 0)), c.hit)
          << id << " at " << c.x << "," << c.y;
    }
  }
}

// The state follows the pointer: pressed inside 2 (checked 6), roll-over
// inside 1 (5), else 0 (4); bit 3 tells where the pointer is; each change
// is traced and answers 1.
TEST_F(BtnTest, TrackingMovesTheStateAndTracesIt) {
  const win::RECT r{.left = 0, .top = 0, .right = 50, .bottom = 20};
  const win::POINT in{.x = 5, .y = 5}, out{.x = 60, .y = 5};
  struct Step {
    uint16_t flags;
    win::POINT at;
    int16_t state;    // after the call
    int16_t changed;  // the answer
  };
  const uint16_t roll = BTN_TRACK_ROLLOVER, press = BTN_TRACK_PRESSED, check = BTN_TRACK_CHECKED;
  const Step steps[] = {
      {roll, in, 1, 1},           {roll, in, 1, 0},          {roll | press, in, 2, 1},
      {roll | press, out, 0, 1},  {press, in, 2, 1},         {0, in, 0, 1},
      {roll | check, in, 5, 1},   {roll | check, out, 4, 1}, {press | check, in, 6, 1},
      {press | check, out, 4, 1}, {check, in, 4, 0},         {0, out, 0, 1},
  };
  int16_t state = 0;
  std::string expected;
  const std::string lines = traced("button", [&] {
    for (const Step& s : steps) {
      uint16_t flags = static_cast<uint16_t>(s.flags | (s.at.x == in.x ? 0 : BTN_TRACK_INSIDE));
      EXPECT_EQ(btn_track_mouse(&r, s.at, &flags, &state, btn_make_ref(6, 0)), s.changed);
      EXPECT_EQ(state, s.state);
      EXPECT_EQ((flags & BTN_TRACK_INSIDE) != 0, s.at.x == in.x);
      EXPECT_EQ(flags & ~BTN_TRACK_INSIDE, s.flags);
      if (s.changed) expected += "button: state 0:6 " + std::to_string(s.state) + "\n";
    }
  });
  EXPECT_EQ(lines, expected);
}

// --- Byte order --------------------------------------------------------------------------------

pk::StoredButtonStyle sample_style() {
  pk::StoredButtonStyle s;
  s.id = 52;
  s.flags = pk::kButtonCustom | pk::kButtonToggles;
  s.spare = 0x5A;
  s.width = 0x0120;
  s.height = -3;
  s.kind = 0x0307;
  s.parts = 0x0409;
  for (size_t i = 0; i < 8; ++i) {
    pk::ButtonStateEntry& e = s.states[i];
    const auto n = static_cast<int16_t>(i);
    e.parts = static_cast<uint8_t>(0x20 | i);
    e.row = static_cast<uint8_t>(i + 1);
    e.alignment = static_cast<uint8_t>(i % 3);
    e.spare = 0xA5;
    e.left = static_cast<int16_t>(0x101 * n - 5);
    e.top = static_cast<int16_t>(0x202 + n);
    e.right = static_cast<int16_t>(0x303 * n);
    e.bottom = static_cast<int16_t>(-0x404 - n);
    e.x = static_cast<int16_t>(0x505 + n);
    e.y = static_cast<int16_t>(-0x606 * n);
    e.text_style = static_cast<uint16_t>(0x0700 + i);
  }
  return s;
}

pk::StoredButtonRecord sample_record() {
  pk::StoredButtonRecord r;
  r.head = {0x11, 0x22};
  r.word = 0x3344;
  for (int i = 0; i < 80; ++i) r.body.push_back(static_cast<uint8_t>(i * 3));
  r.value = 0x55667788;
  for (size_t i = 0; i < 8; ++i)
    r.entries[i] = {.head = {static_cast<uint8_t>(i), 0xEE},
                    .a = static_cast<uint16_t>(0x0102 * (i + 1)),
                    .b = static_cast<uint16_t>(0xF00F - i),
                    .value = 0x01020304u * static_cast<uint32_t>(i + 1)};
  return r;
}

pk::Bytes header_item(pk::Order order, uint16_t version, uint16_t word) {
  pk::Fields f(order);
  f.w(version).w(word);
  return f.bytes();
}

// Styles, the header item and button records convert to this machine's
// order and back to the very bytes of the other platform; button records of
// kind 1 keep theirs.
TEST_F(BtnTest, TheConvertersRoundTripEveryField) {
  struct Item {
    const char* name;
    uint16_t tag;
    pk::Bytes big, little;
    bool record;
  };
  const Item items[] = {
      {"style", 52, pk::button_style_item(pk::Order::big, sample_style()),
       pk::button_style_item(pk::Order::little, sample_style()), false},
      {"header", 1, header_item(pk::Order::big, 6, 0xABCD),
       header_item(pk::Order::little, 6, 0xABCD), false},
      {"button record", 2, pk::button_record_item(pk::Order::big, sample_record()),
       pk::button_record_item(pk::Order::little, sample_record()), true},
  };
  for (const Item& item : items) {
    pk::Bytes bytes = item.big;
    const auto size = static_cast<int32_t>(bytes.size());
    if (item.record) {
      EXPECT_EQ(btn_swap_button_record(item.tag, bytes.data(), size), ERR_NONE);
    } else {
      EXPECT_EQ(btn_swap_style_record(item.tag, bytes.data(), size, SWAP_TO_NATIVE), ERR_NONE);
    }
    EXPECT_EQ(bytes, item.little) << item.name;
    if (item.record) {
      EXPECT_EQ(btn_swap_button_record(item.tag, bytes.data(), size), ERR_NONE);
    } else {
      EXPECT_EQ(btn_swap_style_record(item.tag, bytes.data(), size, SWAP_TO_BIG_ENDIAN), ERR_NONE);
    }
    EXPECT_EQ(bytes, item.big) << item.name;
  }
  pk::Bytes kept = pk::button_record_item(pk::Order::big, sample_record());
  const pk::Bytes before = kept;
  EXPECT_EQ(btn_swap_button_record(1, kept.data(), static_cast<int32_t>(kept.size())), ERR_NONE);
  EXPECT_EQ(kept, before);
  pk::StoredButtonRecord short_record = sample_record();
  short_record.size = 167;
  pk::Bytes cut = pk::button_record_item(pk::Order::big, short_record);
  const pk::Bytes cut_before = cut;
  EXPECT_EQ(btn_swap_button_record(2, cut.data(), static_cast<int32_t>(cut.size())),
            ERR_FILE_DAMAGED);
  EXPECT_EQ(cut, cut_before);
}

// A style or a header of the wrong size is told with alert 117 and left as
// it was; a header of another version is told once converted; items 0 and
// 2-51 are no styles and keep their bytes, whatever their size.
TEST_F(BtnTest, DamagedItemsShowAlert117AndStayAsTheyWere) {
  win::UserTestHost host("");
  ASSERT_TRUE(host.ok());
  win::gdi_attach();
  win::ctl_attach();
  const std::string box = "alert: box \"Pedagon\": The button data in this file is damaged: ";
  const std::string tail =
      "  The buttons may not appear correctly.  Please repackage.\n"
      "alert: button 1\n";
  pk::StoredButtonStyle cut = sample_style();
  cut.size = 153;
  struct Case {
    const char* name;
    uint16_t tag;
    pk::Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"a 153-byte style", 52, pk::button_style_item(pk::Order::big, cut),
       "a button style has the wrong size."},
      {"a 2-byte header", 1, pk::Bytes{0x00, 0x06},
       "the button style table has the wrong size or version."},
      {"a 6-byte header", 1, pk::Bytes{0x00, 0x06, 0x00, 0x00, 0x00, 0x00},
       "the button style table has the wrong size or version."},
  };
  for (const Case& c : cases) {
    for (int16_t direction : {SWAP_TO_NATIVE, SWAP_TO_BIG_ENDIAN}) {
      pk::Bytes bytes = c.bytes;
      const pk::Bytes before = bytes;
      int16_t rc = 0;
      const std::string lines = traced("alert", [&] {
        rc = btn_swap_style_record(c.tag, bytes.data(), static_cast<int32_t>(bytes.size()),
                                   direction);
      });
      EXPECT_EQ(rc, ERR_FILE_DAMAGED) << c.name;
      EXPECT_EQ(lines, box + c.reason + tail) << c.name;
      EXPECT_EQ(bytes, before) << c.name;
    }
  }

  // Version 5 either way: both words converted, then told.
  const struct {
    int16_t direction;
    pk::Order from, to;
  } versions[] = {{SWAP_TO_NATIVE, pk::Order::big, pk::Order::little},
                  {SWAP_TO_BIG_ENDIAN, pk::Order::little, pk::Order::big}};
  for (const auto& v : versions) {
    pk::Bytes bytes = header_item(v.from, 5, 0x1234);
    int16_t rc = -1;
    const std::string lines = traced("alert", [&] {
      rc = btn_swap_style_record(1, bytes.data(), static_cast<int32_t>(bytes.size()), v.direction);
    });
    EXPECT_EQ(rc, ERR_NONE) << v.direction;
    EXPECT_EQ(lines, box + "the button style table has the wrong size or version." + tail)
        << v.direction;
    EXPECT_EQ(bytes, header_item(v.to, 5, 0x1234)) << v.direction;
  }

  for (uint16_t tag : {0, 2, 51}) {
    pk::Bytes bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    const pk::Bytes before = bytes;
    int16_t rc = -1;
    const std::string lines = traced("alert", [&] {
      rc = btn_swap_style_record(tag, bytes.data(), static_cast<int32_t>(bytes.size()),
                                 SWAP_TO_NATIVE);
    });
    EXPECT_EQ(rc, ERR_NONE) << tag;
    EXPECT_EQ(lines, "") << tag;
    EXPECT_EQ(bytes, before) << tag;
  }
  win::gdi_detach();
}

// --- Styles stored in a piece -------------------------------------------------------------------

class BtnPieceTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("");
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
    ASSERT_EQ(txtstyle_init(), 1);
    ASSERT_EQ(btn_init(), 1);
    btn_register_swap();
  }
  void TearDown() override {
    btn_set_sound_player(nullptr);
    PieceTest::TearDown();
    btn_term();
    txtstyle_term();
    swap_register_item(SWAP_ITEM_BUTTON_STYLE, nullptr);
    swap_register_item(SWAP_ITEM_BUTTON, nullptr);
    win::gdi_detach();
    host_.reset();
  }
  static pk::Piece base(pk::Order order = pk::Order::little) {
    pk::Piece p;
    p.order = order;
    p.node_count = 8;
    pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_CALC, 1, 0);
    return p;
  }
  // Opens the piece in slot 1: the alert lines its opening showed.
  std::string open(const pk::Piece& piece, int16_t expect = 0) {
    put("p.q4r", pk::write_piece(piece));
    return traced("alert", [&] { EXPECT_EQ(open_world("p.q4r"), expect); });
  }
  // Closes the piece for the next one.
  void restart() {
    pgn_test::stop_piece_modules(specs_);
    specs_.clear();
    ASSERT_TRUE(pgn_test::start_piece_modules(root_));
  }
  std::unique_ptr<win::UserTestHost> host_;
};

// The same styles read alike from either byte order: the locked bytes are
// the kit's little-endian item; the button records convert too.
TEST_F(BtnPieceTest, StoredStylesLoadAlikeInEitherOrder) {
  for (pk::Order order : {pk::Order::little, pk::Order::big}) {
    SCOPED_TRACE(order == pk::Order::little ? "little-endian" : "big-endian");
    pk::Piece piece = base(order);
    pk::ButtonStyles styles;
    pk::StoredButtonStyle style = sample_style();
    styles.styles = {style};
    styles.records = {sample_record()};
    const int16_t number = pk::add_button_styles(piece, styles);
    EXPECT_EQ(open(piece), "");
    EXPECT_EQ(nd_header_word(1, BTN_WORLD_STYLES_WORD), number);
    EXPECT_EQ(btn_style_exists(btn_make_ref(52, 0)), 1);
    EXPECT_EQ(btn_style_exists(btn_make_ref(52, 1)), 1);
    EXPECT_EQ(btn_style_exists(btn_make_ref(53, 1)), 0);
    ButtonStyle* locked = btn_lock_style(0, 52);
    ASSERT_NE(locked, nullptr);
    const pk::Bytes little = pk::button_style_item(pk::Order::little, style);
    EXPECT_EQ(pk::Bytes(locked->bytes, locked->bytes + BTN_STYLE_SIZE), little);
    btn_unlock_style(0, 52, locked, 0);
    EXPECT_EQ(btn_lock_style(1, 53), nullptr);

    const uint16_t second = nd_header_word(1, BTN_WORLD_SECOND_WORD);
    RecordLock record(rm_make_id(1, static_cast<int16_t>(second)));
    ASSERT_TRUE(record);
    pk::Fields group(pk::Order::little);
    group.item(2, pk::button_record_item(pk::Order::little, sample_record())).end_items();
    EXPECT_EQ(pk::Bytes(record.get(), record.get() + group.size()), group.bytes());
    restart();
  }
}

// A damaged style of a big-endian piece is told once as the group loads;
// the other styles of the group still load, the damaged one is missing.
TEST_F(BtnPieceTest, ADamagedStyleLeavesTheOthersLoadable) {
  pk::Piece piece = base(pk::Order::big);
  pk::ButtonStyles styles;
  pk::StoredButtonStyle good = sample_style(), cut = sample_style();
  cut.id = 53;
  cut.size = 153;
  styles.styles = {good, cut};
  pk::add_button_styles(piece, styles);
  EXPECT_EQ(open(piece),
            "alert: box \"Pedagon\": The button data in this file is damaged: a button style has "
            "the wrong size.  The buttons may not appear correctly.  Please repackage.\n"
            "alert: button 1\n");
  ButtonStyle* locked = btn_lock_style(1, 52);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(btn_width(locked), 0x0120);
  btn_unlock_style(1, 52, locked, 0);
  EXPECT_EQ(btn_lock_style(1, 53), nullptr);
  const win::RECT r{.left = 0, .top = 0, .right = 10, .bottom = 10};
  EXPECT_EQ(btn_hit_test({.x = 2, .y = 2}, &r, 0, btn_make_ref(53, 1)), 1);
}

// Old button data (below version 4) is told as a file opens, unless quiet;
// the standard styles take the current piece's plain style. A big-endian
// header not of version 6 is told as it converts, then as old data.
TEST_F(BtnPieceTest, OldButtonDataShowsAlert122AndStandardStylesTakeThePlainStyle) {
  const std::string old =
      "alert: box \"Pedagon\": This file contains an old version of the button data. Please "
      "convert and repackage.\nalert: button 1\n";
  const std::string damaged =
      "alert: box \"Pedagon\": The button data in this file is damaged: the button style table "
      "has the wrong size or version.  The buttons may not appear correctly.  Please "
      "repackage.\nalert: button 1\n";
  struct Case {
    uint16_t version;
    size_t header_size;
    bool alert;
    pk::Order order = pk::Order::little;
    bool converted_alert = false;
  };
  const Case cases[] = {{3, 4, true},
                        {4, 4, false},
                        {6, 4, false},
                        {6, 2, true},
                        {6, 0, false},
                        {3, 4, true, pk::Order::big, true},
                        {5, 4, false, pk::Order::big, true},
                        {6, 4, false, pk::Order::big, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " in " + std::to_string(c.header_size) +
                 " bytes" + (c.order == pk::Order::big ? ", big-endian" : ""));
    pk::Piece piece = base(c.order);
    pk::StyleTable table = pk::kit_styles();
    table.plain = 2;
    piece.text_styles = pk::style_table(piece.order, table);
    pk::ButtonStyles styles;
    styles.version = c.version;
    styles.header_size = c.header_size;
    pk::add_button_styles(piece, styles);
    EXPECT_EQ(open(piece), (c.converted_alert ? damaged : "") + (c.alert ? old : ""));
    EXPECT_EQ(le16_get(btn_state_bytes(btn_lock_style(0, 0), 0) + btn_state::text_style), 2);
    EXPECT_EQ(le16_get(btn_state_bytes(btn_lock_style(0, 11), 0) + btn_state::text_style), 2);
    EXPECT_EQ(traced("alert", [] { btn_init_builtin_styles(1, 1); }), "");
    EXPECT_EQ(traced("alert", [] { btn_init_builtin_styles(1, 0); }), c.alert ? old : "");
    // A second file (a library) tells of its own old data but leaves the
    // standard styles to the current piece.
    pk::Piece library = base();
    pk::ButtonStyles library_styles;
    library_styles.version = 3;
    pk::add_button_styles(library, library_styles);
    put("lib.q4r", pk::write_piece(library));
    EXPECT_EQ(traced("alert", [&] { EXPECT_EQ(open_world("lib.q4r", 2), 0); }), old);
    EXPECT_EQ(le16_get(btn_state_bytes(btn_lock_style(0, 0), 0) + btn_state::text_style), 2);
    restart();
  }
}

// The default style: a stored style that exists is kept; one that does not
// is replaced by slot 0 and written back; none stored is slot 0.
TEST_F(BtnPieceTest, TheDefaultStyleFallsBackToTheWindowsButton) {
  struct Case {
    std::optional<std::pair<int16_t, int16_t>> stored;
    int16_t id;  // answered
    int32_t after;
  };
  const Case cases[] = {
      {std::make_pair<int16_t, int16_t>(52, 0), 52, 52},
      {std::make_pair<int16_t, int16_t>(7, 0), 7, 7},
      {std::make_pair<int16_t, int16_t>(70, 2), 0, 0x20000},
      {std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    pk::Piece piece = base();
    pk::ButtonStyles styles;
    styles.styles = {sample_style()};
    styles.default_style = c.stored;
    pk::add_button_styles(piece, styles);
    EXPECT_EQ(open(piece), "");
    ButtonRef out = 0xFFFFFFFF;
    btn_get_default_style(1, &out);
    EXPECT_EQ(out, btn_make_ref(c.id, 1));
    btn_get_default_style(0, &out);
    EXPECT_EQ(out, btn_make_ref(c.id, 0));
    int32_t stored = -1;
    nd_group_get_long(nd_make_id(1, 1), BTN_PROP_DEFAULT_STYLE, &stored);
    EXPECT_EQ(stored, c.after);
    restart();
  }
}

// A modified style is written back; its unlock then forgets a second
// record that is gone. An unmodified one changes nothing.
TEST_F(BtnPieceTest, AModifiedStyleIsWrittenBackAndTheRecordsChecked) {
  for (pk::Order order : {pk::Order::little, pk::Order::big}) {
    SCOPED_TRACE(order == pk::Order::little ? "little-endian" : "big-endian");
    pk::Piece piece = base(order);
    pk::ButtonStyles styles;
    styles.styles = {sample_style()};
    styles.record_33 = false;
    const int16_t number = pk::add_button_styles(piece, styles);
    piece.header_words.push_back({BTN_WORLD_SECOND_WORD, 999});
    EXPECT_EQ(open(piece), "");
    ButtonStyle* s = btn_lock_style(1, 52);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(btn_set_short_if_changed(s->bytes + btn_style::width, 77), 1);
    btn_unlock_style(1, 52, s, 0);
    EXPECT_EQ(nd_header_word(1, BTN_WORLD_SECOND_WORD), 999);
    s = btn_lock_style(1, 52);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(btn_set_short_if_changed(s->bytes + btn_style::width, 78), 1);
    btn_unlock_style(1, 52, s, 1);
    EXPECT_EQ(nd_header_word(1, BTN_WORLD_SECOND_WORD), 0);
    EXPECT_EQ(nd_header_word(1, BTN_WORLD_STYLES_WORD), number);
    // Loaded again, the store's record has the change.
    rm_purge_all();
    s = btn_lock_style(1, 52);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(btn_width(s), 78);
    EXPECT_EQ(btn_height(s), -3);
    btn_unlock_style(1, 52, s, 0);
    restart();
  }
}

// Custom styles hit on their label, moved by the origin, or on their
// graphic's box; pixel-exact ones on what the strip's row shows, rows k
// starting at height x k + 1 for the hit test as for the drawing.
TEST_F(BtnPieceTest, CustomStylesHitTheirLabelGraphicAndPixels) {
  pk::Piece piece = base();
  const int16_t strip = pk::add_picture_record(piece, pk::kit_button_strip(piece.order, 24, 20, 4));
  pk::ButtonStyles styles;
  // 60: a box of 30 x 20 shown 6 right and 2 down, a label 20 wide to its
  // right; the label at -4 moves both 4 right.
  pk::StoredButtonStyle boxed;
  boxed.id = 60;
  boxed.flags = pk::kButtonCustom;
  boxed.width = 30;
  boxed.height = 20;
  boxed.kind = static_cast<uint16_t>(strip);
  boxed.states[0] = {.parts = pk::kGraphicOwn | pk::kLabelOwn,
                     .left = -4,
                     .top = 0,
                     .right = 16,
                     .bottom = 10,
                     .x = 6,
                     .y = 2,
                     .text_style = 1};
  boxed.states[2] = {.parts = pk::kGraphicBorrowed | pk::kLabelOwn,
                     .left = 0,
                     .top = 0,
                     .right = 0,
                     .bottom = 10,
                     .text_style = 1};
  styles.styles = {boxed, pk::custom_button_style(61, static_cast<uint16_t>(strip), 24, 20,
                                                  {0, -1, 1, 3, 2, -1, -1, -1})};
  pk::add_button_styles(piece, styles);
  EXPECT_EQ(open(piece), "");

  const win::RECT r{.left = 100, .top = 100, .right = 200, .bottom = 160};
  struct Case {
    int16_t state;
    int16_t x, y;  // relative to the rectangle
    int16_t hit;
  };
  // Origin (4, 0): the label spans x 0-19, the graphic x 10-39, y 2-21.
  const Case boxed_cases[] = {
      {0, 0, 0, 1},   {0, 19, 9, 1},  {0, 9, 15, 0}, {0, 10, 2, 1}, {0, 39, 21, 1},
      {0, 40, 21, 0}, {0, 39, 22, 0}, {0, 25, 1, 0},  // the label of state 2 has no width:
      {2, 2, 2, 0},   {2, 12, 5, 1},                  // only the borrowed graphic hits
  };
  for (const Case& c : boxed_cases) {
    const win::POINT at{.x = static_cast<int16_t>(r.left + c.x),
                        .y = static_cast<int16_t>(r.top + c.y)};
    EXPECT_EQ(btn_hit_test(at, &r, c.state, btn_make_ref(60, 0)), c.hit)
        << "state " << c.state << " at " << c.x << "," << c.y;
  }
  EXPECT_EQ(btn_hit_test({.x = 99, .y = 100}, &r, 0, btn_make_ref(60, 0)), 0);

  // 61: states 0, 2, 4, 3 show rows 0-3; each hits on its own row's bar,
  // which moves right and down from row to row, and not beside or above it.
  const int16_t rows[4][2] = {{0, 0}, {2, 1}, {4, 2}, {3, 3}};  // state, row
  for (const auto& [state, row] : rows) {
    const std::array<int16_t, 4> bar = pk::kit_strip_bar(20, row);
    const auto cx = static_cast<int16_t>((bar[0] + bar[2]) / 2);
    const auto cy = static_cast<int16_t>((bar[1] + bar[3]) / 2);
    const struct {
      int16_t x, y, hit;
    } probes[] = {{cx, cy, 1},
                  {cx, static_cast<int16_t>(bar[1] + 1), 1},
                  {static_cast<int16_t>(bar[2] + 4), cy, 0},
                  {cx, static_cast<int16_t>(bar[1] - 3), 0}};
    for (const auto& p : probes) {
      const win::POINT at{.x = static_cast<int16_t>(r.left + p.x),
                          .y = static_cast<int16_t>(r.top + p.y)};
      EXPECT_EQ(btn_hit_test(at, &r, state, btn_make_ref(61, 0)), p.hit)
          << "state " << state << " row " << row << " at " << p.x << "," << p.y;
    }
    // Below the row, on the next row's bar in the strip: not drawn, no hit.
    if (row < 3) {
      const auto next = static_cast<int16_t>(row + 1);
      const std::array<int16_t, 4> next_bar = pk::kit_strip_bar(20, next);
      const int32_t down = btn_strip_row_top(20, next) - btn_strip_row_top(20, row);
      const win::POINT below{.x = static_cast<int16_t>(r.left + next_bar[0] + 1),
                             .y = static_cast<int16_t>(r.top + down + next_bar[1] + 1)};
      EXPECT_EQ(btn_hit_test(below, &r, state, btn_make_ref(61, 0)), 0) << state;
    }

    win::RECT bounds{};
    win::POINT origin{.x = 9, .y = 9};
    EXPECT_EQ(btn_get_state_bounds(1, btn_make_ref(61, 0), state, &bounds, &origin), 1);
    const int16_t top = static_cast<int16_t>(row == 0 ? 0 : 20 * row + 1);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.top, top) << row;
    EXPECT_EQ(bounds.right, 24);
    EXPECT_EQ(bounds.bottom, top + 20) << row;
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
  }
  win::RECT bounds{};
  win::POINT origin{};
  EXPECT_EQ(btn_get_state_bounds(1, btn_make_ref(62, 0), 0, &bounds, &origin), 0);
  // The reference's file 0 is the current piece, whatever file is passed.
  EXPECT_EQ(btn_get_state_bounds(2, btn_make_ref(61, 0), 2, &bounds, &origin), 1);
  EXPECT_EQ(bounds.top, 21);
  EXPECT_EQ(btn_get_state_bounds(1, btn_make_ref(60, 0), 0, &bounds, &origin), 1);
  EXPECT_EQ(origin.x, 4);
  EXPECT_EQ(bounds.bottom, 20);
}

// Tracking with sounds on plays the sound of the state that supplies it;
// without sounds nothing plays; the engine's player is the default.
TEST_F(BtnPieceTest, TrackingPlaysTheStatesSounds) {
  pk::Piece piece = base();
  pk::ButtonStyles styles;
  pk::StoredButtonStyle style;
  style.id = 52;
  style.flags = pk::kButtonStandard;
  style.kind = 1;
  const uint8_t sound_parts[8] = {
      pk::kSoundOwn,      pk::kSoundOwn,      pk::kSoundOwn,      pk::kSoundBorrowed,
      pk::kSoundBorrowed, pk::kSoundBorrowed, pk::kSoundBorrowed, 0};
  for (size_t s = 0; s < 8; ++s) style.states[s].parts = sound_parts[s];
  for (uint8_t s = 0; s < 3; ++s)
    style.sounds[s] =
        pk::StateSound{.header = {1, 0, 0, 0, static_cast<uint8_t>(0x10 + s), 0, 0, 0},
                       .data = pk::Bytes(3 + s, static_cast<uint8_t>(0xA0 + s))};
  styles.styles = {style};
  pk::add_button_styles(piece, styles);
  EXPECT_EQ(open(piece), "");

  static std::vector<std::string> played;
  played.clear();
  btn_set_sound_player([](ButtonRef ref, int16_t state, const uint8_t* header,
                          uint16_t header_length, const uint8_t* data, int32_t length) {
    std::string line = std::to_string(btn_ref_id(ref)) + " " + std::to_string(state) + " h";
    for (uint16_t i = 0; i < header_length; ++i) line += hex2(header[i]);
    line += " d";
    for (int32_t i = 0; i < length; ++i) line += hex2(data[i]);
    played.push_back(line);
  });
  const win::RECT r{.left = 0, .top = 0, .right = 40, .bottom = 20};
  const win::POINT in{.x = 5, .y = 5}, out{.x = 50, .y = 5};
  const ButtonRef ref = btn_make_ref(52, 0);
  int16_t state = 0;
  const uint16_t sounds = BTN_TRACK_SOUNDS;
  struct Step {
    uint16_t flags;
    win::POINT at;
  };
  const Step steps[] = {
      {BTN_TRACK_ROLLOVER | sounds, in},                      // 1
      {BTN_TRACK_PRESSED | sounds, in},                       // 2
      {BTN_TRACK_PRESSED | sounds, out},                      // 0
      {BTN_TRACK_PRESSED | BTN_TRACK_CHECKED | sounds, in},   // 6: through 2
      {BTN_TRACK_PRESSED | BTN_TRACK_CHECKED | sounds, out},  // 4: from 0
      {BTN_TRACK_ROLLOVER | BTN_TRACK_CHECKED | sounds, in},  // 5: through 1
      {BTN_TRACK_CHECKED | sounds, out},                      // 4: from 0
      {BTN_TRACK_ROLLOVER, in},                               // 1, no sound
  };
  for (const Step& s : steps) {
    uint16_t flags = s.flags;
    EXPECT_EQ(btn_track_mouse(&r, s.at, &flags, &state, ref), 1);
  }
  const std::vector<std::string> expected = {
      "52 1 h0100000011000000 dA1A1A1A1", "52 2 h0100000012000000 dA2A2A2A2A2",
      "52 0 h0100000010000000 dA0A0A0",   "52 6 h0100000012000000 dA2A2A2A2A2",
      "52 4 h0100000010000000 dA0A0A0",   "52 5 h0100000011000000 dA1A1A1A1",
      "52 4 h0100000010000000 dA0A0A0",
  };
  EXPECT_EQ(played, expected);
  // A state whose sound is neither its own nor borrowed plays nothing.
  played.clear();
  btn_play_state_sound(ref, 7);
  EXPECT_TRUE(played.empty());
  btn_play_state_sound(btn_make_ref(0, 0), 0);  // built-in: no parts record
  EXPECT_TRUE(played.empty());

  btn_set_sound_player(nullptr);
  btn_play_state_sound(ref, 1);
  const std::vector<std::string>& noted = stub_noted();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "exsound_play"), noted.end());
}

}  // namespace
