// Byte-order conversion. Pieces and libraries are written on this platform
// (little-endian) or on the Macintosh (big-endian). The record store
// converts a record of a big-endian file to this machine's order when it
// loads it and back when it writes it, by the record's kind.
//
// The conditional primitives act only while conversion is switched on
// (swap_set_active); swap_record switches it on around one record. The
// direction is 1 for big-endian data to native order, 0 for native to
// big-endian; it decides the order in which bit fields are repacked and
// whether an item chain's header words are read before or after they are
// reversed.
//
// A SwapDescriptor is a string of byte codes read left to right over the
// data (SWAP_*); bit-field runs are pairs {SWAP_BITS16, width} adding up to
// 16 (or {SWAP_BITS32, width} adding up to 32), widths in declaration order.
#pragma once
#include <cstdint>

#include "core/store/rm.h"

inline constexpr uint8_t SWAP_END = 0;
inline constexpr uint8_t SWAP_SKIP = 1;  // followed by the byte count
inline constexpr uint8_t SWAP_WORD = 2;
inline constexpr uint8_t SWAP_LONG_PAIR = 3;
inline constexpr uint8_t SWAP_LONG = 4;
inline constexpr uint8_t SWAP_REAL = 5;
inline constexpr uint8_t SWAP_BITS16 = 16;
inline constexpr uint8_t SWAP_BITS32 = 32;

inline constexpr int16_t SWAP_TO_NATIVE = 1;
inline constexpr int16_t SWAP_TO_BIG_ENDIAN = 0;

// --- The conversion switch -------------------------------------------------------

void swap_set_active(int16_t on);
int16_t swap_is_active();
void swap_set_direction(int16_t to_native);
int16_t swap_get_direction();

// --- Conditional primitives (nothing while conversion is off) ------------------------

uint16_t swap_word(uint8_t* p);  // the new value; 0 while off
uint32_t swap_long(uint8_t* p);
void swap_words(uint8_t* p, int32_t n);
void swap_longs(uint8_t* p, int32_t n);
// One bit-field word described by the run at `desc`; the descriptor
// position after the run. A value of 0 stays 0. A run with a width of 0 is
// no run: null, and nothing converted.
const uint8_t* swap_bits16(uint8_t* p, const uint8_t* desc);
const uint8_t* swap_bits32(uint8_t* p, const uint8_t* desc);
// The structure at `data` described by `desc`; the data position after it
// (null when a bit-field run of the descriptor has a width of 0).
uint8_t* swap_struct(uint8_t* data, const uint8_t* desc);
void swap_struct_array(uint8_t* data, const uint8_t* desc, int32_t count);
// As swap_struct, but 0 (and nothing converted) when the structure would
// pass `end`.
uint8_t* swap_struct_within(uint8_t* data, const uint8_t* end, const uint8_t* desc);
// The bytes a descriptor covers; -1 for a bit-field run with a width of 0.
int32_t swap_desc_size(const uint8_t* desc);
// Tables whose length comes first: words (first word = byte length), longs
// (first long = byte length), a counted word list, a counted long list
// (count word, two bytes, the longs). `size` bounds them: ERR_FILE_DAMAGED
// when the table does not fit.
int16_t swap_word_table(uint8_t* p, int16_t direction, int32_t size);
int16_t swap_long_table(uint8_t* p, int16_t direction, int32_t size);
int16_t swap_counted_words(uint8_t* p, int16_t direction, int32_t size);
int16_t swap_counted_longs(uint8_t* p, int16_t direction, int32_t size);

// An item chain: items {16-bit tag, 16-bit length, data, a pad byte when the
// length is odd} ending with tag 0 (or at the end of the `size` bytes). Each
// item's header and length are checked against the bytes left before
// anything of it is converted: ERR_FILE_DAMAGED when an item would pass the
// end. The visitor sees each item's data in native order of its header;
// a nonzero answer stops the walk with that code.
using SwapItemVisitor = int16_t (*)(uint16_t tag, uint8_t* data, int32_t length, int16_t direction,
                                    void* context);
int16_t swap_item_chain(uint8_t* chain, int16_t direction, SwapItemVisitor visitor, void* context,
                        int32_t size);
// The same over a whole memory block.
int16_t swap_item_chain_block(uint8_t* chain, int16_t direction, SwapItemVisitor visitor,
                              void* context);

// --- Unconditional helpers ---------------------------------------------------------

void swap_real(uint8_t* p);
uint16_t swap_bytes16(uint16_t v);
uint32_t swap_bytes32(uint32_t v);
void swap_bytes16_n(uint8_t* p, int32_t n);
void swap_bytes32_n(uint8_t* p, int32_t n);
// The interpreter; runs whatever the switch says (callers use swap_struct).
uint8_t* swap_by_desc(const uint8_t* desc, uint8_t* data);

// --- Records by kind ---------------------------------------------------------------

// Converts the record in place: 0 or an error (8006 for kind -1, 8005 for
// kind 50, ERR_FILE_DAMAGED for a record whose own counts or offsets do not
// fit it). Kinds outside 1..42 and 50..62 are left as they are.
[[nodiscard]] int16_t swap_record(RecordLoadState* state, int16_t direction);
// A converter's refusal: notes where (a byte of the record being converted,
// or null when the record as a whole) and why, and answers ERR_FILE_DAMAGED.
int16_t swap_refused(const void* at, const char* reason);
// The last refusal since swap_record began: its reason (null when none) and
// the offset of its byte from `data` (0 when it lies outside the `size` bytes).
const char* swap_refusal(const uint8_t* data, int32_t size, int32_t* offset);
// 0x4001 for the kinds that have converters and for -2 and -3, else 1.
uint16_t swap_kind_flags(int16_t kind);

using SwapKindConverter = int16_t (*)(RecordLoadState* state, int16_t direction);
// The converter of a kind (null when it has none yet).
SwapKindConverter swap_kind_converter(int16_t kind);
// The converters of stored formats that other subsystems own register
// themselves: whole record kinds (25 text styles, 52 PIG pictures) ...
void swap_register_kind(int16_t kind, SwapKindConverter converter);

// ... and the item data of stored formats inside other records.
enum SwapItemClass : int16_t {
  SWAP_ITEM_EXPRESSION,    // group-page tags 1000..2999: compiled expression blocks
  SWAP_ITEM_TRIGGERS,      // group-page tags 3000..4999: the engine's trigger tables
  SWAP_ITEM_PATH,          // group-page tag 15: path segments
  SWAP_ITEM_TEXT,          // group-page tag 17: packed text
  SWAP_ITEM_BUTTON_STYLE,  // kind 31: button styles and references
  SWAP_ITEM_BUTTON,        // kind 33: button records
  SWAP_ITEM_FONT_MAP,      // kind 40: font-map data
  SWAP_ITEM_CLASSES
};
using SwapItemConverter = int16_t (*)(uint16_t tag, uint8_t* data, int32_t length,
                                      int16_t direction);
void swap_register_item(SwapItemClass item_class, SwapItemConverter converter);

// The number of nodes of a record's world (word 0 of record 1 of the slot),
// which bounds the per-node tables of kinds 3 and 4; -1 when unknown. The
// record store installs its answer.
using SwapNodeCount = int32_t (*)(int16_t slot);
void swap_set_node_count(SwapNodeCount source);

// The byte-order converter of stored hash tables (core/htab.h): a block
// whose magic reads in the other order is converted; 0 or ERR_FILE_DAMAGED.
int16_t swap_htab_block(uint8_t* block, int32_t size);
