// Menus: handles, items and their states, bars of windows, the system menu.
#include "support.h"
#include "win/kernel/trace.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;

class Menus : public UserTest {
 protected:
  std::string text(HMENU m, UINT item, UINT flags) {
    char buf[64];
    GetMenuString(m, item, buf, sizeof buf, flags);
    return buf;
  }
  // "text/id/state" of every item by position.
  Strings items(HMENU m) {
    Strings out;
    for (int i = 0; i < GetMenuItemCount(m); ++i)
      out.push_back(text(m, i, MF_BYPOSITION) + "/" + std::to_string(GetMenuItemID(m, i)) + "/" +
                    std::to_string(GetMenuState(m, i, MF_BYPOSITION)));
    return out;
  }
  size_t menu_count() {
    size_t n = 0;
    for (HMENU h = 0x8001; h <= 0x83FF; ++h) n += GetMenuItemCount(h) >= 0;
    return n;
  }
};

TEST_F(Menus, HandlesAreTheLowestFreeAndNeverAWindowsOrACommandsNumber) {
  HMENU a = CreateMenu(), b = CreatePopupMenu(), c = CreateMenu();
  EXPECT_EQ(a, 0x8001u);
  EXPECT_EQ(b, 0x8002u);
  EXPECT_EQ(c, 0x8003u);
  EXPECT_TRUE(DestroyMenu(b));
  EXPECT_FALSE(DestroyMenu(b));
  EXPECT_EQ(CreateMenu(), 0x8002u);
  HWND h = make("W", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  EXPECT_EQ(GetMenuItemCount(h), -1) << "a window is no menu";
  EXPECT_EQ(GetMenuItemCount(0), -1);
  EXPECT_FALSE(AppendMenu(h, MF_STRING, 1, "x"));
}

TEST_F(Menus, ItemsByPositionAndByCommandSearchingPopups) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
  ASSERT_TRUE(AppendMenu(recent, MF_STRING | MF_CHECKED, 301, "One"));
  ASSERT_TRUE(AppendMenu(file, MF_STRING, 101, "&Open"));
  ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(file, MF_POPUP, recent, "&Recent"));
  ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 102, "E&xit"));
  ASSERT_TRUE(AppendMenu(bar, MF_POPUP, file, "&File"));
  ASSERT_TRUE(AppendMenu(bar, MF_BITMAP, 200, menu_bitmap_item(0xC401)));
  ASSERT_TRUE(AppendMenu(bar, MF_STRING | MF_DISABLED, 201, "&Help"));

  EXPECT_EQ(items(bar), (Strings{"&File/4294967295/1040", "/200/4", "&Help/201/2"}))
      << "a popup's state holds its item count in the high byte";
  EXPECT_EQ(items(file),
            (Strings{"&Open/101/0", "/0/2048", "&Recent/4294967295/272", "E&xit/102/1"}));
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetSubMenu(file, 2), recent);
  EXPECT_EQ(GetSubMenu(bar, 1), 0u);
  EXPECT_EQ(GetSubMenu(bar, 3), 0u);
  EXPECT_EQ(GetSubMenu(bar, -1), 0u);
  EXPECT_EQ(GetMenuItemID(bar, 3), 0xFFFFFFFFu);

  // By command, the search goes into popups, two levels down.
  EXPECT_EQ(GetMenuState(bar, 301, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(text(bar, 102, MF_BYCOMMAND), "E&xit");
  EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuState(bar, 5, MF_BYPOSITION), 0xFFFFFFFFu);
  EXPECT_EQ(text(bar, 200, MF_BYCOMMAND), "") << "a bitmap item has no text";

  // EnableMenuItem answers the former state, -1 for no item.
  EXPECT_EQ(EnableMenuItem(bar, 102, MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(bar, 102, MF_DISABLED), 0);
  EXPECT_EQ(EnableMenuItem(bar, 2, MF_BYPOSITION | MF_GRAYED), static_cast<int>(MF_DISABLED));
  EXPECT_EQ(GetMenuState(bar, 201, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 999, MF_GRAYED), -1);
  EXPECT_EQ(GetMenuState(file, 102, MF_BYCOMMAND), MF_DISABLED);
  EXPECT_EQ(GetMenuState(recent, 301, MF_BYCOMMAND), MF_CHECKED) << "checks are not touched";

  // Strings are cut to the buffer; a null buffer answers the length.
  char small[4] = "zzz";
  EXPECT_EQ(GetMenuString(bar, 101, small, 4, MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, "&Op");
  EXPECT_EQ(GetMenuString(bar, 101, nullptr, 0, MF_BYCOMMAND), 5);
  EXPECT_EQ(GetMenuString(bar, 999, small, 4, MF_BYCOMMAND), 0);
  EXPECT_STREQ(small, "");

  // A popup cannot go into itself or a menu it holds.
  EXPECT_FALSE(AppendMenu(recent, MF_POPUP, file, "loop"));
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, file, "self"));
  EXPECT_FALSE(AppendMenu(file, MF_POPUP, 0x8100, "none"));
  EXPECT_EQ(GetMenuItemCount(recent), 1);
}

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
  EXPECT_TRUE(ModifyMenu(bar, 0, MF_BYPOSITION | MF_POPUP, a, "A!"));
  EXPECT_EQ(GetMenuItemCount(a), 1) << "kept: the item still opens it";
  EXPECT_TRUE(ModifyMenu(bar, 11, MF_BYCOMMAND | MF_GRAYED, 12, "A2"));
  EXPECT_EQ(items(a), (Strings{"A2/12/1"}));
  EXPECT_TRUE(ModifyMenu(bar, 0, MF_BYPOSITION, 1, "plain"));
  EXPECT_EQ(GetMenuItemCount(a), -1);
  EXPECT_FALSE(ModifyMenu(bar, 9, MF_BYPOSITION, 1, "x"));

  // RemoveMenu keeps the popup, DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(bar, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(b), 0);
  EXPECT_TRUE(DeleteMenu(bar, 1, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(c), -1);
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
  EXPECT_EQ(menu_count(), 1u) << "only b, removed before";
}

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
  EXPECT_EQ(after.bottom, before.bottom - 19) << "the bar and its line";
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(win_rect.bottom - win_rect.top, 150) << "the window keeps its size";
  Strings seen = recorder().seen({WM_NCCALCSIZE, WM_SIZE});
  EXPECT_EQ(seen, (Strings{"W:WM_NCCALCSIZE", "W:WM_SIZE"}));
  // The same rectangles as a window made with a menu.
  HWND made =
      CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, 0, CreateMenu(), 0, nullptr);
  RECT made_client;
  GetClientRect(made, &made_client);
  EXPECT_EQ(made_client.bottom, after.bottom);

  EXPECT_FALSE(SetMenu(h, 0x8200)) << "no such menu";
  EXPECT_EQ(GetMenu(h), bar);
  EXPECT_TRUE(SetMenu(h, 0));
  GetClientRect(h, &after);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(GetMenuItemCount(bar), 1) << "the former bar is the program's again";
  HWND child = make("C", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, h);
  EXPECT_FALSE(SetMenu(child, bar));
  EXPECT_EQ(GetMenu(child), 0u);

  // A bar destroyed under the window leaves an empty bar: the number made
  // next is no bar of the window's.
  SetMenu(h, bar);
  DestroyMenu(bar);
  EXPECT_EQ(GetMenu(h), 0u);
  EXPECT_EQ(CreateMenu(), bar);
  EXPECT_EQ(GetMenu(h), 0u);
  GetClientRect(h, &after);
  EXPECT_EQ(after.bottom, before.bottom - 19) << "the bar's rows stay until SetMenu";
  SetMenu(h, bar);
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
  const Strings items_31 = {"&Restore/61728/0",  "&Move/61456/0",     "&Size/61440/0",
                            "Mi&nimize/61472/0", "Ma&ximize/61488/0", "/0/2048",
                            "&Close/61536/0"};
  EXPECT_EQ(items(sys), items_31);
  DeleteMenu(sys, SC_CLOSE, MF_BYCOMMAND);
  AppendMenu(sys, MF_STRING, 30002, "&About...");
  EXPECT_EQ(GetSystemMenu(h, FALSE), sys);
  EXPECT_EQ(GetMenuItemCount(sys), 7);
  HMENU fresh = GetSystemMenu(h, TRUE);
  EXPECT_EQ(items(fresh), items_31);
  EXPECT_EQ(GetSystemMenu(h, FALSE), fresh);
  EXPECT_EQ(GetSystemMenu(0, FALSE), 0u);
  // A destroyed system menu is made again on the next call.
  DestroyMenu(fresh);
  HMENU again = GetSystemMenu(h, FALSE);
  EXPECT_EQ(GetMenuItemCount(again), 7);
}

// Tracking, without the drawing side: items are laid out in the system
// font's average measures (7 pixels a character, margins of 8).
class MenuTracking : public Menus {
 protected:
  using Kind = host::Event::Kind;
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
  void click(int x, int y, DWORD at) {
    fake->mouse(Kind::mouse_down, x, y, 1, at);
    fake->mouse(Kind::mouse_up, x, y, 1, at + 10);
  }
  // The commands and popups the window was told of, in order.
  Strings told(HWND window = 0) {
    Strings out;
    for (const Rec& r : recorder().log) {
      if (r.hwnd != (window ? window : h)) continue;
      if (r.message == WM_INITMENUPOPUP)
        out.push_back("init " + std::to_string(r.wp) + " " + std::to_string(LOWORD(r.lp)) + " " +
                      std::to_string(HIWORD(r.lp)));
      if (r.message == WM_COMMAND) out.push_back("command " + std::to_string(r.wp));
      if (r.message == WM_SYSCOMMAND && (r.wp & 0xFFF0) != SC_MOUSEMENU)
        out.push_back("syscommand " + std::to_string(r.wp));
    }
    return out;
  }
  HWND h = 0;
  HMENU bar = 0, file = 0, tools = 0, more = 0;
  Strings told_double;
};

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
  EXPECT_NE(trace_text.find("menu: popup " + std::to_string(file) + "\n"), std::string::npos)
      << trace_text;
  EXPECT_NE(trace_text.find("menu: command 101\n"), std::string::npos) << trace_text;
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) & MF_HILITE, 0u) << "the bar item is lit no more";
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u) << "the popup is gone";
  EXPECT_EQ(GetCapture(), 0u);
}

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
         click(120, 130, 100), click(120, 163, 200);
         fake->key(Kind::key_down, VK_ESCAPE);
       }},
      {"dragged from the bar and released outside",
       [this] {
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
  EXPECT_EQ(told_double, (Strings{std::to_string(HTMENU) + " 122"}));
  EXPECT_EQ(told(), (Strings{"init " + std::to_string(file) + " 0 0"})) << "not opened again";
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
}

TEST_F(MenuTracking, MovingAlongTheBarSwitchesPopupsAndIntoACascade) {
  // "&Tools" opens at (178, 141), 62 x 46 (16 + 28 for "More" + 16, and
  // the border); "More" is its second item (client rows 18-35, screen
  // 160-177): its cascade opens over the popup's right border at (239, 159),
  // "Deep" on screen rows 160-177.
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
  // A bar item without a popup is a command.
  recorder().clear();
  click(160, 130, 1000);
  run();
  EXPECT_EQ(told(), (Strings{"command 200"}));
}

TEST_F(MenuTracking, AWindowThatDestroysItsMenuOrItselfAsThePopupOpensEndsTheTracking) {
  for (bool whole_window : {false, true}) {
    recorder().hook = [&](HWND hwnd, UINT message, WPARAM wp, LPARAM, LRESULT*) {
      if (hwnd == h && message == WM_INITMENUPOPUP) {
        if (whole_window) {
          DestroyWindow(h);
        } else {
          DestroyMenu(static_cast<HMENU>(wp));
        }
      }
      return false;
    };
    click(120, 130, 100);
    click(120, 150, 200);
    run();
    EXPECT_EQ(FindWindow("#32768", nullptr), 0u) << whole_window;
    EXPECT_EQ(GetCapture(), 0u) << whole_window;
    EXPECT_EQ(IsWindow(h), !whole_window);
    EXPECT_EQ(recorder().seen({WM_COMMAND}), Strings{}) << whole_window;
  }
  EXPECT_EQ(GetMenuItemCount(bar), -1) << "gone with the window";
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

TEST_F(MenuTracking, TheSystemBoxOpensTheSystemMenuWhoseItemsSendSystemCommands) {
  HMENU sys = GetSystemMenu(h, FALSE);
  AppendMenu(sys, MF_SEPARATOR, 0, nullptr);
  AppendMenu(sys, MF_STRING, 30002, "&About...");
  // The popup opens below the box, its border on the caption's line, at
  // (104, 122); items of 18 rows and separators of 8: "&About..." on
  // client rows 124-141 (screen 247-264).
  click(110, 110, 100);
  click(120, 250, 200);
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
  click(r.left + 6, r.top + 6, 1000);
  run();
  EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND), 0u);
  EXPECT_TRUE(IsZoomed(h));
}

}  // namespace
}  // namespace usertest
