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
// The thin services' own state of icons and of the stepper (execution
// fields, resume flag and icon, icon log, last key) back to its start;
// exvar_thin_reset calls it too.
void ex_thin_reset();
// What the stepper and the run records will answer, set by tests until
// they land: the current interaction, decision and framework, and the icon
// selected at an interaction (its last match) or a decision (its path).
void ex_thin_set_current(NodeId interaction, NodeId decision, NodeId framework);
void ex_thin_set_selected(NodeId icon, NodeId selected);
