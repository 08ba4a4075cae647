// Device-independent bitmaps. Pictures travel as packed DIBs: a
// BITMAPINFOHEADER, its colour table (RGBQUADs) and the pixel bits in one
// memory block (core/mem/mem.h), rows padded to 4 bytes, bottom row first.
// This module works out their sizes, draws them, makes them from device
// bitmaps, makes palettes and colour-index maps of their colour tables, and
// builds the masks with which pictures are drawn transparently: the
// "transparent" mask (every pixel of the key colour) and the "matte" mask
// (only key-coloured areas joined to the picture's border).
//
// DIB bytes are read through their little-endian fields, never as a native
// struct, so a DIB may start anywhere (a mask DIB inside a record). Every
// operation that reads them is told how many bytes there are from the header
// on (`available`), and refuses a DIB that does not fit them, sizes worked
// out in 64 bits: those that read the pixels need the header, the colour
// table and dib_image_size bytes (an uncompressed picture all its rows as
// well), with `bits` inside that span after the table; those that read only
// the colour table need the header and the table. Refused as well: a header
// size outside 40..1024, a width or height of 0 or beyond 32767 (either
// sign), a depth other than 1, 4, 8, 16, 24 or 32, and a compression the
// depth does not have. A refusal answers the operation's failure (0, or 12
// for the masks), as a lack of memory or a failed drawing call does, and
// leaves nothing allocated.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/gdi/gdi.h"

// --- Sizes (from the header's 40 bytes; 0 when fewer are available) ----------------

// 0 for more than 8 bits a pixel; for 5-8 bits the colours-used field when
// it is 1-256, else 256; for 2-4 bits the field when it is 1-16, else 16;
// for fewer than 2 bits, 2.
int32_t dib_color_count(const uint8_t* header, int64_t available);
// 12 for BI_BITFIELDS, else 4 x the colour count.
int32_t dib_color_table_size(const uint8_t* header, int64_t available);
// The header's image size when it is not 0; else the row size
// ((width x bits + 31) / 8, cut to a multiple of 4) times |height| (of the
// height's low 16 bits), half as much again for a compressed DIB; 0 for a
// width below 0.
int64_t dib_image_size(const uint8_t* header, int64_t available);

// Blue, green, red, 0 from a Windows RGB value (0x00BBGGRR).
void dib_rgbquad_from_colorref(uint32_t rgb, win::RGBQUAD* out);

// --- Drawing --------------------------------------------------------------------------

// 1 when drawn (see dib_stretch), the bits following the header and colour
// table; 0 for no DIB.
int16_t dib_draw(win::HDC dc, const uint8_t* dib, int64_t available, const win::RECT* source,
                 const win::RECT* target, win::DWORD rop);
// StretchDIBits to the target rectangle from (source left, source top), of
// width min(DIB width - source left, source width) and height
// min(DIB height - source top, source height), with RGB colours. 1 when
// lines were copied, or none because the target rectangle is not visible;
// 0 otherwise (no bits, a refused DIB, a failed call).
int16_t dib_stretch(win::HDC dc, const uint8_t* header, const uint8_t* bits, int64_t available,
                    const win::RECT* source, const win::RECT* target, win::DWORD rop);

// --- Palettes and colour maps -----------------------------------------------------------

// For each colour of the table, the nearest index of the palette
// (GetNearestPaletteIndex) into indices[0 .. colour count - 1]; the number
// written, 0 (nothing written) without a header or palette.
int32_t dib_map_colors(const uint8_t* header, int64_t available, uint16_t* indices,
                       win::HPALETTE palette);
// A LOGPALETTE block (version 0x300, the colours with red and blue in
// palette order, flags 0) of `count` RGBQUADs (1 to 256, 4 x count bytes
// available); null without memory.
MemBlockRef dib_logpalette_from_rgbquads(const uint8_t* quads, int32_t count, int64_t available);
// A palette of the DIB's colour table; 0 on failure and for a DIB without one.
win::HPALETTE dib_create_palette(const uint8_t* header, int64_t available);

// --- DIBs of device bitmaps ----------------------------------------------------------------

// dib_from_bitmap's flags: the DIB leaves out the bitmap's bottom row (the
// row masks have beyond their picture); any other bit asks for RLE.
inline constexpr uint16_t DIB_DROP_LAST_ROW = 0x8000;
inline constexpr uint16_t DIB_COMPRESS = 0x0001;
// A packed DIB of the bitmap, null on failure. Bits a pixel: 0 takes the
// bitmap's planes x bits; 9 or more give 24 bits (no colour table), 5-8
// give 8 bits (256 colours), below 2 one bit (2 colours), the rest 4 bits
// (16 colours); compressed, 8 bits are BI_RLE8 and 4 bits BI_RLE4. The
// header and colour table come from GetDIBits on the screen context with
// the palette (the stock DEFAULT_PALETTE for 0) selected and realised;
// colours used and important are the colour count.
MemBlockRef dib_from_bitmap(win::HBITMAP bitmap, uint16_t flags, int16_t bits_per_pixel,
                            win::HPALETTE palette);
// A packed DIB of the bitmap selected in the memory context, in the
// bitmap's own depth; null on failure. The bitmap is selected again after.
MemBlockRef dib_from_dc(win::HDC memory_dc);

// How dib_to_bitmap copies the picture into its monochrome bitmap.
enum class DibInk : int16_t { plain, inverted };
// A monochrome bitmap of width x (height + 1) holding the picture (white
// pixels 1, all others 0; inverted, the other way round) above a black row;
// 0 on failure.
win::HBITMAP dib_to_bitmap(const uint8_t* header, const uint8_t* bits, int64_t available,
                           DibInk ink);

// --- Masks ------------------------------------------------------------------------------------

// dib_to_bitmap of the picture in which key-coloured pixels are black and
// all others white; 0 on failure. A picture of 16, 24 or 32 bits is first
// taken as white (every channel full) and black (every other pixel): against
// a white key only its white pixels match, against a black key every pixel
// that is not white, against any other key none.
win::HBITMAP dib_key_bitmap(const uint8_t* header, const uint8_t* bits, int64_t available,
                            uint32_t key_rgb);
// What dib_make_plain_mask does with the mask's colour table.
enum class MaskTable : int16_t { inverted, kept };
// The transparent mask: a 1-bit DIB of the key bitmap without its extra row
// (key pixels 0, others 1), in *mask_out. Its table is black, white when
// kept, else white, black (key pixels white). 0, or 12 (*mask_out null).
int16_t dib_make_plain_mask(const uint8_t* header, const uint8_t* bits, int64_t available,
                            MemBlockRef* mask_out, uint32_t key_rgb, MaskTable table);
// The matte mask: a 1-bit DIB in which the key-coloured areas that touch
// the picture's border are 0 and everything else 1; its table is white,
// black, or for the mask colour white 0x00FFFFFF black, white. *mask_out is
// null when no key-coloured area touches the border. 0, or 12.
int16_t dib_make_mask(const uint8_t* header, const uint8_t* bits, int64_t available,
                      MemBlockRef* mask_out, uint32_t key_rgb, uint32_t mask_rgb);
// A 1-bit DIB of an uncompressed 8-bit one: 1 where the pixel's index is
// not 0; colour table black, white. Null on failure.
MemBlockRef dib_one_bit_from_eight(const uint8_t* dib, int64_t available);
