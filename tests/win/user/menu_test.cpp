// Menus: handles, items and their states, bars of windows, the system menu.
#include "support.h"
#include "win/kernel/trace.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;

// Checks the menu calls two ways: by calling them directly and reading back handles, items and
// states, and by feeding mouse and key input to a window and reading which messages it got. The
// first group of tests compares whole menus as lists of strings. The second group builds a window
// with a bar, puts in its input through `fake`, and only then calls run(), which lets the menu
// tracking work through it. What the window was told is then read from recorder(), so the log has
// to be cleared before the input that a check is about.
class Menus : public UserTest {
 protected:
  // The size passed counts the closing zero, so at most 63 characters come back. An item that is
  // not found gives "", because GetMenuString empties the buffer in that case too.
  std::string text(HMENU m, UINT item, UINT flags) {
    char buf[64];
    GetMenuString(m, item, buf, sizeof buf, flags);
    return buf;
  }
  // "text/id/state" of every item by position.
  Strings items(HMENU m) {
    Strings out;
    // A handle that is no menu has the count -1, so the loop does not run and the list is empty,
    // just as for a menu without items. To tell the two apart, the tests ask GetMenuItemCount
    // itself.
    for (int i = 0; i < GetMenuItemCount(m); ++i)
      out.push_back(text(m, i, MF_BYPOSITION) + "/" + std::to_string(GetMenuItemID(m, i)) + "/" +
                    std::to_string(GetMenuState(m, i, MF_BYPOSITION)));
    return out;
  }
  // Counts the living menus by trying each number of the handle range. An empty menu answers 0 and
  // is counted; a number that is no menu answers -1 and is not.
  size_t menu_count() {
    size_t n = 0;
    for (HMENU h = 0x8001; h <= 0x83FF; ++h) n += GetMenuItemCount(h) >= 0;
    return n;
  }
};

// The literal numbers hold only if no menu was made before: the first must be 0x8001. The range up
// to 0x83FF has room for 1023 menus.
TEST_F(Menus, HandlesGoRoundTheRangeAndAreNeverAWindowsOrACommandsNumber) {
  HMENU a = CreateMenu(), b = CreatePopupMenu(), c = CreateMenu();
  EXPECT_EQ(a, 0x8001u);
  EXPECT_EQ(b, 0x8002u);
  EXPECT_EQ(c, 0x8003u);
  EXPECT_TRUE(DestroyMenu(b));
  EXPECT_FALSE(DestroyMenu(b));
  EXPECT_EQ(CreateMenu(), 0x8004u) << "a destroyed menu's number comes back late";
  // At the end of the range the numbers start again from the lowest free.
  for (HMENU h = 0x8005; h <= 0x83FF; ++h) ASSERT_EQ(CreateMenu(), h);
  // 0x8002 is the one number free here: 0x8001, 0x8003 and 0x8004 are still held and the loop took
  // 0x8005 to 0x83FF. The search has to pass the end of the range and start over to find it.
  EXPECT_EQ(CreateMenu(), 0x8002u);
  EXPECT_EQ(CreateMenu(), 0u) << "every number taken";
  EXPECT_TRUE(DestroyMenu(a));
  EXPECT_TRUE(DestroyMenu(0x8100));
  // The last number made was 0x8002, so the search meets 0x8100 before it comes round to 0x8001,
  // although 0x8001 is lower and was freed first.
  EXPECT_EQ(CreateMenu(), 0x8100u) << "the search goes on from the last one made";
  EXPECT_EQ(CreateMenu(), 0x8001u);
  HWND h = make("W", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  // Window and menu handles are both plain numbers, so the compiler lets one pass for the other
  // and the lookup itself has to refuse it. The answer is -1 because 0 would mean an empty menu.
  EXPECT_EQ(GetMenuItemCount(h), -1) << "a window is no menu";
  EXPECT_EQ(GetMenuItemCount(0), -1);
  EXPECT_FALSE(AppendMenu(h, MF_STRING, 1, "x"));
}

// Builds three levels, `recent` inside `file` inside `bar`, and then asks the same tree by
// position, which looks at one menu alone, and by command, which goes down into popups.
TEST_F(Menus, ItemsByPositionAndByCommandSearchingPopups) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(recent, MF_STRING | MF_CHECKED, 301, "One"));
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 101, "&Open"));
  ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
  // With MF_POPUP the number passed is the handle of the popup, not a command.
  ASSERT_TRUE(AppendMenu(file, MF_POPUP, recent, "&Recent"));
  ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 102, "E&xit"));
  ASSERT_TRUE(AppendMenu(bar, MF_POPUP, file, "&File"));
  ASSERT_TRUE(AppendMenu(bar, MF_BITMAP, 200, menu_bitmap_item(0xC401)));
  ASSERT_TRUE(AppendMenu(bar, MF_STRING | MF_DISABLED, 201, "&Help"));

  // 1040 is 4 * 256 + 16: four items in `file`, and MF_POPUP. The ID 4294967295 is 0xFFFFFFFF, the
  // answer for an item that opens a popup and so has no command.
  EXPECT_EQ(items(bar), (Strings{"&File/4294967295/1040", "/200/4", "&Help/201/2"}))
      << "a popup's state holds its item count in the high byte";
  // 2048 is MF_SEPARATOR; 272 is 1 * 256 + 16, for the single item of `recent` and MF_POPUP.
  EXPECT_EQ(items(file),
            (Strings{"&Open/101/0", "/0/2048", "&Recent/4294967295/272", "E&xit/102/1"}));
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetSubMenu(file, 2), recent);
  // Zero is the answer both for an item that opens nothing and for a position outside the menu, on
  // either side.
  EXPECT_EQ(GetSubMenu(bar, 1), 0u);
  EXPECT_EQ(GetSubMenu(bar, 3), 0u);
  EXPECT_EQ(GetSubMenu(bar, -1), 0u);
  // A position past the end gives the same ID as a popup item, so the ID alone does not tell
  // whether there is an item.
  EXPECT_EQ(GetMenuItemID(bar, 3), 0xFFFFFFFFu);

  // By command, the search goes into popups, two levels down.
  EXPECT_EQ(GetMenuState(bar, 301, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(text(bar, 102, MF_BYCOMMAND), "E&xit");
  // A missing item cannot answer 0, since 0 is the state of a plain enabled item.
  EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuState(bar, 5, MF_BYPOSITION), 0xFFFFFFFFu);
  EXPECT_EQ(text(bar, 200, MF_BYCOMMAND), "") << "a bitmap item has no text";

  // EnableMenuItem answers the former state, -1 for no item.
  EXPECT_EQ(EnableMenuItem(bar, 102, MF_ENABLED), static_cast<int>(MF_GRAYED));
  // The former state is 0 because the call before has just enabled the item.
  EXPECT_EQ(EnableMenuItem(bar, 102, MF_DISABLED), 0);
  EXPECT_EQ(EnableMenuItem(bar, 2, MF_BYPOSITION | MF_GRAYED), static_cast<int>(MF_DISABLED));
  // Exactly MF_GRAYED: the new state takes the place of MF_DISABLED and is not added to it.
  EXPECT_EQ(GetMenuState(bar, 201, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 999, MF_GRAYED), -1);
  EXPECT_EQ(GetMenuState(file, 102, MF_BYCOMMAND), MF_DISABLED);
  EXPECT_EQ(GetMenuState(recent, 301, MF_BYCOMMAND), MF_CHECKED) << "checks are not touched";

  // Strings are cut to the buffer; a null buffer answers the length.
  char small[4] = "zzz";
  // Of the five characters of "&Open" three fit in four bytes, with the closing zero. The answer
  // is the number copied, not the full length.
  EXPECT_EQ(GetMenuString(bar, 101, small, 4, MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, "&Op");
  EXPECT_EQ(GetMenuString(bar, 101, nullptr, 0, MF_BYCOMMAND), 5);
  EXPECT_EQ(GetMenuString(bar, 999, small, 4, MF_BYCOMMAND), 0);
  // The buffer held "&Op" from the call above, so a failed call must empty it and not leave the
  // old text standing.
  EXPECT_STREQ(small, "");

  // A popup cannot go into itself or a menu it holds.
  EXPECT_FALSE(AppendMenu(recent, MF_POPUP, file, "loop"));
  // A menu that held itself would give a search by command a circle to walk. The next call is
  // refused for another reason: no menu has the number 0x8100, as only three were made.
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, file, "self"));
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, 0x8100, "none"));
  // A refused append leaves no item behind.
  EXPECT_EQ(GetMenuItemCount(recent), 1);
}

// Follows one bar through its changes. Later positions depend on earlier steps: after the
// ModifyMenu calls it holds "plain", "B", "C!" and "D", and each removal moves the rest up.
TEST_F(Menus, ModifyDeleteAndRemoveAndWhatBecomesOfPopups) {
  HMENU bar = CreateMenu(), a = CreatePopupMenu(), b = CreatePopupMenu(), c = CreatePopupMenu();
  AppendMenu(a, MF_STRING, 11, "A1");
  AppendMenu(bar, MF_POPUP, a, "A");
  AppendMenu(bar, MF_POPUP, b, "B");
  AppendMenu(bar, MF_STRING, 3, "C");
  AppendMenu(bar, MF_STRING, 4, "D");

  // ModifyMenu replaces the item; a popup it no longer opens is destroyed.
  EXPECT_TRUE(ModifyMenu(bar, 3, MF_BYCOMMAND | MF_POPUP, c, "C!"));
  EXPECT_EQ(GetSubMenu(bar, 2), c);
  // Naming the popup that the item already opens must not destroy it, though the item itself is
  // replaced.
  EXPECT_TRUE(ModifyMenu(bar, 0, MF_BYPOSITION | MF_POPUP, a, "A!"));
  EXPECT_EQ(GetMenuItemCount(a), 1) << "kept: the item still opens it";
  // Command 11 is found inside popup `a`, so the item changed is there and not in the bar. Text,
  // command and state are all replaced.
  EXPECT_TRUE(ModifyMenu(bar, 11, MF_BYCOMMAND | MF_GRAYED, 12, "A2"));
  EXPECT_EQ(items(a), (Strings{"A2/12/1"}));
  EXPECT_TRUE(ModifyMenu(bar, 0, MF_BYPOSITION, 1, "plain"));
  EXPECT_EQ(GetMenuItemCount(a), -1);
  EXPECT_FALSE(ModifyMenu(bar, 9, MF_BYPOSITION, 1, "x"));

  // RemoveMenu keeps the popup, DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(b), 0);
  // Position 1 is "C!" now, since "B" went in the step before, and its popup `c` goes with it.
  EXPECT_TRUE(DeleteMenu(bar, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(c), -1);
  // Command 3 went when ModifyMenu turned that item into a popup, so there is nothing to delete.
  EXPECT_FALSE(DeleteMenu(bar, 3, MF_BYCOMMAND));
  EXPECT_TRUE(DeleteMenu(bar, 4, MF_BYCOMMAND));
  EXPECT_EQ(items(bar), (Strings{"plain/1/0"}));

  // DestroyMenu takes the popups with it.
  HMENU d = CreatePopupMenu(), e = CreatePopupMenu();
  AppendMenu(d, MF_POPUP, e, "E");
  AppendMenu(bar, MF_POPUP, d, "D");
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(d), -1);
  EXPECT_EQ(GetMenuItemCount(e), -1);
  // Looks through the whole handle range, so a popup that outlived its menu anywhere above would
  // show up here.
  EXPECT_EQ(menu_count(), 1u) << "only b, removed before";
}

// Two bars may hold the same popup, and destroying either one destroys the popup. The other is
// left with an item whose handle no longer means anything, and must not use it.
TEST_F(Menus, APopupDestroyedWithOneMenuOpensNothingInAnotherThatHoldsIt) {
  HMENU one = CreateMenu(), two = CreateMenu(), shared = CreatePopupMenu();
  AppendMenu(shared, MF_STRING, 101, "&Open");
  ASSERT_TRUE(AppendMenu(one, MF_POPUP, shared, "&File"));
  ASSERT_TRUE(AppendMenu(two, MF_POPUP, shared, "&File"));
  AppendMenu(two, MF_STRING, 2, "&Go");
  EXPECT_TRUE(DestroyMenu(one));
  EXPECT_EQ(GetMenuItemCount(shared), -1);
  // The item stays, opening nothing; its command is no handle either.
  EXPECT_EQ(items(two), (Strings{"&File/4294967295/16", "&Go/2/0"}));
  EXPECT_EQ(GetSubMenu(two, 0), 0u);
  // Searches for the dead popup's handle as if it were a command: the number the item was made
  // with must not match.
  EXPECT_EQ(GetMenuState(two, shared, MF_BYCOMMAND), 0xFFFFFFFFu);
  // The numbers made next do not come into `two`, nor go with it.
  HMENU later = 0;
  for (int i = 0; i < 4; ++i) later = CreatePopupMenu();
  EXPECT_EQ(GetSubMenu(two, 0), 0u);
  EXPECT_TRUE(DestroyMenu(two));
  // The count 0 means that `later` is still there, only empty; had it gone with `two`, the answer
  // would be -1.
  EXPECT_EQ(GetMenuItemCount(later), 0);
  // A chain too deep to follow takes no popup that could close a loop.
  HMENU chain[20];
  for (HMENU& m : chain) m = CreatePopupMenu();
  // Linked from the top down, so each popup is still empty when it is added and there is nothing
  // below it to follow. Only the append after the loop puts in a popup with the whole chain of 20
  // under it.
  for (int i = 0; i + 1 < 20; ++i) ASSERT_TRUE(AppendMenu(chain[i], MF_POPUP, chain[i + 1], "n"));
  EXPECT_FALSE(AppendMenu(chain[19], MF_POPUP, chain[0], "loop"));
}

TEST_F(Menus, ATopLevelWindowMadeWithANumberThatIsNoMenuHasNoBar) {
  HWND plain = make("P", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150);
  // The same rectangle and style as `plain`, so any difference in client height could come only
  // from rows kept for a bar.
  HWND bad =
      CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, 0, 0x8100, 0, nullptr);
  ASSERT_NE(bad, 0u);
  EXPECT_EQ(GetMenu(bad), 0u);
  RECT a, b;
  GetClientRect(plain, &a);
  GetClientRect(bad, &b);
  EXPECT_EQ(b.bottom, a.bottom) << "no rows kept for a bar";
  // A menu made after the window must not turn into its bar.
  HMENU next = CreateMenu();
  EXPECT_EQ(GetMenu(bad), 0u) << next;
}

// Measures the client area before, with and after a bar, then checks who owns the bar in each
// case: the window while it is set, the program once it is taken off.
TEST_F(Menus, SetMenuGivesTheFrameTheBarsRowsAndADestroyedWindowFreesItsMenus) {
  HWND h = make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
  drain();
  RECT before;
  GetClientRect(h, &before);
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 1, "&Go");
  recorder().clear();
  EXPECT_TRUE(SetMenu(h, bar));
  EXPECT_EQ(GetMenu(h), bar);
  RECT after, win_rect;
  GetClientRect(h, &after);
  GetWindowRect(h, &win_rect);
  // 19 rows are the 18 of the bar and one for the line below it. They come out of the client area,
  // since the outer rectangle must stay as it was.
  EXPECT_EQ(after.bottom, before.bottom - 19) << "the bar and its line";
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(win_rect.bottom - win_rect.top, 150) << "the window keeps its size";
  // Only these two messages are picked from the log, and their order counts: the frame is worked
  // out anew before the window hears of its new client size.
  Strings seen = recorder().seen({WM_NCCALCSIZE, WM_SIZE});
  EXPECT_EQ(seen, (Strings{"W:WM_NCCALCSIZE", "W:WM_SIZE"}));
  // The same rectangles as a window made with a menu.
  HWND made =
      CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, 0, CreateMenu(), 0, nullptr);
  RECT made_client;
  GetClientRect(made, &made_client);
  // This window's menu has no items, yet it takes the same rows as the bar with "&Go".
  EXPECT_EQ(made_client.bottom, after.bottom);

  EXPECT_FALSE(SetMenu(h, 0x8200)) << "no such menu";
  // A refused SetMenu leaves the bar that was there in place.
  EXPECT_EQ(GetMenu(h), bar);
  EXPECT_TRUE(SetMenu(h, 0));
  GetClientRect(h, &after);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(GetMenuItemCount(bar), 1) << "the former bar is the program's again";
  HWND child = make("C", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, h);
  // A child window can have no bar, so the call fails although `bar` is a living menu.
  EXPECT_FALSE(SetMenu(child, bar));
  EXPECT_EQ(GetMenu(child), 0u);

  // A bar destroyed under the window leaves an empty bar: the number made
  // next is no bar of the window's.
  SetMenu(h, bar);
  DestroyMenu(bar);
  EXPECT_EQ(GetMenu(h), 0u);
  CreateMenu();
  EXPECT_EQ(GetMenu(h), 0u);
  GetClientRect(h, &after);
  EXPECT_EQ(after.bottom, before.bottom - 19) << "the bar's rows stay until SetMenu";
  SetMenu(h, bar);
  // Asks for the system menu now, so that the window has one to take with it when it is destroyed.
  HMENU sys = GetSystemMenu(h, FALSE);
  DestroyWindow(h);
  EXPECT_EQ(GetMenuItemCount(bar), -1);
  EXPECT_EQ(GetMenuItemCount(sys), -1);
}

TEST_F(Menus, TheSystemMenuIsMadeOnceAndAnewOnRevert) {
  HWND h = make("W", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150);
  HMENU sys = GetSystemMenu(h, FALSE);
  ASSERT_NE(sys, 0u);
  EXPECT_EQ(GetSystemMenu(h, FALSE), sys);
  // Each state is 0 here, even that of Restore on a window that is not maximised. The states are
  // set to fit the window when the popup opens, not when the menu is made.
  const Strings items_31 = {
      "&Restore/61728/0",       "&Move/61456/0",     "&Size/61440/0",
      "Mi&nimize/61472/0",      "Ma&ximize/61488/0", "/0/2048",
      "&Close\tAlt+F4/61536/0", "/0/2048",           "S&witch To...\tCtrl+Esc/61744/0"};
  EXPECT_EQ(items(sys), items_31);
  DeleteMenu(sys, SC_CLOSE, MF_BYCOMMAND);
  AppendMenu(sys, MF_STRING, 30002, "&About...");
  EXPECT_EQ(GetSystemMenu(h, FALSE), sys);
  // One item deleted and one added leave the count at nine, the same as the default; that the
  // changes were kept shows in the unchanged handle.
  EXPECT_EQ(GetMenuItemCount(sys), 9);
  EXPECT_EQ(GetSystemMenu(h, TRUE), 0u) << "back to the default, which is no menu to hand out";
  EXPECT_EQ(GetMenuItemCount(sys), -1);
  HMENU fresh = GetSystemMenu(h, FALSE);
  // Close is back and "&About..." is gone, so this is a new default menu and not the changed one.
  EXPECT_EQ(items(fresh), items_31);
  EXPECT_EQ(GetSystemMenu(h, FALSE), fresh);
  EXPECT_EQ(GetSystemMenu(0, FALSE), 0u);
  // A destroyed system menu is made again on the next call.
  DestroyMenu(fresh);
  HMENU again = GetSystemMenu(h, FALSE);
  EXPECT_EQ(GetMenuItemCount(again), 9);
  // Switch To does nothing.
  recorder().clear();
  SendMessage(h, WM_SYSCOMMAND, SC_TASKLIST, 0);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(recorder().seen({WM_CLOSE, WM_SIZE, WM_MOVE}), Strings{});
}

// Tracking, without the drawing side: items are laid out in the system
// font's average measures (7 pixels a character, margins of 8).
class MenuTracking : public Menus {
 protected:
  using Kind = host::Event::Kind;
  // Builds the bar and its popups first and sets the bar last. The messages this causes are
  // drained and the log cleared, so each test starts with an empty record.
  void SetUp() override {
    Menus::SetUp();
    // At (100, 100), 300 x 200: the bar's rows are 123-140; "&File" takes
    // x 104-147, "&Go" 148-177, "&Tools" 178-235.
    h = make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    bar = CreateMenu();
    file = CreatePopupMenu();
    tools = CreatePopupMenu();
    more = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 101, "&Open");
    AppendMenu(file, MF_SEPARATOR, 0, nullptr);
    AppendMenu(file, MF_STRING | MF_GRAYED, 102, "E&xit");
    // The ampersand takes no width: "File" is 4 * 7 + 2 * 8 = 44 pixels, x 104 to 147, and "Go" is
    // 2 * 7 + 16 = 30, x 148 to 177. A changed text here moves the places that the tests click on.
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_STRING, 200, "&Go");
    AppendMenu(more, MF_STRING, 311, "Deep");
    AppendMenu(tools, MF_STRING, 301, "One");
    AppendMenu(tools, MF_POPUP, more, "More");
    AppendMenu(bar, MF_POPUP, tools, "&Tools");
    SetMenu(h, bar);
    drain();
    recorder().clear();
  }
  // Press and release lie 10 apart. `at` is the time of the press, which decides with its place
  // whether two clicks make a double click.
  void click(int x, int y, DWORD at) {
    fake->mouse(Kind::mouse_down, x, y, 1, at);
    fake->mouse(Kind::mouse_up, x, y, 1, at + 10);
  }
  // The commands and popups the window was told of, in order.
  Strings told(HWND window = 0) {
    Strings out;
    for (const Rec& r : recorder().log) {
      // Zero stands for the test's own window, as a default argument cannot name the member `h`.
      if (r.hwnd != (window ? window : h)) continue;
      // Gives the popup's handle, its item's position in the menu that holds it, and 1 if it is
      // the system menu. "init N 2 0" is the popup of a bar's third item.
      if (r.message == WM_INITMENUPOPUP)
        out.push_back("init " + std::to_string(r.wp) + " " + std::to_string(LOWORD(r.lp)) + " " +
                      std::to_string(HIWORD(r.lp)));
      if (r.message == WM_COMMAND) out.push_back("command " + std::to_string(r.wp));
      // SC_MOUSEMENU only starts the tracking and is no choice of the user's, so it is left out.
      // The low four bits are masked off for the comparison because they are not part of the
      // command.
      if (r.message == WM_SYSCOMMAND && (r.wp & 0xFFF0) != SC_MOUSEMENU)
        out.push_back("syscommand " + std::to_string(r.wp));
    }
    return out;
  }
  HWND h = 0;
  HMENU bar = 0, file = 0, tools = 0, more = 0;
  Strings told_double;
};

// The popup is 46 high: 18 for "&Open", 8 for the separator, 18 for "E&xit" and 2 for the border.
// Client row 0 is screen row 142, so the click at y 150 falls on "&Open".
TEST_F(MenuTracking, ABarItemOpensItsPopupAndAClickOnAnItemSendsItsCommand) {
  trace_enable("menu");
  testing::internal::CaptureStderr();
  // The popup opens below "&File", its border on the bar's line: the
  // window at (104, 141), 62 x 46; "&Open" on client rows 0-17 (screen 142-159).
  click(120, 130, 100);
  fake->mouse(Kind::mouse_move, 120, 150, 1, 150);
  click(120, 150, 200);
  run();
  std::string trace_text = testing::internal::GetCapturedStderr();
  trace_disable("menu");
  EXPECT_EQ(told(), (Strings{"init " + std::to_string(file) + " 0 0", "command 101"}));
  // The newline is part of the text looked for, so a longer number that begins with the same
  // digits does not match.
  EXPECT_NE(trace_text.find("menu: popup " + std::to_string(file) + "\n"), std::string::npos)
      << trace_text;
  EXPECT_NE(trace_text.find("menu: command 101\n"), std::string::npos) << trace_text;
  // Masked, because the state of a popup item also carries MF_POPUP and the item count.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) & MF_HILITE, 0u) << "the bar item is lit no more";
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u) << "the popup is gone";
  EXPECT_EQ(GetCapture(), 0u);
}

// The cases share one window and one set of checks: the popup opened exactly once, no command
// came, and popup and capture are gone. Each case must therefore leave the menu closed for the
// next.
TEST_F(MenuTracking, WhatClosesWithoutACommand) {
  struct Case {
    const char* what;
    std::function<void()> input;
  };
  const Case cases[] = {
      {"Esc",
       [this] {
         click(120, 130, 100);
         fake->key(Kind::key_down, VK_ESCAPE);
       }},
      {"a press outside", [this] { click(120, 130, 100), click(250, 250, 200); }},
      {"a second click on the open item", [this] { click(120, 130, 100), click(121, 130, 700); }},
      {"a grayed item, then outside",
       [this] {
         // "E&xit" on client rows 26-43 (screen 168-185).
         click(120, 130, 100), click(120, 175, 200), click(250, 250, 300);
       }},
      {"a separator, then Esc",
       [this] {
         // The separator is on screen rows 160-167. A click there chooses nothing and leaves the
         // popup open, so Esc is needed to end the tracking.
         click(120, 130, 100), click(120, 163, 200);
         fake->key(Kind::key_down, VK_ESCAPE);
       }},
      {"dragged from the bar and released outside",
       [this] {
         // One press held all the way: the release outside is what ends it, with no second click.
         fake->mouse(Kind::mouse_down, 120, 130, 1, 100);
         fake->mouse(Kind::mouse_move, 250, 250, 1, 150);
         fake->mouse(Kind::mouse_up, 250, 250, 1, 200);
       }},
  };
  for (const Case& c : cases) {
    recorder().clear();
    c.input();
    run();
    EXPECT_EQ(told(), (Strings{"init " + std::to_string(file) + " 0 0"})) << c.what;
    EXPECT_EQ(FindWindow("#32768", nullptr), 0u) << c.what;
    EXPECT_EQ(GetCapture(), 0u) << c.what;
    // Nothing of the input is left over for the window.
    EXPECT_EQ(drain(), 0) << c.what;
  }
}

// The first click opens the popup. The second press, 200 later and two pixels away, closes it and
// reaches the window as a double click, which must not open the popup again.
TEST_F(MenuTracking, ADoubleClickOnABarItemIsTheWindowsToAnswerAndTheMenuStaysClosed) {
  recorder().hook = [this](HWND hwnd, UINT message, WPARAM wp, LPARAM lp, LRESULT*) {
    if (hwnd == h && message == WM_NCLBUTTONDBLCLK)
      told_double.push_back(std::to_string(wp) + " " +
                            std::to_string(static_cast<int16_t>(LOWORD(lp))));
    return false;
  };
  click(120, 130, 100);
  click(122, 131, 300);
  run();
  // The double click must carry the hit code of the bar and the x of the second press, 122, not of
  // the first.
  EXPECT_EQ(told_double, (Strings{std::to_string(HTMENU) + " 122"}));
  EXPECT_EQ(told(), (Strings{"init " + std::to_string(file) + " 0 0"})) << "not opened again";
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
}

// Each case has two quick presses that differ in item or place, so no double click may reach the
// window.
TEST_F(MenuTracking, OnlyTwoPressesCloseInTimeAndPlaceMakeADoubleClick) {
  // Fetched before any input so that its handle is known for the expected text. The system menu's
  // popup has position 0 and the flag 1.
  HMENU sys = GetSystemMenu(h, FALSE);
  const std::string init_file = "init " + std::to_string(file) + " 0 0";
  const std::string init_tools = "init " + std::to_string(tools) + " 2 0";
  const std::string init_sys = "init " + std::to_string(sys) + " 0 1";
  struct Case {
    const char* what;
    std::function<void()> input;
    Strings told;
  };
  const Case cases[] = {
      {"a move onto another item, then a quick click on it",
       [this] {
         // The move already switches to the popup of "&Tools"; the press that follows closes it.
         // It comes 100 after the first press, but on another item.
         click(120, 130, 100);
         fake->mouse(Kind::mouse_move, 200, 130, 0, 150);
         click(200, 130, 200);
       },
       {init_file, init_tools}},
      {"a move onto the system box, then a quick click on it",
       [this] {
         // A double click on the system box would close the window, so a wrong count here would
         // show in the IsWindow check too.
         click(120, 130, 100);
         fake->mouse(Kind::mouse_move, 110, 110, 0, 150);
         click(110, 110, 200);
       },
       {init_file, init_sys}},
      {"two quick presses on the item, far apart",
       [this] { click(110, 130, 100), click(140, 130, 300); },
       {init_file}},
  };
  recorder().hook = [this](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
    if (hwnd == h && message == WM_NCLBUTTONDBLCLK) told_double.push_back("double");
    return false;
  };
  for (const Case& c : cases) {
    recorder().clear();
    c.input();
    run();
    EXPECT_EQ(told(), c.told) << c.what;
    // The list is not cleared between cases, so one double click would fail the later cases as
    // well.
    EXPECT_EQ(told_double, Strings{}) << c.what;
    EXPECT_TRUE(IsWindow(h)) << c.what;
    EXPECT_EQ(FindWindow("#32768", nullptr), 0u) << c.what;
    EXPECT_EQ(drain(), 0) << c.what;
  }
}

// Tries a double click on the box and Alt+F4 against a Close item that is grayed, deleted or left
// alone. Neither way may get past the state of that item.
TEST_F(MenuTracking, TheSystemBoxAndAltF4CloseOnlyWithAnEnabledCloseItem) {
  enum class Close { kept, grayed, deleted };
  // `kept` comes last because it destroys the window that the other rounds need.
  for (Close close : {Close::grayed, Close::deleted, Close::kept}) {
    // Asked for again each round, since the revert at the end of a round destroys the changed menu
    // and its handle with it.
    HMENU sys = GetSystemMenu(h, FALSE);
    if (close == Close::grayed) EnableMenuItem(sys, SC_CLOSE, MF_GRAYED);
    if (close == Close::deleted) DeleteMenu(sys, SC_CLOSE, MF_BYCOMMAND);
    for (bool alt_f4 : {false, true}) {
      recorder().clear();
      if (alt_f4) {
        SendMessage(h, WM_SYSKEYDOWN, VK_F4, MAKELPARAM(1, KF_ALTDOWN));
      } else {
        // Two presses 200 apart and one pixel from each other, which count as a double click on
        // the box.
        click(110, 110, 100);
        click(111, 110, 300);
      }
      run();
      bool closed = close == Close::kept;
      EXPECT_EQ(IsWindow(h), !closed) << static_cast<int>(close) << " " << alt_f4;
      EXPECT_EQ(recorder().seen({WM_CLOSE}), closed ? Strings{"W:WM_CLOSE"} : Strings{})
          << static_cast<int>(close) << " " << alt_f4;
      // The window is gone after the first way, so there is none left to try Alt+F4 on.
      if (closed) break;
    }
    GetSystemMenu(h, TRUE);
  }
}

// In each case the mouse goes 30 right and 20 down from the chosen item. Moving shifts the whole
// rectangle by that, from (100, 100) to (130, 120); sizing takes only the right edge, from 400 to
// 430; Esc puts the old rectangle back.
TEST_F(MenuTracking, MoveAndSizeFromTheSystemMenuFollowTheMouseUntilAClick) {
  // System menu items of 18 rows at (104, 122): "&Move" on screen rows
  // 141-158, "&Size" on 159-176.
  struct Case {
    const char* what;
    int item_y;
    bool esc;
    RECT after;
  };
  const Case cases[] = {
      {"moved", 150, false, {130, 120, 430, 320}},
      {"sized by the edge the mouse heads for", 165, false, {100, 100, 430, 300}},
      {"moved, then Esc", 150, true, {100, 100, 400, 300}},
  };
  for (const Case& c : cases) {
    // Puts the window back to its starting rectangle, as the clicks and the expected numbers are
    // measured from there.
    SetWindowPos(h, 0, 100, 100, 300, 200, SWP_NOZORDER);
    drain();
    click(110, 110, 100);
    click(120, c.item_y, 200);
    fake->mouse(Kind::mouse_move, 150, c.item_y + 20, 0, 300);
    if (c.esc) {
      fake->key(Kind::key_down, VK_ESCAPE);
    } else {
      click(150, c.item_y + 20, 400);
    }
    fake->mouse(Kind::mouse_move, 200, 250, 0, 500);  // after the end: not followed
    run();
    RECT r;
    GetWindowRect(h, &r);
    // RECT has no comparison of its own, so the four sides are compared as arrays, which also
    // print when they differ.
    EXPECT_EQ((std::array<int, 4>{r.left, r.top, r.right, r.bottom}),
              (std::array<int, 4>{c.after.left, c.after.top, c.after.right, c.after.bottom}))
        << c.what;
    EXPECT_EQ(GetCapture(), 0u) << c.what;
  }
}

TEST_F(MenuTracking, MovingAlongTheBarSwitchesPopupsAndIntoACascade) {
  // "&Tools" opens at (178, 141), 62 x 38 (16 + 28 for "More" + 16 by two rows of 18, and
  // the border); "More" is its second item (client rows 18-35, screen
  // 160-177): its cascade opens over the popup's right border at (239, 159),
  // "Deep" on screen rows 160-177.
  std::array<int, 4> tools_at{};
  // Measures the popup of "&Tools" while it is open, as it is gone once run() returns. When the
  // message for "More" comes, the cascade has no window yet, so the one that FindWindow finds is
  // the popup of "&Tools".
  recorder().hook = [&](HWND hwnd, UINT message, WPARAM wp, LPARAM, LRESULT*) {
    RECT r{};
    if (hwnd == h && message == WM_INITMENUPOPUP && wp == more) {
      GetWindowRect(FindWindow("#32768", nullptr), &r);
      tools_at = {r.left, r.top, r.right, r.bottom};
    }
    return false;
  };
  // The button stays down along the bar and is let go on "&Tools". That release leaves the popup
  // open, and the later move onto "More" opens the cascade without a press.
  fake->mouse(Kind::mouse_down, 120, 130, 1, 100);
  fake->mouse(Kind::mouse_move, 160, 130, 1, 150);  // "&Go": no popup
  fake->mouse(Kind::mouse_move, 200, 130, 1, 200);  // "&Tools"
  fake->mouse(Kind::mouse_up, 200, 130, 1, 250);
  fake->mouse(Kind::mouse_move, 200, 170, 0, 300);  // "More"
  click(260, 168, 400);                             // "Deep"
  run();
  EXPECT_EQ(told(), (Strings{"init " + std::to_string(file) + " 0 0",
                             "init " + std::to_string(tools) + " 2 0",
                             "init " + std::to_string(more) + " 1 0", "command 311"}));
  EXPECT_EQ(tools_at, (std::array<int, 4>{178, 141, 240, 179})) << "below \"&Tools\"";
  // A bar item without a popup is a command.
  recorder().clear();
  click(160, 130, 1000);
  run();
  EXPECT_EQ(told(), (Strings{"command 200"}));
}

// The window's own handler pulls the menu away in the middle of the tracking, at the message sent
// as the popup opens. The tracking must notice and stop, with no popup window, capture or command
// left behind.
TEST_F(MenuTracking, AWindowThatDestroysItsMenuOrItselfAsThePopupOpensEndsTheTracking) {
  enum class Gone { its_popup, its_bar, itself };
  // `itself` comes last, since no window is left after it.
  for (Gone gone : {Gone::its_popup, Gone::its_bar, Gone::itself}) {
    // A bar of its own each time: "&File" at x 104-147 again.
    HMENU own = CreateMenu(), popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING, 101, "&Open");
    AppendMenu(own, MF_POPUP, popup, "&File");
    SetMenu(h, own);
    drain();
    recorder().clear();
    recorder().hook = [&](HWND hwnd, UINT message, WPARAM wp, LPARAM, LRESULT*) {
      if (hwnd == h && message == WM_INITMENUPOPUP) {
        if (gone == Gone::itself) DestroyWindow(h);
        if (gone == Gone::its_bar) DestroyMenu(GetMenu(h));
        // wParam is the popup about to open, so this destroys only that and leaves the bar with an
        // item that opens nothing.
        if (gone == Gone::its_popup) DestroyMenu(static_cast<HMENU>(wp));
      }
      return false;
    };
    click(120, 130, 100);
    // Falls where "&Open" would have been had the popup opened, so a tracking still alive would
    // send command 101.
    click(120, 150, 200);
    run();
    const int n = static_cast<int>(gone);
    EXPECT_EQ(FindWindow("#32768", nullptr), 0u) << n;
    EXPECT_EQ(GetCapture(), 0u) << n;
    EXPECT_EQ(IsWindow(h), gone != Gone::itself) << n;
    EXPECT_EQ(recorder().seen({WM_COMMAND}), Strings{}) << n;
    // True in all three rounds: the popup is destroyed by itself, with its bar, or with the window
    // that owns the bar.
    EXPECT_EQ(GetMenuItemCount(popup), -1) << n;
    if (gone == Gone::its_bar) {
      EXPECT_EQ(GetMenu(h), 0u);
      EXPECT_EQ(GetMenuState(own, 0, MF_BYPOSITION), 0xFFFFFFFFu);
    }
    if (gone == Gone::itself) {
      EXPECT_EQ(GetMenuItemCount(own), -1) << "gone with the window";
    }
  }
}

TEST_F(MenuTracking, APopupThatWouldLeaveTheScreenOpensInsideIt) {
  // Below "&File" of a window at the bottom right the popup would leave
  // the screen: it opens above the bar at (578, 397), 62 x 46, its "&Open"
  // on screen rows 398-415, and not over the item the mouse is on.
  HWND corner = make("R", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 590, 420, 50, 60);
  HMENU corner_bar = CreateMenu();
  AppendMenu(corner_bar, MF_POPUP, file, "&File");
  SetMenu(corner, corner_bar);
  drain();
  recorder().clear();
  click(600, 450, 100);
  click(600, 405, 200);
  run();
  EXPECT_EQ(told(corner), (Strings{"init " + std::to_string(file) + " 0 0", "command 101"}));
  RemoveMenu(corner_bar, 0, MF_BYPOSITION);  // the popup is the other bar's too
}

// Adds an item of the program's own to the system menu and chooses it: it must arrive as
// WM_SYSCOMMAND, not WM_COMMAND. Then checks the states that opening the popup sets.
TEST_F(MenuTracking, TheSystemBoxOpensTheSystemMenuWhoseItemsSendSystemCommands) {
  HMENU sys = GetSystemMenu(h, FALSE);
  AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
  AppendMenu(sys, MF_STRING, 30002, "&About...");
  // The popup opens below the box, its border on the caption's line, at
  // (104, 122); items of 18 rows and separators of 8: "&About..." on
  // client rows 150-167 (screen 273-290).
  click(110, 110, 100);
  // Above "&About..." are seven items and three separators, 7 * 18 + 3 * 8 = 150 rows. With the
  // popup at 122 and one row of border, it begins at 273.
  click(120, 280, 200);
  run();
  EXPECT_EQ(told(), (Strings{"init " + std::to_string(sys) + " 0 1", "syscommand 30002"}));
  // The states follow the window's: a normal window cannot be restored.
  EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND), 0u);
  // On a maximised window "Ma&ximize" is grey and Restore is not.
  ShowWindow(h, SW_SHOWMAXIMIZED);
  drain();
  RECT r;
  GetWindowRect(h, &r);
  recorder().clear();
  // Counted from the window's present rectangle, because maximising has moved the system box. The
  // click only opens the popup, which is enough to set the states again.
  click(r.left + 6, r.top + 6, 1000);
  run();
  EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND), 0u);
  // Opening the menu and setting its states must leave the window maximised.
  EXPECT_TRUE(IsZoomed(h));
}

}  // namespace
}  // namespace usertest
