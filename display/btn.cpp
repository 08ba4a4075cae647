/*
 * Keeps button styles and answers what a button in a given state shows, plays and reacts to. A
 * style is a fixed-size byte record with one block per state, reached by id: ids below
 * BTN_TABLE_SLOTS are slots of a table in memory, higher ids are items of a record group named in
 * the world's header. btn_init has to come first and make the table; btn_init_builtin_styles then
 * fills the standard slots for the current piece. Readers lock a style, find the state that
 * supplies a part through btn_part_source, and unlock it again. Mouse tracking builds on the hit
 * test and leads to the state sounds, and the last functions reverse the byte order of stored
 * records.
 */
#include "display/btn.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/mem/chunk.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/set.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/swap.h"
#include "core/world/nd.h"
#include "display/alert.h"
#include "display/pig_draw.h"
#include "display/pig_hit.h"
#include "display/txtstyle.h"
#include "engine/services.h"
#include "win/kernel/trace.h"

namespace {

// The alerts of old and of damaged button data, and the sub-texts of 117.
constexpr int16_t kAlertOldData = 122;
constexpr int16_t kAlertDamaged = 117;
constexpr int16_t kDamagedStyleSize = 11;
constexpr int16_t kDamagedHeader = 12;
// The stored-style group's header item {version, 16 bits}; an item of two
// bytes is the first version's, no item the current one.
constexpr uint16_t kHeaderItem = 1;
constexpr int32_t kHeaderSize = 4;
constexpr int32_t kFirstVersionSize = 2;
constexpr int16_t kFirstVersion = 1;
// The button records' kind that keeps its bytes as they are.
constexpr uint16_t kUnconvertedButtonKind = 1;
constexpr int16_t kRootNode = 1;
// Item numbers of a state's sound in its style's parts record.
constexpr uint16_t kSoundHeaderBase = 1;
constexpr uint16_t kSoundDataBase = 8;

struct State {
  MemBlockOwner table;  // BTN_TABLE_SIZE bytes: the 52 slots and a zero byte
  // Null stands for engine_player; btn_play_state_sound makes that choice at each call.
  BtnSoundPlayer player = nullptr;
};

// The function-local static is built on the first call, so code running during program start can
// use it too.
State& st() {
  static State state;
  return state;
}

// The pointer reaches into the table itself, so an edit through it takes effect at once, and it
// must not be used after btn_term or another btn_init. Null without a table or for an id outside
// it.
ButtonStyle* slot(int16_t id) {
  if (!st().table || id < 0 || id >= BTN_TABLE_SLOTS) return nullptr;
  return reinterpret_cast<ButtonStyle*>(st().table.get() + int32_t{BTN_STYLE_SIZE} * id);
}

// The world of a file: 0 names the current piece.
int16_t world_of(int16_t file) {
  // A nonzero file is taken as it stands. Without a current piece the answer is world 1, so the
  // result is never 0.
  if (file) return file;
  const int16_t current = piece_context_world();
  return current ? current : 1;
}

bool valid_state(int16_t state) { return state >= 0 && state < BTN_STATES; }

// The own and borrowed bits of a part.
uint8_t own_bit(int16_t part) {
  // An unknown part gives 0, which btn_set_part_own takes as a reason to do nothing and which
  // makes btn_state_has_part answer 0.
  switch (part) {
    case BTN_PART_GRAPHIC:
      return BTN_GRAPHIC_OWN;
    case BTN_PART_LABEL:
      return BTN_LABEL_OWN;
    case BTN_PART_SOUND:
      return BTN_SOUND_OWN;
    default:
      return 0;
  }
}
uint8_t borrowed_bit(int16_t part) {
  switch (part) {
    case BTN_PART_GRAPHIC:
      return BTN_GRAPHIC_BORROWED;
    case BTN_PART_LABEL:
      return BTN_LABEL_BORROWED;
    case BTN_PART_SOUND:
      return BTN_SOUND_BORROWED;
    default:
      return 0;
  }
}

// Checks neither the style nor the state, so callers validate both first. An unknown part has no
// bit and counts as not borrowed.
bool borrows(const ButtonStyle* style, int16_t state, int16_t part) {
  return (btn_state_bytes(style, state)[btn_state::flags] & borrowed_bit(part)) != 0;
}

// The cast keeps the sign: stored bytes FF FF read as -1, which offsets and label edges left of or
// above zero rely on.
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(le16_get(p)); }
void put16(uint8_t* p, int16_t v) { le16_put(p, static_cast<uint16_t>(v)); }

// The native order is left, top, right, bottom, two bytes each. Stored records have each pair the
// other way round until btn_swap_style_record has converted them.
win::RECT state_label(const uint8_t* s) {
  return {.left = get16(s + btn_state::label),
          .top = get16(s + btn_state::label + 2),
          .right = get16(s + btn_state::label + 4),
          .bottom = get16(s + btn_state::label + 6)};
}
win::POINT state_offset(const uint8_t* s) {
  return {.x = get16(s + btn_state::offset), .y = get16(s + btn_state::offset + 2)};
}

// A row's top or bottom as a rectangle's or a point's coordinate: large
// stored heights stop at the 16-bit edge instead of wrapping.
int16_t clamp16(int32_t v) {
  // For example 40000 becomes 32767, where a plain cast would give -25536.
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// The record `number` of a world as an item group: false when the number is
// 0 or the record is gone.
bool existing_record(int16_t world, uint16_t number, RecordId* out) {
  // Number 0 means no record and is answered before the store is asked. On false, *out keeps its
  // old value.
  if (!number || rm_get_size(world, static_cast<int16_t>(number)) <= 0) return false;
  *out = rm_make_id(world, static_cast<int16_t>(number));
  return true;
}

// The record of the file's stored styles and the one tested with it.
uint16_t styles_record(int16_t world) { return nd_header_word(world, BTN_WORLD_STYLES_WORD); }
bool styles_group(int16_t world, RecordId* out) {
  return existing_record(world, styles_record(world), out);
}

// The stored styles' version: the header item's first value, 1 for an item
// of two bytes, the current one without the item or the group.
int16_t data_version(int16_t world) {
  // Doubtful cases count as the current version, so that a piece without stored styles does not
  // raise the old-data alert.
  RecordId id = 0;
  if (!styles_group(world, &id)) return BTN_DATA_VERSION;
  const int32_t length = fg_get_len(id, kHeaderItem);
  if (length == 0) return BTN_DATA_VERSION;
  if (length == kFirstVersionSize) return kFirstVersion;
  uint8_t header[kHeaderSize] = {};
  // Fewer than two bytes read leave no complete version value. The item must already be in native
  // order, since get16 reads little-endian.
  if (fg_get_block(id, kHeaderItem, header, kHeaderSize) < 2) return BTN_DATA_VERSION;
  return get16(header);
}

// --- The built-in styles ---------------------------------------------------------------

struct StandardStyle {
  int16_t slot;
  int16_t kind;
  int16_t name;  // the style's name in the program's strings
  int16_t size;  // the box's width and height; 0 for push buttons
  uint8_t flags;
};
constexpr uint8_t kPushFlags = BTN_STYLE_STANDARD | BTN_STYLE_LABEL_MOVES;
constexpr uint8_t kBoxFlags =
    BTN_STYLE_STANDARD | BTN_STYLE_CHECK_TYPE | BTN_STYLE_BOX_LEFT | BTN_STYLE_PIXEL_EXACT;
// Stops the build when a flag constant changes value, because this byte goes into the built style
// as it is.
static_assert(kBoxFlags == 0x72);
constexpr StandardStyle kStandard[] = {
    {0, BTN_KIND_WIN_BUTTON, 1138, 0, kPushFlags},
    {1, BTN_KIND_MAC_BUTTON, 1137, 0, BTN_STYLE_STANDARD},
    {2, BTN_KIND_WIN_CHECK, 1141, 13, kBoxFlags},
    {3, BTN_KIND_MAC_CHECK, 1140, 12, kBoxFlags},
    {4, BTN_KIND_WIN_RADIO, 1144, 13, kBoxFlags},
    {5, BTN_KIND_MAC_RADIO, 1143, 12, kBoxFlags},
    {6, BTN_KIND_W95_BUTTON, 1139, 0, kPushFlags},
    {7, BTN_KIND_W95_CHECK, 1142, 13, kBoxFlags},
    {8, BTN_KIND_W95_RADIO, 1145, 12, kBoxFlags},
    {9, BTN_KIND_NATIVE_BUTTON, 1146, 0, kPushFlags},
    {10, BTN_KIND_NATIVE_CHECK, 1147, 13, kBoxFlags},
    {11, BTN_KIND_NATIVE_RADIO, 1148, 13, kBoxFlags},
};
// The push buttons' own graphics: the states and their rows 0-5.
constexpr int16_t kPushGraphicStates[] = {0, 2, 3, 4, 6, 7};

// Rebuilds the slot from zero, so earlier edits to it are lost. First every state but the normal
// one borrows all three parts, then chosen states get graphics of their own. That order matters:
// setting a part borrowed clears its own bit, so the loop run last would undo the graphics.
void build_standard(ButtonStyle* s, const StandardStyle& d, int16_t plain) {
  std::memset(s->bytes, 0, BTN_STYLE_SIZE);
  s->bytes[btn_style::flags] = d.flags;
  put16(s->bytes + btn_style::width, d.size);
  put16(s->bytes + btn_style::height, d.size);
  put16(s->bytes + btn_style::kind, d.kind);
  const bool push = d.size == 0;
  // Starts at 1 because the normal state ends every chain of borrowing and has nothing to borrow
  // from.
  for (int16_t state = 1; state < BTN_STATES; ++state) {
    btn_set_part_borrowed(s, state, BTN_PART_LABEL, 1);
    btn_set_part_borrowed(s, state, BTN_PART_SOUND, 1);
    btn_set_part_borrowed(s, state, BTN_PART_GRAPHIC, 1);
  }
  if (push) {
    // The row is the position in the list, not the state: state 4 draws row 3 and state 7 draws
    // row 5. States 1 and 5 are not listed and go on borrowing.
    for (int16_t row = 0; row < static_cast<int16_t>(std::size(kPushGraphicStates)); ++row)
      btn_set_own_graphic(s, kPushGraphicStates[row], row);
  } else {
    // Check boxes and radio buttons have one row for each state, so row and state are the same
    // number.
    for (int16_t state = 0; state < BTN_STATES; ++state) btn_set_own_graphic(s, state, state);
  }
  // Text style 1 there stands for the piece's plain style.
  btn_set_part_own(s, BTN_STATE_NORMAL, BTN_PART_LABEL, 1);
  // With a plain style of 0 the text style stays 1, which btn_set_part_own has just written
  // because the zeroed field held 0.
  if (plain) btn_set_text_style(s, BTN_STATE_NORMAL, plain);
  btn_set_alignment(s, BTN_STATE_NORMAL, push ? BTN_ALIGN_CENTRE : BTN_ALIGN_LEFT);
}

// The kind field holds a bitmap number here, BTN_GLYPH_BITMAP_BASE plus the slot's id. The
// standard flag stays clear, so the kind tests do not take that number for a standard kind. No
// state owns a label or a sound.
void build_glyph(ButtonStyle* s, int16_t id) {
  std::memset(s->bytes, 0, BTN_STYLE_SIZE);
  s->bytes[btn_style::flags] = BTN_STYLE_GLYPH;
  put16(s->bytes + btn_style::width, BTN_GLYPH_WIDTH);
  put16(s->bytes + btn_style::height, BTN_GLYPH_HEIGHT);
  put16(s->bytes + btn_style::kind, static_cast<int16_t>(BTN_GLYPH_BITMAP_BASE + id));
  for (int16_t state = 1; state < BTN_STATES; ++state) {
    btn_set_part_borrowed(s, state, BTN_PART_GRAPHIC, 1);
    btn_set_part_borrowed(s, state, BTN_PART_LABEL, 1);
    btn_set_part_borrowed(s, state, BTN_PART_SOUND, 1);
  }
  // Four rows serve all states through borrowing. A checked and pressed glyph, for instance, finds
  // its unchecked twin's row 1 before it would come to the checked row 2.
  btn_set_own_graphic(s, BTN_STATE_NORMAL, 0);
  btn_set_own_graphic(s, BTN_STATE_PRESSED, 1);
  btn_set_own_graphic(s, BTN_STATE_CHECKED, 2);
  btn_set_own_graphic(s, BTN_STATE_DISABLED, 3);
}

// --- Sounds -------------------------------------------------------------------------------

// The engine's player: the header goes as a chunk naming the piece's root
// icon, the data as the locked item; both are lent for the call, the sound
// module copies what it keeps.
void engine_player(ButtonRef ref, int16_t, const uint8_t* header, uint16_t header_length,
                   const uint8_t* data, int32_t length) {
  // The header belongs to a locked item of the store, so the chunk's header is set in a copy; the
  // owner frees that copy on every return.
  MemBlockOwner chunk(mem_dup_bytes(header, header_length));
  if (!chunk || lset_check(chunk.get())) return;
  // The chunk names the root of the file the style comes from, while the play call below gets the
  // root of the current piece. The two differ for a style from another file.
  const NodeId root = nd_make_id(world_of(btn_ref_file(ref)), kRootNode);
  if (!chunk_set_header(chunk.get(), root)) return;
  exsound_play(nd_make_id(world_of(0), kRootNode), chunk.get(), const_cast<uint8_t*>(data), length,
               1, 1, 1, 0);
}

// --- Byte order ---------------------------------------------------------------------------

void reverse16(uint8_t* p) { swap_bytes16_n(p, 1); }
// A stored point (y, x the other way round) and a 32-bit value alike.
void reverse32(uint8_t* p) { swap_bytes32_n(p, 1); }

// The learner is told; the item stays as it was.
int16_t leave(int16_t sub_text) {
  msg_alert(kAlertDamaged, sub_text);
  return ERR_FILE_DAMAGED;
}

// In the stored-style group the header is item 1 and the styles are items
// 52 on; the items between hold no style and keep their bytes.
bool style_item(uint16_t tag) { return tag >= BTN_TABLE_SLOTS; }

// An item left as it was does not stop the rest of the group: its styles
// still convert and load.
int16_t swap_style_item(uint16_t tag, uint8_t* data, int32_t length, int16_t direction) {
  (void)btn_swap_style_record(tag, data, length, direction);
  return ERR_NONE;
}
// The direction is dropped because reversing bytes is its own inverse and no value is read on the
// way. The result is passed on, so here a refusal does reach the caller, unlike for styles.
int16_t swap_button_item(uint16_t tag, uint8_t* data, int32_t length, int16_t) {
  return btn_swap_button_record(tag, data, length);
}

}  // namespace

// --- Life ---------------------------------------------------------------------------------

int16_t btn_init() {
  // The glyph slots need no piece and are built now; the standard slots wait for
  // btn_init_builtin_styles, which knows the piece's plain text style. Zero filling leaves slots
  // not yet built with no flags and no parts. A second call replaces the old table and every edit
  // in it.
  st().table.reset(mem_alloc(BTN_TABLE_SIZE, MEM_MOVABLE | MEM_ZEROINIT));
  if (!st().table) return 0;
  for (int16_t id = BTN_FIRST_GLYPH_SLOT; id <= BTN_LAST_GLYPH_SLOT; ++id)
    build_glyph(slot(id), id);
  return 1;
}

// The sound player set by btn_set_sound_player stays in place. Later lookups of table ids give
// null until btn_init runs again.
void btn_term() { st().table.reset(); }

void btn_init_builtin_styles(int16_t file, int16_t quiet) {
  const int16_t world = world_of(file);
  // A quiet call skips just this alert; the slots below are still built.
  if (!quiet && data_version(world) < BTN_OLDEST_CURRENT_VERSION)
    msg_alert(kAlertOldData, int16_t{1});
  // The slots are shared by all files and carry the current piece's plain text style, so setting
  // up another file's world must not rebuild them.
  if (world != world_of(0) || !st().table) return;
  const int16_t plain = txtstyle_plain(world);
  for (const StandardStyle& d : kStandard) build_standard(slot(d.slot), d, plain);
}

void btn_world_setup(int16_t world) { btn_init_builtin_styles(world, 0); }

// Styles and button records register separate converters because they treat damage differently: a
// bad style item is left alone and the group goes on, a bad button record is refused.
void btn_register_swap() {
  swap_register_item(SWAP_ITEM_BUTTON_STYLE, swap_style_item);
  swap_register_item(SWAP_ITEM_BUTTON, swap_button_item);
}

// --- Looking styles up --------------------------------------------------------------------

uint32_t* btn_put_long(uint32_t* out, uint32_t value) {
  if (out) *out = value;
  return out;
}

// The file does not matter, since every file shares the table: ids 0 to 51 are built in, and 52 is
// the first that can be stored in a file.
int16_t btn_is_builtin(int16_t, int16_t id) { return id >= 0 && id < BTN_TABLE_SLOTS ? 1 : 0; }

// A table id exists even while its slot is unbuilt or the table is missing, so a caller still has
// to test btn_lock_style for null. A stored id exists when its item has any length, even one the
// lock will refuse.
int16_t btn_style_exists(ButtonRef ref) {
  const int16_t id = btn_ref_id(ref);
  if (id < 0) return 0;
  if (id < BTN_TABLE_SLOTS) return 1;
  RecordId group = 0;
  if (!styles_group(world_of(btn_ref_file(ref)), &group)) return 0;
  return fg_get_len(group, static_cast<uint16_t>(id)) != 0 ? 1 : 0;
}

// Also repairs the stored property, even when `out` is null, so this lookup can write to the root
// node.
void btn_get_default_style(int16_t file, ButtonRef* out) {
  const int16_t world = world_of(file);
  const NodeId root = nd_make_id(world, kRootNode);
  int32_t stored = 0;
  nd_group_get_long(root, BTN_PROP_DEFAULT_STYLE, &stored);
  ButtonRef ref = static_cast<ButtonRef>(stored);
  // The id is looked up in the caller's file; the file part of the stored reference plays no role
  // in the test.
  if (!btn_style_exists(btn_make_ref(btn_ref_id(ref), file))) {
    // Style 0 is in the table and therefore exists, so the next call finds a valid default and
    // writes nothing. The stored file part is kept.
    ref = btn_make_ref(0, btn_ref_file(ref));
    uint8_t bytes[4];
    le32_put(bytes, ref);
    (void)nd_group_set(root, BTN_PROP_DEFAULT_STYLE, bytes, sizeof bytes);
  }
  if (out) *out = btn_make_ref(btn_ref_id(ref), file);
}

// Null for a negative id, a missing table, group or item, and an item of the wrong size. Any other
// result for a stored id has to go back through btn_unlock_style with the same file and id, even
// after mere reading; table ids take no lock.
ButtonStyle* btn_lock_style(int16_t file, int16_t id) {
  if (id < 0) return nullptr;
  if (id < BTN_TABLE_SLOTS) return slot(id);
  RecordId record = 0;
  if (!styles_group(world_of(file), &record)) return nullptr;
  uint16_t length = 0;
  uint8_t* p = fg_lock_item(record, static_cast<uint16_t>(id), &length);
  if (p && length != BTN_STYLE_SIZE) {
    // A style of another size would be read past its item.
    fg_unlock_item(record, static_cast<uint16_t>(id), 0, p);
    return nullptr;
  }
  return reinterpret_cast<ButtonStyle*>(p);
}

// Accepts null and table ids and does nothing for them, so callers can pair it with btn_lock_style
// without asking where the style lives.
void btn_unlock_style(int16_t file, int16_t id, ButtonStyle* style, int16_t modified) {
  if (!style || id < BTN_TABLE_SLOTS) return;
  const int16_t world = world_of(file);
  const uint16_t number = styles_record(world);
  if (!number) return;
  fg_unlock_item(rm_make_id(world, static_cast<int16_t>(number)), static_cast<uint16_t>(id),
                 modified, style->bytes);
  if (!modified) return;
  World* w = nd_world(world);
  if (!w || !w->header) return;
  // After a change, a header word naming a record that is gone or empty is set to 0, so that the
  // world does not go on pointing at it. For the styles word, 0 is what styles_group reads as
  // having no stored styles.
  for (int32_t word : {BTN_WORLD_STYLES_WORD, BTN_WORLD_SECOND_WORD}) {
    const uint16_t kept = le16_get(w->header + word);
    if (kept && rm_get_size(world, static_cast<int16_t>(kept)) <= 0) le16_put(w->header + word, 0);
  }
}

// --- Queries -----------------------------------------------------------------------------

int16_t btn_effective_kind(const ButtonStyle* style) {
  // The native kinds are treated as the matching Windows kinds, so callers need no cases for them.
  // Other values pass through unchanged, including the record and bitmap numbers of styles that
  // are not standard.
  if (!style) return 0;
  const auto kind = static_cast<int16_t>(btn_kind_field(style));
  switch (kind) {
    case BTN_KIND_NATIVE_BUTTON:
      return BTN_KIND_WIN_BUTTON;
    case BTN_KIND_NATIVE_CHECK:
      return BTN_KIND_WIN_CHECK;
    case BTN_KIND_NATIVE_RADIO:
      return BTN_KIND_WIN_RADIO;
    default:
      return kind;
  }
}

int16_t btn_style_is_standard(const ButtonStyle* style) {
  return style && (btn_flags(style) & BTN_STYLE_STANDARD) ? 1 : 0;
}
int16_t btn_style_is_custom(const ButtonStyle* style) {
  return style && (btn_flags(style) & BTN_STYLE_CUSTOM) ? 1 : 0;
}
int16_t btn_style_is_check_type(const ButtonStyle* style) {
  return style && (btn_flags(style) & BTN_STYLE_CHECK_TYPE) ? 1 : 0;
}
int16_t btn_style_toggles(const ButtonStyle* style) {
  return style && (btn_flags(style) & BTN_STYLE_TOGGLES) ? 1 : 0;
}
int16_t btn_style_is_mac_button(const ButtonStyle* style) {
  // The standard flag is tested first because in other styles the same field could hold a record
  // number that happens to equal this kind.
  return btn_style_is_standard(style) && btn_effective_kind(style) == BTN_KIND_MAC_BUTTON ? 1 : 0;
}
// Only a standard style has a kind: the field of the others names a
// record or a bitmap.
int16_t btn_style_is_w95_check(const ButtonStyle* style) {
  if (!btn_style_is_standard(style)) return 0;
  const int16_t kind = btn_effective_kind(style);
  return kind == BTN_KIND_W95_CHECK || kind == BTN_KIND_W95_RADIO ? 1 : 0;
}

int16_t btn_state_has_part(const ButtonStyle* style, int16_t state, int16_t part) {
  if (!style || !valid_state(state)) return 0;
  return btn_state_bytes(style, state)[btn_state::flags] & own_bit(part) ? 1 : 0;
}

int16_t btn_state_part_linked(const ButtonStyle* style, int16_t state, int16_t part) {
  if (!style || !valid_state(state)) return 0;
  return borrows(style, state, part) ? 1 : 0;
}

// Gives the state whose block supplies the part, not a promise that it has one: a state that
// neither owns nor borrows the part answers itself, and the normal state is the last resort even
// when it is empty. Callers check the result with btn_state_has_part. An invalid state or a null
// style gives the normal state.
int16_t btn_part_source(const ButtonStyle* style, int16_t state, int16_t part) {
  if (!style || !valid_state(state) || state == BTN_STATE_NORMAL) return BTN_STATE_NORMAL;
  if (!borrows(style, state, part)) return state;
  if (state <= BTN_STATE_CHECKED) return BTN_STATE_NORMAL;
  // Checked states go through their unchecked twin, then the checked state.
  const auto twin = static_cast<int16_t>(state - BTN_STATE_CHECKED);
  // For BTN_STATE_CHECKED + BTN_STATE_PRESSED the order is pressed, then checked, then normal, so
  // the pressed look wins over the checked one when both could serve.
  if (!borrows(style, twin, part)) return twin;
  if (!borrows(style, BTN_STATE_CHECKED, part)) return BTN_STATE_CHECKED;
  return BTN_STATE_NORMAL;
}

// Every bit of the mask has to be set for a state to count. A mask of 0 therefore counts all
// states.
int16_t btn_count_with_flag(const ButtonStyle* style, uint8_t mask) {
  if (!style) return 0;
  int16_t count = 0;
  for (int16_t state = 0; state < BTN_STATES; ++state)
    if ((btn_state_bytes(style, state)[btn_state::flags] & mask) == mask) ++count;
  return count;
}

// Clears *out first, so on bad input and for absent parts the fields hold their defaults and the
// has_ members tell which ones mean something.
void btn_get_state_parts(const ButtonStyle* style, int16_t state, ButtonParts* out,
                         int16_t resolve) {
  if (!out) return;
  *out = ButtonParts{};
  if (!style || !valid_state(state)) return;
  // Each part is resolved by itself, so graphic, label and sound can come from three different
  // states. With resolve 0 the state's own block is read and borrowed parts show as absent.
  auto source = [&](int16_t part) { return resolve ? btn_part_source(style, state, part) : state; };
  const int16_t graphic = source(BTN_PART_GRAPHIC);
  const int16_t label = source(BTN_PART_LABEL);
  const int16_t sound = source(BTN_PART_SOUND);
  out->has_graphic = btn_state_has_part(style, graphic, BTN_PART_GRAPHIC);
  out->has_label = btn_state_has_part(style, label, BTN_PART_LABEL);
  out->has_sound = btn_state_has_part(style, sound, BTN_PART_SOUND);
  if (out->has_graphic) {
    const uint8_t* g = btn_state_bytes(style, graphic);
    out->row = g[btn_state::row];
    out->offset = state_offset(g);
  }
  if (out->has_label) {
    const uint8_t* l = btn_state_bytes(style, label);
    out->label = state_label(l);
    out->alignment = l[btn_state::alignment];
    out->text_style = get16(l + btn_state::text_style);
  }
}

// Finds the shift that brings the leftmost and topmost part to 0. With a label at (-5, 3) and a
// graphic at (0, 0) the smallest values are -5 and 0, and the origin is (5, 0). All states take
// part, so a button does not jump when its state changes.
void btn_graphic_origin(const ButtonStyle* style, win::POINT* out) {
  if (!out) return;
  *out = {};
  if (!style) return;
  bool any = false;
  int16_t left = 0, top = 0;
  auto take = [&](int16_t x, int16_t y) {
    // The first point is taken as it is. Starting from 0 instead would ignore positions that are
    // all positive: a single graphic at (4, 2) has to give (-4, -2).
    left = any ? std::min(left, x) : x;
    top = any ? std::min(top, y) : y;
    any = true;
  };
  // Parts a state owns are enough, because a borrowed part repeats the position of the state that
  // owns it.
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    const uint8_t* s = btn_state_bytes(style, state);
    if (s[btn_state::flags] & BTN_LABEL_OWN) {
      const win::RECT r = state_label(s);
      take(r.left, r.top);
    }
    if (s[btn_state::flags] & BTN_GRAPHIC_OWN) {
      const win::POINT p = state_offset(s);
      take(p.x, p.y);
    }
  }
  if (any) *out = {.x = static_cast<int16_t>(-left), .y = static_cast<int16_t>(-top)};
}

// --- Edits -------------------------------------------------------------------------------

void btn_set_own_graphic(ButtonStyle* style, int16_t state, int16_t row) {
  if (!style || !valid_state(state)) return;
  btn_set_part_own(style, state, BTN_PART_GRAPHIC, 1);
  // The row is kept in one byte, so values above 255 would lose their high bits.
  btn_state_bytes(style, state)[btn_state::row] = static_cast<uint8_t>(row);
}

// A part is either the state's own or borrowed: setting one clears the other.
void btn_set_part_own(ButtonStyle* style, int16_t state, int16_t part, int16_t on) {
  if (!style || !valid_state(state) || !own_bit(part)) return;
  uint8_t* s = btn_state_bytes(style, state);
  if (on) {
    s[btn_state::flags] =
        static_cast<uint8_t>((s[btn_state::flags] | own_bit(part)) & ~borrowed_bit(part));
    // A label needs a text style, and 0 means none was set. A style chosen earlier is kept.
    if (part == BTN_PART_LABEL && get16(s + btn_state::text_style) == 0)
      put16(s + btn_state::text_style, 1);
  } else {
    // The borrowed bit is not set in return, so the state is left without the part until
    // btn_set_part_borrowed is called.
    s[btn_state::flags] = static_cast<uint8_t>(s[btn_state::flags] & ~own_bit(part));
    if (part == BTN_PART_GRAPHIC) s[btn_state::row] = 0;
  }
}

// Switching borrowing on gives up the state's own part but leaves its stored row, label and text
// style in place. Switching it off does not make the part the state's own.
void btn_set_part_borrowed(ButtonStyle* style, int16_t state, int16_t part, int16_t on) {
  if (!style || !valid_state(state) || !borrowed_bit(part)) return;
  uint8_t* s = btn_state_bytes(style, state);
  if (on) {
    s[btn_state::flags] =
        static_cast<uint8_t>((s[btn_state::flags] | borrowed_bit(part)) & ~own_bit(part));
  } else {
    s[btn_state::flags] = static_cast<uint8_t>(s[btn_state::flags] & ~borrowed_bit(part));
  }
}

void btn_set_alignment(ButtonStyle* style, int16_t state, int16_t alignment) {
  if (!style || !valid_state(state)) return;
  btn_state_bytes(style, state)[btn_state::alignment] = static_cast<uint8_t>(alignment);
}

void btn_set_text_style(ButtonStyle* style, int16_t state, int16_t text_style) {
  if (!style || !valid_state(state)) return;
  put16(btn_state_bytes(style, state) + btn_state::text_style, text_style);
}

// The 1 tells the caller that the field really changed. A null field gives 0, the same as an equal
// value.
int16_t btn_set_short_if_changed(uint8_t* field, int16_t value) {
  if (!field || get16(field) == value) return 0;
  put16(field, value);
  return 1;
}

// --- Sounds, bounds, hits, tracking ------------------------------------------------------

void btn_set_sound_player(BtnSoundPlayer player) { st().player = player; }

// Silent when the style, its parts record or either of the two sound items is missing.
void btn_play_state_sound(ButtonRef ref, int16_t state) {
  if (!valid_state(state)) return;
  const int16_t file = btn_ref_file(ref), id = btn_ref_id(ref);
  ButtonStyle* style = btn_lock_style(file, id);
  if (!style) return;
  const int16_t source = btn_part_source(style, state, BTN_PART_SOUND);
  const uint16_t parts = btn_parts_record(style);
  const bool has_sound = btn_state_has_part(style, source, BTN_PART_SOUND) != 0;
  // What is needed later was copied out above, so the style is released before the sound's own
  // record is locked and the player runs; `style` must not be used below this line.
  btn_unlock_style(file, id, style, 0);
  if (!has_sound) return;
  RecordId record = 0;
  if (!existing_record(world_of(file), parts, &record)) return;
  const auto header_tag = static_cast<uint16_t>(kSoundHeaderBase + source);
  const auto data_tag = static_cast<uint16_t>(kSoundDataBase + source);
  uint16_t header_length = 0, data_length = 0;
  uint8_t* header = fg_lock_item(record, header_tag, &header_length);
  // The data is locked after the header succeeded, and each item is unlocked below just when its
  // own lock gave a pointer.
  uint8_t* data = header ? fg_lock_item(record, data_tag, &data_length) : nullptr;
  if (header && data) {
    BtnSoundPlayer player = st().player ? st().player : engine_player;
    // Both pointers are valid during this call alone, so a player has to copy whatever it wants to
    // keep.
    player(ref, state, header, header_length, data, data_length);
  }
  if (data) fg_unlock_item(record, data_tag, 0, data);
  if (header) fg_unlock_item(record, header_tag, 0, header);
}

// The reference names its file (0: the current piece), as in every lookup.
int16_t btn_get_state_bounds(int16_t, ButtonRef ref, int16_t state, win::RECT* out,
                             win::POINT* origin) {
  // On 0 neither output is written. Either may be null when the caller wants just the other.
  const int16_t in_file = btn_ref_file(ref);
  const int16_t id = btn_ref_id(ref);
  ButtonStyle* style = btn_lock_style(in_file, id);
  if (!style) return 0;
  ButtonParts parts;
  btn_get_state_parts(style, state, &parts, 1);
  const int16_t height = btn_height(style);
  // Kept in 32 bits until both edges are known: a top of 32760 with a height of 20 gives a bottom
  // of 32780, which is stored as 32767.
  const int32_t top = btn_strip_row_top(height, parts.row);
  if (out)
    *out = {
        .left = 0, .top = clamp16(top), .right = btn_width(style), .bottom = clamp16(top + height)};
  btn_graphic_origin(style, origin);
  btn_unlock_style(in_file, id, style, 0);
  return 1;
}

// The answer gets finer in steps: outside the rectangle is a miss, a built-in or non-custom style
// is hit anywhere inside, and a custom style is hit on its label or its drawn graphic.
int16_t btn_hit_test(win::POINT point, const win::RECT* rect, int16_t state, ButtonRef ref) {
  if (!rect) return 0;
  const int16_t file = btn_ref_file(ref), id = btn_ref_id(ref);
  const bool inside = win::PtInRect(rect, point) != 0;
  if (btn_is_builtin(file, id) || !inside) return inside ? 1 : 0;
  ButtonStyle* style = btn_lock_style(file, id);
  // Without a readable style the rectangle alone decides, so the button still reacts.
  if (!style) return 1;
  int16_t hit = 1;
  if (btn_style_is_custom(style)) {
    // From here on the point counts from the rectangle's corner, the same zero that
    // btn_graphic_origin shifts the parts to.
    const win::POINT p{.x = static_cast<int16_t>(point.x - rect->left),
                       .y = static_cast<int16_t>(point.y - rect->top)};
    ButtonParts parts;
    btn_get_state_parts(style, state, &parts, 1);
    win::POINT origin;
    btn_graphic_origin(style, &origin);
    const win::RECT label{.left = static_cast<int16_t>(parts.label.left + origin.x),
                          .top = static_cast<int16_t>(parts.label.top + origin.y),
                          .right = static_cast<int16_t>(parts.label.right + origin.x),
                          .bottom = static_cast<int16_t>(parts.label.bottom + origin.y)};
    hit = 0;
    // The label is tried first and hits over its whole area, whatever the graphic shows there. A
    // label without width is skipped.
    if (parts.has_label && parts.label.right > parts.label.left && win::PtInRect(&label, p)) {
      hit = 1;
    } else if (parts.has_graphic) {
      // Undoes the origin and the graphic's offset to get a point within the row. With p (20, 10),
      // origin (5, 0) and offset (3, 2), q is (12, 8).
      const win::POINT q{.x = static_cast<int16_t>(p.x - origin.x - parts.offset.x),
                         .y = static_cast<int16_t>(p.y - origin.y - parts.offset.y)};
      const int16_t width = btn_width(style), height = btn_height(style);
      // Only the row is drawn: the strip's other rows are not the button.
      const win::RECT row{.left = 0, .top = 0, .right = width, .bottom = height};
      const bool in_row = win::PtInRect(&row, q) != 0;
      if (in_row && (btn_flags(style) & BTN_STYLE_PIXEL_EXACT)) {
        const int16_t world = world_of(file);
        // In a custom style the kind field names the picture's record. If it cannot be locked, the
        // hit stays 0; otherwise the lock ends with this block.
        RecordLock picture(rm_make_id(world, static_cast<int16_t>(btn_kind_field(style))));
        if (picture) {
          win::RECT frame{};
          pig_get_frame(static_cast<uint16_t>(world), picture.get(), &frame);
          // Moves from the row to the picture's own coordinates: the frame's corner need not be 0,
          // and the state's row starts further down the strip.
          const win::POINT at{.x = static_cast<int16_t>(frame.left + q.x),
                              .y = clamp16(frame.top + btn_strip_row_top(height, parts.row) + q.y)};
          // Reaches one unit to each side of the point.
          const win::RECT probe{.left = static_cast<int16_t>(at.x - 1),
                                .top = static_cast<int16_t>(at.y - 1),
                                .right = static_cast<int16_t>(at.x + 1),
                                .bottom = static_cast<int16_t>(at.y + 1)};
          hit = pig_hit_test(static_cast<uint16_t>(world), picture.get(), at, &probe,
                             PigHitText::skip) == PIG_HIT
                    ? 1
                    : 0;
        }
      } else {
        hit = in_row ? 1 : 0;
      }
    }
  }
  // Every path after a successful lock comes through here; an early return added above would leave
  // the style locked.
  btn_unlock_style(file, id, style, 0);
  return hit;
}

// Returns 1 when the state changed and the button needs drawing again. The inside flag is updated
// in either case, so *flags can change although the result is 0.
int16_t btn_track_mouse(const win::RECT* rect, win::POINT point, uint16_t* flags, int16_t* state,
                        ButtonRef ref) {
  if (!rect || !flags || !state) return 0;
  // Tested against the state now on screen, before a new one is chosen, because a custom style's
  // shape can differ between states.
  const bool inside = btn_hit_test(point, rect, *state, ref) != 0;
  const bool checked = (*flags & BTN_TRACK_CHECKED) != 0;
  int16_t next = BTN_STATE_NORMAL;
  // Pressing goes before rollover. Dragging off a pressed button shows it normal again, and coming
  // back shows it pressed.
  if (*flags & BTN_TRACK_PRESSED) {
    next = inside ? BTN_STATE_PRESSED : BTN_STATE_NORMAL;
  } else if (*flags & BTN_TRACK_ROLLOVER) {
    next = inside ? BTN_STATE_OVER : BTN_STATE_NORMAL;
  }
  // Adding BTN_STATE_CHECKED moves to the checked twin, the same step that btn_part_source takes
  // back by subtracting.
  if (checked) next = static_cast<int16_t>(next + BTN_STATE_CHECKED);
  *flags = static_cast<uint16_t>(inside ? *flags | BTN_TRACK_INSIDE : *flags & ~BTN_TRACK_INSIDE);
  if (next == *state) return 0;
  *state = next;
  if (win::trace_on("button")) {
    win::trace("button", "state " + std::to_string(btn_ref_file(ref)) + ":" +
                             std::to_string(btn_ref_id(ref)) + " " + std::to_string(next));
  }
  // Reached on a change of state alone, so moving the mouse within a button does not repeat its
  // sound.
  if (*flags & BTN_TRACK_SOUNDS) btn_play_state_sound(ref, next);
  return 1;
}

// --- Byte order --------------------------------------------------------------------------

int16_t btn_swap_style_record(uint16_t tag, uint8_t* item, int32_t size, int16_t to_native) {
  if (!item) return ERR_NONE;
  if (tag == kHeaderItem) {
    if (size != kHeaderSize) return leave(kDamagedHeader);
    // The same reversal serves both directions. The direction matters just for reading the version
    // afterwards, which by then is little-endian when going to native and big-endian when going to
    // the file.
    reverse16(item);
    reverse16(item + 2);
    // Converted, an old version still reads as itself, for the old-data
    // alert when the piece opens.
    const uint16_t version = to_native ? le16_get(item) : be16_get(item);
    if (version != BTN_DATA_VERSION) msg_alert(kAlertDamaged, kDamagedHeader);
    return ERR_NONE;
  }
  if (!style_item(tag)) return ERR_NONE;
  // Checked before the first byte is touched, so a refused item is left wholly unconverted and the
  // state blocks below stay within the item.
  if (size != BTN_STYLE_SIZE) return leave(kDamagedStyleSize);
  // The flags byte is not in the list, as a single byte has no order to reverse.
  for (int32_t at : {btn_style::width, btn_style::height, btn_style::kind, btn_style::parts})
    reverse16(item + at);
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    uint8_t* s = btn_state_bytes(reinterpret_cast<ButtonStyle*>(item), state);
    // One 32-bit reversal both fixes the bytes and swaps the pair. Stored 00 0A 00 14, top 10 and
    // left 20, becomes 14 00 0A 00, which reads as left 20 and top 10.
    reverse32(s + btn_state::label);
    reverse32(s + btn_state::label + 4);
    reverse32(s + btn_state::offset);
    // The flags, row and alignment of a state are single bytes and stay as they are.
    reverse16(s + btn_state::text_style);
  }
  return ERR_NONE;
}

int16_t btn_swap_button_record(uint16_t kind, uint8_t* record, int32_t size) {
  // This kind passes at any size, because it is let through before the size check.
  if (!record || kind == kUnconvertedButtonKind) return ERR_NONE;
  // Unlike a style, a record of another size is refused: its layout is
  // unknown, and a part converted would give the engine fields in mixed
  // byte order, so the store reports the record as damaged.
  if (size != BTN_BUTTON_RECORD_SIZE)
    return swap_refused(nullptr, "a button record has the wrong size");
  reverse16(record + 2);
  reverse32(record + 84);
  // Entries are 10 bytes long. In the first, bytes 88 and 89 stay, 16-bit values at 90 and 92 are
  // reversed, and the 32-bit value at 94 ends the entry at byte 97.
  for (int32_t entry = 88; entry < BTN_BUTTON_RECORD_SIZE; entry += 10) {
    reverse16(record + entry + 2);
    reverse16(record + entry + 4);
    reverse32(record + entry + 6);
  }
  return ERR_NONE;
}
