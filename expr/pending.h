// Start and stop of the expression language's modules that are not built
// yet. Each stand-in does the least the program frame needs and reports
// itself once on the "stub" channel (core/stub.h).
#pragma once
#include <cstdint>

// The system-variable table: nonzero when made.
int16_t sysvar_init();
// The system-function table: nonzero when made.
int16_t ev_sfunc_init();
// The world's variable names made the names world's index: 0, 12 or 5002.
int16_t var_load_names(int16_t world);
// Drops the index when the world is the names world.
void var_unload_names(int16_t world);
// A new block with the source text of a compiled block, printed from its
// token stream; null when none can be made.
uint8_t* ev_scana_block_text(uint32_t icon_context, const uint8_t* block);
// The text of the world's system variable SearchPath (a ';' list of
// folders) into the buffer; its length.
int32_t sysvar_search_path(int16_t world, char* buffer, int32_t size);
