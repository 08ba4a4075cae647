// What the engine keeps of the screen, for the kit: Display icons (type 1)
// with their picture, Erase icons (type 3), the prepared flag record a piece
// may carry (named by world-header offset 58), and the user-records blocks
// and records of the modules that save the displays: the icon flags (7),
// the run records and their erase lists (8), the sequence numbers (10), the
// presentation objects (13) and the scores (17). Laid out field by field from
// their descriptions; the damage switches make each refusal a resume must
// give.
//
// Common bytes of icons are stored as they are (the node-page converter
// turns only the first ten bytes), so the few words among them are written
// in this machine's order, as the player reads them; property items are in
// the piece's order. Engine blocks and records of the user records are
// little-endian.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"
#include "tools/piecekit/user_records.h"

namespace pk {

// --- Display icons --------------------------------------------------------------------------

// Common bytes of a Display icon: the library link (0-1), the transition
// (byte 2, field 1026; 0 none, 255 a plug-in transition), the options
// (byte 3), the content record (4-5, field 1028) and the placement (byte 6:
// bit 2 drawn on top, bits 4-7 the positioning kind).
namespace display_icon {
inline constexpr size_t transition = 2, options = 3, content = 4, placement = 6;
inline constexpr uint8_t erase_previous = 0x01, opaque = 0x08, no_auto_erase = 0x10,
                         builder_option = 0x20;
inline constexpr int movable_shift = 6;  // bits 6-7: movable
inline constexpr uint8_t on_top = 0x04;
inline constexpr int positioning_shift = 4;  // bits 4-7
}  // namespace display_icon

// Property items of a Display icon: the position's x and y and the layer
// (expressions), an offset (a 32-bit point: x in the low word) and a place
// relative to another engine object (four words: node number, object kind,
// the offset as one point long), all in the piece's order.
inline constexpr uint16_t kDisplayXItem = 1025, kDisplayYItem = 1026, kLayerItem = 1044;
inline constexpr uint16_t kDisplayOffsetItem = 5, kDisplayRelativeItem = 12;

struct DisplayRelative {
  int16_t node = 0, kind = 0, dx = 0, dy = 0;
};
struct DisplaySettings {
  uint8_t transition = 0;
  bool erase_previous = false, opaque = false, no_auto_erase = false, builder_option = false;
  uint8_t movable = 0;      // 0-3
  uint8_t positioning = 0;  // 0-15: 0 fixed, 2-4 by the motion module, others an offset
  bool on_top = false;
  std::string layer{};   // the layer's expression (item 1044); empty: none (layer 0)
  std::string x{}, y{};  // the position's expressions (items 1025, 1026); empty: none
  std::optional<std::pair<int16_t, int16_t>> offset{};  // item 5: x, y
  std::optional<DisplayRelative> relative{};            // item 12
};

// Sets the icon's common bytes and items by the settings (the expressions
// wait for compile_expressions, piecekit_expr.h).
void set_display(Icon& icon, Order order, const DisplaySettings& settings);
// Adds a Display icon showing the picture (a record of kind 52 named by
// its common field 1028, pig.h add_display_picture); the reference stays
// good until the next icon is added.
Icon& add_display_icon(Piece& piece, int16_t number, int16_t parent, int16_t next,
                       const Bytes& picture, const DisplaySettings& settings = {},
                       const std::string& title = "");

// --- Erase icons ----------------------------------------------------------------------------

// Common bytes of an Erase icon: the transition (byte 0, field 1024) and
// the options (byte 1: bit 3 bring the screen up to date before and after,
// bits 5-7 the erase kind).
namespace erase_icon {
inline constexpr size_t transition = 0, options = 1;
inline constexpr uint8_t update_screen = 0x08;
inline constexpr int kind_shift = 5;
}  // namespace erase_icon
// Property item 11: the objects, entries {node number, object kind} of two
// words in the piece's order; no item without objects (a group holds no
// empty item).
inline constexpr uint16_t kEraseListItem = 11;
enum class EraseKind : uint8_t { listed = 0, all_but_listed = 1, everything = 2 };

struct EraseObject {
  int16_t node = 0;
  int16_t kind = 0;  // 0 the icon's display, 7 a pull-down menu entry
};
struct EraseSettings {
  uint8_t transition = 0;
  bool update_screen = false;
  EraseKind kind = EraseKind::listed;
  std::vector<EraseObject> objects{};
  size_t tail = 0;  // bytes (1-3) after the entries that make no whole entry
};
void set_erase(Icon& icon, Order order, const EraseSettings& settings);
Icon& add_erase_icon(Piece& piece, int16_t number, int16_t parent, int16_t next,
                     const EraseSettings& settings, const std::string& title = "");

// --- Icon flags ---------------------------------------------------------------------------

// The flag word of one icon (bits from the lowest, little-endian): the last
// display sequence number (9 bits), executed, movable (2), set at the start
// (3), path not yet taken (4), a response's branch kind (2 bits), the
// interaction modules' flag (6), times entered or matched (8 bits), watched,
// set up and active, checked.
struct IconFlags {
  uint16_t sequence = 0;
  bool executed = false, movable = false, started = true, untaken = true;
  uint8_t branch = 0;
  bool interaction = false;
  uint8_t times = 0;
  bool watched = false, active = false, checked = false;
};
uint32_t icon_flags_word(const IconFlags& flags);

// A flag block: word 0 the format value, then one word per node from node 0;
// `node_count` words after it (the piece's node count), those of nodes not
// given 0.
inline constexpr uint32_t kFlagsFormat = 1;
struct FlagBlock {
  std::vector<std::pair<int16_t, IconFlags>> icons{};
  uint32_t format = kFlagsFormat;
  int extra_words = 0;  // damage: words more (or, below 0, fewer) than node count + 1
};
Bytes flag_block(const FlagBlock& block, int16_t node_count);

// Adds the block as the piece's prepared flag record (kind 0: its words
// are little-endian in either order) and names it at world-header offset
// 58. The piece's node count is the world's (highest icon + 1 when 0).
inline constexpr int kPreparedFlagsWord = 58;
int16_t add_prepared_flags(Piece& piece, const FlagBlock& block);

// --- Saved engine state --------------------------------------------------------------------

// A stopwatch as saved: the start time while it runs (the elapsed time
// while stopped), the hold bits and the pause byte.
struct StoredClock {
  uint32_t value = 0;
  uint8_t hold = 0, pause = 0;
};
// A run record (38 bytes). Nodes are node numbers of the piece (world 1).
struct StoredRunRecord {
  int16_t node = 0;
  int16_t selected = 0;
  int16_t count = 0, path_count = 0;
  uint16_t flags = 0;  // bit 0 called, 1 upper case, 2 continues, 3 time expired,
                       // 4-5 status; high byte the erase state
  StoredClock interaction{}, response{};
  uint32_t response_ms = 0;
  int16_t object_matched = 0;
};
Bytes run_record(const StoredRunRecord& record);
// A LongIdSet as stored: count (16 bits), 2 spare bytes, the items.
Bytes long_id_set(const std::vector<uint32_t>& items);

// The sequence numbers' erased ranges and the scoring counters in their order
// (JudgedInteractions, JudgedResponses, TotalCorrect, TotalWrong,
// FirstTryCorrect, FirstTryWrong).
struct ErasedRange {
  uint16_t from = 0, to = 0;
};

// One object state that module 13 keeps: the object's record id, the tag the
// object gave, its data (back to back in the data record; the index record
// holds {id, tag, offset, length} per state).
struct ObjectState {
  int32_t id = 0;
  int32_t tag = 0;
  Bytes data;
};

// --- A saved display list -------------------------------------------------------------------

// Module 13's display-list record: a record list block (word 0; each record
// its bytes, whose first word is its even length, then a back word holding
// the length again; a terminating word 0) of the presentation's records as
// saved. A record: length (2), id (4), the procedure slot (a native function
// pointer's size: zero for an engine object, whose class the trailer names;
// the display's kind of another record, 0xFFFFFFFF for one outside its
// table), flags (2), bounds (4 words), three list words (0), the reported
// rectangle (4 words); then for a group class (the engine's classes 1 and 6)
// its children's saved block (a 32-bit size, then a saved group block) where
// a group's list header lies, then the class data; an engine object ends in
// its 142-byte trailer. Words are little-endian.
inline constexpr size_t kSavedProcSlot = sizeof(void (*)());
inline constexpr size_t kSavedRecordHeader = 2 + 4 + kSavedProcSlot + 2 + 8 + 6 + 8;
inline constexpr size_t kTrailerSize = 142;
inline constexpr uint32_t kSavedUnknownKind = 0xFFFFFFFF;
inline constexpr uint32_t kClassDisplay = 1, kClassDrawing = 6;

// The trailer's fields (nodes are node numbers of world 1; 0 stays 0).
struct SavedTrailer {
  uint32_t class_index = kClassDisplay;
  int16_t node = 0;
  int16_t kind = 0;
  int16_t sequence = 0;
  int32_t key = 0;
  int16_t motion = 2;  // the motion area's first word: 2 not moving
  int16_t media_steps = 0;
  uint16_t display_flags = 4;
  int16_t in_display = 1;
  int16_t placed_by = 0;
};
struct SavedObject {
  int32_t id = 0;
  uint16_t flags = 0x14;  // visible, draw mode 4
  PigRect bounds{}, reported{};
  std::optional<SavedTrailer> trailer{};  // none: a display record of `kind`
  uint32_t kind = kSavedUnknownKind;
  bool group = false;  // the children's saved block before the class data
  Bytes children{};    // a saved group block; empty: size 0
  Bytes data{};        // the class data
};
// A display-content object's class data (after its list header): the
// frame, the frame at the last move, the picture's offset and the opaque
// word.
Bytes display_content_data(PigRect frame, PigRect previous, PigPoint offset, bool opaque);
// An icon's display as the engine saves it: a group of class 1 over the
// frame, drawn in mode 2 (layer 0 or below) or 4, with no children.
SavedObject saved_display(int32_t id, int16_t node, int16_t sequence, int32_t layer, PigRect frame);
Bytes saved_display_list(const std::vector<SavedObject>& objects);

// The engine's display state for a user-records file: the blocks of modules
// 7, 8, 10, 13 and 17 and their records (numbered as given).
struct DisplayState {
  // Module 7.
  FlagBlock flags;
  int16_t node_count = 0;  // of the piece
  int16_t flags_record = 30;
  // Module 8.
  std::vector<StoredRunRecord> runs;
  std::optional<StoredRunRecord> cached;  // the block's copy of one record
  std::vector<std::pair<int16_t, std::vector<uint32_t>>> erase_lists;  // owner node, entries
  int16_t runs_record = 31, erase_lists_record = 32;
  // Module 10.
  uint16_t counter = 1;
  std::vector<ErasedRange> erased;
  int16_t ranges_record = 33;
  // Module 17.
  std::array<uint16_t, 6> scores{};
  // Module 13: the display list's record (bytes as saved_display_list
  // makes them; empty: no data), the object states, the palette's record,
  // the active object and the next record id.
  Bytes display_list;
  std::vector<ObjectState> states;
  Bytes palette;
  int16_t active_node = 0, active_kind = 0;
  uint16_t application_active = 0;
  int32_t next_id = 1;
  int16_t display_list_record = 34, states_record = 35, index_record = 36, palette_record = 37;

  // Damage.
  bool flags_size_wrong = false;    // module 7's size one word beyond its record
  size_t runs_tail = 0;             // bytes after the run records (not a multiple of 38)
  bool erase_list_overrun = false;  // the first erase list's count one item beyond its bytes
  int state_offset_beyond = 0;      // the first state's offset this far beyond the data record
  size_t index_tail = 0;            // bytes after the index entries
  bool no_state_records = false;    // the data and index records left out
};
// The blocks (one each for modules 7, 8, 10, 13 and 17, replacing any there)
// and the records, added to the file.
void add_display_state(UserRecords& file, const DisplayState& state);

}  // namespace pk
