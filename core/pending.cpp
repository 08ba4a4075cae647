#include "core/pending.h"

#include "core/stub.h"

PieceFile open_current_piece = {};

// Waits for the file specs.
int16_t fsp_init() {
  stub_note("fsp_init");
  return 1;
}

// Waits for the file specs.
void fsp_term() { stub_note("fsp_term"); }

// Waits for the file layer's handle table.
int16_t fs_init() {
  stub_note("fs_init");
  return 1;
}

// Waits for the file layer's handle table: until then no file is open in it.
void fs_term() { stub_note("fs_term"); }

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

// Waits for the file specs: until then no spec can be made.
FileSpec* fsp_new_from_path(const char*) {
  stub_note("fsp_new_from_path");
  return nullptr;
}

// Waits for the file specs.
void fsp_free(FileSpec*) { stub_note("fsp_free"); }

// Waits for the record store: until then no slot holds a file.
int16_t rm_slot_of_open_file(const FileSpec*, int16_t, const FileSpec*) {
  stub_note("rm_slot_of_open_file");
  return 2;
}

// Waits for the user records of the opening of pieces: until then none.
int16_t open_records_slot() {
  stub_note("open_records_slot");
  return 0;
}

// Waits for the icon libraries: until then none is open.
int16_t clib_query_file_open(const FileSpec*) {
  stub_note("clib_query_file_open");
  return 2;
}
