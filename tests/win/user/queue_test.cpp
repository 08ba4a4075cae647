// The message queue: order, filters, sending, timers, time and the session.
#include "support.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;
using Kind = host::Event::Kind;

class Queue : public UserTest {};

TEST_F(Queue, PostedMessagesKeepTheirOrderAndNoneIsDroppedPast96) {
  HWND h = make("H", WS_POPUP, 0, 0, 10, 10);
  // Asks for room for 96 messages; the 500 posts below must all succeed regardless.
  EXPECT_TRUE(SetMessageQueue(96));
  // Each message carries its number in wParam and the negative in lParam, so a lost, doubled or
  // swapped message shows at once.
  for (int i = 0; i < 500; ++i)
    ASSERT_TRUE(PostMessage(h, WM_USER + 1, static_cast<WPARAM>(i), -i));
  PostQuitMessage(3);
  MSG msg;
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    ASSERT_EQ(msg.hwnd, h);
    ASSERT_EQ(msg.message, WM_USER + 1);
    ASSERT_EQ(msg.wParam, i);
    ASSERT_EQ(msg.lParam, -i);
  }
  // GetMessage returns 0 for WM_QUIT alone. The quit stays behind the 500 messages posted before
  // it, and its wParam is the exit code.
  EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3);
}

TEST_F(Queue, PostedThenInputThenPaintThenTimer) {
  HWND h = make("H", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  SetTimer(h, 9, 5, nullptr);
  // Makes the 5 ms timer due before the input and the post are even added. The order found below
  // is therefore one of kinds, not of arrival.
  clock_virtual_advance(10);
  fake->mouse(Kind::mouse_move, 5, 5);
  PostMessage(h, WM_USER, 0, 0);
  std::vector<UINT> order;
  MSG msg;
  // Four looks are enough for one message of each kind; stopping there keeps a later timer period
  // out of the list.
  for (int i = 0; i < 4 && PeekMessage(&msg, 0, 0, 0, PM_REMOVE); ++i) {
    order.push_back(msg.message);
    // The paint has to be dispatched, or WM_PAINT would come again and hold back the timer.
    DispatchMessage(&msg);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
}

TEST_F(Queue, PeekFiltersByWindowAndRange) {
  HWND a = make("A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND b = make("B", WS_POPUP, 200, 0, 100, 100);
  HWND a_child = make("AC", WS_CHILD, 0, 0, 10, 10, a);
  // Clears the WM_PAINT of the visible window, so that only the messages added below are in play.
  drain();
  PostMessage(b, WM_USER + 1, 0, 0);
  PostMessage(a_child, WM_USER + 2, 0, 0);
  fake->mouse(Kind::mouse_down, 50, 50);
  fake->mouse(Kind::mouse_up, 50, 50);
  MSG msg;
  // No-remove peeks see the same message again.
  ASSERT_TRUE(PeekMessage(&msg, a, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2) << "a window's filter takes in its children";
  ASSERT_TRUE(PeekMessage(&msg, a, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2);
  // The range starts just above WM_LBUTTONDOWN, so the look passes over the press, which is older,
  // and takes the release.
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_LBUTTONUP, WM_LBUTTONDBLCLK, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_LBUTTONUP) << "a later message in range is taken out of turn";
  // The press that was passed over is still there and can be taken afterwards.
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  // A reversed range takes everything outside it.
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER + 2, WM_USER, PM_REMOVE));
  // Only WM_USER + 1 lies between the two limits, so it is left out. The message for B is older
  // but is passed over, and the child's comes out.
  EXPECT_EQ(msg.message, WM_USER + 2);
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
}

TEST_F(Queue, SendMessageNestsIntoAProcedureThatIsRunning) {
  HWND h = make("H", WS_POPUP, 0, 0, 10, 10);
  Strings trail;
  recorder().hook = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_USER) return false;
    // Each level sends to the same window before it returns, so four calls of this hook are open
    // at the deepest point.
    trail.push_back("in " + std::to_string(wp));
    *r = wp < 3 ? SendMessage(hwnd, WM_USER, static_cast<WPARAM>(wp + 1), 0) * 10 + wp : -1;
    trail.push_back("out " + std::to_string(wp));
    return true;
  };
  // From the inside out: 3 gives -1, 2 gives -10 + 2 = -8, 1 gives -80 + 1 = -79, and 0 gives -790
  // + 0 = -790, which is -1000 + 210.
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), -1000 + 210);
  EXPECT_EQ(trail, (Strings{"in 0", "in 1", "in 2", "in 3", "out 3", "out 2", "out 1", "out 0"}));
}

TEST_F(Queue, QuitComesOnlyToALookWithoutAWindowFilter) {
  HWND h = make("H", WS_POPUP, 0, 0, 10, 10);
  drain();
  PostQuitMessage(4);
  struct Case {
    HWND filter;
    UINT first, last;
    bool found;
  };
  // A window filter hides the quit even when the range names WM_QUIT. Without a window, the range
  // still has to take it in.
  const Case cases[] = {
      {h, 0, 0, false},
      {h, WM_QUIT, WM_QUIT, false},
      {0, WM_USER, WM_USER, false},
      {0, WM_QUIT, WM_QUIT, true},
      {0, 0, 0, true},
  };
  for (const Case& c : cases) {
    MSG msg{};
    // The quit is only looked at, not taken, so every case meets the same pending quit.
    EXPECT_EQ(PeekMessage(&msg, c.filter, c.first, c.last, PM_NOREMOVE), c.found ? TRUE : FALSE)
        << c.filter << " " << c.first;
    if (c.found) {
      EXPECT_EQ(msg.message, WM_QUIT);
    }
  }
  MSG msg;
  // A removing look with a window filter must not swallow the quit either; the next look still
  // finds it.
  EXPECT_FALSE(PeekMessage(&msg, h, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 4);
}

TEST_F(Queue, TimersFireOnTheVirtualClockOnePendingAtATime) {
  HWND h = make("H", WS_POPUP, 0, 0, 10, 10);
  DWORD start = GetTickCount();
  EXPECT_EQ(SetTimer(h, 7, 100, nullptr), 7u);
  MSG msg;
  // Nothing else is waiting, so GetMessage moves the virtual clock on to the timer's due time
  // instead of sleeping.
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 7);
  EXPECT_EQ(GetTickCount() - start, 100u) << "the idle clock goes straight to the timer";
  EXPECT_EQ(GetMessageTime() - start, 100u);
  clock_virtual_advance(1000);
  // Looking without removing neither uses up the timer message nor makes another; the third look
  // takes it.
  ASSERT_TRUE(PeekMessage(&msg, h, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&msg, h, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&msg, h, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&msg, h, WM_TIMER, WM_TIMER, PM_REMOVE))
      << "ten elapsed periods still make one message";
  // Other messages go first.
  clock_virtual_advance(200);
  // Posted after the timer fell due, and still delivered before it.
  PostMessage(h, WM_USER, 0, 0);
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_TRUE(KillTimer(h, 7));
  // The first call removed the timer, so there is nothing left to kill. The 500 ms that follow
  // must bring no message.
  EXPECT_FALSE(KillTimer(h, 7));
  clock_virtual_advance(500);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(Queue, TimerProceduresAndTimersOfDestroyedWindows) {
  // Static, because the timer procedure is a lambda without captures. It is set to 0 separately so
  // that each run of the test starts afresh.
  static int calls = 0;
  calls = 0;
  // Without a window the given id is ignored and a new one is returned, here 1.
  UINT id = SetTimer(0, 0, 10, [](HWND, UINT m, UINT, DWORD) { calls += m == WM_TIMER; });
  EXPECT_EQ(id, 1u);
  HWND h = make("H", WS_POPUP, 0, 0, 10, 10);
  // The same id and period as the timer without a window. The two are kept apart by their window,
  // and destroying the window must end only this one.
  SetTimer(h, 1, 10, nullptr);
  DestroyWindow(h);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.hwnd, 0u);
  // The message has no window to go to; DispatchMessage calls the timer procedure that was given
  // to SetTimer.
  DispatchMessage(&msg);
  EXPECT_EQ(calls, 1);
  // No window has this handle, so no timer is set and the result is 0.
  EXPECT_EQ(SetTimer(0x4321, 1, 10, nullptr), 0u);
}

TEST_F(Queue, EmptyLooksMoveTheVirtualClock) {
  MSG msg;
  DWORD start = GetTickCount();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  // Each look that finds nothing moves the clock by 1 ms, so a program that polls in a loop still
  // sees time pass.
  EXPECT_EQ(GetTickCount() - start, 5u);
  // A look that does not yield costs nothing (the count of reads starts
  // again, so the test's own reads do not move the clock either).
  clock_virtual_advance(0);
  start = GetTickCount();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  EXPECT_EQ(GetTickCount() - start, 0u);
  HWND h = make("H", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  drain();
  start = GetTickCount();
  // The last argument delays the event by 250 ms. GetMessage has to move the clock that far before
  // the input exists.
  fake->mouse(Kind::mouse_move, 3, 4, 0, 250);
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.hwnd, h);
  EXPECT_EQ(msg.message, WM_MOUSEMOVE);
  EXPECT_EQ(GetTickCount() - start, 250u) << "waiting moves to the host's next event";
  EXPECT_EQ(msg.time - start, 250u);
  // The position packs x into the low word and y into the high word.
  EXPECT_EQ(GetMessagePos(), MAKELONG(3, 4));
}

TEST_F(Queue, HostCloseBoxClosesTheActiveWindow) {
  HWND a = make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  HWND b = make("B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  // B was made last, so it is on top and active: the close below must go to it and not to A.
  ASSERT_EQ(GetActiveWindow(), b);
  drain();
  recorder().clear();
  fake->simple(Kind::quit_request);
  // Dispatching carries the close through: default handling turns SC_CLOSE into WM_CLOSE, and that
  // into the window's destruction.
  drain();
  EXPECT_EQ(recorder().seen({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            (Strings{"B:WM_SYSCOMMAND", "B:WM_CLOSE", "B:WM_DESTROY"}));
  // The system command has to be the very first message logged since the clear, with nothing ahead
  // of it.
  EXPECT_EQ(recorder().log.front().wp, SC_CLOSE);
  EXPECT_FALSE(IsWindow(b));
  EXPECT_EQ(GetActiveWindow(), a) << "activation falls to the window below";
}

TEST_F(Queue, EndOfSessionAsksEveryTopLevelWindowThenQuits) {
  HWND a = make("A", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
  HWND b = make("B", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
  drain();
  // The refusal is tried first because it leaves the session running with both windows, which the
  // second round then needs.
  for (bool refuse : {true, false}) {
    recorder().clear();
    recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* r) {
      // Only A ever refuses. B is above it, is asked first and agrees, so it has to be told when
      // the end is called off.
      if (m != WM_QUERYENDSESSION || hwnd != a || !refuse) return false;
      *r = FALSE;
      return true;
    };
    host::Event ev;
    ev.kind = Kind::quit_request;
    // The same host event as the close box; this flag turns it into the end of the whole session.
    ev.end_session = true;
    fake->add(ev);
    MSG msg;
    bool quit = false;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
    if (refuse) {
      // B had agreed and is told with wParam FALSE that the session goes on. A, which refused,
      // gets no WM_ENDSESSION.
      EXPECT_EQ(recorder().seen(),
                (Strings{"B:WM_QUERYENDSESSION", "A:WM_QUERYENDSESSION", "B:WM_ENDSESSION"}));
      EXPECT_EQ(recorder().log.back().wp, FALSE);
      EXPECT_FALSE(quit);
    } else {
      // Every window is asked before the first is told, and wParam TRUE says that the session is
      // ending.
      EXPECT_EQ(recorder().seen(), (Strings{"B:WM_QUERYENDSESSION", "A:WM_QUERYENDSESSION",
                                            "B:WM_ENDSESSION", "A:WM_ENDSESSION"}));
      EXPECT_EQ(recorder().log.back().wp, TRUE);
      EXPECT_TRUE(quit);
      EXPECT_TRUE(IsWindow(a) && IsWindow(b)) << "ending the session destroys nothing";
    }
  }
}

TEST_F(Queue, ExitWindowsEndsTheSessionAsTheHostDoes) {
  HWND a = make("A", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
  HWND b = make("B", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100);
  drain();
  struct Case {
    bool refuse;  // A answers FALSE to WM_QUERYENDSESSION
    BOOL result;
    Strings seen;
    WPARAM ending;
    bool quit;
  };
  // The same message sequences as for an end of session from the host, together with the value
  // ExitWindows returns.
  const Case cases[] = {
      {true,
       FALSE,
       {"B:WM_QUERYENDSESSION", "A:WM_QUERYENDSESSION", "B:WM_ENDSESSION"},
       FALSE,
       false},
      {false,
       TRUE,
       {"B:WM_QUERYENDSESSION", "A:WM_QUERYENDSESSION", "B:WM_ENDSESSION", "A:WM_ENDSESSION"},
       TRUE,
       true},
  };
  for (const Case& c : cases) {
    PostQuitMessage(7);  // a quit of the program's own is replaced
    MSG msg;
    // Takes the program's own quit out of the queue, so a quit found after ExitWindows can only be
    // the one that call made.
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    recorder().clear();
    recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m != WM_QUERYENDSESSION || hwnd != a || !c.refuse) return false;
      *r = FALSE;
      return true;
    };
    // The windows are asked and told inside this call, so the log is complete before any message
    // is taken.
    EXPECT_EQ(ExitWindows(0, 0), c.result);
    EXPECT_EQ(recorder().seen(), c.seen);
    EXPECT_EQ(recorder().log.back().wp, c.ending);
    bool quit = PeekMessage(&msg, 0, 0, 0, PM_REMOVE);
    EXPECT_EQ(quit, c.quit);
    if (quit) {
      EXPECT_EQ(msg.message, WM_QUIT);
      // The exit code is 0, not the 7 that was posted earlier.
      EXPECT_EQ(msg.wParam, 0);
    }
    EXPECT_TRUE(IsWindow(a) && IsWindow(b));
  }
}

// Input queued at one instant, taken as the frame takes it: each key-down
// translated and followed by looks for a dead character, an Esc for another
// window and a button-up. Everything comes out in the order it came in,
// nothing is dropped, and the looks route a bounded number of inputs per
// message taken, however much input waits behind it.
TEST_F(Queue, ALargeQueueComesOutInOrderWithLooksThatDoNotGrowWithIt) {
  HWND a = make("A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, "Plain");
  HWND b = make("B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, "Plain");
  // Keys go to the window with the focus, so all of them belong to A and none to B.
  SetFocus(a);
  drain();
  constexpr int kChars = 3000;
  std::vector<std::pair<UINT, WPARAM>> expected;
  for (int i = 0; i < kChars; ++i) {
    // Runs through the letters A to Z again and again; the virtual key code of a letter is its
    // capital's character code.
    auto vk = static_cast<uint16_t>('A' + i % 26);
    fake->key(Kind::key_down, vk);
    fake->key(Kind::key_up, vk);
    // No shift is held, so 'A' (65) must arrive as WM_CHAR 97. TranslateMessage posts it during
    // the loop, and it has to overtake the key-up that is already waiting.
    expected.insert(expected.end(),
                    {{WM_KEYDOWN, vk}, {WM_CHAR, vk + ('a' - 'A')}, {WM_KEYUP, vk}});
    // Every tenth key is followed by a click, which makes 300 clicks. With three messages per key,
    // 9000 + 600 = 9600 messages are expected.
    if (i % 10 == 9) {
      // Clicks a pixel apart, so none is a double click.
      fake->mouse(Kind::mouse_down, i % 50, 20);
      fake->mouse(Kind::mouse_up, i % 50, 20);
      expected.insert(expected.end(), {{WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}});
    }
  }
  // The counter keeps running, so only its growth over the loop below is compared.
  uint64_t routings_before = user_input_routings();
  std::vector<std::pair<UINT, WPARAM>> got;
  MSG msg, look;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    // Noted before the looks below, which do not remove anything and so must not disturb the
    // order.
    got.emplace_back(msg.message, msg.wParam);
    if (msg.message != WM_KEYDOWN) continue;
    TranslateMessage(&msg);
    EXPECT_FALSE(PeekMessage(&look, msg.hwnd, WM_DEADCHAR, WM_DEADCHAR, PM_NOREMOVE));
    // The keys waiting go to A, so this look must come back empty without dropping or reordering
    // them.
    EXPECT_FALSE(PeekMessage(&look, b, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    // The result is ignored because it depends on how near the next click is; only the cost and
    // the lack of side effects matter.
    PeekMessage(&look, 0, WM_LBUTTONUP, WM_LBUTTONDBLCLK, PM_NOREMOVE);
  }
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
  // About six a message here; a look that passed over the waiting input
  // would route thousands.
  EXPECT_LE(user_input_routings() - routings_before, 10 * expected.size());
}

// Keys are routed when they are taken: to the focus, else to the active
// window as system keys; a look for another window passes them by, and a
// look that passes keys no window takes drops them, as it drops a click on
// nothing, but not the keys after what it found.
TEST_F(Queue, KeysGoWhereTheFocusIsWhenTakenOrAreDroppedWhenNoWindowTakesThem) {
  HWND a = make("A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, "Plain");
  HWND b = make("B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, 0, "Plain");
  SetFocus(a);
  drain();
  fake->key(Kind::key_down, 'K');
  MSG msg;
  // The look meets a key meant for another window. It must leave that key in place, not drop it as
  // one that nobody takes.
  EXPECT_FALSE(PeekMessage(&msg, b, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) << "the key goes to A";
  // While A has the focus the key counts as WM_KEYDOWN, so a look for system keys does not match
  // it.
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE));
  // A stays active but loses the focus, so the same waiting key now reaches it as WM_SYSKEYDOWN.
  SetFocus(0);
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  EXPECT_EQ(msg.wParam, 'K');

  fake->key(Kind::key_down, 'N');
  fake->mouse(Kind::mouse_down, 10, 10);
  fake->key(Kind::key_down, 'O');
  fake->simple(Kind::focus_out);  // no active window, no focus: nothing takes keys
  // The look passes N first, while no window takes keys, and drops it. It then finds the click and
  // stops, so O is not yet judged.
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  EXPECT_EQ(GetFocus(), a) << "the click activated A";
  // By now the click has given A the focus, so O has a window to go to and arrives as an ordinary
  // key.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_KEYDOWN);
  EXPECT_EQ(msg.wParam, 'O');
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) << "N went";
}

TEST_F(Queue, AModalLoopIsOverWhenItsWindowCaptureActivationOrInputEnds) {
  // One change made while a modal loop is running, and whether the loop must then end.
  struct Case {
    const char* name;
    std::function<void(HWND loop, HWND other, FakeBackend& fake)> then;
    bool captured;  // the loop holds the capture and passes its window
    BOOL over;
    // True unless a case says otherwise; only the last one lets the script run out.
    bool more_input = true;  // the script goes on past the look
  };
  const Case cases[] = {
      {"nothing changed", [](HWND, HWND, FakeBackend&) {}, true, FALSE},
      {"nothing changed, no capture", [](HWND, HWND, FakeBackend&) {}, false, FALSE},
      {"window gone", [](HWND loop, HWND, FakeBackend&) { DestroyWindow(loop); }, true, TRUE},
      {"capture taken", [](HWND, HWND other, FakeBackend&) { SetCapture(other); }, true, TRUE},
      {"capture released", [](HWND, HWND, FakeBackend&) { ReleaseCapture(); }, true, TRUE},
      {"capture elsewhere, loop holds none",
       [](HWND, HWND other, FakeBackend&) { SetCapture(other); }, false, FALSE},
      {"activation lost",
       [](HWND, HWND, FakeBackend& backend) {
         // The loss of activation is a host event, so messages have to be pumped before it takes
         // effect.
         backend.simple(Kind::focus_out);
         MSG m;
         while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
       },
       false, TRUE},
      {"quit posted", [](HWND, HWND, FakeBackend&) { PostQuitMessage(0); }, false, TRUE},
      {"host close waits",
       [](HWND, HWND, FakeBackend& backend) {
         // A close that comes after input waits behind it: the loop takes the
         // move, and the close is next.
         backend.mouse(Kind::mouse_move, 50, 50);
         backend.simple(Kind::quit_request);
         MSG m;
         // The filter takes only the move, which leaves the close as the next thing waiting.
         PeekMessage(&m, 0, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
       },
       false, TRUE},
      {"no more input", [](HWND, HWND, FakeBackend&) {}, false, TRUE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases destroy windows, post a quit or leave a close waiting, so each one starts from a fresh
    // session.
    TearDown();
    attach(8);
    HWND loop = make("Loop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND other = make("Other", WS_POPUP, 200, 0, 50, 50);
    drain();
    // The cases about activation mean nothing unless the loop's window is active to begin with.
    ASSERT_EQ(GetActiveWindow(), loop);
    if (c.captured) SetCapture(loop);
    c.then(loop, other, *fake);
    // Due only 1000 ms later: it shows that the script has more to come without giving the loop
    // anything to take now.
    if (c.more_input) fake->mouse(Kind::mouse_move, 5, 5, 1, 1000);
    // Passing 0 says that the loop holds no capture. A capture set elsewhere then does not end it,
    // while a lost activation or a quit still does.
    EXPECT_EQ(user_modal_loop_over(c.captured ? loop : 0), c.over);
  }
}

}  // namespace
}  // namespace usertest
