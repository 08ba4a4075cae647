// What the program frame calls of the runtime core's modules that are not
// built yet: their start and stop, the current piece, and the answers to
// another instance's question about open files. Each stand-in does the
// least the frame needs and reports itself once on the "stub" channel
// (core/stub.h).
#pragma once
#include <cstdint>

class FileSpec;

// --- Start-up and shut-down ----------------------------------------------------

int16_t fsp_init();  // the pool of file specs: 0 is a failure
void fsp_term();
int16_t fs_init();  // the file-handle table: 0 is a failure
// Closes every open file and frees the file-handle table.
void fs_term();
int16_t nd_worlds_init();  // the world table: nonzero when made
int16_t nd_worlds_term();  // 0
int16_t cm_init();         // the character maps: 0, or 12 without memory
void cm_term();
int16_t clib_init();        // the icon-library table: 1 when made
int16_t clib_lists_init();  // the list of libraries in use: nonzero when made
void clib_term();
void jmp_stack_term();  // the jump-return stack

// --- The current piece -------------------------------------------------------------

// The piece-file record of the current piece.
struct PieceFile {
  FileSpec* piece;    // the piece file
  FileSpec* records;  // the user-records file
  int16_t world;      // the current world: 1 while a piece is open, 0 when none
  int16_t opened;     // the "piece opened" flag
};
extern PieceFile open_current_piece;

// 1 when the piece is marked opened and the record holds a world.
int16_t open_piece_is_open();
void open_set_opened(int16_t flag);
// Opens the first piece: one appended to the program file, else the one the
// command line names, else one the learner chooses.
void main_open_first_piece(const char* command_line);

// --- Files open in this instance ----------------------------------------------------

// A new disk file spec of the path, null when none can be made; fsp_free
// deletes it.
FileSpec* fsp_new_from_path(const char* path);
void fsp_free(FileSpec* spec);
// For the record-store slot that holds the file of slot_spec: 1 when it is
// the candidate and writable, 0 when it is the candidate and read-only, 2
// when it is not.
int16_t rm_slot_of_open_file(const FileSpec* slot_spec, int16_t slot, const FileSpec* candidate);
// The record-store slot of the user-records file of the current piece.
int16_t open_records_slot();
// The same answer for the open icon libraries: 2 when none holds the file.
int16_t clib_query_file_open(const FileSpec* spec);
