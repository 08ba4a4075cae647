// What the lower folders call of the extension hosting. Until the plug-in
// host is built, ext/services_thin.cpp answers these with the least that
// their callers need.
#pragma once
#include <cstdint>

#include "win/kernel/types.h"

// A value as it crosses to a plug-in (8 bytes); its layout belongs to the
// plug-in value conversions.
struct PluxValue;

// Writes the text of a plug-in value at `out`, at most `room` characters (a
// NUL may follow them), and answers the number of characters written.
int16_t nexovalue_to_text(int16_t room, char* out, const PluxValue* value);

// Loads the library at a DOS path, which must name an existing file, with
// critical-error boxes off; the module handle, or 0 on failure. (It takes
// the path until file specifications exist.)
win::HINSTANCE dll_load(const char* path);
// Frees a library loaded by dll_load; answers 0.
int16_t dll_free(win::HINSTANCE module);
