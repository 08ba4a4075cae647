// The cross-platform file references and their lists, as the file specs use
// them. They are not built yet: each stand-in does the least its callers
// need and reports itself once on the "stub" channel (core/mem/stub.h).
#pragma once
#include <cstdint>

class FileSpecRoot;
class FileRef;
class FileRefList;
class NodeFileRef;
class PathText;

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
