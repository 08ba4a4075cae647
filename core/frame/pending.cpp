#include "core/frame/pending.h"

#include "core/mem/stub.h"

// Waits for the jumps between pieces.
void jmp_stack_term() { stub_note("jmp_stack_term"); }

// Waits for the user records of the opening of pieces: until then none.
int16_t open_records_slot() {
  stub_note("open_records_slot");
  return 0;
}
