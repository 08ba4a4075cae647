// Handles, selection, saved states and device facts.
#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

using ObjectsTest = GdiTest;

TEST_F(ObjectsTest, StaleAndWrongHandlesFail) {
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  ASSERT_NE(pen, 0u);
  // The new pen's handle has its top two bits set and fits in 16 bits, so it lies between 0xC000
  // and 0xFFFF.
  EXPECT_EQ(pen & 0xC000u, 0xC000u);
  EXPECT_LT(pen, 0x10000u);
  ASSERT_TRUE(DeleteObject(pen));
  // The first delete made the handle stale, so from here each call that takes it must fail with
  // its own failure value: FALSE, 0 or a size of 0.
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(SelectObject(screen, pen), 0u);
  EXPECT_EQ(GetObject(pen, sizeof(LOGPEN), nullptr), 0);
  // A window handle or a DC is no drawing object, nor is a pen a DC.
  EXPECT_FALSE(DeleteObject(screen));
  HPEN other = CreatePen(PS_DOT, 1, 0);
  // SetTextColor answers the previous colour, and 0 would be a valid one (black), so failure has
  // to be told by CLR_INVALID.
  EXPECT_EQ(SetTextColor(other, 0), CLR_INVALID);
  EXPECT_FALSE(PatBlt(other, 0, 0, 1, 1, WHITENESS));
  DeleteObject(other);
}

TEST_F(ObjectsTest, SelectAnswersThePreviousAndSelectedObjectsStay) {
  HDC mem = CreateCompatibleDC(screen);
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  // A fresh memory DC holds the stock white brush, which is why the first selection answers it.
  EXPECT_EQ(SelectObject(mem, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));  // still selected
  EXPECT_EQ(SelectObject(mem, GetStockObject(WHITE_BRUSH)), brush);
  EXPECT_TRUE(DeleteObject(brush));
  // Deleting a stock object reports success but removes nothing; the selection after it shows the
  // pen is still usable.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
  EXPECT_NE(SelectObject(mem, GetStockObject(BLACK_PEN)), 0u);
  DeleteDC(mem);
}

TEST_F(ObjectsTest, BitmapsGoIntoOneMemoryDcAtATime) {
  HDC a = CreateCompatibleDC(screen), b = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 8, 4);
  // The bitmap the DC began with is kept, because selecting it back is how bm is let go without
  // deleting the DC.
  HGDIOBJ first = SelectObject(a, bm);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(SelectObject(b, bm), 0u);
  EXPECT_EQ(SelectObject(screen, bm), 0u);  // not into a window's DC
  EXPECT_FALSE(DeleteObject(bm));
  SelectObject(a, first);
  EXPECT_NE(SelectObject(b, bm), 0u);
  DeleteDC(b);  // gives the bitmap back
  EXPECT_TRUE(DeleteObject(bm));
  DeleteDC(a);
}

TEST_F(ObjectsTest, DiscardedBitmapCannotBeSelected) {
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP plain = CreateCompatibleBitmap(screen, 4, 4);
  HBITMAP disc = CreateDiscardableBitmap(screen, 4, 4);
  // Only the bitmap made as discardable can be discarded. The plain one refuses and can still be
  // selected below.
  EXPECT_FALSE(gdi_discard_bitmap(plain));
  EXPECT_TRUE(gdi_discard_bitmap(disc));
  EXPECT_EQ(SelectObject(mem, disc), 0u);
  EXPECT_NE(SelectObject(mem, plain), 0u);
  // The DC goes first: it still holds the plain bitmap, and a selected bitmap cannot be deleted.
  DeleteDC(mem);
  DeleteObject(plain);
  DeleteObject(disc);
}

TEST_F(ObjectsTest, GetObjectDescribesEachKind) {
  HBITMAP mono = CreateBitmap(9, 5, 1, 1, nullptr);
  BITMAP bm;
  ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 9);
  EXPECT_EQ(bm.bmHeight, 5);
  // Rows are padded to an even number of bytes: 9 pixels of 1 bit need 9 bits, so 2 bytes. The
  // colour bitmap below needs 3 bytes for 3 pixels and gets 4.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HBITMAP colour = CreateCompatibleBitmap(screen, 3, 2);
  GetObject(colour, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 8);
  EXPECT_EQ(bm.bmWidthBytes, 4);
  WORD count = 0;
  // For a palette GetObject writes just the number of entries, a WORD, and so answers 2.
  EXPECT_EQ(GetObject(GetStockObject(DEFAULT_PALETTE), sizeof count, &count), 2);
  EXPECT_EQ(count, 20);
  LOGFONT lf;
  EXPECT_EQ(GetObject(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "System");
  DeleteObject(mono);
  DeleteObject(colour);
}

TEST_F(ObjectsTest, SaveAndRestoreAStackOfStates) {
  SetTextColor(screen, RGB(1, 1, 1));
  int one = SaveDC(screen);
  SetTextColor(screen, RGB(2, 2, 2));
  SetWindowOrgEx(screen, 5, 6, nullptr);
  int two = SaveDC(screen);
  EXPECT_EQ(two, one + 1);
  SetTextColor(screen, RGB(3, 3, 3));
  // -1 means the state saved last, here the one numbered two, taken while the text colour was 2,
  // 2, 2.
  ASSERT_TRUE(RestoreDC(screen, -1));
  EXPECT_EQ(GetTextColor(screen), RGB(2, 2, 2));
  ASSERT_TRUE(RestoreDC(screen, one));
  EXPECT_EQ(GetTextColor(screen), RGB(1, 1, 1));
  POINT org;
  GetWindowOrgEx(screen, &org);
  // The origin was moved to 5, 6 after the first save, so going back to that state undoes it too.
  EXPECT_EQ(org.x, 0);
  EXPECT_FALSE(RestoreDC(screen, one));  // gone with the restore
}

TEST_F(ObjectsTest, SavedStatesKeepTheirBitmapFromOtherDcs) {
  HDC one = CreateCompatibleDC(screen), two = CreateCompatibleDC(screen);
  HBITMAP a = CreateCompatibleBitmap(screen, 4, 4), b = CreateCompatibleBitmap(screen, 4, 4);
  SelectObject(one, a);
  int saved = SaveDC(one);
  SelectObject(one, b);
  EXPECT_EQ(SelectObject(two, a), 0u);  // the saved state still holds it
  EXPECT_FALSE(DeleteObject(a));
  ASSERT_TRUE(RestoreDC(one, saved));
  EXPECT_EQ(GetCurrentObject(one, OBJ_BITMAP), a);
  EXPECT_EQ(SelectObject(two, a), 0u);  // selected in one again
  EXPECT_NE(SelectObject(two, b), 0u);  // let go by the restore
  // Deleting the DC frees bitmap a. Selecting a into the other DC then pushes b out, and deleting
  // that DC leaves both bitmaps free to be deleted.
  DeleteDC(one);
  EXPECT_NE(SelectObject(two, a), 0u);
  DeleteDC(two);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
}

TEST_F(ObjectsTest, DeleteRefusesWhatALiveDcHoldsAndOnlyThat) {
  // A brush in a window DC, a pen in a saved state of a memory DC (among
  // others made and deleted around it), a pen in a metafile DC.
  HDC window = GetDC(0);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  SelectObject(window, brush);
  // The DC with the saved pen is made between two others that are deleted while it lives, so the
  // search for holders must still find it after its neighbours are gone.
  HDC before = CreateCompatibleDC(screen), mem = CreateCompatibleDC(screen);
  HDC after = CreateCompatibleDC(screen);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
  SelectObject(mem, pen);
  SaveDC(mem);
  // With the black pen selected, the saved state is all that still holds the other pen.
  SelectObject(mem, GetStockObject(BLACK_PEN));
  DeleteDC(before);
  HDC meta = CreateMetaFile(nullptr);
  HPEN recorded = CreatePen(PS_DOT, 1, RGB(7, 8, 9));
  SelectObject(meta, recorded);
  DeleteDC(after);
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(recorded));
  // Each goes once its DC lets go: released, deleted, closed.
  ReleaseDC(0, window);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(pen));
  DeleteDC(mem);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(recorded));
  DeleteMetaFile(CloseMetaFile(meta));
  EXPECT_TRUE(DeleteObject(recorded));
  // A window DC handed out again starts with the stock objects.
  HDC again = GetDC(0);
  HBRUSH other = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(SelectObject(again, other), GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(other));
  ReleaseDC(0, again);
  EXPECT_TRUE(DeleteObject(other));
}

TEST_F(ObjectsTest, StaleHandlesStayStaleWhileTheirSlotIsReused) {
  // Fill the table, then free one slot and take it again and again: each
  // new object's handle differs from every earlier one for as long as the
  // generations last.
  std::vector<HPEN> all;
  // The loop ends when no more pens can be made. With the table full, the slot freed below is the
  // only one a new pen can take.
  for (HPEN p; (p = CreatePen(PS_SOLID, 1, 0)) != 0;) all.push_back(p);
  ASSERT_GT(all.size(), 900u);
  std::vector<HPEN> stale;
  HPEN cur = all.back();
  // Each round deletes the current pen and makes another in the same slot: 14 rounds give 15
  // handles, which must all differ.
  for (int i = 0; i < 14; ++i) {
    ASSERT_TRUE(DeleteObject(cur));
    stale.push_back(cur);
    cur = CreatePen(PS_DOT, 1, 0);
    ASSERT_NE(cur, 0u);
    for (HPEN old : stale) EXPECT_NE(old, cur) << i;
  }
  for (HPEN old : stale) EXPECT_EQ(GetObject(old, 0, nullptr), 0);
  // The last pen in the list was deleted in the first round; its place takes the live handle, so
  // that the cleanup frees the slot.
  all.back() = cur;
  for (HPEN p : all) DeleteObject(p);
}

TEST_F(ObjectsTest, CreateBitmapIndirectTakesRowsBmWidthBytesApart) {
  // 3 x 2 monochrome, rows four bytes apart: 1 0 1, then 0 1 0.
  BYTE bits[8] = {0xA0, 0xFF, 0xFF, 0xFF, 0x40, 0xFF, 0xFF, 0xFF};
  BITMAP bm;
  bm.bmWidth = 3;
  bm.bmHeight = 2;
  // The 0xFF bytes are padding. Were the rows read 2 bytes apart, the second would start at a 0xFF
  // and come out all white instead of black, white, black.
  bm.bmWidthBytes = 4;
  bm.bmBits = bits;
  HBITMAP h = CreateBitmapIndirect(&bm);
  ASSERT_NE(h, 0u);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, h);
  const COLORREF w = RGB(255, 255, 255), b = RGB(0, 0, 0);
  const COLORREF want[2][3] = {{w, b, w}, {b, w, b}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(GetPixel(mem, x, y), want[y][x]) << x << "," << y;
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(h);
  bm.bmWidthBytes = 0;  // shorter than a row
  EXPECT_EQ(CreateBitmapIndirect(&bm), 0u);
}

TEST_F(ObjectsTest, AReleasedDcStartsAfreshWhenHandedOutAgain) {
  HDC dc = GetDC(0);
  SetTextColor(dc, RGB(9, 9, 9));
  ReleaseDC(0, dc);
  EXPECT_EQ(GetTextColor(dc), CLR_INVALID);
  // If releases did not give back what GetDC takes, 2000 rounds could use it up. The DC handed out
  // afterwards must be live and have black text, not the 9, 9, 9 set above.
  for (int i = 0; i < 2000; ++i) ReleaseDC(0, GetDC(0));
  HDC again = GetDC(0);
  EXPECT_EQ(GetTextColor(again), RGB(0, 0, 0));
  ReleaseDC(0, again);
}

// One question to GetDeviceCaps: the screen's depth, the index asked for and the answer expected.
struct CapsCase {
  int bpp, index, value;
};
class CapsTest : public GdiTest, public ::testing::WithParamInterface<CapsCase> {};

TEST_P(CapsTest, FollowsTheScreen) {
  // The screen is made anew at the case's depth before anything is asked, and the information
  // context must then agree with the screen's DC.
  attach(GetParam().bpp, 800, 600);
  EXPECT_EQ(GetDeviceCaps(screen, GetParam().index), GetParam().value);
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, GetParam().index), GetParam().value);
  DeleteDC(ic);
}

// The depth decides the palette answers: 8 bits give 256 palette entries and 20 colours, 32 bits
// give no palette and -1 for the colours.
INSTANTIATE_TEST_SUITE_P(
    Screens, CapsTest,
    ::testing::Values(CapsCase{8, HORZRES, 800}, CapsCase{8, VERTRES, 600},
                      CapsCase{8, BITSPIXEL, 8}, CapsCase{8, PLANES, 1},
                      CapsCase{8, SIZEPALETTE, 256}, CapsCase{8, NUMCOLORS, 20},
                      CapsCase{8, NUMRESERVED, 20}, CapsCase{8, TECHNOLOGY, DT_RASDISPLAY},
                      CapsCase{8, LOGPIXELSX, 96}, CapsCase{8, LOGPIXELSY, 96},
                      CapsCase{8, DRIVERVERSION, 0x030A}, CapsCase{32, BITSPIXEL, 32},
                      CapsCase{32, SIZEPALETTE, 0}, CapsCase{32, NUMCOLORS, -1}));

TEST_F(ObjectsTest, RasterCapsNamePaletteOnlyOn8Bits) {
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_BITBLT, RC_BITBLT);
  // The checks above rely on the fixture's 8-bit screen; from here the screen has 32 bits.
  attach(32);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
}

TEST_F(ObjectsTest, WindowDcsComeFromTheWindowLayer) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "GdiWin";
  wc.hbrBackground = GetStockObject(BLACK_BRUSH);
  ASSERT_NE(RegisterClass(&wc), 0);
  // A popup without a border has its client area at the window's own corner, so client 0, 0 is
  // screen 100, 50 and the area ends before x = 140.
  HWND w = CreateWindow("GdiWin", "", WS_POPUP | WS_VISIBLE, 100, 50, 40, 30, 0, 0, 0, nullptr);
  // Paints at once, as no message loop runs here to do it.
  UpdateWindow(w);
  EXPECT_EQ(pixel(100, 50), 0u);  // erased with the black stock brush through FillRect
  HDC dc = GetDC(w);
  EXPECT_EQ(GetDCOrg(dc), MAKELONG(100, 50));
  SetPixel(dc, 0, 0, RGB(255, 255, 255));
  // The value read is a palette index on the 8-bit screen, 255 for white and 0 for black, not an
  // RGB colour.
  EXPECT_EQ(pixel(100, 50), 255u);
  EXPECT_EQ(SetPixel(dc, 40, 0, RGB(255, 255, 255)), CLR_INVALID);  // outside the client area
  // Client x = 40 would be screen x = 140. It is compared with an untouched pixel further right,
  // so the test need not know the background's value.
  EXPECT_EQ(pixel(140, 50), pixel(150, 50));
  ReleaseDC(w, dc);
  DestroyWindow(w);
}

}  // namespace
}  // namespace gditest
