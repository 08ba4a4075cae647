#include "core/pending.h"

#include "core/stub.h"

PieceFile open_current_piece = {};

// Waits for the worlds.
int16_t nd_worlds_init() {
  stub_note("nd_worlds_init");
  return 1;
}

// Waits for the worlds.
int16_t nd_worlds_term() {
  stub_note("nd_worlds_term");
  return 0;
}

// Waits for the character maps.
int16_t cm_init() {
  stub_note("cm_init");
  return 0;
}

// Waits for the character maps.
void cm_term() { stub_note("cm_term"); }

// Waits for the compressed records.
int16_t unpack_init() {
  stub_note("unpack_init");
  return 1;
}

// Waits for the compressed records.
void unpack_term() { stub_note("unpack_term"); }

// Waits for the record store.
int16_t rm_init() {
  stub_note("rm_init");
  return 1;
}

// Waits for the record store: until then no slot is open.
void rm_close_all() { stub_note("rm_close_all"); }

// Waits for the icon libraries.
int16_t clib_init() {
  stub_note("clib_init");
  return 1;
}

// Waits for the icon libraries.
int16_t clib_lists_init() {
  stub_note("clib_lists_init");
  return 1;
}

// Waits for the icon libraries.
void clib_term() { stub_note("clib_term"); }

// Waits for the jumps between pieces.
void jmp_stack_term() { stub_note("jmp_stack_term"); }

// The record and its flag are whole; opening a piece sets them.
int16_t open_piece_is_open() {
  return open_current_piece.opened && open_current_piece.world ? 1 : 0;
}

void open_set_opened(int16_t flag) { open_current_piece.opened = flag; }

// Waits for the opening of pieces: until then nothing is opened, and the
// program waits in its message loop with no piece.
void main_open_first_piece(const char*) { stub_note("main_open_first_piece"); }

// Waits for the record store: until then no slot holds a file.
int16_t rm_slot_of_open_file(const FileSpecRoot*, int16_t, const FileSpecRoot*) {
  stub_note("rm_slot_of_open_file");
  return 2;
}

// Waits for the user records of the opening of pieces: until then none.
int16_t open_records_slot() {
  stub_note("open_records_slot");
  return 0;
}

// Waits for the icon libraries: until then none is open.
int16_t clib_query_file_open(const FileSpecRoot*) {
  stub_note("clib_query_file_open");
  return 2;
}

// Waits for the lists of file references: until then none can be made.
FileRefList* xfsp_list_make(int32_t) {
  stub_note("xfsp_list_make");
  return nullptr;
}

// Waits for the lists of file references: until then there is nothing to
// read into.
int16_t xfsp_list_read(const void*, int32_t, FileRefList*) {
  stub_note("xfsp_list_read");
  return 0;
}

// Waits for the lists of file references: until then there is none to
// delete.
void xfsp_list_delete(FileRefList*) { stub_note("xfsp_list_delete"); }

// Waits for the lists of file references: until then nothing is stored.
int16_t xfsp_list_add_spec(const FileSpecRoot*, FileRefList*) {
  stub_note("xfsp_list_add_spec");
  return 0;
}

// Waits for the lists of file references: until then a list gives no spec.
FileSpecRoot* xfsp_list_resolve(int16_t* converted, FileRefList*) {
  stub_note("xfsp_list_resolve");
  if (converted) *converted = 0;
  return nullptr;
}

// Waits for the file references: until then none can be made.
FileRef* xfsp_ref_path_new(const PathText*) {
  stub_note("xfsp_ref_path_new");
  return nullptr;
}

// Waits for the file references: until then none can be made.
FileRef* xfsp_ref_url_new(const PathText*) {
  stub_note("xfsp_ref_url_new");
  return nullptr;
}

// Waits for the icon tree.
int16_t nd_is_valid(uint32_t) {
  stub_note("nd_is_valid");
  return 0;
}
