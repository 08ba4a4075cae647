// A piece's library links: the input gives, after one byte of options (bit
// 0 the piece matches links by text, bit 1 it is big-endian), counted parts
// as they are stored: the link record, the link-name pool, the library list,
// then the stored FileRefLists of library numbers 1-4 (the items of the
// file-reference group). The piece's icons 7-12 link to links 1-6; every
// library opens from one kit-made library file in memory. The world starts,
// the libraries open and their links are verified, and every link, icon and
// entry is asked what it resolves to. Nothing may crash or run away; an
// icon resolved outside the piece must be a node of an open library's slot.
// The search along the search path finds nothing and no learner answers the
// Find Library dialog, so the joining of entries there and the locate loop
// are left to the unit tests.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/files/fsp.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/store_fuzz_common.h"
#include "tools/piecekit/libraries.h"

namespace {

constexpr int16_t kPiece = 1;
constexpr int16_t kLinked = 6;  // icons 7..12 link to links 1..6
constexpr int16_t kLibraries = 4;

void check(bool ok) {
  if (!ok) std::abort();
}

pk::Bytes& library_bytes() {
  static pk::Bytes bytes = [] {
    std::vector<pk::LibraryIcon> icons;
    const char* texts[] = {"Apple", "Pear", "apple", "Fig"};
    for (int16_t i = 0; i < 4; ++i) {
      pk::LibraryIcon icon;
      icon.number = static_cast<int16_t>(7 + i);
      icon.type = i == 3 ? ND_CALC : ND_DISPLAY;
      icon.indexed_text = texts[i];
      icons.push_back(icon);
    }
    return pk::write_piece(pk::library_file(pk::Order::little, icons));
  }();
  return bytes;
}

// The memory files the libraries were opened from, freed once closed.
std::vector<FileSpecRoot*>& opened_files() {
  static std::vector<FileSpecRoot*> files;
  return files;
}

int16_t find_none(const FileSpecRoot*, FileSpecRoot**) { return 0; }

// Every library is the one file, whatever its references name.
int16_t open_library(int16_t slot, FileSpecRoot*) {
  const pk::Bytes& bytes = library_bytes();
  FileSpecRoot* file = store_fuzz::memory_file(bytes.data(), bytes.size());
  if (!file) return ERR_NO_MEMORY;
  opened_files().push_back(file);
  RecordOpenParams p{};
  p.kind_tag = VER_TAG_LIBRARY;
  p.callback = ver_header_callback;
  p.slot = slot;
  p.spec = file;
  if (int16_t rc = rm_open(p)) return rc;
  if (int16_t rc = nd_world_open(slot)) {
    nd_world_close_file(slot);
    nd_world_clear(slot);
    return rc;
  }
  return 0;
}

const ClibFileOpener kOpener = {.find = find_none, .open = open_library};

// The icon itself, or one of the piece's own library (taken as recorded),
// or a verified icon of an open library.
void check_resolved(NodeId id) {
  const int16_t world = nd_id_world(id);
  if (!id || world == kPiece) return;
  check(world >= CLIB_FIRST_SLOT && world <= CLIB_LAST_SLOT);
  check(nd_world_is_open(world) == 1);
  check(nd_id_node(id) > 0 && nd_id_node(id) < nd_node_count(world));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  store_fuzz::start();
  strl_init(0, 7);
  nd_worlds_init();
  clib_init();
  clib_lists_init();
  clib_set_file_opener(&kOpener);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  FuzzInput in{data, size};
  const uint8_t options = data[0];
  in.at = 1;
  const pk::Bytes links = in.counted(), names = in.counted(), list = in.counted();

  pk::Piece p;
  p.order = options & 2 ? pk::Order::big : pk::Order::little;
  p.node_count = 7 + kLinked;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  for (int16_t k = 1; k <= kLinked; ++k) {
    pk::Icon& icon = pk::add_icon(p, static_cast<int16_t>(6 + k), k == 4 ? ND_CALC : ND_DISPLAY, 1,
                                  static_cast<int16_t>(k < kLinked ? 7 + k : 0));
    pk::set_library_link(icon, k);
  }
  // The kit lays out the file-reference group from the stored lists as
  // given, and the root's text matching; the tables themselves are the
  // input's.
  pk::Libraries libs;
  libs.match_by_text = options & 1;
  libs.link_record = libs.link_names = libs.library_list = false;
  for (int16_t k = 1; k <= kLibraries; ++k) {
    pk::LibraryEntry e;
    e.files_bytes = in.counted();
    libs.entries.push_back(e);
  }
  pk::add_libraries(p, libs);
  const std::pair<int, const pk::Bytes*> tables[] = {
      {ND_HDR_LIB_LINKS, &links}, {ND_HDR_LINK_NAMES, &names}, {ND_HDR_LIB_LIST, &list}};
  const int16_t kinds[] = {pk::kind::link_record, pk::kind::stored, pk::kind::library_list};
  int16_t number = 200;
  for (size_t i = 0; i < 3; ++i) {
    if (tables[i].second->empty()) continue;
    p.extra.push_back({number, kinds[i], *tables[i].second, false});
    p.header_words.push_back({tables[i].first, static_cast<uint16_t>(number)});
    ++number;
  }
  const pk::Bytes file = pk::write_piece(p);

  FileSpecRoot* piece = store_fuzz::memory_file(file.data(), file.size());
  if (!piece) return 0;
  RecordOpenParams params{};
  params.kind_tag = VER_TAG_PIECE;
  params.callback = ver_header_callback;
  params.slot = kPiece;
  params.spec = piece;
  if (rm_open(params) == 0 && nd_world_open(kPiece) == 0) {
    clib_open_libraries(kPiece, 1, 0, 1);
    volatile int32_t sum = 0;
    char text[64];
    for (int16_t k = -1; k <= kLinked + 2; ++k) {
      const NodeId id = clib_lookup(kPiece, k);
      check_resolved(id);
      check(k >= 1 || id == 0);
      sum = sum + clib_link_name(kPiece, k, text, sizeof text);
    }
    for (int16_t n = 0; n <= 7 + kLinked; ++n) {
      check_resolved(clib_resolve_or_self(kPiece, n));
      check_resolved(clib_resolve(nd_make_id(kPiece, n)));
      check_resolved(clib_resolve_for_attr(kPiece, n, CLIB_PROPS_FIRST));
      sum = sum + static_cast<int32_t>(clib_content_record(nd_make_id(kPiece, n)));
    }
    for (int16_t i = 0; i <= 24; ++i) {
      if (const ClibEntry* e = clib_list_entry(i)) {
        check(e->world == 0 || e->world == kPiece || e->world == i + 1);
        sum = sum + clib_entry_display_name(i, text, sizeof text);
      }
    }
    (void)sum;
    clib_close_all();
    for (int16_t slot = CLIB_FIRST_SLOT; slot <= 25; ++slot) check(!nd_world_is_open(slot));
  }
  // A start that failed half-way may have merged libraries all the same.
  clib_close_all();
  nd_world_close_file(kPiece);
  nd_world_clear(kPiece);
  store_fuzz::finish(piece);
  for (FileSpecRoot* f : opened_files()) store_fuzz::finish(f);
  opened_files().clear();
  return 0;
}
