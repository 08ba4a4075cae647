// Pieces described as text: the format is in piecekit.h.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <set>
#include <type_traits>
#include <variant>

#include "tools/piecekit/dib.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/interactions.h"
#include "tools/piecekit/libraries.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"
#include "tools/piecekit/styles.h"
#include "tools/piecekit/text.h"

namespace pk {

namespace {

// The position in this table gives the type number: icon_type_of returns the index plus one, so
// Display is 1, Erase 3 and Sprite 14. Reordering the names would change the numbers that
// descriptions produce. Types 0 and 15 have no name and can be written just as digits.
constexpr const char* kTypeNames[] = {"Display", "Motion",    "Erase",    "Interaction", "Decision",
                                      "Map",     "Wait",      "Calc",     "Movie",       "Sound",
                                      "Video",   "Framework", "Navigate", "Sprite"};
constexpr int kTypes = 16;        // the type word's four bits
constexpr int kClasses = 16;      // likewise the class
// Node numbers are parsed into int16_t fields, so this is also the highest number that stays
// positive there.
constexpr int kMaxNode = 0x7FFF;  // page 127, slot 255
// charmap_line accepts this item and the next one and subtracts this base, so items 200 and 201
// fill slots 0 and 1 of the piece's charmap array.
constexpr uint16_t kCharmapItem = 200;
// The lines of Interaction icons and of responses.
const std::set<std::string> kInteractionWords = {
    "interaction-options", "erase-transition", "erase-interaction", "entry-field",
    "entry-style",         "action-keys",      "entry-maximum",     "entry-place"};
// clock is left out on purpose of this set, since it can belong to a Wait icon as well as to a
// response. interaction_line and response_line test for it by name, and is_icon_attribute adds it
// separately.
const std::set<std::string> kResponseWords = {
    "response",     "active-if", "area",  "area-expressions", "cursor",     "keys",
    "words-needed", "condition", "limit", "object",           "object-tail"};

// The quoted mark keeps a text apart from a bare word with the same characters: 5 is a number
// while "5" is a text, and number() refuses the second. A bare word has at least one character,
// but a quoted one may be empty.
struct Token {
  std::string text;
  bool quoted = false;
};

// The lists of an icon: its children, then the two further lists of a
// Framework (named in common bytes 0-1 and 2-3).
enum class List { children, list3, list4 };
// Sizes Node::lists, which is indexed by the value of a List enumerator, so it has to grow
// together with that enum.
constexpr int kLists = 3;

// text and hex are complete bytes as soon as the line is read. word and long_ depend on the byte
// order, so their numbers wait in Prop::values until prop_bytes lays them out.
enum class PropForm { text, word, long_, hex };

// One property of an icon. The form decides which of the two containers is filled: values for word
// and long_, bytes for text and hex.
struct Prop {
  uint16_t tag = 0;
  PropForm form = PropForm::hex;
  // Wide enough to hold both the signed and the unsigned reading of a long, from INT32_MIN to
  // UINT32_MAX. The cast to 16 or 32 bits comes later, in prop_bytes.
  std::vector<int64_t> values;
  Bytes bytes;
};

// A drawing of a picture described under an icon: made once the byte order
// is known.
enum class Draw {
  fill,
  outline,
  fill_color,
  outline_color,
  pen_size,
  rect,
  oval,
  round_rect,
  line,
  polygon,
  bitmap,
  text
};
// One line under picture, already checked, so that build_picture can index n without testing its
// size. What n holds depends on draw: a round-rect has four sides and two further numbers, a
// bitmap has a record number, x and y.
struct PictureOp {
  Draw draw = Draw::rect;
  // Coordinates would fit in 16 bits, but a colour up to 0xFFFFFF would not.
  std::vector<int32_t> n;
  std::string text;
  int16_t style = 1;
  // The drawing is built after the last line has been read, so an error found then needs the line
  // number kept here.
  int line = 0;
};

// An icon as described, together with the settings that cannot be turned into bytes yet. Much of
// the icon's data depends on the byte order, which may be stated on a later line, so finish
// applies these settings to icon once the order is settled.
struct Node {
  Icon icon;
  int line = 0;
  // Indexes into Reader::nodes_list_ rather than pointers, because that vector reallocates as
  // icons are added. Their order is the order of the lines, and it becomes the order of the next
  // links.
  std::vector<size_t> lists[kLists];
  std::vector<Prop> props;
  // Links written out in the description. finish applies them after the links worked out from the
  // nesting, so they win, and an explicit 0 differs from a link that was not given.
  std::optional<int16_t> parent, next, child;
  // These mark that the line was seen, which the bytes alone could not tell: a class line may have
  // no class part and a common line may hold zeros.
  bool has_class = false, has_common = false;
  uint8_t wait_options = 0;          // ORed into common byte 0 at the end
  std::optional<uint8_t> branching;  // a Decision's, common byte 0 bits 3-4
  // A Display icon's settings and picture, an Erase icon's settings.
  std::optional<DisplaySettings> display;
  std::optional<PigRect> picture;
  std::vector<PictureOp> drawing;
  int picture_line = 0;
  std::optional<EraseSettings> erase;
  // An Interaction icon's settings; a response's (or the class of a child
  // that has no response type); a Wait icon's clock position.
  std::optional<InteractionSettings> interaction;
  std::optional<ResponseSettings> response;
  std::optional<int16_t> stray_class;
  std::optional<std::pair<int16_t, int16_t>> wait_clock;
  int response_line = 0;
  std::optional<int16_t> library_link;  // common bytes 0-1
};

// The root's colours: the properties are made once the byte order is known.
struct RootColors {
  // Optional because 0 is a colour in its own right (black), so it cannot stand for a colour that
  // was not given.
  std::optional<uint32_t> background, overlay_key;
  std::optional<std::string> palette;  // 16, 256 or damaged
  bool window_background = false, no_static = false;
  int line = 0;  // of the first of them, for the error of a missing root
  bool any() const {
    return background || overlay_key || palette || window_background || no_static;
  }
};

// A user variable: its initial value is built once the byte order is known.
struct VariableLine {
  Variable variable;
  // At most one of integer and text is set, chosen by whether the value was quoted. With neither
  // set, finish leaves the variable's initial value as it was constructed.
  std::optional<int32_t> integer;
  std::optional<std::string> text;
  int line = 0;
};

// This and kDecisionType must agree with the names' places in kTypeNames: Erase has index 2 and so
// type 3, Decision index 4 and so type 5.
constexpr int16_t kEraseType = 3;
constexpr int16_t kDecisionType = 5;
// The range is checked for the expression statement alone. calc and wait lines go under items of
// their own, kCalcItem and kWaitTimeItem, without passing this test.
constexpr uint16_t kFirstExpressionItem = 1000, kLastExpressionItem = 2999;
constexpr int kMaxVariable = 8192;
constexpr size_t kInlineTextMax = 7;  // characters of a text value held in the value

// A DIB record: its bytes are made once the byte order is known.
struct DibLine {
  // An index, since Piece::extra may still grow and move its records while lines are being read.
  size_t record = 0;  // in Piece::extra
  Dib picture;
  bool mask = false;
};

// A style of the table: its font is laid out once every style is read.
struct StyleLine {
  uint16_t number = 0;
  std::string font;  // empty: none
  int16_t size = 0;
  bool mac = false;  // the font is a Macintosh one, sized through the font map
  uint16_t face = 0;
  int line = 0;
};

// One level of indentation that later lines can go under. icon, list and picture lines push a
// frame, and read_line pops those that a new line is not indented below. For a list or a picture,
// node is the icon that owns it, so one icon can have two frames on the stack.
struct Frame {
  int indent = 0;
  size_t node = 0;
  bool is_list = false;
  List list = List::children;
  bool is_picture = false;  // the lines under it draw the icon's picture
};

// Reads a description in two phases. read_line checks each line and stores it in piece_, in the
// nodes or in the members that wait for the byte order; finish then fixes the order, links the
// icons, builds the bytes and checks what needs the whole text, such as whether the root is
// described. Nothing in the first phase may use piece_.order, which is not set until finish. A
// Reader serves one text: read adds to its members and does not reset them.
class Reader {
 public:
  // A given order takes precedence over the description's own order line, which is still checked.
  // error may be null, in which case a failure shows just as an empty result.
  Reader(std::optional<Order> order, DescriptionError* error)
      : forced_order_(order), error_(error) {}

  // The first bad line ends the reading, so the caller gets one error with its line number and no
  // partial piece.
  std::optional<Piece> read(const std::string& text) {
    size_t at = 0;
    // The test is <= so that what follows the last newline is also read. For "a\n" the loop
    // handles "a", then an empty line at position 2, which is harmless, and stops when at becomes
    // 3.
    while (at <= text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      // Accepts lines that end in CR LF. Without this the CR would become part of the last bare
      // word.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++line_;
      if (!read_line(line)) return std::nullopt;
      at = end + 1;
    }
    line_ = 0;
    return finish();
  }

 private:
  // The result is constant so that a caller can write return fail(...). A later call replaces the
  // message of an earlier one, which some callers use to turn a number's error into one about the
  // whole statement.
  bool fail(const std::string& message) {
    if (error_) *error_ = {line_, message};
    return false;
  }

  // --- Words -------------------------------------------------------------------------------

  bool tokens(const std::string& line, size_t from, std::vector<Token>* out) {
    // Splits the line into words from this position on. A # starts a comment between words or at
    // the end of a bare word; inside quotes it is an ordinary character. A closing quote ends its
    // token at once, so two texts need no space between them.
    size_t i = from;
    while (i < line.size()) {
      char c = line[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        Token t{"", true};
        ++i;
        for (;;) {
          if (i >= line.size()) return fail("the text has no closing quote");
          char ch = line[i++];
          if (ch == '"') break;
          if (ch != '\\') {
            t.text += ch;
            continue;
          }
          // Reached when a backslash is the line's last character: there is nothing left to
          // escape, and so no closing quote either.
          if (i >= line.size()) return fail("the text has no closing quote");
          char e = line[i++];
          if (e == '"' || e == '\\') {
            t.text += e;
          } else if (e == 'x' && i + 2 <= line.size() &&
                     std::isxdigit(static_cast<unsigned char>(line[i])) &&
                     std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
            // i stands on the first of the two digits here, so \x41 gives the character A and i
            // moves past both. The text may hold a byte of any value, 0 included, since
            // std::string keeps its own length.
            t.text += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
            i += 2;
          } else {
            return fail("in a text, \\ goes before \", \\ or xHH (two hex digits)");
          }
        }
        out->push_back(t);
      } else {
        // A bare word runs up to a space, a tab or a #. A quote inside it does not end it, so A"b"
        // is a single bare word.
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') ++i;
        out->push_back({line.substr(start, i - start), false});
      }
    }
    return true;
  }

  // Reads an optional minus, then decimal digits or 0x and hex digits, and checks the value
  // against low and high inclusive. For example -0x10 is -16. *out is written on success alone.
  bool number(const Token& t, int64_t low, int64_t high, const char* what, int64_t* out) {
    const std::string& s = t.text;
    // For an empty text s[0] is the terminating null character, so this is well defined; the test
    // digits < s.size() then rejects it.
    size_t i = s[0] == '-' ? 1 : 0;
    // The length test asks for at least one digit after the prefix. A lone 0x is therefore taken
    // as decimal and refused at the x.
    bool hex = s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
    size_t digits = hex ? i + 2 : i;
    // Ten digits are enough for both UINT32_MAX in decimal and eight hex digits with some zeros in
    // front, and they keep strtoll far from overflow: ten hex digits are 40 bits.
    bool ok = !t.quoted && digits < s.size() && s.size() - digits <= 10;
    for (size_t k = digits; ok && k < s.size(); ++k)
      ok = hex ? std::isxdigit(static_cast<unsigned char>(s[k])) != 0
               : std::isdigit(static_cast<unsigned char>(s[k])) != 0;
    int64_t v = ok ? std::strtoll(s.substr(digits).c_str(), nullptr, hex ? 16 : 10) : 0;
    if (i) v = -v;
    if (!ok || v < low || v > high)
      return fail(std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not \"" + s + "\"");
    *out = v;
    return true;
  }

  // Checks the range in 64 bits and then narrows to the field's type. Callers use ranges wider
  // than the type to accept both signed and unsigned spelling: with -32768 to 65535 and a uint16_t
  // field, -1 and 65535 both store 0xFFFF. The caller picks limits whose narrowing it wants.
  template <typename T>
  bool number_as(const Token& t, int64_t low, int64_t high, const char* what, T* out) {
    int64_t v = 0;
    if (!number(t, low, high, what, &v)) return false;
    *out = static_cast<T>(v);
    return true;
  }

  // Hex bytes: pairs of digits, in one word or several.
  bool hex_bytes(const std::vector<Token>& words, size_t from, Bytes* out) {
    // Appends to *out and does not clear it. With no words left from this position it succeeds
    // with no bytes, which is how a record or a property can be empty. A pair may not be split
    // between words: "0A 0B0C" is three bytes, "0 A" is an error.
    for (size_t k = from; k < words.size(); ++k) {
      const std::string& s = words[k].text;
      bool ok = !words[k].quoted && !s.empty() && s.size() % 2 == 0;
      for (char c : s) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
      if (!ok) return fail("\"" + s + "\" is not hex bytes (pairs of hex digits)");
      for (size_t i = 0; i < s.size(); i += 2)
        out->push_back(static_cast<uint8_t>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
  }

  // A statement of one word that sets a switch.
  bool set(const std::vector<Token>& w, bool* field, bool value) {
    // value may be false: the statements that begin with no- clear a switch that is on by default.
    // The field keeps its value if the line has extra words.
    if (!count(w, 0, 0)) return false;
    *field = value;
    return true;
  }

  // Counts the values after the statement word. w holds at least that word, since read_line
  // returns early on an empty line, so the subtraction cannot wrap below zero.
  bool count(const std::vector<Token>& w, size_t low, size_t high) {
    size_t n = w.size() - 1;
    if (n >= low && n <= high) return true;
    std::string want =
        low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
    return fail(w[0].text + " takes " + want + " values, not " + std::to_string(n));
  }

  // --- Lines -------------------------------------------------------------------------------

  bool read_line(const std::string& line) {
    // Routes one line by its indentation. The frame left on top after the pops decides who reads
    // it: none for the piece itself, a list for icons, a picture for drawings, otherwise the
    // attributes of an icon.
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    std::vector<Token> w;
    if (!tokens(line, indent, &w)) return false;
    if (w.empty()) return true;
    // Tested after the empty-line return, so a blank line or a comment may contain tabs. On other
    // lines a tab would make the depth ambiguous, since only spaces are counted.
    if (indent < line.size() && line[indent] == '\t') return fail("indent with spaces, not tabs");
    if (w[0].quoted) return fail("a line starts with a statement, not a text");
    // A frame with the same indentation is a sibling, so it goes too. With frames at 0, 2 and 4, a
    // line at 2 drops the last two and ends up under the one at 0. A line at the left margin
    // empties the stack.
    while (!frames_.empty() && frames_.back().indent >= static_cast<int>(indent))
      frames_.pop_back();
    const std::string& what = w[0].text;
    // Handled before the kind of frame is looked at, because an icon may go under an icon, a list
    // or a picture. Under a picture it becomes a child of the picture's icon.
    if (what == "icon") return icon_line(w, static_cast<int>(indent));
    if (frames_.empty()) {
      if (indent > 0) return fail("nothing above to indent \"" + what + "\" under");
      return piece_line(w);
    }
    Frame& above = frames_.back();
    if (above.is_list) return fail("only icons go under a list, not \"" + what + "\"");
    if (above.is_picture) return picture_op(w, &nodes_list_[above.node]);
    // The node's index is passed by value since icon_attribute can push a frame, which may move
    // the storage that above refers to.
    return icon_attribute(w, static_cast<int>(indent), above.node);
  }

  // Statements at the left margin. As such a line empties the frame stack, these may also stand
  // between icons or after them, and finish must not assume that they came first.
  bool piece_line(const std::vector<Token>& w) {
    const std::string& what = w[0].text;
    // Only noted here. Bytes are laid out in finish, so an order line has the same effect wherever
    // it stands; if there are several, the last one counts.
    if (what == "order") {
      if (!count(w, 1, 1)) return false;
      if (w[1].text == "little") {
        order_ = Order::little;
      } else if (w[1].text == "big") {
        order_ = Order::big;
      } else {
        return fail("order is little or big, not \"" + w[1].text + "\"");
      }
      return true;
    }
    // The range starts at 1, which leaves 0 to mean not given. In that case finish derives the
    // count from the highest node number.
    if (what == "nodes") return count(w, 1, 1) && number_as(w[1], 1, kMaxNode, "nodes", &nodes_);
    if (what == "appended") return set(w, &appended_, true);
    if (what == "translation-a") return set(w, &piece_.translation_a, true);
    if (what == "index-table") return set(w, &piece_.index_table, true);
    if (what == "title-hashes") return set(w, &piece_.title_hashes, true);
    if (what == "no-header") return set(w, &piece_.header_record, false);
    if (what == "resume") {
      if (!set(w, &resume_, true)) return false;
      // Whether the root is described is not known until the end of the text, so the line is kept
      // for the error that finish may raise.
      resume_line_ = line_;
      return true;
    }
    if (what == "variable") return variable_line(w);
    if (what == "window") return window_line(w);
    if (is_root_color(what)) return root_color_line(w);
    if (what == "title-translation") {
      // Several title-translation lines add up to one list, in the order in which they are read.
      if (!count(w, 1, 1000)) return false;
      for (size_t k = 1; k < w.size(); ++k) {
        uint16_t n = 0;
        if (!number_as(w[k], 1, kMaxNode, "a node", &n)) return false;
        piece_.title_translation.push_back(n);
      }
      return true;
    }
    if (what == "charmap") return charmap_line(w);
    if (what == "header-size")
      return count(w, 1, 1) &&
             number_as(w[1], 0, world_header::size, "header-size", &piece_.header_size);
    if (what == "header-word") {
      int offset = 0;
      uint16_t value = 0;
      // The highest offset is two below the header's size so that the whole word lies inside the
      // header. The value may be spelled signed or unsigned, so -1 and 65535 give the same word.
      if (!count(w, 2, 2) || !number_as(w[1], 0, world_header::size - 2, "the offset", &offset) ||
          !number_as(w[2], -32768, 65535, "the value", &value))
        return false;
      if (offset % 2) return fail("the offset of a word is even, not " + std::to_string(offset));
      piece_.header_words.push_back({offset, value});
      return true;
    }
    if (what == "record") {
      Record r;
      // Two values are enough: the number and the kind. Without hex words after them the record
      // has no data.
      if (!count(w, 2, 1000) || !number_as(w[1], 1, 32767, "the record number", &r.number) ||
          !number_as(w[2], -32768, 32767, "the kind", &r.type) || !hex_bytes(w, 3, &r.data))
        return false;
      piece_.extra.push_back(r);
      return true;
    }
    if (what == "dib") return dib_line(w);
    if (is_library_statement(what)) return library_statement(w);
    if (what == "no-text-styles") return set(w, &piece_.no_text_styles, true);
    if (what == "style") return style_line(w);
    if (what == "font-map") return font_map_line(w);
    if (what == "tag") {
      if (!count(w, 1, 1)) return false;
      // The length is taken after the escapes are resolved, so in a quoted tag \x41 counts as one
      // character.
      if (w[1].text.size() != 4) return fail("the tag has 4 characters, not \"" + w[1].text + "\"");
      piece_.tag = w[1].text;
      return true;
    }
    if (what == "writer")
      return count(w, 1, 1) && number_as(w[1], INT32_MIN, INT32_MAX, "writer", &piece_.writer);
    if (what == "level")
      return count(w, 1, 1) && number_as(w[1], INT32_MIN, INT32_MAX, "level", &piece_.level);
    // Tried after the piece's statements have all failed, so that a line with lost indentation
    // gets a more useful error than an unknown statement.
    if (is_icon_attribute(what))
      return fail("\"" + what + "\" describes an icon: indent it under one");
    return fail("unknown statement \"" + what + "\"");
  }

  // Builds a full table of 256 entries from a short list of changes. It starts as the identity,
  // and each XX=YY then replaces one entry: 41=61 maps 0x41 to 0x61. If a code is changed twice,
  // the later change counts.
  bool charmap_line(const std::vector<Token>& w) {
    int item = 0;
    if (!count(w, 1, 256) || !number_as(w[1], kCharmapItem, kCharmapItem + 1, "the item", &item))
      return false;
    Bytes& map = piece_.charmap[item - kCharmapItem];
    // A map that was given has 256 entries even without changes, so an empty one means that it has
    // not been given yet.
    if (!map.empty()) return fail("charmap " + std::to_string(item) + " is given twice");
    for (int c = 0; c < 256; ++c) map.push_back(static_cast<uint8_t>(c));
    for (size_t k = 2; k < w.size(); ++k) {
      const std::string& s = w[k].text;
      bool ok = !w[k].quoted && s.size() == 5 && s[2] == '=';
      // The loop relies on ok for its bounds: when the word does not have five characters ok is
      // already false, and && skips the access to s[i].
      for (size_t i : {0, 1, 3, 4}) ok = ok && std::isxdigit(static_cast<unsigned char>(s[i]));
      if (!ok) return fail("a change of a character map is XX=YY in hex, not \"" + s + "\"");
      map[std::strtol(s.substr(0, 2).c_str(), nullptr, 16)] =
          static_cast<uint8_t>(std::strtol(s.substr(3, 2).c_str(), nullptr, 16));
    }
    return true;
  }

  // --- Icon libraries ------------------------------------------------------------------------

  static bool is_library_statement(const std::string& what) {
    static const std::set<std::string> kWords = {
        "library-file",   "library",       "link",           "match-by-text",
        "link-count",     "library-count", "library-cut",    "link-header",
        "no-link-record", "no-link-names", "no-library-list"};
    return kWords.count(what) != 0;
  }

  // library-file concerns what the piece itself is, so it returns before uses_libraries_ is set.
  // The other statements describe libraries that the piece links to, and any one of them makes
  // finish call add_libraries.
  bool library_statement(const std::vector<Token>& w) {
    const std::string& what = w[0].text;
    if (what == "library-file") {
      if (!set(w, &library_file_, true)) return false;
      library_file_line_ = line_;
      piece_.tag = library::tag;  // a later tag statement still replaces it
      return true;
    }
    uses_libraries_ = true;
    if (what == "library") return library_line(w);
    if (what == "link") return link_line(w);
    if (what == "match-by-text") {
      match_line_ = line_;
      return set(w, &libraries_.match_by_text, true);
    }
    if (what == "no-link-record") return set(w, &libraries_.link_record, false);
    if (what == "no-link-names") return set(w, &libraries_.link_names, false);
    if (what == "no-library-list") return set(w, &libraries_.library_list, false);
    // The words that are left each take one number. A new library statement of another shape has
    // to be handled above this point.
    if (!count(w, 1, 1)) return false;
    if (what == "link-header")
      return number_as(w[1], 0, 65535, "the header word", &libraries_.link_header_word);
    if (what == "library-cut")
      return number_as(w[1], 0, 1 << 20, "the bytes cut", &libraries_.library_list_cut);
    uint32_t n = 0;
    if (!number_as(w[1], 0, UINT32_MAX, "the count", &n)) return false;
    (what == "link-count" ? libraries_.link_count : libraries_.library_count) = n;
    return true;
  }

  // The text after a word of a library line: false (said) when it is missing.
  bool library_text(const std::vector<Token>& w, size_t* k, std::string* out) {
    // *k stands on the word before the text and is moved onto the text itself. Calling this again
    // therefore reads the next text, which is how pair and old collect theirs.
    if (*k + 1 >= w.size() || !w[*k + 1].quoted)
      return fail(w[*k].text + " is followed by a text in double quotes");
    *out = w[++*k].text;
    return true;
  }

  // library NUMBER [internal] [flags N] [refs N] [windows "P"] [pair "A" "B"]
  //   [mac "P"] [mac-name VOLUME PARENT "NAME"] [url "U"] [foreign HEX]
  //   [old "P0" "P1" "P2"] [damaged DAMAGE] [list HEX]
  bool library_line(const std::vector<Token>& w) {
    // Reads the options in any order into a fresh entry and stores it once the whole line has
    // passed. The list of files comes either from references, gathered in files, or from given
    // bytes in files_bytes, not from both.
    size_t number = 0;
    if (!count(w, 1, 100) || !number_as(w[1], 1, 255, "the library number", &number)) return false;
    // The size test comes first because library_given_ has no element yet for a number beyond the
    // table. Both vectors are resized together to keep their indexes in step.
    if (number <= libraries_.entries.size() && library_given_[number - 1])
      return fail("library " + std::to_string(number) + " is given twice");
    // Libraries may be given in any order and with gaps. Reading library 3 first creates places 1
    // and 2 as entries with flags 0; a later line can replace them, and a number that is skipped
    // keeps that entry.
    if (number > libraries_.entries.size()) {
      LibraryEntry unused;
      unused.flags = 0;
      libraries_.entries.resize(number, unused);
      library_given_.resize(number, false);
    }
    library_given_[number - 1] = true;
    LibraryEntry e;
    FileRefList files;
    bool any_ref = false;
    // Files a reference under its kind and refuses a second one of that kind. any_ref records that
    // the list comes from references, which the check after the loop needs.
    auto put = [&](const FileRef& r) -> bool {
      if (files.refs[static_cast<size_t>(r.kind)])
        return fail("a library has one reference of each kind");
      files.refs[static_cast<size_t>(r.kind)] = r;
      any_ref = true;
      return true;
    };
    for (size_t k = 2; k < w.size(); ++k) {
      // A quoted word becomes an empty string so that a text such as "internal" cannot pass for
      // the option. It falls through to the error at the end.
      const std::string word = w[k].quoted ? std::string() : w[k].text;
      std::string a, b, c;
      if (word == "internal") {
        e.internal = true;
      } else if (word == "flags" || word == "refs") {
        if (k + 1 >= w.size()) return fail(word + " is followed by a number");
        uint16_t v = 0;
        if (!number_as(w[++k], 0, word == "flags" ? 255 : 65535, word.c_str(), &v)) return false;
        if (word == "flags") {
          e.flags = static_cast<uint8_t>(v);
        } else {
          e.refs = v;
        }
      } else if (word == "windows" || word == "mac" || word == "url") {
        if (!library_text(w, &k, &a)) return false;
        if (!put(word == "windows" ? windows_ref(a)
                 : word == "mac"   ? mac_path_ref(a)
                                   : internet_ref(a)))
          return false;
      } else if (word == "pair") {
        if (!library_text(w, &k, &a) || !library_text(w, &k, &b) || !put(path_pair_ref(a, b)))
          return false;
      } else if (word == "mac-name") {
        uint16_t volume = 0;
        uint32_t parent = 0;
        if (k + 3 >= w.size() || !number_as(w[k + 1], 0, 65535, "the volume", &volume) ||
            !number_as(w[k + 2], 0, UINT32_MAX, "the parent folder", &parent))
          return fail("mac-name is followed by the volume, the parent folder and a name");
        // Skips the volume and the parent folder, leaving k on the latter, because library_text
        // expects the name in the word after k.
        k += 2;
        if (!library_text(w, &k, &a) || !put(mac_name_ref(volume, parent, a))) return false;
      } else if (word == "foreign") {
        // hex_bytes reads to the end of the words it is given, so it gets a list of two, the
        // statement and one hex word. Otherwise it would try to read the options that follow as
        // hex.
        Bytes data;
        if (k + 1 >= w.size() || !hex_bytes({w[0], w[k + 1]}, 1, &data))
          return fail("foreign is followed by its data in hex");
        ++k;
        if (!put(foreign_ref(data))) return false;
      } else if (word == "old" || word == "list" || word == "damaged") {
        // old, list and damaged all fill files_bytes, so this one test keeps them from being
        // combined or repeated.
        if (e.files_bytes) return fail("a library's list is given once");
        if (word == "old") {
          if (!library_text(w, &k, &a) || !library_text(w, &k, &b) || !library_text(w, &k, &c))
            return false;
          e.files_bytes = stored_list_old(a, b, c);
        } else if (word == "list") {
          Bytes data;
          if (k + 1 >= w.size() || !hex_bytes({w[0], w[k + 1]}, 1, &data))
            return fail("list is followed by the list's bytes in hex");
          ++k;
          e.files_bytes = data;
        } else {
          const std::string d = k + 1 < w.size() ? w[++k].text : std::string();
          if (const std::optional<ListDamage> damage = list_damage_of(d))
            e.files_bytes = damaged_list(*damage);
          // A word that names no known damage leaves files_bytes unset, and that is what raises
          // the error here.
          if (!e.files_bytes)
            return fail(
                "a damaged list is length-past-rest, huge-count, mac-name-without-nul, "
                "index-beyond-kinds, pair-inner-length or short-old-form, not \"" +
                d + "\"");
        }
      } else {
        return fail(
            "a library is internal, flags N, refs N, windows, pair, mac, mac-name, url, "
            "foreign, old, list or damaged, not \"" +
            w[k].text + "\"");
      }
    }
    if (any_ref && e.files_bytes) return fail("a library's list is its references or given bytes");
    if (any_ref) e.files = files;
    libraries_.entries[number - 1] = e;
    return true;
  }

  // link INDEX LIBRARY NODE TYPE ["NAME"]
  bool link_line(const std::vector<Token>& w) {
    // A link may name library 0 or a number for which no library line exists, and node 0 too: the
    // numbers are checked for range and are not compared with what is described. This lets a
    // description hold a link that leads nowhere.
    size_t index = 0;
    Link link;
    if (!count(w, 4, 5) || !number_as(w[1], 1, 4096, "the link index", &index) ||
        !number_as(w[2], 0, 65535, "the library number", &link.library) ||
        !number_as(w[3], 0, kMaxNode, "the node", &link.node) || !icon_type(w[4], &link.type))
      return false;
    // Six words are the statement, its four values and the name.
    if (w.size() == 6) {
      if (!w[5].quoted) return fail("the link's name goes in double quotes");
      link.name = w[5].text;
    }
    if (index <= libraries_.links.size() && link_given_[index - 1])
      return fail("link " + std::to_string(index) + " is given twice");
    // The same scheme as for libraries: gaps are filled with links whose flags are 0. The limit of
    // 4096 on the index also bounds how many places one line can create.
    if (index > libraries_.links.size()) {
      Link unused;
      unused.flags = 0;
      libraries_.links.resize(index, unused);
      link_given_.resize(index, false);
    }
    link_given_[index - 1] = true;
    libraries_.links[index - 1] = link;
    return true;
  }

  // style NUMBER [font "NAME" SIZE [mac]] [bold] [italic] [underline]
  bool style_line(const std::vector<Token>& w) {
    // Collects one style without building anything, because fonts are shared between styles and
    // build_styles needs them all to number them.
    StyleLine s;
    s.line = line_;
    if (!count(w, 1, 8) || !number_as(w[1], 1, 4096, "the style", &s.number)) return false;
    for (const StyleLine& other : styles_)
      if (other.number == s.number)
        return fail("style " + std::to_string(s.number) + " is given twice");
    static const std::pair<const char*, uint16_t> kFaces[] = {
        {"bold", kFaceBold}, {"italic", kFaceItalic}, {"underline", kFaceUnderline}};
    for (size_t k = 2; k < w.size(); ++k) {
      // The conditional makes a new string in both cases, and binding it to a const reference
      // keeps it alive for this turn of the loop. A quoted word gives an empty string, which
      // matches no option.
      const std::string& word = w[k].quoted ? std::string() : w[k].text;
      if (word == "font") {
        if (!s.font.empty()) return fail("a style has one font");
        // The name must not be empty because an empty StyleLine::font means that the style has no
        // font. The test above for a second font relies on this too.
        if (k + 2 >= w.size() || !w[k + 1].quoted || w[k + 1].text.empty())
          return fail("font is followed by the font's name in quotes and its size");
        s.font = w[k + 1].text;
        if (!number_as(w[k + 2], 1, 1000, "the font's size", &s.size)) return false;
        // Steps over the name and the size. mac is looked for right here, so it is accepted
        // directly after the size and nowhere else in the line.
        k += 2;
        if (k + 1 < w.size() && !w[k + 1].quoted && w[k + 1].text == "mac") {
          s.mac = true;
          ++k;
        }
        continue;
      }
      uint16_t bit = 0;
      for (const auto& [name, value] : kFaces)
        if (word == name) bit = value;
      if (!bit)
        return fail("a style is font \"NAME\" SIZE [mac], bold, italic or underline, not \"" +
                    w[k].text + "\"");
      s.face |= bit;
    }
    styles_.push_back(s);
    return true;
  }

  // font-map mac|win "SOURCE"|_Default_ => "TARGET" [none] [A=>B ...]
  bool font_map_line(const std::vector<Token>& w) {
    if (!count(w, 4, 200)) return false;
    // The number is the index into font_maps_: 0 for mapping from Macintosh to Windows, 1 for the
    // other way.
    const int direction = w[1].text == "mac" ? 0 : w[1].text == "win" ? 1 : -1;
    if (w[1].quoted || direction < 0)
      return fail("a font map goes from mac or win, not \"" + w[1].text + "\"");
    FontMapping m;
    if (!w[2].quoted && w[2].text != "_Default_")
      return fail("the font map's source is a name in quotes or _Default_");
    m.source = w[2].quoted ? w[2].text : "";
    if (w[3].quoted || w[3].text != "=>" || !w[4].quoted || w[4].text.empty())
      return fail("the font map's source is followed by => and the target's name in quotes");
    m.target = w[4].text;
    // Size pairs are held back until the line is complete. none may come after them, and its flag
    // has to reach them as well.
    std::vector<FontMapping> sizes;
    for (size_t k = 5; k < w.size(); ++k) {
      const std::string& word = w[k].text;
      // For 12=>14 the arrow is at 2, so the parts are "12" and "14". A missing side becomes an
      // empty word, which number() rejects.
      const size_t arrow = word.find("=>");
      if (!w[k].quoted && word == "none") {
        m.flags |= kFontMapNoCharMap;
        continue;
      }
      if (w[k].quoted || arrow == std::string::npos)
        return fail("after the target come none and sizes A=>B, not \"" + word + "\"");
      // Starts as a copy of the mapping so that each size pair repeats the source and target names
      // beside its own two sizes.
      FontMapping pair = m;
      if (!number_as(Token{word.substr(0, arrow), false}, 1, 1000, "a source size",
                     &pair.source_size) ||
          !number_as(Token{word.substr(arrow + 2), false}, 1, 1000, "a target size",
                     &pair.target_size))
        return false;
      sizes.push_back(pair);
    }
    std::vector<FontMapping>& list = font_maps_[direction];
    list.push_back(m);
    // The flags are taken from m again because pair was copied before the rest of the line was
    // read: in 12=>14 none the flag is set after the copy. The mapping without sizes goes into the
    // list ahead of its pairs.
    for (FontMapping& pair : sizes) {
      pair.flags = m.flags;
      list.push_back(pair);
    }
    return true;
  }

  // The table of the described styles over the kit's styles 1 and 2, each
  // font a name entry and a record entry of its own (equal ones shared).
  void build_styles() {
    // Needs the final byte order for style_table, so it must be called from finish and not while
    // lines are read.
    StyleTable table = kit_styles();
    std::vector<std::pair<std::string, bool>> names;
    // Each entry keeps the style line that first needed the font record. Its size and platform are
    // what later lines are compared with.
    std::vector<std::pair<size_t, StyleLine>> records;  // name index, size, platform
    for (const StyleLine& line : styles_) {
      StoredStyle s;
      s.number = line.number;
      s.flags = line.face;
      s.face = line.face;
      if (!line.font.empty()) {
        s.flags |= kStyleFontName | kStyleFontSize;
        std::pair<std::string, bool> name{line.font, line.mac};
        // The platform is part of the key, so one name used for both Macintosh and Windows makes
        // two name entries, each filled in its own field of FontName.
        auto n = std::find(names.begin(), names.end(), name);
        if (n == names.end()) {
          names.push_back(name);
          table.names.names.push_back(line.mac ? FontName{line.font, "", 0}
                                               : FontName{"", line.font, 0});
          n = names.end() - 1;
        }
        const auto name_index = static_cast<size_t>(n - names.begin());
        auto r = std::find_if(records.begin(), records.end(), [&](const auto& rec) {
          return rec.first == name_index && rec.second.size == line.size &&
                 rec.second.mac == line.mac;
        });
        if (r == records.end()) {
          records.push_back({name_index, line});
          table.records.fonts.push_back(line.mac ? mac_font(line.size) : win_font(line.size));
          r = records.end() - 1;
        }
        // Both numbers count from 1. Three styles with one Windows font at sizes 12, 12 and 14 all
        // get name 1; the first two share record 1 and the third gets record 2.
        s.font_name = static_cast<int16_t>(name_index + 1);
        s.font_record = static_cast<int16_t>(r - records.begin() + 1);
      }
      // A described style with the number of one of the kit's styles replaces it; other numbers
      // are added to the table.
      auto same = std::find_if(table.styles.begin(), table.styles.end(),
                               [&](const StoredStyle& t) { return t.number == s.number; });
      if (same != table.styles.end()) {
        *same = s;
      } else {
        table.styles.push_back(s);
      }
    }
    // Described styles may come in any order, and replaced ones sit among the kit's, so the table
    // is put in order of number before it is laid out.
    std::sort(table.styles.begin(), table.styles.end(),
              [](const StoredStyle& a, const StoredStyle& b) { return a.number < b.number; });
    piece_.text_styles = style_table(piece_.order, table);
  }

  // dib NUMBER BITS WIDTH HEIGHT [rle] [mask]
  bool dib_line(const std::vector<Token>& w) {
    // Adds a record whose data is still empty. The picture is generated from the size and depth
    // alone, and finish encodes it into the record once the byte order is known.
    Record r;
    r.type = kind::dib;
    uint16_t bits = 0;
    int32_t width = 0, height = 0;
    if (!count(w, 4, 6) || !number_as(w[1], 1, 32767, "the record number", &r.number) ||
        !number_as(w[2], 1, 32, "the bits a pixel", &bits) ||
        !number_as(w[3], 1, 4096, "the width", &width) ||
        !number_as(w[4], -4096, 4096, "the height", &height))
      return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
      return fail("a DIB has 1, 4, 8, 16, 24 or 32 bits a pixel, not " + std::to_string(bits));
    // A negative height is the DIB convention for rows stored top down. It is allowed here, and
    // the places that need a size take its absolute value.
    if (height == 0) return fail("a DIB's height must not be 0");
    DibLine d;
    // Taken before the push below, so it is the index that the new record is about to get.
    d.record = piece_.extra.size();
    DibCompression compression = DibCompression::none;
    for (size_t k = 5; k < w.size(); ++k) {
      // Run-length coding goes with 4 or 8 bits a pixel and rows stored bottom up. For other
      // pictures the word rle falls through to the error.
      if (!w[k].quoted && w[k].text == "rle" && (bits == 4 || bits == 8) && height > 0) {
        compression = bits == 8 ? DibCompression::rle8 : DibCompression::rle4;
      } else if (!w[k].quoted && w[k].text == "mask") {
        d.mask = true;
      } else {
        return fail("after a DIB's size come rle (4 or 8 bits, bottom up) and mask, not \"" +
                    w[k].text + "\"");
      }
    }
    d.picture = dib_pattern(bits, width, height, compression);
    piece_.extra.push_back(r);
    dibs_.push_back(d);
    return true;
  }

  // window CODE [title-bar] [menu-bar] [tall-menu] [centre] [new-metrics] [at X Y W H]
  bool window_line(const std::vector<Token>& w) {
    if (window_) return fail("the window is given twice");
    // Eleven is the longest line with each setting once: the code, five switches, and at with its
    // four numbers.
    if (!count(w, 1, 11)) return false;
    WindowSettings ws;
    if (!number_as(w[1], 0, 15, "the screen-size code", &ws.code)) return false;
    for (size_t k = 2; k < w.size(); ++k) {
      const std::string& word = w[k].text;
      if (word == "at") {
        // The test demands that at and its four numbers end the line. In window 3 at 0 0 640 480
        // there are seven words and at is word 2, so 7 - 2 is 5. The loop can then stop, with
        // nothing left unread.
        if (w.size() - k != 5) return fail("at takes X Y WIDTH HEIGHT");
        std::array<int16_t, 4> origin{};
        for (size_t i = 0; i < 4; ++i)
          if (!number_as(w[k + 1 + i], INT16_MIN, INT16_MAX, "a coordinate", &origin[i]))
            return false;
        ws.origin = origin;
        break;
      }
      bool* flag = word == "title-bar"     ? &ws.title_bar
                   : word == "menu-bar"    ? &ws.menu_bar
                   : word == "tall-menu"   ? &ws.tall_menu
                   : word == "centre"      ? &ws.centre
                   : word == "new-metrics" ? &ws.new_metrics
                                           : nullptr;
      if (!flag)
        return fail(
            "a window setting is title-bar, menu-bar, tall-menu, centre, new-metrics or at, "
            "not \"" +
            word + "\"");
      *flag = true;
    }
    // Stored at the end, once the whole line has passed. Its presence is also what makes a second
    // window line an error.
    window_ = ws;
    window_line_ = line_;
    return true;
  }

  static bool is_root_color(const std::string& what) {
    return what == "background" || what == "overlay-key" || what == "window-background" ||
           what == "palette" || what == "no-static-colors";
  }

  bool root_color_line(const std::vector<Token>& w) {
    const std::string& what = w[0].text;
    // Lines are numbered from 1, so 0 means that no colour line has been read yet and the first
    // one is kept.
    if (!colors_.line) colors_.line = line_;
    if (what == "window-background") return set(w, &colors_.window_background, true);
    if (what == "no-static-colors") return set(w, &colors_.no_static, true);
    if (!count(w, 1, 1)) return false;
    if (what == "palette") {
      if (w[1].text != "16" && w[1].text != "256" && w[1].text != "damaged")
        return fail("palette is 16, 256 or damaged, not \"" + w[1].text + "\"");
      // Kept as text because damaged is not a number. The entries are made in apply_root_colors,
      // which knows the byte order.
      colors_.palette = w[1].text;
      return true;
    }
    uint32_t rrggbb = 0;
    if (!number_as(w[1], 0, 0xFFFFFF, "the colour 0xRRGGBB", &rrggbb)) return false;
    (what == "background" ? colors_.background : colors_.overlay_key) = rgb_value(rrggbb);
    return true;
  }

  // The root's colour properties and bits; false when one of the properties
  // is also given as a prop.
  bool apply_root_colors(Icon& root) {
    // Must run after the root's prop lines have been added to root.props, since those are what the
    // new items are compared with. The property items are added and the two switches are ORed into
    // the common part, so bits given by a common line stay.
    std::vector<std::pair<uint16_t, Bytes>> items;
    if (colors_.background)
      items.push_back({kBackgroundItem, prop_long(piece_.order, *colors_.background)});
    if (colors_.overlay_key)
      items.push_back({kOverlayKeyItem, prop_long(piece_.order, *colors_.overlay_key)});
    if (colors_.palette) {
      // The damaged palette has 16 entries but is passed to palette_item together with the number
      // 256. The two proper palettes pass no such number.
      const bool damaged = *colors_.palette == "damaged";
      const int entries = *colors_.palette == "256" ? 256 : 16;
      items.push_back(
          {kPaletteItem, palette_item(piece_.order, kit_palette(entries),
                                      damaged ? std::optional<uint16_t>(256) : std::nullopt)});
    }
    for (auto& item : items) {
      for (const auto& prop : root.props) {
        if (prop.first != item.first) continue;
        line_ = colors_.line;
        return fail("item " + std::to_string(item.first) + " of the root is given twice");
      }
      root.props.push_back(std::move(item));
    }
    if (colors_.window_background) root.common[kRootWindowColorByte] |= kRootWindowColorBit;
    if (colors_.no_static) root.common[kRootNoStaticByte] |= kRootNoStaticBit;
    return true;
  }

  // variable ID "NAME" [NUMBER | "TEXT"]
  bool variable_line(const std::vector<Token>& w) {
    // The quotes decide the type of the value: 5 is stored as an integer and "5" as a text. The
    // value is left unbuilt here because stored_integer and stored_text need the byte order.
    VariableLine v;
    v.line = line_;
    if (!count(w, 2, 3) || !number_as(w[1], 1, kMaxVariable, "the variable's id", &v.variable.id))
      return false;
    if (!w[2].quoted || w[2].text.empty()) return fail("the variable's name goes in double quotes");
    v.variable.name = w[2].text;
    if (w.size() == 4) {
      if (w[3].quoted) {
        if (w[3].text.size() > kInlineTextMax)
          return fail("a text value holds at most 7 characters, not \"" + w[3].text + "\"");
        v.text = w[3].text;
      } else {
        int32_t n = 0;
        if (!number_as(w[3], INT32_MIN, INT32_MAX, "the value", &n)) return false;
        v.integer = n;
      }
    }
    // Both the id and the name have to be unique, and they are checked separately so that the
    // error says which one was repeated.
    for (const VariableLine& other : variables_) {
      if (other.variable.id == v.variable.id)
        return fail("variable " + std::to_string(v.variable.id) + " is given twice");
      if (other.variable.name == v.variable.name)
        return fail("the name \"" + v.variable.name + "\" is given twice");
    }
    variables_.push_back(v);
    return true;
  }

  // Used just to choose an error message when such a statement is found indented under an icon.
  // piece_line does the real dispatch, so a new statement has to be added in both places to get
  // the helpful message.
  static bool is_piece_statement(const std::string& what) {
    static const std::set<std::string> kWords = {"order",       "nodes",
                                                 "appended",    "translation-a",
                                                 "index-table", "title-hashes",
                                                 "no-header",   "resume",
                                                 "variable",    "title-translation",
                                                 "charmap",     "header-size",
                                                 "header-word", "record",
                                                 "tag",         "writer",
                                                 "level",       "background",
                                                 "overlay-key", "window-background",
                                                 "palette",     "no-static-colors",
                                                 "dib",         "no-text-styles",
                                                 "style",       "font-map",
                                                 "window"};
    return kWords.count(what) != 0 || is_library_statement(what);
  }

  // The counterpart for lines of an icon that stand at the left margin. It plays no part in
  // reading them, which is done by icon_attribute and the functions it calls.
  static bool is_icon_attribute(const std::string& what) {
    static const std::set<std::string> kWords = {
        "class",        "common",     "prop",       "type-bit",      "indexed-text",
        "index-flag",   "parent",     "next",       "child",         "list",
        "calc",         "expression", "wait",       "wait-options",  "display-options",
        "transition",   "layer",      "position",   "positioning",   "offset",
        "relative",     "picture",    "erase-kind", "erase-options", "erase-object",
        "library-link", "branching"};
    return kWords.count(what) != 0 || kInteractionWords.count(what) != 0 ||
           kResponseWords.count(what) != 0 || what == "clock";
  }

  bool icon_type(const Token& t, int16_t* out) {
    // icon_type_of returns 0 for no match, and named types start at 1, so the result serves as the
    // condition too. Type 0 itself can be given as a digit, in the test that follows.
    if (int16_t type = t.quoted ? 0 : icon_type_of(t.text)) {
      *out = type;
      return true;
    }
    if (!t.quoted && !t.text.empty() && std::isdigit(static_cast<unsigned char>(t.text[0])))
      return number_as(t, 0, kTypes - 1, "the type", out);
    return fail("\"" + t.text + "\" is no icon type (Display, Motion, ... Sprite, or 0 to 15)");
  }

  // Creates the node, links it to the list of the frame above and opens a frame of its own. An
  // icon with no frame above it joins no list, so it gets no links from the nesting.
  bool icon_line(const std::vector<Token>& w, int indent) {
    Node n;
    n.line = line_;
    if (!count(w, 2, 3) || !number_as(w[1], 1, kMaxNode, "the node", &n.icon.number) ||
        !icon_type(w[2], &n.icon.type))
      return false;
    if (w.size() == 4) {
      if (!w[3].quoted) return fail("the title goes in double quotes");
      n.icon.title = w[3].text;
    }
    // The common part starts as zeros of full size, so that later steps can set single bytes and
    // bits in it without checking its length.
    n.icon.common.assign(kCommonSize, 0);
    nodes_list_.push_back(n);
    size_t index = nodes_list_.size() - 1;
    // Must happen before the new frame is pushed, while the top of the stack is still the line
    // that this icon is indented under.
    if (!frames_.empty()) {
      const Frame& above = frames_.back();
      nodes_list_[above.node].lists[static_cast<int>(above.list)].push_back(index);
    }
    frames_.push_back({indent, index, false, List::children});
    return true;
  }

  // Reads the lines shared by all types of icon first, then offers the line to the reader of each
  // group in turn. The reference n stays valid throughout because no line handled here adds a
  // node.
  bool icon_attribute(const std::vector<Token>& w, int indent, size_t at) {
    Node& n = nodes_list_[at];
    const std::string& what = w[0].text;
    bool handled = false;
    if (what == "class") {
      if (n.has_class) return fail("class is given twice");
      int cls = 0;
      Bytes part;
      if (!count(w, 1, 1000) || !number_as(w[1], 0, kClasses - 1, "the class", &cls) ||
          !hex_bytes(w, 2, &part))
        return false;
      // The part may be shorter than the class allows, but not longer.
      if (static_cast<int>(part.size()) > class_part_size(cls))
        return fail("a class part of class " + std::to_string(cls) + " holds " +
                    std::to_string(class_part_size(cls)) + " bytes, not " +
                    std::to_string(part.size()));
      n.has_class = true;
      n.icon.cls = static_cast<int16_t>(cls);
      n.icon.class_part = part;
      return true;
    }
    if (what == "common") {
      if (n.has_common) return fail("common is given twice");
      Bytes part;
      if (!count(w, 1, 1000) || !hex_bytes(w, 1, &part)) return false;
      n.has_common = true;
      // Bytes beyond the usual size make the common part longer. Fewer bytes overwrite just the
      // start: common 0102 sets bytes 0 and 1 and leaves zeros after them. The vector never
      // becomes shorter than kCommonSize, which the fixed offsets used in finish rely on.
      if (part.size() > n.icon.common.size()) n.icon.common.resize(part.size(), 0);
      std::copy(part.begin(), part.end(), n.icon.common.begin());
      return true;
    }
    if (what == "prop") return prop_line(w, &n);
    if (what == "type-bit") {
      int bit = 0;
      if (!count(w, 1, 1) || !number_as(w[1], 4, 5, "the type-word bit", &bit)) return false;
      // ORed in, so two type-bit lines can set both bits.
      n.icon.flags |= bit == 4 ? kTypeBit4 : kTypeBit5;
      return true;
    }
    if (what == "indexed-text") {
      if (!count(w, 1, 1)) return false;
      if (!w[1].quoted) return fail("the indexed text goes in double quotes");
      n.icon.indexed_text = w[1].text;
      return true;
    }
    if (what == "index-flag") return set(w, &n.icon.index_flag, true);
    if (what == "library-link") {
      if (!takes_library_link(n.icon.type))
        return fail("a library link is a Display, Interaction, Calc, Movie or Sound icon's");
      if (n.library_link) return fail("library-link is given twice");
      int16_t link = 0;
      // Accepts the full unsigned range and stores it in a signed field with the same 16 bits:
      // 65535 becomes -1.
      if (!count(w, 1, 1) || !number_as(w[1], 0, 65535, "the link", &link)) return false;
      n.library_link = link;
      return true;
    }
    if (what == "parent" || what == "next" || what == "child") {
      int16_t v = 0;
      if (!count(w, 1, 1) || !number_as(w[1], 0, kMaxNode, "the link", &v)) return false;
      (what == "parent" ? n.parent : what == "next" ? n.next : n.child) = v;
      return true;
    }
    if (what == "list") {
      int list = 0;
      if (!count(w, 1, 1) || !number_as(w[1], 3, 4, "the list", &list)) return false;
      // Opens a second frame for the same icon at the indentation of the list line. Icons indented
      // deeper than it join this list and not the children.
      frames_.push_back({indent, at, true, list == 3 ? List::list3 : List::list4});
      return true;
    }
    if (what == "calc") {
      if (!count(w, 1, 1)) return false;
      if (!w[1].quoted) return fail("a line of a calculation goes in double quotes");
      add_calc_line(n.icon, w[1].text);
      // Sets the line just where none is recorded yet, so a calculation written as several calc
      // lines keeps the number of its first one for error messages.
      for (Expression& e : n.icon.expressions)
        if (e.tag == kCalcItem && !e.line) e.line = line_;
      return true;
    }
    if (what == "expression") {
      uint16_t tag = 0;
      if (!count(w, 2, 2) || !number_as(w[1], kFirstExpressionItem, kLastExpressionItem,
                                        "the item of an expression", &tag))
        return false;
      if (!w[2].quoted) return fail("the expression goes in double quotes");
      return add_expression(&n, {tag, w[2].text, false, line_});
    }
    if (what == "wait") {
      if (n.icon.type != kWaitType) return fail("wait gives a Wait icon's duration");
      if (!count(w, 1, 1)) return false;
      // Tested as text and not read by number(), which takes whole numbers. An accepted duration
      // such as 0.5 is handed on as the source of an expression, just like a quoted one.
      if (!w[1].quoted && !is_decimal(w[1].text))
        return fail(
            "a duration is seconds (such as 2 or 0.5) or an expression in double "
            "quotes, not \"" +
            w[1].text + "\"");
      return add_expression(&n, {kWaitTimeItem, w[1].text, false, line_});
    }
    if (what == "wait-options") {
      if (n.icon.type != kWaitType) return fail("wait-options are a Wait icon's");
      if (!count(w, 1, 4)) return false;
      static const std::pair<const char*, uint8_t> kOptions[] = {{"countdown", kWaitCountdown},
                                                                 {"button", kWaitButton},
                                                                 {"key", kWaitKey},
                                                                 {"click", kWaitClick}};
      for (size_t k = 1; k < w.size(); ++k) {
        uint8_t bit = 0;
        for (const auto& [name, value] : kOptions)
          if (!w[k].quoted && w[k].text == name) bit = value;
        if (!bit)
          return fail("a wait option is countdown, button, key or click, not \"" + w[k].text +
                      "\"");
        // Gathered apart from the common part and ORed in by finish, so a common line gives the
        // same result before or after this one.
        n.wait_options |= bit;
      }
      return true;
    }
    if (what == "branching") {
      if (n.icon.type != kDecisionType) return fail("branching is a Decision icon's");
      if (n.branching) return fail("branching is given twice");
      if (!count(w, 1, 1)) return false;
      static const char* const kKinds[] = {"sequential", "random-untaken", "random-all",
                                           "calculated"};
      // The position in kKinds is the stored value: sequential is 0 and calculated 3. finish
      // shifts it into the two bits of the branching, so the order of the names must not change.
      for (uint8_t k = 0; k < std::size(kKinds); ++k)
        if (!w[1].quoted && w[1].text == kKinds[k]) n.branching = k;
      if (!n.branching)
        return fail("a branching is sequential, random-untaken, random-all or calculated, not \"" +
                    w[1].text + "\"");
      return true;
    }
    // Each reader returns true when it took the line. On false, handled tells a bad line, whose
    // error is already set, from one that is not its own. The order matters: transition and
    // positioning go to interaction_line for an Interaction icon, display_line then takes
    // transition for all but an Erase icon, and erase_line gets what is left.
    if (interaction_line(w, &n, &handled)) return true;
    if (handled) return false;
    if (response_line(w, &n, &handled)) return true;
    if (handled) return false;
    if (display_line(w, indent, at, &handled)) return true;
    if (handled) return false;
    if (erase_line(w, &n, &handled)) return true;
    if (handled) return false;
    if (is_piece_statement(what))
      return fail("\"" + what + "\" is a statement of the piece: write it at the left margin");
    return fail("\"" + what + "\" is not a line of an icon (class, common, prop, type-bit, " +
                "indexed-text, index-flag, parent, next, child, list, calc, expression, wait, " +
                "wait-options, display-options, transition, layer, position, positioning, " +
                "offset, relative, picture, erase-kind, erase-options, erase-object, " +
                "library-link, branching)");
  }
  // --- Interactions and responses ----------------------------------------------------------

  // Words of the option lists, each setting a switch.
  static bool* interaction_flag(InteractionSettings& s, const std::string& o) {
    // Returns the address of the switch, or null when the word is none of them. The switches lie
    // partly in the settings and partly in their entry field, and the caller need not know which.
    EntryFieldSettings& f = s.field;
    return o == "on-top"                   ? &s.on_top
           : o == "whole-transition"       ? &s.whole_transition
           : o == "whole-erase-transition" ? &s.whole_erase_transition
           : o == "pause"                  ? &s.all_perpetual_pause
           : o == "continue-button"        ? &s.continue_button
           : o == "auto-judge"             ? &f.auto_judge
           : o == "ignore-empty"           ? &f.ignore_empty
           : o == "erase-entry"            ? &f.erase_entry
           : o == "marker"                 ? &f.marker
                                           : nullptr;
  }

  // A number, an expression in quotes, or "-" for none.
  bool optional_expression(const Token& t, const char* what, std::string* out) {
    // Leaves *out untouched, so the field keeps the value it was constructed with.
    if (!t.quoted && t.text == "-") return true;
    return expression_word(t, what, out);
  }

  bool four_expressions(const std::vector<Token>& w, AreaExpressions* a) {
    return count(w, 4, 4) && optional_expression(w[1], "left", &a->left) &&
           optional_expression(w[2], "top", &a->top) &&
           optional_expression(w[3], "width", &a->width) &&
           optional_expression(w[4], "height", &a->height);
  }

  bool four_numbers(const std::vector<Token>& w, std::array<int16_t, 4>* r) {
    if (!count(w, 4, 4)) return false;
    for (size_t i = 0; i < 4; ++i)
      if (!number_as(w[1 + i], INT16_MIN, INT16_MAX, "a coordinate", &(*r)[i])) return false;
    return true;
  }

  bool point(const std::vector<Token>& w, std::optional<std::pair<int16_t, int16_t>>* out) {
    std::pair<int16_t, int16_t> p;
    if (!count(w, 2, 2) || !number_as(w[1], INT16_MIN, INT16_MAX, "x", &p.first) ||
        !number_as(w[2], INT16_MIN, INT16_MAX, "y", &p.second))
      return false;
    *out = p;
    return true;
  }

  bool text_word(const std::vector<Token>& w, std::string* out) {
    if (!count(w, 1, 1)) return false;
    if (!w[1].quoted) return fail(w[0].text + " goes in double quotes");
    *out = w[1].text;
    return true;
  }

  // The lines of an Interaction icon (and a Wait icon's clock).
  bool interaction_line(const std::vector<Token>& w, Node* n, bool* handled) {
    const std::string& what = w[0].text;
    // A Wait icon's clock is taken here before response_line can see it. On other icons clock
    // passes on and is accepted there once a response line has been read.
    if (what == "clock" && n->icon.type == kWaitType) {
      *handled = true;
      return point(w, &n->wait_clock);
    }
    const bool words = kInteractionWords.count(what) != 0;
    *handled = words || (n->icon.type == kInteractionType &&
                         (what == "transition" || what == "positioning"));
    if (!*handled) return false;
    if (n->icon.type != kInteractionType)
      return fail("\"" + what + "\" describes an Interaction icon");
    // The first such line creates the settings and later ones add to them, so the lines may come
    // in any order. Their presence is what makes finish call set_interaction.
    InteractionSettings& s = n->interaction ? *n->interaction : n->interaction.emplace();
    EntryFieldSettings& f = s.field;
    if (what == "interaction-options") {
      if (!count(w, 1, 9)) return false;
      for (size_t k = 1; k < w.size(); ++k) {
        bool* flag = w[k].quoted ? nullptr : interaction_flag(s, w[k].text);
        if (!flag)
          return fail(
              "an interaction option is on-top, whole-transition, whole-erase-transition, pause, "
              "continue-button, auto-judge, ignore-empty, erase-entry or marker, not \"" +
              w[k].text + "\"");
        *flag = true;
      }
      return true;
    }
    if (what == "transition")
      return count(w, 1, 1) && number_as(w[1], 0, 255, "the transition", &s.transition);
    if (what == "erase-transition")
      return count(w, 1, 1) && number_as(w[1], 0, 255, "the erase transition", &s.erase_transition);
    if (what == "positioning")
      return count(w, 1, 1) && number_as(w[1], 0, 15, "the positioning kind", &s.positioning);
    if (what == "erase-interaction") {
      if (!count(w, 1, 1)) return false;
      static const std::pair<const char*, InteractionErase> kErase[] = {
          {"on-match", InteractionErase::on_match},
          {"on-match-too", InteractionErase::on_match_too},
          {"on-exit", InteractionErase::on_exit},
          {"never", InteractionErase::never}};
      for (const auto& [name, value] : kErase) {
        if (w[1].quoted || w[1].text != name) continue;
        s.erase = value;
        return true;
      }
      return fail("erase-interaction is on-match, on-match-too, on-exit or never, not \"" +
                  w[1].text + "\"");
    }
    if (what == "entry-field") {
      std::array<int16_t, 4> r{};
      if (!four_numbers(w, &r)) return false;
      f.rect = r;
      return true;
    }
    if (what == "entry-style") {
      int16_t style = 0;
      if (!count(w, 1, 1) || !number_as(w[1], 1, INT16_MAX, "the style", &style)) return false;
      // The style is kept as a stored text of its own, built by plain_text with a fixed rectangle
      // of 200 by 20.
      f.style = plain_text("", {0, 0, 200, 20}, style);
      return true;
    }
    if (what == "action-keys") return text_word(w, &f.action_keys);
    if (what == "entry-maximum")
      return count(w, 1, 1) && expression_word(w[1], "the maximum length", &f.maximum);
    // Whatever word is left is read as entry-place. A new name in kInteractionWords needs a branch
    // above this one, or it would be read as four expressions of the place.
    return four_expressions(w, &f.place);  // entry-place
  }

  // The response's option words: true when the word was one of its kind's.
  static bool response_option(ResponseSettings& settings, const std::string& o) {
    // Tries the options that all responses share, then those of the type that is held. The lambda
    // is compiled once for each type, and if constexpr drops the branches whose fields that type
    // lacks.
    return std::visit(
        [&](auto& r) {
          ResponseCommon& c = r.common;
          if (o == "perpetual") return c.perpetual = true;
          if (o == "correct" || o == "wrong") {
            c.judgement = o == "correct" ? Judgement::correct : Judgement::wrong;
            return true;
          }
          static const std::pair<const char*, Branch> kBranches[] = {
              {"try-again", Branch::try_again},
              {"exit", Branch::exit},
              {"continue", Branch::continue_},
              {"return", Branch::return_}};
          for (const auto& [name, b] : kBranches)
            if (o == name) return c.branch = b, true;
          // The comma makes the result true whatever was assigned. Returning the value of the
          // assignment would report erase-0 as an unknown option.
          for (uint8_t e = 0; e < 4; ++e)
            if (o == "erase-" + std::to_string(e)) return c.erase = e, true;
          using T = std::decay_t<decltype(r)>;
          bool* flag = nullptr;
          if constexpr (std::is_same_v<T, TextEntryResponse>)
            flag = o == "match-any"     ? &r.match_any
                   : o == "keep-words"  ? &r.keep_words
                   : o == "any-order"   ? &r.any_order
                   : o == "extra-words" ? &r.extra_words
                   : o == "blanks"      ? &r.blanks
                   : o == "punctuation" ? &r.punctuation
                   : o == "any-case"    ? &r.any_case
                                        : nullptr;
          if constexpr (std::is_same_v<T, HotSpotResponse>)
            if (o == "mark") flag = &r.mark;
          // Applies to each type that has double_click, and such a type must then have rollover
          // and highlight too. The last branch keeps flag as it is, since a hot spot's mark may
          // just have set it.
          if constexpr (requires { r.double_click; })
            flag = o == "rollover"       ? &r.rollover
                   : o == "highlight"    ? &r.highlight
                   : o == "double-click" ? &r.double_click
                                         : flag;
          if constexpr (std::is_same_v<T, TargetAreaResponse>) {
            if (o == "any-object") flag = &r.any_object;
            if (o == "leave" || o == "put-back" || o == "snap") {
              r.on_drop = o == "leave"  ? OnDrop::leave
                          : o == "snap" ? OnDrop::snap
                                        : OnDrop::put_back;
              return true;
            }
          }
          if constexpr (std::is_same_v<T, ButtonResponse>)
            if (o == "default") flag = &r.default_button;
          if constexpr (std::is_same_v<T, ConditionalResponse>) {
            if (o == "while-true") return r.automatic = Automatic::while_true, true;
            if (o == "becomes-true") return r.automatic = Automatic::becomes_true, true;
          }
          if constexpr (std::is_same_v<T, TimeLimitResponse>) {
            static const std::pair<const char*, Interruption> kInterruptions[] = {
                {"pause", Interruption::pause},
                {"restart", Interruption::restart},
                {"restart-unless-run-out", Interruption::restart_unless_run_out}};
            for (const auto& [name, i] : kInterruptions)
              if (o == name) return r.interruption = i, true;
            flag = o == "restart-each-try" ? &r.restart_each_try
                   : o == "show-clock"     ? &r.show_clock
                                           : nullptr;
          }
          if constexpr (std::is_same_v<T, EventResponse>)
            if (o == "suspend-events") flag = &r.suspend_events;
          // No shared option and none of this type matched. The caller turns this into an error
          // that names the word and the response.
          if (!flag) return false;
          *flag = true;
          return true;
        },
        settings);
  }

  // The lines of a response: `response CLASS OPTION...` first, then its
  // area, keys and expressions.
  bool response_line(const std::vector<Token>& w, Node* n, bool* handled) {
    const std::string& what = w[0].text;
    *handled = kResponseWords.count(what) != 0 || (what == "clock" && n->response);
    if (!*handled) return false;
    if (what == "response") {
      // A class without a response type counts as a response line too, so the two cannot both be
      // set for one icon.
      if (n->response || n->stray_class) return fail("response is given twice");
      if (!count(w, 1, 40)) return false;
      n->response_line = line_;
      static const std::pair<const char*, ResponseSettings> kKinds[] = {
          {"text-entry", TextEntryResponse{}},
          {"hot-spot", HotSpotResponse{}},
          {"target-area", TargetAreaResponse{}},
          {"pulldown", PulldownResponse{}},
          {"keypress", KeypressResponse{}},
          {"button", ButtonResponse{}},
          {"conditional", ConditionalResponse{}},
          {"time-limit", TimeLimitResponse{}},
          {"tries-limit", TriesLimitResponse{}},
          {"hot-object", HotObjectResponse{}},
          {"event", EventResponse{}}};
      // Copies a default-constructed settings object of the named type into the node. The options
      // and the lines that follow change that copy and not the table.
      for (const auto& [name, settings] : kKinds)
        if (!w[1].quoted && w[1].text == name) n->response = settings;
      if (!n->response) {
        // A class without a response type, for damage.
        int16_t cls = 0;
        if (w[1].quoted || w[1].text.empty() ||
            !std::isdigit(static_cast<unsigned char>(w[1].text[0])))
          return fail(
              "a response is text-entry, hot-spot, target-area, pulldown, keypress, "
              "button, conditional, time-limit, tries-limit, hot-object, event, or a "
              "class 0, 1 or 13 to 15, not \"" +
              w[1].text + "\"");
        if (!number_as(w[1], 0, kClasses - 1, "the class", &cls)) return false;
        // The classes of real responses are refused as numbers because they would get a zeroed
        // class part where the named form builds a proper one.
        if (cls >= response_class::text_entry && cls <= response_class::event)
          return fail("class " + std::to_string(cls) + " is a response type: name it");
        if (w.size() > 2) return fail("a class without a response type takes no options");
        // n->response stays empty, so lines such as area or keys after this one are refused.
        n->stray_class = cls;
        return true;
      }
      for (size_t k = 2; k < w.size(); ++k)
        if (w[k].quoted || !response_option(*n->response, w[k].text))
          return fail("\"" + w[k].text + "\" is no option of a " + w[1].text + " response");
      return true;
    }
    if (!n->response) return fail("\"" + what + "\" follows a response line");
    // Tells the two kinds of failure apart. A line that this type does not have clears it and gets
    // its error below; a line with bad values has already called fail, and that message must not
    // be replaced.
    bool fits = true;
    bool ok = std::visit(
        [&](auto& r) {
          if (what == "active-if")
            return count(w, 1, 1) && expression_word(w[1], "active-if", &r.common.active_if);
          // The choice is made by the fields a type has and not by its name, so one branch serves
          // all responses with an area. A type with area is expected to have expressions as well.
          if constexpr (requires { r.area; }) {
            if (what == "area") return four_numbers(w, &r.area);
            if (what == "area-expressions") return four_expressions(w, &r.expressions);
          }
          if constexpr (requires { r.cursor; })
            if (what == "cursor")
              return count(w, 1, 1) && number_as(w[1], 0, 0xFFFF, "the cursor", &r.cursor);
          if constexpr (requires { r.keys; })
            if (what == "keys") return text_word(w, &r.keys);
          if constexpr (requires { r.words_needed; })
            if (what == "words-needed")
              return count(w, 1, 1) && expression_word(w[1], "the words needed", &r.words_needed);
          if constexpr (requires { r.condition; })
            if (what == "condition")
              return count(w, 1, 1) && expression_word(w[1], "the condition", &r.condition);
          // limit is read into seconds or into tries, whichever the response has. Seconds come
          // with a clock position.
          if constexpr (requires { r.seconds; }) {
            if (what == "limit")
              return count(w, 1, 1) && expression_word(w[1], "the limit", &r.seconds);
            if (what == "clock") return point(w, &r.clock);
          }
          if constexpr (requires { r.tries; })
            if (what == "limit")
              return count(w, 1, 1) && expression_word(w[1], "the limit", &r.tries);
          if constexpr (requires { r.objects; }) {
            if (what == "object-tail")
              return count(w, 1, 1) && number_as(w[1], 0, 3, "the tail", &r.tail);
          }
          // The two numbers are read before the type is looked at, because two kinds of container
          // can take them: objects or targets. A type with neither falls through to the line that
          // does not fit.
          if (what == "object") {
            ResponseObject o;
            if (!count(w, 2, 2) || !number_as(w[1], INT16_MIN, INT16_MAX, "the node", &o.node) ||
                !number_as(w[2], INT16_MIN, INT16_MAX, "the kind", &o.kind))
              return false;
            if constexpr (requires { r.objects; }) {
              r.objects.push_back(o);
              return true;
            }
            if constexpr (requires { r.targets; }) {
              r.targets.push_back(o);
              return true;
            }
          }
          fits = false;
          return false;
        },
        *n->response);
    if (!fits) return fail("\"" + what + "\" is no line of this response");
    return ok;
  }

  // Applies an Interaction icon's, a response's and a Wait icon's settings.
  bool apply_interaction(const Node& n, Icon& icon) {
    if (n.interaction) set_interaction(icon, piece_.order, *n.interaction);
    if (n.response || n.stray_class) {
      // A response writes the icon's class and class part itself, so a class line beside it would
      // be overwritten without a word. The check waits until here because the two lines may come
      // in either order.
      if (n.has_class) {
        line_ = n.response_line;
        fail("a response's class is given by response, not by class");
        return false;
      }
      if (n.response) set_response(icon, piece_.order, *n.response);
      if (n.stray_class) {
        icon.cls = *n.stray_class;
        // The class part is zeros of the size that belongs to this class.
        icon.class_part.assign(static_cast<size_t>(class_part_size(icon.cls)), 0);
      }
    }
    if (n.wait_clock) {
      // x in the long's low word.
      const auto [x, y] = *n.wait_clock;
      // The casts to 16 bits keep a negative x out of y's half: x = 10 and y = 20 give 0x0014000A,
      // and x = -1 and y = 2 give 0x0002FFFF.
      icon.props.push_back(
          {kClockPositionItem,
           prop_long(piece_.order, static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16 |
                                       static_cast<uint16_t>(x))});
    }
    // Expressions that the settings added have no line of their own, so an error in one is
    // reported at the line of the icon.
    for (Expression& e : icon.expressions)
      if (!e.line) e.line = n.line;
    return true;
  }

  // --- Display and Erase icons -------------------------------------------------------------

  // A number, or an expression in quotes: the expression's source.
  bool expression_word(const Token& t, const char* what, std::string* out) {
    // Numbers and expressions end up in the same form, a source text. A number is read and written
    // out again, so 0x10 becomes 16, while a quoted text is kept as it stands.
    if (t.quoted) {
      if (t.text.empty()) return fail(std::string(what) + " must not be an empty expression");
      *out = t.text;
      return true;
    }
    int32_t v = 0;
    if (!number_as(t, INT32_MIN, INT32_MAX, what, &v)) return false;
    *out = std::to_string(v);
    return true;
  }

  // The lines of a Display icon: true when one was read, with *handled
  // set; false with *handled set when it was one but wrong.
  bool display_line(const std::vector<Token>& w, int indent, size_t at, bool* handled) {
    Node& n = nodes_list_[at];
    const std::string& what = w[0].text;
    static const std::set<std::string> kWords = {
        "display-options", "layer", "position", "positioning", "offset", "relative", "picture"};
    *handled = kWords.count(what) != 0 || (what == "transition" && n.icon.type != kEraseType);
    if (!*handled) return false;
    // The type of the icon is not checked here, so these lines are accepted for icons other than
    // Display too. The first of them creates the settings, which makes finish call set_display.
    DisplaySettings& d = n.display ? *n.display : n.display.emplace();
    if (what == "display-options") {
      if (!count(w, 1, 5)) return false;
      for (size_t k = 1; k < w.size(); ++k) {
        const std::string& o = w[k].quoted ? std::string() : w[k].text;
        bool* flag = o == "erase-previous"   ? &d.erase_previous
                     : o == "opaque"         ? &d.opaque
                     : o == "no-auto-erase"  ? &d.no_auto_erase
                     : o == "builder-option" ? &d.builder_option
                     : o == "on-top"         ? &d.on_top
                                             : nullptr;
        if (!flag)
          return fail(
              "a display option is erase-previous, opaque, no-auto-erase, builder-option or "
              "on-top, not \"" +
              w[k].text + "\"");
        *flag = true;
      }
      return true;
    }
    if (what == "transition")
      return count(w, 1, 1) && number_as(w[1], 0, 255, "the transition", &d.transition);
    if (what == "layer") return count(w, 1, 1) && expression_word(w[1], "the layer", &d.layer);
    if (what == "position")
      return count(w, 2, 2) && expression_word(w[1], "x", &d.x) && expression_word(w[2], "y", &d.y);
    if (what == "positioning")
      return count(w, 1, 1) && number_as(w[1], 0, 15, "the positioning kind", &d.positioning);
    if (what == "offset") {
      std::pair<int16_t, int16_t> o;
      if (!count(w, 2, 2) || !number_as(w[1], INT16_MIN, INT16_MAX, "x", &o.first) ||
          !number_as(w[2], INT16_MIN, INT16_MAX, "y", &o.second))
        return false;
      d.offset = o;
      return true;
    }
    if (what == "relative") {
      DisplayRelative r;
      if (!count(w, 4, 4) || !number_as(w[1], 0, kMaxNode, "the node", &r.node) ||
          !number_as(w[2], INT16_MIN, INT16_MAX, "the kind", &r.kind) ||
          !number_as(w[3], INT16_MIN, INT16_MAX, "x", &r.dx) ||
          !number_as(w[4], INT16_MIN, INT16_MAX, "y", &r.dy))
        return false;
      d.relative = r;
      return true;
    }
    // picture LEFT TOP RIGHT BOTTOM
    if (n.picture) return fail("the picture is given twice");
    std::array<int16_t, 4> r{};
    if (!count(w, 4, 4)) return false;
    for (size_t i = 0; i < 4; ++i)
      if (!number_as(w[1 + i], INT16_MIN, INT16_MAX, "a coordinate", &r[i])) return false;
    n.picture = PigRect{r[0], r[1], r[2], r[3]};
    n.picture_line = line_;
    // The frame has the icon's own index, with is_picture set. That flag is what sends the lines
    // under it to the drawing.
    frames_.push_back({indent, at, false, List::children, true});
    return true;
  }

  bool erase_line(const std::vector<Token>& w, Node* n, bool* handled) {
    const std::string& what = w[0].text;
    *handled = what == "erase-kind" || what == "erase-options" || what == "erase-object" ||
               what == "transition";
    if (!*handled) return false;
    // Concerns the erase- words. A transition gets here for Erase icons alone, since display_line
    // has claimed it for the other types.
    if (n->icon.type != kEraseType) return fail("\"" + what + "\" describes an Erase icon");
    EraseSettings& e = n->erase ? *n->erase : n->erase.emplace();
    if (what == "transition")
      return count(w, 1, 1) && number_as(w[1], 0, 255, "the transition", &e.transition);
    if (what == "erase-kind") {
      if (!count(w, 1, 1)) return false;
      const std::string& k = w[1].text;
      if (k == "listed") {
        e.kind = EraseKind::listed;
      } else if (k == "all-but-listed") {
        e.kind = EraseKind::all_but_listed;
      } else if (k == "everything") {
        e.kind = EraseKind::everything;
      } else {
        return fail("an erase kind is listed, all-but-listed or everything, not \"" + k + "\"");
      }
      return true;
    }
    if (what == "erase-options") {
      if (!count(w, 1, 1)) return false;
      if (w[1].quoted || w[1].text != "update-screen")
        return fail("the erase option is update-screen, not \"" + w[1].text + "\"");
      e.update_screen = true;
      return true;
    }
    // The one word left is erase-object. Each such line adds an object, in the order of the lines.
    EraseObject o;
    if (!count(w, 2, 2) || !number_as(w[1], 0, kMaxNode, "the node", &o.node) ||
        !number_as(w[2], INT16_MIN, INT16_MAX, "the kind", &o.kind))
      return false;
    e.objects.push_back(o);
    return true;
  }

  // A line under `picture`.
  bool picture_op(const std::vector<Token>& w, Node* n) {
    // Checks one drawing and stores its numbers in the order in which build_picture will read
    // them. Nothing is drawn yet, since PigWriter needs the byte order.
    static const std::pair<const char*, Draw> kDraws[] = {{"fill", Draw::fill},
                                                          {"outline", Draw::outline},
                                                          {"fill-color", Draw::fill_color},
                                                          {"outline-color", Draw::outline_color},
                                                          {"pen-size", Draw::pen_size},
                                                          {"rect", Draw::rect},
                                                          {"oval", Draw::oval},
                                                          {"round-rect", Draw::round_rect},
                                                          {"line", Draw::line},
                                                          {"polygon", Draw::polygon},
                                                          {"bitmap", Draw::bitmap},
                                                          {"text", Draw::text}};
    PictureOp op;
    op.line = line_;
    bool known = false;
    for (const auto& [name, draw] : kDraws)
      if (w[0].text == name) op.draw = draw, known = true;
    if (!known)
      return fail("\"" + w[0].text +
                  "\" draws nothing (fill, outline, fill-color, outline-color, pen-size, rect, " +
                  "oval, round-rect, line, polygon, bitmap, text)");
    // Reads the words from from up to but not including to. The callers test the count first, and
    // && then guards the access to w[k].
    auto numbers = [&](size_t from, size_t to) {
      for (size_t k = from; k < to; ++k) {
        int16_t v = 0;
        if (!number_as(w[k], INT16_MIN, INT16_MAX, "a coordinate", &v)) return false;
        op.n.push_back(v);
      }
      return true;
    };
    bool ok = true;
    switch (op.draw) {
      case Draw::fill:
      case Draw::outline:
        ok = count(w, 1, 1);
        if (ok && w[1].text != "on" && w[1].text != "off")
          return fail(w[0].text + " is on or off, not \"" + w[1].text + "\"");
        if (ok) op.n.push_back(w[1].text == "on");
        break;
      case Draw::fill_color:
      case Draw::outline_color: {
        int32_t c = 0;
        ok = count(w, 1, 1) && number_as(w[1], 0, 0xFFFFFF, "the colour 0xRRGGBB", &c);
        // Also pushed when the colour was wrong, which does no harm: ok is false then and op is
        // dropped below.
        op.n.push_back(c);
        break;
      }
      case Draw::pen_size:
        ok = count(w, 2, 2) && numbers(1, 3);
        break;
      case Draw::rect:
      case Draw::oval:
      case Draw::line:
        ok = count(w, 4, 4) && numbers(1, 5);
        break;
      case Draw::round_rect:
        ok = count(w, 6, 6) && numbers(1, 7);
        break;
      case Draw::polygon:
        // Six values are the fewest, which makes three corners. The upper limit is on values, so a
        // polygon has at most 100 corners.
        ok = count(w, 6, 200) && numbers(1, w.size());
        if (ok && op.n.size() % 2) return fail("a polygon takes pairs X Y");
        break;
      case Draw::bitmap:
        ok = count(w, 3, 3) && numbers(1, 4);
        break;
      case Draw::text: {
        // text LEFT TOP RIGHT BOTTOM [style N] "TEXT"
        ok = count(w, 5, 7) && numbers(1, 5);
        // k is the index of the characters: 5 without a style and 7 after style N. A line with one
        // word too many or too few between the rectangle and the text fails the test that k is the
        // last word.
        size_t k = 5;
        if (ok && w.size() == 8) {
          if (w[5].quoted || w[5].text != "style") return fail("a text's style is style N");
          ok = number_as(w[6], 1, 4096, "the style", &op.style);
          k = 7;
        }
        if (ok && (k + 1 != w.size() || !w[k].quoted))
          return fail("a text ends in its characters in double quotes");
        if (ok) op.text = w[k].text;
        break;
      }
    }
    if (!ok) return false;
    n->drawing.push_back(op);
    return true;
  }

  // Takes the bytes of 0xRRGGBB from the top down: 0x336699 gives 0x33, 0x66 and 0x99. The
  // narrowing casts drop the higher bits.
  static PigColor color_of(int32_t rrggbb) {
    return {static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8),
            static_cast<uint8_t>(rrggbb)};
  }
  static PigRect rect_of(const std::vector<int32_t>& v, size_t at = 0) {
    return {static_cast<int16_t>(v[at]), static_cast<int16_t>(v[at + 1]),
            static_cast<int16_t>(v[at + 2]), static_cast<int16_t>(v[at + 3])};
  }

  // The icon's picture, its texts' embedded expressions given to the icon;
  // false with the error of a bitmap that names no DIB.
  bool build_picture(const Node& n, Icon& icon, Bytes* out) {
    // Replays the drawing lines in their order, which matters because fill, outline, colours and
    // pen size are separate calls that the shapes do not repeat. The icon passed in must be the
    // one in the piece, as embedded expressions are added to it.
    PigWriter pig(piece_.order, *n.picture);
    for (const PictureOp& op : n.drawing) {
      line_ = op.line;
      const std::vector<int32_t>& v = op.n;
      switch (op.draw) {
        case Draw::fill:
          pig.fill_on(v[0] != 0);
          break;
        case Draw::outline:
          pig.line_on(v[0] != 0);
          break;
        case Draw::fill_color:
          pig.fill_color(color_of(v[0]));
          break;
        case Draw::outline_color:
          pig.line_color(color_of(v[0]));
          break;
        case Draw::pen_size:
          pig.pen_size(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]));
          break;
        case Draw::rect:
          pig.rect(rect_of(v));
          break;
        case Draw::oval:
          pig.oval(rect_of(v));
          break;
        case Draw::round_rect:
          pig.round_rect(rect_of(v), static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]));
          break;
        case Draw::line:
          pig.line({static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1])},
                   {static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3])});
          break;
        case Draw::polygon: {
          std::vector<PigPoint> points;
          // The box starts inside out, so the first point sets all four sides. Points (10,40),
          // (30,20) and (20,60) give left 10, top 20, right 30 and bottom 60.
          PigRect b{INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
          for (size_t k = 0; k + 1 < v.size(); k += 2) {
            const PigPoint p{static_cast<int16_t>(v[k]), static_cast<int16_t>(v[k + 1])};
            points.push_back(p);
            b = {std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x),
                 std::max(b.bottom, p.y)};
          }
          pig.polygon(b, points);
          break;
        }
        case Draw::bitmap: {
          const DibLine* dib = nullptr;
          // Looks among the dib lines and not among all records: the picture's size, colours and
          // mask are needed here, and a record given as hex has none of these.
          for (const DibLine& d : dibs_)
            if (piece_.extra[d.record].number == v[0]) dib = &d;
          if (!dib) return fail("bitmap " + std::to_string(v[0]) + " names no dib record");
          const auto width = static_cast<int16_t>(dib->picture.width);
          const auto height = static_cast<int16_t>(std::abs(dib->picture.height));
          // Must be made just as finish made the mask for the record's data. The offset mask_at
          // from the record built here is valid for the stored one because both have the same
          // picture, mask and order.
          Dib mask = dib_pattern(1, width, height);
          const DibRecord record =
              dib_record(dib->picture, dib->mask ? &mask : nullptr, piece_.order);
          // A picture's bitmaps of up to 8 bits take its colour table.
          if (dib->picture.bits <= 8) {
            std::vector<PigColor> colours;
            for (uint32_t c : dib->picture.colours) colours.push_back(color_of(c));
            // Comes before the bitmap_ref call below, so that the table is written ahead of the
            // bitmap that takes its colours from it.
            pig.color_table(colours);
          }
          const PigRect source{0, 0, width, height};
          const auto x = static_cast<int16_t>(v[1]), y = static_cast<int16_t>(v[2]);
          // The destination has the size of the source, so the bitmap is drawn unscaled with its
          // top left corner at x, y. Without a mask the field holds 0xFFFFFFFF and not an offset.
          pig.bitmap_ref({.record = static_cast<uint32_t>(v[0]),
                          .source = source,
                          .destination = {x, y, static_cast<int16_t>(x + width),
                                          static_cast<int16_t>(y + height)},
                          .hit_rect = source,
                          .image = 0,
                          .mask = dib->mask ? static_cast<uint32_t>(record.mask_at) : 0xFFFFFFFF,
                          .hit_mask = {}});
          break;
        }
        case Draw::text: {
          // {EXPR} shows an expression's value: a span over the braces.
          std::string chars;
          std::vector<std::pair<std::pair<int16_t, int16_t>, std::string>> embeds;
          // Copies the text and notes each span in braces, which stays in the characters. For
          // a{b}c the span is 1 to 4, end excluded, and the source is b. The first closing brace
          // ends a span, and an empty pair {} or an unclosed brace is copied as plain characters.
          for (size_t k = 0; k < op.text.size(); ++k) {
            const size_t close = op.text.find('}', k);
            if (op.text[k] == '{' && close != std::string::npos && close > k + 1) {
              const auto start = static_cast<int16_t>(chars.size());
              chars += op.text.substr(k, close - k + 1);
              embeds.push_back({{start, static_cast<int16_t>(chars.size())},
                                op.text.substr(k + 1, close - k - 1)});
              k = close;
            } else {
              chars += op.text[k];
            }
          }
          const PigRect r = rect_of(v);
          StoredText t = plain_text(chars, r, op.style);
          // add_embedded changes both the icon and t, so this has to finish before t is written to
          // the picture below.
          for (const auto& [range, source] : embeds) {
            if (!add_embedded(icon, t, range.first, range.second, source))
              return fail("the icon has no room for another embedded expression");
            icon.expressions.back().line = op.line;
          }
          add_stored_text(pig, r, t);
          break;
        }
      }
    }
    *out = pig.bytes();
    return true;
  }

  bool add_expression(Node* n, const Expression& e) {
    // An icon may have one entry for each item number. Clashes between expressions and prop lines
    // are found later, in finish, since the two are kept apart until then.
    for (const Expression& other : n->icon.expressions)
      if (other.tag == e.tag) return fail("item " + std::to_string(e.tag) + " is given twice");
    n->icon.expressions.push_back(e);
    return true;
  }

  // Digits with at most one "." among them.
  static bool is_decimal(const std::string& s) {
    // Accepts 2, 0.5, .5 and 5., and refuses a lone point, a sign and an empty word.
    int digits = 0, points = 0;
    for (char c : s) {
      if (c == '.') {
        ++points;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        ++digits;
      } else {
        return false;
      }
    }
    return digits > 0 && points <= 1;
  }

  bool prop_line(const std::vector<Token>& w, Node* n) {
    // Two values suffice, the tag and the form, so a word, long or hex property without data is
    // allowed. A text needs exactly one quoted word.
    Prop p;
    if (!count(w, 2, 1000) || !number_as(w[1], 1, 65535, "the tag", &p.tag)) return false;
    const std::string& form = w[2].text;
    if (form == "text") {
      if (w.size() != 4 || !w[3].quoted) return fail("prop TAG text takes one text in quotes");
      p.form = PropForm::text;
      p.bytes = prop_text(w[3].text);
    } else if (form == "word" || form == "long") {
      p.form = form == "word" ? PropForm::word : PropForm::long_;
      // Each range covers both the signed and the unsigned reading of its width, so -1 and 65535
      // make the same word.
      int64_t low = form == "word" ? -32768 : INT32_MIN;
      int64_t high = form == "word" ? 65535 : UINT32_MAX;
      for (size_t k = 3; k < w.size(); ++k) {
        int64_t v = 0;
        if (!number(w[k], low, high, "the value", &v)) return false;
        p.values.push_back(v);
      }
    } else if (form == "hex") {
      p.form = PropForm::hex;
      if (!hex_bytes(w, 3, &p.bytes)) return false;
    } else {
      return fail("a property is text, word, long or hex, not \"" + form + "\"");
    }
    n->props.push_back(p);
    return true;
  }

  // --- The piece ---------------------------------------------------------------------------

  std::optional<Piece> finish() {
    // The byte order is settled first because almost everything below lays out bytes with it. Then
    // come the DIB data, the links, the settings of each icon, the pictures and at last the tables
    // of the whole piece.
    piece_.order = forced_order_ ? *forced_order_ : order_;
    for (const DibLine& d : dibs_) {
      Dib mask = dib_pattern(1, d.picture.width, std::abs(d.picture.height));
      piece_.extra[d.record].data =
          dib_record(d.picture, d.mask ? &mask : nullptr, piece_.order).bytes;
    }
    // Duplicates are refused before any linking, since links and the later search for an icon both
    // go by number. The set also answers the questions further down about whether the root or the
    // library's icon was described.
    std::set<int16_t> seen;
    for (const Node& n : nodes_list_) {
      if (!seen.insert(n.icon.number).second) {
        line_ = n.line;
        fail("node " + std::to_string(n.icon.number) + " is described twice");
        return std::nullopt;
      }
    }
    // Turns the nesting into links. If icon 1 has the children 2 and 3, then 2 gets parent 1 and
    // next 3, 3 gets parent 1 and next 0, and 1 gets child 2. Explicit link lines are applied in
    // the next loop, so they override these.
    for (Node& n : nodes_list_) {
      for (int l = 0; l < kLists; ++l) {
        const std::vector<size_t>& members = n.lists[l];
        for (size_t k = 0; k < members.size(); ++k) {
          Icon& m = nodes_list_[members[k]].icon;
          m.parent = n.icon.number;
          m.next = k + 1 < members.size() ? nodes_list_[members[k + 1]].icon.number : 0;
        }
        int16_t first = members.empty() ? 0 : nodes_list_[members[0]].icon.number;
        if (l == static_cast<int>(List::children)) {
          n.icon.child = first;
        } else if (first) {
          // The first member's number, little-endian: the converter leaves
          // the common part as it is stored.
          size_t at = l == static_cast<int>(List::list3) ? 0 : 2;
          // For a first member 0x0105 the bytes are 05 and 01. They are written just when the list
          // has members, so that bytes given by a common line survive otherwise.
          n.icon.common[at] = static_cast<uint8_t>(first);
          n.icon.common[at + 1] = static_cast<uint8_t>(first >> 8);
        }
      }
    }
    int16_t highest = 0;
    for (Node& n : nodes_list_) {
      Icon& icon = n.icon;
      if (n.parent) icon.parent = *n.parent;
      if (n.next) icon.next = *n.next;
      if (n.child) icon.child = *n.child;
      for (const Prop& p : n.props) {
        // Expressions and properties share the icon's item numbers, so a prop line may not repeat
        // the item of a calc, wait or expression line. The error points at the expression's line.
        for (const Expression& e : icon.expressions) {
          if (e.tag != p.tag) continue;
          line_ = e.line;
          fail("item " + std::to_string(p.tag) + " is given twice");
          return std::nullopt;
        }
        icon.props.push_back({p.tag, prop_bytes(p)});
      }
      // The wait options add bits to common byte 0, whereas the branching below replaces its two
      // bits and leaves the rest of the byte alone.
      if (n.wait_options) icon.common[0] |= n.wait_options;
      if (n.branching)
        icon.common[0] = static_cast<uint8_t>((icon.common[0] & ~kBranchingMask) |
                                              *n.branching << kBranchingShift);
      if (n.library_link) set_library_link(icon, *n.library_link);
      if (n.display) {
        set_display(icon, piece_.order, *n.display);
        for (Expression& e : icon.expressions)
          if (!e.line) e.line = n.line;
      }
      if (n.erase) set_erase(icon, piece_.order, *n.erase);
      if (!apply_interaction(n, icon)) return std::nullopt;
      if (resume_ && icon.number == kRootNode) icon.common[0] |= kRootResume;
      // Comes after the loop over the props on purpose, because it compares the colour items with
      // the props already in the icon.
      if (icon.number == kRootNode && !apply_root_colors(icon)) return std::nullopt;
      if (icon.number == kRootNode && window_) {
        // A window with an origin writes the same item that a prop line could give. Without an
        // origin the prop is left to stand.
        for (const Prop& p : n.props) {
          if (p.tag != kOriginItem || !window_->origin) continue;
          line_ = window_line_;
          fail("item 21 of the root is given twice");
          return std::nullopt;
        }
        set_window_settings(piece_.order, icon, *window_);
      }
      highest = std::max(highest, icon.number);
      // The icon is copied into the piece here. Later changes, such as those for pictures, have to
      // be made to the copy in piece_.icons and not to the node.
      piece_.icons.push_back(icon);
    }
    // By number, as the builders in code add them (the title pool follows
    // this order).
    std::stable_sort(piece_.icons.begin(), piece_.icons.end(),
                     [](const Icon& a, const Icon& b) { return a.number < b.number; });
    // Runs after the sort, when the icons have their final places. The search finds an icon for
    // each node because all of them were copied above.
    for (const Node& n : nodes_list_) {
      if (!n.picture) continue;
      auto icon = std::find_if(piece_.icons.begin(), piece_.icons.end(),
                               [&](const Icon& i) { return i.number == n.icon.number; });
      Bytes picture;
      if (!build_picture(n, *icon, &picture)) return std::nullopt;
      add_display_picture(piece_, n.icon.number, picture);
    }
    if (resume_ && !seen.count(kRootNode)) {
      line_ = resume_line_;
      fail("resume is the root's setting: describe icon 1");
      return std::nullopt;
    }
    // Node numbers count from 0, so the table needs one place more than the highest number: with
    // icons up to 7 the count is 8. A nodes line replaces this, whatever the numbers are.
    piece_.node_count = nodes_ ? nodes_ : static_cast<int16_t>(highest + 1);
    if (appended_) piece_.program = stand_in_program();
    if (window_ && !seen.count(kRootNode)) {
      line_ = window_line_;
      fail("the window is the root's setting: describe icon 1");
      return std::nullopt;
    }
    if (colors_.any() && !seen.count(kRootNode)) {
      line_ = colors_.line;
      fail("the colours are the root's settings: describe icon 1");
      return std::nullopt;
    }
    if (!styles_.empty()) {
      // The two statements contradict each other, and as they may come in either order this is
      // checked at the end.
      if (piece_.no_text_styles) {
        line_ = styles_[0].line;
        fail("a piece of no-text-styles has no styles");
        return std::nullopt;
      }
      build_styles();
    }
    if (!font_maps_[0].empty() || !font_maps_[1].empty())
      piece_.font_map = font_map_items(piece_.order, stored_font_map(font_maps_[0], font_maps_[1]));
    if (library_file_) {
      if (!seen.count(library::icons_node)) {
        line_ = library_file_line_;
        fail("a library's icons go under icon 2: describe it");
        return std::nullopt;
      }
      // Set for a library file even if the description has no index-table line.
      piece_.index_table = true;
    }
    if (uses_libraries_) {
      // Checked before add_libraries changes the piece. The other library statements do not need
      // the root to be described.
      if (libraries_.match_by_text && !seen.count(kRootNode)) {
        line_ = match_line_;
        fail("matching links by text is the root's setting: describe icon 1");
        return std::nullopt;
      }
      add_libraries(piece_, libraries_);
    }
    if (!variables_.empty()) {
      std::vector<Variable> variables;
      for (VariableLine& v : variables_) {
        // The initial value is built here because its layout depends on the byte order. A variable
        // line without a value skips both steps.
        if (v.integer) v.variable.initial = stored_integer(piece_.order, *v.integer);
        if (v.text) v.variable.initial = stored_text(piece_.order, *v.text);
        variables.push_back(v.variable);
      }
      add_variables(piece_, variables);
    }
    return piece_;
  }

  // Gives text and hex back as they were read and lays out numbers one after another in the
  // piece's byte order. The casts reduce a negative number to its low 16 or 32 bits, so the word
  // -1 is stored as 0xFFFF.
  Bytes prop_bytes(const Prop& p) const {
    if (p.form == PropForm::text || p.form == PropForm::hex) return p.bytes;
    Fields f(piece_.order);
    for (int64_t v : p.values) {
      if (p.form == PropForm::word) {
        f.w(static_cast<uint16_t>(v));
      } else {
        f.l(static_cast<uint32_t>(v));
      }
    }
    return f.bytes();
  }

  std::optional<Order> forced_order_;
  // Not owned, and may be null. It is written by fail and left untouched when the reading
  // succeeds.
  DescriptionError* error_;
  // The line that fail reports, counted from 1 while reading. finish and its helpers reuse it by
  // setting it to a remembered line.
  int line_ = 0;
  Order order_ = Order::little;
  // 0 means that the description does not say, and the count is then derived.
  int16_t nodes_ = 0;
  bool appended_ = false;
  bool resume_ = false;
  int resume_line_ = 0;
  std::vector<VariableLine> variables_;
  RootColors colors_;
  std::optional<WindowSettings> window_;
  int window_line_ = 0;
  std::vector<DibLine> dibs_;
  std::vector<StyleLine> styles_;
  std::vector<FontMapping> font_maps_[2];  // Macintosh -> Windows, Windows -> Macintosh
  bool library_file_ = false;
  int library_file_line_ = 0;
  Libraries libraries_;
  bool uses_libraries_ = false;
  int match_line_ = 0;
  // Parallel to the entries and links of libraries_. They tell a place that a line has filled from
  // one that was made to close a gap.
  std::vector<bool> library_given_, link_given_;
  Piece piece_;
  // Grows while lines are read, so other members refer to its nodes by index. It keeps the order
  // of the description, while the piece's icons are sorted by number.
  std::vector<Node> nodes_list_;
  // The open levels, outermost first, with strictly increasing indentation, since read_line pops
  // equal and deeper ones before another is pushed.
  std::vector<Frame> frames_;
};

}  // namespace

std::optional<Piece> read_description(const std::string& text, std::optional<Order> order,
                                      DescriptionError* error) {
  // A new Reader for each call, as its members carry over from the lines read and are not reset.
  return Reader(order, error).read(text);
}

// Compares without regard to case and returns the type number, 1 to 14, or 0 when the name is
// unknown. Callers can use 0 as the failure value because the type 0 has no name.
int16_t icon_type_of(const std::string& name) {
  auto lower = [](std::string t) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t;
  };
  for (int k = 0; k < static_cast<int>(std::size(kTypeNames)); ++k)
    if (lower(name) == lower(kTypeNames[k])) return static_cast<int16_t>(k + 1);
  return 0;
}

}  // namespace pk
