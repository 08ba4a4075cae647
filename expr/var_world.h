// Where the variables of a world come from in the program: the records its
// header names, loaded from the record store, the current piece's world,
// the titles of its icons and the character map of the piece. Installed at
// start-up (expr_attach_core); tests install sources of their own.
#pragma once
#include <cstdint>

#include "expr/var.h"

const VarWorldSource* var_world_core_source();
// Lets go of the record the source lent last when it is one of the world's:
// a world that closes keeps no lock of the variables' behind.
void var_world_release(int16_t world);
