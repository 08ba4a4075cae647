#include "expr/pending.h"

#include "core/stub.h"

// Waits for the symbol table: until then there is none to make.
int16_t symdict_init() {
  stub_note("symdict_init");
  return 0;
}

// Waits for the symbol table.
void symdict_term() { stub_note("symdict_term"); }

// Waits for the locale and number formats: until then nothing is read.
void intl_init() { stub_note("intl_init"); }

// Waits for the system variables.
int16_t sysvar_init() {
  stub_note("sysvar_init");
  return 1;
}

// Waits for the system-function table.
int16_t ev_sfunc_init() {
  stub_note("ev_sfunc_init");
  return 1;
}

// Waits for the list reference table.
int16_t listref_init() {
  stub_note("listref_init");
  return 1;
}

// Waits for the list reference table.
void listref_term() { stub_note("listref_term"); }
