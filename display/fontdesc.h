// Font descriptors: one concrete font of a piece (its face name here, its
// size, the face bits to create it with) and two sets of metrics, those
// measured on this platform and, for text authored on the Macintosh, the
// Macintosh metrics stored with it, so that lines keep the height they had
// where the piece was made.
//
// Font records in a piece (inside text-style tables and pictures) hold a
// stored descriptor in the file's byte order: version 1 or 2 of 60 bytes,
// version 3 of 62 bytes. This module converts the stored form, swaps its
// byte order, completes the Windows side by asking the display for the font
// and answers metric queries by choice of platform. Creating the Windows
// font is display/font.h's.
//
// Sizes: points to pixels at 96 pixels an inch (points x 87381 / 65536,
// rounded to the nearest), pixels to points x 3 / 4 rounded.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

// FontDesc::flags: whose metrics the stored ones are.
inline constexpr int16_t FONT_FLAG_MAC_METRICS = 0x10;  // metric choice 2 by default
inline constexpr int16_t FONT_FLAG_WIN_METRICS = 0x20;  // choice 1; a new descriptor's

// Face bits (FontDesc::face, TextStyle::face).
inline constexpr int16_t FONT_FACE_BOLD = 0x01;
inline constexpr int16_t FONT_FACE_ITALIC = 0x02;
inline constexpr int16_t FONT_FACE_UNDERLINE = 0x04;

// FontDesc::height of a descriptor without a size.
inline constexpr int16_t FONT_NO_SIZE = -1;
// The largest height or point size a descriptor takes.
inline constexpr int16_t FONT_SIZE_LIMIT = 0x4000;

// Stored sizes by version.
inline constexpr int32_t FONT_STORED_SIZE_V2 = 60;  // versions 1 and 2
inline constexpr int32_t FONT_STORED_SIZE_V3 = 62;

// Which metrics a query answers.
enum FontMetricChoice : int16_t {
  FONT_METRICS_BY_FLAGS = 0,  // Macintosh when FONT_FLAG_MAC_METRICS, else Windows
  FONT_METRICS_WINDOWS = 1,
  FONT_METRICS_MAC = 2,
};

// In memory only; the fields from `height` to `point_size` are the 36-byte
// Windows part of a version-3 stored descriptor, in that order.
struct FontDesc {
  int16_t mac_size;        // Macintosh point size
  uint8_t mac_info[4];     // carried, not interpreted
  int16_t mac_metrics[6];  // [2] ascent, [3] descent, [4] leading; the others carried
  int16_t reserved0;       // 0
  int16_t height;          // as CreateFontIndirect takes it; 0 unknown, FONT_NO_SIZE
  uint8_t valid;           // 1 when the Windows metrics were measured
  uint8_t true_type;       // 1 for a TrueType font
  uint8_t scalable;        // 1 when it also exists at a very large size as TrueType
  uint8_t reserved1;
  int16_t reserved2[2];
  int16_t tm_height;
  int16_t ascent;
  int16_t descent;
  int16_t internal_leading;
  int16_t leading;  // external leading
  int16_t max_width;
  uint8_t pitch_family;
  uint8_t char_set;
  int16_t overhang;
  int16_t outline_size;              // of the outline metrics (TrueType), else 0
  int16_t outline_mac_metrics[3];    // the outline's Macintosh ascent, descent, line gap
  int16_t point_size;                // 0: computed from tm_height - internal_leading
  int16_t face;                      // FONT_FACE_*
  int16_t flags;                     // FONT_FLAG_*
  char face_name[win::LF_FACESIZE];  // Windows face name
};

// Zeroed, flags FONT_FLAG_WIN_METRICS.
void font_desc_init(FontDesc* desc);

// 60 for versions 1 and 2, else 62.
int32_t font_stored_size(int16_t version);
// 1 when the stored descriptor's version is 1..3 (and it has its 2 bytes).
int16_t font_version_ok(const uint8_t* stored, int32_t size);
// Converts a stored descriptor in native order and completes it with the
// Windows name of the font-name id (display/fontname.h). 0, with `out` set
// as font_desc_init leaves it, when the version is not 1..3 or the
// `size` bytes do not hold that version's form.
int16_t font_desc_from_stored(const uint8_t* stored, int32_t size, int16_t font_name,
                              FontDesc* out);
// The size by which equal font records are found: with FONT_FLAG_MAC_METRICS
// the Macintosh point size (*macintosh = 1); otherwise (*macintosh = 0) the
// version-3 point size, or for versions 1 and 2 the one computed from the
// stored tm_height and internal leading. 0 for a descriptor that is absent.
int16_t font_stored_size_key(const uint8_t* stored, int32_t size, int16_t* macintosh);
// The byte-order conversion of a stored descriptor (to_native: the version
// is read after its conversion). The version, or 0 when it is not 1..3 or
// does not fit `size` (the bytes are then left as they were).
int16_t font_swap_stored(uint8_t* stored, int32_t size, int16_t to_native);

// Metrics by choice; 0 for a choice outside FontMetricChoice.
int16_t font_ascent(const FontDesc* desc, int16_t choice);
int16_t font_descent(const FontDesc* desc, int16_t choice);
int16_t font_leading(const FontDesc* desc, int16_t choice);
int16_t font_line_height(const FontDesc* desc, int16_t choice);

// The point size, computed and stored first when 0 and the height is not
// FONT_NO_SIZE.
int16_t font_point_size(FontDesc* desc);
// Copies the name (31 characters at most) and completes the descriptor.
void font_set_face_name(FontDesc* desc, const char* name);
// size > 0 points, size < 0 pixels, 0 keeps the descriptor's size; then
// completes the descriptor.
void font_set_size(FontDesc* desc, int16_t size);
void font_set_face(FontDesc* desc, int16_t face);
// Completes the descriptor: pitch and family and character set of its face,
// the size through the font map when the height is 0, and the Windows
// metrics measured on the display (kept as they were when it cannot be
// measured). `font_name` 0 for none.
void font_desc_complete(FontDesc* desc, int16_t font_name);
// 1 when the display knows a face of that name.
int16_t font_face_exists(const char* name);

// The conversions at 96 pixels an inch.
int16_t font_points_to_pixels(int32_t points);
int16_t font_pixels_to_points(int32_t pixels);
