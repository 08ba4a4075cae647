#include "core/mem/stub.h"
#include "display/services.h"
#include "ext/services.h"
#include "win/kernel/dos.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"

// Waits for the plug-in value conversions: until then a value has no text.
int16_t nexovalue_to_text(int16_t, char*, const PluxValue*) {
  stub_note("nexovalue_to_text");
  return 0;
}

// Waits for the user-code layer's loader (its last-error word): until then
// a library is looked for and loaded, and a failure is only 0.
win::HINSTANCE dll_load(const char* path) {
  win::DosStat st;
  if (!path || win::dos_stat(path, &st) != 0 || !(st.mode & win::DOS_S_IFREG)) return 0;
  win::UINT old_mode = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
  win::HINSTANCE module = win::LoadLibrary(path);
  win::SetErrorMode(old_mode);
  return module > 32 ? module : 0;
}

// Waits for the user-code layer: until then a plain FreeLibrary.
int16_t dll_free(win::HINSTANCE module) {
  win::FreeLibrary(module);
  return 0;
}

// Waits for the web layer.
void pginet_init() { stub_note("pginet_init"); }

// Waits for the plug-in host: until then no client listens.
void plnotify_send(int32_t) { stub_note("plnotify_send"); }

// Waits for the web layer.
void pginet_term() { stub_note("pginet_term"); }

// Waits for the user-code layer.
void ucode_init() { stub_note("ucode_init"); }

// Waits for the plug-in host: until then only the transitions' list of
// plug-ins (which finds none) is started.
int32_t nexo_host_init() {
  stub_note("nexo_host_init");
  return fx_plugins_init();
}

// Waits for the plug-in host.
void nexo_host_term() {
  stub_note("nexo_host_term");
  fx_plugins_term();
}

// Waits for the plug-in host's registry: until then no class is registered.
int16_t nexo_enum_registered(NexoEnumCallback, void*, uint16_t) { return 0; }

// Waits for the OLE container: until then no libraries are loaded.
int16_t ole_init() {
  stub_note("ole_init");
  return 0;
}

// Waits for the OLE container.
void ole_term() { stub_note("ole_term"); }

// Waits for the OLE container: until then the stored data keeps its bytes.
void oleobj_swap_data(void*, int32_t, int16_t) { stub_note("oleobj_swap_data"); }

// Waits for the OLE container: until then no object is active in place.
int16_t ole_focus_inplace() {
  stub_note("ole_focus_inplace");
  return 0;
}

// Waits for the OLE container: until then there is no application object.
int16_t ole_is_active(void*) {
  stub_note("ole_is_active");
  return 0;
}

// Waits for the OLE container: until then nothing is forwarded.
void ole_forward_palette_changed(win::HWND, win::UINT, win::WPARAM, win::LPARAM, int16_t* handled) {
  stub_note("ole_forward_palette_changed");
  if (handled) *handled = 0;
}

// --- The web layer's URL helpers ------------------------------------------------
// Waits for the web layer: until then its two URL tests are these, as the file
// specs need them.

namespace {

bool url_scheme_stop(char c) { return c == ':' || c == '/' || c == ';' || c == '?' || c == '#'; }

}  // namespace

// Waits for the web layer: until then no URL can be had.
int16_t pginet_download(const char* url, uint32_t, MemBlockRef* data, char* name, int16_t size,
                        int32_t* bytes, int16_t* cancelled) {
  stub_note("pginet_download");
  (void)url;
  if (data) *data = nullptr;
  if (name && size > 0) name[0] = 0;
  if (bytes) *bytes = 0;
  if (cancelled) *cancelled = 0;
  return 2;
}

int16_t url_get_scheme(const char* text, char* buffer, int16_t size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  if (!text) return 0;
  int16_t used = 0;
  const char* p = text;
  for (; *p && !url_scheme_stop(*p); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;
    if (used < size - 1) buffer[used++] = *p;
  }
  if (*p != ':') {
    buffer[0] = 0;
    return 0;
  }
  buffer[used] = 0;
  return used;
}

int16_t url_has_server_path(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p && !url_scheme_stop(*p)) ++p;
  if (p[0] != ':' || p[1] != '/' || p[2] != '/') return 0;
  p += 3;
  while (*p && *p != '/' && *p != ';' && *p != '?' && *p != '#' && *p != '\\') ++p;
  return *p == '/' || *p == '\\' ? 1 : 0;
}

// Waits for the plug-in assets: until then none is loaded, so they hold no
// memory of the record store's budget and free none.
uint32_t iplasset_bytes_in_use() { return 0; }

uint32_t iplasset_oldest_stamp() { return 0xFFFFFFFFu; }

uint32_t iplasset_free_bytes(uint32_t) {
  stub_note("iplasset_free_bytes");
  return 0;
}

// Waits for the OLE container: until then it is never loaded.
int16_t ole_is_loaded() {
  stub_note("ole_is_loaded");
  return 0;
}

// Waits for the OLE container.
void ole_open_document() { stub_note("ole_open_document"); }

// Waits for the OLE container.
void ole_close_document() { stub_note("ole_close_document"); }

// Waits for the OLE container: until then no object is active in place.
void ole_resize_inplace() { stub_note("ole_resize_inplace"); }

// Waits for the user-code layer: until then a piece loads none.
void ucode_free_piece() { stub_note("ucode_free_piece"); }

// Waits for the scripting plug-ins: until then none has instances.
void cvxplux_forget_all(int16_t) { stub_note("cvxplux_forget_all"); }

// Waits for the asset plug-ins: until then a piece holds none.
void iplasset_release_all(AssetInstanceCache*) { stub_note("iplasset_release_all"); }
// Waits for the user-code layer: until then no library is open, so no
// user-code function exists.
uint8_t ucode_arg_type(NodeId, int16_t, int16_t) { return 255; }
void ucode_call(NodeId, int16_t, int16_t, Value*, Value*) { stub_note("ucode_call"); }
int16_t ucode_find_function(NodeId, const char*, int16_t*) { return 21; }
FileRefList* ucode_function_library(NodeId, int16_t) { return nullptr; }
int16_t ucode_function_name(NodeId, int16_t, char*) { return 21; }
FileSpecRoot* ucode_library_spec(const FileRefList*) { return nullptr; }
int16_t ucode_min_args(NodeId, int16_t, int16_t*) { return 42; }
