// Built-in glyphs: the variant for the context's depth, plain, stretched and
// masked drawing with their raster operations, the glyph table's hot spots,
// and the player's own strips and glyphs as a golden scene.
#include "display/sym.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resources/player_resources.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/kernel/resource.h"
#include "win/user/testhost.h"

namespace {

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kGreen = 0x00FF00,
                   kBlue = 0xFF0000;

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A packed 1-bit DIB of the rows ('#' black, '.' white), as a bitmap
// resource holds it: header, black and white, rows bottom up.
std::vector<uint8_t> mono(const std::vector<std::string>& rows) {
  const auto w = static_cast<uint32_t>(rows[0].size()), h = static_cast<uint32_t>(rows.size());
  const uint32_t row_bytes = (w + 31) / 32 * 4;
  std::vector<uint8_t> v;
  for (uint32_t x : {40u, w, h}) put32(v, x);
  put16(v, 1);
  put16(v, 1);
  for (uint32_t x : {0u, row_bytes * h, 0u, 0u, 0u, 0u}) put32(v, x);
  put32(v, 0x000000);
  put32(v, 0xFFFFFF);
  for (uint32_t y = h; y-- > 0;) {
    std::vector<uint8_t> row(row_bytes, 0);
    for (uint32_t x = 0; x < w; ++x)
      if (rows[y][x] == '.') row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

// A picture told apart by its height.
std::vector<uint8_t> of_height(int h) { return mono(std::vector<std::string>(h, "########")); }

class SymTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 8);
    win::gdi_attach();
    pgn_player_resources_register();
    dc_ = win::GetDC(0);
    fill(0, 0, 640, 480, kWhite);
  }
  void TearDown() override {
    win::ReleaseDC(0, dc_);
    pgn_player_resources_register();
    win::gdi_detach();
    host_.reset();
  }
  // Makes the bitmaps the program's resources in place of the player's.
  void use(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> bitmaps) {
    data_ = std::move(bitmaps);
    entries_.clear();
    for (const auto& [id, bytes] : data_)
      entries_.push_back({.type_id = win::RT_BITMAP,
                          .type_name = nullptr,
                          .id = id,
                          .name = nullptr,
                          .data = bytes.data(),
                          .size = static_cast<uint32_t>(bytes.size())});
    table_ = {entries_.data(), entries_.size(), nullptr, 0};
    win::resource_set_program_table(&table_);
  }
  void fill(int x, int y, int w, int h, uint32_t rgb) {
    win::HBRUSH b = win::CreateSolidBrush(rgb);
    const win::RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                      static_cast<int16_t>(y + h)};
    win::FillRect(dc_, &r, b);
    win::DeleteObject(b);
  }
  uint32_t at(int x, int y) const { return win::GetPixel(dc_, x, y) & 0xFFFFFF; }
  // The screen's pixels of a row: '#' black, '.' white, 'r', 'g', 'b' red,
  // green, blue, '?' others.
  std::string row(int y, int x0, int x1) const {
    std::string s;
    for (int x = x0; x < x1; ++x) {
      const uint32_t c = at(x, y);
      s += c == kBlack   ? '#'
           : c == kWhite ? '.'
           : c == kRed   ? 'r'
           : c == kGreen ? 'g'
           : c == kBlue  ? 'b'
                         : '?';
    }
    return s;
  }
  int height_of(win::HBITMAP bitmap) const {
    win::BITMAP info;
    const int h = bitmap && win::GetObject(bitmap, sizeof info, &info) ? info.bmHeight : 0;
    if (bitmap) win::DeleteObject(bitmap);
    return h;
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC dc_ = 0;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> data_;
  std::vector<win::ResourceEntry> entries_;
  win::ResourceTable table_{};
};

// --- Variants ---------------------------------------------------------------------------

TEST_F(SymTest, TheVariantFollowsTheDepthAndFallsBackToWhatExists) {
  std::vector<uint8_t> damaged = of_height(3);
  damaged.resize(50);  // the rows are missing
  // Heights: 1 the monochrome picture, 2 the 16-colour one, 3 the 256-colour one.
  use({{10, of_height(1)},
       {1010, of_height(2)},
       {2010, of_height(3)},  // all three
       {11, of_height(1)},
       {2011, of_height(3)},  // no 16-colour variant
       {12, of_height(1)},
       {1012, of_height(2)},  // no 256-colour variant
       {13, of_height(1)},
       {1013, of_height(2)},
       {2013, damaged},
       {2014, of_height(3)}});  // no monochrome picture
  struct Case {
    int16_t depth, picture;
    int height;
  };
  // A 4-bit display draws picture 11 from its monochrome variant, not the
  // 256-colour one; picture 13's damaged 256-colour variant is as a missing one.
  const Case cases[] = {{1, 10, 1},  {3, 10, 1}, {4, 10, 2}, {7, 10, 2}, {8, 10, 3},
                        {32, 10, 3}, {4, 11, 1}, {8, 11, 3}, {8, 12, 2}, {8, 13, 2},
                        {8, 14, 3},  {4, 14, 0}, {1, 15, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(height_of(sym_load_bitmap_for_depth(c.depth, c.picture)), c.height)
        << "depth " << c.depth << " picture " << c.picture;
  // The context's depth: 8 bits on this screen.
  EXPECT_EQ(height_of(sym_load_bitmap(dc_, 12)), 2);
  int16_t w = -1, h = -1;
  sym_size(dc_, 10, &w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 3);
  sym_size(dc_, 15, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // A true-colour screen's context takes the 256-colour variant as well.
  win::ReleaseDC(0, dc_);
  win::gdi_detach();
  host_ = std::make_unique<win::UserTestHost>("", 640, 480, 32);
  win::gdi_attach();
  win::resource_set_program_table(&table_);
  dc_ = win::GetDC(0);
  EXPECT_EQ(height_of(sym_load_bitmap(dc_, 10)), 3);
  EXPECT_EQ(height_of(sym_load_bitmap(dc_, 12)), 2);
}

TEST_F(SymTest, ThePlayersStripsHaveTheirSizesAtEveryDepth) {
  struct Case {
    int16_t picture, width, height;
  };
  for (const Case& c : {Case{1, 14, 46}, Case{6, 14, 66}, Case{7, 14, 76}})
    for (int16_t depth : {1, 4, 8}) {
      win::HBITMAP b = sym_load_bitmap_for_depth(depth, c.picture);
      win::BITMAP info;
      ASSERT_NE(win::GetObject(b, sizeof info, &info), 0) << c.picture << " at " << depth;
      EXPECT_EQ(info.bmWidth, c.width);
      EXPECT_EQ(info.bmHeight, c.height);
      // The monochrome variant stays monochrome; the others take the screen's format.
      EXPECT_EQ(info.bmBitsPixel, depth == 1 ? 1 : 8) << c.picture << " at " << depth;
      win::DeleteObject(b);
    }
}

// The manifest's strips of the scroll-bar pictures are the rows the bars
// copy: redrawn art whose manifest moves a part shows here.
TEST_F(SymTest, TheManifestsStripsAreTheRowsTheScrollBarsCopy) {
  std::ifstream in(PGN_ART_MANIFEST);
  ASSERT_TRUE(in) << PGN_ART_MANIFEST;
  std::map<int, std::map<std::string, std::array<int, 4>>> strips;  // by bitmap
  int id = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find("//")));
    std::string word;
    if (!line.empty() && line[0] != ' ') {
      id = -1;
      if (words >> word && word == "bitmap") words >> id;
    }
    while (words >> word)
      if (word == "strip" && id >= 0) {
        std::string name;
        std::array<int, 4> r{};
        words >> name >> r[0] >> r[1] >> r[2] >> r[3];
        strips[id][name] = r;
      }
  }
  using Strips = std::map<std::string, std::array<int, 4>>;
  // x, y, width, height: the old style's 9-row arrows, its box and 7-row
  // thumb; the others' 15-row arrows, pressed from row 31, and thumbs of 6
  // (the new look) and 16 rows, each less its 2 border rows.
  const Strips old_style = {{"box", {0, 0, 14, 19}},          {"up", {0, 0, 14, 9}},
                            {"down", {0, 10, 14, 9}},         {"up-pressed", {0, 20, 14, 9}},
                            {"down-pressed", {0, 30, 14, 9}}, {"thumb", {1, 41, 12, 5}}};
  Strips new_look = {{"up", {0, 0, 14, 15}},
                     {"down", {0, 15, 14, 15}},
                     {"up-pressed", {0, 31, 14, 15}},
                     {"down-pressed", {0, 46, 14, 15}},
                     {"thumb", {1, 62, 12, 4}}};
  Strips standard = new_look;
  standard["thumb"] = {1, 62, 12, 14};
  for (int variant : {0, 1000, 2000}) {
    EXPECT_EQ(strips[1 + variant], old_style) << "bitmap " << 1 + variant;
    EXPECT_EQ(strips[6 + variant], new_look) << "bitmap " << 6 + variant;
    EXPECT_EQ(strips[7 + variant], standard) << "bitmap " << 7 + variant;
  }
}

// --- Drawing ---------------------------------------------------------------------------

TEST_F(SymTest, TheSelectorChoosesTheRasterOperation) {
  use({{20, mono({"#.#."})}});
  struct Case {
    int16_t selector;
    const char* row;
  };
  // Destination white, white, black, black; source black, white, black, white.
  const Case cases[] = {
      {SYM_ROP_AND, "#.##"},    // D & S
      {SYM_ROP_MERGE, "...#"},  // D | ~S
      {SYM_ROP_XNOR, "#..#"},   // ~(D ^ S)
      {SYM_ROP_COPY, "#.#."},  {7, "#.#."}, {-1, "#.#."},
  };
  for (const Case& c : cases) {
    fill(10, 10, 2, 1, kWhite);
    fill(12, 10, 2, 1, kBlack);
    sym_draw(dc_, 20, 10, 10, c.selector);
    EXPECT_EQ(row(10, 10, 14), c.row) << "selector " << c.selector;
    fill(10, 20, 8, 2, kWhite);
    fill(14, 20, 4, 2, kBlack);
    sym_stretch(dc_, 20, 10, 20, 8, 2, 0, 0, 4, 1, c.selector);
    std::string twice;
    for (char p : std::string(c.row)) twice += std::string(2, p);
    EXPECT_EQ(row(20, 10, 18), twice) << "stretched, selector " << c.selector;
    EXPECT_EQ(row(21, 10, 18), twice);
  }
}

TEST_F(SymTest, AStretchPastTheRangeOfAShortLandsWhereItsExtentsSay) {
  use({{20, mono({"#.#."})}});
  // Logical x 32760 is the screen's x 10; the right edge, 32768, is beyond
  // what a short holds.
  fill(10, 20, 8, 1, kRed);
  win::SetWindowOrgEx(dc_, 32750, 0, nullptr);
  sym_stretch(dc_, 20, 32760, 20, 8, 1, 0, 0, 4, 1, SYM_ROP_COPY);
  win::SetWindowOrgEx(dc_, 0, 0, nullptr);
  EXPECT_EQ(row(20, 8, 20), "..##..##....");
}

TEST_F(SymTest, AMaskedDrawInvertsMasksAndInvertsAgainAndPutsTheColoursBack) {
  // The picture black, white, black, white; the mask opaque over the first two.
  use({{21, mono({"#.#."})}, {3021, mono({"##.."})}});
  fill(10, 10, 4, 1, kRed);
  win::SetTextColor(dc_, kGreen);
  win::SetBkColor(dc_, kBlue);
  sym_draw_masked(dc_, 21, 10, 10, SYM_ROP_AND);
  // The picture's black takes the text colour, its white the background's.
  EXPECT_EQ(row(10, 10, 14), "gbrr");
  EXPECT_EQ(win::GetTextColor(dc_) & 0xFFFFFF, kGreen);
  EXPECT_EQ(win::GetBkColor(dc_) & 0xFFFFFF, kBlue);
  // The colours of the glyph call are the caller's colour on white, put back after.
  use({{521, mono({"#.#."})}, {3521, mono({"##.."})}});
  fill(10, 12, 4, 1, kRed);
  sym_draw_glyph_colored(dc_, 21, kRed, 10, 12);  // no glyph table: hot spot (0, 0)
  EXPECT_EQ(row(12, 10, 14), "r.rr");
  EXPECT_EQ(win::GetTextColor(dc_) & 0xFFFFFF, kGreen);
  EXPECT_EQ(win::GetBkColor(dc_) & 0xFFFFFF, kBlue);
}

TEST_F(SymTest, WithoutAMaskTheMaskedDrawIsOneCopyWithTheSelector) {
  use({{22, mono({"#.#."})}});
  for (const auto& [selector, expected] :
       {std::pair<int16_t, const char*>{SYM_ROP_COPY, "#.#."}, {SYM_ROP_AND, "#.##"}}) {
    fill(10, 10, 2, 1, kWhite);
    fill(12, 10, 2, 1, kBlack);
    sym_draw_masked(dc_, 22, 10, 10, selector);
    EXPECT_EQ(row(10, 10, 14), expected) << "selector " << selector;
  }
  // Nothing at all for a picture that does not exist.
  fill(10, 10, 4, 1, kRed);
  sym_draw_masked(dc_, 23, 10, 10, SYM_ROP_COPY);
  sym_draw(dc_, 23, 10, 10, SYM_ROP_COPY);
  EXPECT_EQ(row(10, 10, 14), "rrrr");
}

TEST_F(SymTest, AStretchedMaskWhitensTheOpaquePartBeforeThePicture) {
  // A masked picture is white where it is transparent.
  use({{24, mono({"#..."})}, {3024, mono({"##.."})}});
  fill(10, 10, 8, 2, kRed);
  const win::RECT target{10, 10, 18, 12}, source{0, 0, 4, 1};
  sym_stretch_masked(dc_, 24, &target, &source, SYM_ROP_AND);
  // Opaque: white AND the picture; transparent: red AND white stays red.
  EXPECT_EQ(row(10, 10, 18), "##..rrrr");
  EXPECT_EQ(row(11, 10, 18), "##..rrrr");
  // Without a mask only the picture's operation.
  use({{24, mono({"#.#."})}});
  fill(10, 10, 8, 1, kRed);
  sym_stretch_masked(dc_, 24, &target, &source, SYM_ROP_AND);
  EXPECT_EQ(row(10, 10, 18), "##rr##rr");
}

// --- Glyphs ----------------------------------------------------------------------------

TEST_F(SymTest, TheGlyphTableGivesTheHotSpots) {
  struct Case {
    int16_t glyph, x, y;
  };
  for (const Case& c : {Case{51, 13, 17}, Case{52, 3, 3}, Case{53, 3, 3}, Case{54, 10, 4},
                        Case{50, 0, 0}, Case{0, 0, 0}, Case{55, 0, 0}, Case{-1, 0, 0}}) {
    EXPECT_EQ(sym_hotspot_x(c.glyph), c.x) << "glyph " << c.glyph;
    EXPECT_EQ(sym_hotspot_y(c.glyph), c.y) << "glyph " << c.glyph;
  }
}

TEST_F(SymTest, AGlyphIsDrawnTransparentlyWithItsHotSpotOnThePoint) {
  fill(80, 90, 40, 20, kBlue);
  sym_draw_glyph_colored(dc_, 54, kRed, 100, 100);
  // The entry marker points right with its tip on (100, 100): rows 96..104
  // from x 90, transparent around the arrow.
  EXPECT_EQ(row(95, 89, 102), "bbbbbbbbbbbbb");
  EXPECT_EQ(row(96, 89, 102), "bbbbbbbrbbbbb");
  EXPECT_EQ(row(100, 89, 102), "brrrrrrrrrrrb");
  EXPECT_EQ(row(104, 89, 102), "bbbbbbbrbbbbb");
  EXPECT_EQ(row(105, 89, 102), "bbbbbbbbbbbbb");
  // Black on the plain call.
  fill(80, 90, 40, 20, kBlue);
  sym_draw_glyph(dc_, 52, 100, 100);
  EXPECT_EQ(row(97, 96, 105), "bbb###bbb");
  EXPECT_EQ(row(100, 96, 105), "b#######b");
  EXPECT_EQ(row(103, 96, 105), "bbb###bbb");
}

TEST_F(SymTest, TheStripsAndGlyphsOfThePlayer) {
  fill(0, 0, 200, 100, 0xC0C0C0);
  // The strips as the depth of the screen loads them, then monochrome.
  int x = 4;
  for (int16_t picture : {1, 6, 7}) {
    sym_draw(dc_, picture, static_cast<int16_t>(x), 4, SYM_ROP_COPY);
    win::HBITMAP mono_strip = sym_load_bitmap_for_depth(1, picture);
    win::BITMAP info;
    ASSERT_NE(win::GetObject(mono_strip, sizeof info, &info), 0) << picture;
    win::HDC mem = win::CreateCompatibleDC(dc_);
    win::HGDIOBJ old = win::SelectObject(mem, mono_strip);
    win::BitBlt(dc_, x + 18, 4, info.bmWidth, info.bmHeight, mem, 0, 0, win::SRCCOPY);
    win::SelectObject(mem, old);
    win::DeleteDC(mem);
    win::DeleteObject(mono_strip);
    x += 40;
  }
  // The glyphs in black and in red, hot spots on a row.
  const int16_t hot_x[] = {140, 162, 175, 195};
  for (int16_t glyph = 51; glyph <= 54; ++glyph) {
    sym_draw_glyph(dc_, glyph, hot_x[glyph - 51], 30);
    sym_draw_glyph_colored(dc_, glyph, kRed, hot_x[glyph - 51], 70);
  }
  auto r = pgn_test::compare_screenshot(host_->screen, 0, 0, 200, 100,
                                        std::string(PGN_DISPLAY_GOLDEN) + "/sym_strips_glyphs.png",
                                        PGN_DISPLAY_OUT);
  EXPECT_TRUE(r.ok()) << r.message;
}

}  // namespace
