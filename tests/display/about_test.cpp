// The about box: its size and place, what closes it and when, and its
// pictures for 256 and 16 colours.
#include "display/about.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "display/font.h"
#include "resources/player_resources.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HWND;

win::HWND test_main = 0;

win::LRESULT main_proc(HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_CLOSE) return 0;  // the script's end does not take it away
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// The program's own context (later tests rely on it), with the test's
// window as the main window while there is one.
const PieceContext kContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return test_main ? test_main : main_window(); },
};

// What a look taken while the box is open saw.
struct Look {
  HWND box = 0;
  win::RECT window, client;
  win::HWND focus = 0;
  std::string picture;  // the comparison's message, empty when it matched
} look;
win::UserTestHost* look_host = nullptr;
const char* look_golden = nullptr;

void take_look(HWND, win::UINT, win::UINT id, win::DWORD) {
  win::KillTimer(test_main, id);
  look.box = win::GetActiveWindow();
  win::GetWindowRect(look.box, &look.window);
  win::GetClientRect(look.box, &look.client);
  look.focus = win::GetFocus();
  if (look_golden) {
    win::POINT o{};
    win::ClientToScreen(look.box, &o);
    auto c = pgn_test::compare_screenshot(look_host->screen, o.x, o.y, look.client.right,
                                          look.client.bottom, look_golden, PGN_DISPLAY_OUT);
    look.picture = c.ok() ? "" : c.message;
  }
}

class AboutTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (test_main && win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    if (host_) {
      font_term();
      win::gdi_set_font_catalogue(nullptr);
      win::gdi_detach();
    }
    host_.reset();
    look_host = nullptr;
  }

  // A 640 x 480 screen playing the script, the test font, and a main window
  // filling the screen; a look at the box 100 ms after it opens.
  void start(std::string_view script, int bits = 8, const char* golden = nullptr) {
    host_ = std::make_unique<win::UserTestHost>(script, 640, 480, bits);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    win::WNDCLASS wc{};
    wc.lpfnWndProc = main_proc;
    wc.hbrBackground = win::COLOR_APPWORKSPACE + 1;
    wc.lpszClassName = "AboutTestMain";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    test_main = win::CreateWindow("AboutTestMain", "Main", win::WS_POPUP | win::WS_VISIBLE, 0, 0,
                                  640, 480, 0, 0, win::kProgramInstance, nullptr);
    ASSERT_NE(test_main, 0u);
    piece_context_install(&kContext);
    look = {};
    look_host = host_.get();
    look_golden = golden;
    win::SetTimer(test_main, 7, 100, take_look);
  }
  // about_show's answer and the virtual milliseconds it took.
  static std::pair<int16_t, win::DWORD> show(int16_t timed) {
    const win::DWORD start = win::GetTickCount();
    const int16_t answer = about_show(timed);
    return {answer, win::GetTickCount() - start};
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

TEST_F(AboutTest, TheBoxIsCentredWithTheLayoutsClientSizeAndTheFocus) {
  start("wait 500\nkey Space\nwait 100\n", 8, PGN_DISPLAY_GOLDEN "/about_256.png");
  EXPECT_EQ(show(0).first, 1);
  ASSERT_NE(look.box, test_main);
  EXPECT_EQ(look.client.right, 177);
  EXPECT_EQ(look.client.bottom, 234);
  const int frame_x = win::GetSystemMetrics(win::SM_CXDLGFRAME);
  const int frame_y = win::GetSystemMetrics(win::SM_CYDLGFRAME);
  EXPECT_EQ(look.window.right - look.window.left, 177 + 2 * frame_x);
  EXPECT_EQ(look.window.bottom - look.window.top, 234 + 2 * frame_y);
  EXPECT_EQ(look.window.left, (640 - 177 - 2 * frame_x) / 2);
  EXPECT_EQ(look.window.top, (480 - 234 - 2 * frame_y) / 2);
  EXPECT_EQ(look.focus, look.box);
  EXPECT_EQ(look.picture, "");
  EXPECT_FALSE(win::IsWindow(look.box));
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
  // The box takes every key itself.
  EXPECT_EQ(about_proc(0, win::WM_GETDLGCODE, 0, 0), 0x87);
}

TEST_F(AboutTest, AnyKeyOrMouseButtonClosesTheBoxAtOnce) {
  // The box's middle is the screen's.
  const char* const scripts[] = {"key A",
                                 "key Esc",
                                 "key Enter",
                                 "click 320 240",
                                 "click 320 240 right",
                                 "click 320 240 middle"};
  for (const char* input : scripts) {
    start(std::string("wait 200\n") + input + "\nwait 5000\n");
    const auto [answer, took] = show(0);
    EXPECT_EQ(answer, 1) << input;
    EXPECT_GE(took, 200u) << input;
    EXPECT_LT(took, 210u) << input;
    TearDown();
  }
}

TEST_F(AboutTest, TheTimerClosesTheBoxAfter3sOrTheTimedOneAfterItsDisplayTime) {
  // Ticks come every 3 s: the untimed box goes at the first, the timed one
  // (6 s) at the second.
  start("wait 20000\n");
  auto [answer, took] = show(0);
  EXPECT_EQ(answer, 1);
  EXPECT_GE(took, 3000u);
  EXPECT_LT(took, 3010u);
  std::tie(answer, took) = show(1);
  EXPECT_EQ(answer, 1);
  EXPECT_GE(took, 6000u);
  EXPECT_LT(took, 6010u);
}

TEST_F(AboutTest, On16ColoursThePictureAreaIsWhiteAroundThe4BitPicture) {
  start("wait 500\nkey Space\nwait 100\n", 32);
  // While the box is open its layout is loaded: draw it as a 16-colour
  // display would see it, into a bitmap of the client's size.
  static win::HDC target = 0;
  static win::HBITMAP bitmap = 0;
  const win::HDC screen = win::GetDC(0);
  target = win::CreateCompatibleDC(screen);
  bitmap = win::CreateCompatibleBitmap(screen, 177, 234);
  win::ReleaseDC(0, screen);
  const win::HGDIOBJ old = win::SelectObject(target, bitmap);
  win::SetTimer(test_main, 8, 150, [](HWND, win::UINT, win::UINT id, win::DWORD) {
    win::KillTimer(test_main, id);
    about_draw(target, 177, 234, 4);
  });
  EXPECT_EQ(show(0).first, 1);
  // The right column and the bottom row lie outside the 176 x 233 picture.
  for (int y : {0, 100, 233}) EXPECT_EQ(win::GetPixel(target, 176, y), 0xFFFFFFu) << y;
  for (int x : {0, 88, 176}) EXPECT_EQ(win::GetPixel(target, x, 233), 0xFFFFFFu) << x;
  // Inside: the picture's navy sky at the top left.
  EXPECT_EQ(win::GetPixel(target, 0, 0), 0x800000u);
  // Copied into a screen of its own for the look by eye.
  win::host::Screen picture;
  picture.width = 177;
  picture.height = 234;
  picture.bits_per_pixel = 32;
  picture.pixels.resize(177 * 234 * 4);
  for (int y = 0; y < 234; ++y)
    for (int x = 0; x < 177; ++x) {
      const win::COLORREF c = win::GetPixel(target, x, y);
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * 177 + x) * 4];
      p[0] = static_cast<uint8_t>(c >> 16);  // 0x00RRGGBB, little-endian
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 0;
    }
  auto c = pgn_test::compare_screenshot(picture, 0, 0, 177, 234, PGN_DISPLAY_GOLDEN "/about_16.png",
                                        PGN_DISPLAY_OUT);
  EXPECT_TRUE(c.ok()) << c.message;
  win::SelectObject(target, old);
  win::DeleteDC(target);
  win::DeleteObject(bitmap);
  // Without an open box nothing is drawn.
  about_draw(target, 177, 234, 4);
}

}  // namespace
