#include "display/curs.h"

#include <array>
#include <memory>
#include <string>

#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/damage.h"
#include "core/mem/err.h"
#include "core/mem/set.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

namespace {

// A handle that is none (the built-in slots keep it for a cursor that could
// not be loaded).
constexpr win::HCURSOR kNoCursor = 0xFFFFFFFF;

// The built-ins: a cursor of the system (its IDC_ number and the trace's
// name for it) or of the program (its resource number).
struct Builtin {
  uint16_t system;
  const char* name;
  int16_t resource;
};
constexpr Builtin kBuiltins[CURS_BUILTIN_COUNT] = {
    {.system = win::IDC_ARROW_ID, .name = "arrow", .resource = 0},
    {.system = win::IDC_IBEAM_ID, .name = "ibeam", .resource = 0},
    {.system = 0, .name = nullptr, .resource = 123},
    {.system = 0, .name = nullptr, .resource = 122},
    {.system = 0, .name = nullptr, .resource = 120},
    {.system = win::IDC_WAIT_ID, .name = "wait", .resource = 0},
    {.system = 0, .name = nullptr, .resource = 121},
};

// A stored cursor's item after its leading word: hot spot x, y, width,
// height, a word, then the AND and the XOR plane.
constexpr int32_t kItemHotX = 0, kItemHotY = 2, kItemWidth = 4, kItemHeight = 6, kItemPlanes = 10;
// The window layer makes cursors up to this size; checked here as well so
// that the damage line can say why an item is refused.
constexpr int32_t kCursorMax = 32;
// The highest position a long set can hold (its block stays below 0xFFE0
// bytes with a 4-byte header): the highest cursor number a piece can use.
constexpr int32_t kNumberMax = (0xFFE0 - 4) / 4;
// Each item begins with a tag and a length before its leading word.
constexpr int32_t kItemLead = 6;

constexpr uint32_t kWaitDelayMs = 1500, kWaitFrameMs = 500;
constexpr int16_t kWaitFrameBefore = 100, kWaitFirst = 101, kWaitLast = 104;

struct State {
  CursorRef current{};
  CursorRef base{};
  int16_t hide_count = 0;
  std::array<win::HCURSOR, CURS_BUILTIN_COUNT> builtin{};
  // By world: the piece's stored cursors, a LongIdSet of handles whose
  // position is the cursor number (0: none there).
  std::array<MemBlockOwner, ND_WORLDS> pieces;
};
std::unique_ptr<State> state;

struct WaitState {
  int16_t depth = 0;
  uint32_t due = 0;
  int16_t frame = 0;
};
WaitState wait;

void trace_line(const std::string& text) { win::trace("cursor", text); }

bool valid(win::HCURSOR handle) { return handle != 0 && handle != kNoCursor; }

// Shows the cursor and says so; a handle that is none leaves the one shown.
bool show(win::HCURSOR handle, const char* what, int32_t number = -1) {
  if (!valid(handle)) return false;
  win::SetCursor(handle);
  if (win::trace_on("cursor"))
    trace_line(number < 0 ? std::string(what) : std::string(what) + " " + std::to_string(number));
  return true;
}

void show_none() {
  win::SetCursor(0);
  if (win::trace_on("cursor")) trace_line("hidden");
}

win::HCURSOR load(win::HINSTANCE instance, int32_t id) {
  return win::LoadCursor(instance, win::MAKEINTRESOURCE(static_cast<uint16_t>(id)));
}

// A cursor resource of the program, else of the system.
bool show_resource(int32_t id) {
  win::HCURSOR handle = load(win::kProgramInstance, id);
  if (!valid(handle)) handle = load(0, id);
  return show(handle, "resource", id);
}

void show_builtin(int16_t index) {
  const win::HCURSOR handle = state->builtin[static_cast<size_t>(index)];
  const Builtin& b = kBuiltins[index];
  if (b.name)
    show(handle, b.name);
  else
    show(handle, "resource", b.resource);
}

bool is_builtin(int16_t id) { return id >= 0 && id < CURS_BUILTIN_COUNT; }

MemBlockRef piece_set(int16_t file) {
  if (!state || file <= 0 || file >= ND_WORLDS) return nullptr;
  return state->pieces[static_cast<size_t>(file)].get();
}

win::HCURSOR stored_handle(int16_t file, int16_t number) {
  MemBlockRef set = piece_set(file);
  if (!set || number <= 0) return kNoCursor;
  const win::HCURSOR handle = lset_get(set, number);
  return valid(handle) ? handle : kNoCursor;
}

// Destroys every cursor of the set and empties it.
void destroy_all(MemBlockRef set) {
  for (int16_t i = 1, n = set_count(set); i <= n; ++i) {
    const win::HCURSOR handle = lset_get(set, i);
    if (valid(handle)) win::DestroyCursor(handle);
  }
}

struct LoadContext {
  MemBlockRef set;
  DamageSite site;
  const uint8_t* record;
  int32_t record_size;
};

// The item's offset in the record for the damage report (0 for a copy the
// walk handed beyond the first 64 KB).
int64_t item_offset(const LoadContext& c, const uint8_t* data) {
  const uint8_t* item = data - kItemLead;
  if (!c.record || item < c.record || item >= c.record + c.record_size) return 0;
  return item - c.record;
}

int16_t build_one(uint16_t tag, uint8_t* data, uint16_t length, void* context, int16_t*) {
  auto* c = static_cast<LoadContext*>(context);
  DamageSite site = c->site;
  site.offset = item_offset(*c, data);
  if (length < kItemPlanes) {
    damage(ERR_FILE_DAMAGED, site, "a stored cursor is shorter than its header");
    return 1;
  }
  const int32_t hot_x = static_cast<int16_t>(le16_get(data + kItemHotX));
  const int32_t hot_y = static_cast<int16_t>(le16_get(data + kItemHotY));
  const int32_t width = static_cast<int16_t>(le16_get(data + kItemWidth));
  const int32_t height = static_cast<int16_t>(le16_get(data + kItemHeight));
  // The planes are sized from the stored width and height: a cursor whose
  // planes run past its item, or that no cursor can be made of, is skipped.
  if (width <= 0 || width > kCursorMax || height <= 0 || height > kCursorMax || width % 8 != 0) {
    damage(ERR_FILE_DAMAGED, site, "a stored cursor's size is not one a cursor can have");
    return 1;
  }
  const int32_t plane = width / 8 * height;
  if (length < kItemPlanes + 2 * plane) {
    damage(ERR_FILE_DAMAGED, site, "a stored cursor's planes run past its item");
    return 1;
  }
  if (hot_x < 0 || hot_x >= width || hot_y < 0 || hot_y >= height) {
    damage(ERR_FILE_DAMAGED, site, "a stored cursor's hot spot lies outside it");
    return 1;
  }
  // Tag 0 ends the chain before any item is handed here.
  if (tag > kNumberMax) {
    damage(ERR_FILE_DAMAGED, site, "a stored cursor's number is out of range");
    return 1;
  }
  const auto number = static_cast<int16_t>(tag);
  const win::HCURSOR made = win::CreateCursor(win::kProgramInstance, hot_x, hot_y, width, height,
                                              data + kItemPlanes, data + kItemPlanes + plane);
  if (!made) {
    damage(ERR_NO_MEMORY, site, "no cursor could be made of a stored cursor");
    return 1;
  }
  // A number stored twice keeps the last cursor.
  const win::HCURSOR before = lset_get(c->set, number);
  if (!lset_put(c->set, number, made)) {
    win::DestroyCursor(made);
    damage(ERR_NO_MEMORY, site, "no room to keep a stored cursor");
    return 1;
  }
  if (valid(before)) win::DestroyCursor(before);
  return 1;
}

}  // namespace

int16_t curs_init() {
  if (state) return 1;
  state = std::make_unique<State>();
  for (int16_t i = 0; i < CURS_BUILTIN_COUNT; ++i) {
    const Builtin& b = kBuiltins[i];
    const win::HCURSOR handle =
        b.system ? load(0, b.system) : load(win::kProgramInstance, b.resource);
    state->builtin[static_cast<size_t>(i)] = valid(handle) ? handle : kNoCursor;
  }
  wait = WaitState{};
  return 1;
}

void curs_term() {
  if (!state) return;
  for (int16_t w = 1; w < ND_WORLDS; ++w) curs_free_piece_cursors(w);
  // Only these two are the program's to destroy; the others are shared.
  for (int16_t i : {3, 6}) {
    const win::HCURSOR handle = state->builtin[static_cast<size_t>(i)];
    if (valid(handle)) win::DestroyCursor(handle);
  }
  state->builtin.fill(kNoCursor);
  state.reset();
  wait = WaitState{};
}

int16_t curs_id_from_ref(int16_t, int16_t index, int16_t stored) {
  return stored ? static_cast<int16_t>(index + CURS_STORED_BASE) : index;
}

void curs_ref_from_id(CursorRef* out, int16_t file, int16_t id) {
  if (!out) return;
  if (id > CURS_STORED_BASE)
    *out = {.stored = 1, .index = static_cast<int16_t>(id - CURS_STORED_BASE), .file = file};
  else
    *out = {.stored = 0, .index = is_builtin(id) ? id : int16_t{0}, .file = 0};
}

int16_t curs_ref_equal(const CursorRef* a, const CursorRef* b) {
  if (!a || !b) return 0;
  return a->stored == b->stored && a->index == b->index && a->file == b->file ? 1 : 0;
}

int16_t curs_set_by_id(int16_t id) {
  if (!state) return 0;
  const CursorRef& c = state->current;
  const int16_t previous = curs_id_from_ref(c.file, c.index, c.stored);
  if (is_builtin(id)) {
    if (!valid(state->builtin[static_cast<size_t>(id)])) return previous;
    show_builtin(id);
  } else {
    show_resource(id);
  }
  curs_ref_from_id(&state->current, 0, id);
  return previous;
}

void curs_set(CursorRef* previous, int16_t file, const CursorRef* ref) {
  if (!state || !ref) return;
  if (previous) *previous = state->current;
  if (!ref->stored) {
    if (is_builtin(ref->index))
      show_builtin(ref->index);
    else
      show_resource(ref->index);
  } else {
    const win::HCURSOR handle = stored_handle(ref->file ? ref->file : file, ref->index);
    if (valid(handle))
      show(handle, "stored", ref->index);
    else
      show_resource(curs_id_from_ref(ref->file, ref->index, ref->stored));
  }
  state->current = *ref;
}

void curs_show_ref(int16_t file, const CursorRef* ref) {
  if (!state || !ref) return;
  if (ref->stored)
    curs_set(nullptr, file, ref);
  else
    curs_set_by_id(ref->index);
}

void curs_get(CursorRef* out) {
  if (out) *out = state ? state->current : CursorRef{};
}

void curs_set_base(CursorRef* previous, int16_t, const CursorRef* ref) {
  if (!state || !ref) return;
  if (previous) *previous = state->base;
  state->base = *ref;
}

void curs_get_base(CursorRef* out) {
  if (out) *out = state ? state->base : CursorRef{};
}

void curs_restore_base() {
  if (!state) return;
  if (state->hide_count < 0) {
    show_none();
    return;
  }
  const CursorRef base = state->base;
  curs_show_ref(base.file, &base);
}

void curs_load_piece_cursors(int16_t file) {
  if (!state || file <= 0 || file >= ND_WORLDS) return;
  MemBlockOwner& slot = state->pieces[static_cast<size_t>(file)];
  if (!slot) slot.reset(set_create());
  if (!slot) return;
  // A world whose file closed without its cursors being freed (a library)
  // leaves them behind: the file starting now in its slot has only its own.
  destroy_all(slot.get());
  set_clear(slot.get());
  const uint16_t number = nd_header_word(file, ND_HDR_CURSORS);
  if (!number) return;
  const RecordId id = rm_make_id(file, static_cast<int16_t>(number));
  RecordDirEntry entry{};
  int32_t stored = 0;
  LoadContext context{.set = slot.get(),
                      .site = {.kind = 0, .number = number, .offset = 0},
                      .record = nullptr,
                      .record_size = 0};
  if (!rm_find_entry(id, &entry, &stored)) {
    damage(ERR_RECORD_MISSING, context.site, "the piece's stored cursors are not there");
    return;
  }
  context.site.kind = static_cast<int16_t>(entry.type);
  // Held for the walk, so that the items' offsets can be told.
  RecordLock record(id);
  if (!record) return;
  context.record = record.get();
  context.record_size = mem_size(record.get());
  rm_foreach_element(id, build_one, &context);
}

void curs_free_piece_cursors(int16_t file) {
  if (!state || file <= 0 || file >= ND_WORLDS) return;
  MemBlockOwner& slot = state->pieces[static_cast<size_t>(file)];
  if (slot) {
    destroy_all(slot.get());
    slot.reset();
  }
  if (open_piece_is_open()) curs_ref_from_id(&state->current, 0, 0);
}

void curs_ref_of_icon(CursorRef* out, int16_t file, NodeId node) {
  if (!out) return;
  const int16_t world = nd_id_world(node), n = nd_id_node(node);
  if (nd_is_valid(node)) {
    const int16_t cls = nd_class(world, n);
    if (cls == ND_CLASS_HOT_SPOT || cls == ND_CLASS_BUTTON || cls == ND_CLASS_HOT_OBJECT) {
      const auto id =
          static_cast<int16_t>(nd_get_attr(world, n, ND_FIELD_RESPONSE_CURSOR, ND_WORD));
      curs_ref_from_id(out, file, id);
      return;
    }
  }
  curs_ref_from_id(out, file, 0);
}

void curs_hide() {
  if (!state) return;
  if (--state->hide_count < 0) show_none();
}

void curs_unhide() {
  if (!state || state->hide_count >= 0) return;
  if (++state->hide_count == 0) curs_restore_base();
}

int16_t curs_hide_count() { return state ? state->hide_count : int16_t{0}; }

void curs_show_pointer(int16_t on) {
  if (!state) return;
  if (on) {
    if (state->hide_count < 0) {
      state->hide_count = 0;
      curs_restore_base();
    }
    return;
  }
  state->hide_count = -1;
  show_none();
}

void curs_set_base_by_id(int16_t id) {
  if (!state) return;
  CursorRef next{};
  curs_ref_from_id(&next, open_current_piece.world, id);
  const bool base_on_show = curs_ref_equal(&state->current, &state->base) != 0;
  state->base = next;
  // A temporary cursor keeps its place; the new base shows when it ends. A
  // hidden pointer stays hidden until it is shown again.
  if (!base_on_show || state->hide_count < 0) return;
  curs_show_ref(next.file, &next);
}

void waitcurs_begin() {
  if (++wait.depth != 1) return;
  wait.due = win::GetTickCount() + kWaitDelayMs;
  wait.frame = kWaitFrameBefore;
}

void waitcurs_animate() {
  if (wait.depth <= 0) return;
  const uint32_t now = win::GetTickCount();
  // Compared as a difference, so that the clock's wrap is no jump.
  if (static_cast<int32_t>(now - wait.due) < 0) return;
  wait.due = now + kWaitFrameMs;
  wait.frame = wait.frame >= kWaitLast ? kWaitFirst : static_cast<int16_t>(wait.frame + 1);
  show(load(win::kProgramInstance, wait.frame), "resource", wait.frame);
}

void waitcurs_end() {
  if (wait.depth <= 0) return;
  if (--wait.depth == 0) show(win::LoadCursor(0, win::IDC_ARROW), "arrow");
}
