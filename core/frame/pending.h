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
class NodeFileRef;
class PathText;

// --- Start-up and shut-down ----------------------------------------------------

int16_t clib_init();        // the icon-library table: 1 when made
int16_t clib_lists_init();  // the list of libraries in use: nonzero when made
void clib_term();
void jmp_stack_term();  // the jump-return stack

// --- Icon libraries, as the worlds and the opening of pieces use them ---------------

// Loads the world's library links and merges its libraries into the list in
// use: 1, 0 when its link record is damaged.
int16_t clib_world_start(int16_t world);
void clib_world_close(int16_t world);
// Opens the libraries the piece uses: 1 when the learner cancelled looking
// for one.
int16_t clib_open_libraries(int16_t world, int16_t keep_counts, int16_t always_ask, int16_t open);
void clib_close_all();
// The icon the node's library link names, the node itself without a link; 0
// when the link does not resolve. Node ids are world << 16 | node number.
uint32_t clib_resolve_or_self(int16_t world, int16_t node);

// --- Files open in this instance ----------------------------------------------------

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
// Stores the file spec in the list (an internet spec as its internet reference,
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
// The file named by an icon property (a compiled path expression): a new
// reference, null when none can be made; pointed at the property; a new
// disk spec of the file, null when none results; deleted.
NodeFileRef* xfsp_noderef_new();
void xfsp_noderef_set(uint32_t node_id, int16_t property, NodeFileRef* ref);
FileSpecRoot* xfsp_noderef_to_spec(NodeFileRef* ref);
void xfsp_noderef_done(NodeFileRef* ref);

// --- Icons -------------------------------------------------------------------------
