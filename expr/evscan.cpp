/*
 * Turns source text into a compiled block in two steps: a scan that writes a flat byte buffer of
 * tokens, and the parser, which reads that buffer. On a double-byte system the text is first
 * narrowed, with a map that leads error positions back to the characters as given. The scan
 * resolves names while it reads, and tracks statement starts and bracket depth so that "=" can be
 * told from an assignment. The first error stops everything: the token buffer is emptied, and
 * code, offset and length travel up to the caller.
 */
#include "expr/evscan.h"

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "expr/evblock.h"
#include "expr/evparse.h"
#include "expr/intl.h"
#include "expr/sfunc.h"
#include "expr/sysvar.h"
#include "expr/var.h"
#include "ext/services.h"

namespace {

// ev_scan_keyword rejects words outside 2 to 6 letters before it searches, so a longer entry would
// also need that limit raised.
struct Keyword {
  const char* text;
  uint8_t token;
};

// Sorted case-blind for the binary search.
constexpr Keyword kKeywords[] = {
    {"down", TOK_DOWN},   {"else", TOK_ELSE}, {"end", TOK_ENDKW},     {"exit", TOK_EXIT},
    {"FALSE", TOK_FALSE}, {"if", TOK_IF},     {"in", TOK_IN},         {"next", TOK_NEXT},
    {"OFF", TOK_OFF},     {"ON", TOK_ON},     {"repeat", TOK_REPEAT}, {"Test", TOK_TEST},
    {"then", TOK_THEN},   {"to", TOK_TO},     {"TRUE", TOK_TRUE},     {"while", TOK_WHILE},
    {"with", TOK_WITH},
};

// Plain ASCII ranges, so the locale has no say and bytes of 0x80 and above are never letters.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes of the character at p: 2 for a double-byte character. A line end or
// a double quote is never taken as a trail byte, so a stray lead byte cannot
// swallow the end of a line or of a literal.
int char_length(const char* p) {
  // Reads the byte after p, so p must not stand on the terminator.
  char t = p[1];
  if (t == '\0' || t == '\r' || t == '\n' || t == '"') return 1;
  return strl_is_single_byte(p) ? 1 : 2;
}

// Characters in [from, to).
int32_t char_count(const char* from, const char* to) {
  int32_t n = 0;
  // A double-byte character that straddles the end still counts as one.
  for (const char* p = from; p < to; p += char_length(p)) ++n;
  return n;
}

// Literals and comments with characters of 0x80 and above get their own
// token kinds while the piece has a character map.
bool high_kind(const std::string& data) {
  return cm_global && (cm_global->flags & CM_FLAG_FILLED) &&
         cm_has_high_chars_n(data.data(), static_cast<int32_t>(data.size()));
}

// Codes 1 to 12 are blanks, a lone line feed among them; only a carriage return ends a line. Zero
// and bytes of 0x80 and above are not blanks, so a loop over blanks stops at the terminator.
bool is_blank(char c) { return c == ' ' || (c > 0 && c < '\r' && c != '\0'); }

// Compares the counted word a with the terminated b; the sign gives the order the binary search
// needs. When one is a prefix of the other the shorter sorts first: "en" against "end" gives -1,
// "ends" against "end" gives 1.
int compare_ci(const char* a, int an, const char* b) {
  int i = 0;
  for (; i < an && b[i]; ++i) {
    // tolower is undefined for negative values, hence the cast of each byte.
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  if (i < an) return 1;
  return b[i] ? -1 : 0;
}

int word_length(const char* p) {
  if (!is_letter(*p) && *p != '_') return 0;
  int n = 1;
  while (ev_scan_is_ident_char(p[n])) ++n;
  return n;
}

// One scan in progress.
struct Scanner {
  NodeId context;
  const char* text;
  // Moves on only when a token is accepted; after an error it still stands at the start of the
  // token.
  const char* pos;
  char decimal;
  char separator;
  std::string* out;
  // Once this is set, the token code a scan method answers has no meaning; scan_tokens tests the
  // error first.
  int16_t error = 0;
  int32_t error_offset = 0;
  int32_t error_length = 0;

  // Records the error as a byte offset from the start of the text. The caller must still return at
  // once, as nothing here stops the scan.
  void fail(int16_t code, const char* at, int32_t length) {
    error = code;
    error_offset = static_cast<int32_t>(at - text);
    error_length = length;
  }

  // No length is stored: the second code byte marks the end, which is why data is checked with
  // text_ok wherever it could hold that byte.
  void put_text(uint8_t code, const std::string& data) {
    out->push_back(static_cast<char>(code));
    out->append(data);
    out->push_back(static_cast<char>(code));
  }
  // Here the data may hold any byte, its own code included, because a reader goes by
  // ev_token_fixed_size. A name thus takes 1 + 6 + 1 = 8 bytes in the buffer.
  void put_fixed(uint8_t code, const void* data, int size) {
    out->push_back(static_cast<char>(code));
    out->append(static_cast<const char*>(data), size);
    out->push_back(static_cast<char>(code));
  }
  void put(uint8_t code) { out->push_back(static_cast<char>(code)); }

  // A text token whose data holds its own code byte would read two ways.
  // source_at, when given, holds the source offset of each byte of data.
  bool text_ok(uint8_t code, const std::string& data, const char* start,
               const std::vector<int32_t>* source_at = nullptr) {
    if (char_count(data.data(), data.data() + data.size()) > EV_SCAN_MAX_LINE) {
      fail(2, start, 410);
      return false;
    }
    size_t at = data.find(static_cast<char>(code));
    if (at != std::string::npos) {
      // Without source_at, byte i of data is taken to stand at start + i, so a caller must shift
      // start when its data was not copied from there.
      fail(4, source_at ? text + (*source_at)[at] : start + at, 1);
      return false;
    }
    return true;
  }

  uint8_t scan_name(const char* start);
  uint8_t scan_token();
};

// Tries a keyword, then a function when "(" follows, then a variable, and writes exactly one token
// for the first that fits.
uint8_t Scanner::scan_name(const char* start) {
  int name_len = (*start == '@') ? 0 : ev_scan_name_length(start);
  if (name_len > 0) {
    // ev_scan_name_length joins words, so "if x" measures 4 and would hide the keyword. Testing
    // the first word alone finds "if", and the position moves by 2 only.
    int first = word_length(start);
    uint8_t kw = ev_scan_keyword(start, first);
    if (kw) {
      pos = start + first;
      put(kw);
      return kw;
    }
  }
  const char* at_part = start + name_len;
  int at_len = ev_scan_name_at_length(at_part);
  std::string name(start, name_len);
  if (char_count(start, at_part + at_len) > EV_SCAN_MAX_LINE) {
    fail(2, start, 410);
    return TOK_ERROR;
  }
  if (at_len == 0) {
    const char* q = at_part;
    while (is_blank(*q)) ++q;
    // Blanks may stand between a function name and its "(". The position is set to the end of the
    // name, so they are scanned next as a token of their own.
    if (*q == '(') {
      int16_t id = 0;
      int16_t err = ev_sfunc_lookup_name(name.c_str(), &id);
      // Error 31 ends the search at once. After any other failure the second lookup is tried, and
      // its error is the one reported.
      if (err == 31) {
        fail(31, start, name_len);
        return TOK_COMMENT_FOREIGN;
      }
      if (err != 0) err = ucode_find_function(context, name.c_str(), &id);
      if (err != 0) {
        fail(err, start, name_len);
        return TOK_ERROR;
      }
      pos = at_part;
      uint16_t uid = static_cast<uint16_t>(id);
      // Low byte first on every machine; the unsigned copy keeps the shift well defined for a
      // negative id.
      uint8_t data[2] = {static_cast<uint8_t>(uid), static_cast<uint8_t>(uid >> 8)};
      put_fixed(TOK_CALL, data, 2);
      return TOK_CALL;
    }
  }
  // The @ part: a quoted title (escapes resolved) or "@" alone (dynamic).
  std::string title;
  const char* title_start = at_part;
  // A length above 1 means a quote follows the "@", so the title begins two bytes in.
  if (at_len > 1) {
    const char* p = at_part + 2;
    const char* end = at_part + at_len;
    // The second test keeps the opening quote from being taken for the closing one when nothing
    // follows it.
    if (end[-1] == '"' && end - 1 > at_part + 1) --end;
    while (p < end) {
      // Only an escaped quote or backslash loses its backslash; before other characters it stays
      // part of the title.
      if (*p == '\\' && p + 1 < end && (p[1] == '"' || p[1] == '\\')) ++p;
      // The last byte is taken as a single one, so a lead byte there cannot pull in the closing
      // quote.
      int n = p + 1 < end ? char_length(p) : 1;
      title.append(p, n);
      p += n;
    }
    title_start = at_part + 1;
  }
  VariableRef ref{};
  // A missing @ part is passed as null, a bare "@" as an empty title.
  int16_t err = ev_resolve_name(context, name.c_str(), at_len ? title.c_str() : nullptr, 0, &ref);
  if (err != 0) {
    // For these three errors the mark covers the title from its opening quote; for the others it
    // covers the whole name with its @ part.
    if ((err == 23 || err == 26 || err == 28) && at_len)
      fail(err, title_start, static_cast<int32_t>(at_part + at_len - title_start));
    else
      fail(err, start, name_len + at_len);
    return TOK_ERROR;
  }
  pos = at_part + at_len;
  // The size must agree with ev_token_fixed_size(TOK_NAME), and scan_tokens reads these bytes back
  // to check assignments.
  uint8_t data[6];
  var_ref_write(data, ref);
  put_fixed(TOK_NAME, data, 6);
  return TOK_NAME;
}

// Writes one token and answers its code. The order of the tests matters: "--" must come before the
// minus sign, and a number with a leading decimal character before the list separator.
uint8_t Scanner::scan_token() {
  const char* start = pos;
  char c = *pos;
  if (c == '\0') {
    put(TOK_END);
    return TOK_END;
  }
  if (c == '\r') {
    ++pos;
    if (*pos == '\n') ++pos;
    put(TOK_NEWLINE);
    return TOK_NEWLINE;
  }
  if (is_blank(c)) {
    const char* p = pos;
    while (is_blank(*p)) ++p;
    // Blanks before a line end leave no token. The position is now on the carriage return, so the
    // call goes one level deep.
    if (*p == '\r') {
      pos = p;
      return scan_token();
    }
    if (*p == '\0') {
      pos = p;
      put(TOK_END);
      return TOK_END;
    }
    std::string run(pos, p - pos);
    // Other blanks are kept as a comment token holding the run itself. The first data byte tells
    // the uses of TOK_COMMENT apart: a blank, the continuation mark, or ";" for a written comment.
    if (!text_ok(TOK_COMMENT, run, start)) return TOK_ERROR;
    pos = p;
    put_text(TOK_COMMENT, run);
    return TOK_COMMENT;
  }
  if (static_cast<uint8_t>(c) == EV_CONTINUATION) {
    const char* p = pos + 1;
    while (is_blank(*p)) ++p;
    // The line end after the mark is swallowed here and gives no TOK_NEWLINE, so the statement
    // goes on in the next line. If anything but blanks stands between them, the mark is error 4.
    if (*p == '\r') {
      ++p;
      if (*p == '\n') ++p;
      pos = p;
      put_text(TOK_COMMENT, std::string(1, static_cast<char>(EV_CONTINUATION)));
      return TOK_COMMENT;
    }
    fail(4, start, 1);
    return TOK_BADCHAR;
  }
  if (c == '-' && pos[1] == '-') {
    const char* p = pos + 2;
    while (*p && *p != '\r' && static_cast<uint8_t>(*p) != EV_CONTINUATION) p += char_length(p);
    // The ";" stands in for the two dashes. Reading stopped before a continuation mark, so a line
    // that ends in a comment can still be continued.
    std::string data = std::string(1, ';').append(pos + 2, p - pos - 2);
    if (char_count(start, p) > EV_SCAN_MAX_LINE) {
      fail(2, start, 410);
      return TOK_ERROR;
    }
    uint8_t kind = high_kind(data) ? TOK_COMMENT_HIGH : TOK_COMMENT;
    // The ";" at index 0 falls on the second dash and index 1 on the first byte after it, so start
    // + 1 makes error offsets come out right.
    if (!text_ok(kind, data, start + 1)) return TOK_ERROR;
    pos = p;
    put_text(kind, data);
    return kind;
  }
  if (is_letter(c) || c == '_' || c == '@') {
    // Without a name before it, "@" needs a quoted title; the bare form is accepted only behind a
    // name.
    if (c == '@' && pos[1] != '"') {
      fail(6, start, 1);
      return TOK_BADCHAR;
    }
    return scan_name(start);
  }
  if (is_digit(c) || (c == decimal && is_digit(pos[1]))) {
    const char* p = pos;
    std::string digits;
    while (is_digit(*p)) digits.push_back(*p++);
    bool real = false;
    if (*p == decimal) {
      real = true;
      // The buffer gets "." whatever the decimal character is: with a comma as decimal, 12,5 is
      // stored as 12.5.
      digits.push_back('.');
      ++p;
      while (is_digit(*p)) digits.push_back(*p++);
    } else if (digits.size() > 9) {
      real = true;
    }
    if (!text_ok(real ? TOK_REAL : TOK_INTEGER, digits, start)) return TOK_ERROR;
    pos = p;
    put_text(real ? TOK_REAL : TOK_INTEGER, digits);
    return real ? TOK_REAL : TOK_INTEGER;
  }
  if (c == '"') {
    const char* p = pos + 1;
    std::string data;
    // Escapes make data shorter than its source, so offsets cannot be computed from an index; this
    // holds one entry for each byte of data.
    std::vector<int32_t> source_at;  // where each byte of data came from
    auto take = [&](const char* from, int n) {
      data.append(from, n);
      for (int i = 0; i < n; ++i) source_at.push_back(static_cast<int32_t>(from + i - text));
    };
    for (;;) {
      // A literal cannot run over a line end; the error marks the opening quote.
      if (*p == '\0' || *p == '\r') {
        fail(3, start, 1);
        return TOK_ERROR;
      }
      if (*p == '"') break;
      if (*p == '\\') {
        char e = p[1];
        // A full-width double quote is escaped as the printer writes it.
        if (e && char_length(p + 1) == 2 && strl_char_to_narrow(p + 1, STRL_SYMBOLS) == '"') {
          take(p + 1, 2);
          p += 3;
          continue;
        }
        if (e == '"' || e == '\\') {
          take(p + 1, 1);
          p += 2;
          continue;
        }
        // An unknown escape such as \q falls through to the plain copy below and keeps its
        // backslash.
        if (e == 'r' || e == 'n' || e == 't') {
          data.push_back(e == 'r' ? '\r' : e == 'n' ? '\n' : '\t');
          source_at.push_back(static_cast<int32_t>(p - text));
          p += 2;
          continue;
        }
      }
      // A double-byte character is copied whole: its trail byte may look
      // like a backslash.
      take(p, char_length(p));
      p += char_length(p);
    }
    // This limit counts the literal as written, with quotes and escapes; text_ok then counts the
    // resolved data.
    if (char_count(start, p + 1) > EV_SCAN_MAX_LINE) {
      fail(2, start, 410);
      return TOK_ERROR;
    }
    // The kind must be settled before text_ok, which looks for that very code in the data.
    uint8_t kind = high_kind(data) ? TOK_STRING_HIGH : TOK_STRING;
    if (!text_ok(kind, data, start + 1, &source_at)) return TOK_ERROR;
    pos = p + 1;
    put_text(kind, data);
    return kind;
  }
  if (c == '#') {
    // The word must start with a letter or an underscore. The error covers the "#" as well, hence
    // n + 1.
    int n = ev_scan_ident_length(pos + 1);
    if (n < 1 || n > 255) {
      fail(43, start, n + 1);
      return TOK_ERROR;
    }
    put_text(TOK_SYMBOL, std::string(pos + 1, n));
    pos += n + 1;
    return TOK_SYMBOL;
  }
  // Tested before the operators, so a separator that is also an operator character wins. With ";"
  // as separator, a comma that starts no number ends as error 4.
  if (c == separator) {
    ++pos;
    put(TOK_COMMA);
    return TOK_COMMA;
  }
  uint8_t token = 0;
  int length = 1;
  // Looking one character ahead makes the longer operator win: "<=" is one token, not "<" and "=".
  char n = pos[1];
  switch (c) {
    case '&':
      token = TOK_AND;
      break;
    case '(':
      token = TOK_LPAREN;
      break;
    case ')':
      token = TOK_RPAREN;
      break;
    case '*':
      token = n == '*' ? TOK_POWER : TOK_MUL;
      length = n == '*' ? 2 : 1;
      break;
    case '+':
      token = TOK_ADD;
      break;
    case '-':
      token = TOK_SUB;
      break;
    case '/':
      token = TOK_DIV;
      break;
    case ':':
      token = n == '=' ? TOK_ASSIGN : TOK_COLON;
      length = n == '=' ? 2 : 1;
      break;
    case '<':
      token = n == '=' ? TOK_LE : n == '>' ? TOK_NE : TOK_LT;
      length = (n == '=' || n == '>') ? 2 : 1;
      break;
    case '=':
      token = TOK_EQ;
      break;
    case '>':
      token = n == '=' ? TOK_GE : TOK_GT;
      length = n == '=' ? 2 : 1;
      break;
    case '[':
      token = TOK_LBRACKET;
      break;
    case ']':
      token = TOK_RBRACKET;
      break;
    case '^':
      token = TOK_CONCAT;
      break;
    case '|':
      token = TOK_OR;
      break;
    case '~':
      token = TOK_NOT;
      break;
    default:
      break;
  }
  if (!token) {
    fail(4, start, 1);
    return TOK_BADCHAR;
  }
  pos += length;
  put(token);
  return token;
}

// scan_tokens passes over these without touching its state, so a comment between a name and its
// ":=" changes nothing.
bool is_layout(uint8_t t) {
  return t == TOK_COMMENT || t == TOK_COMMENT_HIGH || t == TOK_COMMENT_FOREIGN;
}

}  // namespace

// Answers 1 for tokens laid out as code, text, code. A walk over the buffer needs this and
// ev_token_fixed_size to find the next token.
int16_t ev_token_has_text(uint8_t code) {
  switch (code) {
    case TOK_INTEGER:
    case TOK_STRING:
    case TOK_REAL:
    case TOK_COMMENT:
    case TOK_STRING_HIGH:
    case TOK_STRING_FOREIGN:
    case TOK_COMMENT_HIGH:
    case TOK_COMMENT_FOREIGN:
    case TOK_SYMBOL:
      return 1;
    default:
      return 0;
  }
}

// Counts the data bytes alone, without the code byte on either side. Text tokens answer 0 just as
// single-byte ones do.
int16_t ev_token_fixed_size(uint8_t code) {
  if (code == TOK_NAME) return 6;
  if (code == TOK_CALL) return 2;
  if (code == TOK_OLD22) return 4;
  return 0;
}

// The answer is also the length of the comment mark.
int16_t ev_scan_is_comment(const char* text) {
  return (text && text[0] == '-' && text[1] == '-') ? 2 : 0;
}

uint8_t ev_scan_keyword(const char* word, int length) {
  if (length < 2 || length > 6) return 0;
  int lo = 0;
  int hi = static_cast<int>(sizeof(kKeywords) / sizeof(kKeywords[0])) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = compare_ci(word, length, kKeywords[mid].text);
    if (c == 0) return kKeywords[mid].token;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

int16_t ev_scan_is_keyword(const char* word, int length) {
  return ev_scan_keyword(word, length) ? 1 : 0;
}

int16_t ev_scan_is_ident_char(char c) { return (is_letter(c) || is_digit(c) || c == '_') ? 1 : 0; }

int ev_scan_ident_length(const char* text) { return word_length(text); }

// A name may hold several words joined by single spaces. It ends before a double space, a keyword
// or a word that starts with a digit: "total cost then" gives 10, "item 2" gives 4. A trailing
// space is never counted.
int ev_scan_name_length(const char* text) {
  int n = word_length(text);
  if (n == 0) return 0;
  for (;;) {
    if (text[n] != ' ') return n;
    int w = word_length(text + n + 1);
    if (w == 0 || ev_scan_is_keyword(text + n + 1, w)) return n;
    n += 1 + w;
  }
}

// Writes one or two bytes and no terminator, so the destination needs room for two.
int ev_scan_copy_char(char* destination, const char* source) {
  int n = char_length(source);
  std::memcpy(destination, source, n);
  return n;
}

// Answers 0 without an @ part, 1 for a bare "@", otherwise the length with its quotes: @"a\"b"
// gives 7.
int ev_scan_name_at_length(const char* text) {
  if (text[0] != '@') return 0;
  if (text[1] != '"') return 1;
  int n = 2;
  while (text[n] && text[n] != '\r' && text[n] != '"') {
    // Steps over the backslash so that the character behind it, a quote perhaps, is skipped and
    // does not end the title.
    if (text[n] == '\\' && text[n + 1] && text[n + 1] != '\r') ++n;
    n += char_length(text + n);
  }
  if (text[n] == '"') ++n;
  return n;
}

// Drives the scanner and adds the checks that need more than one token: bracket depth, how a
// statement begins, and what may be assigned. The working state is kept per bracket level, so an
// index expression does not disturb the assignment around it.
static int16_t scan_tokens(NodeId context, const char* text, int16_t statements, char decimal,
                           char list_separator, ScanResult* out) {
  out->tokens.clear();
  out->error = 0;
  out->error_offset = 0;
  out->error_length = 0;
  Scanner s;
  s.context = context;
  s.text = text ? text : "";
  s.pos = s.text;
  // A zero character selects the international setting.
  s.decimal = decimal ? decimal : intl_decimal_char;
  s.separator = list_separator ? list_separator : intl_list_char;
  s.out = &out->tokens;

  int depth = 0;
  // True at a level whose statement began with a name and still waits for its ":=" or "in".
  bool expect_assign[EV_SCAN_MAX_DEPTH + 1] = {};
  // Buffer offset of the first name at each level in the current statement. Offset 0 is valid, so
  // -1 means none.
  int first_name[EV_SCAN_MAX_DEPTH + 1];
  // Marks levels opened by the "(" of a Test statement, where each separator starts a new
  // statement.
  bool test_statement[EV_SCAN_MAX_DEPTH + 1] = {};
  for (int& f : first_name) f = -1;
  bool layout_only = true;
  // True when the next token that is not layout begins a statement; stays false at the start of
  // lines in an expression.
  bool must_begin = statements != 0;
  bool next_is_test_paren = false;

  for (;;) {
    // The rest of the line.
    const char* eol = s.pos;
    while (*eol && *eol != '\r') ++eol;
    // The rest of the line is measured before each token, so the first pass on a line checks it
    // whole.
    if (char_count(s.pos, eol) > EV_SCAN_MAX_LINE) {
      s.fail(1, s.pos, static_cast<int32_t>(eol - s.pos));
      break;
    }
    const char* start = s.pos;
    // Taken before the scan, so the token just written can be found again and changed in place.
    size_t token_at = out->tokens.size();
    uint8_t t = s.scan_token();
    if (s.error) break;
    int32_t token_length = static_cast<int32_t>(s.pos - start);
    if (t == TOK_END) break;
    if (is_layout(t)) continue;
    if (t == TOK_NEWLINE) {
      if (expect_assign[0] && !layout_only) {
        s.fail(13, start, token_length);
        break;
      }
      layout_only = true;
      must_begin = statements != 0;
      expect_assign[0] = false;
      first_name[0] = -1;
      // An unclosed bracket does not carry over to the next line. Deeper levels need no reset
      // here, since opening a bracket sets them afresh.
      depth = 0;
      continue;
    }
    layout_only = false;
    bool began = must_begin;
    must_begin = false;
    // After "then" the name from the condition must be forgotten, or a following ":=" would check
    // the wrong variable.
    if (began) first_name[depth] = -1;
    if (t == TOK_LPAREN || t == TOK_LBRACKET) {
      // The arrays have one entry more than the limit, so the deepest index after the increment is
      // still inside them.
      if (depth >= EV_SCAN_MAX_DEPTH) {
        s.fail(10, start, token_length);
        break;
      }
      ++depth;
      expect_assign[depth] = false;
      first_name[depth] = -1;
      test_statement[depth] = next_is_test_paren && t == TOK_LPAREN;
      next_is_test_paren = false;
      continue;
    }
    next_is_test_paren = false;
    if (t == TOK_RPAREN || t == TOK_RBRACKET) {
      if (depth == 0) {
        s.fail(9, start, token_length);
        break;
      }
      --depth;
      continue;
    }
    if (t == TOK_NAME) {
      // In "x[i] := 1" the name i is recorded at level 1, so the ":=" back at level 0 still finds
      // x.
      if (first_name[depth] < 0) first_name[depth] = static_cast<int>(token_at);
      if (began) {
        expect_assign[depth] = true;
        continue;
      }
    } else if (t == TOK_CALL) {
      // A call can be a whole statement, so no assignment is awaited after it.
      if (began) continue;
    } else if (t == TOK_INTEGER || t == TOK_REAL || t == TOK_STRING || t == TOK_SYMBOL) {
      if (began) {
        s.fail(17, start, token_length);
        break;
      }
    }
    // Only "=" after a name that began a statement assigns. In "if x = 1 then y = 2" the word "if"
    // used up the start, so the first stays a comparison, while "then" makes y a start and the
    // second becomes ":=". Overwriting works because both tokens are one byte long.
    if (t == TOK_EQ && expect_assign[depth]) {
      out->tokens[token_at] = static_cast<char>(TOK_ASSIGN);
      t = TOK_ASSIGN;
    }
    if (t == TOK_ASSIGN || t == TOK_IN) {
      expect_assign[depth] = false;
      bool ok = false;
      if (first_name[depth] >= 0) {
        VariableRef ref;
        // The + 1 skips the code byte in front of the six bytes of the reference.
        var_ref_read(reinterpret_cast<const uint8_t*>(out->tokens.data()) + first_name[depth] + 1,
                     &ref);
        ok = ev_var_assignable(ref.id) != 0;
      }
      if (!ok) {
        s.fail(12, start, token_length);
        break;
      }
      continue;
    }
    if (t == TOK_IF || t == TOK_ENDKW || t == TOK_REPEAT || t == TOK_WHILE || t == TOK_EXIT ||
        t == TOK_NEXT) {
      continue;
    }
    if (t == TOK_TEST) {
      if (began) next_is_test_paren = true;
      continue;
    }
    // The statement began with a name but something other than ":=" or "in" follows, as in "x +
    // 1". Inside brackets the test is off, so an index may hold operators.
    if (expect_assign[0] && depth == 0) {
      s.fail(13, start, token_length);
      break;
    }
    // These words start a statement in mid-line; after "with" it is the loop variable, whose
    // assignment is then checked like any other.
    if (statements && (t == TOK_THEN || t == TOK_ELSE || t == TOK_WITH)) {
      must_begin = true;
      continue;
    }
    // In "Test(a = 1, b = 2)" the first "=" compares and the second, after the separator, assigns.
    if (t == TOK_COMMA && depth > 0 && test_statement[depth]) {
      must_begin = true;
      continue;
    }
  }
  if (s.error) {
    out->tokens.clear();
    out->error = s.error;
    out->error_offset = s.error_offset;
    out->error_length = s.error_length;
  }
  return s.error;
}

// Turns an allocation failure into error 11 and empties the result, which may hold half a scan.
int16_t ev_scan_tokens(NodeId context, const char* text, int16_t statements, char decimal,
                       char list_separator, ScanResult* out) {
  try {
    return scan_tokens(context, text, statements, decimal, list_separator, out);
  } catch (const std::bad_alloc&) {
    out->tokens.clear();
    out->error = 11;
    out->error_offset = 0;
    out->error_length = 0;
    return 11;
  }
}

// Copies the text with full-width forms narrowed outside literals and comments. char_at gets the
// index of the source character for each byte written: a full-width A followed by b gives "Ab"
// with 0, 1 and a final 2.
std::string ev_scan_narrow_text(const char* text, std::vector<int32_t>* char_at) {
  std::string out;
  char_at->clear();
  const uint16_t kFlags = STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS;
  auto narrow = [&](const char* p) { return strl_char_to_narrow(p, kFlags); };
  auto put_char = [&](const char* p, int n, int32_t at) {
    out.append(p, n);
    for (int i = 0; i < n; ++i) char_at->push_back(at);
  };
  auto put_byte = [&](char c, int32_t at) {
    out.push_back(c);
    char_at->push_back(at);
  };
  int32_t at = 0;
  const char* p = text;
  bool in_string = false;
  while (*p) {
    int n = char_length(p);
    uint16_t c = narrow(p);
    if (in_string) {
      // An escaped quote keeps its width and must not close the literal, so both characters are
      // copied in one step.
      if (*p == '\\' && p[1] && (narrow(p + 1) == '"' || p[1] == '\\')) {
        int m = char_length(p + 1);
        put_char(p, 1, at);
        put_char(p + 1, m, at + 1);
        p += 1 + m;
        at += 2;
        continue;
      }
      // A full-width quote closes a literal too and is written as the single-byte one that
      // scan_token looks for.
      if (c == '"') {
        put_byte('"', at);
        in_string = false;
      } else {
        // An unclosed literal ends with its line, so the next lines are narrowed again.
        if (*p == '\r') in_string = false;
        put_char(p, n, at);
      }
    } else if (c == '-' && p[n] && narrow(p + n) == '-') {
      // A comment: "--" and the rest of the line as it is.
      int m = char_length(p + n);
      put_byte('-', at);
      put_byte('-', at + 1);
      p += n + m;
      at += 2;
      while (*p && *p != '\r') {
        int k = char_length(p);
        put_char(p, k, at++);
        p += k;
      }
      continue;
    } else if (c == '"') {
      put_byte('"', at);
      in_string = true;
    } else if (c < 0x100) {
      put_byte(static_cast<char>(c), at);
    } else {
      put_char(p, n, at);
    }
    p += n;
    ++at;
  }
  // One entry past the last byte, so a position at the very end of the text can be mapped too.
  char_at->push_back(at);
  return out;
}

static int16_t compile_text(NodeId context, const char* text, CompiledBlock** out,
                            int32_t* error_token, int16_t statements, char decimal,
                            char list_separator, int32_t* error_offset, int32_t* error_length) {
  *out = nullptr;
  // Stays -1 after a scan error; only the parser supplies a token position.
  if (error_token) *error_token = -1;
  if (error_offset) *error_offset = 0;
  if (error_length) *error_length = 0;
  if (!text) text = "";
  // On a double-byte system full-width forms become their single-byte
  // ones; error positions are mapped back to the characters as given.
  std::string narrowed;
  std::vector<int32_t> char_at;
  bool dbcs = strl_is_dbcs_system() != 0;
  if (dbcs) {
    narrowed = ev_scan_narrow_text(text, &char_at);
    // From here on text points into narrowed, which must stay unchanged until the errors are
    // mapped.
    text = narrowed.c_str();
  }
  auto report = [&](int32_t offset, int32_t length) {
    if (dbcs) {
      int32_t last = static_cast<int32_t>(char_at.size()) - 1;
      // Both ends are clamped to the final entry of the map. A double-byte character at index 4
      // fills two bytes that both map to 4, so a length of 2 is reported as 4 + 1 - 4 = 1.
      int32_t from = offset < 0 ? 0 : offset > last ? last : offset;
      int32_t to = offset + length > last ? last : offset + length;
      if (to < from) to = from;
      offset = char_at[from];
      length = to > from ? char_at[to - 1] + 1 - offset : 0;
    }
    if (error_offset) *error_offset = offset;
    if (error_length) *error_length = length;
  };
  ScanResult scan;
  int16_t err = ev_scan_tokens(context, text, statements, decimal, list_separator, &scan);
  if (err) {
    report(scan.error_offset, scan.error_length);
    return err;
  }
  int32_t token_pos = -1;
  err = evparse_program(context, scan.tokens, statements == 0, out, &token_pos);
  if (err) {
    if (error_token) *error_token = token_pos;
    // Goes in as a position in the token buffer and comes back as an offset in the text, which
    // report then maps.
    int32_t offset = token_pos;
    int32_t length = 0;
    ev_scana_error_span(context, text, scan.tokens, &offset, &length);
    report(offset, length);
  }
  return err;
}

// The unnamed argument is ignored. out must not be null; the optional error pointers may be.
int16_t ev_compile(NodeId context, const char* text, CompiledBlock** out, int32_t* error_token,
                   int16_t statements, char decimal, char list_separator, int16_t,
                   int32_t* error_offset, int32_t* error_length) {
  try {
    return compile_text(context, text, out, error_token, statements, decimal, list_separator,
                        error_offset, error_length);
  } catch (const std::bad_alloc&) {
    // Out of memory while narrowing the text or mapping an error back.
    if (*out) mem_free(reinterpret_cast<MemBlockRef>(*out));
    *out = nullptr;
    return 11;
  }
}
