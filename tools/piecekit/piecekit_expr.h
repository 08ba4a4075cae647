// The piece kit's calculations and expressions: compiled by the player's own
// compiler (the block format is the compiler's to decide), then laid out in
// the piece's byte order by the kit from the block's description, so that
// the player's conversion of the other platform's blocks is checked against
// it. A library of its own (piecekit_expr), since it needs the expression
// language and what that calls; the kit itself needs none of it.
#pragma once
#include <string>

#include "tools/piecekit/piecekit.h"

namespace pk {

// Compiles every icon's expressions into its property items in the piece's
// order, each with the icon as its context, against the piece's user
// variables (the names record add_variables made); the icons are then left
// without expressions. False with the first error (its description line
// when the expression came from one, else 0, and the compiler's message).
// It sets up the string table, the symbol table and its own variable
// source, and leaves no variable source installed: build the pieces before
// the program's modules or a test's own source are installed. References to
// icons by title ("@") find no icon: no world is open while compiling.
bool compile_expressions(Piece& piece, DescriptionError* error);

// A compiled block as the compiler made it (this platform's order) in the
// other platform's order; empty when the block is not whole.
Bytes block_to_big_endian(const Bytes& block);

}  // namespace pk
