// Stored texts come from pieces and pictures of either platform, so every
// byte of one may be anything. The first byte chooses: bit 0 a record in the
// other platform's order; the next two bytes give a part of the text to
// store again. The rest is the record, in a buffer of exactly its size.
//
// The record is converted one way and back (which must give its bytes
// again unless its version is the older one, which the conversion
// upgrades), converted to this machine's order when it is big-endian, and
// its characters found; an editor read from it is laid out, stored whole
// (with its lines only when they are laid out) and read again (which must
// give its text), and a part of it is stored and read into it at its caret.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/store/swap.h"
#include "core/text/strl.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/txtstyle.h"
#include "resources/player_resources.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

// Styles that take every path of the layout: plain, superscript,
// subscript, tab stops, justified and centred paragraphs, larger text.
pk::StyleTable styles() {
  pk::StyleTable t;
  t.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
  t.records.fonts = {pk::win_font(12), pk::win_font(18)};
  const auto style = [](uint16_t number, uint32_t flags) {
    pk::StoredStyle s;
    s.number = number;
    s.flags = flags | TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE;
    s.font_name = 1;
    s.font_record = 1;
    return s;
  };
  pk::StoredStyle super = style(3, TXTSTYLE_SUPERSCRIPT);
  super.face = TXTSTYLE_SUPERSCRIPT;
  pk::StoredStyle sub = style(4, TXTSTYLE_SUBSCRIPT);
  sub.face = TXTSTYLE_SUBSCRIPT;
  pk::StoredStyle tabs = style(5, TXTSTYLE_TABS | TXTSTYLE_INDENT);
  tabs.tabs = {40, -90, 130};
  tabs.indent = -30;
  pk::StoredStyle justified = style(6, TXTSTYLE_ALIGNMENT);
  justified.alignment = TXTSTYLE_ALIGN_JUSTIFY;
  pk::StoredStyle centred = style(7, TXTSTYLE_ALIGNMENT);
  centred.alignment = TXTSTYLE_ALIGN_CENTER;
  pk::StoredStyle large = style(8, 0);
  large.font_record = 2;
  t.styles = {style(1, 0), style(2, 0), super, sub, tabs, justified, centred, large};
  return t;
}

// The conversion reads every size as its other direction does: one way and
// back gives the bytes again, but for an older header, which the
// conversion from the other order upgrades.
void check_round_trip(const std::vector<uint8_t>& stored, bool big) {
  if (stored.size() < ED_STORED_HEADER) return;
  const uint32_t version = big ? be32_get(stored.data()) : le32_get(stored.data());
  if (version == 9) return;
  std::vector<uint8_t> record = stored;
  const auto size = static_cast<int32_t>(record.size());
  ed_swap_packed(record.data(), size, big ? SWAP_TO_NATIVE : SWAP_TO_BIG_ENDIAN);
  ed_swap_packed(record.data(), size, big ? SWAP_TO_BIG_ENDIAN : SWAP_TO_NATIVE);
  if (record != stored) std::abort();
}

using Editor = std::unique_ptr<TextEdit, TextEditFree>;

Editor read(const uint8_t* record, int32_t size) { return Editor(ed_unpack(record, size, 1, 0)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 16)) return 0;
  static bool ready = [] {
    // The screen stays to the end of the process: the window layer's own
    // statics may be gone before a static host would be destroyed.
    new win::UserTestHost("", 64, 64, 8);
    win::gdi_attach();
    pgn_player_resources_register();
    strl_init(0, 7);
    // No installed faces: the styles' fonts are measured without asking
    // the machine, whose font library keeps memory to the end of the
    // process.
    static const std::unique_ptr<win::FontCatalogue> no_faces = win::gdi_list_catalogue({});
    win::gdi_set_font_catalogue(no_faces.get());
    font_init();
    txtstyle_init();
    const pk::Bytes table = pk::style_table(pk::Order::little, styles());
    (void)txtstyle_read(1, table.data(), static_cast<int32_t>(table.size()));
    return true;
  }();
  (void)ready;
  const bool big = (data[0] & 1) != 0;
  const int32_t part_start = data[1], part_end = data[1] + data[2];
  std::vector<uint8_t> record(data + 3, data + size);
  const auto bytes = static_cast<int32_t>(record.size());
  check_round_trip(record, big);
  if (big) ed_swap_packed(record.data(), bytes, SWAP_TO_NATIVE);
  {
    std::vector<uint8_t> copy = record;
    int32_t count = 0;
    const uint8_t* chars = ed_packed_end(copy.data(), bytes, &count);
    if (chars && (count < 0 || chars + count > copy.data() + bytes)) std::abort();
  }

  Editor ed = read(record.data(), bytes);
  if (!ed) return 0;
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  int32_t packed_size = 0;
  MemBlockOwner packed(ed_pack(ed.get(), 0, ED_MAX_TEXT, 0, &packed_size));
  if (!packed) return 0;
  // Lines stored are the whole table of a finished layout.
  const uint32_t lines_size = le32_get(packed.get() + 60);
  if (lines_size != 0 && (ed->layout_state != ED_LAYOUT_VALID ||
                          lines_size != uint32_t(ed->line_count + 1) * sizeof(TextLine)))
    std::abort();
  // What the editor writes it reads back, with the same characters.
  Editor again = read(packed.get(), packed_size);
  if (!again || again->text_length != ed->text_length) std::abort();
  ed_lock(ed.get());
  ed_lock(again.get());
  const bool same = std::memcmp(again->text_ptr, ed->text_ptr, ed->text_length) == 0;
  ed_unlock(again.get());
  ed_unlock(ed.get());
  if (!same) std::abort();
  ed_layout(again.get(), 0, nullptr, 0, 0, 0);

  MemBlockOwner part(ed_pack(ed.get(), part_start, part_end, 1, &packed_size));
  if (!part) return 0;
  ed_select(again.get(), part_start, part_start);
  TextEdit* into = again.get();
  (void)ed_unpack_into(part.get(), packed_size, &into, 1);
  ed_layout(again.get(), 0, nullptr, 0, 0, 0);
  return 0;
}
