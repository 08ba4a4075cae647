/*
 * Keeps a picture ready for repeated drawing in one of two forms: a bitmap in a memory context, or
 * a loaded record that is rendered afresh on each draw. Open measures the picture and makes the
 * form asked for, draw branches on the drawable's offscreen field, and close undoes what that form
 * holds. Open overwrites the drawable without freeing anything, so close must come before it is
 * opened again.
 */
#include "display/gfx_picture.h"

#include "core/store/rm_load.h"
#include "core/world/clib.h"
#include "display/color.h"
#include "display/pig_draw.h"

namespace {

// The drawing arguments of a drawable's picture.
constexpr int16_t kDrawableEmbedMode = 1;

uint32_t owner_of(uint32_t record) { return static_cast<uint16_t>(rm_id_slot(record)); }

// Draws the picture into a white screen-compatible bitmap in a memory
// context of its own, the presentation palette realised there: false (and
// nothing kept) when that fails.
bool prepare_offscreen(GfxPictureDrawable* d, uint32_t owner, uint8_t* picture) {
  PigWhiteBitmap bitmap(d->width, d->height, color_get_palette());
  if (!bitmap.ready()) return false;
  const win::POINT origin{};
  if (pig_render_standard(owner, picture, bitmap.dc(), PigTarget::device, d->node, d->embed_mode,
                          &origin) != 0)
    return false;
  const PigWhiteBitmap::Selected kept = bitmap.release();
  // Set only once the handles exist, since draw and close choose the bitmap branch by it.
  d->offscreen = GfxOffscreen::yes;
  d->memory_dc = kept.dc;
  d->bitmap_before = kept.bitmap_before;
  d->palette_before = kept.palette_before;
  return true;
}

}  // namespace

uint32_t gfx_picture_open(uint32_t node, GfxPictureDrawable* d, GfxOffscreen offscreen) {
  *d = GfxPictureDrawable{};
  const uint32_t record = clib_content_record(node);
  if (!record) return 0;
  uint8_t* picture = rm_load(record);
  if (!picture) return 0;
  win::RECT frame{};
  pig_get_frame(owner_of(record), picture, &frame);
  // The size must be known before the bitmap is made from it: a frame from 10 to 42 gives a width
  // of 32.
  d->width = static_cast<int16_t>(frame.right - frame.left);
  d->height = static_cast<int16_t>(frame.bottom - frame.top);
  d->embed_mode = kDrawableEmbedMode;
  d->target = static_cast<int16_t>(PigTarget::device);
  d->node = node;
  d->frame = win::RECT{.left = 0, .top = 0, .right = d->width, .bottom = d->height};
  if (offscreen == GfxOffscreen::yes) {
    const bool prepared = prepare_offscreen(d, owner_of(record), picture);
    // Released on success and failure alike; the drawable's record stays 0, and the id returned
    // only signals success.
    rm_release(record, 0);
    if (!prepared) *d = GfxPictureDrawable{};
    return prepared ? record : 0;
  }
  d->record = record;
  d->picture = picture;
  return record;
}

void gfx_picture_draw(win::HDC dc, const win::RECT* rect, const GfxPictureDrawable* d) {
  if (d->offscreen == GfxOffscreen::yes) {
    win::SetStretchBltMode(dc, win::COLORONCOLOR);
    win::StretchBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                    d->memory_dc, 0, 0, d->width, d->height, win::SRCCOPY);
    return;
  }
  if (!d->picture) return;
  const PigMapping mapping = pig_save_map_mode(dc);
  // The rectangle is the caller's, in the context's mapping.
  win::POINT corners[2] = {{.x = rect->left, .y = rect->top},
                           {.x = rect->right, .y = rect->bottom}};
  // Converted before the mapping changes below: in MM_TEXT with a window origin of 10 and a
  // viewport origin of 0, a left of 30 becomes 20.
  win::LPtoDP(dc, corners, 2);
  const win::RECT device{
      .left = corners[0].x, .top = corners[0].y, .right = corners[1].x, .bottom = corners[1].y};
  pig_set_scaled_map_mode(dc, &device, &d->frame);
  const win::POINT origin{};
  pig_render_standard(owner_of(d->record), d->picture, dc, static_cast<PigTarget>(d->target),
                      d->node, d->embed_mode, &origin);
  pig_restore_map_mode(dc, mapping);
}

void gfx_picture_close(GfxPictureDrawable* d) {
  if (d->offscreen == GfxOffscreen::yes) {
    // Palette and old bitmap go back in first, because GDI does not delete a bitmap still selected
    // into a context. The palette itself is left alive.
    if (d->palette_before) win::SelectPalette(d->memory_dc, d->palette_before, win::FALSE);
    const win::HGDIOBJ bitmap = win::SelectObject(d->memory_dc, d->bitmap_before);
    win::DeleteDC(d->memory_dc);
    if (bitmap) win::DeleteObject(bitmap);
  } else if (d->record) {
    rm_release(d->record, 0);
  }
  *d = GfxPictureDrawable{};
}
