/*
 * Chooses, fits and installs the logical palette the player draws with, and switches the system's
 * static colours between the system and the player. A palette starts as a LOGPALETTE block from
 * the piece's root node, a resource, a saved state or a caller's handle. color_fit_palette shapes
 * it to the display, color_checksum sums it, and color_install puts it in the shared state,
 * retiring the palette it replaces. color_init must run first, since fitting uses the display
 * facts it reads. Activation and deactivation both switch the system through color_realize_system.
 * The pal_ helpers read palettes and displays, and the pict_ ones wrap memory metafiles in blocks.
 */
#include "display/color.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mg.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/wnd.h"
#include "ext/services.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/sysinfo.h"
#include "win/kernel/trace.h"

namespace {

using win::PALETTEENTRY;
using Entries = std::vector<PALETTEENTRY>;

// A LOGPALETTE block's bytes are handed to the layer as its LOGPALETTE.
static_assert(std::endian::native == std::endian::little);

constexpr uint16_t kVersion = 0x300;
constexpr int32_t kHeader = 4;  // version and count
constexpr int32_t kEntry = 4;
constexpr int kMaxStatic = 20;
// System colours by version: 20 before 3.0, 19 in 3.x, 24 from 4.0 on.
constexpr int kSysColorsEarly = 20, kSysColors3 = 19, kSysColors4 = 24;
// The largest of the three counts, so the arrays indexed by system colour have room for whichever
// one color_init picks.
constexpr int kMaxSaved = kSysColors4;
// The most entries the layer makes a palette of.
constexpr int32_t kMaxEntries = 1024;
// A stored palette (root property 36, a saved state) holds at most this many.
constexpr int32_t kStoredMax = 256;
// A saved state: 0 and keep-static before its LOGPALETTE.
constexpr int32_t kStateHeader = 4;
// A finished metafile block: the mapping mode, the two caller words, the
// metafile handle.
constexpr int32_t kPictMapMode = 0, kPictWord1 = 2, kPictWord2 = 4, kPictMetafile = 6;
// The metafile handle is the block's last word, so the block is 6 + 2 = 8 bytes; a changed layout
// stops the build here.
static_assert(kPictMetafile + 2 == PICT_METAFILE_BLOCK);
// A palette resource: "RIFF", length, "PAL ", "data", length, LOGPALETTE.
constexpr int32_t kRiffHeader = 20;
constexpr uint32_t kWhite = 0xFFFFFF, kMagenta = 0xFF00FF;

constexpr int16_t kRootNode = 1;
static_assert(ND_FIELD_ROOT_FLAGS1 == 513 && ND_BIT_ROOT_NO_STATIC_COLORS == 0x520);

// The system colours that are white while the player holds the static
// colours (scroll bar, desktop, inactive caption, menu, window, caption
// text, inactive border, application workspace, highlight text, button
// face, button highlight); the others are black.
constexpr int kWhiteSysColors[] = {
    win::COLOR_SCROLLBAR,      win::COLOR_BACKGROUND,   win::COLOR_INACTIVECAPTION,
    win::COLOR_MENU,           win::COLOR_WINDOW,       win::COLOR_CAPTIONTEXT,
    win::COLOR_INACTIVEBORDER, win::COLOR_APPWORKSPACE, win::COLOR_HIGHLIGHTTEXT,
    win::COLOR_BTNFACE,        win::COLOR_BTNHIGHLIGHT};

// What the module keeps between calls. color_init replaces all of it but the hooks, so a field
// that must outlive a restart has to be carried over there by hand.
struct State {
  // The installed palette.
  win::HPALETTE palette = 0;
  // Stays 0 for a palette adopted by handle, because that path never reads its entries.
  uint32_t checksum = 0;
  bool is_default = false;
  // Also the fallback of color_set_palette when its flags name no choice.
  ColorStatic keep = COLOR_KEEP_STATIC;
  // Cleared on each install, so that the next activation applies the new palette's keep choice.
  bool switched = false;  // the system palette use was set for it
  bool active = false;    // the player is the active application
  bool guard = false;     // the system colours are being changed
  // Nested requests are counted; the palette is selected as a background one while this is above
  // 0.
  int16_t background_count = 0;
  // The default palette's fitted entries, kept from their first use.
  MemBlockOwner default_entries;
  // Checksum of the fitted entries, not of the LOGPALETTE as it was loaded.
  uint32_t default_checksum = 0;
  ColorOrigin default_origin = COLOR_ORIGIN_BUILT_IN;
  ColorStatic default_keep = COLOR_KEEP_STATIC;
  // Palettes replaced while a context still held them: deleted once none does.
  std::vector<win::HPALETTE> retired;
  // The display's facts.
  int16_t palette_size = 0;
  // Even and at most 20, or 0 on a display without a palette.
  int16_t static_count = 0;
  // The first half comes from the low end of the system palette and the second half from its high
  // end, so with 20 of them index 10 is system entry 246 of 256.
  PALETTEENTRY statics[kMaxStatic] = {};
  // Stays 0 on a display without a palette, where the system colours are neither saved nor
  // changed.
  int16_t saved_count = 0;
  win::COLORREF saved[kMaxSaved] = {};
  ColorHooks hooks{};
};

State state;

// --- Hooks ------------------------------------------------------------------------------

win::HWND presentation() {
  return state.hooks.presentation ? state.hooks.presentation() : wnd_main_window();
}

void rebuild_background() {
  if (state.hooks.rebuild_background) {
    state.hooks.rebuild_background();
  } else {
    dobj_rebuild_background_brush();
  }
}

void give_focus(win::HWND window) {
  if (state.hooks.give_focus) {
    state.hooks.give_focus(window);
  } else {
    wnd_set_focus(window);
  }
}

void notify_palette_changed() {
  if (state.hooks.notify_palette_changed) {
    state.hooks.notify_palette_changed();
  } else {
    plnotify_send(NOTIFY_PALETTE_CHANGED);
  }
}

void trace_palette(const std::string& text) { win::trace("palette", text); }

// --- LOGPALETTE blocks --------------------------------------------------------------------

int32_t lp_bytes(int32_t count) { return kHeader + kEntry * count; }
int32_t lp_count(const uint8_t* lp) { return le16_get(lp + 2); }

// A block that holds its whole LOGPALETTE.
bool lp_sound(MemBlockRef lp) {
  const int32_t size = mem_size_from(lp);
  // The size is tested first because the count can only be read once the header is there. The cap
  // on the count comes before lp_bytes is trusted to describe the block.
  return size >= kHeader && lp_count(lp) <= kMaxEntries && size >= lp_bytes(lp_count(lp));
}

Entries lp_entries(const uint8_t* lp) {
  Entries out(static_cast<size_t>(lp_count(lp)));
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* e = lp + kHeader + kEntry * i;
    out[i] = PALETTEENTRY{.peRed = e[0], .peGreen = e[1], .peBlue = e[2], .peFlags = e[3]};
  }
  return out;
}

void lp_write(uint8_t* lp, const Entries& entries) {
  le16_put(lp, kVersion);
  le16_put(lp + 2, static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = lp + kHeader + kEntry * i;
    e[0] = entries[i].peRed;
    e[1] = entries[i].peGreen;
    e[2] = entries[i].peBlue;
    e[3] = entries[i].peFlags;
  }
}

// The entries put back into the block, which grows in place when needed.
bool lp_store(MemBlockRef lp, const Entries& entries) {
  const int32_t bytes = lp_bytes(static_cast<int32_t>(entries.size()));
  // The block must grow by its full size, not by the LOGPALETTE's alone: one that starts 4 bytes
  // in and needs 1028 asks for 1032. The resize is in place because callers go on using the
  // pointer they passed.
  const int32_t offset = mem_size(lp) - mem_size_from(lp);  // of a LOGPALETTE inside a block
  if (mem_size_from(lp) < bytes && !mem_resize_in_place(lp, offset + bytes, MEM_ZEROINIT))
    return false;
  lp_write(lp, entries);
  return true;
}

win::HPALETTE lp_create(MemBlockRef lp) {
  if (!lp_sound(lp)) return 0;
  return win::CreatePalette(reinterpret_cast<const win::LOGPALETTE*>(lp));
}

bool same_rgb(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

// The sum of the channel differences, from 0 to 765; flags do not count.
int distance(const PALETTEENTRY& a, const PALETTEENTRY& b) {
  return std::abs(a.peRed - b.peRed) + std::abs(a.peGreen - b.peGreen) +
         std::abs(a.peBlue - b.peBlue);
}

// Every entry has a pair with every reserved colour, so one walk over the
// pairs takes as many as asked or all there are: a second would find none.
int16_t reduce(Entries& entries, const PALETTEENTRY* reserved, int reserved_count, int remove) {
  if (remove <= 0 || reserved_count <= 0 || entries.empty()) return 0;
  struct Pair {
    int distance;
    size_t entry;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < entries.size(); ++i)
    for (int j = 0; j < reserved_count; ++j)
      pairs.push_back({distance(entries[i], reserved[j]), i});
  // A stable sort settles equal distances in favour of the lower entry index, so the same palette
  // is always reduced the same way.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
  std::vector<bool> taken(entries.size());
  std::vector<size_t> chosen;
  for (const Pair& p : pairs) {
    if (static_cast<int>(chosen.size()) == remove) break;
    // An entry appears once for each reserved colour; only its nearest pair, which comes first,
    // may count towards the total.
    if (taken[p.entry]) continue;
    taken[p.entry] = true;
    chosen.push_back(p.entry);
  }
  // Erasing from the highest index down keeps the remaining chosen indices valid.
  std::sort(chosen.rbegin(), chosen.rend());
  for (size_t i : chosen) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  return static_cast<int16_t>(chosen.size());
}

// The reserved colours for r reserved entries: the first r/2 static colours
// and the last r/2.
Entries reserved_colors(int r) {
  const int half = r / 2;
  Entries out;
  for (int i = 0; i < half; ++i) out.push_back(state.statics[i]);
  for (int i = 0; i < half; ++i) out.push_back(state.statics[state.static_count - half + i]);
  return out;
}

// --- Default palettes -------------------------------------------------------------------

int16_t current_world() {
  const int16_t world = piece_context_world();
  return world && nd_world_is_open(world) ? world : 0;
}

bool root_valid() {
  const int16_t world = current_world();
  return world && nd_is_valid(nd_make_id(world, kRootNode));
}

// Whether the root icon gives up the static colours.
bool piece_gives_up_statics() {
  return root_valid() && nd_get_attr(current_world(), kRootNode, ND_FIELD_ROOT_FLAGS1,
                                     ND_BIT_ROOT_NO_STATIC_COLORS) != 0;
}

// Keep-static as the piece asks for it: 0 when the root icon gives up the
// static colours.
ColorStatic piece_keep() {
  return piece_gives_up_statics() ? COLOR_TAKE_STATIC : COLOR_KEEP_STATIC;
}

// A copy of root property 36; null when absent, and when its count is more
// than 256 or runs past the item (reported as damage).
MemBlockRef piece_logpalette(int16_t world) {
  MemBlockRef group = nd_group(world, kRootNode);
  if (!group || !mg_find(group, COLOR_PROP_PALETTE)) return nullptr;
  const int32_t length = mg_item_length(group, COLOR_PROP_PALETTE);
  const char* refused = nullptr;
  if (length < kHeader) {
    refused = "the palette has no room for its count";
  } else {
    MemBlockOwner copy(nd_group_get_hand(world, kRootNode, COLOR_PROP_PALETTE));
    if (!copy) return nullptr;
    // The count is read from the copy, but it is checked against the item's length: 256 entries
    // need an item of at least 1028 bytes.
    const int32_t count = lp_count(copy.get());
    if (count > kStoredMax) {
      refused = "the palette has more than 256 entries";
    } else if (lp_bytes(count) > length) {
      refused = "the palette's count runs past its item";
    } else {
      return copy.release();
    }
  }
  nd_property_damage(world, kRootNode, COLOR_PROP_PALETTE, ERR_FILE_DAMAGED, refused);
  return nullptr;
}

// A copy of the LOGPALETTE of the player's palette resource.
MemBlockRef resource_logpalette(uint16_t id) {
  const win::HRSRC found = win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(id),
                                             win::MAKEINTRESOURCE(win::RT_PALETTE));
  if (!found) return nullptr;
  const int64_t size = win::SizeofResource(win::kProgramInstance, found);
  const win::HGLOBAL loaded = win::LoadResource(win::kProgramInstance, found);
  const auto* bytes = static_cast<const uint8_t*>(win::LockResource(loaded));
  MemBlockRef copy = nullptr;
  // The signature test covers bytes 0 to 3 and 8 to 15; the two length fields are skipped, and the
  // resource's own size bounds the count instead. A full 256-entry palette needs 20 + 1028 = 1048
  // bytes.
  if (bytes && size >= kRiffHeader + kHeader && std::memcmp(bytes, "RIFF", 4) == 0 &&
      std::memcmp(bytes + 8, "PAL data", 8) == 0) {
    const int32_t count = lp_count(bytes + kRiffHeader);
    if (kRiffHeader + lp_bytes(count) <= size)
      copy = mem_dup_bytes(bytes + kRiffHeader, lp_bytes(count));
  }
  if (bytes) win::UnlockResource(loaded);
  if (loaded) win::FreeResource(loaded);
  return copy;
}

// The default palette's unfitted LOGPALETTE: the piece's own on a display of
// 8 bits or more, else the built-in one for the display's depth.
MemBlockRef default_logpalette(ColorOrigin* origin) {
  // Only a display of 8 bits or more looks at the piece's palette. If that is absent or refused,
  // the built-in one is used and the origin says so.
  const int16_t depth = pal_screen_depth();
  if (depth > 7 && root_valid()) {
    if (MemBlockRef lp = piece_logpalette(current_world())) {
      *origin = COLOR_ORIGIN_PIECE;
      return lp;
    }
  }
  *origin = COLOR_ORIGIN_BUILT_IN;
  return resource_logpalette(depth < 8 ? COLOR_RES_PALETTE_16 : COLOR_RES_PALETTE_256);
}

// color_build_palette, also saying where a default came from.
uint32_t build(MemBlockRef logpalette, ColorStatic keep, win::HPALETTE* out, ColorOrigin* origin) {
  MemBlockOwner own;
  *origin = COLOR_ORIGIN_GIVEN;
  if (!logpalette) {
    own.reset(logpalette = default_logpalette(origin));
    if (!own) return 0;
  }
  uint32_t sum = 0;
  if (color_fit_palette(logpalette, keep, COLOR_FIT_REDUCE)) {
    sum = color_checksum(logpalette);
    // A null out asks for the checksum alone. When a palette is wanted but cannot be made, the sum
    // is cleared so that callers need only test the result.
    if (out && !(*out = lp_create(logpalette))) sum = 0;
  }
  return sum;
}

// --- Installing and switching -------------------------------------------------------------

// A palette that no context holds is gone at once; another waits.
void retire(win::HPALETTE palette) {
  // DeleteObject fails while a palette is selected into a device context, and that failure is what
  // puts it on the waiting list.
  if (palette && !win::DeleteObject(palette)) state.retired.push_back(palette);
}

void sweep_retired() {
  // Drops a handle when it is deleted now, or when GetObject no longer knows it, so dead handles
  // do not pile up.
  std::erase_if(state.retired, [](win::HPALETTE p) {
    return win::DeleteObject(p) || win::GetObject(p, 0, nullptr) == 0;
  });
}

win::BOOL as_background() { return state.background_count != 0 ? win::TRUE : win::FALSE; }

// Taking the static colours leaves only black and white to count on, so each system colour becomes
// one of the two; keeping them puts back the values saved by color_init.
void set_system_colors(ColorStatic keep) {
  const int n = state.saved_count;
  int indices[kMaxSaved];
  win::COLORREF colors[kMaxSaved];
  for (int i = 0; i < n; ++i) {
    indices[i] = i;
    const bool white = std::find(std::begin(kWhiteSysColors), std::end(kWhiteSysColors), i) !=
                       std::end(kWhiteSysColors);
    colors[i] = keep ? state.saved[i] : white ? kWhite : 0;
  }
  if (win::trace_on("palette")) trace_palette(keep ? "syscolors restored" : "syscolors taken");
  win::SetSysColors(n, indices, colors);
}

}  // namespace

// Copies the hooks, so the caller's structure need not live on. Null clears them all, and each
// unset hook falls back to the player's own routine.
void color_set_hooks(const ColorHooks* given) { state.hooks = given ? *given : ColorHooks{}; }

// --- Colours ---------------------------------------------------------------------------

uint32_t color_background() {
  // Falls through in order: white without an open piece, the system's window colour when the root
  // asks for system colours, the root's own colour, then white. The mask keeps the 24 colour bits
  // of the stored value.
  const int16_t world = piece_context_piece_open() ? current_world() : 0;
  if (!world) return kWhite;
  if (nd_get_attr(world, kRootNode, ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_SYSTEM_COLORS))
    return win::GetSysColor(win::COLOR_WINDOW);
  int32_t value = 0;
  if (nd_group_get_long(nd_make_id(world, kRootNode), COLOR_PROP_BACKGROUND, &value))
    return static_cast<uint32_t>(value) & 0xFFFFFF;
  return kWhite;
}

uint32_t color_overlay_key() {
  const int16_t world = piece_context_piece_open() ? current_world() : 0;
  int32_t value = 0;
  if (world && nd_group_get_long(nd_make_id(world, kRootNode), COLOR_PROP_OVERLAY_KEY, &value))
    return static_cast<uint32_t>(value) & 0xFFFFFF;
  return kMagenta;
}

// --- The presentation palette -------------------------------------------------------

int16_t color_init() {
  // Ends the earlier run first, while the state still knows its palette and whether the system was
  // switched; clearing the state before that would lose both.
  color_term();
  // The hooks are the higher module's: they outlast a new start.
  const ColorHooks hooks = state.hooks;
  state = State{};
  state.hooks = hooks;
  const win::HDC dc = win::GetDC(0);
  if (!dc) return 0;
  if (win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_PALETTE)
    state.palette_size =
        static_cast<int16_t>(std::clamp(win::GetDeviceCaps(dc, win::SIZEPALETTE), 0, kMaxEntries));
  // On a display without a palette these facts stay 0. color_init still succeeds, and fitting then
  // passes blocks through unchanged.
  if (state.palette_size > 0) {
    // An even number, so that both ends hold half of them.
    const int statics = std::clamp(win::GetDeviceCaps(dc, win::NUMCOLORS), 2, kMaxStatic) & ~1;
    state.static_count = static_cast<int16_t>(std::min<int>(statics, state.palette_size));
    const auto half = static_cast<win::UINT>(state.static_count / 2);
    win::GetSystemPaletteEntries(dc, 0, half, state.statics);
    // The second half sits at the top of the system palette: with 256 entries and 20 statics,
    // entries 246 to 255.
    win::GetSystemPaletteEntries(dc, static_cast<win::UINT>(state.palette_size) - half, half,
                                 state.statics + half);
    // GetVersion holds the major version in its low byte.
    const int major = win::GetVersion() & 0xFF;
    state.saved_count = static_cast<int16_t>(major < 3    ? kSysColorsEarly
                                             : major == 3 ? kSysColors3
                                                          : kSysColors4);
    for (int i = 0; i < state.saved_count; ++i) state.saved[i] = win::GetSysColor(i);
  }
  win::ReleaseDC(0, dc);
  return 1;
}

void color_term() {
  // The system's static colours and system colours never stay taken.
  if (state.switched) color_app_deactivated();
  // Comes after the switch back, which still selects and realizes this palette.
  retire(state.palette);
  state.palette = 0;
  sweep_retired();
  color_forget_default_palette();
}

win::HPALETTE color_get_palette() { return state.palette; }
uint32_t color_palette_checksum() { return state.checksum; }

void color_force_background(ColorBackground request) {
  if (request == COLOR_BACKGROUND_FORCE) {
    ++state.background_count;
  } else if (state.background_count > 0) {
    // An unbalanced release leaves the palette in the foreground.
    --state.background_count;
  }
}

int16_t color_background_count() { return state.background_count; }

void color_select_palette(win::HDC dc) {
  if (!dc || !state.palette) return;
  // Selecting first releases the palette the context held before. If that was a retired one, the
  // sweep that follows can delete it.
  if (!win::SelectPalette(dc, state.palette, as_background())) return;
  if (!state.retired.empty()) sweep_retired();
  win::RealizePalette(dc);
}

int16_t color_reset_palette() {
  win::HPALETTE made = 0;
  // This call also sets default_origin and default_keep, so the install below must come after it.
  const uint32_t sum = color_default_palette(&made);
  if (!sum) return 0;
  color_install(made, sum, state.default_origin, state.default_keep);
  return 1;
}

// Fits the default once and keeps the entries, but makes a new palette on every call, which then
// belongs to the caller. The cache does not notice a change of piece or of its root flags:
// color_forget_default_palette has to be called for a new default to be built.
uint32_t color_default_palette(win::HPALETTE* out) {
  if (out) *out = 0;
  if (!state.default_entries) {
    ColorOrigin origin = COLOR_ORIGIN_BUILT_IN;
    MemBlockOwner lp(default_logpalette(&origin));
    const ColorStatic keep = piece_keep();
    if (!lp || !color_fit_palette(lp.get(), keep, COLOR_FIT_REDUCE)) return 0;
    state.default_checksum = color_checksum(lp.get());
    state.default_entries = std::move(lp);
    state.default_origin = origin;
    state.default_keep = keep;
  }
  if (out && !(*out = lp_create(state.default_entries.get()))) return 0;
  return state.default_checksum;
}

void color_forget_default_palette() {
  state.default_entries.reset();
  state.default_checksum = 0;
}

// The flags are tried in order, so COLOR_FLAG_ALL_ENTRIES wins over COLOR_FLAG_KEEP_STATIC, and
// with none set the current choice stays. An adopted handle is installed as it is, unfitted and
// with checksum 0. Otherwise a fitted copy is made and installed, and the given palette is retired
// on success; if the build fails, it is left alone.
int16_t color_set_palette(win::HPALETTE palette, uint16_t, uint16_t flags, ColorAdopt adopt) {
  ColorStatic keep = state.keep;
  if (flags & COLOR_FLAG_ALL_ENTRIES) {
    keep = COLOR_TAKE_STATIC;
  } else if (flags & COLOR_FLAG_KEEP_STATIC) {
    keep = COLOR_KEEP_STATIC;
  } else if (flags & COLOR_FLAG_PIECE_ATTRIBUTE) {
    // The attribute's own value, the reverse of what the reset takes from it.
    keep = piece_gives_up_statics() ? COLOR_KEEP_STATIC : COLOR_TAKE_STATIC;
  }
  if (palette && adopt == COLOR_ADOPT_HANDLE) {
    color_install(palette, 0, COLOR_ORIGIN_GIVEN, keep);
    return 1;
  }
  win::HPALETTE made = 0;
  if (MemBlockOwner lp{palette ? pal_to_logpalette(palette) : nullptr}) {
    const uint32_t sum = color_build_palette(lp.get(), keep, &made);
    if (!sum) return 0;
    const win::HPALETTE old = state.palette;
    color_install(made, sum, COLOR_ORIGIN_GIVEN, keep);
    // When the caller passed the installed palette itself, color_install has already retired it;
    // doing so again would delete a handle twice or list it twice.
    if (palette != old) retire(palette);
    return 1;
  }
  // Reached with a null palette, or with one whose entries could not be read: a default is built
  // with the keep choice worked out above, not with the one cached for resets.
  ColorOrigin origin = COLOR_ORIGIN_BUILT_IN;
  const uint32_t sum = build(nullptr, keep, &made, &origin);
  if (!sum) return 0;
  color_install(made, sum, origin, keep);
  return 1;
}

MemBlockRef color_save_state(int32_t* size) {
  // A default palette is saved with a count of 0, which tells color_restore_state to build the
  // default again. Such a state is 4 + 4 = 8 bytes; one with 256 entries is 1032.
  const int32_t count = state.palette && !state.is_default
                            ? std::min<int32_t>(pal_entry_count(state.palette), kMaxEntries)
                            : 0;
  Entries entries(static_cast<size_t>(count));
  if (count)
    win::GetPaletteEntries(state.palette, 0, static_cast<win::UINT>(count), entries.data());
  const int32_t bytes = kStateHeader + lp_bytes(count);
  MemBlockRef block = mem_alloc(bytes, MEM_MOVABLE);
  if (size) *size = block ? bytes : 0;
  if (!block) return nullptr;
  le16_put(block, 0);
  le16_put(block + 2, static_cast<uint16_t>(state.keep));
  lp_write(block + kStateHeader, entries);
  return block;
}

// The first word must be 0 and the count must fit the size given. A block that fails a check, or
// whose palette cannot be built, ends in color_reset_palette, so the return value does not tell a
// restored state from a reset one.
int16_t color_restore_state(const uint8_t* block, int32_t size) {
  if (block && size >= kStateHeader + kHeader && le16_get(block) == 0) {
    const ColorStatic keep = le16_get(block + 2) ? COLOR_KEEP_STATIC : COLOR_TAKE_STATIC;
    const uint8_t* lp = block + kStateHeader;
    const int32_t count = lp_count(lp);
    // The block comes from the learner's records: its count is not trusted.
    if (count <= kStoredMax && kStateHeader + lp_bytes(count) <= size) {
      win::HPALETTE made = 0;
      ColorOrigin origin = COLOR_ORIGIN_GIVEN;
      uint32_t sum = 0;
      if (count == 0) {
        sum = build(nullptr, keep, &made, &origin);
      } else if (MemBlockOwner copy{mem_dup_bytes(lp, lp_bytes(count))}) {
        // A copy is built from because fitting writes to its block and may resize it, and the
        // caller's bytes are const.
        sum = build(copy.get(), keep, &made, &origin);
      }
      if (sum) {
        color_install(made, sum, origin, keep);
        return 1;
      }
    }
  }
  return color_reset_palette();
}

void color_query_new_palette() {
  // The switched flag makes repeated activations cheap: the system is switched once for each
  // installed palette. The player counts as active even with no piece open, so that a palette
  // installed later is applied at once.
  if (piece_context_piece_open() && state.palette && !state.switched) {
    color_realize_system(state.keep);
    state.switched = true;
  }
  state.active = true;
}

void color_app_deactivated() {
  if (state.switched) {
    // Hands the static colours back whatever the palette's own choice was; state.keep is
    // untouched, so the next activation can take them again.
    color_realize_system(COLOR_KEEP_STATIC);
    state.switched = false;
  }
  state.active = false;
}

void color_palette_changed(win::HWND window) {
  const win::HWND pres = presentation();
  // The presentation window caused this change itself. Realizing again in answer would set off
  // another change message, so the others are only notified.
  if (window && window == pres) {
    notify_palette_changed();
    return;
  }
  if (!state.palette) return;
  const win::HDC dc = win::GetDC(pres);
  if (!dc) return;
  if (const win::HPALETTE old = win::SelectPalette(dc, state.palette, as_background())) {
    // RealizePalette returns how many entries were mapped anew; with none, the background brush
    // still matches.
    if (win::RealizePalette(dc) > 0) rebuild_background();
    win::SelectPalette(dc, old, win::FALSE);
  }
  win::ReleaseDC(pres, dc);
}

void color_refocus_presentation() {
  const win::HWND pres = presentation();
  if (!pres || !win::IsWindow(pres)) return;
  const win::HWND focus = win::GetFocus();
  // Does nothing when no window of the player has the focus, so it does not pull the focus from
  // another application.
  if (focus && focus != pres) give_focus(pres);
}

// --- The steps ---------------------------------------------------------------------------

uint32_t color_build_palette(MemBlockRef logpalette, ColorStatic keep, win::HPALETTE* out) {
  ColorOrigin origin;
  return build(logpalette, keep, out, &origin);
}

// Lays the palette out at the display's full size with half the reserved colours at each end. With
// 256 entries and 20 statics kept, 236 places remain; 250 distinct colours lose 14 and fill 10 to
// 245. Returns 0 for an unsound block or one that cannot grow.
int16_t color_fit_palette(MemBlockRef logpalette, ColorStatic keep, ColorFitMode mode) {
  if (!lp_sound(logpalette)) return 0;
  const int size = state.palette_size;
  // Without a hardware palette there is nothing to fit: the block is accepted as it stands.
  if (size <= 0) return 1;
  // Even when the statics are given up, two entries stay reserved, the first and the last static
  // colour.
  const int r = keep ? state.static_count : 2;
  const int half = r / 2;
  const int room = size - r;
  const Entries reserved = reserved_colors(r);
  // Duplicates go (the later one), then the colours the reserved entries show.
  Entries colors;
  for (const PALETTEENTRY& e : lp_entries(logpalette)) {
    const auto same = [&e](const PALETTEENTRY& other) { return same_rgb(e, other); };
    if (std::none_of(colors.begin(), colors.end(), same) &&
        std::none_of(reserved.begin(), reserved.end(), same))
      colors.push_back(e);
  }
  int count = static_cast<int>(colors.size());
  if (mode == COLOR_FIT_REDUCE && count > room) {
    // At most r colours are removed this way. With 300 colours, 236 places and r = 20, 280 remain,
    // and the surplus is cut by the copy below.
    reduce(colors, reserved.data(), r, std::min(count - room, r));
    count = static_cast<int>(colors.size());
  }
  // In COLOR_FIT_WHEN_ROOM, colours that do not fit keep their positions from entry 0 on, and the
  // reserved colours then overwrite both ends.
  const bool shift = mode != COLOR_FIT_WHEN_ROOM || count <= room;
  Entries fitted(static_cast<size_t>(size));
  const int first = shift ? half : 0;
  // May reach into the top reserved places: 280 colours from entry 10 copy 246, and the last 10 of
  // those are overwritten next.
  const int moved = std::min(count, size - first);
  std::copy_n(colors.begin(), moved, fitted.begin() + first);
  for (int i = 0; i < half; ++i) {
    fitted[i] = reserved[i];
    fitted[size - half + i] = reserved[half + i];
  }
  // PC_NOCOLLAPSE gives each of these entries a system palette place of its own instead of
  // matching it to an equal colour already there. Unused places stay black and are marked too.
  for (int i = half; i < size - half; ++i) fitted[i].peFlags = win::PC_NOCOLLAPSE;
  return lp_store(logpalette, fitted) ? 1 : 0;
}

int16_t color_reduce_palette(MemBlockRef logpalette, const PALETTEENTRY* reserved,
                             int16_t reserved_count, int16_t remove) {
  if (!lp_sound(logpalette) || !reserved || reserved_count <= 0) return 0;
  Entries entries = lp_entries(logpalette);
  const int16_t removed = reduce(entries, reserved, reserved_count, remove);
  // The count in the header drops, but the block keeps its size, as the shorter list always fits.
  lp_write(logpalette, entries);
  return removed;
}

uint32_t color_checksum(const uint8_t* logpalette) {
  // Never past the block, whatever its count says.
  const int32_t size = logpalette ? mem_size_from(logpalette) : 0;
  if (size < kHeader) return 0;
  const int32_t bytes = lp_bytes(lp_count(logpalette));
  if (bytes > size) return 0;
  uint32_t h = 0;
  // Covers the version and count as well as the entries. The header of a 256-entry palette, bytes
  // 00 03 00 01, brings the sum to 0x00030001 before the first entry.
  for (int32_t i = 0; i < bytes; ++i) h = std::rotr(h, 8) ^ logpalette[i];
  return h;
}

// Takes over the palette: it is retired when another replaces it. Installing the same handle again
// only updates its facts.
void color_install(win::HPALETTE palette, uint32_t checksum, ColorOrigin origin, ColorStatic keep) {
  if (state.palette != palette) retire(state.palette);
  state.palette = palette;
  state.checksum = checksum;
  state.is_default = origin != COLOR_ORIGIN_GIVEN;
  state.keep = keep;
  state.switched = false;
  if (win::trace_on("palette")) {
    const char* from = origin == COLOR_ORIGIN_BUILT_IN ? "default"
                       : origin == COLOR_ORIGIN_PIECE  ? "piece"
                                                       : "handle";
    char line[64];
    std::snprintf(line, sizeof line, "install %s %08X static %d", from,
                  static_cast<unsigned>(checksum), keep ? 1 : 0);
    trace_palette(line);
  }
  // While the player is active no activation message is due, so the system is switched here.
  if (state.active) color_query_new_palette();
}

// The order matters: the focus goes to the presentation first, as the system palette use is meant
// to be changed by the window that has it; then the use is set, the palette realized, and the
// system colours changed last. Returns 1 only when a palette was selected.
int16_t color_realize_system(ColorStatic keep) {
  color_refocus_presentation();
  const win::HWND pres = presentation();
  const win::HDC dc = win::GetDC(pres);
  if (!dc) return 0;
  const win::HPALETTE old =
      state.palette ? win::SelectPalette(dc, state.palette, as_background()) : 0;
  bool changed = false, colors = false;
  if (state.palette_size > 0) {
    const win::UINT wanted = keep ? win::SYSPAL_STATIC : win::SYSPAL_NOSTATIC;
    if (wanted != win::GetSystemPaletteUse(dc)) {
      // The system colours change once: not again from the WM_SYSCOLORCHANGE
      // that changing them sends.
      colors = !state.guard;
      state.guard = true;
      if (win::trace_on("palette")) trace_palette(keep ? "use static" : "use nostatic");
      win::SetSystemPaletteUse(dc, wanted);
      // The palette's earlier mapping was made under the other static setting; without this,
      // RealizePalette could keep using it.
      if (state.palette) win::UnrealizeObject(state.palette);
      changed = true;
    }
  }
  if (old && win::RealizePalette(dc) > 0) rebuild_background();
  if (changed && colors) {
    set_system_colors(keep);
    state.guard = false;
  }
  if (old) win::SelectPalette(dc, old, win::FALSE);
  win::ReleaseDC(pres, dc);
  return old ? 1 : 0;
}

int16_t color_palette_size() { return state.palette_size; }
int16_t color_static_count() { return state.static_count; }

// --- Palette helpers ---------------------------------------------------------------------

int16_t pal_screen_depth() {
  const win::HDC dc = win::GetDC(0);
  if (!dc) return 0;
  // Both factors are needed: four planes of 1 bit make 4, and one plane of 8 bits makes 8.
  const int depth = win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL);
  win::ReleaseDC(0, dc);
  return static_cast<int16_t>(depth);
}

int16_t pal_entry_count(win::HPALETTE palette) {
  win::WORD count = 0;
  // For a palette, GetObject yields just its entry count as a WORD.
  if (!palette || win::GetObject(palette, sizeof count, &count) != sizeof count) return 0;
  return static_cast<int16_t>(count);
}

// The caller owns the block. A count of 0 is allowed, even without entries, and gives a header
// alone.
MemBlockRef pal_logpalette_new(const PALETTEENTRY* entries, int32_t count) {
  if (count < 0 || count > kMaxEntries || (count > 0 && !entries)) return nullptr;
  MemBlockRef lp = mem_alloc(lp_bytes(count), MEM_MOVABLE);
  if (lp) lp_write(lp, Entries(entries, entries + count));
  return lp;
}

MemBlockRef pal_to_logpalette(win::HPALETTE palette) {
  const int32_t count = pal_entry_count(palette);
  if (count <= 0 || count > kMaxEntries) return nullptr;
  Entries entries(static_cast<size_t>(count));
  if (win::GetPaletteEntries(palette, 0, static_cast<win::UINT>(count), entries.data()) !=
      static_cast<win::UINT>(count))
    return nullptr;
  return pal_logpalette_new(entries.data(), count);
}

win::HPALETTE pal_copy(win::HPALETTE palette) {
  const MemBlockOwner lp(pal_to_logpalette(palette));
  return lp_create(lp.get());
}

// Packs the entry as a COLORREF with red lowest: (255, 128, 0) gives 0x000080FF. A failure returns
// 0, which is also black.
uint32_t pal_entry_rgb(win::HPALETTE palette, int16_t index) {
  PALETTEENTRY e;
  if (!palette || index < 0 ||
      win::GetPaletteEntries(palette, static_cast<win::UINT>(index), 1, &e) != 1)
    return 0;
  return static_cast<uint32_t>(e.peRed) | static_cast<uint32_t>(e.peGreen) << 8 |
         static_cast<uint32_t>(e.peBlue) << 16;
}

// Returns -1 when there is no system palette to search, as on displays deeper than a palette
// serves. Among equally near entries the lowest index wins.
int16_t pal_nearest_system_index(uint32_t rgb) {
  const win::HDC dc = win::GetDC(0);
  if (!dc) return -1;
  int n = 0;
  if (win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_PALETTE) {
    n = win::GetDeviceCaps(dc, win::SIZEPALETTE);
  } else if (win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL) == 4) {
    n = 16;
  }
  Entries system(static_cast<size_t>(std::clamp(n, 0, kMaxEntries)));
  const win::UINT got = system.empty()
                            ? 0
                            : win::GetSystemPaletteEntries(
                                  dc, 0, static_cast<win::UINT>(system.size()), system.data());
  win::ReleaseDC(0, dc);
  const PALETTEENTRY wanted{.peRed = static_cast<uint8_t>(rgb),
                            .peGreen = static_cast<uint8_t>(rgb >> 8),
                            .peBlue = static_cast<uint8_t>(rgb >> 16)};
  int16_t best = -1;
  int best_distance = 0;
  for (win::UINT i = 0; i < got; ++i) {
    const int d = distance(system[i], wanted);
    if (best < 0 || d < best_distance) {
      best = static_cast<int16_t>(i);
      best_distance = d;
    }
  }
  return best;
}

// --- Memory metafiles ----------------------------------------------------------------------

win::HDC pict_begin_metafile(PictRecording* record, uint16_t word1, uint16_t word2) {
  record->word1 = word1;
  record->word2 = word2;
  record->dc = win::CreateMetaFile(nullptr);
  return record->dc;
}

MemBlockRef pict_end_metafile(PictRecording* record) {
  const win::HMETAFILE metafile = win::CloseMetaFile(record->dc);
  record->dc = 0;
  if (!metafile) return nullptr;
  MemBlockRef block = mem_alloc(PICT_METAFILE_BLOCK, MEM_MOVABLE);
  if (!block) {
    // No block will carry the handle, so the metafile has to be deleted here or it would leak.
    win::DeleteMetaFile(metafile);
    return nullptr;
  }
  le16_put(block + kPictMapMode, static_cast<uint16_t>(win::MM_TEXT));
  le16_put(block + kPictWord1, record->word1);
  le16_put(block + kPictWord2, record->word2);
  // Metafile handles fit the stored word.
  le16_put(block + kPictMetafile, static_cast<uint16_t>(metafile));
  return block;
}

// Takes ownership of the block and frees it along with the metafile. The block holds only the
// handle, so freeing it by itself would leave the metafile behind; a null block counts as done.
win::BOOL pict_free_metafile(MemBlockRef block) {
  const MemBlockOwner owned(block);
  if (!owned) return win::TRUE;
  return win::DeleteMetaFile(le16_get(owned.get() + kPictMetafile));
}
