// What the program frame calls of the runtime core's modules that are not
// built yet: their start and stop, the current piece, and the answers to
// another instance's question about open files. Each stand-in does the
// least the frame needs and reports itself once on the "stub" channel
// (core/stub.h).
#pragma once
#include <cstdint>

class FileSpecRoot;
class FileRef;
class FileRefList;
class PathText;

// --- Start-up and shut-down ----------------------------------------------------

int16_t nd_worlds_init();  // the world table: nonzero when made
int16_t nd_worlds_term();  // 0
int16_t cm_init();         // the character maps: 0, or 12 without memory
void cm_term();
int16_t unpack_init();  // the decompression buffers (the start-up list ignores the answer)
void unpack_term();
int16_t rm_init();  // the record store's tables (the start-up list ignores the answer)
void rm_close_all();
int16_t clib_init();        // the icon-library table: 1 when made
int16_t clib_lists_init();  // the list of libraries in use: nonzero when made
void clib_term();
void jmp_stack_term();  // the jump-return stack

// --- The current piece -------------------------------------------------------------

// The piece-file record of the current piece.
struct PieceFile {
  FileSpecRoot* piece;    // the piece file
  FileSpecRoot* records;  // the user-records file
  int16_t world;          // the current world: 1 while a piece is open, 0 when none
  int16_t opened;         // the "piece opened" flag
};
extern PieceFile open_current_piece;

// 1 when the piece is marked opened and the record holds a world.
int16_t open_piece_is_open();
void open_set_opened(int16_t flag);
// Opens the first piece: one appended to the program file, else the one the
// command line names, else one the learner chooses.
void main_open_first_piece(const char* command_line);

// --- Files open in this instance ----------------------------------------------------

// For the record-store slot that holds the file of slot_spec: 1 when it is
// the candidate and writable, 0 when it is the candidate and read-only, 2
// when it is not.
int16_t rm_slot_of_open_file(const FileSpecRoot* slot_spec, int16_t slot,
                             const FileSpecRoot* candidate);
// The record-store slot of the user-records file of the current piece.
int16_t open_records_slot();
// The same answer for the open icon libraries: 2 when none holds the file.
int16_t clib_query_file_open(const FileSpecRoot* spec);

// --- File references ---------------------------------------------------------------
// What the file specs (core/fsp) need of the cross-platform file references
// and their lists, which are not built yet.

// A new empty list with room for `room` references; null until the lists
// exist.
FileRefList* xfsp_list_make(int32_t room);
// Reads the list from its stored form: 0 or an error.
int16_t xfsp_list_read(const void* data, int32_t size, FileRefList* list);
// Deletes the list with its references.
void xfsp_list_delete(FileRefList* list);
// Stores the spec in the list (an internet spec as its internet reference,
// any other as the reference it makes of itself): 0 or an error.
int16_t xfsp_list_add_spec(const FileSpecRoot* spec, FileRefList* list);
// A new spec of the file the list names, null when it names none; the
// converted flag is handed out (and cleared in the list).
FileSpecRoot* xfsp_list_resolve(int16_t* converted, FileRefList* list);
// A new Windows reference (kind 0) holding a copy of the path text; null
// when none can be made.
FileRef* xfsp_ref_path_new(const PathText* path);
// A new internet reference holding a copy of the URL; null when none can be
// made.
FileRef* xfsp_ref_url_new(const PathText* url);

// --- Icons -------------------------------------------------------------------------

// 1 when the node is an icon of an open piece: none is open until the icon
// tree is built.
int16_t nd_is_valid(uint32_t node);
