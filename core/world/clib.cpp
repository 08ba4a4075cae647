#include "core/world/clib.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/files/context.h"
#include "core/files/xfsp.h"
#include "core/mem/bytes.h"
#include "core/mem/damage.h"
#include "core/mem/err.h"
#include "core/mem/tp.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "engine/services.h"
#include "win/kernel/ansi.h"
#include "win/kernel/trace.h"

namespace {

// Record kinds of the tables, as damage reports name them.
constexpr int16_t kKindLinks = 5;
constexpr int16_t kKindLibraryList = 7;
constexpr int16_t kKindGroupPage = 37;  // the field group of the file references

// Only 20 libraries ever open (slots 2-21); a list counting more is damage,
// and refusing it keeps the merge, which compares each entry with the ones
// before it, from running for minutes.
constexpr uint32_t kMaxLibraries = 255;

constexpr int16_t kStringInternal = 1514;  // "[Internal]"
// The Find Library request: title "Find Library", the packaged libraries,
// the [Directory] key "Libraries"; control 200 names the library.
constexpr int16_t kTitleFindLibrary = 5;
constexpr int16_t kFilterLibraries = 5;
constexpr int16_t kFolderLibraries = 3;
constexpr int kControlLibraryLine = 200;
constexpr char kWhereIsLibrary[] = "Where is library %s:";

// Link names and indexed texts are compared whole, up to a pool's reach.
constexpr int32_t kTextMax = 0x8000;

// A link as loaded: the stored element's fields.
struct Link {
  uint8_t flags = 0;
  uint8_t kind = 0;     // bit 7: not a link
  int16_t library = 0;  // the piece's library number, then the in-use index
  int16_t node = 0;
  int16_t type = 0;
  uint32_t name = 0;  // offset in the link-name pool
};

// One world's links: link k is links[k - 1]. The records are copied, so
// the table owns what it changes at run time and the store may purge them.
struct LinkTable {
  bool loaded = false;
  std::vector<Link> links;
  TextPool names{};
};

struct State {
  LinkTable tables[CLIB_WORLDS];
  bool lists_made = false;
  // The list of libraries in use: index i is list[i]; list[0] stands for
  // the header entry. A freed entry is zeroed and keeps the next free index.
  std::vector<ClibEntry> list;
  // Each entry's serial, new whenever it is taken: an entry freed and taken
  // again is another library.
  std::vector<uint32_t> serials;
  uint32_t next_serial = 0;
  int16_t free_head = 0;
};

// On the heap rather than a static State{}: clib_init answers whether it
// could be had, clib_term gives it back, and every call before clib_init or
// after clib_term answers as with no libraries.
State* g_state = nullptr;
const ClibFileOpener* g_opener = nullptr;  // kept apart: installed before start-up

bool tracing() { return win::trace_on("library"); }
void trace_line(const std::string& text) { win::trace("library", text); }
std::string quoted(const char* text) { return "\"" + std::string(text) + "\""; }
std::string node_text(int16_t world, int32_t number) {
  return std::to_string(world) + ":" + std::to_string(number);
}

LinkTable* table_of(int16_t world) {
  if (!g_state || world < 1 || world >= CLIB_WORLDS) return nullptr;
  return &g_state->tables[world];
}

ClibEntry* entry_at(int16_t index) {
  if (!g_state || index < 1 || index >= static_cast<int32_t>(g_state->list.size())) return nullptr;
  ClibEntry* e = &g_state->list[static_cast<size_t>(index)];
  return e->flags & CLIB_ENTRY_USED ? e : nullptr;
}

bool is_library(const ClibEntry* e) { return e && !(e->kind & CLIB_NOT_ELEMENT); }
bool is_internal(const ClibEntry* e) { return e && (e->kind & CLIB_ENTRY_INTERNAL); }

// The record-store slot of library index i: i + 1, only 2-21 (the web
// store, the user records and the reserved slots lie above).
int16_t slot_of(int16_t index) {
  const int32_t slot = index + 1;
  return slot >= CLIB_FIRST_SLOT && slot <= CLIB_LAST_SLOT ? static_cast<int16_t>(slot) : 0;
}

void free_table(LinkTable* t) {
  if (t->names.block) tp_free(&t->names);
  *t = LinkTable{};
}

// A file spec of what the references name; null when they name nothing.
FileSpecOwner spec_of_files(FileRefList* files) {
  if (!files) return nullptr;
  FileSpecRoot* made = nullptr;
  int16_t converted = 0;
  if (fsp_new_from_refs(files, &made, &converted) != 0) return nullptr;
  return FileSpecOwner{made};
}

// A file spec of the entry's file: where it is open from, else what its
// references name.
FileSpecOwner entry_spec(const ClibEntry* e) {
  if (e->opened) return FileSpecOwner{fsp_dup(e->opened.get())};
  return spec_of_files(e->files.get());
}

bool names_a_file(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX];
  return spec && fsp_get_path(spec, path, sizeof path) == 0 && path[0];
}

// The in-use library entry other than `except` naming the file spec's file.
int16_t find_other(const FileSpecRoot* spec, int16_t except) {
  if (!g_state || !names_a_file(spec)) return 0;
  for (size_t i = 1; i < g_state->list.size(); ++i) {
    const auto index = static_cast<int16_t>(i);
    const ClibEntry* e = entry_at(index);
    if (index == except || !is_library(e) || is_internal(e)) continue;
    FileSpecOwner named = entry_spec(e);
    if (names_a_file(named.get()) && fsp_equal(named.get(), spec)) return index;
  }
  return 0;
}

// The in-use entry of the world's own (internal) library, 0 when none.
int16_t find_internal(int16_t world) {
  for (size_t i = 1; g_state && i < g_state->list.size(); ++i) {
    const ClibEntry* e = entry_at(static_cast<int16_t>(i));
    if (is_library(e) && is_internal(e) && e->world == world) return static_cast<int16_t>(i);
  }
  return 0;
}

// An entry from the free list (its lowest index), else a new one at the
// end; 0 when the list is full.
int16_t take_entry() {
  State& s = *g_state;
  int16_t index = s.free_head;
  if (index) {
    s.free_head = s.list[static_cast<size_t>(index)].index;
  } else {
    if (s.list.size() >= 0x7FFF) return 0;
    s.list.emplace_back();
    s.serials.push_back(0);
    index = static_cast<int16_t>(s.list.size() - 1);
  }
  s.serials[static_cast<size_t>(index)] = ++s.next_serial;
  ClibEntry& e = s.list[static_cast<size_t>(index)];
  e = ClibEntry{};
  e.flags = CLIB_ENTRY_USED | CLIB_ENTRY_CLOSED;
  e.index = index;
  return index;
}

// Zeroes the entry and puts it on the free list, which stays in ascending
// index order.
void free_entry(int16_t index) {
  if (!entry_at(index)) return;
  State& s = *g_state;
  s.list[static_cast<size_t>(index)] = ClibEntry{};
  int16_t* at = &s.free_head;
  while (*at && *at < index) at = &s.list[static_cast<size_t>(*at)].index;
  s.list[static_cast<size_t>(index)].index = *at;
  *at = index;
}

// Every link with library a gets library b: the piece's, and those of the
// libraries whose lists share the entry, so none keeps a freed index.
void repoint_links(int16_t a, int16_t b) {
  for (int16_t world = 1; world < CLIB_WORLDS; ++world)
    for (Link& l : table_of(world)->links)
      if (l.library == a) l.library = b;
}

// Merges entry `from` into `into`: the links follow, the counts add up (until
// the links are verified and counted again), and `from` is freed.
void merge_entry(int16_t from, int16_t into) {
  ClibEntry* a = entry_at(from);
  ClibEntry* b = entry_at(into);
  if (!a || !b || from == into) return;
  repoint_links(from, into);
  b->refs = static_cast<int16_t>(b->refs + a->refs);
  b->flags |= a->flags & CLIB_ENTRY_PIECE_BITS;
  free_entry(from);
}

// The entry *entry names the file `other` names: the two become one. The
// entry that has a library slot is kept, so a library the piece could open
// is not merged into one that would be refused; else the other one is kept,
// which may already be open.
void join_entries(int16_t* entry, int16_t other) {
  if (!slot_of(other) && slot_of(*entry)) {
    merge_entry(other, *entry);
  } else {
    merge_entry(*entry, other);
    *entry = other;
  }
}

bool is_link(const Link& l) { return (l.flags & CLIB_LINK_USED) && !(l.kind & CLIB_NOT_ELEMENT); }

bool matches_by_text(int16_t world) {
  return nd_get_attr(world, 1, ND_FIELD_ROOT_FLAGS1, ND_BIT_ROOT_LINKS_BY_TEXT) != 0;
}

// The link's name into the buffer: 1, or 0 with an empty text when it has
// none (offset 0, or no pool loaded).
int16_t link_name(const LinkTable& t, const Link& l, char* buffer, int32_t size) {
  buffer[0] = 0;
  if (!l.name || !t.names.block) return 0;
  tp_get_string(&t.names, static_cast<int32_t>(l.name), buffer, size);
  return buffer[0] ? 1 : 0;
}

std::string link_name(const LinkTable& t, const Link& l) {
  std::string name(kTextMax, '\0');
  link_name(t, l, name.data(), kTextMax);
  name.resize(std::strlen(name.c_str()));
  return name;
}

// `text` is the caller's buffer, made once for all the icons it compares.
bool text_matches(int16_t world, int16_t node, const std::string& name, std::string* text) {
  if (text->size() < static_cast<size_t>(kTextMax)) text->resize(kTextMax);
  (*text)[0] = 0;
  nd_get_indexed_text(world, node, text->data(), kTextMax);
  return win::lstrcmpi(text->c_str(), name.c_str()) == 0;
}

// Verifies one link of the piece against the open library world: its node
// is there with the recorded type (and, matching by text, the recorded
// text), else, matching by text, an icon of that type and text among the
// children of node 2 takes its place. A good link is resolved; any other
// keeps node 0. Matching by text, a link without a name matches nothing:
// an empty name would take any icon without text.
void verify_link(int16_t world, int16_t k, Link& l, int16_t library, bool by_text,
                 const LinkTable& t) {
  const std::string name = by_text ? link_name(t, l) : std::string{};
  std::string text;
  auto good = [&](int16_t node) {
    const NodeId id = nd_make_id(library, node);
    return node > 0 && nd_is_valid(id) && nd_type(id) == l.type &&
           (!by_text || (!name.empty() && text_matches(library, node, name, &text)));
  };
  bool ok = good(l.node);
  if (!ok && by_text && !name.empty()) {
    // Bounded by the world's node count: damaged sibling links cannot loop.
    NodeId child = nd_first_child(nd_make_id(library, 2));
    for (int32_t n = nd_node_count(library); child && n > 0; --n, child = nd_next(child)) {
      if (good(nd_id_node(child))) {
        l.node = nd_id_node(child);
        nd_world_clear_flag0(world);
        ok = true;
        break;
      }
    }
  }
  if (ok) {
    l.flags |= CLIB_LINK_RESOLVED;
    if (tracing()) trace_line("link " + node_text(world, k) + " -> " + node_text(library, l.node));
  } else {
    l.node = 0;
    if (tracing()) trace_line("unresolved " + node_text(world, k));
  }
}

// An open entry's links of the piece: verified, counted.
void verify_links(int16_t world, int16_t index) {
  ClibEntry* e = entry_at(index);
  LinkTable* t = table_of(world);
  if (!e || !t) return;
  e->refs = 0;
  const bool by_text = matches_by_text(world);
  for (size_t i = 0; i < t->links.size(); ++i) {
    Link& l = t->links[i];
    if (!is_link(l) || l.library != index) continue;
    l.flags &= static_cast<uint8_t>(~CLIB_LINK_RESOLVED);
    verify_link(world, static_cast<int16_t>(i + 1), l, e->world, by_text, *t);
    ++e->refs;
  }
  if (e->refs) e->flags |= CLIB_ENTRY_LINKED;
  e->flags &= static_cast<uint8_t>(~CLIB_ENTRY_BIT1);
  e->kind &= static_cast<uint8_t>(~CLIB_ENTRY_KIND_BIT4);
}

// The piece's links to a library that stays closed.
void trace_unresolved(int16_t world, int16_t index) {
  const LinkTable* t = table_of(world);
  if (!t || !tracing()) return;
  for (size_t i = 0; i < t->links.size(); ++i)
    if (is_link(t->links[i]) && t->links[i].library == index)
      trace_line("unresolved " + node_text(world, static_cast<int32_t>(i + 1)));
}

// Refuses a library whose slot would not be one of the libraries': it stays
// closed and the refusal is logged.
void refuse(int16_t index) {
  char name[FSP_PATH_MAX];
  clib_entry_display_name(index, name, sizeof name);
  const std::string text = "The library " + quoted(name) + " of index " + std::to_string(index) +
                           " was not opened: slot " + std::to_string(index + 1) +
                           " is not a library's.";
  syserr_log("Library not opened", text.c_str());
  if (tracing()) trace_line("refused " + std::to_string(index) + " " + quoted(name));
}

// Sets the Find Library dialog's line 200 to name the library.
win::BOOL locate_hook(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == win::WM_INITDIALOG) {
    const FileDialogRequest* request = stdfil_current_request(dialog);
    const char* name =
        request && request->caller_data ? static_cast<const char*>(request->caller_data) : "";
    std::string line = kWhereIsLibrary;
    line.replace(line.find("%s"), 2, name);
    win::SetDlgItemText(dialog, kControlLibraryLine, line.c_str());
  }
  return stdfil_default_hook(dialog, message, wParam, lParam);
}

}  // namespace

void clib_set_file_opener(const ClibFileOpener* opener) { g_opener = opener; }

// --- Start-up and shut-down ----------------------------------------------------

int16_t clib_init() {
  if (!g_state) g_state = new (std::nothrow) State();
  return g_state ? 1 : 0;
}

int16_t clib_lists_init() {
  if (!g_state) return 0;
  g_state->list.clear();
  g_state->list.emplace_back();  // the header entry
  g_state->list[0].flags = 0;
  g_state->list[0].kind = CLIB_NOT_ELEMENT;
  g_state->serials.assign(1, 0);
  g_state->free_head = 0;
  g_state->lists_made = true;
  return 1;
}

void clib_term() {
  if (!g_state) return;
  for (LinkTable& t : g_state->tables) free_table(&t);
  delete g_state;
  g_state = nullptr;
}

// --- Libraries of a world ------------------------------------------------------------

int16_t clib_links_load(int16_t world) {
  LinkTable* t = table_of(world);
  if (!t) return 0;
  free_table(t);
  const uint16_t number = nd_header_word(world, ND_HDR_LIB_LINKS);
  if (!number) return 0;
  RecordLock record(rm_make_id(world, static_cast<int16_t>(number)));
  if (!record) return 0;
  const uint8_t* p = record.get();
  const int64_t size = mem_size(record.get());
  if (size < CLIB_LINK_SIZE || !(p[1] & CLIB_NOT_ELEMENT) || le32_get(p + 2) != 0) {
    damage(ERR_FILE_DAMAGED, {.kind = kKindLinks, .number = number, .offset = 0},
           "the link record's header is not one");
    return 0;
  }
  const uint32_t n = le32_get(p + 6);
  if ((static_cast<int64_t>(n) + 1) * CLIB_LINK_SIZE > size) {
    damage(ERR_FILE_DAMAGED, {.kind = kKindLinks, .number = number, .offset = 6},
           "the link count runs past the record");
    return 0;
  }
  t->links.resize(n);
  for (uint32_t k = 1; k <= n; ++k) {
    const uint8_t* e = p + static_cast<size_t>(k) * CLIB_LINK_SIZE;
    t->links[k - 1] = Link{.flags = static_cast<uint8_t>(e[0] & ~CLIB_LINK_RESOLVED),
                           .kind = e[1],
                           .library = le16s_get(e + 4),
                           .node = le16s_get(e + 6),
                           .type = le16s_get(e + 8),
                           .name = le32_get(e + 12)};
  }
  t->loaded = true;
  // Without its names (none, or a damaged pool) no link matches by text:
  // matching by text then leaves every link unresolved.
  const uint16_t names = nd_header_word(world, ND_HDR_LINK_NAMES);
  if (names && (world != piece_context_world() || matches_by_text(world))) {
    RecordLock pool(rm_make_id(world, static_cast<int16_t>(names)));
    MemBlockRef copy = pool ? mem_dup(pool.get()) : nullptr;
    if (copy && !tp_attach(&t->names, copy)) mem_free(copy);
  }
  return 1;
}

int16_t clib_lists_merge_world(int16_t world) {
  LinkTable* t = table_of(world);
  if (!t || !t->loaded || !g_state->lists_made) return 0;
  const uint16_t number = nd_header_word(world, ND_HDR_LIB_LIST);
  if (!number) return 0;
  RecordLock record(rm_make_id(world, static_cast<int16_t>(number)));
  if (!record) return 0;
  const uint8_t* p = record.get();
  const int64_t size = mem_size(record.get());
  if (size < CLIB_ENTRY_SIZE || !(p[1] & CLIB_NOT_ELEMENT)) {
    damage(ERR_FILE_DAMAGED, {.kind = kKindLibraryList, .number = number, .offset = 0},
           "the library list's header is not one");
    return 0;
  }
  const uint32_t n = le32_get(p + 6);
  if ((static_cast<int64_t>(n) + 1) * CLIB_ENTRY_SIZE > size) {
    damage(ERR_FILE_DAMAGED, {.kind = kKindLibraryList, .number = number, .offset = 6},
           "the library count runs past the record");
    return 0;
  }
  if (n > kMaxLibraries) {
    damage(ERR_FILE_DAMAGED, {.kind = kKindLibraryList, .number = number, .offset = 6},
           "the library count is more than a piece holds");
    return 0;
  }
  const uint16_t refs_number = nd_header_word(world, ND_HDR_LIB_REFS);
  // The in-use index of each library number of the piece (0: none).
  std::vector<int16_t> index_of(static_cast<size_t>(n) + 1, 0);
  for (uint32_t k = 1; k <= n; ++k) {
    const uint8_t* pe = p + static_cast<size_t>(k) * CLIB_ENTRY_SIZE;
    if (!(pe[0] & CLIB_ENTRY_USED) || (pe[1] & CLIB_NOT_ELEMENT)) continue;
    const bool internal = pe[1] & CLIB_ENTRY_INTERNAL;
    ClibFilesOwner files;
    if (!internal) {
      MemBlockOwner stored(refs_number
                               ? fg_get_hand_g(rm_make_id(world, static_cast<int16_t>(refs_number)),
                                               static_cast<uint16_t>(k))
                               : nullptr);
      if (stored) {
        files.reset(xfsp_list_from_data(stored.get(), mem_size(stored.get())));
        if (!files) {
          const std::string why =
              "the file references of library " + std::to_string(k) + " are not whole";
          damage(ERR_FILE_DAMAGED, {.kind = kKindGroupPage, .number = refs_number, .offset = 0},
                 why.c_str());
        }
      }
      // A library without references (or with damaged ones) has an empty
      // list: the learner is asked where it is.
      if (!files) files.reset(xfsp_list_new());
    }
    int16_t index = internal ? find_internal(world) : 0;
    if (!internal && files) {
      if (FileSpecOwner spec = spec_of_files(files.get())) index = find_other(spec.get(), 0);
    }
    if (!index) {
      index = take_entry();
      if (!index) break;
      ClibEntry* made = entry_at(index);
      made->kind = internal ? CLIB_ENTRY_INTERNAL : 0;
      // The internal library is the world itself: it is open as it is.
      if (internal) made->world = world;
      made->files = std::move(files);
    }
    ClibEntry* e = entry_at(index);
    e->flags |= pe[0] & CLIB_ENTRY_PIECE_BITS;
    ++e->refs;
    e->data8 = le32_get(pe + 8);
    e->data12 = le32_get(pe + 12);
    e->data16 = le16_get(pe + 16);
    index_of[k] = index;
  }
  for (Link& l : t->links)
    l.library = l.library > 0 && static_cast<uint32_t>(l.library) <= n
                    ? index_of[static_cast<size_t>(l.library)]
                    : 0;
  return 1;
}

int16_t clib_world_start(int16_t world) {
  if (!clib_links_load(world)) return 0;
  if (!clib_lists_merge_world(world)) {
    // A world whose libraries cannot be had links to none.
    for (Link& l : table_of(world)->links) l.library = 0;
    return 0;
  }
  return 1;
}

void clib_world_close(int16_t world) {
  LinkTable* t = table_of(world);
  if (!t) return;
  for (const Link& l : t->links) {
    ClibEntry* e = is_link(l) ? entry_at(l.library) : nullptr;
    if (e && e->refs > 0) --e->refs;
  }
  free_table(t);
}

int16_t clib_open_library(int16_t world, FileSpecRoot* spec, int16_t* entry, int16_t open) {
  ClibEntry* e = entry_at(*entry);
  if (!is_library(e) || !spec) return ERR_BAD_INDEX;
  if (!e->world && !is_internal(e) && open && g_opener && g_opener->find) {
    FileSpecRoot* found = nullptr;
    if (g_opener->find(spec, &found) && found) {
      FileSpecOwner owner{found};
      if (fsp_copy(spec, found) == 0) {
        if (const int16_t other = find_other(spec, *entry)) {
          join_entries(entry, other);
          e = entry_at(*entry);
        }
      }
    }
  }
  if (!e->world && !is_internal(e)) {
    const int16_t slot = slot_of(*entry);
    if (!slot) {
      refuse(*entry);
      return ERR_GENERAL;
    }
    if (!g_opener || !g_opener->open) return ERR_GENERAL;
    if (const int16_t rc = g_opener->open(slot, spec)) return rc;
    e = entry_at(*entry);
    e->world = slot;
    e->opened.reset(fsp_dup(spec));
    e->flags &= static_cast<uint8_t>(~CLIB_ENTRY_CLOSED);
    nd_world_set_flag3(slot, 1);
    if (!e->files) {
      e->files.reset(xfsp_list_new());
      if (e->files) xfsp_list_add_spec(spec, e->files.get());
    }
    if (tracing()) {
      char path[FSP_PATH_MAX] = {};
      fsp_get_path(spec, path, sizeof path);
      trace_line("open " + std::to_string(*entry) + " " + quoted(path) + " slot " +
                 std::to_string(slot));
    }
  }
  if (e->world) verify_links(world, *entry);
  return ERR_NONE;
}

int16_t clib_locate_library(int16_t world, int16_t* entry, int16_t) {
  for (;;) {
    if (!slot_of(*entry)) {
      refuse(*entry);
      return 0;
    }
    char name[FSP_PATH_MAX];
    clib_entry_display_name(*entry, name, sizeof name);
    FileSpecRoot* result = nullptr;
    FileDialogRequest request{.dialog_template = STDFIL_TEMPLATE_FIND_LIBRARY,
                              .title_index = kTitleFindLibrary,
                              .filter_index = kFilterLibraries,
                              .hook = locate_hook,
                              .folder_key = kFolderLibraries,
                              .result = &result,
                              .caller_data = name};
    // A dialog that ends without a choice (the learner's Cancel, or none to
    // ask) leaves the library closed.
    if (!stdfil_open(&request) || !result) {
      if (tracing()) trace_line("locate " + quoted(name) + " -> cancelled");
      return 1;
    }
    FileSpecOwner chosen{result};
    if (tracing()) {
      char path[FSP_PATH_MAX] = {};
      fsp_get_path(chosen.get(), path, sizeof path);
      trace_line("locate " + quoted(name) + " -> " + quoted(path));
    }
    if (const int16_t other = find_other(chosen.get(), *entry)) join_entries(entry, other);
    // The file the learner chose is opened as it is: no search for its name.
    if (clib_open_library(world, chosen.get(), entry, 0) == ERR_NONE) {
      const ClibEntry* e = entry_at(*entry);
      if (e && e->world) return 0;
    }
  }
}

int16_t clib_open_libraries(int16_t world, int16_t keep_counts, int16_t always_ask, int16_t open) {
  if (!g_state) return 0;
  int16_t cancelled = 0;
  // Links that name no library (a number the list does not have) stay
  // unresolved.
  if (const LinkTable* t = table_of(world); t && tracing())
    for (size_t k = 0; k < t->links.size(); ++k)
      if (is_link(t->links[k]) && !t->links[k].library)
        trace_line("unresolved " + node_text(world, static_cast<int32_t>(k + 1)));
  // Only the entries there are now are the piece's: those that libraries
  // opened here bring along, also into an entry a join freed, are not opened
  // for the piece, whose links name none of them.
  const std::vector<uint32_t> pieces = g_state->serials;
  for (size_t at = 1; at < pieces.size(); ++at) {
    const auto i = static_cast<int16_t>(at);
    ClibEntry* e = entry_at(i);
    if (!is_library(e) || g_state->serials[at] != pieces[at]) continue;
    const int16_t refs_before = e->refs;
    int16_t index = i;
    if (is_internal(e)) {
      e->world = world;
      e->flags &= static_cast<uint8_t>(~CLIB_ENTRY_CLOSED);
      // Its icons are the piece's own: nothing to verify.
      if (LinkTable* t = table_of(world))
        for (size_t k = 0; k < t->links.size(); ++k) {
          Link& l = t->links[k];
          if (!is_link(l) || l.library != i) continue;
          l.flags |= CLIB_LINK_RESOLVED;
          if (tracing())
            trace_line("link " + node_text(world, static_cast<int32_t>(k + 1)) + " -> " +
                       node_text(world, l.node));
        }
    } else if (!slot_of(i)) {
      refuse(i);
      trace_unresolved(world, i);
    } else if (!e->world) {
      FileSpecOwner spec = entry_spec(e);
      if (!spec) spec.reset(fsp_new());
      const bool opened = spec && !always_ask &&
                          clib_open_library(world, spec.get(), &index, open) == ERR_NONE &&
                          entry_at(index) && entry_at(index)->world;
      if (!opened) {
        if (clib_locate_library(world, &index, open)) cancelled = 1;
        if (const ClibEntry* now = entry_at(index); now && now->world)
          nd_world_clear_flag0(world);
        else
          trace_unresolved(world, index);
      }
    } else {
      verify_links(world, i);
    }
    if (!keep_counts && index == i)
      if (ClibEntry* now = entry_at(i)) now->refs = refs_before;
  }
  return cancelled;
}

void clib_close_all() {
  if (!g_state) return;
  for (size_t i = 1; i < g_state->list.size(); ++i) {
    ClibEntry& e = g_state->list[i];
    if (!(e.flags & CLIB_ENTRY_USED) || is_internal(&e) || !e.world) continue;
    const int16_t world = e.world;
    e.world = 0;
    exvar_forget_world(world, 0, 0);
    exvar_forget_world(world, 0, 1);
    nd_world_close_file(world);
    nd_world_clear(world);
  }
  // Every entry goes with the piece, also those of libraries that stayed
  // closed and of the piece itself: the next piece merges its own.
  clib_lists_init();
}

// --- Resolution ------------------------------------------------------------------------

uint32_t clib_lookup(int16_t world, int16_t link) {
  const LinkTable* t = table_of(world);
  if (!t || link < 1 || static_cast<size_t>(link) > t->links.size()) return 0;
  const Link& l = t->links[static_cast<size_t>(link - 1)];
  if (!is_link(l) || !(l.flags & CLIB_LINK_RESOLVED) || l.node <= 0) return 0;
  const ClibEntry* e = entry_at(l.library);
  if (!is_library(e) || !e->world) return 0;
  return nd_make_id(e->world, l.node);
}

uint32_t clib_resolve(uint32_t node) {
  const int16_t link = nd_library_link(nd_id_world(node), nd_id_node(node));
  return link ? clib_lookup(nd_id_world(node), link) : 0;
}

uint32_t clib_resolve_or_self(int16_t world, int16_t node) {
  const int16_t link = nd_library_link(world, node);
  return link ? clib_lookup(world, link) : nd_make_id(world, node);
}

uint32_t clib_resolve_for_attr(int16_t world, int16_t node, int16_t attribute) {
  if (attribute < CLIB_PROPS_FIRST || attribute > CLIB_PROPS_LAST) return nd_make_id(world, node);
  return clib_resolve_or_self(world, node);
}

uint32_t clib_content_record(uint32_t node) {
  const NodeId owner = clib_resolve_or_self(nd_id_world(node), nd_id_node(node));
  return owner ? nd_content_record(nd_id_world(owner), nd_id_node(owner)) : 0;
}

// --- The list of libraries in use ----------------------------------------------------

const ClibEntry* clib_list_entry(int16_t index) { return entry_at(index); }

int16_t clib_list_find_file(const FileSpecRoot* spec) { return find_other(spec, 0); }

int16_t clib_entry_display_name(int16_t index, char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  const ClibEntry* e = entry_at(index);
  if (!e) return 0;
  const int limit = size > 0x7FFF ? 0x7FFF : static_cast<int>(size);
  if (is_internal(e)) {
    strl_load_string(buffer, limit, 0, kStringInternal);
    return 1;
  }
  if (FileSpecOwner spec = entry_spec(e)) fsp_get_name(spec.get(), buffer, limit);
  return 1;
}

int16_t clib_link_name(int16_t world, int16_t link, char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  const LinkTable* t = table_of(world);
  if (!t || link < 1 || static_cast<size_t>(link) > t->links.size()) return 0;
  const int limit = size > 0x7FFF ? 0x7FFF : static_cast<int>(size);
  return link_name(*t, t->links[static_cast<size_t>(link - 1)], buffer, limit);
}

int16_t clib_query_file_open(const FileSpecRoot* spec) {
  if (!g_state || !spec) return 2;
  for (size_t i = 1; i < g_state->list.size(); ++i) {
    const ClibEntry* e = entry_at(static_cast<int16_t>(i));
    if (!is_library(e) || is_internal(e) || !e->world || !e->opened) continue;
    const int16_t answer = rm_slot_of_open_file(e->opened.get(), e->world, spec);
    if (answer != 2) return answer;
  }
  return 2;
}
