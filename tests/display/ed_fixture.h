// What the editor tests share: a headless screen with a presentation
// window, the bundled test font as the only installed face, a style table
// of the test font read into file 1, and editors made with a given text and
// runs.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mem/mem.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/screen.h"
#include "display/txtstyle.h"
#include "resources/player_resources.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace pgn_test {

// The styles of the fixture's table (file 1). Every style names the test
// font ("Arial", shown by Liberation Sans) at 12 points (16 pixels: ascent
// 14, descent 3, leading 1) unless said otherwise.
enum EdStyle : int16_t {
  ED_STYLE_PLAIN = 1,
  ED_STYLE_DEFAULT = 2,  // a new editor's run; as plain
  ED_STYLE_BOLD = 3,
  ED_STYLE_LARGE = 4,        // 18 points: 24 pixels, ascent 22, descent 5, leading 1
  ED_STYLE_SUPERSCRIPT = 5,  // raised
  ED_STYLE_SUBSCRIPT = 6,    // lowered
  ED_STYLE_TABS = 7,         // tab stops: left at 72, decimal at 144, left at 216
  ED_STYLE_CENTER = 8,
  ED_STYLE_RIGHT = 9,
  ED_STYLE_JUSTIFY = 10,
  ED_STYLE_HOT = 11,       // hot text, blue
  ED_STYLE_INDENTED = 12,  // left margin 10, right margin 20, first-line indent 15
  ED_STYLE_COUNT = 12,
};

inline constexpr uint32_t kEdHotColour = 0x00FF0000;  // RGB as stored: blue

// The fixture's style table as a piece stores it.
inline pk::StyleTable ed_test_styles() {
  pk::StyleTable t;
  t.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
  t.records.fonts = {pk::win_font(12), pk::win_font(18)};
  const auto style = [](uint16_t number, uint32_t flags = 0) {
    pk::StoredStyle s;
    s.number = number;
    s.flags = flags | TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE | TXTSTYLE_COLOR;
    s.font_name = 1;
    s.font_record = 1;
    return s;
  };
  pk::StoredStyle bold = style(ED_STYLE_BOLD, TXTSTYLE_BOLD);
  bold.face = TXTSTYLE_BOLD;
  pk::StoredStyle large = style(ED_STYLE_LARGE);
  large.font_record = 2;
  pk::StoredStyle super = style(ED_STYLE_SUPERSCRIPT, TXTSTYLE_SUPERSCRIPT);
  super.face = TXTSTYLE_SUPERSCRIPT;
  pk::StoredStyle sub = style(ED_STYLE_SUBSCRIPT, TXTSTYLE_SUBSCRIPT);
  sub.face = TXTSTYLE_SUBSCRIPT;
  pk::StoredStyle tabs = style(ED_STYLE_TABS, TXTSTYLE_TABS);
  tabs.tabs = {72, -144, 216};
  const auto aligned = [&](uint16_t number, int16_t alignment) {
    pk::StoredStyle s = style(number, TXTSTYLE_ALIGNMENT);
    s.alignment = alignment;
    return s;
  };
  pk::StoredStyle hot = style(ED_STYLE_HOT, TXTSTYLE_HOT);
  hot.colour = kEdHotColour;
  pk::StoredStyle indented =
      style(ED_STYLE_INDENTED, TXTSTYLE_LEFT_MARGIN | TXTSTYLE_RIGHT_MARGIN | TXTSTYLE_INDENT);
  indented.left_margin = 10;
  indented.right_margin = 20;
  indented.indent = 15;
  t.styles = {style(ED_STYLE_PLAIN),
              style(ED_STYLE_DEFAULT),
              bold,
              large,
              super,
              sub,
              tabs,
              aligned(ED_STYLE_CENTER, TXTSTYLE_ALIGN_CENTER),
              aligned(ED_STYLE_RIGHT, TXTSTYLE_ALIGN_RIGHT),
              aligned(ED_STYLE_JUSTIFY, TXTSTYLE_ALIGN_JUSTIFY),
              hot,
              indented};
  return t;
}

// A run as the tests give it.
struct EdRunSpec {
  int16_t start;
  int16_t style;
  int16_t flags = 0;
};

// Frees an editor the fixture made.
struct EdTestFree {
  void operator()(TextEdit* ed) const { ed_free(ed); }
};
using EdPtr = std::unique_ptr<TextEdit, EdTestFree>;

class EdTest : public ::testing::Test {
 protected:
  static constexpr win::RECT kView = {10, 20, 310, ED_NO_HEIGHT};
  static constexpr win::RECT kFrame = {10, 20, 310, 220};

  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  void start(int bits_per_pixel = 32, int width = 640, int height = 480) {
    blocks_before_ = win::global_block_count();
    host_ = std::make_unique<win::UserTestHost>("", width, height, bits_per_pixel);
    win::gdi_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(txtstyle_init(), 1);
    pk::Bytes table = pk::style_table(pk::Order::little, ed_test_styles());
    ASSERT_EQ(txtstyle_read(1, table.data(), static_cast<int32_t>(table.size())), 0);
    win::WNDCLASS wc{};
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "EdTest";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    window_ = win::CreateWindowEx(0, "EdTest", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, width,
                                  height, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    win::ValidateRect(window_, nullptr);
    screen_reset();
    screen_set_window(window_);
    screen_dc_ = win::GetDC(0);
  }
  void stop() {
    if (screen_dc_) win::ReleaseDC(0, screen_dc_);
    screen_dc_ = 0;
    screen_reset();
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    EXPECT_EQ(win::global_block_count(), blocks_before_) << "every block given back";
  }

  static win::LRESULT window_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp,
                                  win::LPARAM lp) {
    return win::DefWindowProc(hwnd, message, wp, lp);
  }

  // An editor of file 1 over `view` (the frame: `frame`, else the view with
  // a height of 200) holding `text` in `runs`, its layout not yet made.
  EdPtr make(std::string_view text, const std::vector<EdRunSpec>& runs = {{0, ED_STYLE_DEFAULT}},
             const win::RECT& view = kView, const win::RECT* frame = nullptr) {
    win::RECT f = view;
    f.bottom = static_cast<int16_t>(view.top + 200);
    if (frame) f = *frame;
    EdPtr ed(ed_new(&view, &f, 1, window_));
    if (ed) fill(ed.get(), text, runs);
    return ed;
  }

  // Replaces the editor's text and runs directly, with one line at the
  // view's top left and the layout to be made again; the selection is at 0.
  static void fill(TextEdit* ed, std::string_view text, const std::vector<EdRunSpec>& runs) {
    const auto length = static_cast<int16_t>(text.size());
    ed->text = grow(ed->text, length + 1);
    std::memcpy(ed->text, text.data(), text.size());
    ed->text[length] = 0;
    ed->text_length = length;
    const auto count = static_cast<int16_t>(runs.empty() ? 1 : runs.size());
    ed->runs = grow(ed->runs, (count + 1) * static_cast<int32_t>(sizeof(TextRun)));
    auto* r = reinterpret_cast<TextRun*>(ed->runs);
    for (int16_t i = 0; i < count; ++i) {
      const EdRunSpec spec = runs.empty() ? EdRunSpec{0, ED_STYLE_DEFAULT} : runs[i];
      r[i] = TextRun{.start = spec.start, .shift = 0, .style = spec.style, .flags = spec.flags};
    }
    ed->run_count = count;
    ed->lines = grow(ed->lines, 2 * static_cast<int32_t>(sizeof(TextLine)));
    auto* l = reinterpret_cast<TextLine*>(ed->lines);
    l[0] = TextLine{.start = 0,
                    .top = static_cast<int16_t>(ed->view_rect.top),
                    .left = static_cast<int16_t>(ed->view_rect.left),
                    .baseline = static_cast<int16_t>(ed->view_rect.top)};
    l[1] = TextLine{.start = length,
                    .top = static_cast<int16_t>(ed->view_rect.top),
                    .left = static_cast<int16_t>(ed->view_rect.left),
                    .baseline = static_cast<int16_t>(ed->view_rect.top)};
    ed->line_count = 1;
    ed->sel_start = ed->sel_end = 0;
    ed->layout_state = ED_LAYOUT_ALL;
    // Published as a lock would; harmless unlocked, and a first lock
    // publishes them again.
    ed->text_ptr = reinterpret_cast<char*>(ed->text);
    ed->runs_ptr = r;
    ed->lines_ptr = l;
    ed->spans_ptr = reinterpret_cast<TextSpan*>(ed->spans);
  }

  // The line table with its closing entry.
  static std::vector<TextLine> lines_of(const TextEdit* ed) {
    const auto* l = reinterpret_cast<const TextLine*>(ed->lines);
    return l ? std::vector<TextLine>(l, l + ed->line_count + 1) : std::vector<TextLine>{};
  }
  static std::vector<TextRun> runs_of(const TextEdit* ed) {
    const auto* r = reinterpret_cast<const TextRun*>(ed->runs);
    return r ? std::vector<TextRun>(r, r + ed->run_count) : std::vector<TextRun>{};
  }
  // The runs without their baseline shifts, which the layout sets.
  struct RunShape {
    int16_t start, style, flags;
    bool operator==(const RunShape&) const = default;
  };
  static std::vector<RunShape> shape_of(const TextEdit* ed) {
    std::vector<RunShape> out;
    for (const TextRun& r : runs_of(ed)) out.push_back({r.start, r.style, r.flags});
    return out;
  }
  static std::string text_of(const TextEdit* ed) {
    return ed->text ? std::string(reinterpret_cast<const char*>(ed->text), ed->text_length)
                    : std::string();
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  win::HWND window_ = 0;
  win::HDC screen_dc_ = 0;
  uint32_t blocks_before_ = 0;

 private:
  static MemBlockRef grow(MemBlockRef block, int32_t bytes) {
    if (block && mem_size(block) >= bytes) return block;
    MemBlockRef moved = block ? mem_realloc(block, bytes, MEM_MOVABLE | MEM_ZEROINIT)
                              : mem_alloc(bytes, MEM_MOVABLE | MEM_ZEROINIT);
    EXPECT_NE(moved, nullptr);
    return moved;
  }
};

}  // namespace pgn_test
