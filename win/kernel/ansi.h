// Text in the Windows code page: case mapping, character steps for the
// double-byte character sets, the Windows collation, and the plain string
// functions. The system character set (host_config().charset) decides which
// bytes lead a double-byte character.
#pragma once
#include "win/kernel/types.h"

namespace win {

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE HANGEUL_CHARSET = 129;
constexpr BYTE CHINESEBIG5_CHARSET = 136;

// Lead bytes: Shift-JIS 0x81-0x9F and 0xE0-0xFC; Hangeul and Big5 0x81-0xFE;
// none for the ANSI set.
BOOL IsDBCSLeadByte(BYTE c);

// Windows-1252 case mapping in place; the pointer is returned. Double-byte
// pairs are left alone when the character set has lead bytes. A null
// pointer is returned as it is.
LPSTR AnsiUpper(LPSTR text);
LPSTR AnsiLower(LPSTR text);
// Win16 passed a single character in the low word of the pointer; this is
// that form.
char AnsiUpper(char c);
char AnsiLower(char c);

// The next character (the NUL stays where it is; a lead byte before the NUL
// steps one byte only) and the previous one, never before `start`.
const char* AnsiNext(const char* p);
char* AnsiNext(char* p);
const char* AnsiPrev(const char* start, const char* p);
char* AnsiPrev(char* start, char* p);

// Windows word-sort order of two texts: -1, 0 or 1. lstrcmpi ignores case
// only. A null pointer counts as the empty text. Under a double-byte
// character set a lead byte and its trail are one character, ordered by its
// code after every single byte and never case-folded; single bytes above
// 0x7F there have no case and follow ASCII in byte order.
int lstrcmp(LPCSTR a, LPCSTR b);
int lstrcmpi(LPCSTR a, LPCSTR b);

// Copies at most size - 1 bytes and a NUL (nothing when size < 1).
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int size);
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
int lstrlen(LPCSTR text);

}  // namespace win
