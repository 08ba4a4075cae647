// The standard controls' painters, pixel by pixel: each painter's map in
// its representative states, the boxes' placement in larger rectangles, and
// the context left as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "display/btn_draw.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

// The colours the painters are given, each told apart by one character:
// w window, k window frame, f face, h highlight, s shadow, t button text,
// x window text; the Macintosh look's own # black, o white, g grey; '.' the
// background the painters leave alone.
constexpr ButtonColors kColors{.window = 0x0000F0,
                               .frame = 0x101010,
                               .face = 0x00C000,
                               .highlight = 0xF0F000,
                               .shadow = 0x600060,
                               .text = 0x0000A0,
                               .window_text = 0xA00000};
constexpr uint32_t kBackground = 0x123456;

struct Code {
  uint32_t colour;
  char code;
};
constexpr Code kCodes[] = {{kBackground, '.'}, {0x0000F0, 'w'}, {0x101010, 'k'}, {0x00C000, 'f'},
                           {0xF0F000, 'h'},    {0x600060, 's'}, {0x0000A0, 't'}, {0xA00000, 'x'},
                           {0x000000, '#'},    {0xFFFFFF, 'o'}, {0x7F7F7F, 'g'}};

char code_of(uint32_t c) {
  for (const Code& k : kCodes)
    if (k.colour == c) return k.code;
  return '?';
}

// A painted box with the ring of background around it, one string a row.
using Map = std::vector<std::string>;

// The rows of a picture written one a line between the first and the last
// line break.
Map art(std::string_view picture) {
  Map rows;
  size_t at = 1;
  for (size_t end; (end = picture.find('\n', at)) != std::string_view::npos; at = end + 1)
    rows.emplace_back(picture.substr(at, end - at));
  return rows;
}

// --- Windows push button (10 x 8) -------------------------------------------------------
// The frame leaves its corners out; the 2-pixel bevel meets on the
// diagonals, the top-right and bottom-left corners going to the shadow.
const Map kWinUp = art(R"(
............
..kkkkkkkk..
.khhhhhhhsk.
.khhhhhhssk.
.khhffffssk.
.khhffffssk.
.khsssssssk.
.kssssssssk.
..kkkkkkkk..
............
)");
const Map kWinPressed = art(R"(
............
..kkkkkkkk..
.kssssssssk.
.ksfffffffk.
.ksfffffffk.
.ksfffffffk.
.ksfffffffk.
.ksfffffffk.
..kkkkkkkk..
............
)");
const Map kWinDefault = art(R"(
............
..kkkkkkkk..
.kkkkkkkkkk.
.kkhhhhhskk.
.kkhhhhsskk.
.kkhssssskk.
.kksssssskk.
.kkkkkkkkkk.
..kkkkkkkk..
............
)");
const Map kWinDefaultPressed = art(R"(
............
..kkkkkkkk..
.kkkkkkkkkk.
.kksssssskk.
.kksfffffkk.
.kksfffffkk.
.kksfffffkk.
.kkkkkkkkkk.
..kkkkkkkk..
............
)");
// With an interface font: the full frame and a 1-pixel bevel.
const Map kWinInterfaceFont = art(R"(
............
.kkkkkkkkkk.
.khhhhhhhsk.
.khffffffsk.
.khffffffsk.
.khffffffsk.
.khffffffsk.
.kssssssssk.
.kkkkkkkkkk.
............
)");
const Map kWinInterfaceFontPressed = art(R"(
............
.kkkkkkkkkk.
.kssssssssk.
.ksfffffffk.
.ksfffffffk.
.ksfffffffk.
.ksfffffffk.
.ksfffffffk.
.kkkkkkkkkk.
............
)");
const Map kWinInterfaceFontDefault = art(R"(
............
.kkkkkkkkkk.
.kkkkkkkkkk.
.kkhhhhhskk.
.kkhffffskk.
.kkhffffskk.
.kksssssskk.
.kkkkkkkkkk.
.kkkkkkkkkk.
............
)");

// --- Windows 95 push button (10 x 8) ----------------------------------------------------
// Two rings: highlight over window frame, then face over shadow; pressed,
// window frame over highlight, then shadow over face. A default button's
// frame moves everything 1 pixel in.
const Map kW95Up = art(R"(
............
.hhhhhhhhhk.
.hfffffffsk.
.hfffffffsk.
.hfffffffsk.
.hfffffffsk.
.hfffffffsk.
.hssssssssk.
.kkkkkkkkkk.
............
)");
const Map kW95Pressed = art(R"(
............
.kkkkkkkkkh.
.ksssssssfh.
.ksfffffffh.
.ksfffffffh.
.ksfffffffh.
.ksfffffffh.
.kffffffffh.
.hhhhhhhhhh.
............
)");
const Map kW95Default = art(R"(
............
.kkkkkkkkkk.
.khhhhhhhkk.
.khfffffskk.
.khfffffskk.
.khfffffskk.
.khsssssskk.
.kkkkkkkkkk.
.kkkkkkkkkk.
............
)");
const Map kW95DefaultPressed = art(R"(
............
.kkkkkkkkkk.
.kkkkkkkkhk.
.kksssssfhk.
.kksfffffhk.
.kksfffffhk.
.kkffffffhk.
.khhhhhhhhk.
.kkkkkkkkkk.
............
)");

// --- Macintosh push button (24 x 18) ----------------------------------------------------
// The rounded corners are the drawing layer's RoundRect curves: 9 x 9 for the
// button inset 4 pixels, 15 x 15 for the default button's 3-pixel frame.
const Map kMacUp = art(R"(
..........................
..........................
..........................
..........................
..........................
.......############.......
......#oooooooooooo#......
.....#oooooooooooooo#.....
.....#oooooooooooooo#.....
.....#oooooooooooooo#.....
.....#oooooooooooooo#.....
.....#oooooooooooooo#.....
.....#oooooooooooooo#.....
......#oooooooooooo#......
.......############.......
..........................
..........................
..........................
..........................
..........................
)");
const Map kMacPressed = art(R"(
..........................
..........................
..........................
..........................
..........................
.......############.......
......##############......
.....################.....
.....################.....
.....################.....
.....################.....
.....################.....
.....################.....
......##############......
.......############.......
..........................
..........................
..........................
..........................
..........................
)");
const Map kMacDefault = art(R"(
..........................
.......############.......
.....################.....
...####################...
...####............####...
..####.############.####..
..###.#oooooooooooo#.###..
.###.#oooooooooooooo#.###.
.###.#oooooooooooooo#.###.
.###.#oooooooooooooo#.###.
.###.#oooooooooooooo#.###.
.###.#oooooooooooooo#.###.
.###.#oooooooooooooo#.###.
..###.#oooooooooooo#.###..
..####.############.####..
...####............####...
...####################...
.....################.....
.......############.......
..........................
)");

// --- Macintosh check box and radio button (12 x 12) -------------------------------------
const Map kMacCheckUp = art(R"(
..............
.############.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.############.
..............
)");
const Map kMacCheckPressed = art(R"(
..............
.############.
.############.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.############.
.############.
..............
)");
const Map kMacCheckChecked = art(R"(
..............
.############.
.##oooooooo##.
.#o#oooooo#o#.
.#oo#oooo#oo#.
.#ooo#oo#ooo#.
.#oooo##oooo#.
.#oooo##oooo#.
.#ooo#oo#ooo#.
.#oo#oooo#oo#.
.#o#oooooo#o#.
.##oooooooo##.
.############.
..............
)");
const Map kMacCheckCheckedPressed = art(R"(
..............
.############.
.############.
.###oooooo###.
.##o#oooo#o##.
.##oo#oo#oo##.
.##ooo##ooo##.
.##ooo##ooo##.
.##oo#oo#oo##.
.##o#oooo#o##.
.###oooooo###.
.############.
.############.
..............
)");
const Map kMacCheckCheckedDisabled = art(R"(
..............
.gggggggggggg.
.ggoooooooogg.
.gogoooooogog.
.googoooogoog.
.gooogoogooog.
.gooooggoooog.
.gooooggoooog.
.gooogoogooog.
.googoooogoog.
.gogoooooogog.
.ggoooooooogg.
.gggggggggggg.
..............
)");
// Discs of 12, 10, 8 and 6 pixels built from filled rectangles.
const Map kMacRadioUp = art(R"(
..............
.....####.....
...##oooo##...
..#oooooooo#..
..#oooooooo#..
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
.#oooooooooo#.
..#oooooooo#..
..#oooooooo#..
...##oooo##...
.....####.....
..............
)");
const Map kMacRadioPressed = art(R"(
..............
.....####.....
...########...
..###oooo###..
..##oooooo##..
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
.##oooooooo##.
..##oooooo##..
..###oooo###..
...########...
.....####.....
..............
)");
const Map kMacRadioChecked = art(R"(
..............
.....####.....
...##oooo##...
..#oooooooo#..
..#oo####oo#..
.#oo######oo#.
.#oo######oo#.
.#oo######oo#.
.#oo######oo#.
..#oo####oo#..
..#oooooooo#..
...##oooo##...
.....####.....
..............
)");
const Map kMacRadioCheckedPressed = art(R"(
..............
.....####.....
...########...
..###oooo###..
..##o####o##..
.##o######o##.
.##o######o##.
.##o######o##.
.##o######o##.
..##o####o##..
..###oooo###..
...########...
.....####.....
..............
)");
const Map kMacRadioCheckedDisabled = art(R"(
..............
.....gggg.....
...ggoooogg...
..goooooooog..
..googgggoog..
.googgggggoog.
.googgggggoog.
.googgggggoog.
.googgggggoog.
..googgggoog..
..goooooooog..
...ggoooogg...
.....gggg.....
..............
)");

// --- Windows and Windows 95 check boxes (13 x 13) ---------------------------------------
// The X of 2 x 2 squares; disabled, in shadow over a highlight copy.
const Map kWinCheckUp = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");
const Map kWinCheckPressed = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.skffffffffffh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");
const Map kWinCheckChecked = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skwwwwwwwwwfh.
.skwxxwwwxxwfh.
.skwxxxwxxxwfh.
.skwwxxxxxwwfh.
.skwwwxxxwwwfh.
.skwwxxxxxwwfh.
.skwxxxwxxxwfh.
.skwxxwwwxxwfh.
.skwwwwwwwwwfh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");
const Map kWinCheckCheckedDisabled = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skffffffffffh.
.skfssfffssffh.
.skfsssfssshfh.
.skffssssshhfh.
.skfffssshhffh.
.skffsssssfffh.
.skfssshsssffh.
.skfsshhfsshfh.
.skffhhfffhhfh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");
// The tick of seven 3-pixel columns, in the button-text colour even when
// disabled.
const Map kW95CheckUp = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.skwwwwwwwwwfh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");
const Map kW95CheckChecked = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skwwwwwwwwwfh.
.skwwwwwwwtwfh.
.skwwwwwwttwfh.
.skwtwwwtttwfh.
.skwttwtttwwfh.
.skwtttttwwwfh.
.skwwtttwwwwfh.
.skwwwtwwwwwfh.
.skwwwwwwwwwfh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");
const Map kW95CheckCheckedDisabled = art(R"(
...............
.ssssssssssssh.
.skkkkkkkkkkfh.
.skffffffffffh.
.skffffffftffh.
.skffffffttffh.
.skftffftttffh.
.skfttftttfffh.
.skftttttffffh.
.skfftttfffffh.
.skffftffffffh.
.skffffffffffh.
.sfffffffffffh.
.hhhhhhhhhhhhh.
...............
)");

// --- Windows radio button (13 x 13) and Windows 95 radio button (12 x 12) ---------------
// Segment by segment; the Windows one leaves (8, 0), (0, 8) and (10, 10)
// unpainted.
const Map kWinRadioUp = art(R"(
...............
.....ssss......
...skkkkkks....
..skswwwwwks...
..kswwwwwwws...
.skwwwwwwwwwsh.
.skwwwwwwwwwsh.
.skwwwwwwwwwsh.
.skwwwwwwwwwsh.
..kwwwwwwwwwsh.
..skwwwwwwwsh..
...sswwwwws.h..
.....ssssshh...
.....hhhhh.....
...............
)");
const Map kWinRadioPressed = art(R"(
...............
.....ssss......
...skkkkkks....
..skffffffks...
..kffffffffs...
.skfffffffffsh.
.skfffffffffsh.
.skfffffffffsh.
.skfffffffffsh.
..kfffffffffsh.
..skfffffffsh..
...ssfffffs.h..
.....ssssshh...
.....hhhhh.....
...............
)");
const Map kWinRadioChecked = art(R"(
...............
.....ssss......
...skkkkkks....
..skswwwwwks...
..kswwssswws...
.skwwxxxxxwwsh.
.skwsxxxxxswsh.
.skwsxxxxxswsh.
.skwsxxxxxswsh.
..kwwxxxxxwwsh.
..skwwssswwsh..
...sswwwwws.h..
.....ssssshh...
.....hhhhh.....
...............
)");
const Map kWinRadioCheckedDisabled = art(R"(
...............
.....ssss......
...skkkkkks....
..sksfffffks...
..ksffsssffs...
.skffsssssffsh.
.skfsssssssfsh.
.skfssssssshsh.
.skfssssssshsh.
..kffssssshhsh.
..skffssshhsh..
...ssfhhhhs.h..
.....ssssshh...
.....hhhhh.....
...............
)");
const Map kW95RadioUp = art(R"(
..............
.....ssss.....
...sskkkkss...
..skkwwwwkkh..
..skwwwwwwfh..
.skwwwwwwwwfh.
.skwwwwwwwwfh.
.skwwwwwwwwfh.
.skwwwwwwwwfh.
..skwwwwwwfh..
..sffwwwwffh..
...hhffffhh...
.....hhhh.....
..............
)");
const Map kW95RadioPressed = art(R"(
..............
.....ssss.....
...sskkkkss...
..skkffffkkh..
..skfffffffh..
.skfffffffffh.
.skfffffffffh.
.skfffffffffh.
.skfffffffffh.
..skfffffffh..
..sffffffffh..
...hhffffhh...
.....hhhh.....
..............
)");
const Map kW95RadioChecked = art(R"(
..............
.....ssss.....
...sskkkkss...
..skkwwwwkkh..
..skwwwwwwfh..
.skwwwttwwwfh.
.skwwttttwwfh.
.skwwttttwwfh.
.skwwwttwwwfh.
..skwwwwwwfh..
..sffwwwwffh..
...hhffffhh...
.....hhhh.....
..............
)");
const Map kW95RadioCheckedDisabled = art(R"(
..............
.....ssss.....
...sskkkkss...
..skkffffkkh..
..skfffffffh..
.skfffttffffh.
.skffttttfffh.
.skffttttfffh.
.skfffttffffh.
..skfffffffh..
..sffffffffh..
...hhffffhh...
.....hhhh.....
..............
)");

constexpr int16_t kAt = 10;  // the boxes' top-left on the screen

class BtnPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 32);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    dc_ = win::GetDC(0);
    clear();
  }
  void TearDown() override {
    win::ReleaseDC(0, dc_);
    win::gdi_detach();
    host_.reset();
  }
  void clear() {
    win::HBRUSH b = win::CreateSolidBrush(kBackground);
    const win::RECT all{0, 0, 640, 480};
    win::FillRect(dc_, &all, b);
    win::DeleteObject(b);
  }
  // The pixels of (l, t)-(r, b).
  Map map(int l, int t, int r, int b) const {
    Map rows;
    for (int y = t; y < b; ++y) {
      std::string s;
      for (int x = l; x < r; ++x) s += code_of(win::GetPixel(dc_, x, y) & 0xFFFFFF);
      rows.push_back(s);
    }
    return rows;
  }
  // Paints a w x h box at (kAt, kAt) on a clear screen and answers it with
  // the ring around it.
  Map paint(int16_t kind, int16_t state, int w, int h, int16_t default_button = 0,
            int16_t interface_font = 0) {
    clear();
    const win::RECT box{kAt, kAt, static_cast<int16_t>(kAt + w), static_cast<int16_t>(kAt + h)};
    btn_paint_standard(dc_, kind, state, &box, &kColors, default_button, interface_font);
    return map(kAt - 1, kAt - 1, kAt + w + 1, kAt + h + 1);
  }
  // The screen's corner where the boxes go holds nothing but the background.
  bool untouched() const {
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x)
        if ((win::GetPixel(dc_, x, y) & 0xFFFFFF) != kBackground) return false;
    return true;
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC dc_ = 0;
};

struct Case {
  int16_t kind, state;
  int w, h;
  int16_t default_button, interface_font;
  const Map* expected;
};

// Pressed is state 2 or 6, checked 4 to 7, disabled 3 or 7; push buttons
// draw their checked and disabled states as the plain ones.
TEST_F(BtnPaintTest, EachPainterDrawsItsMapInEachState) {
  const Case cases[] = {
      {1, 0, 10, 8, 0, 0, &kWinUp},
      {1, 1, 10, 8, 0, 0, &kWinUp},
      {1, 2, 10, 8, 0, 0, &kWinPressed},
      {1, 3, 10, 8, 0, 0, &kWinUp},
      {1, 4, 10, 8, 0, 0, &kWinUp},
      {1, 6, 10, 8, 0, 0, &kWinPressed},
      {1, 7, 10, 8, 0, 0, &kWinUp},
      {1, 0, 10, 8, 1, 0, &kWinDefault},
      {1, 6, 10, 8, 1, 0, &kWinDefaultPressed},
      {1, 0, 10, 8, 0, 1, &kWinInterfaceFont},
      {1, 2, 10, 8, 0, 1, &kWinInterfaceFontPressed},
      {1, 0, 10, 8, 1, 1, &kWinInterfaceFontDefault},
      {3, 0, 10, 8, 0, 0, &kW95Up},
      {3, 2, 10, 8, 0, 0, &kW95Pressed},
      {3, 6, 10, 8, 0, 0, &kW95Pressed},
      {3, 7, 10, 8, 0, 0, &kW95Up},
      {3, 0, 10, 8, 1, 0, &kW95Default},
      {3, 6, 10, 8, 1, 0, &kW95DefaultPressed},
      {3, 0, 10, 8, 0, 1, &kW95Up},  // the interface font is the Windows look's only
      {2, 0, 24, 18, 0, 0, &kMacUp},
      {2, 3, 24, 18, 0, 0, &kMacUp},
      {2, 2, 24, 18, 0, 0, &kMacPressed},
      {2, 6, 24, 18, 0, 0, &kMacPressed},
      {2, 0, 24, 18, 1, 0, &kMacDefault},
      {9, 0, 12, 12, 0, 0, &kMacCheckUp},
      {9, 1, 12, 12, 0, 0, &kMacCheckUp},
      {9, 2, 12, 12, 0, 0, &kMacCheckPressed},
      {9, 4, 12, 12, 0, 0, &kMacCheckChecked},
      {9, 5, 12, 12, 0, 0, &kMacCheckChecked},
      {9, 6, 12, 12, 0, 0, &kMacCheckCheckedPressed},
      {9, 7, 12, 12, 0, 0, &kMacCheckCheckedDisabled},
      {10, 0, 12, 12, 0, 0, &kMacRadioUp},
      {10, 2, 12, 12, 0, 0, &kMacRadioPressed},
      {10, 4, 12, 12, 0, 0, &kMacRadioChecked},
      {10, 5, 12, 12, 0, 0, &kMacRadioChecked},
      {10, 6, 12, 12, 0, 0, &kMacRadioCheckedPressed},
      {10, 7, 12, 12, 0, 0, &kMacRadioCheckedDisabled},
      {7, 0, 13, 13, 0, 0, &kWinCheckUp},
      {7, 2, 13, 13, 0, 0, &kWinCheckPressed},
      {7, 3, 13, 13, 0, 0, &kWinCheckPressed},
      {7, 4, 13, 13, 0, 0, &kWinCheckChecked},
      {7, 5, 13, 13, 0, 0, &kWinCheckChecked},
      {7, 7, 13, 13, 0, 0, &kWinCheckCheckedDisabled},
      {4, 0, 13, 13, 0, 0, &kW95CheckUp},
      {4, 4, 13, 13, 0, 0, &kW95CheckChecked},
      {4, 7, 13, 13, 0, 0, &kW95CheckCheckedDisabled},
      {8, 0, 13, 13, 0, 0, &kWinRadioUp},
      {8, 2, 13, 13, 0, 0, &kWinRadioPressed},
      {8, 3, 13, 13, 0, 0, &kWinRadioPressed},
      {8, 4, 13, 13, 0, 0, &kWinRadioChecked},
      {8, 7, 13, 13, 0, 0, &kWinRadioCheckedDisabled},
      {5, 0, 12, 12, 0, 0, &kW95RadioUp},
      {5, 2, 12, 12, 0, 0, &kW95RadioPressed},
      {5, 3, 12, 12, 0, 0, &kW95RadioPressed},
      {5, 4, 12, 12, 0, 0, &kW95RadioChecked},
      {5, 5, 12, 12, 0, 0, &kW95RadioChecked},
      {5, 7, 12, 12, 0, 0, &kW95RadioCheckedDisabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state << " default "
                                    << c.default_button << " font " << c.interface_font);
    EXPECT_EQ(paint(c.kind, c.state, c.w, c.h, c.default_button, c.interface_font), *c.expected);
  }
}

// The pressed checked state keeps the window-text X; the pressed checked
// Windows 95 box its tick on the face; the pressed checked Windows radio
// button keeps the shadow in the two corners its unchecked form fills.
TEST_F(BtnPaintTest, PressedAndCheckedCombine) {
  Map x = kWinCheckChecked, tick = kW95CheckChecked, dot = kWinRadioChecked;
  for (Map* m : {&x, &tick})
    for (int y = 3; y <= 11; ++y)
      for (int i = 3; i <= 11; ++i)
        if ((*m)[y][i] == 'w') (*m)[y][i] = 'f';
  for (std::string& row : dot)
    for (char& ch : row)
      if (ch == 'w') ch = 'f';
  EXPECT_EQ(paint(7, 6, 13, 13), x);
  EXPECT_EQ(paint(4, 6, 13, 13), tick);
  EXPECT_EQ(paint(8, 6, 13, 13), dot);
  EXPECT_EQ(dot[3][4], 's');  // (3, 2)
  EXPECT_EQ(dot[4][3], 's');  // (2, 3)
}

// The native kinds paint as the Windows ones.
TEST_F(BtnPaintTest, NativeKindsPaintAsTheWindowsOnes) {
  EXPECT_EQ(paint(6, 0, 10, 8, 1, 0), kWinDefault);
  EXPECT_EQ(paint(6, 2, 10, 8), kWinPressed);
  EXPECT_EQ(paint(11, 4, 13, 13), kWinCheckChecked);
  EXPECT_EQ(paint(12, 7, 13, 13), kWinRadioCheckedDisabled);
}

// A check box or radio button gets a rectangle as tall as its label and as
// wide as its box: the box is centred in it.
TEST_F(BtnPaintTest, BoxesAreCentredInTheirRectangle) {
  struct Centred {
    int16_t kind, state;
    int w, h, size, dx, dy;
    const Map* expected;
  } cases[] = {
      {7, 0, 13, 20, 13, 0, 3, &kWinCheckUp},      {4, 4, 13, 21, 13, 0, 4, &kW95CheckChecked},
      {8, 0, 13, 13, 13, 0, 0, &kWinRadioUp},      {5, 4, 12, 19, 12, 0, 3, &kW95RadioChecked},
      {9, 4, 20, 20, 12, 4, 4, &kMacCheckChecked}, {10, 4, 12, 25, 12, 0, 6, &kMacRadioChecked},
  };
  for (const Centred& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " in " << c.w << " x " << c.h);
    const Map whole = paint(c.kind, c.state, c.w, c.h);
    // The box at its offset, the background all around it.
    const Map box =
        map(kAt + c.dx - 1, kAt + c.dy - 1, kAt + c.dx + c.size + 1, kAt + c.dy + c.size + 1);
    EXPECT_EQ(box, *c.expected);
    int painted = 0;
    for (const std::string& row : whole)
      for (char ch : row) painted += ch != '.';
    int in_box = 0;
    for (const std::string& row : box)
      for (char ch : row) in_box += ch != '.';
    EXPECT_EQ(painted, in_box);
  }
}

// Whatever the caller left in the context (a mixing mode, pens, brushes,
// colours, a position) the painters draw their own way and give it back.
TEST_F(BtnPaintTest, TheContextIsRestoredAndItsModeIgnored) {
  win::HPEN pen = win::CreatePen(win::PS_DOT, 3, 0x00FF00);
  win::HBRUSH brush = win::CreateSolidBrush(0xFF00FF);
  win::HGDIOBJ old_pen = win::SelectObject(dc_, pen);
  win::HGDIOBJ old_brush = win::SelectObject(dc_, brush);
  win::SetROP2(dc_, win::R2_XORPEN);
  win::SetTextColor(dc_, 0x010203);
  win::SetBkColor(dc_, 0x040506);
  win::SetBkMode(dc_, win::OPAQUE);
  win::MoveToEx(dc_, 300, 200, nullptr);
  for (const int16_t kind : {1, 2, 3, 4, 5, 7, 8, 9, 10}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    clear();
    const win::RECT box{kAt, kAt, 34, 28};
    btn_paint_standard(dc_, kind, 6, &box, &kColors, 1, 0);
    EXPECT_EQ(win::GetCurrentObject(dc_, win::OBJ_PEN), pen);
    EXPECT_EQ(win::GetCurrentObject(dc_, win::OBJ_BRUSH), brush);
    EXPECT_EQ(win::GetROP2(dc_), win::R2_XORPEN);
    EXPECT_EQ(win::GetTextColor(dc_), 0x010203u);
    EXPECT_EQ(win::GetBkColor(dc_), 0x040506u);
    EXPECT_EQ(win::GetBkMode(dc_), win::OPAQUE);
    EXPECT_EQ(win::GetCurrentPosition(dc_), win::MAKELONG(300, 200));
  }
  // Drawn over the caller's XOR mode, the maps are the copy mode's.
  EXPECT_EQ(paint(8, 4, 13, 13), kWinRadioChecked);
  EXPECT_EQ(paint(2, 0, 24, 18, 1, 0), kMacDefault);
  EXPECT_EQ(paint(1, 0, 10, 8, 1, 0), kWinDefault);
  win::SelectObject(dc_, old_pen);
  win::SelectObject(dc_, old_brush);
  win::DeleteObject(pen);
  win::DeleteObject(brush);
}

// Kinds no painter knows, and missing arguments, draw nothing.
TEST_F(BtnPaintTest, UnknownKindsAndMissingArgumentsDrawNothing) {
  const win::RECT box{kAt, kAt, 40, 40};
  for (const int16_t kind : {0, 13, -1, 0x7FFF})
    btn_paint_standard(dc_, kind, 0, &box, &kColors, 1, 0);
  btn_paint_standard(dc_, 1, 0, nullptr, &kColors, 0, 0);
  btn_paint_standard(dc_, 1, 0, &box, nullptr, 0, 0);
  btn_paint_standard(0, 1, 0, &box, &kColors, 0, 0);
  EXPECT_TRUE(untouched());
  // A push button of no size paints nothing either.
  for (const win::RECT& empty :
       {win::RECT{kAt, kAt, kAt, kAt}, win::RECT{kAt, kAt, kAt, 30}, win::RECT{30, 30, kAt, kAt}})
    for (const int16_t kind : {1, 2, 3}) btn_paint_standard(dc_, kind, 0, &empty, &kColors, 1, 1);
  EXPECT_TRUE(untouched());
}

// However small, a push button paints inside its rectangle only.
TEST_F(BtnPaintTest, SmallPushButtonsStayInTheirRectangle) {
  for (const int16_t kind : {1, 2, 3})
    for (const int w : {1, 2, 3, 5})
      for (const int h : {1, 2, 4})
        for (const int16_t extra : {0, 1}) {
          SCOPED_TRACE(testing::Message() << "kind " << kind << " " << w << " x " << h);
          const Map m = paint(kind, static_cast<int16_t>(extra ? 2 : 0), w, h, extra, extra);
          EXPECT_EQ(m.front(), std::string(w + 2, '.'));
          EXPECT_EQ(m.back(), std::string(w + 2, '.'));
          for (const std::string& row : m) {
            EXPECT_EQ(row.front(), '.');
            EXPECT_EQ(row.back(), '.');
          }
        }
  // The 1 x 1 Windows button: its one pixel is a frame corner, left out.
  EXPECT_EQ(paint(1, 0, 1, 1), (Map{"...", "...", "..."}));
  EXPECT_EQ(paint(1, 0, 1, 1, 0, 1), (Map{"...", ".k.", "..."}));
}

}  // namespace
