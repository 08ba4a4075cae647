// Profile (INI) files: the program's settings file "Q4W.INI", WIN.INI and
// any other file a piece or driver names. A file name without a path lies in
// the Windows folder; one with a path is a DOS path.
//
// File rules: "[section]" lines, "key=value" lines, ';' comment lines;
// sections and keys compared without regard to case; blanks around names and
// values ignored; a value in double quotes is read without them. When a
// section or key occurs twice, the first one counts. A damaged file (binary
// bytes, NULs, overlong lines, no final newline) is read as far as it makes
// sense: a line is read only up to a NUL, and lines that are none of the
// above are kept but mean nothing. Writing keeps every other byte of the
// file, and its line endings (CR LF for a new file).
#pragma once
#include <optional>
#include <string>

#include "win/kernel/types.h"

namespace win {

// Copies the value of the key, or the default (a null default is empty),
// truncated to size - 1 bytes with a NUL; answers the length copied.
// A null key lists the section's keys and a null section the file's
// sections, each name NUL-ended, with one more NUL at the end; the answer is
// the length without that last NUL, or size - 2 when the list was cut (the
// buffer then ends in two NULs).
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                            int size, LPCSTR file);

// The key's value as the file spells it (blanks around it trimmed, double
// quotes kept), for values whose quotes mean something to their reader;
// none when the key is absent.
std::optional<std::string> profile_get_raw(LPCSTR section, LPCSTR key, LPCSTR file);

// The value's leading decimal number, with an optional sign, as the 16-bit
// UINT of Windows 3.1 (so -1 reads as 0xFFFF, and larger numbers wrap);
// 0 when the value does not start with a number; the default (cut to 16 bits
// likewise) when the key is absent or its value empty.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file);

// Sets the key, creating the file, section and key as needed. A null value
// deletes the key; a null key deletes the whole section. FALSE when the file
// cannot be read or written, or when a name or value would not read back as
// written (a line break anywhere, '=' in a key, ']' in a section name, a key
// that starts with '[' or ';').
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// The same on WIN.INI in the Windows folder. A Windows folder without one
// gets it on first use, naming the default printer (the layer's own):
//   [windows]
//   device=Pedagon PDF,PGNPRINT,<the Windows folder>\PRINTS
// and the PRINTS folder is made with it.
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, int size);
UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

}  // namespace win
