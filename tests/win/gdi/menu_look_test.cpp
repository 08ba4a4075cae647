// What the window layer draws through this layer: caption texts, menu bars
// and popups in the system font (here the test font), and bitmap items.
#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

class MenuLook : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    prepare();
  }
  // The font and the classes, again after the screen is made anew.
  void prepare() {
    gdi_set_font_catalogue(catalogue.get());
    RECT r{0, 0, 640, 480};
    FillRect(screen, &r, GetStockObject(LTGRAY_BRUSH));
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "MenuLook";
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    RegisterClass(&wc);
  }
  void TearDown() override {
    gdi_set_font_catalogue(nullptr);
    GdiTest::TearDown();
  }
  // The system font is drawn by the face that stands for it.
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_GDI_FONTS "/LiberationSans-Regular.ttf"}});
};

host::Screen& shot() {
  static host::Screen screen;
  return screen;
}
void keep_shot(const host::Screen& screen, const RECT&, const std::string&) { shot() = screen; }

TEST_F(MenuLook, ACaptionItsBarAndAnOpenPopupInTheWindows31Look) {
  // The input comes from a script while the menu is tracked: a press on
  // "&File", a move onto "&Open...", a screenshot while the popup is open.
  if (screen) ReleaseDC(0, screen);
  screen = 0;
  gdi_detach();
  host.reset();
  host = std::make_unique<UserTestHost>(
      "wait 50\ndown 40 52\nmove 60 88\nscreenshot open.png\nwait 50\nkey Esc\n");
  ASSERT_TRUE(host->ok());
  gdi_attach();
  screen = GetDC(0);
  prepare();
  user_set_screenshot_writer(keep_shot);

  // A 16 x 12 bitmap item: a black frame in a white one.
  HBITMAP art = CreateBitmap(16, 12, 1, 1, nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, art);
  PatBlt(mem, 0, 0, 16, 12, WHITENESS);
  PatBlt(mem, 2, 2, 12, 8, BLACKNESS);
  PatBlt(mem, 4, 4, 8, 4, WHITENESS);
  SelectObject(mem, old);
  DeleteDC(mem);
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
  AppendMenu(recent, MF_STRING, 111, "One");
  AppendMenu(file, MF_STRING, 101, "&New");
  AppendMenu(file, MF_STRING | MF_CHECKED, 102, "&Open...\tCtrl+O");
  AppendMenu(file, MF_STRING | MF_GRAYED, 103, "&Save");
  AppendMenu(file, MF_SEPARATOR, 0, nullptr);
  AppendMenu(file, MF_POPUP, recent, "&Recent");
  AppendMenu(file, MF_STRING, 104, "E&xit");
  AppendMenu(bar, MF_POPUP, file, "&File");
  AppendMenu(bar, MF_STRING, 201, "&Edit");
  AppendMenu(bar, MF_STRING | MF_GRAYED, 202, "&Help");
  AppendMenu(bar, MF_BITMAP, 203, menu_bitmap_item(art));
  HWND other = CreateWindow("MenuLook", "Inactive", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 20, 200,
                            100, 0, 0, 0, nullptr);
  HWND h = CreateWindow("MenuLook", "Caption Text", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 320,
                        200, 0, bar, 0, nullptr);
  ASSERT_NE(h, 0u);
  ASSERT_NE(other, 0u);
  MSG m;
  for (int n = 0; n < 5000 && (host->backend->next_event_due() || PeekMessage(&m, 0, 0, 0, 0)); ++n)
    if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  ASSERT_FALSE(shot().pixels.empty()) << "the screenshot came";
  host->screen.pixels = shot().pixels;
  golden("menu_open_popup", 0, 0, 520, 240);
  user_set_screenshot_writer(nullptr);
  DeleteObject(art);
}

}  // namespace
}  // namespace gditest
