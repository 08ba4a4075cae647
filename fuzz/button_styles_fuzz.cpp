// A piece's stored button styles come from pieces of either platform, so
// every record of them may be any bytes. The first byte chooses: bit 0 a
// big-endian piece, bit 1 the root's default-style property (the style id
// in the next two bytes), bits 2-7 the draw flags. Then four parts, each a
// 16-bit length and that many bytes in the file's order: the styles' item
// group (record 101, named by world-header word 52), the button records'
// group (102, word 54), a parts record of state sounds (103) and the strip
// picture (100; empty: the kit's strip of four rows of 32 x 16).
//
// Each item of the two groups is converted alone in an exactly sized buffer,
// both ways: a refused item must be left as it was, an item converted both
// ways must give its bytes again, else the run aborts. Then the records go
// into a piece that opens from memory, so the record store converts and
// loads them as for a real piece, and every style the group names (and a
// few ids around the built-in ones and past the stored range) is locked,
// read, drawn in its eight states into a small memory context, hit tested
// and tracked.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/files/context.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/store/rm_file.h"
#include "core/store/swap.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "display/btn.h"
#include "display/btn_draw.h"
#include "display/color.h"
#include "display/font.h"
#include "display/pig_draw.h"
#include "display/pig_format.h"
#include "display/txtstyle.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/store_fuzz_common.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

constexpr int16_t kStrip = 100, kStyles = 101, kButtons = 102, kParts = 103;
constexpr int16_t kWorld = 1;
constexpr size_t kMostIds = 12;

using Input = FuzzInput;

// The items {tag, data} of a group in the file's order, as far as their
// headers stay inside it.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> items_of(const std::vector<uint8_t>& group,
                                                                bool big) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  size_t at = 0;
  while (at + 4 <= group.size()) {
    const uint8_t* p = group.data() + at;
    const uint16_t tag = big ? be16_get(p) : le16_get(p);
    const uint16_t length = big ? be16_get(p + 2) : le16_get(p + 2);
    if (tag == 0 || at + 4 + length > group.size()) break;
    out.emplace_back(tag, std::vector<uint8_t>(p + 4, p + 4 + length));
    at += 4 + length + (length & 1);
  }
  return out;
}

// One item converted alone: refused, it stays; converted, the other way
// gives it back.
void convert_style_item(uint16_t tag, const std::vector<uint8_t>& item, int16_t first) {
  std::vector<uint8_t> copy = item;
  const auto size = static_cast<int32_t>(copy.size());
  const int16_t second = first == SWAP_TO_NATIVE ? SWAP_TO_BIG_ENDIAN : SWAP_TO_NATIVE;
  if (btn_swap_style_record(tag, copy.data(), size, first) != 0) {
    if (copy != item) std::abort();
    return;
  }
  if (btn_swap_style_record(tag, copy.data(), size, second) == 0 && copy != item) std::abort();
}

// A button record's conversion reverses fields in place: twice is none.
void convert_button_item(uint16_t tag, const std::vector<uint8_t>& item) {
  std::vector<uint8_t> copy = item;
  const auto size = static_cast<int32_t>(copy.size());
  (void)btn_swap_button_record(tag, copy.data(), size);
  (void)btn_swap_button_record(tag, copy.data(), size);
  if (copy != item) std::abort();
}

void convert_items(const std::vector<uint8_t>& styles, const std::vector<uint8_t>& buttons,
                   bool big) {
  swap_set_active(1);
  for (const auto& [tag, item] : items_of(styles, big)) {
    convert_style_item(tag, item, SWAP_TO_NATIVE);
    convert_style_item(tag, item, SWAP_TO_BIG_ENDIAN);
  }
  for (const auto& [tag, item] : items_of(buttons, big)) convert_button_item(tag, item);
  swap_set_active(0);
}

const PieceContext kContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return 0; },
};

// What a reader does with a style: its queries and every state's parts.
void read_style(const ButtonStyle* s) {
  (void)btn_effective_kind(s);
  (void)btn_style_is_standard(s);
  (void)btn_style_is_custom(s);
  (void)btn_style_is_check_type(s);
  (void)btn_style_toggles(s);
  (void)btn_style_is_mac_button(s);
  (void)btn_style_is_w95_check(s);
  (void)btn_count_with_flag(s, BTN_GRAPHIC_OWN | BTN_LABEL_OWN);
  win::POINT origin{};
  btn_graphic_origin(s, &origin);
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    for (int16_t part = BTN_PART_GRAPHIC; part <= BTN_PART_SOUND; ++part) {
      (void)btn_state_has_part(s, state, part);
      (void)btn_state_part_linked(s, state, part);
      (void)btn_part_source(s, state, part);
    }
    ButtonParts parts;
    btn_get_state_parts(s, state, &parts, 0);
    btn_get_state_parts(s, state, &parts, 1);
  }
}

void quiet_player(ButtonRef, int16_t, const uint8_t* header, uint16_t header_length,
                  const uint8_t* data, int32_t length) {
  // Reads what it is handed, as a real player would.
  volatile uint8_t sum = 0;
  for (uint16_t i = 0; header && i < header_length; ++i)
    sum = static_cast<uint8_t>(sum + header[i]);
  for (int32_t i = 0; data && i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  (void)sum;
}

// Every use of the style of `id` in the open world.
void use_style(win::HDC dc, int16_t id, uint8_t draw_flags, bool modify) {
  const ButtonRef ref = btn_make_ref(id, kWorld);
  (void)btn_is_builtin(kWorld, id);
  (void)btn_style_exists(ref);
  if (ButtonStyle* s = btn_lock_style(kWorld, id)) {
    read_style(s);
    // Written back unchanged: the record store writes the record again.
    if (modify) (void)btn_set_short_if_changed(s->bytes + btn_style::width, btn_width(s));
    btn_unlock_style(kWorld, id, s, static_cast<int16_t>(modify));
  }
  const win::RECT rect{.left = 4, .top = 4, .right = 60, .bottom = 40};
  // The built-in styles are the player's own: drawn once, to keep runs quick.
  const bool builtin = id >= 0 && id < BTN_TABLE_SLOTS;
  for (int16_t state = 0; state < BTN_STATES; ++state) {
    if (!builtin || state == 0) btn_draw(dc, ref, "Go", state, &rect, draw_flags, nullptr);
    win::RECT bounds{};
    win::POINT origin{};
    (void)btn_get_state_bounds(kWorld, ref, state, &bounds, &origin);
    for (int16_t at : {0, 5, 9, 21, 47}) {
      const win::POINT p{.x = at, .y = static_cast<int16_t>(at / 2 + 3)};
      (void)btn_hit_test(p, &rect, state, ref);
    }
    btn_play_state_sound(ref, state);
  }
  btn_draw_window_state(dc, ref, "Go", 2, &rect, 0, 1, draw_flags, 0);
  win::RECT bounds{};
  win::POINT origin{};
  btn_get_bounds(&bounds, ref, "Go", &rect, &origin);
  uint16_t flags = BTN_TRACK_PRESSED | BTN_TRACK_SOUNDS;
  int16_t state = 0;
  (void)btn_track_mouse(&rect, {.x = 10, .y = 10}, &flags, &state, ref);
  (void)btn_track_mouse(&rect, {.x = 90, .y = 90}, &flags, &state, ref);
  flags = BTN_TRACK_ROLLOVER | BTN_TRACK_CHECKED;
  (void)btn_track_mouse(&rect, {.x = 10, .y = 10}, &flags, &state, ref);
}

void use_world(const std::vector<uint8_t>& styles, bool big, uint8_t draw_flags) {
  open_current_piece.world = kWorld;
  open_set_opened(1);
  btn_init_builtin_styles(kWorld, 1);
  ButtonRef fallback = 0;
  btn_get_default_style(kWorld, &fallback);
  win::HDC screen = win::GetDC(0);
  win::HDC dc = win::CreateCompatibleDC(screen);
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 64, 48);
  win::ReleaseDC(0, screen);
  win::HGDIOBJ before = win::SelectObject(dc, bitmap);
  // A built-in push button and glyph, an empty slot, ids past the stored
  // range; then the group's own.
  std::vector<int16_t> ids = {0, 15, 51, BTN_MAX_ID, -1};
  for (const auto& [tag, item] : items_of(styles, big)) {
    if (ids.size() >= kMostIds) break;
    ids.push_back(static_cast<int16_t>(tag));
  }
  bool modified = false;
  for (int16_t id : ids) {
    const bool modify = !modified && id >= 52;
    use_style(dc, id, draw_flags, modify);
    modified = modified || modify;
  }
  win::SelectObject(dc, before);
  win::DeleteObject(bitmap);
  win::DeleteDC(dc);
  open_set_opened(0);
  open_current_piece.world = 0;
}

void open_piece(const std::vector<uint8_t>& styles, const std::vector<uint8_t>& buttons,
                const std::vector<uint8_t>& parts, const std::vector<uint8_t>& strip, bool big,
                const uint8_t* default_id, uint8_t draw_flags) {
  pk::Piece piece;
  piece.order = big ? pk::Order::big : pk::Order::little;
  piece.node_count = 2;
  pk::add_icon(piece, 1, ND_MAP, 0, 0);
  if (default_id) {
    pk::Fields value(piece.order);
    value.w(static_cast<uint16_t>(default_id[0] | default_id[1] << 8)).w(0);
    piece.icons[0].props.emplace_back(pk::kDefaultButtonItem, value.bytes());
  }
  piece.extra.push_back({kStrip, pk::kind::picture,
                         strip.empty() ? pk::kit_button_strip(piece.order, 32, 16, 4) : strip,
                         false});
  if (!styles.empty()) {
    piece.extra.push_back({kStyles, pk::kind::button_styles, styles, false});
    piece.header_words.push_back({pk::kButtonStylesWord, kStyles});
  }
  if (!buttons.empty()) {
    piece.extra.push_back({kButtons, pk::kind::buttons, buttons, false});
    piece.header_words.push_back({pk::kButtonsWord, kButtons});
  }
  if (!parts.empty()) piece.extra.push_back({kParts, pk::kind::button_parts, parts, false});
  const pk::Bytes file = pk::write_piece(piece);
  FileSpecRoot* spec = store_fuzz::memory_file(file.data(), file.size());
  if (!spec) return;
  RecordOpenParams p{};
  p.kind_tag = VER_TAG_PIECE;
  p.callback = ver_header_callback;
  p.slot = kWorld;
  p.spec = spec;
  if (rm_open(p) == 0) {
    if (nd_world_open(kWorld) == 0) use_world(styles, big, draw_flags);
    nd_world_close_file(kWorld);
    nd_world_clear(kWorld);
  }
  cm_reset(cm_global);
  store_fuzz::finish(spec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  store_fuzz::start();
  static bool ready = [] {
    // Alerts about damaged styles end at once: the host has no input to play.
    static auto* host = new win::UserTestHost("", 64, 48, 8);
    (void)host;
    win::gdi_attach();
    pgn_player_resources_register();
    strl_init(0, 7);
    nd_worlds_init();
    cm_init();
    color_init();
    // No installed faces: labels are measured without asking the machine,
    // whose font library keeps memory to the end of the process.
    static const std::unique_ptr<win::FontCatalogue> no_faces = win::gdi_list_catalogue({});
    win::gdi_set_font_catalogue(no_faces.get());
    font_init();
    txtstyle_init();
    pig_init();
    pig_register_swap();
    txtstyle_register_swap();
    btn_register_swap();
    btn_init();
    btn_set_sound_player(quiet_player);
    piece_context_install(&kContext);
    return true;
  }();
  (void)ready;
  const bool big = (data[0] & 1) != 0;
  const bool with_default = (data[0] & 2) != 0;
  const auto draw_flags = static_cast<uint8_t>(data[0] >> 2);
  Input in{.data = data + 1, .size = size - 1};
  uint8_t default_id[2] = {0, 0};
  if (with_default) {
    for (uint8_t& b : default_id) {
      if (in.at < in.size) b = in.data[in.at++];
    }
  }
  const std::vector<uint8_t> styles = in.counted();
  const std::vector<uint8_t> buttons = in.counted();
  const std::vector<uint8_t> parts = in.counted();
  const std::vector<uint8_t> strip = in.counted();
  convert_items(styles, buttons, big);
  open_piece(styles, buttons, parts, strip, big, with_default ? default_id : nullptr, draw_flags);
  return 0;
}
