// The built-in transition effects: the copies each makes (recorded at the
// copy seam) cover the rectangle exactly once, in each effect's order and
// parts; the random dissolve's register; the pattern dissolve's brushes;
// Esc; the duration kept; frames of a wipe and a dissolve on the virtual
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/fx.h"
#include "display/fx_private.h"
#include "engine/services.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

struct Copy {
  int x, y, w, h;
  win::DWORD rop;
  bool operator==(const Copy&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Copy& c) {
  return os << "{" << c.x << "," << c.y << "," << c.w << "," << c.h << " rop " << std::hex << c.rop
            << std::dec << "}";
}

// What the seam saw; `then` runs after each copy is recorded (and made,
// when `forward` is set).
struct Recorder {
  std::vector<Copy> copies;
  win::HDC target = 0, source = 0;
  bool foreign = false;  // a copy between other contexts or places
  bool forward = false;
  std::function<void()> before, then;
  std::vector<uint32_t> times;  // the virtual clock at each copy
};
Recorder* recorder = nullptr;

win::BOOL record(win::HDC target, int x, int y, int w, int h, win::HDC source, int sx, int sy,
                 win::DWORD rop) {
  Recorder& r = *recorder;
  if (r.before) r.before();
  r.times.push_back(win::clock_now_uncounted());
  if (target != r.target || source != r.source || sx != x || sy != y) r.foreign = true;
  r.copies.push_back(Copy{x, y, w, h, rop});
  win::BOOL done = r.forward ? win::BitBlt(target, x, y, w, h, source, sx, sy, rop) : win::TRUE;
  if (r.then) r.then();
  return done;
}

win::RECT rect_of(int x, int y, int w, int h) {
  return win::RECT{.left = static_cast<int16_t>(x),
                   .top = static_cast<int16_t>(y),
                   .right = static_cast<int16_t>(x + w),
                   .bottom = static_cast<int16_t>(y + h)};
}

constexpr win::COLORREF kNavy = win::RGB(0, 0, 128), kYellow = win::RGB(255, 255, 0),
                        kRed = win::RGB(255, 0, 0), kWhite = win::RGB(255, 255, 255);

class FxEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 8);
    win::gdi_attach();
    screen_ = win::GetDC(0);
    source_ = win::CreateCompatibleDC(screen_);
    bitmap_ = win::CreateCompatibleBitmap(screen_, 640, 480);
    old_bitmap_ = win::SelectObject(source_, bitmap_);
    rec_.target = screen_;
    rec_.source = source_;
    recorder = &rec_;
    fx_set_blit(record);
  }
  void TearDown() override {
    fx_set_blit(nullptr);
    recorder = nullptr;
    win::SelectObject(source_, old_bitmap_);
    win::DeleteObject(bitmap_);
    win::DeleteDC(source_);
    win::ReleaseDC(0, screen_);
    win::gdi_detach();
    host_.reset();
  }

  int16_t run(int16_t code, const win::RECT& r, int32_t steps, int32_t duration = 0) {
    return fx_effect(code, screen_, source_, &r, steps, duration);
  }

  // Pixels of r copied 0 times, more than once, and pixels copied outside r.
  struct Coverage {
    int missing = 0, twice = 0, outside = 0;
  };
  Coverage coverage(const win::RECT& r) const {
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<int> count(static_cast<size_t>(w * h), 0);
    Coverage c;
    for (const Copy& copy : rec_.copies)
      for (int y = copy.y; y < copy.y + copy.h; ++y)
        for (int x = copy.x; x < copy.x + copy.w; ++x) {
          if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
            ++c.outside;
          else
            ++count[static_cast<size_t>((y - r.top) * w + (x - r.left))];
        }
    for (int n : count) {
      if (n == 0) ++c.missing;
      if (n > 1) ++c.twice;
    }
    return c;
  }

  void fill(win::HDC dc, int x, int y, int w, int h, win::COLORREF colour) {
    win::HBRUSH brush = win::CreateSolidBrush(colour);
    const win::RECT r = rect_of(x, y, w, h);
    win::FillRect(dc, &r, brush);
    win::DeleteObject(brush);
  }
  // The old picture on the screen, the new one in the source: both with
  // detail that shows where a part was cut.
  void scene() {
    fill(screen_, 0, 0, 640, 480, kNavy);
    for (int x = 0; x < 640; x += 16) fill(screen_, x, 0, 2, 480, kWhite);
    fill(source_, 0, 0, 640, 480, kYellow);
    for (int y = 0; y < 480; y += 12) fill(source_, 0, y, 640, 3, kRed);
    for (int x = 0; x < 640; x += 20) fill(source_, x, 0, 1, 480, kRed);
  }
  bool same_as_source(int x, int y) {
    return win::GetPixel(screen_, x, y) == win::GetPixel(source_, x, y);
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC screen_ = 0, source_ = 0;
  win::HBITMAP bitmap_ = 0;
  win::HGDIOBJ old_bitmap_ = 0;
  Recorder rec_;
};

constexpr int16_t kCopyingCodes[] = {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

TEST_F(FxEffectsTest, EveryEffectCopiesEachPixelOfTheRectangleOnce) {
  struct Size {
    int w, h, n;
  };
  const Size sizes[] = {{1, 1, 1},    {5, 3, 1},    {7, 7, 2},     {13, 9, 3},   {31, 17, 5},
                        {17, 31, 6},  {30, 10, 3},  {11, 11, 4},   {64, 48, 64}, {101, 37, 128},
                        {9, 40, 127}, {3, 100, 16}, {200, 3, 100}, {10, 10, 3}};
  for (int16_t code : kCopyingCodes)
    for (const Size& s : sizes) {
      rec_.copies.clear();
      const win::RECT r = rect_of(11, 7, s.w, s.h);
      ASSERT_EQ(run(code, r, s.n), 1) << code;
      const Coverage c = coverage(r);
      EXPECT_EQ(c.missing, 0) << "code " << code << " " << s.w << "x" << s.h << " n " << s.n;
      EXPECT_EQ(c.twice, 0) << "code " << code << " " << s.w << "x" << s.h << " n " << s.n;
      EXPECT_EQ(c.outside, 0) << "code " << code << " " << s.w << "x" << s.h << " n " << s.n;
      for (const Copy& copy : rec_.copies) EXPECT_EQ(copy.rop, win::SRCCOPY) << code;
    }
  EXPECT_FALSE(rec_.foreign);
}

TEST_F(FxEffectsTest, OneStepCopiesTheWholeAreaAtOnce) {
  const win::RECT r = rect_of(10, 20, 40, 25);
  for (int16_t code : {8, 9, 10, 11, 12, 13, 16, 17}) {
    rec_.copies.clear();
    ASSERT_EQ(run(code, r, 1), 1);
    EXPECT_EQ(rec_.copies, (std::vector<Copy>{{10, 20, 40, 25, win::SRCCOPY}})) << code;
  }
}

TEST_F(FxEffectsTest, EachEffectStartsWhereItShould) {
  // 40 x 25 at (10, 20) in 5 steps: bands and frames of 5 rows, 8 columns.
  struct Case {
    int16_t code;
    Copy first, second;
  };
  constexpr win::DWORD C = win::SRCCOPY;
  const Case cases[] = {
      {8, {10, 40, 40, 5, C}, {10, 35, 40, 5, C}},   // from the bottom up
      {9, {10, 20, 40, 5, C}, {10, 25, 40, 5, C}},   // from the top down
      {10, {10, 20, 8, 25, C}, {18, 20, 8, 25, C}},  // from the left
      {11, {42, 20, 8, 25, C}, {34, 20, 8, 25, C}},  // from the right
      {12, {10, 20, 40, 5, C}, {45, 25, 5, 15, C}},  // the outer frame: top, right...
      {13, {20, 30, 20, 5, C}, {15, 25, 30, 5, C}},  // the centre band, then its frame
      {14, {10, 20, 40, 1, C}, {10, 25, 40, 1, C}},  // every 5th row
      {15, {10, 20, 1, 25, C}, {18, 20, 1, 25, C}},  // every 8th column
      {16, {10, 20, 8, 25, C}, {42, 20, 8, 25, C}},  // both edges
      {17, {26, 20, 8, 25, C}, {18, 20, 8, 25, C}},  // the middle, then the pairs
  };
  for (const Case& c : cases) {
    rec_.copies.clear();
    ASSERT_EQ(run(c.code, rect_of(10, 20, 40, 25), 5), 1);
    ASSERT_GE(rec_.copies.size(), 2u) << c.code;
    EXPECT_EQ(rec_.copies[0], c.first) << c.code;
    EXPECT_EQ(rec_.copies[1], c.second) << c.code;
  }
  // The box's first frame whole: top, right, bottom, left.
  rec_.copies.clear();
  run(12, rect_of(10, 20, 40, 25), 5);
  ASSERT_GE(rec_.copies.size(), 4u);
  EXPECT_EQ(std::vector<Copy>(rec_.copies.begin(), rec_.copies.begin() + 4),
            (std::vector<Copy>{
                {10, 20, 40, 5, C}, {45, 25, 5, 15, C}, {10, 40, 40, 5, C}, {10, 25, 5, 15, C}}));
}

TEST_F(FxEffectsTest, TheSpiralRunsClockwiseFromTheTopLeftInwards) {
  rec_.copies.clear();
  ASSERT_EQ(run(6, rect_of(0, 0, 40, 40), 4), 1);
  std::vector<std::pair<int, int>> cells;
  for (const Copy& c : rec_.copies) cells.emplace_back(c.x / 10, c.y / 10);
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 0},
                                                     {1, 0},
                                                     {2, 0},
                                                     {3, 0},
                                                     {3, 1},
                                                     {3, 2},
                                                     {3, 3},
                                                     {2, 3},
                                                     {1, 3},
                                                     {0, 3},
                                                     {0, 2},
                                                     {0, 1},
                                                     {1, 1},
                                                     {2, 1},
                                                     {2, 2},
                                                     {1, 2}}));
  // The shorter side gets n x 30 / 60 = 2 cells; a ring of two rows.
  rec_.copies.clear();
  ASSERT_EQ(run(6, rect_of(0, 0, 60, 30), 4), 1);
  cells.clear();
  for (const Copy& c : rec_.copies) cells.emplace_back(c.x / 15, c.y / 15);
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{
                       {0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}));
  for (const Copy& c : rec_.copies) EXPECT_EQ(c.w * 100 + c.h, 1515);
}

TEST_F(FxEffectsTest, TheRegisterRunsThroughEveryNonZeroValueOnce) {
  const uint32_t masks[] = {0xC, 0x30, 0xB8, 0x240, 0xCA0, 0x3500};
  for (int e = 2; e <= 7; ++e) {
    const uint32_t mask = fx_shift_mask(2 * e);
    EXPECT_EQ(mask, masks[e - 2]) << e;
    const uint32_t period = (1u << (2 * e)) - 1;
    std::vector<bool> seen(period + 1, false);
    uint32_t x = 1, steps = 0;
    do {
      ASSERT_LE(x, period) << e;
      ASSERT_FALSE(seen[x]) << "e " << e << " value " << x;
      seen[x] = true;
      x = fx_shift_next(x, mask);
      ++steps;
    } while (x != 1 && steps <= period);
    EXPECT_EQ(steps, period) << e;
  }
  EXPECT_EQ(fx_shift_mask(0), 0u);
  EXPECT_EQ(fx_shift_mask(33), 0u);
  EXPECT_EQ(fx_shift_mask(32), 163u << 24);
}

TEST_F(FxEffectsTest, TheDissolveCopiesCellsInTheRegistersOrderAndTheFirstCellLast) {
  // 80 x 40 in 8 steps: e = 3, an 8 x 4 grid of 10 x 10 cells, 6 bits.
  ex_srand(77);
  const uint32_t first = 1 + static_cast<uint32_t>(ex_rand()) % 63;
  ex_srand(77);
  ASSERT_EQ(run(18, rect_of(0, 0, 80, 40), 8), 1);
  ASSERT_EQ(rec_.copies.size(), 32u);
  std::vector<uint32_t> values;
  for (const Copy& c : rec_.copies) {
    EXPECT_EQ(c.w * 100 + c.h, 1010);
    values.push_back(static_cast<uint32_t>(c.x / 10) << 3 | static_cast<uint32_t>(c.y / 10));
  }
  EXPECT_EQ(values.back(), 0u);
  // The register's run from the random start, cells outside the grid (rows
  // 4-7) left out.
  std::vector<uint32_t> expected;
  uint32_t x = first;
  do {
    if ((x & 7) < 4) expected.push_back(x);
    x = fx_shift_next(x, fx_shift_mask(6));
  } while (x != first);
  expected.push_back(0);
  EXPECT_EQ(values, expected);
  // The full screen in 64 steps: a 64 x 48 grid of 10 x 10 cells.
  rec_.copies.clear();
  ASSERT_EQ(run(18, rect_of(0, 0, 640, 480), 64), 1);
  EXPECT_EQ(rec_.copies.size(), 3072u);
  EXPECT_EQ(coverage(rect_of(0, 0, 640, 480)).missing, 0);
  for (const Copy& c : rec_.copies) ASSERT_EQ(c.w * 100 + c.h, 1010);
  // Counts above 128 build the grids of 128.
  rec_.copies.clear();
  ASSERT_EQ(run(18, rect_of(0, 0, 256, 128), 5000), 1);
  EXPECT_EQ(rec_.copies.size(), 128u * 64u);
  rec_.copies.clear();
  ASSERT_EQ(run(6, rect_of(0, 0, 256, 128), 5000), 1);
  EXPECT_EQ(rec_.copies.size(), 128u * 64u);
  // Codes 18 and 19 are one effect.
  rec_.copies.clear();
  ex_srand(77);
  ASSERT_EQ(run(19, rect_of(0, 0, 80, 40), 8), 1);
  ASSERT_EQ(rec_.copies.size(), 32u);
  EXPECT_EQ(static_cast<uint32_t>(rec_.copies[0].x / 10) << 3 |
                static_cast<uint32_t>(rec_.copies[0].y / 10),
            expected[0]);
}

TEST_F(FxEffectsTest, ThePatternDissolveLetsMoreOfTheSourceThroughEachStep) {
  scene();
  rec_.forward = true;
  std::vector<int> through;
  std::string first_rows;  // after the first step, '#' where the source came through
  const win::RECT r = rect_of(40, 40, 64, 48);
  rec_.then = [&] {
    if (through.empty())
      for (int y = r.top; y < r.top + 2; ++y)
        for (int x = r.left; x < r.left + 8; ++x) first_rows += same_as_source(x, y) ? '#' : '.';
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += same_as_source(x, y);
    through.push_back(n);
  };
  win::SetTextColor(screen_, kRed);
  win::SetBkColor(screen_, kNavy);
  ASSERT_EQ(run(20, r, 77), 1);
  ASSERT_EQ(rec_.copies.size(), 4u);
  for (const Copy& c : rec_.copies) EXPECT_EQ(c, (Copy{40, 40, 64, 48, 0xCA0749}));
  // A quarter, a half, three quarters, all of the 64 x 48 pixels (the old
  // picture's pixels that match the new one's aside: none here, navy and
  // white against yellow and red).
  EXPECT_EQ(through, (std::vector<int>{768, 1536, 2304, 3072}));
  // The set bits of the first brush, aligned on the context's origin: every
  // other pixel of every other row.
  EXPECT_EQ(first_rows, "#.#.#.#.........");
  // The context's colours are put back.
  EXPECT_EQ(win::GetTextColor(screen_), kRed);
  EXPECT_EQ(win::GetBkColor(screen_), kNavy);
}

TEST_F(FxEffectsTest, OtherCodesAndEmptyRectanglesCopyNothing) {
  for (int16_t code : {0, 1, 5, 7, 21, 100, 254, 255, 300, -1}) {
    EXPECT_EQ(run(code, rect_of(0, 0, 40, 40), 10), 0) << code;
  }
  for (int16_t code : kCopyingCodes) {
    EXPECT_EQ(run(code, rect_of(10, 10, 0, 40), 10), 1) << code;
    EXPECT_EQ(run(code, win::RECT{.left = 10, .top = 10, .right = 5, .bottom = 40}, 10), 1);
  }
  EXPECT_EQ(run(20, rect_of(10, 10, 30, 0), 10), 1);
  EXPECT_TRUE(rec_.copies.empty());
}

TEST_F(FxEffectsTest, EscStopsAnEffectAfterTheStepItCameIn) {
  win::WNDCLASS wc{};
  wc.lpfnWndProc = win::DefWindowProc;
  wc.lpszClassName = "FxEscTest";
  win::RegisterClass(&wc);
  const win::HWND window = win::CreateWindow("FxEscTest", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0,
                                             100, 100, 0, 0, 0, nullptr);
  // 64 x 48 in 16 steps; Esc arrives with the first copy. What the first
  // step copies is all there is.
  struct Case {
    int16_t code;
    size_t copies;
  };
  const Case cases[] = {
      {6, 52},                                        // the outer ring of a 16 x 12 grid
      {8, 1},   {9, 1},   {10, 1}, {11, 1}, {12, 4},  // the outer frame's four strips
      {13, 1},  {14, 16},                             // every 3rd row
      {15, 16},                                       // every 4th column
      {16, 2},  {17, 2},                              // the middle is empty: the first pair
      {18, 1},  {19, 1},  {20, 1},
  };
  const win::RECT r = rect_of(0, 0, 64, 48);
  for (const Case& c : cases) {
    rec_.copies.clear();
    bool posted = false;
    rec_.then = [&] {
      if (!posted) win::PostMessage(window, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
      posted = true;
    };
    EXPECT_EQ(run(c.code, r, 16, 500), 0) << c.code;
    EXPECT_EQ(rec_.copies.size(), c.copies) << c.code;
    win::MSG msg;
    EXPECT_FALSE(win::PeekMessage(&msg, 0, win::WM_KEYDOWN, win::WM_KEYDOWN, win::PM_NOREMOVE));
  }
  // One step: Esc before it stops the effect before its only copy.
  rec_.then = nullptr;
  for (int16_t code : {10, 12, 16, 17}) {
    rec_.copies.clear();
    win::PostMessage(window, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
    EXPECT_EQ(run(code, r, 1, 500), 0) << code;
    EXPECT_TRUE(rec_.copies.empty()) << code;
  }
  win::DestroyWindow(window);
}

TEST_F(FxEffectsTest, AnEffectKeepsToItsDuration) {
  // The last part of each comes at the end of the duration, also where the
  // parts outnumber the steps (box and door sizes that leave a part over) or
  // fall short of them (a box whose frame reaches the edge early), for doors
  // opening in one step and for a grid of 64 steps. Without a duration
  // nothing waits: the clock moves only by its reads.
  struct Case {
    int16_t code;
    int w, h, n;
  };
  const Case cases[] = {{6, 64, 48, 16},  {10, 40, 25, 5},  {12, 16, 16, 5},   {13, 11, 11, 4},
                        {13, 10, 51, 84}, {14, 40, 25, 5},  {16, 50, 10, 5},   {17, 50, 10, 5},
                        {17, 50, 10, 1},  {18, 64, 48, 16}, {18, 128, 96, 64}, {20, 40, 40, 100}};
  for (const Case& c : cases)
    for (int32_t duration : {0, 800}) {
      rec_.copies.clear();
      rec_.times.clear();
      const uint32_t start = win::clock_now_uncounted();
      ASSERT_EQ(run(c.code, rect_of(5, 5, c.w, c.h), c.n, duration), 1);
      const int32_t elapsed = static_cast<int32_t>(win::clock_now_uncounted() - start);
      ASSERT_FALSE(rec_.times.empty());
      const int32_t last = static_cast<int32_t>(rec_.times.back() - start);
      if (duration == 0) {
        EXPECT_LE(elapsed,
                  static_cast<int32_t>(rec_.copies.size() / win::kClockReadsPerQuantum) + 1)
            << c.code << " n " << c.n;
      } else {
        EXPECT_GE(last, duration - 8) << c.code << " n " << c.n;
        EXPECT_LE(last, duration + 2) << c.code << " n " << c.n;
      }
    }
}

// The frame the screen shows when the virtual clock reaches `at` ms into
// the effect, against the golden picture.
class FxFramesTest : public FxEffectsTest {
 protected:
  void frame_at(int16_t code, int32_t steps, uint32_t at, const std::string& name) {
    scene();
    rec_.forward = true;
    const uint32_t start = win::clock_now_uncounted();
    std::optional<pgn_test::ScreenshotComparison> seen;
    rec_.before = [&] {
      if (!seen && win::clock_now_uncounted() - start >= at)
        seen = pgn_test::compare_screenshot(host_->screen, 0, 0, 200, 140,
                                            std::string(PGN_DISPLAY_GOLDEN) + "/" + name + ".png",
                                            PGN_DISPLAY_OUT);
    };
    ASSERT_EQ(run(code, rect_of(20, 20, 160, 100), steps, 1000), 1);
    ASSERT_TRUE(seen.has_value()) << name;
    EXPECT_TRUE(seen->ok()) << seen->message;
    // And all of it at the end.
    for (int y = 20; y < 120; y += 7)
      for (int x = 20; x < 180; x += 3) ASSERT_TRUE(same_as_source(x, y)) << x << "," << y;
  }
};

TEST_F(FxFramesTest, AWipeFromTheLeftHalfWay) { frame_at(10, 16, 500, "fx_wipe_500ms"); }

TEST_F(FxFramesTest, ADissolveHalfWay) {
  ex_srand(1);
  frame_at(18, 32, 500, "fx_dissolve_500ms");
}

}  // namespace
