// Menus of the presentation window: items laid out on the bar, key names,
// deleting, popups, finding by key, the system popup and the system menu's
// commands, showing and hiding the bar.
#include "display/smenu.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/world/nd.h"
#include "display/font.h"
#include "display/screen.h"
#include "engine/services.h"
#include "resources/player_resources.h"
#include "tests/core/piece_fixture.h"
#include "tests/support/dispatch.h"
#include "tools/piecekit/piecekit.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HMENU;
using win::UINT;

constexpr uint16_t C = KEY_FLAG_CTRL;
constexpr UINT kOff = win::MF_GRAYED | win::MF_DISABLED;

win::HWND test_main = 0;
// The commands the main window was told of: "command ID", "syscommand ID".
std::vector<std::string> told;

win::LRESULT main_proc(win::HWND hwnd, UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_COMMAND) told.push_back("command " + std::to_string(wp));
  if (message == win::WM_SYSCOMMAND && (wp & 0xFFF0) != win::SC_MOUSEMENU)
    told.push_back("syscommand " + std::to_string(wp));
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// The program's own context, with the test's window as the main window
// while there is one.
const PieceContext kContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return test_main ? test_main : main_window(); },
};

class SmenuTest : public ::testing::Test {
 protected:
  void SetUp() override { start(""); }
  void TearDown() override { stop(); }

  // An 8-bit 640 x 480 screen playing the script, and the main window at
  // (10, 20), 300 x 200, with a caption and a sizing frame.
  void start(std::string_view script) {
    // Bar metrics and the shown flag may be left by a case of another suite.
    mnsys_term();
    told.clear();
    host_ = std::make_unique<win::UserTestHost>(script, 640, 480, 8);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    pgn_player_resources_register();
    ASSERT_EQ(font_init(), 1);
    win::WNDCLASS wc{};
    wc.lpfnWndProc = main_proc;
    wc.lpszClassName = "SmenuTestMain";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    test_main =
        win::CreateWindowEx(0, "SmenuTestMain", "Piece", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE,
                            10, 20, 300, 200, 0, 0, 0, nullptr);
    ASSERT_NE(test_main, 0u);
    piece_context_install(&kContext);
    ASSERT_EQ(smenu_create(&menu_, 7), 1);
  }
  void stop() {
    if (!host_) return;
    smenu_free(&menu_);
    mnsys_term();
    win::trace_disable("menu");
    if (win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    font_term();
    win::gdi_detach();
    host_.reset();
  }
  static void run_for(win::DWORD ms) { pgn_test::dispatch_for(ms); }

  static MenuItem item(const Menu& menu, int16_t id) {
    MenuItem out{};
    EXPECT_EQ(smenu_get_item(&menu, id, &out), 1) << id;
    return out;
  }
  static std::string window_text(HMENU menu, int position) {
    char text[80];
    win::GetMenuString(menu, static_cast<UINT>(position), text, sizeof text, win::MF_BYPOSITION);
    return text;
  }
  static UINT state(HMENU menu, int position) {
    return win::GetMenuState(menu, static_cast<UINT>(position), win::MF_BYPOSITION);
  }
  // The edges of the bar's items in order, as (left, right) pairs.
  static std::vector<std::pair<int, int>> edges(const Menu& menu) {
    std::vector<std::pair<int, int>> out;
    smenu_foreach(
        &menu,
        [](const Menu*, int16_t, const MenuItem* it, void* data, void*) {
          static_cast<std::vector<std::pair<int, int>>*>(data)->emplace_back(it->left, it->right);
        },
        &out, nullptr);
    return out;
  }

  std::unique_ptr<win::UserTestHost> host_;
  Menu menu_{};
};

TEST_F(SmenuTest, BarMetricsComeFromTheBarFont) {
  // The stock system font stands for interface font 14 here: ascent 13,
  // descent 3, no leading, characters up to 16 pixels wide; the bar is
  // SM_CYMENU 18 + 1 high.
  ASSERT_EQ(fontstk_max_width(14), 16);
  EXPECT_EQ(smenu_item_margin(), 9);  // (16 + 1) / 2 + 1
  EXPECT_EQ(smenu_baseline(), 13);    // (19 - 1 + 0 - 16) / 2 - 1 + 13
  ASSERT_EQ(fontstk_text_width(0, 14, "&File", 5), 36);
  EXPECT_EQ(smenu_item_width("&File"), 54);
  EXPECT_EQ(smenu_item_width(""), 18);
}

TEST_F(SmenuTest, AppendedItemsTakeTheirPlaceOnTheBarAndInTheWindowMenu) {
  const std::string long_57(57, 'x'), long_54(54, 'y'), long_70(70, 'z');
  struct Case {
    int16_t id;
    int16_t flags;
    std::string text;
    KeyCode key;
    std::string stored;  // the record's text
    UINT window_state;   // the window item's flags
  };
  const Case cases[] = {
      {1, 0, "&File", 0, "&File", 0},
      {2, SMENU_ITEM_DISABLED, "&Quit", key_make(C, 'Q'), "&Quit\tCtrl+Q", kOff},
      {3, SMENU_ITEM_CHECKED, "Sound", key_make(KEY_FLAG_NAMED, 0x70), "Sound\tF1",
       win::MF_CHECKED},
      {4, 0, "-", 0, "-", win::MF_SEPARATOR},
      {5, 0, "(-", 0, "(-", win::MF_SEPARATOR},
      // No room for the key name after 55 characters or more; a name cut
      // to the 60 bytes after a shorter text; texts cut to 59 characters.
      {6, 0, long_57, key_make(C, 'A'), long_57, 0},
      {7, 0, long_54, key_make(C, 'A'), long_54 + "\tCtrl", 0},
      {8, 0, long_70, 0, std::string(59, 'z'), 0},
  };
  int right = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(smenu_append_item(&menu_, c.id, c.flags, c.text.c_str(), c.key, nullptr), 1);
    const MenuItem it = item(menu_, c.id);
    EXPECT_EQ(it.text, c.stored);
    EXPECT_EQ(it.flags, c.flags);
    EXPECT_EQ(it.key, c.key);
    EXPECT_EQ(it.left, right);
    EXPECT_EQ(it.right, right + smenu_item_width(c.stored.c_str()));
    right = it.right;
    EXPECT_EQ(menu_.bar_width, right);
    const int position = smenu_position_of(&menu_, c.id);
    EXPECT_EQ(position, c.id - 1);
    EXPECT_EQ(state(menu_.handle, position), c.window_state);
    if (!(c.window_state & win::MF_SEPARATOR)) {
      EXPECT_EQ(window_text(menu_.handle, position), c.stored);
      EXPECT_EQ(win::GetMenuItemID(menu_.handle, position), static_cast<UINT>(c.id));
    }
  }
  EXPECT_EQ(win::GetMenuItemCount(menu_.handle), 8);
  // A second item of an id, and id 0, are refused: records and the window
  // menu keep the same positions.
  EXPECT_EQ(smenu_append_item(&menu_, 3, 0, "Again", 0, nullptr), 0);
  EXPECT_EQ(smenu_append_item(&menu_, 0, 0, "None", 0, nullptr), 0);
  EXPECT_EQ(win::GetMenuItemCount(menu_.handle), 8);
  EXPECT_EQ(menu_.bar_width, right);
  EXPECT_EQ(smenu_position_of(&menu_, 9), -1);
  EXPECT_EQ(smenu_has_item(&menu_, 9), 0);
  EXPECT_EQ(smenu_item_flags(&menu_, 2), SMENU_ITEM_DISABLED);
  EXPECT_EQ(smenu_item_flags(&menu_, 9), 0);
}

TEST_F(SmenuTest, MenuFlagsOfItemFlags) {
  EXPECT_EQ(smenu_menu_flags(0), 0u);
  EXPECT_EQ(smenu_menu_flags(SMENU_ITEM_DISABLED), kOff);
  EXPECT_EQ(smenu_menu_flags(SMENU_ITEM_CHECKED), win::MF_CHECKED);
  EXPECT_EQ(smenu_menu_flags(3), kOff | win::MF_CHECKED);
}

TEST_F(SmenuTest, DeletingLaysTheBarOutAgain) {
  const char* texts[] = {"&File", "&Edit", "&View", "&Help"};
  for (int16_t id = 1; id <= 4; ++id)
    ASSERT_EQ(
        smenu_append_item(&menu_, static_cast<int16_t>(id * 10), 0, texts[id - 1], 0, nullptr), 1);
  const auto before = edges(menu_);
  ASSERT_EQ(before.size(), 4u);
  const int first = before[0].second;

  // The first item goes: every following edge moves left by its width.
  EXPECT_EQ(smenu_delete_item(&menu_, 10), 0);
  auto after = edges(menu_);
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(after[i].first, before[i + 1].first - first);
    EXPECT_EQ(after[i].second, before[i + 1].second - first);
  }
  EXPECT_EQ(after[0].first, 0);
  EXPECT_EQ(menu_.bar_width, before[3].second - first);

  // A middle one: the ones before it stay.
  EXPECT_EQ(smenu_delete_item(&menu_, 30), 1);
  after = edges(menu_);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], (std::pair<int, int>{0, smenu_item_width("&Edit")}));
  const int help = smenu_item_width("&Help");
  EXPECT_EQ(after[1], (std::pair<int, int>{after[0].second, after[0].second + help}));
  EXPECT_EQ(menu_.bar_width, after[1].second);
  EXPECT_EQ(window_text(menu_.handle, 0), "&Edit");
  EXPECT_EQ(window_text(menu_.handle, 1), "&Help");
  EXPECT_EQ(smenu_position_of(&menu_, 40), 1);

  EXPECT_LT(smenu_delete_item(&menu_, 10), 0);  // gone already
  EXPECT_EQ(win::GetMenuItemCount(menu_.handle), 2);

  // An appended item takes its place after the last.
  ASSERT_EQ(smenu_append_item(&menu_, 50, 0, "&Go", 0, nullptr), 1);
  EXPECT_EQ(item(menu_, 50).left, after[1].second);

  smenu_clear(&menu_);
  EXPECT_EQ(win::GetMenuItemCount(menu_.handle), 0);
  EXPECT_EQ(menu_.bar_width, 0);
  EXPECT_EQ(smenu_has_item(&menu_, 20), 0);
  ASSERT_EQ(smenu_append_item(&menu_, 20, 0, "&Edit", 0, nullptr), 1);
  EXPECT_EQ(item(menu_, 20).left, 0);
}

TEST_F(SmenuTest, PopupsMoveIntoTheirParentAndAreSearchedByKey) {
  Menu file{}, edit{}, nested{};
  ASSERT_EQ(smenu_create(&file, 7), 1);
  ASSERT_EQ(smenu_create(&edit, 7), 1);
  ASSERT_EQ(smenu_create(&nested, 7), 1);
  ASSERT_EQ(smenu_append_item(&file, 101, 0, "&Open", key_make(C, 'O'), nullptr), 1);
  ASSERT_EQ(smenu_append_item(&file, 102, SMENU_ITEM_DISABLED, "&Again", key_make(C, 'A'), nullptr),
            1);
  ASSERT_EQ(smenu_append_item(&nested, 301, 0, "&Deep", key_make(C, 'D'), nullptr), 1);
  ASSERT_EQ(smenu_append_item(&edit, 201, 0, "&All", key_make(C, 'A'), nullptr), 1);
  ASSERT_EQ(smenu_append_item(&edit, 202, 0, "&More", 0, &nested), 1);
  EXPECT_EQ(nested.handle, 0u);  // the popup's menu went into the item
  EXPECT_EQ(nested.group, nullptr);
  const HMENU file_handle = file.handle;
  ASSERT_EQ(smenu_append_item(&menu_, 1, 0, "&File", 0, &file), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 2, 0, "&Edit", 0, &edit), 1);
  EXPECT_EQ(file.handle, 0u);
  EXPECT_EQ(win::GetSubMenu(menu_.handle, 0), file_handle);
  EXPECT_EQ(state(menu_.handle, 0) & win::MF_POPUP, win::MF_POPUP);

  // Ctrl with lower-case a finds the enabled item whose shortcut is Ctrl
  // with upper-case A: the disabled one of the first popup is passed over.
  struct Case {
    KeyCode key;
    int16_t id;
  };
  const Case cases[] = {
      {key_make(C, 'a'), 201},
      {key_make(C, 'A'), 201},
      {key_make(C, 'o'), 101},
      {key_make(C, 'd'), 301},
      {'a', 0},
      {key_make(C, 'Z'), 0},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(smenu_find_by_key(&menu_, c.key), c.id) << c.key;
  // A disabled title's popup cannot open: its items' keys are not found,
  // while the other popups' still are.
  smenu_enable_item(&menu_, 1, SMENU_ITEM_DISABLED);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'o')), 0);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'a')), 201);
  smenu_enable_item(&menu_, 2, SMENU_ITEM_DISABLED);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'd')), 0);
  smenu_enable_item(&menu_, 1, 0);
  smenu_enable_item(&menu_, 2, 0);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'o')), 101);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'd')), 301);

  // The bar's ids only are visited; its popups' items are not.
  std::vector<int16_t> ids;
  smenu_foreach(
      &menu_,
      [](const Menu*, int16_t id, const MenuItem*, void* data, void*) {
        static_cast<std::vector<int16_t>*>(data)->push_back(id);
      },
      &ids, nullptr);
  EXPECT_EQ(ids, (std::vector<int16_t>{1, 2}));

  // A copy of the Edit popup leaves out its own popup.
  Menu copy{};
  ASSERT_EQ(smenu_get_submenu(&menu_, 2, &copy), 1);
  EXPECT_EQ(win::GetMenuItemCount(copy.handle), 1);
  EXPECT_EQ(win::GetMenuItemID(copy.handle, 0), 201u);
  EXPECT_EQ(smenu_has_item(&copy, 201), 1);
  EXPECT_EQ(smenu_has_item(&copy, 202), 0);
  EXPECT_EQ(smenu_find_by_key(&copy, key_make(C, 'd')), 0);
  EXPECT_EQ(copy.handler, 7u);
  Menu none{};
  EXPECT_EQ(smenu_get_submenu(&menu_, 1000, &none), 0);

  // The copy becomes the popup of a new bar item.
  ASSERT_EQ(smenu_append_item(&menu_, 3, 0, "&Tools", 0, nullptr), 1);
  const HMENU copy_handle = copy.handle;
  smenu_set_submenu(&menu_, 3, &copy);
  EXPECT_EQ(copy.handle, 0u);
  EXPECT_EQ(win::GetSubMenu(menu_.handle, 2), copy_handle);
  EXPECT_EQ(window_text(menu_.handle, 2), "&Tools");
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'a')), 201);

  // Deleting the File item takes its popup: its keys are no longer found.
  EXPECT_EQ(smenu_delete_item(&menu_, 1), 0);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'o')), 0);
  EXPECT_EQ(win::GetMenuItemCount(file_handle), -1);
}

TEST_F(SmenuTest, KeysAreSearchedInBarOrderWhateverOrderThePopupsCameIn) {
  // First gets its popup after Second has one: First's item still comes
  // first, and a key on a bar item comes before the popups after it.
  Menu first{}, second{};
  ASSERT_EQ(smenu_create(&first, 7), 1);
  ASSERT_EQ(smenu_create(&second, 7), 1);
  ASSERT_EQ(smenu_append_item(&first, 101, 0, "&Keep", key_make(C, 'K'), nullptr), 1);
  ASSERT_EQ(smenu_append_item(&second, 201, 0, "&Keep too", key_make(C, 'K'), nullptr), 1);
  ASSERT_EQ(smenu_append_item(&second, 202, 0, "&Jump", key_make(C, 'J'), nullptr), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 1, 0, "&First", 0, nullptr), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 2, 0, "&Second", 0, &second), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 3, 0, "&Go", key_make(C, 'J'), nullptr), 1);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'k')), 201);
  smenu_set_submenu(&menu_, 1, &first);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'k')), 101);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'j')), 202);
  smenu_enable_item(&menu_, 2, SMENU_ITEM_DISABLED);
  EXPECT_EQ(smenu_find_by_key(&menu_, key_make(C, 'j')), 3);
}

TEST_F(SmenuTest, EnablingStoresTheFlagsAndAppliesThemByPosition) {
  ASSERT_EQ(smenu_append_item(&menu_, 5, 0, "&One", 0, nullptr), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 6, 0, "&Two", 0, nullptr), 1);
  smenu_enable_item(&menu_, 6, SMENU_ITEM_DISABLED);
  EXPECT_EQ(smenu_item_flags(&menu_, 6), SMENU_ITEM_DISABLED);
  EXPECT_EQ(state(menu_.handle, 1), kOff);
  EXPECT_EQ(state(menu_.handle, 0), 0u);
  smenu_enable_item(&menu_, 6, SMENU_ITEM_CHECKED);
  EXPECT_EQ(state(menu_.handle, 1), win::MF_CHECKED);
  EXPECT_EQ(window_text(menu_.handle, 1), "&Two");
  smenu_enable_item(&menu_, 6, 0);
  EXPECT_EQ(state(menu_.handle, 1), 0u);
  smenu_enable_item(&menu_, 99, SMENU_ITEM_DISABLED);  // no such item: nothing changes
  EXPECT_EQ(state(menu_.handle, 0), 0u);
  EXPECT_EQ(state(menu_.handle, 1), 0u);
}

TEST_F(SmenuTest, TheSystemMenuGetsAboutOnce) {
  const HMENU system = win::GetSystemMenu(test_main, win::FALSE);
  const int base = win::GetMenuItemCount(system);
  ASSERT_GT(base, 0);
  ASSERT_EQ(mnsys_init(), 1);
  ASSERT_EQ(mnsys_init(), 1);
  ASSERT_EQ(win::GetMenuItemCount(system), base + 2);
  EXPECT_EQ(state(system, base), static_cast<UINT>(win::MF_SEPARATOR));
  EXPECT_EQ(win::GetMenuItemID(system, base + 1), static_cast<UINT>(SMENU_ABOUT));
  EXPECT_EQ(window_text(system, base + 1), "&About...");
  // The copy holds every item, separators as separators.
  const HMENU copy = mnsys_popup_copy();
  ASSERT_EQ(win::GetMenuItemCount(copy), base + 2);
  for (int i = 0; i < base + 2; ++i) {
    EXPECT_EQ(win::GetMenuItemID(copy, i), win::GetMenuItemID(system, i)) << i;
    EXPECT_EQ(state(copy, i), state(system, i)) << i;
    EXPECT_EQ(window_text(copy, i), window_text(system, i)) << i;
  }
}

TEST_F(SmenuTest, WithoutAMainWindowTheSystemMenuFails) {
  win::DestroyWindow(test_main);
  EXPECT_EQ(mnsys_init(), 0);
  EXPECT_EQ(smenu_add_system_popup(&menu_), 0);
  EXPECT_EQ(win::GetMenuItemCount(menu_.handle), 0);
}

TEST_F(SmenuTest, TheSystemPopupCopiesTheSystemMenu) {
  const HMENU system = win::GetSystemMenu(test_main, win::FALSE);
  const int base = win::GetMenuItemCount(system);
  ASSERT_EQ(mnsys_init(), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 1, 0, "&File", 0, nullptr), 1);
  win::EnableMenuItem(system, win::SC_RESTORE, win::MF_BYCOMMAND | win::MF_GRAYED);
  ASSERT_EQ(smenu_add_system_popup(&menu_), 1);

  // The bitmap item after File, as wide as the system bitmap.
  ASSERT_EQ(win::GetMenuItemCount(menu_.handle), 2);
  EXPECT_EQ(state(menu_.handle, 1) & (win::MF_POPUP | win::MF_BITMAP),
            win::MF_POPUP | win::MF_BITMAP);
  const MenuItem box = item(menu_, SMENU_SYSTEM_POPUP);
  EXPECT_EQ(box.left, item(menu_, 1).right);
  EXPECT_EQ(box.right, box.left + smenu_bitmap_width());
  EXPECT_EQ(menu_.bar_width, box.right);

  struct Entry {
    int16_t id;
    const char* text;
    int16_t flags;
  };
  const Entry expected[] = {
      {static_cast<int16_t>(win::SC_RESTORE), "&Restore", SMENU_ITEM_DISABLED},
      {static_cast<int16_t>(win::SC_MOVE), "&Move", 0},
      {static_cast<int16_t>(win::SC_SIZE), "&Size", 0},
      {static_cast<int16_t>(win::SC_MINIMIZE), "Mi&nimize", 0},
      {static_cast<int16_t>(win::SC_MAXIMIZE), "Ma&ximize", 0},
      {0x7FFE, "-", 0},
      {static_cast<int16_t>(win::SC_CLOSE), "&Close\tAlt+F4", 0},
      {0x7FFD, "-", 0},
      {static_cast<int16_t>(win::SC_TASKLIST), "S&witch To...\tCtrl+Esc", 0},
      {0x7FFC, "-", 0},
      {static_cast<int16_t>(SMENU_ABOUT), "&About...", 0},
  };
  const HMENU popup = win::GetSubMenu(menu_.handle, 1);
  ASSERT_EQ(win::GetMenuItemCount(popup), base + 2);
  ASSERT_EQ(static_cast<int>(std::size(expected)), base + 2);
  Menu copy{};
  ASSERT_EQ(smenu_get_submenu(&menu_, SMENU_SYSTEM_POPUP, &copy), 1);
  for (int i = 0; i < base + 2; ++i) {
    const Entry& e = expected[i];
    SCOPED_TRACE(e.text);
    const MenuItem it = item(copy, e.id);
    EXPECT_EQ(std::string(it.text), e.text);
    EXPECT_EQ(it.flags, e.flags);
    EXPECT_EQ(smenu_position_of(&copy, e.id), i);
    if (e.text[0] == '-') {
      EXPECT_EQ(state(popup, i), static_cast<UINT>(win::MF_SEPARATOR));
    } else {
      EXPECT_EQ(win::GetMenuItemID(popup, i), static_cast<UINT>(static_cast<uint16_t>(e.id)));
      EXPECT_EQ(window_text(popup, i), e.text);
      EXPECT_EQ(state(popup, i), e.flags ? kOff : 0u);
    }
  }
  smenu_free(&copy);
}

TEST_F(SmenuTest, TheBarsBoxIsTheRightHalfOfTheSystemBitmapWithALine) {
  const win::HBITMAP source = win::LoadBitmap(0, win::MAKEINTRESOURCE(win::OBM_CLOSE));
  ASSERT_NE(source, 0u);
  win::BITMAP from{}, to{};
  ASSERT_NE(win::GetObject(source, sizeof from, &from), 0);
  ASSERT_EQ(from.bmWidth, 36);
  ASSERT_NE(win::GetObject(mnsys_bitmap(), sizeof to, &to), 0);
  EXPECT_EQ(to.bmWidth, 19);
  EXPECT_EQ(to.bmHeight, from.bmHeight);
  EXPECT_EQ(smenu_bitmap_width(), 19);
  const win::HDC a = win::CreateCompatibleDC(0), b = win::CreateCompatibleDC(0);
  const win::HGDIOBJ old_a = win::SelectObject(a, source);
  const win::HGDIOBJ old_b = win::SelectObject(b, mnsys_bitmap());
  int differing = 0, line = 0, light = 0;
  for (int y = 0; y < to.bmHeight; ++y) {
    for (int x = 0; x < 18; ++x) {
      differing += win::GetPixel(b, x, y) != win::GetPixel(a, 18 + x, y);
      light += win::GetPixel(b, x, y) != 0;
    }
    line += win::GetPixel(b, 18, y) == 0;
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(light, 0);  // the half holds the box's picture, not a blank
  EXPECT_EQ(line, to.bmHeight);
  win::SelectObject(a, old_a);
  win::SelectObject(b, old_b);
  win::DeleteDC(a);
  win::DeleteDC(b);
  win::DeleteObject(source);
}

TEST_F(SmenuTest, WithoutTheSystemBitmapTheBarsBoxIsNoPixelsWide) {
  const int base = win::GetMenuItemCount(win::GetSystemMenu(test_main, win::FALSE));
  win::gdi_fail_next_bitmaps(1);  // the system's box cannot be made
  ASSERT_EQ(mnsys_init(), 1);
  EXPECT_EQ(mnsys_bitmap(), 0u);
  EXPECT_EQ(smenu_bitmap_width(), 0);
  ASSERT_EQ(smenu_add_system_popup(&menu_), 1);
  ASSERT_EQ(smenu_append_item(&menu_, 1, 0, "&File", 0, nullptr), 1);
  EXPECT_EQ(item(menu_, SMENU_SYSTEM_POPUP).right, 0);
  EXPECT_EQ(item(menu_, 1).left, 0);
  EXPECT_EQ(win::GetMenuItemCount(win::GetSubMenu(menu_.handle, 0)), base + 2);
  smenu_attach(&menu_, test_main);
  smenu_draw_bar(test_main);
  smenu_detach(test_main);
}

TEST_F(SmenuTest, SystemCommandsFollowTheWindowsStyleAndState) {
  ASSERT_EQ(mnsys_init(), 1);
  const HMENU system = win::GetSystemMenu(test_main, win::FALSE);
  // Items the table leaves enabled stay so even when they were not.
  win::EnableMenuItem(system, win::SC_CLOSE, win::MF_BYCOMMAND | win::MF_GRAYED);
  win::EnableMenuItem(system, SMENU_ABOUT, win::MF_BYCOMMAND | win::MF_GRAYED);
  win::EnableMenuItem(system, win::SC_TASKLIST, win::MF_BYCOMMAND | win::MF_GRAYED);
  enum Show { normal, maximised, iconic };
  struct Case {
    const char* name;
    win::DWORD remove;  // style bits taken away
    Show show;
    bool size, minimize, maximize, move, restore;
  };
  const Case cases[] = {
      {"normal", 0, normal, true, true, true, true, false},
      {"maximised", 0, maximised, false, true, false, false, true},
      {"iconic", 0, iconic, false, false, true, true, true},
      {"no thick frame", win::WS_THICKFRAME, normal, false, true, true, true, false},
      {"no boxes", win::WS_MINIMIZEBOX | win::WS_MAXIMIZEBOX, normal, true, false, false, true,
       false},
      {"maximised, no boxes", win::WS_MINIMIZEBOX | win::WS_MAXIMIZEBOX, maximised, false, false,
       false, false, true},
  };
  const win::LONG full = win::GetWindowLong(test_main, win::GWL_STYLE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::ShowWindow(test_main, win::SW_RESTORE);
    win::SetWindowLong(test_main, win::GWL_STYLE, full & ~static_cast<win::LONG>(c.remove));
    if (c.show == maximised) win::ShowWindow(test_main, win::SW_MAXIMIZE);
    if (c.show == iconic) win::ShowWindow(test_main, win::SW_MINIMIZE);
    ASSERT_EQ(win::IsZoomed(test_main) != 0, c.show == maximised);
    ASSERT_EQ(win::IsIconic(test_main) != 0, c.show == iconic);
    mnsys_init_popup(system);
    auto enabled = [&](UINT command) {
      return (win::GetMenuState(system, command, win::MF_BYCOMMAND) & kOff) == 0;
    };
    EXPECT_EQ(enabled(win::SC_SIZE), c.size);
    EXPECT_EQ(enabled(win::SC_MINIMIZE), c.minimize);
    EXPECT_EQ(enabled(win::SC_MAXIMIZE), c.maximize);
    EXPECT_EQ(enabled(win::SC_MOVE), c.move);
    EXPECT_EQ(enabled(win::SC_RESTORE), c.restore);
    EXPECT_TRUE(enabled(win::SC_CLOSE));
    EXPECT_TRUE(enabled(win::SC_TASKLIST));
    EXPECT_TRUE(enabled(SMENU_ABOUT));
  }
}

TEST_F(SmenuTest, ShowingAndHidingTheBar) {
  win::trace_enable("menu");
  testing::internal::CaptureStderr();
  win::RECT start;
  win::GetWindowRect(test_main, &start);
  const int bar = 19;  // SM_CYMENU + 1
  auto height = [] {
    win::RECT r;
    win::GetWindowRect(test_main, &r);
    return static_cast<int>(r.bottom - r.top);
  };
  auto origin_y = [] {
    int16_t x = -1, y = -1;
    screen_get_origin(&x, &y);
    EXPECT_EQ(x, 0);
    return static_cast<int>(y);
  };
  const int start_height = static_cast<int>(start.bottom - start.top);

  smenu_show_bar(1, 0);  // shown without keeping the size: taller by the bar
  EXPECT_EQ(smenu_bar_shown(), 1);
  EXPECT_EQ(height(), start_height + bar);
  EXPECT_EQ(origin_y(), 0);
  smenu_show_bar(1, 0);  // no change: no growth, no line
  EXPECT_EQ(height(), start_height + bar);
  smenu_show_bar(0, 0);  // hidden: shorter by exactly the bar
  EXPECT_EQ(smenu_bar_shown(), 0);
  EXPECT_EQ(height(), start_height);
  smenu_show_bar(1, 1);  // keeping the size: the presentation moves under the bar
  EXPECT_EQ(height(), start_height);
  EXPECT_EQ(origin_y(), bar);
  smenu_show_bar(0, 1);
  EXPECT_EQ(height(), start_height);
  EXPECT_EQ(origin_y(), 0);
  win::RECT end;
  win::GetWindowRect(test_main, &end);
  EXPECT_EQ(end.left, start.left);
  EXPECT_EQ(end.top, start.top);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "menu: bar shown\nmenu: bar hidden\nmenu: bar shown\nmenu: bar hidden\n");
}

TEST_F(SmenuTest, TheBarShownIsTheEnginesInteractionBar) {
  // The engine's menus fill it later; until then it is empty (the piece
  // does not fill the screen here, so it gets no system popup). It goes
  // on the program's main window.
  ASSERT_EQ(main_register_class(win::SW_SHOWNORMAL), 1);
  win::DestroyWindow(test_main);
  test_main = main_window();
  win::SetWindowPos(test_main, 0, 10, 20, 300, 200, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  const HMENU other = win::CreateMenu();
  win::SetMenu(test_main, other);
  smenu_show_bar(1, 1);
  const HMENU bar = win::GetMenu(test_main);
  ASSERT_NE(bar, 0u);
  EXPECT_NE(bar, other);
  EXPECT_EQ(win::GetMenuItemCount(bar), 0);
  EXPECT_EQ(win::GetMenuItemCount(other), -1) << "the window's former menu is destroyed";
  smenu_show_bar(0, 1);
  EXPECT_EQ(win::GetMenu(test_main), 0u);
  smenu_show_bar(1, 1);
  EXPECT_EQ(win::GetMenu(test_main), bar) << "the same bar again";
  smenu_show_bar(0, 1);
  // Without keeping the size the window grows by the bar: the client area
  // keeps its size under it, and gets it back as the bar goes.
  win::RECT client;
  win::GetClientRect(test_main, &client);
  const int client_height = client.bottom;
  smenu_show_bar(1, 0);
  EXPECT_EQ(win::GetMenu(test_main), bar);
  win::GetClientRect(test_main, &client);
  EXPECT_EQ(client.bottom, client_height);
  smenu_show_bar(0, 0);
  win::GetClientRect(test_main, &client);
  EXPECT_EQ(client.bottom, client_height);
  smenu_show_bar(1, 0);
  exmenu_term();
  EXPECT_EQ(win::GetMenu(test_main), 0u);
  EXPECT_EQ(win::GetMenuItemCount(bar), -1) << "freed at the end";

  // A bar the window traded for another menu is destroyed, and the window
  // gets a new one.
  smenu_show_bar(1, 1);
  const HMENU traded = win::GetMenu(test_main);
  ASSERT_NE(traded, 0u);
  const HMENU taker = win::CreateMenu();
  win::SetMenu(test_main, taker);
  smenu_show_bar(0, 1);
  EXPECT_EQ(win::GetMenuItemCount(traded), -1);
  EXPECT_EQ(win::GetMenu(test_main), taker) << "not the bar's to take off";
  smenu_show_bar(1, 1);
  EXPECT_NE(win::GetMenu(test_main), taker);
  EXPECT_EQ(win::GetMenuItemCount(win::GetMenu(test_main)), 0);
  smenu_show_bar(0, 1);
  exmenu_term();

  // A bar that went with its window is made again for the next one.
  smenu_show_bar(0, 0);
  smenu_show_bar(1, 0);
  ASSERT_NE(win::GetMenu(test_main), 0u);
  main_create_window(win::SW_SHOWNORMAL, 0);
  test_main = main_window();
  smenu_show_bar(0, 0);
  smenu_show_bar(1, 0);
  const HMENU again = win::GetMenu(test_main);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(win::GetMenuItemCount(again), 0);
  exmenu_term();
  EXPECT_EQ(win::GetMenuItemCount(again), -1);
  main_reset();
}

TEST_F(SmenuTest, AttachingSetsTheWindowMenu) {
  smenu_attach(&menu_, test_main);
  EXPECT_EQ(smenu_get_window_menu(test_main), menu_.handle);
  smenu_draw_bar(test_main);
  smenu_detach(test_main);
  EXPECT_EQ(smenu_get_window_menu(test_main), 0u);
  EXPECT_EQ(win::GetMenuItemCount(menu_.handle), 0);  // still the menu's own
}

TEST_F(SmenuTest, NoPieceCoversNoScreen) {
  EXPECT_EQ(smenu_covers_screen(1, 0), 0);
  EXPECT_EQ(smenu_covers_screen(1, 1), 0);
  EXPECT_EQ(smenu_covers_screen(0, 0), 0);
}

TEST_F(SmenuTest, AboutIsChosenFromTheCaptionsBoxAndFromTheBarsBox) {
  // The caption's box opens the system menu below it, from screen row 43;
  // "&About..." comes after the window layer's items (18 rows each, a
  // separator 8) and the separator added before it (with today's menu its
  // client rows 150-167, screen rows 193-210). The bar's box, the first 19
  // pixels of the bar (screen rows 43-60), opens the copy on the bar 20 rows
  // lower, whose "&About..." is a command of the bar.
  const HMENU system = win::GetSystemMenu(test_main, win::FALSE);
  int above = 8;
  for (int i = 0; i < win::GetMenuItemCount(system); ++i)
    above += (state(system, i) & win::MF_SEPARATOR) ? 8 : 18;
  const int about_y = 43 + above + 8;
  stop();
  start("wait 10\nclick 20 30\nwait 10\nclick 30 " + std::to_string(about_y) +
        "\nwait 10\nclick 20 50\nwait 10\nclick 30 " + std::to_string(about_y + 20) +
        "\nwait 1000\n");
  ASSERT_EQ(mnsys_init(), 1);
  ASSERT_EQ(smenu_add_system_popup(&menu_), 1);
  smenu_attach(&menu_, test_main);
  win::trace_enable("menu");
  testing::internal::CaptureStderr();
  run_for(200);
  const std::string trace_text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, (std::vector<std::string>{"syscommand 30002", "command 30002"})) << trace_text;
  EXPECT_NE(trace_text.find("menu: command 30002\n"), std::string::npos) << trace_text;
  smenu_detach(test_main);
}

// Pieces with each screen-size code, with and without a stored size, on a
// 640 x 480 screen.
class SmenuCoverTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("", 640, 480);
    win::gdi_attach();
  }
  void TearDown() override {
    ex_input_state.pres_window = 0;
    open_set_opened(0);
    open_current_piece.world = 0;
    win::gdi_detach();
    host_.reset();
    PieceTest::TearDown();
  }
  // A piece in a world of its own, current and running.
  void run_piece(int code, std::optional<std::array<int16_t, 4>> origin) {
    pk::Piece piece;
    piece.node_count = 8;
    pk::Icon& root = pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::set_window_settings(pk::Order::little, root, {.code = code, .origin = origin});
    pk::add_icon(piece, 7, ND_CALC, 1, 0);
    const int16_t world = ++worlds_;
    const std::string name = "P" + std::to_string(world) + ".Q4R";
    put(name, pk::write_piece(piece));
    ASSERT_EQ(open_world(name, world), 0);
    open_current_piece.world = world;
    open_set_opened(1);
    ex_input_state.pres_window = 1;
  }
  std::unique_ptr<win::UserTestHost> host_;
  int16_t worlds_ = 0;
};

TEST_F(SmenuCoverTest, TheEnginesBarIsMadeAgainForAnotherPiece) {
  // A piece filling the screen without a title bar has the system popup on
  // its bar; the next piece, in a window of its shape, has none.
  pgn_player_resources_register();
  ASSERT_EQ(font_init(), 1);
  piece_context_install(&kContext);
  ASSERT_EQ(main_register_class(win::SW_SHOWNORMAL), 1);
  const win::HWND window = main_window();
  auto bar_items = [&] { return win::GetMenuItemCount(win::GetMenu(window)); };
  run_piece(1, std::nullopt);
  smenu_show_bar(1, 1);
  const HMENU full = win::GetMenu(window);
  EXPECT_EQ(bar_items(), 1);
  run_piece(0, std::nullopt);  // 512 x 342
  smenu_show_bar(1, 1);
  EXPECT_EQ(win::GetMenuItemCount(full), -1) << "the former piece's bar is destroyed";
  EXPECT_EQ(bar_items(), 0);
  run_piece(1, std::nullopt);
  smenu_show_bar(1, 1);
  EXPECT_EQ(bar_items(), 1);
  smenu_show_bar(0, 1);
  exmenu_term();
  mnsys_term();
  main_reset();
  font_term();
}

TEST_F(SmenuCoverTest, APiecesPresentationCoversTheScreenInTheDirectionsAsked) {
  using Size = std::optional<std::array<int16_t, 4>>;
  struct Case {
    int code;
    Size origin;
    int vertical, horizontal, both;  // the answers to (1, 0), (0, 1), (1, 1)
  };
  const Case cases[] = {
      {1, std::nullopt, 1, 1, 1},  // the screen's size, always
      {1, Size{{0, 0, 10, 10}}, 1, 1, 1},
      {0, std::nullopt, 0, 0, 0},   // 512 x 342
      {3, std::nullopt, 1, 1, 1},   // 640 x 480
      {4, std::nullopt, 0, 1, 0},   // 640 x 350
      {13, std::nullopt, 1, 1, 1},  // 640 x 870
      {14, std::nullopt, 1, 1, 1},  // 832 x 624
      {2, std::nullopt, 1, 1, 1},   // variable: counts as 640 x 480 without a size
      {2, Size{{0, 0, 300, 500}}, 1, 0, 0},
      {2, Size{{0, 0, -700, -200}}, 0, 1, 0},  // a stored size made positive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    run_piece(c.code, c.origin);
    EXPECT_EQ(smenu_covers_screen(1, 0), c.vertical);
    EXPECT_EQ(smenu_covers_screen(0, 1), c.horizontal);
    EXPECT_EQ(smenu_covers_screen(1, 1), c.both);
    EXPECT_EQ(smenu_covers_screen(0, 0), 0);
  }
  // A piece that is not running covers nothing.
  run_piece(1, std::nullopt);
  ex_input_state.pres_window = 0;
  EXPECT_EQ(smenu_covers_screen(1, 1), 0);
}

}  // namespace
