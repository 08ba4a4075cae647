// The engine's variable store (exvar), in memory until it keeps its values
// in the user records: a table of user variables, a table of stored values
// (writable system variables and variables of the user-records store), the
// names of the created variables and the learners' entry texts. Its
// operations are those of engine/services.h (exvar_get, exvar_set...).
#pragma once
#include "engine/services.h"

// Empties the store as a fresh start of the piece does: every value is
// released, the created variables are forgotten. Only the store: the rest
// of the engine keeps its state (ex_thin_reset, engine/services_thin.h).
void exvar_thin_reset();
