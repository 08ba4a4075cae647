// The one rule of what makes an identifier, shared by the scanner and the
// symbol table: a letter or "_" first, then letters, digits and "_", where
// letters and digits are single-byte ASCII only; characters of 0x80 and above
// and double-byte characters never belong to a name.
#pragma once

// Bytes of the identifier at the start of the text; 0 when the text does not
// start one (also for a null text).
int ev_scan_ident_length(const char* text);
