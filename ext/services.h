// What the lower folders call of the extension hosting: the plug-in host
// and its values, the OLE container, user code and the web layer. Until they
// are built, ext/services_thin.cpp answers the ones that are called so far
// with the least that their callers need; the others are declared only.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/user/user.h"

// Records of other subsystems and of the plug-in interfaces, known here by
// name only.
struct Value;               // the expression language's tagged value
struct DisplayObject;       // a display-list entry (display)
struct DomMessage;          // a display-object message (display)
struct MediaLink;           // a link to a plug-in media object
struct OleObjectState;      // the state of a stored OLE object
struct PendingTransition;   // the transition that the plug-in host asks for
struct AssetInstanceCache;  // the asset instances of the piece's Sprite icons
struct AssetInstance;       // one plug-in asset instance
struct AssetClient;         // a client record of an asset instance
struct SpriteClassEntry;    // an entry of the registry of sprite classes
class FileRefList;          // stored cross-platform references to files
struct DllEntry;            // {16-bit module handle, far entry address}
struct NexoId;              // a 16-byte class or interface id
struct NexoClassInfo;       // what the registry tells of a registered class
class FileSpecRoot;         // a file specification (core: file specs)

using NodeId = uint32_t;

// A value as it crosses to a plug-in (8 bytes); its layout belongs to the
// plug-in value conversions.
struct PluxValue;

// Sent to the presentation window: restores the piece's palette.
inline constexpr win::UINT POST_RESET_PALETTE = 0x6006;

// --- Start and stop --------------------------------------------------------------

// First entry of the module list (its answer is ignored), first entry of
// the terminate list.
void pginet_init();
void pginet_term();
// Clears the user-code layer's state (the answer is ignored).
void ucode_init();
void ucode_free_piece();
// Nonzero is a failure.
int32_t nexo_host_init();
void nexo_host_term();
// Loads the OLE libraries when the open piece holds OLE objects (the answer
// is ignored); frees them.
int16_t ole_init();
void ole_term();

// --- The web layer ----------------------------------------------------------------

int16_t pginet_download(const char* url, uint32_t time_limit_ms, MemBlockRef* data, char* name,
                        int16_t size, int32_t* bytes, int16_t* cancelled);  // 0 on success
int16_t url_get_scheme(const char* text, char* buffer, int16_t size);       // its length
int16_t url_has_server_path(const char* text);

// --- Plug-in values ---------------------------------------------------------------------

int16_t nexovalue_from_program(const Value* value, PluxValue* out, int16_t move);
int16_t nexovalue_to_program(PluxValue* value, Value* out, int16_t move);
void nexovalue_release(PluxValue* value);
void nexovalue_clear(PluxValue* value);
// Writes the text of a plug-in value at `out`, at most `room` characters (a
// NUL may follow them), and answers the number of characters written.
int16_t nexovalue_to_text(int16_t room, char* out, const PluxValue* value);

// --- The plug-in host --------------------------------------------------------------------

using NexoEnumCallback = int16_t (*)(const NexoClassInfo* info, void* context);
int16_t nexo_enum_registered(NexoEnumCallback callback, void* context, uint16_t flags);
int16_t nexo_id_equal(const NexoId* a, const NexoId* b);
int16_t nexo_registration_path(uint32_t registration, char* buffer, int16_t size);
void* nexo_registry();
void* nexo_session();
int16_t nexolib_create_instance(void* session, const NexoId* class_id, const NexoId* interface_id,
                                void** instance);
void cvxplux_forget_all(int16_t keep_classes);
// Notification kinds of plnotify_send; the host maps each to its own id.
inline constexpr int32_t NOTIFY_PALETTE_CHANGED = 1;
inline constexpr int32_t NOTIFY_FRAME = 2;
inline constexpr int32_t NOTIFY_IDLE = 3;
void plnotify_send(int32_t notification);
uint32_t iplasset_bytes_in_use();
AssetInstance* iplasset_find(NodeId icon, AssetInstanceCache* cache);
AssetClient* iplasset_first_client(AssetInstance* instance);
uint32_t iplasset_free_bytes(uint32_t wanted);
int16_t iplasset_get(NodeId icon, uint16_t flags1, uint16_t flags2, AssetInstance** out);
uint32_t iplasset_oldest_stamp();  // -1 when none is loaded
void iplasset_release_all(AssetInstanceCache* cache);
int16_t plasset_call(AssetInstance* instance, Value* out, const Value* arguments, int16_t count,
                     int16_t symbol);
int16_t plasset_get_prop(AssetInstance* instance, Value* out, int16_t symbol);
int16_t plasset_set_prop(AssetInstance* instance, const Value* value, int16_t symbol);
int16_t plasstreg_get(void* registry, SpriteClassEntry* out, int16_t index);

// --- Media links ----------------------------------------------------------------------------

void medobj_link_init(MediaLink* link);
int16_t medobj_link_load(MediaLink* link, int32_t size, const void* data);
void medobj_link_set_value(MediaLink* link, int32_t value);
void medobj_link_destroy(MediaLink* link, int16_t free_it);
int16_t medobj_link_preload(MediaLink* link, int16_t argument);
int16_t medobj_link_prepare(MediaLink* link);
int16_t medobj_link_attach(MediaLink* link, DisplayObject* object, int32_t, int32_t);
int32_t medobj_class_proc(DisplayObject* object, int16_t message, DomMessage* dom);

// --- OLE -------------------------------------------------------------------------------------

// 1 when an object active in place took the focus.
int16_t ole_focus_inplace();
// 1 when the OLE application object exists.
int16_t ole_is_active(void*);
void ole_forward_palette_changed(win::HWND window, win::UINT message, win::WPARAM wParam,
                                 win::LPARAM lParam, int16_t* handled);
int16_t ole_is_loaded();
void ole_open_document();
void ole_close_document();
void ole_resize_inplace();
void ole_do_verb_named(OleObjectState* object, const char* name);
void ole_draw_object(OleObjectState* object, win::HDC dc, const win::RECT* rect);
int16_t ole_free_object(OleObjectState* object);
int16_t ole_get_trigger_verb(OleObjectState* object, char* buffer, int16_t size);
void ole_set_auto_update(OleObjectState* object, int16_t automatic);
void ole_set_iconic(OleObjectState* object, int16_t iconic);
void ole_set_trigger(OleObjectState* object, int16_t value);
int16_t ole_get_trigger(OleObjectState* object);
void ole_set_trigger_verb(OleObjectState* object, const char* name);
void ole_update_now(OleObjectState* object);
int16_t ole_verb_count(OleObjectState* object);
int16_t ole_verb_name(OleObjectState* object, int16_t index, char* buffer, int16_t size,
                      int16_t clean);
int16_t oleobj_load(const void* data, OleObjectState* object);
// Converts the stored data of an OLE object in a picture, the `size` bytes
// at `data`, between the other byte order and this machine's; nothing
// outside them is touched.
void oleobj_swap_data(void* data, int32_t size, int16_t to_native);

// --- User code
// ------------------------------------------------------------------------------------

uint8_t ucode_arg_type(NodeId context, int16_t function, int16_t argument);  // 255 beyond them
void ucode_call(NodeId context, int16_t function, int16_t count, Value* first, Value* out);
int16_t ucode_find_function(NodeId context, const char* name, int16_t* id);  // 0, or 21
int16_t ucode_function_kind(int16_t id);
FileRefList* ucode_function_library(NodeId context, int16_t function);
int16_t ucode_function_name(NodeId context, int16_t function, char* buffer);  // 41 bytes
FileSpecRoot* ucode_library_spec(const FileRefList* list);
int16_t ucode_min_args(NodeId context, int16_t function, int16_t* required);  // 0, or 42

// Loads the library at a DOS path, which must name an existing file, with
// critical-error boxes off; the module handle, or 0 on failure. (It takes
// the path until file specifications exist.)
win::HINSTANCE dll_load(const char* path);
// Frees a library loaded by dll_load; answers 0.
int16_t dll_free(win::HINSTANCE module);
int16_t dll_bind(DllEntry* entry, win::HINSTANCE module, const char* name);  // 0, or 2
void* dll_bound_entry(const DllEntry* entry);

// --- System-function handlers
// -----------------------------------------------------------------------

Value* CallObject(Value* out, int16_t count, Value* arguments);
Value* CallParentObject(Value* out, int16_t count, Value* arguments);
Value* DeleteObject(Value* out, int16_t count, Value* arguments);
int32_t NewObject(int16_t count, Value* arguments);
