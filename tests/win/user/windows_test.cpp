// Window classes, creation and destruction, placement and the window tree.
#include <algorithm>
#include <cstring>

#include "support.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;

// Exercises the window layer against exact expectations: message order, handles, geometry, tree
// links and stored words. Tests create windows, act on them and compare the recorder's log, whose
// entries read "title:message", with a fixed list. A hook in the recorder sees messages first;
// returning true answers with the value in the result pointer, returning false lets normal
// handling go on. Tests clear the log just before the step under study, because some index into it
// or expect it to hold nothing else. Posted work such as painting appears only after a drain.
bool same(const RECT& a, const RECT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Windows : public UserTest {};

TEST_F(Windows, VisibleTopLevelWindowIsCreatedShownActivatedAndPainted) {
  HWND a = make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200);
  ASSERT_NE(a, 0u);
  // These arrive before the create call returns, without the queue being pumped. The size comes
  // before the move, and activation comes before focus.
  EXPECT_EQ(
      recorder().seen(),
      (Strings{"A:WM_GETMINMAXINFO", "A:WM_NCCREATE", "A:WM_NCCALCSIZE", "A:WM_CREATE", "A:WM_SIZE",
               "A:WM_MOVE", "A:WM_SHOWWINDOW", "A:WM_QUERYNEWPALETTE", "A:WM_ACTIVATEAPP",
               "A:WM_NCACTIVATE", "A:WM_ACTIVATE", "A:WM_SETFOCUS", "A:WM_NCPAINT"}));
  recorder().clear();
  drain();
  // Painting is queued work, so it shows up only after drain. The background erase is logged after
  // WM_PAINT, as part of handling it.
  EXPECT_EQ(recorder().seen(), (Strings{"A:WM_PAINT", "A:WM_ERASEBKGND"}));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
}

TEST_F(Windows, CreationDataAndFirstSizeReachTheProcedure) {
  HWND parent = make("P", WS_OVERLAPPED | WS_CAPTION, 0, 0, 400, 300);
  int data = 42;
  std::vector<std::pair<UINT, int>> params;
  // Returning false keeps the hook a pure observer, so creation goes on as usual while the
  // parameters are collected.
  recorder().hook = [&](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    if (m == WM_NCCREATE || m == WM_CREATE) {
      auto* cs = lparam_ptr<CREATESTRUCT>(lp);
      // Packs two facts into one number: the caller's data and the width, here 42 + 30 * 1000 =
      // 30042. A pointer that cannot be resolved gives -1, which matches no expected value.
      params.emplace_back(m, cs ? *static_cast<int*>(cs->lpCreateParams) + cs->cx * 1000 : -1);
    }
    return false;
  };
  recorder().clear();
  HWND child = CreateWindow("Rec", "kid", WS_CHILD, 10, 20, 30, 40, parent, static_cast<HMENU>(77),
                            0, &data);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(params, (std::vector<std::pair<UINT, int>>{{WM_NCCREATE, 30042}, {WM_CREATE, 30042}}));
  // The indexes rely on the log having been cleared after the parent was made. The child logs
  // WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE as 0 to 2, so the size is 3 and the move is 4. A
  // thick frame would add a WM_GETMINMAXINFO in front and shift them.
  const Rec& size = recorder().log[3];
  const Rec& move = recorder().log[4];
  EXPECT_EQ(size.message, WM_SIZE);
  EXPECT_EQ(size.lp, MAKELPARAM(30, 40));
  EXPECT_EQ(move.message, WM_MOVE);
  EXPECT_EQ(move.lp, MAKELPARAM(10, 20));
  EXPECT_EQ(GetParent(child), parent);
  // For a child the menu argument of the create call carries its id, so the 77 comes back as
  // GWW_ID.
  EXPECT_EQ(GetWindowWord(child, GWW_ID), 77);
  char text[8];
  EXPECT_EQ(GetWindowText(child, text, sizeof text), 3);
  EXPECT_STREQ(text, "kid");
}

TEST_F(Windows, DestroyHidesThenDestroysOwnedPopupsThenChildrenTopDownAndFreesBottomUp) {
  HWND a = make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  HWND b = make("B", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, a);
  HWND c = make("C", WS_POPUP | WS_CAPTION, 400, 300, 100, 100, a);
  make("G", WS_CHILD, 1, 1, 5, 5, b);
  // Shows C without activating it, so A is still the active window when it is destroyed, while the
  // focus sits in its child B.
  ShowWindow(c, SW_SHOWNA);
  SetFocus(b);
  drain();
  ASSERT_EQ(GetActiveWindow(), a);
  recorder().clear();
  EXPECT_TRUE(DestroyWindow(a));
  // Activation and focus leave first, while every window still exists. Then the owned popup C goes
  // completely, before A hears of its own end. Within A's tree WM_DESTROY runs from parent to
  // child (A, B, G) and WM_NCDESTROY runs back up (G, B, A), so a parent can still reach its
  // children in WM_DESTROY.
  EXPECT_EQ(
      recorder().seen(),
      (Strings{"A:WM_NCACTIVATE", "A:WM_ACTIVATE", "C:WM_ACTIVATEAPP", "A:WM_ACTIVATEAPP",
               "B:WM_KILLFOCUS", "C:WM_DESTROY", "C:WM_NCDESTROY", "A:WM_DESTROY", "B:WM_DESTROY",
               "G:WM_DESTROY", "G:WM_NCDESTROY", "B:WM_NCDESTROY", "A:WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(a) || IsWindow(b) || IsWindow(c));
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(GetTopWindow(0), 0u);
}

TEST_F(Windows, RefusedCreationLeavesNoWindow) {
  for (UINT refuse : {WM_NCCREATE, WM_CREATE}) {
    // The two messages refuse in different ways: WM_NCCREATE by returning 0, WM_CREATE by
    // returning -1. Returning true makes that value the final answer.
    recorder().hook = [refuse](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m != refuse) return false;
      *r = refuse == WM_CREATE ? -1 : 0;
      return true;
    };
    recorder().clear();
    EXPECT_EQ(CreateWindow("Rec", "x", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), 0u);
    // How far creation came decides the cleanup. Refused at WM_NCCREATE, the window gets only
    // WM_NCDESTROY; refused at WM_CREATE, it gets WM_DESTROY as well. The title is "?" for these
    // windows, which are made without the make helper.
    Strings want = refuse == WM_CREATE ? Strings{"?:WM_NCCREATE", "?:WM_NCCALCSIZE", "?:WM_CREATE",
                                                 "?:WM_DESTROY", "?:WM_NCDESTROY"}
                                       : Strings{"?:WM_NCCREATE", "?:WM_NCDESTROY"};
    EXPECT_EQ(recorder().seen(), want);
    EXPECT_EQ(GetTopWindow(0), 0u);
  }
  EXPECT_TRUE(UnregisterClass("Rec", 0));  // no window of the class is left
}

TEST_F(Windows, MessagesPostedToADestroyedWindowAndItsChildrenAreThrownAway) {
  HWND a = make("A", WS_POPUP, 0, 0, 100, 100);
  HWND ac = make("AC", WS_CHILD, 0, 0, 10, 10, a);
  make("ACC", WS_CHILD, 0, 0, 5, 5, ac);
  HWND b = make("B", WS_POPUP, 200, 0, 100, 100);
  drain();
  // Also what the windows post to themselves while they go.
  recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT*) {
    // Each dying window posts to itself in both stages, so the purge of the queue has to cover
    // messages added during the destruction, not just those waiting before it.
    if (m == WM_DESTROY || m == WM_NCDESTROY) PostMessage(hwnd, WM_USER + 9, m, 0);
    return false;
  };
  // The doomed messages are mixed with ones that must survive, so the check also covers the order
  // of what is left.
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(ac, WM_USER + 2, 0, 0);
  PostMessage(b, WM_USER + 3, 0, 0);
  PostMessage(0, WM_USER + 4, 0, 0);
  PostMessage(a, WM_USER + 5, 0, 0);
  DestroyWindow(a);
  recorder().hook = nullptr;
  std::vector<std::pair<HWND, UINT>> left;
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) left.emplace_back(msg.hwnd, msg.message);
  // Only the message to the unrelated window b and the one posted to no window remain, in posting
  // order. Those for a, its child and the self-posted ones are gone.
  EXPECT_EQ(left, (std::vector<std::pair<HWND, UINT>>{{b, WM_USER + 3}, {0u, WM_USER + 4}}));
}

TEST_F(Windows, AChildMadeWhileItsParentIsDestroyedGoesWithIt) {
  struct Case {
    UINT stage;  // the parent's message that makes the child
    Strings order;
  };
  // A child made in WM_DESTROY is still found by the normal walk and goes before the parent's
  // WM_NCDESTROY. One made in WM_NCDESTROY comes after that walk, so it has to be collected once
  // the parent's last message has been handled.
  const Case cases[] = {
      {WM_DESTROY, {"P:WM_DESTROY", "L:WM_DESTROY", "L:WM_NCDESTROY", "P:WM_NCDESTROY"}},
      {WM_NCDESTROY, {"P:WM_DESTROY", "P:WM_NCDESTROY", "L:WM_DESTROY", "L:WM_NCDESTROY"}},
  };
  for (const Case& c : cases) {
    HWND p = make("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    drain();
    HWND late = 0;
    // The test on late makes one child per case, and the test on hwnd keeps the child's own
    // messages from triggering another.
    recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT*) {
      if (hwnd == p && m == c.stage && !late)
        late = make("L", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 10, 10, 50, 50, p);
      return false;
    };
    recorder().clear();
    DestroyWindow(p);
    recorder().hook = nullptr;
    ASSERT_NE(late, 0u);
    EXPECT_FALSE(IsWindow(late));
    EXPECT_EQ(recorder().seen({WM_DESTROY, WM_NCDESTROY}), c.order);
    Strings all = recorder().seen();
    auto last = std::find(all.begin(), all.end(), "P:WM_NCDESTROY");
    // Counting starts at the parent's WM_NCDESTROY itself, so 1 means that it was the last. If it
    // never arrived, the search ends at the end of the list and the count of 0 fails too.
    EXPECT_EQ(std::count_if(last, all.end(), [](const std::string& m) { return m[0] == 'P'; }), 1)
        << "nothing reaches the parent after its WM_NCDESTROY";
    EXPECT_EQ(GetFocus(), 0u);
    // The layer goes on as before.
    HWND q = make("Q", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    drain();
    // A new window still becomes active normally, so no active or focus state of the dead tree was
    // left behind.
    EXPECT_EQ(GetActiveWindow(), q);
    DestroyWindow(q);
  }
}

TEST_F(Windows, HandlesStayBelow0x10000AndGoStaleWhenDestroyed) {
  std::vector<HWND> seen;
  // Each window is destroyed before the next is made, so 2000 rounds use handles over and over
  // while staying within 16 bits and off the broadcast value.
  for (int i = 0; i < 2000; ++i) {
    HWND h = CreateWindow("Plain", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_LT(h, 0x10000u);
    ASSERT_NE(h, HWND_BROADCAST);
    if (i < 3) seen.push_back(h);
    DestroyWindow(h);
    EXPECT_FALSE(IsWindow(h));
  }
  // A slot's number does not come back soon after its window died.
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  EXPECT_FALSE(IsWindow(0x1234));
  // A stale handle is harmless to use: a send yields 0 and a post reports failure.
  EXPECT_EQ(SendMessage(seen[0], WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(seen[0], WM_USER, 0, 0));
}

TEST_F(Windows, ClassesAreFoundWithoutRegardToCaseAndKeepTheirWords) {
  WNDCLASS wc;
  wc.lpfnWndProc = recording_proc;
  wc.lpszClassName = "pgnmainclass";
  wc.cbClsExtra = 4;
  wc.hbrBackground = COLOR_APPWORKSPACE + 1;
  ATOM atom = RegisterClass(&wc);
  ASSERT_NE(atom, 0);
  wc.lpszClassName = "PGNMainClass";
  EXPECT_EQ(RegisterClass(&wc), 0) << "a second registration fails";
  WNDCLASS info;
  EXPECT_TRUE(GetClassInfo(0, "PgnMainClass", &info));
  // The class keeps the spelling of its first registration, whatever case the lookup uses.
  EXPECT_STREQ(info.lpszClassName, "pgnmainclass");
  EXPECT_FALSE(GetClassInfo(0, "Nope", &info));

  // An atom takes the place of the class name when it is passed as a pointer whose value is just
  // the small number.
  HWND h = CreateWindow(reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(atom)), "T", WS_POPUP, 0, 0,
                        10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(h, 0u);
  char name[6];
  // The buffer size includes the terminator, so 6 bytes hold 5 characters and the count returned
  // leaves the terminator out.
  EXPECT_EQ(GetClassName(h, name, sizeof name), 5);
  EXPECT_STREQ(name, "pgnma");
  EXPECT_EQ(GetClassWord(h, GCW_HBRBACKGROUND), 13);
  EXPECT_EQ(SetClassWord(h, 2, 0xBEEF), 0);
  EXPECT_EQ(GetClassWord(h, 2), 0xBEEF);
  // The long covers class bytes 0 to 3 with the low word first. Bytes 0 and 1 are still 0 and
  // bytes 2 and 3 hold 0xBEEF, which gives 0xBEEF0000.
  EXPECT_EQ(GetClassLong(h, 0), static_cast<LONG>(0xBEEF0000));
  EXPECT_EQ(GetClassWord(h, 3), 0) << "beyond the class bytes";
  EXPECT_EQ(FindWindow("PGNMAINCLASS", nullptr), h);
  // Window titles are matched without regard to case as well: "t" finds the window titled "T".
  EXPECT_EQ(FindWindow(nullptr, "t"), h);
  EXPECT_EQ(FindWindow("Rec", nullptr), 0u);
  EXPECT_FALSE(UnregisterClass("PGNMainClass", 0)) << "a window of it exists";
  DestroyWindow(h);
  EXPECT_TRUE(UnregisterClass("PGNMainClass", 0));
  EXPECT_EQ(CreateWindow("PGNMainClass", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr), 0u);
}

// Answers WM_USER itself and passes the rest on to the recording procedure, so a window subclassed
// with it still logs its other messages.
LRESULT wrapping_proc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) return 7;
  return CallWindowProc(recording_proc, hwnd, m, wp, lp);
}

TEST_F(Windows, WindowWordsLongsAndSubclassing) {
  HWND h = make("W", WS_POPUP, 0, 0, 10, 10);
  EXPECT_EQ(SetWindowWord(h, 0, 0x1234), 0);
  EXPECT_EQ(SetWindowLong(h, 4, static_cast<LONG>(0x89ABCDEF)), 0);
  EXPECT_EQ(GetWindowWord(h, 0), 0x1234);
  // Reads across two stored values: bytes 2 and 3 are untouched zeros, bytes 4 and 5 are the low
  // word 0xCDEF of the long at 4. With the low word first that makes 0xCDEF0000.
  EXPECT_EQ(GetWindowLong(h, 2), static_cast<LONG>(0xCDEF0000));
  EXPECT_EQ(GetWindowLong(h, 4), static_cast<LONG>(0x89ABCDEF));
  EXPECT_EQ(SetWindowLong(h, 6, 1), 0) << "a long at 6 passes the 8 bytes";
  // The refused write must change nothing, not even the two bytes that would have fitted, so the
  // high word of the earlier long is still there.
  EXPECT_EQ(GetWindowWord(h, 6), 0x89AB);
  EXPECT_EQ(GetWindowLong(h, -100), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)), WS_POPUP);

  LONG old = SetWindowLong(h, GWL_WNDPROC, wndproc_to_long(wrapping_proc));
  // Setting a procedure returns the one it replaces, in the form of a long that converts back to
  // the function.
  EXPECT_EQ(wndproc_from_long(old), recording_proc);
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 7);
  EXPECT_EQ(SetWindowLong(h, GWL_WNDPROC, 12345), 0) << "not a procedure";
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 7);
}

TEST_F(Windows, FrameModelPlacesTheClientArea) {
  struct Case {
    DWORD style, ex_style;
    BOOL menu;
    RECT want;  // AdjustWindowRect of (100, 100, 200, 150)
  };
  // Each case adds a frame around the same 100 by 50 client area. A plain border takes 1 on each
  // side, a thick or dialog frame 4. A caption adds 19 above that, as its 20 rows share one with
  // the frame: 100 - 4 - 19 = 77. A menu adds 19 more, giving 58.
  const Case cases[] = {
      {WS_POPUP, 0, FALSE, {100, 100, 200, 150}},
      {WS_POPUP | WS_BORDER, 0, FALSE, {99, 99, 201, 151}},
      {WS_OVERLAPPED, 0, FALSE, {99, 99, 201, 151}},
      {WS_OVERLAPPED | WS_CAPTION, 0, FALSE, {99, 80, 201, 151}},
      {WS_OVERLAPPEDWINDOW, 0, FALSE, {96, 77, 204, 154}},
      {WS_OVERLAPPEDWINDOW, 0, TRUE, {96, 58, 204, 154}},
      {WS_POPUP | WS_DLGFRAME, 0, FALSE, {96, 96, 204, 154}},
      {WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, FALSE, {96, 77, 204, 154}},
      {WS_CHILD | WS_BORDER, 0, FALSE, {99, 99, 201, 151}},
  };
  for (const Case& c : cases) {
    RECT r{100, 100, 200, 150};
    AdjustWindowRectEx(&r, c.style, c.menu, c.ex_style);
    EXPECT_TRUE(same(r, c.want)) << std::hex << c.style << ": " << std::dec << r.left << ","
                                 << r.top << "," << r.right << "," << r.bottom;
    // Works the sum backwards: a window made with the outer rectangle must get its client area at
    // (100, 100), sized 100 by 50. WS_CHILD is masked out because there is no parent here, so for
    // that case only the rectangle sum is checked.
    HWND h = CreateWindowEx(c.ex_style, "Plain", "", c.style & ~WS_CHILD, c.want.left, c.want.top,
                            c.want.right - c.want.left, c.want.bottom - c.want.top, 0,
                            c.menu ? CreateMenu() : 0, 0, nullptr);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    RECT client;
    GetClientRect(h, &client);
    if (!(c.style & WS_CHILD)) {
      EXPECT_EQ(origin.x, 100);
      EXPECT_EQ(origin.y, 100);
      EXPECT_EQ(client.right, 100);
      EXPECT_EQ(client.bottom, 50);
    }
    DestroyWindow(h);
  }
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 18);
  EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);
  EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 4);
  EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(SM_DEBUG), 0);
}

TEST_F(Windows, ChildCoordinatesFollowTheParentsClientArea) {
  HWND p = make("P", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 50, 60, 300, 200);
  HWND c = make("C", WS_CHILD | WS_BORDER | WS_VISIBLE, 10, 20, 100, 50, p);
  RECT r;
  GetWindowRect(c, &r);
  // Parent position, its 1 pixel border, then the child's offset. Vertically the caption's 20
  // stands in for the border, which puts the parent's client origin at (51, 80).
  EXPECT_EQ(r.left, 50 + 1 + 10);
  EXPECT_EQ(r.top, 60 + 20 + 20);
  EXPECT_EQ(r.right, r.left + 100);
  POINT pt{0, 0};
  ClientToScreen(c, &pt);
  // The child's own border adds one more pixel each way: 61 + 1 and 100 + 1. Taking off the
  // parent's client origin gives (11, 21) below.
  EXPECT_EQ(pt.x, 62);
  EXPECT_EQ(pt.y, 101);
  ScreenToClient(p, &pt);
  EXPECT_EQ(pt.x, 11);
  EXPECT_EQ(pt.y, 21);
  EXPECT_EQ(WindowFromPoint(POINT{62, 101}), c);
  // This point lies in the parent's caption, so the non-client area counts as part of the window.
  // The next point is outside both windows.
  EXPECT_EQ(WindowFromPoint(POINT{55, 65}), p);
  EXPECT_EQ(WindowFromPoint(POINT{600, 400}), 0u);
  EXPECT_EQ(ChildWindowFromPoint(p, POINT{11, 21}), c);
  // A point in the client area that no child covers yields the parent itself, not 0.
  EXPECT_EQ(ChildWindowFromPoint(p, POINT{5, 5}), p);
}

TEST_F(Windows, MinMaxInfoBoundsTheSize) {
  HWND h = make("H", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
  // The hook edits the structure in place and returns false; the limits take effect through the
  // changed structure, not through a result.
  recorder().hook = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    if (m == WM_GETMINMAXINFO) {
      auto* mmi = lparam_ptr<MINMAXINFO>(lp);
      mmi->ptMaxTrackSize = {300, 250};
      mmi->ptMinTrackSize = {150, 120};
    }
    return false;
  };
  recorder().clear();
  MoveWindow(h, 5, 6, 1000, 1000, TRUE);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 250);
  EXPECT_EQ(recorder().seen(),
            (Strings{"H:WM_GETMINMAXINFO", "H:WM_NCCALCSIZE", "H:WM_MOVE", "H:WM_SIZE"}));
  // WM_SIZE carries the client size, not the bounded outer size: 300 less two 4 pixel frames is
  // 292, and 250 less 4 + 19 above and 4 below is 223.
  EXPECT_EQ(recorder().log[3].lp, MAKELPARAM(300 - 8, 250 - 27));
  MoveWindow(h, 5, 6, 10, 10, TRUE);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 120);
  // Popups without a thick frame are not asked.
  HWND p = make("Pop", WS_POPUP, 0, 0, 10, 10);
  recorder().clear();
  // The hook is still set and would cut the width to 300, so a width of 2000 shows that the limits
  // were not asked for.
  MoveWindow(p, 0, 0, 2000, 3, FALSE);
  GetWindowRect(p, &r);
  EXPECT_EQ(r.right, 2000);
  EXPECT_EQ(recorder().seen({WM_GETMINMAXINFO}), Strings{});
}

TEST_F(Windows, StyleChangeTakesEffectWithFrameChanged) {
  HWND h = make("H", WS_POPUP | WS_CAPTION, 0, 0, 200, 100);
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.bottom, 100 - 20 - 1);
  // Stores the new style only. The client area stays as last computed until a frame change asks
  // for it again.
  SetWindowLong(h, GWL_STYLE, static_cast<LONG>(WS_POPUP));
  GetClientRect(h, &c);
  EXPECT_EQ(c.bottom, 79) << "not before SWP_FRAMECHANGED";
  // The other flags rule out moving, sizing, reordering and activating, so the recomputed frame is
  // the only thing that can alter the client area.
  SetWindowPos(h, 0, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 200);
  EXPECT_EQ(c.bottom, 100);
}

TEST_F(Windows, ZOrderOfChildrenAndOwnedPopups) {
  HWND p = make("P", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300);
  HWND c1 = make("C1", WS_CHILD, 0, 0, 10, 10, p);
  HWND c2 = make("C2", WS_CHILD, 0, 0, 10, 10, p);
  HWND c3 = make("C3", WS_CHILD, 0, 0, 10, 10, p);
  // Children go below their older siblings, as dialog controls do.
  EXPECT_EQ(GetWindow(p, GW_CHILD), c1);
  EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
  EXPECT_EQ(GetWindow(c3, GW_HWNDNEXT), 0u);
  EXPECT_EQ(GetWindow(c3, GW_HWNDPREV), c2);
  SetWindowPos(c3, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetTopWindow(p), c3);
  // The second argument names the window to go below, so C3 lands right after C1 and the order
  // becomes C1, C3, C2.
  SetWindowPos(c3, c1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c3);
  EXPECT_TRUE(IsChild(p, c3));
  EXPECT_FALSE(IsChild(c3, p));

  HWND owned = make("O", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, p);
  HWND other = make("X", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  EXPECT_EQ(GetTopWindow(0), other);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), p);
  EXPECT_EQ(GetParent(owned), p);
  EXPECT_EQ(GetLastActivePopup(p), owned);
  // Raising the owner takes its popup along: the order goes from X at the top to O, P, X. It also
  // activates P, which then counts as its own last active popup.
  BringWindowToTop(p);
  EXPECT_EQ(GetTopWindow(0), owned) << "an owned window stays above its owner";
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), p);
  EXPECT_EQ(GetWindow(p, GW_HWNDNEXT), other);
  EXPECT_EQ(GetLastActivePopup(p), p);
  std::vector<HWND> order;
  // The callback captures nothing, so the vector travels as a token in the LPARAM. The FarPtr
  // temporary lives until the whole call ends, which keeps the token valid for each callback.
  EnumWindows(
      [](HWND h, LPARAM lp) {
        reinterpret_cast<std::vector<HWND>*>(lparam_pointer(lp))->push_back(h);
        return TRUE;
      },
      FarPtr(&order));
  EXPECT_EQ(order, (std::vector<HWND>{owned, p, other}));
}

TEST_F(Windows, MinimiseMaximiseRestore) {
  HWND h = make("H", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 30, 200, 100);
  recorder().clear();
  ShowWindow(h, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(h));
  RECT r;
  GetWindowRect(h, &r);
  // A maximised window puts its 4 pixel frame outside the 640 by 480 screen: -4 to 644 and -4 to
  // 484.
  EXPECT_TRUE(same(r, RECT{-4, -4, 644, 484}));
  EXPECT_EQ(recorder().seen({WM_SIZE}), Strings{"H:WM_SIZE"});
  EXPECT_EQ(recorder().log.back().wp, SIZE_MAXIMIZED);
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(GetFocus(), 0u);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 32);
  ShowWindow(h, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(h)) << "an icon made from a maximised window restores maximised";
  // Two restores are needed: the first turns the icon back into the maximised window, the second
  // brings back the normal rectangle from creation, (20, 30) plus 200 by 100.
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(h) || IsIconic(h));
  GetWindowRect(h, &r);
  EXPECT_TRUE(same(r, RECT{20, 30, 220, 130}));
  EXPECT_EQ(recorder().log.back().message, WM_SIZE);
  EXPECT_EQ(recorder().log.back().wp, SIZE_RESTORED);
}

TEST_F(Windows, TextsAndProperties) {
  HWND h = make("H", WS_POPUP, 0, 0, 10, 10);
  SetWindowText(h, "A longer caption");
  EXPECT_EQ(GetWindowTextLength(h), 16);
  char small[6];
  EXPECT_EQ(GetWindowText(h, small, sizeof small), 5);
  EXPECT_STREQ(small, "A lon");
  EXPECT_TRUE(SetProp(h, "Active", 5));
  EXPECT_TRUE(SetProp(h, "hidden", 6));
  EXPECT_EQ(GetProp(h, "ACTIVE"), 5u);
  // Removing a property hands back its value. Names ignore case here as well, and a property that
  // is gone reads as 0.
  EXPECT_EQ(RemoveProp(h, "Hidden"), 6u);
  EXPECT_EQ(GetProp(h, "Hidden"), 0u);
}

TEST_F(Windows, PointerTokensOutlivedByTheirPointerAreRefused) {
  int x = 0;
  LPARAM token;
  {
    FarPtr p(&x);
    token = p;
    EXPECT_EQ(lparam_ptr<int>(token), &x);
  }
  // The token stops resolving when its FarPtr leaves scope, even though x itself is still alive.
  EXPECT_EQ(lparam_ptr<int>(token), nullptr);
  FarPtr q(&x);
  // The same pointer registered again gets a different token, so an old copy cannot start to work
  // again by chance.
  EXPECT_NE(static_cast<LPARAM>(q), token) << "a reused slot has a new generation";
  EXPECT_EQ(lparam_ptr<int>(0), nullptr);
  EXPECT_EQ(lparam_ptr<int>(0x7FFFFFFF), nullptr);
}

}  // namespace
}  // namespace usertest
