// Drawing PIG pictures into a device context: the shapes through the
// drawing primitives (gfx.h) in the picture's state, the bitmaps with their
// masks and transfer modes, text, OLE and media records through hooks.
//
// Three roads: pig_render draws a picture in memory (metafiles, off-screen
// bitmaps and DIBs that plug-ins and system functions ask for); pig_draw
// draws a picture record of the piece for display objects, keeping its
// bitmaps in the bitmap cache (bmcache.h) as ready device bitmaps and
// charging a memory budget when asked; pig_draw_mask draws a picture's
// mask, white where it has something, for the shapes of objects.
//
// A picture sits in a memory block (core/mem/mem.h); a walk reads no
// further than the block and the picture's own byte count. Every DIB inside
// a picture is checked against the bytes of its record before it is read
// (its header, colour table and image, worked out in 64 bits); one that
// does not fit is refused like one that cannot be drawn.
//
// Results: 0; PIG_ERR_UNREADABLE, PIG_ERR_NO_MEMORY (also a bitmap that
// cannot be drawn), PIG_ERR_PAST_END, PIG_ERR_MEDIA_LINK, PIG_ERR_LOAD,
// PIG_ERR_BUDGET, or a hook's own.
//
// Trace channel "picture": `draw S:N result R drawables D bitmaps B` (a
// picture record drawn: slot and number, the result, the drawable and
// bitmap records walked), `cache add|hit S:N V` (an entry of the bitmap
// cache made or used: the picture record and the variant, 0 the whole
// picture, else the bitmap's index).
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "core/store/rm.h"
#include "display/pig_format.h"
#include "win/gdi/gdi.h"

inline constexpr int16_t PIG_ERR_MEDIA_LINK = 12;  // no memory for a media link
inline constexpr int16_t PIG_ERR_LOAD = 15;        // a bitmap or picture record did not load
inline constexpr int16_t PIG_ERR_BUDGET = 20;      // the caller's memory budget is exceeded

// Where a walk draws: a metafile reads and restores no window origin and
// walks without the text hook and palette maps.
enum class PigTarget : int16_t { device = 0, metafile = 1 };

// What pig_render draws. Null callbacks: an identity map, no second
// callback, no hooks (their records are skipped), client data ignored.
struct PigDrawRequest {
  win::HDC dc = 0;
  PigTarget target = PigTarget::device;
  uint8_t* picture = nullptr;
  uint32_t owner = 0;                  // low word: the slot PIG_BITMAP_REF loads from
  const win::POINT* origin = nullptr;  // where the frame's top-left goes; null: the bounds'
  PigMapFunction map = nullptr;
  PigStreamCallback second_callback = nullptr;  // carried in the stream
  uint32_t third_value = 0;                     // carried in the stream
  PigHandler text_hook = nullptr;
  PigHandler ole_hook = nullptr;
  PigHandler media_hook = nullptr;
  PigClientDataCallback client_data = nullptr;
  void* context = nullptr;  // handed to the map function and the hooks
};

// Flags of a record draw.
inline constexpr uint16_t PIG_DRAW_CHARGE = 1;  // the context is the caller's uint32_t budget
inline constexpr uint16_t PIG_DRAW_CACHE = 2;   // bitmaps become cache entries
inline constexpr uint16_t PIG_DRAW_MEDIA = 4;   // media objects get their second preparation

// What pig_draw draws. Without a device context the picture is only
// loaded, its bitmaps cached and the budget charged.
struct PigRecordDrawRequest {
  RecordId record = 0;
  win::HDC dc = 0;
  const win::POINT* origin = nullptr;
  PigMapFunction map = nullptr;
  PigStreamCallback second_callback = nullptr;
  uint32_t third_value = 0;
  PigHandler text_hook = nullptr;
  PigHandler ole_hook = nullptr;
  PigHandler media_hook = nullptr;
  PigClientDataCallback client_data = nullptr;
  void* context = nullptr;
  uint16_t flags = 0;  // PIG_DRAW_*
  uint32_t media_value = 0;
};

// --- Start and stop -----------------------------------------------------------------

// Builds the drawing, cached, mask and hit tables (an internal error
// without memory). The walks build them on first use as well.
int16_t pig_init();
void pig_term();

// Called when a bitmap drew nothing where it is visible: 1 when memory was
// freed (the drawing is tried once more). The engine installs its own; none
// is set at first.
using PigRetryCallback = int16_t (*)();
void pig_set_retry_callback(PigRetryCallback callback);

// The colour that transfer mode 3 paints shapes in (white at first).
uint32_t pig_get_tint_color();
uint32_t pig_set_tint_color(uint32_t colour);  // the previous one

// --- Drawing --------------------------------------------------------------------------

// 0, PIG_ERR_UNREADABLE for a picture that does not open, or the walk's
// result. The window origin is as before unless drawing into a metafile.
int16_t pig_render(const PigDrawRequest* request);
// The record drawn with the window origin as before: 0 or an error.
int16_t pig_draw(const PigRecordDrawRequest* request);
// The record drawn, the window origin left offset: 0, PIG_ERR_NO_MEMORY,
// PIG_ERR_LOAD, PIG_ERR_BUDGET or the walk's result.
int16_t pig_draw_record(const PigRecordDrawRequest* request);
// The picture's mask at (x, y): its shapes and bitmap masks inverted into
// the context (white on a black mask), the window origin as before.
int16_t pig_draw_mask(win::HDC dc, uint32_t owner, uint8_t* picture, int16_t x, int16_t y);
// The picture's frame into *out; nothing for no picture or one too short
// to hold its header. The owner is not read.
void pig_get_frame(uint32_t owner, const uint8_t* picture, win::RECT* out);

// Embed modes of the text hook; an icon id of node 0 makes it PIG_EMBED_NONE.
inline constexpr int16_t PIG_EMBED_NONE = 2;

// pig_render with the standard hooks (text, OLE, media objects) and their
// context {dc, target, icon id, embed mode}.
int16_t pig_render_standard(uint32_t owner, uint8_t* picture, win::HDC dc, PigTarget target,
                            uint32_t icon, int16_t embed_mode, const win::POINT* origin);
// A memory metafile of the picture, its frame's top-left on (0, 0): the
// block {1, width, height, metafile} (color.h), null for no picture or
// when drawing fails.
MemBlockRef pig_make_metafile(uint32_t owner, uint8_t* picture, uint32_t icon, int16_t embed_mode);
// A screen-compatible bitmap of the frame's size, white, the picture drawn
// with the frame's top-left on its corner and the palette (when given)
// realised; 0 for no picture or when drawing fails.
win::HBITMAP pig_render_to_bitmap(uint32_t owner, uint8_t* picture, uint32_t icon,
                                  int16_t embed_mode, win::HPALETTE palette);
// The same as a packed DIB under the palette; null on failure.
MemBlockRef pig_render_to_dib(uint32_t owner, uint8_t* picture, uint32_t icon, int16_t embed_mode,
                              win::HPALETTE palette);
// The picture drawn at its own coordinates (without hooks) into a white
// off-screen bitmap of frame right x bottom pixels (at most 4096 x 4096),
// whose `source` part (picture coordinates) is stretched onto
// `destination`: 0, PIG_ERR_NO_MEMORY when the bitmap cannot be had, or
// the drawing's error (nothing stretched).
int16_t pig_render_stretched(win::HDC dc, uint32_t owner, uint8_t* picture, const win::RECT* source,
                             const win::RECT* destination);

// The request filled with the context, picture (or record) and origin; a
// request without a map function draws only what meets `clip` (picture
// coordinates), which becomes its context.
int16_t pig_render_clipped(win::HDC dc, uint32_t owner, uint8_t* picture, const win::POINT* origin,
                           const win::RECT* clip, PigDrawRequest* request);
int16_t pig_draw_clipped(win::HDC dc, RecordId record, const win::POINT* origin,
                         const win::RECT* clip, PigRecordDrawRequest* request);
// The part of the picture under `source` drawn at `destination`'s top-left.
int16_t pig_render_clipped_at(win::HDC dc, uint32_t owner, uint8_t* picture,
                              const win::RECT* source, const win::RECT* destination,
                              PigDrawRequest* request);
int16_t pig_draw_clipped_at(win::HDC dc, RecordId record, const win::RECT* source,
                            const win::RECT* destination, PigRecordDrawRequest* request);
// The map function of the clipped draws: the record's rectangle meets the
// rectangle that `context` points at.
int16_t pig_clip_map(const win::RECT* source, void* context, win::RECT* out);

// MM_TEXT with window and viewport origins 0.
void pig_reset_map_mode(win::HDC dc);
// MM_ANISOTROPIC mapping `source` (logical) onto `destination` (device).
void pig_set_scaled_map_mode(win::HDC dc, const win::RECT* destination, const win::RECT* source);

// A context's mapping, saved to be put back after a scaled draw.
struct PigMapping {
  int mode = win::MM_TEXT;
  win::POINT window_origin{}, viewport_origin{};
  win::SIZE window_extent{}, viewport_extent{};
};
PigMapping pig_save_map_mode(win::HDC dc);
// The mode and origins, and the extents under MM_ANISOTROPIC (the other
// mode has none of its own).
void pig_restore_map_mode(win::HDC dc, const PigMapping& saved);

// --- Off-screen bitmaps ---------------------------------------------------------------

// A memory context holding a white screen-compatible bitmap of the size,
// with the palette (when given) selected and realised; put back as it was
// and deleted unless taken or released.
class PigWhiteBitmap {
 public:
  PigWhiteBitmap(int width, int height, win::HPALETTE palette);
  PigWhiteBitmap(const PigWhiteBitmap&) = delete;
  PigWhiteBitmap& operator=(const PigWhiteBitmap&) = delete;
  ~PigWhiteBitmap();
  bool ready() const { return ready_; }
  win::HDC dc() const { return dc_; }
  // The bitmap, the caller's from now on; the context is deleted.
  win::HBITMAP take();
  // The context with the bitmap and palette still selected, and what they
  // replaced: all the caller's from now on.
  struct Selected {
    win::HDC dc = 0;
    win::HBITMAP bitmap_before = 0;
    win::HPALETTE palette_before = 0;
  };
  Selected release();

 private:
  win::HBITMAP bitmap_ = 0;
  win::HDC dc_ = 0;
  win::HBITMAP before_ = 0;
  win::HPALETTE palette_before_ = 0;
  bool ready_ = false;
};
