#include "core/frame/pending.h"

#include "core/mem/stub.h"
#include "engine/services.h"

// Waits for the jumps between pieces.
void jmp_stack_term() { stub_note("jmp_stack_term"); }

// The engine's records slot while the user records are open.
int16_t open_records_slot() { return exrec_slot(); }
