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
// the icon's property item (a content property of a linked icon on the
// library icon, where it is read): 0, the compile error or the store's error
// (8004 for a link that does not resolve).
int16_t ev_attr_compile(NodeId icon, int16_t property, const char* source);
// Removes the icon's property item (a missing one too; found as
// ev_attr_compile stores it): 0 or the store's error.
int16_t ev_attr_remove(NodeId icon, int16_t property);

// --- Variables carried between pieces ---------------------------------------------

struct Value;  // the expression language's value, 16 bytes, known here by name only
using ExprVariableVisit = void (*)(int16_t id, const char* name, void* context);
// Calls back each user variable of the world with its id and name.
void expr_each_user_variable(int16_t world, ExprVariableVisit visit, void* context);
// 1 when the whole name matches the pattern, case-blind: "*" any run of
// characters, "?" any one character.
int16_t expr_name_matches(const char* name, const char* pattern);
// The variable's name, user or system: its length (0 when it has none).
int32_t expr_variable_name(int16_t world, int16_t id, char* buffer, int32_t size);
// A copy of the variable's current value that needs nothing of the piece
// (a text in its own block): 0, or 12 with the value empty.
int16_t expr_take_variable(int16_t id, Value* out);
// The id of the variable of that name in the world, user or system; 0 when
// none.
int16_t expr_find_variable(int16_t world, const char* name);
// Writes the value into the variable, which takes it over: 0. When the
// variable cannot be written the value is freed here: 12.
int16_t expr_put_variable(int16_t id, Value* value);
void expr_free_value(Value* value);
