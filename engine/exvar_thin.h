// The variable store's stand-in, until the engine's variable storage is
// built: the values live in memory only, in a table of user variables, a
// table of stored values (writable system variables and variables of the
// user-records store) and the names of the created variables. Nothing goes
// to the user records.
#pragma once
#include "engine/services.h"

// Empties the store as a fresh start of the piece does: every value is
// released, the created variables are forgotten.
void exvar_thin_reset();
// The thin services' own state goes back to its start with it
// (ex_thin_reset, engine/services_thin.h).
