// The icon libraries, as the worlds, the opening of pieces and the program
// frame use them. They are not built yet: each stand-in does the least its
// callers need and reports itself once on the "stub" channel
// (core/mem/stub.h).
#pragma once
#include <cstdint>

class FileSpecRoot;

// --- Start-up and shut-down ----------------------------------------------------

int16_t clib_init();        // the icon-library table: 1 when made
int16_t clib_lists_init();  // the list of libraries in use: nonzero when made
void clib_term();

// --- Libraries of a world ------------------------------------------------------------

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
// Where the node's attribute lives: the library icon (as clib_resolve_or_self)
// for the content attributes CLIB_PROPS_FIRST..CLIB_PROPS_LAST, whose data
// the library icon holds; the node itself for every other attribute.
inline constexpr int16_t CLIB_PROPS_FIRST = 1600;
inline constexpr int16_t CLIB_PROPS_LAST = 2998;
uint32_t clib_resolve_for_attr(int16_t world, int16_t node, int16_t attribute);
// The record id of the icon's display content (its common field 1028,
// following its library link); 0 when it has none.
uint32_t clib_content_record(uint32_t node);

// The answer to another instance's question about a file for the open
// libraries: 2 when none holds the file.
int16_t clib_query_file_open(const FileSpecRoot* spec);
