// Text-style tables, their font blocks and the font map come from pieces of
// either platform, and FONTMAP.TXT from beside the piece, so every part may
// be any bytes. The first byte chooses: bit 0 a big-endian file, bit 1 the
// library slot (24, whose links are kept unchecked). Then a 16-bit length
// and that many bytes of style-table record (in the file's order), five
// items of the stored font map (1, 2, 3, 100, 101), each a 16-bit length
// and its bytes, and the rest is a font-map file.
//
// The table is converted to this machine's order and back (which must give
// its bytes again, else the run aborts) and read into its slot; the items
// are converted both ways; then both go into a piece that opens from
// memory, so the record store converts and loads them as for a real piece,
// and the styles are read, combined and compared; the font-map file is
// tokenized and parsed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/swap.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "display/fontmap.h"
#include "display/txtstyle.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/store_fuzz_common.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"

namespace {

constexpr uint16_t kItemTags[] = {FONTMAP_ITEM_COUNTS, FONTMAP_ITEM_POOL, FONTMAP_ITEM_INDEX,
                                  FONTMAP_ITEM_MAC_TO_WIN, FONTMAP_ITEM_WIN_TO_MAC};

using Input = FuzzInput;

// What a reader does with a table: every accessor of every style, a new
// style combined from the others, compared and looked up, then freed.
void use_styles(int16_t file) {
  const int32_t count = txtstyle_count(file);
  for (int32_t i = 1; i <= count && i <= 64; ++i) {
    const auto s = static_cast<int16_t>(i);
    (void)txtstyle_flags(s, file);
    int16_t tabs = 0;
    const int16_t* stops = txtstyle_tabs(s, file, &tabs);
    for (int16_t t = 0; stops && t < tabs; ++t) (void)stops[t];
    char name[32];
    txtstyle_font_name(s, file, name, sizeof name);
    (void)txtstyle_map_chars(s, file, 0);
    (void)txtstyle_ascent(0, s, file, FONT_METRICS_BY_FLAGS);
    CursorRef cursor;
    txtstyle_get_cursor(&cursor, s, file);
    (void)txtstyle_compare(s, file, 1, file);
    (void)txtstyle_find_equal(s, file);
  }
  const int16_t made = txtstyle_new_temp(TXTSTYLE_OWNER_PENDING, file);
  for (int32_t i = 1; i <= count && i <= 64; ++i) {
    txtstyle_apply(static_cast<int16_t>(i), made, file);
  }
  txtstyle_clear(made, file, 0xFFFF, 0xFFFF);
  txtstyle_release(made, file);
  txtstyle_free(file);
}

// Converting a table one way and back gives its bytes again, whatever they
// are: a conversion reads every count and bound as the other one does, and
// one that stops at a fault stops there both ways.
void check_round_trip(const std::vector<uint8_t>& stored, int16_t first) {
  std::vector<uint8_t> table = stored;
  const auto size = static_cast<int32_t>(table.size());
  (void)txtstyle_swap_table(table.data(), size, first);
  (void)txtstyle_swap_table(table.data(), size,
                            first == SWAP_TO_NATIVE ? SWAP_TO_BIG_ENDIAN : SWAP_TO_NATIVE);
  if (table != stored) std::abort();
}

// The table converted in both directions and back, and read in this
// machine's order.
void read_table(const std::vector<uint8_t>& stored, bool big, int16_t file) {
  std::vector<uint8_t> table = stored;
  const auto size = static_cast<int32_t>(table.size());
  if (big) (void)txtstyle_swap_table(table.data(), size, SWAP_TO_NATIVE);
  if (txtstyle_read(file, table.data(), size) == 0) use_styles(file);
  check_round_trip(stored, SWAP_TO_NATIVE);
  check_round_trip(stored, SWAP_TO_BIG_ENDIAN);
}

// A piece of one root icon carrying the table and the map, opened from
// memory as world 1 and started, which loads both.
void open_piece(const std::vector<uint8_t>& table,
                const std::vector<std::pair<uint16_t, pk::Bytes>>& items, bool big) {
  pk::Piece piece;
  piece.order = big ? pk::Order::big : pk::Order::little;
  piece.node_count = 2;
  pk::add_icon(piece, 1, ND_MAP, 0, 0);
  piece.text_styles = table;
  piece.no_text_styles = table.empty();
  piece.font_map = items;
  const pk::Bytes file = pk::write_piece(piece);
  FileSpecRoot* spec = store_fuzz::memory_file(file.data(), file.size());
  if (!spec) return;
  RecordOpenParams p{};
  p.kind_tag = VER_TAG_PIECE;
  p.callback = ver_header_callback;
  p.slot = 1;
  p.spec = spec;
  if (rm_open(p) == 0) {
    fontmap_reset();
    if (nd_world_open(1) == 0) use_styles(1);
    nd_world_close_file(1);
    nd_world_clear(1);
  }
  cm_reset(cm_global);
  store_fuzz::finish(spec);
}

// The font-map file: its tokens one by one, then parsed into the map.
void read_font_map_file(const std::vector<uint8_t>& text) {
  for (int pass = 0; pass < 2; ++pass) {
    FileSpecRoot* spec = store_fuzz::memory_file(text.data(), text.size());
    if (!spec) return;
    const FileHandle handle = fs_open(spec, FS_OPEN_READ);
    if (handle) {
      FontTokenizer tokenizer;
      if (fonttok_open(&tokenizer, handle) == 0) {
        if (pass == 0) {
          for (int i = 0; i < 4096; ++i) {
            const int16_t token = fonttok_next(&tokenizer);
            if (token == FONTTOK_END_OF_FILE || token == FONTTOK_READ_ERROR) break;
          }
        } else {
          (void)fontmap_parse(&tokenizer);
        }
      }
      fonttok_close(&tokenizer);
      fs_close(handle);
    }
    store_fuzz::finish(spec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  store_fuzz::start();
  static bool ready = [] {
    pgn_player_resources_register();
    strl_init(0, 7);
    nd_worlds_init();
    cm_init();
    fontmap_init();
    txtstyle_init();
    fontmap_register_swap();
    txtstyle_register_swap();
    // No installed faces: the fonts of the styles are looked for and
    // measured without asking the machine, whose font library keeps memory
    // to the end of the process.
    static const std::unique_ptr<win::FontCatalogue> no_faces = win::gdi_list_catalogue({});
    win::gdi_set_font_catalogue(no_faces.get());
    return true;
  }();
  (void)ready;
  const bool big = (data[0] & 1) != 0;
  const int16_t file = (data[0] & 2) ? TXTSTYLE_FIRST_UNCHECKED_SLOT : 1;
  Input in{.data = data + 1, .size = size - 1};
  const std::vector<uint8_t> table = in.counted();
  std::vector<std::pair<uint16_t, pk::Bytes>> items;
  for (uint16_t tag : kItemTags) {
    pk::Bytes item = in.counted();
    if (item.empty()) continue;
    for (int16_t direction : {SWAP_TO_NATIVE, SWAP_TO_BIG_ENDIAN}) {
      pk::Bytes copy = item;
      (void)fontmap_swap_item(tag, copy.data(), static_cast<int32_t>(copy.size()), direction);
    }
    items.emplace_back(tag, std::move(item));
  }
  const std::vector<uint8_t> text = in.rest();

  // Each input starts from an empty map: a parsed file adds to the one before.
  fontmap_init();
  read_table(table, big, file);
  open_piece(table, items, big);
  read_font_map_file(text);
  return 0;
}
