// Transitions around their effects: an icon's timing and its defaults, the
// pacing of steps on the virtual clock, grid cells, the run of one
// transition (which rectangle, which code, the plain copy, Esc), the
// plug-in list and the missing-name alert, and a run from the update pass.
#include "display/fx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/mem.h"
#include "display/dobj.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "display/wnd.h"
#include "tests/display/test_main_window.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/traced.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"

namespace {

using win::RECT;

struct Copy {
  int x, y, width, height;
  bool operator==(const Copy&) const = default;
};
std::vector<Copy> copies;
// After this many copies the recorder queues an Esc key (0: never).
size_t esc_after = 0;
win::HWND esc_window = 0;

win::BOOL record_blit(win::HDC target, int x, int y, int width, int height, win::HDC source,
                      int source_x, int source_y, win::DWORD rop) {
  EXPECT_EQ(source_x, x);
  EXPECT_EQ(source_y, y);
  // The pattern dissolve copies through its brush; every other copy plainly.
  EXPECT_TRUE(rop == win::SRCCOPY || rop == 0xCA0749) << rop;
  copies.push_back({x, y, width, height});
  if (esc_after && copies.size() == esc_after)
    win::PostMessage(esc_window, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  return win::BitBlt(target, x, y, width, height, source, source_x, source_y, rop);
}

std::string rect_text(const Copy& c) {
  return std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
         std::to_string(c.height);
}

// The icons of the timing table, one per case: type, common bytes and the
// stored duration and smoothness.
struct IconCase {
  const char* name;
  int16_t type;
  std::vector<std::pair<int, uint8_t>> common;  // {byte, value}
  const char* duration;                         // seconds; null: not stored
  const char* smoothness;
  int16_t trigger;
  FxParams want;
  int16_t whole;
};

// Common bytes: the transition code and the whole-presentation bit of each
// icon type.
constexpr int kDisplayCode = 2, kDisplayWhole = 6;  // bit 3
constexpr uint8_t kBit3 = 0x08;

const IconCase kIconCases[] = {
    // Both stored: the whole-presentation bit says it; truncated values.
    {"display stored",
     ND_DISPLAY,
     {{kDisplayCode, 8}, {kDisplayWhole, kBit3}},
     "2.5",
     "100",
     0,
     {.smoothness = 100, .duration = 2500},
     1},
    {"display truncated",
     ND_DISPLAY,
     {{kDisplayCode, 8}},
     "0.0019",
     "7.9",
     0,
     {.smoothness = 7, .duration = 1},
     0},
    {"display small negatives",
     ND_DISPLAY,
     {{kDisplayCode, 8}, {kDisplayWhole, kBit3}},
     "-0.0004",
     "-0.5",
     0,
     {.smoothness = 0, .duration = 0},
     1},
    {"display clamped",
     ND_DISPLAY,
     {{kDisplayCode, 8}},
     "45",
     "200",
     0,
     {.smoothness = 128, .duration = 30000},
     0},
    // One not stored: the code's defaults fill it, and its flag word's bit 0
    // replaces the icon's bit.
    {"display defaults",
     ND_DISPLAY,
     {{kDisplayCode, 8}, {kDisplayWhole, kBit3}},
     nullptr,
     nullptr,
     0,
     {.smoothness = 64, .duration = 500},
     0},
    {"display duration only",
     ND_DISPLAY,
     {{kDisplayCode, 6}, {kDisplayWhole, kBit3}},
     "1",
     nullptr,
     0,
     {.smoothness = 112, .duration = 1000},
     0},
    {"display smoothness only",
     ND_DISPLAY,
     {{kDisplayCode, 20}},
     nullptr,
     "3",
     0,
     {.smoothness = 3, .duration = 500},
     0},
    {"display blinds",
     ND_DISPLAY,
     {{kDisplayCode, 14}},
     nullptr,
     nullptr,
     0,
     {.smoothness = 128 - 480 / 10, .duration = 1000},
     1},
    {"display vertical blinds",
     ND_DISPLAY,
     {{kDisplayCode, 15}},
     nullptr,
     nullptr,
     0,
     {.smoothness = 128 - 640 / 10, .duration = 1000},
     1},
    {"display plug-in",
     ND_DISPLAY,
     {{kDisplayCode, 255}, {kDisplayWhole, kBit3}},
     nullptr,
     "9",
     0,
     {.smoothness = 9, .duration = 0},
     0},
    {"sprite",
     ND_SPRITE,
     {{kDisplayCode, 16}, {kDisplayWhole, kBit3}},
     "0.25",
     "5",
     0,
     {.smoothness = 5, .duration = 250},
     1},
    // Erase: code in byte 0, the bit in byte 1 bit 4.
    {"erase stored",
     ND_ERASE,
     {{0, 18}, {1, 0x10}},
     "1",
     "1",
     0,
     {.smoothness = 1, .duration = 1000},
     1},
    {"erase defaults",
     ND_ERASE,
     {{0, 18}, {1, 0x10}},
     nullptr,
     nullptr,
     0,
     {.smoothness = 96, .duration = 500},
     0},
    // Interaction: code in byte 2, the bit in byte 8 bit 2; for trigger 67
    // code in byte 6, bit 3 of byte 8, attributes 1049 and 1050.
    {"interaction",
     ND_INTERACTION,
     {{2, 13}, {6, 17}, {8, 0x04}},
     "2",
     "10",
     0,
     {.smoothness = 10, .duration = 2000},
     1},
    {"interaction defaults",
     ND_INTERACTION,
     {{2, 13}, {6, 17}, {8, 0x04}},
     nullptr,
     nullptr,
     0,
     {.smoothness = 65, .duration = 500},
     0},
    {"interaction 67",
     ND_INTERACTION,
     {{2, 13}, {6, 17}, {8, 0x08}},
     "2",
     "10",
     67,
     {.smoothness = 10, .duration = 2000},
     1},
    {"interaction 67 defaults",
     ND_INTERACTION,
     {{2, 13}, {6, 17}, {8, 0x04}},
     nullptr,
     nullptr,
     67,
     {.smoothness = 48, .duration = 500},
     0},
    // Framework: code in byte 4, the bit in byte 5 bit 7.
    {"framework",
     ND_FRAMEWORK,
     {{4, 9}, {5, 0x80}},
     "3",
     "20",
     0,
     {.smoothness = 20, .duration = 3000},
     1},
    {"framework defaults",
     ND_FRAMEWORK,
     {{4, 9}, {5, 0x80}},
     nullptr,
     nullptr,
     0,
     {.smoothness = 64, .duration = 500},
     0},
    // Other types have no bit (it counts as set) and no code (code 0).
    {"wait stored", ND_WAIT, {}, "1", "2", 0, {.smoothness = 2, .duration = 1000}, 1},
    {"wait defaults", ND_WAIT, {}, nullptr, nullptr, 0, {}, 0},
};

class FxTest : public pgn_test::StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 32);
    win::gdi_attach();
    win::ctl_attach();
    pgn_test::open_test_main("FxMain");
    esc_window = pgn_test::test_main;
    copies.clear();
    esc_after = 0;
    fx_set_blit(record_blit);
    ASSERT_EQ(fx_plugins_init(), 0);
    window_dc_ = win::GetDC(pgn_test::test_main);
    memory_dc_ = win::CreateCompatibleDC(window_dc_);
    bitmap_ = win::CreateCompatibleBitmap(window_dc_, 640, 480);
    old_bitmap_ = win::SelectObject(memory_dc_, bitmap_);
  }
  void TearDown() override {
    win::SelectObject(memory_dc_, old_bitmap_);
    win::DeleteObject(bitmap_);
    win::DeleteDC(memory_dc_);
    win::ReleaseDC(pgn_test::test_main, window_dc_);
    fx_plugins_term();
    fx_set_blit(nullptr);
    dobj_set_erase_callback(nullptr);
    win::DestroyWindow(pgn_test::test_main);
    pgn_test::test_main = 0;  // the program's own context stays, as later tests need
    win::gdi_detach();
    host_.reset();
    StepperFixture::TearDown();
  }

  // Runs with the recorder; the trace lines.
  std::string run(int16_t code, NodeId icon = 0, const RECT& update = {10, 20, 110, 70},
                  int16_t trigger = 0) {
    const RECT presentation{0, 0, 640, 480};
    return pgn_test::traced("transition", [&] {
      EXPECT_EQ(fx_run(window_dc_, memory_dc_, &update, &presentation, code, icon, trigger), 0);
    });
  }
  void pend(int32_t steps, int32_t duration, const char* name = "", const char* alternative = "") {
    PendingTransition* p = fx_pending();
    ASSERT_NE(p, nullptr);
    p->in_use = 1;
    p->steps = steps;
    p->duration = duration;
    std::strncpy(p->name, name, sizeof p->name);
    std::strncpy(p->alternative, alternative, sizeof p->alternative);
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC window_dc_ = 0, memory_dc_ = 0;
  win::HBITMAP bitmap_ = 0;
  win::HGDIOBJ old_bitmap_ = 0;
};

TEST(FxDefaults, TheTableByCode) {
  struct Case {
    int16_t code;
    FxDefaults want;
  };
  const Case cases[] = {
      {0, {}},
      {1, {500, 73, 0xCA}},
      {2, {500, 73, 0xCA}},
      {3, {}},
      {5, {}},
      {6, {2000, 112, 0xCE}},
      {7, {}},
      {8, {500, 64, 0xCE}},
      {11, {500, 64, 0xCE}},
      {12, {500, 64, 0xCE}},
      {13, {500, 65, 0xCE}},
      {16, {500, 48, 0xCE}},
      {17, {500, 48, 0xCE}},
      {18, {500, 96, 0xCE}},
      {19, {500, 96, 0xCE}},
      {20, {500, 0, 0x8E}},
      {21, {0, 0, 0xCA}},
      {22, {}},
      {254, {}},
      {255, {}},
      {300, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    const FxDefaults got = fx_defaults(c.code);
    EXPECT_EQ(got.duration, c.want.duration) << c.code;
    EXPECT_EQ(got.smoothness, c.want.smoothness) << c.code;
    EXPECT_EQ(got.flags, c.want.flags) << c.code;
  }
}

TEST_F(FxTest, AnIconsTimingItsDefaultsAndItsLimits) {
  pk::Piece piece = piece_of(static_cast<int16_t>(7 + std::size(kIconCases) + 1));
  const int16_t first = 7, root_last = static_cast<int16_t>(first + std::size(kIconCases));
  pk::Icon& root = pk::add_icon(piece, 1, ND_MAP, 0, 0, first);
  root.common[7] = 12;  // the root's code: box inwards
  for (size_t i = 0; i < std::size(kIconCases); ++i) {
    const IconCase& c = kIconCases[i];
    const int16_t number = static_cast<int16_t>(first + i);
    const int16_t next = static_cast<int16_t>(number + 1 < root_last ? number + 1 : 0);
    pk::Icon& icon = pk::add_icon(piece, number, c.type, 1, next, 0, c.name);
    for (auto [byte, value] : c.common) icon.common[static_cast<size_t>(byte)] = value;
    const uint16_t base = c.type == ND_INTERACTION && c.trigger == 67 ? 1049 : 1047;
    if (c.duration) icon.expressions.push_back({base, c.duration, false, 0});
    if (c.smoothness)
      icon.expressions.push_back({static_cast<uint16_t>(base + 1), c.smoothness, false, 0});
  }
  open(piece);
  for (size_t i = 0; i < std::size(kIconCases); ++i) {
    const IconCase& c = kIconCases[i];
    FxParams got;
    got.elapsed = 77;
    EXPECT_EQ(fx_get_params(id(static_cast<int16_t>(first + i)), c.trigger, &got), c.whole)
        << c.name;
    EXPECT_EQ(got.duration, c.want.duration) << c.name;
    EXPECT_EQ(got.smoothness, c.want.smoothness) << c.name;
    EXPECT_EQ(got.one, 1) << c.name;
    EXPECT_EQ(got.elapsed, 0) << c.name;
  }
  // The root icon: its code in byte 7, no bit.
  FxParams got;
  EXPECT_EQ(fx_get_params(id(1), 0, &got), 0);
  EXPECT_EQ(got.duration, 500);
  EXPECT_EQ(got.smoothness, 64);
  // Without an icon: the whole presentation, zero parameters.
  got.duration = got.smoothness = 5;
  EXPECT_EQ(fx_get_params(0, 0, &got), 1);
  EXPECT_EQ(got.duration, 0);
  EXPECT_EQ(got.smoothness, 0);
}

TEST_F(FxTest, AnIconsSmoothnessIsTheStepCountAndItsBitTheRectangle) {
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::Icon& whole = pk::add_icon(piece, 7, ND_DISPLAY, 1, 8, 0, "Whole");
  whole.common[kDisplayCode] = 10;
  whole.common[kDisplayWhole] = kBit3;
  whole.expressions.push_back({1047, "0", false, 0});
  whole.expressions.push_back({1048, "128", false, 0});
  pk::Icon& part = pk::add_icon(piece, 8, ND_DISPLAY, 1, 9, 0, "Part");
  part.common[kDisplayCode] = 10;
  part.expressions.push_back({1047, "0.5", false, 0});
  part.expressions.push_back({1048, "100", false, 0});
  pk::Icon& rough = pk::add_icon(piece, 9, ND_DISPLAY, 1, 0, 0, "Rough");
  rough.common[kDisplayCode] = 10;
  rough.expressions.push_back({1047, "0", false, 0});
  rough.expressions.push_back({1048, "0", false, 0});
  open(piece);
  // Smoothness 128: one step.
  EXPECT_EQ(run(10, id(7)), "transition: 10 0,0,640,480 steps 1 ms 0\n");
  EXPECT_EQ(copies, (std::vector<Copy>{{0, 0, 640, 480}}));  // one band
  copies.clear();
  EXPECT_EQ(run(10, id(8)), "transition: 10 10,20,110,70 steps 28 ms 500\n");
  // Bands of (100 + 14) / 28 = 4 pixels over the update rectangle.
  ASSERT_EQ(copies.size(), 25u);
  EXPECT_EQ(copies.front(), (Copy{10, 20, 4, 50}));
  EXPECT_EQ(copies.back(), (Copy{106, 20, 4, 50}));
  EXPECT_EQ(run(10, id(9)), "transition: 10 10,20,110,70 steps 128 ms 0\n");
}

// The blinds' default smoothness comes from the window's client size, and
// from the presentation area's bottom and right while the window has no
// size.
TEST_F(FxTest, TheBlindsTakeTheWindowSizeOrElseThePresentationArea) {
  pk::Piece piece = piece_of(8);
  pk::Icon& root = pk::add_icon(piece, 1, ND_MAP, 0, 0, 0);
  pk::set_window_settings(pk::Order::little, root,
                          {.code = 7, .origin = std::nullopt});  // 512 x 384
  open(piece);
  open_set_opened(1);  // the piece's settings count while it is open
  win::MoveWindow(pgn_test::test_main, 0, 0, 320, 200, 0);
  EXPECT_EQ(fx_defaults(FX_BLINDS_HORIZONTAL).smoothness, 128 - 200 / 10);
  EXPECT_EQ(fx_defaults(FX_BLINDS_VERTICAL).smoothness, 128 - 320 / 10);
  win::MoveWindow(pgn_test::test_main, 0, 0, 0, 0, 0);
  RECT area{};
  wnd_presentation_area(&area);
  ASSERT_EQ(area.left, -1);  // no stored origin
  ASSERT_EQ(area.top, -1);
  ASSERT_EQ(area.right, 511);
  ASSERT_EQ(area.bottom, 383);
  EXPECT_EQ(fx_defaults(FX_BLINDS_HORIZONTAL).smoothness, 128 - 383 / 10);
  EXPECT_EQ(fx_defaults(FX_BLINDS_VERTICAL).smoothness, 128 - 511 / 10);
  open_set_opened(0);
}

// Codes without an effect, and the code without a pending record, copy the
// area at once.
TEST_F(FxTest, CodesWithoutAnEffectCopyTheAreaAtOnce) {
  for (int16_t code : {0, 1, 5, 7, 21, 100, 254}) {
    copies.clear();
    pend(8, 400);
    EXPECT_EQ(run(code), "transition: " + std::to_string(code) + " 0,0,640,480 steps 8 ms 400\n");
    EXPECT_EQ(copies, (std::vector<Copy>{{0, 0, 640, 480}})) << code;
    EXPECT_EQ(fx_pending()->in_use, 0) << code;
  }
  // No record at all: a plain copy of the presentation, whatever the code.
  fx_plugins_term();
  copies.clear();
  EXPECT_EQ(run(10), "transition: 0 0,0,640,480 steps 1 ms 0\n");
  EXPECT_EQ(copies, (std::vector<Copy>{{0, 0, 640, 480}}));
}

TEST_F(FxTest, ThePendingRecordIsUsedWhateverItsInUseWord) {
  pend(0, 0);
  fx_pending()->in_use = 0;
  EXPECT_EQ(run(7), "transition: 7 0,0,640,480 steps 1 ms 0\n");
  pend(-5, 300);
  fx_pending()->in_use = 0;
  EXPECT_EQ(run(7), "transition: 7 0,0,640,480 steps 1 ms 300\n");
}

TEST_F(FxTest, PacingWaitsForEachStepsShareOfTheDuration) {
  // Steps with nothing done between them end on their share exactly.
  uint32_t start = win::GetTickCount();
  std::vector<uint32_t> times;
  for (int step = 1; step <= 4; ++step) {
    ASSERT_EQ(fx_pace(start, 1000, 4, step), 1);
    times.push_back(win::GetTickCount() - start);
  }
  EXPECT_EQ(times, (std::vector<uint32_t>{250, 500, 750, 1000}));
  // Each copy takes 10 ms: from the second step on, the wait leaves twice
  // that for the copy to come; a step already late does not wait.
  start = win::GetTickCount();
  times.clear();
  for (int step = 1; step <= 4; ++step) {
    ASSERT_EQ(fx_pace(start, 1000, 4, step), 1);
    times.push_back(win::GetTickCount() - start);
    win::clock_virtual_advance(10);
  }
  EXPECT_EQ(times, (std::vector<uint32_t>{250, 480, 730, 980}));
  win::clock_virtual_advance(90);
  EXPECT_EQ(fx_pace(start, 1000, 4, 4), 1);
  EXPECT_EQ(win::GetTickCount() - start, 1080u);
  // A zero duration, a step below 1 and a step count of 0 wait for nothing.
  const uint32_t before = win::GetTickCount();
  for (int step = 1; step <= 64; ++step) ASSERT_EQ(fx_pace(before, 0, 64, step), 1);
  EXPECT_EQ(fx_pace(before, 5000, 4, -1), 1);
  EXPECT_EQ(fx_pace(before, 5000, 0, 0), 1);
  EXPECT_LE(win::GetTickCount() - before, 70u);
  // Before the clock reaches the start nothing waits, not even for the last
  // step's share.
  const uint32_t early = win::GetTickCount();
  for (int step = 1; step <= 4; ++step) ASSERT_EQ(fx_pace(early + 1000, 1000, 4, step), 1);
  EXPECT_LE(win::GetTickCount() - early, 1u);  // the clock's own reads
}

TEST_F(FxTest, EscStopsThePacingOnce) {
  win::PostMessage(pgn_test::test_main, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
  const uint32_t start = win::GetTickCount();
  EXPECT_EQ(pgn_test::traced("transition", [&] { EXPECT_EQ(fx_pace(start, 1000, 4, 2), 0); }),
            "transition: esc\n");
  // Taken: the next step goes on, and waits.
  EXPECT_EQ(fx_pace(start, 1000, 4, 1), 1);
  EXPECT_GE(win::GetTickCount() - start, 250u);
  // Another key is no stop.
  win::PostMessage(pgn_test::test_main, win::WM_KEYDOWN, 'A', 0);
  EXPECT_EQ(fx_pace(start, 0, 4, -1), 1);
}

TEST_F(FxTest, CellsSplitTheRectangleByIntegerDivisionAndWaitForTheirTime) {
  const RECT r{3, 5, 3 + 10, 5 + 7};  // 10 x 7 in 3 x 2 cells
  const uint32_t at = win::GetTickCount() + 40;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column)
      fx_copy_cell(window_dc_, memory_dc_, &r, column, row, 3, 2, at);
  EXPECT_GE(win::GetTickCount(), at);
  std::vector<std::string> got;
  for (const Copy& c : copies) got.push_back(rect_text(c));
  EXPECT_EQ(got, (std::vector<std::string>{"3,5 3x3", "6,5 3x3", "9,5 4x3", "3,8 3x4", "6,8 3x4",
                                           "9,8 4x4"}));
  // Outside the grid: nothing, and no wait.
  copies.clear();
  const uint32_t before = win::GetTickCount();
  fx_copy_cell(window_dc_, memory_dc_, &r, 3, 0, 3, 2, before + 1000);
  fx_copy_cell(window_dc_, memory_dc_, &r, 0, -1, 3, 2, before + 1000);
  fx_copy_cell(window_dc_, memory_dc_, &r, 0, 0, 0, 0, before + 1000);
  EXPECT_TRUE(copies.empty());
  EXPECT_LT(win::GetTickCount() - before, 10u);
  // More cells than pixels: the empty ones copy nothing.
  fx_copy_cell(window_dc_, memory_dc_, &r, 0, 0, 20, 1, 0);
  fx_copy_cell(window_dc_, memory_dc_, &r, 1, 0, 20, 1, 0);
  EXPECT_EQ(copies, (std::vector<Copy>{{3, 5, 1, 7}}));
}

TEST_F(FxTest, TwoPluginsOfOneNameLeaveOneRecord) {
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(fx_plugin_add("Ripple", &a, 0), 1);
  EXPECT_EQ(fx_plugin_add("Blur", &b, 4), 1);
  EXPECT_EQ(fx_plugin_add("RIPPLE", &c, 0), 1);
  fx_plugins_sort();
  EXPECT_EQ(fx_plugin_count(), 2);
  EXPECT_EQ(fx_plugin_index("blur"), 1);
  EXPECT_EQ(fx_plugin_index("ripple"), 2);
  EXPECT_EQ(fx_plugin_index("Ripples"), 0);
  EXPECT_EQ(fx_plugin_index(""), 0);
  EXPECT_EQ(fx_plugin_class(2), &a);  // the first one added
  EXPECT_EQ(fx_plugin_class(1), &b);
  EXPECT_EQ(fx_plugin_class(0), nullptr);
  EXPECT_EQ(fx_plugin_class(3), nullptr);
  // A named plug-in runs as 255 + its place; it cannot run yet, so the
  // area is copied.
  pend(4, 100, "ripple");
  EXPECT_EQ(run(255), "transition: 257 0,0,640,480 steps 4 ms 100\n");
  EXPECT_EQ(copies, (std::vector<Copy>{{0, 0, 640, 480}}));
  // The list goes with the host; the thin registry lists none.
  fx_plugins_term();
  EXPECT_EQ(fx_pending(), nullptr);
  EXPECT_EQ(fx_plugin_add("Late", &a, 0), 0);
  ASSERT_EQ(fx_plugins_init(), 0);
  EXPECT_EQ(fx_plugin_count(), 0);
}

// A second start without a stop frees the first one's stored data and
// starts with an empty list and a zeroed record.
TEST_F(FxTest, ASecondStartBeginsAfresh) {
  int a = 0;
  ASSERT_EQ(fx_plugin_add("Ripple", &a, 0), 1);
  fx_plugins_sort();
  fx_report_missing("Swirl");
  pend(4, 100, "Ripple");
  mem_set_reuse(0);  // a freed block goes back at once
  fx_pending()->data = mem_alloc(100, 0);
  ASSERT_NE(fx_pending()->data, nullptr);
  fx_pending()->data_size = 100;
  const uint32_t blocks = win::global_block_count();
  ASSERT_EQ(fx_plugins_init(), 0);
  EXPECT_EQ(win::global_block_count(), blocks - 1);
  const PendingTransition* p = fx_pending();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->in_use, 0);
  EXPECT_EQ(p->data, nullptr);
  EXPECT_EQ(p->data_size, 0);
  EXPECT_EQ(p->steps, 0);
  EXPECT_EQ(p->name[0], 0);
  EXPECT_EQ(fx_plugin_count(), 0);
  EXPECT_EQ(fx_plugin_index("Ripple"), 0);
  // The missing names went too: the same name is reported again.
  pgn_player_resources_register();
  EXPECT_EQ(pgn_test::traced("alert", [] { fx_report_missing("Swirl"); }),
            "alert: box \"Pedagon\": The transition Plux (\"Swirl\") specified by this icon is "
            "not available.\nalert: button 1\n");
  // The lists take records again.
  EXPECT_EQ(fx_plugin_add("Late", &a, 0), 1);
}

TEST_F(FxTest, AMissingPluginIsReportedOnceAndCopiedPlainly) {
  pgn_player_resources_register();
  auto alerts = [&](int16_t code, const char* name, const char* alternative) {
    pend(4, 100, name, alternative);
    std::string lines = pgn_test::traced("alert,transition", [&] {
      const RECT presentation{0, 0, 640, 480};
      fx_run(window_dc_, memory_dc_, &presentation, &presentation, code, 0, 0);
    });
    EXPECT_EQ(fx_pending()->in_use, 0);
    return lines;
  };
  const std::string box = "alert: box \"Pedagon\": The transition Plux (\"";
  EXPECT_EQ(alerts(255, "Ripple", "Ripple Fade"),
            box + "Ripple Fade\") specified by this icon is not available.\nalert: button 1\n" +
                "transition: 0 0,0,640,480 steps 4 ms 100\n");
  EXPECT_EQ(alerts(255, "Ripple", "ripple fade"), "transition: 0 0,0,640,480 steps 4 ms 100\n");
  EXPECT_EQ(alerts(255, "Swirl", ""),
            box + "Swirl\") specified by this icon is not available.\nalert: button 1\n" +
                "transition: 0 0,0,640,480 steps 4 ms 100\n");
  // A name that fills its field whole.
  EXPECT_EQ(alerts(255, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", ""),
            box + "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\") specified by this icon is not " +
                "available.\nalert: button 1\ntransition: 0 0,0,640,480 steps 4 ms 100\n");
  // Another code keeps its effect and reports nothing.
  EXPECT_EQ(alerts(7, "Elsewhere", ""), "transition: 7 0,0,640,480 steps 4 ms 100\n");
  EXPECT_EQ(copies.size(), 5u);
}

// The erase callback of the update pass runs the transition over the
// uncovered area from the composite buffer to the window.
RECT pass_presentation{};
void erase_with_transition(RectList list, win::HDC source, win::HDC target,
                           const RECT* presentation) {
  RECT bounds{};
  rlist_bounds(list, &bounds);
  pass_presentation = presentation ? *presentation : RECT{};
  fx_run(target, source, &bounds, presentation, FX_WIPE_RIGHT, 0, 0);
}

TEST_F(FxTest, TheUpdatePassRunsATransitionFromItsEraseCallback) {
  win::HBRUSH red = win::CreateSolidBrush(0x0000FF);
  RECT all{0, 0, 640, 480};
  win::FillRect(memory_dc_, &all, red);
  win::DeleteObject(red);
  dobj_reset();
  screen_reset();
  screen_set_window(pgn_test::test_main);
  dobj_set_erase_callback(erase_with_transition);
  pend(5, 0);
  RectList update = rlist_add(RECT{20, 30, 60, 50}, 0);
  const std::string lines = pgn_test::traced("transition", [&] {
    update =
        dobj_update_mode(dobj_presentation_list(), DRAWMODE_DIRECT, update, memory_dc_, window_dc_);
  });
  EXPECT_EQ(lines, "transition: 10 0,0,640,480 steps 5 ms 0\n");
  EXPECT_EQ(pass_presentation.left, 0);
  EXPECT_EQ(pass_presentation.top, 0);
  EXPECT_EQ(pass_presentation.right, 640);
  EXPECT_EQ(pass_presentation.bottom, 480);
  EXPECT_EQ(fx_pending()->in_use, 0);
  // Every pixel of the presentation came from the buffer.
  ASSERT_FALSE(copies.empty());
  for (int y : {0, 240, 479})
    for (int x : {0, 320, 639})
      EXPECT_EQ(win::GetPixel(window_dc_, x, y), 0x0000FFu) << x << "," << y;
}

// Esc in the middle of an effect: the rest of the area at once.
TEST_F(FxTest, EscMidEffectCopiesTheRestAtOnce) {
  esc_after = 3;
  pend(10, 1000);
  const RECT update{0, 0, 100, 50};
  const uint32_t before = win::GetTickCount();
  const std::string lines = pgn_test::traced(
      "transition", [&] { fx_run(window_dc_, memory_dc_, &update, &update, FX_WIPE_RIGHT, 0, 0); });
  EXPECT_EQ(lines, "transition: 10 0,0,100,50 steps 10 ms 1000\ntransition: esc\n");
  // Three bands of 10 on their time, then the whole area, with no more wait.
  EXPECT_EQ(copies,
            (std::vector<Copy>{{0, 0, 10, 50}, {10, 0, 10, 50}, {20, 0, 10, 50}, {0, 0, 100, 50}}));
  EXPECT_LT(win::GetTickCount() - before, 400u);
}

// A zero duration: every step, with no wait on the virtual clock (the time
// that passes is the clock's own reads); the same over a second keeps to it.
TEST_F(FxTest, AZeroDurationWaitsForNothing) {
  for (int16_t code :
       {FX_SPIRAL, FX_WIPE_UP, FX_BOX_OUT, FX_DOORS_OPEN, FX_DISSOLVE, FX_PATTERN_DISSOLVE}) {
    size_t count = 0;
    for (int32_t duration : {0, 1000}) {
      copies.clear();
      pend(32, duration);
      const RECT update{0, 0, 101, 77};
      const uint32_t before = win::GetTickCount();
      fx_run(window_dc_, memory_dc_, &update, &update, code, 0, 0);
      const uint32_t elapsed = win::GetTickCount() - before;
      if (duration == 0) {
        count = copies.size();
        EXPECT_GT(count, 1u) << code;
        // No wait: only the clock's own reads move it, at most four a copy.
        EXPECT_LE(elapsed * win::kClockReadsPerQuantum, 4 * count) << code;
      } else {
        EXPECT_EQ(copies.size(), count) << code;
        EXPECT_GE(elapsed, 950u) << code;
        EXPECT_LE(elapsed, 1400u) << code;
      }
    }
  }
}

}  // namespace
