// Colour and palettes on the headless screen: the display's facts, the
// built-in palettes, the checksum, fitting around the static colours, the
// flags of an installed palette, saving and restoring it, taking and giving
// back the static colours and the system colours, the palette messages, the
// piece's colours and palette (a damaged one too), the helpers and memory
// metafiles.
#include "display/color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "resources/player_resources.h"
#include "tests/core/piece_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/piecekit.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::traced;
using win::PALETTEENTRY;
using Entries = std::vector<PALETTEENTRY>;

// The static colours of the headless screen, both ends of its palette.
constexpr uint32_t kStatics[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                   0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                   0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                   0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Checksums of fitted palettes, worked out apart from the player from the
// palettes' description.
constexpr uint32_t kBuiltIn256Keep = 0x0E354201;  // resource 256, keep-static
constexpr uint32_t kBuiltIn256Take = 0x00030001;  // resource 256, all but black and white
constexpr uint32_t kKit16Keep = 0x5B710601;       // the kit's 16 greys
constexpr uint32_t kKit256Keep = 0xA48EF901;      // the kit's 256 colours
constexpr uint32_t kKit256Take = 0xFEFCFE01;

// Splits 0xRRGGBB into bytes, the casts cutting off the higher bits: 0x405060 gives red 0x40,
// green 0x50, blue 0x60. Windows colour values hold red in the low byte instead, so the two forms
// must not be mixed.
PALETTEENTRY rgb(uint32_t rrggbb, uint8_t flags = 0) {
  return PALETTEENTRY{.peRed = static_cast<uint8_t>(rrggbb >> 16),
                      .peGreen = static_cast<uint8_t>(rrggbb >> 8),
                      .peBlue = static_cast<uint8_t>(rrggbb),
                      .peFlags = flags};
}
// Undoes rgb() but drops the flags, so a comparison made through it says nothing about peFlags;
// the tests check those apart.
uint32_t rrggbb(const PALETTEENTRY& e) {
  return static_cast<uint32_t>(e.peRed) << 16 | e.peGreen << 8 | e.peBlue;
}

// Lays out a logical palette byte by byte: version 0x300, the count, then four bytes an entry. The
// block is asked for with no spare room (8 bytes for one colour), which the checksum test needs
// when it sets a count past the end. The caller frees it with mem_free.
MemBlockRef block_of(const Entries& entries) {
  MemBlockRef lp = mem_alloc(static_cast<int32_t>(4 + 4 * entries.size()), MEM_MOVABLE);
  le16_put(lp, 0x300);
  le16_put(lp + 2, static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = lp + 4 + 4 * i;
    e[0] = entries[i].peRed;
    e[1] = entries[i].peGreen;
    e[2] = entries[i].peBlue;
    e[3] = entries[i].peFlags;
  }
  return lp;
}

// Reads as many entries as the block's own count says, without a check against the block's size,
// so the count must be true. The plain copy relies on PALETTEENTRY being red, green, blue and
// flags in four bytes, the order block_of writes.
Entries entries_of(const uint8_t* lp) {
  Entries out(le16_get(lp + 2));
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], lp + 4 + 4 * i, 4);
  return out;
}

// CreatePalette copies the entries, so the block can go at once. The caller owns the handle until
// it passes it to color_set_palette, which takes it over.
win::HPALETTE palette_of(const Entries& entries) {
  MemBlockRef lp = block_of(entries);
  win::HPALETTE p = win::CreatePalette(reinterpret_cast<const win::LOGPALETTE*>(lp));
  mem_free(lp);
  return p;
}

// The kit's first n-colour palette with the flags left at 0, as a plain application palette would
// have them.
Entries kit_entries(int n) {
  Entries out;
  for (const pk::PaletteColor& c : pk::kit_palette(n))
    out.push_back(PALETTEENTRY{.peRed = c.r, .peGreen = c.g, .peBlue = c.b});
  return out;
}

// The keep-static word of a saved state: what the installed palette holds.
int16_t installed_keep() {
  int32_t size = 0;
  MemBlockRef block = color_save_state(&size);
  // A saved state is a first word, the keep-static word at byte 2, then a logical palette from
  // byte 4, whose entries begin at byte 8.
  const int16_t keep = static_cast<int16_t>(le16_get(block + 2));
  mem_free(block);
  return keep;
}

// What the module asked of its hooks, and what the presentation window saw.
struct Seen {
  int rebuilds = 0;
  int notices = 0;
  int syscolor_changes = 0;
  // The hook records the window here and does not move the focus, so a test sees the request and
  // not its effect.
  std::vector<win::HWND> focus_given;
  // Set on WM_SYSCOLORCHANGE: switch the use again from inside.
  bool switch_inside = false;
};
// The hooks and the window procedure capture nothing, so they report through these two globals.
// ColorTest::start and the other fixtures reset the counts before a test looks at them.
Seen seen;
win::HWND pres_window = 0;

// Stands in for the player's presentation window: it hands palette changes to the module, with the
// window that caused them in wParam, and counts the system colour changes.
win::LRESULT pres_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_PALETTECHANGED) {
    color_palette_changed(static_cast<win::HWND>(wp));
    return 0;
  }
  if (message == win::WM_SYSCOLORCHANGE) {
    ++seen.syscolor_changes;
    // Asks for the opposite of the present use. The flag stays set, so a second message sent from
    // in here would be counted too; that is how the test tells one change from two.
    if (seen.switch_inside) {
      const win::HDC dc = win::GetDC(hwnd);
      const bool statics = win::GetSystemPaletteUse(dc) == win::SYSPAL_STATIC;
      win::ReleaseDC(hwnd, dc);
      color_realize_system(statics ? COLOR_TAKE_STATIC : COLOR_KEEP_STATIC);
    }
    return 0;
  }
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// Leaves everything to the default handling, so that a window of this class can take the focus or
// realise a palette without adding to the counts in seen.
win::LRESULT other_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// The presentation hook reads pres_window when it is called, so it follows a stop() and start() to
// the new window, and gives 0 in the piece tests, which make no window.
const ColorHooks kHooks = {
    .presentation = [] { return pres_window; },
    .rebuild_background = [] { ++seen.rebuilds; },
    .give_focus = [](win::HWND w) { seen.focus_given.push_back(w); },
    .notify_palette_changed = [] { ++seen.notices; },
};

// A headless screen of the given depth with a presentation window, the
// player's resources and the palette module started with test hooks.
class ColorTest : public ::testing::Test {
 protected:
  // Eight bits a pixel gives a screen with a hardware palette, which most of these tests need;
  // those about a screen without one stop it and start again with 32.
  void SetUp() override { start(8); }
  void TearDown() override { stop(); }

  // The order matters: the host must exist before GDI attaches to it, the classes before the
  // window, and the hooks must be set before color_init so that the module finds the presentation
  // from the start.
  void start(int bits) {
    host = std::make_unique<win::UserTestHost>("", 640, 480, bits);
    win::gdi_attach();
    pgn_player_resources_register();
    win::WNDCLASS wc;
    wc.lpfnWndProc = pres_proc;
    wc.lpszClassName = "ColorPres";
    win::RegisterClass(&wc);
    wc.lpfnWndProc = other_proc;
    wc.lpszClassName = "ColorOther";
    win::RegisterClass(&wc);
    pres_window = win::CreateWindowEx(0, "ColorPres", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0,
                                      200, 150, 0, 0, 0, nullptr);
    ASSERT_NE(pres_window, 0u);
    // Cleared after the window is made, so that messages sent while creating it do not count.
    seen = Seen{};
    color_set_hooks(&kHooks);
    ASSERT_EQ(color_init(), 1);
  }
  // Undoes start() from the last step back: the module ends while its hooks, window and GDI still
  // exist. TearDown calls this as well, so a test that stops the screen itself must start another.
  void stop() {
    color_term();
    color_set_hooks(nullptr);
    win::DestroyWindow(pres_window);
    pres_window = 0;
    win::gdi_detach();
    host.reset();
  }

  // Owned by the fixture; reset() in stop() ends the screen, and start() puts a new one here.
  std::unique_ptr<win::UserTestHost> host;
};

// With 8 bits the palette has 256 entries, 20 of them static; with 32 bits there is no palette, so
// both counts are 0 while the depth is still reported.
TEST_F(ColorTest, TheDisplaysFactsByDepth) {
  EXPECT_EQ(color_palette_size(), 256);
  EXPECT_EQ(color_static_count(), 20);
  EXPECT_EQ(pal_screen_depth(), 8);
  stop();
  start(32);
  EXPECT_EQ(color_palette_size(), 0);
  EXPECT_EQ(color_static_count(), 0);
  EXPECT_EQ(pal_screen_depth(), 32);
}

// Checks the whole container as well as chosen colours, since the palette inside is found by its
// fixed offset, not by walking the chunks.
TEST_F(ColorTest, TheBuiltInPalettesAreRiffFilesOfTheDescribedColours) {
  struct Case {
    uint16_t id;
    std::vector<std::pair<int, uint32_t>> entries;  // index, 0xRRGGBB
  } cases[] = {
      {COLOR_RES_PALETTE_16,
       {{0, 0xFFFFFF},
        {1, 0x00FFFF},
        {2, 0xFF00FF},
        {3, 0x0000FF},
        {4, 0xFFFF00},
        {5, 0x00FF00},
        {6, 0xFF0000},
        {7, 0xC0C0C0},
        {8, 0x808080},
        {9, 0x008080},
        {10, 0x800080},
        {11, 0x000080},
        {12, 0x808000},
        {13, 0x008000},
        {14, 0x800000},
        {15, 0x000000}}},
      {COLOR_RES_PALETTE_256,
       {{0, 0xFFFFFF},
        {1, 0xFFFFCC},
        {5, 0xFFFF00},
        {6, 0xFFCCFF},
        {36, 0xCCFFFF},
        {214, 0x000033},
        {215, 0xEE0000},
        {224, 0x110000},
        {225, 0x00EE00},
        {235, 0x0000EE},
        {245, 0xEEEEEE},
        {254, 0x111111},
        {255, 0x000000}}},
  };
  for (const Case& c : cases) {
    const win::HRSRC found = win::FindResource(win::kProgramInstance, win::MAKEINTRESOURCE(c.id),
                                               win::MAKEINTRESOURCE(win::RT_PALETTE));
    ASSERT_NE(found, 0u) << c.id;
    const win::HGLOBAL loaded = win::LoadResource(win::kProgramInstance, found);
    const auto* bytes = static_cast<const uint8_t*>(win::LockResource(loaded));
    // The resource's id is also its number of colours, so one value gives the sizes and the count
    // expected below.
    const uint32_t n = c.id;
    // The 24 bytes are the RIFF tag and size (8), "PAL " (4), "data" and its size (8) and the
    // palette's version and count (4). For 16 colours the resource is 88 bytes, the RIFF size 80
    // and the data size 68, as each size leaves out what precedes it.
    EXPECT_EQ(win::SizeofResource(win::kProgramInstance, found), 24 + 4 * n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "RIFF");
    EXPECT_EQ(le32_get(bytes + 4), 16 + 4 * n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 8), 8), "PAL data");
    EXPECT_EQ(le32_get(bytes + 16), 4 + 4 * n);
    EXPECT_EQ(le16_get(bytes + 20), 0x300);
    EXPECT_EQ(le16_get(bytes + 22), n);
    // The logical palette begins at byte 20, after the two chunk headers, and has the layout
    // block_of writes.
    const Entries entries = entries_of(bytes + 20);
    for (auto [i, want] : c.entries) {
      EXPECT_EQ(rrggbb(entries[i]), want) << c.id << " entry " << i;
      EXPECT_EQ(entries[i].peFlags, 0) << c.id << " entry " << i;
    }
    win::UnlockResource(loaded);
    win::FreeResource(loaded);
  }
}

TEST_F(ColorTest, TheChecksumRotatesRightAndXorsEveryByte) {
  // 00 03 01 00 11 22 33 04, worked by hand.
  MemBlockRef lp = block_of({PALETTEENTRY{0x11, 0x22, 0x33, 0x04}});
  // Each step rotates the sum right by 8 bits and xors the next byte into the low end. From 0: 00
  // and 03 give 3, 01 gives 03000001, 00 gives 01030000, 11 gives 00010311, 22 gives 11000121, 33
  // gives 21110032 and 04 gives 32211104. Flags and header are part of the sum.
  EXPECT_EQ(color_checksum(lp), 0x32211104u);
  // Bytes past the count do not count.
  le16_put(lp + 2, 0);
  // With a count of 0 just the four header bytes are summed: 03 becomes 03000000 and then
  // 00030000.
  EXPECT_EQ(color_checksum(lp), 0x00030000u);
  // A count that runs past the block reads none of what lies beyond.
  le16_put(lp + 2, 2);
  // Two entries need 12 bytes and the block was made with 8. The sum is then 0, the same as for a
  // null block, and not a sum of the part that is there.
  EXPECT_EQ(color_checksum(lp), 0u);
  mem_free(lp);
  EXPECT_EQ(color_checksum(nullptr), 0u);
}

// Each case fits a list of colours and states what must lie between the reserved ends. The modes
// differ only when there are more colours than room, so the ramps of 236, 237 and 240 colours
// stand on both sides of that limit.
TEST_F(ColorTest, FittingAroundTheReservedEntries) {
  // b's own flag gives way to PC_NOCOLLAPSE.
  const PALETTEENTRY a = rgb(0x102030), b = rgb(0x405060, win::PC_RESERVED), c = rgb(0x708090);
  // Nearness is the sum of the three channel differences, so colour i is i + 3 from black and |i -
  // 128| + 3 from maroon: both 0 and 128 are 3 away, and 1, 127 and 129 are 4 away.
  auto ramp = [](int n) {  // (i, 1, 2): near black, and near maroon around 128
    Entries out;
    for (int i = 0; i < n; ++i) out.push_back(rgb(static_cast<uint32_t>(i) << 16 | 0x0102));
    return out;
  };
  // Four colours more than the 236 places left by 20 statics, so every mode has to decide what to
  // lose.
  const Entries ramp240 = ramp(240);
  // Builds an expected list: the ramp's colours from first to last, both included, without those
  // in gone.
  auto ramp_without = [&](std::vector<int> gone, int first, int last) {
    std::vector<uint32_t> out;
    for (int i = first; i <= last; ++i)
      if (std::find(gone.begin(), gone.end(), i) == gone.end())
        out.push_back(static_cast<uint32_t>(i) << 16 | 0x0102);
    return out;
  };
  struct Case {
    const char* name;
    Entries colours;
    ColorStatic keep;
    ColorFitMode mode;
    std::vector<uint32_t> between;  // the colours after the first reserved entries
  } cases[] = {
      {"duplicates and reserved colours go",
       {a, b, a, rgb(0xFFFFFF), c, rgb(0x800000)},
       COLOR_KEEP_STATIC,
       COLOR_FIT_REDUCE,
       {0x102030, 0x405060, 0x708090}},
      {"taking the statics reserves only black and white",
       {a, rgb(0x800000), rgb(0x000000), b, rgb(0xC0C0C0)},
       COLOR_TAKE_STATIC,
       COLOR_FIT_REDUCE,
       {0x102030, 0x800000, 0x405060, 0xC0C0C0}},
      {"mode 0 leaves colours that do not fit in place", ramp240, COLOR_KEEP_STATIC,
       COLOR_FIT_WHEN_ROOM, ramp_without({}, 10, 239)},
      {"mode 0 shifts colours that fit",
       {a, b},
       COLOR_KEEP_STATIC,
       COLOR_FIT_WHEN_ROOM,
       {0x102030, 0x405060}},
      {"mode 0 shifts colours that just fit", ramp(236), COLOR_KEEP_STATIC, COLOR_FIT_WHEN_ROOM,
       ramp_without({}, 0, 235)},
      {"mode 1 shifts and loses what passes the end", ramp240, COLOR_KEEP_STATIC, COLOR_FIT_SHIFT,
       ramp_without({}, 0, 235)},
      // Ties go to the lower entry: 0 and 128 (3 from black and from maroon),
      // then 1 and 127.
      {"mode 2 drops the colours nearest to the statics", ramp240, COLOR_KEEP_STATIC,
       COLOR_FIT_REDUCE, ramp_without({0, 1, 127, 128}, 0, 239)},
      {"mode 2 drops one colour for one too many", ramp(237), COLOR_KEEP_STATIC, COLOR_FIT_REDUCE,
       ramp_without({0}, 0, 236)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MemBlockRef lp = block_of(k.colours);
    // Fitting works in place and grows the block to 256 entries; the same reference is good
    // afterwards, and the count is what entries_of then reads.
    ASSERT_EQ(color_fit_palette(lp, k.keep, k.mode), 1);
    const Entries fitted = entries_of(lp);
    ASSERT_EQ(fitted.size(), 256u);
    // Ten entries at each end are reserved when the statics stay, and one at each end, black and
    // white, when they are taken.
    const int half = k.keep ? 10 : 1;
    // Walks inwards from both ends at once: entry 0 must be static 0 and entry 255 static 19, then
    // 1 and 18, and so on. Reserved entries have no flags, unlike those in between.
    for (int i = 0; i < half; ++i) {
      EXPECT_EQ(rrggbb(fitted[i]), kStatics[i]) << i;
      EXPECT_EQ(rrggbb(fitted[255 - i]), kStatics[19 - i]) << 255 - i;
      EXPECT_EQ(fitted[i].peFlags, 0);
    }
    // 236 is 256 less the 20 statics. Of 240 colours, mode 0 leaves colour 10 in entry 10 and the
    // statics cover colours 0 to 9; mode 1 moves colour 0 to entry 10, so colour 235 ends in entry
    // 245 and 236 to 239 are lost.
    const int first = k.mode == COLOR_FIT_WHEN_ROOM && k.colours.size() > 236 ? 10 : half;
    for (int i = half; i < 256 - half; ++i) {
      const size_t n = static_cast<size_t>(i - first);
      // Places that no colour reaches must be black: three colours fill entries 10 to 12, and 13
      // to 245 are 0. They carry PC_NOCOLLAPSE as well, so that equal blacks are not merged with
      // one another.
      const uint32_t want = i >= first && n < k.between.size() ? k.between[n] : 0;
      EXPECT_EQ(rrggbb(fitted[i]), want) << i;
      EXPECT_EQ(fitted[i].peFlags, win::PC_NOCOLLAPSE) << i;
    }
    mem_free(lp);
  }
}

TEST_F(ColorTest, APalettePastTheHardwareSizeLosesItsEnd) {
  Entries big;  // 300 colours: the 20 nearest to the statics go, then the last 44
  for (int i = 0; i < 300; ++i)
    big.push_back(rgb(static_cast<uint32_t>(i % 256) << 16 | (i / 256 + 5) << 8 | 7));
  MemBlockRef lp = block_of(big);
  // There is room for 236, so 64 must go, but only 20 by nearness. Those are colours 0 to 4, 124
  // to 131 and 252 to 258, at most 16 from black, maroon or red. Thirteen of them come before
  // colour 248, which therefore moves to place 235 and, after ten statics, to entry 245.
  ASSERT_EQ(color_fit_palette(lp, COLOR_KEEP_STATIC, COLOR_FIT_REDUCE), 1);
  const Entries fitted = entries_of(lp);
  ASSERT_EQ(fitted.size(), 256u);
  EXPECT_EQ(rrggbb(fitted[245]),
            0xF80507u);  // colour 248, the 236th of the 280 left, is the last kept
  EXPECT_EQ(rrggbb(fitted[246]), kStatics[10]);
  mem_free(lp);
}

// On a screen without a palette, fitting reports success but neither drops the duplicate and the
// white nor adds reserved entries.
TEST_F(ColorTest, WithoutAPaletteFittingLeavesTheBlockAsItIs) {
  stop();
  start(32);
  MemBlockRef lp = block_of({rgb(0xFFFFFF), rgb(0x102030), rgb(0x102030)});
  // The 16 bytes are the whole block: a 4-byte header and three entries.
  const std::vector<uint8_t> before(lp, lp + 16);
  EXPECT_EQ(color_fit_palette(lp, COLOR_KEEP_STATIC, COLOR_FIT_REDUCE), 1);
  EXPECT_EQ(std::vector<uint8_t>(lp, lp + 16), before);
  mem_free(lp);
}

TEST_F(ColorTest, ReducingTakesTheNearestPairsFirst) {
  // The colours are out of order on purpose: the nearest one, FE0000, is last, and the check below
  // shows that those left keep their order.
  MemBlockRef lp =
      block_of({rgb(0x0A0000), rgb(0xF0F0F0), rgb(0x010101), rgb(0x808080), rgb(0xFE0000)});
  const PALETTEENTRY reserved[] = {rgb(0x000000), rgb(0xFF0000)};
  // (010101, black) 3, (FE0000, red) 1, (0A0000, black) 10.
  EXPECT_EQ(color_reduce_palette(lp, reserved, 2, 2), 2);
  std::vector<uint32_t> left;
  for (const PALETTEENTRY& e : entries_of(lp)) left.push_back(rrggbb(e));
  EXPECT_EQ(left, (std::vector<uint32_t>{0x0A0000, 0xF0F0F0, 0x808080}));
  // Without reserved colours there is no pair to measure, so nothing is removed although one was
  // asked for.
  EXPECT_EQ(color_reduce_palette(lp, reserved, 0, 1), 0);
  EXPECT_EQ(color_reduce_palette(lp, reserved, 2, 10), 3);  // no more than there are
  EXPECT_EQ(le16_get(lp + 2), 0);
  mem_free(lp);
}

TEST_F(ColorTest, TheBuiltInDefaultPalette) {
  win::HPALETTE made = 0;
  // Returns the checksum of the fitted palette and puts a new handle in made, which the caller
  // must delete.
  EXPECT_EQ(color_default_palette(&made), kBuiltIn256Keep);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(pal_entry_count(made), 256);
  // The resource's first colour is white, a reserved one, and is dropped; its second therefore
  // comes first after the ten low statics, in entry 10.
  EXPECT_EQ(pal_entry_rgb(made, 10), 0xCCFFFFu);  // FFFFCC, the cube's second, red low
  win::DeleteObject(made);
  const std::string trace = traced("palette", [] { EXPECT_EQ(color_reset_palette(), 1); });
  EXPECT_EQ(trace, "palette: install default 0E354201 static 1\n");
  EXPECT_EQ(color_palette_checksum(), kBuiltIn256Keep);
  // With null for both pointers the built-in palette is still fitted and its checksum returned.
  EXPECT_EQ(color_build_palette(nullptr, COLOR_TAKE_STATIC, nullptr), kBuiltIn256Take);
}

// No flag leaves the setting as it was. COLOR_FLAG_ALL_ENTRIES beats COLOR_FLAG_KEEP_STATIC, which
// in turn beats COLOR_FLAG_PIECE_ATTRIBUTE.
TEST_F(ColorTest, TheFlagsOfAnInstalledPalette) {
  struct Case {
    uint16_t flags;
    ColorStatic before;
    int16_t keep;
  } cases[] = {
      {0, COLOR_KEEP_STATIC, 1},
      {0, COLOR_TAKE_STATIC, 0},
      {COLOR_FLAG_ALL_ENTRIES, COLOR_KEEP_STATIC, 0},
      {COLOR_FLAG_KEEP_STATIC, COLOR_TAKE_STATIC, 1},
      {COLOR_FLAG_ALL_ENTRIES | COLOR_FLAG_KEEP_STATIC, COLOR_KEEP_STATIC, 0},
      // No piece open: the attribute is not set, so the statics go.
      {COLOR_FLAG_PIECE_ATTRIBUTE, COLOR_KEEP_STATIC, 0},
      {COLOR_FLAG_KEEP_STATIC | COLOR_FLAG_PIECE_ATTRIBUTE, COLOR_TAKE_STATIC, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // Puts the setting into a known state first, because with no flags the outcome depends on what
    // was installed before.
    ASSERT_EQ(color_set_palette(0, 0, c.before ? COLOR_FLAG_KEEP_STATIC : COLOR_FLAG_ALL_ENTRIES,
                                COLOR_COPY_ENTRIES),
              1);
    ASSERT_EQ(color_set_palette(0, 0, c.flags, COLOR_COPY_ENTRIES), 1);
    EXPECT_EQ(installed_keep(), c.keep);
  }
}

// An adopted handle is installed as it is, unfitted and with a checksum of 0; a copied one is
// read, fitted into a new palette and deleted. In both ways the caller gives up the handle.
TEST_F(ColorTest, AHandleIsAdoptedOrCopied) {
  const win::HPALETTE given = palette_of({rgb(0x102030), rgb(0x405060)});
  ASSERT_EQ(color_set_palette(given, 0, 0, COLOR_ADOPT_HANDLE), 1);
  EXPECT_EQ(color_get_palette(), given);
  EXPECT_EQ(color_palette_checksum(), 0u);
  EXPECT_EQ(pal_entry_count(given), 2);  // not fitted

  const win::HPALETTE other = palette_of({rgb(0x102030), rgb(0x405060)});
  const std::string trace = traced("palette", [&] {
    ASSERT_EQ(color_set_palette(other, 0, COLOR_FLAG_KEEP_STATIC, COLOR_COPY_ENTRIES), 1);
  });
  // Works out the expected checksum by fitting the same two colours directly, so it compares two
  // paths through the module and not a fixed number.
  MemBlockRef lp = block_of({rgb(0x102030), rgb(0x405060)});
  color_fit_palette(lp, COLOR_KEEP_STATIC, COLOR_FIT_REDUCE);
  const uint32_t want = color_checksum(lp);
  mem_free(lp);
  char line[64];
  std::snprintf(line, sizeof line, "palette: install handle %08X static 1\n", want);
  EXPECT_EQ(trace, line);
  EXPECT_EQ(color_palette_checksum(), want);
  // Installing by copy makes a palette of its own, so the installed handle is neither of the two
  // given.
  EXPECT_NE(color_get_palette(), other);
  EXPECT_EQ(pal_entry_count(color_get_palette()), 256);
  // Both the given handle and the adopted one that it replaced are gone.
  EXPECT_EQ(win::GetObject(other, 0, nullptr), 0);
  EXPECT_EQ(win::GetObject(given, 0, nullptr), 0);
}

TEST_F(ColorTest, SavingAndRestoringTheDefaultAndAGivenPalette) {
  ASSERT_EQ(color_reset_palette(), 1);
  int32_t size = 0;
  MemBlockRef saved = color_save_state(&size);
  ASSERT_EQ(size, 8);
  // The default is saved without colours: first word 0, keep-static 1, version 0x300 and a count
  // of 0. Restoring such a block builds the default again.
  EXPECT_EQ(std::vector<uint8_t>(saved, saved + 8),
            (std::vector<uint8_t>{0, 0, 1, 0, 0x00, 0x03, 0, 0}));

  const win::HPALETTE given = palette_of(kit_entries(256));
  ASSERT_EQ(color_set_palette(given, 0, COLOR_FLAG_ALL_ENTRIES, COLOR_COPY_ENTRIES), 1);
  EXPECT_EQ(color_palette_checksum(), kKit256Take);
  int32_t given_size = 0;
  MemBlockRef given_state = color_save_state(&given_size);
  // A given palette is saved with its 256 fitted entries: 8 bytes of header and 1024 of colours,
  // 1032 in all.
  ASSERT_EQ(given_size, 8 + 4 * 256);
  EXPECT_EQ(le16_get(given_state), 0);
  EXPECT_EQ(le16_get(given_state + 2), 0);
  EXPECT_EQ(le16_get(given_state + 6), 256);
  EXPECT_EQ(color_checksum(given_state + 4), kKit256Take);

  // The default again from its 8 bytes.
  EXPECT_EQ(color_restore_state(saved, size), 1);
  EXPECT_EQ(color_palette_checksum(), kBuiltIn256Keep);
  mem_free(saved);
  saved = color_save_state(&size);
  EXPECT_EQ(size, 8);
  mem_free(saved);
  // The given palette again: its fitted entries fit as they are.
  EXPECT_EQ(color_restore_state(given_state, given_size), 1);
  EXPECT_EQ(color_palette_checksum(), kKit256Take);
  EXPECT_EQ(installed_keep(), 0);
  mem_free(given_state);
}

TEST_F(ColorTest, ASavedStateThatCannotBeTrustedGivesTheDefault) {
  // Big enough for the longest case, 257 entries, so the sizes passed below stay inside the
  // vector. The keep-static word at byte 2 is left at 0.
  std::vector<uint8_t> block(8 + 4 * 257);
  le16_put(block.data() + 4, 0x300);
  le16_put(block.data() + 6, 16);
  // Sixteen dark to bright reds, 0x01, 0x11 up to 0xF1; green, blue and flags stay 0.
  for (size_t i = 0; i < 16; ++i) block[8 + 4 * i] = static_cast<uint8_t>(16 * i + 1);
  struct Case {
    const char* name;
    uint16_t word0, count;
    int32_t size;
  } cases[] = {
      {"a count past the block", 0, 17, 8 + 4 * 16},
      {"a count above 256", 0, 257, 8 + 4 * 257},
      {"a first word that is not 0", 1, 16, 8 + 4 * 16},
      {"a block shorter than its header", 0, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installs something other than the default before each case. Without it a restore that did
    // nothing would pass, as the default would still be there from the case before.
    ASSERT_EQ(color_set_palette(palette_of(kit_entries(16)), 0, 0, COLOR_COPY_ENTRIES), 1);
    ASSERT_NE(color_palette_checksum(), kBuiltIn256Keep);
    le16_put(block.data(), c.word0);
    le16_put(block.data() + 6, c.count);
    // A refused block still returns 1, since the default is installed in its place. In the first
    // case 17 entries need 76 bytes while the size says 72.
    EXPECT_EQ(color_restore_state(block.data(), c.size), 1);
    EXPECT_EQ(color_palette_checksum(), kBuiltIn256Keep);
  }
  // A sound one is taken.
  le16_put(block.data(), 0);
  le16_put(block.data() + 6, 16);
  EXPECT_EQ(color_restore_state(block.data(), 8 + 4 * 16), 1);
  EXPECT_NE(color_palette_checksum(), kBuiltIn256Keep);
  // No block at all also leads to the default.
  EXPECT_EQ(color_restore_state(nullptr, 0), 1);
  EXPECT_EQ(color_palette_checksum(), kBuiltIn256Keep);
}

// A piece is open (no world needed) so that activation switches the use.
class ColorActivationTest : public ColorTest {
 protected:
  void SetUp() override {
    // Distinct system colours, so that giving them back is seen to be exact.
    ColorTest::SetUp();
    int indices[24];
    win::COLORREF colors[24];
    for (int i = 0; i < 24; ++i) {
      indices[i] = i;
      // Multiples of 0x010203, from 0x010203 to 0x183048: 24 different values, none of them the
      // black or white that taking the colours sets.
      colors[i] = static_cast<win::COLORREF>(0x010203 * (i + 1));
    }
    win::SetSysColors(24, indices, colors);
    // The fixture's first color_init ran before these colours were set; calling it again makes the
    // module save the new ones as those to give back.
    ASSERT_EQ(color_init(), 1);  // saves them
    open_current_piece.world = 1;
    open_set_opened(1);
    // Changing the system colours sends messages of its own, so the counts start again from here.
    seen = Seen{};
  }
  // Closes the piece before the module and the screen go, so that the shared open state does not
  // reach the next test.
  void TearDown() override {
    open_set_opened(0);
    open_current_piece.world = 0;
    ColorTest::TearDown();
  }
  static std::vector<win::COLORREF> sys_colors() {
    std::vector<win::COLORREF> out;
    for (int i = 0; i < 24; ++i) out.push_back(win::GetSysColor(i));
    return out;
  }
  // Reads the use from a screen context, which it must release before returning.
  static win::UINT use() {
    const win::HDC dc = win::GetDC(0);
    const win::UINT u = win::GetSystemPaletteUse(dc);
    win::ReleaseDC(0, dc);
    return u;
  }
};

// Walks one full round: install, activate, activate again, deactivate, deactivate again. The
// repeated calls must do nothing, or the colours already taken could be saved or restored twice.
TEST_F(ColorActivationTest, ActivationTakesTheStaticsAndDeactivationGivesThemBackExactly) {
  const std::vector<win::COLORREF> before = sys_colors();
  ASSERT_EQ(color_set_palette(palette_of(kit_entries(256)), 0, COLOR_FLAG_ALL_ENTRIES,
                              COLOR_COPY_ENTRIES),
            1);
  const std::string taking = traced("palette", [] { color_query_new_palette(); });
  EXPECT_EQ(taking, "palette: use nostatic\npalette: syscolors taken\n");
  EXPECT_EQ(use(), win::SYSPAL_NOSTATIC);
  std::vector<win::COLORREF> want = before;
  for (int i = 0; i < 19; ++i) want[i] = 0;  // Windows 3.1: 19 of them
  // Grounds and the texts on them end up opposite: the window (5) is white and its text (8) black,
  // the active caption (2) black and its text (9) white.
  for (int i : {0, 1, 3, 4, 5, 9, 11, 12, 14, 15}) want[i] = 0xFFFFFF;
  EXPECT_EQ(sys_colors(), want);
  // One message for the lot shows that the colours are set in a single call and not one by one.
  EXPECT_EQ(seen.syscolor_changes, 1);
  // Once switched, a second WM_QUERYNEWPALETTE changes nothing.
  color_query_new_palette();
  EXPECT_EQ(seen.syscolor_changes, 1);

  const std::string giving = traced("palette", [] { color_app_deactivated(); });
  EXPECT_EQ(giving, "palette: use static\npalette: syscolors restored\n");
  EXPECT_EQ(use(), win::SYSPAL_STATIC);
  EXPECT_EQ(sys_colors(), before);
  EXPECT_EQ(seen.syscolor_changes, 2);
  // Not switched any more: nothing to give back.
  color_app_deactivated();
  EXPECT_EQ(seen.syscolor_changes, 2);
}

TEST_F(ColorActivationTest, TheSystemColoursSavedFollowTheWindowsVersion) {
  const std::vector<win::COLORREF> before = sys_colors();
  // The version sits in a configuration that outlives this test, so the old value is put back at
  // the end.
  const uint8_t major = win::host_config().win_major;
  struct Case {
    uint8_t major;
    int saved;
  } cases[] = {{2, 20}, {4, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    win::host_config().win_major = c.major;
    // Saves the colours again under the new version. The round before ended with a deactivation,
    // so they are the original ones at this point.
    ASSERT_EQ(color_init(), 1);
    ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_ALL_ENTRIES, COLOR_COPY_ENTRIES), 1);
    color_query_new_palette();
    std::vector<win::COLORREF> want = before;
    for (int i = 0; i < c.saved; ++i) want[i] = 0;
    // Colour 20 is white only where it is among those saved: version 4 takes 24, but version 2
    // takes 0 to 19 and leaves 20 alone.
    for (int i : {0, 1, 3, 4, 5, 9, 11, 12, 14, 15, 20})
      if (i < c.saved) want[i] = 0xFFFFFF;
    EXPECT_EQ(sys_colors(), want);
    color_app_deactivated();
    EXPECT_EQ(sys_colors(), before);
  }
  win::host_config().win_major = major;
}

// Activation is remembered even when there is nothing to switch, so a later install changes the
// use at once, without another WM_QUERYNEWPALETTE. The trace shows the order: install, then the
// use, then the system colours.
TEST_F(ColorActivationTest, InstallingWhileActiveSwitchesAtOnce) {
  color_query_new_palette();  // active, nothing installed yet
  EXPECT_EQ(seen.syscolor_changes, 0);
  const std::string trace = traced("palette", [] {
    ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_ALL_ENTRIES, COLOR_COPY_ENTRIES), 1);
    ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_KEEP_STATIC, COLOR_COPY_ENTRIES), 1);
  });
  EXPECT_EQ(trace,
            "palette: install default 00030001 static 0\npalette: use nostatic\n"
            "palette: syscolors taken\npalette: install default 0E354201 static 1\n"
            "palette: use static\npalette: syscolors restored\n");
  EXPECT_EQ(seen.syscolor_changes, 2);
}

// The message arrives when the use is already NOSTATIC, so the handler asks for the statics back
// while the first switch is still running. A guard-free version would set the colours again and
// send the message again; the count must stay 1.
TEST_F(ColorActivationTest, TheSystemColoursChangeOnceWhenTheirMessageSwitchesAgain) {
  ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_ALL_ENTRIES, COLOR_COPY_ENTRIES), 1);
  seen.switch_inside = true;
  color_query_new_palette();
  // The handler switched the use back from inside; the colours were not set again.
  EXPECT_EQ(seen.syscolor_changes, 1);
  EXPECT_EQ(use(), win::SYSPAL_STATIC);
}

// The same calls that switch the use in the other tests do nothing here, because no piece is open.
TEST_F(ColorActivationTest, WithoutAPieceActivationSwitchesNothing) {
  open_set_opened(0);
  ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_ALL_ENTRIES, COLOR_COPY_ENTRIES), 1);
  color_query_new_palette();
  EXPECT_EQ(use(), win::SYSPAL_STATIC);
  EXPECT_EQ(seen.syscolor_changes, 0);
}

TEST_F(ColorTest, PaletteChangesOfOtherWindowsRemapAndRebuildTheBrush) {
  ASSERT_EQ(color_reset_palette(), 1);
  const win::HDC pres_dc = win::GetDC(pres_window);
  // Ours must be selected and realised first, so that the other window's palette has something to
  // displace.
  color_select_palette(pres_dc);
  win::ReleaseDC(pres_window, pres_dc);
  seen = Seen{};
  // Another window realises a palette of its own in the foreground.
  const win::HWND other = win::CreateWindowEx(0, "ColorOther", "", win::WS_POPUP | win::WS_VISIBLE,
                                              0, 0, 10, 10, 0, 0, 0, nullptr);
  Entries theirs;
  for (int i = 0; i < 200; ++i)
    theirs.push_back(rgb(0x000001 * static_cast<uint32_t>(i + 3) | 0x100));
  const win::HPALETTE palette = palette_of(theirs);
  const win::HDC dc = win::GetDC(other);
  // FALSE selects it as a foreground palette, which may take entries that ours was using. The
  // change is then announced to the windows by WM_PALETTECHANGED.
  win::SelectPalette(dc, palette, win::FALSE);
  EXPECT_GT(win::RealizePalette(dc), 0u);
  win::ReleaseDC(other, dc);
  // Ours was realised again: remapped, the brush made anew; that change
  // came from the presentation, which the plug-ins hear of.
  EXPECT_EQ(seen.rebuilds, 1);
  EXPECT_EQ(seen.notices, 1);
  // A change caused by the presentation itself is passed on but not answered by realising again,
  // since a window that answers its own change would cause the next one and so on without end.
  color_palette_changed(pres_window);
  EXPECT_EQ(seen.rebuilds, 1);
  EXPECT_EQ(seen.notices, 2);
  win::DestroyWindow(other);
  win::DeleteObject(palette);
}

// The hook is called only when some other window has the focus; if the presentation has it
// already, nothing is asked.
TEST_F(ColorTest, TheFocusComesBackToThePresentation) {
  const win::HWND other = win::CreateWindowEx(0, "ColorOther", "", win::WS_POPUP | win::WS_VISIBLE,
                                              0, 0, 10, 10, 0, 0, 0, nullptr);
  win::SetFocus(pres_window);
  color_refocus_presentation();
  EXPECT_TRUE(seen.focus_given.empty());
  win::SetFocus(other);
  color_refocus_presentation();
  EXPECT_EQ(seen.focus_given, (std::vector<win::HWND>{pres_window}));
  win::DestroyWindow(other);
}

TEST_F(ColorTest, TheBackgroundCountNeverGoesBelowZero) {
  color_force_background(COLOR_BACKGROUND_FORCE);
  color_force_background(COLOR_BACKGROUND_FORCE);
  EXPECT_EQ(color_background_count(), 2);
  // Three releases for two requests: the third finds 0 and must leave it there, or the next
  // request would only bring the count back to 0.
  for (int i = 0; i < 3; ++i) color_force_background(COLOR_BACKGROUND_RELEASE);
  EXPECT_EQ(color_background_count(), 0);
}

TEST_F(ColorTest, PaletteHelpers) {
  const win::HPALETTE p = palette_of({rgb(0x102030), rgb(0xFF8000)});
  EXPECT_EQ(pal_entry_count(p), 2);
  EXPECT_EQ(pal_entry_count(0), 0);
  EXPECT_EQ(pal_entry_rgb(p, 1), 0x0080FFu);  // red in the low byte
  // An index past the last entry gives 0, which looks the same as black; the count tells them
  // apart.
  EXPECT_EQ(pal_entry_rgb(p, 2), 0u);
  MemBlockRef lp = pal_to_logpalette(p);
  ASSERT_NE(lp, nullptr);
  // Twelve bytes: version, a count of 2, and two entries with red first, the reverse of the byte
  // order of pal_entry_rgb's number.
  EXPECT_EQ(std::vector<uint8_t>(lp, lp + 12),
            (std::vector<uint8_t>{0x00, 0x03, 2, 0, 0x10, 0x20, 0x30, 0, 0xFF, 0x80, 0, 0}));
  mem_free(lp);
  const win::HPALETTE copy = pal_copy(p);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, p);
  EXPECT_EQ(pal_entry_rgb(copy, 0), 0x302010u);
  EXPECT_EQ(pal_copy(0), 0u);
  win::DeleteObject(copy);
  win::DeleteObject(p);
  EXPECT_EQ(pal_nearest_system_index(0xFFFFFF), 255);
  EXPECT_EQ(pal_nearest_system_index(0x010101), 0);
  // Static 13 is red. The last ten statics fill entries 246 to 255, so it lies in 246 + 3 = 249.
  EXPECT_EQ(pal_nearest_system_index(0x0000F0), 249);  // the static red; red in the low byte
  stop();
  start(32);
  // Without a hardware palette there is no index to give, and -1 cannot be confused with entry 0.
  EXPECT_EQ(pal_nearest_system_index(0xFFFFFF), -1);
}

TEST_F(ColorTest, MemoryMetafiles) {
  PictRecording record;
  // Starts recording and notes the two numbers in the record, which later go into the block as
  // words at bytes 2 and 4.
  const win::HDC dc = pict_begin_metafile(&record, 40, 30);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(record.word1, 40);
  EXPECT_EQ(record.word2, 30);
  const win::HBRUSH red = win::CreateSolidBrush(win::RGB(255, 0, 0));
  // Right and bottom are outside the rectangle, so it covers 4 by 3 pixels and the pixel read
  // below, (2, 1), lies within it.
  const win::RECT all{.left = 0, .top = 0, .right = 4, .bottom = 3};
  win::FillRect(dc, &all, red);
  MemBlockRef block = pict_end_metafile(&record);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(record.dc, 0u);
  // The block has four words: 1, the two numbers, and the metafile's handle at byte 6, which
  // PlayMetaFile takes below.
  EXPECT_EQ(le16_get(block), 1);
  EXPECT_EQ(le16_get(block + 2), 40);
  EXPECT_EQ(le16_get(block + 4), 30);
  const win::HDC screen = win::GetDC(pres_window);
  EXPECT_EQ(win::PlayMetaFile(screen, le16_get(block + 6)), win::TRUE);
  EXPECT_EQ(win::GetPixel(screen, 2, 1), win::RGB(255, 0, 0));
  win::ReleaseDC(pres_window, screen);
  win::DeleteObject(red);
  // Frees the metafile together with the block that names it; a null block counts as success.
  EXPECT_EQ(pict_free_metafile(block), win::TRUE);
  EXPECT_EQ(pict_free_metafile(nullptr), win::TRUE);
  // A context that records nothing does not close.
  PictRecording stray{.word1 = 1, .word2 = 2, .dc = win::GetDC(pres_window)};
  // Kept apart so that the release below does not depend on what the failed call leaves in the
  // record.
  const win::HDC stray_dc = stray.dc;
  EXPECT_EQ(pict_end_metafile(&stray), nullptr);
  win::ReleaseDC(pres_window, stray_dc);
}

// --- The piece's colours -------------------------------------------------------------------

class ColorPieceTest : public pgn_test::PieceTest {
 protected:
  // The piece files come from the base fixture, so it is set up first and taken down last. No
  // window is made, as these tests ask for colours and palettes and switch nothing on screen.
  void SetUp() override {
    PieceTest::SetUp();
    host = std::make_unique<win::UserTestHost>("", 640, 480, 8);
    win::gdi_attach();
    seen = Seen{};
    color_set_hooks(&kHooks);
    ASSERT_EQ(color_init(), 1);
  }
  void TearDown() override {
    color_term();
    color_set_hooks(nullptr);
    open_set_opened(0);
    win::gdi_detach();
    host.reset();
    PieceTest::TearDown();
  }
  // Opens a piece whose root icon has these properties and common bytes as
  // the current piece, in the world given.
  void open(std::vector<std::pair<uint16_t, pk::Bytes>> props, pk::Bytes common = {},
            int16_t world = 1) {
    pk::Piece piece;
    piece.node_count = 8;
    pk::Icon& root = pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    root.props = std::move(props);
    // Overwrites only the leading common bytes, as many as given, so a test sets one option by
    // padding with zeros up to its byte.
    std::copy(common.begin(), common.end(), root.common.begin());
    pk::add_icon(piece, 7, ND_CALC, 1, 0);
    // The world's number is part of the file name, so a test can open several pieces in turn
    // without writing over one that is loaded.
    const std::string name = "C" + std::to_string(world) + ".Q4R";
    put(name, pk::write_piece(piece));
    ASSERT_EQ(open_world(name, world), 0);
    // The colour functions find the piece through this world and the opened flag; both are needed,
    // as the tests that change one of them show.
    open_current_piece.world = world;
    open_set_opened(1);
  }

  std::unique_ptr<win::UserTestHost> host;
};

TEST_F(ColorPieceTest, BackgroundAndOverlayKey) {
  EXPECT_EQ(color_background(), 0xFFFFFFu);  // no piece
  EXPECT_EQ(color_overlay_key(), 0xFF00FFu);
  open({{pk::kBackgroundItem, pk::prop_long(pk::Order::little, pk::rgb_value(0x60309F))},
        {pk::kOverlayKeyItem, pk::prop_long(pk::Order::little, 0x00123456)}});
  // The property is written from 0xRRGGBB and read as a Windows colour with red in the low byte,
  // so 60309F comes back as 9F3060.
  EXPECT_EQ(color_background(), 0x9F3060u);
  EXPECT_EQ(color_overlay_key(), 0x123456u);
  // Closing alone brings back white and the default key, though the world is still loaded.
  open_set_opened(0);
  EXPECT_EQ(color_background(), 0xFFFFFFu);
  EXPECT_EQ(color_overlay_key(), 0xFF00FFu);
}

TEST_F(ColorPieceTest, APieceWhoseWorldIsNotLoadedIsWhite) {
  open({{pk::kBackgroundItem, pk::prop_long(pk::Order::little, pk::rgb_value(0x60309F))}});
  // Nothing was opened in world 2. Going back to 1 gives the colour again, so the answer is looked
  // up at each call and not remembered.
  open_current_piece.world = 2;
  EXPECT_EQ(color_background(), 0xFFFFFFu);
  open_current_piece.world = 1;
  EXPECT_EQ(color_background(), 0x9F3060u);
}

TEST_F(ColorPieceTest, TheWindowColourAsBackground) {
  // The option bit is in common byte 10, after ten zeros, and overrides the background property
  // that is also present.
  open({{pk::kBackgroundItem, pk::prop_long(pk::Order::little, 0x123456)}},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, pk::kRootWindowColorBit});
  EXPECT_EQ(color_background(), win::GetSysColor(win::COLOR_WINDOW));
}

TEST_F(ColorPieceTest, WithoutItsPropertiesThePieceIsWhite) {
  open({});
  EXPECT_EQ(color_background(), 0xFFFFFFu);
  EXPECT_EQ(color_overlay_key(), 0xFF00FFu);
  EXPECT_EQ(color_default_palette(nullptr), kBuiltIn256Keep);
}

TEST_F(ColorPieceTest, ThePiecesOwnPaletteIsItsDefault) {
  open({{pk::kPaletteItem, pk::palette_item(pk::Order::little, pk::kit_palette(16))}});
  const std::string trace = traced("palette", [] { EXPECT_EQ(color_reset_palette(), 1); });
  // "piece" in the trace, where the other tests have "default", shows that the palette came from
  // the open piece.
  EXPECT_EQ(trace, "palette: install piece 5B710601 static 1\n");
  EXPECT_EQ(color_palette_checksum(), kKit16Keep);
  // The 16 greys but black and white, after the 10 first statics.
  const win::HPALETTE p = color_get_palette();
  // The greys step by 0x11. Black and white go as reserved colours, so the 14 left, 11 to EE, fill
  // entries 10 to 23 and the rest is black.
  EXPECT_EQ(pal_entry_rgb(p, 10), 0x111111u);
  EXPECT_EQ(pal_entry_rgb(p, 23), 0xEEEEEEu);
  EXPECT_EQ(pal_entry_rgb(p, 24), 0u);
}

TEST_F(ColorPieceTest, A256ColourPaletteLosesTheColoursNearestTheStatics) {
  open({{pk::kPaletteItem, pk::palette_item(pk::Order::little, pk::kit_palette(256))}});
  ASSERT_EQ(color_reset_palette(), 1);
  EXPECT_EQ(color_palette_checksum(), kKit256Keep);
  // Entries 0-19 of the blend from blue are nearest to the statics (to blue).
  const win::HPALETTE p = color_get_palette();
  for (int i = 10; i < 246; ++i) {
    // Colour n is red n, green n / 2, blue 255 - n. Colour 0 equals the static blue and goes as a
    // reserved colour, then 19 more go to get from 255 to 236, so entry 10 holds colour 20 (20,
    // 10, 235) and entry 245 colour 255.
    const int n = i - 10 + 20;
    EXPECT_EQ(pal_entry_rgb(p, static_cast<int16_t>(i)),
              static_cast<uint32_t>(n | (n / 2) << 8 | (255 - n) << 16))
        << i;
  }
}

TEST_F(ColorPieceTest, ThePiecesOptionGivesUpTheStatics) {
  // The option bit is in common byte 1. The palette is written in big-endian order here, unlike in
  // the other piece tests, and must be read all the same.
  open({{pk::kPaletteItem, pk::palette_item(pk::Order::big, pk::kit_palette(256))}},
       {0, pk::kRootNoStaticBit});
  ASSERT_EQ(color_reset_palette(), 1);
  EXPECT_EQ(installed_keep(), 0);
  ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_KEEP_STATIC, COLOR_COPY_ENTRIES), 1);
  EXPECT_EQ(installed_keep(), 1);
  // The flag takes the attribute's own value, the reverse of the reset's.
  ASSERT_EQ(color_set_palette(0, 0, COLOR_FLAG_PIECE_ATTRIBUTE, COLOR_COPY_ENTRIES), 1);
  EXPECT_EQ(installed_keep(), 1);
}

// Each case damages the item in another place: a count of 256 over 16 colours, 257 real entries,
// and two bytes that end before the count. All must be reported and replaced by the built-in
// palette.
TEST_F(ColorPieceTest, ADamagedPaletteGivesTheBuiltInOne) {
  struct Case {
    const char* name;
    pk::Bytes item;
    const char* why;
  } cases[] = {
      {"a count past the item",
       pk::palette_item(pk::Order::little, pk::kit_palette(16), uint16_t{256}),
       "the palette's count runs past its item"},
      {"more than 256 entries",
       pk::palette_item(pk::Order::little, std::vector<pk::PaletteColor>(257)),
       "the palette has more than 256 entries"},
      {"no count", pk::Bytes{0x00, 0x03}, "the palette has no room for its count"},
  };
  int16_t world = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a world of its own, 1 to 3, and so a file of its own.
    open({{pk::kPaletteItem, c.item}}, {}, world++);
    // Drops the default remembered so far, so that the reset below reads this case's item.
    color_forget_default_palette();
    std::string trace = traced("damage,palette", [] { EXPECT_EQ(color_reset_palette(), 1); });
    EXPECT_EQ(color_palette_checksum(), kBuiltIn256Keep);
    // The reason is searched for within the trace, not compared with the whole, because both the
    // damage and the palette lines are collected here.
    EXPECT_NE(trace.find(std::string("property 36 of icon 1: ") + c.why), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("palette: install default 0E354201 static 1\n"), std::string::npos)
        << trace;
  }
}

}  // namespace
