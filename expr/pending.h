// Start and stop of the expression language's modules that are not built
// yet, and what the variables need of the system-variable table until it
// is. Each stand-in does the least its callers need and reports itself once
// on the "stub" channel (core/stub.h).
#pragma once
#include <cstdint>

#include "engine/services.h"
#include "expr/value.h"

// The system-variable table: nonzero when made.
int16_t sysvar_init();
// The id (8193-8398) of the system variable of that name, case-blind; 0
// when none has it (an empty name included).
int16_t sysvar_find(const char* name);
// The length of the name of a system variable in the buffer; empty for the
// unnamed and reserved rows and for other ids.
int32_t sysvar_name(int16_t id, char* buffer, int32_t size);

// Reads a system variable: until the table is built, its stored value or
// the integer 0.
void sysvar_get(NodeId context, int16_t id, NodeId icon, Value* out);
// Assigns a system variable: until the table is built, a copy of the value
// is stored. What the value held is taken over (released), as by exvar_set.
void sysvar_set(NodeId context, int16_t id, NodeId icon, Value* value);
// The text of the world's system variable SearchPath (a ';' list of
// folders) into the buffer; its length.
int32_t sysvar_search_path(int16_t world, char* buffer, int32_t size);
// Whether a system variable may be assigned: until the table is built, none
// may.
int16_t sysvar_is_assignable(int16_t id);
// The category of a system variable's table entry (98: not available):
// until the table is built, 0 for every id.
constexpr uint8_t SYSVAR_CAT_UNAVAILABLE = 98;
uint8_t sysvar_category(int16_t id);
// Whether a system variable takes an icon argument (the low four bits of
// its entry's flags byte 0): until the table is built, every one does.
int16_t sysvar_takes_icon(int16_t id);
