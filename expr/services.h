// What the core calls of the expression language: the start and stop of
// its modules, the checks the opening of a piece makes of compiled blocks,
// and the search path. Nothing below expr/ includes any other header of it.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "core/world/nd.h"

struct CompiledBlock;

// --- Start-up and shut-down ----------------------------------------------------

int16_t symdict_init();  // 0 when made
void symdict_term();
void intl_init();
int16_t sysvar_init();    // nonzero when made
int16_t ev_sfunc_init();  // nonzero when made
void ev_sfunc_term();
int16_t listref_init();  // 1, or 0 when the tables cannot be made
void listref_term();
// Installs what the lower modules call back of the expression language:
// the evaluator of variables' stored initial values, the variables' source
// over the worlds and the record store, and the worlds' listener that loads
// the variable names of the current piece's world.
void expr_attach_core();

// --- Compiled blocks and paths ---------------------------------------------------

// 0, or ERR_FILE_DAMAGED when the block of `size` bytes is not whole.
int16_t ev_block_check(const void* block, int32_t size);
// A new global text block with the block's source text, 0 when none.
MemBlockRef ev_scana_block_text(NodeId context, const CompiledBlock* block);
// The text of the world's system variable SearchPath (a ';' list of
// folders) into the buffer; its length.
int32_t sysvar_search_path(int16_t world, char* buffer, int32_t size);

// --- File properties of icons -----------------------------------------------------

// The icon's property (a compiled expression) evaluated and converted to
// text, in a new block (mem_free frees it); null when it cannot be evaluated.
MemBlockRef ev_attr_text(NodeId icon, int16_t property);
// Compiles the source as one expression of the icon and stores the block as
// the icon's property item: 0, the compile error or the store's error.
int16_t ev_attr_compile(NodeId icon, int16_t property, const char* source);
// Removes the icon's property item (a missing one too): 0 or the store's
// error.
int16_t ev_attr_remove(NodeId icon, int16_t property);
