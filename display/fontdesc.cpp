#include "display/fontdesc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/mem/bytes.h"
#include "display/font.h"
#include "display/fontmap.h"
#include "display/fontname.h"
#include "win/kernel/ansi.h"

namespace {

// The stored descriptor: the Macintosh part, then the Windows part.
constexpr int32_t kVersion = 0, kFace = 2, kFlags = 4, kMacSize = 6, kMacInfo = 8, kMacMetrics = 12;
constexpr int32_t kMacMetricCount = 6;
// Where the Windows part starts: version 1 one word earlier than the others.
constexpr int32_t kWindowsV1 = 24, kWindowsV2 = 26;
// Offsets inside the Windows part.
constexpr int32_t kHeight = 0, kValid = 2, kTrueType = 3, kScalable = 4, kReservedByte = 5,
                  kReservedWords = 6, kTmHeight = 10, kAscent = 12, kDescent = 14,
                  kInternalLeading = 16, kLeading = 18, kMaxWidth = 20, kPitchFamily = 22,
                  kCharSet = 23, kOverhang = 24, kOutlineSize = 26, kOutlineMac = 28,
                  kPointSize = 34;
static_assert(kWindowsV2 + kPointSize + 2 == FONT_STORED_SIZE_V3);
static_assert(kWindowsV2 + kPointSize == FONT_STORED_SIZE_V2);

// The 16-bit fields of the stored form; the byte fields keep their order,
// and so does the reserved word before the Windows part of versions 2 and
// 3, which reading sets to 0.
constexpr int32_t kMacWords[] = {kVersion,        kFace,           kFlags,          kMacSize,
                                 kMacMetrics,     kMacMetrics + 2, kMacMetrics + 4, kMacMetrics + 6,
                                 kMacMetrics + 8, kMacMetrics + 10};
constexpr int32_t kWindowsWords[] = {
    kHeight,      kReservedWords,   kReservedWords + 2, kTmHeight,      kAscent,
    kDescent,     kInternalLeading, kLeading,           kMaxWidth,      kOverhang,
    kOutlineSize, kOutlineMac,      kOutlineMac + 2,    kOutlineMac + 4};

// The height of the probe that tells whether a face scales: 65500 goes into
// the 16-bit LOGFONT height as the 16-bit system passed it, wrapped to -36
// (a 36-pixel character height); a face that answers it as TrueType scales.
constexpr int kProbeHeight = 65500;

int16_t get16(const uint8_t* p) { return static_cast<int16_t>(le16_get(p)); }

int32_t windows_part(int16_t version) { return version == 1 ? kWindowsV1 : kWindowsV2; }

bool version_known(int16_t version) { return version >= 1 && version <= 3; }

// The version of a stored descriptor in native order whose form fits
// `size` bytes, else 0.
int16_t fitting_version(const uint8_t* stored, int32_t size) {
  if (!stored || size < 2) return 0;
  const int16_t version = get16(stored + kVersion);
  if (!version_known(version) || size < font_stored_size(version)) return 0;
  return version;
}

int32_t points_to_pixels_wide(int32_t points) {
  const int64_t product = int64_t{points} * 87381;
  return static_cast<int32_t>((product >> 16) + ((product >> 15) & 1));
}

int32_t pixels_to_points_wide(int32_t pixels) {
  const int64_t magnitude = (std::abs(int64_t{pixels}) * 3 + 2) / 4;
  return static_cast<int32_t>(pixels < 0 ? -magnitude : magnitude);
}

int16_t saturate16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// The height of a size in points, as CreateFontIndirect takes a character
// height, at most the limit in magnitude.
int16_t height_of_points(int32_t points) {
  return static_cast<int16_t>(-std::min<int32_t>(points_to_pixels_wide(points), FONT_SIZE_LIMIT));
}

int16_t point_size_of(int16_t tm_height, int16_t internal_leading) {
  return saturate16(pixels_to_points_wide(int32_t{tm_height} - internal_leading));
}

// What enumerating a face found.
struct FamilyFound {
  bool found = false;
  uint8_t pitch_family = 0;
  uint8_t char_set = 0;
};

struct State {
  // The enumeration's answer: LPARAM is 32 bits wide, too narrow for a
  // pointer, so the callback fills this one.
  FamilyFound enumerated;
};

State state;

int on_family(const win::LOGFONT* font, const win::TEXTMETRIC*, int, win::LPARAM) {
  state.enumerated = FamilyFound{
      .found = true, .pitch_family = font->lfPitchAndFamily, .char_set = font->lfCharSet};
  return 0;  // the first face of the family is enough
}

FamilyFound find_family(win::HDC ic, const char* name) {
  state.enumerated = FamilyFound{};
  if (ic && name && *name) win::EnumFontFamilies(ic, name, on_family, 0);
  return state.enumerated;
}

// A text metric's pitch and family in the form a LOGFONT takes: there the
// TMPF_FIXED_PITCH bit means a variable pitch, and the TrueType and vector
// bits beside it are no pitch at all.
uint8_t logfont_pitch_family(uint8_t tm_pitch_family) {
  return static_cast<uint8_t>(
      (tm_pitch_family & 0xF0) |
      (tm_pitch_family & win::TMPF_FIXED_PITCH ? win::VARIABLE_PITCH : win::FIXED_PITCH));
}

// An information context of the display, deleted when it goes.
struct DisplayIc {
  win::HDC dc = win::CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  ~DisplayIc() {
    if (dc) win::DeleteDC(dc);
  }
  DisplayIc() = default;
  DisplayIc(const DisplayIc&) = delete;
  DisplayIc& operator=(const DisplayIc&) = delete;
};

// Runs `read` with the font selected into the context, then deletes the
// font; false when there is no font or `read` says so.
template <typename Read>
bool with_font(win::HDC ic, win::HFONT font, Read read) {
  if (!font) return false;
  const win::HGDIOBJ old = win::SelectObject(ic, font);
  const bool ok = read();
  win::SelectObject(ic, old);
  win::DeleteObject(font);
  return ok;
}

void take_text_metrics(const win::TEXTMETRIC& tm, FontDesc* m) {
  m->tm_height = tm.tmHeight;
  m->ascent = tm.tmAscent;
  m->descent = tm.tmDescent;
  m->internal_leading = tm.tmInternalLeading;
  m->leading = tm.tmExternalLeading;
  m->max_width = tm.tmMaxCharWidth;
  m->overhang = tm.tmOverhang;
}

// Measures the font of the descriptor on the context: true with the
// measured Windows part in `m`.
bool measure(win::HDC ic, const FontDesc* desc, FontDesc* m) {
  // The plain face at the descriptor's height, made as any font of a
  // descriptor is; the system font in its place would measure another face.
  FontDesc plain = *desc;
  plain.face = 0;
  FontHandle made{};
  font_create(&plain, &made);
  bool outline = false;
  const bool measured = with_font(ic, made.owned ? made.font : 0, [&] {
    win::OUTLINETEXTMETRIC otm;
    if (win::GetOutlineTextMetrics(ic, sizeof otm, &otm)) {
      outline = true;
      take_text_metrics(otm.otmTextMetrics, m);
      m->outline_size = static_cast<int16_t>(otm.otmSize);
      m->outline_mac_metrics[0] = otm.otmMacAscent;
      m->outline_mac_metrics[1] = otm.otmMacDescent;
      m->outline_mac_metrics[2] = static_cast<int16_t>(otm.otmMacLineGap);
      m->true_type = m->scalable = 1;
      return true;
    }
    win::TEXTMETRIC tm;
    if (!win::GetTextMetrics(ic, &tm)) return false;
    take_text_metrics(tm, m);
    return true;
  });
  if (!measured) return false;
  if (!outline) {
    // A face that is not TrueType at this size may still scale as TrueType.
    win::LOGFONT lf{.lfHeight = static_cast<int16_t>(kProbeHeight),
                    .lfWeight = win::FW_NORMAL,
                    .lfCharSet = desc->char_set,
                    .lfPitchAndFamily = desc->pitch_family};
    win::lstrcpyn(lf.lfFaceName, desc->face_name, win::LF_FACESIZE);
    with_font(ic, win::CreateFontIndirect(&lf), [&] {
      win::TEXTMETRIC tm;
      if (win::GetTextMetrics(ic, &tm) && (tm.tmPitchAndFamily & win::TMPF_TRUETYPE))
        m->scalable = 1;
      return true;
    });
  }
  m->valid = 1;
  return true;
}

// Where the Macintosh metrics keep ascent, descent and leading.
constexpr int kMacAscent = 2, kMacDescent = 3, kMacLeading = 4;

// One metric of the set the choice names: the Windows field, or the
// Macintosh metric at `mac`; 0 for a choice that names neither.
int16_t chosen_metric(const FontDesc* desc, int16_t choice, int16_t FontDesc::*windows, int mac) {
  if (!desc) return 0;
  if (choice == FONT_METRICS_BY_FLAGS)
    choice = desc->flags & FONT_FLAG_MAC_METRICS ? FONT_METRICS_MAC : FONT_METRICS_WINDOWS;
  if (choice == FONT_METRICS_WINDOWS) return desc->*windows;
  if (choice == FONT_METRICS_MAC) return desc->mac_metrics[mac];
  return 0;
}

}  // namespace

void font_desc_init(FontDesc* desc) {
  if (!desc) return;
  *desc = FontDesc{};
  desc->flags = FONT_FLAG_WIN_METRICS;
}

int32_t font_stored_size(int16_t version) {
  return version == 1 || version == 2 ? FONT_STORED_SIZE_V2 : FONT_STORED_SIZE_V3;
}

int16_t font_version_ok(const uint8_t* stored, int32_t size) {
  return stored && size >= 2 && version_known(get16(stored + kVersion)) ? 1 : 0;
}

int16_t font_desc_from_stored(const uint8_t* stored, int32_t size, int16_t font_name,
                              FontDesc* out) {
  if (!out) return 0;
  font_desc_init(out);
  const int16_t version = fitting_version(stored, size);
  if (!version) return 0;
  fontname_get(font_name, FONTNAME_WINDOWS, out->face_name, win::LF_FACESIZE);
  out->face = get16(stored + kFace);
  out->flags = get16(stored + kFlags);
  out->mac_size = get16(stored + kMacSize);
  std::memcpy(out->mac_info, stored + kMacInfo, sizeof out->mac_info);
  for (int i = 0; i < kMacMetricCount; ++i)
    out->mac_metrics[i] = get16(stored + kMacMetrics + 2 * i);
  out->reserved0 = 0;
  const uint8_t* w = stored + windows_part(version);
  out->height = get16(w + kHeight);
  out->valid = w[kValid];
  out->true_type = w[kTrueType];
  out->scalable = w[kScalable];
  out->reserved1 = w[kReservedByte];
  out->reserved2[0] = get16(w + kReservedWords);
  out->reserved2[1] = get16(w + kReservedWords + 2);
  out->tm_height = get16(w + kTmHeight);
  out->ascent = get16(w + kAscent);
  out->descent = get16(w + kDescent);
  out->internal_leading = get16(w + kInternalLeading);
  out->leading = get16(w + kLeading);
  out->max_width = get16(w + kMaxWidth);
  out->pitch_family = w[kPitchFamily];
  out->char_set = w[kCharSet];
  out->overhang = get16(w + kOverhang);
  out->outline_size = get16(w + kOutlineSize);
  for (int i = 0; i < 3; ++i) out->outline_mac_metrics[i] = get16(w + kOutlineMac + 2 * i);
  if (version == 3) {
    out->point_size = get16(w + kPointSize);
  } else {
    out->point_size = out->valid ? point_size_of(out->tm_height, out->internal_leading) : 0;
  }
  font_desc_complete(out, font_name);
  return 1;
}

int16_t font_stored_size_key(const uint8_t* stored, int32_t size, int16_t* macintosh) {
  if (macintosh) *macintosh = 0;
  const int16_t version = fitting_version(stored, size);
  if (!version) return 0;
  if (get16(stored + kFlags) & FONT_FLAG_MAC_METRICS) {
    if (macintosh) *macintosh = 1;
    return get16(stored + kMacSize);
  }
  const uint8_t* w = stored + windows_part(version);
  if (version == 3) return get16(w + kPointSize);
  return point_size_of(get16(w + kTmHeight), get16(w + kInternalLeading));
}

int16_t font_swap_stored(uint8_t* stored, int32_t size, int16_t to_native) {
  if (!stored || size < 2) return 0;
  // The version as it reads in this machine's order.
  const int16_t version = static_cast<int16_t>(to_native ? be16_get(stored) : le16_get(stored));
  if (!version_known(version) || size < font_stored_size(version)) return 0;
  const auto swap = [stored](int32_t at) { std::swap(stored[at], stored[at + 1]); };
  for (int32_t at : kMacWords) swap(at);
  const int32_t w = windows_part(version);
  for (int32_t at : kWindowsWords) swap(w + at);
  if (version == 3) swap(w + kPointSize);
  return version;
}

int16_t font_ascent(const FontDesc* desc, int16_t choice) {
  return chosen_metric(desc, choice, &FontDesc::ascent, kMacAscent);
}

int16_t font_descent(const FontDesc* desc, int16_t choice) {
  return chosen_metric(desc, choice, &FontDesc::descent, kMacDescent);
}

int16_t font_leading(const FontDesc* desc, int16_t choice) {
  return chosen_metric(desc, choice, &FontDesc::leading, kMacLeading);
}

int16_t font_line_height(const FontDesc* desc, int16_t choice) {
  return static_cast<int16_t>(font_ascent(desc, choice) + font_descent(desc, choice) +
                              font_leading(desc, choice));
}

int16_t font_point_size(FontDesc* desc) {
  if (!desc) return 0;
  if (desc->point_size == 0 && desc->height != FONT_NO_SIZE)
    desc->point_size = point_size_of(desc->tm_height, desc->internal_leading);
  return desc->point_size;
}

void font_set_face_name(FontDesc* desc, const char* name) {
  if (!desc) return;
  win::lstrcpyn(desc->face_name, name ? name : "", win::LF_FACESIZE);
  font_desc_complete(desc, 0);
}

void font_set_size(FontDesc* desc, int16_t size) {
  if (!desc) return;
  if (size > 0) {
    desc->point_size = size;
    desc->height = height_of_points(size);
  } else if (size < 0) {
    desc->height = size;
    desc->point_size = static_cast<int16_t>(
        std::min<int32_t>(pixels_to_points_wide(-int32_t{size}), FONT_SIZE_LIMIT));
  }
  // A size of 0 names none: the descriptor keeps its own, and is still
  // completed as after any other size.
  font_desc_complete(desc, 0);
}

void font_set_face(FontDesc* desc, int16_t face) {
  if (desc) desc->face = face;
}

void font_desc_complete(FontDesc* desc, int16_t font_name) {
  if (!desc) return;
  DisplayIc ic;
  const FamilyFound family = find_family(ic.dc, desc->face_name);
  win::TEXTMETRIC current;
  if (family.found) {
    desc->pitch_family = family.pitch_family;
    desc->char_set = family.char_set;
  } else if (ic.dc && win::GetTextMetrics(ic.dc, &current)) {
    desc->pitch_family = logfont_pitch_family(current.tmPitchAndFamily);
    desc->char_set = current.tmCharSet;
  }
  if (desc->height == 0) {
    int16_t size = desc->mac_size;
    if (font_name && fontmap_exists()) {
      char mac_name[FONTNAME_SIZE];
      fontname_get(font_name, FONTNAME_MAC, mac_name, sizeof mac_name);
      char windows_name[win::LF_FACESIZE];
      int16_t mapped = size, map_chars = 0;
      fontmap_lookup(windows_name, sizeof windows_name, &mapped, &map_chars, FONTMAP_WINDOWS,
                     mac_name, size, FONTMAP_MAC);
      size = mapped;
    }
    desc->point_size = size;
    desc->height = size > 0 ? height_of_points(size) : FONT_NO_SIZE;
  }
  if (!ic.dc) return;
  FontDesc m{};
  if (!measure(ic.dc, desc, &m)) return;
  // The measured Windows part; the face's pitch, family and character set
  // and the point size stay.
  desc->valid = m.valid;
  desc->true_type = m.true_type;
  desc->scalable = m.scalable;
  desc->reserved1 = 0;
  desc->reserved2[0] = desc->reserved2[1] = 0;
  desc->tm_height = m.tm_height;
  desc->ascent = m.ascent;
  desc->descent = m.descent;
  desc->internal_leading = m.internal_leading;
  desc->leading = m.leading;
  desc->max_width = m.max_width;
  desc->overhang = m.overhang;
  desc->outline_size = m.outline_size;
  std::copy(std::begin(m.outline_mac_metrics), std::end(m.outline_mac_metrics),
            desc->outline_mac_metrics);
}

int16_t font_face_exists(const char* name) {
  DisplayIc ic;
  return find_family(ic.dc, name).found ? 1 : 0;
}

int16_t font_points_to_pixels(int32_t points) { return saturate16(points_to_pixels_wide(points)); }

int16_t font_pixels_to_points(int32_t pixels) { return saturate16(pixels_to_points_wide(pixels)); }
