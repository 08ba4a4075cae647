// The module-state protocol (engine/exmodule.h).
#include "engine/exmodule.h"

#include "core/mem/stub.h"

int16_t ex_module_send(int16_t module, ModuleMessage*) {
  return module < 1 || module > EXM_MODULE_COUNT ? EXM_ERR_DAMAGED : 0;
}
int16_t ex_module_broadcast(ModuleMessage*) { return 0; }
int16_t ex_records_begin(const FileSpecRoot*) {
  stub_note("ex_records_begin");
  return 0;
}
int16_t ex_records_resume(const FileSpecRoot*, int16_t) {
  stub_note("ex_records_resume");
  return 0;
}
int16_t ex_save_all(int16_t) {
  stub_note("ex_save_all");
  return 0;
}
void ex_records_end() { stub_note("ex_records_end"); }
int16_t ex_session_open() { return 0; }
void ex_fill_records_header(UserRecordsHeader* out) { *out = UserRecordsHeader{}; }
int16_t ex_check_records_header() { return 0; }
void ex_put_records_header(const UserRecordsHeader&, uint8_t out[USER_RECORDS_HEADER_SIZE]) {
  for (int i = 0; i < USER_RECORDS_HEADER_SIZE; ++i) out[i] = 0;
}
ExModuleHandler ex_module_set_handler(int16_t, ExModuleHandler) { return nullptr; }
int16_t ex_module_state_size(int16_t) { return 0; }
