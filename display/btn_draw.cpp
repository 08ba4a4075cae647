/*
 * Draws a button in one of its eight states and works out where the graphic and label go. Each
 * drawing call passes through draw_ref, which locks the style, and draw_style, which reads the
 * state's parts, makes the font, measures the label, lays everything out and paints the graphic
 * before the label. layout_with is the one place with the geometry, so btn_layout and
 * btn_get_bounds answer with the same rectangles the drawing uses. Contexts and fonts are held by
 * scope objects that put back what they changed, so the order in which those objects are declared
 * matters.
 */
#include "display/btn_draw.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/files/context.h"
#include "core/store/rm_load.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/color.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/gdi_owners.h"
#include "display/pig_draw.h"
#include "display/sym.h"
#include "display/txtstyle.h"

namespace {

using win::HDC;
using win::POINT;
using win::RECT;

// Greys, black and white read the same in either byte order, so these constants need no red and
// blue swap as COLORREF values.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x7F7F7F;
constexpr uint32_t kFixedFace = 0xC0C0C0, kFixedShadow = 0x808080;
// The high byte PALETTERGB sets: GDI matches the colour against the logical palette selected in
// the context. Colours are masked to 24 bits before it is ORed on.
constexpr uint32_t kPaletteRelative = 0x02000000;

constexpr int16_t kRootNode = 1;

// The longest label drawn.
constexpr int32_t kMaxLabel = 32767;

// Sums are made in int and narrowed here; a result outside 16 bits wraps, so 40000 becomes -25536.
int16_t s16(int v) { return static_cast<int16_t>(v); }

bool pressed_state(int16_t state) {
  return state == BTN_STATE_PRESSED || state == BTN_STATE_CHECKED_PRESSED;
}
bool disabled_state(int16_t state) {
  return state == BTN_STATE_DISABLED || state == BTN_STATE_CHECKED_DISABLED;
}

// Inverted rectangles count as empty too, so a label box whose width came out negative is treated
// like one of no size.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Right and bottom are exclusive: sized(10, 5, 32, 20) gives 10, 5, 42, 25.
RECT sized(int left, int top, int width, int height) {
  return RECT{
      .left = s16(left), .top = s16(top), .right = s16(left + width), .bottom = s16(top + height)};
}

void offset(RECT* r, int dx, int dy) {
  r->left = s16(r->left + dx);
  r->right = s16(r->right + dx);
  r->top = s16(r->top + dy);
  r->bottom = s16(r->bottom + dy);
}

// Empty rectangles are skipped, and the first real one is copied rather than merged. Merging with
// the caller's zeroed rectangle would stretch the union to the point (0, 0).
void unite(RECT* into, bool* any, const RECT& r) {
  if (empty(r)) return;
  if (!*any) {
    *into = r;
    *any = true;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

// Null counts as an empty label. The scan stops at kMaxLabel, so the count fits 16 bits even for a
// longer text.
int16_t label_length(const char* text) {
  return text ? s16(static_cast<int32_t>(strnlen(text, kMaxLabel))) : 0;
}

// The file a reference's file 0 stands for: the current piece, 0 without one.
int16_t piece_file(int16_t file) {
  if (file) return file;
  return piece_context_piece_open() ? piece_context_world() : 0;
}

// The font a label is measured and drawn in: the text style's, or the
// interface font when there is no text style (or it names no font). On a
// double-byte system an underlined style's font is made without its
// underline, which the drawing adds as a line of its own.
class LabelFont {
 public:
  // Two ways lead to a font: one made from the text style, or, when the style is 0, has no
  // description or its font cannot be made, the interface font. An interface font of 0 means
  // BTN_DEFAULT_FONT.
  LabelFont(int16_t file, int16_t text_style, int16_t interface_font) {
    FontDesc desc{};
    if (text_style && txtstyle_font_desc(text_style, file, &desc)) {
      if (strl_is_dbcs_system() && (desc.face & FONT_FACE_UNDERLINE)) {
        desc.face = s16(desc.face & ~FONT_FACE_UNDERLINE);
        underline_ = true;
      }
      if (font_create(&desc, &font_)) return;
      // The fallback font is not the one whose underline was taken off, so the drawing must not
      // add a line for it.
      underline_ = false;
    }
    fontstk_get(interface_font ? interface_font : BTN_DEFAULT_FONT, &font_);
  }
  // Releases the font whichever way it was obtained. Copying is deleted because two copies would
  // release the same handle twice.
  ~LabelFont() { font_release(&font_); }
  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  const FontHandle* handle() const { return &font_; }
  bool underline() const { return underline_; }
  // The measure's height: ascent less descent and external leading.
  int16_t height() const { return s16(font_.ascent - font_.descent - font_.leading); }

 private:
  FontHandle font_{};
  bool underline_ = false;
};

// The font selected into a context for a scope; the text alignment and
// background mode (transparent) that selecting sets are put back with it.
class SelectedFont {
 public:
  // Alignment and background mode are read in the initialiser list, before the body selects the
  // font and thereby changes them. The LabelFont must outlive this object, or its font would be
  // released while still selected.
  SelectedFont(HDC hdc, const LabelFont& font)
      : hdc_(hdc), align_(win::GetTextAlign(hdc)), bk_mode_(win::GetBkMode(hdc)) {
    font_select(&saved_, hdc, font.handle());
  }
  // The old font goes back first: selecting it sets alignment and background mode again, so
  // restoring those two earlier would be undone.
  ~SelectedFont() {
    FontHandle ignored{};
    font_select(&ignored, hdc_, &saved_);
    win::SetTextAlign(hdc_, align_);
    win::SetBkMode(hdc_, bk_mode_);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;

 private:
  HDC hdc_;
  win::UINT align_;
  int bk_mode_;
  FontHandle saved_{};
};

// The width in the font the context holds.
int16_t text_width(HDC hdc, const char* text, int16_t count) {
  // The low word of the extent is the width; the mask drops the rest.
  if (count <= 0) return 0;
  return s16(font_text_extent(hdc, text, count) & 0xFFFF);
}

// The label's text style: a state without one takes the piece's plain style.
int16_t label_style(int16_t file, const ButtonParts& parts) {
  return parts.text_style ? parts.text_style : txtstyle_plain(file);
}

// Sizes in the label's font, the only facts about the text that layout_with uses. The space's
// width and height serve as the unit for margins.
struct Measure {
  int16_t text_width = 0, text_height = 0, space_width = 0, space_height = 0;
};

// The font is selected only for the length of this call. A null label measures 0 wide but still
// has the font's height, so a state without a label can be laid out too.
Measure measure(HDC hdc, const LabelFont& font, const char* label) {
  const SelectedFont selected(hdc, font);
  const int16_t h = font.height();
  return Measure{.text_width = text_width(hdc, label, label_length(label)),
                 .text_height = h,
                 .space_width = text_width(hdc, " ", 1),
                 .space_height = h};
}

// The font of a state's label (none without a label): the text style's, or
// the caller's interface font.
int16_t label_font_style(int16_t file, const ButtonParts& parts) {
  return parts.has_label ? label_style(file, parts) : 0;
}

// Works in four steps: the base rectangle, the graphic, the label rectangle, then the text inside
// the label rectangle. It touches no context, since the text's size comes in through `m`. Answers
// 0 with a zeroed layout when the state has neither label nor graphic.
int16_t layout_with(const ButtonStyle* style, const ButtonParts* parts, POINT origin,
                    const char* label, const RECT* rect, uint8_t flags, const Measure& m,
                    ButtonLayout* out) {
  *out = ButtonLayout{};
  if (!parts->has_label && !parts->has_graphic) return 0;
  const uint8_t style_flags = btn_flags(style);
  const int sw = btn_width(style), sh = btn_height(style);
  const bool custom = (style_flags & BTN_STYLE_CUSTOM) != 0;
  const bool standard = !custom && (style_flags & BTN_STYLE_STANDARD) != 0;

  RECT base = *rect;
  // Either flag replaces the caller's rectangle by one of the button's natural size around the
  // same centre; without them the button fills the rectangle given. 32 by 20 is the least size for
  // a style that is not custom.
  if (flags & (BTN_DRAW_FIT_LABEL | BTN_DRAW_OWN_OFFSET)) {
    int w = 32, h = 20;
    if (custom) {
      w = sw;
      h = sh;
    } else if (parts->has_label && label_length(label) > 0) {
      // The margins grow with the font. With a space 4 wide and text 50 by 13, the width is 6 * 4
      // + 50 = 74 and the height 39 / 2 + 13 = 32.
      w = std::max(32, 6 * m.space_width + m.text_width);
      h = std::max(20, 3 * m.space_height / 2 + m.text_height);
    }
    const int cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
    base = sized(cx - w / 2, cy - h / 2, w, h);
  }
  // Done before bw and bh are taken, so the graphic and the label rectangle both follow the larger
  // box: 74 by 32 becomes 82 by 40 around the same centre.
  if (standard && btn_style_is_mac_button(style)) {
    base.left = s16(base.left - 4);
    base.top = s16(base.top - 4);
    base.right = s16(base.right + 4);
    base.bottom = s16(base.bottom + 4);
  }
  const int bw = base.right - base.left, bh = base.bottom - base.top;

  RECT graphic{}, label_rect{};
  // The box takes a column as wide as the style at the left, over the full height, and the label
  // gets what is left after one space. For a base 100 wide, a style 13 wide and a space of 4, the
  // label starts at 17 and is 83 wide.
  if (standard && (style_flags & BTN_STYLE_BOX_LEFT)) {
    graphic = RECT{
        .left = base.left, .top = base.top, .right = s16(base.left + sw), .bottom = base.bottom};
    label_rect = sized(base.left + sw + m.space_width, base.top + (bh - m.text_height) / 2,
                       bw - sw - m.space_width, m.text_height);
  } else if (standard) {
    // The graphic fills the base, and the label keeps one space free at each side.
    graphic = base;
    label_rect = sized(base.left + m.space_width, base.top + (bh - m.text_height) / 2,
                       bw - 2 * m.space_width, m.text_height);
  } else {
    // Custom and glyph styles are not scaled to the base: the graphic has the style's own size at
    // the base's top left corner.
    graphic = sized(base.left, base.top, sw, sh);
    // No stored label rectangle: the label becomes a box of the text's size centred on the
    // graphic, before origin and offset are applied.
    if (empty(parts->label)) {
      label_rect = sized(graphic.left + (sw - m.text_width) / 2,
                         graphic.top + (sh - m.text_height) / 2, m.text_width, m.text_height);
    } else {
      // The stored rectangle is relative to the base. It is only ever enlarged to hold the text,
      // never shrunk.
      label_rect = parts->label;
      offset(&label_rect, base.left, base.top);
      const int grow_x = m.text_width - (label_rect.right - label_rect.left);
      if (grow_x > 0) {
        // The odd pixel goes to the right: a text 5 wider than the rectangle moves left by 2 and
        // right by 3.
        label_rect.left = s16(label_rect.left - grow_x / 2);
        label_rect.right = s16(label_rect.right + grow_x - grow_x / 2);
      }
      const int grow_y = m.text_height - (label_rect.bottom - label_rect.top);
      if (grow_y > 0) {
        label_rect.top = s16(label_rect.top - grow_y / 2);
        label_rect.bottom = s16(label_rect.bottom + grow_y - grow_y / 2);
      }
    }
    // With this flag the graphic moves by its state's offset alone. Otherwise the origin is added,
    // which puts all states in one frame: if the smallest x among them is -3, the origin's x is 3
    // and that state's graphic lands at 0.
    if (flags & BTN_DRAW_OWN_OFFSET) {
      offset(&graphic, parts->offset.x, parts->offset.y);
    } else {
      offset(&graphic, origin.x + parts->offset.x, origin.y + parts->offset.y);
    }
    // The state's offset moves only its graphic; the label follows the shared origin. Standard
    // styles use neither.
    offset(&label_rect, origin.x, origin.y);
  }

  // Alignment changes x only; vertically the text is centred. In a label 80 wide, a text of 50
  // starts at 15 centred, 0 left and 30 right. A centred text wider than its label sticks out on
  // both sides.
  const int lw = label_rect.right - label_rect.left, lh = label_rect.bottom - label_rect.top;
  const int ty = label_rect.top + (lh - m.text_height) / 2;
  int tx = label_rect.left + (lw - m.text_width) / 2;
  if (parts->alignment == BTN_ALIGN_LEFT) tx = label_rect.left;
  if (parts->alignment == BTN_ALIGN_RIGHT) tx = label_rect.right - m.text_width;
  out->base = base;
  out->graphic = graphic;
  out->label = label_rect;
  out->text = sized(tx, ty, m.text_width, m.text_height);
  return 1;
}

// --- The graphic --------------------------------------------------------------------

void draw_glyph(HDC hdc, const ButtonStyle* style, const ButtonParts& parts,
                const ButtonLayout& layout) {
  const int16_t w = btn_width(style), h = btn_height(style);
  RECT target = layout.graphic;
  // Centred in the base rectangle's height, the glyph keeps the vertical
  // move of origin and offset the graphic made, as it keeps the horizontal:
  // a stored style that places its glyph lower still does when centred.
  if (btn_flags(style) & BTN_STYLE_BOX_LEFT)
    offset(&target, 0, (layout.base.bottom - layout.base.top - h) / 2);
  // Glyph rows lie exactly one height apart, unlike the rows of a custom strip: at height 22, row
  // 2 starts at 44 here but at 45 through btn_strip_row_top.
  const RECT source = sized(0, parts.row * h, w, h);
  const auto picture = static_cast<int16_t>(btn_kind_field(style));
  if (btn_flags(style) & BTN_STYLE_PIXEL_EXACT) {
    // The mask whitens the glyph's own pixels; the picture ANDed on shows
    // there and leaves the rest as it was, where a copy would cover it all.
    sym_stretch_masked(hdc, picture, &target, &source, SYM_ROP_AND);
  } else {
    sym_stretch(hdc, picture, target.left, target.top, w, h, source.left, source.top, w, h,
                SYM_ROP_COPY);
  }
}

// The row of the piece's picture strip onto the graphic rectangle, which
// the drawing does not pass: a strip's pictures may reach into the next row.
// Rows count from the strip's frame.
void draw_custom(HDC hdc, int16_t file, const ButtonStyle* style, const ButtonParts& parts,
                 const ButtonLayout& layout, uint8_t flags, const PigRecordDrawRequest* given) {
  // For a custom style the kind field holds the number of the strip's record in the same file. If
  // the record cannot be locked, the graphic is left out and draw_style still goes on to the
  // label.
  const RecordId record = rm_make_id(file, static_cast<int16_t>(btn_kind_field(style)));
  const RecordLock picture(record);
  if (!picture) return;
  const auto owner = static_cast<uint16_t>(file);
  RECT frame{};
  pig_get_frame(owner, picture.get(), &frame);
  const int16_t h = btn_height(style);
  const RECT source =
      sized(frame.left, frame.top + btn_strip_row_top(h, parts.row), btn_width(style), h);
  const RECT& target = layout.graphic;
  color_select_palette(hdc);
  // The clip set next can only narrow the region, so the saved state must come back before the
  // label is drawn, or the label would be cut off at the graphic's edge. The palette is selected
  // before the save and therefore stays selected.
  const int saved = win::SaveDC(hdc);
  win::IntersectClipRect(hdc, target.left, target.top, target.right, target.bottom);
  // A drawing by request takes precedence over stretching. The caller's request is copied, and its
  // record and context are replaced by the ones in use here.
  if (flags & BTN_DRAW_BY_REQUEST) {
    PigRecordDrawRequest request = given ? *given : PigRecordDrawRequest{};
    request.record = record;
    request.dc = hdc;
    pig_draw_clipped_at(hdc, record, &source, &target, &request);
  } else if (flags & BTN_DRAW_STRETCH) {
    pig_render_stretched(hdc, owner, picture.get(), &source, &target);
  } else {
    PigDrawRequest request{};
    pig_render_clipped_at(hdc, owner, picture.get(), &source, &target, &request);
  }
  win::RestoreDC(hdc, saved);
}

// --- The label ----------------------------------------------------------------------

void text_at(HDC hdc, uint32_t rgb, int x, int y, const char* text, int16_t count) {
  // Leaves the text colour changed; draw_label puts back the one it found.
  win::SetTextColor(hdc, rgb | kPaletteRelative);
  font_text_out(hdc, s16(x), s16(y), text, count);
}

// Picks the colour from the style's look and the state, then draws the text at the place the
// layout gave. `text` may differ from the label that was measured, so its length is taken afresh.
void draw_label(HDC hdc, int16_t file, const ButtonStyle* style, int16_t state,
                const ButtonParts& parts, const ButtonLayout& layout, const ButtonColors& colors,
                const char* text, const LabelFont& font) {
  const int16_t text_style = label_style(file, parts);
  // A colour of 0 stands for none of its own, so a text style that is plain black also gets the
  // colours of the look below.
  const uint32_t style_color = text_style ? txtstyle_color(text_style, file) & 0xFFFFFF : 0;
  const uint8_t style_flags = btn_flags(style);
  const bool custom = (style_flags & BTN_STYLE_CUSTOM) != 0;
  const bool standard = !custom && (style_flags & BTN_STYLE_STANDARD) != 0;
  const int16_t kind = standard ? btn_effective_kind(style) : 0;
  // Relies on the three W95 kinds being consecutive numbers, 3 to 5; a kind put between them would
  // be drawn this way too.
  const bool w95 = kind >= BTN_KIND_W95_BUTTON && kind <= BTN_KIND_W95_RADIO;
  const bool disabled = disabled_state(state), pressed = pressed_state(state);

  int x = layout.text.left, y = layout.text.bottom;
  if (pressed && (style_flags & BTN_STYLE_LABEL_MOVES)) {
    ++x;
    ++y;
  }
  const int16_t count = label_length(text);

  const win::COLORREF color_before = win::GetTextColor(hdc);
  const SelectedFont selected(hdc, font);
  uint32_t color = style_color;
  if (w95) {
    // The highlight copy, one pixel right and down, must come first so that the text proper lies
    // over it and leaves only an edge showing. A style with its own colour keeps it for the upper
    // text.
    if (disabled) {
      text_at(hdc, colors.highlight & 0xFFFFFF, x + 1, y + 1, text, count);
      if (!style_color) color = colors.shadow & 0xFFFFFF;
    } else if (!style_color) {
      color = colors.text & 0xFFFFFF;
    }
  } else if (!custom) {
    // A pressed button of this look turns its label white, or black when the text style has a
    // colour. Custom styles skip this whole branch and keep the style's colour in every state.
    if (pressed && btn_style_is_mac_button(style)) {
      color = style_color ? kBlack : kWhite;
    } else if (disabled && !style_color) {
      color = kGrey;
    }
  }
  text_at(hdc, color, x, y, text, count);
  // The editor's underline, in the style's own colour, once under the label
  // at its place: the highlight copy of a disabled label gets none. Its
  // line takes in both ends, so the text's width ends one short.
  const int16_t width = font.underline() ? text_width(hdc, text, count) : 0;
  // The width is 0 when the font draws its own underline or the text is empty, and then no line is
  // added. A text 50 wide from x 10 is underlined from 10 to 59.
  if (width > 0)
    ed_draw_underline(hdc, file, color_background(), text_style, s16(x), s16(x + width - 1),
                      s16(y));
  win::SetTextColor(hdc, color_before);
}

// Paints one state of a style the caller holds locked. It may return early, so the unlocking is
// left to draw_ref.
void draw_style(HDC hdc, int16_t file, const ButtonStyle* style, const char* label, int16_t state,
                const RECT* rect, uint8_t flags, const char* text, int16_t interface_font,
                const PigRecordDrawRequest* request) {
  ButtonParts parts{};
  btn_get_state_parts(style, state, &parts, flags & BTN_DRAW_RESOLVE ? 1 : 0);
  if (!parts.has_label && !parts.has_graphic) return;
  POINT origin{};
  btn_graphic_origin(style, &origin);
  const LabelFont font(file, label_font_style(file, parts), interface_font);
  ButtonLayout layout{};
  // The layout is measured from `label` even when another `text` is drawn, so the button keeps its
  // size and place whatever the text says.
  if (!layout_with(style, &parts, origin, label, rect, flags,
                   measure(hdc, font, parts.has_label ? label : nullptr), &layout))
    return;
  ButtonColors colors{};
  btn_colors(hdc, &colors);
  const uint8_t style_flags = btn_flags(style);
  // The tests run custom, standard, glyph, the same precedence layout_with uses; a different order
  // here would paint a graphic into a rectangle laid out for another sort of style.
  if (!(flags & BTN_DRAW_LABEL_ONLY) && parts.has_graphic) {
    if (style_flags & BTN_STYLE_CUSTOM) {
      draw_custom(hdc, file, style, parts, layout, flags, request);
    } else if (style_flags & BTN_STYLE_STANDARD) {
      btn_paint_standard(hdc, btn_effective_kind(style), state, &layout.graphic, &colors,
                         flags & BTN_DRAW_DEFAULT ? 1 : 0, interface_font ? 1 : 0);
    } else if (style_flags & BTN_STYLE_GLYPH) {
      draw_glyph(hdc, style, parts, layout);
    }
  }
  // Drawn after the graphic, which would otherwise cover it.
  if (parts.has_label)
    draw_label(hdc, file, style, state, parts, layout, colors, text ? text : label, font);
}

// The shared gate of both public drawing calls. The state must be 0 to 7 because it indexes the
// style's state blocks directly. A reference with file 0 and no open piece, or one to a missing
// style, draws nothing.
void draw_ref(HDC hdc, ButtonRef ref, const char* label, int16_t state, const RECT* rect,
              uint8_t flags, const char* text, int16_t interface_font,
              const PigRecordDrawRequest* request) {
  if (!hdc || !rect || state < 0 || state >= BTN_STATES) return;
  const int16_t file = piece_file(btn_ref_file(ref));
  if (!file) return;
  const int16_t id = btn_ref_id(ref);
  ButtonStyle* style = btn_lock_style(file, id);
  if (!style) return;
  draw_style(hdc, file, style, label, state, rect, flags, text, interface_font, request);
  // The style was only read, so it is unlocked as unmodified.
  btn_unlock_style(file, id, style, 0);
}

}  // namespace

// Chooses between a fixed set and the user's system colours. A null context skips the palette
// test, and without an open piece the root flag is not asked.
void btn_colors(HDC hdc, ButtonColors* out) {
  if (!out) return;
  bool fixed = false;
  // Bits per pixel times planes gives 8 on a 256-colour display. Under SYSPAL_NOSTATIC the system
  // palette keeps only black and white as static entries, so the system colours may have no match
  // there.
  if (hdc && win::GetDeviceCaps(hdc, win::BITSPIXEL) * win::GetDeviceCaps(hdc, win::PLANES) == 8 &&
      win::GetSystemPaletteUse(hdc) == win::SYSPAL_NOSTATIC)
    fixed = true;
  const int16_t world = piece_file(0);
  // The piece's root node must have this bit set for system colours to be used.
  if (world && !nd_get_attr(world, kRootNode, ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_SYSTEM_COLORS))
    fixed = true;
  if (fixed) {
    *out = ButtonColors{.window = kWhite,
                        .frame = kBlack,
                        .face = kFixedFace,
                        .highlight = kWhite,
                        .shadow = kFixedShadow,
                        .text = kBlack,
                        .window_text = kBlack};
    return;
  }
  *out = ButtonColors{.window = win::GetSysColor(win::COLOR_WINDOW),
                      .frame = win::GetSysColor(win::COLOR_WINDOWFRAME),
                      .face = win::GetSysColor(win::COLOR_BTNFACE),
                      .highlight = win::GetSysColor(win::COLOR_BTNHIGHLIGHT),
                      .shadow = win::GetSysColor(win::COLOR_BTNSHADOW),
                      .text = win::GetSysColor(win::COLOR_BTNTEXT),
                      .window_text = win::GetSysColor(win::COLOR_WINDOWTEXT)};
}

// The layout for a caller that already holds the style and its parts. `file` is used as given: 0
// is not replaced by the current piece as it is in the drawing calls.
int16_t btn_layout(HDC hdc, int16_t file, const ButtonStyle* style, const ButtonParts* parts,
                   POINT origin, const char* label, const RECT* rect, uint8_t flags, int16_t font,
                   ButtonLayout* out) {
  // The result is zeroed before the other arguments are checked, so a refused call still leaves a
  // defined layout.
  if (!out) return 0;
  *out = ButtonLayout{};
  if (!style || !parts || !rect) return 0;
  // Declared at function level so that a borrowed screen context lasts until the measuring is
  // done.
  std::optional<gdi_owners::ScreenDc> screen;
  if (!hdc) hdc = screen.emplace().get();
  const LabelFont label_font(file, label_font_style(file, *parts), font);
  const Measure m = measure(hdc, label_font, parts->has_label ? label : nullptr);
  return layout_with(style, parts, origin, label, rect, flags, m, out);
}

void btn_draw(HDC hdc, ButtonRef ref, const char* label, int16_t state, const RECT* rect,
              uint8_t flags, const char* text, const PigRecordDrawRequest* request) {
  draw_ref(hdc, ref, label, state, rect, flags, text, 0, request);
}

// Turns a plain state and two window flags into one of the eight states. Disabled wins over the
// state passed in; otherwise checked adds 4 and unchecked takes 4 off: pressed 2 becomes 6 when
// checked, and 5 becomes 1 when not. States already on the right side, and values outside 0 to 7,
// come back as they are.
int16_t btn_window_state(int16_t state, int16_t enabled, int16_t checked) {
  if (checked) {
    if (!enabled) return BTN_STATE_CHECKED_DISABLED;
    return state >= 0 && state < BTN_STATE_CHECKED ? s16(state + BTN_STATE_CHECKED) : state;
  }
  if (!enabled) return BTN_STATE_DISABLED;
  return state >= BTN_STATE_CHECKED && state < BTN_STATES ? s16(state - BTN_STATE_CHECKED) : state;
}

void btn_draw_window_state(HDC hdc, ButtonRef ref, const char* label, int16_t state,
                           const RECT* rect, int16_t enabled, int16_t checked, uint8_t flags,
                           int16_t font) {
  draw_ref(hdc, ref, label, btn_window_state(state, enabled, checked), rect, flags, nullptr, font,
           nullptr);
}

// Joins the rectangles of all states, so the answer covers the button whichever state it shows.
// The result is preset to `rect`, which is what each early return after that leaves. As the union
// is gathered separately and stored last, `out` and `rect` may be the same rectangle.
void btn_get_bounds(RECT* out, ButtonRef ref, const char* label, const RECT* rect, POINT* origin) {
  if (origin) *origin = POINT{};
  if (!out || !rect) return;
  *out = *rect;
  const int16_t file = piece_file(btn_ref_file(ref));
  const int16_t id = btn_ref_id(ref);
  if (btn_is_builtin(file, id) || !file) return;
  ButtonStyle* style = btn_lock_style(file, id);
  if (!style) return;
  POINT graphic_origin{};
  btn_graphic_origin(style, &graphic_origin);
  if (origin) *origin = graphic_origin;
  const gdi_owners::ScreenDc screen;
  // States mostly share their text style: its font is made once for them.
  std::optional<LabelFont> font;
  int16_t font_style = 0;
  RECT bounds{};
  bool any = false;
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    ButtonParts parts{};
    btn_get_state_parts(style, state, &parts, 1);
    const int16_t wanted = label_font_style(file, parts);
    // The test for no font yet is needed because a first wanted style of 0 would equal the initial
    // font_style and leave the font unmade.
    if (!font || wanted != font_style) {
      font.emplace(file, wanted, 0);
      font_style = wanted;
    }
    ButtonLayout layout{};
    // Fitting centres the base on `rect`, so only the centre of `rect` affects the union, not its
    // size.
    if (!layout_with(style, &parts, graphic_origin, label, rect, BTN_DRAW_FIT_LABEL,
                     measure(screen.get(), *font, parts.has_label ? label : nullptr), &layout))
      continue;
    if (parts.has_graphic) unite(&bounds, &any, layout.graphic);
    if (parts.has_label) unite(&bounds, &any, layout.label);
  }
  btn_unlock_style(file, id, style, 0);
  // With nothing but empty rectangles among the states, the preset `rect` stands.
  if (any) *out = bounds;
}
