// Drawing pictures: shapes at their stored places under the frame's
// origin, the map function and the bitmaps' proportional clipping, colour
// tables and their absence, polygons, client data, metafile walks without
// the text hook and palette maps, damaged pictures, the retry of a
// StretchDIBits that drew nothing, and the helpers that draw into
// metafiles, bitmaps, DIBs and stretched copies.
#include "display/pig_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/dib.h"
#include "display/gfx.h"
#include "display/gfx_picture.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/pig_fixture.h"
#include "tests/display/pig_piece_fixture.h"

namespace {

using pgn_test::indexed_image;
using pgn_test::PictureBlock;
using pgn_test::PigTest;
using pk::Bytes;
using pk::Order;
using pk::PigColor;
using pk::PigWriter;
using win::POINT;
using win::RECT;

// These name the red, green and blue parts separately, which is how the picture writer takes
// colours; the constants below are the same colours as GetPixel answers them.
constexpr PigColor kRedColour{255, 0, 0}, kBlueColour{0, 0, 255}, kWhiteColour{255, 255, 255};
// A COLORREF keeps red in its low byte, so red is 0x0000FF here. The DIB kit's pixels and colours
// are the other way round, 0xRRGGBB: there 0x0000FF is blue. Mixing the two swaps red and blue in
// an expectation.
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kBlack = 0, kWhite = 0xFFFFFF;

// Draws pictures held in memory straight to an 8-bit 320 x 240 screen and reads single pixels
// back. Each test starts on a white screen, so a white pixel means that nothing was drawn there.
class PigDrawTest : public PigTest {
 protected:
  void SetUp() override {
    // The host must be running before there is a screen context to get, and the context must exist
    // before it can be cleared.
    start(8, 320, 240);
    pig_init();
    dc_ = win::GetDC(0);
    clear();
  }
  // Undoes the setup in reverse. The call log points at a vector local to a test and the retry
  // callback is shared by the tests, so both are detached before anything else runs.
  void TearDown() override {
    gfx_set_call_log(nullptr);
    pig_set_retry_callback(nullptr);
    win::ReleaseDC(0, dc_);
    pig_term();
    stop();
  }
  void clear() { win::PatBlt(dc_, 0, 0, 320, 240, win::WHITENESS); }
  // The mask drops the top byte of the COLORREF, so that just the three colour bytes are compared.
  uint32_t at(int x, int y) const { return win::GetPixel(dc_, x, y) & 0xFFFFFF; }
  // Without further arguments the picture is drawn at its stored places with no map function. The
  // context is what the map function and the client-data callback are handed.
  int16_t render(const PictureBlock& p, const POINT* origin = nullptr, PigMapFunction map = nullptr,
                 void* context = nullptr) {
    const PigDrawRequest r{.dc = dc_,
                           .picture = p.get(),
                           .owner = 1,
                           .origin = origin,
                           .map = map,
                           .context = context};
    return pig_render(&r);
  }
  win::HDC dc_ = 0;
};

// By default the frame is the whole screen from (0, 0), so stored coordinates are also the
// screen's.
PigWriter picture(int16_t right = 320, int16_t bottom = 240) {
  return PigWriter(Order::little, {.left = 0, .top = 0, .right = right, .bottom = bottom});
}

// Installs a palette of the colours under the checksum.
void install_palette_of(const std::vector<PigColor>& colours, uint32_t checksum) {
  // The block is a LOGPALETTE: two bytes of version (0x300), two of count, then four bytes per
  // entry for red, green, blue and flags. Sixteen colours make 4 + 4 * 16 = 68 bytes; the flags
  // stay 0 from the vector's initialisation.
  std::vector<uint8_t> block(4 + 4 * colours.size());
  le16_put(block.data(), 0x300);
  le16_put(block.data() + 2, static_cast<uint16_t>(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) {
    block[4 + 4 * i] = colours[i].red;
    block[5 + 4 * i] = colours[i].green;
    block[6 + 4 * i] = colours[i].blue;
  }
  color_install(win::CreatePalette(reinterpret_cast<const win::LOGPALETTE*>(block.data())),
                checksum, COLOR_ORIGIN_GIVEN, COLOR_KEEP_STATIC);
}

TEST_F(PigDrawTest, ShapesLandWithTheFrameOnTheOriginAndTheWindowOriginComesBack) {
  PigWriter w(Order::little, {.left = 5, .top = 5, .right = 100, .bottom = 100});
  w.fill_color(kRedColour).rect({.left = 10, .top = 10, .right = 20, .bottom = 20});
  PictureBlock p(w.bytes());
  // The context starts with an origin other than 0, so that a draw which resets it to (0, 0)
  // instead of restoring it is caught below.
  win::SetWindowOrgEx(dc_, 3, 4, nullptr);
  const POINT origin{.x = 50, .y = 60};
  ASSERT_EQ(render(p, &origin), 0);
  POINT after;
  win::GetWindowOrgEx(dc_, &after);
  EXPECT_EQ(after.x, 3);
  EXPECT_EQ(after.y, 4);
  // GetPixel takes logical coordinates, so the origin has to be 0 again before pixels are read by
  // their place on the screen. The shape is then found at (55, 65), not moved by (3, 4): the draw
  // sets its own origin rather than adding to the caller's.
  win::SetWindowOrgEx(dc_, 0, 0, nullptr);
  // The frame's corner (5, 5) is on (50, 60): the rectangle from (55, 65).
  EXPECT_EQ(at(55, 65), kBlack);  // the pen
  EXPECT_EQ(at(56, 66), kRed);
  // Right and bottom are exclusive. The stored right edge 20 goes to 20 - 5 + 50 = 65 and the
  // bottom edge 20 to 20 - 5 + 60 = 75, so (64, 74) is the last pixel of the pen and (65, 75) lies
  // outside.
  EXPECT_EQ(at(64, 74), kBlack);
  EXPECT_EQ(at(54, 65), kWhite);
  EXPECT_EQ(at(65, 75), kWhite);
  // Without an origin the bounds' corner is the origin: stored places.
  clear();
  ASSERT_EQ(render(p), 0);
  EXPECT_EQ(at(11, 11), kRed);
  EXPECT_EQ(at(10, 10), kBlack);
  EXPECT_EQ(at(9, 9), kWhite);
}

// A map function gets an item's destination, writes the part to keep into out, and answers 0 when
// nothing is left. For a destination from row 0 to 200 it keeps 100 to 200; one that ends at row
// 20 answers 0.
int16_t clip_below_100(const RECT* source, void*, RECT* out) {
  // The sides and the bottom reach far past the screen, so the cut at row 100 is the one that
  // matters.
  const RECT below{.left = -1000, .top = 100, .right = 1000, .bottom = 1000};
  return static_cast<int16_t>(win::IntersectRect(out, source, &below));
}

TEST_F(PigDrawTest, AMapThatAnswersNothingSkipsTheBitmapAndTheWalkGoesOn) {
  PigWriter w = picture();
  w.color_table({kRedColour});
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 0, .top = 0, .right = 20, .bottom = 20}, indexed_image(2, 2, {0, 0, 0, 0}));
  // Shapes go through the map function as well, so this rectangle is placed below row 100, where
  // it is kept. Its pixels show that the walk went past the bitmap before it.
  w.fill_color(kBlueColour).rect({.left = 30, .top = 110, .right = 40, .bottom = 120});
  PictureBlock p(w.bytes());
  ASSERT_EQ(render(p, nullptr, clip_below_100), 0);
  EXPECT_EQ(at(5, 5), kWhite);
  EXPECT_EQ(at(35, 115), kBlue);
}

// A bitmap 100 rows high: red rows above, blue rows below.
Bytes halves_image() {
  // Four pixels to a row, top row first, so index 200 is the start of row 50: rows 0 to 49 keep
  // colour 0 and rows 50 to 99 get colour 1.
  std::vector<uint32_t> pixels(4 * 100);
  for (size_t i = 200; i < pixels.size(); ++i) pixels[i] = 1;
  return indexed_image(4, 100, pixels);
}

TEST_F(PigDrawTest, AWholeRatioOfHeightsClipsTheSourceAndAnyOtherLeavesItToTheContext) {
  PigWriter w = picture();
  w.color_table({kRedColour, kBlueColour});
  // 100 rows drawn 200 high, 150 high.
  w.bitmap({.left = 0, .top = 0, .right = 4, .bottom = 100},
           {.left = 0, .top = 0, .right = 4, .bottom = 200}, halves_image());
  // This copy stands to the right of the first, in columns 10 to 13, so the two results can be
  // read apart. Its ratio is 150 / 100, which is not a whole number.
  w.bitmap({.left = 0, .top = 0, .right = 4, .bottom = 100},
           {.left = 10, .top = 0, .right = 14, .bottom = 150}, halves_image());
  PictureBlock p(w.bytes());
  ASSERT_EQ(render(p, nullptr, clip_below_100), 0);
  // The lower half of the destination has the lower 50 rows: blue alone.
  EXPECT_EQ(at(1, 99), kWhite);
  // The ratio is 200 / 100 = 2, so the clipped destination rows 100 to 200 come from source rows
  // 50 to 100, which are all blue. An unclipped source squeezed into the same place would show red
  // at row 100.
  EXPECT_EQ(at(1, 100), kBlue);
  EXPECT_EQ(at(1, 199), kBlue);
  EXPECT_EQ(at(1, 200), kWhite);
  // 100 to 150: the whole bitmap on the whole destination.
  EXPECT_EQ(at(11, 0), kRed);
  // Row 50 of the image, the first blue one, lands at 50 * 1.5 = 75. The rows read, 70 and 80,
  // stand clear of that edge, so the way a stretch rounds does not matter.
  EXPECT_EQ(at(11, 70), kRed);
  EXPECT_EQ(at(11, 80), kBlue);
  EXPECT_EQ(at(11, 149), kBlue);
  EXPECT_EQ(at(11, 150), kWhite);
}

TEST_F(PigDrawTest, ASourceTallerThanItsImageDrawsTheImageInItsShareOfTheDestination) {
  PigWriter w = picture();
  w.color_table({kRedColour, kBlueColour});
  // 4 source rows of a 2-row image (red over blue) drawn 20 high: the image
  // takes the upper 10 rows, the rows it lacks leave the screen as it was.
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 4},
           {.left = 0, .top = 0, .right = 10, .bottom = 20}, indexed_image(2, 2, {0, 0, 1, 1}));
  PictureBlock p(w.bytes());
  ASSERT_EQ(render(p), 0);
  // Twenty destination rows for four source rows is five each: red covers rows 0 to 4, blue rows 5
  // to 9, and source rows 2 and 3 would be rows 10 to 19.
  EXPECT_EQ(at(5, 0), kRed);
  EXPECT_EQ(at(5, 4), kRed);
  EXPECT_EQ(at(5, 5), kBlue);
  EXPECT_EQ(at(5, 9), kBlue);
  EXPECT_EQ(at(5, 10), kWhite);
  EXPECT_EQ(at(5, 19), kWhite);
}

TEST_F(PigDrawTest, ImagesTakeTheirColoursFromTheTableBeforeThemAndWithoutOneOnly24BitsDraw) {
  const pk::PigRect source{.left = 0, .top = 0, .right = 2, .bottom = 2};
  const pk::PigRect destination{.left = 0, .top = 0, .right = 10, .bottom = 10};
  // Index 15 alone is blue, so a table cut short or a wrong index shows as another colour at the
  // pixel checked.
  std::vector<PigColor> sixteen(16, kRedColour);
  sixteen[15] = kBlueColour;
  pk::Dib rgb;
  rgb.bits = 24;
  rgb.width = rgb.height = 2;
  rgb.pixels = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};  // blue
  struct Case {
    const char* name;
    Bytes picture;
    int16_t result;
    uint32_t pixel;
    // Stays null in the cases that do not name one, since it comes last in the aggregate.
    PigMapFunction map = nullptr;
  };
  const Case cases[] = {
      // A 4-bit image whose colours-used is 0 takes 16 colours.
      {"4-bit",
       picture()
           .color_table(sixteen)
           .bitmap(source, destination, indexed_image(2, 2, {15, 15, 15, 15}, 4))
           .bytes(),
       0, kBlue},
      {"8-bit without a table",
       picture().bitmap(source, destination, indexed_image(2, 2, {0, 0, 0, 0})).bytes(),
       PIG_ERR_NO_MEMORY, kWhite},
      // The map is asked before the colours: what it leaves out is no fault.
      {"8-bit without a table, mapped away",
       picture().bitmap(source, destination, indexed_image(2, 2, {0, 0, 0, 0})).bytes(), 0, kWhite,
       clip_below_100},
      {"24-bit without a table", picture().bitmap(source, destination, pk::dib_bytes(rgb)).bytes(),
       0, kBlue},
      // The table a 24-bit image made gives no colours to the 8-bit one after it.
      {"8-bit after a 24-bit",
       picture()
           .bitmap(source, destination, pk::dib_bytes(rgb))
           .bitmap(source, {.left = 20, .top = 0, .right = 30, .bottom = 10},
                   indexed_image(2, 2, {0, 0, 0, 0}))
           .bytes(),
       PIG_ERR_NO_MEMORY, kBlue},
  };
  // The screen is cleared for each case, or a blue pixel from one case could satisfy the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    PictureBlock p(c.picture);
    EXPECT_EQ(render(p, nullptr, c.map), c.result);
    EXPECT_EQ(at(5, 5), c.pixel);
    // The last case places its second bitmap over this pixel. It stays white because that bitmap
    // fails, while the blue at (5, 5) remains: an error ends the walk but does not take back what
    // is already drawn.
    EXPECT_EQ(at(25, 5), kWhite);
  }
}

TEST_F(PigDrawTest, ABitmapWhoseImageClaimsMoreThanItsRecordHoldsEndsTheWalk) {
  pk::Dib inflated;
  inflated.width = 2;
  inflated.height = 2;
  inflated.pixels = {0, 0, 0, 0};
  // The claim is far beyond the two rows of data, so the size worked out from the header passes
  // the end of the record.
  inflated.header_height = 3000;  // rows the bits do not hold
  PigWriter w = picture();
  w.color_table({kRedColour});
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 0, .top = 0, .right = 10, .bottom = 10}, pk::dib_bytes(inflated));
  PictureBlock p(w.bytes());
  EXPECT_EQ(render(p), PIG_ERR_PAST_END);
  EXPECT_EQ(at(5, 5), kWhite);
  // A depth no DIB has cannot be drawn.
  Bytes odd = pk::dib_bytes(inflated);
  // In a BITMAPINFOHEADER the height is at offset 8 and the bits per pixel at offset 14. The
  // height goes back to the true 2 rows, so that the depth of 7 is the one thing wrong and a
  // different error is answered.
  le32_put(&odd[8], 2);
  le16_put(&odd[14], 7);
  PictureBlock q(picture()
                     .color_table({kRedColour})
                     .bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
                             {.left = 0, .top = 0, .right = 10, .bottom = 10}, odd)
                     .bytes());
  EXPECT_EQ(render(q), PIG_ERR_NO_MEMORY);
}

TEST_F(PigDrawTest, ACompressedImageReachesAMetafileUncompressedAndDrawsTheSame) {
  pk::Dib rle = pk::dib_pattern(8, 8, 6, pk::DibCompression::rle8);
  std::vector<PigColor> table;
  // The kit's colours are 0xRRGGBB, so red is taken from the top byte. They go into the picture's
  // own colour table, and the DIB's list is then emptied because images in a picture take their
  // colours from that table.
  for (uint32_t c : rle.colours)
    table.push_back(
        {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  rle.colours.clear();
  PigWriter w = picture();
  w.color_table(table);
  w.bitmap({.left = 0, .top = 0, .right = 8, .bottom = 6},
           {.left = 0, .top = 0, .right = 16, .bottom = 12}, pk::dib_bytes(rle));
  PictureBlock p(w.bytes());
  ASSERT_EQ(render(p), 0);
  // Holds what the screen shows, row by row, to be compared below with the same picture played
  // from a metafile.
  std::vector<uint32_t> direct;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) direct.push_back(at(x, y));
  EXPECT_EQ(direct[0], kBlack);  // the kit's pattern: black, white, red...
  // Eight pixels are drawn 16 wide, so each takes two columns: direct[2] is the image's second
  // pixel.
  EXPECT_EQ(direct[2], kWhite);
  win::HDC meta = win::CreateMetaFile(nullptr);
  const PigDrawRequest r{.dc = meta, .target = PigTarget::metafile, .picture = p.get()};
  ASSERT_EQ(pig_render(&r), 0);
  // Closing turns the recording context into a metafile handle and ends the context, so the handle
  // alone is left to delete.
  const win::HMETAFILE mf = win::CloseMetaFile(meta);
  // Without this the pixels of the direct draw would still be there and the comparison would hold
  // even if nothing were played.
  clear();
  win::PlayMetaFile(dc_, mf);
  win::DeleteMetaFile(mf);
  std::vector<uint32_t> played;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) played.push_back(at(x, y));
  EXPECT_EQ(played, direct);
}

TEST_F(PigDrawTest, ASmoothPolygonIsClosedByItsFirstPointUnlessItIsClosedAlready) {
  std::vector<std::string> log;
  gfx_set_call_log(&log);
  const std::vector<pk::PigPoint> open = {{.x = 0, .y = 0}, {.x = 10, .y = 0}, {.x = 10, .y = 10}};
  const std::vector<pk::PigPoint> closed = {
      {.x = 0, .y = 0}, {.x = 10, .y = 0}, {.x = 10, .y = 10}, {.x = 0, .y = 0}};
  const pk::PigRect bounds{.left = 0, .top = 0, .right = 11, .bottom = 11};
  // Shape flag 8 marks the first two polygons as smooth. The open one has its first point added,
  // three points becoming four; the closed one keeps its four. With the flags back at 0 the open
  // polygon goes out with its three points as stored.
  PictureBlock p(picture()
                     .shape_flags(8)
                     .line_on(false)
                     .polygon(bounds, open)
                     .polygon(bounds, closed)
                     .shape_flags(0)
                     .polygon(bounds, open)
                     .bytes());
  ASSERT_EQ(render(p), 0);
  // The log also holds pens, brushes and modes, so just the calls that begin with "Poly" are kept
  // for the comparison.
  std::vector<std::string> drawn;
  for (const std::string& line : log)
    if (line.rfind("Poly", 0) == 0) drawn.push_back(line);
  EXPECT_EQ(drawn,
            (std::vector<std::string>{"Polygon 0,0 10,0 10,10 0,0", "Polygon 0,0 10,0 10,10 0,0",
                                      "Polygon 0,0 10,0 10,10"}));
}

TEST_F(PigDrawTest, APolygonWhosePointsPassItsRecordEndsTheWalk) {
  PigWriter w = picture();
  w.polygon({.left = 0, .top = 0, .right = 10, .bottom = 10},
            {{.x = 0, .y = 0}, {.x = 10, .y = 0}, {.x = 10, .y = 10}});
  Bytes b = w.bytes();
  // Inside this test the name is the record's byte offset in the picture and hides the fixture's
  // pixel reader.
  const size_t at = pgn_test::first_record(w, b, PIG_POLYGON);
  le16_put(&b[at + 14], 4);  // one point more than the record holds
  PictureBlock p(b);
  EXPECT_EQ(render(p), PIG_ERR_PAST_END);
}

// Passed as the request's context, so the callback, a plain function, has somewhere to note what
// it saw.
struct ClientCall {
  std::vector<std::string> seen;
};

// Writes one line per call: the record's first word, the kind, the first byte of the data at
// offset 8, and whether a map function came along.
void note_client(const uint8_t* record, int16_t kind, void* context, PigMapFunction map) {
  auto* calls = static_cast<ClientCall*>(context);
  calls->seen.push_back(std::to_string(le16_get(record)) + " " + std::to_string(kind) + " " +
                        std::to_string(record[8]) + (map ? " map" : " none"));
}

TEST_F(PigDrawTest, ClientDataGoesToTheCallbackWithTheRecordTheKindAndTheMap) {
  PictureBlock p(picture().client_data(0x0102, {0xE1, 0xE2}).bytes());
  ClientCall calls;
  const PigDrawRequest r{
      .dc = dc_, .picture = p.get(), .client_data = note_client, .context = &calls};
  ASSERT_EQ(pig_render(&r), 0);
  // The kind 0x0102 is 258 and the first data byte 0xE1 is 225; swapped bytes would give 513 for
  // the kind. The request names no map function, yet the callback is handed one.
  EXPECT_EQ(calls.seen, std::vector<std::string>{"7 258 225 map"});
  // Without a callback the record is ignored.
  const PigDrawRequest none{.dc = dc_, .picture = p.get()};
  EXPECT_EQ(pig_render(&none), 0);
}

// Global because the text hook receives the stream and no context. A test that uses it must set it
// to 0 first.
int text_hook_calls = 0;
int16_t count_text(PigStream*) {
  ++text_hook_calls;
  return 0;
}

TEST_F(PigDrawTest, MetafilesAreWalkedWithoutTheTextHookAndWithoutPaletteMaps) {
  // A palette whose entry 10 is green; the map sends the table's red there.
  std::vector<PigColor> entries(16, kRedColour);
  // All the other entries are red, so green on the screen can come from nothing but entry 10.
  entries[10] = {0, 255, 0};
  // The checksum given here is the one the picture's palette map names below. Selecting the
  // palette into the context afterwards is what lets index 10 mean green there.
  install_palette_of(entries, 0x12345678);
  color_select_palette(dc_);
  PigWriter w = picture();
  w.color_table({kRedColour}).palette_map(0x12345678, {10});
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 0, .top = 0, .right = 10, .bottom = 10}, indexed_image(2, 2, {0, 0, 0, 0}));
  w.text({.left = 20, .top = 0, .right = 30, .bottom = 10}, {});
  PictureBlock p(w.bytes());
  text_hook_calls = 0;
  // The same request serves both draws. Just its context and target change later, so the hook is
  // still set when the metafile is walked and the count staying at 1 shows that it was passed
  // over.
  PigDrawRequest r{.dc = dc_, .picture = p.get(), .text_hook = count_text};
  ASSERT_EQ(pig_render(&r), 0);
  EXPECT_EQ(text_hook_calls, 1);
  EXPECT_EQ(at(5, 5), 0x00FF00u);  // palette index 10
  win::HDC meta = win::CreateMetaFile(nullptr);
  r.dc = meta;
  r.target = PigTarget::metafile;
  // The palette and the map's checksum still match here, so it is the metafile target alone that
  // makes the image fall back to its colour table.
  ASSERT_EQ(pig_render(&r), 0);
  EXPECT_EQ(text_hook_calls, 1);
  const win::HMETAFILE mf = win::CloseMetaFile(meta);
  clear();
  win::PlayMetaFile(dc_, mf);
  win::DeleteMetaFile(mf);
  EXPECT_EQ(at(5, 5), kRed);  // the table's own colour
}

TEST_F(PigDrawTest, AMaskIsWhiteWhereThePictureHasShapesTextAndTheMasksOfItsBitmaps) {
  // A 1-bit mask set in its left column; an image without one, opaque but
  // where its colour is 0.
  pk::Dib mask = pk::dib_pattern(1, 2, 2);
  mask.colours = {0x000000, 0xFFFFFF};
  mask.pixels = {1, 0, 1, 0};
  PigWriter w = picture();
  // Fill off and mode 3 would leave a normal draw with a different result; the mask has to ignore
  // both.
  w.fill_on(false).transfer_mode(3).fill_color(kRedColour);
  w.rect({.left = 0, .top = 0, .right = 10, .bottom = 10});
  w.color_table({kRedColour, kBlueColour});
  // Each pixel has index 1, so if the mask after the image were ignored the whole 4 x 4 place
  // would turn white rather than its left half.
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 20, .top = 0, .right = 24, .bottom = 4}, indexed_image(2, 2, {1, 1, 1, 1}),
           pk::dib_bytes(mask));
  // No mask follows this image, so its own indices decide: the left column is 0 and stays black,
  // the right column is 1 and turns white.
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 30, .top = 0, .right = 34, .bottom = 4}, indexed_image(2, 2, {0, 1, 0, 1}));
  w.text({.left = 40, .top = 0, .right = 44, .bottom = 4}, {});
  PictureBlock p(w.bytes());
  // A black bitmap to draw the mask into, at (1, 1).
  win::HDC memory = win::CreateCompatibleDC(dc_);
  // The bitmap is made for the screen context, not the memory one: a new memory context holds a 1
  // x 1 monochrome bitmap, and a bitmap compatible with it would be monochrome too.
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc_, 60, 12);
  win::HGDIOBJ before = win::SelectObject(memory, bitmap);
  win::PatBlt(memory, 0, 0, 60, 12, win::BLACKNESS);
  // A tint other than white shows two things: the mask's shapes are white whatever the tint is,
  // and the caller's tint is still set afterwards.
  pig_set_tint_color(0x123456);
  ASSERT_EQ(pig_draw_mask(memory, 1, p.get(), 1, 1), 0);
  EXPECT_EQ(pig_get_tint_color(), 0x123456u);
  pig_set_tint_color(kWhite);
  POINT origin;
  win::GetWindowOrgEx(memory, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  // Turns a row of pixels into text, '#' for anything that is not black, so that a failure prints
  // as a picture.
  auto row = [&](int y) {
    std::string r;
    for (int x = 0; x < 48; ++x) r += (win::GetPixel(memory, x, y) & 0xFFFFFF) ? '#' : '.';
    return r;
  };
  // The unfilled rectangle is filled, whatever its mode; the masked bitmap
  // is white in its mask's left half, the other where its colour is not 0.
  EXPECT_EQ(row(0), std::string(48, '.'));
  // One column and one row to the right and below the stored places: the rectangle is columns 1 to
  // 10, the masked bitmap's left half 21 and 22, the other's right half 33 and 34, the text's box
  // 41 to 44.
  EXPECT_EQ(row(1), ".##########..........##..........##......####...");
  EXPECT_EQ(row(4), ".##########..........##..........##......####...");
  // The bitmaps and the text are four rows high and so cover rows 1 to 4; from row 5 the rectangle
  // is alone, down to row 10.
  EXPECT_EQ(row(5), ".##########.....................................");
  EXPECT_EQ(row(10), ".##########.....................................");
  EXPECT_EQ(row(11), std::string(48, '.'));
  // GDI does not delete a bitmap that is selected into a context, so the old one goes back first.
  win::SelectObject(memory, before);
  win::DeleteObject(bitmap);
  win::DeleteDC(memory);
}

TEST_F(PigDrawTest, AMasksBitsFollowItsHeaderAndTwoEntriesWhateverItsCountOfColoursSays) {
  // Set in its left column; its header claims one colour.
  pk::Dib mask = pk::dib_pattern(1, 2, 2);
  mask.colours = {0x000000, 0xFFFFFF};
  mask.pixels = {1, 0, 1, 0};
  // Two entries are written but one is claimed. A reader that went by the count would start the
  // bits at the second entry, four bytes too early.
  mask.colours_used = 1;
  PigWriter w = picture();
  w.color_table({kRedColour});
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 0, .top = 0, .right = 4, .bottom = 4}, indexed_image(2, 2, {0, 0, 0, 0}),
           pk::dib_bytes(mask));
  PictureBlock p(w.bytes());
  win::HDC memory = win::CreateCompatibleDC(dc_);
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc_, 4, 4);
  win::HGDIOBJ before = win::SelectObject(memory, bitmap);
  win::PatBlt(memory, 0, 0, 4, 4, win::BLACKNESS);
  ASSERT_EQ(pig_draw_mask(memory, 1, p.get(), 0, 0), 0);
  for (int y = 0; y < 4; ++y) {
    std::string r;
    for (int x = 0; x < 4; ++x) r += (win::GetPixel(memory, x, y) & 0xFFFFFF) ? '#' : '.';
    // The 2 x 2 mask is drawn 4 x 4, so its set left column becomes columns 0 and 1 of every row.
    EXPECT_EQ(r, "##..") << y;
  }
  win::SelectObject(memory, before);
  win::DeleteObject(bitmap);
  win::DeleteDC(memory);
}

// Blue with a red square, its frame at (10, 20), 40 x 30.
Bytes blue_with_red_square() {
  // The frame does not start at (0, 0), so a helper that forgets to move it shows at once.
  // Relative to the frame's corner, the red square runs from (10, 10) to (20, 20).
  PigWriter w(Order::little, {.left = 10, .top = 20, .right = 50, .bottom = 50});
  w.line_on(false).fill_color(kBlueColour).rect({.left = 10, .top = 20, .right = 50, .bottom = 50});
  w.fill_color(kRedColour).rect({.left = 20, .top = 30, .right = 30, .bottom = 40});
  return w.bytes();
}

TEST_F(PigDrawTest, MetafilesBitmapsAndDibsOfAPictureHaveItsFrameOnTheirCorner) {
  PictureBlock p(blue_with_red_square());
  const uint32_t icon = 1u << 16 | 7;
  MemBlockRef metafile = pig_make_metafile(1, p.get(), icon, 1);
  ASSERT_NE(metafile, nullptr);
  // The block has the layout of a 16-bit METAFILEPICT: mapping mode, width, height and metafile
  // handle, a word each. Mode 1 is MM_TEXT, and the size is the frame's, 50 - 10 by 50 - 20.
  EXPECT_EQ(le16_get(metafile), 1);
  EXPECT_EQ(le16_get(metafile + 2), 40);
  EXPECT_EQ(le16_get(metafile + 4), 30);
  win::PlayMetaFile(dc_, le16_get(metafile + 6));
  EXPECT_EQ(at(0, 0), kBlue);
  EXPECT_EQ(at(10, 10), kRed);
  EXPECT_EQ(at(39, 29), kBlue);
  EXPECT_EQ(at(40, 30), kWhite);
  // The block owns the metafile handle played above, so it is released after the last use of that
  // handle.
  pict_free_metafile(metafile);
  EXPECT_EQ(pig_make_metafile(1, nullptr, icon, 1), nullptr);

  // The caller gets a bitmap of the frame's size, 40 x 30, and has to delete it; a null picture
  // answers 0, as the metafile helper answers null.
  win::HBITMAP bitmap = pig_render_to_bitmap(1, p.get(), icon, 1, color_get_palette());
  ASSERT_NE(bitmap, 0u);
  win::BITMAP bm;
  ASSERT_EQ(win::GetObject(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 40);
  EXPECT_EQ(bm.bmHeight, 30);
  win::HDC memory = win::CreateCompatibleDC(dc_);
  win::HGDIOBJ before = win::SelectObject(memory, bitmap);
  EXPECT_EQ(win::GetPixel(memory, 0, 0) & 0xFFFFFF, kBlue);
  EXPECT_EQ(win::GetPixel(memory, 10, 10) & 0xFFFFFF, kRed);
  win::SelectObject(memory, before);
  win::DeleteDC(memory);
  win::DeleteObject(bitmap);
  EXPECT_EQ(pig_render_to_bitmap(1, nullptr, icon, 1, 0), 0u);

  MemBlockRef dib = pig_render_to_dib(1, p.get(), icon, 1, color_get_palette());
  // The block starts with a bitmap header, whose width is at offset 4 and height at offset 8.
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(le32_get(dib + 4), 40u);
  EXPECT_EQ(le32_get(dib + 8), 30u);
  // The metafile drew the same picture at the same place, so the screen is cleared to make sure
  // that the pixels below come from the DIB.
  clear();
  const RECT whole{.left = 0, .top = 0, .right = 40, .bottom = 30};
  ASSERT_EQ(dib_draw(dc_, dib, mem_size(dib), &whole, &whole, win::SRCCOPY), 1);
  EXPECT_EQ(at(0, 0), kBlue);
  EXPECT_EQ(at(10, 10), kRed);
  mem_free(dib);
}

// The off-screen bitmap has to reach the frame's lower right corner, because the picture is drawn
// there at its stored places. That is why the limit applies to the corner and not to the frame's
// size: here the corner is (50, 50) though the frame is 40 x 30.
TEST_F(PigDrawTest, AStretchedPictureIsDrawnOffScreenAtItsOwnPlacesOfAtMost4096Square) {
  PictureBlock p(blue_with_red_square());
  // The red square's part of the picture, three times as large.
  const RECT source{.left = 20, .top = 30, .right = 30, .bottom = 40};
  const RECT destination{.left = 100, .top = 100, .right = 130, .bottom = 130};
  ASSERT_EQ(pig_render_stretched(dc_, 1, p.get(), &source, &destination), 0);
  EXPECT_EQ(at(100, 100), kRed);
  EXPECT_EQ(at(129, 129), kRed);
  EXPECT_EQ(at(130, 130), kWhite);
  EXPECT_EQ(at(99, 99), kWhite);
  // A frame whose corner lies beyond 4096, or at 0, has no off-screen bitmap.
  for (int16_t right : {4097, 0}) {
    SCOPED_TRACE(right);
    clear();
    PictureBlock wide(PigWriter(Order::little, {.left = 0, .top = 0, .right = right, .bottom = 10})
                          .fill_color(kRedColour)
                          .rect({.left = 0, .top = 0, .right = 10, .bottom = 10})
                          .bytes());
    EXPECT_EQ(pig_render_stretched(dc_, 1, wide.get(), &source, &destination), PIG_ERR_NO_MEMORY);
    // This pixel is inside the destination, so it shows that nothing at all was stretched to the
    // screen.
    EXPECT_EQ(at(110, 110), kWhite);
  }
}

TEST_F(PigDrawTest, ClippedDrawsDrawWhatMeetsTheClipAtTheOriginOrUnderTheSource) {
  PigWriter w(Order::little, {.left = 0, .top = 0, .right = 100, .bottom = 100});
  w.fill_color(kRedColour).rect({.left = 0, .top = 0, .right = 10, .bottom = 10});
  w.fill_color(kBlueColour).rect({.left = 50, .top = 50, .right = 60, .bottom = 60});
  PictureBlock p(w.bytes());
  // The clip is in the picture's coordinates, before the origin moves anything: the red square
  // ends at 10 and misses it, the blue one at 50 to 60 meets it.
  const RECT clip{.left = 45, .top = 45, .right = 100, .bottom = 100};
  // The caller's request is filled in by the call, so the fields checked afterwards show what the
  // draw used.
  PigDrawRequest request{};
  const POINT origin{.x = 100, .y = 100};
  ASSERT_EQ(pig_render_clipped(dc_, 1, p.get(), &origin, &clip, &request), 0);
  EXPECT_EQ(at(105, 105), kWhite);
  EXPECT_EQ(at(155, 155), kBlue);  // whole: the clip only chooses
  EXPECT_EQ(request.map, pig_clip_map);
  // Under the source: the blue square's part at (200, 10).
  clear();
  PigDrawRequest at_source{};
  const RECT source{.left = 50, .top = 50, .right = 60, .bottom = 60};
  const RECT destination{.left = 200, .top = 10, .right = 210, .bottom = 20};
  // The source's corner (50, 50) goes onto (200, 10), a move of 150 right and 40 up, so the blue
  // square fills the destination exactly.
  ASSERT_EQ(pig_render_clipped_at(dc_, 1, p.get(), &source, &destination, &at_source), 0);
  EXPECT_EQ(at(205, 15), kBlue);
  EXPECT_EQ(at(155, 5), kWhite);
  // The draw was moved, but the request that outlives the call names no origin afterwards.
  EXPECT_EQ(at_source.origin, nullptr);
  // A request's own map function is kept.
  clear();
  // Both squares lie above row 100, so with this map nothing is drawn. With pig_clip_map in its
  // place the blue square would appear at (55, 55).
  PigDrawRequest own{.map = clip_below_100};
  ASSERT_EQ(pig_render_clipped(dc_, 1, p.get(), nullptr, &clip, &own), 0);
  EXPECT_EQ(own.map, clip_below_100);
  EXPECT_EQ(at(55, 55), kWhite);
  EXPECT_EQ(at(5, 5), kWhite);
}

TEST_F(PigDrawTest, TheScaledMappingMapsTheSourceOntoTheDestinationAndTheResetUndoesIt) {
  const RECT destination{.left = 10, .top = 20, .right = 110, .bottom = 220};
  const RECT source{.left = 0, .top = 0, .right = 50, .bottom = 50};
  // The destination comes before the source. Fifty units become 100 pixels across and 200 down, a
  // factor of 2 and of 4, so (25, 25) goes to (10 + 50, 20 + 100) = (60, 120).
  pig_set_scaled_map_mode(dc_, &destination, &source);
  EXPECT_EQ(win::GetMapMode(dc_), win::MM_ANISOTROPIC);
  POINT p[2] = {{.x = 0, .y = 0}, {.x = 25, .y = 25}};
  win::LPtoDP(dc_, p, 2);
  EXPECT_EQ(p[0].x, 10);
  EXPECT_EQ(p[0].y, 20);
  EXPECT_EQ(p[1].x, 60);
  EXPECT_EQ(p[1].y, 120);
  pig_reset_map_mode(dc_);
  EXPECT_EQ(win::GetMapMode(dc_), win::MM_TEXT);
  // The mapping mode alone does not prove the reset, since MM_TEXT still adds the window and
  // viewport origins. A point that comes out unchanged shows that they are 0 again.
  POINT q{.x = 7, .y = 8};
  win::LPtoDP(dc_, &q, 1);
  EXPECT_EQ(q.x, 7);
  EXPECT_EQ(q.y, 8);
}

TEST_F(PigDrawTest, Mode3ShapesTakeTheTintColourAndBitmapsWithoutRowsAreSkipped) {
  PigWriter w = picture();
  w.transfer_mode(3).line_on(false).fill_color(kRedColour);
  w.rect({.left = 0, .top = 0, .right = 10, .bottom = 10});
  // Back in mode 0 the fill colour is still red, and the last rectangle below is drawn in it: the
  // tint replaced the colour in mode 3 without changing it.
  w.transfer_mode(0).color_table({kRedColour});
  // No source rows, no destination rows: nothing to draw, the walk goes on.
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 0},
           {.left = 20, .top = 0, .right = 30, .bottom = 10}, indexed_image(2, 2, {0, 0, 0, 0}));
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 40, .top = 0, .right = 50, .bottom = 0}, indexed_image(2, 2, {0, 0, 0, 0}));
  w.rect({.left = 60, .top = 0, .right = 70, .bottom = 10});
  PictureBlock p(w.bytes());
  // Setting the tint answers the one before it, which is white unless someone has changed it. It
  // is shared state, so the old value is put back after the draw.
  const uint32_t before = pig_set_tint_color(kBlue);
  EXPECT_EQ(before, kWhite);
  ASSERT_EQ(render(p), 0);
  pig_set_tint_color(before);
  EXPECT_EQ(at(5, 5), kBlue);
  EXPECT_EQ(at(25, 5), kWhite);
  EXPECT_EQ(at(45, 0), kWhite);
  EXPECT_EQ(at(65, 5), kRed);
}

TEST_F(PigDrawTest, TheMaskOfAnImageWithoutColoursIsWhiteWhereItsIndexIsNot0) {
  // Drawn normally, an 8-bit image with no colour table before it is an error. The mask needs no
  // colours: index 0 stays black and index 7 turns white, each pixel two columns wide, which gives
  // columns 2 and 3.
  PictureBlock p(picture()
                     .bitmap({.left = 0, .top = 0, .right = 2, .bottom = 1},
                             {.left = 0, .top = 0, .right = 4, .bottom = 2},
                             indexed_image(2, 1, {0, 7}))
                     .bytes());
  win::HDC memory = win::CreateCompatibleDC(dc_);
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc_, 8, 4);
  win::HGDIOBJ before = win::SelectObject(memory, bitmap);
  win::PatBlt(memory, 0, 0, 8, 4, win::BLACKNESS);
  ASSERT_EQ(pig_draw_mask(memory, 1, p.get(), 0, 0), 0);
  std::string row;
  for (int x = 0; x < 6; ++x) row += (win::GetPixel(memory, x, 0) & 0xFFFFFF) ? '#' : '.';
  EXPECT_EQ(row, "..##..");
  win::SelectObject(memory, before);
  win::DeleteObject(bitmap);
  win::DeleteDC(memory);
}

// The retry callback takes no arguments, so its count and its answer are globals that each case
// sets before it draws.
int retry_calls = 0;
int16_t retry_answer = 1;
// Stands in for code that frees memory: an answer other than 0 says that something was freed and
// the stretch is worth another try, 0 that it is not.
int16_t count_retry() {
  ++retry_calls;
  return retry_answer;
}

TEST_F(PigDrawTest, AStretchThatDrewNothingWhereItIsVisibleFreesMemoryAndIsTriedOnceMore) {
  PigWriter w = picture();
  w.color_table({kRedColour});
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 0, .top = 0, .right = 10, .bottom = 10}, indexed_image(2, 2, {0, 0, 0, 0}));
  PictureBlock p(w.bytes());
  // Larger than the screen on every side: both corners are off it.
  PigWriter over = picture();
  over.color_table({kRedColour});
  // At origin (-5, -5) this destination runs to (395, 295) on a 320 x 240 screen. Testing its
  // corners alone would call it invisible, although it covers the whole screen.
  over.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
              {.left = 0, .top = 0, .right = 400, .bottom = 300},
              indexed_image(2, 2, {0, 0, 0, 0}));
  PictureBlock wide(over.bytes());
  pig_set_retry_callback(count_retry);
  struct Case {
    const char* name;
    const PictureBlock* picture;
    // How many of the next DIB draws fail. One lets the retry succeed; two makes the retry fail as
    // well, and the callback is still asked just once.
    int failures;
    int16_t freed;
    POINT origin;  // where the picture goes: x 400 is off the screen
    // A stretch that drew nothing is an error where it should have been seen, and 0 where it lies
    // off the screen; there the callback is not asked either.
    int16_t result;
    int calls;
    uint32_t pixel;
  };
  const Case cases[] = {
      {"drawn on the retry", &p, 1, 1, {0, 0}, 0, 1, kRed},
      {"nothing freed", &p, 1, 0, {0, 0}, PIG_ERR_NO_MEMORY, 1, kWhite},
      {"the retry fails too", &p, 2, 1, {0, 0}, PIG_ERR_NO_MEMORY, 1, kWhite},
      {"not visible", &p, 1, 1, {400, 0}, 0, 0, kWhite},
      {"only the middle visible", &wide, 1, 0, {-5, -5}, PIG_ERR_NO_MEMORY, 1, kWhite},
      {"only the middle visible, drawn on the retry", &wide, 1, 1, {-5, -5}, 0, 1, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    retry_calls = 0;
    retry_answer = c.freed;
    win::gdi_fail_next_dib_draws(c.failures);
    EXPECT_EQ(render(*c.picture, &c.origin), c.result);
    EXPECT_EQ(retry_calls, c.calls);
    EXPECT_EQ(at(5, 5), c.pixel);
    // Drops any failures the case did not use up, so that the next one starts with its own number.
    win::gdi_fail_next_dib_draws(0);
  }
}

TEST_F(PigDrawTest, DamagedPicturesEndTheirWalkWithTheirError) {
  struct Expected {
    const char* name;
    int16_t result;
  };
  // The sample's bitmap reference names a record of a file that is not
  // open: the undamaged records draw up to it.
  const Expected expected[] = {
      {"header-cut-short", PIG_ERR_UNREADABLE},
      {"size-below-header", PIG_ERR_UNREADABLE},
      {"size-short", PIG_ERR_LOAD},
      {"size-inflated", PIG_ERR_LOAD},
      {"count-beyond-records", PIG_ERR_LOAD},
      {"length-below-fixed-part", PIG_ERR_LOAD},
      {"length-zero", PIG_ERR_LOAD},
      {"length-wraps", PIG_ERR_LOAD},
      {"length-one-past-end", PIG_ERR_LOAD},
      {"color-table-count", PIG_ERR_LOAD},
      {"palette-map-count", PIG_ERR_LOAD},
      {"polygon-count", PIG_ERR_LOAD},
      {"polygon-count-negative", PIG_ERR_LOAD},
      {"hit-mask-outside", PIG_ERR_LOAD},
      {"hit-mask-wraps", PIG_ERR_LOAD},
      {"image-outside", PIG_ERR_PAST_END},
      {"mask-outside", PIG_ERR_PAST_END},
      {"object-short", PIG_ERR_LOAD},
  };
  const std::vector<pk::PigDamaged> damaged = pk::pig_damaged_pictures(Order::little);
  // The two lists are matched by position. Unequal lengths must stop the test here, before the
  // loop reads past the end of the shorter one; the names are compared below to catch a changed
  // order.
  ASSERT_EQ(damaged.size(), std::size(expected));
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(damaged[i].name);
    ASSERT_EQ(damaged[i].name, expected[i].name);
    PictureBlock p(damaged[i].bytes);
    // Damage that lies behind the reference is never reached, so it reads as PIG_ERR_LOAD. The
    // test of the same name for record draws supplies the bitmap and so gets to it: "object-short"
    // answers PIG_ERR_PAST_END there.
    EXPECT_EQ(render(p), expected[i].result);
  }
}

// --- Record draws ---------------------------------------------------------------------

// A piece whose icon 7 shows a picture, on an 8-bit screen with the bitmap
// cache.
class PigRecordDrawTest : public pgn_test::PigPieceScreenTest {
 protected:
  void SetUp() override {
    PigPieceScreenTest::SetUp();
    // A fatal failure in the base class returns from its SetUp alone, not from this one, so
    // without the check the context would be used although it may not exist.
    if (HasFatalFailure()) return;
    win::PatBlt(dc_, 0, 0, 320, 240, win::WHITENESS);
  }
  // Writes the piece with the picture (and bitmap records) and opens it:
  // the picture's record id.
  RecordId open_with(const Bytes& shown, const std::vector<Bytes>& bitmaps = {}) {
    // The bitmap records are added before the picture, so the first of them gets the number right
    // after the sample's own records, 100, whatever the picture is. A picture can therefore name
    // it before the piece is written.
    pk::Piece piece = pk::sample_piece(Order::little);
    for (const Bytes& b : bitmaps) bitmap_numbers_.push_back(pk::add_bitmap_record(piece, b));
    const int16_t number = pk::add_display_picture(piece, 7, shown);
    put("p.q4r", pk::write_piece(piece));
    // Not an ASSERT, because that returns without a value and this function has to answer an id.
    EXPECT_EQ(open_world("P.Q4R"), 0);
    return rm_make_id(1, number);
  }
  uint32_t at(int x, int y) const { return win::GetPixel(dc_, x, y) & 0xFFFFFF; }
  // Row by row from the top left, so the pixel x, y within the rectangle is at y * width + x.
  std::vector<uint32_t> pixels(const RECT& r) const {
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(at(x, y));
    return out;
  }
  // The budget travels as the request's context; with PIG_DRAW_CHARGE the draw takes its costs
  // from it. A context of 0 loads and caches without showing anything.
  int16_t draw(RecordId id, uint16_t flags, win::HDC dc, uint32_t* budget = nullptr) {
    const PigRecordDrawRequest r{.record = id, .dc = dc, .context = budget, .flags = flags};
    return pig_draw(&r);
  }

  // The record numbers of the bitmaps, in the order in which they were given to open_with.
  std::vector<int16_t> bitmap_numbers_;
};

// A picture of one 8-bit bitmap, 4 x 4 pixels drawn 8 x 8 at (20, 30).
Bytes single_bitmap_picture() {
  // The frame is exactly the bitmap's destination, so the bitmap is the whole picture and its
  // cache entry can stand for it.
  PigWriter w(Order::little, {.left = 20, .top = 30, .right = 28, .bottom = 38});
  w.color_table({kRedColour, kBlueColour});
  w.bitmap({.left = 0, .top = 0, .right = 4, .bottom = 4},
           {.left = 20, .top = 30, .right = 28, .bottom = 38},
           indexed_image(4, 4, {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0}));
  return w.bytes();
}

TEST_F(PigRecordDrawTest, TheSecondDrawOfASingleBitmapUsesTheWholePictureWithoutLoadingIt) {
  const RecordId id = open_with(single_bitmap_picture());
  const std::string name = "1:" + std::to_string(rm_id_number(id));
  const RECT area{.left = 20, .top = 30, .right = 28, .bottom = 38};
  pgn_test::TraceLines lines("picture");
  ASSERT_EQ(draw(id, PIG_DRAW_CACHE, dc_), 0);
  const std::vector<uint32_t> first = pixels(area);
  // Four pixels are drawn eight wide, two columns each: indices 0 and 1 give red, red, blue.
  EXPECT_EQ(first[0], kRed);
  EXPECT_EQ(first[1], kRed);
  EXPECT_EQ(first[2], kBlue);
  // Its only bitmap's entry became the whole picture's.
  ASSERT_EQ(bmcache_count(), 1);
  EXPECT_EQ(bmcache_entry_at(0)->key, id);
  EXPECT_EQ(bmcache_entry_at(0)->variant, 0);
  // With all records purged and the count at 0, a second draw that loaded the picture again would
  // leave it in the list, and the count below would not be 0.
  rm_purge_all();
  ASSERT_EQ(rm_lru_count(), 0);
  win::PatBlt(dc_, 0, 0, 320, 240, win::WHITENESS);
  ASSERT_EQ(draw(id, PIG_DRAW_CACHE, dc_), 0);
  EXPECT_EQ(rm_lru_count(), 0);
  EXPECT_EQ(rm_lock_count(id), 0);
  EXPECT_EQ(pixels(area), first);
  // Elsewhere, and with an origin, the entry lands where the picture would.
  win::PatBlt(dc_, 0, 0, 320, 240, win::WHITENESS);
  const POINT origin{.x = 100, .y = 50};
  // No flags are set, yet the trace below shows a cache hit: an entry already there is used
  // without PIG_DRAW_CACHE.
  const PigRecordDrawRequest moved{.record = id, .dc = dc_, .origin = &origin};
  ASSERT_EQ(pig_draw(&moved), 0);
  EXPECT_EQ(pixels({.left = 100, .top = 50, .right = 108, .bottom = 58}), first);
  // The first draw adds the bitmap as 1, and the later ones hit 0, the whole picture's entry.
  // Those hits count no drawables and no bitmaps because the picture's records are not walked.
  EXPECT_EQ(lines.take(), "picture: cache add " + name + " 1\npicture: draw " + name +
                              " result 0 drawables 1 bitmaps 1\npicture: cache hit " + name +
                              " 0\npicture: draw " + name +
                              " result 0 drawables 0 bitmaps 0\npicture: cache hit " + name +
                              " 0\npicture: draw " + name + " result 0 drawables 0 bitmaps 0\n");
}

TEST_F(PigRecordDrawTest, TheBudgetPaysForTheRecordAndTheCachedBitmapsAndRefusesWhatItCannot) {
  const RecordId id = open_with(single_bitmap_picture());
  const auto size = static_cast<uint32_t>(rm_get_size(1, rm_id_number(id)));
  ASSERT_GT(size, 0u);
  // Less than the record: nothing is loaded (the records the piece read as
  // it opened stay where they are).
  const int32_t held = rm_lru_count();
  // One byte short of the record, so the refusal comes before loading and the budget is left
  // untouched.
  uint32_t budget = size - 1;
  EXPECT_EQ(draw(id, PIG_DRAW_CHARGE | PIG_DRAW_CACHE, 0, &budget), PIG_ERR_BUDGET);
  EXPECT_EQ(budget, size - 1);
  EXPECT_EQ(rm_lru_count(), held);
  EXPECT_EQ(bmcache_count(), 0);
  // The record but not its bitmap of 8 x 8 screen bytes: the walk's 20.
  budget = size + 63;
  // The bitmap costs 8 * 8 = 64 bytes and 63 remain after the record, so the entry is refused and
  // nothing is added.
  EXPECT_EQ(draw(id, PIG_DRAW_CHARGE | PIG_DRAW_CACHE, 0, &budget), PIG_ERR_BUDGET);
  EXPECT_EQ(bmcache_count(), 0);
  // Enough: the record and the entry are paid for; a draw of the entry
  // pays for it again.
  budget = 100000;
  ASSERT_EQ(draw(id, PIG_DRAW_CHARGE | PIG_DRAW_CACHE, 0, &budget), 0);
  ASSERT_EQ(bmcache_count(), 1);
  const uint32_t entry = bmcache_entry_at(0)->size;
  EXPECT_EQ(entry, 64u);
  EXPECT_EQ(budget, 100000 - size - entry);
  budget = 1000;
  // The picture is drawn from its entry and its record is not loaded, so the charge is the entry's
  // 64 alone and 936 of the 1000 remain.
  ASSERT_EQ(draw(id, PIG_DRAW_CHARGE, 0, &budget), 0);
  EXPECT_EQ(budget, 1000 - entry);
  budget = entry - 1;
  EXPECT_EQ(draw(id, PIG_DRAW_CHARGE, 0, &budget), PIG_ERR_BUDGET);
}

TEST_F(PigRecordDrawTest, ChargingWithoutABudgetChargesNothing) {
  const RecordId id = open_with(single_bitmap_picture());
  // Neither the record nor the bitmap it caches is refused.
  ASSERT_EQ(draw(id, PIG_DRAW_CHARGE | PIG_DRAW_CACHE, 0), 0);
  EXPECT_EQ(bmcache_count(), 1);
  ASSERT_EQ(draw(id, PIG_DRAW_CHARGE, dc_), 0);
  EXPECT_EQ(at(20, 30), kRed);
}

TEST_F(PigRecordDrawTest, ABitmapReferenceIsCachedAndItsRecordPurgedAndGivenBackToTheBudget) {
  pk::Dib image = pk::dib_pattern(24, 4, 4);
  image.colours.clear();
  const pk::DibRecord record = pk::dib_record(image, nullptr, Order::little);
  PigWriter w(Order::little, {.left = 0, .top = 0, .right = 20, .bottom = 20});
  // The reference is to the first further record the piece gets.
  w.bitmap_ref({.record = 100,
                .source = {.left = 0, .top = 0, .right = 4, .bottom = 4},
                .destination = {.left = 0, .top = 0, .right = 8, .bottom = 8},
                .hit_rect = {},
                .image = 0,
                .mask = 0xFFFFFFFF,
                .hit_mask = {}});
  // The second drawable matters: with the reference alone, its entry could stand for the whole
  // picture.
  w.fill_color(kBlueColour).rect({.left = 10, .top = 10, .right = 20, .bottom = 20});
  const RecordId id = open_with(w.bytes(), {record.bytes});
  // Confirms the number written into the reference above; with any other the draw would not find
  // its bitmap.
  ASSERT_EQ(bitmap_numbers_, std::vector<int16_t>{100});
  const RecordId bitmap = rm_make_id(1, 100);
  const auto bitmap_size = static_cast<uint32_t>(rm_get_size(1, 100));
  uint32_t budget = 100000;
  ASSERT_EQ(draw(id, PIG_DRAW_CHARGE | PIG_DRAW_CACHE, dc_, &budget), 0);
  EXPECT_EQ(rm_lock_count(bitmap), 0);
  EXPECT_EQ(rm_get_loaded(bitmap), nullptr);
  ASSERT_EQ(bmcache_count(), 1);  // two drawables: no whole-picture entry
  EXPECT_EQ(bmcache_entry_at(0)->variant, 1);
  // The picture and the cached entry are paid for, but not the bitmap's own record: its cost came
  // back when it was purged. That its size is above 0 is checked next, or the sum would prove
  // nothing.
  EXPECT_EQ(budget, 100000 - static_cast<uint32_t>(rm_get_size(1, rm_id_number(id))) -
                        bmcache_entry_at(0)->size);
  EXPECT_GT(bitmap_size, 0u);
  // The pattern's first pixel is black, its second white.
  EXPECT_EQ(at(0, 0), kBlack);
  EXPECT_EQ(at(2, 0), kWhite);
  EXPECT_EQ(at(15, 15), kBlue);
}

TEST_F(PigRecordDrawTest, AFullCacheEvictsItsLeastRecentlyUsedEntry) {
  pk::Piece piece = pk::sample_piece(Order::little);
  const int16_t first = pk::add_display_picture(piece, 7, single_bitmap_picture());
  const int16_t second = pk::add_display_picture(piece, 24, single_bitmap_picture());
  put("p.q4r", pk::write_piece(piece));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  // Leaves room for a single entry, so the second picture can be cached only by evicting the
  // first.
  ASSERT_EQ(bmcache_init(1), 1);
  ASSERT_EQ(draw(rm_make_id(1, first), PIG_DRAW_CACHE, 0), 0);
  // Started after the first draw, so that the lines hold just what the second one did. The
  // eviction is reported before the new entry is added.
  pgn_test::TraceLines lines("picture");
  ASSERT_EQ(draw(rm_make_id(1, second), PIG_DRAW_CACHE, 0), 0);
  const std::string a = "1:" + std::to_string(first), b = "1:" + std::to_string(second);
  EXPECT_EQ(lines.take(), "picture: cache evict " + a + " 0\npicture: cache add " + b +
                              " 1\npicture: draw " + b + " result 0 drawables 1 bitmaps 1\n");
  ASSERT_EQ(bmcache_count(), 1);
  EXPECT_EQ(bmcache_entry_at(0)->key, rm_make_id(1, second));
}

// Blue with a red square, its frame at (10, 10).
Bytes framed_picture() {
  PigWriter w(Order::little, {.left = 10, .top = 10, .right = 50, .bottom = 40});
  w.line_on(false).fill_color(kBlueColour).rect({.left = 10, .top = 10, .right = 50, .bottom = 40});
  w.fill_color(kRedColour).rect({.left = 20, .top = 20, .right = 30, .bottom = 30});
  return w.bytes();
}

TEST_F(PigRecordDrawTest, ADrawableDrawsTheIconsPictureOffScreenOrKeptLoaded) {
  const RecordId id = open_with(framed_picture());
  // The icon's number, 7, is in the low 16 bits and 1 in the high ones.
  const uint32_t icon = 1u << 16 | 7;
  GfxPictureDrawable offscreen, direct;
  // The off-screen drawable has its pixels once it is open and leaves the record unlocked. The
  // direct one draws from the record each time and so keeps it locked until it is closed.
  ASSERT_EQ(gfx_picture_open(icon, &offscreen, GfxOffscreen::yes), id);
  EXPECT_EQ(rm_lock_count(id), 0);
  EXPECT_EQ(offscreen.offscreen, GfxOffscreen::yes);
  EXPECT_EQ(offscreen.width, 40);
  EXPECT_EQ(offscreen.height, 30);
  ASSERT_EQ(gfx_picture_open(icon, &direct, GfxOffscreen::no), id);
  EXPECT_EQ(rm_lock_count(id), 1);
  EXPECT_EQ(direct.record, id);
  // The frame's size is 50 - 10 by 40 - 10; the drawable's frame ends at (40, 30), not at the
  // stored (50, 40).
  EXPECT_EQ(direct.frame.right, 40);
  EXPECT_EQ(direct.frame.bottom, 30);
  // The same pixels both ways at the picture's size, the context's mapping
  // as it was.
  const RECT at_size{.left = 100, .top = 100, .right = 140, .bottom = 130};
  gfx_picture_draw(dc_, &at_size, &offscreen);
  const std::vector<uint32_t> stretched = pixels(at_size);
  EXPECT_EQ(stretched[0], kBlue);
  EXPECT_EQ(stretched[10 * 40 + 10], kRed);
  win::PatBlt(dc_, 0, 0, 320, 240, win::WHITENESS);
  win::SetWindowOrgEx(dc_, 3, 4, nullptr);
  // With the window origin at (3, 4) this rectangle covers the same device pixels as the one at
  // (100, 100), so the two draws can be compared pixel for pixel.
  const RECT moved{.left = 103, .top = 104, .right = 143, .bottom = 134};
  gfx_picture_draw(dc_, &moved, &direct);
  POINT origin;
  win::GetWindowOrgEx(dc_, &origin);
  EXPECT_EQ(origin.x, 3);
  EXPECT_EQ(origin.y, 4);
  EXPECT_EQ(win::GetMapMode(dc_), win::MM_TEXT);
  win::SetWindowOrgEx(dc_, 0, 0, nullptr);
  EXPECT_EQ(pixels(at_size), stretched);
  // Twice the size: the red square from (20, 20) to (40, 40) of the rectangle.
  const RECT twice{.left = 0, .top = 0, .right = 80, .bottom = 60};
  for (const GfxPictureDrawable* d : {&offscreen, &direct}) {
    win::PatBlt(dc_, 0, 0, 320, 240, win::WHITENESS);
    gfx_picture_draw(dc_, &twice, d);
    EXPECT_EQ(at(5, 5), kBlue);
    // Red runs from 20 to 40 on both axes at twice the size. The points read lie inside those
    // edges, so the rounding of a stretch does not decide the result.
    EXPECT_EQ(at(21, 21), kRed);
    EXPECT_EQ(at(38, 38), kRed);
    EXPECT_EQ(at(42, 42), kBlue);
    EXPECT_EQ(at(79, 59), kBlue);
    EXPECT_EQ(at(82, 62), kWhite);
  }
  gfx_picture_close(&offscreen);
  gfx_picture_close(&direct);
  // Closing the direct drawable gives its lock back; the off-screen one held none.
  EXPECT_EQ(rm_lock_count(id), 0);
  // An icon without a picture has no drawable.
  GfxPictureDrawable none;
  EXPECT_EQ(gfx_picture_open(1u << 16 | 1, &none, GfxOffscreen::yes), 0u);
  EXPECT_EQ(none.memory_dc, 0u);
}

TEST_F(PigRecordDrawTest, TheCacheRefusesAnImageNoColourTableCameBefore) {
  PigWriter w(Order::little, {.left = 0, .top = 0, .right = 8, .bottom = 8});
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 0, .top = 0, .right = 8, .bottom = 8}, indexed_image(2, 2, {0, 1, 1, 0}));
  const RecordId id = open_with(w.bytes());
  // Caching fails in the same way as drawing, with or without a context, and no entry stays behind
  // that a later draw could hit.
  EXPECT_EQ(draw(id, PIG_DRAW_CACHE, 0), PIG_ERR_NO_MEMORY);
  EXPECT_EQ(bmcache_count(), 0);
  EXPECT_EQ(draw(id, PIG_DRAW_CACHE, dc_), PIG_ERR_NO_MEMORY);
  EXPECT_EQ(draw(id, 0, dc_), PIG_ERR_NO_MEMORY);
  EXPECT_EQ(at(4, 4), kWhite);
}

TEST_F(PigRecordDrawTest, AClippedRecordDrawDrawsWhatMeetsTheClip) {
  PigWriter w(Order::little, {.left = 0, .top = 0, .right = 100, .bottom = 100});
  w.fill_color(kRedColour).rect({.left = 0, .top = 0, .right = 10, .bottom = 10});
  w.fill_color(kBlueColour).rect({.left = 50, .top = 50, .right = 60, .bottom = 60});
  const RecordId id = open_with(w.bytes());
  PigRecordDrawRequest request{};
  const RECT source{.left = 45, .top = 45, .right = 100, .bottom = 100};
  // A move of 100 to the right: the blue square belongs at (150, 50), and the red one, had it met
  // the source, at (100, 0).
  const RECT destination{.left = 145, .top = 45, .right = 200, .bottom = 100};
  ASSERT_EQ(pig_draw_clipped_at(dc_, id, &source, &destination, &request), 0);
  EXPECT_EQ(at(155, 55), kBlue);
  EXPECT_EQ(at(105, 5), kWhite);
  EXPECT_EQ(request.origin, nullptr);
  PigRecordDrawRequest plain{};
  const POINT origin{.x = 0, .y = 120};
  // The same rectangle now acts as the clip in the picture's coordinates while the origin moves
  // the picture 120 down, so the blue square is at (50, 170).
  ASSERT_EQ(pig_draw_clipped(dc_, id, &origin, &source, &plain), 0);
  EXPECT_EQ(at(55, 175), kBlue);
  EXPECT_EQ(at(5, 125), kWhite);
}

TEST_F(PigRecordDrawTest, ARecordThatDoesNotLoadAnswers15EvenWithoutAStoreError) {
  open_with(single_bitmap_picture());
  // No such record exists in an open world, and the store reports no error of its own, so the draw
  // has to answer the failure itself. The second call names a world that was not opened.
  EXPECT_EQ(draw(rm_make_id(1, 999), 0, dc_), PIG_ERR_LOAD);
  EXPECT_EQ(rm_get_error(), 0);
  EXPECT_EQ(draw(rm_make_id(7, 1), 0, dc_), PIG_ERR_LOAD);
}

TEST_F(PigRecordDrawTest, DamagedPicturesEndTheirWalkWithTheirError) {
  const pk::DibRecord bitmap = pk::pig_sample_bitmap_record(Order::little);
  // Drawn, and only loaded and cached (no shape is drawn then).
  struct Expected {
    const char* name;
    // The two differ for the polygons: their points are read when the shape is drawn, so a bad
    // count goes unnoticed when the picture is just loaded and cached.
    int16_t drawn, loaded;
  };
  const Expected expected[] = {
      {"header-cut-short", PIG_ERR_UNREADABLE, PIG_ERR_UNREADABLE},
      {"size-below-header", PIG_ERR_UNREADABLE, PIG_ERR_UNREADABLE},
      {"size-short", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"size-inflated", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"count-beyond-records", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"length-below-fixed-part", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"length-zero", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"length-wraps", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"length-one-past-end", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"color-table-count", 0, 0},
      {"palette-map-count", 0, 0},
      {"polygon-count", PIG_ERR_PAST_END, 0},
      {"polygon-count-negative", PIG_ERR_PAST_END, 0},
      {"hit-mask-outside", 0, 0},
      {"hit-mask-wraps", 0, 0},
      {"image-outside", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"mask-outside", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
      {"object-short", PIG_ERR_PAST_END, PIG_ERR_PAST_END},
  };
  std::vector<pk::PigDamaged> damaged = pk::pig_damaged_pictures(Order::little);
  ASSERT_EQ(damaged.size(), std::size(expected));
  // The sample's reference names the first further record.
  const PigWriter sample = pk::pig_sample(Order::little);
  const size_t ref = pgn_test::first_record(sample, sample.bytes(), PIG_BITMAP_REF);
  pk::Piece piece = pk::sample_piece(Order::little);
  ASSERT_EQ(pk::add_bitmap_record(piece, bitmap.bytes), 100);
  std::vector<int16_t> numbers;
  for (pk::PigDamaged& d : damaged) {
    // The reference's record number is the four bytes at offset 10 of its record, so the picture
    // must reach to ref + 14. Those cut off before that point are left as they are.
    if (d.bytes.size() >= ref + 14) le32_put(&d.bytes[ref + 10], 100);
    // Every picture is added to icon 7 but gets a record of its own, and the loop below draws by
    // record number, not through the icon.
    numbers.push_back(pk::add_display_picture(piece, 7, d.bytes));
  }
  put("p.q4r", pk::write_piece(piece));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(damaged[i].name);
    ASSERT_EQ(damaged[i].name, expected[i].name);
    // The plain draw comes first: the next one may leave a cache entry, and a draw that hits an
    // entry does not walk the picture.
    EXPECT_EQ(draw(rm_make_id(1, numbers[i]), 0, dc_), expected[i].drawn);
    EXPECT_EQ(draw(rm_make_id(1, numbers[i]), PIG_DRAW_CACHE, 0), expected[i].loaded);
  }
}

}  // namespace
