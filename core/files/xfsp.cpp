#include "core/files/xfsp.h"

#include <new>

#include "core/mem/stub.h"

StoredObject* NodeFileRef::clone() const { return nullptr; }
int16_t NodeFileRef::read(const void*, int32_t) { return 0; }
int32_t NodeFileRef::stored_size(int16_t) const { return 6; }
int16_t NodeFileRef::write(void*, int16_t) const { return 0; }
int16_t NodeFileRef::read_older(const void*, int32_t) { return 0; }
FileSpecRoot* NodeFileRef::to_spec() { return xfsp_noderef_to_spec(this); }
void NodeFileRef::display_text(char* buffer, int32_t size) const {
  if (buffer && size > 0) buffer[0] = 0;
}

// Waits for the file references: until then one holds its icon and property.
NodeFileRef* xfsp_noderef_new() { return new (std::nothrow) NodeFileRef(); }

int16_t xfsp_noderef_set(uint32_t node_id, int16_t property, NodeFileRef* ref) {
  if (!ref) return 0;
  ref->node = node_id;
  ref->property = property;
  return 0;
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

// Waits for the file references: until then none can be made.
FileRef* xfsp_ref_new(int16_t) {
  stub_note("xfsp_ref_new");
  return nullptr;
}
FileRef* xfsp_ref_to_kind(int16_t, const FileRef*) { return nullptr; }
FileRef* xfsp_ref_mac_from_path(const char*) { return nullptr; }
void xfsp_ref_delete(FileRef* ref) { delete ref; }
void xfsp_mac_to_dos(const char*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
void xfsp_mac_to_windows(const char*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
char* xfsp_value_to_dos_path(const Value*, char*, int32_t) { return nullptr; }
void xfsp_list_clear(FileRefList*) {}
void xfsp_list_done(FileRefList*) {}
int16_t xfsp_list_check(const void*, int32_t) { return 0; }
int16_t xfsp_list_read_old(const void*, int32_t, FileRefList*) { return 0; }
int32_t xfsp_list_stored_size(const FileRefList*) { return 8; }
int16_t xfsp_list_write(void*, const FileRefList*) { return 0; }
int16_t xfsp_list_put(FileRef* ref, int16_t, FileRefList*) {
  delete ref;
  return 0;
}
int16_t xfsp_list_set_native(FileRef* ref, FileRefList* list) {
  return xfsp_list_put(ref, 0, list);
}
FileRef* xfsp_list_get(const FileRefList*, int16_t) { return nullptr; }
void xfsp_list_display(const FileRefList*, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}
int16_t xfsp_noderef_set_spec(const FileSpecRoot*, NodeFileRef*) { return 8006; }
int16_t xfsp_noderef_is_url(NodeFileRef*) { return 0; }
StoredObject* FileRef::clone() const { return nullptr; }
int16_t FileRef::reserved() const { return 0; }
