// Colour and palettes: the presentation palette, the piece's background
// and overlay-key colours, the palette messages of the main window, small
// palette helpers and memory metafiles.
//
// On a 256-colour display everything the player draws goes through one
// presentation palette: the piece's own (root property 36), a built-in one
// (resources 16 and 256 of type 264) or one a system function, plug-in or
// custom object installs. It is fitted around the system's static colours:
// with keep-static the 20 static colours stay at both ends of the hardware
// palette, without it the player takes every entry but black and white
// while it is active, and turns the system colours black and white (put
// back exactly when it is deactivated). Every palette installed has a
// checksum by which other code knows whether the palette changed (0 for a
// palette adopted by handle). On a display without a palette nothing is
// fitted or switched; the handles are kept all the same.
//
// LOGPALETTE blocks are memory blocks (core/mem/mem.h) of the stored form:
// the 16-bit version 0x300, the 16-bit entry count, then four bytes an entry
// (red, green, blue, flags), little-endian. RGB values are COLORREFs: red in
// the low byte, blue in the third.
//
// Trace channel "palette": `install default|piece|handle CHECKSUM static 0|1`
// (a built-in palette, the piece's own, any other; the checksum in hex),
// `use static|nostatic` (the system palette use was set), `syscolors
// taken|restored`.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/gdi/gdi.h"

// Whether the 20 static colours stay (1) or the player takes all entries
// but black and white (0); stored as that word in a saved state.
enum ColorStatic : int16_t { COLOR_TAKE_STATIC = 0, COLOR_KEEP_STATIC = 1 };

// How color_fit_palette makes room for the reserved entries.
enum ColorFitMode : int16_t {
  COLOR_FIT_WHEN_ROOM = 0,  // shifted up when all colours fit, else left in place
  COLOR_FIT_SHIFT = 1,      // shifted up; colours pushed past the end are lost
  COLOR_FIT_REDUCE = 2,     // first drops the colours nearest to the reserved ones
};

// Where an installed palette came from (the trace says it).
enum ColorOrigin : int16_t {
  COLOR_ORIGIN_BUILT_IN,  // a default palette from the player's resources
  COLOR_ORIGIN_PIECE,     // the default palette from the piece (root property 36)
  COLOR_ORIGIN_GIVEN,     // a palette or handle given by a caller, or restored
};

// color_set_palette: install the given handle itself, or a fitted copy of it.
enum ColorAdopt : int16_t { COLOR_COPY_ENTRIES = 0, COLOR_ADOPT_HANDLE = 1 };

// color_force_background: raise or lower the background-selection count.
enum ColorBackground : int16_t { COLOR_BACKGROUND_RELEASE = 0, COLOR_BACKGROUND_FORCE = 1 };

// Flags of color_set_palette, tested in this order.
inline constexpr uint16_t COLOR_FLAG_ALL_ENTRIES = 1;      // keep-static 0
inline constexpr uint16_t COLOR_FLAG_KEEP_STATIC = 4;      // keep-static 1
inline constexpr uint16_t COLOR_FLAG_PIECE_ATTRIBUTE = 8;  // keep-static = the root's
                                                           // give-up-statics attribute

// Root icon properties and attributes that this module reads.
inline constexpr uint16_t COLOR_PROP_BACKGROUND = 26;   // 4 bytes, an RGB value
inline constexpr uint16_t COLOR_PROP_OVERLAY_KEY = 31;  // 4 bytes, an RGB value
inline constexpr uint16_t COLOR_PROP_PALETTE = 36;      // a LOGPALETTE

// Resources of type 264 (RIFF "PAL " files, the palette 20 bytes in).
inline constexpr uint16_t COLOR_RES_PALETTE_16 = 16, COLOR_RES_PALETTE_256 = 256;

// What the palette module calls outside itself. Each field left null takes
// its default: the main window, dobj_rebuild_background_brush, wnd_set_focus
// and plnotify_send(NOTIFY_PALETTE_CHANGED).
struct ColorHooks {
  win::HWND (*presentation)();       // the presentation window, 0 when none
  void (*rebuild_background)();      // the background brush, after a remap
  void (*give_focus)(win::HWND);     // the focus back to the presentation
  void (*notify_palette_changed)();  // the presentation changed the system palette
};
// Installs the hooks (null: every default).
void color_set_hooks(const ColorHooks* hooks);

// --- Colours ---------------------------------------------------------------------------

// The presentation's background: white when no piece is open or its world
// is not loaded; the window colour (COLOR_WINDOW) when the root icon says so
// (field 522, bit spec 0x410); else root property 26, white when absent.
uint32_t color_background();
// The video overlay's key colour: root property 31, magenta 0xFF00FF when
// absent or no piece is open.
uint32_t color_overlay_key();

// --- The presentation palette -------------------------------------------------------

// Reads the display's facts (palette size, static colours, the system
// colours to save); forgets any earlier state. 1, 0 without a screen context.
int16_t color_init();
// Deletes the installed palette and the kept default entries.
void color_term();
win::HPALETTE color_get_palette();
uint32_t color_palette_checksum();
void color_force_background(ColorBackground request);
int16_t color_background_count();
// Selects the installed palette into the context (as a background palette
// while the background count is not 0) and realises it; nothing without a
// context or palette.
void color_select_palette(win::HDC dc);
// Installs the default palette with keep-static = NOT the root icon's
// "give up the static colours" (field 513, bit spec 0x520). 1, 0 on failure
// (the previous palette stays).
int16_t color_reset_palette();
// The default palette's checksum; a new palette of its entries in *out when
// out is given (the caller owns it). The first call builds and fits it and
// keeps the entries until color_forget_default_palette. 0 on failure.
uint32_t color_default_palette(win::HPALETTE* out);
// Drops the kept default entries (a piece is opened or closed).
void color_forget_default_palette();
// Installs a palette of a plug-in, custom object or system function: 1 on
// success, 0 when the previous palette stays. Keep-static from the flags (see
// COLOR_FLAG_*), else the current one. With a handle and COLOR_ADOPT_HANDLE
// the handle itself becomes the palette (checksum 0); otherwise its entries
// are fitted into a new palette and, on success, the handle is deleted. A
// null handle, or one whose entries cannot be read, installs the default.
// `reserved` is taken and never read.
int16_t color_set_palette(win::HPALETTE palette, uint16_t reserved, uint16_t flags,
                          ColorAdopt adopt);
// The installed palette as a block {0, keep-static, 0x300, count, entries}
// of *size = 8 + 4 count bytes (count 0 for the default palette); null
// without memory. The caller frees it.
MemBlockRef color_save_state(int32_t* size);
// Installs a saved palette again (its entries fitted with its keep-static),
// or the default when the block is null, not a saved palette, damaged (a
// count above 256 or past its `size` bytes) or cannot be installed. 1 when a
// palette was installed.
int16_t color_restore_state(const uint8_t* block, int32_t size);
// WM_QUERYNEWPALETTE: with a piece open and a palette installed, switches the
// system palette use for it once; the player is active.
void color_query_new_palette();
// The player is deactivated: the static colours and system colours come back.
void color_app_deactivated();
// WM_PALETTECHANGED (wParam: the window that changed the system palette).
void color_palette_changed(win::HWND window);
// Gives the focus back to the presentation window when another window has it.
void color_refocus_presentation();

// --- The steps, for callers that build palettes themselves ----------------------------

// Fits, makes and installs: the checksum of the fitted LOGPALETTE (a default
// one when `logpalette` is null: root property 36 on a display of 8 bits or
// more with a piece open, else resource 16 or 256), a new palette in *out
// when out is given; 0 when fitting or making failed. A given block is
// fitted in place and stays the caller's.
uint32_t color_build_palette(MemBlockRef logpalette, ColorStatic keep, win::HPALETTE* out);
// Fits the LOGPALETTE block into the display's palette around the reserved
// entries (the statics with keep-static, else black and white): duplicates
// and reserved colours go, the reserved colours take both ends, the entries
// between them get PC_NOCOLLAPSE; the count becomes the palette size. The
// block grows in place. Nothing to do without a palette. 1, 0 when the block
// is not a sound LOGPALETTE or cannot grow.
int16_t color_fit_palette(MemBlockRef logpalette, ColorStatic keep, ColorFitMode mode);
// Deletes the `remove` entries nearest to the reserved colours (the sum of
// the red, green and blue differences; ties go to the lower entry): the
// number removed.
int16_t color_reduce_palette(MemBlockRef logpalette, const win::PALETTEENTRY* reserved,
                             int16_t reserved_count, int16_t remove);
// h = (h rotated right by 8) XOR byte over the 4 + 4 count bytes of the
// LOGPALETTE at `logpalette` (a block, or a place inside one); 0 when the
// block does not hold them all.
uint32_t color_checksum(const uint8_t* logpalette);
// Installs the palette: the old one is deleted, the switch of the system
// palette use forgotten and, while the player is active, made again at once.
void color_install(win::HPALETTE palette, uint32_t checksum, ColorOrigin origin, ColorStatic keep);
// Sets the system palette use for keep-static (taking or giving back the
// static colours and the system colours) and realises the palette in the
// presentation's context. 1 when the palette could be selected.
int16_t color_realize_system(ColorStatic keep);

// The display facts color_init read: entries of the hardware palette (0:
// none) and static colours at its two ends.
int16_t color_palette_size();
int16_t color_static_count();

// --- Palette helpers ---------------------------------------------------------------------

// Planes times bits per pixel of the screen, 0 without a context.
int16_t pal_screen_depth();
int16_t pal_entry_count(win::HPALETTE palette);
// A new LOGPALETTE block {0x300, count, entries} of `count` entries (0 to
// 1024), written field by field; null on failure or for another count.
MemBlockRef pal_logpalette_new(const win::PALETTEENTRY* entries, int32_t count);
// A new LOGPALETTE block of the palette's entries, null on failure.
MemBlockRef pal_to_logpalette(win::HPALETTE palette);
// A new palette with the same entries, 0 on failure.
win::HPALETTE pal_copy(win::HPALETTE palette);
// The entry as an RGB value, 0 when there is none.
uint32_t pal_entry_rgb(win::HPALETTE palette, int16_t index);
// The index of the nearest colour of the current system palette (all of it
// on a palette display, 16 entries on a 4-bit one), -1 when there is none.
int16_t pal_nearest_system_index(uint32_t rgb);

// --- Memory metafiles ----------------------------------------------------------------------

// A recording under way: the two caller words (a picture's width and height)
// and the metafile context.
struct PictRecording {
  uint16_t word1 = 0, word2 = 0;
  win::HDC dc = 0;
};
// A finished metafile block: four 16-bit words, little-endian: 1 (MM_TEXT),
// the two caller words, the metafile handle.
inline constexpr int32_t PICT_METAFILE_BLOCK = 8;
// Starts a memory metafile and stores the two words: its context, 0 on failure.
win::HDC pict_begin_metafile(PictRecording* record, uint16_t word1, uint16_t word2);
// Closes the recording: a new finished block, null when closing fails.
MemBlockRef pict_end_metafile(PictRecording* record);
// Deletes the block's metafile and frees the block: DeleteMetaFile's answer,
// 1 for a null block.
win::BOOL pict_free_metafile(MemBlockRef block);
