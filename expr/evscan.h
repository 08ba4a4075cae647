// The scanner of the expression language: source text to a token buffer, a
// byte stream of ScanToken codes with their data that the parser reads and
// that a compiled block keeps, so that the source prints back exactly.
// Names are resolved while scanning (a variable to its VariableRef, a
// function to its id), and the statement structure of a script is checked.
//
// Token entry: the code byte; for a token with data, the data and the code
// byte once more. Text data (integer, string, real, layout, symbol) runs up
// to the repeated code byte; a name holds 6 bytes, a call 2. The buffer ends
// with TOK_END. A comment is kept as ";" and its text after "--"; the line
// continuation as the one byte 172; a run of blanks as written. A text that
// holds its own code byte is refused (error 4), so the stream stays one
// reading.
//
// On a double-byte system the text is narrowed first (ev_scan_narrow_text:
// full-width forms outside literals and comments become single-byte),
// double-byte characters stay whole inside literals and comments (a trail
// byte may look like a backslash), and error positions count characters of
// the text as it was given. Parentheses and brackets nested deeper than
// EV_SCAN_MAX_DEPTH (15) are error 10.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/services.h"

struct CompiledBlock;

// ScanToken.
constexpr uint8_t TOK_END = 0;
constexpr uint8_t TOK_LPAREN = 1;
constexpr uint8_t TOK_RPAREN = 2;
constexpr uint8_t TOK_MUL = 3;
constexpr uint8_t TOK_DIV = 4;
constexpr uint8_t TOK_ADD = 5;
constexpr uint8_t TOK_SUB = 6;
constexpr uint8_t TOK_EQ = 7;
constexpr uint8_t TOK_GT = 8;
constexpr uint8_t TOK_LT = 9;
constexpr uint8_t TOK_LE = 10;
constexpr uint8_t TOK_GE = 11;
constexpr uint8_t TOK_NE = 12;
constexpr uint8_t TOK_AND = 13;
constexpr uint8_t TOK_OR = 14;
constexpr uint8_t TOK_NOT = 15;
constexpr uint8_t TOK_ASSIGN = 16;
constexpr uint8_t TOK_INTEGER = 17;
constexpr uint8_t TOK_STRING = 18;
constexpr uint8_t TOK_REAL = 19;
constexpr uint8_t TOK_FALSE = 20;
constexpr uint8_t TOK_TRUE = 21;
constexpr uint8_t TOK_OLD22 = 22;  // 4 data bytes; refused by the parser
constexpr uint8_t TOK_NEWLINE = 23;
constexpr uint8_t TOK_NAME = 24;
constexpr uint8_t TOK_COMMENT = 25;
constexpr uint8_t TOK_BADCHAR = 26;
constexpr uint8_t TOK_ERROR = 27;
constexpr uint8_t TOK_STRING_HIGH = 28;
constexpr uint8_t TOK_STRING_FOREIGN = 29;
constexpr uint8_t TOK_COMMENT_HIGH = 30;
constexpr uint8_t TOK_COMMENT_FOREIGN = 31;
constexpr uint8_t TOK_CALL = 33;
constexpr uint8_t TOK_SYMBOL = 34;
constexpr uint8_t TOK_CONCAT = 35;
constexpr uint8_t TOK_TEST = 36;
constexpr uint8_t TOK_POWER = 37;
constexpr uint8_t TOK_COMMA = 38;
constexpr uint8_t TOK_COLON = 39;
constexpr uint8_t TOK_ON = 40;
constexpr uint8_t TOK_OFF = 41;
constexpr uint8_t TOK_IF = 42;
constexpr uint8_t TOK_THEN = 43;
constexpr uint8_t TOK_ELSE = 44;
constexpr uint8_t TOK_ENDKW = 45;
constexpr uint8_t TOK_REPEAT = 46;
constexpr uint8_t TOK_WHILE = 47;
constexpr uint8_t TOK_EXIT = 48;
constexpr uint8_t TOK_NEXT = 49;
constexpr uint8_t TOK_WITH = 50;
constexpr uint8_t TOK_TO = 51;
constexpr uint8_t TOK_DOWN = 52;
constexpr uint8_t TOK_LBRACKET = 53;
constexpr uint8_t TOK_RBRACKET = 54;
constexpr uint8_t TOK_IN = 55;

// The line continuation character.
constexpr uint8_t EV_CONTINUATION = 172;
// Longest line and token; deepest nesting of "(" and "[".
constexpr int EV_SCAN_MAX_LINE = 409;
constexpr int EV_SCAN_MAX_DEPTH = 15;

// 1 for codes whose data is text up to the repeated code byte.
int16_t ev_token_has_text(uint8_t code);
// The fixed data length of a code (6 name, 2 call, 4 code 22), else 0.
int16_t ev_token_fixed_size(uint8_t code);

// The result of one scan.
struct ScanResult {
  std::string tokens;  // the token buffer, TOK_END last
  int16_t error;
  int32_t error_offset;  // in the source, in characters
  int32_t error_length;
};

// Scans the whole text. Statements: 1 for a script, 0 for one expression.
// A character of 0 means the locale's.
int16_t ev_scan_tokens(NodeId context, const char* text, int16_t statements, char decimal,
                       char list_separator, ScanResult* out);

// Compiles a text: 0 with a new block (freed with mem_free), or the compile
// error with its offset and length in the source; error_token gets the
// error's position in the token buffer when the parser found it, else -1.
int16_t ev_compile(NodeId context, const char* text, CompiledBlock** out, int32_t* error_token,
                   int16_t statements, char decimal, char list_separator, int16_t reserved,
                   int32_t* error_offset, int32_t* error_length);

// The text of a double-byte system with full-width letters, digits and
// symbols outside literals and comments in their single-byte forms; each
// byte's character offset in the text given, and the count of characters
// last.
std::string ev_scan_narrow_text(const char* text, std::vector<int32_t>* char_at);
// 2 when the text starts with "--", else 0.
int16_t ev_scan_is_comment(const char* text);
// The keyword's token (case-blind, at most 6 characters), or 0.
uint8_t ev_scan_keyword(const char* word, int length);
int16_t ev_scan_is_keyword(const char* word, int length);
int16_t ev_scan_is_ident_char(char c);
// Length of the identifier at text: a letter or "_", then letters, digits, "_".
int ev_scan_ident_length(const char* text);
// Length of a name: words joined by single blanks, ending before a blank
// that leads to a keyword.
int ev_scan_name_length(const char* text);
// Copies the character at source (two bytes when double-byte): the bytes
// copied.
int ev_scan_copy_char(char* destination, const char* source);
// Length of the "@" part at text (0 when none): "@" with a quoted title, or
// "@" alone.
int ev_scan_name_at_length(const char* text);
