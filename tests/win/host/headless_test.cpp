/*
 * Drives the scripted host backend from short scripts and checks the events that come out, the
 * messages for lines it refuses and the times at which events fall due. A script goes through
 * make_headless_backend, which gives either a backend or an error with a line number, and
 * next_event then hands out what is due. Time is the virtual clock, which the fixture switches on
 * and the tests move by hand, so due times can be compared to the millisecond. Most comparisons
 * are made on the strings that describe builds from events.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "win/host/backend.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"

namespace {

using win::host::Event;

// One line per event, so tables read like the script they come from.
std::string describe(const Event& e) {
  // Holds the formatted cases only; text and screenshot events carry strings of any length, so
  // they are returned directly and never cut to this size.
  char buf[160];
  // Shows printable ASCII as it is and other bytes as \xNN. The loop variable is unsigned so that
  // a byte such as 0xE9 prints as \xE9 and is not sign-extended. A backslash counts as printable
  // and is not doubled.
  auto hex = [](const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(b);
    }
    return out;
  };
  // Each case either returns its own string or fills buf for the return at the end, so a new kind
  // of event needs a case here.
  switch (e.kind) {
    case Event::Kind::quit_request:
      return "quit";
    case Event::Kind::mouse_move:
      std::snprintf(buf, sizeof buf, "move %d %d", e.x, e.y);
      break;
    case Event::Kind::mouse_down:
      std::snprintf(buf, sizeof buf, "down %d %d b%d", e.x, e.y, e.button);
      break;
    case Event::Kind::mouse_up:
      std::snprintf(buf, sizeof buf, "up %d %d b%d", e.x, e.y, e.button);
      break;
    case Event::Kind::key_down:
      // Key code and scan code are in hex, so Enter reads "kd 0D 1C". The flags are added only
      // when set, which lets a table entry without " ext" also prove that the key is not extended.
      std::snprintf(buf, sizeof buf, "kd %02X %02X%s%s", e.vk, e.scan, e.repeat ? " repeat" : "",
                    e.extended ? " ext" : "");
      break;
    case Event::Kind::key_up:
      std::snprintf(buf, sizeof buf, "ku %02X %02X%s", e.vk, e.scan, e.extended ? " ext" : "");
      break;
    case Event::Kind::text:
      return "text " + hex(e.text);
    case Event::Kind::focus_in:
      return "focus in";
    case Event::Kind::focus_out:
      return "focus out";
    case Event::Kind::expose:
      return "expose";
    case Event::Kind::caret_blink:
      return "blink";
    case Event::Kind::screenshot:
      // The path is shown raw, but the window title goes through hex because it arrives in code
      // page 1252: the dash in "Intro – Part" becomes \x96.
      return "shot " + e.path + " [" + hex(e.window) + "]";
  }
  return buf;
}

// Keeps the whole process on the virtual clock for the length of one test.
class Headless : public ::testing::Test {
 protected:
  void SetUp() override { win::host_config().virtual_clock = true; }
  // The setting is shared by the whole process, so it is put back for tests that run later and
  // expect the real clock.
  void TearDown() override { win::host_config().virtual_clock = false; }

  // A script that does not parse is recorded as a failure with its line and message, but the test
  // goes on and gets null, so callers assert the result before using it.
  std::unique_ptr<win::host::Backend> open(const std::string& script) {
    win::host::ScriptError err;
    auto backend = win::host::make_headless_backend(script, screen_, &err);
    EXPECT_TRUE(backend) << "line " << err.line << ": " << err.message;
    if (backend) backend->open(screen_, "t");
    return backend;
  }
  // The events due now, without the close at the end of the script.
  std::vector<std::string> due_now(win::host::Backend& backend) {
    std::vector<std::string> out;
    Event ev;
    while (backend.next_event(ev, 0)) out.push_back(describe(ev));
    // The end of a script asks to close by itself, and that request is due at once when no wait
    // comes before it. Only one trailing quit is dropped: for "close\nmove 0 0" the scripted quit
    // comes first in the list and stays.
    if (!out.empty() && out.back() == "quit") out.pop_back();
    return out;
  }
  win::host::Screen screen_;  // 640x480
};

// No script here contains a wait, so everything is due at once and due_now sees the whole list.
// The table fixes the order of composite commands: modifiers go down as written and come up in
// reverse, and type wraps a character in Shift only if it needs Shift and Shift is not already
// held.
TEST_F(Headless, ScriptLinesBecomeEvents) {
  using V = std::vector<std::string>;
  struct Case {
    const char* script;
    // Expected lines in the form describe gives. A number of one digit names the digit key, so
    // "key 7" gives 37, while "key 13" is taken as a key code and gives 0D.
    V events;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"move 10 20", {"move 10 20"}},
      {"  click 639 479   # the far corner\r\n", {"down 639 479 b1", "up 639 479 b1"}},
      {"click 5 6 right", {"down 5 6 b2", "up 5 6 b2"}},
      {"down 1 2 middle\nup 1 2", {"down 1 2 b3", "up 1 2 b1"}},
      {"dblclick 7 8", {"down 7 8 b1", "up 7 8 b1", "down 7 8 b1", "up 7 8 b1"}},
      {"key Enter", {"kd 0D 1C", "ku 0D 1C"}},
      {"key esc\nkey RETURN", {"kd 1B 01", "ku 1B 01", "kd 0D 1C", "ku 0D 1C"}},
      {"key Ctrl+S", {"kd 11 1D", "kd 53 1F", "ku 53 1F", "ku 11 1D"}},
      {"key Ctrl+Shift+F3",
       {"kd 11 1D", "kd 10 2A", "kd 72 3D", "ku 72 3D", "ku 10 2A", "ku 11 1D"}},
      {"key 0x41\nkey 13\nkey 7",
       {"kd 41 1E", "ku 41 1E", "kd 0D 1C", "ku 0D 1C", "kd 37 08", "ku 37 08"}},
      {"key F12\nkey Num5\nkey ;\nkey Break",
       {"kd 7B 58", "ku 7B 58", "kd 65 4C", "ku 65 4C", "kd BA 27", "ku BA 27", "kd 03 46",
        "ku 03 46"}},
      {"keydown Alt\nkeydown Alt\nkeyup Alt", {"kd 12 38", "kd 12 38 repeat", "ku 12 38"}},
      // The extended keys of the enhanced keyboard, by name; a VK number is the keypad's key.
      {"key Left\nkey Num4\nkey 0x25",
       {"kd 25 4B ext", "ku 25 4B ext", "kd 64 4B", "ku 64 4B", "kd 25 4B", "ku 25 4B"}},
      {"key Up\nkey Right\nkey Down",
       {"kd 26 48 ext", "ku 26 48 ext", "kd 27 4D ext", "ku 27 4D ext", "kd 28 50 ext",
        "ku 28 50 ext"}},
      {"key Ins\nkey Delete\nkey Home\nkey End\nkey PgUp\nkey PageDown",
       {"kd 2D 52 ext", "ku 2D 52 ext", "kd 2E 53 ext", "ku 2E 53 ext", "kd 24 47 ext",
        "ku 24 47 ext", "kd 23 4F ext", "ku 23 4F ext", "kd 21 49 ext", "ku 21 49 ext",
        "kd 22 51 ext", "ku 22 51 ext"}},
      {"key RCtrl+RAlt+Del",
       {"kd 11 1D ext", "kd 12 38 ext", "kd 2E 53 ext", "ku 2E 53 ext", "ku 12 38 ext",
        "ku 11 1D ext"}},
      {"key Ctrl+Alt+Enter",
       {"kd 11 1D", "kd 12 38", "kd 0D 1C", "ku 0D 1C", "ku 12 38", "ku 11 1D"}},
      {"key NumEnter\nkey divide\nkey Multiply",
       {"kd 0D 1C ext", "ku 0D 1C ext", "kd 6F 35 ext", "ku 6F 35 ext", "kd 6A 37", "ku 6A 37"}},
      {"keydown Ctrl+X\nkeyup Ctrl+X", {"kd 11 1D", "kd 58 2D", "ku 58 2D", "ku 11 1D"}},
      {"type \"aB \"",
       {"kd 41 1E", "text a", "ku 41 1E", "kd 10 2A", "kd 42 30", "text B", "ku 42 30", "ku 10 2A",
        "kd 20 39", "text  ", "ku 20 39"}},
      // A quote and a '#' inside quotes; é and € have no US key.
      {"type \"\\\"#\\\\\" # comment",
       {"kd 10 2A", "kd DE 28", "text \"", "ku DE 28", "ku 10 2A", "kd 10 2A", "kd 33 04", "text #",
        "ku 33 04", "ku 10 2A", "kd DC 2B", "text \\", "ku DC 2B"}},
      {"type \"é€\"", {"text \\xE9", "text \\x80"}},
      {"keydown Shift\ntype A\nkeyup Shift",
       {"kd 10 2A", "kd 41 1E", "text A", "ku 41 1E", "ku 10 2A"}},
      {"focus in\nfocus out", {"focus in", "focus out"}},
      {"screenshot out.png\nscreenshot \"a b.png\" \"Intro – Part\"",
       {"shot out.png []", "shot a b.png [Intro \\x96 Part]"}},
      {"close\nmove 0 0", {"quit", "move 0 0"}},
  };
  // Each script gets a backend of its own, so a key left down by one case cannot turn up as a
  // repeat in the next.
  for (const Case& c : cases) {
    auto backend = open(c.script);
    ASSERT_TRUE(backend) << c.script;
    EXPECT_EQ(due_now(*backend), c.events) << c.script;
  }
}

// Checks the exact wording, since the message is all that a script's writer gets to see.
TEST_F(Headless, BadLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"wait", "wait needs more arguments"},
      {"wait 12x", "wait needs milliseconds from 0 to 2147483647, not \"12x\""},
      {"wait -1", "wait needs milliseconds from 0 to 2147483647, not \"-1\""},
      {"wait 2147483648", "wait needs milliseconds from 0 to 2147483647, not \"2147483648\""},
      {"click 640 0", "X must be a screen pixel from 0 to 639, not \"640\""},
      {"move 0 480", "Y must be a screen pixel from 0 to 479, not \"480\""},
      {"down 1", "down needs more arguments"},
      {"click 1 2 left extra", "click has too many arguments"},
      {"move 1 2 left", "move has too many arguments"},
      {"click 1 2 side", "unknown button \"side\" (left, right or middle)"},
      {"key Foo", "unknown key \"Foo\""},
      {"key F17", "unknown key \"F17\""},
      {"key Ctrl+", "unknown key \"\""},
      {"key :", "unknown key \":\""},
      {"key A+B", "\"A\" is not a modifier (Shift, Ctrl or Alt)"},
      {"keyup", "keyup needs more arguments"},
      {"type \"中\"", "\"中\" cannot be typed: it is not a character of code page 1252"},
      {"type \"a\tb\"", "type takes no control characters (use key for Enter, Tab and the like)"},
      {"type \"abc", "a quoted argument has no closing quote"},
      {"type \"a\"b", "a closing quote must be followed by a blank"},
      {"type a b", "type has too many arguments"},
      {"focus up", "focus takes in or out, not \"up\""},
      {"screenshot", "screenshot needs more arguments"},
      {"screenshot \"\"", "screenshot needs a file name"},
      {"screenshot a.png \"中\"", "the window title \"中\" does not fit code page 1252"},
      {"close now", "close has too many arguments"},
      {"jump 1 2", "unknown command \"jump\""},
      // What the line echoes shows control bytes, C1 controls and bytes that
      // are not UTF-8 as \xNN; other text as it is.
      {"\x1B[2J\x1B]0;t\x07", "unknown command \"\\x1B[2J\\x1B]0;t\\x07\""},
      {"key \"\x7F\xC2\x9B\xC2\xA0\"", "unknown key \"\\x7F\\xC2\\x9B\xC2\xA0\""},
      {"focus \xFF\xC3\xA9\xE0\x80\x80",
       "focus takes in or out, not \"\\xFF\xC3\xA9\\xE0\\x80\\x80\""},
      {"wait \"1\r\"", "wait needs milliseconds from 0 to 2147483647, not \"1\\x0D\""},
  };
  for (const Case& c : cases) {
    win::host::ScriptError err;
    auto backend =
        win::host::make_headless_backend(std::string("# first\n") + c.line + "\n", screen_, &err);
    EXPECT_FALSE(backend) << c.line;
    EXPECT_EQ(err.line, 2) << c.line;
    EXPECT_EQ(err.message, c.message) << c.line;
  }
  // Coordinates follow the screen's size.
  win::host::Screen small;
  // With a width of 320 the last valid X is 319, so 320 is refused here although the 640 pixel
  // screen would take it.
  small.width = 320;
  small.height = 200;
  win::host::ScriptError err;
  EXPECT_FALSE(win::host::make_headless_backend("click 320 10", small, &err));
  EXPECT_EQ(err.message, "X must be a screen pixel from 0 to 319, not \"320\"");
  EXPECT_FALSE(win::host::make_headless_backend("wait 2000000000\nwait 200000000", screen_, &err));
  EXPECT_EQ(err.line, 2);
  EXPECT_EQ(err.message, "waits in a row add up to more than 2147483647 ms");
}

// Follows one script through the clock. A wait counts from the moment the event before it was
// taken, not from when that event was due, so taking an event late shifts all that follow.
TEST_F(Headless, EventsFallDueOnTheVirtualClockWhichOnlyTheCallerMoves) {
  win::DWORD t0 = win::GetTickCount();
  auto backend = open("wait 100\nclick 1 1\nwait 250\nwait 50\nmove 2 2\nwait 100\nclose\n");
  ASSERT_TRUE(backend);
  Event ev;
  // The due time is a tick count on the same scale as GetTickCount, not a distance from now.
  EXPECT_EQ(backend->next_event_due(), t0 + 100);
  // Asking never moves the clock, however often it is asked.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(backend->next_event(ev, 1000));
  // The timeout of 1000 passed above has not been waited out: on the virtual clock next_event
  // returns at once, and waiting is the caller's job.
  EXPECT_EQ(win::GetTickCount(), t0);
  win::clock_virtual_advance(100);
  EXPECT_EQ(due_now(*backend), (std::vector<std::string>{"down 1 1 b1", "up 1 1 b1"}));
  // Waits in a row add up, counted from when the click was taken.
  EXPECT_EQ(backend->next_event_due(), t0 + 400);
  // The clock stands at 399 now, one millisecond before the move at 100 + 250 + 50 = 400.
  win::clock_virtual_advance(299);
  EXPECT_FALSE(backend->next_event(ev, 0));
  // Taken late, at 450: the next wait counts from there.
  win::clock_virtual_advance(51);
  ASSERT_TRUE(backend->next_event(ev, 0));
  EXPECT_EQ(describe(ev), "move 2 2");
  EXPECT_EQ(backend->next_event_due(), t0 + 550);
  // From 450 to 549, still one short of the close at 550.
  win::clock_virtual_advance(99);
  EXPECT_FALSE(backend->next_event(ev, 0));
  win::clock_virtual_advance(1);
  ASSERT_TRUE(backend->next_event(ev, 0));
  EXPECT_EQ(ev.kind, Event::Kind::quit_request);
  // The end of the script closes once more, at once; 10 s later it ends the
  // session; then nothing is due.
  EXPECT_EQ(backend->next_event_due(), t0 + 550);
  // This request comes from the end of the script, after the scripted close just taken. Both fall
  // on the same tick, and end_session tells an ordinary request like these from the final one.
  ASSERT_TRUE(backend->next_event(ev, 0));
  EXPECT_EQ(ev.kind, Event::Kind::quit_request);
  EXPECT_FALSE(ev.end_session);
  EXPECT_FALSE(backend->next_event(ev, 0));
  EXPECT_EQ(backend->next_event_due(), t0 + 10550);
  EXPECT_EQ(win::GetTickCount(), t0 + 550);
  // The clock reaches 10549; the final request is due at 550 + 10000 = 10550.
  win::clock_virtual_advance(9999);
  EXPECT_FALSE(backend->next_event(ev, 0));
  win::clock_virtual_advance(1);
  ASSERT_TRUE(backend->next_event(ev, 0));
  EXPECT_EQ(ev.kind, Event::Kind::quit_request);
  EXPECT_TRUE(ev.end_session);
  EXPECT_FALSE(backend->next_event(ev, 0));
  // No value means that nothing will ever fall due, which is how a caller's loop knows when to
  // stop.
  EXPECT_EQ(backend->next_event_due(), std::nullopt);
}

// Plays each script to its very end, jumping from one due time to the next. The last case shows
// that the ten seconds run from the last close: the quit at 0 does not end the session at 10000,
// and the end comes at 40000.
TEST_F(Headless, TheSessionEndsTenSecondsAfterTheScriptsLastClose) {
  using V = std::vector<std::string>;
  struct Case {
    const char* script;
    V events;  // "time: event", every event to the end
  } cases[] = {
      {"", {"0: quit", "10000: end session"}},
      {"close", {"0: quit", "0: quit", "10000: end session"}},
      {"wait 500\nmove 1 1\nwait 20", {"500: move 1 1", "520: quit", "10520: end session"}},
      {"close\nwait 30000\nclose", {"0: quit", "30000: quit", "30000: quit", "40000: end session"}},
  };
  for (const Case& c : cases) {
    // Few reads between moves of the clock, so reading it never moves it.
    win::clock_virtual_advance(0);
    // The clock is not set back between cases, so times are recorded relative to this start.
    const win::DWORD t0 = win::GetTickCount();
    auto backend = open(c.script);
    ASSERT_TRUE(backend);
    V got;
    Event ev;
    win::DWORD now = t0;
    // The longest case needs four rounds; the limit keeps a backend that always reports something
    // due from looping forever.
    for (int i = 0; i < 20; ++i) {
      // end_session is looked at before describe, which prints "quit" for both kinds of request.
      while (backend->next_event(ev, 0))
        got.push_back(std::to_string(now - t0) + ": " +
                      (ev.end_session ? std::string("end session") : describe(ev)));
      auto due = backend->next_event_due();
      if (!due) break;
      // The caller moves the clock, as the window layer does when it waits.
      win::clock_virtual_advance(*due - now);
      now = *due;
    }
    EXPECT_EQ(got, c.events) << c.script;
  }
}

// The signals are raised in the test process itself, where they would end it by default, so the
// backend has to exist first. The script starts with a wait to make sure that a quit seen here
// comes from the signal.
TEST_F(Headless, TerminateAndHangUpSignalsAskToClose) {
  auto backend = open("wait 1000\nmove 3 3\n");
  ASSERT_TRUE(backend);
  for (int sig : {SIGTERM, SIGHUP}) {
    Event ev;
    // Starts from another kind, so the check below passes only if next_event really filled the
    // event in.
    ev.kind = Event::Kind::expose;
    ASSERT_EQ(std::raise(sig), 0);
    ASSERT_TRUE(backend->next_event(ev, 0));
    EXPECT_EQ(ev.kind, Event::Kind::quit_request);
    EXPECT_FALSE(backend->next_event(ev, 0));  // once per signal
  }
  // The signals used up nothing of the script: its move still comes at 1000.
  win::clock_virtual_advance(1000);
  EXPECT_EQ(due_now(*backend), (std::vector<std::string>{"move 3 3"}));
}

}  // namespace
