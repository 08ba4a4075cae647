// The about box: its size and place, what closes it and when, and its
// pictures for 256 and 16 colours.
#include "display/about.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "display/font.h"
#include "resources/player_resources.h"
#include "tests/display/test_main_window.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HWND;

using pgn_test::test_main;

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
    pgn_player_resources_register();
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
    ASSERT_NO_FATAL_FAILURE(pgn_test::open_test_main("AboutTestMain"));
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

  // The player's resources with the one of this type and id replaced by
  // the bytes, or left out for none; the program's own again at the end.
  void use_table(uint16_t type, uint16_t id, const std::vector<uint8_t>* bytes) {
    const auto& table = pgn_player_resources_table();
    entries_.clear();
    for (size_t i = 0; i < table.entry_count; ++i) {
      win::ResourceEntry e = table.entries[i];
      if (!e.type_name && !e.name && e.type_id == type && e.id == id) {
        if (!bytes) continue;
        e.data = bytes->data();
        e.size = static_cast<uint32_t>(bytes->size());
      }
      entries_.push_back(e);
    }
    table_ = table;
    table_.entries = entries_.data();
    table_.entry_count = entries_.size();
    win::resource_set_program_table(&table_);
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  std::vector<win::ResourceEntry> entries_;
  win::ResourceTable table_{};
};

constexpr win::COLORREF kCanvasColour = 0xC0C0C0;

// A bitmap of the box's client size in a memory DC, light grey all over.
struct Canvas {
  Canvas() {
    const win::HDC screen = win::GetDC(0);
    dc = win::CreateCompatibleDC(screen);
    bitmap = win::CreateCompatibleBitmap(screen, 177, 234);
    win::ReleaseDC(0, screen);
    old = win::SelectObject(dc, bitmap);
    const win::RECT all{0, 0, 177, 234};
    win::FillRect(dc, &all, static_cast<win::HBRUSH>(win::GetStockObject(win::LTGRAY_BRUSH)));
  }
  ~Canvas() {
    win::SelectObject(dc, old);
    win::DeleteDC(dc);
    win::DeleteObject(bitmap);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  int count(win::COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < 234; ++y)
      for (int x = 0; x < 177; ++x) n += win::GetPixel(dc, x, y) == colour;
    return n;
  }
  win::HDC dc = 0;
  win::HBITMAP bitmap = 0;
  win::HGDIOBJ old = 0;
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
  // The headless screen is of 8 or 32 bits only, so the 16-colour choice of
  // the box's own painting cannot be reached: the drawing is asked for 4
  // bits directly.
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
}

TEST_F(AboutTest, WithoutAnOpenBoxNothingIsDrawn) {
  start("");
  Canvas canvas;
  about_draw(canvas.dc, 177, 234, 8);
  about_draw(canvas.dc, 177, 234, 4);
  EXPECT_EQ(canvas.count(kCanvasColour), 177 * 234);
}

TEST_F(AboutTest, AMissingOrShortLayoutFailsTheBoxWithTheDefaultBeep) {
  start("wait 5000\n");
  const auto& table = pgn_player_resources_table();
  const win::ResourceEntry* layout = nullptr;
  for (size_t i = 0; i < table.entry_count; ++i)
    if (table.entries[i].type_id == win::RT_ABOUT_LAYOUT) layout = &table.entries[i];
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->size, 64u);
  const std::vector<uint8_t> short_layout(layout->data, layout->data + 63);
  for (const std::vector<uint8_t>* bytes :
       {static_cast<const std::vector<uint8_t>*>(nullptr), &short_layout}) {
    use_table(win::RT_ABOUT_LAYOUT, 261, bytes);
    const size_t beeps = win::user_beep_log().size();
    const auto [answer, took] = show(0);
    EXPECT_EQ(answer, 0) << (bytes ? "short" : "missing");
    EXPECT_LT(took, 10u);
    ASSERT_EQ(win::user_beep_log().size(), beeps + 1);
    EXPECT_EQ(win::user_beep_log().back(), 0u);
    EXPECT_EQ(win::GetActiveWindow(), test_main);
    EXPECT_TRUE(win::IsWindowEnabled(test_main));
  }
}

TEST_F(AboutTest, TheDisplayTimeIsAnUnsigned16BitCountOfMilliseconds) {
  // 40 s is 40000 ms (the tick after it at 42 s), not a negative count
  // that closes the box at the first tick; 66 s wraps to 464 ms.
  const struct {
    uint8_t seconds;
    win::DWORD closes_at;
  } cases[] = {{40, 42000}, {66, 3000}, {6, 6000}};
  for (const auto& c : cases) {
    start("wait 60000\n");
    const auto& table = pgn_player_resources_table();
    std::vector<uint8_t> layout;
    for (size_t i = 0; i < table.entry_count; ++i)
      if (table.entries[i].type_id == win::RT_ABOUT_LAYOUT)
        layout.assign(table.entries[i].data, table.entries[i].data + table.entries[i].size);
    ASSERT_EQ(layout.size(), 64u);
    layout[32] = c.seconds;
    layout[33] = 0;
    use_table(win::RT_ABOUT_LAYOUT, 261, &layout);
    const auto [answer, took] = show(1);
    EXPECT_EQ(answer, 1) << int{c.seconds};
    EXPECT_GE(took, c.closes_at) << int{c.seconds};
    EXPECT_LT(took, c.closes_at + 10) << int{c.seconds};
    TearDown();
  }
}

// An 8 x 4 picture of 24 bits, its top row red and the rest green, stored
// with the 40-byte header top down, or with the 12-byte one bottom up.
std::vector<uint8_t> small_picture(bool core) {
  const size_t header = core ? 12 : 40;
  std::vector<uint8_t> d(header + 4 * 24, 0);
  d[0] = static_cast<uint8_t>(header);
  if (core) {
    d[4] = 8;
    d[6] = 4;
    d[8] = 1;
    d[10] = 24;
  } else {
    d[4] = 8;
    const int32_t height = -4;
    for (int i = 0; i < 4; ++i)
      d[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
    d[12] = 1;
    d[14] = 24;
  }
  for (int row = 0; row < 4; ++row) {
    const bool top = core ? row == 3 : row == 0;
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &d[header + row * 24 + x * 3];  // blue, green, red
      p[1] = top ? 0 : 0xFF;
      p[2] = top ? 0xFF : 0;
    }
  }
  return d;
}

TEST_F(AboutTest, APictureTopDownOrWithTheOlderHeaderIsCentredTheRightWayUp) {
  for (bool core : {false, true}) {
    start("wait 500\nkey Space\nwait 100\n", 32);
    const std::vector<uint8_t> picture = small_picture(core);
    use_table(win::RT_BITMAP, 2, &picture);
    static Canvas* canvas = nullptr;
    Canvas on;
    canvas = &on;
    win::SetTimer(test_main, 8, 150, [](HWND, win::UINT, win::UINT id, win::DWORD) {
      win::KillTimer(test_main, id);
      about_draw(canvas->dc, 177, 234, 8);
    });
    EXPECT_EQ(show(0).first, 1);
    // (177 - 8) / 2 and (234 - 4) / 2.
    const char* what = core ? "older header" : "top down";
    for (int x : {84, 91}) {
      EXPECT_EQ(win::GetPixel(on.dc, x, 115), 0x0000FFu) << what << " " << x;
      EXPECT_EQ(win::GetPixel(on.dc, x, 116), 0x00FF00u) << what << " " << x;
      EXPECT_EQ(win::GetPixel(on.dc, x, 118), 0x00FF00u) << what << " " << x;
    }
    EXPECT_EQ(win::GetPixel(on.dc, 83, 115), kCanvasColour) << what;
    EXPECT_EQ(win::GetPixel(on.dc, 92, 115), kCanvasColour) << what;
    EXPECT_EQ(win::GetPixel(on.dc, 84, 114), kCanvasColour) << what;
    EXPECT_EQ(win::GetPixel(on.dc, 84, 119), kCanvasColour) << what;
    EXPECT_EQ(on.count(0x0000FF), 8);
    EXPECT_EQ(on.count(0x00FF00), 24);
    canvas = nullptr;
    TearDown();
  }
}

}  // namespace
