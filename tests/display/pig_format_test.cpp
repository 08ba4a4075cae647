// Pictures: opening and closing streams, and the conversion between the
// other byte order and this machine's, of every opcode, of damaged
// pictures, and of picture records as the record store loads them.
#include "display/pig_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/world/nd.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/pig_fixture.h"

namespace {

using pgn_test::first_record;
using pgn_test::PigTest;
using pgn_test::TraceLines;
using pk::Bytes;
using pk::Order;

int16_t convert(Bytes& b, int16_t to_native, int32_t* stopped_at = nullptr) {
  return pig_swap_picture(1, b.data(), static_cast<int32_t>(b.size()), to_native, stopped_at);
}

// The picture with its first palette map made for this machine's default
// palette: its checksum, and the nearest entries to the colour table's
// colours as its indices.
Bytes made_here(const pk::PigWriter& w, Bytes b) {
  const size_t map = first_record(w, b, PIG_PALETTE_MAP);
  const uint32_t checksum = color_default_palette(nullptr);
  if (w.order() == Order::little) {
    le32_put(&b[map + 10], checksum);
  } else {
    be32_put(&b[map + 10], checksum);
  }
  const Bytes indices = pgn_test::nearest_default(pgn_test::kSampleColours);
  std::copy(indices.begin(), indices.end(), b.begin() + static_cast<long>(map) + 14);
  return b;
}

TEST_F(PigTest, EveryOpcodeConvertsBothWaysItsPaletteMapMadeForThisMachine) {
  const pk::PigWriter little_writer = pk::pig_sample(Order::little);
  const pk::PigWriter big_writer = pk::pig_sample(Order::big);
  const Bytes little = little_writer.bytes(), big = big_writer.bytes();
  ASSERT_EQ(little.size(), big.size());
  ASSERT_EQ(le32_get(&little[first_record(little_writer, little, PIG_PALETTE_MAP) + 10]),
            0x0BADF00Du);
  ASSERT_NE(color_default_palette(nullptr), 0x0BADF00Du);
  ASSERT_NE(color_default_palette(nullptr), 0u);
  Bytes b = big;
  ASSERT_EQ(convert(b, 1), 0);
  EXPECT_EQ(b, made_here(little_writer, little));
  ASSERT_EQ(convert(b, 0), 0);
  EXPECT_EQ(b, made_here(big_writer, big));
  ASSERT_EQ(convert(b, 1), 0);
  EXPECT_EQ(b, made_here(little_writer, little));
}

TEST_F(PigTest, RectanglesAndPointsTurnHalfByHalf) {
  pk::PigWriter w(Order::big, {.left = 2, .top = 1, .right = 4, .bottom = 3});
  w.rect({.left = 2, .top = 1, .right = 4, .bottom = 3}).line({.x = 5, .y = 6}, {.x = 7, .y = 8});
  Bytes b = w.bytes();
  const Bytes stored = b;
  const size_t rect = w.record_at(1), line = w.record_at(2);
  EXPECT_EQ(Bytes(b.begin() + rect + 2, b.begin() + rect + 10),
            (Bytes{0, 1, 0, 2, 0, 3, 0, 4}));  // top, left, bottom, right
  ASSERT_EQ(convert(b, 1), 0);
  EXPECT_EQ(Bytes(b.begin() + rect, b.begin() + rect + 10),
            (Bytes{113, 0, 2, 0, 1, 0, 4, 0, 3, 0}));
  EXPECT_EQ(Bytes(b.begin() + line + 2, b.begin() + line + 10), (Bytes{5, 0, 6, 0, 7, 0, 8, 0}));
  EXPECT_EQ(Bytes(b.begin() + 26, b.begin() + 42),
            (Bytes{2, 0, 1, 0, 4, 0, 3, 0, 2, 0, 1, 0, 4, 0, 3, 0}));
  ASSERT_EQ(convert(b, 0), 0);
  EXPECT_EQ(b, stored);
}

// Bitmaps without a hit mask or a mask: the bytes a zero offset would point
// at are not taken for a header (the unread bytes of the bitmap reference,
// the image offset of the bitmap).
TEST_F(PigTest, ZeroOffsetsConvertNoHeader) {
  auto picture = [](Order o) {
    pk::PigWriter w(o, {.left = 0, .top = 0, .right = 9, .bottom = 9});
    pk::Dib image = pk::dib_pattern(24, 2, 2);
    pk::PigBitmapRef ref;
    ref.record = 7;
    ref.source = {.left = 0, .top = 0, .right = 2, .bottom = 2};
    w.bitmap_ref(ref);
    w.bitmap({.right = 2, .bottom = 2}, {.right = 4, .bottom = 4}, pk::dib_bytes(image, o));
    return w.bytes();
  };
  const Bytes little = picture(Order::little);
  Bytes b = picture(Order::big);
  ASSERT_EQ(convert(b, 1), 0);
  EXPECT_EQ(b, little);
}

TEST_F(PigTest, APictureOfNoRecordsConvertsNothing) {
  Bytes b = pk::pig_sample(Order::big).bytes();
  be32_put(&b[14], 0);
  const Bytes stored = b;
  EXPECT_EQ(convert(b, 1), 0);
  EXPECT_EQ(b, stored);
  PigStream s;
  ASSERT_EQ(pig_open_read(3, b.data(), static_cast<int32_t>(b.size()), &s), 0);
  EXPECT_EQ(s.count, 0);
  PigPicture p = pig_close(&s);
  EXPECT_EQ(p.picture, b.data());
  EXPECT_EQ(p.owner, 3u);
}

// Damaged pictures in both orders: a header that does not fit answers 3, a
// record or a part of one outside the picture or its record 11, before
// anything of that record is converted; counts of colours and indices
// larger than their records are cut to what the records hold.
TEST_F(PigTest, DamagedPicturesAreRefusedOrCut) {
  struct Case {
    const char* name;
    int16_t result;
  };
  const Case cases[] = {
      {"header-cut-short", 3},
      {"size-below-header", 3},
      {"size-short", 11},
      {"size-inflated", 11},
      {"count-beyond-records", 11},
      {"length-below-fixed-part", 11},
      {"length-zero", 11},
      {"length-wraps", 11},
      {"length-one-past-end", 11},
      {"color-table-count", 0},
      {"palette-map-count", 0},
      {"polygon-count", 11},
      {"polygon-count-negative", 11},
      {"hit-mask-outside", 11},
      {"hit-mask-wraps", 11},
      {"image-outside", 11},
      {"mask-outside", 11},
      {"object-short", 11},
  };
  for (Order o : {Order::big, Order::little}) {
    const std::vector<pk::PigDamaged> damaged = pk::pig_damaged_pictures(o);
    ASSERT_EQ(damaged.size(), std::size(cases));
    for (size_t i = 0; i < damaged.size(); ++i) {
      ASSERT_EQ(damaged[i].name, cases[i].name);
      Bytes b = damaged[i].bytes;
      EXPECT_EQ(convert(b, o == Order::big ? 1 : 0), cases[i].result)
          << cases[i].name << (o == Order::big ? " big" : " little");
    }
  }
}

TEST_F(PigTest, TheRecordsBeforeARefusedOneStayConverted) {
  const pk::PigWriter w = pk::pig_sample(Order::little);
  const Bytes little = made_here(w, w.bytes());
  const size_t polygon = first_record(w, little, PIG_POLYGON);
  for (const pk::PigDamaged& d : pk::pig_damaged_pictures(Order::big)) {
    if (d.name != "length-below-fixed-part") continue;
    Bytes b = d.bytes;
    int32_t at = -1;
    ASSERT_EQ(convert(b, 1, &at), PIG_ERR_PAST_END);
    EXPECT_EQ(at, static_cast<int32_t>(polygon));
    // The header and every record before the polygon.
    EXPECT_TRUE(std::equal(little.begin(), little.begin() + static_cast<long>(polygon), b.begin()));
    EXPECT_EQ(le32_get(&b[14]), le32_get(&little[14]));
    // The polygon itself as it was stored.
    EXPECT_EQ(be16_get(&b[polygon]), PIG_POLYGON);
    EXPECT_EQ(be32_get(&b[polygon + 2]), 10u);
  }
}

TEST_F(PigTest, ColourCountsBeyondTheRecordAreCut) {
  const pk::PigWriter w = pk::pig_sample(Order::little);
  const Bytes little = w.bytes();
  const size_t table = first_record(w, little, PIG_COLOR_TABLE);
  const size_t map = first_record(w, little, PIG_PALETTE_MAP);
  const Bytes nearest = pgn_test::nearest_default(pgn_test::kSampleColours);
  for (const pk::PigDamaged& d : pk::pig_damaged_pictures(Order::big)) {
    if (d.name != "color-table-count" && d.name != "palette-map-count") continue;
    Bytes b = d.bytes;
    ASSERT_EQ(convert(b, 1), 0) << d.name;
    // Four colours collected, four indices written; the next record intact.
    EXPECT_EQ(Bytes(b.begin() + map + 14, b.begin() + map + 18), nearest) << d.name;
    EXPECT_EQ(le16_get(&b[map + 18]), le16_get(&little[map + 18])) << d.name;
    EXPECT_EQ(le32_get(&b[table + 6]), d.name == "color-table-count" ? 0x7FFFFFFFu : 4u);
    EXPECT_EQ(le32_get(&b[map + 6]), d.name == "palette-map-count" ? 0xFFFFu : 4u);
  }
  // A map of fewer indices than colours collected: only its own are made.
  auto picture = [](Order o) {
    pk::PigWriter p(o, {});
    p.color_table({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}).palette_map(7, {0, 0});
    p.rect({.left = 1, .top = 2, .right = 3, .bottom = 4});
    return p.bytes();
  };
  Bytes b = picture(Order::big);
  ASSERT_EQ(convert(b, 1), 0);
  Bytes expected = picture(Order::little);
  le32_put(&expected[64 + 10], color_default_palette(nullptr));
  expected[64 + 14] = nearest[0];
  expected[64 + 15] = nearest[1];
  EXPECT_EQ(b, expected);
}

// A palette map is made for this machine after any colour table, one of no
// colours too, and never before one; of a table longer than 256 colours the
// first 256 are collected, and only their indices are made.
TEST_F(PigTest, PaletteMapsAreMadeAfterAnyColourTable) {
  std::vector<pk::PigColor> many(300);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i % 256), 40};
  }
  const std::vector<pk::PigColor> first_256(many.begin(), many.begin() + 256);
  struct Case {
    const char* what;
    bool table;
    std::vector<pk::PigColor> colours;
    Bytes made;  // the indices made; the others keep their bytes
  };
  const Case cases[] = {
      {"no table", false, {}, {}},
      {"a table of no colours", true, {}, {}},
      {"a table of 300 colours", true, many, pgn_test::nearest_default(first_256)},
  };
  for (const Case& c : cases) {
    auto picture = [&](Order o) {
      pk::PigWriter w(o, {});
      if (c.table) w.color_table(c.colours);
      w.palette_map(0x0BADF00D, Bytes(300, 0xEE)).rect({.left = 1, .top = 2});
      return w;
    };
    Bytes b = picture(Order::big).bytes();
    ASSERT_EQ(convert(b, 1), 0) << c.what;
    const pk::PigWriter little = picture(Order::little);
    Bytes expected = little.bytes();
    const size_t map = little.first_record(PIG_PALETTE_MAP);
    if (c.table) le32_put(&expected[map + 10], color_default_palette(nullptr));
    std::copy(c.made.begin(), c.made.end(), expected.begin() + static_cast<long>(map) + 14);
    EXPECT_EQ(b, expected) << c.what;
  }
}

TEST_F(PigTest, OpeningTakesTheSmallerOfTheHeaderSizeAndTheBytes) {
  Bytes b = pk::pig_sample(Order::little).bytes();
  const auto size = static_cast<int32_t>(b.size());
  PigStream s;
  EXPECT_EQ(pig_open_read(1, nullptr, size, &s), PIG_ERR_NULL);
  EXPECT_EQ(pig_open_read(1, b.data(), 41, &s), PIG_ERR_UNREADABLE);
  ASSERT_EQ(pig_open_read(0x10005, b.data(), size, &s), 0);
  EXPECT_EQ(s.end, size);
  EXPECT_EQ(s.count, static_cast<int32_t>(le32_get(&b[14])));
  EXPECT_EQ(s.owner, 0x10005u);
  EXPECT_EQ(s.reading, 1);
  EXPECT_EQ(s.bounds.left, -10);
  EXPECT_EQ(s.bounds.bottom, 200);
  EXPECT_EQ(pig_open_read(1, b.data(), 100, &s), 0);
  EXPECT_EQ(s.end, 100);
  le32_put(&b[18], 60);
  ASSERT_EQ(pig_open_read(1, b.data(), size, &s), 0);
  EXPECT_EQ(s.end, 60);
  le32_put(&b[18], 41);
  EXPECT_EQ(pig_open_read(1, b.data(), size, &s), PIG_ERR_UNREADABLE);
}

TEST_F(PigTest, ClosingARecordingStreamWritesTheHeader) {
  PigStream s;
  s.owner = 9;
  s.count = 2;
  s.reserved = 0x44332211;
  s.bounds = {.left = -1, .top = 2, .right = 300, .bottom = 4};
  ASSERT_EQ(flex_init(&s.recording, 16, 16), 1);
  // Room for the header, then a rectangle.
  Bytes records(42 + 10, 0);
  records[42] = 113;
  records[44] = 1;
  ASSERT_EQ(flex_append(&s.recording, records.data(), 52), 1);
  PigPicture p = pig_close(&s);
  ASSERT_NE(p.picture, nullptr);
  EXPECT_EQ(p.owner, 9u);
  EXPECT_EQ(s.end, 52);
  EXPECT_EQ(s.offset, 52);
  const Bytes header(p.picture, p.picture + 42);
  EXPECT_EQ(header, (Bytes{0, 0, 'P', 'I', 'G', 0, 'W',  'I',  'N',  0,    '0',  '0',  '1',  0,
                           2, 0, 0,   0,   52,  0, 0,    0,    0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF,
                           2, 0, 44,  1,   4,   0, 0xFF, 0xFF, 2,    0,    44,   1,    4,    0}));
  EXPECT_EQ(p.picture[42], 113);
  mem_free(p.picture);

  // A recording that holds less than a header gives no picture.
  PigStream short_one;
  ASSERT_EQ(flex_init(&short_one.recording, 16, 16), 1);
  ASSERT_EQ(flex_append(&short_one.recording, records.data(), 41), 1);
  p = pig_close(&short_one);
  EXPECT_EQ(p.picture, nullptr);
  EXPECT_EQ(p.owner, 0u);
}

// A recording whose buffer failed (it owns no block then) gives no picture
// either, whatever its owner.
TEST_F(PigTest, ClosingARecordingStreamWhoseBufferFailedGivesNoPicture) {
  PigStream s;
  s.owner = 9;
  s.count = 1;
  ASSERT_EQ(flex_init(&s.recording, 16, 16), 1);
  const Bytes header(42, 0);
  win::global_fail_nth(1);
  EXPECT_EQ(flex_append(&s.recording, header.data(), 42), 0);
  win::global_fail_nth(0);
  const PigPicture p = pig_close(&s);
  EXPECT_EQ(p.picture, nullptr);
  EXPECT_EQ(p.owner, 0u);
  EXPECT_EQ(s.end, 0);
}

// The stored text of a text block goes to the text module's conversion, the
// data of an OLE object to the extension layer's; without the text module's
// converter installed the text keeps its bytes.
struct TextCall {
  std::vector<uint8_t> bytes;
  int16_t to_native;
};
std::vector<TextCall> text_calls;
void note_text(uint8_t* data, int32_t size, int16_t to_native) {
  text_calls.push_back({std::vector<uint8_t>(data, data + size), to_native});
}

TEST_F(PigTest, StoredTextsGoToTheTextModule) {
  auto picture = [](Order o) {
    pk::PigWriter w(o, {.right = 9, .bottom = 9});
    w.text({.left = 1, .top = 2, .right = 3, .bottom = 4}, {'a', 'b', 'c'});
    w.ole_object({.left = 1, .top = 2, .right = 3, .bottom = 4}, {'o', 'l', 'e'});
    return w.bytes();
  };
  Bytes b = picture(Order::big);
  ASSERT_EQ(convert(b, 1), 0);
  EXPECT_EQ(b, picture(Order::little));
  const std::vector<std::string>& noted = stub_noted();
  EXPECT_EQ(std::find(noted.begin(), noted.end(), "ed_swap_packed"), noted.end())
      << "the converter exists: no stand-in";
  EXPECT_NE(std::find(noted.begin(), noted.end(), "oleobj_swap_data"), noted.end());

  text_calls.clear();
  pig_set_text_swap(note_text);
  ASSERT_EQ(convert(b, 0), 0);
  ASSERT_EQ(text_calls.size(), 1u);
  EXPECT_EQ(text_calls[0].bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(text_calls[0].to_native, 0);
}

// Picture records of a piece from the other platform reach the program in
// this machine's order; a damaged one is refused, and says where.
class PigRecordTest : public pgn_test::PieceTest {
 protected:
  void TearDown() override {
    color_term();
    PieceTest::TearDown();
  }
};

TEST_F(PigRecordTest, PicturesOfAPieceFromTheOtherPlatformLoadConverted) {
  pig_register_swap();
  pk::Piece piece = pk::sample_piece(Order::big);
  const int16_t bitmap =
      pk::add_bitmap_record(piece, pk::pig_sample_bitmap_record(Order::big).bytes);
  const int16_t shown =
      pk::add_display_picture(piece, 7, pk::pig_sample(Order::big, bitmap).bytes());
  Bytes damaged;
  for (const pk::PigDamaged& d : pk::pig_damaged_pictures(Order::big))
    if (d.name == "hit-mask-outside") damaged = d.bytes;
  const int16_t refused = pk::add_display_picture(piece, 24, damaged);
  put("p.q4r", pk::write_piece(piece));
  ASSERT_EQ(open_world("P.Q4R"), 0);

  TraceLines lines("picture,damage");
  RecordId id = nd_content_record(1, 7);
  ASSERT_EQ(id, rm_make_id(1, shown));
  uint8_t* data = rm_load(id);
  ASSERT_NE(data, nullptr);
  const pk::PigWriter little_writer = pk::pig_sample(Order::little, bitmap);
  const Bytes little = made_here(little_writer, little_writer.bytes());
  EXPECT_EQ(Bytes(data, data + little.size()), little);
  rm_release(id, 0);
  EXPECT_EQ(rm_load(rm_make_id(1, refused)), nullptr);
  const pk::PigWriter w = pk::pig_sample(Order::little);
  const size_t at = first_record(w, w.bytes(), PIG_BITMAP_REF);
  EXPECT_EQ(lines.take(),
            "picture: swap " + std::to_string(shown) + " native 0\n" + "picture: swap " +
                std::to_string(refused) + " native 11\n" + "damage: record 52 " +
                std::to_string(refused) + " offset " + std::to_string(at) +
                ": a picture record, or a part it gives the place of, passes its end\n");
}

}  // namespace
