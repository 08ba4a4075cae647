// Button styles: how each of a button's eight states looks, where its label
// goes and which sound it plays. Ids 0-51 are slots of the player's table
// of built-in styles (the standard push buttons, check boxes and radio
// buttons of each look, the glyph buttons); larger ids name the styles a
// piece stores in one item group of its own. A state may borrow each of
// its three parts (graphic, label, sound) from another state; every read
// of a state's parts goes through that resolution.
//
// Styles are kept in their stored layout (little-endian once loaded) and
// read field by field through the accessors below.
#pragma once
#include <cstdint>

#include "core/mem/bytes.h"
#include "win/user/user.h"

// --- States, parts, flags -------------------------------------------------------

inline constexpr int16_t BTN_STATE_NORMAL = 0;
inline constexpr int16_t BTN_STATE_OVER = 1;
inline constexpr int16_t BTN_STATE_PRESSED = 2;
inline constexpr int16_t BTN_STATE_DISABLED = 3;
inline constexpr int16_t BTN_STATE_CHECKED = 4;
inline constexpr int16_t BTN_STATE_CHECKED_OVER = 5;
inline constexpr int16_t BTN_STATE_CHECKED_PRESSED = 6;
inline constexpr int16_t BTN_STATE_CHECKED_DISABLED = 7;
inline constexpr int16_t BTN_STATES = 8;

inline constexpr int16_t BTN_PART_GRAPHIC = 0;
inline constexpr int16_t BTN_PART_LABEL = 1;
inline constexpr int16_t BTN_PART_SOUND = 2;

// Style flags (byte 0 of a style).
inline constexpr uint8_t BTN_STYLE_CUSTOM = 0x01;       // drawn from the piece's picture strip
inline constexpr uint8_t BTN_STYLE_STANDARD = 0x02;     // drawn by kind
inline constexpr uint8_t BTN_STYLE_GLYPH = 0x04;        // drawn from a built-in bitmap
inline constexpr uint8_t BTN_STYLE_LABEL_MOVES = 0x08;  // label 1 pixel right and down pressed
inline constexpr uint8_t BTN_STYLE_CHECK_TYPE = 0x10;
inline constexpr uint8_t BTN_STYLE_BOX_LEFT = 0x20;     // box at the left / glyph centred
inline constexpr uint8_t BTN_STYLE_PIXEL_EXACT = 0x40;  // custom: hit on pixels; glyph: masked
inline constexpr uint8_t BTN_STYLE_TOGGLES = 0x80;      // a custom style that acts as a check box

// Part flags (byte 0 of a state).
inline constexpr uint8_t BTN_GRAPHIC_BORROWED = 0x01;
inline constexpr uint8_t BTN_GRAPHIC_OWN = 0x02;
inline constexpr uint8_t BTN_SOUND_BORROWED = 0x04;
inline constexpr uint8_t BTN_SOUND_OWN = 0x08;
inline constexpr uint8_t BTN_LABEL_BORROWED = 0x10;
inline constexpr uint8_t BTN_LABEL_OWN = 0x20;

// Label alignments.
inline constexpr int16_t BTN_ALIGN_CENTRE = 0;
inline constexpr int16_t BTN_ALIGN_LEFT = 1;
inline constexpr int16_t BTN_ALIGN_RIGHT = 2;

// Kinds of the standard styles (style offset 6).
inline constexpr int16_t BTN_KIND_WIN_BUTTON = 1;
inline constexpr int16_t BTN_KIND_MAC_BUTTON = 2;
inline constexpr int16_t BTN_KIND_W95_BUTTON = 3;
inline constexpr int16_t BTN_KIND_W95_CHECK = 4;
inline constexpr int16_t BTN_KIND_W95_RADIO = 5;
inline constexpr int16_t BTN_KIND_NATIVE_BUTTON = 6;
inline constexpr int16_t BTN_KIND_WIN_CHECK = 7;
inline constexpr int16_t BTN_KIND_WIN_RADIO = 8;
inline constexpr int16_t BTN_KIND_MAC_CHECK = 9;
inline constexpr int16_t BTN_KIND_MAC_RADIO = 10;
inline constexpr int16_t BTN_KIND_NATIVE_CHECK = 11;
inline constexpr int16_t BTN_KIND_NATIVE_RADIO = 12;

// --- The table and the stored layout ------------------------------------------------

inline constexpr int32_t BTN_STYLE_SIZE = 154;
inline constexpr int32_t BTN_STATE_SIZE = 18;
inline constexpr int16_t BTN_TABLE_SLOTS = 52;   // ids 0-51
inline constexpr int32_t BTN_TABLE_SIZE = 8009;  // 52 slots and a zero byte
inline constexpr int16_t BTN_MAX_ID = 32767;
inline constexpr int16_t BTN_FIRST_GLYPH_SLOT = 15;  // glyph buttons 15-23,
inline constexpr int16_t BTN_LAST_GLYPH_SLOT = 23;   // bitmaps 200 + slot
inline constexpr int16_t BTN_GLYPH_BITMAP_BASE = 200;
inline constexpr int16_t BTN_GLYPH_WIDTH = 24;
inline constexpr int16_t BTN_GLYPH_HEIGHT = 22;
// The button record of record kind 33.
inline constexpr int32_t BTN_BUTTON_RECORD_SIZE = 168;
// The version the stored styles' header must have once converted, and the
// one below which a piece is told to convert its button data.
inline constexpr int16_t BTN_DATA_VERSION = 6;
inline constexpr int16_t BTN_OLDEST_CURRENT_VERSION = 4;
// The world-header words that name the stored-style record and the record
// tested together with it (0: none).
inline constexpr int32_t BTN_WORLD_STYLES_WORD = 52;
inline constexpr int32_t BTN_WORLD_SECOND_WORD = 54;
// The root icon's property holding the piece's default style {id, file}.
inline constexpr uint16_t BTN_PROP_DEFAULT_STYLE = 59;

// One style's 154 bytes.
struct ButtonStyle {
  uint8_t bytes[BTN_STYLE_SIZE];
};
namespace btn_style {
inline constexpr int32_t flags = 0;
inline constexpr int32_t width = 2;
inline constexpr int32_t height = 4;
inline constexpr int32_t kind = 6;   // standard kind, strip record or glyph bitmap
inline constexpr int32_t parts = 8;  // the parts record (state sounds)
inline constexpr int32_t states = 10;
}  // namespace btn_style
namespace btn_state {
inline constexpr int32_t flags = 0;
inline constexpr int32_t row = 1;
inline constexpr int32_t alignment = 2;
inline constexpr int32_t label = 4;    // rect: left, top, right, bottom
inline constexpr int32_t offset = 12;  // point: x, y
inline constexpr int32_t text_style = 16;
}  // namespace btn_state

inline uint8_t btn_flags(const ButtonStyle* s) { return s->bytes[btn_style::flags]; }
inline int16_t btn_width(const ButtonStyle* s) {
  return static_cast<int16_t>(le16_get(s->bytes + btn_style::width));
}
inline int16_t btn_height(const ButtonStyle* s) {
  return static_cast<int16_t>(le16_get(s->bytes + btn_style::height));
}
inline uint16_t btn_kind_field(const ButtonStyle* s) {
  return le16_get(s->bytes + btn_style::kind);
}
inline uint16_t btn_parts_record(const ButtonStyle* s) {
  return le16_get(s->bytes + btn_style::parts);
}
// The 18 bytes of state 0-7.
inline uint8_t* btn_state_bytes(ButtonStyle* s, int16_t state) {
  return s->bytes + btn_style::states + BTN_STATE_SIZE * state;
}
inline const uint8_t* btn_state_bytes(const ButtonStyle* s, int16_t state) {
  return s->bytes + btn_style::states + BTN_STATE_SIZE * state;
}

// The top of row k of a custom style's picture strip, for the drawing and
// the hit test alike: row k > 0 starts one pixel below k rows.
inline int32_t btn_strip_row_top(int16_t height, int16_t row) {
  return int32_t{height} * row + (row > 0 ? 1 : 0);
}

// --- References -------------------------------------------------------------------

// Low word the style id, high word the record-store slot of the piece (0:
// the current piece).
using ButtonRef = uint32_t;
inline ButtonRef btn_make_ref(int16_t id, int16_t file) {
  return static_cast<ButtonRef>(static_cast<uint16_t>(file)) << 16 | static_cast<uint16_t>(id);
}
inline int16_t btn_ref_id(ButtonRef ref) { return static_cast<int16_t>(ref & 0xFFFF); }
inline int16_t btn_ref_file(ButtonRef ref) { return static_cast<int16_t>(ref >> 16); }

// --- Life --------------------------------------------------------------------------

// Allocates the table (0 when out of memory) and builds the glyph slots: 1.
int16_t btn_init();
void btn_term();
// Unless quiet, alert 122 when the piece's button data is older than
// version 4; then, for the current piece only, the twelve standard styles.
void btn_init_builtin_styles(int16_t file, int16_t quiet);
// World start: the world's stored styles made ready (the standard styles
// for the current piece).
void btn_world_setup(int16_t world);
// The converters of the stored styles (item family 16) and the button
// records (family 17) join the record store's conversion.
void btn_register_swap();

// --- Looking styles up --------------------------------------------------------------

// Stores the 32-bit value at `out` (a ButtonRef) and answers `out`.
uint32_t* btn_put_long(uint32_t* out, uint32_t value);
int16_t btn_is_builtin(int16_t file, int16_t id);  // 1 for 0-51
int16_t btn_style_exists(ButtonRef ref);
// Root property 59 of the piece; a style that no longer exists is replaced
// by slot 0 and written back.
void btn_get_default_style(int16_t file, ButtonRef* out);
// The table slot or the stored style locked in memory; null when missing
// or when the id names no style (outside 0-32767).
ButtonStyle* btn_lock_style(int16_t file, int16_t id);
void btn_unlock_style(int16_t file, int16_t id, ButtonStyle* style, int16_t modified);

// --- Queries ---------------------------------------------------------------------

int16_t btn_effective_kind(const ButtonStyle* style);  // 6 -> 1, 11 -> 7, 12 -> 8
int16_t btn_style_is_standard(const ButtonStyle* style);
int16_t btn_style_is_custom(const ButtonStyle* style);
int16_t btn_style_is_check_type(const ButtonStyle* style);
int16_t btn_style_toggles(const ButtonStyle* style);
int16_t btn_style_is_mac_button(const ButtonStyle* style);
int16_t btn_style_is_w95_check(const ButtonStyle* style);

// Whether the state owns the part / borrows it (the part flags as stored).
int16_t btn_state_has_part(const ButtonStyle* style, int16_t state, int16_t part);
int16_t btn_state_part_linked(const ButtonStyle* style, int16_t state, int16_t part);
// The state that supplies the part, after borrowing.
int16_t btn_part_source(const ButtonStyle* style, int16_t state, int16_t part);
// The number of states whose part flags hold every bit of `mask`.
int16_t btn_count_with_flag(const ButtonStyle* style, uint8_t mask);

// What a state shows, resolved through borrowing when `resolve` is set. A
// missing label gives an empty rectangle, a missing graphic a zero offset.
struct ButtonParts {
  int16_t row = 0;
  int16_t has_label = 0;
  int16_t has_graphic = 0;
  int16_t has_sound = 0;
  int16_t text_style = 0;
  win::RECT label{};
  int16_t alignment = 0;
  win::POINT offset{};
};
void btn_get_state_parts(const ButtonStyle* style, int16_t state, ButtonParts* out,
                         int16_t resolve);
// The negated top-left-most point of all states' label rectangles and
// graphic offsets; (0, 0) when no state has either.
void btn_graphic_origin(const ButtonStyle* style, win::POINT* out);

// --- Edits (building styles) ------------------------------------------------------------

void btn_set_own_graphic(ButtonStyle* style, int16_t state, int16_t row);
// Sets or clears the part as the state's own (an own label with text style
// 0 gets style 1; clearing an own graphic clears its row).
void btn_set_part_own(ButtonStyle* style, int16_t state, int16_t part, int16_t on);
void btn_set_part_borrowed(ButtonStyle* style, int16_t state, int16_t part, int16_t on);
void btn_set_alignment(ButtonStyle* style, int16_t state, int16_t alignment);
void btn_set_text_style(ButtonStyle* style, int16_t state, int16_t text_style);
// 1 when the stored 16-bit value changed, 0 when it was equal.
int16_t btn_set_short_if_changed(uint8_t* field, int16_t value);

// --- Sounds, bounds, hits, tracking -----------------------------------------------------

// Plays the sound of the state that supplies it, when that state has one.
void btn_play_state_sound(ButtonRef ref, int16_t state);
// Who plays state sounds: the engine's sound player unless a test installs
// its own (null restores it). `header` is the sound header item, `data`
// and `length` the sound data.
using BtnSoundPlayer = void (*)(ButtonRef ref, int16_t state, const uint8_t* header,
                                uint16_t header_length, const uint8_t* data, int32_t length);
void btn_set_sound_player(BtnSoundPlayer player);

// The rectangle of the state's graphic row in the strip, and the graphic
// origin; 0 when the style is missing. The style is the one `ref` names (file
// 0: the current piece); `file` is not read.
int16_t btn_get_state_bounds(int16_t file, ButtonRef ref, int16_t state, win::RECT* out,
                             win::POINT* origin);
// Built-in ids: `rect`. Else the union of all eight states' graphic and
// label rectangles as the drawing lays them out, centred on the centre of
// `rect`. (The layout is the drawing's: btn_draw.cpp.)
void btn_get_bounds(win::RECT* out, ButtonRef ref, const char* label, const win::RECT* rect,
                    win::POINT* origin);
int16_t btn_hit_test(win::POINT point, const win::RECT* rect, int16_t state, ButtonRef ref);

// Runtime flags of btn_track_mouse.
inline constexpr uint16_t BTN_TRACK_ROLLOVER = 0x01;
inline constexpr uint16_t BTN_TRACK_PRESSED = 0x02;
inline constexpr uint16_t BTN_TRACK_CHECKED = 0x04;
inline constexpr uint16_t BTN_TRACK_INSIDE = 0x08;  // set or cleared by the call
inline constexpr uint16_t BTN_TRACK_SOUNDS = 0x10;
// 1 when *state changed (its sound played with BTN_TRACK_SOUNDS).
int16_t btn_track_mouse(const win::RECT* rect, win::POINT point, uint16_t* flags, int16_t* state,
                        ButtonRef ref);

// --- Byte order --------------------------------------------------------------------

// An item of the stored-style group (family 16): 0, or ERR_FILE_DAMAGED
// after alert 117 for a header item or a style (items 52 on) of the wrong
// size, which stays as it was. A header of another version is converted and
// then told with alert 117. Items 0 and 2-51 keep their bytes. The record
// store's converter goes on with the group's other items, so the rest of its
// styles load.
int16_t btn_swap_style_record(uint16_t tag, uint8_t* item, int32_t size, int16_t to_native);
// A 168-byte button record (family 17) of a kind other than 1: 0, or the
// store's refusal for a record of another size.
int16_t btn_swap_button_record(uint16_t kind, uint8_t* record, int32_t size);
