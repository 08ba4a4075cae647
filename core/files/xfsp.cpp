#include "core/files/xfsp.h"

#include <new>

#include "core/mem/stub.h"

// What a reference to an icon's file property holds until the references
// are built.
class NodeFileRef {
 public:
  uint32_t node = 0;  // world << 16 | node number
  int16_t property = 0;
};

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
