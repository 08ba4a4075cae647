/*
 * Turns font descriptors and numbered interface fonts into GDI fonts, then measures and draws text
 * with them. A descriptor goes through font_create, which takes its metrics from the descriptor,
 * while an interface font is built from a resource, measured on a display context and kept in a
 * shared slot table. The fontstk functions fetch a record with fontstk_get and pass it to the font
 * functions for selecting, drawing and measuring. Ownership travels in each record's owned field,
 * so font_release can be called on cached, stock and freshly made fonts alike. fontstk_init must
 * run before fonts are cached, and fontstk_term ends the life of the cached ones.
 */
#include "display/font.h"

#include <string>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "win/kernel/ansi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

namespace {

// The interface font resource: a LOGFONT header of five words and eight
// bytes, then the face name and its terminator.
constexpr int32_t kResHeight = 0, kResWidth = 2, kResEscapement = 4, kResOrientation = 6,
                  kResWeight = 8, kResItalic = 10, kResUnderline = 11, kResStrikeOut = 12,
                  kResCharSet = 13, kResOutPrecision = 14, kResClipPrecision = 15, kResQuality = 16,
                  kResPitchFamily = 17, kResFace = 18;

// Weights of a descriptor's font: bold "System" is drawn heavier, as the
// system font's bold is.
constexpr int16_t kWeightBoldSystem = 900;

// Metrics of an interface font when the display cannot be asked.
constexpr FontHandle kFallbackMetrics{.font = 0,
                                      .owned = FONT_NOT_OWNED,
                                      .ascent = 10,
                                      .descent = 2,
                                      .max_width = 10,
                                      .leading = 2,
                                      .line_height = 13};

// A slot of the interface-font cache.
struct FontSlot {
  FontHandle font;
  // Nonzero once the slot is filled. The zeroed allocation therefore starts with every slot empty.
  int16_t cached;
};

struct State {
  MemBlockOwner cache;  // FONTSTK_SLOTS slots, zeroed
};

State state;

// Valid only while the cache block exists, so callers test state.cache first.
FontSlot* slots() { return reinterpret_cast<FontSlot*>(state.cache.get()); }

// The comparison ignores case. The "@" form is the same face for vertical writing.
bool is_system_face(const char* face) {
  return win::lstrcmpi(face, "System") == 0 || win::lstrcmpi(face, "@System") == 0;
}

// A stock object belongs to GDI, so records holding it are marked FONT_NOT_OWNED and never reach
// DeleteObject.
win::HFONT stock_system_font() {
  return static_cast<win::HFONT>(win::GetStockObject(win::SYSTEM_FONT));
}

// The LOGFONT of interface font `index`; false when the player has no
// resource for it (or one too short for its header).
bool interface_logfont(int16_t index, win::LOGFONT* lf) {
  // Without this test the cast to WORD below would turn -1 into resource id 65535.
  if (index < 0) return false;
  const win::HRSRC found =
      win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(static_cast<win::WORD>(index)),
                        win::MAKEINTRESOURCE(win::RT_INTERFACE_FONT));
  if (!found) return false;
  const win::HGLOBAL loaded = win::LoadResource(win::kProgramInstance, found);
  const auto* p = static_cast<const uint8_t*>(win::LockResource(loaded));
  const int32_t size = static_cast<int32_t>(win::SizeofResource(win::kProgramInstance, found));
  // A resource of exactly 18 bytes passes: it has a full header and an empty face name.
  const bool ok = p && size >= kResFace;
  // Fields not named in the initializer, lfFaceName among them, become zero. The copy loop stops
  // at LF_FACESIZE - 1 characters, so the name stays terminated even when the resource has no
  // terminator.
  if (ok) {
    *lf = win::LOGFONT{.lfHeight = static_cast<int16_t>(le16_get(p + kResHeight)),
                       .lfWidth = static_cast<int16_t>(le16_get(p + kResWidth)),
                       .lfEscapement = static_cast<int16_t>(le16_get(p + kResEscapement)),
                       .lfOrientation = static_cast<int16_t>(le16_get(p + kResOrientation)),
                       .lfWeight = static_cast<int16_t>(le16_get(p + kResWeight)),
                       .lfItalic = p[kResItalic],
                       .lfUnderline = p[kResUnderline],
                       .lfStrikeOut = p[kResStrikeOut],
                       .lfCharSet = p[kResCharSet],
                       .lfOutPrecision = p[kResOutPrecision],
                       .lfClipPrecision = p[kResClipPrecision],
                       .lfQuality = p[kResQuality],
                       .lfPitchAndFamily = p[kResPitchFamily]};
    // The name ends at its terminator or at the end of the resource.
    for (int32_t i = 0; i < win::LF_FACESIZE - 1 && kResFace + i < size && p[kResFace + i]; ++i)
      lf->lfFaceName[i] = static_cast<char>(p[kResFace + i]);
    // A double-byte system shows the interface in its own character set.
    if (lf->lfCharSet == 0 && strl_is_dbcs_system()) lf->lfCharSet = strl_system_charset();
  }
  // The fields have been copied into lf by now, so nothing points into the resource after it is
  // unlocked and freed. This also runs when the size test failed.
  if (p) win::UnlockResource(loaded);
  if (loaded) win::FreeResource(loaded);
  return ok;
}

// Interface font `index` made anew: owned, or the stock system font.
FontHandle make_interface_font(int16_t index) {
  FontHandle font{};
  win::LOGFONT lf;
  // A missing resource and a failed CreateFontIndirect both give 0 here, and both lead to the
  // stock system font.
  const win::HFONT made = interface_logfont(index, &lf) ? win::CreateFontIndirect(&lf) : 0;
  font.font = made ? made : stock_system_font();
  font.owned = made ? FONT_OWNED : FONT_NOT_OWNED;
  win::TEXTMETRIC tm;
  bool measured = false;
  // An information context is enough for measuring, as nothing is drawn.
  if (const win::HDC ic = win::CreateIC("DISPLAY", nullptr, nullptr, nullptr)) {
    const win::HGDIOBJ old = win::SelectObject(ic, font.font);
    measured = win::GetTextMetrics(ic, &tm) != 0;
    // The old font goes back before the context is deleted, so the new font is no longer selected
    // anywhere and can be deleted later.
    win::SelectObject(ic, old);
    win::DeleteDC(ic);
  }
  if (!measured) {
    font_copy_metrics(&kFallbackMetrics, &font);
    // font_copy_metrics leaves line_height alone, so it is set separately.
    font.line_height = kFallbackMetrics.line_height;
    return font;
  }
  font.ascent = tm.tmAscent;
  font.descent = tm.tmDescent;
  font.max_width = tm.tmMaxCharWidth;
  font.leading = tm.tmExternalLeading;
  // The sum is computed as int and narrowed: ascent 13, descent 3 and external leading 1 give 17.
  font.line_height = static_cast<int16_t>(tm.tmAscent + tm.tmDescent + tm.tmExternalLeading);
  return font;
}

}  // namespace

// The output is cleared before the descriptor is checked, so a null descriptor leaves an empty
// record. line_height stays 0 on this path. The measuring code in display/fontdesc.cpp reads the
// owned field to tell a font really made from the stock substitute.
int16_t font_create(const FontDesc* desc, FontHandle* out) {
  if (!out) return 0;
  *out = FontHandle{};
  if (!desc) return 0;
  int16_t weight = win::FW_NORMAL;
  if (desc->face & FONT_FACE_BOLD)
    weight = is_system_face(desc->face_name) ? kWeightBoldSystem : win::FW_BOLD;
  win::LOGFONT lf{.lfHeight = desc->height,
                  .lfWeight = weight,
                  .lfItalic = static_cast<win::BYTE>(desc->face & FONT_FACE_ITALIC ? 1 : 0),
                  .lfUnderline = static_cast<win::BYTE>(desc->face & FONT_FACE_UNDERLINE ? 1 : 0),
                  .lfCharSet = desc->char_set,
                  .lfPitchAndFamily = desc->pitch_family};
  // Cuts a long name to LF_FACESIZE - 1 characters and terminates it.
  win::lstrcpyn(lf.lfFaceName, desc->face_name, win::LF_FACESIZE);
  const win::HFONT made = win::CreateFontIndirect(&lf);
  out->font = made ? made : stock_system_font();
  out->owned = made ? FONT_OWNED : FONT_NOT_OWNED;
  out->ascent = desc->ascent;
  out->descent = desc->descent;
  out->max_width = desc->max_width;
  out->leading = desc->leading;
  // The test keeps the strings from being built when the channel is off.
  if (win::trace_on("font")) {
    win::trace("font", "create \"" + std::string(lf.lfFaceName) + "\" " +
                           std::to_string(lf.lfHeight) + " " + std::to_string(weight) + " -> \"" +
                           win::gdi_font_family(out->font) + "\"");
  }
  return out->font ? 1 : 0;
}

// Clearing the record makes a second release of it harmless. Other copies of the handle are not
// cleared, so only one record should own a font, and the font must not be selected in a context
// when it is deleted.
void font_release(FontHandle* font) {
  if (!font) return;
  if (font->owned == FONT_OWNED && font->font) win::DeleteObject(font->font);
  *font = FontHandle{};
}

void font_select(FontHandle* saved, win::HDC hdc, const FontHandle* font) {
  // The handle is read before the saved record is written, so both arguments may name the same
  // record.
  const win::HGDIOBJ old = win::SelectObject(hdc, font ? font->font : 0);
  win::SetTextAlign(hdc, win::TA_BASELINE);
  win::SetBkMode(hdc, win::TRANSPARENT);
  // The previous font carries no metrics, so selecting it back restores the
  // context and releasing it deletes nothing.
  if (saved) {
    *saved = FontHandle{};
    saved->font = static_cast<win::HFONT>(old);
  }
}

// Leaves the handle, ownership and line height of the target as they were.
void font_copy_metrics(const FontHandle* font, FontHandle* out) {
  if (!font || !out) return;
  out->ascent = font->ascent;
  out->descent = font->descent;
  out->max_width = font->max_width;
  out->leading = font->leading;
}

void font_get_metrics(win::HDC hdc, FontHandle* out) {
  if (!out) return;
  win::TEXTMETRIC tm;
  // When the query fails the metrics become zeros rather than uninitialized values.
  if (!win::GetTextMetrics(hdc, &tm)) tm = win::TEXTMETRIC{};
  out->ascent = tm.tmAscent;
  out->descent = tm.tmDescent;
  out->max_width = tm.tmMaxCharWidth;
  out->leading = tm.tmExternalLeading;
  out->line_height = static_cast<int16_t>(tm.tmHeight + tm.tmExternalLeading);
}

// With the alignment font_select sets, y is the baseline and not the top of the text.
void font_text_out(win::HDC hdc, int16_t x, int16_t y, const char* text, int16_t count) {
  win::TextOut(hdc, x, y, text, count);
}

uint32_t font_text_extent(win::HDC hdc, const char* text, int16_t count) {
  return win::GetTextExtent(hdc, text, count);
}

int16_t font_init() { return fontstk_init(); }

void font_term() { fontstk_term(); }

int16_t fontstk_init() {
  // A repeated call keeps the existing cache and its fonts, and still returns 1.
  if (!state.cache) {
    state.cache.reset(mem_alloc(FONTSTK_SLOTS * int32_t{sizeof(FontSlot)}, MEM_ZEROINIT));
    if (!state.cache) return 0;
  }
  return 1;
}

void fontstk_term() {
  if (!state.cache) return;
  // Slot 0 is the stock system font's.
  for (int16_t i = 1; i < FONTSTK_SLOTS; ++i) {
    // Fonts are released before the block goes, since the slots live inside it. Each slot keeps
    // the original owned flag, so a stock font in a slot is only cleared. Handles given out
    // earlier for deleted fonts are invalid afterwards.
    FontSlot& slot = slots()[i];
    if (slot.cached) font_release(&slot.font);
  }
  state.cache.reset();
}

void fontstk_get(int16_t index, FontHandle* out) {
  if (!out) return;
  // An index outside the slots, such as 17, is not refused: its font is made for this call and the
  // caller must release it if owned.
  if (!state.cache || index < 0 || index >= FONTSTK_SLOTS) {
    *out = make_interface_font(index);
    return;
  }
  FontSlot& slot = slots()[index];
  // The stock substitute is cached too, so an index without a resource is looked up only once.
  if (!slot.cached) {
    slot.font = make_interface_font(index);
    slot.cached = 1;
  }
  *out = slot.font;
  // Only the caller's copy loses ownership. The slot keeps its flag for fontstk_term, and a
  // caller's font_release cannot delete the shared font.
  out->owned = FONT_NOT_OWNED;
}

win::HFONT fontstk_get_handle(int16_t index) {
  FontHandle font;
  fontstk_get(index, &font);
  return font.font;
}

void fontstk_select(FontHandle* saved, win::HDC hdc, int16_t index) {
  FontHandle font;
  fontstk_get(index, &font);
  font_select(saved, hdc, &font);
}

void fontstk_text_out(win::HDC hdc, int16_t index, int16_t x, int16_t y, const char* text,
                      int16_t count) {
  FontHandle font, saved, ignored;
  fontstk_get(index, &font);
  font_select(&saved, hdc, &font);
  font_text_out(hdc, x, y, text, count);
  // Puts the previous font back first, because a font must not be deleted while it is selected.
  // The record that comes out holds the font just used and is not needed.
  font_select(&ignored, hdc, &saved);
  font_release(&font);  // owned only without a cache
}

int16_t fontstk_text_width(win::HDC hdc, int16_t index, const char* text, int16_t count) {
  const win::HDC dc = hdc ? hdc : win::GetDC(0);
  if (!dc) return 0;
  FontHandle font, saved, ignored;
  fontstk_get(index, &font);
  font_select(&saved, dc, &font);
  const uint32_t extent = font_text_extent(dc, text, count);
  font_select(&ignored, dc, &saved);
  font_release(&font);  // owned only without a cache
  // Only a context taken here is given back; the caller's own stays untouched.
  if (!hdc) win::ReleaseDC(0, dc);
  // Keeps the width and drops the height: an extent of 0x0010002A gives 42.
  return static_cast<int16_t>(extent & 0xFFFF);
}

namespace {

// One metric of an interface font.
template <typename Metric>
int16_t interface_metric(int16_t index, Metric metric) {
  FontHandle font;
  fontstk_get(index, &font);
  // The value is read before font_release, which clears the record.
  const int16_t value = metric(font);
  font_release(&font);  // owned only without a cache
  return value;
}

}  // namespace

int16_t fontstk_ascent(int16_t index) {
  return interface_metric(index, [](const FontHandle& f) { return f.ascent; });
}

int16_t fontstk_descent(int16_t index) {
  return interface_metric(index, [](const FontHandle& f) { return f.descent; });
}

int16_t fontstk_max_width(int16_t index) {
  return interface_metric(index, [](const FontHandle& f) { return f.max_width; });
}

int16_t fontstk_leading(int16_t index) {
  return interface_metric(index, [](const FontHandle& f) { return f.leading; });
}

int16_t fontstk_line_height(int16_t index) {
  return interface_metric(index, [](const FontHandle& f) { return f.line_height; });
}

int16_t fontstk_height(int16_t index) {
  // Leaves out external leading, unlike fontstk_line_height. With the fallback metrics the height
  // is 10 + 2 = 12, while the line height is 13.
  return interface_metric(
      index, [](const FontHandle& f) { return static_cast<int16_t>(f.ascent + f.descent); });
}
