// Worlds and nodes: the icon tree of each open piece or icon library. World
// n (1..25) belongs to record-store slot n; its header is record 1 of the
// file (WorldHeader), which names the node pages, the property-group pages
// and the tables of titles and texts. A node is an icon: NodeId = world <<
// 16 | node number, node number = page << 8 | slot.
//
// Everything read from the file is bounded by its record: a node number
// outside the world, a page offset or a link word that does not fit gives
// the blank entry or no link, and walks stop after as many nodes as the
// world has, so a damaged file cannot make a walk run away; the tree walks
// keep their own stack. Node pages (kind 36) and group pages (kind 37) are
// loaded on first use and stay locked until the world closes; a group page
// whose offset table leaves its record, or whose items are not whole tagged
// groups, is damaged (5000), and so is a root icon without a type.
//
// World 1 is the current piece while one is open. Starting a world starts
// what the piece brings to the modules above (icon libraries, text styles,
// cursors, buttons, through their stand-ins) and tells the WorldListener
// (the expression language's, which follows the piece's variable names);
// closing a world tells it again, before the world's tables go.
#pragma once
#include <array>
#include <cstdint>

#include "core/mem/mem.h"
#include "core/mem/tp.h"
#include "core/store/rm.h"

class FileSpecRoot;

using NodeId = uint32_t;

inline NodeId nd_make_id(int16_t world, int16_t node) {
  return static_cast<NodeId>(static_cast<uint16_t>(world)) << 16 | static_cast<uint16_t>(node);
}
inline int16_t nd_id_world(NodeId id) { return static_cast<int16_t>(id >> 16); }
inline int16_t nd_id_node(NodeId id) { return static_cast<int16_t>(id & 0xFFFF); }

inline constexpr int16_t ND_WORLDS = 26;  // entry 0 unused
inline constexpr int16_t ND_PAGES = 128;
inline constexpr int32_t ND_HEADER_SIZE = 1212;
inline constexpr int32_t ND_PAGE_TABLE_BYTES = 512;  // node pages: 256 16-bit offsets
inline constexpr int32_t ND_ENTRY_FIXED = 10;
inline constexpr int32_t ND_TITLE_MAX = 410;

// WorldHeader word offsets.
inline constexpr int32_t ND_HDR_NODE_COUNT = 0;
inline constexpr int32_t ND_HDR_TITLES = 4;
inline constexpr int32_t ND_HDR_RELEASED = 6;
inline constexpr int32_t ND_HDR_INDEX = 8;
inline constexpr int32_t ND_HDR_LIB_LINKS = 10;
inline constexpr int32_t ND_HDR_LINK_NAMES = 12;
inline constexpr int32_t ND_HDR_LIB_LIST = 14;
inline constexpr int32_t ND_HDR_TEXTS2 = 18;
inline constexpr int32_t ND_HDR_CURSORS = 48;
inline constexpr int32_t ND_HDR_TEXT_STYLES = 50;
inline constexpr int32_t ND_HDR_HASHES = 56;
inline constexpr int32_t ND_HDR_EXEC_FLAGS = 58;
inline constexpr int32_t ND_HDR_VARIABLES = 60;
inline constexpr int32_t ND_HDR_LIB_REFS = 72;
inline constexpr int32_t ND_HDR_CHARMAP = 74;
inline constexpr int32_t ND_HDR_TRANSLATION_A = 76;
inline constexpr int32_t ND_HDR_TITLE_TRANSLATION = 78;
inline constexpr int32_t ND_HDR_PAGES = 188;  // 8 bytes a page: node page, group page, 4 more

// Record kinds of a piece's tables.
inline constexpr int16_t ND_KIND_HEADER = 1;
inline constexpr int16_t ND_KIND_RUN = 3;
inline constexpr int16_t ND_KIND_INDEX = 4;
inline constexpr int16_t ND_KIND_HASHES = 34;
inline constexpr int16_t ND_KIND_NODE_PAGE = 36;
inline constexpr int16_t ND_KIND_GROUP_PAGE = 37;
inline constexpr int16_t ND_KIND_ID_SET = 41;

// Icon types.
inline constexpr int16_t ND_DISPLAY = 1, ND_MOTION = 2, ND_ERASE = 3, ND_INTERACTION = 4,
                         ND_DECISION = 5, ND_MAP = 6, ND_WAIT = 7, ND_CALC = 8, ND_MOVIE = 9,
                         ND_SOUND = 10, ND_VIDEO = 11, ND_FRAMEWORK = 12, ND_NAVIGATE = 13,
                         ND_SPRITE = 14;

// Classes of responses (the children of an Interaction icon): a response's
// class is its response type.
inline constexpr int16_t ND_CLASS_TEXT_ENTRY = 2, ND_CLASS_HOT_SPOT = 3, ND_CLASS_TARGET_AREA = 4,
                         ND_CLASS_PULLDOWN = 5, ND_CLASS_KEYPRESS = 6, ND_CLASS_BUTTON = 7,
                         ND_CLASS_CONDITIONAL = 8, ND_CLASS_TIME_LIMIT = 9,
                         ND_CLASS_TRIES_LIMIT = 10, ND_CLASS_HOT_OBJECT = 11, ND_CLASS_EVENT = 12;

// Field codes of nd_get_attr and nd_set_attr, by range: below 256 a computed
// attribute that the bit spec's low byte selects; from 256 a bit field of byte
// (code - 256) of the class part, from 512 of byte (code - 512) of the
// common part; from 768 one or two bytes from (code - 768) of the class
// part, from 1024 from (code - 1024) of the common part; from 1280 nothing.
inline constexpr int16_t ND_FIELD_COMPUTED = 0;
inline constexpr int16_t ND_FIELD_CLASS_BITS = 256;
inline constexpr int16_t ND_FIELD_COMMON_BITS = 512;
inline constexpr int16_t ND_FIELD_CLASS_BYTES = 768;
inline constexpr int16_t ND_FIELD_COMMON_BYTES = 1024;
inline constexpr int16_t ND_FIELD_END = 1280;

// Bit specs of the bit fields: the mask in the low byte, the shift in bits
// 8-12. The byte fields take the count of bytes (ND_BYTE, ND_WORD) instead.
constexpr int16_t nd_bits(int mask, int shift) { return static_cast<int16_t>(shift << 8 | mask); }
constexpr int16_t nd_bit(int n) { return nd_bits(1 << n, n); }  // bit n alone
inline constexpr int16_t ND_BYTE = 1;
inline constexpr int16_t ND_WORD = 2;

// The fields named by the node layout.
// Class part byte 0 of a response: its judging, 1 correct, 2 wrong.
inline constexpr int16_t ND_FIELD_JUDGING = ND_FIELD_CLASS_BITS + 0;
inline constexpr int16_t ND_BITS_JUDGING = nd_bits(0x0C, 2);
// Class part bytes 1-8 of hot spots, target areas, buttons and hot objects:
// the area, four signed words left, top, right, bottom.
inline constexpr int16_t ND_FIELD_RESPONSE_AREA = ND_FIELD_CLASS_BYTES + 1;
inline constexpr int16_t ND_FIELD_RESPONSE_CURSOR = ND_FIELD_CLASS_BYTES + 9;  // a word
// Whether the area comes from a display object: class part byte 9 bit 4 of
// a target area, byte 11 bit 2 of a hot spot and bit 5 of a button.
inline constexpr int16_t ND_FIELD_TARGET_AREA_FLAGS = ND_FIELD_CLASS_BITS + 9;
inline constexpr int16_t ND_FIELD_SPOT_AREA_FLAGS = ND_FIELD_CLASS_BITS + 11;
inline constexpr int16_t ND_BIT_TARGET_AREA_FROM_OBJECT = nd_bit(4);
inline constexpr int16_t ND_BIT_HOT_SPOT_AREA_FROM_OBJECT = nd_bit(2);
inline constexpr int16_t ND_BIT_BUTTON_AREA_FROM_OBJECT = nd_bit(5);
// Class part byte 1 of a text entry response: how an entry is matched.
inline constexpr int16_t ND_FIELD_ENTRY_OPTIONS = ND_FIELD_CLASS_BITS + 1;
inline constexpr int16_t ND_BIT_ENTRY_IGNORE_CASE = nd_bit(7);
inline constexpr int16_t ND_BIT_ENTRY_IGNORE_PUNCTUATION = nd_bit(6);
inline constexpr int16_t ND_BIT_ENTRY_IGNORE_BLANKS = nd_bit(5);
inline constexpr int16_t ND_BIT_ENTRY_IGNORE_EXTRA_WORDS = nd_bit(4);
inline constexpr int16_t ND_BIT_ENTRY_IGNORE_WORD_ORDER = nd_bit(3);
inline constexpr int16_t ND_BIT_ENTRY_INCREMENTAL = nd_bit(2);
// Common words: the library link (Display, Interaction, Calc, Movie, Sound),
// the first nodes of a Framework's lists 3 and 4, the record of the display
// content (Display, Interaction, Sprite).
inline constexpr int16_t ND_FIELD_LIBRARY_LINK = ND_FIELD_COMMON_BYTES + 0;
inline constexpr int16_t ND_FIELD_FRAMEWORK_A = ND_FIELD_COMMON_BYTES + 0;
inline constexpr int16_t ND_FIELD_FRAMEWORK_B = ND_FIELD_COMMON_BYTES + 2;
inline constexpr int16_t ND_FIELD_CONTENT_RECORD = ND_FIELD_COMMON_BYTES + 4;
// Common byte 3 bit 5 of a Navigate icon: it has no automatic title.
inline constexpr int16_t ND_FIELD_NAVIGATE_FLAGS = ND_FIELD_COMMON_BITS + 3;
inline constexpr int16_t ND_BIT_NAVIGATE_NO_AUTO_TITLE = nd_bit(5);
// The root icon's common byte 0: bit 3 the piece uses user records and
// keeps its resume file; bit 1 the presentation window keeps its title bar.
inline constexpr int16_t ND_FIELD_ROOT_FLAGS = ND_FIELD_COMMON_BITS + 0;
inline constexpr int16_t ND_BIT_ROOT_RESUMES = nd_bit(3);
inline constexpr int16_t ND_BIT_ROOT_CAPTION = nd_bit(1);
// Bit 2 the presentation window has a menu bar; bits 4-7 the screen-size code.
inline constexpr int16_t ND_BIT_ROOT_MENU = nd_bit(2);
inline constexpr int16_t ND_BITS_ROOT_SCREEN_SIZE = nd_bits(0xF0, 4);
// The root icon's common byte 1: bit 4 library links are matched against
// the library icon's indexed text; bit 5 the static colours are given up;
// bit 6 the menu bar is a pixel taller under the new look.
inline constexpr int16_t ND_FIELD_ROOT_FLAGS1 = ND_FIELD_COMMON_BITS + 1;
inline constexpr int16_t ND_BIT_ROOT_LINKS_BY_TEXT = nd_bit(4);
inline constexpr int16_t ND_BIT_ROOT_NO_STATIC_COLORS = nd_bit(5);
inline constexpr int16_t ND_BIT_ROOT_TALL_MENU = nd_bit(6);
// Common byte 8 bit 7: the presentation window is centred on the screen;
// byte 10 bit 2: the piece forces the new look's window metrics; bit 4 it
// uses the system's colours (the window colour as background, the system's
// button colours).
inline constexpr int16_t ND_FIELD_ROOT_FLAGS8 = ND_FIELD_COMMON_BITS + 8;
inline constexpr int16_t ND_BIT_ROOT_CENTRE = nd_bit(7);
inline constexpr int16_t ND_FIELD_ROOT_FLAGS10 = ND_FIELD_COMMON_BITS + 10;
inline constexpr int16_t ND_BIT_ROOT_NEW_METRICS = nd_bit(2);
inline constexpr int16_t ND_BIT_ROOT_SYSTEM_COLORS = nd_bit(4);
static_assert(ND_BIT_ROOT_MENU == 516 && ND_BITS_ROOT_SCREEN_SIZE == 1264 &&
              ND_BIT_ROOT_TALL_MENU == 1600 && ND_BIT_ROOT_CENTRE == 1920 &&
              ND_FIELD_ROOT_FLAGS10 == 522 && ND_BIT_ROOT_SYSTEM_COLORS == 0x410);
static_assert(ND_BIT_ROOT_RESUMES == 0x308 && ND_BIT_ROOT_CAPTION == 0x102 &&
              ND_BITS_JUDGING == 0x20C && ND_BIT_NAVIGATE_NO_AUTO_TITLE == 0x520);

// World flag bits.
inline constexpr uint8_t ND_WORLD_LIBS_FOUND = 0x01;
inline constexpr uint8_t ND_WORLD_FLAG1 = 0x02;
inline constexpr uint8_t ND_WORLD_UNTITLED = 0x04;
inline constexpr uint8_t ND_WORLD_LIBRARY = 0x08;

struct World {
  std::array<uint8_t*, ND_PAGES> node_pages{};   // the loaded node-page records, null where not
  std::array<uint8_t*, ND_PAGES> group_pages{};  // the loaded group-page records, likewise
  uint8_t* run_table;                            // 8 bytes a node; null when absent
  uint8_t* index_table;                          // 4 bytes a node, loaded on demand
  uint8_t* header;                               // record 1
  TextPool titles;
  TextPool texts2;
  uint8_t flags;
  uint8_t* title_hashes;
  MemBlockRef translation_a;      // node numbers whose titles keep high characters
  MemBlockRef title_translation;  // node numbers whose titles came from the other platform
  int16_t titles_translated;      // the translation has run
};

// --- Worlds ----------------------------------------------------------------------------

// Told when a world has started and when it begins to close, so that the
// modules above the worlds (the names of the piece's variables) follow
// them without the worlds calling up. Either function may be null.
struct WorldListener {
  void (*started)(int16_t world);
  void (*closing)(int16_t world);
};
// Installs the listener; null for none.
void nd_set_world_listener(const WorldListener* listener);

int16_t nd_worlds_init();        // nonzero when made
int16_t nd_worlds_term();        // 0
World* nd_world(int16_t world);  // the entry 1..25, null otherwise or before init
[[nodiscard]] int16_t nd_world_open(int16_t world);
[[nodiscard]] int16_t nd_world_attach(int16_t world);
[[nodiscard]] int16_t nd_world_start(int16_t world);
int16_t nd_world_is_open(int16_t world);
void nd_world_close(int16_t world);
int16_t nd_world_close_file(int16_t world);
void nd_world_clear(int16_t world);
void nd_world_clear_flag0(int16_t world);
int16_t nd_world_flag1(int16_t world);
int16_t nd_world_is_untitled(int16_t world);
int16_t nd_world_flag3(int16_t world);
void nd_world_set_flag3(int16_t world, int16_t on);
int16_t nd_world_load_index(int16_t world);
int16_t nd_world_load_texts2(int16_t world);
void nd_get_indexed_text(int16_t world, int16_t node, char* buffer, int32_t size);
int16_t nd_library_link(int16_t world, int16_t node);
int16_t nd_world_load_titles(int16_t world);
int16_t nd_world_load_hashes(int16_t world);
void nd_world_free_hashes(int16_t world);
void nd_world_free_translation(int16_t which, int16_t world);
// Header word at the offset, 0 for a closed world.
uint16_t nd_header_word(int16_t world, int32_t offset);
int16_t nd_node_count(int16_t world);

// --- Nodes ------------------------------------------------------------------------------

inline constexpr int16_t ND_LIST_CHILDREN = 2;
inline constexpr int16_t ND_LIST_FRAMEWORK_A = 3;
inline constexpr int16_t ND_LIST_FRAMEWORK_B = 4;

const uint8_t* nd_entry(int16_t world, int16_t node);
// The entry and the bytes of its record from it on (0 for the blank entry).
const uint8_t* nd_entry_span(int16_t world, int16_t node, int32_t* available);
NodeId nd_parent(int16_t world, int16_t node);
NodeId nd_next(NodeId id);
NodeId nd_first_child(NodeId id);
NodeId nd_list_first(int16_t world, int16_t node, int16_t list);
int16_t nd_list_of(NodeId parent, int16_t child_world, int16_t child);
int16_t nd_list_contains(int16_t world, int16_t node, int16_t child_world, int16_t list,
                         int16_t child);
NodeId nd_last_child(NodeId id);
NodeId nd_prev(NodeId id);
NodeId nd_list_nth(int16_t n, NodeId id, int16_t list);
int16_t nd_index_in_parent(NodeId id);
int16_t nd_child_count(NodeId id);
int16_t nd_list_count(int16_t world, int16_t list, int16_t node);
int16_t nd_is_inside(int16_t world, int16_t node, NodeId ancestor);
int16_t nd_is_branching(int16_t world, int16_t node);
int16_t nd_is_branch(int16_t world, int16_t node);
int16_t nd_parent_is_interaction(int16_t world, int16_t node);
int16_t nd_parent_is_decision(int16_t world, int16_t node);
int16_t nd_is_framework_page(int16_t world, int16_t node);
NodeId nd_enclosing_branching(int16_t world, int16_t node);

int16_t nd_type(NodeId id);
int16_t nd_class(int16_t world, int16_t node);
int16_t nd_is_valid(NodeId id);
int32_t nd_get_attr(int16_t world, int16_t node, int16_t field, int16_t spec);
void nd_set_attr(NodeId id, int16_t field, int32_t value_and_spec);
int16_t nd_read_field(int16_t world, int16_t node, int16_t field, int16_t count, void* out);
int16_t nd_write_field(int16_t world, int16_t node, int16_t field, int16_t count, const void* data);
struct NdRect {
  int16_t left, top, right, bottom;
};
int16_t nd_get_area(int16_t world, int16_t node, NdRect* out);
int16_t nd_response_area_flag(int16_t world, int16_t node);
RecordId nd_content_record(int16_t world, int16_t node);
// The file an icon property names (through the icon's library link) copied
// into the destination disk spec: 0, ERR_BAD_INDEX when the icon or its
// library icon is missing or no file results, ERR_NO_MEMORY.
[[nodiscard]] int16_t nd_get_file_prop(int16_t world, int16_t node, int16_t property,
                                       FileSpecRoot* destination);

// Titles.
int32_t nd_entry_title_offset(const uint8_t* entry);
int32_t nd_title_ref(int16_t world, const uint8_t* entry);
void nd_get_title(int16_t world, int16_t node, char* buffer, int32_t size);
void nd_copy_title_text(int16_t world, int16_t node, const TextPool* pool, int32_t offset,
                        char* buffer, int32_t size);
uint16_t nd_title_hash(const char* text);
uint16_t nd_set_title_hash(NodeId id, uint16_t hash);
NodeId nd_find_by_title(int16_t world, const char* title, int16_t skip, int16_t* unique);
using NdTitleVisit = int16_t (*)(NodeId id, const char* title, void* context);
NodeId nd_walk_titles(int16_t world, int16_t node, int16_t mode, NdTitleVisit visit, void* context);
int16_t nd_needs_translation(int16_t world, int16_t node);
int16_t nd_world_translate_titles(int16_t world);

// Walks.
inline constexpr int16_t ND_WALK_CHILDREN = 0;
inline constexpr int16_t ND_WALK_PREORDER = 1;
inline constexpr int16_t ND_WALK_NEXT_SIBLINGS = 2;
inline constexpr int16_t ND_WALK_ANCESTORS = 3;
inline constexpr int16_t ND_WALK_ALL_NODES = 5;
inline constexpr int16_t ND_WALK_TOP = 6;
inline constexpr int16_t ND_WALK_PREORDER_SELF = 7;
inline constexpr int16_t ND_WALK_POSTORDER = 8;
inline constexpr int16_t ND_WALK_POSTORDER_SELF = 9;
// Modes 5, 7 and 9 call back with (world, node number); the others with the
// node id in `id` (world and node are then 0). A callback answering 0 stops
// the walk there.
using NdWalkVisit = int16_t (*)(NodeId id, int16_t world, int16_t node, void* context);
NodeId nd_walk(int16_t world, int16_t node, int16_t mode, NdWalkVisit visit, void* context);

// --- Property groups, node chunks, field groups --------------------------------------------

inline constexpr uint16_t ND_PROP_TITLE = 20;
inline constexpr uint16_t ND_PROP_ORIGIN = 21;
inline constexpr uint16_t ND_PROP_CHUNK = 35;
inline constexpr uint16_t ND_PROP_CHARMAP = 62;
// Properties that the engine owns but the frame and the system variables read.
inline constexpr uint16_t ND_PROP_SEARCH_PATH = 38;  // of the root icon: the piece's own path
inline constexpr uint16_t ND_PROP_CONDITION = 1011;  // of a response: its condition's source
// Of a text entry response: the words of an alternative that must match, as
// an expression (0: all of them).
inline constexpr uint16_t ND_PROP_WORDS_NEEDED = 1035;

uint8_t* nd_group_page(int16_t world, int16_t node);
MemBlockRef nd_group(int16_t world, int16_t node);
MemBlockRef nd_group_page_copy(int16_t world, int16_t node);
[[nodiscard]] int16_t nd_group_store(int16_t world, int16_t node, MemBlockRef group);
MemBlockRef nd_group_get_hand(int16_t world, int16_t node, uint16_t tag);
// Reports on the "damage" channel that the node's property `tag` was refused
// (its group page, the item's offset there, and why) and answers `code`.
int16_t nd_property_damage(int16_t world, int16_t node, uint16_t tag, int16_t code,
                           const char* reason);
[[nodiscard]] int16_t nd_group_set_block(int16_t world, int16_t node, uint16_t tag,
                                         MemBlockRef data, uint16_t length);
[[nodiscard]] int16_t nd_group_set(NodeId id, uint16_t tag, const void* data, uint16_t length);
uint8_t* nd_group_lock_item(int16_t world, int16_t node, uint16_t tag, uint16_t* length);
void nd_group_unlock_item(int16_t world, int16_t node, uint16_t tag, int16_t modified,
                          uint8_t* pointer);
int16_t nd_group_get_long(NodeId id, uint16_t tag, int32_t* out);

MemBlockRef nd_chunk_open(NodeId id);
int16_t nd_chunk_close(MemBlockRef chunk);
int16_t nd_chunk_count(MemBlockRef chunk);
int32_t nd_chunk_piece_size(MemBlockRef chunk, int16_t i);
uint8_t* nd_chunk_lock_piece(MemBlockRef chunk, int16_t i);
void nd_chunk_unlock_piece(MemBlockRef chunk, int16_t i);
void nd_chunk_discard(NodeId id);

int32_t fg_get_block(RecordId id, uint16_t tag, void* buffer, int32_t size);
int32_t fg_get_len(RecordId id, uint16_t tag);
int32_t fg_get_str(RecordId id, uint16_t tag, char* buffer, int32_t size);
MemBlockRef fg_get_hand_g(RecordId id, uint16_t tag);
[[nodiscard]] int16_t fg_put(int16_t slot, int16_t number, int16_t type, uint16_t tag,
                             const void* data, uint16_t length);
uint8_t* fg_lock_item(RecordId id, uint16_t tag, uint16_t* length);
void fg_unlock_item(RecordId id, uint16_t tag, int16_t modified, uint8_t* pointer);
[[nodiscard]] int16_t fg_delete(RecordId id, uint16_t tag);
[[nodiscard]] int16_t fg_delete_typed(RecordId id, uint16_t tag, int16_t type);
using FgVisit = int16_t (*)(uint16_t tag, uint8_t* data, uint16_t length, void* context,
                            int16_t* changed);
int16_t fg_foreach(RecordId id, FgVisit visit, void* context);
int16_t rm_foreach_element(RecordId id, FgVisit visit, void* context);
void fg_trace(const char* name, RecordId id);
