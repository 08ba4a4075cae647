#include "core/frame/pending.h"

#include <new>

#include "core/world/nd.h"
#include "core/mem/stub.h"

// What a reference to an icon's file property holds until the references
// are built.
class NodeFileRef {
 public:
  NodeId node = 0;
  int16_t property = 0;
};

// Waits for the icon libraries: until then a link resolves to no icon.
uint32_t clib_resolve_or_self(int16_t world, int16_t node) {
  stub_note("clib_resolve_or_self");
  return nd_library_link(world, node) ? 0 : nd_make_id(world, node);
}

// Waits for the file references: until then one holds its icon and property.
NodeFileRef* xfsp_noderef_new() { return new (std::nothrow) NodeFileRef(); }

void xfsp_noderef_set(uint32_t node_id, int16_t property, NodeFileRef* ref) {
  if (!ref) return;
  ref->node = node_id;
  ref->property = property;
}

// Waits for the file references and the evaluator's paths: until then a
// property names no file.
FileSpecRoot* xfsp_noderef_to_spec(NodeFileRef*) {
  stub_note("xfsp_noderef_to_spec");
  return nullptr;
}

void xfsp_noderef_done(NodeFileRef* ref) { delete ref; }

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

// Waits for the lists of file references: until then a list gives no file spec.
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

// Waits for the icon libraries: until then a world links to none.
int16_t clib_world_start(int16_t) {
  stub_note("clib_world_start");
  return 1;
}

// Waits for the icon libraries.
void clib_world_close(int16_t) { stub_note("clib_world_close"); }

// Waits for the icon libraries: until then a piece uses none.
int16_t clib_open_libraries(int16_t, int16_t, int16_t, int16_t) {
  stub_note("clib_open_libraries");
  return 0;
}

// Waits for the icon libraries: until then none is open.
void clib_close_all() { stub_note("clib_close_all"); }
