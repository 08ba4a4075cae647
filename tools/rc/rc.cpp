// pgn_rc: compiles a resource script into a C++ source holding the table
// that win/kernel/resource.h describes.
//
//   pgn_rc SCRIPT -o OUT.cpp (--function NAME | --module) [-d DEPFILE] [-I DIR]...
//
// --function NAME defines `const win::ResourceTable& NAME()` (the program);
// --module defines the exported `pgn_module_resources` of a loadable module.
// -I DIR: a file (data or #include) that is not beside the script naming it
// is looked for in DIR, the folders in the order given (files made by the
// build, such as the default palettes, live in the build tree).
//
// The script (UTF-8; texts are stored in Windows-1252):
//
//   // comment, /* comment */
//   #include "other.rc"                 relative to this script
//   STRINGTABLE
//   BEGIN                               or {
//     7052 "unknown error (%d)"         id 0..65535, optional comma;
//     7053, "no " "error"               adjacent strings are joined
//   END                                 or }
//   ID TYPE "file.bin"                  data: the file's bytes, unchanged
//   ID TYPE BEGIN items END             data given inline
//
// ID is a number 0..65535 or a name (identifier or "quoted"). TYPE is a
// number 1..65535, one of CURSOR 1, BITMAP 2, ICON 3, DIALOG 5,
// ACCELERATORS 9, RCDATA 10, or any other name (identifier or "quoted").
// Inline items: numbers (decimal or 0x hex, negative allowed) stored at
// the current width, little-endian: WORD at the start, changed by the words
// BYTE, WORD and DWORD; strings stored as their bytes without a terminator.
// Strings take \\ \" \' \n \r \t \0 and \xNN (a code page byte); other
// characters must exist in Windows-1252. Keywords are case-blind; commas
// between items are optional.
//
// A dialog in the classic form is compiled to the Win16 dialog template:
//
//   1101 DIALOG 20, 20, 200, 60         x, y, cx, cy in dialog units
//   STYLE DS_MODALFRAME | WS_POPUP      optional; default WS_POPUP|WS_BORDER|WS_SYSMENU
//   CAPTION "Change Disk"               optional; adds WS_CAPTION
//   FONT 8, "Helv"                      optional; adds DS_SETFONT
//   CLASS "PGAbout"                     optional; the dialog's window class
//   BEGIN
//     LTEXT "text", ID, x, y, cx, cy[, style]     also CTEXT, RTEXT (static)
//     PUSHBUTTON "OK", IDOK, x, y, cx, cy[, style]  also DEFPUSHBUTTON
//     CONTROL "text", ID, CLASS, style, x, y, cx, cy
//   END
//
// A style is numbers and style names (WS_*, DS_*, SS_*, BS_*, ES_*, LBS_*,
// CBS_* below) joined by '|'; an item's optional style is added to its
// defaults. ID is 0..65535, -1, IDOK or IDCANCEL. CLASS is BUTTON, EDIT,
// STATIC, LISTBOX, SCROLLBAR or COMBOBOX (stored as the bytes 0x80..0x85) or
// any other quoted name.
// Commas are optional here too.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "win/kernel/codepage.h"

namespace {

struct Failure {
  std::string message;
};

struct Location {
  std::string file;
  int line = 0;
  std::string text() const { return file + ":" + std::to_string(line); }
};

[[noreturn]] void fail(const Location& at, const std::string& what) {
  throw Failure{at.text() + ": error: " + what};
}

enum class Tok { End, Number, Ident, String, Comma, Pipe, Open, Close, Include };

struct Token {
  Tok kind = Tok::End;
  Location at;
  int64_t number = 0;
  std::string text;  // identifier, or the code page bytes of a string
};

bool iequal(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

class Lexer {
 public:
  Lexer(std::string file, std::string src) : src_(std::move(src)) {
    at_.file = std::move(file);
    at_.line = 1;
    if (src_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  }

  Token next() {
    skip_space();
    Token t;
    t.at = at_;
    if (pos_ >= src_.size()) return t;
    char c = src_[pos_];
    if (c == ',') return ++pos_, t.kind = Tok::Comma, t;
    if (c == '|') return ++pos_, t.kind = Tok::Pipe, t;
    if (c == '{') return ++pos_, t.kind = Tok::Open, t;
    if (c == '}') return ++pos_, t.kind = Tok::Close, t;
    if (c == '"') return string_token(t);
    if (c == '#') {
      size_t start = ++pos_;
      while (pos_ < src_.size() && is_ident(src_[pos_])) ++pos_;
      if (src_.substr(start, pos_ - start) != "include") fail(at_, "unknown directive");
      t.kind = Tok::Include;
      return t;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number_token(t);
    if (is_ident_start(c)) {
      size_t start = pos_;
      while (pos_ < src_.size() && is_ident(src_[pos_])) ++pos_;
      t.kind = Tok::Ident;
      t.text = src_.substr(start, pos_ - start);
      if (iequal(t.text, "BEGIN")) t.kind = Tok::Open;
      if (iequal(t.text, "END")) t.kind = Tok::Close;
      return t;
    }
    fail(at_, std::string("unexpected character '") + c + "'");
  }

 private:
  static bool is_ident_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  static bool is_ident(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

  void skip_space() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == '\n') {
        ++at_.line;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (src_.compare(pos_, 2, "//") == 0) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else if (src_.compare(pos_, 2, "/*") == 0) {
        Location start = at_;
        pos_ += 2;
        while (pos_ < src_.size() && src_.compare(pos_, 2, "*/") != 0) {
          if (src_[pos_] == '\n') ++at_.line;
          ++pos_;
        }
        if (pos_ >= src_.size()) fail(start, "unterminated comment");
        pos_ += 2;
      } else {
        return;
      }
    }
  }

  Token number_token(Token& t) {
    bool negative = src_[pos_] == '-';
    if (negative) ++pos_;
    int base = 10;
    if (src_.compare(pos_, 2, "0x") == 0 || src_.compare(pos_, 2, "0X") == 0) {
      base = 16;
      pos_ += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
      if (d >= base) break;
      value = value * base + d;
      if (value > 0xFFFFFFFFu) fail(t.at, "number out of range");
      ++digits;
      ++pos_;
    }
    if (digits == 0 || (pos_ < src_.size() && is_ident(src_[pos_]))) fail(t.at, "malformed number");
    t.kind = Tok::Number;
    t.number = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return t;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  Token string_token(Token& t) {
    ++pos_;
    t.kind = Tok::String;
    while (true) {
      if (pos_ >= src_.size() || src_[pos_] == '\n') fail(t.at, "unterminated string");
      unsigned char c = static_cast<unsigned char>(src_[pos_]);
      if (c == '"') {
        ++pos_;
        return t;
      }
      if (c == '\\') {
        if (pos_ + 1 >= src_.size()) fail(at_, "unterminated string");
        char e = src_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '\\':
            t.text += '\\';
            break;
          case '"':
            t.text += '"';
            break;
          case '\'':
            t.text += '\'';
            break;
          case 'n':
            t.text += '\n';
            break;
          case 'r':
            t.text += '\r';
            break;
          case 't':
            t.text += '\t';
            break;
          case '0':
            t.text += '\0';
            break;
          case 'x': {
            int hi = pos_ < src_.size() ? hex_digit(src_[pos_]) : -1;
            int lo = pos_ + 1 < src_.size() ? hex_digit(src_[pos_ + 1]) : -1;
            if (hi < 0 || lo < 0) fail(at_, "\\x takes two hex digits");
            t.text += static_cast<char>(hi * 16 + lo);
            pos_ += 2;
            break;
          }
          default:
            fail(at_, std::string("unknown escape \\") + e);
        }
        continue;
      }
      if (c < 0x80) {
        if (c < 0x20 && c != '\t') fail(at_, "control character in string");
        t.text += static_cast<char>(c);
        ++pos_;
        continue;
      }
      // One UTF-8 character, stored as its code page byte.
      size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (len == 0 || pos_ + len > src_.size()) fail(at_, "malformed UTF-8");
      std::string cp;
      if (!win::utf8_to_cp1252(std::string_view(src_).substr(pos_, len), cp) || cp.size() != 1)
        fail(at_, "character '" + src_.substr(pos_, len) + "' has no Windows-1252 form");
      t.text += cp;
      pos_ += len;
    }
  }

  std::string src_;
  size_t pos_ = 0;
  Location at_;
};

struct Resource {
  uint16_t type_id = 0;
  std::optional<std::string> type_name;
  uint16_t id = 0;
  std::optional<std::string> name;
  std::vector<uint8_t> data;
  Location at;
};

struct Text {
  std::string bytes;
  Location at;
};

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Compiler {
 public:
  std::vector<Resource> resources;
  std::map<uint16_t, Text> strings;
  std::vector<std::string> inputs;
  std::vector<std::string> search;  // the -I folders

  void compile_file(const std::string& path, int depth, const Location* from) {
    if (depth > 16) fail(*from, "#include nested too deep");
    auto src = read_file(path);
    if (!src) {
      std::string why = "cannot read " + path + ": " + std::strerror(errno);
      if (from) fail(*from, why);
      throw Failure{"pgn_rc: " + why};
    }
    inputs.push_back(path);
    Lexer lex(path, std::move(*src));
    Token t = lex.next();
    while (t.kind != Tok::End) {
      if (t.kind == Tok::Include) {
        Token file = lex.next();
        if (file.kind != Tok::String) fail(file.at, "#include needs a quoted file name");
        compile_file(find(path, file.text), depth + 1, &file.at);
        t = lex.next();
      } else if (t.kind == Tok::Ident && iequal(t.text, "STRINGTABLE")) {
        t = string_table(lex);
      } else {
        t = resource(lex, t, path);
      }
    }
  }

 private:
  // The file a script names: beside the script, else in the first -I folder
  // that has it; the name beside the script when none has it (the error then
  // names that place).
  std::string find(const std::string& script, const std::string& name) const {
    const std::string beside = folder_of(script) + name;
    if (std::ifstream(beside)) return beside;
    for (const std::string& dir : search) {
      std::string there = dir + "/" + name;
      if (std::ifstream(there)) return there;
    }
    return beside;
  }

  static Token expect_open(Lexer& lex, const char* what) {
    Token t = lex.next();
    if (t.kind != Tok::Open) fail(t.at, std::string("expected BEGIN or { after ") + what);
    return t;
  }

  // Joins adjacent strings; answers the first token after them.
  static Token strings_from(Lexer& lex, Token& first, std::string& out) {
    out = first.text;
    Token t = lex.next();
    while (t.kind == Tok::String) {
      out += t.text;
      t = lex.next();
    }
    return t;
  }

  Token string_table(Lexer& lex) {
    expect_open(lex, "STRINGTABLE");
    Token t = lex.next();
    while (t.kind != Tok::Close) {
      if (t.kind == Tok::End) fail(t.at, "STRINGTABLE without END");
      if (t.kind != Tok::Number) fail(t.at, "expected a string id");
      if (t.number < 0 || t.number > 0xFFFF) fail(t.at, "string id out of range 0..65535");
      Token id = t;
      t = lex.next();
      if (t.kind == Tok::Comma) t = lex.next();
      if (t.kind != Tok::String)
        fail(t.at, "expected the text of string " + std::to_string(id.number));
      std::string text;
      t = strings_from(lex, t, text);
      if (text.find('\0') != std::string::npos) fail(id.at, "NUL inside a string-table text");
      if (text.size() > 0xFFFF) fail(id.at, "text longer than 65535 bytes");
      auto key = static_cast<uint16_t>(id.number);
      auto [it, fresh] = strings.emplace(key, Text{text, id.at});
      if (!fresh)
        fail(id.at, "string " + std::to_string(key) + " defined twice (first at " +
                        it->second.at.text() + ")");
    }
    return lex.next();
  }

  static void put(std::vector<uint8_t>& out, const Token& t, int width) {
    int64_t v = t.number;
    int64_t lo = -(int64_t{1} << (width * 8 - 1)), hi = (int64_t{1} << (width * 8)) - 1;
    if (v < lo || v > hi) fail(t.at, "number does not fit in " + std::to_string(width) + " bytes");
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }

  Token resource(Lexer& lex, Token t, const std::string& path) {
    Resource r;
    r.at = t.at;
    if (t.kind == Tok::Number) {
      if (t.number < 0 || t.number > 0xFFFF) fail(t.at, "resource id out of range 0..65535");
      r.id = static_cast<uint16_t>(t.number);
    } else if ((t.kind == Tok::Ident || t.kind == Tok::String) && !t.text.empty()) {
      r.name = t.text;
    } else {
      fail(t.at, "expected STRINGTABLE, #include or a resource id");
    }
    t = lex.next();
    static const std::pair<const char*, uint16_t> kTypes[] = {{"CURSOR", 1},       {"BITMAP", 2},
                                                              {"ICON", 3},         {"DIALOG", 5},
                                                              {"ACCELERATORS", 9}, {"RCDATA", 10}};
    if (t.kind == Tok::Number) {
      if (t.number < 1 || t.number > 0xFFFF) fail(t.at, "resource type out of range 1..65535");
      r.type_id = static_cast<uint16_t>(t.number);
    } else if (t.kind == Tok::Ident) {
      for (const auto& [word, id] : kTypes)
        if (iequal(t.text, word)) r.type_id = id;
      if (!r.type_id) r.type_name = t.text;
    } else if (t.kind == Tok::String && !t.text.empty()) {
      r.type_name = t.text;
    } else {
      fail(t.at, "expected a resource type");
    }
    t = lex.next();
    if (r.type_id == 5 && !r.type_name && t.kind == Tok::Number) {
      t = dialog(lex, t, r.data);
    } else if (t.kind == Tok::String) {
      std::string file = find(path, t.text);
      auto bytes = read_file(file);
      if (!bytes) fail(t.at, "cannot read " + file + ": " + std::strerror(errno));
      if (bytes->size() > 0xFFFFFFFFu) fail(t.at, file + " is too large");
      inputs.push_back(file);
      r.data.assign(bytes->begin(), bytes->end());
      t = lex.next();
    } else if (t.kind == Tok::Open) {
      int width = 2;
      t = lex.next();
      while (t.kind != Tok::Close) {
        if (t.kind == Tok::End) fail(t.at, "resource data without END");
        if (t.kind == Tok::Number) {
          put(r.data, t, width);
        } else if (t.kind == Tok::String) {
          r.data.insert(r.data.end(), t.text.begin(), t.text.end());
        } else if (t.kind == Tok::Ident && iequal(t.text, "BYTE")) {
          width = 1;
        } else if (t.kind == Tok::Ident && iequal(t.text, "WORD")) {
          width = 2;
        } else if (t.kind == Tok::Ident && iequal(t.text, "DWORD")) {
          width = 4;
        } else if (t.kind != Tok::Comma) {
          fail(t.at, "unexpected item in resource data");
        }
        t = lex.next();
      }
      t = lex.next();
    } else {
      fail(t.at, "expected a file name or BEGIN after the resource type");
    }
    for (const Resource& o : resources)
      if (same(o, r)) fail(r.at, "resource defined twice (first at " + o.at.text() + ")");
    resources.push_back(std::move(r));
    return t;
  }

  // --- DIALOG --------------------------------------------------------------

  static std::optional<uint32_t> find_style(const std::string& word) {
    static const std::pair<const char*, uint32_t> kNames[] = {
        {"WS_OVERLAPPED", 0x00000000},
        {"WS_POPUP", 0x80000000},
        {"WS_CHILD", 0x40000000},
        {"WS_MINIMIZE", 0x20000000},
        {"WS_VISIBLE", 0x10000000},
        {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_MAXIMIZE", 0x01000000},
        {"WS_CAPTION", 0x00C00000},
        {"WS_BORDER", 0x00800000},
        {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000},
        {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000},
        {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000},
        {"WS_MINIMIZEBOX", 0x00020000},
        {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_POPUPWINDOW", 0x80880000},
        {"WS_OVERLAPPEDWINDOW", 0x00CF0000},
        {"DS_ABSALIGN", 0x01},
        {"DS_SYSMODAL", 0x02},
        {"DS_LOCALEDIT", 0x20},
        {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100},
        {"DS_CENTER", 0x800},
        {"SS_LEFT", 0},
        {"SS_CENTER", 1},
        {"SS_RIGHT", 2},
        {"BS_PUSHBUTTON", 0},
        {"BS_DEFPUSHBUTTON", 1},
        {"SS_NOPREFIX", 0x80},
        {"ES_LEFT", 0},
        {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10},
        {"ES_PASSWORD", 0x20},
        {"ES_AUTOHSCROLL", 0x80},
        {"ES_OEMCONVERT", 0x400},
        {"ES_READONLY", 0x800},
        {"LBS_NOTIFY", 0x1},
        {"LBS_SORT", 0x2},
        {"LBS_MULTIPLESEL", 0x8},
        {"LBS_OWNERDRAWFIXED", 0x10},
        {"LBS_OWNERDRAWVARIABLE", 0x20},
        {"LBS_HASSTRINGS", 0x40},
        {"LBS_NOINTEGRALHEIGHT", 0x100},
        {"LBS_EXTENDEDSEL", 0x800},
        {"CBS_SIMPLE", 0x1},
        {"CBS_DROPDOWN", 0x2},
        {"CBS_DROPDOWNLIST", 0x3},
        {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200},
    };
    for (const auto& [name, value] : kNames)
      if (iequal(word, name)) return value;
    return std::nullopt;
  }

  static uint32_t style_name(const Token& t) {
    if (auto v = find_style(t.text)) return *v;
    fail(t.at, "unknown style name " + t.text);
  }

  // Reads the dialog statement's words in turn; commas between them are optional.
  class DialogReader {
   public:
    DialogReader(Lexer& lex, Token first) : lex_(lex), t_(std::move(first)) {}
    Token& current() { return t_; }
    void advance() {
      t_ = lex_.next();
      if (t_.kind == Tok::Comma) t_ = lex_.next();
    }
    int64_t number(int64_t lo, int64_t hi, const char* what) {
      if (t_.kind != Tok::Number) fail(t_.at, std::string("expected ") + what);
      if (t_.number < lo || t_.number > hi)
        fail(t_.at,
             std::string(what) + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
      int64_t v = t_.number;
      advance();
      return v;
    }
    uint16_t coordinate(const char* what) {
      return static_cast<uint16_t>(number(-32768, 32767, what));
    }
    uint16_t id() {
      if (t_.kind == Tok::Ident && (iequal(t_.text, "IDOK") || iequal(t_.text, "IDCANCEL"))) {
        uint16_t v = iequal(t_.text, "IDOK") ? 1 : 2;
        advance();
        return v;
      }
      return static_cast<uint16_t>(number(-1, 0xFFFF, "a control id"));
    }
    std::string text(const char* what) {
      if (t_.kind != Tok::String) fail(t_.at, std::string("expected ") + what);
      Location at = t_.at;
      std::string out = t_.text;
      t_ = lex_.next();
      while (t_.kind == Tok::String) {
        out += t_.text;
        t_ = lex_.next();
      }
      if (t_.kind == Tok::Comma) t_ = lex_.next();
      if (out.find('\0') != std::string::npos) fail(at, "NUL inside a dialog text");
      return out;
    }
    uint32_t style() {
      uint32_t v = 0;
      for (;;) {
        if (t_.kind == Tok::Number) {
          if (t_.number < -0x80000000LL || t_.number > 0xFFFFFFFFLL)
            fail(t_.at, "style out of range");
          v |= static_cast<uint32_t>(t_.number);
        } else if (t_.kind == Tok::Ident) {
          v |= style_name(t_);
        } else {
          fail(t_.at, "expected a style");
        }
        t_ = lex_.next();
        if (t_.kind != Tok::Pipe) break;
        t_ = lex_.next();
      }
      if (t_.kind == Tok::Comma) t_ = lex_.next();
      return v;
    }

   private:
    Lexer& lex_;
    Token t_;
  };

  static void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
  }
  static void put_text(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }

  // `ID DIALOG x, y, cx, cy`, its statements and its items, from the first
  // coordinate on; answers the token after END.
  static Token dialog(Lexer& lex, Token first, std::vector<uint8_t>& out) {
    constexpr uint32_t kChildVisible = 0x50000000, kGroup = 0x00020000, kTabStop = 0x00010000;
    constexpr uint32_t kCaption = 0x00C00000, kSetFont = 0x40;
    DialogReader in(lex, std::move(first));
    if (in.current().kind == Tok::Comma) in.advance();
    uint16_t box[4];
    static const char* const kBox[] = {"the dialog's x", "the dialog's y", "the dialog's width",
                                       "the dialog's height"};
    for (int i = 0; i < 4; ++i) box[i] = in.coordinate(kBox[i]);
    std::optional<uint32_t> style;
    std::optional<std::string> caption;
    std::optional<std::pair<uint16_t, std::string>> font;
    std::string dialog_class;
    while (in.current().kind == Tok::Ident) {
      Token word = in.current();
      in.advance();
      if (iequal(word.text, "STYLE")) {
        style = in.style();
      } else if (iequal(word.text, "CAPTION")) {
        caption = in.text("the caption");
      } else if (iequal(word.text, "FONT")) {
        auto size = static_cast<uint16_t>(in.number(0, 0xFFFF, "the font's point size"));
        font = std::make_pair(size, in.text("the font's face name"));
      } else if (iequal(word.text, "CLASS")) {
        Location at = in.current().at;
        dialog_class = in.text("the dialog's class name");
        if (dialog_class.empty()) fail(at, "an empty class name");
      } else {
        fail(word.at, "unknown dialog statement " + word.text);
      }
    }
    if (in.current().kind != Tok::Open) fail(in.current().at, "expected BEGIN or { of the dialog");
    in.advance();
    std::vector<uint8_t> items;
    int count = 0;
    while (in.current().kind != Tok::Close) {
      Token word = in.current();
      if (word.kind == Tok::End) fail(word.at, "DIALOG without END");
      if (word.kind != Tok::Ident) fail(word.at, "expected a dialog item");
      in.advance();
      uint32_t item_style = kChildVisible;
      std::string text = in.text("the item's text");
      uint16_t id = in.id();
      uint8_t class_byte = 0;
      std::string class_name;
      uint16_t rect[4];
      static const char* const kRect[] = {"the item's x", "the item's y", "the item's width",
                                          "the item's height"};
      auto read_rect = [&] {
        for (int i = 0; i < 4; ++i) rect[i] = in.coordinate(kRect[i]);
      };
      auto optional_style = [&] {
        // The next item's keyword is no style name.
        const Token& c = in.current();
        if (c.kind == Tok::Number || (c.kind == Tok::Ident && find_style(c.text)))
          item_style |= in.style();
      };
      if (iequal(word.text, "LTEXT") || iequal(word.text, "CTEXT") || iequal(word.text, "RTEXT")) {
        class_byte = 0x82;
        item_style |= kGroup | (iequal(word.text, "CTEXT")   ? 1u
                                : iequal(word.text, "RTEXT") ? 2u
                                                             : 0u);
        read_rect();
        optional_style();
      } else if (iequal(word.text, "PUSHBUTTON") || iequal(word.text, "DEFPUSHBUTTON")) {
        class_byte = 0x80;
        item_style |= kTabStop | (iequal(word.text, "DEFPUSHBUTTON") ? 1u : 0u);
        read_rect();
        optional_style();
      } else if (iequal(word.text, "CONTROL")) {
        static const char* const kClasses[] = {"BUTTON",  "EDIT",      "STATIC",
                                               "LISTBOX", "SCROLLBAR", "COMBOBOX"};
        Token cls = in.current();
        if ((cls.kind != Tok::Ident && cls.kind != Tok::String) || cls.text.empty())
          fail(cls.at, "expected the control's class");
        for (int i = 0; i < 6; ++i)
          if (iequal(cls.text, kClasses[i])) class_byte = static_cast<uint8_t>(0x80 + i);
        if (!class_byte) {
          if (cls.kind != Tok::String) fail(cls.at, "unknown control class " + cls.text);
          if (cls.text.find('\0') != std::string::npos) fail(cls.at, "NUL inside a class name");
          class_name = cls.text;
        }
        in.advance();
        item_style |= in.style();
        read_rect();
      } else {
        fail(word.at, "unknown dialog item " + word.text);
      }
      if (++count > 255) fail(word.at, "more than 255 items in a dialog");
      for (uint16_t v : rect) put16(items, v);
      put16(items, id);
      put32(items, item_style);
      if (class_byte) {
        items.push_back(class_byte);
      } else {
        put_text(items, class_name);
      }
      put_text(items, text);
      items.push_back(0);  // no creation data
    }
    uint32_t dialog_style = style.value_or(0x80880000);  // WS_POPUP | WS_BORDER | WS_SYSMENU
    if (caption) dialog_style |= kCaption;
    if (font) dialog_style |= kSetFont;
    put32(out, dialog_style);
    out.push_back(static_cast<uint8_t>(count));
    for (uint16_t v : box) put16(out, v);
    out.push_back(0);  // no menu
    if (dialog_class.empty()) {
      out.push_back(0);  // the layer's dialog class
    } else {
      put_text(out, dialog_class);
    }
    put_text(out, caption.value_or(""));
    if (dialog_style & kSetFont) {
      put16(out, font ? font->first : 0);
      put_text(out, font ? font->second : "");
    }
    out.insert(out.end(), items.begin(), items.end());
    return lex.next();
  }

  static std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(win::cp1252_upper(static_cast<uint8_t>(c)));
    return out;
  }

  static bool same(const Resource& a, const Resource& b) {
    bool type = a.type_name ? b.type_name && upper(*a.type_name) == upper(*b.type_name)
                            : !b.type_name && a.type_id == b.type_id;
    bool id = a.name ? b.name && upper(*a.name) == upper(*b.name) : !b.name && a.id == b.id;
    return type && id;
  }
};

std::string c_string(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::string generate(const Compiler& c, const std::string& script, const std::string& function) {
  std::ostringstream o;
  o << "// Resource table compiled from " << script.substr(script.rfind('/') + 1)
    << " by pgn_rc. Do not edit.\n"
    << "#include \"win/kernel/resource.h\"\n\nnamespace {\n\n";
  for (size_t i = 0; i < c.resources.size(); ++i) {
    const auto& data = c.resources[i].data;
    if (data.empty()) continue;
    o << "const uint8_t kData" << i << "[] = {";
    for (size_t k = 0; k < data.size(); ++k) {
      if (k % 16 == 0) o << "\n   ";
      char b[8];
      std::snprintf(b, sizeof b, " 0x%02X,", data[k]);
      o << b;
    }
    o << "\n};\n";
  }
  if (!c.resources.empty()) {
    o << "\nconst win::ResourceEntry kEntries[] = {\n";
    for (size_t i = 0; i < c.resources.size(); ++i) {
      const Resource& r = c.resources[i];
      o << "    {" << r.type_id << ", " << (r.type_name ? c_string(*r.type_name) : "nullptr")
        << ", " << r.id << ", " << (r.name ? c_string(*r.name) : "nullptr") << ", "
        << (r.data.empty() ? "nullptr" : "kData" + std::to_string(i)) << ", " << r.data.size()
        << "},\n";
    }
    o << "};\n";
  }
  if (!c.strings.empty()) {
    o << "\nconst win::ResourceString kStrings[] = {\n";
    for (const auto& [id, text] : c.strings)
      o << "    {" << id << ", " << c_string(text.bytes) << ", " << text.bytes.size() << "},\n";
    o << "};\n";
  }
  std::string table = std::string("{") + (c.resources.empty() ? "nullptr" : "kEntries") + ", " +
                      std::to_string(c.resources.size()) + ", " +
                      (c.strings.empty() ? "nullptr" : "kStrings") + ", " +
                      std::to_string(c.strings.size()) + "}";
  if (function.empty()) {
    o << "\n}  // namespace\n\nextern \"C\" __attribute__((visibility(\"default\"))) const "
         "win::ResourceTable pgn_module_resources = "
      << table << ";\n";
  } else {
    o << "\nconst win::ResourceTable kTable = " << table << ";\n\n}  // namespace\n\n"
      << "const win::ResourceTable& " << function << "() { return kTable; }\n";
  }
  return o.str();
}

std::string depfile_escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: pgn_rc SCRIPT -o OUT.cpp (--function NAME | --module) [-d DEPFILE] "
               "[-I DIR]...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, out, function, depfile;
  bool module = false;
  std::vector<std::string> search;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "-o" || a == "-d" || a == "--function") && i + 1 < argc) {
      (a == "-o" ? out : a == "-d" ? depfile : function) = argv[++i];
    } else if (a == "-I" && i + 1 < argc) {
      search.push_back(argv[++i]);
    } else if (a == "--module") {
      module = true;
    } else if (!a.empty() && a[0] != '-' && script.empty()) {
      script = a;
    } else {
      return usage();
    }
  }
  if (script.empty() || out.empty() || module == !function.empty()) return usage();
  try {
    Compiler c;
    c.search = search;
    c.compile_file(script, 0, nullptr);
    std::string text = generate(c, script, function);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o << text;
    if (!o.flush()) throw Failure{"pgn_rc: cannot write " + out};
    if (!depfile.empty()) {
      std::ofstream d(depfile, std::ios::trunc);
      d << depfile_escape(out) << ":";
      for (const std::string& in : c.inputs) d << " \\\n  " << depfile_escape(in);
      d << "\n";
      if (!d.flush()) throw Failure{"pgn_rc: cannot write " + depfile};
    }
  } catch (const Failure& f) {
    std::fprintf(stderr, "%s\n", f.message.c_str());
    std::remove(out.c_str());
    return 1;
  }
  return 0;
}
