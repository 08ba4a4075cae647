// The font map: the file's tokens and statements, lookups in both
// directions against the faces installed here, the stored map of a piece
// in either byte order (and damaged), and the file merged over it.
#include "display/fontmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/err.h"
#include "core/text/strl.h"
#include "display/txtstyle.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace {

using pk::FontMapping;
using pk::LineEnd;
using pk::Order;

// Each family these tests list points at this one file, so the installed faces differ in name
// only. That is enough here, because the lookups depend on which names are installed and not on
// the glyphs.
constexpr const char* kFontFile = PGN_TEST_FONTS "/LiberationSans-Regular.ttf";

// "TARGET SIZE result N chars C" of a lookup.
std::string map(const std::string& name, int16_t size, int16_t from = FONTMAP_MAC,
                int16_t to = FONTMAP_WINDOWS) {
  // The buffer leaves room for the longest name the file can give, 127 characters and the NUL. The
  // two numbers start at -1, so a lookup that leaves one of them unwritten shows up as -1 in the
  // string.
  char out[200];
  int16_t out_size = -1, chars = -1;
  // The lookup takes the target platform before the source name and the source platform last, the
  // reverse of this helper's own from and to.
  const int16_t result =
      fontmap_lookup(out, sizeof out, &out_size, &chars, to, name.c_str(), size, from);
  return std::string(out) + " " + std::to_string(out_size) + " result " + std::to_string(result) +
         " chars " + std::to_string(chars);
}

// Runs the font map against a fixed set of installed faces and real piece files. SetUp brings up
// the host, the display and the map. A test then writes FONTMAP.TXT if it wants one, calls
// open_piece, and reads the answers through map(). The display is given a raw pointer to
// catalogue_, so the fixture has to keep that catalogue alive until TearDown has cleared the
// pointer.
class FontMapTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("", 320, 240, 8);
    win::gdi_attach();
    // Two faces are installed; "Nope Sans" and every Macintosh face are not.
    catalogue_ = win::gdi_list_catalogue(
        {{.family = "Times New Roman", .path = kFontFile}, {.family = "Arial", .path = kFontFile}});
    win::gdi_set_font_catalogue(catalogue_.get());
    // Both swap registrations come before any piece is opened, because open_piece is also called
    // with big-endian pieces whose items have to be converted.
    fontmap_register_swap();
    txtstyle_register_swap();
    // The two init functions report success differently: 1 from txtstyle_init, 0 from
    // fontmap_init.
    ASSERT_EQ(txtstyle_init(), 1);
    ASSERT_EQ(fontmap_init(), 0);
    // The current piece, for the file layer to find FONTMAP.TXT beside it.
    ASSERT_EQ(fsp_new_from_path("C:\\C.Q4R", &open_current_piece.piece), 0);
  }
  void TearDown() override {
    fontmap_term();
    // The display lets go of the catalogue here, before it is detached. The object itself lives on
    // in catalogue_ until the fixture is destroyed.
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    PieceTest::TearDown();
    txtstyle_term();
  }

  // A piece (C:\C.Q4R) with that stored map and character maps, opened as
  // world 1, and its mapping loaded (with FONTMAP.TXT when one was put).
  int16_t open_piece(Order order, const std::vector<FontMapping>& mac_to_win,
                     const std::vector<FontMapping>& win_to_mac = {},
                     void (*damage)(pk::StoredFontMap*) = nullptr) {
    // Starts from the sample piece each time, so nothing from an earlier call carries over in the
    // file. With both lists empty and no damage function the font map of the sample is left as it
    // is; a damage function alone is enough to have a map written.
    pk::Piece p = pk::sample_piece(order);
    if (!mac_to_win.empty() || !win_to_mac.empty() || damage) {
      pk::StoredFontMap map = pk::stored_font_map(mac_to_win, win_to_mac);
      // The damage is done to the values before they are laid out in a byte order, so one damage
      // function serves little-endian and big-endian pieces alike.
      if (damage) damage(&map);
      p.font_map = pk::font_map_items(order, map);
    }
    // Tests call this several times in a row, so world 1 and its resource file are closed before
    // C.Q4R is written again. On the first call there is nothing to close, and the results are not
    // looked at.
    nd_world_close(1);
    rm_close(1);
    put("c.q4r", pk::write_piece(p));
    // A failure to open the piece is returned at once. Otherwise the caller gets the result of
    // loading the map, which can be an error even though the piece's own map is in use.
    if (int16_t rc = open_world("C.Q4R")) return rc;
    return load();
  }
  // Loads the mapping of world 1 afresh. The reset is needed because fontmap_load_for_file does
  // nothing more once a map has been loaded; tests that want to see that behaviour call it
  // directly instead.
  int16_t load() {
    fontmap_reset();
    return fontmap_load_for_file(1);
  }
  // Writes the lines as a font map file. Writing alone changes no lookup: the file is read at the
  // next load, so tests call this before open_piece or follow it with a load of their own.
  void put_text(const std::vector<std::string>& lines, LineEnd end = LineEnd::crlf,
                const std::string& name = "FONTMAP.TXT") {
    const std::string text = pk::font_map_text(lines, end);
    put(name, pk::Bytes(text.begin(), text.end()));
  }
  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_;
};

// Every token of a file, as "kind" or "kind:text" (words and quoted names)
// or "17=value"; a quote is followed by its name as fontmap_parse reads it.
std::string tokens_of(const std::string& dos) {
  FileSpecRoot* s = nullptr;
  // The checks in this function are EXPECT, not ASSERT, since a fatal gtest assertion returns
  // without a value and cannot be used where a string is returned.
  EXPECT_EQ(fsp_new_from_path(dos.c_str(), &s), 0);
  FileSpecOwner owner(s);
  const FileHandle file = fs_open(s, FS_OPEN_READ);
  EXPECT_NE(file, 0u);
  FontTokenizer t;
  EXPECT_EQ(fonttok_open(&t, file), 0);
  std::string out;
  // The bound stops a tokenizer that never reports the end of the file. In that case the result
  // has no closing 18 and the comparison fails instead of the test hanging.
  for (int i = 0; i < 100; ++i) {
    int16_t kind = fonttok_next(&t);
    // A quote token carries the quote character itself in text[0]. Passing it on makes the name
    // end at the same kind of quote, and the kind that comes back replaces the quote's, so 'Times'
    // is listed as 16:Times.
    if (kind == FONTTOK_QUOTE) kind = fonttok_read_quoted(&t, t.text[0]);
    if (!out.empty()) out += " ";
    out += std::to_string(kind);
    if (kind == FONTTOK_WORD) out += std::string(":") + t.text;
    if (kind == FONTTOK_NUMBER) out += "=" + std::to_string(t.value);
    if (kind == FONTTOK_END_OF_FILE) break;
  }
  out += " line " + std::to_string(t.line);
  // The tokenizer is closed first and the file separately afterwards, since the handle was opened
  // here and is ours to close.
  fonttok_close(&t);
  fs_close(file);
  return out;
}

// The expected strings use the numeric token kinds: 6 and 7 are Mac and Win, 8 Map, 9 All, 11
// _Default_, 12 a line end, 14 the colon, 15 the arrow, 16 a word, 17 a number and 18 the end of
// the file. Keywords match in any case. A lone "=" stays inside a word while "=>" ends it, so a=b
// is one token and a=>b is three.
TEST_F(FontMapTest, TheTokenizerReadsWordsNumbersPunctuationAndLineEnds) {
  // At 140 characters the word is 13 over the limit of 127. Those 13 must be dropped, not returned
  // as a second word, so the next token expected is x.
  const std::string long_word(140, 'w');
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"a statement", "MAC:\"New York\"=>win : 'Times' map ALL 9=>8\r\n",
       "6 14 16:New York 15 7 14 16:Times 8 9 17=9 15 17=8 12 18 line 2"},
      {"line ends CR, LF, CR LF and LF CR", "a\rb\nc\r\nd\n\re",
       "16:a 12 16:b 12 16:c 12 16:d 12 16:e 18 line 5"},
      {"two CRs are two lines", "a\r\rb", "16:a 12 12 16:b 18 line 3"},
      {"comments run to the line end", "a ; b\nc -- d\ne--f", "16:a 12 16:c 12 16:e 18 line 3"},
      {"the marker is read past", ";$!$:Mac: x\n;$!$:", "6 14 16:x 12 18 line 2"},
      {"a word ends at punctuation only", "a=b a=>b x:y _default_ 12ab",
       "16:a=b 16:a 15 16:b 16:x 14 16:y 11 16:12ab 18 line 1"},
      {"blanks and control characters", "\t a\x01 \x7f b", "16:a 16:b 18 line 1"},
      {"a long word is cut to 127", long_word + " x",
       "16:" + long_word.substr(0, 127) + " 16:x 18 line 1"},
      {"a quote ends at the same quote or the line end", "\"it's\" 'say \"x\"' \"open\nz",
       "16:it's 16:say \"x\" 16:open 12 16:z 18 line 2"},
      {"a quoted name is cut to 127", "\"" + long_word + "\" x",
       "16:" + long_word.substr(0, 127) + " 16:x 18 line 1"},
      {"an empty file", "", "18 line 1"},
  };
  // Every case overwrites the same T.TXT, and tokens_of closes it again before the next one is
  // written.
  for (const Case& c : cases) {
    put("t.txt", pk::Bytes(c.text.begin(), c.text.end()));
    EXPECT_EQ(tokens_of("C:\\T.TXT"), c.want) << c.name;
  }
}

TEST_F(FontMapTest, ABufferRefillKeepsTokensWhole) {
  // Words that straddle the 1024-byte read buffer, and a CR LF split by it.
  std::string text(1021, ' ');
  // The word occupies offsets 1021 to 1026: "abc" ends the first 1024 bytes and "def" begins the
  // next read.
  text += "abcdef\r\n";
  std::string with_crlf(1023, ' ');
  with_crlf += "\r\nzz";
  put("t.txt", pk::Bytes(text.begin(), text.end()));
  EXPECT_EQ(tokens_of("C:\\T.TXT"), "16:abcdef 12 18 line 2");
  put("t.txt", pk::Bytes(with_crlf.begin(), with_crlf.end()));
  EXPECT_EQ(tokens_of("C:\\T.TXT"), "12 16:zz 18 line 2");
}

TEST_F(FontMapTest, OnADoubleByteSystemFullWidthPunctuationAndBlanksCount) {
  // Switches the host to Shift-JIS for the life of this object. The destructor puts the old
  // character set back even when an ASSERT leaves the test early, so later tests do not inherit
  // the double-byte rules.
  struct ShiftJis {
    ShiftJis() { use(win::SHIFTJIS_CHARSET); }
    ~ShiftJis() { use(saved); }
    static void use(uint8_t charset) {
      // The configuration value is not enough by itself: strl_init has to run after it so that the
      // string layer takes up the new character set, both on the way in and on the way back.
      win::host_config().charset = charset;
      strl_init(0, 7);
    }
    // A default member initializer runs before the constructor's body, so this holds the old
    // character set although the body of the constructor then changes it.
    uint8_t saved = win::host_config().charset;
  } shift_jis;
  // Checked first, because on a single-byte system the byte pairs below would be read as separate
  // characters and the cases would mean something else.
  ASSERT_EQ(strl_is_dbcs_system(), 1);
  // Full-width ":" "=" ">" ";" and the double-byte blank; a word of
  // double-byte characters is kept as it stands.
  const std::string statement =
      "Mac\x81\x46\x81\x40Geneva\x81\x40\x81\x81\x81\x84Win\x81\x46"
      "Arial";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"punctuation narrowed, the blank skipped", statement,
       "6 14 16:Geneva 15 7 14 16:Arial 18 line 1"},
      {"a full-width semicolon starts a comment", "a\x81\x47 b\nc", "16:a 12 16:c 18 line 2"},
      {"a double-byte word", "\x93\x8C\x8B\x9E\x82\x60\x81\x40x",
       "16:\x93\x8C\x8B\x9E\x82\x60 16:x 18 line 1"},
  };
  for (const Case& c : cases) {
    put("t.txt", pk::Bytes(c.text.begin(), c.text.end()));
    EXPECT_EQ(tokens_of("C:\\T.TXT"), c.want) << c.name;
  }
  // Takes the full-width statement through the parser and a lookup as well, with a size pair
  // added. The literal is broken before "10", as it is before "Arial" above, because a hex escape
  // swallows every hex digit that follows it.
  put_text({statement + " 12\x81\x81\x81\x84"
                        "10"});
  ASSERT_EQ(open_piece(Order::little, {}), 0);
  EXPECT_EQ(map("Geneva", 12), "Arial 10 result 3 chars 1");
}

// The result numbers in the answers mean: 3, a mapping of the font's own whose target is
// installed; 2, the _Default_ mapping to an installed face; 1, a target that is not installed; 0,
// no mapping, with the name and size handed back unchanged. Macintosh faces are not installed
// here, so a mapping from Windows gives 1. Source names are matched with regard to case: "new
// york" does not find "New York".
TEST_F(FontMapTest, StatementsOfTheFile) {
  const std::string long_name(200, 'N');
  // One question to the map and its answer in the form map() gives. The direction defaults to
  // Macintosh to Windows, so the cases for the other direction name both platforms.
  struct Lookup {
    std::string source;
    int16_t size;
    std::string want;
    int16_t from = FONTMAP_MAC, to = FONTMAP_WINDOWS;
  };
  // Where an error falls in a line decides what is kept. "9 => 8 10 => x 11 => 4" keeps the
  // mapping and 9 => 8, while 11 stays 11. A bad size pair leaves Cairo mapped to Arial, but a bad
  // word after Map loses the whole Monaco mapping.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<Lookup> lookups;
  } cases[] = {
      {"the example: 9 -> 8, 12 -> 10, other sizes kept",
       {"Mac: \"New York\" => Win: \"Times New Roman\" Map All 9 => 8 12 => 10"},
       {{"New York", 9, "Times New Roman 8 result 3 chars 1"},
        {"New York", 12, "Times New Roman 10 result 3 chars 1"},
        {"New York", 10, "Times New Roman 10 result 3 chars 1"},
        {"new york", 12, "new york 12 result 0 chars 1"}}},
      {"Map None: the characters are not translated",
       {"mac:Geneva=>win:Arial map none"},
       {{"Geneva", 12, "Arial 12 result 3 chars 0"}}},
      {"the same platform twice adds nothing",
       {"Win: Arial => Win: \"Times New Roman\"", "Mac: Geneva => Mac: Chicago"},
       {{"Arial", 12, "Arial 12 result 0 chars 1", FONTMAP_WINDOWS, FONTMAP_MAC},
        {"Geneva", 12, "Geneva 12 result 0 chars 1"}}},
      {"the second line for the same pair is ignored",
       {"Mac: Geneva => Win: Arial 9 => 8", "Mac: Geneva => Win: Arial 9 => 7 10 => 6"},
       {{"Geneva", 9, "Arial 8 result 3 chars 1"}, {"Geneva", 10, "Arial 10 result 3 chars 1"}}},
      {"_Default_ maps every font without an installed mapping of its own",
       {"Mac: _Default_ => Win: Arial 12 => 11", "Mac: Monaco => Win: \"Nope Sans\"",
        "Mac: Geneva => Win: \"Times New Roman\""},
       {{"Chicago", 12, "Arial 11 result 2 chars 1"},
        {"Monaco", 9, "Arial 9 result 2 chars 1"},
        {"Geneva", 12, "Times New Roman 12 result 3 chars 1"}}},
      {"of two targets the installed second is chosen",
       {"Mac: Helvetica => Win: \"Nope Sans\" 12 => 9", "Mac: Helvetica => Win: Arial 12 => 10"},
       {{"Helvetica", 12, "Arial 10 result 3 chars 1"}}},
      {"a target not installed is still used, with result 1",
       {"Mac: Helvetica => Win: \"Nope Sans\" 12 => 9"},
       {{"Helvetica", 12, "Nope Sans 9 result 1 chars 1"}}},
      {"the marker hides a statement from other readers; a comment does not",
       {";$!$:Mac: Monaco => Win: Arial", "; Mac: Geneva => Win: Arial",
        "-- Mac: Chicago => Win: Arial"},
       {{"Monaco", 12, "Arial 12 result 3 chars 1"},
        {"Geneva", 12, "Geneva 12 result 0 chars 1"},
        {"Chicago", 12, "Chicago 12 result 0 chars 1"}}},
      {"a quoted name is cut to 127 characters",
       {"Win: Arial => Mac: \"" + long_name + "\""},
       {{"Arial", 12, long_name.substr(0, 127) + " 12 result 1 chars 1", FONTMAP_WINDOWS,
         FONTMAP_MAC}}},
      {"Windows to Macintosh: the first target, and never _Default_",
       {"Win: Arial => Mac: Helvetica 10 => 12", "Win: Arial => Mac: Geneva",
        "Win: _Default_ => Mac: Chicago"},
       {{"Arial", 10, "Helvetica 12 result 1 chars 1", FONTMAP_WINDOWS, FONTMAP_MAC},
        {"Courier", 10, "Courier 10 result 0 chars 1", FONTMAP_WINDOWS, FONTMAP_MAC}}},
      {"an empty quoted source is no _Default_",
       {"Mac: \"\" => Win: Arial 12 => 9", "Mac: '' => Win: Arial"},
       {{"Chicago", 12, "Chicago 12 result 0 chars 1"}}},
      {"a character-map section cut short loses its own line only",
       {"Mac: =>", "Mac: Geneva => Win: Arial", "Win: => Mac", "Mac: Monaco => Win: Arial",
        "Mac: => Mac: 143 => 1", "Mac: Chicago => Win: Arial"},
       {{"Geneva", 12, "Arial 12 result 3 chars 1"},
        {"Monaco", 12, "Arial 12 result 3 chars 1"},
        {"Chicago", 12, "Arial 12 result 3 chars 1"}}},
      {"a syntax error drops the rest of its line only",
       {"Mac: Geneva => Win: Arial 9 => 8 10 => x 11 => 4", "Mac: Monaco => Win: Arial Map Some",
        "Mac: Chicago => Win: ", "Mac: Athens Win: Arial", "Mac: Cairo => Win: Arial 99999 => 4",
        "Mac: Venice => Win: Arial 9 => 7"},
       {{"Geneva", 9, "Arial 8 result 3 chars 1"},
        {"Geneva", 11, "Arial 11 result 3 chars 1"},
        {"Monaco", 12, "Monaco 12 result 0 chars 1"},
        {"Chicago", 12, "Chicago 12 result 0 chars 1"},
        {"Athens", 12, "Athens 12 result 0 chars 1"},
        {"Cairo", 12, "Arial 12 result 3 chars 1"},
        {"Venice", 9, "Arial 7 result 3 chars 1"}}},
  };
  for (const Case& c : cases) {
    put_text(c.lines);
    // The piece is opened without a map of its own, so the answers come from the file alone, and
    // each opening discards the map of the case before.
    ASSERT_EQ(open_piece(Order::little, {}), 0) << c.name;
    for (const Lookup& l : c.lookups)
      EXPECT_EQ(map(l.source, l.size, l.from, l.to), l.want) << c.name << ": " << l.source;
  }
}

TEST_F(FontMapTest, LinesEndingInCrLfOrCrLfGiveTheSameMap) {
  // The blank line in the middle gives two line ends in a row, which must neither end the file nor
  // disturb the statement after it.
  const std::vector<std::string> lines = {
      "Mac: \"New York\" => Win: \"Times New Roman\" 9 => 8 12 => 10", "",
      "Mac: Geneva => Win: Arial Map None 10 => 9"};
  for (LineEnd end : {LineEnd::cr, LineEnd::lf, LineEnd::crlf}) {
    put_text(lines, end, "fontmap.txt");  // names are found without regard to case
    ASSERT_EQ(open_piece(Order::little, {}), 0);
    EXPECT_EQ(map("New York", 12), "Times New Roman 10 result 3 chars 1");
    EXPECT_EQ(map("Geneva", 10), "Arial 9 result 3 chars 0");
  }
}

TEST_F(FontMapTest, CharacterMapSectionsOfTheFileAndOfThePiece) {
  // The sample piece maps 0x8E to 0xE9 from the Macintosh; the file maps
  // 0x8F besides, and its bad section changes nothing after its error.
  put_text({"Mac: => Win: 143 => 232", "Win: => Mac: 235 => 140 x 234 => 1"});
  // In hex the file's pairs are 0x8F to 0xE8 and 0xEB to 0x8C. The stray x then ends its section,
  // so 234 => 1 is never applied.
  ASSERT_EQ(open_piece(Order::big, {{.source = "Geneva", .target = "Arial"}}), 0);
  // These pointers are taken once and read again after the second piece is opened, so the test
  // also relies on the tables of cm_global staying at the same address across loads.
  const uint8_t* to_win = cm_table_for(CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global);
  const uint8_t* to_mac = cm_table_for(CM_PLATFORM_WINDOWS, CM_PLATFORM_MAC, cm_global);
  EXPECT_EQ(to_win[0x8E], 0xE9);
  EXPECT_EQ(to_win[0x8F], 0xE8);
  EXPECT_EQ(to_mac[0xE9], 0x8E);
  EXPECT_EQ(to_mac[0xEB], 0x8C);
  // 0xEA is 234, the pair after the error. It still maps to itself.
  EXPECT_EQ(to_mac[0xEA], 0xEA);
  EXPECT_EQ(map("Geneva", 12), "Arial 12 result 3 chars 1");
  // Without a font map the piece's character maps load all the same.
  std::remove(host("FONTMAP.TXT").c_str());
  ASSERT_EQ(open_piece(Order::little, {}), 0);
  EXPECT_EQ(to_win[0x8E], 0xE9);
  // The file's 0x8F pair is gone along with the file: opening the next piece starts the tables
  // anew and does not add to the previous ones.
  EXPECT_EQ(to_win[0x8F], 0x8F);
}

// Covers the kinds of stored entry in one list: a first target that is not installed, a pair with
// no sizes, two sizes for one pair, the option against translating characters, and an empty
// source, which stands for _Default_. New York at 12 therefore passes over Nope Sans and its 6 and
// gives Times New Roman 10.
std::vector<FontMapping> stored_mac_to_win() {
  return {{.source = "New York", .target = "Nope Sans", .source_size = 12, .target_size = 6},
          {.source = "New York", .target = "Times New Roman"},
          {.source = "New York", .target = "Times New Roman", .source_size = 9, .target_size = 8},
          {.source = "New York", .target = "Times New Roman", .source_size = 12, .target_size = 10},
          {.source = "Geneva", .target = "Arial", .flags = pk::kFontMapNoCharMap},
          {.source = "", .target = "Arial", .source_size = 14, .target_size = 13},
          {.source = "Monaco", .target = "Nope Sans", .flags = pk::kFontMapExists}};
}
// Kept to a single entry. Helvetica is not installed, so Arial at 10 answers Helvetica 12 with
// result 1.
std::vector<FontMapping> stored_win_to_mac() {
  return {{.source = "Arial", .target = "Helvetica", .source_size = 10, .target_size = 12}};
}

// The lookups of the stored map above, in both directions.
std::string stored_lookups() {
  // The order of these lookups is the order of the lines in kStoredLookups, so the two have to be
  // changed together. Chicago has no entry and Monaco's target is not installed; both fall to the
  // empty source, which turns 14 into 13.
  std::string out;
  for (const auto& [name, size] : std::vector<std::pair<std::string, int16_t>>{
           {"New York", 12}, {"New York", 9}, {"Geneva", 10}, {"Chicago", 14}, {"Monaco", 14}})
    out += map(name, size) + "\n";
  return out + map("Arial", 10, FONTMAP_WINDOWS, FONTMAP_MAC) + "\n";
}
// The stored "Monaco" entry says its target exists: that state is not kept.
const char* const kStoredLookups =
    "Times New Roman 10 result 3 chars 1\nTimes New Roman 8 result 3 chars 1\n"
    "Arial 10 result 3 chars 0\nArial 13 result 2 chars 1\nArial 13 result 2 chars 1\n"
    "Helvetica 12 result 1 chars 1\n";

TEST_F(FontMapTest, ABigEndianStoredMapGivesTheLookupsOfItsTwin) {
  for (Order order : {Order::little, Order::big}) {
    // Both orders are written from the same values and compared with one expected text, so a field
    // swapped wrongly or left unswapped changes an answer.
    ASSERT_EQ(open_piece(order, stored_mac_to_win(), stored_win_to_mac()), 0);
    EXPECT_EQ(stored_lookups(), kStoredLookups) << (order == Order::big ? "big" : "little");
  }
}

TEST_F(FontMapTest, ADamagedStoredMapIsMendedAsItLoads) {
  struct Case {
    const char* name;
    void (*damage)(pk::StoredFontMap*);
  } cases[] = {
      {"arrays out of order",
       [](pk::StoredFontMap* m) {
         // entries[0] holds the Macintosh to Windows mappings and entries[1] the other direction.
         // Reversing also puts Times New Roman ahead of Nope Sans, which must not matter, since
         // the installed target is the one chosen.
         std::reverse(m->index.begin(), m->index.end());
         std::reverse(m->entries[0].begin(), m->entries[0].end());
       }},
      {"counts past their items",
       [](pk::StoredFontMap* m) {
         // Only seven and one entries are stored, so the lookups can come out right only if the
         // true lengths of the items limit what is read.
         m->counts = std::array<uint32_t, 4>{0, 999, 999, 999};
       }},
      {"names missing from the index", [](pk::StoredFontMap* m) { m->index.resize(1); }},
      {"a name twice in the pool",
       [](pk::StoredFontMap* m) {
         const int32_t arial = pk::font_map_name_id(*m, "Arial");
         // A name's id is its byte offset in the pool, so the pool's size before the insertion is
         // the id the second "Arial" will get.
         const auto twin = static_cast<int32_t>(m->pool.size());
         m->pool.insert(m->pool.end(), {'A', 'r', 'i', 'a', 'l', 0});
         m->index.push_back(twin);
         // The entries that used the first "Arial" now use the second, in both directions, while
         // the index lists both. A lookup by name finds the mapping only if the two ids are
         // treated as one name.
         for (pk::StoredFontMap::Entry& e : m->entries[0])
           if (e.target == arial) e.target = twin;
         m->entries[1][0].source = twin;
       }},
      {"ids outside the pool or without a NUL inside it",
       [](pk::StoredFontMap* m) {
         const auto unended = static_cast<int32_t>(m->pool.size());
         m->pool.insert(m->pool.end(), {'B', 'a', 'd'});  // the pool's last bytes
         const int32_t arial = pk::font_map_name_id(*m, "Arial");
         // In turn: a name that runs off the pool's end without a NUL, an offset past the end, one
         // inside the two values ahead of the first name at 8, a negative one, and the largest
         // 32-bit value, to which nothing can be added without overflow.
         for (int32_t bad : {unended, unended + 100, 3, -7, 0x7FFFFFFF}) {
           // Each bad id is tried as a source, as a target and in the index, so a check in only
           // one of those places would not be enough.
           m->entries[0].push_back({.source = bad, .target = arial});
           // Were it kept, it would be the first Windows -> Macintosh entry of "Arial".
           m->entries[1].insert(m->entries[1].begin(), {.source = arial, .target = bad});
           m->index.push_back(bad);
         }
       }},
  };
  for (const Case& c : cases) {
    for (Order order : {Order::little, Order::big}) {
      // The damaged map must load without an error and answer exactly as the undamaged one does.
      ASSERT_EQ(open_piece(order, stored_mac_to_win(), stored_win_to_mac(), c.damage), 0) << c.name;
      EXPECT_EQ(stored_lookups(), kStoredLookups)
          << c.name << (order == Order::big ? " (big)" : "");
    }
  }
  // A size given twice for a pair: the last one's target size and option
  // hold, as adding the entries one by one leaves them.
  ASSERT_EQ(open_piece(Order::big, stored_mac_to_win(), {},
                       [](pk::StoredFontMap* m) {
                         auto& entries = m->entries[0];
                         const int32_t times = pk::font_map_name_id(*m, "Times New Roman");
                         // Size 0 is the entry of the pair that has no sizes, and 12 is the one
                         // mapped to 10.
                         for (const int16_t size : {0, 12}) {
                           auto again =
                               *std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
                                 // The target has to be compared too, because the Nope Sans entry
                                 // for New York is also for size 12.
                                 return e.target == times && e.source_size == size;
                               });
                           // An unchanged copy goes to the front and the altered one to the end,
                           // so only taking the last entry gives 7. The entry is held by value
                           // because inserting into the vector would invalidate a reference to it.
                           entries.insert(entries.begin(), again);
                           again.target_size = static_cast<int16_t>(size ? 7 : 0);
                           again.flags = pk::kFontMapNoCharMap;
                           entries.push_back(again);
                         }
                       }),
            0);
  EXPECT_EQ(map("New York", 12), "Times New Roman 7 result 3 chars 0");
  // Size 9 keeps its 8, but its characters are no longer translated: the option belongs to the
  // pair of fonts, not to one size.
  EXPECT_EQ(map("New York", 9), "Times New Roman 8 result 3 chars 0");
  // An item 1 of another size than 16 holds no map; the character maps stay.
  for (Order order : {Order::little, Order::big}) {
    ASSERT_EQ(open_piece(order, stored_mac_to_win(), {},
                         [](pk::StoredFontMap* m) { m->counts_size = 12; }),
              0);
    // With the map refused the name and size come back as they were asked, and opening the piece
    // still succeeds.
    EXPECT_EQ(map("Geneva", 10), "Geneva 10 result 0 chars 1");
    EXPECT_EQ(cm_table_for(CM_PLATFORM_MAC, CM_PLATFORM_WINDOWS, cm_global)[0x8E], 0xE9);
  }
}

TEST_F(FontMapTest, TheFileComesBeforeThePiecesOwnMap) {
  put_text({"Mac: \"New York\" => Win: \"Times New Roman\" 12 => 11",
            "Mac: Geneva => Win: \"Nope Sans\"", "Mac: Chicago => Win: Arial Map None"});
  ASSERT_EQ(open_piece(Order::big, stored_mac_to_win()), 0);
  // The file's pair replaces the piece's sizes of that pair.
  EXPECT_EQ(map("New York", 12), "Times New Roman 11 result 3 chars 1");
  // The piece maps 9 to 8 for this very pair. Getting 9 back shows that the file's pair replaces
  // the piece's as a whole and is not merged with it size by size.
  EXPECT_EQ(map("New York", 9), "Times New Roman 9 result 3 chars 1");
  // The piece's other target follows the file's, which is not installed.
  EXPECT_EQ(map("Geneva", 10), "Arial 10 result 3 chars 0");
  // Result 3, not 2: the file gives Chicago a mapping of its own, so the piece's _Default_ entry
  // is not consulted. Athens on the next line has none and does reach it.
  EXPECT_EQ(map("Chicago", 12), "Arial 12 result 3 chars 0");
  EXPECT_EQ(map("Athens", 14), "Arial 13 result 2 chars 1");
  // The next piece opens without either.
  std::remove(host("FONTMAP.TXT").c_str());
  ASSERT_EQ(open_piece(Order::little, {}), 0);
  EXPECT_EQ(map("New York", 12), "New York 12 result 0 chars 1");
}

TEST_F(FontMapTest, OncePerPieceAndEveryLookupTraced) {
  // A piece with neither its own map nor the file tries again each time.
  ASSERT_EQ(open_piece(Order::little, {}), 0);
  put_text({"Mac: \"New York\" => Win: \"Times New Roman\" 12 => 10"});
  // Called without a reset, unlike load(), to show that a load that found nothing does not count
  // as the one load for this piece.
  EXPECT_EQ(fontmap_load_for_file(1), 0);
  EXPECT_EQ(map("New York", 12), "Times New Roman 10 result 3 chars 1");
  // Once a map was loaded, a new file waits for the next piece.
  std::remove(host("FONTMAP.TXT").c_str());
  ASSERT_EQ(open_piece(Order::little, {{.source = "Geneva", .target = "Arial"}}), 0);
  put_text({"Mac: \"New York\" => Win: \"Times New Roman\" 12 => 10"});
  // Returns 0 although the new file is not read; the lookup after it is what shows that the file
  // was passed over.
  EXPECT_EQ(fontmap_load_for_file(1), 0);
  EXPECT_EQ(map("New York", 12), "New York 12 result 0 chars 1");
  // The reset inside load() is what lets the waiting file in.
  EXPECT_EQ(load(), 0);
  // Tracing starts only after the map has been loaded, so the captured text holds the two lookups
  // and nothing from the loading.
  win::trace_enable("font");
  testing::internal::CaptureStderr();
  map("New York", 12);
  // The piece maps Geneva from the Macintosh only. Asked from Windows there is no mapping, and the
  // trace shows name and size unchanged with result 0.
  map("Geneva", 9, FONTMAP_WINDOWS, FONTMAP_MAC);
  const std::string traced = testing::internal::GetCapturedStderr();
  win::trace_disable("font");
  EXPECT_EQ(traced,
            "font: map mac \"New York\" 12 -> win \"Times New Roman\" 10 result 3\n"
            "font: map win \"Geneva\" 9 -> mac \"Geneva\" 9 result 0\n");
}

TEST_F(FontMapTest, AFaceLookedForStaysFoundUntilTheNextLoad) {
  put_text({"Mac: Geneva => Win: Arial 12 => 10"});
  ASSERT_EQ(open_piece(Order::little, {}), 0);
  EXPECT_EQ(map("Geneva", 12), "Arial 10 result 3 chars 1");
  // Arial leaves the machine: what the first lookup found still holds.
  auto smaller = win::gdi_list_catalogue({{.family = "Times New Roman", .path = kFontFile}});
  // The display is pointed at the new catalogue before the move below destroys the old one, so it
  // never holds a pointer to a freed catalogue. Moving the unique_ptr leaves the new object at the
  // same address.
  win::gdi_set_font_catalogue(smaller.get());
  catalogue_ = std::move(smaller);
  EXPECT_EQ(map("Geneva", 12), "Arial 10 result 3 chars 1");
  // This size was not asked for before, yet the result is still 3: what is remembered is that the
  // target exists, not the answer to one lookup.
  EXPECT_EQ(map("Geneva", 9), "Arial 9 result 3 chars 1");
  // The next load looks again.
  EXPECT_EQ(load(), 0);
  // The mapping itself is unchanged, so the size is still 10; only the result falls to 1 because
  // Arial is no longer installed.
  EXPECT_EQ(map("Geneva", 12), "Arial 10 result 1 chars 1");
}

TEST_F(FontMapTest, AFileThatCannotBeOpenedOrReadGivesTheFileLayersError) {
  put_text({"Mac: Chicago => Win: Arial"});
  // Held open for writing: it is there but does not open for reading. The
  // piece's own map applies; without one the next load tries again.
  FileHandle writer = fs_open(spec("C:\\FONTMAP.TXT"), FS_OPEN_WRITE);
  // Without the open writer the file would load normally and the cases below would prove nothing.
  ASSERT_NE(writer, 0u);
  EXPECT_EQ(open_piece(Order::little, {{.source = "Geneva", .target = "Arial"}}),
            FS_ERR_OPEN_ELSEWHERE);
  EXPECT_EQ(map("Geneva", 12), "Arial 12 result 3 chars 1");
  EXPECT_EQ(map("Chicago", 12), "Chicago 12 result 0 chars 1");
  // The same error as before, but this time the piece has no map either, so nothing counts as
  // loaded and the direct load after the writer is closed reads the file.
  EXPECT_EQ(open_piece(Order::little, {}), FS_ERR_OPEN_ELSEWHERE);
  EXPECT_EQ(fs_close(writer), 0);
  EXPECT_EQ(fontmap_load_for_file(1), 0);
  EXPECT_EQ(map("Chicago", 12), "Arial 12 result 3 chars 1");

  // A read that fails ends the parse; the layer gives no code for a handle
  // closed under it, so the error is a general one.
  const FileHandle gone = fs_open(spec("C:\\FONTMAP.TXT"), FS_OPEN_READ);
  ASSERT_NE(gone, 0u);
  ASSERT_EQ(fs_close(gone), 0);
  FontTokenizer t;
  // Opening a tokenizer on a closed handle still succeeds. The failure appears when the parse
  // first reads, and the tokenizer then keeps both the error token and the code.
  ASSERT_EQ(fonttok_open(&t, gone), 0);
  EXPECT_EQ(fontmap_parse(&t), ERR_GENERAL);
  EXPECT_EQ(t.last, FONTTOK_READ_ERROR);
  EXPECT_EQ(t.error, ERR_GENERAL);
  // A tokenizer not open, and no object to parse into.
  fonttok_close(&t);
  EXPECT_EQ(fontmap_parse(&t), ERR_GENERAL);
  EXPECT_EQ(fontmap_parse(nullptr), ERR_GENERAL);
  // The tokenizer is opened again so that the missing font map object is the new condition in the
  // last check.
  ASSERT_EQ(fonttok_open(&t, gone), 0);
  // TearDown calls fontmap_term once more, so it has to bear being called when the map is already
  // gone.
  fontmap_term();
  EXPECT_EQ(fontmap_parse(&t), ERR_GENERAL);
}

TEST_F(FontMapTest, TheItemConverterSwapsValuesAndClearsTheStateBits) {
  // An entry is two 32-bit name ids (8 and -2 here), two 16-bit sizes (12 and 10), a byte of flags
  // and three spare bytes.
  pk::Bytes entry = {0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFE, 0, 12, 0, 10, 0x1E, 7, 7, 7};
  ASSERT_EQ(fontmap_swap_item(FONTMAP_ITEM_MAC_TO_WIN, entry.data(), 16, 1), 0);
  // Of the flags 0x1E only 0x02 is left, so the bits 0x1C are the ones cleared. The spare bytes
  // stay 7.
  EXPECT_EQ(entry, (pk::Bytes{8, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 12, 0, 10, 0, 0x02, 7, 7, 7}));
  pk::Bytes pool = {0, 0, 0, 1, 0, 0, 0, 12, 'a', 'b', 'c', 0};
  // Only the two 32-bit values at the front are swapped; the names after them are single bytes and
  // must keep their order.
  ASSERT_EQ(fontmap_swap_item(FONTMAP_ITEM_POOL, pool.data(), 12, 1), 0);
  EXPECT_EQ(pool, (pk::Bytes{1, 0, 0, 0, 12, 0, 0, 0, 'a', 'b', 'c', 0}));
  // Item 1 is four values, more bytes are left; the index is every whole
  // value; a short item converts the whole values it holds.
  pk::Bytes counts = {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 1, 1, 9, 8, 7, 6};
  ASSERT_EQ(fontmap_swap_item(FONTMAP_ITEM_COUNTS, counts.data(), 20, 1), 0);
  EXPECT_EQ(counts, (pk::Bytes{0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0, 9, 8, 7, 6}));
  pk::Bytes short_counts = {0, 0, 0, 5, 0, 0, 0, 6, 1, 2};
  // Ten bytes hold two whole values; the last two bytes stay as they are, and the short item is
  // not an error.
  ASSERT_EQ(fontmap_swap_item(FONTMAP_ITEM_COUNTS, short_counts.data(), 10, 1), 0);
  EXPECT_EQ(short_counts, (pk::Bytes{5, 0, 0, 0, 6, 0, 0, 0, 1, 2}));
  pk::Bytes index = {0, 0, 0, 8, 0, 0, 1, 0x14, 0x12, 0x34, 0x56, 0x78, 7, 7};
  // Fourteen bytes hold three whole values, and the two 7s left over are not touched.
  ASSERT_EQ(fontmap_swap_item(FONTMAP_ITEM_INDEX, index.data(), 14, 1), 0);
  EXPECT_EQ(index, (pk::Bytes{8, 0, 0, 0, 0x14, 1, 0, 0, 0x78, 0x56, 0x34, 0x12, 7, 7}));
  pk::Bytes other = {1, 2, 3, 4};
  // An item number the converter has no layout for also returns 0 and leaves the bytes alone.
  ASSERT_EQ(fontmap_swap_item(200, other.data(), 4, 1), 0);
  EXPECT_EQ(other, (pk::Bytes{1, 2, 3, 4}));
}

}  // namespace
