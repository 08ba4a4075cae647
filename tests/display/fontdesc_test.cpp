// Font descriptors: the point and pixel conversions, stored descriptors of
// every version read, keyed and swapped (and refused when short or of an
// unknown version), metrics by choice, and completion measured on the
// display with the bundled test font as the only installed face.
#include "display/fontdesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "display/font.h"
#include "display/fontname.h"
#include "resources/player_resources.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/fontmap_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pk::Bytes;
using pk::Order;
using pk::StoredFont;

class FontDescTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>();
    win::gdi_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
  }
  void TearDown() override {
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
  }
  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

// Every field distinct and asymmetric, so a field read at the wrong offset
// or in the wrong order shows.
StoredFont every_field(uint16_t version) {
  return StoredFont{.version = version,
                    .face = 0x0105,
                    .flags = pk::kFontWinMetrics,
                    .mac_size = 0x0209,
                    .mac_info = {1, 2, 3, 4},
                    .mac_metrics = {0x0301, 0x0302, 0x0303, 0x0304, 0x0305, 0x0306},
                    .height = -21,
                    .valid = 1,
                    .true_type = 2,
                    .scalable = 3,
                    .tm_height = 0x0414,
                    .ascent = 0x0415,
                    .descent = 0x0416,
                    .internal_leading = 0x0404,
                    .leading = 0x0417,
                    .max_width = 0x0418,
                    .pitch_family = 0x22,
                    .char_set = 0x33,
                    .overhang = 0x0501,
                    .outline_size = 0x0502,
                    .outline_mac = {0x0503, 0x0504, 0x0505},
                    .point_size = 0x0506};
}

FontDesc initial() {
  FontDesc d;
  std::memset(&d, 0x5A, sizeof d);
  font_desc_init(&d);
  return d;
}

TEST(FontConversionTest, PointsAndPixelsRoundToTheNearest) {
  struct Case {
    int32_t in, out;
  };
  // The fraction bit of points x 87381 decides; the largest answers saturate.
  for (const Case& c :
       {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{7, 9}, Case{9, 12}, Case{10, 13},
        Case{12, 16}, Case{-12, -16}, Case{20000, 26667}, Case{30000, 32767}})
    EXPECT_EQ(font_points_to_pixels(c.in), c.out) << c.in;
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{6, 5}, Case{13, 10}, Case{16, 12},
                        Case{-16, -12}, Case{50000, 32767}})
    EXPECT_EQ(font_pixels_to_points(c.in), c.out) << c.in;
}

TEST_F(FontDescTest, SizesInPointsAndPixels) {
  struct Case {
    int16_t size, height, point_size;
  };
  for (const Case& c :
       {Case{12, -16, 12}, Case{-16, -16, 12}, Case{10, -13, 10}, Case{-13, -13, 10},
        Case{20000, -16384, 20000}, Case{-32768, -32768, 16384}}) {
    FontDesc d = initial();
    font_set_face_name(&d, "Arial");
    font_set_size(&d, c.size);
    EXPECT_EQ(d.height, c.height) << c.size;
    EXPECT_EQ(d.point_size, c.point_size) << c.size;
    // A size of 0 is no size: the descriptor keeps its own.
    font_set_size(&d, 0);
    EXPECT_EQ(d.height, c.height) << c.size;
    EXPECT_EQ(d.point_size, c.point_size) << c.size;
  }
}

TEST_F(FontDescTest, StoredVersionsAreReadFromTheirOffsets) {
  // No face is installed, so nothing can be measured or enumerated and the
  // stored Windows part stays as it was read.
  const std::unique_ptr<win::FontCatalogue> none = win::gdi_list_catalogue({});
  win::gdi_set_font_catalogue(none.get());
  for (uint16_t version : {1, 2, 3}) {
    StoredFont font = every_field(version);
    const Bytes stored = pk::stored_font(Order::little, font);
    ASSERT_EQ(stored.size(), version == 3 ? 62u : 60u);
    // The kit has no fields for the reserved bytes of the Windows part.
    Bytes with_reserved = stored;
    const size_t w = version == 1 ? 24 : 26;
    with_reserved[w + 5] = 0x66;
    with_reserved[w + 6] = 0x71;
    with_reserved[w + 7] = 0x72;
    with_reserved[w + 8] = 0x73;
    with_reserved[w + 9] = 0x74;
    FontDesc d;
    ASSERT_EQ(
        font_desc_from_stored(with_reserved.data(), static_cast<int32_t>(stored.size()), 0, &d), 1)
        << version;
    EXPECT_EQ(d.face, 0x0105);
    EXPECT_EQ(d.flags, FONT_FLAG_WIN_METRICS);
    EXPECT_EQ(d.mac_size, 0x0209);
    EXPECT_EQ(std::memcmp(d.mac_info, "\1\2\3\4", 4), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.mac_metrics[i], 0x0301 + i) << i;
    EXPECT_EQ(d.reserved0, 0);
    // Version 1's Windows part starts at 24, the others' at 26.
    EXPECT_EQ(d.height, -21) << version;
    EXPECT_EQ(d.valid, 1) << version;
    EXPECT_EQ(d.true_type, 2) << version;
    EXPECT_EQ(d.scalable, 3) << version;
    EXPECT_EQ(d.reserved1, 0x66) << version;
    EXPECT_EQ(d.reserved2[0], 0x7271) << version;
    EXPECT_EQ(d.reserved2[1], 0x7473) << version;
    EXPECT_EQ(d.tm_height, 0x0414) << version;
    EXPECT_EQ(d.ascent, 0x0415) << version;
    EXPECT_EQ(d.descent, 0x0416) << version;
    EXPECT_EQ(d.internal_leading, 0x0404) << version;
    EXPECT_EQ(d.leading, 0x0417) << version;
    EXPECT_EQ(d.max_width, 0x0418) << version;
    EXPECT_EQ(d.pitch_family, 0x22) << version;
    EXPECT_EQ(d.char_set, 0x33) << version;
    EXPECT_EQ(d.overhang, 0x0501) << version;
    EXPECT_EQ(d.outline_size, 0x0502) << version;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.outline_mac_metrics[i], 0x0503 + i) << version;
    // Versions 1 and 2 compute the point size from the stored metrics,
    // (0x414 - 0x404) x 3 / 4.
    EXPECT_EQ(d.point_size, version == 3 ? 0x0506 : 12) << version;
    EXPECT_STREQ(d.face_name, "");
  }
}

TEST_F(FontDescTest, SizeKeysOfStoredDescriptors) {
  struct Case {
    const char* name;
    StoredFont font;
    int32_t size;  // 0: the whole form
    int16_t key, macintosh;
  };
  StoredFont mac = every_field(3);
  mac.flags = pk::kFontMacMetrics;
  StoredFont unknown = every_field(3);
  unknown.version = 4;
  const Case cases[] = {
      {"v1 from metrics", every_field(1), 0, 12, 0},
      {"v2 from metrics", every_field(2), 0, 12, 0},
      {"v3 point size", every_field(3), 0, 0x0506, 0},
      {"Macintosh metrics", mac, 0, 0x0209, 1},
      {"version 4", unknown, 0, 0, 0},
      {"v2 one byte short", every_field(2), 59, 0, 0},
      {"v3 one byte short", every_field(3), 61, 0, 0},
  };
  for (const Case& c : cases) {
    const Bytes stored = pk::stored_font(Order::little, c.font);
    int16_t macintosh = 7;
    const int32_t size = c.size ? c.size : static_cast<int32_t>(stored.size());
    EXPECT_EQ(font_stored_size_key(stored.data(), size, &macintosh), c.key) << c.name;
    EXPECT_EQ(macintosh, c.macintosh) << c.name;
  }
}

TEST_F(FontDescTest, ShortOrUnknownStoredDescriptorsAreRefused) {
  struct Case {
    const char* name;
    uint16_t version;
    int32_t cut;  // bytes taken off the form
  };
  for (const Case& c : {Case{"version 0", 0, 0}, Case{"version 4", 4, 0}, Case{"v1 short", 1, 1},
                        Case{"v2 short", 2, 1}, Case{"v3 short", 3, 1}, Case{"no form", 3, 61}}) {
    Bytes stored = pk::stored_font(Order::little, every_field(c.version));
    const int32_t size = static_cast<int32_t>(stored.size()) - c.cut;
    EXPECT_EQ(font_version_ok(stored.data(), size), c.version >= 1 && c.version <= 3 && size >= 2)
        << c.name;
    FontDesc d;
    std::memset(&d, 0x5A, sizeof d);
    EXPECT_EQ(font_desc_from_stored(stored.data(), size, 0, &d), 0) << c.name;
    const FontDesc fresh = initial();
    EXPECT_EQ(std::memcmp(&d, &fresh, sizeof d), 0) << c.name;
    const Bytes before = stored;
    EXPECT_EQ(font_swap_stored(stored.data(), size, 1), 0) << c.name;
    EXPECT_EQ(font_swap_stored(stored.data(), size, 0), 0) << c.name;
    EXPECT_EQ(stored, before) << c.name;
  }
}

TEST_F(FontDescTest, SwappingGivesTheOtherOrdersTwin) {
  for (uint16_t version : {1, 2, 3}) {
    const Bytes little = pk::stored_font(Order::little, every_field(version));
    const Bytes big = pk::stored_font(Order::big, every_field(version));
    const int32_t size = static_cast<int32_t>(little.size());
    Bytes b = big;
    EXPECT_EQ(font_swap_stored(b.data(), size, 1), version);
    EXPECT_EQ(b, little) << version;
    EXPECT_EQ(font_swap_stored(b.data(), size, 0), version);
    EXPECT_EQ(b, big) << version;
  }
}

TEST(FontMetricsTest, MetricsByChoice) {
  FontDesc d{};
  d.ascent = 14;
  d.descent = 3;
  d.leading = 1;
  d.mac_metrics[2] = 9;
  d.mac_metrics[3] = 2;
  d.mac_metrics[4] = 4;
  struct Case {
    int16_t flags, choice, ascent, descent, leading, line;
  };
  for (const Case& c :
       {Case{FONT_FLAG_WIN_METRICS, 0, 14, 3, 1, 18}, Case{FONT_FLAG_MAC_METRICS, 0, 9, 2, 4, 15},
        Case{FONT_FLAG_MAC_METRICS, 1, 14, 3, 1, 18}, Case{FONT_FLAG_WIN_METRICS, 2, 9, 2, 4, 15},
        Case{FONT_FLAG_WIN_METRICS, 3, 0, 0, 0, 0}}) {
    d.flags = c.flags;
    EXPECT_EQ(font_ascent(&d, c.choice), c.ascent) << c.flags << " " << c.choice;
    EXPECT_EQ(font_descent(&d, c.choice), c.descent) << c.flags << " " << c.choice;
    EXPECT_EQ(font_leading(&d, c.choice), c.leading) << c.flags << " " << c.choice;
    EXPECT_EQ(font_line_height(&d, c.choice), c.line) << c.flags << " " << c.choice;
  }
}

TEST(FontMetricsTest, PointSizeComputedWhenUnknown) {
  struct Case {
    int16_t height, point_size, tm_height, internal_leading, answer;
  };
  for (const Case& c :
       {Case{-16, 0, 17, 1, 12}, Case{FONT_NO_SIZE, 0, 17, 1, 0}, Case{-16, 14, 17, 1, 14}}) {
    FontDesc d{};
    d.height = c.height;
    d.point_size = c.point_size;
    d.tm_height = c.tm_height;
    d.internal_leading = c.internal_leading;
    EXPECT_EQ(font_point_size(&d), c.answer) << c.height << " " << c.point_size;
    EXPECT_EQ(d.point_size, c.answer);
  }
}

TEST_F(FontDescTest, FacesTheDisplayKnows) {
  struct Case {
    const char* name;
    int16_t known;
  };
  // Arial and MS Sans Serif are shown by the installed Liberation Sans.
  for (const Case& c :
       {Case{"Arial", 1}, Case{"arial", 1}, Case{"MS Sans Serif", 1}, Case{"Liberation Sans", 1},
        Case{"Times New Roman", 0}, Case{"Nowhere", 0}, Case{"", 0}})
    EXPECT_EQ(font_face_exists(c.name), c.known) << c.name;
  EXPECT_EQ(font_face_exists(nullptr), 0);
}

TEST_F(FontDescTest, CompletionMeasuresOnTheDisplay) {
  struct Case {
    const char* face;
    uint8_t pitch_family, true_type, scalable;
    int16_t tm_height, ascent, descent, internal_leading, leading, max_width, outline_size;
    int16_t outline_mac[3];
  };
  // A TrueType face takes the outline metrics; a face that was a raster
  // font is neither TrueType nor scalable: the probe at 65500 asks for
  // -36, the 16-bit height it wraps to, and gets the raster face again.
  const Case cases[] = {
      {"Arial", 0x22, 1, 1, 17, 14, 3, 1, 1, 18, 132, {14, -3, 1}},
      {"MS Sans Serif", 0x22, 0, 0, 17, 14, 3, 1, 1, 18, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    FontDesc d = initial();
    d.height = -16;
    d.point_size = 12;
    d.reserved2[0] = 5;
    font_set_face_name(&d, c.face);
    EXPECT_STREQ(d.face_name, c.face);
    EXPECT_EQ(d.pitch_family, c.pitch_family) << c.face;
    EXPECT_EQ(d.char_set, 0) << c.face;
    EXPECT_EQ(d.valid, 1) << c.face;
    EXPECT_EQ(d.true_type, c.true_type) << c.face;
    EXPECT_EQ(d.scalable, c.scalable) << c.face;
    EXPECT_EQ(d.reserved2[0], 0) << c.face;
    EXPECT_EQ(d.height, -16) << c.face;
    EXPECT_EQ(d.point_size, 12) << c.face;
    EXPECT_EQ(d.tm_height, c.tm_height) << c.face;
    EXPECT_EQ(d.ascent, c.ascent) << c.face;
    EXPECT_EQ(d.descent, c.descent) << c.face;
    EXPECT_EQ(d.internal_leading, c.internal_leading) << c.face;
    EXPECT_EQ(d.leading, c.leading) << c.face;
    EXPECT_EQ(d.max_width, c.max_width) << c.face;
    EXPECT_EQ(d.outline_size, c.outline_size) << c.face;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.outline_mac_metrics[i], c.outline_mac[i]) << c.face;
  }
}

// An unknown face takes the pitch and family of the display's current
// font, the system font, in a LOGFONT's form: variable pitch, so it is
// shown and measured in the proportional face, not in the fixed one.
TEST_F(FontDescTest, AnUnknownFaceTakesTheCurrentFontsFamilyAndPitch) {
  const std::unique_ptr<win::FontCatalogue> two = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"},
       {.family = "Liberation Mono", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  win::gdi_set_font_catalogue(two.get());
  FontDesc d = initial();
  d.height = -16;
  d.char_set = 0x33;
  EXPECT_EQ(pgn_test::traced("font", [&] { font_set_face_name(&d, "Nowhere"); }),
            "font: create \"Nowhere\" -16 400 -> \"Liberation Sans\"\n");
  EXPECT_EQ(d.pitch_family, win::FF_SWISS | win::VARIABLE_PITCH);
  EXPECT_EQ(d.char_set, win::ANSI_CHARSET);
  EXPECT_EQ(d.valid, 1);
  EXPECT_EQ(d.tm_height, 17);
  EXPECT_EQ(d.max_width, 18);
  FontHandle f;
  EXPECT_EQ(pgn_test::traced("font", [&] { font_create(&d, &f); }),
            "font: create \"Nowhere\" -16 400 -> \"Liberation Sans\"\n");
  font_release(&f);
}

// The font measured is the plain face whatever the face bits: the bold and
// italic faces listed here cannot be opened, so measuring any of them would
// leave the descriptor unmeasured. (Underlining changes no metric.)
TEST_F(FontDescTest, MeasuringTakesThePlainFace) {
  const std::string missing = PGN_TEST_FONTS "/missing.ttf";
  const std::unique_ptr<win::FontCatalogue> styled = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"},
       {.family = "Liberation Sans", .path = missing, .bold = true},
       {.family = "Liberation Sans", .path = missing, .italic = true},
       {.family = "Liberation Sans", .path = missing, .bold = true, .italic = true}});
  win::gdi_set_font_catalogue(styled.get());
  const int16_t kAllBits = FONT_FACE_BOLD | FONT_FACE_ITALIC | FONT_FACE_UNDERLINE;
  for (int16_t bits : {FONT_FACE_BOLD, FONT_FACE_ITALIC, FONT_FACE_UNDERLINE, kAllBits}) {
    FontDesc d = initial();
    d.height = -16;
    d.face = bits;
    EXPECT_EQ(pgn_test::traced("font", [&] { font_set_face_name(&d, "Arial"); }),
              "font: create \"Arial\" -16 400 -> \"Liberation Sans\"\n")
        << bits;
    EXPECT_EQ(d.face, bits);
    EXPECT_EQ(d.valid, 1) << bits;
    EXPECT_EQ(d.true_type, 1) << bits;
    EXPECT_EQ(d.tm_height, 17) << bits;
    EXPECT_EQ(d.ascent, 14) << bits;
    EXPECT_EQ(d.max_width, 18) << bits;
  }
}

TEST_F(FontDescTest, WithoutAFontMapTheMacintoshSizeIsUsed) {
  struct Case {
    int16_t mac_size, height, point_size;
  };
  // A descriptor authored on the Macintosh has no Windows height yet.
  for (const Case& c : {Case{9, -12, 9}, Case{12, -16, 12}, Case{0, FONT_NO_SIZE, 0}}) {
    const Bytes stored = pk::stored_font(Order::little, pk::mac_font(c.mac_size));
    FontDesc d;
    ASSERT_EQ(font_desc_from_stored(stored.data(), static_cast<int32_t>(stored.size()), 0, &d), 1);
    EXPECT_EQ(d.height, c.height) << c.mac_size;
    EXPECT_EQ(d.point_size, c.point_size) << c.mac_size;
    EXPECT_EQ(font_ascent(&d, FONT_METRICS_BY_FLAGS), c.mac_size - c.mac_size / 4);
  }
}

// A descriptor without a Windows height takes its size through the font
// map, by the Macintosh name of its font-name id.
class FontDescMapTest : public pgn_test::FontMapFileTest {
 protected:
  FontDescMapTest()
      : FontMapFileTest({"Mac: \"New York\" => Win: \"Times New Roman\" Map All 9 => 8 12 => 10"}) {
  }
};

TEST_F(FontDescMapTest, TheSizeComesThroughTheFontMap) {
  struct Case {
    int16_t mac_size, height, point_size;
  };
  const int16_t new_york = fontname_add("New York", FONTNAME_MAC);
  ASSERT_NE(new_york, 0);
  // 12 -> 10 and 9 -> 8 mapped, 10 kept; a size of 0 or less is none.
  for (const Case& c : {Case{12, -13, 10}, Case{9, -11, 8}, Case{10, -13, 10},
                        Case{0, FONT_NO_SIZE, 0}, Case{-3, FONT_NO_SIZE, -3}}) {
    const Bytes stored = pk::stored_font(Order::little, pk::mac_font(c.mac_size));
    FontDesc d;
    ASSERT_EQ(
        font_desc_from_stored(stored.data(), static_cast<int32_t>(stored.size()), new_york, &d), 1);
    EXPECT_STREQ(d.face_name, "Times New Roman") << c.mac_size;
    EXPECT_EQ(d.height, c.height) << c.mac_size;
    EXPECT_EQ(d.point_size, c.point_size) << c.mac_size;
  }
  const Bytes twelve = pk::stored_font(Order::little, pk::mac_font(12));
  FontDesc d;
  EXPECT_EQ(pgn_test::traced("font",
                             [&] {
                               font_desc_from_stored(twelve.data(),
                                                     static_cast<int32_t>(twelve.size()), new_york,
                                                     &d);
                             }),
            "font: map mac \"New York\" 12 -> win \"Times New Roman\" 10 result 3\n"
            "font: create \"Times New Roman\" -13 400 -> \"Times New Roman\"\n");
}

}  // namespace
