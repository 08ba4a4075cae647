// The non-client frame: hit codes, the pixels of the Windows 3.1 look, and
// moving and sizing by the frame.
#include "support.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;
using Kind = host::Event::Kind;

class Frame : public UserTest {
 protected:
  LRESULT hit(HWND h, int x, int y) {
    return SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  RECT rect(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return r;
  }
};

TEST_F(Frame, HitCodesAtTheEdgesCornersAndCaptionParts) {
  // 200x150 at (100, 100): frame 4, caption rows 4-22, menu bar rows 23-41.
  HWND h = CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150, 0,
                        CreateMenu(), 0, nullptr);
  ASSERT_NE(h, 0u);
  struct Case {
    int x, y;  // in the window
    LRESULT code;
  };
  const Case cases[] = {
      {0, 0, HTTOPLEFT},      {17, 0, HTTOPLEFT},     {18, 0, HTTOP},
      {181, 3, HTTOP},        {182, 3, HTTOPRIGHT},   {199, 0, HTTOPRIGHT},
      {0, 17, HTTOPLEFT},     {0, 18, HTLEFT},        {3, 131, HTLEFT},
      {3, 132, HTBOTTOMLEFT}, {100, 146, HTBOTTOM},   {199, 149, HTBOTTOMRIGHT},
      {196, 75, HTRIGHT},     {199, 17, HTTOPRIGHT},  {4, 4, HTSYSMENU},
      {22, 21, HTSYSMENU},    {23, 4, HTCAPTION},     {157, 10, HTCAPTION},
      {158, 10, HTMINBUTTON}, {176, 21, HTMINBUTTON}, {177, 10, HTMAXBUTTON},
      {195, 10, HTMAXBUTTON}, {100, 22, HTCAPTION},   {100, 23, HTMENU},
      {100, 41, HTMENU},      {100, 42, HTCLIENT},    {4, 145, HTCLIENT},
      {-1, 10, HTNOWHERE},    {200, 10, HTNOWHERE},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(h, 100 + c.x, 100 + c.y), c.code) << c.x << "," << c.y;

  // Thin and dialog frames have no sizing codes; an icon is all caption.
  HWND thin = CreateWindow("Plain", "", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 50, 0,
                           0, 0, nullptr);
  EXPECT_EQ(hit(thin, 0, 0), HTBORDER);
  EXPECT_EQ(hit(thin, 1, 1), HTSYSMENU);
  EXPECT_EQ(hit(thin, 99, 10), HTBORDER);
  EXPECT_EQ(hit(thin, 98, 10), HTCAPTION) << "no boxes without their styles";
  EXPECT_EQ(hit(thin, 50, 20), HTCLIENT);
  HWND dialog = CreateWindowEx(WS_EX_DLGMODALFRAME, "Plain", "", WS_POPUP | WS_CAPTION, 0, 0, 100,
                               50, 0, 0, 0, nullptr);
  EXPECT_EQ(hit(dialog, 3, 25), HTBORDER);
  EXPECT_EQ(hit(dialog, 4, 4), HTCAPTION);
  ShowWindow(h, SW_MINIMIZE);
  RECT icon = rect(h);
  EXPECT_EQ(hit(h, icon.left + 16, icon.top + 16), HTCAPTION);
}

TEST_F(Frame, ActiveAndInactiveCaptionsInTheWindows31Look) {
  make("F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
  drain();
  struct Probe {
    int x, y;  // in the window
    uint32_t index;
  } const probes[] = {
      {0, 75, 0},                    // outer frame line
      {2, 75, 7},                    // active border, light grey
      {3, 75, 0},                    // inner frame line
      {100, 10, 4},                  // active caption, navy
      {100, 22, 0},                  // line under the caption
      {5, 5, 7},                     // system-menu box
      {10, 12, 255},                 // its bar, white
      {22, 10, 0},                   // line after the box
      {180, 5, 7},                   // maximise box face
      {178, 4, 255},                 // its highlight
      {195, 10, 248},                // its shadow
      {186, 10, 0},                  // the tip of its arrow
      {185, 10, 7},   {168, 13, 0},  // the tip of the minimise arrow
      {50, 50, 246},                 // client, the application work space colour
  };
  for (const Probe& p : probes)
    EXPECT_EQ(pixel(100 + p.x, 100 + p.y), p.index) << p.x << "," << p.y;
  EXPECT_EQ(pixel(10, 10), 7u) << "the desktop";
  fake->simple(Kind::focus_out);
  drain();
  EXPECT_EQ(pixel(200, 110), 255u) << "inactive caption";
  EXPECT_EQ(pixel(102, 175), 7u) << "inactive border";

  // A caption in a new colour after SetSysColors.
  fake->simple(Kind::focus_in);
  drain();
  recorder().clear();
  const int index = COLOR_ACTIVECAPTION;
  const COLORREF red = RGB(255, 0, 0);
  SetSysColors(1, &index, &red);
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), red);
  EXPECT_EQ(recorder().seen({WM_SYSCOLORCHANGE}), Strings{"F:WM_SYSCOLORCHANGE"});
  drain();
  EXPECT_EQ(pixel(200, 110), 249u);
}

TEST_F(Frame, TrueColourScreensGetTheColoursThemselves) {
  attach(32);
  make("F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
  drain();
  EXPECT_EQ(pixel(200, 110), 0x000080u);
  EXPECT_EQ(pixel(150, 150), 0xFFFBF0u);
  EXPECT_EQ(pixel(10, 10), 0xC0C0C0u);
  EXPECT_EQ(host->screen.pixels[(110 * 640 + 200) * 4 + 3], 0);
}

TEST_F(Frame, DraggingTheCaptionMovesAndTheFrameSizes) {
  HWND h = make("F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
  drain();
  recorder().clear();
  fake->mouse(Kind::mouse_down, 150, 110);
  fake->mouse(Kind::mouse_move, 170, 130, 1, 10);
  fake->mouse(Kind::mouse_move, 180, 145, 1, 20);
  fake->mouse(Kind::mouse_up, 180, 145, 1, 30);
  run();
  RECT r = rect(h);
  EXPECT_EQ(r.left, 130);
  EXPECT_EQ(r.top, 135);
  EXPECT_EQ(r.right, 330);
  EXPECT_EQ(GetCapture(), 0u);
  ASSERT_EQ(recorder().seen({WM_SYSCOMMAND}), Strings{"F:WM_SYSCOMMAND"});
  for (const Rec& rec : recorder().log) {
    if (rec.message == WM_SYSCOMMAND) {
      EXPECT_EQ(rec.wp, SC_MOVE + HTCAPTION);
    }
  }

  // The bottom-right corner, then the left edge past the smallest width.
  fake->mouse(Kind::mouse_down, 329, 284);
  fake->mouse(Kind::mouse_up, 359, 294, 1, 10);
  fake->mouse(Kind::mouse_down, 130, 200, 1, 1000);
  fake->mouse(Kind::mouse_up, 330, 200, 1, 1010);
  run();
  r = rect(h);
  EXPECT_EQ(r.right - r.left, 100) << "the smallest tracking width";
  EXPECT_EQ(r.right, 360);
  EXPECT_EQ(r.bottom - r.top, 160);

  // Esc puts the window back; input that stops short ends the drag too.
  const RECT before = r;
  fake->mouse(Kind::mouse_down, 300, 145, 1, 2000);
  fake->mouse(Kind::mouse_move, 10, 10, 1, 2010);
  fake->key(Kind::key_down, VK_ESCAPE);
  run();
  r = rect(h);
  EXPECT_EQ(r.left, before.left);
  EXPECT_EQ(r.top, before.top);
  fake->key(Kind::key_up, VK_ESCAPE);
  fake->mouse(Kind::mouse_up, 300, 145);
  fake->mouse(Kind::mouse_down, 300, 145, 1, 2000);
  fake->mouse(Kind::mouse_move, 320, 155, 1, 2010);
  run();
  r = rect(h);
  EXPECT_EQ(r.left, before.left + 20);
  EXPECT_EQ(r.top, before.top + 10);
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(Frame, CaptionBoxesActOnRelease) {
  HWND h = make("F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150);
  drain();
  // Pressed on the minimise box but let go beside it: nothing.
  fake->mouse(Kind::mouse_down, 265, 110);
  fake->mouse(Kind::mouse_up, 230, 110, 1, 10);
  run();
  EXPECT_FALSE(IsIconic(h));
  fake->mouse(Kind::mouse_down, 265, 110, 1, 1000);
  fake->mouse(Kind::mouse_up, 266, 111, 1, 1010);
  run();
  EXPECT_TRUE(IsIconic(h));
  ShowWindow(h, SW_RESTORE);
  fake->mouse(Kind::mouse_down, 285, 110, 1, 2000);
  fake->mouse(Kind::mouse_up, 285, 110, 1, 2010);
  run();
  EXPECT_TRUE(IsZoomed(h));
  // A double click on the system-menu box closes the window.
  ShowWindow(h, SW_RESTORE);
  for (DWORD t : {3000u, 3100u}) {
    fake->mouse(Kind::mouse_down, 106, 106, 1, t);
    fake->mouse(Kind::mouse_up, 106, 106, 1, t + 10);
  }
  run();
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(Frame, ADoubleClickOnAnIconRestoresItWithOrWithoutAMaximiseBox) {
  const DWORD styles[] = {
      WS_OVERLAPPEDWINDOW,
      WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,  // the player's main window
      WS_POPUP | WS_CAPTION | WS_SYSMENU,
  };
  for (DWORD style : styles) {
    HWND h = make("F", style | WS_VISIBLE, 100, 100, 200, 150);
    ShowWindow(h, SW_MINIMIZE);
    drain();
    ASSERT_TRUE(IsIconic(h));
    RECT icon = rect(h);
    recorder().clear();
    for (DWORD t : {1000u, 1100u}) {
      fake->mouse(Kind::mouse_down, icon.left + 10, icon.top + 10, 1, t);
      fake->mouse(Kind::mouse_up, icon.left + 10, icon.top + 10, 1, t + 10);
    }
    run();
    EXPECT_FALSE(IsIconic(h)) << std::hex << style;
    RECT r = rect(h);
    EXPECT_EQ(r.left, 100) << std::hex << style;
    EXPECT_EQ(r.bottom, 250) << std::hex << style;
    bool restore = false;
    for (const Rec& rec : recorder().log)
      restore = restore || (rec.message == WM_SYSCOMMAND && rec.wp == SC_RESTORE);
    EXPECT_TRUE(restore) << std::hex << style;
    DestroyWindow(h);
    drain();
  }
}

}  // namespace
}  // namespace usertest
