// The piece kit: writes the stored formats the player reads, laid out field
// by field from their descriptions (never by calling the player's own
// writers), so the two check each other. Tests build their fixtures with it.
//
// What it knows so far: record files (the store header, directories of
// every version, stored and compressed records, either byte order), a
// sample record of every record kind whose byte order the core converts,
// whole pieces, built in code or read from a text description (the pieces
// of the scenario tests, tests/scenarios/), with calculations compiled by
// the player's compiler (piecekit_expr.h), learners' user-records files
// (user_records.h), text styles, fonts and font maps (styles.h), stored
// texts (text.h), stored cursors and button styles, Display and Erase icons
// with the engine's saved display state (displays.h), Interaction icons
// with their responses and Wait icons (interactions.h), Decisions with their
// branching kind, stored file references (filerefs.h), and icon libraries
// with the links of a piece's icons to them (libraries.h).
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pk {

using Bytes = std::vector<uint8_t>;

enum class Order { little, big };

// A record's bytes built field by field in one byte order.
class Fields {
 public:
  explicit Fields(Order order) : order_(order) {}

  Fields& u8(uint8_t v);
  Fields& w(uint16_t v);
  Fields& l(uint32_t v);
  Fields& real(double v);
  Fields& raw(const Bytes& bytes);
  Fields& zeros(size_t n);
  // One word (or long) of bit fields {width, value}, first field first: on
  // this platform the first field holds the lowest bits, on the other the
  // highest.
  Fields& bits16(std::initializer_list<std::pair<int, uint32_t>> fields);
  Fields& bits32(std::initializer_list<std::pair<int, uint32_t>> fields);
  // An item {tag, length, data, pad byte to even}; end_items writes tag 0.
  Fields& item(uint16_t tag, const Bytes& data);
  Fields& end_items() { return w(0); }
  // Pads with zeros up to the offset.
  Fields& pad_to(size_t offset);

  void put_w(size_t at, uint16_t v);
  void put_l(size_t at, uint32_t v);
  size_t size() const { return bytes_.size(); }
  Order order() const { return order_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Order order_;
  Bytes bytes_;
};

// A sample record of the kind (the same contents in either order); empty
// for a kind the kit has none of.
Bytes sample_record(int16_t kind, Order order);
// The kinds that have samples: every kind the core converts itself, the
// kinds whose converters the display registers, plus kinds that are stored
// unconverted.
std::vector<int16_t> sample_kinds();
// Kinds converted only once the display registered its converters
// (txtstyle_register_swap, fontmap_register_swap): text-style tables and
// records with font-map items.
inline constexpr bool display_converts(int16_t kind) { return kind == 25 || kind == 40; }
// The node count that the per-node samples (kinds 3 and 4) hold, and that
// the sample of kind 1 (a world header) gives in its word 0.
inline constexpr int kSampleNodes = 3;

// One record of a file. `data` is in the file's order.
struct Record {
  int16_t number = 0;
  int16_t type = -1;
  Bytes data;
  bool compress = false;  // a zlib stream (method 2) in place of the bytes
};

struct FileOptions {
  int version = 5;                    // 2 to 5
  Order order = Order::little;        // of the header, the directory and the data
  Bytes owner_header;                 // the owner's bytes before the store (the data offset)
  bool indexed = false;               // entry i describes record i + 1
  int32_t spare_entries = 0;          // directory room beyond the entries
  uint16_t type_swap_flags = 0x4001;  // written for typed records
};

// Where things landed in a written file.
struct Layout {
  Bytes bytes;
  int32_t header_at = 0;  // the store header (the data offset)
  int32_t dir_at = 0;
  int32_t dir_entry_size = 30;
  std::vector<int32_t> record_at;    // in the order given
  std::vector<int32_t> stored_size;  // in the order given
};

// A record file with the records (sorted by number in the directory; data
// in the order given, each right after the previous).
Layout write_record_file(const FileOptions& options, const std::vector<Record>& records);
// Writes bytes to a host file; false on failure.
bool save(const std::string& path, const Bytes& bytes);
// A zlib stream of the bytes at the default level.
Bytes deflate_bytes(const Bytes& bytes);

}  // namespace pk

namespace pk {

// --- Whole pieces -------------------------------------------------------------------------

// The world header (record 1): 606 little-endian words after conversion.
// The fields the kit fills, by byte offset; each names a table by its
// record number, 0 for none.
namespace world_header {
inline constexpr int size = 1212;
inline constexpr int node_count = 0;    // nodes 1 .. count - 1
inline constexpr int titles = 4;        // the title pool
inline constexpr int index = 8;         // the index table, 4 bytes a node
inline constexpr int texts2 = 18;       // the second text block (indexed texts)
inline constexpr int text_styles = 50;  // the text-style table
inline constexpr int hashes = 56;       // the title-hash table, one word a node
inline constexpr int charmap = 74;      // the character maps (items 200, 201), the font map
inline constexpr int translation_a = 76;
inline constexpr int title_translation = 78;
inline constexpr int pages = 188;     // one descriptor a page, from page 0
inline constexpr int page_size = 8;   // node page, group page, 4 more bytes
inline constexpr int group_page = 2;  // within a descriptor
}  // namespace world_header

// The record kinds of a piece's tables (the kind selects the byte-order
// converter).
namespace kind {
inline constexpr int16_t stored = 0;  // text pools, kept as they are
inline constexpr int16_t world_header = 1;
inline constexpr int16_t index_table = 4;
inline constexpr int16_t text_styles = 25;
inline constexpr int16_t field_group = 17;  // the character maps' items (40 with a font map)
inline constexpr int16_t hashes = 34;
inline constexpr int16_t node_page = 36;
inline constexpr int16_t group_page = 37;
inline constexpr int16_t id_set = 41;  // a count, then that many node numbers
}  // namespace kind

// The size of the common part add_icon gives: room for every common byte
// the engine reads.
inline constexpr size_t kCommonSize = 32;

// The layout of every piece: node 1 is the root (a Map), nodes 2-6 are the
// system's own and absent, the author's icons start at node 7.
inline constexpr int16_t kRootNode = 1, kFirstUserNode = 7;

// Icon::flags: the type word's flag bits (computed attributes 1 and 9).
// Bit 4 says the icon has a calculation (item kCalcItem).
inline constexpr uint8_t kTypeBit4 = 0x01, kTypeBit5 = 0x02;

// Property items of the engine: the icon's calculation (a script) and a
// Wait icon's duration in seconds (an expression), both compiled blocks.
inline constexpr uint16_t kCalcItem = 1001, kWaitTimeItem = 1007;
// Common byte 0 of a Wait icon: show the countdown, a Continue button, a key
// ends the wait, a click ends it.
inline constexpr uint8_t kWaitCountdown = 0x10, kWaitButton = 0x20, kWaitKey = 0x40,
                         kWaitClick = 0x80;
// Common byte 0 of the root: the piece keeps the learner's records and
// resumes where the last session left off.
inline constexpr uint8_t kRootResume = 0x08;
// Common byte 0 bits 3-4 of a Decision: its branching kind (0 sequential,
// 1 random among the untaken paths, 2 random among all, 3 calculated), read
// with code 512 and bit spec 0x318.
inline constexpr uint8_t kBranchingMask = 0x18, kBranchingShift = 3;

// An expression item kept as its source until compile_expressions
// (piecekit_expr.h) puts the compiled block into the icon's property items.
struct Expression {
  uint16_t tag = 0;         // 1000..2999
  std::string source;       // lines end in CR
  bool statements = false;  // a script of statements (a calculation), else one expression
  int line = 0;             // of a description, for its errors; 0 when built in code
};

// One icon of a piece. The class and common parts are stored as given in
// either order (the node-page converter turns only the first ten bytes);
// property data is given in the file's order.
struct Icon {
  int16_t number = 0;
  int16_t type = 0;
  int16_t cls = 0;
  int16_t parent = 0, next = 0, child = 0;
  uint8_t flags = 0;  // kTypeBit4 | kTypeBit5
  std::string title;  // in the piece's character set; empty: none
  Bytes class_part;   // padded with zeros to the class's size
  Bytes common;       // the common part
  std::vector<std::pair<uint16_t, Bytes>> props;
  std::string indexed_text;  // its text in the second text block
  bool index_flag = false;   // bit 0 of its index-table value
  // Not compiled yet: write_piece refuses an icon that still has any.
  std::vector<Expression> expressions;
};

struct Piece {
  Order order = Order::little;
  std::string tag = "PCRS";
  int32_t level = -7;
  int32_t writer = 22;
  int16_t node_count = 0;                    // word 0 of the world header: nodes 1 .. count - 1
  int32_t header_size = world_header::size;  // the record, cut shorter to test
  std::vector<Icon> icons;
  std::vector<uint16_t> title_translation;  // nodes whose titles are the other platform's
  bool translation_a = false;               // an empty list A
  Bytes charmap[2];                         // items 200 and 201 (256 bytes each), or none
  Bytes program;                            // a program file the piece is appended to
  bool index_table = false;                 // the index table and the second text block
  bool title_hashes = false;                // the title-hash table, one word a node
  std::vector<Record> extra;                // further records, numbered from 100
  // The text-style table (kind 25) in the file's order; empty: the kit's
  // own (styles 1 and 2, tools/piecekit/styles.h); none with no_text_styles.
  Bytes text_styles;
  bool no_text_styles = false;
  // Font-map items (styles.h font_map_items) in the file's order: the
  // character maps' record holds them before items 200 and 201 and is then
  // of kind 40.
  std::vector<std::pair<uint16_t, Bytes>> font_map;
  // World-header words {byte offset, value} set after the layout, to damage
  // it; and whether record 1 is written at all.
  std::vector<std::pair<int, uint16_t>> header_words;
  bool header_record = true;
};

// The title hash of an ASCII title, as the description gives it.
uint16_t title_hash(const std::string& title);
// The size of a class part by class 0..15.
int class_part_size(int cls);
// The 16-byte piece header in the piece's order.
Bytes piece_header(const Piece& piece);
// A program file: a 64-byte "MZ" header followed by `body`.
Bytes mz_program(const Bytes& body);
// The whole file (the program first when one is given, its "MZ" header then
// naming the piece's offset). Throws std::logic_error for an icon whose
// expressions were not compiled.
Bytes write_piece(const Piece& piece);
// Adds an icon with an empty common part of kCommonSize bytes; the reference stays
// good until the next icon is added.
Icon& add_icon(Piece& piece, int16_t number, int16_t type, int16_t parent, int16_t next,
               int16_t child = 0, const std::string& title = "");
// Adds a line to the icon's calculation (item kCalcItem, type-word bit 4).
void add_calc_line(Icon& icon, const std::string& line);
// Sets a Wait icon's duration: an expression of seconds, such as "2.5".
void set_wait_time(Icon& icon, const std::string& seconds);
// A program file to append a piece to: its "MZ" header and 200 bytes of code.
Bytes stand_in_program();
// Builds a property's data in the piece's order.
Bytes prop_long(Order order, uint32_t v);
Bytes prop_longs(Order order, std::initializer_list<uint32_t> values);
Bytes prop_text(const std::string& text);  // with its NUL
// A path along which the engine moves an object (property item kPathItem):
// 32-byte point records in the piece's order, each field in its own width
// and a position as one long (the other platform keeps it as the pair y, x),
// then `tail` zero bytes that make no record.
inline constexpr uint16_t kPathItem = 15;
struct PathRecord {
  int16_t x = 0, y = 0;
  int16_t smooth = 0, straight = 0;
  int32_t tangent = 0, chord = 0;
  int16_t centre_x = 0, centre_y = 0, radius = 0;
  int32_t start = 0, sweep = 0;
  uint16_t length = 0;
};
Bytes path_records(Order order, const std::vector<PathRecord>& records, size_t tail = 0);

// --- Colours ------------------------------------------------------------------------------

// Properties of the root icon: the background colour and the video overlay's
// key colour (RGB values, red in the low byte, a long in the piece's order),
// and the palette (a LOGPALETTE: version 0x300 and the entry count as words
// in the piece's order, then red, green, blue and flags a byte an entry).
inline constexpr uint16_t kBackgroundItem = 26, kOverlayKeyItem = 31, kPaletteItem = 36;
// Common bytes of the root: byte 10 bit 4, the background is the window
// colour; byte 1 bit 5, the piece gives up the static colours.
inline constexpr size_t kRootWindowColorByte = 10, kRootNoStaticByte = 1;
inline constexpr uint8_t kRootWindowColorBit = 0x10, kRootNoStaticBit = 0x20;
// The presentation window the root asks for: common byte 0 bit 1 the title
// bar, bit 2 the menu bar, bits 4-7 the screen-size code; byte 1 bit 6 a
// menu bar a pixel taller under the new look; byte 8 bit 7 centred on the
// screen; byte 10 bit 2 the new look's window metrics forced. Property 21
// (kOriginItem) holds the stored origin and size, signed words x, y, width,
// height as the player reads them: two longs in the piece's order, y and
// height in their high words.
inline constexpr uint16_t kOriginItem = 21;
struct WindowSettings {
  int code = 0;  // 0..15
  bool title_bar = false, menu_bar = false, tall_menu = false, centre = false;
  bool new_metrics = false;
  std::optional<std::array<int16_t, 4>> origin;  // x, y, width, height
};
// Sets the root's bits and, with an origin, its item 21 (replacing one there).
void set_window_settings(Order order, Icon& root, const WindowSettings& settings);
struct PaletteColor {
  uint8_t r = 0, g = 0, b = 0;
};
// The RGB value (red in the low byte) of a colour written 0xRRGGBB.
uint32_t rgb_value(uint32_t rrggbb);
// A palette item of the colours; `count` in place of their number makes a
// damaged one.
Bytes palette_item(Order order, const std::vector<PaletteColor>& colors,
                   std::optional<uint16_t> count = std::nullopt);
// The kit's palettes: 16 greys, 17 apart from black to white; 256 colours
// from blue to orange, entry i being (i, i / 2, 255 - i). Empty for other
// sizes.
std::vector<PaletteColor> kit_palette(int entries);

// --- Pieces described as text ------------------------------------------------------------
//
// A piece for a scenario or a test, one statement a line (piecekit piece
// OUT --from FILE). Words are separated by blanks; `#` outside quotes starts
// a comment; a text is in double quotes, with \" \\ and \xHH (one byte of
// the piece's character set) inside. Numbers are decimal or 0x hex; HEX is
// pairs of hex digits, in one word or several ("0A 00 28" or "0A0028").
//
// Icons form a tree by indentation (spaces): the icon lines indented under an
// icon are its children in flowline order, and the kit links them (parent,
// first child, next sibling). Icons at the left margin have no parent and
// no next; node 1 is the root, a Map, and the author's icons start at node 7
// under it. The other lines indented under an icon describe it. The icons
// are stored by number whatever the order of lines.
//
//   icon NUMBER TYPE ["TITLE"]   TYPE: Display, Motion, Erase, Interaction,
//                                Decision, Map, Wait, Calc, Movie, Sound,
//                                Video, Framework, Navigate, Sprite (any
//                                case), or a number 0 to 15 (0: no icon)
//   under an icon:
//     class N [HEX]              its class and class part (zeros to the size)
//     common HEX                 the first bytes of its common part (kCommonSize
//                                zero bytes, or as many as given)
//     prop TAG text "TEXT"       a property item: a text and its NUL,
//     prop TAG word N...         16-bit or
//     prop TAG long N...         32-bit values in the piece's order,
//     prop TAG hex HEX           or bytes as they are
//     type-bit 4|5               a flag bit of its type word
//     indexed-text "TEXT"        its text in the second text block
//     index-flag                 bit 0 of its index-table value
//     parent|next|child N        a link other than the tree's (damage)
//     list 3|4                   a Framework list: the icons indented under
//                                it are its members, the first one named in
//                                common bytes 0-1 (list 3) or 2-3 (list 4)
//     calc "LINE"                a line of its calculation (item 1001, one
//                                line a statement, type-word bit 4 set)
//     expression TAG "TEXT"      an expression item (1000..2999)
//     wait SECONDS|"TEXT"        a Wait icon's duration (item 1007): seconds
//                                such as 2 or 0.5, or an expression
//     wait-options WORD...       a Wait icon's common byte 0: countdown,
//                                button (Continue), key, click (ends it)
//     branching KIND             a Decision's branching (common byte 0 bits
//                                3-4): sequential, random-untaken,
//                                random-all, calculated; its paths are the
//                                icons indented under it
//   Display icons (tools/piecekit/displays.h):
//     display-options WORD...    erase-previous, opaque, no-auto-erase,
//                                builder-option (common byte 3), on-top
//                                (byte 6 bit 2: computed attribute 10, also
//                                of a Sprite icon)
//     transition N               its transition 0-255 (common byte 2; of an
//                                Erase icon common byte 0)
//     layer N|"EXPR"             the layer (expression item 1044)
//     position X|"EXPR" Y|"EXPR" the position (expression items 1025, 1026)
//     positioning N              the positioning kind 0-15 (byte 6 bits 4-7)
//     offset X Y                 the offset (item 5)
//     relative NODE KIND X Y     the place by another engine object (item 12)
//     picture LEFT TOP RIGHT BOTTOM
//                                its picture (a record of kind 52 named by
//                                common bytes 4-5), bounds and frame as
//                                given; the lines indented under it draw:
//       fill on|off, outline on|off, fill-color 0xRRGGBB,
//       outline-color 0xRRGGBB, pen-size W H, rect L T R B, oval L T R B,
//       round-rect L T R B W H, line X1 Y1 X2 Y2, polygon X Y X Y X Y...,
//       bitmap NUMBER X Y        the whole DIB of a dib line at X, Y (with its
//                                mask when it has one), after a colour
//                                table of its colours for up to 8 bits
//       text L T R B [style N] "TEXT"
//                                a stored text in one style (plain_text);
//                                {EXPR} in it is an embedded expression
//                                (add_embedded) over the braces' characters
//   Erase icons:
//     erase-kind listed|all-but-listed|everything
//     erase-options update-screen
//     erase-object NODE KIND     an entry of its list (item 11), in order
//   Interaction icons (tools/piecekit/interactions.h):
//     interaction-options WORD...  on-top (computed attribute 10),
//                                whole-transition, whole-erase-transition,
//                                pause (when every response is perpetual),
//                                continue-button (common byte 8);
//                                auto-judge, ignore-empty, erase-entry, marker
//                                (the entry field's, byte 7)
//     transition N, erase-transition N   common bytes 2 and 6
//     positioning N              the positioning kind 0-15 (byte 7 bits 4-7)
//     erase-interaction on-match|on-match-too|on-exit|never   byte 8 bits 4-5
//     entry-field L T R B        the text-entry field's rectangle (item 13)
//     entry-style N              a text of style N whose style it types in (17)
//     action-keys "KEYS"         its action keys (item 10, a key list)
//     entry-maximum N|"EXPR"     its maximum length (expression 1006)
//     entry-place L T W H        expressions 1036-1039: each N, "EXPR" or -
//   responses (icons under an Interaction icon, usually Maps; the title
//   holds a text entry's patterns, a keypress's keys, a menu item, a label):
//     response CLASS [OPTION...] CLASS: text-entry, hot-spot, target-area,
//                                pulldown, keypress, button, conditional,
//                                time-limit, tries-limit, hot-object, event,
//                                or (damage) a class 0, 1, 13-15 without
//                                options. Options of all: perpetual, correct,
//                                wrong, try-again, exit, continue, return,
//                                erase-0..erase-3; of text-entry: match-any,
//                                keep-words, any-order, extra-words, blanks,
//                                punctuation, any-case; hot-spot: mark;
//                                hot-spot and hot-object: rollover, highlight,
//                                double-click; target-area: any-object, leave,
//                                put-back, snap; button: default; conditional:
//                                while-true, becomes-true; time-limit: pause,
//                                restart, restart-unless-run-out,
//                                restart-each-try, show-clock; event:
//                                suspend-events
//     active-if N|"EXPR"         expression 1008
//     area L T R B               hot-spot, target-area, button (class bytes 1-8)
//     area-expressions L T W H   1040-1043, each N, "EXPR" or -
//     cursor N                   hot-spot, button, hot-object (class bytes 9-10)
//     keys "KEYS"                hot-spot, pulldown, button, hot-object (item 10)
//     words-needed N|"EXPR"      text-entry (1035)
//     condition N|"EXPR"         conditional (1011)
//     limit N|"EXPR"             time-limit seconds (1009), tries-limit (1010)
//     clock X Y                  time-limit and Wait icons: the clock (item 7)
//     object NODE KIND           hot-object (item 30), target-area (item 39)
//     object-tail N              hot-object: 1-3 bytes after the entries
//   Calculations and expressions are compiled by compile_expressions
//   (piecekit_expr.h) against the piece's variables, in the piece's order; a
//   damaged one is given as raw bytes (prop TAG hex, type-bit 4).
//   at the left margin, for the piece:
//     order little|big           the byte order (little when not given)
//     nodes N                    the node count (the highest icon + 1)
//     appended                   the piece follows a program file ("MZ")
//     title-translation N...     nodes whose titles are the other platform's
//     translation-a              an empty translation list A
//     charmap 200|201 [XX=YY...] a character map item: identity, byte XX
//                                mapped to YY (hex)
//     index-table                the index table and the second text block
//     title-hashes               the title-hash table
//     resume                     the root's resume setting (common byte 0
//                                bit 3): records are kept and resumed
//     variable ID "NAME" [VALUE] a user variable (ids 1-8192) with its
//                                initial value: a number or a text of up to
//                                7 characters in quotes
//     tag TEXT, writer N, level N   the piece header (PCRS, 22, -7)
//   the root's colours (icon 1 must be described):
//     background 0xRRGGBB        its background colour (property 26)
//     overlay-key 0xRRGGBB       its video overlay's key colour (property 31)
//     window-background          its background is the window colour
//                                (common byte 10 bit 4)
//     palette 16|256|damaged     its palette (property 36): the kit's 16 greys or
//                                256 colours (kit_palette), or the 16 greys
//                                under a count of 256 that runs past the item
//     no-static-colors           it gives up the static colours (common byte 1
//                                bit 5)
//   the root's presentation window (icon 1 must be described):
//     window CODE [title-bar] [menu-bar] [tall-menu] [centre] [new-metrics]
//            [at X Y WIDTH HEIGHT]
//                                its screen-size code (0-15) and settings,
//                                the stored origin and size (property 21)
//                                with at (WindowSettings); tall-menu is also
//                                the menu bar's keep-size option (code 513,
//                                bit spec 0x640)
//   damage:
//     header-size N              the world header's record cut to N bytes
//     header-word OFFSET VALUE   a world-header word set after the layout
//     no-header                  no world header record at all
//     record NUMBER KIND HEX     a further record, bytes in the file's order
//   text styles and fonts (tools/piecekit/styles.h):
//     style N [font "NAME" SIZE [mac]] [bold] [italic] [underline]
//                                a style of the table (1 and 2 replace the
//                                kit's); a font defines name and size: a
//                                Windows font measured at SIZE points, or
//                                with mac a Macintosh name and Macintosh
//                                metrics of SIZE (height 0, sized through
//                                the font map)
//     no-text-styles             no text-style table at all
//     font-map mac|win "SOURCE"|_Default_ => "TARGET" [none] [A=>B...]
//                                a mapping of the piece's stored font map
//                                from that platform: characters not
//                                translated with none, size A to size B
//   pictures:
//     dib NUMBER BITS WIDTH HEIGHT [rle] [mask]
//                                a record of kind 53 (tools/piecekit/dib.h): a
//                                DIB of 1, 4, 8, 16, 24 or 32 bits in the kit's
//                                pattern (dib_pattern), rows top down for a
//                                HEIGHT below 0; rle: RLE8 or RLE4 (8 or 4
//                                bits, bottom up); mask: a 1-bit mask DIB of
//                                the same size in the record after it
//   icon libraries (tools/piecekit/libraries.h; written only when used):
//     library-file               the file is an icon library: the kind tag
//                                PLIB (a later tag statement replaces it),
//                                the index table and second text block; icon
//                                2, described, heads the library icons
//     library N [WORD...]        library number N of the piece's list (the
//                                numbers below it not given are entries not
//                                in use): internal (the piece itself), flags
//                                N (byte 0, default 1: in use), refs N (the
//                                stored count); its references: windows "P",
//                                pair "A" "B", mac "P", mac-name VOLUME
//                                PARENT "NAME", url "U", foreign HEX; or in
//                                place of them old "P0" "P1" "P2" (the older
//                                form), list HEX, or damaged length-past-rest
//                                |huge-count|mac-name-without-nul|index-
//                                beyond-kinds|pair-inner-length|short-old-
//                                form (filerefs.h ListDamage)
//     link K LIBRARY NODE TYPE ["NAME"]
//                                link K of the link record (those below it
//                                not given are not in use): the library's
//                                number, the library icon's node and type,
//                                the name it is matched by
//     match-by-text              the root matches links by their names (common
//                                byte 1 bit 4; icon 1 must be described)
//     link-count N, library-count N   damage: the headers' counts
//     library-cut N              damage: bytes cut off the library list's end
//     link-header N              damage: word 0 of the link record's header
//     no-link-record, no-link-names, no-library-list   damage: left out
//   under a Display, Interaction, Calc, Movie or Sound icon:
//     library-link K             its link index (common bytes 0-1)
//
// tools/piecekit/sample_piece.txt describes the sample piece this way.
struct DescriptionError {
  int line = 0;  // 1 for the first line; 0 for the description as a whole
  std::string message;
};
// The piece of a description, or nothing with the error. `order`, when
// given, replaces the description's byte order.
std::optional<Piece> read_description(const std::string& text, std::optional<Order> order,
                                      DescriptionError* error);
// The icon type of a name (Display .. Sprite, in any case), or 0.
int16_t icon_type_of(const std::string& name);

// The sample piece: icons of every type under the top icon, responses,
// paths of a Decision, the three lists of a Framework, titles (one in the
// Macintosh character set), property groups and character maps. `title` is
// the root icon's window title (property 20).
Piece sample_piece(Order order, const std::string& title = "Sample Piece");

// --- Variables ------------------------------------------------------------------------------

// A user variable of a piece (ids 1-8192): its name ("%" marks a deleted
// one) and its stored initial value, 16 bytes in the piece's order (empty:
// none).
struct Variable {
  uint16_t id = 0;
  std::string name;
  Bytes initial;
};
// Adds the names (a field group, named by world-header word 20), the
// initial values (a field group, word 24) and the same values in id order
// (word 60, what the current piece reads) as further records of the piece.
void add_variables(Piece& piece, const std::vector<Variable>& variables);
// Stored values: an integer; a text of up to 7 characters held in the value,
// of value type 0 (a string), 19 (an expression) or 20 (a symbol's name),
// marked as written on the other platform when `foreign`.
Bytes stored_integer(Order order, int32_t value);
Bytes stored_text(Order order, const std::string& text, uint8_t type = 0, bool foreign = false);

// --- Stored cursors -------------------------------------------------------------------------

// A cursor stored in a piece: an item of the element group that world-header
// word 48 names, tagged with the cursor number: a leading word, the hot spot
// x and y, width, height, a spare word, then the AND and the XOR plane (rows
// of width / 8 bytes, top row first).
struct StoredCursor {
  uint16_t number = 0;
  int16_t hot_x = 0, hot_y = 0, width = 0, height = 0;
  Bytes and_plane, xor_plane;
  size_t cut = 0;  // bytes cut off the item's end, to damage it
};
// The kit's cursor of size x size pixels (a multiple of 8): a frame drawn
// black on a transparent ground with a white cross inside and one inverting
// pixel at (1, 1), the hot spot at the centre.
StoredCursor kit_cursor(uint16_t number, int size);
// Adds the group (of kind 10, an item chain converted no further than the
// items' headers) as a further record of the piece, named by word 48. The
// player reads cursors little-endian: a big-endian piece throws.
void add_cursors(Piece& piece, const std::vector<StoredCursor>& cursors);

// --- Stored button styles -----------------------------------------------------------------

// A piece's own button styles: an item group of kind 31 named by world-header
// word 52, whose item 1 is the header {version, a second word} and whose item
// n (n > 51) is the 154-byte style of id n; the record tested with it, an
// item group of kind 33 (word 54) holding 168-byte button records; each
// style's parts record, an item group holding the state sounds (item
// state + 1 the sound header, state + 8 the sound data); and root property
// 59, the piece's default style {style id, file} as two words.
namespace kind {
inline constexpr int16_t button_styles = 31;
inline constexpr int16_t buttons = 33;
// An item chain converted no further than the items' headers.
inline constexpr int16_t button_parts = 10;
}  // namespace kind
inline constexpr int kButtonStylesWord = 52, kButtonsWord = 54;
inline constexpr uint16_t kDefaultButtonItem = 59;
inline constexpr uint16_t kFirstStoredButton = 52;  // ids below are the player's own
inline constexpr size_t kButtonStyleSize = 154, kButtonStateSize = 18, kButtonRecordSize = 168;
inline constexpr uint16_t kButtonDataVersion = 6;
// Style flags (byte 0).
inline constexpr uint8_t kButtonCustom = 0x01, kButtonStandard = 0x02, kButtonGlyph = 0x04,
                         kButtonLabelMoves = 0x08, kButtonCheckType = 0x10, kButtonBoxLeft = 0x20,
                         kButtonPixelExact = 0x40, kButtonToggles = 0x80;
// Part flags of a state (its byte 0).
inline constexpr uint8_t kGraphicBorrowed = 0x01, kGraphicOwn = 0x02, kSoundBorrowed = 0x04,
                         kSoundOwn = 0x08, kLabelBorrowed = 0x10, kLabelOwn = 0x20;

// One of a style's eight states, 18 bytes: part flags, graphic row, label
// alignment, a spare byte, the label rectangle, the graphic offset and the
// label's text style. In the other order the rectangle is stored top, left,
// bottom, right and the offset y, x.
struct ButtonStateEntry {
  uint8_t parts = 0;
  uint8_t row = 0;
  uint8_t alignment = 0;  // 0 centred, 1 left, 2 right
  uint8_t spare = 0;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  int16_t x = 0, y = 0;
  uint16_t text_style = 0;
};
// A state's sound: the two items of the style's parts record.
struct StateSound {
  Bytes header, data;
};
struct StoredButtonStyle {
  uint16_t id = kFirstStoredButton;
  uint8_t flags = 0, spare = 0;
  int16_t width = 0, height = 0;
  // The standard kind (1-12), the strip picture's record (custom) or the
  // glyph bitmap's id.
  uint16_t kind = 0;
  // The parts record; 0 gives the one add_button_styles makes when the
  // style has sounds (none otherwise).
  uint16_t parts = 0;
  std::array<ButtonStateEntry, 8> states{};
  std::array<std::optional<StateSound>, 8> sounds{};
  size_t size = kButtonStyleSize;  // damage: the item cut or padded to it
};
// A 168-byte button record: 2 bytes, a word, 80 bytes, a long, then eight
// entries {2 bytes, two words, a long}. The player converts them only.
struct StoredButtonRecord {
  uint16_t tag = 2;
  std::array<uint8_t, 2> head{};
  uint16_t word = 0;
  Bytes body;  // 80 bytes (zeros past what is given)
  uint32_t value = 0;
  struct Entry {
    std::array<uint8_t, 2> head{};
    uint16_t a = 0, b = 0;
    uint32_t value = 0;
  };
  std::array<Entry, 8> entries{};
  size_t size = kButtonRecordSize;  // damage
};
struct ButtonStyles {
  std::vector<StoredButtonStyle> styles;
  // Item 1: {version, word} in `header_size` bytes (2: only the version,
  // the old form; 0: no item 1; others cut or pad the four bytes).
  uint16_t version = kButtonDataVersion, header_word = 0;
  size_t header_size = 4;
  std::vector<StoredButtonRecord> records;  // the kind-33 record's items
  bool record_33 = true;                    // the kind-33 record at all
  // Root property 59, {id, file}; the root (icon 1) must be in the piece.
  std::optional<std::pair<int16_t, int16_t>> default_style;
};
// The style's 154 bytes (cut or padded to its `size`), in the order.
Bytes button_style_item(Order order, const StoredButtonStyle& style);
Bytes button_record_item(Order order, const StoredButtonRecord& record);
// The item group of kind 31 (the header, then the styles by id, each with
// the parts record number it will have: `parts` as given).
Bytes button_styles_group(Order order, const ButtonStyles& styles);
// Adds the records (the parts records first, then the styles' group and the
// kind-33 record, numbered after the piece's further records), sets words 52
// and 54, and the root's property 59 when given. Answers the styles' record.
int16_t add_button_styles(Piece& piece, ButtonStyles styles);
// The top of row k of a custom style's strip: k rows of `height` and one
// pixel more for k > 0.
inline constexpr int32_t button_row_top(int16_t height, int16_t row) {
  return int32_t{height} * row + (row > 0 ? 1 : 0);
}
// The kit's strip picture (kind 52) of `rows` rows of width x height: no
// ground, row k a black bar (framed and filled) of its own place and size,
// 2 + 3k pixels from the left, 3 + k wide, from 2 + k down to height - 2 -
// k / 2, so rows differ in both directions. Its bounds start at (0, 0).
Bytes kit_button_strip(Order order, int16_t width, int16_t height, int16_t rows);
// The rectangle (left, top, right, bottom) of row k's bar within its row.
std::array<int16_t, 4> kit_strip_bar(int16_t height, int16_t row);
// Adds a picture record (kind 52) to the piece: its number.
int16_t add_picture_record(Piece& piece, const Bytes& picture);
// A custom style of the strip: every state with an own graphic shows row
// `rows[state]` (-1: borrowed), labels none.
StoredButtonStyle custom_button_style(uint16_t id, uint16_t strip, int16_t width, int16_t height,
                                      const std::array<int, 8>& rows,
                                      uint8_t flags = kButtonCustom | kButtonPixelExact);

}  // namespace pk
