#include "core/frame/jmp.h"

#include "core/mem/stub.h"

JmpVarList::~JmpVarList() = default;

void jmp_alert(int16_t) { stub_note("jmp_alert"); }
int16_t jmp_jump_to_piece(FileSpecRoot*, int16_t, const char*, FileSpecRoot*, FileSpecRoot*) {
  stub_note("jmp_jump_to_piece");
  return 0;
}
int16_t jmp_find_target(FileSpecRoot*, FileSpecRoot** found, int16_t) {
  *found = nullptr;
  return 2;
}
int16_t jmp_ask_target(const char*, FileSpecRoot** out) {
  *out = nullptr;
  return 0;
}
MemBlockRef jmp_request_make(const FileSpecRoot*, const FileSpecRoot*, int16_t, const char*) {
  return nullptr;
}
int16_t jmp_request_post(MemBlockRef) { return 0; }
void jmp_request_run(int32_t) {}
int16_t jmp_collect_vars(const char*, JmpVarList*) { return 0; }
void jmp_restore_vars(JmpVarList*) {}
void jmp_free_vars(JmpVarList*) {}
int16_t jmp_return(int16_t) {
  stub_note("jmp_return");
  return 0;
}
void jmp_save_resume() { stub_note("jmp_save_resume"); }
void jmp_resume_spec(FileSpecRoot*) {}
int16_t jmp_stack_push(const FileSpecRoot*, const FileSpecRoot*, const char*) { return 0; }
int16_t jmp_stack_pop(FileSpecRoot**, FileSpecRoot**, char*, int32_t) { return 0; }
int16_t jmp_stack_is_empty() { return 1; }
int16_t jmp_stack_count() { return 0; }
int16_t jmp_stack_write(const FileSpecRoot*) { return 0; }
int16_t jmp_stack_load(const FileSpecRoot*) { return 0; }
int16_t jmp_stack_peek_file(const FileSpecRoot*, FileSpecRoot** piece) {
  *piece = nullptr;
  return 0;
}
int16_t jmp_entry_put_specs(MemBlockRef*, const FileSpecRoot*, const FileSpecRoot*) { return 12; }
int16_t jmp_entry_get_specs(MemBlockRef, FileSpecRoot**, FileSpecRoot**) { return 12; }
void jmp_stack_term() { stub_note("jmp_stack_term"); }
MemBlockRef jmp_stack_group() { return nullptr; }
