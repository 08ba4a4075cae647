#include "core/world/clib.h"

#include "core/files/xfsp.h"
#include "core/mem/stub.h"
#include "core/world/nd.h"

// Waits for the icon libraries: until then a link resolves to no icon.
uint32_t clib_resolve_or_self(int16_t world, int16_t node) {
  stub_note("clib_resolve_or_self");
  return nd_library_link(world, node) ? 0 : nd_make_id(world, node);
}

// Waits for the icon libraries: until then as clib_resolve_or_self.
uint32_t clib_resolve_for_attr(int16_t world, int16_t node, int16_t attribute) {
  stub_note("clib_resolve_for_attr");
  if (attribute < CLIB_PROPS_FIRST || attribute > CLIB_PROPS_LAST) return nd_make_id(world, node);
  return clib_resolve_or_self(world, node);
}

// Waits for the icon libraries: until then the icon's own content record.
uint32_t clib_content_record(uint32_t node) {
  stub_note("clib_content_record");
  return nd_content_record(static_cast<int16_t>(node >> 16), static_cast<int16_t>(node & 0xFFFF));
}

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

// Waits for the icon libraries: until then none is open.
int16_t clib_query_file_open(const FileSpecRoot*) {
  stub_note("clib_query_file_open");
  return 2;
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

void ClibFilesDelete::operator()(FileRefList* list) const { xfsp_list_delete(list); }

// Waits for the icon libraries.
int16_t clib_links_load(int16_t) {
  stub_note("clib_links_load");
  return 1;
}

// Waits for the icon libraries.
int16_t clib_lists_merge_world(int16_t) {
  stub_note("clib_lists_merge_world");
  return 1;
}

// Waits for the icon libraries.
int16_t clib_open_library(int16_t, FileSpecRoot*, int16_t*, int16_t) {
  stub_note("clib_open_library");
  return 0;
}

// Waits for the icon libraries.
int16_t clib_locate_library(int16_t, int16_t*, int16_t) {
  stub_note("clib_locate_library");
  return 1;
}

// Waits for the icon libraries: until then a link resolves to no icon.
uint32_t clib_lookup(int16_t, int16_t) {
  stub_note("clib_lookup");
  return 0;
}

// Waits for the icon libraries: until then a link resolves to no icon.
uint32_t clib_resolve(uint32_t) {
  stub_note("clib_resolve");
  return 0;
}

// Waits for the icon libraries: until then none is in use.
const ClibEntry* clib_list_entry(int16_t) { return nullptr; }
int16_t clib_list_find_file(const FileSpecRoot*) { return 0; }
int16_t clib_entry_display_name(int16_t, char* buffer, size_t size) {
  if (size) buffer[0] = 0;
  return 0;
}
int16_t clib_link_name(int16_t, int16_t, char* buffer, size_t size) {
  if (size) buffer[0] = 0;
  return 0;
}
