// Start and stop of the expression language's modules that are not built
// yet. Each stand-in does the least the program frame needs and reports
// itself once on the "stub" channel (core/stub.h).
#pragma once
#include <cstdint>

// The symbol table: 0 when made (nonzero is a failure).
int16_t symdict_init();
void symdict_term();
// The locale from WIN.INI [intl].
void intl_init();
// The system-variable table: nonzero when made.
int16_t sysvar_init();
// The system-function table: nonzero when made.
int16_t ev_sfunc_init();
// The list reference table: nonzero when made.
int16_t listref_init();
void listref_term();
