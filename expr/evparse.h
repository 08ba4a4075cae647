// The parser and code generator: the token buffer of the scanner to the code
// and constants of a compiled block, in one pass without a syntax tree.
// Every 16-bit size and offset of the block is checked as it is written: a
// block that would pass 65,535 bytes is error 1. "exit" inside loops drops
// the loops' working values before the block ends, so every block of
// statements yields the empty value.
#pragma once
#include <cstdint>
#include <string>

#include "engine/services.h"

struct CompiledBlock;

// Bit 0 set while compiling the statements of a calculation icon, where
// functions marked "calculation only" are allowed; answers the old byte.
uint8_t evparse_set_calc_mode(uint8_t mode);

// Parses the whole buffer: 0 with a new block (mem_free frees it), or the
// compile error with the position of the token it stopped at. The buffer is
// one expression (evparse_expression_only) or a script (evparse_script).
int16_t evparse_program(NodeId context, const std::string& tokens, bool expression_only,
                        CompiledBlock** out, int32_t* error_token);
// The two top forms. One expression, which must reach the end of the
// buffer (a trailing line end is error 5); an empty buffer gives an empty
// block, whose result is the empty value.
int16_t evparse_expression_only(NodeId context, const std::string& tokens, CompiledBlock** out,
                                int32_t* error_token);
// A list of statements, an optional line end and the end of the buffer
// (anything else there is error 33).
int16_t evparse_script(NodeId context, const std::string& tokens, CompiledBlock** out,
                       int32_t* error_token);
