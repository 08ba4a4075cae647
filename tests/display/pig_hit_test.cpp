// Hit testing pictures: shapes with the pen as tolerance and the fill,
// text blocks that may be skipped, bitmaps by transfer mode in their masks,
// hit masks and images, the pixel test over every uncompressed depth and
// the four run-length forms (bounded by their bytes), and a hit exactly
// where the drawn picture has a pixel that is not white.
#include "display/pig_hit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "display/pig_draw.h"
#include "tests/display/pig_fixture.h"

namespace {

using pgn_test::indexed_image;
using pgn_test::PictureBlock;
using pgn_test::PigTest;
using pk::Bytes;
using pk::Order;
using pk::PigColor;
using pk::PigRect;
using pk::PigWriter;
using win::POINT;
using win::RECT;

constexpr PigColor kWhiteColour{255, 255, 255}, kBlackColour{0, 0, 0}, kRedColour{255, 0, 0};

class PigHitTest : public PigTest {
 protected:
  void SetUp() override {
    start(8, 320, 240);
    pig_init();
  }
  void TearDown() override {
    pig_term();
    stop();
  }
};

PigWriter picture() {
  return PigWriter(Order::little, {.left = 0, .top = 0, .right = 200, .bottom = 200});
}

// The answer at a point, the probe `around` pixels around it.
int16_t hit_at(const PictureBlock& p, int x, int y, PigHitText text = PigHitText::test,
               int around = 1) {
  const POINT point{.x = static_cast<int16_t>(x), .y = static_cast<int16_t>(y)};
  const RECT probe{.left = static_cast<int16_t>(x - around),
                   .top = static_cast<int16_t>(y - around),
                   .right = static_cast<int16_t>(x + around),
                   .bottom = static_cast<int16_t>(y + around)};
  return pig_hit_test(1, p.get(), point, &probe, text);
}

// --- Shapes ---------------------------------------------------------------------------

TEST_F(PigHitTest, ShapesAreHitOnTheirPenAndInsideOnlyWhenFilled) {
  const PigRect box{.left = 40, .top = 40, .right = 80, .bottom = 80};
  struct Case {
    const char* name;
    PigWriter picture;
    int x, y;
    int16_t answer;
  };
  const Case cases[] = {
      {"framed border", picture().fill_on(false).rect(box), 40, 60, PIG_HIT},
      {"framed middle", picture().fill_on(false).rect(box), 60, 60, 0},
      {"filled middle", picture().rect(box), 60, 60, PIG_HIT},
      {"outside", picture().rect(box), 90, 60, 0},
      {"rounded as a rectangle", picture().round_rect(box, 30, 30), 41, 41, PIG_HIT},
      {"oval middle", picture().oval(box), 60, 60, PIG_HIT},
      {"oval corner", picture().oval(box), 42, 42, 0},
      {"framed oval middle", picture().fill_on(false).oval(box), 60, 60, 0},
      {"pie", picture().pie(box, {.x = 80, .y = 60}, {.x = 60, .y = 40}), 60, 60, 0},
      {"arc", picture().arc(box, {.x = 80, .y = 60}, {.x = 60, .y = 40}), 80, 60, 0},
      {"line on", picture().line({.x = 10, .y = 10}, {.x = 110, .y = 10}), 60, 10, PIG_HIT},
      {"line beside", picture().line({.x = 10, .y = 10}, {.x = 110, .y = 10}), 60, 20, 0},
      {"polygon inside",
       picture().polygon(box, {{.x = 40, .y = 40}, {.x = 80, .y = 40}, {.x = 60, .y = 80}}), 60, 50,
       PIG_HIT},
      // Unfilled it is an open line: its closing edge is not there.
      {"open polygon middle",
       picture().fill_on(false).polygon(
           box, {{.x = 40, .y = 40}, {.x = 80, .y = 40}, {.x = 60, .y = 80}}),
       60, 50, 0},
      {"open polygon's missing edge",
       picture().fill_on(false).polygon(
           box, {{.x = 40, .y = 40}, {.x = 80, .y = 40}, {.x = 60, .y = 80}}),
       50, 60, 0},
      {"open polygon's edge",
       picture().fill_on(false).polygon(
           box, {{.x = 40, .y = 40}, {.x = 80, .y = 40}, {.x = 60, .y = 80}}),
       60, 40, PIG_HIT},
      {"text", picture().text(box, {}), 60, 60, PIG_HIT},
      {"OLE object", picture().ole_object(box, {1, 2}), 60, 60, PIG_HIT},
      {"media object", picture().media_object(box, {1, 2}), 60, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureBlock p(c.picture.bytes());
    EXPECT_EQ(hit_at(p, c.x, c.y), c.answer);
  }
  // With the line off an unfilled shape has no border: a point's own probe
  // does not hit it, though a wider probe reaches the edge itself.
  PictureBlock line_off(picture().fill_on(false).line_on(false).rect(box).bytes());
  for (int x : {39, 40, 41, 60}) {
    EXPECT_EQ(hit_at(line_off, x, 60, PigHitText::test, 0), 0) << x;
  }
  EXPECT_EQ(hit_at(line_off, 40, 60), PIG_HIT);
  EXPECT_EQ(hit_at(line_off, 42, 60), 0);
  // A text block is not hit while text is skipped.
  PictureBlock text(picture().text(box, {}).bytes());
  EXPECT_EQ(hit_at(text, 60, 60, PigHitText::skip), 0);
}

TEST_F(PigHitTest, AThickPenWidensTheBorderThatIsHit) {
  const PigRect box{.left = 40, .top = 40, .right = 80, .bottom = 80};
  PictureBlock thin(picture().fill_on(false).rect(box).bytes());
  PictureBlock thick(picture().fill_on(false).pen_size(6, 6).rect(box).bytes());
  EXPECT_EQ(hit_at(thin, 45, 60), 0);
  EXPECT_EQ(hit_at(thick, 45, 60), PIG_HIT);
  EXPECT_EQ(hit_at(thick, 50, 60), 0);
}

TEST_F(PigHitTest, PicturesThatDoNotOpenOrPassTheirEndAnswerTheirError) {
  EXPECT_EQ(hit_at(PictureBlock(Bytes(10, 0)), 1, 1), PIG_ERR_UNREADABLE);
  const POINT point{};
  const RECT probe{};
  EXPECT_EQ(pig_hit_test(1, nullptr, point, &probe, PigHitText::test), PIG_ERR_UNREADABLE);
  PigWriter w = picture();
  w.polygon({.left = 0, .top = 0, .right = 10, .bottom = 10},
            {{.x = 0, .y = 0}, {.x = 10, .y = 0}, {.x = 10, .y = 10}});
  Bytes b = w.bytes();
  le16_put(&b[pgn_test::first_record(w, b, PIG_POLYGON) + 14], 4);
  EXPECT_EQ(hit_at(PictureBlock(b), 5, 5), PIG_ERR_PAST_END);
}

// --- Bitmaps ----------------------------------------------------------------------------

// A 4 x 4 8-bit image, white but for its top-left pixel, drawn 1:1 at
// (100, 100), after a white, black table and in a transfer mode.
PigWriter one_dot(uint8_t mode, const Bytes& mask = {}) {
  PigWriter w = picture();
  w.color_table({kWhiteColour, kBlackColour}).transfer_mode(mode);
  std::vector<uint32_t> pixels(16, 0);
  pixels[0] = 1;
  w.bitmap({.left = 0, .top = 0, .right = 4, .bottom = 4},
           {.left = 100, .top = 100, .right = 104, .bottom = 104}, indexed_image(4, 4, pixels),
           mask);
  return w;
}

// A one-bit mask of 4 x 4 set only at its bottom-right pixel.
Bytes corner_mask() {
  pk::Dib m = pk::dib_pattern(1, 4, 4);
  m.colours = {0x000000, 0xFFFFFF};
  m.pixels.assign(16, 0);
  m.pixels[15] = 1;
  return pk::dib_bytes(m);
}

TEST_F(PigHitTest, TheTransferModeSaysWhatOfABitmapIsHit) {
  struct Case {
    const char* name;
    PigWriter picture;
    int x, y;
    int16_t answer;
    int around = 1;  // the caller's probe
  };
  const Case cases[] = {
      // The image: a pixel that is not white within a pixel of the point.
      {"mode 2 by the dot", one_dot(2), 101, 101, PIG_HIT},
      {"mode 2 away from the dot", one_dot(2), 103, 103, 0},
      {"mode 3 by the dot", one_dot(3), 100, 100, PIG_HIT},
      {"mode 3 away", one_dot(3), 102, 102, 0},
      // The mask: its set pixels, whatever the image.
      {"mode 0 masked, by the dot", one_dot(0, corner_mask()), 100, 100, 0},
      {"mode 0 masked, by the mask", one_dot(0, corner_mask()), 103, 103, PIG_HIT},
      {"mode 0 without a mask", one_dot(0), 103, 103, PIG_HIT},
      {"mode 1 colour image, masked", one_dot(1, corner_mask()), 100, 100, 0},
      {"mode 1 without a mask: the image", one_dot(1), 103, 103, 0},
      // A probe that meets the destination while the pixels around the point
      // lie past the source: a test that can answer finds nothing there.
      {"mode 0 without a mask, pixels past the source", one_dot(0), 106, 106, PIG_HIT, 3},
      {"mode 2, pixels past the source", one_dot(2), 106, 106, 0, 3},
      {"mode 5 anywhere inside", one_dot(5), 103, 103, PIG_HIT},
      {"mode 5 outside", one_dot(5), 110, 103, 0},
      {"mode 7 nowhere", one_dot(7), 100, 100, 0},
      {"mode 200 nowhere", one_dot(200), 100, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureBlock p(c.picture.bytes());
    EXPECT_EQ(hit_at(p, c.x, c.y, PigHitText::test, c.around), c.answer);
  }
}

TEST_F(PigHitTest, AMonochromeImageIsItsOwnMaskInMode1AndWithoutColoursCountsAsHit) {
  std::vector<uint32_t> pixels(16, 0);
  pixels[0] = 1;
  const Bytes mono = indexed_image(4, 4, pixels, 1);
  const PigRect source{.left = 0, .top = 0, .right = 4, .bottom = 4};
  const PigRect destination{.left = 100, .top = 100, .right = 104, .bottom = 104};
  PictureBlock tabled(picture()
                          .color_table({kWhiteColour, kBlackColour})
                          .transfer_mode(1)
                          .bitmap(source, destination, mono, corner_mask())
                          .bytes());
  EXPECT_EQ(hit_at(tabled, 100, 100), PIG_HIT);  // the image, not the mask
  EXPECT_EQ(hit_at(tabled, 103, 103), 0);
  // No colour table: the image cannot answer, the bitmap counts as hit.
  PictureBlock bare(picture().transfer_mode(2).bitmap(source, destination, mono).bytes());
  EXPECT_EQ(hit_at(bare, 103, 103), PIG_HIT);
}

TEST_F(PigHitTest, A24BitImageIsHitWhereA3x3NeighbourhoodHasAColour) {
  pk::Dib rgb;
  rgb.bits = 24;
  rgb.width = rgb.height = 8;
  rgb.pixels.assign(64, 0xFFFFFF);
  rgb.pixels[3 * 8 + 3] = 0xFFFFFE;  // one pixel just off white
  PictureBlock p(picture()
                     .transfer_mode(2)
                     .bitmap({.left = 0, .top = 0, .right = 8, .bottom = 8},
                             {.left = 0, .top = 0, .right = 8, .bottom = 8}, pk::dib_bytes(rgb))
                     .bytes());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool near = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
      EXPECT_EQ(hit_at(p, x, y), near ? PIG_HIT : 0) << x << "," << y;
    }
  }
}

TEST_F(PigHitTest, AReferenceIsHitInItsHitMaskOrCountsAsHitWithoutItsRecord) {
  pk::Dib hit = pk::dib_pattern(1, 4, 4);
  hit.colours = {0x000000, 0xFFFFFF};
  hit.pixels.assign(16, 0);
  hit.pixels[0] = 1;  // the top-left pixel is opaque
  auto with_hit_mask = [&](uint8_t mode, const Bytes& hit_mask) {
    PigWriter w = picture();
    w.transfer_mode(mode).bitmap_ref(
        {.record = 77,
         .source = {.left = 0, .top = 0, .right = 4, .bottom = 4},
         .destination = {.left = 100, .top = 100, .right = 108, .bottom = 108},
         .hit_rect = {.left = 0, .top = 0, .right = 4, .bottom = 4},
         .image = 0,
         .mask = 0xFFFFFFFF,
         .hit_mask = hit_mask});
    return w.bytes();
  };
  for (uint8_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    PictureBlock masked(with_hit_mask(mode, pk::dib_bytes(hit)));
    // Drawn twice the size: the hit mask's first pixel covers (100..101).
    EXPECT_EQ(hit_at(masked, 100, 100), PIG_HIT);
    EXPECT_EQ(hit_at(masked, 106, 106), 0);
    // Without a hit mask the bitmap record (not open) cannot answer.
    PictureBlock bare(with_hit_mask(mode, {}));
    EXPECT_EQ(hit_at(bare, 106, 106), PIG_HIT);
    // Nor where the pixels around the point lie past the source.
    EXPECT_EQ(hit_at(bare, 111, 111, PigHitText::test, 4), PIG_HIT);
  }
}

// Drawn in mode 2 on white the picture is its image: the hit test in modes
// 2 and 3 answers exactly where a pixel of the 3 x 3 probe is not white.
TEST_F(PigHitTest, InModes2And3AHitIsWhereTheDrawnPictureIsNotWhite) {
  std::mt19937 random(20010203);
  std::vector<uint32_t> pixels(40 * 30);
  for (uint32_t& p : pixels) p = random() % 16 == 0 ? 1 + random() % 2 : 0;
  const PigRect source{.left = 0, .top = 0, .right = 40, .bottom = 30};
  const PigRect destination{.left = 10, .top = 20, .right = 50, .bottom = 50};
  auto with_mode = [&](uint8_t mode) {
    return picture()
        .color_table({kWhiteColour, kBlackColour, kRedColour})
        .transfer_mode(mode)
        .bitmap(source, destination, indexed_image(40, 30, pixels))
        .bytes();
  };
  PictureBlock drawn(with_mode(2)), mode3(with_mode(3));
  win::HDC dc = win::GetDC(0);
  win::PatBlt(dc, 0, 0, 320, 240, win::WHITENESS);
  const PigDrawRequest r{.dc = dc, .picture = drawn.get()};
  ASSERT_EQ(pig_render(&r), 0);
  auto coloured = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((win::GetPixel(dc, x + dx, y + dy) & 0xFFFFFF) != 0xFFFFFF) return true;
    return false;
  };
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    const int x = 10 + static_cast<int>(random() % 40), y = 20 + static_cast<int>(random() % 30);
    const int16_t expected = coloured(x, y) ? PIG_HIT : 0;
    hits += expected != 0;
    EXPECT_EQ(hit_at(drawn, x, y), expected) << x << "," << y;
    EXPECT_EQ(hit_at(mode3, x, y), expected) << x << "," << y;
  }
  EXPECT_GT(hits, 50);
  EXPECT_LT(hits, 250);
  win::ReleaseDC(0, dc);
}

// --- The pixel test -----------------------------------------------------------------------

Bytes header_of(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  Bytes h(40, 0);
  le32_put(&h[0], 40);
  le32_put(&h[4], static_cast<uint32_t>(width));
  le32_put(&h[8], static_cast<uint32_t>(height));
  le16_put(&h[12], 1);
  le16_put(&h[14], bits);
  le32_put(&h[16], compression);
  return h;
}

// Entry 0 white, entry 1 black.
const uint8_t kEntries[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};

PigPixelAnswer pixels_at(const Bytes& header, const Bytes& bits, RECT probe) {
  return pig_hit_pixels({.header = header.data(),
                         .entries = kEntries,
                         .entry_count = 2,
                         .bits = bits.data(),
                         .bits_bytes = static_cast<int64_t>(bits.size())},
                        probe);
}

RECT at(int x, int y, int w = 1, int h = 1) {
  return RECT{.left = static_cast<int16_t>(x),
              .top = static_cast<int16_t>(y),
              .right = static_cast<int16_t>(x + w),
              .bottom = static_cast<int16_t>(y + h)};
}

using A = PigPixelAnswer;

TEST(PigHitPixels, UncompressedPixelsAreWhiteByTheirEntryOrTheirFullComponents) {
  struct Case {
    const char* name;
    uint16_t bits;
    Bytes row;  // one pixel, its row padded
    A answer;
  };
  const Case cases[] = {
      {"1 bit entry 0", 1, {0x00, 0, 0, 0}, A::miss},
      {"1 bit entry 1", 1, {0x80, 0, 0, 0}, A::hit},
      {"4 bits entry 0", 4, {0x0F, 0, 0, 0}, A::miss},  // the high nibble first
      {"4 bits entry 1", 4, {0x10, 0, 0, 0}, A::hit},
      {"8 bits entry 0", 8, {0x00, 0, 0, 0}, A::miss},
      {"8 bits past the entries", 8, {0x05, 0, 0, 0}, A::hit},
      {"16 bits white", 16, {0xFF, 0x7F, 0, 0}, A::miss},
      {"16 bits white, top bit set", 16, {0xFF, 0xFF, 0, 0}, A::miss},
      {"16 bits red short of white", 16, {0xFF, 0x7B, 0, 0}, A::hit},
      {"24 bits white", 24, {0xFF, 0xFF, 0xFF, 0}, A::miss},
      {"24 bits blue short of white", 24, {0xFE, 0xFF, 0xFF, 0}, A::hit},
      {"32 bits white", 32, {0xFF, 0xFF, 0xFF, 0x12}, A::miss},
      {"32 bits not white", 32, {0xFF, 0x00, 0xFF, 0x00}, A::hit},
      {"bits short of the row", 8, {0x00}, A::unknown},
      {"a depth of 7", 7, {0, 0, 0, 0}, A::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixels_at(header_of(1, 1, c.bits, 0), c.row, at(0, 0)), c.answer);
  }
  // Rows are stored bottom first; a negative height stores them top first.
  const Bytes two_rows = {0x00, 0, 0, 0, 0x80, 0, 0, 0};
  EXPECT_EQ(pixels_at(header_of(1, 2, 1, 0), two_rows, at(0, 0)), A::hit);
  EXPECT_EQ(pixels_at(header_of(1, 2, 1, 0), two_rows, at(0, 1)), A::miss);
  EXPECT_EQ(pixels_at(header_of(1, -2, 1, 0), two_rows, at(0, 0)), A::miss);
  EXPECT_EQ(pixels_at(header_of(1, -2, 1, 0), two_rows, at(0, 1)), A::hit);
  // A probe outside the picture finds nothing.
  EXPECT_EQ(pixels_at(header_of(1, 2, 1, 0), two_rows, at(1, 0)), A::miss);
  EXPECT_EQ(pixels_at(header_of(1, 1, 1, 5), two_rows, at(0, 0)), A::unknown);
}

TEST(PigHitPixels, RunLengthFormsAreDecodedFromTheBottomRowUpWithinTheirBytes) {
  struct Probe {
    RECT probe;
    A answer;
  };
  struct Case {
    const char* name;
    Bytes header;
    Bytes bits;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      // RLE8, 4 x 3: one black pixel at (2, 1).
      {"RLE8",
       header_of(4, 3, 8, 1),
       {
           0x04, 0x00, 0x00, 0x00,                          // row 2: four white, end of line
           0x02, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,  // row 1: 0 0 1 0
           0x00, 0x02, 0x01, 0x00,                          // delta: x + 1 on row 0
           0x00, 0x03, 0x00, 0x00, 0x00, 0x00,              // absolute: 0 0 0, padded
           0x00, 0x01,                                      // end of bitmap
       },
       {{at(2, 1), A::hit},
        {at(0, 0, 2, 3), A::miss},
        {at(3, 0), A::miss},
        {at(1, 1, 3, 1), A::hit}}},
      // RLE4, 4 x 2: black at (0, 1), (2, 1), (1, 0), (2, 0).
      {"RLE4",
       header_of(4, 2, 4, 2),
       {
           0x04, 0x10, 0x00, 0x00,              // row 1: 1 0 1 0 (nibbles alternate)
           0x00, 0x04, 0x01, 0x10, 0x00, 0x01,  // row 0: absolute 0 1 1 0; end of bitmap
       },
       {{at(0, 1), A::hit},
        {at(1, 1), A::miss},
        {at(2, 1), A::hit},
        {at(0, 0), A::miss},
        {at(1, 0), A::hit},
        {at(3, 0), A::miss}}},
      // One-bit pixels in nibbles, 8 x 2: black at (0..3, 1) and (4, 0).
      {"by nibbles",
       header_of(8, 2, 1, 3),
       {
           0x02, 0xF0, 0x00, 0x00,  // row 1: nibbles 1111, 0000
           0x00, 0x02, 0x00, 0x01,  // delta: no row up, x + 1 x 4
           0x01, 0x80, 0x00, 0x01,  // one nibble 1000; end of bitmap
       },
       {{at(0, 1, 4, 1), A::hit},
        {at(4, 1, 4, 1), A::miss},
        {at(0, 0, 4, 1), A::miss},
        {at(4, 0), A::hit},
        {at(5, 0, 3, 1), A::miss}}},
      // One-bit pixels in bytes, 32 x 1: black at 0, 7, 15 and 24..31.
      {"by bytes",
       header_of(32, 1, 1, 4),
       {
           0x01,
           0x81,  // one byte 10000001
           0x00,
           0x03,
           0x01,
           0x00,
           0xFF,
           0x00,  // absolute: 00000001 00000000 11111111
           0x00,
           0x01,
       },
       {{at(0, 0), A::hit},
        {at(1, 0, 6, 1), A::miss},
        {at(7, 0), A::hit},
        {at(8, 0, 7, 1), A::miss},
        {at(15, 0), A::hit},
        {at(16, 0, 8, 1), A::miss},
        {at(31, 0), A::hit}}},
  };
  for (const Case& c : cases) {
    for (const Probe& p : c.probes) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(p.probe.left) + "," +
                   std::to_string(p.probe.top));
      EXPECT_EQ(pixels_at(c.header, c.bits, p.probe), p.answer);
    }
  }
  // Bits that end before the probe's rows are decoded cannot answer; the
  // decoding stops once it is above the probe, however the bits go on.
  const Bytes cut = {0x04, 0x00, 0x00, 0x00, 0x02, 0x00};
  EXPECT_EQ(pixels_at(header_of(4, 3, 8, 1), cut, at(3, 0)), A::unknown);
  EXPECT_EQ(pixels_at(header_of(4, 3, 8, 1), cut, at(0, 2, 4, 1)), A::miss);
  const Bytes absolute_cut = {0x00, 0x05, 0x01, 0x01};
  EXPECT_EQ(pixels_at(header_of(8, 1, 8, 1), absolute_cut, at(0, 0)), A::unknown);
  // A run past the width draws nothing beyond it.
  const Bytes wide = {0xFF, 0x01, 0x00, 0x01};
  EXPECT_EQ(pixels_at(header_of(4, 1, 8, 1), wide, at(3, 0)), A::hit);
  EXPECT_EQ(pixels_at(header_of(4, 1, 8, 1), wide, at(4, 0)), A::miss);
  // Run-length pictures are stored bottom up only.
  EXPECT_EQ(pixels_at(header_of(4, -1, 8, 1), wide, at(0, 0)), A::unknown);
}

}  // namespace
