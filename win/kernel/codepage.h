// The Windows code page (1252) inside the system, UTF-8 at the host's edges.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace win {

// Windows-1252 case mapping of one byte (ASCII and the Latin letters above 0x80).
uint8_t cp1252_upper(uint8_t c);
uint8_t cp1252_lower(uint8_t c);
char cp1252_upper(char c);
// Upper-case copy of a text, and equality without regard to case: how DOS
// and Windows compare file, module, class and resource names.
std::string cp1252_upper(std::string_view text);
bool cp1252_same_nocase(std::string_view a, std::string_view b);

// Code page text to UTF-8 and back. Bytes that 1252 leaves undefined pass as
// the C1 control of the same number, so the round trip is exact; characters
// that 1252 cannot hold become '?' (the return flag then says false).
std::string cp1252_to_utf8(std::string_view text);
bool utf8_to_cp1252(std::string_view utf8, std::string& out);

}  // namespace win
