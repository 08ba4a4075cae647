// Drawing buttons: the layout of graphic, label and text rectangles for
// each kind of style, the state a window's flags map to, the painters'
// colours, and buttons drawn from the built-in table and from a piece's
// picture strip, with the label colours of each look.
#include "display/btn_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/files/context.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/color.h"
#include "display/font.h"
#include "display/pig_draw.h"
#include "display/sym.h"
#include "display/txtstyle.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/user/testhost.h"

namespace {

using win::POINT;
using win::RECT;

// Rectangles are compared as this text, so a failed expectation prints both sets of corners.
std::string str(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Takes int so that a test can pass sums and halves without casts. The fields hold 16 bits, so a
// coordinate outside -32768 to 32767 would not survive the narrowing.
RECT rect(int l, int t, int r, int b) {
  return RECT{.left = static_cast<int16_t>(l),
              .top = static_cast<int16_t>(t),
              .right = static_cast<int16_t>(r),
              .bottom = static_cast<int16_t>(b)};
}

// The text styles of file 1: 1 plain, 2 red, 3 underlined.
constexpr int16_t kPlain = 1, kRed = 2, kUnderlined = 3;
// A COLORREF holds blue, green and red from the high byte down, so the low byte alone is red.
constexpr uint32_t kRedColour = 0x0000FF;

// Each style refers to font name 1 and font record 1, the single entries of their lists, so the
// three differ in colour and underline but never in measure. A width measured with the plain style
// therefore holds for the red and underlined labels too.
pk::StyleTable label_styles() {
  pk::StyleTable t;
  t.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
  t.records.fonts = {pk::win_font(12)};
  const auto style = [](uint16_t number) {
    pk::StoredStyle s;
    s.number = number;
    s.flags = TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE | TXTSTYLE_COLOR;
    s.font_name = 1;
    s.font_record = 1;
    return s;
  };
  pk::StoredStyle red = style(kRed);
  red.colour = kRedColour;
  pk::StoredStyle underlined = style(kUnderlined);
  // The underline bit goes into flags and face alike. The |= keeps the name, size and colour bits
  // already in flags, while face has had nothing put in it before.
  underlined.flags |= TXTSTYLE_UNDERLINE;
  underlined.face = TXTSTYLE_UNDERLINE;
  t.styles = {style(kPlain), red, underlined};
  return t;
}

// A style of the given flags, kind and size with every part of state 0
// its own and the others borrowed.
ButtonStyle make_style(uint8_t flags, uint16_t kind, int16_t width, int16_t height) {
  // Starts from all zeros, so whatever is not written below, such as the offsets and label
  // rectangles of the states, stays 0. The numbers are stored through le16_put because the style
  // is a row of little-endian bytes and not a struct of fields.
  ButtonStyle s{};
  s.bytes[btn_style::flags] = flags;
  le16_put(s.bytes + btn_style::width, static_cast<uint16_t>(width));
  le16_put(s.bytes + btn_style::height, static_cast<uint16_t>(height));
  le16_put(s.bytes + btn_style::kind, kind);
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    uint8_t* b = btn_state_bytes(&s, state);
    // State 0 must own its parts, since the other seven have nothing of their own to show.
    b[btn_state::flags] =
        state == 0 ? BTN_GRAPHIC_OWN | BTN_LABEL_OWN : BTN_GRAPHIC_BORROWED | BTN_LABEL_BORROWED;
    le16_put(b + btn_state::text_style, kPlain);
  }
  return s;
}

// Parts put together by hand, so that the layout tests can call btn_layout with neither a piece
// nor a button table. The defaults give a centred label with an empty rectangle and no offset.
ButtonParts parts_of(int16_t alignment = BTN_ALIGN_CENTRE, RECT label = {}, POINT offset = {}) {
  return ButtonParts{.row = 0,
                     .has_label = 1,
                     .has_graphic = 1,
                     .has_sound = 0,
                     .text_style = kPlain,
                     .label = label,
                     .alignment = alignment,
                     .offset = offset};
}

// A size of 0 x 0 leaves the push buttons' extent to the label or to the caller's rectangle.
const ButtonStyle kWinPush = make_style(BTN_STYLE_STANDARD | BTN_STYLE_LABEL_MOVES, 1, 0, 0);
const ButtonStyle kMacPush = make_style(BTN_STYLE_STANDARD, 2, 0, 0);
// The width of 13 is the width of the box: in a rectangle starting at x = 10 the graphic runs from
// 10 to 23 and the label follows it.
const ButtonStyle kWinCheck = make_style(0x72, 7, 13, 13);
// Has a size of its own: fitted around the centre (150, 120) it covers (130, 105)-(170, 135),
// whatever the label.
const ButtonStyle kCustom = make_style(BTN_STYLE_CUSTOM, 100, 40, 30);

// Screen, fonts and text styles; a piece for the tests that draw.
class BtnDrawTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    start_screen(32);
  }
  // btn_term runs only if open_piece got as far as setting the flag. Clearing the opened state and
  // the world matters to the next test, because the first draw of
  // NothingIsDrawnWithoutAPieceOrAStyle counts on no piece being open.
  void TearDown() override {
    stop_screen();
    if (piece_open_) {
      btn_term();
      open_set_opened(0);
      open_current_piece.world = 0;
    }
    PieceTest::TearDown();
  }
  // Brings the layers up from the bottom: host, GDI, font catalogue, fonts, colours, pictures,
  // text styles. The catalogue has to be in place before a font is made, and the style table can
  // be read only once txtstyle_init has run. A test that wants another depth calls stop_screen
  // first.
  void start_screen(int bits) {
    host_ = std::make_unique<win::UserTestHost>("", 320, 240, bits);
    // A failed ASSERT leaves this function, not its caller. From SetUp that is enough, as the test
    // body is then skipped; a test calling start_screen itself would run on.
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(color_init(), 1);
    pig_init();
    ASSERT_EQ(txtstyle_init(), 1);
    const pk::Bytes table = pk::style_table(pk::Order::little, label_styles());
    ASSERT_EQ(txtstyle_read(1, table.data(), static_cast<int32_t>(table.size())), 0);
    // The context of the whole screen, held until stop_screen gives it back. Tests draw on it and
    // read their pixels from it.
    dc_ = win::GetDC(0);
    clear();
  }
  // Undoes start_screen in exactly the reverse order. The check for a host makes a second call
  // harmless, and the font catalogue is taken from GDI while the fixture still owns it.
  void stop_screen() {
    if (!host_) return;
    win::ReleaseDC(0, dc_);
    txtstyle_term();
    pig_term();
    color_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
  }
  // The piece: the program's current one in world 1, its button table
  // built, with the kit's strip picture (record `strip_record`) and the
  // stored styles `styles` makes of it.
  void open_piece(
      const std::function<std::vector<pk::StoredButtonStyle>(uint16_t strip)>& styles = {}) {
    // Icon 1 is the piece's root, whose attributes the colour tests change. The piece is written
    // to a file and opened from there, so its styles pass through the stored format before they
    // are drawn.
    pk::Piece piece;
    piece.node_count = 8;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_DISPLAY, 1, 0);
    if (styles) {
      // The record number is known only once the picture has been added, so the styles come from a
      // callback that is handed the number.
      strip_record_ = pk::add_picture_record(
          piece, pk::kit_button_strip(pk::Order::little, kStripWidth, kStripHeight, 4));
      pk::ButtonStyles stored;
      stored.styles = styles(static_cast<uint16_t>(strip_record_));
      pk::add_button_styles(piece, stored);
    }
    put("BUTTONS.Q4R", pk::write_piece(piece));
    EXPECT_EQ(open_world("BUTTONS.Q4R", 1), 0);
    // The context's callbacks look at open_current_piece when they are called, so the world and
    // the opened state are set before btn_init.
    piece_context_install(&kContext);
    open_current_piece.world = 1;
    open_set_opened(1);
    // Set before the table is built, so that TearDown cleans up even if an expectation further
    // down fails.
    piece_open_ = true;
    EXPECT_EQ(btn_init(), 1);
    btn_init_builtin_styles(1, 1);
    // Reads the label styles into file 1 again now that the piece is open as world 1, so that its
    // buttons' labels have the same three styles as the layout tests.
    const pk::Bytes table = pk::style_table(pk::Order::little, label_styles());
    EXPECT_EQ(txtstyle_read(1, table.data(), static_cast<int32_t>(table.size())), 0);
  }
  // Puts the whole 320 x 240 screen back to one colour, so that what a test finds afterwards comes
  // from its latest draw. The brush is the caller's to delete once the fill is done.
  void clear(uint32_t colour = kBackground) {
    win::HBRUSH b = win::CreateSolidBrush(colour);
    const RECT all{0, 0, 320, 240};
    win::FillRect(dc_, &all, b);
    win::DeleteObject(b);
  }
  // Keeps the low 24 bits, the form in which the tests write their colours.
  uint32_t pixel(int x, int y) const { return win::GetPixel(dc_, x, y) & 0xFFFFFF; }
  // How many pixels of each colour the rectangle holds.
  std::map<uint32_t, int> colours(const RECT& r) const {
    // A colour that does not occur has no entry: count() gives 0 for it, while at() throws and so
    // fails the test.
    std::map<uint32_t, int> n;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) ++n[pixel(x, y)];
    return n;
  }
  // Row by row from the top left: in an area that starts at (0, 0) and is 100 wide, pixel (40, 28)
  // is element 28 * 100 + 40 = 2840.
  std::vector<uint32_t> pixels(const RECT& r) const {
    std::vector<uint32_t> v;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) v.push_back(pixel(x, y));
    return v;
  }
  // The measure of the plain style: text width, space width, height.
  struct Measured {
    int text = 0, space = 0, height = 0;
  };
  // Makes the plain style's font for file 1, selects it and measures on the test's own context, so
  // the numbers match what btn_layout finds there. The width is the low word of the extent.
  Measured plain_measure(const char* text) {
    FontHandle f{};
    EXPECT_EQ(txtstyle_make_font(kPlain, 1, &f), 1);
    FontHandle saved{};
    font_select(&saved, dc_, &f);
    const Measured m{.text = static_cast<int>(
                         font_text_extent(dc_, text, static_cast<int16_t>(strlen(text))) & 0xFFFF),
                     .space = static_cast<int>(font_text_extent(dc_, " ", 1) & 0xFFFF),
                     .height = f.ascent - f.descent - f.leading};
    // The earlier font goes back first, because a font must not be released while a context has it
    // selected.
    FontHandle ignored{};
    font_select(&ignored, dc_, &saved);
    font_release(&f);
    return m;
  }

  // The layout of a state of a table style as btn_draw makes it.
  ButtonLayout layout_of(int16_t id, int16_t state, const char* label, const RECT& r,
                         uint8_t flags = 0) {
    // Follows the steps of a draw up to the painting: lock the style, resolve the state's parts,
    // find the origin, lay out. It needs open_piece to have run and an id that is in the table,
    // since a failed EXPECT_NE does not stop it.
    ButtonStyle* style = btn_lock_style(1, id);
    EXPECT_NE(style, nullptr);
    ButtonParts parts{};
    btn_get_state_parts(style, state, &parts, 1);
    POINT origin{};
    btn_graphic_origin(style, &origin);
    ButtonLayout out{};
    btn_layout(dc_, 1, style, &parts, origin, label, &r, flags, 0, &out);
    btn_unlock_style(1, id, style, 0);
    return out;
  }

  // The positions of the pixels of the colour in the rectangle.
  std::vector<POINT> where(const RECT& r, uint32_t colour) const {
    // The order is by row, then by column, so the same ink moved as a whole gives a list that
    // matches the old one index by index.
    std::vector<POINT> v;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (pixel(x, y) == colour)
          v.push_back(POINT{.x = static_cast<int16_t>(x), .y = static_cast<int16_t>(y)});
    return v;
  }

  // A colour that no expectation looks for as ink, so untouched pixels can be told from drawn
  // ones.
  static constexpr uint32_t kBackground = 0x123456;
  // The size of one row of the strip, which is also the size strip_style gives its graphic.
  static constexpr int16_t kStripWidth = 20, kStripHeight = 16;
  // The lambdas read open_current_piece at each call, so a world set after the context is
  // installed still counts.
  static inline const PieceContext kContext{
      .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
      .piece_open = open_piece_is_open,
      .world = []() -> int16_t { return open_current_piece.world; },
      .window = []() -> win::HWND { return 0; },
  };

  // One font file that comes with the tests, so text widths do not depend on the fonts of the
  // machine. The exact pixel numbers below rest on it. As a member it outlives a stop and restart
  // of the screen within a test.
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  std::unique_ptr<win::UserTestHost> host_;
  // 0 until start_screen fetches it.
  win::HDC dc_ = 0;
  bool piece_open_ = false;
  // Stays 0 when open_piece is called without stored styles.
  int16_t strip_record_ = 0;
};

// --- States ------------------------------------------------------------------------

TEST(BtnWindowState, EnabledAndCheckedChooseTheRowOfStates) {
  // The column index is the state passed in. Checked picks states 4 to 7 and unchecked 0 to 3,
  // keeping the place within the four; disabled always gives the last of them. State 5 thus
  // becomes 1 when enabled and unchecked, and 7 when disabled and checked.
  struct Case {
    int16_t enabled, checked;
    int16_t expected[8];
  };
  const Case cases[] = {
      {1, 1, {4, 5, 6, 7, 4, 5, 6, 7}},
      {0, 1, {7, 7, 7, 7, 7, 7, 7, 7}},
      {1, 0, {0, 1, 2, 3, 0, 1, 2, 3}},
      {0, 0, {3, 3, 3, 3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases)
    for (int16_t state = 0; state < BTN_STATES; ++state)
      EXPECT_EQ(btn_window_state(state, c.enabled, c.checked), c.expected[state])
          << "state " << state << " enabled " << c.enabled << " checked " << c.checked;
}

// --- Layout ------------------------------------------------------------------------

TEST_F(BtnDrawTest, TheLabelsMeasureIsThePlainStylesFont) {
  // Liberation Sans at 12 points: "OK" and a blank, and ascent less
  // descent and leading as the height.
  const Measured m = plain_measure("OK");
  // Later expectations build on these three: the blank of 4 is the margin beside a label, and the
  // height of 10 makes a fitted button 3 * 10 / 2 + 10 = 25 high. If the font changes, this is the
  // test to look at first.
  EXPECT_EQ(m.text, 23);
  EXPECT_EQ(m.space, 4);
  EXPECT_EQ(m.height, 10);
}

// A fitted button keeps the centre of the rectangle it is given and replaces its size. 32 x 20
// around (150, 120) is (134, 110)-(166, 130), and the Macintosh button adds 4 on each side of
// that, which makes it 40 x 28.
TEST_F(BtnDrawTest, SizedFromTheLabelWithoutOneIs32By20AndAMacintoshPushButton40By28) {
  // The height of 41 is odd on purpose: the middle is 120.5 and is rounded down.
  const RECT given = rect(100, 100, 200, 141);  // centre (150, 120)
  const ButtonParts parts = parts_of();
  struct Case {
    const char* what;
    const ButtonStyle* style;
    const char* label;
    uint8_t flags;
    RECT base;
  };
  const Case cases[] = {
      {"windows, no text", &kWinPush, nullptr, BTN_DRAW_FIT_LABEL, rect(134, 110, 166, 130)},
      {"windows, empty text", &kWinPush, "", BTN_DRAW_FIT_LABEL, rect(134, 110, 166, 130)},
      {"windows, own offset", &kWinPush, nullptr, BTN_DRAW_OWN_OFFSET, rect(134, 110, 166, 130)},
      {"macintosh", &kMacPush, nullptr, BTN_DRAW_FIT_LABEL, rect(130, 106, 170, 134)},
      // A custom style takes its own size.
      {"custom", &kCustom, "OK", BTN_DRAW_FIT_LABEL, rect(130, 105, 170, 135)},
      // Not sized: the given rectangle, a Macintosh push button's grown by 4.
      {"windows, given", &kWinPush, "OK", 0, given},
      {"macintosh, given", &kMacPush, "OK", 0, rect(96, 96, 204, 145)},
  };
  for (const Case& c : cases) {
    ButtonLayout out{};
    ASSERT_EQ(btn_layout(dc_, 1, c.style, &parts, POINT{}, c.label, &given, c.flags, 0, &out), 1)
        << c.what;
    EXPECT_EQ(str(out.base), str(c.base)) << c.what;
  }
  // With a label: six blanks and the text wide, two and a half heights high,
  // but never below 32 x 20.
  const Measured m = plain_measure("Continue");
  ButtonLayout out{};
  ASSERT_EQ(btn_layout(dc_, 1, &kWinPush, &parts, POINT{}, "Continue", &given, BTN_DRAW_FIT_LABEL,
                       0, &out),
            1);
  // With the text 62 wide this is 24 + 62 = 86 by 25, so the base is (107, 108)-(193, 133). Half
  // of 25 is taken as 12, which leaves the odd row below the centre.
  const int w = std::max(32, 6 * m.space + m.text), h = std::max(20, 3 * m.height / 2 + m.height);
  EXPECT_EQ(str(out.base), str(rect(150 - w / 2, 120 - h / 2, 150 - w / 2 + w, 120 - h / 2 + h)));
  // Shows that the label, and not the smallest size, decided both extents; otherwise the
  // comparison above could pass on the lower limits alone.
  EXPECT_EQ(w, 6 * 4 + m.text);
  EXPECT_EQ(h, 25);
}

// A push button's label is the rectangle less one blank of 4 at either side, here 14 to 106, and
// "OK", 23 wide, is centred in those 92: (92 - 23) / 2 = 34, so it runs from 48 to 71. A box takes
// 13 columns, one blank follows, and the label has the rest from 27 on.
TEST_F(BtnDrawTest, PushButtonsLabelsSitBetweenBlanksAndBoxesLabelsBesideTheBox) {
  const Measured ok = plain_measure("OK");
  struct Case {
    const char* what;
    const ButtonStyle* style;
    const char* label;
    int16_t alignment;
    RECT graphic, label_rect, text;
  };
  // The rows come from centring: (24 - 10) / 2 = 7 below the top at 20.
  const RECT given = rect(10, 20, 110, 44);  // 100 x 24; text 10 high at 27
  const Case cases[] = {
      {"push button", &kWinPush, "OK", BTN_ALIGN_CENTRE, given, rect(14, 27, 106, 37),
       rect(14 + (92 - ok.text) / 2, 27, 14 + (92 - ok.text) / 2 + ok.text, 37)},
      {"check box", &kWinCheck, "OK", BTN_ALIGN_LEFT, rect(10, 20, 23, 44), rect(27, 27, 110, 37),
       rect(27, 27, 27 + ok.text, 37)},
      // A label of width 0 still leaves the box at the left.
      {"check box, empty label", &kWinCheck, "", BTN_ALIGN_LEFT, rect(10, 20, 23, 44),
       rect(27, 27, 110, 37), rect(27, 27, 27, 37)},
      {"check box, right", &kWinCheck, "OK", BTN_ALIGN_RIGHT, rect(10, 20, 23, 44),
       rect(27, 27, 110, 37), rect(110 - ok.text, 27, 110, 37)},
  };
  for (const Case& c : cases) {
    const ButtonParts parts = parts_of(c.alignment);
    ButtonLayout out{};
    // Without a sizing flag the given rectangle is used as it stands, so the expected numbers can
    // be counted from its edges.
    ASSERT_EQ(btn_layout(dc_, 1, c.style, &parts, POINT{}, c.label, &given, 0, 0, &out), 1);
    EXPECT_EQ(str(out.graphic), str(c.graphic)) << c.what;
    EXPECT_EQ(str(out.label), str(c.label_rect)) << c.what;
    EXPECT_EQ(str(out.text), str(c.text)) << c.what;
  }
}

// In the plain case the graphic starts at the rectangle's corner plus origin plus offset, (50 + 5
// + 3, 60 + 6 + 4) = (58, 70). The label leaves out the offset and counts from (55, 66), where
// "OK", 23 x 10, is centred in 40 x 30 at (63, 76).
TEST_F(BtnDrawTest, CustomGraphicsMoveByOriginAndOffsetAndLabelsByTheOrigin) {
  const Measured ok = plain_measure("OK");
  const RECT given = rect(50, 60, 150, 120);  // centre (100, 90)
  // Four different numbers, so that a swapped axis, or origin taken for offset, changes the
  // result.
  const POINT origin{.x = 5, .y = 6}, offset{.x = 3, .y = 4};
  struct Case {
    const char* what;
    RECT label_in;
    int16_t alignment;
    uint8_t flags;
    RECT graphic, label, text;
  };
  // An empty label rectangle centres the text on the graphic (40 x 30).
  const int cx = (40 - ok.text) / 2, cy = (30 - ok.height) / 2;
  // A given label rectangle (20, 2)-(24, 6) narrower and lower than the
  // text grows evenly to its size.
  const int gx = ok.text - 4, gy = ok.height - 4;
  // For text of 23 x 10, gx is 19 and gy is 6. The left edge moves out by 9 and the right by 10,
  // top and bottom by 3 each, which gives (66, 65)-(89, 75), exactly the size of the text.
  const RECT grown = rect(50 + 20 - gx / 2 + 5, 60 + 2 - gy / 2 + 6, 50 + 24 + gx - gx / 2 + 5,
                          60 + 6 + gy - gy / 2 + 6);
  const Case cases[] = {
      {"centred",
       {},
       BTN_ALIGN_CENTRE,
       0,
       rect(58, 70, 98, 100),
       rect(55 + cx, 66 + cy, 55 + cx + ok.text, 66 + cy + ok.height),
       rect(55 + cx, 66 + cy, 55 + cx + ok.text, 66 + cy + ok.height)},
      {"grown", rect(20, 2, 24, 6), BTN_ALIGN_LEFT, 0, rect(58, 70, 98, 100), grown,
       rect(grown.left, grown.top, grown.left + ok.text, grown.top + ok.height)},
      // Sized from the style and moved by its own offset only.
      {"own offset", rect(0, 0, 60, 20), BTN_ALIGN_RIGHT, BTN_DRAW_OWN_OFFSET,
       rect(83, 79, 123, 109), rect(85, 81, 145, 101),
       rect(145 - ok.text, 81 + (20 - ok.height) / 2, 145, 81 + (20 - ok.height) / 2 + ok.height)},
  };
  for (const Case& c : cases) {
    const ButtonParts parts = parts_of(c.alignment, c.label_in, offset);
    ButtonLayout out{};
    // With its own offset the 40 x 30 base is centred on (100, 90) and starts at (80, 75). The
    // graphic adds the offset and lands on (83, 79); the label adds the origin and lands on (85,
    // 81).
    ASSERT_EQ(btn_layout(dc_, 1, &kCustom, &parts, origin, "OK", &given, c.flags, 0, &out), 1);
    EXPECT_EQ(str(out.graphic), str(c.graphic)) << c.what;
    EXPECT_EQ(str(out.label), str(c.label)) << c.what;
    EXPECT_EQ(str(out.text), str(c.text)) << c.what;
  }
}

TEST_F(BtnDrawTest, AStateWithNeitherLabelNorGraphicHasNoLayout) {
  ButtonParts parts = parts_of();
  parts.has_label = parts.has_graphic = 0;
  const RECT given = rect(0, 0, 50, 50);
  // Starts with a rectangle in it, so the check below proves that the call clears its result even
  // when it returns 0.
  ButtonLayout out{.base = given};
  EXPECT_EQ(btn_layout(dc_, 1, &kWinPush, &parts, POINT{}, "OK", &given, 0, 0, &out), 0);
  EXPECT_EQ(str(out.base), str(RECT{}));
  EXPECT_EQ(str(out.text), str(RECT{}));
}

TEST_F(BtnDrawTest, WithoutATextStyleTheLabelIsMeasuredInTheCallersInterfaceFont) {
  // File 2 has no text styles, so no plain style either.
  ButtonParts parts = parts_of();
  // Style number 0 names no style. The file's plain style is then used if it has one, and
  // otherwise the font passed to btn_layout, where 0 gives the same result as 13.
  parts.text_style = 0;
  const RECT given = rect(0, 0, 200, 100);  // centre (100, 50)
  struct Case {
    const char* what;
    // The file whose text styles are searched, and the font to fall back on.
    int16_t file, font;
    RECT base, text;
  };
  const Case cases[] = {
      // Font 13: "Continue" 65 wide, a blank 5, 13 - 3 high; 95 x 25.
      {"none: 13", 2, 0, rect(53, 38, 148, 63), rect(68, 45, 133, 55)},
      {"13", 2, 13, rect(53, 38, 148, 63), rect(68, 45, 133, 55)},
      // Font 1: 50 wide, a blank 3, 11 - 3 high; 68 x 20.
      {"1", 2, 1, rect(66, 40, 134, 60), rect(75, 46, 125, 54)},
      // A text style, here file 1's plain one, wins over the caller's font.
      {"plain style", 1, 1, rect(57, 38, 143, 63), rect(69, 45, 131, 55)},
  };
  for (const Case& c : cases) {
    ButtonLayout out{};
    // For font 13 the width is 6 * 5 + 65 = 95 and the height 3 * 10 / 2 + 10 = 25, centred on
    // (100, 50). For font 1 they are 6 * 3 + 50 = 68 and 3 * 8 / 2 + 8 = 20, just the smallest
    // height.
    ASSERT_EQ(btn_layout(dc_, c.file, &kWinPush, &parts, POINT{}, "Continue", &given,
                         BTN_DRAW_FIT_LABEL, c.font, &out),
              1)
        << c.what;
    EXPECT_EQ(str(out.base), str(c.base)) << c.what;
    EXPECT_EQ(str(out.text), str(c.text)) << c.what;
  }
  // Without a context the layout measures on the screen's.
  ButtonLayout screen{};
  ASSERT_EQ(btn_layout(0, 2, &kWinPush, &parts, POINT{}, "Continue", &given, BTN_DRAW_FIT_LABEL, 1,
                       &screen),
            1);
  // The same text rectangle as in the font 1 case above, which was measured on a context.
  EXPECT_EQ(str(screen.text), str(rect(75, 46, 125, 54)));
}

TEST_F(BtnDrawTest, OnADoubleByteSystemAnUnderlinedLabelGetsAOnePixelLineUnderTheBaseline) {
  // Switches the host's character set for the length of the test and puts it back on leaving, also
  // when an ASSERT returns early. strl_init runs after either change, so that the string routines
  // work from the set now in force.
  struct ShiftJis {
    ShiftJis() { use(win::SHIFTJIS_CHARSET); }
    ~ShiftJis() { use(saved); }
    static void use(uint8_t charset) {
      win::host_config().charset = charset;
      strl_init(0, 7);
    }
    // Declared last, yet read before the switch: member initialisers run before the constructor's
    // body.
    uint8_t saved = win::host_config().charset;
  } shift_jis;
  ASSERT_EQ(strl_is_dbcs_system(), 1);
  open_piece();
  const RECT r = rect(10, 10, 90, 34);
  const RECT area = rect(0, 0, 100, 44);
  // The text style is changed in the table itself and stays there, so the layout and the disabled
  // button further down still have the underlined one.
  auto draw = [&](int16_t text_style) {
    btn_set_text_style(btn_lock_style(1, 0), 0, text_style);
    clear();
    btn_draw(dc_, btn_make_ref(0, 0), "OK", 0, &r, BTN_DRAW_RESOLVE, nullptr);
    return pixels(area);
  };
  const std::vector<uint32_t> plain = draw(kPlain);
  // Has to be the later of the two draws, because pixel() below reads the line from the screen.
  std::vector<uint32_t> underlined = draw(kUnderlined);
  const ButtonLayout l = layout_of(0, 0, "OK", r);
  const int16_t width = plain_measure("OK").text;
  // The line from the text's left edge, its width long, one row under the
  // baseline (the text rectangle's bottom); the rest as without underline.
  const int y = l.text.bottom + 1;
  for (int x = area.left; x < area.right; ++x) {
    const bool on_line = x >= l.text.left && x < l.text.left + width;
    if (!on_line) continue;
    EXPECT_EQ(pixel(x, y), 0x000000u) << x;
    const auto at = static_cast<size_t>(y * 100 + x);
    // Overwrites the checked line with the plain picture's pixels. If the two pictures are then
    // equal, the underline changed nothing else in the area.
    underlined[at] = plain[at];
  }
  EXPECT_EQ(underlined, plain);
  // The line is in the style's colour, though the disabled text is grey.
  clear();
  btn_draw(dc_, btn_make_ref(0, 0), "OK", 3, &r, BTN_DRAW_RESOLVE, nullptr);
  EXPECT_EQ(where(rect(l.text.left, y, l.text.left + width, y + 1), 0x000000).size(),
            static_cast<size_t>(width));
  EXPECT_GT(where(l.text, 0x7F7F7F).size(), 10u);
}

// --- Colours -----------------------------------------------------------------------

constexpr ButtonColors kFixed{.window = 0xFFFFFF,
                              .frame = 0x000000,
                              .face = 0xC0C0C0,
                              .highlight = 0xFFFFFF,
                              .shadow = 0x808080,
                              .text = 0x000000,
                              .window_text = 0x000000};

// Goes through all the colours one by one; a colour added to ButtonColors has to be added here
// too, or a difference in it would go unnoticed.
bool same(const ButtonColors& a, const ButtonColors& b) {
  return a.window == b.window && a.frame == b.frame && a.face == b.face &&
         a.highlight == b.highlight && a.shadow == b.shadow && a.text == b.text &&
         a.window_text == b.window_text;
}

TEST_F(BtnDrawTest, TheSystemColoursUnlessThePaletteHasNoStaticsOrThePieceDoesNotUseThem) {
  const int indices[] = {win::COLOR_WINDOW,       win::COLOR_WINDOWFRAME, win::COLOR_BTNFACE,
                         win::COLOR_BTNHIGHLIGHT, win::COLOR_BTNSHADOW,   win::COLOR_BTNTEXT,
                         win::COLOR_WINDOWTEXT};
  // A different value for each index, so that a colour read from the wrong index cannot pass.
  const win::COLORREF own[] = {0x010203, 0x040506, 0x070809, 0x0A0B0C,
                               0x0D0E0F, 0x101112, 0x131415};
  win::SetSysColors(7, indices, own);
  const ButtonColors system{.window = 0x010203,
                            .frame = 0x040506,
                            .face = 0x070809,
                            .highlight = 0x0A0B0C,
                            .shadow = 0x0D0E0F,
                            .text = 0x101112,
                            .window_text = 0x131415};
  ButtonColors c{};
  // No piece is open yet at this point, and the system colours apply.
  btn_colors(dc_, &c);
  EXPECT_TRUE(same(c, system));
  open_piece();
  const NodeId root = nd_make_id(1, 1);
  // The two settings of this attribute differ only in the low word: 1 has the painters use the
  // system colours, 0 the fixed set.
  nd_set_attr(root, 522, 0x410 << 16 | 1);
  btn_colors(dc_, &c);
  EXPECT_TRUE(same(c, system));
  nd_set_attr(root, 522, 0x410 << 16 | 0);
  btn_colors(dc_, &c);
  EXPECT_TRUE(same(c, kFixed));
  // Back to the system colours, so that in the part below the palette alone can bring in the fixed
  // set.
  nd_set_attr(root, 522, 0x410 << 16 | 1);

  // An 8-bit screen: the fixed set while the palette takes the statics.
  stop_screen();
  start_screen(8);
  // Set again, since the new screen belongs to a new host.
  win::SetSysColors(7, indices, own);
  btn_colors(dc_, &c);
  EXPECT_TRUE(same(c, system));
  win::SetSystemPaletteUse(dc_, win::SYSPAL_NOSTATIC);
  btn_colors(dc_, &c);
  EXPECT_TRUE(same(c, kFixed));
  win::SetSystemPaletteUse(dc_, win::SYSPAL_STATIC);
}

// --- Drawing -----------------------------------------------------------------------

TEST_F(BtnDrawTest, NothingIsDrawnWithoutAPieceOrAStyle) {
  const RECT r = rect(10, 10, 90, 40);
  // Taken from the cleared screen; each draw that should do nothing is compared with it.
  const std::vector<uint32_t> before = pixels(rect(0, 0, 100, 50));
  btn_draw(dc_, btn_make_ref(0, 0), "OK", 0, &r, 0, nullptr);  // no piece yet
  EXPECT_EQ(pixels(rect(0, 0, 100, 50)), before);
  open_piece();
  btn_draw(dc_, btn_make_ref(-1, 0), "OK", 0, &r, 0, nullptr);   // no style id
  btn_draw(dc_, btn_make_ref(500, 0), "OK", 0, &r, 0, nullptr);  // no stored style
  btn_draw(dc_, btn_make_ref(40, 0), "OK", 0, &r, 0, nullptr);   // an empty slot
  EXPECT_EQ(pixels(rect(0, 0, 100, 50)), before);
  // The counterpart: the reference that drew nothing before the piece was open now does, so the
  // comparisons above do look at the right place.
  btn_draw(dc_, btn_make_ref(0, 0), "OK", 0, &r, 0, nullptr);
  EXPECT_NE(pixels(rect(0, 0, 100, 50)), before);
}

TEST_F(BtnDrawTest, AWindowsPushButtonInState6IsPressedAndInState7HasTheDisabledLabel) {
  open_piece();
  const RECT r = rect(10, 10, 90, 34);
  // Clears first, so that nothing of an earlier state shows through and whole pictures can be
  // compared.
  auto draw = [&](int16_t state) {
    clear();
    btn_draw(dc_, btn_make_ref(0, 0), "OK", state, &r, BTN_DRAW_RESOLVE, nullptr);
    return pixels(rect(0, 0, 100, 44));
  };
  // A pressed button looks the same checked or not: state 6 is state 2 of the upper four.
  EXPECT_EQ(draw(6), draw(2));
  // The text's surroundings, inside the frame.
  const ButtonLayout l = layout_of(0, 0, "OK", r);
  const RECT text = rect(l.text.left, l.text.top - 3, l.text.right, l.text.bottom + 1);
  draw(0);
  // The ink of the normal label, kept as the reference for the pressed and disabled ones.
  std::vector<std::pair<int, int>> black;
  for (int y = text.top; y < text.bottom; ++y)
    for (int x = text.left; x < text.right; ++x)
      if (pixel(x, y) == 0x000000) black.emplace_back(x, y);
  // Without a fair amount of ink the loops below would pass having checked next to nothing.
  ASSERT_GT(black.size(), 10u);
  // From the text rectangle's left edge, the baseline on its bottom edge
  // ("OK" has no descender).
  int left = 1000, bottom = 0;
  for (auto [x, y] : black) {
    left = std::min(left, x);
    bottom = std::max(bottom, y);
  }
  EXPECT_EQ(left, l.text.left + 1);  // the side bearing of "O"
  // The rectangle's bottom is exclusive, so the last row of ink is one above it.
  EXPECT_EQ(bottom, l.text.bottom - 1);
  // Pressed, the label moves one pixel right and down.
  draw(2);
  for (auto [x, y] : black) EXPECT_EQ(pixel(x + 1, y + 1), 0x000000u) << x << "," << y;
  // Disabled, the same text in grey.
  draw(7);
  for (auto [x, y] : black) EXPECT_EQ(pixel(x, y), 0x7F7F7Fu) << x << "," << y;
  // Also proves that the region holds no part of the black frame, which would still be there.
  EXPECT_EQ(colours(text).count(0x000000), 0u);
}

TEST_F(BtnDrawTest, LabelOnlyLeavesTheGraphicAndADifferentTextSitsWhereTheLabelWasMeasured) {
  open_piece();
  const RECT r = rect(10, 10, 90, 34);
  const RECT area = rect(0, 0, 100, 44);
  const ButtonLayout ok = layout_of(0, 0, "OK", r);
  const RECT text = rect(ok.text.left, ok.text.top - 3, ok.text.right, ok.text.bottom + 1);
  // A whole button, drawn for the positions of its label's ink.
  btn_draw(dc_, btn_make_ref(0, 0), "OK", 0, &r, BTN_DRAW_RESOLVE, nullptr);
  const std::vector<POINT> ink = where(text, 0x000000);
  ASSERT_GT(ink.size(), 10u);
  // Only the label: its ink, and the background everywhere else.
  clear();
  btn_draw(dc_, btn_make_ref(0, 0), "OK", 0, &r, BTN_DRAW_RESOLVE | BTN_DRAW_LABEL_ONLY, nullptr);
  const std::map<uint32_t, int> all = colours(area);
  // Just two colours, black and background: face, highlight and shadow would each add another.
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(0x000000), static_cast<int>(ink.size()));
  for (POINT p : ink) EXPECT_EQ(pixel(p.x, p.y), 0x000000u) << p.x << "," << p.y;

  // "OK" drawn for the label "Continue": laid out, and so placed, as the
  // wider label, from the left edge of its text rectangle.
  const ButtonLayout wide = layout_of(0, 0, "Continue", r);
  ASSERT_EQ(wide.text.right - wide.text.left, plain_measure("Continue").text);
  // Negative, because a wider text centred in the same button starts further left.
  const int dx = wide.text.left - ok.text.left;
  ASSERT_LT(dx, 0);
  clear();
  btn_draw(dc_, btn_make_ref(0, 0), "Continue", 0, &r, BTN_DRAW_RESOLVE | BTN_DRAW_LABEL_ONLY,
           "OK");
  // The whole area can be searched, since a draw of the label alone leaves no other black.
  const std::vector<POINT> moved = where(area, 0x000000);
  ASSERT_EQ(moved.size(), ink.size());
  // The two lists run in the same order, so pixel i of one is pixel i of the other, moved sideways
  // only.
  for (size_t i = 0; i < ink.size(); ++i) {
    EXPECT_EQ(moved[i].x, ink[i].x + dx) << i;
    EXPECT_EQ(moved[i].y, ink[i].y) << i;
  }
}

TEST_F(BtnDrawTest, TheContextIsLeftAsItWas) {
  open_piece();
  // Alignment, mode and colour are set by hand, so that a painter which put back fixed values of
  // its own, and not what it found, would be caught.
  win::SetTextAlign(dc_, win::TA_TOP);
  win::SetBkMode(dc_, win::OPAQUE);
  win::SetTextColor(dc_, 0x123456);
  const win::HGDIOBJ font = win::GetCurrentObject(dc_, win::OBJ_FONT);
  const RECT r = rect(10, 10, 90, 34);
  // Four looks, drawn disabled, since disabled labels take the most changes of colour.
  for (int16_t id : {0, 1, 6, 7})
    btn_draw(dc_, btn_make_ref(id, 0), "OK", 3, &r, BTN_DRAW_RESOLVE, nullptr);
  EXPECT_EQ(win::GetTextAlign(dc_), win::TA_TOP);
  EXPECT_EQ(win::GetBkMode(dc_), win::OPAQUE);
  EXPECT_EQ(win::GetTextColor(dc_), 0x123456u);
  EXPECT_EQ(win::GetCurrentObject(dc_, win::OBJ_FONT), font);
}

// System colours told apart, so that each label colour names its source,
// and the piece using them.
void distinct_system_colours() {
  // Needs an open piece, because the attribute belongs to icon 1 of world 1. Without the 1 in its
  // low word the painters would take the fixed colours and the ones set here would not show.
  nd_set_attr(nd_make_id(1, 1), 522, 0x410 << 16 | 1);
  const int indices[] = {win::COLOR_WINDOW, win::COLOR_BTNFACE, win::COLOR_BTNHIGHLIGHT,
                         win::COLOR_BTNSHADOW, win::COLOR_BTNTEXT};
  const win::COLORREF colours[] = {0xF0F0F0, 0xC0C0C0, 0xE0E0FF, 0x606080, 0x200020};
  win::SetSysColors(5, indices, colours);
}

TEST_F(BtnDrawTest, Windows95LabelsTakeTheButtonTextAndDisabledOnesAreEmbossed) {
  open_piece();
  distinct_system_colours();
  const RECT r = rect(10, 10, 90, 34);
  const ButtonLayout l = layout_of(6, 0, "OK", r);
  // Reaches two pixels further right and down than the text, to take in the highlight that lies
  // one pixel lower right of the ink.
  const RECT text = rect(l.text.left, l.text.top - 3, l.text.right + 2, l.text.bottom + 2);
  btn_draw(dc_, btn_make_ref(6, 0), "OK", 0, &r, BTN_DRAW_RESOLVE, nullptr);
  const std::vector<POINT> ink = where(text, 0x200020);
  ASSERT_GT(ink.size(), 10u);
  // The button text colour was made 0x200020 so that it differs from plain black; no black here
  // means that the label did ask for it.
  EXPECT_EQ(where(text, 0x000000).size(), 0u);
  clear();
  btn_draw(dc_, btn_make_ref(6, 0), "OK", 3, &r, BTN_DRAW_RESOLVE, nullptr);
  // The shadow at its place over the highlight one pixel lower right.
  std::vector<std::pair<int, int>> at;
  // Copied into pairs, which std::find can compare.
  for (POINT p : ink) at.emplace_back(p.x, p.y);
  for (POINT p : ink) {
    EXPECT_EQ(pixel(p.x, p.y), 0x606080u) << p.x << "," << p.y;
    // Where the ink has a neighbour at its lower right, the shadow drawn later covers the
    // highlight. With ink at (40, 20) and (41, 21), the highlight of the first is hidden under the
    // shadow of the second.
    const bool covered =
        std::find(at.begin(), at.end(), std::pair<int, int>(p.x + 1, p.y + 1)) != at.end();
    if (!covered) {
      EXPECT_EQ(pixel(p.x + 1, p.y + 1), 0xE0E0FFu) << p.x + 1 << "," << p.y + 1;
    }
  }
  EXPECT_EQ(where(text, 0x200020).size(), 0u);
}

TEST_F(BtnDrawTest, APressedMacintoshPushButtonInvertsItsLabelAndStyleColoursStay) {
  open_piece();
  const RECT r = rect(20, 20, 100, 44);
  const ButtonLayout l = layout_of(1, 0, "OK", r);
  const RECT text = rect(l.text.left, l.text.top - 3, l.text.right, l.text.bottom + 1);
  // Counts the pixels of one colour in the label's region after a fresh draw. The counts are
  // compared exactly, so the region must hold no frame or fill of the colour asked for.
  auto ink_of = [&](int16_t id, int16_t state, uint32_t colour) {
    clear();
    btn_draw(dc_, btn_make_ref(id, 0), "OK", state, &r, BTN_DRAW_RESOLVE, nullptr);
    return where(text, colour).size();
  };
  const size_t black = ink_of(1, 0, 0x000000);
  ASSERT_GT(black, 10u);
  EXPECT_EQ(ink_of(1, 2, 0xFFFFFF), black);  // white on the black fill
  // A label whose style has a colour: black when pressed, its own colour
  // when disabled.
  btn_set_text_style(btn_lock_style(1, 1), 0, kRed);
  EXPECT_EQ(ink_of(1, 0, kRedColour), black);
  EXPECT_EQ(ink_of(1, 3, kRedColour), black);
  clear();
  btn_draw(dc_, btn_make_ref(1, 0), "OK", 2, &r, BTN_DRAW_RESOLVE, nullptr);
  // Neither red nor white is left: the label is black on the black fill and cannot be told from
  // it.
  EXPECT_EQ(where(text, kRedColour).size(), 0u);
  EXPECT_EQ(where(text, 0xFFFFFF).size(), 0u);
}

TEST_F(BtnDrawTest, ACheckedDisabledWindows95CheckBoxShowsTheMarkInButtonTextOnTheFace) {
  open_piece();
  distinct_system_colours();
  const RECT r = rect(10, 10, 110, 30);
  // State 7 is checked, 4, and disabled, 3.
  btn_draw(dc_, btn_make_ref(7, 0), "Check", 7, &r, BTN_DRAW_RESOLVE, nullptr);
  const ButtonLayout l = layout_of(7, 7, "Check", r);
  // Fixes where the box is looked for: 13 columns wide and as high as the whole button.
  ASSERT_EQ(str(l.graphic), str(rect(10, 10, 23, 30)));
  const std::map<uint32_t, int> box = colours(l.graphic);
  EXPECT_EQ(box.at(0x200020), 21);  // seven columns of three
  // The window colour would be the ground of an enabled box; disabled, none of it may remain.
  EXPECT_EQ(box.count(0xF0F0F0), 0u);
  // 81 less the 21 of the mark leaves 60 pixels of face colour as the least.
  EXPECT_GE(box.at(0xC0C0C0), 81 - 21);
}

// The expected picture is made by copying the right row of the strip straight to the screen, and
// then the whole area is compared, so a glyph in the wrong place or any extra drawing fails as
// well.
TEST_F(BtnDrawTest, GlyphButtonsShowTheirStateRowOfTheStrip) {
  open_piece();
  int16_t w = 0, h = 0;
  sym_size(dc_, 215, &w, &h);
  // The picture is one glyph wide and four high; the row numbers below depend on that.
  ASSERT_EQ(w, BTN_GLYPH_WIDTH);
  ASSERT_EQ(h, BTN_GLYPH_HEIGHT * 4);
  // 50 x 40, larger than the 24 x 22 glyph, which must keep its size and stay at the top left.
  const RECT r = rect(10, 10, 60, 50);
  const RECT cell = rect(10, 10, 34, 32);
  for (int16_t state : {0, 2, 3, 4}) {
    // The rows do not follow the order of the states: normal is row 0, pressed row 1, checked row
    // 2 and disabled row 3. State 3 therefore starts 3 * 22 = 66 down the strip.
    const int16_t row = state == 0 ? 0 : state == 2 ? 1 : state == 4 ? 2 : 3;
    clear();
    sym_stretch(dc_, 215, 10, 10, 24, 22, 0, static_cast<int16_t>(row * 22), 24, 22, SYM_ROP_COPY);
    const std::vector<uint32_t> expected = pixels(rect(0, 0, 70, 60));
    clear();
    btn_draw(dc_, btn_make_ref(15, 0), nullptr, state, &r, BTN_DRAW_RESOLVE, nullptr);
    EXPECT_EQ(pixels(rect(0, 0, 70, 60)), expected) << "state " << state;
    // Guards against two equal but empty pictures.
    EXPECT_GT(colours(cell).size(), 1u);
  }
}

// The kit's strip: row k a black bar of its own place and size.
pk::StoredButtonStyle strip_style(uint16_t strip) {
  // Style 60, one cell of 20 x 16. States 0 to 3 show rows 0 to 3, and the -1 entries have no row
  // of their own.
  return pk::custom_button_style(60, strip, 20, 16, {0, 1, 2, 3, -1, -1, -1, -1});
}

// The button's rectangle is 100 x 60 and the graphic 20 x 16. All three ways of drawing must give
// the same picture, because the graphic's own rectangle is as large as a row of the strip and so
// nothing is enlarged, even with stretching on.
TEST_F(BtnDrawTest, ACustomStyleDrawsItsStateRowClippedStretchedOrByRequest) {
  open_piece([](uint16_t strip) { return std::vector<pk::StoredButtonStyle>{strip_style(strip)}; });
  const RECT r = rect(30, 40, 130, 100);
  const RECT area = rect(0, 0, 160, 120);
  for (uint8_t flags : {uint8_t{0}, BTN_DRAW_STRETCH, BTN_DRAW_BY_REQUEST}) {
    for (int16_t row = 0; row < 4; ++row) {
      clear();
      btn_draw(dc_, btn_make_ref(60, 0), nullptr, row, &r, BTN_DRAW_RESOLVE | flags, nullptr);
      // The bar's left, top, right and bottom within its row, counted from the row's corner.
      const auto bar = pk::kit_strip_bar(kStripHeight, row);
      // The bar of the row at the graphic's place (the rectangle's top-left),
      // nothing else.
      const RECT at = rect(30 + bar[0], 40 + bar[1], 30 + bar[2], 40 + bar[3]);
      // The black is counted twice, over the whole area and within the bar's place. Both have to
      // equal the bar's size, so the bar is full and no black lies outside it.
      const std::map<uint32_t, int> all = colours(area);
      EXPECT_EQ(all.at(0x000000), (at.right - at.left) * (at.bottom - at.top))
          << "flags " << int{flags} << " row " << row;
      EXPECT_EQ(colours(at).at(0x000000), (at.right - at.left) * (at.bottom - at.top))
          << "flags " << int{flags} << " row " << row;
    }
  }
}

TEST_F(BtnDrawTest, ADisabledCustomLabelKeepsItsColour) {
  open_piece([](uint16_t strip) {
    pk::StoredButtonStyle s = strip_style(strip);
    // Both states get a label of their own in the same place, so the ink of state 0 can be looked
    // for pixel by pixel in state 3.
    for (size_t state : {0, 3}) {
      // Added to the parts with |=, so that the states keep their graphic.
      s.states[state].parts |= pk::kLabelOwn;
      s.states[state].top = 20;  // under the 20 x 16 graphic
      s.states[state].right = 40;
      s.states[state].bottom = 30;
      s.states[state].text_style = kPlain;
    }
    return std::vector<pk::StoredButtonStyle>{s};
  });
  const RECT r = rect(30, 40, 130, 100);
  const ButtonLayout l = layout_of(60, 0, "OK", r);
  ASSERT_EQ(str(l.label), str(rect(30, 60, 70, 70)));
  const RECT text = rect(l.text.left, l.text.top - 3, l.text.right, l.text.bottom + 1);
  btn_draw(dc_, btn_make_ref(60, 0), "OK", 0, &r, BTN_DRAW_RESOLVE, nullptr);
  const std::vector<POINT> ink = where(text, 0x000000);
  ASSERT_GT(ink.size(), 10u);
  clear();
  btn_draw(dc_, btn_make_ref(60, 0), "OK", 3, &r, BTN_DRAW_RESOLVE, nullptr);
  // Black still, where a standard style's would be grey.
  EXPECT_EQ(where(text, 0x000000).size(), ink.size());
  for (POINT p : ink) EXPECT_EQ(pixel(p.x, p.y), 0x000000u) << p.x << "," << p.y;
  // Searched over the whole area, so that a grey label in another place would be found too.
  EXPECT_EQ(colours(rect(0, 0, 160, 120)).count(0x7F7F7F), 0u);
}

TEST_F(BtnDrawTest, AStoredGlyphStyleCentresItsGlyphAndDrawsItThroughTheMask) {
  // Glyph 554 (11 x 9) has a mask. State 0 sits 2 right and 3 down of
  // state 1, so the origin is (0, 0) and state 0's glyph is at (12, 13).
  constexpr uint8_t kExtra[] = {0, pk::kButtonBoxLeft, pk::kButtonPixelExact,
                                pk::kButtonBoxLeft | pk::kButtonPixelExact};
  // Four styles, 61 to 64, one for each combination of the two extra bits.
  open_piece([&](uint16_t) {
    std::vector<pk::StoredButtonStyle> styles;
    for (uint16_t i = 0; i < 4; ++i) {
      pk::StoredButtonStyle s = pk::custom_button_style(
          static_cast<uint16_t>(61 + i), 554, 11, 9, {0, 0, -1, -1, -1, -1, -1, -1},
          static_cast<uint8_t>(pk::kButtonGlyph | kExtra[i]));
      s.states[0].x = 2;
      s.states[0].y = 3;
      styles.push_back(s);
    }
    return styles;
  });
  // The glyph is 9 high: (50 - 9) / 2, rounded down, is the 20.
  const RECT r = rect(10, 10, 70, 60);  // 50 high: centred 20 lower
  const RECT area = rect(0, 0, 80, 70);
  for (int16_t i = 0; i < 4; ++i) {
    const auto id = static_cast<int16_t>(61 + i);
    const bool centred = kExtra[i] & pk::kButtonBoxLeft, masked = kExtra[i] & pk::kButtonPixelExact;
    // The layout is the same for all four styles. Centring is not part of it but is added when the
    // glyph is painted, so y goes from 13 to 33 while the graphic's rectangle stays.
    ASSERT_EQ(str(layout_of(id, 0, nullptr, r).graphic), str(rect(12, 13, 23, 22))) << id;
    // The vertical move of the offset is kept when centred.
    const auto x = int16_t{12}, y = static_cast<int16_t>(centred ? 13 + 20 : 13);
    clear();
    // The expected picture is drawn with the symbol routines directly, with or without the mask as
    // the style asks.
    if (masked) {
      sym_draw_masked(dc_, 554, x, y, SYM_ROP_COPY);
    } else {
      sym_draw(dc_, 554, x, y, SYM_ROP_COPY);
    }
    const std::vector<uint32_t> expected = pixels(area);
    clear();
    btn_draw(dc_, btn_make_ref(id, 0), nullptr, 0, &r, BTN_DRAW_RESOLVE, nullptr);
    EXPECT_EQ(pixels(area), expected) << id;
    // Through the mask the background shows between the glyph's pixels.
    const std::map<uint32_t, int> cell = colours(rect(x, y, x + 11, y + 9));
    // Without the mask the glyph fills its 11 x 9 cell and no background is left in it; with the
    // mask some must be.
    EXPECT_EQ(cell.count(kBackground) != 0, masked) << id;
    EXPECT_GT(cell.size(), 1u) << id;
  }
}

TEST_F(BtnDrawTest, TheBoundsOfAStoredStyleUniteEveryStatesGraphicAndLabel) {
  open_piece([](uint16_t strip) {
    pk::StoredButtonStyle s = strip_style(strip);
    s.states[0].parts |= pk::kLabelOwn;
    // Left of the graphic, which is what makes the origin 10: everything moves right until the
    // leftmost part starts at 0.
    s.states[0].left = -10;
    s.states[0].top = 20;
    s.states[0].right = 30;
    s.states[0].bottom = 30;
    s.states[0].text_style = kPlain;
    return std::vector<pk::StoredButtonStyle>{s};
  });
  // Centred on (150, 150): the graphic 20 x 16 at (140, 142) moved right by
  // the origin's 10, the label 40 x 10 at (130, 162) too.
  const RECT given = rect(100, 100, 200, 200);
  RECT out{};
  POINT origin{};
  btn_get_bounds(&out, btn_make_ref(60, 0), "", &given, &origin);
  // The graphic ends up at (150, 142)-(170, 158) and the label at (140, 162)-(180, 172). The label
  // gives the left, right and bottom edges of the union, the graphic the top.
  EXPECT_EQ(str(out), str(rect(140, 142, 180, 172)));
  EXPECT_EQ(origin.x, 10);
  EXPECT_EQ(origin.y, 0);
  // Built-in styles and styles that are not there: the rectangle itself.
  for (int16_t id : {0, 15, 500}) {
    // Neither the label nor the size of the style plays a part here; the origin is not looked at.
    btn_get_bounds(&out, btn_make_ref(id, 0), "OK", &given, &origin);
    EXPECT_EQ(str(out), str(given)) << id;
  }
}

}  // namespace
