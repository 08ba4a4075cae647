// The presentation window and the window utilities: placement by the
// piece's settings on 640x480 and 800x600 screens, the caption shown and
// hidden, the tracking sizes, the non-client metrics forced and given back,
// keeping rectangles inside the main window, the window list and the
// active child.
#include "display/wnd.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/world/nd.h"
#include "display/smenu.h"
#include "engine/services.h"
#include "tests/core/piece_fixture.h"
#include "tests/support/traced.h"
#include "tests/support/windows_version.h"
#include "tools/piecekit/piecekit.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::traced;

// Bits added together in a case's flags, so a trace that prints flags 7 means title bar, menu bar
// and centring. The first three end up as settings in the root icon, while kNoItem is stored
// nowhere: it makes settings() switch to world 2.
constexpr int kTitle = 1, kMenu = 2, kCentre = 4, kNoItem = 8;

// Outer origin and size in screen coordinates, then the client size. Many tests also use it as a
// plain row of up to six numbers, with the unused ones 0, so that one EXPECT_EQ compares and
// prints them together; the field names mean nothing there.
struct Placed {
  int x, y, width, height, client_width, client_height;
  // EXPECT_EQ needs this; it compares all six numbers, so a right size at a wrong place still
  // fails.
  bool operator==(const Placed&) const = default;
};

// Found by GoogleTest through the argument's namespace, so that a failure prints "40,11 514x363
// client 512x342" in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << p.x << "," << p.y << " " << p.width << "x" << p.height << " client "
            << p.client_width << "x" << p.client_height;
}

// GetWindowRect gives edges, so the size is a difference: 40..554 across is 514 wide.
// GetClientRect starts at 0,0, so its right and bottom already are the client size.
Placed placed(win::HWND window) {
  win::RECT w, c;
  win::GetWindowRect(window, &w);
  win::GetClientRect(window, &c);
  return {w.left, w.top, w.right - w.left, w.bottom - w.top, c.right, c.bottom};
}

// The program's own context: tests before may have installed another.
const PieceContext kContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return main_window(); },
};

// Two pieces open at once: world 1 stores its origin and size (40, 30,
// 300 x 200) in item 21, world 2 stores none. The settings of a case are
// set in the root icon of the world made current.
class WndTest : public pgn_test::PieceTest {
 protected:
  // World 1 is made current and marked as opened before the screen starts, so a test that calls no
  // settings() works on the piece that stores its origin. No main window is made here; a test
  // makes one through place() or main_create_window().
  void SetUp() override {
    PieceTest::SetUp();
    piece_context_install(&kContext);
    make_piece("ORIGIN.Q4R", 1, std::array<int16_t, 4>{40, 30, 300, 200});
    make_piece("PLAIN.Q4R", 2, std::nullopt);
    open_current_piece.world = 1;
    open_set_opened(1);
    start_screen(640, 480);
  }
  void TearDown() override {
    // The engine's bar and the menu module's bar state would outlive the case.
    exmenu_term();
    // Both bars go before stop_screen(), while the main window and the host still exist.
    mnsys_term();
    // The window is destroyed while the piece still counts as open and its world is current; these
    // two are reset after it, and the base fixture comes last, in the reverse order of SetUp().
    stop_screen();
    open_set_opened(0);
    open_current_piece.world = 0;
    PieceTest::TearDown();
  }

  void make_piece(const std::string& name, int16_t world,
                  std::optional<std::array<int16_t, 4>> origin) {
    // A minimal piece: icon 1 is the root that carries the window settings, icon 7 a calculation
    // icon. An empty origin leaves item 21 out, which the kNoItem cases depend on. The function
    // returns void because ASSERT_EQ needs a plain return; a failure leaves this function alone,
    // though GoogleTest then skips the test body.
    pk::Piece piece;
    piece.node_count = 8;
    pk::Icon& root = pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::set_window_settings(pk::Order::little, root, {.origin = origin});
    pk::add_icon(piece, 7, ND_CALC, 1, 0);
    put(name, pk::write_piece(piece));
    ASSERT_EQ(open_world(name, world), 0);
  }

  // May be called again in the middle of a test to change the resolution. The old host is taken
  // down first, and the main window class is registered anew because it belonged to that host. A
  // window handle from before the call must not be used after it.
  void start_screen(int width, int height) {
    stop_screen();
    host = std::make_unique<win::UserTestHost>("", width, height);
    // The host has to exist before the drawing layer is attached; stop_screen() undoes the two in
    // reverse.
    win::gdi_attach();
    ASSERT_EQ(main_register_class(win::SW_SHOWNORMAL), 1);
  }
  void stop_screen() {
    // With no host there is nothing to undo, which lets start_screen() call this the first time
    // and TearDown() call it whatever the test did.
    if (!host) return;
    // There may be no main window yet, as when a test changes the screen before making one, so the
    // result is not looked at.
    win::DestroyWindow(main_window());
    win::gdi_detach();
    host.reset();
  }

  // Item 21 of world 1 stored anew.
  static void store_origin(int16_t x, int16_t y, int16_t width, int16_t height) {
    // Four 16-bit numbers in the order x, y, width, height, eight bytes in all. They go to icon 1
    // of world 1 whichever world is current, so a case running on world 2 is not touched by them.
    uint8_t b[8];
    const int16_t v[4] = {x, y, width, height};
    // The cast keeps the bit pattern of a negative number: -300 becomes 0xFED4 and is stored low
    // byte first as D4 FE. Number i takes the bytes 2i and 2i + 1.
    for (int i = 0; i < 4; ++i) le16_put(b + 2 * i, static_cast<uint16_t>(v[i]));
    ASSERT_NE(mg_set(nd_group(1, 1), ND_PROP_ORIGIN, b, 8), 0);
  }
  // Writes to icon 1 of the current world, so the world must be chosen before the call.
  static void set_bits(int16_t field, int16_t spec, int value) {
    // The bit specification goes into the upper 16 bits and the value into the lower 16. Going
    // through uint16_t first keeps a negative specification from spreading its sign, and a value
    // outside 0..65535 would run into the specification.
    nd_set_attr(nd_make_id(open_current_piece.world, 1), field,
                static_cast<int32_t>(static_cast<uint16_t>(spec)) << 16 | value);
  }
  // The settings of a case in the current piece: a code, the title and
  // menu bars, centring (and with kNoItem the piece without item 21).
  static void settings(int code, int flags, bool tall_menu = false) {
    // Must come first, since the set_bits() calls below write to whichever world is current. For
    // example flags 11 (kNoItem, kMenu and kTitle) choose world 2, then set both bars there and
    // clear centring.
    open_current_piece.world = (flags & kNoItem) ? 2 : 1;
    // All five settings are written on each call, set or cleared, so nothing is left over from the
    // case before in the same world.
    set_bits(ND_FIELD_ROOT_FLAGS, ND_BITS_ROOT_SCREEN_SIZE, code);
    set_bits(ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_CAPTION, (flags & kTitle) ? 1 : 0);
    set_bits(ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_MENU, (flags & kMenu) ? 1 : 0);
    set_bits(ND_FIELD_ROOT_FLAGS8, ND_BIT_ROOT_CENTRE, (flags & kCentre) ? 1 : 0);
    // Cleared unless asked for. place() does not pass it on, so a test of the tall menu has to
    // take the steps of place() itself.
    set_bits(ND_FIELD_ROOT_FLAGS1, ND_BIT_ROOT_TALL_MENU, tall_menu ? 1 : 0);
  }
  // A new main window (off the screen, as made) placed for the settings.
  static win::HWND place(int code, int flags) {
    // The settings are stored before the window is made and placed, because the placement reads
    // them from the piece.
    settings(code, flags);
    main_create_window(win::SW_SHOWNORMAL, 0);
    // The 0 asks for the place the settings give; with 1 the window would keep its present
    // position where it can.
    wnd_place_presentation(main_window(), 0);
    return main_window();
  }

  // Empty until the first start_screen(); stop_screen() tells by it whether a screen is running.
  std::unique_ptr<win::UserTestHost> host;
};

// How the rows add up, for code 0 and its 512 x 342: the title bar and the menu bar take 19 rows
// each, leaving a client of 323 with one and 304 with both. The frame adds 2 columns and 21 rows,
// so a 323-row client under a title bar makes a window of 344; a menu bar adds its own 19. With
// neither bar the window starts 19 rows above the stored y, 30 - 19 = 11, and its client begins at
// 31.
TEST_F(WndTest, EveryCodeTitleMenuAndCentringOnBothScreens) {
  // The window (outer origin and size) and its client size; on the 3.10
  // frame a border is 1, the caption 20 and the menu bar 18 + 1. A window
  // stays within the main window's tracking sizes (screen + 8 wide, screen
  // + 46 high), so that pieces larger than the screen are cut there. A
  // presentation that fills the screen is not centred: it keeps the place
  // that hides its frame.
  struct Case {
    // Centring with a bar centres the outer window: (640 - 514) / 2 = 63 and (480 - 344) / 2 = 68.
    // With neither bar the client is centred instead: (480 - 342) / 2 = 69, and the 20 rows above
    // it put the window at 49.
    int screen_width, code, flags;
    // Where the tracking sizes cut, the outer size is the limit itself: code 6 on 640x480 gives
    // 640 + 8 = 648 by 480 + 46 = 526, and the client is what the frame leaves of it, 646 x 505.
    Placed expected;
  } cases[] = {
      {640, 0, 0, {40, 11, 514, 363, 512, 342}},
      {640, 0, kCentre, {63, 49, 514, 363, 512, 342}},
      {640, 0, kMenu, {40, 30, 514, 363, 512, 323}},
      {640, 0, kMenu | kCentre, {63, 58, 514, 363, 512, 323}},
      {640, 0, kTitle, {40, 30, 514, 344, 512, 323}},
      {640, 0, kTitle | kCentre, {63, 68, 514, 344, 512, 323}},
      {640, 0, kTitle | kMenu, {40, 30, 514, 344, 512, 304}},
      {640, 0, kTitle | kMenu | kCentre, {63, 68, 514, 344, 512, 304}},
      {640, 1, 0, {-1, -20, 642, 501, 640, 480}},
      {640, 1, kCentre, {-1, -20, 642, 501, 640, 480}},
      {640, 1, kMenu, {-1, -19, 642, 501, 640, 461}},
      {640, 1, kMenu | kCentre, {-1, -19, 642, 501, 640, 461}},
      {640, 1, kTitle, {-1, -1, 642, 482, 640, 461}},
      {640, 1, kTitle | kCentre, {-1, -1, 642, 482, 640, 461}},
      {640, 1, kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 1, kTitle | kMenu | kCentre, {-1, -1, 642, 482, 640, 442}},
      {640, 2, 0, {40, 11, 302, 221, 300, 200}},
      {640, 2, kCentre, {169, 120, 302, 221, 300, 200}},
      {640, 2, kMenu, {40, 30, 302, 221, 300, 181}},
      {640, 2, kMenu | kCentre, {169, 129, 302, 221, 300, 181}},
      {640, 2, kTitle, {40, 30, 302, 221, 300, 200}},
      {640, 2, kTitle | kCentre, {169, 129, 302, 221, 300, 200}},
      {640, 2, kTitle | kMenu, {40, 30, 302, 221, 300, 181}},
      {640, 2, kTitle | kMenu | kCentre, {169, 129, 302, 221, 300, 181}},
      {640, 3, 0, {-1, -20, 642, 501, 640, 480}},
      {640, 3, kCentre, {-1, -20, 642, 501, 640, 480}},
      {640, 3, kMenu, {-1, -19, 642, 501, 640, 461}},
      {640, 3, kMenu | kCentre, {-1, -19, 642, 501, 640, 461}},
      {640, 3, kTitle, {-1, -1, 642, 482, 640, 461}},
      {640, 3, kTitle | kCentre, {-1, -1, 642, 482, 640, 461}},
      {640, 3, kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 3, kTitle | kMenu | kCentre, {-1, -1, 642, 482, 640, 442}},
      {640, 4, 0, {40, 11, 642, 371, 640, 350}},
      {640, 4, kCentre, {-1, 45, 642, 371, 640, 350}},
      {640, 4, kMenu, {40, 30, 642, 371, 640, 331}},
      {640, 4, kMenu | kCentre, {-1, 54, 642, 371, 640, 331}},
      {640, 4, kTitle, {40, 30, 642, 352, 640, 331}},
      {640, 4, kTitle | kCentre, {-1, 64, 642, 352, 640, 331}},
      {640, 4, kTitle | kMenu, {40, 30, 642, 352, 640, 312}},
      {640, 4, kTitle | kMenu | kCentre, {-1, 64, 642, 352, 640, 312}},
      {640, 5, 0, {-1, -20, 648, 526, 646, 505}},
      {640, 5, kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 5, kMenu, {-1, -19, 648, 526, 646, 486}},
      {640, 5, kMenu | kCentre, {-1, -19, 648, 526, 646, 486}},
      {640, 5, kTitle, {-1, -20, 648, 526, 646, 505}},
      {640, 5, kTitle | kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 5, kTitle | kMenu, {-1, -39, 648, 526, 646, 486}},
      {640, 5, kTitle | kMenu | kCentre, {-1, -39, 648, 526, 646, 486}},
      {640, 6, 0, {-1, -20, 648, 526, 646, 505}},
      {640, 6, kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 6, kMenu, {-1, -19, 648, 526, 646, 486}},
      {640, 6, kMenu | kCentre, {-1, -19, 648, 526, 646, 486}},
      {640, 6, kTitle, {-1, -20, 648, 526, 646, 505}},
      {640, 6, kTitle | kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 6, kTitle | kMenu, {-1, -39, 648, 526, 646, 486}},
      {640, 6, kTitle | kMenu | kCentre, {-1, -39, 648, 526, 646, 486}},
      {640, 7, 0, {40, 11, 514, 405, 512, 384}},
      {640, 7, kCentre, {63, 28, 514, 405, 512, 384}},
      {640, 7, kMenu, {40, 30, 514, 405, 512, 365}},
      {640, 7, kMenu | kCentre, {63, 37, 514, 405, 512, 365}},
      {640, 7, kTitle, {40, 30, 514, 386, 512, 365}},
      {640, 7, kTitle | kCentre, {63, 47, 514, 386, 512, 365}},
      {640, 7, kTitle | kMenu, {40, 30, 514, 386, 512, 346}},
      {640, 7, kTitle | kMenu | kCentre, {63, 47, 514, 386, 512, 346}},
      {640, 8, 0, {40, 11, 642, 421, 640, 400}},
      {640, 8, kCentre, {-1, 20, 642, 421, 640, 400}},
      {640, 8, kMenu, {40, 30, 642, 421, 640, 381}},
      {640, 8, kMenu | kCentre, {-1, 29, 642, 421, 640, 381}},
      {640, 8, kTitle, {40, 30, 642, 402, 640, 381}},
      {640, 8, kTitle | kCentre, {-1, 39, 642, 402, 640, 381}},
      {640, 8, kTitle | kMenu, {40, 30, 642, 402, 640, 362}},
      {640, 8, kTitle | kMenu | kCentre, {-1, 39, 642, 402, 640, 362}},
      {640, 9, 0, {40, 11, 642, 421, 640, 400}},
      {640, 9, kCentre, {-1, 20, 642, 421, 640, 400}},
      {640, 9, kMenu, {40, 30, 642, 421, 640, 381}},
      {640, 9, kMenu | kCentre, {-1, 29, 642, 421, 640, 381}},
      {640, 9, kTitle, {40, 30, 642, 402, 640, 381}},
      {640, 9, kTitle | kCentre, {-1, 39, 642, 402, 640, 381}},
      {640, 9, kTitle | kMenu, {40, 30, 642, 402, 640, 362}},
      {640, 9, kTitle | kMenu | kCentre, {-1, 39, 642, 402, 640, 362}},
      {640, 10, 0, {-1, -20, 642, 501, 640, 480}},
      {640, 10, kCentre, {-1, -20, 642, 501, 640, 480}},
      {640, 10, kMenu, {-1, -19, 642, 501, 640, 461}},
      {640, 10, kMenu | kCentre, {-1, -19, 642, 501, 640, 461}},
      {640, 10, kTitle, {-1, -1, 642, 482, 640, 461}},
      {640, 10, kTitle | kCentre, {-1, -1, 642, 482, 640, 461}},
      {640, 10, kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 10, kTitle | kMenu | kCentre, {-1, -1, 642, 482, 640, 442}},
      {640, 11, 0, {40, 11, 514, 405, 512, 384}},
      {640, 11, kCentre, {63, 28, 514, 405, 512, 384}},
      {640, 11, kMenu, {40, 30, 514, 405, 512, 365}},
      {640, 11, kMenu | kCentre, {63, 37, 514, 405, 512, 365}},
      {640, 11, kTitle, {40, 30, 514, 386, 512, 365}},
      {640, 11, kTitle | kCentre, {63, 47, 514, 386, 512, 365}},
      {640, 11, kTitle | kMenu, {40, 30, 514, 386, 512, 346}},
      {640, 11, kTitle | kMenu | kCentre, {63, 47, 514, 386, 512, 346}},
      {640, 12, 0, {-1, -20, 642, 501, 640, 480}},
      {640, 12, kCentre, {-1, -20, 642, 501, 640, 480}},
      {640, 12, kMenu, {-1, -19, 642, 501, 640, 461}},
      {640, 12, kMenu | kCentre, {-1, -19, 642, 501, 640, 461}},
      {640, 12, kTitle, {-1, -1, 642, 482, 640, 461}},
      {640, 12, kTitle | kCentre, {-1, -1, 642, 482, 640, 461}},
      {640, 12, kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 12, kTitle | kMenu | kCentre, {-1, -1, 642, 482, 640, 442}},
      {640, 13, 0, {-1, -20, 642, 526, 640, 505}},
      {640, 13, kCentre, {-1, -20, 642, 526, 640, 505}},
      {640, 13, kMenu, {-1, -19, 642, 526, 640, 486}},
      {640, 13, kMenu | kCentre, {-1, -19, 642, 526, 640, 486}},
      {640, 13, kTitle, {-1, -20, 642, 526, 640, 505}},
      {640, 13, kTitle | kCentre, {-1, -20, 642, 526, 640, 505}},
      {640, 13, kTitle | kMenu, {-1, -39, 642, 526, 640, 486}},
      {640, 13, kTitle | kMenu | kCentre, {-1, -39, 642, 526, 640, 486}},
      {640, 14, 0, {-1, -20, 648, 526, 646, 505}},
      {640, 14, kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 14, kMenu, {-1, -19, 648, 526, 646, 486}},
      {640, 14, kMenu | kCentre, {-1, -19, 648, 526, 646, 486}},
      {640, 14, kTitle, {-1, -20, 648, 526, 646, 505}},
      {640, 14, kTitle | kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 14, kTitle | kMenu, {-1, -39, 648, 526, 646, 486}},
      {640, 14, kTitle | kMenu | kCentre, {-1, -39, 648, 526, 646, 486}},
      {640, 15, 0, {-1, -20, 648, 526, 646, 505}},
      {640, 15, kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 15, kMenu, {-1, -19, 648, 526, 646, 486}},
      {640, 15, kMenu | kCentre, {-1, -19, 648, 526, 646, 486}},
      {640, 15, kTitle, {-1, -20, 648, 526, 646, 505}},
      {640, 15, kTitle | kCentre, {-1, -20, 648, 526, 646, 505}},
      {640, 15, kTitle | kMenu, {-1, -39, 648, 526, 646, 486}},
      {640, 15, kTitle | kMenu | kCentre, {-1, -39, 648, 526, 646, 486}},
      {800, 0, 0, {40, 11, 514, 363, 512, 342}},
      {800, 0, kCentre, {143, 109, 514, 363, 512, 342}},
      {800, 0, kMenu, {40, 30, 514, 363, 512, 323}},
      {800, 0, kMenu | kCentre, {143, 118, 514, 363, 512, 323}},
      {800, 0, kTitle, {40, 30, 514, 344, 512, 323}},
      {800, 0, kTitle | kCentre, {143, 128, 514, 344, 512, 323}},
      {800, 0, kTitle | kMenu, {40, 30, 514, 344, 512, 304}},
      {800, 0, kTitle | kMenu | kCentre, {143, 128, 514, 344, 512, 304}},
      {800, 1, 0, {-1, -20, 802, 621, 800, 600}},
      {800, 1, kCentre, {-1, -20, 802, 621, 800, 600}},
      {800, 1, kMenu, {-1, -19, 802, 621, 800, 581}},
      {800, 1, kMenu | kCentre, {-1, -19, 802, 621, 800, 581}},
      {800, 1, kTitle, {-1, -1, 802, 602, 800, 581}},
      {800, 1, kTitle | kCentre, {-1, -1, 802, 602, 800, 581}},
      {800, 1, kTitle | kMenu, {-1, -1, 802, 602, 800, 562}},
      {800, 1, kTitle | kMenu | kCentre, {-1, -1, 802, 602, 800, 562}},
      {800, 2, 0, {40, 11, 302, 221, 300, 200}},
      {800, 2, kCentre, {249, 180, 302, 221, 300, 200}},
      {800, 2, kMenu, {40, 30, 302, 221, 300, 181}},
      {800, 2, kMenu | kCentre, {249, 189, 302, 221, 300, 181}},
      {800, 2, kTitle, {40, 30, 302, 221, 300, 200}},
      {800, 2, kTitle | kCentre, {249, 189, 302, 221, 300, 200}},
      {800, 2, kTitle | kMenu, {40, 30, 302, 221, 300, 181}},
      {800, 2, kTitle | kMenu | kCentre, {249, 189, 302, 221, 300, 181}},
      {800, 3, 0, {40, 11, 642, 501, 640, 480}},
      {800, 3, kCentre, {79, 40, 642, 501, 640, 480}},
      {800, 3, kMenu, {40, 30, 642, 501, 640, 461}},
      {800, 3, kMenu | kCentre, {79, 49, 642, 501, 640, 461}},
      {800, 3, kTitle, {40, 30, 642, 482, 640, 461}},
      {800, 3, kTitle | kCentre, {79, 59, 642, 482, 640, 461}},
      {800, 3, kTitle | kMenu, {40, 30, 642, 482, 640, 442}},
      {800, 3, kTitle | kMenu | kCentre, {79, 59, 642, 482, 640, 442}},
      {800, 4, 0, {40, 11, 642, 371, 640, 350}},
      {800, 4, kCentre, {79, 105, 642, 371, 640, 350}},
      {800, 4, kMenu, {40, 30, 642, 371, 640, 331}},
      {800, 4, kMenu | kCentre, {79, 114, 642, 371, 640, 331}},
      {800, 4, kTitle, {40, 30, 642, 352, 640, 331}},
      {800, 4, kTitle | kCentre, {79, 124, 642, 352, 640, 331}},
      {800, 4, kTitle | kMenu, {40, 30, 642, 352, 640, 312}},
      {800, 4, kTitle | kMenu | kCentre, {79, 124, 642, 352, 640, 312}},
      {800, 5, 0, {-1, -20, 802, 621, 800, 600}},
      {800, 5, kCentre, {-1, -20, 802, 621, 800, 600}},
      {800, 5, kMenu, {-1, -19, 802, 621, 800, 581}},
      {800, 5, kMenu | kCentre, {-1, -19, 802, 621, 800, 581}},
      {800, 5, kTitle, {-1, -1, 802, 602, 800, 581}},
      {800, 5, kTitle | kCentre, {-1, -1, 802, 602, 800, 581}},
      {800, 5, kTitle | kMenu, {-1, -1, 802, 602, 800, 562}},
      {800, 5, kTitle | kMenu | kCentre, {-1, -1, 802, 602, 800, 562}},
      {800, 6, 0, {-1, -20, 808, 646, 806, 625}},
      {800, 6, kCentre, {-1, -20, 808, 646, 806, 625}},
      {800, 6, kMenu, {-1, -19, 808, 646, 806, 606}},
      {800, 6, kMenu | kCentre, {-1, -19, 808, 646, 806, 606}},
      {800, 6, kTitle, {-1, -20, 808, 646, 806, 625}},
      {800, 6, kTitle | kCentre, {-1, -20, 808, 646, 806, 625}},
      {800, 6, kTitle | kMenu, {-1, -39, 808, 646, 806, 606}},
      {800, 6, kTitle | kMenu | kCentre, {-1, -39, 808, 646, 806, 606}},
      {800, 7, 0, {40, 11, 514, 405, 512, 384}},
      {800, 7, kCentre, {143, 88, 514, 405, 512, 384}},
      {800, 7, kMenu, {40, 30, 514, 405, 512, 365}},
      {800, 7, kMenu | kCentre, {143, 97, 514, 405, 512, 365}},
      {800, 7, kTitle, {40, 30, 514, 386, 512, 365}},
      {800, 7, kTitle | kCentre, {143, 107, 514, 386, 512, 365}},
      {800, 7, kTitle | kMenu, {40, 30, 514, 386, 512, 346}},
      {800, 7, kTitle | kMenu | kCentre, {143, 107, 514, 386, 512, 346}},
      {800, 8, 0, {40, 11, 642, 421, 640, 400}},
      {800, 8, kCentre, {79, 80, 642, 421, 640, 400}},
      {800, 8, kMenu, {40, 30, 642, 421, 640, 381}},
      {800, 8, kMenu | kCentre, {79, 89, 642, 421, 640, 381}},
      {800, 8, kTitle, {40, 30, 642, 402, 640, 381}},
      {800, 8, kTitle | kCentre, {79, 99, 642, 402, 640, 381}},
      {800, 8, kTitle | kMenu, {40, 30, 642, 402, 640, 362}},
      {800, 8, kTitle | kMenu | kCentre, {79, 99, 642, 402, 640, 362}},
      {800, 9, 0, {40, 11, 642, 421, 640, 400}},
      {800, 9, kCentre, {79, 80, 642, 421, 640, 400}},
      {800, 9, kMenu, {40, 30, 642, 421, 640, 381}},
      {800, 9, kMenu | kCentre, {79, 89, 642, 421, 640, 381}},
      {800, 9, kTitle, {40, 30, 642, 402, 640, 381}},
      {800, 9, kTitle | kCentre, {79, 99, 642, 402, 640, 381}},
      {800, 9, kTitle | kMenu, {40, 30, 642, 402, 640, 362}},
      {800, 9, kTitle | kMenu | kCentre, {79, 99, 642, 402, 640, 362}},
      {800, 10, 0, {40, 11, 642, 501, 640, 480}},
      {800, 10, kCentre, {79, 40, 642, 501, 640, 480}},
      {800, 10, kMenu, {40, 30, 642, 501, 640, 461}},
      {800, 10, kMenu | kCentre, {79, 49, 642, 501, 640, 461}},
      {800, 10, kTitle, {40, 30, 642, 482, 640, 461}},
      {800, 10, kTitle | kCentre, {79, 59, 642, 482, 640, 461}},
      {800, 10, kTitle | kMenu, {40, 30, 642, 482, 640, 442}},
      {800, 10, kTitle | kMenu | kCentre, {79, 59, 642, 482, 640, 442}},
      {800, 11, 0, {40, 11, 514, 405, 512, 384}},
      {800, 11, kCentre, {143, 88, 514, 405, 512, 384}},
      {800, 11, kMenu, {40, 30, 514, 405, 512, 365}},
      {800, 11, kMenu | kCentre, {143, 97, 514, 405, 512, 365}},
      {800, 11, kTitle, {40, 30, 514, 386, 512, 365}},
      {800, 11, kTitle | kCentre, {143, 107, 514, 386, 512, 365}},
      {800, 11, kTitle | kMenu, {40, 30, 514, 386, 512, 346}},
      {800, 11, kTitle | kMenu | kCentre, {143, 107, 514, 386, 512, 346}},
      {800, 12, 0, {40, 11, 642, 501, 640, 480}},
      {800, 12, kCentre, {79, 40, 642, 501, 640, 480}},
      {800, 12, kMenu, {40, 30, 642, 501, 640, 461}},
      {800, 12, kMenu | kCentre, {79, 49, 642, 501, 640, 461}},
      {800, 12, kTitle, {40, 30, 642, 482, 640, 461}},
      {800, 12, kTitle | kCentre, {79, 59, 642, 482, 640, 461}},
      {800, 12, kTitle | kMenu, {40, 30, 642, 482, 640, 442}},
      {800, 12, kTitle | kMenu | kCentre, {79, 59, 642, 482, 640, 442}},
      {800, 13, 0, {-1, -20, 642, 646, 640, 625}},
      {800, 13, kCentre, {-1, -20, 642, 646, 640, 625}},
      {800, 13, kMenu, {-1, -19, 642, 646, 640, 606}},
      {800, 13, kMenu | kCentre, {-1, -19, 642, 646, 640, 606}},
      {800, 13, kTitle, {-1, -20, 642, 646, 640, 625}},
      {800, 13, kTitle | kCentre, {-1, -20, 642, 646, 640, 625}},
      {800, 13, kTitle | kMenu, {-1, -39, 642, 646, 640, 606}},
      {800, 13, kTitle | kMenu | kCentre, {-1, -39, 642, 646, 640, 606}},
      {800, 14, 0, {-1, -20, 808, 645, 806, 624}},
      {800, 14, kCentre, {-1, -20, 808, 645, 806, 624}},
      {800, 14, kMenu, {-1, -19, 808, 645, 806, 605}},
      {800, 14, kMenu | kCentre, {-1, -19, 808, 645, 806, 605}},
      {800, 14, kTitle, {-1, -20, 808, 626, 806, 605}},
      {800, 14, kTitle | kCentre, {-1, -20, 808, 626, 806, 605}},
      {800, 14, kTitle | kMenu, {-1, -39, 808, 626, 806, 586}},
      {800, 14, kTitle | kMenu | kCentre, {-1, -39, 808, 626, 806, 586}},
      {800, 15, 0, {-1, -20, 808, 646, 806, 625}},
      {800, 15, kCentre, {-1, -20, 808, 646, 806, 625}},
      {800, 15, kMenu, {-1, -19, 808, 646, 806, 606}},
      {800, 15, kMenu | kCentre, {-1, -19, 808, 646, 806, 606}},
      {800, 15, kTitle, {-1, -20, 808, 646, 806, 625}},
      {800, 15, kTitle | kCentre, {-1, -20, 808, 646, 806, 625}},
      {800, 15, kTitle | kMenu, {-1, -39, 808, 646, 806, 606}},
      {800, 15, kTitle | kMenu | kCentre, {-1, -39, 808, 646, 806, 606}},
      {640, 0, kNoItem, {63, 49, 514, 363, 512, 342}},
      {640, 0, kNoItem | kTitle | kMenu, {63, 68, 514, 344, 512, 304}},
      {640, 1, kNoItem, {-1, -20, 642, 501, 640, 480}},
      {640, 1, kNoItem | kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 2, kNoItem, {-1, -20, 642, 501, 640, 480}},
      {640, 2, kNoItem | kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 3, kNoItem, {-1, -20, 642, 501, 640, 480}},
      {640, 3, kNoItem | kTitle | kMenu, {-1, -1, 642, 482, 640, 442}},
      {640, 5, kNoItem, {-1, -20, 648, 526, 646, 505}},
      {640, 5, kNoItem | kTitle | kMenu, {-1, -39, 648, 526, 646, 486}},
      {800, 0, kNoItem, {143, 109, 514, 363, 512, 342}},
      {800, 0, kNoItem | kTitle | kMenu, {143, 128, 514, 344, 512, 304}},
      {800, 1, kNoItem, {-1, -20, 802, 621, 800, 600}},
      {800, 1, kNoItem | kTitle | kMenu, {-1, -1, 802, 602, 800, 562}},
      {800, 2, kNoItem, {79, 40, 642, 501, 640, 480}},
      {800, 2, kNoItem | kTitle | kMenu, {79, 59, 642, 482, 640, 442}},
      {800, 3, kNoItem, {79, 40, 642, 501, 640, 480}},
      {800, 3, kNoItem | kTitle | kMenu, {79, 59, 642, 482, 640, 442}},
      {800, 5, kNoItem, {-1, -20, 802, 621, 800, 600}},
      {800, 5, kNoItem | kTitle | kMenu, {-1, -1, 802, 602, 800, 562}},
  };
  // No case has width 0, so the first one starts a screen of its own and replaces the fixture's.
  int screen = 0;
  for (const Case& c : cases) {
    // The screen is restarted where the width changes, not per case. The kNoItem rows at the end
    // go back to 640 and then to 800, which makes four starts in all; rows in another order would
    // give the same results, only with more restarts.
    if (c.screen_width != screen) {
      screen = c.screen_width;
      // The table knows two screens, so any width but 640 gets 600 rows. A third resolution would
      // need its height here.
      start_screen(screen, screen == 640 ? 480 : 600);
    }
    // Names the failing row, since all rows share one EXPECT_EQ; the flags appear as their sum.
    SCOPED_TRACE(testing::Message()
                 << "screen " << screen << " code " << c.code << " flags " << c.flags);
    EXPECT_EQ(placed(place(c.code, c.flags)), c.expected);
  }
}

// Follows one full-screen window through hiding and showing its caption. What must not move is the
// client area, so its origin on the screen is checked beside the window's own numbers.
TEST_F(WndTest, APieceFillingTheScreenHasItsFrameAndCaptionOutside) {
  settings(1, 0);
  main_create_window(win::SW_SHOWNORMAL, 0);
  const std::string out = traced("window", [] { wnd_place_presentation(main_window(), 0); });
  // Exactly one placement is traced. The client starts 1 column and 20 rows inside the window, so
  // -1, -20 puts it at 0, 0.
  EXPECT_EQ(out, "window: place -1 -20 642 501 client 640 480\n");
  win::POINT origin{};
  win::ClientToScreen(main_window(), &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(wnd_fills_screen(), 1);
  EXPECT_EQ(wnd_caption_blocks_drag(), 1);
  // The window loses its caption, the client area stays where it is.
  wnd_show_caption(0);
  // The caption's 19 rows leave the window at the top: -20 + 19 = -1 and 501 - 19 = 482, while the
  // client keeps its 480 rows.
  EXPECT_EQ(placed(main_window()), (Placed{-1, -1, 642, 482, 640, 480}));
  // Both style bits have to be gone; the mask catches either one left behind.
  EXPECT_EQ(wnd_style(main_window()) & (win::WS_DLGFRAME | win::WS_SYSMENU), 0u);
  // ClientToScreen changes the point in place, so it is set back to the client's corner before it
  // is measured again.
  origin = {};
  win::ClientToScreen(main_window(), &origin);
  EXPECT_EQ(origin.y, 0);
  // Placing it again keeps the size and the client where they are.
  wnd_place_presentation(main_window(), 0);
  EXPECT_EQ(placed(main_window()), (Placed{-1, -1, 642, 482, 640, 480}));
  wnd_show_caption(1);
  // Showing the caption again gives back exactly the numbers of the first placement.
  EXPECT_EQ(placed(main_window()), (Placed{-1, -20, 642, 501, 640, 480}));
}

// The same step on a window smaller than the screen: hiding the caption must not give its rows to
// the client or take any from it.
TEST_F(WndTest, APieceWithoutTitleOrMenuBarKeepsItsClientSize) {
  win::HWND main = place(0, kCentre);
  EXPECT_EQ(placed(main), (Placed{63, 49, 514, 363, 512, 342}));
  EXPECT_EQ(wnd_fills_screen(), 0);
  EXPECT_EQ(wnd_caption_blocks_drag(), 0);
  wnd_show_caption(0);
  // The top goes down by the caption's 19 rows, 49 to 68, and the height shrinks by as many, 363
  // to 344, so the client stays at 342.
  EXPECT_EQ(placed(main), (Placed{63, 68, 514, 344, 512, 342}));
  win::RECT insets;
  wnd_get_frame_insets(main, &insets);
  // Packs the four insets into one number, a decimal digit each: 1111 means a frame of one pixel
  // on all sides once the caption is gone.
  EXPECT_EQ(insets.left + insets.top * 10 + insets.right * 100 + insets.bottom * 1000, 1111);
  // A window with a menu keeps its caption.
  place(0, kMenu);
  wnd_show_caption(0);
  // place() has made a new main window since, so it is asked for again through main_window() and
  // not through the older handle.
  EXPECT_NE(wnd_style(main_window()) & win::WS_DLGFRAME, 0u);
}

// Goes from the raw settings to the stored rectangle, the presentation's rectangle and the area
// left inside it. x, y, w and h are filled anew by each call, and the steps build on each other:
// item 21 and the current world are changed and put back on the way.
TEST_F(WndTest, TheSettingsAndRectanglesOfThePiece) {
  settings(2, kTitle | kMenu);
  EXPECT_EQ(wnd_has_title_bar(), 1);
  EXPECT_EQ(wnd_has_menu_bar(), 1);
  EXPECT_EQ(wnd_screen_size_code(), 2);
  // The 18 rows of the bar and its line of 1, the 19 that the placements lose to a menu bar.
  EXPECT_EQ(wnd_menu_bar_height(), 19);
  int16_t x, y, w, h;
  // Code 2 takes the stored size, also negative, and loses nothing to the caption.
  EXPECT_EQ(wnd_stored_rect(2, &x, &y, &w, &h), 1);
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{40, 30, 300, 200, 0, 0}));
  EXPECT_EQ(wnd_presentation_rect(&x, &y, &w, &h), 1);
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{40, 30, 300, 200, 0, 0}));
  EXPECT_EQ(wnd_stored_rect(7, &x, &y, &w, &h), 1);
  // Another code takes the origin from item 21 but its own size, here 512 x 384, in place of the
  // stored 300 x 200.
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{40, 30, 512, 384, 0, 0}));
  // A negative stored size counts by its magnitude. 32768 does not fit into 16 bits, so -32768 is
  // expected as the largest value that does, 32767.
  store_origin(40, 30, -300, -32768);
  EXPECT_EQ(wnd_stored_rect(2, &x, &y, &w, &h), 1);
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{40, 30, 300, 32767, 0, 0}));
  // The later steps, the code 4 rectangle among them, expect the first values in item 21 again.
  store_origin(40, 30, 300, 200);
  settings(4, kTitle | kMenu);
  EXPECT_EQ(wnd_presentation_rect(&x, &y, &w, &h), 1);
  // Code 4 is 640 x 350, and the title bar takes 19 rows: 350 - 19 = 331. Code 2 above lost none.
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{40, 30, 640, 331, 0, 0}));
  win::RECT area;
  // The area comes as edges, not as a size, and leaves the menu bar out: right 40 + 640 = 680,
  // bottom 30 + 331 - 19 = 342.
  wnd_presentation_area(&area);
  EXPECT_EQ((Placed{area.left, area.top, area.right, area.bottom, 0, 0}),
            (Placed{40, 30, 680, 342, 0, 0}));
  // Without item 21: the origin is unknown and code 2 counts as code 3.
  settings(2, kNoItem);
  // The result 0 says that no origin is stored; the outputs are filled all the same, with 0, 0 and
  // the size used in its place.
  EXPECT_EQ(wnd_stored_rect(2, &x, &y, &w, &h), 0);
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{0, 0, 640, 480, 0, 0}));
  EXPECT_EQ(wnd_presentation_rect(&x, &y, &w, &h), 0);
  // On a 640x480 screen the size that stands in for code 2 fills the screen, so the place is -1,
  // -1 even though no origin is known.
  EXPECT_EQ((Placed{x, y, w, h, 0, 0}), (Placed{-1, -1, 640, 480, 0, 0}));
  // Code 1 without a title bar keeps the menu bar out of the area.
  settings(1, kMenu);
  wnd_presentation_area(&area);
  // The bottom is -1 + 480 = 479: no 19 rows are taken off for the menu bar, unlike in the code 4
  // case above.
  EXPECT_EQ((Placed{area.left, area.top, area.right, area.bottom, 0, 0}),
            (Placed{-1, -1, 639, 479, 0, 0}));
  // The variable size: the main window's client less a sizing frame.
  place(0, kTitle);
  // Needs a main window, because the size is read from its client: 512 x 323 after the placement
  // above, less 8 both ways.
  wnd_code_size(2, &w, &h);
  EXPECT_EQ(w, 512 - 8);
  EXPECT_EQ(h, 323 - 8);
  // A code past the 0 to 15 of the placement table is measured from the main window too, like code
  // 2.
  wnd_code_size(16, &w, &h);
  EXPECT_EQ(w, 512 - 8);
  // No piece, no settings.
  open_set_opened(0);
  EXPECT_EQ(wnd_has_title_bar(), 0);
  EXPECT_EQ(wnd_screen_size_code(), 0);
  EXPECT_EQ(wnd_stored_rect(0, &x, &y, &w, &h), 0);
}

TEST_F(WndTest, TheTallMenuVariantLeavesAPixelMore) {
  // Does the work of place() by hand, because place() would clear the tall menu setting.
  settings(0, kTitle | kMenu | kCentre, true);
  main_create_window(win::SW_SHOWNORMAL, 0);
  wnd_place_presentation(main_window(), 0);
  // One row more than the same case with the usual menu: the client has 305 rows for 304, the
  // window 345 for 344, and (480 - 345) / 2 rounds down to 67.
  EXPECT_EQ(placed(main_window()), (Placed{63, 67, 514, 345, 512, 305}));
}

TEST_F(WndTest, KeepingThePositionOrTheSize) {
  win::HWND main = place(0, kTitle | kMenu);
  // Stands for a user moving the window. SWP_NOSIZE makes the two zeros for the size count for
  // nothing.
  win::SetWindowPos(main, 0, 100, 90, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
  // The same size: nothing changes.
  const std::string out = traced("window", [main] { wnd_place_presentation(main, 1); });
  // An empty trace shows that no placement was made at all, which the unchanged numbers alone
  // could not tell.
  EXPECT_EQ(out, "");
  EXPECT_EQ(placed(main), (Placed{100, 90, 514, 344, 512, 304}));
  // Another size keeps the position; without keeping it the stored one comes back.
  settings(4, kTitle | kMenu);
  wnd_place_presentation(main, 1);
  EXPECT_EQ(placed(main), (Placed{100, 90, 642, 352, 640, 312}));
  wnd_place_presentation(main, 0);
  EXPECT_EQ(placed(main), (Placed{40, 30, 642, 352, 640, 312}));
  // A presentation that fills the screen takes its own place.
  settings(1, kTitle | kMenu);
  wnd_place_presentation(main, 1);
  // Asked to keep 100, 90, it still goes to -1, -1: filling the screen outweighs keeping the
  // position.
  EXPECT_EQ(placed(main), (Placed{-1, -1, 642, 482, 640, 442}));
  // An iconic window is left as it is.
  win::ShowWindow(main, win::SW_SHOWMINIMIZED);
  // Taken after minimizing, as the iconic window has numbers of its own. The settings then change
  // to another size, so that a placement that did go through would show.
  const Placed iconic = placed(main);
  settings(0, kTitle | kMenu);
  wnd_place_presentation(main, 0);
  EXPECT_EQ(placed(main), iconic);
}

TEST_F(WndTest, TheMainWindowWaitsOffTheScreen) {
  // No placement follows, so the numbers are those the window is made with. The client is the 100
  // x 50 window less the frame: 98 x 29.
  main_create_window(win::SW_SHOWNORMAL, 0);
  // 50 x 50 asked; the layer keeps a window within its smallest tracking
  // size, which the main window does not answer while it is being made.
  EXPECT_EQ(placed(main_window()), (Placed{-150, -150, 100, 50, 98, 29}));
}

// Calls the handler directly with a zeroed structure and no main window made. Its maximum is the
// limit that cuts the large codes in the placement table, so a change here changes those rows as
// well.
TEST_F(WndTest, TrackingSizes) {
  settings(0, kTitle | kMenu);
  win::MINMAXINFO info{};
  wnd_on_minmax(&info);
  // Placed carries three pairs here: the largest size, the position when maximized and the
  // smallest tracking size. The -4 and -42 move half of the 8-pixel frame, and above it the two
  // 19-row bars, off the screen: 4 + 19 + 19 = 42.
  EXPECT_EQ((Placed{info.ptMaxSize.x, info.ptMaxSize.y, info.ptMaxPosition.x, info.ptMaxPosition.y,
                    info.ptMinTrackSize.x, info.ptMinTrackSize.y}),
            (Placed{648, 19 + 8 + 480 + 19, -4, -42, 200, 50}));
  EXPECT_EQ(info.ptMaxTrackSize.x, 648);
  EXPECT_EQ(info.ptMaxTrackSize.y, 526);
  start_screen(800, 600);
  // The same structure is passed again, still holding the numbers for 640x480; the handler has to
  // replace them with 800 + 8 and 600 + 46.
  wnd_on_minmax(&info);
  EXPECT_EQ(info.ptMaxSize.x, 808);
  EXPECT_EQ(info.ptMaxSize.y, 646);
}

// Runs the fixture under Windows version 4.0, where the non-client metrics can be read and set as
// a whole. It keeps the host's first metrics, so that a test can compare with them and leave them
// as they were.
class WndMetricsTest : public WndTest {
 protected:
  void SetUp() override {
    // The version is set before the base fixture starts the screen, so the host and the window
    // class are made under it.
    version_.emplace(4, 0);
    WndTest::SetUp();
    // Can be read once the host is running, hence after the base SetUp().
    ASSERT_TRUE(get(&original));
  }
  void TearDown() override {
    set(&original);
    // The host goes away in here, so the metrics are set back before it, and the version ends
    // after it, the reverse of SetUp().
    WndTest::TearDown();
    version_.reset();
  }
  // Optional, so that the scope begins and ends at chosen points of SetUp() and TearDown() and not
  // with the fixture object.
  std::optional<pgn_test::WindowsVersionScope> version_;
  static bool get(win::NONCLIENTMETRICS* m) {
    *m = win::NONCLIENTMETRICS{};
    return win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, sizeof *m, m, 0) != 0;
  }
  static bool set(win::NONCLIENTMETRICS* m) {
    return win::SystemParametersInfo(win::SPI_SETNONCLIENTMETRICS, sizeof *m, m, 0) != 0;
  }
  // Picks the three heights and widths the tests look at, caption, menu and border in that order,
  // and leaves the rest of Placed at 0.
  static Placed three(const win::NONCLIENTMETRICS& m) {
    return {m.iCaptionHeight, m.iMenuHeight, m.iBorderWidth, 0, 0, 0};
  }
  win::NONCLIENTMETRICS original{};
};

// Each metric is given back for itself: one that no longer has the forced value was changed by
// someone else and is left alone.
TEST_F(WndMetricsTest, ForcedThenGivenBackButNotWhatTheUserChanged) {
  // The values to give back are taken here, so the call has to come before the metrics are forced.
  wnd_metrics_save();
  set_bits(ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_NEW_METRICS, 1);
  wnd_metrics_apply();
  win::NONCLIENTMETRICS m;
  ASSERT_TRUE(get(&m));
  // The forced look: a caption of 20, a menu of 17 and a border of 1.
  EXPECT_EQ(three(m), (Placed{20, 17, 1, 0, 0, 0}));
  // The user changes the caption height while the piece runs.
  m.iCaptionHeight = 24;
  ASSERT_TRUE(set(&m));
  wnd_metrics_restore(0);
  ASSERT_TRUE(get(&m));
  // The caption stays at the user's 24, since it differs from the forced 20; the menu and the
  // border still had their forced values and return to the original ones.
  EXPECT_EQ(three(m), (Placed{24, original.iMenuHeight, original.iBorderWidth, 0, 0, 0}));
  // Once given back, a second restore changes nothing.
  m.iMenuHeight = 17;
  // 17 is the very value that was forced, so a restore still pending would take it for its own and
  // replace it. That it stays shows the first restore ended the matter.
  ASSERT_TRUE(set(&m));
  wnd_metrics_restore(0);
  ASSERT_TRUE(get(&m));
  EXPECT_EQ(m.iMenuHeight, 17);
}

// Covers going from a piece that forces the metrics to one that does not, with no
// wnd_metrics_restore() between them.
TEST_F(WndMetricsTest, APieceWithoutTheSettingGivesThemBack) {
  wnd_metrics_save();
  set_bits(ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_NEW_METRICS, 1);
  wnd_metrics_apply();
  set_bits(ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_NEW_METRICS, 0);
  // With the setting cleared, applying works as giving back.
  wnd_metrics_apply();
  win::NONCLIENTMETRICS m;
  ASSERT_TRUE(get(&m));
  EXPECT_EQ(three(m), three(original));
}

TEST_F(WndMetricsTest, APlacementUnderTheForcedMetrics) {
  // The new look's frame: a caption of 20 + a border of 1, a menu bar of 17 + 1.
  settings(0, kTitle | kMenu);
  // The window is made under the old metrics and the new ones are forced afterwards, so the
  // placement has to work from the values in force when it runs.
  main_create_window(win::SW_SHOWNORMAL, 0);
  set_bits(ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_NEW_METRICS, 1);
  wnd_metrics_apply();
  EXPECT_EQ(win::GetSystemMetrics(win::SM_CYCAPTION), 21);
  EXPECT_EQ(win::GetSystemMetrics(win::SM_CYMENU), 17);
  EXPECT_EQ(wnd_menu_bar_height(), 18);
  // 342 rows less 20 for the caption and 18 for the bar; the client lies
  // under the 21-row caption and the bar.
  wnd_place_presentation(main_window(), 0);
  // The same numbers as without the forced metrics, by another sum: 342 - 20 - 18 = 304 rows of
  // client, and with the bar's 18, the caption's 21 and a border of 1 the window has 344.
  EXPECT_EQ(placed(main_window()), (Placed{40, 30, 514, 344, 512, 304}));
  win::POINT origin{};
  win::ClientToScreen(main_window(), &origin);
  // Down from the window's top: 30 + 21 for the caption + 18 for the bar = 69; across, 40 and a
  // border of 1.
  EXPECT_EQ((Placed{origin.x, origin.y, 0, 0, 0, 0}), (Placed{41, 69, 0, 0, 0, 0}));
  // Ends the forcing inside the test, before TearDown() sets the original metrics itself.
  wnd_metrics_restore(0);
}

// The plain fixture, without the version scope of WndMetricsTest: saving, applying and restoring
// must run through without changing the menu height, although the piece asks for new metrics.
TEST_F(WndTest, TheMetricsStayOnThe310Screen) {
  const int menu = win::GetSystemMetrics(win::SM_CYMENU);
  wnd_metrics_save();
  set_bits(ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_NEW_METRICS, 1);
  wnd_metrics_apply();
  EXPECT_EQ(win::GetSystemMetrics(win::SM_CYMENU), menu);
  wnd_metrics_restore(0);
  EXPECT_EQ(win::GetSystemMetrics(win::SM_CYMENU), menu);
}

// At least 6 pixels of a rectangle must stay inside the main window's client. A rectangle that has
// to move keeps its size, and a direction that already fits is left alone.
TEST_F(WndTest, RectanglesKeptInsideTheMainWindowAndOnTheScreen) {
  win::HWND main = place(0, kTitle);  // client at (41, 50), 512 x 323
  win::RECT r{.left = 700, .top = 100, .right = 750, .bottom = 140};
  // Too far to the right: the left edge comes back to 41 + 512 - 6 = 547 and the width of 50 is
  // kept. The rows 100 to 140 lie inside, so y does not change.
  wnd_keep_in_main(&r, 0);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}),
            (Placed{41 + 512 - 6, 100, 41 + 512 - 6 + 50, 140, 0, 0}));
  r = {.left = -300, .top = 500, .right = -200, .bottom = 520};
  // Off to the left and below at once: the right edge goes to 41 + 6 = 47, the top to 50 + 323 - 6
  // = 367.
  wnd_keep_in_main(&r, 0);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}),
            (Placed{41 + 6 - 100, 50 + 323 - 6, 41 + 6, 50 + 323 - 6 + 20, 0, 0}));
  // Checking the screen first moves it on the screen, then up into the main window.
  r = {.left = 600, .top = 470, .right = 700, .bottom = 500};
  // Step by step: the screen turns 600, 470 into 540, 450, so that it ends at 640, 480; then the
  // top goes up to 367 to keep 6 rows inside. The left edge, 540, is within the limit of 547 and
  // stays.
  wnd_keep_in_main(&r, 1);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{540, 367, 640, 397, 0, 0}));
  r = {.left = -10, .top = -5, .right = 30, .bottom = 20};
  wnd_keep_on_screen(&r);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{0, 0, 40, 25, 0, 0}));
  // Here 10, 20 is the corner of the window. A client of 100 x 50 needs 2 columns and 21 rows of
  // frame and, with the 1 for a menu, 19 rows more: 102 x 90.
  wnd_rect_for_client(wnd_style(main), 1, 10, 20, 100, 50, &r);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{10, 20, 112, 110, 0, 0}));
  // Here 10, 20 is where the client shall lie, so the window starts a border to the left and 20
  // rows higher, at 9, 0. Without a menu it is 102 x 71.
  wnd_rect_for_client_at(wnd_style(main), 0, 10, 20, 100, 50, &r);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{9, 0, 111, 71, 0, 0}));
  win::POINT p{5, 6};
  // Adds the client's origin on the screen: 5 + 41 and 6 + 50.
  wnd_to_screen(&p, 1);
  EXPECT_EQ(p.x, 46);
  EXPECT_EQ(p.y, 56);
  r = {.left = 1, .top = 2, .right = 3, .bottom = 4};
  // The two flags stand for the two corners. With 1 and 0 the left top corner moves to 42, 52 and
  // the right bottom one keeps its 3, 4.
  wnd_rect_to_screen(&r, 1, 0);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{42, 52, 3, 4, 0, 0}));
  // The four stored numbers are read as edges here, not as a size, and both corners are moved: 300
  // + 41 = 341 and 200 + 50 = 250.
  EXPECT_EQ(wnd_read_node_rect(1, 1, ND_PROP_ORIGIN, &r, 1, 1), 1);
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{81, 80, 341, 250, 0, 0}));
  // World 2 stores no item 21, so there is nothing to read and the result is 0.
  EXPECT_EQ(wnd_read_node_rect(2, 1, ND_PROP_ORIGIN, &r, 0, 0), 0);
}

// A child of the main window that answers the activation message with its
// window long 0.
win::LRESULT child_proc(win::HWND w, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
  // The answer comes from the window itself, so children of one class can answer differently: 0
  // takes the focus, 1 leaves it.
  if (m == WND_MSG_ACTIVATE) return win::GetWindowLong(w, 0);
  return win::DefWindowProc(w, m, wp, lp);
}

// Follows two children through the whole life of the window list, from wnd_list_init() to the
// refusal after wnd_list_term(). The order of the steps matters, as each starts from the active
// child the one before has left.
TEST_F(WndTest, TheListAndTheActiveChild) {
  ASSERT_EQ(wnd_list_init(), 1);
  win::HWND main = place(0, kTitle);
  win::WNDCLASS wc;
  wc.lpfnWndProc = child_proc;
  // Room for the one long at offset 0 that holds the child's answer.
  wc.cbWndExtra = 4;
  wc.lpszClassName = "WndChild";
  win::RegisterClass(&wc);
  auto child = [main](int answer) {
    win::HWND w = win::CreateWindow("WndChild", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 20, 20,
                                    main, 0, 0, nullptr);
    // Set after the window is made, so messages sent during its creation do not see it yet.
    win::SetWindowLong(w, 0, answer);
    return w;
  };
  win::HWND a = child(0), b = child(1);
  // The results count the entries, 1 and then 2. 70000 does not fit into 16 bits, so getting it
  // back below shows that the data keeps its full width.
  EXPECT_EQ(wnd_list_add(a, 7, 70000), 1);
  EXPECT_EQ(wnd_list_add(b, 8, -1), 2);
  EXPECT_EQ(wnd_list_get_id(b), 8);
  EXPECT_EQ(wnd_list_get_data(a), 70000);
  EXPECT_EQ(wnd_list_find_id(8), b);
  EXPECT_EQ(wnd_list_find_id(9), 0u);
  // A window that was never added gives 0, like an unknown id just above.
  EXPECT_EQ(wnd_list_get_data(main), 0);
  EXPECT_EQ(wnd_parent_of(a), main);
  EXPECT_EQ(wnd_parent_of(main), 0u);
  // Answering 1 keeps the focus where it is; 0 takes it.
  win::SetFocus(main);
  // b answers 1: it becomes the active child while the focus stays on the main window.
  wnd_set_active(b, 1);
  EXPECT_EQ(wnd_active_child(), b);
  EXPECT_EQ(win::GetFocus(), main);
  wnd_set_active(a, 1);
  EXPECT_EQ(wnd_active_child(), a);
  EXPECT_EQ(win::GetFocus(), a);
  // With 0 as the second argument the call does not make b the active child; a stays.
  wnd_set_active(b, 0);
  EXPECT_EQ(wnd_active_child(), a);
  // Destroying the active child leaves the list and activates the top child.
  wnd_destroy(a);
  EXPECT_EQ(wnd_list_get_id(a), 0);
  EXPECT_EQ(wnd_list_find_id(7), 0u);
  EXPECT_EQ(wnd_active_child(), win::GetTopWindow(main));
  EXPECT_EQ(wnd_active_child(), b);
  wnd_set_capture(b);
  EXPECT_EQ(wnd_capture(), b);
  wnd_release_capture();
  EXPECT_EQ(wnd_capture(), 0u);
  wnd_list_term();
  // b still exists, so the 0 comes from the list being closed and not from the window.
  EXPECT_EQ(wnd_list_add(b, 1, 1), 0);
}

TEST_F(WndTest, ACaptionPressOnAPresentationThatFillsTheScreenNeverDrags) {
  // The presentation's y counts, -1 once it fills the screen, whatever y
  // item 21 stores; a smaller one takes the stored y and is not blocked.
  struct Case {
    // blocks is the expected result. The stored y is chosen to mislead: large ones such as 200 go
    // with presentations that fill the screen, and 0 with smaller ones that must not block.
    int code, flags, stored_y, blocks;
  } cases[] = {
      {1, 0, 30, 1}, {1, kTitle | kMenu, 60, 1}, {5, kTitle, 200, 1}, {1, kNoItem, 0, 1},
      {0, 0, 0, 0},  {0, kTitle | kMenu, 30, 0}, {2, kTitle, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " flags " << c.flags);
    // Writes to world 1. In the kNoItem case world 2 is current, so the number stored here plays
    // no part there.
    store_origin(40, static_cast<int16_t>(c.stored_y), 300, 200);
    settings(c.code, c.flags);
    // No window is made in this test; the answer follows from the settings and the screen size
    // alone.
    EXPECT_EQ(wnd_caption_blocks_drag(), c.blocks);
  }
}

TEST_F(WndTest, APieceWithATitleBarAfterOneWithoutGetsItsCaptionBack) {
  // As pieces open one after the other: placed, and the caption hidden
  // when the piece has no title bar.
  struct Case {
    int first_code, first_flags, code, flags;
    Placed expected;
  } cases[] = {
      {0, 0, 0, kTitle, {40, 30, 514, 344, 512, 323}},
      {1, 0, 1, kTitle, {-1, -1, 642, 482, 640, 461}},
      {1, 0, 0, kTitle | kCentre, {63, 68, 514, 344, 512, 323}},
  };
  // The two style bits that make up the caption here; hiding it clears both, and both must come
  // back.
  constexpr win::DWORD kCaption = win::WS_DLGFRAME | win::WS_SYSMENU;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " flags " << c.flags);
    win::HWND main = place(c.first_code, c.first_flags);
    wnd_show_caption(0);
    // Makes sure the caption really is gone; otherwise the last check could pass without the
    // placement having done anything.
    ASSERT_EQ(wnd_style(main) & kCaption, 0u);
    settings(c.code, c.flags);
    // The same window is placed again under the second piece's settings, with no call to show the
    // caption. The expected numbers are those of a new window in the placement table.
    wnd_place_presentation(main, 0);
    EXPECT_EQ(placed(main), c.expected);
    EXPECT_EQ(wnd_style(main) & kCaption, kCaption);
  }
}

TEST_F(WndTest, WhileTheFlowlineIsUnderWayTheClientAreaTakesTheScreenEdge) {
  // The client area goes to x 0 and y 0 where the presentation reaches the
  // screen's edges, computed without the menu bar; else the window goes there.
  struct Case {
    // What differs from the usual placement: code 1 with a menu bar goes to y -39 instead of -19,
    // since -39 + 20 + 19 = 0 for the client; with a title bar it goes to -21 instead of -1.
    int code, flags;
    Placed expected;
  } cases[] = {
      {1, 0, {-1, -20, 642, 501, 640, 480}},               // client at (0, 0)
      {1, kMenu, {-1, -39, 642, 501, 640, 461}},           // (0, 0), the bar above
      {1, kTitle, {-1, -21, 642, 482, 640, 461}},          // (0, -1)
      {1, kTitle | kMenu, {-1, -21, 642, 482, 640, 442}},  // (0, 18) under the bar
      {5, kTitle, {-1, -20, 648, 526, 646, 505}},          // (0, 0)
  };
  exkernel_under_way = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " flags " << c.flags);
    EXPECT_EQ(placed(place(c.code, c.flags)), c.expected);
  }
  // A global that would otherwise stay set for the tests that follow. The loop uses EXPECT_EQ,
  // which does not leave the function, so this line is reached after a failed case too.
  exkernel_under_way = 0;
}

TEST_F(WndTest, AnotherWindowIsCentredAndKeptInsideTheMainWindow) {
  // With neither bar the window is at 40, 11, and a border of 1 and a caption of 20 put the client
  // at 41, 31; its last row ends at 231.
  win::HWND main = place(2, 0);  // client at (41, 31), 300 x 200
  win::WNDCLASS wc;
  wc.lpfnWndProc = child_proc;
  wc.lpszClassName = "WndPopup";
  win::RegisterClass(&wc);
  win::HWND popup = win::CreateWindow("WndPopup", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 20, 20,
                                      main, 0, 0, nullptr);
  // Centred on the screen at (310, 230), then moved up to keep 6 pixels
  // inside the main client area.
  wnd_center(popup);
  win::RECT r;
  win::GetWindowRect(popup, &r);
  // The screen's centre gives (640 - 20) / 2 = 310 and (480 - 20) / 2 = 230. The top may be at
  // most 231 - 6 = 225, so the popup goes up by 5 rows; across it fits as it is.
  EXPECT_EQ((Placed{r.left, r.top, r.right, r.bottom, 0, 0}), (Placed{310, 225, 330, 245, 0, 0}));
}

// The steps run on the same three children one after the other, so each expected text depends on
// the steps before it; a step put in or taken out changes those that follow.
TEST_F(WndTest, OrderAndEnablingOfSiblings) {
  win::HWND main = place(0, kTitle);
  win::WNDCLASS wc;
  wc.lpfnWndProc = child_proc;
  wc.lpszClassName = "WndSibling";
  win::RegisterClass(&wc);
  win::HWND w[3];
  for (win::HWND& h : w)
    h = win::CreateWindow("WndSibling", "", win::WS_CHILD | win::WS_VISIBLE, 0, 0, 20, 20, main, 0,
                          0, nullptr);
  // The children from the top, a capital for an enabled one.
  auto order = [&] {
    std::string out;
    // Walks the siblings from the top down until no window is left, so a child missing from the
    // order would show as a missing letter.
    for (win::HWND h = wnd_top_window(main); h; h = wnd_next_window(h)) {
      // The letter belongs to the window, by its place in w, and not to its position; the text
      // therefore shows the order itself, with "BCA" meaning that the second child is on top.
      const char name = static_cast<char>('a' + (h == w[0] ? 0 : h == w[1] ? 1 : 2));
      out += win::IsWindowEnabled(h) ? static_cast<char>(name - 'a' + 'A') : name;
    }
    return out;
  };
  struct Step {
    const char* what;
    // The actions run when their turn comes and take w and main by reference, so
    // wnd_top_window(main) in one of them sees the order left by the steps before.
    std::function<void()> act;
    const char* expected;
  } steps[] = {
      {"as made", [] {}, "ABC"},
      {"a behind c", [&] { wnd_place_behind(w[0], w[2]); }, "BCA"},
      {"c with nothing to go behind", [&] { wnd_place_behind(w[2], 0); }, "CBA"},
      {"all below the top but b disabled",
       [&] { wnd_enable_others(wnd_top_window(main), w[1], 0); }, "CBa"},
      {"a brought to the top, enabled", [&] { wnd_bring_to_top(w[0]); }, "ACB"},
      {"all below a disabled", [&] { wnd_enable_others(w[0], 0, 0); }, "Acb"},
      {"all below a but c enabled", [&] { wnd_enable_others(w[0], w[2], 1); }, "AcB"},
  };
  for (const Step& step : steps) {
    step.act();
    // Read after the action of the step. The comparison does not stop the loop, so one wrong step
    // can make the later ones fail as well; the first failure is the one to look at.
    EXPECT_EQ(order(), step.expected) << step.what;
  }
}

}  // namespace
