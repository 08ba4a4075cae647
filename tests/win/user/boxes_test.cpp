// Message boxes, the end of the session on request, dialog messages, the
// "window" trace lines, and exceptions thrown by window procedures.
#include <stdexcept>

#include "support.h"
#include "win/kernel/trace.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;

// Turns the channels on for the life of the object and captures stderr.
class TraceCapture {
 public:
  // Only one capture of stderr may run at a time in googletest, so two of these objects must not
  // overlap. The tests keep each one in its own scope or make it last.
  explicit TraceCapture(std::string channels) : channels_(std::move(channels)) {
    trace_enable(channels_);
    testing::internal::CaptureStderr();
  }
  // A running capture has to be ended exactly once. If take() was not reached, for instance after
  // a failed ASSERT, it is ended here and its text dropped.
  ~TraceCapture() {
    if (!taken_) testing::internal::GetCapturedStderr();
    trace_disable(channels_);
  }
  // Ends the capture and gives its text, so call it once. The channels stay on until the object
  // goes, and later trace lines reach the real stderr.
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  std::string channels_;
  bool taken_ = false;
};

class Boxes : public UserTest {};

// The trace shows a null caption as "Error" and a null text as empty. Caption and text are turned
// from the code page into UTF-8, so the byte E9 becomes C3 A9 and the opening quote 93 becomes E2
// 80 9C.
TEST_F(Boxes, AMessageBoxIsTracedAndAnsweredOk) {
  struct Case {
    const char* caption;
    const char* text;
    UINT type;
    const char* trace;
  };
  const Case cases[] = {
      {"Internal Error", "main2_w, 214", MB_TASKMODAL | MB_ICONSTOP | MB_OK,
       "alert: box \"Internal Error\": main2_w, 214\nalert: button OK\n"},
      {"Note", "", MB_ICONEXCLAMATION, "alert: box \"Note\": \nalert: button OK\n"},
      {nullptr, "no caption", MB_ICONHAND, "alert: box \"Error\": no caption\nalert: button OK\n"},
      {"Caf\xE9", "\x93quoted\x94", MB_OK,
       "alert: box \"Caf\xC3\xA9\": \xE2\x80\x9Cquoted\xE2\x80\x9D\nalert: button OK\n"},
  };
  HWND owner = make("O", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  EXPECT_EQ(user_last_message_box(), "");
  for (const Case& c : cases) {
    TraceCapture capture("alert");
    EXPECT_EQ(MessageBox(owner, c.text, c.caption, c.type), IDOK);
    EXPECT_EQ(capture.take(), c.trace);
  }
  // Must come before the box with the null text below, which would take its place as the last one.
  EXPECT_EQ(user_last_message_box(), "\xE2\x80\x9Cquoted\xE2\x80\x9D") << "the last text, in UTF-8";
  TraceCapture capture("alert");
  EXPECT_EQ(MessageBox(0, nullptr, "No text", MB_OK), IDOK);
  EXPECT_EQ(capture.take(), "alert: box \"No text\": \nalert: button OK\n");
}

// The class comes first in each line, then the caption. Destroying the parent alone gives two
// lines, the child's before the parent's.
TEST_F(Boxes, WindowsAreTracedWhenMadeNamedAndDestroyed) {
  TraceCapture capture("window");
  HWND top = make("Top", WS_POPUP, 0, 0, 50, 50);
  HWND child = make("Kid", WS_CHILD, 0, 0, 5, 5, top, "Plain");
  SetWindowText(child, "Caf\xE9");
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(capture.take(),
            "window: create Rec \"Top\"\n"
            "window: create Plain \"Kid\"\n"
            "window: caption Plain \"Caf\xC3\xA9\"\n"
            "window: destroy Plain\n"
            "window: destroy Rec\n");
}

TEST_F(Boxes, ExitWindowsEndsTheSessionOnlyWhenEveryWindowAgrees) {
  for (bool refuse : {false, true}) {
    // Each round attaches afresh, so that what the agreed exit left behind cannot reach the round
    // that refuses.
    attach(8);
    HWND a = make("A", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    // A zero answer to WM_QUERYENDSESSION is the refusal. Returning true makes *r the result,
    // while false leaves the message to the recorder's usual handling.
    recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m != WM_QUERYENDSESSION || hwnd != a || !refuse) return false;
      *r = 0;
      return true;
    };
    drain();
    recorder().clear();
    EXPECT_EQ(ExitWindows(0, 0), refuse ? FALSE : TRUE);
    EXPECT_EQ(recorder().seen({WM_QUERYENDSESSION, WM_ENDSESSION}),
              (refuse ? Strings{"A:WM_QUERYENDSESSION"}
                      : Strings{"A:WM_QUERYENDSESSION", "A:WM_ENDSESSION"}));
    // WM_ENDSESSION carries in wParam whether the session really ends, so it must be TRUE here. In
    // the refusing round the log holds no such message and the loop checks nothing.
    for (const Rec& r : recorder().log)
      if (r.message == WM_ENDSESSION) {
        EXPECT_EQ(r.wp, TRUE);
      }
    MSG msg;
    // The filter lets only WM_QUIT through. An agreed exit leaves one in the queue, a refused one
    // does not.
    EXPECT_EQ(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE), refuse ? FALSE : TRUE);
  }
}

// A message taken by the dialog is also delivered to its window. The log therefore ends with one
// entry for the control and one for the dialog, and none for the three calls that answer FALSE.
TEST_F(Boxes, ADialogTakesTheMessagesOfItsOwnWindowsOnly) {
  HWND dialog = make("D", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND control = make("C", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, dialog);
  HWND other = make("X", WS_POPUP | WS_VISIBLE, 200, 0, 50, 50);
  drain();
  recorder().clear();
  MSG for_control{control, WM_KEYDOWN, 'Q', 1, 0, {}};
  MSG for_dialog{dialog, WM_CHAR, 'q', 1, 0, {}};
  MSG for_other{other, WM_KEYDOWN, 'Q', 1, 0, {}};
  EXPECT_EQ(IsDialogMessage(dialog, &for_control), TRUE);
  EXPECT_EQ(IsDialogMessage(dialog, &for_dialog), TRUE);
  EXPECT_EQ(IsDialogMessage(dialog, &for_other), FALSE);
  EXPECT_EQ(IsDialogMessage(0, &for_dialog), FALSE);
  EXPECT_EQ(IsDialogMessage(dialog, nullptr), FALSE);
  EXPECT_EQ(recorder().seen(), (Strings{"C:WM_KEYDOWN", "D:WM_CHAR"}));
}

// An exception that a window procedure throws passes through the layer,
// which is left whole: nothing stays half made, half destroyed or captured.
struct Thrown : std::runtime_error {
  Thrown() : std::runtime_error("thrown") {}
};

// Each test makes one message throw, then clears the hook before it looks at what is left, so that
// later messages run normally.
class Unwinding : public UserTest {
 protected:
  // Makes the hook throw when hwnd gets the message. With hwnd 0 it throws for whichever window
  // gets it, which creation needs because the handle is not known yet. The values are copied into
  // the hook since it outlives this call.
  void throw_on(HWND hwnd, UINT message) {
    recorder().hook = [hwnd, message](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) -> bool {
      if (m == message && (!hwnd || h == hwnd)) throw Thrown();
      return false;
    };
  }
};

TEST_F(Unwinding, AWindowWhoseCreationThrowsIsTakenBack) {
  // These messages arrive at different stages of CreateWindow, so the window is taken back from
  // several half-made states.
  const UINT messages[] = {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE};
  for (UINT m : messages) {
    throw_on(0, m);
    EXPECT_THROW(CreateWindow("Rec", "Half", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr), Thrown)
        << message_name(m);
    recorder().hook = nullptr;
    EXPECT_EQ(FindWindow(nullptr, "Half"), 0u) << message_name(m);
  }
  // After five failed creations an ordinary one must still work and be found by its caption.
  HWND h = make("Whole", WS_POPUP, 0, 0, 10, 10);
  EXPECT_EQ(FindWindow(nullptr, "Whole"), h);
}

TEST_F(Unwinding, AWindowWhoseDestructionThrowsIsFreedAllTheSame) {
  for (UINT m : {WM_DESTROY, WM_NCDESTROY}) {
    HWND top = make("Top", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND child = make("Kid", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    // Gives the layer a focus to lose: after the throw neither it nor the active window may name a
    // window that is gone.
    SetFocus(child);
    // It is the child that throws while its parent is being destroyed, so the parent's own
    // destruction must still be completed.
    throw_on(child, m);
    EXPECT_THROW(DestroyWindow(top), Thrown) << message_name(m);
    recorder().hook = nullptr;
    EXPECT_FALSE(IsWindow(top)) << message_name(m);
    EXPECT_FALSE(IsWindow(child)) << message_name(m);
    EXPECT_EQ(GetFocus(), 0u);
    EXPECT_EQ(GetActiveWindow(), 0u);
  }
}

// The first message leaves the queue before its procedure throws, so the next GetMessage gives the
// second one, WM_USER + 1 or 0x0401, and not the failed one again.
TEST_F(Unwinding, DispatchingGoesOnAfterAProcedureThrew) {
  HWND h = make("H", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
  drain();
  throw_on(h, WM_USER);
  PostMessage(h, WM_USER, 0, 0);
  PostMessage(h, WM_USER + 1, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_THROW(DispatchMessage(&msg), Thrown);
  recorder().hook = nullptr;
  recorder().clear();
  ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  DispatchMessage(&msg);
  EXPECT_EQ(recorder().seen(), (Strings{"H:0x0401"}));
}

TEST_F(Unwinding, AFramePaintThatThrowsLeavesTheOtherFramesToTheNextFlush) {
  HWND b = make("B", WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 0, 100, 60);
  HWND a = make("A", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 60);
  drain();
  // A was made last and lies on top. The order matters: its frame is painted first and throws
  // while B's is still waiting.
  ASSERT_EQ(GetTopWindow(0), a);
  throw_on(a, WM_NCPAINT);
  int index = COLOR_ACTIVECAPTION;
  COLORREF colour = RGB(1, 2, 3);
  EXPECT_THROW(SetSysColors(1, &index, &colour), Thrown);
  recorder().hook = nullptr;
  recorder().clear();
  MSG msg;
  // Looking at the queue is enough to paint the frames still waiting, even with PM_NOREMOVE. B is
  // painted now, and A, whose paint threw, is not tried again.
  PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(recorder().seen({WM_NCPAINT}), (Strings{"B:WM_NCPAINT"}));
  EXPECT_TRUE(IsWindow(b));
}

}  // namespace
}  // namespace usertest
