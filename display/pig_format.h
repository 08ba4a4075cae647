// PIG pictures: the vector pictures of pieces (shapes, bitmaps, text, OLE
// and media objects with their pens, fills, colours and patterns), one per
// record of kind 52. A picture is a flat run of opcode records that starts
// with the 42-byte header record; every use of one is a walk over its
// records through a PigStream (pig_walk.h runs the walk).
//
// Native pictures are little-endian; pictures made on the Macintosh are
// big-endian, with points stored as y, x and rectangles as top, left,
// bottom, right. pig_swap_picture converts one in place either way; the
// record store calls it for records of kind 52 once pig_register_swap ran.
//
// Results of this module and of the walk: 0, PIG_ERR_NULL (no picture),
// PIG_ERR_UNREADABLE (no picture that can be opened), PIG_ERR_NO_MEMORY,
// PIG_ERR_PAST_END (a record, or a field a record gives the place of, lies
// outside the picture or its record), or a handler's own result.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/gdi/gdi.h"

struct PigDrawState;     // pig_walk.h
struct PigHandlerTable;  // pig_walk.h

inline constexpr int16_t PIG_ERR_NULL = 2;
inline constexpr int16_t PIG_ERR_UNREADABLE = 3;
inline constexpr int16_t PIG_ERR_NO_MEMORY = 4;
inline constexpr int16_t PIG_ERR_PAST_END = 11;

// The record kind of pictures in a record file.
inline constexpr int16_t PIG_RECORD_KIND = 52;

// The header record (opcode 0), by byte offset.
inline constexpr int32_t PIG_HEADER_SIZE = 42;
inline constexpr int32_t PIG_HEADER_TAGS = 2;       // "PIG", "WIN", "001", each with a NUL
inline constexpr int32_t PIG_HEADER_COUNT = 14;     // 32-bit: records, the header included
inline constexpr int32_t PIG_HEADER_BYTES = 18;     // 32-bit: bytes, the header included
inline constexpr int32_t PIG_HEADER_RESERVED = 22;  // 32-bit, kept as it is in both orders
inline constexpr int32_t PIG_HEADER_BOUNDS = 26;    // rect: what the drawing covers
inline constexpr int32_t PIG_HEADER_FRAME = 34;     // rect: its placement

// Opcodes. Those not named have no effect of their own (pig_walk.h gives
// every length).
enum PigOpcode : uint16_t {
  PIG_HEADER = 0,
  PIG_FILL_ON = 1,
  PIG_FILL_OFF = 2,
  PIG_FILL_COLOR = 6,
  PIG_CLIENT_DATA = 7,
  PIG_FILL_PATTERN = 10,
  PIG_FILL_BACK_COLOR = 14,
  PIG_LINE_ON = 33,
  PIG_LINE_OFF = 34,
  PIG_PEN_SIZE = 35,
  PIG_LINE_COLOR = 38,
  PIG_LINE_PATTERN = 42,
  PIG_LINE_BACK_COLOR = 46,
  PIG_STATE_FLAG_ON = 66,
  PIG_STATE_FLAG_OFF = 67,
  PIG_ARROWS = 72,
  PIG_NO_ARROWS = 73,
  PIG_TRANSFER_MODE = 80,
  PIG_SHAPE_FLAGS = 81,
  PIG_PALETTE_MAP = 84,
  PIG_COLOR_TABLE = 86,
  PIG_BITMAP_REF = 96,
  PIG_BITMAP = 101,
  PIG_RECT = 113,
  PIG_LINE = 117,
  PIG_OVAL = 125,
  PIG_ROUND_RECT = 129,
  PIG_PIE = 133,
  PIG_ARC = 137,
  PIG_POLYGON = 141,
  PIG_TEXT = 152,
  PIG_OLE_OBJECT = 153,
  PIG_MEDIA_OBJECT = 154,
};

// Every caller walks with this highest opcode whose length it knows; the
// opcodes above it are skipped by their 32-bit length.
inline constexpr int16_t PIG_HIGHEST_OPCODE = 159;

// Fields of the bitmap records, by byte offset from the record's start.
namespace pig_bitmap_ref {
inline constexpr int32_t fixed = 74;
inline constexpr int32_t record = 10;       // 32-bit: the bitmap record's number
inline constexpr int32_t source = 14;       // rect, in pixels of the image
inline constexpr int32_t destination = 22;  // rect, in picture coordinates
inline constexpr int32_t hit_rect = 30;     // rect, in pixels of the hit mask
inline constexpr int32_t mask = 42;         // 32-bit offset in the bitmap record; ~0: none
inline constexpr int32_t image = 46;        // 32-bit offset in the bitmap record
inline constexpr int32_t hit_mask = 50;     // 32-bit offset from hit_base; 0: none
inline constexpr int32_t hit_base = 54;
}  // namespace pig_bitmap_ref
namespace pig_bitmap {
inline constexpr int32_t fixed = 58;
inline constexpr int32_t source = 10;
inline constexpr int32_t destination = 18;
inline constexpr int32_t mask = 30;  // 32-bit offset from mask_base; 0: none
inline constexpr int32_t mask_base = 34;
inline constexpr int32_t image = 34;  // 32-bit offset from image_base
inline constexpr int32_t image_base = 38;
}  // namespace pig_bitmap

// The colour-table block that walks collect colour tables in: a 40-byte
// BITMAPINFOHEADER (size 40, planes 1, 8 bits) and room for 256 entries.
inline constexpr int32_t PIG_COLOR_TABLE_ENTRIES = 256;
inline constexpr int32_t PIG_COLOR_TABLE_BYTES = 40 + 4 * PIG_COLOR_TABLE_ENTRIES;

struct PigStream;
// A walk's handler of one opcode: 0 to go on, anything else ends the walk
// with that result.
using PigHandler = int16_t (*)(PigStream* stream);
// Whether a rectangle of the picture is to be drawn: nonzero, with the
// rectangle to draw in `out`.
using PigMapFunction = int16_t (*)(const win::RECT* source, void* context, win::RECT* out);
// The drawing caller's callback for client-data records: the record in the
// picture, its kind (16-bit at 6), the caller's context and map function.
using PigClientDataCallback = void (*)(const uint8_t* record, int16_t kind, void* context,
                                       PigMapFunction map);
// A further callback of the drawing caller, carried for it.
using PigStreamCallback = void (*)(PigStream* stream);

// The largest fixed part of any record (74) and the copy a walk hands a
// handler of it.
inline constexpr int32_t PIG_FIXED_BUFFER = 96;

// Byte-order conversion of a walk, for its records' opcodes and lengths.
enum class PigByteSwap : int16_t { off, to_native, to_foreign };

// One walk over one picture. It lives on the caller's stack and owns none
// of the picture's bytes.
struct PigStream {
  int16_t mode = 0;
  int16_t reading = 0;  // 1: opened for reading; 0: recording into `recording`
  uint8_t* picture = nullptr;
  uint8_t* data = nullptr;  // the picture's first byte
  uint32_t owner = 0;       // low word: the record-store slot of the picture's file
  // The record whose handler runs: a copy of its fixed part (the opcode and
  // length fields included, in the order they are stored in while it runs).
  uint8_t* record = nullptr;
  FlexBuffer recording{};  // what a recording stream has made, its header first
  PigDrawState* state = nullptr;
  PigClientDataCallback client_data = nullptr;
  uint32_t reserved = 0;  // written to header offset 22
  win::RECT bounds{};
  int32_t count = 0;   // the records of the picture, the header included
  int32_t walked = 0;  // records walked so far
  int32_t end = 0;     // bytes of the picture the walk may read
  int32_t offset = 0;  // of the record being walked, from `data`
  int16_t spare[3] = {};

  // The record being walked, in this machine's order: its opcode, its whole
  // length and the size of its fixed part (the bytes at `record`).
  uint16_t opcode = 0;
  int32_t length = 0;
  int32_t fixed = 0;
  uint8_t fixed_copy[PIG_FIXED_BUFFER] = {};

  // The caller's fields. A drawing walk:
  win::HDC dc = 0;
  void* context = nullptr;
  PigMapFunction map = nullptr;
  PigStreamCallback second_callback = nullptr;
  uint32_t third_value = 0;
  // A byte-order conversion: its direction (1 to native, 0 to the other
  // order), the default palette (its checksum and a handle made from it) and
  // the colour-table block it collects colour tables in.
  int16_t direction = 0;
  uint32_t default_checksum = 0;
  win::HPALETTE palette = 0;
  MemBlockRef color_block = nullptr;
  int16_t table_collected = 0;  // 1 once a colour table went into `color_block`
};

// What a closed stream hands back.
struct PigPicture {
  uint8_t* picture = nullptr;
  uint32_t owner = 0;
};

// Prepares `stream` to walk the picture of `size` bytes from its header
// record on: 0; PIG_ERR_NULL for a null picture; PIG_ERR_UNREADABLE when the
// picture cannot hold its header. The walk reads no further than the
// header's byte count and `size`, the smaller.
[[nodiscard]] int16_t pig_open_read(uint32_t owner, uint8_t* picture, int32_t size,
                                    PigStream* stream);
// A reading stream's picture and owner. A recording stream's finished block
// with its header written over the first 42 bytes (its record count, size,
// reserved value and bounds, the bounds again as its frame); {null, 0} when
// the buffer failed or holds less than a header (the block is then freed).
PigPicture pig_close(PigStream* stream);
// The defaults of a walk's drawing state (pig_walk.h).
void pig_init_state(PigDrawState* state);
// Frees the colour table a walk left in the state.
void pig_free_state(PigDrawState* state);

// Converts the picture of `size` bytes in place: to_native 1 from the other
// order to this machine's, 0 back. 0, PIG_ERR_UNREADABLE, PIG_ERR_PAST_END
// or a handler's result; the records before the one it stopped at stay
// converted, and that record's offset goes to `*stopped_at` when asked for.
// Palette maps are made for this machine's default palette.
[[nodiscard]] int16_t pig_swap_picture(uint32_t owner, uint8_t* picture, int32_t size,
                                       int16_t to_native, int32_t* stopped_at = nullptr);
// Installs the converter of record kind 52 in the record store.
void pig_register_swap();

// The stored formats inside pictures that other modules convert: a text
// block's stored text and an OLE object's data, `size` bytes at `data`.
using PigStoredSwap = void (*)(uint8_t* data, int32_t size, int16_t to_native);
// The text module installs its conversion of stored texts here; until then
// the text of a picture keeps its bytes.
void pig_set_text_swap(PigStoredSwap swap);
